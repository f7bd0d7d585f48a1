#pragma once

// A frequency that glides in its logarithm, one step every 16 samples: the filters that follow it
// need a tangent per step, not per sample, and a move of a few octaves takes equal time per octave.
// The level is log2 (frequency / reference), smoothed by the ParamSmoother rule in single
// precision with the coefficient of a 16-sample step.

#include "BuildingBlocks.h"

#include <cmath>
#include <limits>

struct LogGlide
{
    static constexpr int stepLength = 16;

    float reference = 1000.0f; // the frequency at level 0
    ParamSmoother level;       // log2 (frequency / reference)
    int counter = 0;           // samples counted towards the next step while moving

    // exp (-16 / (fs * T)), in single precision.
    static float coefficientFor (double timeSeconds, double sampleRate)
    {
        return std::exp (-float (stepLength) / (float (sampleRate) * float (timeSeconds)));
    }

    void setTime (double timeSeconds, double sampleRate) { level.coeff = coefficientFor (timeSeconds, sampleRate); }
    void setTargetFrequency (float hz) { level.target = std::log2 (hz / reference); }
    void reset() { level.reset(); }
    bool isMoving() const { return ! level.isSettled(); }

    double frequency() const { return double (reference) * std::exp2 (double (level.current)); }

    // One sample: true when the level took a step (whatever depends on it needs recomputing).
    bool tick()
    {
        if (! isMoving() || ++counter <= stepLength - 1)
            return false;
        counter = 0;
        level.step();
        return true;
    }

    // How many of the following ticks are certain not to step: they may be taken at once by skip.
    int quietTicks() const { return isMoving() ? stepLength - 1 - counter : std::numeric_limits<int>::max(); }
    void skip (int ticks)
    {
        if (isMoving())
            counter += ticks;
    }
};
