#pragma once

#include <functional>
#include <memory>

#include <juce_core/juce_core.h>

namespace orva {

/** Stops the engine's threads with a bound instead of waiting for them forever.

    A thread whose job blocks (a file read that hangs, a script that loops)
    must not hang the host that closes the engine. A thread is never killed
    either: its locks and data would be left broken. A thread that does not
    stop in time is left to end on its own, and what it may still use is kept
    until the process ends.
*/
struct ThreadStop
{
    /** Asks the thread to exit, wakes it and waits at most timeoutMs for it.
        When it still runs, writes to the framework's logger which job held
        it ("<thread>: the job "<job>" did not stop within <n> ms; ...") and
        returns false. Any thread but the one stopped.
    */
    static bool stop (juce::Thread& thread, int timeoutMs, const std::function<juce::String()>& describeJob);

    /** Keeps an object that a thread left running may still use until the
        process ends; it is never destroyed. */
    template <typename T>
    static void keepForever (std::unique_ptr<T> object)
    {
        keep (object.release());
    }

    /** The same for an object that owns a thread (thread is part of it). */
    template <typename T>
    static void keepForever (std::unique_ptr<T> object, juce::Thread& thread)
    {
        keep (&thread);
        object.release();
    }

    /** Threads kept by keepForever that still run. */
    static int getNumKeptThreadsRunning();

private:
    static void keep (juce::Thread* thread);
    static void keep (const void* object);
};

} // namespace orva
