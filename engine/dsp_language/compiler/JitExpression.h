#pragma once

#include "engine/dsp_language/api/CodeSeams.h"
#include "engine/dsp_language/compiler/ClassCompiler.h"

namespace tamo
{

/** A formula of the one variable "input" compiled to a native function of a
    double. Exactly one expression is accepted: property text never becomes
    more code than that. Immutable after construction. */
class JitExpression : public ExpressionFunction
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<JitExpression>;

    JitExpression (const juce::String& expression, jit::DebugHandler* handler);
    ~JitExpression() override;

    double getValue (double input) const noexcept override
    {
        return f.function != nullptr ? getValueUnchecked (input) : input;
    }

    double getValueUnchecked (double input) const noexcept
    {
        return reinterpret_cast<double (*) (double)> (f.function) (input);
    }

    bool isValid() const noexcept override { return f.function != nullptr; }
    juce::String getErrorMessage() const override { return errorMessage; }

    /** The text with every "Math." replaced by the exported math namespace. */
    static juce::String convertToExportedCode (const juce::String& text);

private:
    /** The located error when the text is not exactly one expression. */
    juce::String checkSingleExpression (const juce::String& expression);

    juce::String errorMessage;
    jit::GlobalScope memory;
    jit::JitObject obj;
    jit::FunctionDesc f;
};

} // namespace tamo
