// The on-screen keyboard in the plug-in's editor on an X display of its own:
// real mouse events through xdotool play the embedded piano, which plays in
// real time on a thread of its own while its output is recorded.

#include "interface/controls/CustomKeyboard.h"
#include "engine/files/PoolCollection.h"
#include "engine/files/PoolReference.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "engine/core/main_controller/MainController.h"
#include "test-tools/render/RealtimeRecorder.h"
#include "tests/EmbeddedPiano.h"
#include "tests/MessageLoop.h"
#include "tests/PeakFrequency.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <sys/wait.h>
#include <mutex>
#include <vector>

namespace orva
{
namespace
{

constexpr double rate = 44100.0;
// A block lasts about 5.8 ms (256 / 44100), which is roughly how finely a key event can be placed
// in the recording.
constexpr int blockSize = 256;

/** A key the keyboard state was told about, with the audio's time then. */
struct KeyEvent
{
    // Channels count from 1 to 16, notes from 0 to 127.
    int channel, note;
    bool on;
    // Frames played when the event arrived, used below as an index into the recording; 0 when
    // nothing is being recorded.
    juce::int64 frame;
};

/** Listens to the keyboard state; one entry per change of a key. */
struct KeyLog : public juce::MidiKeyboardState::Listener
{
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float) override { add (channel, note, true); }
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float) override { add (channel, note, false); }

    void add (int channel, int note, bool on)
    {
        // One slot per channel and note: note 60 is slot 60 on channel 1 and slot 188 on channel
        // 2. A channel of 0 would index before the start.
        auto& was = isOn[(size_t) ((channel - 1) * 128 + note)];

        // The state's own display updates repeat what it knows already.
        if ((was != 0) == on)
            return;

        was = on ? 1 : 0;
        events.push_back ({ channel, note, on, recorder != nullptr ? recorder->getFramesPlayed() : 0 });
    }

    std::vector<KeyEvent> events;
    // char rather than bool, because add takes a reference to an element and std::vector<bool> has
    // no real ones to give.
    std::vector<char> isOn = std::vector<char> (16 * 128, 0);
    // Not owned. startRecording sets it, and the log must stop listening before the recorder is
    // deleted.
    const render::RealtimeRecorder* recorder = nullptr;
};

/** Runs xdotool (10 s at the most) through the shell, which starts it without
    the fork-and-allocate that would hang on an allocator lock held by the
    threads playing meanwhile. */
