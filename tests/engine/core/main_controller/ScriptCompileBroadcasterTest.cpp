/*
 * Checks the script state that a broadcaster holds: its initial values, its look-and-feel slot,
 * its external script files, and the order in which it lets go of them. The tests observe
 * lifetimes through helper objects that call back when deleted, through reference counts, and
 * through a weak reference to the loader's list of factories. Objects that the callbacks write to
 * are declared before the broadcaster, since some callbacks fire inside its destructor. One test
 * replaces the look-and-feel from a second thread while the first reads it, and the last runs
 * clearPreset() on a controller derived from the broadcaster.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "engine/core/main_controller/EngineLibraries.h"
#include "engine/core/main_controller/GlobalScriptCompileBroadcaster.h"
#include "engine/scripting/DspFactory.h"
#include "tests/engine/core/TestEngine.h"

namespace orva
{
namespace
{

/** Calls a function when it is deleted. */
struct DeathNotifier : public juce::ReferenceCountedObject
{
    // An empty function is accepted here, as the destructor tests onDelete before it calls it.
    explicit DeathNotifier (std::function<void()> f) : onDelete (std::move (f)) {}
    ~DeathNotifier() override { if (onDelete) onDelete(); }
    std::function<void()> onDelete;
};

// An undoable step that reports its own deletion. Both perform() and undo() return true, because
// juce::UndoManager drops an action whose perform() fails instead of keeping it in its history.
struct NotifyingAction : public juce::UndoableAction
{
    explicit NotifyingAction (std::function<void()> f) : onDelete (std::move (f)) {}
    // Called without a test for empty, so each action needs a real function; a test that doesn't
    // care passes an empty lambda body.
    ~NotifyingAction() override { onDelete(); }
    bool perform() override { return true; }
    bool undo() override { return true; }
    std::function<void()> onDelete;
};

/** The loader the engine's libraries make for every engine (the program's main composes them). */
juce::DynamicObject::Ptr makeLoader()
{
    return EngineLibraries::get().makeDspLibraryLoader();
}

/** The list of factories that the broadcaster's loader keeps. */
juce::WeakReference<StaticDspFactoryList> listOf (const GlobalScriptCompileBroadcaster& b)
{
    // The broadcaster hands out its loader under a general type, so the cast finds the one that
    // has factories. With another kind of loader, or none, the result is a null weak reference. A
    // weak reference doesn't prolong the list's life, which lets the tests see when it dies.
    auto* loader = dynamic_cast<DspFactory::LibraryLoader*> (b.getLibraryLoader());
    return loader != nullptr ? &loader->getFactories() : nullptr;
}

//==============================================================================
TEST (ScriptCompileBroadcaster, ConstructionValues)
{
    // Declared outside the block so that it can still be asked after the broadcaster is gone.
    juce::WeakReference<StaticDspFactoryList> list;

    {
        GlobalScriptCompileBroadcaster b { makeLoader() };

        EXPECT_EQ (b.getCurrentScriptLookAndFeel(), nullptr);
        ASSERT_NE (b.getScriptUndoManager(), nullptr);
        EXPECT_FALSE (b.getScriptUndoManager()->canUndo());
        EXPECT_EQ (b.getScriptSetting(), 256);
        EXPECT_EQ (b.getNumExternalScriptFiles(), 0);
        EXPECT_TRUE (b.getFirstScriptList().isEmpty());
        EXPECT_TRUE (b.getSecondScriptList().isEmpty());

        // The loader has no script processor and no methods; it keeps the
        // engine's own list of factories, which no other engine shares.
        auto* loader = dynamic_cast<DspFactory::LibraryLoader*> (b.getLibraryLoader());
        ASSERT_NE (loader, nullptr);
        EXPECT_EQ (loader->getProcessor(), nullptr);
        EXPECT_TRUE (loader->getProperties().isEmpty());
        list = listOf (b);
        ASSERT_NE (list.get(), nullptr);
        EXPECT_NE (list->find ("core"), nullptr);

        // A second broadcaster alive at the same time must have a list at another address;
        // comparing after the first had died could meet a reused address.
        GlobalScriptCompileBroadcaster other { makeLoader() };
        EXPECT_NE (listOf (other).get(), list.get());
    }

    // The weak reference reads null once the list is deleted, so nothing outside the broadcaster
    // kept the list alive.
    EXPECT_EQ (list.get(), nullptr);
}

