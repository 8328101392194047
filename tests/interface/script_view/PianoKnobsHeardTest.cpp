// The piano's knobs in the product's editor under the real pointer (xdotool),
// heard: a held note's level follows Volume, a note released after Release was
// dragged down dies away in the knob's time, and a new instance restored from
// the host's saved state shows and plays the dragged Release.

#include "interface/look/DeactiveOverlay.h"
#include "interface/floating_tiles/panels/InterfaceContentPanel.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "interface/script_view/ScriptContentComponent.h"
#include "interface/script_view/SliderWrapper.h"
#include "tests/EmbeddedPiano.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace orva
{
namespace
{

using ScriptCreatedComponentWrappers::SliderWrapper;

constexpr double rate = 44100.0;
constexpr int block = 512;

/** The real pointer, through the X server; the message loop runs after each step. */
struct Pointer
{
    static bool moveTo (juce::Point<int> p, int pumpMs = 40)
    {
        const auto ok = test::xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
        test::pump (pumpMs);
        return ok;
    }

    static bool press() { const auto ok = test::xdotool ({ "mousedown", "1" }); test::pump (100); return ok; }
    static bool release() { return test::xdotool ({ "mouseup", "1" }); }

    /** Moves from where the pointer is to to in steps. */
    static bool glide (juce::Point<int> from, juce::Point<int> to, int steps = 10)
    {
        bool ok = true;

        for (int i = 1; ok && i <= steps; ++i)
            ok = moveTo (from + (to - from) * i / steps);

        return ok;
    }

    /** Presses at from, glides to to and releases there. */
    static bool drag (juce::Point<int> from, juce::Point<int> to)
    {
        bool ok = moveTo (from, 100) && press() && glide (from, to);
        ok = release() && ok;
        test::pump (200);
        return ok;
    }
};

/** RMS of both channels over the frames, in dB (-300 for silence). */
double levelDb (const juce::AudioBuffer<float>& audio, int start, int length)
{
    double sum = 0.0;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = start; i < start + length; ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);

    return sum > 0.0 ? 10.0 * std::log10 (sum / (double) (audio.getNumChannels() * length)) : -300.0;
}

/** One instance of the product over the piano's samples (installed: the
    sample folder's link is there), rendered block by block on this thread,
    with its editor. */
struct Instance
{
    explicit Instance (const char* folderName) : appData (folderName), recording (2, (int) (60.0 * rate)) {}

    ::testing::AssertionResult make()
    {
        auto made = test::makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor);

        if (! made)
            return made;

        if (! FrontendHandler::getSampleFolderLinkFile().replaceWithText (appData.getFolder().getChildFile ("Samples").getFullPathName()))
            return ::testing::AssertionFailure() << "can't write the sample folder's link";

        processor->setNonRealtime (true);
        processor->prepareToPlay (rate, block);

        for (int i = 0; i < 200 && ! processor->getKillStateHandler().isInitialised(); ++i)
            render (1);

        if (! processor->getKillStateHandler().isInitialised())
            return ::testing::AssertionFailure() << "the engine didn't start";

        return ::testing::AssertionSuccess();
    }

    ~Instance()
    {
        closeEditor();

        if (processor != nullptr)
            JavascriptThreadPool::of (*processor).cancelAllJobs();
    }

    /** Renders the blocks, the MIDI message (if any) at the first block's
        start, and appends them to the recording. */
    void render (int numBlocks, const juce::MidiMessage* first = nullptr)
    {
        juce::AudioSampleBuffer buffer (2, block);

        for (int b = 0; b < numBlocks; ++b)
        {
            juce::MidiBuffer midi;

            if (b == 0 && first != nullptr)
                midi.addEvent (*first, 0);

            buffer.clear();
            processor->processBlock (buffer, midi);

            if (recorded + block <= recording.getNumSamples())
                for (int ch = 0; ch < 2; ++ch)
                    recording.copyFrom (ch, recorded, buffer, ch, 0, block);

            recorded += block;

            test::dispatchWaitingMessages();
        }
    }

    void noteOn() { const auto m = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100); render (1, &m); }
    void noteOff() { const auto m = juce::MidiMessage::noteOff (1, 60); render (1, &m); }

    /** Releases every note and renders until they have died away. */
    void silence()
    {
        const auto m = juce::MidiMessage::allNotesOff (1);
        render (1, &m);
        render ((int) (3.0 * rate) / block);
    }

    static int blocks (double seconds) { return (int) std::ceil (seconds * rate / block); }

    /** The editor on the desktop at the screen's (40, 40), the interface
        shown, no sample notice over it. */
    ::testing::AssertionResult openEditor()
    {
        editor = std::make_unique<FrontendProcessorEditor> (*processor, [] { return FrontendProcessorEditor::DisplayInfo(); });
        auto* panel = dynamic_cast<InterfaceContentPanel*> (editor->getRootTile()->getCurrentFloatingPanel());
        host = panel != nullptr ? dynamic_cast<ScriptContentComponent*> (panel->getContent()) : nullptr;

        if (host == nullptr)
            return ::testing::AssertionFailure() << "no interface host in the editor";

        shown = std::make_unique<test::OnDesktop> (*editor);

        if (! test::pumpUntil ([&] { return editor->getScreenPosition() == juce::Point<int> (40, 40); }, 5000))
            return ::testing::AssertionFailure() << "the editor isn't at 40, 40 on the screen";

        test::pump (300);

        if (editor->getDeactiveOverlay()->isVisible())
            return ::testing::AssertionFailure() << "the sample notice covers the interface: " << editor->getDeactiveOverlay()->getCurrentState();

        return ::testing::AssertionSuccess();
    }

    void closeEditor()
    {
        shown = nullptr;
        editor = nullptr;
        host = nullptr;
    }

    SliderWrapper* knob (const char* name) const
    {
        auto* content = host->getContent();
        return dynamic_cast<SliderWrapper*> (host->getWrapper (content->getComponentIndex (name)));
    }

    /** The centre of the knob's dial (the square at its left) on the screen. */
    static juce::Point<int> dialOnScreen (juce::Component& c)
    {
        const int side = c.getHeight();
        return c.localPointToGlobal (juce::Point<int> (side / 2, side / 2));
    }

    float release() const
    {
        auto* envelope = test::findModule<Processor> (*processor, "DefaultEnvelope");

        for (int i = 0; envelope != nullptr && i < envelope->getNumParameters(); ++i)
            if (envelope->getIdentifierForParameterIndex (i) == juce::Identifier ("Release"))
                return envelope->getAttribute (i);

        return -1.0f;
    }

    test::ScopedAppDataFolder appData;
    std::unique_ptr<FrontendProcessor> processor;
    std::unique_ptr<FrontendProcessorEditor> editor;
    std::unique_ptr<test::OnDesktop> shown;
    ScriptContentComponent* host = nullptr;
    juce::AudioBuffer<float> recording; ///< the first minute rendered
    int recorded = 0;                    ///< frames rendered so far
};

