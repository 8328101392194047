/*
 * Tests a convolution effect end to end: an impulse is written as a WAV file, loaded by an effect
 * from the factory, and known signals rendered through it are compared with what the impulse
 * should give. Loading needs both sides: rendering runs the fade-out, a loading thread calculates
 * the impulse, and further rendering fades it in, so tests render silence until the effect reports
 * that it runs. The wet signal comes out at one half, hence the 0.5 in the expected values. Later
 * tests cover late or stuck threads, changes during playback, saved state and unusable numbers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/core/processors/FactoryType.h"
#include "engine/core/threads/ThreadStop.h"
#include "engine/modules/effects/convolution_analysis/ConvolutionEffect.h"
#include "tests/ConvolutionSignals.h"
#include "tests/MessageLoop.h"
#include "tests/RealtimeChecks.h"
#include "tests/engine/modules/effects/HeldConvolutionThreads.h"
#include "tests/ScopedProjectHandler.h"
#include "tests/engine/core/TestEngine.h"

namespace orva {
namespace convolution_effect_test {

using Channels = std::vector<std::vector<float>>;

// The position must lie below the length, as it is used as an index unchecked. Convolving with the
// result delays a signal by the position and scales it by the value.
std::vector<float> impulseAt (int length, int position, float value = 1.0f)
{
    std::vector<float> v ((size_t) length, 0.0f);
    v[(size_t) position] = value;
    return v;
}

std::vector<float> noise (size_t n, unsigned seed, float amplitude = 0.5f)
{
    return test::randomSignal (n, seed, 0.0f, amplitude);
}

using test::directConvolution;

// Gives each test its own folder of impulse files and a factory to create effects from. The
// members depend on those declared before them: the owner needs the controller, and the factory
// needs the owner.
class ConvolutionEffectTest : public ::testing::Test
{
protected:
    void SetUp() override { folder.createDirectory(); }
    // Effects are locals of the test bodies, so they are gone before their files are deleted.
    void TearDown() override { folder.deleteRecursively(); }

    /** A 32-bit float WAV file (exact samples) of one channel per vector. */
    juce::String writeWav (const Channels& channels, double rate)
    {
        // The running number gives every file of a test a new name, so loading a second impulse is
        // a real change of file and the first stays intact.
        auto file = folder.getChildFile ("ir" + juce::String (++numFiles) + ".wav");
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) channels.size(), 32, {}, 0));
        // The length is taken from the first channel, so there must be at least one channel and
        // the others must be no shorter.
        juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, channels[(size_t) c][(size_t) i]);

        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        // The writer is destroyed on return, which finishes the file before the caller can hand
        // its path to an effect.
        return file.getFullPathName();
    }

    /** Through the effect factory, prepared and loaded. */
    std::unique_ptr<ConvolutionEffect> make (const juce::String& file, double rate, int blockSize, bool background = false)
    {
        const int index = factory.getProcessorTypeIndex ("Convolution");
        std::unique_ptr<ConvolutionEffect> fx (dynamic_cast<ConvolutionEffect*> (factory.createProcessor (index, "conv")));

        // A factory that doesn't give this effect type is reported as null, which the caller has
        // to check.
        if (fx == nullptr)
            return fx;

        // The thread switch is set before preparing, and the file comes last, when rate and block
        // size are known. An empty file name gives a prepared effect without an impulse.
        fx->setAttribute (ConvolutionEffect::UseBackgroundThread, background ? 1.0f : 0.0f, juce::dontSendNotification);
        fx->prepareToPlay (rate, blockSize);
        fx->setLoadedFile (file);
        return fx;
    }

    /** Renders one block of the signal, starting at its sample s. */
    static void renderBlock (ConvolutionEffect& fx, Channels& io, size_t s, int n)
    {
        // The view points into io, so the output replaces the input in place. Both channels must
        // hold at least s + n samples.
        float* ch[2] = { io[0].data() + s, io[1].data() + s };
        juce::AudioSampleBuffer view (ch, 2, n);
        fx.applyEffect (view, 0, n);
    }

    /** Renders silence until the impulse is in and faded in; false after 10 s. */
    static bool renderUntilRunning (ConvolutionEffect& fx, int blockSize)
    {
        // Silence leaves nothing in the convolvers that could sound in a later render.
        Channels silence (2, std::vector<float> ((size_t) blockSize, 0.0f));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (! fx.isRunning())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            // Waiting alone wouldn't get there: the fades advance only as blocks are rendered. The
            // short sleep leaves time for the loading thread.
            renderBlock (fx, silence, 0, blockSize);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        return true;
    }

    static Channels run (ConvolutionEffect& fx, const Channels& input, int blockSize)
    {
        // Works on a copy, so the test can still compare the output with the input. The last block
        // may be shorter: 12288 samples in blocks of 100 end with one of 88.
        auto io = input;

        for (size_t s = 0; s < io[0].size(); s += (size_t) blockSize)
            renderBlock (fx, io, s, (int) std::min ((size_t) blockSize, io[0].size() - s));

        return io;
    }

    /** run() from cleared convolvers, giving their background threads the
        time an audio device would after each tail block they are handed.
    */
    static Channels runPaced (ConvolutionEffect& fx, const Channels& input, int blockSize)
    {
        auto io = input;
        const auto tail = (size_t) fx.getTailBlockSize();
        // The counts keep running over the life of a convolver, so earlier blocks are subtracted.
        int before[2] = { fx.getConvolver (0)->getNumTailBlocksComputedByThread(),
                          fx.getConvolver (1)->getNumTailBlocksComputedByThread() };
        int handOvers = 0;

        for (size_t s = 0; s < io[0].size(); s += (size_t) blockSize)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

            // Before each block, both threads must have finished all tail blocks handed over so
            // far. After 5 s the render goes on regardless, so a stuck thread can't hang the test.
            for (int ch = 0; ch < 2; ++ch)
                while (fx.getConvolver (ch)->getNumTailBlocksComputedByThread() - before[ch] < handOvers
                       && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));

            const auto n = std::min ((size_t) blockSize, io[0].size() - s);
            renderBlock (fx, io, s, (int) n);

            // A tail block is complete when the render crosses a multiple of its size. With 8192
            // and blocks of 512, the block from 7680 to 8192 gives 1 > 0 and counts one. This
            // needs cleared convolvers, so that s = 0 is the start of a tail block, and render
            // blocks no longer than the tail block.
            if (tail > 0 && (s + n) / tail > s / tail)
                ++handOvers;
        }

        return io;
    }

    // Only a free name is picked here; SetUp() creates the folder.
    juce::File folder { juce::File::createTempFile ("ov_convolution") };
    int numFiles = 0;
    test::TestController tc;
    test::ScopedProjectHandler project { tc };
    test::TestProcessor owner { &tc, "Owner", 16 };
    EffectProcessorChainFactoryType factory { 16, &owner };
};

