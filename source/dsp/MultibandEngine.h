#pragma once

// Engine 12: three-band drive. The model is still to be written: the registry holds a pending slot
// for it that passes audio unchanged, while the host, the presets and the renderer already see its
// controls.

#include "EngineContract.h"

struct MultibandParams
{
    float lowDrive = 0.0f;          // 0..1
    float midDrive = 0.0f;          // 0..1
    float highDrive = 0.0f;         // 0..1
    float lowCrossover = 200.0f;    // Hz
    float highCrossover = 3000.0f;  // Hz
    int character = 0;              // character choice
    int solo = 0;                   // solo choice
    float width = 1.0f;             // global width / 100 (0..2)
};

struct MultibandDescription
{
    using Params = MultibandParams;
    static constexpr EngineInfo info { "Multiband", "ml", engineAccent, "Drive per band: low, mid and high", 2 };
    static constexpr const char* characters[] = { "Tape", "Tube", "Clip" };
    static constexpr const char* solos[] = { "Off", "Low", "Mid", "High" };
    static constexpr std::array controls { percentControl ("mlLowDrive", "Low Drive", 0),
                                           percentControl ("mlMidDrive", "Mid Drive", 0),
                                           percentControl ("mlHighDrive", "High Drive", 0),
                                           frequencyControl ("mlLowX", "Low X-Over", 40, 1000, 200),
                                           frequencyControl ("mlHighX", "High X-Over", 1000, 12000, 3000),
                                           choiceControl ("mlCharacter", "Character", characters),
                                           choiceControl ("mlSolo", "Solo", solos) };
    static constexpr auto fields = std::make_tuple (&Params::lowDrive, &Params::midDrive, &Params::highDrive,
                                                    &Params::lowCrossover, &Params::highCrossover,
                                                    &Params::character, &Params::solo);
};
