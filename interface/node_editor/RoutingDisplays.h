#pragma once

// The bar of a send or a receive node: the pair's colour while connected.

#include "interface/node_editor/ModulationDisplays.h"

namespace nodeloom
{
namespace routing
{
class SendBase;

/** Fills its area in the pair's colour while the shown send or receive is
    connected, else paints nothing; it checks on every updater tick and
    repaints on a change. 128 x 5 until the editor lays it out. */
class SendBaseComponent : public ExtraComponent<OrvaDspBase>
{
public:
    SendBaseComponent (OrvaDspBase* object, orva::PooledUIUpdater* updater);

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    bool isShownConnected() const noexcept { return shownConnected; }
    juce::Colour getShownColour() const noexcept { return shownColour; }

private:
    bool shownConnected = false;
    juce::Colour shownColour;
};

} // namespace routing
} // namespace nodeloom
