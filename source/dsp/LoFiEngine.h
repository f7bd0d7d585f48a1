#pragma once

// Engine 14: lo-fi media wear. The model is still to be written: the registry holds a pending slot
// for it that passes audio unchanged, while the host, the presets and the renderer already see its
// controls.

#include "EngineContract.h"

struct LoFiParams
{
    int mode = 0;         // mode choice
    float amount = 0.0f;  // 0..1
    float noise = 0.0f;   // 0..1
    float wow = 0.0f;     // 0..1
    float drive = 0.0f;   // 0..1
    float width = 1.0f;   // global width / 100 (0..2)
};

struct LoFiDescription
{
    using Params = LoFiParams;
    static constexpr EngineInfo info { "Lo-Fi", "lf", engineAccent, "Radio, telephone, vinyl and cassette wear", 2 };
    static constexpr const char* modes[] = { "Radio", "Telephone", "Vinyl", "Cassette" };
    static constexpr std::array controls { choiceControl ("lfMode", "Mode", modes),
                                           percentControl ("lfAmount", "Amount", 0),
                                           noiseControl ("lfNoise", "Noise"),
                                           percentControl ("lfWow", "Wow", 0),
                                           percentControl ("lfDrive", "Drive", 0) };
    static constexpr auto fields = std::make_tuple (&Params::mode, &Params::amount, &Params::noise,
                                                    &Params::wow, &Params::drive);
};
