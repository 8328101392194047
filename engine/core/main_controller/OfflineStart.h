#pragma once

#include <functional>

namespace orva {

class MainController;

/** The wait of an offline render for the preset it renders.

    Loading a preset leaves work to other threads: compilations queued on the
    scripting thread, the samplers' preload on the sample-loading thread, and
    what both hand back to the message thread (a compilation's result, which
    binds the networks' script callbacks). An offline render asks for its
    blocks far faster than those threads look for work, so without this wait
    its first seconds (or all of it) would render without them.
*/
struct OfflineStart
{
    /** The longest the wait lasts before the render starts without the work. */
    static constexpr int maxWaitMilliseconds = 10000;

    /** Each step of the wait sleeps this long. */
    static constexpr int stepMilliseconds = 1;

    struct Outcome
    {
        bool complete = false; ///< nothing was left pending
        int steps = 0;         ///< the steps waited
    };

    /** Waits, step by step and at most maxSteps, until no compilation is
        queued or running, no preload runs, and the jobs that were queued for
        the message thread by then have run: the engine's jobs and, from
        another thread, the framework's messages behind them (on the message
        thread the engine's jobs run here; the framework's wait for the loop). A suspension whose tickets are all returned is ended here:
        no block renders meanwhile. Giving up is written to the log. Called
        while the host renders nothing (in its prepare); never on an audio
        thread. onStep (may be empty) is called before each step. */
    static Outcome waitForLoadedPreset (MainController& mc, int maxSteps = maxWaitMilliseconds / stepMilliseconds,
                                        const std::function<void (int step)>& onStep = {});
};

} // namespace orva
