/*
 * Binds a combo box to a module attribute in both directions. updateValue() pulls the attribute
 * into the selection silently, while a user's choice arrives in comboBoxChanged(), which feeds the
 * macro first and then, outside learn mode, the attribute. The mouse handlers also drive the
 * long-press timer that opens the learn menu.
 */
#include "interface/controls/OvComboBox.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/look/PanelLookAndFeels.h"
#include "engine/core/processors/Processor.h"

namespace orva
{

OvComboBox::OvComboBox (const juce::String& name)
    : juce::ComboBox (name)
{
    addChildComponent (getNumberTag());
    removeListener (this);
    addListener (this);
    setWantsKeyboardFocus (false);

    setColour (0xff123533, juce::Colour (0x66333333));
    setColour (0xff123534, juce::Colour (0xfb111111));
    setColour (0xff123535, juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    setColour (0xff123536, juce::Colours::white);
}

OvComboBox::~OvComboBox()
{
    removeChildComponent (getNumberTag());
    removeListener (this);
}

void OvComboBox::setup (Processor* p, int parameterIndex, const juce::String& parameterName)
{
    MacroControlWithBadge::setup (p, parameterIndex, parameterName);

    setColour (0xff123533, juce::Colour (0x66333333));
    setColour (0xff123534, juce::Colour (0xfb111111));
    setColour (0xff123535, juce::Colours::white.withAlpha ((juce::uint8) 0x4c));

    if (p != nullptr)
        applyGlobalLookAndFeel (*p->getMainController(), *this);
}

// Ids run from 1 to the item count. With a single item the end is still 2, because a range from 1
// to 1 would divide by zero in convertTo0to1().
juce::NormalisableRange<double> OvComboBox::getRange() const
{
    // A box without items still has a range the conversions can use.
    return { 1.0, (double) juce::jmax (2, getNumItems()), 1.0, 1.0 };
}

void OvComboBox::updateValue()
{
    const bool readOnly = isReadOnly();

    if (! readOnly)
        getNumberTag()->setNumber (0);

    setEnabled (! readOnly);

    // A notification here would run comboBoxChanged() and write the value straight back as an undo
    // step. An attribute of 2.6 selects id 3.
    if (auto* p = getProcessor())
        setSelectedId (juce::roundToInt (p->getAttribute (getParameter())), juce::dontSendNotification);
}

void OvComboBox::comboBoxChanged (juce::ComboBox*)
{
    const int id = getSelectedId();

    // Id 0 means that nothing is selected, and it lies below the range.
    if (id == 0)
        return;

    // With five items, id 3 becomes (3 - 1) / (5 - 1) = 0.5 and is sent as 63.5.
    forwardToMacro ((float) (getRange().convertTo0to1 ((double) id) * 127.0), true);

    if (! checkLearnMode())
        setAttributeWithUndo ((float) id, false, -1.0f);
}

void OvComboBox::resized()
{
    juce::ComboBox::resized();
    getNumberTag()->setBounds (getLocalBounds());
    getNumberTag()->toFront (false);
}

void OvComboBox::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
    {
        showLearnMenu (*this);
        return;
    }

    checkLearnMode();
    startTouch (e);
    juce::ComboBox::mouseDown (e);
}

void OvComboBox::mouseDrag (const juce::MouseEvent& e)
{
    updateTouch (e);
    juce::ComboBox::mouseDrag (e);
}

void OvComboBox::mouseUp (const juce::MouseEvent& e)
{
    abortTouch();
    juce::ComboBox::mouseUp (e);
}

} // namespace orva
