#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva
{

/** The engine's device type: 0 is the desktop, the only one this program runs as. */
extern int currentDeviceType;

//==============================================================================
/** Text and toggle buttons of the engine's tool windows: a translucent white
    button with white text; toggle buttons as a check icon, the text beside
    it and a faint line along the bottom. */
class BlackTextButtonLookAndFeel : public juce::LookAndFeel_V3
{
public:
    BlackTextButtonLookAndFeel();
    ~BlackTextButtonLookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& colour,
                               bool isHighlighted, bool isDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isHighlighted, bool isDown) override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool isHighlighted, bool isDown) override;

    juce::Colour textColour { juce::Colours::white };
    juce::Font font;
    juce::Image onImage, offImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlackTextButtonLookAndFeel)
};

//==============================================================================
/** A widget whose content can be copied and pasted (a table's points, say).
    Mouse-down asks for the copy-and-paste focus; no copy-and-paste handler
    is installed in this program, so the focus is never given and nothing
    is drawn selected. Message thread. */
class CopyPasteTarget
{
public:
    virtual ~CopyPasteTarget();

    virtual juce::String getObjectTypeName() = 0;
    virtual void copyAction() = 0;
    virtual void pasteAction() = 0;

    /** Asks the installed handler (none in this program) for the focus. */
    void grabCopyAndPasteFocus();

    /** Over the children: a one-pixel outline in 0x4c90ffb1 while selected. */
    void paintOutlineIfSelected (juce::Graphics& g);

    bool isSelected() const noexcept { return selected; }

private:
    bool selected = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CopyPasteTarget)
};

//==============================================================================
/** A view that can show documentation about itself (the node components, the
    code editor and its completion popup implement it). */
class ComponentWithDocumentation
{
public:
    virtual ~ComponentWithDocumentation() = default;

    /** The markdown text that documents the view. */
    virtual juce::String getMarkdownDescription() const = 0;
};

} // namespace orva
