// The pre-built networks of the meta factory as nodes of a network: what
// their parameters send to the children, their registries, their editable
// networks (and that the rebuilt one sounds the same), the factory's
// list, and the tremolo's levels, rate and short host blocks.

#include "tests/engine/node_graph/NetworkRig.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "engine/core/processors/ProcessorState.h"
#include "engine/node_graph/ControlSourceNodes.h"
#include "engine/node_graph/MetaNodes.h"
#include "engine/node_graph/NodeFactory.h"
#include "tests/engine/node_graph/RenderingThread.h"

namespace orva::test
{
namespace
{

namespace meta = nodeloom::meta;
using WidthNode = nodeloom::OrvaDspNodeBase<meta::width_bandpass_impl::instance>;
using TremoloNode = nodeloom::OrvaDspNodeBase<meta::tremolo_impl::instance>;
using TransientNode = nodeloom::OrvaDspNodeBase<meta::transient_designer_impl::instance>;
using FilterDelayNode = nodeloom::OrvaDspNodeBase<meta::filter_delay_impl::instance>;

juce::StringArray metaParameterIds (const juce::Array<nodeloom::ParameterData>& list)
{
    juce::StringArray s;

    for (const auto& p : list)
        s.add (p.id);

    return s;
}

/** Renders noise (or a constant) through the active network in blocks of a size; the output. */
juce::AudioSampleBuffer renderMeta (nodeloom::DspNetwork& n, int numSamples, int block, float constant = 0.0f)
{
    juce::AudioSampleBuffer out (2, numSamples);
    juce::Random r (4711);

    for (int i = 0; i < numSamples; ++i)
        for (int c = 0; c < 2; ++c)
            out.setSample (c, i, constant != 0.0f ? constant : r.nextFloat() * 2.0f - 1.0f);

    for (int pos = 0; pos < numSamples; pos += block)
    {
        const int len = juce::jmin (block, numSamples - pos);
        float* channels[2] = { out.getWritePointer (0, pos), out.getWritePointer (1, pos) };
        nodeloom::SignalBlock b;
        b.data = channels;
        b.numChannels = 2;
        b.numSamples = len;
        n.process (b);
    }

    return out;
}

struct MetaNodes : public NetworkRig
{
    template <class NodeType>
    NodeType* restoreOne (const juce::String& path, int prepareBlock = blockSize)
    {
        network = restore (node ("container.chain", "root", { node (path, "meta") }));

        if (network == nullptr)
            return nullptr;

        network->prepareToPlay (sampleRate, prepareBlock);
        return find<NodeType> (network, "meta");
    }

    nodeloom::DspNetwork* network = nullptr;
};

//==============================================================================
struct BandCase
{
    double frequency, width;
    double hp, lp, q;
};

TEST_F (MetaNodes, WidthBandpassSpreadsTheCutoffsAroundFrequency)
{
    auto* n = restoreOne<WidthNode> ("meta.width_bandpass");
    ASSERT_NE (n, nullptr);
    auto& net = n->getObject().getNetwork();

    // hp and lp as the filters hold them (limited to 20 .. 20000 Hz).
    const BandCase cases[] = {
        { 20000.0, 0.0, 20.0, 20000.0, 1.0 },   // the defaults: 0 Hz and 320 kHz, held
        { 20000.0, 1.0, 20000.0, 20000.0, 4.0 },
        { 10000.0, 0.58, 93.1, 1339.0, 2.74 },
        { 1000.0, 0.5, 20.0, 34.8, 2.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frequency) + " Hz, width " + juce::String (c.width));

        if (c.frequency != 20000.0 || c.width != 0.0)
        {
            n->getParameter ("Frequency")->setValue (c.frequency);
            n->getParameter ("Width")->setValue (c.width);
        }

        net.hp.takePosted (0);
        net.lp.takePosted (0);
        EXPECT_NEAR (net.hp.getFilter (0).getTargetFrequency(), c.hp, c.hp * 0.002);
        EXPECT_NEAR (net.lp.getFilter (0).getTargetFrequency(), c.lp, c.lp * 0.002);
        EXPECT_NEAR (net.hp.getFilter (0).getTargetQ(), c.q, 0.005);
        EXPECT_NEAR (net.lp.getFilter (0).getTargetQ(), c.q, 0.005);
        EXPECT_NEAR (net.hp.getFilter (0).getSmoothingTime(), 0.00873185, 1.0e-6);
    }

