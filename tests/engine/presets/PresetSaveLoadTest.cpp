// Saving and recalling the piano's sound as a user preset, heard in its
// output: a recalled preset renders exactly what was saved, a load while
// notes sound fades them out without a click, an overwrite keeps the notes
// and tags and asks first, and hostile files, names and failing writes cost
// neither a preset nor the current sound.

#include <gtest/gtest.h>

#include "tests/EmbeddedPiano.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/TestHelpers.h"
#include "tests/engine/presets/PresetListeners.h"
#include "tests/engine/presets/PresetTestFiles.h"

#include "interface/look/MessageWindow.h"
#include "frontend/FrontendProcessor.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/presets/PresetMetadata.h"
#include "engine/presets/UserPresetFiles.h"
#include "engine/presets/UserPresetHandler.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"

#include <cmath>
#include <thread>
#include <sys/mount.h>
#include <unistd.h>

namespace orva {
namespace {

using Handler = MainController::UserPresetHandler;

/** What the overwrite question was asked, and the answer it gets. */
struct Questions
{
    // The presenter captures this, so a Questions object has to stay at its address for as long as
    // a question can be asked. Tests keep it as a local at the top of their body.
    Questions()
    {
        setYesNoWindowPresenter ([this] (const juce::String& title, const juce::String& message, int icon)
        {
            // Title, message and icon go into one string, joined by bars, so that a test can
            // compare the whole question at once.
            asked.add (title + "|" + message + "|" + juce::String (icon));
            return answer;
        });
    }

    // An empty function replaces the lambda before the object it points to is gone; otherwise a
    // later question would call into a dead object.
    ~Questions() { setYesNoWindowPresenter ({}); }

    juce::StringArray asked;
    // Read when the question comes, not when the presenter is installed, so a test can switch from
    // cancel to OK between two saves.
    bool answer = true;
};

// Each test gets its own application-data folder, instrument and listener. The test thread plays
// both roles: it renders the audio blocks and delivers the waiting messages, so nothing
// asynchronous arrives unless a helper renders or pumps.
class PianoPresets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests use front, piano
        // and presets without checking them again.
        ASSERT_TRUE (test::makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));
        front = processor->getFrontInterfaceScript();
        ASSERT_NE (front, nullptr);
        piano = test::findModule<ModulatorSynth> (*processor, "Piano");
        ASSERT_NE (piano, nullptr);

        // Blocks are rendered as fast as the test can ask for them, not at the pace of a device,
        // so the processor is told before it is prepared.
        processor->setNonRealtime (true);
        processor->prepareToPlay (rate, block);

        presets = FrontendHandler::getUserPresetFolder();
        ASSERT_TRUE (presets.getChildFile ("Factory/Soft").isDirectory()); // the factory presets

