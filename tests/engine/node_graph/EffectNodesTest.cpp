// The effect nodes: a table of inputs and outputs run in blocks and in
// frames, their parameters' edges, blocks wider than they were prepared
// for, the fx factory's rows, per-voice forms and parameters set while a
// second thread renders.

#include "tests/engine/node_graph/NetworkRig.h"
#include "tests/engine/node_graph/RenderingThread.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "engine/node_graph/EffectNodes.h"
#include "engine/node_graph/NodeFactory.h"
#include "engine/node_graph/OrvaDspNodeBase.h"
#include "engine/script_processors/modules/JavascriptSynthesiser.h"
#include "tests/engine/scripting/ScriptModuleRig.h"

namespace orva::test
{
namespace
{

using nodeloom::NodeBase;
using Settings = std::vector<std::pair<const char*, double>>;

/** A node tree of the path with stored parameter values. */
juce::ValueTree effectTree (const juce::String& path, const Settings& settings, const juce::String& id = "fx")
{
    // Each setting becomes one Parameter child with an ID and a Value, in list order. With an
    // empty list the Parameters child is still made, but holds nothing.
    auto tree = node (path, id);
    auto parameters = tree.getOrCreateChildWithName (ids::Parameters, nullptr);

    for (const auto& [name, value] : settings)
    {
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, name, nullptr);
        p.setProperty (ids::Value, value, nullptr);
        parameters.appendChild (p, nullptr);
    }

    return tree;
}

/** Channel pointers of a buffer, any number of them. */
struct WideBlock
{
    // Holds pointers into the buffer, not samples, so the buffer must outlive this object and must
    // not be resized while it is in use. Processing through the block therefore overwrites the
    // buffer.
    explicit WideBlock (juce::AudioSampleBuffer& b) : pointers ((size_t) b.getNumChannels())
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            pointers[(size_t) c] = b.getWritePointer (c);

        // The block points into this object's own vector. A copy of a WideBlock would still refer
        // to the vector it was copied from, so make one in place for each buffer.
        block.data = pointers.data();
        block.numChannels = b.getNumChannels();
        block.numSamples = b.getNumSamples();
    }

    std::vector<float*> pointers;
    nodeloom::SignalBlock block;
};

// Fixture that gives each test one effect inside a chain, so settings arrive through the stored
// tree and preparation through the network root. Its two runners feed the same input as blocks or
// as frames, so that the results can be compared sample by sample.
struct EffectNodes : public NetworkRig
{
    /** The node of a fresh network (one node in a chain) prepared at the rate. */
    NodeBase* build (const juce::String& path, const Settings& settings, double rate = 44100.0, int numChannels = 2, int block = 512)
    {
        auto* n = restore (node ("container.chain", "root", { effectTree (path, settings) }));

        // A tree that could not be restored gives null, which the callers check with ASSERT_NE
        // before using the node.
        if (n == nullptr)
            return nullptr;

        // The channel count goes in before prepareToPlay, so the prepare call already sees how
        // many channels the node has to keep state for.
        n->setNumChannels (numChannels);
        n->prepareToPlay (rate, block);
        // "fx" is the default id of effectTree. A tree built with another id would not be found
        // here.
        return n->findNodeById ("fx");
    }

    nodeloom::DspNetwork* net() { return holder->getActiveNetwork(); }

    /** The input through the node in blocks of that size. */
    static juce::AudioSampleBuffer runBlocks (NodeBase& fx, const juce::AudioSampleBuffer& input, int blockSize)
    {
        // Works on a copy, because nodes process in place and the checks still need the untouched
        // input.
        juce::AudioSampleBuffer out (input);

        for (int start = 0; start < out.getNumSamples(); start += blockSize)
        {
            // The last block takes what is left: 1000 samples in blocks of 64 make 15 full blocks
            // and one of 40.
            const int n = juce::jmin (blockSize, out.getNumSamples() - start);
            // This buffer refers to the memory of out from the start offset and owns nothing, so
            // what the node writes lands directly in the result.
            juce::AudioSampleBuffer part (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
            WideBlock b (part);
            fx.process (b.block);
        }

        return out;
    }

    /** The input through the node one frame at a time. */
    static juce::AudioSampleBuffer runFrames (NodeBase& fx, const juce::AudioSampleBuffer& input)
    {
        juce::AudioSampleBuffer out (input);
        // Holds one sample per channel. Each pass gathers a frame from the channels, lets the node
        // change it in place and scatters it back.
        std::vector<float> frame ((size_t) out.getNumChannels());

        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            for (int c = 0; c < out.getNumChannels(); ++c)
                frame[(size_t) c] = out.getSample (c, i);

            fx.processFrame (frame.data(), out.getNumChannels());

            for (int c = 0; c < out.getNumChannels(); ++c)
                out.setSample (c, i, frame[(size_t) c]);
        }

        return out;
    }
};

