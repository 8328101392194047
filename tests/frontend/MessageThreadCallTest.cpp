#include "frontend/MessageThreadCall.h"
#include "tests/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace orva;

bool onMessageThread()
{
    return juce::MessageManager::getInstance()->isThisTheMessageThread();
}

// On the message thread the work runs at once; from a host's thread of its
// own it runs on the message thread, once, and the host goes on only after it.
TEST (MessageThreadCall, AHostsCallRunsOnTheMessageThreadWhileTheHostWaits)
{
    int runs = 0;
    bool ranOnMessageThread = false;
    runAsMessageThreadWork ([&] { ++runs; ranOnMessageThread = onMessageThread(); });
    EXPECT_EQ (runs, 1);
    EXPECT_TRUE (ranOnMessageThread);

    std::atomic<int> hostRuns { 0 };
    std::atomic<bool> returned { false }, ranThere { false }, returnedBeforeTheWork { false };

    std::thread host ([&]
    {
        runAsMessageThreadWork ([&]
        {
            returnedBeforeTheWork = returned.load();
            ranThere = onMessageThread();
            ++hostRuns;
        });
        returned = true;
    });

    EXPECT_TRUE (test::pumpUntil ([&] { return returned.load(); }));
    host.join();
    test::dispatchWaitingMessages();

    EXPECT_EQ (hostRuns.load(), 1);
    EXPECT_TRUE (ranThere.load());
    EXPECT_FALSE (returnedBeforeTheWork.load());
}

// A message thread that doesn't take the call in time (here it waits for the
// host) leaves it to the host, which runs it once: the posted call, reached
// later, does nothing.
TEST (MessageThreadCall, AMessageThreadThatDoesntTakeTheCallLeavesItToTheHost)
{
    std::atomic<int> runs { 0 };
    std::atomic<bool> ranOnTheHost { false };

    std::thread host ([&]
    {
        runAsMessageThreadWork ([&] { ++runs; ranOnTheHost = ! onMessageThread(); }, 50);
    });

    host.join();
    EXPECT_EQ (runs.load(), 1);
    EXPECT_TRUE (ranOnTheHost.load());

    test::dispatchWaitingMessages();
    EXPECT_EQ (runs.load(), 1) << "the posted call ran as well";
}

} // namespace
