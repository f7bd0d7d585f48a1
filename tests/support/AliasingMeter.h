#pragma once

// Aliasing as a level: the energy of a sine's response that lies on no harmonic of it, up to a
// top frequency, relative to the fundamental's energy, in dBc. A 4-term Blackman-Harris window
// (sidelobes below -92 dB) keeps leakage from the harmonics out of the count.

#include <cmath>
#include <complex>
#include <vector>

namespace aliasing
{
inline void fft (std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const auto w = std::polar (1.0, -2.0 * M_PI / double (len));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

// x: a power-of-two number of samples of the steady response to a sine at f0.
inline double nonHarmonicDbc (const std::vector<float>& x, double rate, double f0, double top = 20000.0)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> spectrum (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = 2.0 * M_PI * double (i) / double (n - 1);
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2.0 * t) - 0.01168 * std::cos (3.0 * t);
        spectrum[i] = double (x[i]) * w;
    }
    fft (spectrum);

    const double binHz = rate / double (n);
    const double guard = 8.0 * binHz; // beyond the window's main lobe
    double fundamental = 0.0, other = 0.0;
    for (size_t k = 1; k < n / 2; ++k)
    {
        const double f = double (k) * binHz;
        if (f > top)
            break;
        const double e = std::norm (spectrum[k]);
        const double harmonic = std::round (f / f0);
        if (harmonic >= 1.0 && std::abs (f - harmonic * f0) <= guard)
        {
            if (harmonic < 1.5)
                fundamental += e;
        }
        else if (f > 20.0 + guard) // DC and its window skirt are no aliasing
            other += e;
    }
    return 10.0 * std::log10 ((other + 1e-300) / fundamental);
}
} // namespace aliasing
