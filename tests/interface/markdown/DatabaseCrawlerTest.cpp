/*
 * Runs documentation pages from a temporary folder through the crawler and checks what comes out:
 * the cached data files, the script files of a site and the exported HTML. The fixture writes its
 * pages first. Tests of the cache or the full export then call crawl, which fills the cache
 * folder, while the others drive a crawler of their own on the same holder. The last tests feed in
 * trees and bytes made by hand, to check that bad input neither writes outside the target nor
 * decodes to a tree.
 */
#include "tests/interface/markdown/DocFixture.h"
#include "platform/ImageLoading.h"
#include "interface/markdown/DatabaseCrawler.h"
#include "interface/markdown/DocDataFiles.h"

#include <gtest/gtest.h>


namespace orva
{
namespace
{

// Keeps the messages as separate lines, so a test can look for one exact line.
struct LogCollector : public DatabaseCrawler::Logger
{
    void logMessage (const juce::String& m) override { lines.add (m); }
    juce::StringArray lines;
};

// GoogleTest makes a new instance for each test, so pages a test adds or overwrites do not reach
// the next one.
struct CrawlerTest : public ::testing::Test
{
    CrawlerTest()
    {
        // This page and the next have the same headline, Method, but only this one lies in the
        // scripting-api folder. The search test relies on that to tell a method call from a plain
        // headline.
        fixture.write ("scripting/scripting-api/parent.md", "---\nkeywords: Parent\n---\n# Parent\n## Method\nCalls it.\n");
        fixture.write ("scripting/other.md", "---\nkeywords: Other\n---\n# Other\n## Method\nNot a call.\n");
        // One link that resolves and one that does not, for the export test's check of dead links.
        fixture.write ("beta/third.md", "---\nkeywords: Third\n---\nThree, see [first](/beta/first) and [gone](/nowhere/page).\n");
        // Comes after the writes, so a database built from here on finds the pages above.
        holder.setForceCachedData (false);
    }

    /** Crawls the fixture and writes the data files into the cache folder. */
    void crawl()
    {
        DatabaseCrawler crawler (holder);
        holder.addContentProcessor (&crawler);
        crawler.createContentTree();
        crawler.createImageTree();
        // Both trees have to be built by now, as they are what is written. A failed assertion
        // leaves only this helper; the calling test goes on.
        ASSERT_TRUE (crawler.writeDataFiles (fixture.cache));
        // The crawler is a local, so the holder must not keep a pointer to it beyond this call.
        holder.removeContentProcessor (&crawler);
    }

    test::DocFixture fixture;
    // Declared after the fixture, because it takes its folders from it.
    test::FolderHolder holder { fixture.root, fixture.cache };
};

// A round trip: crawl the folder, then read pages, link types, an image and the whole tree back
// from the cache and compare them with the source.
TEST_F (CrawlerTest, DataFilesGiveBackEveryPageAndImage)
{
    crawl();

    const auto cache = fixture.cache;
    const auto hashes = DocDataFiles::parseHashText (cache.getChildFile ("hash.json").loadFileAsString());
    // The stored hash has to match one computed afresh from the file on disk.
    EXPECT_EQ (DocDataFiles::getHash (hashes, "content-hash"), DocDataFiles::hashFile (cache.getChildFile ("content.dat")));
    EXPECT_EQ (DocDataFiles::getHash (hashes, "image-hash"), DocDataFiles::hashFile (cache.getChildFile ("images.dat")));
    // Without this, zeros on both sides would pass the two comparisons above.
    EXPECT_NE (DocDataFiles::getHash (hashes, "content-hash"), 0);
    EXPECT_TRUE (cache.getChildFile ("hash.json").loadFileAsString().contains ("\r\n"));

    DatabaseCrawler::Resolver resolver (cache);

    for (const auto& link : fixture.getPageLinks())
    {
        const MarkdownLink l (fixture.root, link);
        // The left side comes from the cache, the right side from the Markdown file itself, so the
        // text has to survive unchanged, front matter included.
        EXPECT_EQ (resolver.getContent (MarkdownLink::createFromUrl (link)).toStdString(), l.toFile (MarkdownLink::ContentFile).loadFileAsString().toStdString()) << link;
    }

    // The type of a bare path comes from the tree.
    EXPECT_EQ (resolver.resolveURL (MarkdownLink::createFromUrl ("/beta/first")).getType(), MarkdownLink::MarkdownFile);
    // A path the tree does not hold keeps no page type.
    EXPECT_EQ (resolver.resolveURL (MarkdownLink::createFromUrl ("/nowhere")).getType(), MarkdownLink::Rootless);

    DatabaseCrawler::Provider provider (cache, nullptr);
    // Asked for with a width of 200, the picture still comes back 40 pixels wide, so it is not
    // enlarged.
    const auto image = provider.getImage (MarkdownLink (cache, "/alpha/pic.png"), 200.0f);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 40);
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::red);
    EXPECT_FALSE (provider.getImage (MarkdownLink (cache, "/alpha/none.png"), 200.0f).isValid());

