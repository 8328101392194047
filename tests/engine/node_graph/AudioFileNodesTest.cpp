// The nodes that read an audio file of the project: the convolution node
// against direct convolution, its resampling and channels, references a
// stored network may not load, and impulses swapped while a thread renders.

#include "tests/engine/node_graph/NetworkRig.h"
#include "tests/engine/node_graph/RenderingThread.h"

#include <random>

#include "engine/node_graph/AudioFileNodes.h"
#include "engine/node_graph/OrvaDspNodeBase.h"
#include "engine/script_processors/modules/JavascriptSynthesiser.h"
#include "tests/engine/sampler/SamplerProject.h"
#include "tests/engine/scripting/api/objects/ObjectTestRig.h"

namespace orva::test
{
namespace
{

using nodeloom::DspNetwork;
using ConvolutionNode = nodeloom::OrvaDspNodeBase<nodeloom::filters::convolution>;

/** Decaying noise, different per channel. */
juce::AudioSampleBuffer impulseOf (int numChannels, int numSamples, unsigned seed = 3)
{
    // The seed is fixed, so the same arguments give the same samples, and a test may build an
    // impulse again instead of keeping it. One generator runs through channel 0 and then channel
    // 1, which is what makes them differ.
    juce::AudioSampleBuffer b (numChannels, numSamples);
    std::minstd_rand r (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);

    // The envelope starts at 1 and nears exp (-3), about 0.05, at the last sample, whatever the
    // length. With the factor 0.05 no sample exceeds 0.05 in size.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, d (r) * 0.05f * std::exp (-3.0f * (float) i / (float) numSamples));

    return b;
}

// Noise between -1 and 1 from a fixed seed. Two calls with the same size give the same signal, so
// a test can render one call and compare with another. Channels are filled one after the other:
// another length keeps the start of channel 0 but changes channel 1.
juce::AudioSampleBuffer noiseOf (int numChannels, int numSamples)
{
    juce::AudioSampleBuffer b (numChannels, numSamples);
    std::minstd_rand r (11);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, d (r));

    return b;
}

/** out[n] = sum of h[k] x[n - k], in double. */
std::vector<double> convolved (const float* x, int n, const float* h, int m)
{
    // The bound k <= i stands for silence before the first sample: y[0] = h[0] x[0] and y[1] =
    // h[0] x[1] + h[1] x[0]. The result is as long as the input, so the tail after its end is left
    // out.
    std::vector<double> y ((size_t) n, 0.0);

    for (int i = 0; i < n; ++i)
        for (int k = 0; k < m && k <= i; ++k)
            y[(size_t) i] += (double) h[k] * (double) x[i - k];

    return y;
}

// A test writes a WAV file into the project's audio folder, builds a network around one node,
// renders through that node and compares with a computed result. The node has the id "conv"
// whatever its type, so the helpers serve the FIR and the file player too.
struct AudioFileNodes : public NetworkRig
{
    AudioFileNodes() { audioFiles.createDirectory(); }

    /** "{AUDIO_FILES}name" of a new file. */
    juce::String write (const juce::String& name, const juce::AudioSampleBuffer& data, double rate = 44100.0)
    {
        // The reference is returned and not the path, because it is what the "File" property
        // takes; absolute paths are refused, as a test below shows.
        writeWav (audioFiles.getChildFile (name), data, rate);
        return "{AUDIO_FILES}" + name;
    }

    /** A chain around the node "conv" of the path with its "File". */
    DspNetwork* build (const juce::String& file, int blockSizeToUse = blockSize, const char* path = "filters.convolution")
    {
        // The property goes into the tree before the network is restored, so the node finds its
        // file while it is created. An empty text gives a node without a file.
        auto conv = node (path, "conv");
        juce::ValueTree p (ids::Property);
        p.setProperty (ids::ID, "File", nullptr);
        p.setProperty (ids::Value, file, nullptr);
        conv.getOrCreateChildWithName (ids::Properties, nullptr).appendChild (p, nullptr);
        auto* n = restore (node ("container.chain", "root", { conv }));
        EXPECT_NE (n, nullptr);
        dispatchWaitingMessages();

        // EXPECT_NE notes a failure but goes on, so a network that couldn't be restored has to be
        // kept from the call here.
        if (n != nullptr)
            n->prepareToPlay (sampleRate, blockSizeToUse);

        return n;
    }

