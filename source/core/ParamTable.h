#pragma once

// The complete parameter set as data, in the order the host lists it. The framework layout, the
// processing chain's record builder, the tools and the host tests all read this one table.

#include "dsp/EngineContract.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ParamKind { floating, choice, boolean };

struct ParamSpec
{
    std::string id;
    std::string name;
    ParamKind kind = ParamKind::floating;
    float start = 0.0f, end = 1.0f, interval = 0.0f, skew = 1.0f;
    bool logarithmic = false;
    float defaultValue = 0.0f;
    std::string label;
    ValueText text = ValueText::framework;
    std::vector<std::string> choices;
    int engine = -1;                 // owning engine index, -1 for global and EQ parameters
    FieldRead read = FieldRead::plain; // how an engine's record carries the raw value
    bool makesOwnNoise = false;        // an engine control whose engine adds noise while it is up
    std::string description;           // one line for a producer: what it does to the sound
    // Added after 1.2.0: a state saved before it existed loads its default, as that version sounded,
    // rather than keeping whatever the instance held.
    bool absentMeansDefault = false;
};

constexpr int numParams = 101;

const std::vector<ParamSpec>& paramTable();

// The description line of a parameter ID, empty when there is none (ParamDescriptions.cpp).
const char* describeParam (std::string_view id);

// Index into paramTable() of an ID, -1 when unknown.
int findParam (std::string_view id);

// Table indices of one engine's parameters, in record order.
const std::vector<int>& engineParamIndices (int engineIndex);

std::string formatValue (ValueText style, float v);
std::string valueToText (const ParamSpec& spec, float v);

// The value a text of formatValue names, so that a host can type what it shows: "1.25k" is 1250,
// "Off" is 0, a leading "+" and a trailing unit are allowed.
float valueFromText (ValueText style, std::string_view text);

// A typed text's value, as valueFromText and the choice and on/off names read it, but only when
// the whole text is a value: a number with an optional "k" and the parameter's unit, a choice's
// name (any case) or "On"/"Off". Empty when it is not, so a typo changes nothing.
std::optional<float> parseValueText (const ParamSpec& spec, std::string_view text);

// Wet EQ band IDs for a zero-based band index.
std::string eqOnId (int band);
std::string eqTypeId (int band);
std::string eqFreqId (int band);
std::string eqGainId (int band);
std::string eqQId (int band);

// Note values of "syncNote": names and lengths in quarter-note beats.
struct NoteValue
{
    const char* name;
    double beats;
};
extern const NoteValue noteValues[22];
