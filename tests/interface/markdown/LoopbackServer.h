/*
 * Answers HTTP requests from a fixed table on a thread of its own. The constructor looks for an
 * address it can listen on and starts run(), which takes one client after the other and hands it
 * to serve(): that reads the request head, notes the path, waits while held and sends the answer.
 * The test's thread steers and watches through atomics, and a mutex guards the list of paths. The
 * destructor stops the thread before it closes the listening socket.
 */
#pragma once

#include <juce_core/juce_core.h>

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

namespace orva::test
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

        /** When not 0, the body goes out in pieces of this many bytes, 20 ms apart. */
        size_t throttledPieceSize = 0;
    };

    explicit LoopbackServer (std::map<juce::String, Answer> answersToGive) : answers (std::move (answersToGive))
    {
        juce::Random random;

        // Up to 20 addresses are tried. A host that stays empty means that none worked, and
        // isListening() reports just that.
        for (int attempt = 0; attempt < 20 && host.isEmpty(); ++attempt)
        {
            const juce::uint32 ip = (127u << 24) | ((juce::uint32) (1 + random.nextInt (250)) << 16)
                                  | ((juce::uint32) random.nextInt (256) << 8) | (juce::uint32) (1 + random.nextInt (250));
            listener = ::socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl (ip);
            a.sin_port = htons (80);

            // The chain stops at the first call that fails, so errno below belongs to that call.
            if (listener >= 0 && ::bind (listener, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0 && ::listen (listener, 4) == 0)
            {
                host = juce::String (ip >> 24) + "." + juce::String ((ip >> 16) & 255) + "." + juce::String ((ip >> 8) & 255) + "." + juce::String (ip & 255);
                break;
            }

            // Read before close(), which may change errno. The text also stays after a later
            // attempt succeeds, so it means something only while isListening() is false.
            failure = strerror (errno);

            if (listener >= 0)
                ::close (listener);

            // Marks the socket as closed, so the destructor doesn't close it a second time.
            listener = -1;
        }

        // Started in the body and not in the initialiser list, because run() uses members that are
        // declared after the thread.
        if (host.isNotEmpty())
            thread = std::thread ([this] { run(); });
    }

    ~LoopbackServer()
    {
        // The wait of a held answer looks only at held, so setting stop alone wouldn't end it;
        // release() does.
        stop = true;
        release();

        if (thread.joinable())
            thread.join();

        // Closed only after the join, as the thread polls this socket until it ends.
        if (listener >= 0)
            ::close (listener);
    }

    juce::String getAddress (const juce::String& path) const { return "http://" + host + path; }
    bool isListening() const { return host.isNotEmpty(); }
    juce::String getFailure() const { return failure; }

    void hold() { held = true; }
    void release() { held = false; }

    // Counts 404 answers and broken sends too, but not clients that left before their request was
    // complete.
    int getNumAnswered() const { return numAnswered; }
    int getNumPiecesSent() const { return numPiecesSent; }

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

            // The short timeout lets an idle server notice stop within about 50 ms.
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

        // Reads up to the blank line that ends the request head, however many pieces it comes in.
        // A request body is not looked at.
        while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 16384)
        {
            pollfd p { client, POLLIN, 0 };

            // A client that stays silent for five seconds is dropped, and its path is not noted.
            if (::poll (&p, 1, 5000) != 1)
                return;

            const auto n = ::recv (client, buffer, sizeof (buffer), 0);

            if (n <= 0)
                return;

            request.append (buffer, (size_t) n);
        }

        const auto line = juce::String (request.substr (0, request.find ("\r\n")));
        // "GET /cache/hash.json HTTP/1.1" gives "/cache/hash.json". A query would stay part of the
        // path and of the lookup.
        const auto path = line.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);

        {
            // Noted before the wait below, so a test can see a request that is still unanswered.
            const std::lock_guard<std::mutex> l (lock);
            requested.add (path);
        }

        const auto waitEnd = juce::Time::getMillisecondCounter() + 20000;

        while (held && juce::Time::getMillisecondCounter() < waitEnd)
            juce::Thread::sleep (5);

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
            // Points into the answers, which don't change or move while the server lives.
            body = found->second.body.getData();
            bodySize = found->second.body.getSize();
            header = "HTTP/1.1 200 OK\r\nContent-Type: " + found->second.contentType + "\r\nContent-Length: "
                     + juce::String ((juce::int64) bodySize) + "\r\nConnection: close\r\n\r\n";
        }

        if (sendAll (client, header.toRawUTF8(), (size_t) header.getNumBytesAsUTF8()))
        {
            const auto piece = found == answers.end() ? 0 : found->second.throttledPieceSize;

            if (piece == 0)
            {
                sendAll (client, body, bodySize);
            }
            else
            {
                // A body of 150 bytes in pieces of 64 goes out as 64, 64 and 22. A stop is noticed
                // between two pieces.
                for (size_t sent = 0; sent < bodySize && ! stop; sent += piece)
                {
                    if (! sendAll (client, static_cast<const char*> (body) + sent, juce::jmin (piece, bodySize - sent)))
                        break;

                    ++numPiecesSent;
                    juce::Thread::sleep (20);
                }
            }
        }

        ++numAnswered;
    }

    // send() may take only a part of the bytes, so it is called until all are gone. False means
    // the client can't be reached any more. With a size of 0 the data may be null, as for a 404.
    static bool sendAll (int client, const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
            const auto n = ::send (client, bytes, size, MSG_NOSIGNAL);

            if (n <= 0)
                return false;

            bytes += n;
            size -= (size_t) n;
        }

        return true;
    }

    // Const, so the server thread reads it without the lock.
    const std::map<juce::String, Answer> answers;
    int listener = -1;
    juce::String host, failure;
    std::thread thread;
    std::atomic<bool> stop { false }, held { false };
    std::atomic<int> numAnswered { 0 }, numPiecesSent { 0 };
    // Guards only the list of paths; mutable, so the const getter can take it.
    mutable std::mutex lock;
    juce::StringArray requested;
};

} // namespace orva::test