    // The cast to a reference throws for a node of another type, so this serves networks built
    // with the default path. The object lives inside the node and must not be used after it.
    static nodeloom::filters::convolution& convolutionOf (DspNetwork* n)
    {
        return dynamic_cast<ConvolutionNode&> (*n->findNodeById ("conv")).getObject();
    }

    /** The new file's kernel is built on the message thread and taken in at the next block. */
    static void setFile (DspNetwork* n, const juce::String& reference, bool renderABlock = true)
    {
        n->findNodeById ("conv")->getValueTree().getChildWithName (ids::Properties).getChildWithProperty (ids::ID, "File").setProperty (ids::Value, reference, nullptr);
        dispatchWaitingMessages();

        // The output is dropped; the block is there for the node to take in what the message
        // thread built. Pass false while another thread renders the network, or to look at the
        // node before a block has run.
        if (renderABlock)
            render (*n->findNodeById ("conv"), juce::AudioSampleBuffer (2, 64), 64);
    }

    /** The signal through the node in blocks of the size. */
    static juce::AudioSampleBuffer render (nodeloom::NodeBase& node, juce::AudioSampleBuffer signal, int block)
    {
        // The signal is a copy that the node changes in place, so the caller's input stays for the
        // comparison. The last block may be shorter: 6000 samples in blocks of 512 are 11 whole
        // ones and one of 368.
        for (int start = 0; start < signal.getNumSamples(); start += block)
        {
            float* channels[nodeloom::maxChannels];

            for (int c = 0; c < signal.getNumChannels(); ++c)
                channels[c] = signal.getWritePointer (c, start);

            nodeloom::SignalBlock b;
            b.data = channels;
            b.numChannels = signal.getNumChannels();
            b.numSamples = juce::jmin (block, signal.getNumSamples() - start);
            node.process (b);
        }

        return signal;
    }

    // The largest difference between one output channel and the direct convolution of one input
    // channel with one impulse channel. Samples are compared at the same index, so a delay shows
    // as an error. The output must not be longer than the input, which sets the length of the
    // expected values.
    static double maxError (const juce::AudioSampleBuffer& out, int channel, const juce::AudioSampleBuffer& input, int inputChannel,
                            const juce::AudioSampleBuffer& impulse, int impulseChannel)
    {
        const auto expected = convolved (input.getReadPointer (inputChannel), input.getNumSamples(), impulse.getReadPointer (impulseChannel), impulse.getNumSamples());
        double e = 0.0;

        for (int i = 0; i < out.getNumSamples(); ++i)
            e = juce::jmax (e, std::abs ((double) out.getSample (channel, i) - expected[(size_t) i]));

        return e;
    }

    // Declared before audioFiles because members are initialised in this order: the project has to
    // be set up before its audio folder is asked for.
    SamplerProject project { controller, "filternodes" };
    juce::File audioFiles = FrontendHandler::getAudioFilesFolder();
};

TEST_F (AudioFileNodes, ConvolutionIsDirectConvolutionWithoutLatency)
{
    // Impulses of about 31 blocks and about 4 blocks, one shorter than a block, and a single
    // sample, which is a plain gain.
    struct { int impulseLength, block; } cases[] = { { 2000, 64 }, { 2000, 512 }, { 300, 512 }, { 1, 64 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.impulseLength) + " at block " + juce::String (c.block));
        const auto impulse = impulseOf (2, c.impulseLength);
        auto* n = build (write ("ir.wav", impulse), c.block);
        // Each round writes the same file name, so the lengths going from 2000 to 300 to 1 also
        // tell that the new content was read. The comparisons below mean nothing with another
        // kernel, hence ASSERT.
        ASSERT_EQ (convolutionOf (n).getImpulseLength(), c.impulseLength);

        const auto input = noiseOf (2, 6000);
        const auto out = render (*n->findNodeById ("conv"), input, c.block);

        EXPECT_LT (maxError (out, 0, input, 0, impulse, 0), 1e-5);
        EXPECT_LT (maxError (out, 1, input, 1, impulse, 1), 1e-5);
        // Silence would match a silent expectation, so the level is checked on its own.
        EXPECT_GT (out.getMagnitude (0, 0, 6000), 0.01f) << "it sounds";
    }
}

