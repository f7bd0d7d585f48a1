#pragma once

#include "dsp/BuildingBlocks.h"

#include <array>
#include <cmath>

// Three gliding bands on the wet path, after the preset trim. Band 1 is a bell or low shelf,
// band 2 always a bell, band 3 a bell or high shelf; a band switched off glides to 0 dB.
struct WetEq
{
    static constexpr int numBands = 3;

    struct BandSettings
    {
        float on, type, frequency, gain, q; // raw parameter values
    };

    std::array<SmoothedBiquad, numBands> bands;

    void prepare (double hostRate, int maximumBlockSize);
    void setTargets (const std::array<BandSettings, numBands>& settings);
    void snap();

    // Preset trim and the three bands in series, in place.
    void process (float* left, float* right, int n, float trimGain);
};
