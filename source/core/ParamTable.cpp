/*
 * Builds the parameter table once and offers lookups and text conversion on top of it. buildTable
 * lays down the engine selector, the engines' controls, the global and EQ rows and the later
 * additions, and this order matters because findParam and engineParamIndices hand out positions in
 * it. Values become text through valueToText, which falls back on formatValue for plain numbers.
 * For the way back, valueFromText is lenient and yields 0 for text it can't read, while
 * parseValueText yields no value unless the whole text makes sense.
 */
#include "ParamTable.h"

#include "EngineRegistry.h"
#include "EngineTable.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <locale>
#include <sstream>

namespace
{
// JUCE raises the proportion of the range to this power, and 0.2 to this power is 0.5. A range
// that starts at 0 therefore has a fifth of its end at mid-travel, which is 100 only when the end
// is 500.
constexpr float skewCentre100 = 0.43067655807339306f; // ln 0.5 / ln 0.2: 100 Hz at mid-travel of 0..500

// Fields not passed in keep ParamSpec's defaults, so the row is global and not logarithmic until
// the caller changes that.
ParamSpec floatParam (std::string id, std::string name, float start, float end, float interval, float skew,
                      float defaultValue, std::string label, ValueText text)
{
    ParamSpec p;
    p.id = std::move (id);
    p.name = std::move (name);
    p.kind = ParamKind::floating;
    p.start = start;
    p.end = end;
    p.interval = interval;
    p.skew = skew;
    p.defaultValue = defaultValue;
    p.label = std::move (label);
    p.text = text;
    return p;
}

ParamSpec choiceParam (std::string id, std::string name, std::vector<std::string> choices, int defaultIndex)
{
    ParamSpec p;
    p.id = std::move (id);
    p.name = std::move (name);
    p.kind = ParamKind::choice;
    p.start = 0.0f;
    // Taken before choices is moved from below. Four choices give a range of 0..3; the list must
    // hold at least one.
    p.end = float (choices.size() - 1);
    p.interval = 1.0f;
    p.defaultValue = float (defaultIndex);
    p.text = ValueText::choiceName;
    p.choices = std::move (choices);
    return p;
}

ParamSpec boolParam (std::string id, std::string name, bool defaultValue)
{
    ParamSpec p;
    p.id = std::move (id);
    p.name = std::move (name);
    p.kind = ParamKind::boolean;
    p.start = 0.0f;
    p.end = 1.0f;
    p.interval = 1.0f;
    p.defaultValue = defaultValue ? 1.0f : 0.0f;
    // This style is not used to print the value: valueToText answers On or Off before it looks at
    // the style.
    p.text = ValueText::framework;
    return p;
}

std::vector<ParamSpec> buildTable()
{
    std::vector<ParamSpec> table;

    std::vector<std::string> engineNames;
    for (const auto& e : engineTable)
        engineNames.emplace_back (e.name);
    // Has to stay the first row, because ParamLayout::create takes table[0] as the selector.
    table.push_back (choiceParam ("engine", "Engine", engineNames, 0));

    // Every engine's controls in registry order; the host sees the engine's name before each.
    forEachEngine ([&] (auto index) {
        using Description = typename EngineAt<decltype (index)::value>::Description;
        // index carries the engine number in its type, so it can select the engine's Description
        // at compile time.
        for (const auto& control : Description::controls)
        {
            const std::string name = std::string (Description::info.name) + " " + control.name;
            ParamSpec p;
            if (control.numChoices > 0)
                p = choiceParam (control.id, name, { control.choices, control.choices + control.numChoices }, int (control.defaultValue));
            else
                p = floatParam (control.id, name, control.start, control.end, 0.0f,
                                control.scale == ControlScale::centredAt100Hz ? skewCentre100 : 1.0f, control.defaultValue,
                                control.label, control.text);
            // Set after both branches, so choice rows carry these fields too. Once this flag is
            // true, rangeOf disregards the skew given above.
            p.logarithmic = control.scale == ControlScale::logarithmic;
            p.read = control.read;
            p.makesOwnNoise = control.makesOwnNoise;
            // Marks the row as the engine's own; engineParamIndices and ParamLayout sort rows by
            // this number, and global rows keep -1.
            p.engine = decltype (index)::value;
            table.push_back (std::move (p));
        }
    });

    std::vector<std::string> notes;
    for (const auto& n : noteValues)
        notes.emplace_back (n.name);

    table.push_back (boolParam ("sync", "Sync", false));
    // Index 11 of noteValues is "1/4", one beat. A note inserted before it would shift this
    // default.
    table.push_back (choiceParam ("syncNote", "Note", notes, 11));
    table.push_back (floatParam ("presetTrim", "Preset Trim", -24, 24, 0, 1, 0, "dB", ValueText::oneDecimal));
    table.push_back (floatParam ("width", "Width", 0, 200, 0, 1, 100, "%", ValueText::integer));
    table.push_back (floatParam ("mix", "Mix", 0, 100, 0, 1, 100, "%", ValueText::integer));
    table.push_back (floatParam ("output", "Output", -24, 12, 0, 1, 0, "dB", ValueText::oneDecimal));
    table.push_back (choiceParam ("oversample", "Oversampling", { "Off", "2x", "4x", "8x" }, 0));
    table.push_back (boolParam ("gateOn", "Gate On", false));
    table.push_back (floatParam ("gateThreshold", "Gate Threshold", -80, 0, 0.1f, 1, -43, "dB", ValueText::oneDecimal));
    table.push_back (floatParam ("gateClose", "Gate Close", -80, 0, 0.1f, 1, -46, "dB", ValueText::oneDecimal));
    table.push_back (floatParam ("gateRange", "Gate Range", -80, 0, 0.1f, 1, -40, "dB", ValueText::oneDecimal));
    // A skew below 1 gives the low end more travel: the middle is start + (end - start) * 0.5^(1 /
    // skew). The hold's 0.5 puts 125 ms there, the release's 0.4 about 362 ms.
    table.push_back (floatParam ("gateAttack", "Gate Attack", 0.1f, 50, 0.1f, 0.5f, 1, "ms", ValueText::oneDecimal));
    table.push_back (floatParam ("gateHold", "Gate Hold", 0, 500, 1, 0.5f, 50, "ms", ValueText::integer));
    table.push_back (floatParam ("gateRelease", "Gate Release", 10, 2000, 1, 0.4f, 150, "ms", ValueText::integer));
    table.push_back (floatParam ("gateRatio", "Gate Ratio", 1, 20, 0.1f, 0.5f, 8, ":1", ValueText::oneDecimal));

    const float bandFrequencies[3] = { 150.0f, 1200.0f, 7000.0f };
    for (int b = 0; b < 3; ++b)
    {
        const std::string prefix = "EQ " + std::to_string (b + 1) + " ";
        table.push_back (boolParam (eqOnId (b), prefix + "On", true));
        // The middle band starts as a Bell, the two outer ones as a Shelf.
        table.push_back (choiceParam (eqTypeId (b), prefix + "Type", { "Bell", "Shelf" }, b == 1 ? 0 : 1));
        auto freq = floatParam (eqFreqId (b), prefix + "Freq", 20, 20000, 0, 1, bandFrequencies[b], "Hz", ValueText::eqFrequency);
        freq.logarithmic = true;
        table.push_back (freq);
        table.push_back (floatParam (eqGainId (b), prefix + "Gain", -18, 18, 0, 1, 0, "dB", ValueText::eqGain));
        auto q = floatParam (eqQId (b), prefix + "Q", 0.1f, 10, 0, 1, 0.707f, "", ValueText::eqQ);
        // With a logarithmic range of 0.1 to 10, mid-travel is 0.1 * 100^0.5 = 1.
        q.logarithmic = true;
        table.push_back (q);
    }

    // Added after 1.2.0, appended after every parameter it had, so that their host order and saved
    // states stay as they were. A state saved before one existed loads it at its default, as that
    // version sounded.
    auto renderOversample = choiceParam ("renderOversample", "Offline Oversampling", { "Same", "2x", "4x", "8x" }, 0);
    renderOversample.absentMeansDefault = true;
    table.push_back (renderOversample);
    auto autoGain = boolParam ("autoGain", "Auto Gain", false);
    autoGain.absentMeansDefault = true;
    table.push_back (autoGain);

    // Done last and by ID, so that it covers every row however it was built. describeParam must
    // return a non-null pointer, as a std::string can't be assigned from null.
    for (auto& p : table)
        p.description = describeParam (p.id);
    return table;
}

std::string printed (const char* format, double v)
{
    // Large enough for any finite float with two decimals: at most 39 digits, a sign, the point
    // and the decimals. Longer output would be cut, not overrun.
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), format, v);
    return buffer;
}

