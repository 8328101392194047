#include "interface/code_tokens/AssemblyTokeniser.h"
#include "interface/paths/TamoPathFactory.h"

#include "engine/dsp_language/compiler/ClassCompiler.h"

#include "tests/engine/scripting/TokenColourChecks.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tamo
{
namespace jit
{
namespace
{

using A = AssemblyTokeniser;
using Tokens = std::vector<std::pair<int, juce::String>>;

/** The tokens of the text; every token but the last consumes something. */
Tokens tokeniseAssembly (const juce::String& text)
{
    juce::CodeDocument doc;
    doc.replaceAllContent (text);
    juce::CodeDocument::Iterator it (doc);
    AssemblyTokeniser tokeniser;
    Tokens result;

    for (;;)
    {
        const auto start = it.getPosition();
        const auto type = tokeniser.readNextToken (it);
        const auto end = it.getPosition();

        if (end == start)
        {
            EXPECT_TRUE (it.isEOF()) << "nothing consumed before the end";
            EXPECT_EQ (type, A::tokenType_unknown);
            return result;
        }

        result.emplace_back (type, text.substring (start, end));
    }
}

TEST (AssemblyTokeniser, TokensOfListingLines)
{
    const struct { const char* text; Tokens expected; } cases[] = {
        // A mnemonic and each operand run to the next blank, the comma included.
        { "mov eax, 1\n", { { A::tokenType_instruction, "mov " }, { A::tokenType_instruction, "eax, " },
                            { A::tokenType_number, "1\n" } } },
        // A comment takes the rest of the line, whatever it holds.
        { "; function int f(int)\nret\n", { { A::tokenType_comment, "; function int f(int)\n" },
                                            { A::tokenType_instruction, "ret\n" } } },
        { "add rax, 4 ; L1 .x\n", { { A::tokenType_instruction, "add " }, { A::tokenType_instruction, "rax, " },
                                    { A::tokenType_number, "4 " }, { A::tokenType_comment, "; L1 .x\n" } } },
        // Locations, labels and memory operands.
        { "L2: jmp L2\n", { { A::tokenType_location, "L2: " }, { A::tokenType_instruction, "jmp " },
                            { A::tokenType_location, "L2\n" } } },
        { "movss xmm0, [rdi+4]\n", { { A::tokenType_instruction, "movss " }, { A::tokenType_instruction, "xmm0, " },
                                     { A::tokenType_location, "[rdi+4]\n" } } },
        { ".section\tcode\n", { { A::tokenType_label, ".section\t" }, { A::tokenType_instruction, "code\n" } } },
        // Other characters, blanks and capitals but "L", are one character each.
        { "  X,\n", { { A::tokenType_unknown, " " }, { A::tokenType_unknown, " " }, { A::tokenType_unknown, "X" },
                      { A::tokenType_unknown, "," }, { A::tokenType_unknown, "\n" } } },
        // The last token needs no blank; a lone comment sign is a comment.
        { "nop", { { A::tokenType_instruction, "nop" } } },
        { "0x1f", { { A::tokenType_number, "0x1f" } } },
        { ";", { { A::tokenType_comment, ";" } } },
        { "", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tokeniseAssembly (c.text), c.expected) << juce::String (c.text).replace ("\n", "\\n");
}

TEST (AssemblyTokeniser, ColourScheme)
{
    AssemblyTokeniser tokeniser;
    orva::test::expectColourScheme (tokeniser, {
        { A::tokenType_unknown, "Unknown", 0xffbbbbbb },
        { A::tokenType_comment, "Comment", 0xff88cc88 },
        { A::tokenType_location, "Location", 0xffddbb77 },
        { A::tokenType_number, "Number", 0xffffbbbb },
        { A::tokenType_label, "Label", 0xffffffff },
        { A::tokenType_instruction, "Instruction", 0xffbbbbff }
    });
}

// The compiler's own listing: its comment lines are whole comments and every
// token of the code lines is of a known kind.
TEST (AssemblyTokeniser, ListingOfTheCompiler)
{
    GlobalScope memory;
    Compiler c (memory);
    c.compileJitObject ("float f(float x)\n{\n  return x * 2.0f;\n}");
    ASSERT_TRUE (c.getErrorMessage().isEmpty()) << c.getErrorMessage();

    const auto listing = c.getAssemblyCode();
    ASSERT_TRUE (listing.startsWith ("; function ")) << listing;

    int comments = 0, instructions = 0;

    for (const auto& [type, text] : tokeniseAssembly (listing))
    {
        if (type == A::tokenType_comment)
        {
            ++comments;
            EXPECT_TRUE (text.endsWithChar ('\n') || ! listing.endsWith (text)) << text;
        }

        instructions += type == A::tokenType_instruction ? 1 : 0;
    }

    EXPECT_GE (comments, 1);
    EXPECT_GE (instructions, 2) << listing;
}

TEST (TamoPathFactory, LogoAndOtherIds)
{
    TamoPathFactory f;
    EXPECT_EQ (f.getId(), "Tamo");

    // Another id gives nothing but registers the logo's.
    EXPECT_TRUE (f.createPath ("edit").isEmpty());
    EXPECT_EQ (f.getIdList(), juce::StringArray ("tamo"));

    const auto logo = f.createPath ("tamo");
    EXPECT_FALSE (logo.isEmpty());
    EXPECT_GT (logo.getBounds().getWidth(), 10.0f);
    EXPECT_GT (logo.getBounds().getHeight(), 10.0f);
    EXPECT_EQ (f.getIdList(), juce::StringArray ("tamo"));

    // The data is the framework's path format: written again, the same bytes.
    juce::MemoryOutputStream out;
    logo.writePathToStream (out);
    ASSERT_EQ (out.getDataSize(), TamoPathFactory::logoDataSize);
    EXPECT_EQ (std::memcmp (out.getData(), TamoPathFactory::logoData, TamoPathFactory::logoDataSize), 0);
}

} // namespace
} // namespace jit
} // namespace tamo