    // Width alone keeps the last SetValue of both combiners.
    auto& registry = n->getObject();
    ASSERT_EQ (registry.getCombiners().size(), 2);
    const double setValue = registry.getCombiners()[0]->getInput (nodeloom::ParameterCombiner::SetValue);
    n->getParameter ("Width")->setValue (0.2);
    EXPECT_DOUBLE_EQ (registry.getCombiners()[0]->getInput (nodeloom::ParameterCombiner::SetValue), setValue);
    EXPECT_DOUBLE_EQ (registry.getCombiners()[1]->getInput (nodeloom::ParameterCombiner::Multiply), 0.2);
}

TEST_F (MetaNodes, RegistriesListTheChildParametersAndTheNodeItsOwn)
{
    auto* n = restoreOne<WidthNode> ("meta.width_bandpass");
    ASSERT_NE (n, nullptr);

    EXPECT_EQ (metaParameterIds (n->getObject().getInternalParameterList()),
               juce::StringArray ({ "hp.Frequency", "hp.Q", "hp.Gain", "hp.Smoothing", "hp.Mode",
                                    "lp.Frequency", "lp.Q", "lp.Gain", "lp.Smoothing", "lp.Mode" }));

    juce::StringArray own;

    for (auto* p : n->getParameterList())
        own.add (p->getId());

    EXPECT_EQ (own, juce::StringArray ({ "Frequency", "Width", "Smoothing" }));
    EXPECT_EQ (n->getAsHardcodedNode(), &n->getObject());
    EXPECT_NE (n->getAsRestorableNode(), nullptr);
    EXPECT_FALSE (n->isPolyphonic());
    EXPECT_EQ (n->getExtraWidth(), 0);
    EXPECT_EQ (n->getExtraHeight(), 0);

    // A network nested under "width_bandpass" is reached as "width_bandpass.Frequency".
    struct Outer : public nodeloom::hardcoded_pimpl<meta::width_bandpass_impl::instance>
    {
        void createParameters (juce::Array<nodeloom::ParameterData>&) override { registerNode (network.get(), "width_bandpass"); }
    } outer;

    juce::Array<nodeloom::ParameterData> none;
    outer.createParameters (none);
    EXPECT_EQ (metaParameterIds (outer.getInternalParameterList()), juce::StringArray ({ "width_bandpass.Frequency", "width_bandpass.Width", "width_bandpass.Smoothing" }));
    EXPECT_EQ (outer.getChildren()[0].id, "hp");
    EXPECT_EQ (outer.getChildren()[2].id, "width_bandpass");

    auto* t = restoreOne<TremoloNode> ("meta.tremolo");
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (metaParameterIds (t->getObject().getInternalParameterList()).joinIntoString (","),
               "mul.Value,oscillator.Mode,oscillator.Frequency,oscillator.Freq Ratio,stereo_tremolo.Value,sig2mod.Value,"
               "mono_tremolo.Value,sig2mod1.Value,mono_gain.Gain,mono_gain.Smoothing,left_gain.Gain,left_gain.Smoothing,"
               "right_gain.Gain,right_gain.Smoothing");

    juce::StringArray properties;

    for (auto p : t->getValueTree().getChildWithName (ids::Properties))
        properties.add (p[ids::ID].toString() + "=" + p[ids::Value].toString());

    EXPECT_EQ (properties.joinIntoString (","), "oscillator.UseMidi=0,mono_gain.ResetValue=0,mono_gain.UseResetValue=0,"
                                                 "left_gain.ResetValue=0,left_gain.UseResetValue=0,right_gain.ResetValue=0,right_gain.UseResetValue=0");
}

TEST_F (MetaNodes, TheFactoryOffersTheNetworksLastAndServesCustomPaths)
{
    auto* n = restoreOne<WidthNode> ("custom.width_bandpass");
    ASSERT_NE (n, nullptr);
    EXPECT_EQ (n->getRootNetwork(), network);

    auto paths = network->getAllFactoryPaths();
    const int first = paths.indexOf ("meta.width_bandpass");
    ASSERT_GE (first, 0);
    EXPECT_EQ (paths[first + 1], "meta.filter_delay");
    EXPECT_EQ (paths[first + 2], "meta.tremolo");
    EXPECT_EQ (paths[first + 3], "meta.transient_designer");
    EXPECT_FALSE (paths.contains ("custom.width_bandpass"));

    for (int i = 0; i < first; ++i)
        EXPECT_FALSE (paths[i].startsWith ("meta.")) << paths[i];

    // The one shared factory builds the next node for the next network that asks.
    auto* second = restore (node ("container.chain", "root", { node ("meta.tremolo", "t") }));
    ASSERT_NE (second, nullptr);
    ASSERT_NE (second, network);
    auto* t = find<TremoloNode> (second, "t");
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (t->getRootNetwork(), second);
    EXPECT_FALSE (t->isPolyphonic());
}

//==============================================================================
struct SnippetCase
{
    const char* path;
    juce::ValueTree (*tree)();
};

TEST_F (MetaNodes, TheEditableNetworksDecodeToTheirTrees)
{
    const SnippetCase cases[] = {
        { "meta.width_bandpass", &meta::width_bandpass_impl::instance::createSnippetTree },
        { "meta.filter_delay", &meta::filter_delay_impl::instance::createSnippetTree },
        { "meta.tremolo", &meta::tremolo_impl::instance::createSnippetTree },
        { "meta.transient_designer", &meta::transient_designer_impl::instance::createSnippetTree },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        network = restore (node ("container.chain", "root", { node (c.path, "meta") }));
        ASSERT_NE (network, nullptr);
        auto* restorable = network->findNodeById ("meta")->getAsRestorableNode();
        ASSERT_NE (restorable, nullptr);

        const auto text = restorable->getSnippetText();
        const auto decoded = orva::compressedBase64ToValueTree (text);
        ASSERT_TRUE (decoded.isValid());
        EXPECT_TRUE (decoded.isEquivalentTo (c.tree()));
        EXPECT_EQ (decoded[ids::FactoryPath].toString(), c.tree()[ids::FactoryPath].toString());
        EXPECT_TRUE (decoded[ids::FactoryPath].toString().startsWith ("container."));
        std::cout << c.path << ": " << text.length() << " characters, " << text.substring (0, 6) << std::endl;
    }
}

TEST_F (MetaNodes, TheRebuiltWidthBandpassSoundsLikeTheNode)
{
    const auto setParameters = [] (nodeloom::NodeBase* n)
    {
        n->getParameter ("Frequency")->setValue (2500.0);
        n->getParameter ("Width")->setValue (0.4);
        n->getParameter ("Smoothing")->setValue (0.1);
    };

    auto* n = restoreOne<WidthNode> ("meta.width_bandpass");
    ASSERT_NE (n, nullptr);
    setParameters (n);
    const auto node = renderMeta (*network, 44100, 512);

    // The rebuilt network's root is the chain with the network's parameters.
    network = restore (meta::width_bandpass_impl::instance::createSnippetTree());
    ASSERT_NE (network, nullptr);
    EXPECT_TRUE (reasons.isEmpty()) << reasons.joinIntoString ("; ");
    network->prepareToPlay (sampleRate, blockSize);
    setParameters (network->getRootNode());
    const auto rebuilt = renderMeta (*network, 44100, 512);

    float worst = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < node.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (node.getSample (c, i) - rebuilt.getSample (c, i)));

