// The toolkit nodes: the factory's paths and forms, their output beside the
// toolkit's own objects ticked directly, parameters and their conversion
// with the slot's own rate, the channels each unit touches, notes in tune
// at any rate and per voice, and prepares on several threads at once.

#include "tests/engine/node_graph/NetworkRig.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

#include "engine/node_graph/OrvaDspNodeBase.h"
#include "engine/node_graph/StkNodes.h"
#include "engine/script_processors/modules/JavascriptSynthesiser.h"
#include "tests/PeakFrequency.h"
#include "tests/engine/scripting/ScriptModuleRig.h"

namespace orva::test
{
namespace
{

using nodeloom::DspNetwork;
namespace nstk = nodeloom::stk;
namespace helper = nodeloom::stk::helper;

// The node type for toolkit unit H with NV voices. A cast must name the exact form: a node in a
// polyphonic network is found with numPolyVoices, not with the default of 1.
template <class H, int NV = 1>
using StkNode = nodeloom::OrvaDspNodeBase<nstk::WrapperBase<H, NV>>;

/** A toolkit object made at the rate, as a prepare makes one. */
template <class T, class... Args>
std::unique_ptr<T> makeAt (double rate, Args... args)
{
    // The toolkit's sample rate is one static value for the whole process, so it is changed only
    // under this lock and put back before the lock is released.
    const std::lock_guard<std::mutex> g (nstk::ToolkitRate::getLock());
    const double previous = ::stk::Stk::sampleRate();
    ::stk::Stk::setSampleRate (rate);
    // The constructor reads the static rate, so the object has to be made while that rate is set.
    auto o = std::make_unique<T> (args...);
    // Setting the static rate notifies objects that follow it. The object is told to ignore this
    // before the old rate returns, or it would be adjusted to that one.
    o->ignoreSampleRateChange (true);
    ::stk::Stk::setSampleRate (previous);
    return o;
}

/** The same, with a call made while the toolkit runs at the rate. */
template <class T, class Fn>
void atRate (double rate, T& o, Fn&& fn)
{
    // Setters such as setT60, setResonance and noteOn work out their coefficients from the static
    // rate, so calling them outside would use the resting rate. The mutex is not recursive: fn
    // must not call makeAt or atRate.
    const std::lock_guard<std::mutex> g (nstk::ToolkitRate::getLock());
    const double previous = ::stk::Stk::sampleRate();
    ::stk::Stk::setSampleRate (rate);
    fn (o);
    ::stk::Stk::setSampleRate (previous);
}

/** Channels of noise, one generator. */
TestBlock noiseBlock (int numChannels, int numSamples, unsigned seed = 7)
{
    // The seed is fixed, so two calls with the same size and seed give identical blocks. Tests use
    // this to process one block and keep an equal one as the untouched input.
    TestBlock b (numChannels, numSamples, 0.0f);
    std::minstd_rand gen (seed);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);

    // One generator runs on from channel to channel, so the channels differ and a swap or a mix of
    // them shows up.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.buffer.setSample (c, i, d (gen));

    return b;
}

// Puts the value into the tree before the node is made, so it is there from the first prepare on.
// Calls can be nested to give several parameters.
juce::ValueTree withParameter (juce::ValueTree nodeTree, const juce::String& id, double value)
{
    juce::ValueTree p (ids::Parameter);
    p.setProperty (ids::ID, id, nullptr);
    p.setProperty (ids::Value, value, nullptr);
    nodeTree.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (p, nullptr);
    return nodeTree;
}

struct StkNodes : public NetworkRig
{
    DspNetwork* build (juce::ValueTree nodeTree, double rate)
    {
        auto* n = restore (node ("container.chain", "root", { nodeTree }));
        EXPECT_NE (n, nullptr);

        // A failed restore is reported above but does not stop the helper, so the null must not be
        // used.
        if (n != nullptr)
            n->prepareToPlay (rate, blockSize);

        return n;
    }

