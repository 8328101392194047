// The leaf nodes made of the node template: parameters bound to the tree,
// the ramped bypass, and the core nodes gain, ramp, smoother, ramp envelope
// and peak, in mono networks and in a script synthesiser's 256 voices.

#include "tests/engine/node_graph/NetworkRig.h"
#include "tests/engine/node_graph/RenderingThread.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "engine/script_processors/modules/JavascriptSynthesiser.h"
#include "tests/AllocationCounter.h"
#include "tests/engine/scripting/ScriptModuleRig.h"

namespace orva::test
{
namespace
{

using nodeloom::DspNetwork;
using nodeloom::NodeBase;

// The factor of -6 dB, 10^(-6 / 20), about 0.501. It is rounded to float once here, so that
// settled outputs can be compared for equality.
const float minus6dB = (float) std::pow (10.0, -0.3);

/** The root chain around the nodes. */
juce::ValueTree chainOf (std::initializer_list<juce::ValueTree> nodes)
{
    return node ("container.chain", "root", nodes);
}

/** A "Parameter" child of the node tree with the stored value. */
juce::ValueTree withStoredParameter (juce::ValueTree nodeTree, const juce::String& id, double value)
{
    // Stores only the id and the value, so the range has to come from the node. A ValueTree is a
    // handle to shared data: the caller's tree is changed too, and returning it allows nested
    // calls.
    juce::ValueTree p (ids::Parameter);
    p.setProperty (ids::ID, id, nullptr);
    p.setProperty (ids::Value, value, nullptr);
    nodeTree.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (p, nullptr);
    return nodeTree;
}

/** A "Property" child of the node tree. */
juce::ValueTree withProperty (juce::ValueTree nodeTree, const juce::String& id, const juce::var& value)
{
    // Appends without looking for an existing child of the same id, so each property should be
    // given once per node.
    juce::ValueTree p (ids::Property);
    p.setProperty (ids::ID, id, nullptr);
    p.setProperty (ids::Value, value, nullptr);
    nodeTree.getOrCreateChildWithName (ids::Properties, nullptr).appendChild (p, nullptr);
    return nodeTree;
}

struct LeafNodes : public NetworkRig
{
    DspNetwork* build (std::initializer_list<juce::ValueTree> nodes, double rate = sampleRate)
    {
        auto* n = restore (chainOf (nodes));
        // An ASSERT can't be used in a function that returns a value, so a failed restore is
        // recorded here and the null goes back to the caller.
        EXPECT_NE (n, nullptr);

        if (n != nullptr)
            n->prepareToPlay (rate, blockSize);

        return n;
    }

    /** numSamples of channel 0 (of two channels holding value) through the network, in blocks of blockSize. */
    static std::vector<float> render (DspNetwork* n, int numSamples, float value = 1.0f)
    {
        std::vector<float> out;

        while ((int) out.size() < numSamples)
        {
            // The last block is cut to what is left: 10000 samples in blocks of 512 are 19 full
            // ones and one of 272. The input is new for each block, while the nodes keep their
            // state, so consecutive calls continue one signal.
            TestBlock b (2, juce::jmin (blockSize, numSamples - (int) out.size()), value);
            n->process (b.block);
            out.insert (out.end(), b.buffer.getReadPointer (0), b.buffer.getReadPointer (0) + b.block.numSamples);
        }

        return out;
    }

    static NodeBase::Parameter* parameter (DspNetwork* n, const char* nodeId, const char* parameterId)
    {
        // A missing node gives null instead of a crash here, but connect and the tests use the
        // result unchecked, so the ids have to exist.
        auto* node = n->findNodeById (nodeId);
        return node != nullptr ? node->getParameter (juce::String (parameterId)) : nullptr;
    }

