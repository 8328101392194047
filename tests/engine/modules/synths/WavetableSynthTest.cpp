/*
 * Checks how WavetableSynth turns banks of single-cycle tables into sounds, plays and morphs them,
 * and stores its state, with much weight on damaged input. bankChild() builds a bank entry in
 * memory, which goes either straight to WavetableSound::create() or through loadChild() into the
 * synth, whose output render() collects in a stereo buffer. Other tests write banks into a
 * temporary project's folder and select them by index, or feed raw bytes to
 * WavetableBank::readTree(). Bad data has to end in a refusal, a fallback or silence, and not in
 * NaN or excess level.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/files/FileHandler.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/modules/synths/WavetableBank.h"
#include "engine/modules/synths/WavetableSynth.h"
#include "tests/PeakFrequency.h"
#include "tests/ScopedProjectHandler.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/TestModulators.h"

namespace orva {
namespace {

constexpr double tableRate = 48000.0;
constexpr int tableBlock = 512;

/** A bank child: `amount` tables of `size` samples, table t scaled by scale (t). */
juce::ValueTree bankChild (int numFloats, juce::var amount, int note, std::function<float (int t, int i)> value)
{
    juce::MemoryBlock mb ((size_t) numFloats * 4, true);
    // Amounts that are missing, zero, negative or text fill the data as one table, so the helper
    // can build the very entries that are to be refused.
    const auto tables = (int) amount > 0 ? (int) amount : 1;
    // With fewer floats than tables this is 0, as for 3 floats in 4 tables, which is why the
    // division and the modulo below are guarded.
    const auto size = numFloats / tables;

    for (int j = 0; j < numFloats; ++j)
    {
        // With 2048 floats in 4 tables the size is 512, so float 700 is sample 188 of table 1.
        const auto v = value (size > 0 ? j / size : 0, size > 0 ? j % size : j);
        std::memcpy (static_cast<char*> (mb.getData()) + j * 4, &v, 4);
    }

    juce::ValueTree c ("wavetable");
    c.setProperty ("data", mb, nullptr);

    // A void amount leaves the property out altogether, which is how a test reaches the default
    // split.
    if (! amount.isVoid())
        c.setProperty ("amount", amount, nullptr);

    c.setProperty ("noteNumber", note, nullptr);
    return c;
}

// Table t peaks at (t + 1) / 4, a quarter of the way through: with a size of 512, table 2 reaches
// 0.75 at sample 128. The differing peaks show whether each table is normalised on its own.
float sineTable (int t, int i, int size) { return (float) (t + 1) * 0.25f * std::sin (juce::MathConstants<float>::twoPi * (float) i / (float) size); }

OrvaEvent tableNoteOn (int note, int id = 1)
{
    OrvaEvent e (OrvaEvent::Type::NoteOn, (uint8_t) note, 100, 1);
    e.setEventId ((uint16_t) id);
    return e;
}

// Holds one prepared synth and its output buffer for each test. Without an envelope a started
// voice lasts one block, so a test that needs a longer note has to add the envelope and prepare
// the synth again.
class WavetableSynthTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        synth = std::make_unique<WavetableSynth> (&mc, "wt", 8);
        synth->prepareToPlay (tableRate, tableBlock);
        out.setSize (2, tableBlock);
    }

    void render (std::initializer_list<OrvaEvent> events = {}, bool withEnvelope = false)
    {
        synth->setRequiresEnvelope (withEnvelope);
        OrvaEventBuffer buffer;

        for (const auto& e : events)
            buffer.addEvent (e);

        // The buffer is reused, so without this the previous block could remain in it.
        out.clear();
        synth->renderNextBlockWithModulators (out, buffer);
    }

    void loadChild (const juce::ValueTree& child)
    {
        // The synth loads a whole bank, so a single entry needs a root node around it.
        juce::ValueTree bank ("wavetables");
        bank.appendChild (child, nullptr);
        synth->loadBankTree (bank);
    }

    // Has to outlive the synth, which holds its address; members are destroyed in reverse order of
    // declaration.
    test::SynthController mc;
    std::unique_ptr<WavetableSynth> synth;
    juce::AudioSampleBuffer out;
};

