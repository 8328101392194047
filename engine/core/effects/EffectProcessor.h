#pragma once

#include <functional>
#include <initializer_list>
#include <memory>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/core/modulation/Modulation.h"

#include "engine/core/processors/Processor.h"
#include "engine/core/processors/RoutableProcessor.h"

namespace orva {

class ModulatorChainCollection;
class OrvaEvent;
class OrvaEventBuffer;

/** Base of every effect of a sound generator's effect chain.

    It owns the effect's modulation chains (declared by the concrete effect in
    its constructor, then built by finaliseModulationChains()), prepares them,
    forwards events to them and keeps the ringing flag that effects with a tail
    set after each render. The three kinds of effect derive from it:
    VoiceEffectProcessor, MonophonicEffectProcessor and MasterEffectProcessor.

    @see EffectProcessorChain
*/
class EffectProcessor : public Processor
{
public:
    /** Message thread (or the loading thread while the audio is suspended). */
    EffectProcessor (MainController* mc, const juce::String& id, int numVoices);
    ~EffectProcessor() override;

    /** The common effect colour. */
    juce::Colour getColour() const override { return juce::Colour (0xFF3A6666); }

    /** Stores both values and prepares every modulation chain slot with its
        value memory. Not the audio thread.
    */
    void prepareToPlay (double sampleRate, int blockSize) override;

    //==============================================================================
    // Effect operations

    /** Clears the effect's state (delay lines, reverb tails). Audio thread. */
    virtual void voicesKilled() noexcept {}

    /** True when the effect rings on after its input went silent. */
    virtual bool hasTail() const = 0;

    /** The segment operation of the voice sum: called for every render range
        after the voices were summed. Audio thread.
    */
    virtual void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept = 0;

    /** Passes the event to every modulation chain that is not bypassed and holds
        an active modulator. Audio thread.
    */
    virtual void handleOrvaEvent (const OrvaEvent& e) noexcept;

    //==============================================================================

    /** Computes the values of every modulation chain for a segment as voice 0:
        inactive chains leave only their neutral constant. Audio thread.
    */
    void renderModulationChains (int startSample, int numSamples) noexcept;

    /** Builds the declared chains and parents them (and their modulators) to
        this effect. Every concrete effect calls it at the end of its constructor.
    */
    void finaliseModulationChains();

    bool areModulationChainsFinalised() const noexcept { return chainsFinalised; }

    /** The chain declarations and, after finaliseModulationChains(), their slots. */
    ModulatorChainCollection& getModulationChains() noexcept { return *modChains; }
    const ModulatorChainCollection& getModulationChains() const noexcept { return *modChains; }

    //==============================================================================
    // Children: the modulation chains, in declaration order

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override;
    int getNumInternalChains() const override;

    //==============================================================================
    // Helpers of the built-in effects

    /** A decibel attribute as stored: 10^(dB / 20) above -100 dB, else 0. */
    static float decibelsToGain (float decibels) noexcept;

    /** A stored gain read back in decibels, floored at -100. */
    static float gainToDecibels (float gain) noexcept;

    /** "12.5 Hz" below 30 Hz, "440 Hz" below 1 kHz, "1.5 kHz" from there on. */
    static juce::String getFrequencyText (float hz);

    /** "C" for 0, else the absolute value followed by " R" (positive) or " L". */
    static juce::String getBalanceText (float balance);

    /** The text a chain shows when its effect is gone: x as a rounded percentage. */
    static juce::String getDefaultValueText (float x);

    /** Whether the last render of an effect with a tail produced sound. Audio thread. */
    bool isTailingOff() const noexcept { return ringing; }
    void setTailingOff (bool isRinging) noexcept { ringing = isRinging; }

