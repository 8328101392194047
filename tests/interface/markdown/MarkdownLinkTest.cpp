/*
 * Checks MarkdownLink against a real folder tree in the temp directory: how a text is classified
 * and written out in its formats, how a width suffix limits an image, and that nothing beside the
 * root is reached. DocFolder builds the tree for the tests that need files and deletes it when the
 * test's scope ends. The containment test also hands its links to a MarkdownParser with two
 * resolvers and an image provider, so a leak would show in the file path, the text or the image.
 */
#include "tests/interface/markdown/MarkdownTestHelpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace orva
{
namespace
{

// A documentation root with a page, a folder with and without readme, an
// image, and beside it (outside) a folder with a sentinel page and image.
struct DocFolder
{
    // The folders "list" and "images" have to exist before the symbolic links are placed in them
    // further down.
    DocFolder()
    {
        // createTempFile gives an unused name and creates nothing, so the folder is made in the
        // next step.
        base = juce::File::createTempFile ("md-links");
        base.createDirectory();
        root = base.getChildFile ("root");
        outside = base.getChildFile ("outside");
        // root gets no call of its own: createDirectory also makes the missing parents.
        root.getChildFile ("folder-name").createDirectory();
        root.getChildFile ("folder-name/my-page.md").replaceWithText ("---\nkeywords: My Title\n---\n# Some Part\ntext");
        root.getChildFile ("with-readme").createDirectory();
        root.getChildFile ("with-readme/Readme.md").replaceWithText ("readme text");
        root.getChildFile ("list").createDirectory();
        root.getChildFile ("list/a-page.md").replaceWithText ("a");
        // Neither a page nor a readme in markdown: the listing of "/list" expected in the last
        // test has no entry for it.
        root.getChildFile ("list/readme.txt").replaceWithText ("r");
        root.getChildFile ("images").createDirectory();
        writePng (root.getChildFile ("images/pic.png"), 30, 20);

        outside.createDirectory();
        outside.getChildFile ("secret.md").replaceWithText (sentinel);
        // 33 x 33 differs from pic.png (30 x 20) and from the placeholder (40 high), so the height
        // of a resolved image tells which of the three it is.
        writePng (outside.getChildFile ("secret.png"), 33, 33);

        // Symbolic links from inside the root to the outside folder and files.
        symlink (outside.getFullPathName().toRawUTF8(), root.getChildFile ("escape").getFullPathName().toRawUTF8());
        symlink (outside.getChildFile ("secret.md").getFullPathName().toRawUTF8(), root.getChildFile ("list/leak.md").getFullPathName().toRawUTF8());
        symlink (outside.getChildFile ("secret.png").getFullPathName().toRawUTF8(), root.getChildFile ("images/leak.png").getFullPathName().toRawUTF8());
    }

    // root and outside both lie under base, so one call removes the whole tree.
    ~DocFolder() { base.deleteRecursively(); }

    // The stream is closed when it leaves the scope, so the file is complete once this returns. A
    // FileOutputStream starts at the end of an existing file, so f should be a new path.
    static void writePng (const juce::File& f, int w, int h)
    {
        juce::Image img (juce::Image::ARGB, w, h, true);
        img.clear (img.getBounds(), juce::Colours::blue);
        juce::FileOutputStream out (f);
        juce::PNGImageFormat().writeImageToStream (img, out);
    }

    juce::File base, root, outside;
    // Set by its initialiser, before the constructor's body writes it to secret.md.
    const juce::String sentinel { "SENTINEL-OUTSIDE-THE-ROOT" };
};

TEST (MarkdownLink, Classification)
{
    DocFolder d;

    struct Case { const char* text; MarkdownLink::Type type; const char* full; const char* html; };
    // For a page path the disk decides: "/with-readme" is a Folder because it exists,
    // "/no-such-page" is Rootless. "/Folder Name/01 My Page.md#Some Part" shows the clean-up:
    // lower case, dashes for spaces, the leading "01 " and the ".md" dropped, which gives
    // "/folder-name/my-page#some-part". The HTML form loses the first slash and puts ".html"
    // before the anchor.
    const Case cases[] = {
        { "", MarkdownLink::Invalid, "", "" },
        { "#Intro", MarkdownLink::SimpleAnchor, "#Intro", "Intro" },
        { "https://example.com/x#y:200px", MarkdownLink::WebContent, "https://example.com/x#y", "https://example.com/x#y" },
        { "/images/icon_gear:32px", MarkdownLink::Icon, "/images/icon_gear", "images/icon_gear.png" },
        { "/Folder Name/01 My Page.md#Some Part", MarkdownLink::MarkdownFile, "/folder-name/my-page#some-part", "folder-name/my-page.html#some-part" },
        { "/with-readme", MarkdownLink::Folder, "/with-readme", "with-readme/index.html" },
        { "/no-such-page", MarkdownLink::Rootless, "/no-such-page", "no-such-page" },
        { "pic.PNG", MarkdownLink::Image, "/pic.png", "pic.png" },
        { "icon.svg?x", MarkdownLink::SVGImage, "/icon.svgx", "icon.svgx" },
        { "a/01 b/02 c", MarkdownLink::Rootless, "/a/b/c", "a/b/c" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const MarkdownLink l (d.root, c.text);
        EXPECT_EQ (l.getType(), c.type);
        EXPECT_EQ (l.toString (MarkdownLink::UrlFull), juce::String (c.full));
        EXPECT_EQ (l.toString (MarkdownLink::FormattedLinkHtml), juce::String (c.html));
    }

    // Without a root every path is rootless; the web address rebuilds itself.
    EXPECT_EQ (MarkdownLink ({}, "/folder-name/my-page").getType(), MarkdownLink::Rootless);
    // Everything keeps the part after the last colon, which UrlFull drops in the table above.
    EXPECT_EQ (MarkdownLink ({}, "https://example.com/x:extra").toString (MarkdownLink::Everything), "https://example.com/x:extra");

    // The folder's page is its readme; headers and titles of the content.
    const MarkdownLink folder (d.root, "/with-readme");
    EXPECT_EQ (folder.toFile (MarkdownLink::ContentFile).getFileName(), "Readme.md");
    EXPECT_EQ (folder.toString (MarkdownLink::ContentHeader), "");
    EXPECT_EQ (folder.toString (MarkdownLink::ContentWithoutHeader), "readme text");

    const MarkdownLink page (d.root, "/folder-name/my-page");
    // The header text includes both "---" lines and the line break after the second.
    EXPECT_EQ (page.toString (MarkdownLink::ContentHeader), "---\nkeywords: My Title\n---\n");
    // The label is the page's keywords value, not its headline "Some Part". The readme in the next
    // check has no keywords, so its label comes from the folder's name.
    EXPECT_EQ (page.toString (MarkdownLink::FormattedLinkMarkdown), "[My Title](/folder-name/my-page)");
    EXPECT_EQ (MarkdownLink (d.root, "/with-readme").toString (MarkdownLink::FormattedLinkMarkdown), "[With Readme](/with-readme)");
}

// processImageWidth changes the width it is given. With 400 available, "50%" gives 200, and
// "200px" and a bare "200" both mean pixels. The suffix can't enlarge: "800px" stays at 400. A
// suffix that is no number gives 0.
TEST (MarkdownLink, ImageWidths)
{
    struct Case { const char* text; float width; float expected; };
    const Case cases[] = {
        { "image.png", 400.0f, 400.0f },
        { "image.png:50%", 400.0f, 200.0f },
        { "image.png:200px", 400.0f, 200.0f },
        { "image.png:200", 400.0f, 200.0f },
        { "image.png:800px", 400.0f, 400.0f },
        { "image.png:abc", 400.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        float w = c.width;
        MarkdownLink ({}, c.text).processImageWidth (w);
        EXPECT_FLOAT_EQ (w, c.expected) << c.text;
    }
}

TEST (MarkdownLink, NothingOutsideTheRootIsReached)
{
    DocFolder d;
    MarkdownParser p ("");
    // Both kinds of resolver are installed, so resolveLink would show a leak through either of
    // them.
    p.setLinkResolver (new MarkdownParser::FileLinkResolver (d.root));
    p.setLinkResolver (new MarkdownParser::FolderTocCreator (d.root));
    p.setImageProvider (new MarkdownParser::FileBasedImageProvider (&p, d.root));

    // Pages: dot segments are dropped, symbolic links out of the root don't count.
    for (auto* text : { "../outside/secret", "/../outside/secret", "/..//../outside/secret", "/escape/secret", "/list/leak",
                        "..\\outside\\secret", "/./../outside/secret.md" })
    {
        SCOPED_TRACE (text);
        const MarkdownLink l (d.root, text);
        // An escaping path looks just like a missing page: "/../outside/secret" loses its dots and
        // becomes a path below the root where no file exists.
        EXPECT_EQ (l.getType(), MarkdownLink::Rootless);
        EXPECT_FALSE (l.fileExists (d.root));
        // Two results are fine here: no file at all, or a path that still lies inside the root.
        const auto f = l.toFile (MarkdownLink::ContentFile, d.root);
        EXPECT_TRUE (f == juce::File() || MarkdownLink::isInsideRoot (d.root, f)) << f.getFullPathName();
        EXPECT_FALSE (l.toString (MarkdownLink::ContentFull, d.root).contains (d.sentinel));
        EXPECT_FALSE (p.resolveLink (l).contains (d.sentinel));
    }

    // Images: the placeholder (40 high), never the outside image (33 x 33).
    for (auto* text : { "../outside/secret.png", "/../outside/secret.png", "/escape/secret.png", "/images/leak.png" })
    {
        SCOPED_TRACE (text);
        const MarkdownLink l (d.root, text);
        const auto f = l.toFile (MarkdownLink::ImageFile, d.root);
        EXPECT_TRUE (f == juce::File() || MarkdownLink::isInsideRoot (d.root, f)) << f.getFullPathName();
        EXPECT_EQ (p.resolveImage (l, 100.0f).getHeight(), 40);
    }

    // The counterpart to the refusals: the same provider does deliver an image inside the root. At
    // 30 wide it fits into 100, so it keeps its height of 20.
    EXPECT_EQ (p.resolveImage (MarkdownLink (d.root, "/images/pic.png"), 100.0f).getHeight(), 20);

    // Listings: a folder reached through a link out of the root isn't one; a
    // listed entry that leads out is left out.
    EXPECT_NE (MarkdownLink (d.root, "/escape").getType(), MarkdownLink::Folder);
    EXPECT_EQ (MarkdownLink (d.root, "/..").getType(), MarkdownLink::Folder); // the root itself
    const auto listing = p.resolveLink (MarkdownLink (d.root, "/list"));
    // "a-page" is shown as "A Page", and leak.md is missing although its link lies in the folder.
    // The two spaces before each line break belong to the expected text.
    EXPECT_EQ (listing, "## Content of List  \n[A Page](/list/a-page)  \n");
    EXPECT_FALSE (p.resolveLink (MarkdownLink (d.root, "/escape")).contains (d.sentinel));
    // Not even the name of an outside file may appear in the answer.
    EXPECT_FALSE (p.resolveLink (MarkdownLink (d.root, "/escape")).contains ("secret"));
}

} // namespace
} // namespace orva