    /** The source's modulation target on the parameter, mapped linearly onto min..max. */
    static juce::ValueTree connect (DspNetwork* n, const char* source, const char* nodeId, const char* parameterId, double min, double max)
    {
        auto* target = dynamic_cast<nodeloom::ConnectionBase*> (parameter (n, nodeId, parameterId)->addConnectionFrom (source).getObject());
        EXPECT_NE (target, nullptr);

        if (target == nullptr)
            return {};

        // The range is set on the connection's tree and not on the target parameter. With 0 to
        // 1000 and a skew of 1, a sent value of 0.25 arrives as 250. Messages queued by these
        // edits are run before the caller renders.
        auto t = target->getConnectionTree();
        t.setProperty (ids::MinValue, min, nullptr);
        t.setProperty (ids::MaxValue, max, nullptr);
        t.setProperty (ids::SkewFactor, 1.0, nullptr);
        dispatchWaitingMessages();
        return t;
    }

    static void setBypassed (DspNetwork* n, const char* nodeId, bool b)
    {
        // Goes through the stored property, so the fade under test is started by the node's own
        // reaction to its tree.
        n->findNodeById (nodeId)->getValueTree().setProperty (ids::Bypassed, b, nullptr);
    }
};

TEST_F (LeafNodes, TheTemplateBindsTheImplementationsParametersAndBypassToTheTree)
{
    // A bare gain: the defaults are written.
    {
        auto* n = build ({ node ("core.gain", "gain") });
        auto tree = n->findNodeById ("gain")->getValueTree();
        EXPECT_EQ ((double) tree[ids::BypassRampTimeMs], 20.0);

        // The rows stand in the order of the tree's children, which is checked by index. Step and
        // skew are compared with a tolerance, the other values exactly.
        struct { const char* id; double min, max, step, skew, value; } expected[] = {
            { "Gain", -100.0, 0.0, 0.1, 5.4222709795802, 0.0 },
            { "Smoothing", 0.0, 1000.0, 0.1, 0.30102999566398, 20.0 },
        };

        auto parameters = tree.getChildWithName (ids::Parameters);
        ASSERT_EQ (parameters.getNumChildren(), 2);

        for (int i = 0; i < 2; ++i)
        {
            const auto& e = expected[i];
            auto p = parameters.getChild (i);
            SCOPED_TRACE (e.id);
            EXPECT_EQ (p[ids::ID].toString(), e.id);
            EXPECT_EQ ((double) p[ids::MinValue], e.min);
            EXPECT_EQ ((double) p[ids::MaxValue], e.max);
            EXPECT_NEAR ((double) p[ids::StepSize], e.step, 1e-12);
            EXPECT_NEAR ((double) p[ids::SkewFactor], e.skew, 1e-10);
            EXPECT_EQ ((double) p[ids::Value], e.value);
        }
    }

    // Stored: Gain -6 dB, bypassed, a ramp of 5 ms: the value reaches the
    // gain, the ramp time stays and the first block passes untouched.
    {
        // Only "Gain" is stored, so the node has to add the missing "Smoothing" after it without
        // touching the stored value or the ramp time.
        auto stored = withStoredParameter (node ("core.gain", "gain", {}, { { "Bypassed", true }, { "BypassRampTimeMs", 5.0 } }), "Gain", -6.0);
        auto* n = build ({ stored });
        auto* gain = n->findNodeById ("gain");
        EXPECT_EQ (gain->getParameter ("Gain")->getValue(), -6.0);
        EXPECT_EQ (gain->getParameter ("Smoothing")->getValue(), 20.0) << "a parameter without a child gets one";
        EXPECT_EQ (gain->getValueTree().getChildWithName (ids::Parameters).getChild (1)[ids::ID].toString(), "Smoothing");
        EXPECT_EQ ((double) gain->getValueTree()[ids::BypassRampTimeMs], 5.0);

        // A node that is restored bypassed starts on the dry signal. A fade from the gain would
        // show as samples below 1 in this block.
        const auto first = render (n, blockSize);
        EXPECT_TRUE (std::all_of (first.begin(), first.end(), [] (float s) { return s == 1.0f; }));

        // Active again: a 5 ms ramp (220 samples) to the stored gain.
        setBypassed (n, "gain", false);
        // 5 ms at 44.1 kHz are 220.5 samples, cut to 220 steps, so index 219 is the first to hold
        // the target and index 218 is still on its way.
        const auto ramp = render (n, blockSize);
        EXPECT_LT (ramp[218], 1.0f);
        EXPECT_GT (ramp[218], minus6dB);
        EXPECT_EQ (ramp[219], minus6dB);
        EXPECT_EQ (ramp[400], minus6dB);
    }

    // A stored value outside the declared range reaches the gain within it.
    {
        // The stored 40 dB is limited to the range's upper end of 0 dB, a factor of 1. Unlimited
        // it would be a factor of 100.
        auto* n = build ({ withStoredParameter (node ("core.gain", "gain"), "Gain", 40.0) });
        EXPECT_EQ (render (n, 64)[10], 1.0f) << "0 dB at most";
    }

    // Events reach a bypassed ramp envelope: its note-on opens the gate.
    {
        // With both ramp times at 0 the level shows the state of the gate at once, without a fade
        // that could hide a missed event.
        auto env = withStoredParameter (node ("core.ramp_envelope", "env", {}, { { "Bypassed", true }, { "BypassRampTimeMs", 0.0 } }), "Ramp Time", 0.0);
        auto* n = build ({ env });
        EXPECT_EQ (render (n, 64)[10], 1.0f) << "bypassed";
        auto e = OrvaEvent (OrvaEvent::Type::NoteOn, 60, 100, 1);
        n->handleVoiceEvent (-1, e);
        setBypassed (n, "env", false);
        EXPECT_EQ (render (n, 64)[10], 1.0f) << "the gate opened while bypassed";

        auto off = OrvaEvent (OrvaEvent::Type::NoteOff, 60, 0, 1);
        n->handleVoiceEvent (-1, off);
        EXPECT_EQ (render (n, 64)[10], 0.0f);
    }
}

TEST_F (LeafNodes, ABypassCrossfadesLinearlyOverTheRampAndReversesOverFullSteps)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        // The default of 20 ms in samples: 0.02 * 44100 = 882 and 0.02 * 48000 = 960. The count
        // must follow the prepared rate.
        const int steps = rate == 44100.0 ? 882 : 960;
        auto* n = build ({ withStoredParameter (node ("core.gain", "gain"), "Gain", -6.0) }, rate);
        // The stored gain holds from the first sample on, so the fade measured next starts from a
        // settled level.
        EXPECT_EQ (render (n, 64)[0], minus6dB);

