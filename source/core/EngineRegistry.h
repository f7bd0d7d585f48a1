#pragma once

// The engines in index order: the one list an engine is added to. The parameter table, the engine
// table, the records, the dispatch, the every-engine tests and the benchmarks all follow from it.

#include "dsp/BassDriveEngine.h"
#include "dsp/BitcrushEngine.h"
#include "dsp/ConsoleEngine.h"
#include "dsp/DistortionEngine.h"
#include "dsp/ExciterEngine.h"
#include "dsp/FoldEngine.h"
#include "dsp/FuzzEngine.h"
#include "dsp/HarmonicsEngine.h"
#include "dsp/LoFiEngine.h"
#include "dsp/MultibandEngine.h"
#include "dsp/OverdriveEngine.h"
#include "dsp/TapeEngine.h"
#include "dsp/TransformerEngine.h"
#include "dsp/TubePowerEngine.h"
#include "dsp/TubePreampEngine.h"

#include <tuple>
#include <type_traits>
#include <utility>

using EngineRegistry = std::tuple<TapeEngine,
                                  TubePreampEngine,
                                  TubePowerEngine,
                                  TransformerEngine,
                                  ConsoleEngine,
                                  HarmonicsEngine,
                                  ExciterEngine,
                                  OverdriveEngine,
                                  FuzzEngine,
                                  DistortionEngine,
                                  FoldEngine,
                                  BitcrushEngine,
                                  MultibandEngine,
                                  BassDriveEngine,
                                  LoFiEngine>;

constexpr int numEngines = int (std::tuple_size_v<EngineRegistry>);

template <int index>
using EngineAt = std::tuple_element_t<size_t (index), EngineRegistry>;

//==============================================================================
// The engine contract. Required: a Description, prepare (engine rate), reset, setParameters (the
// record), process (left, right, n) and a float gainReadingDb. Optional parts are opted into with
// a flag, and a flag without its function, or the function without its flag, does not compile.
//   preparesWithParams: prepare (rate, record) instead of prepare (rate).
//   compensatesDry:     compensateDry (left, right, n, host rate) on the dry copy, once per block.
//   reservesForRate:    reserve (largest engine rate), called in prepareToPlay off the audio thread;
//                       everything prepare needs at any rate up to that is allocated there.
namespace engine_contract
{
#define EMBERFORGE_ENGINE_FLAG(flag)                                                                             \
    template <typename Engine, typename = void>                                                                  \
    struct flag##Flag : std::false_type {};                                                                      \
    template <typename Engine>                                                                                   \
    struct flag##Flag<Engine, std::void_t<decltype (Engine::flag)>> : std::bool_constant<bool (Engine::flag)> {};

EMBERFORGE_ENGINE_FLAG (preparesWithParams)
EMBERFORGE_ENGINE_FLAG (compensatesDry)
EMBERFORGE_ENGINE_FLAG (reservesForRate)
#undef EMBERFORGE_ENGINE_FLAG

template <typename Engine, typename = void>
struct DeclaresCompensateDry : std::false_type {};
template <typename Engine>
struct DeclaresCompensateDry<Engine, std::void_t<decltype (&Engine::compensateDry)>> : std::true_type {};

template <typename Engine, typename = void>
struct DeclaresReserve : std::false_type {};
template <typename Engine>
struct DeclaresReserve<Engine, std::void_t<decltype (&Engine::reserve)>> : std::true_type {};

template <typename Engine, typename = void>
struct HasDescription : std::false_type {};
template <typename Engine>
struct HasDescription<Engine, std::void_t<typename Engine::Description>> : std::true_type {};

template <typename Engine, typename Params>
constexpr bool preparesWithRecord = std::is_invocable_v<decltype (&Engine::prepare), Engine&, double, const Params&>;

template <typename Engine>
constexpr bool checkEngine()
{
    static_assert (HasDescription<Engine>::value, "an engine names its Description (identity, controls, record fields)");
    using Description = typename Engine::Description;
    static_assert (checkDescription<Description>());
    using Params = typename Description::Params;

    if constexpr (preparesWithParamsFlag<Engine>::value)
        static_assert (preparesWithRecord<Engine, Params>, "preparesWithParams needs prepare (double rate, const Params&)");
    else
    {
        static_assert (! preparesWithRecord<Engine, Params>,
                       "prepare takes the record: opt in with static constexpr bool preparesWithParams = true");
        static_assert (std::is_invocable_v<decltype (&Engine::prepare), Engine&, double>, "an engine needs prepare (double rate)");
    }

    if constexpr (compensatesDryFlag<Engine>::value)
        static_assert (std::is_invocable_v<decltype (&Engine::compensateDry), Engine&, float*, float*, int, double>,
                       "compensatesDry needs compensateDry (float* left, float* right, int n, double hostRate)");
    else
        static_assert (! DeclaresCompensateDry<Engine>::value,
                       "compensateDry is declared: opt in with static constexpr bool compensatesDry = true");

    if constexpr (reservesForRateFlag<Engine>::value)
        static_assert (std::is_invocable_v<decltype (&Engine::reserve), Engine&, double>, "reservesForRate needs reserve (double)");
    else
        static_assert (! DeclaresReserve<Engine>::value, "reserve is declared: opt in with static constexpr bool reservesForRate = true");

    static_assert (std::is_invocable_v<decltype (&Engine::reset), Engine&>, "an engine needs reset()");
    static_assert (std::is_invocable_v<decltype (&Engine::setParameters), Engine&, const Params&>,
                   "an engine needs setParameters (const Params&)");
    static_assert (std::is_invocable_v<decltype (&Engine::process), Engine&, float*, float*, int>,
                   "an engine needs process (float* left, float* right, int n)");
    static_assert (std::is_same_v<decltype (Engine::gainReadingDb), float>, "an engine publishes float gainReadingDb");
    return true;
}

template <size_t... I>
constexpr bool checkRegistry (std::index_sequence<I...>)
{
    return (checkEngine<std::tuple_element_t<I, EngineRegistry>>() && ...);
}
} // namespace engine_contract

static_assert (engine_contract::checkRegistry (std::make_index_sequence<size_t (numEngines)>()));

template <typename Engine>
constexpr bool preparesWithParams = engine_contract::preparesWithParamsFlag<Engine>::value;

template <typename Engine>
constexpr bool compensatesDry = engine_contract::compensatesDryFlag<Engine>::value;

template <typename Engine>
constexpr bool reservesForRate = engine_contract::reservesForRateFlag<Engine>::value;

namespace engine_contract
{
template <typename F, size_t... I>
void forEachEngine (F& f, std::index_sequence<I...>)
{
    (f (std::integral_constant<int, int (I)> {}), ...);
}
} // namespace engine_contract

// Calls f (std::integral_constant<int, index>) for every engine in index order; EngineAt<index>
// names its type.
template <typename F>
void forEachEngine (F&& f)
{
    engine_contract::forEachEngine (f, std::make_index_sequence<size_t (numEngines)>());
}