    /** Channel c of the block after the network, beside the input. */
    static void expectChannel (const TestBlock& out, const TestBlock& in, int c, bool changed, const char* what)
    {
        // Equality is bit for bit. "Unchanged" needs every sample equal, while "changed" needs
        // just one that differs.
        bool same = true;

        for (int i = 0; i < out.block.numSamples; ++i)
            same = same && out.buffer.getSample (c, i) == in.buffer.getSample (c, i);

        EXPECT_EQ (! same, changed) << what << " channel " << c;
    }
};

TEST_F (StkNodes, TheFactoryOffersEightPathsInOrderAndNoneForOtherPaths)
{
    // Listing paths needs no network, so the factory gets none; createNode is handed one with each
    // request.
    const nstk::StkFactory factory (nullptr);
    EXPECT_EQ (factory.getFactoryPaths(), juce::StringArray ({ "stk.delay_a", "stk.delay_l", "stk.jc_rev", "stk.prc_rev", "stk.chorus",
                                                               "stk.formswep", "stk.plucked", "stk.guitar" }));

    auto* n = restore (node ("container.chain", "root"));
    ASSERT_NE (n, nullptr);

    // An unknown name after the right prefix, a known name after another prefix, the prefix with
    // nothing behind it, and the prefix without its dot.
    for (const char* path : { "stk.reverb", "filters.delay_a", "stk.", "stk" })
        EXPECT_EQ (factory.createNode (node (path, "x"), true, n), nullptr) << path;

    // In a mono network every path gives the mono form; two requests give two nodes.
    nodeloom::NodeBase::Ptr a (factory.createNode (node ("stk.guitar", "a"), false, n));
    nodeloom::NodeBase::Ptr b (factory.createNode (node ("stk.guitar", "b"), false, n));
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_NE (a.get(), b.get());
    EXPECT_FALSE (a->isPolyphonic());
    // The cast to a reference throws if the node is not a ModulationSourceNode, so this line
    // checks the type as well as the answer.
    EXPECT_FALSE (dynamic_cast<nodeloom::ModulationSourceNode&> (*a).isModulationSource());
    EXPECT_EQ (a->getAsHardcodedNode(), nullptr);
}

// Networks here belong to a script synthesiser and are polyphonic, unlike those of StkNodes, so
// single voices can be played and rendered.
struct StkVoices : public ScriptModuleRig
{
    StkVoices()
    {
        synth = add<JavascriptSynthesiser> (*controller.getMainSynthChain(), "ScriptSynth", "Synth");
    }

    DspNetwork* build (std::initializer_list<juce::ValueTree> nodes, double rate)
    {
        synth->restoreNetworks (stateWithNetworks ({ networkTree ("dsp", node ("container.chain", "root", nodes)) }));
        auto* n = synth->getActiveNetwork();
        EXPECT_NE (n, nullptr);

        if (n != nullptr)
            n->prepareToPlay (rate, blockSize);

        return n;
    }

    /** n samples of one voice, rendered from silence. */
    static std::vector<float> renderVoice (DspNetwork* n, int voice, int numSamples)
    {
        std::vector<float> out;

        // The network is prepared for blockSize, so longer requests are cut up: with blocks of
        // 512, 4800 samples would be nine full blocks and one of 192. Nothing is reset, so a
        // second call continues where the voice stopped.
        while ((int) out.size() < numSamples)
        {
            TestBlock b (1, juce::jmin (blockSize, numSamples - (int) out.size()), 0.0f);
            n->processVoice (voice, b.block);
            out.insert (out.end(), b.buffer.getReadPointer (0), b.buffer.getReadPointer (0) + b.block.numSamples);
        }

        return out;
    }

