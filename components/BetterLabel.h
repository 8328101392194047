#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "presets/browser/PresetBrowserChildComponentBase.h"

namespace orva
{

/** A label that can run its text-changed hook when Return closes its editor
    with the text unchanged (on by default). */
class NiceLabel : public juce::Label
{
public:
    using juce::Label::Label;

    bool returnWithUnchangedTextSendsChange = true;

    void textEditorReturnKeyPressed (juce::TextEditor& ed) override
    {
        const bool unchanged = ed.getText() == getText();
        juce::Label::textEditorReturnKeyPressed (ed);

        if (unchanged && returnWithUnchangedTextSendsChange)
        {
            textWasChanged();
            callChangeListeners();
        }
    }
};

/** A label of the preset browser: a faint highlight behind the drawing font. */
class BetterLabel : public NiceLabel,
                    public PresetBrowserChildComponentBase
{
public:
    explicit BetterLabel (PresetBrowser* browser) : PresetBrowserChildComponentBase (browser) {}

    void refreshLook() override
    {
        auto& m = getDrawingMethods();
        setColour (juce::Label::backgroundColourId, m.highlightColour.withAlpha ((juce::uint8) 0x19));
        setFont (m.font);
    }
};

} // namespace orva
