#pragma once

// The knob of a node's parameter in the graph editor: bound to the
// parameter's tree (value and range), following the macro connections and
// the modulation that drive it, the drop target of connection drags, drawn
// from two filmstrips with a text box below.

#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/core/services/PooledUIUpdater.h"
#include "engine/core/services/ValueTreeHelpers.h"
#include "engine/node_graph/NodeContainer.h"
#include "engine/node_graph/NodeParameter.h"
#include "interface/look/NiceLabel.h"

namespace nodeloom
{

/** Draws a parameter knob: a knob-body frame turned by the value and a ring
    frame that follows the modulated value, both from 128-frame strips. */
class ParameterKnobLookAndFeel : public juce::LookAndFeel_V3
{
public:
    /** The text box: the parameter's name while the knob is idle, the value
        while it is hovered, dragged or edited. */
    class SliderLabel : public orva::NiceLabel
    {
    public:
        explicit SliderLabel (juce::Slider& s);

        void updateText();

        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void resized() override;
        void editorShown (juce::TextEditor* editor) override;

    private:
        juce::Component::SafePointer<juce::Slider> slider;

        JUCE_DECLARE_WEAK_REFERENCEABLE (SliderLabel)
    };

    ParameterKnobLookAndFeel();

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider& s) override;
    juce::Label* createSliderTextBox (juce::Slider& s) override;
    juce::Font getLabelFont (juce::Label& l) override;

    static constexpr int numFrames = 128;
    static constexpr int frameSize = 96;

    /** The strips (96 wide, 128 square frames stacked), drawn once and kept in the image cache. */
    static juce::Image getKnobStrip();
    static juce::Image getRingStrip();

    /** The frame of a proportion 0..1 of the range (clamped). */
    static int frameIndexFor (double proportion) noexcept;

private:
    juce::Image knobImage, ringImage;
};

//==============================================================================
/** The knob of one parameter of one node. Message thread. */
class ParameterSlider : public juce::Slider,
                        public juce::Slider::Listener,
                        public juce::DragAndDropTarget,
                        public orva::PooledUIUpdater::SimpleTimer
{
public:
    ParameterSlider (NodeBase* node, int parameterIndex);
    ~ParameterSlider() override;

    /** The macro parameters of the node's containers that drive this parameter, nearest first. */
    juce::Array<NodeContainer::MacroParameter*> getConnectedMacroParameters() const;

    /** A connection tree whose "NodeId" and "ParameterId" name this parameter. */
    bool matchesConnection (const juce::ValueTree& connection) const;

    /** Recomputes whether the value is driven from elsewhere (disabled) and
        whether the ring follows the modulated value (timer running). */
    void checkEnabledState();

    NodeBase* getNode() const;

    bool isShowingModulation() const noexcept { return isModulated; }
    bool isValueLocked() const noexcept { return valueLocked; }
    double getModValue() const noexcept { return modValue; }
    bool isDragHovering() const noexcept { return dragOverState != -1; }

    /** Whether the pooled timer is registered (the ring polls the parameter). */
    bool isTimerRunning() const noexcept { return timerRunning; }

    // juce::Slider
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    double getValueFromText (const juce::String& text) override;
    juce::String getTextFromValue (double value) override;

    // juce::Slider::Listener
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    // juce::DragAndDropTarget
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    void timerCallback() override;

    /** Called on a right click; the parameter's editor popup is shown from here (none yet). */
    std::function<void (ParameterSlider&)> onEditParameter;

    juce::WeakReference<NodeBase::Parameter> parameterToControl; // null once the parameter is gone
    juce::ValueTree pTree;                                        // the parameter's tree

private:
    struct OpTypeWatch
    {
        juce::ValueTree connection;
        std::unique_ptr<orva::valuetree::PropertyListener> listener;
    };

    void watchOpType (const juce::ValueTree& connection);
    void updateRange (const juce::Identifier&, const juce::var&);
    void updateOnOpTypeChange (const juce::Identifier&, const juce::var&);
    void updateOnConnectionChange (juce::ValueTree child, bool wasAdded);
    void startTimerIfStopped();
    void stopTimerIfRunning();
    ParameterKnobLookAndFeel::SliderLabel* getSliderLabel();

    orva::valuetree::RecursiveTypedChildListener connectionListener;
    std::vector<OpTypeWatch> opTypeListeners;
    orva::valuetree::PropertyListener valueListener;
    orva::valuetree::PropertyListener rangeListener;

    int dragOverState = -1;
    double modValue = 0.0;
    bool isModulated = false;
    bool valueLocked = false;
    bool timerRunning = true;

    ParameterKnobLookAndFeel laf;
    juce::WeakReference<NodeBase> node;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSlider)
};

} // namespace nodeloom
