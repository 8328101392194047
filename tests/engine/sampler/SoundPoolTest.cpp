/*
 * Tests how the sampler's sound pool registers sounds, drops expired entries, keeps monoliths and
 * counts memory. A fixture writes a set of three samples into a temporary folder; each test opens
 * it through the pool, and several build sounds on it and register them under references made from
 * file names. The pool keeps no sound alive: the tests hold the owning pointers and release them
 * to see what the pool then reports. Cleaning is either called directly or requested and awaited
 * on the message loop.
 */
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "test-tools/sample-sets/SampleSetWriter.h"
#include "tests/CapturingDebugLog.h"
#include "tests/MessageLoop.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace orva
{
namespace
{

/** A sound pool of a test controller and a small monolith sample set on disk. */
class SoundPoolFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("soundpool");
        folder.createDirectory();

        samplesets::SampleSetSpec spec;
        spec.id = "Piano/Soft";

        for (int i = 0; i < 3; ++i)
        {
            samplesets::SampleSpec s;
            s.root = s.loKey = s.hiKey = 60 + i;
            s.length = 2000;
            s.seed = (unsigned) i + 1;
            spec.samples.push_back (s);
        }

        set = samplesets::writeSampleSet (spec, folder);
    }

    void TearDown() override
    {
        // The pool goes first, so that what it still holds of the monolith files is released
        // before the folder is deleted; some platforms refuse to delete a file that is open or
        // mapped.
        pool.reset();
        folder.deleteRecursively();
    }

    PoolReference ref (const juce::String& name)
    {
        return PoolReference (&mc, folder.getChildFile (name).getFullPathName(), FileHandlerBase::Samples);
    }

    test::TestController mc;
    // Declared after mc because its initialiser passes the address of mc; the order also means
    // that the pool is destroyed first.
    std::unique_ptr<ModulatorSamplerSoundPool> pool { std::make_unique<ModulatorSamplerSoundPool> (&mc, nullptr) };
    juce::File folder;
    samplesets::WrittenSampleSet set;
};

TEST_F (SoundPoolFixture, EntriesAreSharedAndDroppedWhenTheirSoundsAreGone)
{
    auto monolith = pool->openMonolith (set.sampleMap, set.monolithFiles);
    ASSERT_NE (monolith, nullptr);

    StreamingSamplerSound::Ptr a = new StreamingSamplerSound (monolith, 0, 0);
    StreamingSamplerSound::Ptr b = new StreamingSamplerSound (monolith, 0, 1);

    pool->registerSound (ref ("a.wav"), a.get());
    pool->registerSound (ref ("b.wav"), b.get());
    pool->registerSound (ref ("a.wav"), b.get()); // a second entry of the same hash is never found

    EXPECT_EQ (pool->findSound (ref ("a.wav")), a.get());
    EXPECT_EQ (pool->findSound (ref ("b.wav")), b.get());
    EXPECT_EQ (pool->findSound (ref ("c.wav")), nullptr);
    EXPECT_TRUE (pool->isMonolithEntry (ref ("a.wav")));
    EXPECT_EQ (pool->getNumEntries(), 3);
    EXPECT_EQ (pool->getNumLoadedFiles(), 3);

    // The table and the reference list show every entry, in order.
    const juce::StringArray expected { ref ("a.wav").getReferenceString(), ref ("b.wav").getReferenceString(),
                                       ref ("a.wav").getReferenceString() };
    EXPECT_EQ (pool->getReferenceTextList(), expected);
    EXPECT_EQ (pool->getTableRowText (1), juce::StringArray (expected[1]));
    // Row 3 is one past the last entry and gives a row with one empty text, not an empty array.
    EXPECT_EQ (pool->getTableRowText (3), juce::StringArray (juce::String()));
    EXPECT_FALSE (pool->getReference (-1).isValid());
    EXPECT_EQ (pool->getDirectoryId(), juce::Identifier ("Samples"));

    // Forgetting removes the first entry of the hash only.
    pool->forgetReference (ref ("a.wav"));
    EXPECT_EQ (pool->getNumEntries(), 2);
    // With a's entry gone, the later a.wav entry, which points to b, can be found.
    EXPECT_EQ (pool->findSound (ref ("a.wav")), b.get());

    // A gone sound is listed (and found as null) until the cleaner runs.
    b = nullptr;
    // Both remaining entries point to b, so releasing it leaves the pool with two expired entries
    // and no live one.
    EXPECT_EQ (pool->findSound (ref ("b.wav")), nullptr);
    EXPECT_EQ (pool->getNumEntries(), 2);

    pool->requestCleanup();
    // The cleanup need not have happened when requestCleanup() returns, so the message loop is run
    // until the count drops.
    EXPECT_TRUE (test::pumpUntil ([&] { return pool->getNumEntries() == 0; }));
    EXPECT_EQ (pool->getReferenceTextList(), juce::StringArray());
}