bool shellXdotool (const juce::StringArray& args)
{
    std::string command = "timeout 10 xdotool";

    // Every argument is put in single quotes, so the shell leaves it alone. A quote inside closes
    // the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const auto& a : args)
        command += " '" + a.replace ("'", "'\\''").toStdString() + "'";

    const auto status = std::system ((command + " >/dev/null 2>&1").c_str());
    // std::system returns a wait status, not an exit code. Anything but a normal exit with 0 is a
    // failure, including a run that timeout cut off.
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

// Level of both channels together over a stretch of the recording, in dB against a full scale of
// 1. The recording must have two channels.
double rmsDb (const juce::AudioBuffer<float>& audio, juce::int64 start, juce::int64 length)
{
    // The start is limited first and then the length to what is left, so a stretch reaching past
    // the end is shortened and one before the beginning moves to 0.
    start = juce::jlimit<juce::int64> (0, audio.getNumSamples(), start);
    length = juce::jlimit<juce::int64> (0, audio.getNumSamples() - start, length);

    if (length == 0)
        return -400.0;

    double sum = 0.0;

    for (int ch = 0; ch < 2; ++ch)
        for (auto i = start; i < start + length; ++i)
            sum += (double) audio.getSample (ch, (int) i) * audio.getSample (ch, (int) i);

    // The tiny addend keeps the logarithm finite: digital silence gives -400 dB, the same as an
    // empty stretch.
    return 10.0 * std::log10 (sum / (2.0 * (double) length) + 1.0e-40);
}

double centsFrom (double measured, double expected)
{
    // An octave is 1200 cents and a semitone 100; sharp is positive. A measured 0 gives minus
    // infinity, which fails any tolerance.
    return 1200.0 * std::log2 (measured / expected);
}

double noteFrequency (int note)
{
    // Equal temperament from note 69 at 440 Hz: note 60 is nine semitones below, 440 * 2^(-9/12) =
    // 261.626 Hz.
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

/** The pitch of the left channel over [start, start + length). */
double pitchAt (const juce::AudioBuffer<float>& audio, juce::int64 start, juce::int64 length, int note)
{
    // Unlike rmsDb this does not shorten the stretch: one that is not wholly recorded gives 0, and
    // the pitch check then fails.
    if (start < 0 || start + length > audio.getNumSamples())
        return 0.0;

    return test::peakFrequency (audio.getReadPointer (0, (int) start), (size_t) length, rate, noteFrequency (note), 30.0);
}

//==============================================================================
class KeyboardInEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::makeWindowManagerAtoms();
        ASSERT_TRUE (test::makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));

        // The caller owns a JUCE editor and must delete it before its processor; TearDown keeps to
        // that.
        editor.reset (dynamic_cast<FrontendProcessorEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);

        // A keyboard of the test's own along the bottom edge, in front of whatever the editor has
        // there, with a range and key width that do not depend on the editor's.
        keyboard = std::make_unique<CustomKeyboard> (processor.get());
        keyboard->setRange (48, 84);
        keyboard->setLowestKeyToDisplay (48);
        keyboard->setKeyWidth (30.0f);
        editor->addAndMakeVisible (*keyboard);
        keyboard->setBounds (0, editor->getHeight() - 100, editor->getWidth(), 100);
        keyboard->toFront (false);

        shown = std::make_unique<test::OnDesktop> (*editor, juce::Point<int> (0, 0));
        processor->getKeyboardState().addListener (&log);
    }

    void TearDown() override
    {
        // SetUp may have failed before the processor existed. The log leaves first, because it
        // holds a plain pointer to the recorder deleted next.
        if (processor != nullptr)
            processor->getKeyboardState().removeListener (&log);

        // The recorder plays the processor on its own thread, so it goes before everything else.
        // The window, keyboard and editor follow, and the processor they use goes last.
        recorder = nullptr;
        shown = nullptr;
        keyboard = nullptr;
        editor = nullptr;
        processor = nullptr;
    }

    /** Starts playing in real time for the given length. */
    void startRecording (double seconds)
    {
        render::RealtimeRecorder::Setup setup;
        setup.sampleRate = rate;
        setup.blockSize = blockSize;
        setup.lengthSeconds = seconds;
        recorder = std::make_unique<render::RealtimeRecorder> (*processor, setup);
        // Set before playing starts, so that the first key event already gets its frame.
        log.recorder = recorder.get();
        ASSERT_TRUE (recorder->start());
        // Lets playback get going before the first click, which also leaves some silence ahead of
        // the note.
        test::pump (300);
    }

    juce::AudioBuffer<float> finishRecording()
    {
        // The recording is fetched after the playing has ended; the wait is limited to 60 seconds.
        EXPECT_TRUE (recorder->runMessageLoopUntilFinished (60000));
        return recorder->getRecording();
    }

    /** The screen point low on a white key (the velocity grows towards the bottom). */
    juce::Point<int> onScreen (int note) const
    {
        const auto key = keyboard->getRectangleForKey (note);
        // Ten pixels above the lower edge, where no black key lies over the white one.
        const auto local = juce::Point<float> (key.getCentreX(), key.getBottom() - 10.0f).toInt();
        return keyboard->localPointToGlobal (local);
    }

    bool moveTo (int note)
    {
        const auto p = onScreen (note);
        return shellXdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
    }

    bool press() { return shellXdotool ({ "mousedown", "1" }); }
    bool release() { return shellXdotool ({ "mouseup", "1" }); }

    /** Clicks a key: down, held for the time, up. */
    bool click (int note, int holdMs)
    {
        // Once a step has failed, the later ones are not sent, but the pauses still run.
        bool ok = moveTo (note);
        test::pump (100);
        ok = ok && press();
        test::pump (holdMs);
        ok = ok && release();
        test::pump (100);
        return ok;
    }

    test::ScopedAppDataFolder appData { "keyboard" };
    std::unique_ptr<FrontendProcessor> processor;
    std::unique_ptr<FrontendProcessorEditor> editor;
    std::unique_ptr<CustomKeyboard> keyboard;
    std::unique_ptr<test::OnDesktop> shown;
    std::unique_ptr<render::RealtimeRecorder> recorder;
    KeyLog log;
};

