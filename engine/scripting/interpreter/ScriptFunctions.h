#pragma once

// Inline functions: bodies that run in the caller's scope, with parameters read
// from the running call node and locals kept in the function object.

#include "engine/scripting/interpreter/ScriptNodes.h"
#include "engine/scripting/interpreter/ScriptStack.h"

namespace orva
{

struct OrvaJavascriptEngine::RootObject::InlineFunction::Object : public juce::DynamicObject,
                                                                 public DebugableObjectBase,
                                                                 public OrvaJavascriptEngine::CyclicReferenceCheckBase
{
    using Ptr = juce::ReferenceCountedObjectPtr<Object>;

    juce::Identifier objectTypeId() const override { return "InlineFunction"; }
    juce::String displayName() const override { return definitionText; }
    juce::String valueText() const override { return scriptValueText (lastReturnValue); }
    juce::String dataTypeText() const override { return DebugableObject::getVarTypeText (lastReturnValue); }
    juce::AttributedString descriptionText() const override { return ApiProviderBase::createDescriptionText (commentText, parameterNames); }
    SourceLocation sourceLocation() const override;

    Object (const juce::Identifier& functionName, const juce::Array<juce::Identifier>& parameters);
    ~Object() override;

    int getNumParameters() const noexcept { return parameterNames.size(); }

    /** Runs the body in the given scope with the values as arguments (values
        beyond the parameter count are dropped). */
    juce::var callWithValues (const Scope& s, const juce::var* values, int numValues);

    /** Ends a call: lets go of the value-call's arguments and the locals. */
    void finishCall (Root& root) noexcept;

    /** The running call's arguments and the locals, as "args" and "locals"; void when idle. */
    juce::var createBreakpointScope() const;

    juce::Identifier name;
    juce::Array<juce::Identifier> parameterNames;
    SourceTexts::Ptr bodyTexts; // released after the body (see the destructor)
    std::unique_ptr<Statement> body;
    juce::String definitionText;
    juce::String commentText;
    HeldVar lastReturnValue { juce::var::undefined() };
    FunctionCall* currentCall = nullptr;
    std::unique_ptr<FunctionCall> dynamicCall;
    HeldVarTable localProperties;
    ScriptSourceLocation definitionLocation;

    /** Calls of the function that have begun and not ended: its body can't be
        replaced meanwhile. */
    int numRunning = 0;

    /** Set when the engine let the function go: a value that outlives it can't run. */
    bool released = false;
};

/** A call site of an inline function; it holds the argument values while the body runs. */
struct OrvaJavascriptEngine::RootObject::InlineFunction::FunctionCall : public Expression
{
    /** Call sites of the parser keep the function alive; the function's own value-call does not. */
    FunctionCall (const CodeLocation& l, Object* f, bool keepsFunction);
    ~FunctionCall() override;

    juce::var evaluate (const Scope&) override;

    Object::Ptr functionReference;
    Object* function;
    std::vector<ExpPtr> arguments;
    juce::Array<HeldVar> argumentValues;
    HeldVar returnValue;
    int numParameters;
};

struct OrvaJavascriptEngine::RootObject::InlineFunction::ParameterReference : public Expression
{
    ParameterReference (const CodeLocation& l, Object* f, int i) noexcept : Expression (l), function (f), index (i) {}

    juce::var evaluate (const Scope&) override;
    const juce::var* getValuePointer (const Scope&) override;

    Object* function;
    int index;
};

/** A "local" of an inline function. */
struct InlineLocalReference : public Root::Expression
{
    InlineLocalReference (const Root::CodeLocation& l, Root::InlineFunction::Object* f, const juce::Identifier& n) noexcept
        : Expression (l), function (f), name (n)
    {
    }

    juce::var evaluate (const Root::Scope&) override { return function->localProperties[name]; }
    void assign (const Root::Scope&, const juce::var& v) override { function->localProperties.set (name, v); }
    juce::var* getStoragePointer (const Root::Scope&) override { return function->localProperties.getVarPointer (name); }
    const void* getStorageKey() const noexcept override { return name.getCharPointer().getAddress(); }

    Root::InlineFunction::Object* function;
    juce::Identifier name;
};

struct InlineLocalStatement : public Root::Statement
{
    InlineLocalStatement (const Root::CodeLocation& l, Root::InlineFunction::Object* f, const juce::Identifier& n, ExpPtr init) noexcept
        : Statement (l), function (f), name (n), initialiser (std::move (init))
    {
    }

    Root::StatementResult execute (const Root::Scope& s, juce::var*) override
    {
        function->localProperties.set (name, initialiser->evaluate (s));
        return Root::Normal;
    }

    Root::InlineFunction::Object* function;
    juce::Identifier name;
    ExpPtr initialiser;
};

/** Counts nested script calls and checks the stack left, so that runaway
    recursion is a located error, not a stack overflow. */
struct ScriptCallDepth
{
    ScriptCallDepth (Root& root, const Root::CodeLocation& location) : depth (root.callDepth)
    {
        if (depth >= Root::maxCallDepth)
            location.throwError ("Too many nested function calls");

        ScriptStack::check (location);

        ++depth;
    }

    ~ScriptCallDepth() { --depth; }

    int& depth;

    JUCE_DECLARE_NON_COPYABLE (ScriptCallDepth)
};

/** The error of a call of a function value whose engine was recompiled or deleted. */
inline const char* recompiledMessage() noexcept { return "The function's script was recompiled: it can't be called any more"; }

/** Counts a run of a body that a nested "exec" must not replace. */
struct ScriptBodyRun
{
    explicit ScriptBodyRun (int& counter) noexcept : count (counter) { ++count; }
    ~ScriptBodyRun() { --count; }

    int& count;

    JUCE_DECLARE_NON_COPYABLE (ScriptBodyRun)
};

} // namespace orva
