/*
 * Opens an http or https request that stays on the origin of its first address, then lets the
 * caller read the answer. open() reduces the address to scheme, host and port through WebOrigin,
 * connects, and follows redirects itself, putting each target through the same check. The stream
 * and status code are set together once an answer arrives. The length, header and read methods
 * work on that stream and return fallback values without one, so open() has to come first.
 */
#include "scripting/WebConnection.h"

namespace orva {

namespace web_detail {

bool isRedirect (int status) noexcept
{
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

    if (l.startsWith ("//"))
        return current.scheme + ":" + l;

    if (l.startsWithChar ('/'))
        return originText (current) + l;

    // A colon is taken as the sign of a full address. Text such as "a:b" gets through here, but
    // WebOrigin::of() finds no "://" in it and open() does not follow it.
    if (l.containsChar (':'))
        return l;

    return {};
}

} // namespace web_detail

using namespace web_detail;

//==============================================================================
WebOrigin WebOrigin::of (const juce::String& address)
{
    WebOrigin o;
    const auto schemeEnd = address.indexOf ("://");

    if (schemeEnd <= 0)
        return o;

    o.scheme = address.substring (0, schemeEnd).toLowerCase();

    if (o.scheme != "http" && o.scheme != "https")
        return o;

    auto rest = address.substring (schemeEnd + 3);
    const auto authorityEnd = rest.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);

    // user information in an address hides where it goes
    if (authority.isEmpty() || authority.containsChar ('@') || authority.containsAnyOf (" \t\r\n\\"))
        return o;

    juce::String portText;

    // A bracketed IPv6 host contains colons itself, so the port is looked for after the closing
    // bracket: "[::1]:8080" gives host "[::1]" and port text "8080".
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
        // Five digits at most keep the number well inside an int; 99999 passes here and fails the
        // range test at the end. A bare trailing colon leaves the text empty and takes the default
        // port.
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
WebConnection::WebConnection() = default;

WebConnection::~WebConnection() = default;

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

        auto s = std::make_unique<juce::WebInputStream> (current, options.post);

        if (options.extraHeaders.isNotEmpty())
            s->withExtraHeaders (options.extraHeaders);

        s->withConnectionTimeout (options.connectionTimeoutMs);
        // With the stream following none itself, a redirect status comes back to this loop, where
        // its target can be compared with the first origin before anything is sent there.
        s->withNumRedirectsToFollow (0);

        if (! s->connect (nullptr) || s->isError())
        {
            failure = "no connection";
            return false;
        }

        const int status = s->getStatusCode();

        // Any other status ends the loop as success, 404 and 500 included; true means an answer
        // arrived, so callers have to look at the status code.
        if (! isRedirect (status))
        {
            stream = std::move (s);
            statusCode = status;
            return true;
        }

        const auto target = resolveLocation (first, s->getResponseHeaders()["Location"]);
        const auto targetOrigin = WebOrigin::of (target);

        // With maxRedirects at 2, the third redirect answer stops here. A post is not followed
        // even on the same origin. The result is still true, with failure set and the redirect's
        // body readable.
        if (options.post || redirects >= options.maxRedirects || target.isEmpty() || targetOrigin != first)
        {
            // Not followed: the redirect's own answer is the answer.
            failure = "a redirect was not followed";
            stream = std::move (s);
            statusCode = status;
            return true;
        }

        current = juce::URL (target);
    }
}

juce::int64 WebConnection::getAnnouncedLength() const noexcept
{
    return stream != nullptr ? stream->getTotalLength() : -1;
}

juce::String WebConnection::getResponseHeader (const juce::String& name) const
{
    return stream != nullptr ? stream->getResponseHeaders().getValue (name, {}) : juce::String();
}

// dest is emptied first, so it holds nothing after failed or after an announced length above
// maxBytes. An answer that outgrows the limit while being read can leave its first part in dest.
WebConnection::ReadResult WebConnection::readAll (juce::MemoryBlock& dest, size_t maxBytes)
{
    dest.reset();

    if (stream == nullptr)
        return ReadResult::failed;

    const auto announced = stream->getTotalLength();

    if (announced >= 0 && (juce::uint64) announced > (juce::uint64) maxBytes)
        return ReadResult::tooLong;

    juce::MemoryOutputStream out (dest, false);
    char buffer[16384];

    for (;;)
    {
        const auto n = stream->read (buffer, (int) sizeof (buffer));

        if (n <= 0)
            break;

        // Needed even after the check above, since the length may be unannounced. With maxBytes
        // 20000, a first block of 16384 is kept and a second of 4000 would make 20384, so it is
        // refused unwritten.
        if (out.getDataSize() + (size_t) n > maxBytes)
            return ReadResult::tooLong;

        out.write (buffer, (size_t) n);
    }

    // Trims dest to the bytes written, as the stream grows the block ahead of need.
    out.flush();
    return ReadResult::complete;
}

int WebConnection::read (void* dest, int numBytes)
{
    return stream != nullptr ? stream->read (dest, numBytes) : 0;
}

// True without a stream, so a loop that reads until exhausted ends at once.
bool WebConnection::isExhausted()
{
    return stream == nullptr || stream->isExhausted();
}

// Leaves failure alone, so the reason stays readable after closing; open() clears it separately.
void WebConnection::close()
{
    stream = nullptr;
    statusCode = 0;
}

} // namespace orva
