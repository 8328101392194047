#pragma once

#include <atomic>

#include <memory>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/files/AudioSampleProcessor.h"
#include "engine/modules/dsp/DspHelpers.h"
#include "engine/modules/modulators/EnvelopeFollower.h"

namespace orva {

/** A modulation value read from an audio file at the control rate:
    rectified, normalised to the range's peak, shaped (direct, ramped peak
    or attack/release follower), smoothed, offset and scaled. The read
    position restarts at note-on and can span a number of quarter notes.

    Attributes: any thread (RampLength and SyncMode are applied on the
    message thread); state: message or loading thread; events and
    computeBlock(): audio thread, which only tries the file lock and holds
    its last value while a file or ramp change holds it.
*/
class AudioFileEnvelope : public TimeVariantModulator,
                          public AudioSampleProcessor,
                          public TempoListener
{
public:
    enum Mode { Direct = 1, RampedPeak, AttackRelease };

    enum Parameters
    {
        Legato = 0,
        SmoothTime,
        ModeParameter,
        AttackTime,
        ReleaseTime,
        Gain,
        Offset,
        RampLength,
        SyncMode,
        numParameters
    };

    enum InternalChains { IntensityChain = 0, FrequencyChain, numInternalChains };

    /** The longest ramp of RampedPeak, in control values (about 12 s at 44.1 kHz). */
    static constexpr int maxRampLength = 65536;

    AudioFileEnvelope (MainController* mc, const juce::String& id, Modulation::Mode m);
    ~AudioFileEnvelope() override;

    static juce::Identifier getClassType() { return "AudioFileEnvelope"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Audio File Envelope"; }
    juce::String getDescription() const override { return "deprecated"; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains; }
    int getNumInternalChains() const override { return numInternalChains; }

    void prepareToPlay (double sampleRate, int blockSize) override;
    void handleOrvaEvent (const OrvaEvent& e) noexcept override;
    void computeBlock (int startIndex, int numValues) noexcept override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void rangeUpdated() override;
    juce::CriticalSection& getFileLock() const override { return fileLock; }
    void tempoChanged (double) override { setSyncMode (syncMode); }

    /** Stores the mode and recomputes the sync ratio. */
    void setSyncMode (int newSyncMode);

    double getSyncRatio() const noexcept { return syncRatio; }
    double getReadPosition() const noexcept { return readPosition; }
    float getCurrentValue() const noexcept { return currentValue; }

    /** The display position (0..1 of the range) of the last fifth block. */
    float getDisplayPosition() const noexcept { return displayPosition.load(); }

private:
    float calculateNext() noexcept;
    void setRampLength (int newLength);

    int mode = Direct;
    int syncMode = 1;
    bool legato = false;
    int numPressedKeys = 0;
    double readPosition = 0.0;          // audio thread
    std::atomic<bool> restartPending { false }; // a new range starts reading from 0
    float frequencyFactor = 1.0f;
    double syncRatio = 1.0;
    double sampleRateRatio = 1.0;
    float peak = 0.0f;
    float offset = 0.0f;
    float gain = 1.0f;

    float smoothingTime = 0.0f;
    Smoother smoother;
    EnvelopeFollower::AttackRelease follower { 50.0f, 50.0f };

    int rampLength = 0;
    std::unique_ptr<float[]> rampBuffer;
    int rampCount = 0;
    float rampCurrent = 0.0f;
    float rampTarget = 0.0f;
    float rampStep = 0.0f;
    bool rampMoving = false;

    float currentValue = 1.0f;
    int displayCounter = 0;
    int displayInterval = 20;
    std::atomic<float> displayPosition { 0.0f };

    std::unique_ptr<ModulatorChain> chains[numInternalChains];
    mutable juce::CriticalSection fileLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileEnvelope)
};

} // namespace orva
