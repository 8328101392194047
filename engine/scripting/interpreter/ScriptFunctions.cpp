// Running inline functions, copying and writing script functions, and the
// inline-function lists of the namespaces.

#include "engine/scripting/interpreter/ScriptParser.h"

namespace orva
{

using InlineObject = Root::InlineFunction::Object;
using InlineCall = Root::InlineFunction::FunctionCall;

// Runs inline functions, copies script functions and looks functions up by name. An inline call
// stores its arguments in a call node and makes that node the function's currentCall; parameter
// references in the body read their values through it. Calls in a script use their own node, calls
// from native code the function's dynamicCall. After the body, finishCall() lets the locals go and
// resets currentCall, on failure too. When a namespace drops its functions they are emptied and
// marked as released, so a value that outlives them throws when called.
InlineObject::Object (const juce::Identifier& functionName, const juce::Array<juce::Identifier>& parameters)
    : name (functionName), parameterNames (parameters)
{
    juce::StringArray names;

    for (auto& p : parameterNames)
        names.add (p.toString());

    definitionText = name.toString() + "(" + names.joinIntoString (", ") + ")";
    // Made after parameterNames is set, as the node sizes its argument list from it. It must not
    // keep the function: the function owns the node, and the two would hold each other for ever.
    dynamicCall = std::make_unique<InlineCall> (CodeLocation(), this, false);
}

// The order matters. Weak references are cleared first, and the body and the value-call are
// destroyed while the other members still exist, because the destructor of a call node reads
// currentCall of its function.
InlineObject::~Object()
{
    masterReference.clear();
    currentCall = nullptr;
    body.reset();
    dynamicCall.reset();
}

void InlineObject::finishCall (Root& root) noexcept
{
    // Only the value-call's arguments are handled here; a call site lets go of its own. Resetting
    // them to undefined makes a later call with fewer values see undefined for the rest.
    for (auto& v : dynamicCall->argumentValues)
    {
        root.letGo (*v.storage());
        *v.storage() = juce::var::undefined();
    }

    // The values are let go in place, so the table isn't changed while it is walked.
    for (int i = 0; i < localProperties.size(); ++i)
        root.letGo (*localProperties.getVarPointerAt (i));

    currentCall = nullptr;
}

// Two parameters called with three values drop the third; called with one, the second stays
// undefined. The values are copied into the value-call, so the caller's array isn't read once the
// body runs.
juce::var InlineObject::callWithValues (const Scope& s, const juce::var* values, int numValues)
{
    // Tested before anything else: a released function has lost its body and would otherwise
    // quietly return undefined.
    if (released)
        throw juce::String (recompiledMessage());

    s.root->checkTimeout (dynamicCall->location);
    const ScriptCallDepth depth (*s.root, dynamicCall->location);
    const ScriptBodyRun run (numRunning);

    currentCall = dynamicCall.get();

    const auto n = juce::jmin (numValues, dynamicCall->argumentValues.size());

    for (int i = 0; i < n; ++i)
        dynamicCall->argumentValues.getReference (i) = values[i];

    auto r = Normal;

    try
    {
        if (body != nullptr)
            r = body->execute (s, lastReturnValue.storage());
    }
    catch (...)
    {
        // a body that fails lets go of its arguments and locals too
        const Root::FailureUnwinding unwinding (*s.root);
        finishCall (*s.root);
        throw;
    }

    finishCall (*s.root);

    // Without a return statement lastReturnValue may still hold the value of an earlier call, so
    // the body's status decides and not the stored value.
    return r == Return ? lastReturnValue.get() : juce::var::undefined();
}

// Copies arguments and locals into new objects for display. With no current call the value-call is
// read instead. Arrays and objects inside are shared with the script, not cloned.
juce::var InlineObject::createBreakpointScope() const
{
    auto* call = currentCall != nullptr ? currentCall : dynamicCall.get();

    if (call == nullptr)
        return {};

    auto* args = new juce::DynamicObject();
    // Wrapped at once, so that the var owns the new object while it is being filled; the locals
    // and the snapshot are treated alike.
    juce::var argsValue (args);

    for (int i = 0; i < parameterNames.size(); ++i)
        args->setProperty (parameterNames.getReference (i), i < call->argumentValues.size() ? call->argumentValues.getReference (i).get() : juce::var());

    auto* locals = new juce::DynamicObject();
    juce::var localsValue (locals);

    for (auto& local : localProperties)
        locals->setProperty (local.name, local.value);

    auto* snapshot = new juce::DynamicObject();
    juce::var result (snapshot);
    snapshot->setProperty ("args", argsValue);
    snapshot->setProperty ("locals", localsValue);
    return result;
}

//==============================================================================
InlineCall::FunctionCall (const CodeLocation& l, Object* f, bool keepsFunction)
    : Expression (l), functionReference (keepsFunction ? f : nullptr), function (f), numParameters (f->getNumParameters())
{
    // Filled up front, so the slots exist before a call and can be written through getReference().
    argumentValues.insertMultiple (0, juce::var::undefined(), numParameters);
}

InlineCall::~FunctionCall()
{
    // a call that ended in an error leaves itself as the current call
    if (function->currentCall == this)
        function->currentCall = nullptr;
}

// Evaluates the arguments in the caller's scope, then runs the body in that same scope. Surplus
// arguments at the call site are neither stored nor evaluated.
juce::var InlineCall::evaluate (const Scope& s)
{
    s.root->checkTimeout (location);
    const ScriptCallDepth depth (*s.root, location);

    auto& f = *function;
    const ScriptBodyRun run (f.numRunning);
    f.currentCall = this;

    const auto n = juce::jmin (numParameters, (int) arguments.size());

    for (int i = 0; i < n; ++i)
        argumentValues.getReference (i) = arguments[(size_t) i]->evaluate (s);

    const auto letGoOfArguments = [this, &s]
    {
        for (auto& v : argumentValues)
            s.root->letGo (*v.storage());
    };

    auto r = Normal;

    try
    {
        if (f.body != nullptr)
            r = f.body->execute (s, returnValue.storage());
    }
    catch (...)
    {
        // a body that fails lets go of its arguments and locals too
        const Root::FailureUnwinding unwinding (*s.root);
        f.finishCall (*s.root);
        letGoOfArguments();
        throw;
    }

    f.finishCall (*s.root);
    // Kept for the debug display, which shows the function's last value whichever call site
    // produced it.
    f.lastReturnValue = returnValue;
    letGoOfArguments();

    return r == Return ? returnValue.get() : juce::var::undefined();
}

juce::var Root::InlineFunction::ParameterReference::evaluate (const Scope& s)
{
    return *getValuePointer (s);
}

// Reads from whichever call is current, so one reference in the body serves every call site. An
// index without an argument gives the address of a static void value, not null.
const juce::var* Root::InlineFunction::ParameterReference::getValuePointer (const Scope&)
{
    static const juce::var voidValue;

    if (auto* call = function->currentCall)
        return juce::isPositiveAndBelow (index, call->argumentValues.size()) ? call->argumentValues.getReference (index).storage() : &voidValue;

    location.reportError ("Accessing parameter reference outside the function call");
    return &voidValue;
}

//==============================================================================
Root::FunctionObject::FunctionObject (const FunctionObject& other)
    : DynamicObject(), sourceText (other.sourceText), definingRoot (other.definingRoot)
{
    // without its root (the engine is gone) the names resolve at run time
    RootObject::Ptr root (definingRoot.get());

    if (root == nullptr)
        root = new RootObject();

    ScriptParser parser (sourceText, {}, root->specialData.get());

    // the source text of a named function begins with its name
    if (parser.currentType == ScriptTokens::identifier)
        parser.skip();

    parser.parseParameterListAndBody (*this);
}

// Changes only the signature shown; sourceText, from which copies and the written form are made,
// stays as it is.
void Root::FunctionObject::setName (const juce::Identifier& newName)
{
    juce::StringArray names;

    for (auto& p : parameterNames)
        names.add (p.toString());

    signatureText = newName.toString() + "(" + names.joinIntoString (", ") + ")";
}

juce::DynamicObject::Ptr Root::FunctionObject::clone()
{
    return new FunctionObject (*this);
}

// Writes the function's source, not JSON data; the formatting arguments have no effect.
void Root::FunctionObject::writeAsJSON (juce::OutputStream& out, int, bool, int)
{
    out << "function " << sourceText;
}

//==============================================================================
Root::JavascriptNamespace::JavascriptNamespace (const juce::Identifier& id) : namespaceId (id) {}

Root::JavascriptNamespace::~JavascriptNamespace()
{
    // a body that calls its own function (or one that calls back) keeps it alive
    clearInlineFunctions();
}

void Root::JavascriptNamespace::clearInlineFunctions()
{
    // The functions are emptied before the list is cleared. Destroying a body may release
    // references to other functions, or to this one, and the list keeps them alive until the loop
    // is done.
    for (auto* f : inlineFunctionObjects)
    {
        f->released = true;
        f->body.reset();
        f->bodyTexts = nullptr;
        f->lastReturnValue = juce::var();
        f->localProperties.clear();
    }

    inlineFunctionObjects.clear();
}

Root::InlineFunction::Object* Root::JavascriptNamespace::findInlineFunction (const juce::Identifier& functionName) const noexcept
{
    for (auto* f : inlineFunctionObjects)
        if (f->name == functionName)
            return f;

    return nullptr;
}

// Splits at the first dot: "Synth.play" looks for "play" in the namespace "Synth". Names such as
// ".play" or "Synth." lack one half and give null.
Root::InlineFunction::Object* Root::OrvaSpecialData::findInlineFunction (const juce::String& functionName)
{
    if (functionName.isEmpty())
        return nullptr;

    // The qualified call is needed: the plain name would find this method again and never end.
    if (! functionName.containsChar ('.'))
        return JavascriptNamespace::findInlineFunction (functionName);

    const auto namespaceName = functionName.upToFirstOccurrenceOf (".", false, false);
    const auto member = functionName.fromFirstOccurrenceOf (".", false, false);

    if (namespaceName.isEmpty() || member.isEmpty())
        return nullptr;

    if (auto* ns = findNamespace (namespaceName))
        return ns->findInlineFunction (member);

    return nullptr;
}

} // namespace orva
