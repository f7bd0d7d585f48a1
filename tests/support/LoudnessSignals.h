#pragma once

// Test material for level matching, and an independent loudness reading of it: pink noise at a
// set RMS, a synthesised drum loop, and BS.1770 loudness from the Recommendation's own 48 kHz
// coefficients in double precision (not from the product's design of them).

#include <cmath>
#include <random>
#include <vector>

namespace loudness
{
using Stereo = std::vector<std::vector<float>>;

inline double rmsDb (const Stereo& s, size_t from = 0, size_t to = 0)
{
    to = to == 0 ? s[0].size() : to;
    double sum = 0.0;
    for (const auto& channel : s)
        for (size_t i = from; i < to; ++i)
            sum += double (channel[i]) * double (channel[i]);
    return 10.0 * std::log10 (sum / double (s.size() * (to - from)) + 1e-300);
}

inline void scaleToRmsDb (Stereo& s, double targetDb)
{
    const auto g = float (std::pow (10.0, (targetDb - rmsDb (s)) / 20.0));
    for (auto& channel : s)
        for (auto& v : channel)
            v *= g;
}

// Independent pink noise on each channel (a seeded white source through a three-pole pinking
// filter), scaled to the given RMS in dBFS.
inline Stereo pinkNoise (size_t length, double rmsDbfs, unsigned seed = 5)
{
    Stereo s (2, std::vector<float> (length));
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    for (auto& channel : s)
    {
        float b0 = 0, b1 = 0, b2 = 0;
        for (auto& v : channel)
        {
            const float w = white (random);
            b0 = 0.99765f * b0 + w * 0.0990460f;
            b1 = 0.96300f * b1 + w * 0.2965164f;
            b2 = 0.57000f * b2 + w * 1.0526913f;
            v = b0 + b1 + b2 + w * 0.1848f;
        }
    }
    scaleToRmsDb (s, rmsDbfs);
    return s;
}

// A 120 bpm bar, looped: kick (a falling sine) on 1 and 3, snare (a tone and a noise burst) on 2
// and 4, closed hats (differentiated noise, short decay) on every eighth; scaled to the RMS given.
inline Stereo drumLoop (size_t length, double rate, double rmsDbfs, unsigned seed = 9)
{
    Stereo s (2, std::vector<float> (length, 0.0f));
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    const auto beat = size_t (rate * 0.5);
    const auto eighth = beat / 2;
    const double pi = 3.14159265358979323846;
    for (size_t start = 0; start < length; start += eighth)
    {
        const size_t step = (start / eighth) % 8;
        const bool kick = step == 0 || step == 4, snare = step == 2 || step == 6;
        double phase = 0.0, lastNoise = 0.0;
        for (size_t i = start; i < std::min (length, start + beat); ++i)
        {
            const double t = double (i - start) / rate;
            double v = 0.0;
            if (kick)
            {
                phase += 2.0 * pi * (50.0 + 100.0 * std::exp (-t / 0.04)) / rate;
                v += 0.8 * std::sin (phase) * std::exp (-t / 0.25);
            }
            if (snare)
                v += (0.25 * std::sin (2.0 * pi * 185.0 * t) + 0.35 * white (random)) * std::exp (-t / 0.09);
            const double noise = white (random);
            v += 0.18 * (noise - lastNoise) * std::exp (-t / 0.025);
            lastNoise = noise;
            s[0][i] += float (v);
            s[1][i] += float (v * 0.9);
        }
    }
    scaleToRmsDb (s, rmsDbfs);
    return s;
}

// BS.1770-4 Annex 1, Tables 1 and 2: the K-weighting stages at 48 kHz.
struct TabledBiquad
{
    double b0, b1, b2, a1, a2;
};
constexpr TabledBiquad tabledShelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
constexpr TabledBiquad tabledHighPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

// The K-weighted squares of one channel at 48 kHz, direct form I in double.
inline std::vector<double> weightedSquares (const std::vector<float>& x)
{
    std::vector<double> out (x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, u1 = 0, u2 = 0, w1 = 0, w2 = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto& h = tabledShelf;
        const auto& p = tabledHighPass;
        const double in = x[i];
        const double y = h.b0 * in + h.b1 * x1 + h.b2 * x2 - h.a1 * y1 - h.a2 * y2;
        x2 = x1; x1 = in; y2 = y1; y1 = y;
        const double w = p.b0 * y + p.b1 * u1 + p.b2 * u2 - p.a1 * w1 - p.a2 * w2;
        u2 = u1; u1 = y; w2 = w1; w1 = w;
        out[i] = w * w;
    }
    return out;
}

// Loudness in LUFS of samples [from, to) of a 48 kHz stereo signal (the filters run from its start).
inline double lufs (const Stereo& s, size_t from, size_t to)
{
    double sum = 0.0;
    for (const auto& channel : s)
    {
        const auto squares = weightedSquares (channel);
        for (size_t i = from; i < to; ++i)
            sum += squares[i];
    }
    return -0.691 + 10.0 * std::log10 (sum / double (to - from) + 1e-300);
}
} // namespace loudness