        // Registered last, so that whatever the setup above reports directly is not counted; the
        // tests compare the counts with exact numbers.
        handler().addListener (&listener);
    }

    // The listener is declared after the processor and so is destroyed before it. Without this
    // call the handler would be left with a pointer to a dead listener.
    void TearDown() override { handler().removeListener (&listener); }

    Handler& handler() { return processor->getUserPresetHandler(); }
    ModulatorSynthChain* chain() { return processor->getMainSynthChain(); }

    /** Sets a knob as the view does, and waits until its callback drove the piano. */
    void setKnobs (double volumeDb, double releaseMs)
    {
        auto* content = front->getScriptingContent();

        for (const auto& [name, value] : { std::pair<const char*, double> { "Volume", volumeDb }, { "Release", releaseMs } })
        {
            // The component's index in the content also serves as its attribute index on the
            // script processor.
            const int index = content->getComponentIndex (name);
            ASSERT_GE (index, 0) << name;
            // The notification is asynchronous: when this returns, the control's callback may not
            // have run yet, which is why the method ends by waiting on the piano itself.
            front->setAttribute (index, (float) value, juce::sendNotificationAsync);
        }

        // The knob is in decibels and the module's gain is linear: -6 dB gives 10^(-0.3), about
        // 0.5012, -12 dB about 0.2512 and 0 dB exactly 1. The tolerance below absorbs the rounding
        // to float.
        const auto gain = (float) std::pow (10.0, volumeDb / 20.0);
        ASSERT_TRUE (test::pumpUntil ([&] { return std::abs (piano->getAttribute (ModulatorSynth::Gain) - gain) < 1e-4f; }));
    }

    // Reads the control's own value, in the knob's unit: after setKnobs (-6.0, 800.0) "Volume" is
    // -6 here, while the piano's gain attribute is about 0.5012.
    double knob (const char* name) { return (double) front->getScriptingContent()->getComponentWithName (name)->getValue(); }

    /** One block; messages are delivered every few blocks. */
    void renderBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi)
    {
        // Callers reuse both buffers from block to block. The audio is cleared before the call so
        // that no old output goes in, the MIDI after it so that a chord is not struck again in the
        // next block.
        buffer.clear();
        processor->processBlock (buffer, midi);
        midi.clear();

        // The counter belongs to the fixture, not to one render, so the rhythm of every fourth
        // block runs on across the helpers. Four blocks are 2048 samples, about 43 ms of audio.
        if (++blocksRendered % 4 == 0)
            test::dispatchWaitingMessages();
    }

    /** Renders until every voice has gone and a few blocks are silent. */
    void renderToSilence()
    {
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;
        int quiet = 0;

        // Eight silent blocks in a row are needed, as one may fall into a gap. The limit of 4000
        // blocks, about 43 seconds of audio, turns a hanging voice into a failure instead of an
        // endless loop.
        for (int i = 0; i < 4000 && quiet < 8; ++i)
        {
            renderBlock (buffer, midi);
            // Silence means exactly zero on both channels; one sample that is not zero starts the
            // count again.
            quiet = buffer.getMagnitude (0, block) == 0.0f ? quiet + 1 : 0;
        }

        // A fatal assertion in a helper leaves the helper but not the test that called it, so the
        // test goes on with the failure recorded.
        ASSERT_EQ (quiet, 8) << "the piano never fell silent";
    }

    // Note-ons and note-offs come from the same list of keys, so a chord that is released leaves
    // no key held. All events sit at sample 0 of the block.
    static void addChord (juce::MidiBuffer& midi, bool on)
    {
        for (int key : { 48, 60, 64, 67 })
            midi.addEvent (on ? juce::MidiMessage::noteOn (1, key, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, key), 0);
    }

    /** The fixture, from a silent engine: a chord held for half a second, its
        release and a second of tail, as one buffer. */
    juce::AudioSampleBuffer renderFixture()
    {
        // Two renders can be compared only if neither starts with the tail of earlier notes.
        renderToSilence();

        // In blocks: 48 * 512 = 24576 samples or 0.512 s held, then 100 * 512 = 51200 samples or
        // 1.07 s of tail, 75776 samples in all.
        constexpr int held = 48, tail = 100;
        juce::AudioSampleBuffer all (2, (held + tail) * block), buffer (2, block);
        juce::MidiBuffer midi;

        for (int b = 0; b < held + tail; ++b)
        {
            // The second argument picks the direction: in block 0 it is true and the chord starts,
            // in block 48 it is false and the chord is released.
            if (b == 0 || b == held)
                addChord (midi, b == 0);

            renderBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                all.copyFrom (ch, b * block, buffer, ch, 0, block);
        }

        return all;
    }

    // Compares bit-exact values without a tolerance and describes the first difference in where.
    // Both buffers must have two channels and the same length, as two results of renderFixture do.
    // A NaN counts as a difference even against another NaN.
    static bool sameSamples (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b, juce::String& where)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < a.getNumSamples(); ++i)
            {
                if (a.getSample (ch, i) != b.getSample (ch, i))
                {
                    where << "channel " << ch << " sample " << i << ": " << a.getSample (ch, i) << " vs " << b.getSample (ch, i);
                    return false;
                }
            }
        }

        return true;
    }

    /** The largest step between two neighbouring samples: a cut voice shows as one. */
    static float largestStep (const juce::AudioSampleBuffer& b, int start, int end)
    {
        float step = 0.0f;

        // Each sample is compared with the one before it, so index 0 is left out. With a start
        // above 0 the step from start - 1 to start counts too: a jump exactly at the moment of a
        // load is caught. An empty range gives 0.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = juce::jmax (1, start); i < end; ++i)
                step = juce::jmax (step, std::abs (b.getSample (ch, i) - b.getSample (ch, i - 1)));

        return step;
    }

    /** Writes the tree as a preset file in the folder "Hostile" and loads it
        as the browser does, rendering while the load waits for the voices. */
    void loadAsTheBrowserDoes (const juce::ValueTree& preset, const char* name)
    {
        // The test's case name becomes the file name, so a message that names the file also tells
        // which case it belongs to.
        const auto file = presets.getChildFile ("Hostile").getChildFile (juce::String (name) + ".preset");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (UserPresetFiles::writePresetTree (preset, file).wasOk());

        // Taken before the load, since the listener counts over the whole test; the load has
        // arrived when the count goes up by one.
        const int loads = listener.loaded.size();
        // Success here means that the file was accepted. With voices still sounding the values
        // arrive later, and the listener's call is the sign that they have.
        ASSERT_TRUE (UserPresetFiles::loadPresetFile (chain(), file).wasOk());

        // The load waits for the voices to fade: the audio goes on meanwhile.
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;

        for (int b = 0; b < 4000 && listener.loaded.size() == loads; ++b)
        {
            renderBlock (buffer, midi);
            // Offline blocks take far less time than the audio they hold, so a short sleep gives
            // the loading thread real time to notice the silence.
            juce::Thread::sleep (1);
        }

        // Whatever is still queued is delivered before the count is checked, so a second report of
        // the same load would show up as a failure.
        test::dispatchWaitingMessages();
        ASSERT_EQ (listener.loaded.size(), loads + 1) << "the load never arrived";
    }

    /** Every file below the application-data folder with its bytes (sizes of huge ones). */
    std::map<juce::String, juce::String> snapshot() const
    {
        // The keys are relative paths, so comparing two of these maps finds a file that was added,
        // removed, renamed or changed.
        std::map<juce::String, juce::String> files;

        // Links are listed but not followed: one that points back up the tree would otherwise be
        // walked again, and one that points elsewhere would bring in foreign files.
        for (const auto& f : appData.getFolder().findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        {
            const auto key = f.getRelativePathFrom (appData.getFolder());

            // Tested before the size, because a folder or link has no content of its own to
            // compare; the entry records just that it exists.
            if (f.isDirectory() || f.isSymbolicLink())
                files[key] = "<folder or link>";
            else if (f.getSize() > 1024 * 1024)
                files[key] = juce::String (f.getSize());
            else
                files[key] = test::bytesOf (f).toBase64Encoding();
        }

        return files;
    }

    // One block is 512 / 48000 s, about 10.7 ms; the block counts in the tests translate to time
    // with this.
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    // Declared first and so destroyed last: the folder outlives the processor, which works with
    // files inside it.
    test::ScopedAppDataFolder appData { "pianopresets" };
    std::unique_ptr<FrontendProcessor> processor;
    // This pointer and the next one refer to modules owned by the processor and are valid as long
    // as it lives.
    JavascriptMidiProcessor* front = nullptr;
    ModulatorSynth* piano = nullptr;
    juce::File presets;
    test::PresetListener listener;
    int blocksRendered = 0;
};