    EXPECT_LT (juce::Decibels::gainToDecibels (worst, -200.0f), -120.0f);
    EXPECT_GT (node.getRMSLevel (0, 0, node.getNumSamples()), 0.02f);
}

//==============================================================================
TEST_F (MetaNodes, TremoloAtRestPassesTheSignalAtItsLevelAtEveryBlockSize)
{
    for (int block : { 1, 7, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        ASSERT_NE (restoreOne<TremoloNode> ("meta.tremolo", juce::jmax (block, 8)), nullptr);
        const auto out = renderMeta (*network, 44100, block, 1.0f);

        for (int c = 0; c < 2; ++c)
        {
            const auto range = out.findMinMax (c, 22050, 22050);
            EXPECT_NEAR (range.getStart(), 0.9898f, 0.0005f);
            EXPECT_NEAR (range.getEnd(), 0.9898f, 0.0005f);
        }
    }
}

TEST_F (MetaNodes, TremoloWithBothAmountsSwingsLeftAgainstRight)
{
    for (int block : { 1, 512 })
    {
        SCOPED_TRACE (block);
        auto* t = restoreOne<TremoloNode> ("meta.tremolo", juce::jmax (block, 8));
        ASSERT_NE (t, nullptr);
        t->getParameter ("Stereo Amount")->setValue (1.0);
        t->getParameter ("Mono Amount")->setValue (1.0);

        const int length = 4 * 44100;
        const auto out = renderMeta (*network, length, block, 1.0f);

        // Rising crossings of left - right after the first half second: its rate.
        int crossings = 0, first = -1, last = -1;
        double correlation = 0.0, l2 = 0.0, r2 = 0.0;
        const double meanL = out.getRMSLevel (0, 22050, length - 22050), meanR = out.getRMSLevel (1, 22050, length - 22050);

        for (int i = 22051; i < length; ++i)
        {
            const float d0 = out.getSample (0, i - 1) - out.getSample (1, i - 1);
            const float d1 = out.getSample (0, i) - out.getSample (1, i);

            if (d0 < 0.0f && d1 >= 0.0f)
            {
                if (first < 0)
                    first = i;

                last = i;
                ++crossings;
            }

            const double l = out.getSample (0, i) - meanL, r = out.getSample (1, i) - meanR;
            correlation += l * r;
            l2 += l * l;
            r2 += r * r;
        }

        ASSERT_GT (crossings, 10);
        const double hz = (crossings - 1) * sampleRate / (double) (last - first);
        EXPECT_NEAR (hz, 7.27, 7.27 * 0.02);
        EXPECT_LT (correlation / std::sqrt (l2 * r2), -0.9);

        // Each side swings deep (the gains' ramps round the extremes off) below
        // the mono gain's -6.1 dB, which holds.
        const auto left = out.findMinMax (0, 22050, length - 22050);
        EXPECT_GT (left.getEnd(), 2.0f * left.getStart());
        EXPECT_LT (left.getEnd(), 4.04f * 0.4951f);
    }
}

TEST_F (MetaNodes, TremoloMonoOnlyKeepsTheSidesAndSwingsBoth)
{
    auto* t = restoreOne<TremoloNode> ("meta.tremolo");
    ASSERT_NE (t, nullptr);
    t->getParameter ("Mono Amount")->setValue (1.0);
    const auto out = renderMeta (*network, 2 * 44100, 512, 1.0f);

    // Both channels move together from silence up to the side gains' -6.1 dB.
    float worstDifference = 0.0f;

    for (int i = 22050; i < out.getNumSamples(); ++i)
        worstDifference = juce::jmax (worstDifference, std::abs (out.getSample (0, i) - out.getSample (1, i)));

    EXPECT_LT (worstDifference, 1.0e-5f);
    const auto range = out.findMinMax (0, 22050, 44100);
    EXPECT_LT (range.getStart(), 0.35f * range.getEnd());
    EXPECT_GT (range.getEnd(), 1.8f);
    EXPECT_LT (range.getEnd(), 4.04f * 0.4951f);
}

//==============================================================================
TEST (MetaWrappers, AMatrixWithItsOwnBypassAndTheModulationWrappers)
{
    nodeloom::bypass::yes<nodeloom::routing::Matrix, 1> matrix;
    juce::Array<nodeloom::ParameterData> list;
    matrix.createParameters (list);
    ASSERT_EQ (list.size(), 1);
    EXPECT_EQ (list[0].id, "Bypassed");
    EXPECT_DOUBLE_EQ (list[0].defaultValue, 0.0);
    EXPECT_EQ (matrix.getExtraHeight(), 200);

    const std::pair<double, bool> cases[] = { { 0.5, false }, { 0.51, true }, { 0.0, false }, { 1.0, true } };

    for (const auto& [value, bypassed] : cases)
    {
        list[0].callback (value);
        EXPECT_EQ (matrix.isBypassed(), bypassed) << value;
    }

    EXPECT_EQ (nodeloom::wrap::mod<nodeloom::core::peak>().getExtraHeight(), 60);
    EXPECT_EQ (nodeloom::wrap::mod<nodeloom::core::tempo_sync>().getExtraHeight(), 24);

    // The wrapped peak's value is kept and sent after each block; a reset clears it.
    nodeloom::wrap::mod<nodeloom::core::peak> peak;
    std::vector<double> sent;
    peak.setCallback ([&sent] (double v) { sent.push_back (v); });
    TestBlock b (1, 16, -0.75f);
    peak.process (b.block);
    EXPECT_EQ (sent, std::vector<double> ({ 0.75 }));
    EXPECT_DOUBLE_EQ (peak.getModValue(), 0.75);
    peak.reset();
    EXPECT_DOUBLE_EQ (peak.getModValue(), 0.0);
}

TEST_F (MetaNodes, TremoloModulatesAtAnEighthOfTheRate)
{
    auto* t = restoreOne<TremoloNode> ("meta.tremolo");
    ASSERT_NE (t, nullptr);
    auto& impl = t->getObject();
    auto& osc = impl.getNetwork().oscillator;

    // A block of 100 samples moves the oscillator by 12 steps; the remaining 4 don't count.
    impl.reset();
    const double step = osc.getState().getWrappedStep();
    TestBlock hundred (2, 100);
    impl.process (hundred.block);
    EXPECT_NEAR (osc.getState().uptime, 12.0 * step, 1.0e-9);

    // The frame form steps on the first frame after a reset, then every eighth.
    impl.reset();
    int steps = 0;
    double lastUptime = osc.getState().uptime;

    for (int i = 0; i < 17; ++i)
    {
        float frame[2] = { 1.0f, 1.0f };
        impl.processSingle (frame, 2);

        if (osc.getState().uptime != lastUptime)
        {
            EXPECT_EQ (i % 8, 0) << i;
            ++steps;
            lastUptime = osc.getState().uptime;
        }
    }

    EXPECT_EQ (steps, 3);

    // Stereo Amount moves both depths; the frequency follows its skewed range.
    t->getParameter ("Mono Amount")->setValue (0.8);
    t->getParameter ("Stereo Amount")->setValue (0.25);
    EXPECT_NEAR (impl.getNetwork().stereo_tremolo.getValue(), 0.25f, 1.0e-6f);
    EXPECT_NEAR (impl.getNetwork().mono_tremolo.getValue(), 0.6f, 1.0e-6f);
}

TEST_F (MetaNodes, TremoloTakesMonoBlocksAndFrames)
{
    auto* t = restoreOne<TremoloNode> ("meta.tremolo");
    ASSERT_NE (t, nullptr);
    auto& impl = t->getObject();

    // One channel gets the mono and the left gain; nothing is read past it.
    for (int i = 0; i < 100; ++i)
    {
        TestBlock mono (1, blockSize);
        impl.process (mono.block);

        if (i == 99)
            EXPECT_NEAR (mono.buffer.getSample (0, blockSize - 1), 0.9898f, 0.0005f);
    }

    float frame = 1.0f;
    impl.processSingle (&frame, 1);
    EXPECT_NEAR (frame, 0.9898f, 0.0005f);
}

//==============================================================================
/** Silence, then a 1 kHz sine from a sample on, on both channels (right: times rightSign). */
juce::AudioSampleBuffer stepSignal (int numSamples, int stepAt, float level, float rightSign = 1.0f)
{
    juce::AudioSampleBuffer b (2, numSamples);
    b.clear();

    for (int i = stepAt; i < numSamples; ++i)
    {
        const float x = level * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (i - stepAt) / 44100.0);
        b.setSample (0, i, x);
        b.setSample (1, i, x * rightSign);
    }

    return b;
}

