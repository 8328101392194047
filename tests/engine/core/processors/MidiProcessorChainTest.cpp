/*
 * Exercises a MIDI processor chain block by block: events pass through its processors, and those
 * beyond the block wait in a future buffer and return with times relative to a later block. A
 * probe processor records what reaches it and can hide notes, add events or schedule them. The
 * fixture builds a chain per test and adds probes through its handler, which also decides where
 * whole-buffer processors go. The chain writes its result into the buffer it is given, so tests
 * clear that buffer before the next block. The last tests cover preparation, deletion and
 * rendering while processors come and go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/core/threads/LockHelpers.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "tests/engine/core/TestEngine.h"

using namespace orva;
using orva::test::TestController;
using orva::test::TestProcessor;

namespace {

/** Records what reaches it; can hide note-ons, act on the whole buffer and
    schedule events. Never allocates while processing.
*/
class ProbeProcessor : public MidiProcessor
{
public:
    // The kind is fixed here for the probe's lifetime, as the chain orders its processors by it
    // when they are added.
    ProbeProcessor (MainController* mc, const juce::String& id, bool wholeBuffer = false)
        : MidiProcessor (mc, id), wholeBuffer (wholeBuffer)
    {
        // Reserved up front so that recording never has to grow the vector during processing.
        seen.reserve (512);
    }

    juce::Identifier getType() const override { return wholeBuffer ? "ProbePlayer" : "Probe"; }
    juce::String getDescription() const override { return "probe"; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}

    bool processesWholeBuffer() const noexcept override { return wholeBuffer; }

    // Records the event before changing it, so a probe's own list shows the event as it arrived,
    // without the ignore flag that the probe may set next.
    void processOrvaEvent (OrvaEvent& e) noexcept override
    {
        // Once the reserved space is used up, further events go unrecorded, because push_back
        // would then allocate.
        if (seen.size() < seen.capacity())
            seen.push_back (e);

        if (hideNoteOns && e.isNoteOn())
            e.ignoreEvent (true);

        // A negative value switches scheduling off, which is the default.
        if (scheduleOnNoteOn >= 0 && e.isNoteOn())
        {
            // The copy keeps the event id of the note-on. That lets a test find the scheduled
            // note-off again through setFutureEventTimestamp().
            auto future = e;
            future.setType (OrvaEvent::Type::NoteOff);
            future.setTimeStamp (scheduleOnNoteOn);
            future.makeArtificial();
            addEventToFutureBuffer (future);
        }
    }

    // The times are added in the order given, which need not be sorted, and may lie beyond the
    // block.
    void preprocessBuffer (OrvaEventBuffer& buffer, int) noexcept override
    {
        ++numPreprocessCalls;

        for (int t : eventsToAdd)
        {
            OrvaEvent e (OrvaEvent::Type::NoteOn, 64, 100, 1);
            e.setTimeStamp (t);
            buffer.addEvent (e);
        }
    }

    const bool wholeBuffer;
    bool hideNoteOns = false;
    int scheduleOnNoteOn = -1;
    std::vector<int> eventsToAdd;
    std::vector<OrvaEvent> seen;
    std::atomic<int> numPreprocessCalls { 0 };
};

OrvaEvent chainNoteOn (int timestamp, int note = 60, uint16_t eventId = 0)
{
    OrvaEvent e (OrvaEvent::Type::NoteOn, (uint8_t) note, 100, 1);
    e.setTimeStamp (timestamp);
    e.setEventId (eventId);
    return e;
}

OrvaEvent timer (int slot, int timestamp = 0)
{
    return OrvaEvent::createTimerEvent ((uint8_t) slot, timestamp);
}

std::vector<int> timestampsOf (const OrvaEventBuffer& b)
{
    std::vector<int> t;

    for (const auto& e : b)
        t.push_back (e.getTimeStamp());

    return t;
}

// Members are built in the order controller, owner, chain, and each needs the ones before it.
struct MidiChainFixture : ::testing::Test
{
    ~MidiChainFixture() override
    {
        // Reset by hand so that the chain goes before the wait below. Its processors are deleted
        // later than the chain, and this must happen while the controller still exists. The
        // condition never becomes true, so the wait lasts its full time.
        chain.reset();

        // Processors handed over for deletion go on the message thread.
        test::AudioDriver::waitFor ([] { return false; }, 30);
    }

