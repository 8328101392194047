#pragma once

#include "engine/dsp_language/compiler/BaseCompiler.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace tamo
{
namespace jit
{

/** Colours the DSP compiler's log and the debug output of compiled code in a
    read-only code view. A line that starts with "E", "W" or "P" is one token
    of the error, warning or pass kind; one that starts with "--" is verbose
    progress and one that starts with another "-" is progress, both to the end
    of the line. Any other character is a one-character progress token, so an
    "E", "W", "P" or "-" later in a line starts a token that takes the rest of
    it. The compiler's "ERROR: ", "WARNING: " and "-- " lines are so coloured
    whole. No state; any thread that owns the document.
*/
class CompilerLogTokeniser : public juce::CodeTokeniser
{
public:
    /** The token types: the compiler's message levels. */
    enum TokenType
    {
        tokenType_error = BaseCompiler::ErrorMessage,
        tokenType_warning = BaseCompiler::WarningMessage,
        tokenType_pass = BaseCompiler::PassMessage,
        tokenType_process = BaseCompiler::ProcessMessage,
        tokenType_verboseProcess = BaseCompiler::VerboseProcessMessage,
        /** Never read; its colour completes the scheme. */
        tokenType_asmJit = BaseCompiler::AsmJitMessage
    };

    CompilerLogTokeniser() = default;
    ~CompilerLogTokeniser() override = default;

    /** Consumes one token and returns its type; a process token without
        consuming anything at the end of the text. */
    int readNextToken (juce::CodeDocument::Iterator& source) override;

    /** The six token types in order, with their names and colours. */
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompilerLogTokeniser)
};

} // namespace jit
} // namespace tamo
