// The MPE keyboard in the product's editor over the instrument with MPE
// modulators: real presses and drags through xdotool, the messages it plays
// into the engine's keyboard state, the notes it draws and the notes it
// leaves behind when it goes.

#include "interface/controls/MPEKeyboard.h"
#include "engine/core/events/BoundedMidiBuffer.h"
#include "tests/PeakFrequency.h"
#include "tests/interface/look/modules/ModuleInstrument.h"

namespace orva
{
namespace
{

// Puts a keyboard of 240 by 100 pixels into the real editor window and collects what it plays.
// With 36 as the lowest key and 60 as the range end, each key is 10 pixels wide: key n covers x
// from 10 * (n - 36), with its centre 5 further. The pixel positions and drag distances in the
// tests rest on this size.
class MPEKeyboardInEditor : public test::ModuleInstrument
{
protected:
    void SetUp() override
    {
        ModuleInstrument::SetUp();

        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for before processor and editor are used.
        if (HasFatalFailure())
            return;

        keyboard = std::make_unique<MPEKeyboard> (processor.get());
        editor->addAndMakeVisible (*keyboard);
        keyboard->setBounds (0, 10, 240, 100);
        keyboard->toFront (false);
        shown = std::make_unique<test::OnDesktop> (*editor, juce::Point<int> (0, 0));
        // xdotool works in screen coordinates, so nothing may be clicked until the window is
        // showing at the origin.
        ASSERT_TRUE (test::pumpUntil ([this] { return keyboard->isShowing() && editor->getScreenPosition() == juce::Point<int>(); }, 5000));
    }

    void TearDown() override
    {
        // A test that failed in the middle of a press would otherwise leave the button down for
        // the next one.
        test::xdotool ({ "mouseup", "1" });
        // The keyboard was made with a pointer to the processor, so it goes before the base class
        // tears down.
        keyboard = nullptr;
        ModuleInstrument::TearDown();
    }

    /** What the keyboard state would hand the audio now, appended to sent. */
    void drain()
    {
        BoundedMidiBuffer b;
        // The tests count on a drained message not coming again. Those that render audio wait on
        // getNumNotes() instead of draining, which leaves the messages to the engine.
        processor->getKeyboardState().processBlockMidi (b);

        for (const auto m : b.get())
            sent.push_back (m.getMessage());
    }

    /** Drains until a message that f accepts was sent. */
    bool waitFor (const std::function<bool (const juce::MidiMessage&)>& f)
    {
        return test::pumpUntil ([&]
        {
            drain();
            // Searches everything collected so far, not just the new messages, so callers clear
            // sent first or an old match ends the wait at once.
            return std::any_of (sent.begin(), sent.end(), f);
        }, 10000);
    }

    juce::Point<int> screen (juce::Point<int> local) const { return keyboard->localPointToGlobal (local); }

    bool moveTo (juce::Point<int> local)
    {
        const auto p = screen (local);
        return test::xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
    }

    // Presses and releases at a point, waiting for the note-on before letting go so that the press
    // is handled first. A failed step skips the rest and can leave the button down; TearDown lifts
    // it.
    bool click (juce::Point<int> local)
    {
        const auto before = sent.size();
        bool ok = moveTo (local) && test::xdotool ({ "mousedown", "1" });
        ok = ok && waitFor ([] (const juce::MidiMessage& m) { return m.isNoteOn(); });
        ok = ok && test::xdotool ({ "mouseup", "1" });
        ok = ok && test::pumpUntil ([&]
        {
            drain();
            // Only messages that came after this click began count as its release.
            return std::count_if (sent.begin() + (long) before, sent.end(), [] (auto& m) { return m.isNoteOff(); }) > 0;
        }, 10000);
        return ok;
    }