TEST_F (AudioFileNodes, TheImpulseFollowsTheRateAndFillsEveryChannel)
{
    // A 48 kHz file at 44.1 kHz.
    auto* n = build (write ("slow.wav", impulseOf (2, 4800), 48000.0));
    // 4800 samples at 48 kHz last 0.1 s, which is 4410 samples at 44.1 kHz.
    EXPECT_EQ (convolutionOf (n).getImpulseLength(), (int) std::lround (4800.0 * 44100.0 / 48000.0));

    // Four channels with a stereo file: impulses 0, 1, 0, 1. A mono file fills both.
    const auto stereo = impulseOf (2, 700);
    n = build (write ("stereo.wav", stereo));
    auto& node = *n->findNodeById ("conv");
    // Prepared directly and not through the network, which is how the node gets four channels
    // here; render also hands its blocks straight to the node.
    node.prepare ({ 4, 256, 44100.0, &n->getVoiceIndex() });
    const auto input = noiseOf (4, 2000);
    auto out = render (node, input, 256);

    for (int c = 0; c < 4; ++c)
        EXPECT_LT (maxError (out, c, input, c, stereo, c % 2), 1e-5) << c;

    const auto mono = impulseOf (1, 500);
    n = build (write ("mono.wav", mono));
    out = render (*n->findNodeById ("conv"), noiseOf (2, 2000), 512);
    EXPECT_LT (maxError (out, 1, noiseOf (2, 2000), 1, mono, 0), 1e-5);

    // A block of more channels than prepared: the others pass.
    n->findNodeById ("conv")->prepare ({ 1, 512, 44100.0, &n->getVoiceIndex() });
    out = render (*n->findNodeById ("conv"), noiseOf (2, 512), 512);
    // Channel 1 lies beyond the one prepared channel, so it must come out exactly as it went in,
    // not just within a tolerance.
    EXPECT_EQ (out.getSample (1, 100), noiseOf (2, 512).getSample (1, 100));
}

TEST_F (AudioFileNodes, WithoutAFileSilenceAndOnlyPoolReferencesLoad)
{
    // Without a file the convolution gives silence, while the FIR and the file player in the tests
    // below let the signal pass.
    auto* n = build ({});
    auto out = render (*n->findNodeById ("conv"), noiseOf (2, 512), 512);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);

    const auto reference = write ("kept.wav", impulseOf (2, 100));
    setFile (n, reference);
    ASSERT_EQ (convolutionOf (n).getImpulseLength(), 100);

    // The file outside the folder does exist and holds audio, so a refusal can't be mixed up with
    // a missing file. Its 333 samples against the 100 of kept.wav tell which of the two is loaded.
    writeWav (audioFiles.getParentDirectory().getChildFile ("outside.wav"), impulseOf (2, 333));
    // Four ways out of the folder: a pool reference that climbs, a plain relative path, an
    // absolute path, and a reference that enters a subfolder first and then climbs twice.
    const juce::String refused[] = { "{AUDIO_FILES}../outside.wav", "../../outside.wav", audioFiles.getParentDirectory().getChildFile ("outside.wav").getFullPathName(),
                                     "{AUDIO_FILES}sub/../../outside.wav" };

    for (const auto& r : refused)
    {
        setFile (n, r);
        EXPECT_EQ (convolutionOf (n).getImpulseLength(), 100) << r;
        // The length shows that the old kernel still plays, the reference that the node also still
        // holds the old file.
        EXPECT_EQ (convolutionOf (n).getAudioFile()->getBuffer()->reference.getReferenceString(), reference) << r;
    }

    EXPECT_TRUE (nodeloom::AudioFileNodeBase::isAllowedReference ("{PROJECT_FOLDER}ir.wav"));
    EXPECT_FALSE (nodeloom::AudioFileNodeBase::isAllowedReference ("C:\\ir.wav"));
}

