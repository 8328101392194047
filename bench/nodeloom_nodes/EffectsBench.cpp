// The effect nodes in a network beside their nearest peers, on the same
// stereo noise and settings (ratio = ours / theirs):
//   reverb (size, damping, width 0.5, wet only) beside juce::dsp::Reverb
//   (ratio) and STK's FreeVerb (stk_ratio);
//   fixed delay (100 ms on both channels) and haas (0.5: 10 ms on the left)
//   beside juce::dsp::DelayLine without interpolation (ratio) and STK's
//   Delay (stk_ratio);
//   phase delay (400 Hz on both channels) beside STK's PoleZero as the same
//   all-pass;
//   crusher (8 bits) and hold ("Counter" 4): ours alone (no peer).

#include <stk/Delay.h>
#include <stk/FreeVerb.h>
#include <stk/PoleZero.h>

#include "bench/NetworkBench.h"

void benchEffects (orva::bench::BenchFrame& frame, const juce::AudioSampleBuffer& source, int blockSize);

namespace effects_bench
{

using namespace orva::bench::network;

constexpr double effectRate = 44100.0;
constexpr int effectRepetitions = 9;

// Adds one parameter to a node tree. A ValueTree is a handle to shared data, so the caller's tree
// changes too, although it is passed by value. A fresh Parameters child is appended on each call,
// so use this once per node; a second call would add a second Parameters child instead of
// extending the first.
juce::ValueTree withValue (juce::ValueTree n, const char* id, double value)
{
    juce::ValueTree parameters ("Parameters"), p ("Parameter");
    p.setProperty ("ID", id, nullptr);
    p.setProperty ("Value", value, nullptr);
    parameters.appendChild (p, nullptr);
    n.appendChild (parameters, nullptr);
    return n;
}

nodeloom::DspNetwork::Ptr networkWith (const juce::ValueTree& n, int blockSize)
{
    nodeloom::DspNetwork::Ptr network (new nodeloom::DspNetwork (nullptr, networkOf ({ n }), false));
    // The network is prepared before it is handed out, so callers can run blocks of blockSize
    // straight away and no preparation falls into their timing.
    network->prepareToPlay (effectRate, blockSize);
    return network;
}

// Builds one row in a fixed order: our time, the peer's time, the extra values, then the ratio. A
// theirs of 0.0 means that there is no peer; both peer columns are then left out, which also
// avoids a division by zero.
void reportRow (orva::bench::BenchFrame& frame, const std::string& name, int blockSize, double ours, double theirs, double samples,
                std::vector<std::pair<std::string, double>> more = {})
{
    std::vector<std::pair<std::string, double>> values { { "ours_ns_per_sample", 1.0e9 * ours / samples } };

    if (theirs > 0.0)
        values.push_back ({ "peer_ns_per_sample", 1.0e9 * theirs / samples });

    values.insert (values.end(), more.begin(), more.end());

    if (theirs > 0.0)
        values.push_back ({ "ratio", ours / theirs });

    frame.report (name + "_block" + std::to_string (blockSize), values);
}

/** Ours beside the framework's and STK's delay lines; delayed: which channels the peers delay. */
void benchDelay (orva::bench::BenchFrame& frame, const juce::AudioSampleBuffer& source, int blockSize, const std::string& name,
                 const juce::ValueTree& tree, int delaySamples, int numDelayed)
{
    auto network = networkWith (tree, blockSize);
    const double samples = (double) source.getNumSamples();

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> framework (65536);
    // Prepare allocates the line's storage per channel, so it has to come before the first
    // pushSample. The channel count is numDelayed, as the other channel is not touched.
    framework.prepare ({ effectRate, (juce::uint32) blockSize, (juce::uint32) numDelayed });
    framework.setDelay ((float) delaySamples);

    // An stk::Delay carries a single channel, so each delayed channel needs its own line; sharing
    // one would mix the channels' histories.
    std::vector<std::unique_ptr<stk::Delay>> stkLines;

    for (int c = 0; c < numDelayed; ++c)
        stkLines.push_back (std::make_unique<stk::Delay> ((unsigned long) delaySamples, 65535));

    // Three copies, because each side overwrites its buffer. Our buffer and network are used again
    // in the second comparison and go on from where the first left them.
    auto ours = source, theirs = source, stkOut = source;
    const auto runOurs = [&] { runNetwork (*network, ours, blockSize, [] (int) {}); };

    const auto t = compare (effectRepetitions, runOurs, [&]
    {
        runPeer (theirs, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part)
        {
            for (int c = 0; c < numDelayed; ++c)
            {
                auto* x = part.getChannelPointer ((size_t) c);

                for (size_t i = 0; i < part.getNumSamples(); ++i)
                {
                    // Push comes first, so the delay counts back from the sample just written:
                    // with 441 set, the popped sample is the one pushed 441 calls earlier. Both
                    // calls name the channel, since the line keeps separate positions for each.
                    framework.pushSample (c, x[i]);
                    x[i] = framework.popSample (c);
                }
            }
        });
    });

    // Ours is timed again beside STK, so that stk_ratio divides two times from the same comparison
    // instead of mixing in a time taken earlier.
    const auto ts = compare (effectRepetitions, runOurs, [&]
    {
        runPeer (stkOut, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part)
        {
            for (int c = 0; c < numDelayed; ++c)
            {
                auto* x = part.getChannelPointer ((size_t) c);
                auto& line = *stkLines[(size_t) c];

                for (size_t i = 0; i < part.getNumSamples(); ++i)
                    x[i] = (float) line.tick (x[i]);
            }
        });
    });

    reportRow (frame, name, blockSize, t.ours, t.theirs, samples, { { "stk_ratio", ts.ours / ts.theirs } });
}

} // namespace effects_bench