TEST_F (WavetableSynthTest, BankChildrenBecomeSoundsOrAreRefused)
{
    const auto sine = [] (int t, int i) { return sineTable (t, i, 512); };

    // 2048 floats, amount 4: four tables of 512, each normalised, peaks kept.
    auto s = WavetableSound::create (bankChild (2048, 4, 60, sine));
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->getNumTables(), 4);
    EXPECT_EQ (s->getTableSize(), 512);
    EXPECT_EQ (s->getNoteNumber(), 60);
    EXPECT_FLOAT_EQ (s->getTablePeak (2), 0.75f);
    EXPECT_FLOAT_EQ (s->getMaximumPeak(), 1.0f);
    // Table 0 peaked at 0.25 and table 3 at 1.0 in the source. Both read 1 once normalised, while
    // the original levels survive only as the peaks.
    EXPECT_FLOAT_EQ (s->getTable (0)[128], 1.0f);
    EXPECT_FLOAT_EQ (s->getTable (3)[128], 1.0f);
    EXPECT_TRUE (s->appliesToNote (60));
    EXPECT_FALSE (s->appliesToNote (61));

    // Without "amount" the data splits into 64 tables.
    auto split = WavetableSound::create (bankChild (64 * 32, {}, 60, [] (int, int i) { return (float) i; }));
    ASSERT_NE (split, nullptr);
    EXPECT_EQ (split->getNumTables(), 64);
    EXPECT_EQ (split->getTableSize(), 32);

    struct Refused { const char* name; juce::ValueTree child; };
    // Each entry breaks one rule. The one with 65 tables has 16 floats for each, so the table
    // count alone is the reason to refuse it.
    const Refused refused[] = {
        { "amount 0", bankChild (2048, 0, 60, sine) },
        { "negative amount", bankChild (2048, -4, 60, sine) },
        { "more than 64 tables", bankChild (65 * 16, 65, 60, sine) },
        { "fewer floats than tables", bankChild (3, 4, 60, sine) },
        { "no data", juce::ValueTree ("wavetable") },
        { "note beyond 127", bankChild (2048, 4, 200, sine) },
        { "text amount", bankChild (2048, "four", 60, sine) },
    };

    for (const auto& r : refused)
        EXPECT_EQ (WavetableSound::create (r.child), nullptr) << r.name;

    // Numbers that aren't finite become silence.
    auto odd = WavetableSound::create (bankChild (8, 1, 60, [] (int, int i) { return i == 3 ? std::nanf ("") : (i == 5 ? INFINITY : 0.5f); }));
    ASSERT_NE (odd, nullptr);
    EXPECT_EQ (odd->getTable (0)[3], 0.0f);
    EXPECT_EQ (odd->getTable (0)[5], 0.0f);
    // The remaining 0.5 is the peak and scales to 1. Had the infinity counted towards the peak,
    // this sample would have become 0.
    EXPECT_EQ (odd->getTable (0)[0], 1.0f);
}

