#pragma once

#include "engine/core/debug/ApiProvider.h"
#include "engine/scripting/interpreter/ScriptRunLock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace orva
{

class ApiClass;

/** Where include statements find their text: files inside the script folder
    and the embedded scripts of the instrument. */
struct ScriptIncludeSource
{
    virtual ~ScriptIncludeSource() = default;

    /** The folder that include names resolve in; files outside it are refused. */
    virtual juce::File getScriptFolder() const = 0;

    /** The text of the embedded script of that name; empty when there is none. */
    virtual juce::String getEmbeddedScript (const juce::String& name) const { juce::ignoreUnused (name); return {}; }

    /** The whole text of a file inside the script folder; empty when it can't be read. */
    virtual juce::String readFile (const juce::File& file) const { return file.loadFileAsString(); }
};

/** One instance of the script interpreter: it owns the root scope, compiles and
    runs script text and turns every failure into a juce::Result.

    The thread contract of every script. An interpreter is run from three
    threads: MIDI, voice and block callbacks on the audio thread, control
    callbacks, compilations and deferred work on the scripting thread, paint
    and look-and-feel functions on the message thread. Each interpreter has
    one lock (ScriptRunLock, owned by its processor and set with setRunLock):
    - every entry point (execute, evaluate, runCallback, the function calls)
      holds it while script code runs, and so does a thread that writes the
      run bookkeeping (executionTimeLimit, the current event a callback
      reads): no two threads ever run one interpreter, and the root's call
      depth and time budget belong to the thread that holds the lock;
    - the scripting and message threads wait for it and hold it briefly;
    - the audio thread only tries it, a bounded number of times: a processor
      that does not get it keeps the block's MIDI events in its fixed event
      buffer and runs them first in the next block, in order, and a scripted
      effect or synth block passes its input through; such blocks are counted
      and reported from another thread, once a second at most;
    - a paint function holds it only while it records its draw actions; the
      replay of the recorded actions runs no script and takes no lock;
    - a module's preparation callback off the audio thread (it may run under
      the render lock) waits for it a bounded time, then is skipped and the
      holder logged.
    Every callable a script reaches declares where it may run: the methods
    of the script objects in their tables (ApiClass), those of an object
    whose methods are named properties by name (NamedMethodRules, as
    Content does), and the plain native functions (the built-in classes',
    the root's, the buffer factory's) with the function (NativeFunctionRules).
    On the audio thread the ones that allocate, wait on a lock or touch a
    file are refused, and so is any that declares nothing; whether a run is
    on the audio thread is its entry point's (it asks the run lock). Every
    lock the audio thread meets in script-owned structures is tried, never
    waited on.
*/
class OrvaJavascriptEngine : public ApiProviderBase
{
public:
    struct RootObject;

    /** The hooks of a search for reference cycles among script values: an
        object that holds script values outside the engine's scopes offers
        them, each under its name. Nothing in this system starts a whole
        search; an object uses its own offer to free what it lets go of. */
    struct CyclicReferenceCheckBase
    {
        /** What a search collects: the values offered, with their names. */
        struct CheckState
        {
            struct Offered
            {
                juce::Identifier name;
                juce::var value;
            };

            void offer (const juce::Identifier& name, const juce::var& value) { values.push_back ({ name, value }); }

            std::vector<Offered> values;
        };

        virtual ~CyclicReferenceCheckBase() = default;
        virtual void prepareCheck() {}

        /** Offers the values the object holds to the state; id is the name the
            caller knows the object by. True when anything was offered. */
        virtual bool checkReferences (CheckState& /*state*/, const juce::Identifier& /*id*/) { return false; }
    };

    /** A breakpoint of a script part; no statement raises one in this system. */
    struct Breakpoint
    {
        /** Implemented by the script processors. */
        struct Listener
        {
            virtual ~Listener() = default;
            virtual void breakpointWasHit (int breakpointIndex) = 0;

            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        juce::Identifier snippetId;
        int lineNumber = -1;
        int colNumber = -1;
        int charIndex = -1;
        int index = -1;
        juce::String externalLocation;
        bool found = false;
        bool hit = false;
        juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> scopeSnapshot;
    };

    /** The owner is the script processor (untyped); the root scope keeps it. */
    explicit OrvaJavascriptEngine (void* owner = nullptr);
    ~OrvaJavascriptEngine() override;

    /** Seconds a single entry point may run before its loops and calls stop it
        with a located error. Owners set it before running code, holding the
        run lock (ScriptRunLock::Scoped on getRunLock()). */
    double executionTimeLimit = 15.0;
    bool compileInProgress = false;
    bool externalCallInProgress = false;

    /** The lock every entry point holds while it runs (not owned; it
        outlives the engine). None: the owner runs it on one thread only. */
    void setRunLock (ScriptRunLock* lock) noexcept { runLock = lock; }
    ScriptRunLock* getRunLock() const noexcept { return runLock; }

    /** Large values that runs drop on the audio thread, or while they unwind
        an error, are kept and freed later: request (called with context on
        the thread of the run, the audio thread too: it may neither allocate
        nor wait) arranges for releaseDeferredValues() to be called on
        another thread, and returns false when it could not (the values wait
        for the next run's request, a run at the memory limit off the audio
        thread, or the engine's end). None: only those free them. */
    using DeferredReleaseRequest = bool (*) (void* context) noexcept;
    void setDeferredReleaseRequest (DeferredReleaseRequest request, void* context) noexcept;

    /** Frees the values kept to be freed later, holding the run lock; the
        number freed. Logs how many found no room and were freed where they
        were dropped. Any thread but the audio thread (which frees nothing). */
    size_t releaseDeferredValues();

    struct DeferredReleaseCounts
    {
        juce::uint64 deferred = 0, released = 0, freedInline = 0, requestsRefused = 0;
    };

    /** What the deferred release did so far. Any thread. */
    DeferredReleaseCounts getDeferredReleaseCounts() const noexcept;

    /** What an entry point on the audio thread answers when another thread holds the run lock. */
    static const juce::String& getBusyMessage();

    /** Sets the root object's property of that name. */
    void addNativeObject (const juce::Identifier& name, const juce::var& object);

    /** Appends an API class; scripts then call "Name.method(...)" by slot, where
        Name is the class's objectTypeId. Register before running code. */
    void addApiClass (ApiClass* apiClass);

    /** The object registered with addApiClass() under that name, or null. */
    ApiClass* findApiClass (const juce::Identifier& name) const;

    /** Sets the root property "Globals" and makes the object the globals object. */
    void setGlobalsObject (juce::DynamicObject* globals);

    /** Compiles and runs a whole script text. With isInitCode, namespaces,
        constants and registers are announced before the parse. */
    juce::Result execute (const juce::String& code, bool isInitCode = false);

    /** Parses the text as one expression and gives its value (undefined on failure). */
    juce::var evaluate (const juce::String& code, juce::Result* result = nullptr);

    /** Declares a callback that "function name (...)" in a script text defines. */
    void addCallback (const juce::Identifier& name, int numArgs, double bufferTime);

    /** Replaces the value in a parameter slot of a callback (both indexes valid). */
    void setCallbackArgument (int callbackIndex, int argumentIndex, const juce::var& value);

    /** The same for an array or object that the caller goes on holding while
        the callback runs and after it (a block's channels): unless the script
        put something else in the slot, letting go of it after the run frees
        nothing, so it is dropped without the release walk. */
    void setHeldCallbackArgument (int callbackIndex, int argumentIndex, const juce::var& value);

    /** A statement "p[i] op= number;" of a callback body, where p is the
        callback's first parameter, i a whole-number literal, the number a
        number literal and op one of +, - and *. */
    struct BufferStatement
    {
        enum class Operation : juce::uint8 { add, multiply };

        int element = 0;
        Operation operation = Operation::add;
        float number = 0.0f; ///< sanitised as the operator reads it; negated for "-="

        /** Its effect on a buffer of those samples in element i: the same
            operation, as the operator changes the buffer in place. Inline:
            its caller's direct path then has one call per pass over the
            samples and nothing around it. */
        void applyTo (float* samples, int numSamples) const noexcept
        {
            if (samples == nullptr || numSamples <= 0)
                return;

            // the calls applyToBuffer() makes, so the samples come out the same
            if (operation == Operation::multiply)
                juce::FloatVectorOperations::multiply (samples, number, numSamples);
            else
                juce::FloatVectorOperations::add (samples, number, numSamples);
        }
    };

    /** The statements of the callback at the index (valid) when its body
        holds only such statements, in their order; else null and a count of
        0. Where every element they name holds a buffer, running them is
        applying each to its element's buffer: nothing else happens, nothing
        can fail. For anything else in an element the callback must run. */
    const BufferStatement* getBufferStatements (int callbackIndex, int& numStatements) const noexcept;

    /** Runs the callback at the index (below the number of callbacks); on failure
        the result (when given) holds the formatted error and void is given. */
    juce::var runCallback (int callbackIndex, juce::Result* result = nullptr);

    /** Calls an inline function value with the arguments; argumentCount -1 means
        the function's own parameter count, any other count must equal it. */
    juce::var callFunctionFromOutside (const juce::var& function, const juce::Array<juce::var>& arguments,
                                       juce::Result* result = nullptr, int argumentCount = -1);

    /** Calls a script function or an inline function value, with error handling. */
    juce::var callFunctionObjectDirect (const juce::var& function, const juce::var::NativeFunctionArgs& args,
                                        juce::Result* result = nullptr);

    /** Calls a script function or an inline function value; errors pass out. */
    juce::var invokeFunctionValue (const juce::var& function, const juce::var::NativeFunctionArgs& args);

    /** True for a script function or an inline function. */
    static bool isScriptFunction (const juce::var& value);

    /** The parameter count of an inline function; -1 for any other value. */
    static int getInlineFunctionParameterCount (const juce::var& value);

    /** The inline function "f" or "Namespace.f" as a value, or void. */
    juce::var findInlineFunction (const juce::String& name) const;

    /** Names of the inline functions with one parameter: root ones bare, then
        "Namespace.f" for each namespace in order. */
    juce::StringArray listOneParameterInlineFunctions() const;

    /** Sets where include statements find files and embedded scripts (not owned). */
    void setIncludeSource (ScriptIncludeSource* source);

    /** The includes of the last compile; the index must be below the count. */
    int includeCount() const;
    juce::File includeFileAt (int index) const;
    juce::Result includeResultAt (int index) const;

    /** The name an include is known by: its file's full path, or the name of
        the embedded script. */
    juce::String includeNameAt (int index) const;

    /** Runs one callback's code as execute() does; a failure names its place:
        "Line 2, column 5: message" in the code itself, "File.js - Line 2,
        column 5: message" in an included file, and a bare message for a
        failure without a place. */
    juce::Result executeLocated (const juce::String& code, bool isInitCode = false);

    /** Selects the long error layout with the call stack. */
    void enableCallStackReport (bool shouldBeEnabled);

    /** Any thread: the entry point running now (the stop button, or an owner
        about to delete the engine) ends at its next budget check with the
        error "Execution was stopped"; entry points that start later run. */
    void requestStop() noexcept;

    void clearTimeoutCounter();
    void addToTimeoutCounter (int milliseconds);

    /** The script text without comments and whitespace: tokens are written
        back with a space only where the language needs one, string literals
        keep every character, and a line break follows every 256 tokens.
        On a tokeniser error the result (when given) fails with its message
        and the text comes back unchanged. */
    static juce::String uglify (const juce::String& code, juce::Result* result = nullptr);

    /** Deletes namespace blocks whose name no token outside the block uses and
        adds the number of deleted blocks to removedCount. On a tokeniser error
        the result (when given) fails and the text comes back unchanged. */
    static juce::String removeUnusedNamespaces (const juce::String& code, int& removedCount, juce::Result* result = nullptr);

    RootObject* getRootObject() const noexcept;

    //==============================================================================
    /** Rebuilds the debug rows from the compiled state: the new list is built
        aside and swapped in under the row lock. The owner calls it after every
        compile, on the thread that compiled. */
    void rebuildDebugRows();

    /** Empties the debug rows (under the row lock). */
    void clearDebugRows();

    /** Any thread: the rows are read under the row lock. */
    int rowCount() const override;
    DebugInformationBase::Ptr rowAt (int index) const override;

    /** "R" register, "C" constant, "I" inline function, "G" global, "F" callback,
        "A" API class, "N" namespace, "V" anything else. */
    void typeColourAndLetter (int typeNumber, juce::Colour& colour, char& letter) const override;

    /** "token: value" of the token evaluated as an expression; "" when that fails
        or the value reads as the token itself. Runs script code: only where the
        engine may run. */
    juce::String hoverText (const juce::String& token) override;

    /** The object of a row of that name; else the token's value: the Array or
        String class for arrays and texts, or the debuggable object it holds. */
    ObjectPtr getDebugInformationForName (const juce::String& token) override;


    /** The owner adds itself at every compile; no listener is ever called. */
    juce::Array<juce::WeakReference<Breakpoint::Listener>> breakpointListenerList;

private:
    static juce::String getAllocationFailureMessage();

    /** Called in a catch block: the message of the script error, thrown text
        or allocation failure being handled, the error located for `source`
        (null: its bare message). Anything else is thrown on. */
    juce::String currentFailure (const juce::Identifier* source) const;

    static void fail (juce::Result* result, const juce::String& message)
    {
        if (result != nullptr)
            *result = juce::Result::fail (message);
    }

    /** One entry point: holds the run lock (when it got it) and then opens the
        run with the time limit read under it. */
    struct Entry;

    juce::ReferenceCountedObjectPtr<RootObject> root;
    ScriptRunLock* runLock = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OrvaJavascriptEngine)
    JUCE_DECLARE_NON_COPYABLE (OrvaJavascriptEngine)
};

} // namespace orva
