// Scripts that replace the code running them or call functions that outlived
// their engine, and one script function called from two threads at once.

#include "ScriptTestHelpers.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace orva::script_test
{
namespace
{

/** Engines that share one globals object, each made as a compile makes it:
    the next one replaces the last. */
struct Recompiles
{
    std::unique_ptr<OrvaJavascriptEngine> makeEngine (double timeLimit = 0.05) const
    {
        auto e = std::make_unique<OrvaJavascriptEngine>();
        e->executionTimeLimit = timeLimit;
        e->setGlobalsObject (globals.get());
        e->addCallback ("onInit", 0, 0.0);
        e->addCallback ("onNoteOn", 1, 0.0);
        return e;
    }

    juce::DynamicObject::Ptr globals { new juce::DynamicObject() };
};

struct HostileCase
{
    const char* name;
    const char* previousScript; // compiled on the engine that the tested one replaces
    const char* script;         // compiled, then its onNoteOn runs
    const char* message;
};

// Each script compiles; running onNoteOn ends in a located error.
const HostileCase hostileCases[] = {
    { "callback_redefines_itself_by_exec", "",
      "function onNoteOn(n) { exec(\"function onNoteOn(n) { var y = 2; }\"); var x = [n, n]; }",
      "Can't redefine onNoteOn() while it runs" },
    { "callback_redefined_by_its_inline_function", "",
      "inline function h() { exec(\"function onNoteOn(n) { }\"); }\n"
      "function onNoteOn(n) { h(); var x = [n, n]; }",
      "Can't redefine onNoteOn() while it runs" },
    { "inline_function_redefines_itself_by_exec", "",
      "inline function f(x) { exec(\"inline function f(x) { return 2; }\"); return [x, x]; }\n"
      "function onNoteOn(n) { var y = f(n); }",
      "Can't redefine the inline function f while it runs" },
    { "inline_function_redefined_by_its_callee", "",
      "inline function g() { exec(\"inline function f(x) { return 0; }\"); }\n"
      "inline function f(x) { g(); return [x, x]; }\n"
      "function onNoteOn(n) { var y = f(n); }",
      "Can't redefine the inline function f while it runs" },
    { "inline_function_value_redefined_while_it_runs", "",
      "inline function f(x) { exec(\"inline function f(x) { return 0; }\"); return [x, x]; }\n"
      "const var holder = { call: f };\n"
      "function onNoteOn(n) { var y = holder.call(n); }",
      "Can't redefine the inline function f while it runs" },
    { "function_of_a_recompiled_engine",
      "reg offset = 5;\nGlobals.shift = function(x) { return [x + offset, offset]; };",
      "function onNoteOn(n) {\n  var y = Globals.shift(n);\n}",
      "The function's script was recompiled: it can't be called any more" },
    { "inline_function_of_a_recompiled_engine",
      "inline function twice(x) { return x * 2; }\nGlobals.twice = twice;",
      "function onNoteOn(n) {\n  var y = Globals.twice(n);\n}",
      "The function's script was recompiled: it can't be called any more" },
};

TEST (HostileScriptsLifetime, EndInALocatedErrorAndTheEngineRunsOn)
{
    for (const auto& c : hostileCases)
    {
        SCOPED_TRACE (c.name);
        Recompiles compiles;

        if (juce::String (c.previousScript).isNotEmpty())
        {
            auto previous = compiles.makeEngine();
            ASSERT_TRUE (previous->execute (c.previousScript, true).wasOk());
        }

        auto engine = compiles.makeEngine();
        ASSERT_TRUE (engine->execute (c.script, true).wasOk());

        const auto start = std::chrono::steady_clock::now();
        juce::Result r = juce::Result::ok();
        engine->setCallbackArgument (1, 0, 60);
        engine->runCallback (1, &r);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        EXPECT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().contains (c.message)) << r.getErrorMessage();
        EXPECT_TRUE (r.getErrorMessage().contains ("Line ")) << r.getErrorMessage();
        EXPECT_LT (seconds, 1.0);

        // the engine runs the next script and its callback again
        ASSERT_TRUE (engine->execute ("var next = 2 * 3;").wasOk());
        EXPECT_EQ (engine->getRootObject()->getProperty ("next"), juce::var ((juce::int64) 6));
        engine->runCallback (1, &r);
        EXPECT_TRUE (r.failed());
    }
}

// Not refused: a script function replaced while it runs finishes, and the
// replacement runs from then on; nothing of the old engine runs after a recompile.
TEST (HostileScriptsLifetime, ReplacedScriptFunctionsFinishTheirRun)
{
    OrvaJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("var holder = {};\n"
                                 "holder.f = function() { holder.f = 0; var a = [1, 2, 3]; return a.length; };\n"
                                 "function g() { g = 5; var b = [1, 2]; return b.length; }\n"
                                 "var first = holder.f(); var second = g();", true).wasOk());
    EXPECT_EQ (engine.getRootObject()->getProperty ("first"), juce::var (3));
    EXPECT_EQ (engine.getRootObject()->getProperty ("second"), juce::var (2));
    EXPECT_EQ (engine.getRootObject()->getProperty ("g"), juce::var (5));

    Recompiles compiles;
    juce::var kept;

    {
        auto previous = compiles.makeEngine();
        ASSERT_TRUE (previous->execute ("const var K = 4;\nfunction f(a) { return a + K; }\nGlobals.f = f;", true).wasOk());
        kept = compiles.globals->getProperty ("f");
    }

    auto next = compiles.makeEngine();
    juce::Result r = juce::Result::ok();
    const juce::var args[] = { 1 };
    EXPECT_TRUE (next->callFunctionObjectDirect (kept, { {}, args, 1 }, &r).isVoid());
    EXPECT_EQ (r.getErrorMessage(), "The function's script was recompiled: it can't be called any more");
}

