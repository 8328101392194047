#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/codec/OrvaLosslessAudioFormat.h"
#include "engine/files/PoolCollection.h"
#include "engine/files/PoolResourceFile.h"
#include "tests/CapturingDebugLog.h"
#include "tests/MessageLoop.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"

namespace orva
{
namespace
{

using Type = FileHandlerBase::SubDirectories;

/** Records every delivery; may remove itself when told. */
struct RecordingListener : public PoolBase::Listener
{
    void entryAdded() override { events.add ("added"); }
    void entryRemoved() override { events.add ("removed"); }
    void entryChanged (PoolReference r) override { record ("changed", r); }

    void entryReloaded (PoolReference r) override
    {
        record ("reloaded", r);

        if (removeOnReload != nullptr)
            removeOnReload->removeListener (this);
    }

    void record (const juce::String& name, const PoolReference& r)
    {
        events.add (name);
        refs.add (r.getReferenceString());
    }

    juce::StringArray events, refs;
    PoolBase* removeOnReload = nullptr;
};

/** A handler over a plain root folder. */
struct PoolFolderHandler : public FileHandlerBase
{
    explicit PoolFolderHandler (const juce::File& r) : FileHandlerBase (nullptr), root (r) { updateSubDirectories(); }
    juce::File getRootDirectory() const override { return root; }
    juce::File root;
};

juce::File writeWav (const juce::File& f, int numSamples, double rate, int channels = 1, float value = 0.25f)
{
    f.deleteFile();
    juce::AudioBuffer<float> b (channels, numSamples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, value * (float) (c + 1));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> w (
        wav.createWriterFor (new juce::FileOutputStream (f), rate, (unsigned int) channels, 24, {}, 0));
    w->writeFromAudioSampleBuffer (b, 0, numSamples);
    return f;
}

juce::File writePng (const juce::File& f, int w, int h, juce::Colour c)
{
    f.deleteFile();
    juce::Image img (juce::Image::ARGB, w, h, true);
    img.clear (img.getBounds(), c);
    juce::FileOutputStream out (f);
    juce::PNGImageFormat().writeImageToStream (img, out);
    return f;
}

juce::File writeMidi (const juce::File& f, int numNotes)
{
    juce::MidiMessageSequence seq;

    for (int i = 0; i < numNotes; ++i)
    {
        seq.addEvent (juce::MidiMessage::noteOn (1, 60 + i, 0.5f), i * 96);
        seq.addEvent (juce::MidiMessage::noteOff (1, 60 + i), i * 96 + 48);
    }

    juce::MidiFile m;
    m.setTicksPerQuarterNote (96);
    m.addTrack (seq);
    f.deleteFile();
    juce::FileOutputStream out (f);
    m.writeTo (out, 1);
    return f;
}

class PoolTest : public ::testing::Test
{
protected:
    PoolReference fileRef (const juce::File& f, Type t = FileHandlerBase::AudioFiles) const
    {
        return PoolReference (static_cast<MainController*> (nullptr), f.getFullPathName(), t);
    }

    juce::File file (const juce::String& name) const { return dir.getFile().getChildFile (name); }

    juce::TemporaryFile dir;

