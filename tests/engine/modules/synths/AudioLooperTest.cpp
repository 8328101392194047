/*
 * Plays small WAV files through the audio looper and checks tempo stretch, read positions,
 * looping, pitch, stored state and note detection. The base fixture owns a temporary folder, a
 * controller and a silent 96000-sample file, enough for tests that need only a length. The render
 * fixture adds a prepared looper with a 1000-sample ramp in which each sample encodes its own
 * index, so the output shows which file position was read. Those tests set attributes, render a
 * note, and account for the synth's gain when comparing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/core/processors/FactoryType.h"
#include "engine/modules/synths/AudioLooper.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedProjectHandler.h"
#include "tests/engine/core/TestEngine.h"

namespace
{

using namespace orva;
using orva::test::TestController;

/** A float WAV whose sample i holds (i + 1) / 2048 on the left and its negative on the right. */
juce::File writeRampWav (const juce::File& file, int numSamples, double rate = 48000.0)
{
    // A juce::FileOutputStream writes on at the end of an existing file, so an old one has to go
    // first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer owns the stream and completes the WAV header when it is destroyed, which happens
    // on return, before a caller opens the file.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // Index 0 holds 1 / 2048 and not 0, so the first sample differs from silence. Steps of 1 /
        // 2048 are exact in float, and even 2000 samples stay below 1.0. The negated right channel
        // reveals swapped or merged channels.
        buffer.setSample (0, i, (float) (i + 1) / 2048.0f);
        buffer.setSample (1, i, -(float) (i + 1) / 2048.0f);
    }

    writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    return file;
}

juce::File writeSilentWav (const juce::File& file, int numSamples)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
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

    double ratioFor (AudioLooper& looper, int mode)
    {
        looper.setAttribute (AudioLooper::SyncMode, (float) mode, juce::dontSendNotification);
        return looper.getLooperVoice (0)->getPlaybackRatio();
    }

    juce::File folder { juce::File::createTempFile ("ov_looper") };
    juce::File file;
    TestController tc;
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
        // The attribute reads back as it was set, even -3; the fallback to mode 2 applies just to
        // the ratio.
        EXPECT_EQ (looper.getAttribute (AudioLooper::SyncMode), (float) mode);
    }

    // Every voice gets the ratio, not just the first.
    looper.setAttribute (AudioLooper::SyncMode, 3.0f, juce::dontSendNotification);

    for (int v = 0; v < 4; ++v)
        EXPECT_DOUBLE_EQ (looper.getLooperVoice (v)->getPlaybackRatio(), 2.0) << v;

    // A tempo change re-applies the mode without setting it again.
    tc.setBpm (60.0);

    // A quarter now lasts 48000 samples, so mode 3 gives 96000 / (2 * 48000) = 1.0, and mode 4
    // below gives half of that.
    for (int v = 0; v < 4; ++v)
        EXPECT_DOUBLE_EQ (looper.getLooperVoice (v)->getPlaybackRatio(), 1.0) << v;

    EXPECT_DOUBLE_EQ (ratioFor (looper, 4), 0.5);
}

TEST_F (AudioLooperTest, SyncMode4At120BpmAnd44100GivesRatio1)
{
    tc.setBpm (120.0);
    AudioLooper looper (&tc, "Looper", 2);
    looper.setLoadedFile (writeSilentWav (folder.getChildFile ("two_seconds.wav"), 88200).getFullPathName());
    looper.prepareToPlay (44100.0, 512);
    ASSERT_EQ (looper.getRangeLength(), 88200);
    // A quarter at 120 BPM and 44100 Hz lasts 22050 samples, and 4 * 22050 = 88200 is the whole
    // range. The static function gets the same result from plain numbers: mode, length, tempo and
    // sample rate.
    EXPECT_DOUBLE_EQ (ratioFor (looper, 4), 1.0);
    EXPECT_DOUBLE_EQ (AudioLooper::getPlaybackRatio (4, 88200, 120.0, 44100.0), 1.0);
}

