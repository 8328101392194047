// The fixture networks as the build exported them (test-tools/export-rig),
// compiled, beside the same networks interpreted: stereo noise at host
// blocks of 64 and 512 (the 256-voice one on 8 voices), ratio = compiled /
// interpreted, and the samples that differ (none, or the work differed).

#include "ExportedNetworks.h"

#include "bench/NetworkBench.h"
#include "bench/nodeloom_meta/MetaBench.h"
#include "tests/engine/node_graph/ExportFixtures.h"

namespace orva::bench::meta
{

// Each fixture and block size gets a fresh interpreted network and a fresh compiled node, prepared
// for the same rate, block size and channel count. Both render copies of one noise buffer inside
// compare, and the buffers they leave behind are then checked against each other.
void reportExportedFixtures (const BenchFrame& frame)
{
    constexpr double rate = 44100.0;
    constexpr int repetitions = 7;
    constexpr int numVoices = 8;
    const auto source = network::noise ((int) rate * 4);

    for (const auto& f : orva::test::exported::exportFixtures())
    {
        for (int blockSize : { 64, 512 })
        {
            auto tree = juce::ValueTree (nodeloom::PropertyIds::Network);
            tree.setProperty (nodeloom::PropertyIds::ID, "bench", nullptr);
            // A ValueTree can have only one parent, and this fixture is used again for the next
            // block size, so a copy goes in.
            tree.appendChild (f.root.createCopy(), nullptr);

            nodeloom::DspNetwork::Ptr interpreted (new nodeloom::DspNetwork (nullptr, tree, f.polyphonic));
            interpreted->prepareToPlay (rate, blockSize);

            auto compiled = nodeloom::rig::create (f.id);

            // A fixture id without a compiled class gets no row.
            if (compiled == nullptr)
                continue;

            nodeloom::VoiceIndex voiceIndex (f.polyphonic);
            nodeloom::PrepareSpecs specs;
            specs.numChannels = interpreted->getRootNode()->getNumChannelsToProcess();
            specs.blockSize = blockSize;
            specs.sampleRate = rate;
            // The compiled node is prepared with the same index object that the scope below sets
            // to a voice for each block.
            specs.voiceIndex = &voiceIndex;
            compiled->prepare (specs);

            const int voices = f.polyphonic ? numVoices : 1;
            // Rendering is in place and neither lambda restores the noise, so a repeated call
            // works on the previous output. The sample check therefore needs both sides to run
            // equally often.
            std::vector<juce::AudioSampleBuffer> ours ((size_t) voices, source), theirs ((size_t) voices, source);

            const auto t = network::compare (repetitions, [&]
            {
                for (int v = 0; v < voices; ++v)
                {
                    float* channels[2];
                    auto& b = ours[(size_t) v];

                    // Whole blocks only: 176400 samples at 64 give 2756 blocks, and the last 16
                    // samples stay as they were.
                    for (int i = 0; i < b.getNumSamples() / blockSize; ++i)
                    {
                        auto block = network::stereoBlock (b, i * blockSize, blockSize, channels);
                        // Must stay alive until process returns.
                        const nodeloom::VoiceIndex::Scope scope (voiceIndex, v);
                        compiled->process (block);
                    }
                }
            },
            [&]
            {
                for (int v = 0; v < voices; ++v)
                    network::runNetwork (*interpreted, theirs[(size_t) v], blockSize, [] (int) {}, f.polyphonic ? v : -2);
            });

            int differing = 0;

            // The comparison is exact, without tolerance, and a NaN on either side counts as
            // differing.
            for (int v = 0; v < voices; ++v)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < source.getNumSamples(); ++i)
                        differing += ours[(size_t) v].getSample (c, i) != theirs[(size_t) v].getSample (c, i) ? 1 : 0;

            // A stereo frame counts once here, but twice in differing if both channels differ.
            const double samples = (double) voices * source.getNumSamples();
            frame.report (("exported_" + f.id + "_block" + juce::String (blockSize)).toStdString(),
                          { { "compiled_ns_per_sample", 1.0e9 * t.ours / samples },
                            { "interpreted_ns_per_sample", 1.0e9 * t.theirs / samples },
                            { "differing_samples", (double) differing },
                            { "ratio", t.ours / t.theirs } });
        }
    }
}

} // namespace orva::bench::meta
