// The filter nodes beside the bare filter they wrap and the nearest peers,
// on the same stereo buffers and settings with a new frequency every block,
// in one run, at host blocks of 64 and 512 (ratio = ours / theirs):
//   each of the nine kinds, mono: the node as its chain runs it (its setter,
//   its block, its bypass wrapper) beside the bare MultiChannelFilter;
//   16 voices of a 256-voice node beside 16 bare filters, and 16 bare
//   filters inside the network's voice scope beside the same;
//   the same in a one-node network set through its parameter, beside the
//   node: the network's own cost a block (lock, root chain, parameter);
//   the kinds with a peer beside it: juce::dsp::FirstOrderTPTFilter and STK's
//   OnePole (one_pole), StateVariableTPTFilter (svf, svf_eq), IIR::Filter and
//   STK's BiQuad (biquad), LadderFilter (ladder, moog), LinkwitzRileyFilter;
//   the convolution node's convolver, as the node sets it up (head block =
//   host block, no background stage), beside juce::dsp::Convolution and
//   zita-convolver at impulses of 0.5, 2 and 6 s;
//   the FIR node with 128 taps from a file beside two juce::dsp::FIR::Filter;
//   the convolution node rendered on a paced thread with a 6 s impulse held,
//   then while its file changes between that and a short one on this
//   thread: the longest and mean blocks of both (the renderer never waits).
// A filter node and the filter or peer beside it run on buffers of their
// own and are timed a chunk of blocks at a time in turn.

#include <stk/BiQuad.h>
#include <stk/OnePole.h>
#include <zita-convolver.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "bench/NetworkBench.h"
#include "bench/ScriptFxSetup.h"
#include "engine/files/FileHandler.h"
#include "engine/modules/effects/convolution_analysis/MultithreadedConvolver.h"
#include "engine/modules/filters/FilterSubTypes.h"
#include "engine/node_graph/FilterNodes.h"
#include "engine/node_graph/OrvaDspNodeBase.h"

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

using namespace orva::bench::network;

constexpr double rate = 44100.0;
constexpr int secondsOfAudio = 4;
constexpr int repetitions = 7;

// The filters are a few hundred nanoseconds a block: more runs, so the least of each is steady.
constexpr int filterRepetitions = 25;

// A filter and its peer are timed side by side this many frames (of all voices) at a time.
constexpr int chunkFrames = 16384;
constexpr int numVoices = 16;

double frequencyOf (int block) { return 400.0 + 40.0 * (block % 50); }

void report (orva::bench::BenchFrame& frame, const std::string& name, int blockSize, const Timing& t, double samples)
{
    frame.report (name + "_block" + std::to_string (blockSize), { { "ours_ns_per_sample", 1.0e9 * t.ours / samples },
                                                                  { "peer_ns_per_sample", 1.0e9 * t.theirs / samples },
                                                                  { "ratio", t.ours / t.theirs } });
}

/** A peer over a block with its frequency set first. */
using PeerRun = std::function<void (juce::dsp::AudioBlock<float>&, double frequency)>;

/** The filter node "f" of a network, as its chain runs it (a node of another type throws). */
template <class Filter, int NV>
nodeloom::OrvaDspNodeBase<nodeloom::filters::FilterNodeBase<Filter, NV>>& filterNode (nodeloom::DspNetwork& network)
{
    return dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::filters::FilterNodeBase<Filter, NV>>&> (*network.findNodeById ("f"));
}

/** A bare filter set up as the node sets up its own: the node's defaults, stereo, the bench's rate. */
template <class Filter>
void setUp (Filter& f)
{
    f.setType (0);
    f.setSmoothingTime (0.01);
    f.setNumChannels (2);
    f.setSampleRate (rate);
}