// Nearest integer, ties to even (the default rounding mode).
long roundedToEven (float v) { return long (std::nearbyint (double (v))); }

// Bands count from 0 in code and from 1 in the IDs: band 0 with "_on" gives "eq1_on".
std::string eqBandId (int band, const char* suffix) { return "eq" + std::to_string (band + 1) + suffix; }
} // namespace

// The value of syncNote is a position in this list, so its order matters. A T entry is two thirds
// of the plain note and a D entry one and a half times: 1/8 is 0.5, 1/8T a third, 1/8D 0.75. The
// initialisers are constants, so buildTable can read them even if it runs during static
// initialisation.
const NoteValue noteValues[22] = {
    { "1/64", 0.0625 }, { "1/32T", 1.0 / 12.0 }, { "1/32", 0.125 }, { "1/32D", 0.1875 },
    { "1/16T", 1.0 / 6.0 }, { "1/16", 0.25 }, { "1/16D", 0.375 }, { "1/8T", 1.0 / 3.0 },
    { "1/8", 0.5 }, { "1/8D", 0.75 }, { "1/4T", 2.0 / 3.0 }, { "1/4", 1.0 },
    { "1/4D", 1.5 }, { "1/2T", 4.0 / 3.0 }, { "1/2", 2.0 }, { "1/2D", 3.0 },
    { "1/1T", 8.0 / 3.0 }, { "1/1", 4.0 }, { "1/1D", 6.0 }, { "2/1", 8.0 },
    { "4/1", 16.0 }, { "8/1", 32.0 },
};

