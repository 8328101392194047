/*
 * Fetches an http or https address over libcurl and hands the answer to the calling thread, while
 * redirects are held to the origin of the first address. open() makes a new Request for each hop
 * and keeps the one whose answer counts; read() and readAll() then pull the body from it. There is
 * no worker thread here: the transfer advances inside those calls, so between them nothing is
 * received. A zero-length read can mean the end, an error or a thread exit, so callers tell these
 * apart with isExhausted() and getTransferError().
 */
#include "engine/scripting/WebConnection.h"

#include <curl/curl.h>

#include <cstring>
#include <string>
#include <vector>

namespace orva {

namespace web_detail {

bool isRedirect (int status) noexcept
{
    // Other 3xx codes count as ordinary answers: a 304, for example, is handed to the caller as it
    // is.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/** The origin's text as an address starts: scheme, "://", host and, when it
    is not the scheme's default, ":" and the port. */
juce::String originText (const WebOrigin& o)
{
    const int defaultPort = o.isSecure() ? 443 : 80;
    return o.scheme + "://" + o.host + (o.port == defaultPort ? juce::String() : ":" + juce::String (o.port));
}

/** The absolute address a redirect's location names, relative to the
    current origin; empty for a form this does not resolve. */
juce::String resolveLocation (const WebOrigin& current, const juce::String& location)
{
    const auto l = location.trim();

    // Must be tested before the single slash, because "//host/path" also starts with one and would
    // otherwise be taken for a path on the current host.
    if (l.startsWith ("//"))
        return current.scheme + ":" + l;

    if (l.startsWithChar ('/'))
        return originText (current) + l;

    // A colon is taken as the sign of an absolute address. That is a loose test, but the caller
    // compares the origin of the result before following it.
    if (l.containsChar (':'))
        return l;

    // A path relative to the current document, such as "next.html", ends here, and open() then
    // does not follow the redirect.
    return {};
}

} // namespace web_detail

using namespace web_detail;

//==============================================================================
WebOrigin WebOrigin::of (const juce::String& address)
{
    WebOrigin o;
    const auto schemeEnd = address.indexOf ("://");

    // Covers both a missing "://" (-1) and an empty scheme (0).
    if (schemeEnd <= 0)
        return o;

    o.scheme = address.substring (0, schemeEnd).toLowerCase();

    if (o.scheme != "http" && o.scheme != "https")
        return o;

    auto rest = address.substring (schemeEnd + 3);
    // The authority ends at the first of these characters, so an "@" or ":" in the path or query
    // does not affect the checks below.
    const auto authorityEnd = rest.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);

    // user information in an address hides where it goes
    if (authority.isEmpty() || authority.containsChar ('@') || authority.containsAnyOf (" \t\r\n\\"))
        return o;

    juce::String portText;

    // An IPv6 literal has colons of its own, so the port is looked for only after the closing
    // bracket: "[::1]:8080" gives host "[::1]" and port text "8080". The brackets stay part of the
    // host, which lets originText() put it back into an address unchanged.
    if (authority.startsWithChar ('['))
    {
        const auto close = authority.indexOfChar (']');

        if (close < 0)
            return o;

        o.host = authority.substring (0, close + 1).toLowerCase();
        const auto after = authority.substring (close + 1);

        if (after.isNotEmpty())
        {
            if (! after.startsWithChar (':'))
                return o;

            portText = after.substring (1);
        }
    }
    else
    {
        const auto colon = authority.indexOfChar (':');
        o.host = (colon < 0 ? authority : authority.substring (0, colon)).toLowerCase();

        if (colon >= 0)
            portText = authority.substring (colon + 1);
    }

    if (o.host.isEmpty() || o.host == "[]")
        return o;

    if (portText.isNotEmpty())
    {
        // Digits only, so no sign or space gets through, and at most five of them, so the number
        // fits an int. A value such as 99999 passes here and is turned down by the range check
        // below.
        if (! portText.containsOnly ("0123456789") || portText.length() > 5)
            return o;

        o.port = portText.getIntValue();
    }
    else
    {
        o.port = o.isSecure() ? 443 : 80;
    }

