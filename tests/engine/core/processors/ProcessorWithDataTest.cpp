/*
 * Tests the two mix-ins that give a processor lookup tables or an audio file. Small modules
 * combine a processor that does nothing with one mix-in and expose or count what the tests need.
 * The table tests cover the value texts and the merging of index messages. The sample tests write
 * real WAV files to a temporary folder, load them through the project's audio file pool and read
 * back length, range and loop. In a state restore the file is loaded first and the saved range is
 * applied on top of what loading has set.
 */
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <thread>

#include "engine/files/Pool.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/files/AudioSampleProcessor.h"
#include "test-tools/pool-resources/PoolResourceFolders.h"
#include "tests/ScopedProjectHandler.h"
#include "tests/engine/core/TestEngine.h"

namespace
{

using namespace orva;
using orva::test::TestController;

/** The least processor the tests need. */
class DataTestModule : public Processor
{
public:
    DataTestModule (MainController* mc, const juce::String& id) : Processor (mc, id, 1) {}

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "TestModule"; }
    float readAttribute (int) const override { return 0.0f; }
    // There are no children, so both getters answer null for any index and the count below is 0.
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    juce::String getDescription() const override { return "test"; }
    void applyAttribute (int, float) override {}
};

// Has two tables, so that a test can see whether a converter reaches both and which of them was
// displayed last.
class TableModule : public DataTestModule,
                    public LookupTableProcessor
{
public:
    TableModule (MainController* mc, const juce::String& id) : DataTestModule (mc, id), LookupTableProcessor (mc) {}

    Table* getTable (int index) const override
    {
        // The method is const but must return a non-const table, so the cast drops the const of
        // the member. Indices other than 0 and 1 give null.
        return index == 0 ? (Table*) &first : (index == 1 ? (Table*) &second : nullptr);
    }

    // Has to agree with the indices that getTable answers.
    int getNumTables() const override { return 2; }

    SampleLookupTable first, second;
};

// Counts the callbacks of the mix-in, so a test can show that a call triggered no update at all.
class SampleModule : public DataTestModule,
                     public AudioSampleProcessor
{
public:
    // DataTestModule is the first base and is therefore fully built before the mix-in receives
    // this as its processor.
    SampleModule (MainController* mc, const juce::String& id) : DataTestModule (mc, id), AudioSampleProcessor (this) {}

    juce::CriticalSection& getFileLock() const override { return lock; }
    void rangeUpdated() override { ++numRangeUpdates; }
    void newBufferLoaded() override { ++numNewBuffers; }

    int numRangeUpdates = 0, numNewBuffers = 0;
    // Mutable because the const getFileLock hands it out by non-const reference.
    mutable juce::CriticalSection lock;
};

// Counts deliveries, not sends, which makes merged messages visible.
struct CountingListener : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** Writes a mono WAV file; a loop is stored when loopStart is not negative. */
juce::File writeWav (const juce::File& file, int numSamples, double sampleRate, int loopStart = -1, int loopEnd = -1)
{
    // FileOutputStream appends to an existing file, so old content has to go first; the reload
    // test writes the same path twice.
    file.deleteFile();
    juce::StringPairArray metadata;

    if (loopStart >= 0)
    {
        // The WAV writer takes its loop points as text under these keys. Loop0End is the last
        // sample inside the loop, so 1999 is read back as a range ending at 2000.
        metadata.set ("NumSampleLoops", "1");
        metadata.set ("Loop0Type", "0");
        metadata.set ("Loop0Start", juce::String (loopStart));
        metadata.set ("Loop0End", juce::String (loopEnd));
        metadata.set ("MidiUnityNote", "60");
    }

    juce::WavAudioFormat wav;
    // Not deleted here: the writer takes the stream over when it is created.
    auto* stream = new juce::FileOutputStream (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, sampleRate, 1, 16, metadata, 0));

    juce::AudioBuffer<float> buffer (1, numSamples);

    // A repeating ramp of 100 samples from 0 to 99 / 200 = 0.495, which fits into 16 bits without
    // clipping.
    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, (float) (i % 100) / 200.0f);

    // The writer completes the file when it is destroyed at the end of this function, so callers
    // can load the file as soon as the call returns.
    writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    return file;
}

