/*
 * Runs a stereo equaliser band, bell or shelf, whose settings drift towards their targets while
 * audio passes. Audio is cut into stretches that end where a coefficient update is due; each
 * update moves the current settings part of the way and redesigns the filter from them. The
 * counter and the two memories per channel carry over between calls, so block size does not shift
 * the update grid. Preparation has to come first, since it sizes those memories and starts the
 * settings on their targets.
 */
#include "BuildingBlocks.h"
#include "ExactCompare.h"

#include <complex>

void SmoothedBiquad::prepare (double rate, int /*maximumBlockSize*/, int channels)
{
    sampleRate = rate;
    numChannels = std::max (1, channels);
    z1.assign (size_t (numChannels), 0.0f);
    z2.assign (size_t (numChannels), 0.0f);
    frequency = targetFrequency;
    gain = targetGain;
    q = targetQ;
    updateGlideCoefficient();
    computeCoefficients();
    counter = 0;
}

void SmoothedBiquad::setGlideTime (float ms)
{
    glideMs = std::clamp (ms, 0.1f, 500.0f);
    updateGlideCoefficient();
}

void SmoothedBiquad::updateGlideCoefficient()
{
    if (! (sampleRate > 0.0))
        return;
    // The fraction of the remaining distance covered per 16-sample update. At 48000 Hz and 15 ms
    // an update spans 0.333 ms, giving 1 - exp(-0.0222), about 0.022.
    glideCoeff = float (1.0 - std::exp (-(16.0 / sampleRate) / (double (glideMs) * 0.001)));
}

void SmoothedBiquad::snap()
{
    frequency = targetFrequency;
    gain = targetGain;
    q = targetQ;
    computeCoefficients();
}

void SmoothedBiquad::glideTowardsTargets()
{
    // A settled band would recompute the very same coefficients; skip the transcendental work.
    if (isExactly (frequency, targetFrequency) && isExactly (gain, targetGain) && isExactly (q, targetQ) && type == designedType)
        return;

    // Frequency glides in the log domain, so equal ratios take equal time; the floor of 1 keeps
    // the logarithm finite. A changed type is not glided: it takes effect whole at this update.
    const double f = std::max (double (frequency), 1.0);
    const double t = std::max (double (targetFrequency), 1.0);
    frequency = float (std::exp (std::log (f) + (std::log (t) - std::log (f)) * double (glideCoeff)));
    gain += (targetGain - gain) * glideCoeff;
    q += (targetQ - q) * glideCoeff;
    computeCoefficients();
}

void SmoothedBiquad::computeCoefficients()
{
    // Without a usable rate there is no design; pass the signal rather than produce NaNs.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
    {
        designedType = type;
        b0 = 1.0f;
        b1 = b2 = a1 = a2 = 0.0f;
        return;
    }

    const double fc = std::clamp (double (frequency), 20.0, 0.499 * sampleRate);
    const double linear = gain <= -100.0f ? 0.0 : std::pow (10.0, double (gain) / 20.0);
    // The bell's centre gain is (alpha * A) / (alpha / A) = A squared, hence the root: +12 dB
    // gives linear 3.98 and A about 1.995.
    const double A = std::sqrt (linear);
    const double w0 = 2.0 * kPi * fc / sampleRate;
    const double cs = std::cos (w0);
    const double sn = std::sin (w0);
    const double qc = std::clamp (double (q), 0.05, 20.0);
    const double alpha = sn / (2.0 * qc);

    double nb0, nb1, nb2, na0, na1, na2;
    if (type == highShelf || type == lowShelf)
    {
        const double beta = 2.0 * std::sqrt (A) * alpha;
        const double sign = type == highShelf ? 1.0 : -1.0; // the two shelves mirror each other in cs
        nb0 = A * ((A + 1.0) + sign * (A - 1.0) * cs + beta);
        nb1 = -sign * 2.0 * A * ((A - 1.0) + sign * (A + 1.0) * cs);
        nb2 = A * ((A + 1.0) + sign * (A - 1.0) * cs - beta);
        na0 = (A + 1.0) - sign * (A - 1.0) * cs + beta;
        na1 = sign * 2.0 * ((A - 1.0) - sign * (A + 1.0) * cs);
        na2 = (A + 1.0) - sign * (A - 1.0) * cs - beta;
    }
    else
    {
        nb0 = 1.0 + alpha * A;
        nb1 = -2.0 * cs;
        nb2 = 1.0 - alpha * A;
        na0 = 1.0 + alpha / A;
        na1 = -2.0 * cs;
        na2 = 1.0 - alpha / A;
    }

    designedType = type;
    b0 = float (nb0 / na0);
    b1 = float (nb1 / na0);
    b2 = float (nb2 / na0);
    a1 = float (na1 / na0);
    a2 = float (na2 / na0);
}

bool SmoothedBiquad::passesUnchanged() const
{
    // At 0 dB numerator and denominator coincide, but leftover memory would still ring out, so
    // both channels' states must be zero too. Indexing channel 1 relies on the caller's size
    // check.
    return isExactly (b0, 1.0f) && isExactly (b1, a1) && isExactly (b2, a2) && isExactly (z1[0], 0.0f) && isExactly (z2[0], 0.0f) && isExactly (z1[1], 0.0f) && isExactly (z2[1], 0.0f);
}

void SmoothedBiquad::filterStretch (float* data, int n, float& s1, float& s2) const
{
    float state1 = s1, state2 = s2;
    for (int i = 0; i < n; ++i)
    {
        const float x = data[i];
        const float y = b0 * x + state1;
        // Uses the previous state2, so it must run before the next line overwrites it.
        state1 = b1 * x - a1 * y + state2;
        state2 = b2 * x - a2 * y;
        data[i] = y;
    }
    s1 = state1;
    s2 = state2;
}

void SmoothedBiquad::processStereo (float* left, float* right, int n)
{
    if (z1.size() < 2)
        return; // not prepared for two channels

    int done = 0;
    while (done < n)
    {
        // Samples until the next coefficient update, which happens before the sample it lands on.
        const int untilUpdate = 15 - counter;
        if (untilUpdate == 0)
        {
            counter = 0;
            glideTowardsTargets();
        }
        const int stretch = std::min (n - done, untilUpdate == 0 ? 16 : untilUpdate);
        // The counter ends where per-sample processing would leave it. From 0 with n = 20: 15
        // samples bring it to 15, then an update and 5 more leave it at 4.
        counter = untilUpdate == 0 ? stretch - 1 : counter + stretch;

        if (passesUnchanged())
        {
            // What the filter computes here is x + 0: the same samples, with -0 turned into +0.
            for (int i = done; i < done + stretch; ++i)
            {
                left[i] += 0.0f;
                right[i] += 0.0f;
            }
        }
        else
        {
            filterStretch (left + done, stretch, z1[0], z2[0]);
            filterStretch (right + done, stretch, z1[1], z2[1]);
        }
        done += stretch;
    }
}

double SmoothedBiquad::magnitudeAt (double hz) const
{
    // This is the one-sample delay on the unit circle. The result is a linear ratio for the
    // coefficients in use now, which may still be mid-glide.
    const std::complex<double> z = std::polar (1.0, -2.0 * kPi * hz / sampleRate);
    const auto num = double (b0) + double (b1) * z + double (b2) * z * z;
    const auto den = 1.0 + double (a1) * z + double (a2) * z * z;
    return std::abs (num / den);
}