    void SetUp() override { ASSERT_TRUE (dir.getFile().createDirectory()); }
    void TearDown() override { dir.getFile().deleteRecursively(); }
};

//==============================================================================
TEST_F (PoolTest, ListenersAreToldOncePerDeliveryAndOnlyWhileAlive)
{
    AudioSampleBufferPool pool (nullptr, nullptr);
    const auto ref = fileRef (file ("a.wav"));

    // Nobody listening: nothing happens.
    pool.notifyChangeToListeners (PoolBase::EntryChanged, juce::sendNotificationAsync, ref);
    test::pump (20);

    RecordingListener l;
    pool.addListener (&l);
    pool.addListener (&l);
    EXPECT_EQ (pool.getNumListeners(), 1);

    // Two asynchronous notices coalesce; the later one is reported.
    pool.notifyChangeToListeners (PoolBase::EntryAdded, juce::sendNotificationAsync, {});
    pool.notifyChangeToListeners (PoolBase::EntryChanged, juce::sendNotificationAsync, ref);
    EXPECT_TRUE (l.events.isEmpty());
    test::pump (30);
    EXPECT_EQ (l.events, juce::StringArray ({ "changed" }));
    EXPECT_EQ (l.refs, juce::StringArray ({ ref.getReferenceString() }));

    // A hold drops asynchronous notices but not synchronous ones; its end
    // posts one EntryAdded.
    l.events.clear();
    l.refs.clear();
    {
        PoolBase::NotificationHold hold (pool, PoolBase::EntryAdded);
        pool.notifyChangeToListeners (PoolBase::EntryAdded, juce::sendNotificationAsync, {});
        pool.notifyChangeToListeners (PoolBase::EntryChanged, juce::sendNotificationAsync, ref);
        pool.notifyChangeToListeners (PoolBase::EntryReloaded, juce::sendNotificationSync, ref);
        EXPECT_EQ (l.events, juce::StringArray ({ "reloaded" }));
        test::pump (30);
        EXPECT_EQ (l.events, juce::StringArray ({ "reloaded" }));
    }
    test::pump (30);
    EXPECT_EQ (l.events, juce::StringArray ({ "reloaded", "added" }));

    // A listener may leave from inside its callback.
    RecordingListener second;
    second.removeOnReload = &pool;
    pool.addListener (&second);
    pool.notifyChangeToListeners (PoolBase::EntryReloaded, juce::sendNotificationSync, ref);
    pool.notifyChangeToListeners (PoolBase::EntryReloaded, juce::sendNotificationSync, ref);
    EXPECT_EQ (second.events.size(), 1);
    EXPECT_EQ (pool.getNumListeners(), 1);

    // Callbacks run without the listener lock: another thread may register
    // while a callback waits for it.
    struct WaitingListener : public PoolBase::Listener
    {
        void entryAdded() override
        {
            std::thread t ([this] { pool->addListener (&other); });
            t.join();
        }

        PoolBase* pool = nullptr;
        RecordingListener other;
    } waiting;

    waiting.pool = &pool;
    pool.addListener (&waiting);
    pool.notifyChangeToListeners (PoolBase::EntryAdded, juce::sendNotificationSync, {});
    EXPECT_EQ (pool.getNumListeners(), 3);
    pool.removeListener (&waiting);
    pool.removeListener (&waiting.other);

    // A dead listener is skipped; removal removes it completely.
    {
        RecordingListener gone;
        pool.addListener (&gone);
    }
    pool.notifyChangeToListeners (PoolBase::EntryRemoved, juce::sendNotificationSync, {});
    EXPECT_EQ (l.events[l.events.size() - 1], "removed");
    pool.removeListener (&l);
    pool.removeListener (nullptr);
    EXPECT_EQ (pool.getNumListeners(), 0);
}

//==============================================================================
TEST_F (PoolTest, WeakLoadsAreSharedAndDieWithTheirLastHandle)
{
    AudioSampleBufferPool pool (nullptr, nullptr);
    RecordingListener l;
    pool.addListener (&l);
    const auto ref = fileRef (writeWav (file ("a.wav"), 100, 44100.0, 2));

    auto first = pool.loadEntry (ref, FindOrLoadWeak);
    test::pump (20);
    auto second = pool.loadEntry (ref, FindOrLoadWeak);
    test::pump (20);

    ASSERT_NE (first.get(), nullptr);
    EXPECT_EQ (first.get(), second.get());
    EXPECT_EQ (first.getData()->getNumChannels(), 2);
    EXPECT_EQ (first.getData()->getNumSamples(), 100);
    EXPECT_EQ (pool.getNumLoadedFiles(), 1);
    EXPECT_EQ (l.events, juce::StringArray ({ "added", "changed" }));

    const auto row = pool.getTableRowText (0);
    ASSERT_EQ (row.size(), 3);
    EXPECT_EQ (row[0], ref.getReferenceString());
    EXPECT_EQ (row[1], "0.8 kB"); // 2 x 100 x 4 bytes
    EXPECT_EQ (row[2], "2");
    EXPECT_TRUE (pool.getTableRowText (1).isEmpty());

    // One of two strong handles goes: the entry lives on.
    l.events.clear();
    second = {};
    test::pump (20);
    EXPECT_EQ (l.events, juce::StringArray ({ "changed" }));

    // The last one goes: the entry dies and its slot leaves the pool.
    auto weak = pool.getWeakItem (ref);
    EXPECT_FALSE (weak.isStrongHandle());
    first = {};
    test::pump (20);
    EXPECT_EQ (l.events, juce::StringArray ({ "changed", "removed" }));
    EXPECT_EQ (pool.getNumLoadedFiles(), 0);
    EXPECT_EQ (weak.get(), nullptr);
    EXPECT_EQ (weak.getData(), nullptr);
    EXPECT_TRUE (weak.getAdditionalData().isVoid());
    EXPECT_EQ (weak.getRef().getHashCode(), 0);

    // A strong load is kept by the pool.
    pool.loadEntry (ref, FindOrLoadStrongUncached);
    EXPECT_EQ (pool.getNumLoadedFiles(), 1);
    EXPECT_NE (pool.getWeakItem (ref).get(), nullptr);

    // clearData drops everything with one EntryRemoved.
    test::pump (20);
    l.events.clear();
    pool.clearData();
    test::pump (20);
    EXPECT_EQ (pool.getNumLoadedFiles(), 0);
    EXPECT_EQ (l.events, juce::StringArray ({ "removed" }));
}

TEST_F (PoolTest, LoadModesDecideBetweenReuseReloadAndNewEntries)
{
    AudioSampleBufferPool pool (nullptr, nullptr);
    RecordingListener l;
    pool.addListener (&l);
    const auto wav = writeWav (file ("a.wav"), 100, 44100.0);
    const auto ref = fileRef (wav);

    // FindOnly never loads and says nothing.
    EXPECT_EQ (pool.loadEntry (ref, FindOnly).get(), nullptr);
    test::pump (20);
    EXPECT_TRUE (l.events.isEmpty());

    auto a = pool.loadEntry (ref, FindOrLoadWeak);
    auto copy = a;
    test::pump (20);

    // A reload replaces the data in place, seen by every handle, and is
    // reported before loadEntry returns.
    writeWav (wav, 300, 22050.0);
    l.events.clear();
    auto reloaded = pool.loadEntry (ref, ReloadOrLoadWeak);
    EXPECT_EQ (l.events, juce::StringArray ({ "reloaded" }));
    EXPECT_EQ (reloaded.get(), a.get());
    EXPECT_EQ (copy.getData()->getNumSamples(), 300);
    EXPECT_EQ ((double) copy.getAdditionalData().getProperty ("SampleRate", 0.0), 22050.0);

    // LoadNewWeak makes a second entry; lookups keep finding the first.
    auto fresh = pool.loadEntry (ref, LoadNewWeak);
    EXPECT_NE (fresh.get(), a.get());
    EXPECT_EQ (pool.getNumLoadedFiles(), 2);
    EXPECT_EQ (pool.indexOf (ref), 0);
    EXPECT_EQ (pool.getWeakItem (ref).get(), a.get());

    // Releasing the second entry frees its own slot, not the first one's.
    fresh = {};
    EXPECT_EQ (pool.getNumLoadedFiles(), 1);
    EXPECT_EQ (pool.getWeakItem (ref).get(), a.get());

    // Out-of-range modes load a new entry.
    auto odd = pool.loadEntry (ref, (PoolLoadMode) 42);
    EXPECT_NE (odd.get(), a.get());
}

TEST_F (PoolTest, MissingAndDeletedFiles)
{
    test::TestController tc;
    AudioSampleBufferPool pool (&tc, nullptr);
    RecordingListener l;
    pool.addListener (&l);

    // A missing file: one message in the debug log, an empty handle, no notice.
    {
        test::CapturingDebugLog log (tc);
        const auto missing = fileRef (file ("missing.wav"));
        EXPECT_EQ (pool.loadEntry (missing, FindOrLoadWeak).get(), nullptr);
        EXPECT_EQ (pool.loadEntry (missing, ReloadOrLoadStrong).get(), nullptr);
        const auto message = missing.getReferenceString() + " wasn't found.";
        EXPECT_EQ (log.flushTextRecords(), juce::StringArray (message, message));
    }

    test::pump (20);
    EXPECT_TRUE (l.events.isEmpty());
    EXPECT_EQ (pool.getNumLoadedFiles(), 0);

    // A file deleted after loading still frees its slot when released.
    const auto wav = writeWav (file ("gone.wav"), 10, 44100.0);
    auto handle = pool.loadEntry (fileRef (wav), FindOrLoadWeak);
    test::pump (20);
    ASSERT_TRUE (wav.deleteFile());
    l.events.clear();
    handle = {};
    test::pump (20);
    EXPECT_EQ (pool.getNumLoadedFiles(), 0);
    EXPECT_EQ (l.events, juce::StringArray ({ "removed" }));

    // An unreadable audio file is listed with an empty buffer.
    const auto junk = file ("junk.wav");
    junk.replaceWithText ("not audio");
    auto bad = pool.loadEntry (fileRef (junk), FindOrLoadWeak);
    ASSERT_NE (bad.get(), nullptr);
    EXPECT_EQ (bad.getData()->getNumSamples(), 0);
    EXPECT_TRUE (bad.getAdditionalData().isVoid());
    EXPECT_EQ (pool.getNumLoadedFiles(), 1);
}

TEST_F (PoolTest, HandlesOutliveTheirPool)
{
    AudioSampleBufferPool::ItemPtr kept;
    AudioSampleBufferPool::ItemPtr other;
    const auto ref = fileRef (writeWav (file ("a.wav"), 64, 44100.0));

    {
        AudioSampleBufferPool pool (nullptr, nullptr);
        kept = pool.loadEntry (ref, FindOrLoadWeak);
        other = pool.loadEntry (fileRef (writeWav (file ("b.wav"), 32, 44100.0)), FindOrLoadWeak);

        // Assigning over a strong handle releases its old entry first.
        other = kept;
        EXPECT_EQ (pool.getNumLoadedFiles(), 1);
    }

    ASSERT_NE (kept.getData(), nullptr);
    EXPECT_EQ (kept.getData()->getNumSamples(), 64);
    other = {};
    kept = {};
}

//==============================================================================
TEST_F (PoolTest, SharedCacheIsSeenByEveryCachingPoolOfTheType)
{
    ImagePool a (nullptr, nullptr);
    ImagePool b (nullptr, nullptr);
    ImagePool plain (nullptr, nullptr);
    a.setUseSharedCache (true);
    b.setUseSharedCache (true);

    const auto ref = fileRef (writePng (file ("i.png"), 4, 6, juce::Colours::red), FileHandlerBase::Images);
    const auto ref2 = fileRef (writePng (file ("j.png"), 2, 2, juce::Colours::blue), FileHandlerBase::Images);

    const auto first = a.loadEntry (ref, FindOrLoadWeak);
    ASSERT_NE (first.get(), nullptr);
    EXPECT_EQ (a.getNumLoadedFiles(), 0);

    // Every mode returns the cached entry, reloads and new loads included.
    for (auto mode : { FindOrLoadWeak, ReloadOrLoadWeak, LoadNewWeak, FindOnly })
        EXPECT_EQ (b.loadEntry (ref, mode).get(), first.get()) << (int) mode;

    EXPECT_EQ (plain.loadEntry (ref, FindOnly).get(), nullptr);

    // Mode 1 bypasses the cache and lists the entry.
    const auto listed = a.loadEntry (ref2, FindOrLoadStrongUncached);
    EXPECT_EQ (a.getNumLoadedFiles(), 1);
    EXPECT_EQ (b.loadEntry (ref2, FindOnly).get(), nullptr);

    // Decoded images go to the framework's cache under their hash.
    EXPECT_EQ (juce::ImageCache::getFromHashCode (ref.getHashCode()).getWidth(), 4);
}

//==============================================================================
TEST_F (PoolTest, FileLoadersPerDataType)
{
    // Audio in the engine's lossless format is read by the format registered last.
    {
        AudioSampleBufferPool pool (nullptr, nullptr);
        const auto f = file ("a.ovl");
        juce::AudioBuffer<float> b (2, 500);
        b.clear();
        b.setSample (1, 7, 0.5f);
        {
            zorc::OrvaLosslessAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> w (
                format.createWriterFor (new juce::FileOutputStream (f), 48000.0, 2, 16, {}, 0));
            ASSERT_NE (w, nullptr);
            w->writeFromAudioSampleBuffer (b, 0, 500);
        }
        const auto item = pool.loadEntry (fileRef (f), FindOrLoadWeak);
        ASSERT_NE (item.getData(), nullptr);
        EXPECT_EQ (item.getData()->getNumChannels(), 2);
        EXPECT_GE (item.getData()->getNumSamples(), 500); // whole codec blocks
        EXPECT_NEAR (item.getData()->getSample (1, 7), 0.5f, 1.0e-3f);
    }

    // An image reloaded from a corrupt file becomes null.
    {
        ImagePool pool (nullptr, nullptr);
        const auto png = writePng (file ("i.png"), 200, 400, juce::Colours::green);
        const auto item = pool.loadEntry (fileRef (png, FileHandlerBase::Images), FindOrLoadWeak);
        ASSERT_TRUE (item.getData()->isValid());
        EXPECT_EQ (item.getData()->getWidth(), 200);
        EXPECT_EQ (item.getAdditionalData().getProperty ("Size", {}).toString(), "200 px x 400 px");

        png.replaceWithText ("broken");
        pool.loadEntry (fileRef (png, FileHandlerBase::Images), ReloadOrLoadWeak);
        EXPECT_FALSE (item.getData()->isValid());
    }

    // Sample maps from XML files; a file that isn't XML gives an invalid tree.
    {
        SampleMapPool pool (nullptr, nullptr);
        juce::ValueTree map ("samplemap");
        map.setProperty ("ID", "Piano", nullptr);
        map.appendChild (juce::ValueTree ("sample"), nullptr);
        const auto xml = file ("Piano.xml");
        xml.replaceWithText (map.toXmlString());
        const auto item = pool.loadEntry (fileRef (xml, FileHandlerBase::SampleMaps), FindOrLoadWeak);
        EXPECT_TRUE (item.getData()->isEquivalentTo (map));
        EXPECT_EQ ((int) item.getAdditionalData().getProperty ("Samples", 0), 1);

        const auto bad = file ("Bad.xml");
        bad.replaceWithText ("no markup at all");
        const auto badItem = pool.loadEntry (fileRef (bad, FileHandlerBase::SampleMaps), FindOrLoadWeak);
        ASSERT_NE (badItem.get(), nullptr);
        EXPECT_FALSE (badItem.getData()->isValid());
    }

    // A MIDI reload is seen through every copy of the shared holder.
    {
        MidiFilePool pool (nullptr, nullptr);
        const auto mid = writeMidi (file ("m.mid"), 2);
        const auto item = pool.loadEntry (fileRef (mid, FileHandlerBase::MidiFiles), FindOrLoadWeak);
        const auto holder = *item.getData();
        ASSERT_EQ (holder.getData().getNumTracks(), 1);
        EXPECT_EQ (holder.getData().getTrack (0)->getNumEvents(), 5); // 4 notes events + end of track

        writeMidi (mid, 4);
        pool.loadEntry (fileRef (mid, FileHandlerBase::MidiFiles), ReloadOrLoadStrong);
        EXPECT_EQ (holder.getData().getTrack (0)->getNumEvents(), 9);

        file ("m.mid").replaceWithText ("garbage");
        pool.loadEntry (fileRef (mid, FileHandlerBase::MidiFiles), ReloadOrLoadStrong);
        EXPECT_EQ (holder.getData().getNumTracks(), 0);
    }

    // Texts: always held by the pool, with an empty metadata object.
    {
        TextPool pool (nullptr, nullptr);
        const auto txt = file ("a.js");
        txt.replaceWithText ("var x = 1;");
        const auto ref = fileRef (txt, FileHandlerBase::AdditionalSourceCode);
        {
            const auto item = pool.loadEntry (ref, LoadNewWeak);
            EXPECT_EQ (item.getData()->getData(), "var x = 1;");
            EXPECT_TRUE (item.getAdditionalData().isObject());
        }
        EXPECT_EQ (pool.getNumLoadedFiles(), 1);
        EXPECT_NE (pool.loadEntry (ref, LoadNewWeak).get(), nullptr);
        EXPECT_EQ (pool.getNumLoadedFiles(), 1);
    }
}

//==============================================================================
/** An image pool that lists none of its entries. */
struct PoolShowingNothing : public ImagePool
{
    PoolShowingNothing() : ImagePool (nullptr, nullptr) {}
    int getNumLoadedFiles() const override { return 0; }
};

TEST_F (PoolTest, TableRowsGiveReferenceSizeAndUseCount)
{
    ImagePool images (nullptr, nullptr);
    AudioSampleBufferPool audio (nullptr, nullptr);
    SampleMapPool maps (nullptr, nullptr);
    MidiFilePool midi (nullptr, nullptr);

    const auto imageRef = fileRef (writePng (file ("256.png"), 256, 256, juce::Colours::red), FileHandlerBase::Images);
    const auto image = images.loadEntry (imageRef, FindOrLoadWeak);

    // Held by the handle and by the pool's strong list.
    const auto audioRef = fileRef (writeWav (file ("stereo.wav"), 44100, 44100.0, 2));
    const auto sound = audio.loadEntry (audioRef, FindOrLoadStrong);

    juce::ValueTree map ("samplemap");
    for (int i = 0; i < 3; ++i)
        map.appendChild (juce::ValueTree ("sample"), nullptr);
    file ("Three.xml").replaceWithText (map.toXmlString());
    const auto mapRef = fileRef (file ("Three.xml"), FileHandlerBase::SampleMaps);
    const std::vector<SampleMapPool::ItemPtr> mapHandles { maps.loadEntry (mapRef), maps.loadEntry (mapRef), maps.loadEntry (mapRef) };

    // Time format 0 counts at 96 ticks a quarter: the last event at tick
    // 49152 gives 49152 x 4 / 96 = 2048 (at the file writer's 480 it would be 409).
    {
        juce::MidiMessageSequence seq;
        seq.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
        seq.addEvent (juce::MidiMessage::noteOff (1, 60), 49152);
        juce::MidiFile m;
        m.setTicksPerQuarterNote (0);
        m.addTrack (seq);
        juce::FileOutputStream out (file ("zero.mid"));
        ASSERT_TRUE (m.writeTo (out, 1));
    }
    const auto midiRef = fileRef (file ("zero.mid"), FileHandlerBase::MidiFiles);
    const auto song = midi.loadEntry (midiRef);
    ASSERT_NE (song.getData(), nullptr);
    ASSERT_EQ (song.getData()->getData().getTimeFormat(), 0);

    struct Case
    {
        const char* what;
        juce::StringArray row;
        PoolReference ref;
        const char* size;
        const char* uses;
    };

    const Case cases[] = {
        { "image", images.getTextDataForId (0), imageRef, "256.0 kB", "1" },        // 256 x 256 x 4 bytes
        { "audio", audio.getTextDataForId (0), audioRef, "344.5 kB", "2" },         // 2 x 44100 x 4 bytes
        { "sample map", maps.getTextDataForId (0), mapRef, "0.0 kB", "3" },        // 3 children
        { "MIDI file", midi.getTextDataForId (0), midiRef, "2.0 kB", "1" },
    };

    for (const auto& c : cases)
    {
        ASSERT_EQ (c.row.size(), 3) << c.what;
        EXPECT_EQ (c.row[0], c.ref.getReferenceString()) << c.what;
        EXPECT_EQ (c.row[1], c.size) << c.what;
        EXPECT_EQ (c.row[2], c.uses) << c.what;
    }

    // The type-free view gives the same rows; out of range gives none.
    EXPECT_EQ (audio.getTableRowText (0), audio.getTextDataForId (0));
    EXPECT_TRUE (images.getTextDataForId (1).isEmpty());
    EXPECT_TRUE (images.getTextDataForId (-1).isEmpty());

    // An entry found by its reference, or by another reference to the same file.
    const auto second = fileRef (writePng (file ("other.png"), 4, 4, juce::Colours::blue), FileHandlerBase::Images);
    auto other = images.loadEntry (second);
    EXPECT_EQ (images.indexOf (imageRef), 0);
    EXPECT_EQ (images.indexOf (second), 1);
    EXPECT_EQ (images.indexOf (fileRef (file ("256.png"), FileHandlerBase::Images)), 0);
    EXPECT_EQ (images.indexOf (fileRef (file ("none.png"), FileHandlerBase::Images)), -1);

    // A weakly listed entry that something else kept alive after its handle
    // went stays in its slot; once it is released too, its row is empty.
    juce::ReferenceCountedObjectPtr<ImagePool::Entry> keeper (other.get());
    other = {};
    ASSERT_EQ (images.getNumLoadedFiles(), 2);
    EXPECT_EQ (images.getTextDataForId (1)[2], "1");
    keeper = nullptr;
    EXPECT_EQ (images.getNumLoadedFiles(), 2);
    EXPECT_TRUE (images.getTextDataForId (1).isEmpty());
    EXPECT_EQ (images.getTextDataForId (0).size(), 3);

    // The count of a pool that overrides it decides what indexOf sees.
    PoolShowingNothing hiding;
    const auto hidden = hiding.loadEntry (imageRef);
    ASSERT_NE (hidden.get(), nullptr);
    EXPECT_EQ (hiding.indexOf (imageRef), -1);
}

//==============================================================================
TEST_F (PoolTest, EmbeddedItemsComeFromTheDataProvider)
{
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "Strings", nullptr);
    map.setProperty ("SaveMode", 2, nullptr);
    map.appendChild (juce::ValueTree ("sample").setProperty ("Root", 60, nullptr), nullptr);
    const auto xml = file ("Strings.xml");
    xml.replaceWithText (map.toXmlString());

