/*
 * Plays and draws notes from two origins that share one list. A mouse or touch press adds its note
 * to the list and plays it through the keyboard state; the state's callbacks queue note-ons and
 * note-offs, which handleAsyncUpdate() later feeds to applyMessage() on the message thread. A
 * press therefore returns as an echo, and Note::matches() keeps it from being listed twice. Drags
 * update the held notes directly and send bend, slide and pressure on each note's channel. The
 * list has no lock, so it must be touched on the message thread alone.
 */
#include "interface/controls/MPEKeyboard.h"

#include "engine/core/main_controller/MainController.h"

#include <cmath>

namespace orva {

bool MPEKeyboard::Note::matches (const Note& other) const noexcept
{
    // A press from source 0 matches its queued echo, whose source is -1, while presses from
    // sources 0 and 1 on the same key and channel stay separate notes.
    return noteNumber == other.noteNumber && channel == other.channel
        && (sourceIndex == other.sourceIndex || sourceIndex == -1 || other.sourceIndex == -1);
}

//==============================================================================
MPEKeyboard::MPEKeyboard (MainController* mc) : KeyboardBase (mc)
{
    octaveUp.setButtonText ("+");
    octaveDown.setButtonText ("-");

    for (auto* b : { &octaveUp, &octaveDown })
    {
        b->addListener (this);
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (b);
    }

    keyboardState->addListener (this);
    setLookAndFeel (&defaultLookAndFeel);

    setColour (bgColour, juce::Colour (0xff000000));
    setColour (keyColour, juce::Colour (0x7fffffff));
    setColour (noteColour, juce::Colour (0xffffffff));
    setColour (glideColour, juce::Colour (0xff90ffb1));
}

MPEKeyboard::~MPEKeyboard()
{
    // Notes the mouse still holds would hang without their note-off.
    releaseHeldNotes();

    // Stops further callbacks from filling the queue before the members are destroyed.
    keyboardState->removeListener (this);
    numNotes = 0;
    // defaultLookAndFeel is a member and is destroyed before the Component base, which must not
    // keep pointing to it.
    setLookAndFeel (nullptr);
}

void MPEKeyboard::releaseHeldNotes()
{
    // Runs backwards because release() moves the last note into the freed place; that note has
    // then already been checked.
    for (int i = numNotes; --i >= 0;)
        if (notes[i].isMouseNote != 0)
            release (i);
}

void MPEKeyboard::setChannelRange (int lowest, int highest)
{
    // The upper limit is raised to the lower one if needed: (5, 3) becomes 5 to 5, and (0, 20)
    // becomes 1 to 16.
    lowestChannel = juce::jlimit (1, 16, lowest);
    highestChannel = juce::jlimit (lowestChannel, 16, highest);
    nextChannel = lowestChannel;
}

void MPEKeyboard::setLowestKeyToDisplay (int midiNoteNumber)
{
    lowestKey = juce::jlimit (0, 127, midiNoteNumber);
    repaint();
}

bool MPEKeyboard::isBlackKey (int keyIndex) const noexcept
{
    // The second modulo handles negative indices, which arise for notes below lowestKey: -2
    // becomes 10, a black key.
    switch (((keyIndex % 12) + 12) % 12)
    {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}

int MPEKeyboard::getKeyHeight (int keyIndex) const noexcept
{
    return isBlackKey (keyIndex) ? getHeight() / 2 : getHeight();
}

// With a width of 480 each key is 20 wide, so note 38 with lowestKey 36 has k = 2 and its centre
// at 10 + 40 = 50. A note below the displayed keys gives 0.
float MPEKeyboard::getKeyCentreX (int noteNumber) const noexcept
{
    const auto k = noteNumber - lowestKey;
    return juce::isPositiveAndNotGreaterThan (k, numKeys) ? getKeyWidth() * 0.5f + (float) k * getKeyWidth() : 0.0f;
}

//==============================================================================
void MPEKeyboard::push (const juce::MidiMessage& m) noexcept
{
    // Called on whichever thread changes the keyboard state, so the message is copied into a fixed
    // 3-byte record and the note list is left alone.
    Message message;
    message.size = (juce::uint8) juce::jlimit (0, 3, m.getRawDataSize());
    std::copy (m.getRawData(), m.getRawData() + message.size, message.data);

    if (! pending.tryPush (message))
        numRefused.fetch_add (1);

    // Also triggered after a refusal, so that a full queue gets emptied.
    triggerAsyncUpdate();
}

void MPEKeyboard::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    // A velocity that rounds to 0, such as 0.003, makes a note-on with velocity 0, which
    // applyMessage() treats as a note-off.
    const auto v = (juce::uint8) juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
    push (juce::MidiMessage (0x90 | toChannelIndex (channel), note & 0x7f, v));
}

void MPEKeyboard::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    const auto v = (juce::uint8) juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
    push (juce::MidiMessage (0x80 | toChannelIndex (channel), note & 0x7f, v));
}

