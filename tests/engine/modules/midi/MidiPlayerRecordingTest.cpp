#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/modules/synths/SineSynth.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/modules/midi/MidiTestHelpers.h"
#include "engine/core/main_controller/MainController.h"
#include "tests/MessageLoop.h"

namespace {

using namespace orva;
using namespace orva::test::midi;
using orva::test::AudioDriver;

/** A sine generator that notes the pitch wheel and the notes it is handed
    (after its MIDI chain), with the sample at which each came. Allocates
    nothing on the audio thread while its room lasts. */
class CapturingSine : public SineSynth
{
public:
    struct Captured
    {
        OrvaEvent event;
        juce::int64 time;
    };

    explicit CapturingSine (MainController* mc) : SineSynth (mc, "capture", 8) { captured.reserve (400000); }

    void preOrvaEventCallback (const OrvaEvent& e) override
    {
        if ((e.isPitchWheel() || e.isNoteOnOrOff()) && captured.size() < captured.capacity())
        {
            captured.push_back ({ e, blockStart + e.getTimeStamp() });
            numCaptured.store ((int) captured.size());
        }

        SineSynth::preOrvaEventCallback (e);
    }

    juce::int64 blockStart = 0; // set by the audio thread before each block
    std::vector<Captured> captured;
    std::atomic<int> numCaptured { 0 };
};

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

// A take of twenty minutes with the pitch wheel moved every 10 ms and a note
// every two seconds, on a simulated clock: the audio thread renders blocks as
// fast as they go, and the message thread takes the recorded events once for
// every 30 ms of the simulated time, as its timer does in real time (never
// more than a second late). The recording
// keeps every event, and playing it back gives every event again, with its
// value, in its order and at its time.
TEST (MidiPlayerRecording, ATwentyMinuteTakeComesBackWhole)
{
    constexpr double rate = 44100.0;
    constexpr int block = 512;
    constexpr juce::int64 takeLength = (juce::int64) (20 * 60 * rate);
    constexpr juce::int64 wheelStep = 441, noteStep = 88200, noteLength = 44100;
    constexpr juce::int64 messageTick = (juce::int64) (0.03 * rate), maxTurnsBehind = 33;

    test::SynthController tc;
    auto* sine = new CapturingSine (&tc);
    tc.getMainSynthChain()->getHandler()->add (sine, nullptr);
    auto* player = new MidiPlayer (&tc, "Player");
    sine->getMidiProcessorChain()->getHandler()->add (player, nullptr);
    tc.prepareToPlay (rate, block);

    // 2600 quarters at 120 bpm: 21 minutes and 40 seconds.
    OrvaMidiSequence::Ptr seq (new OrvaMidiSequence());
    seq->addEmptyTrack();
    seq->setForcedLength (2600.0);
    player->appendSequence (seq);

    enum Phase { waiting, inTake, takeDone, playing };
    std::atomic<int> phase { waiting };
    std::atomic<bool> running { true };
    std::atomic<juce::int64> ticksDue { 0 }, ticksServed { 0 };
    std::thread audio;

    struct Join
    {
        ~Join() { running = false; if (thread.joinable()) thread.join(); }
        std::atomic<bool>& running;
        std::thread& thread;
    } join { running, audio };

    audio = std::thread ([&]
    {
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        juce::int64 now = 0, takeStart = -1, nextTick = 0;

        while (running.load())
        {
            buffer.clear();
            midi.clear();

            // The take starts with the first block that records (once the
            // engine renders again after the preparation).
            if (phase.load() == waiting && player->getRecordState() == MidiPlayer::Prepared
                && tc.getKillStateHandler().getState() == MainController::KillStateHandler::Running)
                phase = inTake;

            if (phase.load() == inTake)
            {
                if (takeStart < 0)
                    takeStart = now;

                const auto from = now - takeStart, to = juce::jmin (from + block, takeLength);

                for (auto t = (from + wheelStep - 1) / wheelStep * wheelStep; t < to; t += wheelStep)
                    midi.addEvent (juce::MidiMessage::pitchWheel (1, (int) (t / wheelStep * 37 % 16384)), (int) (t - from));

                for (auto t = (from + noteStep - 1) / noteStep * noteStep; t < to; t += noteStep)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 48 + (int) (t / noteStep % 24), (juce::uint8) 100), (int) (t - from));

                for (auto t = (from - noteLength + noteStep - 1) / noteStep * noteStep + noteLength; t < to; t += noteStep)
                    if (t >= from)
                        midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (int) ((t - noteLength) / noteStep % 24)), (int) (t - from));

                if (to == takeLength)
                    phase = takeDone;
            }

