#pragma once

#include <functional>
#include <memory>

#include "engine/core/processors/Chain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/modulation/Modulator.h"

namespace orva {

/** The modulators that act on one parameter of their owner (a voice's gain or
    pitch, an effect parameter), combined in the chain's mode.

    Owners don't render a chain directly: they keep it in a ModulationChainSlot
    of their ModulatorChainCollection and call the slot's operations.

    @see ModulationChainSlot, ModulatorChainCollection
*/
class ModulatorChain : public Chain,
                       public EnvelopeModulator
{
public:
    /** Adds, removes and lists the chain's modulators and keeps the active
        lists that rendering iterates. add() and remove() take the iterator
        lock and then the audio lock while the chain is live.
    */
    class ModulatorChainHandler : public Chain::Handler,
                                  public Processor::BypassListener
    {
    public:
        /** A list of at most N - 1 pointers that keeps no order on removal. */
        template <int N>
        struct FixedList
        {
            /** Appends p unless it is there or the list is full. */
            void insert (Modulator* p) noexcept
            {
                if (p == nullptr || contains (p) || count >= N - 1)
                    return;

                items[count++] = p;
            }

            /** Replaces p by the last entry. */
            void remove (Modulator* p) noexcept
            {
                for (int i = 0; i < count; ++i)
                {
                    if (items[i] == p)
                    {
                        items[i] = items[count - 1];
                        items[count - 1] = nullptr;
                        --count;
                        return;
                    }
                }
            }

            bool contains (const Modulator* p) const noexcept
            {
                for (int i = 0; i < count; ++i)
                    if (items[i] == p)
                        return true;

                return false;
            }

            void clear() noexcept
            {
                for (auto& i : items)
                    i = nullptr;

                count = 0;
            }

            bool isEmpty() const noexcept { return count == 0; }
            int size() const noexcept { return count; }
            Modulator* operator[] (int i) const noexcept { return items[i]; }
            Modulator* const* begin() const noexcept { return items; }
            Modulator* const* end() const noexcept { return items + count; }

            Modulator* items[N] = {};
            int count = 0;
        };

        explicit ModulatorChainHandler (ModulatorChain* chainToHandle);
        ~ModulatorChainHandler() override;

        /** Inserts a modulator before insertBefore (or appends it). Not the audio thread. */
        void add (Processor* newProcessor, Processor* insertBefore) override;

        /** Takes a modulator out and deletes it when asked. Not the audio thread. */
        void remove (Processor* processor, bool deleteProcessor = true) override;

        Processor* getProcessor (int index) override;
        const Processor* getProcessor (int index) const override;
        int getNumProcessors() const override;

        /** Modulator chains keep the order of addition. */
        void moveProcessor (Processor*, int) override {}

        /** Deletes every modulator at once: only while the chain is not rendered. */
        void clear() override;

        /** Moves the modulator into or out of the active lists. Takes the audio lock. */
        void bypassStateChanged (Processor* p, bool bypassed) override;

        /** Recomputes the five flags; returns whether any modulator is active. */
        bool checkActiveState() noexcept;

        /** How values of this chain are written on displays. */
        std::function<juce::String (float)> valueToTextConverter;

        FixedList<16> activeVoiceStartList;
        FixedList<16> activeTimeVariantList;
        FixedList<16> activeEnvelopes;
        FixedList<48> activeAllList;
        FixedList<16> activeMonophonicEnvelopes;

        bool hasActiveVoiceStartMods = false;
        bool hasActiveEnvelopes = false;
        bool hasActiveTimeVariantMods = false;
        bool hasActiveMonoEnvelopes = false;
        bool hasActiveMods = false;

    private:
        void removeFromActiveLists (Modulator* m) noexcept;

        ModulatorChain* chain;

        JUCE_DECLARE_NON_COPYABLE (ModulatorChainHandler)
    };

    /** Message thread or the loading thread. */
    ModulatorChain (MainController* mc, const juce::String& id, int numVoices,
                    Modulation::Mode m, Processor* parent);
    ~ModulatorChain() override;

    static juce::Identifier getClassType() { return "ModulatorChain"; }

    //==============================================================================
    // Processor

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Modulator Chain"; }
    juce::String getDescription() const override { return "chain"; }
    float readAttribute (int) const override { return -1.0f; }
    void applyAttribute (int, float) override {}

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return allModulators.size(); }
    int getNumInternalChains() const override { return 0; }