// The same impulse on each channel: 1 at index 0, then silence.
float impulse (int, int i) { return i == 0 ? 1.0f : 0.0f; }

/** Where a channel is not 0, with the values. */
juce::String nonZeroOf (const juce::AudioSampleBuffer& b, int c)
{
    // Gives "index:value" pairs, such as "441:1" for a lone 1 at index 441. The comparison with 0
    // is exact, so even a tiny leak adds an entry and fails the string comparison; a silent
    // channel gives an empty string.
    juce::StringArray s;

    for (int i = 0; i < b.getNumSamples(); ++i)
        if (b.getSample (c, i) != 0.0f)
            s.add (juce::String (i) + ":" + juce::String (b.getSample (c, i)));

    return s.joinIntoString (" ");
}

TEST_F (EffectNodes, TheEffectsTableOfInputsAndOutputs)
{
    using Check = std::function<void (const juce::AudioSampleBuffer& in, const juce::AudioSampleBuffer& out)>;

    // One row of the table. An empty settings list leaves the node at its defaults, and blockSize
    // is both the size prepared for and the size of the blocks run.
    struct Case
    {
        const char* what;
        const char* path;
        Settings settings;
        double rate;
        int numChannels, numSamples, blockSize;
        std::function<float (int c, int i)> input;
        Check check;
    };

    // Expects the same list on each channel, bit for bit. The list needs at least as many values
    // as the row has samples, and the returned check keeps its own copy, as it runs long after
    // this call has returned.
    const auto samples = [] (std::vector<float> want) -> Check
    {
        return [want] (const juce::AudioSampleBuffer&, const juce::AudioSampleBuffer& out)
        {
            for (int c = 0; c < out.getNumChannels(); ++c)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    EXPECT_EQ (out.getSample (c, i), want[(size_t) i]) << c << "/" << i;
        };
    };

    const auto unchanged = [] (const juce::AudioSampleBuffer& in, const juce::AudioSampleBuffer& out)
    {
        // An ASSERT inside a lambda leaves only the lambda. A mismatch ends this check at its
        // first sample, and the frame comparison of the same row still runs.
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (c, i), in.getSample (c, i)) << c << "/" << i;
    };

    // Computed for 44100 Hz whatever the row says, so only rows at that rate can use it. The
    // amplitude is 0.5, the level unitMagnitude looks for.
    const auto sine = [] (double hz) { return [hz] (int, int i) { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 44100.0); }; };

    const auto unitMagnitude = [] (const juce::AudioSampleBuffer&, const juce::AudioSampleBuffer& out)
    {
        // Skips the first 2000 samples, where the filter is still settling, and expects the peak
        // of the sine's 0.5 to survive: an allpass shifts phase, not level. A row using this needs
        // two channels and at least 4000 samples.
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR (out.getMagnitude (c, 2000, 2000), 0.5f, 0.003f) << c;
    };

    // The crusher gives ceil(x * steps) / steps - 0.5 / steps with steps = 2^bits. At 4 bits 0.5
    // becomes 8/16 - 1/32 = 0.46875 and -0.3 becomes -4/16 - 1/32 = -0.28125; at 16 bits silence
    // becomes -2^-17, not 0. The hold keeps a sample for Counter further samples, so Counter 3
    // reads a new one at 0 and 4, and blocks of 3 show that the count carries over from block to
    // block.
    const Case cases[] = {
        { "crusher 4 bits", "fx.bitcrush", { { "Bit Depth", 4.0 } }, 44100.0, 1, 6, 6,
          [] (int, int i) { return i % 2 == 0 ? 0.5f : -0.3f; },
          samples ({ 0.46875f, -0.28125f, 0.46875f, -0.28125f, 0.46875f, -0.28125f }) },
        { "crusher 16 bits on silence", "fx.bitcrush", {}, 44100.0, 2, 7, 7, [] (int, int) { return 0.0f; },
          samples (std::vector<float> (7, -std::ldexp (1.0f, -17))) },
        { "hold 1 on 1..5", "fx.sampleandhold", { { "Counter", 1.0 } }, 44100.0, 2, 5, 2, [] (int, int i) { return (float) (i + 1); },
          samples ({ 1, 1, 3, 3, 5 }) },
        { "hold 3 on 0..5, blocks shorter than the hold", "fx.sampleandhold", { { "Counter", 3.0 } }, 44100.0, 3, 6, 3,
          [] (int, int i) { return (float) i; }, samples ({ 0, 0, 0, 0, 4, 4 }) },
        { "hold stored 0 acts as 1", "fx.sampleandhold", { { "Counter", 0.0 } }, 44100.0, 1, 5, 5, [] (int, int i) { return (float) (i + 1); },
          samples ({ 1, 1, 3, 3, 5 }) },
        { "haas 0.5 delays left by 441", "fx.haas", { { "Position", 0.5 } }, 44100.0, 2, 1000, 100, impulse,
          [] (const juce::AudioSampleBuffer&, const juce::AudioSampleBuffer& out)
          {
              // Position 1 stands for 20 ms, so 0.5 gives 10 ms, or 441 samples at 44100 Hz. A
              // positive position delays the left channel and leaves the right one alone.
              EXPECT_EQ (nonZeroOf (out, 0), "441:1");
              EXPECT_EQ (nonZeroOf (out, 1), "0:1");
          } },
        { "haas -1 delays right by 882", "fx.haas", { { "Position", -1.0 } }, 44100.0, 2, 1000, 64, impulse,
          [] (const juce::AudioSampleBuffer&, const juce::AudioSampleBuffer& out)
          {
              // The sign picks the side: a negative position delays the right channel, here by the
              // full 20 ms, or 882 samples.
              EXPECT_EQ (nonZeroOf (out, 0), "0:1");
              EXPECT_EQ (nonZeroOf (out, 1), "882:1");
          } },
        { "haas passes one channel", "fx.haas", { { "Position", 1.0 } }, 44100.0, 1, 100, 100, impulse, unchanged },
        { "haas passes four channels", "fx.haas", { { "Position", 1.0 } }, 44100.0, 4, 100, 100, impulse, unchanged },
        { "phase delay at half the rate delays by one sample", "fx.phase_delay", { { "Frequency", 20000.0 } }, 40000.0, 2, 64, 16,
          [] (int c, int i) { return (float) ((i * 7 + c * 3) % 11) - 5.0f; },
          [] (const juce::AudioSampleBuffer& in, const juce::AudioSampleBuffer& out)
          {
              // At half the rate w is 1, so the coefficient (1 - w) / (1 + w) is 0 and the allpass
              // becomes a plain delay of one sample. The input is made of small whole numbers that
              // differ between the channels, so the comparison can be exact and a channel swap
              // would show.
              for (int c = 0; c < 2; ++c)
                  for (int i = 0; i < out.getNumSamples(); ++i)
                      ASSERT_EQ (out.getSample (c, i), i == 0 ? 0.0f : in.getSample (c, i - 1)) << c << "/" << i;
          } },
        { "phase delay 400 Hz on 1 kHz: unit magnitude", "fx.phase_delay", { { "Frequency", 400.0 } }, 44100.0, 2, 4000, 512, sine (1000.0), unitMagnitude },
        { "phase delay 12 kHz on 150 Hz: unit magnitude", "fx.phase_delay", { { "Frequency", 12000.0 } }, 44100.0, 2, 4000, 100, sine (150.0), unitMagnitude },
        { "fixed delay 100 ms", "core.fix_delay", { { "DelayTime", 100.0 } }, 44100.0, 2, 5000, 512, impulse,
          [] (const juce::AudioSampleBuffer&, const juce::AudioSampleBuffer& out)
          {
              // Prepared (and reset) lines start at their delay: no undelayed input leaks.
              EXPECT_EQ (nonZeroOf (out, 0), "4410:1");
              EXPECT_EQ (nonZeroOf (out, 1), "4410:1");
          } },
        { "reverb: a tail without the dry impulse", "fx.reverb", {}, 44100.0, 2, 20000, 512, impulse,
          [] (const juce::AudioSampleBuffer&, const juce::AudioSampleBuffer& out)
          {
              for (int c = 0; c < 2; ++c)
              {
                  // The first output is exactly 0, as the dry signal is not mixed in. The later
                  // lines expect a tail that is audible after 1000 samples and has a lower peak
                  // from 15000 on than it had before 6000.
                  EXPECT_EQ (out.getSample (c, 0), 0.0f);
                  EXPECT_GT (out.getRMSLevel (c, 1000, 5000), 1.0e-3f);
                  EXPECT_LT (out.getMagnitude (c, 15000, 5000), out.getMagnitude (c, 1000, 5000));
              }
          } },
        { "reverb: Width 0 gives L = R", "fx.reverb", { { "Width", 0.0 } }, 44100.0, 2, 8000, 100,
          [] (int c, int i) { return c == 0 && i % 500 == 0 ? 1.0f : 0.0f; },
          [] (const juce::AudioSampleBuffer&, const juce::AudioSampleBuffer& out)
          {
              // Only the left channel gets input. Asking for signal on the right first keeps the
              // equality below from passing on two silent channels.
              EXPECT_GT (out.getMagnitude (1, 0, out.getNumSamples()), 1.0e-3f);

              for (int i = 0; i < out.getNumSamples(); ++i)
                  ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << i;
          } },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        juce::AudioSampleBuffer in (k.numChannels, k.numSamples);

        for (int c = 0; c < k.numChannels; ++c)
            for (int i = 0; i < k.numSamples; ++i)
                in.setSample (c, i, k.input (c, i));

        auto* fx = build (k.path, k.settings, k.rate, k.numChannels, k.blockSize);
        ASSERT_NE (fx, nullptr);
        const auto blocks = runBlocks (*fx, in, k.blockSize);
        k.check (in, blocks);

        // The same node fresh, one frame at a time: the same samples.
        fx = build (k.path, k.settings, k.rate, k.numChannels, k.blockSize);
        // Both runs have to match exactly, not nearly, so a node's block and frame paths must do
        // the same arithmetic in the same order and carry the same state. Reusing the node of the
        // block run would start the frames with its leftover state.
        const auto frames = runFrames (*fx, in);

        for (int c = 0; c < k.numChannels; ++c)
            for (int i = 0; i < k.numSamples; ++i)
                ASSERT_EQ (frames.getSample (c, i), blocks.getSample (c, i)) << "frame " << c << "/" << i;
    }
}

