/*
 * Polls a patch node ten times a second and paints its name over a colour picked by its state. The
 * timer callback compares both with the values shown last and repaints only when one differs;
 * paint() then works from those cached values and doesn't touch the node.
 */
#include "interface/node_editor/SoulNodeDisplay.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"

namespace nodeloom
{

SoulComponent::SoulComponent (SoulNode& n) : node (&n)
{
    setSize (200, 30);
    // Fills the shown state and name at once, before the first tick 100 ms later.
    timerCallback();
    startTimer (100);
}

SoulComponent::~SoulComponent()
{
    stopTimer();
}

juce::Colour SoulComponent::getStateColour (int state)
{
    juce::Colour c;

    switch (state)
    {
        case SoulNode::idle:              c = juce::Colour (0xffffffff); break;
        case SoulNode::waitingForPrepare: c = juce::Colour (0xffffa500); break;
        case SoulNode::loading:           c = juce::Colour (0xffffff00); break;
        case SoulNode::ready:             c = juce::Colour (0xff008000); break;
        case SoulNode::error:             c = juce::Colour (0xffff0000); break;
        default:                          c = juce::Colour (0x00000000); break;
    }

    return c.withSaturation (0.2f).withBrightness (0.4f);
}

void SoulComponent::timerCallback()
{
    // The weak reference turns null once the node is deleted; the state then becomes -1, the name
    // empty, and the last tooltip stays.
    auto* n = node.get();
    const int state = n != nullptr ? (int) n->getState() : -1;
    const auto name = n != nullptr ? n->getPatchName() : juce::String();

    if (n != nullptr)
        setTooltip (n->getLastError());

    if (state != shownState || name != shownName)
    {
        shownState = state;
        shownName = name;
        repaint();
    }
}

void SoulComponent::paint (juce::Graphics& g)
{
    g.fillAll (getStateColour (shownState));
    g.setColour (juce::Colours::white);
    g.setFont (orva::PopupLookAndFeel::getBoldFont (14.0f));
    g.drawText (shownName, getLocalBounds(), juce::Justification::centred, true);
}

void installSoulNodeDisplays()
{
    SoulNode::setDisplayMaker ([] (SoulNode& n) -> ExtraDisplay* { return new SoulComponent (n); });
}

} // namespace nodeloom
