// The core leaf nodes in a network beside their nearest peers, on the same
// stereo buffers and settings, in one run, at host blocks of 64 and 512
// (ratio = ours / theirs):
//   gain (20 ms ramp, a new target every block) beside juce::dsp::Gain;
//   smoother (100 ms) beside STK's OnePole with the same pole;
//   ramp (100 ms) beside STK's Envelope rising at the same rate, restarted at 1;
//   a chain of 8 gains beside juce::dsp::ProcessorChain of 8 juce::dsp::Gain;
//   16 voices of a 256-voice network of that chain beside 16 such chains;
//   the oscillator (sine, saw) and the fm node, mono and in 16 voices, beside
//   STK's SineWave (sine, fm: its frequency set per sample) and
//   juce::dsp::Oscillator with a 2048-point lookup table (saw; sine_juce_ratio).

#include <stk/Envelope.h>
#include <stk/OnePole.h>
#include <stk/SineWave.h>

#include <cmath>

#include "bench/NetworkBench.h"

// The math and routing nodes (MathRoutingBench.cpp).
void benchMathAndRouting (orva::bench::BenchFrame& frame, const juce::AudioSampleBuffer& source, int blockSize);

// The dynamics nodes (DynamicsBench.cpp).
void benchDynamics (orva::bench::BenchFrame& frame, const juce::AudioSampleBuffer& source, int blockSize);
// The effect nodes (EffectsBench.cpp).
void benchEffects (orva::bench::BenchFrame& frame, const juce::AudioSampleBuffer& source, int blockSize);