    // Borrowed from the synth chain it was added to; each build replaces its networks.
    JavascriptSynthesiser* synth = nullptr;
};

TEST_F (StkVoices, APolyphonicNetworkTakesTheVoiceFormsWhereTheyExist)
{
    auto* n = build ({ node ("stk.delay_a", "delay_a"), node ("stk.delay_l", "delay_l"), node ("stk.jc_rev", "jc_rev"),
                       node ("stk.prc_rev", "prc_rev"), node ("stk.chorus", "chorus"), node ("stk.formswep", "formswep"),
                       node ("stk.plucked", "plucked"), node ("stk.guitar", "guitar") },
                     sampleRate);
    ASSERT_NE (n, nullptr);
    ASSERT_TRUE (n->isPolyphonic());

    // The reverbs and the chorus stay monophonic even here, so all voices of the network share one
    // unit.
    const std::pair<const char*, bool> expected[] = { { "delay_a", true }, { "delay_l", true }, { "jc_rev", false }, { "prc_rev", false },
                                                      { "chorus", false }, { "formswep", true }, { "plucked", true }, { "guitar", true } };

    for (const auto& [id, poly] : expected)
    {
        auto* nd = n->findNodeById (id);
        ASSERT_NE (nd, nullptr) << id;
        EXPECT_EQ (nd->isPolyphonic(), poly) << id;
    }
}

//==============================================================================
// Each node beside the toolkit's object ticked directly on the same input.
TEST_F (StkNodes, EachEffectRendersWhatItsToolkitObjectRendersSampleForSample)
{
    // Deliberately not the toolkit's resting rate of 44.1 kHz, so a unit built without regard to
    // the rate would differ from its peer.
    constexpr double rate = 48000.0;
    const auto input = noiseBlock (2, blockSize);

    // The block is processed in place. It starts out equal to "input", as both come from the same
    // seed.
    const auto run = [&] (juce::ValueTree tree)
    {
        auto* n = build (tree, rate);
        auto out = noiseBlock (2, blockSize);
        n->process (out.block);
        return out;
    };

    {
        const auto out = run (withParameter (node ("stk.delay_a", "d"), "Delay", 10.0));
        ::stk::DelayA peer (0.5, 4095);
        // 10 ms at 48 kHz are 480 samples.
        peer.setDelay (480);

        // The peer gets the same conversions, float to double and back, so exact equality can be
        // asked for.
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (out.buffer.getSample (0, i), (float) peer.tick ((double) input.buffer.getSample (0, i))) << i;

        expectChannel (out, input, 1, false, "delay_a");
    }

    {
        const auto out = run (withParameter (node ("stk.delay_l", "d"), "Delay", 2.5));
        ::stk::DelayL peer (0.0, 4095);
        // 2.5 ms at 48 kHz are 120 samples.
        peer.setDelay (120);

        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (out.buffer.getSample (0, i), (float) peer.tick ((double) input.buffer.getSample (0, i))) << i;

        expectChannel (out, input, 1, false, "delay_l");
    }

    // The reverbs and the chorus: one tick per frame of the channels' mean.
    const auto expectMeanTicked = [&] (const TestBlock& out, auto& peer, const char* what)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const double mean = 0.5 * ((double) input.buffer.getSample (0, i) + (double) input.buffer.getSample (1, i));
            // One tick makes both outputs: it returns the left one, and lastOut (1) reads the
            // right one without moving the reverb on. A second tick would put the peer a frame
            // ahead.
            const float left = (float) peer.tick (mean, 0);
            ASSERT_EQ (out.buffer.getSample (0, i), left) << what << " " << i;
            ASSERT_EQ (out.buffer.getSample (1, i), (float) peer.lastOut (1)) << what << " " << i;
        }
    };

    {
        const auto out = run (withParameter (node ("stk.jc_rev", "r"), "Reverb Time", 2.0));
        auto peer = makeAt<::stk::JCRev> (rate, 1.0);
        // The peer is built with a time of 1 second and then set to 2, matching the node's
        // parameter.
        atRate (rate, *peer, [] (auto& o) { o.setT60 (2.0); });
        expectMeanTicked (out, *peer, "jc_rev");
    }

    {
        // With no parameter given, the node must match a peer built with 1 second.
        const auto out = run (node ("stk.prc_rev", "r"));
        auto peer = makeAt<::stk::PRCRev> (rate, 1.0);
        expectMeanTicked (out, *peer, "prc_rev");
    }

    {
        const auto out = run (withParameter (withParameter (node ("stk.chorus", "c"), "Depth", 0.5), "Frequency", 2.0));
        auto peer = makeAt<::stk::Chorus> (rate, 6000.0);
        // Both setters run with the static rate at 48 kHz, because the speed of the modulation
        // depends on it.
        atRate (rate, *peer, [] (auto& o) { o.setModDepth (0.5); o.setModFrequency (2.0); });
        expectMeanTicked (out, *peer, "chorus");
    }

    {
        const auto out = run (withParameter (withParameter (node ("stk.formswep", "f"), "Frequency", 1000.0), "Radius", 0.9));
        // The filter keeps a state, so each channel needs an object of its own; one shared object
        // would mix the channels' histories.
        auto left = makeAt<::stk::FormSwep> (rate);
        auto right = makeAt<::stk::FormSwep> (rate);

        for (auto* f : { left.get(), right.get() })
            atRate (rate, *f, [] (auto& o) { o.setResonance (1000.0, 0.9); });

        for (int i = 0; i < blockSize; ++i)
        {
            ASSERT_EQ (out.buffer.getSample (0, i), (float) left->tick ((double) input.buffer.getSample (0, i))) << i;
            ASSERT_EQ (out.buffer.getSample (1, i), (float) right->tick ((double) input.buffer.getSample (1, i))) << i;
        }
    }
}