/** The gain the network applied to the step: output / input from the step on (1 where the input is near 0). */
std::vector<float> stepGains (nodeloom::DspNetwork& n, int numSamples, int stepAt, float level, float rightSign, int block)
{
    const auto input = stepSignal (numSamples, stepAt, level, rightSign);
    auto b = input;

    for (int pos = 0; pos < numSamples; pos += block)
    {
        float* channels[2] = { b.getWritePointer (0, pos), b.getWritePointer (1, pos) };
        nodeloom::SignalBlock s;
        s.data = channels;
        s.numChannels = 2;
        s.numSamples = juce::jmin (block, numSamples - pos);
        n.process (s);
    }

    std::vector<float> gains;

    for (int i = stepAt; i < numSamples; ++i)
        gains.push_back (std::abs (input.getSample (0, i)) > 0.2f * level ? b.getSample (0, i) / input.getSample (0, i) : 1.0f);

    return gains;
}

struct TransientCase
{
    double transients;
    float rightSign;
    float lowest, highest;      // the gain's range after the onset
};

TEST_F (MetaNodes, TransientDesignerLiftsOrLowersTheOnsetOfATone)
{
    const float maxGain = juce::Decibels::decibelsToGain (18.0f), twoDecibels = juce::Decibels::decibelsToGain (2.0f);
    const TransientCase cases[] = {
        { 0.0, 1.0f, 0.999f, 1.001f },                     // passes
        { 1.0, 1.0f, 0.999f, maxGain },                    // lifts, at most +18 dB
        { -1.0, 1.0f, 1.0f / maxGain, 1.001f },            // lowers, at most -18 dB
        { 1.0, -1.0f, 0.999f, 1.001f },                    // a side-only signal has no mid: nothing detected
    };

    for (int block : { 1, 512 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.transients) + ", right " + juce::String (c.rightSign) + ", block " + juce::String (block));
            auto* t = restoreOne<TransientNode> ("meta.transient_designer", block);
            ASSERT_NE (t, nullptr);
            t->getParameter ("Transients")->setValue (c.transients);

            // 50 ms of silence let the gain's ramp settle; 1.5 s of tone after the onset.
            const auto gains = stepGains (*network, 2205 + 66150, 2205, 0.5f, c.rightSign, block);
            const auto [lo, hi] = std::minmax_element (gains.begin(), gains.end());
            EXPECT_GE (*lo, c.lowest * 0.9999f);
            EXPECT_LE (*hi, c.highest * 1.0001f);

            if (c.transients > 0.0 && c.rightSign > 0.0f)
                EXPECT_GT (*hi, twoDecibels) << "the onset is lifted";

            if (c.transients < 0.0)
                EXPECT_LT (*lo, 1.0f / twoDecibels) << "the onset is lowered";

            // A steady tone is back at 0 dB.
            EXPECT_NEAR (gains.back(), 1.0f, 0.005f);
        }
    }
}