    // Write one sample map into a resource file.
    juce::MemoryBlock resource;
    {
        SampleMapPool source (nullptr, nullptr);
        source.loadEntry (fileRef (xml, FileHandlerBase::SampleMaps), FindOrLoadStrongUncached);
        ASSERT_TRUE (source.getDataProvider()->writePool (new juce::MemoryOutputStream (resource, false), nullptr).wasOk());
    }

    test::TestController tc;
    SampleMapPool pool (&tc, nullptr);
    RecordingListener l;
    pool.addListener (&l);
    pool.getDataProvider()->restorePool (new juce::MemoryInputStream (resource, true));

    // A reference naming the file but carrying an embedded item's hash loads
    // from the embedded data.
    const auto byFile = pool.loadEntry (fileRef (xml, FileHandlerBase::SampleMaps), LoadNewUnlisted);
    ASSERT_NE (byFile.get(), nullptr);
    EXPECT_TRUE (byFile.getRef().isEmbeddedReference());
    EXPECT_TRUE (byFile.getData()->isEquivalentTo (map));
    EXPECT_EQ (pool.getNumLoadedFiles(), 0);
    test::pump (20);
    EXPECT_EQ (l.events, juce::StringArray ({ "added" }));

    // Listed embedded loads are kept; a reload expands the item again.
    pool.loadAllFilesFromDataProvider();
    ASSERT_EQ (pool.getNumLoadedFiles(), 1);
    const auto listed = pool.loadEntry (pool.getReference (0), FindOrLoadWeak);
    EXPECT_EQ ((juce::String) listed.getAdditionalData().getProperty ("Sample Mode", {}), "Monolith");
    listed.getData()->setProperty ("ID", "changed", nullptr);
    const auto reloaded = pool.loadEntry (pool.getReference (0), ReloadOrLoadWeak);
    EXPECT_EQ (reloaded.get(), listed.get());
    EXPECT_TRUE (listed.getData()->isEquivalentTo (map));

