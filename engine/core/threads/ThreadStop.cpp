/*
 * Stops a thread within a time limit, and holds what a thread that overran may still use. stop()
 * signals, wakes and waits. When it fails, the keep() overloads record threads and objects in one
 * list that lives until the process ends, under a single lock.
 */
#include "engine/core/threads/ThreadStop.h"

#include <mutex>
#include <vector>

namespace orva {

namespace {
struct Kept
{
    std::mutex lock;
    std::vector<const void*> objects;
    std::vector<juce::Thread*> threads;
};

// Never destroyed: kept threads may still run while the process exits.
Kept& getKept()
{
    static auto* kept = new Kept();
    return *kept;
}
} // namespace

bool ThreadStop::stop (juce::Thread& thread, int timeoutMs, const std::function<juce::String()>& describeJob)
{
    jassert (juce::Thread::getCurrentThreadId() != thread.getThreadId());

    thread.signalThreadShouldExit();
    // A thread asleep in wait() would otherwise see the exit flag only once its own wait ends.
    thread.notify();

    if (thread.waitForThreadToExit (timeoutMs))
        return true;

    // Called only after the timeout, so the job may still be running while it is described.
    const auto job = describeJob ? describeJob() : juce::String();
    juce::Logger::writeToLog (thread.getThreadName() + ": the job \"" + (job.isEmpty() ? juce::String ("(unknown)") : job)
                              + "\" did not stop within " + juce::String (timeoutMs)
                              + " ms; the thread is left to end on its own");
    return false;
}

int ThreadStop::getNumKeptThreadsRunning()
{
    auto& kept = getKept();
    const std::lock_guard<std::mutex> sl (kept.lock);
    int n = 0;

    for (auto* t : kept.threads)
        n += t->isThreadRunning() ? 1 : 0;

    return n;
}

void ThreadStop::keep (juce::Thread* thread)
{
    auto& kept = getKept();
    const std::lock_guard<std::mutex> sl (kept.lock);
    kept.threads.push_back (thread);
}

void ThreadStop::keep (const void* object)
{
    auto& kept = getKept();
    const std::lock_guard<std::mutex> sl (kept.lock);
    kept.objects.push_back (object);
}

} // namespace orva
