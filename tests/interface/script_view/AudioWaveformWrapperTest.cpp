// The script audio waveform's view over a compiled interface script while the
// engine renders: the script's own audio file drawn, its area edge dragged
// with the real pointer and a double-click that empties it; the sampler's
// sound followed while notes play, frozen by "sampleIndex" and emptied when
// purged; the sampler waveform's areas; a module's display and its range.

#include "engine/files/FileHandler.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/modules/modulators/VoiceStartModulators.h"
#include "engine/modules/synths/AudioLooper.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/scripting/api/ScriptingApiEngine.h"
#include "interface/script_view/AudioWaveformWrapper.h"
#include "interface/script_view/ScriptContentComponent.h"
#include "test-tools/sample-sets/SampleSetWriter.h"
#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"
#include "tests/engine/scripting/api/objects/ObjectTestRig.h"
#include "tests/interface/script_view/ViewTestHelpers.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace orva::test
{
namespace
{

using namespace ScriptCreatedComponentWrappers;

// Every fixture here builds its interface script from this type, so compiled scripts can use the
// engine API besides what the object test processor already registers. AudioWaveforms creates it
// under the name "Interface", which is the text the test scripts pass as "processorId" to reach
// the script's own audio files.
class WaveformScriptProcessor : public ObjectScriptProcessor
{
public:
    using ObjectScriptProcessor::ObjectScriptProcessor;

    void registerApiClasses() override
    {
        // The base class registers its own API classes first; leaving this call out would take
        // them away from the scripts.
        ObjectScriptProcessor::registerApiClasses();
        getScriptEngine()->addApiClass (new ScriptingApi::Engine (this));
    }
};

/** A 440 Hz sine of the amplitude. */
juce::AudioBuffer<float> waveformSine (int numSamples, float amplitude, int channels = 1)
{
    // The buffer's constructor does not clear its memory, but the loops below write every sample.
    // All channels get the same signal, and the phase assumes 44100 Hz, the rate the callers also
    // give to writeWav.
    juce::AudioBuffer<float> b (channels, numSamples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 44100.0f));

    return b;
}

/** The rows of the image with a pixel brighter than the level. */
std::vector<int> waveformRows (const juce::Image& image, float level)
{
    // The rows come out in ascending order and at most once each, because the inner loop breaks at
    // the first bright pixel. So front() is the top and back() the bottom of what was drawn, and
    // an image without bright pixels gives an empty list, to be checked before either is read.
    std::vector<int> rows;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > level)
            {
                rows.push_back (y);
                break;
            }

    return rows;
}

/** How many columns of the image hold a pixel brighter than the level. */
int waveformColumns (const juce::Image& image, float level)
{
    // Here the column is the outer loop, so the break counts each column once however many of its
    // pixels are bright. The result lies between 0 and the image's width.
    int n = 0;

    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getBrightness() > level)
            {
                ++n;
                break;
            }

    return n;
}

// Holds the rig, the script processor and, once compile() has run, the window that shows the
// interface. The test body is the message thread; a second thread renders audio and is reached
// only through the atomics. Tests prepare files, sounds and modules first and call compile() last,
// so the view finds them when it is built.
struct AudioWaveforms : public ::testing::Test
{
    // The names matter: scripts address the script processor as "Interface". The processor is
    // handed to the sampler's MIDI chain and is never deleted by this fixture, which keeps a plain
    // pointer to it.
    AudioWaveforms()
    {
        rig.controller.prepareToPlay (44100.0, 512);
        rig.sampler->ensureDefaultEnvelope();
        script = new WaveformScriptProcessor (&rig.controller, "Interface", rig.sampler);
        rig.sampler->getMidiProcessorChain()->getHandler()->add (script, nullptr);
    }

    // The order counts. The real pointer is moved away, then the window goes before the component
    // it shows, so no view is left when the audio thread is joined, the script jobs are cancelled
    // and the sounds are deleted. Joining is required too: destroying a std::thread that is still
    // joinable ends the process.
    ~AudioWaveforms() override
    {
        xdotool ({ "mousemove", "1200", "1000" });
        desktop = nullptr;
        host = nullptr;
        stopAudio();
        JavascriptThreadPool::of (rig.controller).cancelAllJobs();

        // The sounds go before the rig's project and its pools.
        rig.sampler->deleteAllSounds();
    }

    /** Compiles the interface, starts the audio thread and shows the interface in a window. */
    void compile (const juce::String& onInit)
    {
        // The call is qualified because this method has the same name as the rig's and would hide
        // it.
        const auto r = ModuleScriptRig::compile (*script, onInit);
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
        startAudio();
        ASSERT_TRUE (pumpUntil ([&] { return rig.controller.getKillStateHandler().isInitialised(); }));
        // These timers are started by hand at 30 ms since no editor does it here. The pauses in
        // set() and in the tests are chosen against that interval: property changes and note
        // messages need a few ticks to reach the view.
        script->getScriptingContent()->getUpdateDispatcher().startTimer (30);

        // What an editor starts: the pooled updates (the sampler's note messages among them).
        rig.controller.getGlobalUIUpdater()->startTimer (30);

        host = std::make_unique<ScriptContentComponent> (*script);
        host->setBounds (0, 0, 500, 300);
        // The window refers to *host, so host has to be created first and released last. The pump
        // then gives the message loop time to show and lay out the window before a test captures
        // it or points at it.
        desktop = std::make_unique<OnDesktop> (*host);
        pump (200);
    }

