/*
 * Keeps one process-wide function that opens or closes layout popups, so that controls can use it
 * without knowing who supplies it, and draws the popups' close icon. Setting a new function
 * replaces the previous one.
 */
#include "interface/controls/LayoutPopups.h"

namespace orva {

namespace {

// Built on first use, so registering works even while other static objects are still being
// initialised.
LayoutPopupToggle& registeredToggle()
{
    static LayoutPopupToggle toggle;
    return toggle;
}

} // namespace

void setLayoutPopupToggle (LayoutPopupToggle toggle)
{
    registeredToggle() = std::move (toggle);
}

void toggleLayoutPopup (juce::Component& control, const juce::var& data, juce::Rectangle<int> area,
                        juce::Component::SafePointer<juce::Component>& shown)
{
    if (auto& toggle = registeredToggle())
        toggle (control, data, area, shown);
}

juce::Image getPopupCloseImage()
{
    constexpr juce::int64 hash = 0x6f76636c6f7365; // "ovclose"

    // The cache may drop an image that nothing else holds; the icon is then drawn again.
    auto image = juce::ImageCache::getFromHashCode (hash);

    if (image.isValid())
        return image;

    image = juce::Image (juce::Image::ARGB, 48, 48, true);
    {
        // The inner block destroys the Graphics, and so completes the drawing, before the image is
        // cached.
        juce::Graphics g (image);
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.drawEllipse (6.0f, 6.0f, 36.0f, 36.0f, 3.0f);
        juce::Path cross;
        cross.startNewSubPath (17.0f, 17.0f);
        cross.lineTo (31.0f, 31.0f);
        cross.startNewSubPath (31.0f, 17.0f);
        cross.lineTo (17.0f, 31.0f);
        g.strokePath (cross, juce::PathStrokeType (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    juce::ImageCache::addImageToCache (image, hash);
    return image;
}

} // namespace orva
