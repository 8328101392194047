#include "engine/core/main_controller/OfflineStart.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/synths/ModulatorSynthChain.h"

namespace orva {

namespace {
bool threadsAreBusy (MainController& mc)
{
    return mc.getScriptingService().getNumPendingCompilations() > 0 || mc.getSampleManager().isPreloading();
}
} // namespace

OfflineStart::Outcome OfflineStart::waitForLoadedPreset (MainController& mc, int maxSteps,
                                                         const std::function<void (int)>& onStep)
{
    auto& ksh = mc.getKillStateHandler();
    auto& dispatcher = mc.getLockFreeDispatcher();
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();

    // Set by a job queued behind those of the loading: once it ran, they ran.
    std::shared_ptr<std::atomic<bool>> marker;
    Outcome outcome;

    for (;; ++outcome.steps)
    {
        // The threads first: what they finish hands jobs to the message thread.
        // A compilation waits for the suspension, which ends here once its
        // ticket is back: no block comes to end it.
        if (! threadsAreBusy (mc) && ksh.resumeWhileNoBlockRenders())
        {
            if (onMessageThread)
            {
                dispatcher.runQueuedJobs();

                if (! threadsAreBusy (mc))
                {
                    outcome.complete = true;
                    break;
                }
            }
            else if (marker == nullptr)
            {
                if (auto* chain = mc.getMainSynthChain())
                {
                    marker = std::make_shared<std::atomic<bool>> (false);
                    dispatcher.callOnMessageThreadLater (chain, [marker] (Dispatchable*)
                    {
                        // Then behind the framework's messages too (its async
                        // updaters: a sampler's round-robin groups, tree listeners).
                        if (! juce::MessageManager::callAsync ([marker] { marker->store (true); }))
                            marker->store (true);

                        return Dispatchable::Status::OK;
                    });
                }
                else
                {
                    outcome.complete = true;
                    break;
                }
            }
            else if (marker->load())
            {
                // A job that ran may have queued more work: then another round.
                if (! threadsAreBusy (mc))
                {
                    outcome.complete = true;
                    break;
                }

                marker = nullptr;
            }
        }

        if (outcome.steps >= maxSteps)
            break;

        if (onStep)
            onStep (outcome.steps);

        juce::Thread::sleep (stepMilliseconds);
    }

    if (! outcome.complete)
    {
        const auto text = juce::String ("The offline render starts before the loaded preset is ready: its scripts or samples "
                                        "were still loading after ")
                          + juce::String (outcome.steps * stepMilliseconds) + " ms";
        juce::Logger::writeToLog (text);
        mc.getDebugLogger().logMessage (text);
    }

    return outcome;
}

} // namespace orva
