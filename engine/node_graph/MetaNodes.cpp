/*
 * Builds four compound effects out of smaller nodes: a band-pass with a width control, a filtered
 * feedback delay, a tremolo and a transient shaper. For each effect, createParameters registers
 * the children by id, sets their defaults and then wires the outer parameters to child parameters
 * through callbacks. Audio then runs through the children in an order written out by hand, as
 * whole blocks, as runs of frames or frame by frame, after prepare has sized the buffers. A
 * separate tree describes the same network for the editor, with ids, ranges and defaults written
 * out a second time, so a change to the wiring has to be made in both places.
 */
#include "engine/node_graph/MetaNodes.h"

#include "engine/core/processors/ProcessorState.h"
#include "engine/node_graph/NodeFactory.h"

namespace nodeloom
{
namespace meta
{

namespace
{
using namespace PropertyIds;
using Range = juce::NormalisableRange<double>;

// Names of the combiner inputs that createParameters wires up. The same words appear as operation
// strings in the connection records of the trees, so the wired and the described network use one
// vocabulary.
const juce::Identifier setValueInput ("SetValue"), multiplyInput ("Multiply"), addInput ("Add");

//==============================================================================
// The editable networks' trees, as the editor stores them.

juce::ValueTree nodeRecord (const juce::String& id, const juce::String& path, int channels)
{
    // No undo manager is passed here or in the other record builders, so building a tree leaves
    // nothing to undo.
    juce::ValueTree n (Node);
    n.setProperty (ID, id, nullptr);
    n.setProperty (FactoryPath, path, nullptr);
    n.setProperty (NumChannels, channels, nullptr);
    n.setProperty (LockNumChannels, false, nullptr);
    n.setProperty (NodeColour, 0, nullptr);
    n.setProperty (Comment, "", nullptr);
    n.setProperty (CommentWidth, 300, nullptr);
    n.setProperty (BypassRampTimeMs, 20.0, nullptr);
    return n;
}

// The order of the children is the order in which the container lists its nodes, and the trees
// below use it to state the processing order. A ValueTree can have one parent at a time, so a
// child record must be built afresh for every container it goes into.
juce::ValueTree containerRecord (const juce::String& id, const juce::String& path, int channels,
                                 std::initializer_list<juce::ValueTree> children)
{
    auto n = nodeRecord (id, path, channels);
    juce::ValueTree nodes (Nodes);

    // Copying a ValueTree copies a handle, so the loop appends the caller's own records and not
    // duplicates of them.
    for (auto c : children)
        nodes.appendChild (c, nullptr);

    n.appendChild (nodes, nullptr);
    n.appendChild (juce::ValueTree (Parameters), nullptr);
    n.appendChild (juce::ValueTree (Properties), nullptr);
    return n;
}

// The limits are held apart from the range, because some parameters carry limits that differ from
// it. The tremolo's "mul" has a range of 0 to 5 with limits of 0 to 1, for example. The shorter
// overload uses the range itself as the limits.
juce::ValueTree parameterRecord (const juce::String& id, double minValue, double maxValue, double step, double skew, double value,
                                 double lower, double upper)
{
    juce::ValueTree p (Parameter);
    p.setProperty (ID, id, nullptr);
    p.setProperty (MinValue, minValue, nullptr);
    p.setProperty (MaxValue, maxValue, nullptr);
    p.setProperty (LowerLimit, lower, nullptr);
    p.setProperty (UpperLimit, upper, nullptr);
    p.setProperty (StepSize, step, nullptr);
    p.setProperty (SkewFactor, skew, nullptr);
    p.setProperty (Inverted, false, nullptr);
    p.setProperty (Value, value, nullptr);
    return p;
}

juce::ValueTree parameterRecord (const juce::String& id, double minValue, double maxValue, double step, double skew, double value)
{
    return parameterRecord (id, minValue, maxValue, step, skew, value, minValue, maxValue);
}

// The value keeps the type it is given. The delay stores "0" as text where the tremolo stores the
// number 0 under the same property name, so callers choose the type deliberately.
juce::ValueTree propertyRecord (const juce::String& id, const juce::var& value)
{
    juce::ValueTree p (Property);
    p.setProperty (ID, id, nullptr);
    p.setProperty (Value, value, nullptr);
    p.setProperty (Public, false, nullptr);
    return p;
}

// The three lists are appended even when they are empty. Callers depend on that: they fetch
// Parameters or Properties from the finished record and change its contents without checking that
// the child exists.
juce::ValueTree leafRecord (const juce::String& id, const juce::String& path, int channels,
                            std::initializer_list<juce::ValueTree> parameters, std::initializer_list<juce::ValueTree> properties = {},
                            std::initializer_list<juce::ValueTree> targets = {})
{
    auto n = nodeRecord (id, path, channels);
    juce::ValueTree t (ModulationTargets), ps (Parameters), pr (Properties);

    for (auto c : targets)
        t.appendChild (c, nullptr);

    for (auto c : parameters)
        ps.appendChild (c, nullptr);

    for (auto c : properties)
        pr.appendChild (c, nullptr);

    n.appendChild (t, nullptr);
    n.appendChild (ps, nullptr);
    n.appendChild (pr, nullptr);
    return n;
}

// The type decides what the record is: a Connection under a network parameter, or a target under a
// node that sends modulation. An inverted connection is written with its two range ends swapped as
// well, as in 1.0 to 0.0 for the tremolo's mono depth.
juce::ValueTree connectionRecord (const juce::Identifier& type, const juce::String& nodeId, const juce::String& parameterId,
                                  const juce::String& converter, const juce::String& opType, bool inverted,
                                  double minValue, double maxValue, double lower, double upper, double step, double skew)
{
    juce::ValueTree c (type);
    c.setProperty (NodeId, nodeId, nullptr);
    c.setProperty (ParameterId, parameterId, nullptr);
    c.setProperty (Converter, converter, nullptr);
    c.setProperty (OpType, opType, nullptr);
    c.setProperty (Inverted, inverted, nullptr);
    c.setProperty (MinValue, minValue, nullptr);
    c.setProperty (MaxValue, maxValue, nullptr);
    c.setProperty (LowerLimit, lower, nullptr);
    c.setProperty (UpperLimit, upper, nullptr);
    c.setProperty (StepSize, step, nullptr);
    c.setProperty (SkewFactor, skew, nullptr);
    return c;
}

// Unlike a node's parameter record, this one has no limits or skew, but it does have a Connections
// child naming the node parameters it drives.
juce::ValueTree networkParameter (const juce::String& id, double minValue, double maxValue, double step, double value,
                                  std::initializer_list<juce::ValueTree> connections)
{
    juce::ValueTree p (Parameter);
    p.setProperty (ID, id, nullptr);
    p.setProperty (MinValue, minValue, nullptr);
    p.setProperty (MaxValue, maxValue, nullptr);
    p.setProperty (StepSize, step, nullptr);
    p.setProperty (Value, value, nullptr);
    juce::ValueTree c (Connections);

    for (auto x : connections)
        c.appendChild (x, nullptr);

    p.appendChild (c, nullptr);
    return p;
}

// Expects a root made by containerRecord, which already holds an empty Parameters child, so the
// records land in that one and no second list appears. The order given here is the order of the
// network's parameters.
void setNetworkParameters (juce::ValueTree& root, std::initializer_list<juce::ValueTree> parameters)
{
    auto ps = root.getOrCreateChildWithName (Parameters, nullptr);

    for (auto p : parameters)
        ps.appendChild (p, nullptr);
}

/** A network parameter's record: its default, its callback called once with it. */
ParameterData makeNetworkParameter (const juce::String& id, Range range, double defaultValue, ParameterData::Callback cb)
{
    // The callback is moved into the record first and then called from there, because cb may be
    // empty after the move. It is called without a check, so an empty callback must not be passed.
    // The call pushes the outer default into the children, which means the targets have to be
    // registered and set up beforehand, and that the outer default wins over the child's own one.
    ParameterData p (id, range, defaultValue);
    p.callback = std::move (cb);
    p.callback (defaultValue);
    return p;
}

// With this skew the middle of 20 to 20000 falls at 1000: 0.5 to the power 1/0.2299 is about
// 0.049, and 20 + 0.049 * 19980 is about 1000.
constexpr double frequencySkew = 0.22990455846863825;
// With this skew the middle of a range starting at zero falls at a tenth of its end, as 0.5 to the
// power 1/0.30103 is 0.1. Half way through 0 to 1000 is therefore 100.
constexpr double tenthSkew = 0.3010299956639812;

} // namespace

//==============================================================================
namespace width_bandpass_impl
{

// Frequency and Width both act on the two cutoffs, so those go through combiners that hold one
// input per source. Q and Smoothing have a single source and use plain parameter records. The
// children are registered first because the paths below name them by these ids.
void instance::createParameters (juce::Array<ParameterData>& d)
{
    registerNode (&network->hp, "hp");
    registerNode (&network->lp, "lp");

    setParameterDefault ("hp.Frequency", 20000.0);
    setParameterDefault ("hp.Q", 1.0);
    setParameterDefault ("hp.Gain", 0.0);
    setParameterDefault ("hp.Smoothing", 0.00873185);
    setParameterDefault ("hp.Mode", 1.0);
    setParameterDefault ("lp.Frequency", 20000.0);
    setParameterDefault ("lp.Q", 1.0);
    setParameterDefault ("lp.Gain", 0.0);
    setParameterDefault ("lp.Smoothing", 0.00873185);
    setParameterDefault ("lp.Mode", 0.0);

    // The outer range is linear while the inner ones are skewed, so the position handed on is a
    // linear share of the range and not a pitch-like one. An outer value of 8811.2 gives (8811.2 -
    // 20) / 19980 = 0.44.
    const Range frequencyRange (20.0, 20000.0, 0.1, 1.0);
    {
        auto* hpF = getCombinedParameter ("hp.Frequency", { 20.0, 20000.0, 0.1, frequencySkew }, setValueInput);
        auto* lpF = getCombinedParameter ("lp.Frequency", { 20.0, 20000.0, 0.1, frequencySkew }, setValueInput);

        d.add (makeNetworkParameter ("Frequency", frequencyRange, 20000.0, [hpF, lpF, frequencyRange] (double v)
        {
            const double x = frequencyRange.convertTo0to1 (juce::jlimit (20.0, 20000.0, v));

            for (auto* c : { hpF, lpF })
            {
                // The input is a position from 0 to 1, already converted and clamped, and not a
                // frequency. The update has to follow it, so that the combined result is worked
                // out with the new input.
                c->setInput (ParameterCombiner::SetValue, x);
                c->update();
            }
        }));
    }
    {
        // This is the second input of the same two combiners. By their ranges both factors meet at
        // 1 when Width is 1: the high-pass goes from 0 up to 1, while the low-pass, through the
        // conversion added below, goes from 16 down to 1. Lowering Width thus moves the two
        // cutoffs apart.
        auto* hpF = getCombinedParameter ("hp.Frequency", { 0.0, 1.0, 0.1, 0.229905 }, multiplyInput);
        auto* lpF = getCombinedParameter ("lp.Frequency", { 1.0, 16.0, 0.1, 0.229905 }, multiplyInput);
        // Turns the low-pass input round before its range applies: Width 0 becomes position 1 and
        // the factor 16, Width 1 becomes position 0 and the factor 1. Without it both factors
        // would rise together.
        lpF->addConversion ("SubtractFromOne", multiplyInput);
        const auto hpQ = getParameter ("hp.Q", { 1.0, 4.0, 0.1, 1.0 });
        const auto lpQ = getParameter ("lp.Q", { 1.0, 4.0, 0.1, 1.0 });

        d.add (makeNetworkParameter ("Width", { 0.0, 1.0, 0.01, 1.0 }, 0.0, [hpF, lpF, hpQ, lpQ] (double v)
        {
            for (auto* c : { hpF, lpF })
            {
                c->setInput (ParameterCombiner::Multiply, v);
                c->update();
            }

            // Q follows the same Width value as the cutoffs. On the linear range of 1 to 4, a
            // Width of 0.58 gives 1 + 0.58 * 3 = 2.74 for both filters.
            callRecord (hpQ, v);
            callRecord (lpQ, v);
        }));
    }
    {
        const auto hpS = getParameter ("hp.Smoothing", { 0.0, 1.0, 0.01, 0.30103 });
        const auto lpS = getParameter ("lp.Smoothing", { 0.0, 1.0, 0.01, 0.30103 });

        // The default of 0.24 passes through the skewed child range: 0.24 to the power 1/0.30103
        // is about 0.00873. That is the Smoothing default set for both filters above, so the first
        // callback leaves them where they were.
        d.add (makeNetworkParameter ("Smoothing", { 0.0, 1.0, 0.01, 1.0 }, 0.24, [hpS, lpS] (double v)
        {
            callRecord (hpS, v);
            callRecord (lpS, v);
        }));
    }
}

void instance::initialise (NodeBase* n)
{
    network->hp.initialise (n);
    network->lp.initialise (n);
    setWrappingNode (n);
}

void instance::prepare (PrepareSpecs specs)
{
    network->hp.prepare (specs);
    network->lp.prepare (specs);
}

void instance::handleOrvaEvent (orva::OrvaEvent& e) noexcept
{
    network->hp.handleOrvaEvent (e);
    network->lp.handleOrvaEvent (e);
}

// Describes the network at its defaults and reads no live state, so changed parameter values do
// not show up in the tree or in the text made from it.
juce::ValueTree instance::createSnippetTree()
{
    // The two filters differ in nothing but id and mode. The modes 1 for "hp" and 0 for "lp"
    // repeat the defaults set in createParameters.
    const auto filter = [] (const juce::String& id, int mode)
    {
        return leafRecord (id, "filters.svf", 2,
                           { parameterRecord ("Frequency", 20.0, 20000.0, 0.1, frequencySkew, 20000.0),
                             parameterRecord ("Q", 0.3, 9.9, 0.1, 0.26471780860673244, 1.0),
                             parameterRecord ("Gain", -18.0, 18.0, 0.1, 1.0, 0.0),
                             parameterRecord ("Smoothing", 0.0, 1.0, 0.01, tenthSkew, 0.008731850892070866),
                             parameterRecord ("Mode", 0.0, 4.0, 1.0, 1.0, (double) mode) });
    };

    auto root = containerRecord ("width_bandpass", "container.chain", 2, { filter ("hp", 1), filter ("lp", 0) });
    root.setProperty (ShowParameters, true, nullptr);
    root.setProperty (Bypassed, false, nullptr);

    const auto to = [] (const juce::String& node, const juce::String& parameter, const juce::String& converter, const juce::String& op,
                        double lo, double hi, double lower, double upper, double step, double skew)
    {
        return connectionRecord (Connection, node, parameter, converter, op, false, lo, hi, lower, upper, step, skew);
    };

    // These connections mirror the callbacks of createParameters. The cutoffs take SetValue from
    // Frequency and Multiply from Width, and the low-pass has the converter that turns its factor
    // round.
    setNetworkParameters (root, {
        networkParameter ("Frequency", 20.0, 20000.0, 0.1, 20000.0,
                          { to ("hp", "Frequency", "Identity", "SetValue", 20.0, 20000.0, 20.0, 20000.0, 0.1, frequencySkew),
                            to ("lp", "Frequency", "Identity", "SetValue", 20.0, 20000.0, 20.0, 20000.0, 0.1, frequencySkew) }),
        networkParameter ("Width", 0.0, 1.0, 0.01, 0.0,
                          { to ("hp", "Frequency", "Identity", "Multiply", 0.0, 1.0, 20.0, 20000.0, 0.1, 0.229905),
                            to ("lp", "Frequency", "SubtractFromOne", "Multiply", 1.0, 16.0, 20.0, 20000.0, 0.1, 0.229905),
                            to ("hp", "Q", "Identity", "SetValue", 1.0, 4.0, 0.3, 9.9, 0.1, 1.0),
                            to ("lp", "Q", "Identity", "SetValue", 1.0, 4.0, 0.3, 9.9, 0.1, 1.0) }),
        networkParameter ("Smoothing", 0.0, 1.0, 0.01, 0.24,
                          { to ("hp", "Smoothing", "Identity", "SetValue", 0.0, 1.0, 0.0, 1.0, 0.01, 0.30103),
                            to ("lp", "Smoothing", "Identity", "SetValue", 0.0, 1.0, 0.0, 1.0, 0.01, 0.30103) })
    });

    return root;
}

juce::String instance::getSnippetText() const
{
    return orva::valueTreeToCompressedBase64 (createSnippetTree());
}

} // namespace width_bandpass_impl

//==============================================================================
namespace filter_delay_impl
{

// The three routings are read from the same text in three places: the node property, the restored
// state of the matrix and the child tree in the snippet. Keeping them as shared constants keeps
// those three in agreement.
const char* const instance::leftOnlyRouting =
    "72.3o8BJ+RKIy7R22DKonLqfAFY0uRyM37KsnjS04LRLu7RMmhAJFiLw.CL.kuAf3CjKCAmZdo.ly+ABfJogv3CRR3bX..HkDhj";
const char* const instance::stereoRouting =
    "75.3o8BJ+RKIy7R22DKonLqfAFY0uRyM37KsnjS04LRLu7RMmhAJFiLw.CL.kuAf3CjKCAmZdo.ly+ABfJogf3yHTIMDljL..f2p0wk";
const char* const instance::rightOnlyRouting =
    "74.3o8BJ+RKIy7R22DKonLqfAFY0uRyM37KsnjS04LRLu7RMmhAJFiLw.CL.kuAf3+efffSMuTfyApjFBhOi.ULHIMDljL..L4vgLI";

// Wires the delay in a fixed order: register the children, set their defaults and properties,
// restore the state that those properties describe, then connect the modulation and add the outer
// parameters. Lookups by path or id need the registration, and adding an outer parameter calls its
// callback at once, so the targets must be ready by then.
void instance::createParameters (juce::Array<ParameterData>& d)
{
    auto& n = *network;
    registerNode (&n.left_only, "left_only");
    registerNode (&n.stereo, "stereo");
    registerNode (&n.right_only, "right_only");
    registerNode (&n.tempo_sync2, "tempo_sync2");
    registerNode (&n.gain2, "gain2");
    registerNode (&n.dly_fb_out, "dly_fb_out");
    registerNode (&n.width_bandpass, "width_bandpass");
    registerNode (&n.fix_delay, "fix_delay");
    registerNode (&n.dly_fb_in, "dly_fb_in");

    // Several of these repeat what the outer defaults produce further down. Frequency 0.44, for
    // instance, gives 20 + 0.44 * 19980 = 8811.2. Changing an outer default without this table
    // would leave the two in disagreement.
    const std::pair<const char*, double> defaults[] = {
        { "tempo_sync2.Tempo", 11.0 }, { "tempo_sync2.Multiplier", 4.0 }, { "gain2.Gain", 0.0 }, { "gain2.Smoothing", 20.0 },
        { "dly_fb_out.Feedback", 0.41 }, { "width_bandpass.Frequency", 8811.2 }, { "width_bandpass.Width", 0.58 },
        { "width_bandpass.Smoothing", 0.0 }, { "fix_delay.DelayTime", 500.0 }, { "fix_delay.FadeTime", 598.0 }
    };

    for (const auto& [path, value] : defaults)
        setParameterDefault (path, value);

    const std::pair<const char*, const char*> properties[] = {
        { "left_only.EmbeddedData", leftOnlyRouting }, { "stereo.EmbeddedData", stereoRouting },
        { "right_only.EmbeddedData", rightOnlyRouting }, { "gain2.ResetValue", "0" }, { "gain2.UseResetValue", "0" },
        { "dly_fb_out.AddToSignal", "1" }, { "dly_fb_in.Connection", "dly_fb_out" }
    };

    for (const auto& [path, value] : properties)
        setNodeProperty (path, juce::String (value));

    // The children's own state of those properties: the routings, and the
    // send's receive found in this registry.
    n.left_only.getObject().restoreRoutingText (leftOnlyRouting);
    n.stereo.getObject().restoreRoutingText (stereoRouting);
    n.right_only.getObject().restoreRoutingText (rightOnlyRouting);
    // The cast gives null when the id is not found or the child is of another type. Because
    // process checks which receiver the send holds, it takes the fast path through the loop only
    // when this connection is in place.
    n.dly_fb_in.connectTo (dynamic_cast<routing::ReceiveNode*> (findChild ("dly_fb_out")));

    // The synchronised time in ms goes to the delay unscaled.
    const auto delayTime = getParameter ("fix_delay.DelayTime", { 0.0, 1000.0, 0.1, 0.30103 });
    // The record is captured by value, so the callback does not depend on locals of this method.
    // It runs from tempoCheck, that is, during rendering.
    n.tempo_sync2.setCallback ([delayTime] (double v)
    {
        if (delayTime.callback)
            delayTime.callback (v);
    });

    {
        // Turns the one Channel value into three bypass switches by giving each matrix its own
        // unit interval: 0 to 1, 1 to 2 and 2 to 3. The list is copied into the callback below.
        std::vector<std::pair<ParameterData, Range>> matrices;

        for (const auto& [path, start] : { std::pair<const char*, double> { "left_only.Bypassed", 0.0 },
                                           std::pair<const char*, double> { "stereo.Bypassed", 1.0 },
                                           std::pair<const char*, double> { "right_only.Bypassed", 2.0 } })
        {
            const Range r (start, start + 1.0, 0.5, 1.0);
            matrices.emplace_back (getParameter (path, r), r);
        }

        d.add (makeNetworkParameter ("Channel", { 0.0, 2.999, 0.01, 1.0 }, 1.46, [matrices] (double v)
        {
            // The interval includes its start and excludes its end, so a value on a boundary
            // selects one matrix and not two. The default of 1.46 lies in 1 to 2: "stereo" gets
            // 0.0 and runs, the other two get 1.0 and are bypassed. The parameter stops at 2.999
            // because 3.0 would fall outside the last interval and bypass all three.
            for (const auto& [record, r] : matrices)
                if (record.callback)
                    record.callback (r.start <= v && v < juce::jmax (r.end, r.start) ? 0.0 : 1.0);
        }));
    }

    // Suited to outer parameters that already run from 0 to 1, since the value is passed on as a
    // position without conversion. The record is copied into the returned callback.
    const auto forward = [] (ParameterData target) { return [target] (double v) { callRecord (target, v); }; };

    d.add (makeNetworkParameter ("Feedback", { 0.0, 1.0, 0.01, 1.0 }, 0.41,
                                 forward (getParameter ("dly_fb_out.Feedback", { 0.0, 1.0, 0.01, 1.0 }))));

    {
        // The outer range is not 0 to 1, so the value is first turned into a position and then
        // expanded again by the child's identical range: 4 becomes 3 / 15 = 0.2, which is 4 again
        // on 1 to 16. The clamp keeps the conversion within the range it expects.
        const Range time (1.0, 16.0, 1.0, 1.0);
        const auto multiplier = getParameter ("tempo_sync2.Multiplier", time);
        d.add (makeNetworkParameter ("Time", time, 4.0, [time, multiplier] (double v)
        {
            callRecord (multiplier, time.convertTo0to1 (juce::jlimit (time.start, time.end, v)));
        }));
    }

    // The position expands to a frequency here, which the nested band-pass converts back with its
    // own linear range of the same ends. So 0.44 becomes 8811.2 and arrives at the cutoff
    // combiners as 0.44 again.
    d.add (makeNetworkParameter ("Frequency", { 0.0, 1.0, 0.01, 1.0 }, 0.44,
                                 forward (getParameter ("width_bandpass.Frequency", { 20.0, 20000.0, 0.1, 1.0 }))));
    d.add (makeNetworkParameter ("Width", { 0.0, 1.0, 0.01, 1.0 }, 0.58,
                                 forward (getParameter ("width_bandpass.Width", { 0.0, 1.0, 0.01, 1.0 }))));
    // The skew gives most of the travel to the upper decibels: 1.0 is 0 dB and 0.5 is about -12
    // dB, as 0.5 to the power 1/5.42227 is 0.88 and -100 + 88 is -12.
    d.add (makeNetworkParameter ("Input", { 0.0, 1.0, 0.01, 1.0 }, 1.0,
                                 forward (getParameter ("gain2.Gain", { -100.0, 0.0, 0.1, 5.42227 }))));
}

// The same list of nine children stands here, in prepare and in handleOrvaEvent. A child added to
// the network has to be added to all three, or it runs without its node, its specs or its events.
void instance::initialise (NodeBase* node)
{
    auto& n = *network;

    for (OrvaDspBase* c : std::initializer_list<OrvaDspBase*> { &n.left_only, &n.stereo, &n.right_only, &n.tempo_sync2, &n.gain2,
                                                                &n.dly_fb_out, &n.width_bandpass, &n.fix_delay, &n.dly_fb_in })
        c->initialise (node);

    setWrappingNode (node);
}

void instance::prepare (PrepareSpecs specs)
{
    auto& n = *network;

    // Only the first two channels are routed, delayed and fed back.
    specs.numChannels = 2;

    for (OrvaDspBase* c : std::initializer_list<OrvaDspBase*> { &n.left_only, &n.stereo, &n.right_only, &n.tempo_sync2, &n.gain2,
                                                                &n.dly_fb_out, &n.width_bandpass, &n.fix_delay, &n.dly_fb_in })
        c->prepare (specs);
}

void instance::handleOrvaEvent (orva::OrvaEvent& e) noexcept
{
    auto& n = *network;

    for (OrvaDspBase* c : std::initializer_list<OrvaDspBase*> { &n.left_only, &n.stereo, &n.right_only, &n.tempo_sync2, &n.gain2,
                                                                &n.dly_fb_out, &n.width_bandpass, &n.fix_delay, &n.dly_fb_in })
        c->handleOrvaEvent (e);
}

// A null frame with zero channels is passed because there is no audio to touch; the call serves to
// run the callback that sets the delay time. Both render methods call it before the delay runs, so
// that a changed time takes effect in the same block or frame.
void instance::tempoCheck() noexcept
{
    // Sends the synchronised time when it changed.
    network->tempo_sync2.processSingle (nullptr, 0);
}

// One turn of the feedback loop, for exactly two channels. The receive comes first and the send
// last, so what the send takes from this frame can reach the receive in the next frame at the
// earliest. Reordering the four calls would change the length of the loop.
void instance::processFrame (float* frame) noexcept
{
    auto& n = *network;
    n.dly_fb_out.processSingle (frame, 2);
    n.width_bandpass.processSingle (frame, 2);
    n.fix_delay.processSingle (frame, 2);
    n.dly_fb_in.processSingle (frame, 2);
}

// Produces the same samples as processSingle called frame by frame, but runs the matrices and the
// input gain over the whole block and the feedback loop in runs where it can. With fewer than two
// channels the block is left as it is.
void instance::process (SignalBlock& b) noexcept
{
    if (b.numChannels < 2)
        return;

    auto& n = *network;
    // The copy shares the caller's channel pointers, so the audio is changed in place, and the
    // lower channel count keeps any further channels untouched.
    SignalBlock two = b;
    two.numChannels = 2;

    for (auto* m : { &n.left_only, &n.stereo, &n.right_only })
        if (! m->isBypassed())
            m->getObject().process (two);

    // This has to come before the delay's FrameRun is made below, since it may change the delay
    // time.
    tempoCheck();
    n.gain2.process (two);

    float* l = two.data[0];
    float* r = two.data[1];
    const core::fix_delay::FrameRun run (n.fix_delay);
    auto& band = n.width_bandpass.getNetwork();
    // The run path hands the delay's output straight to the receive and does not call the send.
    // That replaces the send only if the send is connected to this very receive, so any other
    // connection takes the frame path.
    const bool looped = n.dly_fb_in.getReceiver() == &n.dly_fb_out;

    // The feedback loop in runs of frames between two coefficient steps of the
    // filters, channel by channel, while the delay reads only what came before
    // the run; frame by frame otherwise. The same samples either way.
    constexpr int longestRun = 64;
    // Holds the delay's output for one run on the stack, so rendering allocates nothing. The limit
    // of 64 frames sets its size, and no run may be longer.
    float delayed[2][longestRun];
    float* sent[2] = { delayed[0], delayed[1] };

    for (int i = 0; i < two.numSamples;)
    {
        // The shortest limit wins: with 100 samples left and 20 frames until the next coefficient
        // step, the run is 20 frames. The loop moves on by this length, so the filter must report
        // at least one frame.
        const int length = juce::jmin (two.numSamples - i, longestRun, band.hp.getFramesInRun());

        // Both filters must reach their next coefficient step at the same frame, since one run
        // covers both. peekRun stands last because it also fills the buffers, and it is not called
        // unless the other two conditions hold.
        if (looped && band.lp.getFramesInRun() == band.hp.getFramesInRun() && n.fix_delay.peekRun (sent, 2, length))
        {
            float* channels[2] = { l + i, r + i };
            // The order stands in for the frame loop: the receive mixes in the feedback from the
            // peeked output, the filters run over the result, and then the delay stores it.
            // Writing last works because the peeked samples were all stored before this run.
            n.dly_fb_out.processFrames (channels, 2, length, sent);
            band.hp.processFramesThen (band.lp, channels, 2, length);
            n.fix_delay.writeRun (channels, 2, length);

            // The output of the loop is the delay's output, which was already read into the
            // buffer. It cannot be copied sooner, as the channels still carry the delay's input
            // until writeRun has taken it.
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::copy (channels[c], sent[c], length);

            i += length;
            continue;
        }

        // Only one frame is done this way before the conditions are tested again, so rendering
        // goes back to runs as soon as they hold.
        float f[2] = { l[i], r[i] };
        processFrame (f);
        l[i] = f[0];
        r[i] = f[1];
        ++i;
    }
}

// Follows the order of process: the active matrices, the tempo, the input gain, then the loop.
// Channels beyond the second pass through unchanged, and a frame with fewer than two channels is
// not touched at all.
void instance::processSingle (float* frame, int numChannels) noexcept
{
    if (numChannels < 2)
        return;

    auto& n = *network;

    for (auto* m : { &n.left_only, &n.stereo, &n.right_only })
        if (! m->isBypassed())
            m->getObject().processSingle (frame, 2);

    tempoCheck();
    n.gain2.processSingle (frame, 2);
    processFrame (frame);
}

void instance::reset() noexcept
{
    auto& n = *network;
    n.tempo_sync2.reset();
    n.gain2.reset();
    n.dly_fb_out.reset();
    n.width_bandpass.reset();
    n.fix_delay.reset();
}

juce::ValueTree instance::createSnippetTree()
{
    const juce::Identifier folded ("Folded"), dynamicBypass ("DynamicBypass"), freezedPath ("FreezedPath"), freezedId ("FreezedId"),
        modulationTarget ("ModulationTarget"), embeddedData ("EmbeddedData");

    // The routing goes in twice, as property text and as the decoded tree. The bypass flags passed
    // below match the Channel default of 1.46, at which "stereo" is the active one.
    const auto matrix = [&] (const juce::String& id, const char* routing, bool bypassed)
    {
        auto m = leafRecord (id, "routing.matrix", 2, {}, { propertyRecord (embeddedData.toString(), juce::String (routing)) });
        m.setProperty (Bypassed, bypassed, nullptr);
        m.setProperty (dynamicBypass, "chain1.Channel", nullptr);
        m.setProperty (folded, 1, nullptr);
        m.appendChild (orva::compressedBase64ToValueTree (routing), nullptr);
        return m;
    };

    const auto connected = [] (juce::ValueTree p, const juce::String& source)
    {
        // The record is passed by value, but a ValueTree is a handle, so these properties are set
        // on the caller's record. They note on the child's side which network parameter drives it;
        // the connection itself is listed at the root.
        p.setProperty (Connection, source, nullptr);
        p.setProperty (OpType, "SetValue", nullptr);
        return p;
    };

    auto tempo = leafRecord ("tempo_sync2", "core.tempo_sync", 2,
                             { connected (parameterRecord ("Tempo", 0.0, 18.0, 1.0, 1.0, 11.0), "filter_delay.Time"),
                               parameterRecord ("Multiplier", 1.0, 16.0, 1.0, 1.0, 4.0) }, {},
                             { connectionRecord (modulationTarget, "fix_delay", "DelayTime", "Identity", "SetValue", false,
                                                 0.0, 1000.0, 0.0, 1000.0, 0.1, 0.30103) });

    auto gain = leafRecord ("gain2", "core.gain", 2,
                            { connected (parameterRecord ("Gain", -100.0, 0.0, 0.1, 5.42227, 0.0), "filter_delay.Input"),
                              parameterRecord ("Smoothing", 0.0, 1000.0, 0.1, 0.30103, 20.0) },
                            { propertyRecord ("ResetValue", "0"), propertyRecord ("UseResetValue", "0") });

    auto receive = leafRecord ("dly_fb_out", "routing.receive", 2,
                               { connected (parameterRecord ("Feedback", 0.0, 1.0, 0.01, 1.0, 0.41), "filter_delay.Feedback") },
                               { propertyRecord ("AddToSignal", "1") });

    auto bandpass = leafRecord ("width_bandpass", "custom.width_bandpass", 2,
                                { parameterRecord ("Frequency", 20.0, 20000.0, 0.1, 1.0, 8811.2),
                                  parameterRecord ("Width", 0.0, 1.0, 0.01, 1.0, 0.58),
                                  parameterRecord ("Smoothing", 0.0, 1.0, 0.01, 1.0, 0.0) });
    bandpass.setProperty (Comment, "The band-pass of the feedback loop.", nullptr);

    auto delay = leafRecord ("fix_delay", "core.fix_delay", 2,
                             { parameterRecord ("DelayTime", 0.0, 1000.0, 0.1, 0.30103, 500.0),
                               parameterRecord ("FadeTime", 0.0, 1024.0, 1.0, 1.0, 598.0) });
    // Index 0 is DelayTime because it is the first parameter in the list above. Putting another
    // parameter before it would mark the wrong one as modulated.
    delay.getChildWithName (Parameters).getChild (0).setProperty (modulationTarget, true, nullptr);

    auto send = leafRecord ("dly_fb_in", "routing.send", 2, {}, { propertyRecord ("Connection", "dly_fb_out") });

    // The nesting shows what runs per block and what runs per frame. The matrices, tempo and gain
    // sit in the outer chain, while the feedback loop sits in the frame container in the order of
    // processFrame: receive, band-pass, delay, send.
    auto root = containerRecord ("filter_delay", "container.chain", 2, {
        matrix ("left_only", leftOnlyRouting, true), matrix ("stereo", stereoRouting, false),
        matrix ("right_only", rightOnlyRouting, true), tempo, gain,
        containerRecord ("frame2_block2", "container.frame2_block", 2, { receive, bandpass, delay, send }) });

    root.setProperty (ShowParameters, 1, nullptr);
    root.setProperty (Bypassed, 0, nullptr);
    root.setProperty (freezedPath, "meta.filter_delay", nullptr);
    root.setProperty (freezedId, "filter_delay", nullptr);

    const auto to = [] (const juce::String& node, const juce::String& parameter, double lo, double hi, double lower, double upper,
                        double step, double skew)
    {
        return connectionRecord (Connection, node, parameter, "Identity", "SetValue", false, lo, hi, lower, upper, step, skew);
    };

    // Starts of 0, 1 and 2 give the same unit intervals that the Channel callback tests.
    const auto bypassTo = [&] (const juce::String& node, double start)
    {
        return to (node, "Bypassed", start, start + 1.0, 0.5, 1.1, 0.5, 1.0);
    };

    setNetworkParameters (root, {
        networkParameter ("Channel", 0.0, 2.999, 0.01, 1.46,
                          { bypassTo ("left_only", 0.0), bypassTo ("stereo", 1.0), bypassTo ("right_only", 2.0) }),
        networkParameter ("Feedback", 0.0, 1.0, 0.01, 0.41, { to ("dly_fb_out", "Feedback", 0.0, 1.0, 0.0, 1.0, 0.01, 1.0) }),
        networkParameter ("Time", 1.0, 16.0, 1.0, 4.0, { to ("tempo_sync2", "Multiplier", 1.0, 16.0, 1.0, 16.0, 1.0, 1.0) }),
        networkParameter ("Frequency", 0.0, 1.0, 0.01, 0.44,
                          { to ("width_bandpass", "Frequency", 20.0, 20000.0, 20.0, 20000.0, 0.1, 1.0) }),
        networkParameter ("Width", 0.0, 1.0, 0.01, 0.58, { to ("width_bandpass", "Width", 0.0, 1.0, 0.0, 1.0, 0.01, 1.0) }),
        networkParameter ("Input", 0.0, 1.0, 0.01, 1.0, { to ("gain2", "Gain", -100.0, 0.0, -100.0, 0.0, 0.1, 5.42227) })
    });

    return root;
}

juce::String instance::getSnippetText() const
{
    return orva::valueTreeToCompressedBase64 (createSnippetTree());
}

} // namespace filter_delay_impl

//==============================================================================
namespace tremolo_impl
{

// Two chains of modulation end in gains here. One oscillator feeds a stereo path, which drives the
// left and right gains in opposite directions, and a mono path, which drives the gain on both
// channels. The outer amounts set the depth of each path.
void instance::createParameters (juce::Array<ParameterData>& d)
{
    auto& n = *network;
    registerNode (&n.mul, "mul");
    registerNode (&n.oscillator, "oscillator");
    registerNode (&n.stereo_tremolo, "stereo_tremolo");
    registerNode (&n.sig2mod, "sig2mod");
    registerNode (&n.peak, "peak");
    registerNode (&n.mono_tremolo, "mono_tremolo");
    registerNode (&n.sig2mod1, "sig2mod1");
    registerNode (&n.peak1, "peak1");
    registerNode (&n.mono_gain, "mono_gain");
    registerNode (&n.left_gain, "left_gain");
    registerNode (&n.right_gain, "right_gain");

    setParameterDefault ("mul.Value", 4.04);
    setParameterDefault ("oscillator.Mode", 0.0);
    // This is what the outer Frequency of 0.89 yields on the child's skewed range: 0.89 to the
    // power 1/0.229905 is about 0.602, and 0.1 + 0.602 * 11.9 is about 7.268.
    setParameterDefault ("oscillator.Frequency", 7.26824);
    setParameterDefault ("oscillator.Freq Ratio", 1.0);
    setParameterDefault ("stereo_tremolo.Value", 0.0);
    setParameterDefault ("sig2mod.Value", 0.0);
    setParameterDefault ("mono_tremolo.Value", 0.0);
    setParameterDefault ("sig2mod1.Value", 0.0);
    setParameterDefault ("mono_gain.Gain", -6.10691);
    setParameterDefault ("mono_gain.Smoothing", 20.0);
    setParameterDefault ("left_gain.Gain", -0.0574055);
    setParameterDefault ("left_gain.Smoothing", 40.0);
    setParameterDefault ("right_gain.Gain", -36.9161);
    setParameterDefault ("right_gain.Smoothing", 29.0);

    setNodeProperty ("oscillator.UseMidi", false);

    for (auto id : { "mono_gain.ResetValue", "mono_gain.UseResetValue", "left_gain.ResetValue", "left_gain.UseResetValue",
                     "right_gain.ResetValue", "right_gain.UseResetValue" })
        setNodeProperty (id, 0);

    // A modulation value of 0.5, the resting point when a depth is zero, gives about -6.1 dB on
    // this range: 0.5 to the power 1/11 is about 0.939, and -100 + 93.9 is -6.1. The mono gain's
    // default above is that very value.
    const Range gainRange (-100.0, 0.0, 0.1, 11.0);
    {
        const auto left = getParameter ("left_gain.Gain", gainRange);
        const auto right = getParameter ("right_gain.Gain", gainRange);
        // The right side receives the complement, so one channel falls while the other rises. A
        // value of 0.9937 puts the left gain near -0.06 dB and, through 0.0063, the right gain
        // near -36.9 dB, which are the defaults set above.
        n.peak.setCallback ([left, right] (double v)
        {
            callRecord (left, v);
            callRecord (right, 1.0 - v);
        });

        const auto mono = getParameter ("mono_gain.Gain", gainRange);
        n.peak1.setCallback ([mono] (double v) { callRecord (mono, v); });
    }

    const auto osc = getParameter ("oscillator.Frequency", { 0.1, 12.0, 0.1, 0.229905 });
    d.add (makeNetworkParameter ("Frequency", { 0.0, 1.0, 0.01, 1.0 }, 0.89, [osc] (double v) { callRecord (osc, v); }));

    const auto stereo = getParameter ("stereo_tremolo.Value", { 0.0, 1.0, 0.01, 1.0 });
    auto* monoDepth = getCombinedParameter ("mono_tremolo.Value", { 0.0, 1.0, 0.01, 1.0 }, multiplyInput);
    // Raising the stereo amount also takes depth away from the mono path, through the Multiply
    // input. With Mono Amount at 0.8 and Stereo Amount at 0.25, the mono depth is 0.8 * 0.75 =
    // 0.6.
    d.add (makeNetworkParameter ("Stereo Amount", { 0.0, 1.0, 0.01, 1.0 }, 0.0, [stereo, monoDepth] (double v)
    {
        callRecord (stereo, v);
        monoDepth->setInput (ParameterCombiner::Multiply, 1.0 - v);
        monoDepth->update();
    }));

    // Adds the second input to the combiner fetched above. The returned pointer is dropped and the
    // callback keeps using monoDepth, so both calls must use the same path and refer to one
    // combiner.
    getCombinedParameter ("mono_tremolo.Value", { 0.0, 1.0, 0.01, 1.0 }, setValueInput);
    d.add (makeNetworkParameter ("Mono Amount", { 0.0, 1.0, 0.01, 1.0 }, 0.0, [monoDepth] (double v)
    {
        monoDepth->setInput (ParameterCombiner::SetValue, v);
        monoDepth->update();
    }));
}

void instance::initialise (NodeBase* node)
{
    auto& n = *network;

    for (OrvaDspBase* c : std::initializer_list<OrvaDspBase*> { &n.mul, &n.oscillator, &n.stereo_tremolo, &n.sig2mod, &n.peak,
                                                                &n.mono_tremolo, &n.sig2mod1, &n.peak1, &n.mono_gain,
                                                                &n.left_gain, &n.right_gain })
        c->initialise (node);

    setWrappingNode (node);
}

// Three sets of specs are handed out: the full ones for the nodes on the signal, a mono set at the
// reduced rate for the modulation chain, and a mono set at the full rate for the gains that each
// serve one channel.
void instance::prepare (PrepareSpecs specs)
{
    auto& n = *network;
    n.mul.prepare (specs);

    PrepareSpecs mod = specs;
    mod.numChannels = 1;
    // The step rate and the block size must shrink by the same factor, so 0.125 has to agree with
    // modDivider; otherwise the oscillator would run at the wrong speed. At 48000 Hz the chain is
    // prepared for 6000 Hz.
    mod.blockSize = specs.blockSize / modDivider;
    mod.sampleRate = specs.sampleRate * 0.125;

    for (OrvaDspBase* c : std::initializer_list<OrvaDspBase*> { &n.oscillator, &n.stereo_tremolo, &n.sig2mod, &n.peak,
                                                                &n.mono_tremolo, &n.sig2mod1, &n.peak1 })
        c->prepare (mod);

    // A host block shorter than the divider gives a modulation block of 0. The buffers still get
    // one sample, because process moves on by chunks of the buffer's size and an empty buffer
    // would keep its loop from ending.
    const int modSamples = juce::jmax (1, mod.blockSize);
    n.modBuffer.setSize (1, modSamples);
    n.splitBuffer.setSize (2, modSamples);

    n.mono_gain.prepare (specs);

    PrepareSpecs single = specs;
    single.numChannels = 1;
    n.left_gain.prepare (single);
    n.right_gain.prepare (single);
}

void instance::handleOrvaEvent (orva::OrvaEvent& e) noexcept
{
    auto& n = *network;

    for (OrvaDspBase* c : std::initializer_list<OrvaDspBase*> { &n.mul, &n.oscillator, &n.stereo_tremolo, &n.sig2mod, &n.peak,
                                                                &n.mono_tremolo, &n.sig2mod1, &n.peak1, &n.mono_gain,
                                                                &n.left_gain, &n.right_gain })
        c->handleOrvaEvent (e);
}

void instance::modulationStep() noexcept
{
    auto& n = *network;
    // Starts from silence, just as the block form clears its channel before the oscillator runs.
    float c = 0.0f;
    n.oscillator.processSingle (&c, 1);

    float stereo = c;
    n.stereo_tremolo.processSingle (&stereo, 1);
    n.sig2mod.processSingle (&stereo, 1);
    n.peak.processSingle (&stereo, 1);

    float mono = c;
    n.mono_tremolo.processSingle (&mono, 1);
    n.sig2mod1.processSingle (&mono, 1);
    n.peak1.processSingle (&mono, 1);
}

// The mono gain covers the whole block, then the first two channels get their own gain on top. Any
// further channels receive the mono gain alone.
void instance::applyGains (SignalBlock& b) noexcept
{
    auto& n = *network;
    n.mono_gain.process (b);

    if (b.numChannels < 1)
        return;

    SignalBlock left = b;
    left.numChannels = 1;
    n.left_gain.process (left);

    if (b.numChannels > 1)
    {
        SignalBlock right = b;
        // Moving the channel array on by one makes the second channel the first one of this view,
        // so that a node prepared for a single channel can process it.
        right.data = b.data + 1;
        right.numChannels = 1;
        n.right_gain.process (right);
    }
}

void instance::process (SignalBlock& b) noexcept
{
    auto& n = *network;
    n.mul.process (b);

    // Whole modulation steps in this block, rounded down. A result of zero has to be treated
    // apart, or short host blocks would not move the oscillator at all.
    const int steps = b.numSamples / modDivider;

    if (steps == 0)
    {
        // A block too short for one step at the eighth rate: the frame form's
        // counter carries on, so host blocks of a few samples keep the
        // tremolo moving and every gain keeps its last value in between.
        n.frameCounter -= b.numSamples;

        // Pays off the samples counted down above, one step for each time the counter has run out.
        // With a divider of 8 and a counter at 3, a block of 4 samples leaves -1, so one step runs
        // and the counter stands at 7.
        while (n.frameCounter < 1)
        {
            n.frameCounter += modDivider;
            modulationStep();
        }
    }
    else
    {
        for (int done = 0; done < steps;)
        {
            // A host block may need more steps than the buffers were prepared for, so the work is
            // split to fit them and no memory is allocated while rendering.
            const int chunk = juce::jmin (steps - done, n.modBuffer.getNumSamples());
            float* modChannel = n.modBuffer.getWritePointer (0);
            float* copyChannel = n.splitBuffer.getWritePointer (1);
            juce::FloatVectorOperations::clear (modChannel, chunk);

            SignalBlock m;
            m.data = &modChannel;
            m.numChannels = 1;
            m.numSamples = chunk;
            n.oscillator.process (m);

            // The copy must be taken before the stereo chain starts, since that chain works in
            // place and would leave its own depth and offset in the mono path.
            juce::FloatVectorOperations::copy (copyChannel, modChannel, chunk);

            n.stereo_tremolo.process (m);
            n.sig2mod.process (m);
            n.peak.process (m);

            SignalBlock copy = m;
            copy.data = &copyChannel;
            n.mono_tremolo.process (copy);
            n.sig2mod1.process (copy);
            n.peak1.process (copy);

            done += chunk;
        }
    }

    // The gains run once the modulation of the whole block is done, so they work with what the
    // peaks sent last.
    applyGains (b);
}

void instance::processSingle (float* frame, int numChannels) noexcept
{
    auto& n = *network;
    n.mul.processSingle (frame, numChannels);

    // After a reset the counter is 0, so the first frame makes a step at once. From then on one
    // step follows every modDivider frames, and the gains keep their targets in between.
    if (--n.frameCounter < 1)
    {
        n.frameCounter = modDivider;
        modulationStep();
    }

    n.mono_gain.processSingle (frame, numChannels);

    if (numChannels > 0)
        n.left_gain.processSingle (frame, 1);

    if (numChannels > 1)
        n.right_gain.processSingle (frame + 1, 1);
}

void instance::reset() noexcept
{
    auto& n = *network;
    n.oscillator.reset();
    n.peak.reset();
    n.peak1.reset();
    // Zero makes the very next frame or short block start with a modulation step, so the gains do
    // not wait for a full divider period.
    n.frameCounter = 0;
    n.mono_gain.reset();
    n.left_gain.reset();
    n.right_gain.reset();
}

juce::ValueTree instance::createSnippetTree()
{
    const juce::Identifier folded ("Folded"), freezedPath ("FreezedPath"), modulationTarget ("ModulationTarget");

    // The kind of node comes from the start of the id: "sig2mod1" becomes "math.sig2mod", and the
    // two depth nodes become "math.mul". An id that starts otherwise is taken as a multiplier.
    const auto value = [] (const juce::String& id) { return leafRecord (id, "math." + juce::String (id.startsWith ("sig2mod") ? "sig2mod" : "mul"), 1,
                                                                        { parameterRecord ("Value", 0.0, 1.0, 0.01, 1.0, 0.0) }); };

    const auto gain = [&] (const juce::String& id, int channels, double gainValue, double smoothing)
    {
        auto g = leafRecord (id, "core.gain", channels,
                             { parameterRecord ("Gain", -100.0, 0.0, 0.1, 5.422270979580217, gainValue),
                               parameterRecord ("Smoothing", 0.0, 1000.0, 0.1, tenthSkew, smoothing) },
                             { propertyRecord ("ResetValue", 0), propertyRecord ("UseResetValue", 0) });
        // Gain is the first parameter in the list above, which is what index 0 depends on. The
        // mark shows that a peak node drives it.
        g.getChildWithName (Parameters).getChild (0).setProperty (modulationTarget, true, nullptr);
        return g;
    };

    // An inverted target swaps the ends of its range. This is how the tree states what the
    // callback does with 1.0 - v for the right gain.
    const auto target = [&modulationTarget] (const juce::String& node, bool inverted)
    {
        return connectionRecord (modulationTarget, node, "Gain", "Identity", "SetValue", inverted,
                                 inverted ? 0.0 : -100.0, inverted ? -100.0 : 0.0, -100.0, 0.0, 0.1, 11.0);
    };

    auto peak = leafRecord ("peak", "core.peak", 1, {}, {}, { target ("left_gain", false), target ("right_gain", true) });
    peak.setProperty (folded, true, nullptr);
    auto peak1 = leafRecord ("peak1", "core.peak", 1, {}, {}, { target ("mono_gain", false) });
    peak1.setProperty (folded, true, nullptr);

    auto mul = leafRecord ("mul", "math.mul", 2, { parameterRecord ("Value", 0.0, 5.0, 0.01, 1.0, 4.04, 0.0, 1.0) });
    auto oscillator = leafRecord ("oscillator", "core.oscillator", 1,
                                  { parameterRecord ("Mode", 0.0, 3.0, 1.0, 1.0, 0.0),
                                    parameterRecord ("Frequency", 0.1, 12.0, 0.1, 0.229905, 7.268240815937985, 20.0, 20000.0),
                                    parameterRecord ("Freq Ratio", 1.0, 16.0, 1.0, 1.0, 1.0) },
                                  { propertyRecord ("UseMidi", false) });

    // The split holds the two branches of modulationStep, both fed by the oscillator placed before
    // it. The gains follow the modulation chain in the order that applyGains uses.
    auto root = containerRecord ("tremolo", "container.chain", 2, {
        mul,
        containerRecord ("modchain", "container.modchain", 2, {
            oscillator,
            containerRecord ("split", "container.split", 2, {
                containerRecord ("stereo_ctrl", "container.chain", 2, { value ("stereo_tremolo"), value ("sig2mod"), peak }),
                containerRecord ("mono_ctrl", "container.chain", 2, { value ("mono_tremolo"), value ("sig2mod1"), peak1 }) }) }),
        gain ("mono_gain", 2, -6.106908933829374, 20.0),
        containerRecord ("multi", "container.multi", 2, { gain ("left_gain", 1, -0.0574055360227419, 40.0),
                                                          gain ("right_gain", 1, -36.916147624639216, 29.0) }) });

    root.setProperty (ShowParameters, true, nullptr);
    root.setProperty (Bypassed, true, nullptr);
    root.setProperty (freezedPath, "custom.tremolo", nullptr);

    const auto to = [] (const juce::String& node, const juce::String& parameter, const juce::String& op, bool inverted,
                        double lo, double hi, double lower, double upper, double step, double skew)
    {
        return connectionRecord (Connection, node, parameter, "Identity", op, inverted, lo, hi, lower, upper, step, skew);
    };

    setNetworkParameters (root, {
        networkParameter ("Frequency", 0.0, 1.0, 0.01, 0.89,
                          { to ("oscillator", "Frequency", "SetValue", false, 0.1, 12.0, 20.0, 20000.0, 0.1, 0.229905) }),
        networkParameter ("Stereo Amount", 0.0, 1.0, 0.01, 0.0,
                          { to ("stereo_tremolo", "Value", "SetValue", false, 0.0, 1.0, 0.0, 1.0, 0.01, 1.0),
                            to ("mono_tremolo", "Value", "Multiply", true, 1.0, 0.0, 0.0, 1.0, 0.01, 1.0) }),
        networkParameter ("Mono Amount", 0.0, 1.0, 0.01, 0.0,
                          { to ("mono_tremolo", "Value", "SetValue", false, 0.0, 1.0, 0.0, 1.0, 0.01, 1.0) })
    });

    return root;
}

juce::String instance::getSnippetText() const
{
    return orva::valueTreeToCompressedBase64 (createSnippetTree());
}

} // namespace tremolo_impl

//==============================================================================
namespace transient_designer_impl
{

namespace
{
// These ids are paired by position with the array of nodes in createParameters. Reordering either
// one still compiles but registers nodes under the wrong names, and the parameter paths would then
// reach other nodes.
const char* const childIds[] = { "input_hp", "analysis_gain", "pow", "ms_decode", "mul", "clear", "ms_encode1", "clip1", "fast_follower",
                                 "slow_follower", "inverter", "ratio", "add", "clip", "peak", "analysis_clear", "compensate_gain", "dynamic_gain" };
} // namespace

void instance::createParameters (juce::Array<ParameterData>& d)
{
    auto& n = *network;
    OrvaDspBase* children[] = { &n.input_hp, &n.analysis_gain, &n.pow, &n.ms_decode, &n.mul, &n.clear, &n.ms_encode1, &n.clip1,
                                &n.fast_follower, &n.slow_follower, &n.inverter, &n.ratio, &n.add, &n.clip, &n.peak,
                                &n.analysis_clear, &n.compensate_gain, &n.dynamic_gain };
    int index = 0;

    for (auto* id : childIds)
        registerNode (children[index++], id);

    // The values fit the outer defaults. An Attack of 30 is position 0.3, which the follower's
    // skewed range turns into about 5.497; a Release of 689 is position 0.654 and gives about
    // 160.03 for both followers.
    const std::pair<const char*, double> defaults[] = {
        { "input_hp.Frequency", 93.9 }, { "input_hp.Q", 1.0 }, { "input_hp.Gain", 0.0 }, { "input_hp.Smoothing", 0.01 },
        { "input_hp.Mode", 1.0 }, { "analysis_gain.Gain", 2.0 }, { "analysis_gain.Smoothing", 20.0 }, { "pow.Value", 1.0 },
        { "mul.Value", 1.0 }, { "clear.Value", 0.0 }, { "clip1.Value", 1.0 }, { "fast_follower.Attack", 0.0 },
        { "fast_follower.Release", 160.035 }, { "slow_follower.Attack", 5.49735 }, { "slow_follower.Release", 160.035 },
        { "inverter.Value", -1.0 }, { "ratio.Value", 0.01 }, { "add.Value", 0.5 }, { "clip.Value", 1.0 },
        { "analysis_clear.Value", 0.0 }, { "compensate_gain.Gain", -0.03 }, { "compensate_gain.Smoothing", 20.0 },
        { "dynamic_gain.Gain", 0.0138037 }, { "dynamic_gain.Smoothing", 6.535 }
    };

    for (const auto& [path, value] : defaults)
        setParameterDefault (path, value);

    for (auto id : { "analysis_gain.ResetValue", "analysis_gain.UseResetValue", "compensate_gain.ResetValue",
                     "compensate_gain.UseResetValue", "dynamic_gain.ResetValue", "dynamic_gain.UseResetValue" })
        setNodeProperty (id, 0);

    // The frame and run forms work out this gain themselves and store the peak without calling
    // back, so this wiring must describe the same mapping, peakToGain, as they use.
    const auto gain = getParameter ("dynamic_gain.Gain", peakToGain);
    n.peak.setCallback ([gain] (double v) { callRecord (gain, v); });

    // Makes a callback that turns an outer value into a position on its own range and sends that
    // position to the targets, each of which expands it on its own range. Range and targets are
    // captured by value, so the callback does not refer to the arguments after this returns.
    const auto normalised = [] (Range r, std::vector<ParameterData> targets)
    {
        return [r, targets] (double v)
        {
            const double x = r.convertTo0to1 (juce::jlimit (r.start, r.end, v));

            for (const auto& t : targets)
                callRecord (t, x);
        };
    };

    const Range analysis (-12.0, 12.0, 0.1, 1.0), attack (0.0, 100.0, 1.0, 1.0), release (100.0, 1000.0, 1.0, 1.0);
    const Range followerRange (0.0, 1000.0, 0.1, 0.231378);
    d.add (makeNetworkParameter ("Analysis Gain", analysis, 2.0, normalised (analysis, { getParameter ("analysis_gain.Gain", analysis) })));
    d.add (makeNetworkParameter ("Attack", attack, 30.0, normalised (attack, { getParameter ("slow_follower.Attack", followerRange) })));
    // One release drives both followers. With equal releases, the difference between them comes
    // from their attacks.
    d.add (makeNetworkParameter ("Release", release, 689.0, normalised (release, { getParameter ("fast_follower.Release", followerRange),
                                                                                   getParameter ("slow_follower.Release", followerRange) })));

    const Range transients (-1.0, 1.0, 0.01, 1.0);
    const auto ratio = getParameter ("ratio.Value", transients);
    const auto compensate = getParameter ("compensate_gain.Gain", { -3.0, 3.0, 0.1, 1.0 });
    const auto smoothing = getParameter ("dynamic_gain.Smoothing", { 3.0, 10.0, 0.1, 1.0 });
    // One control moves three targets, with the compensation going the opposite way. The default
    // of 0.01 is position 0.505, which gives a ratio of 0.01, a compensation of -3 + 0.495 * 6 =
    // -0.03 and a smoothing of 3 + 0.505 * 7 = 6.535, the defaults in the table above.
    d.add (makeNetworkParameter ("Transients", transients, 0.01, [transients, ratio, compensate, smoothing] (double v)
    {
        const double x = transients.convertTo0to1 (juce::jlimit (-1.0, 1.0, v));
        callRecord (ratio, x);
        callRecord (compensate, 1.0 - x);
        callRecord (smoothing, x);
    }));
}

void instance::initialise (NodeBase* node)
{
    auto& n = *network;

    for (OrvaDspBase* c : std::initializer_list<OrvaDspBase*> { &n.input_hp, &n.analysis_gain, &n.pow, &n.ms_decode, &n.mul, &n.clear,
                                                                &n.ms_encode1, &n.clip1, &n.fast_follower, &n.slow_follower, &n.inverter,
                                                                &n.ratio, &n.add, &n.clip, &n.peak, &n.analysis_clear,
                                                                &n.compensate_gain, &n.dynamic_gain })
        c->initialise (node);

    setWrappingNode (node);
}

void instance::prepare (PrepareSpecs specs)
{
    auto& n = *network;
    PrepareSpecs stereo = specs, single = specs;
    stereo.numChannels = 2;
    single.numChannels = 1;

    for (OrvaDspBase* c : std::initializer_list<OrvaDspBase*> { &n.input_hp, &n.analysis_gain, &n.pow, &n.ms_decode })
        c->prepare (stereo);

    // These two work on one channel each: the first on channel 0 and the second on channel 1 of
    // the converted pair. They are therefore prepared for a single channel while their neighbours
    // get two.
    n.mul.prepare (single);
    n.clear.prepare (single);

    // The bypassed compensation gain takes no part.
    for (OrvaDspBase* c : std::initializer_list<OrvaDspBase*> { &n.ms_encode1, &n.clip1, &n.fast_follower, &n.slow_follower, &n.inverter,
                                                                &n.ratio, &n.add, &n.clip, &n.peak, &n.analysis_clear, &n.dynamic_gain })
        c->prepare (stereo);

    // Four channels a run: the analysis of the signal's two, the slow envelope and the gains.
    const int frames = juce::jmax (1, specs.blockSize);

    // The buffers grow but do not shrink, and are sized here so that process need not allocate.
    // scratchFrames is set to the current block size even when the memory is larger, because it is
    // also the distance between the four sections of the scratch.
    if ((int) scratch.size() < 4 * frames)
        scratch.resize ((size_t) (4 * frames));

    if ((int) decibelScratch.size() < frames)
        decibelScratch.resize ((size_t) frames);

    scratchFrames = frames;
}

void instance::handleOrvaEvent (orva::OrvaEvent& e) noexcept
{
    auto& n = *network;

    for (OrvaDspBase* c : std::initializer_list<OrvaDspBase*> { &n.input_hp, &n.analysis_gain, &n.pow, &n.ms_decode, &n.mul, &n.clear,
                                                                &n.ms_encode1, &n.clip1, &n.fast_follower, &n.slow_follower, &n.inverter,
                                                                &n.ratio, &n.add, &n.clip, &n.peak, &n.analysis_clear, &n.dynamic_gain })
        c->handleOrvaEvent (e);
}

// Computes the gain from a copy of the frame and then applies it to the untouched input, so the
// filtering and clipping of the analysis are not heard. The caller must have set powApplies
// beforehand.
void instance::processFrame (float& left, float& right) noexcept
{
    auto& n = *network;
    float f[2] = { left, right };

    n.input_hp.processSingle (f, 2);
    n.analysis_gain.processSingle (f, 2);
    // x to the power 1 is x.
    if (powApplies)
        n.pow.processSingle (f, 2);

    n.ms_decode.processSingle (f, 2);
    n.mul.processSingle (f, 1);
    n.clear.processSingle (f + 1, 1);
    n.ms_encode1.processSingle (f, 2);
    n.clip1.processSingle (f, 2);

    // Taken before the fast follower runs, because that works in place and both followers need the
    // same input. The inverter then makes the sum a difference: at a factor of -1, a fast envelope
    // of 0.6 and a slow one of 0.2 leave 0.4.
    float slow[2] = { f[0], f[1] };
    n.fast_follower.processSingle (f, 2);
    n.slow_follower.processSingle (slow, 2);
    n.inverter.processSingle (slow, 2);
    f[0] += slow[0];
    f[1] += slow[1];

    // Scales the difference and centres it on 0.5, which is the middle of the gain range. On the
    // tree's range of -18 to 18 dB, equal envelopes give 0.5 and 0 dB, while a difference of 0.4
    // at a ratio of 1 gives 0.9 and -18 + 36 * 0.9 = 14.4 dB.
    n.ratio.processSingle (f, 2);
    n.add.processSingle (f, 2);
    n.clip.processSingle (f, 2);

    // The larger sample, sign kept: a lowered attack sends below 0.5, down to -1.
    // It goes straight to the gain, as the callback would take it.
    const double peak = (double) juce::jmax (f[0], f[1]);
    n.peak.keepValue (peak);
    n.dynamic_gain.setGainWhileRendering (Gain::gainOf (peakDecibels (peakToGain.start, peakToGain.end - peakToGain.start, peak)));

    float signal[2] = { left, right };
    n.dynamic_gain.processSingle (signal, 2);
    left = signal[0];
    right = signal[1];
}

void instance::process (SignalBlock& b) noexcept
{
    if (b.numChannels < 2)
        return;

    float* l = b.data[0];
    float* r = b.data[1];
    // Read once for the block, so that the frame and run forms test a plain flag and a change of
    // the exponent from or to 1 takes effect at the next block.
    powApplies = network->pow.getValue() != 1.0f;

    // Runs need their scratch and both followers on both channels.
    if (scratchFrames == 0 || ! network->fast_follower.takesChannels (2) || ! network->slow_follower.takesChannels (2))
    {
        for (int i = 0; i < b.numSamples; ++i)
            processFrame (l[i], r[i]);

        return;
    }

    // A block longer than the scratch is cut into pieces that fit: 1000 samples with room for 512
    // run as 512 and 488. Each piece holds at least one frame, which followAndApply depends on.
    for (int pos = 0; pos < b.numSamples; pos += scratchFrames)
        processRun (l + pos, r + pos, juce::jmin (scratchFrames, b.numSamples - pos));
}

// Needs between 1 and scratchFrames frames, as the sections of the scratch are no longer than
// that. The analysis works on copies, so left and right still hold the input when the gain is
// applied to them.
void instance::processRun (float* left, float* right, int numFrames) noexcept
{
    // Up to the followers the analysis depends on the input alone: it runs
    // node by node over the run, each node as its frames would run it.
    auto& n = *network;
    float* a[2] = { scratch.data(), scratch.data() + scratchFrames };
    std::copy (left, left + numFrames, a[0]);
    std::copy (right, right + numFrames, a[1]);

    SignalBlock both;
    both.data = a;
    both.numChannels = 2;
    both.numSamples = numFrames;

    for (int done = 0; done < numFrames;)
    {
        // The filter is asked again after each stretch, because its coefficients may step between
        // stretches. It has to report at least one frame for the loop to move on.
        const int k = juce::jmin (numFrames - done, n.input_hp.getFramesInRun());
        float* run[2] = { a[0] + done, a[1] + done };
        n.input_hp.processFrames (run, 2, k);
        done += k;
    }

    // A gain that has reached its target is a plain factor for the whole run. While it is still
    // moving, it must advance once per frame for both channels together, hence the frame loop in
    // the other branch.
    if (float g = 1.0f; n.analysis_gain.getSettledGain (g))
    {
        for (auto* c : a)
            for (int i = 0; i < numFrames; ++i)
                c[i] *= g;
    }
    else
    {
        for (int i = 0; i < numFrames; ++i)
        {
            float f[2] = { a[0][i], a[1][i] };
            n.analysis_gain.processSingle (f, 2);
            a[0][i] = f[0];
            a[1][i] = f[1];
        }
    }

    if (powApplies)
        n.pow.process (both);

    n.ms_decode.process (both);

    SignalBlock mid = both, side = both;
    mid.numChannels = side.numChannels = 1;
    // Pointing one entry further into the channel array makes the second channel a block of its
    // own. The two blocks then treat the pair as the single-channel calls of processFrame do.
    side.data = a + 1;
    n.mul.process (mid);
    n.clear.process (side);
    n.ms_encode1.process (both);
    n.clip1.process (both);

    followAndApply (left, right, numFrames);
}

void instance::followAndApply (float* left, float* right, int numFrames) noexcept
{
    // Chunk by chunk: the followers (both channels share their values, so
    // one channel goes on), the math after them, each frame's decibels and
    // gain; the followers of each chunk in one loop with the gain's ramp
    // over the chunk before, so that their chains of dependencies overlap.
    using Follower = orva::EnvelopeFollower::AttackRelease;
    using namespace math::Operations;
    auto& n = *network;
    // The scratch holds four sections of scratchFrames each: the two analysis channels, the slow
    // envelope and the gains. The fast envelope overwrites the first analysis channel, frame by
    // frame, to save a fifth section.
    float* const analysis[2] = { scratch.data(), scratch.data() + scratchFrames };
    float* const envelope = analysis[0];
    float* const slowEnvelope = analysis[1] + scratchFrames;
    float* const gains = slowEnvelope + scratchFrames;
    double* const decibels = decibelScratch.data();

    // Read once per run, so a parameter changed in the meantime takes effect from the next run on.
    const float inversion = n.inverter.getValue(), scale = n.ratio.getValue(), offset = n.add.getValue(), limit = n.clip.getValue();
    const double start = peakToGain.start, length = peakToGain.end - peakToGain.start;
    // The followers' state is worked on in local copies, as is the gain's ramp below. It must be
    // written back at the end, or the next run would start from old envelopes.
    auto fast = n.fast_follower.beginRun(), slowFollower = n.slow_follower.beginRun();
    const double fastAttack = fast.getAttackCoefficient(), fastRelease = fast.getReleaseCoefficient();
    const double slowAttack = slowFollower.getAttackCoefficient(), slowRelease = slowFollower.getReleaseCoefficient();
    double fastValue = fast.getEnvelope(), slowValue = slowFollower.getEnvelope();
    auto ramp = n.dynamic_gain.takeRamp();

    // Turns the envelopes of the frames from "from" up to, but not including, "to" into gains. The
    // followers must have passed these frames already, and it may run only once for each of them,
    // since it changes the envelopes in place.
    const auto gainsOver = [&] (int from, int to)
    {
        const int k = to - from;
        mul::block (slowEnvelope + from, k, inversion);

        for (int i = from; i < to; ++i)
            envelope[i] += slowEnvelope[i];

        mul::block (envelope + from, k, scale);
        add::block (envelope + from, k, offset);
        clip::block (envelope + from, k, limit);

        int i = from;

       #if defined(__SSE2__)
        // Each select as the scalar form makes it (NaN included).
        for (; i + 2 <= to; i += 2)
        {
            // Loads two neighbouring floats as one 64-bit value and widens them to two doubles, so
            // nothing beyond the pair is read.
            __m128d p = _mm_cvtps_pd (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (envelope + i))));
            // The order of the operands matters. These instructions return the second one when
            // either is NaN, so a NaN in p passes through both selects; with the operands swapped
            // it would become a bound instead.
            p = _mm_min_pd (_mm_set1_pd (1.0), _mm_max_pd (_mm_setzero_pd(), p));
            _mm_storeu_pd (decibels + i, _mm_add_pd (_mm_set1_pd (start), _mm_mul_pd (_mm_set1_pd (length), p)));
        }
       #endif

