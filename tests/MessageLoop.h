#pragma once

#include <functional>
#include <juce_events/juce_events.h>

namespace juce
{
// The framework's step of its message loop: one message, or false at once
// when none is waiting (its public loop sleeps a millisecond then).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace orva::test {

/** True on the thread that runs the message loop (the test's main thread). */
inline bool isMessageThread()
{
    return juce::MessageManager::getInstance()->isThisTheMessageThread();
}

/** Runs the message loop for the given time: the outer loop of a test or a
    tool, never one inside a message (the product has no nested loop). */
inline void pump (int milliseconds)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto end = juce::Time::currentTimeMillis() + milliseconds;

    while (! mm->hasStopMessageBeenSent())
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

        if (juce::Time::currentTimeMillis() >= end)
            break;
    }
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

/** Runs the messages that wait, without sleeping when none is left. */
inline void dispatchWaitingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

} // namespace orva::test
