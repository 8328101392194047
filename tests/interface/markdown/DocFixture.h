/*
 * Builds a small documentation tree on disk and gives two database holders to read it with, one
 * over the markdown sources and one over a cache folder alone. The fixture writes every page in
 * its constructor and removes the whole temporary folder in its destructor. The holders keep plain
 * paths, so they are of use only while the fixture that made those folders lives.
 */
#pragma once

#include "interface/markdown/MarkdownDatabase.h"
#include "interface/markdown/MarkdownResolvers.h"

namespace orva::test
{

/** A documentation folder of two folders with their own pages, eight pages,
    headlines of levels 1 to 3, a "README.md" and a page with a broken header,
    and a holder that builds its tree from it (or from a cache folder). */
struct DocFixture
{
    DocFixture()
    {
        // createTempFile() only picks an unused name, so the folder has to be made before anything
        // goes into it.
        base = juce::File::createTempFile ("doc-fixture");
        base.createDirectory();
        root = base.getChildFile ("docs");
        cache = base.getChildFile ("cache");
        cache.createDirectory();

        // The index values run against the alphabet: beta has 1 and alpha 2, so an order by index
        // differs from one by name.
        write ("alpha/Readme.md", "---\nkeywords: Alpha\nsummary: The first folder\ncolour: #FF336699\nindex: 2\n---\n# Alpha\n## Intro\nSome words.\n");
        // As plain text "page-10" sorts before "page-2", by number after it, so the pair tells the
        // two orders apart.
        write ("alpha/page-2.md", "---\nkeywords: Page 2\nsummary: Second\n---\n# Page 2\nText of two.\n![pic](/alpha/pic.png)\n");
        write ("alpha/page-10.md", "---\nkeywords: Page 10\n---\n# Page 10\nText of ten with a [link](/beta/first).\n");
        write ("alpha/sampler.md", "---\nkeywords: Sampler\n- sampler\nsummary: Plays samples\n---\n# Sampler\n## Loading\n### Details\nMore.\n");
        write ("alpha/weighted.md", "---\nkeywords: Weighted\nweight: 50!\n---\nHeavy.\n");
        write ("beta/Readme.md", "---\nkeywords: Beta\ncolour: #00FFFFFF\nindex: 1\nweight: +5\n---\nThe second folder.\n");
        write ("beta/first.md", "---\nkeywords: First\nindex: 2\n---\nOne.\n");
        write ("beta/second.md", "---\nkeywords: Second\nindex: 1\n---\nTwo.\n");
        write ("beta/third.md", "---\nkeywords: Third\n---\nThree.\n");
        write ("beta/broken.md", "---\nkeywords Broken\n\nNo end of the header.\n");
        {
            // The alpha folder exists by now, because write() made it for the pages above.
            juce::Image img (juce::Image::ARGB, 40, 30, true);
            img.clear (img.getBounds(), juce::Colours::red);
            juce::MemoryOutputStream out;
            juce::PNGImageFormat().writeImageToStream (img, out);
            root.getChildFile ("alpha/pic.png").replaceWithData (out.getData(), out.getDataSize());
        }

        write ("beta/sub/README.md", "---\nkeywords: Shouting\n---\nNever an item.\n");
    }

    ~DocFixture() { base.deleteRecursively(); }

    // Makes missing parent folders and replaces a file that is already there. The text goes out as
    // UTF-8 without a byte order mark and with "\n" line ends, so the bytes don't depend on the
    // platform.
    void write (const juce::String& path, const juce::String& text) const
    {
        const auto f = root.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text, false, false, "\n");
    }

    static constexpr juce::uint32 generatorColour = 0xFF112233;

    /** The pages that become items, by link. */
    juce::StringArray getPageLinks() const
    {
        // A folder's Readme.md goes by the folder's own link, "/alpha" and not "/alpha/Readme".
        // "/beta/sub" is left out on purpose of the list, and pages that a test writes later are
        // not in it either.
        return { "/alpha", "/alpha/page-2", "/alpha/page-10", "/alpha/sampler", "/alpha/weighted",
                 "/beta", "/beta/first", "/beta/second", "/beta/third", "/beta/broken" };
    }

    juce::File base, root, cache;
};

/** A holder over a markdown folder and a cache folder. */
struct FolderHolder : public MarkdownDatabaseHolder
{
    // Keeps the paths and touches no disk, so the cache folder may be one that doesn't exist yet.
    FolderHolder (const juce::File& root_, const juce::File& cache_) : root (root_), cache (cache_) {}

    void registerContentProcessor (MarkdownContentProcessor* p) override
    {
        // Counts the calls, so that a test can tell how often processors were set up.
        ++numRegistered;
        p->addLinkResolver (new MarkdownParser::FileLinkResolver (root));
        p->addImageProvider (new MarkdownParser::FileBasedImageProvider (nullptr, root));
    }

    void registerItemGenerators (MarkdownDataBase& db) override
    {
        db.addItemGenerator (new MarkdownDataBase::DirectoryItemGenerator (root, juce::Colour (DocFixture::generatorColour)));
    }

    juce::File getCachedDocFolder() const override { return cache; }
    juce::File getDatabaseRootDirectory() const override { return root; }

    juce::File root, cache;
    int numRegistered = 0;
};

/** The engine's kind of holder: always the cache, no generators. */
struct CacheHolder : public MarkdownDatabaseHolder
{
    // Serves the same folder as cache and as database root, so there are no markdown sources
    // behind it.
    explicit CacheHolder (const juce::File& cache_) : cache (cache_) {}

    void registerContentProcessor (MarkdownContentProcessor*) override {}
    void registerItemGenerators (MarkdownDataBase&) override {}
    bool shouldUseCachedData() const override { return true; }
    juce::File getCachedDocFolder() const override { return cache; }
    juce::File getDatabaseRootDirectory() const override { return cache; }
    juce::URL getBaseURL() const override { return baseURL; }

    juce::File cache;
    // Empty until a test sets it; it has to name the server before an update starts.
    juce::URL baseURL;
};

} // namespace orva::test