        // Takes the odd last frame after the pairs, or the whole span where SSE2 is not available.
        for (; i < to; ++i)
            decibels[i] = peakDecibels (start, length, (double) envelope[i]);

        Gain::gainsOf (decibels + from, gains + from, k);
    };

    // Both followers, the key the larger of the two channels.
    const auto follow = [&] (int i)
    {
        // The key must be read before the envelope is written below, because envelope and the
        // first analysis channel are the same memory. Frames have to come in order and once each,
        // as every step builds on the envelope before it.
        const double key = (double) juce::jmax (juce::jmax (0.0f, std::abs (analysis[0][i])), std::abs (analysis[1][i]));
        fastValue = Follower::next (fastValue, key, fastAttack, fastRelease);
        slowValue = Follower::next (slowValue, key, slowAttack, slowRelease);
        envelope[i] = (float) fastValue;
        slowEnvelope[i] = (float) slowValue;
    };

    // The followers stay one chunk ahead of the gain. For 40 frames: 0 to 15 are followed first,
    // then 16 to 31 are followed while 0 to 15 are ramped, then 32 to 39 while 16 to 31 are
    // ramped, and a last pass ramps 32 to 39 with nothing left to follow.
    constexpr int chunk = 16;
    int followed = juce::jmin (chunk, numFrames), ramped = 0;