// The factory presets hold knob values in the knobs' own units: each one
// loaded sets the piano's gain in decibels, the release and the reverb.
TEST_F (PianoPresets, EveryFactoryPresetSetsTheKnobsItStores)
{
    auto* reverb = test::findModule<Processor> (*processor, "Reverb");
    ASSERT_NE (reverb, nullptr);
    int loaded = 0;

    for (const auto& file : presets.getChildFile ("Factory").findChildFiles (juce::File::findFiles, true, "*.preset"))
    {
        // The expected values are read straight from the XML, without the preset loader, so a
        // loader that misreads a value cannot confirm itself.
        const auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr) << file.getFullPathName();
        const auto* content = xml->getChildByName ("Content");
        ASSERT_NE (content, nullptr) << file.getFullPathName();
        // The element is used without a check, so each factory preset must store all three
        // controls.
        const auto stored = [&] (const char* id) { return content->getChildByAttribute ("id", id)->getDoubleAttribute ("value"); };
        const double volume = stored ("Volume"), release = stored ("Release"), wet = stored ("Reverb");

        EXPECT_TRUE (volume <= 0.0 && volume >= -40.0) << file.getFileName() << ": " << volume << " dB";
        ASSERT_TRUE (UserPresetFiles::loadPresetFile (chain(), file).wasOk()) << file.getFullPathName();

        // The same conversion as in setKnobs, here for the stored value: a preset with -20 dB must
        // end at a gain of 0.1.
        const auto gain = (float) std::pow (10.0, volume / 20.0);
        EXPECT_TRUE (test::pumpUntil ([&] { return std::abs (piano->getAttribute (ModulatorSynth::Gain) - gain) < 1e-4f; }))
            << file.getFileName() << ": gain " << piano->getAttribute (ModulatorSynth::Gain) << " for " << volume << " dB";
        EXPECT_DOUBLE_EQ (knob ("Release"), release) << file.getFileName();
        // A reverb knob at 0 has to bypass the module, a value above it has to switch it on. The
        // script's callback does this, hence the wait.
        EXPECT_TRUE (test::pumpUntil ([&] { return reverb->isBypassed() == (wet <= 0.0); })) << file.getFileName();
        EXPECT_EQ (handler().getCurrentFile(), file);
        ++loaded;
    }

    // A loop over an empty folder would pass without checking anything; the count rules that out.
    EXPECT_EQ (loaded, 4);
}

// Saves a sound, renders it, changes the sound and recalls the saved one under a ringing chord. It
// then checks three things: when the load is applied, how the old voices end, and that the new
// render equals the first.
TEST_F (PianoPresets, ASavedPresetComesBackSampleForSampleAfterALoadWhileNotesSound)
{
    setKnobs (-6.0, 800.0);

    // Saved by name beside the current preset.
    handler().setCurrentFile (presets.getChildFile ("Factory/Soft/Warm Hall.preset"));
    // A bare name is saved in the folder of the current file, so "Test" next to Factory/Soft/Warm
    // Hall.preset becomes Factory/Soft/Test.preset.
    ASSERT_TRUE (handler().saveNamedPreset ("Test").wasOk());
    const auto saved = presets.getChildFile ("Factory/Soft/Test.preset");
    EXPECT_EQ (handler().getCurrentFile(), saved);
    // The list change is reported through the message loop, so it has to be pumped before it can
    // be counted.
    ASSERT_TRUE (test::pumpUntil ([&] { return listener.listChanges == 1; }));

    const auto bytes = test::bytesOf (saved);
    EXPECT_TRUE (test::hasOnlyCrLfAndNoBom (bytes));
    const auto xml = juce::parseXML (bytes.toString());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Preset"));
    EXPECT_EQ (xml->getStringAttribute ("Version"), "1.0.0");
    juce::StringArray children;

    for (auto* c : xml->getChildIterator())
        children.add (c->getTagName());

    // The order counts as well as the names, so a section that moves fails here.
    EXPECT_EQ (children.joinIntoString (","), "Content,MidiAutomation,MPEData");
    const auto* content = xml->getChildByName ("Content");
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getStringAttribute ("Processor"), front->getId());
    EXPECT_DOUBLE_EQ (content->getChildByAttribute ("id", "Volume")->getDoubleAttribute ("value"), -6.0);
    EXPECT_DOUBLE_EQ (content->getChildByAttribute ("id", "Release")->getDoubleAttribute ("value"), 800.0);

    const auto before = renderFixture();
    // Two silent renders would also be equal sample for sample; this makes sure that there is
    // something to compare.
    ASSERT_GT (before.getMagnitude (0, before.getNumSamples()), 0.01f);

    // Another sound, then the preset while a chord of it rings.
    setKnobs (0.0, 100.0);
    renderToSilence();

    // The buffer has room for the chord and the longest wait, 4040 blocks per channel, so the copy
    // below cannot run past its end.
    constexpr int held = 40, maxBlocks = 4000;
    juce::AudioSampleBuffer heard (2, (held + maxBlocks) * block), buffer (2, block);
    juce::MidiBuffer midi;
    addChord (midi, true);
    int b = 0;

    // The counter is declared outside, because the second loop goes on from the same position and
    // the recording has to be without a gap.
    for (; b < held; ++b)
    {
        renderBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            heard.copyFrom (ch, b * block, buffer, ch, 0, block);
    }

    // The first sample after the load request: 40 * 512 = 20480. The ten blocks before it, 5120
    // samples, show how the chord moves when left alone.
    const int loadAt = b * block;
    const auto ringing = heard.getMagnitude (loadAt - 10 * block, 10 * block);
    ASSERT_GT (ringing, 0.05f);

    // Called while the chord sounds. The saved file is current at once, although the controls
    // change only after the voices have faded.
    ASSERT_TRUE (UserPresetFiles::loadPresetFile (chain(), saved).wasOk());
    EXPECT_EQ (handler().getCurrentFile(), saved);

    // The voices fade inside processBlock, so the load can finish only if the rendering goes on;
    // waiting here without blocks would run into the limit.
    for (; b < held + maxBlocks && listener.loaded.isEmpty(); ++b)
    {
        renderBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            heard.copyFrom (ch, b * block, buffer, ch, 0, block);

        // Without the pause the limit of 4000 blocks could pass before that thread gets to run.
        juce::Thread::sleep (1); // the loading thread waits for the silence
    }

    ASSERT_EQ (listener.loaded.size(), 1) << "the load never arrived";
    EXPECT_EQ (listener.loaded[0], saved);
    EXPECT_NEAR (knob ("Volume"), -6.0, 1e-6);
    EXPECT_NEAR (knob ("Release"), 800.0, 1e-6);

    // The voices faded out: no step between neighbouring samples above 1.5
    // times the ringing chord's own largest step (a voice cut off at the
    // chord's level is one, as the cut copy below shows).
    const auto ownStep = largestStep (heard, loadAt - 10 * block, loadAt);
    // Starts at the load and ends after the last block rendered, so it covers the whole fade as
    // well as the moment at which the new values are applied.
    const auto fadeStep = largestStep (heard, loadAt, b * block);
    const float bound = 1.5f * ownStep;
    EXPECT_LE (fadeStep, bound) << "own " << ownStep;
    // The counter already stands one past the last block, so b - 1 is the block in which the load
    // was reported. It has to be fully silent: new values must not reach a sounding voice.
    EXPECT_EQ (heard.getMagnitude ((b - 1) * block, block), 0.0f) << "applied while silent";

    // The same chord cut off at its loudest sample.
    int loudest = loadAt - 10 * block;

    // Searches the first channel alone; one channel with a hard cut is enough for the check below.
    for (int i = loudest; i < loadAt; ++i)
        if (std::abs (heard.getSample (0, i)) > std::abs (heard.getSample (0, loudest)))
            loudest = i;

    juce::AudioSampleBuffer cut (heard);
    // The copy has its own samples, so heard stays as it was. The loudest sample itself is kept
    // and everything after it becomes zero.
    cut.clear (loudest + 1, cut.getNumSamples() - loudest - 1);
    // The end is exclusive, so loudest + 2 makes the step from the loudest sample down to the
    // first zero the last one measured.
    const auto cutStep = largestStep (cut, loadAt - 10 * block, loudest + 2);
    EXPECT_GT (cutStep, bound) << "the measure would miss a cut voice";

    // The chord above got no note-offs, so this render also depends on the load having ended its
    // voices: it starts by waiting for silence.
    const auto after = renderFixture();
    juce::String where;
    EXPECT_TRUE (sameSamples (before, after, where)) << where;
}