    // Listed and embedded references are listed once.
    EXPECT_EQ (pool.getListOfAllReferences().size(), 1);

    // An embedded reference the provider doesn't hold: empty handle, no message.
    test::CapturingDebugLog log (tc);
    EXPECT_EQ (pool.loadEntry (PoolReference (&pool, "Nothing", FileHandlerBase::SampleMaps), FindOrLoadWeak).get(),
               nullptr);
    EXPECT_TRUE (log.flushTextRecords().isEmpty());
}

//==============================================================================
/** Writes three items (in the order C, A, B) of a pool type into a resource
    file and checks the reference list of pools restored from it. */
template <class PoolType>
void checkReferenceList (const juce::File& folder, const std::function<void (const juce::File&)>& writeItem,
                         const juce::String& extension, Type type)
{
    const auto fileRefOf = [type] (const juce::File& f)
    {
        return PoolReference (static_cast<MainController*> (nullptr), f.getFullPathName(), type);
    };

    juce::MemoryBlock resource;
    {
        PoolType source (nullptr, nullptr);

        for (auto name : { "C", "A", "B" })
        {
            const auto f = folder.getChildFile (juce::String (name) + extension);
            writeItem (f);
            ASSERT_NE (source.loadEntry (fileRefOf (f), FindOrLoadStrongUncached).get(), nullptr);
        }

        ASSERT_TRUE (source.getDataProvider()->writePool (new juce::MemoryOutputStream (resource, false), nullptr).wasOk());
    }

    const auto names = [] (const juce::Array<PoolReference>& refs)
    {
        juce::StringArray s;

        for (const auto& r : refs)
            s.add (r.getReferenceString().fromLastOccurrenceOf ("/", false, false)
                       .fromLastOccurrenceOf ("}", false, false).upToLastOccurrenceOf (".", false, false));

        return s;
    };

    test::TestController tc;
    PoolType pool (&tc, nullptr);
    ASSERT_TRUE (pool.getDataProvider()->restorePool (new juce::MemoryInputStream (resource, true)).wasOk());
    const auto embedded = pool.getDataProvider()->getListOfAllEmbeddedReferences();
    ASSERT_EQ (names (embedded), juce::StringArray ({ "C", "A", "B" }));

    // Nothing loaded: the provider's order.
    EXPECT_EQ (names (pool.getListOfAllReferences()), juce::StringArray ({ "C", "A", "B" }));

    // Loaded entries first, then the embedded items not loaded.
    auto b = pool.loadEntry (embedded[2], FindOrLoadWeak);
    auto a = pool.loadEntry (embedded[1], FindOrLoadWeak);
    ASSERT_NE (b.get(), nullptr);
    ASSERT_NE (a.get(), nullptr);
    EXPECT_EQ (names (pool.getListOfAllReferences()), juce::StringArray ({ "B", "A", "C" }));

    // A file that isn't embedded comes in the order it was loaded.
    const auto d = folder.getChildFile ("D" + extension);
    writeItem (d);
    auto dItem = pool.loadEntry (fileRefOf (d), FindOrLoadWeak);
    ASSERT_NE (dItem.get(), nullptr);
    EXPECT_FALSE (dItem.getRef().isEmbeddedReference());
    EXPECT_EQ (names (pool.getListOfAllReferences()), juce::StringArray ({ "B", "A", "D", "C" }));

    // Everything embedded loaded: each item once, in the order of the entries.
    pool.loadAllFilesFromDataProvider();
    const auto all = pool.getListOfAllReferences();
    EXPECT_EQ (names (all), juce::StringArray ({ "B", "A", "D", "C" }));
    EXPECT_EQ (all.size(), pool.getNumLoadedFiles());

    // An entry that died is no longer listed.
    dItem.clear();
    EXPECT_EQ (names (pool.getListOfAllReferences()), juce::StringArray ({ "B", "A", "C" }));

    // A pool without embedded items lists exactly its loaded entries.
    PoolType plain (&tc, nullptr);
    auto dAgain = plain.loadEntry (fileRefOf (d), FindOrLoadWeak);
    auto cFile = plain.loadEntry (fileRefOf (folder.getChildFile ("C" + extension)), FindOrLoadWeak);
    EXPECT_EQ (names (plain.getListOfAllReferences()), juce::StringArray ({ "D", "C" }));
}

TEST_F (PoolTest, ReferenceListsHoldLoadedThenEmbeddedItems)
{
    {
        SCOPED_TRACE ("MIDI files");
        checkReferenceList<MidiFilePool> (dir.getFile(), [] (const juce::File& f) { writeMidi (f, 3); }, ".mid",
                                          FileHandlerBase::MidiFiles);
    }
    {
        SCOPED_TRACE ("images");
        checkReferenceList<ImagePool> (dir.getFile(), [] (const juce::File& f) { writePng (f, 4, 3, juce::Colours::red); },
                                       ".png", FileHandlerBase::Images);
    }
}

//==============================================================================
TEST_F (PoolTest, CollectionHoldsTheTypedPoolsOfItsHandler)
{
    const auto root = dir.getFile();
    ASSERT_TRUE (root.getChildFile ("AudioFiles").createDirectory());
    writeWav (root.getChildFile ("AudioFiles/b.wav"), 20, 44100.0);
    writeWav (root.getChildFile ("AudioFiles/a.wav"), 10, 44100.0);

    auto handler = std::make_unique<PoolFolderHandler> (root);
    auto* pools = handler->getPoolCollection();
    ASSERT_NE (pools, nullptr);
    EXPECT_EQ (pools->getParentHandler(), handler.get());

    struct Slot
    {
        Type type;
        bool hasPool;
    };

    for (const auto& s : { Slot { FileHandlerBase::AudioFiles, true }, Slot { FileHandlerBase::Images, true },
                           Slot { FileHandlerBase::SampleMaps, true }, Slot { FileHandlerBase::MidiFiles, true },
                           Slot { FileHandlerBase::Scripts, false }, Slot { FileHandlerBase::AdditionalSourceCode, false },
                           Slot { FileHandlerBase::numSubDirectories, false } })
        EXPECT_EQ (pools->getDataPool (s.type) != nullptr, s.hasPool) << (int) s.type;

    EXPECT_EQ (pools->getTextPool(), nullptr);
    EXPECT_TRUE (pools->getImagePool()->isUsingSharedCache());
    EXPECT_FALSE (pools->getAudioFilePool()->isUsingSharedCache());
    EXPECT_EQ (pools->getAudioFilePool()->getDirectoryId().toString(), "AudioFiles/");

    // Loading the folder lists and keeps every file, with one EntryAdded.
    auto* audio = pools->getAudioFilePool();
    RecordingListener l;
    audio->addListener (&l);
    audio->loadAllFilesFromFolder();
    test::pump (20);
    EXPECT_EQ (audio->getNumLoadedFiles(), 2);
    EXPECT_EQ (l.events, juce::StringArray ({ "added" }));

    const auto handle = audio->loadEntry (fileRef (root.getChildFile ("AudioFiles/a.wav")), FindOnly);
    ASSERT_NE (handle.get(), nullptr);

    // An empty folder empties the pool.
    root.getChildFile ("AudioFiles").deleteRecursively();
    root.getChildFile ("AudioFiles").createDirectory();
    audio->loadAllFilesFromFolder();
    EXPECT_EQ (audio->getNumLoadedFiles(), 0);

    // Handles survive their handler's pools.
    audio->removeListener (&l);
    handler = nullptr;
    EXPECT_EQ (handle.getData()->getNumSamples(), 10);
}

} // namespace
} // namespace orva
