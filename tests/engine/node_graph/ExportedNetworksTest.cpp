// The fixture networks as the build exported them, compiled against the
// node library rig, render the very samples of the networks they came from.

#include "ExportedNetworks.h"

#include "engine/script_processors/modules/JavascriptSynthesiser.h"
#include "tests/engine/node_graph/ExportFixtures.h"
#include "tests/engine/node_graph/NetworkRig.h"

#include <cstring>

namespace orva::test
{
namespace
{

constexpr int numChannels = 2;
constexpr int numSamples = 10 * 44100;
constexpr int numVoices = 8;

/** Channels of noise, one set per voice. */
std::vector<juce::AudioSampleBuffer> noise (int voices)
{
    juce::Random r (135);
    std::vector<juce::AudioSampleBuffer> list;

    for (int v = 0; v < voices; ++v)
    {
        list.emplace_back (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                list.back().setSample (c, i, r.nextFloat() * 2.0f - 1.0f);
    }

    return list;
}

/** The buffers through f (voice, block) in blocks of the size, before (offset) called ahead of each block's voices. */
template <class F, class Before>
void render (std::vector<juce::AudioSampleBuffer>& buffers, int blockSize, F&& f, Before&& before)
{
    for (int offset = 0; offset < numSamples; offset += blockSize)
    {
        before (offset);

        for (int v = 0; v < (int) buffers.size(); ++v)
        {
            float* channels[numChannels];

            for (int c = 0; c < numChannels; ++c)
                channels[c] = buffers[(size_t) v].getWritePointer (c) + offset;

            nodeloom::SignalBlock b;
            b.data = channels;
            b.numChannels = numChannels;
            b.numSamples = juce::jmin (blockSize, numSamples - offset);
            f (v, b);
        }
    }
}

template <class F>
void render (std::vector<juce::AudioSampleBuffer>& buffers, int blockSize, F&& f)
{
    render (buffers, blockSize, std::forward<F> (f), [] (int) {});
}

/** The ids of the fixture's gains, in tree order. */
void findGains (const juce::ValueTree& node, juce::StringArray& ids)
{
    if (node.getProperty (nodeloom::PropertyIds::FactoryPath).toString() == "core.gain")
        ids.add (node.getProperty (nodeloom::PropertyIds::ID).toString());

    for (const auto& c : node.getChildWithName (nodeloom::PropertyIds::Nodes))
        findGains (c, ids);
}

bool sameSamples (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b)
{
    for (int c = 0; c < numChannels; ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) numSamples) != 0)
            return false;

    return true;
}

struct ExportedNetworks : public NetworkRig
{
    nodeloom::DspNetwork* interpreted (const exported::Fixture& f)
    {
        if (! f.polyphonic)
            return restore ({ networkTree ("net", f.root.createCopy()) });

        if (synth == nullptr)
        {
            auto* chain = controller.getMainSynthChain();
            auto* factory = chain->getFactoryType();
            synth = dynamic_cast<JavascriptSynthesiser*> (factory->createProcessor (factory->getProcessorTypeIndex ("ScriptSynth"), "Synth"));
            chain->getHandler()->add (synth, nullptr);
        }

        synth->restoreNetworks (stateWithNetworks ({ networkTree ("net", f.root.createCopy()) }));
        return synth->getActiveNetwork();
    }

    /** Prepares the interpreted network and makes its exported class, prepared alike. */
    static std::unique_ptr<nodeloom::rig::ExportedNode> prepareBoth (const exported::Fixture& f, nodeloom::DspNetwork& network,
                                                                     nodeloom::VoiceIndex& voiceIndex, int blockSize)
    {
        network.prepareToPlay (44100.0, blockSize);
        auto compiled = nodeloom::rig::create (f.id);

        if (compiled != nullptr)
        {
            nodeloom::PrepareSpecs specs;
            specs.numChannels = network.getRootNode()->getNumChannelsToProcess();
            specs.blockSize = blockSize;
            specs.sampleRate = 44100.0;
            specs.voiceIndex = &voiceIndex;
            compiled->prepare (specs);
        }

        return compiled;
    }

    using Buffers = std::vector<juce::AudioSampleBuffer>;

    /** check (network, compiled, voice index, block size, input) at host blocks of 1, 64 and 512: the
        fixture's network and its exported class, both prepared for the block size, and noise for each voice. */
    template <class Check>
    void atEveryBlockSize (const exported::Fixture& f, Check&& check)
    {
        const auto input = noise (f.polyphonic ? numVoices : 1);

        for (int blockSize : { 1, 64, 512 })
        {
            SCOPED_TRACE (f.id + " in blocks of " + juce::String (blockSize));

            auto* network = interpreted (f);
            ASSERT_NE (network, nullptr);
            ASSERT_EQ (network->isPolyphonic(), f.polyphonic);
            nodeloom::VoiceIndex voiceIndex (f.polyphonic);
            auto compiled = prepareBoth (f, *network, voiceIndex, blockSize);
            ASSERT_NE (compiled, nullptr) << "no exported class registered";
            check (*network, *compiled, voiceIndex, blockSize, input);
        }
    }

