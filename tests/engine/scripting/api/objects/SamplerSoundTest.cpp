// The script's handle to a sampler sound, against a sampler that plays a
// sample of two stereo microphone files the test writes (or a monolith set):
// its properties, its audio read and written, and copies in the sample map.

#include <gtest/gtest.h>

#include <limits>

#include "engine/sampler/SampleMap.h"
#include "engine/scripting/api/objects/ScriptingSamplerSound.h"
#include "test-tools/sample-sets/SampleSetWriter.h"
#include "tests/MessageLoop.h"
#include "tests/engine/scripting/api/objects/ObjectTestRig.h"

namespace orva
{
namespace
{

using ScriptingObjects::ScriptingSamplerSound;
using test::ReportCatcher;
using test::samplesOf;

// Loads a small sample map into the rig's sampler, wraps its sound in a script handle and compares
// what the handle reads, writes and reports with signals that can be computed again. The file
// number passed to the signal functions tells the audio apart: 0 and 1 are the original microphone
// files, 2 is the mono file, and 5 and 6 are replacements. A test first loads a map and then asks
// for a handle, as the handle is made from the sampler's current sound. Results are checked both
// by direct calls and through script code that sees the handle under a name.
constexpr int soundLength = 500;

// Describes the mapping but no audio: the caller adds either a FileName property or one child per
// microphone file. A key of 60 covers the keys 60 to 64 at all velocities.
juce::ValueTree sampleNode (int key)
{
    juce::ValueTree s ("sample");
    s.setProperty ("Root", key, nullptr);
    s.setProperty ("LoKey", key, nullptr);
    s.setProperty ("HiKey", key + 4, nullptr);
    s.setProperty ("LoVel", 0, nullptr);
    s.setProperty ("HiVel", 127, nullptr);
    s.setProperty ("RRGroup", 1, nullptr);
    return s;
}

// The returned var shares ownership of the buffer, so the buffer outlives the local pointer. An
// empty vector gives a buffer of length 0, which one of the refused cases relies on.
juce::var bufferOf (const std::vector<float>& values)
{
    juce::VariantBuffer::Ptr b (new juce::VariantBuffer ((int) values.size()));

    for (size_t i = 0; i < values.size(); ++i)
        b->setSample ((int) i, values[i]);

    return juce::var (b.get());
}

/** The channel of a test signal as a buffer of its own. */
juce::var signalBuffer (int file, int channel, int numSamples)
{
    // The values come from the function that makeSignal uses too, so the buffer for file 5,
    // channel 1 equals channel 1 of makeSignal (5, 2, numSamples).
    std::vector<float> v ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
        v[(size_t) i] = test::signalValue (file, channel, i);

    return bufferOf (v);
}

// Compares files as a whole, header included, so that even a rewrite with the same audio but a
// different header would show.
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData (m);
    return m;
}

/** A sampler with one sample of two stereo mic files ("Close", "Far"). */
struct ScriptSamplerSound : public ::testing::Test
{
    ScriptSamplerSound()
    {
        closeFile = test::writeWav (folder.getChildFile ("close.wav"), test::makeSignal (0, 2, soundLength));
        farFile = test::writeWav (folder.getChildFile ("far.wav"), test::makeSignal (1, 2, soundLength));
    }

    // Sounds of files use the project's sound pool, and the script's handles
    // keep theirs: both go before the rig's project does (as the program's
    // module tree goes before its file handler).
    ~ScriptSamplerSound() override
    {
        // Rendering ends first, so that the modules and the map are taken apart with no audio
        // running. Removing the script then lets go of the handles it was given.
        rig.stopRendering();
        rig.sampler->getMidiProcessorChain()->getHandler()->remove (script);

        // Range and loop changes wait for the message thread, holding their sounds.
        rig.sampler->getSampleMap()->getNotifier().applyDeferredChanges();
        // Clearing comes last: by now neither the script nor a pending change holds a sound, and
        // the map gives up its own.
        rig.sampler->getSampleMap()->clear (juce::dontSendNotification);
    }

    // A failed ASSERT leaves just the function it stands in, which is why these loading helpers
    // return void and why the calling test carries on after a failure here.
    void loadMap (const juce::ValueTree& map)
    {
        const auto r = rig.sampler->getSampleMap()->loadFromValueTree (map);
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    }

