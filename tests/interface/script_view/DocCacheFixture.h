/*
 * The constructor does all the work: it writes a fixed set of pages and the caller's extra ones
 * into a temporary folder, then runs a crawler over that folder and has it write its data files
 * into the cache. By the time a test holds the object, the outcome stands in a flag and the cache
 * can be read. The destructor removes the pages but leaves the cache folder to whoever passed it
 * in.
 */
#pragma once

// A small manual written as markdown pages and crawled into the data files
// ("content.dat", "images.dat", "hash.json") of a cache folder, as the
// documentation tools write them.

#include "tests/interface/markdown/DocFixture.h"
#include "interface/markdown/DatabaseCrawler.h"

#include <utility>
#include <vector>

namespace orva::test
{

struct DocCacheFixture
{
    /** The pages go to a folder beside the cache; the cache folder is made.
        More pages (path, text) join the manual. */
    explicit DocCacheFixture (const juce::File& cacheFolder, const std::vector<std::pair<juce::String, juce::String>>& morePages = {})
        : cache (cacheFolder)
    {
        // createTempFile just picks an unused path in the temp directory; the folder exists once
        // createDirectory has run.
        pages = juce::File::createTempFile ("manual-pages");
        pages.createDirectory();
        cache.createDirectory();

        juce::String readme ("---\nkeywords: Welcome\nsummary: The start page\n---\n"
                             "The start page of the manual. Read [the sampler page](/manual/sampler) next, "
                             "or [jump to the sounds](#sounds).\n\n"
                             "Two links that lead nowhere: [a missing page](/manual/missing) and "
                             "[one outside](../../../etc/passwd).\n\n");

        // Fourteen paragraphs before the second headline and fourteen after it, so a jump to
        // "#sounds" has room to scroll in both directions.
        for (int i = 1; i <= 14; ++i)
            readme << "Paragraph " << i << " of the introduction, which takes the sounds below the fold.\n\n";

        readme << "## Sounds\n\nA paragraph of plain text under a second headline.\n\n";

        for (int i = 1; i <= 14; ++i)
            readme << "Closing paragraph " << i << ", so that the sounds can come to the top.\n\n";

        write ("Readme.md", readme);
        write ("manual/Readme.md", "---\nkeywords: Manual\nsummary: The folder of the manual\n---\nThe manual's folder.\n");
        // The body holds the word "sampler" three times, once under Playing and twice under
        // Loading; the Release section has none, so text remains after the last match.
        write ("manual/sampler.md", "---\nkeywords: Sampler\nsummary: How the **sampler** plays\nweight: +50\n---\n"
                                    "# Playing\n\nThe sampler plays the recorded notes.\n\n"
                                    "## Loading\n\nEvery sampler streams from the disk; a third sampler word.\n\n"
                                    "## Release\n\nText after the last match.\n");
        write ("manual/other.md", "---\nkeywords: Other\nsummary: Nothing of that word\n---\nPlain text.\n");

        // Many pages that match "sampler", so that the list is cut.
        write ("extra/Readme.md", "---\nkeywords: Extra\nsummary: More pages\n---\nThe extra pages.\n");
        for (int i = 1; i <= numExtraPages; ++i)
            write ("extra/sampler-" + juce::String (i) + ".md",
                   "---\nkeywords: Sampler " + juce::String (i) + "\nsummary: Sampler note " + juce::String (i) + "\n---\n# Sampler "
                       + juce::String (i) + "\n\nMore.\n");

        // Written after the built-in pages and before the crawl: an extra page with a built-in
        // path, such as "manual/other.md", replaces that page.
        for (const auto& [path, text] : morePages)
            write (path, text);

        FolderHolder source (pages, cache);
        source.setForceCachedData (false);
        DatabaseCrawler crawler (source);
        source.addContentProcessor (&crawler);
        crawler.createContentTree();
        crawler.createImageTree();
        // A failed write does not stop the constructor, so a test has to check this flag itself.
        written = crawler.writeDataFiles (cache);
    }

    ~DocCacheFixture() { pages.deleteRecursively(); }

    // Makes the parent folders first, so "manual/sampler.md" needs no earlier call for "manual".
    // The text goes out as UTF-8 without a byte order mark and with "\n" line ends on every
    // platform.
    void write (const juce::String& path, const juce::String& text) const
    {
        const auto f = pages.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text, false, false, "\n");
    }

    static constexpr int numExtraPages = 60;

    juce::File cache, pages;
    bool written = false;
};

} // namespace orva::test