        setBypassed (n, "gain", true);
        // The 100 extra samples show that the signal stays dry after the last step. In the loop, i
        // + 1 is used because the first sample has already moved by one step.
        const auto fade = render (n, steps + 100);

        // dry (1 - x) + wet x with x falling by 1 / steps a sample: the last step lands on the dry signal.
        for (int i = 0; i < steps; ++i)
            ASSERT_NEAR (fade[(size_t) i], minus6dB + (1.0f - minus6dB) * (float) (i + 1) / (float) steps, 1e-5f) << i;

        EXPECT_EQ (fade[(size_t) steps - 1], 1.0f);
        EXPECT_TRUE (std::all_of (fade.begin() + steps, fade.end(), [] (float s) { return s == 1.0f; })) << "then the dry signal";

        // Half way back to bypassed, a reversal ramps to the gain over a full step count.
        setBypassed (n, "gain", false);
        // The wet share rises to 0.5 here, then falls towards 0 over a full count and is at 0.375
        // after a quarter of it. From there a fixed slope would reach the gain after 0.625 * 882,
        // about 551 samples; a full count takes all 882, which the last two checks tell apart.
        render (n, steps / 2);
        setBypassed (n, "gain", true);
        render (n, steps / 4);
        setBypassed (n, "gain", false);
        const auto back = render (n, steps + 10);
        EXPECT_NE (back[(size_t) steps - 2], minus6dB);
        EXPECT_EQ (back[(size_t) steps - 1], minus6dB);
    }

