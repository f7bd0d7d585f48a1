#include "ParamTable.h"

#include "EngineTable.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <locale>
#include <sstream>

namespace
{
// Engine parameters: the display name is the engine name followed by the control's own name.
struct EngineParamRow
{
    int engine;
    const char* id;
    const char* control;
    float start, end;
    bool logarithmic;
    float defaultValue;
    const char* label;
    ValueText text;
    std::vector<std::string> choices;   // non-empty for choice parameters
};

constexpr float skewCentre100 = 0.43067655807339306f; // ln 0.5 / ln 0.2: 100 Hz at mid-travel of 0..500
constexpr auto pct = ValueText::integer;
constexpr auto sgn = ValueText::signedInteger;
constexpr auto hz = ValueText::frequency;
constexpr auto ch = ValueText::choiceName;

std::vector<EngineParamRow> engineRows()
{
    const std::vector<std::string> filters { "Full", "Low", "Mid", "HiMid", "High" };
    const std::vector<std::string> routes { "Stereo", "Mid", "Side" };

    return {
        { 0, "taDrive", "Drive", 0, 100, false, 0, "%", pct, {} },
        { 0, "taBias", "Bias", -100, 100, false, 0, "%", sgn, {} },
        { 0, "taSpeed", "Tape Speed", 0, 2, false, 1, "", ch, { "7.5 ips", "15 ips", "30 ips" } },
        { 0, "taBump", "Head Bump", 0, 100, false, 0, "%", pct, {} },
        { 0, "taTone", "Tone", -100, 100, false, 0, "%", sgn, {} },
        { 1, "tpDrive", "Drive", 0, 100, false, 0, "%", pct, {} },
        { 1, "tpBias", "Bias", -100, 100, false, 0, "%", sgn, {} },
        { 1, "tpWarmth", "Warmth", 0, 100, false, 0, "%", pct, {} },
        { 1, "tpTone", "Tone", -100, 100, false, 0, "%", sgn, {} },
        { 2, "pwDrive", "Drive", 0, 100, false, 0, "%", pct, {} },
        { 2, "pwSag", "Sag", 0, 100, false, 0, "%", pct, {} },
        { 2, "pwBias", "Bias", -100, 100, false, 0, "%", sgn, {} },
        { 2, "pwPresence", "Presence", -100, 100, false, 0, "%", sgn, {} },
        { 3, "tfDrive", "Drive", 0, 100, false, 0, "%", pct, {} },
        { 3, "tfIron", "Iron", 20, 300, true, 80, "Hz", hz, {} },
        { 3, "tfHfLoss", "HF Loss", 0, 100, false, 0, "%", pct, {} },
        { 4, "coDrive", "Drive", 0, 100, false, 0, "%", pct, {} },
        { 4, "coDesk", "Desk", 0, 3, false, 1, "", ch, { "'60s Valve Desk", "'70s Desk", "'80s Desk", "'90s Desk" } },
        { 4, "coNoise", "Noise", 0, 100, false, 0, "%", pct, {} },
        { 4, "coCrosstalk", "Crosstalk", 0, 100, false, 0, "%", pct, {} },
        { 5, "haWarmth", "Warmth", 0, 100, false, 0, "%", pct, {} },
        { 5, "haWThd", "W THD", 0, 100, false, 100, "%", pct, {} },
        { 5, "haBalance", "Balance", -100, 100, false, 0, "%", sgn, {} },
        { 5, "haEThd", "E THD", 0, 100, false, 100, "%", pct, {} },
        { 5, "haEdge", "Edge", 0, 100, false, 0, "%", pct, {} },
        { 5, "haHardness", "Clip", 0, 1, false, 0, "", ch, { "Soft", "Hard" } },
        { 5, "haWFilter", "W Filter", 0, 4, false, 0, "", ch, filters },
        { 5, "haWRoute", "W Route", 0, 2, false, 0, "", ch, routes },
        { 5, "haEFilter", "E Filter", 0, 4, false, 0, "", ch, filters },
        { 5, "haERoute", "E Route", 0, 2, false, 0, "", ch, routes },
        { 6, "exAmount", "Amount", 0, 100, false, 0, "%", pct, {} },
        { 6, "exFreq", "Freq", 1000, 16000, true, 3000, "Hz", hz, {} },
        { 6, "exHarmonics", "Even / Odd", -100, 100, false, 0, "%", sgn, {} },
        { 7, "odDrive", "Drive", 0, 100, false, 0, "%", pct, {} },
        { 7, "odTone", "Tone", -100, 100, false, 0, "%", sgn, {} },
        { 7, "odMode", "Mode", 0, 2, false, 0, "", ch, { "Diode", "Transistor", "Asymmetric" } },
        { 8, "fzFuzz", "Fuzz", 0, 100, false, 0, "%", pct, {} },
        { 8, "fzBias", "Bias", -100, 100, false, 0, "%", sgn, {} },
        { 8, "fzType", "Type", 0, 1, false, 0, "", ch, { "Germanium", "Silicon" } },
        { 8, "fzTone", "Tone", -100, 100, false, 0, "%", sgn, {} },
        { 8, "fzGate", "Gate", 0, 100, false, 0, "%", pct, {} },
        { 9, "diDrive", "Drive", 0, 100, false, 0, "%", pct, {} },
        { 9, "diType", "Type", 0, 2, false, 0, "", ch, { "Op-Amp", "Hard", "Metal" } },
        { 9, "diTight", "Tight", 0, 500, false, 0, "Hz", ValueText::integerOrOff, {} },
        { 9, "diTone", "Tone", -100, 100, false, 0, "%", sgn, {} },
        { 10, "foFold", "Fold", 0, 100, false, 0, "%", pct, {} },
        { 10, "foSymmetry", "Symmetry", -100, 100, false, 0, "%", sgn, {} },
        { 10, "foRectify", "Rectify", 0, 2, false, 0, "", ch, { "Off", "Half", "Full" } },
        { 11, "bcBits", "Bits", 1, 24, false, 24, "bit", pct, {} },
        { 11, "bcRate", "Sample Rate", 500, 48000, true, 48000, "Hz", hz, {} },
        { 11, "bcJitter", "Jitter", 0, 100, false, 0, "%", pct, {} },
        { 11, "bcSmooth", "Anti-Alias", 0, 1, false, 0, "", ch, { "Off", "On" } },
        { 12, "mlLowDrive", "Low Drive", 0, 100, false, 0, "%", pct, {} },
        { 12, "mlMidDrive", "Mid Drive", 0, 100, false, 0, "%", pct, {} },
        { 12, "mlHighDrive", "High Drive", 0, 100, false, 0, "%", pct, {} },
        { 12, "mlLowX", "Low X-Over", 40, 1000, true, 200, "Hz", hz, {} },
        { 12, "mlHighX", "High X-Over", 1000, 12000, true, 3000, "Hz", hz, {} },
        { 12, "mlCharacter", "Character", 0, 2, false, 0, "", ch, { "Tape", "Tube", "Clip" } },
        { 12, "mlSolo", "Solo", 0, 3, false, 0, "", ch, { "Off", "Low", "Mid", "High" } },
        { 13, "bdDrive", "Drive", 0, 100, false, 0, "%", pct, {} },
        { 13, "bdXover", "Clean Below", 40, 400, true, 120, "Hz", hz, {} },
        { 13, "bdGrit", "Grit", -100, 100, false, 0, "%", sgn, {} },
        { 13, "bdBlend", "Blend", 0, 100, false, 100, "%", pct, {} },
        { 14, "lfMode", "Mode", 0, 3, false, 0, "", ch, { "Radio", "Telephone", "Vinyl", "Cassette" } },
        { 14, "lfAmount", "Amount", 0, 100, false, 0, "%", pct, {} },
        { 14, "lfNoise", "Noise", 0, 100, false, 0, "%", pct, {} },
        { 14, "lfWow", "Wow", 0, 100, false, 0, "%", pct, {} },
        { 14, "lfDrive", "Drive", 0, 100, false, 0, "%", pct, {} },
    };
}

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
    p.text = ValueText::framework;
    return p;
}

