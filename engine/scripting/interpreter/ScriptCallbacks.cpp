// Callbacks, calls of script functions from native code, and the engine's
// inline-function and include lookups.

#include "engine/scripting/interpreter/ScriptParser.h"
#include "engine/scripting/interpreter/ScriptValueRelease.h"

#include <cstring>

namespace orva
{

// Runs the bodies of callbacks and script functions for native code, and answers its lookups of
// inline functions and included files. Native code stores arguments in a callback's parameter
// slots, then runs it by index; a call of a function value passes its arguments directly. Both
// paths make an Entry first and give up with the busy message when it isn't entered. Errors thrown
// by a script are caught here and turned into a failed Result, except in invokeFunctionValue(),
// which lets them pass to its caller. After a run the arguments and locals are let go, also when
// the run failed.
juce::var Root::Callback::perform (RootObject* root)
{
    // Starts as undefined, so a body that never returns a value, or a missing body, gives
    // undefined and not void.
    juce::var returnValue (juce::var::undefined());
    // Counts this run until the function is left, by an exception too, so the body isn't replaced
    // while it executes.
    const ScriptBodyRun run (numRunning);

    if (body != nullptr)
        body->execute (Scope (root, root, Scope::HeldByCaller()), &returnValue); // the engine holds the root

    return returnValue;
}

// Empties the locals, then the first numArgs parameters. A plain value is just overwritten, an
// array or object is handed to the release code, which reports whether it could be freed. The root
// may be null: the value is then let go at once, with no way to defer it.
void Root::Callback::clearLocalValues (RootObject* root) noexcept
{
    // a value that leads back to itself would never be freed: it waits for the
    // engine's end; only arrays and objects can, anything else is simply dropped
    auto drop = [this, root] (juce::var& value)
    {
        if (! value.isObject() && ! value.isArray())
        {
            value = juce::var();
            return;
        }

        const bool freed = root != nullptr ? root->letGoOrDefer (value, nullptr, nullptr) : ScriptValueRelease::letGo (value);

        // What couldn't be freed moves to droppedCycles, so the slot no longer owns it and is
        // ready for the next run.
        if (! freed)
            droppedCycles.keep (std::move (value));

        value = juce::var();
    };

    // dropping a value changes no local: the set stays as it is meanwhile
    for (auto* local = localValues.begin(), *end = localValues.end(); local != end; ++local)
        drop (*local->value.storage());

    // The flag alone isn't enough, since the script may have assigned to the parameter. The slot's
    // bytes are compared with those noted in setHeldParameter(): if they still match, the slot
    // refers to the caller's object and a plain drop will do. After an assignment of another
    // object they differ, and the new value takes the full route through drop().
    for (int i = 0; i < numArgs; ++i)
    {
        auto& value = *parameterValues[i].storage();

        // still the value its caller holds: dropping it frees nothing
        if (parameterHeldByCaller[i] && value.isObject()
            && std::memcmp (static_cast<const void*> (&value), heldParameterBytes[i], sizeof (juce::var)) == 0)
        {
            value = juce::var();
            continue;
        }

        drop (value);
    }
}

// Stores an argument that the caller goes on holding until the locals are cleared. The bytes of
// the var are kept as a mark of identity only: they own no reference and must not be used as a
// value.
void Root::Callback::setHeldParameter (int index, const juce::var& value)
{
    parameterValues[index] = value;
    // Numbers, strings and other plain values gain nothing from the shortcut, so they are not
    // flagged and their bytes are not noted.
    parameterHeldByCaller[index] = value.isObject();

    if (parameterHeldByCaller[index])
        std::memcpy (heldParameterBytes[index], static_cast<const void*> (&value), sizeof (juce::var));
}

//==============================================================================
void OrvaJavascriptEngine::setCallbackArgument (int callbackIndex, int argumentIndex, const juce::var& value)
{
    auto& callbacks = root->specialData->callbackList;
    jassert (juce::isPositiveAndBelow (callbackIndex, callbacks.size()));
    jassert (juce::isPositiveAndBelow (argumentIndex, RootObject::Callback::maxParameters));

    if (auto* callback = callbacks.getObjectPointer (callbackIndex))
        if (juce::isPositiveAndBelow (argumentIndex, RootObject::Callback::maxParameters))
        {
            // Clears the flag that an earlier setHeldCallbackArgument() may have left on this
            // slot; otherwise clearLocalValues() would compare the new value with old bytes.
            callback->parameterValues[argumentIndex] = value;
            callback->parameterHeldByCaller[argumentIndex] = false;
        }
}

void OrvaJavascriptEngine::setHeldCallbackArgument (int callbackIndex, int argumentIndex, const juce::var& value)
{
    auto& callbacks = root->specialData->callbackList;
    jassert (juce::isPositiveAndBelow (callbackIndex, callbacks.size()));
    jassert (juce::isPositiveAndBelow (argumentIndex, RootObject::Callback::maxParameters));

    if (auto* callback = callbacks.getObjectPointer (callbackIndex))
        if (juce::isPositiveAndBelow (argumentIndex, RootObject::Callback::maxParameters))
            callback->setHeldParameter (argumentIndex, value);
}

// Runs the callback with the arguments set before and returns its value. An index out of range, a
// callback without a definition, a busy engine and a failed run give void. The first two leave the
// result untouched, so a caller can't tell them from success by the result alone.
juce::var OrvaJavascriptEngine::runCallback (int callbackIndex, juce::Result* result)
{
    auto& callbacks = root->specialData->callbackList;
    jassert (juce::isPositiveAndBelow (callbackIndex, callbacks.size()));

    auto* callback = callbacks.getObjectPointer (callbackIndex);

    if (callback == nullptr)
        return {};

    // Arguments may have been stored although the script defines no such callback: they are let go
    // here, or they would be held on to.
    if (! callback->isDefined())
    {
        callback->clearLocals();
        return {};
    }

    const Entry entry (*this);

    if (! entry.isEntered())
    {
        fail (result, getBusyMessage());
        return {};
    }

    try
    {
        auto value = callback->perform (root.get());

        // a result that is ok already is left as it is
        if (result != nullptr && result->failed())
            *result = juce::Result::ok();

        // The value is taken before the clean-up and holds its own reference, so clearing a local
        // that refers to the same object doesn't free it.
        callback->clearLocals (root.get());
        return value;
    }
    catch (...)
    {
        fail (result, currentFailure (&callback->name));
    }

    // the failed run's locals: large ones are freed later
    const RootObject::FailureUnwinding unwinding (*root);
    callback->clearLocals (root.get());
    return {};
}

// Calls an inline function, and no other kind of function value, with exactly as many arguments as
// it declares. An argumentCount of -1 stands for the declared number: for a function of two
// parameters it becomes 2, and the call is refused if the array holds fewer than two values. Spare
// values in the array are ignored.
juce::var OrvaJavascriptEngine::callFunctionFromOutside (const juce::var& function, const juce::Array<juce::var>& arguments,
                                                         juce::Result* result, int argumentCount)
{
    auto* f = dynamic_cast<RootObject::InlineFunction::Object*> (function.getObject());

    if (f == nullptr)
    {
        if (result != nullptr)
            *result = juce::Result::fail ("No valid function");

        return {};
    }

    if (argumentCount == -1)
        argumentCount = f->getNumParameters();

    // The second test protects the read through arguments.begin() below, which passes a bare
    // pointer and a count.
    if (argumentCount != f->getNumParameters() || argumentCount > arguments.size())
    {
        if (result != nullptr)
            *result = juce::Result::fail ("Argument amount mismatch.");

        return {};
    }

    // Set before the run, so that only a failure further down changes it.
    if (result != nullptr)
        *result = juce::Result::ok();

    // the function stays alive while it runs, even if the script drops it
    const RootObject::InlineFunction::Object::Ptr keepAlive (f);

    const Entry entry (*this);

    if (! entry.isEntered())
    {
        fail (result, getBusyMessage());
        return {};
    }

    try
    {
        return f->callWithValues (RootObject::Scope (nullptr, root.get(), root.get()), arguments.begin(), argumentCount);
    }
    catch (...)
    {
        fail (result, currentFailure (&f->name));
        const RootObject::FailureUnwinding unwinding (*root);
        f->finishCall (*root);
    }

    return {};
}

juce::var OrvaJavascriptEngine::callFunctionObjectDirect (const juce::var& function, const juce::var::NativeFunctionArgs& args,
                                                          juce::Result* result)
{
    if (result != nullptr)
        *result = juce::Result::ok();

    // invokeFunctionValue() opens the run
    try
    {
        return invokeFunctionValue (function, args);
    }
    catch (...)
    {
        static const juce::Identifier source ("function");
        fail (result, currentFailure (&source));
    }

    return {};
}

// Runs either kind of script function and throws on failure, the busy message included, as it has
// no result to fill. A value that is no script function gives void.
juce::var OrvaJavascriptEngine::invokeFunctionValue (const juce::var& function, const juce::var::NativeFunctionArgs& args)
{
    // Restores the previous value and doesn't just clear the flag: when one external call leads to
    // another, the flag must stay set after the inner one ends.
    struct FlagRestorer
    {
        explicit FlagRestorer (bool& f) noexcept : flag (f), previous (f) { flag = true; }
        ~FlagRestorer() { flag = previous; }
        bool& flag;
        bool previous;
    } restorer (externalCallInProgress);

    const Entry entry (*this);

    if (! entry.isEntered())
        throw getBusyMessage();

    const RootObject::Scope scope (nullptr, root.get(), root.get());

    if (auto* fo = dynamic_cast<RootObject::FunctionObject*> (function.getObject()))
    {
        const juce::var keepAlive (function);
        // Needed for this kind only: callWithValues() in the branch below counts its own depth,
        // and a second count there would halve the nesting allowed.
        const ScriptCallDepth depth (*root, {});
        return fo->invoke (scope, args);
    }

    if (auto* f = dynamic_cast<RootObject::InlineFunction::Object*> (function.getObject()))
    {
        const juce::var keepAlive (function);
        return f->callWithValues (scope, args.arguments, args.numArguments);
    }

    return {};
}

// A value without an object gives a null pointer, for which both casts yield null, so it needs no
// test of its own.
bool OrvaJavascriptEngine::isScriptFunction (const juce::var& value)
{
    auto* o = value.getObject();
    return dynamic_cast<RootObject::FunctionObject*> (o) != nullptr
        || dynamic_cast<RootObject::InlineFunction::Object*> (o) != nullptr;
}

int OrvaJavascriptEngine::getInlineFunctionParameterCount (const juce::var& value)
{
    if (auto* f = dynamic_cast<RootObject::InlineFunction::Object*> (value.getObject()))
        return f->getNumParameters();

    return -1;
}

// Takes a plain name or "Namespace.name" and gives void when nothing matches. The returned var
// shares ownership, so the function object can outlive the engine's own list, though it can't be
// run once released.
juce::var OrvaJavascriptEngine::findInlineFunction (const juce::String& name) const
{
    if (auto* f = root->specialData->findInlineFunction (name))
        return juce::var (f);

    return {};
}

// Root functions come first under their bare names, then those of the namespaces with their
// prefix, in the form findInlineFunction() accepts.
juce::StringArray OrvaJavascriptEngine::listOneParameterInlineFunctions() const
{
    juce::StringArray names;
    auto& data = *root->specialData;
    data.collectInlineFunctionNames (1, names);

    for (auto* ns : data.namespaceList)
        ns->collectInlineFunctionNames (1, names);

    return names;
}

// Null is accepted: the debug rows then resolve file names without a script folder.
void OrvaJavascriptEngine::setIncludeSource (ScriptIncludeSource* source)
{
    root->specialData->includeSource = source;
}

int OrvaJavascriptEngine::includeCount() const
{
    return (int) root->specialData->includeList.size();
}

// The index must lie from 0 to includeCount() - 1, as for the two lookups below; the list itself
// is read without a further test.
juce::File OrvaJavascriptEngine::includeFileAt (int index) const
{
    jassert (juce::isPositiveAndBelow (index, includeCount()));
    return root->specialData->includeList[(size_t) index]->file;
}

juce::Result OrvaJavascriptEngine::includeResultAt (int index) const
{
    jassert (juce::isPositiveAndBelow (index, includeCount()));
    return root->specialData->includeList[(size_t) index]->result;
}

juce::String OrvaJavascriptEngine::includeNameAt (int index) const
{
    jassert (juce::isPositiveAndBelow (index, includeCount()));
    return root->specialData->includeList[(size_t) index]->name;
}

} // namespace orva
