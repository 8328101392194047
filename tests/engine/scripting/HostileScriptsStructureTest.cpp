// Scripts that nest deeply, share or loop their data, or make NaN texts: each
// ends in a located error (or its right value) within a second, and the
// engine runs the next script.

#include "ScriptTestHelpers.h"

#include "engine/scripting/interpreter/ScriptStack.h"

#if defined(__SANITIZE_ADDRESS__)
 #define OV_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  // Asked in a nested `#if` because a preprocessor without `__has_feature` can't parse the call,
  // even behind a `defined` test in the same condition. If neither branch defines the macro, later
  // `#if OV_TEST_LEAK_CHECK` lines read it as 0.
  #define OV_TEST_LEAK_CHECK 1
 #endif
#endif

#if OV_TEST_LEAK_CHECK
 #include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <string>

namespace orva::script_test
{
namespace
{

juce::String repeated (const char* part, int times)
{
    // Collected in a std::string, whose appends don't rescan the text, and converted once at the
    // end; the longest results here have several hundred thousand characters.
    std::string s;

    for (int i = 0; i < times; ++i)
        s += part;

    return juce::String (s);
}

/** A recursive function whose every call evaluates a chain of 800 additions
    before it calls itself again. */
juce::String recursionWithLongExpression()
{
    // The call is the leftmost operand and `+` groups to the left, so all 800 additions are still
    // open when `f` calls itself. Run to its end, `f(190)` would hold 190 * 800 = 152000 open
    // additions, far more than its 190 calls suggest.
    return "function f(n) { return n <= 0 ? 0 : f(n - 1)" + repeated (" + 1", 800) + "; }";
}

juce::String nestedArrayLiteral() { return repeated ("[", 100000) + "1" + repeated ("]", 100000); }
juce::String nestedObjectLiteral() { return repeated ("{\"a\": ", 100000) + "1" + repeated ("}", 100000); }

// Each pass adds one array that points twice at the previous one, so 40 passes make 41 arrays per
// variable but 2^40 paths down to a `1`. Code that follows every path can't finish. `a` and `b`
// have the same shape but share no array, so comparing them can't be settled at the top by
// identity.
const char* const sharedArrays =
    "var a = [1]; var b = [1];\n"
    "for (i = 0; i < 40; i++) { a = [a, a]; b = [b, b]; }\n";

struct StructureCase
{
    const char* name;
    juce::String setup;   // compiled first, must succeed
    juce::String trigger; // evaluated: fails with the error, or gives the value
    const char* error;    // part of the message; null: the trigger gives value
    // Read only when `error` is null; rows that expect an error leave it void.
    juce::var value;
};

std::vector<StructureCase> structureCases()
{
    // Some rows worked through: the 2^40 paths of the shared arrays exceed the limit of 2097152
    // values, which is 2^21. Removing `a` from `[b, 1, b]` takes out both equal elements and
    // leaves length 1. The NaN row joins "NaNNaN,NaN", then "null" from `trace`, then -1 because
    // NaN isn't found by `indexOf`, then 1 for the true comparison with the text "NaN".
    return {
        { "recursion with a long expression", recursionWithLongExpression(), "f(190)", ScriptStack::exhaustedMessage(), {} },
        { "nested array literal", "", nestedArrayLiteral(), "Nesting too deep", {} },
        { "nested object literal", "", nestedObjectLiteral(), "Nesting too deep", {} },
        { "nesting built by a loop, written out", "var a = []; for (i = 0; i < 2000; i++) a = [a];", "trace(a)",
          "nested deeper than 256 levels", {} },
        { "shared arrays written out", sharedArrays, "trace(a)", "of more than 2097152 values", {} },
        { "shared arrays as JSON", sharedArrays, "JSON.stringify(a)", "of more than 2097152 values", {} },
        { "shared arrays cloned", sharedArrays, "a.clone()", "of more than 2097152 values", {} },
        { "shared arrays compared", sharedArrays, "a == b && !(a != b)", nullptr, true },
        { "shared arrays searched", sharedArrays, "[1, b].indexOf(a)", nullptr, 1 },
        { "shared arrays looked for", sharedArrays, "[1, b].contains(a)", nullptr, true },
        { "shared arrays removed", sharedArrays + juce::String ("var c = [b, 1, b]; c.remove(a);"), "c.length", nullptr, 1 },
        { "shared arrays in a switch", sharedArrays + juce::String ("function s(x) { switch (x) { case 1: return 1; case b: return 2; } return 3; }"),
          "s(a)", nullptr, (juce::int64) 2 },
        { "shared arrays in a cycle compared", sharedArrays + juce::String ("a[0][0][0][0] = a; b[0][0][0][0] = b;"), "a == b",
          "contain themselves", {} },
        { "values that refer to themselves", "var a = []; a[1] = a; var o = {}; o.self = o; o.list = [o, a];"
          "reg r = [[]]; r[0][0] = r; const var c = {\"x\": []}; c.x[0] = c;", "a[1][1][1] == a", nullptr, true },
        { "values that refer to themselves, replaced", "var o = {}; o.self = o; var o = {}; var a = []; a[0] = a; a = 1;"
          "function f() { var l = [1]; l[1] = l; l = 0; return 1; }", "f() + o.self", nullptr, (juce::int64) 1 },
        { "NaN as text", "var n = Math.sqrt(-1); var t = \"\" + n + [n, n].join(\",\");", "t + trace(n) + [n].indexOf(n) + (n == \"NaN\")",
          nullptr, "NaNNaN,NaNnull-11" },
    };
}

TEST (HostileScriptsStructure, EndInALocatedErrorOrTheirValueAndTheEngineRunsOn)
{
    for (const auto& c : structureCases())
    {
        SCOPED_TRACE (c.name);
        OrvaJavascriptEngine engine;
        // Kept short on purpose of the checks below: a row that expects a structural error must
        // reach it before the clock does, since a timeout message wouldn't contain the expected
        // text.
        engine.executionTimeLimit = 0.05;

        const auto start = std::chrono::steady_clock::now();
        const auto compiled = engine.execute (c.setup, true);
        // An ASSERT returns from the whole test, so a setup that fails to compile also ends the
        // rows after it.
        ASSERT_TRUE (compiled.wasOk()) << compiled.getErrorMessage();

        juce::Result r = juce::Result::ok();
        const auto value = engine.evaluate (c.trigger, &r);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

        if (c.error != nullptr)
        {
            EXPECT_TRUE (r.failed());
            // The prefix shows that the error carries a position in the script, not just a reason.
            EXPECT_TRUE (r.getErrorMessage().startsWith ("Line ")) << r.getErrorMessage();
            EXPECT_TRUE (r.getErrorMessage().contains (c.error)) << r.getErrorMessage();
        }
        else
        {
            EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
            EXPECT_TRUE (sameValue (value, c.value)) << describe (value);
        }

        // Stopped by the limit, not run out: generous for a loaded machine.
        EXPECT_LT (elapsed.count(), 5.0);

        // the next script runs on the same engine
        EXPECT_TRUE (engine.execute ("var next = 1 + 1;").wasOk());
        // Reads back what the line above stored, so the engine must have kept the new variable as
        // well as accepted the script.
        EXPECT_EQ (engine.evaluate ("next"), juce::var ((juce::int64) 2));
    }
}

// The stack budget comes from the thread's own stack: on a thread with a
// small one the recursion ends in the same error.
TEST (HostileScriptsStructure, RecursionOnASmallStackEndsInAnError)
{
   #if defined (OV_SANITIZE_THREAD)
    // The skip returns from the test body here, so the thread below is never started in that
    // build.
    GTEST_SKIP() << "the thread sanitizer keeps its own state in a small thread stack";
   #endif

    // `run` writes both results on the small thread and the test reads them only after the wait
    // has succeeded, so they need no lock.
    struct Runner : public juce::Thread
    {
        // The stack size is in bytes: 256 KiB.
        Runner() : juce::Thread ("small stack", 256 * 1024) {}

        void run() override
        {
            // Created inside `run`, so compiling, evaluating and destroying the engine all happen
            // on the small stack.
            OrvaJavascriptEngine engine;
            engine.execute (recursionWithLongExpression(), true);
            engine.evaluate ("f(190)", &result);
            engine.evaluate ("1 + 1", &next);
        }

        // Starts as ok with an empty message, so the check for the stack error fails unless
        // `f(190)` really ended in it.
        juce::Result result = juce::Result::ok();
        juce::Result next = juce::Result::ok();
    } runner;

    ASSERT_TRUE (runner.startThread());
    ASSERT_TRUE (runner.waitForThreadToExit (10000));
    EXPECT_TRUE (runner.result.getErrorMessage().contains (ScriptStack::exhaustedMessage())) << runner.result.getErrorMessage();
    EXPECT_TRUE (runner.next.wasOk()) << runner.next.getErrorMessage();
}

// An engine that ends frees nesting of any depth, one level at a time.
TEST (HostileScriptsStructure, DeepNestingIsFreedWithoutRecursion)
{
    auto engine = std::make_unique<OrvaJavascriptEngine>();
    juce::var deep;
    juce::DynamicObject::Ptr object (new juce::DynamicObject());

    // Even passes wrap the value in an array and odd ones in an object, 50000 of each, so the
    // release has to pass from one kind of container to the other at every level.
    for (int i = 0; i < 100000; ++i)
    {
        if (i % 2 == 0)
        {
            deep = juce::Array<juce::var> { deep };
        }
        else
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("inner", deep);
            // The var takes the first counted reference to the new object; until then only the raw
            // pointer leads to it.
            deep = juce::var (o);
        }
    }

