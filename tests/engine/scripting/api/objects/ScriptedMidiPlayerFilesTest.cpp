// The MIDI player object and MIDI files: loading from the MIDI-file pool into
// new sequences, the pool's list, resetting a sequence to its file, and saving
// a track (read back here; check_saved_midi.py reads the same file with mido).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "engine/files/Pool.h"
#include "engine/files/PoolCollection.h"
#include "tests/engine/scripting/api/objects/MidiPlayerObjectRig.h"

namespace orva
{
namespace
{

using test::describeAll;
using test::noteEvent;

/** Counts the player's sequence notifications. */
struct CountingView : public MidiPlayerBaseType
{
    using MidiPlayerBaseType::MidiPlayerBaseType;

    void onSequenceLoaded (OrvaMidiSequence::Ptr) override { ++loaded; }
    void onSequencesCleared() override { ++cleared; }

    std::atomic<int> loaded { 0 }, cleared { 0 };
};

struct MidiPlayerObjectFiles : public test::MidiPlayerObjectRig
{
    juce::File midiFolder() const { return player->getMidiFilesFolder(); }

    /** A file of one track at 480 ticks per quarter: (number, on, off) in ticks. */
    juce::File writeMidi (const juce::String& name, std::initializer_list<std::array<int, 3>> notes) const
    {
        juce::MidiMessageSequence track;

        for (const auto& n : notes)
        {
            track.addEvent (juce::MidiMessage::noteOn (1, n[0], (juce::uint8) 100), n[1]);
            track.addEvent (juce::MidiMessage::noteOff (1, n[0]), n[2]);
        }

        track.updateMatchedPairs();
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (track);

        const auto f = midiFolder().getChildFile (name);
        f.getParentDirectory().createDirectory();
        juce::FileOutputStream out (f);
        EXPECT_TRUE (out.openedOk() && midi.writeTo (out, 1)) << f.getFullPathName();
        return f;
    }

    static juce::MidiFile read (const juce::File& f)
    {
        juce::FileInputStream in (f);
        juce::MidiFile m;
        EXPECT_TRUE (in.openedOk() && m.readFrom (in)) << f.getFullPathName();
        return m;
    }