    juce::Colour getColour() const override;
    juce::Path getSpecialSymbol() const override;

    /** The envelope base's preparation, then every owned envelope and time-variant modulator. Not the audio thread. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    /** Writes only "Intensity" beside the processor keys. */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    // Modulation

    /** An all-notes-off stops every voice; then every active modulator sees the event. Audio thread. */
    void handleOrvaEvent (const OrvaEvent& e) noexcept override;

    /** Starts every modulator for the voice; returns the combined envelope start value. Audio thread. */
    float startVoice (int voiceIndex) noexcept override;

    /** The note-off of every envelope. Audio thread. */
    void stopVoice (int voiceIndex) noexcept override;

    void stopAllVoices() noexcept override;

    /** False when bypassed; with polyphonic envelopes true while all of them play. Audio thread. */
    bool isVoicePlaying (int voiceIndex) const noexcept override;

    /** isVoicePlaying() of a chain already found not bypassed with active
        polyphonic envelopes: asks the envelopes alone. */
    bool arePolyEnvelopesPlaying (int voiceIndex) const noexcept;

    /** Resets every envelope for the voice. Audio thread. */
    void reset (int voiceIndex) noexcept override;

    void computeBlock (int, int) noexcept override {}
    ModulatorState* createVoiceState (int) const override { return nullptr; }

    //==============================================================================
    // Chain

    Processor* getParentProcessor() override { return parentProcessor; }
    const Processor* getParentProcessor() const override { return parentProcessor; }
    Chain::Handler* getHandler() override { return &handler; }
    const Chain::Handler* getHandler() const override { return &handler; }
    void setFactoryType (FactoryType* newType) override;
    FactoryType* getFactoryType() const override { return factoryType.get(); }

    ModulatorChainHandler& getModulatorHandler() noexcept { return handler; }
    const ModulatorChainHandler& getModulatorHandler() const noexcept { return handler; }

    //==============================================================================

    /** The combined voice-start value of the voice, or the neutral value when
        bypassed or without voice-start modulators. Audio thread.
    */
    float getModulationValue (int voiceIndex) const noexcept
    {
        if (isBypassed() || ! handler.hasActiveVoiceStartMods)
            return getNeutralValue();

        return combineVoiceStartValues (voiceIndex);
    }

    /** Limits the chain to voice-start modulators. Construction only. */
    void setIsVoiceStartChain();
    bool isVoiceStartChain() const noexcept { return voiceStartOnly; }

    /** The value displays show for the last started voice. */
    float getOutputValue() const noexcept { return displayValue.load (std::memory_order_relaxed); }
    void setOutputValue (float v) noexcept { displayValue.store (v, std::memory_order_relaxed); }

    float getVoiceStartValue (int voiceIndex) const noexcept;
    float getMonophonicStartValue() const noexcept { return monophonicStartValue; }

    bool isVoiceActive (int voiceIndex) const noexcept { return activeVoices[voiceIndex]; }

