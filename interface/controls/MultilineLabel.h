#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva
{

/** The label of script labels: its editor can take several lines (Return
    starts a new one), and in password mode it shows one "*" per character,
    also while it is edited. Message thread.
*/
class MultilineLabel : public juce::Label
{
public:
    explicit MultilineLabel (const juce::String& name = {});

    void setMultiline (bool shouldBeMultiline) noexcept { multiline = shouldBeMultiline; }
    bool isMultiline() const noexcept { return multiline; }

    void setUsePasswordCharacter (bool shouldUsePassword);
    bool isPasswordMode() const noexcept { return passwordMode; }

    void paint (juce::Graphics& g) override;

protected:
    juce::TextEditor* createEditorComponent() override;

private:
    bool passwordMode = false;
    bool multiline = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultilineLabel)
};

} // namespace orva