template <class SubType>
void benchKind (orva::bench::BenchFrame& frame, const juce::AudioSampleBuffer& source, int blockSize, std::vector<std::pair<std::string, PeerRun>> peers)
{
    using Filter = orva::MultiChannelFilter<SubType>;
    const std::string id = Filter::getFilterTypeId().toString().toStdString();
    const double numSamples = (double) source.getNumSamples();
    const int numBlocks = source.getNumSamples() / blockSize;

    // Mono: the node (its setter, its block) beside the bare filter; then
    // the same node in its network, set through its parameter, beside it.
    {
        nodeloom::DspNetwork::Ptr network (new nodeloom::DspNetwork (nullptr, networkOf ({ node ("filters." + juce::String (id), "f") }), false));
        network->prepareToPlay (rate, blockSize);
        auto* frequency = network->findNodeById ("f")->getParameter ("Frequency");
        auto& filter = filterNode<Filter, 1> (*network);

        Filter bare;
        setUp (bare);

        // Every run of either side starts on a buffer holding the source; side
        // by side, the two swap buffers each time (where a buffer lies weighs on its speed).
        auto work = source, other = source;
        const auto fresh = [&] { work = source; };
        const auto freshBoth = [&]
        {
            std::swap (work, other);
            work = source;
            other = source;
        };

        const auto nodeBlocks = [&] (juce::AudioSampleBuffer& buffer, int first, int end)
        {
            float* channels[2];

            for (int b = first; b < end; ++b)
            {
                filter.getObject().setFrequency (frequencyOf (b));
                auto block = stereoBlock (buffer, b * blockSize, blockSize, channels);
                filter.process (block);
            }
        };
        const auto nodeRun = [&] { nodeBlocks (work, 0, numBlocks); };
        const int blocksPerChunk = juce::jmax (1, chunkFrames / blockSize);

        const auto t = compareInChunks (filterRepetitions, numBlocks, blocksPerChunk, freshBoth, [&] (int first, int end) { nodeBlocks (work, first, end); },
                                        [&] (int first, int end)
                                        {
                                            for (int b = first; b < end; ++b)
                                            {
                                                bare.setFrequency (frequencyOf (b));
                                                juce::AudioSampleBuffer part (other.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
                                                bare.process (part);
                                            }
                                        });
        report (frame, id + "_mono_vs_bare", blockSize, t, numSamples);

        const auto n = compareFresh (filterRepetitions, fresh, [&] { runNetwork (*network, work, blockSize, [&] (int b) { frequency->setValue (frequencyOf (b)); }); }, nodeRun);
        frame.report (id + "_mono_network_vs_node_block" + std::to_string (blockSize), { { "network_ns_per_sample", 1.0e9 * n.ours / numSamples },
                                                                                         { "node_ns_per_sample", 1.0e9 * n.theirs / numSamples },
                                                                                         { "network_ns_per_block", 1.0e9 * (n.ours - n.theirs) / numBlocks },
                                                                                         { "ratio", n.ours / n.theirs } });

        for (auto& entry : peers)
        {
            const auto& peerName = entry.first;
            auto& peer = entry.second;
            const auto p = compareInChunks (filterRepetitions, numBlocks, blocksPerChunk, freshBoth, [&] (int first, int end) { nodeBlocks (work, first, end); },
                                            [&] (int first, int end)
                                            {
                                                juce::dsp::AudioBlock<float> whole (other);

                                                for (int b = first; b < end; ++b)
                                                {
                                                    auto part = whole.getSubBlock ((size_t) (b * blockSize), (size_t) blockSize);
                                                    peer (part, frequencyOf (b));
                                                }
                                            });
            report (frame, id + "_mono_vs_" + peerName, blockSize, p, numSamples);
        }
    }

    // 16 voices of a 256-voice node beside 16 bare filters, set once a block
    // from outside the voices; then the same through the network.
    {
        nodeloom::DspNetwork::Ptr network (new nodeloom::DspNetwork (nullptr, networkOf ({ node ("filters." + juce::String (id), "f") }), true));
        network->prepareToPlay (rate, blockSize);
        auto* frequency = network->findNodeById ("f")->getParameter ("Frequency");
        auto& filter = filterNode<Filter, nodeloom::numPolyVoices> (*network);
        std::vector<Filter> bare ((size_t) numVoices);

        for (auto& f : bare)
            setUp (f);

        // A voice's audio starts a cache line further into its buffer than the
        // voice before: buffers of one size begin at one offset in their pages,
        // and 16 of them read in step would meet in a few cache sets.
        const auto startOf = [] (int v) { return 16 * v; };
        const juce::AudioSampleBuffer voiceBuffer (2, source.getNumSamples() + startOf (numVoices));
        std::vector<juce::AudioSampleBuffer> work ((size_t) numVoices, voiceBuffer), other ((size_t) numVoices, voiceBuffer);

        const auto fill = [&] (std::vector<juce::AudioSampleBuffer>& buffers)
        {
            for (int v = 0; v < numVoices; ++v)
                for (int c = 0; c < 2; ++c)
                    buffers[(size_t) v].copyFrom (c, startOf (v), source, c, 0, source.getNumSamples());
        };
        const auto fresh = [&] { fill (work); };
        const auto freshBoth = [&]
        {
            std::swap (work, other);
            fill (work);
            fill (other);
        };

        const auto nodeBlocks = [&] (int first, int end)
        {
            float* channels[2];

            for (int b = first; b < end; ++b)
            {
                filter.getObject().setFrequency (frequencyOf (b));

                for (int v = 0; v < numVoices; ++v)
                {
                    const nodeloom::VoiceIndex::Scope scope (network->getVoiceIndex(), v);
                    auto block = stereoBlock (work[(size_t) v], b * blockSize + startOf (v), blockSize, channels);
                    filter.process (block);
                }
            }
        };
        const auto nodeRun = [&] { nodeBlocks (0, numBlocks); };

        // Bare filters over the blocks, each voice's block run by around (voice, run).
        const auto bareBlocks = [&] (std::vector<Filter>& filters, std::vector<juce::AudioSampleBuffer>& buffers, int first, int end, auto&& around)
        {
            for (int b = first; b < end; ++b)
                for (int v = 0; v < numVoices; ++v)
                    around (v, [&]
                    {
                        filters[(size_t) v].setFrequency (frequencyOf (b));
                        juce::AudioSampleBuffer part (buffers[(size_t) v].getArrayOfWritePointers(), 2, b * blockSize + startOf (v), blockSize);
                        filters[(size_t) v].process (part);
                    });
        };
        const auto barePeer = [&] (int first, int end) { bareBlocks (bare, other, first, end, [] (int, auto&& run) { run(); }); };
        const int blocksPerChunk = juce::jmax (1, chunkFrames / (numVoices * blockSize));

        const auto t = compareInChunks (filterRepetitions, numBlocks, blocksPerChunk, freshBoth, nodeBlocks, barePeer);
        report (frame, id + "_16voices_vs_bare", blockSize, t, numSamples * numVoices);

        // The voice scope the network opens around every voice, alone: bare
        // filters inside it beside bare filters (the part of the node's cost no node can save).
        std::vector<Filter> scoped ((size_t) numVoices);

        for (auto& f : scoped)
            setUp (f);

        const auto s = compareInChunks (filterRepetitions, numBlocks, blocksPerChunk, freshBoth,
                                        [&] (int first, int end)
                                        {
                                            bareBlocks (scoped, work, first, end, [&] (int v, auto&& run)
                                            {
                                                const nodeloom::VoiceIndex::Scope scope (network->getVoiceIndex(), v);
                                                run();
                                            });
                                        },
                                        barePeer);
        report (frame, id + "_16voices_scope_vs_bare", blockSize, s, numSamples * numVoices);

        const auto n = compareFresh (filterRepetitions, fresh, [&]
        {
            float* channels[2];

            for (int b = 0; b < numBlocks; ++b)
            {
                frequency->setValue (frequencyOf (b));

                for (int v = 0; v < numVoices; ++v)
                {
                    auto block = stereoBlock (work[(size_t) v], b * blockSize + startOf (v), blockSize, channels);
                    network->processVoice (v, block);
                }
            }
        }, nodeRun);
        frame.report (id + "_16voices_network_vs_node_block" + std::to_string (blockSize),
                      { { "network_ns_per_sample", 1.0e9 * n.ours / (numSamples * numVoices) },
                        { "node_ns_per_sample", 1.0e9 * n.theirs / (numSamples * numVoices) },
                        { "network_ns_per_block", 1.0e9 * (n.ours - n.theirs) / (numBlocks * numVoices) },
                        { "ratio", n.ours / n.theirs } });
    }
}

//==============================================================================
juce::AudioSampleBuffer impulseOf (double seconds)
{
    juce::AudioSampleBuffer ir (2, (int) (seconds * rate));
    juce::Random rng (3);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample (c, i, (rng.nextFloat() - 0.5f) * std::exp (-4.0f * (float) i / (float) ir.getNumSamples()));

    return ir;
}

/** The convolution node's convolvers for one impulse, set up as the node does. */
struct NodeConvolvers
{
    NodeConvolvers (const juce::AudioSampleBuffer& ir, int blockSize)
    {
        const int n = ir.getNumSamples();
        const int head = juce::nextPowerOfTwo (blockSize);
        const int tail = n > head ? juce::nextPowerOfTwo (n - head) : 0;

        for (int c = 0; c < 2; ++c)
        {
            convolvers[c] = std::make_unique<orva::MultithreadedConvolver> (0);
            convolvers[c]->init ((size_t) head, (size_t) tail, ir.getReadPointer (c), (size_t) n);
        }
    }

    void process (juce::dsp::AudioBlock<float>& b)
    {
        for (size_t c = 0; c < 2; ++c)
            convolvers[c]->process (b.getChannelPointer (c), b.getChannelPointer (c), b.getNumSamples());
    }

    std::unique_ptr<orva::MultithreadedConvolver> convolvers[2];
};

void benchConvolution (orva::bench::BenchFrame& frame, const juce::AudioSampleBuffer& source, int blockSize, double seconds)
{
    const auto ir = impulseOf (seconds);
    const double numSamples = (double) source.getNumSamples();
    const std::string name = "convolution_" + juce::String (seconds, 1).toStdString() + "s";
    NodeConvolvers ours (ir, blockSize);

    juce::dsp::Convolution theirs (juce::dsp::Convolution::NonUniform { 0 });
    theirs.prepare ({ rate, (juce::uint32) blockSize, 2 });
    theirs.loadImpulseResponse (juce::AudioSampleBuffer (ir), rate, juce::dsp::Convolution::Stereo::yes, juce::dsp::Convolution::Trim::no,
                                juce::dsp::Convolution::Normalise::no);

    // The framework prepares the impulse on a thread of its own.
    {
        juce::AudioSampleBuffer work (2, blockSize);

        while (theirs.getCurrentIRSize() != ir.getNumSamples())
        {
            juce::dsp::AudioBlock<float> b (work);
            theirs.process (juce::dsp::ProcessContextReplacing<float> (b));
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    auto a = source, b = source;
    const auto t = compare (3, [&] { runPeer (a, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part) { ours.process (part); }); },
                            [&] { runPeer (b, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part) { theirs.process (juce::dsp::ProcessContextReplacing<float> (part)); }); });
    report (frame, name + "_vs_juce", blockSize, t, numSamples);

    // zita-convolver, its longer partitions on its own threads, waited for.
    Convproc zita;

    if (zita.configure (2, 2, (uint32_t) ir.getNumSamples(), (uint32_t) blockSize, (uint32_t) juce::jmax ((int) Convproc::MINPART, blockSize),
                        Convproc::MAXPART, 0.5f) != 0)
        return;

    for (int c = 0; c < 2; ++c)
        zita.impdata_create ((uint32_t) c, (uint32_t) c, 1, const_cast<float*> (ir.getReadPointer (c)), 0, ir.getNumSamples());

    if (zita.start_process (0, SCHED_OTHER) != 0)
        return;

    auto z = source;
    const auto tz = compare (3, [&] { runPeer (a, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part) { ours.process (part); }); },
                             [&] { runPeer (z, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part)
                                   {
                                       for (size_t c = 0; c < 2; ++c)
                                           std::copy (part.getChannelPointer (c), part.getChannelPointer (c) + blockSize, zita.inpdata ((uint32_t) c));

                                       zita.process (true);

                                       for (size_t c = 0; c < 2; ++c)
                                           std::copy (zita.outdata ((uint32_t) c), zita.outdata ((uint32_t) c) + blockSize, part.getChannelPointer (c));
                                   }); });
    report (frame, name + "_vs_zita", blockSize, tz, numSamples);

    zita.stop_process();

    while (! zita.check_stop())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    zita.cleanup();
}