TEST_F (ConvolutionEffectTest, DelayedImpulseGivesHalfTheDelayedInputForEveryBlockSize)
{
    struct Case
    {
        int irLength, position;
        float value;
        int blockSize;
    };

    // The last case: an impulse no longer than the head block.
    const Case cases[] = { { 4096, 1000, 1.0f, 64 }, { 4096, 1000, 1.0f, 100 }, { 4096, 1000, 1.0f, 512 },
                           { 4096, 1000, 1.0f, 2048 }, { 32, 10, 0.8f, 512 } };

    // Block size 100 isn't a power of two, and 2048 is longer than the delay of 1000, so the
    // delayed copy also starts inside the block it came from.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.irLength) + " samples, block " + juce::String (c.blockSize));

        auto fx = make (writeWav ({ impulseAt (c.irLength, c.position, c.value) }, 48000.0), 48000.0, c.blockSize);
        ASSERT_NE (fx, nullptr);
        ASSERT_TRUE (renderUntilRunning (*fx, c.blockSize));
        EXPECT_EQ (fx->getImpulseLength(), c.irLength);

        // An impulse that fits in one block is convolved without any tail stage, which shows as a
        // tail block size of 0.
        if (c.irLength <= c.blockSize)
        {
            EXPECT_EQ (fx->getTailBlockSize(), 0);
        }

        // How many silent blocks were rendered above depends on thread timing. Clearing makes the
        // render below start from the same state each time.
        fx->voicesKilled();

        const Channels input { noise (3 * 4096, 1), noise (3 * 4096, 2) };
        const auto output = run (*fx, input, c.blockSize);

        // Wet only (DryGain -100 dB), at one half.
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < output[ch].size(); ++i)
            {
                // Nothing may sound before the delay has passed. For the last case, sample 10 is
                // 0.5 * 0.8 = 0.4 times input sample 0.
                const float expected = i < (size_t) c.position ? 0.0f : 0.5f * c.value * input[ch][i - (size_t) c.position];
                ASSERT_NEAR (output[ch][i], expected, 1.0e-5f) << "channel " << ch << ", sample " << i;
            }
    }
}

TEST_F (ConvolutionEffectTest, MonoImpulseFillsBothChannelsAndStereoKeepsThemApart)
{
    const auto mono = make (writeWav ({ impulseAt (256, 3) }, 48000.0), 48000.0, 64);
    const auto stereo = make (writeWav ({ impulseAt (256, 3), impulseAt (256, 7, 0.5f) }, 48000.0), 48000.0, 64);

    for (auto* fx : { mono.get(), stereo.get() })
    {
        ASSERT_TRUE (renderUntilRunning (*fx, 64));
        fx->voicesKilled();
    }

    const Channels input { noise (1024, 3), noise (1024, 4) };
    const auto m = run (*mono, input, 64);
    const auto s = run (*stereo, input, 64);

    // Starting at 16 keeps i - 3 and i - 7 from going below 0.
    for (size_t i = 16; i < 1024; ++i)
    {
        ASSERT_NEAR (m[0][i], 0.5f * input[0][i - 3], 1.0e-6f) << i;
        ASSERT_NEAR (m[1][i], 0.5f * input[1][i - 3], 1.0e-6f) << i;
        ASSERT_NEAR (s[0][i], 0.5f * input[0][i - 3], 1.0e-6f) << i;
        // The right channel has its own delay of 7 and its own level: 0.5 * 0.5 = 0.25.
        ASSERT_NEAR (s[1][i], 0.25f * input[1][i - 7], 1.0e-6f) << i;
    }
}

TEST_F (ConvolutionEffectTest, ImpulseIsResampledToTheEngineRate)
{
    // 44.1 kHz file in an engine at 88.2 kHz: twice as long, the peak twice as late.
    auto fx = make (writeWav ({ impulseAt (4096, 1000) }, 44100.0), 88200.0, 512);
    ASSERT_TRUE (renderUntilRunning (*fx, 512));
    // The ratio is 88200 / 44100 = 2, so 4096 samples become 8192 and the tap at 1000 moves to
    // 2000.
    EXPECT_EQ (fx->getImpulseLength(), 8192);

    fx->voicesKilled();
    Channels io (2, std::vector<float> (8192, 0.0f));
    io[0][0] = io[1][0] = 1.0f;
    const auto out = run (*fx, io, 512);

    // Resampling spreads the single tap over its neighbours, so the test looks for the largest
    // sample and allows a few samples and a tenth of the level around it.
    size_t peak = 0;

    for (size_t i = 0; i < out[0].size(); ++i)
        if (std::abs (out[0][i]) > std::abs (out[0][peak]))
            peak = i;

    EXPECT_NEAR ((double) peak, 2000.0, 4.0);
    EXPECT_NEAR (out[0][peak], 0.5f, 0.05f);
    EXPECT_EQ (out[1], out[0]);
}

