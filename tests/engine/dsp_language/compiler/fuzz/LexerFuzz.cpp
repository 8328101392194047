// Fuzz target for source text of the DSP language: lexing any bytes ends in
// eof or a located error inside the text, and reading a literal at any token
// gives a finite value or an error.

#include "engine/dsp_language/compiler/Lexer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace tamo::jit;
    using namespace tamo::jit::ParserHelpers;

    // The lexer reads zero-terminated text: whatever follows a zero byte is never read.
    const std::string text (reinterpret_cast<const char*> (data), size);
    const char* start = text.c_str();
    const auto length = std::strlen (start);

    auto checkError = [&] (const CodeLocation::Error& e)
    {
        if (e.program != start || e.position < start || e.position > start + length)
            std::abort();

        (void) e.toString();
    };

    try
    {
        TokenIterator it (start, start, (int) length);

        // Every token consumes at least one byte.
        for (size_t steps = 0; it.currentType != JitTokens::eof; ++steps)
        {
            if (steps > length)
                std::abort();

            if (it.location.location < start || it.location.location > start + length)
                std::abort();

            TokenIterator literal (it);

            try
            {
                const auto v = literal.parseLiteralValue();

                if (! std::isfinite (v.toDouble()) && v.getType() != tamo::Types::Integer)
                    std::abort();
            }
            catch (const CodeLocation::Error& e)
            {
                checkError (e);
            }

            it.skip();
        }
    }
    catch (const CodeLocation::Error& e)
    {
        checkError (e);
    }

    return 0;
}
