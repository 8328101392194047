#pragma once

// A registry of effect benchmark cases: each source file of bench_effects
// registers its cases with a static EffectBenchRegistration, and the one main
// (EffectsBenchMain.cpp) runs every registered case in registration order of
// the files, each printing its own lines.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace orva::bench {

struct EffectBenchCase
{
    std::string name;
    std::function<void()> run;
};

inline std::vector<EffectBenchCase>& getEffectBenchCases()
{
    static std::vector<EffectBenchCase> cases;
    return cases;
}

/** Registers a case at static-initialisation time. */
struct EffectBenchRegistration
{
    EffectBenchRegistration (std::string name, std::function<void()> run)
    {
        getEffectBenchCases().push_back ({ std::move (name), std::move (run) });
    }
};

/** Prints one result line: "effects/<name> key=value ... ratio=r". A ratio
    below 0 (no comparison) is left out.
*/
inline void printEffectBenchLine (const std::string& name, double nsPerSample, const char* referenceName,
                                  double referenceNsPerSample)
{
    std::printf ("effects/%s ns_per_sample=%.3f", name.c_str(), nsPerSample);

    if (referenceName != nullptr && referenceNsPerSample > 0.0)
        std::printf (" %s_ns_per_sample=%.3f ratio=%.3f", referenceName, referenceNsPerSample,
                     nsPerSample / referenceNsPerSample);

    std::printf ("\n");
    std::fflush (stdout);
}

} // namespace orva::bench