TEST_F (MetaNodes, TransientDesignerBlocksMatchItsFrames)
{
    // Blocks of 100 after a prepare for 64 (runs of 64 and 36) against frame
    // by frame, while the analysis gain's ramp moves and the onset lifts.
    constexpr int length = 3000, stepAt = 500;
    const auto input = stepSignal (length, stepAt, 0.5f);

    const auto render = [&] (int block)
    {
        auto* t = restoreOne<TransientNode> ("meta.transient_designer", 64);
        auto b = input;

        if (t == nullptr)
            return b;

        t->getParameter ("Transients")->setValue (1.0);
        t->getParameter ("Analysis Gain")->setValue (-6.0);

        for (int pos = 0; pos < length; pos += block)
        {
            const int n = juce::jmin (block, length - pos);

            if (block == 1)
            {
                float frame[2] = { b.getSample (0, pos), b.getSample (1, pos) };
                t->getObject().processSingle (frame, 2);
                b.setSample (0, pos, frame[0]);
                b.setSample (1, pos, frame[1]);
                continue;
            }

            float* channels[2] = { b.getWritePointer (0, pos), b.getWritePointer (1, pos) };
            nodeloom::SignalBlock s;
            s.data = channels;
            s.numChannels = 2;
            s.numSamples = n;
            t->getObject().process (s);
        }

        return b;
    };

    const auto frames = render (1), blocks = render (100);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (blocks.getSample (c, i), frames.getSample (c, i)) << "channel " << c << ", sample " << i;

    // The onset was lifted at all.
    EXPECT_GT (blocks.getMagnitude (0, stepAt, 200), 0.6f);
}

TEST_F (MetaNodes, TransientDesignerPassesOneChannel)
{
    auto* t = restoreOne<TransientNode> ("meta.transient_designer");
    ASSERT_NE (t, nullptr);
    t->getParameter ("Transients")->setValue (1.0);

    TestBlock mono (1, blockSize, 0.5f);
    t->getObject().process (mono.block);
    EXPECT_EQ (mono.buffer.findMinMax (0, 0, blockSize), juce::Range<float> (0.5f, 0.5f));

    float frame = 0.5f;
    t->getObject().processSingle (&frame, 1);
    EXPECT_EQ (frame, 0.5f);
}

//==============================================================================
/** An impulse on both channels at a position, rendered through the active network in blocks of a size. */
juce::AudioSampleBuffer renderImpulse (nodeloom::DspNetwork& n, int numSamples, int block, int at, float left = 1.0f, float right = 1.0f)
{
    juce::AudioSampleBuffer out (2, numSamples);
    out.clear();
    out.setSample (0, at, left);
    out.setSample (1, at, right);

    for (int pos = 0; pos < numSamples; pos += block)
    {
        const int len = juce::jmin (block, numSamples - pos);
        float* channels[2] = { out.getWritePointer (0, pos), out.getWritePointer (1, pos) };
        nodeloom::SignalBlock b;
        b.data = channels;
        b.numChannels = 2;
        b.numSamples = len;
        n.process (b);
    }

    return out;
}

/** The first sample index from which a channel differs from the other buffer's (or from silence), -1 when never. */
int firstDifference (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer* b, int channel, float above = 1.0e-7f)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        if (std::abs (a.getSample (channel, i) - (b != nullptr ? b->getSample (channel, i) : 0.0f)) > above)
            return i;

    return -1;
}

TEST_F (MetaNodes, FilterDelayEchoesABandPassedImpulseOnTheTempoAtEveryBlockSize)
{
    constexpr int at = 4410, length = at + 44101 + 4000;

    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        auto* d = restoreOne<FilterDelayNode> ("meta.filter_delay", block);
        ASSERT_NE (d, nullptr);
        const auto out = renderImpulse (*network, length, block, at);

        // The output is the delayed signal alone: 500 ms (4 sixteenths at 120 BPM) later.
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (firstDifference (out, nullptr, c), at + 22050);
            const float peak = out.getMagnitude (c, at + 22050, 2000);
            EXPECT_GT (peak, 0.01f);
            EXPECT_LT (peak, 0.5f); // band-passed, not the impulse itself
        }

        // The second echo comes one frame of the loop later than twice the delay.
        d->getParameter ("Feedback")->setValue (0.0);
        network->getRootNode()->reset();
        const auto dry = renderImpulse (*network, length, block, at);
        EXPECT_EQ (firstDifference (out, &dry, 0), at + 44101);
        EXPECT_GT (out.getMagnitude (0, at + 44101, 2000), 0.2f * out.getMagnitude (0, at + 22050, 2000) * 0.41f);
    }
}

