#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/modules/modulators/AudioFileEnvelope.h"
#include "engine/modules/synths/AudioLooper.h"
#include "engine/modules/synths/SineSynth.h"
#include "tests/ScopedProjectHandler.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/modules/StressRender.h"
#include "tests/TestHelpers.h"

namespace orva {
namespace {

constexpr double loadingRate = 44100.0;
constexpr int loadingBlockSize = 256;

/** A mono WAV holding a constant level. */
juce::File writeLevelWav (const juce::File& file, int numSamples, float level)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), loadingRate, 1, 32, {}, 0));
    juce::AudioBuffer<float> buffer (1, numSamples);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), level, numSamples);
    writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    return file;
}

/** A mono WAV of a cosine with a period of 100 samples at half level: it
    starts at its peak, so a note stuck at its start plays a constant. */
juce::File writeCosineWav (const juce::File& file, int numSamples)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), loadingRate, 1, 32, {}, 0));
    juce::AudioBuffer<float> buffer (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / 100.0f));

    writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    return file;
}

/** An audio loop player alone, rendered at host block 64 on an audio thread
    of its own while this thread changes its file. */
struct LooperRig
{
    explicit LooperRig (const juce::File& file)
    {
        looper = new AudioLooper (&tc, "looper", 8);
        tc.getMainSynthChain()->getHandler()->add (looper, nullptr);
        looper->ensureDefaultEnvelope();
        tc.prepareToPlay (loadingRate, test::StressRender::blockSize);
        looper->setLoadedFile (file.getFullPathName());
    }

    /** A note every 10 blocks, each held for 30 blocks (the file lasts far longer). */
    static void midi (int block, juce::MidiBuffer& m)
    {
        if (block >= 2 && (block - 2) % 10 == 0)
            m.addEvent (juce::MidiMessage::noteOn (1, 60 + ((block - 2) / 10) % 4, (juce::uint8) 100), 0);

        if (block >= 32 && (block - 32) % 10 == 0)
            m.addEvent (juce::MidiMessage::noteOff (1, 60 + ((block - 32) / 10) % 4), 0);
    }

    test::SynthController tc;
    test::ScopedProjectHandler project { tc };
    AudioLooper* looper = nullptr;
    test::StressRender render { tc, midi };
};

class AudioLooperFileChangeTest : public ::testing::Test
{
protected:
    AudioLooperFileChangeTest()
    {
        folder.createDirectory();
        fileA = writeCosineWav (folder.getChildFile ("a.wav"), 88200);
        fileB = writeCosineWav (folder.getChildFile ("b.wav"), 88200);
    }

    ~AudioLooperFileChangeTest() override { folder.deleteRecursively(); }

    juce::File folder { juce::File::createTempFile ("ov_looper_change") };
    juce::File fileA, fileB;
};

TEST_F (AudioLooperFileChangeTest, FilesChangeWhileNotesPlay)
{
    LooperRig rig (fileA);

    // Both files hold the same sound: every change must go unheard. The test
    // keeps both in the pool, so that a change finds its file there.
    auto* pool = AudioSampleProcessor::getAudioFilePool (&rig.tc);
    ASSERT_NE (pool, nullptr);
    const PoolReference refA (&rig.tc, fileA.getFullPathName(), FileHandlerBase::AudioFiles);
    const PoolReference refB (&rig.tc, fileB.getFullPathName(), FileHandlerBase::AudioFiles);
    const auto keepA = pool->loadEntry (refA);
    const auto keepB = pool->loadEntry (refB);

    const int blocks = rig.render.run (10000, [&] (int i)
    {
        switch (i % 4)
        {
            case 0:  rig.looper->setLoadedFile (fileB.getFullPathName()); break;
            case 1:  rig.looper->setLoadedFile (fileA.getFullPathName()); break;
            case 2:  rig.looper->setRange ({ 0, 88200 }); break;
            default: rig.looper->entryReloaded (refA); break;
        }
    });

    const auto changed = rig.render.getOutput();

    LooperRig reference (fileA);
    reference.render.run (0, {}, blocks);
    const auto& unchanged = reference.render.getOutput();

    ASSERT_GT (test::StressRender::peak (unchanged), 0.05f);
    ASSERT_EQ (changed.size(), unchanged.size());
    test::StressRender::expectNoClick (changed, unchanged, 1.5f);

    // No block went silent and no note stuck: the same samples as without changes.
    float largestDifference = 0.0f;

    for (size_t i = 0; i < changed.size(); ++i)
        largestDifference = std::max (largestDifference, std::abs (changed[i] - unchanged[i]));

    EXPECT_LT (largestDifference, 1.0e-6f);
}

TEST_F (AudioLooperFileChangeTest, ANoteThatStartsWhileAFileSwapHoldsTheLockPlaysTheFile)
{
    LooperRig rig (fileA);

    // A swap in progress holds the file lock over the note-on (block 2) and
    // the blocks after it; the audio thread renders on meanwhile.
    auto& swapLock = rig.looper->getFileLock();
    swapLock.enter();
    bool audioWaited = false;

    rig.render.run (1, [&] (int)
    {
        // Only a guard against waiting for ever: the blocks need far less.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        while (rig.render.getNumBlocksDone() <= test::StressRender::maxLead && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();

        audioWaited = rig.render.getNumBlocksDone() <= test::StressRender::maxLead;
        swapLock.exit();
    }, 30);

    EXPECT_FALSE (audioWaited) << "the audio thread waited for the file lock";

    const auto& out = rig.render.getOutput();
    constexpr int n = test::StressRender::blockSize;

    // The note sounds from its first block on, the held ones included ...
    for (int b = 3; b < 30; ++b)
    {
        float blockPeak = 0.0f;

        for (int i = 0; i < n; ++i)
            blockPeak = std::max (blockPeak, std::abs (out[(size_t) (b * n + i)]));

        EXPECT_GT (blockPeak, 0.01f) << "block " << b;
    }

    // ... and moves through the file: a cosine of period 100 crosses zero
    // twice per period, a note stuck at the file's start never.
    int crossings = 0;

    for (size_t i = 10 * n; i < 30 * n; ++i)
        crossings += (out[i - 1] < 0.0f) != (out[i] < 0.0f) ? 1 : 0;

    EXPECT_GT (crossings, 20);
}