void MPEKeyboard::handleAsyncUpdate()
{
    Message message;

    // One update can stand for many pushes, so the queue is drained completely. Empty records are
    // skipped because a MidiMessage needs at least a status byte.
    while (pending.tryPop (message))
        if (message.size > 0)
            applyMessage (juce::MidiMessage (message.data, message.size));

    repaint();
}

void MPEKeyboard::applyMessage (const juce::MidiMessage& m)
{
    // Messages without a channel report 0, which is below any lowestChannel, so they are dropped
    // here too.
    const auto channel = m.getChannel();

    if (channel < lowestChannel || channel > highestChannel)
        return;

    if (m.isNoteOn())
    {
        Note n;
        n.channel = channel;
        n.noteNumber = m.getNoteNumber();
        n.strokeValue = m.getVelocity();
        n.liftValue = 0;
        // A received note has no pointer position, so it starts at the centre of its key; later
        // bends and slides are measured from there.
        n.startX = n.currentX = (int) getKeyCentreX (n.noteNumber);
        n.startY = n.currentY = getKeyHeight (n.noteNumber - lowestKey) / 2;
        addNote (n);
        return;
    }

    if (m.isNoteOff())
    {
        // Backwards for the same reason as in releaseHeldNotes(). The source is not compared, so a
        // note-off also removes a matching note the mouse holds.
        for (int i = numNotes; --i >= 0;)
            if (notes[i].noteNumber == m.getNoteNumber() && notes[i].channel == channel)
                removeNoteAt (i);

        return;
    }

    // Expression belongs to a channel, so it changes every listed note on that channel.
    for (int i = 0; i < numNotes; ++i)
    {
        auto& n = notes[i];

        if (n.channel != channel)
            continue;

        if (m.isPitchWheel())
        {
            n.glideValue = m.getPitchWheelValue();
            // Inverse of the glide in mouseDrag(): 8192 is the centre, and 10240 on a keyboard 480
            // wide moves the note 2048 / 4096 * 480 = 240 pixels right.
            n.currentX = (int) ((float) n.startX + (float) (n.glideValue - 8192) / 4096.0f * (float) numKeys * getKeyWidth());
        }
        else if (m.isChannelPressure())
        {
            n.pressValue = m.getChannelPressureValue();
        }
        else if (m.isControllerOfType (74))
        {
            n.slideValue = m.getControllerValue();
            // 64 leaves the note at its start and higher values move it up: with startY = 50, a
            // value of 80 gives 50 - 16 * 0.03125 * 50 = 25.
            n.currentY = (int) ((float) n.startY - (float) (n.slideValue - 64) * 0.03125f * (float) n.startY);
        }
    }
}

void MPEKeyboard::addNote (const Note& n)
{
    for (int i = 0; i < numNotes; ++i)
        if (notes[i].matches (n))
            return;

    // The last place is overwritten once the list is full.
    notes[numNotes] = n;

    // The count stops at maxNotes - 1 = 255, which keeps the write to notes[numNotes] inside the
    // array.
    if (numNotes < maxNotes - 1)
        ++numNotes;
}

void MPEKeyboard::removeNoteAt (int index)
{
    if (! juce::isPositiveAndBelow (index, numNotes))
        return;

    // The last note fills the gap, so removal does not keep the order, and an index held across
    // this call may refer to another note.
    notes[index] = notes[numNotes - 1];
    --numNotes;
}

void MPEKeyboard::release (int index)
{
    // Copied first because removeNoteAt() overwrites this place. Mouse notes keep the default
    // liftValue of 127 and so send a release velocity of 1.
    const auto n = notes[index];
    removeNoteAt (index);
    keyboardState->noteOff (n.channel, n.noteNumber, (float) n.liftValue / 127.0f);
}

