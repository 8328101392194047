#include "tests/MessageLoop.h"
#include "tests/interface/markdown/LoopbackServer.h"
#include "tests/interface/markdown/MarkdownTestHelpers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace orva
{
namespace
{

using test::LoopbackServer;

// Counts the calls that tell the page an image arrived, and where they ran.
struct WatchedParser : public MarkdownParser
{
    WatchedParser() : MarkdownParser ("") {}

    void imagesChanged() override
    {
        ++numImagesChanged;
        allOnMessageThread = allOnMessageThread && test::isMessageThread();
        MarkdownParser::imagesChanged();
    }

    int numImagesChanged = 0;
    bool allOnMessageThread = true;
};

struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder { juce::File::createTempFile ("md-web-images") };
};

TEST (MarkdownWebImages, LoopbackImageArrivesOffTheMessageThreadOthersAreDropped)
{
    // Nothing in between: the requests go straight to this machine.
    setenv ("no_proxy", "*", 1);
    setenv ("NO_PROXY", "*", 1);

    const auto png = test::pngOf (30, 20);
    juce::MemoryBlock oversized (png);
    oversized.setSize ((size_t) MarkdownParser::URLImageProvider::maxDownloadBytes + 1, true);

    LoopbackServer server ({ { "/pics/photo.png", { "image/png", png } },
                             { "/pics/notes.png", { "text/html", juce::MemoryBlock ("<html>not an image</html>", 25) } },
                             { "/pics/huge.png", { "image/png", oversized } } });
    ASSERT_TRUE (server.isListening()) << "port 80 of a loopback address: " << server.getFailure();

    TempFolder images;
    WatchedParser parser;
    auto* provider = new MarkdownParser::URLImageProvider (images.folder, &parser);
    parser.setImageProvider (provider);

    // The image: the server holds its answer until getImage() returned, so
    // the fetch can't run on the caller's (the message) thread.
    const auto address = server.getAddress ("/pics/photo.png");
    const MarkdownLink link (juce::File(), address);
    ASSERT_EQ (link.getType(), MarkdownLink::WebContent);

    server.hold();
    EXPECT_FALSE (provider->getImage (link, 500.0f).isValid());
    EXPECT_EQ (server.getNumAnswered(), 0);
    server.release();

    ASSERT_TRUE (test::pumpUntil ([&] { return parser.numImagesChanged > 0; }));
    EXPECT_TRUE (parser.allOnMessageThread);
    EXPECT_EQ (server.getRequestedPaths(), juce::StringArray ("/pics/photo.png"));

    // The copy: in the image folder, named by a hash, nothing of the address in it.
    const auto local = provider->getLocalFile (address);
    EXPECT_TRUE (local.existsAsFile());
    EXPECT_EQ (local.getParentDirectory(), images.folder);
    EXPECT_EQ (local.getFileName().length(), 16 + 6);
    EXPECT_TRUE (local.getFileNameWithoutExtension().containsOnly ("0123456789abcdef")) << local.getFileName();
    EXPECT_EQ (local.getFileExtension(), ".image");
    EXPECT_EQ (images.folder.getNumberOfChildFiles (juce::File::findFiles), 1);

    const auto image = parser.resolveImage (link, 500.0f);
    EXPECT_EQ (image.getWidth(), 30);
    EXPECT_EQ (image.getHeight(), 20);

    // Answers that aren't an image, or are too large, are fetched and dropped.
    struct Case { const char* path; const char* why; };
    const Case dropped[] = { { "/pics/notes.png", "not an image" },
                             { "/pics/huge.png", "one byte over the cap" },
                             { "/pics/missing.png", "404" } };

    for (const auto& c : dropped)
    {
        SCOPED_TRACE (c.why);
        const auto before = parser.numImagesChanged;
        const MarkdownLink l (juce::File(), server.getAddress (c.path));

        EXPECT_FALSE (provider->getImage (l, 500.0f).isValid());
        MarkdownParser::URLImageProvider::waitForDownloads (20000);
        test::pump (20);

        EXPECT_TRUE (server.getRequestedPaths().contains (c.path));
        EXPECT_EQ (parser.numImagesChanged, before);
        EXPECT_FALSE (provider->getLocalFile (l.toString (MarkdownLink::UrlFull)).exists());
        EXPECT_FALSE (provider->getImage (l, 500.0f).isValid());
        MarkdownParser::URLImageProvider::waitForDownloads (20000);
    }

    // Nothing but the one copy was left behind (no partial files).
    EXPECT_EQ (images.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

} // namespace
} // namespace orva
