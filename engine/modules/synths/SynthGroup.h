#pragma once

#include <bitset>
#include <functional>
#include <memory>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/core/processors/Chain.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/synths/ModulatorSynth.h"

namespace orva {

class ModulatorSynthGroup;

//==============================================================================
/** The voice of a synth group. It makes no sound of its own: it starts voices
    in the group's children for its note (one per collected sound and unison
    copy), renders them into its voice buffer with unison detune and spread or
    FM, and decides when they end.

    Audio thread only, except construction and the child-entry edits that the
    group's handler makes under the audio lock.
*/
class ModulatorSynthGroupVoice : public ModulatorSynthVoice
{
public:
    /** Capacities of the unison slot table. */
    static constexpr int numUnisonSlots = 16;
    static constexpr int maxVoicesPerSlot = 8;
    static constexpr int maxUnisonNumbers = 256;
    static constexpr int fmBufferSize = 2048;

    /** One child of the group as this voice sees it. */
    struct ChildEntry
    {
        ModulatorSynth* synth = nullptr;
        bool enabled = false;
    };

    explicit ModulatorSynthGroupVoice (ModulatorSynth* ownerSynth);

    //==============================================================================
    bool canPlaySound (juce::SynthesiserSound*) override { return true; }

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void stopNote (float velocity, bool allowTailOff) override;

    void calculateBlock (int startSample, int numSamples) override;
    void resetVoice() override;
    void checkRelease() override;

    //==============================================================================
    // Child entries (the group's handler, under the audio lock)

    void addChildEntry (ModulatorSynth* child);

    /** Resets every slot on behalf of the child and drops its entries. */
    void removeChildEntries (ModulatorSynth* child);

    const juce::Array<ChildEntry>& getChildEntries() const noexcept { return childEntries; }

    //==============================================================================
    // Queries (tests and the group)

    /** The child voices held for a unison number (c mod 16). */
    int getNumVoicesInSlot (int unisonNumber) const noexcept;
    ModulatorSynthVoice* getVoiceInSlot (int unisonNumber, int index) const noexcept;

    int getUnisonAmount() const noexcept { return unisonAmount; }
    bool isFMActive() const noexcept { return fmActive; }
    int getNumPlayingChildVoices() const noexcept { return (int) playingChildVoices.count(); }

    /** The unison values of the copy last prepared (calculateUnisonParameters()). */
    struct UnisonValues
    {
        float detuneFactor = 1.0f;
        float gainNormalisation = 1.0f;
        float leftPanGain = 1.0f;
        float rightPanGain = 1.0f;
    };

    UnisonValues getUnisonValues() const noexcept
    {
        return { detuneFactor, gainNormalisation, leftPanGain, rightPanGain };
    }

    /** Computes the detune factor, gain normalisation and pan gains of the unison
        copy with the given number from the group's detune and spread and the
        current modulation values. Audio thread.
    */
    void calculateUnisonParameters (int unisonNumber) noexcept;

    /** Sets the detune and spread modulation values used by calculateUnisonParameters(). */
    void setModulationValues (float detuneValue, float spreadValue) noexcept
    {
        detuneModValue = detuneValue;
        spreadModValue = spreadValue;
    }

private:
    struct UnisonSlot
    {
        ModulatorSynthVoice* voices[maxVoicesPerSlot] {};
        int numVoices = 0;
    };

    ModulatorSynthGroup& getGroup() const noexcept;

    void startChildVoice (ModulatorSynth* child, int unisonNumber) noexcept;
    void prepareChildVoice (ModulatorSynth* child, ModulatorSynthVoice* childVoice, const float* groupPitch,
                            int startSample, int numSamples, bool applyDetune) noexcept;
    void renderUnisonCopy (ModulatorSynth* child, int unisonNumber, const float* groupPitch,
                           int startSample, int numSamples, bool& first) noexcept;
    void renderFM (const float* groupPitch, int startSample, int numSamples) noexcept;
    void renderCarrier (int unisonNumber, const float* groupPitch, int startSample, int numSamples, bool& first) noexcept;
    void mixChildVoice (ModulatorSynthVoice* childVoice, float gainL, float gainR, bool mono,
                        int startSample, int numSamples, bool& first) noexcept;
    void releaseChildVoices (ModulatorSynth* child, int unisonNumber) noexcept;
    void resetSlot (int slotIndex, ModulatorSynth* onBehalfOf) noexcept;

    /** Removes the voice at index from its slot when it no longer holds a sound; true when removed. */
    bool dropEndedVoice (UnisonSlot& slot, int index) noexcept;

