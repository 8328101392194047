// The engine frame: construction, entry points and their failure handling.

#include "engine/scripting/interpreter/ScriptBuiltIns.h"
#include "engine/scripting/interpreter/ScriptFunctions.h"
#include "engine/scripting/interpreter/ScriptNames.h"
#include "engine/scripting/interpreter/ScriptNodes.h"
#include "engine/scripting/interpreter/ScriptValueRelease.h"

namespace orva
{

// The built-in classes become plain root properties, which scripts look up by name like any other.
// MathClass goes through addApiClass() instead, so it is listed with the API classes that
// findApiClass() searches.
OrvaJavascriptEngine::OrvaJavascriptEngine (void* owner)
    : root (new RootObject())
{
    root->specialData->ownerProcessor = owner;

    using Root = RootObject;
    addNativeObject (Root::ObjectClass::getClassName(), new Root::ObjectClass());
    addNativeObject (Root::ArrayClass::getClassName(), new Root::ArrayClass());
    addNativeObject (Root::StringClass::getClassName(), new Root::StringClass());
    addNativeObject (Root::JSONClass::getClassName(), new Root::JSONClass());
    addNativeObject (Root::IntegerClass::getClassName(), new Root::IntegerClass());
    addApiClass (new Root::MathClass());
}

namespace
{
// Moving leaves void values behind under names that stay in the set, so the owner's own
// destruction later has nothing nested left to free.
void takeValues (juce::NamedValueSet& set, std::vector<juce::var>& values)
{
    for (int i = 0; i < set.size(); ++i)
        values.push_back (std::move (*set.getVarPointerAt (i)));
}

void takeValues (HeldVarTable& set, std::vector<juce::var>& values)
{
    for (auto& entry : set)
        values.push_back (entry.value.take());
}

// A namespace holds script values in more places than its registers and constants: each inline
// function also keeps its locals and its last return value. One left out here would be freed
// outside the common release.
void takeValues (OrvaJavascriptEngine::RootObject::JavascriptNamespace& ns, std::vector<juce::var>& values)
{
    for (int i = 0; i < RegisterStorage::numSlots; ++i)
        values.push_back (std::move (*ns.registerStorage.getValuePointer (i)));

    takeValues (ns.constantTable, values);

    for (auto* f : ns.inlineFunctionObjects)
    {
        takeValues (f->localProperties, values);
        values.push_back (f->lastReturnValue.take());
    }
}

// Only the kept values can be handed on. Those counted in numLost are no longer reachable from
// here, so they are just logged.
void takeKept (KeptCycles& kept, std::vector<juce::var>& values)
{
    for (auto& v : kept.values)
        values.push_back (std::move (v));

    if (kept.numLost > 0)
        juce::Logger::writeToLog (juce::String ((juce::int64) kept.numLost)
                                  + " script values that refer to themselves were more than could be kept and are not freed");
}
} // namespace

// Gathers the values of all scopes into one list before freeing any. The root has to stay alive
// until the release is over, because the containers being emptied and the globals object are
// reached through it.
OrvaJavascriptEngine::~OrvaJavascriptEngine()
{
    masterReference.clear();

    // function values that outlive the engine refuse to run (their nodes point into it)
    root->masterReference.clear();
    root->timeoutCounter = 0;
    root->specialData->clearDebugRows();

    // the script's values go first, all at once: values that refer to
    // themselves are freed too, and deep nesting without deep recursion
    std::vector<juce::var> values;
    auto& data = *root->specialData;
    takeValues (root->getProperties(), values);
    takeValues (data, values);

    for (auto* ns : data.namespaceList)
        takeValues (*ns, values);

    for (auto* c : data.callbackList)
    {
        takeValues (c->localValues, values);

        for (auto& v : c->parameterValues)
            values.push_back (v.take());

        takeKept (c->droppedCycles, values);
    }

    takeKept (root->droppedCycles, values);

    // Values still waiting for a deferred release join the same list, since no later
    // releaseDeferredValues() call can free them.
    for (auto& v : root->deferredValues.values)
        values.push_back (std::move (v));

    root->deferredValues.values.clear();

    ScriptValueRelease::release (values, juce::var (data.globalsObject.get()));

    root->specialData->clear();
    // Drops the engine's own reference only. The root is reference counted, so another holder can
    // keep it alive, but by now its data is cleared.
    root = nullptr;

    // the names its scripts made go with it, unless something still holds them
    ScriptNames::sweep();
}

OrvaJavascriptEngine::RootObject* OrvaJavascriptEngine::getRootObject() const noexcept
{
    return root.get();
}

void OrvaJavascriptEngine::addNativeObject (const juce::Identifier& name, const juce::var& object)
{
    root->setProperty (name, object);
}

// Null is ignored. Both lists grow by one entry per call, which keeps a class and its name at the
// same index; adding to one alone would shift every later pair.
void OrvaJavascriptEngine::addApiClass (ApiClass* apiClass)
{
    if (apiClass == nullptr)
        return;

    root->specialData->apiClassList.add (apiClass);
    root->specialData->apiClassNames.add (apiClass->objectTypeId());
}

// Linear search in the order of registration. addApiClass() doesn't look for duplicates, so of two
// classes with the same name the first one is found.
ApiClass* OrvaJavascriptEngine::findApiClass (const juce::Identifier& name) const
{
    for (auto* apiClass : root->specialData->apiClassList)
        if (apiClass->objectTypeId() == name)
            return apiClass;

    return nullptr;
}

// Scripts reach the object through the root property, while the engine uses the pointer in the
// special data, for instance in the destructor. Both have to be set together to refer to the same
// object.
void OrvaJavascriptEngine::setGlobalsObject (juce::DynamicObject* globals)
{
    static const juce::Identifier globalsId ("Globals");
    root->setProperty (globalsId, juce::var (globals));

    if (root->specialData->globalsObject.get() != globals)
        root->specialData->globalsObject = globals;
}

void OrvaJavascriptEngine::addCallback (const juce::Identifier& name, int numArgs, double bufferTime)
{
    root->specialData->callbackList.add (new RootObject::Callback (name, numArgs, bufferTime));
}

void OrvaJavascriptEngine::enableCallStackReport (bool shouldBeEnabled)
{
    root->withCallStack = shouldBeEnabled;
}

void OrvaJavascriptEngine::clearTimeoutCounter()
{
    root->timeoutCounter = 0;
}

// Adds to what is already there: 200 and then 300 on a cleared counter make 500.
void OrvaJavascriptEngine::addToTimeoutCounter (int milliseconds)
{
    root->timeoutCounter += milliseconds;
}

void OrvaJavascriptEngine::setDeferredReleaseRequest (DeferredReleaseRequest request, void* context) noexcept
{
    root->deferredReleaseRequest = request;
    root->deferredReleaseContext = context;
}

size_t OrvaJavascriptEngine::releaseDeferredValues()
{
    // Asked before the lock is taken, so the audio thread neither waits here nor frees anything.
    // Without a run lock no thread counts as the audio thread and the release goes ahead.
    if (runLock != nullptr && runLock->isAudioThread())
        return 0;

    // Held until the return: no run can add deferred values while they are being freed, and the
    // reported count below is read and written by one thread at a time.
    const ScriptRunLock::Scoped lock (runLock);
    auto& deferred = root->deferredValues;
    const auto freed = root->freeDeferredValues();
    // Read once, so that the logged difference and the stored count agree. With 12 counted and 9
    // reported, 3 are logged, and the next call stays silent until the count rises above 12.
    const auto inlineFrees = deferred.numFreedInline.load();

    if (inlineFrees != deferred.numFreedInlineReported)
    {
        juce::Logger::writeToLog (juce::String ((juce::int64) (inlineFrees - deferred.numFreedInlineReported))
                                  + " large script values were freed where the script dropped them:"
                                    " too many were waiting to be freed later");
        deferred.numFreedInlineReported = inlineFrees;
    }

    return freed;
}

// Takes no lock. The four counters are loaded one after the other, so while a script runs they may
// not belong to exactly the same moment.
OrvaJavascriptEngine::DeferredReleaseCounts OrvaJavascriptEngine::getDeferredReleaseCounts() const noexcept
{
    const auto& d = root->deferredValues;
    return { d.numDeferred.load(), d.numReleased.load(), d.numFreedInline.load(), d.numRequestsRefused.load() };
}

void OrvaJavascriptEngine::requestStop() noexcept
{
    root->requestStop();
}

juce::String OrvaJavascriptEngine::getAllocationFailureMessage()
{
    return "Out of memory";
}

juce::String OrvaJavascriptEngine::currentFailure (const juce::Identifier* source) const
{
    try
    {
        // Throws the exception being handled once more, to sort it by type in one place for all
        // entry points. Outside a catch block this would end the program.
        throw;
    }
    catch (const juce::String& message)
    {
        return message;
    }
    catch (const RootObject::Error& e)
    {
        return source != nullptr ? root->formatError (e, *source) : e.errorMessage;
    }
    catch (const std::bad_alloc&)
    {
        return getAllocationFailureMessage();
    }
    catch (const std::length_error&)
    {
        // Standard containers throw length_error when asked for more than they can ever hold, so
        // it is reported like failed memory.
        return getAllocationFailureMessage();
    }
}

const juce::String& OrvaJavascriptEngine::getBusyMessage()
{
    // Built at the first call; later calls return the same text without making a new one.
    static const juce::String text ("The script runs on another thread");
    return text;
}

juce::Result OrvaJavascriptEngine::execute (const juce::String& code, bool isInitCode)
{
    // The entry lives until the function returns, so failures are still turned into text under the
    // run lock. Script code must not be touched before isEntered() has been checked.
    const Entry entry (*this);

    if (! entry.isEntered())
        return juce::Result::fail (getBusyMessage());

    try
    {
        root->execute (code, isInitCode);
    }
    catch (...)
    {
        // Without a source the message carries no position. An exception of a type
        // currentFailure() doesn't know leaves this function instead of becoming a result.
        return juce::Result::fail (currentFailure (nullptr));
    }

    return juce::Result::ok();
}

juce::Result OrvaJavascriptEngine::executeLocated (const juce::String& code, bool isInitCode)
{
    const Entry entry (*this);

    if (! entry.isEntered())
        return juce::Result::fail (getBusyMessage());

    try
    {
        root->execute (code, isInitCode);
    }
    catch (const RootObject::Error& e)
    {
        auto place = "Line " + juce::String (e.lineNumber) + ", column " + juce::String (e.columnNumber);

        if (e.externalLocation.isNotEmpty() && ! e.externalLocation.contains ("()"))
            place = e.externalLocation + " - " + place;

        return juce::Result::fail (place + ": " + e.errorMessage);
    }
    catch (...)
    {
        return juce::Result::fail (currentFailure (nullptr));
    }

    return juce::Result::ok();
}

juce::var OrvaJavascriptEngine::evaluate (const juce::String& code, juce::Result* result)
{
    // Set first, so that an earlier failure in the caller's result doesn't survive a successful
    // call. A caller that passes null can't tell a failure from an expression whose value is
    // undefined.
    if (result != nullptr)
        *result = juce::Result::ok();

    const Entry entry (*this);

    if (! entry.isEntered())
    {
        fail (result, getBusyMessage());
        return juce::var::undefined();
    }

    try
    {
        return root->evaluate (code);
    }
    catch (...)
    {
        // With this source a script error goes through formatError() and comes out located, unlike
        // in execute().
        static const juce::Identifier source ("eval");
        fail (result, currentFailure (&source));
    }

    return juce::var::undefined();
}

} // namespace orva