    void loadTwoMicSample()
    {
        juce::ValueTree map ("samplemap");
        map.setProperty ("ID", "Mics", nullptr);
        map.setProperty ("SaveMode", 0, nullptr);
        map.setProperty ("MicPositions", "Close;Far;", nullptr);

        auto s = sampleNode (60);

        // The order of the files has to match the names in MicPositions. It also fixes the order
        // of the buffers: close left, close right, far left, far right.
        for (const auto& f : { closeFile, farFile })
        {
            juce::ValueTree mic ("file");
            mic.setProperty ("FileName", f.getFullPathName(), nullptr);
            s.appendChild (mic, nullptr);
        }

        map.appendChild (s, nullptr);
        loadMap (map);
        ASSERT_EQ (rig.sampler->getNumSounds(), 1);
        ASSERT_EQ (rig.sampler->getSamplerSound (0)->getNumMicSounds(), 2);
    }

    void loadMonoSample()
    {
        monoFile = test::writeWav (folder.getChildFile ("mono.wav"), test::makeSignal (2, 1, soundLength));

        juce::ValueTree map ("samplemap");
        map.setProperty ("ID", "Mono", nullptr);
        map.setProperty ("SaveMode", 0, nullptr);
        auto s = sampleNode (60);
        // With a single microphone the file name sits on the sample node itself, and the map names
        // no positions.
        s.setProperty ("FileName", monoFile.getFullPathName(), nullptr);
        map.appendChild (s, nullptr);
        loadMap (map);
        ASSERT_EQ (rig.sampler->getNumSounds(), 1);
    }

    /** A new handle to the sampler's sound at the index. */
    juce::ReferenceCountedObjectPtr<ScriptingSamplerSound> handle (int index = 0)
    {
        // Each call makes a fresh handle, owned by the returned pointer. A handle used as a
        // temporary lives until the end of its statement, so a test that needs it for longer keeps
        // the pointer.
        return new ScriptingSamplerSound (script, rig.sampler, rig.sampler->getSamplerSound (index));
    }

    // The rig has to be declared first, since the script and the folder below are initialised from
    // it. It is therefore also destroyed after them.
    test::ModuleScriptRig rig;
    test::ObjectScriptProcessor* script = test::addObjectScript (rig, rig.sampler);
    juce::File folder = rig.project.samples.getChildFile ("wav");
    juce::File closeFile, farFile, monoFile;
    ReportCatcher reports;
};

//==============================================================================
TEST_F (ScriptSamplerSound, BufferArrayHoldsEveryChannelOfEveryMicPosition)
{
    loadTwoMicSample();
    auto h = handle();

    const auto buffers = h->loadIntoBufferArray();
    ASSERT_TRUE (buffers.isArray());
    ASSERT_EQ (buffers.size(), 4);

    const auto close = test::makeSignal (0, 2, soundLength);
    const auto far = test::makeSignal (1, 2, soundLength);
    // The buffers lie flat in one array at position * 2 + channel, so the far right channel is at
    // index 3.
    const std::vector<float> expected[] = { samplesOf (close, 0), samplesOf (close, 1), samplesOf (far, 0), samplesOf (far, 1) };

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        auto* b = dynamic_cast<juce::VariantBuffer*> (buffers[i].getObject());
        ASSERT_NE (b, nullptr);
        EXPECT_EQ (samplesOf (*b), expected[i]);
    }

    // The object has to be added before the code runs, because a script sees new objects from its
    // next compilation on.
    script->addObject ("sample", h.get());
    EXPECT_EQ (script->run ("Test.record(sample.loadIntoBufferArray().length);"), "4");
}

