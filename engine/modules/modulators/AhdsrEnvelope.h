#pragma once

#include "engine/core/modulation/ModulatorChain.h"

namespace orva {

/** The five-stage envelope: a curved attack, hold, exponential decay to the
    sustain level and exponential release. Five voice-start chains scale its
    attack time, attack level, decay time, sustain level and release time per
    voice.

    Attributes: any thread (Monophonic is applied on the message thread);
    state: message or loading thread; voice operations and computeBlock():
    audio thread.
*/
class AhdsrEnvelope : public EnvelopeModulator
{
public:
    enum SpecialParameters
    {
        Attack = EnvelopeModulator::numEnvelopeParameters,
        AttackLevel,
        Hold,
        Decay,
        Sustain,
        Release,
        AttackCurve,
        DecayCurve,
        EcoMode,
        numTotalParameters
    };

    enum InternalChains
    {
        AttackTimeChain = 0,
        AttackLevelChain,
        DecayTimeChain,
        SustainLevelChain,
        ReleaseTimeChain,
        numInternalChains
    };

    /** The per-voice state. */
    struct AhdsrEnvelopeState : public EnvelopeModulator::ModulatorState
    {
        enum EnvelopeState
        {
            ATTACK = 0,
            HOLD,
            DECAY,
            SUSTAIN,
            RETRIGGER,
            RELEASE,
            IDLE
        };

        AhdsrEnvelopeState (int voiceIndex, const AhdsrEnvelope* owner) noexcept
            : ModulatorState (voiceIndex), envelope (owner)
        {
        }

        /** The sustain target of this voice (read anew at each step). */
        float getSustainTarget() const noexcept;

        const AhdsrEnvelope* envelope;

        int holdCounter = 0;
        float current_value = 0.0f;
        float modValues[numInternalChains] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

        float attackLevel = 1.0f;
        float attackCoefficient = 0.0f;
        float attackBase = 1.0f;
        float decayCoefficient = 0.0f;
        float decayBase = 0.0f;
        float releaseCoefficient = 0.0f;
        float releaseBase = 0.0f;

        float lastSustainValue = 1.0f;
        EnvelopeState current_state = IDLE;
    };

    AhdsrEnvelope (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~AhdsrEnvelope() override;

    static juce::Identifier getClassType() { return "AHDSR"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "AHDSR Envelope"; }
    juce::String getDescription() const override { return "A envelope modulator with five states"; }

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains; }
    int getNumInternalChains() const override { return numInternalChains; }

    void prepareToPlay (double sampleRate, int blockSize) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void handleOrvaEvent (const OrvaEvent& e) noexcept override;
    float startVoice (int voiceIndex) noexcept override;
    void stopVoice (int voiceIndex) noexcept override;
    void reset (int voiceIndex) noexcept override;
    bool isVoicePlaying (int voiceIndex) const noexcept override;
    bool getSteadyValue (int voiceIndex, float& value) const noexcept override;
    void computeBlock (int startIndex, int numValues) noexcept override;

    ModulatorState* createVoiceState (int voiceIndex) const override { return new AhdsrEnvelopeState (voiceIndex, this); }

    /** The stage of the last started voice and the uptime when it was entered (for displays). */
    int getDisplayState() const noexcept { return displayState; }
    double getDisplayStateTime() const noexcept { return displayTime; }

    /** The base b of the attack curve for the current AttackCurve. */
    float getCurveBase() const noexcept { return curveBase; }

    ModulatorChain* getInternalChain (int index) const noexcept { return chains.getChain (index); }

    /** The step that takes value 0 to level over timeMs along the curve of base b.
        Times below 1 ms (or too short for one control value) jump at the first step. */
    static void calculateAttackStep (float controlRate, float timeMs, float b, float level,
                                     float& coefficient, float& base) noexcept;

private:
    friend struct AhdsrEnvelopeState;

    float calcCoefficient (float timeMs) const noexcept;
    void setDisplayState (int newState) noexcept;
    void updateDecay() noexcept;
    void updateRelease() noexcept;
    void setCurrentStateToRelease (AhdsrEnvelopeState& s) noexcept;
    float calculateNextValue (AhdsrEnvelopeState& s) noexcept;

    float attack = 20.0f;
    float attackLevel = 1.0f;
    float attackLevelDecibels = 0.0f;
    float attackCurve = 0.0f;
    float curveBase = 0.01f;
    float hold = 10.0f;
    float holdTimeSamples = 0.0f;
    float decay = 300.0f;
    float sustain = 1.0f;
    float sustainDecibels = 0.0f;
    float release = 20.0f;
    float decayCurve = 0.0f;
    float targetRatio = 0.0001f;

    float decayCoefficient = 0.0f;
    float decayBase = 0.0f;
    float releaseCoefficient = 0.0f;
    float releaseBase = 0.0f;

    int displayState = AhdsrEnvelopeState::IDLE;
    double displayTime = 0.0;

    ModulatorChainCollection chains;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AhdsrEnvelope)
};

} // namespace orva
