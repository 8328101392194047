/*
 * Feeds short texts to MarkdownParser and compares what comes out: elements, error messages, fonts
 * of inline runs, anchors, match ranges, resolver answers and HTML. A text given to the
 * constructor is read when parse() is called; the tests then take elements by index and cast them
 * to the type they expect. Block structure is compared through test::describe, which gives one
 * line per element, while fonts and link ranges are read from the element's attributed content.
 * Each case uses a parser of its own, apart from the one test that reuses a parser to show that no
 * inline state is left over.
 */
#include "tests/interface/markdown/MarkdownTestHelpers.h"

#include "interface/widgets/FontHelpers.h"

#include <gtest/gtest.h>

namespace orva
{
namespace
{

// A row of the table below, which is run by BlocksErrorsAndExtensions. A new piece of syntax is
// covered by adding a row.
struct ParseCase
{
    const char* text;
    // A table is written as columns x rows, the header row not counted, then the width of each
    // column. With "---" and "------" as the separator and two rows below it, that is
    // "Table:2x2:(3)(6)".
    const char* expected; // the elements, one per line; or the error text
    bool fails = false;
};

// The dialect's blocks and its extensions, with the exact texts the parse gives.
const ParseCase parseCases[] = {
    { "Hello\nWorld", "Text:HelloWorld" },
    { "Hello  \nWorld", "Text:Hello\nWorld" },
    { "# A\n## B\n### C\n#### D\n##### E", "H1:A\nH2:B\nH3:C\nH4:D\nH4:E" },
    { "1. a\n2. b", "Numbers:[a][b]" },
    { "2019 was", "Text:2019 was" },
    { "0 is a number", "Text:0 is a number" },
    { "$5", "Text:$5" },
    { "$5 and $[Go](/p)", "Text:$5 and $Go" },
    { "$[Go](/p)", "Button:Go|/p" },
    { "> a\n> b\n> c", "Quote:a\nQuote:b\nQuote:c" },
    { "- a\n- b", "Bullets:[a][b]" },
    { "x\n\n---", "Text:x\nBullets:[--]" },
    { "![alt](/images/pic.png)", "Image:alt|/images/pic.png" },
    { "```javascript\nx\n```", "Code2:x" },
    { "```cpp\nint x;\n```after", "Code1:int x;\nText:after" },
    { "```floating-tile\n{}\n```", "Code5:{}" },
    { "```\nplain\n```", "Code0:plain" },
    { "```javascript\nx", "end tag ``` missing", true },
    { "| a | b |\n| --- | --- |\n| 1 | 2 |", "Table:2x1:(3)(3)" },
    { "| a | b |\n| --- | ------ |\n| 1 | 2 |\n| 3 | 4 |", "Table:2x2:(3)(6)" },
    { "| a | b |\n| :120 | --- |\n| 1 | 2 |", "Table:2x1:(100120)(3)" },
    { "| a | b |", "Table lines needed", true },
    { "| a | b |\n| --- | --- |\n", "No table rows defined", true },
    { "| a | b |\n| x |\n| 1 | 2 |", "Table lines illegal text: x", true },
    { "---\ntitle: A\n- b\n---\n", "" },
    { "---\n- b\n---\n", "Error at YAML Header parsing: no item for list", true },
    { "---\ntitle:\n- \n---\n", "Error at YAML Header parsing: no value", true },
    { "---\ntitle: A\n\nfoo", "Line 4 - Error at 'oo': Expected: -, Actual: f", true },
    { "---\nkeywords: My Page\n---\nBody", "H1:My Page\nText:Body" },
    { "## ![icon](/images/icon_gear) Settings", "H2:Settings" },
    { "[x](y", "Text:[x]" },
    { "[button: Go](/p)", "Text:Go" },
    // A '|' is text outside tables; a number is an item only with a space or the line end after its '.'.
    { "a | b", "Text:a | b" },
    { "# a | b\n- c | d", "H1:a | b\nBullets:[c | d]" },
    { "3.14 is pi", "Text:3.14 is pi" },
    { "1. a\n3.14 is pi", "Numbers:[a]\nText:3.14 is pi" },
    { "1.x", "Text:1.x" },
};

// Rows sit close to the limits of the syntax: "1. a" is a list item but "1.x" is text, "$[Go](/p)"
// alone is a button but inside a sentence it is a link's text, and five hashes still give H4.
TEST (MarkdownParser, BlocksErrorsAndExtensions)
{
    for (const auto& c : parseCases)
    {
        SCOPED_TRACE (c.text);
        MarkdownParser p (c.text);
        p.parse();

        if (c.fails)
        {
            // For a failing text just the message is compared, whatever elements were read before
            // the error.
            EXPECT_TRUE (p.getParseResult().failed());
            EXPECT_EQ (p.getParseResult().getErrorMessage(), juce::String (c.expected));
        }
        else
        {
            EXPECT_TRUE (p.getParseResult().wasOk()) << p.getParseResult().getErrorMessage();
            // A text with nothing but a header and no keywords has no elements, so its expected
            // string is empty.
            EXPECT_EQ (test::describe (p).joinIntoString ("\n"), juce::String (c.expected));
        }
    }
}

TEST (MarkdownParser, HeaderItemsAndHeadlineFonts)
{
    MarkdownParser p ("---\ntitle: A\n- b\nkeywords: K\n---\n# One\n## Two\n### Three\n#### Four\n##### Five");
    p.parse();
    ASSERT_TRUE (p.getParseResult().wasOk());

    const auto header = p.getHeader();
    // The line "- b" adds a value to the key above it, so title holds "A" and "b" and there are
    // two items, not three.
    ASSERT_EQ (header.items.size(), 2);
    EXPECT_EQ (header.items[0].key, "title");
    EXPECT_EQ (header.items[0].values.joinIntoString (","), "A,b");
    EXPECT_EQ (header.getKeyValue ("keywords"), "K");

    // Title headline from the header, then the five headlines.
    const auto fs = p.getStyleData().fontSize;
    // At a font size of 20 these are 51, 44, 37, 30, 24 and 24. The last two are equal because
    // "#####" is read as level 4.
    const float heights[] = { fs * 1.5f + 21.0f, 14.0f + 1.5f * fs, 7.0f + 1.5f * fs, 1.5f * fs, 1.2f * fs, 1.2f * fs };
    // One headline made from the keywords in the header and five from the body.
    ASSERT_EQ (p.getNumElements(), 6);

    for (int i = 0; i < 6; ++i)
    {
        auto* h = dynamic_cast<MarkdownParser::Headline*> (p.getElement (i));
        ASSERT_NE (h, nullptr);
        EXPECT_FLOAT_EQ (h->content.getAttribute (0).font.getHeight(), heights[i]) << i;
        // The generated title counts as the first headline; "# One" doesn't, although it opens the
        // body.
        EXPECT_EQ (h->isFirst, i == 0);
    }

    EXPECT_EQ (dynamic_cast<MarkdownParser::Headline*> (p.getElement (5))->level, 4);
}

// The marks are removed from the text and live on as fonts and link ranges, so the checks below
// address characters by their index in the text without marks.
TEST (MarkdownParser, InlineRunsAndLinks)
{
    MarkdownParser p ("**a** *b* `c *d* [e]` [link](/page) [`code`](/c)");
    p.parse();
    auto* t = dynamic_cast<MarkdownParser::TextBlock*> (p.getElement (0));
    ASSERT_NE (t, nullptr);
    // The indices used below: a is 0, b is 2, c is 4, the d inside the code is 7, "link" starts at
    // 14 and "code" at 19.
    EXPECT_EQ (t->content.getText(), "a b c *d* [e] link code");

    // Looks for the run that covers the index. If none does, a plain default font comes back and
    // the checks that expect a style fail.
    const auto fontAt = [&] (int index)
    {
        for (int i = 0; i < t->content.getNumAttributes(); ++i)
            if (t->content.getAttribute (i).range.contains (index))
                return t->content.getAttribute (i).font;

        return juce::Font();
    };

    EXPECT_TRUE (FontHelpers::isBold (fontAt (0)));
    EXPECT_TRUE (FontHelpers::isItalic (fontAt (2)));
    // The bold run has ended before the italic one begins.
    EXPECT_FALSE (FontHelpers::isBold (fontAt (2)));
    EXPECT_TRUE (FontHelpers::isCodeFont (fontAt (4)));
    EXPECT_TRUE (FontHelpers::isCodeFont (fontAt (7)));   // '*' inside code is a character
    EXPECT_FALSE (FontHelpers::isItalic (fontAt (7)));

    ASSERT_EQ (t->hyperLinks.size(), 2);
    EXPECT_EQ (t->hyperLinks[0].displayString, "link");
    // The end is exclusive: 14 to 18 are the four letters of "link".
    EXPECT_EQ (t->hyperLinks[0].urlRange, juce::Range<int> (14, 18));
    EXPECT_TRUE (fontAt (14).isUnderlined());
    EXPECT_FALSE (FontHelpers::isCodeFont (fontAt (14)));
    EXPECT_EQ (t->hyperLinks[1].url.getOriginalURL(), "/c");
    EXPECT_TRUE (fontAt (19).isUnderlined());
    // Code inside a link's text gets both: the code font and the link's underline.
    EXPECT_TRUE (FontHelpers::isCodeFont (fontAt (19)));
}

// The first block opens italic, bold and code and closes none of them. The blank line ends the
// block, and the next one has to start without any of the three.
TEST (MarkdownParser, InlineStateEndsWithTheBlockAndTheParse)
{
    MarkdownParser p ("*open **bold `code\n\n*it* **b**");
    p.parse();
    ASSERT_EQ (p.getNumElements(), 2);
    const auto& next = dynamic_cast<MarkdownParser::TextBlock*> (p.getElement (1))->content;
    // "it" in italic, the plain space between, and "b" in bold. Style left over from the first
    // block would change the fonts checked next.
    ASSERT_EQ (next.getNumAttributes(), 3);
    EXPECT_TRUE (FontHelpers::isItalic (next.getAttribute (0).font));
    EXPECT_FALSE (FontHelpers::isCodeFont (next.getAttribute (0).font));
    EXPECT_FALSE (FontHelpers::isItalic (next.getAttribute (1).font));
    EXPECT_TRUE (FontHelpers::isBold (next.getAttribute (2).font));

    // A second parse of the same parser starts plain too.
    p.setNewText ("*still open");
    // setNewText parses at once, so the elements can be read without a call to parse(). The text
    // before it left an open "*".
    p.setNewText ("*it*");
    const auto& again = dynamic_cast<MarkdownParser::TextBlock*> (p.getElement (0))->content;
    EXPECT_TRUE (FontHelpers::isItalic (again.getAttribute (0).font));
}

TEST (MarkdownParser, AnchorsAndMatchRanges)
{
    MarkdownParser p ("# Foo Bar");
    p.parse();
    EXPECT_EQ (dynamic_cast<MarkdownParser::Headline*> (p.getElement (0))->anchor, "#foo-bar");
    // A link's anchor is normalised the same way as a headline's, so "#Foo Bar" in a link and the
    // headline "Foo Bar" meet as "#foo-bar".
    EXPECT_EQ (MarkdownLink ({}, "/page#Foo Bar").toString (MarkdownLink::AnchorWithHashtag), "#foo-bar");

    // A search text of one character gives no matches, although "a" occurs twice.
    EXPECT_TRUE (MarkdownParser::getMatchRanges ("ab\nab", "a", false).isEmpty());
    const auto ranges = MarkdownParser::getMatchRanges ("ab\nab", "ab", false);
    ASSERT_EQ (ranges.size(), 2);
    // The last argument decides whether line breaks count as positions. In "ab\nab" the second
    // match starts at 2 without them and at 3 with them.
    EXPECT_EQ (ranges[1], juce::Range<int> (2, 4));
    EXPECT_EQ (MarkdownParser::getMatchRanges ("ab\nab", "ab", true)[1], juce::Range<int> (3, 5));
}

// A link or image that nobody in the chain can deliver isn't an error: the caller gets a message
// as the text, or a placeholder as the image.
TEST (MarkdownParser, ResolverAndProviderChains)
{
    MarkdownParser p ("");
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory);
    auto* first = new MarkdownParser::FileLinkResolver (root);
    p.setLinkResolver (first);
    p.setLinkResolver (new MarkdownParser::FileLinkResolver (root)); // same id: dropped
    p.setLinkResolver (new MarkdownParser::FolderTocCreator (root));
    p.setImageProvider (new MarkdownParser::GlobalPathProvider (&p));