TEST_F (AudioLooperTest, NoSyncBeforePreparationWithoutRangeOrAtAbsurdTempo)
{
    tc.setBpm (120.0);

    {
        AudioLooper looper (&tc, "Looper", 1);
        looper.setLoadedFile (file.getFullPathName());

        // Before prepareToPlay there is no sample rate to measure a quarter with, so each mode
        // gives 1.0.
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

    // A quarter lasts 2880 samples, so mode 3 would call for 96000 / 5760, about 16.7. The looper
    // plays unstretched instead.
    tc.setBpm (1000.0);
    EXPECT_DOUBLE_EQ (ratioFor (looper, 3), 1.0);

    tc.setBpm (0.0); // taken as 120
    EXPECT_DOUBLE_EQ (ratioFor (looper, 3), 2.0);
}

TEST_F (AudioLooperTest, StateKeepsFileAndRange)
{
    AudioLooper looper (&tc, "Looper", 1);
    looper.setLoadedFile (file.getFullPathName());
    looper.setRange ({ 1000, 49000 });

    const auto v = looper.exportAsValueTree();
    EXPECT_EQ (v["ID"].toString(), "Looper");
    EXPECT_EQ (v["Type"].toString(), "AudioLooper");

    // The new looper has not loaded a file, so path and range can come only from the tree.
    // Exporting again must give an equal tree, which also covers properties not checked one by
    // one.
    AudioLooper restored (&tc, "Looper", 1);
    restored.restoreFromValueTree (v);
    EXPECT_EQ (restored.getFileName(), file.getFullPathName());
    EXPECT_EQ (restored.getRange(), juce::Range<int> (1000, 49000));
    EXPECT_TRUE (restored.exportAsValueTree().isEquivalentTo (v));
}

//==============================================================================
TEST_F (AudioLooperTest, ReadPositionsForwardAndReversed)
{
    // Range [0, 1000), loop [200, 800): offset 200, cycle 600, last index 999.
    struct Case { juce::int64 phase; bool reversed; int loopOffset, cycle, position; };
    // Forward, a phase below 200 + 600 = 800 is the position itself; from there it is 200 + (phase
    // - 200) % 600, so 800 and 1400 both read 200. Reversed, the position is 999 - phase up to
    // phase 600, which gives 399; beyond it the phase wraps, so 601 reads 999 - 1 = 998.
    const Case cases[] = {
        { 0, true, 200, 600, 999 }, { 600, true, 200, 600, 399 }, { 601, true, 200, 600, 998 }, { 1200, true, 200, 600, 999 },
        { 0, false, 200, 600, 0 }, { 199, false, 200, 600, 199 }, { 799, false, 200, 600, 799 }, { 800, false, 200, 600, 200 },
        { 1400, false, 200, 600, 200 },

        // Reversed over the whole range: the cycle wraps to the last index, never to -1.
        { 999, true, 0, 1000, 0 }, { 1000, true, 0, 1000, 999 }, { 1001, true, 0, 1000, 998 }, { 2000, true, 0, 1000, 999 },
        { 1999, true, 0, 1000, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (AudioLooperVoice::getReadPosition (c.phase, c.reversed, c.loopOffset, c.cycle, 999), c.position)
            << c.phase << (c.reversed ? " reversed" : "") << " cycle " << c.cycle;
}

class AudioLooperRenderTest : public AudioLooperTest
{
protected:
    void SetUp() override
    {
        AudioLooperTest::SetUp();
        looper = std::make_unique<AudioLooper> (&tc, "Looper", 4);
        looper->setLoadedFile (writeRampWav (folder.getChildFile ("ramp.wav"), 1000).getFullPathName());
        // The looper runs at the file's own 48000 Hz, so one output sample is one file sample. A
        // block of 1024 is longer than the 1000-sample range and shows its end or wrap.
        looper->prepareToPlay (48000.0, 1024);
        // Without an envelope the output is just the ramp times the gain, which the exact
        // comparisons need.
        looper->setRequiresEnvelope (false);
        out.setSize (2, 1024);
    }

    void render (std::initializer_list<OrvaEvent> events = {})
    {
        OrvaEventBuffer buffer;

        for (const auto& e : events)
            buffer.addEvent (e);

        // Cleared so that the checks see only this block; a call without events lets sounding
        // voices play on.
        out.clear();
        looper->renderNextBlockWithModulators (out, buffer);
    }

    static OrvaEvent noteOn (int note = 60, uint16_t id = 1)
    {
        OrvaEvent e (OrvaEvent::Type::NoteOn, (uint8_t) note, 100, 1);
        e.setEventId (id);
        return e;
    }

    static float ramp (int i) { return (float) (i + 1) / 2048.0f; }

    std::unique_ptr<AudioLooper> looper;
    juce::AudioSampleBuffer out;
};

TEST_F (AudioLooperRenderTest, PlaysTheRangeOnceAndStops)
{
    ASSERT_EQ (looper->getRangeLength(), 1000);
    EXPECT_EQ (looper->getAttribute (AudioLooper::LoopEnabled), 0.0f);

    render ({ noteOn() });
    const auto gain = looper->getGain();

    // Positions 0 to 998, then silence once the phase reaches 999.
    for (int i = 0; i < 1024; ++i)
    {
        const auto expected = i <= 998 ? ramp (i) * gain : 0.0f;
        ASSERT_NEAR (out.getSample (0, i), expected, 1e-6f) << i;
        ASSERT_NEAR (out.getSample (1, i), -expected, 1e-6f) << i;
    }

    // The voice freed itself at the end of the range, without a note-off.
    EXPECT_EQ (looper->getNumActiveVoices(), 0);
}

TEST_F (AudioLooperRenderTest, LoopsForwardsAndBackwards)
{
    looper->setLoopRange ({ 200, 800 });
    looper->setAttribute (AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);
    ASSERT_EQ (looper->getLoopRange(), juce::Range<int> (200, 800));

    render ({ noteOn() });
    const auto gain = looper->getGain();

    // Position 800 jumps back to 200, and sample 1023 reads 200 + 823 % 600 = 423.
    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR (out.getSample (0, i), ramp (i < 800 ? i : 200 + (i - 200) % 600) * gain, 1e-6f) << i;

    looper->setAttribute (AudioLooper::Reversed, 1.0f, juce::dontSendNotification);
    render ({ noteOn (60, 2) });

    for (int i : { 0, 600 })
        EXPECT_NEAR (out.getSample (0, i), ramp (AudioLooperVoice::getReadPosition (i, true, 200, 600, 999)) * gain, 1e-6f) << i;

    EXPECT_NEAR (out.getSample (0, 0), ramp (999) * gain, 1e-6f);
    EXPECT_NEAR (out.getSample (0, 600), ramp (399) * gain, 1e-6f);
}

TEST_F (AudioLooperRenderTest, EveryReadStaysInTheRange)
{
    const auto gain = looper->getGain();

    // Reversed over the whole range [0, 1000): after 999 comes 999 again.
    looper->setLoopRange ({ 0, 1000 });
    looper->setAttribute (AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);
    looper->setAttribute (AudioLooper::Reversed, 1.0f, juce::dontSendNotification);
    render ({ noteOn() });

    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR (out.getSample (0, i), ramp (999 - i % 1000) * gain, 1e-6f) << i;

    looper->resetAllVoices();

    // A 2000-sample file shortened to [0, 1000) with the loop [1300, 1600)
    // beyond it: the whole range loops, nothing past it is read.
    looper->setLoadedFile (writeRampWav (folder.getChildFile ("long.wav"), 2000).getFullPathName());
    looper->setAttribute (AudioLooper::Reversed, 0.0f, juce::dontSendNotification);
    looper->setRange ({ 0, 1000 });
    looper->setLoopRange ({ 1300, 1600 });
    looper->setAttribute (AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);
    // The loop is stored as given, even outside the range; the limiting happens in playback.
    ASSERT_EQ (looper->getLoopRange(), juce::Range<int> (1300, 1600));

    render ({ noteOn (60, 2) });

    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR (out.getSample (0, i), ramp (i % 1000) * gain, 1e-6f) << i;

    // Two more blocks take the voice to 3072 samples, past the point where an unlimited read would
    // have entered the loop. Index 1300 would give 1301 / 2048 = 0.635, well over the 1000 / 2048
    // = 0.488 allowed, both before gain.
    for (int b = 0; b < 2; ++b)
    {
        render();
        EXPECT_LE (out.getMagnitude (0, 0, 1024), ramp (999) * gain * 1.0001f);
    }
}

TEST_F (AudioLooperRenderTest, LoopSwitchTakesTheRangeWhenTheLoopIsEmpty)
{
    looper->setRange ({ 100, 900 });
    looper->setLoopRange ({ 300, 300 });
    ASSERT_TRUE (looper->getLoopRange().isEmpty());

    // An empty loop would leave nothing to cycle through, so switching the loop on takes over the
    // sample range.
    looper->setAttribute (AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);
    EXPECT_EQ (looper->getLoopRange(), juce::Range<int> (100, 900));
    EXPECT_EQ (looper->getAttribute (AudioLooper::LoopEnabled), 1.0f);
}

TEST_F (AudioLooperRenderTest, PitchTrackingAndStartModulation)
{
    looper->setAttribute (AudioLooper::PitchTracking, 1.0f, juce::dontSendNotification);
    looper->setAttribute (AudioLooper::RootNote, 60.0f, juce::dontSendNotification);
    render ({ noteOn (72) });
    // 72 - 60 is 12 semitones, and 2^(12 / 12) = 2.0.
    EXPECT_DOUBLE_EQ (looper->getModulatorSynthVoice (0)->getStartPitchIncrement(), 2.0);

    looper->setAttribute (AudioLooper::PitchTracking, 0.0f, juce::dontSendNotification);
    looper->setAttribute (AudioLooper::SampleStartMod, -5.0f, juce::dontSendNotification);
    EXPECT_EQ (looper->getAttribute (AudioLooper::SampleStartMod), 0.0f);

    // 10 ms at 48 kHz: a random start between 0 and 480 samples.
    looper->setAttribute (AudioLooper::SampleStartMod, 10.0f, juce::dontSendNotification);
    looper->setAttribute (AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);
    bool moved = false;

    for (int n = 0; n < 8; ++n)
    {
        render ({ noteOn (60, (uint16_t) (10 + n)) });
        const auto first = out.getSample (0, 0) / looper->getGain();
        // Inverts the ramp: a value of 101 / 2048 gives 101 - 1 = 100. lround takes up float
        // error, and the limit of 481 below leaves one sample for rounding.
        const auto start = (int) std::lround (first * 2048.0f) - 1;
        EXPECT_GE (start, 0);
        EXPECT_LE (start, 481);
        // A single random start may well be 0, so it is enough that one of the eight notes starts
        // later.
        moved = moved || start > 0;
    }

    EXPECT_TRUE (moved);
}

TEST_F (AudioLooperRenderTest, AttributesStateAndFactory)
{
    EXPECT_EQ (looper->getName(), "Audio Loop Player");
    EXPECT_EQ (looper->getDescription(), "Plays a single audio sample.");

    const char* ids[] = { "SyncMode", "LoopEnabled", "PitchTracking", "RootNote", "SampleStartMod", "Reversed" };
    const float defaults[] = { 0, 1, 0, 64, 0, 0 };

    for (int i = 0; i < 6; ++i)
    {
        // The looper's own six parameters take the indices 4 to 9, after the four of the base
        // synth, so 10 is the first invalid one.
        EXPECT_EQ (looper->getIdentifierForParameterIndex (4 + i).toString(), ids[i]);
        EXPECT_EQ (looper->getDefaultValue (4 + i), defaults[i]);
    }

    EXPECT_EQ (looper->getAttribute (10), -1.0f);
    EXPECT_EQ (looper->getDefaultValue (10), -1.0f);

    std::unique_ptr<ProcessorDocumentation> doc (looper->createDocumentation());
    EXPECT_EQ (doc->title, "Audio Loop Player");
    ASSERT_EQ (doc->attributes.size(), 10);
    EXPECT_EQ (doc->attributes[8].name, "Sample Start modulation");

    looper->setAttribute (AudioLooper::SyncMode, 4.0f, juce::dontSendNotification);
    looper->setAttribute (AudioLooper::Reversed, 1.0f, juce::dontSendNotification);
    looper->setAttribute (AudioLooper::RootNote, 48.0f, juce::dontSendNotification);
    const auto v = looper->exportAsValueTree();
    EXPECT_EQ ((int) v["SyncMode"], 4);

    AudioLooper restored (&tc, "Looper", 2);
    restored.restoreFromValueTree (v);

    for (int i = 4; i < 10; ++i)
        EXPECT_EQ (restored.getAttribute (i), looper->getAttribute (i)) << i;

    EXPECT_EQ (restored.getRangeLength(), 1000);

    ModulatorSynthChainFactoryType factory (4, &tc.getChain());
    std::unique_ptr<Processor> p (factory.createProcessor (factory.getProcessorTypeIndex ("AudioLooper"), "l"));
    EXPECT_NE (dynamic_cast<AudioLooper*> (p.get()), nullptr);
}

TEST_F (AudioLooperTest, FrequenciesMapOntoNoteRanges)
{
    const auto f = [] (int n) { return 440.0 * std::pow (2.0, (n - 69) / 12.0); };

    struct Case { double hz; int note; };
    // The border between 60 and 61 lies about half a semitone up, a factor near 1.029: 1.02 stays
    // on 60 and 1.04 moves to 61. The frequency of note 126 and a negative one both give -1, while
    // 0 Hz counts as note 0.
    const Case cases[] = {
        { 440.0, 69 }, { f (60), 60 }, { f (60) * 1.02, 60 }, { f (60) * 1.04, 61 },
        { 0.0, 0 }, { 0.5 * f (1) - 0.001, 0 }, { f (125), 125 }, { f (126), -1 }, { -5.0, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (AudioLooper::getNoteForFrequency (c.hz), c.note) << c.hz;
}

// A file loaded while pitch tracking is on sets the root note to its pitch
// (at the file's own rate); with tracking off, or for a file without a pitch,
// the root note stays.
TEST_F (AudioLooperTest, PitchTrackingSetsTheRootNoteOfALoadedFile)
{
    const auto writeTone = [this] (const juce::String& name, double hz, double rate, int channels)
    {
        const auto f = folder.getChildFile (name);
        f.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (f), rate, (unsigned int) channels, 32, {}, 0));
        juce::AudioBuffer<float> buffer (channels, (int) rate);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));

        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return f.getFullPathName();
    };

    const auto f = [] (int n) { return 440.0 * std::pow (2.0, (n - 69) / 12.0); };

    struct Case
    {
        const char* name;
        double hz, rate;
        int channels;
        bool tracking;
        int rootNote;
    };

    // 64 is the root note of a new looper. untracked.wav holds the same tone as the first case, so
    // only the switch explains 64 instead of 57.
    const Case cases[] = {
        { "a3_48k_stereo.wav", f (57), 48000.0, 2, true, 57 },
        { "c5_44k_mono.wav", f (72), 44100.0, 1, true, 72 },
        { "e2_96k_mono.wav", f (40), 96000.0, 1, true, 40 },
        { "untracked.wav", f (57), 48000.0, 2, false, 64 },
        { "silence.wav", 0.0, 48000.0, 1, true, 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AudioLooper looper (&tc, "Looper", 1);
        // Tracking is set before the load, because the pitch is looked for when a file is loaded.
        looper.setAttribute (AudioLooper::PitchTracking, c.tracking ? 1.0f : 0.0f, juce::dontSendNotification);
        looper.setLoadedFile (writeTone (c.name, c.hz, c.rate, c.channels));
        // Lets the message loop run, so that a root note set by a posted message can arrive before
        // the read.
        test::pump (50);
        EXPECT_EQ ((int) looper.getAttribute (AudioLooper::RootNote), c.rootNote);
    }
}
