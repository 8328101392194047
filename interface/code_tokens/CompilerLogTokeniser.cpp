#include "interface/code_tokens/CompilerLogTokeniser.h"
#include "interface/code_tokens/TokenColours.h"

namespace tamo
{
namespace jit
{

int CompilerLogTokeniser::readNextToken (juce::CodeDocument::Iterator& source)
{
    switch (source.nextChar())
    {
        case 'E': source.skipToEndOfLine(); return tokenType_error;
        case 'W': source.skipToEndOfLine(); return tokenType_warning;
        case 'P': source.skipToEndOfLine(); return tokenType_pass;

        case '-':
        {
            // A line break after the dash ends the token here: consuming it
            // would take the whole next line with the rest of this one.
            const auto next = source.peekNextChar();

            if (next == '\n' || next == '\r' || next == 0)
                return tokenType_process;

            source.skip();
            source.skipToEndOfLine();
            return next == '-' ? tokenType_verboseProcess : tokenType_process;
        }

        default:
            return tokenType_process;
    }
}

juce::CodeEditorComponent::ColourScheme CompilerLogTokeniser::getDefaultColourScheme()
{
    return orva::makeColourScheme ({
        { "Error", 0xffcc6666 },
        { "Warning", 0xffffff66 },
        { "Pass", 0xff66aa66 },
        { "Process", 0xffffffff },
        { "VerboseProcess", 0xffd3d3d3 },
        { "AsmJit", 0xff808080 }
    });
}

} // namespace jit
} // namespace tamo
