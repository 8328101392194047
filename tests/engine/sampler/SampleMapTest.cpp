/*
 * Exercises a sampler's map from load to clear: a small monolith set is written to a project's
 * sample folder, its tree is loaded into the sampler, and the tests then edit that tree and watch
 * the sounds and listener events follow. Some effects show at once, while others arrive only when
 * the message loop is pumped, so a test pumps before it checks those. A second group needs no
 * sampler: it builds bare trees and asks which referenced file is the first one missing. The last
 * test covers the watcher that notes edits to a tree.
 */
#include "engine/files/PoolCollection.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/sampler/SampleMap.h"
#include "test-tools/sample-sets/SampleSetWriter.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"

#include <gtest/gtest.h>

#include "tests/engine/sampler/SamplerProject.h"

#include <cstdlib>
#include <thread>

namespace orva
{
namespace
{

/** Records what a sample map tells its listeners. */
struct RecordingListener : public SampleMap::Listener
{
    // The reference is dropped, so tests can tell that the map changed but not which one it
    // changed to.
    void onMapChanged (PoolReference) override { events.add ("map"); }
    void onSoundCountChanged() override { events.add ("count"); }

    void onSoundPropertyChanged (ModulatorSamplerSound*, const juce::Identifier& id, const juce::var& value) override
    {
        // Joins name and value, so a low key set to 55 is recorded as "LoKey=55". The sound isn't
        // recorded: edits of the same property on two sounds give entries that differ only by
        // value.
        events.add (id.toString() + "=" + value.toString());
    }

    // Kept in order of arrival and never emptied by the recorder itself. A test clears it before
    // the step it wants to observe.
    juce::StringArray events;
};

/** A sampler of a test controller whose project has a sample folder with a
    small monolith set (three single-mic samples) in it. */
class SampleMapFixture : public ::testing::Test
{
protected:
    // The set has to be on disk before a test loads its tree, and the sampler has to exist before
    // map() can be called to register the listener.
    void SetUp() override
    {
        samplesets::SampleSetSpec spec;
        spec.id = "Piano/Soft";

        for (int i = 0; i < 3; ++i)
        {
            samplesets::SampleSpec s;
            // Steps of four give adjacent ranges that don't overlap: 60 to 63, 64 to 67 and 68 to
            // 71, each with its root at the bottom.
            s.root = 60 + i * 4;
            s.loKey = 60 + i * 4;
            s.hiKey = 63 + i * 4;
            s.length = 4000;
            s.seed = (unsigned) i + 1;
            spec.samples.push_back (s);
        }

        set = samplesets::writeSampleSet (spec, samples);
        sampler = std::make_unique<ModulatorSampler> (&mc, "Sampler", 8);
        map()->addListener (&listener);
    }

    void TearDown() override
    {
        // The listener is declared after the sampler and would be destroyed before it. Resetting
        // the sampler here ends the map's use of the registered listener while that still exists.
        sampler.reset();
    }

    // Dereferences the sampler, so it is valid only between SetUp and TearDown.
    SampleMap* map() const { return sampler->getSampleMap(); }
    int numSounds() const { return sampler->getNumSounds(); }

