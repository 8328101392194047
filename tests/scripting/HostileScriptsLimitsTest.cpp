// Hostile scripts that reach the interpreter's limits: each is a seed of the
// script fuzz target, and in a script processor it ends with the limit's error
// (or runs to its end where it only lets go of its data) in onInit and in the
// control callback; the processor compiles the next script.

#include <gtest/gtest.h>

#include "ov_core/main_controller/MainController.h"
#include "ov_core/processors/MidiProcessorChain.h"
#include "ov_core/synths/ModulatorSynthChain.h"
#include "scripting/engine/ScriptHeldValue.h"
#include "tests/ov_core/TestEngine.h"
#include "tests/scripting/TestScriptProcessor.h"

namespace orva
{
namespace
{

struct HostileLimitCase
{
    const char* name;          // the seed is corpus_script/limit_<name>.js
    const char* script;        // top-level code
    const char* expectedError; // a part of the error; null: runs to its end
};

// Freed by recursion, this nesting would use up any thread's stack many
// times over; building it stays well within the control callback's time
// limit under the sanitizers.
#define OV_DEEP "var a = []; for (i = 0; i < 300000; i++) { a = [a]; }\n"

const HostileLimitCase hostileLimitCases[] = {
    // stack: deep nesting let go of by a built-in, a loop or a declaration
    { "stack_array_clear", OV_DEEP "var h = [0, a]; a = 0; h.clear();\n", nullptr },
    { "stack_array_remove", OV_DEEP "var h = [0, a, 1]; var b = h[1]; a = 0; b = 0; h.remove(h[1]);\n", nullptr },
    { "stack_for_in", OV_DEEP "var h = [a]; a = 0; for (x in h) { h = 0; }\n", nullptr },
    { "stack_for_in_assigned", OV_DEEP "var h = [a]; a = 0; for (x in h) { x = 0; }\n", nullptr },
    { "stack_const_declared_again", OV_DEEP "const var c = a; a = 0; exec(\"const var c = 0;\");\n", nullptr },
    { "stack_reg_declared_again", OV_DEEP "reg r = a; a = 0; exec(\"reg r = 0;\");\n", nullptr },
    { "stack_call_argument", OV_DEEP "function take() { var t = a; a = 0; return t; }\n[0].contains(take());\n", nullptr },
    { "stack_failing_inline_call", OV_DEEP "inline function f(x, n) { return f(x, n + 1); }\n"
                                               "inline function g() { return f([a], 0); }\ng();\n",
      "Too many nested function calls" },

    // time

    // memory
};

#undef OV_DEEP

/** The text as a script string literal. */
juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
}

juce::File seedOf (const HostileLimitCase& c)
{
    return juce::File (OV_SCRIPT_CORPUS).getChildFile ("limit_" + juce::String (c.name) + ".js");
}

// The fuzz target's seeds are the table's scripts, so its seed run goes through them.
TEST (HostileScriptsLimits, EveryCaseIsASeedOfTheScriptFuzzTarget)
{
    for (const auto& c : hostileLimitCases)
    {
        SCOPED_TRACE (c.name);
        const auto seed = seedOf (c);
        ASSERT_TRUE (seed.existsAsFile()) << seed.getFullPathName();
        EXPECT_EQ (seed.loadFileAsString(), juce::String (c.script));
    }
}

// Outside any run (an engine's end, a store of a node being freed) a held
// value is let go of the same way, and a cycle is freed at once.
TEST (HostileScriptsLimits, HeldValuesLetGoOfNestingAndCyclesOutsideARun)
{
    const auto deep = []
    {
        juce::var v;

        for (int i = 0; i < 300000; ++i)
            v = juce::Array<juce::var> { v };

        return v;
    };

    HeldVar held (deep());
    held = 1;
    EXPECT_EQ ((int) held.get(), 1);

    HeldVarTable table;
    table.set ("deep", deep());
    table.set ("deep", juce::var());
    table.set ("kept", deep());
    EXPECT_EQ (table.size(), 2);
    EXPECT_TRUE (table["deep"].isVoid());

    // a cycle: the leak check at the process's end finds it if it stays
    juce::var cycle = juce::Array<juce::var> { 1 };
    cycle.getArray()->add (cycle);
    held = cycle;
    cycle = juce::var();
    held.reset();
    EXPECT_TRUE (held.get().isVoid());

    table.clear();
}

/** An engine before its first block (compilations and the control callback
    run at once on the message thread) with a script processor that has a knob. */
struct HostileLimitsProcessor : public ::testing::Test
{
    HostileLimitsProcessor()
    {
        processor = new test::TestScriptProcessor (&controller, "Hostile");
        controller.getChain().getMidiProcessorChain()->getHandler()->add (processor, nullptr);
    }

    /** Compiles onInit and onControl; the compilation's message. */
    juce::String compile (const juce::String& onInit, const juce::String& onControlBody = {})
    {
        const auto merged = onInit + "\nfunction onControl(number, value)\n{\n" + onControlBody + "\n}\n";
        EXPECT_TRUE (processor->parseSnippetsFromString (merged, true));
        juce::String message = "no result";
        processor->compileScript ([&] (const JavascriptProcessor::SnippetResult& r) { message = r.r.getErrorMessage(); });
        return message;
    }

    static void expectEnd (const HostileLimitCase& c, const juce::String& message)
    {
        if (c.expectedError == nullptr)
            EXPECT_EQ (message, "");
        else
            EXPECT_TRUE (message.contains (c.expectedError)) << message;
    }

    /** The processor compiles and runs a plain script after a hostile one. */
    void expectNextScriptRuns()
    {
        EXPECT_EQ (compile ("var after = [1, 2, 3].join(\"-\");\nTest.record(after);"), "");
        EXPECT_EQ (processor->getRecordedValues().joinIntoString ("|"), "1-2-3");
        processor->clearRecords();
    }

    test::SynthController controller;
    test::TestScriptProcessor* processor = nullptr;
};

TEST_F (HostileLimitsProcessor, EachCaseEndsAtItsLimitInOnInit)
{
    for (const auto& c : hostileLimitCases)
    {
        SCOPED_TRACE (c.name);
        expectEnd (c, compile (c.script));
        expectNextScriptRuns();
    }
}

// Inline functions are declared in onInit only: a script's lines that declare
// them go there, the rest runs in the callback through exec.
TEST_F (HostileLimitsProcessor, EachCaseEndsAtItsLimitInTheControlCallback)
{
    for (const auto& c : hostileLimitCases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray declarations, code;

        for (auto& line : juce::StringArray::fromLines (c.script))
            (line.startsWith ("inline function") ? declarations : code).add (line);

        ASSERT_EQ (compile ("const var knob = Content.addTestComponent(\"Knob\", 0, 0);\n" + declarations.joinIntoString ("\n")
                                + "\nconst var hostile = " + quoted (code.joinIntoString ("\n")) + ";",
                            "exec(hostile);"),
                   "");

        auto* knob = processor->getScriptingContent()->getComponentWithName ("Knob").get();
        ASSERT_NE (knob, nullptr);
        processor->defaultControlCallbackIdle (knob, 1.0);
        expectEnd (c, processor->getLastErrorMessage());
        expectNextScriptRuns();
    }
}

} // namespace
} // namespace orva
