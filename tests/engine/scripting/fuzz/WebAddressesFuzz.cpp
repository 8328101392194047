// Fuzz target for the web addresses and extra headers that scripts and the
// settings file give the server: an address's origin and a header's lines.
// Whatever the text, a valid origin is an http or https host with a port in
// range that reads back the same, and normalised header lines are of the one
// accepted form and normalise to themselves.

#include "engine/scripting/GlobalServer.h"
#include "engine/scripting/WebConnection.h"
#include "tests/FuzzChecks.h"

#include <cstddef>
#include <cstdint>

namespace
{

using orva::fuzz::check;
using orva::GlobalServer;
using orva::WebOrigin;

void checkOrigin (const juce::String& text)
{
    const auto o = WebOrigin::of (text);

    if (! o.valid)
    {
        check (! o.mayCarryHeaders());
        return;
    }

    check (o.scheme == "http" || o.scheme == "https");
    check (o.port >= 1 && o.port <= 65535);
    check (o.host.isNotEmpty() && o.host == o.host.toLowerCase());
    check (! o.host.containsAnyOf ("@/?# \t\r\n\\"));

    const auto again = WebOrigin::of (o.scheme + "://" + o.host + ":" + juce::String (o.port) + "/");
    check (again == o);
    check (again.isLoopback() == o.isLoopback());
}

void checkHeader (const juce::String& text)
{
    bool ok = false;
    const auto lines = GlobalServer::normaliseHeaderLines (text, ok);

    if (! ok)
    {
        check (lines.isEmpty());
        return;
    }

    for (auto p = lines.getCharPointer(); ! p.isEmpty(); ++p)
        check (*p >= 0x20 || *p == '\r' || *p == '\n');

    bool again = false;
    check (GlobalServer::normaliseHeaderLines (lines, again) == lines);
    check (again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);

    if (size > 65536 || ! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return 0;

    const auto input = juce::String::fromUTF8 (text, (int) size);
    checkOrigin (input);
    checkHeader (input);
    return 0;
}