    // Read back, the tree is the one built from the folder.
    test::CacheHolder cached (cache);
    // This holder has nothing but the cache folder to build its database from.
    cached.rebuildDatabase();
    EXPECT_FALSE (cached.nothingInHere);
    // Compares the contents of the first branch below the root, since the two trees are separate
    // objects.
    EXPECT_TRUE (cached.getDatabase().getRootItem().children.front().createValueTree()
                     .isEquivalentTo (holder.getDatabase().getRootItem().children.front().createValueTree()));
}

// Walks the content tree for headline links, compares the logged count with the crawler's own,
// then crawls again after a change to a page.
TEST_F (CrawlerTest, ContentTreeSkipsAnchorsAndCountsTheUnresolved)
{
    DatabaseCrawler crawler (holder);
    LogCollector log;
    // The log is a local of the test, so the crawler must not delete it.
    crawler.setLogger (&log, false);
    holder.addContentProcessor (&crawler);
    crawler.createContentTree();

    int numAnchors = 0;
    // The function calls itself through the captured reference, which is why it is a named
    // std::function and not a plain auto lambda.
    std::function<void (const juce::ValueTree&)> check = [&] (const juce::ValueTree& v)
    {
        // A link with a # points into a page. The text belongs to the page's own node, so it must
        // not be stored a second time here.
        if (v["URL"].toString().containsChar ('#'))
        {
            ++numAnchors;
            EXPECT_FALSE (v.hasProperty ("FilePath"));
            EXPECT_FALSE (v.hasProperty ("Content"));
        }

        for (const auto& c : v)
            check (c);
    };

    check (crawler.getContentTree());
    // Keeps the walk from passing on a tree without any anchors. The bounds are low, so pages can
    // be added to the fixture without changing them.
    EXPECT_GT (numAnchors, 3);
    EXPECT_GT (crawler.getNumResolved(), 10);
    EXPECT_TRUE (log.lines.contains ("Resolved URLs: " + juce::String (crawler.getNumResolved())));

    // A page that two pages show gives one image node.
    fixture.write ("beta/first.md", "---\nkeywords: First\nindex: 2\n---\n![again](/alpha/pic.png)\n");
    // The database still describes the old page until it is rebuilt.
    holder.rebuildDatabase();
    // A new crawler, so its trees hold nothing from the first crawl.
    DatabaseCrawler second (holder);
    holder.addContentProcessor (&second);
    second.createContentTree();
    second.createImageTree();
    EXPECT_EQ (second.getImageTree().getNumChildren(), 1);
}

