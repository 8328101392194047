#pragma once

#include <juce_core/juce_core.h>

namespace orva {

class EngineServices;

/** The engine's four checked locks and the scoped lock that takes them in order. */
struct LockHelpers
{
    /** Lock types in the order a thread may take them. */
    enum Type
    {
        MessageLock = 0,  ///< never taken: always refused
        ScriptLock = 1,   ///< the scripting thread pool's lock
        SampleLock = 2,   ///< the sample manager's lock
        IteratorLock = 3, ///< guards walking and changing the module tree
        AudioLock = 4,    ///< held by the render entry while it renders
        numLockTypes = 5
    };

    /** Carries the type of a refused lock; never leaves SafeLock's constructor. */
    struct BadLockException
    {
        int type;
    };

    /** The critical section of a type; any type above 4 gives one process-wide spare lock. */
    static juce::CriticalSection& getLockForType (EngineServices* engine, int type);

    /** The process-wide lock that stands for types without a lock of their own. */
    static juce::CriticalSection& getSpareLock();

    /** A scoped lock that enforces the lock order.

        A thread may only take a type above every type it holds, and not the
        iterator lock while it holds the sample lock; type 0 is always refused.
        Taking a type the calling thread already holds through a SafeLock does
        nothing. A refused lock is not taken and the caller goes on (check
        isLocked()). With useRealLock false nothing is taken, which is used for
        trees that are not rendered. On an audio thread the lock is only
        tried: taken when the thread holds it already (the render entry holds
        the audio lock) or nobody does, refused otherwise; it never waits.
    */
    class SafeLock
    {
    public:
        SafeLock (EngineServices* engine, int type, bool useRealLock = true);
        ~SafeLock();

        /** True when this object entered the lock (an enclosing SafeLock of the
            same type on the same thread counts as held but returns false here). */
        bool isLocked() const noexcept { return locked; }

        /** True when the lock was refused for an order violation. */
        bool wasRefused() const noexcept { return refused; }

        /** Leaves the lock and its owner record as they are: for a thread that
            finds its engine closed (and the controller gone) when its work
            returns. The lock is never left then. */
        void forget() noexcept { locked = false; }

    private:
        EngineServices* engine;
        int type;
        bool locked = false;
        bool refused = false;
        juce::CriticalSection* lock = nullptr;

        JUCE_DECLARE_NON_COPYABLE (SafeLock)
    };
};

} // namespace orva
