/*
 * Prepares two generations of data files from one markdown folder and the means to serve, install
 * and update them. The constructor crawls the folder, adds a page and crawls again, which gives an
 * old client state and a newer server state. Tests install one of them into the cache, start a
 * loopback server with a set of answers, point the holder at it and call runUpdate(), which pumps
 * the message loop until the updater reports its end.
 */
#pragma once

#include "tests/MessageLoop.h"
#include "tests/interface/markdown/DocFixture.h"
#include "tests/interface/markdown/LoopbackServer.h"
#include "interface/markdown/DatabaseCrawler.h"
#include "interface/markdown/DocDataFiles.h"
#include "interface/markdown/DocUpdater.h"

#include <gtest/gtest.h>

namespace orva::test
{

// A file that can't be read gives an empty block, since the result of the load isn't looked at.
// Two missing files would thus compare equal.
inline juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

// The counters are plain, not atomic, so the callbacks and the code that reads them have to share
// a thread.
struct CountingUpdateListener : public MarkdownDatabaseHolder::UpdateListener,
                                public MarkdownDatabaseHolder::DatabaseListener
{
    void updateStarted() override { ++started; }
    void updateFinished (bool ok) override { finished.add (ok); }
    void databaseWasRebuilt() override { ++rebuilt; }

    int started = 0, rebuilt = 0;
    juce::Array<bool> finished;
};

// The server's files: data files crawled from the fixture; an older content
// file (without the last page) is what a client may have.
struct UpdaterTest : public ::testing::Test
{
    UpdaterTest()
    {
        serverFolder = fixture.base.getChildFile ("server");
        oldFolder = fixture.base.getChildFile ("old");
        // The order matters: this crawl has to come before the new page is written, or both
        // folders would hold the same content.
        crawlInto (oldFolder);
        fixture.write ("beta/fourth.md", "---\nkeywords: Fourth\n---\nNew page.\n");
        crawlInto (serverFolder);

        // Only paths so far. The cache stays empty until installLocal() or an update fills it.
        localContent = fixture.cache.getChildFile ("content.dat");
        localImages = fixture.cache.getChildFile ("images.dat");
    }

    void crawlInto (const juce::File& folder)
    {
        FolderHolder source (fixture.root, folder);
        // Makes the crawl read the markdown, not data files that may lie in the target folder.
        source.setForceCachedData (false);
        DatabaseCrawler crawler (source);
        source.addContentProcessor (&crawler);
        crawler.createContentTree();
        crawler.createImageTree();
        // A failed assertion here ends only this function, not the constructor that called it.
        ASSERT_TRUE (crawler.writeDataFiles (folder));
    }

    // The content hash is given apart from the content, so a test can announce one that doesn't
    // fit the bytes. The image hash is taken from the real file.
    std::map<juce::String, LoopbackServer::Answer> answers (const juce::MemoryBlock& content, juce::int64 contentHash,
                                                                  size_t throttle = 0) const
    {
        const auto images = bytesOf (serverFolder.getChildFile ("images.dat"));

        auto* hashes = new juce::DynamicObject();
        hashes->setProperty ("content-hash", contentHash);
        hashes->setProperty ("image-hash", DocDataFiles::hashBytes (images.getData(), images.getSize()));
        // The var takes a reference to the object made with new and frees it at the end of the
        // statement.
        const auto hashText = DocDataFiles::toHashText (juce::var (hashes));

        return { { "/cache/hash.json", { "application/json", juce::MemoryBlock (hashText.toRawUTF8(), hashText.getNumBytesAsUTF8()) } },
                 { "/cache/content.dat", { "application/octet-stream", content, throttle } },
                 { "/cache/images.dat", { "application/octet-stream", images } } };
    }

    std::map<juce::String, LoopbackServer::Answer> goodAnswers() const
    {
        const auto content = bytesOf (serverFolder.getChildFile ("content.dat"));
        return answers (content, DocDataFiles::hashBytes (content.getData(), content.getSize()));
    }

    // Copies the two data files but no hash.json.
    void installLocal (const juce::File& from)
    {
        from.getChildFile ("content.dat").copyFileTo (localContent);
        from.getChildFile ("images.dat").copyFileTo (localImages);
    }

    /** Runs one update to its end; while it runs, the message thread reads the tree. */
    juce::String runUpdate (const std::function<void (DocUpdater&)>& whileRunning = {})
    {
        DocUpdater updater (holder);
        bool done = false;
        updater.onFinished = [&] (DocUpdater&) { done = true; };
        EXPECT_TRUE (updater.start());

        if (whileRunning)
            whileRunning (updater);

        // Ends only when the updater has reported and the tree has at least one item, so content
        // has to be installed or fetched by then. The tree is read on each pass, also while the
        // update is at work.
        EXPECT_TRUE (pumpUntil ([&]
        {
            int n = 0;
            holder.getDatabase().getRootItem().callForEach ([&] (const MarkdownDataBase::Item&) { ++n; return false; });
            return done && n > 0;
        }));

        return updater.getResultMessage();
    }

    // Has to stand before the holder, which is built from its cache path and must be gone before
    // the folder is deleted.
    DocFixture fixture;
    CacheHolder holder { fixture.cache };
    juce::File serverFolder, oldFolder, localContent, localImages;
};

} // namespace orva::test
