// The watch table over a script processor whose script runs on the engine's
// audio thread: the values it shows are read on the message thread under the
// script's run lock while the script writes them.

#include "tests/MessageLoop.h"
#include "tests/scripting/ScriptMidiTestRig.h"
#include "tools/code_editor/ScriptWatchTable.h"

#include <atomic>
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

} // namespace
} // namespace orva
