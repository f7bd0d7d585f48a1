#pragma once

// How the tests and the benchmarks drive an engine, read from the registry's controls so that a new
// engine is driven the moment it is registered: every float control at a share of its travel
// (bipolar ones land off centre), choices at their defaults.

#include "core/EngineRegistry.h"
#include "core/ParamTable.h"

#include <string>
#include <utility>
#include <vector>

using EngineSettings = std::vector<std::pair<std::string, float>>;

inline EngineSettings controlsAtShare (int engine, float share)
{
    EngineSettings settings;
    for (int index : engineParamIndices (engine))
    {
        const auto& spec = paramTable()[size_t (index)];
        if (spec.kind == ParamKind::floating)
            settings.emplace_back (spec.id, spec.start + share * (spec.end - spec.start));
    }
    return settings;
}

// Busy enough that every stage of an engine's chain is active.
inline EngineSettings drivenSettings (int engine) { return controlsAtShare (engine, 0.6f); }

// Every engine's index, in index order.
inline std::vector<int> everyEngine()
{
    std::vector<int> engines;
    forEachEngine ([&] (auto index) { engines.push_back (index.value); });
    return engines;
}