namespace
{

using namespace orva::bench::network;

// The rate is shared by the networks and the peers. Sample counts written out further down, such
// as the 4410 of the ramp, assume 44100 and have to follow a change here.
constexpr double rate = 44100.0;
constexpr int secondsOfAudio = 4;
constexpr int repetitions = 9;
constexpr int numVoices = 16;

// Names the nodes "g0", "g1" and so on. Callers find the nodes again by these IDs to set their
// gains, so the pattern must stay in step with those lookups.
std::vector<juce::ValueTree> gains (int n)
{
    std::vector<juce::ValueTree> list;

    for (int i = 0; i < n; ++i)
        list.push_back (node ("core.gain", "g" + juce::String (i)));

    return list;
}

double largestDifference (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b)
{
    double d = 0.0;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = juce::jmax (d, (double) std::abs (a.getSample (c, i) - b.getSample (c, i)));

    return d;
}

// Puts the extra values between the times and the ratio, which stays last. The peer's time is a
// divisor, so a row without a real peer can't go through this function.
void report (orva::bench::BenchFrame& frame, const std::string& name, int blockSize, const Timing& t, double samples,
             std::vector<std::pair<std::string, double>> more = {})
{
    std::vector<std::pair<std::string, double>> values { { "ours_ns_per_sample", 1.0e9 * t.ours / samples },
                                                         { "peer_ns_per_sample", 1.0e9 * t.theirs / samples } };
    values.insert (values.end(), more.begin(), more.end());
    values.push_back ({ "ratio", t.ours / t.theirs });
    frame.report (name + "_block" + std::to_string (blockSize), values);
}


/** The framework's oscillator of the waveform on a 2048-point table, prepared at the frequency. */
std::unique_ptr<juce::dsp::Oscillator<float>> frameworkOscillator (bool saw, double hertz, int blockSize)
{
    // The lookup table is filled over one period from -pi to pi. Dividing by pi makes the saw run
    // from -1 to 1, the same peak range as the sine.
    auto o = std::make_unique<juce::dsp::Oscillator<float>>();

    if (saw)
        o->initialise ([] (float x) { return x / juce::MathConstants<float>::pi; }, 2048);
    else
        o->initialise ([] (float x) { return std::sin (x); }, 2048);

    // One channel is enough, as the peers generate into the first channel alone.
    o->prepare ({ rate, (juce::uint32) blockSize, 1 });
    // The second argument sets the frequency at once. Without it the oscillator would glide to the
    // new value, and the start of the run would measure the glide as well.
    o->setFrequency ((float) hertz, true);
    return o;
}

// At 44100 Hz one period is exactly 100 samples.
constexpr double oscHertz = 441.0;
constexpr double fmGain = 0.2;

/** Ours (one network voice, or 16) beside the peer, adding the waveform to the first channel
    (fm: replacing it, its input the modulator). */
void benchGenerator (orva::bench::BenchFrame& frame, const juce::AudioSampleBuffer& source, int blockSize, int mode)
{
    // The mode is 0 for sine and 1 for saw, and goes to the oscillator node as its "Mode" value. A
    // negative mode selects the fm node instead and is never passed on as a parameter.
    const bool isFm = mode < 0, isSaw = mode == 1;
    const std::string name = isFm ? "fm" : (isSaw ? "oscillator_saw" : "oscillator_sine");
    const auto tree = isFm ? withParameters (node ("core.fm", "g"), { { "Frequency", oscHertz }, { "Modulator", fmGain } })
                           : withParameters (node ("core.oscillator", "g"), { { "Mode", (double) mode }, { "Frequency", oscHertz } });

    // The peer's per-sample work on the first channel.
    struct Peer
    {
        // The two oscillators keep separate phases, so timing one against ours doesn't disturb the
        // other.
        stk::SineWave stkSine;
        std::unique_ptr<juce::dsp::Oscillator<float>> framework;
    };

    const auto makePeer = [&]
    {
        auto p = std::make_unique<Peer>();
        // The global STK rate is set before the frequency, because setFrequency converts hertz
        // into a table step using the rate in force at that moment.
        stk::Stk::setSampleRate (rate);
        p->stkSine.setFrequency (oscHertz);
        p->framework = frameworkOscillator (isSaw, oscHertz, blockSize);
        return p;
    };

    // Does one block of peer work on the first channel and leaves the second alone. useFramework
    // matters for the sine alone: STK's SineWave has no saw, so the saw takes the framework's
    // oscillator either way, and fm takes STK's.
    const auto peerBlock = [isFm, isSaw] (Peer& p, juce::dsp::AudioBlock<float>& part, bool useFramework)
    {
        auto* x = part.getChannelPointer (0);
        const auto n = part.getNumSamples();

        if (isFm)
        {
            for (size_t i = 0; i < n; ++i)
            {
                // The input sample is the modulator and has to be read before the next line
                // overwrites it. The factor 0.2 * 0.05 * 44100 equals 441, so a sample of 0.5
                // gives 441 + 220.5 = 661.5 Hz and one of -0.5 gives 220.5 Hz.
                p.stkSine.setFrequency (oscHertz + (double) x[i] * fmGain * 0.05 * rate);
                x[i] = (float) p.stkSine.tick();
            }
        }
        else if (isSaw || useFramework)
        {
            for (size_t i = 0; i < n; ++i)
                x[i] = p.framework->processSample (x[i]);
        }
        else
        {
            for (size_t i = 0; i < n; ++i)
                x[i] += (float) p.stkSine.tick();
        }
    };

    for (int voices : { 1, numVoices })
    {
        const bool poly = voices > 1;
        nodeloom::DspNetwork::Ptr network (new nodeloom::DspNetwork (nullptr, networkOf ({ tree }), poly));
        network->prepareToPlay (rate, blockSize);

        std::vector<std::unique_ptr<Peer>> peers;
        std::vector<juce::AudioSampleBuffer> ours, theirs, frameworks;
        // Sixteen voices get a quarter of the length each to limit the run time: 44100 samples per
        // voice, 705600 in total, against 176400 for the single voice.
        const int length = poly ? source.getNumSamples() / 4 : source.getNumSamples();

        for (int v = 0; v < voices; ++v)
        {
            peers.push_back (makePeer());
            // Each voice has its own noise, so the voices don't share input data. The level is set
            // before the copies are taken, so the three buffers of a voice start out identical.
            ours.push_back (noise (length, 100 + v));
            ours.back().applyGain (isFm ? 0.5f : 0.1f);
            theirs.push_back (ours.back());
            // The framework's sine gets its own buffer; otherwise it would add its waveform on top
            // of what STK has already written.
            frameworks.push_back (ours.back());
        }

        const int numBlocks = length / blockSize;
        const auto runOurs = [&]
        {
            float* channels[2];

            // Blocks are the outer loop and voices the inner one, as in a synthesiser that renders
            // all its voices for each callback. The peer's loop has the same nesting, so both
            // sides switch between voices equally often; changing one side alone would skew the
            // ratio.
            for (int b = 0; b < numBlocks; ++b)
                for (int v = 0; v < voices; ++v)
                {
                    auto block = stereoBlock (ours[(size_t) v], b * blockSize, blockSize, channels);

                    // The polyphonic network is told which voice to render, so that voice v
                    // continues with its own state from block to block.
                    if (poly)
                        network->processVoice (v, block);
                    else
                        network->process (block);
                }
        };
        const auto runTheirs = [&] (std::vector<juce::AudioSampleBuffer>& buffers, bool useFramework)
        {
            for (int b = 0; b < numBlocks; ++b)
                for (int v = 0; v < voices; ++v)
                {
                    // An AudioBlock refers to the buffer's samples without copying them, so
                    // writing to the sub-block changes the voice's buffer.
                    juce::dsp::AudioBlock<float> whole (buffers[(size_t) v]);
                    auto part = whole.getSubBlock ((size_t) (b * blockSize), (size_t) blockSize);
                    peerBlock (*peers[(size_t) v], part, useFramework);
                }
        };

        const auto t = compare (repetitions, runOurs, [&] { runTheirs (theirs, false); });
        std::vector<std::pair<std::string, double>> more;

        // The framework's table oscillator is a second peer for the sine. For the saw it is
        // already the main peer, and for fm its frequency is not modulated here.
        if (! isFm && ! isSaw)
        {
            const auto tj = compare (repetitions, runOurs, [&] { runTheirs (frameworks, true); });
            more.push_back ({ "sine_juce_ratio", tj.ours / tj.theirs });
        }

        // Counts the samples that were really rendered, in whole blocks: 16 voices * 689 blocks *
        // 64 = 705536. The prefix is a literal, so it has to be edited if numVoices changes.
        report (frame, (poly ? "16_voices_" : "") + name, blockSize, t, (double) voices * numBlocks * blockSize, more);
    }
}

} // namespace

