// Hostile scripts in a scripted MIDI processor, in onNoteOn on the audio
// thread and in its control callback: long texts read as conditions, Math
// arguments and indexes end at the time limit; a chain of a million objects
// and a million new keys at the memory limit or the time limit; a buffer of
// 2 GB and the include that exec would read are refused on the audio thread
// by their rules, and elsewhere end at the memory limit or run. On the audio
// thread reading the texts allocates nothing: the note costs what ending in
// the same error costs a script that does nothing else (counted beside it),
// and a refused call allocates nothing at all. Counts allocations through
// the replaced global operators.

#include "tests/AllocationCounter.h"
#include "engine/scripting/interpreter/RootObject.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

namespace orva
{
namespace
{

using test::Script;

/** The data every case reads: 4 MB of blanks, 4 MB of digits, a small array. */
constexpr const char* limitData =
    "const var knob = Content.addTestComponent(\"Knob\", 0, 0);\n"
    "knob.set(\"saveInPreset\", false);\n"
    "reg blanks = \" \"; for (i = 0; i < 22; i++) { blanks += blanks; }\n"
    "reg digits = \"1\"; for (i = 0; i < 22; i++) { digits += digits; }\n"
    "reg small = [1, 2, 3];\n"
    "reg result = 1;\n";

struct LimitCase
{
    const char* name;
    const char* body;            // the hostile part, as the body of onNoteOn and of onControl
    const char* onAudioThread;   // a part of the error; "" for none; "limit" for either limit's
    const char* inControl;       // the same in the control callback
    enum class Counted { likeItsError, nothing, itsOwnData } counted;
};

const LimitCase limitCases[] = {
    { "blank_text_as_condition", "var n = 0; while (true) { if (blanks) { n++; } n = blanks ? n : n + 1; }",
      "Execution timed out", "Execution timed out", LimitCase::Counted::likeItsError },
    { "digit_text_as_math_argument", "while (true) { result = Math.abs(digits) + Math.max(digits, 1); }",
      "Execution timed out", "Execution timed out", LimitCase::Counted::likeItsError },
    { "blank_text_as_index", "while (true) { result = small[blanks]; }",
      "Execution timed out", "Execution timed out", LimitCase::Counted::likeItsError },
    // the script's own data is allocated as it grows: its allocations are its own
    { "chain_of_a_million_objects", "var o = {}; for (i = 0; i < 1000000; i++) { o = { next: [o] }; }",
      "limit", "Out of memory", LimitCase::Counted::itsOwnData },
    { "a_million_new_keys", "var o = {}; for (i = 0; i < 1000000; i++) { o[\"k\" + i] = i; }",
      "limit", "limit", LimitCase::Counted::itsOwnData },
    // refused on the audio thread: the call gives void and the callback goes on
    { "buffer_of_two_gigabytes", "result = Buffer.create(500000000);", "", "Out of memory", LimitCase::Counted::nothing },
    { "exec_of_an_include", "result = exec(\"include(\\\"missing.js\\\");\");", "", "", LimitCase::Counted::nothing },
};

struct ScriptLimitsOnTheAudioThread : public test::ScriptMidiRig
{
    /** Compiles the data and the body as onNoteOn or as onControl, with the
        memory limit of the seed driver. The knob's value is not restored: a
        restore would run onControl on the scripting thread. */
    void compileCase (const juce::String& body, bool asControlCallback = false)
    {
        const auto r = compile ({ limitData, asControlCallback ? juce::String() : body, {}, {}, {}, asControlCallback ? body : juce::String() });
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
        processor->getScriptEngine()->getRootObject()->memoryLimit = (juce::uint64) 48 << 20;

        // the audio the compilation suspended runs again before the note (at most 5,000 blocks, a millisecond apart)
        for (int i = 0; i < 5000 && ! controller.getKillStateHandler().isAudioRunning(); ++i)
        {
            render (1);
            juce::Thread::sleep (1);
        }

        ASSERT_TRUE (controller.getKillStateHandler().isAudioRunning());
    }

    /** Plays one note-on; the allocations of its block and of the next one (a
        note that finds the run lock held, by the scripting thread busy with
        the new controls, runs first in the next block). A note that still
        ran no callback is played again, at most 100 times. */
    int allocationsOfOneNote()
    {
        int allocations = -1;

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const int before = processor->getNumCallbacksRun();

            audio.call ([&]
            {
                juce::AudioSampleBuffer buffer (2, blockSize);
                juce::MidiBuffer midi;
                midi.ensureSize (1024);
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

                allocationCount = 0;
                countAllocations = true;

                for (int b = 0; b < 2; ++b)
                {
                    buffer.clear();
                    controller.processBlock (buffer, midi);
                    midi.clear();
                }

                countAllocations = false;
                allocations = allocationCount.load();
            });

            // the note ends, so that the next one starts without it
            render (1, [] (juce::int64, juce::MidiBuffer& m) { m.addEvent (juce::MidiMessage::noteOff (1, 60), 0); });

            if (processor->getNumCallbacksRun() > before)
                return allocations;

            juce::Thread::sleep (5);
        }

        ADD_FAILURE() << "no note reached onNoteOn";
        return -1;
    }

    static void expectOutcome (const char* expected, const juce::String& error)
    {
        const juce::String e (expected);

        if (e.isEmpty())
            EXPECT_EQ (error, "");
        else if (e == "limit")
            EXPECT_TRUE (error.contains ("Out of memory") || error.contains ("Execution timed out")) << error;
        else
            EXPECT_TRUE (error.contains (e)) << error;

        // a located error
        if (e.isNotEmpty())
            EXPECT_TRUE (error.contains ("Line ")) << error;
    }

    juce::String runControlCallback()
    {
        auto* knob = processor->getScriptingContent()->getComponentWithName ("Knob").get();
        EXPECT_NE (knob, nullptr);
        processor->defaultControlCallbackIdle (knob, 1.0);
        return processor->getLastErrorMessage();
    }
};

TEST_F (ScriptLimitsOnTheAudioThread, EachCaseEndsAtItsLimitOrItsRuleInOnNoteOnAndTheControlCallback)
{
    // what a note costs whose callback does nothing but end at the time limit
    compileCase ("while (true) {}");
    const auto timeOutAllocations = allocationsOfOneNote();
    EXPECT_TRUE (processor->getLastErrorMessage().contains ("Execution timed out")) << processor->getLastErrorMessage();

    for (const auto& c : limitCases)
    {
        SCOPED_TRACE (c.name);

        compileCase (c.body);
        const auto allocations = allocationsOfOneNote();
        const auto error = processor->getLastErrorMessage();
        expectOutcome (c.onAudioThread, error);

        if (c.counted == LimitCase::Counted::likeItsError)
            EXPECT_LE (allocations, timeOutAllocations) << "reading the texts allocates";

        if (c.counted == LimitCase::Counted::nothing)
        {
            EXPECT_EQ (allocations, 0);
            EXPECT_TRUE (evaluate ("result").isVoid()) << "the refused call gives void";
        }

        compileCase (c.body, true);
        expectOutcome (c.inControl, runControlCallback());

        // the processor goes on with a plain script
        compileCase ("result = small.indexOf(2);");
        allocationsOfOneNote();
        EXPECT_EQ (processor->getLastErrorMessage(), "");
        EXPECT_EQ ((int) evaluate ("result"), 1);
    }
}

} // namespace
} // namespace orva