// Checks the text of the two files as well as their contents, since pages load one of them as a
// script.
TEST_F (CrawlerTest, ScriptDataFilesOfTheSite)
{
    const auto site = fixture.base.getChildFile ("site");
    DatabaseCrawler crawler (holder);
    crawler.createDataFiles (site);

    const auto toc = site.getChildFile ("template/scripts/toc.json").loadFileAsString();
    // The table of contents is an assignment to a variable, not bare JSON, so it is checked as
    // text and not parsed.
    EXPECT_TRUE (toc.startsWith ("var rootDb = {"));
    EXPECT_TRUE (toc.endsWith (";\r\n"));
    // With every CR LF pair taken out, a remaining LF would be a bare one.
    EXPECT_FALSE (toc.replace ("\r\n", "").containsChar ('\n'));
    // Colours are written as # and six hex digits, without alpha.
    EXPECT_TRUE (toc.contains ("\"Colour\": \"#000000\""));
    EXPECT_TRUE (toc.contains ("\"Colour\": \"#336699\""));

    const auto searchText = site.getChildFile ("template/scripts/search.json").loadFileAsString();
    EXPECT_FALSE (searchText.replace ("\r\n", "").containsChar ('\n'));

    const auto search = juce::JSON::parse (searchText);
    // getArray returns null for anything but an array, so this has to stop the test before the
    // loop.
    ASSERT_TRUE (search.isArray());

    juce::StringArray keys;
    for (const auto& e : *search.getArray())
        keys.add (e["key"].toString());

    // The same headline gives two forms of key: a call under the scripting API page, title and
    // headline elsewhere.
    EXPECT_TRUE (keys.contains ("Parent.Method()"));
    EXPECT_TRUE (keys.contains ("Other: Method"));
    EXPECT_TRUE (keys.contains ("Alpha: Page 10"));
    EXPECT_FALSE (keys.contains ("Sampler: ")); // untitled headlines are left out

    // JUCE keeps properties in the order they were added, so the position of a name shows the
    // order in the file.
    const auto& first = *search.getArray()->begin();
    EXPECT_EQ (first.getDynamicObject()->getProperties().getName (0).toString(), "key");
    EXPECT_EQ (first.getDynamicObject()->getProperties().getName (3).toString(), "color");
}

// Drops the anchor before it looks for the file: page.html#method asks for page.html. A bare
// #method leaves an empty path, which means the same page and counts as written. A folder does not
// count.
bool isLocalLinkWritten (const juce::File& site, const juce::String& href)
{
    const auto path = href.upToFirstOccurrenceOf ("#", false, false);
    return path.isEmpty() || site.getChildFile (path).existsAsFile();
}