TEST_F (KeyboardInEditor, ClickPlaysMiddleCAndReleaseEndsIt)
{
    startRecording (4.0);

    ASSERT_TRUE (moveTo (60));
    test::pump (100);
    ASSERT_TRUE (press());
    test::pump (1500);
    ASSERT_TRUE (release());
    test::pump (100);

    const auto audio = finishRecording();

    // The log drops repeated notices, so one click makes exactly two entries.
    ASSERT_EQ (log.events.size(), 2u);
    const auto on = log.events[0], off = log.events[1];
    EXPECT_TRUE (on.on);
    EXPECT_EQ (on.note, 60);
    EXPECT_EQ (on.channel, 1);
    EXPECT_FALSE (off.on);
    EXPECT_EQ (off.note, 60);

    // The note is heard at its pitch past its attack.
    const auto start = on.frame + (juce::int64) (0.2 * rate);
    // Measured from 0.2 s to 1.0 s after the key went down, inside the 1.5 s for which it is held;
    // the check below makes sure of that.
    const auto length = (juce::int64) (0.8 * rate);
    ASSERT_LT (start + length, off.frame);
    EXPECT_GT (rmsDb (audio, start, length), -50.0);
    const auto pitch = pitchAt (audio, start, length, 60);
    // Five cents at this pitch are about 0.76 Hz.
    EXPECT_NEAR (centsFrom (pitch, 261.626), 0.0, 5.0) << pitch << " Hz";

    // 40 dB down within 600 ms of the release (a block may pass before the
    // audio takes the key).
    const auto window = (juce::int64) (0.05 * rate);
    // Compares the last 50 ms before the release with the 50 ms that end 600 ms after it. The fall
    // is relative, so the loudness of the sample does not matter.
    const auto before = rmsDb (audio, off.frame - window, window);
    const auto after = rmsDb (audio, off.frame + (juce::int64) (0.6 * rate) - window, window);
    EXPECT_LE (after, before - 40.0) << "before " << before << " dB, after " << after << " dB";

    // Nothing before the click.
    EXPECT_LT (rmsDb (audio, 0, std::max<juce::int64> (1, on.frame - blockSize)), -90.0);
}

