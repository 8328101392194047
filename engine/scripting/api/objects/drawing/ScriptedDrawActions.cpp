/*
 * Turns the numbers of a script's drawing calls into values the rasteriser can take, and draws
 * them later. The Limits functions run while a step is constructed, so perform() mostly makes one
 * call on the context with members already in range. Paths get the most work: they are limited,
 * flattened and put on a grid once, and that result is filled at each replay. The image steps
 * still test their image in perform(). The effects at the end hand their stored amounts to a
 * PostEffectRenderer instead of a Graphics context.
 */
#include "engine/scripting/api/objects/drawing/ScriptedDrawActions.h"

#include "engine/scripting/interpreter/PostEffectRenderer.h"

#include <cmath>

namespace orva
{

namespace ScriptedDrawActions
{

// The finite test comes first because NaN fails every comparison and would pass through jlimit
// unchanged. 2.5e6 becomes 1.0e6, but infinity becomes 0, not the limit.
float Limits::coordinate (float v) noexcept
{
    return std::isfinite (v) ? juce::jlimit (-maxCoordinate, maxCoordinate, v) : 0.0f;
}

float Limits::size (float v) noexcept
{
    return std::isfinite (v) ? juce::jlimit (0.0f, maxCoordinate, v) : 0.0f;
}

// Width and height go through coordinate(), not size(), so a negative width stays negative here.
juce::Rectangle<float> Limits::area (juce::Rectangle<float> r) noexcept
{
    return { coordinate (r.getX()), coordinate (r.getY()), coordinate (r.getWidth()), coordinate (r.getHeight()) };
}

juce::Rectangle<int> Limits::area (juce::Rectangle<int> r) noexcept
{
    const auto limit = [] (int v) { return juce::jlimit (-(int) maxCoordinate, (int) maxCoordinate, v); };
    return { limit (r.getX()), limit (r.getY()), limit (r.getWidth()), limit (r.getHeight()) };
}

// One bad element discards the whole matrix, since a partly replaced one would be a different
// transform. The scale and shear elements need only be finite; their size is not limited.
juce::AffineTransform Limits::transform (const juce::AffineTransform& t) noexcept
{
    for (const auto v : { t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12 })
        if (! std::isfinite (v))
            return {};

    return { t.mat00, t.mat01, coordinate (t.mat02), t.mat10, t.mat11, coordinate (t.mat12) };
}

// Works in two passes: the first looks for a point that needs limiting, and the second rebuilds
// the path element by element only if there is one. Curves stay curves here; fillable() flattens
// them later.
juce::Path Limits::path (const juce::Path& p)
{
    const auto drawable = [] (float v) { return std::isfinite (v) && std::abs (v) <= maxCoordinate; };
    bool allDrawable = true;

    for (juce::Path::Iterator it (p); allDrawable && it.next();)
        for (const auto v : { it.x1, it.y1, it.x2, it.y2, it.x3, it.y3 })
            allDrawable = allDrawable && drawable (v);

    if (allDrawable)
        return p;

    juce::Path limited;
    // A new path starts with the non-zero rule, so an even-odd path would lose its holes without
    // this.
    limited.setUsingNonZeroWinding (p.isUsingNonZeroWinding());

    for (juce::Path::Iterator it (p); it.next();)
    {
        const auto x1 = coordinate (it.x1), y1 = coordinate (it.y1), x2 = coordinate (it.x2), y2 = coordinate (it.y2);
        const auto x3 = coordinate (it.x3), y3 = coordinate (it.y3);

        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath: limited.startNewSubPath (x1, y1); break;
            case juce::Path::Iterator::lineTo:          limited.lineTo (x1, y1); break;
            case juce::Path::Iterator::quadraticTo:     limited.quadraticTo (x1, y1, x2, y2); break;
            case juce::Path::Iterator::cubicTo:         limited.cubicTo (x1, y1, x2, y2, x3, y3); break;
            case juce::Path::Iterator::closePath:       limited.closeSubPath(); break;
            default: break;
        }
    }