    o.valid = o.port >= 1 && o.port <= 65535;
    return o;
}

bool WebOrigin::isLoopback() const
{
    if (host == "localhost" || host == "[::1]")
        return true;

    // a dotted IPv4 address in 127.0.0.0/8
    auto parts = juce::StringArray::fromTokens (host, ".", "");

    if (parts.size() != 4 || parts[0] != "127")
        return false;

    for (auto& p : parts)
        if (p.isEmpty() || p.length() > 3 || ! p.containsOnly ("0123456789") || p.getIntValue() > 255)
            return false;

    return true;
}

//==============================================================================
/** One request on its own libcurl handle, driven by the reading thread: the
    answer's bytes go straight into the reader's buffer while it waits, and
    otherwise into a bounded buffer, beyond which the transfer pauses. */
class WebConnection::Request
{
public:
    Request()
    {
        // A function-local static, so libcurl's global set-up runs once per process even when
        // several threads make their first request together. If it failed, both handles stay null
        // and start() returns false.
        static const bool initialised = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;

        if (initialised)
        {
            easy = curl_easy_init();
            multi = curl_multi_init();
        }
    }

    // The order matters: the easy handle leaves the multi handle before either is freed, and the
    // header list goes last because the easy handle refers to it without a copy.
    ~Request()
    {
        if (multi != nullptr && easy != nullptr && added)
            curl_multi_remove_handle (multi, easy);

        if (easy != nullptr)
            curl_easy_cleanup (easy);

        if (multi != nullptr)
            curl_multi_cleanup (multi);

        if (headerList != nullptr)
            curl_slist_free_all (headerList);
    }

    /** Sends the request and waits for the head of the answer; false when
        none came (the address could not be reached, a time-out, an exit). */
    bool start (const juce::URL& url, const Options& options)
    {
        if (easy == nullptr || multi == nullptr)
            return false;

        // A GET carries its parameters in the address; for a POST they are left out here and go
        // into the body below.
        const auto address = url.toString (! options.post);
        auto headers = options.extraHeaders;

        if (options.post)
        {
            // the parameters as the form body, as a browser sends them
            body = url.getQueryString().fromFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false)
                       .toStdString()
                   + url.getPostData().toStdString();

            // A content type given by the caller wins over the form default. The "Expect:" line
            // added below has no value, which tells libcurl to leave that header out.
            if (! headers.containsIgnoreCase ("Content-Type"))
                headers << "\r\nContent-Type: application/x-www-form-urlencoded";

            // the body goes at once, without waiting for a "100 Continue" few servers send
            headers << "\r\nExpect:";
        }

        for (const auto& line : juce::StringArray::fromLines (headers))
            if (line.trim().isNotEmpty())
                headerList = curl_slist_append (headerList, line.trim().toRawUTF8());

        // Whole seconds, rounded up and at least 1, because the low-speed option takes no
        // milliseconds: 1500 ms gives 2, and 0 gives 1.
        const auto timeoutSeconds = (long) juce::jmax (1, (options.connectionTimeoutMs + 999) / 1000);
        const auto* version = curl_version_info (CURLVERSION_NOW);
        const auto userAgent = "curl/" + juce::String (version != nullptr ? version->version : "");