    // A block longer than prepared has no room for the ramp's copy: the ramp ends on its target.
    {
        auto* n = build ({ withStoredParameter (node ("core.gain", "gain"), "Gain", -6.0) });
        render (n, 64);

        // The node starts active, so bypassing comes first and each pass is a real change of
        // state.
        for (bool bypassed : { true, false })
        {
            SCOPED_TRACE (bypassed);
            setBypassed (n, "gain", bypassed);
            // 100 of 882 samples leave the ramp unfinished, so the long block arrives in the
            // middle of it.
            render (n, 100);
            TestBlock longer (2, blockSize * 2);
            n->process (longer.block);
            const auto* out = longer.buffer.getReadPointer (0);
            const float expected = bypassed ? 1.0f : minus6dB;
            EXPECT_TRUE (std::all_of (out, out + blockSize * 2, [expected] (float s) { return s == expected; }));
            EXPECT_EQ (render (n, 1)[0], expected) << "and it stays there";
        }
    }

    // A ramp time of 0 switches at once.
    auto* n = build ({ node ("core.gain", "gain", {}, { { "BypassRampTimeMs", 0.0 } }) });
    n->findNodeById ("gain")->getParameter ("Gain")->setValue (-6.0);
    // Lets the gain's own smoothing of 20 ms run out, so that the bypass is the only change left
    // to see.
    render (n, 2000);
    setBypassed (n, "gain", true);
    EXPECT_EQ (render (n, 1)[0], 1.0f);
}

TEST_F (LeafNodes, GainSetsDecibelsRampsAndFadesInFromItsResetValue)
{
    auto* n = build ({ node ("core.gain", "gain") });
    auto* g = parameter (n, "gain", "Gain");

    // The lower end of the range is true silence and not the 0.00001 that -100 dB works out to.
    // -120 dB is limited to that end and is silent as well.
    struct { double decibels; float factor; } table[] = { { -100.0, 0.0f }, { 0.0, 1.0f }, { -6.0, minus6dB }, { -120.0, 0.0f } };

    for (const auto& t : table)
    {
        g->setValue (t.decibels);
        // 2000 samples are more than the 882 of the default smoothing, so the last one has reached
        // its target.
        const auto out = render (n, 2000);
        EXPECT_FLOAT_EQ (out.back(), t.factor) << t.decibels;
    }

    // "Smoothing" 0: at once.
    g->setValue (0.0);
    parameter (n, "gain", "Smoothing")->setValue (0.0);
    // Settles at 0 dB first, so the jump to -6 dB below is measured from a known level.
    render (n, 10);
    g->setValue (-6.0);
    EXPECT_EQ (render (n, 1)[0], minus6dB);

    // With "UseResetValue" a voice starts at "ResetValue" and ramps to the gain over "Smoothing".
    auto* faded = build ({ withProperty (withProperty (withStoredParameter (node ("core.gain", "gain"), "Gain", -6.0),
                                                       "UseResetValue", 1.0), "ResetValue", 0.0) });
    // The reset is what moves the gain to its reset value, silence being a factor of 0 here. The
    // first sample is already one step up, 1 / 882 of the target; index 440 is half way with 441
    // steps and index 881 lands on it exactly.
    faded->resetVoice (-1);
    const auto fadeIn = render (faded, 1000);
    EXPECT_NEAR (fadeIn[0], minus6dB / 882.0f, 1e-6f);
    EXPECT_NEAR (fadeIn[440], minus6dB * 441.0f / 882.0f, 1e-5f);
    EXPECT_EQ (fadeIn[881], minus6dB);

    // Without it a reset starts at the gain.
    auto* plain = build ({ withStoredParameter (node ("core.gain", "gain"), "Gain", -6.0) });
    plain->resetVoice (-1);
    // The first sample is already at the target, so no fade is left over from the reset.
    EXPECT_EQ (render (plain, 1)[0], minus6dB);
}