    /** Renders blocks on a thread of its own; notes asked for start (or end) at the next block. */
    void startAudio()
    {
        // The block size of 512 has to agree with the buffer the thread renders into.
        rig.controller.prepareToPlay (44100.0, 512);
        // Set before the thread is created; otherwise its loop could read false at once and end
        // without rendering a block.
        rendering = true;

        // The audio member must not hold a running thread here, as assigning over a joinable
        // std::thread ends the process. A second start therefore needs a stopAudio() before it.
        audio = std::thread ([this]
        {
            juce::AudioSampleBuffer buffer (2, 512);
            juce::MidiBuffer midi;

            while (rendering.load())
            {
                // Without this the events of the previous block would be played again in the next
                // one.
                midi.clear();

                // The exchange takes the request and resets it to -1 in one step, so a stored key
                // is played once: with noteOn set to 60, one block gets the note-on and the next
                // reads -1. Key 0 still counts as a request. There is one slot for each direction,
                // so a second key stored before the next block replaces the first.
                if (const auto on = noteOn.exchange (-1); on >= 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, on, (juce::uint8) 100), 0);

                if (const auto off = noteOff.exchange (-1); off >= 0)
                    midi.addEvent (juce::MidiMessage::noteOff (1, off), 0);

                buffer.clear();
                rig.controller.processBlock (buffer, midi);
                // A block holds 512 / 44100 s, about 11.6 ms of sound, but is followed by a sleep
                // of just 5 ms, so playback can run at up to about 2.3 times real time. A
                // two-second sound takes 173 blocks and can be over in roughly 0.9 s.
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
    }

    // May be called more than once: after the first join the thread is no longer joinable and the
    // second call does nothing. Tests use it to change sounds while nothing renders, and the
    // destructor calls it again.
    void stopAudio()
    {
        rendering = false;

        if (audio.joinable())
            audio.join();
    }

    // Needs compile() to have run, since host is null before. The cast yields null when the named
    // component is shown by another kind of wrapper, which is why the tests assert on the result
    // first.
    AudioWaveformWrapper* wrapper (const char* name) const
    {
        return dynamic_cast<AudioWaveformWrapper*> (host->getWrapper (script->getScriptingContent()->getComponentIndex (name)));
    }

    ScriptingApi::Content::ScriptComponent* component (const char* name) const
    {
        return script->getScriptingContent()->getComponentWithName (name).get();
    }

    // Changes a property as a script would, then gives the view time to follow, so callers can
    // check the result directly afterwards.
    void set (const char* name, const char* property, const juce::var& v)
    {
        {
            // The inner braces end the script lock before the pump. Held any longer, it would stay
            // locked for the whole 150 ms in which messages are handled and blocks are rendered.
            const juce::ScopedLock sl (LockHelpers::getLockForType (&rig.controller, LockHelpers::ScriptLock));
            component (name)->setScriptObjectPropertyWithChangeMessage (property, v);
        }

        // 150 ms is about five ticks of the 30 ms update timers that compile() starts.
        pump (150);
    }

    /** Four two-second sounds on the keys 60, 62, 64 and 65. */
    void loadSounds()
    {
        // Writes a sample set into the rig's project and loads its map into the sampler. It
        // returns void because the ASSERT macros need that.
        samplesets::SampleSetSpec spec;
        spec.id = "Waves";
        spec.sampleRate = 44100.0;
        spec.channelsPerMic = 2;

        for (int key : { 60, 62, 64, 65 })
        {
            samplesets::SampleSpec s;
            // Root, lowest and highest key are the same, so a note can start just one of the four
            // sounds. That lets the tests tell from the key which sound the display has to show.
            s.root = s.loKey = s.hiKey = key;
            s.length = 88200;
            // The key doubles as the seed, which gives each sound a different one.
            s.seed = (unsigned) key;
            spec.samples.push_back (s);
        }

        const auto set = samplesets::writeSampleSet (spec, rig.project.samples);
        const auto r = rig.sampler->getSampleMap()->loadFromValueTree (set.sampleMap.createCopy());
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
        ASSERT_EQ (rig.sampler->getNumSounds(), 4);
    }

    // Looks the sound up by its root key, so the tests need not assume in which order the sampler
    // holds the loaded sounds. Returns null if no sound has that root.
    const ModulatorSamplerSound* soundOnKey (int key) const
    {
        for (int i = 0; i < rig.sampler->getNumSounds(); ++i)
            if (auto* s = rig.sampler->getSamplerSound (i); (int) s->getSampleProperty (SampleIds::Root) == key)
                return s;

        return nullptr;
    }

    /** The screen image of the component. */
    static juce::Image capture (juce::Component& c) { return captureComponent (c); }

    // Declared first and so destroyed last, after the view and the thread that refer to its
    // controller.
    ModuleScriptRig rig;
    WaveformScriptProcessor* script = nullptr;
    std::unique_ptr<ScriptContentComponent> host;
    std::unique_ptr<OnDesktop> desktop;
    // The flag and the two note requests are shared by the test and the audio thread, hence
    // atomic. A request of -1 means that nothing is asked for.
    std::atomic<bool> rendering { false };
    std::atomic<int> noteOn { -1 }, noteOff { -1 };
    std::thread audio;
};

// The "processorId" is the name of the script processor itself and "sampleIndex" 0 is the slot
// from getOrCreateAudioFile (0), so the waveform shows the file that the test loads there. The
// position (50, 40) and size 400 x 200 return in the expected bounds.
const char* const audioFileWaveformScript =
    "const var W = Content.addAudioWaveform(\"W\", 50, 40);\n"
    "W.set(\"width\", 400); W.set(\"height\", 200);\n"
    "W.set(\"processorId\", \"Interface\");\n"
    "W.set(\"sampleIndex\", 0);\n";

//==============================================================================
TEST_F (AudioWaveforms, TheScriptsFileFillsTheMiddleHalfItsRangeFollowsTheEdgeAndADoubleClickEmptiesIt)
{
    // The file is loaded before the script is compiled, so it is already there when the view is
    // created.
    auto* file = script->getOrCreateAudioFile (0);
    const auto wav = writeWav (rig.project.root.getChildFile ("sine.wav"), waveformSine (88200, juce::Decibels::decibelsToGain (-6.0f)), 44100.0);
    file->loadFile (wav.getFullPathName());
    ASSERT_EQ (file->getNumSamples(), 88200);

    compile (audioFileWaveformScript);
    auto* w = wrapper ("W");
    ASSERT_NE (w, nullptr);
    auto* display = dynamic_cast<ScriptAudioFileBufferComponent*> (w->getDisplay());
    ASSERT_NE (display, nullptr) << "the script's own file is shown";
    EXPECT_EQ (display->getBounds(), juce::Rectangle<int> (50, 40, 400, 200));
    ASSERT_TRUE (pumpUntil ([display] { return display->getThumbnail()->hasPaths() && ! display->getThumbnail()->isRebuildPending(); }));
    // The rows expected below depend on this: a normalised waveform would be scaled to its peak,
    // and the amplitude could no longer be read from the screen.
    EXPECT_FALSE (display->getThumbnail()->isNormalised());

    // The waveform on the screen: the sine at -6 dB covers rows 50 .. 149 of 200.
    const auto shot = capture (*display);
    ASSERT_TRUE (shot.isValid());
    // -6 dB is a gain of about 0.501. Around the middle at row 100, with 100 rows for full scale,
    // the sine reaches about 50 rows up and 50 down, which gives 50 to 149. The tolerance of 2
    // leaves room for edge smoothing.
    const auto rows = waveformRows (shot, 0.7f);
    ASSERT_FALSE (rows.empty()) << "nothing was drawn";
    EXPECT_NEAR (rows.front(), 50, 2);
    EXPECT_NEAR (rows.back(), 149, 2);
    // Each column stands for 88200 / 400 = 220.5 samples, more than two periods of the 440 Hz
    // sine, so every column holds both a highest and a lowest peak and should be bright.
    EXPECT_GT (waveformColumns (shot, 0.7f), 390) << "across the whole width";

    // The real pointer drags the range's left edge 100 pixels to the right.
    auto* area = display->getSampleArea (0);
    ASSERT_TRUE (area->isVisible());
    ASSERT_EQ (area->getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    // Xdotool works in screen coordinates, so every position is counted from the display's origin
    // on the screen. The height is the middle of its 200 pixels.
    const auto origin = display->getScreenPosition();
    const auto y = juce::String (origin.y + 100);

    // Two pixels inside the left border, to take hold of the area's edge at x = 0.
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (origin.x + 2), y }));
    pump (100);
    ASSERT_TRUE (xdotool ({ "mousedown", "1" }));
    pump (100);

