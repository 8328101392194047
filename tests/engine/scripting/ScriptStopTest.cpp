// Stopping a running script from another thread (a program that runs under
// the thread sanitizer).

#include "tests/engine/scripting/ScriptTestHelpers.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

namespace orva::script_test
{
namespace
{
using Clock = std::chrono::steady_clock;
using StopFixture = ScriptFixture;

// The stop button and a processor being deleted stop a script from another
// thread, also inside a native sort of a million elements. The bound here is
// for the sanitizer builds; a Release run prints the time (well under 50 ms).
TEST_F (StopFixture, AnotherThreadStopsASortingScript)
{
    std::atomic<bool> sorting { false };
    engine.getRootObject()->setMethod ("ready", [&sorting] (const juce::var::NativeFunctionArgs&) { sorting = true; return juce::var(); });

    engine.addCallback ("onNoteOn", 0, 0.0);
    // the setup only builds the data: no limit a loaded checked build could reach
    engine.executionTimeLimit = 600.0;
    const auto setup = engine.execute ("var d = \"5,3,8,1\"; for (i = 0; i < 18; i++) { d = d + \",\" + d; }\nvar a = d.split(\",\");\n"
                                       "function onNoteOn() {\n ready();\n while (true) { a.sort(); a.reverse(); }\n}", true);
    ASSERT_TRUE (setup.wasOk()) << setup.getErrorMessage();
    ASSERT_EQ ((int) eval ("a.length"), 1 << 20);

    juce::Result r = juce::Result::ok();
    std::thread runner ([this, &r] { engine.runCallback (0, &r); });

    while (! sorting)
        std::this_thread::yield();

    // well inside the first sort
    std::this_thread::sleep_for (std::chrono::milliseconds (30));

    const auto start = Clock::now();
    engine.requestStop();
    runner.join();
    const auto ms = std::chrono::duration<double, std::milli> (Clock::now() - start).count();

    EXPECT_TRUE (r.getErrorMessage().contains ("Execution was stopped")) << r.getErrorMessage();
    EXPECT_TRUE (std::regex_search (r.getErrorMessage().toStdString(), std::regex ("Line [0-9]+, column [0-9]+"))) << r.getErrorMessage();
    EXPECT_LT (ms, 2000.0);
    std::printf ("stopped inside sort after %.2f ms\n", ms);

    // a stop asked for while nothing runs doesn't stop the next run
    engine.requestStop();
    engine.executionTimeLimit = 1.0;
    EXPECT_EQ (run ("var n = 0; for (i = 0; i < 100; i++) { n++; }"), "");
    EXPECT_EQ ((int) rootProperty ("n"), 100);
}

} // namespace
} // namespace orva::script_test