struct ChannelCase
{
    double channel;
    bool left, right;
};

TEST_F (MetaNodes, FilterDelayChannelLetsInLeftBothOrRightAndInputSetsTheirLevel)
{
    const ChannelCase cases[] = { { 0.0, true, false }, { 0.99, true, false }, { 1.0, true, true }, { 1.46, true, true },
                                  { 2.0, false, true }, { 2.999, false, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channel);
        auto* d = restoreOne<FilterDelayNode> ("meta.filter_delay");
        ASSERT_NE (d, nullptr);
        d->getParameter ("Channel")->setValue (c.channel);
        const auto out = renderImpulse (*network, 30000, 512, 100, 1.0f, 0.5f);
        EXPECT_EQ (out.getMagnitude (0, 0, 30000) > 0.005f, c.left);
        EXPECT_EQ (out.getMagnitude (1, 0, 30000) > 0.002f, c.right);

        if (c.left && c.right)
            EXPECT_NEAR (out.getMagnitude (1, 0, 30000) / out.getMagnitude (0, 0, 30000), 0.5f, 1.0e-4f);
    }

    // "Input" 0.5 is -12.0 dB, 0 is -100 dB.
    auto* d = restoreOne<FilterDelayNode> ("meta.filter_delay");
    ASSERT_NE (d, nullptr);
    const float full = renderImpulse (*network, 30000, 512, 100).getMagnitude (0, 0, 30000);
    d->getParameter ("Input")->setValue (0.5);
    network->getRootNode()->reset();
    const float half = renderImpulse (*network, 30000, 512, 100).getMagnitude (0, 0, 30000);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (half / full), -100.0 + 100.0 * std::pow (0.5, 1.0 / 5.42227), 0.05);
}

TEST_F (MetaNodes, FilterDelayTimeMultipliesTheSixteenthAndPassesMonoThrough)
{
    struct TimeCase
    {
        double time, milliseconds;
    };

    for (const auto& c : { TimeCase { 1.0, 125.0 }, TimeCase { 4.0, 500.0 }, TimeCase { 16.0, 2000.0 } })
    {
        SCOPED_TRACE (c.time);
        auto* d = restoreOne<FilterDelayNode> ("meta.filter_delay");
        ASSERT_NE (d, nullptr);
        d->getParameter ("Time")->setValue (c.time);
        auto& tempo = d->getObject().getNetwork().tempo_sync2.getObject();
        EXPECT_DOUBLE_EQ (tempo.getCurrentTempoMilliseconds(), c.milliseconds);

        // The first block sends the time to the delay unscaled (2000 ms beyond the parameter's 1000).
        const auto out = renderImpulse (*network, (int) (c.milliseconds * 44.1) + 2000, 512, 0);
        EXPECT_NEAR (firstDifference (out, nullptr, 0), juce::jmin (c.milliseconds * 44.1, 65535.0), 1.0);
        EXPECT_DOUBLE_EQ (d->getObject().getNetwork().tempo_sync2.getModValue(), c.milliseconds);
    }

    // A block or frame of one channel passes unchanged.
    auto* d = restoreOne<FilterDelayNode> ("meta.filter_delay");
    ASSERT_NE (d, nullptr);
    TestBlock mono (1, blockSize, 0.5f);
    d->getObject().process (mono.block);
    EXPECT_EQ (mono.buffer.findMinMax (0, 0, blockSize), juce::Range<float> (0.5f, 0.5f));
    float frame = 0.5f;
    d->getObject().processSingle (&frame, 1);
    EXPECT_EQ (frame, 0.5f);

    // Its registry holds the nested band-pass's children and parameters.
    const auto ids = metaParameterIds (d->getObject().getInternalParameterList());
    for (auto* id : { "left_only.Bypassed", "tempo_sync2.Multiplier", "dly_fb_out.Feedback", "width_bandpass.Frequency",
                      "width_bandpass.Width", "fix_delay.DelayTime" })
        EXPECT_TRUE (ids.contains (id)) << id;

    EXPECT_NE (d->getObject().findChild ("hp"), nullptr);
    EXPECT_EQ (d->getObject().getNetwork().dly_fb_in.getReceiver(), &d->getObject().getNetwork().dly_fb_out);
}

TEST_F (MetaNodes, WidthBandpassSoundsLikeItsTwoFiltersInTurnToTheBit)
{
    for (int block : { 1, 64, 100, 512 })
    {
        SCOPED_TRACE (block);
        auto* n = restoreOne<WidthNode> ("meta.width_bandpass");
        ASSERT_NE (n, nullptr);
        n->getParameter ("Frequency")->setValue (2500.0);
        n->getParameter ("Width")->setValue (0.4);
        n->getParameter ("Smoothing")->setValue (0.1);

        // Copies of the two filters as the node will play them: the high-pass, then the low-pass.
        auto& net = n->getObject().getNetwork();
        net.hp.takePosted (0);
        net.lp.takePosted (0);
        auto hp = net.hp.getFilter (0);
        auto lp = net.lp.getFilter (0);
        ASSERT_LT (hp.getTargetFrequency(), lp.getTargetFrequency());

        const auto node = renderMeta (*network, 20000, block);

        // The same noise renderMeta() plays.
        juce::AudioSampleBuffer inTurn (2, 20000);
        juce::Random r (4711);

        for (int i = 0; i < 20000; ++i)
            for (int c = 0; c < 2; ++c)
                inTurn.setSample (c, i, r.nextFloat() * 2.0f - 1.0f);

        EXPECT_GT (std::abs (node.getRMSLevel (0, 0, 20000) - inTurn.getRMSLevel (0, 0, 20000)), 0.05f) << "the node filters";

        for (int pos = 0; pos < 20000; pos += block)
        {
            const int len = juce::jmin (block, 20000 - pos);
            float* channels[2] = { inTurn.getWritePointer (0, pos), inTurn.getWritePointer (1, pos) };
            juce::AudioSampleBuffer part (channels, 2, len);
            hp.process (part);
            lp.process (part);
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 20000; ++i)
                ASSERT_EQ (node.getSample (c, i), inTurn.getSample (c, i)) << "channel " << c << ", sample " << i;
    }
}

