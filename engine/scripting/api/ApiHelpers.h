#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orva
{

/** Conversions between the forms scripts give areas, points and alignments
    in and the framework's rectangles, points and justification flags.

    A script rectangle is an array of exactly four numbers [x, y, width,
    height], a point an array of exactly two. A result argument is optional:
    without one, failures are silent. No state; any thread.
*/
namespace ApiHelpers
{
/** A value as an int: a number beyond the int range is limited to it, NaN
    gives 0 (the framework's conversion of such a double is undefined). */
int toInt (const juce::var& v) noexcept;

/** The same for 64-bit integers. */
juce::int64 toInt64 (const juce::var& v) noexcept;

/** The rectangle of an array of 4 numbers (each converted to int); the empty
    rectangle otherwise, and the result fails with "Rectangle array needs 4
    elements" or "Rectangle data is not an array". A good array leaves the
    result alone. */
juce::Rectangle<int> getIntRectangleFromVar (const juce::var& data, juce::Result* result = nullptr);

/** The same with floats, each sanitised (NaN, infinities and subnormals
    become 0); a good array sets the result to success. */
juce::Rectangle<float> getRectangleFromVar (const juce::var& data, juce::Result* result = nullptr);

/** A new array of four doubles [x, y, width, height]. */
juce::var getVarRectangle (juce::Rectangle<float> r);

/** The point of an array of 2 numbers, sanitised; (0, 0) otherwise, and the
    result fails with "Point array needs 2 elements" or "Point is not an array". */
juce::Point<float> getPointFromVar (const juce::var& data, juce::Result* result = nullptr);

/** The flags of the alignment name (case-sensitive); 36 (centred) for an
    unknown name, and the result fails with "Justification not found: " + name. */
int getJustification (const juce::String& name, juce::Result* result = nullptr);

/** The eleven alignment names: "left", "right", "top", "bottom", "centred",
    "centredTop", "centredBottom", "topLeft", "topRight", "bottomLeft",
    "bottomRight". */
juce::StringArray getJustificationNames();
} // namespace ApiHelpers

} // namespace orva