TEST_F (EffectNodes, ParameterCallbacksKeepTheirValuesWithinBounds)
{
    using Hold = nodeloom::fx::sampleandhold_impl<1>;
    // The factor is rounded, with halves going to the even number (2.5 to 2, 3.5 to 4), and kept
    // within 1 to 44100. NaN gives the lower end and infinity the upper one.
    const std::pair<double, int> factors[] = { { 0.0, 1 }, { -5.0, 1 }, { 100000.0, 44100 }, { 2.5, 2 }, { 3.5, 4 }, { 7.4, 7 },
                                               { std::nan (""), 1 }, { HUGE_VAL, 44100 } };

    for (const auto& [value, factor] : factors)
        EXPECT_EQ (Hold::factorFor (value), factor) << value;

    nodeloom::fx::bitcrush_impl<1> crush;
    // A depth below the range is raised to 1 bit, while NaN is ignored and leaves the last good
    // depth of 4.5 in place.
    crush.setBitDepth (0.0);
    EXPECT_EQ (crush.getBitDepth(), 1.0f);
    crush.setBitDepth (4.5);
    EXPECT_EQ (crush.getBitDepth(), 4.5f);
    crush.setBitDepth (std::nan (""));
    EXPECT_EQ (crush.getBitDepth(), 4.5f);

    // 2^4.5 steps: the fractional depth is kept.
    float x[] = { 0.3f };
    // With about 22.63 steps, 0.3 scales to 6.79, rounds up to 7 and comes out near 0.2873. A
    // depth rounded to 4 would give 0.28125 and one rounded to 5 would give 0.296875, so either
    // would fail.
    crush.processSingle (x, 1);
    const float steps = std::pow (2.0f, 4.5f);
    // Written as a multiplication by 1 / steps, since dividing by steps could differ in the last
    // bit and the comparison is exact.
    EXPECT_EQ (x[0], std::ceil (0.3f * steps) * (1.0f / steps) - 0.5f / steps);

    // Beyond the range through modulation: the reverb takes the clamp.
    nodeloom::fx::reverb r;
    // Both values are set before prepare and must still be there afterwards, clamped to 0..1. The
    // dry level stays 0 as well, so only the wet signal comes out.
    r.setWidth (3.0);
    r.setSize (-1.0);
    r.prepare ({ 2, 64, 44100.0, nullptr });
    EXPECT_EQ (r.getSettings().width, 1.0f);
    EXPECT_EQ (r.getSettings().roomSize, 0.0f);
    EXPECT_EQ (r.getSettings().dryLevel, 0.0f);
}

