// The user preset handler on a small engine: stepping through the sorted
// preset folder, loading files that can't be read, listeners, the shared tag
// database and the pending tree passed between threads.

#include <gtest/gtest.h>

#include "tests/CapturingDebugLog.h"
#include "tests/MessageLoop.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/presets/PresetListeners.h"
#include "tests/engine/presets/PresetTestFiles.h"

#include "engine/files/FileHandler.h"
#include "engine/presets/UserPresetFiles.h"
#include "engine/presets/UserPresetHandler.h"

#include <atomic>
#include <thread>

namespace orva {
namespace {

using Handler = MainController::UserPresetHandler;

/** A user preset folder of its own with a few presets, each named in its "Name". */
class PresetStepping : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = FrontendHandler::getUserPresetFolder();
        ASSERT_NE (root, juce::File());
        root.deleteRecursively();

        for (const auto* path : { "A/One/a1", "A/One/a2", "A/Two/b1", "B/Solo/c1", "B/Solo/c2", "B/Single/d1" })
            add (path);
    }

    juce::File add (const juce::String& path, bool readable = true)
    {
        const auto f = root.getChildFile (path + ".preset");
        const auto name = f.getFileNameWithoutExtension();
        test::writeBytes (f, readable ? test::smallPresetText (" Name=\"" + name + "\"")
                                      : juce::String ("<Preset Name=\"" + name + "\"><Content"));
        return f;
    }

    /** The "Name" of the tree the last load applied. */
    juce::String applied() { return handler().getLastAppliedPreset()["Name"].toString(); }

    Handler& handler() { return tc.getUserPresetHandler(); }

    test::ScopedAppDataFolder appData { "presetstep" };
    test::TestController tc;
    juce::File root;
};

TEST_F (PresetStepping, WrapsAroundBothWaysAndKeepsToTheFolderWhenAsked)
{
    const struct
    {
        const char* current; // relative to the root, or none
        bool next, stayInFolder;
        const char* loaded;  // the name applied, or none when nothing happens
    } cases[] {
        { nullptr,       true,  false, "a1" }, // no current file: the first, either way
        { nullptr,       false, false, "a1" },
        { "A/One/a1",    true,  false, "a2" },
        { "A/One/a2",    true,  false, "b1" }, // into the next folder
        { "B/Solo/c2",   true,  false, "a1" }, // sorted: B/Single/d1 < B/Solo/c1 < B/Solo/c2, the last
        { "A/One/a1",    false, false, "c2" }, // back from the first: the last
        { "B/Solo/c1",   false, false, "d1" },
        { "A/One/a2",    true,  true,  "a1" }, // wraps inside the folder
        { "A/One/a1",    false, true,  "a2" },
        { "B/Single/d1", true,  true,  nullptr }, // a single preset does nothing
        { "A/Two/b1",    false, true,  nullptr },
        { "A/One/gone",  false, false, "a1" }, // a deleted current file: the first
        { "A/One/gone",  true,  true,  "a1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.current != nullptr ? c.current : "none") + (c.next ? " next" : " previous")
                      + (c.stayInFolder ? " in folder" : ""));

        const auto current = c.current != nullptr ? root.getChildFile (juce::String (c.current) + ".preset") : juce::File();
        handler().setCurrentFile (current);
        handler().loadUserPresetFromValueTree (juce::ValueTree ("Preset").setProperty ("Name", "before", nullptr), false);

        EXPECT_TRUE (handler().stepUserPreset (c.next, c.stayInFolder).wasOk());

        if (c.loaded == nullptr)
        {
            EXPECT_EQ (applied(), "before");
            EXPECT_EQ (handler().getCurrentFile(), current);
        }
        else
        {
            EXPECT_EQ (applied(), c.loaded);
            EXPECT_EQ (handler().getCurrentFile().getFileNameWithoutExtension(), c.loaded);
        }
    }

    // an empty folder: nothing to step to
    root.deleteRecursively();
    handler().setCurrentFile ({});
    EXPECT_TRUE (handler().stepUserPreset (true, false).wasOk());
    EXPECT_EQ (handler().getCurrentFile(), juce::File());
}

