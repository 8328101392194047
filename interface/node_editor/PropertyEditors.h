#pragma once

// The editors of single properties of a network's trees: a colour with a
// swatch and a selector, an on/off toggle, a bar slider whose range widens to
// a typed value, and the factory that picks an editor by property id.

#include <juce_gui_extra/juce_gui_extra.h>

#include "interface/look/PanelLookAndFeels.h"

namespace nodeloom
{

class DspNetwork;

/** A colour property ("NodeColour"): the colour as "#AARRGGBB" text (typed
    hexadecimal digits store a new colour) beside a swatch; a click on the
    swatch opens a colour selector in a call-out box. Message thread. */
class ColourSelectorPropertyComponent : public juce::PropertyComponent
{
public:
    class ColourComp : public juce::Component,
                       public juce::Label::Listener,
                       public juce::ChangeListener
    {
    public:
        /** The selector of the call-out box; changes go to the colour
            component while it exists. */
        class Popup : public juce::Component,
                      private juce::ChangeListener
        {
        public:
            explicit Popup (ColourComp& parent);
            ~Popup() override;

            void resized() override;

            juce::ColourSelector selector;

        private:
            void changeListenerCallback (juce::ChangeBroadcaster* b) override;

            juce::Component::SafePointer<ColourComp> parent;
        };

        ColourComp();
        ~ColourComp() override;

        /** Shows the colour: "#" + eight upper-case hexadecimal digits, and a
            highlight that contrasts with it. Stores nothing. */
        void setDisplayedColour (juce::Colour c);

        /** Stores the colour as a 32-bit integer in the enclosing property component's value. */
        void setColourValue (juce::Colour c);

        juce::Colour getColour() const noexcept { return colour; }

        void paint (juce::Graphics& g) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent& e) override;
        void labelTextChanged (juce::Label* l) override;
        void changeListenerCallback (juce::ChangeBroadcaster* b) override;

        juce::Label label;

    private:
        juce::Colour colour { (juce::uint32) 0 };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColourComp)
    };

    ColourSelectorPropertyComponent (juce::ValueTree tree, const juce::Identifier& id, juce::UndoManager* um);

    /** Reads the stored colour (the node colours' text rule) and shows it. */
    void refresh() override;

    juce::Value value;
    ColourComp colourComp;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColourSelectorPropertyComponent)
};

//==============================================================================
/** An on/off property ("Enabled", "LockNumChannels"): a button reading
    "Enabled" or "Disabled" that toggles the stored bool. */
class ToggleButtonPropertyComponent : public juce::PropertyComponent,
                                      public juce::Value::Listener,
                                      public juce::Button::Listener
{
public:
    ToggleButtonPropertyComponent (juce::ValueTree tree, const juce::Identifier& id, juce::UndoManager* um);
    ~ToggleButtonPropertyComponent() override;

    void refresh() override {}

    /** The button's state and text from the value, without a notification. */
    void updateState (const juce::var& v);

    void buttonClicked (juce::Button* b) override;
    void valueChanged (juce::Value& v) override;

    orva::OvPropertyPanelLookAndFeel laf;
    juce::TextButton button;
    juce::Value value;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleButtonPropertyComponent)
};

//==============================================================================
/** A range end ("MinValue", "MaxValue"): a bar slider over "LowerLimit" ..
    "UpperLimit" (0 .. 1 when missing) in "StepSize" steps (0.01), widened to
    include the stored value; a typed value outside the range widens it
    instead of being limited. */
class SliderWithLimit : public juce::PropertyComponent
{
public:
    class SliderWithLimitSetter : public juce::Slider
    {
    public:
        class Laf : public juce::LookAndFeel_V3
        {
        public:
            void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle style,
                                   juce::Slider& s) override;
            juce::Label* createSliderTextBox (juce::Slider& s) override;
        };

        SliderWithLimitSetter();
        ~SliderWithLimitSetter() override;

        /** The number; a finite one outside the range widens it, with a step
            of one more decimal than the number has (at most 0.00001). A text
            that is no finite number keeps the value. */
        double getValueFromText (const juce::String& text) override;

        /** Whole numbers with ".0". */
        juce::String getTextFromValue (double v) override;

        Laf laf;
    };

    SliderWithLimit (juce::ValueTree tree, const juce::Identifier& id, juce::UndoManager* um);
    ~SliderWithLimit() override;

    void refresh() override {}

    SliderWithLimitSetter slider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderWithLimit)
};

//==============================================================================
/** The editor of one property of a network tree, chosen by the id after its
    last ".": the colour, toggle and limited-range editors above, choices for
    "Converter" and "OpType", a multi-line text for "Comment", a text editor
    for every other id. Bound through the undo manager; the caller owns it. */
juce::PropertyComponent* createPropertyComponent (juce::ValueTree tree, const juce::Identifier& id,
                                                  juce::UndoManager* um, DspNetwork* network);

} // namespace nodeloom