TEST_F (ConvolutionEffectTest, RandomImpulseEqualsDirectConvolution)
{
    // Long enough for the caller's stages and the tail partitions.
    auto h = noise (20000, 5, 1.0f);
    double energy = 0.0;

    for (size_t i = 0; i < h.size(); ++i)
    {
        // The decay takes the noise down to about 0.036 of its start at the end, exp (-20000 /
        // 6000), like the response of a room.
        h[i] *= std::exp (-(float) i / 6000.0f);
        energy += (double) h[i] * h[i];
    }

    // Scaled to an energy of 1, so the output level, and with it the error limit below, doesn't
    // depend on the length or decay of the noise.
    for (auto& s : h)
        s = (float) (s / std::sqrt (energy));

    // 28000 samples cover three full tail blocks of 8192 and part of a fourth, so results of the
    // tail stage are heard in the compared range.
    const auto x = noise (28000, 6);
    const auto expected = directConvolution (x, h);
    const auto file = writeWav ({ h }, 48000.0);

    // The result must be the same whichever thread computes the tail and whatever the block size,
    // so all four combinations share one expected signal.
    for (const bool background : { false, true })
        for (const int blockSize : { 64, 512 })
        {
            SCOPED_TRACE (juce::String ("block ") + juce::String (blockSize) + (background ? ", background thread" : ""));

            auto fx = make (file, 48000.0, blockSize, background);
            ASSERT_TRUE (renderUntilRunning (*fx, blockSize));
            EXPECT_EQ (fx->getTailBlockSize(), 8192);
            EXPECT_EQ (fx->getAttribute (ConvolutionEffect::UseBackgroundThread), background ? 1.0f : 0.0f);
            fx->voicesKilled();

            // Offline, the loop would outrun the threads and tail blocks would come too late to be
            // used. The paced render waits for them; without threads there is nothing to wait for.
            const auto out = background ? runPaced (*fx, { x, x }, blockSize) : run (*fx, { x, x }, blockSize);
            double maxError = 0.0;

            for (size_t i = 0; i < x.size(); ++i)
                maxError = std::max (maxError, std::abs ((double) out[0][i] - 0.5 * expected[i]));

            EXPECT_LT (maxError, 1.0e-5);
            // Both channels get the same input and the same mono impulse, so they must match to
            // the bit.
            EXPECT_EQ (out[1], out[0]);
        }
}

TEST_F (ConvolutionEffectTest, ALateBackgroundThreadNeitherSilencesNorBlocksTheAudioThread)
{
    // Two seconds of a decaying response: the tail stage runs on the threads.
    auto h = noise (96000, 23, 1.0f);
    double energy = 0.0;

    for (size_t i = 0; i < h.size(); ++i)
    {
        h[i] *= std::exp (-(float) i / 12000.0f);
        energy += (double) h[i] * h[i];
    }

    // Unit energy again, which keeps the level of each block well above the silence limit used
    // below.
    for (auto& s : h)
        s = (float) (s / std::sqrt (energy));

    constexpr int blockSize = 64;
    auto fx = make (writeWav ({ h }, 48000.0), 48000.0, blockSize, true);
    ASSERT_TRUE (renderUntilRunning (*fx, blockSize));
    ASSERT_EQ (fx->getTailBlockSize(), ConvolutionEffect::maxTailBlockSize);

    // The audio thread waits for a late result a quarter block at most.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (fx->getConvolver (ch)->getMaxWaitMilliseconds(),
                     ConvolutionEffect::maxTailWaitShareOfBlock * 1000.0 * blockSize / 48000.0, 1.0e-9);

    // Four seconds, rendered while the threads don't get to run at all.
    const Channels input { noise (4 * 48000, 24), noise (4 * 48000, 25) };
    auto io = input;
    // Cleared before the threads are held and the watch starts, so that tail periods count from
    // the first input sample and the clearing itself isn't watched.
    fx->voicesKilled();

    {
        // The threads are held before the watch begins and let go after it ends, so only calls
        // made during the render are counted.
        test::HeldConvolutionThreads held;
        realtime_checks::ScopedWatch watch;

        // 192000 samples are exactly 3000 blocks of 64, so there is no short last block to handle.
        for (size_t s = 0; s < io[0].size(); s += blockSize)
            renderBlock (*fx, io, s, blockSize);

        EXPECT_EQ (realtime_checks::blockingCalls.load(), 0) << realtime_checks::lastCall.load();
    }

    // The caller's stages play on: no block goes silent.
    for (size_t s = 0; s < io[0].size(); s += blockSize)
        for (size_t ch = 0; ch < 2; ++ch)
        {
            double sum = 0.0;

            for (size_t i = s; i < s + blockSize; ++i)
                sum += (double) io[ch][i] * io[ch][i];

            // Compares the RMS level of each block on its own; an average over the whole render
            // would hide a single block that dropped out.
            ASSERT_GT (std::sqrt (sum / blockSize), 0.01) << "channel " << ch << ", block at " << s;
        }

    // Every tail period from the third on goes without its result, counted
    // once: when it ends, or when its input finds the queue full (for the
    // last two, before they are played).
    const int handOvers = (int) (io[0].size() / (size_t) ConvolutionEffect::maxTailBlockSize);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_GT (fx->getConvolver (ch)->getNumLateTailBlocks(), 0);
        EXPECT_EQ (fx->getConvolver (ch)->getNumDroppedTailBlocks(), handOvers);
    }
}

