// The dynamics nodes in a network beside the framework's processors of the
// same kind, on the same stereo noise and settings (ratio = ours / theirs):
//   comp (-20 dB, 4:1, 50 / 50 ms) beside juce::dsp::Compressor;
//   limiter (-6 dB, release 50 ms; attack 1 ms of look-ahead) beside juce::dsp::Limiter;
//   gate (-30 dB, 1 / 100 ms) beside juce::dsp::NoiseGate (ratio 10);
//   envelope_follower (20 / 50 ms) beside juce::dsp::BallisticsFilter (peak).
// The algorithms differ, so only the times are compared.

#include <functional>
#include <memory>

#include "bench/NetworkBench.h"

namespace dynamics_bench
{

using namespace orva::bench::network;

constexpr double rate = 44100.0;
constexpr int repetitions = 9;

/** A framework processor behind one call per block. */
struct Peer
{
    // The block is processed in place: the context replaces its samples with the output, so the
    // input is gone afterwards.
    std::function<void (juce::dsp::ProcessContextReplacing<float>&)> process;
    // shared_ptr<void> keeps the deleter of the concrete processor, so one Peer type can own a
    // compressor, a limiter or a gate and still destroy it as what it is.
    std::shared_ptr<void> owner;
};

// The processor is made on the heap because the returned callable outlives this function. Copies
// of the Peer share that one processor, and with it the envelope state it carries from block to
// block.
template <class P, class Setup>
Peer makePeer (int blockSize, Setup&& setup)
{
    auto p = std::make_shared<P>();
    setup (*p);
    // The spec promises two channels and at most blockSize samples per call, so the Peer must not
    // be fed wider or longer blocks.
    p->prepare ({ rate, (juce::uint32) blockSize, 2 });
    return { [p] (juce::dsp::ProcessContextReplacing<float>& c) { p->process (c); }, p };
}

void run (orva::bench::BenchFrame& frame, const juce::AudioSampleBuffer& source, int blockSize)
{
    struct Case
    {
        const char* name;
        juce::ValueTree node;
        // A factory, so a case's processor is built when its turn comes. The lambdas below hold
        // blockSize by reference and must therefore be called before run returns.
        std::function<Peer()> peer;
    };

    // Each row states its settings twice, once as node parameters and once as setter calls. Change
    // both together, or the ratio compares different work.
    const Case cases[] = {
        { "comp", withParameters (node ("dynamics.comp", "d"), { { "Threshhold", -20.0 }, { "Ratio", 4.0 }, { "Attack", 50.0 }, { "Release", 50.0 } }),
          [&] { return makePeer<juce::dsp::Compressor<float>> (blockSize, [] (auto& c) { c.setThreshold (-20.0f); c.setRatio (4.0f); c.setAttack (50.0f); c.setRelease (50.0f); }); } },
        { "limiter", withParameters (node ("dynamics.limiter", "d"), { { "Threshhold", -6.0 }, { "Attack", 1.0 }, { "Release", 50.0 } }),
          [&] { return makePeer<juce::dsp::Limiter<float>> (blockSize, [] (auto& c) { c.setThreshold (-6.0f); c.setRelease (50.0f); }); } },
        { "gate", withParameters (node ("dynamics.gate", "d"), { { "Threshhold", -30.0 }, { "Attack", 1.0 }, { "Release", 100.0 } }),
          [&] { return makePeer<juce::dsp::NoiseGate<float>> (blockSize, [] (auto& c) { c.setThreshold (-30.0f); c.setRatio (10.0f); c.setAttack (1.0f); c.setRelease (100.0f); }); } },
        { "envelope_follower", withParameters (node ("dynamics.envelope_follower", "d"), { { "Attack", 20.0 }, { "Release", 50.0 } }),
          [&] { return makePeer<juce::dsp::BallisticsFilter<float>> (blockSize, [] (auto& c)
                { c.setAttackTime (20.0f); c.setReleaseTime (50.0f); c.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::peak); }); } },
    };

    // This counts samples of one channel, so the reported time per sample covers a left and right
    // pair.
    const double numSamples = (double) source.getNumSamples();

    for (const auto& k : cases)
    {
        nodeloom::DspNetwork::Ptr network (new nodeloom::DspNetwork (nullptr, networkOf ({ k.node }), false));
        network->prepareToPlay (rate, blockSize);
        auto peer = k.peer();

        // Both sides overwrite their own copy and nothing refills it, so a repeated run continues
        // from the output and the envelopes of the run before.
        auto ours = source, theirs = source;
        const auto t = compare (repetitions, [&] { runNetwork (*network, ours, blockSize, [] (int) {}); },
                                [&] { runPeer (theirs, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part)
                                      {
                                          juce::dsp::ProcessContextReplacing<float> c (part);
                                          peer.process (c);
                                      }); });

        // The factor 1.0e9 turns seconds into nanoseconds: 0.001764 s over 176400 samples gives 10
        // ns per sample. The row is named like "comp_block64".
        frame.report (std::string (k.name) + "_block" + std::to_string (blockSize),
                      { { "ours_ns_per_sample", 1.0e9 * t.ours / numSamples },
                        { "peer_ns_per_sample", 1.0e9 * t.theirs / numSamples },
                        { "ratio", t.ours / t.theirs } });
    }
}

} // namespace dynamics_bench

void benchDynamics (orva::bench::BenchFrame& frame, const juce::AudioSampleBuffer& source, int blockSize)
{
    dynamics_bench::run (frame, source, blockSize);
}
