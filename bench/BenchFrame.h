#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <juce_events/juce_events.h>

namespace orva::bench {

/** A tiny frame for the benchmark programs: each case is timed over a few
    repetitions and reported as one line `name=... key=value ...`, so results
    can be compared by script.
*/
class BenchFrame
{
public:
    explicit BenchFrame (std::string suiteName) : suite (std::move (suiteName)) {}

    /** Runs fn `repetitions` times and returns the fastest run in seconds. */
    template <typename Fn>
    static double timeBest (int repetitions, Fn&& fn)
    {
        double best = 1.0e30;

        for (int i = 0; i < repetitions; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            fn();
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            best = elapsed.count() < best ? elapsed.count() : best;
        }

        return best;
    }

    /** Prints one result line. */
    void report (const std::string& caseName, const std::vector<std::pair<std::string, double>>& values) const
    {
        std::printf ("%s/%s", suite.c_str(), caseName.c_str());

        for (const auto& [key, value] : values)
            std::printf (" %s=%.4g", key.c_str(), value);

        std::printf ("\n");
        std::fflush (stdout);
    }

private:
    std::string suite;
    juce::ScopedJuceInitialiser_GUI framework;
};

} // namespace orva::bench
