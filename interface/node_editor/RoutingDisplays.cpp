/*
 * Paints a bar in the connection colour of a send or receive node: the timer callback copies the
 * node's state into two fields, and painting reads only those.
 */
#include "interface/node_editor/RoutingDisplays.h"

#include "engine/node_graph/RoutingNodes.h"

namespace nodeloom
{
namespace routing
{

SendBaseComponent::SendBaseComponent (OrvaDspBase* object, orva::PooledUIUpdater* updater) : ExtraComponent<OrvaDspBase> (object, updater)
{
    setOpaque (false);
    // Reads the state once now, so that the first paint needn't wait for an updater tick.
    timerCallback();
    setSize (128, 5);
}

void SendBaseComponent::timerCallback()
{
    auto* s = dynamic_cast<SendBase*> (getObject());

    if (s == nullptr)
        return;

    const bool connected = s->hasConnection();
    const auto colour = s->connectionColour();

    if (connected != shownConnected || colour != shownColour)
    {
        shownConnected = connected;
        shownColour = colour;
        repaint();
    }
}

void SendBaseComponent::paint (juce::Graphics& g)
{
    if (! shownConnected)
        return;

    g.setColour (shownColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.5f);
}

} // namespace routing
} // namespace nodeloom
