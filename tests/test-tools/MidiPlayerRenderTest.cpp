// The MIDI player heard through the render rig: the embedded piano with a
// player holding a stored sequence renders the notes that the same MIDI file
// renders when the rig plays it into the plain piano.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "tests/test-tools/PresetRenderFixture.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace orva
{
namespace midi_player_render_test
{

using test::fixtureBundle;

// The preset is built here: its file references resolve like the plug-in's.
class MidiPlayerRender : public test::PresetRender
{
protected:
    /** 120 bpm (no tempo event), 480 ticks a quarter: single notes, a chord
        and notes off the beat, ending after 2.5 s. */
    juce::MidiFile makeSong() const
    {
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);

        juce::MidiMessageSequence notes;
        const auto note = [&notes] (int number, int on, int off, int velocity)
        {
            notes.addEvent (juce::MidiMessage::noteOn (1, number, (juce::uint8) velocity), on);
            notes.addEvent (juce::MidiMessage::noteOff (1, number), off);
        };

        note (60, 0, 470, 100);
        note (64, 480, 900, 80);
        note (67, 961, 1400, 110);
        note (48, 1440, 2300, 70);
        note (55, 1440, 2300, 70);
        note (72, 1777, 2000, 127);
        notes.sort();
        notes.updateMatchedPairs();
        midi.addTrack (notes);
        return midi;
    }
};

TEST_F (MidiPlayerRender, PlayerSequenceSoundsLikeTheSameFilePlayedFromOutside)
{
    const auto song = makeSong();
    const auto songFile = file ("song.mid");

    {
        juce::FileOutputStream out (songFile);
        ASSERT_TRUE (song.writeTo (out, 1));
    }

    // The default piano, once plain and once with a player that holds the song
    // as a stored sequence.
    const auto plainPreset = file ("plain.xml"), playerPreset = file ("player.xml");

    {
        std::unique_ptr<FrontendProcessor> piano (createProcessorFromEmbeddedData());
        auto* root = piano->getMainSynthChain();
        ASSERT_TRUE (plainPreset.replaceWithText (root->exportAsValueTree().toXmlString()));

        auto* player = new MidiPlayer (piano.get(), "Player");
        root->getMidiProcessorChain()->getHandler()->add (player, nullptr);

        OrvaMidiSequence::Ptr sequence (new OrvaMidiSequence());
        sequence->loadFromMidiFile (song);
        player->appendSequence (sequence);
        player->setAttribute (MidiPlayer::LoopEnabled, 0.0f, juce::dontSendNotification);

        const auto state = root->exportAsValueTree();
        ASSERT_TRUE (state.toXmlString().contains ("MidiPlayer"));
        ASSERT_TRUE (playerPreset.replaceWithText (state.toXmlString()));
    }

    linkPianoSamples();

    environment.set ("OV_FIXTURE_PRESET", plainPreset.getFullPathName());
    const auto outside = run ({ fixtureBundle, "--midi", songFile.getFullPathName(), "--length", "4.0", "--out", path ("outside.wav") });
    ASSERT_EQ (outside.exitCode, 0) << outside.err;

    environment.set ("OV_FIXTURE_PRESET", playerPreset.getFullPathName());
    environment.set ("OV_FIXTURE_PLAY_MIDI_PLAYERS", "1");
    const auto played = run ({ fixtureBundle, "--length", "4.0", "--out", path ("player.wav") });
    ASSERT_EQ (played.exitCode, 0) << played.err;

    const auto reference = readWav ("outside.wav");
    const auto wav = readWav ("player.wav");
    ASSERT_EQ (reference.frames(), (int) std::llround (4.0 * 44100.0));
    ASSERT_EQ (wav.frames(), reference.frames());
    ASSERT_EQ (wav.channels, reference.channels);

    // Both sound, and with the same notes at the same times.
    const int window = 2048;
    int compared = 0;
    double worst = 0.0;

    for (int start = 0; start + window <= wav.frames(); start += window)
    {
        for (int ch = 0; ch < wav.channels; ++ch)
        {
            const double a = reference.audio.getRMSLevel (ch, start, window);
            const double b = wav.audio.getRMSLevel (ch, start, window);

            if (a < 1.0e-4 && b < 1.0e-4)
                continue;

            ++compared;
            worst = juce::jmax (worst, std::abs (juce::Decibels::gainToDecibels (b, -120.0) - juce::Decibels::gainToDecibels (a, -120.0)));
        }
    }

    EXPECT_GT (compared, 40) << "too little sound to compare";
    EXPECT_LT (worst, 0.5) << "dB between the window levels of the two renders";

    int differing = 0;

    for (int ch = 0; ch < wav.channels; ++ch)
        for (int i = 0; i < wav.frames(); ++i)
            if (std::abs (wav.audio.getSample (ch, i) - reference.audio.getSample (ch, i)) > 1.0e-4f)
                ++differing;

    EXPECT_EQ (differing, 0) << "samples differ between the player and the file played from outside";
}

} // namespace midi_player_render_test
} // namespace orva
