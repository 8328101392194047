#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <juce_core/juce_core.h>

namespace orva::test {

/** Collects console messages while it is installed (one thread at a time). */
struct CapturingLogger : juce::Logger
{
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& m) override { lines.add (m); }
    juce::StringArray lines;
};

/** Collects the console text written from any thread while it is installed. */
struct LogText : juce::Logger
{
    LogText() { juce::Logger::setCurrentLogger (this); }
    ~LogText() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& m) override
    {
        const juce::ScopedLock sl (lock);
        text << m << "\n";
    }

    juce::String get() const
    {
        const juce::ScopedLock sl (lock);
        return text;
    }

    juce::CriticalSection lock;
    juce::String text;
};

/** Keeps the console lines written from any thread while it is installed. */
struct LogLines : juce::Logger
{
    LogLines() { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& m) override
    {
        const juce::ScopedLock sl (lock);
        lines.add (m);
    }

    juce::StringArray get() const
    {
        const juce::ScopedLock sl (lock);
        return lines;
    }

    int size() const { return get().size(); }
    juce::String joined() const { return get().joinIntoString ("\n"); }

    /** How many lines contain `part`. */
    int count (const juce::String& part) const { return countStartingWith ({}, part); }

    /** How many lines start with `start` and contain `part`. */
    int countStartingWith (const juce::String& start, const juce::String& part = {}) const
    {
        int n = 0;

        for (const auto& l : get())
            n += l.startsWith (start) && l.contains (part) ? 1 : 0;

        return n;
    }

private:
    juce::CriticalSection lock;
    juce::StringArray lines;
};

/** Runs f (threadIndex) on numThreads threads at once and joins them. */
inline void runOnThreads (int numThreads, const std::function<void (int)>& f)
{
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back (f, t);

    for (auto& t : threads)
        t.join();
}

/** Yields until done() holds, at most for the bound; whether it held. For
    a thread that waits for another to move on, where neither may hang. */
template <class Done>
bool yieldUntil (Done&& done, std::chrono::milliseconds bound = std::chrono::seconds (10))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;

    while (! done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::yield();
    }

    return true;
}

} // namespace orva::test