void MPEKeyboard::send (const juce::MidiMessage& m)
{
    keyboardState->injectMessage (m);
}

//==============================================================================
void MPEKeyboard::buttonClicked (juce::Button* b)
{
    if (b == &octaveUp)
        lowestKey = juce::jmin (108, lowestKey + 12);
    else if (b == &octaveDown)
        lowestKey = juce::jmax (0, lowestKey - 12);

    repaint();
}

void MPEKeyboard::mouseDown (const juce::MouseEvent& e)
{
    const auto keyWidth = getKeyWidth();

    if (keyWidth <= 0.0f)
        return;

    const auto channel = nextChannel;
    const auto x = juce::roundToInt (e.position.x);
    // With keys 20 wide and lowestKey 36, x = 130 gives 6.5, cut to 6, and so note 42.
    const auto note = juce::jlimit (0, 127, lowestKey + (int) ((float) x / keyWidth));

    Note n;
    n.isMouseNote = 1;
    n.sourceIndex = e.source.getIndex();
    n.channel = channel;
    n.noteNumber = note;
    // Exactly 0 and 1 count as no pressure reading, so such a press starts with pressValue 0.
    n.pressValue = e.pressure > 0.0f && e.pressure < 1.0f ? (int) (e.pressure * 127.0f) : 0;
    n.startX = n.currentX = (int) getKeyCentreX (note);
    n.startY = n.currentY = juce::roundToInt (e.position.y);
    addNote (n);

    keyboardState->noteOn (channel, note, 1.0f);

    // Successive presses get different channels, so bending one does not bend the others until the
    // range wraps: with 2 to 16, the press after channel 16 goes out on 2.
    nextChannel = channel + 1 > highestChannel ? lowestChannel : channel + 1;
    repaint();
}

void MPEKeyboard::mouseDrag (const juce::MouseEvent& e)
{
    const auto keyWidth = getKeyWidth();

    if (keyWidth <= 0.0f || getHeight() <= 0)
        return;

    const auto source = e.source.getIndex();
    // Measured from where the press began, not from the last event, so each drag event sends
    // absolute values and a skipped event does no harm.
    const auto dx = juce::roundToInt (e.position.x - e.mouseDownPosition.x);
    const auto dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    // On a keyboard 480 wide, a drag 120 pixels left gives -120 / 20 / 24 * 4096 = -1024 and so a
    // pitch wheel of 7168.
    const auto glide = juce::jlimit (0, 16383, 8192 + (int) ((float) dx / keyWidth / (float) numKeys * 4096.0f));
    // Upward drags have a negative dy and raise the value: 50 pixels up at a height of 100 gives
    // 31.75, rounded to 32, plus 64 = 96. A full height up reaches 128 and is limited to 127.
    const auto slide = juce::jlimit (0, 127, juce::roundToInt ((float) dy * -0.5f / (float) getHeight() * 127.0f) + 64);
    const bool hasPressure = e.pressure > 0.0f && e.pressure < 1.0f;
    const auto press = juce::jlimit (0, 127, (int) (e.pressure * 127.0f));

    for (int i = 0; i < numNotes; ++i)
    {
        auto& n = notes[i];

        if (n.isMouseNote == 0 || n.sourceIndex != source)
            continue;

        n.currentX = e.getPosition().x;
        n.currentY = e.getPosition().y;
        n.glideValue = glide;
        n.slideValue = slide;

        const auto ch = toChannelIndex (n.channel) + 1;

        if (hasPressure)
        {
            n.pressValue = press;
            send (juce::MidiMessage::channelPressureChange (ch, press));
        }

        send (juce::MidiMessage::pitchWheel (ch, glide));
        send (juce::MidiMessage::controllerEvent (ch, 74, slide));
    }

    repaint();
}

void MPEKeyboard::mouseUp (const juce::MouseEvent& e)
{
    const auto source = e.source.getIndex();

    for (int i = 0; i < numNotes; ++i)
    {
        if (notes[i].isMouseNote != 0 && notes[i].sourceIndex == source)
        {
            release (i);
            repaint();
            // Must leave the loop here, since release() has rearranged the list.
            return;
        }
    }

    // Reached when no held note belongs to this source: the whole list is released, received notes
    // included. Each release shortens the list by one, which ends the loop.
    while (numNotes > 0)
        release (numNotes - 1);

    repaint();
}

