#pragma once

// Engine 3: transformer iron. The model is still to be written: the registry holds a pending slot
// for it that passes audio unchanged, while the host, the presets and the renderer already see its
// controls.

#include "EngineContract.h"

struct TransformerParams
{
    float drive = 0.0f;   // 0..1
    float iron = 80.0f;   // Hz
    float hfLoss = 0.0f;  // 0..1
    float width = 1.0f;   // global width / 100 (0..2)
};

struct TransformerDescription
{
    using Params = TransformerParams;
    static constexpr EngineInfo info { "Transformer", "tf", engineAccent, "Iron saturation that grows in the low end", 0 };
    static constexpr std::array controls { percentControl ("tfDrive", "Drive", 0),
                                           frequencyControl ("tfIron", "Iron", 20, 300, 80),
                                           percentControl ("tfHfLoss", "HF Loss", 0) };
    static constexpr auto fields = std::make_tuple (&Params::drive, &Params::iron, &Params::hfLoss);
};
