// The dynamics nodes: gate, compressor, limiter and envelope follower on
// steady levels, their channels and frames, the gain reduction they send,
// the limiter's look-ahead at the prepared rate, the dynamics factory, and
// parameters set while another thread renders.

#include "tests/engine/node_graph/NetworkRig.h"
#include "tests/engine/node_graph/RenderingThread.h"

#include <cmath>
#include <vector>

#include "engine/node_graph/DynamicsNodes.h"
#include "engine/node_graph/NodeFactory.h"
#include "engine/node_graph/OrvaDspNodeBase.h"

namespace orva::test
{
namespace
{

using nodeloom::DspNetwork;
using nodeloom::NodeBase;

double gainOf (double dB) { return std::pow (10.0, dB / 20.0); }

using Parameters = std::vector<std::pair<const char*, double>>;

juce::ValueTree withParameters (juce::ValueTree t, const Parameters& values)
{
    for (const auto& [id, value] : values)
    {
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, id, nullptr);
        p.setProperty (ids::Value, value, nullptr);
        t.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (p, nullptr);
    }

    return t;
}

const char* const dynamicsPaths[] = { "dynamics.gate", "dynamics.comp", "dynamics.limiter" };
const char* const allPaths[] = { "dynamics.gate", "dynamics.comp", "dynamics.limiter", "dynamics.envelope_follower" };

struct DynamicsNodes : public NetworkRig
{
    /** chain { the node "dyn", a gain "sink" at 0 dB }; a modulation source
        sends to the sink's "Smoothing" (0 .. 1000: the value x 1000). */
    DspNetwork* build (const char* path, const Parameters& parameters, double rate = sampleRate)
    {
        network = restore (node ("container.chain", "root", { withParameters (node (path, "dyn"), parameters), node ("core.gain", "sink") }));
        EXPECT_NE (network, nullptr);

        if (network == nullptr)
            return nullptr;

        dyn = network->findNodeById ("dyn");
        sink = network->findNodeById ("sink")->getParameter ("Smoothing");

        if (auto* source = dynamic_cast<nodeloom::ModulationSourceNode*> (dyn); source != nullptr && source->isModulationSource())
        {
            auto* target = dynamic_cast<nodeloom::ConnectionBase*> (source->addModulationTarget (sink).getObject());
            EXPECT_NE (target, nullptr);
            auto t = target->getConnectionTree();
            t.setProperty (ids::MinValue, 0.0, nullptr);
            t.setProperty (ids::MaxValue, 1000.0, nullptr);
            t.setProperty (ids::SkewFactor, 1.0, nullptr);
            dispatchWaitingMessages();
        }

        network->prepareToPlay (rate, blockSize);
        return network;
    }

    /** The last modulation value the node sent. */
    double modulation() const { return sink->getValue() / 1000.0; }

    /** numSamples of a steady level on two channels through the network: the
        last output sample of channel 0. */
    float hold (float level, int numSamples)
    {
        float last = 0.0f;

        for (int done = 0; done < numSamples;)
        {
            TestBlock b (2, juce::jmin (blockSize, numSamples - done), level);
            network->process (b.block);
            done += b.block.numSamples;
            last = b.buffer.getSample (0, b.block.numSamples - 1);
        }

        return last;
    }

