/*
 * Runs web image downloads against a small HTTP server inside the test process and checks which
 * answers end up as files in the image folder. The server's own thread records a requested path,
 * waits while answers are held, then sends the fixed body or a 404. The test asks the provider for
 * an image, gets an invalid one at first, and pumps the message loop until the parser subclass
 * counts the arrival. Three unusable answers follow, which must leave both the count and the
 * folder as they were. The server is declared before the folder and the parser, so it is destroyed
 * after them.
 */
#include "tests/MessageLoop.h"
#include "tests/tools/markdown/MarkdownTestHelpers.h"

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

// An HTTP server on a loopback address that answers each path with a fixed
// body, one connection at a time. While held, answers wait (at most 20 s)
// until release(). Its port is 80, since a link takes a ':' after the host for
// its extra text: each address of 127/8 has ports of its own, so a random one
// is taken. Plain sockets: writes to a client that went away must not raise
// SIGPIPE.
class LoopbackServer
{
public:
    struct Answer
    {
        juce::String contentType;
        juce::MemoryBlock body;
    };

    // The host stays empty until a bind and listen succeed, which is what isListening() reports.
    // After 20 failed attempts no thread is started.
    explicit LoopbackServer (std::map<juce::String, Answer> answersToGive) : answers (std::move (answersToGive))
    {
        juce::Random random;

        for (int attempt = 0; attempt < 20 && host.isEmpty(); ++attempt)
        {
            // The second and last octets are 1 to 250 (a draw of 0 gives 1, of 249 gives 250), so
            // neither is ever 0 or 255. The value stays in host byte order for the shifts that
            // build the host text; the socket address gets a converted copy.
            const juce::uint32 ip = (127u << 24) | ((juce::uint32) (1 + random.nextInt (250)) << 16)
                                  | ((juce::uint32) random.nextInt (256) << 8) | (juce::uint32) (1 + random.nextInt (250));
            listener = ::socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl (ip);
            a.sin_port = htons (80);

            if (listener >= 0 && ::bind (listener, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0 && ::listen (listener, 4) == 0)
            {
                host = juce::String (ip >> 24) + "." + juce::String ((ip >> 16) & 255) + "." + juce::String ((ip >> 8) & 255) + "." + juce::String (ip & 255);
                break;
            }

            // Read before the close below, which may overwrite errno. The text of the last failed
            // attempt stays even if a later one succeeds, so check isListening() first.
            failure = strerror (errno);

            if (listener >= 0)
                ::close (listener);

            listener = -1;
        }

        // The thread starts in the constructor's body, when the members it uses are all
        // initialised.
        if (host.isNotEmpty())
            thread = std::thread ([this] { run(); });
    }

    ~LoopbackServer()
    {
        // Both steps come before the join: the wait in serve() looks at the hold but not at the
        // stop flag, so without the release the join could take up to 20 s. The listener is closed
        // once the thread no longer polls it.
        stop = true;
        release();

        if (thread.joinable())
            thread.join();

        if (listener >= 0)
            ::close (listener);
    }

    // The path needs its leading slash, as in the keys of the answers. No port is written, since
    // 80 is the default for http.
    juce::String getAddress (const juce::String& path) const { return "http://" + host + path; }
    bool isListening() const { return host.isNotEmpty(); }
    juce::String getFailure() const { return failure; }

    void hold() { held = true; }
    void release() { held = false; }

    // Counts finished answers, 404s included. A request that breaks off before its header ends
    // isn't counted.
    int getNumAnswered() const { return numAnswered; }

    // Returns a copy made under the lock, because the server thread may be adding a path
    // meanwhile.
    juce::StringArray getRequestedPaths() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return requested;
    }

private:
    void run()
    {
        // Bounded: the server stops by itself after a minute.
        const auto end = juce::Time::getMillisecondCounter() + 60000;

        while (! stop && juce::Time::getMillisecondCounter() < end)
        {
            pollfd p { listener, POLLIN, 0 };

            // The 50 ms timeout brings the loop back to its stop flag and deadline even if nobody
            // connects.
            if (::poll (&p, 1, 50) != 1)
                continue;

            const auto client = ::accept (listener, nullptr, nullptr);

            if (client >= 0)
            {
                serve (client);
                ::close (client);
            }
        }
    }

    void serve (int client)
    {
        std::string request;
        char buffer[1024];

        // The blank line that ends the header may be split between two reads, so the whole text so
        // far is searched. Reading also ends at 16384 bytes, and a client silent for 5 s is
        // dropped.
        while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 16384)
        {
            pollfd p { client, POLLIN, 0 };

            if (::poll (&p, 1, 5000) != 1)
                return;

            const auto n = ::recv (client, buffer, sizeof (buffer), 0);

            if (n <= 0)
                return;

            request.append (buffer, (size_t) n);
        }