//==============================================================================
void runMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

juce::String writeAudioFile (const juce::String& name, const juce::AudioSampleBuffer& data)
{
    auto file = orva::FrontendHandler::getAudioFilesFolder().getChildFile (name);
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) data.getNumChannels(), 32, {}, 0));

    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (data, 0, data.getNumSamples());

    return "{AUDIO_FILES}" + name;
}

/** A network of the script effect with one node of the path playing the file. */
nodeloom::DspNetwork* fileNodeNetwork (orva::JavascriptMasterEffect& fx, const juce::String& path, const juce::String& file)
{
    auto n = node (path, "f");
    juce::ValueTree properties ("Properties"), p ("Property");
    p.setProperty ("ID", "File", nullptr);
    p.setProperty ("Value", file, nullptr);
    properties.appendChild (p, nullptr);
    n.appendChild (properties, nullptr);

    juce::ValueTree state ("Processor"), list ("Networks");
    list.appendChild (networkOf ({ n }), nullptr);
    state.appendChild (list, nullptr);
    fx.restoreNetworks (state);
    runMessages();
    return fx.getActiveNetwork();
}

void benchFir (orva::bench::BenchFrame& frame, orva::JavascriptMasterEffect& fx, const juce::AudioSampleBuffer& source, int blockSize)
{
    const auto taps = impulseOf (128.0 / rate);
    auto* network = fileNodeNetwork (fx, "filters.fir", writeAudioFile ("fir_taps.wav", taps));

    if (network == nullptr)
        return;

    network->prepareToPlay (rate, blockSize);
    juce::dsp::FIR::Filter<float> peers[2];

    for (int c = 0; c < 2; ++c)
    {
        peers[c].coefficients = new juce::dsp::FIR::Coefficients<float> (taps.getReadPointer (c), (size_t) taps.getNumSamples());
        peers[c].reset();
    }

    auto ours = source, theirs = source;
    const auto t = compare (repetitions, [&] { runNetwork (*network, ours, blockSize, [] (int) {}); },
                            [&] { runPeer (theirs, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part)
                                  {
                                      for (size_t c = 0; c < 2; ++c)
                                      {
                                          auto channel = part.getSingleChannelBlock (c);
                                          peers[c].process (juce::dsp::ProcessContextReplacing<float> (channel));
                                      }
                                  }); });
    report (frame, "fir_128taps_vs_juce_fir", blockSize, t, (double) source.getNumSamples());
}