    // Flags (audio thread): not bypassed and the list is not empty.
    // The lists are asked first: most chains have none of a kind, and then the bypass is not read.
    bool hasActiveVoiceStartMods() const noexcept { return handler.hasActiveVoiceStartMods && ! isBypassed(); }
    bool hasActiveTimeVariantMods() const noexcept { return handler.hasActiveTimeVariantMods && ! isBypassed(); }
    bool hasActivePolyEnvelopes() const noexcept { return handler.hasActiveEnvelopes && ! isBypassed(); }
    bool hasActiveMonoEnvelopes() const noexcept { return handler.hasActiveMonoEnvelopes && ! isBypassed(); }
    bool hasActiveEnvelopes() const noexcept { return (handler.hasActiveEnvelopes || handler.hasActiveMonoEnvelopes) && ! isBypassed(); }
    bool hasActiveMods() const noexcept { return handler.hasActiveMods && ! isBypassed(); }
    bool hasVoiceModulators() const noexcept
    {
        return (handler.hasActiveVoiceStartMods || handler.hasActiveEnvelopes || handler.hasActiveMonoEnvelopes) && ! isBypassed();
    }
    bool hasMonophonicParts() const noexcept { return (handler.hasActiveTimeVariantMods || handler.hasActiveMonoEnvelopes) && ! isBypassed(); }
    bool hasPolyphonicParts() const noexcept { return (handler.hasActiveVoiceStartMods || handler.hasActiveEnvelopes) && ! isBypassed(); }

    /** Used by the owner's slot while it runs per-block calculations. */
    int getBlockSize() const noexcept { return blockSize; }

private:
    friend class ModulatorChainHandler;

    /** getModulationValue() with active voice-start modulators. */
    float combineVoiceStartValues (int voiceIndex) const noexcept;

    juce::BigInteger activeVoices;
    std::unique_ptr<FactoryType> factoryType;
    ModulatorChainHandler handler;
    juce::OwnedArray<Modulator> voiceStartModulators;
    juce::OwnedArray<Modulator> envelopeModulators;
    juce::OwnedArray<Modulator> variantModulators;
    juce::OwnedArray<Processor> standIns;  ///< kept for their state, never rendered
    Processor* parentProcessor;
    juce::Array<Processor*> allModulators;
    int blockSize = 0;
    juce::Identifier chainIdentifier;
    float voiceStartValues[256];
    float monophonicStartValue = 1.0f;
    bool voiceStartOnly = false;
    std::atomic<float> displayValue { 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorChain)
};

//==============================================================================
/** One chain of an owner with the buffers its values are computed in, per
    block and per voice, at the control rate, and the per-voice memory that
    expands them to audio rate without clicks.

    Calculations run on the audio thread only; prepareToPlay() inside the
    owner's preparation.
*/
class ModulationChainSlot
{
public:
    static constexpr int numVoiceSlots = 256;

    ModulationChainSlot() = default;
    ~ModulationChainSlot();

    /** Builds the chain (construction of the owner). */
    void init (Processor* parent, const juce::String& id, int chainType, Modulation::Mode mode);

    /** Frees the chain and the buffers. */
    void release();

    ModulatorChain* getChain() const noexcept { return chain.get(); }
    ModulatorChain* operator->() const noexcept { return chain.get(); }

    /** Prepares the chain and lays out the buffers (3 * blockSize + 48 floats). Not the audio thread. */
    void prepareToPlay (double sampleRate, int blockSize);

    //==============================================================================
    // Audio thread

    /** The voice-independent values of the range (audio samples; divided by 8 inside). */
    void calculateMonophonicModulationValues (int startSample, int numSamples) noexcept
    {
        if (kind != 1 && chain != nullptr && monoValues != nullptr && chain->hasMonophonicParts())
            calculateMonophonicValues (startSample, numSamples);
    }

    /** The voice's values of the range combined with the voice-independent ones. */
    void calculateModulationValuesForVoice (int voiceIndex, int startSample, int numSamples) noexcept
    {
        steadyVoice = -1;

        if (kind == 1 || chain == nullptr || voiceValues == nullptr)
            return;

        // A chain with nothing active gives every voice the neutral constant
        // (the lists first: the bypass is read only for a chain with something in them).
        const auto& h = chain->getModulatorHandler();

        if (! (h.hasActiveVoiceStartMods || h.hasActiveEnvelopes
               || (includeMonophonicValues && (h.hasActiveTimeVariantMods || h.hasActiveMonoEnvelopes)))
            || chain->isBypassed())
        {
            setNeutralForVoice (voiceIndex);
            return;
        }

        calculateActiveValuesForVoice (voiceIndex, startSample, numSamples);
    }

