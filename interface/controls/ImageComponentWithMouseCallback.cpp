/*
 * Draws a window of an image over the whole component. The setters store a value and ask for a
 * repaint when it changed; getSourceArea() then works out the rows to show from the offset and the
 * component's shape, and paint() stretches them to fit.
 */
#include "interface/controls/ImageComponentWithMouseCallback.h"

#include <cmath>

namespace orva
{

void ImageComponentWithMouseCallback::setImage (const juce::Image& newImage)
{
    // Images compare by shared pixel data, not by content, so setting the current image again
    // after drawing into it does not repaint.
    if (newImage == image)
        return;

    image = newImage;
    repaint();
}

void ImageComponentWithMouseCallback::setAlpha (float newAlpha)
{
    if (! std::isfinite (newAlpha) || newAlpha == alpha)
        return;

    alpha = newAlpha;
    repaint();
}

void ImageComponentWithMouseCallback::setOffset (int newOffset)
{
    // Far past any image, and the source area's bottom never overflows.
    newOffset = juce::jlimit (-maxOffset, maxOffset, newOffset);

    if (newOffset == offset)
        return;

    offset = newOffset;
    repaint();
}

void ImageComponentWithMouseCallback::setScale (double newScale)
{
    if (! std::isfinite (newScale))
        return;

    newScale = juce::jmax (0.1, newScale);

    if (newScale == scale)
        return;

    scale = newScale;
    repaint();
}

juce::Rectangle<int> ImageComponentWithMouseCallback::getSourceArea() const noexcept
{
    // A component without width has no aspect ratio: nothing to show.
    if (! image.isValid() || getWidth() <= 0 || getHeight() <= 0)
        return {};

    // An image 100 wide in a component of 50 × 20 shows 100 * 20 / 50 = 40 rows. The product can
    // exceed an int, hence the 64 bits.
    const auto height = (juce::int64) image.getWidth() * (juce::int64) getHeight() / (juce::int64) getWidth();
    return { 0, offset, image.getWidth(), (int) juce::jmin (height, (juce::int64) maxOffset) };
}

void ImageComponentWithMouseCallback::paint (juce::Graphics& g)
{
    const auto source = getSourceArea();

    if (source.isEmpty())
        return;

    // alpha is stored as given and limited only here.
    g.setOpacity (juce::jlimit (0.0f, 1.0f, alpha));
    g.drawImage (image, 0, 0, getWidth(), getHeight(), source.getX(), source.getY(), source.getWidth(), source.getHeight());
}

} // namespace orva