    // Four moves of 25 pixels, to 27, 52, 77 and 102, with the message loop run after each, so the
    // component sees a drag and not one jump.
    for (int step = 1; step <= 4; ++step)
    {
        ASSERT_TRUE (xdotool ({ "mousemove", juce::String (origin.x + 2 + 25 * step), y }));
        pump (60);
    }

    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    // This wait ends at the first start above 0, which the drag may pass long before it is
    // finished; the pump after it lets the last moves arrive before the position is read.
    ASSERT_TRUE (pumpUntil ([file] { return file->getBuffer()->range.getStart() > 0; }, 10000));
    pump (100);

    // The real pointer may land a pixel or two off, so the expected start is computed from the
    // edge's actual position. At x = 100 it is 88200 * 100 / 400 = 22050; at x = 101 the integer
    // division cuts 22270.5 to 22270.
    const auto x = area->getX();
    EXPECT_NEAR (x, 100, 2);
    EXPECT_EQ (file->getBuffer()->range.getStart(), (int) ((juce::int64) (int) (44100.0 * 2.0) * x / 400));
    EXPECT_EQ (file->getBuffer()->range.getEnd(), 88200);
    EXPECT_EQ (area->getSampleRange(), file->getBuffer()->range);

    // A double-click in the middle empties the file, and the display with it.
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (origin.x + 250), y }));
    pump (100);
    ASSERT_TRUE (xdotool ({ "click", "--repeat", "2", "--delay", "60", "1" }));
    // File and display are both waited for, since the display takes over the file's change by
    // itself.
    ASSERT_TRUE (pumpUntil ([file, display] { return file->getBuffer()->empty && display->getNumSamples() == 0; }, 10000));
    EXPECT_EQ (file->getBuffer()->reference.getReferenceString(), "");
    EXPECT_FALSE (display->getThumbnail()->hasPaths());
    EXPECT_TRUE (waveformRows (capture (*display), 0.7f).empty()) << "the emptied display draws no waveform";
}

