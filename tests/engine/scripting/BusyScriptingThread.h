#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/scripting/JavascriptThreadPool.h"
#include "tests/MessageLoop.h"

namespace orva::test {

/** Holds the engine's scripting thread in a low-priority task until it goes.
    The task is queued from a thread of its own (so the queue sees no message
    thread caller) and the message thread is pumped until it runs. */
class BusyScriptingThread
{
public:
    BusyScriptingThread (MainController& mc, Processor* p)
    {
        std::thread ([&]
        {
            JavascriptThreadPool::of (mc).addJob (JavascriptThreadPool::Task::LowPriorityCallbackExecution, p,
                                                 [this] (Processor&)
                                                 {
                                                     busy = true;

                                                     while (! release)
                                                         juce::Thread::sleep (1);

                                                     done = true;
                                                     return juce::Result::ok();
                                                 });
        }).join();

        EXPECT_TRUE (pumpUntil ([&] { return busy.load(); }));
    }

    ~BusyScriptingThread()
    {
        release = true;

        while (busy && ! done)
            juce::Thread::sleep (1);
    }

    std::atomic<bool> busy { false }, release { false }, done { false };
};

} // namespace orva::test
