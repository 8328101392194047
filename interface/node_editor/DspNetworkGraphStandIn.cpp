// stand-in: replaced by the real class at merge
#include "interface/node_editor/DspNetworkGraph.h"

namespace nodeloom
{

DspNetworkGraph::DspNetworkGraph (DspNetwork* n) : network (n)
{
    setWantsKeyboardFocus (true);
    rebuildNodes();
}

DspNetworkGraph::~DspNetworkGraph() = default;

DspNetwork* DspNetworkGraph::getNetwork() const { return network; }

void DspNetworkGraph::rebuildNodes() { setSize (400, 300); }

} // namespace nodeloom
