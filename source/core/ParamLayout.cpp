/*
 * Turns rows of the parameter table into JUCE parameter objects and converts between real and
 * normalised values. create() adds the engine selector, then the rows owned by engines, then the
 * global ones; makeParameter picks the JUCE class from the row's kind. Ranges come from rangeOf,
 * number texts from formatValue and valueFromText. normalisedFor uses readBack to look for a
 * normalised value that survives the round trip through float.
 */
#include "ParamLayout.h"

#include "dsp/ExactCompare.h"

#include <cmath>

#include "EngineTable.h"
#include "ParamTable.h"

namespace
{
std::unique_ptr<juce::RangedAudioParameter> makeFloat (const ParamSpec& spec)
{
    // Copied out so that the two lambdas, which the parameter keeps, hold the style by value and
    // no reference to spec.
    const auto text = spec.text;
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withLabel (spec.label)
                          .withStringFromValueFunction ([text] (float v, int) { return juce::String (formatValue (text, v)); })
                          .withValueFromStringFunction ([text] (const juce::String& s) { return valueFromText (text, s.toStdString()); });
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { spec.id, 1 }, spec.name, ParamLayout::rangeOf (spec),
                                                        spec.defaultValue, attributes);
}

std::unique_ptr<juce::RangedAudioParameter> makeChoice (const ParamSpec& spec, const juce::StringArray& choices)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { spec.id, 1 }, spec.name, choices,
                                                         int (spec.defaultValue));
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParamSpec& spec)
{
    switch (spec.kind)
    {
        case ParamKind::choice:
        {
            juce::StringArray choices;
            for (const auto& c : spec.choices)
                choices.add (c);
            return makeChoice (spec, choices);
        }
        case ParamKind::boolean:
            return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { spec.id, 1 }, spec.name,
                                                               spec.defaultValue > 0.5f);
        case ParamKind::floating:
            break;
    }
    return makeFloat (spec);
}

void addEngineParams (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    for (const auto& spec : paramTable())
        if (spec.engine >= 0)
            layout.add (makeParameter (spec));
}
} // namespace

juce::NormalisableRange<float> ParamLayout::rangeOf (const ParamSpec& spec)
{
    // A logarithmic row ignores its interval and skew.
    if (spec.logarithmic)
        return logRange (spec.start, spec.end);
    return { spec.start, spec.end, spec.interval, spec.skew };
}

juce::NormalisableRange<float> ParamLayout::logRange (float lo, float hi)
{
    // Needs lo above 0 and hi different from lo. For 20 to 20000, position 0.5 gives 20 *
    // 1000^0.5, about 632, and the inverse gives ln (31.6) / ln (1000) = 0.5. The last lambda is
    // the snap function: it clamps and applies no step.
    const float ratio = std::log (hi / lo);
    return juce::NormalisableRange<float> (
        lo, hi,
        [] (float start, float end, float p) { return start * std::pow (end / start, p); },
        [ratio] (float start, float, float v) { return std::log (v / start) / ratio; },
        [] (float start, float end, float v) { return juce::jlimit (start, end, v); });
}

juce::StringArray ParamLayout::engineNames()
{
    juce::StringArray names;
    for (const auto& e : engineTable)
        names.add (e.name);
    return names;
}

juce::AudioProcessorValueTreeState::ParameterLayout ParamLayout::create (const juce::StringArray& engineNames)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Row 0 must be the engine selector; buildTable pushes it first.
    const auto& table = paramTable();

    // The engine selector takes its choices from the caller; everything else comes from the table.
    layout.add (makeChoice (table[0], engineNames));
    addEngineParams (layout);
    for (const auto& spec : table)
        if (spec.engine < 0 && spec.id != "engine")
            layout.add (makeParameter (spec));
    return layout;
}

void ParamLayout::setRealValue (juce::RangedAudioParameter& parameter, float realValue)
{
    const auto& range = parameter.getNormalisableRange();
    // Snapping comes first, so an out-of-range value is clamped and a stepped one lands on its
    // grid: 50.4 ms of gate hold is sent as 50.
    parameter.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (realValue)));
}

float ParamLayout::readBack (const juce::RangedAudioParameter& parameter, float normalised)
{
    // The parameter keeps convertFrom0to1 (n); the tree's raw value is that, normalised and back.
    return parameter.convertFrom0to1 (parameter.convertTo0to1 (parameter.convertFrom0to1 (normalised)));
}

float ParamLayout::normalisedFor (const juce::RangedAudioParameter& parameter, float realValue)
{
    const float first = parameter.convertTo0to1 (realValue);
    const float target = readBack (parameter, first);
    if (isExactly (target, realValue))
        return first;
    float up = first, down = first;
    // Searches outward one float at a time, trying up before down at each distance. The nextafter
    // targets lie outside 0..1, so the checks below have to reject candidates that leave that
    // range.
    for (int step = 0; step < 8; ++step)
    {
        up = std::nextafter (up, 2.0f);
        down = std::nextafter (down, -1.0f);
        if (up <= 1.0f && isExactly (readBack (parameter, up), realValue))
            return up;
        if (down >= 0.0f && isExactly (readBack (parameter, down), realValue))
            return down;
    }
    // No neighbour reads back exactly, so the caller gets the plain conversion.
    return first;
}
