#pragma once

// Engine 6: harmonic exciter above a frequency. The model is still to be written: the registry
// holds a pending slot for it that passes audio unchanged, while the host, the presets and the
// renderer already see its controls.

#include "EngineContract.h"

struct ExciterParams
{
    float amount = 0.0f;        // 0..1
    float frequency = 3000.0f;  // Hz
    float harmonics = 0.0f;     // -1..1
    float width = 1.0f;         // global width / 100 (0..2)
};

struct ExciterDescription
{
    using Params = ExciterParams;
    static constexpr EngineInfo info { "Exciter", "ex", engineAccent, "Adds harmonics above a frequency: air and presence", 0 };
    static constexpr std::array controls { percentControl ("exAmount", "Amount", 0),
                                           frequencyControl ("exFreq", "Freq", 1000, 16000, 3000),
                                           percentControl ("exHarmonics", "Even / Odd", -100) };
    static constexpr auto fields = std::make_tuple (&Params::amount, &Params::frequency, &Params::harmonics);
};
