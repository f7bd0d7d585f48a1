#pragma once

// What an engine declares about itself, as data: its identity, its controls in the order the host
// lists them, and which field of its parameter record each control fills. The engine registry
// reads these to build the parameter table, the records and the dispatch, and checks them at
// compile time, so nothing has to agree by position with something written elsewhere.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include "ExactCompare.h"

// How a parameter's value is shown to the host.
enum class ValueText
{
    framework,       // bools: the framework's own text
    choiceName,
    integer,
    signedInteger,
    frequency,
    integerOrOff,
    oneDecimal,
    eqFrequency,
    eqGain,
    eqQ
};

struct EngineInfo
{
    const char* name;
    const char* prefix;             // the engine's parameter IDs start with it
    std::uint32_t accentColour;     // packed ARGB
    const char* description;
    int recommendedOversampling;    // an index of the "oversample" choice
};

constexpr std::uint32_t engineAccent = 0xFFFFDF5Eu;

// How a record field is read from its control's raw value.
enum class FieldRead
{
    percent, // divided by 100
    index,   // a choice index, rounded
    plain    // in its own unit
};

enum class ControlScale
{
    linear,
    logarithmic,
    centredAt100Hz // 0..500 Hz with 100 Hz at mid-travel
};

struct EngineControl
{
    const char* id;
    const char* name; // the control's own name; the host sees it after the engine's name
    float start, end, defaultValue;
    const char* label;
    ValueText text;
    FieldRead read;
    ControlScale scale = ControlScale::linear;
    const char* const* choices = nullptr;
    int numChoices = 0;
    bool makesOwnNoise = false; // the engine hisses or crackles on silence while it is up
};

// A percentage: 0..100 shows as an integer, -100..100 with its sign.
constexpr EngineControl percentControl (const char* id, const char* name, float start, float defaultValue = 0.0f)
{
    return { id, name, start, 100.0f, defaultValue, "%", start < 0.0f ? ValueText::signedInteger : ValueText::integer,
             FieldRead::percent };
}

// A percentage that sets the level of noise the engine adds of its own accord.
constexpr EngineControl noiseControl (const char* id, const char* name)
{
    auto control = percentControl (id, name, 0.0f);
    control.makesOwnNoise = true;
    return control;
}

constexpr EngineControl plainControl (const char* id, const char* name, float start, float end, float defaultValue,
                                      const char* label, ValueText text, ControlScale scale = ControlScale::linear)
{
    return { id, name, start, end, defaultValue, label, text, FieldRead::plain, scale };
}

constexpr EngineControl frequencyControl (const char* id, const char* name, float start, float end, float defaultValue)
{
    return plainControl (id, name, start, end, defaultValue, "Hz", ValueText::frequency, ControlScale::logarithmic);
}

template <std::size_t N>
constexpr EngineControl choiceControl (const char* id, const char* name, const char* const (&choices)[N], int defaultIndex = 0)
{
    return { id, name, 0.0f, float (N - 1), float (defaultIndex), "", ValueText::choiceName, FieldRead::index,
             ControlScale::linear, choices, int (N) };
}

namespace engine_contract
{
constexpr bool startsWith (const char* text, const char* prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix)
        if (*text != *prefix)
            return false;
    return true;
}

template <typename Member>
struct MemberType;

template <typename Record, typename Field>
struct MemberType<Field Record::*>
{
    using type = Field;
};

// Each control fills one field, in order: a choice an int field, the rest a float field.
template <typename Description, std::size_t... I>
constexpr bool fieldsMatchControls (std::index_sequence<I...>)
{
    constexpr auto& controls = Description::controls;
    using Fields = std::remove_cv_t<decltype (Description::fields)>;
    return ((std::is_same_v<typename MemberType<std::tuple_element_t<I, Fields>>::type, int>
             == (controls[I].read == FieldRead::index))
            && ...);
}

template <typename Description>
constexpr bool everyIdHasThePrefix()
{
    for (const auto& control : Description::controls)
        if (! startsWith (control.id, Description::info.prefix))
            return false;
    return true;
}

template <typename Description>
constexpr bool choicesAreReadAsIndices()
{
    for (const auto& control : Description::controls)
        if ((control.numChoices > 0) != (control.read == FieldRead::index)
            || (control.numChoices > 0 && ! isExactly (control.end, float (control.numChoices - 1))))
            return false;
    return true;
}

inline void assign (float& field, float value) { field = value; }
inline void assign (int& field, float value) { field = int (value); }
} // namespace engine_contract

// Checks one engine description at compile time: every control fills the record field beside it,
// of the right type, and carries the engine's prefix; the record ends with the width.
template <typename Description>
constexpr bool checkDescription()
{
    using Params = typename Description::Params;
    using Fields = std::remove_cv_t<decltype (Description::fields)>;
    constexpr auto numControls = std::tuple_size_v<std::remove_cv_t<decltype (Description::controls)>>;
    static_assert (std::tuple_size_v<Fields> == numControls,
                   "an engine description needs exactly one record field per control, in control order");
    static_assert (engine_contract::fieldsMatchControls<Description> (std::make_index_sequence<numControls>()),
                   "a choice control fills an int field of the record; every other control a float field");
    static_assert (engine_contract::everyIdHasThePrefix<Description>(), "every control ID starts with the engine's prefix");
    static_assert (engine_contract::choicesAreReadAsIndices<Description>(), "choice controls, and only they, are read as indices");
    static_assert (std::is_same_v<decltype (Params::width), float>, "every record ends with the float width");
    return true;
}

// Fills an engine's record from converted field values in control order, the width last.
template <typename Description>
typename Description::Params recordFrom (const float* fields)
{
    typename Description::Params record;
    std::apply ([&] (auto... members) {
        std::size_t k = 0;
        (engine_contract::assign (record.*members, fields[k++]), ...);
    },
                Description::fields);
    record.width = fields[std::tuple_size_v<std::remove_cv_t<decltype (Description::fields)>>];
    return record;
}

// A choice index from a raw value, rounded: a framework may hand a value a hair below k for choice
// k. Clamped to 0 .. count - 1; not a number gives 0.
inline int choiceIndexFromRaw (float rawValue, int count)
{
    if (std::isnan (rawValue))
        return 0;
    return int (std::lround (std::clamp (rawValue, 0.0f, float (count - 1))));
}

// The record field value of a control's raw value.
inline float fieldValue (const EngineControl& control, float raw)
{
    switch (control.read)
    {
        case FieldRead::percent: return raw / 100.0f;
        case FieldRead::index: return float (choiceIndexFromRaw (raw, control.numChoices > 0 ? control.numChoices : 2));
        case FieldRead::plain: break;
    }
    return raw;
}

