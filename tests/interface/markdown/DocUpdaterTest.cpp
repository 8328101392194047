/*
 * Runs the documentation updater against a real HTTP server on a loopback address and checks its
 * message, the files in the cache, the requests made and what listeners hear. The cases cover
 * equal hashes, missing and changed files, corrupt downloads, no connection, cancelling and
 * destroying a running update. The last two tests leave the usual path: one lets the product's
 * holder update by itself, the other rebuilds the database from a worker thread while the message
 * thread reads it.
 */
#include "tests/interface/markdown/DocUpdaterFixture.h"
#include "interface/markdown/DatabaseCrawler.h"
#include "interface/markdown/DocDataFiles.h"
#include "interface/markdown/DocUpdater.h"
#include "interface/markdown/ProjectDocDatabaseHolder.h"

#include <gtest/gtest.h>

namespace orva
{
namespace
{

using test::bytesOf;
using test::CountingUpdateListener;
using test::UpdaterTest;


TEST_F (UpdaterTest, EqualHashesFetchNothingElse)
{
    test::LoopbackServer server (goodAnswers());
    ASSERT_TRUE (server.isListening()) << server.getFailure();
    holder.baseURL = juce::URL (server.getAddress ("/"));
    // The local files are byte for byte the server's, so their hashes agree with the announced
    // ones. No hash.json is installed with them.
    installLocal (serverFolder);

    // runUpdate() waits for onFinished alone, so the test waits for this listener on its own
    // further down.
    CountingUpdateListener l;
    holder.addUpdateListener (&l);
    holder.addDatabaseListener (&l);

    EXPECT_EQ (runUpdate(), "Everything is up to date");
    // One request in all: the hash file was enough to decide.
    EXPECT_EQ (server.getRequestedPaths(), juce::StringArray ({ "/cache/hash.json" }));

    // Listeners hear of the start and the end; the tree was rebuilt.
    test::pumpUntil ([&] { return l.finished.size() == 1; });
    EXPECT_EQ (l.started, 1);
    EXPECT_EQ (l.finished, juce::Array<bool> ({ true }));
    EXPECT_EQ (l.rebuilt, 1);
    EXPECT_FALSE (holder.nothingInHere);
}

// Three runs against one server, each from another local state: images missing, content outdated,
// both gone. The message has to name just the files that were fetched.
TEST_F (UpdaterTest, FetchesWhatIsMissingOrChanged)
{
    test::LoopbackServer server (goodAnswers());
    ASSERT_TRUE (server.isListening()) << server.getFailure();
    holder.baseURL = juce::URL (server.getAddress ("/"));

    // Images missing.
    serverFolder.getChildFile ("content.dat").copyFileTo (localContent);
    EXPECT_EQ (runUpdate(), "Updated Image blob");
    EXPECT_EQ (bytesOf (localImages), bytesOf (serverFolder.getChildFile ("images.dat")));

    // Content changed: the old one is replaced, and the tree has the new page.
    installLocal (oldFolder);
    // installLocal() put back both old files, yet only the content is fetched: both crawls saw the
    // same picture, so the image file still fits its hash.
    EXPECT_EQ (runUpdate(), "Updated Content blob");
    EXPECT_EQ (bytesOf (localContent), bytesOf (serverFolder.getChildFile ("content.dat")));
    // The page exists only in the server's content, so any type but Rootless shows that the tree
    // was rebuilt from the new file.
    EXPECT_NE (holder.getDatabase().getLink ("/beta/fourth").getType(), MarkdownLink::Rootless);

    // Both.
    localContent.deleteFile();
    localImages.deleteFile();
    EXPECT_EQ (runUpdate(), "Updated Content and Image blob");

    const auto local = DocDataFiles::parseHashText (fixture.cache.getChildFile ("hash.json").loadFileAsString());
    // The stored hash has to be that of the installed file, since a later run compares it with the
    // server's.
    EXPECT_EQ (DocDataFiles::getHash (local, "content-hash"), DocDataFiles::hashFile (localContent));
    EXPECT_FALSE (fixture.cache.getChildFile ("temp.dat").exists());
}

// A download has to pass two checks before it replaces the local file: its hash must match the
// announced one, and it must decode. Failing either gives the same message and leaves the old file
// as it was.
TEST_F (UpdaterTest, BadDownloadsKeepTheOldFileAndAreFetchedAgain)
{
    const auto good = bytesOf (serverFolder.getChildFile ("content.dat"));
    const auto goodHash = DocDataFiles::hashBytes (good.getData(), good.getSize());
    juce::MemoryBlock flipped (good);
    // Flips a single bit in the middle byte. The size stays right, so only the hash can tell.
    static_cast<char*> (flipped.getData())[flipped.getSize() / 2] ^= 0x20;
    // 15 is the length of the text without its closing zero.
    const juce::MemoryBlock junk ("not a data file", 15);

    struct Case
    {
        const char* what;
        juce::MemoryBlock served;
        juce::int64 announced;
    };

    // The first case fails at the hash. The second announces the hash of the junk itself, so it
    // passes that check and fails at decoding.
    const Case cases[] = {
        { "bytes that don't match the hash", flipped, goodHash },
        { "bytes that match but don't decode", junk, DocDataFiles::hashBytes (junk.getData(), junk.getSize()) },
    };

    for (const auto& c : cases)
    {
        // Each case starts from the old content, whatever the one before it left behind.
        installLocal (oldFolder);
        const auto oldBytes = bytesOf (localContent);

        test::LoopbackServer server (answers (c.served, c.announced));
        ASSERT_TRUE (server.isListening()) << server.getFailure();
        holder.baseURL = juce::URL (server.getAddress ("/"));

        EXPECT_EQ (runUpdate(), "The Content.dat file is corrupt") << c.what;
        EXPECT_EQ (bytesOf (localContent), oldBytes) << c.what;
        EXPECT_FALSE (fixture.cache.getChildFile ("temp.dat").exists()) << c.what;

        // The stored hash is the installed file's, so the next run asks again.
        EXPECT_EQ (runUpdate(), "The Content.dat file is corrupt") << c.what;
        // Both runs ask for the hash file and the content. The images are not asked for, as the
        // local ones already match.
        EXPECT_EQ (server.getRequestedPaths().joinIntoString (","),
                   "/cache/hash.json,/cache/content.dat,/cache/hash.json,/cache/content.dat") << c.what;
    }

    // A bad content file beside a good image file: both told.
    localImages.deleteFile();
    test::LoopbackServer server (answers (flipped, goodHash));
    ASSERT_TRUE (server.isListening()) << server.getFailure();
    holder.baseURL = juce::URL (server.getAddress ("/"));
    // The local content is still the old one here, so both files are due; the failure of one must
    // not stop the other.
    EXPECT_EQ (runUpdate(), "The Content.dat file is corrupt, updated Image blob");
    EXPECT_EQ (bytesOf (localImages), bytesOf (serverFolder.getChildFile ("images.dat")));
}

TEST_F (UpdaterTest, NoServerAndCancel)
{
    // Nothing listens there.
    holder.baseURL = juce::URL ("http://127.0.0.1:9/");
    // With a file installed the tree has items, which runUpdate() waits for besides the updater's
    // end.
    installLocal (oldFolder);
    EXPECT_EQ (runUpdate(), "Can't connect to server");

    // Cancelled while the content comes in small pieces.
    const auto good = bytesOf (serverFolder.getChildFile ("content.dat"));
    // Pieces of 64 bytes, 20 ms apart, stretch the transfer: 640 bytes would take about 200 ms,
    // which leaves time to cancel.
    test::LoopbackServer server (answers (good, DocDataFiles::hashBytes (good.getData(), good.getSize()), 64));
    ASSERT_TRUE (server.isListening()) << server.getFailure();
    holder.baseURL = juce::URL (server.getAddress ("/"));
    const auto oldBytes = bytesOf (localContent);

    EXPECT_EQ (runUpdate ([&] (DocUpdater& u)
    {
        // Two pieces have gone out by then, so the cancel falls into the body of the download and
        // not before it.
        EXPECT_TRUE (test::pumpUntil ([&] { return server.getNumPiecesSent() > 1; }));
        u.cancel();
    }), "Operation aborted by user");

    // The part that had arrived must not reach the installed file, nor stay behind as a temporary
    // one.
    EXPECT_EQ (bytesOf (localContent), oldBytes);
    EXPECT_FALSE (fixture.cache.getChildFile ("temp.dat").exists());
}

TEST_F (UpdaterTest, DestroyingARunningUpdaterCancelsIt)
{
    test::LoopbackServer server (goodAnswers());
    ASSERT_TRUE (server.isListening()) << server.getFailure();
    // Held, the server takes the request but doesn't answer, so the update can't end by itself.
    server.hold();
    holder.baseURL = juce::URL (server.getAddress ("/"));

    {
        DocUpdater updater (holder);
        ASSERT_TRUE (updater.start());
        // The server notes a path before it waits, so one noted path means the updater is now
        // waiting for the answer.
        EXPECT_TRUE (test::pumpUntil ([&] { return server.getRequestedPaths().size() == 1; }));
    }

    // Released only after the updater is gone. Any earlier, the answer could have ended the run in
    // place of the destructor.
    server.release();
    EXPECT_FALSE (fixture.cache.getChildFile ("temp.dat").exists());
}

TEST_F (UpdaterTest, ProductHolderUpdatesSilentlyFromANewAddress)
{
    test::LoopbackServer server (goodAnswers());
    ASSERT_TRUE (server.isListening()) << server.getFailure();

    const auto cache = fixture.base.getChildFile ("product-docs");
    // The cache folder doesn't exist yet, so the first rebuild finds no data.
    ProjectDocDatabaseHolder product (cache);
    CountingUpdateListener l;
    product.addUpdateListener (&l);
    product.addDatabaseListener (&l);

    // Nothing cached yet: only the root, nothing in here.
    product.rebuildDatabase();
    EXPECT_TRUE (product.nothingInHere);
    EXPECT_TRUE (product.getDatabase().getRootItem().children.empty());
    EXPECT_FALSE (product.getDatabase().createFooter);

    // Declared after the holder, so it is destroyed before it.
    MarkdownContentProcessor viewer (product);
    product.addContentProcessor (&viewer);
    EXPECT_EQ (viewer.getLinkResolvers().size(), 2);
    EXPECT_EQ (viewer.getImageProviders().size(), 1);

    // Setting a new address starts the update; the test calls no start() itself.
    product.setBaseURL (juce::URL (server.getAddress ("/")));
    // An assertion that ends the test, since the pointer is used below.
    ASSERT_NE (product.getUpdater(), nullptr);
    EXPECT_TRUE (test::pumpUntil ([&] { return l.finished.size() == 1; }));

    EXPECT_EQ (l.started, 1);
    EXPECT_EQ (l.finished, juce::Array<bool> ({ true }));
    EXPECT_FALSE (product.nothingInHere);
    EXPECT_EQ (product.getUpdater()->getResultMessage(), "Updated Content and Image blob");
    EXPECT_NE (product.getDatabase().getLink ("/beta/fourth").getType(), MarkdownLink::Rootless);
    EXPECT_EQ (viewer.getLinkResolvers().size(), 2); // given again after the rebuild

    // The same address starts nothing.
    const auto numRequests = server.getRequestedPaths().size();
    product.setBaseURL (juce::URL (server.getAddress ("/")));
    // Gives a wrongly started update the chance to show itself before the counts are compared.
    test::dispatchWaitingMessages();
    EXPECT_EQ (server.getRequestedPaths().size(), numRequests);
    EXPECT_EQ (l.started, 1);
}

TEST_F (UpdaterTest, RebuildsOnAWorkerSwapOnTheMessageThread)
{
    installLocal (serverFolder);
    CountingUpdateListener l;
    holder.addDatabaseListener (&l);
    holder.rebuildDatabase();
    // On the message thread the rebuild is complete when the call returns: the listener has been
    // told without any pumping.
    ASSERT_EQ (l.rebuilt, 1);

    constexpr int numRebuilds = 4;
    // Written by the worker and read by the message thread, so it has to be atomic.
    std::atomic<int> numDone { 0 };

    // The lambda refers to locals of the test, so the test must not end before the worker has
    // counted its last rebuild.
    juce::Thread::launch ([&]
    {
        for (int i = 0; i < numRebuilds; ++i)
        {
            holder.rebuildDatabase();
            ++numDone;
        }
    });

    // The message thread reads the tree all the while.
    int numItemsSeen = 0;
    EXPECT_TRUE (test::pumpUntil ([&]
    {
        // Reads a string of each item and not just the item count, so that a tree freed in the
        // middle of the walk would be touched.
        holder.getDatabase().getRootItem().callForEach ([&] (const MarkdownDataBase::Item& i) { numItemsSeen += i.tocString.length() > 0; return false; });
        // Waits for both sides: four rebuilds done by the worker, and five notices heard, the
        // first one from the call before it started.
        return numDone == numRebuilds && l.rebuilt == numRebuilds + 1;
    }));

    EXPECT_GT (numItemsSeen, 0);
}

} // namespace
} // namespace orva
