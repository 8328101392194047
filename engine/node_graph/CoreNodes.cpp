/*
 * Fills a node factory with the core node types and holds the one shared hook that builds their
 * editor displays. Class templates over a voice count go through registerPair(); the rest are
 * registered singly or by their own functions. A node's createExtraComponent() reaches the hook
 * through NodeDisplays::create().
 */
#include "engine/node_graph/CoreNodes.h"

#include "engine/node_graph/AudioFileNodes.h"
#include "engine/node_graph/ControlSourceNodes.h"
#include "engine/node_graph/EffectNodes.h"
#include "engine/node_graph/ExpressionNode.h"
#include "engine/node_graph/GeneratorNodes.h"
#include "engine/node_graph/JitNode.h"

#include "engine/node_graph/NodeFactory.h"
#include "engine/node_graph/OrvaDspNodeBase.h"
#include "engine/node_graph/RoutingNodes.h"
#include "engine/node_graph/SoulNode.h"

namespace nodeloom
{

namespace
{
// The function-local static is built on first use, so setMaker() may run even during another
// file's static initialisation.
NodeDisplays::Maker& displayMaker()
{
    static NodeDisplays::Maker maker;
    return maker;
}

/** The 256-voice item to the polyphonic list, then the mono one, both under one id made once. */
template <template <int> class Impl>
void registerPair (NodeFactory& f, const char* nodeId)
{
    f.registerPolyNode (NodeFactory::makeItem<OrvaDspNodeBase<Impl<numPolyVoices>>> (nodeId));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<Impl<1>>> (nodeId));
}
} // namespace

void NodeDisplays::setMaker (Maker m)
{
    // Replaces any earlier maker; create() looks it up on each call, so only later displays come
    // from the new one.
    displayMaker() = std::move (m);
}

ExtraDisplay* NodeDisplays::create (Kind kind, OrvaDspBase& object, orva::PooledUIUpdater* updater)
{
    auto& m = displayMaker();
    // Without a maker the result is null, so callers must cope with having no display.
    return m ? m (kind, object, updater) : nullptr;
}

namespace core
{
void registerCoreNodes (NodeFactory& f)
{
    registerSoulNode (f);
    registerSequencer (f);
    registerPair<ramp_impl> (f, "ramp");
    registerJitNodes (f);
    registerExpressionNode (f);
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<mono2stereo>> ("mono2stereo"));
    registerTable (f);
    registerFixDelay (f);
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<file_player>> ("file_player"));
    registerModulationReader (f);
    registerFm (f);
    registerOscillator (f);
    registerPair<ramp_envelope_impl> (f, "ramp_envelope");
    registerPair<gain_impl> (f, "gain");
    // Keeps one peakValue rather than per-voice data, hence no polyphonic form.
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<peak>> ("peak"));
    registerTempoSync (f);
    registerTimer (f);
    registerMidiSource (f);
    registerPair<smoother_impl> (f, "smoother");
}
} // namespace core

} // namespace nodeloom