    // The message carries the link, so the page shows which one failed.
    EXPECT_EQ (p.resolveLink (MarkdownLink ({}, "/nothing")), "Can't resolve link /nothing");

    // The placeholder: width x 40, none for width 0.
    const auto img = p.resolveImage (MarkdownLink ({}, "/missing.png"), 120.0f);
    EXPECT_EQ (img.getWidth(), 120);
    EXPECT_EQ (img.getHeight(), 40);
    EXPECT_FALSE (p.resolveImage (MarkdownLink ({}, "/missing.png"), 0.0f).isValid());

    // An icon no path set knows falls through to the placeholder.
    EXPECT_EQ (p.resolveImage (MarkdownLink ({}, "/images/icon_unknown"), 50.0f).getHeight(), 40);
}

// generateHtml writes a numbered placeholder such as {LINK0} for each link or image address, and
// getHtmlWithResolvedLinks replaces it later. The number counts the links within one element.
TEST (MarkdownParser, HtmlOfTheElements)
{
    struct HtmlCase { const char* text; const char* html; };

    // A "{LINK0}" typed by the author of a page has its brace written as "&#123;", so the later
    // replacement can't mistake it for a real placeholder. In the image rows, a width of 0.5
    // becomes "max-width:50%".
    const HtmlCase cases[] = {
        { "[a](/x) plain **bold** [b](/y)", "<p><a href=\"{LINK0}\">a</a>\n plain <b>bold</b>\n <a href=\"{LINK1}\">b</a>\n</p>\n" },
        { "<script>&\"{LINK0}\"", "<p>&lt;script&gt;&amp;&quot;&#123;LINK0}&quot;</p>\n" },
        { "> *q*", "<p class=\"comment\"><i>q</i>\n</p>\n" },
        { "- one", "<ul><li>one</li>\n</ul>\n" },
        { "## Foo Bar", "<h2 id=\"foo-bar\"><b>Foo Bar</b>\n</h2>\n" },
        { "```xml\n<a>&</a>\n```", "<pre><code class=\"language-xml line-numbers\">&lt;a&gt;&amp;&lt;/a&gt;</code></pre>\n" },
        { "```\nx < y\n```", "<pre><code class=\"language-javascript line-numbers\">x &lt; y</code></pre>\n" },
        { "```floating-tile\n{\"Type\": \"Keyboard\"}\n```", "<p><img src=\"images/floating-tile_keyboard.png\"></img>\n</p>\n" },
        { "![a](/img/p.png:50%)", "<img style=\"max-width:1000px;\" src=\"{LINK0}\"></img>\n" },
        { "![a](/img/p.png:0.5)", "<img style=\"max-width:50%;\" src=\"{LINK0}\"></img>\n" },
        { "![a](/img/p.png)", "<img src=\"{LINK0}\"></img>\n" },
        { "| h |\n| --- |\n| `c` |", "<table><thead><td><b>h </b>\n</td>\n</thead>\n<tr><td><code>c</code>\n </td>\n</tr>\n</table>\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        MarkdownParser p (c.text);
        p.parse();
        // Element 0 is read next, so each text has to give exactly one element.
        ASSERT_EQ (p.getNumElements(), 1) << p.getParseResult().getErrorMessage();
        EXPECT_EQ (p.getElement (0)->generateHtml(), juce::String (c.html));
    }

    // Placeholders become the links' HTML paths.
    MarkdownParser p ("[a](/x) and [b](http://example.com/\"onclick)");
    p.parse();
    // The quote in the second address becomes "&quot;"; as a plain character it would end the href
    // attribute and turn the rest into markup.
    EXPECT_EQ (p.getElement (0)->getHtmlWithResolvedLinks(),
               "<p><a href=\"x\">a</a>\n and <a href=\"http://example.com/&quot;onclick\">b</a>\n</p>\n");

    // A list's links, numbered row by row, go where their rows say.
    for (auto* list : { "- one [a](/first)\n- two [b](/second)", "1. one [a](/first)\n2. two [b](/second)" })
    {
        SCOPED_TRACE (list);
        MarkdownParser l (list);
        l.parse();
        ASSERT_EQ (l.getNumElements(), 1);
        // If the numbering began again in each row, both rows would hold {LINK0} and the second
        // would lead to "/first".
        const auto html = l.getElement (0)->getHtmlWithResolvedLinks();
        EXPECT_TRUE (html.contains ("one <a href=\"first\">a</a>")) << html;
        EXPECT_TRUE (html.contains ("two <a href=\"second\">b</a>")) << html;
    }
}

} // namespace
} // namespace orva
