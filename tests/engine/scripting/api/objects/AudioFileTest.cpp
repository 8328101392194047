// The script audio-file object of a script processor on WAV files the test
// writes: loading through the audio-file pool, ranges, the buffers it hands
// out (and how long they live), refusals and its listeners.

#include <gtest/gtest.h>

#include "engine/scripting/api/objects/ScriptAudioFile.h"
#include "tests/MessageLoop.h"
#include "tests/engine/scripting/api/objects/ObjectTestRig.h"

namespace orva
{
namespace
{

using ScriptingObjects::ScriptAudioFile;
using test::ReportCatcher;
using test::samplesOf;

// Loads WAV files with known samples into a script audio-file object and checks the range it
// keeps, the buffers it hands out and what its listeners hear. The fixture writes the files first,
// and the tests work on numbered slots of one script processor. loadFile() takes the whole file,
// setRange() narrows it, and getContent() gives one buffer per channel that begins at the start of
// the range. Listeners are told later from the message loop, so tests pump before they count. This
// length bounds the ranges of the stereo file.
constexpr int fileLength = 1000;

struct ScriptAudioFileObject : public ::testing::Test
{
    ScriptAudioFileObject()
    {
        stereo = test::writeWav (folder.getChildFile ("stereo.wav"), test::makeSignal (0, 2, fileLength));
        // Differs from the stereo file in channels, length and sample rate, so a mix-up of the two
        // would show in the numbers.
        other = test::writeWav (folder.getChildFile ("other.wav"), test::makeSignal (1, 1, 300), 22050.0);
    }

    /** The script processor's audio file in that slot. */
    ScriptAudioFile& slot (int index) { return *script->getOrCreateAudioFile (index); }

    /** The buffer of the content at the index. */
    static juce::VariantBuffer& channel (const juce::var& content, int index)
    {
        // The index must be below content.size() and the element must be a buffer, as the result
        // of the cast is used unchecked.
        return *dynamic_cast<juce::VariantBuffer*> (content[index].getObject());
    }

    // Declared first because the script processor and the folder below are initialised from it.
    test::ModuleScriptRig rig;
    test::ObjectScriptProcessor* script = test::addObjectScript (rig, rig.sampler);
    juce::File folder = rig.project.root.getChildFile ("AudioFiles");
    juce::File stereo, other;
    ReportCatcher reports;
};

//==============================================================================
TEST_F (ScriptAudioFileObject, RangesOfAStereoFile)
{
    // Nothing loaded yet: no samples, no channels, and a sample rate of 44100 as the fallback.
    // Neither test file has that rate, so the rate tells later whether a file is loaded.
    auto& fresh = slot (0);
    EXPECT_EQ (fresh.getNumSamples(), 0);
    EXPECT_EQ (fresh.getSampleRate(), 44100.0);
    EXPECT_EQ (fresh.getContent().size(), 0);

    struct Case
    {
        // The first two are what setRange() is given, the last two the part of the file expected
        // afterwards.
        int min, max;
        bool loaded;
        int start, numSamples;
    };

    // Both ends are limited to the file, so 990 to 2000 becomes 990 to 1000, ten samples. 5000 to
    // 6000 becomes 1000 to 1000, and equal ends unload the file, as 300 to 300 does. Reversed
    // ends, 100 to 50, keep it with no samples.
    const Case cases[] = {
        { -20, 5000, true, 0, 1000 },
        { 10, 20, true, 10, 10 },
        { 990, 2000, true, 990, 10 },
        { 100, 50, true, 100, 0 },    // an empty range, the file stays
        { 5000, 6000, false, 0, 0 },  // collapses at the end: unloaded
        { 300, 300, false, 0, 0 },
    };

    const auto file = test::makeSignal (0, 2, fileLength);
    int index = 1;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.min) + ", " + juce::String (c.max));
        // A new slot per case, so a range or an unloading can't carry over to the next one. Slot 0
        // was used above.
        auto& a = slot (index++);
        a.loadFile (stereo.getFullPathName());
        ASSERT_EQ (a.getNumSamples(), fileLength);
        ASSERT_EQ (a.getSampleRate(), 48000.0);

        a.setRange (c.min, c.max);
        EXPECT_EQ (a.getNumSamples(), c.numSamples);
        // The number of samples is 0 both for an unloaded file and for the empty range that keeps
        // it; the rate tells them apart.
        EXPECT_EQ (a.getSampleRate(), c.loaded ? 48000.0 : 44100.0);

        const auto content = a.getContent();
        ASSERT_EQ (content.size(), c.loaded ? 2 : 0);

        for (int ch = 0; ch < content.size(); ++ch)
            EXPECT_EQ (samplesOf (channel (content, ch)), samplesOf (file, ch, c.start, c.numSamples));
    }
}

