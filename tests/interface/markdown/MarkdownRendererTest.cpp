/*
 * Runs MarkdownRenderer without a window: pages are laid out for a width, painted into an image
 * and checked pixel by pixel, or followed from link to link while a listener notes where the view
 * should scroll. The order matters: the text is parsed, getHeightForWidth lays it out, and then it
 * can be drawn or asked for the link at a point. Pages provides two files long enough to scroll,
 * and the navigation test runs the message loop before it reads a scroll position.
 */
#include "tests/MessageLoop.h"
#include "tests/interface/markdown/MarkdownTestHelpers.h"

#include <gtest/gtest.h>

namespace orva
{
namespace
{

struct ScrollListener : public MarkdownRenderer::Listener
{
    void markdownWasParsed (const juce::Result&) override { ++numParsed; }
    void scrollToAnchor (float y) override { lastY = y; ++numScrolls; }

    int numParsed = 0, numScrolls = 0;
    // Starts at a value that is no position on a page, so a scroll that never came can be told
    // from a scroll to the top.
    float lastY = -1.0f;
};

// Two pages on disk that are removed with the object. Page A has its link at the very end and page
// B has a headline far down, so both have targets well below the first screen.
struct Pages
{
    Pages()
    {
        root = juce::File::createTempFile ("md-pages");
        root.createDirectory();
        juce::String a ("# Page A\n");
        for (int i = 0; i < 40; ++i)
            a << "Filler line " << i << "\n\n";
        // This has to stay the last paragraph: the navigation test takes the link from the page's
        // last element.
        a << "Go to [page B](/b) now.\n";
        root.getChildFile ("a.md").replaceWithText (a);
        juce::String b ("# Page B\n\ntext\n\n");
        for (int i = 0; i < 30; ++i)
            b << "More " << i << "\n\n";
        // Becomes the anchor "#target-part". It is the last headline of the page, which the
        // navigation test relies on to find it.
        b << "## Target Part\n\nend\n";
        root.getChildFile ("b.md").replaceWithText (b);
    }

    ~Pages() { root.deleteRecursively(); }

    juce::File root;
};

// A single click without a drag: the position and the mouse-down position are the same point, and
// c is both the event's component and its originator.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

// A click lands on a link wherever the link is drawn: in a paragraph, a
// quote and a list, every pixel drawn in the link's colour hits the link, and
// the text beside it none.
TEST (MarkdownRenderer, ALinkIsHitWhereItIsDrawn)
{
    const juce::String text ("# Title\n\nWords before [the link](/b) and words after it.\n\n"
                             "> A quote with [a link](/b) in it.\n\n- An item with [a link](/b)\n- Another item\n");
    MarkdownRenderer r (text);
    // Pure red links and black text on white let the colour of a pixel alone tell what was drawn
    // there.
    auto style = r.getStyleData();
    style.backgroundColour = juce::Colours::white;
    style.textColour = juce::Colours::black;
    style.linkColour = juce::Colour (0xffff0000);
    r.setStyleData (style);
    r.parse();

    const auto width = 400.0f;
    const auto height = r.getHeightForWidth (width);
    // The cast cuts off the fraction of the height, so one more row makes room for it.
    juce::Image canvas (juce::Image::ARGB, (int) width, (int) height + 1, true);

    {
        juce::Graphics g (canvas);
        g.fillAll (juce::Colours::white);
        auto area = juce::Rectangle<float> (0.0f, 0.0f, width, height);
        r.draw (g, area, {});
    }

    // A new rectangle, because draw uses up the area it is given: the test of the culling finds
    // its height near 0 afterwards.
    const juce::Rectangle<float> bounds (0.0f, 0.0f, width, height);
    int linkPixels = 0, missed = 0, hitBeside = 0;

    for (int y = 0; y < canvas.getHeight(); ++y)
    {
        for (int x = 0; x < canvas.getWidth(); ++x)
        {
            // Blended edges are left out on purpose. A pixel halfway between red and white is
            // about (255, 128, 128): its green is above 80 and its brightness is 1, so it counts
            // neither as link nor as text.
            const auto c = canvas.getPixelAt (x, y);
            // The centre of the pixel, not its corner, so a pixel on the border of a link area is
            // judged by where most of it lies.
            const auto at = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f);

            // the link's glyphs: red; the other text's: dark
            if (c.getRed() > 200 && c.getGreen() < 80 && c.getBlue() < 80)
            {
                ++linkPixels;
                missed += r.getHyperLinkForPosition (at, bounds).valid ? 0 : 1;
            }
            else if (c.getBrightness() < 0.3f)
            {
                hitBeside += r.getHyperLinkForPosition (at, bounds).valid ? 1 : 0;
            }
        }
    }