struct PianoKnobsHeard : public ::testing::Test
{
    void TearDown() override { test::xdotool ({ "mousemove", "1200", "1000" }); }
};

// The note is held while the pointer drags Volume down, its value popup
// beside it while held and gone 200 ms after the release; against the same
// note with the knob left alone, the note's level after the drag is lower by
// the knob's change in dB.
TEST_F (PianoKnobsHeard, AHeldNotesLevelFollowsVolumeDraggedWithThePointer)
{
    Instance piano ("piano-knobs-volume");
    ASSERT_TRUE (piano.make());
    ASSERT_TRUE (piano.openEditor());

    auto* w = piano.knob ("Volume");
    ASSERT_NE (w, nullptr);
    auto* s = w->getSlider();
    auto* synth = test::findModule<ModulatorSynth> (*piano.processor, "Piano");
    ASSERT_NE (synth, nullptr);

    const auto gainDb = [&] { return (double) juce::Decibels::gainToDecibels (synth->getAttribute (ModulatorSynth::Gain), -300.0f); };
    s->setValue (s->proportionOfLengthToValue (0.5), juce::sendNotification);
    const double start = s->getValue();
    ASSERT_NEAR (start, -18.0, 0.05);
    ASSERT_TRUE (test::pumpUntil ([&] { return std::abs (gainDb() - start) < 0.01; }, 5000)) << gainDb();

    const int held = Instance::blocks (0.5), measured = Instance::blocks (0.5), settle = Instance::blocks (0.1);

    // The same note with the knob left alone.
    piano.silence();
    const int reference = piano.recorded;
    piano.noteOn();
    piano.render (held + measured - 1);
    piano.silence();

    const int dragged = piano.recorded;
    piano.noteOn();
    piano.render (held - 1);

    // Pressed, a little down and back: the popup under the knob shows the middle's value.
    const auto dial = Instance::dialOnScreen (*s), down = dial + juce::Point<int> (0, 30);
    ASSERT_TRUE (Pointer::moveTo (dial, 100) && Pointer::press() && Pointer::glide (dial, dial + juce::Point<int> (0, 6), 2)
                 && Pointer::glide (dial + juce::Point<int> (0, 6), dial, 2));
    ASSERT_TRUE (test::pumpUntil ([&] { return w->getCurrentValuePopup() != nullptr; }, 3000)) << "the popup shows while the knob is held";
    auto* popup = w->getCurrentValuePopup();
    EXPECT_TRUE (test::pumpUntil ([&] { return popup->getCurrentText() == "-18.0 dB"; }, 3000)) << popup->getCurrentText();
    const auto knobArea = s->getScreenBounds(), popupArea = popup->getScreenBounds();
    EXPECT_EQ (popupArea.getY(), knobArea.getBottom());
    EXPECT_NEAR (popupArea.getCentreX(), knobArea.getCentreX(), 1);

    // Further down and let go: the popup stays a moment after the release.
    ASSERT_TRUE (Pointer::glide (dial, down));
    const double end = s->getValue();
    ASSERT_LT (end, start - 1.0) << "the drag moved the knob down";
    EXPECT_TRUE (test::pumpUntil ([&] { return popup->getCurrentText() == s->getTextFromValue (end); }, 3000)) << popup->getCurrentText();
    // Looked at as the slider takes the release, not some time after it: a
    // busy machine may pump the events later than the popup's 200 ms.
    struct ReleaseWatch : juce::MouseListener
    {
        std::function<void()> onUp;
        void mouseUp (const juce::MouseEvent&) override { onUp(); }
    } watch;
    int releases = 0;
    bool shownAtRelease = false;
    watch.onUp = [&] { ++releases; shownAtRelease = w->getCurrentValuePopup() != nullptr; };
    s->addMouseListener (&watch, true);
    ASSERT_TRUE (Pointer::release());
    const auto released = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (test::pumpUntil ([&] { return releases > 0; }, 5000)) << "the slider takes the release";
    s->removeMouseListener (&watch);
    EXPECT_TRUE (shownAtRelease) << "still there just after the release";
    ASSERT_TRUE (test::pumpUntil ([&] { return w->getCurrentValuePopup() == nullptr; }, 5000)) << "the popup fades after the release";
    RecordProperty ("popupGoneAfterMs", (int) (juce::Time::getMillisecondCounter() - released));
    EXPECT_EQ (s->getValue(), end) << "the release moved nothing";

    ASSERT_TRUE (test::pumpUntil ([&] { return std::abs (gainDb() - end) < 0.01; }, 5000)) << end << " dB, gain " << gainDb();

    piano.render (measured);

    const auto& audio = piano.recording;
    const int before = (held - settle) * block, after = (held + settle) * block, length = (measured - settle) * block;
    ASSERT_GT (levelDb (audio, reference + before, settle * block), -60.0) << "the note sounds";
    EXPECT_NEAR (levelDb (audio, dragged + before, settle * block), levelDb (audio, reference + before, settle * block), 0.05)
        << "before the drag both notes are the same";

    const double change = levelDb (audio, dragged + after, length) - levelDb (audio, reference + after, length);
    RecordProperty ("levelChangeDb", juce::String (change, 3).toStdString());
    EXPECT_NEAR (change, end - start, 0.2) << "knob " << start << " -> " << end << " dB";
}

