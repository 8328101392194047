#include "interface/code_tokens/CompilerLogTokeniser.h"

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

using T = CompilerLogTokeniser;
using Tokens = std::vector<std::pair<int, juce::String>>;

/** The tokens of the text, runs of one-character process tokens within a
    line joined into one. Checks that every token consumes something until the
    end, that tokens of a line start run to its end and that other process
    tokens are one character long. */
Tokens tokenise (const juce::String& text)
{
    juce::CodeDocument doc;
    doc.replaceAllContent (text);
    juce::CodeDocument::Iterator it (doc);
    CompilerLogTokeniser tokeniser;
    Tokens result;

    for (;;)
    {
        const auto start = it.getPosition();
        const auto type = tokeniser.readNextToken (it);
        const auto end = it.getPosition();

        if (end == start)
        {
            EXPECT_TRUE (it.isEOF()) << "nothing consumed before the end";
            return result;
        }

        const auto token = text.substring (start, end);

        const bool lineToken = type != T::tokenType_process || token.startsWithChar ('-');

        if (lineToken && end < text.length() && token != "-")
            EXPECT_TRUE (token.endsWithChar ('\n')) << "a line token stops inside its line: " << token;
        else if (! lineToken)
            EXPECT_EQ (token.length(), 1) << token;

        if (type == T::tokenType_process && token.length() == 1 && ! result.empty() && result.back().first == type
            && ! result.back().second.endsWithChar ('\n'))
            result.back().second << token;
        else
            result.emplace_back (type, token);
    }
}

struct LogCollector : public DebugHandler
{
    void logMessage (const juce::String& text) override { lines.add (text); }
    juce::StringArray lines;
};

/** What the compiler writes: a failed compilation, a warning, verbose
    progress and machine code at the level that shows it, and debug output
    of compiled code through the global scope. */
juce::StringArray realCompilerLog()
{
    GlobalScope memory;
    LogCollector log;
    Compiler c (memory);
    c.setDebugHandler (&log);
    c.compileJitObject ("int f()\n{\n  int x;\n  return 1;\n}");

    auto& compiler = c.getClassCompiler();
    compiler.setMessageLevel (BaseCompiler::AsmJitMessage);
    compiler.logMessage (BaseCompiler::WarningMessage, "Line 4: Implicit cast, possible lost of data");
    compiler.logMessage (BaseCompiler::VerboseProcessMessage, "Repeat optimizations");
    compiler.logMessage (BaseCompiler::AsmJitMessage, "mov eax, 1");
    memory.logMessage ("-0.5\n");
    memory.logMessage ("x: 1, Peak\n");
    return log.lines;
}

TEST (CompilerLogTokeniser, LinesOfARealCompilerLog)
{
    const auto lines = realCompilerLog();
    ASSERT_EQ (lines.size(), 6) << lines.joinIntoString ("|");

    const Tokens expected = {
        { T::tokenType_error, "ERROR: Line 3: Found ';' when expecting '='\n" },
        { T::tokenType_warning, "WARNING: Line 4: Implicit cast, possible lost of data\n" },
        { T::tokenType_verboseProcess, "-- Repeat optimizations\n" },
        { T::tokenType_process, "mov eax, 1\n" },
        { T::tokenType_process, "-0.5\n" },
        { T::tokenType_process, "x: 1, " },
        { T::tokenType_pass, "Peak\n" },
    };

    EXPECT_EQ (tokenise (lines.joinIntoString ({})), expected);
}