    /** True when the stereo range holds nothing audible: samples up to the
        first 16-byte boundary of the left channel are tested against 0.001,
        then groups of four against a summed energy of 0.0001, then the rest
        against 0.001 again. A count of 0 is silent. Any thread.
    */
    static bool isSilent (const juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept;

protected:
    //==============================================================================
    // Construction pattern of the built-in effects, used from their constructors
    // in this order: the attributes (addAttribute() with each range),
    // declareModulationChain() for each chain, finaliseModulationChains(),
    // then the chain settings below.

    /** Appends editor-state identifiers (such as "FrequencyChainShown"). */
    void appendEditorStates (std::initializer_list<const char*> names);

    /** Declares the next modulation chain (ordinary kind) with this effect as owner. */
    void declareModulationChain (const juce::String& chainId, Modulation::Mode mode);

    /** Marks chain i as a synth's gain chain is marked: its values are expanded
        to audio rate (collapsing to a constant when a block is flat).
    */
    void setChainExpandsToAudioRate (int chainIndex);

    /** Installs the chain's value text, computed from this effect's current
        attributes through a weak reference; once the effect is gone the text
        is the default percentage.
    */
    void setChainValueText (int chainIndex, std::function<juce::String (const Processor& effect, float x)> text);

    /** Writes the attributes first to end - 1, in index order, as double
        properties named by their identifiers.
    */
    void exportAttributes (juce::ValueTree& v, int first, int end) const;

    /** Sets the attributes first to end - 1, in index order, from the
        properties named by their identifiers. A missing property gives 0, or
        the default value for an index in defaultWhenMissing.
    */
    void restoreAttributes (const juce::ValueTree& v, int first, int end, std::initializer_list<int> defaultWhenMissing = {});

private:
    std::unique_ptr<ModulatorChainCollection> modChains;
    bool ringing = false;
    bool chainsFinalised = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectProcessor)
};

//==============================================================================
/** An effect that processes the summed signal of its sound generator once per
    block: one stereo pair of the generator's channels, chosen by its routing
    matrix, processed in place.

    A soft bypass fades the effect in and out over about 100 ms (counted in
    blocks) by crossfading the processed pair with a dry copy, so that bypass
    changes and the tails of killed voices make no clicks. Its modulation
    chains treat the effect as having one voice.
*/
class MasterEffectProcessor : public EffectProcessor,
                              public RoutableProcessor
{
public:
    /** Soft-bypass states. */
    enum SoftBypassState
    {
        Active = 0,
        Ramping,
        Bypassed
    };

    /** One voice; the matrix is limited to one stereo pair. Message thread. */
    MasterEffectProcessor (MainController* mc, const juce::String& id);
    ~MasterEffectProcessor() override;

    juce::Path getSpecialSymbol() const override;

    /** Stores the flag and starts a ramped soft bypass (under the audio lock
        when the effect is live). Not the audio thread.
    */
    void setBypassed (bool shouldBeBypassed, juce::NotificationType notify = juce::dontSendNotification) override;

    /** Prepares the effect base and sets the ramp to floor(sampleRate / blockSize
        x 0.1) blocks, settled at its target. Not the audio thread.
    */
    void prepareToPlay (double sampleRate, int blockSize) override;

    /** Computes the modulation chains for the segment; the effect itself runs
        in renderWholeBuffer(). Audio thread.
    */
    void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    //==============================================================================
    // Soft bypass (audio thread, or under the audio lock)

    /** True while a ramp towards bypass runs. */
    virtual bool isFadingOut() const noexcept;

    /** Follows the bypass flag: a bypassed effect goes out at once, an active one ramps in. */
    virtual void updateSoftBypass() noexcept;

    /** Bypasses or activates the effect, jumping or ramping over the prepared number of blocks. */
    virtual void setSoftBypass (bool shouldBeSoftBypassed, bool useRamp = true) noexcept;

    int getSoftBypassState() const noexcept { return softBypassState; }

    /** The current crossfade gain of the processed signal (1 active, 0 bypassed). */
    float getSoftBypassGain() const noexcept { return rampCurrent; }

    /** The ramp length in blocks. */
    int getSoftBypassRampSteps() const noexcept { return rampTotalSteps; }

    //==============================================================================
    // The effect's single modulation voice (audio thread)

    /** Starts voice 0 of every modulation chain slot on a note-on of the synth. */
    virtual void startMonophonicVoice() noexcept;

    /** Stops voice 0 of every chain holding voice-start modulators or envelopes. */
    virtual void stopMonophonicVoice() noexcept;

    /** Resets voice 0 of every chain holding envelopes. */
    virtual void resetMonophonicVoice() noexcept;

    //==============================================================================
    // Rendering (audio thread)

    /** The effect itself, on a two-channel buffer. */
    virtual void applyEffect (juce::AudioSampleBuffer& stereo, int startSample, int numSamples) noexcept = 0;

    /** Processes the routed stereo pair of the block in place, crossfading
        with the dry buffer while a soft-bypass ramp runs.
    */
    virtual void renderWholeBuffer (juce::AudioSampleBuffer& buffer) noexcept;

    //==============================================================================

    /** The chain's shared two-channel buffer; given at insertion and preparation. */
    void setDryBuffer (juce::AudioSampleBuffer* newDryBuffer) noexcept { dryBuffer = newDryBuffer; }
    juce::AudioSampleBuffer* getDryBuffer() const noexcept { return dryBuffer; }

    /** The owning synth's event copy, for effects that read the block's events. */
    void setEventBuffer (const OrvaEventBuffer* newEventBuffer) noexcept { eventBuffer = newEventBuffer; }
    const OrvaEventBuffer* getEventBuffer() const noexcept { return eventBuffer; }

    /** The processor state with the routing matrix's "RoutingMatrix" tree as a child. */
    juce::ValueTree exportAsValueTree() const override;

    /** The processor state, then the routing matrix when the child exists. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void numSourceChannelsChanged() override {}
    void numDestinationChannelsChanged() override {}

private:
    juce::AudioSampleBuffer* dryBuffer = nullptr;
    const OrvaEventBuffer* eventBuffer = nullptr;

    int softBypassState = Active;
    float rampCurrent = 1.0f;
    float rampTarget = 1.0f;
    int rampRemainingSteps = 0;
    float rampStep = 0.0f;
    int rampTotalSteps = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterEffectProcessor)
};

//==============================================================================
/** An effect that processes the summed voices segment by segment, in pieces
    of at most 64 samples, and hears every note start through its modulation
    chains' voice 0.
*/
class MonophonicEffectProcessor : public EffectProcessor
{
public:
    /** One voice. Message thread. */
    MonophonicEffectProcessor (MainController* mc, const juce::String& id);
    ~MonophonicEffectProcessor() override;

    juce::Path getSpecialSymbol() const override;

    /** Computes the modulation chains and calls applyEffect() in pieces of 64. Audio thread. */
    void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    /** Starts voice 0 of every chain slot. Audio thread. */
    virtual void startMonophonicVoice (const OrvaEvent& e) noexcept;

    /** Stops voice 0 of every chain holding voice-start modulators or envelopes. Audio thread. */
    virtual void stopMonophonicVoice() noexcept;

    /** Resets voice 0 of every chain holding envelopes. Audio thread. */
    virtual void resetMonophonicVoice() noexcept;

    /** The effect on at most 64 samples. Audio thread. */
    virtual void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MonophonicEffectProcessor)
};

//==============================================================================
/** An effect that processes every voice of its sound generator separately,
    inside the voice's rendering, with its modulation chains evaluated per
    voice. In a container's effect chain it renders monophonically: its chains'
    voice 0 then stands for the whole sound.
*/
class VoiceEffectProcessor : public EffectProcessor
{
public:
    /** numVoices: the owning generator's voice count. Message thread. */
    VoiceEffectProcessor (MainController* mc, const juce::String& id, int numVoices);
    ~VoiceEffectProcessor() override;

