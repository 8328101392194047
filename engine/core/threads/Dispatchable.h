#pragma once

#include <cstdint>
#include <functional>
#include <juce_core/juce_core.h>

namespace orva {

class Processor;

/** Base of every object that a deferred job can target.

    Jobs hold a juce::WeakReference<Dispatchable> and skip a target that is
    gone. The weak-reference anchor is made in the constructor, so that jobs
    may be built for the object on any thread without racing on its creation.
*/
class Dispatchable
{
public:
    /** The result of a deferred job on a Dispatchable. */
    enum class Status
    {
        OK = 0,           ///< the job ran, or its target was gone and nothing ran
        notExecuted = 1,  ///< not run yet (or asks to run again from the queue)
        aborted = 2,      ///< the job threw the dispatcher's abort signal
        cancelled = 3     ///< cancelled before it ran; never run
    };

    /** A deferred job's function may throw this to abort itself. */
    struct AbortSignal
    {
    };

    Dispatchable();
    virtual ~Dispatchable();

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (Dispatchable)
};

/** A job that needs no allocation: a plain function that the message thread
    calls with the job's target and one number. */
using PlainJob = Dispatchable::Status (*) (Dispatchable* target, std::int64_t argument);

/** What a call deferred to a processor returns (SafeFunctionCall::Status). */
enum class ProcessorCallStatus
{
    OK = 0,                  ///< done
    aborted = 1,             ///< threw the abort signal or reported failure; a queue runner stops after it
    processorWasDeleted = 2, ///< the processor was deleted before the call
    cancelled = 3            ///< no processor given, or it is waiting for deletion
};

/** A call deferred to a processor (SafeFunctionCall::Function). */
using ProcessorCall = std::function<ProcessorCallStatus (Processor*)>;

} // namespace orva