// Callbacks of two engines on two threads call one function (as the audio
// thread and another one do): each call keeps its own scope.
TEST (HostileScriptsLifetime, TwoThreadsCallOneFunction)
{
    Recompiles engines;
    auto first = engines.makeEngine (30.0);
    auto second = engines.makeEngine (30.0);

    ASSERT_TRUE (first->execute ("Globals.mix = function(a, b) { var t = a * 2; var u = [t, b]; return u[0] + u[1]; };", true).wasOk());

    const juce::String loop ("var total = 0;\n"
                             "function onNoteOn(n) {\n"
                             "  var sum = 0;\n"
                             "  for (var i = 0; i < 3000; i++) { sum = sum + Globals.mix(i, n); }\n"
                             "  total = sum;\n"
                             "}");

    // the engines compile and call it once here, before the threads start
    for (auto* e : { first.get(), second.get() })
        ASSERT_TRUE (e->execute (loop, true).wasOk());

    ASSERT_TRUE (first->execute ("var warm = Globals.mix(1, 1);").wasOk());

    std::atomic<int> ready { 0 };
    juce::String errors[2];

    auto play = [&] (OrvaJavascriptEngine& e, int note, juce::String& error)
    {
        ++ready;

        while (ready.load() < 2)
            std::this_thread::yield();

        for (int round = 0; round < 10 && error.isEmpty(); ++round)
        {
            juce::Result r = juce::Result::ok();
            e.setCallbackArgument (1, 0, note);
            e.runCallback (1, &r);
            error = r.getErrorMessage();

            const auto sum = (juce::int64) e.getRootObject()->getProperty ("total");

            if (error.isEmpty() && sum != 3000LL * 2999 + 3000LL * note)
                error = "sum " + juce::String (sum);
        }
    };

    std::thread audio ([&] { play (*first, 1, errors[0]); });
    std::thread other ([&] { play (*second, 7, errors[1]); });
    audio.join();
    other.join();

    EXPECT_EQ (errors[0], "");
    EXPECT_EQ (errors[1], "");
}

} // namespace
} // namespace orva::script_test
