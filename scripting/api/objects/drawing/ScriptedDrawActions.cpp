#include "scripting/api/objects/drawing/ScriptedDrawActions.h"

#include "scripting/api/objects/drawing/PostEffectRenderer.h"

namespace orva
{

namespace ScriptedDrawActions
{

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
    if (x2 > x1)
        g.fillRect (juce::Rectangle<float> (x1, (float) y, x2 - x1, 1.0f));
}

void fillPath::perform (juce::Graphics& g) { g.fillPath (path); }

void drawPath::perform (juce::Graphics& g)
{
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void setFont::perform (juce::Graphics& g) { g.setFont (font); }
void drawText::perform (juce::Graphics& g) { g.drawText (text, area, justification, true); }
void setGradientFill::perform (juce::Graphics& g) { g.setGradientFill (fill); }

void drawImage::perform (juce::Graphics& g)
{
    if (! image.isValid())
        return;

    const int sourceHeight = (int) (scaleFactor * area.getHeight());
    const int w = (int) area.getWidth(), h = (int) area.getHeight();

    // An empty source or destination would give the scaling a zero to divide by.
    if (sourceHeight <= 0 || w <= 0 || h <= 0 || yOffset < 0 || yOffset >= image.getHeight())
        return;

    g.drawImage (image, (int) area.getX(), (int) area.getY(), w, h, 0, yOffset, image.getWidth(), sourceHeight);
}

void drawImageWithin::perform (juce::Graphics& g)
{
    if (image.isValid())
        g.drawImageWithin (image, (int) area.getX(), (int) area.getY(), (int) area.getWidth(), (int) area.getHeight(),
                           juce::RectanglePlacement::centred, false);
}

void drawDropShadow::perform (juce::Graphics& g) { shadow.drawForRectangle (g, area); }

addDropShadowFromAlpha::addDropShadowFromAlpha (const juce::DropShadow& s)
    : shadow (s.colour, juce::jlimit (1, maxRadius, s.radius), s.offset)
{
}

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

addNoise::addNoise (float noiseAmount)
    : amount (std::isfinite (noiseAmount) ? juce::jlimit (0.0f, 1.0f, noiseAmount) : 0.0f)
{
}

void addNoise::perform (PostEffectRenderer& r) { r.addNoise (amount); }
void applyMask::perform (PostEffectRenderer& r) { r.applyMask (path, invert); }

} // namespace ScriptedPostDrawActions

} // namespace orva
