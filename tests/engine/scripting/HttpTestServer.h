/*
 * Serves canned HTTP/1.1 answers over loopback sockets, so that tests can drive a client against
 * known statuses, lengths and delays. An acceptor thread polls the listening socket and gives each
 * connection a thread, which reads one request, records it, asks the handler for a response and
 * writes that in stages. Tests read the recorded requests under a mutex and the counters as
 * atomics while those threads run. A response's gate, usually paired with a latch, lets a test
 * hold an answer half sent. Destruction joins every thread, so a handler or gate that never
 * returns would hang it.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orva::test
{

/** A gate a test opens once; waiting on it has a bound. */
class Latch
{
public:
    void open()
    {
        {
            // The flag changes under the mutex so that a waiter can't test it, miss the change and
            // then sleep through the notification.
            const std::lock_guard<std::mutex> l (lock);
            opened = true;
        }

        // Notified after the mutex is released, so a woken waiter need not block on it again. All
        // waiters go on, and since nothing resets the flag, later ones pass too.
        wake.notify_all();
    }

    /** True when opened within the bound. */
    bool wait (int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> l (lock);
        // The predicate is tested before sleeping and after each wake-up: a latch opened earlier
        // returns true at once, and a spurious wake-up goes on waiting within the same bound.
        return wake.wait_for (l, std::chrono::milliseconds (timeoutMs), [this] { return opened; });
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    bool opened = false;
};

/** An HTTP server on 127.0.0.1 at a port of the system's choice, one thread
    per connection. A handler answers each request; the server counts what
    it sent. Plain sockets: writes to a client that went away raise no
    SIGPIPE. */
class HttpTestServer
{
public:
    struct Request
    {
        juce::String method, target; ///< target: path and query as sent
        juce::StringPairArray headers;
        juce::String body;
    };

    struct Response
    {
        int status = 200;
        // Spliced into the head as it stands, so each line needs its own "\r\n", the last one
        // included.
        juce::String extraHeaders;      ///< "Name: value\r\n" lines
        juce::MemoryBlock body;
        juce::MemoryBlock rest;           ///< sent after gate() returned
        // With the default, a body of 3 bytes and a rest of 2 announce 5. Another value is sent
        // unchecked, so a test can announce more or less than it delivers. Streamed bytes are not
        // part of the default sum.
        juce::int64 announcedLength = -2; ///< -2: the size of body and rest; -1: none (the connection end ends it)
        juce::int64 streamedBytes = 0;  ///< that many 'x' after the rest
        // Runs on the connection's thread, so blocking here holds back the rest and the streamed
        // bytes while the client already has the head and body.
        std::function<void()> gate;      ///< runs after the body went out

        static Response text (const juce::String& t, int status = 200)
        {
            Response r;
            r.status = status;
            r.body.append (t.toRawUTF8(), t.getNumBytesAsUTF8());
            return r;
        }
    };

    using Handler = std::function<Response (const Request&)>;

    explicit HttpTestServer (Handler h) : handler (std::move (h))
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Port 0 lets the system pick a free one; getsockname then reads back which it was.
        a.sin_port = 0;
        socklen_t size = sizeof (a);

        if (listener >= 0 && ::bind (listener, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0
            && ::listen (listener, 16) == 0 && ::getsockname (listener, reinterpret_cast<sockaddr*> (&a), &size) == 0)
        {
            // Set before the acceptor starts and not changed afterwards, so other threads read it
            // without a lock. If any step above failed it stays 0, no thread starts and
            // isListening() is false.
            port = ntohs (a.sin_port);
            acceptor = std::thread ([this] { run(); });
        }
    }

    ~HttpTestServer()
    {
        stop = true;

        // The acceptor goes first because it alone appends to clients: once it has ended, the
        // vector can be walked without a lock. It notices the stop flag after a poll of at most 20
        // ms.
        if (acceptor.joinable())
            acceptor.join();

        for (auto& t : clients)
            t.join();

        if (listener >= 0)
            ::close (listener);
    }

    bool isListening() const { return port > 0; }
    int getPort() const { return port; }
    juce::String getBase() const { return "http://127.0.0.1:" + juce::String (port); }

    /** A port on 127.0.0.1 where nothing listens. */
    /** A loopback port where nothing listens, kept bound for the holder's
        life so that no other server (of this or another test process) is
        given it meanwhile: a connection to it is refused. */
    struct ClosedPort
    {
        ClosedPort()
        {
            // Bound but never put into the listening state: the bind reserves the port, and the
            // missing listen() is what makes connections fail.
            fd = ::socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            socklen_t size = sizeof (a);

            if (fd >= 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0
                && ::getsockname (fd, reinterpret_cast<sockaddr*> (&a), &size) == 0)
                port = ntohs (a.sin_port);
        }

        ~ClosedPort()
        {
            if (fd >= 0)
                ::close (fd);
        }

        // A copy would close the same descriptor twice.
        ClosedPort (const ClosedPort&) = delete;
        ClosedPort& operator= (const ClosedPort&) = delete;

        juce::String url (const juce::String& path) const
        {
            return "http://127.0.0.1:" + juce::String (port) + path;
        }

        int fd = -1, port = 0;
    };

    std::vector<Request> getRequests() const
    {
        // Returns a copy made under the lock, since connection threads may append at the same
        // time.
        const std::lock_guard<std::mutex> l (lock);
        return requests;
    }