void benchEffects (orva::bench::BenchFrame& frame, const juce::AudioSampleBuffer& source, int blockSize)
{
    using namespace effects_bench;

    const double samples = (double) source.getNumSamples();
    // STK's sample rate is global to the process and is set before any STK object is made here,
    // because FreeVerb scales its internal delay lengths by it in the constructor.
    stk::Stk::setSampleRate (effectRate);

    // Reverb.
    {
        auto network = networkWith (node ("fx.reverb", "r"), blockSize);
        juce::dsp::Reverb framework;
        juce::dsp::Reverb::Parameters p;
        p.roomSize = 0.5f;
        p.damping = 0.5f;
        p.width = 0.5f;
        // Dry is switched off to match the wet-only setting. The wet level is not set and stays at
        // the framework's default, so the outputs may differ in level; no difference is reported
        // for this row.
        p.dryLevel = 0.0f;
        framework.setParameters (p);
        framework.prepare ({ effectRate, (juce::uint32) blockSize, 2 });

        stk::FreeVerb freeverb;
        // A mix of 1.0 is STK's way of asking for the wet signal alone.
        freeverb.setEffectMix (1.0);
        freeverb.setRoomSize (0.5);
        freeverb.setDamping (0.5);
        freeverb.setWidth (0.5);

        auto ours = source, theirs = source, stkOut = source;
        const auto runOurs = [&] { runNetwork (*network, ours, blockSize, [] (int) {}); };
        const auto t = compare (effectRepetitions, runOurs, [&]
        {
            runPeer (theirs, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part)
                     { framework.process (juce::dsp::ProcessContextReplacing<float> (part)); });
        });
        const auto ts = compare (effectRepetitions, runOurs, [&]
        {
            runPeer (stkOut, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part)
            {
                auto* l = part.getChannelPointer (0);
                auto* r = part.getChannelPointer (1);

                for (size_t i = 0; i < part.getNumSamples(); ++i)
                {
                    // One tick takes both inputs and computes both outputs, which are then read
                    // through lastOut. Writing l[i] or r[i] before this call would feed output
                    // back in as input.
                    freeverb.tick (l[i], r[i]);
                    l[i] = (float) freeverb.lastOut (0);
                    r[i] = (float) freeverb.lastOut (1);
                }
            });
        });
        reportRow (frame, "reverb", blockSize, t.ours, t.theirs, samples, { { "stk_ratio", ts.ours / ts.theirs } });
    }

    // 100 ms at 44100 Hz is 0.1 * 44100 = 4410 samples, on both channels.
    benchDelay (frame, source, blockSize, "fix_delay", withValue (node ("core.fix_delay", "d"), "DelayTime", 100.0), 4410, 2);
    // 10 ms is 441 samples. With one delayed channel the peers touch the left channel and leave
    // the right as it is.
    benchDelay (frame, source, blockSize, "haas", withValue (node ("fx.haas", "h"), "Position", 0.5), 441, 1);

    // Phase delay: H(z) = (z^-1 - a) / (1 - a z^-1) is STK's all-pass of the coefficient -a.
    {
        auto network = networkWith (withValue (node ("fx.phase_delay", "p"), "Frequency", 400.0), blockSize);
        // w is the frequency as a fraction of half the sample rate: 400 / 22050 = 0.01814, so a =
        // 0.98186 / 1.01814 = 0.9644. A frequency between 0 and half the rate keeps a between 0
        // and 1, and so the all-pass pole inside the unit circle.
        const double w = 400.0 / (effectRate * 0.5), a = (1.0 - w) / (1.0 + w);
        // A PoleZero remembers one past input and output, so left and right need a filter each.
        stk::PoleZero left, right;
        left.setAllpass (-a);
        right.setAllpass (-a);

        auto ours = source, theirs = source;
        const auto t = compare (effectRepetitions, [&] { runNetwork (*network, ours, blockSize, [] (int) {}); }, [&]
        {
            runPeer (theirs, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part)
            {
                auto* l = part.getChannelPointer (0);
                auto* r = part.getChannelPointer (1);

                for (size_t i = 0; i < part.getNumSamples(); ++i)
                {
                    l[i] = (float) left.tick (l[i]);
                    r[i] = (float) right.tick (r[i]);
                }
            });
        });
        reportRow (frame, "phase_delay", blockSize, t.ours, t.theirs, samples);
    }

    // Crusher and hold: no peer.
    for (const auto& [name, tree] : { std::pair<std::string, juce::ValueTree> { "bitcrush", withValue (node ("fx.bitcrush", "c"), "Bit Depth", 8.0) },
                                      std::pair<std::string, juce::ValueTree> { "sampleandhold", withValue (node ("fx.sampleandhold", "s"), "Counter", 4.0) } })
    {
        auto network = networkWith (tree, blockSize);
        auto ours = source;
        // The empty second callable satisfies compare. Its time means nothing, so the row below
        // passes 0.0 instead of t.theirs, which drops the peer columns.
        const auto t = compare (effectRepetitions, [&] { runNetwork (*network, ours, blockSize, [] (int) {}); }, [] {});
        reportRow (frame, name, blockSize, t.ours, 0.0, samples);
    }
}