TEST_F (PresetStepping, AnUnreadablePresetIsReportedAndPassedOver)
{
    test::LogLines console;
    const auto broken = add ("A/One/a3", false);
    const auto bytes = test::bytesOf (broken);

    handler().setCurrentFile (root.getChildFile ("A/One/a2.preset"));
    const auto r = handler().stepUserPreset (true, false);

    EXPECT_TRUE (r.getErrorMessage().contains (broken.getFullPathName())) << r.getErrorMessage();
    EXPECT_EQ (applied(), "b1");
    EXPECT_EQ (handler().getCurrentFile().getFileNameWithoutExtension(), "b1");
    EXPECT_TRUE (console.get().joinIntoString ("\n").contains (broken.getFullPathName()));
    EXPECT_EQ (test::bytesOf (broken), bytes);

    // back over it the other way
    handler().stepUserPreset (false, false);
    EXPECT_EQ (applied(), "a2");

    // a folder of nothing but unreadable presets changes nothing
    const auto lonely = add ("C/Bad/x1", false);
    add ("C/Bad/x2", false);
    handler().setCurrentFile (lonely);
    handler().loadUserPresetFromValueTree (juce::ValueTree ("Preset").setProperty ("Name", "kept", nullptr), false);
    EXPECT_TRUE (handler().stepUserPreset (true, true).failed());
    EXPECT_EQ (applied(), "kept");
    EXPECT_EQ (handler().getCurrentFile(), lonely);
}

// The start: the preset last loaded while the folder still lists it, else
// the first; what the remembering file holds is never trusted.
TEST_F (PresetStepping, StartsOnTheLastLoadedPresetElseTheFirst)
{
    add ("B/Solo/unreadable", false);
    const auto last = Handler::getLastPresetFile();
    const auto outside = root.getSiblingFile ("outside.preset");
    test::writeBytes (outside, test::smallPresetText (" Name=\"outside\""));

    const struct
    {
        juce::String remembered; // the file's text, or none for no file
        const char* loaded;
    } cases[] {
        { "none",                     "a1" }, // a fresh install: the first of the sorted folder
        { "B/Solo/c1.preset\n",       "c1" },
        { "A/Two/b1.preset",          "b1" },
        { "A/One/gone.preset\n",      "a1" }, // deleted since
        { "B/Solo/unreadable.preset", "a1" }, // can't be read: the first instead
        { "../outside.preset",        "a1" }, // outside the folder
        { outside.getFullPathName(),  "a1" },
        { "",                         "a1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.remembered);
        last.deleteFile();

        if (c.remembered != "none")
            last.replaceWithText (c.remembered);

        handler().setCurrentFile ({});
        EXPECT_EQ (Handler::findStartPreset().getFileNameWithoutExtension(), c.loaded);
        EXPECT_TRUE (handler().loadStartPreset().wasOk());
        EXPECT_EQ (applied(), c.loaded);
        EXPECT_EQ (handler().getCurrentFile().getFileNameWithoutExtension(), c.loaded);
    }

    // A load, once told on the message thread, is remembered for the next start.
    handler().stepUserPreset (true, false);
    ASSERT_EQ (applied(), "a2");
    ASSERT_TRUE (test::pumpUntil ([&] { return last.loadFileAsString() == "A/One/a2.preset\n"; }));

    test::TestController next;
    EXPECT_TRUE (next.getUserPresetHandler().loadStartPreset().wasOk());
    EXPECT_EQ (next.getUserPresetHandler().getCurrentFile(), root.getChildFile ("A/One/a2.preset"));

    // nothing readable to start on: no preset shown, and said so
    root.deleteRecursively();
    const auto broken = add ("Broken", false);
    last.replaceWithText ("Broken.preset");
    EXPECT_EQ (Handler::findStartPreset(), juce::File());
    handler().setCurrentFile (broken);
    EXPECT_TRUE (handler().loadStartPreset().failed());
    EXPECT_EQ (handler().getCurrentFile(), juce::File());

    // nothing to start on
    root.deleteRecursively();
    handler().setCurrentFile ({});
    EXPECT_TRUE (handler().loadStartPreset().wasOk());
    EXPECT_EQ (handler().getCurrentFile(), juce::File());
}

//==============================================================================
TEST (PresetFileLoad, AFileThatDoesntParseIsReportedAndChangesNothing)
{
    test::ScopedAppDataFolder folder ("presetload");
    test::LogLines console;
    test::TestController tc;
    auto& handler = tc.getUserPresetHandler();
    const auto good = folder.getFolder().getChildFile ("Good One.preset");
    const auto bad = folder.getFolder().getChildFile ("Bad.preset");
    test::writeBytes (good, test::smallPresetText (" Name=\"good\""));
    test::writeBytes (bad, test::smallPresetText (" Name=\"bad\"").dropLastCharacters (20));
    const auto badBytes = test::bytesOf (bad);

    test::CapturingDebugLog log (tc);
    ASSERT_TRUE (UserPresetFiles::loadPresetFile (&tc.getChain(), good).wasOk());
    EXPECT_EQ (handler.getCurrentFile(), good);
    EXPECT_EQ (handler.getLastAppliedPreset()["Name"].toString(), "good");

    for (auto load : { +[] (test::TestController& c, const juce::File& f) { return UserPresetFiles::loadPresetFile (&c.getChain(), f); },
                       +[] (test::TestController& c, const juce::File& f) { return c.getUserPresetHandler().loadUserPresetFromFile (f); } })
    {
        const auto r = load (tc, bad);
        EXPECT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().contains (bad.getFullPathName())) << r.getErrorMessage();
        EXPECT_TRUE (r.getErrorMessage().contains ("XML")) << r.getErrorMessage();
        EXPECT_EQ (handler.getCurrentFile(), good);
        EXPECT_EQ (handler.getLastAppliedPreset()["Name"].toString(), "good");
        EXPECT_EQ (test::bytesOf (bad), badBytes);
    }

    // the console has both failures; the log names only the preset that loaded
    const auto lines = console.get();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], lines[1]);
    EXPECT_TRUE (lines[0].contains (bad.getFullPathName()));

    const auto records = log.flushTextRecords();
    EXPECT_TRUE (records.contains ("### Loading user preset Good One\n")) << records.joinIntoString ("|");
    EXPECT_EQ (records.joinIntoString ("|").indexOf ("### Loading user preset Bad"), -1);
    EXPECT_EQ (records.size(), 3);
}

