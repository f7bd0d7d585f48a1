// The registry is the one list of engines; everything else follows from it. These tests hold the
// parts a compile-time check cannot see.

#include "ProcessorHarness.h"

#include "core/EngineRack.h"
#include "core/EngineRegistry.h"
#include "presets/FactoryPresets.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
// raw holds pointers to the processor's live values, not copies, so one ParamValues shows each
// later h.set without being rebuilt. The harness has to outlive it.
ParamValues valuesOf (ProcessorHarness& h)
{
    ParamValues values;
    for (int i = 0; i < numParams; ++i)
        values.raw[size_t (i)] = h.processor->apvts.getRawParameterValue (paramTable()[size_t (i)].id);
    return values;
}

// Each field of a record, read through the member the description binds, in control order.
template <typename Description>
std::vector<float> boundFields (const typename Description::Params& record)
{
    std::vector<float> fields;
    // The fold over the comma operator runs left to right, so the result has the order of the
    // description's member pointers. Everything becomes float, which lets fields of different
    // types be compared alike.
    std::apply ([&] (auto... members) { (fields.push_back (float (record.*members)), ...); }, Description::fields);
    fields.push_back (record.width);
    return fields;
}
} // namespace

// Moving one control moves exactly the record field bound to it, by the control's own reading.
TEST (EngineRegistry, EachControlFillsTheFieldBoundToIt)
{
    forEachEngine ([] (auto index) {
        using Description = typename EngineAt<decltype (index)::value>::Description;
        ProcessorHarness h;
        const auto values = valuesOf (h);
        EngineRack rack;
        const auto atDefaults = boundFields<Description> (recordFrom<Description> (rack.recordFor (index.value, values).values.data()));

        for (size_t k = 0; k < Description::controls.size(); ++k)
        {
            const auto& control = Description::controls[k];
            // The moved value has to differ from the default. A choice takes the next index and
            // wraps, so default 2 of 3 gives (2 + 1) % 3 = 0; a continuous control goes to 37 % of
            // its travel, 37 for a range of 0 to 100.
            const float moved = control.numChoices > 0 ? float ((int (control.defaultValue) + 1) % control.numChoices)
                                                       : control.start + 0.37f * (control.end - control.start);
            h.set (control.id, moved);
            const auto fields = boundFields<Description> (recordFrom<Description> (rack.recordFor (index.value, values).values.data()));
            for (size_t f = 0; f < fields.size(); ++f)
            {
                // Control k is bound to field k. A percent control reaches the record as a share,
                // so 37 is expected as 0.37; the other fields must equal the defaults exactly.
                if (f == k)
                    EXPECT_FLOAT_EQ (fields[f], control.read == FieldRead::percent ? moved / 100.0f : moved) << control.id;
                else
                    EXPECT_EQ (fields[f], atDefaults[f]) << control.id << " moved field " << f;
            }
            // Without this the next control would be compared with the defaults while an earlier
            // one was still moved.
            h.set (control.id, control.defaultValue);
        }
    });
}

TEST (EngineRegistry, TheParameterTableListsEachEnginesControlsInRegistryOrder)
{
    const auto& table = paramTable();
    size_t row = 1; // after "engine"
    forEachEngine ([&] (auto index) {
        using Description = typename EngineAt<decltype (index)::value>::Description;
        for (const auto& control : Description::controls)
        {
            ASSERT_LT (row, table.size());
            EXPECT_EQ (table[row].id, control.id);
            EXPECT_EQ (table[row].engine, index.value) << control.id;
            ++row;
        }
    });
    EXPECT_EQ (table[row].id, "sync") << "the global parameters follow the engines'";
}

// A preset sets its own engine's controls and global parameters, never another engine's.
TEST (EngineRegistry, PresetsSetOnlyTheirOwnEnginesControls)
{
    for (const auto& preset : factoryPresets())
        for (const auto& setting : preset.settings)
        {
            const int index = findParam (setting.paramId);
            ASSERT_GE (index, 0) << preset.name << ": " << setting.paramId;
            // A negative owner marks a global parameter, which a preset for any engine may set.
            const int owner = paramTable()[size_t (index)].engine;
            EXPECT_TRUE (owner < 0 || owner == preset.engine) << preset.name << " sets " << setting.paramId;
        }
}

namespace
{
// An engine that sizes a delay line from its rate, as the Lo-Fi and Multiband models will.
struct ReservingEngine
{
    using Description = TapeDescription;
    static constexpr bool reservesForRate = true;
    float gainReadingDb = 0.0f;
    std::vector<float> line;
    double reservedFor = 0.0;

    void reserve (double largestRate)
    {
        reservedFor = largestRate;
        line.reserve (size_t (largestRate * 0.01));
    }
    // assign within the reserved capacity does not allocate: reserve at 384000 made room for 3840
    // floats, and 48000 needs 480.
    void prepare (double rate) { line.assign (size_t (rate * 0.01), 0.0f); }
    void reset() {}
    void setParameters (const TapeParams&) {}
    void process (float*, float*, int) {}
};
static_assert (engine_contract::checkEngine<ReservingEngine>());
} // namespace

TEST (EngineRegistry, AnEngineThatReservesIsPreparedAtAnyRateWithoutAllocating)
{
    EngineSlot<ReservingEngine> slot;
    slot.reserve (48000.0 * 8);
    EXPECT_EQ (slot.engine.reservedFor, 384000.0);

    RecordFields fields;
    fields.count = int (TapeDescription::controls.size()) + 1;
    float left[32] {}, right[32] {};
    // The second rate is the largest that was reserved for, 48000 * 8. The rates then go down and
    // up again, so both a growing and a shrinking line are covered.
    for (double rate : { 48000.0, 384000.0, 96000.0, 192000.0 })
    {
        // Created inside the loop, after the slot and its reservation, so it counts only what
        // happens at this rate, including the prepare that resizes the line.
        AllocationCounter counter;
        slot.processChunk (fields, rate, left, right, 32);
        EXPECT_EQ (counter.count(), 0) << rate;
        EXPECT_EQ (slot.engine.line.size(), size_t (rate * 0.01));
    }
}
