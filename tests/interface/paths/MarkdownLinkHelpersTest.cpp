/*
 * Checks how a documentation link is split into its texts, resolved to a file and looked up in a
 * tree of items. The text helpers get plain strings, while the file lookup runs on a small folder
 * made on disk for it. The tree search records the items it visits, so its order and its early
 * stop are tested as well as its result. The tests share no state and can run in any order.
 */
#include "interface/markdown/MarkdownLinkHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace orva
{
namespace
{

using H = MarkdownLinkHelpers;

TEST (MarkdownLinkHelpers, TextsOfALink)
{
    EXPECT_EQ (H::getTitleFromLinkName ("filter-graph"), "Filter Graph");
    EXPECT_EQ (H::getTitleFromLinkName ("a-b c"), "A B C");
    // The split is at the first colon, so later ones stay in the text. Without a colon, the part
    // before is the whole text and the part after is empty.
    EXPECT_EQ (H::getTextAfterColon ("scripting:api:Engine"), "api:Engine");
    EXPECT_EQ (H::getTextAfterColon ("plain"), "");
    EXPECT_EQ (H::getTextBeforeColon ("scripting:api"), "scripting");
    EXPECT_EQ (H::getTextBeforeColon ("plain"), "plain");
    EXPECT_EQ (H::withLeadingSlash ("docs/a"), "/docs/a");
    EXPECT_EQ (H::withLeadingSlash ("/docs/a"), "/docs/a");
    EXPECT_TRUE (H::hasAnchor ("/page#part"));
    EXPECT_FALSE (H::hasAnchor ("/page#"));
    EXPECT_FALSE (H::hasAnchor ("/page"));
}

TEST (MarkdownLinkHelpers, FileOfALink)
{
    // createTempFile() only picks an unused name; creating the subfolder is what makes the root
    // itself.
    const auto root = juce::File::createTempFile ("markdown");
    ASSERT_TRUE (root.getChildFile ("folder").createDirectory());
    ASSERT_TRUE (root.getChildFile ("page.md").replaceWithText ("x"));

    // With 0 as the last argument a folder stands for its Readme.md, which need not exist; with 1
    // the folder itself is returned.
    EXPECT_EQ (H::getFileForLink (root, "/folder", 0), root.getChildFile ("folder/Readme.md"));
    EXPECT_EQ (H::getFileForLink (root, "folder", 1), root.getChildFile ("folder"));
    // A page that isn't on disk still gets a path, with the extension added; one that already ends
    // in ".md" doesn't get a second.
    EXPECT_EQ (H::getFileForLink (root, "/missing/page", 0), root.getChildFile ("missing/page.md"));
    EXPECT_EQ (H::getFileForLink (root, "page.md", 0), root.getChildFile ("page.md"));
    EXPECT_EQ (H::getFileForLink (juce::File(), "page", 0), juce::File());

    root.deleteRecursively();
}

TEST (MarkdownLinkHelpers, AnyItemMatchesDepthFirst)
{
    struct Item { int id; std::vector<Item> children; };
    const Item tree { 1, { { 2, { { 3, {} } } }, { 4, {} } } };
    std::vector<int> visited;

    const auto children = [] (const Item& i) -> const std::vector<Item>& { return i.children; };
    const auto find = [&] (int wanted)
    {
        // Cleared for each search, so the list holds the visits of that search alone.
        visited.clear();
        return H::anyItemMatches<Item> (tree, children, [&] (const Item& i) { visited.push_back (i.id); return i.id == wanted; });
    };

    EXPECT_TRUE (find (3));
    // The search stops at the match: item 4 comes after 3 and isn't visited. Without a match all
    // four are.
    EXPECT_EQ (visited, (std::vector<int> { 1, 2, 3 }));
    EXPECT_FALSE (find (9));
    EXPECT_EQ (visited, (std::vector<int> { 1, 2, 3, 4 }));
}

} // namespace
} // namespace orva