    std::unique_ptr<MPEKeyboard> keyboard;
    std::vector<juce::MidiMessage> sent;
};

//==============================================================================
TEST_F (MPEKeyboardInEditor, ClicksPlayTheKeyUnderTheMouseOnRotatingChannels)
{
    EXPECT_EQ (keyboard->getLowestKey(), 36);
    EXPECT_EQ (keyboard->getNumNotes(), 0);
    EXPECT_EQ (keyboard->getNextChannel(), 1);
    EXPECT_EQ (keyboard->getRangeEnd(), 60);

    // The left edge is the lowest key; the first note goes out on channel 1,
    // then channels 2 to 16 and back to 2.
    std::vector<int> channels;

    // 17 clicks cover the whole rotation: channel 1 once, the 15 channels from 2 to 16, then the
    // wrap back to 2.
    for (int i = 0; i < 17; ++i)
    {
        sent.clear();
        // The first click takes the outermost pixel column, the others the middle of a key: i = 3
        // presses x = 35, which is note 39.
        ASSERT_TRUE (click ({ i == 0 ? 0 : 5 + 10 * (i % 20), 90 })) << i;
        ASSERT_EQ (sent.front().getNoteNumber(), 36 + (i == 0 ? 0 : i % 20)) << i;
        channels.push_back (sent.front().getChannel());

        // Each press is released on its own channel.
        EXPECT_TRUE (sent.back().isNoteOff() && sent.back().getChannel() == sent.front().getChannel()) << i;
    }

    std::vector<int> expected { 1 };

    for (int c = 2; c <= 16; ++c)
        expected.push_back (c);

    expected.push_back (2);
    EXPECT_EQ (channels, expected);
    EXPECT_EQ (keyboard->getNumNotes(), 0);

    // The tile's range starts its rotation at the lowest channel.
    keyboard->setChannelRange (5, 6);
    EXPECT_EQ (keyboard->getNextChannel(), 5);
}

TEST_F (MPEKeyboardInEditor, DragsBendAndSlideTheNote)
{
    // Distances are relative to the keyboard's size. One width adds 4096 to the centre bend 8192,
    // so two widths reach 16384 and are held at 16383; one height adds 64 to the centre slide 64,
    // so half gives 96 and a whole 128, held at 127.
    const struct
    {
        juce::Point<int> by;
        int bend, slide;
    } cases[] = {
        { { 240, 0 }, 12288, 64 },     // one keyboard width right
        { { 480, 0 }, 16383, 64 },     // two widths
        { { 0, -100 }, 8192, 127 },    // up the full height
        { { 0, -50 }, 8192, 96 },
    };

    for (const auto& c : cases)
    {
        sent.clear();
        // Starts in the bottom pixel row to leave room for the upward drags. The full one ends at
        // local y = -1, which is still on the screen at y = 9, because the keyboard sits 10 pixels
        // below the top.
        const juce::Point<int> from (5, 100 - 1 - (c.by.y < 0 ? 0 : 0));
        ASSERT_TRUE (moveTo (from) && test::xdotool ({ "mousedown", "1" }));
        ASSERT_TRUE (waitFor ([] (auto& m) { return m.isNoteOn(); }));

        const auto to = screen (from + c.by);
        // The drag may end outside the keyboard, as with two widths; the held button keeps the
        // events coming to it.
        ASSERT_TRUE (test::xdotool ({ "mousemove", juce::String (to.x), juce::String (juce::jmax (0, to.y)) }));
        // Asks for the exact end value, so values sent on the way there do not satisfy the wait.
        const auto bent = [&] (const juce::MidiMessage& m) { return m.isPitchWheel() && m.getPitchWheelValue() == c.bend; };
        const auto slid = [&] (const juce::MidiMessage& m) { return m.isControllerOfType (74) && m.getControllerValue() == c.slide; };
        EXPECT_TRUE (waitFor (bent)) << c.bend;
        EXPECT_TRUE (waitFor (slid)) << c.slide;

        ASSERT_TRUE (test::xdotool ({ "mouseup", "1" }));
        ASSERT_TRUE (waitFor ([] (auto& m) { return m.isNoteOff(); }));

        // A mouse has no touch pressure: no channel pressure is sent; every
        // gesture goes out on the note's channel.
        const auto channel = sent.front().getChannel();

        // The channel moves on with each press, so every case is compared with the channel of its
        // own first message.
        for (const auto& m : sent)
        {
            EXPECT_FALSE (m.isChannelPressure());
            EXPECT_EQ (m.getChannel(), channel);
        }
    }
}

TEST_F (MPEKeyboardInEditor, OnlyTouchPressureBetweenNoneAndFullSendsChannelPressure)
{
    // The mouse driven by xdotool has no pressure to vary, so these events are built by hand and
    // given to the handlers directly.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto event = [&] (juce::Point<float> p, float pressure)
    {
        return juce::MouseEvent (source, p, juce::ModifierKeys::leftButtonModifier, pressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 keyboard.get(), keyboard.get(), juce::Time::getCurrentTime(), { 5.0f, 50.0f },
                                 juce::Time::getCurrentTime(), 1, false);
    };

    const struct
    {
        float pressure;
        // Pressure is scaled by 127 and cut: 0.5 gives 63.5 and so 63, 0.01 gives 1.27 and so 1.
        // The values 0 and 1 themselves count as no pressure reading.
        int expected;   // -1: none sent
    } cases[] = { { 0.0f, -1 }, { 1.0f, -1 }, { 0.5f, 63 }, { 0.01f, 1 } };

    for (const auto& c : cases)
    {
        sent.clear();
        keyboard->mouseDown (event ({ 5.0f, 50.0f }, c.pressure));
        keyboard->mouseDrag (event ({ 15.0f, 50.0f }, c.pressure));
        keyboard->mouseUp (event ({ 15.0f, 50.0f }, c.pressure));
        // The handlers ran on this thread and have returned, so one drain without waiting is
        // enough.
        drain();

        int pressure = -1;

        for (const auto& m : sent)
            if (m.isChannelPressure())
                pressure = m.getChannelPressureValue();

        EXPECT_EQ (pressure, c.expected) << c.pressure;
    }
}

TEST_F (MPEKeyboardInEditor, DrawsTheReceivedNotesOfItsChannelRange)
{
    auto& state = processor->getKeyboardState();

    // A note received on channel 1 lies outside the range 2 to 16.
    state.noteOn (1, 40, 0.5f);
    state.noteOn (3, 41, 0.5f);
    ASSERT_TRUE (test::pumpUntil ([&] { return keyboard->getNumNotes() > 0; }, 5000));
    // Gives the note on channel 1 time to turn up as well; without the pause, the count of 1 could
    // just mean it was not there yet.
    test::pump (100);
    ASSERT_EQ (keyboard->getNumNotes(), 1);

    // The reference is read again after the gestures below, so the note must stay held until then.
    const auto& n = keyboard->getNote (0);
    EXPECT_EQ (n.channel, 3);
    EXPECT_EQ (n.noteNumber, 41);
    EXPECT_EQ (n.isMouseNote, 0);
    // Velocity 0.5 is 63.5 of 127, rounded up here.
    EXPECT_EQ (n.strokeValue, 64);
    // The centre of key 41: (41 - 36) * 10 + 5, at half the height.
    EXPECT_EQ (n.startX, 55);
    EXPECT_EQ (n.startY, 50);

    // Gestures move the drawn point of the notes on their channel only.
    keyboard->applyMessage (juce::MidiMessage::pitchWheel (3, 8192 + 4096));
    // The reverse of the drag arithmetic: a bend 4096 above centre is one width, 240 pixels to the
    // right, and a slide 32 above 64 is half the height, 50 pixels up.
    keyboard->applyMessage (juce::MidiMessage::controllerEvent (3, 74, 96));
    keyboard->applyMessage (juce::MidiMessage::channelPressureChange (3, 100));
    // A full downward bend on another channel, which would show in currentX if channels were mixed
    // up.
    keyboard->applyMessage (juce::MidiMessage::pitchWheel (4, 0));
    EXPECT_EQ (n.currentX, 55 + 240);
    EXPECT_EQ (n.currentY, 50 - 50);
    EXPECT_EQ (n.pressValue, 100);

    // Drawn: the pressed note's key is lit.
    keyboard->repaint();
    // The same pixel is taken with the note held and again once the keyboard has dropped it, so
    // the comparison does not depend on the key's actual colours.
    const auto litImage = test::captureComponent (*keyboard);
    const auto lit = litImage.getPixelAt (55, 80);
    state.noteOff (3, 41, 0.0f);
    ASSERT_TRUE (test::pumpUntil ([&] { return keyboard->getNumNotes() == 0; }, 5000));
    const auto unlit = test::captureComponent (*keyboard).getPixelAt (55, 80);
    EXPECT_GT (lit.getBrightness(), unlit.getBrightness() + 0.3f);
    // This note was never drawn but is still held in the state, so it is released as well.
    state.noteOff (1, 40, 0.0f);
}

TEST_F (MPEKeyboardInEditor, OctaveButtonsStopAtTheEnds)
{
    const auto press = [&] (juce::Button& b)
    {
        const auto centre = b.getScreenBounds().getCentre();
        int clicks = 0;
        // The counter shows that the click was handled before the lowest key is read. It takes the
        // place of any onClick handler, so the octave change must not depend on that callback.
        b.onClick = [&clicks] { ++clicks; };
        const bool ok = test::xdotool ({ "mousemove", juce::String (centre.x), juce::String (centre.y) })
                     && test::xdotool ({ "click", "1" }) && test::pumpUntil ([&] { return clicks == 1; }, 5000);
        // The callback refers to a local of this lambda and must not outlive it.
        b.onClick = nullptr;
        return ok;
    };

    std::vector<int> lowest;

    for (int i = 0; i < 7; ++i)
    {
        ASSERT_TRUE (press (keyboard->getOctaveUpButton())) << i;
        lowest.push_back (keyboard->getLowestKey());
    }

    // From 36 in steps of 12; after 108 the next step would be 120, and the key stays where it is.
    EXPECT_EQ (lowest, (std::vector<int> { 48, 60, 72, 84, 96, 108, 108 }));

    keyboard->setLowestKeyToDisplay (36);

    // Three steps down from 36 are 24, 12 and 0.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (press (keyboard->getOctaveDownButton())) << i;

    EXPECT_EQ (keyboard->getLowestKey(), 0);
    EXPECT_TRUE (sent.empty());
}

TEST_F (MPEKeyboardInEditor, TheNoteSoundsBentAsSent)
{
    // Only the wavetable synth sounds; its pitch follows the glide through
    // the MPE modulator, an octave at the most.
    test::findModule<ModulatorSampler> (*processor, "Piano")->setBypassed (true);
    pitchMpe->setAttribute (MPEEnvelopeModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
    // In semitones: 12 is the octave that limits the glide.
    pitchMpe->setAttribute (MPEEnvelopeModulator::SmoothedIntensity, 12.0f, juce::dontSendNotification);
    pitchMpe->setBipolar (true);
    mpeData().addConnection (pitchMpe);
    mpeData().setMpeMode (true);

    // The blocks that carry the mode change's messages and resets, before any note.
    render (4);

    const auto pitchOf = [] (const juce::AudioSampleBuffer& b)
    {
        // Skips the first 4096 samples, the start of the note, and measures the 4096 after them,
        // so a rendered buffer has to hold at least 8192.
        return test::peakFrequency (b.getReadPointer (0, 4096), 4096, rate, 220.0, 1150.0);
    };

    const juce::Point<int> from (5 + 10 * 21, 90);   // note 57
    ASSERT_TRUE (moveTo (from) && test::xdotool ({ "mousedown", "1" }));
    ASSERT_TRUE (test::pumpUntil ([&] { return keyboard->getNumNotes() > 0; }, 5000));
    // The MIDI reference below has to use the same channel to take the same way through the
    // modulator.
    const auto channel = keyboard->getNote (0).channel;
    const auto unbent = pitchOf (render (40));

    // A quarter of the keyboard's width: pitch bend 9216.
    const auto to = screen (from + juce::Point<int> (60, 0));
    ASSERT_TRUE (test::xdotool ({ "mousemove", juce::String (to.x), juce::String (to.y) }));
    // 60 of 240 pixels is a quarter of 4096, so 8192 + 1024. Rendering before the value has
    // arrived would measure the unbent note.
    ASSERT_TRUE (test::pumpUntil ([&] { return keyboard->getNote (0).glideValue == 9216; }, 5000));
    const auto bent = pitchOf (render (40));
    ASSERT_TRUE (test::xdotool ({ "mouseup", "1" }));
    ASSERT_TRUE (test::pumpUntil ([&] { return keyboard->getNumNotes() == 0; }, 5000));
    render (400);
    // A voice still ringing out would mix into the reference notes and shift their measured peak.
    ASSERT_EQ (wavetable->getNumActiveVoices(), 0);

    // The same note and bend sent as MIDI sound the same.
    const auto reference = [&] (bool withBend)
    {
        const auto audio = render (40, [&] (int b, juce::MidiBuffer& midi)
        {
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (channel, 57, 1.0f), 0);

            // One sample after the note-on, so the bend reaches a note that has already begun, as
            // it does with the mouse.
            if (b == 0 && withBend)
                midi.addEvent (juce::MidiMessage::pitchWheel (channel, 9216), 1);
        });

        // Releases the note and renders its tail, so the next reference starts from silence.
        render (400, [&] (int b, juce::MidiBuffer& midi) { if (b == 0) midi.addEvent (juce::MidiMessage::noteOff (channel, 57), 0); });
        return pitchOf (audio);
    };

    // An octave, a / b = 2, is 1200 cents and a semitone 100, so the tolerance of 15 is well under
    // a semitone.
    const auto cents = [] (double a, double b) { return 1200.0 * std::log2 (a / b); };
    const auto sentUnbent = reference (false);
    const auto sentBent = reference (true);

    EXPECT_NEAR (cents (unbent, sentUnbent), 0.0, 15.0) << unbent << " " << sentUnbent;
    EXPECT_NEAR (cents (bent, sentBent), 0.0, 15.0) << bent << " " << sentBent;
    // The two comparisons above would also hold if neither way bent the note at all; this rules
    // that out.
    EXPECT_GT (cents (bent, unbent), 300.0) << "the bend moves the pitch";
}

TEST_F (MPEKeyboardInEditor, AKeyHeldWhileTheKeyboardGoesLeavesNoVoiceSounding)
{
    // x = 225 is the middle of the 23rd key, note 58.
    ASSERT_TRUE (moveTo ({ 225, 90 }) && test::xdotool ({ "mousedown", "1" }));
    ASSERT_TRUE (test::pumpUntil ([&] { return keyboard->getNumNotes() > 0; }, 5000));

    const auto note = keyboard->getNote (0).noteNumber;
    EXPECT_EQ (note, 36 + 22);

    // The note sounds through the engine.
    render (40);
    // Shows that a voice really was sounding, without which the zero at the end would say nothing.
    EXPECT_GT (wavetable->getNumActiveVoices(), 0);

    // Destroyed with the button still down: the mouse-up that follows can no longer reach it, so
    // the keyboard has to release its note while it goes.
    keyboard = nullptr;
    ASSERT_TRUE (test::xdotool ({ "mouseup", "1" }));
    test::pump (100);

    // The release of the wavetable synth's envelope, well past.
    render (400);
    EXPECT_EQ (wavetable->getNumActiveVoices(), 0);
    // The mask has a bit for each of the 16 channels, so the note may not be left on under any of
    // them.
    EXPECT_FALSE (processor->getKeyboardState().isNoteOnForChannels (0xffff, note));
}

} // namespace
} // namespace orva
