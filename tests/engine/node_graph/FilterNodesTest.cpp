// The filter nodes: the nine kinds of the filter library in mono networks
// and in a script synthesiser's 256 voices, their parameters and limits,
// the factory's paths and forms, and the ramped bypass around them.

#include "tests/engine/node_graph/NetworkRig.h"
#include "tests/engine/node_graph/RenderingThread.h"

#include <cmath>
#include <random>
#include <thread>

#include "engine/node_graph/FilterNodes.h"
#include "engine/node_graph/NodeFactory.h"
#include "engine/node_graph/OrvaDspNodeBase.h"
#include "engine/script_processors/modules/JavascriptSynthesiser.h"
#include "tests/engine/scripting/ScriptModuleRig.h"
#include "tests/TestHelpers.h"

namespace orva::test
{
namespace
{

using nodeloom::DspNetwork;
using nodeloom::NodeBase;

// The tests cast nodes to this exact type, so both the filter kind and the voice count have to
// match what was built: 1 for the mono form, 256 for the polyphonic one. A reference cast to the
// wrong one throws std::bad_cast.
template <class SubType, int NV>
using FilterNode = nodeloom::OrvaDspNodeBase<nodeloom::filters::FilterNodeBase<orva::MultiChannelFilter<SubType>, NV>>;

// Values in the units of the node's parameters: the gain in decibels and the mode as a double. A
// bare filter wants a gain factor and an integer type, so bareFilterOutput converts both.
struct FilterSettings
{
    double frequency, q, gainDb, smoothing, mode;
};

/** A mono network in a script MIDI processor and a polyphonic one in a script synthesiser. */
struct FilterNodes : public ScriptModuleRig
{
    FilterNodes()
    {
        holder = new JavascriptMidiProcessor (&controller, "Holder");
        holder->setOwnerSynth (controller.getMainSynthChain());
        controller.getMainSynthChain()->getMidiProcessorChain()->getHandler()->add (holder, nullptr);
        synth = add<JavascriptSynthesiser> (*controller.getMainSynthChain(), "ScriptSynth", "Synth");
    }

    // The node under test needs the id "filter", since set and the tests look it up by that name.
    // Each call restores into the same holder or synth, so fetch node pointers again after every
    // build.
    DspNetwork* build (bool polyphonic, juce::ValueTree filter, double rate = sampleRate)
    {
        auto state = stateWithNetworks ({ networkTree ("dsp", node ("container.chain", "root", { filter })) });
        DspNetwork* n = nullptr;

        if (polyphonic)
        {
            synth->restoreNetworks (state);
            n = synth->getActiveNetwork();
        }
        else
        {
            holder->restoreNetworks (state);
            n = holder->getActiveNetwork();
        }

        EXPECT_NE (n, nullptr);

        if (n != nullptr)
            n->prepareToPlay (rate, blockSize);

        return n;
    }

    // Called outside a voice scope, these values go to every voice of a polyphonic node. The order
    // is the same as in bareFilterOutput, which has to follow it.
    static void set (DspNetwork* n, const FilterSettings& s)
    {
        auto* f = n->findNodeById ("filter");
        f->getParameter ("Frequency")->setValue (s.frequency);
        f->getParameter ("Q")->setValue (s.q);
        f->getParameter ("Gain")->setValue (s.gainDb);
        f->getParameter ("Smoothing")->setValue (s.smoothing);
        f->getParameter ("Mode")->setValue (s.mode);
    }

    /** Two channels of noise, the same for every call. */
    static juce::AudioSampleBuffer noise (int numSamples)
    {
        // The generator is seeded anew on each call. Channel 0 is filled completely before channel
        // 1, so a different length keeps the start of channel 0 but changes what channel 1 holds.
        juce::AudioSampleBuffer b (2, numSamples);
        std::minstd_rand r (7);
        std::uniform_real_distribution<float> d (-1.0f, 1.0f);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (c, i, d (r));

        return b;
    }