TEST (PresetListeners, OneAddedTwiceIsToldTwiceAndRemovedOnce)
{
    test::TestController tc;
    auto& handler = tc.getUserPresetHandler();
    test::PresetListener twice, once;
    handler.addListener (&twice);
    handler.addListener (&once);
    handler.addListener (&twice);

    handler.setCurrentFile (juce::File ("/tmp/x.preset"));
    std::thread ([&] { handler.loadUserPresetFromValueTree (juce::ValueTree ("Preset"), false); }).join();
    ASSERT_TRUE (test::pumpUntil ([&] { return once.loaded.size() == 1; }));
    EXPECT_EQ (twice.loaded.size(), 2);
    EXPECT_EQ (twice.loaded[0], juce::File ("/tmp/x.preset"));

    handler.removeListener (&twice);
    handler.sendPresetListChanged();
    ASSERT_TRUE (test::pumpUntil ([&] { return once.listChanges == 1; }));
    test::pump (50);
    EXPECT_EQ (twice.listChanges, 0);
    handler.removeListener (&once);
}

//==============================================================================
TEST (PresetTagDatabase, OneForTheProcessRebuiltOnlyWhenItsRootChanges)
{
    test::ScopedAppDataFolder folder ("presettags");
    const auto root = folder.getFolder().getChildFile ("User Presets");
    const auto first = root.getChildFile ("Bank/Cat/First.preset");
    test::writeBytes (first, test::smallPresetText (" Tags=\"Soft;Warm\""));
    test::writeBytes (root.getChildFile ("Bank/Cat/Plain.preset"), test::smallPresetText());
    test::writeBytes (root.getChildFile ("Bank/Cat/notes.txt"), "no preset");

    {
        test::TestController a;
        auto& db = a.getUserPresetHandler().getTagDataBase();
        EXPECT_TRUE (db.isDirty());

        {
            test::TestController b;
            EXPECT_EQ (&b.getUserPresetHandler().getTagDataBase(), &db);
        }

        db.setRoot (root);
        db.rebuildIfNeeded (false);
        EXPECT_FALSE (db.isDirty());
        ASSERT_EQ (db.getEntries().size(), 2);
        EXPECT_EQ (db.getEntries()[0].hash, first.getFullPathName().hashCode64());
        EXPECT_EQ (db.getEntries()[0].tags, juce::Array<juce::Identifier> ({ "Soft", "Warm" }));
        EXPECT_TRUE (db.getEntries()[1].tags.isEmpty());

        // the same root again keeps the cache as it is
        test::writeBytes (root.getChildFile ("Bank/Cat/Later.preset"), test::smallPresetText (" Tags=\"Dark\""));
        db.setRoot (juce::File (root.getFullPathName() + "/"));
        EXPECT_FALSE (db.isDirty());
        db.rebuildIfNeeded (false);
        EXPECT_EQ (db.getEntries().size(), 2);

        db.rebuildIfNeeded (true);
        EXPECT_EQ (db.getEntries().size(), 3);

        db.setRoot (root.getChildFile ("Bank"));
        EXPECT_TRUE (db.isDirty());
    }

    // gone with the last handler: the next one starts afresh
    test::TestController c;
    EXPECT_TRUE (c.getUserPresetHandler().getTagDataBase().isDirty());
    EXPECT_EQ (c.getUserPresetHandler().getTagDataBase().getRoot(), juce::File());
}