void benchReload (orva::bench::BenchFrame& frame, orva::JavascriptMasterEffect& fx)
{
    constexpr int blockSize = 512;
    const auto shortOne = writeAudioFile ("reload_short.wav", impulseOf (0.05));
    const auto longOne = writeAudioFile ("reload_long.wav", impulseOf (6.0));
    auto* network = fileNodeNetwork (fx, "filters.convolution", longOne);

    if (network == nullptr)
        return;

    network->prepareToPlay (rate, blockSize);
    auto file = network->findNodeById ("f")->getValueTree().getChildWithName ("Properties").getChildWithProperty ("ID", "File");

    // The same paced rendering with the 6 s impulse held, then with the file changing under it.
    for (bool reloading : { false, true })
    {
        std::atomic<bool> running { true };
        std::atomic<double> longest { 0.0 }, total { 0.0 };
        std::atomic<int> blocks { 0 }, overOneMs { 0 };

        std::thread audio ([&]
        {
            auto buffer = noise (blockSize);

            while (running.load())
            {
                float* channels[2];
                auto block = stereoBlock (buffer, 0, blockSize, channels);
                const auto start = std::chrono::steady_clock::now();
                network->process (block);
                const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
                longest.store (juce::jmax (longest.load(), elapsed.count()));
                total.store (total.load() + elapsed.count());
                blocks.fetch_add (1);
                overOneMs.fetch_add (elapsed.count() > 0.001 ? 1 : 0);

                // Paced like a device: the block's time, less what it took.
                std::this_thread::sleep_for (std::chrono::duration<double> (juce::jmax (0.0, blockSize / rate - elapsed.count())));
            }
        });

        for (int i = 0; i < 8; ++i)
        {
            if (reloading)
            {
                file.setProperty ("Value", (i % 2) == 0 ? shortOne : longOne, nullptr);
                runMessages();
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (250));
        }

        running = false;
        audio.join();
        frame.report (reloading ? "convolution_reloading_6s_block512" : "convolution_held_6s_block512",
                      { { "longest_block_ms", 1000.0 * longest.load() }, { "mean_block_ms", 1000.0 * total.load() / juce::jmax (1, blocks.load()) },
                        { "blocks_over_1ms", (double) overOneMs.load() }, { "blocks", (double) blocks.load() } });
    }
}

} // namespace

