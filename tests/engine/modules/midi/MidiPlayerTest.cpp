#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "engine/files/Pool.h"
#include "engine/files/ZCompressor.h"
#include "engine/files/PoolCollection.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/modules/midi/MidiPlayerBaseType.h"
#include "tests/AllocationCounter.h"
#include "tests/ScopedProjectHandler.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/modules/midi/MidiTestHelpers.h"

namespace {

using namespace orva;
using namespace orva::test::midi;
using orva::test::TestController;
using orva::test::TestProcessor;

OrvaMidiSequence::Ptr makeSequence (const std::vector<Note>& notes, double quarters, const juce::String& id = {})
{
    OrvaMidiSequence::Ptr seq (new OrvaMidiSequence());
    seq->addEmptyTrack();
    seq->replaceCurrentTrack (new juce::MidiMessageSequence (makeTrack (notes)));
    seq->setForcedLength (quarters);

    if (id.isNotEmpty())
        seq->setSequenceId (juce::Identifier (id));

    return seq;
}

/** A player in the MIDI chain of a module, prepared at 48 kHz (120 bpm). */
struct PlayerRig
{
    PlayerRig (TestController& controller, double sampleRate = 48000.0, int blockSize = 512)
        : tc (controller)
    {
        player = new MidiPlayer (&tc, "Player");
        chain->getHandler()->add (player, nullptr);
        player->prepareToPlay (sampleRate, blockSize);
    }

    /** One block; the note events it put into the block, then those of the future buffer. */
    std::vector<OrvaEvent> block (int numSamples, std::vector<OrvaEvent>* future = nullptr)
    {
        OrvaEventBuffer buffer;
        player->handleBlock (buffer, numSamples);

        if (future != nullptr)
            for (const auto& e : chain->getFutureEventBuffer())
                future->push_back (e);

        return { buffer.begin(), buffer.begin() + buffer.getNumUsed() };
    }

    TestController& tc;
    TestProcessor owner { &tc, "Synth" };
    std::unique_ptr<MidiProcessorChain> chain = std::make_unique<MidiProcessorChain> (&tc, "Midi Processor", &owner);
    MidiPlayer* player = nullptr;
};

struct MidiPlayerTest : ::testing::Test
{
    ~MidiPlayerTest() override
    {
        rig.reset();

        // Processors handed over for deletion go on the message thread.
        test::AudioDriver::waitFor ([] { return false; }, 30);
    }

    MidiPlayer& player() { return *rig->player; }

    TestController tc;
    std::unique_ptr<PlayerRig> rig = std::make_unique<PlayerRig> (tc);
};

std::vector<OrvaEvent> noteOns (const std::vector<OrvaEvent>& events)
{
    std::vector<OrvaEvent> result;

    for (const auto& e : events)
        if (e.isNoteOn())
            result.push_back (e);

    return result;
}

} // namespace