TEST_F (ScriptSamplerSound, BufferArrayOfAMonoFileAndOfAStereoMonolith)
{
    loadMonoSample();
    const auto mono = handle()->loadIntoBufferArray();
    ASSERT_EQ (mono.size(), 1);
    EXPECT_EQ (samplesOf (*dynamic_cast<juce::VariantBuffer*> (mono[0].getObject())),
               samplesOf (test::makeSignal (2, 1, soundLength), 0));

    // The second half loads a monolith set into the same sampler. The new map replaces the mono
    // sample, so there is again one sound.
    samplesets::SampleSetSpec layout;
    layout.id = "StereoMonolith";
    layout.channelsPerMic = 2;
    layout.micPositions = { "Close", "Far" };
    samplesets::SampleSpec s;
    s.length = soundLength;
    layout.samples = { s };
    const auto set = samplesets::writeSampleSet (layout, rig.project.samples);
    loadMap (set.sampleMap.createCopy());
    ASSERT_EQ (rig.sampler->getNumSounds(), 1);

    const auto buffers = handle()->loadIntoBufferArray();
    ASSERT_EQ (buffers.size(), 4);

    for (int mic = 0; mic < 2; ++mic)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE (juce::String (mic) + " " + juce::String (channel));
            auto* b = dynamic_cast<juce::VariantBuffer*> (buffers[mic * 2 + channel].getObject());
            ASSERT_NE (b, nullptr);
            EXPECT_EQ (samplesOf (*b), set.get (0, mic).toFloat (channel));
        }
    }
}

TEST_F (ScriptSamplerSound, ReplaceAudioFileRefusesAndChangesNoFile)
{
    loadTwoMicSample();
    auto h = handle();

    const auto closeBefore = bytesOf (closeFile);
    const auto farBefore = bytesOf (farFile);

    // Makes a buffer of the right length, so that each case below differs from a valid call in one
    // respect.
    const auto full = [] (int file, int channel) { return signalBuffer (file, channel, soundLength); };

    struct Case
    {
        const char* name;
        juce::var argument;
        const char* report;
    };

    // The wrong entry comes late in most arrays, after buffers that would be fine by themselves.
    // This shows that the whole array is checked before the first file is touched. The short
    // buffer has 500 - 10 = 490 samples, which is the number in its report.
    const Case cases[] = {
        { "a buffer instead of an array", full (5, 0), "You need to pass in an array of buffers." },
        { "three buffers for four channels", juce::Array<juce::var> { full (5, 0), full (5, 1), full (6, 0) },
          "Channel amount doesn't match." },
        { "a short second buffer of the second position",
          juce::Array<juce::var> { full (5, 0), full (5, 1), full (6, 0), signalBuffer (6, 1, soundLength - 10) },
          "channel length mismatch: 490, Expected: 500" },
        { "a number among the buffers", juce::Array<juce::var> { full (5, 0), full (5, 1), 3, full (6, 1) },
          "Invalid channel data at index 2" },
        { "an empty buffer", juce::Array<juce::var> { full (5, 0), full (5, 1), full (6, 0), bufferOf ({}) },
          "Invalid channel data at index 3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Reports add up over calls, so without clearing them a text from an earlier case could
        // satisfy the check of a later one.
        ReportCatcher::clear();
        EXPECT_FALSE (h->replaceAudioFile (c.argument));
        EXPECT_TRUE (ReportCatcher::get().contains (c.report)) << ReportCatcher::get().joinIntoString (" / ");
        EXPECT_TRUE (bytesOf (closeFile) == closeBefore);
        EXPECT_TRUE (bytesOf (farFile) == farBefore);
    }

    // The same through the script's call.
    script->addObject ("sample", h.get());
    // Here the array has the right number of entries, but they are numbers instead of buffers. The
    // returned false is recorded as "0".
    EXPECT_EQ (script->run ("Test.record(sample.replaceAudioFile([1, 2, 3, 4]));"), "0");
    EXPECT_TRUE (bytesOf (closeFile) == closeBefore);
}

TEST_F (ScriptSamplerSound, ReplaceAudioFileWritesEveryPosition)
{
    loadTwoMicSample();

    // The far right channel is longer: it is written with the first buffer's soundLength.
    const juce::Array<juce::var> buffers { signalBuffer (5, 0, soundLength), signalBuffer (5, 1, soundLength),
                                           signalBuffer (6, 0, soundLength), signalBuffer (6, 1, soundLength + 7) };

    // A buffer that is too long is reported but still written, unlike a short one, which makes the
    // call fail. The length in the report is 500 + 7 = 507.
    EXPECT_TRUE (handle()->replaceAudioFile (buffers));
    EXPECT_TRUE (ReportCatcher::get().contains ("channel length mismatch: 507, Expected: 500"));

    const auto close = test::readWav (closeFile);
    const auto far = test::readWav (farFile);
    ASSERT_EQ (close.getNumSamples(), soundLength);
    ASSERT_EQ (far.getNumSamples(), soundLength);

    // A signal value depends on the file, channel and index but not on the length, so the first
    // 500 samples of the longer buffer equal a signal made with 500.
    const auto expectedClose = test::makeSignal (5, 2, soundLength);
    const auto expectedFar = test::makeSignal (6, 2, soundLength);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (samplesOf (close, c), samplesOf (expectedClose, c));
        EXPECT_EQ (samplesOf (far, c), samplesOf (expectedFar, c));
    }

    // The sound reads the new audio.
    const auto readBack = handle()->loadIntoBufferArray();
    ASSERT_EQ (readBack.size(), 4);
    // Index 3 is the far right channel, the one whose buffer was cut to the common length.
    EXPECT_EQ (samplesOf (*dynamic_cast<juce::VariantBuffer*> (readBack[3].getObject())), samplesOf (expectedFar, 1));
}