TEST_F (ScriptAudioFileObject, ScriptCallsAndBuffersTheScriptKeeps)
{
    auto& a = slot (0);
    script->addObject ("af", &a);

    // The limits of 1e300 don't fit into an int, yet they must end as the whole file, 1000
    // samples. The script then keeps the buffers of 10 to 20, unloads the file and reads the
    // buffers afterwards.
    const auto recorded = script->run ("af.loadFile(\"" + stereo.getFullPathName() + "\");\n"
                                       "af.setRange(-1e300, 1e300); Test.record(af.getNumSamples());\n"
                                       "af.setRange(10, 20);\n"
                                       "const var kept = af.getContent();\n"
                                       "Test.record(af.getNumSamples()); Test.record(kept.length);\n"
                                       "af.loadFile(\"\");\n"
                                       "Test.record(af.getNumSamples()); Test.record(af.getSampleRate());\n"
                                       "Test.record(kept[1][0]); Test.record(kept[0][9]);");

    const auto parts = juce::StringArray::fromTokens (recorded, "|", "");
    ASSERT_EQ (parts.size(), 7) << recorded;
    EXPECT_EQ (parts[0], "1000");
    EXPECT_EQ (parts[1], "10");
    EXPECT_EQ (parts[2], "2");
    EXPECT_EQ (parts[3], "0");
    EXPECT_EQ (parts[4].getDoubleValue(), 44100.0);
    // Sample 0 of the kept buffer is sample 10 of the file, and sample 9 of the other channel is
    // sample 19.
    EXPECT_FLOAT_EQ ((float) parts[5].getDoubleValue(), test::signalValue (0, 1, 10));
    EXPECT_FLOAT_EQ ((float) parts[6].getDoubleValue(), test::signalValue (0, 0, 19));
}

TEST_F (ScriptAudioFileObject, ContentSharesTheSamplesAndOutlivesTheFile)
{
    auto& a = slot (0);
    a.loadFile (stereo.getFullPathName());
    a.setRange (100, 200);

    auto content = a.getContent();
    // Writes into the memory that the object itself uses. Sample 0 of the range 100 to 200 is
    // sample 100 of the whole file, so the value appears in both buffers below.
    channel (content, 1).setSample (0, 0.75f);
    EXPECT_EQ (a.getBuffer()->all.getSample (1, 100), 0.75f) << "listeners see what the script wrote";
    EXPECT_EQ (a.getBuffer()->rangeBuffer.getSample (1, 0), 0.75f);

    // Unloaded and replaced: the buffers still read the old samples.
    a.loadFile ("");
    EXPECT_EQ (a.getNumSamples(), 0);
    a.loadFile (other.getFullPathName());
    EXPECT_EQ (a.getNumSamples(), 300);
    EXPECT_EQ (a.getSampleRate(), 22050.0);

    // The script's buffers keep the old samples alive, with the written value included, although
    // the object now holds another file.
    EXPECT_EQ (channel (content, 1)[0], 0.75f);
    EXPECT_EQ (samplesOf (channel (content, 0)), samplesOf (test::makeSignal (0, 2, fileLength), 0, 100, 100));
}

TEST_F (ScriptAudioFileObject, FilesThatDontLoadLeaveTheContent)
{
    auto& a = slot (0);
    a.loadFile (stereo.getFullPathName());

    // One channel more than the 16 that are allowed.
    juce::AudioBuffer<float> wide (17, 64);
    wide.clear();
    const auto wideFile = test::writeWav (folder.getChildFile ("wide.wav"), wide);
    // Makes sure the file was written with all its channels, so the refusal is due to their number
    // and not to a bad file.
    ASSERT_EQ (test::readWav (wideFile).getNumChannels(), 17);

    const juce::String refused[] = { folder.getChildFile ("missing.wav").getFullPathName(), wideFile.getFullPathName(),
                                     folder.getFullPathName() };

    for (const auto& path : refused)
    {
        SCOPED_TRACE (path);
        // The same object takes all three paths in turn. After each failure it must still hold the
        // stereo file at full length.
        a.loadFile (path);
        EXPECT_EQ (a.getNumSamples(), fileLength);
        EXPECT_EQ (a.getBuffer()->reference.getFile(), stereo);
    }

    EXPECT_TRUE (ReportCatcher::get().contains ("Audio files with more than 16 channels can't be loaded"));
}

//==============================================================================
/** Counts what it is told. */
struct CountingFileListener : public ScriptAudioFile::Listener
{
    void contentChanged() override { ++numChanges; }
    void playbackPositionChanged (double p) override { positions.add (p); }

    // Plain members without a lock, as the calls come in while the test itself pumps or ticks.
    int numChanges = 0;
    juce::Array<double> positions;
};

