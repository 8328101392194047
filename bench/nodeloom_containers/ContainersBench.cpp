// The oversampling containers over an empty chain beside the framework's
// polyphase IIR oversampler on the same stereo buffers, in one run, at host
// blocks of 64 and 512 (ratio = ours / theirs); and the time a stored network
// of 100,000 nodes takes to be limited and built.

#include <juce_dsp/juce_dsp.h>

#include "bench/BenchFrame.h"
#include "engine/node_graph/DspNetwork.h"

namespace
{

constexpr double rate = 44100.0;
constexpr int secondsOfAudio = 4;
constexpr int repetitions = 9;

juce::ValueTree node (const juce::String& path, const juce::String& id)
{
    juce::ValueTree t ("Node");
    t.setProperty ("ID", id, nullptr);
    t.setProperty ("FactoryPath", path, nullptr);
    return t;
}

juce::ValueTree networkWith (const juce::ValueTree& child)
{
    auto root = node ("container.chain", "root");
    juce::ValueTree nodes ("Nodes"), network ("Network");
    nodes.appendChild (child, nullptr);
    root.appendChild (nodes, nullptr);
    network.setProperty ("ID", "bench", nullptr);
    network.appendChild (root, nullptr);
    return network;
}

juce::AudioSampleBuffer noise (int numSamples)
{
    juce::Random rng (7);
    juce::AudioSampleBuffer b (2, numSamples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, rng.nextFloat() - 0.5f);

    return b;
}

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
            nodeloom::DspNetwork::Ptr network (new nodeloom::DspNetwork (nullptr, networkWith (node ("container.oversample" + juce::String (factor) + "x", "os")), false));
            network->prepareToPlay (rate, blockSize);

            juce::dsp::Oversampling<float> peer (2, (size_t) stages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false);
            peer.initProcessing ((size_t) blockSize);

            auto ours = source, theirs = source;
            const int numBlocks = source.getNumSamples() / blockSize;

            // Alternated, the same buffers for both: neither gets a warmer cache.
            double oursBest = 1.0e30, theirsBest = 1.0e30;

            for (int r = 0; r < repetitions; ++r)
            {
                oursBest = juce::jmin (oursBest, orva::bench::BenchFrame::timeBest (1, [&]
                {
                    float* channels[2];

                    for (int b = 0; b < numBlocks; ++b)
                    {
                        channels[0] = ours.getWritePointer (0, b * blockSize);
                        channels[1] = ours.getWritePointer (1, b * blockSize);
                        nodeloom::SignalBlock block;
                        block.data = channels;
                        block.numChannels = 2;
                        block.numSamples = blockSize;
                        network->process (block);
                    }
                }));

                theirsBest = juce::jmin (theirsBest, orva::bench::BenchFrame::timeBest (1, [&]
                {
                    juce::dsp::AudioBlock<float> whole (theirs);

                    for (int b = 0; b < numBlocks; ++b)
                    {
                        auto part = whole.getSubBlock ((size_t) (b * blockSize), (size_t) blockSize);
                        peer.processSamplesUp (part);
                        peer.processSamplesDown (part);
                    }
                }));
            }

            // Both ran as often over the same input: the same samples, or the work differed.
            int differing = 0;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numBlocks * blockSize; ++i)
                    differing += ours.getSample (c, i) != theirs.getSample (c, i) ? 1 : 0;

            const double samples = (double) numBlocks * blockSize;
            frame.report ("oversample" + std::to_string (factor) + "x_block" + std::to_string (blockSize),
                          { { "ours_ns_per_sample", 1.0e9 * oursBest / samples },
                            { "framework_ns_per_sample", 1.0e9 * theirsBest / samples },
                            { "differing_samples", (double) differing },
                            { "ratio", oursBest / theirsBest } });
        }
    }

    // A stored network of 100,000 nodes: limited, then built.
    {
        auto root = node ("container.chain", "root");
        juce::ValueTree nodes ("Nodes"), network ("Network"), state ("Processor"), list ("Networks");

        for (int i = 0; i < 100000; ++i)
            nodes.appendChild (node ("container.chain", "c" + juce::String (i)), nullptr);

        root.appendChild (nodes, nullptr);
        network.setProperty ("ID", "hostile", nullptr);
        network.appendChild (root, nullptr);
        list.appendChild (network, nullptr);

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