TEST_F (ConvolutionEffectTest, ChangingTheImpulseWhileRenderingFadesWithoutAClick)
{
    constexpr int blockSize = 256;
    // 30 ms at 48 kHz are 1440 samples.
    constexpr int fade = 48000 * 30 / 1000;
    constexpr float amplitude = 0.8f;
    const auto sine = [] (size_t i) { return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * (double) i / 48000.0); };

    auto fx = make (writeWav ({ impulseAt (64, 0) }, 48000.0), 48000.0, blockSize);
    ASSERT_TRUE (renderUntilRunning (*fx, blockSize));

    // The wet signal moves at most this much per sample.
    const float steadyStep = 0.5f * amplitude * 2.0f * juce::MathConstants<float>::pi * 100.0f / 48000.0f;

    std::vector<float> out;
    size_t change = 0, i = 0;
    bool changed = false;
    int blocksRunning = 0;
    Channels io (2, std::vector<float> (blockSize));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    // Render on; after a quarter second load a quieter impulse, then render
    // until it plays and a further 40 blocks.
    while (blocksRunning < 40)
    {
        ASSERT_LT (std::chrono::steady_clock::now(), deadline);

        // Tested at block starts only, so the change comes at 47 * 256 = 12032. As i equals the
        // number of samples collected, change is also the index in the output where the fade-out
        // begins.
        if (! changed && i >= 12000)
        {
            fx->setLoadedFile (writeWav ({ impulseAt (64, 0, 0.5f) }, 48000.0));
            change = i;
            changed = true;
        }

        // The phase follows the overall position i + k. Restarting it with each block would put
        // steps into the input that the test would take for clicks.
        for (size_t k = 0; k < (size_t) blockSize; ++k)
            io[0][k] = io[1][k] = sine (i + k);

        renderBlock (*fx, io, 0, blockSize);
        out.insert (out.end(), io[0].begin(), io[0].end());
        i += blockSize;

        // While the new impulse isn't in yet, a pause gives the loading thread time. Blocks count
        // only once the old fade-out is over and the effect runs again, so the 40 all play the new
        // impulse at full level.
        if (! fx->isRunning())
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        else if (changed && out.size() > change + (size_t) fade)
            ++blocksRunning;
    }

    // No sample-to-sample step beyond what the sine and a 30 ms fade of it give.
    float largestStep = 0.0f;

    for (size_t k = 1; k < out.size(); ++k)
        largestStep = std::max (largestStep, std::abs (out[k] - out[k - 1]));

    // The limit comes to about 0.0060. A hard cut at the peak of the wet signal would be a step of
    // 0.4.
    EXPECT_LT (largestStep, 1.1f * steadyStep + 0.5f * amplitude / (float) fade);

    // The fade-out takes 30 ms: half way it is at half level, then the output is silent.
    EXPECT_NEAR (out[change + fade / 2], 0.5f * 0.5f * sine (change + fade / 2), 2.0e-3f);
    EXPECT_EQ (out[change + fade + 1], 0.0f);

    // The fade-in takes 30 ms from the first sound of the new impulse.
    size_t start = change + fade;

    // When the new impulse begins to sound depends on the loading thread, so the start is found in
    // the output instead of calculated.
    while (start < out.size() && out[start] == 0.0f)
        ++start;

    // Makes sure the samples looked at below exist, past the fade-in and its extra block.
    ASSERT_LT (start + 2 * (size_t) fade, out.size());

    // The new impulse has half the level, so the wet signal settles at 0.5 * 0.5 = 0.25 of the
    // sine. One block of margin follows the fade before samples are compared.
    for (size_t k = start + (size_t) fade + blockSize; k < out.size(); ++k)
        ASSERT_NEAR (out[k], 0.25f * sine (k), 1.0e-4f) << k - start;

    // Full level would reach 0.2. Half way through the fade at most about 0.1 is due, so the limit
    // of 0.12 catches an impulse that comes in too fast.
    EXPECT_LT (std::abs (out[start + fade / 2]), 0.6f * 0.25f * amplitude);
}