        // The chain stops at the first option that is refused, and the request is then not sent.
        // Numbers are passed as long because curl_easy_setopt is variadic and converts nothing.
        // Following redirects is switched off so that each one comes back to open(), which checks
        // its origin.
        bool ok = curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent.toRawUTF8()) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) juce::jmax (1, options.connectionTimeoutMs)) == CURLE_OK
                  // a stalled answer ends after the same time
                  && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, 100L) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, timeoutSeconds) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Request::writeCallback) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_WRITEDATA, this) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, &Request::headerCallback) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_HEADERDATA, this) == CURLE_OK
                  && (headerList == nullptr || curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headerList) == CURLE_OK);

        // libcurl does not copy the data given as CURLOPT_POSTFIELDS, so body is a member and must
        // stay unchanged while the transfer runs.
        if (ok && options.post)
            ok = curl_easy_setopt (easy, CURLOPT_POST, 1L) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) body.size()) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK;

        if (! ok || curl_multi_add_handle (multi, easy) != CURLM_OK)
            return false;

        // Tells the destructor that the easy handle has to be taken out of the multi handle first.
        added = true;

        // Body bytes that arrive along with the head find no reader waiting and go into the
        // buffer, where the first read() picks them up.
        if (! waitUntil ([this] { return headComplete; }))
            return false;

        // waitUntil() also returns true when the transfer ended, for example on a refused
        // connection, so the head has to be checked separately.
        if (! headComplete)
            return false;

        // Stays -1 when the server announced no length, as with a chunked answer; readAll() then
        // relies on its running count alone.
        curl_off_t length = -1;

        if (curl_easy_getinfo (easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
            length = -1;

        announcedLength = length >= 0 ? (juce::int64) length : -1;
        return true;
    }

    int getStatus() const noexcept { return status; }
    juce::int64 getAnnouncedLength() const noexcept { return announcedLength; }
    const juce::StringPairArray& getHeaders() const noexcept { return headers; }

    /** What came, at most numBytes, waiting while nothing came; 0 at the end. */
    int read (char* dest, int numBytes)
    {
        if (numBytes <= 0)
            return 0;

        // Buffered bytes are older than anything still to come, so they go out first. The reader's
        // memory is offered to the transfer only when the buffer is empty, which keeps the bytes
        // in order.
        if (const auto taken = takeBuffered (dest, (size_t) numBytes); taken > 0)
            return (int) taken;

        if (done)
            return 0;

        // straight into the reader's memory while it waits
        target = dest;
        targetRoom = (size_t) numBytes;
        targetFilled = 0;

        // Done after the target is set, because resuming can deliver the held-back bytes from
        // within curl_easy_pause() itself.
        if (paused)
        {
            paused = false;
            curl_easy_pause (easy, CURLPAUSE_CONT);
        }

        waitUntil ([this] { return targetFilled > 0 || buffered() > 0; });

        // The target is the caller's memory and must be forgotten before returning, or a later
        // callback would write into it. Bytes that came before an exit was noticed are still
        // returned.
        const auto filled = targetFilled;
        target = nullptr;
        targetRoom = 0;
        targetFilled = 0;

        return (int) (filled + takeBuffered (dest + filled, (size_t) numBytes - filled));
    }

    // The transfer can end while bytes still wait in the buffer, so done alone does not mean that
    // the reader has everything.
    bool isExhausted() const noexcept { return done && buffered() == 0; }

    /** Empty once the answer came whole; otherwise why it didn't (yet). */
    juce::String getTransferError() const
    {
        if (! done)
            return "the transfer has not ended";

        return transferResult == CURLE_OK ? juce::String() : juce::String (curl_easy_strerror (transferResult));
    }

private:
    size_t buffered() const noexcept { return buffer.size() - readPosition; }

    // Reading moves readPosition instead of erasing from the front, and the vector is emptied once
    // all of it was read. With 10 bytes buffered, taking 4 leaves readPosition at 4 and 6 bytes to
    // read.
    size_t takeBuffered (char* dest, size_t numBytes)
    {
        const auto n = juce::jmin (numBytes, buffered());

        if (n > 0)
        {
            std::memcpy (dest, buffer.data() + readPosition, n);
            readPosition += n;
        }

        if (readPosition == buffer.size())
        {
            buffer.clear();
            readPosition = 0;
        }

        return n;
    }

    /** Drives the transfer until the condition holds, it ended or the
        thread is asked to exit; false for the exit. */
    template <typename Condition>
    bool waitUntil (Condition condition)
    {
        for (;;)
        {
            // before taking more: what comes after the exit was asked for is not read
            if (juce::Thread::currentThreadShouldExit())
                return false;

            int running = 0;

            if (curl_multi_perform (multi, &running) != CURLM_OK)
            {
                // A failure of the multi handle itself is treated as the end of the transfer;
                // otherwise the loop would go on waiting for a completion message.
                done = true;
                transferResult = CURLE_RECV_ERROR;
            }

            int numMessages = 0;

            // How the transfer ended: a cut connection, a short body or a
            // broken chunk is an error here, not a plain end.
            while (auto* message = curl_multi_info_read (multi, &numMessages))
            {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                {
                    done = true;
                    transferResult = message->data.result;
                }
            }

            if (condition() || done)
                return true;

            // wakes as soon as the connection has news; the bound only lets an exit be seen
            curl_multi_poll (multi, nullptr, 0, 100, nullptr);
        }
    }

    // Fills the waiting reader first and buffers the remainder: with room for 10 bytes, a chunk of
    // 16 puts 10 into the target and 6 into the buffer. That remainder is not measured against the
    // limit, and a chunk that meets an empty buffer is accepted whatever its size, since pausing
    // with nothing to read could never be resolved by reading. The limit can therefore be exceeded
    // by about one chunk.
    size_t onData (const char* data, size_t size)
    {
        auto rest = size;

        if (target != nullptr && targetRoom > 0)
        {
            const auto n = juce::jmin (rest, targetRoom);
            std::memcpy (target + targetFilled, data, n);
            targetFilled += n;
            targetRoom -= n;
            data += n;
            rest -= n;
        }
        else if (buffered() + rest > maxBufferedBytes && buffered() > 0)
        {
            // nothing taken: the same bytes come again once the reader resumes it
            paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }

        if (rest > 0)
            buffer.insert (buffer.end(), data, data + rest);

        // libcurl takes any count other than the full size as a write error and ends the transfer,
        // so all the bytes must have been placed by now.
        return size;
    }

    void onHeaderLine (const juce::String& line)
    {
        const auto text = line.trimEnd();

        if (text.startsWithIgnoreCase ("HTTP/"))
        {
            // a new answer (after an interim one): only its head counts
            headers.clear();
            // "HTTP/1.1 200 OK" becomes "200 OK", of which the leading number 200 is taken.
            status = text.fromFirstOccurrenceOf (" ", false, false).getIntValue();
            headComplete = false;
        }
        else if (text.isEmpty())
        {
            // The blank line ends a head. After an interim status such as 100 the head stays
            // incomplete, so start() goes on waiting for the final answer.
            headComplete = status >= 200 || status < 100;
        }
        else if (text.containsChar (':'))
        {
            const auto name = text.upToFirstOccurrenceOf (":", false, false).trim();
            const auto value = text.fromFirstOccurrenceOf (":", false, false).trim();
            // Repeated headers are joined in order of arrival: "a" followed by "b" is kept as
            // "a,b".
            const auto previous = headers[name];
            headers.set (name, previous.isEmpty() ? value : previous + "," + value);
        }
    }

    static size_t writeCallback (char* data, size_t size, size_t count, void* self)
    {
        return static_cast<Request*> (self)->onData (data, size * count);
    }

    static size_t headerCallback (char* data, size_t size, size_t count, void* self)
    {
        // The line comes without a terminating zero, so its length has to be passed along.
        static_cast<Request*> (self)->onHeaderLine (juce::String::fromUTF8 (data, (int) (size * count)));
        return size * count;
    }

    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headerList = nullptr;
    bool added = false;
    std::string body;

    juce::StringPairArray headers;
    int status = 0;
    bool headComplete = false, done = false, paused = false;
    CURLcode transferResult = CURLE_OK;
    juce::int64 announcedLength = -1;

    // Bytes received but not yet read; those before readPosition were already handed out.
    std::vector<char> buffer;
    size_t readPosition = 0;
    // Set only while read() waits; null means that arriving bytes go to the buffer.
    char* target = nullptr;
    size_t targetRoom = 0, targetFilled = 0;
};

