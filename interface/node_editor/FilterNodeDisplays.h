#pragma once

// The display of a filter node: its response curve, following the
// coefficients its filter reports.

#include "interface/node_editor/ModulationDisplays.h"
#include "interface/widgets/FilterGraph.h"

namespace nodeloom
{
namespace filters
{

/** One band of a FilterGraph fed with the node's coefficients on the
    updater's ticks; only a change of the five coefficients redraws. Until a
    first set arrives that is not five zeros, the band keeps the graph's
    initial curve. Message thread. */
class FilterNodeGraph : public ExtraComponent<OrvaDspBase>
{
public:
    FilterNodeGraph (OrvaDspBase* node, orva::PooledUIUpdater* updater);
    ~FilterNodeGraph() override;

    void timerCallback() override;
    void resized() override;

    const orva::FilterGraph& getGraph() const noexcept { return filterGraph; }

private:
    juce::IIRCoefficients lastCoefficients;
    orva::FilterGraph filterGraph { 1 };
};

} // namespace filters
} // namespace nodeloom