    DspNetwork* network = nullptr;
    NodeBase* dyn = nullptr;
    NodeBase::Parameter* sink = nullptr;
};

// Steady levels on two channels, one stage after another; after the last
// stage the output of the last sample over its input and the gain reduction
// sent (the follower sends none: its output over its input is its envelope).
TEST_F (DynamicsNodes, EachNodeOnSteadyLevelsGivesItsGainAndSendsItsReduction)
{
    struct Stage { double dB; int numSamples; };

    struct Case
    {
        const char* what;
        const char* path;
        Parameters parameters;
        std::vector<Stage> stages;
        double gain, tolerance;
    };

    const Parameters gate20 { { "Threshhold", -20.0 }, { "Attack", 1.0 }, { "Release", 10.0 } };
    const Parameters comp1 { { "Threshhold", -20.0 }, { "Ratio", 1.0 } };
    const Parameters comp4 { { "Threshhold", -20.0 }, { "Ratio", 4.0 } };

    const Case cases[] = {
        { "gate opens on -10 dB", "dynamics.gate", gate20, { { -10.0, 4410 } }, 1.0, 1e-6 },
        { "gate closes on -30 dB by 1/e each release time", "dynamics.gate", gate20, { { -10.0, 4410 }, { -30.0, 441 } }, std::exp (-1.0), 1e-3 },
        { "gate closed on -30 dB", "dynamics.gate", gate20, { { -10.0, 4410 }, { -30.0, 44100 } }, 0.0, 1e-6 },
        { "gate at 0 dB stays closed below full scale", "dynamics.gate", {}, { { -0.1, 4410 } }, 0.0, 1e-9 },
        { "compressor at ratio 1 changes nothing", "dynamics.comp", comp1, { { -8.0, 44100 } }, 1.0, 0.0 },
        { "compressor 4:1 at -20 dB takes 9 dB off -8 dB", "dynamics.comp", comp4, { { -8.0, 44100 } }, gainOf (-9.0), 0.002 },
        { "compressor below its threshold changes nothing", "dynamics.comp", comp4, { { -8.0, 4410 }, { -30.0, 44100 } }, 1.0, 1e-4 },
        { "ratio changes nothing on the gate", "dynamics.gate", { { "Threshhold", -20.0 }, { "Attack", 1.0 }, { "Ratio", 8.0 } }, { { -10.0, 4410 } }, 1.0, 1e-6 },
        { "limiter below its threshold changes nothing", "dynamics.limiter", { { "Threshhold", -6.0 }, { "Ratio", 8.0 } }, { { -12.0, 8820 } }, 1.0, 1e-6 },
        { "limiter holds -20 dB at -6 dB", "dynamics.limiter", { { "Threshhold", -6.0 } }, { { -20.0, 4410 }, { 0.0, 8820 } }, gainOf (-6.0), 1e-4 },
        { "follower reaches 99 % after the attack", "dynamics.envelope_follower", { { "Attack", 10.0 } }, { { 0.0, 441 } }, 0.99, 1e-4 },
        { "follower with attack 0 follows at once", "dynamics.envelope_follower", { { "Attack", 0.0 } }, { { -6.0, 1 } }, 1.0, 1e-6 },
        { "follower with release 0 falls at once", "dynamics.envelope_follower", { { "Attack", 0.0 }, { "Release", 0.0 } }, { { 0.0, 1 }, { -20.0, 1 } }, 1.0, 1e-6 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        ASSERT_NE (build (k.path, k.parameters), nullptr);
        const bool isSource = dynamic_cast<nodeloom::ModulationSourceNode*> (dyn)->isModulationSource();
        sink->setValue (500.0);

        float out = 0.0f, level = 0.0f;

        for (const auto& s : k.stages)
        {
            level = (float) gainOf (s.dB);
            out = hold (level, s.numSamples);
        }

        EXPECT_NEAR (out / level, k.gain, k.tolerance);

        if (isSource)
        {
            EXPECT_NEAR (modulation(), 1.0 - k.gain, k.tolerance + 1e-4) << "1 - gain";
        }
        else
        {
            EXPECT_EQ (sink->getValue(), 500.0) << "the follower sends nothing";
        }
    }
}

// Blocks of one and three channels and frames of one to three values, each
// node prepared for the block's channels.
TEST_F (DynamicsNodes, TheFirstTwoChannelsAreProcessedAndFramesOfOtherSizesPass)
{
    constexpr int n = 64;
    const auto input = [] (int c, int i) { return (float) (0.9 * std::sin (0.3 * i + c)); };

    for (const auto* path : allPaths)
    {
        SCOPED_TRACE (path);
        const bool follower = juce::String (path).endsWith ("follower");
        ASSERT_NE (build (path, { { "Threshhold", -30.0 }, { "Ratio", 8.0 } }), nullptr);

        // Three channels: 0 and 1 processed (the follower: all of them alike), 2 as it was.
        dyn->prepare ({ 3, n, sampleRate, &network->getVoiceIndex() });
        dyn->reset();
        TestBlock three (3, n);

        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < n; ++i)
                three.buffer.setSample (c, i, input (c, i));

        dyn->process (three.block);
        int changed[3] = {};

        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < n; ++i)
                changed[c] += three.buffer.getSample (c, i) != input (c, i) ? 1 : 0;

        EXPECT_GT (changed[0], n / 2);
        EXPECT_GT (changed[1], n / 2);

        if (follower)
        {
            EXPECT_EQ (three.buffer.getSample (2, n - 1), three.buffer.getSample (0, n - 1)) << "one envelope on every channel";
        }
        else
        {
            EXPECT_EQ (changed[2], 0) << "channel 2 untouched";
        }

        // Also while the bypass ramps.
        dyn->getValueTree().setProperty (ids::Bypassed, true, nullptr);
        TestBlock ramping (3, n);

        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < n; ++i)
                ramping.buffer.setSample (c, i, input (c, i));

