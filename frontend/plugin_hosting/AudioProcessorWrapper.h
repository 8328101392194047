#pragma once

#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/core/effects/EffectProcessor.h"

namespace orva {

class WrappedAudioProcessorEditorContent;

/** A master effect ("AudioProcessorWrapper") that hosts one juce::AudioProcessor
    inside the module tree.

    The processor is chosen by an id among those registered with
    registerAudioProcessor() (normally at start-up). It renders the effect's
    stereo pair with an empty MIDI buffer, its parameters are the effect's
    attributes (normalised 0 .. 1) and its state block travels inside the
    effect's state. While the "Wet Amount" chain holds a modulator and is not
    bypassed, its values crossfade the dry input and the processed signal.

    Without a processor the effect passes the audio through unchanged. A
    stored state names its processor: restoring one whose id isn't registered
    writes a message and leaves the effect without a processor, and a state
    block is only ever given to a new processor of the id it was stored with.

    The processor lock guards the hosted processor: the audio thread holds it
    for the block step, other threads for attribute access, saving the state
    and the exchange. The audio thread only tries it (and the processor's
    callback lock): while another thread holds either, the block passes
    unchanged. A new processor is made, prepared and restored before the lock
    is taken for the exchange, and the old one is deleted after the lock is
    released.

    @see WrappedAudioProcessorEditorContent
*/
class AudioProcessorWrapper : public MasterEffectProcessor
{
public:
    /** Makes a new processor; may return nullptr. */
    using CreateFunction = std::function<juce::AudioProcessor*()>;

    /** The size of the process-wide registry. */
    static constexpr int maxNumRegisteredProcessors = 1024;

    /** The largest state block a restore gives to a processor, in bytes. */
    static constexpr int maxStateSize = 64 * 1024 * 1024;

    /** The room of the MIDI buffer given to the processor, in bytes: MIDI it
        writes in a block up to this size (about 450 three-byte messages)
        needs no allocation. */
    static constexpr int midiBufferBytes = 4096;

    enum InternalChains
    {
        WetAmountChain = 0,
        numInternalChains
    };

    //==============================================================================
    /** Makes processors of this id available to every wrapper; a second
        registration of an id replaces its function. False (with a message)
        for an empty id, a missing function or a full registry. Any thread.
    */
    static bool registerAudioProcessor (const juce::Identifier& id, CreateFunction createFunction);

    /** True when the id has a registered creation function. Any thread. */
    static bool isRegistered (const juce::Identifier& id);

    //==============================================================================
    /** Message thread. */
    AudioProcessorWrapper (MainController* mc, const juce::String& id);

    /** Tells the editor contents that the processor is gone, then deletes it. */
    ~AudioProcessorWrapper() override;

    static juce::Identifier getClassType() { return "AudioProcessorWrapper"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Plugin Wrapper"; }
    juce::String getDescription() const override { return "deprecated"; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    //==============================================================================
    /** Hosts a new processor of a registered id in place of the current one
        and tells the editor contents. An id without a registry entry (or an
        empty one) writes a message and leaves the current processor in
        place; a creation function that returns nothing leaves the effect
        without a processor. True when a processor of the id is hosted now.
        Message thread.
    */
    bool setAudioProcessor (const juce::Identifier& processorId);

    /** The id of the hosted processor, "unused" without one. */
    juce::Identifier getProcessorId() const;

    /** The hosted processor; only valid on the message thread, until the next change. */
    juce::AudioProcessor* getWrappedAudioProcessor() const noexcept { return wrappedProcessor.get(); }

    //==============================================================================
    /** The parameter's normalised value; 0 without a processor or parameter. */
    float readAttribute (int index) const override;

    /** Sets the parameter's normalised value; nothing without one. It takes
        the processor lock and calls the parameter's listeners: a change
        requested on an audio thread waits for the message thread.
    */
    void applyAttribute (int index, float newValue) override;

    /** 0 .. 1, structural, for every index: the list of attributes follows
        the hosted processor, so nothing here reads it.
    */
    AttributeRange getAttributeRange (int index) const override;

    /** The parameter's default value; 0 without a processor or parameter. */
    float getDefaultValue (int index) const override;

    bool hasTail() const override { return false; }

    /** Prepares the effect and the hosted processor. Not the audio thread. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    /** Renders the processor on the block, or passes it unchanged while the
        processor is in use elsewhere (see the class description). Audio thread.
    */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    /** The effect's state with "AudioProcessorId" and, with a processor,
        "AudioProcessorData" (its state block as Base64 text). */
    juce::ValueTree exportAsValueTree() const override;

    /** Hosts the stored processor ("unused": none) and gives it the stored block. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    /** Editor contents register here and are told about processor changes. Message thread. */
    void addEditorContent (WrappedAudioProcessorEditorContent* content);
    void removeEditorContent (WrappedAudioProcessorEditorContent* content);

private:
    /** A new, prepared processor of the id; nullptr (with a message) when it
        can't be made or needs more than two channels. */
    std::unique_ptr<juce::AudioProcessor> createProcessor (const juce::Identifier& processorId) const;

    /** Exchanges the hosted processor and the attribute list under the audio
        lock and the processor lock (changes still waiting from the audio
        thread go to the old processor first), tells the editor contents and
        deletes the old one. */
    void exchangeProcessor (std::unique_ptr<juce::AudioProcessor> newProcessor, const juce::Identifier& newId);

    /** Renders the processor on two channels of n samples, or leaves them
        while its callback lock is held elsewhere. Under the processor lock. */
    void renderProcessor (float* left, float* right, int n) noexcept;

    void tellEditorContents (juce::AudioProcessor* p);

    juce::CriticalSection processorLock;
    std::unique_ptr<juce::AudioProcessor> wrappedProcessor;
    juce::Identifier processorId { "unused" };

    juce::AudioSampleBuffer wetAmountBuffer;
    juce::AudioSampleBuffer workBuffer;
    juce::MidiBuffer midiBuffer;

    juce::Array<juce::WeakReference<WrappedAudioProcessorEditorContent>> editorContents;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorWrapper)
};

} // namespace orva