    /** The buffer through the network in blocks of 256 (voice -1: outside a voice). */
    static void render (DspNetwork* n, juce::AudioSampleBuffer& b, int voice = -1)
    {
        // Works in place, with a shorter last block where needed: 2000 samples make seven blocks
        // of 256 and one of 208.
        for (int start = 0; start < b.getNumSamples(); start += 256)
        {
            float* channels[2] = { b.getWritePointer (0, start), b.getWritePointer (1, start) };
            nodeloom::SignalBlock block;
            block.data = channels;
            block.numChannels = 2;
            block.numSamples = juce::jmin (256, b.getNumSamples() - start);

            if (voice >= 0)
                n->processVoice (voice, block);
            else
                n->process (block);
        }
    }

    JavascriptMidiProcessor* holder = nullptr;
    JavascriptSynthesiser* synth = nullptr;
};

//==============================================================================
/** What the node does to a bare filter, call for call: the stored defaults
    at construction, prepare, then the settings at the first block. */
template <class SubType>
juce::AudioSampleBuffer bareFilterOutput (const juce::AudioSampleBuffer& input, const FilterSettings& s)
{
    // These five values are the parameters' defaults, with 0 dB written as the factor 1.0. Change
    // them together with the table in the parameter test, or the bare filter starts from another
    // state than the node.
    orva::MultiChannelFilter<SubType> f;
    f.setFrequency (1000.0);
    f.setQ (1.0);
    f.setGain (1.0);
    f.setSmoothingTime (0.01);
    f.setType (0);
    f.setNumChannels (2);
    f.setSampleRate (44100.0);

    // A second round rather than a replacement of the first: the filter smooths its values, so the
    // point it starts from can shape the first samples.
    f.setFrequency (s.frequency);
    f.setQ (s.q);
    // Decibels to a factor: 6 dB gives 10 to the power of 0.3, about 1.995.
    f.setGain (std::pow (10.0, s.gainDb * 0.05));
    f.setSmoothingTime (s.smoothing);
    f.setType ((int) s.mode);

    juce::AudioSampleBuffer out (input);

    // Cut into the same blocks as render, because smoothed values may advance per block and a
    // different cut could then change the output.
    for (int start = 0; start < out.getNumSamples(); start += 256)
    {
        // This buffer refers to the memory of out and copies nothing, so the filter writes
        // straight into the result.
        juce::AudioSampleBuffer block (out.getArrayOfWritePointers(), 2, start, juce::jmin (256, out.getNumSamples() - start));
        f.process (block);
    }

    return out;
}

// The function pointer hides the filter's type, so one loop can run over kinds that are unrelated
// template instances. The mode count also sets the range expected of the "Mode" parameter.
struct FilterKind
{
    const char* path;
    int numModes;
    juce::AudioSampleBuffer (*bare) (const juce::AudioSampleBuffer&, const FilterSettings&);
};

// Each row has to pair a path with the filter type that the factory builds for it, otherwise the
// bit comparison sets two different filters against each other.
const FilterKind filterKinds[] = {
    { "filters.one_pole", 2, bareFilterOutput<orva::SimpleOnePoleSubType> },
    { "filters.svf", 5, bareFilterOutput<orva::StateVariableFilterSubType> },
    { "filters.svf_eq", 5, bareFilterOutput<orva::StateVariableEqSubType> },
    { "filters.biquad", 6, bareFilterOutput<orva::StaticBiquadSubType> },
    { "filters.ladder", 1, bareFilterOutput<orva::LadderSubType> },
    { "filters.ring_mod", 1, bareFilterOutput<orva::RingmodFilterSubType> },
    { "filters.moog", 3, bareFilterOutput<orva::MoogFilterSubType> },
    { "filters.allpass", 1, bareFilterOutput<orva::PhaseAllpassSubType> },
    { "filters.linkwitzriley", 3, bareFilterOutput<orva::LinkwitzRiley> },
};

TEST_F (FilterNodes, EveryKindInBothFormsFiltersBitForBitLikeABareFilter)
{
    for (const auto& k : filterKinds)
    {
        for (bool poly : { false, true })
        {
            SCOPED_TRACE (juce::String (k.path) + (poly ? " 256 voices" : " mono"));
            auto* n = build (poly, node (k.path, "filter"));
            ASSERT_NE (n, nullptr);
            EXPECT_EQ (n->findNodeById ("filter")->isPolyphonic(), poly);

            // Picks the highest mode of the kind: 5 for the biquad with its six modes, 0 where
            // there is just one. The other four values all differ from their defaults, so a
            // parameter that is not passed on can show up in the output.
            const FilterSettings s { 700.0, 2.5, 6.0, 0.05, (double) (k.numModes - 1) };
            set (n, s);

            const auto input = noise (2000);
            auto out = input;
            // Voice 7 rather than 0, so that the voice's index has to select the right filter.
            render (n, out, poly ? 7 : -1);
            const auto expected = k.bare (input, s);

            // Differences are counted instead of asserted one by one, so a failure reports how
            // many samples are off. A NaN counts as well, since it compares unequal to itself.
            int differences = 0;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    differences += out.getSample (c, i) != expected.getSample (c, i) ? 1 : 0;

            EXPECT_EQ (differences, 0);
            // Equality alone would also hold if neither side filtered anything, so the output must
            // differ from the input in at least one of two samples.
            EXPECT_GT (std::abs (out.getSample (0, 1999) - input.getSample (0, 1999)) + std::abs (out.getSample (1, 1000) - input.getSample (1, 1000)), 0.0f)
                << "the filter changes the signal";
        }
    }
}

TEST_F (FilterNodes, FiveParametersInOrderOnlyTheModeDiffersByKind)
{
    // The skews place a chosen value at the middle of the slider: log (0.5) / log ((centre - min)
    // / (max - min)). For the frequency the centre is 1000, so 980 / 19980 gives about 0.23. The
    // centre is 1.0 for "Q" and 0.1 for "Smoothing".
    struct { const char* id; double min, max, step, skew, value; } common[] = {
        { "Frequency", 20.0, 20000.0, 0.1, std::log (0.5) / std::log (980.0 / 19980.0), 1000.0 },
        { "Q", 0.3, 9.9, 0.1, std::log (0.5) / std::log (0.7 / 9.6), 1.0 },
        { "Gain", -18.0, 18.0, 0.1, 1.0, 0.0 },
        { "Smoothing", 0.0, 1.0, 0.01, std::log (0.5) / std::log (0.1), 0.01 },
    };

    for (const auto& k : filterKinds)
    {
        SCOPED_TRACE (k.path);
        auto* n = build (false, node (k.path, "filter"));
        auto* f = n->findNodeById ("filter");
        auto parameters = f->getValueTree().getChildWithName (ids::Parameters);
        // Checked before the loop, which takes the children by position.
        ASSERT_EQ (parameters.getNumChildren(), 5);
        auto* wrapped = dynamic_cast<nodeloom::WrapperNode*> (f);
        ASSERT_NE (wrapped, nullptr);
        EXPECT_EQ (wrapped->getExtraHeight(), 60);
        EXPECT_FALSE (wrapped->isModulationSource());

        for (int i = 0; i < 4; ++i)
        {
            auto p = parameters.getChild (i);
            EXPECT_EQ (p[ids::ID].toString(), common[i].id);
            EXPECT_EQ ((double) p[ids::MinValue], common[i].min);
            EXPECT_EQ ((double) p[ids::MaxValue], common[i].max);
            EXPECT_NEAR ((double) p[ids::StepSize], common[i].step, 1e-12);
            EXPECT_NEAR ((double) p[ids::SkewFactor], common[i].skew, 1e-6) << common[i].id;
            EXPECT_EQ ((double) p[ids::Value], common[i].value);
        }

        auto mode = parameters.getChild (4);
        EXPECT_EQ (mode[ids::ID].toString(), "Mode");
        // With several modes the parameter steps through whole numbers, so three modes give 0 to 2
        // in steps of 1. With a single mode it is continuous from 0 to 1, marked by a step of 0.
        EXPECT_EQ ((double) mode[ids::MaxValue], k.numModes > 1 ? k.numModes - 1.0 : 1.0);
        EXPECT_EQ ((double) mode[ids::StepSize], k.numModes > 1 ? 1.0 : 0.0);
        EXPECT_EQ (f->getParameter ("Mode")->getValueNames().size(), k.numModes);
    }
}

TEST_F (FilterNodes, ValuesReachTheFilterTruncatedConvertedAndLimited)
{
    auto* n = build (false, node ("filters.svf", "filter"));
    auto& svf = dynamic_cast<FilterNode<orva::StateVariableFilterSubType, 1>&> (*n->findNodeById ("filter")).getObject();
    auto& filter = svf.getFilter (0);
    // The setters only post a value, and takePosted moves it into the filter, so reading the
    // filter without it would show the earlier value. The return type is a reference to avoid
    // copying the filter.
    const auto taken = [&svf, &filter] () -> auto& { svf.takePosted (0); return filter; };

    // The conversion cuts towards zero: -0.5 becomes 0, where rounding down would give the invalid
    // -1.
    struct { double mode; int expected; } modes[] = { { 2.7, 2 }, { -0.5, 0 }, { 4.0, 4 } };

    for (const auto& m : modes)
    {
        svf.setMode (m.mode);
        EXPECT_EQ (taken().getType(), m.expected) << m.mode;
    }

    // Calling the setter directly skips the parameter's range of -18 to 18 dB, which is how -100
    // and -400 get through. At -18 dB the factor is 10 to the power of -0.9, or 0.12589.
    struct { double decibels, factor; } gains[] = { { -18.0, 0.12589 }, { 0.0, 1.0 }, { 18.0, 7.94328 }, { -100.0, 0.0 }, { -400.0, 0.0 } };

    for (const auto& g : gains)
    {
        svf.setGain (g.decibels);
        EXPECT_NEAR (taken().getTargetGain(), g.factor, 1e-5) << g.decibels;
    }

    // These limits are applied behind the parameter. The Q stops at 9.999, slightly above the 9.9
    // that the parameter declares.
    svf.setFrequency (5.0);
    EXPECT_EQ (taken().getTargetFrequency(), 20.0);
    svf.setQ (12.0);
    EXPECT_EQ (taken().getTargetQ(), 9.999);

    // Through the parameter: the declared range first.
    n->findNodeById ("filter")->getParameter ("Mode")->setValue (2.7);
    EXPECT_EQ (taken().getType(), 2) << "the mode's step rounds nothing: the filter truncates";

    // A continuous mode: 0.99 is mode 0, 1 is mode 1.
    auto* r = build (false, node ("filters.ring_mod", "filter"));
    // This build restored into the same holder, so leave n, svf and filter from above alone from
    // here on.
    auto& ring = dynamic_cast<FilterNode<orva::RingmodFilterSubType, 1>&> (*r->findNodeById ("filter")).getObject();
    ring.setMode (0.99);
    ring.takePosted (0);
    EXPECT_EQ (ring.getFilter (0).getType(), 0);
    ring.setMode (1.0);
    ring.takePosted (0);
    EXPECT_EQ (ring.getFilter (0).getType(), 1);
}

TEST_F (FilterNodes, FramesUpdateTheCoefficientsEverySixtyFourth)
{
    auto* n = build (false, node ("filters.svf", "filter"));
    auto* node = n->findNodeById ("filter");
    auto& svf = dynamic_cast<FilterNode<orva::StateVariableFilterSubType, 1>&> (*node).getObject();
    // Without smoothing the current frequency jumps to its target as soon as the coefficients are
    // updated. The comparison in the loop relies on that to recognise an update.
    node->getParameter ("Smoothing")->setValue (0.0);
    node->getParameter ("Frequency")->setValue (2000.0);

    float frame[2] = {};
    std::vector<int> updates;

    for (int i = 1; i <= 140; ++i)
    {
        // A new target in every frame after the first keeps the current frequency behind it,
        // unless this very frame updated the coefficients. Otherwise the two would stay equal and
        // all frames would be recorded.
        if (i > 1)
            svf.setFrequency (2000.0 + i);

        node->processFrame (frame, 2);
        auto& f = svf.getFilter (0);

        if (f.getCurrentFrequency() == f.getTargetFrequency())
            updates.push_back (i);
    }

    // Frame numbers start at 1, so updates fall on 1, 1 + 64 and 1 + 128. The next would be 193,
    // beyond the 140 frames run here.
    EXPECT_EQ (updates, (std::vector<int> { 1, 65, 129 }));
}

TEST_F (FilterNodes, APerVoiceFilterChangesOneVoiceInItAndEveryVoiceFromOutside)
{
    auto* n = build (true, node ("filters.svf", "filter", {}, { { "BypassRampTimeMs", 0.0 } }));
    auto* node = n->findNodeById ("filter");
    auto& svf = dynamic_cast<FilterNode<orva::StateVariableFilterSubType, 256>&> (*node).getObject();
    // Takes what was posted for the voice before reading it, so no audio has to be rendered to see
    // a change arrive.
    const auto frequencyOf = [&] (int v) { svf.takePosted (v); return svf.getFilter (v).getTargetFrequency(); };

    node->getParameter ("Frequency")->setValue (500.0);

    for (int v = 0; v < 256; ++v)
        ASSERT_EQ (frequencyOf (v), 500.0) << v;

    {
        // The scope object makes voice 3 the current one until the closing brace. Without the
        // braces the later calls would count as made inside the voice as well.
        const nodeloom::VoiceIndex::Scope inVoice (n->getVoiceIndex(), 3);
        node->getParameter ("Frequency")->setValue (3000.0);
    }

    // Besides the changed voice, its neighbour and the last voice are read, where an index that is
    // off by one or a write to all voices would show.
    EXPECT_EQ (frequencyOf (3), 3000.0);
    EXPECT_EQ (frequencyOf (2), 500.0);
    EXPECT_EQ (frequencyOf (255), 500.0);

    // The earlier value again from outside reaches the voice that left it.
    node->getParameter ("Frequency")->setValue (500.0);
    EXPECT_EQ (frequencyOf (3), 500.0);

    // A reset in voice 3 resets filter 3 only; outside a voice every filter.
    juce::AudioSampleBuffer b (2, 256);
    // A single impulse through voices 3 and 4 leaves something in both filters' memories. The two
    // ASSERT lines confirm it, since a zero after the reset would otherwise prove nothing.
    b.clear();
    b.setSample (0, 0, 1.0f);
    render (n, b, 3);
    render (n, b, 4);
    const auto stateOf = [&] (int v) { return svf.getFilter (v).getBandState (0); };
    ASSERT_NE (stateOf (3), 0.0f);
    ASSERT_NE (stateOf (4), 0.0f);

    {
        const nodeloom::VoiceIndex::Scope inVoice (n->getVoiceIndex(), 3);
        node->reset();
    }

    EXPECT_EQ (stateOf (3), 0.0f);
    EXPECT_NE (stateOf (4), 0.0f);
    node->reset();
    EXPECT_EQ (stateOf (4), 0.0f);

    // The display describes voice 0's filter.
    EXPECT_EQ (svf.getCoefficients().coefficients[0], [] {
        // A bare filter at 500 Hz and mode 0 gives the expected coefficient, because voice 0 was
        // last set to 500 from outside and its mode was not touched.
        orva::MultiChannelFilter<orva::StateVariableFilterSubType> f;
        f.setType (0);
        f.setFrequency (500.0);
        return f.getApproximateCoefficients().coefficients[0];
    }());
}

TEST_F (FilterNodes, StoredValuesReachEveryVoiceThoughSetBeforePrepare)
{
    auto filter = node ("filters.biquad", "filter");
    // The value is put into the tree before any node exists, so it is applied while the network is
    // being made, ahead of the prepareToPlay call in build.
    juce::ValueTree p (ids::Parameter);
    p.setProperty (ids::ID, "Frequency", nullptr);
    p.setProperty (ids::Value, 250.0, nullptr);
    filter.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (p, nullptr);

    auto* n = build (true, filter);
    auto& biquad = dynamic_cast<FilterNode<orva::StaticBiquadSubType, 256>&> (*n->findNodeById ("filter")).getObject();

    // The first two, a middle and the last voice are sampled. takePosted is not called here: after
    // preparing, the filters must already hold the value themselves.
    for (int v : { 0, 1, 128, 255 })
        EXPECT_EQ (biquad.getFilter (v).getTargetFrequency(), 250.0) << v;
}

TEST_F (FilterNodes, TheBypassFadesOverTwentyMilliseconds)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        auto* n = build (false, node ("filters.svf", "filter"), rate);
        auto& wrapper = dynamic_cast<FilterNode<orva::StateVariableFilterSubType, 1>&> (*n->findNodeById ("filter")).getWrapper();
        // Twenty milliseconds in samples: 0.02 * 44100 = 882 and 0.02 * 48000 = 960. The length
        // has to follow the rate given to prepareToPlay.
        EXPECT_EQ (wrapper.getRampLength(), rate == 44100.0 ? 882 : 960);