    UnisonSlot unisonSlots[numUnisonSlots];

    float detuneFactor = 1.0f;
    float gainNormalisation = 1.0f;
    float leftPanGain = 1.0f;
    float rightPanGain = 1.0f;
    float detuneModValue = 1.0f;
    float spreadModValue = 1.0f;

    std::bitset<256> playingChildVoices;
    juce::Random random;

    int unisonAmount = 1;
    bool fmActive = false;

    juce::Array<ChildEntry> childEntries;

    float fmBuffer[fmBufferSize] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorSynthGroupVoice)
};

//==============================================================================
/** The sound of a synth group: plays every note, channel and velocity. */
class ModulatorSynthGroupSound : public ModulatorSynthSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

//==============================================================================
/** The child each note of a synth group may start in, written by a
    round-robin processor in the group's MIDI chain and read by the group voice
    when the note starts. Shared by the group and the processor, so that either
    may be deleted first.

    setActive() belongs to the thread that edits the module tree (while the
    processor joins or leaves the chain); the rest to the audio thread.
*/
class ModulatorSynthGroupChildTurns : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ModulatorSynthGroupChildTurns>;

    /** Notes are keyed by event id; a block holds fewer notes than slots. */
    static constexpr int numSlots = 256;

    /** Switched on, notes given a child play only there; switched off, every
        child plays every note again. Forgets the notes given so far. */
    void setActive (bool shouldBeActive) noexcept;
    bool isActive() const noexcept { return active.load (std::memory_order_acquire); }

    /** The note-on with this id starts only in the child at this 0-based
        position. Ignored while not active. Audio thread. */
    void setChildForNote (uint16_t eventId, int childIndex) noexcept;

    /** The position given to the note, -1 when none or while not active. Audio thread. */
    int getChildForNote (uint16_t eventId) const noexcept;

private:
    struct Slot
    {
        uint16_t eventId = 0;
        int child = -1;
    };

    Slot slots[numSlots];
    std::atomic<bool> active { false };
};

