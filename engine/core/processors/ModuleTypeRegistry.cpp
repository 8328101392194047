/*
 * Collects module types at start-up and serves them as read-only lists afterwards. add() files an
 * entry under its list, as hidden when it has an admits function, and seal() sorts the visible
 * groups and sets the flag. These two share a mutex; the readers take no lock and go through
 * sealedLists(). That works because nothing changes the vectors once the flag is set, which also
 * keeps the returned references and pointers valid.
 */
#include "engine/core/processors/ModuleTypeRegistry.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace orva {

namespace {

constexpr auto numLists = (size_t) ModuleTypeRegistry::List::numLists;

struct Lists
{
    std::array<std::vector<ModuleTypeRegistry::Entry>, numLists> visible, hidden;
};

Lists& lists()
{
    static Lists l;
    return l;
}

std::mutex& writeLock()
{
    static std::mutex m;
    return m;
}

std::atomic<bool> sealed { false };

[[noreturn]] void fail (const juce::String& message)
{
    std::fprintf (stderr, "Module types: %s\n", message.toRawUTF8());
    std::fflush (stderr);
    std::abort();
}

const Lists& sealedLists()
{
    if (! sealed.load (std::memory_order_acquire))
        fail ("read before the module libraries registered their types (composeEngineLibraries())");

    return lists();
}

} // namespace

void ModuleTypeRegistry::add (Entry entry)
{
    const std::lock_guard<std::mutex> sl (writeLock());

    // A relaxed load is enough here, because seal() sets the flag under the same mutex.
    if (sealed.load (std::memory_order_relaxed))
        fail ("\"" + entry.type.toString() + "\" registered after the registry was sealed");

    const auto index = (size_t) entry.list;

    if (index >= numLists || entry.type.isNull())
        fail ("an entry without a list or a type");

    if (entry.admits != nullptr && entry.create == nullptr)
        fail ("the hidden type \"" + entry.type.toString() + "\" has no create function");

    // Visible and hidden entries count as one list: a hidden entry cannot take the position of a
    // visible one either.
    for (const auto* group : { &lists().visible[index], &lists().hidden[index] })
        for (const auto& e : *group)
            if (e.type == entry.type || e.position == entry.position)
                fail ("\"" + entry.type.toString() + "\" has the type or position of \"" + e.type.toString() + "\" in its list");

    auto& target = entry.admits != nullptr ? lists().hidden[index] : lists().visible[index];
    target.push_back (std::move (entry));
}

void ModuleTypeRegistry::seal()
{
    const std::lock_guard<std::mutex> sl (writeLock());

    // The hidden groups are not sorted and stay in the order of registration.
    for (auto& list : lists().visible)
        std::sort (list.begin(), list.end(), [] (const Entry& a, const Entry& b) { return a.position < b.position; });

    // Pairs with the acquire load in sealedLists(): a thread that sees the flag also sees the
    // sorted vectors.
    sealed.store (true, std::memory_order_release);
}

bool ModuleTypeRegistry::isSealed() noexcept
{
    return sealed.load (std::memory_order_acquire);
}

const std::vector<ModuleTypeRegistry::Entry>& ModuleTypeRegistry::getEntries (List list)
{
    return sealedLists().visible[(size_t) list];
}

const std::vector<ModuleTypeRegistry::Entry>& ModuleTypeRegistry::getHiddenEntries (List list)
{
    return sealedLists().hidden[(size_t) list];
}

const ModuleTypeRegistry::Entry* ModuleTypeRegistry::find (List list, const juce::Identifier& type)
{
    const auto& l = sealedLists();

    for (const auto* group : { &l.visible[(size_t) list], &l.hidden[(size_t) list] })
        for (const auto& e : *group)
            if (e.type == type)
                return &e;

    return nullptr;
}

unsigned ModuleTypeRegistry::getFlags (const juce::Identifier& type)
{
    const auto& l = sealedLists();
    unsigned flags = 0;

    for (const auto* groups : { &l.visible, &l.hidden })
        for (const auto& group : *groups)
            for (const auto& e : group)
                if (e.type == type)
                    flags |= e.flags;

    // A type may stand in several lists, and its flags are merged: Global (1) in one and
    // NeedsMidiInput (4) in another give 5. An unknown type gives 0.
    return flags;
}

} // namespace orva
