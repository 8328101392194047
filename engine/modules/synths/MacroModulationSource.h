#pragma once

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/synths/ModulatorSynth.h"

namespace orva {

/** A voice of the macro source: silent, it keeps the macro chains' voice
    modulators running while its key is held and ends once it is released
    and their envelopes are done. */
class MacroModulationSourceVoice : public ModulatorSynthVoice
{
public:
    explicit MacroModulationSourceVoice (ModulatorSynth* owner) : ModulatorSynthVoice (owner) {}

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* s, int pitchWheel) override;
    void calculateBlock (int startSample, int numSamples) override;
    void checkRelease() override;
};

/** Accepts every note, channel and velocity. */
class MacroModulationSourceSound : public ModulatorSynthSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

//==============================================================================
/** A silent sound generator with eight modulation chains, "Macro 1" to
    "Macro 8": every block, the value of each chain that changed is sent to
    the matching macro control of the engine, so modulators move macros.
*/
class MacroModulationSource : public ModulatorSynth,
                              public Chain::Handler::Listener
{
public:
    static constexpr int numMacroChains = 8;
    static constexpr int firstMacroSlot = 2;

    static juce::Identifier getClassType() { return "MacroModulationSource"; }

    MacroModulationSource (MainController* mc, const juce::String& id, int numVoices);
    ~MacroModulationSource() override;

    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Macro Modulation Source"; }
    juce::String getDescription() const override
    {
        return "A container that processes Modulator instances that can be used as modulation sources for the macro control system";
    }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains + numMacroChains; }
    int getNumInternalChains() const override { return numInternalChains + numMacroChains; }

    /** Always 0: the source never sounds. */
    int getNumActiveVoices() const override { return 0; }

    /** Ends every voice at once. */
    void killAllVoices() override;

    /** No envelope is added. */
    void ensureDefaultEnvelope() override {}

    /** The base's work, then the macro chains' values go to the macros. Audio thread. */
    void preVoiceRendering (int startSample, int numSamples) override;

    void processorChanged (Chain::Handler::EventType, Processor*) override {}

    ModulatorChain* getMacroChain (int index) const noexcept;

    /** The value last sent to macro i. */
    float getLastValue (int index) const noexcept { return lastValues[index]; }

private:
    float lastValues[numMacroChains] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroModulationSource)
};

} // namespace orva
