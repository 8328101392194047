#pragma once

#include <memory>

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/ProcessorWithData.h"

namespace orva {

/** An envelope whose attack and release are drawn curves: the attack table
    plays over the attack time and its end is held as sustain; the release
    table plays over the release time scaled by the level the release began
    at. Two voice-start chains scale both times per voice.

    Attributes: any thread (Monophonic is applied on the message thread);
    tables and state: message or loading thread; voice operations and
    computeBlock(): audio thread.
*/
class TableEnvelope : public EnvelopeModulator,
                      public LookupTableProcessor
{
public:
    enum SpecialParameters
    {
        Attack = EnvelopeModulator::numEnvelopeParameters,
        Release,
        numTotalParameters
    };

    enum InternalChains
    {
        AttackChain = 0,
        ReleaseChain,
        numInternalChains
    };

    struct TableEnvelopeState : public EnvelopeModulator::ModulatorState
    {
        enum State
        {
            ATTACK = 0,
            SUSTAIN,
            RETRIGGER,
            RELEASE,
            IDLE
        };

        explicit TableEnvelopeState (int voiceIndex) noexcept : ModulatorState (voiceIndex) {}

        float current_value = 0.0f;
        float attackDelta = 1.0f;
        float releaseDelta = 1.0f;
        float releaseValue = 1.0f;
        float position = 0.0f;
        State current_state = IDLE;
    };

    TableEnvelope (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m,
                   float attackMs = 20.0f, float releaseMs = 20.0f);
    ~TableEnvelope() override;

    static juce::Identifier getClassType() { return "TableEnvelope"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Table Envelope"; }
    juce::String getDescription() const override { return "A Envelope that uses two Tables for the attack and release time."; }

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains; }
    int getNumInternalChains() const override { return numInternalChains; }

    Table* getTable (int index) const override;
    int getNumTables() const override { return 2; }

    void prepareToPlay (double sampleRate, int blockSize) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void handleOrvaEvent (const OrvaEvent& e) noexcept override;
    float startVoice (int voiceIndex) noexcept override;
    void stopVoice (int voiceIndex) noexcept override;
    void reset (int voiceIndex) noexcept override;
    bool isVoicePlaying (int voiceIndex) const noexcept override;
    void computeBlock (int startIndex, int numValues) noexcept override;

    ModulatorState* createVoiceState (int voiceIndex) const override { return new TableEnvelopeState (voiceIndex); }

    ModulatorChain* getInternalChain (int index) const noexcept;
    SampleLookupTable* getAttackTable() const noexcept { return attackTable.get(); }
    SampleLookupTable* getReleaseTable() const noexcept { return releaseTable.get(); }

private:
    float calculateNextValue (TableEnvelopeState& s) noexcept;
    void startRelease (TableEnvelopeState& s) noexcept;

    float attack = 20.0f;
    float release = 20.0f;
    const float defaultAttack;
    const float defaultRelease;

    std::unique_ptr<SampleLookupTable> attackTable;
    std::unique_ptr<SampleLookupTable> releaseTable;
    std::unique_ptr<ModulatorChain> attackChain;
    std::unique_ptr<ModulatorChain> releaseChain;


    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableEnvelope)
};

} // namespace orva