const std::vector<ParamSpec>& paramTable()
{
    // Built on the first call and constant afterwards, so references and indices into it stay
    // valid. Nothing that buildTable calls may call paramTable(), since that would re-enter this
    // initialisation.
    static const std::vector<ParamSpec> table = buildTable();
    return table;
}

int findParam (std::string_view id)
{
    const auto& table = paramTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].id == id)
            return int (i);
    return -1;
}

const std::vector<int>& engineParamIndices (int engineIndex)
{
    // Walks the table in order, so each engine's list keeps the order of its controls in the
    // Description.
    static const auto perEngine = [] {
        std::vector<std::vector<int>> lists (static_cast<size_t> (numEngines));
        const auto& table = paramTable();
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].engine >= 0)
                lists[size_t (table[i].engine)].push_back (int (i));
        return lists;
    }();
    // Gives an out-of-range index an empty list that outlives the call, as the function returns a
    // reference.
    static const std::vector<int> none;
    return engineIndex >= 0 && engineIndex < numEngines ? perEngine[size_t (engineIndex)] : none;
}

std::string formatValue (ValueText style, float v)
{
    switch (style)
    {
        case ValueText::integer:
            // Ties go to the even neighbour: 2.5 prints as 2 and 3.5 as 4.
            return std::to_string (roundedToEven (v));
        case ValueText::signedInteger:
            // The plus appears only above 0.5, because 0.5 itself rounds to 0; 0.6 prints as +1.
            // Negative numbers bring their own sign.
            return (v > 0.5f ? "+" : "") + std::to_string (roundedToEven (v));
        case ValueText::frequency:
            // Keeps about three significant digits: 1234 gives 1.23k, 5.678 gives 5.68, 56.78
            // gives 56.8 and 440 stays 440. The limits are tested before rounding, so 999.6 prints
            // as 1000 without the k.
            if (v >= 1000.0f) return printed ("%.2fk", double (v) / 1000.0);
            if (v < 10.0f) return printed ("%.2f", double (v));
            if (v < 100.0f) return printed ("%.1f", double (v));
            return std::to_string (roundedToEven (v));
        case ValueText::integerOrOff:
            return v < 0.05f ? "Off" : std::to_string (roundedToEven (v));
        case ValueText::oneDecimal:
            return printed ("%.1f", double (v));
        case ValueText::eqFrequency:
            return v >= 1000.0f ? printed ("%.2fk", double (v) / 1000.0) : std::to_string (roundedToEven (v));
        case ValueText::eqGain:
            return (v > 0.0f ? "+" : "") + printed ("%.1f", double (v));
        case ValueText::eqQ:
            return printed ("%.2f", double (v));
        case ValueText::framework:
        case ValueText::choiceName:
            break;
    }
    // Reached by the styles without a number format of their own. A choice's name can't be found
    // here, as it needs the spec that valueToText has.
    return printed ("%g", double (v));
}