    engine->getRootObject()->setProperty ("deep", deep);
    // Drops the test's own reference so the engine holds the last one. Otherwise the nesting would
    // outlive `reset()` and be freed by the var's own destructor, one nested call per level.
    deep = juce::var();
    engine.reset();
}

// Deep nesting that a running script lets go of, wherever it was held, is
// freed one level at a time; parts that something still holds stay intact.
TEST (HostileScriptsStructure, DeepNestingLetGoWhileRunningIsFreedWithoutRecursion)
{
    // `build(n)` wraps an empty array n times and `depth` counts the way back down, so
    // `depth(build(n))` is n. That gives the expected numbers below: stepping 1000 levels into
    // 200000 leaves 199000, and `[a[0]]` is 199999 levels plus one new one.
    const juce::String helpers =
        "function build(n) { var c = []; for (var i = 0; i < n; i++) c = [c]; return c; }\n"
        "function buildObject(n) { var o = {}; for (var i = 0; i < n; i++) { var p = {}; p.next = o; o = p; } return o; }\n"
        "function depth(c) { var d = 0; while (isDefined(c[0])) { c = c[0]; d++; } return d; }\n"
        "inline function inlineLocal() { local l = build(200000); return 1; }\n";

    struct DropCase
    {
        const char* name;
        const char* script; // lets go of the nesting
        const char* check;  // evaluated after
        juce::var value;
    };

    const DropCase cases[] = {
        { "a variable replaced", "var a = build(200000); a = 0;", "a", (juce::int64) 0 },
        { "a variable declared again", "var a = build(200000); var a = 0;", "a", (juce::int64) 0 },
        { "an object chain replaced", "var o = buildObject(200000); o = 0;", "o", (juce::int64) 0 },
        { "an element replaced", "var h = [build(200000)]; h[0] = 0;", "h[0]", (juce::int64) 0 },
        { "a property replaced", "var o = {}; o.p = build(200000); o.p = 0;", "o.p", (juce::int64) 0 },
        { "a property replaced by key", "var o = {}; o[\"p\"] = build(200000); o[\"p\"] = 0;", "o.p", (juce::int64) 0 },
        { "a global replaced", "Globals.g = build(200000); Globals.g = 0;", "Globals.g", (juce::int64) 0 },
        { "a function's local", "function f() { var l = build(200000); return 1; } var r = f();", "r", (juce::int64) 1 },
        { "an inline function's local", "var r = inlineLocal();", "r", (juce::int64) 1 },
        { "a result left unused", "build(200000);", "1", (juce::int64) 1 },
        { "a part still held", "var a = build(200000); var keep = a; for (var i = 0; i < 1000; i++) keep = keep[0]; a = 0;",
          "depth(keep)", (juce::int64) 199000 },
        { "shared below two holders", "var a = build(200000); var b = [a[0]]; a = 0;", "depth(b)", (juce::int64) 200000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Declared before the engine, so it is destroyed after it.
        juce::DynamicObject::Ptr globals (new juce::DynamicObject());
        OrvaJavascriptEngine engine;
        engine.setGlobalsObject (globals.get());
        // Generous, because building 200000 levels must not be ended by the clock; the row would
        // then fail for a reason unrelated to freeing.
        engine.executionTimeLimit = 60.0;
        const auto compiled = engine.execute (helpers, true);
        ASSERT_TRUE (compiled.wasOk()) << compiled.getErrorMessage();

        // Runs on the engine that already holds the helpers, which the scripts call.
        const auto ran = engine.execute (c.script);
        EXPECT_TRUE (ran.wasOk()) << ran.getErrorMessage();
        juce::Result r = juce::Result::ok();
        const auto value = engine.evaluate (c.check, &r);
        EXPECT_TRUE (sameValue (value, c.value)) << describe (value) << r.getErrorMessage();
    }

    // a callback's local, at the callback's end
    OrvaJavascriptEngine engine;
    engine.executionTimeLimit = 60.0;
    // The name is registered before the script that defines the function is compiled; index 0
    // below refers to this callback.
    engine.addCallback ("onNoteOn", 1, 0.0);
    ASSERT_TRUE (engine.execute (helpers + "function onNoteOn(n) { local l = build(200000); }", true).wasOk());
    engine.setCallbackArgument (0, 0, 60);
    juce::Result r = juce::Result::ok();
    engine.runCallback (0, &r);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
}

// Values that refer to themselves are freed when their engine ends; values
// that something else holds stay intact.
TEST (HostileScriptsStructure, CyclesAreFreedWhenTheEngineEnds)
{
    juce::DynamicObject::Ptr globals (new juce::DynamicObject());
    // Lives outside the block so that it still holds its object after the engine is gone.
    juce::var heldObject;

    {
        OrvaJavascriptEngine engine;
        engine.setGlobalsObject (globals.get());
        engine.addCallback ("onNoteOn", 1, 0.0);
        ASSERT_TRUE (engine.execute ("var a = []; a[1] = a; var o = {}; o.self = o; o.list = [o, a];\n"
                                     "reg r = [[]]; r[0][0] = r; const var c = {\"x\": []}; c.x[0] = c;\n"
                                     "var shared = [1, 2]; Globals.kept = shared; var held = {\"list\": shared};\n"
                                     "function onNoteOn(n) { local l = [[]]; l[0][0] = l; }", true).wasOk());

        engine.setCallbackArgument (0, 0, 60);
        juce::Result r = juce::Result::ok();
        engine.runCallback (0, &r);
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        // Fetched while the engine is alive. It leads to the same `shared` array as
        // `Globals.kept`, so that array has two holders that outlast the engine.
        heldObject = engine.getRootObject()->getProperty ("held");
    }

    // what the globals and a held object lead to is untouched
    ASSERT_NE (globals->getProperty ("kept").getArray(), nullptr);
    // The size is checked as well as the pointer: breaking cycles by emptying containers must not
    // reach an array that is still held from outside.
    EXPECT_EQ (globals->getProperty ("kept").getArray()->size(), 2);
    ASSERT_NE (heldObject.getDynamicObject(), nullptr);
    EXPECT_EQ (heldObject.getDynamicObject()->getProperty ("list").getArray()->size(), 2);

   #if OV_TEST_LEAK_CHECK
    // Checked here rather than at process exit, so a cycle that stayed behind is reported against
    // this test. Builds without the address sanitizer check only the values that must survive.
    EXPECT_EQ (__lsan_do_recoverable_leak_check(), 0);
   #endif
}

} // namespace
} // namespace orva::script_test
