/*
 * Puts a script label on screen and carries edits back into the script. The constructor creates
 * the label and hooks this wrapper up as its listener. Property changes then arrive through
 * applyProperty or applyAllProperties, and the three update methods copy the stored properties
 * onto the label. Values flow outwards without a notification, so only an edit reaches
 * labelTextChanged, which passes the text to storeEditedText to be written under the script lock.
 */
#include "interface/script_view/LabelWrapper.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "interface/script_view/ScriptContentComponent.h"

#include <cmath>

namespace orva::ScriptCreatedComponentWrappers
{

namespace
{

using SL = ScriptingApi::ScriptLabel;
using SC = ScriptingApi::Content::ScriptComponent;

// The comparison is exact and respects case, so "arial" doesn't count as installed when the system
// lists "Arial".
bool isInstalledFont (const juce::String& name)
{
    // Read once: the installed fonts don't change while the program runs.
    static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
    return installed.contains (name);
}

} // namespace

bool LabelWrapper::isKnownFontName (const MainController* mc, const juce::String& fontName)
{
    // These names need no engine, so they are recognised even when mc is null. Keep them in step
    // with getFontFor, which resolves the same three before it asks the engine.
    if (fontName == "Oxygen" || fontName == "Default" || fontName == "Source Code Pro")
        return true;

    return mc != nullptr && mc->findCustomTypeface (fontName) != nullptr;
}

juce::Font LabelWrapper::getFontFor (const MainController* mc, const juce::String& fontName,
                                     const juce::String& fontStyle, double fontSize)
{
    // NaN and infinity become 13. Finite values pass through as they are, zero and negative ones
    // included.
    const float height = std::isfinite (fontSize) ? (float) fontSize : 13.0f;

    // Any style but "Bold" gets the regular face, so "Italic" and "Password" look the same here.
    if (fontName == "Oxygen" || fontName == "Default")
        return fontStyle == "Bold" ? PopupLookAndFeel::getBoldFont (height) : PopupLookAndFeel::getRegularFont (height);

    // The code face and the custom fonts below take just the height; fontStyle has no effect on
    // them.
    if (fontName == "Source Code Pro")
        return PopupLookAndFeel::getCodeFont (height);

    if (mc != nullptr)
        if (auto tf = mc->findCustomTypeface (fontName))
            return juce::Font (tf).withHeight (height);

    return juce::Font (fontName, fontStyle, height);
}

LabelWrapper::LabelWrapper (ScriptContentComponent& h, int i) : ScriptCreatedComponentWrapper (h, i)
{
    auto* sc = getScriptComponent();

    // Without a script component no label is made. The other methods test getLabel for null, so
    // the wrapper then simply does nothing.
    if (sc == nullptr)
        return;

    auto* label = new MultilineLabel (sc->getName().toString());
    label->setMultiline (false);
    label->setUsePasswordCharacter (false);
    // The label has to be set before the properties are applied, because getLabel looks it up
    // through getComponent.
    setComponent (label);
    label->addListener (this);

    applyInitialProperties();
    setTextFromValue();
}

LabelWrapper::~LabelWrapper()
{
    // The base class is destroyed after this body, so getComponent can still be asked for the
    // label here.
    if (auto* label = getLabel())
        label->removeListener (this);
}

void LabelWrapper::setTextFromValue()
{
    // A notification would come back through labelTextChanged as if the user had typed, store the
    // value again and run the control callback.
    if (auto* label = getLabel())
        if (auto* sc = getScriptComponent())
            label->setText (sc->getValue().toString(), juce::dontSendNotification);
}

void LabelWrapper::applyProperty (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::applyProperty (propertyIndex, newValue);

    auto* label = getLabel();

    if (label == nullptr || getScriptComponent() == nullptr)
        return;

    switch (propertyIndex)
    {
        case SC::Tooltip:
            label->setTooltip (newValue.toString());
            break;
        case SC::BgColour:
        case SC::ItemColour:
        case SC::ItemColour2:
        case SC::TextColour:
            updateColours();
            break;
        // updateFont and updateColours read the stored properties and not newValue, so the script
        // component must hold the change by the time this runs.
        case SL::FontName:
        case SL::FontSize:
        case SL::FontStyle:
        case SL::Alignment:
            updateFont();
            break;
        case SL::Editable:
            // This also sets the text, the focus behaviour and the multiline state again, as they
            // are kept together in updateEditing.
            updateEditing();
            break;
        case SL::Multiline:
            label->setMultiline ((bool) newValue);
            break;
        default:
            break;
    }
}

void LabelWrapper::applyAllProperties()
{
    auto* label = getLabel();
    auto* sc = getScriptComponent();

    if (label == nullptr || sc == nullptr)
        return;

    label->setTooltip (sc->getScriptObjectPropertyByIndex (SC::Tooltip).toString());
    updateFont();
    updateColours();
    updateEditing();
}

void LabelWrapper::applyValue (const juce::var& newValue)
{
    if (auto* label = getLabel())
        label->setText (newValue.toString(), juce::dontSendNotification);
}

void LabelWrapper::updateFont()
{
    auto* label = getLabel();
    auto* sc = getScriptComponent();

    if (label == nullptr || sc == nullptr)
        return;

    auto prop = [sc] (int i) { return sc->getScriptObjectPropertyByIndex (i); };
    const auto name = prop (SL::FontName).toString();
    const auto style = prop (SL::FontStyle).toString();
    const auto* mc = getHost().getEngine();

    // A name the script set that no font answers to: the framework's fallback draws it.
    if (name != lastReportedFont && sc->getPropertyValueTree().hasProperty (sc->getIdFor (SL::FontName))
        && ! isKnownFontName (mc, name) && ! isInstalledFont (name))
    {
        // Remembering the name limits the message to one per run of changes. With an unresolved
        // "Foo", ten size changes write one line. Switching to "Oxygen" and back to "Foo" writes
        // no second one, since a known name leaves this field alone.
        lastReportedFont = name;
        getHost().writeToConsole (sc->getName().toString() + ": \"" + name.substring (0, 100)
                                  + "\" is neither an embedded nor a custom font, so the system's fallback font is used");
    }

    label->setFont (getFontFor (mc, name, style, (double) prop (SL::FontSize)));
    // "Password" is a font style in name only: it masks the characters, and any other style turns
    // the masking off again.
    label->setUsePasswordCharacter (style == "Password");
    label->repaint();
    label->setJustificationType (juce::Justification (ApiHelpers::getJustification (prop (SL::Alignment).toString())));
}

void LabelWrapper::updateColours()
{
    auto* label = getLabel();
    auto* sc = getScriptComponent();

    if (label == nullptr || sc == nullptr)
        return;

    using Content = ScriptingApi::Content;
    const auto text = Content::colourFromVar (sc->getScriptObjectPropertyByIndex (SC::TextColour));
    const auto bg = Content::colourFromVar (sc->getScriptObjectPropertyByIndex (SC::BgColour));
    const auto item = Content::colourFromVar (sc->getScriptObjectPropertyByIndex (SC::ItemColour));

    label->setColour (juce::Label::textColourId, text);
    label->setColour (juce::Label::backgroundColourId, bg);
    // Editing uses the same background and text colours as the resting label, so opening the
    // editor doesn't change its look.
    label->setColour (juce::Label::backgroundWhenEditingColourId, bg);
    label->setColour (juce::Label::textWhenEditingColourId, text);
    label->setColour (juce::TextEditor::highlightColourId, text);
    // The selection is filled with the text colour, so selected text needs the opposite. A
    // contrast of 1.0 gives black for white text and white for black text.
    label->setColour (juce::TextEditor::highlightedTextColourId, text.contrasting (1.0f));
    label->setColour (juce::TextEditor::focusedOutlineColourId, item);
    label->setColour (juce::CaretComponent::caretColourId, text);
    label->setColour (juce::Label::outlineColourId, item);
}

void LabelWrapper::updateEditing()
{
    auto* label = getLabel();
    auto* sc = getScriptComponent();

    if (label == nullptr || sc == nullptr)
        return;

    const bool editable = (bool) sc->getScriptObjectPropertyByIndex (SL::Editable);
    const bool multiline = (bool) sc->getScriptObjectPropertyByIndex (SL::Multiline);

    setTextFromValue();
    // One click opens the editor, a double click has no part of its own, and losing the focus
    // keeps the typed text instead of discarding it.
    label->setEditable (editable, false, false);
    label->setWantsKeyboardFocus (editable);
    label->setFocusContainerType (editable ? juce::Component::FocusContainerType::focusContainer
                                           : juce::Component::FocusContainerType::none);
    // A label that isn't editable lets mouse clicks through to whatever lies beneath it.
    label->setInterceptsMouseClicks (editable, editable);
    label->setMultiline (multiline);
}

void LabelWrapper::labelTextChanged (juce::Label* l)
{
    if (l != nullptr && l == getComponent())
        storeEditedText (l->getText());
}

void LabelWrapper::storeEditedText (const juce::String& text)
{
    auto* sc = getScriptComponent();

    if (sc == nullptr)
        return;

    // The model is written under the script lock; a busy engine gets the last edit later.
    const MessageThreadScriptLock sl (getHost().getEngine());
    // The retry may run after this wrapper has been deleted, for example when the interface is
    // rebuilt, so it must not hold a plain pointer.
    juce::WeakReference<ScriptCreatedComponentWrapper> safeThis (this);

    // Without the lock nothing is written now. The retry runs this whole method again with the
    // same text and looks the script component up afresh.
    if (! getHost().lockModelOrRetry (sl, &editedTextKey, [safeThis, text]
                                      {
                                          if (auto* w = dynamic_cast<LabelWrapper*> (safeThis.get()))
                                              w->storeEditedText (text);
                                      }))
        return;

    const juce::var value (text);
    // The value is stored before the callback runs, and the callback is handed what the component
    // reports back, so both agree.
    sc->setValue (value);

    if (getHost().getProcessor() != nullptr)
        getHost().getScriptProcessor().controlCallback (sc, sc->getValue());
}

} // namespace orva::ScriptCreatedComponentWrappers
