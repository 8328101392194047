// The watch table over a script processor whose script runs on the engine's
// audio thread: the values it shows are read on the message thread under the
// script's run lock while the script writes them.

#include "tests/MessageLoop.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"
#include "interface/script_editor/ScriptWatchTable.h"

#include "engine/core/threads/LockHelpers.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace orva {
namespace {

struct WatchRunningScript : public test::ScriptMidiRig
{
    /** Renders blocks, a note in each, until stopped: every block's note-on
        runs the script on the audio thread. */
    void startPlaying()
    {
        playing = true;
        player = std::thread ([this]
        {
            while (playing.load())
                render (1, [] (juce::int64, juce::MidiBuffer& m)
                {
                    m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                    m.addEvent (juce::MidiMessage::noteOff (1, 60), 100);
                });
        });
    }

    void stopPlaying()
    {
        playing = false;

        if (player.joinable())
            player.join();
    }

    ~WatchRunningScript() override { stopPlaying(); }

    int rowOf (ScriptWatchTable& table, const juce::String& name)
    {
        for (int i = 0; i < table.getNumRows(); ++i)
            if (table.getVisibleLine (i).name == name)
                return i;

        return -1;
    }

    std::atomic<bool> playing { false };
    std::thread player;
};

TEST_F (WatchRunningScript, ACounterTheScriptIncrementsIsMarkedUntilItStops)
{
    ASSERT_TRUE (compile (test::Script ("var counter = 0;", "counter = counter + 1;")).r.wasOk());

    ScriptWatchTable table;
    table.setSize (500, 300);
    table.setHolder (processor);
    const int row = rowOf (table, "counter");
    ASSERT_GE (row, 0);
    EXPECT_EQ (table.getVisibleLine (row).value, "0");

    startPlaying();
    ASSERT_TRUE (test::pumpUntil ([&] { return table.isRowChanged (row); }));

    const int polls = table.getNumPolls();
    ASSERT_TRUE (test::pumpUntil ([&] { return table.getNumPolls() >= polls + 2; }));
    EXPECT_TRUE (table.isRowChanged (row));

    stopPlaying();
    const int stoppedAt = table.getNumPolls();
    ASSERT_TRUE (test::pumpUntil ([&] { return table.getNumPolls() >= stoppedAt + 2; }));
    EXPECT_FALSE (table.isRowChanged (row));
    EXPECT_GT (table.getVisibleLine (row).value.getIntValue(), 0);

    table.setHolder (nullptr);
    EXPECT_EQ (table.getNumRows(), 0);
    EXPECT_FALSE (table.isTimerRunning());
}

// A compilation holds the script lock: the table keeps the values it has
// and the message thread goes on (a probe timer counts its ticks and the
// longest gap between them); once the lock is free the values follow again.
TEST_F (WatchRunningScript, AHeldScriptKeepsTheLastValuesAndTheMessageThreadRuns)
{
    ASSERT_TRUE (compile (test::Script ("var counter = 0;")).r.wasOk());

    ScriptWatchTable table;
    table.setSize (500, 300);
    table.setHolder (processor);
    const int row = rowOf (table, "counter");
    ASSERT_GE (row, 0);

    struct Probe : public juce::Timer
    {
        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (last > 0.0)
                longestGapMs = juce::jmax (longestGapMs, now - last);

            last = now;
            ++ticks;
        }

        double last = 0.0, longestGapMs = 0.0;
        int ticks = 0;
    };

    std::atomic<bool> held { false }, release { false }, heldToTheEnd { false };
    std::thread compiling ([&]
    {
        const LockHelpers::SafeLock sl (&controller, LockHelpers::ScriptLock);
        held = true;

        // at most 10 s; the test lets go long before
        for (int i = 0; i < 10000 && ! release.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        heldToTheEnd = release.load();

        // the compilation changes the value before it lets go
        processor->getScriptEngine()->execute ("counter = 5;");
    });

    while (! held.load())
        std::this_thread::yield();

    Probe probe;
    probe.startTimer (5);
    const int busyBefore = table.getNumBusyReads();
    // five polls: about the 2 s of a long compilation
    ASSERT_TRUE (test::pumpUntil ([&] { return table.getNumBusyReads() >= busyBefore + 5; }));

    // a rebuild asked for meanwhile waits for the next free poll
    table.rebuildLines();
    EXPECT_TRUE (table.isRebuildPending());
    EXPECT_EQ (table.getVisibleLine (row).value, "0");
    const int ticksWhileHeld = probe.ticks;
    const double longestGapMs = probe.longestGapMs;

    release = true;
    compiling.join();
    EXPECT_TRUE (heldToTheEnd.load()) << "the lock was let go before the table had polled";
    EXPECT_GE (ticksWhileHeld, 10) << "the message thread ran while the script was held";
    RecordProperty ("longestMessageThreadGapMs", juce::String (longestGapMs, 1).toStdString());

    ASSERT_TRUE (test::pumpUntil ([&] { return ! table.isRebuildPending() && table.getVisibleLine (row).value == "5"; }));
    probe.stopTimer();
}

} // namespace
} // namespace orva