TEST_F (EffectNodes, FixedDelayCrossfadesKeepsItsFadeTimeAndResetSilences)
{
    auto* fx = build ("core.fix_delay", { { "DelayTime", 100.0 }, { "FadeTime", 512.0 } }, 44100.0, 1);
    ASSERT_NE (fx, nullptr);
    // The cast reaches the DSP object inside the node wrapper. The reference is used again after a
    // later prepare, which relies on the wrapper keeping the same object.
    auto& impl = dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::core::fix_delay>*> (fx)->getObject();

    // A steady ramp of sample numbers: the output tells which input it read.
    int t = 0;
    // Counts on across calls, so the input is one unbroken ramp. An output value of 5590 means
    // that input sample 5590 was read; numbers of this size are exact in a float.
    const auto next = [&] (int n)
    {
        juce::AudioSampleBuffer b (1, n);

        for (int i = 0; i < n; ++i)
            b.setSample (0, i, (float) t++);

        WideBlock w (b);
        fx->process (w.block);
        return b;
    };

    // Fills the line beyond 8820 samples, so that the longer delay set next reads the ramp and not
    // the silence from before it.
    next (10000);
    fx->getParameter ("DelayTime")->setValue (200.0);
    auto b = next (600);
    // next has already moved t on, so this is the number of the block's first sample: 10600 - 600
    // = 10000.
    const int start = t - 600;

    // Linear over 512 samples from 4410 behind to 8820 behind.
    for (int i = 0; i < 512; ++i)
    {
        // At i = 0 the old delay alone counts: 10000 - 4410 = 5590. At i = 256 both count half:
        // 0.5 * 5846 + 0.5 * 1436 = 3641.
        const float a = (float) i / 512.0f;
        const float want = (1.0f - a) * (float) (start + i - 4410) + a * (float) (start + i - 8820);
        ASSERT_NEAR (b.getSample (0, i), want, 0.05f) << i;
    }

    // Past the 512 samples of the fade only the new delay is read, without any mixing, so the
    // value is exact: 10550 - 8820 = 1730.
    EXPECT_EQ (b.getSample (0, 550), (float) (start + 550 - 8820));

    // FadeTime 0: the next change jumps.
    fx->getParameter ("FadeTime")->setValue (0.0);
    fx->getParameter ("DelayTime")->setValue (100.0);
    b = next (4);
    // The very first sample already reads the new delay: 10600 - 4410 = 6190.
    EXPECT_EQ (b.getSample (0, 0), (float) (t - 4 - 4410));

    // A new channel count makes new lines: they keep the fade time shown.
    fx->getParameter ("FadeTime")->setValue (300.0);
    net()->setNumChannels (2);
    net()->prepareToPlay (44100.0, 512);
    ASSERT_EQ (impl.getNumLines(), 2);

    // The sizes 299 and 1 add up to the fade time of 300, which lets the test look one sample
    // before the fade's end and right at it.
    juce::AudioSampleBuffer stereo (2, 299), one (2, 1);
    stereo.clear();
    one.clear();
    WideBlock w (stereo), w1 (one);
    fx->process (w.block);
    // Nothing has changed since the prepare, so the new lines must start at their delay and not
    // fade towards it.
    EXPECT_FALSE (impl.getLine (1).isFading());
    fx->getParameter ("DelayTime")->setValue (150.0);
    fx->process (w.block);
    EXPECT_TRUE (impl.getLine (1).isFading());
    fx->process (w1.block);
    EXPECT_FALSE (impl.getLine (1).isFading()) << "faded over 300 samples, not 1024";

    // Reset: the next delay-length outputs are silent.
    juce::AudioSampleBuffer loud (2, 4410);

    // Ones go into the lines first, so there is something for the reset to remove.
    for (int i = 0; i < 4410; ++i)
        loud.setSample (0, i, 1.0f), loud.setSample (1, i, 1.0f);

    WideBlock l (loud);
    fx->process (l.block);
    fx->reset();

    // The buffer now holds the output of the last call and has to be filled again. The delay is
    // 150 ms, or 6615 samples, so without the reset the ones from before it would show from index
    // 2205 on.
    for (int i = 0; i < 4410; ++i)
        loud.setSample (0, i, 1.0f), loud.setSample (1, i, 1.0f);

    fx->process (l.block);
    EXPECT_EQ (loud.getMagnitude (0, 4410), 0.0f);
}

