#include "interface/controls/BorderPanel.h"

#include "interface/look/ComponentDrawActions.h"
#include "engine/scripting/content/RLottieAnimation.h"
#include "interface/controls/LayoutPopups.h"
#include "engine/scripting/content/ScriptPanel.h"

#include <cmath>

namespace orva
{

namespace
{
constexpr int closeButtonSize = 24;

float sanitisedSize (float v) noexcept
{
    return std::isfinite (v) ? juce::jmax (0.0f, v) : 0.0f;
}
} // namespace

BorderPanel::BorderPanel (DrawActions::Handler* drawActionHandler)
    : drawHandler (drawActionHandler)
{
    if (drawActionHandler != nullptr)
        drawActionHandler->addListener (this);

    const auto image = getPopupCloseImage();
    closeButton.setImages (false, true, true,
                           image, 1.0f, {},
                           image, 1.0f, juce::Colours::white.withAlpha ((juce::uint8) 0x0c),
                           image, 1.0f, juce::Colours::white.withAlpha ((juce::uint8) 0x19));
    closeButton.addListener (this);
    addChildComponent (closeButton);
}

BorderPanel::~BorderPanel()
{
    closeButton.removeListener (this);

    if (auto* h = drawHandler.get())
        h->removeListener (this);
}

void BorderPanel::setColours (juce::Colour top, juce::Colour bottom, juce::Colour border)
{
    colour1 = top;
    colour2 = bottom;
    borderColour = border;
    repaint();
}

void BorderPanel::setBorder (float size, float radius)
{
    borderSize = sanitisedSize (size);
    borderRadius = sanitisedSize (radius);
    repaint();
}

void BorderPanel::setUseDrawActions (bool shouldUseDrawActions)
{
    useDrawActions = shouldUseDrawActions;
    repaint();
}

void BorderPanel::setIsPopupPanel (bool shouldBePopup)
{
    popupPanel = shouldBePopup;
    closeButton.setVisible (popupPanel);
    resized();
    repaint();
}

void BorderPanel::setScriptPanel (ScriptingApi::ScriptPanel* panel)
{
    scriptPanel = panel;
    repaint();
}

void BorderPanel::paint (juce::Graphics& g)
{
    if (ComponentDrawActions::isBeingCaptured (this))
        return;

    if (auto* panel = dynamic_cast<ScriptingApi::ScriptPanel*> (scriptPanel.get()))
    {
        if (panel->renderAnimation (g))
            return;
    }

    if (useDrawActions)
    {
        ComponentDrawActions::replay (g, DrawActions::Handler::ActionSnapshot (drawHandler.get()), getWidth(), getHeight(), this);
        return;
    }

    const float b = borderSize;
    float inset = b / 2.0f;
    float availableWidth = (float) getWidth();
    float availableHeight = (float) getHeight();

    if (popupPanel)
    {
        availableWidth -= 24.0f;
        availableHeight -= 24.0f;
        inset += 12.0f;
    }

    // A border wider than half the box leaves nothing inside it.
    if (2.0f * b > availableWidth || 2.0f * b > availableHeight)
        return;

    const float w = juce::jmax (0.0f, availableWidth - b);
    const float h = juce::jmax (0.0f, availableHeight - b);

    if (w <= 0.0f || h <= 0.0f)
        return;

    const juce::Rectangle<float> area (inset, inset, w, h);

    g.setGradientFill (juce::ColourGradient (colour1, 0.0f, 0.0f, colour2, 0.0f, (float) getHeight(), false));
    g.fillRoundedRectangle (area, borderRadius);
    g.setColour (borderColour);
    g.drawRoundedRectangle (area, borderRadius, b);
}

void BorderPanel::resized()
{
    closeButton.setBounds (getWidth() - closeButtonSize, 0, closeButtonSize, closeButtonSize);
}

void BorderPanel::buttonClicked (juce::Button* b)
{
    if (b != &closeButton)
        return;

    if (auto* panel = dynamic_cast<ScriptingApi::ScriptPanel*> (scriptPanel.get()))
        panel->closeAsPopup();
}

void BorderPanel::changeListenerCallback (SafeChangeBroadcaster*)
{
    repaint();
}

void BorderPanel::actionsPublished()
{
    repaint();
}

} // namespace orva
