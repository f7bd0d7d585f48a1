#include "WetEq.h"

void WetEq::prepare (double hostRate, int maximumBlockSize)
{
    for (auto& band : bands)
    {
        band.prepare (hostRate, maximumBlockSize, 2);
        band.setGlideTime (20.0f);
    }
}

void WetEq::setTargets (const std::array<BandSettings, numBands>& settings)
{
    for (int b = 0; b < numBands; ++b)
    {
        const auto& s = settings[size_t (b)];
        auto& band = bands[size_t (b)];
        const bool shelf = s.type > 0.5f;
        band.type = b == 0 ? (shelf ? SmoothedBiquad::lowShelf : SmoothedBiquad::bell)
                  : b == 2 ? (shelf ? SmoothedBiquad::highShelf : SmoothedBiquad::bell)
                           : SmoothedBiquad::bell;
        band.targetFrequency = s.frequency;
        band.targetGain = s.on > 0.5f ? s.gain : 0.0f;
        band.targetQ = s.q;
    }
}

void WetEq::snap()
{
    for (auto& band : bands)
        band.snap();
}

void WetEq::process (float* left, float* right, int n, float trimGain)
{
    for (int j = 0; j < n; ++j)
    {
        left[j] *= trimGain;
        right[j] *= trimGain;
    }

    // Band after band over the whole block gives the same samples as the three in series per
    // sample: a band's coefficient updates depend only on its own sample count.
    for (auto& band : bands)
        band.processStereo (left, right, n);
}