TEST_F (EffectNodes, PhaseDelayAndHaasFollowTheRateOfEachPrepare)
{
    // A Frequency set before the first prepare is made for the prepared rate.
    auto* pd = build ("fx.phase_delay", { { "Frequency", 1000.0 } }, 96000.0);
    ASSERT_NE (pd, nullptr);
    auto& allpass = dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::fx::phase_delay_impl<1>>*> (pd)->getObject();
    // The frequency relative to half the rate: 1000 / 48000 is about 0.0208, which gives a
    // coefficient near 0.959. One computed for another rate would not match.
    const auto w = (float) (1000.0 / 48000.0);
    EXPECT_EQ (allpass.getCoefficient(), (1.0f - w) / (1.0f + w));

    // Three channels: the third passes; after reset silence stays silent.
    juce::AudioSampleBuffer b (3, 16);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i)
            b.setSample (c, i, (float) (i % 3) - 1.0f);

    // A copy of the input, as process overwrites b.
    const juce::AudioSampleBuffer in (b);
    WideBlock wb (b);
    pd->process (wb.block);
    // The input at index 1 is 0, so a different output there comes from the state left by the
    // sample before it. It shows that both channels are filtered.
    EXPECT_NE (b.getSample (0, 1), in.getSample (0, 1));
    EXPECT_NE (b.getSample (1, 1), in.getSample (1, 1));

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (b.getSample (2, i), in.getSample (2, i));

    // Reset must clear the filter's memory, so that a silent frame gives exact zeros, but must
    // keep the coefficient, which is checked again below.
    pd->reset();
    float frame[] = { 0.0f, 0.0f, 0.0f };
    pd->processFrame (frame, 3);
    EXPECT_EQ (frame[0], 0.0f);
    EXPECT_EQ (frame[1], 0.0f);
    EXPECT_EQ (allpass.getCoefficient(), (1.0f - w) / (1.0f + w));

    // Haas at 192 kHz: 20 ms would be 3840 samples, the line holds 2047.
    auto* haas = build ("fx.haas", { { "Position", 1.0 } }, 192000.0);
    ASSERT_NE (haas, nullptr);
    auto& h = dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::fx::haas_impl<1>>*> (haas)->getObject();
    // The delay is cut to what the line can hold instead of wrapping round, and the other channel
    // stays at 0.
    EXPECT_EQ (h.getLeftDelay(), 2047);
    EXPECT_EQ (h.getRightDelay(), 0);

    // Reset: the delayed channel starts with its delay of silence.
    net()->prepareToPlay (44100.0, 512);
    // The delay is worked out again from Position 1, not from the cut value: 20 ms at 44100 Hz is
    // 882 samples.
    EXPECT_EQ (h.getLeftDelay(), 882);
    juce::AudioSampleBuffer s (2, 1000);

    for (int i = 0; i < 1000; ++i)
        s.setSample (0, i, 1.0f), s.setSample (1, i, 1.0f);

    WideBlock sw (s);
    haas->process (sw.block);
    haas->reset();

    // Processing was in place, so the ones are written again before the second run.
    for (int i = 0; i < 1000; ++i)
        s.setSample (0, i, 1.0f), s.setSample (1, i, 1.0f);

    haas->process (sw.block);
    // The first 882 outputs come from the cleared line, and index 882 is the first one to read the
    // new input. The right channel has no delay and is at full level at once.
    EXPECT_EQ (s.getMagnitude (0, 0, 882), 0.0f);
    EXPECT_EQ (s.getSample (0, 882), 1.0f);
    EXPECT_EQ (s.getMagnitude (1, 0, 1000), 1.0f);
}