//==============================================================================
WebConnection::WebConnection() = default;

WebConnection::~WebConnection() = default;

// Returns true for any final answer, including an error status such as 404, so the caller must
// look at the status code too. False means that the address was not accepted or that no head of an
// answer came.
bool WebConnection::open (const juce::URL& url, const Options& options)
{
    close();
    failure = {};

    const auto first = WebOrigin::of (url);

    if (! first.valid)
    {
        failure = "only http and https addresses are requested";
        return false;
    }

    auto current = url;

    for (int redirects = 0;; ++redirects)
    {
        // Checked before every connection: the address must still be on the first one's origin.
        if (WebOrigin::of (current) != first)
        {
            failure = "the address left " + originText (first);
            return false;
        }

        // Each hop gets a new Request, so no headers, buffered bytes or connection state carry
        // over from the redirect before it.
        auto r = std::make_unique<Request>();

        if (! r->start (current, options))
        {
            failure = "no connection";
            return false;
        }

        const int status = r->getStatus();

        if (! isRedirect (status))
        {
            request = std::move (r);
            statusCode = status;
            return true;
        }

        // Resolving against the first origin is enough, since the check at the top of the loop has
        // just established that the current address is on it.
        const auto target = resolveLocation (first, r->getHeaders()["Location"]);
        const auto targetOrigin = WebOrigin::of (target);

        // A POST is never repeated at another address. With maxRedirects at 2, the first two
        // redirects are followed and a third is returned as the answer. In these cases open()
        // returns true with the 3xx status, and failure holds the reason.
        if (options.post || redirects >= options.maxRedirects || target.isEmpty() || targetOrigin != first)
        {
            // Not followed: the redirect's own answer is the answer.
            failure = "a redirect was not followed";
            request = std::move (r);
            statusCode = status;
            return true;
        }

        current = juce::URL (target);
    }
}