// Width-1 units change channel 0 only, width-2 units channels 0 and 1, of
// four; one channel through a width-2 unit changes that channel alone.
TEST_F (StkNodes, EachUnitTouchesOnlyTheChannelsOfItsWidth)
{
    const std::pair<const char*, int> units[] = { { "stk.delay_a", 1 }, { "stk.delay_l", 1 }, { "stk.jc_rev", 2 },
                                                  { "stk.prc_rev", 2 }, { "stk.chorus", 2 }, { "stk.formswep", 2 } };

    for (const auto& [path, width] : units)
    {
        // All units get the same two values so that one line serves the whole list. formswep uses
        // both and the chorus uses Frequency.
        auto* n = build (withParameter (withParameter (node (path, "u"), "Frequency", 1000.0), "Radius", 0.9), sampleRate);
        ASSERT_NE (n, nullptr);

        // With one channel, c < width holds for every unit, so that channel must change. With
        // four, a width-2 unit changes 0 and 1 and leaves 2 and 3 bit for bit.
        for (int numChannels : { 4, 1 })
        {
            const auto input = noiseBlock (numChannels, blockSize);
            auto out = noiseBlock (numChannels, blockSize);
            n->process (out.block);

            for (int c = 0; c < numChannels; ++c)
                expectChannel (out, input, c, c < width, path);

            // The same through frames.
            auto frames = noiseBlock (numChannels, 64, 11);
            const auto frameInput = noiseBlock (numChannels, 64, 11);
            // Room for the largest channel count in the loop above.
            float frame[4];

            for (int i = 0; i < 64; ++i)
            {
                for (int c = 0; c < numChannels; ++c)
                    frame[c] = frames.buffer.getSample (c, i);

                // The frame holds one sample of each channel and is changed in place, so it is
                // copied out of the block before and back into it after.
                n->getRootNode()->processFrame (frame, numChannels);

                for (int c = 0; c < numChannels; ++c)
                    frames.buffer.setSample (c, i, frame[c]);
            }

            for (int c = 0; c < numChannels; ++c)
                expectChannel (frames, frameInput, c, c < width, path);
        }
    }
}

