#pragma once

#include <atomic>
#include <memory>

#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/modulation/Modulator.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/modules/dsp/DspHelpers.h"

namespace orva {

/** The envelope that turns per-note expression into a modulation signal: each
    voice follows one gesture (pressure, slide, glide, note-on or note-off
    velocity) on its own MIDI channel, through a curve and a one-pole
    smoother. Monophonic mode merges the channels into one value. It keeps
    itself bypassed unless the MPE mode is on and it is connected.

    Attributes: any thread (Monophonic is applied on the message thread);
    state: message or loading thread; events, voice operations and
    computeBlock(): audio thread. The list of active states, the voices'
    states and the merged channel values belong to the audio thread: a
    setter that has to reset them (GestureCC, Monophonic, the MPE mode) or
    change the smoothing only flags the change, and the audio thread carries
    it out before its next event, voice operation or block.
*/
class MPEEnvelopeModulator : public EnvelopeModulator,
                             public LookupTableProcessor,
                             public MPEModulator
{
public:
    enum Gesture { Press = 1, Slide, Glide, Stroke, Lift };

    enum Parameters
    {
        GestureCC = EnvelopeModulator::numEnvelopeParameters,
        SmoothingTime,
        DefaultValue,
        SmoothedIntensity,
        numParameters
    };

    /** The most states that take gestures at once: one per voice slot. */
    static constexpr int maxActiveStates = 256;

    struct MPEState : public EnvelopeModulator::ModulatorState
    {
        explicit MPEState (int voiceIndex) noexcept : ModulatorState (voiceIndex) {}

        /** Takes the smoothing time and the one-pole coefficients for it. */
        void setSmoothing (float ms, float newX) noexcept;

        /** y = start, current = start (target without smoothing), target term = a0 x target. */
        void restart (float start, float target) noexcept;

        int channel = -1;
        bool isPlaying = false;
        bool isRingingOff = false;
        float smoothingTime = 0.0f;
        float a0 = 1.0f;
        float x = 0.0f;
        float y = 0.0f;
        float targetTerm = 0.0f;
        float currentValue = 0.0f;
        float startValue = 0.0f;
    };

    MPEEnvelopeModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~MPEEnvelopeModulator() override;

    static juce::Identifier getClassType() { return "MPEModulator"; }

    Processor* getProcessor() noexcept override { return this; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "MPE Modulator"; }
    juce::String getDescription() const override { return "A modulator that uses MPE messages to create a polyphonic modulation signal."; }

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    Table* getTable (int) const override { return table.get(); }

    void prepareToPlay (double sampleRate, int blockSize) override;
    void handleOrvaEvent (const OrvaEvent& e) noexcept override;
    float startVoice (int voiceIndex) noexcept override;
    void stopVoice (int voiceIndex) noexcept override;
    void reset (int voiceIndex) noexcept override;
    bool isVoicePlaying (int voiceIndex) const noexcept override;
    void computeBlock (int startIndex, int numValues) noexcept override;
    ModulatorState* createVoiceState (int voiceIndex) const override { return new MPEState (voiceIndex); }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void setSmoothingTime (float ms);
    void resetToDefault() override;

    void onMpeModeChanged (bool enabled) override;
    void onMpeConnectionChanged (MPEModulator* m, bool connected) override;
    void onMpeDataRestored() override {}

    /** The monophonic state in monophonic mode, else the voice's state or null. */
    MPEState* getMpeState (int voiceIndex) const noexcept;

    /** The states that take gestures. Audio thread. */
    int getNumActiveStates() const noexcept { return numActive; }

    /** The raw value (0..1) of a gesture event, or -1 when the event is not the gesture's. */
    static float getRawValue (int gesture, const OrvaEvent& e) noexcept;

private:
    struct MPEValues
    {
        void reset() noexcept;

        /** Stores r for the channel and returns the merged value of all channels. */
        float storeAndGetMaxValue (int gesture, int channel, float r) noexcept;

        float pressure[16] {};
        float slide[16] {};
        float glide[16] {};
        float lift[16] {};
        float stroke[16] {};
    };

    // Changes that other threads ask the audio thread to make.
    enum PendingChange
    {
        resetVoices = 1,
        updateSmoothing = 2
    };

    float tableValue (float u) const noexcept { return table->getInterpolatedValue ((double) u * 512.0); }
    void addActive (MPEState* s) noexcept;
    void removeActive (MPEState* s) noexcept;

    /** Flags a change for the audio thread. Any thread. */
    void requestChange (PendingChange c) noexcept { pendingChanges.fetch_or (c, std::memory_order_acq_rel); }

    /** Carries out the flagged changes. Audio thread (the thread that calls the voice operations). */
    void applyPendingChanges() noexcept
    {
        if (pendingChanges.load (std::memory_order_acquire) != 0)
            applyChanges (pendingChanges.exchange (0, std::memory_order_acq_rel));
    }

    void applyChanges (int changes) noexcept;

    MidiControllerAutomationHandler::MPEData* getMpeData() const;

    std::atomic<int> gesture { Press };
    std::atomic<bool> pitchWheelLabels { false };   // the table's axis text; set with GestureCC
    std::atomic<float> smoothingTime { -1.0f };
    std::atomic<float> smoothingRate { -1.0f };   // the control rate the coefficients are for
    std::atomic<float> defaultValue { 0.0f };
    std::atomic<float> smoothedIntensity { 1.0f };
    std::atomic<int> pendingChanges { 0 };
    int lastNoteOnChannel = -1;
    float strokeValue = 0.0f;
    std::unique_ptr<SampleLookupTable> table;
    MPEState* activeStates[maxActiveStates] {};
    int numActive = 0;
    int numPressedKeys = 0;
    bool mpeEnabled = true;
    MPEValues values;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MPEEnvelopeModulator)
};

} // namespace orva
