/*
 * Runs a table of version pairs through cvn::compareVersions, expecting exactly -1, 0 or 1, then
 * swaps the arguments and expects the negated result, so each row checks both directions.
 */
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

namespace
{
struct Case
{
    const char *a, *b;
    int expected;
};

// "1.10.0" against "1.9.9" gives 1 because tokens compare as numbers, 10 over 9; "v2" starts with
// no digit, counts as 0 and so sorts below "1".
const Case cases[] = {
    { "1.2.0", "1.2.0", 0 },  { "1.2", "1.2.0", 0 },       { "1.2.0", "1.2", 0 },
    { "1.2.1", "1.2.0", 1 },  { "1.3", "1.2.0", 1 },       { "2", "1.2.0", 1 },
    { "1.1.9", "1.2.0", -1 }, { "0.9", "1.2.0", -1 },      { "1.10.0", "1.9.9", 1 },
    { "01.3.0", "1.2.0", 1 }, { "1.02.0", "1.2", 0 },       { " 1.3.0 ", "1.3", 0 },     // trimmed
    { "1..2", "1.0.2", 0 },   { ".2", "0.2", 0 },           { "1.2.", "1.2.0", 0 },       // empty tokens are 0
    { "", "0", 0 },           { "", "1.2.0", -1 },          { "1.2.0-beta", "1.2.0", 0 }, // a token counts its leading digits
    { "1.3rc", "1.3", 0 },    { "v2", "1", -1 },            { "1.2.0.1", "1.2", 1 },
    { "99999999999999999999999", "1", 1 }, { "1.99999999999999999999", "1.5", 1 },     // no overflow
};
} // namespace

TEST (CompareVersions, OrdersTokenByToken)
{
    for (const auto& c : cases)
    {
        EXPECT_EQ (cvn::compareVersions (c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ (cvn::compareVersions (c.b, c.a), -c.expected) << "antisymmetric: " << c.a << " vs " << c.b;
    }
}
