#pragma once

// Engine 8: fuzz. The model is still to be written: the registry holds a pending slot for it that
// passes audio unchanged, while the host, the presets and the renderer already see its controls.

#include "EngineContract.h"

struct FuzzParams
{
    float fuzz = 0.0f;   // 0..1
    float bias = 0.0f;   // -1..1
    int type = 0;        // type choice
    float tone = 0.0f;   // -1..1
    float gate = 0.0f;   // 0..1
    float width = 1.0f;  // global width / 100 (0..2)
};

struct FuzzDescription
{
    using Params = FuzzParams;
    static constexpr EngineInfo info { "Fuzz", "fz", engineAccent, "Fuzz: gated, splatty, woolly or bright", 2 };
    static constexpr const char* types[] = { "Germanium", "Silicon" };
    static constexpr std::array controls { percentControl ("fzFuzz", "Fuzz", 0),
                                           percentControl ("fzBias", "Bias", -100),
                                           choiceControl ("fzType", "Type", types),
                                           percentControl ("fzTone", "Tone", -100),
                                           percentControl ("fzGate", "Gate", 0) };
    static constexpr auto fields = std::make_tuple (&Params::fuzz, &Params::bias, &Params::type,
                                                    &Params::tone, &Params::gate);
};