    juce::Path getSpecialSymbol() const override;

    /** Once per render range before the voices: the chains' voice-independent
        values, and voice 0's values when in a container's chain. Audio thread.
    */
    virtual void preRenderCallback (int startSample, int numSamples) noexcept;

    /** The effect on one voice's buffer, at most 64 samples. Audio thread. */
    virtual void renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept = 0;

    /** Computes the chains for the voice and range, calls renderVoice() in
        pieces of 64 samples and, for an effect with a tail, sets the ringing
        flag. Audio thread.
    */
    virtual void renderVoiceRange (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept;

    /** Starts the voice in every chain slot. Audio thread. */
    virtual void startVoice (int voiceIndex, const OrvaEvent& e) noexcept;

    /** Stops the voice in every chain holding voice-start modulators or envelopes. Audio thread. */
    virtual void stopVoice (int voiceIndex) noexcept;

    /** Resets the voice in every chain holding envelopes. Audio thread. */
    virtual void reset (int voiceIndex) noexcept;

    /** Set by the effect chain at insertion from its voice-effects-monophonic flag. */
    void setInContainerChain (bool isInContainer) noexcept { inContainerChain = isInContainer; }
    bool isInContainerChain() const noexcept { return inContainerChain; }

private:
    bool inContainerChain = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceEffectProcessor)
};

} // namespace orva
