#include "EngineRack.h"

#include <cassert>

EngineRack::EngineRack()
{
    const auto& table = paramTable();
    widthIndex = findParam ("width");

    for (int e = 0; e < numEngines; ++e)
    {
        auto& fields = fieldSources[size_t (e)];
        for (int index : engineParamIndices (e))
        {
            const auto& spec = table[size_t (index)];
            const auto kind = spec.kind != ParamKind::floating ? FieldSource::index
                              : spec.label == "%"              ? FieldSource::percent
                                                               : FieldSource::raw;
            const int choices = spec.kind == ParamKind::choice ? int (spec.choices.size()) : 2;
            fields.sources[size_t (fields.count++)] = { index, kind, choices };
        }
        assert (fields.count < RecordFields::capacity);
    }

    // Every record type takes exactly the fields the table gives its engine; the pass-through
    // placeholder carries the width alone.
    int e = 0;
    auto matchRecord = [this, &e] (auto& slot) {
        using Params = typename std::decay_t<decltype (slot)>::Params;
        auto& fields = fieldSources[size_t (e++)];
        if constexpr (std::is_same_v<Params, PassThroughParams>)
            fields.count = 0;
        else
            assert (Params::numFields == fields.count + 1);
    };
    std::apply ([&] (auto&... s) { (matchRecord (s), ...); }, slots);
}

RecordFields EngineRack::recordFor (int engineIndex, const ParamValues& values) const
{
    RecordFields record;
    const auto& fields = fieldSources[size_t (engineIndex)];
    for (int i = 0; i < fields.count; ++i)
    {
        const auto& source = fields.sources[size_t (i)];
        const float raw = values[source.paramIndex];
        record.values[size_t (i)] = source.kind == FieldSource::percent ? raw / 100.0f
                                    : source.kind == FieldSource::index ? float (choiceIndexFromRaw (raw, source.choices))
                                                                        : raw;
    }
    record.values[size_t (fields.count)] = values[widthIndex] / 100.0f;
    record.count = fields.count + 1;

    return record;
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
    std::apply ([] (auto&... s) { ((s.dirty = true), ...); }, slots);
}

bool EngineRack::compensatesDry (int engineIndex)
{
    bool result = false;
    visit (engineIndex, [&] (auto& slot) {
        result = engine_traits::CompensatesDry<std::decay_t<decltype (slot.engine)>>::value;
    });
    return result;
}

void EngineRack::compensateDry (int engineIndex, float* left, float* right, int n, double hostRate)
{
    visit (engineIndex, [&] (auto& slot) {
        if constexpr (engine_traits::CompensatesDry<std::decay_t<decltype (slot.engine)>>::value)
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
    visit (engineIndex, [&] (auto& slot) { dirty = slot.dirty; });
    return dirty;
}