TEST_F (AudioFileNodes, ALongImpulseIsSwappedInWhileAThreadRenders)
{
    const auto shortOne = write ("short.wav", impulseOf (2, 200));
    // Six seconds at 44.1 kHz, 264600 samples, against 200 in the short file.
    const auto longOne = write ("long.wav", impulseOf (2, 6 * 44100, 5));
    auto* n = build (shortOne);
    auto& conv = convolutionOf (n);

    {
        RenderingThread audio (*n, 2, blockSize);

        for (int i = 0; i < 6; ++i)
        {
            // No block is rendered from here: the other thread is already inside this network, and
            // a second render would enter the same node at the same time.
            setFile (n, (i % 2) == 0 ? longOne : shortOne, false);
            // The block seen by the first wait may have begun before the file was set; the second
            // wait gives the render a later one to take the kernel in.
            audio.waitForNextBlock();
            audio.waitForNextBlock();
        }

        EXPECT_EQ (audio.stop(), 0) << "the rendering thread allocates nothing";
    }

    // The loop ends with i = 5, an odd round, so short.wav is the last file set and its 200
    // samples must be the length in use. The thread has stopped by now, so nothing renders beside
    // these checks.
    EXPECT_TRUE (conv.isKernelInUse());
    EXPECT_EQ (conv.getImpulseLength(), 200);
}

//==============================================================================
using FirNode = nodeloom::OrvaDspNodeBase<nodeloom::filters::fir_impl<1>>;

TEST_F (AudioFileNodes, TheFirFiltersTwoChannelsWithAtMost128TapsAsTheyAre)
{
    // Before a file the signal passes.
    auto* n = build ({}, blockSize, "filters.fir");
    // A third channel, one more than the FIR filters, shows that the rest is left alone.
    const auto input = noiseOf (3, 1500);
    auto out = render (*n->findNodeById ("conv"), input, 100);
    EXPECT_EQ (out.getSample (0, 700), input.getSample (0, 700));

    // One tap of 0.5 halves channels 0 and 1, channel 2 passes.
    juce::AudioSampleBuffer half (1, 1);
    half.setSample (0, 0, 0.5f);
    setFile (n, write ("half.wav", half));
    out = render (*n->findNodeById ("conv"), input, 100);

    // The first and last sample, and both sides of the border between the first two blocks of 100.
    for (int i : { 0, 99, 100, 1499 })
    {
        // Halving a float of this size is exact, so equality can be asked for.
        EXPECT_EQ (out.getSample (0, i), input.getSample (0, i) * 0.5f) << i;
        EXPECT_EQ (out.getSample (1, i), input.getSample (1, i) * 0.5f) << i;
        EXPECT_EQ (out.getSample (2, i), input.getSample (2, i)) << i;
    }

    // A 300-sample range of a 48 kHz file: its first 128 samples, not resampled.
    const auto taps = impulseOf (2, 300);
    // The expected taps are cut from the impulse by hand. Had the node resampled the 48 kHz file
    // or kept more taps, the comparison with these would fail.
    juce::AudioSampleBuffer first (2, 128);
    first.copyFrom (0, 0, taps, 0, 0, 128);
    first.copyFrom (1, 0, taps, 1, 0, 128);
    n = build (write ("taps.wav", taps, 48000.0), blockSize, "filters.fir");
    auto& fir = dynamic_cast<FirNode&> (*n->findNodeById ("conv")).getObject();
    EXPECT_EQ (fir.getNumTaps(), 128);
    out = render (*n->findNodeById ("conv"), input, 100);
    EXPECT_LT (maxError (out, 0, input, 0, first, 0), 1e-5);
    EXPECT_LT (maxError (out, 1, input, 1, first, 1), 1e-5);

    // Frame by frame the same.
    fir.reset();
    auto frames = input;

    for (int i = 0; i < frames.getNumSamples(); ++i)
    {
        float frame[3] = { frames.getSample (0, i), frames.getSample (1, i), frames.getSample (2, i) };
        n->findNodeById ("conv")->processFrame (frame, 3);
        frames.setSample (0, i, frame[0]);
        frames.setSample (1, i, frame[1]);
    }

    EXPECT_LT (maxError (frames, 1, input, 1, first, 1), 1e-5);
}