        dyn->process (ramping.block);
        dyn->getValueTree().setProperty (ids::Bypassed, false, nullptr);

        if (! follower)
        {
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (ramping.buffer.getSample (2, i), input (2, i)) << "channel 2 untouched in the ramp, " << i;
            }
        }

        // One channel is its own key: the same as a stereo block carrying it on both sides.
        dyn->prepare ({ 1, n, sampleRate, &network->getVoiceIndex() });
        dyn->reset();
        TestBlock mono (1, n);

        for (int i = 0; i < n; ++i)
            mono.buffer.setSample (0, i, input (0, i));

        dyn->process (mono.block);
        dyn->prepare ({ 2, n, sampleRate, &network->getVoiceIndex() });
        dyn->reset();
        TestBlock both (2, n);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                both.buffer.setSample (c, i, input (0, i));

        dyn->process (both.block);

        for (int i = 0; i < n; ++i)
            ASSERT_EQ (mono.buffer.getSample (0, i), both.buffer.getSample (0, i)) << i;

        // Frames: one and two values as the block form gives them, three pass (the follower: one envelope on all three).
        dyn->reset();
        sink->setValue (500.0);
        float frame3[3] = { 0.9f, -0.8f, 0.7f };
        dyn->processFrame (frame3, 3);

        if (follower)
        {
            EXPECT_EQ (frame3[1], frame3[0]);
            EXPECT_EQ (frame3[2], frame3[0]);
        }
        else
        {
            EXPECT_EQ (frame3[0], 0.9f);
            EXPECT_EQ (frame3[1], -0.8f);
            EXPECT_EQ (frame3[2], 0.7f);
            EXPECT_NE (sink->getValue(), 500.0) << "a frame of three still sends";
        }

        dyn->reset();
        TestBlock single (2, 1);
        single.buffer.setSample (0, 0, 0.9f);
        single.buffer.setSample (1, 0, -0.5f);
        dyn->process (single.block);
        dyn->reset();
        float frame2[2] = { 0.9f, -0.5f };
        dyn->processFrame (frame2, 2);
        EXPECT_EQ (frame2[0], single.buffer.getSample (0, 0));
        EXPECT_EQ (frame2[1], single.buffer.getSample (1, 0));
    }
}

// Before any sample: the kernels' gain is 1, so what an event or a voice's
// reset sends is no reduction.
TEST_F (DynamicsNodes, AnEventOrAResetBeforeTheFirstSampleSendsNoReduction)
{
    for (const auto* path : dynamicsPaths)
    {
        SCOPED_TRACE (path);
        ASSERT_NE (build (path, { { "Threshhold", -40.0 } }), nullptr);
        sink->setValue (500.0);
        orva::OrvaEvent e (orva::OrvaEvent::Type::NoteOn, 60, 100, 1);
        dyn->handleEvent (e);
        EXPECT_EQ (sink->getValue(), 0.0);

        // In a polyphonic network a voice's reset sends.
        DspNetwork::Ptr poly (new DspNetwork (nullptr, networkTree ("poly", node ("container.chain", "root", { node (path, "dyn"), node ("core.gain", "sink") })), true));
        poly->prepareToPlay (sampleRate, blockSize);
        auto* source = dynamic_cast<nodeloom::ModulationSourceNode*> (poly->findNodeById ("dyn"));
        ASSERT_NE (source, nullptr);
        EXPECT_FALSE (source->isPolyphonic()) << "one form only";
        auto* target = poly->findNodeById ("sink")->getParameter ("Smoothing");
        auto t = dynamic_cast<nodeloom::ConnectionBase*> (source->addModulationTarget (target).getObject())->getConnectionTree();
        t.setProperty (ids::MaxValue, 1000.0, nullptr);
        dispatchWaitingMessages();
        poly->prepareToPlay (sampleRate, blockSize);
        target->setValue (500.0);
        ASSERT_TRUE (poly->resetVoice (0)); // the voice whose value this thread reads
        EXPECT_EQ (target->getValue(), 0.0);
    }
}

