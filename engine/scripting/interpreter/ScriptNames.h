#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstring>

namespace orva::ScriptNames
{

/** Names of at most this many bytes are the framework's pooled identifiers,
    the same ones that native code names members with. Longer ones (only a
    script makes them: object keys built from texts) are this table's alone
    and never enter the framework's pool. */
constexpr size_t maxPooledBytes = 64;

/** The name spelled by the bytes (valid UTF-8, not empty): one identifier per
    spelling in the whole process, so names compare by their address as
    usual. The table keeps every name a script made until sweep() finds that
    nothing else holds it. The bytes read, and for a new short name the
    framework's sorted insertion, count as work of the script running on this
    thread: a spent budget throws its message as a text (after the name was
    made). Any thread; takes a short lock. */
juce::Identifier make (const char* start, size_t numBytes);

/** The same for a text; a long name shares the text's bytes (no copy). */
juce::Identifier make (const juce::String& text);

/** Drops the names only the table holds: long ones are freed, short ones
    left to the framework's pool (which is told to free its unused names when
    many were dropped). Work of the size of the table; any thread. */
void sweep();

/** True for a name that make() kept out of the framework's pool. */
inline bool isLong (const juce::Identifier& name) noexcept
{
    return ::strnlen (name.getCharPointer().getAddress(), maxPooledBytes + 1) > maxPooledBytes;
}

/** What the table holds now: its names and the bytes of its long names. */
struct Counts
{
    size_t numNames = 0;
    size_t numLongNames = 0;
    juce::uint64 longNameBytes = 0;
};

Counts getCounts();

} // namespace orva::ScriptNames