TEST_F (AudioWaveforms, TheSamplersWaveformFollowsPlayedNotesFreezesOnAnIndexAndEmptiesForAPurgedSound)
{
    loadSounds();
    compile ("const var S = Content.addAudioWaveform(\"S\", 0, 0);\n"
             "S.set(\"width\", 400); S.set(\"height\", 120);\n"
             "S.set(\"processorId\", \"Sampler\");\n");

    auto* w = wrapper ("S");
    ASSERT_NE (w, nullptr);
    auto* display = dynamic_cast<SamplerSoundWaveform*> (w->getDisplay());
    ASSERT_NE (display, nullptr);
    EXPECT_TRUE (display->isScriptDisplay());
    // No note has been played yet, so there is no sound to follow.
    EXPECT_EQ (display->getCurrentSound(), nullptr);

    for (int i = 0; i < SamplerSoundWaveform::numAreas; ++i)
        EXPECT_FALSE (display->getSampleArea (i)->isVisible()) << "the scripted display hides its areas";

    // "sampleIndex" -1: each played note's sound.
    for (int key : { 60, 64, 62 })
    {
        SCOPED_TRACE (key);
        noteOn = key;
        ASSERT_TRUE (pumpUntil ([&] { return display->getCurrentSound() == soundOnKey (key); }, 10000));
        noteOff = key;
    }

    // While a note is held the position line moves on, and the screen shows it.
    noteOn = 60;
    ASSERT_TRUE (pumpUntil ([&] { return display->getCurrentSound() == soundOnKey (60) && display->getPlaybackPosition() > 0.0; }, 10000));
    ASSERT_TRUE (pumpUntil ([&] { return display->getThumbnail()->hasPaths() && ! display->getThumbnail()->isRebuildPending(); }));
    // The image is taken before the position is read, so the second image, taken after a further
    // advance of 0.05, is sure to show a later position than the first.
    const auto first = capture (*display);
    const auto position = display->getPlaybackPosition();
    ASSERT_TRUE (pumpUntil ([&] { return display->getPlaybackPosition() > position + 0.05; }, 10000));
    const auto second = capture (*display);
    EXPECT_GT (waveformColumns (first, 0.5f), 200) << "the sample across the waveform";
    EXPECT_FALSE (imagesMatch (first, second, { 4, 0.0 })) << "the position line moved";
    noteOff = 60;

    // "sampleIndex" 3: sound 3, whatever plays.
    set ("S", "sampleIndex", 3);
    ASSERT_TRUE (pumpUntil ([&] { return display->getCurrentSound() == rig.sampler->getSamplerSound (3); }));
    noteOn = 62;
    // That the display does not change cannot be waited for, so a fixed time passes in which a
    // display that still followed notes would have switched to the sound on key 62.
    pump (300);
    EXPECT_EQ (display->getCurrentSound(), rig.sampler->getSamplerSound (3));
    noteOff = 62;

    // A purged sound empties it (purged while nothing plays).
    stopAudio();
    rig.sampler->getSamplerSound (3)->setPurgedState (true);
    // The index is 3 already. Going to 2 and back makes it a real change, so sound 3 is chosen
    // anew now that it is purged.
    set ("S", "sampleIndex", 2);
    set ("S", "sampleIndex", 3);
    EXPECT_EQ (display->getCurrentSound(), nullptr);
    EXPECT_FALSE (display->getThumbnail()->hasPaths());
    EXPECT_EQ (display->getThumbnail()->getTotalLength(), 0.0);

    // Beyond the sounds: nothing after the next change of the map.
    set ("S", "sampleIndex", 9);
    // With four sounds the valid indices are 0 to 3. The listener is called directly, in place of
    // a real change of the sample map.
    w->getSamplerListener()->onSoundCountChanged();
    EXPECT_EQ (display->getCurrentSound(), nullptr);

    // Back at -1 (its default): following again.
    set ("S", "sampleIndex", -1);
    EXPECT_TRUE (w->getSamplerListener()->followPlayedSound);
    EXPECT_EQ (w->getSamplerListener()->soundIndex, -1);
}