TEST_F (EffectNodes, ReverbPassesOtherChannelCountsAndResetCutsTheTail)
{
    auto* fx = build ("fx.reverb", {}, 44100.0, 3);
    ASSERT_NE (fx, nullptr);

    juce::AudioSampleBuffer b (3, 64);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 64; ++i)
            b.setSample (c, i, impulse (c, i));

    // Kept to compare with, as the block is processed in place. With three channels the reverb
    // must leave each sample as it was.
    const juce::AudioSampleBuffer in (b);
    WideBlock w (b);
    fx->process (w.block);

    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (b.getSample (c, i), in.getSample (c, i));

    // Stereo: a tail, then reset and silence give silence.
    juce::AudioSampleBuffer s (2, 4000);
    // The same node, though prepared for three channels, now gets a stereo block and has to
    // reverberate it: the count of the block decides, not the prepared one.
    for (int i = 0; i < 4000; ++i)
        s.setSample (0, i, impulse (0, i)), s.setSample (1, i, impulse (1, i));

    WideBlock sw (s);
    fx->process (sw.block);
    ASSERT_GT (s.getMagnitude (0, 4000), 0.0f);
    fx->reset();
    s.clear();
    fx->process (sw.block);
    EXPECT_EQ (s.getMagnitude (0, 4000), 0.0f);
    EXPECT_EQ (s.getMagnitude (1, 0, 4000), 0.0f);
}

TEST_F (EffectNodes, SeventeenChannelBlocksAndSingleFramesThroughEveryNode)
{
    const char* paths[] = { "core.fix_delay", "fx.sampleandhold", "fx.bitcrush", "fx.haas", "fx.phase_delay", "fx.reverb" };

    // Blocks have 17 channels whatever the node was prepared for, so each one is wider than its
    // state and loops over channels must stop at the state's size.
    for (const char* path : paths)
        for (const int prepared : { 1, 2, 16 })
        {
            SCOPED_TRACE (juce::String (path) + ", prepared for " + juce::String (prepared));
            auto* fx = build (path, {}, 44100.0, prepared, 64);
            ASSERT_NE (fx, nullptr);

            juce::AudioSampleBuffer b (17, 64);
            // Each channel has its own level, so a channel written from another one's data would
            // not match its expected value.
            for (int c = 0; c < 17; ++c)
                for (int i = 0; i < 64; ++i)
                    b.setSample (c, i, 0.25f + 0.01f * (float) c);

            WideBlock w (b);
            fx->process (w.block);

            std::vector<float> frame (17, 0.5f);
            fx->processFrame (frame.data(), 17);

            // Channels no state is kept for pass (the crusher keeps none at all).
            if (juce::String (path) != "fx.bitcrush")
            {
                // Index 16 is the seventeenth channel, beyond the largest prepared count of 16, so
                // it must come out as it went in from both the block call and the frame call.
                EXPECT_EQ (b.getSample (16, 63), 0.25f + 0.01f * (float) 16);
                EXPECT_EQ (frame[16], 0.5f);
            }

            // Inside a bypass ramp the frame copy holds 16 channels.
            fx->setBypassed (true);
            tick();
            // No values are compared from here on. The calls only have to get through with more
            // channels than the ramp's frame copy holds.
            fx->processFrame (frame.data(), 17);
            fx->process (w.block);
            fx->reset();
        }
}