// Runs the same overwrite twice, first answered with cancel and then with OK, and changes the
// sound in between so that an old file can be told from a new one.
TEST_F (PianoPresets, OverwritingAsksFirstAndKeepsNotesThenTags)
{
    Questions questions;
    setKnobs (-6.0, 800.0);
    const auto file = presets.getChildFile ("Factory/Soft/Test.preset");

    // The last argument of savePresetFile is false in the next call, so the current file has to be
    // the same before and after it.
    const auto startedOn = handler().getCurrentFile();
    ASSERT_TRUE (UserPresetFiles::savePresetFile (chain(), file, false).wasOk());
    EXPECT_TRUE (questions.asked.isEmpty()) << "a new file asks nothing";
    EXPECT_EQ (handler().getCurrentFile(), startedOn) << "without notify nothing becomes current";

    // Ampersand, quotes and a line break all need escaping in an XML attribute, so the text comes
    // back intact only if writing and reading agree.
    ASSERT_TRUE (PresetMetadata::writeNotes (file, "Soft & \"close\"\nsecond line").wasOk());
    ASSERT_TRUE (PresetMetadata::writeTags (file, { "Soft", "R&B" }).wasOk());
    const auto withMeta = test::bytesOf (file);

    // Cancel: the file stays byte for byte and nobody is told.
    setKnobs (-12.0, 200.0);
    // An empty name means saving over the current file, so that file has to be set first.
    handler().setCurrentFile (file);
    questions.answer = false;
    // A cancelled overwrite is not an error: the result is ok, and the unchanged bytes tell that
    // nothing was written.
    EXPECT_TRUE (handler().saveNamedPreset ({}).wasOk());
    ASSERT_EQ (questions.asked.size(), 1);
    EXPECT_EQ (questions.asked[0], "Confirm overwrite|Do you want to overwrite the preset (Press cancel to create a new user preset?|2");
    EXPECT_EQ (test::bytesOf (file), withMeta);
    test::pump (100);
    // Still zero after pumping, which also covers the first save: without notify it announced
    // nothing either.
    EXPECT_EQ (listener.listChanges, 0);

    // OK: the new state, with the old notes and tags after the tree's attributes.
    questions.answer = true;
    EXPECT_TRUE (handler().saveNamedPreset ({}).wasOk());
    EXPECT_EQ (questions.asked.size(), 2);
    ASSERT_TRUE (test::pumpUntil ([&] { return listener.listChanges == 1; }));

    const auto text = test::bytesOf (file).toString();
    EXPECT_TRUE (test::hasOnlyCrLfAndNoBom (test::bytesOf (file)));
    // A missing attribute gives -1. The chain of comparisons therefore proves that all three are
    // present as well as in order.
    const auto version = text.indexOf ("Version=\""), notes = text.indexOf ("Notes=\""), tags = text.indexOf ("Tags=\"");
    EXPECT_TRUE (version >= 0 && version < notes && notes < tags) << text;
    EXPECT_EQ (PresetMetadata::readNotes (file), "Soft & \"close\"\nsecond line");

    const auto read = UserPresetFiles::readPresetFile (file);
    ASSERT_TRUE (read.preset.isValid()) << read.error;
    // The volume comes from the second save while the notes above come from the first file, so the
    // overwrite merged the two.
    EXPECT_DOUBLE_EQ ((double) read.preset.getChildWithName ("Content").getChildWithProperty ("id", "Volume")["value"], -12.0);
    EXPECT_EQ (read.preset["Tags"].toString(), "Soft;R&B");
}

