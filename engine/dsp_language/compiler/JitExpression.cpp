/*
 * Compiles source text at run time: a formula of input becomes a native get function, and a whole
 * class becomes a handle that gives out its functions by name. The formula is first parsed alone,
 * and it is pasted into the source of get only when that finds one expression with nothing after
 * it. Errors are kept as text, and after one f stays empty, so getValue returns its input
 * unchanged.
 */
#include "engine/dsp_language/compiler/JitExpression.h"

namespace tamo
{
using namespace jit;

JitExpression::JitExpression (const juce::String& expression, DebugHandler* handler)
{
    errorMessage = checkSingleExpression (expression);

    if (errorMessage.isNotEmpty())
    {
        if (handler != nullptr)
            handler->logMessage ("ERROR: " + errorMessage + "\n");

        return;
    }

    Compiler c (memory);

    if (handler != nullptr)
        c.setDebugHandler (handler);

    obj = c.compileJitObject ("double get(double input){ return " + expression + ";}");
    errorMessage = c.getErrorMessage();

    if (errorMessage.isEmpty())
    {
        f = obj["get"];

        if (handler != nullptr)
            memory.addDebugHandler (handler);
    }
}

JitExpression::~JitExpression()
{
    // Both are cleared while memory, the scope they were compiled in, still exists.
    f = {};
    obj = {};
}

juce::String JitExpression::checkSingleExpression (const juce::String& expression)
{
    NamespaceHandler h;
    memory.registerFunctionClasses (h);
    h.switchToNamespace ({});
    h.addSymbol (QualifiedId::fromString ("input"), TypeDesc (Types::Double), NamespaceHandler::SymbolType::Variable);
    BaseCompiler bc (h);

    // Declared outside the try block because the error refers to positions in this text and is
    // asked for its line in the handler.
    const auto text = expression.toStdString();

    try
    {
        FunctionParser p (&bc, text.c_str(), text.c_str(), (int) expression.length());
        p.parseExpression();

        // A leftover token means the text holds more than one expression: "input; 5" stops at the
        // semicolon and is refused.
        if (p.currentType != JitTokens::eof)
            p.location.throwError ("Found " + ParserHelpers::getTokenName (p.currentType) + " after the expression");
    }
    catch (ParserHelpers::CodeLocation::Error& e)
    {
        return e.toString();
    }
    catch (...)
    {
        return "Line 1: Can't read the expression";
    }

    return {};
}

juce::String JitExpression::convertToExportedCode (const juce::String& text)
{
    return text.replace ("Math.", "omath::");
}

//==============================================================================
ExpressionFunction::Ptr ExpressionFunction::create (const juce::String& expression, DebugHandler* handler)
{
    return new JitExpression (expression, handler);
}

namespace
{
struct CompiledClass : public CompiledClassHandle
{
    void* getFunctionPointer (const juce::Identifier& name) const override { return obj[name].function; }
    const JitObject& getJitObject() const noexcept override { return obj; }

    JitObject obj;
};
} // namespace

std::unique_ptr<CompiledClassHandle> CompiledClassHandle::compile (GlobalScope& scope, const juce::String& code,
                                                                  juce::String& errorMessage)
{
    auto result = std::make_unique<CompiledClass>();
    Compiler c (scope);
    c.registerBuiltinTypes();
    result->obj = c.compileJitObject (code);
    errorMessage = c.getErrorMessage();
    // The handle is returned even when compilation failed, so errorMessage is what tells success.
    return result;
}

} // namespace tamo
