#pragma once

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

    Dispatchable();
    virtual ~Dispatchable();

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (Dispatchable)
};

/** A function bound to a processor by weak reference.

    Queued by the suspension machinery and run later on another thread; it
    never keeps the processor alive and never calls into one that is gone or
    waiting for deletion.
*/
class SafeFunctionCall
{
public:
    enum class Status
    {
        OK = 0,                  ///< done
        aborted = 1,             ///< threw the abort signal or reported failure; a queue runner stops after it
        processorWasDeleted = 2, ///< the processor was deleted before the call
        cancelled = 3            ///< no processor given, or it is waiting for deletion
    };

    using Function = std::function<Status (Processor*)>;

    /** An empty call; calling it gives cancelled. */
    SafeFunctionCall() = default;

    /** Binds f to p; p is held weakly. */
    SafeFunctionCall (Processor* p, Function f);

    /** Runs the call on the calling thread. The processor must not be destroyed
        by another thread while this runs.
    */
    Status call() const;

    bool hasProcessor() const noexcept { return hadProcessor; }
    Processor* getProcessor() const noexcept;

private:
    juce::WeakReference<Processor> processor;
    Function function;
    bool hadProcessor = false;
};

} // namespace orva
