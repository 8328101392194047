/*
 * Creates the toggle button for a script button and carries the model's properties over to it. The
 * constructor binds the button to the processor, reads its value and hands it to the base class,
 * after which the shared initial pass sets the properties. Later changes come in through
 * applyProperty, which sets simple flags from the new value and leaves colours, filmstrip and
 * radio group to helpers that read the model again.
 */
#include "interface/script_view/ButtonWrapper.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "interface/script_view/ScriptContentComponent.h"

#include <cmath>

namespace orva::ScriptCreatedComponentWrappers
{

namespace
{

using SB = ScriptingApi::ScriptButton;
using SC = ScriptingApi::Content::ScriptComponent;

} // namespace

ButtonWrapper::ButtonWrapper (ScriptContentComponent& h, int i) : ScriptCreatedComponentWrapper (h, i)
{
    auto* sb = getScriptButton();

    if (sb == nullptr)
        return;

    auto* b = new OvToggleButton (sb->getName().toString());
    b->addListener (this);

    // updateValue below takes no argument, so the button has to know its processor and index
    // before that call. Without a processor it stays unbound.
    if (auto* p = getHost().getProcessor())
        b->setup (p, getIndex(), sb->getName().toString());

    if (sb->getPopupLayout().isObject())
        b->setPopupData (sb->getPopupLayout(), sb->getPopupPosition());

    b->updateValue();
    // From here on getButton finds the button. applyProperty and the helpers return early without
    // it, so the initial properties have to come after this call.
    setComponent (b);
    applyInitialProperties();

    juce::MouseCursor cursor;

    if (findInheritedMouseCursor (sb, cursor))
        b->setMouseCursor (cursor);
}

ButtonWrapper::~ButtonWrapper()
{
    if (auto* b = getButton())
        b->removeListener (this);
}

void ButtonWrapper::applyProperty (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::applyProperty (propertyIndex, newValue);

    auto* b = getButton();
    auto* sb = getScriptButton();

    if (b == nullptr || sb == nullptr)
        return;

    // The cases that call a helper ignore newValue, so the model must hold the new value before
    // this runs.
    switch (propertyIndex)
    {
        case SC::Text:
            b->setButtonText (newValue.toString());
            break;
        case SC::Enabled:
            b->setEditable ((bool) newValue);
            break;
        case SC::Tooltip:
            b->setTooltip (newValue.toString());
            break;
        case SC::BgColour:
        case SC::ItemColour:
        case SC::ItemColour2:
        case SC::TextColour:
            updateColours();
            break;
        case SC::SaveInPreset:
        case SB::EnableMidiLearn:
            b->enableMidiLearnWithPopup ((bool) newValue);
            break;
        case SC::UseUndoManager:
            b->setUseUndoManagerForEvents ((bool) newValue);
            break;
        case SB::FilmstripImage:
        case SB::NumStrips:
        case SB::ScaleFactor:
            updateFilmstrip();
            break;
        case SB::RadioGroup:
            updateRadioGroup();
            break;
        case SB::IsMomentary:
            b->setIsMomentary ((bool) newValue);
            break;
        default:
            break;
    }
}

void ButtonWrapper::applyAllProperties()
{
    auto* b = getButton();
    auto* sb = getScriptButton();

    if (b == nullptr || sb == nullptr)
        return;

    auto prop = [sb] (int i) { return sb->getScriptObjectPropertyByIndex (i); };

    b->setEditable ((bool) prop (SC::Enabled));
    b->setUseUndoManagerForEvents ((bool) prop (SC::UseUndoManager));

    // A look and feel of another type has no scale factor and is left alone. NaN or infinity falls
    // back to 1.0, while a finite 0.5 stays 0.5.
    if (auto* fl = dynamic_cast<FilmstripLookAndFeel*> (&b->getLookAndFeel()))
    {
        const double scale = (double) prop (SB::ScaleFactor);
        fl->scaleFactor = std::isfinite (scale) ? (float) scale : 1.0f;
    }

    b->setIsMomentary ((bool) prop (SB::IsMomentary));
    updateColours();
    b->setButtonText (prop (SC::Text).toString());
    // Set silently, so a refresh from the model isn't taken for a click. updateRadioGroup reads
    // this state and therefore comes after it.
    b->setToggleState ((bool) sb->getValue(), juce::dontSendNotification);
    updateRadioGroup();
}

void ButtonWrapper::applyValue (const juce::var&)
{
    if (auto* b = getButton())
        b->updateValue();
}

void ButtonWrapper::updateColours()
{
    auto* b = getButton();
    auto* sb = getScriptButton();

    if (b == nullptr || sb == nullptr)
        return;

    applyEngineColours (*b);
}

void ButtonWrapper::updateFilmstrip()
{
    auto* b = getButton();
    auto* sb = getScriptButton();

    if (b == nullptr || sb == nullptr || sb->getFilmstrip() == nullptr)
        return;

    // Goes through text, so "64" and 64 both give 64, and text without a leading number gives 0.
    const int numStrips = sb->getScriptObjectPropertyByIndex (SB::NumStrips).toString().getIntValue();
    const double scale = (double) sb->getScriptObjectPropertyByIndex (SB::ScaleFactor);

    auto laf = std::make_unique<FilmstripLookAndFeel>();
    laf->setFilmstripImage (*sb->getFilmstrip(), numStrips, (bool) sb->getScriptObjectPropertyByIndex (SB::IsVertical));
    laf->scaleFactor = std::isfinite (scale) ? (float) scale : 1.0f;

    juce::String error;

    if (! laf->hasUsableFilmstrip())
    {
        // The look-and-feel draws the plain button then; the console says why, once.
        error = sb->getName().toString() + ": " + juce::String (numStrips) + " strips don't fit the filmstrip \""
              + sb->getScriptObjectPropertyByIndex (SB::FilmstripImage).toString() + "\", so the button is drawn without it";

        // Three properties lead here, so one failure could repeat with the same text. A usable
        // filmstrip stores an empty error, which lets the same failure be reported again later.
        if (error != lastFilmstripError)
            getHost().writeToConsole (error);
    }

    lastFilmstripError = error;
    // release gives up the pointer, so the button owns the look and feel from here.
    b->setOwnedLookAndFeel (laf.release());
    b->sendLookAndFeelChange();
}

void ButtonWrapper::updateRadioGroup()
{
    auto* b = getButton();
    auto* sb = getScriptButton();

    if (b == nullptr || sb == nullptr)
        return;

    const int group = ApiHelpers::toInt (sb->getScriptObjectPropertyByIndex (SB::RadioGroup));

    if (group == b->getRadioGroupId())
        return;

    b->setRadioGroupId (group, juce::dontSendNotification);

    // Group 0 is no group in JUCE. A button that is on and joins group 2 leaves the other direct
    // children of its parent in group 2 switched off.
    if (group != 0 && b->getToggleState())
        if (auto* parent = b->getParentComponent())
            for (auto* c : parent->getChildren())
                if (auto* other = dynamic_cast<juce::Button*> (c))
                    if (other != b && other->getRadioGroupId() == group)
                        other->setToggleState (false, juce::sendNotification);
}

} // namespace orva::ScriptCreatedComponentWrappers