//==============================================================================
TEST_F (StkNodes, ParametersConvertWithTheSlotsRateAndComeBackAfterEveryPrepare)
{
    auto* n = restore (node ("container.chain", "root", { node ("stk.delay_a", "a"), node ("stk.delay_l", "l"), node ("stk.plucked", "p") }));
    ASSERT_NE (n, nullptr);
    // References to the units inside the nodes, held across the prepares below, which rebuild the
    // slots but not the units. That is why the slot is looked up anew on each check.
    auto& delayA = find<StkNode<helper::DelayA>> (n, "a")->getObject();
    auto& delayL = find<StkNode<helper::DelayL>> (n, "l")->getObject();
    auto& plucked = find<StkNode<helper::Plucked>> (n, "p")->getObject();

    // The second index of getSlot is the voice; these nodes have one, so it is 0.
    const auto delayOf = [] (auto& w) { return w.getSlot (0, 0).object->getDelay(); };
    const auto releaseOf = [] (auto& w) { return w.getSlot (0, 0).release; };

    // Set before the first prepare.
    n->findNodeById ("a")->getParameter ("Delay")->setValue (5.0);
    n->prepareToPlay (44100.0, blockSize);
    // 5 ms at 44.1 kHz are 220.5 samples; the half sample is kept.
    EXPECT_EQ (delayOf (delayA), 220.5);
    EXPECT_EQ (delayA.getSlot (0, 0).sampleRate, 44100.0);

    n->prepareToPlay (96000.0, blockSize);
    // The parameter is still 5 ms, and the new rate makes it 5 * 96 = 480 samples.
    EXPECT_EQ (delayOf (delayA), 480.0);
    EXPECT_EQ (delayA.getSlot (0, 0).sampleRate, 96000.0);

    struct Case { const char* node; const char* parameter; double value; double expected; };

    // The rate is 96 kHz by now, so 10 ms are 960 samples. A delay of 0 stops at the lower limit
    // of half a sample, and the release is held between 0 and 1: 1.5 becomes 1 and -0.2 becomes 0.
    const Case cases[] = { { "a", "Delay", 0.0, 0.5 },    { "l", "Delay", 0.0, 0.5 },    { "a", "Delay", 10.0, 960.0 },
                           { "l", "Delay", 10.0, 960.0 }, { "p", "Release", 1.5, 1.0 }, { "p", "Release", -0.2, 0.0 },
                           { "p", "Release", 0.3, 0.3 } };

    for (const auto& c : cases)
    {
        n->findNodeById (c.node)->getParameter (juce::String (c.parameter))->setValue (c.value);
        TestBlock b (1, 1);
        n->process (b.block);   // a write from outside the audio thread is taken at the next block
        const double got = juce::String (c.node) == "a" ? delayOf (delayA) : juce::String (c.node) == "l" ? delayOf (delayL)
                                                                                                          : (double) releaseOf (plucked);
        // The tolerance covers a value such as 0.3 that passes through a float on its way.
        EXPECT_NEAR (got, c.expected, 1.0e-7) << c.node << " " << c.parameter << " " << c.value;
    }
}

TEST_F (StkVoices, ASecondPrepareRebuildsEverySlotForTheNewRate)
{
    auto* n = build ({ withParameter (node ("stk.delay_a", "a"), "Delay", 10.0) }, 44100.0);
    ASSERT_NE (n, nullptr);
    // The polyphonic form of the node, with one slot for each voice.
    auto& w = dynamic_cast<StkNode<helper::DelayA, nodeloom::numPolyVoices>*> (n->findNodeById ("a"))->getObject();

    n->prepareToPlay (96000.0, blockSize);
    EXPECT_EQ (w.getSampleRate(), 96000.0);

    // Counting the good slots gives one failure with a number instead of one message for every
    // voice.
    int atNewRate = 0;

    for (int v = 0; v < nodeloom::numPolyVoices; ++v)
        atNewRate += w.getSlot (0, v).sampleRate == 96000.0 && w.getSlot (0, v).object->getDelay() == 960.0 ? 1 : 0;

    EXPECT_EQ (atNewRate, nodeloom::numPolyVoices);

    // Set from the message thread: every voice takes it when it next renders.
    n->findNodeById ("a")->getParameter ("Delay")->setValue (5.0);
    int changed = 0;

    for (int v = 0; v < nodeloom::numPolyVoices; ++v)
    {
        TestBlock b (1, 1);
        n->processVoice (v, b.block);
        // 5 ms at 96 kHz are 480 samples. The voice has just rendered, which is when it takes the
        // value.
        changed += w.getSlot (0, v).object->getDelay() == 480.0 ? 1 : 0;
    }

    EXPECT_EQ (changed, nodeloom::numPolyVoices);
}

