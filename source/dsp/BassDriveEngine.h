#pragma once

// Engine 13: bass drive above a clean split. The model is still to be written: the registry holds a
// pending slot for it that passes audio unchanged, while the host, the presets and the renderer
// already see its controls.

#include "EngineContract.h"

struct BassDriveParams
{
    float drive = 0.0f;        // 0..1
    float crossover = 120.0f;  // Hz
    float grit = 0.0f;         // -1..1
    float blend = 1.0f;        // 0..1
    float width = 1.0f;        // global width / 100 (0..2)
};

struct BassDriveDescription
{
    using Params = BassDriveParams;
    static constexpr EngineInfo info { "Bass Drive", "bd", engineAccent, "Drive above a split, the low end left clean", 2 };
    static constexpr std::array controls { percentControl ("bdDrive", "Drive", 0),
                                           frequencyControl ("bdXover", "Clean Below", 40, 400, 120),
                                           percentControl ("bdGrit", "Grit", -100),
                                           percentControl ("bdBlend", "Blend", 0, 100) };
    static constexpr auto fields = std::make_tuple (&Params::drive, &Params::crossover, &Params::grit,
                                                    &Params::blend);
};