    /** Works out once, before a loop over the voices of one segment, what
        calculateModulationValuesForVoice() would decide from the chain alone:
        its lists, bypass, intensities and flags can't change while the
        voices of a segment render. */
    void prepareVoiceLoop (int numSamples) noexcept;

    /** calculateModulationValuesForVoice() within a loop begun with
        prepareVoiceLoop(): the same values, with the voice-independent
        questions already answered. */
    void calculateModulationValuesInLoop (int voiceIndex, int startSample, int numSamples) noexcept
    {
        steadyVoice = -1;

        switch (loopPlan)
        {
            case LoopPlan::nothing:  return;
            case LoopPlan::neutral:  setNeutralForVoice (voiceIndex); return;
            case LoopPlan::steady:   if (holdSteadyInLoop (voiceIndex)) return;
                                     calculateActiveValuesForVoice (voiceIndex, startSample, numSamples, false);
                                     return;
            case LoopPlan::active:   calculateActiveValuesForVoice (voiceIndex, startSample, numSamples); return;
        }
    }

    /** Starts the chain for the voice; returns the voice-start value. */
    float startVoice (int voiceIndex) noexcept;

    /** True when the last calculation was this voice's and found every envelope
        of the chain holding still for it, so that they all play; the answer is
        given once. Lets a voice's release check skip asking each envelope. */
    bool takeSteadyVoice (int voiceIndex) noexcept
    {
        const bool steady = steadyVoice == voiceIndex;
        steadyVoice = -1;
        return steady;
    }

    void stopVoice (int voiceIndex) noexcept;
    void resetVoice (int voiceIndex) noexcept;
    void handleOrvaEvent (const OrvaEvent& e) noexcept;

    /** Expands the current values to audio rate in place. */
    void expandModulationValues (int voiceIndex, int startSample, int numSamples) noexcept;

    /** Expands the monophonic buffer to audio rate in place. */
    void expandMonophonicValues (int startSample, int numSamples) noexcept
    {
        if (chain != nullptr && monoValues != nullptr && chain->hasMonophonicParts())
            expandMonophonicBuffer (startSample, numSamples);
    }

    /** Audio-rate values from startSample (after expansion), or null when constant. */
    const float* getVoiceValuesForReading (int startSample) const noexcept
    {
        return currentVoiceValues != nullptr ? currentVoiceValues + startSample : nullptr;
    }

    /** Control-rate values from startSample / 8, or null when constant. */
    float* getVoiceValuesForWriting (int startSample) noexcept
    {
        return currentVoiceValues != nullptr ? currentVoiceValues + startSample / 8 : nullptr;
    }

    /** The monophonic buffer from startSample, or null when the chain has no voice-independent part. */
    const float* getMonophonicValues (int startSample) const noexcept;

    float getConstantValue() const noexcept { return constantValue; }

    /** current values[sample / 8], or the constant value. */
    float getModulationValueAt (int sample) const noexcept;

    float* getScratchBuffer() noexcept { return scratchBuffer; }

    void setDisplayValue (float v) noexcept;

    /** Ignored for voices outside 0 to 255. */
    void setExpansionStartValue (int voiceIndex, float v) noexcept;
    float getExpansionStartValue (int voiceIndex) const noexcept;

    void setExpandVoiceValues (bool shouldExpand) noexcept { expandToAudioRate = shouldExpand; }
    void setIncludeMonophonicValues (bool shouldInclude) noexcept { includeMonophonicValues = shouldInclude; }
    void setUseMonophonicBufferDirectly (bool useDirectly) noexcept { useMonophonicBufferDirectly = useDirectly; }