//==============================================================================
/** A sound generator that layers child sound generators under one voice per
    note, with unison (detune and stereo spread, each scaled by its own
    modulation chain), FM of one child by another and mono rendering.

    The children are never rendered through their own render cycle: the group
    voice drives their voices. Their MIDI processor and effect chains are
    switched off and they may hold no effects.

    Construction, attributes, state and the handler: the thread that edits the
    module tree (message thread, or the loading thread while suspended).
    Rendering and the note-on steps: audio thread.
*/
class ModulatorSynthGroup : public ModulatorSynth,
                            public Chain
{
public:
    enum SpecialParameters
    {
        EnableFM = 4,
        CarrierIndex,
        ModulatorIndex,
        UnisonoVoiceAmount,
        UnisonoDetune,
        UnisonoSpread,
        ForceMono,
        KillSecondVoices,
        numSynthGroupParameters
    };

    enum InternalChains
    {
        DetuneModulation = 4,
        SpreadModulation,
        numInternalChains
    };

    /** Asks the user to confirm a change; true for OK. */
    using QuestionFunction = std::function<bool (const juce::String& title, const juce::String& text)>;

    //==============================================================================
    /** Adds, removes and clears the group's children. Not on the audio thread. */
    class ModulatorSynthGroupHandler : public Chain::Handler
    {
    public:
        ModulatorSynthGroupHandler (ModulatorSynthGroup* group, int numVoices);

        /** Appends the synth (insertBefore is not used). A synth with effects or
            a different voice count is offered to the user first and is not
            taken when the user cancels.
        */
        void add (Processor* newProcessor, Processor* insertBefore) override;
        void remove (Processor* processor, bool deleteProcessor = true) override;

        Processor* getProcessor (int index) override;
        const Processor* getProcessor (int index) const override;
        int getNumProcessors() const override;
        void moveProcessor (Processor*, int) override {}
        void clear() override;

        /** Asks whether a child may be changed to fit the group (false: it is
            not added); without one the change is made and the user told
            (tests, headless use set their own). */
        void setQuestionFunction (QuestionFunction f) { askUser = std::move (f); }

    private:
        bool confirm (const juce::String& title, const juce::String& text, const juce::String& done) const;

        /** Resets every voice's slots on behalf of the child and drops its entries. */
        void removeFromVoices (ModulatorSynth* child);

        ModulatorSynthGroup* group;
        [[maybe_unused]] const int numVoices;
        QuestionFunction askUser;

        JUCE_DECLARE_NON_COPYABLE (ModulatorSynthGroupHandler)
    };

    //==============================================================================
    struct Documentation : public ModulatorSynth::Documentation
    {
        Documentation();
    };

    //==============================================================================
    ModulatorSynthGroup (MainController* mc, const juce::String& id, int numVoices);
    ~ModulatorSynthGroup() override;

    static juce::Identifier getClassType() { return "SynthGroup"; }

    //==============================================================================
    // Processor

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    ProcessorDocumentation* createDocumentation() const override { return new Documentation(); }
    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains + children.size(); }
    int getNumInternalChains() const override { return numInternalChains; }
    juce::String getDescription() const override
    {
        return "A container for other Sound generators that allows FM and other additional synthesis types.";
    }
    juce::String getName() const override { return "Syntesizer Group"; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void applyAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    // ModulatorSynth

    int getNumActiveVoices() const override;
    void preVoiceRendering (int startSample, int numSamples) override;
    void preOrvaEventCallback (const OrvaEvent& e) override;
    void resetAllVoices() override;
    void killAllVoices() override;
    int collectSoundsToBeStarted (const OrvaEvent& e) override;
    void clearInternalBuffer (int numSamples) override;
    void flagVoiceIfKillPending (ModulatorSynthVoice* voice) override;
    bool enforceVoiceLimit (int numSoundsToStart) override;

    //==============================================================================
    // Chain

    Processor* getParentProcessor() override { return nullptr; }
    const Processor* getParentProcessor() const override { return nullptr; }
    Chain::Handler* getHandler() override { return &handler; }
    const Chain::Handler* getHandler() const override { return &handler; }
    void setFactoryType (FactoryType* newType) override;
    FactoryType* getFactoryType() const override { return factoryType.get(); }

    ModulatorSynthGroupHandler& getGroupHandler() noexcept { return handler; }

    //==============================================================================
    // What the group voice reads (audio thread)

    /** The child at a 1-based index, or null when the index names none. */
    ModulatorSynth* getChildForIndex (int oneBasedIndex) const noexcept;

    ModulatorSynth* getFMModulator() const noexcept { return getChildForIndex (modulatorIndex); }
    ModulatorSynth* getFMCarrier() const noexcept { return getChildForIndex (carrierIndex); }

    bool isFMReady() const noexcept { return fmReady.load(); }
    bool isFMEnabled() const noexcept { return fmEnabled; }
    bool isCarrierSampler() const noexcept { return carrierIsSampler; }
    int getUnisonAmount() const noexcept { return unisonAmount; }
    double getUnisonDetune() const noexcept { return unisonDetune; }
    float getUnisonSpread() const noexcept { return unisonSpread; }
    bool isForceMono() const noexcept { return forceMono; }
    bool shouldKillSecondVoices() const noexcept { return killSecondVoices; }

    int getNumChildSynths() const noexcept { return children.size(); }
    ModulatorSynth* getChildSynth (int index) const noexcept { return children[index]; }

    /** Which child each note starts in while a round-robin processor takes turns. */
    ModulatorSynthGroupChildTurns::Ptr getChildTurns() const noexcept { return childTurns; }

    ModulationChainSlot& getDetuneSlot() noexcept;
    ModulationChainSlot& getSpreadSlot() noexcept;

    /** Re-evaluates whether FM can run (runs when audio is suspended). */
    void checkFMState();

private:
    friend class ModulatorSynthGroupVoice;

    struct NoteChild
    {
        ModulatorSynth* synth = nullptr;
        int numSounds = 0;
    };

    static constexpr int noteChildCapacity = 256;

    ModulatorSynthGroupHandler handler;
    juce::OwnedArray<ModulatorSynth> children;
    std::unique_ptr<FactoryType> factoryType;
    ModulatorSynthGroupChildTurns::Ptr childTurns { new ModulatorSynthGroupChildTurns() };

    ModulatorChain* detuneChain = nullptr;
    ModulatorChain* spreadChain = nullptr;

    NoteChild noteChildList[noteChildCapacity];
    int numNoteChildren = 0;

    bool forceMono = false;
    bool fmEnabled = false;
    std::atomic<bool> fmReady { false };
    int modulatorIndex = -1;
    int carrierIndex = -1;
    bool carrierIsSampler = false;
    int unisonAmount = 1;
    double unisonDetune = 0.0;
    float unisonSpread = 1.0f;
    bool killSecondVoices = true;
    bool destroying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorSynthGroup)
};

} // namespace orva