TEST_F (LeafNodes, ARampRisesOverItsPeriodAndRestartsAtTheLoopValue)
{
    auto* n = build ({ withStoredParameter (node ("core.ramp", "ramp"), "Loop", 0.5) });
    // The input is silent, so the output is the ramp itself. 10000 samples reach well past the
    // first period, 100 ms or 4410 samples.
    const auto out = render (n, 10000, 0.0f);

    // 1 / 4410 a sample: 4410 rising values, then "Loop".
    for (int i = 1; i < 4410; ++i)
        ASSERT_GT (out[(size_t) i], out[(size_t) i - 1]) << i;

    EXPECT_EQ (out[0], 0.0f);
    // Index 4409 holds 4409 / 4410. One more step would reach 1, and the loop value 0.5 takes its
    // place at index 4410.
    EXPECT_NEAR (out[4409], 4409.0f / 4410.0f, 1e-5f);
    EXPECT_EQ (out[4410], 0.5f);
    EXPECT_LE (*std::max_element (out.begin(), out.end()), 1.0f);
    EXPECT_GE (*std::min_element (out.begin() + 4410, out.end()), 0.5f) << "later periods start at the loop";

    // A note-on restarts at 0 (not at "Loop"); with "UseMidi" off it doesn't.
    auto e = OrvaEvent (OrvaEvent::Type::NoteOn, 60, 100, 1);
    n->handleVoiceEvent (-1, e);
    // A 0.5 here would mean that the note-on had used the loop value, and a larger value that the
    // ramp had simply run on.
    EXPECT_EQ (render (n, 1, 0.0f)[0], 0.0f);

    auto* deaf = build ({ withProperty (node ("core.ramp", "ramp"), "UseMidi", false) });
    render (deaf, 100, 0.0f);
    deaf->handleVoiceEvent (-1, e);
    // The first 100 samples hold 0 to 99 steps, so an undisturbed ramp is at 100 / 4410 now. A
    // restart would give 0.
    EXPECT_NEAR (render (deaf, 1, 0.0f)[0], 100.0f / 4410.0f, 1e-6f);
}

TEST_F (LeafNodes, ARampEnvelopeOpensOverItsRampTimeAndAsksForAResetWhenClosed)
{
    auto* n = build ({ withStoredParameter (node ("core.ramp_envelope", "env"), "Ramp Time", 10.0) });
    auto on = OrvaEvent (OrvaEvent::Type::NoteOn, 60, 100, 1);

    TestBlock closed (2, 64);
    n->process (closed.block);
    // The envelope has nothing left to sound before its first note, so it raises the flag on the
    // block. The flag must stay down while the gate opens.
    EXPECT_TRUE (closed.block.resetRequested) << "closed and at rest";
    EXPECT_EQ (closed.buffer.getSample (0, 0), 0.0f);

    n->handleVoiceEvent (-1, on);
    TestBlock opening (2, 512);
    n->process (opening.block);
    EXPECT_FALSE (opening.block.resetRequested);
    // 10 ms at 44.1 kHz are 441 steps: index 439 is one short of the end, and index 440 lands on 1
    // in both channels.
    EXPECT_LT (opening.buffer.getSample (0, 439), 1.0f);
    EXPECT_EQ (opening.buffer.getSample (0, 440), 1.0f) << "441 steps";
    EXPECT_EQ (opening.buffer.getSample (1, 440), 1.0f);

    // Closing with "Ramp Time" 0: silent at once.
    parameter (n, "env", "Ramp Time")->setValue (0.0);
    auto off = OrvaEvent (OrvaEvent::Type::NoteOff, 60, 0, 1);
    n->handleVoiceEvent (-1, off);
    TestBlock shut (2, 64);
    n->process (shut.block);
    EXPECT_EQ (shut.buffer.getSample (0, 0), 0.0f);
    EXPECT_TRUE (shut.block.resetRequested);
}

