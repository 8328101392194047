// stand-in: replaced by the real class at merge
#include "interface/node_editor/DspNetworkGraph.h"

namespace nodeloom
{

DspNetworkGraph::DspNetworkGraph (DspNetwork* n) : network (n) {}
DspNetworkGraph::~DspNetworkGraph() = default;
DspNetwork* DspNetworkGraph::getNetwork() const { return network.get(); }
void DspNetworkGraph::rebuildNodes() {}

} // namespace nodeloom