    /** The buffers through the interpreted network, voice by voice where it is polyphonic. */
    template <class Before>
    static void renderInterpreted (const exported::Fixture& f, nodeloom::DspNetwork& network,
                                   std::vector<juce::AudioSampleBuffer>& buffers, int blockSize, Before&& before)
    {
        render (buffers, blockSize, [&] (int v, nodeloom::SignalBlock& block)
        {
            if (f.polyphonic)
                network.processVoice (v, block);
            else
                network.process (block);
        }, before);
    }

    /** The buffers through the exported class, each voice in its voice scope. */
    template <class Before>
    static void renderCompiled (nodeloom::rig::ExportedNode& compiled, nodeloom::VoiceIndex& voiceIndex,
                                std::vector<juce::AudioSampleBuffer>& buffers, int blockSize, Before&& before)
    {
        render (buffers, blockSize, [&] (int v, nodeloom::SignalBlock& block)
        {
            const nodeloom::VoiceIndex::Scope scope (voiceIndex, v);
            compiled.process (block);
        }, before);
    }

    JavascriptSynthesiser* synth = nullptr;
};

TEST_F (ExportedNetworks, RenderTheSamplesOfTheirNetworksAtEveryBlockSize)
{
    for (const auto& f : exported::exportFixtures())
    {
        atEveryBlockSize (f, [&] (nodeloom::DspNetwork& network, nodeloom::rig::ExportedNode& compiled,
                                  nodeloom::VoiceIndex& voiceIndex, int blockSize, const Buffers& input)
        {
            auto a = input, b = input;
            renderInterpreted (f, network, a, blockSize, [] (int) {});
            renderCompiled (compiled, voiceIndex, b, blockSize, [] (int) {});

            for (size_t v = 0; v < input.size(); ++v)
            {
                EXPECT_FALSE (sameSamples (a[v], input[v])) << "the network changes the signal";
                EXPECT_TRUE (sameSamples (a[v], b[v])) << "voice " << v;
            }
        });
    }
}

// Gains set mid-render, the first one again while it still ramps: blocks
// where every gain rests, where one ramps beside one at rest, and where all ramp.
TEST_F (ExportedNetworks, RenderTheSamplesOfTheirNetworksWhileGainsRamp)
{
    struct Change
    {
        int at;
        int gain;
        double decibels;
    };

    const Change changes[] = { { 20000, 0, -20.0 }, { 20300, 1, -1.5 }, { 20500, 0, -2.0 }, { 60000, 1, -30.0 } };

    for (const auto& f : exported::exportFixtures())
    {
        juce::StringArray gains;
        findGains (f.root, gains);

        if (gains.isEmpty() || f.id == "modchain_ramp")
            continue;

        atEveryBlockSize (f, [&] (nodeloom::DspNetwork& network, nodeloom::rig::ExportedNode& compiled,
                                  nodeloom::VoiceIndex& voiceIndex, int blockSize, const Buffers& input)
        {
            // Each side's setter of a gain's "Gain", taken at the block that starts at or after the change.
            const auto changesIn = [&] (int offset, auto&& set)
            {
                for (const auto& c : changes)
                    if (c.at >= offset && c.at < offset + blockSize)
                        set (gains[c.gain % gains.size()], c.decibels);
            };

            auto a = input, b = input;

            renderInterpreted (f, network, a, blockSize, [&] (int offset)
            {
                changesIn (offset, [&] (const juce::String& id, double db)
                {
                    auto* node = network.findNodeById (id);
                    ASSERT_NE (node, nullptr);
                    node->getParameter ("Gain")->setValue (db);
                });
            });

            renderCompiled (compiled, voiceIndex, b, blockSize, [&] (int offset)
            {
                changesIn (offset, [&] (const juce::String& id, double db)
                {
                    const auto record = compiled.getRegistry().getParameter (id + ".Gain", { -100.0, 0.0 });
                    ASSERT_TRUE (record.callback != nullptr) << id;
                    record.callback (db);
                });
            });

            for (size_t v = 0; v < input.size(); ++v)
                EXPECT_TRUE (sameSamples (a[v], b[v])) << "voice " << v;
        });
    }
}

} // namespace
} // namespace orva::test
