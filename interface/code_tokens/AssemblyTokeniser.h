#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace tamo
{
namespace jit
{

/** Colours the machine code listing of the DSP compiler in a read-only code
    view. The first character decides the kind: ";" starts a comment that
    takes the rest of the line; a digit a number, "L" or "[" a location, a
    lower-case letter an instruction (mnemonic or operand) and "." a label,
    each running up to and including the next whitespace character. Any
    other character is a one-character token of the unknown kind. No state;
    any thread that owns the document.
*/
class AssemblyTokeniser : public juce::CodeTokeniser
{
public:
    enum TokenType
    {
        tokenType_unknown = 0,
        tokenType_comment,
        tokenType_location,
        tokenType_number,
        tokenType_label,
        tokenType_instruction
    };

    AssemblyTokeniser() = default;
    ~AssemblyTokeniser() override = default;

    /** Consumes one token and returns its type; an unknown token without
        consuming anything at the end of the text. */
    int readNextToken (juce::CodeDocument::Iterator& source) override;

    /** The six token types in order, with their names and colours. */
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AssemblyTokeniser)
};

} // namespace jit
} // namespace tamo
