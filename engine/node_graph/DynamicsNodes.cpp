/*
 * Fills in the parameter lists, plotter display and factory entries of the dynamics nodes, and the
 * follower's prepare. Each parameter callback ends in setParameter(), which posts the value under
 * its index; takeChanges() later hands it to the kernel or follower. The callbacks hold a bare
 * pointer to their node, so the node must outlive them.
 */
#include "engine/node_graph/DynamicsNodes.h"

#include "engine/node_graph/CoreNodes.h"
#include "engine/node_graph/NodeFactory.h"
#include "engine/node_graph/OrvaDspNodeBase.h"

namespace nodeloom
{
namespace dynamics
{

template <class Kernel>
void dynamics_wrapper<Kernel>::createParameters (juce::Array<ParameterData>& d)
{
    using core::rangeWithCentre;

    const auto add = [&] (const char* id, juce::NormalisableRange<double> range, double defaultValue, Index index)
    {
        ParameterData p (id, range, defaultValue);
        p.callback = [this, index] (double v) { setParameter (index, v); };
        d.add (p);
    };

    // The defaults repeat the constructor's initial values 0, 50, 50 and 1; change both together.
    add ("Threshhold", rangeWithCentre (-100.0, 0.0, 0.1, -12.0), 0.0, threshold);
    add ("Attack", rangeWithCentre (0.0, 250.0, 0.1, 50.0), 50.0, attack);
    add ("Release", rangeWithCentre (0.0, 250.0, 0.1, 50.0), 50.0, release);
    // Listed for every kernel, but takeChanges() drops it unless the kernel is the compressor,
    // where a ratio of 4 arrives as 0.25.
    add ("Ratio", rangeWithCentre (1.0, 32.0, 0.1, 4.0), 1.0, ratio);
}

template <class Kernel>
ExtraDisplay* dynamics_wrapper<Kernel>::createExtraComponent (orva::PooledUIUpdater* u)
{
    return NodeDisplays::create (NodeDisplays::Kind::modulationPlotter, *this, u);
}

// The header declares these extern and the two bodies above are here, so a further kernel needs a
// line in both places.
template class dynamics_wrapper<tovik_simple::SimpleGate>;
template class dynamics_wrapper<tovik_simple::SimpleComp>;
template class dynamics_wrapper<tovik_simple::SimpleLimit>;

//==============================================================================
void envelope_follower::createParameters (juce::Array<ParameterData>& d)
{
    using core::rangeWithCentre;

    ParameterData a ("Attack", rangeWithCentre (0.0, 1000.0, 0.1, 50.0), 20.0);
    a.callback = [this] (double v) { setParameter (attack, v); };
    d.add (a);

    ParameterData r ("Release", rangeWithCentre (0.0, 1000.0, 0.1, 50.0), 50.0);
    r.callback = [this] (double v) { setParameter (release, v); };
    d.add (r);
}

void envelope_follower::prepare (PrepareSpecs specs)
{
    preparedChannels = juce::jlimit (1, maxChannels, specs.numChannels);
    takeChanges();

    // A zero, negative, infinite or NaN rate leaves the follower at its previous one, with the
    // posted times already taken.
    if (specs.sampleRate > 0.0 && std::isfinite (specs.sampleRate))
        follower.setSampleRate (specs.sampleRate);
}

//==============================================================================
void registerDynamicsNodes (NodeFactory& f)
{
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<gate>> ("gate"));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<comp>> ("comp"));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<limiter>> ("limiter"));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<envelope_follower>> ("envelope_follower"));
}

} // namespace dynamics
} // namespace nodeloom