TEST_F (LeafNodes, ASmootherSendsTheSmoothedInputAndLeavesBlocksUnchanged)
{
    // The smoother stands before the gain, so its value is sent before the gain runs. The gain
    // rests at 0 dB, so changing its smoothing time leaves the audio as it is.
    auto* n = build ({ withStoredParameter (node ("core.smoother", "smooth"), "SmoothingTime", 0.0), node ("core.gain", "gain") });
    auto* smoother = dynamic_cast<nodeloom::ModulationSourceNode*> (n->findNodeById ("smooth"));
    ASSERT_NE (smoother, nullptr);
    EXPECT_TRUE (smoother->isModulationSource());

    // Into the gain's "Smoothing" (0 .. 1000): 0.25 passes straight through with smoothing time 0.
    auto* target = parameter (n, "gain", "Smoothing");
    connect (n, "smooth", "gain", "Smoothing", 0.0, 1000.0);
    const auto out = render (n, 64, 0.25f);
    // 0.25 of the range 0 to 1000 is 250. The tolerance covers the way through float.
    EXPECT_NEAR (target->getValue(), 250.0, 1e-3);
    EXPECT_EQ (out[0], 0.25f) << "the audio passes";

    // Smoothed: the value moves towards the input.
    parameter (n, "smooth", "SmoothingTime")->setValue (100.0);
    // A silent block pulls the value down first; the rise is then measured from there. 512 samples
    // are too short for 100 ms of smoothing, so the value must stay below the full 1000.
    render (n, 64, 0.0f);
    const auto before = target->getValue();
    render (n, 512, 1.0f);
    EXPECT_GT (target->getValue(), before);
    EXPECT_LT (target->getValue(), 1000.0);
}

TEST_F (LeafNodes, APeakSendsTheLargestAbsoluteSampleIntoItsTargetsRange)
{
    auto* n = build ({ node ("core.peak", "peak"), node ("core.gain", "gain") });
    auto* target = parameter (n, "gain", "Smoothing");
    connect (n, "peak", "gain", "Smoothing", 0.0, 1000.0);

    TestBlock b (2, 512, 0.0f);
    // The loudest sample is negative and in one channel only, and the other channel has a smaller
    // positive one. Without the absolute value, or with channel 1 alone, the target would get 500
    // instead of 800.
    b.buffer.setSample (0, 3, -0.8f);
    b.buffer.setSample (1, 7, 0.5f);
    n->process (b.block);
    EXPECT_NEAR (target->getValue(), 800.0, 1e-3);
    EXPECT_EQ (b.buffer.getSample (0, 3), -0.8f) << "the signal passes";

    // Its ring buffer: 380 values for 512 samples at 44.1 kHz (32768 a second).
    auto* source = dynamic_cast<nodeloom::ModulationSourceNode*> (n->findNodeById ("peak"));
    juce::AudioSampleBuffer analysis (1, nodeloom::ModulationSourceNode::ringBufferSize);
    // 512 * 32768 / 44100 is 380.4, so 380 values are complete. Reading takes them out, which is
    // why the second call finds nothing.
    EXPECT_EQ (source->fillAnalysisBuffer (analysis), 380);
    EXPECT_EQ (analysis.getSample (0, nodeloom::ModulationSourceNode::ringBufferSize - 1), 0.8f) << "the newest value last";
    EXPECT_EQ (source->fillAnalysisBuffer (analysis), 0) << "nothing new";

    // A silent frame sends 0, and it is sent.
    float frame[2] = { 0.0f, 0.0f };
    // The target stands at 800 from the block before, so a 0 arrives only if a silent frame is
    // sent like any other.
    n->getRootNode()->processFrame (frame, 2);
    EXPECT_EQ (target->getValue(), 0.0);

    // Bypassed, it sends nothing.
    setBypassed (n, "peak", true);
    // The node still has its default bypass ramp of 20 ms, far longer than the 64 samples below.
    // The block is rendered after a new preparation, and a value sent from it would put the target
    // at 900.
    n->prepareToPlay (sampleRate, blockSize);
    TestBlock loud (2, 64, 0.9f);
    n->process (loud.block);
    EXPECT_EQ (target->getValue(), 0.0);
}