/** An audio loop player and an audio-file envelope, played on an audio
    thread while the message thread loads, clears and reloads their files. */
class AudioSampleLoadingTest : public ::testing::Test
{
protected:
    AudioSampleLoadingTest()
    {
        folder.createDirectory();
        fileA = writeLevelWav (folder.getChildFile ("a.wav"), 3000, 0.25f);
        fileB = writeLevelWav (folder.getChildFile ("b.wav"), 5000, 0.5f);

        tc.prepareToPlay (loadingRate, loadingBlockSize);

        looper = new AudioLooper (&tc, "looper", 8);
        tc.getMainSynthChain()->getHandler()->add (looper, nullptr);
        looper->setAttribute (AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);
        looper->ensureDefaultEnvelope();

        sine = new SineSynth (&tc, "sine", 8);
        tc.getMainSynthChain()->getHandler()->add (sine, nullptr);
        envelope = new AudioFileEnvelope (&tc, "env", Modulation::GainMode);
        sine->ensureDefaultEnvelope();
        sine->getGainChain()->getHandler()->add (envelope, nullptr);

        tc.prepareToPlay (loadingRate, loadingBlockSize);
    }

    ~AudioSampleLoadingTest() override { folder.deleteRecursively(); }

    juce::File folder { juce::File::createTempFile ("ov_sample_loading") };
    juce::File fileA, fileB;
    test::SynthController tc;
    test::ScopedProjectHandler project { tc };
    AudioLooper* looper = nullptr;
    SineSynth* sine = nullptr;
    AudioFileEnvelope* envelope = nullptr;
};

TEST_F (AudioSampleLoadingTest, LoadingAndClearingWhileTheAudioThreadPlays)
{
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, soundingBlocks { 0 }, badSamples { 0 };

    std::thread audio ([&]
    {
        juce::AudioSampleBuffer out (2, loadingBlockSize);
        juce::MidiBuffer midi;
        int n = 0;

        while (running)
        {
            midi.clear();

            // A note every few blocks keeps voices starting while files change.
            if (n % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            else if (n % 8 == 6)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);

            out.clear();
            tc.processBlock (out, midi);
            ++n;

            bool sounding = false;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < loadingBlockSize; ++i)
                {
                    const auto s = out.getSample (c, i);

                    if (! std::isfinite (s) || std::abs (s) > 4.0f)
                        ++badSamples;

                    sounding = sounding || s != 0.0f;
                }

            ++blocks;
            soundingBlocks += sounding ? 1 : 0;
        }
    });

    const PoolReference refB (&tc, fileB.getFullPathName(), FileHandlerBase::AudioFiles);

    for (int i = 0; i < 300; ++i)
    {
        const auto& file = (i % 2 == 0) ? fileA : fileB;

        switch (i % 4)
        {
            case 0:
            case 1:
                looper->setLoadedFile (file.getFullPathName());
                envelope->setLoadedFile (file.getFullPathName());
                break;
            case 2:
                // What a module does when the pool reports its entry reloaded.
                looper->entryReloaded (refB);
                envelope->entryReloaded (refB);
                break;
            default:
                looper->setLoadedFile ({});
                envelope->setLoadedFile ({});
                break;
        }

        // Let a few blocks run against each state.
        const int target = blocks.load() + 2;
        test::yieldUntil ([&] { return blocks.load() >= target; }, std::chrono::seconds (20));
    }

    looper->setLoadedFile (fileB.getFullPathName());
    running = false;
    audio.join();

    EXPECT_EQ (badSamples.load(), 0);
    EXPECT_GT (soundingBlocks.load(), 0);

    EXPECT_EQ (looper->getTotalLength(), 5000);
    EXPECT_EQ (looper->getRange(), juce::Range<int> (0, 5000));
    EXPECT_EQ (envelope->getTotalLength(), 0);
    EXPECT_EQ (envelope->getSampleRateOfLoadedFile(), -1.0);
    EXPECT_FALSE (envelope->isLoopEnabled());
}

TEST_F (AudioSampleLoadingTest, TheSyncModeReachesTheVoicesWhileAFileSwapHoldsTheLock)
{
    looper->setLoadedFile (fileA.getFullPathName());
    std::atomic<bool> done { false };

    // A file swap in progress holds the synthesiser's lock; a sync mode set
    // meanwhile (a learned controller, a tempo change) must not wait for it.
    auto& swapLock = looper->getFileLock();
    swapLock.enter();

    std::thread audio ([&]
    {
        looper->setAttribute (AudioLooper::SyncMode, 4.0f, juce::dontSendNotification);
        looper->tempoChanged (90.0);
        done.store (true);
    });

    // Only a guard against waiting for ever: the thread needs far less.
    for (int i = 0; i < 5000 && ! done.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    const bool finishedWhileHeld = done.load();
    swapLock.exit();
    audio.join();

    EXPECT_TRUE (finishedWhileHeld);
    EXPECT_EQ (looper->getSyncMode(), 4);
}

} // namespace
} // namespace orva