TEST_F (ConvolutionEffectTest, AbortedRecalculationIsFollowedByTheNewerOne)
{
    constexpr int blockSize = 128;
    auto fx = make (writeWav ({ impulseAt (4096, 1000) }, 48000.0), 48000.0, blockSize);
    ASSERT_TRUE (renderUntilRunning (*fx, blockSize));

    Channels silence (2, std::vector<float> (blockSize, 0.0f));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    {
        // The calculation stops at the loaded file while this lock is held.
        const juce::ScopedLock sl (fx->getFileLock());
        // This request only gets the calculation going; its high cut must not be heard in the end.
        fx->setAttribute (ConvolutionEffect::HiCut, 5000.0f, juce::dontSendNotification);

        // The calculation starts only after the fade-out, so blocks have to be rendered until it
        // is under way and waits for the lock.
        while (! fx->isLoading())
        {
            ASSERT_LT (std::chrono::steady_clock::now(), deadline);
            renderBlock (*fx, silence, 0, blockSize);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        // A newer request while the first calculation runs.
        fx->setAttribute (ConvolutionEffect::HiCut, 20000.0f, juce::dontSendNotification);
        fx->setAttribute (ConvolutionEffect::Damping, -6.0f, juce::dontSendNotification);
    }

    ASSERT_TRUE (renderUntilRunning (*fx, blockSize));
    fx->voicesKilled();

    Channels io (2, std::vector<float> (4096, 0.0f));
    io[0][0] = io[1][0] = 1.0f;
    const auto out = run (*fx, io, blockSize);

    // Damped but not high-cut: a single tap at 1000.
    const float d = std::pow (10.0f, -6.0f / 20.0f);
    // The damping factor is d = 0.501 for -6 dB. It falls along the impulse from 1 towards d: at
    // 1000 of 4096 it is 0.377 * 0.499 + 0.501 = 0.689, so the tap sounds at 0.345.
    const float gain = std::exp (-4.0f * 1000.0f / 4096.0f) * (1.0f - d) + d;

    // Had the first high cut of 5000 Hz remained, the tap would be spread over its neighbours,
    // which must be 0 here.
    for (size_t i = 0; i < out[0].size(); ++i)
        ASSERT_NEAR (out[0][i], i == 1000 ? 0.5f * gain : 0.0f, 1.0e-5f) << i;
}

// A host that unloads the effect while its loading thread is stuck in a job
// gets it back after the bound; the thread ends later without touching it.
TEST_F (ConvolutionEffectTest, DeletedWhileItsLoadingThreadIsStuckItWaitsOnlyABound)
{
    // Static, as the hook captures nothing, and as the thread may still read them after the effect
    // is gone. They are set again below because static values survive a repeated run of the test.
    static std::atomic<bool> held { true };
    static std::atomic<int> numHeld { 0 };
    held = true;
    numHeld = 0;

    ConvolutionEffect::setLoadingJobHook ([]
    {
        ++numHeld;
        // The hook gives up after 60 s, so a failing test can't leave the thread stuck for good.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

        while (held && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });

    // A failed ASSERT returns from the test at once; the destructor still frees the thread and
    // removes the hook, which would otherwise hold the loading jobs of later tests.
    struct HookRemover
    {
        ~HookRemover()
        {
            held = false;
            ConvolutionEffect::setLoadingJobHook (nullptr);
        }
    } removeHook;

    constexpr int blockSize = 128;
    auto fx = make (writeWav ({ impulseAt (4096, 1000) }, 48000.0), 48000.0, blockSize);
    ASSERT_NE (fx, nullptr);

    // The calculation starts once the audio thread has faded out.
    Channels silence (2, std::vector<float> (blockSize, 0.0f));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while (numHeld.load() == 0)
    {
        ASSERT_LT (std::chrono::steady_clock::now(), deadline) << "the thread reached its job";
        renderBlock (*fx, silence, 0, blockSize);
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    // The thread object is kept for good when it doesn't stop, so this stays valid.
    const auto& thread = fx->getLoadingThread();
    // Threads kept by other tests may still be running, so the count is compared with its value
    // from before.
    const auto keptBefore = ThreadStop::getNumKeptThreadsRunning();
    // Shortens the wait of the destructor to 100 ms, far below the 60 s after which the hook lets
    // go by itself.
    fx->loadingStopTimeoutMs = 100;
    fx = nullptr;

    EXPECT_TRUE (held.load()) << "back before the thread was let go";
    // The flag alone doesn't prove an early return, since it would also be set after the hook had
    // timed out. The raised count shows that the thread was still running when the destructor came
    // back.
    EXPECT_EQ (ThreadStop::getNumKeptThreadsRunning(), keptBefore + 1);

    held = false;
    EXPECT_TRUE (thread.waitForThreadToExit (10000));
    EXPECT_EQ (ThreadStop::getNumKeptThreadsRunning(), keptBefore);
    EXPECT_EQ (numHeld.load(), 1);
}

TEST_F (ConvolutionEffectTest, ProcessInputFadesTheWetSignalOutAndIn)
{
    constexpr int blockSize = 64;
    constexpr int fade = 1440;
    auto fx = make (writeWav ({ impulseAt (16, 0) }, 48000.0), 48000.0, blockSize);
    ASSERT_TRUE (renderUntilRunning (*fx, blockSize));

    // Constant input of 1 makes the output show the fade curve itself. 5760 samples are four times
    // the fade, so the last sample is well past it.
    Channels dc (2, std::vector<float> (4 * fade, 1.0f));

    fx->setAttribute (ConvolutionEffect::ProcessInput, 0.0f, juce::dontSendNotification);
    auto out = run (*fx, dc, blockSize);

    EXPECT_NEAR (out[0][0], 0.5f, 1.0e-3f);
    EXPECT_NEAR (out[0][fade / 2], 0.25f, 1.0e-3f);
    // Exactly 0: at -100 dB the dry path adds nothing, not even the 0.00001 that this gain would
    // give.
    EXPECT_EQ (out[0][fade + 1], 0.0f);
    EXPECT_EQ (out[0].back(), 0.0f);

    // The dry signal stays, at its own gain.
    fx->setAttribute (ConvolutionEffect::DryGain, 0.0f, juce::dontSendNotification);
    fx->setAttribute (ConvolutionEffect::ProcessInput, 1.0f, juce::dontSendNotification);
    out = run (*fx, dc, blockSize);

    // The dry signal at 0 dB gives 1.0 and the wet signal, faded in again, 0.5.
    EXPECT_NEAR (out[0].back(), 1.5f, 1.0e-3f);
    EXPECT_TRUE (fx->isRunning());
}

TEST_F (ConvolutionEffectTest, NonRealtimeRenderingComputesTheTailOnTheCaller)
{
    // The impulse is short enough to need no tail stage, yet the threads must run as soon as the
    // switch is on.
    auto fx = make (writeWav ({ impulseAt (64, 0) }, 48000.0), 48000.0, 64, true);
    EXPECT_EQ (fx->getAttribute (ConvolutionEffect::UseBackgroundThread), 1.0f);

    EXPECT_EQ (fx->getLoadingThread().getThreadName(), "Convolution Impulse Calculation");
    EXPECT_TRUE (fx->getLoadingThread().isThreadRunning());

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (fx->getConvolver (ch)->getBackgroundThread().getThreadName(), "Convolution Background Thread");
        EXPECT_TRUE (fx->getConvolver (ch)->getBackgroundThread().isThreadRunning());
    }

    fx->nonRealtimeModeChanged (true);
    // The switch reads as off, and is saved as off, for as long as offline rendering lasts.
    EXPECT_EQ (fx->getAttribute (ConvolutionEffect::UseBackgroundThread), 0.0f);
    EXPECT_EQ (fx->exportAsValueTree().getProperty ("UseBackgroundThread"), juce::var (0.0));

    fx->nonRealtimeModeChanged (false);
    // The user's setting is remembered through the offline phase and comes back by itself.
    EXPECT_EQ (fx->getAttribute (ConvolutionEffect::UseBackgroundThread), 1.0f);

    // A new FFT type keeps the switch on the new convolvers.
    fx->setAttribute (ConvolutionEffect::FFTType, 3.0f, juce::dontSendNotification);
    EXPECT_EQ (fx->getAttribute (ConvolutionEffect::FFTType), 3.0f);
    EXPECT_EQ (fx->getAttribute (ConvolutionEffect::UseBackgroundThread), 1.0f);
    ASSERT_TRUE (renderUntilRunning (*fx, 64));
}

// Loading an impulse starts a fade-out that only the audio thread runs, and
// the loading thread looks for work every 100 ms: an offline render, far
// faster than that, would play dry. Prepared for offline rendering, the
// effect ends the fade and returns with the impulse in place.
TEST_F (ConvolutionEffectTest, OfflinePreparationReturnsWithTheImpulseInPlace)
{
    auto fx = make (writeWav ({ impulseAt (64, 8, 0.5f) }, 48000.0), 48000.0, 64);
    ASSERT_NE (fx, nullptr);

    // The same call is made twice, first in real time and then offline, so that the mode is the
    // only difference.
    fx->prepareToPlay (48000.0, 64);
    EXPECT_EQ (fx->getImpulseLength(), 0) << "in real time the fade-out comes first";

    tc.getSampleManager().setNonRealtime (true);
    fx->prepareToPlay (48000.0, 64);
    EXPECT_EQ (fx->getImpulseLength(), 64);
    // Set back at once, so the blocks below are rendered in real time mode again.
    tc.getSampleManager().setNonRealtime (false);

    // The first block convolves: a click comes back 8 samples later (faded
    // in, as convolvers starting from silence are).
    Channels io (2, std::vector<float> (64, 0.0f));
    // The tap at 8 returns the click from 32 at 40, still inside this block. Its full level would
    // be 0.25, but the fade-in has barely begun, so only its presence is checked.
    io[0][32] = io[1][32] = 1.0f;
    renderBlock (*fx, io, 0, 64);
    EXPECT_GT (io[0][40], 0.0f);
    EXPECT_GT (io[1][40], 0.0f);
    EXPECT_TRUE (renderUntilRunning (*fx, 64));
}

TEST_F (ConvolutionEffectTest, FFTTypeRebuildsTheConvolversOnlyWhenItChanges)
{
    auto fx = make (writeWav ({ impulseAt (256, 5) }, 48000.0), 48000.0, 64);
    ASSERT_TRUE (renderUntilRunning (*fx, 64));
    ASSERT_EQ (fx->getImpulseLength(), 256);

    // Latency, ImpulseLength, HiCut and Damping recalculate; ImpulseLength still reads 1.
    fx->setAttribute (ConvolutionEffect::ImpulseLength, 0.5f, juce::dontSendNotification);
    EXPECT_EQ (fx->getAttribute (ConvolutionEffect::ImpulseLength), 1.0f);
    EXPECT_FALSE (fx->isRunning());
    ASSERT_TRUE (renderUntilRunning (*fx, 64));

    // The same type: the convolvers keep their impulse and keep playing.
    fx->setAttribute (ConvolutionEffect::FFTType, 0.0f, juce::dontSendNotification);
    EXPECT_TRUE (fx->isRunning());
    EXPECT_EQ (fx->getImpulseLength(), 256);

    // Another type: two new, empty convolvers, then the impulse again.
    fx->setAttribute (ConvolutionEffect::FFTType, 2.0f, juce::dontSendNotification);
    // The new convolvers are in place as soon as the call returns, while their impulse has to be
    // loaded again, so the length reads 0 until then.
    EXPECT_FALSE (fx->isRunning());
    EXPECT_EQ (fx->getImpulseLength(), 0);
    EXPECT_TRUE (fx->getConvolver (0)->isEmpty());
    EXPECT_TRUE (fx->getConvolver (1)->isEmpty());
    EXPECT_EQ (fx->getConvolver (1)->getFFTType(), 2);

    ASSERT_TRUE (renderUntilRunning (*fx, 64));
    EXPECT_EQ (fx->getImpulseLength(), 256);

    fx->voicesKilled();
    Channels io (2, std::vector<float> (512, 0.0f));
    io[0][0] = io[1][0] = 1.0f;
    const auto out = run (*fx, io, 64);
    EXPECT_NEAR (out[0][5], 0.5f, 1.0e-5f);
    EXPECT_NEAR (out[1][5], 0.5f, 1.0e-5f);
}

TEST_F (ConvolutionEffectTest, StateRoundTripsWithTheImpulseFile)
{
    auto original = make (writeWav ({ impulseAt (512, 20) }, 48000.0), 48000.0, 64);
    // Parameters are given by index, so renumbering them in the effect changes what is covered
    // here.
    const std::pair<int, float> changes[] = { { 0, -6.0f }, { 1, -3.0f }, { 2, 128.0f }, { 5, 1.0f },
                                              { 6, 20.0f }, { 7, 8000.0f }, { 8, -12.0f }, { 9, 1.0f } };

    for (auto [index, value] : changes)
        original->setAttribute (index, value, juce::dontSendNotification);

    // The end is exclusive: 300 - 10 = 290 samples of the 512 in the file.
    original->setRange ({ 10, 300 });

    const auto first = original->exportAsValueTree();
    EXPECT_EQ (first.getProperty ("ImpulseLength"), juce::var (1.0));
    EXPECT_EQ (first.getProperty ("min"), juce::var (10));
    EXPECT_EQ (first.getProperty ("max"), juce::var (300));

    // Starts without a file, so both the impulse and its range have to come from the saved state.
    auto restored = make ({}, 48000.0, 64);
    restored->restoreFromValueTree (first);
    const auto second = restored->exportAsValueTree();
    EXPECT_TRUE (first.isEquivalentTo (second)) << first.toXmlString() << "\n" << second.toXmlString();

    // The restored range is used: 290 samples of the file.
    ASSERT_TRUE (renderUntilRunning (*restored, 64));
    EXPECT_EQ (restored->getImpulseLength(), 290);

    // Missing keys: most read as 0, Predelay, HiCut and FFTType as their defaults.
    auto sparse = make ({}, 48000.0, 64);
    sparse->restoreFromValueTree (juce::ValueTree ("Processor").setProperty ("Type", "Convolution", nullptr));
    // 0 dB is unity gain, so a state without this key plays the dry signal, whereas a newly
    // created effect mutes it.
    EXPECT_EQ (sparse->getAttribute (ConvolutionEffect::DryGain), 0.0f);
    EXPECT_EQ (sparse->getAttribute (ConvolutionEffect::ProcessInput), 0.0f);
    EXPECT_EQ (sparse->getAttribute (ConvolutionEffect::HiCut), 20000.0f);
    EXPECT_EQ (sparse->getAttribute (ConvolutionEffect::FFTType), 0.0f);
    EXPECT_EQ (sparse->getAttribute (ConvolutionEffect::ImpulseLength), 1.0f);
}

TEST_F (ConvolutionEffectTest, ShapingTheImpulseRefusesParametersThatAreNotFinite)
{
    juce::AudioSampleBuffer original (2, 2000);

    for (int c = 0; c < 2; ++c)
    {
        // A seed per channel makes the two differ, so a mix-up of channels would show.
        const auto n = noise (2000, 7u + (unsigned) c);
        original.copyFrom (c, 0, n.data(), 2000);
    }

    // Being constexpr, these can be used in the lambdas below without a capture.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* what;
        std::function<void (juce::AudioSampleBuffer&)> apply;
    };

    // Each leaves the impulse as it was.
    const Case cases[] = {
        { "damping NaN", [] (auto& b) { ConvolutionEffect::applyDamping (b, nan); } },
        { "damping inf", [] (auto& b) { ConvolutionEffect::applyDamping (b, inf); } },
        { "damping -inf", [] (auto& b) { ConvolutionEffect::applyDamping (b, -inf); } },
        { "damping above unity", [] (auto& b) { ConvolutionEffect::applyDamping (b, 2.0f); } },
        { "damping negative", [] (auto& b) { ConvolutionEffect::applyDamping (b, -1.0f); } },
        { "high cut NaN", [] (auto& b) { ConvolutionEffect::applyHighCut (b, (double) nan, 48000.0); } },
        { "high cut inf", [] (auto& b) { ConvolutionEffect::applyHighCut (b, (double) inf, 48000.0); } },
        { "high cut -inf", [] (auto& b) { ConvolutionEffect::applyHighCut (b, -(double) inf, 48000.0); } },
    };

    for (const auto& c : cases)
    {
        // Each case shapes a fresh copy. Samples are compared exactly, as even a nearly neutral
        // filter would change some.
        juce::AudioSampleBuffer impulse (original);
        c.apply (impulse);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < impulse.getNumSamples(); ++i)
                ASSERT_EQ (impulse.getSample (ch, i), original.getSample (ch, i)) << c.what << " at " << i;
    }

    // A rate that is not finite and positive counts as 44100; a frequency
    // outside the range is limited to it.
    juce::AudioSampleBuffer reference (original);
    ConvolutionEffect::applyHighCut (reference, 1000.0, 44100.0);
    juce::AudioSampleBuffer lowest (original);
    ConvolutionEffect::applyHighCut (lowest, 20.0, 44100.0);

    // The first three must give the same result as 1000 Hz at 44100; the last is below the range
    // and must give the same as 20 Hz.
    const std::pair<double, double> limited[] = { { 1000.0, (double) nan }, { 1000.0, (double) inf }, { 1000.0, 0.0 },
                                                  { -5000.0, 44100.0 } };

    for (auto [frequency, rate] : limited)
    {
        juce::AudioSampleBuffer impulse (original);
        ConvolutionEffect::applyHighCut (impulse, frequency, rate);
        const auto& expected = frequency < 20.0 ? lowest : reference;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < impulse.getNumSamples(); ++i)
                ASSERT_EQ (impulse.getSample (ch, i), expected.getSample (ch, i)) << frequency << " Hz at " << rate;
    }
}