//==============================================================================
TEST_F (PianoPresets, HostileFilesAndNamesChangeNeitherTheSoundNorAnyFile)
{
    test::LogLines console;

    setKnobs (-6.0, 800.0);
    const auto folder = presets.getChildFile ("Hostile");
    const auto files = test::hostilePresetFiles();

    // The files are made before the snapshot is taken; otherwise they would count as new files at
    // the end.
    for (const auto& c : files)
        c.make (folder.getChildFile (juce::String (c.name) + ".preset"));

    const auto before = renderFixture();
    const auto kept = snapshot();
    const auto outside = appData.getFolder().getParentDirectory();
    // The parent folder is shared with others, so the number of matches is compared with the one
    // from before, not with zero.
    const auto outsideBefore = outside.findChildFiles (juce::File::findFilesAndDirectories, false, "Evil*").size();

    handler().setCurrentFile (presets.getChildFile ("Factory/Soft/Warm Hall.preset"));

    for (const auto& c : files)
    {
        SCOPED_TRACE (c.name);
        const auto f = folder.getChildFile (juce::String (c.name) + ".preset");
        // Both the number of lines so far and the index of the next one, which is how the first
        // new line is picked out below.
        const auto lines = console.size();

        // Both calls run while the list is built, before the loop body starts, so the console has
        // both messages by the time it is checked.
        for (const auto& r : { UserPresetFiles::loadPresetFile (chain(), f), handler().loadUserPresetFromFile (f) })
        {
            EXPECT_TRUE (r.getErrorMessage().contains (f.getFullPathName())) << r.getErrorMessage();
            EXPECT_TRUE (r.getErrorMessage().contains (c.reason)) << r.getErrorMessage();
        }

        // One line for each of the two calls: a refusal is reported once, neither silently nor
        // twice.
        EXPECT_EQ (console.size(), lines + 2);
        EXPECT_TRUE (console.get()[lines].contains (f.getFullPathName()));
        EXPECT_EQ (handler().getCurrentFile().getFileName(), "Warm Hall.preset");
    }

    // A collection and a name that would reach outside the folder.
    juce::ValueTree collection ("UserPresets");
    juce::ValueTree node ("PresetFile");
    // The entry claims to be a file three levels above the target folder; the refusal has to quote
    // that name.
    node.setProperty ("FileName", "../../../Evil", nullptr);
    node.setProperty ("isDirectory", false, nullptr);
    node.appendChild (juce::ValueTree ("Preset"), nullptr);
    collection.appendChild (node, nullptr);
    const auto extracted = UserPresetFiles::extractPresetFolder (collection, presets);
    EXPECT_TRUE (extracted.getErrorMessage().contains ("../../../Evil")) << extracted.getErrorMessage();

    // Parent steps with both kinds of slash, a subfolder, an absolute path, a drive prefix and a
    // leading dot: each one must be refused as a whole and not trimmed to something usable.
    for (const auto* name : { "../../../Evil", "..", "Sub/Evil", "..\\Evil", "/tmp/Evil", "C:Evil", ".Evil" })
    {
        const auto lines = console.size();

        // The deferred save has to refuse the name at the call, since its caller could not be told
        // later.
        for (const auto& r : { handler().saveNamedPreset (name), handler().saveNamedPresetLater (name) })
        {
            EXPECT_TRUE (r.failed()) << name;
            EXPECT_TRUE (r.getErrorMessage().contains ("\"" + juce::String (name) + "\"")) << r.getErrorMessage();
        }

        EXPECT_EQ (console.size(), lines + 2) << name;
    }

    test::pump (500); // a later save that would still run
    EXPECT_EQ (handler().getCurrentFile().getFileName(), "Warm Hall.preset");
    // Covers names and contents below the application-data folder; the two checks after it cover
    // the places outside that the names aim at.
    EXPECT_TRUE (snapshot() == kept) << "a file changed or appeared";
    EXPECT_EQ (outside.findChildFiles (juce::File::findFilesAndDirectories, false, "Evil*").size(), outsideBefore);
    EXPECT_FALSE (juce::File ("/tmp/Evil.preset").exists());
    EXPECT_TRUE (listener.loaded.isEmpty());

    const auto after = renderFixture();
    juce::String where;
    EXPECT_TRUE (sameSamples (before, after, where)) << where;
}

// The call merely schedules the save; the file, the new current file and the list change all
// appear once the message loop runs.
TEST_F (PianoPresets, ALaterSaveRunsOnceOnTheMessageThread)
{
    setKnobs (-6.0, 800.0);
    handler().setCurrentFile (presets.getChildFile ("Factory/Soft/Warm Hall.preset"));
    ASSERT_TRUE (handler().saveNamedPresetLater ("Later").wasOk());

    const auto file = presets.getChildFile ("Factory/Soft/Later.preset");
    // The test thread has not delivered any message since the call, so a file at this point would
    // mean that the save ran inside the call.
    EXPECT_FALSE (file.exists());
    ASSERT_TRUE (test::pumpUntil ([&] { return listener.listChanges == 1; }));
    EXPECT_TRUE (UserPresetFiles::readPresetFile (file).preset.isValid());
    EXPECT_EQ (handler().getCurrentFile(), file);
    // Time for a second run to show itself; the count has to stay at one.
    test::pump (400);
    EXPECT_EQ (listener.listChanges, 1);
}

//==============================================================================
/** A small tmpfs, unmounted again at the end; needs the right to mount. */
struct SmallDisk
{
    explicit SmallDisk (const juce::File& where) : folder (where)
    {
        folder.createDirectory();
        // mount returns 0 on success. Without the privilege it fails, mounted stays false and the
        // folder is an ordinary one, so a caller has to check the flag before filling the disk.
        mounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=256k") == 0;
    }

