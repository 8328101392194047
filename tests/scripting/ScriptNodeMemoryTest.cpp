#include "ScriptTestHelpers.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace orva::script_test
{
namespace
{

juce::String longScript (int seed)
{
    juce::MemoryOutputStream s;
    s << "var x = " << seed << ";\nfunction f(a) {\n";

    for (int i = 0; i < 2000; ++i)
        s << " a = a + (" << i << " - " << i << ") * (a - 3) / 7;\n";

    s << " return a;\n}\n";
    return s.toString();
}

// Parse trees take their memory from blocks that each thread fills: trees
// made on several threads at once and freed on another stay intact and free.
TEST (ScriptNodeMemory, TreesMadeOnSomeThreadsAreFreedOnAnother)
{
    constexpr int numThreads = 3, enginesPerThread = 8;

    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::unique_ptr<OrvaJavascriptEngine>> made;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&, t]
        {
            for (int i = 0; i < enginesPerThread; ++i)
            {
                auto engine = std::make_unique<OrvaJavascriptEngine>();

                if (engine->execute (longScript (t * 100 + i), true).failed())
                    ++failures;

                const std::lock_guard<std::mutex> sl (lock);
                made.push_back (std::move (engine));
                ready.notify_one();
            }
        });
    }

    for (int freed = 0; freed < numThreads * enginesPerThread; ++freed)
    {
        std::unique_ptr<OrvaJavascriptEngine> engine;

        {
            std::unique_lock<std::mutex> sl (lock);
            ready.wait (sl, [&] { return ! made.empty(); });
            engine = std::move (made.front());
            made.pop_front();
        }

        // the tree still evaluates where it is freed
        juce::Result r = juce::Result::ok();
        EXPECT_EQ (engine->evaluate ("f(2)", &r), juce::var (2.0));
        EXPECT_TRUE (r.wasOk());
        engine.reset();
    }

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (failures.load(), 0);

    // blocks the finished threads left behind are taken again
    OrvaJavascriptEngine engine;
    EXPECT_TRUE (engine.execute (longScript (7), true).wasOk());
    EXPECT_EQ (engine.evaluate ("x + f(5)"), juce::var (12.0));
}

} // namespace
} // namespace orva::script_test
