/*
 * Ties a toggle button to one processor attribute: a click writes 1 or 0, and updateValue() reads
 * the attribute back.
 */
#include "components/OvToggleButton.h"

#include "ov_core/processors/Processor.h"

namespace orva
{

OvToggleButton::OvToggleButton (const juce::String& name)
    : juce::ToggleButton (name)
{
    addListener (this);
    setWantsKeyboardFocus (false);

    setColour (0xFF123533, juce::Colour (0x66333333));
    setColour (0xFF123534, juce::Colour (0xFB111111));
    setColour (0xFF123535, juce::Colour (0x4CFFFFFF));
}

OvToggleButton::~OvToggleButton()
{
    removeListener (this);
}

void OvToggleButton::updateValue()
{
    // Sends no notification, or showing the value would count as a click and write it back.
    // Exactly 0.5 shows as off.
    if (auto* p = getProcessor())
        setToggleState (p->getAttribute (getParameter()) > 0.5f, juce::dontSendNotification);
}

void OvToggleButton::buttonClicked (juce::Button*)
{
    if (auto* p = getProcessor())
        p->setAttribute (getParameter(), getToggleState() ? 1.0f : 0.0f, juce::sendNotification);
}

} // namespace orva