// Exports the whole site and reads every page back: its place on disk, its header and footer, its
// line ends and the targets of its links.
TEST_F (CrawlerTest, HtmlExportWritesEveryPageInsideTheTarget)
{
    crawl();
    const auto site = fixture.base.getChildFile ("site");
    // Written with plain LF, while the checks below expect CR LF, so the export has to convert the
    // templates too.
    fixture.write ("template/header.html", "<html>\n<base href=\"{BASE_URL}\"/>\n");
    fixture.write ("template/footer.html", "</html>\n");

    LogCollector log;
    double progress = 0.0;

    // An empty status means success.
    EXPECT_EQ (DatabaseCrawler::exportSite (holder, site, "file:///x/", &log, &progress), "");
    EXPECT_TRUE (site.getChildFile ("template/header.html").loadFileAsString().contains ("<base href=\"file:///x/\"/>\r\n"));

    const auto png = site.getChildFile ("alpha/pic.png");
    juce::MemoryBlock pngBytes;
    ASSERT_TRUE (png.loadFileAsData (pngBytes));
    EXPECT_TRUE (images::isPng (pngBytes.getData(), pngBytes.getSize()));

    for (const auto& link : fixture.getPageLinks())
    {
        // Folder pages become an index file: /alpha is written to alpha/index.html, /beta/third to
        // beta/third.html.
        const auto isFolder = link == "/alpha" || link == "/beta";
        // Without its leading slash the link is a relative path; with it, getChildFile would take
        // it as an absolute one and leave the site folder.
        const auto file = site.getChildFile (link.substring (1) + (isFolder ? "/index.html" : ".html"));
        ASSERT_TRUE (file.existsAsFile()) << link;

        const auto html = file.loadFileAsString();
        EXPECT_TRUE (html.startsWith ("<html>\r\n<base href=\"file:///x/\"/>\r\n")) << link;
        EXPECT_TRUE (html.endsWith ("</html>\r\n")) << link;
        // A page that fails to parse ends where it failed, without a footer.
        EXPECT_EQ (html.contains ("<div class=\"content-footer\">"), link != "/beta/broken") << link;
        EXPECT_FALSE (html.replace ("\r\n", "").containsChar ('\n')) << link;

        // Every local link of a page names a written file.
        for (auto rest = html; rest.contains ("href=\"");)
        {
            // The text is cut behind the link just found, so it gets shorter each round and the
            // loop ends.
            rest = rest.fromFirstOccurrenceOf ("href=\"", false, false);
            const auto href = rest.upToFirstOccurrenceOf ("\"", false, false);

            // The base address in the header is itself an href and starts with file:, so it is
            // passed over here. The link to nowhere/page is the dead one from the third page.
            if (! href.startsWith ("http") && ! href.startsWith ("file:") && href != "nowhere/page")
                EXPECT_TRUE (isLocalLinkWritten (site, href)) << link << ": " << href;
        }
    }

    // No file for a headline.
    EXPECT_FALSE (site.getChildFile ("alpha/sampler/loading.html").exists());

    // The dead link is logged, its page still written.
    const auto thirdFile = site.getChildFile ("beta/third.html").getFullPathName();
    EXPECT_TRUE (log.lines.contains ("ERROR: " + thirdFile + " : Can't resolve link `/nowhere/page`")) << log.lines.joinIntoString ("\n");
    // The export reports through the pointer and stays below 1 even when it has finished.
    EXPECT_GT (progress, 0.5);
    EXPECT_LT (progress, 1.0);
}