std::vector<ParamSpec> buildTable()
{
    std::vector<ParamSpec> table;

    std::vector<std::string> engineNames;
    for (const auto& e : engineTable)
        engineNames.emplace_back (e.name);
    table.push_back (choiceParam ("engine", "Engine", engineNames, 0));

    for (auto& row : engineRows())
    {
        const std::string name = std::string (engineTable[size_t (row.engine)].name) + " " + row.control;
        ParamSpec p = row.choices.empty()
                          ? floatParam (row.id, name, row.start, row.end, 0.0f,
                                        std::string_view (row.id) == "diTight" ? skewCentre100 : 1.0f,
                                        row.defaultValue, row.label, row.text)
                          : choiceParam (row.id, name, row.choices, int (row.defaultValue));
        p.logarithmic = row.logarithmic;
        p.engine = row.engine;
        table.push_back (std::move (p));
    }

    std::vector<std::string> notes;
    for (const auto& n : noteValues)
        notes.emplace_back (n.name);

    table.push_back (boolParam ("sync", "Sync", false));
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
    table.push_back (floatParam ("gateAttack", "Gate Attack", 0.1f, 50, 0.1f, 0.5f, 1, "ms", ValueText::oneDecimal));
    table.push_back (floatParam ("gateHold", "Gate Hold", 0, 500, 1, 0.5f, 50, "ms", ValueText::integer));
    table.push_back (floatParam ("gateRelease", "Gate Release", 10, 2000, 1, 0.4f, 150, "ms", ValueText::integer));
    table.push_back (floatParam ("gateRatio", "Gate Ratio", 1, 20, 0.1f, 0.5f, 8, ":1", ValueText::oneDecimal));

    const float bandFrequencies[3] = { 150.0f, 1200.0f, 7000.0f };
    for (int b = 0; b < 3; ++b)
    {
        const std::string prefix = "EQ " + std::to_string (b + 1) + " ";
        table.push_back (boolParam (eqOnId (b), prefix + "On", true));
        table.push_back (choiceParam (eqTypeId (b), prefix + "Type", { "Bell", "Shelf" }, b == 1 ? 0 : 1));
        auto freq = floatParam (eqFreqId (b), prefix + "Freq", 20, 20000, 0, 1, bandFrequencies[b], "Hz", ValueText::eqFrequency);
        freq.logarithmic = true;
        table.push_back (freq);
        table.push_back (floatParam (eqGainId (b), prefix + "Gain", -18, 18, 0, 1, 0, "dB", ValueText::eqGain));
        auto q = floatParam (eqQId (b), prefix + "Q", 0.1f, 10, 0, 1, 0.707f, "", ValueText::eqQ);
        q.logarithmic = true;
        table.push_back (q);
    }
    return table;
}

