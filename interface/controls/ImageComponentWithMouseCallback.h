#pragma once

#include "interface/controls/MouseCallbackComponent.h"

namespace orva
{

/** The component of a script image: shows one frame of an image strip (the
    part of the image from a vertical offset on, as tall as the component's
    aspect ratio asks) over the whole component. Message thread.
*/
class ImageComponentWithMouseCallback : public MouseCallbackComponent
{
public:
    ImageComponentWithMouseCallback() = default;

    /** Repaints only for a different image. */
    void setImage (const juce::Image& newImage);

    /** Repaints only for a changed value; a value that is not finite is ignored. */
    void setAlpha (float newAlpha);

    /** Offsets and source heights are limited to this many rows. */
    static constexpr int maxOffset = 1 << 24;

    /** The first row of the image that is shown (within ±maxOffset). Repaints only for a changed value. */
    void setOffset (int newOffset);

    /** Stores at least 0.1; a value that is not finite is ignored. */
    void setScale (double newScale);

    const juce::Image& getImage() const noexcept { return image; }
    float getAlpha() const noexcept { return alpha; }
    int getOffset() const noexcept { return offset; }
    double getScale() const noexcept { return scale; }

    /** The area of the image that paint() draws (empty when it draws nothing). */
    juce::Rectangle<int> getSourceArea() const noexcept;

    void paint (juce::Graphics& g) override;

private:
    juce::Image image;
    float alpha = 1.0f;
    int offset = 0;
    double scale = 1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageComponentWithMouseCallback)
};

} // namespace orva