juce::int64 WebConnection::getAnnouncedLength() const noexcept
{
    return request != nullptr ? request->getAnnouncedLength() : -1;
}

juce::String WebConnection::getResponseHeader (const juce::String& name) const
{
    return request != nullptr ? request->getHeaders().getValue (name, {}) : juce::String();
}

WebConnection::ReadResult WebConnection::readAll (juce::MemoryBlock& dest, size_t maxBytes)
{
    dest.reset();

    if (request == nullptr)
        return ReadResult::failed;

    const auto announced = request->getAnnouncedLength();

    // An announced length over the limit is turned down before any of the body is read. The check
    // in the loop is still needed for answers that announce nothing.
    if (announced >= 0 && (juce::uint64) announced > (juce::uint64) maxBytes)
        return ReadResult::tooLong;

    juce::MemoryOutputStream out (dest, false);
    char buffer[16384];

    for (;;)
    {
        const auto n = request->read (buffer, (int) sizeof (buffer));

        if (n <= 0)
            break;

        // Tested before writing, so dest never grows beyond maxBytes: with a limit of 100, a body
        // of exactly 100 bytes passes and one of 101 is too long. What was written before that
        // stays in dest.
        if (out.getDataSize() + (size_t) n > maxBytes)
            return ReadResult::tooLong;

        out.write (buffer, (size_t) n);
    }

    out.flush();
    // The loop also ends when the thread is asked to exit. The transfer has then not ended, its
    // error text is not empty, and the result is cutShort with the partial data in dest.
    return request->getTransferError().isEmpty() ? ReadResult::complete : ReadResult::cutShort;
}

int WebConnection::read (void* dest, int numBytes)
{
    return request != nullptr ? request->read (static_cast<char*> (dest), numBytes) : 0;
}

bool WebConnection::isExhausted()
{
    // Without a connection this is true, so a loop that reads until exhaustion ends.
    return request == nullptr || request->isExhausted();
}

juce::String WebConnection::getTransferError() const
{
    return request != nullptr ? request->getTransferError() : juce::String ("there is no connection");
}

void WebConnection::close()
{
    // Destroying the Request drops the transfer and its unread bytes. The failure text is left
    // alone here; open() clears it.
    request = nullptr;
    statusCode = 0;
}

} // namespace orva