// A subnormal peak's inverse is infinite: scaling by it gave infinities and
// NaN. Damaged numbers for the counts, the note and the rate are refused
// rather than converted (a NaN or 1e300 cast to an integer is undefined).
TEST_F (WavetableSynthTest, SubnormalTablesAndDamagedNumbersStayInRange)
{
    // The inverse would be about 1e40, beyond the largest float of about 3.4e38.
    const float tiny = 1.0e-40f;
    // Makes sure that the value really is below the normal range, or the test would prove nothing.
    ASSERT_LT (tiny, std::numeric_limits<float>::min());

    // Relative to the peak the four samples are 1, -0.25, 0 and 0.5, and these are the values
    // expected after normalising.
    const auto values = [&] (int, int i) { return i == 0 ? tiny : (i == 1 ? -tiny / 4.0f : (i == 2 ? 0.0f : tiny / 2.0f)); };
    auto s = WavetableSound::create (bankChild (4, 1, 60, values));
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->getMaximumPeak(), tiny);
    EXPECT_EQ (s->getTablePeak (0), tiny);
    EXPECT_EQ (s->getTable (0)[0], 1.0f);
    // Subnormal numbers carry fewer significant bits, so tiny / 4 is already rounded and needs a
    // wider tolerance.
    EXPECT_NEAR (s->getTable (0)[1], -0.25f, 1.0e-3f);
    EXPECT_EQ (s->getTable (0)[2], 0.0f);
    EXPECT_NEAR (s->getTable (0)[3], 0.5f, 1.0e-3f);

    const auto sine = [] (int t, int i) { return sineTable (t, i, 512); };
    struct Case { const char* name; juce::var amount; juce::var note; bool plays; };

    // A whole number passes as an int, a 64-bit int or a double, so 4.0 is accepted and 4.5 is
    // not. Text is refused even where it spells a valid note.
    const Case cases[] = {
        { "NaN amount", std::nan (""), 60, false },
        { "amount beyond any integer", 1.0e300, 60, false },
        { "fractional amount", 4.5, 60, false },
        { "whole amount as a double", 4.0, 60, true },
        { "NaN note", 4, std::nan (""), false },
        { "note beyond any integer", 4, -1.0e300, false },
        { "note as text", 4, "60", false },
        { "note as a 64-bit integer", 4, (juce::int64) 60, true },
    };

    for (const auto& c : cases)
    {
        // Starts from a valid entry and then overwrites both properties, so the data fits four
        // tables and only the value under test can cause a refusal.
        auto child = bankChild (2048, 4, 60, sine);
        child.setProperty ("amount", c.amount, nullptr);
        child.setProperty ("noteNumber", c.note, nullptr);
        EXPECT_EQ (WavetableSound::create (child) != nullptr, c.plays) << c.name;
    }

    // Unlike a bad count or note, a bad rate doesn't refuse the sound: it falls back to 48000.
    // Only the last value is kept as given.
    for (const auto& rate : { juce::var (std::nan ("")), juce::var (INFINITY), juce::var (-44100.0), juce::var ("fast"), juce::var (44100.0) })
    {
        auto child = bankChild (2048, 4, 60, sine);
        child.setProperty ("sampleRate", rate, nullptr);
        const auto sound = WavetableSound::create (child);
        ASSERT_NE (sound, nullptr);
        EXPECT_EQ (sound->getStoredSampleRate(), rate.isDouble() && (double) rate == 44100.0 ? 44100.0 : 48000.0) << rate.toString();
    }
}

TEST_F (WavetableSynthTest, PlaysOnlyItsKeyAtTheRootPitch)
{
    loadChild (bankChild (2048, 4, 60, [] (int t, int i) { return sineTable (t, i, 512); }));
    ASSERT_EQ (synth->getNumSounds(), 1);

    // The bank has a sound for key 60 only, so its neighbour finds nothing to play.
    render ({ tableNoteOn (61) });
    EXPECT_EQ (out.getMagnitude (0, 0, tableBlock), 0.0f);

    // The pitch measure needs many blocks, and without an envelope the voice would end after the
    // first. The synth is prepared again because the envelope joins it after SetUp().
    synth->ensureDefaultEnvelope();
    synth->prepareToPlay (tableRate, tableBlock);
    render ({ tableNoteOn (60) }, true);

    std::vector<float> samples;

    for (int b = 0; b < 16; ++b)
    {
        render ({}, true);
        samples.insert (samples.end(), out.getReadPointer (0), out.getReadPointer (0) + tableBlock);
    }

    // Middle C lies nine semitones below 440 Hz, at about 261.63 Hz.
    const auto c4 = 440.0 * std::pow (2.0, -9.0 / 12.0);
    EXPECT_NEAR (test::peakFrequency (samples.data(), samples.size(), tableRate, c4), c4, 0.3);
    // A frequency peak could also be found in a very faint output, so the level is checked as
    // well.
    EXPECT_GT (*std::max_element (samples.begin(), samples.end()), 0.1f);
}

