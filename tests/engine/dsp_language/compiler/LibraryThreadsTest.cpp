#include "tests/engine/dsp_language/compiler/CompilerTestHelpers.h"
#include "tests/MessageLoop.h"

#include "engine/dsp_language/compiler/ClassCompiler.h"
#include "engine/dsp_language/compiler/ConsoleFunctions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tamo_test
{
namespace
{
/** One class compiled over a scope of its own. */
struct ThreadedClass
{
    explicit ThreadedClass (const juce::String& source)
    {
        compiler = std::make_unique<Compiler> (memory);
        obj = compiler->compileJitObject (source);
    }

    FunctionDesc function (const char* name = "f") const { return obj[juce::Identifier (name)]; }

    GlobalScope memory;
    std::unique_ptr<Compiler> compiler;
    JitObject obj;
};

/** What the message thread hears of the stops: the line and x of each. */
struct StopListener : public BreakpointHandler::Listener
{
    void breakpointWasHit (BreakpointHandler& h, bool running) override
    {
        if (running)
        {
            ++resumes;
            return;
        }

        ++stops;
        line = (int) h.line;

        for (int i = 0; i < BreakpointHandler::numEntries; ++i)
            if (const auto& e = h.getEntry (i); e.used && e.id.id.getIdentifier() == juce::Identifier ("x"))
                x = e.currentValue.toInt();
    }

    int stops = 0, resumes = 0, line = 0, x = 0;
};

/** Runs f (12) on a worker thread of its own. */
struct Worker
{
    explicit Worker (const FunctionDesc& f)
        : thread ([this, f] {
              result = f.call<int> (12);
              finished = true;
          })
    {
    }

    ~Worker()
    {
        if (thread.joinable())
            thread.join();
    }

    int join()
    {
        thread.join();
        return result;
    }

    std::atomic<bool> finished { false };
    int result = 0;
    std::thread thread;
};
} // namespace

// Console.stop on a worker thread: the listener hears the line and the
// variables, the thread waits until the message thread resumes or aborts.
TEST (TamoBreakpointThreads, StopWaitsForResumeOrAbort)
{
    ThreadedClass c ("int f(int input)\n{\n    int x = input + 1;\n    Console.stop(1);\n    return x;\n}\n");
    ASSERT_NE (c.function().function, nullptr) << c.compiler->getErrorMessage();

    auto& handler = c.memory.getBreakpointHandler();
    StopListener listener;
    handler.addListener (&listener);
    handler.enabled = true;

    {
        Worker w (c.function());
        ASSERT_TRUE (orva::test::pumpUntil ([&] { return listener.stops == 1; }));
        EXPECT_EQ (listener.line, 4);
        EXPECT_EQ (listener.x, 13);
        EXPECT_FALSE (w.finished.load()) << "stopped until resumed";
        EXPECT_FALSE (handler.isRunning());

        handler.resume();
        EXPECT_EQ (w.join(), 13);
        ASSERT_TRUE (orva::test::pumpUntil ([&] { return listener.resumes == 1; }));
    }

    {
        Worker w (c.function());
        ASSERT_TRUE (orva::test::pumpUntil ([&] { return listener.stops == 2; }));
        EXPECT_FALSE (w.finished.load());

        handler.setAbort (true);
        EXPECT_EQ (w.join(), 13) << "abort releases the thread";
    }

    // Under abort a resume does nothing.
    handler.resume();
    EXPECT_FALSE (handler.isRunning());
    EXPECT_FALSE (handler.isResumeRequested());
    EXPECT_TRUE (handler.reset());

    // Disabled, as in a JIT node's scope: the same code goes on at once.
    handler.enabled = false;
    EXPECT_EQ (c.function().call<int> (12), 13);
    orva::test::dispatchWaitingMessages();
    EXPECT_EQ (listener.stops, 2);

    handler.removeListener (&listener);
}

// Prints from two threads reach the debug handlers on the message thread,
// each thread's in its order.
TEST (TamoConsoleThreads, PrintsFromWorkersReachTheMessageThread)
{
    ThreadedClass c ("int f(int x) { return Console.print(x); }\ndouble r() { return Math.randomDouble(); }");
    ASSERT_NE (c.function().function, nullptr) << c.compiler->getErrorMessage();

    LogCollector log;
    c.memory.addDebugHandler (&log);

    constexpr int perThread = 400;
    static_assert (2 * perThread < ConsoleFunctions::queueSize, "nothing is dropped");

    auto print = [&] (int base) {
        const auto f = c.function();
        const auto r = c.function ("r");

        for (int i = 0; i < perThread; ++i)
        {
            f.call<int> (base + i);
            r.call<double>();
        }
    };

    std::thread first (print, 0), second (print, 10000);
    first.join();
    second.join();

    ASSERT_TRUE (orva::test::pumpUntil ([&] { return log.lines.size() >= 2 * perThread; }));
    ASSERT_EQ (log.lines.size(), 2 * perThread);

    int next[2] = { 0, 10000 };

    for (const auto& line : log.lines)
    {
        const auto v = line.getIntValue();
        auto& expected = next[v >= 10000 ? 1 : 0];
        ASSERT_EQ (v, expected) << line;
        ++expected;
    }
}

} // namespace tamo_test
