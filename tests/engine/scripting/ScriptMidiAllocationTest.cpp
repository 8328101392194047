// The audio thread of a script processor allocates nothing once it runs:
// 10,000 note pairs through a script that uses Message, a component's value,
// playNote, noteOffByEventId, addVolumeFade and a timer; a compilation asked
// for there is refused without allocating; deferred, 1,000 notes cost the
// audio thread no allocation and no wait. Counts allocations through
// replaced global operators: a program of its own.

#include <atomic>
#include <vector>

#include "tests/AllocationCounter.h"
#include "tests/RealtimeChecks.h"
#include "tests/MessageLoop.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

namespace orva
{
namespace
{

using test::Script;

struct ScriptMidiAllocation : public test::ScriptMidiRig
{
    /** Renders one note pair per block; the allocations of every block after the first. */
    int allocationsOfNotePairs (int numPairs)
    {
        int allocations = -1;

        audio.call ([&]
        {
            juce::AudioSampleBuffer buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);

            for (int b = 0; b <= numPairs; ++b)
            {
                const int note = 40 + b % 40;
                midi.clear();
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 64);
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 320);
                buffer.clear();

                synth->handled.clear();

                if (b == 1)
                {
                    allocationCount = 0;
                    countAllocations = true;
                }

                controller.processBlock (buffer, midi);
            }

            countAllocations = false;
            allocations = allocationCount.load();
        });

        return allocations;
    }
};

TEST_F (ScriptMidiAllocation, TenThousandNotePairsThroughAScriptAllocateNothing)
{
    const Script script {
        "const var knob = Content.addTestComponent(\"Knob\", 0, 0); knob.setValue(3);\n"
        "reg lastId = -1; reg ticks = 0; reg velocity = 0;\n"
        "Synth.startTimer(0.05);",
        "velocity = Message.getVelocity(); Message.ignoreEvent(true);\n"
        "lastId = Synth.playNote(Message.getNoteNumber() + knob.getValue(), velocity - 10);\n"
        "Synth.addVolumeFade(lastId, 100, -6);",
        "Message.ignoreEvent(true); Synth.noteOffByEventId(lastId);",
        "", "ticks = ticks + 1;" };

    const auto r = compile (script);
    ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();

    constexpr int numPairs = 10000;
    const int runsBefore = processor->getNumCallbacksRun();
    EXPECT_EQ (allocationsOfNotePairs (numPairs), 0);

    EXPECT_TRUE (processor->getLastErrorMessage().isEmpty()) << processor->getLastErrorMessage();
    EXPECT_GE (processor->getNumCallbacksRun() - runsBefore, 2 * numPairs);
    EXPECT_GT ((int) evaluate ("ticks"), 1000) << "the timer ran";
    EXPECT_EQ (synth->getNumActiveVoices(), 0) << "every played note ended by its id";
}

// Deferred, the audio thread only copies each event into the queue: 1,000
// notes in runs of 50 (the message thread drains the queue between runs)
// allocate nothing and wait for nothing there, and every note reaches onNoteOn.
TEST_F (ScriptMidiAllocation, DeferredCallbacksCostTheAudioThreadNoAllocationAndNoWait)
{
    ASSERT_TRUE (compile ({ "Synth.deferCallbacks(true); reg ons = 0; reg offs = 0;",
                            "ons = ons + 1; Message.getVelocity();", "offs = offs + 1;" }).r.wasOk());
    render (2);

    constexpr int numNotes = 1000, perRun = 50;
    int allocations = 0, blockingCalls = 0, fileAccesses = 0;

    for (int run = 0; run < numNotes / perRun; ++run)
    {
        audio.call ([&]
        {
            juce::AudioSampleBuffer buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            std::vector<int> notes (perRun);

            for (int i = 0; i < perRun; ++i)
                notes[(size_t) i] = 40 + (run * perRun + i) % 40;

            const realtime_checks::ScopedWatch watch;
            const ScopedAllocationCounter counter;

            for (int note : notes)
            {
                midi.clear();
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 64);
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 320);
                buffer.clear();
                synth->handled.clear();
                controller.processBlock (buffer, midi);
            }

            allocations += counter.get();
            blockingCalls += realtime_checks::blockingCalls.load();
            fileAccesses += realtime_checks::fileAccesses.load();
        });

        const int expected = (run + 1) * perRun;
        ASSERT_TRUE (test::pumpUntil ([&] { return (int) evaluate ("offs") == expected; }, 20000)) << "run " << run;
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (blockingCalls, 0) << realtime_checks::lastCall.load();
    EXPECT_EQ (fileAccesses, 0) << realtime_checks::lastCall.load();
    EXPECT_EQ ((int) evaluate ("ons"), numNotes);
    EXPECT_EQ (processor->getNumDroppedDeferredEvents(), 0);
    EXPECT_TRUE (processor->getLastErrorMessage().isEmpty()) << processor->getLastErrorMessage();
}

TEST_F (ScriptMidiAllocation, RefusedCallsWithoutAReportObserverAllocateNothing)
{
    const Script script {
        "reg refused = 0;",
        "refused = Synth.addNoteOn(0, 60, 100, 0) + Synth.playNote(60, 0);\n"
        "Synth.sendController(130, 0); Synth.addVolumeFade(70000, 10, -6); Synth.setClockSpeed(3);",
        "Synth.noteOffByEventId(60000); Synth.setVoiceGainValue(100000, 0.5);" };

    ASSERT_TRUE (compile (script).r.wasOk());
    EXPECT_EQ (allocationsOfNotePairs (1000), 0);
    EXPECT_EQ ((int) evaluate ("refused"), -2);
}

TEST_F (ScriptMidiAllocation, WithoutNoteCallbacksTheInterpreterIsNotEntered)
{
    ASSERT_TRUE (compile ({ "reg x = 0;" }).r.wasOk());

    EXPECT_EQ (allocationsOfNotePairs (1000), 0);
    EXPECT_EQ (processor->getNumCallbacksRun(), 0);
    EXPECT_EQ (processor->getSynthObject()->getNumPressedKeys(), 0) << "every key counted and released";
}

TEST_F (ScriptMidiAllocation, ACompilationAskedForOnTheAudioThreadIsRefusedWithoutAllocating)
{
    ASSERT_TRUE (compile ({ "reg x = 0;" }).r.wasOk());
    render (2); // the rig's thread is an audio thread from its first block on

    std::atomic<int> completions { 0 };
    std::atomic<int> index { 0 };
    int allocations = -1;

    audio.call ([&]
    {
        // The caller's function holds more than fits beside it: its own allocation, made first.
        const juce::String padding ("padding");
        JavascriptProcessor::ResultFunction f = [&completions, &index, padding] (const JavascriptProcessor::SnippetResult& r)
        {
            juce::ignoreUnused (padding);
            index = r.c;
            ++completions;
        };

        allocationCount = 0;
        countAllocations = true;
        processor->compileScript (std::move (f));
        countAllocations = false;
        allocations = allocationCount.load();
    });

    EXPECT_EQ (allocations, 0);
    ASSERT_TRUE (test::pumpUntil ([&] { return completions.load() == 1; }, 10000));
    EXPECT_EQ (index.load(), -1);
}

} // namespace
} // namespace orva
