// Hostile scripts that reach the interpreter's limits: each is a seed of the
// script fuzz target, and in a script processor it ends with the limit's error
// (or runs to its end where it only lets go of its data) in onInit and in the
// control callback; the processor compiles the next script.

#include <gtest/gtest.h>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/scripting/interpreter/ScriptHeldValue.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/TestScriptProcessor.h"
#include "engine/scripting/interpreter/RootObject.h"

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
// times over; building it takes about a second under the sanitizers.
#define OV_DEEP "var a = []; for (i = 0; i < 300000; i++) { a = [a]; }\n"

// Long texts made by the script (the seeds stay small). The hostile part runs in
// a function, so what it leaves at the root is the same wherever the limit ends it.
#define OV_TEXT_16MB "var s = \"a\"; for (i = 0; i < 24; i++) { s += s; }\n"
#define OV_TEXT_1MB "var s = \"a\"; for (i = 0; i < 20; i++) { s += s; }\n"
#define OV_BLANKS_4MB "var s = \" \"; for (i = 0; i < 22; i++) { s += s; }\n"
#define OV_DIGITS_4MB "var d = \"1\"; for (i = 0; i < 22; i++) { d += d; }\n"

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

    // time: work that grows with the size of what it touches
    { "time_text_length", "function work() {\n" OV_TEXT_16MB "while (true) { var n = s.length; }\n" "}\nwork();\n", "Execution timed out" },
    { "time_text_compare", "function work() {\n" OV_TEXT_16MB "var t = s + \"b\"; var u = s + \"c\";\nwhile (true) { var e = (t == u) + (t < u) + (t != u) + [t].indexOf(u); }\n" "}\nwork();\n", "Execution timed out" },
    { "time_text_concatenation", "function work() {\n" OV_TEXT_16MB "while (true) { var c = s + 1; }\n" "}\nwork();\n", "Execution timed out" },
    { "time_long_keys", "function work() {\n" OV_TEXT_16MB "var o = {}; o[s] = 1; var k = s + \"\";\nwhile (true) { var v = o[k]; o[k] = v; }\n" "}\nwork();\n", "Execution timed out" },
    { "time_exec_of_many_keys", "function work() {\n" "var parts = [];\nfor (i = 0; i < 65536; i++) { parts.push(\"k\" + i + \":\" + i); }\nvar code = \"var big = {\" + parts.join(\",\") + \"};\";\nwhile (true) { exec(code); }\n" "}\nwork();\n", "Execution timed out" },
    { "time_parse_int", "function work() {\n" "var d = \" 1\"; for (i = 0; i < 23; i++) { d += d; }\nwhile (true) { var n = parseInt(d); }\n" "}\nwork();\n", "Execution timed out" },
    { "time_sort_natural", "function work() {\n" OV_TEXT_16MB "var a = [s + 2, s + 1, s + 3];\nwhile (true) { a.sortNatural(); }\n" "}\nwork();\n", "Execution timed out" },
    // a text read as a truth value, a number or an index: each read is work of its length
    { "time_blank_text_as_condition", "function work() {\n" OV_BLANKS_4MB "var n = 0;\nwhile (true) { if (s) { n++; } n = s ? n + 1 : n; }\n" "}\nwork();\n", "Execution timed out" },
    { "time_blank_text_as_loop_condition", "function work() {\n" OV_BLANKS_4MB "var n = 0;\nwhile (true) { while (s) { n++; } n = (s && s) || s; }\n" "}\nwork();\n", "Execution timed out" },
    { "time_digit_text_as_math_argument", "function work() {\n" OV_DIGITS_4MB "while (true) { var x = Math.abs(d) + Math.max(d, 1) + Math.round(d); }\n" "}\nwork();\n", "Execution timed out" },
    { "time_blank_text_as_index", "function work() {\n" OV_BLANKS_4MB "var a = [1, 2, 3];\nwhile (true) { var x = a[s]; a[s] = x; }\n" "}\nwork();\n", "Execution timed out" },

    // memory: what the script holds, also where it no longer reaches it; values
    // dropped while they lead back to themselves are freed before a refusal
    { "memory_dropped_cycles", "function work() {\n" OV_TEXT_1MB "for (n = 0; n < 640; n++) { var c = [s + n]; c.push(c); c = 0; }\n" "}\nwork();\n", nullptr },
    { "memory_cycles_past_the_kept_room", "function work() {\n" OV_TEXT_1MB "for (i = 0; i < 10000; i++) { var c = [i]; c.push(c); c = 0; }\nvar list = [];\nwhile (true) { list.push(s + list.length); }\n" "}\nwork();\n", "Out of memory" },
    { "memory_long_keys_held", "function work() {\n" OV_TEXT_1MB "var list = [];\nwhile (true) { var o = {}; o[s + list.length] = 1; list.push(o); }\n" "}\nwork();\n", "Out of memory" },
    { "memory_long_keys_used_once", "function work() {\n" OV_TEXT_16MB "for (i = 0; i < 40; i++) { var o = {}; o[s + i] = i; }\nvar m = s.substring(0, 1048576); s = 0;\nvar list = [];\nwhile (true) { list.push(m + list.length); }\n" "}\nwork();\n", "Out of memory" },
    { "memory_dropped_cycles_with_long_keys", "function work() {\n" OV_TEXT_1MB "for (n = 0; n < 640; n++) { var o = {}; o[s + n] = o; o = 0; }\n" "}\nwork();\n", nullptr },
    // containers charge the room they hold: empty ones, one-element ones, keys added one by one
    { "memory_chain_through_arrays", "function work() {\n" "var o = {};\nwhile (true) { o = { next: [o] }; }\n" "}\nwork();\n", "Out of memory" },
    { "memory_empty_containers", "function work() {\n" "var rows = [];\nwhile (true) { var row = []; for (j = 0; j < 512; j++) { row.push([]); row.push({}); } rows.push(row); }\n" "}\nwork();\n", "Out of memory" },
    { "memory_new_keys", "function work() {\n" "var list = [];\nwhile (true) { var o = {}; o.a = 0; o.b = 1; o.c = 2; for (j = 0; j < 64; j++) { o[\"k\" + j] = j; } list.push(o); }\n" "}\nwork();\n", "Out of memory" },
};