TEST_F (AudioWaveforms, AModulesDisplayHandsItsDraggedRangeToTheModuleAndItsTimerFollowsVisibility)
{
    // Added before the script is compiled, so that the "processorId" in the script finds a module
    // called "Looper".
    auto* looper = new AudioLooper (&rig.controller, "Looper", 4);
    rig.controller.getChain().getHandler()->add (looper, nullptr);
    // 40000 samples over a display of 400 pixels make 100 samples a pixel, which keeps the
    // expected range a round number.
    const auto wav = writeWav (rig.project.root.getChildFile ("loop.wav"), waveformSine (40000, 0.5f, 2), 44100.0);

    compile ("const var L = Content.addAudioWaveform(\"L\", 0, 0);\n"
             "L.set(\"width\", 400); L.set(\"height\", 100);\n"
             "L.set(\"processorId\", \"Looper\");\n");

    auto* w = wrapper ("L");
    ASSERT_NE (w, nullptr);
    auto* display = dynamic_cast<AudioSampleProcessorBufferComponent*> (w->getDisplay());
    ASSERT_NE (display, nullptr);
    EXPECT_TRUE (w->isTimerRunning());

    // The module's change message brings the loaded file.
    looper->setLoadedFile (wav.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return display->getNumSamples() == 40000; }));

    // The range's left edge dragged from 0 to 100 pixels: a quarter of the file.
    Mouse mouse (*host);
    mouse.dragFromTo ({ 2.0f, 50.0f }, { 102.0f, 50.0f });
    EXPECT_EQ (looper->getRange(), juce::Range<int> (10000, 40000));

    set ("L", "visible", false);
    EXPECT_FALSE (w->isTimerRunning());
    set ("L", "visible", true);
    EXPECT_TRUE (w->isTimerRunning());
}

//==============================================================================
/** A sampler waveform on its own, over the rig's sampler. */
struct SamplerWaveform : public AudioWaveforms
{
    // The display is a member and is built before this body runs, so it starts over a sampler
    // without sounds. At 440 pixels, a sound of 88200 samples has about 200 samples a pixel. No
    // script is compiled and no audio thread runs unless a test starts them.
    SamplerWaveform()
    {
        loadSounds();
        display.setSize (440, 100);
    }

    ModulatorSamplerSound* sound (int i) const { return rig.sampler->getSamplerSound (i); }

    // Destroyed before the base class's destructor runs, and so before the sounds it may be
    // showing are deleted.
    SamplerSoundWaveform display { rig.sampler };
};

TEST_F (SamplerWaveform, AreasShowTheSoundsRangesLoopAndStart)
{
    // All four properties are set explicitly, so that the expected areas do not depend on what the
    // loaded map gives them.
    auto* s = sound (0);
    s->setSampleProperty (SampleIds::SampleStart, 4410, false);
    s->setSampleProperty (SampleIds::SampleEnd, 80000, false);
    s->setSampleProperty (SampleIds::SampleStartMod, 0, false);
    s->setSampleProperty (SampleIds::LoopEnabled, false, false);
    pump (100);

    display.setSoundToDisplay (s);
    EXPECT_EQ (display.getCurrentSound(), s);
    EXPECT_EQ (display.getTotalLength(), 88200);

    auto* play = display.getSampleArea (SamplerSoundWaveform::PlayArea);
    EXPECT_EQ (play->getSampleRange(), juce::Range<int> (4410, 80000));
    // 4410 / 88200 * 440 = 22.
    EXPECT_EQ (play->getX(), 22) << "4410 of 88200 samples over 440 pixels";
    EXPECT_TRUE (play->isAreaEnabled());
    EXPECT_TRUE (display.getSampleArea (SamplerSoundWaveform::SampleStartArea)->getSampleRange().isEmpty());
    EXPECT_FALSE (display.getSampleArea (SamplerSoundWaveform::LoopArea)->isVisible()) << "looping is off";

    s->setSampleProperty (SampleIds::LoopEnabled, true, false);
    s->setSampleProperty (SampleIds::LoopStart, 40000, false);
    s->setSampleProperty (SampleIds::LoopEnd, 60000, false);
    s->setSampleProperty (SampleIds::LoopXFade, 2000, false);
    pump (100);
    display.updateRange (SamplerSoundWaveform::LoopArea, false);
    display.updateRange (SamplerSoundWaveform::LoopCrossfadeArea, true);
    EXPECT_TRUE (display.getSampleArea (SamplerSoundWaveform::LoopArea)->isVisible());
    EXPECT_EQ (display.getSampleArea (SamplerSoundWaveform::LoopArea)->getSampleRange(), juce::Range<int> (40000, 60000));
    // The crossfade area lies in front of the loop and ends at its start: 40000 - 2000 = 38000, up
    // to 40000.
    EXPECT_EQ (display.getSampleArea (SamplerSoundWaveform::LoopCrossfadeArea)->getSampleRange(), juce::Range<int> (38000, 40000));

}