int main()
{
    orva::bench::BenchFrame frame ("nodeloom_nodes");
    // Flushes denormals on this thread until main returns. Buffers are processed in place
    // repeatedly, and gains below one drive the samples towards zero, where denormal arithmetic
    // could dominate the times.
    juce::ScopedNoDenormals noDenormals;
    // The cast binds to rate alone, giving 44100 * 4 = 176400 samples. Benches copy this buffer
    // instead of writing to it, so the later ones still see the same noise.
    const auto source = noise ((int) rate * secondsOfAudio);
    const double numSamples = (double) source.getNumSamples();

    for (int blockSize : { 64, 512 })
    {
        const int numBlocks = source.getNumSamples() / blockSize;
        // The target alternates between -6 and -12 dB. The 20 ms ramp lasts 882 samples, longer
        // than either block size, so the gain is still moving when the next target arrives and
        // neither side settles on a constant gain.
        const auto target = [] (int block) { return (block % 2) == 0 ? -6.0 : -12.0; };

        // Gain: the same 20 ms ramp, a new target every block.
        {
            nodeloom::DspNetwork::Ptr network (new nodeloom::DspNetwork (nullptr, networkOf (gains (1)), false));
            network->prepareToPlay (rate, blockSize);
            // The parameter is looked up once here, which keeps the search by name out of the
            // timed loop.
            auto* g = network->findNodeById ("g0")->getParameter ("Gain");

            juce::dsp::Gain<float> peer;
            peer.prepare ({ rate, (juce::uint32) blockSize, 2 });
            peer.setRampDurationSeconds (0.02);
            peer.setGainDecibels (0.0f);
            // The reset makes the gain jump to 0 dB, so the first block ramps from unity instead
            // of from a leftover value. It has to follow the ramp time and the gain set above.
            peer.reset();

            auto ours = source, theirs = source;
            const auto t = compare (repetitions, [&] { runNetwork (*network, ours, blockSize, [&] (int b) { g->setValue (target (b)); }); },
                                    [&] { runPeer (theirs, blockSize, [&] (int b, juce::dsp::AudioBlock<float>& part)
                                          {
                                              peer.setGainDecibels ((float) target (b));
                                              peer.process (juce::dsp::ProcessContextReplacing<float> (part));
                                          }); });
            report (frame, "gain", blockSize, t, numSamples, { { "largest_difference", largestDifference (ours, theirs) } });
        }

        // Smoother: a one-pole of 100 ms over the first channel (its output is the modulation value).
        {
            auto smoother = node ("core.smoother", "s");
            nodeloom::DspNetwork::Ptr network (new nodeloom::DspNetwork (nullptr, networkOf ({ smoother }), false));
            network->prepareToPlay (rate, blockSize);

            // The pole of a one-pole with a 100 ms period: 1000 / 100 = 10 Hz, so b = exp(-2 * pi
            // * 10 / 44100), about 0.99858. STK scales the input by 1 - b for such a positive
            // pole, which keeps the gain at 1 for a constant signal.
            const double b = std::exp (-juce::MathConstants<double>::twoPi * (1000.0 / 100.0) / rate);
            stk::Stk::setSampleRate (rate);
            stk::OnePole peer (b);
            // The peer writes nothing back to the buffer. Its last output is kept and reported, so
            // the filter loop has a visible result and can't be removed as dead code.
            double peerLast = 0.0;

            auto ours = source, theirs = source;
            const auto t = compare (repetitions, [&] { runNetwork (*network, ours, blockSize, [] (int) {}); },
                                    [&] { runPeer (theirs, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part)
                                          {
                                              const auto* x = part.getChannelPointer (0);

                                              for (size_t i = 0; i < part.getNumSamples(); ++i)
                                                  peerLast = peer.tick ((stk::StkFloat) x[i]);
                                          }); });
            report (frame, "smoother", blockSize, t, numSamples, { { "peer_last", peerLast } });
        }

        // Ramp: 0 .. 1 over 100 ms added to both channels, beside an envelope rising at the same rate.
        {
            nodeloom::DspNetwork::Ptr network (new nodeloom::DspNetwork (nullptr, networkOf ({ node ("core.ramp", "r") }), false));
            network->prepareToPlay (rate, blockSize);

            stk::Envelope peer;
            // The envelope moves by this amount per tick, so it climbs from 0 to 1 in about 4410
            // ticks, or 100 ms.
            peer.setRate (1.0 / 4410.0);
            peer.setValue (0.0);
            // The target lies above the restart level of 1. An envelope stops when it reaches its
            // target, so with 2.0 it is still rising when the loop below sends it back to 0.
            peer.setTarget (2.0);

            auto ours = source, theirs = source;
            const auto t = compare (repetitions, [&] { runNetwork (*network, ours, blockSize, [] (int) {}); },
                                    [&] { runPeer (theirs, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part)
                                          {
                                              auto* l = part.getChannelPointer (0);
                                              auto* r = part.getChannelPointer (1);

                                              for (size_t i = 0; i < part.getNumSamples(); ++i)
                                              {
                                                  auto v = peer.tick();

                                                  if (v > 1.0)
                                                  {
                                                      // setValue also stops the envelope and makes the new
                                                      // value its target, so setTarget has to follow to
                                                      // start it again. In the opposite order the output
                                                      // would stay at 0.
                                                      peer.setValue (0.0);
                                                      peer.setTarget (2.0);
                                                      // The sample that went over 1 is output as 0, so the
                                                      // period starts cleanly and the overshoot is not
                                                      // heard in the sum.
                                                      v = 0.0;
                                                  }

                                                  l[i] += (float) v;
                                                  r[i] += (float) v;
                                              }
                                          }); });
            report (frame, "ramp", blockSize, t, numSamples);
        }

        // A chain of 8 gains at -1 dB beside a processor chain of 8 gains.
        {
            nodeloom::DspNetwork::Ptr network (new nodeloom::DspNetwork (nullptr, networkOf (gains (8)), false));
            network->prepareToPlay (rate, blockSize);

            for (int i = 0; i < 8; ++i)
                network->findNodeById ("g" + juce::String (i))->getParameter ("Gain")->setValue (-1.0);

            using Chain = juce::dsp::ProcessorChain<juce::dsp::Gain<float>, juce::dsp::Gain<float>, juce::dsp::Gain<float>, juce::dsp::Gain<float>,
                                                    juce::dsp::Gain<float>, juce::dsp::Gain<float>, juce::dsp::Gain<float>, juce::dsp::Gain<float>>;
            const auto makeChain = [blockSize]
            {
                auto c = std::make_unique<Chain>();
                c->prepare ({ rate, (juce::uint32) blockSize, 2 });
                // ProcessorChain selects its stages by a compile-time index, so these calls can't
                // be written as an ordinary loop.
                c->get<0>().setGainDecibels (-1.0f); c->get<1>().setGainDecibels (-1.0f);
                c->get<2>().setGainDecibels (-1.0f); c->get<3>().setGainDecibels (-1.0f);
                c->get<4>().setGainDecibels (-1.0f); c->get<5>().setGainDecibels (-1.0f);
                c->get<6>().setGainDecibels (-1.0f); c->get<7>().setGainDecibels (-1.0f);
                return c;
            };
            auto peer = makeChain();

            // Both settled on their gains before the timing.
            auto settle = source;
            // Both chains run over the same scratch buffer, one after the other. Its content is
            // thrown away; what counts is that the gains have finished moving, so the timing
            // covers constant gains and the difference is free of ramps.
            runNetwork (*network, settle, blockSize, [] (int) {});
            runPeer (settle, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part) { peer->process (juce::dsp::ProcessContextReplacing<float> (part)); });

            auto ours = source, theirs = source;
            const auto t = compare (repetitions, [&] { runNetwork (*network, ours, blockSize, [] (int) {}); },
                                    [&] { runPeer (theirs, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part)
                                          { peer->process (juce::dsp::ProcessContextReplacing<float> (part)); }); });
            report (frame, "chain_of_8_gains", blockSize, t, numSamples, { { "largest_difference", largestDifference (ours, theirs) } });

            // 16 voices of a 256-voice network of that chain, each voice its own buffer.
            nodeloom::DspNetwork::Ptr poly (new nodeloom::DspNetwork (nullptr, networkOf (gains (8)), true));
            poly->prepareToPlay (rate, blockSize);

            for (int i = 0; i < 8; ++i)
                poly->findNodeById ("g" + juce::String (i))->getParameter ("Gain")->setValue (-1.0);

            std::vector<std::unique_ptr<Chain>> peers;
            std::vector<juce::AudioSampleBuffer> oursVoices, theirsVoices;

            for (int v = 0; v < numVoices; ++v)
            {
                peers.push_back (makeChain());
                oursVoices.push_back (noise (source.getNumSamples() / 4, 100 + v));
                theirsVoices.push_back (oursVoices.back());
                // The voice is settled on a copy, so oursVoices and theirsVoices keep identical,
                // unprocessed noise for the timed comparison.
                auto s = oursVoices.back();
                // The last argument picks the voice. Gains are smoothed per voice, so settling one
                // voice would not settle the others, and this run is repeated for each v.
                runNetwork (*poly, s, blockSize, [] (int) {}, v);
                runPeer (s, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part) { peers.back()->process (juce::dsp::ProcessContextReplacing<float> (part)); });
            }

            // The voices have equal lengths, so the first stands for them all: 44100 / 64 gives
            // 689 blocks, and the 4 samples left over are not processed on either side.
            const auto voiceBlocks = oursVoices[0].getNumSamples() / blockSize;
            const auto tv = compare (repetitions, [&]
            {
                float* channels[2];

                // Both sides go through all voices for one block before moving to the next, so
                // each has to bring in the state of 16 voices per block.
                for (int b = 0; b < voiceBlocks; ++b)
                    for (int v = 0; v < numVoices; ++v)
                    {
                        auto block = stereoBlock (oursVoices[(size_t) v], b * blockSize, blockSize, channels);
                        poly->processVoice (v, block);
                    }
            },
            [&]
            {
                for (int b = 0; b < voiceBlocks; ++b)
                    for (int v = 0; v < numVoices; ++v)
                    {
                        juce::dsp::AudioBlock<float> whole (theirsVoices[(size_t) v]);
                        auto part = whole.getSubBlock ((size_t) (b * blockSize), (size_t) blockSize);
                        peers[(size_t) v]->process (juce::dsp::ProcessContextReplacing<float> (part));
                    }
            });

            // The worst voice decides, so a fault in a single voice can't be averaged away.
            double difference = 0.0;

            for (int v = 0; v < numVoices; ++v)
                difference = juce::jmax (difference, largestDifference (oursVoices[(size_t) v], theirsVoices[(size_t) v]));

            // The divisor is the number of samples processed over all voices, which makes this row
            // comparable with the row of the single chain.
            report (frame, "16_voices_chain_of_8_gains", blockSize, tv, (double) numVoices * voiceBlocks * blockSize,
                    { { "largest_difference", difference } });
            juce::ignoreUnused (numBlocks);
        }

        benchMathAndRouting (frame, source, blockSize);
        benchDynamics (frame, source, blockSize);
        benchEffects (frame, source, blockSize);
        // Sine, saw and fm in turn: -1 is the value that benchGenerator takes as fm.
        for (int mode : { 0, 1, -1 })
            benchGenerator (frame, source, blockSize, mode);
    }

    return 0;
}
