/*
 * Forwards calls to one engine picked by a run-time index, although the engines are distinct types
 * held in a tuple of slots. The constructor resolves which parameter feeds each control, and
 * recordFor turns the raw values into a flat record. The slot then compares that record, the rate
 * and the dirty flag with what it last used, and prepares, resends parameters or just processes.
 * reserveAll must come before prepareAll.
 */
#include "EngineRack.h"

EngineRack::EngineRack()
{
    widthIndex = findParam ("width");
    forEachEngine ([this] (auto index) {
        auto& fields = fieldSources[size_t (index.value)];
        for (const auto& control : EngineAt<decltype (index)::value>::Description::controls)
            fields.sources[size_t (fields.count++)] = { findParam (control.id), &control };
    });
}

RecordFields EngineRack::recordFor (int engineIndex, const ParamValues& values) const
{
    RecordFields record;
    const auto& fields = fieldSources[size_t (engineIndex)];
    for (int i = 0; i < fields.count; ++i)
    {
        const auto& source = fields.sources[size_t (i)];
        record.values[size_t (i)] = fieldValue (*source.control, values[source.paramIndex]);
    }
    // Width goes one past the last control, scaled so that 50 becomes 0.5. The slot's
    // static_assert keeps the control count below capacity, which leaves room for it.
    record.values[size_t (fields.count)] = values[widthIndex] / 100.0f;
    record.count = fields.count + 1;
    return record;
}

void EngineRack::reserveAll (double largestRate)
{
    std::apply ([&] (auto&... s) { (s.reserve (largestRate), ...); }, slots);
}

void EngineRack::prepareAll (double engineRate, const ParamValues& values)
{
    for (int e = 0; e < numEngines; ++e)
    {
        const auto record = recordFor (e, values);
        visit (e, [&] (auto& slot) { slot.prepare (record, engineRate); });
    }
}

void EngineRack::resetEngine (int engineIndex)
{
    visit (engineIndex, [] (auto& slot) { slot.engine.reset(); });
}

void EngineRack::processChunk (int engineIndex, double engineRate, const ParamValues& values, float* left, float* right, int n)
{
    const auto record = recordFor (engineIndex, values);
    visit (engineIndex, [&] (auto& slot) { slot.processChunk (record, engineRate, left, right, n); });
}

float EngineRack::gainReadingDb (int engineIndex)
{
    float reading = 0.0f;
    visit (engineIndex, [&] (auto& slot) { reading = slot.engine.gainReadingDb; });
    return reading;
}

void EngineRack::markAllDirty()
{
    // With the flag set, the next chunk at an unchanged rate resends its parameters even when the
    // record equals the last one sent.
    std::apply ([] (auto&... s) { (s.dirty.store (true, std::memory_order_release), ...); }, slots);
}

bool EngineRack::compensatesDry (int engineIndex)
{
    bool result = false;
    visit (engineIndex, [&] (auto& slot) { result = ::compensatesDry<std::decay_t<decltype (slot.engine)>>; });
    return result;
}

void EngineRack::compensateDry (int engineIndex, float* left, float* right, int n, double hostRate)
{
    visit (engineIndex, [&] (auto& slot) {
        // Engines without the flag have no such function, so the call must vanish at compile time;
        // their dry copy stays untouched.
        if constexpr (::compensatesDry<std::decay_t<decltype (slot.engine)>>)
            slot.engine.compensateDry (left, right, n, hostRate);
    });
}

double EngineRack::preparedRate (int engineIndex)
{
    double rate = 0.0;
    visit (engineIndex, [&] (auto& slot) { rate = slot.preparedRate; });
    return rate;
}

bool EngineRack::isDirty (int engineIndex)
{
    bool dirty = false;
    visit (engineIndex, [&] (auto& slot) { dirty = slot.dirty.load(); });
    return dirty;
}