    // The chain takes the probe over; the returned pointer is only for looking at it. With no
    // position given an ordinary probe is appended, while a whole-buffer probe is placed by the
    // chain.
    ProbeProcessor* addProbe (const juce::String& id, bool wholeBuffer = false, Processor* before = nullptr)
    {
        auto* p = new ProbeProcessor (&tc, id, wholeBuffer);
        chain->getHandler()->add (p, before);
        return p;
    }

    juce::StringArray order() const
    {
        juce::StringArray ids;

        for (int i = 0; i < chain->getNumChildProcessors(); ++i)
            ids.add (chain->getChildProcessor (i)->getId());

        return ids;
    }

    TestController tc;
    TestProcessor owner { &tc, "Sine" };
    std::unique_ptr<MidiProcessorChain> chain = std::make_unique<MidiProcessorChain> (&tc, "Midi Processor", &owner);
};

} // namespace

//==============================================================================

TEST_F (MidiChainFixture, Identity)
{
    EXPECT_EQ (chain->getType().toString(), "MidiProcessorChain");
    EXPECT_EQ (chain->getName(), "Midi Processor Chain");
    EXPECT_EQ (chain->getDescription(), "chain");
    EXPECT_EQ (chain->getAttribute (7), 1.0f);
    EXPECT_EQ (chain->getParentProcessor(), &owner);
    EXPECT_EQ (chain->getVoiceAmount(), 1);
    EXPECT_FALSE (chain->getEditorState (Processor::Visible));
    EXPECT_NE (dynamic_cast<MidiProcessorFactoryType*> (chain->getFactoryType()), nullptr);
    EXPECT_EQ (chain->getColour(), juce::Colour (0xFFC65638));
    EXPECT_FALSE (chain->getSpecialSymbol().isEmpty());

    // The owner is its sound generator only when it is one.
    EXPECT_EQ (chain->getOwnerSynth(), nullptr);
    // Declared before the chain that points to it, so it is destroyed after that chain.
    test::ConstantSynth synth (&tc, "Synth", 1);
    MidiProcessorChain synthChain (&tc, "Midi Processor", &synth);
    EXPECT_EQ (synthChain.getOwnerSynth(), &synth);
}

TEST_F (MidiChainFixture, BypassedChainPassesEventsAndSilencesTimers)
{
    auto* p = addProbe ("a");
    chain->setBypassed (true);

    OrvaEventBuffer b;
    b.addEvent (chainNoteOn (10));
    b.addEvent (timer (0, 20));
    chain->processEventBuffer (b, 512);

    EXPECT_TRUE (p->seen.empty());
    // Silencing marks the timer as ignored but does not remove it, so the count stays at 2.
    ASSERT_EQ (b.getNumUsed(), 2);
    EXPECT_EQ (b.getEvent (0), chainNoteOn (10));
    EXPECT_TRUE (b.getEvent (1).isIgnored());
}

TEST_F (MidiChainFixture, BypassedProcessorSwallowsItsOwnTimer)
{
    auto* timerOwner = addProbe ("timerOwner");
    auto* later = addProbe ("later");
    timerOwner->setTimerSlotIndex (2);
    timerOwner->setBypassed (true);

    // Only slot 2 belongs to the bypassed probe. Its timer must stop there even though the probe
    // does not process it, while the timer of slot 1 travels on to the later probe.
    OrvaEvent own = timer (2), other = timer (1);
    chain->processOrvaEvent (own);
    chain->processOrvaEvent (other);

    EXPECT_TRUE (own.isIgnored());
    EXPECT_FALSE (other.isIgnored());
    EXPECT_TRUE (timerOwner->seen.empty());
    ASSERT_EQ (later->seen.size(), 1u);
    // A timer event carries its slot in the channel field, so this shows that it was the timer of
    // slot 1 that arrived.
    EXPECT_EQ (later->seen[0].getChannel(), 1);
}

