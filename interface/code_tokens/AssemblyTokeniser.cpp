#include "interface/code_tokens/AssemblyTokeniser.h"
#include "interface/code_tokens/TokenColours.h"

namespace tamo
{
namespace jit
{

namespace
{
/** Consumes up to and including the next whitespace character, or to the end. */
void skipWord (juce::CodeDocument::Iterator& source)
{
    while (! source.isEOF())
    {
        if (juce::CharacterFunctions::isWhitespace (source.nextChar()))
            return;
    }
}
} // namespace

int AssemblyTokeniser::readNextToken (juce::CodeDocument::Iterator& source)
{
    const auto c = source.nextChar();

    if (c == ';')
    {
        source.skipToEndOfLine();
        return tokenType_comment;
    }

    int type = tokenType_unknown;

    if (c >= '0' && c <= '9')
        type = tokenType_number;
    else if (c == 'L' || c == '[')
        type = tokenType_location;
    else if (c >= 'a' && c <= 'z')
        type = tokenType_instruction;
    else if (c == '.')
        type = tokenType_label;

    if (type != tokenType_unknown)
        skipWord (source);

    return type;
}

juce::CodeEditorComponent::ColourScheme AssemblyTokeniser::getDefaultColourScheme()
{
    return orva::makeColourScheme ({
        { "Unknown", 0xffbbbbbb },
        { "Comment", 0xff88cc88 },
        { "Location", 0xffddbb77 },
        { "Number", 0xffffbbbb },
        { "Label", 0xffffffff },
        { "Instruction", 0xffbbbbff }
    });
}

} // namespace jit
} // namespace tamo
