#pragma once

#include <array>
#include <cstdint>

// One row per engine, indexed by the value of the "engine" parameter.
struct EngineInfo
{
    const char* name;
    const char* prefix;             // the engine's parameter IDs start with it
    std::uint32_t accentColour;     // packed ARGB
    const char* description;
    int recommendedOversampling;    // an index of the "oversample" choice
};

constexpr int numEngines = 15;

extern const std::array<EngineInfo, numEngines> engineTable;

// Engine index from a raw "engine" value: truncated and clamped to the table.
int engineIndexFromRaw (float rawValue);
