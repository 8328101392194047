#pragma once

#include <memory>

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/modules/dsp/DspHelpers.h"

namespace orva {

/** An envelope whose level, after a short shape at each note start, follows
    one MIDI input (a controller, aftertouch or the pitch wheel): a hold phase
    from the start level to the end level, a decay phase from the end level to
    the input, then the smoothed input until the note ends, when the voice
    keeps its last value. Four voice-start chains scale the levels and times.
    It always runs polyphonically.

    Attributes: any thread; state: message or loading thread; voice
    operations and computeBlock(): audio thread.
*/
class CCEnvelope : public EnvelopeModulator,
                   public LookupTableProcessor
{
public:
    enum SpecialParameters
    {
        UseTable = EnvelopeModulator::numEnvelopeParameters,
        ControllerNumber,
        SmoothTime,
        DefaultValue,
        StartLevel,
        HoldTime,
        EndLevel,
        FixedNoteOff,
        DecayTime,
        numTotalParameters
    };

    enum InternalChains
    {
        StartLevelChain = 0,
        HoldChain,
        EndLevelChain,
        DecayChain,
        numInternalChains
    };

    /** Input sources beside the controller numbers 0 to 127. */
    static constexpr int aftertouchSource = 128;
    static constexpr int pitchWheelSource = 129;

    struct CCEnvelopeState : public EnvelopeModulator::ModulatorState
    {
        enum Phase
        {
            HOLD = 0,
            DECAY,
            SUSTAIN,
            IDLE
        };

        explicit CCEnvelopeState (int voiceIndex) noexcept : ModulatorState (voiceIndex) {}

        float startLevel = 1.0f;
        float endLevel = 1.0f;
        Phase phase = IDLE;
        juce::int64 step = 0;
        int holdSteps = 0;
        int decaySteps = 0;
        float releaseValue = 1.0f;
        float current_value = 1.0f;
    };

    CCEnvelope (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~CCEnvelope() override;

    static juce::Identifier getClassType() { return "CCEnvelope"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Midi CC Attack Envelope"; }
    juce::String getDescription() const override { return "deprecated"; }

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains; }
    int getNumInternalChains() const override { return numInternalChains; }

    Table* getTable (int index) const override { return index == 0 ? table.get() : nullptr; }

    void prepareToPlay (double sampleRate, int blockSize) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void handleOrvaEvent (const OrvaEvent& e) noexcept override;
    float startVoice (int voiceIndex) noexcept override;
    void stopVoice (int voiceIndex) noexcept override;
    void reset (int voiceIndex) noexcept override;
    bool isVoicePlaying (int voiceIndex) const noexcept override;
    void computeBlock (int startIndex, int numValues) noexcept override;

    ModulatorState* createVoiceState (int voiceIndex) const override { return new CCEnvelopeState (voiceIndex); }

    ModulatorChain* getInternalChain (int index) const noexcept;
    SampleLookupTable* getCurveTable() const noexcept { return table.get(); }

    /** The input after the optional table, before smoothing. */
    float getTargetValue() const noexcept { return targetValue; }

private:
    /** Takes a controller value 0..1, through the table when it is used. */
    void setInput (float value) noexcept;

    float calculateNextValue (CCEnvelopeState& s, bool advanceSmoother) noexcept;
    float startChain (int index, int voiceIndex) noexcept;

    bool useTable = false;
    int controllerNumber = 1;
    float smoothTime = 200.0f;
    float defaultValue = 0.0f;
    float startLevel = 1.0f;
    float startLevelDecibels = 0.0f;
    float holdTime = 20.0f;
    float endLevel = 1.0f;
    float endLevelDecibels = 0.0f;
    bool fixedNoteOff = true;
    float decayTime = 20.0f;

    std::unique_ptr<SampleLookupTable> table;
    float inputValue = 0.0f;
    float targetValue = 0.0f;
    float smoothedValue = 1.0f;
    Smoother smoother;
    int designatedVoice = -1;

    std::unique_ptr<ModulatorChain> chains[numInternalChains];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CCEnvelope)
};

} // namespace orva
