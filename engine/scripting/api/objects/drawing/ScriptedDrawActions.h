#pragma once

#include "engine/scripting/interpreter/DrawActions.h"

namespace orva
{

/** The steps a script's Graphics object records, one class per call. Each
    keeps its own copy of what it draws; perform() draws it on the replaying
    context, whose state (colour, font, fill, transform) carries over to the
    steps after it. */
namespace ScriptedDrawActions
{

/** What the steps do with the numbers they are given, so that every one
    reaches the rasteriser drawable: a number that is not finite becomes 0,
    coordinates stay within +-maxCoordinate, sizes within 0..maxCoordinate. */
namespace Limits
{
constexpr float maxCoordinate = 1.0e6f;

float coordinate (float v) noexcept;
float size (float v) noexcept;
juce::Rectangle<float> area (juce::Rectangle<float> r) noexcept;
juce::Rectangle<int> area (juce::Rectangle<int> r) noexcept;
/** Not finite: the identity; translations limited like coordinates. */
juce::AffineTransform transform (const juce::AffineTransform& t) noexcept;
juce::Path path (const juce::Path& p);
/** The path as the rasteriser fills it safely: flattened to lines (as fine
    as the rasteriser's own on a context scaled twice), every point limited
    like coordinates and every y on the rasteriser's grid of 1/256 pixel.
    The rasteriser divides each edge's width by its height: an edge nearly
    level whose ends round to different rows gives a quotient beyond int.
    With ends on the grid an edge is level or at least 1/256 high, also once
    the context moves or scales it (not when it turns it). */
juce::Path fillable (const juce::Path& p);
juce::ColourGradient gradient (const juce::ColourGradient& g);
/** The radius within 1..maxRadius, the offset limited like coordinates. */
juce::DropShadow shadow (const juce::DropShadow& s, int maxRadius) noexcept;
} // namespace Limits

/** Fills the whole clip; a fully transparent colour draws nothing. */
struct fillAll : public DrawActions::ActionBase
{
    explicit fillAll (juce::Colour c) : colour (c) {}
    void perform (juce::Graphics& g) override;

    const juce::Colour colour;
};

struct setColour : public DrawActions::ActionBase
{
    explicit setColour (juce::Colour c) : colour (c) {}
    void perform (juce::Graphics& g) override;

    const juce::Colour colour;
};

struct setOpacity : public DrawActions::ActionBase
{
    explicit setOpacity (float newOpacity) : opacity (Limits::size (newOpacity)) {}
    void perform (juce::Graphics& g) override;

    const float opacity;
};

/** Appends the transform to the context's own. */
struct addTransform : public DrawActions::ActionBase
{
    explicit addTransform (const juce::AffineTransform& t) : transform (Limits::transform (t)) {}
    void perform (juce::Graphics& g) override;

    const juce::AffineTransform transform;
};

struct fillRect : public DrawActions::ActionBase
{
    explicit fillRect (juce::Rectangle<float> r) : area (Limits::area (r)) {}
    void perform (juce::Graphics& g) override;

    const juce::Rectangle<float> area;
};

struct drawRect : public DrawActions::ActionBase
{
    drawRect (juce::Rectangle<float> r, float borderThickness) : area (Limits::area (r)), thickness (Limits::size (borderThickness)) {}
    void perform (juce::Graphics& g) override;

    const juce::Rectangle<float> area;
    const float thickness;
};

struct fillRoundedRect : public DrawActions::ActionBase
{
    fillRoundedRect (juce::Rectangle<float> r, float cornerSize) : area (Limits::area (r)), corner (Limits::size (cornerSize)) {}
    void perform (juce::Graphics& g) override;

    const juce::Rectangle<float> area;
    const float corner;
};

struct drawRoundedRectangle : public DrawActions::ActionBase
{
    drawRoundedRectangle (juce::Rectangle<float> r, float cornerSize, float borderThickness)
        : area (Limits::area (r)), corner (Limits::size (cornerSize)), thickness (Limits::size (borderThickness)) {}
    void perform (juce::Graphics& g) override;

    const juce::Rectangle<float> area;
    const float corner;
    const float thickness;
};

struct fillEllipse : public DrawActions::ActionBase
{
    explicit fillEllipse (juce::Rectangle<float> r) : area (Limits::area (r)) {}
    void perform (juce::Graphics& g) override;

    const juce::Rectangle<float> area;
};

struct drawEllipse : public DrawActions::ActionBase
{
    drawEllipse (juce::Rectangle<float> r, float lineThickness) : area (Limits::area (r)), thickness (Limits::size (lineThickness)) {}
    void perform (juce::Graphics& g) override;

    const juce::Rectangle<float> area;
    const float thickness;
};

/** From (x1, y1) to (x2, y2). */
struct drawLine : public DrawActions::ActionBase
{
    drawLine (float startX, float startY, float endX, float endY, float lineThickness)
        : x1 (Limits::coordinate (startX)), y1 (Limits::coordinate (startY)), x2 (Limits::coordinate (endX)),
          y2 (Limits::coordinate (endY)), thickness (Limits::size (lineThickness)) {}
    void perform (juce::Graphics& g) override;

    const float x1, y1, x2, y2, thickness;
};

/** Fills (x1, y, x2 - x1, 1) when x2 > x1. */
struct drawHorizontalLine : public DrawActions::ActionBase
{
    drawHorizontalLine (int lineY, float startX, float endX)
        : y (juce::jlimit (-(int) Limits::maxCoordinate, (int) Limits::maxCoordinate, lineY)),
          x1 (Limits::coordinate (startX)), x2 (Limits::coordinate (endX)) {}
    void perform (juce::Graphics& g) override;