//==============================================================================
using LeafNodeThreads = LeafNodes;

// While another thread renders, the message thread toggles bypasses and ramp
// times, sets every parameter, drives a macro, edits a modulation target's
// expression, adds and removes targets and reads what a source sent:
// nothing races (TSan), and the rendering thread allocates nothing after the
// network was prepared.
TEST_F (LeafNodeThreads, BypassTogglesAndParameterSetsWhileRenderingRaceNothingAndAllocateNothing)
{
    // The macro is written by hand as a parameter of the root with one connection to the gain. It
    // has to be in the tree before the network is restored from it.
    juce::ValueTree macro (ids::Parameter), connections (ids::Connections), toGain (ids::Connection);
    macro.setProperty (ids::ID, "Macro", nullptr);
    toGain.setProperty (ids::NodeId, "gain", nullptr);
    toGain.setProperty (ids::ParameterId, "Gain", nullptr);
    toGain.setProperty (ids::MinValue, -24.0, nullptr);
    toGain.setProperty (ids::MaxValue, 0.0, nullptr);
    connections.appendChild (toGain, nullptr);
    macro.appendChild (connections, nullptr);
    auto root = chainOf ({ node ("core.peak", "peak"), node ("core.gain", "gain"), node ("core.ramp", "ramp"),
                           node ("core.smoother", "smoother"), node ("core.ramp_envelope", "env") });
    root.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (macro, nullptr);
    auto* n = restore (root);
    ASSERT_NE (n, nullptr);
    n->prepareToPlay (sampleRate, blockSize);

    auto* peak = dynamic_cast<nodeloom::ModulationSourceNode*> (n->findNodeById ("peak"));
    auto* ramp = dynamic_cast<nodeloom::ModulationSourceNode*> (n->findNodeById ("ramp"));
    // Keeps the connection's tree, so the loop can edit the expression of a target that is in use
    // by the rendering thread.
    auto target = dynamic_cast<nodeloom::ConnectionBase*> (peak->addModulationTarget (parameter (n, "ramp", "Loop")).getObject())->getConnectionTree();
    auto* macroParameter = n->getRootNode()->getParameter (0);
    auto gainTree = n->findNodeById ("gain")->getValueTree();
    auto rampTree = n->findNodeById ("ramp")->getValueTree();

    juce::AudioSampleBuffer analysis (1, nodeloom::ModulationSourceNode::ringBufferSize);
    // Starts after the network is prepared and the first target is added, so that setup is no part
    // of what the rendering thread is measured on.
    RenderingThread audio (*n, 2, blockSize);

    const char* parameters[][2] = { { "gain", "Gain" }, { "gain", "Smoothing" }, { "ramp", "PeriodTime" }, { "ramp", "Loop" },
                                    { "smoother", "SmoothingTime" }, { "smoother", "DefaultValue" }, { "env", "Gate" }, { "env", "Ramp Time" } };

    for (int i = 0; i < 1000; ++i)
    {
        audio.waitForNextBlock();

        // The two bypasses change with periods of 2 and 3 rounds, so all four combinations come up
        // within 6 rounds.
        gainTree.setProperty (ids::Bypassed, (i % 2) == 0, nullptr);
        rampTree.setProperty (ids::Bypassed, (i % 3) == 0, nullptr);

        // The times run through 0, 10, 20 and 30 ms. The 0 matters, as it ends a ramp at once
        // while others are still under way.
        if (i % 10 == 0)
            gainTree.setProperty (ids::BypassRampTimeMs, (double) (i % 40), nullptr);

        // The values 0 to 60 ignore the ranges on purpose of coverage: "Gain" ends at 0 dB, so
        // values past it have to be limited while the audio runs. "Loop" is also driven by the
        // peak, and so is written from two threads.
        for (auto& p : parameters)
            parameter (n, p[0], p[1])->setValue ((double) (i % 7) * 10.0);

        macroParameter->setValue ((double) (i % 5) * 0.25);

        // What a plotter reads of the values sent.
        if (i % 10 == 5)
            peak->fillAnalysisBuffer (analysis);

        // Even multiples of 50 set the expression and odd ones clear it, so the target switches
        // between computing and passing its input.
        if (i % 50 == 0)
            target.setProperty (ids::Expression, (i % 100) == 0 ? juce::String ("input * 0.5") : juce::String(), nullptr);

        if (i % 100 == 50)
        {
            // A second target lives for part of one round, ten times in all. The tree handle t
            // keeps the data alive while it is taken out of its parent, which is how the
            // connection is removed.
            auto second = dynamic_cast<nodeloom::ConnectionBase*> (ramp->addModulationTarget (parameter (n, "smoother", "DefaultValue")).getObject());
            auto t = second->getConnectionTree();
            t.getParent().removeChild (t, nullptr);
        }
    }

    EXPECT_EQ (audio.stop(), 0);
    // Each of the 1000 rounds waits for a new block, so fewer would mean that changes were made
    // without any rendering between them.
    EXPECT_GE (audio.getNumBlocks(), 1000);
}