TEST_F (SamplerWaveform, APurgedMissingOrUnreadableSoundEmptiesTheDisplay)
{
    // A sound is shown first, and its paths awaited, so that the emptiness checked later is a
    // change and not the initial state.
    display.setSoundToDisplay (sound (1));
    ASSERT_TRUE (pumpUntil ([this] { return display.getThumbnail()->hasPaths(); }));
    ASSERT_GT (display.getSampleArea (0)->getWidth(), 0);

    // Checks without running the message loop: the display has to be empty as soon as
    // setSoundToDisplay returns. The areas must lose their bounds too, not just be hidden.
    const auto expectEmpty = [this]
    {
        EXPECT_EQ (display.getCurrentSound(), nullptr);
        EXPECT_FALSE (display.getThumbnail()->hasPaths());

        for (int i = 0; i < SamplerSoundWaveform::numAreas; ++i)
            EXPECT_TRUE (display.getSampleArea (i)->getBounds().isEmpty()) << i;
    };

    sound (2)->setPurgedState (true);
    display.setSoundToDisplay (sound (2));
    expectEmpty();

    // Filled again before null is passed; the purged sound has left the display empty, and the
    // check would prove nothing.
    display.setSoundToDisplay (sound (1));
    ASSERT_TRUE (pumpUntil ([this] { return display.getThumbnail()->hasPaths(); }));
    display.setSoundToDisplay (nullptr);
    expectEmpty();

    // A sound of a file that no format reads (any more) empties it as well.
    const auto wav = writeWav (rig.project.samples.getChildFile ("plain.wav"), waveformSine (4000, 0.5f), 44100.0);
    juce::ValueTree map ("samplemap");
    map.appendChild (juce::ValueTree ("sample").setProperty ("FileName", wav.getFullPathName(), nullptr)
                                                .setProperty ("Root", 60, nullptr).setProperty ("LoKey", 60, nullptr)
                                                .setProperty ("HiKey", 60, nullptr), nullptr);
    // Loading this map replaces the four sounds by one, so the sound is fetched again by its index
    // afterwards. The display shows nothing at this point and holds none of the old ones.
    ASSERT_TRUE (rig.sampler->getSampleMap()->loadFromValueTree (map).wasOk());
    ASSERT_EQ (rig.sampler->getNumSounds(), 1);
    auto* fileSound = sound (0);

    display.setSoundToDisplay (fileSound);
    ASSERT_TRUE (pumpUntil ([this] { return display.getThumbnail()->hasPaths(); }));
    EXPECT_EQ (display.getTotalLength(), 4000);

    // The file stays at its path but is no longer audio. The same sound is then handed over once
    // more, so the display must look at the file again although the pointer is unchanged.
    wav.replaceWithText ("no audio here");
    display.setSoundToDisplay (fileSound);
    expectEmpty();
}

TEST_F (SamplerWaveform, TheScriptedDisplayDrawsThePlayablePartWithoutAreasOrLabel)
{
    auto* s = sound (0);
    s->setSampleProperty (SampleIds::SampleStart, 8820, false);
    pump (100);

    display.setScriptDisplay (true);
    display.setSoundToDisplay (s);
    // The size has not changed, so JUCE would not call this by itself; the areas are laid out
    // again for the scripted mode and the shorter length.
    display.resized();

    // The part before the sample start is left out: 88200 - 8820 = 79380 samples, or 1.8 s for the
    // thumbnail.
    EXPECT_EQ (display.getTotalLength(), 88200 - 8820);
    EXPECT_NEAR (display.getThumbnail()->getTotalLength(), (88200 - 8820) / 44100.0, 1.0e-9);

    for (int i = 0; i < SamplerSoundWaveform::numAreas; ++i)
        EXPECT_FALSE (display.getSampleArea (i)->isVisible()) << i;

    // The areas are hidden but keep their bounds, and area 0 now spans the full 440 pixels because
    // the length counts from the sample start.
    EXPECT_EQ (display.getSampleArea (0)->getX(), 0) << "the playable part starts at the left";
    EXPECT_EQ (display.getSampleArea (0)->getWidth(), 440);
}

TEST_F (AudioWaveforms, ThePlayedSampleStartIsMarkedInsideTheStartAreaOnly)
{
    loadSounds();
    auto* sound = rig.sampler->getSamplerSound (0);
    const auto key = (int) sound->getSampleProperty (SampleIds::Root);
    // Half of the sound's 88200 samples, so the start area covers about the left half of the
    // display.
    sound->setSampleProperty (SampleIds::SampleStartMod, 44100, false);

    // The velocity chooses where in the start range each note begins.
    auto* velocity = new VelocityModulator (&rig.controller, "StartVelocity", rig.sampler->getNumVoices(), Modulation::GainMode);
    rig.sampler->getSampleStartChain()->getHandler()->add (velocity, nullptr);

    SamplerSoundWaveform display (rig.sampler);
    // 88200 / 441 is exactly 200 samples a pixel.
    display.setSize (441, 100);
    // With a black background and the thumbnail hidden, the marker's blue is not mixed with the
    // colours of a waveform when pixels are tested.
    display.setColour (SamplerSoundWaveform::bgColour, juce::Colours::black);
    display.getThumbnail()->setVisible (false);
    pump (100);
    display.setSoundToDisplay (sound);
    ASSERT_EQ (display.getSampleArea (SamplerSoundWaveform::SampleStartArea)->getSampleRange(), juce::Range<int> (0, 44100));

    startAudio();
    noteOn = key;
    ASSERT_TRUE (pumpUntil ([&] { return display.getSampleStartPosition() > 0.0; }));
    const auto position = display.getSampleStartPosition();
    EXPECT_LE (position, 1.0);

    // The position is a fraction of the start area, not of the whole sound: in an area 220 pixels
    // wide, 0.5 would be 110 pixels from the left edge of the play area.
    const auto x = display.getSampleArea (0)->getX() + (int) (display.getSampleArea (1)->getWidth() * position);
    // Paints the display into a fresh image on every call, so it shows the present state without a
    // window. A column counts as marked when blue exceeds red by more than 20 at half height,
    // which grey and white pixels never do.
    const auto marked = [&display] (int column)
    {
        juce::Image image (juce::Image::RGB, display.getWidth(), display.getHeight(), true);
        juce::Graphics g (image);
        display.paintEntireComponent (g, false);
        const auto p = image.getPixelAt (column, 50);
        return p.getBlue() > p.getRed() + 20;
    };

    EXPECT_TRUE (marked (x)) << "the line at " << x;
    // The limit at 0 keeps the column inside the image when the line is close to the left border.
    EXPECT_TRUE (marked (juce::jmax (0, x - 4))) << "the band around it";
    EXPECT_FALSE (marked (x + 40));

    // Without a start range there is no marker, whatever the sampler says.
    noteOff = key;
    stopAudio();
    sound->setSampleProperty (SampleIds::SampleStartMod, 0, false);
    pump (100);
    display.updateRange (SamplerSoundWaveform::SampleStartArea, true);
    EXPECT_TRUE (display.getSampleArea (1)->getSampleRange().isEmpty());
    // Nothing renders any more, so the sampler's last position is still there unchanged. The
    // marker is gone solely because the start area is empty.
    EXPECT_EQ (display.getSampleStartPosition(), position);
    EXPECT_FALSE (marked (x));
}

