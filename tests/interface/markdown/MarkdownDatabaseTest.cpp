/*
 * Checks how a documentation folder becomes a tree of items, and how links, headers, stored trees,
 * listeners and page footers behave on top of it. Most tests get a new fixture folder and a holder
 * over it; the holder's database hands out references into its own tree, which the tests search by
 * title or walk with a callback. Such references belong to the current build, so a test that
 * rebuilds the database compares against copies taken before. The footer tests parse short texts
 * under a link of the fixture, so that the footer can look up its neighbours in the same database.
 */
#include "tests/interface/markdown/DocFixture.h"
#include "interface/markdown/DocDataFiles.h"
#include "interface/markdown/MarkdownContentFooter.h"

#include <gtest/gtest.h>

namespace orva
{
namespace
{

using Item = MarkdownDataBase::Item;

// Walks the tree from root and stops at the first item whose title is equal, since a callback that
// returns true ends the walk. The result is null without a match; otherwise it points into the
// tree that was passed in and must not outlive it. Headlines without a title have an empty
// tocString and have to be found by their link or description instead.
const Item* findItem (const Item& root, const juce::String& title)
{
    const Item* found = nullptr;

    root.callForEach ([&] (const Item& i)
    {
        if (i.tocString == title)
        {
            found = &i;
            return true;
        }

        return false;
    });

    return found;
}

// Takes the direct children only, in their stored order, so comparing the result checks the
// sorting as well as the content.
juce::StringArray titlesOf (const Item& parent)
{
    juce::StringArray s;

    for (const auto& c : parent.children)
        s.add (c.tocString);

    return s;
}

// GoogleTest constructs this anew for each test, so discussions, listeners and rebuilds of one
// test don't reach the next through the holder.
struct DatabaseTest : public ::testing::Test
{
    DatabaseTest()
    {
        // The tests expect a tree scanned from the fixture's files. With cached data forced, the
        // database's root directory is the cache folder instead, as the holder test shows at its
        // end.
        holder.setForceCachedData (false);
    }

    // Gives the single item below the root. ASSERT_EQ needs a function returning void, so a wrong
    // count is recorded with EXPECT_EQ. The reference points into the holder's database.
    const Item& top() const
    {
        const auto& root = holder.getDatabase().getRootItem();
        EXPECT_EQ (root.children.size(), 1u);
        return root.children.front();
    }