TEST (CompilerLogTokeniser, SpansOfLineStartsAndBreaks)
{
    const struct { const char* text; Tokens expected; } cases[] = {
        // A capital or dash inside a line starts a token that takes the rest of it.
        { "a Warning\nb-- x\nc- y\nd Err\n", { { T::tokenType_process, "a " }, { T::tokenType_warning, "Warning\n" },
                                               { T::tokenType_process, "b" }, { T::tokenType_verboseProcess, "-- x\n" },
                                               { T::tokenType_process, "c" }, { T::tokenType_process, "- y\n" },
                                               { T::tokenType_process, "d " }, { T::tokenType_error, "Err\n" } } },
        // A dash before a line break stays in its own line.
        { "-\nERROR: e\n", { { T::tokenType_process, "-\n" }, { T::tokenType_error, "ERROR: e\n" } } },
        { "-\r\nWARNING: w\r\n", { { T::tokenType_process, "-\r\n" }, { T::tokenType_warning, "WARNING: w\r\n" } } },
        { "ERROR: e\r\n-- v\r\n", { { T::tokenType_error, "ERROR: e\r\n" }, { T::tokenType_verboseProcess, "-- v\r\n" } } },
        // The last line needs no break; a lone dash or capital at the end is whole.
        { "P\nE", { { T::tokenType_pass, "P\n" }, { T::tokenType_error, "E" } } },
        { "x -", { { T::tokenType_process, "x -" } } },
        { "--", { { T::tokenType_verboseProcess, "--" } } },
        // Lower case and other capitals are progress text.
        { "error: e\nLine 3\n", { { T::tokenType_process, "error: e\n" }, { T::tokenType_process, "Line 3\n" } } },
        { "\n\nE\n", { { T::tokenType_process, "\n" }, { T::tokenType_process, "\n" }, { T::tokenType_error, "E\n" } } },
        { "", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tokenise (c.text), c.expected) << juce::String (c.text).replace ("\n", "\\n");
}

TEST (CompilerLogTokeniser, ColourSchemeFollowsTheMessageLevels)
{
    CompilerLogTokeniser tokeniser;
    orva::test::expectColourScheme (tokeniser, {
        { T::tokenType_error, "Error", 0xffcc6666 },
        { T::tokenType_warning, "Warning", 0xffffff66 },
        { T::tokenType_pass, "Pass", 0xff66aa66 },
        { T::tokenType_process, "Process", 0xffffffff },
        { T::tokenType_verboseProcess, "VerboseProcess", 0xffd3d3d3 },
        { T::tokenType_asmJit, "AsmJit", 0xff808080 }
    });
}

// A code view paints each log line in its level's colour: a large font gives
// glyph pixels of exactly the colour, on black.
TEST (CompilerLogTokeniser, CodeViewPaintsLinesInTheirColours)
{
    juce::CodeDocument doc;
    doc.replaceAllContent ("ERROR: e\nWARNING: w\n-- v\nmov eax, 1\n");
    CompilerLogTokeniser tokeniser;
    juce::CodeEditorComponent view (doc, &tokeniser);
    view.setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colours::black);
    view.setColour (juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colours::black);
    view.setFont (juce::Font (32.0f));
    view.setBounds (0, 0, 600, 400);

    const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    const auto lineHeight = view.getLineHeight();

    /** Whether a pixel of line `line` has exactly that colour. */
    const auto lineHas = [&] (int line, juce::uint32 argb)
    {
        for (int y = line * lineHeight; y < (line + 1) * lineHeight; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getARGB() == argb)
                    return true;

        return false;
    };

    const juce::uint32 error = 0xffcc6666, warning = 0xffffff66, verbose = 0xffd3d3d3, process = 0xffffffff;
    const struct { int line; juce::uint32 colour; } cases[] = {
        { 0, error }, { 1, warning }, { 2, verbose }, { 3, process },
    };

    // A partly covered white pixel may be the verbose grey: grey is only looked for.
    for (const auto& c : cases)
    {
        EXPECT_TRUE (lineHas (c.line, c.colour)) << "line " << c.line;

        for (const auto other : { error, warning, process })
            if (other != c.colour)
                EXPECT_FALSE (lineHas (c.line, other)) << "line " << c.line << " colour " << juce::String::toHexString ((int) other);
    }
}

} // namespace
} // namespace jit
} // namespace tamo