TEST_F (AudioFileNodes, ThePerVoiceFirKeepsAHistoryPerVoice)
{
    const auto taps = impulseOf (1, 50);
    const auto reference = write ("taps.wav", taps);
    auto fir = node ("filters.fir", "conv");
    juce::ValueTree p (ids::Property);
    p.setProperty (ids::ID, "File", nullptr);
    p.setProperty (ids::Value, reference, nullptr);
    fir.getOrCreateChildWithName (ids::Properties, nullptr).appendChild (p, nullptr);

    // The network goes into a synthesiser, because there the same path "filters.fir" makes the
    // per-voice node; the test above got the single-voice type from the rig's own holder.
    auto* root = controller.getMainSynthChain();
    auto* factory = root->getFactoryType();
    auto* synth = dynamic_cast<JavascriptSynthesiser*> (factory->createProcessor (factory->getProcessorTypeIndex ("ScriptSynth"), "Synth"));
    ASSERT_NE (synth, nullptr);
    root->getHandler()->add (synth, nullptr);
    synth->restoreNetworks (stateWithNetworks ({ networkTree ("dsp", node ("container.chain", "root", { fir })) }));
    auto* n = synth->getActiveNetwork();
    dispatchWaitingMessages();
    n->prepareToPlay (sampleRate, blockSize);

    auto* firNode = n->findNodeById ("conv");
    EXPECT_TRUE (firNode->isPolyphonic()) << "so that export names it per voice";
    EXPECT_EQ (dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::filters::fir_impl<256>>&> (*firNode).getObject().getNumTaps(), 50);

    // Renders a stretch of the buffer in place through the whole network as one voice. The start
    // lets a voice go on where its last call ended.
    const auto renderVoice = [n] (int voice, juce::AudioSampleBuffer& b, int start, int length)
    {
        float* channels[2] = { b.getWritePointer (0, start), b.getWritePointer (1, start) };
        nodeloom::SignalBlock block;
        block.data = channels;
        block.numChannels = 2;
        block.numSamples = length;
        n->processVoice (voice, block);
    };

    // Voices 3 and 4 take turns: each hears its own history.
    const auto a = noiseOf (2, 200);
    // The same noise with its channels swapped, so the two voices hear different signals and a
    // history taken from the wrong voice shows as an error.
    juce::AudioSampleBuffer b (2, 200);
    b.copyFrom (0, 0, a, 1, 0, 200);
    b.copyFrom (1, 0, a, 0, 0, 200);
    auto outA = a, outB = b;
    // The turns matter at the seam: with 50 taps, sample 100 of voice 3 needs samples 51 to 99 of
    // its own first half, although voice 4 has rendered in between.
    renderVoice (3, outA, 0, 100);
    renderVoice (4, outB, 0, 100);
    renderVoice (3, outA, 100, 100);
    renderVoice (4, outB, 100, 100);
    EXPECT_LT (maxError (outA, 0, a, 0, taps, 0), 1e-5);
    EXPECT_LT (maxError (outB, 0, b, 0, taps, 0), 1e-5);

    // A reset in voice 3 clears its history only.
    {
        // The reset takes no voice, so the scope sets voice 3 in the network's voice index. It
        // ends before the renders below, which name their own voices.
        const nodeloom::VoiceIndex::Scope inVoice (n->getVoiceIndex(), 3);
        firNode->reset();
    }

    // With silent input, sound can come from the history alone: none in voice 3 after its reset,
    // while voice 4 still rings with what it heard last.
    juce::AudioSampleBuffer silence3 (2, 10), silence4 (2, 10);
    silence3.clear();
    silence4.clear();
    renderVoice (3, silence3, 0, 10);
    renderVoice (4, silence4, 0, 10);
    EXPECT_EQ (silence3.getMagnitude (0, 0, 10), 0.0f);
    EXPECT_GT (silence4.getMagnitude (0, 0, 10), 0.0f);
}

//==============================================================================
using FilePlayerNode = nodeloom::OrvaDspNodeBase<nodeloom::core::file_player>;

/** A ramp 0, 1, 2, ... scaled, per channel offset by 1000 × channel. */
juce::AudioSampleBuffer rampFile (int numChannels, int numSamples)
{
    // Neighbouring samples differ by 0.001, so a read that is one sample off misses by far more
    // than the 1e-6 the tests allow.
    juce::AudioSampleBuffer b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, 0.001f * (float) i + (float) c * 0.25f);

    return b;
}