//==============================================================================
// A note at 48 kHz sounds at the pitch the toolkit's own object made at
// 48 kHz gives it, not at the one its resting rate of 44.1 kHz would give
// (1.47 semitones sharp). The toolkit's strings run a little flat of the
// note's frequency at high pitches (880 Hz plays 864 Hz at 48 kHz), the
// same for the node and the bare object.
TEST_F (StkVoices, NotesSoundAtTheirPitchAtAnyRateEachInItsOwnVoice)
{
    struct Case { const char* path; double rate; };

    for (const auto& c : { Case { "stk.plucked", 48000.0 }, Case { "stk.plucked", 96000.0 }, Case { "stk.guitar", 48000.0 } })
    {
        auto* n = build ({ node (c.path, "i") }, c.rate);
        ASSERT_NE (n, nullptr);

        // As a synthesiser's voice starts: its note-on, then its reset.
        for (const auto& [voice, key] : { std::pair<int, uint8_t> { 3, 69 }, { 7, 81 } })
        {
            // The note-on comes before the reset, so the reset must not wipe out the note that was
            // just started.
            n->handleVoiceEvent (voice, OrvaEvent (OrvaEvent::Type::NoteOn, key, 100, 1));
            n->resetVoice (voice);
        }

        // A tenth of a second: 4800 samples at 48 kHz, 9600 at 96 kHz.
        const int length = (int) (c.rate * 0.1);
        // Voice 3 is rendered to its end before voice 7 begins, so a state shared between them
        // would spoil the second note. Voice 8 was given no note.
        const auto three = renderVoice (n, 3, length);
        const auto seven = renderVoice (n, 7, length);
        const auto silent = renderVoice (n, 8, length);

        // Key 69 is 440 Hz and key 81, an octave higher, is 880 Hz.
        for (const auto& entry : { std::pair<const std::vector<float>*, double> { &three, 440.0 }, { &seven, 880.0 } })
        {
            const auto* played = entry.first;
            const double frequency = entry.second;

            // The bare object, played at the node's rate.
            std::vector<float> bare ((size_t) length);
            const bool guitar = juce::String (c.path) == "stk.guitar";
            // Both objects are made and played whatever the path is, but only the one that fits it
            // is ticked below.
            auto p = makeAt<::stk::Plucked> (c.rate, 10.0);
            auto g = makeAt<::stk::Guitar> (c.rate, 6u, std::string());
            // The note-on velocity of 100 becomes an amplitude of 100 / 127, about 0.79.
            atRate (c.rate, *p, [&] (auto& o) { o.noteOn (frequency, 100.0 / 127.0); });
            atRate (c.rate, *g, [&] (auto& o) { o.noteOn (frequency, 100.0 / 127.0, 0); });

            for (auto& x : bare)
                x = (float) (guitar ? g->tick (0.0) : p->tick());

            // The bare object is searched around the nominal pitch with the wider setting of 40,
            // since 864 Hz for a note of 880 Hz is 16 off. The node is then searched with 15
            // around what the bare object gave.
            const double expected = peakFrequency (bare.data(), bare.size(), c.rate, frequency, 40.0);
            const double got = peakFrequency (played->data(), played->size(), c.rate, expected, 15.0);
            // 0.2 percent of 440 Hz is under 1 Hz, so the node must agree closely with the bare
            // object.
            EXPECT_NEAR (got, expected, expected * 0.002) << c.path << " " << c.rate << " " << frequency;
            // 2 percent of 880 Hz is 17.6 Hz, enough for the string's flat 864 Hz. A note built
            // for 44.1 kHz and played at 48 kHz would be almost 9 percent sharp and fail.
            EXPECT_NEAR (got, frequency, frequency * 0.02) << c.path << " " << c.rate << " " << frequency;
        }

        // A sample above zero would mean that a note of another voice had leaked into this one.
        EXPECT_EQ (*std::max_element (silent.begin(), silent.end()), 0.0f) << c.path;
    }
}