        const auto line = juce::String (request.substr (0, request.find ("\r\n")));
        // The text between the first two spaces: "GET /pics/photo.png HTTP/1.1" gives
        // "/pics/photo.png".
        const auto path = line.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);

        {
            const std::lock_guard<std::mutex> l (lock);
            // Recorded before the hold, so a path can show up here while its answer is still
            // waiting.
            requested.add (path);
        }

        const auto waitEnd = juce::Time::getMillisecondCounter() + 20000;

        while (held && juce::Time::getMillisecondCounter() < waitEnd)
            juce::Thread::sleep (5);

        // No lock is needed: the map is const and was filled before the thread started.
        const auto found = answers.find (path);
        juce::String header;
        const void* body = nullptr;
        size_t bodySize = 0;

        if (found == answers.end())
        {
            header = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        else
        {
            body = found->second.body.getData();
            bodySize = found->second.body.getSize();
            header = "HTTP/1.1 200 OK\r\nContent-Type: " + found->second.contentType + "\r\nContent-Length: "
                     + juce::String ((juce::int64) bodySize) + "\r\nConnection: close\r\n\r\n";
        }

        // The body follows only if the whole header went out. For a 404 the size is 0, so the null
        // body is never read.
        if (sendAll (client, header.toRawUTF8(), (size_t) header.getNumBytesAsUTF8()))
            sendAll (client, body, bodySize);

        ++numAnswered;
    }

    static bool sendAll (int client, const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
            // A send may take just part of the data, so the loop moves on by the count it returns
            // until nothing is left.
            const auto n = ::send (client, bytes, size, MSG_NOSIGNAL);

            if (n <= 0)
                return false;

            bytes += n;
            size -= (size_t) n;
        }

        return true;
    }

    const std::map<juce::String, Answer> answers;
    int listener = -1;
    juce::String host, failure;
    std::thread thread;
    std::atomic<bool> stop { false }, held { false };
    std::atomic<int> numAnswered { 0 };
    mutable std::mutex lock;
    juce::StringArray requested;
};

// Counts the calls that tell the page an image arrived, and where they ran.
struct WatchedParser : public MarkdownParser
{
    WatchedParser() : MarkdownParser ("") {}

    void imagesChanged() override
    {
        ++numImagesChanged;
        // One call off the message thread turns this false for good, so a single check at the end
        // covers the calls so far.
        allOnMessageThread = allOnMessageThread && test::isMessageThread();
        MarkdownParser::imagesChanged();
    }

    int numImagesChanged = 0;
    bool allOnMessageThread = true;
};

juce::MemoryBlock makePng (int w, int h)
{
    juce::Image img (juce::Image::ARGB, w, h, true);
    img.clear (img.getBounds(), juce::Colours::green);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (img, out);
    return out.getMemoryBlock();
}

struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    // Only picks an unused name; the constructor's body then creates the directory, as members are
    // initialised before it runs.
    juce::File folder { juce::File::createTempFile ("md-web-images") };
};

TEST (MarkdownWebImages, LoopbackImageArrivesOffTheMessageThreadOthersAreDropped)
{
    // Nothing in between: the requests go straight to this machine.
    setenv ("no_proxy", "*", 1);
    setenv ("NO_PROXY", "*", 1);

    const auto png = makePng (30, 20);
    juce::MemoryBlock oversized (png);
    // The PNG's bytes followed by zeros, one byte over the limit: it still begins as a real image,
    // so its size is what sets it apart.
    oversized.setSize ((size_t) MarkdownParser::URLImageProvider::maxDownloadBytes + 1, true);

    // The second body is HTML under a path ending in .png, so the extension alone can't tell that
    // it is no image.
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
    // A fetch made inside this call would sit out the hold of up to 20 s and leave the answered
    // count at 1 instead of 0.
    EXPECT_FALSE (provider->getImage (link, 500.0f).isValid());
    EXPECT_EQ (server.getNumAnswered(), 0);
    server.release();

    // The notification needs the message loop to run, so the test pumps it instead of blocking.
    ASSERT_TRUE (test::pumpUntil ([&] { return parser.numImagesChanged > 0; }));
    EXPECT_TRUE (parser.allOnMessageThread);
    // Compares the whole list, so a second request for the same image would fail here too.
    EXPECT_EQ (server.getRequestedPaths(), juce::StringArray ("/pics/photo.png"));

    // The copy: in the image folder, named by a hash, nothing of the address in it.
    const auto local = provider->getLocalFile (address);
    EXPECT_TRUE (local.existsAsFile());
    EXPECT_EQ (local.getParentDirectory(), images.folder);
    // 16 hex digits plus the six characters of ".image".
    EXPECT_EQ (local.getFileName().length(), 16 + 6);
    EXPECT_TRUE (local.getFileNameWithoutExtension().containsOnly ("0123456789abcdef")) << local.getFileName();
    EXPECT_EQ (local.getFileExtension(), ".image");
    EXPECT_EQ (images.folder.getNumberOfChildFiles (juce::File::findFiles), 1);

    // Getting the original 30 by 20 back shows that the downloaded bytes decode as the picture.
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
        // The count carries on from earlier arrivals, so each case compares with its own starting
        // value.
        const auto before = parser.numImagesChanged;
        const MarkdownLink l (juce::File(), server.getAddress (c.path));

        EXPECT_FALSE (provider->getImage (l, 500.0f).isValid());
        MarkdownParser::URLImageProvider::waitForDownloads (20000);
        // Lets a notification still queued after the download be delivered; without this the
        // unchanged count below would prove nothing.
        test::pump (20);

        EXPECT_TRUE (server.getRequestedPaths().contains (c.path));
        EXPECT_EQ (parser.numImagesChanged, before);
        EXPECT_FALSE (provider->getLocalFile (l.toString (MarkdownLink::UrlFull)).exists());
        // Asking again must not turn up an image either. The wait after it lets a download this
        // may have started end before the next case and the final folder count.
        EXPECT_FALSE (provider->getImage (l, 500.0f).isValid());
        MarkdownParser::URLImageProvider::waitForDownloads (20000);
    }

    // Nothing but the one copy was left behind (no partial files).
    EXPECT_EQ (images.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

} // namespace
} // namespace orva