//==============================================================================
/** A display of an audio loop player. */
struct ProcessorDisplay : public ::testing::Test
{
    // The file is loaded before the display is created, so the first checks can read its length
    // without waiting. 10000 samples over 500 pixels are 20 samples a pixel.
    ProcessorDisplay()
    {
        looper = new AudioLooper (&rig.controller, "Looper", 4);
        rig.controller.getChain().getHandler()->add (looper, nullptr);
        wav = writeWav (rig.project.root.getChildFile ("loop.wav"), waveformSine (10000, 0.5f, 2), 44100.0);
        looper->setLoadedFile (wav.getFullPathName());
        display = std::make_unique<AudioSampleProcessorBufferComponent> (looper);
        display->setSize (500, 100);
    }

    // The rig comes first and the display last, so the display is destroyed while the module it
    // shows still exists. The looper is added to the rig's chain and not deleted here.
    ModuleScriptRig rig;
    AudioLooper* looper = nullptr;
    juce::File wav;
    std::unique_ptr<AudioSampleProcessorBufferComponent> display;
};

TEST_F (ProcessorDisplay, ItShowsTheRangeToTheLoopEndAndEmptiesOnADoubleClick)
{
    EXPECT_EQ (display->getNumSamples(), 10000);
    EXPECT_EQ (display->getReferenceText(), looper->getFileName());

    // When looping, the shown range ends at the loop end or the sample end, whichever comes first.
    // Pixels are samples divided by 20: a loop from 2000 to 5000 lies at 100 to 250, and one to
    // 9000 is cut at the sample end 4000, pixel 200. A loop of no length is drawn over the whole
    // sample range, 1000 to 9000, at 50 to 450, while the shown range still ends at 3000.
    const struct
    {
        const char* name;
        juce::Range<int> range, loop;
        bool looping;
        juce::Range<int> shown, loopPixels;
    } cases[] = {
        { "looping off: the sample range", { 1000, 9000 }, { 2000, 5000 }, false, { 1000, 9000 }, { 100, 250 } },
        { "looping: the range ends at the loop end", { 1000, 9000 }, { 2000, 5000 }, true, { 1000, 5000 }, { 100, 250 } },
        { "a loop end past the sample end", { 1000, 4000 }, { 2000, 9000 }, true, { 1000, 4000 }, { 100, 200 } },
        { "a loop of no length covers the range", { 1000, 9000 }, { 3000, 3000 }, true, { 1000, 3000 }, { 50, 450 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        looper->setRange (c.range);
        looper->setLoopEnabled (c.looping);
        looper->setLoopRange (c.loop);
        // Called directly to make the display read the module again, so each case can be checked
        // without running the message loop.
        display->newBufferLoaded();

        EXPECT_EQ (display->getRange(), c.shown);
        EXPECT_EQ (display->isShowingLoop(), c.looping);
        EXPECT_EQ (display->getLoopRangeInPixels(), c.loopPixels);
    }

    // A double-click forgets the buffer and unloads the module's file.
    display->mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f,
                                                 0.0f, 0.0f, 0.0f, display.get(), display.get(), juce::Time(), {},
                                                 juce::Time(), 2, false));
    // The buffer and the module's file name are gone at once; the text and the drawn paths follow
    // through the message loop and are waited for.
    EXPECT_EQ (display->getNumSamples(), 0);
    EXPECT_EQ (looper->getFileName(), "");
    ASSERT_TRUE (pumpUntil ([this] { return display->getReferenceText().isEmpty() && ! display->getThumbnail()->hasPaths(); }));
}