    // Order matters from here on: the project is built from the controller, and the two folders
    // are copied from the project, so each must follow what it reads.
    test::SynthController mc;
    test::SamplerProject project { mc, "samplemap" };
    const juce::File root = project.root, samples = project.samples;
    samplesets::WrittenSampleSet set;
    std::unique_ptr<ModulatorSampler> sampler;
    RecordingListener listener;
};

TEST_F (SampleMapFixture, LoadsAStoredMonolithMapAndClearsWithoutWritingIntoIt)
{
    // A ValueTree is a handle to shared data, so this names the same node as the set's tree. That
    // lets the test see whether the map writes into it.
    juce::ValueTree shared = set.sampleMap;
    const auto numChildren = shared.getNumChildren();

    const auto result = map()->loadFromValueTree (shared);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_EQ (numSounds(), numChildren);
    EXPECT_EQ (map()->getSaveMode(), 2);
    EXPECT_EQ (map()->getMapId(), juce::Identifier ("Piano/Soft"));
    EXPECT_EQ (map()->getMonolithName(), "Piano/Soft");
    EXPECT_NE (map()->getCurrentMonolith(), nullptr);
    // The pool knows the monolith by its file name, in which the slash of the ID has become an
    // underscore.
    EXPECT_EQ (project.soundPool->findMonolith ("Piano_Soft"), map()->getCurrentMonolith());
    EXPECT_EQ (map()->getTree(), shared); // the stored tree is taken over, not copied
    EXPECT_FALSE (map()->hasUnsavedChanges());
    // One past the last valid index: out of range gives null.
    EXPECT_EQ (map()->getSound (numChildren), nullptr);

    // A synchronous clear tells the listeners before it returns; the
    // caller's tree keeps its content.
    listener.events.clear();
    map()->clear (juce::sendNotificationSync);

    EXPECT_TRUE (listener.events.contains ("map"));
    EXPECT_EQ (numSounds(), 0);
    EXPECT_EQ (map()->getSaveMode(), 0);
    EXPECT_EQ (map()->getTree().getNumChildren(), 0);
    // The mode of 0 above is therefore what an absent property reads as, not a stored value.
    EXPECT_FALSE (map()->getTree().hasProperty ("SaveMode"));
    EXPECT_EQ (map()->getCurrentMonolith(), nullptr);

    EXPECT_EQ ((int) shared.getProperty ("SaveMode"), 2);
    EXPECT_EQ (shared.getNumChildren(), numChildren);

    // Edits of the old tree no longer reach the sampler.
    shared.removeChild (0, nullptr);
    // Still 0 after a child was removed from the former tree: the map must have let go of it when
    // it was cleared, or this edit would arrive as a sound removal.
    EXPECT_EQ (numSounds(), 0);
}

TEST_F (SampleMapFixture, AMissingMonolithStopsTheLoadWithAMessage)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::ValueTree&)> change;
        const char* message;
    };

    const juce::File ch1 = set.monolithFiles[0];
    // With a second file present, the map split over three files gets past ch1 and ch2 and fails
    // at ch3. Without this copy it would already stop at ch2.
    ch1.copyFileTo (samples.getChildFile ("Piano_Soft.ch2"));

    const Case cases[] = {
        { "first file missing", [] (juce::ValueTree& m) { m.setProperty ("MonolithReference", "Other/Name", nullptr); },
          "The sample Other_Name.ch1 wasn't found" },
        { "split over three files", [] (juce::ValueTree& m) { m.setProperty ("MonolithSplitAmount", 3, nullptr); },
          "The sample Piano_Soft.ch3 wasn't found" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Each case damages its own deep copy. Changing the set's tree would carry one case's
        // damage into the next and into the intact load at the end.
        auto tree = set.sampleMap.createCopy();
        c.change (tree);

        const auto result = map()->loadFromValueTree (tree);

        EXPECT_TRUE (result.failed());
        // The result carries a general text only. The name of the missing file goes to the overlay
        // message, which is why both are checked.
        EXPECT_EQ (result.getErrorMessage(), "Can't find monolith");
        EXPECT_EQ (mc.getCurrentOverlayMessage(), c.message);
        EXPECT_EQ (mc.getCurrentOverlayState(), (int) OverlayMessageBroadcaster::CustomInformation);
        EXPECT_EQ (numSounds(), 0);
        EXPECT_EQ (map()->getTree(), tree); // the tree stays loaded
    }

    // The intact map loads afterwards.
    EXPECT_TRUE (map()->loadFromValueTree (set.sampleMap.createCopy()).wasOk());
    EXPECT_EQ (numSounds(), set.sampleMap.getNumChildren());
}