// The look-ahead is the attack in samples at the rate the node was last
// prepared for, at most 4095, and an attack of 0 is no delay: an impulse
// below the threshold comes out that many samples later, unchanged.
TEST_F (DynamicsNodes, TheLimiterDelaysByItsAttackAtThePreparedRate)
{
    using Limiter = nodeloom::OrvaDspNodeBase<nodeloom::dynamics::limiter>;

    struct Case { double attack, firstRate, rate; int delay; };

    const Case cases[] = {
        { 50.0, 44100.0, 44100.0, 2205 },
        { 50.0, 44100.0, 96000.0, 4095 }, // prepared again at a higher rate: recomputed, capped
        { 50.0, 96000.0, 44100.0, 2205 },
        { 10.0, 96000.0, 96000.0, 960 },
        { 0.0, 44100.0, 44100.0, 0 },
        { 0.0, 96000.0, 96000.0, 1 },     // 0.02 ms
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.attack) + " ms at " + juce::String (k.rate));
        ASSERT_NE (build ("dynamics.limiter", { { "Attack", k.attack } }, k.firstRate), nullptr);
        network->prepareToPlay (k.rate, blockSize);
        auto& kernel = dynamic_cast<Limiter*> (dyn)->getObject().getKernel();
        EXPECT_EQ ((int) kernel.getLookahead(), k.delay);

        std::vector<float> out;
        bool first = true;

        while (out.size() < 4608)
        {
            TestBlock b (2, blockSize, 0.0f);

            if (first)
                b.buffer.setSample (0, 0, 0.5f);

            first = false;
            network->process (b.block);
            out.insert (out.end(), b.buffer.getReadPointer (0), b.buffer.getReadPointer (0) + blockSize);
        }

        int at = -1;

        for (int i = 0; i < (int) out.size(); ++i)
            if (out[(size_t) i] != 0.0f)
            {
                at = i;
                break;
            }

        EXPECT_EQ (at, k.delay);
        EXPECT_FLOAT_EQ (out[(size_t) juce::jmax (0, at)], 0.5f);
    }

    // After a reset the delay line holds silence.
    ASSERT_NE (build ("dynamics.limiter", { { "Attack", 1.0 } }), nullptr);
    hold (0.5f, 1024);
    dyn->reset();
    TestBlock b (2, 64, 0.5f);
    dyn->process (b.block);
    EXPECT_EQ (b.buffer.getSample (0, 43), 0.0f);
    EXPECT_EQ (b.buffer.getSample (0, 44), 0.5f);
}

TEST_F (DynamicsNodes, TheFactoryListsItsFourNodesAndGivesPolyphonicNetworksTheOneForm)
{
    DspNetwork::Ptr poly (new DspNetwork (nullptr, networkTree ("poly", node ("container.chain", "root", { node ("dynamics.comp", "comp") })), true));
    juce::OwnedArray<nodeloom::NodeFactory> factories;
    nodeloom::createNetworkFactories (poly.get(), factories);

    const nodeloom::NodeFactory* dynamics = nullptr;

    for (auto* f : factories)
        if (f->getId() == juce::Identifier ("dynamics"))
            dynamics = f;

    ASSERT_NE (dynamics, nullptr);
    EXPECT_EQ (dynamics->getFactoryPaths().joinIntoString (" "), "dynamics.gate dynamics.comp dynamics.limiter dynamics.envelope_follower");

    auto* comp = poly->findNodeById ("comp");
    ASSERT_NE (dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::dynamics::comp>*> (comp), nullptr);
    EXPECT_FALSE (comp->isPolyphonic());

    // Ids and defaults as stored networks name them.
    juce::StringArray names;

    for (auto* p : comp->getParameterList())
        names.add (p->getId() + "=" + juce::String (p->getValue()));

    EXPECT_EQ (names.joinIntoString (" "), "Threshhold=0 Attack=50 Release=50 Ratio=1");

    // The defaults reach the kernels, over the kernels' own.
    ASSERT_NE (build ("dynamics.gate", {}), nullptr);
    const auto& gate = dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::dynamics::gate>*> (dyn)->getObject().getKernel();
    EXPECT_EQ (gate.getAttack(), 50.0);
    EXPECT_EQ (gate.getRelease(), 50.0);
    ASSERT_NE (build ("dynamics.limiter", {}), nullptr);
    EXPECT_EQ (dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::dynamics::limiter>*> (dyn)->getObject().getKernel().getLookahead(), 2205u);
}

