/*
 * Enters the filter kinds and two further processors into the node factory. Each filter kind and
 * "fir" goes in twice under one id, as a form with numPolyVoices voices and as a form with one;
 * "convolution" has a single form.
 */
#include "engine/node_graph/FilterNodes.h"

#include "engine/node_graph/AudioFileNodes.h"
#include "engine/node_graph/NodeFactory.h"
#include "engine/node_graph/OrvaDspNodeBase.h"

namespace nodeloom
{
namespace filters
{
namespace
{
/** The 256-voice item to the polyphonic list, then the mono one, both under the kind's own id. */
template <class SubType>
void registerFilter (NodeFactory& f)
{
    using Filter = orva::MultiChannelFilter<SubType>;
    // The static belongs to one instantiation of the template, so each filter kind builds its own
    // identifier once, on the first call.
    const auto id = [] { static const juce::Identifier i = Filter::getFilterTypeId(); return i; };

    // The creators return a new node and keep no pointer to it, so the caller has to take
    // ownership.
    f.registerPolyNode ({ [] (DspNetwork* n, juce::ValueTree t) -> NodeBase* { return new OrvaDspNodeBase<FilterNodeBase<Filter, numPolyVoices>> (n, t); }, id, {} });
    f.registerNode ({ [] (DspNetwork* n, juce::ValueTree t) -> NodeBase* { return new OrvaDspNodeBase<FilterNodeBase<Filter, 1>> (n, t); }, id, {} });
}
} // namespace

void registerFilterNodes (NodeFactory& f)
{
    registerFilter<orva::SimpleOnePoleSubType> (f);
    registerFilter<orva::StateVariableFilterSubType> (f);
    registerFilter<orva::StateVariableEqSubType> (f);
    registerFilter<orva::StaticBiquadSubType> (f);
    registerFilter<orva::LadderSubType> (f);
    registerFilter<orva::RingmodFilterSubType> (f);
    registerFilter<orva::MoogFilterSubType> (f);
    registerFilter<orva::PhaseAllpassSubType> (f);
    registerFilter<orva::LinkwitzRiley> (f);
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<convolution>> ("convolution"));
    f.registerPolyNode (NodeFactory::makeItem<OrvaDspNodeBase<fir_impl<numPolyVoices>>> ("fir"));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<fir_impl<1>>> ("fir"));
}

} // namespace filters
} // namespace nodeloom
