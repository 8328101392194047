#pragma once

#include <juce_core/juce_core.h>

#include "engine/core/threads/EngineServices.h"

namespace orva {

class JavascriptMidiProcessor; // engine/script_processors/JavascriptMidiProcessor.h

/** The engine's scripting thread as the core uses it. The scripting library
    makes it (see EngineLibraries); it owns the script lock and runs
    compilations while the audio is suspended.
*/
class ScriptingService
{
public:
    virtual ~ScriptingService() = default;

    /** The script lock (lock type 1). */
    virtual juce::CriticalSection& getLock() const noexcept = 0;

    /** The thread the scripts run on (thread kind 3). */
    virtual juce::Thread::ThreadID getScriptingThreadId() const noexcept = 0;

    /** Queues f(p) as a compilation, or runs it at once, as the thread's
        rules say; a refusal is reported there. A queued call that is dropped
        because the audio did not fall silent in time runs whenDropped(p)
        (when given) on the scripting thread instead. Any thread. */
    virtual EngineThreadKinds::CallResult addCompilation (Processor* p, const ProcessorCall& f, const ProcessorCall& whenDropped) = 0;

    /** Called once a preset has built the module tree below root: every
        script processor there rebuilds its interface from the stored
        properties and compiles. The thread that built the tree. */
    virtual void compileScriptProcessors (Processor* root) = 0;

    /** The first script MIDI processor below root (in tree order) whose script
        made itself the front interface, or null. Message thread. */
    virtual JavascriptMidiProcessor* findFrontInterfaceScript (Processor* root) const = 0;

    /** Compilations queued or running on the scripting thread: none once
        every compilation asked for so far has run (or was dropped). Any
        thread; never blocks. */
    virtual int getNumPendingCompilations() const noexcept { return 0; }

    /** Stops the thread (waiting a bounded time) and drops what is queued. */
    virtual void cancelAllJobs() = 0;

    /** True once a stop gave up on the thread: the object must then never be destroyed. */
    virtual bool isAbandoned() const noexcept = 0;

    /** The thread itself, to keep an abandoned one alive. */
    virtual juce::Thread& getThread() noexcept = 0;
};

} // namespace orva