//==============================================================================
/** A controller whose chain drones, rendered by a driver thread. */
struct RunningEngine
{
    RunningEngine()
    {
        tc->prepareToPlay (44100.0, 256);
        tc->getChain().droneEnabled = true;
        tc->getChain().fadeBlocks = 2;
        driver->start();
        EXPECT_TRUE (test::AudioDriver::waitFor ([&] { return driver->numLoudBlocks.load() > 3; }));
    }

    ~RunningEngine() { driver = nullptr; }

    std::unique_ptr<test::TestController> tc = std::make_unique<test::TestController>();
    std::unique_ptr<test::AudioDriver> driver = std::make_unique<test::AudioDriver> (*tc);
};

TEST (PresetHandOver, RequestsFromManyThreadsApplyCompleteTreesAndTheLatestWins)
{
    RunningEngine engine;
    auto& handler = engine.tc->getUserPresetHandler();
    constexpr int numThreads = 3, loadsPerThread = 20;

    std::atomic<int> markers { 0 };
    const auto queueMarker = [&engine, &markers]
    {
        engine.tc->getKillStateHandler().killVoicesAndCall (engine.tc->getMainSynthChain(), [&markers] (Processor*)
        {
            ++markers;
            return SafeFunctionCall::Status::OK;
        }, MainController::KillStateHandler::SampleLoadingThread);
    };

    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&handler, &queueMarker, t]
        {
            for (int i = 0; i < loadsPerThread; ++i)
            {
                juce::ValueTree preset ("Preset");
                preset.setProperty ("Name", "t" + juce::String (t) + "-" + juce::String (i), nullptr);

                for (int c = 0; c < 8; ++c)
                    preset.appendChild (juce::ValueTree ("Part").setProperty ("index", c, nullptr), nullptr);

                handler.loadUserPresetFromValueTree (preset, false);

                // The caller's tree stays the caller's: changing it now changes no load.
                preset.removeAllChildren (nullptr);
                preset.setProperty ("Name", "changed", nullptr);
            }

            queueMarker();
        });
    }

    // Whatever was applied meanwhile was one complete tree as requested.
    const auto end = juce::Time::getMillisecondCounter() + 60000;

    while (markers.load() < numThreads && juce::Time::getMillisecondCounter() < end)
    {
        const auto seen = handler.getLastAppliedPreset();
        EXPECT_NE (seen["Name"].toString(), "changed");

        if (seen.isValid())
        {
            EXPECT_EQ (seen.getNumChildren(), 8);
        }

        juce::Thread::sleep (1);
    }

    for (auto& t : threads)
        t.join();

    juce::ValueTree last ("Preset");
    last.setProperty ("Name", "last", nullptr);
    handler.loadUserPresetFromValueTree (last, false);

    EXPECT_TRUE (test::AudioDriver::waitFor ([&] { return handler.getLastAppliedPreset()["Name"].toString() == "last"; }));
    EXPECT_EQ (handler.getPendingPreset()["Name"].toString(), "last");

    // The loading thread keeps each thread's order: after every thread's
    // marker, all their loads are done.
    queueMarker();
    EXPECT_TRUE (test::AudioDriver::waitFor ([&] { return markers.load() == numThreads + 1; }));
}

} // namespace
} // namespace orva