    ~SmallDisk()
    {
        // Unmounts only what the constructor mounted. MNT_DETACH takes the disk out of the tree
        // even if a file on it is still open, so the folder around it can be removed afterwards.
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    /** Fills what is left. */
    void fill() const
    {
        juce::FileOutputStream out (folder.getChildFile ("filler"));
        const juce::MemoryBlock chunk (4096, true);

        // The loop would write 1000 * 4096 bytes, about 4 MB, far more than the 256 KB available,
        // so it is a failed write that ends it. The flush matters: the stream buffers, and a full
        // disk shows in its status only when the bytes go out.
        for (int i = 0; i < 1000 && out.write (chunk.getData(), chunk.getSize()) && out.getStatus().wasOk(); ++i)
            out.flush();
    }

    juce::File folder;
    bool mounted = false;
};

// Makes a save fail in two ways, with a plain file where the folder should be and with no space
// left. Each time the old bytes, the current file and the listener's count have to stay.
TEST_F (PianoPresets, AFailedWriteIsReportedAndTheOldPresetStays)
{
    Questions questions;
    setKnobs (-6.0, 800.0);
    const auto file = presets.getChildFile ("Factory/Soft/Test.preset");
    ASSERT_TRUE (UserPresetFiles::savePresetFile (chain(), file, true).wasOk());
    ASSERT_TRUE (test::pumpUntil ([&] { return listener.listChanges == 1; }));
    const auto old = test::bytesOf (file);
    setKnobs (-12.0, 200.0);

    // The folder moved away and a file in its place.
    const auto moved = presets.getChildFile ("Factory/Soft.moved");
    // The whole folder moves, the old preset with it, and a plain file then takes its name: the
    // target's folder neither exists nor can be created.
    ASSERT_TRUE (file.getParentDirectory().moveFileTo (moved));
    ASSERT_TRUE (presets.getChildFile ("Factory/Soft").replaceWithText ("in the way"));
    // A different file from the one being saved, so that a failed save which still made its target
    // current would be noticed.
    handler().setCurrentFile (moved.getChildFile ("Quiet Room.preset"));

    auto r = UserPresetFiles::savePresetFile (chain(), file, true);
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains (file.getFullPathName())) << r.getErrorMessage();
    EXPECT_EQ (presets.getChildFile ("Factory/Soft").loadFileAsString(), "in the way");
    EXPECT_EQ (test::bytesOf (moved.getChildFile ("Test.preset")), old);
    EXPECT_EQ (handler().getCurrentFile().getFileName(), "Quiet Room.preset") << "nothing becomes current";
    test::pump (100);
    EXPECT_EQ (listener.listChanges, 1) << "nothing is announced";

    // A full disk: the old preset is replaced only by a complete one.
    SmallDisk disk (appData.getFolder().getChildFile ("small"));

    // Mounting needs a privilege that a test run may not have. The checks above have run by then;
    // the skip leaves out the rest.
    if (! disk.mounted)
    {
        GTEST_SKIP() << "no right to mount a small disk here";
    }

    const auto onDisk = disk.folder.getChildFile ("Old.preset");
    setKnobs (-6.0, 800.0);
    // Saved while there is still space, since the check is about replacing a complete preset and
    // not about creating one.
    ASSERT_TRUE (UserPresetFiles::savePresetFile (chain(), onDisk, false).wasOk());
    const auto oldOnDisk = test::bytesOf (onDisk);
    disk.fill();

    // Another sound than the one on the disk, so an overwrite that did go through would change the
    // bytes.
    setKnobs (-12.0, 200.0);
    r = UserPresetFiles::savePresetFile (chain(), onDisk, true);
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains (onDisk.getFullPathName())) << r.getErrorMessage();
    EXPECT_EQ (test::bytesOf (onDisk), oldOnDisk);
    // The filler and the old preset are all that may be there; a temporary file left by the failed
    // save would be a third entry.
    EXPECT_EQ (test::listFiles (disk.folder), juce::StringArray ({ "Old.preset", "filler" })) << "no half-written file left";
    EXPECT_EQ (handler().getCurrentFile().getFileName(), "Quiet Room.preset");
}

//==============================================================================
TEST_F (PianoPresets, UndoGoesBackToTheSoundBeforeARunOfLoads)
{
    handler().setUseUndoForPresetLoad (true);
    setKnobs (-6.0, 800.0);
    auto* undo = processor->getControlUndoManager();
    // Setting the knobs may have left steps of its own; with an empty history the one undo below
    // has to be the last.
    undo->clearUndoHistory();

    const auto soft = presets.getChildFile ("Factory/Soft/Quiet Room.preset");
    const auto bright = presets.getChildFile ("Factory/Bright/Close.preset");
    // Reads the expected volume from the file, so the test does not depend on particular values in
    // the factory presets.
    const auto volumeOf = [] (const juce::File& f)
    {
        return (double) UserPresetFiles::readPresetFile (f).preset.getChildWithName ("Content").getChildWithProperty ("id", "Volume")["value"];
    };
    // If the first preset held -6 dB as well, undoing one load too few could not be told from
    // undoing both.
    ASSERT_NE (volumeOf (soft), -6.0);

    // Two loads in one transaction are one step back.
    undo->beginNewTransaction();
    ASSERT_TRUE (UserPresetFiles::loadPresetFile (chain(), soft).wasOk());
    ASSERT_TRUE (UserPresetFiles::loadPresetFile (chain(), bright).wasOk());
    // No note has been played, so there are no voices to wait for and the value can be read right
    // after the call.
    EXPECT_NEAR (knob ("Volume"), volumeOf (bright), 1e-6);

    // Must lead back to the -6 dB set by hand, not to the volume of the first preset, which would
    // mean that each load was a step of its own.
    ASSERT_TRUE (undo->undo());
    EXPECT_NEAR (knob ("Volume"), -6.0, 1e-6);
    EXPECT_NEAR (knob ("Release"), 800.0, 1e-6);
    EXPECT_FALSE (undo->canUndo());

    ASSERT_TRUE (undo->redo());
    EXPECT_NEAR (knob ("Volume"), volumeOf (bright), 1e-6);
}

//==============================================================================
/** One hostile module entry of a preset's "Modules" or a chunk's, made from
    the piano's own state. */
struct HostileEntry
{
    const char* name;
    // Takes the live chain, so an entry can start from a real module's exported state and differ
    // from it in one chosen way.
    std::function<juce::ValueTree (ModulatorSynthChain&)> make;
    const char* id; // named in the refusal
};

/** Code that must never run: it would write outside and add a control. */
const char* const hostileCode = "Content.addKnob(\"Injected\", 0, 0);\n"
                                "Content.storeAllControlsAsPreset(\"/tmp/hostile-state-was-here.xml\");\n"
                                "Content.storeAllControlsAsPreset(\"../../hostile-state-was-here.xml\");\n"
                                "Content.storeAllControlsAsPreset(\"hostile-state-was-here.xml\");\n";