TEST_F (EffectNodes, TheFxFactoryHasItsFiveRowsAndTheCoreOneTheFixedDelay)
{
    auto* network = restore (node ("container.chain", "root"));
    ASSERT_NE (network, nullptr);
    nodeloom::fx::Factory f (network);

    // Compares the joined list, so the order of the rows counts as well as their names.
    EXPECT_EQ (f.getFactoryPaths().joinIntoString (","), "fx.sampleandhold,fx.bitcrush,fx.haas,fx.phase_delay,fx.reverb");

    // The pointer owns the node, and as each one is a temporary below, the node is gone at the end
    // of its statement. The flag asks for the per-voice form; a node without one comes back in its
    // single form.
    const auto make = [&] (const char* path, bool poly) { return std::unique_ptr<NodeBase> (f.createNode (node (path, "x"), poly, network)); };

    for (const char* path : { "fx.sampleandhold", "fx.bitcrush", "fx.haas", "fx.phase_delay" })
    {
        EXPECT_TRUE (make (path, true)->isPolyphonic()) << path;
        EXPECT_FALSE (make (path, false)->isPolyphonic()) << path;
    }

    // The reverb has no per-voice form, so asking for one still gives a node, just not a
    // polyphonic one. An unknown name or another factory's prefix gives null.
    EXPECT_FALSE (make ("fx.reverb", true)->isPolyphonic());
    EXPECT_EQ (make ("fx.gain", true), nullptr);
    EXPECT_EQ (make ("core.reverb", false), nullptr);

    nodeloom::core::Factory core (network);
    const auto paths = core.getFactoryPaths();
    EXPECT_EQ (paths.indexOf ("core.fix_delay"), paths.indexOf ("core.table") + 1);
    EXPECT_EQ (paths.indexOf ("core.file_player"), paths.indexOf ("core.fix_delay") + 1);
    EXPECT_FALSE (std::unique_ptr<NodeBase> (core.createNode (node ("core.fix_delay", "d"), true, network))->isPolyphonic());
}

//==============================================================================
struct PolyEffects : public ScriptModuleRig
{
    PolyEffects()
    {
        // The network belongs to a synthesiser here, so its nodes can take their per-voice forms.
        // The chain runs the haas first and the crusher last, which is why silence leaves it as
        // the crusher's small negative offset.
        synth = add<JavascriptSynthesiser> (*controller.getMainSynthChain(), "ScriptSynth", "Synth");
        synth->restoreNetworks (stateWithNetworks ({ networkTree ("dsp", node ("container.chain", "root",
                                                                                 { effectTree ("fx.haas", {}, "haas"), effectTree ("fx.bitcrush", {}, "crush") })) }));
        network = synth->getActiveNetwork();
        network->prepareToPlay (sampleRate, blockSize);
    }

    /** A voice's first-channel sample at the index, of a stereo block of 0.3 after an impulse at 0. */
    float sampleOfVoice (int voice, int index)
    {
        // Both channels hold 1 at index 0 and 0 after it, in a block of 8 samples. The voice's
        // delay line keeps its content between calls, so a second call for the same voice
        // continues where the first ended.
        TestBlock b (2, 8, 0.0f);
        b.buffer.setSample (0, 0, 1.0f);
        b.buffer.setSample (1, 0, 1.0f);
        network->processVoice (voice, b.block);
        return b.buffer.getSample (0, index);
    }

    JavascriptSynthesiser* synth = nullptr;
    nodeloom::DspNetwork* network = nullptr;
};

TEST_F (PolyEffects, ASettingInAVoiceChangesThatVoiceAndOneFromOutsideEveryVoice)
{
    ASSERT_TRUE (network->findNodeById ("crush")->isPolyphonic());
    ASSERT_TRUE (network->findNodeById ("haas")->isPolyphonic());
    // What the crusher makes of 0 at its default of 16 bits: 0 - 0.5 / 65536.
    const float silence16 = -std::ldexp (1.0f, -17);

    // Set with no voice active, so it applies to each voice. The left impulse now comes out 88
    // samples later, far beyond the block of 8, and index 0 is silence in voices 0 and 5 alike.
    network->findNodeById ("haas")->getParameter ("Position")->setValue (0.1); // 88 samples
    EXPECT_EQ (sampleOfVoice (0, 0), silence16);
    EXPECT_EQ (sampleOfVoice (5, 0), silence16);

    {
        // While this scope lives, setValue changes only the state of voice 3. It has to end before
        // the checks, which render other voices.
        const nodeloom::VoiceIndex::Scope inVoice (network->getVoiceIndex(), 3);
        network->findNodeById ("crush")->getParameter ("Bit Depth")->setValue (4.0);
        network->findNodeById ("haas")->getParameter ("Position")->setValue (0.0);
    }

    // Voice 3 has no delay and 4 bits: the impulse gives 16/16 - 1/32 = 0.96875, and the silence
    // after it gives -1/32.
    EXPECT_EQ (sampleOfVoice (3, 0), 1.0f - 1.0f / 32.0f);
    EXPECT_EQ (sampleOfVoice (3, 1), -1.0f / 32.0f);
    // Voices 4 and 0 still have the delay and the 16 bits set from outside. Voice 0 has rendered
    // only 16 samples by now, so its first impulse is still inside the line.
    EXPECT_EQ (sampleOfVoice (4, 0), silence16);
    EXPECT_EQ (sampleOfVoice (0, 0), silence16);
}