TEST_F (MetaNodes, TheRebuiltFilterDelaySoundsLikeTheNode)
{
    const auto setParameters = [] (nodeloom::NodeBase* n)
    {
        n->getParameter ("Feedback")->setValue (0.6);
        n->getParameter ("Time")->setValue (2.0);
        n->getParameter ("Frequency")->setValue (0.2);
        n->getParameter ("Width")->setValue (0.4);
    };

    auto* d = restoreOne<FilterDelayNode> ("meta.filter_delay");
    ASSERT_NE (d, nullptr);
    setParameters (d);
    const auto node = renderMeta (*network, 44100, 512);

    network = restore (meta::filter_delay_impl::instance::createSnippetTree());
    ASSERT_NE (network, nullptr);
    EXPECT_TRUE (reasons.isEmpty()) << reasons.joinIntoString ("; ");
    network->prepareToPlay (sampleRate, blockSize);
    setParameters (network->getRootNode());
    const auto rebuilt = renderMeta (*network, 44100, 512);

    float worst = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < node.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (node.getSample (c, i) - rebuilt.getSample (c, i)));

    EXPECT_LT (juce::Decibels::gainToDecibels (worst, -200.0f), -120.0f);
    EXPECT_GT (node.getRMSLevel (0, 0, node.getNumSamples()), 0.02f);
}

TEST_F (MetaNodes, FilterDelaySoundsTheSameToTheBitAtEveryHostBlockAlsoThroughATimeChange)
{
    // Time 2, then 1 after 30000 samples: the delay crossfades between the two.
    const auto render = [this] (int block)
    {
        auto* d = restoreOne<FilterDelayNode> ("meta.filter_delay", 512);
        EXPECT_NE (d, nullptr);

        if (d == nullptr)
            return juce::AudioSampleBuffer();

        d->getParameter ("Feedback")->setValue (0.6);
        d->getParameter ("Time")->setValue (2.0);
        d->getParameter ("Frequency")->setValue (0.3);
        auto first = renderMeta (*network, 30000, block);
        d->getParameter ("Time")->setValue (1.0);
        const auto second = renderMeta (*network, 30000, block);

        juce::AudioSampleBuffer out (2, 60000);

        for (int c = 0; c < 2; ++c)
        {
            out.copyFrom (c, 0, first, c, 0, 30000);
            out.copyFrom (c, 30000, second, c, 0, 30000);
        }

        return out;
    };

    const auto reference = render (1);
    ASSERT_EQ (reference.getNumSamples(), 60000);
    EXPECT_GT (reference.getRMSLevel (0, 20000, 10000), 0.01f);

    for (int block : { 37, 64, 512 })
    {
        SCOPED_TRACE (block);
        const auto out = render (block);
        ASSERT_EQ (out.getNumSamples(), 60000);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 60000; ++i)
                ASSERT_EQ (out.getSample (c, i), reference.getSample (c, i)) << "channel " << c << ", sample " << i;
    }
}

struct RebuiltCase
{
    const char* path;
    juce::ValueTree (*tree)();
    std::initializer_list<std::pair<const char*, double>> values;
};

TEST_F (MetaNodes, TheRebuiltTremoloSoundsLikeTheNodeWithItsInputGainAboveOne)
{
    const RebuiltCase cases[] = {
        { "meta.tremolo", &meta::tremolo_impl::instance::createSnippetTree, { { "Stereo Amount", 0.6 }, { "Mono Amount", 0.8 } } },
        { "meta.tremolo", &meta::tremolo_impl::instance::createSnippetTree, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto setParameters = [&c] (nodeloom::NodeBase* n)
        {
            for (const auto& [id, value] : c.values)
                n->getParameter (id)->setValue (value);
        };

        network = restore (node ("container.chain", "root", { node (c.path, "meta") }));
        ASSERT_NE (network, nullptr);
        network->prepareToPlay (sampleRate, blockSize);
        setParameters (network->findNodeById ("meta"));
        const auto node = renderMeta (*network, 44100, 512);

        // The editable network as it plays once unfrozen (the tremolo's stored root is marked bypassed).
        auto tree = c.tree();
        tree.setProperty (ids::Bypassed, false, nullptr);
        network = restore (tree);
        ASSERT_NE (network, nullptr);
        EXPECT_TRUE (reasons.isEmpty()) << reasons.joinIntoString ("; ");
        network->prepareToPlay (sampleRate, blockSize);
        setParameters (network->getRootNode());
        const auto rebuilt = renderMeta (*network, 44100, 512);

        float worst = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < node.getNumSamples(); ++i)
                worst = juce::jmax (worst, std::abs (node.getSample (ch, i) - rebuilt.getSample (ch, i)));

        EXPECT_LT (juce::Decibels::gainToDecibels (worst, -200.0f), -120.0f);
        EXPECT_GT (node.getRMSLevel (0, 0, node.getNumSamples()), 0.02f);
    }
}

struct StoredRangeCase
{
    const char* minValue;
    const char* maxValue;
    double stored;
    float factor;
};

