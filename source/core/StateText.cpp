/*
 * Turns a var into a number only when the whole of it is one.
 */
#include "StateText.h"

#include <cmath>

std::optional<double> strictNumber (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return double (value);
    if (! value.isString())
        return std::nullopt;

    const auto text = value.toString().trim();
    auto position = text.getCharPointer();
    if (position.isEmpty())
        return std::nullopt;
    const double number = juce::CharacterFunctions::readDoubleValue (position);
    // Leftover characters reject "12x"; a text without digits passes only if it read as infinity.
    if (! position.isEmpty() || (! text.containsAnyOf ("0123456789") && ! std::isinf (number)))
        return std::nullopt;
    return number;
}
