#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace orva {

/** Scheme, host and port of a web address: what the checks of outside
    requests compare. Only "http" and "https" addresses are valid; the host
    is lower case (an IPv6 host keeps its brackets), the port is the one the
    address names or the scheme's default. Any thread. */
struct WebOrigin
{
    juce::String scheme, host;
    int port = 0;
    bool valid = false;

    /** An address with a scheme other than http or https, without a host,
        with user information or with a port outside 1 to 65535 gives an
        invalid origin. */
    static WebOrigin of (const juce::String& address);
    static WebOrigin of (const juce::URL& url) { return of (url.toString (false)); }

    bool isSecure() const noexcept { return scheme == "https"; }

    /** 127.0.0.0/8, [::1] and "localhost". */
    bool isLoopback() const;

    /** An extra header may go there: over https, or to this machine. */
    bool mayCarryHeaders() const { return valid && (isSecure() || isLoopback()); }

    bool operator== (const WebOrigin& other) const noexcept
    {
        return valid && other.valid && scheme == other.scheme && host == other.host && port == other.port;
    }

    bool operator!= (const WebOrigin& other) const noexcept { return ! operator== (other); }
};

//==============================================================================
/** One outside web request, made with libcurl under the rules outside
    requests keep here: http and https only (certificates checked),
    redirects followed only while they stay on the origin of the first
    address (never for POST), and answers read up to a limit instead of
    whole. A POST sends the address's parameters as its form body.

    Blocks the calling thread while it connects and reads: never the audio
    thread, and never while a lock another thread waits on is held. A
    juce::Thread that is asked to exit ends the wait: open() fails and
    read() gives 0. At most maxBufferedBytes of the answer wait unread;
    the rest waits in the connection. One thread uses an object.
*/
class WebConnection
{
public:
    struct Options
    {
        bool post = false;
        juce::String extraHeaders;     ///< "Name: value" lines
        int connectionTimeoutMs = 10000;
        int maxRedirects = 5;
    };

    WebConnection();
    ~WebConnection();

    /** Connects and reads the status. False when the address is refused
        (scheme, origin) or no connection was made; then the status is 0.
        A redirect that leaves the origin (or any redirect of a POST) is not
        followed: the connection is open on the redirect's answer. */
    bool open (const juce::URL& url, const Options& options);

    /** The answer's HTTP status; 0 without a connection. */
    int getStatusCode() const noexcept { return statusCode; }

    /** The length the answer announced; -1 when it announced none. */
    juce::int64 getAnnouncedLength() const noexcept;

    /** A header of the answer (names compared without case); empty when
        absent or without a connection. */
    juce::String getResponseHeader (const juce::String& name) const;

    /** Why open() failed, or what refused a redirect; empty otherwise. The
        text never holds the extra headers. */
    const juce::String& getFailure() const noexcept { return failure; }

    enum class ReadResult
    {
        complete,   ///< the whole answer came and fits within the limit
        tooLong,    ///< more than maxBytes came (or were announced): reading stopped there
        cutShort,   ///< the answer ended before it was whole (getTransferError() says why)
        failed      ///< no open connection
    };

    /** Reads the answer into dest, at most maxBytes: an answer announced
        longer is not read at all, and a longer one is read only to one
        byte past the limit. */
    ReadResult readAll (juce::MemoryBlock& dest, size_t maxBytes);

    /** Reads what came of the answer, at most numBytes, waiting only while
        nothing came; 0 at its end (or when the calling thread is asked to
        exit). */
    int read (void* dest, int numBytes);

    /** True once the whole announced answer was read (or, without an
        announced length, the stream ended). */
    bool isExhausted();

    /** Once read() gave 0: empty when the answer came whole, otherwise why
        not. A connection cut before the announced length, a chunked answer
        that ends inside a chunk, a stall past the time-out and an exit of the
        reading thread all end the reading as its end does: only this tells
        them apart. */
    juce::String getTransferError() const;

    /** Closes the connection. */
    void close();

    /** Answer bytes held that the reader did not take yet, at most. */
    static constexpr size_t maxBufferedBytes = 1 << 20;

private:
    class Request;

    std::unique_ptr<Request> request;
    int statusCode = 0;
    juce::String failure;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebConnection)
};

} // namespace orva