TEST_F (WavetableSynthTest, TableIndexMorphsBetweenNeighbours)
{
    // Three tables: +1, a sine, -1 (each of peak 1).
    loadChild (bankChild (3 * 64, 3, 60, [] (int t, int i)
    {
        return t == 0 ? 1.0f : (t == 2 ? -1.0f : std::sin (juce::MathConstants<float>::twoPi * (float) i / 64.0f));
    }));

    // The pointer is kept so that the value can be changed between notes while the modulator sits
    // in the chain.
    auto* index = new test::TestVoiceStartModulator (&mc, "index", 8, Modulation::GainMode);
    index->next = 0.5f;
    synth->getTableIndexChain()->getHandler()->add (index, nullptr);

    // Index 0.5 with three tables: the middle one only, at level slider 64.
    synth->getSliderPackData (0)->setValue (64, 0.5f, juce::dontSendNotification);
    render ({ tableNoteOn (60) });

    auto* voice = static_cast<WavetableSynthVoice*> (synth->getVoice (0));
    // Read from the voice that has just played, so the expected curve follows the synth's own
    // pitch and the test checks only the interpolation and the level.
    const auto increment = voice->getStartPitchIncrement();
    const auto gain = synth->getGain();

    for (int i = 0; i < tableBlock; ++i)
    {
        // Computed afresh from i and not summed up, so rounding errors don't build up over the
        // block.
        const auto phase = std::fmod (increment * i, 64.0);
        const auto i0 = (int) phase;
        const auto f = (float) (phase - i0);
        // The modulo wraps the right-hand neighbour: after sample 63 comes sample 0.
        const auto sine = [] (int j) { return std::sin (juce::MathConstants<float>::twoPi * (float) (j % 64) / 64.0f); };
        // At phase 10.25 this is 0.75 of sample 10 plus 0.25 of sample 11, then halved by the
        // slider and scaled by the gain. Index 0.5 over three tables is position 0.5 * 2 = 1, so
        // neither constant table may leak in.
        const auto expected = ((1.0f - f) * sine (i0) + f * sine (i0 + 1)) * 0.5f * gain;
        ASSERT_NEAR (out.getSample (0, i), expected, 1e-5f) << i;
        ASSERT_EQ (out.getSample (1, i), out.getSample (0, i));
    }

    EXPECT_EQ (synth->getSliderPackData (0)->getDisplayedIndex(), 64);

    // Index 1.0: the last table only.
    index->next = 1.0f;
    render ({ tableNoteOn (60, 2) });
    // The last table is a constant -1 and its slider was left alone, so the output is the negated
    // gain at any phase.
    EXPECT_NEAR (out.getSample (0, 100), -gain, 1e-6f);
}