std::string valueToText (const ParamSpec& spec, float v)
{
    if (spec.kind == ParamKind::choice)
    {
        const long last = long (spec.choices.size()) - 1;
        // Rounded first, then clamped into the list: with four choices, 2.6 and 7 both pick index
        // 3.
        return spec.choices[size_t (std::clamp (roundedToEven (v), 0L, last))];
    }
    if (spec.kind == ParamKind::boolean)
        return v >= 0.5f ? "On" : "Off";
    return formatValue (spec.text, v);
}

float valueFromText (ValueText style, std::string_view text)
{
    std::string trimmed (text);
    // isspace needs the cast, because a negative char is outside the values it accepts.
    while (! trimmed.empty() && std::isspace (static_cast<unsigned char> (trimmed.back())))
        trimmed.pop_back();
    const auto first = trimmed.find_first_not_of (" \t");
    // Blank text finds no first character, and substr would throw on npos.
    trimmed = first == std::string::npos ? std::string() : trimmed.substr (first);

    if (style == ValueText::integerOrOff && (trimmed == "Off" || trimmed == "off" || trimmed == "OFF"))
        return 0.0f;

    // Locale-free: the texts always use a point.
    std::istringstream in (trimmed);
    in.imbue (std::locale::classic());
    double number = 0.0;
    if (! (in >> number))
        return 0.0f;
    // What follows the number decides the scale: "1.25k" and "1.25 kHz" both give 1250, while any
    // other unit, as in "5 dB", is ignored.
    std::string rest;
    std::getline (in, rest);
    const auto unit = rest.find_first_not_of (" \t");
    if (unit != std::string::npos && (rest[unit] == 'k' || rest[unit] == 'K'))
        number *= 1000.0;
    return float (number);
}

namespace
{
// Applied to the typed text and to the names and units it is compared with, so that case and outer
// blanks don't matter on either side.
std::string trimmedLower (std::string_view text)
{
    std::string s (text);
    while (! s.empty() && std::isspace (static_cast<unsigned char> (s.back())))
        s.pop_back();
    const auto first = s.find_first_not_of (" \t");
    s = first == std::string::npos ? std::string() : s.substr (first);
    for (auto& c : s)
        c = char (std::tolower (static_cast<unsigned char> (c)));
    return s;
}
} // namespace

std::optional<float> parseValueText (const ParamSpec& spec, std::string_view text)
{
    const auto typed = trimmedLower (text);
    if (typed.empty())
        return std::nullopt;
    if (spec.kind == ParamKind::choice)
    {
        // The value of a choice is its index; if two names were equal, the first would win.
        for (size_t i = 0; i < spec.choices.size(); ++i)
            if (trimmedLower (spec.choices[i]) == typed)
                return float (i);
        return std::nullopt;
    }
    if (spec.kind == ParamKind::boolean)
    {
        if (typed == "on" || typed == "1")
            return 1.0f;
        if (typed == "off" || typed == "0")
            return 0.0f;
        return std::nullopt;
    }
    if (spec.text == ValueText::integerOrOff && typed == "off")
        return 0.0f;

    std::istringstream in (typed);
    in.imbue (std::locale::classic());
    double number = 0.0;
    // Infinity and NaN count as no value.
    if (! (in >> number) || ! std::isfinite (number))
        return std::nullopt;
    std::string rest;
    // Reads up to a null character instead of a line end, so that text after a line break is seen
    // too: "5" followed by a new line and "abc" is rejected, not taken as 5.
    std::getline (in, rest, '\0');
    rest = trimmedLower (rest);
    const auto unit = trimmedLower (spec.label);
    // A leading k multiplies unless the whole rest is the unit itself. With the unit Hz, "1.25
    // kHz" loses its k, leaves "hz" and gives 1250.
    if (! rest.empty() && rest.front() == 'k' && rest != unit)
    {
        number *= 1000.0;
        rest = trimmedLower (rest.substr (1));
    }
    // Whatever is left must be the parameter's own unit: a dB parameter takes "5" and "5 db" but
    // not "5 ms".
    if (! rest.empty() && rest != unit && ! (unit == ":1" && rest == ":1"))
        return std::nullopt;
    // Not limited to the spec's start and end: "999" for Mix comes back as 999.
    return float (number);
}

std::string eqOnId (int band) { return eqBandId (band, "_on"); }
std::string eqTypeId (int band) { return eqBandId (band, "_type"); }
std::string eqFreqId (int band) { return eqBandId (band, "_freq"); }
std::string eqGainId (int band) { return eqBandId (band, "_gain"); }
std::string eqQId (int band) { return eqBandId (band, "_q"); }
