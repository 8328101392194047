/*
 * Builds the footer of a page, with its author and date, a button to the next page and one to the
 * page's discussion, both on screen and as HTML. createFooterData works out the links from the
 * database's flat list, and both outputs start from it. On screen, createComponent makes one
 * Content panel and afterwards only resizes it; the panel's look and feel draws both buttons from
 * the font, title and icon size that the panel stores in it. Without a holder there is no
 * database, and the links keep their defaults.
 */
#include "interface/markdown/MarkdownContentFooter.h"

#include "interface/markdown/MarkdownDatabase.h"

namespace orva
{

namespace
{

// One address for all footers, created at first use; returning a reference lets the setter replace
// it.
juce::String& forumAddress()
{
    static juce::String address ("https://forum.tessaro-audio.example/");
    return address;
}

} // namespace

using Footer = MarkdownParser::ContentFooter;

// Affects HTML generated afterwards, where it is the fallback link. The button on screen does not
// use it.
void Footer::setForumAddress (const juce::String& address) { forumAddress() = address; }
juce::String Footer::getForumAddress() { return forumAddress(); }

Footer::ContentFooter (MarkdownParser* p, const MarkdownHeader& header)
    : Element (p), pageHeader (header)
{
    const auto grey = juce::Colour (0xFF808080);
    text.append ("Author: " + header.getKeyValue ("author") + "\n", juce::Font(), grey);
    text.append ("Modified: " + header.getKeyValue ("modified"), juce::Font(), grey);
}

Footer::~ContentFooter() = default;

Footer::FooterData Footer::createFooterData() const
{
    FooterData d;
    d.currentPage = parent->getCurrentLink().withAnchor ({});
    // Stays the current page when there is no holder or when the list does not contain the page.
    d.nextPage = d.currentPage;

    if (parent->holder == nullptr)
        return d;

    auto& db = parent->holder->getDatabase();
    const auto& list = db.getFlatList();
    const auto current = d.currentPage.toString (MarkdownLink::Everything);

    for (int i = 0; i < list.size(); ++i)
    {
        if (list.getReference (i).url.toString (MarkdownLink::Everything) != current)
            continue;

        // Once the page is found the default is dropped, so the last page of the list ends up with
        // an empty next link.
        d.nextPage = {};

        for (int j = i + 1; j < list.size(); ++j)
        {
            // Entries that differ only in their anchor belong to the same page and are skipped: in
            // a list of A, A#one, A#two and B, the page after A is B.
            const auto candidate = list.getReference (j).url.withAnchor ({});

            if (candidate.toString (MarkdownLink::Everything) != current)
            {
                d.nextPage = db.getLink (candidate.toString (MarkdownLink::UrlFull));
                d.nextTitle = list.getReference (j).tocString;
                break;
            }
        }

        break;
    }

    d.discussion = db.findDiscussionLink (d.currentPage);
    return d;
}

float Footer::getHeightForWidth (float width)
{
    createComponent ((int) width);
    return (float) (4 * getRowHeight());
}

// The links are worked out only when the panel is first made; later calls change nothing but its
// size. The footer keeps ownership of the panel.
juce::Component* Footer::createComponent (int maxWidth)
{
    if (content == nullptr)
        content = std::make_unique<Content> (*this, createFooterData());

    content->setSize (maxWidth, 4 * getRowHeight());
    return content.get();
}

juce::String Footer::generateHtml() const
{
    const auto data = createFooterData();
    // A page without a discussion of its own links to the forum address instead.
    const auto link = data.discussion.isValid() ? data.discussion : MarkdownLink::createFromUrl (getForumAddress());

    const auto left = createHtmlTag ("Join Discussion", "a", "href=\"" + escapeHtml (link.toString (MarkdownLink::FormattedLinkHtml)) + "\"");
    const auto right = "Next: " + createHtmlTag (escapeHtml (data.nextTitle), "a", "href=\"" + escapeHtml (data.nextPage.toString (MarkdownLink::FormattedLinkHtml)) + "\"");

    const auto& h = parent->getHeader();
    juce::String body;
    body << createHtmlTag (left, "span", "class=\"content-footer-left\"") << "\n"
         << createHtmlTag (right, "span", "class=\"content-footer-right\"") << "\n"
         << createHtmlTag (escapeHtml (h.getKeyValue ("author")) + "<br>" + escapeHtml (h.getKeyValue ("modified")) + "<br>",
                           "p", "class=\"content-footer-metadata\"");

    return createHtmlTag (body, "div", "class=\"content-footer\"");
}

//==============================================================================
juce::Path Footer::Content::Factory::createPath (const juce::String& name)
{
    // The look and feel passes a button's text as the name, so the two texts also choose the
    // icons. An unknown name gives an empty path, which drawButtonBackground skips.
    const auto n = MarkdownLink::sanitizeLinkPath (name);
    juce::Path p;

    if (n == "next")
    {
        p.addTriangle (0.0f, 0.0f, 10.0f, 5.0f, 0.0f, 10.0f);
    }
    else if (n == "discussion")
    {
        p.addRoundedRectangle (0.0f, 0.0f, 10.0f, 7.0f, 1.5f);
        // The tail starts at 6.5, inside the bubble that ends at 7, so the two shapes join without
        // a gap.
        p.addTriangle (2.0f, 6.5f, 5.0f, 6.5f, 2.0f, 10.0f);
    }

    return p;
}

namespace
{

juce::Colour withAlphaOf (juce::Colour c, bool enabled)
{
    const auto alpha = enabled ? 1.0f : 0.1f;
    // Gives 255 for an enabled button and 25 for a disabled one, as 0.1 * 255.996 is cut to a
    // whole number.
    return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, (int) (alpha * 255.996f)));
}

} // namespace

