#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orva::DrawingValues
{

/** The largest coordinate, size or thickness a script's drawing may use.
    The rasteriser works in fixed point (24.8 in an int): far larger values
    overflow its integer conversions. No interface comes near this. */
constexpr float maxCoordinate = 100000.0f;

/** The largest font height a script may ask for. */
constexpr float maxFontHeight = 1000.0f;

/** The radius range of drop shadows: the shadow blur's cost grows with it. */
constexpr int maxShadowRadius = 100;

/** Finite and within the coordinate range: NaN, infinities and subnormals
    become 0, anything else is limited to +-maxCoordinate. */
float limited (float value) noexcept;

/** A script value narrowed to single precision, then limited(). */
float limited (const juce::var& value) noexcept;

/** Each of x, y, width and height limited(). */
juce::Rectangle<float> limited (juce::Rectangle<float> r) noexcept;

/** Angles in radians: finite and within +-maxAngle (about 40 turns; an arc
    is built of points a twentieth of a radian apart). */
constexpr float maxAngle = 256.0f;
float limitedAngle (const juce::var& value) noexcept;

/** A script value as an int within +-maxCoordinate. */
int limitedInt (const juce::var& value) noexcept;

/** The path unchanged when all its points lie within the coordinate range;
    otherwise rebuilt with every coordinate limited() (same elements, same
    winding rule). */
void limitCoordinates (juce::Path& p);

/** Maps the path's bounds onto the area (not keeping proportions). A path
    without extent in one direction keeps scale 1 there and is moved to the
    area's edge; the result is limited to the coordinate range. */
void fitToArea (juce::Path& p, juce::Rectangle<float> area);

} // namespace orva::DrawingValues