            sine->blockStart = now;
            tc.processBlock (buffer, midi);
            now += block;

            // Every 30 ms of the simulated time the message thread has its
            // turn; the audio thread runs at most a second ahead of it.
            if (now >= nextTick)
            {
                nextTick += messageTick;
                ++ticksDue;

                while (running.load() && ticksServed.load() < ticksDue.load() - maxTurnsBehind)
                    std::this_thread::yield();
            }
        }
    });

    // The message thread's turn: what its timer does, then its messages.
    int turns = 0;
    const auto serveUntil = [&] (const std::function<bool()>& done)
    {
        const auto end = juce::Time::getMillisecondCounter() + 600000;

        while (! done() && juce::Time::getMillisecondCounter() < end)
        {
            if (ticksServed.load() < ticksDue.load())
            {
                player->handleAudioThreadRequests();
                ticksServed = ticksServed.load() + 1;

                if (++turns % 64 == 0)
                    orva::test::pump (1);
            }
            else
            {
                std::this_thread::yield();
            }
        }

        return done();
    };

    // The recording is prepared on the loading thread while the audio runs.
    player->record (0);
    ASSERT_TRUE (serveUntil ([&] { return phase.load() == takeDone; }));
    const int numTaken = sine->numCaptured.load();

    ASSERT_TRUE (player->stop (0));
    ASSERT_TRUE (serveUntil ([&] { return player->getRecordState() == MidiPlayer::Prepared && seq->getEventCount() > 0; }));

    // Played back from the start once: the player stops at the end.
    player->setAttribute (MidiPlayer::LoopEnabled, 0.0f, juce::dontSendNotification);
    phase = playing;
    ASSERT_TRUE (player->play (0));
    ASSERT_TRUE (serveUntil ([&] { return player->getPlayState() == MidiPlayer::Stop; }));

    running = false;
    audio.join();

    std::vector<CapturingSine::Captured> taken, played;

    for (int i = 0; i < sine->numCaptured.load(); ++i)
    {
        const auto& c = sine->captured[(size_t) i];
        (c.event.isArtificial() ? played : taken).push_back (c);
    }

    const auto count = [] (const std::vector<CapturingSine::Captured>& list, OrvaEvent::Type type)
    {
        return std::count_if (list.begin(), list.end(), [type] (const auto& c) { return c.event.getType() == type; });
    };

    // What was played in: 120,000 wheel positions and 600 notes; all of it kept.
    EXPECT_EQ ((int) taken.size(), numTaken);
    EXPECT_EQ (count (taken, OrvaEvent::Type::PitchBend), takeLength / wheelStep);
    EXPECT_EQ (count (taken, OrvaEvent::Type::NoteOn), takeLength / noteStep);
    EXPECT_EQ (count (taken, OrvaEvent::Type::NoteOff), takeLength / noteStep);
    EXPECT_EQ (seq->getEventCount(), numTaken);
    EXPECT_EQ (player->getNumLostRecordedEvents(), 0);
    EXPECT_EQ (player->getNumLostPlaybackEvents(), 0);

    // Each comes back: the same value, in the same order, as far from the
    // first as it was (the engine places events on 8-sample steps). Events of
    // the wheel and of the notes that fall on one sample may swap places, so
    // each stream is compared on its own.
    ASSERT_EQ (played.size(), taken.size());
    int wrongTimes = 0;

    for (const bool wheel : { true, false })
    {
        std::vector<CapturingSine::Captured> a, b;
        std::copy_if (taken.begin(), taken.end(), std::back_inserter (a), [wheel] (const auto& c) { return c.event.isPitchWheel() == wheel; });
        std::copy_if (played.begin(), played.end(), std::back_inserter (b), [wheel] (const auto& c) { return c.event.isPitchWheel() == wheel; });
        ASSERT_EQ (a.size(), b.size());

        for (size_t i = 0; i < a.size(); ++i)
        {
            ASSERT_EQ (a[i].event.getType(), b[i].event.getType()) << i;

            if (wheel)
                ASSERT_EQ (a[i].event.getPitchWheelValue(), b[i].event.getPitchWheelValue()) << i;
            else
                ASSERT_EQ (a[i].event.getNoteNumber(), b[i].event.getNoteNumber()) << i;

            const auto takenTime = a[i].time - taken.front().time;
            const auto playedTime = b[i].time - played.front().time;

            if (std::abs (takenTime - playedTime) > 16)
                ++wrongTimes;
        }
    }

    EXPECT_EQ (wrongTimes, 0);

    // The loading thread is done with the player before it goes.
    EXPECT_TRUE (AudioDriver::waitFor ([&] { return ! tc.getSampleManager().isPreloading(); }));
}

} // namespace
