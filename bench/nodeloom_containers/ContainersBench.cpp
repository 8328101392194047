// The oversampling containers over an empty chain beside the framework's
// polyphase IIR oversampler on the same stereo buffers, in one run, at host
// blocks of 64 and 512 (ratio = ours / theirs); and the time a stored network
// of 100,000 nodes takes to be limited and built.

#include "bench/NetworkBench.h"

namespace
{

using namespace orva::bench::network;

constexpr double rate = 44100.0;
constexpr int secondsOfAudio = 4;
constexpr int repetitions = 9;

} // namespace

int main()
{
    orva::bench::BenchFrame frame ("nodeloom_containers");
    juce::ScopedNoDenormals noDenormals;
    const auto source = noise ((int) rate * secondsOfAudio);

    for (int stages = 1; stages <= 4; ++stages)
    {
        const int factor = 1 << stages;

        for (int blockSize : { 64, 512 })
        {
            nodeloom::DspNetwork::Ptr network (new nodeloom::DspNetwork (nullptr, networkOf ({ node ("container.oversample" + juce::String (factor) + "x", "os") }), false));
            network->prepareToPlay (rate, blockSize);

            juce::dsp::Oversampling<float> peer (2, (size_t) stages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false);
            peer.initProcessing ((size_t) blockSize);

            auto ours = source, theirs = source;
            const int numBlocks = source.getNumSamples() / blockSize;

            const auto t = compare (repetitions, [&] { runNetwork (*network, ours, blockSize, [] (int) {}); },
                                    [&] { runPeer (theirs, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part)
                                          {
                                              peer.processSamplesUp (part);
                                              peer.processSamplesDown (part);
                                          }); });

            // Both ran as often over the same input: the same samples, or the work differed.
            int differing = 0;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numBlocks * blockSize; ++i)
                    differing += ours.getSample (c, i) != theirs.getSample (c, i) ? 1 : 0;

            const double samples = (double) numBlocks * blockSize;
            frame.report ("oversample" + std::to_string (factor) + "x_block" + std::to_string (blockSize),
                          { { "ours_ns_per_sample", 1.0e9 * t.ours / samples },
                            { "framework_ns_per_sample", 1.0e9 * t.theirs / samples },
                            { "differing_samples", (double) differing },
                            { "ratio", t.ours / t.theirs } });
        }
    }

    // A stored network of 100,000 nodes: limited, then built.
    {
        std::vector<juce::ValueTree> chains;

        for (int i = 0; i < 100000; ++i)
            chains.push_back (node ("container.chain", "c" + juce::String (i)));

        juce::ValueTree list ("Networks");
        list.appendChild (networkOf (chains, "hostile"), nullptr);

        juce::StringArray reasons;
        const auto seconds = orva::bench::BenchFrame::timeBest (3, [&]
        {
            reasons.clear();
            const auto trees = nodeloom::DspNetwork::Holder::sanitiseNetworks (list, reasons);
            nodeloom::DspNetwork::Ptr built (new nodeloom::DspNetwork (nullptr, trees[0], false, nullptr, &reasons));
        });

        frame.report ("restore_100000_nodes", { { "seconds", seconds }, { "reasons", (double) reasons.size() } });
    }

    return 0;
}
