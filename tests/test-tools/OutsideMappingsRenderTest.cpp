// A project state whose controller mappings reach past the interface: the
// pedal and controller 1 on the sampler's gain, the master gain, the
// envelope's release and the sampler's purge flag, preload size and voice
// limit. Played through the built plug-in with those controllers moving, it
// sounds as the unmodified state does, and the plug-in names each refused
// mapping; its mapping of the interface's own Volume knob is kept, limited to
// the knob's range, and only that one is saved again.

#include <gtest/gtest.h>

#include "tests/ControllerMappings.h"
#include "tests/test-tools/RenderRigFixture.h"
#include "tests/test-tools/SavedPluginState.h"

namespace orva
{
namespace outside_mappings_render_test
{

using test::tessaroBundle;

/** Two chords with the pedal down over the second and controller 1 sweeping throughout. */
bool writeMidi (const juce::File& f)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence track;
    const auto ticks = [] (double seconds) { return seconds * 960.0; };

    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);

    for (int i = 0; i <= 40; ++i)
        track.addEvent (juce::MidiMessage::controllerEvent (1, 1, (i * 13) % 128), ticks (i * 0.05));

    for (const int note : { 60, 64, 67 })
    {
        track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), ticks (0.0));
        track.addEvent (juce::MidiMessage::noteOff (1, note), ticks (0.4));
    }

    track.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), ticks (0.5));

    for (const int note : { 57, 62, 65 })
    {
        track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), ticks (0.6));
        track.addEvent (juce::MidiMessage::noteOff (1, note), ticks (0.9));
    }

    track.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), ticks (1.6));
    track.updateMatchedPairs();
    midi.addTrack (track);

    f.deleteFile();
    juce::FileOutputStream out (f);
    return out.openedOk() && midi.writeTo (out);
}

using OutsideMappingsRender = test::RenderRigFixture;

TEST_F (OutsideMappingsRender, MappingsPastTheInterfaceAreRefusedAndChangeNothingHeard)
{
    linkPianoSamples();
    ASSERT_TRUE (writeMidi (file ("played.mid")));

    ASSERT_EQ (run ({ tessaroBundle, "--save-state", path ("default.state") }).exitCode, 0);
    auto state = test::SavedState::read (file ("default.state"));
    ASSERT_TRUE (state.controlData.hasType ("ControlData"));

    auto automation = state.controlData.getChildWithName ("MidiAutomation");
    ASSERT_TRUE (automation.isValid());
    ASSERT_EQ (automation.getNumChildren(), 0);

    struct Target { int controller; const char* processor; const char* attribute; double end; };
    const Target refused[] = { { 64, "Piano", "Gain", 1000.0 }, { 1, "Master Chain", "Gain", 10.0 },
                               { 1, "DefaultEnvelope", "Release", 1e9 }, { 64, "Piano", "Purged", 1.0 },
                               { 1, "Piano", "PreloadSize", 1e9 }, { 64, "Piano", "VoiceLimit", 1e6 } };

    for (const auto& t : refused)
        automation.appendChild (test::controllerMapping (t.controller, t.processor, t.attribute, 0.0, t.end), nullptr);

    // The interface's own knob, on a controller the file doesn't move.
    automation.appendChild (test::controllerMapping (21, "Interface", "Volume", 0.0, 1e6), nullptr);
    ASSERT_TRUE (state.write (file ("mapped.state")));

    const juce::StringArray played { tessaroBundle, "--midi", path ("played.mid"), "--tail", "0.5" };

    auto args = played;
    args.addArray ({ "--load-state", path ("default.state"), "--out", path ("default.wav") });
    const auto plain = run (args);
    ASSERT_EQ (plain.exitCode, 0) << plain.err;

    args = played;
    args.addArray ({ "--load-state", path ("mapped.state"), "--out", path ("mapped.wav"), "--save-state", path ("again.state") });
    const auto mapped = run (args);
    ASSERT_EQ (mapped.exitCode, 0) << mapped.err;

    const auto reference = readWav ("default.wav");
    const auto wav = readWav ("mapped.wav");
    ASSERT_GT (reference.audio.getMagnitude (0, 0, reference.frames()), 0.01f) << "the piano sounds";
    ASSERT_EQ (wav.frames(), reference.frames());

    EXPECT_EQ (test::differences (wav, reference).count, 0) << "the render equals the unmodified state's";

    // Each refused mapping named once in the plug-in's log; the knob's limited.
    const auto log = juce::String (mapped.err);

    for (const auto& t : refused)
    {
        const auto named = "State chunk: MIDI automation: controller " + juce::String (t.controller) + " on \"" + t.processor
                         + "\" \"" + t.attribute + "\"";
        int found = 0;

        for (const auto& line : juce::StringArray::fromLines (log))
            found += line.startsWith (named) && line.endsWith ("mapping skipped") ? 1 : 0;

        EXPECT_EQ (found, 1) << named << "\n" << log;
    }

    EXPECT_TRUE (log.contains ("State chunk: MIDI automation: controller 21 on \"Interface\" \"Volume\": the range 0 to 1e+06 is limited to -100 to 0"))
        << log;

    // Saved again: the knob's mapping only, in the knob's range.
    const auto kept = test::SavedState::read (file ("again.state")).controlData.getChildWithName ("MidiAutomation");
    ASSERT_EQ (kept.getNumChildren(), 1) << kept.toXmlString();
    EXPECT_EQ ((int) kept.getChild (0)["Controller"], 21);
    EXPECT_EQ (kept.getChild (0)["Attribute"].toString(), "Volume");
    EXPECT_EQ ((double) kept.getChild (0)["Start"], -100.0);
    EXPECT_EQ ((double) kept.getChild (0)["End"], 0.0);
}

} // namespace outside_mappings_render_test
} // namespace orva
