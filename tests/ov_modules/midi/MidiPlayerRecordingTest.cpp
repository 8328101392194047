#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ov_core/main_controller/SampleManager.h"
#include "ov_core/processors/MidiProcessorChain.h"
#include "ov_modules/midi/MidiPlayer.h"
#include "ov_modules/synths/SineSynth.h"
#include "tests/TestHelpers.h"
#include "tests/ov_core/TestEngine.h"
#include "tests/ov_modules/midi/MidiTestHelpers.h"

namespace {

using namespace orva;
using namespace orva::test::midi;
using orva::test::AudioDriver;

// Recording runs its preparation and completion on the sample-loading thread.
TEST (MidiPlayerRecording, RecordedNotesJoinTheCurrentTrack)
{
    test::TestController tc;
    test::TestProcessor owner (&tc, "Synth");
    auto chain = std::make_unique<MidiProcessorChain> (&tc, "Midi Processor", &owner);
    auto* player = new MidiPlayer (&tc, "Player");
    chain->getHandler()->add (player, nullptr);
    player->prepareToPlay (44100.0, 512);

    OrvaMidiSequence::Ptr seq (new OrvaMidiSequence());
    seq->addEmptyTrack();
    seq->replaceCurrentTrack (new juce::MidiMessageSequence (makeTrack ({ { 50, 0.0, 480.0 } })));
    seq->setForcedLength (4.0);
    seq->setSequenceId ("Take");
    player->appendSequence (seq);

    EXPECT_FALSE (player->record (0));
    EXPECT_EQ (player->getPlayState(), MidiPlayer::Record);
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return player->getRecordState() == MidiPlayer::Prepared; }));
    EXPECT_EQ (player->getRecordedEvents().size(), 2); // what the track held

    OrvaEventBuffer buffer;
    const auto block = [&]
    {
        buffer.clear();
        player->handleBlock (buffer, 512);
    };

    for (int i = 0; i < 10; ++i)
        block();

    // A played note (not made by the engine) that is still held when the recording ends.
    OrvaEvent on (OrvaEvent::Type::NoteOn, 64, 90, 1);
    on.setEventId (77);
    on.setTimeStamp (100);
    player->processOrvaEvent (on);

    // Events made by the engine are not recorded.
    OrvaEvent artificial (OrvaEvent::Type::NoteOn, 65, 90, 1);
    artificial.makeArtificial();
    player->processOrvaEvent (artificial);

    for (int i = 0; i < 10; ++i)
        block();

    const double position = player->getPlaybackPosition();
    const int end = player->getRecordingEnd (position);
    ASSERT_TRUE (player->stop (0));

    ASSERT_TRUE (AudioDriver::waitFor ([&] { return player->getRecordState() == MidiPlayer::Prepared && seq->getEventCount() == 4; }))
        << player->getRecordState() << " " << seq->getEventCount() << " " << player->getRecordedEvents().size();

    const auto notes = notesOf (*seq->getTrack());
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0], std::make_tuple (50, 0.0, 480.0));

    // Recorded one block back from where the position stood, plus its offset.
    const double onSamples = MidiPlayer::ticksToSamples (4.0 * 960.0 * 10.0 * 512.0 * player->getTicksPerSample() / 3840.0, 120.0, 44100.0) - 512.0 + 100.0;
    EXPECT_EQ (std::get<0> (notes[1]), 64);
    EXPECT_NEAR (std::get<1> (notes[1]), onSamples / 22050.0 * 960.0, 1.0);
    EXPECT_NEAR (std::get<2> (notes[1]), end / 22050.0 * 960.0, 1.0e-6);

    // A new track selection drops what was recorded.
    player->setAttribute (MidiPlayer::CurrentTrack, 1.0f, juce::dontSendNotification);
    EXPECT_EQ (player->getRecordState(), MidiPlayer::Idle);
    EXPECT_TRUE (player->getRecordedEvents().isEmpty());

    // The loading thread is done with the player before it goes.
    EXPECT_TRUE (AudioDriver::waitFor ([&] { return ! tc.getSampleManager().isPreloading(); }));
    chain.reset();
    AudioDriver::waitFor ([] { return false; }, 30);
}

// The player in the engine's MIDI chain, recording what is played live on
// the audio thread while the message thread starts and stops the recording.
TEST (MidiPlayerRecording, LivePlayingRecordedWhileTheMessageThreadStartsAndStops)
{
    test::SynthController tc;
    tc.prepareToPlay (44100.0, 512);
    auto* sine = new SineSynth (&tc, "sine", 8);
    tc.getMainSynthChain()->getHandler()->add (sine, nullptr);
    auto* player = new MidiPlayer (&tc, "Player");
    tc.getMainSynthChain()->getMidiProcessorChain()->getHandler()->add (player, nullptr);
    tc.prepareToPlay (44100.0, 512);

    // 64 quarters: the recording never reaches the end.
    OrvaMidiSequence::Ptr seq (new OrvaMidiSequence());
    seq->addEmptyTrack();
    seq->replaceCurrentTrack (new juce::MidiMessageSequence (makeTrack ({ { 40, 0.0, 480.0 } })));
    seq->setForcedLength (64.0);
    player->appendSequence (seq);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio;

    struct Join
    {
        ~Join() { running = false; if (thread.joinable()) thread.join(); }
        std::atomic<bool>& running;
        std::thread& thread;
    } join { running, audio };

    // A short note every four blocks while the player records (none while
    // the engine waits for its voices to stop).
    audio = std::thread ([&]
    {
        juce::AudioSampleBuffer buffer (2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        while (running)
        {
            const int b = blocks.load();
            const int note = 60 + (b / 4) % 12;
            const bool recording = player->getPlayState() == MidiPlayer::Record && player->getRecordState() == MidiPlayer::Prepared;
            buffer.clear();
            midi.clear();

            if (b % 4 == 0 && recording)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 17);
            else if (b % 4 == 2)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 40);

            tc.processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    const auto ready = [&] { return player->getRecordState() == MidiPlayer::Prepared && ! tc.getSampleManager().isPreloading(); };
    const auto state = [&] { return "record state " + juce::String (player->getRecordState()) + ", preloading "
                                    + juce::String ((int) tc.getSampleManager().isPreloading()) + ", blocks " + juce::String (blocks.load()); };
    test::CapturingLogger log;

    // The engine counts as running once blocks arrive.
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return blocks.load() >= 20; }));

    for (int round = 0; round < 4; ++round)
    {
        player->record (0);
        ASSERT_TRUE (AudioDriver::waitFor (ready)) << round << ": " << state() << " " << log.lines.joinIntoString (" | ");

        const int target = blocks.load() + 40;
        ASSERT_TRUE (AudioDriver::waitFor ([&] { return blocks.load() >= target; })) << round;

        EXPECT_TRUE (player->stop (0));
        ASSERT_TRUE (AudioDriver::waitFor (ready)) << round << ": " << state() << " " << log.lines.joinIntoString (" | ");
    }

    running = false;
    audio.join();

    // The sequence's own note and the live ones, each with its note-off.
    const auto* track = seq->getTrack();
    ASSERT_NE (track, nullptr);
    int noteOns = 0, paired = 0;

    for (const auto* e : *track)
    {
        if (e->message.isNoteOn())
        {
            ++noteOns;
            paired += e->noteOffObject != nullptr ? 1 : 0;
        }
    }

    EXPECT_GT (noteOns, 4 * 5);
    EXPECT_EQ (paired, noteOns);
    EXPECT_EQ (std::get<0> (notesOf (*track).front()), 40);
}

} // namespace
