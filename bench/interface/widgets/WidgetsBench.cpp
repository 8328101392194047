// The script tokeniser beside the framework's C++ tokeniser on the same
// generated script of 10,000 lines: ratio = ours / theirs (below 1: ours is faster).

#include "bench/BenchFrame.h"
#include "interface/code_tokens/JavascriptTokeniser.h"

namespace
{

// Line i takes template i % 10 with i put in for its %d, so the text is the same on each run: i =
// 12 picks the third template and gives knob12 and "Knob12".
juce::String makeScript (int numLines)
{
    const char* const lines[] = {
        "namespace Knobs",
        "{",
        "    const var knob%d = Content.addKnob(\"Knob%d\", %d, 10);",
        "    reg value%d = 0x1Fu + -3.5e2f * knob%d.getValue();",
        "    inline function onKnob%d(component, value) { Console.print(\"value: \" + value); }",
        "    // a line comment %d",
        "    /* a block comment %d */ local x = [1, 2.5, .5, 'text'];",
        "    if (value%d >= 10 && !isDefined(undefined)) { Engine.setGlobalFont(\"Oxygen\"); }",
        "}",
        "for (i = 0; i < 128; i++) Synth.addNoteOn(1, i, 100, %d);",
    };

    juce::String text;
    // Reserves 80 bytes a line up front, to spare the appends below repeated regrowth of a long
    // string.
    text.preallocateBytes ((size_t) numLines * 80);

    for (int i = 0; i < numLines; ++i)
        text << juce::String (lines[i % juce::numElementsInArray (lines)]).replace ("%d", juce::String (i)) << "\n";

    return text;
}

// Counts the tokens in the whole document. A fresh iterator starts at the beginning on each call,
// so repeated runs do the same work.
template <typename Tokeniser>
int tokeniseAll (juce::CodeDocument& doc, Tokeniser& t)
{
    juce::CodeDocument::Iterator it (doc);
    int count = 0;

    // At the end a token consumes nothing (an empty last line is no EOF yet).
    for (auto position = it.getPosition();; ++count)
    {
        t.readNextToken (it);

        // This is the loop's only exit, taken before ++count, so the final call that moves nothing
        // is not counted. A tokeniser must therefore advance on every real token, or the count
        // ends early.
        if (it.getPosition() == position)
            return count;

        position = it.getPosition();
    }
}

} // namespace

int main()
{
    orva::bench::BenchFrame frame ("widgets");

    constexpr int numLines = 10000;
    juce::CodeDocument doc;
    doc.replaceAllContent (makeScript (numLines));

    orva::JavascriptTokeniser ours;
    juce::CPlusPlusCodeTokeniser theirs;

    int oursCount = 0, theirsCount = 0;
    const auto oursSeconds = orva::bench::BenchFrame::timeBest (7, [&] { oursCount = tokeniseAll (doc, ours); });
    const auto theirsSeconds = orva::bench::BenchFrame::timeBest (7, [&] { theirsCount = tokeniseAll (doc, theirs); });

    // The ratio compares time for the same text, not per token; the counts show whether the two
    // split it differently.
    frame.report ("tokenise_10000_lines", { { "ours_ms", oursSeconds * 1000.0 },
                                            { "framework_ms", theirsSeconds * 1000.0 },
                                            { "ours_tokens", (double) oursCount },
                                            { "framework_tokens", (double) theirsCount },
                                            { "ratio", oursSeconds / theirsSeconds } });
    return 0;
}
