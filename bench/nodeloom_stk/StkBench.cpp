// The toolkit nodes (mono forms) in a network beside the same toolkit
// object ticked directly on the same stereo buffers, in one run, at host
// blocks of 64 and 512 (ratio = ours / theirs): the delays on the first
// channel, the reverbs and the chorus on the channels' mean, the formant
// sweep with one filter per channel, the two strings playing a note into
// the first channel. Then the prepare of a 256-voice guitar node (no peer).

#include <stk/Chorus.h>
#include <stk/DelayA.h>
#include <stk/DelayL.h>
#include <stk/FormSwep.h>
#include <stk/Guitar.h>
#include <stk/JCRev.h>
#include <stk/PRCRev.h>
#include <stk/Plucked.h>

#include <cmath>
#include <functional>

#include "bench/NetworkBench.h"
#include "engine/node_graph/StkNodes.h"

namespace
{

using namespace orva::bench::network;

// Every audible case runs at this rate, which is also the rate the toolkit objects below are made
// for, so times in ms and delays in samples can be matched by hand.
constexpr double rate = 44100.0;
constexpr int secondsOfAudio = 2;
constexpr int repetitions = 7;

// A ValueTree is a handle to shared data, so the parameter lands in the caller's tree even though
// n is passed by value. Returning n lets calls nest, and a second call finds the existing
// "Parameters" child and appends to it.
juce::ValueTree withParameter (juce::ValueTree n, const char* id, double value)
{
    juce::ValueTree p ("Parameter");
    p.setProperty ("ID", id, nullptr);
    p.setProperty ("Value", value, nullptr);
    n.getOrCreateChildWithName ("Parameters", nullptr).appendChild (p, nullptr);
    return n;
}

// Gives the absolute peak of a minus b over a's channels and samples, so b must be at least as
// large as a.
double largestDifference (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b)
{
    double d = 0.0;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = juce::jmax (d, (double) std::abs (a.getSample (c, i) - b.getSample (c, i)));

    return d;
}

/** Ticks one object per sample of the part (the peer's whole work). */
using PeerStep = std::function<void (juce::dsp::AudioBlock<float>&)>;

// The step keeps a reference, so o must outlive it, and o's state carries on from one part to the
// next.
template <class T>
PeerStep firstChannel (T& o)
{
    return [&o] (juce::dsp::AudioBlock<float>& part)
    {
        auto* x = part.getChannelPointer (0);

        for (size_t i = 0; i < part.getNumSamples(); ++i)
            x[i] = (float) o.tick ((double) x[i]);
    };
}

template <class T>
PeerStep channelMean (T& o)
{
    return [&o] (juce::dsp::AudioBlock<float>& part)
    {
        auto* l = part.getChannelPointer (0);
        auto* r = part.getChannelPointer (1);

        for (size_t i = 0; i < part.getNumSamples(); ++i)
        {
            // Both inputs are read before l[i] is overwritten: 0.2 and 0.6 feed 0.4 to the tick.
            // The tick returns the left output, and lastOut (1) then fetches the right output of
            // that same tick, so the order matters.
            l[i] = (float) o.tick (0.5 * ((double) l[i] + (double) r[i]), 0);
            r[i] = (float) o.lastOut (1);
        }
    };
}

// Play is copied into a lambda that isn't mutable, so it must be callable as const. The callers
// pass lambdas that capture the string by reference, so its state still advances.
template <class Play>
PeerStep addedToFirst (Play play)
{
    return [play] (juce::dsp::AudioBlock<float>& part)
    {
        auto* x = part.getChannelPointer (0);

        for (size_t i = 0; i < part.getNumSamples(); ++i)
            x[i] = (float) ((double) x[i] + play());
    };
}

} // namespace

