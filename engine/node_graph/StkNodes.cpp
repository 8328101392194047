/*
 * Fills the "stk" factory with the toolkit's units, wrapping each description in a node of one or
 * numPolyVoices voices, and holds the process-wide lock and warning switch those nodes share.
 */
#include "engine/node_graph/StkNodes.h"

#include "engine/node_graph/NodeFactory.h"
#include "engine/node_graph/OrvaDspNodeBase.h"

namespace nodeloom
{
namespace stk
{

std::mutex& ToolkitRate::getLock() noexcept
{
    // Made on the first call, so construction order between files doesn't matter.
    static std::mutex lock;
    return lock;
}

void ToolkitRate::initialiseToolkit()
{
    static std::once_flag once;
    std::call_once (once, [] { ::stk::Stk::showWarnings (false); });
}

namespace
{
template <class H>
void registerStkMono (NodeFactory& f)
{
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<WrapperBase<H, 1>>> (H::nodeId));
}

/** The 256-voice item to the polyphonic list, then the mono one. */
template <class H>
void registerStkPair (NodeFactory& f)
{
    f.registerPolyNode (NodeFactory::makeItem<OrvaDspNodeBase<WrapperBase<H, numPolyVoices>>> (H::nodeId));
    registerStkMono<H> (f);
}
} // namespace

void registerStkNodes (NodeFactory& f)
{
    registerStkPair<helper::DelayA> (f);
    registerStkPair<helper::DelayL> (f);
    // These three get no polyphonic item: one object processes the signal of all voices.
    registerStkMono<helper::JCRev> (f);
    registerStkMono<helper::PRCRev> (f);
    registerStkMono<helper::Chorus> (f);
    // With two sets, the polyphonic item builds 2 x 256 = 512 filters.
    registerStkPair<helper::FormSwep> (f);
    registerStkPair<helper::Plucked> (f);
    registerStkPair<helper::Guitar> (f);
}

StkFactory::StkFactory (DspNetwork* n) : NamedNodeFactory (n, "stk") { registerStkNodes (*this); }

} // namespace stk
} // namespace nodeloom
