#pragma once

// The strip of a container's macro parameters under its header: a knob per
// parameter, a button that adds one (asking its name) and one that turns
// the knobs into sources of connection drags.

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/look/PanelLookAndFeels.h"
#include "interface/paths/PathFactory.h"

namespace nodeloom
{

class ContainerComponent;
class MacroParameterSlider;

/** Message thread. */
class ContainerParameterList : public juce::Component,
                               public juce::Button::Listener,
                               public juce::ValueTree::Listener,
                               private juce::AsyncUpdater
{
public:
    /** "add" and "drag". */
    class Factory : public orva::PathFactory
    {
    public:
        juce::String getId() const override { return "ParameterEditIcons"; }
        juce::Path createPath (const juce::String& id) override;
    };

    explicit ContainerParameterList (ContainerComponent& parent);
    ~ContainerParameterList() override;

    void rebuildSliders();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;

    void valueTreeChildAdded (juce::ValueTree& parentTree, juce::ValueTree&) override { parameterListChanged (parentTree); }
    void valueTreeChildRemoved (juce::ValueTree& parentTree, juce::ValueTree&, int) override { parameterListChanged (parentTree); }
    void valueTreeChildOrderChanged (juce::ValueTree& parentTree, int, int) override { parameterListChanged (parentTree); }

    /** Asks a name ("Already there" for one the container has) and adds the
        parameter: 0 to 1, step 0.01, skew 1, value 1. Returns at once. */
    void addParameter();

    const juce::OwnedArray<MacroParameterSlider>& getSliders() const noexcept { return sliders; }

    ContainerComponent& parent;
    juce::ValueTree parameterTree;
    Factory pathFactory;
    orva::OrvaShapeButton dragButton, addButton;

private:
    /** The knobs are rebuilt on the message thread, whichever thread changed the list. */
    void parameterListChanged (const juce::ValueTree& parentTree);
    void handleAsyncUpdate() override { rebuildSliders(); }
    void nameEntered (const juce::String& name);

    juce::OwnedArray<MacroParameterSlider> sliders;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ContainerParameterList)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContainerParameterList)
};

} // namespace nodeloom
