#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "interface/controls/CustomKeyboard.h"
#include "engine/core/services/UpdateDispatcher.h"
#include "engine/core/threads/LockFreeQueue.h"

namespace orva {

/** The on-screen keyboard for MPE playing: 24 equally wide keys; a press
    plays a note on the next member channel, a horizontal drag bends it
    (one keyboard width is 4096 steps of pitch bend), a vertical drag sends
    controller 74 and touch pressure channel pressure. It draws every
    sounding note of its channel range, also those the keyboard state
    receives from elsewhere.

    Plays through the engine's keyboard state, whose callbacks (any thread)
    only fill a lock-free queue; everything else runs on the message thread.
    Destroying it releases the notes its mouse still holds.
*/
class MPEKeyboard : public juce::Component,
                    public juce::MidiKeyboardState::Listener,
                    public LockfreeAsyncUpdater,
                    public juce::Button::Listener,
                    public KeyboardBase
{
public:
    enum ColourIds
    {
        bgColour = 0,
        keyColour,
        noteColour,
        glideColour
    };

    static constexpr int numKeys = 24;
    static constexpr int maxNotes = 256;

    /** One sounding note. */
    struct Note
    {
        int isMouseNote = 0;
        int sourceIndex = -1;
        int channel = 1;
        int noteNumber = 0;
        int slideValue = 64;
        int glideValue = 8192;
        int strokeValue = 127;
        int liftValue = 127;
        int pressValue = 0;
        int startX = 0, startY = 0;
        int currentX = 0, currentY = 0;

        /** Same note and channel, and the same source or either unknown (-1). */
        bool matches (const Note& other) const noexcept;
    };

    /** The drawing of the keyboard and of one note in its key area. */
    class MPEKeyboardLookAndFeel
    {
    public:
        virtual ~MPEKeyboardLookAndFeel() = default;
        virtual void drawKeyboard (juce::Graphics& g, MPEKeyboard& keyboard) = 0;
        virtual void drawNote (juce::Graphics& g, MPEKeyboard& keyboard, const Note& note, juce::Rectangle<int> keyArea) = 0;
    };

    class DefaultLookAndFeel : public juce::LookAndFeel_V3,
                               public MPEKeyboardLookAndFeel
    {
    public:
        void drawKeyboard (juce::Graphics& g, MPEKeyboard& keyboard) override;
        void drawNote (juce::Graphics& g, MPEKeyboard& keyboard, const Note& note, juce::Rectangle<int> keyArea) override;
    };

    explicit MPEKeyboard (MainController* mc);
    ~MPEKeyboard() override;

    /** The member channels played notes rotate through (1 to 16); the next
        note goes out on the lowest. */
    void setChannelRange (int lowest, int highest);
    int getLowestChannel() const noexcept { return lowestChannel; }
    int getHighestChannel() const noexcept { return highestChannel; }
    int getNextChannel() const noexcept { return nextChannel; }

    int getLowestKey() const noexcept { return lowestKey; }
    int getNumNotes() const noexcept { return numNotes; }
    const Note& getNote (int index) const noexcept { return notes[juce::jlimit (0, maxNotes - 1, index)]; }

    float getKeyWidth() const noexcept { return (float) getWidth() / (float) numKeys; }
    bool isBlackKey (int keyIndex) const noexcept;
    int getKeyHeight (int keyIndex) const noexcept;
    float getKeyCentreX (int noteNumber) const noexcept;

    juce::Button& getOctaveUpButton() noexcept { return octaveUp; }
    juce::Button& getOctaveDownButton() noexcept { return octaveDown; }

    // KeyboardBase
    bool isMPEKeyboard() const override { return true; }
    void setLowestKeyToDisplay (int midiNoteNumber) override;
    float getKeyWidthValue() const override { return getKeyWidth(); }
    bool isShowingOctaveNumbers() const override { return false; }
    int getRangeStart() const override { return lowestKey; }
    int getRangeEnd() const override { return lowestKey + numKeys; }
    float getBlackNoteLengthProportion() const override { return 0.5f; }
    int getMidiChannelValue() const override { return lowestChannel; }
    void setUseCustomGraphics (bool) override {}
    void setRange (int, int) override {}
    void setKeyWidth (float) override {}
    void setMidiChannel (int) override {}

    /** Releases the notes the mouse holds. */
    void releaseHeldNotes() override;

    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;

    /** Applies every queued message, then repaints. Message thread. */
    void handleAsyncUpdate() override;

    /** Applies one received message (see the class comment). Message thread. */
    void applyMessage (const juce::MidiMessage& m);

    void buttonClicked (juce::Button* b) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Messages the full queue refused. */
    int getNumRefusedMessages() const noexcept { return numRefused.load(); }

private:
    struct Message
    {
        juce::uint8 data[3] {};
        juce::uint8 size = 0;
    };

    void push (const juce::MidiMessage& m) noexcept;
    void addNote (const Note& n);
    void removeNoteAt (int index);
    void release (int index);
    void send (const juce::MidiMessage& m);
    static int toChannelIndex (int channel) noexcept { return juce::jlimit (0, 15, channel - 1); }

    DefaultLookAndFeel defaultLookAndFeel;
    LockFreeQueue<Message, QueueProducers::manyInOrder> pending { 1024 };
    std::atomic<int> numRefused { 0 };
    int lowestChannel = 2, highestChannel = 16;
    juce::TextButton octaveUp, octaveDown;
    Note notes[maxNotes];
    int numNotes = 0;
    int nextChannel = 1;
    int lowestKey = 36;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MPEKeyboard)
};

} // namespace orva
