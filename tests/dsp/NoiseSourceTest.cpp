/*
 * Pins a noise generator down from its integer recurrence, compared with 64-bit arithmetic, to its
 * mapping onto [-1, 1), compared exactly at chosen states and statistically over a long run from a
 * fixed seed.
 */
#include "dsp/NoiseSource.h"
#include "dsp/ExactCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST (NoiseSource, StepsTheLinearCongruentialRecurrenceWithWrapAround)
{
    NoiseSource n (0);
    // The state steps before it is returned, so seed 0 yields the bare increment first.
    EXPECT_EQ (n.next(), 1013904223u);
    EXPECT_EQ (n.next(), uint32_t (1013904223ull * 1664525ull + 1013904223ull)); // wrapped to 32 bits

    // From the top of the range the product overflows many times over.
    NoiseSource top (0xffffffffu);
    EXPECT_EQ (top.next(), uint32_t ((0xffffffffull * 1664525ull + 1013904223ull) & 0xffffffffull));
}

TEST (NoiseSource, TheSameSeedGivesTheSameSequence)
{
    NoiseSource a (0x9e3779b9u), b (0x9e3779b9u), c (0x7f4a7c15u);
    int differences = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const double x = a.nextBipolar();
        EXPECT_EQ (x, b.nextBipolar());
        differences += ! isExactly (x, c.nextBipolar()) ? 1 : 0;
    }
    // Both states take the same step, so their gap is multiplied by an odd number modulo 2^32 and
    // never becomes zero.
    EXPECT_EQ (differences, 1000);
}

TEST (NoiseSource, BipolarReadsTheStateAsASignedIntegerTimesTwoToTheMinus31)
{
    struct Case
    {
        uint32_t raw;
        double expected;
    };
    // 0xc0000000 reads as -1073741824, which over 2^31 gives -0.5.
    const Case cases[] = {
        { 0u, 0.0 }, { 1u, 1.0 / 2147483648.0 }, { 0x7fffffffu, 2147483647.0 / 2147483648.0 },
        { 0x80000000u, -1.0 }, { 0xffffffffu, -1.0 / 2147483648.0 }, { 0xc0000000u, -0.5 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (NoiseSource::bipolarFrom (c.raw), c.expected) << c.raw;
}

TEST (NoiseSource, BipolarValuesAreUniformWithZeroMeanAndAThirdForTheirMeanSquare)
{
    NoiseSource n (12345);
    const int count = 200000;
    double sum = 0.0, squares = 0.0, lowest = 1.0, highest = -1.0;
    std::vector<int> bins (10, 0);
    for (int i = 0; i < count; ++i)
    {
        const double u = n.nextBipolar();
        sum += u;
        squares += u * u;
        lowest = std::min (lowest, u);
        highest = std::max (highest, u);
        // Ten bins of width 0.2: -0.5 gives 2.5, so bin 2; the cap keeps a stray 1.0 inside the
        // vector.
        ++bins[size_t (std::min (9, int ((u + 1.0) * 5.0)))];
    }
    EXPECT_NEAR (sum / count, 0.0, 0.01);
    EXPECT_NEAR (squares / count, 1.0 / 3.0, 0.005);
    EXPECT_GE (lowest, -1.0);
    EXPECT_LT (highest, 1.0);
    // 20000 draws per bin, give or take 2000.
    for (int b : bins)
        EXPECT_NEAR (b, count / 10, count / 100);
}