TEST_F (WavetableSynthTest, SilentTablesGiveSilenceNotNaN)
{
    loadChild (bankChild (2 * 64, 2, 60, [] (int, int) { return 0.0f; }));
    // A table with a peak of 0 is still a valid sound, and normalising it must not divide by that
    // peak.
    ASSERT_EQ (synth->getNumSounds(), 1);

    render ({ tableNoteOn (60) });

    // NaN compares unequal to everything, so this check catches it too.
    for (int i = 0; i < tableBlock; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
}

TEST_F (WavetableSynthTest, LoadsBanksByIndexAndStoresItsState)
{
    // Provides the project whose folders are used below, so it has to exist before the folder is
    // asked for and stay until the last bank is loaded.
    test::ScopedProjectHandler project (mc);
    const auto folder = mc.getProjectFileHandler()->getFolderOfType (FileHandlerBase::AudioFiles);
    ASSERT_TRUE (folder.isDirectory());

    const auto write = [&] (const juce::String& path, int note)
    {
        juce::ValueTree bank ("wavetables");
        bank.appendChild (bankChild (256, 2, note, [] (int t, int i) { return sineTable (t, i, 128); }), nullptr);
        auto f = folder.getChildFile (path);
        // "a/z.owt" lies in a subfolder that doesn't exist yet.
        f.getParentDirectory().createDirectory();
        // The stream is closed when the lambda returns, so each file is complete before the synth
        // looks for banks.
        juce::FileOutputStream os (f);
        bank.writeToStream (os);
    };

    // Written against the sorted order, so the order of creation can't pass for sorting.
    write ("b.owt", 62);
    write ("a/z.owt", 61);
    folder.getChildFile ("c.owt").createDirectory(); // a folder with the extension is no bank

    ASSERT_EQ (synth->getBankFiles().size(), 2);

    // Sorted by full path: "a/z.owt" comes first.
    synth->setAttribute (WavetableSynth::LoadedBankIndex, 1.0f, juce::dontSendNotification);
    ASSERT_EQ (synth->getNumSounds(), 1);
    EXPECT_EQ (static_cast<WavetableSound*> (synth->getSound (0).get())->getNoteNumber(), 61);

    // The index counts from 1, so 2 is the second file, "b.owt", with note 62.
    synth->setAttribute (WavetableSynth::LoadedBankIndex, 2.0f, juce::dontSendNotification);
    EXPECT_EQ (static_cast<WavetableSound*> (synth->getSound (0).get())->getNoteNumber(), 62);

    synth->setAttribute (WavetableSynth::HqMode, 1.0f, juce::dontSendNotification);
    synth->getSliderPackData (0)->setValue (5, 0.25f, juce::dontSendNotification);
    const auto state = synth->exportAsValueTree();

    WavetableSynth restored (&mc, "wt", 8);
    restored.restoreFromValueTree (state);
    EXPECT_EQ (restored.getAttribute (WavetableSynth::LoadedBankIndex), 2.0f);
    EXPECT_EQ (restored.getAttribute (WavetableSynth::HqMode), 1.0f);
    // The new synth was given only the state, so the sound shows that restoring the index also
    // loads the bank.
    EXPECT_EQ (restored.getNumSounds(), 1);
    EXPECT_FLOAT_EQ (restored.getSliderPackData (0)->getValue (5), 0.25f);

    // Index 0 or beyond the list: no sounds.
    for (float index : { 0.0f, 3.0f, -1.0f })
    {
        // Loads a real bank first; otherwise the count of 0 could be left over from the previous
        // pass.
        synth->setAttribute (WavetableSynth::LoadedBankIndex, 2.0f, juce::dontSendNotification);
        synth->setAttribute (WavetableSynth::LoadedBankIndex, index, juce::dontSendNotification);
        EXPECT_EQ (synth->getNumSounds(), 0) << index;
    }

    // HqMode is on only for exactly 1.
    synth->setAttribute (WavetableSynth::HqMode, 0.9f, juce::dontSendNotification);
    EXPECT_EQ (synth->getAttribute (WavetableSynth::HqMode), 0.0f);
    EXPECT_EQ (synth->getAttribute (6), -1.0f);
    EXPECT_EQ (synth->getNumChildProcessors(), 5);
    EXPECT_EQ (synth->getChildProcessor (4)->getId(), "Table Index");
}

TEST_F (WavetableSynthTest, DamagedStoredLevelsNeverAmplify)
{
    // One table of constant 1: the output is the level times the gain.
    loadChild (bankChild (64, 1, 60, [] (int, int) { return 1.0f; }));
    const auto gain = synth->getGain();

    // Encodes the same float numValues times as base64 text, in the form in which the state holds
    // the slider levels.
    const auto levelsText = [] (int numValues, float value)
    {
        juce::MemoryOutputStream mos;

        for (int i = 0; i < numValues; ++i)
            mos.writeFloat (value);

        return mos.getMemoryBlock().toBase64Encoding();
    };

    // The first two cases have the right number of levels and bad values; the last two have the
    // wrong number as well.
    const struct { const char* name; juce::String text; } cases[] = {
        { "levels far above the range", levelsText (128, 1.0e30f) },
        { "negative levels", levelsText (128, -4.0f) },
        { "too few levels", levelsText (3, 1.0e30f) },
        { "too many levels", levelsText (300, 1.0e30f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Only the levels are replaced in an otherwise genuine state, so nothing else can affect
        // the result.
        auto state = synth->exportAsValueTree();
        state.setProperty ("SliderPackData", c.text, nullptr);
        synth->restoreFromValueTree (state);
        // The bank came from memory and not from a file that the state could name, so it is loaded
        // again after restoring.
        loadChild (bankChild (64, 1, 60, [] (int, int) { return 1.0f; }));

        // One level per step of the table index, each played within 0 to 1.
        EXPECT_EQ (synth->getSliderPackData (0)->getNumSliders(), WavetableSynth::numLevels);

        render ({ tableNoteOn (60) });
        // Covers both channels. A level of 1e30 or -4 that got through would give a magnitude far
        // above the gain.
        EXPECT_LE (out.getMagnitude (0, tableBlock), gain);
        // Stops this case's voice, so that it can't add to the next case's output.
        synth->resetAllVoices();
    }

    // A text longer than the levels could ever take is not decoded at all.
    synth->getSliderPackData (0)->setValue (7, 0.5f, juce::dontSendNotification);
    // The exported state carries the 0.5 of slider 7, but its text is then replaced by one of
    // 100000 ones.
    auto state = synth->exportAsValueTree();
    state.setProperty ("SliderPackData", levelsText (100000, 1.0f), nullptr);

    // Has to exist before the restore, whose one message it is meant to catch.
    test::CapturingLogger log;
    synth->restoreFromValueTree (state);
    EXPECT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("SliderPackData"));
    EXPECT_EQ (synth->getSliderPackData (0)->getNumSliders(), WavetableSynth::numLevels);
    // Slider 7 keeps its 0.5, so the refused text neither overwrote the levels nor reset them.
    EXPECT_EQ (synth->getSliderPackData (0)->getValue (7), 0.5f);
}

TEST_F (WavetableSynthTest, ReaderRefusesDamagedBytes)
{
    juce::ValueTree bank ("wavetables");
    bank.appendChild (bankChild (2048, 4, 60, [] (int t, int i) { return sineTable (t, i, 512); }), nullptr);
    juce::MemoryOutputStream os;
    bank.writeToStream (os);

    // The intact bytes must read back to an equal tree, or the refusals below would prove nothing.
    const auto read = WavetableBank::readTree (os.getData(), os.getDataSize());
    ASSERT_TRUE (read.isEquivalentTo (bank));

    // Cuts after one byte, in the middle and just before the end: even a single lost byte must
    // give an invalid tree and not a partial one.
    for (size_t cut : { (size_t) 1, os.getDataSize() / 2, os.getDataSize() - 1 })
        EXPECT_FALSE (WavetableBank::readTree (os.getData(), cut).isValid()) << cut;

    // A child count far beyond the bytes is refused without allocating for it.
    const unsigned char hugeCount[] = { 'w', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f };
    EXPECT_FALSE (WavetableBank::readTree (hugeCount, sizeof (hugeCount)).isValid());

    // The fuzzer's inputs: a count whose negation is undefined (INT_MIN), and
    // two empty binary properties of one name, which the framework compared
    // through null pointers.
    const unsigned char intMinCount[] = { 'w', 0, 0x84, 0, 0, 0, 0x80 };
    const unsigned char emptyTwice[] = { 'w', 0, 0, 1, 1, 'c', 0, 1, 2, 'd', 0, 1, 1, 8, 'd', 0, 1, 1, 8, 0, 0 };

    // The error is compared as a whole, offset included, so a change in the wording or in the
    // place where reading stops shows up here.
    struct Case { const char* name; const unsigned char* bytes; size_t size; const char* error; };
    const Case cases[] = {
        { "INT_MIN count", intMinCount, sizeof (intMinCount), "tree data error at byte 3: a damaged property count" },
        { "empty binary twice", emptyTwice, sizeof (emptyTwice), "tree data error at byte 16: the property d appears twice" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        // The error pointer is optional; the calls above leave it out.
        EXPECT_FALSE (WavetableBank::readTree (c.bytes, c.size, &error).isValid()) << c.name;
        EXPECT_EQ (error, c.error) << c.name;
    }
}

} // namespace
} // namespace orva