//==============================================================================
struct PolyGain : public ScriptModuleRig
{
    PolyGain()
    {
        synth = add<JavascriptSynthesiser> (*controller.getMainSynthChain(), "ScriptSynth", "Synth");
        synth->restoreNetworks (stateWithNetworks ({ networkTree ("dsp", node ("container.chain", "root", {
            node ("core.gain", "gain", {}, { { "BypassRampTimeMs", 0.0 } }) })) }));
        network = synth->getActiveNetwork();
        network->prepareToPlay (sampleRate, blockSize);
        gain = network->findNodeById ("gain")->getParameter ("Gain");
        // Without smoothing a set gain is in force at the first sample of a voice's next block, so
        // one short block is enough to read it.
        network->findNodeById ("gain")->getParameter ("Smoothing")->setValue (0.0);
    }

    float levelOfVoice (int voice)
    {
        // A block of ones through one voice, so the sample read is that voice's gain factor.
        TestBlock b (1, 16);
        network->processVoice (voice, b.block);
        return b.buffer.getSample (0, 15);
    }

    JavascriptSynthesiser* synth = nullptr;
    nodeloom::DspNetwork* network = nullptr;
    nodeloom::NodeBase::Parameter* gain = nullptr;
};

TEST_F (PolyGain, ASetInAVoiceChangesThatVoiceOnlyAndOneFromTheMessageThreadEveryVoice)
{
    ASSERT_TRUE (network->isPolyphonic());
    EXPECT_TRUE (network->findNodeById ("gain")->isPolyphonic());

    {
        // On the thread that renders voice 3.
        const nodeloom::VoiceIndex::Scope inVoice (network->getVoiceIndex(), 3);
        // The scope makes voice 3 the current one, and the set is limited to it. The other voices
        // must stay at their 0 dB.
        gain->setValue (-6.0);
    }

    EXPECT_EQ (levelOfVoice (3), minus6dB);
    EXPECT_EQ (levelOfVoice (4), 1.0f);
    EXPECT_EQ (levelOfVoice (255), 1.0f);

    // Outside the scope no voice is current, so the set reaches them all, voice 3 with its own
    // earlier value included. -100 dB is a factor of exactly 0.
    gain->setValue (-100.0);

    for (int v : { 0, 3, 4, 255 })
        EXPECT_EQ (levelOfVoice (v), 0.0f) << v;
}

} // namespace
} // namespace orva::test
