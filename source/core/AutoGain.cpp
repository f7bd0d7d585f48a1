/*
 * Measures a block before and after processing in short bins and scales the processed one so that
 * its loudness approaches the input's. After prepare, takeInput stores the unprocessed samples of
 * a block, inputWasGated may follow, and process feeds both signals to the weighting filter while
 * applying the gain. When a bin fills, endBin sums the window and sets the ramp for the next bin,
 * so a measurement acts on the samples after it. Bins run on across block borders.
 */
#include "AutoGain.h"

#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void AutoGain::prepare (double sampleRate, int maximumBlockSize)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    weighting.setCoefficients (KWeightingCoefficients::forRate (rate));
    binSamples = std::max (1, int (std::lround (rate * binSeconds)));
    inverseBinLength = 1.0f / float (binSamples);
    const double binLengthSeconds = double (binSamples) / rate;
    // The share of the remaining distance that a stage covers at a bin's end: about 0.01 at 1 s,
    // about 0.065 at 0.15 s.
    glideFactor = 1.0 - std::exp (-binLengthSeconds / glideSeconds);
    acquireFactor = 1.0 - std::exp (-binLengthSeconds / acquireSeconds);
    const auto frames = size_t (std::max (1, maximumBlockSize));
    inputLeft.assign (frames, 0.0f);
    inputRight.assign (frames, 0.0f);
    reset();
}

void AutoGain::reset()
{
    weighting.reset();
    bins.fill (Bin {});
    nextBin = filledBins = binFill = 0;
    gatedSamplesLeft = 0;
    acquireBinsLeft = int (std::ceil (acquireLongestSeconds / binSeconds));
    currentDb = aimDb = firstStageDb = 0.0;
    holding = acquiring = true;
    heardSound = false;
    rampFrom = rampTo = 1.0f;
    takenSamples = 0;
}

void AutoGain::takeInput (const float* left, const float* right, int n)
{
    if (inputLeft.size() < size_t (n))
    {
        inputLeft.resize (size_t (n));
        inputRight.resize (size_t (n));
    }
    std::copy (left, left + n, inputLeft.begin());
    std::copy (right, right + n, inputRight.begin());
    takenSamples = n;
}

void AutoGain::inputWasGated()
{
    // The bin beyond the window's 40 allows for the partly filled one in which the gated block
    // begins: 41 * 480 = 19680 samples at 48 kHz.
    gatedSamplesLeft = binSamples * (binsPerWindow + 1);
}

void AutoGain::process (float* left, float* right, int n)
{
    n = std::min (n, takenSamples);
    int pos = 0;
    // Before the first sound the gain is at rest (exactly 1): the samples pass untouched.
    while (! heardSound && pos < n)
    {
        heardSound = ! (isExactly (inputLeft[size_t (pos)], 0.0f) && isExactly (inputRight[size_t (pos)], 0.0f));
        if (! heardSound)
            ++pos;
    }
    while (pos < n)
    {
        // Cut at the bin's end: with 480-sample bins, a block of 512 that starts on an empty bin
        // runs as 480 and 32.
        const int run = std::min (n - pos, binSamples - binFill);
        // Must come before the gain below: the output is measured without it, so the gain never
        // chases its own effect.
        weighting.accumulate (inputLeft.data() + pos, inputRight.data() + pos, left + pos, right + pos, run);

        if (isExactly (rampFrom, rampTo)) // no ramp in this bin
        {
            const float g = rampTo;
            for (int j = pos; j < pos + run; ++j)
            {
                left[j] *= g;
                right[j] *= g;
            }
        }
        else
        {
            const float delta = rampTo - rampFrom;
            for (int j = 0; j < run; ++j)
            {
                // Counting from binFill carries the ramp over a block border, and the + 1 makes
                // the bin's last sample land on rampTo.
                const float g = rampFrom + delta * (float (binFill + j + 1) * inverseBinLength);
                left[pos + j] *= g;
                right[pos + j] *= g;
            }
        }

        binFill += run;
        pos += run;
        if (binFill == binSamples)
            endBin();
    }
    takenSamples = 0;
}

void AutoGain::endBin()
{
    Bin gathered;
    weighting.takeSums (gathered.input, gathered.output);
    weighting.flush();
    bins[size_t (nextBin)] = gathered;
    nextBin = (nextBin + 1) % binsPerWindow;
    filledBins = std::min (filledBins + 1, binsPerWindow);
    binFill = 0;
    gatedSamplesLeft = std::max (0, gatedSamplesLeft - binSamples);

    Bin window;
    for (const auto& bin : bins)
    {
        window.input += bin.input;
        window.output += bin.output;
    }
    const double windowSamples = double (binSamples) * double (binsPerWindow);
    const double inputLufs = loudnessFromPower (window.input / windowSamples);

    // The negated comparison also holds on a NaN loudness.
    holding = filledBins < binsPerWindow || gatedSamplesLeft > 0 || ! (inputLufs >= silenceLufs);
    if (! holding)
    {
        const double outputLufs = loudnessFromPower (window.output / windowSamples);
        aimDb = std::clamp (inputLufs - outputLufs, -limitDb, limitDb); // a silent output aims at +24
        const double factor = acquiring ? acquireFactor : glideFactor;
        firstStageDb += (aimDb - firstStageDb) * factor;
        currentDb += (firstStageDb - currentDb) * factor;
        // The countdown moves only in bins that are not held, so silence does not use up the first
        // approach.
        if (acquiring && (std::abs (aimDb - currentDb) < acquireWithinDb || --acquireBinsLeft <= 0))
            acquiring = false;
    }

    // While holding, currentDb stays put, so both ends become equal and the next bin takes the
    // constant path.
    rampFrom = rampTo;
    rampTo = float (std::pow (10.0, currentDb / 20.0));
}

std::string autoGainReadout (float gainDb)
{
    if (! (std::abs (gainDb) >= 0.05f))
        return "0.0 dB";
    char text[32];
    std::snprintf (text, sizeof text, "%+.1f dB", double (gainDb));
    return text;
}
