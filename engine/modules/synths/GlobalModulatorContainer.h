#pragma once

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/synths/ModulatorSynth.h"

namespace orva {

/** A voice of the container: occupies a voice for one silent block. */
class GlobalModulatorContainerVoice : public ModulatorSynthVoice
{
public:
    explicit GlobalModulatorContainerVoice (ModulatorSynth* owner) : ModulatorSynthVoice (owner) {}

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* s, int pitchWheel) override;

    /** Clears the range and ends the voice at once. Audio thread. */
    void calculateBlock (int startSample, int numSamples) override;
};

/** Accepts every note, channel and velocity. */
class GlobalModulatorContainerSound : public ModulatorSynthSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

//==============================================================================
/** A silent sound generator whose gain chain ("Global Modulators") holds
    modulators whose results other modules read elsewhere in the tree.

    Time-variant modulators run once per block into a buffer of their own;
    voice-start modulators run once per note and keep one value per note
    number. The lists follow the chain's content: they are rebuilt whenever a
    modulator is added or removed (with audio suspended) and after a restore.
*/
class GlobalModulatorContainer : public ModulatorSynth,
                                 public Chain::Handler::Listener
{
public:
    /** One connection of a modulation target: a module and one of its attributes. */
    struct TargetConnection
    {
        juce::WeakReference<Processor> target;
        int attributeIndex = -1;
    };

    /** A modulation target kept for the global target lookup; the container
        itself creates none. */
    struct ModulationTargetEntry
    {
        enum ValueMode { Constant = 0, PerSample = 1 };

        juce::Array<TargetConnection> connections;
        juce::WeakReference<Processor> owner;
        int valueMode = Constant;
        juce::AudioSampleBuffer buffer { 1, 0 };
    };

    static juce::Identifier getClassType() { return "GlobalModulatorContainer"; }

    /** Message thread (or the loading thread while suspended). */
    GlobalModulatorContainer (MainController* mc, const juce::String& id, int numVoices);
    ~GlobalModulatorContainer() override;

    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Global Modulator Container"; }
    juce::String getDescription() const override { return "A container that processes Modulator instances that can be used at different locations."; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    /** Always 0: the container never sounds. */
    int getNumActiveVoices() const override { return 0; }

    /** No envelope is added: the container's voices need none. */
    void ensureDefaultEnvelope() override {}

    void prepareToPlay (double sampleRate, int blockSize) override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Runs the time-variant modulators into their buffers (in place of the
        synth's own gain and pitch values). Audio thread. */
    void preVoiceRendering (int startSample, int numSamples) override;

    /** Stores the voice-start values of the note. Audio thread. */
    void preStartVoice (int voiceIndex, const OrvaEvent& e) override;

    /** A modulator was added to or removed from the chain. */
    void processorChanged (Chain::Handler::EventType type, Processor* processor) override;

    //==============================================================================
    // Lookups of the global modulators (audio thread)

    /** The value stored for the note; 1.0 when the modulator has no entry or
        the note number is outside 0 to 127. */
    float getVoiceStartValue (const Processor* modulator, int noteNumber) const noexcept;

    /** The modulator's control-rate values from startIndex, or null when it has no entry. */
    const float* getTimeVariantValues (const Processor* modulator, int startIndex) const noexcept;

    /** The modulators' chain ("Global Modulators"). */
    ModulatorChain* getModulatorChain() const noexcept { return getGainChain(); }

    juce::OwnedArray<ModulationTargetEntry>& getModulationTargets() noexcept { return modulationTargets; }

    /** The owner of the first target entry, in list order, that has a
        connection to (module, attributeIndex); null when none has, or when that
        entry's owner is gone. Message thread. */
    Processor* getModulatorForControlledParameter (const Processor* module, int attributeIndex) const;

    /** getModulatorForControlledParameter() of the first global modulator
        container of the main controller's tree; null without a container. */
    static Processor* findModulatorForControlledParameter (MainController* mc, const Processor* module, int attributeIndex);

    int getNumVoiceStartEntries() const noexcept { return voiceStartData.size(); }
    int getNumTimeVariantEntries() const noexcept { return timeVariantData.size(); }

private:
    struct VoiceStartEntry
    {
        juce::WeakReference<Modulator> modulator;
        VoiceStartModulator* voiceStart = nullptr;  ///< read only while the reference is alive
        float values[128] {};
    };

    struct TimeVariantEntry
    {
        juce::WeakReference<Modulator> modulator;
        TimeVariantModulator* timeVariant = nullptr;  ///< read only while the reference is alive
        juce::AudioSampleBuffer buffer { 1, 0 };
        bool filledWithOnes = false;
    };

    /** Rebuilds both lists from the chain, leaving out `excluded`. */
    void rebuildLists (const Processor* excluded = nullptr);

    juce::OwnedArray<VoiceStartEntry> voiceStartData;
    juce::OwnedArray<TimeVariantEntry> timeVariantData;
    juce::OwnedArray<ModulationTargetEntry> modulationTargets;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalModulatorContainer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalModulatorContainer)
};

} // namespace orva
