#pragma once

#include <array>
#include <atomic>

#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/script_processors/hardcoded/HardcodedScriptProcessor.h"
#include "engine/scripting/content/ScriptButton.h"
#include "engine/scripting/content/ScriptComboBox.h"
#include "engine/scripting/content/ScriptLabel.h"
#include "engine/scripting/content/ScriptSlider.h"
#include "engine/scripting/content/ScriptSliderPack.h"

namespace orva
{

//==============================================================================
/** "Arpeggiator": swallows the held keys and plays them back as timed steps,
    one note (or in "Chords" all notes) per step, with the note offset,
    velocity and length of the step from three slider packs, at a speed
    synced to the tempo, over an octave range and in one of six directions.

    The sequencer state belongs to the audio thread. A reset or a change of
    the key lists asked for on another thread (the reset and bypass buttons,
    the channel selectors, "Hold", the MPE mode) is stored as a pending
    request and carried out at the audio thread's next block or callback
    (one set on the audio thread before the events, at the first of them);
    the engine's all-notes-off is still asked for at once. The key lists have
    a fixed room for every 8-bit note: nothing allocates on the audio thread.
*/
class Arpeggiator : public HardcodedScriptProcessor,
                    public SliderPackProcessor,
                    public MidiControllerAutomationHandler::MPEData::Listener
{
public:
    Arpeggiator (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);
    ~Arpeggiator() override;

    static juce::Identifier getTypeId() { return "Arpeggiator"; }
    juce::Identifier getType() const override { return getTypeId(); }
    juce::String getName() const override { return "Arpeggiator"; }
    juce::String getDescription() const override { return "A arpeggiator module"; }

    /** Every button, knob and selector at once (their changes write numbers
        and requests); "NumStepSlider" deferred, as it resizes the slider
        packs; the packs and labels deferred, as they hold no plain number. */
    ControlChange getControlChange (const ScriptingApi::Content::ScriptComponent& c) const noexcept override;

    /** 1: "VelocitySliderPack", 2: "LengthSliderPack", else "SemiToneSliderPack". */
    SliderPackData* getSliderPackData (int index) override;

    /** Any thread: the reset goes to the audio thread, the all-notes-off out at once. */
    void mpeModeChanged (bool enabled);

    void onMpeModeChanged (bool enabled) override { mpeModeChanged (enabled); }
    void onMpeConnectionChanged (MPEModulator*, bool) override {}
    void onMpeDataRestored() override {}

    void processOrvaEvent (OrvaEvent& e) noexcept override;
    void startBlock (int numSamples) noexcept override;

    //==============================================================================
    /** A held key: the note number and the channel of its note-on. */
    struct Key
    {
        uint8_t note = 0;
        uint8_t channel = 1;
    };

    /** A list of keys found by note number, with room for every 8-bit note. */
    class KeyList
    {
    public:
        static constexpr int capacity = 256;

        int size() const noexcept { return numKeys; }
        bool isEmpty() const noexcept { return numKeys == 0; }
        const Key& operator[] (int i) const noexcept { return keys[(size_t) i]; }
        int indexOf (uint8_t note) const noexcept;
        bool contains (uint8_t note) const noexcept { return indexOf (note) >= 0; }

        /** False when full (never with distinct 8-bit notes). */
        bool add (Key k) noexcept;
        void removeNote (uint8_t note) noexcept;
        void sortByNote() noexcept;
        void clear() noexcept { numKeys = 0; }

    private:
        std::array<Key, capacity> keys {};
        int numKeys = 0;
    };

    /** A fixed list of event ids; refuses when full. */
    template <typename IdType>
    class IdList
    {
    public:
        static constexpr int capacity = 256;

        bool add (IdType id) noexcept
        {
            if (numIds == capacity)
                return false;

            ids[(size_t) numIds++] = id;
            return true;
        }

        int size() const noexcept { return numIds; }
        IdType operator[] (int i) const noexcept { return ids[(size_t) i]; }
        void clear() noexcept { numIds = 0; }

    private:
        std::array<IdType, capacity> ids {};
        int numIds = 0;
    };

    //==============================================================================
    // Read-outs of the state, for the views and tests.

    int getDirectionMode() const noexcept { return directionMode.load(); }
    bool isIgnoringInput() const noexcept { return ignoreInput.load(); }
    int getMpeStartChannel() const noexcept { return mpeStartChannel.load(); }
    int getMpeEndChannel() const noexcept { return mpeEndChannel.load(); }
    bool isPlaying() const noexcept { return playing.load(); }

    /** Keys held by the audio thread's lists (read on the audio thread or when it is still). */
    int getNumHeldKeys() const noexcept { return userHeldKeys.size(); }

protected:
    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;
    void onController() override;
    void onTimer (int offset) override;
    void onControl (ScriptingApi::Content::ScriptComponent* component, juce::var value) override;
    void onAllNotesOff() override;

private:
    enum Request : uint32_t
    {
        clearKeys = 1,   ///< empty both held-key lists
        resetStop = 2,   ///< reset with stop
        resetOnly = 4,   ///< reset without stop
        releaseHeld = 8  ///< Hold went off: forget the keys it kept
    };

    void request (uint32_t r) noexcept { pendingRequests.fetch_or (r); }
    void takeRequests() noexcept;

    bool belongs (int channel) const noexcept;
    /** Plays the step due at stepTime (engine uptime in seconds): its notes
        start stepDelay samples after the current event. */
    void playNextStep (double stepTime);
    /** The engine uptime in seconds of the current event. */
    double currentEventTime() const noexcept;
    /** Restarts the sequence; with stop its notes end and the timer stops.
        The engine's all-notes-off is asked for by the callers. */
    void reset (bool stop);
    /** Back to the first step, at the first note of the direction. */
    void restartSteps();
    /** The note's 16-bit id, -1 when refused. */
    int sendNoteOn (Key k);
    void sendStepNotes();
    void clearTiedNotes();

    /** Ends the note of the id the given samples after the current event. */
    void noteOffAfter (int id, int samples);
    bool isTieStep() noexcept;
    bool nextStepIsRest() noexcept;
    void setCurrentValue (int v);

    static int toInt (double v) noexcept;
    int valueOf (const ScriptingApi::Content::ScriptComponent* c) const noexcept { return toInt (getComponentValue (c)); }
    int packValue (ScriptingApi::ScriptSliderPack* p, int index) noexcept;

    // Components
    ComponentRef<ScriptingApi::ScriptButton> bypassButton, resetButton, sortKeysButton, enableTieButton, holdButton;
    ComponentRef<ScriptingApi::ScriptSlider> numStepSlider, stepResetKnob, stepSkipSlider, speedKnob, octaveRange, shuffleKnob, currentValue;
    ComponentRef<ScriptingApi::ScriptComboBox> sequenceComboBox, channelSelector, outputChannelSelector, mpeStartSelector, mpeEndSelector;
    ComponentRef<ScriptingApi::ScriptSliderPack> semiToneSliderPack, velocitySliderPack, lengthSliderPack;

    // Settings: written by onControl on any thread
    std::atomic<int> directionMode { 1 };
    std::atomic<int> direction { 1 };
    std::atomic<bool> randomMode { false };
    std::atomic<int> inputChannel { 0 };
    std::atomic<int> outputChannel { 0 };
    std::atomic<bool> ignoreInput { true };
    std::atomic<bool> holdActive { false };
    std::atomic<bool> mpeEnabled { false };
    std::atomic<int> mpeStartChannel { 2 }, mpeEndChannel { 16 };
    std::atomic<int> minNoteLength { 0 };

    std::atomic<uint32_t> pendingRequests { 0 };

    // Sequencer: audio thread only
    KeyList userHeldKeys, sortedHeldKeys, sustainHoldKeys, arpNotes, sortedArpNotes;
    IdList<uint32_t> tiedNoteIds;
    IdList<uint16_t> additionalEventIds;
    uint16_t eventIdRangeStart = 0, eventIdRangeEnd = 0;
    Key currentKey {};
    int currentStep = 0, currentIndex = 0, stepResetCounter = 0;
    int currentVelocity = 0, currentNoteLength = 0;
    double stepInterval = 1.0;
    /** The ideal time of the coming step (engine uptime in seconds), kept
        exactly rather than taken from the timer event, which the synth
        rounds down to its 8-sample raster. */
    double nextStepTime = 0.0;
    /** Samples from the current event to the ideal time of the step it plays. */
    int stepDelay = 0;
    static constexpr double minimumInterval = 0.04;
    bool shufflePhase = false;
    std::atomic<bool> playing { false };
    bool tieActive = false;
    double chordStartTime = 0.0;

    std::array<uint8_t, 17> pressureValues {}, slideValues {};
    std::array<uint16_t, 17> pitchBendValues {};
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Arpeggiator)
};

} // namespace orva