TEST_F (SampleMapFixture, ChildrenAddedAndRemovedChangeTheSounds)
{
    ASSERT_TRUE (map()->loadFromValueTree (set.sampleMap.createCopy()).wasOk());
    const auto n = numSounds();

    // A node can have only one parent, so the sample must be copied before it can be added to the
    // same map again.
    auto extra = map()->getTree().getChild (0).createCopy();
    extra.setProperty ("LoKey", 100, nullptr).setProperty ("HiKey", 101, nullptr);
    map()->appendSampleTree (extra);

    ASSERT_EQ (numSounds(), n + 1);
    EXPECT_TRUE (map()->hasUnsavedChanges());

    // A mic child inside a sample node is no new sound.
    extra.appendChild (juce::ValueTree ("file"), nullptr);
    EXPECT_EQ (numSounds(), n + 1);

    // Removing a node deletes exactly its sound.
    const auto removed = map()->getTree().getChild (1);
    map()->getTree().removeChild (removed, nullptr);
    ASSERT_EQ (numSounds(), n);

    for (int i = 0; i < numSounds(); ++i)
        EXPECT_NE (sampler->getSamplerSound (i)->getData(), removed);

    // The count event is waited for with the message loop running, as it need not have arrived
    // when the edit returns.
    EXPECT_TRUE (test::pumpUntil ([&] { return listener.events.contains ("count"); }));
}

TEST_F (SampleMapFixture, PropertyChangesAreAppliedAndCoalesced)
{
    ASSERT_TRUE (map()->loadFromValueTree (set.sampleMap.createCopy()).wasOk());
    // Lets events still pending from the load arrive first. Otherwise they could land after the
    // clear and be mistaken for results of the edits below.
    test::pump (50);
    listener.events.clear();

    auto tree = map()->getTree();
    auto* first = sampler->getSamplerSound (0);

    // Edits on another thread: light values reach the sound at once and the
    // listeners once, with the last value; heavy ones wait for one job.
    std::thread editor ([&]
    {
        tree.getChild (0).setProperty ("LoKey", 50, nullptr);
        tree.getChild (0).setProperty ("LoKey", 55, nullptr);

        for (int i = 0; i < tree.getNumChildren(); ++i)
            tree.getChild (i).setProperty ("SampleStart", 10, nullptr);

        // The loop has already set the first sample to 10, so it gets two heavy values and must
        // end at 20 while the others stay at 10.
        tree.getChild (0).setProperty ("SampleStart", 20, nullptr);
    });
    editor.join();

    // Read before any pumping: the light value must have reached the sound during the edit itself,
    // not through a later message.
    EXPECT_EQ (first->getKeySpan().getStart(), 55);

    ASSERT_TRUE (test::pumpUntil ([&] { return listener.events.contains ("LoKey=55"); }));
    EXPECT_FALSE (listener.events.contains ("LoKey=50"));

    // The heavy value is polled for, since it is applied later than the edit.
    ASSERT_TRUE (test::pumpUntil ([&] { return first->getMicSound (0)->getSampleStart() == 20; }));

    for (int i = 1; i < numSounds(); ++i)
        EXPECT_EQ (sampler->getSamplerSound (i)->getMicSound (0)->getSampleStart(), 10);

    // A map change pending beside property changes goes first, alone.
    listener.events.clear();

    std::thread second ([&]
    {
        // The property is set before the map change is announced, so finding "map" at index 0
        // below shows a reordering and not just the order of arrival.
        tree.getChild (1).setProperty ("HiKey", 70, nullptr);
        map()->getNotifier().notifyMapChanged (juce::sendNotificationAsync);
    });
    second.join();

    ASSERT_TRUE (test::pumpUntil ([&] { return listener.events.contains ("HiKey=70"); }));
    EXPECT_EQ (listener.events[0], "map");
}