TEST_F (KeyboardInEditor, DragOverFiveKeysPlaysEachInOrder)
{
    startRecording (4.5);

    // White keys alone, as onScreen aims at the low part of a key that black keys do not cover.
    const int notes[] = { 60, 62, 64, 65, 67 };
    ASSERT_TRUE (moveTo (notes[0]));
    test::pump (100);
    ASSERT_TRUE (press());
    test::pump (500);

    for (size_t i = 1; i < std::size (notes); ++i)
    {
        ASSERT_TRUE (moveTo (notes[i]));
        test::pump (500);
    }

    ASSERT_TRUE (release());
    test::pump (100);

    const auto audio = finishRecording();

    // Five keys make ten entries. The loop below reads them as on, off, on, off, so the key that
    // was left must end before the next one starts.
    ASSERT_EQ (log.events.size(), 2 * std::size (notes));

    for (size_t i = 0; i < std::size (notes); ++i)
    {
        const auto& on = log.events[2 * i];
        const auto& off = log.events[2 * i + 1];
        EXPECT_TRUE (on.on) << i;
        EXPECT_FALSE (off.on) << i;
        EXPECT_EQ (on.note, notes[i]) << i;
        EXPECT_EQ (off.note, notes[i]) << i;

        // Each note is heard at its own pitch while its key is held.
        const auto start = on.frame + (juce::int64) (0.1 * rate);
        // The stretch runs from 0.1 s after the key went down until it was let go, about 0.4 s of
        // the 0.5 s on each key. Measured any longer, it would run into the next note.
        const auto length = off.frame - start;
        ASSERT_GT (length, (juce::int64) (0.2 * rate)) << i;
        const auto pitch = pitchAt (audio, start, length, notes[i]);
        EXPECT_NEAR (centsFrom (pitch, noteFrequency (notes[i])), 0.0, 10.0) << notes[i] << ": " << pitch << " Hz";
    }

    // The last one released as well.
    const auto window = (juce::int64) (0.05 * rate);
    const auto lastOff = log.events.back().frame;
    EXPECT_LE (rmsDb (audio, lastOff + (juce::int64) (0.6 * rate) - window, window),
               rmsDb (audio, lastOff - window, window) - 40.0);
}

TEST_F (KeyboardInEditor, ToggleModeEndsTheNoteOnTheSecondClick)
{
    keyboard->setEnableToggleMode (true);
    startRecording (4.0);

    ASSERT_TRUE (click (60, 200));
    // Long enough for the level check below to fall between the two clicks.
    test::pump (1200);

    // Still sounding after the mouse let go.
    ASSERT_EQ (log.events.size(), 1u);
    EXPECT_TRUE (log.events[0].on);
    EXPECT_TRUE (processor->getKeyboardState().isNoteOn (1, 60));

    ASSERT_TRUE (click (60, 200));

    const auto audio = finishRecording();

    ASSERT_EQ (log.events.size(), 2u);
    EXPECT_FALSE (log.events[1].on);
    EXPECT_EQ (log.events[1].note, 60);

    const auto window = (juce::int64) (0.05 * rate);
    // The mouse was held for 0.2 s, so 0.3 s after the note began is just past its release. The
    // level is read another 0.5 s later, at 0.8 s, still well before the second click.
    const auto firstUp = log.events[0].frame + (juce::int64) (0.3 * rate);
    const auto off = log.events[1].frame;
    EXPECT_GT (rmsDb (audio, firstUp + (juce::int64) (0.5 * rate), window), -50.0) << "held past the first release";
    EXPECT_LE (rmsDb (audio, off + (juce::int64) (0.6 * rate) - window, window), rmsDb (audio, off - window, window) - 40.0);
}

TEST_F (KeyboardInEditor, ToggleModeDragPlaysNothing)
{
    keyboard->setEnableToggleMode (true);

    ASSERT_TRUE (moveTo (60));
    test::pump (100);
    ASSERT_TRUE (press());
    test::pump (100);
    ASSERT_TRUE (moveTo (62));
    test::pump (100);
    ASSERT_TRUE (moveTo (64));
    test::pump (100);
    ASSERT_TRUE (release());
    test::pump (100);

    // The press switches 60 on, and that is the single change: the drag starts neither 62 nor 64,
    // and letting go over 64 does not end 60.
    ASSERT_EQ (log.events.size(), 1u);
    EXPECT_EQ (log.events[0].note, 60);
    EXPECT_TRUE (log.events[0].on);
}

/** Whether key 60 is drawn down: the pixels low on its face differ from a key drawn up. */
bool drawnDown (CustomKeyboard& k, const juce::Image& up)
{
    const auto now = k.createComponentSnapshot (k.getLocalBounds(), true, 1.0f);
    const auto key = k.getRectangleForKey (60).toNearestInt();
    // One pixel is compared, so the reference must be a snapshot of the same keyboard at the same
    // size and scroll position, taken while the key was up.
    const juce::Point<int> p (key.getCentreX(), key.getBottom() - 5);
    return now.getPixelAt (p.x, p.y) != up.getPixelAt (p.x, p.y);
}