TEST_F (StkVoices, ANoteOffUsesTheReleaseOfItsOwnVoice)
{
    auto* n = build ({ node ("stk.plucked", "p") }, 48000.0);
    ASSERT_NE (n, nullptr);
    auto* release = n->findNodeById ("p")->getParameter ("Release");

    // Both voices play the same note, so only their releases can make them differ later.
    for (int v : { 3, 7 })
    {
        n->handleVoiceEvent (v, OrvaEvent (OrvaEvent::Type::NoteOn, 69, 100, 1));
        n->resetVoice (v);
    }

    {
        // Set on the thread that renders voice 3: voice 3 stops at once, voice 7 rings on.
        const nodeloom::VoiceIndex::Scope inVoice (n->getVoiceIndex(), 3);
        // Within the scope the write belongs to voice 3 alone. It comes before the note-offs,
        // which use the release their voice has at that time.
        release->setValue (1.0);
    }

    // Both strings ring for a while first, so the note-offs meet sounding notes.
    renderVoice (n, 3, 1024);
    renderVoice (n, 7, 1024);

    for (int v : { 3, 7 })
        n->handleVoiceEvent (v, OrvaEvent (OrvaEvent::Type::NoteOff, 69, 0, 1));

    // Gives the stopped string time to die away before the peaks are measured on the block after.
    renderVoice (n, 3, 2048);
    renderVoice (n, 7, 2048);

    // The largest absolute sample, so swings below zero count too.
    const auto peak = [] (const std::vector<float>& s) { float m = 0.0f; for (auto x : s) m = juce::jmax (m, std::abs (x)); return m; };
    EXPECT_LT (peak (renderVoice (n, 3, 1024)), 1.0e-4f);
    EXPECT_GT (peak (renderVoice (n, 7, 1024)), 0.05f);
}