std::string printed (const char* format, double v)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), format, v);
    return buffer;
}

// Nearest integer, ties to even (the default rounding mode).
long roundedToEven (float v) { return long (std::nearbyint (double (v))); }

std::string eqBandId (int band, const char* suffix) { return "eq" + std::to_string (band + 1) + suffix; }
} // namespace

const NoteValue noteValues[22] = {
    { "1/64", 0.0625 }, { "1/32T", 1.0 / 12.0 }, { "1/32", 0.125 }, { "1/32D", 0.1875 },
    { "1/16T", 1.0 / 6.0 }, { "1/16", 0.25 }, { "1/16D", 0.375 }, { "1/8T", 1.0 / 3.0 },
    { "1/8", 0.5 }, { "1/8D", 0.75 }, { "1/4T", 2.0 / 3.0 }, { "1/4", 1.0 },
    { "1/4D", 1.5 }, { "1/2T", 4.0 / 3.0 }, { "1/2", 2.0 }, { "1/2D", 3.0 },
    { "1/1T", 8.0 / 3.0 }, { "1/1", 4.0 }, { "1/1D", 6.0 }, { "2/1", 8.0 },
    { "4/1", 16.0 }, { "8/1", 32.0 },
};

int choiceIndexFromRaw (float rawValue, int count)
{
    if (std::isnan (rawValue))
        return 0;
    return int (std::lround (std::clamp (rawValue, 0.0f, float (count - 1))));
}

float ParamSpec::toRecordField (float raw) const
{
    if (kind == ParamKind::choice)
        return float (choiceIndexFromRaw (raw, int (choices.size())));
    if (kind == ParamKind::boolean)
        return raw >= 0.5f ? 1.0f : 0.0f;
    return label == "%" ? raw / 100.0f : raw;
}

const std::vector<ParamSpec>& paramTable()
{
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
    static const auto perEngine = [] {
        std::vector<std::vector<int>> lists (static_cast<size_t> (numEngines));
        const auto& table = paramTable();
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].engine >= 0)
                lists[size_t (table[i].engine)].push_back (int (i));
        return lists;
    }();
    static const std::vector<int> none;
    return engineIndex >= 0 && engineIndex < numEngines ? perEngine[size_t (engineIndex)] : none;
}

std::string formatValue (ValueText style, float v)
{
    switch (style)
    {
        case ValueText::integer:
            return std::to_string (roundedToEven (v));
        case ValueText::signedInteger:
            return (v > 0.5f ? "+" : "") + std::to_string (roundedToEven (v));
        case ValueText::frequency:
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
    return printed ("%g", double (v));
}

std::string valueToText (const ParamSpec& spec, float v)
{
    if (spec.kind == ParamKind::choice)
    {
        const long last = long (spec.choices.size()) - 1;
        return spec.choices[size_t (std::clamp (roundedToEven (v), 0L, last))];
    }
    if (spec.kind == ParamKind::boolean)
        return v >= 0.5f ? "On" : "Off";
    return formatValue (spec.text, v);
}

float valueFromText (ValueText style, std::string_view text)
{
    std::string trimmed (text);
    while (! trimmed.empty() && std::isspace (static_cast<unsigned char> (trimmed.back())))
        trimmed.pop_back();
    const auto first = trimmed.find_first_not_of (" \t");
    trimmed = first == std::string::npos ? std::string() : trimmed.substr (first);

    if (style == ValueText::integerOrOff && (trimmed == "Off" || trimmed == "off" || trimmed == "OFF"))
        return 0.0f;

    // Locale-free: the texts always use a point.
    std::istringstream in (trimmed);
    in.imbue (std::locale::classic());
    double number = 0.0;
    if (! (in >> number))
        return 0.0f;
    std::string rest;
    std::getline (in, rest);
    const auto unit = rest.find_first_not_of (" \t");
    if (unit != std::string::npos && (rest[unit] == 'k' || rest[unit] == 'K'))
        number *= 1000.0;
    return float (number);
}

std::string eqOnId (int band) { return eqBandId (band, "_on"); }
std::string eqTypeId (int band) { return eqBandId (band, "_type"); }
std::string eqFreqId (int band) { return eqBandId (band, "_freq"); }
std::string eqGainId (int band) { return eqBandId (band, "_gain"); }
std::string eqQId (int band) { return eqBandId (band, "_q"); }
