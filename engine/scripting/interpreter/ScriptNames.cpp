// The process's table of the names that scripts make.

#include "engine/scripting/interpreter/ScriptNames.h"

#include "engine/scripting/interpreter/RootObject.h"

#include <functional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace orva::ScriptNames
{

namespace script_names_detail
{
static_assert (std::is_standard_layout_v<juce::Identifier> && sizeof (juce::Identifier) == sizeof (juce::String),
               "an identifier is its text and nothing else");

/** An identifier that holds the text itself, outside the framework's pool (a
    standard-layout object shares its address with its only member). */
juce::Identifier unpooled (const juce::String& text)
{
    juce::Identifier id;
    *reinterpret_cast<juce::String*> (&id) = text;
    return id;
}

/** A spelling and its hash, computed before the lock is taken. */
struct Key
{
    std::string_view bytes;
    size_t hash;

    bool operator== (const Key& other) const noexcept { return hash == other.hash && bytes == other.bytes; }
};

struct KeyHash
{
    size_t operator() (const Key& k) const noexcept { return k.hash; }
};

Key keyOf (const char* start, size_t numBytes) noexcept
{
    const std::string_view bytes (start, numBytes);
    return { bytes, std::hash<std::string_view>() (bytes) };
}

struct Table
{
    juce::CriticalSection lock;
    std::unordered_map<Key, juce::Identifier, KeyHash> names; // keys view the bytes of their names
    size_t numLong = 0;
    juce::uint64 longBytes = 0;

    // a sweep runs once the table doubled, or its long names grew by a step
    size_t sweepAtSize = 1024;
    juce::uint64 sweepAtLongBytes = longBytesStep;
    static constexpr juce::uint64 longBytesStep = (juce::uint64) 64 << 20;
};

Table& table()
{
    static Table t;
    return t;
}

/** A hash and a search read every byte; an insertion into the framework's
    sorted pool moves every name after it. */
constexpr juce::uint64 bytesPerUnit = 64;

/** Short names dropped at once that make the framework's pool free its unused ones. */
constexpr size_t minShortNamesToCollect = 1024;

juce::Identifier add (const juce::String& text, const Key& key)
{
    const bool isLongName = key.bytes.size() > maxPooledBytes;
    juce::Identifier id = isLongName ? unpooled (text) : juce::Identifier (text);
    const auto* bytes = id.getCharPointer().getAddress();
    juce::uint64 insertionWork = 0;
    bool needsSweep = false;

    {
        auto& t = table();
        const juce::ScopedLock sl (t.lock);
        const auto [entry, isNew] = t.names.try_emplace (Key { std::string_view (bytes, key.bytes.size()), key.hash }, id);

        // another thread made it meanwhile: its identifier is the one
        if (! isNew)
            return entry->second;

        if (isLongName)
        {
            ++t.numLong;
            t.longBytes += key.bytes.size();
        }
        else
        {
            insertionWork = (juce::uint64) t.names.size() * sizeof (juce::String) / bytesPerUnit;
        }

        needsSweep = t.names.size() >= t.sweepAtSize || t.longBytes >= t.sweepAtLongBytes;
    }

    if (needsSweep)
        sweep();

    ScriptRoot::chargeRunningBudget (insertionWork);
    return id;
}
} // namespace script_names_detail

juce::Identifier make (const char* start, size_t numBytes)
{
    using namespace script_names_detail;

    ScriptRoot::chargeRunningBudget (numBytes / bytesPerUnit);
    const auto key = keyOf (start, numBytes);

    {
        auto& t = table();
        const juce::ScopedLock sl (t.lock);

        if (const auto found = t.names.find (key); found != t.names.end())
            return found->second;
    }

    return add (juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + numBytes)), key);
}

juce::Identifier make (const juce::String& text)
{
    using namespace script_names_detail;

    const auto* start = text.toRawUTF8();
    const auto numBytes = std::strlen (start);
    ScriptRoot::chargeRunningBudget (numBytes / bytesPerUnit);
    const auto key = keyOf (start, numBytes);

    {
        auto& t = table();
        const juce::ScopedLock sl (t.lock);

        if (const auto found = t.names.find (key); found != t.names.end())
            return found->second;
    }

    return add (text, key);
}

void sweep()
{
    using namespace script_names_detail;

    // freed after the lock: a long name may be megabytes
    std::vector<juce::Identifier> dropped;
    size_t numShortDropped = 0;

    {
        auto& t = table();
        const juce::ScopedLock sl (t.lock);

        for (auto it = t.names.begin(); it != t.names.end();)
        {
            const auto numBytes = it->first.bytes.size();
            const bool isLongName = numBytes > maxPooledBytes;

            // held by the table alone (and, for a short one, the framework's pool)
            if (it->second.toString().getReferenceCount() > (isLongName ? 1 : 2))
            {
                ++it;
                continue;
            }

            if (isLongName)
            {
                --t.numLong;
                t.longBytes -= numBytes;
            }
            else
            {
                ++numShortDropped;
            }

            dropped.push_back (std::move (it->second));
            it = t.names.erase (it);
        }

        t.sweepAtSize = juce::jmax ((size_t) 1024, t.names.size() * 2);
        t.sweepAtLongBytes = t.longBytes + Table::longBytesStep;
    }

    dropped.clear();

    // the framework's pool frees its unused names now and then by itself;
    // many at once are freed here (its walk costs as much as its size)
    if (numShortDropped >= minShortNamesToCollect)
        juce::StringPool::getGlobalPool().garbageCollect();
}

Counts getCounts()
{
    auto& t = script_names_detail::table();
    const juce::ScopedLock sl (t.lock);
    return { t.names.size(), t.numLong, t.longBytes };
}

} // namespace orva::ScriptNames
