#pragma once

// Engine 9: op-amp, hard and metal distortion. The model is still to be written: the registry holds
// a pending slot for it that passes audio unchanged, while the host, the presets and the renderer
// already see its controls.

#include "EngineContract.h"

struct DistortionParams
{
    float drive = 0.0f;  // 0..1
    int type = 0;        // type choice
    float tight = 0.0f;  // Hz, 0 off
    float tone = 0.0f;   // -1..1
    float width = 1.0f;  // global width / 100 (0..2)
};

struct DistortionDescription
{
    using Params = DistortionParams;
    static constexpr EngineInfo info { "Distortion", "di", engineAccent, "Hard op-amp and metal distortion with a tight low end", 2 };
    static constexpr const char* types[] = { "Op-Amp", "Hard", "Metal" };
    static constexpr std::array controls { percentControl ("diDrive", "Drive", 0),
                                           choiceControl ("diType", "Type", types),
                                           plainControl ("diTight", "Tight", 0, 500, 0, "Hz", ValueText::integerOrOff, ControlScale::centredAt100Hz),
                                           percentControl ("diTone", "Tone", -100) };
    static constexpr auto fields = std::make_tuple (&Params::drive, &Params::type, &Params::tight,
                                                    &Params::tone);
};
