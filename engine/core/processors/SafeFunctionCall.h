#pragma once

#include "engine/core/threads/Dispatchable.h"

namespace orva {

/** A function bound to a processor by weak reference.

    Queued by the suspension machinery and run later on another thread; it
    never keeps the processor alive and never calls into one that is gone or
    waiting for deletion.
*/
class SafeFunctionCall
{
public:
    using Status = ProcessorCallStatus;
    using Function = ProcessorCall;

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