// Both failures have to be reported before any page is written; a good header then lets the same
// export through.
TEST_F (CrawlerTest, SiteExportStopsOnABadBaseUrlOrHeader)
{
    crawl();
    const auto site = fixture.base.getChildFile ("site");
    // Has a base tag but no wildcard, so it is wrong for both cases. That the first case reports
    // the slash shows that the URL is checked before the header.
    fixture.write ("template/header.html", "<html><base href=\"/\"/>\n");

    struct Case { const char* base; const char* status; };
    const Case cases[] = {
        { "https://docs.example.org/no-slash", "The base URL needs to end with a slash!" },
        { "https://docs.example.org/", "Your header file doesn't contain the {BASE_URL} wildcard" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (DatabaseCrawler::exportSite (holder, site, c.base, nullptr, nullptr), c.status);
        EXPECT_FALSE (site.getChildFile ("alpha/index.html").exists()) << c.base;
    }

    // An empty base URL is the target folder's address.
    fixture.write ("template/header.html", "<base href=\"{BASE_URL}\"/>\n");
    EXPECT_EQ (DatabaseCrawler::exportSite (holder, site, {}, nullptr, nullptr), "");
    EXPECT_TRUE (site.getChildFile ("template/header.html").loadFileAsString()
                     .contains ("<base href=\"file:///" + site.getFullPathName() + "/\"/>"));
    EXPECT_TRUE (site.getChildFile ("alpha/index.html").existsAsFile());
}

// Skips exportSite and gives the crawler a content tree made by hand, as if it had been read from
// a cache.
TEST_F (CrawlerTest, PathsFromADownloadStayInsideTheTarget)
{
    // A content tree as a downloaded file could hold it: links that climb
    // out of the target folder and a link of an unknown type.
    juce::ValueTree root ("Item");
    root.setProperty ("URL", "/", nullptr);
    root.setProperty ("LinkType", (int) MarkdownLink::Folder, nullptr);

    // From deep/site the first link climbs two folders, to the fixture's base. In the second, a
    // and the first .. cancel out, which leaves the same two steps up.
    for (const auto* url : { "/../../escaped", "/a/../../../escaped2", "/ok-page" })
    {
        juce::ValueTree page ("Item");
        page.setProperty ("URL", url, nullptr);
        page.setProperty ("LinkType", (int) MarkdownLink::MarkdownFile, nullptr);
        page.setProperty ("Content", "Text.\n", nullptr);
        root.appendChild (page, nullptr);
    }

    const auto cache = fixture.base.getChildFile ("download");
    // Encoded the same way as real data files, so the links reach the crawler through the normal
    // reading path.
    ASSERT_TRUE (DocDataFiles::writeFile (root, cache.getChildFile ("content.dat")));
    ASSERT_TRUE (DocDataFiles::writeFile (juce::ValueTree ("Images"), cache.getChildFile ("images.dat")));

    // Two levels below the base, so a page that climbed out would still land inside the folder
    // searched below.
    const auto site = fixture.base.getChildFile ("deep/site");
    test::CacheHolder cached (cache);
    cached.rebuildDatabase();

    DatabaseCrawler pages (cached);
    pages.loadDataFiles (cache);
    pages.createHtmlFiles (site, "file:///x/");

    // Shows that pages were written at all; otherwise the loop below could pass on an empty list.
    EXPECT_TRUE (site.getChildFile ("ok-page.html").existsAsFile());
    juce::Array<juce::File> written;
    // Searches from the base rather than from the site, or an escaped file would not be found.
    fixture.base.findChildFiles (written, juce::File::findFiles, true, "*.html");

    for (const auto& f : written)
        EXPECT_TRUE (f.isAChildOf (site)) << f.getFullPathName();
}

// Starts from a frame that decodes, then tries one with a false size and four damaged or empty
// inputs. A refusal is an invalid tree, not an exception.
TEST (DocDataFiles, DecodingRefusesBadFramesBeforeExpanding)
{
    juce::ValueTree t ("Images");
    t.setProperty ("x", 1, nullptr);
    const auto good = DocDataFiles::encode (t);
    juce::String error;
    // Shows that decode accepts a good frame, so the refusals below mean something. The result is
    // a new tree, so contents are compared.
    EXPECT_TRUE (DocDataFiles::decode (good.getData(), good.getSize(), error).isEquivalentTo (t));

    // A frame header that claims 4 GB of content.
    const unsigned char claim4G[] = { 0x28, 0xB5, 0x2F, 0xFD, // magic
                                      0xE0,                   // 8-byte content size, single segment
                                      0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // 4 GB
                                      0x01, 0x00, 0x00 };     // a last raw block of 0 bytes
    EXPECT_FALSE (DocDataFiles::decode (claim4G, sizeof (claim4G), error).isValid());
    // The message has to speak of the claimed size, which tells this refusal from a general
    // decoding error.
    EXPECT_TRUE (error.contains ("claims")) << error;

    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    // The length is that of the text without its terminating zero.
    juce::MemoryBlock junk ("not a frame at all", 18);
    juce::MemoryBlock notATree = DocDataFiles::encode (juce::ValueTree ("X"));
    // An XOR with a value other than 0 always changes the byte, whatever it was.
    static_cast<char*> (notATree.getData())[notATree.getSize() - 1] ^= 0x55; // checksum breaks

    // The last entry is an empty block, so decode is also called with a size of 0.
    for (const auto& bytes : { truncated, junk, notATree, juce::MemoryBlock() })
        EXPECT_FALSE (DocDataFiles::decode (bytes.getData(), bytes.getSize(), error).isValid());
}

} // namespace
} // namespace orva
