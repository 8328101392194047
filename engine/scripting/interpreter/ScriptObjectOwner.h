#pragma once

#include <functional>

#include <juce_core/juce_core.h>

#include "engine/core/threads/EngineThreads.h"

namespace orva
{

class MainController;
class OrvaJavascriptEngine;
class ProcessorWithScriptingContent; // engine/scripting/base/ProcessorWithScriptingContent.h

/** The processor that owns a script and the objects the script makes
    (ScriptingObject), as the interpreter's layer knows it: its engine, the
    interpreter that runs the script now, and the scripting thread's queue of
    the script functions that native code calls back. The owner of a script's
    content (ProcessorWithScriptingContent) is the one that implements it.

    Weak references to it are cleared when the owner of the content starts
    to go.
*/
class ScriptObjectOwner
{
public:
    using CallResult = EngineThreadKinds::CallResult;

    virtual ~ScriptObjectOwner();

    MainController* getMainControllerForScripting() const noexcept { return mainController; }

    /** The owner as the script API works with it. */
    ProcessorWithScriptingContent* getContentOwner() const noexcept { return contentOwner; }

    /** The interpreter that runs the owner's script now; null when there is none. */
    virtual OrvaJavascriptEngine* getOwnerScriptEngine() const noexcept = 0;

    /** Hands the call to the scripting thread as a callback task (task type
        1 when highPriority is set, else 2), which skips it when the owner is
        gone by then, and says what became of it. Not an audio thread. */
    virtual CallResult addCallbackTask (bool highPriority, std::function<juce::Result()> call) = 0;

protected:
    ScriptObjectOwner (MainController* mc, ProcessorWithScriptingContent& owner) noexcept
        : mainController (mc), contentOwner (&owner)
    {
    }

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptObjectOwner)

private:
    MainController* const mainController;
    ProcessorWithScriptingContent* const contentOwner;

    JUCE_DECLARE_NON_COPYABLE (ScriptObjectOwner)
};

} // namespace orva
