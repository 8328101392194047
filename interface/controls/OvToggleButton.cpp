/*
 * Binds a toggle button to a module attribute. The button listens to itself: a click reaches
 * buttonClicked(), which informs the macro and, outside learn mode, writes the attribute, while
 * updateValue() brings the attribute back into the button. Momentary buttons bypass the base mouse
 * handling and set their state on press and release. A left press also toggles the popup.
 */
#include "interface/controls/OvToggleButton.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/controls/LayoutPopups.h"
#include "interface/look/PanelLookAndFeels.h"
#include "engine/core/processors/Processor.h"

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

    addChildComponent (getNumberTag());
}

OvToggleButton::~OvToggleButton()
{
    removeChildComponent (getNumberTag());
    removeListener (this);
    setLookAndFeel (nullptr);
}

void OvToggleButton::setup (Processor* p, int parameterIndex, const juce::String& parameterName)
{
    MacroControlWithBadge::setup (p, parameterIndex, parameterName);

    if (p != nullptr)
        applyGlobalLookAndFeel (*p->getMainController(), *this);
}

void OvToggleButton::setOwnedLookAndFeel (juce::LookAndFeel* laf)
{
    std::unique_ptr<juce::LookAndFeel> newOne (laf);

    if (&getLookAndFeel() != laf)
        setLookAndFeel (laf);

    ownedLookAndFeel = std::move (newOne);
}

void OvToggleButton::updateValue()
{
    setEnabled (! isReadOnly());

    if (auto* p = getProcessor())
    {
        // An attribute of exactly 0.5 counts as on.
        const bool on = p->getAttribute (getParameter()) >= 0.5f;

        // A notification mode other than 0 also runs this button's own buttonClicked(). The limit
        // keeps the cast within the four NotificationType values.
        if (on != getToggleState())
            setToggleState (on, static_cast<juce::NotificationType> (juce::jlimit (0, 3, notificationMode)));
    }
}

void OvToggleButton::buttonClicked (juce::Button*)
{
    const bool on = getToggleState();
    forwardToMacro (on ? 127.0f : 0.0f);

    if (! checkLearnMode())
        setAttributeWithUndo (on ? 1.0f : 0.0f, false, -1.0f);
}

void OvToggleButton::resized()
{
    juce::ToggleButton::resized();
    getNumberTag()->setBounds (getLocalBounds());
}

void OvToggleButton::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
    {
        showLearnMenu (*this);
        return;
    }

    checkLearnMode();
    startTouch (e);

    // The base class toggles on release, so a momentary button skips it and switches on right
    // away. The notification runs buttonClicked(), which sends 127 to the macro.
    if (momentary)
        setToggleState (true, juce::sendNotification);
    else
        juce::ToggleButton::mouseDown (e);

    togglePopup();
}

void OvToggleButton::mouseDrag (const juce::MouseEvent& e)
{
    updateTouch (e);

    if (! momentary)
        juce::ToggleButton::mouseDrag (e);
}

void OvToggleButton::mouseUp (const juce::MouseEvent& e)
{
    abortTouch();

    // After a right-click the state is already off, so this changes nothing and sends no
    // notification.
    if (momentary)
        setToggleState (false, juce::sendNotification);
    else
        juce::ToggleButton::mouseUp (e);
}

juce::Component* OvToggleButton::getShownPopup() const noexcept
{
    // The safe pointer turns null once the popup has been deleted elsewhere.
    return currentPopup.getComponent();
}

void OvToggleButton::togglePopup()
{
    toggleLayoutPopup (*this, popupData, popupArea, currentPopup);
}

} // namespace orva
