#pragma once

#include <vector>

// One parameter a preset sets, in the parameter's own units (percent, Hz, bits, dB, choice index).
struct PresetSetting
{
    const char* paramId;
    float value;
};

// A factory preset: its engine, "Group / Sub" category, name, trim and the settings it applies in order.
// Parameters not listed take their defaults when the preset is applied.
struct FactoryPreset
{
    int engine;
    const char* category;
    const char* name;
    float trimDb;
    std::vector<PresetSetting> settings;
};

// The read-only factory bank, grouped by engine in engine order. A record's position is its program number.
// Built on first use and never changed, so any thread may read it.
const std::vector<FactoryPreset>& factoryPresets();

// Bank positions of the given engine's records, in bank order; empty for an unknown engine.
std::vector<int> presetIndicesForEngine (int engineIndex);
