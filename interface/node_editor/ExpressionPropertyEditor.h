#pragma once

// The editor of a node property that holds a formula of "input": a one-line
// text field and, beside it, a small plot of the formula over 0..1; a click on
// the plot opens a larger one with the extremes, a hover readout and the
// compiler's message.

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/dsp_language/api/CodeSeams.h"

#include <vector>

namespace nodeloom
{

/** Message thread only: every compile runs here, on the display's own
    compiled function, never on the node's audio processing. */
class ExpressionPropertyComponent : public juce::PropertyComponent
{
public:
    /** The content of the property row: the text field and the preview. */
    class Comp : public juce::Component,
                 public juce::KeyListener
    {
    public:
        /** The plot of the formula over inputs 0..1. The preview samples 32
            points, the large display 128; both rebuild on every change of
            the value and on every resize, never while the user types. */
        class Display : public juce::Component,
                        public juce::Value::Listener
        {
        public:
            static constexpr int previewPoints = 32, largePoints = 128, largeSize = 300;

            Display (const juce::Value& v, bool isPreview);
            ~Display() override;

            void mouseMove (const juce::MouseEvent& e) override;
            void mouseExit (const juce::MouseEvent& e) override;
            void mouseDown (const juce::MouseEvent& e) override;
            void paint (juce::Graphics& g) override;
            void resized() override;
            void valueChanged (juce::Value&) override;

            /** Opens a large display on the same value in a call-out box
                over this one, in the enclosing graph window when there is one. */
            void openLargeDisplay();

            /** Compiles the formula and samples it; see the class comment. */
            void rebuildCurve();

            bool isValid() const noexcept { return valid; }
            bool isEmpty() const noexcept { return empty; }
            bool isPreview() const noexcept { return preview; }
            double getMinimum() const noexcept { return minimum; }
            double getMaximum() const noexcept { return maximum; }
            const juce::Path& getCurve() const noexcept { return curve; }
            const std::vector<double>& getValues() const noexcept { return values; }
            juce::String getStatusText() const { return label.getText(); }
            const juce::Label& getLabel() const noexcept { return label; }

            /** Whole values as an integer and ".0", others with six significant digits. */
            static juce::String formatNumber (double v);

            /** The hover readout's box for the hover point (x, y fractions of
                the size), kept inside the width; empty without samples. */
            juce::Rectangle<int> getHoverBox (juce::Point<float> hover) const;

        private:
            juce::Value value;
            juce::Label label;
            bool preview;
            tamo::ExpressionFunction::Ptr function;
            bool empty = false;
            bool valid = false;
            juce::Path curve;
            juce::Point<float> hoverPosition;
            std::vector<double> values;
            double minimum = 0.0, maximum = 0.0;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Display)
        };

        explicit Comp (const juce::Value& v);
        ~Comp() override;

        void resized() override;

        /** Return without Shift, Ctrl or Alt stores the text into the value. */
        using juce::Component::keyPressed;
        bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

        juce::TextEditor editor;
        Display display;

    private:
        juce::Value value;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Comp)
    };

    /** Named after the property, 32 pixels high, over the value given. */
    ExpressionPropertyComponent (const juce::Identifier& propertyId, const juce::Value& v);

    /** Over the tree's property (synchronous updates, through the undo manager). */
    ExpressionPropertyComponent (const juce::ValueTree& data, const juce::Identifier& propertyId, juce::UndoManager* um);

    /** The content follows the value by itself. */
    void refresh() override {}

    Comp comp;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExpressionPropertyComponent)
};

} // namespace nodeloom
