#pragma once

// One set of plug-in settings, said once and applied the same way by emberforge-render (its
// options) and by Ardour (steps of EmberforgeSession.lua): preset, engine, values in the order
// given, then oversampling. VST3 controls take normalised values, LV2 properties their own units.

#include "ArdourHost.h"

#include "core/EngineTable.h"
#include "core/ParamLayout.h"
#include "core/ParamTable.h"
#include "presets/FactoryPresets.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct HostSettings
{
    std::string name;                                   // the test's name
    std::optional<int> preset;                          // factory bank index
    std::string engine;                                 // engine name; empty: left alone
    std::vector<std::pair<std::string, float>> values;  // parameter ID and its value in its own units
    std::string oversample;                             // "off" ... "8x"; empty: the engine's recommendation
    std::optional<int> latency;                         // the latency the settings must give, where it matters
};

inline void PrintTo (const HostSettings& settings, std::ostream* out) { *out << settings.name; }
inline void PrintTo (PluginFormat format, std::ostream* out) { *out << formatName (format); }

inline int engineIndexNamed (const std::string& name)
{
    for (size_t i = 0; i < engineTable.size(); ++i)
        if (name == engineTable[i].name)
            return int (i);
    return -1;
}

inline std::string presetLabel (int bankIndex)
{
    const auto& preset = factoryPresets()[size_t (bankIndex)];
    return std::string (engineTable[size_t (preset.engine)].name) + " / " + preset.category + " / " + preset.name;
}

inline std::string numberText (double value) { return juce::String (value, 9, false).toStdString(); }

inline std::vector<std::string> renderArguments (const HostSettings& settings)
{
    std::vector<std::string> args;
    if (settings.preset)
        args.insert (args.end(), { "--preset", std::to_string (*settings.preset) });
    if (! settings.engine.empty())
        args.insert (args.end(), { "--engine", settings.engine });
    for (const auto& [id, value] : settings.values)
        args.insert (args.end(), { "--set", id + "=" + numberText (value) });
    if (! settings.oversample.empty())
        args.insert (args.end(), { "--oversample", settings.oversample });
    return args;
}

// "set ID INDEX VALUE" for one control, in the value the format's host sends.
inline std::string setStep (PluginFormat format, const std::string& id, float value)
{
    const int index = findParam (id);
    const auto& spec = paramTable()[size_t (index)];
    const double sent = format == PluginFormat::vst3 ? double (ParamLayout::rangeOf (spec).convertTo0to1 (value)) : double (value);
    return "set " + id + " " + std::to_string (index) + " " + numberText (sent);
}

// "await ID INDEX VALUE TOLERANCE": waits until Ardour's control reads a control's value in its own
// units, as closely as the tests read it (1e-4 of its travel; VST3 controls hold normalised values,
// where 1e-5 is as close for every range and skew the table uses).
inline std::string awaitStep (PluginFormat format, const std::string& id, float value)
{
    const int index = findParam (id);
    const auto& spec = paramTable()[size_t (index)];
    const bool vst3 = format == PluginFormat::vst3;
    const double expected = vst3 ? double (ParamLayout::rangeOf (spec).convertTo0to1 (value)) : double (value);
    const double tolerance = vst3 ? 1.0e-5 : 1.0e-4 * double (std::max (1.0f, std::abs (spec.end - spec.start)));
    return "await " + id + " " + std::to_string (index) + " " + numberText (expected) + " " + numberText (tolerance);
}

inline std::vector<std::string> luaSteps (const HostSettings& settings, PluginFormat format)
{
    std::vector<std::string> steps;
    if (settings.preset)
        steps.insert (steps.end(), { "preset " + presetLabel (*settings.preset), "settle" });
    if (! settings.engine.empty())
        steps.insert (steps.end(), { setStep (format, "engine", float (engineIndexNamed (settings.engine))), "settle" });
    for (const auto& [id, value] : settings.values)
        steps.push_back (setStep (format, id, value));
    if (! settings.oversample.empty())
    {
        const auto& choices = paramTable()[size_t (findParam ("oversample"))].choices;
        int choice = 0;
        for (size_t i = 0; i < choices.size(); ++i)
            if (juce::String (choices[i]).equalsIgnoreCase (juce::String (settings.oversample)))
                choice = int (i);
        steps.push_back (setStep (format, "oversample", float (choice)));
    }
    steps.push_back ("settle");
    return steps;
}