// Blocks wider than the 16 channels processed, single samples and frames
// of every size, bypassed and in the bypass ramp, for every node (the
// address sanitizer watches the arrays): channels past the sixteenth stay.
TEST_F (DynamicsNodes, WideBlocksSingleSamplesAndFramesStayInsideTheirChannels)
{
    for (const auto* path : allPaths)
    {
        SCOPED_TRACE (path);
        ASSERT_NE (build (path, { { "Threshhold", -30.0 }, { "Attack", 0.0 } }), nullptr);
        dyn->prepare ({ 16, blockSize, sampleRate, &network->getVoiceIndex() });

        for (int round = 0; round < 3; ++round)
        {
            for (int size : { 0, 1, 2, 3, 16, 17 })
            {
                std::vector<float> frame ((size_t) size + 1, 0.75f);
                dyn->processFrame (frame.data(), size);
                EXPECT_EQ (frame[(size_t) size], 0.75f);
            }

            TestBlock sixteen (16, 33, 0.75f);
            dyn->process (sixteen.block);

            TestBlock wide (17, 33, 0.75f);
            dyn->process (wide.block);
            EXPECT_EQ (wide.buffer.getSample (16, 32), 0.75f);

            TestBlock one (17, 1, 0.75f);
            dyn->process (one.block);
            EXPECT_EQ (one.buffer.getSample (16, 0), 0.75f);

            // Then into and through the bypass ramp.
            dyn->getValueTree().setProperty (ids::Bypassed, round == 0, nullptr);
        }
    }
}

//==============================================================================
using DynamicsThreads = DynamicsNodes;

// Every parameter of every node set while another thread renders: nothing
// races (the thread sanitizer), nothing is allocated while rendering, and
// the last values set are the ones the kernels work with.
TEST_F (DynamicsThreads, ParametersSetWhileRenderingRaceNothingAndArriveWhole)
{
    std::initializer_list<juce::ValueTree> nodes { node ("dynamics.gate", "gate"), node ("dynamics.comp", "comp"),
                                                   node ("dynamics.limiter", "limiter"), node ("dynamics.envelope_follower", "follower") };
    network = restore (node ("container.chain", "root", nodes));
    ASSERT_NE (network, nullptr);
    network->prepareToPlay (sampleRate, blockSize);

    const char* const parameters[][2] = { { "gate", "Threshhold" }, { "gate", "Attack" }, { "gate", "Release" }, { "comp", "Threshhold" },
                                          { "comp", "Attack" }, { "comp", "Release" }, { "comp", "Ratio" }, { "limiter", "Threshhold" },
                                          { "limiter", "Attack" }, { "limiter", "Release" }, { "follower", "Attack" }, { "follower", "Release" } };
    {
        RenderingThread audio (*network, 2, 64);

        for (int i = 0; i < 500; ++i)
        {
            audio.waitForNextBlock();

            for (auto& p : parameters)
                network->findNodeById (p[0])->getParameter (juce::String (p[1]))->setValue ((double) (1 + i % 7) * 3.0 - (p[1][0] == 'T' ? 40.0 : 0.0));

            if (i % 50 == 0)
                network->findNodeById ("comp")->getValueTree().setProperty (ids::Bypassed, (i % 100) == 0, nullptr);
        }

        // A whole block begun after the last set.
        audio.waitForNextBlock();
        audio.waitForNextBlock();
        EXPECT_EQ (audio.stop(), 0);
    }

    // The last set (thresholds 40 dB lower) is what each kernel has.
    const double last = (1 + 499 % 7) * 3.0;
    auto& comp = dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::dynamics::comp>*> (network->findNodeById ("comp"))->getObject().getKernel();
    EXPECT_DOUBLE_EQ (comp.getThreshold(), last - 40.0);
    EXPECT_DOUBLE_EQ (comp.getAttack(), last);
    EXPECT_DOUBLE_EQ (comp.getRatio(), 1.0 / last);
    auto& limiter = dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::dynamics::limiter>*> (network->findNodeById ("limiter"))->getObject().getKernel();
    EXPECT_EQ (limiter.getLookahead(), (juce::uint32) (last * 0.001 * sampleRate));
    auto& follower = dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::dynamics::envelope_follower>*> (network->findNodeById ("follower"))->getObject().getFollower();
    EXPECT_EQ (follower.getReleaseTime(), (float) last);
}

} // namespace
} // namespace orva::test