TEST_F (ProcessorDisplay, FilesReachTheModuleAsReferencesAndOnlyAudioPoolItemsAreAccepted)
{
    // One file lies in the audio files folder and the fixture's wav outside it. The first is named
    // by its path relative to that folder, the second by its full path. Their lengths, 500 and
    // 10000 samples, tell which of them was loaded.
    const auto audioFiles = FrontendHandler::getAudioFilesFolder();
    const auto inside = writeWav (audioFiles.getChildFile ("drums/kick.wav"), waveformSine (500, 0.5f), 44100.0);

    EXPECT_EQ (AudioSampleProcessorBufferComponent::getReferenceTextFor (inside), "{AUDIO_FILES}drums/kick.wav");
    EXPECT_EQ (AudioSampleProcessorBufferComponent::getReferenceTextFor (wav), wav.getFullPathName());

    display->loadFile (inside);
    EXPECT_EQ (looper->getFileName(), "{AUDIO_FILES}drums/kick.wav");
    EXPECT_EQ (looper->getTotalLength(), 500);
    display->loadFile (wav);
    EXPECT_EQ (looper->getFileName(), wav.getFullPathName());

    // A script file's display hands over the full path, from anywhere.
    auto* objects = addObjectScript (rig, rig.sampler);
    auto* file = objects->getOrCreateAudioFile (0);
    ScriptAudioFileBufferComponent fileDisplay (file);
    fileDisplay.loadFile (inside);
    EXPECT_EQ (file->getBuffer()->reference.getFile(), inside);
    EXPECT_EQ (file->getNumSamples(), 500);

    // Dropped on the display: two files at once are refused, one loads.
    const juce::StringArray both { wav.getFullPathName(), inside.getFullPathName() };
    EXPECT_FALSE (fileDisplay.isInterestedInFileDrag (both));
    // Dropped in spite of the refusal, to show that the drop itself ignores two files as well: the
    // file loaded before stays.
    fileDisplay.filesDropped (both, 5, 5);
    EXPECT_EQ (file->getBuffer()->reference.getFile(), inside);

    ASSERT_TRUE (fileDisplay.isInterestedInFileDrag ({ wav.getFullPathName() }));
    fileDisplay.filesDropped ({ wav.getFullPathName() }, 5, 5);
    EXPECT_EQ (file->getBuffer()->reference.getFile(), wav);
    EXPECT_TRUE (pumpUntil ([&] { return fileDisplay.getNumSamples() == file->getNumSamples()
                                         && fileDisplay.getShownFileName() == wav.getFileName(); }));
    fileDisplay.loadFile (inside);

    // The display draws a copy: what a script writes into the file's buffer
    // meets no read of the thumbnail's thread.
    fileDisplay.setSize (200, 100);
    auto* thumbnail = fileDisplay.getThumbnail();
    ASSERT_TRUE (pumpUntil ([&] { return thumbnail->hasPaths(); }));
    // The height of the path stands for the samples it was drawn from; silence would flatten it.
    const auto drawnHeight = thumbnail->getLeftPath().getBounds().getHeight();
    // Paths exist already, so hasPaths() could not tell a new drawing from the old one. The count
    // can.
    const auto published = thumbnail->getNumPathsPublished();
    auto* samples = file->getBuffer()->getChannel (0);
    // Silences the script file's own buffer. The thumbnail is then made wider, which has its paths
    // built again, while its height stays the same so that both path heights can be compared. An
    // equal height shows that it reads its own copy.
    juce::FloatVectorOperations::clear (samples->getWritePointer(), samples->getSize());
    thumbnail->setSize (thumbnail->getWidth() + 10, thumbnail->getHeight());
    ASSERT_TRUE (pumpUntil ([&] { return thumbnail->getNumPathsPublished() > published; }));
    EXPECT_GT (drawnHeight, 0.0f);
    EXPECT_EQ (thumbnail->getLeftPath().getBounds().getHeight(), drawnHeight);

    // Any other object connects nothing: loads go nowhere.
    const juce::ReferenceCountedObjectPtr<juce::DynamicObject> notAFile (new juce::DynamicObject());
    ScriptAudioFileBufferComponent unconnected (notAFile.get());
    EXPECT_EQ (unconnected.getScriptAudioFile(), nullptr);
    unconnected.loadFile (wav);
    EXPECT_EQ (unconnected.getNumSamples(), 0);

    const auto gone = writeWav (rig.project.root.getChildFile ("gone.wav"), waveformSine (100, 0.5f), 44100.0);
    // Builds the object that a drag carries, with the full path as both reference and file. The
    // returned var holds the reference that keeps the object alive.
    const auto description = [] (const juce::File& f, int type)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("HashCode", PoolReference::hashReferenceText (f.getFullPathName()));
        o->setProperty ("Mode", 1);
        o->setProperty ("Reference", f.getFullPathName());
        o->setProperty ("Type", type);
        o->setProperty ("File", f.getFullPathName());
        return juce::var (o);
    };

    const auto details = [] (const juce::var& d) { return juce::DragAndDropTarget::SourceDetails (d, nullptr, {}); };

    EXPECT_TRUE (display->isInterestedInDragSource (details (description (wav, FileHandlerBase::AudioFiles))));
    // The same file as above with another type, so the type alone decides.
    EXPECT_FALSE (display->isInterestedInDragSource (details (description (wav, FileHandlerBase::Images))));
    // A plain string instead of an object with properties.
    EXPECT_FALSE (display->isInterestedInDragSource (details ("loop.wav")));
    gone.deleteFile();
    // The description needs just the path's text, so it can still be made after the file has been
    // deleted.
    EXPECT_FALSE (display->isInterestedInDragSource (details (description (gone, FileHandlerBase::AudioFiles))))
        << "a file that was deleted";

    // Removes the test's own subfolder and leaves the rest of the audio files folder alone.
    audioFiles.getChildFile ("drums").deleteRecursively();
}

} // namespace
} // namespace orva::test