        n->findNodeById ("filter")->getValueTree().setProperty (ids::Bypassed, true, nullptr);
        // The 256 samples beyond the fade leave room to check that the signal stays dry. At 44100
        // Hz the fade ends at index 881, and index 981 is read as well.
        auto b = noise (wrapper.getRampLength() + 256);
        const auto input = b;
        render (n, b);

        // The last sample of the fade is the dry signal; the one before is not.
        const int last = wrapper.getRampLength() - 1;
        EXPECT_NE (b.getSample (0, last - 1), input.getSample (0, last - 1));
        EXPECT_EQ (b.getSample (0, last), input.getSample (0, last));
        EXPECT_EQ (b.getSample (0, last + 100), input.getSample (0, last + 100));
    }
}

TEST_F (FilterNodes, TheFactoryOffersElevenPathsAndThePerVoiceForms)
{
    // The factory only needs a network to create nodes for, so a plain gain stands in it. The
    // polyphonic network lets both forms be requested through the flag passed to createNode.
    auto* n = build (true, node ("core.gain", "filter"));
    nodeloom::filters::Factory factory (n);
    EXPECT_EQ (factory.getFactoryPaths(), (juce::StringArray { "filters.one_pole", "filters.svf", "filters.svf_eq", "filters.biquad", "filters.ladder",
                                                               "filters.ring_mod", "filters.moog", "filters.allpass", "filters.linkwitzriley",
                                                               "filters.convolution", "filters.fir" }));

    // The exported class: the path with "::", "_poly" for a per-voice form.
    struct { const char* path; bool poly; int expectedPoly; const char* exportName; } cases[] = {
        { "filters.svf", true, 1, "filters::svf_poly" },
        { "filters.svf", false, 0, "filters::svf" },
        { "filters.ladder", true, 1, "filters::ladder_poly" },
        { "filters.ladder", false, 0, "filters::ladder" },
        { "filters.convolution", true, 0, "filters::convolution" },
        { "filters.fir", true, 1, "filters::fir_poly" },
        { "filters.SVF", true, -1, "" },
        { "filters.svf.x", true, -1, "" },
        { "filters", true, -1, "" },
        { "core.svf", true, -1, "" },
    };

    // An expectedPoly of -1 means that no node is made, 0 the mono form and 1 the per-voice form.
    // The convolution comes out mono even when a per-voice form is requested. Wrong case, extra
    // path segments, a bare "filters" and another factory's prefix all give null.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.path) + (c.poly ? " poly" : " mono"));
        NodeBase::Ptr made (factory.createNode (node (c.path, "x"), c.poly));

        if (c.expectedPoly < 0)
        {
            EXPECT_EQ (made.get(), nullptr);
            // There is no node to question in this case, and the checks below would dereference
            // null.
            continue;
        }

        ASSERT_NE (made.get(), nullptr);
        EXPECT_EQ (made->isPolyphonic(), c.expectedPoly == 1);
        EXPECT_EQ (made->getExportTypeName(), c.exportName);
    }
}