    return limited;
}

juce::Path Limits::fillable (const juce::Path& p)
{
    const float tolerance = juce::Path::defaultToleranceForMeasurement / 2.0f;
    // 10.3 x 256 = 2636.8 rounds to 2637, which gives 10.30078125. Ends at 10.001 and 10.0015 both
    // land on 10.0, so that edge becomes level. The cast back to float is exact: from 32768
    // upwards floats are spaced 1/256 or wider and lie on the grid already, and below that a
    // multiple of 1/256 fits.
    const auto onGrid = [] (float y) { return (float) (std::round ((double) coordinate (y) * 256.0) / 256.0); };

    juce::Path lines;
    lines.setUsingNonZeroWinding (p.isUsingNonZeroWinding());

    for (juce::PathFlatteningIterator it (p, {}, tolerance); it.next();)
    {
        // Index 0 marks the first line of a sub-path, the one place where the start point must be
        // written. Later lines continue from the end before them.
        if (it.subPathIndex == 0)
            lines.startNewSubPath (coordinate (it.x1), onGrid (it.y1));

        lines.lineTo (coordinate (it.x2), onGrid (it.y2));

        if (it.closesSubPath)
            lines.closeSubPath();
    }

    return lines;
}

juce::ColourGradient Limits::gradient (const juce::ColourGradient& g)
{
    // The copy keeps the colour stops and the radial flag; only the two points are replaced.
    auto limited = g;
    limited.point1 = { coordinate (g.point1.x), coordinate (g.point1.y) };
    limited.point2 = { coordinate (g.point2.x), coordinate (g.point2.y) };
    return limited;
}

// JUCE expects a shadow radius above zero, hence the lower limit of 1. The upper one comes from
// the caller, as a rectangle's shadow allows a larger radius than an image's.
juce::DropShadow Limits::shadow (const juce::DropShadow& s, int maxRadius) noexcept
{
    const auto limit = [] (int v) { return juce::jlimit (-(int) maxCoordinate, (int) maxCoordinate, v); };
    return juce::DropShadow (s.colour, juce::jlimit (1, maxRadius, s.radius), { limit (s.offset.x), limit (s.offset.y) });
}

void fillAll::perform (juce::Graphics& g) { g.fillAll (colour); }
void setColour::perform (juce::Graphics& g) { g.setColour (colour); }
void setOpacity::perform (juce::Graphics& g) { g.setOpacity (opacity); }
void addTransform::perform (juce::Graphics& g) { g.addTransform (transform); }
void fillRect::perform (juce::Graphics& g) { g.fillRect (area); }
void drawRect::perform (juce::Graphics& g) { g.drawRect (area, thickness); }
void fillRoundedRect::perform (juce::Graphics& g) { g.fillRoundedRectangle (area, corner); }
void drawRoundedRectangle::perform (juce::Graphics& g) { g.drawRoundedRectangle (area, corner, thickness); }
void fillEllipse::perform (juce::Graphics& g) { g.fillEllipse (area); }
void drawEllipse::perform (juce::Graphics& g) { g.drawEllipse (area, thickness); }
void drawLine::perform (juce::Graphics& g) { g.drawLine (x1, y1, x2, y2, thickness); }

void drawHorizontalLine::perform (juce::Graphics& g)
{
    // With y = 5, x1 = 2 and x2 = 10 this fills (2, 5, 8, 1). Equal or reversed ends draw nothing.
    if (x2 > x1)
        g.fillRect (juce::Rectangle<float> (x1, (float) y, x2 - x1, 1.0f));
}

void fillPath::perform (juce::Graphics& g) { g.fillPath (filled); }

namespace
{
juce::Path strokeOutline (const juce::Path& p, float thickness)
{
    // as fine as a stroke on a context scaled twice
    juce::Path outline;
    juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath (outline, p, {}, 2.0f);
    // Stroking creates new points, such as the tips of mitred joints, which lie off the grid and
    // may pass the limit, so the outline is treated again even though p was limited.
    return Limits::fillable (outline);
}
} // namespace

// The outline is built from the members path and thickness, not from the arguments. Members are
// initialised in the order of their declaration, so outline must stay declared after both.
drawPath::drawPath (const juce::Path& p, float lineThickness)
    : path (Limits::path (p)), thickness (Limits::size (lineThickness)), outline (strokeOutline (path, thickness))
{
}

void drawPath::perform (juce::Graphics& g) { g.fillPath (outline); }

void setFont::perform (juce::Graphics& g) { g.setFont (font); }
void drawText::perform (juce::Graphics& g) { g.drawText (text, area, justification, true); }
void setGradientFill::perform (juce::Graphics& g) { g.setGradientFill (fill); }

void drawImage::perform (juce::Graphics& g)
{
    if (! image.isValid())
        return;

    // Multiplied as double and limited before the cast, because 1.0e6 x 1.0e6 does not fit an int.
    // A scale of 2 and a height of 50 read 100 source rows.
    const int sourceHeight = (int) juce::jlimit (0.0, (double) Limits::maxCoordinate, (double) scaleFactor * (double) area.getHeight());
    const int w = (int) area.getWidth(), h = (int) area.getHeight();

    // An empty source or destination would give the scaling a zero to divide by.
    if (sourceHeight <= 0 || w <= 0 || h <= 0 || yOffset < 0 || yOffset >= image.getHeight())
        return;

    g.drawImage (image, (int) area.getX(), (int) area.getY(), w, h, 0, yOffset, image.getWidth(), sourceHeight);
}

void drawImageWithin::perform (juce::Graphics& g)
{
    // Plain centred placement also enlarges an image smaller than the area. The false keeps the
    // image's own colours instead of using its alpha as a mask for the current brush.
    if (image.isValid())
        g.drawImageWithin (image, (int) area.getX(), (int) area.getY(), (int) area.getWidth(), (int) area.getHeight(),
                           juce::RectanglePlacement::centred, false);
}

void drawDropShadow::perform (juce::Graphics& g) { shadow.drawForRectangle (g, area); }

addDropShadowFromAlpha::addDropShadowFromAlpha (const juce::DropShadow& s)
    : shadow (Limits::shadow (s, maxRadius))
{
}

// The cached image must be set before this runs, which needsCachedImage() asks for. Without one
// the step draws nothing.
void addDropShadowFromAlpha::perform (juce::Graphics& g)
{
    // The framework's blur needs three pixels in each direction.
    if (cachedImage.isValid() && cachedImage.getWidth() > 2 && cachedImage.getHeight() > 2)
        shadow.drawForImage (g, cachedImage);
}

} // namespace ScriptedDrawActions

namespace ScriptedPostDrawActions
{

void guassianBlur::perform (PostEffectRenderer& r) { r.gaussianBlur (amount); }
void boxBlur::perform (PostEffectRenderer& r) { r.boxBlur (amount); }
void desaturate::perform (PostEffectRenderer& r) { r.desaturate(); }

// NaN and infinity give no noise, while 3.0 is cut to 1.0.
addNoise::addNoise (float noiseAmount)
    : amount (std::isfinite (noiseAmount) ? juce::jlimit (0.0f, 1.0f, noiseAmount) : 0.0f)
{
}

void addNoise::perform (PostEffectRenderer& r) { r.addNoise (amount); }
// The constructor has already limited and flattened the path, so the renderer gets lines on the
// grid.
void applyMask::perform (PostEffectRenderer& r) { r.applyMask (path, invert); }

} // namespace ScriptedPostDrawActions

} // namespace orva