TEST (ScriptCompileBroadcaster, SettingTheLookAndFeelKeepsOneReferenceAndReleasesTheOld)
{
    GlobalScriptCompileBroadcaster b { makeLoader() };
    bool firstDeleted = false, secondDeleted = false;

    // Held by a raw pointer only, so the slot's reference is the sole one and replacing it must
    // delete the object.
    auto* first = new DeathNotifier ([&] { firstDeleted = true; });
    b.setCurrentScriptLookAndFeel (first);
    EXPECT_EQ (b.getCurrentScriptLookAndFeel(), first);
    EXPECT_EQ (first->getReferenceCount(), 1);

    // Setting the current one again changes nothing.
    b.setCurrentScriptLookAndFeel (first);
    EXPECT_EQ (first->getReferenceCount(), 1);
    EXPECT_FALSE (firstDeleted);

    // The test keeps its own reference to this one. The count is therefore 2 while the slot holds
    // it and 1 after the slot is set to null, and the object dies only when the test lets go as
    // well.
    juce::ReferenceCountedObjectPtr<DeathNotifier> second (new DeathNotifier ([&] { secondDeleted = true; }));
    b.setCurrentScriptLookAndFeel (second.get());
    EXPECT_TRUE (firstDeleted);
    EXPECT_EQ (b.getCurrentScriptLookAndFeel(), second.get());
    EXPECT_EQ (second->getReferenceCount(), 2);

    b.setCurrentScriptLookAndFeel (nullptr);
    EXPECT_EQ (b.getCurrentScriptLookAndFeel(), nullptr);
    EXPECT_EQ (second->getReferenceCount(), 1);
    EXPECT_FALSE (secondDeleted);

    second = nullptr;
    EXPECT_TRUE (secondDeleted);
}

// The compile and loading threads replace the look-and-feel while the
// message thread reads it: a reader holds a live object, never a torn or
// freed one (the thread sanitizer sees an unguarded slot).
TEST (ScriptCompileBroadcaster, TheLookAndFeelIsReadWhileAnotherThreadReplacesIt)
{
    struct Marked : public juce::ReferenceCountedObject
    {
        int mark = 42;
    };

    GlobalScriptCompileBroadcaster b { makeLoader() };
    std::atomic<bool> done { false };

    std::thread writer ([&]
    {
        // The writes cycle through two new objects and one null: i = 0 and 1 store objects, i = 2
        // stores null. The reader thus meets replacement as well as emptying.
        for (int i = 0; i < 2000; ++i)
            b.setCurrentScriptLookAndFeel (i % 3 == 2 ? nullptr : new Marked());

        done.store (true);
    });

    int reads = 0, bad = 0;

    // Goes on for at least 100 reads even if the writer is finished before the reader gets going.
    while (! done.load() || reads < 100)
    {
        // Keeps a reference of its own while the mark is checked, so a replacement by the writer
        // in the meantime can't delete the object under the reader.
        const juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> held (b.getCurrentScriptLookAndFeel());

        if (held != nullptr)
        {
            auto* m = dynamic_cast<Marked*> (held.get());
            // A freed or half-written object would show as a failed cast or a mark other than 42.
            bad += (m == nullptr || m->mark != 42) ? 1 : 0;
        }

        ++reads;
    }

    writer.join();
    EXPECT_EQ (bad, 0);
}