    for (int i = 0; i < followed; ++i)
        follow (i);

    gainsOver (0, followed);

    while (ramped < numFrames)
    {
        const int next = juce::jmin (followed + chunk, numFrames), span = next - followed;

        // Loops over the frames whose gains are ready. The span to follow is never longer than
        // this: it is at most 16, and it is zero whenever the chunk before was a short one.
        for (int j = 0; j < followed - ramped; ++j)
        {
            if (j < span)
                follow (followed + j);

            const int r = ramped + j;
            // The target is set anew for each frame before the ramp moves, as the frame form does
            // with its gain. Both channels get the same factor.
            ramp.setTargetValue (gains[r]);
            const float g = ramp.getNextValue();
            left[r] *= g;
            right[r] *= g;
        }

        ramped = followed;

        // The gains of the new chunk are worked out only now, when all its envelopes are in place,
        // and before the next pass needs them.
        if (span > 0)
            gainsOver (followed, next);

        followed = next;
    }

    fast.setEnvelope (fastValue);
    slowFollower.setEnvelope (slowValue);
    n.fast_follower.endRun (fast);
    n.slow_follower.endRun (slowFollower);
    // The ramp returns together with its last target, and the peak node keeps the last analysis
    // value. Rendering can thus carry on from here frame by frame or with another run.
    n.dynamic_gain.putRamp (ramp, gains[numFrames - 1]);
    n.peak.keepValue ((double) envelope[numFrames - 1]);
}

void instance::processSingle (float* frame, int numChannels) noexcept
{
    if (numChannels >= 2)
    {
        // Refreshed for each frame here, since there is no block to read it for; processFrame
        // relies on the flag.
        powApplies = network->pow.getValue() != 1.0f;
        processFrame (frame[0], frame[1]);
    }
}

void instance::reset() noexcept
{
    auto& n = *network;
    n.input_hp.reset();
    n.analysis_gain.reset();
    n.dynamic_gain.reset();
    n.fast_follower.reset();
    n.slow_follower.reset();
    n.peak.reset();
}

juce::ValueTree instance::createSnippetTree()
{
    const juce::Identifier folded ("Folded"), modulationTarget ("ModulationTarget");

    // The upper end is fixed at 1.0, so only the lower end is passed. The inverter and the ratio
    // need -1.0 there because their values may be negative.
    const auto op = [] (const juce::String& id, const juce::String& kind, int channels, double lo, double value)
    {
        return leafRecord (id, "math." + kind, channels, { parameterRecord ("Value", lo, 1.0, 0.01, 1.0, value) });
    };

    const auto gainProperties = [] (juce::ValueTree g)
    {
        // Works because leafRecord has already added an empty Properties child. As p and g are
        // handles, the properties end up in the record that was passed in.
        auto p = g.getChildWithName (Properties);
        p.appendChild (propertyRecord ("ResetValue", 0), nullptr);
        p.appendChild (propertyRecord ("UseResetValue", 0), nullptr);
        return g;
    };

    auto inputHp = leafRecord ("input_hp", "filters.one_pole", 2,
                               { parameterRecord ("Frequency", 20.0, 20000.0, 0.1, frequencySkew, 93.9),
                                 parameterRecord ("Q", 0.3, 9.9, 0.1, 0.26471780860673244, 1.0),
                                 parameterRecord ("Gain", -18.0, 18.0, 0.1, 1.0, 0.0),
                                 parameterRecord ("Smoothing", 0.0, 1.0, 0.01, tenthSkew, 0.01),
                                 parameterRecord ("Mode", 0.0, 1.0, 1.0, 1.0, 1.0) });
    inputHp.setProperty (folded, true, nullptr);

    auto analysisGain = gainProperties (leafRecord ("analysis_gain", "core.gain", 2,
                                                    { parameterRecord ("Gain", -12.0, 12.0, 0.1, 1.0, 2.0, -100.0, 0.0),
                                                      parameterRecord ("Smoothing", 0.0, 1000.0, 0.1, tenthSkew, 20.0) }));

    const auto follower = [] (const juce::String& id, double attack)
    {
        return leafRecord (id, "dynamics.envelope_follower", 2,
                           { parameterRecord ("Attack", 0.0, 1000.0, 0.1, 0.23137821315975918, attack),
                             parameterRecord ("Release", 0.0, 1000.0, 0.1, 0.23137821315975918, 160.03489337645206) });
    };

    auto peak = leafRecord ("peak", "core.peak", 2, {}, {},
                            { connectionRecord (modulationTarget, "dynamic_gain", "Gain", "Identity", "SetValue", false,
                                                -18.0, 18.0, -18.0, 18.0, 0.1, 1.0) });

    auto compensate = gainProperties (leafRecord ("compensate_gain", "core.gain", 2,
                                                  { parameterRecord ("Gain", -6.0, 6.0, 0.1, 1.0, -0.03000000000000025, -100.0, 0.0),
                                                    parameterRecord ("Smoothing", 0.0, 1000.0, 0.1, tenthSkew, 20.0) }));
    // Marked as bypassed to agree with the code, where prepare, the events and the audio path
    // leave this gain out although its parameter is still wired.
    compensate.setProperty (Bypassed, true, nullptr);

    auto dynamic = gainProperties (leafRecord ("dynamic_gain", "core.gain", 2,
                                               { parameterRecord ("Gain", -18.0, 18.0, 0.1, 1.0, 0.0, -100.0, 0.0),
                                                 parameterRecord ("Smoothing", 0.0, 1000.0, 0.1, 0.30103, 6.535) }));
    dynamic.getChildWithName (Parameters).getChild (0).setProperty (modulationTarget, true, nullptr);

    // The analysis branch ends in a clear, so it contributes zeros and the signal branch alone
    // carries audio. The code gets the same result by analysing a copy, and so does not run that
    // last clear.
    auto root = containerRecord ("transient_designer", "container.frame2_block", 2, {
        containerRecord ("spolitter", "container.split", 2, {
            containerRecord ("analysis", "container.chain", 2, {
                inputHp, analysisGain, op ("pow", "pow", 2, 0.0, 1.0), leafRecord ("ms_decode", "routing.ms_decode", 2, {}),
                containerRecord ("convert_to_mono", "container.multi", 2, { op ("mul", "mul", 1, 0.0, 1.0), op ("clear", "clear", 1, 0.0, 0.0) }),
                leafRecord ("ms_encode1", "routing.ms_encode", 2, {}), op ("clip1", "clip", 2, 0.0, 1.0),
                containerRecord ("split", "container.split", 2, {
                    containerRecord ("fast_envelope", "container.chain", 2, { follower ("fast_follower", 0.0) }),
                    containerRecord ("slow_envelope", "container.chain", 2, { follower ("slow_follower", 5.497352412065328),
                                                                             op ("inverter", "mul", 2, -1.0, -1.0) }) }),
                op ("ratio", "mul", 2, -1.0, 0.010000000000000009), op ("add", "add", 2, 0.0, 0.5), op ("clip", "clip", 2, 0.0, 1.0),
                peak, op ("analysis_clear", "clear", 2, 0.0, 0.0) }),
            containerRecord ("signal", "container.chain", 2, { compensate, dynamic }) }) });

    root.setProperty (ShowParameters, true, nullptr);

    const auto to = [] (const juce::String& node, const juce::String& parameter, bool inverted, double lo, double hi,
                        double lower, double upper, double step, double skew)
    {
        return connectionRecord (Connection, node, parameter, "Identity", "SetValue", inverted, lo, hi, lower, upper, step, skew);
    };

    // The Transients connections mirror the three calls in its callback. The one to the
    // compensation gain is inverted, with its range written from 3.0 to -3.0, for the position 1.0
    // - x sent there.
    setNetworkParameters (root, {
        networkParameter ("Analysis Gain", -12.0, 12.0, 0.1, 2.0, { to ("analysis_gain", "Gain", false, -12.0, 12.0, 0.0, 18.0, 0.1, 1.0) }),
        networkParameter ("Attack", 0.0, 100.0, 1.0, 30.0, { to ("slow_follower", "Attack", false, 0.0, 1000.0, 0.0, 1000.0, 0.1, 0.231378) }),
        networkParameter ("Release", 100.0, 1000.0, 1.0, 689.0,
                          { to ("fast_follower", "Release", false, 0.0, 1000.0, 0.0, 1000.0, 0.1, 0.231378),
                            to ("slow_follower", "Release", false, 0.0, 1000.0, 0.0, 1000.0, 0.1, 0.231378) }),
        networkParameter ("Transients", -1.0, 1.0, 0.01, 0.010000000000000009,
                          { to ("ratio", "Value", false, -1.0, 1.0, -1.0, 1.0, 0.01, 1.0),
                            to ("compensate_gain", "Gain", true, 3.0, -3.0, -6.0, 6.0, 0.1, 1.0),
                            to ("dynamic_gain", "Smoothing", false, 3.0, 10.0, 0.0, 1000.0, 0.1, 1.0) })
    });

    return root;
}

juce::String instance::getSnippetText() const
{
    return orva::valueTreeToCompressedBase64 (createSnippetTree());
}

} // namespace transient_designer_impl

//==============================================================================
void registerMetaNodes (NodeFactory& f)
{
    // The id given to the factory is also the id of the root container in that effect's tree, so
    // the two need to be renamed together.
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<width_bandpass_impl::instance>> ("width_bandpass"));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<filter_delay_impl::instance>> ("filter_delay"));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<tremolo_impl::instance>> ("tremolo"));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<transient_designer_impl::instance>> ("transient_designer"));
}

} // namespace meta
} // namespace nodeloom