    bool shouldExpandVoiceValues() const noexcept { return expandToAudioRate; }
    bool shouldIncludeMonophonicValues() const noexcept { return includeMonophonicValues; }
    bool shouldUseMonophonicBufferDirectly() const noexcept { return useMonophonicBufferDirectly; }

    /** Current values none, constant = the neutral value. */
    void clearValues() noexcept;

    float getFirstMonophonicValue() const noexcept { return firstMonophonicValue; }
    float getPreviousMonophonicValue() const noexcept { return previousMonophonicValue; }

    bool isVoiceStartOnly() const noexcept { return kind == 1; }

    // Activity: not bypassed and ...
    bool isActive() const noexcept;                    ///< any active modulator
    bool isActiveForVoices() const noexcept;           ///< voice-start or envelope of either kind
    bool hasMonophonicValues() const noexcept;         ///< time-variant or monophonic envelope
    bool hasEnvelopes() const noexcept;                ///< envelope of either kind
    bool hasPolyphonicEnvelopes() const noexcept;      ///< polyphonic envelope
    bool hasVoiceStartModulators() const noexcept;     ///< voice-start
    bool hasPolyphonicValues() const noexcept;         ///< voice-start or polyphonic envelope

    /** Expansion of control values at S / 8 to audio values at S in place;
        false when the block is flat. previous is updated.
    */
    static bool expand (float* values, int startSample, int numSamples, float& previous) noexcept;

private:
    /** The two monophonic operations of a chain with voice-independent modulators. */
    void calculateMonophonicValues (int startSample, int numSamples) noexcept;
    void expandMonophonicBuffer (int startSample, int numSamples) noexcept;

    /** calculateModulationValuesForVoice() of a chain with active modulators;
        askSteady false when the caller found the voice not steady already. */
    void calculateActiveValuesForVoice (int voiceIndex, int startSample, int numSamples, bool askSteady = true) noexcept;

    /** The steady check of calculateActiveValuesForVoice() with what
        prepareVoiceLoop() found: true when the voice keeps its constant. */
    bool holdSteadyInLoop (int voiceIndex) noexcept
    {
        if (! juce::isPositiveAndBelow (voiceIndex, numVoiceSlots))
            return false;

        const float x = loopVoiceStartMods ? chain->getModulationValue (voiceIndex) : 1.0f;

        if (! (std::abs (voiceStartValues[voiceIndex] - x) <= 0.01f))
            return false;

        float y = x;

        for (int i = 0; i < numLoopEnvelopes; ++i)
        {
            const float I = loopIntensities[i];
            float v = 0.0f;

            if (! loopEnvelopes[i]->getSteadyValue (voiceIndex, v))
                return false;

            y *= v * I + (1.0f - I);
        }

        if (y != expansionStartValues[voiceIndex])
            return false;

        holdSteady (voiceIndex, x, y);
        chain->setCurrentVoice (-1);
        return true;
    }

    /** A steady voice keeps the constant y from the start value x, without buffers. */
    void holdSteady (int voiceIndex, float x, float y) noexcept
    {
        lastVoiceStartValue = x;
        voiceStartValues[voiceIndex] = x;
        constantValue = y;
        currentVoiceValues = nullptr;
        steadyVoice = voiceIndex;

        if (voiceIndex == chain->getLastStartedVoice())
            chain->setOutputValue (y);
    }

    /** calculateModulationValuesForVoice() of a chain without: the neutral constant. */
    void setNeutralForVoice (int voiceIndex) noexcept
    {
        const float neutral = Modulation::getNeutralValue (mode);
        constantValue = lastVoiceStartValue = neutral;

        if (juce::isPositiveAndBelow (voiceIndex, numVoiceSlots))
            voiceStartValues[voiceIndex] = neutral;

        currentVoiceValues = nullptr;

        if (voiceIndex == chain->getLastStartedVoice())
            chain->setOutputValue (mode == Modulation::PanMode ? neutral * 0.5f + 0.5f : neutral);

        chain->setCurrentVoice (-1);
    }