TEST_F (KeyboardInEditor, RangeChannelAndOctaveButtons)
{
    struct Case
    {
        const char* what;
        std::function<void (CustomKeyboard&, juce::Button& up, juce::Button& down)> act;
        // The stored range is what CustomKeyboard reports; the shown one is what its base class
        // draws. The two can differ.
        int storedLow, storedHigh, shownLow, shownHigh, channel;
    };

    using B = juce::Button;
    // Stored limits are clamped separately, so (120, 5) becomes 100 and 10, and the base class
    // then shows the single key 100. An octave button moves the stored low key by 12 and shows 20
    // keys from there: 48 becomes 60 to 79. Going up stops at 108, where 108 + 19 = 127 is the top
    // key; going down stops at 0.
    const Case cases[] = {
        { "as made", [] (CustomKeyboard&, B&, B&) {}, 12, 127, 9, 127, 1 },
        { "setRange (-5, 200)", [] (CustomKeyboard& k, B&, B&) { k.setRange (-5, 200); }, 0, 128, 0, 127, 1 },
        { "setRange (120, 5)", [] (CustomKeyboard& k, B&, B&) { k.setRange (120, 5); }, 100, 10, 100, 100, 1 },
        { "channel 20", [] (CustomKeyboard& k, B&, B&) { k.setMidiChannel (20); }, 12, 127, 9, 127, 16 },
        { "channel 0", [] (CustomKeyboard& k, B&, B&) { k.setMidiChannel (0); }, 12, 127, 9, 127, 1 },
        { "octave up from 48", [] (CustomKeyboard& k, B& up, B&) { k.setRange (48, 100); k.buttonClicked (&up); }, 60, 100, 60, 79, 1 },
        { "octave down from 48", [] (CustomKeyboard& k, B&, B& down) { k.setRange (48, 100); k.buttonClicked (&down); }, 36, 100, 36, 55, 1 },
        { "octave up twice from 100", [] (CustomKeyboard& k, B& up, B&) { k.setRange (100, 128); k.buttonClicked (&up); k.buttonClicked (&up); }, 108, 128, 108, 127, 1 },
        { "octave down from 5", [] (CustomKeyboard& k, B&, B& down) { k.setRange (5, 100); k.buttonClicked (&down); }, 0, 100, 0, 19, 1 },
    };

    // The test's own buttons, not the keyboard's, so the keyboard can tell them apart just by what
    // they carry, such as their names.
    juce::TextButton octaveUp ("OctaveUp"), octaveDown ("OctaveDown");

    for (const auto& c : cases)
    {
        // A new keyboard for every row, so no row inherits the range or channel of the one before.
        CustomKeyboard k (processor.get());
        k.setSize (300, 80);
        c.act (k, octaveUp, octaveDown);

        EXPECT_EQ (k.getRangeStart(), c.storedLow) << c.what;
        EXPECT_EQ (k.getRangeEnd(), c.storedHigh) << c.what;
        // The qualified name asks the base class; the plain call above reaches CustomKeyboard's
        // own method of that name.
        EXPECT_EQ (k.MidiKeyboardComponent::getRangeStart(), c.shownLow) << c.what;
        EXPECT_EQ (k.MidiKeyboardComponent::getRangeEnd(), c.shownHigh) << c.what;
        EXPECT_GE (k.getLowestVisibleKey(), c.shownLow) << c.what;
        EXPECT_EQ (k.getMidiChannelValue(), c.channel) << c.what;
    }

    // The buttons reach the keyboard as their listener.
    {
        CustomKeyboard k (processor.get());
        k.setRange (48, 100);
        octaveUp.addListener (&k);
        octaveUp.triggerClick();
        // triggerClick posts the click as a message, so nothing has happened until the loop runs.
        test::pump (100);
        // The button outlives this keyboard and must not keep it as a listener.
        octaveUp.removeListener (&k);
        EXPECT_EQ (k.MidiKeyboardComponent::getRangeStart(), 60);
        EXPECT_EQ (k.MidiKeyboardComponent::getRangeEnd(), 79);
    }

    // The channel played is the channel shown.
    struct ChannelCase
    {
        int set, played;
    };

    for (const auto c : { ChannelCase { 20, 16 }, ChannelCase { 0, 1 }, ChannelCase { -3, 1 }, ChannelCase { 5, 5 } })
    {
        CustomKeyboard k (processor.get());
        k.setRange (48, 84);
        k.setLowestKeyToDisplay (48);
        k.setSize (400, 80);
        // Moves away from the default channel first. Otherwise the rows that expect 1 would pass
        // even if setMidiChannel ignored its argument.
        k.setMidiChannel (3);
        k.setMidiChannel (c.set);
        EXPECT_EQ (k.getMidiChannelValue(), c.played) << c.set;

        auto& state = processor->getKeyboardState();
        // Taken before any note is on, as the reference for both comparisons below.
        const auto up = k.createComponentSnapshot (k.getLocalBounds(), true, 1.0f);

        state.noteOn (c.played, 60, 1.0f);
        EXPECT_TRUE (drawnDown (k, up)) << "channel " << c.set << " shows its notes";
        state.noteOff (c.played, 60, 0.0f);
        EXPECT_FALSE (drawnDown (k, up)) << c.set;

        // A toggled note plays on that channel.
        k.setEnableToggleMode (true);
        juce::Component window;
        window.setSize (400, 80);
        window.addAndMakeVisible (k);
        test::OnDesktop desk (window);
        const auto key = k.getRectangleForKey (60);
        test::Mouse inWindow (window);
        // The keyboard sits at the window's top left corner, so a key's rectangle is valid in
        // window coordinates as it stands.
        inWindow.click ({ key.getCentreX(), key.getBottom() - 10.0f });
        EXPECT_TRUE (state.isNoteOn (c.played, 60)) << c.set;
        // Besides checking the second click, this clears the note: the state belongs to the
        // processor and is shared with the keyboards of the next rounds.
        inWindow.click ({ key.getCentreX(), key.getBottom() - 10.0f });
        EXPECT_FALSE (state.isNoteOn (c.played, 60)) << c.set;
        window.removeChildComponent (&k);
    }
}