TEST_F (AudioFileNodes, TheFilePlayerLoopsTheFileAtItsOwnSpeedOntoTheSignal)
{
    // Without a file the signal passes.
    auto* n = build ({}, blockSize, "core.file_player");
    auto& player = *n->findNodeById ("conv");
    auto out = render (player, noiseOf (2, 512), 512);
    EXPECT_EQ (out.getSample (1, 300), noiseOf (2, 512).getSample (1, 300));

    // A 22050 Hz file at 44.1 kHz, loaded after prepare: half speed at once,
    // every second sample the mean of two; the loop wraps to the first sample.
    const auto file = rampFile (1, 400);
    setFile (n, write ("slow.wav", file, 22050.0), false);
    // 22050 / 44100 = 0.5 file samples per output sample. It is read before any block runs, so the
    // new rate must not wait for another prepare.
    EXPECT_EQ (dynamic_cast<FilePlayerNode&> (player).getObject().getUptimeDelta(), 0.5);
    player.reset();

    // 400 file samples at half speed fill 800 output samples, exactly one pass of the loop.
    juce::AudioSampleBuffer silence (2, 800);
    silence.clear();
    out = render (player, silence, 64);

    // Output 2k falls on file sample k, and output 2k + 1 halfway to the next: for k = 100 they
    // are 0.1 and 0.1005. The list stops at 398 because sample 399 has no successor in the file;
    // the wrap is checked below.
    for (int k : { 0, 1, 100, 398 })
    {
        EXPECT_NEAR (out.getSample (0, 2 * k), file.getSample (0, k), 1e-6f) << k;
        EXPECT_NEAR (out.getSample (0, 2 * k + 1), 0.5f * (file.getSample (0, k) + file.getSample (0, k + 1)), 1e-6f) << k;
        EXPECT_EQ (out.getSample (1, 2 * k + 1), out.getSample (0, 2 * k + 1)) << "a mono file on both channels";
    }

    // Output 799 reads position 399.5, between the last sample 0.399 and the first sample 0, which
    // gives 0.1995.
    EXPECT_NEAR (out.getSample (0, 799), 0.5f * (file.getSample (0, 399) + file.getSample (0, 0)), 1e-6f) << "the wrap is seamless";

    // The input stays: a ramp of ones plus the file.
    player.reset();
    auto ones = silence;

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, 800);

    out = render (player, ones, 100);
    // Position 100.5 of the file is 0.1005, so the sum is 1.1005; a player that replaced its input
    // would give 0.1005.
    EXPECT_NEAR (out.getSample (0, 201), 1.0f + 0.5f * (file.getSample (0, 100) + file.getSample (0, 101)), 1e-6f);

    // A reference outside the pools is refused: the file plays on.
    const auto outside = writeWav (audioFiles.getParentDirectory().getChildFile ("outside.wav"), rampFile (1, 50), 44100.0);

    for (const auto& refused : { juce::String ("../../outside.wav"), outside.getFullPathName() })
    {
        setFile (n, refused, false);
        player.reset();
        // Taking away the ones leaves the old file's 0.1005 at output 201. The refused file, 50
        // samples long at the full rate, would be at its sample 1 there, with 0.001.
        EXPECT_NEAR (render (player, silence, 64).getSample (0, 201), out.getSample (0, 201) - 1.0f, 1e-6f) << refused;
    }
}

TEST_F (AudioFileNodes, TheFilePlayersPositionIsTheLoopsFraction)
{
    // One second at the processing rate, after 1.5 s.
    auto* n = build (write ("second.wav", rampFile (2, 44100)), blockSize, "core.file_player");
    auto& player = *n->findNodeById ("conv");
    // 66150 samples are 1.5 s. The loop of 44100 has wrapped once and stands at sample 22050, the
    // fraction 0.5.
    juce::AudioSampleBuffer silence (2, 66150);
    silence.clear();
    const auto out = render (player, silence, 441);
    auto* file = dynamic_cast<FilePlayerNode&> (player).getObject().getAudioFile();
    EXPECT_NEAR (file->getPlaybackPosition(), 0.5, 1e-9);
    // Output 44101 is one sample after the wrap, so it equals the file's sample 1.
    EXPECT_EQ (out.getSample (1, 44101), rampFile (2, 44100).getSample (1, 1)) << "channel 1 from the file's channel 1";

    // Frames advance one sample each.
    float frame[2] = {};
    // The frame goes on where the blocks ended, at sample 22050. Its input is zero, so the output
    // is the file's value alone.
    player.processFrame (frame, 2);
    EXPECT_EQ (frame[0], rampFile (2, 44100).getSample (0, 22050));
}

} // namespace
} // namespace orva::test
