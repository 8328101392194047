#pragma once

#include "interface/controls/MultilineLabel.h"
#include "engine/scripting/content/ScriptLabel.h"
#include "interface/script_view/ScriptCreatedComponentWrapper.h"

namespace orva
{
class MainController;
}

namespace orva::ScriptCreatedComponentWrappers
{

/** The view of a script label: a MultilineLabel showing the label's value as
    its text. An edit becomes the label's value and runs the control callback.
    Message thread.
*/
class LabelWrapper : public ScriptCreatedComponentWrapper,
                     public juce::Label::Listener
{
public:
    LabelWrapper (ScriptContentComponent& host, int index);
    ~LabelWrapper() override;

    void applyProperty (int propertyIndex, const juce::var& newValue) override;
    void applyAllProperties() override;
    void applyValue (const juce::var& newValue) override;

    void labelTextChanged (juce::Label* l) override;
    void editorShown (juce::Label*, juce::TextEditor&) override {}
    void editorHidden (juce::Label*, juce::TextEditor&) override {}

    MultilineLabel* getLabel() const noexcept { return dynamic_cast<MultilineLabel*> (getComponent()); }

    /** Whether the name is one the font rule resolves without the system:
        "Oxygen", "Default", "Source Code Pro" or a custom font of the project. */
    static bool isKnownFontName (const MainController* mc, const juce::String& fontName);

    /** The font of script labels, combo boxes and viewports: the embedded
        Oxygen faces for "Oxygen" and "Default" (bold for the style "Bold"),
        the embedded code face for "Source Code Pro", a custom font of the
        project, else the system font of that name and style. A size that is
        not finite gives 13. */
    static juce::Font getFontFor (const MainController* mc, const juce::String& fontName,
                                  const juce::String& fontStyle, double fontSize);

private:
    void updateFont();
    void updateColours();
    void updateEditing();
    void setTextFromValue();
    void storeEditedText (const juce::String& text);

    // Key of an edited text that waits for the script lock.
    const char editedTextKey = 0;
    juce::String lastReportedFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabelWrapper)
};

} // namespace orva::ScriptCreatedComponentWrappers
