/*
 * Turns a stored function into one status: call() looks the weak pointer up once, checks the
 * deletion mark and the function, then runs it on the calling thread.
 */
#include "engine/core/processors/SafeFunctionCall.h"

#include "engine/core/processors/Processor.h"

namespace orva {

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
            catch (const Dispatchable::AbortSignal&)
            {
                return Status::aborted;
            }
        }

        return Status::cancelled;
    }

    // The weak pointer reads null both when the processor died and when none was given;
    // hadProcessor, set at construction, tells the two apart.
    return hadProcessor ? Status::processorWasDeleted : Status::cancelled;
}

} // namespace orva