TEST_F (SampleMapFixture, LoadsACopyOfThePooledMap)
{
    const auto xml = root.getChildFile ("maps/Piano.xml");
    xml.getParentDirectory().createDirectory();
    // The map is stored as XML because loadFromPool takes a reference to a file, not a tree.
    xml.replaceWithText (set.sampleMap.toXmlString());

    const PoolReference ref (&mc, xml.getFullPathName(), FileHandlerBase::SampleMaps);
    ASSERT_TRUE (map()->loadFromPool (ref).wasOk());

    EXPECT_EQ (map()->getReference(), ref);
    EXPECT_EQ (numSounds(), set.sampleMap.getNumChildren());

    // Edits go to the map's copy, never into the pooled tree.
    map()->getTree().getChild (0).setProperty ("LoKey", 1, nullptr);

    auto item = project.handler->getPoolCollection()->getSampleMapPool()->getWeakItem (ref);
    ASSERT_NE (item.getData(), nullptr);
    // The pooled tree must still hold the value the set was written with, although the loaded map
    // now has 1.
    EXPECT_EQ ((int) item.getData()->getChild (0).getProperty ("LoKey"), (int) set.sampleMap.getChild (0).getProperty ("LoKey"));

    // Clearing forgets the pool.
    map()->clear (juce::dontSendNotification);
    EXPECT_FALSE (map()->getReference().isValid());
}

//==============================================================================
class SampleReferenceChecks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name, so the directory has to be created separately.
        folder = juce::File::createTempFile ("samplerefs");
        folder.createDirectory();
    }

    void TearDown() override { folder.deleteRecursively(); }

    static juce::ValueTree monolithMap (const juce::String& id, const juce::String& mics)
    {
        juce::ValueTree map ("samplemap");
        // MicPositions is set even when the text is empty. fileMap leaves the property out in that
        // case, so the two helpers cover both forms of a map without mic names.
        map.setProperty ("ID", id, nullptr).setProperty ("SaveMode", 2, nullptr).setProperty ("MicPositions", mics, nullptr);
        map.appendChild (juce::ValueTree ("sample"), nullptr);
        return map;
    }

    /** One node per name: a file of its own, or (with "|") one mic child per file. */
    static juce::ValueTree fileMap (const juce::StringArray& names, const juce::String& mics = {})
    {
        juce::ValueTree map ("samplemap");

        if (mics.isNotEmpty())
            map.setProperty ("MicPositions", mics, nullptr);

        for (const auto& n : names)
        {
            juce::ValueTree s ("sample");
            // "a|b" gives two parts and so two file children, while a name without the bar gives
            // one part and becomes the sample's own FileName.
            const auto parts = juce::StringArray::fromTokens (n, "|", "");

            if (parts.size() == 1)
                s.setProperty ("FileName", n, nullptr);
            else
                for (const auto& p : parts)
                    s.appendChild (juce::ValueTree ("file").setProperty ("FileName", p, nullptr), nullptr);

            map.appendChild (s, nullptr);
        }

        return map;
    }

    // Builds the absolute path an expected result contains; the file need not exist.
    juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

    juce::File folder;
};