/** What the curve display reads of an svf node. */
template <int NV>
nodeloom::filters::CoefficientProvider* curveOf (NodeBase* n)
{
    // Gives null when NV does not match the form of the node, so the caller has to choose 1 or 256
    // to suit.
    auto* f = dynamic_cast<FilterNode<orva::StateVariableFilterSubType, NV>*> (n);
    return f != nullptr ? &f->getObject() : nullptr;
}

TEST_F (FilterNodes, PostsFromTwoThreadsOutsideAVoiceAllReachEveryVoice)
{
    // The rendering thread sets "Frequency" between its voices while this
    // thread sets "Q": each walk posts while the other thread's voices take.
    // The mono form's single filter takes values as they differ, without
    // counting posts: the last of each still reaches it.
    for (bool poly : { true, false })
    {
        SCOPED_TRACE (poly ? "256 voices" : "mono");
        auto* n = build (poly, node ("filters.svf", "filter", {}, { { "BypassRampTimeMs", 0.0 } }));
        auto* node = n->findNodeById ("filter");
        auto* frequency = node->getParameter ("Frequency");
        auto* q = node->getParameter ("Q");
        constexpr int rounds = 300, voicesPerRound = 4;
        std::atomic<int> started { 0 };

        // Each thread reports in and then waits until both have done so. Without this, one loop
        // could be over before the other thread had started, and the posts would not overlap.
        const auto startTogether = [&started]
        {
            started.fetch_add (1);
            test::yieldUntil ([&started] { return started.load() >= 2; });
        };

        std::thread audio ([&]
        {
            // Made before the common start, so that setting up the buffer does not delay the
            // rendering loop.
            TestBlock b (2, 16);
            startTogether();

            for (int i = 0; i < rounds; ++i)
            {
                frequency->setValue (100.0 + i);

                // The window of four voices moves on by one each round and wraps: round 0 renders
                // 0 to 3, round 255 renders 255, 0, 1 and 2. Most voices are therefore idle when a
                // given value is posted.
                for (int v = 0; v < voicesPerRound; ++v)
                    n->processVoice ((i + v) % 256, b.block);
            }
        });

        startTogether();

        // The values run from 0.5 to 3.49, inside the parameter's range, so the last one can be
        // expected back without being limited.
        for (int i = 0; i < rounds; ++i)
            q->setValue (0.5 + 0.01 * i);

        // The filters are read below without any synchronisation, so the other thread has to be
        // finished first.
        audio.join();

        // A generic lambda, because the two forms are different types. Voices that did not render
        // after the last post still have values waiting, so each takes its own before it is read.
        // The last frequency is 100 + 299 = 399.
        const auto expectAll = [&] (auto& svf, int numVoices)
        {
            for (int v = 0; v < numVoices; ++v)
            {
                svf.takePosted (v);
                ASSERT_EQ (svf.getFilter (v).getTargetFrequency(), 100.0 + rounds - 1) << v;
                ASSERT_DOUBLE_EQ (svf.getFilter (v).getTargetQ(), 0.5 + 0.01 * (rounds - 1)) << v;
            }
        };

        if (poly)
            expectAll (dynamic_cast<FilterNode<orva::StateVariableFilterSubType, 256>&> (*node).getObject(), 256);
        else
            expectAll (dynamic_cast<FilterNode<orva::StateVariableFilterSubType, 1>&> (*node).getObject(), 1);
    }
}