#undef OV_DEEP
#undef OV_TEXT_16MB
#undef OV_TEXT_1MB
#undef OV_BLANKS_4MB
#undef OV_DIGITS_4MB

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

/** The test processor whose engines have a memory limit of 128 MB: the
    memory rows reach it in a fraction of the time the product's 512 MB take
    under the sanitizers, through the same paths. */
struct LimitedScriptProcessor : public test::TestScriptProcessor
{
    using TestScriptProcessor::TestScriptProcessor;

    void registerApiClasses() override
    {
        TestScriptProcessor::registerApiClasses();
        getScriptEngine()->getRootObject()->memoryLimit = (juce::uint64) 128 << 20;
    }
};

/** An engine before its first block (compilations and the control callback
    run at once on the message thread) with a script processor that has a knob. */
struct HostileLimitsProcessor : public ::testing::Test
{
    HostileLimitsProcessor()
    {
        processor = new LimitedScriptProcessor (&controller, "Hostile");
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

    /** The cases that end at the clock run with the shortest compile limit
        the product allows (two seconds) and the control callback's own; the
        others end at their own limit or run to their end, and get a minute
        for it however slow the machine. */
    static bool endsAtTheClock (const HostileLimitCase& c)
    {
        return c.expectedError != nullptr && juce::String (c.expectedError) == "Execution timed out";
    }

    static constexpr double timeFarAboveTheWork = 60.0;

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
    const auto compileTimeout = controller.getCompilerSetting ("CompileTimeout");

    for (const auto& c : hostileLimitCases)
    {
        SCOPED_TRACE (c.name);
        controller.setCompilerSetting ("CompileTimeout", juce::var (endsAtTheClock (c) ? 2.0 : timeFarAboveTheWork));
        expectEnd (c, compile (c.script));
        controller.setCompilerSetting ("CompileTimeout", compileTimeout);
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

        if (! endsAtTheClock (c))
            processor->getScriptEngine()->addToTimeoutCounter ((int) (timeFarAboveTheWork * 1000.0));

        processor->defaultControlCallbackIdle (knob, 1.0);
        expectEnd (c, processor->getLastErrorMessage());
        expectNextScriptRuns();
    }
}

} // namespace
} // namespace orva