// The members are built in the order written, so the project finds a finished controller, and they
// are destroyed in reverse. TearDown runs before that, while the controller and project still
// exist.
class AudioSampleProcessorTest : public ::testing::Test
{
protected:
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder { juce::File::createTempFile ("ov_audio_sample") };
    // The initialiser is there for its side effect: createTempFile only chooses an unused name,
    // and the directory is made here. It must stay below folder.
    bool created = folder.createDirectory().wasOk();
    TestController tc;
    // Gives the controller a project and with it the pool that modules load from. A controller
    // without one has no pool.
    test::ScopedProjectHandler project { tc };
};

} // namespace

//==============================================================================
TEST (LookupTableProcessorTest, ValueTextConverters)
{
    struct Case
    {
        std::function<juce::String (float)> converter;
        float value;
        const char* expected;
    };

    // The inputs are normalised values. MIDI scales by 127, semitones by 12 (0.1 gives 1.20), and
    // decibels use 20 * log10, so 0.5 is about -6.02. The floor of -100 dB catches 0.000001, which
    // would be -120, as well as zero and negative values, which have no logarithm.
    const Case cases[] = {
        { LookupTableProcessor::getPercentText, 0.256f, "26%" },
        { LookupTableProcessor::getPercentText, 0.125f, "12%" }, // 12.5: ties go to the even neighbour
        { LookupTableProcessor::getPercentText, 0.375f, "38%" },
        { LookupTableProcessor::getPercentText, 0.0f, "0%" },
        { LookupTableProcessor::getMidiValueText, 0.5f, "64" }, // 63.5
        { LookupTableProcessor::getMidiValueText, 1.0f, "127" },
        { LookupTableProcessor::getDecibelText, 0.5f, "-6.0 dB" },
        { LookupTableProcessor::getDecibelText, 1.0f, "0.0 dB" },
        { LookupTableProcessor::getDecibelText, 0.000001f, "-100.0 dB" },
        { LookupTableProcessor::getDecibelText, 0.0f, "-100.0 dB" },
        { LookupTableProcessor::getDecibelText, -0.5f, "-100.0 dB" },
        { LookupTableProcessor::getSemitoneText, 0.5f, "6.00 st" },
        { LookupTableProcessor::getSemitoneText, 0.1f, "1.20 st" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.converter (c.value), c.expected) << c.value;
}

// Exactly one living user supplies the converter for both tables. With none, or with more than
// one, the default applies, since the tables could not suit all users at once.
TEST (LookupTableProcessorTest, TablesGetTheSingleRegisteredConverterElseTheDefault)
{
    TestController tc;
    TableModule owner (&tc, "owner");
    // Held by pointer so that it can be destroyed in the middle of the test.
    auto user1 = std::make_unique<DataTestModule> (&tc, "user1");
    DataTestModule user2 (&tc, "user2");

    auto texts = [&] { return owner.first.getYValueText (0.5f) + "|" + owner.second.getYValueText (0.5f); };

    // With nothing registered the update has to be called by hand. The registrations below apply
    // their result to the tables themselves.
    owner.updateValueTextConverters();
    EXPECT_EQ (texts(), "50%|50%");

    owner.registerValueTextConverter (LookupTableProcessor::getSemitoneText, user1.get());
    EXPECT_EQ (texts(), "6.00 st|6.00 st");

    // A second registration of the same processor replaces its first one.
    owner.registerValueTextConverter (LookupTableProcessor::getMidiValueText, user1.get());
    EXPECT_EQ (owner.getNumRegisteredConverters(), 1);
    EXPECT_EQ (texts(), "64|64");

    // Two users: the default converter.
    owner.registerValueTextConverter (LookupTableProcessor::getDecibelText, &user2);
    EXPECT_EQ (texts(), "50%|50%");

    // The owner itself replaces the default converter.
    owner.registerValueTextConverter (LookupTableProcessor::getSemitoneText, &owner);
    EXPECT_EQ (texts(), "6.00 st|6.00 st");
    // The owner is not counted as a user: there are still two, so the default applies, which is
    // now the semitone text.
    EXPECT_EQ (owner.getNumRegisteredConverters(), 2);

    // A registration whose processor is gone is dropped by the next one.
    user1 = nullptr;
    owner.registerValueTextConverter (LookupTableProcessor::getDecibelText, &user2);
    // The entry of user1 is dropped and user2 replaces its own, so one user remains. Its decibel
    // text now takes precedence over the owner's default.
    EXPECT_EQ (owner.getNumRegisteredConverters(), 1);
    EXPECT_EQ (texts(), "-6.0 dB|-6.0 dB");
}

TEST (LookupTableProcessorTest, IndexMessagesArePooledAndKeepTheLastPosition)
{
    TestController tc;
    TableModule owner (&tc, "owner");
    CountingListener listener;
    owner.getTableChangeBroadcaster().addChangeListener (&listener);

    EXPECT_EQ (owner.getLastDisplayedTable(), nullptr);

    // From an audio thread: many positions, one delivery, the last one kept.
    std::thread audio ([&] {
        for (int i = 0; i <= 1000; ++i)
            owner.sendTableIndexChangeMessage (false, &owner.second, (float) i / 1000.0f);
    });

    // Reads the index while the other thread is still storing positions. The loop is bound to end
    // because the last position sent is 1.0.
    while (owner.getLastDisplayedIndex() < 0.5f)
        std::this_thread::yield();

    audio.join();

    // All 1001 messages have been sent without a delivery. The timer callback is invoked by hand
    // to flush them, and the listener is called once for the whole batch.
    EXPECT_EQ (listener.count, 0);
    tc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (listener.count, 1);
    EXPECT_EQ (owner.getLastDisplayedTable(), &owner.second);
    EXPECT_FLOAT_EQ (owner.getLastDisplayedIndex(), 1.0f);

    // Synchronous on the message thread: delivered at once.
    owner.sendTableIndexChangeMessage (true, &owner.first, 0.25f);
    // No timer callback was needed for this second delivery.
    EXPECT_EQ (listener.count, 2);
    EXPECT_EQ (owner.getLastDisplayedTable(), &owner.first);

    // A table the module doesn't own is never handed out.
    SampleLookupTable foreign;
    owner.sendTableIndexChangeMessage (true, &foreign, 0.5f);
    // The answer is null, not the table that was displayed before.
    EXPECT_EQ (owner.getLastDisplayedTable(), nullptr);

    // The listener is destroyed before the owner, so it is taken off the broadcaster first.
    owner.getTableChangeBroadcaster().removeChangeListener (&listener);
}

//==============================================================================
TEST_F (AudioSampleProcessorTest, LoadingSetsTheWholeRangeAndRangesAreLimited)
{
    // Length and sample rate differ, so a mix-up of the two would be noticed.
    const auto file = writeWav (folder.getChildFile ("a.wav"), 44100, 48000.0);
    SampleModule m (&tc, "m");

    // -1 means that no file is loaded.
    EXPECT_EQ (m.getSampleRateOfLoadedFile(), -1.0);
    m.setLoadedFile (file.getFullPathName());

    EXPECT_EQ (m.getTotalLength(), 44100);
    EXPECT_EQ (m.getRange(), juce::Range<int> (0, 44100));
    EXPECT_EQ (m.getRangeLength(), 44100);
    EXPECT_EQ (m.getSampleRateOfLoadedFile(), 48000.0);
    EXPECT_FALSE (m.isLoopEnabled());
    EXPECT_EQ (m.getLoopRange(), juce::Range<int>());
    EXPECT_EQ (m.numNewBuffers, 1);

    struct Case
    {
        juce::Range<int> requested, expected;
    };

    // The cases run on one module, each starting from the range the previous one left. The end is
    // limited to the buffer first and the start to that end, so { 50000, 60000 } becomes { 44100,
    // 44100 }. A request with equal ends is ignored, but one that only becomes empty through
    // limiting is applied.
    const Case cases[] = {
        { { 100, 100 }, { 0, 44100 } },     // equal ends: ignored
        { { 0, 10000000 }, { 0, 44100 } },  // end limited to the buffer
        { { 1000, 2000 }, { 1000, 2000 } },
        { { 50000, 60000 }, { 44100, 44100 } }, // start moved down to the limited end
        { { -500, 300 }, { 0, 300 } },      // nothing before the buffer
    };

    for (const auto& c : cases)
    {
        m.setRange (c.requested);
        EXPECT_EQ (m.getRange(), c.expected) << c.requested.getStart() << " " << c.requested.getEnd();
        EXPECT_EQ (m.getRangeLength(), c.expected.getLength());
    }

    // The same reference again changes nothing.
    const auto updates = m.numRangeUpdates;
    m.setLoadedFile (file.getFullPathName());
    EXPECT_EQ (m.numRangeUpdates, updates);
    // This is still the range of the last case; a real load would have set it back to { 0, 44100
    // }.
    EXPECT_EQ (m.getRange(), juce::Range<int> (0, 300));
}

TEST_F (AudioSampleProcessorTest, LoopMetadataSetsTheLoopAndTheRangeEndInsideTheFile)
{
    struct Case
    {
        const char* name;
        int length, loopStart, loopEnd;      // as the file's metadata has them, the end inclusive
        juce::Range<int> loop, range;
    };

    // The metadata's inclusive end becomes an exclusive one: 1999 turns into 2000. The range runs
    // from the start of the file to the end of the loop, so it covers 2000 of the 44100 samples.
    // In the second case the end is cut to the length of 1000 while the start of 800 stays.
    const Case cases[] = {
        { "loop.wav", 44100, 1000, 1999, { 1000, 2000 }, { 0, 2000 } },
        { "badloop.wav", 1000, 800, 5000, { 800, 1000 }, { 0, 1000 } },   // loop points beyond the file stay inside it
    };

    const auto plain = writeWav (folder.getChildFile ("plain.wav"), 500, 44100.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeWav (folder.getChildFile (c.name), c.length, 44100.0, c.loopStart, c.loopEnd);
        SampleModule m (&tc, "m");

        m.setLoadedFile (file.getFullPathName());

        EXPECT_TRUE (m.isLoopEnabled());
        EXPECT_EQ (m.getLoopRange(), c.loop);
        EXPECT_EQ (m.getRange(), c.range);
        EXPECT_EQ (m.getRangeLength(), c.range.getLength());

        // A file without a loop clears it again.
        m.setLoadedFile (plain.getFullPathName());
        EXPECT_FALSE (m.isLoopEnabled());
        EXPECT_EQ (m.getLoopRange(), juce::Range<int>());
    }
}

TEST_F (AudioSampleProcessorTest, StateRoundTrip)
{
    const auto file = writeWav (folder.getChildFile ("state.wav"), 44100, 44100.0, 1000, 1999);
    SampleModule m (&tc, "m");
    m.setLoadedFile (file.getFullPathName());
    // Differs from { 0, 2000 }, the range that loading this file sets, so a restored { 100, 1500 }
    // can only come from the state.
    m.setRange ({ 100, 1500 });

    juce::ValueTree v ("Processor");
    // The qualified call runs the mix-in's own export, which adds its properties to the tree
    // passed in.
    m.AudioSampleProcessor::exportAsValueTree (v);

    // Stops the test on a wrong count, so the loop below stays within the properties. It also pins
    // their order.
    ASSERT_EQ (v.getNumProperties(), 5);
    const char* order[] = { "FileName", "min", "max", "loopStart", "loopEnd" };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (v.getPropertyName (i).toString(), order[i]);

    EXPECT_EQ (v["FileName"].toString(), file.getFullPathName());
    EXPECT_EQ ((int) v["min"], 100);
    EXPECT_EQ ((int) v["max"], 1500);
    // The loop is stored with its exclusive end, unlike in the file's metadata.
    EXPECT_EQ ((int) v["loopStart"], 1000);
    EXPECT_EQ ((int) v["loopEnd"], 2000);

    SampleModule restored (&tc, "r");
    restored.AudioSampleProcessor::restoreFromValueTree (v);
    EXPECT_EQ (restored.getFileName(), file.getFullPathName());
    EXPECT_EQ (restored.getRange(), juce::Range<int> (100, 1500));
    // The loop comes from the file, not from the state.
    EXPECT_EQ (restored.getLoopRange(), juce::Range<int> (1000, 2000));

    // "max" below "min": the range (min, min) is ignored, loading's range stays.
    v.setProperty ("max", 50, nullptr);
    SampleModule inverted (&tc, "i");
    inverted.AudioSampleProcessor::restoreFromValueTree (v);
    // Loading ends the range at the loop end, hence 2000 and not 44100.
    EXPECT_EQ (inverted.getRange(), juce::Range<int> (0, 2000));

    // Missing keys: nothing loaded, nothing out of bounds.
    SampleModule empty (&tc, "e");
    empty.AudioSampleProcessor::restoreFromValueTree (juce::ValueTree ("Processor"));
    EXPECT_EQ (empty.getTotalLength(), 0);
    EXPECT_EQ (empty.getRange(), juce::Range<int>());
}

TEST_F (AudioSampleProcessorTest, FoldersMissingFilesAndBadReferencesUnload)
{
    // Every module loads this looped file first. The checks below therefore show that length, rate
    // and loop are cleared, not that they were never set.
    const auto file = writeWav (folder.getChildFile ("b.wav"), 1000, 44100.0, 100, 199);
    const auto notAudio = folder.getChildFile ("text.wav");
    notAudio.replaceWithText ("not a wave file");

    const juce::String references[] = {
        folder.getFullPathName(),                                  // a folder
        folder.getChildFile ("missing.wav").getFullPathName(),     // no such file
        notAudio.getFullPathName(),                                // unreadable
        "relative/path.wav",                                       // invalid
        "",                                                        // empty
    };

    for (const auto& ref : references)
    {
        SampleModule m (&tc, "m");
        m.setLoadedFile (file.getFullPathName());
        ASSERT_EQ (m.getTotalLength(), 1000);

        juce::ValueTree v ("Processor");
        v.setProperty ("FileName", ref, nullptr);
        // The tree has no "min" or "max", so the outcome depends on the reference alone.
        m.AudioSampleProcessor::restoreFromValueTree (v);

        // A reference that can't be loaded doesn't keep the previous file: the module ends up as
        // if nothing had ever been loaded.
        EXPECT_EQ (m.getTotalLength(), 0) << ref;
        EXPECT_EQ (m.getBuffer(), nullptr) << ref;
        EXPECT_EQ (m.getRangeLength(), 0) << ref;
        EXPECT_EQ (m.getSampleRateOfLoadedFile(), -1.0) << ref;
        EXPECT_FALSE (m.isLoopEnabled()) << ref;
        EXPECT_EQ (m.getLoopRange(), juce::Range<int>()) << ref;
    }
}

TEST_F (AudioSampleProcessorTest, ModulesShareTheProjectsAudioFilePool)
{
    const auto file = writeWav (folder.getChildFile ("a.wav"), 1000, 44100.0);
    SampleModule a (&tc, "a");
    SampleModule b (&tc, "b");
    a.setLoadedFile (file.getFullPathName());
    b.setLoadedFile (file.getFullPathName());

    auto* pool = project.getPools().getAudioFilePool();
    EXPECT_EQ (AudioSampleProcessor::getAudioFilePool (&tc), pool);
    // Two loads of the same file make one pool entry. Both modules point to the same buffer, so
    // the samples are in memory once.
    EXPECT_EQ (pool->getNumLoadedFiles(), 1);
    ASSERT_NE (a.getBuffer(), nullptr);
    EXPECT_EQ (a.getBuffer(), b.getBuffer());

    // Without a project there is no pool, and nothing loads.
    TestController bare;
    SampleModule c (&bare, "c");
    c.setLoadedFile (file.getFullPathName());
    EXPECT_EQ (AudioSampleProcessor::getAudioFilePool (&bare), nullptr);
    EXPECT_EQ (c.getBuffer(), nullptr);
}

TEST_F (AudioSampleProcessorTest, EmbeddedAudioFilesReachModules)
{
    // The product's audio files, restored into the project's pool as the frontend does.
    const auto source = folder.getChildFile ("AudioFiles");
    ASSERT_TRUE (source.createDirectory().wasOk());
    writeWav (source.getChildFile ("loop.wav"), 700, 48000.0);
    const auto resources = folder.getChildFile ("AudioResources.dat");
    ASSERT_TRUE (PoolResourceFolders::writeResourceFile (FileHandlerBase::AudioFiles, source, resources).wasOk());
    // With the folder gone, the load below can only be served from the packed resource file.
    source.deleteRecursively();

    auto* pool = project.getPools().getAudioFilePool();
    // release gives up the unique_ptr's ownership and passes the stream on to the data provider.
    pool->getDataProvider()->restorePool (resources.createInputStream().release());

    SampleModule m (&tc, "m");
    m.setLoadedFile ("{PROJECT_FOLDER}loop.wav");
    EXPECT_EQ (m.getTotalLength(), 700);
    EXPECT_EQ (m.getSampleRateOfLoadedFile(), 48000.0);
    // The module keeps the reference as it was given, with the placeholder, instead of a resolved
    // path.
    EXPECT_EQ (m.getFileName(), "{PROJECT_FOLDER}loop.wav");
}

TEST_F (AudioSampleProcessorTest, ReloadedEntriesArePickedUp)
{
    const auto file = writeWav (folder.getChildFile ("c.wav"), 1000, 44100.0);
    SampleModule m (&tc, "m");
    SampleModule other (&tc, "o");
    m.setLoadedFile (file.getFullPathName());
    other.setLoadedFile (writeWav (folder.getChildFile ("d.wav"), 300, 44100.0).getFullPathName());

    auto* pool = AudioSampleProcessor::getAudioFilePool (&tc);
    ASSERT_NE (pool, nullptr);
    // One listener for each module that has a file loaded.
    EXPECT_EQ (pool->getNumListeners(), 2);

    // The path stays the same while length and sample rate change, so the module can be told apart
    // from one that still uses the cached data.
    writeWav (file, 2000, 22050.0);
    const PoolReference ref (&tc, file.getFullPathName(), FileHandlerBase::AudioFiles);
    // Forces the pool to read the file again although it already has an entry. m follows through
    // its pool listener, without another call to setLoadedFile.
    ASSERT_NE (pool->loadEntry (ref, ReloadOrLoadWeak).get(), nullptr);

    EXPECT_EQ (m.getTotalLength(), 2000);
    EXPECT_EQ (m.getRange(), juce::Range<int> (0, 2000));
    EXPECT_EQ (m.getSampleRateOfLoadedFile(), 22050.0);
    // other listens to the same pool but uses a different entry, so it keeps its 300 samples.
    EXPECT_EQ (other.getTotalLength(), 300);

    // Unloading stops listening.
    m.setLoadedFile ({});
    EXPECT_EQ (pool->getNumListeners(), 1);
}
