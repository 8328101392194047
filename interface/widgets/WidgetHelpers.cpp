/*
 * Draws translucent buttons and check toggles, and outlines a selected copy-and-paste widget. The
 * look-and-feel renders both icons and fetches its font once, in the constructor, so painting only
 * picks between finished images. The outline depends on a flag that starts out false.
 */
#include "interface/widgets/WidgetHelpers.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"

namespace orva
{

int currentDeviceType = 0;

namespace
{

// 18 x 18 check icons, drawn once.
juce::Image makeCheckIcon (bool on)
{
    juce::Image image (juce::Image::ARGB, 18, 18, true);
    juce::Graphics g (image);
    // A margin of 2 on each side (2 + 14 + 2 = 18) keeps the one-pixel outline from being clipped
    // at the image edge.
    const auto box = juce::Rectangle<float> (2.0f, 2.0f, 14.0f, 14.0f);

    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.drawRoundedRectangle (box, 2.0f, 1.0f);

    if (on)
        g.fillRoundedRectangle (box.reduced (3.0f), 1.0f);

    return image;
}

} // namespace

//==============================================================================
BlackTextButtonLookAndFeel::BlackTextButtonLookAndFeel()
    : font (GlobalOrvaLookAndFeel::getBoldFont (14.0f)),
      onImage (makeCheckIcon (true)),
      offImage (makeCheckIcon (false))
{
}

BlackTextButtonLookAndFeel::~BlackTextButtonLookAndFeel() = default;

void BlackTextButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&,
                                                       bool, bool isDown)
{
    const auto h = (float) b.getHeight();
    // Only the top of the gradient reacts to a press, going from 0.2 to 0.4 alpha; the bottom
    // stays at 0x19, about 0.1.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (isDown ? 0.4f : 0.2f), 0.0f, 0.0f,
                                             juce::Colour (0x19ffffff), 0.0f, h, false));
    g.fillRoundedRectangle (b.getLocalBounds().toFloat(), 4.0f);
}

void BlackTextButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (b.getButtonText(), b.getLocalBounds(), juce::Justification::centred, true);
}

void BlackTextButtonLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool, bool)
{
    const auto& icon = b.getToggleState() ? onImage : offImage;

    // The images are public members, so one may have been replaced by a null image; the text keeps
    // its place without it.
    if (icon.isValid())
        g.drawImageAt (icon, 0, 3);

    g.setColour (textColour);
    g.setFont (font);
    // The text begins 6 pixels after the 18-pixel icon and ends 2 before the right edge: at width
    // 200 it spans 24 to 198.
    g.drawFittedText (b.getButtonText(), 24, 4, b.getWidth() - 26, b.getHeight() - 8,
                      juce::Justification::centredLeft, 10);

    if (b.getWidth() > 0)
    {
        g.setColour (textColour.withAlpha ((juce::uint8) 0x33));
        g.fillRect (0, b.getHeight() - 1, b.getWidth(), 1);
    }
}

//==============================================================================
CopyPasteTarget::~CopyPasteTarget()
{
    masterReference.clear();
}

void CopyPasteTarget::grabCopyAndPasteFocus()
{
    // No copy-and-paste handler exists in this program to give the focus.
}

void CopyPasteTarget::paintOutlineIfSelected (juce::Graphics& g)
{
    if (! selected)
        return;

    // This class is no component itself, so the cast looks for one beside it in the derived
    // object; without one nothing is drawn.
    if (auto* c = dynamic_cast<juce::Component*> (this))
    {
        g.setColour (juce::Colour (0x4c90ffb1));
        g.drawRect (c->getLocalBounds(), 1);
    }
}

} // namespace orva
