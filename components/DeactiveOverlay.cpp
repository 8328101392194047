/*
 * Keeps a 64-bit set of states and derives both visibility and text from it. A changed bit goes
 * through refresh(), and painting then looks up the text of the lowest set state. A new custom
 * message only repaints, so it can be set before or after its state.
 */
#include "components/DeactiveOverlay.h"

namespace orva {

DeactiveOverlay::DeactiveOverlay (MainController* mc) : mainController (mc)
{
    setVisible (false);
}

DeactiveOverlay::~DeactiveOverlay() = default;

void DeactiveOverlay::setState (int state, bool shouldBeOn)
{
    if (state < 0 || state >= numStates)
        return;

    // The cast comes before the shift because an int is too narrow for states from 32 up.
    const auto bit = (uint64_t) 1 << state;
    const auto newStates = shouldBeOn ? (states | bit) : (states & ~bit);

    if (newStates == states)
        return;

    states = newStates;
    refresh();
}

bool DeactiveOverlay::isStateSet (int state) const noexcept
{
    if (state < 0 || state >= numStates)
        return false;

    return (states & ((uint64_t) 1 << state)) != 0;
}

// Lower numbers win: with 8 and 10 set, 8 is returned, and clearing it brings up 10.
int DeactiveOverlay::getCurrentState() const noexcept
{
    for (int i = 0; i < numStates; ++i)
        if (isStateSet (i))
            return i;

    return -1;
}

void DeactiveOverlay::setCustomMessage (const juce::String& message)
{
    customMessage = message;
    repaint();
}

juce::String DeactiveOverlay::getTextForState (int state) const
{
    switch (state)
    {
        case SamplesNotInstalled:
            return "Please click below to install the samples from the downloaded archive or point to the location where you've already installed the samples.";
        case SamplesNotFound:
            return "The sample directory could not be located. \nClick below to choose the sample folder.";
        default:
            break;
    }

    // 9 and 10 have returned above, so this takes 8 and everything from 11; 0 to 7 fall through to
    // an empty text.
    if (state == CustomErrorMessage || state > SamplesNotFound)
        return customMessage;

    return {};
}

juce::String DeactiveOverlay::getCurrentText() const
{
    const auto state = getCurrentState();
    return state < 0 ? juce::String() : getTextForState (state);
}

void DeactiveOverlay::refresh()
{
    // Any set bit shows the panel, even one without a text, such as state 3.
    setVisible (states != 0);
    repaint();
}

void DeactiveOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.85f));
    g.setColour (juce::Colours::white);
    g.setFont (15.0f);
    g.drawFittedText (getCurrentText(), getLocalBounds().reduced (40), juce::Justification::centred, 8);
}

} // namespace orva
