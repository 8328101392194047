#include <gtest/gtest.h>

#include "ov_core/main_controller/SampleManager.h"
#include "ov_core/processors/MidiProcessorChain.h"
#include "ov_modules/midi/MidiPlayer.h"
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

} // namespace