TEST_F (KeyboardInEditor, ChangingTheChannelReleasesToggledNotes)
{
    CustomKeyboard k (processor.get());
    k.setRange (48, 84);
    k.setLowestKeyToDisplay (48);
    k.setEnableToggleMode (true);

    juce::Component window;
    window.setSize (400, 80);
    k.setSize (400, 80);
    window.addAndMakeVisible (k);
    test::OnDesktop desk (window);
    test::Mouse mouse (window);

    const auto key = k.getRectangleForKey (60);
    mouse.click ({ key.getCentreX(), key.getBottom() - 10.0f });
    ASSERT_TRUE (processor->getKeyboardState().isNoteOn (1, 60));

    k.setMidiChannel (2);
    // The old channel's note has to end here. The next click acts on channel 2, so nothing on this
    // keyboard could still switch off the note on channel 1.
    EXPECT_FALSE (processor->getKeyboardState().isNoteOn (1, 60));

    // The next click starts it on the new channel.
    mouse.click ({ key.getCentreX(), key.getBottom() - 10.0f });
    EXPECT_TRUE (processor->getKeyboardState().isNoteOn (2, 60));
    window.removeChildComponent (&k);
}

TEST_F (KeyboardInEditor, MouseHookConsumesPressesAndReleases)
{
    CustomKeyboard k (processor.get());
    k.setRange (48, 84);
    k.setLowestKeyToDisplay (48);

    juce::Component window;
    window.setSize (400, 80);
    k.setSize (400, 80);
    window.addAndMakeVisible (k);
    test::OnDesktop desk (window);
    test::Mouse mouse (window);

    std::vector<bool> calls;
    // The hook captures these by reference, so the test can change its answers between clicks.
    bool consumePress = true, consumeRelease = false;
    k.mouseHook = [&] (const juce::MouseEvent&, bool isDown)
    {
        calls.push_back (isDown);
        return isDown ? consumePress : consumeRelease;
    };

    const auto key = k.getRectangleForKey (60);
    const juce::Point<float> p (key.getCentreX(), key.getBottom() - 10.0f);
    auto& state = processor->getKeyboardState();

    mouse.move (p);
    mouse.down (p);
    EXPECT_FALSE (state.isNoteOn (1, 60)) << "a consumed press plays nothing";
    mouse.up (p);

    // Second click: the press goes through and starts the note, but its release is withheld from
    // the keyboard.
    consumePress = false;
    consumeRelease = true;
    mouse.down (p);
    EXPECT_TRUE (state.isNoteOn (1, 60));
    mouse.up (p);
    EXPECT_TRUE (state.isNoteOn (1, 60)) << "a consumed release keeps the note";

    // Third click: with nothing consumed, the release reaches the keyboard and ends the note left
    // over from the second.
    consumeRelease = false;
    mouse.down (p);
    mouse.up (p);
    EXPECT_FALSE (state.isNoteOn (1, 60));

    // The hook is asked for each of the three presses and releases, whether or not it consumed the
    // one before.
    EXPECT_EQ (calls, (std::vector<bool> { true, false, true, false, true, false }));
    window.removeChildComponent (&k);
}