    /** (number, velocity, on tick, off tick) of every note of a track. */
    static std::vector<std::array<int, 4>> notesOf (const juce::MidiMessageSequence& track)
    {
        std::vector<std::array<int, 4>> result;

        for (const auto* e : track)
            if (e->message.isNoteOn() && e->noteOffObject != nullptr)
                result.push_back ({ e->message.getNoteNumber(), e->message.getVelocity(),
                                    juce::roundToInt (e->message.getTimeStamp()),
                                    juce::roundToInt (e->noteOffObject->message.getTimeStamp()) });

        return result;
    }
};

//==============================================================================
// setFile answers whether a sequence was loaded (the empty name stays true);
// the loaded sequence is current whatever selectNew says.
TEST_F (MidiPlayerObjectFiles, SetFileLoadsNewSequencesAndAnswersWhetherOneWasLoaded)
{
    const auto one = writeMidi ("one.mid", { { 60, 0, 480 } });
    const auto two = writeMidi ("sub/two.mid", { { 62, 240, 720 }, { 64, 960, 1200 } });
    const auto quoted = [] (const juce::File& f) { return "\"" + f.getFullPathName() + "\""; };

    struct Step
    {
        juce::String call;
        bool result;
        int sequences;
        float current;
    };

    // A "{PROJECT_FOLDER}" reference names an embedded file: a valid reference
    // to nothing here, which loads nothing.
    const Step steps[] = {
        { "mp.setFile(" + quoted (one) + ", false, true)", true, 1, 1.0f },
        { "mp.setFile(" + quoted (two) + ", false, false)", true, 2, 2.0f },
        { "mp.setFile(\"{PROJECT_FOLDER}missing.mid\", false, true)", false, 2, 2.0f },
        { "mp.setFile(" + quoted (midiFolder().getChildFile ("missing.mid")) + ", false, true)", false, 2, 2.0f },
        { "mp.setFile(" + quoted (midiFolder()) + ", false, true)", false, 2, 2.0f },   // a folder
        { "mp.setFile(\"no reference\", false, true)", false, 2, 2.0f },
        { "mp.setFile(5, false, false)", true, 2, 2.0f },                                // no name: nothing to load
        { "mp.setFile(" + quoted (one) + ", true, true)", true, 1, 1.0f },              // cleared first
        { "mp.setFile(\"\", true, false)", true, 0, 0.0f },
    };

    for (const auto& s : steps)
    {
        EXPECT_EQ ((bool) run (s.call), s.result) << s.call;
        EXPECT_EQ (player->getNumSequences(), s.sequences) << s.call;
        EXPECT_EQ (player->getAttribute (MidiPlayer::CurrentSequence), s.current) << s.call;
    }

    // The loaded notes, at 44.1 kHz and 120 bpm; the last note-off, at the
    // sequence's end, is read one tick (about 23 samples) before it.
    ASSERT_TRUE ((bool) run ("mp.setFile(" + quoted (two) + ", false, true)"));
    EXPECT_EQ ((int) run ("mp.getNumTracks()"), 1);
    EXPECT_EQ (describeAll (eventsOf (run ("mp.getEventList()"))),
               describeAll ({ noteEvent (true, 62, 100, 11025, 0), noteEvent (false, 62, 0, 33075, 0),
                              noteEvent (true, 64, 100, 44100, 1), noteEvent (false, 64, 0, 55102, 1) }));

    // The pool lists the files it holds (the project holds them strongly), by reference text.
    auto* pool = rig.project.handler->getPoolCollection()->getMidiFilePool();

    for (const auto& f : { one, two })
        pool->loadEntry (PoolReference (&rig.controller, f.getFullPathName(), FileHandlerBase::MidiFiles), FindOrLoadStrong);

    const auto list = run ("mp.getMidiFileList()");
    ASSERT_TRUE (list.isArray());
    juce::StringArray names;

    for (const auto& v : *list.getArray())
        names.add (v.toString());

    EXPECT_TRUE (names.contains (one.getFullPathName())) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains (two.getFullPathName())) << names.joinIntoString (", ");
}

TEST_F (MidiPlayerObjectFiles, AnEmptyNameOnlyNotifiesAndResetPutsTheFileBack)
{
    CountingView view (player);
    exec ("mp.create(4, 4, 1);");
    ASSERT_TRUE (test::AudioDriver::waitFor ([&] { return view.loaded.load() == 1; }, 5000));

    EXPECT_TRUE ((bool) run ("mp.setFile(\"\", false, true)"));
    ASSERT_TRUE (test::AudioDriver::waitFor ([&] { return view.loaded.load() == 2; }, 5000)) << "notified on the message thread";
    EXPECT_TRUE ((bool) run ("mp.setFile(\"\", false, false)"));
    test::AudioDriver::waitFor ([] { return false; }, 50);
    EXPECT_EQ (view.loaded.load(), 2);
    EXPECT_EQ (player->getNumSequences(), 1);

    // Edited, then reset to its file; a created sequence has no file to go back to.
    const auto one = writeMidi ("one.mid", { { 60, 0, 480 } });
    ASSERT_TRUE ((bool) run ("mp.setFile(\"" + one.getFullPathName() + "\", false, true)"));
    exec ("mp.flushMessageList([]);");
    EXPECT_EQ (eventsOf (run ("mp.getEventList()")).size(), 0);
    exec ("mp.reset();");
    EXPECT_EQ (describeAll (eventsOf (run ("mp.getEventList()"))),
               describeAll ({ noteEvent (true, 60, 100, 0, 0), noteEvent (false, 60, 0, 22027, 0) }));

    exec ("mp.setSequence(1); mp.reset();");
    EXPECT_EQ (player->getCurrentSequence()->getNumTracks(), 0);
}

//==============================================================================
// The saved track reads back at 960 ticks per quarter with the notes as
// edited. With OV_MIDI_PLAYER_EXPORT set, the file and the notes it must hold
// are copied there for a reader outside this program.
TEST_F (MidiPlayerObjectFiles, SaveAsMidiFileWritesTheTrackAt960TicksPerQuarter)
{
    exec ("mp.create(3, 4, 2);");   // 6 quarters
    object().flushMessageList (holdersOf ({ noteEvent (true, 60, 100, 0, 0), noteEvent (false, 60, 0, 11025, 0),
                                            noteEvent (true, 64, 80, 22050, 1), noteEvent (false, 64, 0, 33075, 1),
                                            noteEvent (true, 67, 127, 44100, 2), noteEvent (false, 67, 0, 110250, 2) }));
    const std::vector<std::array<int, 4>> expected { { 60, 100, 0, 480 }, { 64, 80, 960, 1440 }, { 67, 127, 1920, 4800 } };

    ASSERT_TRUE ((bool) run ("mp.saveAsMidiFile(\"{PROJECT_FOLDER}saved.mid\", 0)"));
    const auto saved = midiFolder().getChildFile ("saved.mid");
    const auto midi = read (saved);

    EXPECT_EQ (midi.getTimeFormat(), 960);
    ASSERT_EQ (midi.getNumTracks(), 1);
    auto track = *midi.getTrack (0);
    track.updateMatchedPairs();
    EXPECT_EQ (notesOf (track), expected);

    juce::MidiMessageSequence signatures;
    midi.findAllTimeSigEvents (signatures);
    ASSERT_EQ (signatures.getNumEvents(), 1);
    int nominator = 0, denominator = 0;
    signatures.getEventPointer (0)->message.getTimeSignatureInfo (nominator, denominator);
    EXPECT_EQ (nominator, 3);
    EXPECT_EQ (denominator, 4);

    // What is refused writes nothing.
    const auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("midi-player-outside.mid");
    outside.deleteFile();

    struct Refused { juce::String call; const char* report; };

    const Refused refused[] = {
        { "mp.saveAsMidiFile(\"\", 0)", "Can't parse file name" },
        { "mp.saveAsMidiFile(5, 0)", "Can't parse file name" },
        { "mp.saveAsMidiFile(\"" + outside.getFullPathName() + "\", 0)", nullptr },
        { "mp.saveAsMidiFile(\"{PROJECT_FOLDER}../escaped.mid\", 0)", nullptr },
        { "mp.saveAsMidiFile(\"{PROJECT_FOLDER}other.mid\", -1)", nullptr },
        // the header counts tracks in 16 bits: an index beyond wrapped the count
        { "mp.saveAsMidiFile(\"{PROJECT_FOLDER}other.mid\", 65535)", nullptr },
        { "mp.saveAsMidiFile(\"{PROJECT_FOLDER}other.mid\", 2147483647)", nullptr },
        { "mp.saveAsMidiFile(\"{PROJECT_FOLDER}saved.mid\", 65536)", nullptr },
    };

    juce::MemoryBlock savedBytes;
    ASSERT_TRUE (saved.loadFileAsData (savedBytes));

    for (const auto& r : refused)
    {
        reports.clear();
        EXPECT_FALSE ((bool) run (r.call)) << r.call;
        EXPECT_EQ (reports.get().contains (r.report != nullptr ? r.report : "Can't parse file name"), r.report != nullptr) << r.call;
    }

    EXPECT_FALSE (outside.exists());
    EXPECT_FALSE (midiFolder().getParentDirectory().getChildFile ("escaped.mid").exists());
    EXPECT_FALSE (midiFolder().getChildFile ("other.mid").exists());

    juce::MemoryBlock savedAfter;
    ASSERT_TRUE (saved.loadFileAsData (savedAfter));
    EXPECT_TRUE (savedAfter == savedBytes) << "a refused index leaves the file as it was";

    if (const char* exportDir = std::getenv ("OV_MIDI_PLAYER_EXPORT"))
    {
        const juce::File dir (exportDir);
        ASSERT_TRUE (saved.copyFileTo (dir.getChildFile ("saved.mid")));

        juce::Array<juce::var> notes;

        for (const auto& n : expected)
            notes.add (juce::Array<juce::var> { n[0], n[1], n[2], n[3] });

        ASSERT_TRUE (dir.getChildFile ("expected.json").replaceWithText (juce::JSON::toString (juce::var (notes), true)));
    }
}

} // namespace
} // namespace orva
