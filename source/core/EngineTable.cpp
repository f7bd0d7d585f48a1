/*
 * Builds the engine table by expanding each registry type's info in index order, and maps raw
 * parameter values to its rows.
 */
#include "EngineTable.h"

#include <utility>

namespace
{
template <size_t... I>
constexpr std::array<EngineInfo, numEngines> infosOf (std::index_sequence<I...>)
{
    return { { EngineAt<int (I)>::Description::info... } };
}
} // namespace

const std::array<EngineInfo, numEngines> engineTable = infosOf (std::make_index_sequence<size_t (numEngines)>());

int engineIndexFromRaw (float rawValue)
{
    return choiceIndexFromRaw (rawValue, numEngines);
}