//==============================================================================
void MPEKeyboard::resized()
{
    // Each button takes at most a quarter of the width, so the pair fits on a narrow keyboard: 15
    // pixels each at a width of 60.
    const auto w = juce::jmin (24, getWidth() / 4);
    const auto h = juce::jmin (16, getHeight() / 2);
    octaveUp.setBounds (getWidth() - w, 0, w, h);
    octaveDown.setBounds (getWidth() - 2 * w, 0, w, h);
}

void MPEKeyboard::paint (juce::Graphics& g)
{
    // A look-and-feel set from outside need not implement the MPE drawing interface; the built-in
    // one then steps in.
    auto* laf = dynamic_cast<MPEKeyboardLookAndFeel*> (&getLookAndFeel());

    if (laf == nullptr)
        laf = &defaultLookAndFeel;

    laf->drawKeyboard (g, *this);

    const auto keyWidth = getKeyWidth();

    for (int i = 0; i < numNotes; ++i)
    {
        const auto k = notes[i].noteNumber - lowestKey;

        if (juce::isPositiveAndNotGreaterThan (k, numKeys))
            laf->drawNote (g, *this, notes[i], juce::Rectangle<float> ((float) k * keyWidth, 0.0f, keyWidth, (float) getKeyHeight (k)).toNearestInt());
    }
}

//==============================================================================
void MPEKeyboard::DefaultLookAndFeel::drawKeyboard (juce::Graphics& g, MPEKeyboard& keyboard)
{
    const auto bg = keyboard.findColour (bgColour);
    const auto area = keyboard.getLocalBounds().toFloat();
    // Shades the background through its alpha, from 1.1 times at the top, capped at opaque, to 0.9
    // times at the bottom.
    g.setGradientFill (juce::ColourGradient (bg.withAlpha (juce::jmin (1.0f, bg.getFloatAlpha() * 1.1f)), 0.0f, 0.0f,
                                             bg.withAlpha (bg.getFloatAlpha() * 0.9f), 0.0f, area.getBottom(), false));
    g.fillAll();

    const auto keyColour = keyboard.findColour (MPEKeyboard::keyColour);
    const auto w = keyboard.getKeyWidth();

    for (int k = 0; k < numKeys; ++k)
    {
        const auto x = (float) k * w;
        const auto h = (float) keyboard.getKeyHeight (k);

        if (keyboard.isBlackKey (k))
        {
            g.setColour (keyColour);
            // Black keys are a 4-pixel line down the key's centre: with w = 20 and a key height of
            // 50 it runs from y = 4 to y = 42.
            g.drawLine (x + w * 0.5f, 0.2f * w, x + w * 0.5f, h - 0.4f * w, 4.0f);
        }
        else
        {
            g.setColour (keyColour.withMultipliedAlpha (0.1f));
            g.fillRoundedRectangle (x + 4.0f, 3.0f, juce::jmax (0.0f, w - 8.0f), juce::jmax (0.0f, h - 6.0f), 0.2f * w);
        }
    }
}

void MPEKeyboard::DefaultLookAndFeel::drawNote (juce::Graphics& g, MPEKeyboard& keyboard, const Note& note, juce::Rectangle<int> keyArea)
{
    const auto w = keyboard.getKeyWidth();
    const auto r = keyArea.toFloat();

    // Alpha runs from 0.1 without pressure to 1 at 127, so a note without any pressure still
    // shows.
    g.setColour (keyboard.findColour (noteColour).withAlpha ((float) note.pressValue / 127.0f * 0.9f + 0.1f));
    g.fillRoundedRectangle (r.getX() + 4.0f, r.getY() + 3.0f, juce::jmax (0.0f, r.getWidth() - 8.0f),
                            juce::jmax (0.0f, r.getHeight() - 6.0f), 0.2f * w);

    g.setColour (keyboard.findColour (glideColour));
    g.drawLine ((float) note.startX, (float) note.startY, (float) note.currentX, (float) note.currentY, 2.0f);

    // The ring marks the current position, and its opacity shows how hard the note was struck.
    g.setColour (juce::Colours::white.withAlpha ((float) note.strokeValue / 127.0f));
    g.drawEllipse ((float) note.currentX - 5.0f, (float) note.currentY - 5.0f, 10.0f, 10.0f, 2.0f);
}

} // namespace orva