    /** The voice's values when every envelope holds still and the block would
        expand to the value it already has: sets the constant and returns true. */
    bool calculateSteadyGainForVoice (int voiceIndex, float startValue) noexcept;

    std::unique_ptr<ModulatorChain> chain;
    int kind = 0;
    Modulation::Mode mode = Modulation::GainMode;

    float* voiceValues = nullptr;
    float* monoValues = nullptr;
    float* scratchBuffer = nullptr;
    juce::HeapBlock<float> allocation;
    int allocatedSize = 0;
    int allocatedBlockSize = 0;

    bool expandToAudioRate = false;
    bool includeMonophonicValues = true;
    bool useMonophonicBufferDirectly = true;

    float constantValue = 1.0f;
    float firstMonophonicValue = 1.0f;
    float lastVoiceStartValue = 1.0f;
    float voiceStartValues[numVoiceSlots];
    float expansionStartValues[numVoiceSlots];
    float previousMonophonicValue = 1.0f;
    float* currentVoiceValues = nullptr;
    int steadyVoice = -1;   ///< the voice the last calculation found steady, or -1

    // What prepareVoiceLoop() found: nothing to calculate, the neutral
    // constant, voices that may hold steady (with the envelopes and their
    // intensities to ask), or the whole calculation.
    enum class LoopPlan : uint8_t { nothing, neutral, steady, active };
    static constexpr int maxLoopEnvelopes = 4;
    LoopPlan loopPlan = LoopPlan::active;
    bool loopVoiceStartMods = false;
    int numLoopEnvelopes = 0;
    EnvelopeModulator* loopEnvelopes[maxLoopEnvelopes] = {};
    float loopIntensities[maxLoopEnvelopes] = {};

    JUCE_DECLARE_NON_COPYABLE (ModulationChainSlot)
};

//==============================================================================
/** The modulation chains an owner declares in its constructor, built in
    declaration order into one contiguous block of slots: chain i is slot i.

    Declared and created on the thread that builds the owner; the slots are
    then iterated on the audio thread.
*/
class ModulatorChainCollection
{
public:
    /** One declaration. */
    struct ChainDescription
    {
        Processor* parent = nullptr;
        juce::String id;
        int chainType = 0;       ///< 0 ordinary, 1 voice-start only
        int modulationMode = 0;  ///< Modulation::Mode
    };

    ModulatorChainCollection() = default;
    ~ModulatorChainCollection();

    void addChainDescription (const ChainDescription& d);

    /** Builds one slot per declaration and empties the declarations. */
    void createChains();

    /** Deletes every chain and buffer and frees the slots. */
    void clearChains();

    ModulationChainSlot* begin() const noexcept { return beginPtr; }
    ModulationChainSlot* end() const noexcept { return endPtr; }
    ModulationChainSlot& operator[] (int i) const noexcept { return beginPtr[i]; }

    int size() const noexcept { return numSlots; }
    bool isFinalised() const noexcept { return finalised; }

    /** The chain of slot i, or null when out of range. */
    ModulatorChain* getChain (int i) const noexcept
    {
        return juce::isPositiveAndBelow (i, numSlots) ? beginPtr[i].getChain() : nullptr;
    }

    const juce::Array<ChainDescription>& getDescriptions() const noexcept { return descriptions; }

private:
    juce::Array<ChainDescription> descriptions;
    std::unique_ptr<ModulationChainSlot[]> slots;
    int numSlots = 0;
    bool finalised = false;
    ModulationChainSlot* beginPtr = nullptr;
    ModulationChainSlot* endPtr = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorChainCollection)
};

} // namespace orva
