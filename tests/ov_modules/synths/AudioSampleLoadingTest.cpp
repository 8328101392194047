/*
 * Plays an audio looper and a sine synth with a file envelope on one thread while another swaps
 * their files, then checks the output and the final state. The fixture writes two WAVs of
 * different length, so a length check at the end tells which file is loaded. The first test steps
 * through load, reload and clear in time with a block counter that the playing thread advances.
 * The second holds the looper's file lock and checks that sync mode and tempo changes still
 * return. Both join their thread before checking results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include <juce_audio_formats/juce_audio_formats.h>

#include "ov_core/modulation/ModulatorChain.h"
#include "ov_modules/modulators/AudioFileEnvelope.h"
#include "ov_modules/synths/AudioLooper.h"
#include "ov_modules/synths/SineSynth.h"
#include "tests/ScopedProjectHandler.h"
#include "tests/ov_core/TestEngine.h"

namespace orva {
namespace {

constexpr double rate = 44100.0;
constexpr int blockSize = 256;

/** A mono WAV holding a constant level. */
juce::File writeLevelWav (const juce::File& file, int numSamples, float level)
{
    // FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer owns the stream; its destruction at the end of the function completes the WAV
    // header and closes the file.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 32, {}, 0));
    juce::AudioBuffer<float> buffer (1, numSamples);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), level, numSamples);
    writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    return file;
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

        tc.prepareToPlay (rate, blockSize);

        looper = new AudioLooper (&tc, "looper", 8);
        tc.getMainSynthChain()->getHandler()->add (looper, nullptr);
        looper->setAttribute (AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);
        looper->ensureDefaultEnvelope();

        sine = new SineSynth (&tc, "sine", 8);
        tc.getMainSynthChain()->getHandler()->add (sine, nullptr);
        envelope = new AudioFileEnvelope (&tc, "env", Modulation::GainMode);
        sine->ensureDefaultEnvelope();
        sine->getGainChain()->getHandler()->add (envelope, nullptr);

        tc.prepareToPlay (rate, blockSize);
    }

    ~AudioSampleLoadingTest() override { folder.deleteRecursively(); }

    // createTempFile only picks an unused path; the constructor makes it a directory.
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

    // The thread uses this function's locals by reference, so the test must not return before
    // join(). An ASSERT placed in between could do that; the checks wait until after the join.
    std::thread audio ([&]
    {
        juce::AudioSampleBuffer out (2, blockSize);
        juce::MidiBuffer midi;
        // Drives an 8-block pattern: note on in block 0, off in block 6, on again in block 8. A
        // note is held for 6 * 256 = 1536 samples, about 35 ms.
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
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto s = out.getSample (c, i);

                    // NaN compares false with 4.0f, so the isfinite test has to catch it.
                    if (! std::isfinite (s) || std::abs (s) > 4.0f)
                        ++badSamples;

                    sounding = sounding || s != 0.0f;
                }

            ++blocks;
            soundingBlocks += sounding ? 1 : 0;
        }
    });

    const PoolReference refB (&tc, fileB.getFullPathName(), FileHandlerBase::AudioFiles);

    // Each round of four loads A, loads B, reloads B and clears. The last step, i = 299, has 299 %
    // 4 = 3, so the loop ends with both modules cleared.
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

        // One block may already be under way when the counter is read; the second one starts after
        // the change and so runs wholly in the new state.
        while (blocks.load() < target)
            std::this_thread::yield();
    }

    // Only the looper gets a file again; the envelope stays cleared for the checks below.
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

    // Read before the lock is released: afterwards a thread that had been waiting could finish
    // too.
    const bool finishedWhileHeld = done.load();
    // Must come before join(), which would never return if the thread were waiting for this lock.
    swapLock.exit();
    audio.join();

    EXPECT_TRUE (finishedWhileHeld);
    EXPECT_EQ (looper->getSyncMode(), 4);
}

} // namespace
} // namespace orva
