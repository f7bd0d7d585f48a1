#pragma once

// Engine 11: bitcrusher. The model is still to be written: the registry holds a pending slot for it
// that passes audio unchanged, while the host, the presets and the renderer already see its
// controls.

#include "EngineContract.h"

struct BitcrushParams
{
    float bits = 24.0f;     // 1..24
    float rate = 48000.0f;  // Hz
    float jitter = 0.0f;    // 0..1
    int smooth = 0;         // anti-alias choice
    float width = 1.0f;     // global width / 100 (0..2)
};

struct BitcrushDescription
{
    using Params = BitcrushParams;
    static constexpr EngineInfo info { "Bitcrush", "bc", engineAccent, "Bit depth and sample rate reduction", 0 };
    static constexpr const char* offOn[] = { "Off", "On" };
    static constexpr std::array controls { plainControl ("bcBits", "Bits", 1, 24, 24, "bit", ValueText::integer),
                                           frequencyControl ("bcRate", "Sample Rate", 500, 48000, 48000),
                                           percentControl ("bcJitter", "Jitter", 0),
                                           choiceControl ("bcSmooth", "Anti-Alias", offOn) };
    static constexpr auto fields = std::make_tuple (&Params::bits, &Params::rate, &Params::jitter,
                                                    &Params::smooth);
};