//==============================================================================
TEST (MidiPlayerTiming, TicksToSamples)
{
    struct Case { double ticks, bpm, rate, samples; };
    const Case cases[] = {
        { 960.0, 120.0, 44100.0, 22050.0 },
        { 960.0, 0.0, 44100.0, 22050.0 },   // no tempo counts as 120
        { 480.0, 100.0, 48000.0, 14400.0 },
        { 3840.0, 120.0, 48000.0, 96000.0 },
        { 1.0, 90.0, 44100.0, 29400.0 / 960.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (MidiPlayer::ticksToSamples (c.ticks, c.bpm, c.rate), c.samples) << c.ticks << " ticks at " << c.bpm;
}

TEST_F (MidiPlayerTest, IdentityAndFactory)
{
    EXPECT_EQ (player().getType().toString(), "MidiPlayer");
    EXPECT_EQ (player().getName(), "MIDI Player");
    EXPECT_EQ (player().getDescription(), "A player for MIDI sequences.");
    EXPECT_TRUE (player().processesWholeBuffer());
    EXPECT_EQ (player().getIdentifierForParameterIndex (0).toString(), "Stop");
    EXPECT_EQ (player().getIdentifierForParameterIndex (6).toString(), "ClearSequences");
    EXPECT_EQ (player().getNumParameters(), 8);
    EXPECT_EQ (player().getAttribute (9), 0.0f);

    MidiProcessorFactoryType factory (&rig->owner);
    std::unique_ptr<Processor> created (factory.createProcessor (factory.getProcessorTypeIndex ("MidiPlayer"), "Made"));
    ASSERT_NE (dynamic_cast<MidiPlayer*> (created.get()), nullptr);
    EXPECT_EQ (created->getId(), "Made");
}

TEST_F (MidiPlayerTest, PlayPlacesNoteOnsAfterTheStartOffsetAndNoteOffsInTheFuture)
{
    // 120 bpm at 48 kHz: 24000 samples per quarter, 0.04 ticks per sample.
    EXPECT_DOUBLE_EQ (player().getTicksPerSample(), 0.04);

    player().appendSequence (makeSequence ({ { 60, 0.0, 960.0 } }, 4.0));
    EXPECT_TRUE (player().play (100));

    std::vector<OrvaEvent> future;
    const auto events = rig->block (512, &future);

    ASSERT_EQ (events.size(), 1u);
    EXPECT_TRUE (events[0].isNoteOn());
    EXPECT_EQ (events[0].getTimeStamp(), 100);
    EXPECT_EQ (events[0].getChannel(), 1);
    EXPECT_TRUE (events[0].isArtificial());

    ASSERT_EQ (future.size(), 1u);
    EXPECT_TRUE (future[0].isNoteOff());
    EXPECT_EQ (future[0].getTimeStamp(), 24000); // not 24100
    EXPECT_EQ (future[0].getEventId(), events[0].getEventId());
    EXPECT_TRUE (future[0].isArtificial());

    // The block advanced (512 - 100) samples of ticks.
    EXPECT_NEAR (player().getPlaybackPosition(), 412.0 * 0.04 / 3840.0, 1e-12);

    // A short note ends inside the block.
    player().appendSequence (makeSequence ({ { 62, 0.0, 4.0 } }, 4.0));
    player().play (0);
    const auto second = rig->block (512);
    ASSERT_EQ (second.size(), 2u);
    EXPECT_TRUE (second[1].isNoteOff());
    EXPECT_EQ (second[1].getTimeStamp(), 100);
}

TEST_F (MidiPlayerTest, SpeedScalesNoteOnOffsetsOnly)
{
    const auto run = [this] (double speed)
    {
        rig = std::make_unique<PlayerRig> (tc);
        player().appendSequence (makeSequence ({ { 60, 480.0, 1440.0 } }, 4.0));
        player().setAttribute (MidiPlayer::PlaybackSpeed, (float) speed, juce::dontSendNotification);
        player().play (0);

        std::vector<OrvaEvent> future;
        const auto events = rig->block (16384, &future);
        EXPECT_EQ (events.size(), 1u);
        EXPECT_EQ (future.size(), 1u);
        return std::make_pair (events.empty() ? -1 : events[0].getTimeStamp(), future.empty() ? -1 : future[0].getTimeStamp());
    };

    EXPECT_EQ (run (1.0), std::make_pair (12000, 36000));
    EXPECT_EQ (run (2.0), std::make_pair (6000, 36000));
}

TEST_F (MidiPlayerTest, WithoutLoopThePlayerStopsOneBlockAfterTheEnd)
{
    // One quarter: 960 ticks, 20.48 ticks a block; the end is passed in block 47.
    player().appendSequence (makeSequence ({ { 60, 0.0, 100.0 }, { 62, 950.0, 959.0 } }, 1.0));
    player().setAttribute (MidiPlayer::LoopEnabled, 0.0f, juce::dontSendNotification);
    player().play (0);

    std::vector<int> blocksWithNotes;

    for (int i = 1; i <= 47; ++i)
        if (! noteOns (rig->block (512)).empty())
            blocksWithNotes.push_back (i);

    EXPECT_EQ (blocksWithNotes, (std::vector<int> { 1, 47 }));
    EXPECT_EQ (player().getPlayState(), MidiPlayer::Play);

    EXPECT_TRUE (rig->block (512).empty());
    EXPECT_EQ (player().getPlayState(), MidiPlayer::Stop);

    // Stopped: -1 modulo 1, which is -0.
    EXPECT_EQ (player().getPlaybackPosition(), 0.0);
    EXPECT_TRUE (std::signbit (player().getPlaybackPosition()));
    EXPECT_TRUE (rig->block (512).empty());
}

TEST_F (MidiPlayerTest, WithLoopPlaybackWrapsSeamlessly)
{
    // One quarter (24000 samples) with a note at its start and one just before its end.
    player().appendSequence (makeSequence ({ { 60, 0.0, 480.0 }, { 64, 950.0, 955.0 } }, 1.0));
    player().play (0);

    std::vector<std::pair<int, long>> starts;

    for (int i = 0; i < 150; ++i)
        for (const auto& e : noteOns (rig->block (512)))
            starts.emplace_back (e.getNoteNumber(), (long) i * 512 + e.getTimeStamp());

    ASSERT_EQ (starts.size(), 7u);
    const long expected[] = { 0, 23750, 24000, 47750, 48000, 71750, 72000 };

    for (size_t i = 0; i < starts.size(); ++i)
    {
        EXPECT_EQ (starts[i].first, i % 2 == 0 ? 60 : 64) << i;
        EXPECT_NEAR ((double) starts[i].second, (double) expected[i], 2.0) << i;
    }
}

TEST_F (MidiPlayerTest, TheBlockPathAllocatesNothing)
{
    // 10,000 notes in 16 quarters: many notes a block, and the loop wraps.
    std::vector<Note> notes;

    for (int i = 0; i < 10000; ++i)
        notes.push_back ({ 30 + i % 60, (double) (i * 61 % 15360), (double) (i * 61 % 15360) + 100.0 + (double) (i % 7) * 50.0 });

    player().appendSequence (makeSequence (notes, 16.0));
    player().play (0);

    OrvaEventBuffer buffer;
    OrvaEvent allNotesOff (OrvaEvent::Type::AllNotesOff, 0, 0, 1);
    player().processOrvaEvent (allNotesOff); // a first change message from this thread may set up its queue
    player().play (0);

    int played = 0;
    ScopedAllocationCounter counter;

    // Through the chain, which hands the note-offs of later blocks back.
    for (int i = 0; i < 2000; ++i)
    {
        buffer.clear();
        rig->chain->processEventBuffer (buffer, 512);
        played += buffer.getNumUsed();

        if (i == 1500)
        {
            player().processOrvaEvent (allNotesOff);
            player().play (0);
        }
    }

    EXPECT_EQ (counter.get(), 0);
    EXPECT_GT (played, 20000);
}

TEST_F (MidiPlayerTest, EveryEventOfTheTrackIsPlayedAndAnEmptySequencePlaysNothing)
{
    // Controllers and the pitch wheel come back as they were recorded, the
    // note-off with its note (0.04 ticks a sample).
    auto seq = makeSequence ({ { 60, 10.0, 20.0 } }, 4.0);
    auto track = *seq->getTrack();
    track.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0.0);
    track.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 5.0);
    track.updateMatchedPairs();
    seq->replaceCurrentTrack (new juce::MidiMessageSequence (track));

    player().appendSequence (seq);
    player().play (0);
    const auto events = rig->block (512);

    struct Expected { OrvaEvent::Type type; int number, timeStamp; };
    const Expected expected[] = {
        { OrvaEvent::Type::Controller, 7, 0 },
        { OrvaEvent::Type::PitchBend, 9000, 125 },
        { OrvaEvent::Type::NoteOn, 60, 250 },
        { OrvaEvent::Type::NoteOff, 60, 500 },
    };

    ASSERT_EQ (events.size(), std::size (expected));

    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& e = events[i];
        EXPECT_EQ (e.getType(), expected[i].type);
        EXPECT_EQ (e.isPitchWheel() ? e.getPitchWheelValue() : e.getNoteNumber(), expected[i].number);
        EXPECT_EQ (e.getTimeStamp(), expected[i].timeStamp);
        EXPECT_TRUE (e.isArtificial());
        EXPECT_EQ (e.getChannel(), 1);
    }

    player().setBypassed (true);
    player().play (0);
    EXPECT_TRUE (rig->block (512).empty());
    player().setBypassed (false);

    OrvaMidiSequence::Ptr empty (new OrvaMidiSequence());
    empty->addEmptyTrack();
    player().appendSequence (empty);
    EXPECT_TRUE (player().play (0));
    EXPECT_TRUE (rig->block (512).empty());
}

