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

#if defined(__SANITIZE_ADDRESS__)
 #define OV_TEST_NODES_POISONED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define OV_TEST_NODES_POISONED 1
 #endif
#endif

// Under the address sanitizer the node blocks are poisoned where no node
// lives: a freed node, and the gap after a node, are reported when read.
TEST (ScriptNodeMemoryDeathTest, ReadsOfFreedNodesAndPastANodeAreReported)
{
   #if OV_TEST_NODES_POISONED
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_DEATH ({
        auto* node = new LiteralValue ({}, juce::var (1));
        auto* value = &node->value;
        delete node;
        volatile bool isInt = value->isInt();
        juce::ignoreUnused (isInt);
    }, "use-after-poison");

    EXPECT_DEATH ({
        auto* node = new LiteralValue ({}, juce::var (1));
        volatile const char* end = reinterpret_cast<const char*> (node) + ((sizeof (LiteralValue) + 15) & ~(size_t) 15);
        volatile char past = *end;
        juce::ignoreUnused (past);
    }, "use-after-poison");

    // the node itself reads as usual
    std::unique_ptr<LiteralValue> node (new LiteralValue ({}, juce::var (1)));
    EXPECT_TRUE (node->value.isInt());
   #else
    GTEST_SKIP() << "needs the address sanitizer";
   #endif
}

} // namespace
} // namespace orva::script_test
