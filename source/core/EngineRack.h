#pragma once

// The engines of the registry, all alive at once, with what the chain keeps beside each one: the
// last record it sent, the rate it last prepared the engine for, and a dirty flag.

#include "EngineRegistry.h"
#include "EngineTable.h"
#include "ParamTable.h"
#include "dsp/ExactCompare.h"

#include <array>
#include <atomic>
#include <limits>
#include <tuple>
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

template <typename Engine>
struct EngineSlot
{
    using Description = typename Engine::Description;
    using Params = typename Description::Params;
    static_assert (std::tuple_size_v<std::remove_cv_t<decltype (Description::controls)>> < RecordFields::capacity,
                   "a record holds at most RecordFields::capacity - 1 controls and the width");

    Engine engine;
    RecordFields sent;
    double preparedRate = std::numeric_limits<double>::quiet_NaN();
    // Set by a state restore on the message thread, cleared by the audio thread.
    std::atomic<bool> dirty { false };

    // Off the audio thread: everything the engine needs at any rate up to the largest.
    void reserve (double largestRate)
    {
        if constexpr (reservesForRate<Engine>)
            engine.reserve (largestRate);
    }

    void prepare (const RecordFields& fields, double rate)
    {
        const auto params = recordFrom<Description> (fields.values.data());
        engine.setParameters (params);
        if constexpr (preparesWithParams<Engine>)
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
        if (! isExactly (rate, preparedRate))
            prepare (fields, rate);
        else if (dirty.exchange (false, std::memory_order_acq_rel) || fields != sent)
        {
            // exchange, so that a restore landing between the test and the clear is not lost
            engine.setParameters (recordFrom<Description> (fields.values.data()));
            sent = fields;
        }
        engine.process (left, right, n);
    }
};

template <typename Registry>
struct SlotsOf;

template <typename... Engines>
struct SlotsOf<std::tuple<Engines...>>
{
    using type = std::tuple<EngineSlot<Engines>...>;
};

using EngineSlots = typename SlotsOf<EngineRegistry>::type;

class EngineRack
{
public:
    EngineRack();

    // Builds engine e's record from the raw values.
    RecordFields recordFor (int engineIndex, const ParamValues& values) const;

    // Message thread, before any prepare: what the engines need up to the largest engine rate.
    void reserveAll (double largestRate);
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
        static_cast<void> (((engineIndex == int (I) ? (f (std::get<I> (slots)), true) : false) || ...));
    }

    struct FieldSource
    {
        int paramIndex;
        const EngineControl* control;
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
