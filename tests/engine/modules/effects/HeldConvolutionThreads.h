#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/modules/effects/convolution_analysis/MultithreadedConvolver.h"

namespace orva::test {

/** Holds every convolution background thread before it runs its jobs, from
    construction until release() (at most 60 s), as if it didn't get to run.
*/
struct HeldConvolutionThreads
{
    HeldConvolutionThreads()
    {
        held = true;
        MultithreadedConvolver::setBackgroundJobHook (&hold);
    }

    ~HeldConvolutionThreads()
    {
        release();
        MultithreadedConvolver::setBackgroundJobHook (nullptr);
    }

    void release() { held = false; }

    /** Jobs that reached the hold so far. */
    static int getNumJobsHeld() { return numJobsHeld.load(); }

    static void hold()
    {
        if (held)
            ++numJobsHeld;

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

        while (held && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    static inline std::atomic<bool> held { false };
    static inline std::atomic<int> numJobsHeld { 0 };
};

} // namespace orva::test
