#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orva
{

/** A label that can run its text-changed hook when Return closes its editor
    with the text unchanged (on by default). */
class NiceLabel : public juce::Label
{
public:
    using juce::Label::Label;

    bool returnWithUnchangedTextSendsChange = true;

    /** After Return or Escape closed the editor (the text kept or dropped). */
    std::function<void()> onReturnKey, onEscapeKey;

    void textEditorReturnKeyPressed (juce::TextEditor& ed) override
    {
        const bool unchanged = ed.getText() == getText();
        juce::Label::textEditorReturnKeyPressed (ed);

        if (unchanged && returnWithUnchangedTextSendsChange)
        {
            textWasChanged();
            callChangeListeners();
        }

        if (onReturnKey && ! closingFromOutside)
            onReturnKey();
    }

    /** A click outside, or a change while the focus is elsewhere, closes the
        editor as the framework does, without the key hooks. */
    void inputAttemptWhenModal() override
    {
        const juce::ScopedValueSetter<bool> outside (closingFromOutside, true);
        juce::Label::inputAttemptWhenModal();
    }

    void textEditorTextChanged (juce::TextEditor& ed) override
    {
        const juce::ScopedValueSetter<bool> outside (closingFromOutside, true);
        juce::Label::textEditorTextChanged (ed);
    }

    void textEditorEscapeKeyPressed (juce::TextEditor& ed) override
    {
        juce::Label::textEditorEscapeKeyPressed (ed);

        if (onEscapeKey && ! closingFromOutside)
            onEscapeKey();
    }

private:
    bool closingFromOutside = false;
};

} // namespace orva