TEST_F (MetaNodes, AStoredParameterRangeLimitsTheStoredValueInsteadOfTheDeclaredOne)
{
    // "math.mul" declares 0..1; a stored tree may declare its own range for "Value".
    const StoredRangeCase cases[] = {
        { nullptr, nullptr, 4.04, 1.0f },   // no stored range: the declared one
        { "0", "5", 4.04, 4.04f },          // the tremolo's input gain
        { "0", "5", 7.0, 5.0f },            // still limited, to the stored range
        { "5", "0", 7.0, 5.0f },            // either order
        { "0", "inf", 7.0, 1.0f },          // not a finite range: the declared one
        { "x", "5", 4.04, 1.0f },
        { "-1e30", "1e30", 1e20, 5.0f },    // widened by four spans at the most
        { "-1e30", "1e30", -1e20, -4.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.minValue) + ".." + juce::String (c.maxValue) + " " + juce::String (c.stored));
        juce::ValueTree p ("Parameter");
        p.setProperty ("ID", "Value", nullptr);
        p.setProperty ("Value", c.stored, nullptr);

        if (c.minValue != nullptr)
        {
            p.setProperty ("MinValue", c.minValue, nullptr);
            p.setProperty ("MaxValue", c.maxValue, nullptr);
        }

        auto mul = node ("math.mul", "mul");
        juce::ValueTree parameters ("Parameters");
        parameters.appendChild (p, nullptr);
        mul.appendChild (parameters, nullptr);
        network = restore (node ("container.chain", "root", { mul }));
        ASSERT_NE (network, nullptr);
        network->prepareToPlay (sampleRate, blockSize);
        const auto out = renderMeta (*network, 64, 64, 0.5f);
        EXPECT_FLOAT_EQ (out.getSample (0, 10), 0.5f * c.factor);
    }
}

//==============================================================================
struct MetaThreads : public NetworkRig
{
};

TEST_F (MetaThreads, ParametersChangeWhileTheNetworksRenderWithoutAllocating)
{
    auto* network = restore (node ("container.chain", "root", { node ("meta.width_bandpass", "band"), node ("meta.tremolo", "trem"),
                                                                node ("meta.filter_delay", "delay") }));
    ASSERT_NE (network, nullptr);
    network->prepareToPlay (sampleRate, 64);
    auto* band = network->findNodeById ("band");
    auto* trem = network->findNodeById ("trem");
    auto* delay = network->findNodeById ("delay");
    ASSERT_TRUE (band != nullptr && trem != nullptr && delay != nullptr);

    RenderingThread renderer (*network, 2, 64);

    for (int i = 0; i < 50; ++i)
    {
        const double x = (double) (i % 10) / 9.0;
        band->getParameter ("Frequency")->setValue (20.0 + 19980.0 * x);
        band->getParameter ("Width")->setValue (1.0 - x);
        trem->getParameter ("Stereo Amount")->setValue (x);
        trem->getParameter ("Mono Amount")->setValue (1.0 - x);
        trem->getParameter ("Frequency")->setValue (x);
        delay->getParameter ("Channel")->setValue (2.999 * x);
        delay->getParameter ("Feedback")->setValue (1.0 - x);
        delay->getParameter ("Time")->setValue (1.0 + 15.0 * x);
        delay->getParameter ("Frequency")->setValue (x);
        delay->getParameter ("Input")->setValue (x);
        renderer.waitForNextBlock();
    }

    // A block after the last change sends the last time to the delay.
    renderer.waitForNextBlock();
    renderer.waitForNextBlock();
    EXPECT_EQ (renderer.stop(), 0);
    EXPECT_GE (renderer.getNumBlocks(), 50);

    auto& delayImpl = dynamic_cast<FilterDelayNode&> (*delay).getObject();
    EXPECT_DOUBLE_EQ (delayImpl.getNetwork().tempo_sync2.getModValue(), 2000.0) << "\"Time\" 16: sixteen sixteenths";

    // The last values arrived: "Mono Amount" 0 is the combiner's SetValue.
    auto* impl = dynamic_cast<nodeloom::HardcodedNode*> (trem->getAsHardcodedNode());
    ASSERT_NE (impl, nullptr);
    EXPECT_DOUBLE_EQ (impl->getCombiners()[0]->getInput (nodeloom::ParameterCombiner::SetValue), 0.0);
}

TEST (MetaFactoryThreads, TwoThreadsBuildMetaNodesForTheirOwnNetworks)
{
    // Two networks outside any processor, each asked for nodes on a thread of its own at once.
    const auto empty = [] { return networkTree ("n", node ("container.chain", "root")); };
    nodeloom::DspNetwork::Ptr a (new nodeloom::DspNetwork (nullptr, empty(), false));
    nodeloom::DspNetwork::Ptr b (new nodeloom::DspNetwork (nullptr, empty(), false));
    auto& factory = meta::Factory::getInstance();
    std::atomic<int> ready { 0 }, wrong { 0 };

    const auto build = [&] (nodeloom::DspNetwork* target, const char* path)
    {
        ready.fetch_add (1);

        while (ready.load() < 2)
            std::this_thread::yield();

        for (int i = 0; i < 20; ++i)
        {
            std::unique_ptr<nodeloom::NodeBase> n (factory.createNode (node (path, "m"), false, target));

            if (n == nullptr || n->getRootNetwork() != target)
                wrong.fetch_add (1);
        }
    };

    std::thread first (build, a.get(), "meta.width_bandpass");
    std::thread second (build, b.get(), "meta.tremolo");
    first.join();
    second.join();
    EXPECT_EQ (wrong.load(), 0);
}

} // namespace
} // namespace orva::test
