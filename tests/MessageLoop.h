#pragma once

#include <functional>
#include <juce_events/juce_events.h>

namespace orva::test {

/** True on the thread that runs the message loop (the test's main thread). */
inline bool isMessageThread()
{
    return juce::MessageManager::getInstance()->isThisTheMessageThread();
}

/** Runs the message loop for the given time. */
inline void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Runs the message loop until done() holds; false when the time ran out first. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        pump (5);
    }

    return true;
}

} // namespace orva::test
