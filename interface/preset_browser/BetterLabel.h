#pragma once

#include "interface/look/NiceLabel.h"
#include "interface/preset_browser/PresetBrowserChildComponentBase.h"

namespace orva
{

/** A label of the preset browser: a faint highlight behind the drawing font. */
class BetterLabel : public NiceLabel,
                    public PresetBrowserChildComponentBase
{
public:
    explicit BetterLabel (PresetBrowser* browser) : PresetBrowserChildComponentBase (browser) {}

    /** White text, caret and selected text while editing, no outlines. */
    void setEditColours()
    {
        setColour (juce::Label::textColourId, juce::Colours::white);
        setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
        setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
        setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
        setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
        setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    }

    void refreshLook() override
    {
        auto& m = getDrawingMethods();
        setColour (juce::Label::backgroundColourId, m.highlightColour.withAlpha ((juce::uint8) 0x19));
        setFont (m.font);
    }
};

} // namespace orva
