// Notes edited through the MIDI player object, heard through the embedded
// piano with the player in front of it: each starts where the same note played
// into the piano from outside at its time starts.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/scripting/api/ScriptingApiMessage.h"
#include "engine/scripting/api/objects/ScriptedMidiPlayer.h"
#include "tests/EmbeddedPiano.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/engine/scripting/ModuleScriptRig.h"

namespace orva
{
namespace
{

// Sample rate and block size shared by the fixture and the test. Times given in seconds are turned
// into samples with the rate, so 1 ms becomes (int) 44.1 = 44 samples.
constexpr double rate = 44100.0;
constexpr int block = 512;

// A note in samples, counted from the first sample of the render or sequence it is used in. Its
// note-off falls at start + length: { 60, 11111, 8000 } ends at 19111.
struct EditedNote
{
    int number, start, length;
};

class ScriptedMidiPlayerHeard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));

        // The player has to be in the root chain under the name "Player" before the script below
        // is compiled, because the script looks it up by that name.
        auto* root = processor->getMainSynthChain();
        player = new MidiPlayer (processor.get(), "Player");
        root->getMidiProcessorChain()->getHandler()->add (player, nullptr);
        script = new test::ModuleScriptProcessor (processor.get(), "PlayerScript", root);
        root->getMidiProcessorChain()->getHandler()->add (script, nullptr);

        processor->setNonRealtime (true);
        processor->prepareToPlay (rate, block);

        // Four bars of 4/4 are 16 quarters, 8 seconds at 120 bpm, so the sequence neither ends nor
        // loops within the 3 seconds rendered later.
        const auto r = test::ModuleScriptRig::compile (*script, "const var mp = Synth.getMidiPlayer(\"Player\");\nmp.create(4, 4, 4);");
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
        ASSERT_EQ (player->getNumSequences(), 1);
    }

    // Destroys the processor while the app data folder still exists. The raw player and script
    // pointers must not be used after this.
    void TearDown() override { processor.reset(); }

    // Evaluates code in the compiled script's engine, where mp is visible. An error is recorded as
    // a non-fatal failure, and the value is still returned.
    juce::var run (const juce::String& code)
    {
        juce::Result r = juce::Result::ok();
        auto v = script->getScriptEngine()->evaluate (code, &r);
        EXPECT_TRUE (r.wasOk()) << code << ": " << r.getErrorMessage();
        return v;
    }

    /** Renders the samples (left channel); the notes, if any, go in from outside. */
    std::vector<float> render (int numSamples, const std::vector<EditedNote>& fromOutside = {})
    {
        std::vector<float> out;
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;

        // Whole blocks are rendered, so the result is rounded up: 132300 samples need 259 blocks
        // and give 132608.
        for (int start = 0; start < numSamples; start += block)
        {
            midi.clear();

            for (const auto& n : fromOutside)
            {
                // The half-open range puts a note on a block boundary into exactly one block.
                // Sample 11111 goes into the block starting at 10752, at offset 359.
                if (n.start >= start && n.start < start + block)
                    midi.addEvent (juce::MidiMessage::noteOn (1, n.number, (juce::uint8) 100), n.start - start);

                // Checked apart from the note-on, since the note-off mostly lands in a later
                // block: 19111 falls into the one starting at 18944, at offset 167.
                if (n.start + n.length >= start && n.start + n.length < start + block)
                    midi.addEvent (juce::MidiMessage::noteOff (1, n.number), n.start + n.length - start);
            }

            buffer.clear();
            processor->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }

        return out;
    }

    /** The first sample from 20 ms before the time on that reaches 5% of the
        peak of the 200 ms from the time on; -1 when none does. */
    static int onsetNear (const std::vector<float>& x, int time)
    {
        float peak = 0.0f;

        for (int i = time; i < time + (int) (0.2 * rate) && i < (int) x.size(); ++i)
            peak = std::max (peak, std::abs (x[(size_t) i]));

        // Near silence has no onset. Without this floor, 5% of a tiny peak would match noise, and
        // a peak of zero would match the first sample looked at.
        if (peak < 1.0e-3f)
            return -1;

        // Starts 882 samples early so that a note sounding too soon is measured as early and not
        // cut off at its expected time. The threshold follows the peak, so the note's loudness
        // doesn't matter.
        for (int i = std::max (0, time - (int) (0.02 * rate)); i < (int) x.size(); ++i)
            if (std::abs (x[(size_t) i]) >= 0.05f * peak)
                return i;

        return -1;
    }

    test::ScopedAppDataFolder appData { "midi-player-heard" };
    std::unique_ptr<FrontendProcessor> processor;
    MidiPlayer* player = nullptr;
    test::ModuleScriptProcessor* script = nullptr;
};

TEST_F (ScriptedMidiPlayerHeard, EachEditedNoteStartsWithinAMillisecondOfItsTime)
{
    // Off the beat grid, a second apart, so each note's release has died away.
    const std::vector<EditedNote> notes { { 60, 11111, 8000 }, { 67, 55555, 9000 }, { 72, 101000, 7000 } };

    auto* mp = dynamic_cast<ScriptingObjects::ScriptedMidiPlayer*> (run ("mp").getObject());
    ASSERT_NE (mp, nullptr);

    juce::Array<juce::var> holders;
    uint16_t id = 0;

    for (const auto& n : notes)
    {
        for (bool on : { true, false })
        {
            // The holder is reference counted: the var added to the array below keeps it alive, so
            // nothing deletes it by hand.
            auto* h = new ScriptingObjects::ScriptingMessageHolder (script);
            OrvaEvent e (on ? OrvaEvent::Type::NoteOn : OrvaEvent::Type::NoteOff, (uint8_t) n.number, (uint8_t) (on ? 100 : 0), 1);
            e.setTimeStamp (on ? n.start : n.start + n.length);
            // Note-on and note-off share one id, which marks them as a pair; the id moves on only
            // after both are made.
            e.setEventId (id);
            h->setMessage (e);
            holders.add (juce::var (h));
        }

        ++id;
    }

    mp->flushMessageList (juce::var (holders));
    ASSERT_EQ (run ("mp.getEventList().length"), juce::var (6));

    // Let the samples load, then play the sequence from its start.
    render (block * 40);
    ASSERT_TRUE ((bool) run ("mp.play(0)"));
    const auto played = render ((int) (3.0 * rate));
    ASSERT_TRUE ((bool) run ("mp.stop(0)"));

    // Two seconds for the played notes to die away, so their tails don't leak into the reference
    // render.
    render ((int) (2.0 * rate));
    const auto fromOutside = render ((int) (3.0 * rate), notes);

    for (const auto& n : notes)
    {
        SCOPED_TRACE (n.number);
        // Both renders count from sample 0, so the same start time finds the note in either of
        // them.
        const int reference = onsetNear (fromOutside, n.start);
        const int heard = onsetNear (played, n.start);
        ASSERT_GE (reference, 0) << "the note played from outside is not heard";
        ASSERT_GE (heard, 0) << "the edited note is not heard";

        EXPECT_LE (std::abs (heard - reference), (int) (0.001 * rate)) << "samples between the edited note and its time";
        // Guards the reference itself: an onset more than 220 samples off would mean that
        // something other than this note was measured.
        EXPECT_LE (std::abs (reference - n.start), (int) (0.005 * rate)) << "the piano's own onset lies far from the note's time";
    }

    // Nothing sounds before the first note.
    for (int i = 0; i < notes[0].start - (int) (0.02 * rate); ++i)
        ASSERT_LT (std::abs (played[(size_t) i]), 1.0e-4f) << i;
}

} // namespace
} // namespace orva