    // Has to be declared before the holder: members are initialised in the order of declaration,
    // and the holder's initialiser reads the fixture's folders. Destruction runs in reverse, so
    // the holder goes before the fixture.
    test::DocFixture fixture;
    test::FolderHolder holder { fixture.root, fixture.cache };
};

TEST (MarkdownHeader, AccessorsTakeTheFirstEntryOfAKey)
{
    // The line "- second" continues the list of the key above it, giving two keywords. The summary
    // appears twice to show that the first entry, "Short", wins over "Ignored".
    MarkdownParser p ("---\nkeywords: Title\n- second\nsummary: Short\nicon: /images/icon_x\ncolour: #FF00AA00\nsummary: Ignored\n---\ntext\n");
    p.parse();
    const auto h = p.getHeader();

    EXPECT_EQ (h.getKeywords(), juce::StringArray ({ "Title", "second" }));
    EXPECT_EQ (h.getFirstKeyword(), "Title");
    EXPECT_EQ (h.getDescription(), "Short");
    EXPECT_EQ (h.getIcon(), "/images/icon_x");
    EXPECT_EQ (h.getColour().getARGB(), 0xFF00AA00u);
    EXPECT_TRUE (h.getValues ("Keywords").isEmpty()); // case-sensitive
    // A header without entries falls back to defaults: JUCE's default colour, which is transparent
    // black, and an empty keyword.
    EXPECT_EQ (MarkdownHeader().getColour(), juce::Colour());
    EXPECT_EQ (MarkdownHeader().getFirstKeyword(), "");
}

TEST_F (DatabaseTest, LinkOperationsOverTheFixture)
{
    const auto& r = fixture.root;
    const MarkdownLink page (r, "/alpha/sampler");
    const MarkdownLink folder (r, "/alpha");

    ASSERT_EQ (page.getType(), MarkdownLink::MarkdownFile);
    ASSERT_EQ (folder.getType(), MarkdownLink::Folder);

    EXPECT_TRUE (page.isChildOf (folder));
    EXPECT_TRUE (MarkdownLink (r, "/alpha/sampler#loading").isChildOf (folder));
    EXPECT_FALSE (MarkdownLink (r, "/alpha/sampler#loading").isChildOf (page)); // never below a page
    EXPECT_FALSE (MarkdownLink (r, "/beta/first").isChildOf (folder));

    // Paths are compared without the anchor, so a page equals a link to one of its headlines.
    EXPECT_TRUE (page.equalsPath (MarkdownLink (r, "/alpha/sampler#details")));
    EXPECT_EQ (page.getChildUrl ("#loading").toString (MarkdownLink::UrlFull), "/alpha/sampler#loading");
    EXPECT_EQ (MarkdownLink (r, "/alpha/page-10").getPrettyFileName(), "Page 10");
    EXPECT_EQ (page.getHeaderFromFile (r).getFirstKeyword(), "Sampler");
    // The leading colon only separates the extra string from the link and is not part of what is
    // returned.
    EXPECT_EQ (page.withExtraString (":64px").getExtraString(), "64px");

    // Without reclassifying, the type stays under another root; with it, the
    // link is typed against the new root.
    const auto elsewhere = fixture.base;
    EXPECT_EQ (page.withRoot (elsewhere, false).getType(), MarkdownLink::MarkdownFile);
    EXPECT_EQ (page.withRoot (elsewhere, false).getRoot(), elsewhere);
    EXPECT_EQ (page.withRoot (elsewhere, true).getType(), MarkdownLink::Rootless);
    // A link made from a URL alone has no folder to look in and stays Rootless; giving it a root
    // with reclassifying finds the page file.
    EXPECT_EQ (MarkdownLink::createFromUrl ("/alpha/sampler").withRoot (r, true).getType(), MarkdownLink::MarkdownFile);
    EXPECT_EQ (MarkdownLink::createFromUrl ("/alpha/sampler").getType(), MarkdownLink::Rootless);

    struct SizeCase { const char* text; double expected; };
    // A percentage comes back as a negative fraction, 50% as -0.5, so its sign tells it from a
    // pixel size. Pixels may be written with or without "px", and text without a number gives 0.
    for (const auto& c : { SizeCase { "50%", -0.5 }, SizeCase { "200px", 200.0 }, SizeCase { "120", 120.0 }, SizeCase { "x", 0.0 } })
        EXPECT_DOUBLE_EQ (MarkdownLink::parseSizeValue (c.text), c.expected) << c.text;
}

TEST_F (DatabaseTest, CreatePageFileWritesTheTemplateOnce)
{
    // The author is set through a free function, not on the fixture, so it would carry over into
    // later tests; the last line of this test empties it again.
    setDocumentationAuthor ("Ann Writer");
    const auto folder = fixture.base.getChildFile ("new/getting-started");
    // An empty description makes the template write "[Enter summary]". For a Readme the keyword
    // comes from the folder's name, "getting-started" becoming "Getting Started".
    const auto f = createPageFile (folder, "Readme", {});

    ASSERT_TRUE (f.existsAsFile());
    EXPECT_EQ (f.getFileName(), "Readme.md");

    // Read as raw bytes so that the CRLF line ends and a possible byte-order mark stay visible to
    // the comparison.
    juce::MemoryBlock bytes;
    f.loadFileAsData (bytes);
    const auto expected = juce::String ("---\r\nkeywords: Getting Started\r\nsummary:  [Enter summary]\r\nauthor:   Ann Writer\r\nmodified: ")
                          + juce::Time::getCurrentTime().formatted ("%d.%m.%Y")
                          + "\r\n---\r\n  \r\n![warning](/images/icon_warning:64px)  \r\n> Oops, this document has not been created yet. "
                            "Luckily, you can help out. If you want to learn how to contribute to the documentation, please visit "
                            "[this site](glossary/contributing#contributing) to learn more.  ";
    EXPECT_EQ (bytes.toString(), expected);
    EXPECT_NE (bytes[0], (char) 0xEF); // no byte-order mark

    // Replacing the content first makes a second write detectable: the next call must return the
    // same file and leave "kept" in it, even with another description.
    f.replaceWithText ("kept");
    EXPECT_EQ (createPageFile (folder, "Readme", "other"), f);
    EXPECT_EQ (f.loadFileAsString(), "kept");

    // Other names than Readme are used as the keyword unchanged, here "my-page", and a given
    // description replaces the placeholder.
    const auto page = createPageFile (folder, "my-page", "About it");
    EXPECT_TRUE (page.loadFileAsString().contains ("keywords: my-page\r\nsummary:  About it\r\n"));
    setDocumentationAuthor ({});
}

TEST_F (DatabaseTest, FolderScanOrdersWeighsAndColours)
{
    const auto& gen = top();

    // Explicit indices lead (beta 1, alpha 2).
    EXPECT_EQ (titlesOf (gen), juce::StringArray ({ "Beta", "Alpha" }));

    // A folder page's headline comes first (index 0), then natural order.
    const auto* alpha = findItem (gen, "Alpha");
    ASSERT_NE (alpha, nullptr);
    EXPECT_EQ (titlesOf (*alpha), juce::StringArray ({ "Intro", "Page 2", "Page 10", "Sampler", "Weighted" }));
    EXPECT_EQ (alpha->children[0].url.toString (MarkdownLink::UrlFull), "/alpha#intro");
    EXPECT_EQ (alpha->description, "The first folder");

    const auto* beta = findItem (gen, "Beta");
    ASSERT_NE (beta, nullptr);
    const auto betaTitles = titlesOf (*beta);
    ASSERT_GE (betaTitles.size(), 4);
    EXPECT_EQ (betaTitles[0], "Second");
    EXPECT_EQ (betaTitles[1], "First");
    EXPECT_TRUE (betaTitles.contains ("Third"));
    EXPECT_FALSE (betaTitles.contains ("Shouting")); // README.md is never an item

    // The broken header's page is still there, by its link.
    bool brokenFound = false;
    // Returning false keeps the walk going through the whole subtree, so the result is gathered
    // with |= rather than overwritten by later items.
    beta->callForEach ([&] (const Item& i) { brokenFound |= i.url.toString (MarkdownLink::UrlFull) == "/beta/broken"; return false; });
    EXPECT_TRUE (brokenFound);

    // Weights: 100 at the root, 10 less per level; '50!' absolute, '+5' relative.
    EXPECT_EQ (holder.getDatabase().getRootItem().getWeight(), 100);
    EXPECT_EQ (gen.getWeight(), 90);
    EXPECT_EQ (alpha->getWeight(), 80);
    EXPECT_EQ (findItem (*alpha, "Page 2")->getWeight(), 70);
    // By its level this page would have 70, as Page 2 has; the absolute value replaces that.
    EXPECT_EQ (findItem (*alpha, "Weighted")->getWeight(), 50);
    // Two levels down gives 80, and the relative 5 makes it 85. Children count from the adjusted
    // value, so Third has 85 - 10 = 75.
    EXPECT_EQ (beta->getWeight(), 85);
    EXPECT_EQ (findItem (*beta, "Third")->getWeight(), 75);

    // Colours: alpha's own for its pages; beta's has alpha 0, so the generator's.
    EXPECT_EQ (findItem (*alpha, "Sampler")->colour.getARGB(), 0xFF336699u);
    EXPECT_EQ (findItem (*alpha, "Loading")->colour.getARGB(), 0xFF336699u);
    EXPECT_EQ (beta->colour.getARGB(), test::DocFixture::generatorColour);
    EXPECT_EQ (findItem (*beta, "Third")->colour.getARGB(), test::DocFixture::generatorColour);

    // Headlines: the title one makes no item, level 3 one without a title.
    const auto* sampler = findItem (*alpha, "Sampler");
    ASSERT_EQ (sampler->children.size(), 2u);
    EXPECT_EQ (sampler->children[0].tocString, "Loading");
    // A headline without a title keeps its text in the description, and its link still carries the
    // anchor.
    EXPECT_EQ (sampler->children[1].tocString, "");
    EXPECT_EQ (sampler->children[1].description, "Details");
    EXPECT_EQ (sampler->children[1].url.toString (MarkdownLink::UrlFull), "/alpha/sampler#details");

    // Every parent pointer points at the item holding it.
    holder.getDatabase().getRootItem().callForEach ([] (Item& i)
    {
        for (auto& c : i.children)
            EXPECT_EQ (c.parent, &i) << c.tocString;
        return false;
    });
}

TEST_F (DatabaseTest, KeywordSearch)
{
    const auto& gen = top();
    const auto* sampler = findItem (gen, "Sampler");
    ASSERT_NE (sampler, nullptr);

    EXPECT_TRUE (sampler->fits ("(Sampler)"));
    EXPECT_TRUE (sampler->fits ("plays samp"));
    EXPECT_FALSE (sampler->fits ("Beta"));

    Item longOne;
    longOne.tocString = juce::String::repeatedString ("a", 64);
    // The search text has 67 characters; its last three lie past the compared 64 and can't spoil
    // the match.
    EXPECT_TRUE (longOne.fits (juce::String::repeatedString ("a", 64) + "zzz")); // compared on 64 characters

    int numFitting = 0;
    holder.getDatabase().getRootItem().callForEach ([&] (const Item& i) { numFitting += i.fits ("sampler") ? 1 : 0; return false; });
    EXPECT_EQ (numFitting, 3); // the page and its two headlines share its keywords
}

TEST_F (DatabaseTest, ItemsSurviveTheirStoredFormAndCopies)
{
    const auto& gen = top();
    const auto tree = gen.createValueTree();

    Item loaded;
    loaded.loadFromValueTree (tree);
    // The stored forms are compared, since a value lost while loading would be missing from the
    // second tree.
    EXPECT_TRUE (loaded.createValueTree().isEquivalentTo (tree));

    const auto* beta = findItem (gen, "Beta");
    // Colours are stored as ARGB hex text without leading zeros, so an item without a colour
    // stores "0". Beta stores the colour it took over from the generator.
    EXPECT_EQ (beta->createValueTree().getProperty ("Colour").toString(), "ff112233");

    Item plain;
    EXPECT_EQ (plain.createValueTree().getProperty ("Colour").toString(), "0");

    // A stored tree with nonsense values reads within range.
    juce::ValueTree odd ("Item");
    // Each value is out of range in its own way: an unknown link type becomes Invalid, 1e300 is
    // limited to 1 << 20 = 1048576, and NaN becomes -1. Converting the last two straight to int
    // would be undefined behaviour in C++.
    odd.setProperty ("LinkType", 999, nullptr);
    odd.setProperty ("Index", 1e300, nullptr);
    odd.setProperty ("AbsoluteWeight", std::numeric_limits<double>::quiet_NaN(), nullptr);
    Item o;
    o.loadFromValueTree (odd);
    EXPECT_EQ (o.url.getType(), MarkdownLink::Invalid);
    EXPECT_EQ (o.index, 1 << 20);
    EXPECT_EQ (o.absoluteWeight, -1);

    // A copy is a deep copy whose children point at it.
    auto copy = gen;
    // From here on gen may refer to a tree that was replaced, so just the copy and the stored tree
    // are read.
    holder.rebuildDatabase();
    EXPECT_TRUE (copy.createValueTree().isEquivalentTo (tree));
    for (auto& c : copy.children)
        EXPECT_EQ (c.parent, &copy);
}

TEST_F (DatabaseTest, LinksAndDiscussions)
{
    auto& db = holder.getDatabase();
    EXPECT_EQ (db.getLink ("/alpha/sampler").getType(), MarkdownLink::MarkdownFile);
    EXPECT_EQ (db.getLink ("/nowhere").getType(), MarkdownLink::Rootless);
    EXPECT_EQ (db.getLink ("https://example.org").getType(), MarkdownLink::WebContent);

    const MarkdownLink page (fixture.root, "/alpha/sampler");
    // Without an entry the lookup gives an invalid link, which the footer takes as having no
    // discussion.
    EXPECT_FALSE (db.findDiscussionLink (page).isValid());
    db.addDiscussionLink (page, MarkdownLink::createFromUrl ("https://forum.example/t/1"));
    EXPECT_EQ (db.findDiscussionLink (page).toString (MarkdownLink::UrlFull), "https://forum.example/t/1");

    const auto& flat = db.getFlatList();
    EXPECT_EQ (flat.getReference (0).tocString, db.getRootItem().tocString);
    EXPECT_GT (flat.size(), 15);
}

// Counts the callbacks of both listener interfaces, so one object can be registered for database
// rebuilds and for updates.
struct CountingListener : public MarkdownDatabaseHolder::DatabaseListener,
                          public MarkdownDatabaseHolder::UpdateListener
{
    void databaseWasRebuilt() override { ++rebuilt; }
    void updateStarted() override { ++started; }
    void updateFinished (bool ok) override { finished.add (ok); }

    int rebuilt = 0, started = 0;
    juce::Array<bool> finished;
};

TEST_F (DatabaseTest, HolderTellsProcessorsAndListeners)
{
    CountingListener l;
    holder.addDatabaseListener (&l);
    holder.addDatabaseListener (&l); // once only
    holder.addUpdateListener (&l);

    MarkdownContentProcessor p (holder);
    holder.addContentProcessor (&p);
    EXPECT_EQ (p.getLinkResolvers().size(), 1);

    holder.rebuildDatabase();
    EXPECT_EQ (l.rebuilt, 1);
    // The rebuild leaves the processor with one resolver rather than adding another to the one it
    // had.
    EXPECT_EQ (p.getLinkResolvers().size(), 1);
    EXPECT_EQ (holder.numRegistered, 2);

    // The first flag tells a start from an end. The second is the result, which reaches the
    // listener just at the end, so one start and a single true are recorded.
    holder.notifyUpdateListeners (true, false);
    holder.notifyUpdateListeners (false, true);
    EXPECT_EQ (l.started, 1);
    EXPECT_EQ (l.finished, juce::Array<bool> ({ true }));

    {
        // Destroyed at the end of this scope while still registered, so the next rebuild meets an
        // entry whose object no longer exists.
        CountingListener gone;
        holder.addDatabaseListener (&gone);
    }

    holder.removeDatabaseListener (&l);
    holder.rebuildDatabase(); // the dead listener is skipped
    EXPECT_EQ (l.rebuilt, 1);

    // Forcing the cache without a content file: nothing in there (the
    // generators still give a tree).
    holder.setForceCachedData (true);
    EXPECT_TRUE (holder.nothingInHere);
    EXPECT_EQ (holder.getDatabase().getRootDirectory(), fixture.cache);
}

// Parses a given text as if it were the database's page at the given link. The text doesn't have
// to match the page's file, because the footer finds its neighbours by the link.
struct PageOfHolder : public MarkdownParser
{
    PageOfHolder (MarkdownDatabaseHolder& h, const MarkdownLink& page, const juce::String& text)
        : MarkdownParser (text)
    {
        // These are set before parse(), which appends the footer and needs to know that one is
        // wanted.
        holder = &h;
        createFooter = true;
        currentLink = page;
        parse();
    }