// Release dragged 100 px down: the next released note is 60 dB down twice the
// knob's time after its note-off (one released at the knob's first time is
// not); the host's saved state gives a new instance whose knob looks as
// dragged and whose envelope and notes have the dragged time.
TEST_F (PianoKnobsHeard, ReleaseDraggedDownIsHeardSavedAndRestored)
{
    Instance piano ("piano-knobs-release");
    ASSERT_TRUE (piano.make());
    ASSERT_TRUE (piano.openEditor());

    auto* w = piano.knob ("Release");
    ASSERT_NE (w, nullptr);
    auto* s = w->getSlider();
    const double scriptDefault = s->getValue();
    ASSERT_NEAR (piano.release(), (float) scriptDefault, 0.5f);

    // The script's 400 ms lie so near the travel's start that 100 px down
    // would end at 0 ms: the knob starts further up.
    s->setValue (s->proportionOfLengthToValue (0.7), juce::sendNotification);
    const double first = s->getValue();
    ASSERT_TRUE (test::pumpUntil ([&] { return std::abs (piano.release() - (float) first) < 0.01f; }, 5000))
        << "knob " << first << ", envelope " << piano.release();

    // Measured from the note-off: the level just before it, then at a time after it.
    const auto releasedNote = [] (Instance& instance)
    {
        instance.silence();
        instance.noteOn();
        instance.render (Instance::blocks (0.5) - 1);
        const int off = instance.recorded;
        instance.noteOff();
        instance.render (Instance::blocks (2.5));
        return off;
    };

    const auto downAfter = [] (const Instance& instance, int off, double seconds)
    {
        const int window = (int) (0.01 * rate);
        const auto held = levelDb (instance.recording, off - 4 * window, 4 * window);
        return held - levelDb (instance.recording, off + (int) (seconds * rate), window);
    };

    const int slowOff = releasedNote (piano);
    const auto undragged = test::captureComponent (*s);

    const auto dial = Instance::dialOnScreen (*s);
    ASSERT_TRUE (Pointer::drag (dial, dial + juce::Point<int> (0, 100)));
    const double dragged = s->getValue();
    ASSERT_LT (dragged, first * 0.5) << "the drag moved the knob down";
    ASSERT_GT (dragged, 0.0);
    ASSERT_TRUE (test::pumpUntil ([&] { return std::abs (piano.release() - (float) dragged) < 0.01f; }, 5000))
        << "knob " << dragged << ", envelope " << piano.release();

    const int fastOff = releasedNote (piano);
    const double twice = 2.0 * dragged / 1000.0;
    RecordProperty ("releaseMs", juce::String (first, 1).toStdString() + " -> " + juce::String (dragged, 1).toStdString());
    RecordProperty ("downAtTwiceTheTimeDb", juce::String (downAfter (piano, fastOff, twice), 1).toStdString() + " (first time: "
                                            + juce::String (downAfter (piano, slowOff, twice), 1).toStdString() + ")");
    EXPECT_GE (downAfter (piano, fastOff, twice), 60.0) << "released with " << dragged << " ms";
    EXPECT_LT (downAfter (piano, slowOff, twice), 60.0) << "the note released with " << first << " ms still rings then";

    const auto draggedLook = test::captureComponent (*s);
    ASSERT_TRUE (draggedLook.isValid());
    EXPECT_FALSE (test::imagesMatch (draggedLook, undragged)) << "the drag changed the knob's look";

    juce::MemoryBlock state;
    piano.processor->getStateInformation (state);
    piano.closeEditor();

    Instance restored ("piano-knobs-restored");
    ASSERT_TRUE (restored.make());
    ASSERT_NEAR (restored.release(), (float) scriptDefault, 0.5f) << "a new instance starts with the script's release";
    restored.processor->setStateInformation (state.getData(), (int) state.getSize());
    restored.render (Instance::blocks (0.2));
    test::pump (200);

    EXPECT_NEAR (restored.release(), (float) dragged, 0.01f);
    ASSERT_TRUE (restored.openEditor());
    auto* restoredKnob = restored.knob ("Release");
    ASSERT_NE (restoredKnob, nullptr);
    EXPECT_NEAR (restoredKnob->getSlider()->getValue(), dragged, 0.01);

    const auto restoredLook = test::captureComponent (*restoredKnob->getSlider());
    EXPECT_TRUE (test::imagesMatch (restoredLook, draggedLook)) << "the restored knob looks as dragged";

    const int restoredOff = releasedNote (restored);
    EXPECT_GE (downAfter (restored, restoredOff, twice), 60.0) << "the restored instance releases in the dragged time";
}

} // namespace
} // namespace orva