TEST_F (SoundPoolFixture, RegistrationsWhileTheCleanerRebuildsAreKept)
{
    auto monolith = pool->openMonolith (set.sampleMap, set.monolithFiles);
    ASSERT_NE (monolith, nullptr);

    // Held until the end of the test, so no entry expires and dropExpiredEntries() has no valid
    // reason to remove one.
    StreamingSamplerSound::Ptr live = new StreamingSamplerSound (monolith, 0, 0);
    // The references are made beforehand so that the thread does little but register and look up,
    // which gives more overlap with the rebuild.
    std::vector<PoolReference> refs;

    for (int i = 0; i < 4000; ++i)
        refs.push_back (ref ("s" + juce::String (i) + ".wav"));

    // the loading thread registers live sounds while the cleaner rebuilds the list
    std::atomic<bool> done { false };

    std::thread loader ([&]
                        {
                            for (auto& r : refs)
                            {
                                pool->registerSound (r, live.get());
                                pool->findSound (r);
                            }

                            done = true;
                        });

    // Rebuilds over and over until the loader has finished, so registrations can fall into
    // different phases of a rebuild.
    while (! done)
        pool->dropExpiredEntries();

    loader.join();

    // An entry added to the old list while a new one was being built would be missing here.
    EXPECT_EQ (pool->getNumEntries(), (int) refs.size());
    EXPECT_EQ (pool->findSound (refs.back()), live.get());
}

TEST_F (SoundPoolFixture, MonolithsAreFoundByNameAndReleased)
{
    auto monolith = pool->openMonolith (set.sampleMap, set.monolithFiles);
    ASSERT_NE (monolith, nullptr);
    EXPECT_EQ (pool->getNumOpenMonoliths(), 1);

    // "/" and "_" name the same monolith.
    EXPECT_EQ (pool->findMonolith ("Piano/Soft"), monolith.get());
    EXPECT_EQ (pool->findMonolith ("Piano_Soft"), monolith.get());
    EXPECT_EQ (pool->findMonolith ("Piano"), nullptr);

    // Held by a map: kept. Only the list holds it: dropped.
    pool->clearUnreferencedMonoliths();
    EXPECT_EQ (pool->getNumOpenMonoliths(), 1);

    // Gives up the test's own reference, which was what kept the monolith through the first call.
    monolith = nullptr;
    pool->clearUnreferencedMonoliths();
    EXPECT_EQ (pool->getNumOpenMonoliths(), 0);
    EXPECT_EQ (pool->findMonolith ("Piano_Soft"), nullptr);
}

TEST_F (SoundPoolFixture, AMonolithThatFailsToOpenIsReportedAndNotKept)
{
    // The map names a sample the channel file doesn't describe.
    auto broken = set.sampleMap.createCopy();
    // createCopy() is deep, so the original map keeps its offset for the last check.
    broken.getChild (1).removeProperty ("MonolithOffset", nullptr);

    // Has to exist before the failing call to catch its record.
    test::CapturingDebugLog log (mc);
    EXPECT_EQ (pool->openMonolith (broken, set.monolithFiles), nullptr);

    const auto message = mc.getCurrentOverlayMessage();
    EXPECT_TRUE (message.startsWith ("Error at loading sample ")) << message;
    EXPECT_EQ (mc.getCurrentOverlayState(), (int) OverlayMessageBroadcaster::CustomInformation);
    EXPECT_EQ (log.flushTextRecords(), juce::StringArray (message));

    // A later load of the same map must not pick up the broken monolith.
    EXPECT_EQ (pool->findMonolith ("Piano/Soft"), nullptr);
    EXPECT_EQ (pool->getNumOpenMonoliths(), 0);

    EXPECT_NE (pool->openMonolith (set.sampleMap, set.monolithFiles), nullptr);
}

TEST_F (SoundPoolFixture, MemoryOfLiveEntriesAndOpenHandles)
{
    auto monolith = pool->openMonolith (set.sampleMap, set.monolithFiles);
    ASSERT_NE (monolith, nullptr);

    StreamingSamplerSound::Ptr a = new StreamingSamplerSound (monolith, 0, 0);
    StreamingSamplerSound::Ptr b = new StreamingSamplerSound (monolith, 0, 2);
    a->setPreloadSize (1000, true);
    b->setPreloadSize (-1, true);

    pool->registerSound (ref ("a.wav"), a.get());
    pool->registerSound (ref ("b.wav"), b.get());

    // Taken while both sounds live; b can't be asked any more once it is released.
    const auto both = (juce::int64) (a->getMemoryUsage() + b->getMemoryUsage());
    EXPECT_GT ((juce::int64) a->getMemoryUsage(), 0);
    EXPECT_EQ (pool->getMemoryUsage(), both);

    b = nullptr;
    // b's entry has expired and adds nothing, with no cleanup requested.
    EXPECT_EQ (pool->getMemoryUsage(), (juce::int64) a->getMemoryUsage());

    // The count never goes below 0.
    pool->increaseOpenHandles();
    pool->decreaseOpenHandles();
    pool->decreaseOpenHandles();
    EXPECT_EQ (pool->getNumOpenFileHandles(), 0);
}

} // namespace
} // namespace orva