void Footer::Content::ButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool over, bool down)
{
    if (over)
        g.fillAll (juce::Colour (0xFF808080).withAlpha ((juce::uint8) 0x19));

    // Comes on top of the hover fill, so a button pressed under the pointer looks stronger than
    // one merely hovered over.
    if (down)
        g.fillAll (juce::Colour (0xFF808080).withAlpha ((juce::uint8) 0x19));

    const auto e = juce::jmin (b.getWidth(), iconSize);
    const auto isDiscussion = b.getButtonText() == "Discussion";
    auto area = isDiscussion ? juce::Rectangle<int> (0, 0, e, b.getHeight())
                             : juce::Rectangle<int> (b.getWidth() - e, 0, e, b.getHeight());
    // An icon area of 40 by 40 in a button 40 high loses 5 on each side and becomes 30 by 30. The
    // limits of half the width and height keep tiny buttons from getting a negative size.
    area = area.reduced (juce::jmin (area.getWidth() / 2, b.getHeight() / 8), juce::jmin (area.getHeight() / 2, b.getHeight() / 8));

    auto icon = factory.createPath (b.getButtonText());

    if (! icon.isEmpty() && ! area.isEmpty())
    {
        icon.scaleToFit ((float) area.getX(), (float) area.getY(), (float) area.getWidth(), (float) area.getHeight(), true);
        g.setColour (withAlphaOf (textColour, b.isEnabled()));
        g.fillPath (icon);
    }
}

// The button's own text only selects the case; the words drawn are different. The discussion text
// starts right of its icon, and the next title ends left of its icon.
void Footer::Content::ButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    const auto e = juce::jmin (b.getWidth(), iconSize);
    g.setFont (font);
    g.setColour (withAlphaOf (textColour, b.isEnabled()));

    const auto w = juce::jmax (0, b.getWidth() - e - 10);
    const auto h = juce::jmax (0, b.getHeight() - 10);

    if (b.getButtonText() == "Discussion")
        g.drawText ("Read the discussion", e + 5, 5, w, h, juce::Justification::centredLeft, true);
    else
        g.drawText ("Next: " + nextTitle, 5, 5, w, h, juce::Justification::centredRight, true);
}

Footer::Content::Content (ContentFooter& f, const FooterData& data)
    : footer (f), currentPage (data.currentPage), nextPage (data.nextPage)
{
    const auto& style = f.getStyle();
    laf.font = style.f.withHeight (style.fontSize);
    laf.textColour = style.textColour;
    laf.nextTitle = data.nextTitle;
    nextTitle = data.nextTitle;

    for (auto* b : { &discussionButton, &nextButton })
    {
        addAndMakeVisible (b);
        b->addListener (this);
        b->setLookAndFeel (&laf);
    }

    // The last page has no next link, so its button is disabled and drawn faint.
    nextButton.setEnabled (nextPage.isValid());

    if (f.parent->holder != nullptr)
        discussionLink = f.parent->holder->getDatabase().findDiscussionLink (currentPage);

    discussionButton.setEnabled (discussionLink.isValid());
}

// The buttons borrow laf, a member of this panel, and must let go of it before it is destroyed.
Footer::Content::~Content()
{
    discussionButton.setLookAndFeel (nullptr);
    nextButton.setLookAndFeel (nullptr);
}

void Footer::Content::resized()
{
    const auto rowHeight = footer.getRowHeight();
    laf.iconSize = rowHeight;

    const auto w = getWidth();
    const auto h = juce::jmin (getHeight(), rowHeight);
    discussionButton.setBounds (0, 0, w / 4, h);

    // The next button gets room for its title plus three row heights, but never reaches into the
    // left quarter. At a width of 800, a row height of 30 and a title 120 wide it takes min (600,
    // 210) = 210 and starts at 590.
    const auto d = juce::jmin (w - w / 4, 3 * rowHeight + (int) std::ceil (laf.font.getStringWidthFloat (nextTitle)));
    nextButton.setBounds (w - d, 0, d, h);
}

// Each part takes at most what the parts above it have left, so no size goes negative in a low
// panel. At a height of 120 with rows of 30, the line lies at 40, and the text starts at 58 and is
// 52 high.
void Footer::Content::paint (juce::Graphics& g)
{
    const auto rowHeight = footer.getRowHeight();
    const auto c = juce::jmin (getHeight(), rowHeight);
    const auto gap = juce::jmin (getHeight() - c, 10);
    const auto rest = getHeight() - c - gap;
    const auto line = juce::jmin (rest, 2);
    const auto below = juce::jmin (rest - line, 6);

    g.setColour (laf.textColour.withAlpha ((juce::uint8) 0x33));
    g.fillRect (0, c + gap, getWidth(), line);

    footer.text.draw (g, juce::Rectangle<int> (10, c + gap + line + below + 10, juce::jmax (0, getWidth() - 20),
                                               juce::jmax (0, rest - line - below - 20)).toFloat());
}

void Footer::Content::buttonClicked (juce::Button* b)
{
    if (b == &nextButton)
    {
        juce::Component::SafePointer<Content> safeThis (this);
        auto target = nextPage;
        auto* parser = footer.parent;

        // The page (and this footer) goes when the link is followed: only
        // copies travel, and nothing happens when the panel is gone.
        juce::MessageManager::callAsync ([safeThis, target, parser]
        {
            // parser is a plain pointer and may be used only after this check has shown that the
            // panel still exists.
            if (safeThis != nullptr)
                parser->gotoLink (target);
        });
    }
    else if (b == &discussionButton && discussionLink.isValid())
    {
        juce::URL (discussionLink.toString (MarkdownLink::UrlFull)).launchInDefaultBrowser();
    }
}

} // namespace orva