TEST_F (KeyboardInEditor, StylesAndKeyColours)
{
    const struct
    {
        const char* what;
        bool vector, flat;
        // Flat keys are see-through, so the component cannot claim to be opaque; they also do not
        // show a colour set for a single key.
        bool opaque, keyColourShown;
    } styles[] = {
        { "images", false, false, true, true },
        { "vector", true, false, true, true },
        { "flat", true, true, false, false },
        { "flat without vector", false, true, false, false },
    };

    auto& state = processor->getKeyboardState();
    const juce::Colour blue (0xff0000ff);

    for (const auto& st : styles)
    {
        CustomKeyboard k (processor.get());
        k.setRange (48, 84);
        k.setLowestKeyToDisplay (48);
        k.setSize (400, 80);
        k.setUseVectorGraphics (st.vector, st.flat);

        EXPECT_EQ (k.isUsingVectorGraphics(), st.vector) << st.what;
        EXPECT_EQ (k.isUsingFlatStyle(), st.flat) << st.what;
        EXPECT_EQ (k.isOpaque(), st.opaque) << st.what;
        EXPECT_EQ (k.findColour (juce::MidiKeyboardComponent::whiteNoteColourId).isTransparent(), st.flat) << st.what;

        const auto key = k.getRectangleForKey (60).toNearestInt();
        const juce::Point<int> p (key.getCentreX(), key.getBottom() - 8);
        // The reference is drawn before a key colour is set; the last check compares the coloured
        // drawing with it.
        const auto plain = k.createComponentSnapshot (k.getLocalBounds()).getPixelAt (p.x, p.y);

        if (st.flat)
        {
            EXPECT_EQ (plain.getARGB(), 0xff646464u) << "the flat white-key fill";
        }

        state.setColourForSingleKey (60, blue);
        const auto coloured = k.createComponentSnapshot (k.getLocalBounds()).getPixelAt (p.x, p.y);
        // The colours live in the shared keyboard state. Left in place, they would tint the plain
        // snapshot of the next style.
        state.resetAllColours();

        // A shown colour must match exactly, so it has to replace the key's own pixel here, not
        // blend with it.
        EXPECT_EQ (coloured.getARGB() == blue.getARGB(), st.keyColourShown) << st.what;
        EXPECT_EQ (coloured == plain, ! st.keyColourShown) << st.what;
    }
}