TEST_F (ConvolutionEffectTest, ResamplingKeepsTheImpulseWithinItsLongestLength)
{
    juce::AudioSampleBuffer source (1, 1000);

    for (int i = 0; i < 1000; ++i)
        source.setSample (0, i, (float) std::sin (0.01 * i));

    // Answers false throughout, and each call below is expected to complete and return true.
    const auto never = [] { return false; };

    struct Case
    {
        double ratio;
        int expectedLength;
    };

    // A file that states a rate of a few hertz asks for a ratio this large.
    const Case cases[] = { { 1.0e7, ConvolutionEffect::maxImpulseLength },
                           { 1.0e12, ConvolutionEffect::maxImpulseLength },
                           { 4.0, 4000 },
                           { std::numeric_limits<double>::quiet_NaN(), 1000 },
                           { std::numeric_limits<double>::infinity(), 1000 },
                           { -2.0, 1000 },
                           { 0.0, 1000 } };

    for (const auto& c : cases)
    {
        juce::AudioSampleBuffer result;
        ASSERT_TRUE (ConvolutionEffect::resampleImpulse (source, {}, c.ratio, result, never)) << c.ratio;
        // The source is mono, and the result has both channels filled all the same.
        ASSERT_EQ (result.getNumChannels(), 2) << c.ratio;
        EXPECT_EQ (result.getNumSamples(), c.expectedLength) << c.ratio;

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (result.getReadPointer (ch), result.getNumSamples());
            EXPECT_TRUE (std::isfinite (range.getStart()) && std::isfinite (range.getEnd())) << c.ratio;
        }
    }
}

