#pragma once

// The fifteen engines, all alive at once, with what the chain keeps beside each one: the last
// record it sent, the rate it last prepared the engine for, and a dirty flag.

#include "EngineTable.h"
#include "ParamTable.h"
#include "dsp/PassThroughEngine.h"
#include "dsp/TapeEngine.h"
#include "dsp/TubePowerEngine.h"
#include "dsp/TubePreampEngine.h"

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

// Raw parameter values in table order, as the audio thread reads them.
struct ParamValues
{
    std::array<const std::atomic<float>*, numParams> raw {};

    float operator[] (int index) const { return raw[size_t (index)]->load (std::memory_order_relaxed); }
};

// An engine's parameter record as a flat list of converted fields, width last.
struct RecordFields
{
    static constexpr int capacity = 12;
    std::array<float, capacity> values {};
    int count = 0;

    bool operator== (const RecordFields& other) const { return count == other.count && values == other.values; }
    bool operator!= (const RecordFields& other) const { return ! (*this == other); }
};

namespace engine_traits
{
template <typename Engine, typename Params>
Params paramsOf (void (Engine::*) (const Params&));

template <typename Engine>
using ParamsOf = decltype (paramsOf (&Engine::setParameters));

template <typename Engine, typename = void>
struct PreparesWithParams : std::false_type {};

template <typename Engine>
struct PreparesWithParams<Engine, std::void_t<decltype (std::declval<Engine&>().prepare (0.0, std::declval<const ParamsOf<Engine>&>()))>>
    : std::true_type {};

template <typename Engine, typename = void>
struct CompensatesDry : std::false_type {};

template <typename Engine>
struct CompensatesDry<Engine, std::void_t<decltype (std::declval<Engine&>().compensateDry ((float*) nullptr, (float*) nullptr, 0, 0.0))>>
    : std::true_type {};
} // namespace engine_traits

template <typename Engine>
struct EngineSlot
{
    using Params = engine_traits::ParamsOf<Engine>;

    Engine engine;
    RecordFields sent;
    double preparedRate = std::numeric_limits<double>::quiet_NaN();
    bool dirty = false;

    void prepare (const RecordFields& fields, double rate)
    {
        const auto params = Params::fromFields (fields.values.data());
        engine.setParameters (params);
        if constexpr (engine_traits::PreparesWithParams<Engine>::value)
            engine.prepare (rate, params);
        else
            engine.prepare (rate);
        engine.reset();
        sent = fields;
        preparedRate = rate;
        dirty = false;
    }

    void processChunk (const RecordFields& fields, double rate, float* left, float* right, int n)
    {
        if (! (rate == preparedRate))
            prepare (fields, rate);
        else if (dirty || fields != sent)
        {
            engine.setParameters (Params::fromFields (fields.values.data()));
            sent = fields;
            dirty = false;
        }
        engine.process (left, right, n);
    }
};

// Engine index order; a slot names PassThroughEngine until its model exists.
using EngineSlots = std::tuple<EngineSlot<TapeEngine>, EngineSlot<TubePreampEngine>, EngineSlot<TubePowerEngine>,
                               EngineSlot<PassThroughEngine>, EngineSlot<PassThroughEngine>, EngineSlot<PassThroughEngine>,
                               EngineSlot<PassThroughEngine>, EngineSlot<PassThroughEngine>, EngineSlot<PassThroughEngine>,
                               EngineSlot<PassThroughEngine>, EngineSlot<PassThroughEngine>, EngineSlot<PassThroughEngine>,
                               EngineSlot<PassThroughEngine>, EngineSlot<PassThroughEngine>, EngineSlot<PassThroughEngine>>;

static_assert (std::tuple_size_v<EngineSlots> == numEngines);

class EngineRack
{
public:
    EngineRack();

    // Builds engine e's record from the raw values.
    RecordFields recordFor (int engineIndex, const ParamValues& values) const;

    void prepareAll (double engineRate, const ParamValues& values);
    void resetEngine (int engineIndex);
    void processChunk (int engineIndex, double engineRate, const ParamValues& values, float* left, float* right, int n);
    float gainReadingDb (int engineIndex);
    void markAllDirty();

    bool compensatesDry (int engineIndex);
    void compensateDry (int engineIndex, float* left, float* right, int n, double hostRate);

    double preparedRate (int engineIndex);
    bool isDirty (int engineIndex);

    template <size_t index>
    auto& slot() { return std::get<index> (slots); }

    // Calls f with engine e's slot.
    template <typename F>
    void visit (int engineIndex, F&& f)
    {
        visitImpl (engineIndex, f, std::make_index_sequence<numEngines>());
    }

private:
    template <typename F, size_t... I>
    void visitImpl (int engineIndex, F& f, std::index_sequence<I...>)
    {
        ((engineIndex == int (I) ? (f (std::get<I> (slots)), true) : false) || ...);
    }

    struct FieldSource
    {
        int paramIndex;
        enum Kind { percent, index, raw } kind;
        int choices;
    };

    struct EngineFields
    {
        std::array<FieldSource, RecordFields::capacity> sources {};
        int count = 0;
    };

    EngineSlots slots;
    std::array<EngineFields, numEngines> fieldSources {};
    int widthIndex = -1;
};