TEST_F (FilterNodes, WhileAThreadRendersParametersAndTheCurveChangeFromThisOne)
{
    for (bool poly : { false, true })
    {
        SCOPED_TRACE (poly ? "256 voices" : "mono");
        // build places this inner chain inside its own root, so the two filters sit one level
        // deeper and run one after the other.
        auto* n = build (poly, node ("container.chain", "inner", { node ("filters.svf", "filter"), node ("filters.biquad", "biquad") }));
        auto* svf = n->findNodeById ("filter");
        // The voice count is a template argument, so the form known at run time has to choose
        // between two instantiations.
        auto* curve = poly ? curveOf<256> (svf) : curveOf<1> (svf);
        ASSERT_NE (curve, nullptr);
        RenderingThread audio (*n, 2, 64);
        float last = 0.0f;

        for (int i = 0; i < 300; ++i)
        {
            // One block at least passes between two rounds of changes, so they are spread over the
            // whole rendering instead of landing in a single block.
            audio.waitForNextBlock();

            for (const char* id : { "filter", "biquad" })
            {
                auto* f = n->findNodeById (id);
                // The cycles have different lengths (50, 7, 3 and 10 rounds), so the values keep
                // meeting in new combinations. Modes 0 to 2 exist in both filters, and every tenth
                // round switches the smoothing off.
                f->getParameter ("Frequency")->setValue (200.0 + 10.0 * (i % 50));
                f->getParameter ("Q")->setValue (0.5 + 0.1 * (i % 7));
                f->getParameter ("Mode")->setValue ((double) (i % 3));
                f->getParameter ("Smoothing")->setValue ((i % 10) == 0 ? 0.0 : 0.02);
            }

            // Reads the curve while the other thread renders and changes the filters. The check
            // after the loop uses the last value read.
            last = curve->getCoefficients().coefficients[0];
        }

        // The thread is stopped before the test moves on, because the next pass builds again while
        // this renderer still refers to a network.
        EXPECT_EQ (audio.stop(), 0) << "the rendering thread allocates nothing";
        EXPECT_TRUE (std::isfinite (last));
    }
}

} // namespace
} // namespace orva::test