TEST_F (ConvolutionEffectTest, SamplesThatAreNotFiniteInTheFileAreLeftOut)
{
    auto ir = impulseAt (1024, 100, 0.5f);
    // A 32-bit float file stores these values as they are. One of them left in the impulse would
    // spread through the transform of its whole block and reach far more than one output sample.
    ir[10] = std::numeric_limits<float>::quiet_NaN();
    ir[500] = std::numeric_limits<float>::infinity();
    ir[900] = -std::numeric_limits<float>::infinity();

    auto fx = make (writeWav ({ ir }, 48000.0), 48000.0, 64);
    ASSERT_NE (fx, nullptr);
    ASSERT_TRUE (renderUntilRunning (*fx, 64));

    Channels input (2, std::vector<float> (4096, 0.0f));
    // Only silence has gone through so far, so the click meets an empty history and no clearing is
    // needed first.
    input[0][0] = input[1][0] = 1.0f;
    const auto out = run (*fx, input, 64);

    // Only the finite impulse at 100 is heard: half of it, through the wet path.
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < out[(size_t) c].size(); ++i)
            ASSERT_NEAR (out[(size_t) c][i], i == 100 ? 0.25f : 0.0f, 1.0e-4f) << c << " " << i;
}

// One effect goes through all cases in turn, and settings add up: the thread switch is applied to
// the convolvers that the FFT type case created.
TEST_F (ConvolutionEffectTest, ImpulseChangesFromTheAudioThreadWaitForTheMessageThread)
{
    auto fx = make (writeWav ({ impulseAt (1024, 100) }, 48000.0), 48000.0, 64);
    ASSERT_TRUE (renderUntilRunning (*fx, 64));
    tc.prepareToPlay (48000.0, 64);

    struct Case
    {
        int index;
        float value;
    };

    // Every one of these rebuilds the impulse or the convolvers, or switches threads.
    const Case cases[] = { { ConvolutionEffect::HiCut, 8000.0f }, { ConvolutionEffect::Damping, -6.0f },
                           { ConvolutionEffect::Latency, 64.0f }, { ConvolutionEffect::ImpulseLength, 1.0f },
                           { ConvolutionEffect::FFTType, 3.0f }, { ConvolutionEffect::UseBackgroundThread, 1.0f },
                           { ConvolutionEffect::ProcessInput, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (fx->getIdentifierForParameterIndex (c.index).toString());
        bool runningAfterRequest = false;

        std::thread audio ([&]
        {
            juce::AudioSampleBuffer buffer (2, 64);
            juce::MidiBuffer midi;
            tc.processBlock (buffer, midi); // makes this an audio thread
            fx->setAttribute (c.index, c.value, juce::dontSendNotification);
            runningAfterRequest = fx->isRunning();
        });
        // After the join the flag can be read without a lock. This thread hasn't handled messages
        // since the request, so the change can't have been applied yet.
        audio.join();

        // Requested, reported, not yet applied: the impulse still plays.
        EXPECT_TRUE (runningAfterRequest);
        EXPECT_TRUE (fx->isAttributeChangePending (c.index));
        // The requested value reads back before it takes effect, so a caller doesn't see the old
        // one in between.
        EXPECT_EQ (fx->getAttribute (c.index), c.value);

        ASSERT_TRUE (test::pumpUntil ([&] { return ! fx->isAttributeChangePending (c.index); }));
        EXPECT_EQ (fx->getAttribute (c.index), c.value);

        // Its own case has switched the input off; the wait below needs the effect to run again.
        if (c.index == ConvolutionEffect::ProcessInput)
            fx->setAttribute (c.index, 1.0f, juce::dontSendNotification);

        // The next case must begin with a playing impulse, or its check that the request didn't
        // stop it would fail.
        ASSERT_TRUE (renderUntilRunning (*fx, 64));
    }

    EXPECT_EQ (fx->getConvolver (0)->getFFTType(), 3);
    EXPECT_TRUE (fx->getConvolver (0)->getBackgroundThread().isThreadRunning());
}

} // namespace convolution_effect_test
} // namespace orva
