/*
 * Writes value trees as text with valueTreeToBase64 and reads them back with valueTreeFromBase64.
 * Trees built in code cover the round trip and the depth limit, and a folder of stored texts
 * covers input that the reader must refuse. A refusal shows as an invalid tree, so the tests look
 * at isValid() and not at an error message.
 */
#include "engine/scripting/content/ValueTreeText.h"

#include <gtest/gtest.h>

namespace orva
{
namespace
{

// Gives the root one property each of string, int, double, int64 and bool, plus a child with
// children of its own and one without, so that the round trip meets both values and nesting.
juce::ValueTree makeTree()
{
    juce::ValueTree root ("Preset");
    root.setProperty ("Name", "Soft", nullptr);
    root.setProperty ("Version", 3, nullptr);
    root.setProperty ("Gain", 0.25, nullptr);
    root.setProperty ("Big", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("On", true, nullptr);

    juce::ValueTree content ("Content");
    // The ids run from Knob0 to Knob4. setProperty returns the tree, which lets the control be
    // built and appended in one statement.
    for (int i = 0; i < 5; ++i)
        content.appendChild (juce::ValueTree ("Control").setProperty ("id", "Knob" + juce::String (i), nullptr), nullptr);

    root.appendChild (content, nullptr);
    root.appendChild (juce::ValueTree ("Modules"), nullptr);
    return root;
}

TEST (ValueTreeText, RoundTripGivesTheSameTree)
{
    const auto tree = makeTree();
    const auto text = valueTreeToBase64 (tree);

    EXPECT_TRUE (text.containsChar ('.'));
    const auto back = valueTreeFromBase64 (text);
    EXPECT_TRUE (back.isEquivalentTo (tree));
    // Index 4 is the last control, so this would also notice a list that was cut short.
    EXPECT_EQ (back.getChild (0).getChild (4)["id"].toString(), "Knob4");

    // An invalid tree has a text too, which reads back as an invalid tree.
    EXPECT_FALSE (valueTreeFromBase64 (valueTreeToBase64 ({})).isValid());
    EXPECT_FALSE (valueTreeFromBase64 ({}).isValid());
}

// The seeds of the fuzz target: what each must give.
TEST (ValueTreeText, TextsBeyondTheLimitsGiveAnInvalidTree)
{
    // The macro has to be defined by the build as the folder's absolute path, which is what
    // juce::File expects.
    const juce::File corpus (OV_VALUE_TREE_TEXT_CORPUS);

    const struct { const char* file; bool valid; } cases[] = {
        { "preset.txt", true },
        { "invalid_tree.txt", false },
        { "empty.txt", false },
        { "no_dot.txt", false },
        { "wrong_count.txt", false },
        { "not_zlib.txt", false },
        { "truncated.txt", false },
        { "too_deep.txt", false },
        { "too_many_trees.txt", false },
        { "too_large_decompressed.txt", false },
        { "too_many_properties.txt", false },
    };

    for (const auto& c : cases)
    {
        // Adds the file's name to any failure below, since all cases share the same lines.
        SCOPED_TRACE (c.file);
        const auto file = corpus.getChildFile (c.file);
        // A missing file would be loaded as an empty string, and a case that expects an invalid
        // tree could then pass without testing anything. Hence the stop here.
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (valueTreeFromBase64 (file.loadFileAsString()).isValid(), c.valid);
    }

    const auto preset = valueTreeFromBase64 (corpus.getChildFile ("preset.txt").loadFileAsString());
    EXPECT_EQ (preset.getType().toString(), "Preset");
    // The stored preset is not the output of makeTree(), whose first control is Knob0.
    EXPECT_EQ (preset.getChildWithName ("Content").getChild (0)["id"].toString(), "Knob1");
}

TEST (ValueTreeText, NestingUpToTheLimitReads)
{
    // Builds the chain from the innermost tree outwards, and the count includes the root: depth 1
    // runs no loop and gives a single tree, and depth 3 wraps it twice.
    auto nested = [] (int depth)
    {
        juce::ValueTree v ("x");

        for (int i = 1; i < depth; ++i)
        {
            juce::ValueTree parent ("x");
            parent.appendChild (v, nullptr);
            v = parent;
        }

        return v;
    };

    // Both sides of the limit are taken from the constant, so the test keeps checking the boundary
    // when the limit changes.
    EXPECT_TRUE (valueTreeFromBase64 (valueTreeToBase64 (nested (ValueTreeTextLimits::maxDepth))).isValid());
    EXPECT_FALSE (valueTreeFromBase64 (valueTreeToBase64 (nested (ValueTreeTextLimits::maxDepth + 1))).isValid());
}

TEST (ValueTreeText, ThisProductHasNoFullExpansions)
{
    EXPECT_FALSE (isCompiledSettingFull());
}

} // namespace
} // namespace orva
