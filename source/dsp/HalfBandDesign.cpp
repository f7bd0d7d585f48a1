#include "HalfBandDesign.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
HalfBandFilter halfBandFrom (float normalisedTransitionWidth, float stopbandDb)
{
    const auto fir = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (normalisedTransitionWidth, stopbandDb);
    const float* h = fir->getRawCoefficients();
    const int length = int (fir->getFilterOrder()) + 1;
    HalfBandFilter filter;
    filter.centreIndex = length / 2;
    // The structure the framework's stage relies on: odd length, the non-zero outer taps at even k.
    jassert (length % 2 == 1 && filter.centreIndex % 2 == 1);
    for (int k = 0; k < filter.centreIndex; k += 2)
        filter.outer.push_back (h[k]);
    filter.centre = h[filter.centreIndex];
    return filter;
}
} // namespace

HalfBandDesign frameworkHalfBandDesign (int stages)
{
    HalfBandDesign design;
    // The framework's constructor, filterHalfBandFIREquiripple with isMaximumQuality = true.
    for (int n = 0; n < stages; ++n)
    {
        const float twUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const float twDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        const float gainUp = -90.0f + 10.0f * float (n);
        const float gainDown = -75.0f + 10.0f * float (n);
        design.stages.push_back ({ halfBandFrom (twUp, gainUp), halfBandFrom (twDown, gainDown) });
    }
    // The latency as the framework reports it, from an oversampler built the way the chain's was.
    if (stages > 0)
    {
        juce::dsp::Oversampling<float> reference (2, size_t (stages), juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                  true, false);
        design.latencyInSamples = reference.getLatencyInSamples();
    }
    return design;
}