// More notes at once than the block's event buffer or the chain's future
// buffer holds: a note goes out with its note-off or not at all, and what
// stays out is counted and logged on the message thread.
TEST_F (MidiPlayerTest, EventsBeyondTheEventBuffersAreCountedAndLogged)
{
    struct Case
    {
        const char* what;
        double noteLength;   // ticks
        int expectedInBlock, expectedLost;
    };

    // 300 notes on tick 0. Short ones end in the block: 128 pairs fit into
    // its 256 events. Long ones end later: 256 note-ons fill the block, their
    // note-offs the future buffer.
    const Case cases[] = {
        { "short notes", 4.0, 256, 2 * (300 - 128) },
        { "long notes", 480.0, 256, 2 * (300 - 256) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rig = std::make_unique<PlayerRig> (tc);

        std::vector<Note> notes;

        for (int i = 0; i < 300; ++i)
            notes.push_back ({ 20 + i % 100, 0.0, c.noteLength, 100, 1 + i / 100 });

        player().appendSequence (makeSequence (notes, 4.0));
        player().play (0);

        std::vector<OrvaEvent> future;
        const auto events = rig->block (512, &future);
        EXPECT_EQ ((int) events.size(), c.expectedInBlock);
        EXPECT_EQ (player().getNumLostPlaybackEvents(), c.expectedLost);

        // Every note that went out has its note-off.
        int noteOns = 0, noteOffs = 0;

        for (const auto& e : events)
            (e.isNoteOn() ? noteOns : noteOffs) += 1;

        for (const auto& e : future)
            (e.isNoteOn() ? noteOns : noteOffs) += 1;

        EXPECT_EQ (noteOns, noteOffs);
        EXPECT_EQ (noteOns + noteOffs + c.expectedLost, 600);

        test::CapturingLogger log;
        ASSERT_TRUE (test::AudioDriver::waitFor ([&] { return log.lines.size() > 0; }, 5000));
        EXPECT_TRUE (log.lines[0].contains (juce::String (c.expectedLost) + " events of the sequence were not played")) << log.lines[0];
    }
}

TEST_F (MidiPlayerTest, CommandsWithoutSequenceAndAllNotesOff)
{
    EXPECT_FALSE (player().play (0));
    EXPECT_FALSE (player().stop (0));
    EXPECT_FALSE (player().record (0));
    EXPECT_TRUE (rig->block (512).empty());

    // The preparation runs on the loading thread, even without a sequence.
    EXPECT_TRUE (test::AudioDriver::waitFor ([this] { return player().getRecordState() == MidiPlayer::Prepared; }));
    EXPECT_TRUE (player().getRecordedEvents().isEmpty());
    player().stop (0);

    player().appendSequence (makeSequence ({ { 60, 0.0, 100.0 } }, 4.0));
    ASSERT_TRUE (player().play (0));
    rig->block (512);

    OrvaEvent allOff (OrvaEvent::Type::AllNotesOff, 0, 0, 1);
    player().processOrvaEvent (allOff);
    EXPECT_EQ (player().getPlayState(), MidiPlayer::Stop);
}

TEST_F (MidiPlayerTest, Attributes)
{
    player().appendSequence (makeSequence ({ { 60, 0.0, 100.0 } }, 4.0, "A"));
    player().appendSequence (makeSequence ({ { 61, 0.0, 100.0 } }, 4.0, "B"));
    EXPECT_EQ (player().getAttribute (MidiPlayer::CurrentSequence), 2.0f);

    // Sequence selection is limited to the list.
    for (auto [written, read] : { std::pair<float, float> { 5.0f, 2.0f }, { 1.0f, 1.0f }, { -3.0f, 0.0f }, { 1.7f, 1.0f } })
    {
        player().setAttribute (MidiPlayer::CurrentSequence, written, juce::dontSendNotification);
        EXPECT_EQ (player().getAttribute (MidiPlayer::CurrentSequence), read) << written;
    }

    player().setAttribute (MidiPlayer::CurrentTrack, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (player().getAttribute (MidiPlayer::CurrentTrack), 1.0f);

    // Speed: the same value changes nothing, 20 is limited to 10.
    player().setAttribute (MidiPlayer::PlaybackSpeed, 1.0f, juce::dontSendNotification);
    EXPECT_EQ (player().getAttribute (MidiPlayer::PlaybackSpeed), 1.0f);
    player().setAttribute (MidiPlayer::PlaybackSpeed, 20.0f, juce::dontSendNotification);
    EXPECT_EQ (player().getAttribute (MidiPlayer::PlaybackSpeed), 10.0f);
    player().setAttribute (MidiPlayer::PlaybackSpeed, 0.0f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (player().getAttribute (MidiPlayer::PlaybackSpeed), 0.1f);

    // One bar of 4/4: a loop is at least one beat long.
    player().setAttribute (MidiPlayer::LoopEnd, 0.1f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (player().getAttribute (MidiPlayer::LoopEnd), 0.25f);
    player().setAttribute (MidiPlayer::LoopStart, 0.9f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (player().getAttribute (MidiPlayer::LoopStart), 0.0f);
    player().setAttribute (MidiPlayer::LoopEnd, 1.0f, juce::dontSendNotification);
    player().setAttribute (MidiPlayer::LoopStart, 0.5f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (player().getAttribute (MidiPlayer::LoopStart), 0.5f);

    // A sequence without bars has no minimum loop length, and no division by zero.
    auto noBars = player().getCurrentSequence();
    noBars->getTimeSignature().numBars = 0.0;
    player().setAttribute (MidiPlayer::LoopStart, 0.1f, juce::dontSendNotification);
    player().setAttribute (MidiPlayer::LoopEnd, 0.3f, juce::dontSendNotification);
    player().setAttribute (MidiPlayer::LoopStart, 0.3f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (player().getAttribute (MidiPlayer::LoopEnd), 0.3f);
    EXPECT_FLOAT_EQ (player().getAttribute (MidiPlayer::LoopStart), 0.3f);
    EXPECT_TRUE (std::isfinite (player().getPositionFromTicks()));
    player().play (0);
    rig->block (512);
    EXPECT_TRUE (std::isfinite (player().getPlaybackPosition()));

    // A seek while stopped sets the position; the next block puts it back.
    player().setAttribute (MidiPlayer::CurrentSequence, 2.0f, juce::dontSendNotification);
    player().stop (0);
    player().setAttribute (MidiPlayer::CurrentPosition, 0.5f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (player().getAttribute (MidiPlayer::CurrentPosition), 0.5f);
    rig->block (512);
    EXPECT_EQ (player().getAttribute (MidiPlayer::CurrentPosition), 0.0f);
}

TEST_F (MidiPlayerTest, StateKeepsSequencesSelectionAndFileNames)
{
    player().appendSequence (makeSequence ({ { 60, 0.0, 480.0 } }, 4.0, "First"));
    player().appendSequence (makeSequence ({ { 72, 960.0, 1920.0 }, { 74, 1920.0, 2000.0 } }, 8.0, "Second"));
    player().setAttribute (MidiPlayer::PlaybackSpeed, 1.5f, juce::dontSendNotification);
    player().setAttribute (MidiPlayer::LoopEnabled, 0.0f, juce::dontSendNotification);

    const auto state = player().exportAsValueTree();
    EXPECT_EQ ((int) state.getProperty ("CurrentSequence"), 2);
    EXPECT_EQ ((int) state.getProperty ("CurrentTrack"), 1);
    EXPECT_EQ ((int) state.getProperty ("LoopEnabled"), 0);
    EXPECT_EQ ((double) state.getProperty ("PlaybackSpeed"), 1.5);

    const auto files = state.getChildWithName ("MidiFiles");
    ASSERT_EQ (files.getNumChildren(), 2);
    EXPECT_EQ (files.getChild (1).getProperty ("ID").toString(), "Second");
    EXPECT_TRUE (files.getChild (0).hasProperty ("FileName"));
    EXPECT_EQ (files.getChild (0).getProperty ("FileName").toString(), ""); // added by code, not from a file

    PlayerRig other (tc);
    other.player->restoreFromValueTree (state);
    EXPECT_EQ (other.player->getNumSequences(), 2);
    EXPECT_EQ (other.player->getAttribute (MidiPlayer::CurrentSequence), 2.0f);
    EXPECT_EQ (other.player->getAttribute (MidiPlayer::PlaybackSpeed), 1.5f);
    EXPECT_EQ (notesOf (*other.player->getCurrentSequence()->getTrack()), notesOf (*player().getCurrentSequence()->getTrack()));
    EXPECT_DOUBLE_EQ (other.player->getCurrentSequence()->getLengthInTicks(), 8.0 * 960.0);

    // Older states: selection 1, no speed and no loop flag.
    auto older = state.createCopy();
    older.setProperty ("CurrentSequence", 1, nullptr);
    older.removeProperty ("PlaybackSpeed", nullptr);
    older.removeProperty ("LoopEnabled", nullptr);
    other.player->restoreFromValueTree (older);
    EXPECT_EQ (other.player->getSequenceId().toString(), "First");
    EXPECT_EQ (other.player->getAttribute (MidiPlayer::PlaybackSpeed), 1.0f);
    EXPECT_EQ (other.player->getAttribute (MidiPlayer::LoopEnabled), 0.0f);

    // A state without sequences empties the list.
    other.player->restoreFromValueTree (juce::ValueTree ("Processor"));
    EXPECT_EQ (other.player->getNumSequences(), 0);
    EXPECT_EQ (other.player->getCurrentSequence(), nullptr);
}

TEST_F (MidiPlayerTest, DamagedTimeSignaturesAreRefusedAndTheLengthStaysFinite)
{
    player().appendSequence (makeSequence ({ { 60, 0.0, 480.0 } }, 8.0, "Two bars"));
    const auto state = player().exportAsValueTree();

    struct Case
    {
        const char* property;
        double value;
    };

    const Case cases[] = {
        { "Denominator", 0.0 }, { "Denominator", -4.0 }, { "Denominator", 1.0e-300 }, { "Denominator", 1.0e300 },
        { "Nominator", 0.0 }, { "Nominator", -3.0 }, { "Nominator", 1.0e300 },
        { "NumBars", -2.0 }, { "NumBars", 1.0e300 }, { "NumBars", std::numeric_limits<double>::quiet_NaN() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.property) + " " + juce::String (c.value));

        auto damaged = state.createCopy();
        damaged.getChildWithName ("MidiFiles").getChild (0).getChildWithName ("TimeSignature").setProperty (c.property, c.value, nullptr);

        // The damaged value is refused with a message; the others restore.
        test::CapturingLogger log;
        PlayerRig other (tc);
        other.player->restoreFromValueTree (damaged);
        EXPECT_EQ (log.lines.size(), 1);
        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains (c.property)) << log.lines.joinIntoString ("\n");

        auto seq = other.player->getCurrentSequence();
        ASSERT_NE (seq, nullptr);
        const auto& sig = seq->getTimeSignature();
        EXPECT_TRUE (sig.isValid());
        EXPECT_TRUE (std::isfinite (seq->getLengthInTicks()));
        EXPECT_LE (seq->getLengthInTicks(), OrvaMidiSequence::TimeSignature::maxLengthInQuarters * OrvaMidiSequence::ticksPerQuarter);

        // A refused metre takes 4/4 and keeps the two bars; refused bars give none.
        EXPECT_DOUBLE_EQ (seq->lengthInQuarters(), juce::String (c.property) == "NumBars" ? 0.0 : 8.0);

        // It plays: the position and the loop points stay numbers.
        other.player->play (0);
        other.block (512);
        EXPECT_TRUE (std::isfinite (other.player->getPlaybackPosition()));
        other.player->setAttribute (MidiPlayer::LoopEnd, 0.1f, juce::dontSendNotification);
        EXPECT_TRUE (std::isfinite (other.player->getAttribute (MidiPlayer::LoopEnd)));
    }

    // A signature set directly is refused whole: the sequence keeps its own.
    test::CapturingLogger log;
    OrvaMidiSequence::TimeSignature bad;
    bad.numBars = 2.0;
    bad.denominator = 0.0;
    EXPECT_FALSE (player().setTimeSignature (bad));
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].contains ("denominator")) << log.lines[0];
    EXPECT_DOUBLE_EQ (player().getCurrentSequence()->lengthInQuarters(), 8.0);
    EXPECT_DOUBLE_EQ (player().getCurrentSequence()->getTimeSignature().denominator, 4.0);

    OrvaMidiSequence::TimeSignature good;
    good.numBars = 3.0;
    good.nominator = 6.0;
    good.denominator = 8.0;
    EXPECT_TRUE (player().setTimeSignature (good));
    EXPECT_DOUBLE_EQ (player().getCurrentSequence()->lengthInQuarters(), 9.0);
}

TEST_F (MidiPlayerTest, EditsApplyOnlyToTheSequenceTheyWereMadeFor)
{
    player().appendSequence (makeSequence ({ { 60, 0.0, 480.0 } }, 4.0, "A"));
    player().appendSequence (makeSequence ({ { 70, 0.0, 480.0 } }, 4.0, "B"));
    player().setAttribute (MidiPlayer::CurrentSequence, 1.0f, juce::dontSendNotification);

    juce::Array<OrvaEvent> events;
    OrvaEvent on (OrvaEvent::Type::NoteOn, 65, 90, 1), off (OrvaEvent::Type::NoteOff, 65, 0, 1);
    on.setTimeStamp (0);
    off.setTimeStamp (12000);
    events.add (on, off);

    MidiPlayer::EditAction forA (&player(), events, 48000.0, 120.0);
    player().setAttribute (MidiPlayer::CurrentSequence, 2.0f, juce::dontSendNotification);
    EXPECT_FALSE (forA.perform());
    EXPECT_EQ (std::get<0> (notesOf (*player().getCurrentSequence()->getTrack()).front()), 70);

    player().setAttribute (MidiPlayer::CurrentSequence, 1.0f, juce::dontSendNotification);
    EXPECT_TRUE (forA.perform());
    EXPECT_EQ (notesOf (*player().getCurrentSequence()->getTrack()), (std::vector<std::tuple<int, double, double>> { { 65, 0.0, 480.0 } }));
    EXPECT_TRUE (forA.undo());
    EXPECT_EQ (std::get<0> (notesOf (*player().getCurrentSequence()->getTrack()).front()), 60);

    // Two sequences without ids: an edit applies to whichever is current.
    player().clearSequences();
    player().appendSequence (makeSequence ({ { 40, 0.0, 480.0 } }, 4.0));
    player().appendSequence (makeSequence ({ { 50, 0.0, 480.0 } }, 4.0));
    player().setAttribute (MidiPlayer::CurrentSequence, 1.0f, juce::dontSendNotification);
    MidiPlayer::EditAction anonymous (&player(), events, 48000.0, 120.0);
    player().setAttribute (MidiPlayer::CurrentSequence, 2.0f, juce::dontSendNotification);
    EXPECT_TRUE (anonymous.perform());
    EXPECT_EQ (std::get<0> (notesOf (*player().getCurrentSequence()->getTrack()).front()), 65);

    // Emptying keeps the length the signature gives.
    player().emptyCurrentSequence();
    EXPECT_EQ (player().getCurrentSequence()->getEventCount(), 0);
    EXPECT_DOUBLE_EQ (player().getCurrentSequence()->lengthInQuarters(), 4.0);
}

TEST_F (MidiPlayerTest, RecordingEndsEveryNote)
{
    // 120 bpm at 44.1 kHz, four quarters finished at position 1.0.
    PlayerRig r (tc, 44100.0);
    r.player->appendSequence (makeSequence ({}, 4.0));
    EXPECT_EQ (r.player->getRecordingEnd (1.0), 88199);
    EXPECT_EQ (r.player->getRecordingEnd (0.5), 44099);
    EXPECT_EQ (r.player->getRecordingEnd (0.0), 0);

    const auto make = [] (OrvaEvent::Type t, int note, int id, int time, int transpose = 0, int channel = 1)
    {
        OrvaEvent e (t, (uint8_t) note, t == OrvaEvent::Type::NoteOn ? 100 : 0, (uint8_t) channel);
        e.setEventId ((uint16_t) id);
        e.setTimeStamp (time);
        e.setTransposeAmount (transpose);
        return e;
    };

    using T = OrvaEvent::Type;
    juce::Array<OrvaEvent> events;
    events.add (make (T::NoteOff, 61, 9, 100));       // lone note-off: removed
    events.add (make (T::NoteOff, 62, 8, 200));       // lone as well: the one that moved up is examined too
    events.add (make (T::NoteOff, 64, 2, 500));       // recorded before its note-on (the loop wrapped)
    events.add (make (T::NoteOn, 60, 1, 1000, 0, 3)); // held at the end
    events.add (make (T::NoteOn, 120, 3, 2000, 12));  // transposed above the range
    events.add (make (T::NoteOff, 120, 3, 3000, 12));
    events.add (make (T::NoteOn, 5, 4, 4000, -10));   // held, transposed below the range
    events.add (make (T::NoteOn, 64, 2, 80000));
    events.add (make (T::NoteOn, 50, 5, 90000));      // played in the block the stop came in, past the end

    MidiPlayer::closeRecordedNotes (events, 88199);

    struct Expected { T type; int note, id, time, velocity, channel; };
    const Expected expected[] = {
        { T::NoteOff, 64, 2, 88199, 0, 1 },
        { T::NoteOn, 60, 1, 1000, 100, 3 },
        { T::NoteOn, 127, 3, 2000, 100, 1 },
        { T::NoteOff, 127, 3, 3000, 0, 1 },
        { T::NoteOn, 0, 4, 4000, 100, 1 },
        { T::NoteOn, 64, 2, 80000, 100, 1 },
        { T::NoteOn, 50, 5, 90000, 100, 1 },
        { T::NoteOff, 60, 1, 88199, 1, 3 },
        { T::NoteOff, 0, 4, 88199, 1, 1 },
        { T::NoteOff, 50, 5, 90000, 1, 1 },
    };

    ASSERT_EQ (events.size(), (int) std::size (expected));

    for (int i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& e = events.getReference (i);
        EXPECT_EQ (e.getType(), expected[i].type);
        EXPECT_EQ (e.getNoteNumber(), expected[i].note);
        EXPECT_EQ (e.getTransposeAmount(), 0);
        EXPECT_EQ (e.getEventId(), expected[i].id);
        EXPECT_EQ (e.getTimeStamp(), expected[i].time);
        EXPECT_EQ (e.getVelocity(), expected[i].velocity);
        EXPECT_EQ (e.getChannel(), expected[i].channel);
    }

    // The sequence's own pairs (ids from 0) and a live note with a coinciding id
    // stay apart: each note-on keeps its own note-off.
    juce::Array<OrvaEvent> mixed;
    mixed.add (make (T::NoteOn, 40, 0, 0));
    mixed.add (make (T::NoteOff, 40, 0, 100));
    mixed.add (make (T::NoteOn, 70, 0, 50));
    MidiPlayer::closeRecordedNotes (mixed, 1000);
    ASSERT_EQ (mixed.size(), 4);
    EXPECT_EQ (mixed[1].getTimeStamp(), 100);
    EXPECT_EQ (mixed[3].getNoteNumber(), 70);
    EXPECT_EQ (mixed[3].getTimeStamp(), 1000);
}

// A recording that can't keep an event says so: in the console and to the
// user, with the number of events lost.
TEST_F (MidiPlayerTest, EventsARecordingCantKeepAreToldToTheUser)
{
    struct Case
    {
        const char* what;
        double quarters, position;
        int events, expectedLost;
    };

    const Case cases[] = {
        // The message thread takes nothing meanwhile: the queue fills.
        { "queue full", 16.0, 0.0, MidiPlayer::recordQueueSize + 99, 100 },
        // 2^28 samples are about 10,000 quarters at 120 bpm and 48 kHz.
        { "beyond the largest timestamp", 20000.0, 0.9, 10, 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rig = std::make_unique<PlayerRig> (tc);
        player().appendSequence (makeSequence ({}, c.quarters));
        player().setAttribute (MidiPlayer::CurrentPosition, (float) c.position, juce::dontSendNotification);

        player().record (0);
        ASSERT_TRUE (test::AudioDriver::waitFor ([this] { return player().getRecordState() == MidiPlayer::Prepared; }));
        player().setAttribute (MidiPlayer::CurrentPosition, (float) c.position, juce::dontSendNotification);
        rig->block (512);

        test::CapturingLogger log;

        for (int i = 0; i < c.events; ++i)
        {
            OrvaEvent wheel (OrvaEvent::Type::PitchBend, 0, 64, 1);
            wheel.setTimeStamp (i % 512);
            player().processOrvaEvent (wheel);
        }

        EXPECT_EQ (player().getNumLostRecordedEvents(), c.expectedLost);

        // The message thread's next turn tells it.
        ASSERT_TRUE (test::AudioDriver::waitFor ([&] { return log.lines.size() > 0; }, 5000));
        const auto expected = juce::String (c.expectedLost) + " events could not be recorded: the recording is full.";
        EXPECT_TRUE (log.lines[0].endsWith (expected)) << log.lines[0];
        EXPECT_EQ (tc.getCurrentOverlayState(), (int) OverlayMessageBroadcaster::CustomInformation);
        EXPECT_TRUE (tc.getCurrentOverlayMessage().endsWith (expected)) << tc.getCurrentOverlayMessage();

        // What found room is kept.
        player().stop (0);
        ASSERT_TRUE (test::AudioDriver::waitFor ([this] { return player().getRecordState() == MidiPlayer::Prepared && ! tc.getSampleManager().isPreloading(); }));
        EXPECT_EQ (player().getRecordedEvents().size(), c.events - c.expectedLost);
    }
}

TEST_F (MidiPlayerTest, ListenersAndTheViewsBaseType)
{
    struct View : MidiPlayerBaseType
    {
        using MidiPlayerBaseType::MidiPlayerBaseType;

        void onSequenceLoaded (OrvaMidiSequence::Ptr s) override { loaded.add (s.get()); }
        void onSequencesCleared() override { ++cleared; }
        void onSequenceIndexChanged() override { ++sequenceChanges; }
        void onTrackIndexChanged() override { ++trackChanges; }

        juce::Array<OrvaMidiSequence*> loaded;
        int cleared = 0, sequenceChanges = 0, trackChanges = 0;
    };

    View view (&player());

    // The first change message always calls both hooks.
    view.changeListenerCallback (&player());
    EXPECT_EQ (view.sequenceChanges, 1);
    EXPECT_EQ (view.trackChanges, 1);
    view.changeListenerCallback (&player());
    EXPECT_EQ (view.sequenceChanges, 1);

    auto seq = makeSequence ({ { 60, 0.0, 480.0 } }, 4.0);
    player().appendSequence (seq);
    view.changeListenerCallback (&player());
    EXPECT_EQ (view.sequenceChanges, 2);
    EXPECT_EQ (view.trackChanges, 1);

    // Synchronous for a new time signature, asynchronous for additions.
    OrvaMidiSequence::TimeSignature sig;
    sig.numBars = 2.0;
    player().setTimeSignature (sig);
    ASSERT_EQ (view.loaded.size(), 1);
    EXPECT_EQ (view.loaded[0], seq.get());
    EXPECT_DOUBLE_EQ (seq->lengthInQuarters(), 8.0);

    test::AudioDriver::waitFor ([&] { return view.loaded.size() >= 2; }, 20000);
    EXPECT_EQ (view.loaded.size(), 2);

    player().clearSequences();
    player().notifySequenceListeners (juce::sendNotificationSync);
    EXPECT_EQ (view.cleared, 1);

    // Registered once only; removal leaves no entry behind.
    player().addSequenceListener (&view);
    player().notifySequenceListeners (juce::sendNotificationSync);
    EXPECT_EQ (view.cleared, 2);

    // A view of a player that is gone registers nowhere and ignores messages.
    View orphan (nullptr);
    orphan.changeListenerCallback (nullptr);
    EXPECT_EQ (orphan.sequenceChanges, 0);
}

//==============================================================================
struct MidiPlayerFileTest : MidiPlayerTest
{
    juce::File midiFolder() { return player().getMidiFilesFolder(); }

    juce::MidiFile read (const juce::File& f)
    {
        juce::FileInputStream in (f);
        juce::MidiFile m;
        EXPECT_TRUE (in.openedOk() && m.readFrom (in)) << f.getFullPathName();
        return m;
    }

    test::ScopedProjectHandler project { tc };
};

TEST_F (MidiPlayerFileTest, LoadingFilesFromThePool)
{
    const auto folder = midiFolder();
    ASSERT_NE (folder, juce::File());
    folder.createDirectory();

    for (const char* name : { "one.mid", "two.mid" })
    {
        juce::MidiFile m;
        m.setTicksPerQuarterNote (480);
        m.addTrack (makeTrack ({ { 60, 0.0, 480.0 } }));
        juce::FileOutputStream out (folder.getChildFile (name));
        m.writeTo (out, 1);
    }

    player().loadSequenceFile (PoolReference (&tc, folder.getChildFile ("one.mid").getFullPathName(), FileHandlerBase::MidiFiles));
    player().loadSequenceFile (PoolReference (&tc, folder.getChildFile ("two.mid").getFullPathName(), FileHandlerBase::MidiFiles));
    player().loadSequenceFile (PoolReference (&tc, folder.getChildFile ("missing.mid").getFullPathName(), FileHandlerBase::MidiFiles));

    EXPECT_EQ (player().getNumSequences(), 2);
    EXPECT_EQ (player().getAttribute (MidiPlayer::CurrentSequence), 2.0f);
    EXPECT_EQ (player().getPoolReference().getFile(), folder.getChildFile ("two.mid"));
    EXPECT_EQ (notesOf (*player().getCurrentSequence()->getTrack()), (std::vector<std::tuple<int, double, double>> { { 60, 0.0, 960.0 } }));

    const auto state = player().exportAsValueTree();
    EXPECT_EQ (state.getChildWithName ("MidiFiles").getChild (1).getProperty ("FileName").toString(),
               folder.getChildFile ("two.mid").getFullPathName());

    // Edited, then reloaded from its file.
    player().emptyCurrentSequence();
    EXPECT_EQ (player().getCurrentSequence()->getEventCount(), 0);
    // (as engine events, a note ends on the last tick of the sequence at the latest)
    player().reloadCurrentSequence();
    EXPECT_EQ (notesOf (*player().getCurrentSequence()->getTrack()), (std::vector<std::tuple<int, double, double>> { { 60, 0.0, 959.0 } }));
}

TEST_F (MidiPlayerFileTest, SavingWritesTracksInsideTheMidiFilesFolderOnly)
{
    player().appendSequence (makeSequence ({ { 60, 0.0, 480.0 }, { 67, 960.0, 1440.0 } }, 4.0));

    // A new file with the track at index 2: two fillers with a tempo event, then the track.
    ASSERT_TRUE (player().saveAsMidiFile ("{PROJECT_FOLDER}song.mid", 2));
    const auto song = midiFolder().getChildFile ("song.mid");
    auto m = read (song);
    ASSERT_EQ (m.getNumTracks(), 3);
    EXPECT_EQ (m.getTimeFormat(), 960);

    for (int i = 0; i < 2; ++i)
    {
        const auto& first = m.getTrack (i)->getEventPointer (0)->message;
        ASSERT_TRUE (first.isTempoMetaEvent()) << i;
        EXPECT_DOUBLE_EQ (first.getTempoSecondsPerQuarterNote(), 0.5) << i; // 120 bpm
        EXPECT_TRUE (notesOf (*m.getTrack (i)).empty());
    }

    const auto& saved = *m.getTrack (2);
    EXPECT_EQ (notesOf (saved), (std::vector<std::tuple<int, double, double>> { { 60, 0.0, 480.0 }, { 67, 960.0, 1440.0 } }));
    int timeSignatures = 0;

    for (const auto* e : saved)
    {
        if (e->message.isTimeSignatureMetaEvent())
        {
            ++timeSignatures;
            EXPECT_EQ (e->message.getTimeStamp(), 0.0);
            EXPECT_EQ (juce::MemoryBlock (e->message.getRawData(), 7), juce::MemoryBlock ("\xFF\x58\x04\x04\x02\x01\x60", 7));
        }
    }

    EXPECT_EQ (timeSignatures, 1);
    EXPECT_DOUBLE_EQ (saved.getEndTime(), 3840.0); // end of track at the length

    // Into the existing file at index 0: that track is replaced.
    player().applyEdit ({});
    ASSERT_TRUE (player().saveAsMidiFile (song.getFullPathName(), 0));
    m = read (song);
    ASSERT_EQ (m.getNumTracks(), 3);
    EXPECT_TRUE (notesOf (*m.getTrack (0)).empty());
    EXPECT_EQ (notesOf (*m.getTrack (2)).size(), 2u);

    // Beyond its tracks: fillers with a centred pitch wheel up to the index.
    ASSERT_TRUE (player().saveAsMidiFile ("{PROJECT_FOLDER}song.mid", 4));
    m = read (song);
    ASSERT_EQ (m.getNumTracks(), 5);
    EXPECT_TRUE (m.getTrack (3)->getEventPointer (0)->message.isPitchWheel());

    // Names outside the folder are refused with a message and write nothing.
    const auto outside = juce::File::createTempFile (".mid");

    for (const juce::String& name : { outside.getFullPathName(), juce::String ("{PROJECT_FOLDER}../escape.mid"),
                                      midiFolder().getChildFile ("../escape.mid").getFullPathName(), juce::String ("plain.mid"),
                                      juce::String ("{PROJECT_FOLDER}"), midiFolder().getFullPathName() })
    {
        test::CapturingLogger log;
        EXPECT_FALSE (player().saveAsMidiFile (name, 0)) << name;
        EXPECT_EQ (log.lines.size(), 1) << name;
    }

    EXPECT_FALSE (outside.exists());
    EXPECT_FALSE (midiFolder().getSiblingFile ("escape.mid").exists());

    player().clearSequences();
    EXPECT_FALSE (player().saveAsMidiFile ("{PROJECT_FOLDER}none.mid", 0));
}

/** A saved file plays at the tempo the sequence plays at: the engine's, or
    120 bpm when it has none; a file with a tempo of its own keeps it. Read
    back with the framework's reader, the file holds its tempo at tick 0.
*/
TEST_F (MidiPlayerFileTest, SavedFilesCarryTheTempoTheSequencePlaysAt)
{
    player().appendSequence (makeSequence ({ { 60, 0.0, 480.0 } }, 4.0));

    const auto folder = midiFolder();
    folder.createDirectory();

    // Existing files of one track: two without a tempo, one at 100 bpm.
    for (const auto& [name, ownTempo] : { std::pair<const char*, bool> { "plain.mid", false }, { "plain2.mid", false }, { "own.mid", true } })
    {
        juce::MidiFile m;
        m.setTicksPerQuarterNote (960);
        auto track = makeTrack ({ { 64, 0.0, 960.0 } });

        if (ownTempo)
            track.addEvent (juce::MidiMessage::tempoMetaEvent (600000), 0.0);

        track.sort();
        m.addTrack (track);
        juce::FileOutputStream out (folder.getChildFile (name));
        ASSERT_TRUE (m.writeTo (out, 1));
    }

    struct Case { double engineBpm; const char* file; int trackIndex; double expectedBpm; };

    const Case cases[] = {
        { 0.0, "none.mid", 0, 120.0 },     // no tempo in the engine
        { 90.0, "ninety.mid", 0, 90.0 },   // a new file: the saved track holds it
        { 90.0, "fillers.mid", 2, 90.0 },  // a new file with fillers before the track
        { 75.0, "plain.mid", 0, 75.0 },    // the existing file's only track replaced
        { 75.0, "plain2.mid", 3, 75.0 },   // appended to a file without tempo
        { 75.0, "own.mid", 1, 100.0 },     // the file's own tempo stays
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.file) + " track " + juce::String (c.trackIndex) + " at " + juce::String (c.engineBpm));
        tc.setBpm (c.engineBpm);
        ASSERT_TRUE (player().saveAsMidiFile ("{PROJECT_FOLDER}" + juce::String (c.file), c.trackIndex));

        const auto m = read (folder.getChildFile (c.file));
        juce::MidiMessageSequence tempos;
        m.findAllTempoEvents (tempos);
        ASSERT_GE (tempos.getNumEvents(), 1);

        for (const auto* e : tempos)
        {
            EXPECT_EQ (e->message.getTimeStamp(), 0.0);
            EXPECT_NEAR (60.0 / e->message.getTempoSecondsPerQuarterNote(), c.expectedBpm, 1e-3);
        }
    }
}

// Another reader than the framework's: Debian's MIDI library reads every kind
// of file the player and its sequences write.
TEST_F (MidiPlayerFileTest, EveryFileThePlayerWritesReadsWithMido)
{
    if (! isMidoInstalled())
    {
        if (std::getenv ("CI") != nullptr)
            FAIL() << "python3-mido is missing (.ci/install installs it)";

        GTEST_SKIP() << "python3-mido is not installed";
    }

    auto seq = makeSequence ({ { 60, 0.0, 480.0 }, { 67, 960.0, 1440.0 } }, 4.0, "Take");
    player().appendSequence (seq);
    const auto song = midiFolder().getChildFile ("song.mid");

    // type, tracks, ticks per quarter, note-ons.
    ASSERT_TRUE (player().saveAsMidiFile ("{PROJECT_FOLDER}song.mid", 2)); // new: two tempo fillers
    EXPECT_EQ (readWithMido (song), "1 3 960 2");
    ASSERT_TRUE (player().saveAsMidiFile (song.getFullPathName(), 0)); // a filler replaced
    EXPECT_EQ (readWithMido (song), "1 3 960 4");
    ASSERT_TRUE (player().saveAsMidiFile ("{PROJECT_FOLDER}song.mid", 4)); // pitch-wheel fillers appended
    EXPECT_EQ (readWithMido (song), "1 5 960 6");

    const auto temp = seq->saveToTemporaryFile();
    EXPECT_EQ (readWithMido (temp), "1 1 960 2");
    temp.deleteFile();

    // The sequence's own writer: running status across channels, a controller,
    // a system-exclusive and a meta event.
    {
        auto track = makeTrack ({ { 60, 0.0, 480.0 }, { 62, 10.0, 20.0, 90, 2 }, { 64, 300.0, 900.0 } });
        track.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 5.0);
        const juce::uint8 sysex[] = { 0x41, 0x10, 0x42 };
        track.addEvent (juce::MidiMessage::createSysExMessage (sysex, 3), 6.0);
        track.addEvent (juce::MidiMessage::tempoMetaEvent (400000), 7.0);
        track.updateMatchedPairs();

        OrvaMidiSequence mixed;
        mixed.addEmptyTrack();
        mixed.replaceCurrentTrack (new juce::MidiMessageSequence (track));

        juce::TemporaryFile written (".mid");
        {
            juce::FileOutputStream out (written.getFile());
            ASSERT_TRUE (mixed.writeMidiFile (out, 960));
        }
        EXPECT_EQ (readWithMido (written.getFile()), "1 1 960 3");
    }

    // The stored data: the framework's default time-format word, read as a signed number.
    juce::MemoryBlock data;
    ASSERT_TRUE (data.fromBase64Encoding (seq->exportAsValueTree().getProperty ("Data").toString()));
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;
    ASSERT_TRUE (compressor.expandInPlace (data).wasOk());
    juce::TemporaryFile stored (".mid");
    ASSERT_TRUE (stored.getFile().replaceWithData (data.getData(), data.getSize()));
    EXPECT_EQ (readWithMido (stored.getFile()), "1 1 " + std::to_string ((short) 0xE728) + " 2");
}
