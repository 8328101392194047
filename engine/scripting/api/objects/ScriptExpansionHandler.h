#pragma once

#include <juce_core/juce_core.h>

#include "engine/files/ExpansionHandler.h"
#include "engine/scripting/interpreter/ScriptingObject.h"
#include "engine/scripting/interpreter/WeakCallbackHolder.h"

namespace orva
{

class ProcessorWithScriptingContent;

namespace ScriptingObjects
{

/** "ExpansionHandler": the script's access to the engine's expansions. It
    lists them as handles (ScriptExpansionReference), selects the current
    one, rescans the expansion folder, restricts the allowed kinds and
    installs packs from archives. Two script callbacks hear the handler: one
    every change of expansions (with the current one's handle, or void), one
    its messages (text, critical flag).

    The callbacks never run here: each call hands a task to the scripting
    thread pool. Methods run on the scripting or message thread; the audio
    thread is refused.

    @see ScriptExpansionReference, ExpansionHandler
*/
class ScriptExpansionHandler : public ConstScriptingObject,
                               public ControlledObject,
                               public ExpansionHandler::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptExpansionHandler>;

    /** The kinds of expansion, also the object's constants. */
    enum Kind
    {
        FileBased = 0,
        Intermediate
    };

    explicit ScriptExpansionHandler (ProcessorWithScriptingContent* owner);

    /** Leaves the handler's listeners. */
    ~ScriptExpansionHandler() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    bool targetExists() const override { return getHandler() != nullptr; }

    //==============================================================================
    // Script methods

    void setErrorFunction (const juce::var& function);
    void setErrorMessage (const juce::String& message);
    juce::var getExpansionList() const;
    juce::var getExpansion (const juce::String& name) const;
    void setExpansionCallback (const juce::var& function);
    bool setCurrentExpansion (const juce::var& nameOrHandle);
    bool refreshExpansions();

    /** False, with nothing installed, unless the package is a File object
        and the sample folder exists. */
    bool installExpansionFromPackage (const juce::var& package, const juce::var& sampleFolder);

    void setAllowedExpansionTypes (const juce::var& types);
    juce::var getCurrentExpansion() const;

    //==============================================================================
    // The handler's notices (message thread, or the reporting thread for messages)

    void expansionListChanged (Expansion* current) override { callExpansionCallback (current); }
    void currentExpansionChanged (Expansion* current) override { callExpansionCallback (current); }
    void expansionMessage (const juce::String& text, bool isCritical) override { callErrorCallback (text, isCritical); }

private:
    ExpansionHandler* getHandler() const noexcept;

    /** A new handle for the expansion, or void for none. */
    juce::var makeHandle (Expansion* e) const;

    void callExpansionCallback (Expansion* current);
    void callErrorCallback (const juce::String& text, bool isCritical);

    // The holders are replaced on script threads and called from the handler's;
    // a call takes a copy under the lock and runs it outside.
    juce::CriticalSection callbackLock;
    WeakCallbackHolder errorCallback, expansionCallback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptExpansionHandler)
};

} // namespace ScriptingObjects
} // namespace orva