int main()
{
    orva::bench::BenchFrame frame ("nodeloom_stk");
    // Decaying tails would otherwise reach denormal numbers, whose slow arithmetic would distort
    // the timings.
    juce::ScopedNoDenormals noDenormals;
    const auto source = noise ((int) rate * secondsOfAudio);
    const double numSamples = (double) source.getNumSamples();

    for (int blockSize : { 64, 512 })
    {
        // The peers, made at the toolkit's resting rate (the network's rate here).
        stk::DelayA delayA (0.5, 4095);
        // 5 ms at 44100 Hz is 220.5 samples, matching the node's "Delay" of 5.0. The half sample
        // makes both delay lines interpolate.
        delayA.setDelay (220.5);
        stk::DelayL delayL (0.0, 4095);
        delayL.setDelay (220.5);
        stk::JCRev jc (1.0);
        stk::PRCRev prc (1.0);
        stk::Chorus chorus (6000.0);
        chorus.setModDepth (0.5);
        chorus.setModFrequency (1.0);
        // A filter remembers its past samples, so each channel needs its own.
        stk::FormSwep sweepL, sweepR;
        sweepL.setResonance (1000.0, 0.9);
        sweepR.setResonance (1000.0, 0.9);
        stk::Plucked plucked (10.0);
        plucked.noteOn (440.0, 0.8);
        stk::Guitar guitar (6, "");
        guitar.noteOn (440.0, 0.8, 0);

        // The peer steps refer to the toolkit objects above, so a case is valid only within this
        // pass of the block size loop.
        struct Case
        {
            const char* name;
            juce::ValueTree tree;
            PeerStep peer;
            bool note;
        };

        const Case cases[] = {
            { "delay_a", withParameter (node ("stk.delay_a", "u"), "Delay", 5.0), firstChannel (delayA), false },
            { "delay_l", withParameter (node ("stk.delay_l", "u"), "Delay", 5.0), firstChannel (delayL), false },
            { "jc_rev", node ("stk.jc_rev", "u"), channelMean (jc), false },
            { "prc_rev", node ("stk.prc_rev", "u"), channelMean (prc), false },
            { "chorus", withParameter (withParameter (node ("stk.chorus", "u"), "Depth", 0.5), "Frequency", 1.0), channelMean (chorus), false },
            { "formswep", withParameter (withParameter (node ("stk.formswep", "u"), "Frequency", 1000.0), "Radius", 0.9),
              [&] (juce::dsp::AudioBlock<float>& part)
              {
                  auto* l = part.getChannelPointer (0);
                  auto* r = part.getChannelPointer (1);

                  for (size_t i = 0; i < part.getNumSamples(); ++i)
                  {
                      l[i] = (float) sweepL.tick ((double) l[i]);
                      r[i] = (float) sweepR.tick ((double) r[i]);
                  }
              },
              false },
            { "plucked", node ("stk.plucked", "u"), addedToFirst ([&] { return plucked.tick(); }), true },
            { "guitar", node ("stk.guitar", "u"), addedToFirst ([&] { return guitar.tick (0.0); }), true },
        };

        for (const auto& c : cases)
        {
            nodeloom::DspNetwork::Ptr network (new nodeloom::DspNetwork (nullptr, networkOf ({ c.tree }), false));
            network->prepareToPlay (rate, blockSize);

            if (c.note)
            {
                // Note 69 is 440 Hz and velocity 102 is 102 / 127 = 0.803, close to the 0.8 the
                // peers were plucked with. It is sent once, ahead of the timed runs.
                orva::OrvaEvent on (orva::OrvaEvent::Type::NoteOn, 69, 102, 1);
                network->findNodeById ("u")->handleEvent (on);
            }

            // Each side gets its own deep copy of the noise. The timed lambdas reset neither
            // buffers nor objects, so the difference below means something only if both sides have
            // run equally often.
            auto ours = source, theirs = source;
            const auto t = compare (repetitions, [&] { runNetwork (*network, ours, blockSize, [] (int) {}); },
                                    [&] { runPeer (theirs, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part) { c.peer (part); }); });

            // Seconds become nanoseconds per stereo frame: 0.00882 s for the 88200 frames gives
            // 100 ns.
            std::vector<std::pair<std::string, double>> values { { "ours_ns_per_sample", 1.0e9 * t.ours / numSamples },
                                                                 { "peer_ns_per_sample", 1.0e9 * t.theirs / numSamples } };

            // The effects render the peer's samples; the strings' noise bursts differ.
            if (! c.note)
                values.push_back ({ "largest_difference", largestDifference (ours, theirs) });

            values.push_back ({ "ratio", t.ours / t.theirs });
            frame.report (std::string (c.name) + "_block" + std::to_string (blockSize), values);
        }
    }

    // A 256-voice guitar: every prepare makes 256 guitars for the rate.
    {
        nodeloom::DspNetwork::Ptr poly (new nodeloom::DspNetwork (nullptr, networkOf ({ node ("stk.guitar", "g") }), true));
        // Only the prepare is timed and no audio is rendered. The same network is prepared again
        // in each run, so its construction stays outside the figure.
        const double seconds = orva::bench::BenchFrame::timeBest (5, [&] { poly->prepareToPlay (48000.0, 512); });
        frame.report ("guitar_256_voices_prepare", { { "prepare_ms", seconds * 1000.0 } });
    }

    return 0;
}