TEST_F (MidiChainFixture, IgnoredEventIsHiddenFromLaterProcessors)
{
    auto* first = addProbe ("first");
    auto* second = addProbe ("second");
    first->hideNoteOns = true;

    OrvaEventBuffer b;
    b.addEvent (chainNoteOn (0));
    b.addEvent (OrvaEvent (OrvaEvent::Type::Controller, 1, 64, 1));
    chain->processEventBuffer (b, 256);

    // The first probe sees the note and the controller, the second only the controller. The note
    // stays in the buffer with its ignore flag, so whoever reads the buffer afterwards has to
    // check that flag.
    EXPECT_EQ (first->seen.size(), 2u);
    ASSERT_EQ (second->seen.size(), 1u);
    EXPECT_TRUE (second->seen[0].isController());
    ASSERT_EQ (b.getNumUsed(), 2);
    EXPECT_TRUE (b.getEvent (0).isNoteOn());
    EXPECT_TRUE (b.getEvent (0).isIgnored());
}

TEST_F (MidiChainFixture, FutureBufferCarriesEventsAcrossBlocks)
{
    struct Case
    {
        std::vector<int> input;
        std::vector<std::vector<int>> bufferAfterBlock, futureAfterBlock;
    };

    // Blocks are 512 samples long. In the first case 520 becomes 520 - 512 = 8 and 1030 becomes
    // 518, which the next block turns into 6. The last case tests the border: 511 still belongs to
    // the block, 512 is sample 0 of the next.
    const Case cases[] = {
        { { 100, 520, 1030 }, { { 100 }, { 8 }, { 6 } }, { { 8, 518 }, { 6 }, {} } },
        { { 600 }, { {}, { 88 } }, { { 88 }, {} } },
        { { 0, 511, 512 }, { { 0, 511 }, { 0 } }, { { 0 }, {} } },
    };

    for (const auto& c : cases)
    {
        // A new chain for each case, so no future events are left over from the one before.
        MidiProcessorChain fresh (&tc, "Midi Processor", &owner);
        OrvaEventBuffer b;

        for (int t : c.input)
            b.addEvent (chainNoteOn (t));

        for (size_t block = 0; block < c.bufferAfterBlock.size(); ++block)
        {
            SCOPED_TRACE ("first timestamp " + std::to_string (c.input[0]) + ", block " + std::to_string (block));

            // The first block holds the input. Later blocks must start empty, so that what they
            // contain afterwards can only come from the future buffer.
            if (block > 0)
                b.clear();

            fresh.processEventBuffer (b, 512);
            EXPECT_EQ (timestampsOf (b), c.bufferAfterBlock[block]);
            EXPECT_EQ (timestampsOf (fresh.getFutureEventBuffer()), c.futureAfterBlock[block]);
        }
    }
}

TEST_F (MidiChainFixture, ProcessorsScheduleAndMoveFutureEvents)
{
    auto* p = addProbe ("scheduler");
    p->scheduleOnNoteOn = 700;

    OrvaEventBuffer b;
    b.addEvent (chainNoteOn (40, 60, 7));
    chain->processEventBuffer (b, 512);
    // The scheduled time counts from the start of the block, not from the note at 40: 700 - 512 =
    // 188.
    EXPECT_EQ (timestampsOf (chain->getFutureEventBuffer()), std::vector<int> ({ 188 }));

    // Not found: nothing changes.
    EXPECT_FALSE (p->setFutureEventTimestamp (8, 10));
    EXPECT_EQ (timestampsOf (chain->getFutureEventBuffer()), std::vector<int> ({ 188 }));

    // Found: clamped, flags kept.
    ASSERT_TRUE (chain->setFutureEventTimestamp (7, -5));
    EXPECT_EQ (chain->getFutureEventBuffer().getEvent (0).getTimeStamp(), 0);
    EXPECT_TRUE (chain->getFutureEventBuffer().getEvent (0).isArtificial());
    ASSERT_TRUE (chain->setFutureEventTimestamp (7, 2000000000));
    EXPECT_EQ (chain->getFutureEventBuffer().getEvent (0).getTimeStamp(), OrvaEvent::maxTimeStamp);
    // Moving an event through a processor reaches the same future buffer as moving it through the
    // chain.
    ASSERT_TRUE (p->setFutureEventTimestamp (7, 300));

    // The scheduled note-off comes back in the next block and is not processed again.
    p->seen.clear();
    // Both lists are emptied, so the checks below see the second block alone. As 300 lies inside
    // its 512 samples, the note-off is due there.
    b.clear();
    chain->processEventBuffer (b, 512);
    ASSERT_EQ (b.getNumUsed(), 1);
    EXPECT_TRUE (b.getEvent (0).isNoteOff());
    EXPECT_EQ (b.getEvent (0).getTimeStamp(), 300);
    EXPECT_TRUE (p->seen.empty());
    EXPECT_TRUE (chain->getFutureEventBuffer().isEmpty());

    // A processor outside a chain has nowhere to schedule.
    ProbeProcessor loose (&tc, "loose");
    loose.addEventToFutureBuffer (chainNoteOn (5));
    EXPECT_FALSE (loose.setFutureEventTimestamp (0, 5));
}

