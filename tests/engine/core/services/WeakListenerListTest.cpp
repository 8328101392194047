#include "engine/core/services/WeakListenerList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace orva
{
namespace
{

struct Probe
{
    explicit Probe (int i, std::vector<int>& l) : id (i), log (l) {}
    virtual ~Probe() { masterReference.clear(); }

    void heard()
    {
        log.push_back (id);

        // Once: the action may destroy this probe.
        if (auto action = std::exchange (onCall, nullptr))
            action (*this);
    }

    const int id;
    std::vector<int>& log;
    std::function<void (Probe&)> onCall; // runs at the next call only

    JUCE_DECLARE_WEAK_REFERENCEABLE (Probe)
};

enum class WalkKind { locked, withoutLockSkippingAdded, lastAddedFirst };

template <typename List>
void walk (List& list, WalkKind kind)
{
    auto hear = [] (Probe& p) { p.heard(); };

    switch (kind)
    {
        case WalkKind::locked:         list.call (hear); break;
        case WalkKind::withoutLockSkippingAdded: list.callWithoutLock (hear, AddedDuringWalk::skipped); break;
        case WalkKind::lastAddedFirst: list.callLastAddedFirst (hear); break;
    }
}

//==============================================================================
// What listener 1 (of 0..3) does during the walk, and who hears it: in this
// walk (first added first, or last added first), and in the next one. Only
// the case that adds a listener tells the walks that skip added ones apart.
TEST (WeakListenerList, ChangesMadeByACallbackDuringTheWalk)
{
    struct Case
    {
        const char* name;
        std::function<void (WeakListenerList<Probe, juce::CriticalSection>&, std::vector<std::unique_ptr<Probe>>&)> action;
        std::vector<int> heard, heardLastFirst, heardNextWalk;
        std::vector<int> heardSkippingAdded = heard;
    };

    const Case cases[] = {
        { "removes itself",
          [] (auto& list, auto& probes) { list.remove (probes[1].get()); },
          { 0, 1, 2, 3 }, { 3, 2, 1, 0 }, { 0, 2, 3 } },
        { "removes the next one",
          [] (auto& list, auto& probes) { list.remove (probes[2].get()); },
          { 0, 1, 3 }, { 3, 2, 1, 0 }, { 0, 1, 3 } },
        { "removes the one before",
          [] (auto& list, auto& probes) { list.remove (probes[0].get()); },
          { 0, 1, 2, 3 }, { 3, 2, 1 }, { 1, 2, 3 } },
        { "removes the one before and itself",
          [] (auto& list, auto& probes) { list.remove (probes[0].get()); list.remove (probes[1].get()); },
          { 0, 1, 2, 3 }, { 3, 2, 1 }, { 2, 3 } },
        { "destroys the one after it without removing it",
          [] (auto&, auto& probes) { probes[2].reset(); },
          { 0, 1, 3 }, { 3, 2, 1, 0 }, { 0, 1, 3 } },
        { "destroys the one before it without removing it",
          [] (auto&, auto& probes) { probes[0].reset(); },
          { 0, 1, 2, 3 }, { 3, 2, 1 }, { 1, 2, 3 } },
        { "adds a new one",
          [] (auto& list, auto& probes) { list.add (probes[4].get()); },
          { 0, 1, 2, 3, 4 }, { 3, 2, 1, 0 }, { 0, 1, 2, 3, 4 }, { 0, 1, 2, 3 } },
        { "adds one that is listed already",
          [] (auto& list, auto& probes) { list.add (probes[0].get()); },
          { 0, 1, 2, 3 }, { 3, 2, 1, 0 }, { 0, 1, 2, 3 } },
        { "clears the list",
          [] (auto& list, auto&) { list.clear(); },
          { 0, 1 }, { 3, 2, 1 }, {} },
    };

    for (const auto& c : cases)
    {
        for (auto kind : { WalkKind::locked, WalkKind::withoutLockSkippingAdded, WalkKind::lastAddedFirst })
        {
            SCOPED_TRACE (juce::String (c.name) + " / walk " + juce::String ((int) kind));

            std::vector<int> log;
            std::vector<std::unique_ptr<Probe>> probes;
            WeakListenerList<Probe, juce::CriticalSection> list;

            for (int i = 0; i < 5; ++i)
                probes.push_back (std::make_unique<Probe> (i, log));

            for (int i = 0; i < 4; ++i)
                EXPECT_TRUE (list.add (probes[(size_t) i].get()));

            probes[1]->onCall = [&] (Probe&) { c.action (list, probes); };

            walk (list, kind);
            const auto& expected = kind == WalkKind::lastAddedFirst ? c.heardLastFirst
                                 : kind == WalkKind::locked           ? c.heard
                                                                      : c.heardSkippingAdded;
            EXPECT_EQ (log, expected);

            log.clear();
            walk (list, WalkKind::locked);
            EXPECT_EQ (log, c.heardNextWalk);
        }
    }
}

TEST (WeakListenerList, EachListenerOnceAndDeadEntriesDropped)
{
    std::vector<int> log;
    WeakListenerList<Probe> list;
    auto a = std::make_unique<Probe> (1, log);
    auto b = std::make_unique<Probe> (2, log);

    EXPECT_FALSE (list.add (nullptr));
    EXPECT_TRUE (list.add (a.get()));
    EXPECT_FALSE (list.add (a.get()));
    EXPECT_TRUE (list.add (b.get()));
    EXPECT_EQ (list.size(), 2);

    // A listener that dies without removing itself is skipped...
    a.reset();
    walk (list, WalkKind::locked);
    walk (list, WalkKind::withoutLockSkippingAdded);
    walk (list, WalkKind::lastAddedFirst);
    EXPECT_EQ (log, (std::vector<int> { 2, 2, 2 }));
    EXPECT_EQ (list.size(), 2);
    EXPECT_FALSE (list.contains (nullptr));

    // ...and its entry goes when the next listener is added or removed.
    auto c = std::make_unique<Probe> (3, log);
    EXPECT_TRUE (list.add (c.get()));
    EXPECT_EQ (list.size(), 2);

    b.reset();
    list.remove (c.get());
    EXPECT_EQ (list.size(), 0);

    list.remove (c.get());
    EXPECT_FALSE (list.contains (c.get()));
}

// A walk without the lock lets a listener wait for a thread that changes the
// list; the locked walk keeps it, so a listener removed on another thread is
// not called once remove() has returned.
TEST (WeakListenerList, LockDuringTheWalk)
{
    std::vector<int> log;
    WeakListenerList<Probe, juce::CriticalSection> list;
    Probe a (1, log), b (2, log), late (3, log);
    list.add (&a);
    list.add (&b);

    a.onCall = [&] (Probe&)
    {
        // Would never return if the walk held the lock.
        std::thread ([&] { list.add (&late); list.remove (&b); }).join();
    };

    list.callWithoutLock ([] (Probe& p) { p.heard(); });
    EXPECT_EQ (log, (std::vector<int> { 1, 3 }));

    // Locked: the other thread's remove() waits for the walk, so the walk
    // sees the list as it was when the listener was called.
    log.clear();
    std::atomic<bool> removed { false };
    std::thread remover;

    a.onCall = [&] (Probe&)
    {
        remover = std::thread ([&] { list.remove (&late); removed = true; });
    };

    list.call ([&] (Probe& p)
    {
        p.heard();
        EXPECT_FALSE (removed.load()) << "remove() returned during the walk";
    });

    remover.join();
    EXPECT_TRUE (removed.load());
    EXPECT_EQ (log, (std::vector<int> { 1, 3 }));
    EXPECT_FALSE (list.contains (&late));
}

TEST (WeakListenerList, ListDestroyedByACallbackEndsTheWalkWithoutLock)
{
    std::vector<int> log;
    auto list = std::make_unique<WeakListenerList<Probe, juce::CriticalSection>>();
    Probe a (1, log), b (2, log), c (3, log);
    list->add (&a);
    list->add (&b);
    list->add (&c);

    b.onCall = [&] (Probe&) { list.reset(); };

    auto* raw = list.get();
    raw->callWithoutLock ([] (Probe& p) { p.heard(); });

    EXPECT_EQ (log, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (list, nullptr);
}

} // namespace
} // namespace orva
