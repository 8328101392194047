#pragma once

#include <memory>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/core/processors/Chain.h"
#include "engine/core/effects/EffectProcessor.h"
#include "engine/core/processors/FactoryType.h"

namespace orva {

/** The effect chain that every sound generator owns as its fourth internal
    chain. It keeps voice, monophonic and master effects in one array per kind
    (each owning its effects) and all of them, in insertion order, in a
    non-owning list used for events, segments and preparation.

    The owning generator calls renderVoice() inside each voice's rendering,
    renderMasterEffects() on its summed output and the voice start, stop and
    reset operations; it starts the effects' voices and forwards events through
    the arrays directly. When the generator's voices are killed, the chain lets
    its master effects ramp out and ring for a tail of 0.12 s before they are
    reset.

    @see EffectProcessor
*/
class EffectProcessorChain : public Processor,
                             public Chain
{
public:
    /** Inserts, removes, lists and moves the chain's effects. add() and remove()
        take the iterator and audio locks (add only while the chain is live).
    */
    class EffectChainHandler : public Chain::Handler
    {
    public:
        explicit EffectChainHandler (EffectProcessorChain* chainToHandle);

        /** Prepares, parents and inserts an effect before the sibling of its own
            kind (appended otherwise); the all-effects list always appends.
            A module that is no effect (a stand-in of an unavailable type) is
            kept for its state and renders nothing. Not the audio thread.
        */
        void add (Processor* newEffect, Processor* sibling) override;

        /** Takes an effect of this chain out; deletes it when asked. Not the audio thread. */
        void remove (Processor* effect, bool deleteEffect = true) override;

        /** Voice effects, then monophonic effects, then master effects (then
            stand-ins); null at or beyond the count.
        */
        Processor* getProcessor (int index) override;
        const Processor* getProcessor (int index) const override;

        /** Moves a master effect by delta places in the master array and in the
            all-effects list; other effects don't move, and a move to or past
            the end changes nothing. Message thread; takes the audio lock.
        */
        void moveProcessor (Processor* effect, int delta) override;

        int getNumProcessors() const override;

        /** Deletes every effect, without locks: only while the chain is not rendered. */
        void clear() override;

    private:
        EffectProcessorChain* chain;

        JUCE_DECLARE_NON_COPYABLE (EffectChainHandler)
    };

    /** parent: the owning sound generator. Message thread. */
    EffectProcessorChain (Processor* parent, const juce::String& id, int numVoices);
    ~EffectProcessorChain() override;

    static juce::Identifier getClassType() { return "EffectChain"; }

    //==============================================================================
    // Processor

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "FX Chain"; }
    juce::String getDescription() const override { return "chain"; }
    juce::Colour getColour() const override { return juce::Colour (0xFF3A6666); }
    // A chain has no attributes: nothing written reaches anything.
    float readAttribute (int) const override { return 1.0f; }
    void applyAttribute (int, float) override {}

    Processor* getChildProcessor (int index) override { return handler.getProcessor (index); }
    const Processor* getChildProcessor (int index) const override { return handler.getProcessor (index); }
    int getNumChildProcessors() const override { return handler.getNumProcessors(); }

    /** Stores both values, prepares every effect, grows the shared buffer to
        the block size and sets the tail length to 0.12 s. Not the audio thread.
    */
    void prepareToPlay (double sampleRate, int blockSize) override;

    //==============================================================================
    // Chain

    Processor* getParentProcessor() override { return parentProcessor; }
    const Processor* getParentProcessor() const override { return parentProcessor; }
    Chain::Handler* getHandler() override { return &handler; }
    const Chain::Handler* getHandler() const override { return &handler; }
    void setFactoryType (FactoryType* newType) override;
    FactoryType* getFactoryType() const override { return factoryType.get(); }

    //==============================================================================
    // Rendering and voices (audio thread)

    /** Every voice effect that is not bypassed renders the voice's range. Inline
        up to the effects: every voice of a segment asks, most chains hold none. */
    void renderVoice (int voiceIndex, juce::AudioSampleBuffer& voiceBuffer, int startSample, int numSamples) noexcept
    {
        if (isBypassed())
            return;

        if (voiceEffects.isEmpty())
        {
            DebugLogger::ScopedPerformanceWarning::skip (DebugLogger::Location::VoiceEffectRendering);
            return;
        }

        renderVoiceEffects (voiceIndex, voiceBuffer, startSample, numSamples);
    }

