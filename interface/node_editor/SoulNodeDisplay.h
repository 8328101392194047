#pragma once

// The patch node's display: the patch name on the colour of the node's
// state, the reason of a failed load as its tooltip.

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/node_graph/SoulNode.h"

namespace nodeloom
{

/** 200 x 30; repaints itself while the state or the reason changes. Message thread. */
class SoulComponent : public juce::Component,
                      public juce::SettableTooltipClient,
                      public ExtraDisplay,
                      private juce::Timer
{
public:
    explicit SoulComponent (SoulNode& node);
    ~SoulComponent() override;

    void paint (juce::Graphics& g) override;

    /** The fill of a state: white, orange, yellow, green, red, else transparent; desaturated and dark. */
    static juce::Colour getStateColour (int state);

private:
    void timerCallback() override;

    juce::WeakReference<SoulNode> node;
    int shownState = -1;
    juce::String shownName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoulComponent)
};

/** Gives the patch nodes this display. Part of installNodeDisplays(). */
void installSoulNodeDisplays();

} // namespace nodeloom
