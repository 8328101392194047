/*
 * Registers two signal analysers with the node factory, "fft" and "oscilloscope", each an
 * analyse_base instance wrapped in OrvaDspNodeBase so that it runs as a network node.
 */
#include "engine/node_graph/AnalyserNodes.h"

#include "engine/node_graph/NodeFactory.h"
#include "engine/node_graph/OrvaDspNodeBase.h"

namespace nodeloom
{
namespace analyse
{

void registerAnalyserNodes (NodeFactory& f)
{
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<analyse_base<Helpers::FFT>>> ("fft"));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<analyse_base<Helpers::Oscilloscope>>> ("oscilloscope"));
}

} // namespace analyse
} // namespace nodeloom