int main()
{
    // The audio files the file nodes read live in a folder of this run.
    const auto appData = juce::File::createTempFile ("nodeloom_filters");
    appData.createDirectory();
    setenv ("OV_APP_DATA_DIR", appData.getFullPathName().toRawUTF8(), 1);

    orva::bench::BenchFrame frame ("nodeloom_filters");
    juce::ScopedNoDenormals noDenormals;
    const auto source = noise ((int) rate * secondsOfAudio);
    stk::Stk::setSampleRate (rate);

    for (int blockSize : { 64, 512 })
    {
        const juce::dsp::ProcessSpec spec { rate, (juce::uint32) blockSize, 2 };

        juce::dsp::FirstOrderTPTFilter<float> firstOrder;
        firstOrder.prepare (spec);
        stk::OnePole onePole[2];
        benchKind<orva::SimpleOnePoleSubType> (frame, source, blockSize, {
            { "juce_first_order", [&] (juce::dsp::AudioBlock<float>& b, double f)
              {
                  firstOrder.setCutoffFrequency ((float) f);
                  firstOrder.process (juce::dsp::ProcessContextReplacing<float> (b));
              } },
            { "stk_one_pole", [&] (juce::dsp::AudioBlock<float>& b, double f)
              {
                  for (size_t c = 0; c < 2; ++c)
                  {
                      onePole[c].setPole (std::exp (-juce::MathConstants<double>::twoPi * f / rate));
                      auto* d = b.getChannelPointer (c);

                      for (size_t i = 0; i < b.getNumSamples(); ++i)
                          d[i] = (float) onePole[c].tick (d[i]);
                  }
              } } });

        juce::dsp::StateVariableTPTFilter<float> svf;
        svf.prepare (spec);
        const PeerRun svfPeer = [&] (juce::dsp::AudioBlock<float>& b, double f)
        {
            svf.setCutoffFrequency ((float) f);
            svf.process (juce::dsp::ProcessContextReplacing<float> (b));
        };
        benchKind<orva::StateVariableFilterSubType> (frame, source, blockSize, { { "juce_svf", svfPeer } });
        benchKind<orva::StateVariableEqSubType> (frame, source, blockSize, { { "juce_svf", svfPeer } });

        juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>> iir;
        iir.prepare (spec);
        stk::BiQuad biquad[2];
        benchKind<orva::StaticBiquadSubType> (frame, source, blockSize, {
            { "juce_iir", [&] (juce::dsp::AudioBlock<float>& b, double f)
              {
                  *iir.state = *juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, f);
                  iir.process (juce::dsp::ProcessContextReplacing<float> (b));
              } },
            { "stk_biquad", [&] (juce::dsp::AudioBlock<float>& b, double f)
              {
                  const auto c = juce::IIRCoefficients::makeLowPass (rate, f);

                  for (size_t ch = 0; ch < 2; ++ch)
                  {
                      biquad[ch].setCoefficients (c.coefficients[0], c.coefficients[1], c.coefficients[2], c.coefficients[3], c.coefficients[4]);
                      auto* d = b.getChannelPointer (ch);

                      for (size_t i = 0; i < b.getNumSamples(); ++i)
                          d[i] = (float) biquad[ch].tick (d[i]);
                  }
              } } });

        juce::dsp::LadderFilter<float> ladder;
        ladder.prepare (spec);
        const PeerRun ladderPeer = [&] (juce::dsp::AudioBlock<float>& b, double f)
        {
            ladder.setCutoffFrequencyHz ((float) f);
            ladder.process (juce::dsp::ProcessContextReplacing<float> (b));
        };
        benchKind<orva::LadderSubType> (frame, source, blockSize, { { "juce_ladder", ladderPeer } });
        benchKind<orva::RingmodFilterSubType> (frame, source, blockSize, {});
        benchKind<orva::MoogFilterSubType> (frame, source, blockSize, { { "juce_ladder", ladderPeer } });
        benchKind<orva::PhaseAllpassSubType> (frame, source, blockSize, {});

        juce::dsp::LinkwitzRileyFilter<float> lr;
        lr.prepare (spec);
        benchKind<orva::LinkwitzRiley> (frame, source, blockSize, {
            { "juce_linkwitz_riley", [&] (juce::dsp::AudioBlock<float>& b, double f)
              {
                  lr.setCutoffFrequency ((float) f);
                  lr.process (juce::dsp::ProcessContextReplacing<float> (b));
              } } });

        for (double seconds : { 0.5, 2.0, 6.0 })
            benchConvolution (frame, source, blockSize, seconds);
    }

    {
        orva::FrontendProcessor engine;
        auto* fx = orva::bench::addCompiledScriptFx (engine, "function prepareToPlay(sampleRate, blockSize)\n{\n}\nfunction processBlock(channels)\n{\n}\n"
                                                             "function onControl(number, value)\n{\n}\n");
        orva::FrontendHandler::getAudioFilesFolder().createDirectory();

        for (int blockSize : { 64, 512 })
            benchFir (frame, *fx, source, blockSize);

        benchReload (frame, *fx);
    }

    appData.deleteRecursively();
    return 0;
}
