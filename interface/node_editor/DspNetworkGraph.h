// stand-in: replaced by the real class at merge
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/node_graph/DspNetwork.h"

namespace nodeloom
{

class DspNetworkGraph : public juce::Component
{
public:
    explicit DspNetworkGraph (DspNetwork* network);
    ~DspNetworkGraph() override;

    class ScrollableParent;

    DspNetwork* getNetwork() const;
    void rebuildNodes();

private:
    DspNetwork* network = nullptr;
};

} // namespace nodeloom