    /** Every master effect that is not fully soft-bypassed renders the block;
        then the tail counts down and resets the master effects when it ends.
    */
    void renderMasterEffects (juce::AudioSampleBuffer& buffer) noexcept
    {
        // No master effect and no tail: inline, as most generators have none.
        if (masterEffects.isEmpty() && tailCountdown < 1)
        {
            DebugLogger::ScopedPerformanceWarning::skip (DebugLogger::Location::MasterEffectRendering);
            return;
        }

        renderMasterEffectsAndTail (buffer);
    }

    /** Voice effects stop the voice; monophonic effects and master effects that
        are not fully bypassed stop their monophonic voice.
    */
    void stopVoice (int voiceIndex) noexcept;

    /** As stopVoice(), resetting instead. */
    void resetVoice (int voiceIndex) noexcept;

    /** Starts the tail: every master effect that is not bypassed ramps out and
        the countdown starts, when one of them has a tail and no tail runs yet.
        Takes the audio lock (held already on the audio thread).
    */
    void killMasterEffects() noexcept;

    /** Updates every master effect's soft bypass, clears the state of those with
        a tail and ends a running tail.
    */
    void resetMasterEffects() noexcept;

    /** Every master effect follows its bypass flag; ends a running tail. */
    void updateSoftBypass() noexcept;

    /** True while the master-effect tail runs (the synth then needs rendering). */
    bool hasTailingMasterEffects() const noexcept { return tailCountdown >= 1; }

    /** Samples of tail left; below 1 when no tail runs. */
    juce::int64 getTailCountdown() const noexcept { return tailCountdown; }

    /** The tail length in samples (22050 until prepared). */
    int getTailLength() const noexcept { return tailLength; }

    //==============================================================================
    // Voice effects of a container

    /** Set by the container; copied into every voice effect added afterwards.
        Message thread, before effects are added.
    */
    void setVoiceEffectsMonophonic (bool shouldBeMonophonic) noexcept { voiceEffectsMonophonic = shouldBeMonophonic; }
    bool areVoiceEffectsMonophonic() const noexcept { return voiceEffectsMonophonic; }

    //==============================================================================
    // The effect arrays, read by the owning generator on the audio thread

    const juce::Array<EffectProcessor*>& getAllEffects() const noexcept { return allEffects; }
    const juce::OwnedArray<VoiceEffectProcessor>& getVoiceEffects() const noexcept { return voiceEffects; }
    const juce::OwnedArray<MasterEffectProcessor>& getMasterEffects() const noexcept { return masterEffects; }

    /** No effect of any kind and no tail running: rendering leaves a block as it is. */
    bool hasNoEffects() const noexcept
    {
        return allEffects.isEmpty() && voiceEffects.isEmpty() && masterEffects.isEmpty() && ! hasTailingMasterEffects();
    }
    const juce::OwnedArray<MonophonicEffectProcessor>& getMonophonicEffects() const noexcept { return monoEffects; }

    /** The shared two-channel dry buffer of the master effects. */
    juce::AudioSampleBuffer& getSharedBuffer() noexcept { return sharedBuffer; }

    /** The events of the owning sound generator, handed to the master effects
        added later; the generator sets it after building the chain. */
    void setOwnerEventBuffer (OrvaEventBuffer* b) noexcept { ownerEventBuffer = b; }

private:
    void renderMasterEffectsAndTail (juce::AudioSampleBuffer& buffer) noexcept;
    void renderVoiceEffects (int voiceIndex, juce::AudioSampleBuffer& voiceBuffer, int startSample, int numSamples) noexcept;

    OrvaEventBuffer* getOwnerEventBuffer() const noexcept;
    int getOwnerNumSourceChannels() const noexcept;

    bool voiceEffectsMonophonic = false;
    juce::int64 tailCountdown = -1;
    int tailLength = 22050;
    juce::AudioSampleBuffer sharedBuffer { 2, 0 };

    juce::OwnedArray<VoiceEffectProcessor> voiceEffects;
    juce::OwnedArray<MasterEffectProcessor> masterEffects;
    juce::OwnedArray<MonophonicEffectProcessor> monoEffects;
    juce::OwnedArray<Processor> unavailableEffects;
    juce::Array<EffectProcessor*> allEffects;

    Processor* parentProcessor;
    OrvaEventBuffer* ownerEventBuffer = nullptr;
    std::unique_ptr<FactoryType> factoryType;
    EffectChainHandler handler;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectProcessorChain)
};

} // namespace orva
