#pragma once

#include "EngineRegistry.h"

#include <array>

// One row per engine, indexed by the value of the "engine" parameter, read from the registry.
extern const std::array<EngineInfo, numEngines> engineTable;

// Engine index from a raw "engine" value: rounded and clamped to the table.
int engineIndexFromRaw (float rawValue);