TEST_F (KeyboardInEditor, CustomGraphicsNeedEveryImagePair)
{
    auto* pool = processor->getProjectFileHandler()->getPoolCollection()->getImagePool();
    // Keeps the loaded items referenced for the whole test, while the keyboard looks them up in
    // the pool.
    std::vector<ImagePool::ItemPtr> held;

    // Key images as the project's pool holds them: one colour for up keys, one for down keys.
    auto addImage = [&] (const juce::String& name, juce::Colour c)
    {
        juce::Image image (juce::Image::ARGB, 8, 8, false);
        // One flat colour, so the pixel tested later is the same wherever on the key the image
        // puts it.
        image.clear (image.getBounds(), c);
        // The slash is replaced, so the file lies directly in the folder and no sub-folder is
        // needed.
        const auto file = appData.getFolder().getChildFile (name.replace ("/", "_"));
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        // The stream is still open when the pool reads the file below; unflushed bytes would be
        // missing from it.
        out.flush();

        // Reference counted: the juce::var made from it below takes it over and frees it.
        auto description = new juce::DynamicObject();
        const auto reference = "{PROJECT_FOLDER}" + name;
        description->setProperty ("Reference", reference);
        description->setProperty ("Mode", (int) PoolReference::AbsoluteFile);
        // Hashed from the same text as the reference above, so the two agree.
        description->setProperty ("HashCode", PoolReference::hashReferenceText (reference));
        description->setProperty ("Type", (int) FileHandlerBase::Images);
        description->setProperty ("File", file.getFullPathName());
        held.push_back (pool->loadEntry (PoolReference (juce::var (description)), FindOrLoadStrongUncached));
        ASSERT_NE (held.back().getData(), nullptr) << name;
    };

    const juce::Colour up (0xff10c020), down (0xffd02010);

    // One pair for each of the 12 pitch classes. Leaving out a single up image makes the set 23 of
    // 24.
    for (int n = 0; n < 12; ++n)
    {
        if (n != 3)
            addImage ("keyboard/up_" + juce::String (n) + ".png", up);

        addImage ("keyboard/down_" + juce::String (n) + ".png", down);
    }

    CustomKeyboard k (processor.get());
    k.setRange (48, 84);
    k.setLowestKeyToDisplay (48);
    k.setSize (400, 80);

    // Pitch class 3 has no up image: the look-and-feel keeps drawing.
    k.setUseCustomGraphics (true);
    // A request with an incomplete set is turned down as a whole, rather than mixing images with
    // drawn keys.
    EXPECT_FALSE (k.isUsingCustomGraphics());

    // Completes the set; the keyboard then has to be asked again, as the first request was
    // refused.
    addImage ("keyboard/up_3.png", up);
    k.setUseCustomGraphics (true);
    ASSERT_TRUE (k.isUsingCustomGraphics());

    const auto key = k.getRectangleForKey (60).toNearestInt();
    const juce::Point<int> p (key.getCentreX(), key.getBottom() - 5);
    // Key 60 is pitch class 0 (60 % 12), so it uses the images numbered 0.
    EXPECT_EQ (k.createComponentSnapshot (k.getLocalBounds()).getPixelAt (p.x, p.y).getARGB(), up.getARGB());

    processor->getKeyboardState().noteOn (1, 60, 1.0f);
    EXPECT_EQ (k.createComponentSnapshot (k.getLocalBounds()).getPixelAt (p.x, p.y).getARGB(), down.getARGB());
    processor->getKeyboardState().noteOff (1, 60, 0.0f);

    k.setUseCustomGraphics (false);
    // Switching the images off brings the drawn keys back, even though the images are still in the
    // pool.
    EXPECT_NE (k.createComponentSnapshot (k.getLocalBounds()).getPixelAt (p.x, p.y).getARGB(), up.getARGB());
}

} // namespace
} // namespace orva
