#pragma once

// Engine 4: mixing-desk channel drive. The model is still to be written: the registry holds a
// pending slot for it that passes audio unchanged, while the host, the presets and the renderer
// already see its controls.

#include "EngineContract.h"

struct ConsoleParams
{
    float drive = 0.0f;      // 0..1
    int desk = 1;            // desk choice
    float noise = 0.0f;      // 0..1
    float crosstalk = 0.0f;  // 0..1
    float width = 1.0f;      // global width / 100 (0..2)
};

struct ConsoleDescription
{
    using Params = ConsoleParams;
    static constexpr EngineInfo info { "Console", "co", engineAccent, "Desk channel drive, by decade: subtle glue and colour", 2 };
    static constexpr const char* desks[] = { "'60s Valve Desk", "'70s Desk", "'80s Desk", "'90s Desk" };
    static constexpr std::array controls { percentControl ("coDrive", "Drive", 0),
                                           choiceControl ("coDesk", "Desk", desks, 1),
                                           percentControl ("coNoise", "Noise", 0),
                                           percentControl ("coCrosstalk", "Crosstalk", 0) };
    static constexpr auto fields = std::make_tuple (&Params::drive, &Params::desk, &Params::noise,
                                                    &Params::crosstalk);
};