TEST_F (ScriptAudioFileObject, ListenersHearChangesOnTheMessageThread)
{
    auto& a = slot (0);
    CountingFileListener listener;
    a.addListener (&listener);
    // Added a second time on purpose: one change must still count once.
    a.addListener (&listener);

    // Gives a surplus call time to arrive before a count is compared.
    const auto settle = [] { test::pump (60); };

    // Without a file nothing plays it: its position is not watched (a stored
    // state may make a thousand of these).
    a.setPlaybackPosition (0.125);
    // Ticks the updater by hand, so the test needn't wait for its timer.
    rig.controller.getGlobalUIUpdater()->timerCallback();
    EXPECT_TRUE (listener.positions.isEmpty());
    // Set back before the load. Once a file is loaded the position is watched, and a leftover
    // 0.125 could be told and spoil the count of positions below.
    a.setPlaybackPosition (0.0);

    a.loadFile (stereo.getFullPathName());
    EXPECT_EQ (listener.numChanges, 0) << "told later, not during the call";
    ASSERT_TRUE (test::pumpUntil ([&] { return listener.numChanges > 0; }, 5000));
    settle();
    EXPECT_EQ (listener.numChanges, 1) << "registered once";

    a.loadFile (stereo.getFullPathName());
    settle();
    EXPECT_EQ (listener.numChanges, 1) << "the same reference again does nothing";

    // An update, a new range and an unloading tell the listener once each. With the first load
    // that makes 4, and the load after the loop makes 5.
    for (const auto& step : std::initializer_list<std::function<void()>> { [&] { a.update(); },
                                                                          [&] { a.setRange (10, 20); },
                                                                          [&] { a.loadFile (""); } })
    {
        const auto before = listener.numChanges;
        step();
        ASSERT_TRUE (test::pumpUntil ([&] { return listener.numChanges == before + 1; }, 5000));
    }

    a.loadFile (stereo.getFullPathName());
    ASSERT_TRUE (test::pumpUntil ([&] { return listener.numChanges == 5; }, 5000));
    a.setPlaybackPosition (0.25);
    ASSERT_TRUE (test::pumpUntil ([&] { return listener.positions.size() == 1; }, 5000));
    settle();
    EXPECT_EQ (listener.positions, juce::Array<double> { 0.25 }) << "told once per change";

    // Removed, and a listener that is gone: neither is called.
    a.removeListener (&listener);
    {
        // Destroyed at the end of the block without being removed. The object must drop it by
        // itself, or the update below would call a dead listener.
        CountingFileListener gone;
        a.addListener (&gone);
    }

    a.update();
    a.setPlaybackPosition (0.5);
    settle();
    EXPECT_EQ (listener.numChanges, 5);
    EXPECT_EQ (listener.positions.size(), 1);
}

TEST_F (ScriptAudioFileObject, LoadsThatChangeNothingTellNobodyAndLeaveTheTimer)
{
    auto& a = slot (0);
    CountingFileListener listener;
    a.addListener (&listener);
    const auto settle = [] { test::pump (60); };

    // The position is watched (heard on a tick) exactly while a file is loaded.
    const auto positionHeard = [&] (double p)
    {
        // Sets a position, ticks once and tells whether the listener heard it. The position must
        // differ from the last one, as an unchanged one is not told again.
        const auto before = listener.positions.size();
        a.setPlaybackPosition (p);
        rig.controller.getGlobalUIUpdater()->timerCallback();
        return listener.positions.size() > before;
    };

    a.loadFile ("");
    settle();
    EXPECT_EQ (listener.numChanges, 0) << "unloading an empty object";
    EXPECT_FALSE (positionHeard (0.1));

    a.loadFile (stereo.getFullPathName());
    ASSERT_TRUE (test::pumpUntil ([&] { return listener.numChanges == 1; }, 5000));
    EXPECT_EQ (a.getBuffer()->range, juce::Range<int> (0, fileLength)) << "the whole file";

    // The file already loaded, a missing file, a folder and a text that names nothing: each must
    // leave content, listeners and timer as they were.
    const juce::String unchanged[] = { stereo.getFullPathName(), folder.getChildFile ("missing.wav").getFullPathName(),
                                       folder.getFullPathName(), "no reference at all" };

    for (const auto& reference : unchanged)
    {
        SCOPED_TRACE (reference);
        a.loadFile (reference);
        settle();
        EXPECT_EQ (listener.numChanges, 1);
        EXPECT_EQ (a.getBuffer()->reference.getFile(), stereo);
        // The value grows by 0.1 with each position heard, so every round sets a new one.
        EXPECT_TRUE (positionHeard (0.2 + 0.1 * (double) listener.positions.size())) << "the timer still runs";
    }

    a.loadFile ("");
    ASSERT_TRUE (test::pumpUntil ([&] { return listener.numChanges == 2; }, 5000));
    // 0.9 was not used before, so the silence comes from the unloading and not from an unchanged
    // position.
    EXPECT_FALSE (positionHeard (0.9)) << "unloaded, the timer stopped";
    a.removeListener (&listener);
}

} // namespace
} // namespace orva
