// Fuzz target for the compiler's front door: any bytes compile into a class
// or give one located error text, never a crash, a throw or a leak; a formula
// gives a valid function or an error.

#include "engine/dsp_language/compiler/JitExpression.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace tamo;
    using namespace tamo::jit;

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    // Plain, and with every optimisation pass and the built-in types
    // (containers, events).
    for (const bool full : { false, true })
    {
        GlobalScope memory;

        if (full)
            for (const char* pass : { "ConstantFolding", "DeadCodeElimination", "Inlining", "BinaryOpOptimisation" })
                memory.addOptimization (pass);

        Compiler compiler (memory);

        if (full)
            compiler.registerBuiltinTypes();

        auto obj = compiler.compileJitObject (text);
        const auto error = compiler.getErrorMessage();

        if (! obj.isValid())
            std::abort();

        if (error.isNotEmpty() && ! error.startsWith ("Line "))
            std::abort();

        if (error.isNotEmpty() && ! obj.getClass()->functions.isEmpty())
            std::abort();

        for (const auto& f : obj.getClass()->functions)
            if (f.function == nullptr)
                std::abort();
    }

    JitExpression expression (text, nullptr);

    if (expression.isValid() != expression.getErrorMessage().isEmpty())
        std::abort();

    if (! expression.isValid() && expression.getValue (0.5) != 0.5)
        std::abort();

    return 0;
}