// A juce::ValueTree is a handle to shared data, so the property is set on the caller's tree too;
// the callers here pass temporaries.
juce::ValueTree withScript (juce::ValueTree state)
{
    state.setProperty ("Script", hostileCode, nullptr);
    return state;
}

// Builds a module state by hand, with type, id and an empty child list, for modules that the
// instrument does not have under that type and id.
juce::ValueTree moduleState (const char* type, const char* id, std::initializer_list<std::pair<const char*, juce::var>> values)
{
    juce::ValueTree v ("Processor");
    v.setProperty ("Type", type, nullptr);
    v.setProperty ("ID", id, nullptr);
    v.setProperty ("Bypassed", false, nullptr);

    for (const auto& [name, value] : values)
        v.setProperty (name, value, nullptr);

    v.appendChild (juce::ValueTree ("ChildProcessors"), nullptr);
    return v;
}

/** The state of the first module of that id, with its children replaced. */
juce::ValueTree stateWithChildren (ModulatorSynthChain& chain, const char* id, const juce::ValueTree& child)
{
    auto* p = findFirstProcessorWithId (&chain, id);
    // With an unknown id the result is a bare "Processor" tree instead of a crash; it then has no
    // id for the refusal to name.
    auto v = p != nullptr ? p->exportAsValueTree() : juce::ValueTree ("Processor");
    auto children = v.getOrCreateChildWithName ("ChildProcessors", nullptr);
    children.removeAllChildren (nullptr);
    children.appendChild (child, nullptr);
    return v;
}

// The entries vary the kind of module, its type and its place in the tree. The last column is the
// id of the outer entry, not of a child put into it, since the refusal is expected to name the
// entry itself.
const HostileEntry hostileEntries[] {
    { "script processor with code", [] (ModulatorSynthChain& c)
      { return withScript (findFirstProcessorWithId (&c, "Interface")->exportAsValueTree()); }, "Interface" },
    { "MIDI chain with another script", [] (ModulatorSynthChain& c)
      { return stateWithChildren (c, "Midi Processor", withScript (moduleState ("ScriptProcessor", "Interface", {}))); }, "Midi Processor" },
    { "FX chain with a +12 dB gain", [] (ModulatorSynthChain& c)
      { return stateWithChildren (c, "FX", moduleState ("SimpleGain", "Boost", { { "Gain", 12.0 } })); }, "FX" },
    { "module of another type", [] (ModulatorSynthChain&)
      { return moduleState ("SimpleGain", "Reverb", { { "Gain", 12.0 } }); }, "Reverb" },
    { "module below a chain", [] (ModulatorSynthChain& c)
      {
          auto v = findFirstProcessorWithId (&c, "Reverb")->exportAsValueTree();
          v.setProperty ("WetLevel", 1.0, nullptr);
          // Flipped and not set to a fixed value, so the entry differs from the live module
          // whatever its present state; if it were applied, the tree comparison would notice.
          v.setProperty ("Bypassed", ! (bool) v["Bypassed"], nullptr);
          return v;
      }, "Reverb" },
    { "registered-looking id, 10 dB up", [] (ModulatorSynthChain& c)
      {
          auto v = findFirstProcessorWithId (&c, "Piano")->exportAsValueTree();
          // Linear gain for +10 dB: 10^(10 / 20) is about 3.1623. The module and its type are
          // real, just the value is changed.
          v.setProperty ("Gain", 3.1623, nullptr);
          return v;
      }, "Piano" },
    { "the root with a script below", [] (ModulatorSynthChain& c)
      { return stateWithChildren (c, "Master Chain", withScript (moduleState ("ScriptProcessor", "Interface", {}))); }, "Master Chain" },
};

/** No trace of the hostile code: no file it would write, no control it would add. */
void expectNoHostileTrace (const juce::File& appData, JavascriptMidiProcessor& front)
{
    EXPECT_FALSE (juce::File ("/tmp/hostile-state-was-here.xml").exists());
    // Searches the parent folder recursively, so it covers the application-data folder itself and
    // what lies beside it.
    EXPECT_TRUE (appData.getParentDirectory().findChildFiles (juce::File::findFiles, true, "hostile-state-was-here*").isEmpty());
    EXPECT_EQ (front.getScriptingContent()->getComponentWithName ("Injected"), nullptr);
}

// Sends each entry through both ways in, a preset file and a host's chunk, and after each one
// compares module tree, script and sound with those taken at the start.
TEST_F (PianoPresets, HostileModuleEntriesChangeNoCodeNorStructureNorTheSound)
{
    test::LogLines console;
    setKnobs (-6.0, 800.0);

    const auto before = renderFixture();
    const auto treeBefore = chain()->exportAsValueTree();
    const auto scriptBefore = front->exportAsValueTree().getProperty ("Script").toString();
    juce::MemoryBlock chunk;
    // One chunk of the untouched state serves all cases: each reads it anew and adds its own
    // entry, so no case sees the entry of another.
    processor->getStateInformation (chunk);

    const auto expectUnchanged = [&] (const juce::StringArray& refusals, const char* id)
    {
        // The render below would miss a change that is not audible, such as a module added in
        // bypass, so the whole exported tree is compared too.
        EXPECT_TRUE (chain()->exportAsValueTree().isEquivalentTo (treeBefore)) << "the module tree changed";
        EXPECT_EQ (front->exportAsValueTree().getProperty ("Script").toString(), scriptBefore);
        expectNoHostileTrace (appData.getFolder(), *front);
        EXPECT_TRUE (refusals.joinIntoString ("\n").contains ("\"" + juce::String (id) + "\"")) << refusals.joinIntoString ("\n");

        const auto after = renderFixture();
        juce::String where;
        EXPECT_TRUE (sameSamples (before, after, where)) << where;
    };

    for (const auto& c : hostileEntries)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree modules ("Modules");
        // Made afresh in each round from the live chain, which the checks of the round before have
        // found unchanged.
        modules.appendChild (c.make (*chain()), nullptr);

        // A preset file, loaded as the browser loads it.
        auto preset = UserPresetFiles::createPresetTree (processor.get());
        // A ValueTree can have one parent at a time, and the same modules go into the chunk
        // further down, so the preset gets a copy. Index 1 places it right after the first child.
        preset.addChild (modules.createCopy(), 1, nullptr);
        // A fatal failure inside the helper would merely leave the helper; this macro ends the
        // test as well, before the checks run on a load that did not arrive.
        ASSERT_NO_FATAL_FAILURE (loadAsTheBrowserDoes (preset, c.name));

        expectUnchanged (handler().getLastLoadRefusals(), c.id);
        EXPECT_TRUE (console.get().joinIntoString ("\n").contains ("\"" + juce::String (c.id) + "\""));

        // The same entry in a host's chunk.
        auto data = BoundedParsing::readValueTree (chunk.getData(), chunk.getSize()).tree;
        ASSERT_TRUE (data.hasType ("ControlData"));
        data.addChild (modules, 0, nullptr);
        juce::MemoryOutputStream out;
        data.writeToStream (out);

        // Goes straight into the processor without a file. The refusals of this route are
        // collected by the processor and not by the preset handler.
        processor->setStateInformation (out.getData(), (int) out.getDataSize());
        expectUnchanged (processor->getStateRestoreErrors(), c.id);
    }
}

