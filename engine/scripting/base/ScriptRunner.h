#pragma once

#include <functional>

#include <juce_data_structures/juce_data_structures.h>

namespace orva
{

class OrvaJavascriptEngine;
class ScriptRunLock;

namespace ScriptingApi
{
class Content;
}

/** What the script API and the owner of a script's content ask of the side
    of a processor that runs its script: the interpreter and its run lock,
    the compilation and its results, the interface data. The script processor
    base (JavascriptProcessor) implements it.

    Weak references to it are cleared when the script processor base goes.
*/
class ScriptRunner
{
public:
    /** The outcome of a compilation and the index of the callback that failed
        (the number of callbacks on success). */
    struct SnippetResult
    {
        juce::Result r;
        int c;
    };

    using ResultFunction = std::function<void (const SnippetResult&)>;

    virtual ~ScriptRunner() = default;

    /** The interpreter of the last compilation; null before the first. */
    virtual OrvaJavascriptEngine* getScriptEngine() const noexcept = 0;

    /** The lock of the interpreter; the same for every interpreter a compilation builds. */
    virtual ScriptRunLock& getRunLock() noexcept = 0;

    /** True when the callback at the index exists and holds code of its own. */
    virtual bool isCallbackActive (int index) const = 0;

    /** Makes the message the result of the last snippet or callback that ran
        (empty: it ran without error). */
    virtual void setLastResult (const juce::String& message) = 0;

    /** Requests a compilation; f gets the result on the message thread. */
    virtual void compileScript (ResultFunction f = {}) = 0;

    /** Reports the compilations refused on an audio thread since the last
        call. Scripting thread, under the script lock. */
    virtual void reportCompilationsRefusedOnAudioThread() = 0;

    /** How many compilations have started; any thread. */
    virtual juce::uint32 getNumCompilations() const noexcept = 0;

    /** The script asked for the engine-wide script look-and-feel in the
        current compilation. Any thread. */
    virtual void noteScriptLookAndFeelUsed() noexcept = 0;

    /** The interface model of the content side, or null. */
    virtual ScriptingApi::Content* getInterfaceContent() const = 0;

    /** The stored interface properties of a device (-1: the current one). */
    virtual juce::ValueTree getContentPropertiesForDevice (int deviceIndex) const = 0;

protected:
    ScriptRunner() = default;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptRunner)

private:
    JUCE_DECLARE_NON_COPYABLE (ScriptRunner)
};

} // namespace orva
