/*
 * Declares an envelope whose shape settings and release rate live in the object, while each
 * voice's level, stage and attack rate live in a SimpleEnvelopeState made by createVoiceState().
 * One release rate therefore serves all voices, whereas attack rates can differ from voice to
 * voice. Own parameter indices continue after those of EnvelopeModulator, so inherited and own
 * attributes share one index space.
 */
#pragma once

#include <memory>

#include "engine/core/modulation/ModulatorChain.h"

namespace orva {

/** An attack/release envelope with a linear or an exponential shape; every
    sound generator that is not a container holds one as "DefaultEnvelope" in
    its gain chain. Its attack time chain (voice-start only) scales the attack
    of each voice.

    Attributes: any thread (Monophonic is applied on the message thread);
    state: message or loading thread; voice operations and computeBlock():
    audio thread.
*/
class SimpleEnvelope : public EnvelopeModulator
{
public:
    enum SpecialParameters
    {
        // Takes the base class's count as its first value, so a parameter added to the base moves
        // these indices up. Code should use the names, not the numbers.
        Attack = EnvelopeModulator::numEnvelopeParameters,
        Release,
        LinearMode,
        numTotalParameters
    };

    enum InternalChains
    {
        // Chain indices start at 0, and numInternalChains serves as both the child count and the
        // internal chain count. A new chain must be entered before it.
        AttackChain = 0,
        numInternalChains
    };

    /** The per-voice state. */
    struct SimpleEnvelopeState : public EnvelopeModulator::ModulatorState
    {
        enum State
        {
            ATTACK = 0,
            SUSTAIN,
            RETRIGGER,
            RELEASE,
            IDLE
        };

        explicit SimpleEnvelopeState (int voiceIndex) noexcept : ModulatorState (voiceIndex) {}

        // A new state is IDLE at level 0 and stays so until a voice operation changes it.
        float current_value = 0.0f;
        float attackDelta = 1.0f;
        float attackCoefficient = 0.0f;
        float attackBase = 0.0f;
        State current_state = IDLE;
    };

    SimpleEnvelope (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~SimpleEnvelope() override;

    static juce::Identifier getClassType() { return "SimpleEnvelope"; }

    // There is no editor body, so a caller has to cope with a null result.
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Simple Envelope"; }
    juce::String getDescription() const override { return "The most simple envelope (only attack and release)."; }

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

    // Allocates with new and keeps no pointer, so the caller takes over the state. Because of the
    // allocation it belongs outside the audio thread.
    ModulatorState* createVoiceState (int voiceIndex) const override { return new SimpleEnvelopeState (voiceIndex); }

    // The envelope keeps ownership; the pointer is valid only as long as the envelope exists.
    ModulatorChain* getAttackChain() const noexcept { return attackChain.get(); }

private:
    float calcCoefficient (float timeInMilliSeconds, float targetRatio = 1.0f) const noexcept;
    // Takes a state because the attack rate is kept per voice; setReleaseRate() takes none, as its
    // results are the release fields shared below.
    void setAttackRate (float rate, SimpleEnvelopeState* state) noexcept;
    void setReleaseRate (float rate) noexcept;
    float calculateNextValue (SimpleEnvelopeState& state) noexcept;

    float attack = 5.0f;
    float release = 10.0f;
    bool linear = true;

    float release_coefficient = 0.0f;
    float release_base = 0.0f;
    float release_delta = -1.0f;

    std::unique_ptr<ModulatorChain> attackChain;
    // Not an owning pointer, and null at first. A parameter of the same name, as in
    // setAttackRate(), hides it.
    SimpleEnvelopeState* state = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleEnvelope)
};

} // namespace orva