    const int y;
    const float x1, x2;
};

struct fillPath : public DrawActions::ActionBase
{
    explicit fillPath (const juce::Path& p) : path (Limits::path (p)), filled (Limits::fillable (path)) {}
    void perform (juce::Graphics& g) override;

    const juce::Path path;
    const juce::Path filled; ///< what perform() fills
};

/** A stroke with mitred joints and flat ends. */
struct drawPath : public DrawActions::ActionBase
{
    drawPath (const juce::Path& p, float lineThickness);
    void perform (juce::Graphics& g) override;

    const juce::Path path;
    const float thickness;
    const juce::Path outline; ///< the stroke's outline, as perform() fills it
};

struct setFont : public DrawActions::ActionBase
{
    explicit setFont (const juce::Font& f) : font (f) {}
    void perform (juce::Graphics& g) override;

    const juce::Font font;
};

/** The text in the area with the justification, shortened with an ellipsis
    when it does not fit. */
struct drawText : public DrawActions::ActionBase
{
    drawText (const juce::String& t, juce::Rectangle<float> r, juce::Justification j = juce::Justification::centred)
        : text (t), area (Limits::area (r)), justification (j) {}
    void perform (juce::Graphics& g) override;

    const juce::String text;
    const juce::Rectangle<float> area;
    const juce::Justification justification;
};

struct setGradientFill : public DrawActions::ActionBase
{
    explicit setGradientFill (const juce::ColourGradient& gradient) : fill (Limits::gradient (gradient)) {}
    void perform (juce::Graphics& g) override;

    const juce::ColourGradient fill;
};

/** Draws the image's rows from yOffset, as many as scaleFactor x the area's
    height, full width, into the area (integer parts). */
struct drawImage : public DrawActions::ActionBase
{
    drawImage (const juce::Image& img, juce::Rectangle<float> r, float scale, int y)
        : image (img), area (Limits::area (r)), scaleFactor (Limits::size (scale)), yOffset (y) {}
    void perform (juce::Graphics& g) override;

    const juce::Image image;
    const juce::Rectangle<float> area;
    const float scaleFactor;
    const int yOffset;
};

/** The whole image centred in the area, proportions kept. */
struct drawImageWithin : public DrawActions::ActionBase
{
    drawImageWithin (const juce::Image& img, juce::Rectangle<float> r) : image (img), area (Limits::area (r)) {}
    void perform (juce::Graphics& g) override;

    const juce::Image image;
    const juce::Rectangle<float> area;
};

struct drawDropShadow : public DrawActions::ActionBase
{
    static constexpr int maxRadius = 10000;

    drawDropShadow (juce::Rectangle<int> r, const juce::DropShadow& s)
        : area (Limits::area (r)), shadow (Limits::shadow (s, maxRadius)) {}
    void perform (juce::Graphics& g) override;

    const juce::Rectangle<int> area;
    const juce::DropShadow shadow;
};

/** The shadow of its cached image's alpha channel; its cost grows with the
    radius, which is limited to 1..maxRadius. */
struct addDropShadowFromAlpha : public DrawActions::ActionBase
{
    static constexpr int maxRadius = 100;

    explicit addDropShadowFromAlpha (const juce::DropShadow& s);
    void perform (juce::Graphics& g) override;
    bool needsCachedImage() const noexcept override { return true; }

    const juce::DropShadow shadow;
};

} // namespace ScriptedDrawActions

/** The effects a layer applies to its pixels, one class per call. */
namespace ScriptedPostDrawActions
{

/** Gaussian blur of red, green and blue; amount limited to 1..100. */
struct guassianBlur : public DrawActions::PostActionBase
{
    explicit guassianBlur (int blurAmount) : amount (juce::jlimit (1, 100, blurAmount)) {}
    void perform (PostEffectRenderer& r) override;
    bool needsScratchEntry() const noexcept override { return true; }

    const int amount;
};

/** Mean of amount x amount pixels over all four channels; amount limited to 1..100. */
struct boxBlur : public DrawActions::PostActionBase
{
    explicit boxBlur (int blurAmount) : amount (juce::jlimit (1, 100, blurAmount)) {}
    void perform (PostEffectRenderer& r) override;
    bool needsScratchEntry() const noexcept override { return true; }

    const int amount;
};

/** Every pixel's red, green and blue become b / 3 + g / 3 + r / 3; alpha stays. */
struct desaturate : public DrawActions::PostActionBase
{
    desaturate() = default;
    void perform (PostEffectRenderer& r) override;
};

/** Random brightness offsets of up to amount x 128; amount limited to 0..1. */
struct addNoise : public DrawActions::PostActionBase
{
    explicit addNoise (float noiseAmount);
    void perform (PostEffectRenderer& r) override;

    const float amount;
};

/** Multiplies every channel by the path's coverage (or one minus it). */
struct applyMask : public DrawActions::PostActionBase
{
    applyMask (const juce::Path& p, bool shouldInvert)
        : path (ScriptedDrawActions::Limits::fillable (ScriptedDrawActions::Limits::path (p))), invert (shouldInvert) {}
    void perform (PostEffectRenderer& r) override;
    bool needsScratchEntry() const noexcept override { return true; }

    const juce::Path path;
    const bool invert;
};

} // namespace ScriptedPostDrawActions

} // namespace orva
