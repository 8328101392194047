#pragma once

#include <juce_core/juce_core.h>

namespace tamo
{
namespace jit
{
class GlobalScope;
class DebugHandler;
class JitObject;
} // namespace jit

/** What the node graph sees of a compiled formula of one input: a value
    function safe to call from the audio thread, and the compile error. */
class ExpressionFunction : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ExpressionFunction>;

    ~ExpressionFunction() override = default;

    /** The formula's value; the input itself when it did not compile. Lock-free. */
    virtual double getValue (double input) const noexcept = 0;
    virtual bool isValid() const noexcept = 0;

    /** Empty, or "Line n: ..." */
    virtual juce::String getErrorMessage() const = 0;

    /** Compiles the formula over "input" at once (on the calling thread). */
    static Ptr create (const juce::String& expression, jit::DebugHandler* handler = nullptr);
};

/** What a code node asks of the compiler: compile a class source, and find
    its functions by name. The class stays alive while the object is held. */
class CompiledClassHandle
{
public:
    virtual ~CompiledClassHandle() = default;

    /** The native entry of a top-level function, or null. */
    virtual void* getFunctionPointer (const juce::Identifier& name) const = 0;

    /** The compiled class with its functions' signatures (invalid after a failed compile). */
    virtual const jit::JitObject& getJitObject() const noexcept = 0;

    /** Compiles over the scope, with the built-in types (PrepareSpecs,
        OrvaEvent, ...); the error text is empty on success. Never throws. */
    static std::unique_ptr<CompiledClassHandle> compile (jit::GlobalScope& scope, const juce::String& code,
                                                         juce::String& errorMessage);
};

} // namespace tamo
