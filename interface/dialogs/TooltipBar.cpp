/*
 * Polls the component under the mouse every 30 ms and shows its tooltip as one line of text that
 * fades out. The timer calls update(), which hands the text to setNewText() or, for a control
 * without one, calls clearText() once per tick. These two set alpha, fading and currentText, which
 * paint() reads. The fade advances through repeated clearText() calls, so it follows the ticks and
 * not the elapsed time.
 */
#include "interface/dialogs/TooltipBar.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/dialogs/ModalBaseWindow.h"

namespace orva
{

namespace
{

juce::Path makeInfoIcon()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    p.addEllipse (8.5f, 3.5f, 3.0f, 3.0f);
    p.addRectangle (8.5f, 8.0f, 3.0f, 9.0f);
    // Even-odd filling turns the dot and the bar, which lie inside the disc, into holes that show
    // the background.
    p.setUsingNonZeroWinding (false);
    return p;
}

} // namespace

TooltipBar::TooltipBar()
    : font (PopupLookAndFeel::getBoldFont (14.0f)),
      infoIcon (makeInfoIcon())
{
    setColour (backgroundColour, juce::Colour (0xff383838));
    setColour (iconColour, juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    setColour (textColour, juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    startTimer (30);
}

TooltipBar::~TooltipBar() = default;

void TooltipBar::setFont (const juce::Font& newFont)
{
    font = newFont;
    repaint();
}

juce::String TooltipBar::getCurrentText() const
{
    return currentText;
}

void TooltipBar::setNewText (const juce::String& text)
{
    if (text.isEmpty())
    {
        clearText();
        return;
    }

    fading = false;
    alpha = 3.0f;
    currentText = text;
    repaint();
}

void TooltipBar::clearText()
{
    // The first call starts the fade at 3 and each further one takes off 0.1; a setNewText() with
    // text in between ends it.
    if (fading)
    {
        alpha -= 0.1f;

        // Within half a step of 0: thirty steps of 0.1 don't add up to 3 exactly.
        if (alpha < 0.05f)
        {
            alpha = 0.0f;
            fading = false;
            currentText = {};
        }
    }
    else
    {
        fading = true;
        alpha = 3.0f;
    }

    repaint();
}

void TooltipBar::update (juce::Component* underMouse)
{
    auto* host = findParentComponentOfClass<ModalBaseWindow>();

    if (host == nullptr)
        return;

    auto* hostComponent = dynamic_cast<juce::Component*> (host);

    if (underMouse == nullptr || hostComponent == nullptr
        || (underMouse != hostComponent && ! hostComponent->isParentOf (underMouse)))
        return;

    if (auto* client = dynamic_cast<juce::TooltipClient*> (underMouse))
        setNewText (client->getTooltip());
    else
        clearText();
}

void TooltipBar::timerCallback()
{
    update (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse());
}

void TooltipBar::paint (juce::Graphics& g)
{
    if (currentText.isEmpty())
        return;

    // Alpha counts down from 3, so this limit keeps the bar opaque until it drops below 1: 2.4
    // draws as 1, 0.4 as 0.4.
    const auto a = juce::jmin (1.0f, alpha);
    g.setColour (findColour (backgroundColour).withMultipliedAlpha (a));
    g.fillAll();

    int offset = 0;

    if (showInfoIcon)
    {
        // Leaves 4 pixels above and below; a bar 8 pixels high or less gets no icon.
        const auto side = (float) (getHeight() - 8);
        g.setColour (findColour (iconColour).withMultipliedAlpha (a));

        if (! infoIcon.isEmpty() && ! g.getClipBounds().isEmpty() && side > 0.0f)
            g.fillPath (infoIcon, infoIcon.getTransformToScaleToFit (4.0f, 4.0f, side, side, true));

        offset = 24;
    }

    g.setColour (findColour (textColour).withMultipliedAlpha (a));
    g.setFont (font);
    g.drawText (currentText, offset + 4, 0, getWidth() - offset, getHeight(), juce::Justification::centredLeft, true);
}

} // namespace orva
