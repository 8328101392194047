/*
 * Runs deferred functions only on targets that still exist: a weak reference is checked just
 * before the call, and the outcome, including a thrown abort signal, comes back as a status.
 */
#include "ov_core/threads/Dispatchable.h"

#include "ov_core/main_controller/MainController.h"
#include "ov_core/processors/Processor.h"

namespace orva {

Dispatchable::Dispatchable()
{
    // Creates the shared anchor now; later weak references only share it.
    juce::WeakReference<Dispatchable> anchor (this);
}

Dispatchable::~Dispatchable()
{
    // Turns the weak references to this object null, so queued jobs find no target.
    masterReference.clear();
}

//==============================================================================
SafeFunctionCall::SafeFunctionCall (Processor* p, Function f)
    : processor (p), function (std::move (f)), hadProcessor (p != nullptr)
{
}

Processor* SafeFunctionCall::getProcessor() const noexcept
{
    return processor.get();
}

SafeFunctionCall::Status SafeFunctionCall::call() const
{
    if (auto* p = processor.get())
    {
        if (! p->isWaitingForDeletion())
        {
            jassert (function);

            if (! function)
                return Status::cancelled;

            try
            {
                return function (p);
            }
            catch (const MainController::LockFreeDispatcher::AbortSignal&)
            {
                return Status::aborted;
            }
        }

        return Status::cancelled;
    }

    // The reference reads null both for a deleted processor and for one never given; hadProcessor
    // tells them apart.
    return hadProcessor ? Status::processorWasDeleted : Status::cancelled;
}

} // namespace orva
