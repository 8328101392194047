/*
 * Checks which lock types a thread may take while it holds others, that a refused or repeated
 * request leaves no trace, and that two threads exclude each other. Each test builds its own
 * TestController, whose kill state handler records an owner for each lock type, and takes locks by
 * constructing SafeLock objects that give them back when their scope ends. The last test goes
 * through processBlock instead, which must return silence rather than wait while another thread
 * has the audio lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/core/main_controller/SampleManager.h"
#include "tests/engine/core/TestEngine.h"
#include "engine/core/main_controller/MainController.h"

using namespace orva;
using orva::test::TestController;
using LH = LockHelpers;

namespace {
/** Takes the held types in order, then the requested one; reports whether it was entered. */
bool tryAfter (MainController& mc, std::vector<int> held, int requested)
{
    // Declared before the probe, so the probe is released first and the held locks after it.
    std::vector<std::unique_ptr<LH::SafeLock>> locks;

    for (int t : held)
    {
        locks.push_back (std::make_unique<LH::SafeLock> (&mc, t));
        EXPECT_TRUE (locks.back()->isLocked()) << "setup: type " << t;
    }

    LH::SafeLock probe (&mc, requested);
    return probe.isLocked();
}
} // namespace

TEST (SafeLock, LockOrderTable)
{
    TestController tc;

    struct Case
    {
        std::vector<int> held;
        int requested;
        bool granted;
    };

    // The row { 1, 2 } with AudioLock takes 1, then 2, both of which must succeed, and only then
    // judges the request.
    const Case cases[] = {
        { {}, LH::MessageLock, false },        // type 0 is always refused
        { { 1 }, LH::MessageLock, false },
        { {}, LH::ScriptLock, true },
        { {}, LH::SampleLock, true },
        { {}, LH::IteratorLock, true },
        { {}, LH::AudioLock, true },
        { { 1 }, LH::SampleLock, true },         // skipping types is fine
        { { 1, 2 }, LH::AudioLock, true },
        { { 3 }, LH::AudioLock, true },
        { { 4 }, LH::IteratorLock, false },      // no going back
        { { 3 }, LH::SampleLock, false },
        { { 4 }, LH::ScriptLock, false },
        { { 2 }, LH::IteratorLock, false },      // not the iterator lock after the sample lock
        { { 1, 2 }, LH::IteratorLock, false },
        { {}, 7, true },                          // the spare lock
    };

    for (const auto& c : cases)
    {
        juce::String held;

        for (int t : c.held)
            held << t << " ";

        EXPECT_EQ (tryAfter (tc, c.held, c.requested), c.granted) << "held { " << held << "} requested " << c.requested;

        // The rows share one controller, so an owner left behind here would change the result of
        // the rows after it.
        for (int t = 0; t < LH::numLockTypes; ++t)
            EXPECT_EQ (tc.getKillStateHandler().getLockOwner (t), MainController::KillStateHandler::Free);
    }
}

TEST (SafeLock, ATypeAlreadyHeldIsNotTakenAgainAndARefusedLockIsNotTaken)
{
    TestController tc;
    auto& ksh = tc.getKillStateHandler();

    {
        LH::SafeLock outer (&tc, LH::AudioLock);
        ASSERT_TRUE (outer.isLocked());
        EXPECT_EQ (ksh.getLockOwner (LH::AudioLock), MainController::KillStateHandler::MessageThread);

        {
            // isLocked() is false both for a lock already held and for one out of order;
            // wasRefused() tells the two apart.
            LH::SafeLock inner (&tc, LH::AudioLock);
            EXPECT_FALSE (inner.isLocked());
            EXPECT_FALSE (inner.wasRefused());
        }

        EXPECT_TRUE (ksh.currentThreadHoldsLock (LH::AudioLock)) << "the inner lock leaves the outer's record";

        LH::SafeLock refused (&tc, LH::IteratorLock);
        EXPECT_TRUE (refused.wasRefused());

        // Not entered: another thread can still take the iterator lock meanwhile.
        std::atomic<bool> taken { false };
        // A new thread is needed because this one still holds the audio lock and would be refused
        // again.
        std::thread ([&]
        {
            LH::SafeLock other (&tc, LH::IteratorLock);
            taken = other.isLocked();
        }).join();
        EXPECT_TRUE (taken.load());
    }

    EXPECT_EQ (ksh.getLockOwner (LH::AudioLock), MainController::KillStateHandler::Free);

    {
        // With false as third argument the object neither enters the lock nor records an owner.
        LH::SafeLock unlocked (&tc, LH::AudioLock, false);
        EXPECT_FALSE (unlocked.isLocked());
        EXPECT_EQ (ksh.getLockOwner (LH::AudioLock), MainController::KillStateHandler::Free);
    }

    // Addresses are compared because code that locks these objects directly must exclude a
    // SafeLock of the same type.
    EXPECT_EQ (&tc.getLockForType (LH::SampleLock), &tc.getSampleManager().getSampleLock());
    EXPECT_EQ (&tc.getLockForType (LH::AudioLock), &tc.getLock());
    EXPECT_EQ (&tc.getLockForType (9), &tc.getLockForType (7));
}

TEST (SafeLock, TwoThreadsOfTheSameKindDoNotShareALock)
{
    // Both workers are of kind "unknown"; the second must wait for the first.
    TestController tc;
    std::atomic<bool> firstHolds { false }, release { false }, secondEntered { false };
    std::atomic<int> secondEnteredWhileFirstHeld { 0 };

    std::thread first ([&]
    {
        LH::SafeLock sl (&tc, LH::AudioLock);
        firstHolds = true;

        while (! release)
            juce::Thread::sleep (1);

        // Cleared before sl is released at the end of the scope, so a second thread that waited
        // properly reads false.
        firstHolds = false;
    });

    while (! firstHolds)
        juce::Thread::sleep (1);

    std::thread second ([&]
    {
        LH::SafeLock sl (&tc, LH::AudioLock);
        secondEntered = sl.isLocked();
        secondEnteredWhileFirstHeld += firstHolds ? 1 : 0;
    });

    // Gives the second thread time to reach the lock. If it is slower than this, the check still
    // passes.
    juce::Thread::sleep (50);
    EXPECT_FALSE (secondEntered.load());
    release = true;
    first.join();
    second.join();

    EXPECT_TRUE (secondEntered.load());
    EXPECT_EQ (secondEnteredWhileFirstHeld.load(), 0);
}

TEST (SafeLock, TheRenderEntryOnlyTryLocksTheAudioLock)
{
    TestController tc;
    tc.prepareToPlay (44100.0, 256);
    tc.getChain().droneEnabled = true;

    juce::AudioSampleBuffer buffer (2, 256);
    juce::MidiBuffer midi;
    tc.processBlock (buffer, midi);
    // Sound comes without any MIDI input; without this baseline the silence below would prove
    // nothing.
    ASSERT_GT (buffer.getMagnitude (0, 256), 0.0f);

    std::atomic<bool> holding { false }, release { false };
    std::thread holder ([&]
    {
        LH::SafeLock sl (&tc, LH::AudioLock);
        holding = true;

        while (! release)
            juce::Thread::sleep (1);
    });

    while (! holding)
        juce::Thread::sleep (1);

    // Rendered on this thread while the lock is held: returns at once with silence.
    for (int i = 0; i < 3; ++i)
    {
        // The holder is released only after this loop, so a render call that waited for the lock
        // would never return. The first pass also starts with sound in the buffer, so zero shows
        // that it was cleared.
        tc.processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    }

    release = true;
    holder.join();

    tc.processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 256), 0.0f);
}