TEST_F (MidiChainFixture, FutureBufferDropsEventsBeyondItsCapacity)
{
    // Offers ten events more than fit. The surplus is dropped without growing the buffer, and no
    // processor or block is needed to schedule on the chain itself.
    for (int i = 0; i < OrvaEventBuffer::bufferSize + 10; ++i)
        chain->addEventToFutureBuffer (chainNoteOn (1000 + i));

    EXPECT_EQ (chain->getFutureEventBuffer().getNumUsed(), OrvaEventBuffer::bufferSize);
}

TEST_F (MidiChainFixture, WholeBufferProcessorsGoFirst)
{
    // The existing processors ("A" and "B", each ordinary or whole-buffer) are
    // put in place first; an ordinary "A" inserted before a player "B" stays there.
    struct Case
    {
        int numExisting;
        bool aIsPlayer, bIsPlayer;
        const char* expected;
    };

    // A new player goes behind the players that already lead the chain and ahead of ordinary
    // processors. In the third case adding N also brings the player B in front of the ordinary A.
    const Case cases[] = {
        { 2, false, false, "N A B" },
        { 2, true, false, "A N B" },
        { 2, false, true, "N B A" },
        { 0, false, false, "N" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        chain->getHandler()->clear();

        if (c.numExisting == 2)
        {
            // B has to exist first, because A is inserted in front of it. The ASSERT below
            // confirms that starting order, on which the expected result depends.
            auto* b = addProbe ("B", c.bIsPlayer);
            addProbe ("A", c.aIsPlayer, b);
            ASSERT_EQ (order().joinIntoString (" "), "A B");
        }

        addProbe ("N", true);
        EXPECT_EQ (order().joinIntoString (" "), c.expected);
    }

    // Ordinary processors go where they are put.
    chain->getHandler()->clear();
    auto* a = addProbe ("A");
    addProbe ("B");
    addProbe ("C", false, a);
    addProbe ("D", false, &owner);   // not in the chain: appended
    EXPECT_EQ (order().joinIntoString (" "), "C A B D");
    // Four processors occupy indices 0 to 3, so 4 is the first one past the end; indices outside
    // the range give null.
    EXPECT_EQ (chain->getHandler()->getProcessor (4), nullptr);
    EXPECT_EQ (chain->getHandler()->getProcessor (-1), nullptr);
}

TEST_F (MidiChainFixture, WholeBufferProcessorsPreprocessAndTheBlockIsAligned)
{
    auto* player = addProbe ("player", true);
    auto* ordinary = addProbe ("ordinary");
    // Unsorted on purpose of the check, with 515 and 2000 beyond the block of 512.
    player->eventsToAdd = { 13, 12, 509, 515, 2000 };

    OrvaEventBuffer b;
    b.addEvent (chainNoteOn (3));
    chain->processEventBuffer (b, 512);

    EXPECT_EQ (player->numPreprocessCalls.load(), 1);

    // 3 → 0, 12 → 8, 13 → 16, 509 → 512 → 504; events of later blocks keep their time.
    EXPECT_EQ (timestampsOf (b), std::vector<int> ({ 0, 8, 16, 504 }));
    // Only the block length is subtracted: 515 - 512 = 3 and 2000 - 512 = 1488. Neither is rounded
    // yet.
    EXPECT_EQ (timestampsOf (chain->getFutureEventBuffer()), std::vector<int> ({ 3, 1488 }));
    // The one event from the input and all five added ones. Events for later blocks are thus
    // processed now, in the block in which they are added.
    EXPECT_EQ (ordinary->seen.size(), 6u);

    // Removed: no longer asked, whether deleted or not.
    chain->getHandler()->remove (player, false);
    std::unique_ptr<ProbeProcessor> keep (player);
    EXPECT_FALSE (player->isLive());
    b.clear();
    chain->processEventBuffer (b, 512);
    EXPECT_EQ (player->numPreprocessCalls.load(), 1);

    // Removing a processor that is not in the chain does nothing.
    chain->getHandler()->remove (player, true);
    EXPECT_EQ (chain->getNumChildProcessors(), 1);
}

TEST_F (MidiChainFixture, AddPreparesParentsAndCopiesTheLiveFlag)
{
    // Prepared and set live before the probe exists, so the probe can only get these values by
    // being added.
    chain->prepareToPlay (48000.0, 256);
    chain->setLive (true);

    auto* p = addProbe ("p");
    EXPECT_EQ (p->getSampleRate(), 48000.0);
    EXPECT_EQ (p->getLargestBlockSize(), 256);
    EXPECT_EQ (p->findParentProcessor (false), chain.get());
    EXPECT_TRUE (p->isLive());

    chain->prepareToPlay (44100.0, 512);
    EXPECT_EQ (p->getSampleRate(), 44100.0);

    // A weak reference becomes null when its processor is deleted. Here that must have happened by
    // the time remove() returns.
    juce::WeakReference<Processor> ref (p);
    chain->getHandler()->remove (p, true);
    EXPECT_EQ (ref.get(), nullptr);
    chain->setLive (false);
}

TEST_F (MidiChainFixture, DestroyedChainHandsItsProcessorsOverForDeletion)
{
    juce::WeakReference<Processor> a (addProbe ("a")), b (addProbe ("b", true));

    chain.reset();
    // Waits because, unlike with remove(), the processors may still exist for a while after the
    // chain is gone.
    EXPECT_TRUE (test::AudioDriver::waitFor ([&] { return a.get() == nullptr && b.get() == nullptr; }));
}

TEST_F (MidiChainFixture, RenderingWhileTheChainChanges)
{
    // An audio thread renders the live chain under the audio lock while the
    // message thread adds and removes processors.
    chain->prepareToPlay (44100.0, 256);
    chain->setLive (true);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        OrvaEventBuffer b;
        auto& lock = tc.getLockForType (LockHelpers::AudioLock);

        while (running.load())
        {
            // Only tries the lock, so the audio thread never waits for a change to the chain; it
            // skips the block and tries again.
            const juce::ScopedTryLock sl (lock);

            if (sl.isLocked())
            {
                b.clear();
                b.addEvent (chainNoteOn (10));
                // Lies beyond the 256 samples of the block, so each rendered block also uses the
                // future buffer (300 - 256 = 44).
                b.addEvent (chainNoteOn (300));
                chain->processEventBuffer (b, 256);
                ++blocks;
            }

            std::this_thread::yield();
        }
    });

    // Adds 200 probes, every third a player, and removes those with an even number at once. The
    // 100 with odd numbers stay, which is the count checked at the end.
    for (int i = 0; i < 200; ++i)
    {
        auto* p = addProbe ("p" + juce::String (i), i % 3 == 0);

        if (i % 2 == 0)
            chain->getHandler()->remove (p, true);
    }

    // Gives the audio thread time to render some blocks, since the loop above may finish before it
    // gets the lock often enough.
    test::AudioDriver::waitFor ([&] { return blocks.load() > 10; }, 20000);
    running = false;
    // The thread uses local variables by reference, so it must have ended before they go out of
    // scope and before the chain is changed without the lock.
    audio.join();
    chain->setLive (false);

    EXPECT_EQ (chain->getNumChildProcessors(), 100);
    EXPECT_GT (blocks.load(), 0);
}
