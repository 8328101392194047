#pragma once

// The scripted effects: a master effect whose script processes the routed
// channels of its sound generator once per block, and a polyphonic effect
// that processes every voice through its node network.

#include <array>

#include "engine/core/effects/EffectProcessor.h"
#include "engine/script_processors/ScriptModuleFrame.h"
#include "engine/core/data/VariantBuffer.h"

namespace orva
{

//==============================================================================
/** The effect "Script FX": the summed signal of its sound generator, once per
    block, through the script's processBlock callback.

    The script gets "channels", an array of one buffer object per connected
    channel of the routing matrix, in ascending order of the source channels.
    The array and its buffer objects are built when the routing changes (never
    on the audio thread); each block only re-points the buffers at the block's
    channels, so the audio thread allocates nothing. What the script leaves
    unchanged passes through. A processBlock made only of statements such as
    "channels[0] *= 0.5;" is not run: while the elements it names hold their
    channels' buffers, its statements change the samples directly.

    With exactly two connected channels the effect renders as the master
    effect base does (soft bypass included; while active it hands the routed
    pair to the script itself, without the base's buffer view); with any other
    number it processes the connected channels of the whole buffer itself.

    processBlock and prepareToPlay run with a time limit of 30 ms on the audio
    thread. After an error they stay silent (the dry signal passes) until a
    compilation succeeds or onControl runs without error; after a time-out
    until the next successful compilation.
*/
class JavascriptMasterEffect final : public JavascriptProcessor,
                                     public ProcessorWithScriptingContent,
                                     public MasterEffectProcessor
{
public:
    enum Callback
    {
        onInit = 0,
        prepareToPlayCallback,
        processBlockCallback,
        onControl,
        numCallbacks
    };

    /** Message thread (or the loading thread while suspended). Does not compile. */
    JavascriptMasterEffect (MainController* mc, const juce::String& id);
    ~JavascriptMasterEffect() override;

    static juce::Identifier getClassType() { return "ScriptFX"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Script FX"; }
    juce::String getDescription() const override { return "A scriptable audio effect."; }
    juce::Path getSpecialSymbol() const override { return getScriptModuleSymbol(); }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    bool hasTail() const override { return false; }

    //==============================================================================
    // The attributes are the script's controls, or the parameters of the
    // active network's root while it forwards controls to parameters.

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;
    AttributeRange getAttributeRange (int index) const override;
    juce::Identifier getIdentifierForParameterIndex (int index) const override;
    int getNumAttributes() const noexcept override;
    float getDefaultValue (int index) const override { return getControlDefaultValue (index); }

    /** The effect base's state (with the routing matrix), the control values, the script. */
    juce::ValueTree exportAsValueTree() const override;

    /** The effect base's state, the script (which may compile), the control values. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    /** The effect base's preparation, the active network's, then the
        script's prepareToPlay. Not the audio thread. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    /** A network that becomes active gets the connected channels and the
        last preparation. */
    void prepareNetworkForPlayback (nodeloom::DspNetwork& network) override;

    /** Processes the block in place: the active network processes every
        channel (with the block's events), else the script's processBlock the
        connected channels. Audio thread. */
    void renderWholeBuffer (juce::AudioSampleBuffer& buffer) noexcept override;

    /** The routed stereo pair, from the base's whole-buffer rendering. Audio thread. */
    void applyEffect (juce::AudioSampleBuffer& stereo, int startSample, int numSamples) noexcept override;

    /** Rebuilds the channel lists and "channels" from the routing matrix;
        every network gets the number of connected channels. Called by the
        matrix (message or loading thread, audio lock held). */
    void connectionChanged() override;

    //==============================================================================
    // JavascriptProcessor

    void registerApiClasses() override;
    SnippetDocument* getSnippet (int index) override { return callbacks.getSnippet (index); }
    const SnippetDocument* getSnippet (int index) const override { return callbacks.getSnippet (index); }
    int getNumSnippets() const override { return callbacks.size(); }

    /** The callbacks run again, and the effect prepares itself with the values
        of its last preparation (-1 and -1 before the first one). */
    void postCompileCallback() override;

    // ProcessorWithScriptingContent
    int getControlCallbackIndex() const override { return onControl; }

    //==============================================================================
    /** The number of connected channels the script sees. */
    int getNumConnectedChannels() const noexcept { return numConnected; }

    /** The source channel of connected channel i. */
    int getConnectedSourceChannel (int i) const noexcept { return channelIndexes[(size_t) i]; }

    /** The array handed to processBlock. */
    const juce::var& getChannelsValue() const noexcept { return channelsValue; }

    ScriptingApi::Engine* getEngineObject() const noexcept { return objects.engine.get(); }
    const ScriptModuleCallbacks& getCallbacks() const noexcept { return callbacks; }

    static constexpr int maxChannels = RoutableProcessor::MatrixData::maxNumChannels;

private:
    /** Any other number of connected channels than two, on the whole buffer. */
    void renderConnectedChannels (juce::AudioSampleBuffer& buffer) noexcept;

    /** The base's stereo path while the effect is active (no ramp runs):
        the same checks of the routed pair, then its two channels straight
        to the script, without a buffer view of them. */
    void renderActivePair (juce::AudioSampleBuffer& buffer) noexcept;

    /** What applyEffect() does with the pair's first n channels. */
    void processPair (float* const* channels, int n, int numSamples, int startSample) noexcept;

    /** Points the buffer of connected channel i at the samples. */
    void pointChannel (int i, float* data, int numSamples) noexcept;

    /** processBlock on the first numChannels connected channels (null: a
        channel without samples); the others get none. */
    void processChannels (float* const* channels, int numChannels, int numSamples) noexcept;

    /** processBlock itself on the channels. */
    void runProcessBlock (float* const* channels, int numChannels, int numSamples) noexcept;

    /** A processBlock of buffer statements only, applied to the samples
        without running it; false when it must run. */
    bool applyBufferStatements (float* const* channels, int numChannels, int numSamples) noexcept;

    ScriptModuleCallbacks callbacks;
    ScriptModuleObjects objects;

    std::array<juce::VariantBuffer::Ptr, maxChannels> buffers;
    std::array<juce::var, maxChannels> bufferValues; ///< each buffer as a value, the array's elements copy them
    std::array<int, maxChannels> channelIndexes {};
    int numConnected = 0;
    std::array<int, 2> routedPair { -1, -1 }; ///< the base's stereo pair when routed, else -1
    juce::var channelsValue;
    const juce::Array<juce::var>* channelElements = nullptr; ///< channelsValue's, found when it is built

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JavascriptMasterEffect)
};

//==============================================================================
/** The effect "Polyphonic Script FX": every voice of its sound generator
    processed separately by the module's node network. The script sets the
    module up (onInit) and answers its controls (onControl).

    Without a network it leaves every voice unchanged and records no voices.
    The attributes are the script's controls, or the parameters of the
    network's root while it forwards controls to parameters.
*/
class JavascriptPolyphonicEffect : public JavascriptProcessor,
                                   public ProcessorWithScriptingContent,
                                   public VoiceEffectProcessor
{
public:
    enum Callback
    {
        onInit = 0,
        onControl,
        numCallbacks
    };

    /** Message thread (or the loading thread while suspended). Does not compile. */
    JavascriptPolyphonicEffect (MainController* mc, const juce::String& id, int numVoices);
    ~JavascriptPolyphonicEffect() override;

    static juce::Identifier getClassType() { return "PolyScriptFX"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Polyphonic Script FX"; }
    juce::String getDescription() const override { return "A polyphonic scriptable audio effect."; }
    juce::Path getSpecialSymbol() const override { return getScriptModuleSymbol(); }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    bool hasTail() const override { return false; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;
    AttributeRange getAttributeRange (int index) const override;
    juce::Identifier getIdentifierForParameterIndex (int index) const override;
    int getNumAttributes() const noexcept override;
    float getDefaultValue (int index) const override { return getControlDefaultValue (index); }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The effect base's preparation, then the active network's. Not the audio thread. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    bool isPolyphonic() const override { return true; }
    void prepareNetworkForPlayback (nodeloom::DspNetwork& network) override;

    //==============================================================================
    // Voices (audio thread). Only a node network processes audio here: each
    // voice in its own voice scope. A note-off reaches every voice its
    // note-on started; without one, and for any other event, the network
    // outside any voice.

    void startVoice (int voiceIndex, const OrvaEvent& e) noexcept override;
    void stopVoice (int) noexcept override {}
    void reset (int voiceIndex) noexcept override;
    void renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;
    void handleOrvaEvent (const OrvaEvent& e) noexcept override;

    /** Voices only: the summed signal is not processed. */
    void renderNextBlock (juce::AudioSampleBuffer&, int, int) noexcept override {}

    //==============================================================================
    void registerApiClasses() override;
    SnippetDocument* getSnippet (int index) override { return callbacks.getSnippet (index); }
    const SnippetDocument* getSnippet (int index) const override { return callbacks.getSnippet (index); }
    int getNumSnippets() const override { return callbacks.size(); }

    /** The effect prepares itself again with the values of its last preparation. */
    void postCompileCallback() override;

    int getControlCallbackIndex() const override { return onControl; }

    /** The voices the network started. */
    const ActiveVoiceList& getActiveVoices() const noexcept { return activeVoices; }

    ScriptingApi::Engine* getEngineObject() const noexcept { return objects.engine.get(); }

private:
    ScriptModuleCallbacks callbacks;
    ScriptModuleObjects objects;
    ActiveVoiceList activeVoices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JavascriptPolyphonicEffect)
};

} // namespace orva