TEST_F (SampleReferenceChecks, ReportsTheFirstMissingSampleOfEveryKindOfMap)
{
    // Empty files are enough, as these cases depend on whether a file exists and not on what it
    // holds.
    folder.getChildFile ("A_B.ch1").create();
    folder.getChildFile ("Three.ch1").create();
    folder.getChildFile ("Three.ch2").create();
    folder.getChildFile ("onDisk.wav").create();

    // None of these is created on disk, yet the cases naming them expect no missing sample. With
    // onDisk.wav, which exists but is reported, this shows that the list decides for files inside
    // the folder.
    const juce::StringArray listed { path ("piano/C3.wav"), path ("close/C3.wav"), path ("room/C3.wav") };

    auto split = monolithMap ("Three", "");
    split.setProperty ("MonolithSplitAmount", 3, nullptr);

    auto renamed = monolithMap ("Id", "a;");
    // There is no Id.ch1, so an empty result is possible only if the reference name is used in
    // place of the ID.
    renamed.setProperty ("MonolithReference", "A/B", nullptr);

    struct Case
    {
        const char* what;
        juce::ValueTree map;
        juce::File folder;
        juce::String expected;
    };

    // A missing file inside the folder is reported by its full path. Absolute paths, references
    // leading out of the folder and text that can't be resolved come back exactly as written.
    const Case cases[] = {
        { "empty map, no folder", juce::ValueTree ("samplemap"), folder.getChildFile ("none"), {} },
        { "no folder", fileMap ({ "{PROJECT_FOLDER}piano/C3.wav" }), folder.getChildFile ("none"), "Sample Root folder does not exist" },

        { "monolith, second mic missing", monolithMap ("A/B", "Close;Room;"), folder, path ("A_B.ch2") },
        { "monolith, one mic present", monolithMap ("A/B", "Close;"), folder, {} },
        { "monolith without mic names", monolithMap ("Gone", ""), folder, path ("Gone.ch1") },
        { "monolith split over three files", split, folder, path ("Three.ch3") },
        { "monolith under its reference name", renamed, folder, {} },

        { "one mic, listed", fileMap ({ "{PROJECT_FOLDER}piano/C3.wav" }, "a;"), folder, {} },
        { "one mic, absolute", fileMap ({ "/abs/C3.wav" }, "a;"), folder, "/abs/C3.wav" },
        { "one mic, on disk but not listed", fileMap ({ "{PROJECT_FOLDER}onDisk.wav" }, "a;"), folder, path ("onDisk.wav") },
        { "no mic names, missing file", fileMap ({ "{PROJECT_FOLDER}piano/C3.wav", "{PROJECT_FOLDER}gone.wav" }), folder, path ("gone.wav") },
        { "no mic names, all listed", fileMap ({ "{PROJECT_FOLDER}piano/C3.wav" }), folder, {} },
        { "two mics, second missing", fileMap ({ "{PROJECT_FOLDER}close/C3.wav|{PROJECT_FOLDER}room/D3.wav" }, "Close;Room;"), folder, path ("room/D3.wav") },
        { "two mics, all listed", fileMap ({ "{PROJECT_FOLDER}close/C3.wav|{PROJECT_FOLDER}room/C3.wav" }, "Close;Room;"), folder, {} },
        { "two mics, absolute", fileMap ({ "/abs/a.wav|/abs/b.wav" }, "Close;Room;"), folder, "/abs/a.wav" },
        { "outside the folder", fileMap ({ "{PROJECT_FOLDER}../outside.wav" }), folder, "{PROJECT_FOLDER}../outside.wav" },
        { "unresolvable text", fileMap ({ "piano/C3.wav" }), folder, "piano/C3.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (SampleMap::checkSampleReferences (nullptr, c.map, c.folder, listed), c.expected);
    }
}

TEST (SampleMapListeners, ChangeWatcherSeesEditsAfterItWasBuilt)
{
    juce::ValueTree tree ("samplemap");
    tree.appendChild (juce::ValueTree ("sample"), nullptr);

    // Built after the child was added, so that addition must not count as a change.
    SampleMap::ChangeWatcher watcher (tree);
    EXPECT_FALSE (watcher.wasChanged());

    tree.getChild (0).setProperty ("LoKey", 3, nullptr);
    EXPECT_TRUE (watcher.wasChanged());

    // The first watcher already reports a change, so the removal needs a fresh one to show that it
    // is noticed by itself.
    SampleMap::ChangeWatcher second (tree);
    tree.removeChild (0, nullptr);
    EXPECT_TRUE (second.wasChanged());
}

} // namespace
} // namespace orva