    // Without this, a page on which no link was drawn would pass with nothing missed.
    EXPECT_GT (linkPixels, 100);
    EXPECT_EQ (missed, 0) << "of " << linkPixels << " pixels of the links";
    EXPECT_EQ (hitBeside, 0);
}

TEST (MarkdownRenderer, FollowsLinksWithHistory)
{
    Pages pages;
    MarkdownRenderer r ("");
    r.linkRoot = pages.root;
    r.setLinkResolver (new MarkdownParser::FileLinkResolver (pages.root));
    ScrollListener listener;
    r.addListener (&listener);

    // Loads the page and parses it, so no call to parse() is needed before the layout.
    r.gotoLink (MarkdownLink (pages.root, "/a"));
    const auto width = 500.0f;
    const auto height = r.getHeightForWidth (width);
    ASSERT_EQ (test::describe (r)[0], "H1:Page A");

    // The view scrolled down the page, then the link under the mouse is clicked.
    r.scrolled ({ 0, 400, 500, 300 });
    // The link to follow is in the last paragraph of page A.
    auto* last = dynamic_cast<MarkdownParser::TextBlock*> (r.getElement (r.getNumElements() - 1));
    ASSERT_NE (last, nullptr);
    ASSERT_EQ (last->hyperLinks.size(), 1);
    // The area is relative to the element, so its place on the page is worked out from the bottom.
    // On a page 1000 high, with a cached height of 30 and a top margin of 10, the element starts
    // at 960; a link centred at 22 is then at 982.
    const auto linkArea = last->hyperLinks[0].area;
    // The element's span starts above its top margin; link areas are taken from there.
    const auto linkY = height - last->cachedHeight - (float) last->getTopMargin() + linkArea.getCentreY();

    juce::Component view;
    const auto hit = r.getHyperLinkForEvent (mouseAt (view, { linkArea.getCentreX(), linkY }), { 0.0f, 0.0f, width, height });
    ASSERT_TRUE (hit.valid);
    EXPECT_EQ (hit.url.toString (MarkdownLink::UrlFull), "/b");
    // A point in the top corner, away from the link, must not hit it.
    EXPECT_FALSE (r.getHyperLinkForEvent (mouseAt (view, { 5.0f, 5.0f }), { 0.0f, 0.0f, width, height }).valid);

    r.gotoLink (hit.url);
    EXPECT_EQ (test::describe (r)[0], "H1:Page B");

    // Undo: page A at its old position; redo: page B again.
    r.getUndoManager().undo();
    // The scroll position reaches the listener through the message loop, so lastY is read after it
    // has run for a moment.
    test::pump (30);
    EXPECT_EQ (test::describe (r)[0], "H1:Page A");
    EXPECT_FLOAT_EQ (listener.lastY, 400.0f);
    // Page B is back as soon as redo returns; its elements are read without running the message
    // loop.
    r.getUndoManager().redo();
    EXPECT_EQ (test::describe (r)[0], "H1:Page B");

    // An anchor of the page scrolls to its headline.
    r.getHeightForWidth (width);
    // Cleared so that the 400 from the undo can't be taken for the scroll to the anchor.
    listener.lastY = -1.0f;
    r.gotoLink (MarkdownLink (pages.root, "/b#target-part"));
    test::pump (30);
    // The loop keeps the last headline it finds, which on page B is "Target Part".
    MarkdownParser::Headline* target = nullptr;
    for (int i = 0; i < r.getNumElements(); ++i)
        if (auto* h = dynamic_cast<MarkdownParser::Headline*> (r.getElement (i)))
            target = h;
    ASSERT_NE (target, nullptr);
    // Makes sure the headline has a real position far down; otherwise the next comparison could
    // hold for two values that were never set.
    EXPECT_GT (target->anchorY, 500.0f);
    EXPECT_FLOAT_EQ (listener.lastY, target->anchorY);
}

TEST (MarkdownRenderer, CachesHeightsAndCullsDrawing)
{
    // The two headlines are the only elements with an icon, one at each end of the page, so a full
    // layout makes two requests.
    juce::String text ("## ![i](/images/icon_x) Top\n\n");
    for (int i = 0; i < 60; ++i)
        text << "Paragraph " << i << "\n\n";
    text << "## ![i](/images/icon_x) Bottom\n";

    MarkdownRenderer r (text);
    // The pointer is kept to read the request count after the provider has been handed over.
    auto* provider = new test::FixedImageProvider (&r, 10, 10);
    r.setImageProvider (provider);
    r.parse();

    // Headlines ask for their icon on every layout: the count shows which elements were asked.
    const auto h = r.getHeightForWidth (400.0f);
    EXPECT_EQ (provider->numRequests, 2);
    EXPECT_FLOAT_EQ (r.getHeightForWidth (400.0f), h);
    // The same width again is answered from the cached heights. The second argument in the next
    // call forces a new layout, which adds two more requests.
    EXPECT_EQ (provider->numRequests, 2);
    r.getHeightForWidth (400.0f, true);
    EXPECT_EQ (provider->numRequests, 4);

    auto* top = dynamic_cast<MarkdownParser::Headline*> (r.getElement (0));
    auto* bottom = dynamic_cast<MarkdownParser::Headline*> (r.getElement (r.getNumElements() - 1));
    juce::Image canvas (juce::Image::ARGB, 400, (int) h + 10, true);
    juce::Graphics g (canvas);

    // The first draw after a layout places every headline's anchor; later
    // ones only those in view. Only what is in view is painted.
    auto area = juce::Rectangle<float> (0.0f, 0.0f, 400.0f, h);
    r.draw (g, area, { 0, 0, 400, 200 });
    EXPECT_GT (bottom->anchorY, 500.0f);

    // A marker that no layout would give: a headline that still has it after the next draw was not
    // placed.
    top->anchorY = bottom->anchorY = -999.0f;
    // The first draw used up the area, so it is set again.
    area = { 0.0f, 0.0f, 400.0f, h };
    r.draw (g, area, { 0, 0, 400, 200 });
    EXPECT_NE (top->anchorY, -999.0f);
    EXPECT_EQ (bottom->anchorY, -999.0f);
    // Elements out of view are skipped for painting but still take their height from the area,
    // which keeps everything below them in place.
    EXPECT_NEAR (area.getHeight(), 0.0f, 0.01f);
}

TEST (MarkdownRenderer, PageDrawnToAnImage)
{
    MarkdownRenderer r ("# Title\n\nsome `code` here\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |");
    r.parse();
    const auto width = 400.0f;
    const auto height = r.getHeightForWidth (width);

    juce::Image canvas (juce::Image::RGB, (int) width, (int) height + 10, false);
    const auto background = juce::Colours::black;
    // The image was created without clearing, so its pixels are undefined until this fill.
    canvas.clear (canvas.getBounds(), background);
    {
        juce::Graphics g (canvas);
        auto area = juce::Rectangle<float> (0.0f, 0.0f, width, height);
        r.draw (g, area);
    }

    const auto isBackground = [&] (int x, int y) { return canvas.getPixelAt (x, y).getARGB() == background.getARGB(); };
    // The distances are given for a font size of 17 and scale with it: at 34, s is 2 and the rule
    // lies 24 above the bottom.
    const auto s = r.getStyleData().fontSize / 17.0f;

    // The headline's rule: 1 pixel, 12s above the bottom of its slice.
    auto* headline = r.getElement (0);
    // With a top margin of 20 and a cached height of 50 the slice ends at 70, and at s = 1 the
    // rule is at 58.
    const auto headlineBottom = (float) headline->getTopMargin() + headline->cachedHeight;
    const auto ruleY = (int) (headlineBottom - 12.0f * s);
    EXPECT_FALSE (isBackground (390, ruleY));
    // Two rows away on either side instead of one, because a rule at a fractional height can tint
    // the row next to it.
    EXPECT_TRUE (isBackground (390, ruleY - 2));
    EXPECT_TRUE (isBackground (390, ruleY + 2));

    // The code box behind the code span, where no glyph is.
    auto* paragraph = dynamic_cast<MarkdownParser::TextBlock*> (r.getElement (1));
    // The text begins below the spacing, but cachedHeight includes that spacing. That is why
    // tableTop subtracts it again. With a headline bottom of 70, a margin of 10, a spacing of 5
    // and a height of 30, the text starts at 85 and the paragraph ends at 110.
    const auto paragraphTop = headlineBottom + (float) paragraph->getTopMargin() + paragraph->spacing;
    // The boxes are relative to the text, so they are moved down to their place on the page.
    const auto box = paragraph->layout.codeBoxes.getBounds().translated (0.0f, paragraphTop);
    EXPECT_FALSE (isBackground ((int) box.getX() + 1, (int) box.getY() + 1));
    EXPECT_TRUE (isBackground ((int) box.getX() - 2, (int) box.getY() + 1));

    // The table's column line at the first cell's right edge, in the rows.
    auto* table = dynamic_cast<MarkdownParser::MarkdownTable*> (r.getElement (2));
    const auto tableTop = paragraphTop + paragraph->cachedHeight - paragraph->spacing + (float) table->getTopMargin() + 10.0f;
    const auto lineX = (int) table->headerRow.cells[0].area.getRight();
    // A few pixels below the header row, inside the first row of data.
    const auto rowY = (int) (tableTop + table->headerRow.height + 3.0f);
    const auto rowColour = canvas.getPixelAt (lineX + 3, rowY);
    // The line is compared with the row beside it, not with the page's background, because the
    // rows have a fill of their own.
    EXPECT_NE (canvas.getPixelAt (lineX, rowY).getARGB(), rowColour.getARGB());
    EXPECT_FALSE (isBackground (lineX + 3, rowY));
}

} // namespace
} // namespace orva