TEST_F (ScriptSamplerSound, AFailedWriteGivesTheFilesWrittenBeforeItTheirContentBack)
{
    loadTwoMicSample();
    // Taken before the call, since the close file is rewritten and then restored: equal bytes at
    // the end mean that the first position was rolled back after the second one failed.
    const auto closeBefore = bytesOf (closeFile);

    // The far file can't be read any more: its rewrite fails after the close one was written.
    farFile.replaceWithText ("no audio");

    const juce::Array<juce::var> buffers { signalBuffer (5, 0, soundLength), signalBuffer (5, 1, soundLength),
                                           signalBuffer (6, 0, soundLength), signalBuffer (6, 1, soundLength) };

    // The buffers themselves are valid in number and length, so the failure has to come from the
    // far file and not from the checks on the arguments.
    EXPECT_FALSE (handle()->replaceAudioFile (buffers));
    EXPECT_TRUE (ReportCatcher::get().contains ("Error writing sample " + farFile.getFullPathName()))
        << ReportCatcher::get().joinIntoString (" / ");
    EXPECT_TRUE (bytesOf (closeFile) == closeBefore);
    EXPECT_EQ (farFile.loadFileAsString(), "no audio");

    // No backup is left beside the files.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST_F (ScriptSamplerSound, MonolithSamplesAreNeverWritten)
{
    samplesets::SampleSetSpec layout;
    layout.id = "Monolith";
    samplesets::SampleSpec s;
    s.length = soundLength;
    layout.samples = { s };
    const auto set = samplesets::writeSampleSet (layout, rig.project.samples);
    loadMap (set.sampleMap.createCopy());
    ASSERT_EQ (set.monolithFiles.size(), 1);

    const auto before = bytesOf (set.monolithFiles[0]);
    // The buffer has the sample's length, and the report checked below names the monolith as the
    // reason for the refusal.
    EXPECT_FALSE (handle()->replaceAudioFile (juce::Array<juce::var> { signalBuffer (5, 0, soundLength) }));
    EXPECT_TRUE (ReportCatcher::get().contains ("Can't write to monolith files"));
    EXPECT_TRUE (bytesOf (set.monolithFiles[0]) == before);
}

//==============================================================================
TEST_F (ScriptSamplerSound, PropertiesByIndex)
{
    loadMonoSample();
    auto h = handle();
    // The tree shares its data with the sound, so changes made through the handle show up in it
    // without fetching it again.
    const auto tree = rig.sampler->getSamplerSound (0)->getData();

    EXPECT_EQ ((int) h->get (0), 0) << "ID is the map index, though no constant names it";
    EXPECT_EQ ((int) h->get (4), 60);
    EXPECT_EQ (h->get (1).toString(), monoFile.getFullPathName());
    EXPECT_EQ (h->valueText(), monoFile.getFullPathName());

    // The script part below records 22 for Reversed, so 23 is the first index after that property.
    // The other two are far above the range and below zero.
    for (int outside : { 23, 99, -1 })
    {
        SCOPED_TRACE (outside);
        EXPECT_TRUE (h->get (outside).isVoid());

        // The count is compared because reading the property back would not reveal an entry stored
        // under an empty name.
        const auto numProperties = tree.getNumProperties();
        h->set (outside, 5);
        EXPECT_EQ (tree.getNumProperties(), numProperties) << "no nameless property";
    }

    // Script values pass the property's range: the sound makes integers of them.
    struct Limit
    {
        int index;
        juce::var value;
        const char* property;
        double stored;
    };

    // Values beyond a property's range are stored as the nearest limit: a volume of 1000 becomes
    // 18, and a sample start of 1.0e12 becomes the largest int instead of overflowing in the
    // conversion.
    const Limit limits[] = {
        { 8, -6.0, "Volume", -6.0 },
        { 8, 1000.0, "Volume", 18.0 },
        { 8, -1.0e300, "Volume", -100.0 },
        { 4, -5, "LoKey", 0.0 },
        { 3, 300, "HiKey", 127.0 },
        { 9, 250.5, "Pan", 100.0 },
        { 12, 1.0e12, "SampleStart", (double) std::numeric_limits<int>::max() },
        { 12, -40, "SampleStart", 0.0 },
    };

    for (const auto& l : limits)
    {
        SCOPED_TRACE (l.property + juce::String (" ") + l.value.toString());
        h->set (l.index, l.value);
        EXPECT_EQ ((double) tree.getProperty (l.property), l.stored);
    }

    // Sets a known value other than 0, so that a NaN or an infinity turned into 0 or into a limit
    // would be noticed.
    h->set (12, 100);

    for (const auto notANumber : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        ReportCatcher::clear();
        h->set (12, notANumber);
        EXPECT_EQ ((int) tree.getProperty ("SampleStart"), 100);
        EXPECT_TRUE (ReportCatcher::get().contains ("Invalid value for SampleStart"));
    }

    // The limit cases left LoKey at 0. It goes back to 60 here, and the script part below expects
    // to read that value.
    h->set (4, 60);
    h->set (8, -6.0);

    // The var made from this pointer in the call to setFromJSON takes over ownership of the
    // object.
    auto* json = new juce::DynamicObject();
    json->setProperty ("Pitch", 12);
    json->setProperty ("Pan", -20);
    json->setProperty ("Root", 1000);
    h->setFromJSON (juce::var (json));
    EXPECT_EQ ((int) tree.getProperty ("Pitch"), 12);
    EXPECT_EQ ((int) tree.getProperty ("Pan"), -20);
    // Values from JSON pass the same limits as those given to set(): 1000 is stored as 127.
    EXPECT_EQ ((int) tree.getProperty ("Root"), 127);

    const auto numProperties = tree.getNumProperties();
    // A plain number is no JSON object, so nothing may be added.
    h->setFromJSON (5);
    EXPECT_EQ (tree.getNumProperties(), numProperties);

    // The constants and the methods by name, as a script sees them.
    script->addObject ("sample", h.get());
    // The recorded values are, in order, the index of FileName, the index of Reversed, the HiKey
    // just set, LoKey read after deleteSample, and the comparison for an index far beyond the int
    // range, where true is recorded as 1.
    EXPECT_EQ (script->run ("Test.record(sample.FileName); Test.record(sample.Reversed);\n"
                            "sample.set(sample.HiKey, 70); Test.record(sample.get(sample.HiKey));\n"
                            "sample.deleteSample(); Test.record(sample.get(sample.LoKey));\n"
                            "Test.record(sample.get(1e300) == undefined);"),
              "1|22|70|60|1");
    EXPECT_EQ (rig.sampler->getNumSounds(), 1) << "deleteSample leaves the sample in place";
}

TEST_F (ScriptSamplerSound, AHandleWithoutSoundRefusesEverything)
{
    // With neither a sampler nor a sound, each call has to return its empty result: void, false,
    // an empty array or an empty text.
    juce::ReferenceCountedObjectPtr<ScriptingSamplerSound> h (new ScriptingSamplerSound (script, nullptr, nullptr));

    EXPECT_FALSE (h->checkValidObject());
    EXPECT_TRUE (h->get (1).isVoid());
    EXPECT_FALSE (h->replaceAudioFile (juce::Array<juce::var>()));
    EXPECT_EQ (h->loadIntoBufferArray().size(), 0);
    EXPECT_TRUE (h->duplicateSample().isVoid());
    EXPECT_EQ (h->valueText(), "");

    // Collected over all the calls above, so the two texts may come from different methods.
    const auto texts = ReportCatcher::get();
    EXPECT_TRUE (texts.contains ("Sound does not exist"));
    EXPECT_TRUE (texts.contains ("Can't find sampler"));
}

//==============================================================================
TEST_F (ScriptSamplerSound, DuplicateAppendsACopyToTheMap)
{
    loadTwoMicSample();
    auto h = handle();
    // Changes a property before copying, so that the check on the copy proves that it takes the
    // current values and not those of the loaded map.
    h->set (8, -3.0);

    const auto copy = h->duplicateSample();
    auto* copyHandle = dynamic_cast<ScriptingSamplerSound*> (copy.getObject());
    ASSERT_NE (copyHandle, nullptr);
    ASSERT_EQ (rig.sampler->getNumSounds(), 2);
    // The handle has to point to the very sound that the sampler appended at index 1, and property
    // 0 of the copy gives that same position.
    EXPECT_EQ (copyHandle->getSound(), rig.sampler->getSamplerSound (1));
    EXPECT_EQ ((int) copyHandle->get (0), 1);
    EXPECT_EQ ((double) copyHandle->get (8), -3.0);
    EXPECT_EQ (copyHandle->loadIntoBufferArray().size(), 4);
    EXPECT_FALSE (rig.sampler->getSampleMap()->hasSynchronousEdits()) << "the map's edit mode is restored";
}

TEST_F (ScriptSamplerSound, DuplicateWhileTheAudioRendersWaitsForTheSuspension)
{
    loadTwoMicSample();
    auto h = handle();
    // With rendering on, the copy can't just change the sampler: the audio has to be suspended
    // first and resumed afterwards. The test waits for running audio on both sides of the call,
    // because otherwise there might be nothing to suspend.
    rig.startRendering();

    // Let the audio start, so that the copy has to wait for its suspension.
    ASSERT_TRUE (test::pumpUntil ([&] { return rig.controller.getKillStateHandler().isAudioRunning(); }, 5000));

    const auto copy = h->duplicateSample();
    EXPECT_NE (dynamic_cast<ScriptingSamplerSound*> (copy.getObject()), nullptr);
    EXPECT_EQ (rig.sampler->getNumSounds(), 2);

    // The audio runs again once the copy is made.
    EXPECT_TRUE (test::pumpUntil ([&] { return rig.controller.getKillStateHandler().isAudioRunning(); }, 5000));
    // The destructor stops rendering as well, which covers the case that an assertion leaves the
    // test early.
    rig.stopRendering();
}

TEST_F (ScriptSamplerSound, DuplicateOnTheAudioThreadIsRefused)
{
    loadTwoMicSample();
    auto h = handle();
    script->addObject ("sample", h.get());

    // The code for onInit is empty and the call stands in the note-on callback, so it runs when
    // renderNoteOn plays a note and not during compilation.
    const auto r = test::ModuleScriptRig::compile (*script, "", "Test.record(sample.duplicateSample());");
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    ASSERT_TRUE (rig.renderNoteOn (*script));
    // The refusal is no script error: the callback runs to its end, the call gives back a void
    // value, and the reason goes to the reports.
    ASSERT_TRUE (script->noteOnResult.wasOk()) << script->noteOnResult.getErrorMessage();

    const auto records = script->getRecords();
    // The count is asserted before the first record is read. A single record also shows that the
    // callback ran once.
    ASSERT_EQ (records.size(), 1);
    EXPECT_TRUE (records[0].value.isVoid());
    EXPECT_EQ (rig.sampler->getNumSounds(), 1);
    EXPECT_TRUE (ReportCatcher::get().contains ("Sample.duplicateSample can't be called on the audio thread"));
}

} // namespace
} // namespace orva