//==============================================================================
// Two networks prepare on two threads at two rates while a third plays
// notes and the message thread sets its parameters: each node ends at its
// own rate (TSan: nothing races).
TEST_F (StkNodes, NetworksPreparedOnTwoThreadsWhileAThirdRendersGetTheirOwnRates)
{
    // Networks a and b have the same nodes and differ only in the rate they will be prepared at; c
    // is the one that renders.
    restore ({ networkTree ("a", node ("container.chain", "root", { node ("stk.jc_rev", "r"), node ("stk.plucked", "p") })),
               networkTree ("b", node ("container.chain", "root", { node ("stk.jc_rev", "r"), node ("stk.plucked", "p") })),
               networkTree ("c", node ("container.chain", "root", { node ("stk.chorus", "chorus"), node ("stk.plucked", "p") })) });
    auto* a = holder->getNetwork (0);
    auto* b = holder->getNetwork (1);
    auto* c = holder->getNetwork (2);
    ASSERT_TRUE (a != nullptr && b != nullptr && c != nullptr);
    // Prepared before the audio thread exists, and not again, since that thread renders it without
    // a pause.
    c->prepareToPlay (48000.0, blockSize);

    std::atomic<bool> running { true };
    std::atomic<int> rendered { 0 };
    std::thread audio ([&]
    {
        auto& p = find<StkNode<helper::Plucked>> (c, "p")->getObject();
        TestBlock block (2, 64, 0.0f);

        // Runs at least 200 blocks even if the prepares finish early, which the count at the end
        // relies on.
        for (int i = 0; running.load() || i < 200; ++i)
        {
            // A note on every 16th block. There i % 24 is 0, 16 or 8, so the keys go round 60, 76
            // and 68.
            if (i % 16 == 0)
            {
                OrvaEvent on (OrvaEvent::Type::NoteOn, (uint8_t) (60 + i % 24), 100, 1);
                p.handleOrvaEvent (on);
            }

            c->process (block.block);
            rendered.fetch_add (1);
        }
    });

    // Starts the prepares only once rendering is under way, so the two really overlap.
    while (rendered.load() == 0)
        std::this_thread::yield();

    // Meanwhile the message thread sets the rendering network's parameters.
    auto* chorusRate = c->findNodeById ("chorus")->getParameter ("Frequency");
    auto* pluckRelease = c->findNodeById ("p")->getParameter ("Release");

    for (int round = 0; round < 20; ++round)
    {
        chorusRate->setValue (0.5 + round * 0.1);
        // The release alternates between 0 and 0.5, so each round writes a new value.
        pluckRelease->setValue ((round % 2) * 0.5);

        // The two threads want different static rates at the same time. Both are joined in every
        // round, so no network is ever prepared by two threads at once.
        std::thread first ([&] { a->prepareToPlay (44100.0, blockSize); });
        std::thread second ([&] { b->prepareToPlay (96000.0, blockSize); });
        first.join();
        second.join();
    }

    running = false;
    audio.join();
    EXPECT_GE (rendered.load(), 200);

    // Network c must still be at 48 kHz after forty prepares of the others.
    for (auto [n, rate] : { std::pair<DspNetwork*, double> { a, 44100.0 }, { b, 96000.0 }, { c, 48000.0 } })
    {
        EXPECT_EQ (find<StkNode<helper::Plucked>> (n, "p")->getObject().getSlot (0, 0).sampleRate, rate);
        EXPECT_EQ (find<StkNode<helper::Plucked>> (n, "p")->getObject().getSampleRate(), rate);
    }

    // The toolkit's own rate is back where it was.
    const std::lock_guard<std::mutex> g (nstk::ToolkitRate::getLock());
    // Read under the lock, like every other use of the static rate in these tests.
    EXPECT_EQ (::stk::Stk::sampleRate(), 44100.0);
}

// While something else holds the toolkit's rate (another node's prepare), a
// prepare waits for it and then builds for its own rate.
TEST_F (StkNodes, APrepareWaitsWhileTheToolkitsRateIsHeld)
{
    auto* n = restore (node ("container.chain", "root", { node ("stk.delay_a", "a") }));
    ASSERT_NE (n, nullptr);
    std::atomic<bool> started { false }, prepared { false };
    // A unique_lock, because it has to be released before the end of the test.
    std::unique_lock<std::mutex> held (nstk::ToolkitRate::getLock());
    const double resting = ::stk::Stk::sampleRate();
    ::stk::Stk::setSampleRate (22050.0);

    std::thread preparing ([&]
    {
        // Set just before the prepare, so the wait below ends when the thread is about to ask for
        // the lock.
        started = true;
        n->prepareToPlay (96000.0, blockSize);
        prepared = true;
    });

    while (! started.load())
        std::this_thread::yield();

    // The prepare should not finish while the lock is held, so there is nothing to wait for. The
    // loop gives it 2000 chances to finish wrongly and then goes on.
    for (int i = 0; i < 2000 && ! prepared.load(); ++i)
        std::this_thread::yield();

    // EXPECT and not ASSERT, since returning here would destroy a thread that can still be joined.
    EXPECT_FALSE (prepared.load());
    ::stk::Stk::setSampleRate (resting);
    // The rate was put back first. In the other order the waiting prepare could find 22050 as the
    // rate to return to, and leave it behind.
    held.unlock();
    preparing.join();

    EXPECT_TRUE (prepared.load());
    // Built for its own 96 kHz, not for the 22050 that was set while it waited.
    EXPECT_EQ (find<StkNode<helper::DelayA>> (n, "a")->getObject().getSlot (0, 0).sampleRate, 96000.0);
    const std::lock_guard<std::mutex> g (nstk::ToolkitRate::getLock());
    EXPECT_EQ (::stk::Stk::sampleRate(), resting);
}

} // namespace
} // namespace orva::test