    int getNumRequests() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return (int) requests.size();
    }

    /** Requests whose target is exactly t. */
    int countRequestsFor (const juce::String& t) const
    {
        int n = 0;

        // Works on a snapshot. Taking the lock here as well would deadlock, because getRequests()
        // takes it and the mutex is not recursive.
        for (auto& r : getRequests())
            n += r.target == t ? 1 : 0;

        return n;
    }

    // Counts everything handed to the sockets, heads included, not only body bytes.
    juce::int64 getBytesSent() const { return bytesSent.load(); }
    // Connections whose thread has closed its socket, including those that ended early without a
    // complete request or answer.
    int getNumFinished() const { return numFinished.load(); }

private:
    void run()
    {
        while (! stop)
        {
            pollfd p { listener, POLLIN, 0 };

            // The short timeout bounds how long a stop request goes unseen; a blocking accept()
            // would not notice it.
            if (::poll (&p, 1, 20) != 1)
                continue;

            const auto client = ::accept (listener, nullptr, nullptr);

            if (client >= 0)
                clients.emplace_back ([this, client] { serve (client); ::close (client); ++numFinished; });
        }
    }

    void serve (int client)
    {
        std::string data;
        char buffer[4096];

        // The head may arrive in pieces, so reading goes on until the blank line. A client that
        // closes or stays silent before that leaves no recorded request.
        while (data.find ("\r\n\r\n") == std::string::npos && data.size() < 65536)
            if (! receive (client, buffer, sizeof (buffer), data))
                return;

        const auto headEnd = data.find ("\r\n\r\n");
        Request r;
        auto lines = juce::StringArray::fromLines (juce::String (data.substr (0, headEnd)));
        r.method = lines[0].upToFirstOccurrenceOf (" ", false, false);
        // "GET /a?b=1 HTTP/1.1" gives the method "GET" and the target "/a?b=1".
        r.target = lines[0].fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);

        for (int i = 1; i < lines.size(); ++i)
            if (lines[i].containsChar (':'))
                r.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                               lines[i].fromFirstOccurrenceOf (":", false, false).trim());

        // A missing header reads as an empty string and gives 0, so no body is awaited.
        const auto contentLength = (size_t) r.headers["Content-Length"].getLargeIntValue();
        // The last read may have taken the start of the body along with the head; those bytes
        // count towards the length.
        std::string body = data.substr (headEnd + 4);

        // If the client stops early, the handler still gets the part that arrived.
        while (body.size() < contentLength)
            if (! receive (client, buffer, sizeof (buffer), body))
                break;

        r.body = juce::String (body);

        {
            // Recorded before the handler runs, so a client that has its answer finds its request
            // listed. The lock is released first, which lets a handler call getRequests().
            const std::lock_guard<std::mutex> l (lock);
            requests.push_back (r);
        }

        auto response = handler (r);
        juce::String head = "HTTP/1.1 " + juce::String (response.status) + " Status\r\nServer: test\r\n" + response.extraHeaders;
        const auto announced = response.announcedLength == -2 ? (juce::int64) (response.body.getSize() + response.rest.getSize())
                                                              : response.announcedLength;

        if (announced >= 0)
            head << "Content-Length: " << announced << "\r\n";

        // Each connection carries one request, and its close marks the end of a body sent without
        // a length.
        head << "Connection: close\r\n\r\n";

        if (! sendAll (client, head.toRawUTF8(), head.getNumBytesAsUTF8()))
            return;

        if (! sendAll (client, response.body.getData(), response.body.getSize()))
            return;

        if (response.gate)
            response.gate();

        if (! sendAll (client, response.rest.getData(), response.rest.getSize()))
            return;

        std::vector<char> filler (65536, 'x');

        // 100000 bytes go out as 65536 and then 34464. The stop flag is checked between chunks, so
        // a huge stream doesn't delay destruction until its end.
        for (juce::int64 left = response.streamedBytes; left > 0 && ! stop;)
        {
            const auto n = (size_t) juce::jmin ((juce::int64) filler.size(), left);

            if (! sendAll (client, filler.data(), n))
                break;

            left -= (juce::int64) n;
        }
    }

    bool receive (int client, char* buffer, size_t size, std::string& into)
    {
        pollfd p { client, POLLIN, 0 };

        // Ten seconds of silence count as failure, as do a closed connection and an error below;
        // callers can't tell them apart.
        if (::poll (&p, 1, 10000) != 1)
            return false;

        const auto n = ::recv (client, buffer, size, 0);

        if (n <= 0)
            return false;

        into.append (buffer, (size_t) n);
        return true;
    }

    bool sendAll (int client, const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
            // send() may take only part of the data, so the loop advances by what was accepted.
            // Bytes sent before a failure remain counted.
            const auto n = ::send (client, bytes, size, MSG_NOSIGNAL);

            if (n <= 0)
                return false;

            bytesSent += n;
            bytes += n;
            size -= (size_t) n;
        }

        return true;
    }

    Handler handler;
    int listener = -1, port = 0;
    std::thread acceptor;
    // The acceptor alone appends here while it runs.
    std::vector<std::thread> clients; // the acceptor's, joined after it
    std::atomic<bool> stop { false };
    std::atomic<juce::int64> bytesSent { 0 };
    std::atomic<int> numFinished { 0 };
    mutable std::mutex lock;
    std::vector<Request> requests;
};

} // namespace orva::test
