#pragma once

// The display of a pre-built network: the displays of chosen children,
// stacked from the top.

#include "interface/node_editor/ModulationDisplays.h"

namespace nodeloom
{

class HardcodedNode;

/** Owns one display per display id whose child offers one (first child of
    that id; the others are left out), each made 256 wide and placed below
    the previous one; the component is 256 wide and as high as they are
    together. Message thread. */
class HardcodedNodeComponent : public juce::Component,
                               public ExtraDisplay
{
public:
    static constexpr int width = 256;

    HardcodedNodeComponent (HardcodedNode& node, const juce::StringArray& displayIds, orva::PooledUIUpdater* updater);
    ~HardcodedNodeComponent() override;

    void resized() override;

    int getNumChildDisplays() const noexcept { return displays.size(); }
    juce::Component* getChildDisplay (int index) const noexcept { return displays[index]; }

private:
    juce::OwnedArray<juce::Component> displays;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HardcodedNodeComponent)
};

/** Gives the pre-built networks this display (HardcodedNodeDisplays). Part of installNodeDisplays(). */
void installHardcodedNodeDisplays();

} // namespace nodeloom
