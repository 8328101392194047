#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva
{

/** A one-line strip showing the tooltip of the control under the mouse,
    for controls inside the same ModalBaseWindow. A text holds for 20 ticks
    after the mouse left it for a control without a tooltip, then fades over
    10; outside the host window the bar keeps its state. Message thread. */
class TooltipBar : public juce::Component,
                   public juce::Timer
{
public:
    enum ColourIds
    {
        backgroundColour = 0x100,
        iconColour = 0x1,
        textColour = 0x10
    };

    TooltipBar();
    ~TooltipBar() override;

    void setNewText (const juce::String& text);
    void clearText();

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override {}

    /** What the bar does for the component under the mouse (null for none). */
    void update (juce::Component* underMouse);

    juce::String getCurrentText() const;

    /** The font of the text; repaints. */
    void setFont (const juce::Font& newFont);
    const juce::Font& getFont() const noexcept { return font; }
    float getAlpha() const noexcept { return alpha; }
    bool isFading() const noexcept { return fading; }

    bool showInfoIcon = true;

private:
    juce::Font font;
    float alpha = 0.0f;
    bool fading = false;
    juce::String currentText;
    juce::Path infoIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipBar)
};

} // namespace orva