TEST_F (PolyEffects, SeventeenChannelBlocksAndSingleFramesThroughEveryVoiceForm)
{
    // Replaces the network made by the constructor. The test goes on with the new pointer, as the
    // network member was taken from the earlier one.
    synth->restoreNetworks (stateWithNetworks ({ networkTree ("wide", node ("container.chain", "root",
                                                                           { effectTree ("fx.sampleandhold", {}, "hold"), effectTree ("fx.bitcrush", {}, "crush"),
                                                                             effectTree ("fx.haas", { { "Position", 1.0 } }, "haas"),
                                                                             effectTree ("fx.phase_delay", {}, "phase") })) }));
    auto* wide = synth->getActiveNetwork();
    ASSERT_NE (wide, nullptr);
    wide->prepareToPlay (sampleRate, 64);

    for (const char* id : { "hold", "crush", "haas", "phase" })
    {
        SCOPED_TRACE (id);
        auto* fx = wide->findNodeById (id);
        ASSERT_TRUE (fx->isPolyphonic());

        for (int voice : { 0, 255 })
        {
            // The node is called directly, not through processVoice, so the scope has to name the
            // voice whose state process, processFrame and reset use.
            const nodeloom::VoiceIndex::Scope inVoice (wide->getVoiceIndex(), voice);
            juce::AudioSampleBuffer b (17, 64);

            for (int c = 0; c < 17; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.25f, 64);

            WideBlock w (b);
            fx->process (w.block);
            std::vector<float> frame (17, 0.5f);
            fx->processFrame (frame.data(), 17);
            fx->reset();

            // The crusher keeps no state per channel and changes all 17, so only the other nodes
            // have a passing channel to check.
            if (juce::String (id) != "crush")
                EXPECT_EQ (b.getSample (16, 63), 0.25f);
        }
    }
}

//==============================================================================
using EffectThreads = EffectNodes;

// Runs on the same fixture under a suite name of its own, so the threaded test can be picked or
// left out by a filter.
TEST_F (EffectThreads, ParametersSetWhileASecondThreadRendersAllocateNothing)
{
    auto* n = restore (node ("container.chain", "root",
                             { effectTree ("core.fix_delay", {}, "delay"), effectTree ("fx.sampleandhold", {}, "hold"),
                               effectTree ("fx.bitcrush", {}, "crush"), effectTree ("fx.haas", {}, "haas"),
                               effectTree ("fx.phase_delay", {}, "phase"), effectTree ("fx.reverb", {}, "reverb") }));
    ASSERT_NE (n, nullptr);
    // Prepared before the second thread starts, so preparation and rendering do not overlap.
    n->prepareToPlay (sampleRate, 64);

    struct Setting
    {
        const char* node;
        const char* parameter;
        double from, to;
    };

    // The range swept for each parameter. DelayTime and FadeTime start at 0, so fades of no length
    // and delays of nothing are part of the run.
    const Setting settings[] = { { "delay", "DelayTime", 0.0, 900.0 }, { "delay", "FadeTime", 0.0, 1024.0 }, { "hold", "Counter", 1.0, 64.0 },
                                 { "crush", "Bit Depth", 4.0, 16.0 },  { "haas", "Position", -1.0, 1.0 },   { "phase", "Frequency", 20.0, 20000.0 },
                                 { "reverb", "Size", 0.0, 1.0 },       { "reverb", "Damping", 0.0, 1.0 },  { "reverb", "Width", 0.0, 1.0 } };

    RenderingThread render (*n, 2, 64);
    constexpr int rounds = 40;

    for (int r = 0; r < rounds; ++r)
    {
        // Walks from one end to the other in seven steps and then jumps back: DelayTime goes 0,
        // 150, 300 up to 900, and round 7 starts at 0 again.
        for (const auto& s : settings)
            n->findNodeById (s.node)->getParameter (s.parameter)->setValue (s.from + (s.to - s.from) * (r % 7) / 6.0);

        // Switches the bypass on in even rounds and off in odd ones, so its ramps overlap with the
        // parameter changes.
        n->findNodeById ("haas")->setBypassed (r % 2 == 0);
        // Gives the other thread a block between two rounds of changes. This is also why at least
        // 40 blocks can be expected at the end.
        render.waitForNextBlock();
    }

    // The thread is stopped before its block count is read, so the number no longer changes.
    EXPECT_EQ (render.stop(), 0);
    EXPECT_GE (render.getNumBlocks(), rounds);
}

} // namespace
} // namespace orva::test
