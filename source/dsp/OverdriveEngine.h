#pragma once

// Engine 7: diode and transistor overdrive. The model is still to be written: the registry holds a
// pending slot for it that passes audio unchanged, while the host, the presets and the renderer
// already see its controls.

#include "EngineContract.h"

struct OverdriveParams
{
    float drive = 0.0f;  // 0..1
    float tone = 0.0f;   // -1..1
    int mode = 0;        // mode choice
    float width = 1.0f;  // global width / 100 (0..2)
};

struct OverdriveDescription
{
    using Params = OverdriveParams;
    static constexpr EngineInfo info { "Overdrive", "od", engineAccent, "Diode and transistor overdrive: smooth to crunchy", 2 };
    static constexpr const char* modes[] = { "Diode", "Transistor", "Asymmetric" };
    static constexpr std::array controls { percentControl ("odDrive", "Drive", 0),
                                           percentControl ("odTone", "Tone", -100),
                                           choiceControl ("odMode", "Mode", modes) };
    static constexpr auto fields = std::make_tuple (&Params::drive, &Params::tone, &Params::mode);
};
