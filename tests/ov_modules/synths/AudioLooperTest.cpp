/*
 * Checks how the looper stretches its sample range to a number of quarter notes, using silent WAV
 * files in a temporary folder. Each test sets a tempo, a file and a sample rate as needed, picks a
 * sync mode and reads the resulting playback ratio straight from the voices, without rendering
 * audio. The last test saves and restores the file and the range.
 */
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "ov_modules/synths/AudioLooper.h"
#include "tests/ScopedProjectHandler.h"
#include "tests/ov_core/TestEngine.h"

namespace
{

using namespace orva;
using orva::test::TestController;

juce::File writeSilentWav (const juce::File& file, int numSamples)
{
    // A FileOutputStream on an existing file starts writing at its end, so an old file has to go
    // first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer owns the stream and finishes the file when it is destroyed on return, so the
    // caller gets a complete WAV. The header says 48000 Hz whatever rate a test prepares the
    // looper with.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
    juce::AudioBuffer<float> buffer (1, numSamples);
    buffer.clear();
    writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    return file;
}

class AudioLooperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.createDirectory();
        file = writeSilentWav (folder.getChildFile ("loop.wav"), 96000);
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Setting the mode must update the voices before the call returns, since the ratio is read
    // right after it.
    double ratioFor (AudioLooper& looper, int mode)
    {
        looper.setAttribute (AudioLooper::SyncMode, (float) mode, juce::dontSendNotification);
        return looper.getVoice (0)->getPlaybackRatio();
    }

    // createTempFile only picks an unused name; SetUp turns it into a folder.
    juce::File folder { juce::File::createTempFile ("ov_looper") };
    juce::File file;
    TestController tc;
    // Built from the controller, so it has to be declared after it.
    test::ScopedProjectHandler project { tc };
};

} // namespace

TEST_F (AudioLooperTest, SyncModesStretchTheRangeToWholeQuarters)
{
    tc.setBpm (120.0);
    AudioLooper looper (&tc, "Looper", 4);
    looper.setLoadedFile (file.getFullPathName());
    looper.prepareToPlay (48000.0, 512);

    ASSERT_EQ (looper.getRangeLength(), 96000);

    // 120 BPM at 48 kHz: a quarter lasts 24000 samples.
    const std::pair<int, double> cases[] = {
        { 1, 1.0 }, { 2, 4.0 }, { 3, 2.0 }, { 4, 1.0 }, { 5, 0.5 }, { 6, 0.25 },
        { 0, 4.0 }, { 7, 4.0 }, { -3, 4.0 }, // other modes act as mode 2
    };

    for (const auto& [mode, ratio] : cases)
    {
        EXPECT_DOUBLE_EQ (ratioFor (looper, mode), ratio) << mode;
        // The attribute keeps the number it was given, even -3, although the ratio follows mode 2.
        EXPECT_EQ (looper.getAttribute (AudioLooper::SyncMode), (float) mode);
    }

    // Every voice gets the ratio, not just the first.
    looper.setAttribute (AudioLooper::SyncMode, 3.0f, juce::dontSendNotification);

    for (int v = 0; v < 4; ++v)
        EXPECT_DOUBLE_EQ (looper.getVoice (v)->getPlaybackRatio(), 2.0) << v;

    // A tempo change re-applies the mode without setting it again.
    tc.setBpm (60.0);

    // At 60 BPM a quarter lasts 48000 samples, so the two quarters of mode 3 are exactly the 96000
    // of the range.
    for (int v = 0; v < 4; ++v)
        EXPECT_DOUBLE_EQ (looper.getVoice (v)->getPlaybackRatio(), 1.0) << v;

    EXPECT_DOUBLE_EQ (ratioFor (looper, 4), 0.5);
}

TEST_F (AudioLooperTest, SyncMode4At120BpmAnd44100GivesRatio1)
{
    tc.setBpm (120.0);
    AudioLooper looper (&tc, "Looper", 2);
    // 88200 samples at the prepared 44100 Hz are four quarters of 22050. The file's own 48000 Hz
    // plays no part in the ratio.
    looper.setLoadedFile (writeSilentWav (folder.getChildFile ("two_seconds.wav"), 88200).getFullPathName());
    looper.prepareToPlay (44100.0, 512);
    ASSERT_EQ (looper.getRangeLength(), 88200);
    EXPECT_DOUBLE_EQ (ratioFor (looper, 4), 1.0);
    EXPECT_DOUBLE_EQ (AudioLooper::getPlaybackRatio (4, 88200, 120.0, 44100.0), 1.0);
}

TEST_F (AudioLooperTest, NoSyncBeforePreparationWithoutRangeOrAtAbsurdTempo)
{
    tc.setBpm (120.0);

    {
        AudioLooper looper (&tc, "Looper", 1);
        looper.setLoadedFile (file.getFullPathName());

        // Without prepareToPlay there is no sample rate to work out a quarter from, so every mode
        // plays at normal speed.
        for (int mode = 1; mode <= 6; ++mode)
            EXPECT_DOUBLE_EQ (ratioFor (looper, mode), 1.0) << mode;
    }

    {
        AudioLooper looper (&tc, "Looper", 1);
        looper.prepareToPlay (48000.0, 512);
        EXPECT_DOUBLE_EQ (ratioFor (looper, 3), 1.0); // no file, empty range
    }

    AudioLooper looper (&tc, "Looper", 1);
    looper.setLoadedFile (file.getFullPathName());
    looper.prepareToPlay (48000.0, 512);

    tc.setBpm (1000.0);
    // A quarter would last 2880 samples here and mode 3 would ask for 96000 / 5760, about 16.7;
    // the ratio stays at 1 instead.
    EXPECT_DOUBLE_EQ (ratioFor (looper, 3), 1.0);

    tc.setBpm (0.0); // taken as 120
    EXPECT_DOUBLE_EQ (ratioFor (looper, 3), 2.0);
}

TEST_F (AudioLooperTest, StateKeepsFileAndRange)
{
    AudioLooper looper (&tc, "Looper", 1);
    looper.setLoadedFile (file.getFullPathName());
    // Neither end matches the full range of 0 to 96000, so a restore that only reloaded the file
    // would be noticed.
    looper.setRange ({ 1000, 49000 });

    const auto v = looper.exportAsValueTree();
    EXPECT_EQ (v["ID"].toString(), "Looper");
    EXPECT_EQ (v["Type"].toString(), "AudioLooper");

    AudioLooper restored (&tc, "Looper", 1);
    restored.restoreFromValueTree (v);
    EXPECT_EQ (restored.getFileName(), file.getFullPathName());
    EXPECT_EQ (restored.getRange(), juce::Range<int> (1000, 49000));
    EXPECT_TRUE (restored.exportAsValueTree().isEquivalentTo (v));
}