TEST (ScriptCompileBroadcaster, DestructionOrder)
{
    struct Snapshot
    {
        juce::String what;
        int listAlive, fileReferences, treeReferences;
        bool operator== (const Snapshot& o) const
        {
            return what == o.what && listAlive == o.listAlive && fileReferences == o.fileReferences
                   && treeReferences == o.treeReferences;
        }
    };

    // The log and the three observed objects outlive the broadcaster, because the recorders
    // capture them by reference and run while it is being destroyed.
    std::vector<Snapshot> log;
    ExternalScriptFile::Ptr file;
    juce::ValueTree tree ("ExternalScripts");
    juce::WeakReference<StaticDspFactoryList> list;

    {
        GlobalScriptCompileBroadcaster b { makeLoader() };
        file = b.getExternalScriptFile ("a.js");
        b.setExternalScriptData (tree);
        list = listOf (b);

        // Makes a callback that takes its snapshot at the moment of deletion. The label is
        // captured by value, since the parameter is gone by the time the callback runs.
        auto record = [&] (const char* what)
        {
            return [&log, &file, &tree, &list, what]
            {
                log.push_back ({ what, list.get() != nullptr ? 1 : 0, file->getReferenceCount(), tree.getReferenceCount() });
            };
        };

        // Each of the four holders gets one object that nobody else references, so its deletion
        // marks the moment when that holder is destroyed or emptied.
        b.getScriptUndoManager()->perform (new NotifyingAction (record ("undo")));
        b.getFirstScriptList().add (juce::var (new DeathNotifier (record ("first list"))));
        b.getSecondScriptList().add (juce::var (new DeathNotifier (record ("second list"))));
        b.setCurrentScriptLookAndFeel (new DeathNotifier (record ("look-and-feel")));
    }

    // Loader, undo manager, script files, the two lists, the tree, the look-and-feel.
    const std::vector<Snapshot> expected = {
        { "undo", 0, 2, 2 },
        { "first list", 0, 1, 2 },
        { "second list", 0, 1, 2 },
        { "look-and-feel", 0, 1, 1 },
    };

    // Fatal on a mismatch, because the loop below indexes the log by the expected size. In the
    // expected rows a count of 2 means the test's reference plus the broadcaster's: the file falls
    // to 1 between "undo" and "first list", the tree between "second list" and "look-and-feel".
    ASSERT_EQ (log.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE (log[i] == expected[i]) << i << ": " << log[i].what << " " << log[i].listAlive << " "
                                            << log[i].fileReferences << " " << log[i].treeReferences;
}

//==============================================================================
/** Records the calls of the look-and-feel slot. */
class RecordingController : public test::SynthController
{
public:
    // Notes the call and passes it on, so the slot really changes and clearPreset() can be checked
    // both by its call and by its effect.
    void setCurrentScriptLookAndFeel (juce::ReferenceCountedObject* o) override
    {
        calls.push_back (o);
        GlobalScriptCompileBroadcaster::setCurrentScriptLookAndFeel (o);
    }

    std::vector<juce::ReferenceCountedObject*> calls;
};

TEST (ScriptCompileBroadcaster, ClearPresetEmptiesTheScriptState)
{
    RecordingController mc;
    bool lafDeleted = false;

    mc.setCurrentScriptLookAndFeel (new DeathNotifier ([&] { lafDeleted = true; }));
    mc.getScriptUndoManager()->perform (new NotifyingAction ([] {}));
    ASSERT_TRUE (mc.getScriptUndoManager()->canUndo());

    // Only this file is held by the test; the pointer returned for the other one is dropped at
    // once, which leaves that file to the registry.
    auto kept = mc.getExternalScriptFile ("kept.js");
    mc.getExternalScriptFile ("dropped.js");
    ASSERT_EQ (mc.getNumExternalScriptFiles(), 2);

    mc.clearPreset();

    EXPECT_FALSE (mc.getScriptUndoManager()->canUndo());
    EXPECT_EQ (mc.getCurrentScriptLookAndFeel(), nullptr);
    EXPECT_TRUE (lafDeleted);
    // The first call is the test's own, the second comes from clearPreset() and passes null. That
    // the override sees it shows that the slot is cleared through the virtual method.
    ASSERT_EQ (mc.calls.size(), 2u);
    EXPECT_EQ (mc.calls.back(), nullptr);

    // The registry is empty; a file still in use lives on, and a new
    // registration of its name makes a new object.
    EXPECT_EQ (mc.getNumExternalScriptFiles(), 0);
    // The one reference left is the test's, so the registry has let go of its own.
    EXPECT_EQ (kept->getReferenceCount(), 1);
    EXPECT_NE (mc.getExternalScriptFile ("kept.js").get(), kept.get());
}

} // namespace
} // namespace orva