    MarkdownParser::ContentFooter* getFooter() const
    {
        // The footer is the last element; the cast gives null if the page ends with something
        // else.
        return dynamic_cast<MarkdownParser::ContentFooter*> (getElement (getNumElements() - 1));
    }
};

TEST_F (DatabaseTest, FooterLinksTheNextPageAndTheDiscussion)
{
    const auto& flat = holder.getDatabase().getFlatList();

    struct Case
    {
        juce::String page, expectedNext;
    };

    const Case cases[] = {
        { "/alpha/sampler", "/alpha/weighted" },   // two of its anchors come between
        { "/alpha/page-2", "/alpha/page-10" },     // nothing between
    };

    for (const auto& c : cases)
    {
        PageOfHolder page (holder, MarkdownLink (fixture.root, c.page), "Some text.\n");
        auto* footer = page.getFooter();
        ASSERT_NE (footer, nullptr) << c.page;
        const auto data = footer->createFooterData();
        EXPECT_EQ (data.nextPage.toString (MarkdownLink::UrlFull), c.expectedNext) << c.page;

        auto* content = dynamic_cast<MarkdownParser::ContentFooter::Content*> (footer->createComponent (600));
        ASSERT_NE (content, nullptr);
        EXPECT_TRUE (content->nextButton.isEnabled());
        // No discussion was added for these pages, so this button stays off while the next button
        // works.
        EXPECT_FALSE (content->discussionButton.isEnabled());
        EXPECT_EQ (footer->getHeightForWidth (600.0f), 144.0f);
    }

    // The last page of the database: the next button is off.
    const auto last = flat.getLast().url.withAnchor ({});
    // The last entry of the flat list can be a headline, so the anchor was removed to get the link
    // of its page.
    PageOfHolder lastPage (holder, last, "End.\n");
    auto* lastFooter = dynamic_cast<MarkdownParser::ContentFooter::Content*> (lastPage.getFooter()->createComponent (600));
    EXPECT_FALSE (lastFooter->nextButton.isEnabled());
    EXPECT_FALSE (lastPage.getFooter()->createFooterData().nextPage.isValid());

    // Without a discussion the HTML links the forum; with one, that one.
    const MarkdownLink sampler (fixture.root, "/alpha/sampler");
    // The author and date in the footer's HTML come from this header, not from the fixture's file.
    PageOfHolder page (holder, sampler, "---\nauthor: Ann\nmodified: 01.02.2026\n---\nText.\n");
    const auto html = page.getFooter()->generateHtml();
    EXPECT_TRUE (html.startsWith ("<div class=\"content-footer\">"));
    EXPECT_TRUE (html.contains ("<a href=\"" + MarkdownParser::ContentFooter::getForumAddress() + "\">Join Discussion</a>")) << html;
    // In HTML the next page's link loses its leading slash and gets an .html ending, and its title
    // is the item's.
    EXPECT_TRUE (html.contains ("Next: <a href=\"alpha/weighted.html\">Weighted</a>")) << html;
    EXPECT_TRUE (html.contains ("Ann<br>01.02.2026<br>"));

    // Added after the page was parsed: the footer looks the discussion up whenever it generates
    // HTML, so no new parse is needed.
    holder.getDatabase().addDiscussionLink (sampler, MarkdownLink::createFromUrl ("https://talk.example/t/7"));
    EXPECT_TRUE (page.getFooter()->generateHtml().contains ("<a href=\"https://talk.example/t/7\">Join Discussion</a>"));

    // A page that ends with a footer gets no second one.
    page.parse();
    int numFooters = 0;
    // Goes over all elements, since looking at the last one alone would miss a second footer
    // before it.
    for (int i = 0; i < page.getNumElements(); ++i)
        numFooters += dynamic_cast<MarkdownParser::ContentFooter*> (page.getElement (i)) != nullptr ? 1 : 0;
    EXPECT_EQ (numFooters, 1);
}

} // namespace
} // namespace orva