/** One hostile change of the interface's stored control values. */
struct HostileValues
{
    const char* name;
    std::function<void (juce::ValueTree& content)> change;
    const char* report; // in the load's refusals; empty: nothing valid, nothing reported
};

// Changes one property of one stored control in place. The content is a shared handle, so the tree
// it was taken from changes too.
void setControl (juce::ValueTree& content, const char* id, const char* property, const juce::var& value)
{
    auto control = content.getChildWithProperty ("id", id);
    ASSERT_TRUE (control.isValid()) << id;
    control.setProperty (property, value, nullptr);
}

juce::String encodedFloats (size_t numFloats)
{
    // All zero bytes, as the size is what counts. 10 * 1024 * 1024 / 4 floats make 10,485,760
    // bytes; 100000 * 3 floats, three for each table point, make 1,200,000 bytes.
    juce::MemoryBlock block (numFloats * sizeof (float), true);
    return block.toBase64Encoding();
}

// 1e39 is finite as a double but beyond the largest float, about 3.4e38, so it would turn infinite
// when narrowed. The data cases attach a large block to a knob, which has no use for one.
const HostileValues hostileValues[] {
    { "NaN", [] (juce::ValueTree& c) { setControl (c, "Volume", "value", "nan"); }, "\"Volume\"" },
    { "infinity", [] (juce::ValueTree& c) { setControl (c, "Volume", "value", "-inf"); }, "\"Volume\"" },
    { "1e39", [] (juce::ValueTree& c) { setControl (c, "Release", "value", 1e39); }, "\"Release\"" },
    { "a NaN range", [] (juce::ValueTree& c) { setControl (c, "Volume", "rangeMin", "nan"); }, "\"Volume\": the stored range \"nan\"" },
    { "a 10 MB slider pack", [] (juce::ValueTree& c) { setControl (c, "Volume", "data", encodedFloats (10 * 1024 * 1024 / 4)); }, "\"Volume\" keeps no data" },
    { "100,000 table points", [] (juce::ValueTree& c) { setControl (c, "Release", "data", encodedFloats (100000 * 3)); }, "\"Release\" keeps no data" },
};

// The same two routes as for the module entries, here with damaged control values: both knobs have
// to keep the values set at the start, and the report has to name the control.
TEST_F (PianoPresets, HostileControlValuesKeepTheControlsAndTheSound)
{
    setKnobs (-6.0, 800.0);

    const auto before = renderFixture();
    const auto treeBefore = chain()->exportAsValueTree();
    juce::MemoryBlock chunk;
    processor->getStateInformation (chunk);

    const auto expectUnchanged = [&] (const juce::StringArray& refusals, const char* report)
    {
        EXPECT_NEAR (knob ("Volume"), -6.0, 1e-6);
        EXPECT_NEAR (knob ("Release"), 800.0, 1e-6);
        EXPECT_TRUE (chain()->exportAsValueTree().isEquivalentTo (treeBefore)) << "the module tree changed";

        // An empty report stands for a change that is ignored without a message, and then any
        // refusal is a failure.
        if (juce::String (report).isEmpty())
            EXPECT_TRUE (refusals.isEmpty()) << refusals.joinIntoString ("\n");
        else
            EXPECT_TRUE (refusals.joinIntoString ("\n").contains (report)) << refusals.joinIntoString ("\n");

        const auto after = renderFixture();
        juce::String where;
        EXPECT_TRUE (sameSamples (before, after, where)) << where;
    };

    for (const auto& c : hostileValues)
    {
        SCOPED_TRACE (c.name);

        // A preset file, loaded as the browser loads it.
        auto preset = UserPresetFiles::createPresetTree (processor.get());
        // A handle into the preset, not a copy, so the change below ends up in the file that is
        // written.
        auto content = preset.getChildWithName ("Content");
        c.change (content);
        ASSERT_NO_FATAL_FAILURE (loadAsTheBrowserDoes (preset, c.name));
        expectUnchanged (handler().getLastLoadRefusals(), c.report);

        // The same values in a host's chunk.
        auto data = BoundedParsing::readValueTree (chunk.getData(), chunk.getSize()).tree;
        // A chunk can hold the values of several interfaces, so the right one is found by its
        // processor id. If it were missing the change would hit an invalid tree, hence the
        // assertion.
        auto values = data.getChildWithName ("InterfaceData").getChildWithProperty ("Processor", front->getId());
        ASSERT_TRUE (values.isValid());
        c.change (values);
        juce::MemoryOutputStream out;
        data.writeToStream (out);

        processor->setStateInformation (out.getData(), (int) out.getDataSize());
        expectUnchanged (processor->getStateRestoreErrors(), c.report);
    }
}

} // namespace
} // namespace orva
