/*
 * Checks that the font helpers give the requested height and weight, and that measured text widths
 * grow with the length of the text and the font's height.
 */
#include "ui/FontCompat.h"

#include <gtest/gtest.h>

TEST (FontCompat, HeightsAndTextWidthsMeasure)
{
    const auto font = cvn::fonts::withHeight (14.0f);
    EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
    EXPECT_TRUE (cvn::fonts::boldWithHeight (12.0f).isBold());

    const float one = cvn::fonts::textWidth (font, "E");
    const float word = cvn::fonts::textWidth (font, "Emberforge");
    EXPECT_GT (one, 0.0f);
    EXPECT_GT (word, 5.0f * one);
    EXPECT_GT (cvn::fonts::textWidth (cvn::fonts::withHeight (28.0f), "Emberforge"), 1.5f * word);
}
