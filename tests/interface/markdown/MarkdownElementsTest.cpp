#include "tests/MessageLoop.h"
#include "tests/interface/markdown/MarkdownTestHelpers.h"
#include "interface/widgets/FontHelpers.h"

#include <gtest/gtest.h>

namespace orva
{
namespace
{

juce::AttributedString plain (const juce::String& text, juce::Font f = juce::Font (juce::Font::getDefaultSansSerifFontName(), 16.0f, 0))
{
    juce::AttributedString s;
    s.append (text, f, juce::Colours::white);
    return s;
}

TEST (MarkdownTextLayout, WrapsAndMeasures)
{
    // Width 0: nothing.
    MarkdownTextLayout empty (plain ("some text"), 0.0f);
    EXPECT_EQ (empty.getHeight(), 0.0f);
    EXPECT_EQ (empty.getNormalText().getNumGlyphs(), 0);

    // A line feed adds no glyph and starts a line 1.5 font heights down.
    MarkdownTextLayout two (plain ("ab\ncd"), 500.0f);
    ASSERT_EQ (two.getNormalText().getNumGlyphs(), 4);
    EXPECT_FLOAT_EQ (two.getNormalText().getGlyph (2).getBaselineY(), 1.5f * 16.0f);
    EXPECT_FLOAT_EQ (two.getNormalText().getGlyph (0).getLeft(), 2.0f);

    // Two runs on one line are 2 pixels apart.
    auto s = plain ("ab");
    s.append ("cd", juce::Font (juce::Font::getDefaultSansSerifFontName(), 16.0f, juce::Font::bold), juce::Colours::white);
    MarkdownTextLayout runs (s, 500.0f);
    EXPECT_NEAR (runs.getNormalText().getGlyph (2).getLeft() - runs.getNormalText().getGlyph (1).getRight(), 2.0f, 0.01f);

    // A word doesn't fit: it moves to the next line; a text without whitespace never wraps.
    MarkdownTextLayout wrapped (plain ("aaaa bbbb"), 60.0f);
    EXPECT_GT (wrapped.getNormalText().getGlyph (5).getBaselineY(), 0.0f);
    MarkdownTextLayout unbroken (plain ("aaaaaaaaaaaaaaaaaaaaaaaa"), 20.0f);
    EXPECT_EQ (unbroken.getNormalText().getBoundingBox (0, -1, true).getHeight(), unbroken.getNormalText().getGlyph (0).getBounds().getHeight());

    // Offsets there and back leave everything in place.
    auto moved = wrapped;
    moved.addXOffset (10.0f);
    moved.addYOffset (10.0f);
    moved.addXOffset (-10.0f);
    moved.addYOffset (-10.0f);
    EXPECT_EQ (moved.getNormalText().getBoundingBox (0, -1, true), wrapped.getNormalText().getBoundingBox (0, -1, true));
    EXPECT_FLOAT_EQ (moved.getHeight(), wrapped.getHeight());
}

// A link's underline is drawn as one bar per line; it looks as the
// framework draws the underlined glyphs (one bar under each glyph, up to the
// next one on its line), spaces and both lines included.
TEST (MarkdownTextLayout, LinkUnderlinesLookAsUnderlinedGlyphs)
{
    MarkdownParser p ("[a link that wraps over lines](/x)");
    p.parse();
    const auto& content = dynamic_cast<MarkdownParser::TextBlock*> (p.getElement (0))->content;
    MarkdownTextLayout l (content, 140.0f);
    l.addYOffset (30.0f);

    const auto drawn = [&] (bool byTheLayout)
    {
        juce::Image image (juce::Image::ARGB, 200, 100, true);
        juce::Graphics g (image);

        if (byTheLayout)
        {
            l.draw (g);
        }
        else
        {
            g.setColour (l.styleData.linkColour);
            l.getLinkTexts().getReference (0).draw (g);
        }

        return image;
    };

    const auto layout = drawn (true), framework = drawn (false);
    int maxDifference = 0, lit = 0, litThere = 0;

    for (int y = 0; y < 100; ++y)
    {
        for (int x = 0; x < 200; ++x)
        {
            const int a = layout.getPixelAt (x, y).getAlpha(), b = framework.getPixelAt (x, y).getAlpha();
            maxDifference = juce::jmax (maxDifference, std::abs (a - b));
            lit += a > 128 ? 1 : 0;
            litThere += b > 128 ? 1 : 0;
        }
    }

    // Where two glyphs' bars meet, the framework blends the edge pixel twice.
    EXPECT_LE (maxDifference, 70);
    EXPECT_GT (lit, 100);
    EXPECT_NEAR (lit, litThere, litThere / 50 + 2);

    // The bar runs under the space between two words.
    auto glyphs = l.getLinkTexts().getReference (0);
    const auto space = glyphs.getGlyph (1);
    ASSERT_TRUE (space.isWhitespace());
    const auto underY = (int) std::ceil (space.getBaselineY() + 2.0f);
    bool barUnderSpace = false;

    for (int y = underY; y < underY + 3; ++y)
        barUnderSpace = barUnderSpace || layout.getPixelAt ((int) space.getBounds().getCentreX(), y).getAlpha() > 100;

    EXPECT_TRUE (barUnderSpace);
}

TEST (MarkdownTextLayout, CodeAndLinkRuns)
{
    MarkdownParser p ("text `code` [a link that wraps over lines](/x)");
    p.parse();
    const auto& content = dynamic_cast<MarkdownParser::TextBlock*> (p.getElement (0))->content;

    MarkdownTextLayout l (content, 140.0f);
    EXPECT_EQ (l.getCodeText().getNumGlyphs(), 4);
    ASSERT_EQ (l.getLinkTexts().size(), 1);
    EXPECT_EQ (l.getLinkTexts().getReference (0).getNumGlyphs(), 28);
    ASSERT_EQ (l.linkRanges.size(), 1);
    EXPECT_EQ (l.codeBoxes.getNumRectangles(), 1);

    // One link area over both of its lines.
    const auto firstLine = l.getLinkTexts().getReference (0).getGlyph (0).getBaselineY();
    const auto lastLine = l.getLinkTexts().getReference (0).getGlyph (27).getBaselineY();
    EXPECT_GT (lastLine, firstLine);
    EXPECT_TRUE (l.linkRanges[0].area.contains (l.getLinkTexts().getReference (0).getGlyph (27).getBounds().getCentre()));
    EXPECT_TRUE (l.linkRanges[0].area.contains (l.getLinkTexts().getReference (0).getGlyph (0).getBounds().getCentre()));

    // All in normal text: the same boxes and areas, no code or link glyphs.
    MarkdownTextLayout all (content, 140.0f, true);
    EXPECT_EQ (all.getCodeText().getNumGlyphs(), 0);
    EXPECT_EQ (all.getLinkTexts().getReference (0).getNumGlyphs(), 0);
    EXPECT_EQ (all.getNormalText().getNumGlyphs(), l.getNormalText().getNumGlyphs() + 4 + 28);
    EXPECT_EQ (all.codeBoxes.getBounds(), l.codeBoxes.getBounds());
    EXPECT_EQ (all.linkRanges[0].area, l.linkRanges[0].area);
}

// Text and runs equal, attribute by attribute (the fonts by their properties).
void expectSameRuns (const MarkdownText& ours, const juce::AttributedString& framework)
{
    EXPECT_EQ (ours.getText(), framework.getText());
    ASSERT_EQ (ours.getNumAttributes(), framework.getNumAttributes());

    for (int i = 0; i < ours.getNumAttributes(); ++i)
    {
        EXPECT_EQ (ours.getAttribute (i).range, framework.getAttribute (i).range) << i;
        EXPECT_TRUE (ours.getAttribute (i).font == framework.getAttribute (i).font) << i;
        EXPECT_EQ (ours.getAttribute (i).colour, framework.getAttribute (i).colour) << i;
    }
}

TEST (MarkdownText, KeepsTheRunsOfTheFrameworksAttributedString)
{
    const juce::Font regular (juce::Font::getDefaultSansSerifFontName(), 16.0f, 0);
    const auto bold = regular.boldened();
    const auto big = regular.withHeight (20.0f);
    const auto white = juce::Colours::white, red = juce::Colours::red;

    // Characters of one to four bytes; the equal runs "d" and "e" are one.
    juce::AttributedString s;
    s.append (juce::String (juce::CharPointer_UTF8 ("a\xc3\xa4")), regular, white);
    s.append (juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac ")), bold, white);
    s.append ("d", big, red);
    s.append ("e", big, red);
    s.append (juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb9")), regular, red);
    s.append ("f", bold, white);
    s.setLineSpacing (8.0f);

    const MarkdownText text (s);
    expectSameRuns (text, s);
    expectSameRuns (text, text.toAttributedString());
    EXPECT_EQ (text.toAttributedString().getLineSpacing(), 8.0f);

    // One font for all: neighbours of one colour become one run, as the framework makes them.
    auto oneFont = text;
    oneFont.setFont (bold);
    auto framework = s;
    framework.setFont (bold);
    expectSameRuns (oneFont, framework);
    EXPECT_EQ (oneFont.getNumAttributes(), 3);

    // Many runs (not a power of two) joined back into one attributed string.
    juce::AttributedString many;

    for (int i = 0; i < 301; ++i)
        many.append (juce::String (i % 7), i % 2 == 0 ? regular : bold, i % 3 == 0 ? red : white);

    expectSameRuns (MarkdownText (many).toAttributedString(), many);

    // Empty.
    EXPECT_EQ (MarkdownText().toAttributedString().getNumAttributes(), 0);
    EXPECT_TRUE (MarkdownText().toAttributedString().getText().isEmpty());
}

TEST (MarkdownText, ParsedRunsCountCharactersNotBytes)
{
    MarkdownParser p (juce::String (juce::CharPointer_UTF8 ("\xc3\xa4\xc3\xb6 *b\xc3\xa9* \xe2\x82\xac`c` [\xf0\x9f\x8e\xb9](/x) z")));
    p.parse();
    const auto& content = dynamic_cast<MarkdownParser::TextBlock*> (p.getElement (0))->content;
    const auto& text = content.getText();

    juce::StringArray runs;

    for (int i = 0; i < content.getNumAttributes(); ++i)
        runs.add (text.substring (content.getAttribute (i).range.getStart(), content.getAttribute (i).range.getEnd()));

    const auto utf8 = [] (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); };
    const juce::String expected[] = { utf8 ("\xc3\xa4\xc3\xb6 "), utf8 ("b\xc3\xa9"), utf8 (" \xe2\x82\xac"), "c", " ", utf8 ("\xf0\x9f\x8e\xb9"), " z" };
    EXPECT_EQ (runs, juce::StringArray (expected, 7));
    EXPECT_EQ (content.getAttribute (content.getNumAttributes() - 1).range.getEnd(), text.length());

    ASSERT_EQ (content.getNumAttributes(), 7);
    EXPECT_EQ (p.getElement (0)->hyperLinks[0].urlRange, content.getAttribute (5).range);
}

TEST (MarkdownElements, ListAndTableSizes)
{
    MarkdownParser p ("- a\n- b\n- c\n\n| a | b |\n| --- | ------ |\n| 1 | 2 |\n| 3 | 4 |\n\n| x | y |\n| :120 | --- |\n| 1 | 2 |");
    p.parse();
    ASSERT_EQ (p.getNumElements(), 3);

    auto* list = dynamic_cast<MarkdownParser::BulletPointList*> (p.getElement (0));
    const auto listHeight = list->getHeightForWidth (600.0f);
    const auto rowHeight = list->rows[0].layout.getHeight();
    EXPECT_FLOAT_EQ (listHeight, 16.0f + 3.0f * (10.0f + rowHeight));
    EXPECT_EQ (list->getTextToCopy(), "- a\n- b\n- c\n");

    // 3 and 6 dashes: a third and two thirds; ':120' a fixed 120 that takes no share.
    auto* table = dynamic_cast<MarkdownParser::MarkdownTable*> (p.getElement (1));
    const auto h = table->getHeightForWidth (600.0f);
    EXPECT_FLOAT_EQ (table->rows[0].cells[0].area.getWidth(), 200.0f);
    EXPECT_FLOAT_EQ (table->rows[0].cells[1].area.getWidth(), 400.0f);
    EXPECT_FLOAT_EQ (h, 20.0f + table->headerRow.height + table->rows[0].height + table->rows[1].height);
    EXPECT_EQ (table->getTextToCopy(), "Table");

    // The cell's text: 8 right of its left edge, 26 down from the row's top.
    auto cell = table->rows[0].cells[1];
    EXPECT_NEAR (cell.layout.getNormalText().getGlyph (0).getLeft(), 200.0f + 8.0f + 2.0f, 0.01f);
    EXPECT_NEAR (cell.layout.getNormalText().getGlyph (0).getBaselineY(), 26.0f, 0.01f);

    auto* fixed = dynamic_cast<MarkdownParser::MarkdownTable*> (p.getElement (2));
    fixed->getHeightForWidth (600.0f);
    EXPECT_FLOAT_EQ (fixed->rows[0].cells[0].area.getWidth(), 120.0f);
    EXPECT_FLOAT_EQ (fixed->rows[0].cells[1].area.getWidth(), 600.0f);
}

TEST (MarkdownElements, CodeBlocksFoldAndExpand)
{
    const auto block = [] (int numLines)
    {
        juce::String s ("```javascript\n");
        for (int i = 0; i < numLines; ++i)
            s << "var x" << i << " = " << i << ";\n";
        return s + "```";
    };

    MarkdownRenderer r (block (20) + "\n\n" + block (21) + "\n\n```floating-tile\n{\"Type\": \"Keyboard\"}\n```");
    r.parse();
    ASSERT_EQ (r.getNumElements(), 3);

    auto* full = dynamic_cast<MarkdownParser::CodeBlock*> (r.getElement (0));
    auto* folded = dynamic_cast<MarkdownParser::CodeBlock*> (r.getElement (1));
    auto* tile = dynamic_cast<MarkdownParser::CodeBlock*> (r.getElement (2));

    // Ordinary blocks show their code: no snapshot component.
    EXPECT_FALSE (full->useSnapshot);
    EXPECT_TRUE (tile->useSnapshot);

    r.getHeightForWidth (600.0f);
    auto* c20 = full->codeComponent.get();
    auto* c21 = folded->codeComponent.get();
    ASSERT_NE (dynamic_cast<SnapshotMarkdownCodeComponent*> (tile->codeComponent.get()), nullptr);
    ASSERT_EQ (dynamic_cast<SnapshotMarkdownCodeComponent*> (c21), nullptr);

    // Sized, the editor shows its lines in the language's colours (the grey
    // of plain text and the background aside).
    const auto shot = c20->getEditor()->createComponentSnapshot (c20->getEditor()->getLocalBounds());
    bool coloured = false;

    for (int y = 0; y < shot.getHeight() && ! coloured; ++y)
        for (int x = 0; x < shot.getWidth() && ! coloured; ++x)
        {
            const auto c = shot.getPixelAt (x, y);
            coloured = std::abs (c.getRed() - c.getBlue()) > 16 || std::abs (c.getGreen() - c.getBlue()) > 16;
        }

    EXPECT_TRUE (coloured);

    const auto lineHeight = c21->getEditor()->getLineHeight();
    EXPECT_EQ (c20->getPreferredHeight(), 22 * lineHeight);
    EXPECT_FALSE (c20->isFolded());
    EXPECT_EQ (c21->getPreferredHeight(), 2 * lineHeight);
    EXPECT_TRUE (c21->getOverlay().isVisible());
    EXPECT_TRUE (c21->getExpandButton()->isVisible());
    EXPECT_EQ (c21->getExpandButton()->getWidth(), 130);
    EXPECT_EQ (c21->getExpandButton()->getX(), 35 + (600 - 35 - 130) / 2);
    EXPECT_FLOAT_EQ (folded->getHeightForWidth (600.0f), (float) (2 * lineHeight + 20));

    const auto before = r.getHeightForWidth (600.0f);
    c21->getExpandButton()->triggerClick();
    test::pump (50);
    EXPECT_EQ (c21->getPreferredHeight(), 23 * lineHeight);
    EXPECT_FALSE (c21->getOverlay().isVisible());
    EXPECT_FLOAT_EQ (r.getHeightForWidth (600.0f), before + (float) (21 * lineHeight));

    // The snapshot of a floating-tile block without a provider: 50 high.
    EXPECT_FLOAT_EQ (tile->getHeightForWidth (600.0f), 70.0f);
}

// Past the page's code views, and for a line no editor should lay out, a
// block is plain monospaced text: all of it in rows that fit the width.
TEST (MarkdownElements, CodeBlocksPastTheCapsAreDrawnAsPlainText)
{
    juce::String page;

    for (int i = 0; i < MarkdownParser::maxCodeViews; ++i)
        page << "```javascript\nvar x" << i << " = " << i << ";\n```\n";

    const auto longLine = juce::String::repeatedString ("abcdefghij", 200) + "needle";
    page << "```javascript\nvar last = 1;\n```\n" << "```cpp\n" << longLine << "\n```\n";

    MarkdownRenderer r (page);
    r.parse();
    ASSERT_EQ (r.getNumElements(), MarkdownParser::maxCodeViews + 2);

    const auto block = [&r] (int i) { return dynamic_cast<MarkdownParser::CodeBlock*> (r.getElement (i)); };
    auto* last = block (MarkdownParser::maxCodeViews);
    auto* wide = block (MarkdownParser::maxCodeViews + 1);
    ASSERT_NE (last, nullptr);
    ASSERT_NE (wide, nullptr);

    r.getHeightForWidth (600.0f);
    EXPECT_NE (block (MarkdownParser::maxCodeViews - 1)->createComponent (600), nullptr);
    EXPECT_EQ (last->createComponent (600), nullptr);
    EXPECT_EQ (wide->createComponent (600), nullptr);
    EXPECT_EQ (last->codeComponent, nullptr);
    EXPECT_EQ (wide->getTextToCopy(), longLine);

    // Rows of the editor's line height, one line's space above and below;
    // the long line takes more rows the narrower the page.
    const auto lineHeight = (float) juce::roundToInt (FontHelpers::getCodeFont (r.getStyleData().fontSize).getHeight());
    EXPECT_FLOAT_EQ (last->getHeightForWidth (600.0f), 3.0f * lineHeight + 20.0f);
    const auto wideRows = (wide->getHeightForWidth (600.0f) - 20.0f) / lineHeight - 2.0f;
    EXPECT_GT (wideRows, 20.0f);
    EXPECT_LT (wideRows, 100.0f);
    EXPECT_GT (wide->getHeightForWidth (300.0f), wide->getHeightForWidth (600.0f));

    // The editor's background, the text in its colour on the first row.
    juce::Image canvas (juce::Image::ARGB, 600, 200, true);
    {
        juce::Graphics g (canvas);
        last->draw (g, { 0.0f, 0.0f, 600.0f, last->getHeightForWidth (600.0f) });
    }
    EXPECT_EQ (canvas.getPixelAt (300, (int) lineHeight / 2).getARGB(), 0xFF262626u);
    int textPixels = 0;

    for (int x = 0; x < 200; ++x)
        for (int y = (int) lineHeight; y < (int) (2.0f * lineHeight); ++y)
            textPixels += canvas.getPixelAt (x, y).getRed() > 0x80 ? 1 : 0;

    EXPECT_GT (textPixels, 20);

    // A search finds the text in its last row.
    wide->lastWidth = 600.0f;
    wide->searchInContent ("needle");
    ASSERT_EQ (wide->searchResults.size(), 1);
    EXPECT_NEAR (wide->searchResults[0].getBottom(), (wideRows + 1.0f) * lineHeight, 0.01f);
    EXPECT_GT (wide->searchResults[0].getWidth(), 0.0f);
}

TEST (MarkdownElements, ImagesAndGifs)
{
    MarkdownParser p ("![a](/images/anim.gif)\n\n![b](/images/anim.GIF)");
    auto* provider = new test::FixedImageProvider (&p, 200, 100);
    p.setImageProvider (provider);
    p.parse();

    auto* gif = dynamic_cast<MarkdownParser::ImageElement*> (p.getElement (0));
    auto* still = dynamic_cast<MarkdownParser::ImageElement*> (p.getElement (1));
    EXPECT_FLOAT_EQ (gif->getHeightForWidth (500.0f), 150.0f);
    EXPECT_FLOAT_EQ (gif->getHeightForWidth (500.0f), 150.0f);
    EXPECT_EQ (provider->numRequests, 1);
    auto* player = gif->createComponent (500);
    ASSERT_NE (player, nullptr);
    EXPECT_EQ (player->getBounds(), juce::Rectangle<int> (0, 0, 200, 150));

    EXPECT_FLOAT_EQ (still->getHeightForWidth (500.0f), 100.0f);
    EXPECT_EQ (still->createComponent (500), nullptr);

    // Drawn unscaled, 15 pixels above its area.
    juce::Image canvas (juce::Image::ARGB, 300, 200, true);
    {
        juce::Graphics g (canvas);
        still->draw (g, { 10.0f, 30.0f, 200.0f, 100.0f });
    }
    EXPECT_EQ (canvas.getPixelAt (10, 15).getARGB(), 0xFFFF0000u);
    EXPECT_EQ (canvas.getPixelAt (10, 13).getAlpha(), 0);
}

} // namespace
} // namespace orva
