#pragma once

// The sound generator whose voices a node network renders; its script sets
// up the interface (onInit, onControl).

#include "engine/core/synths/ModulatorSynth.h"
#include "engine/script_processors/ScriptModuleFrame.h"

namespace orva
{

class ModulatorChain;

//==============================================================================
/** "ScriptSynth": a polyphonic sound generator whose every voice runs the
    synthesiser's node network in a voice context of its own. Without a
    network the voices render nothing: they still start and end as the base
    decides (voice limit, stealing, the envelopes of the gain chain).

    Besides the base's chains it has two modulator chains, "Extra1" and
    "Extra2" (children 4 and 5, modulation chains 2 and 3), whose values the
    network's nodes read (getModValueForNode()).

    Attributes 0 to 3 are the base's ("Gain", "Balance", "VoiceLimit",
    "KillFadeTime"); attribute 4 and above are the script's controls from
    control 0 on, or the parameters of the network's root while it forwards
    controls to parameters.

    The network is polyphonic: a voice that starts hands the network its
    note-on (then resets it) in its first block; every other event reaches
    each active voice in its voice scope (a note-off only the voices of its
    note-on).
*/
class JavascriptSynthesiser : public JavascriptProcessor,
                              public ProcessorWithScriptingContent,
                              public ModulatorSynth
{
public:
    enum Callback
    {
        onInit = 0,
        onControl,
        numCallbacks
    };

    /** Child indices of the two extra chains. */
    enum ExtraChains
    {
        Extra1 = ModulatorSynth::numInternalChains,
        Extra2,
        numTotalChains
    };

    /** The modulation-chain positions of the extra chains (0 gain, 1 pitch). */
    static constexpr int extra1Slot = 2;
    static constexpr int extra2Slot = 3;

    /** The one sound: every note, channel and velocity. */
    class Sound : public ModulatorSynthSound
    {
    public:
        bool appliesToNote (int) override { return true; }
        bool appliesToChannel (int) override { return true; }
        bool appliesToVelocity (int) override { return true; }
    };

    /** A voice that the network renders; without one it leaves its buffer alone. */
    class Voice : public ModulatorSynthVoice
    {
    public:
        explicit Voice (JavascriptSynthesiser* owner) : ModulatorSynthVoice (owner) {}

        /** Without a network: nothing (the voice buffer is neither cleared
            nor processed). With one: the voice buffer cleared, the network's
            output for the voice, the gain chain's values and the voice effects. */
        void calculateBlock (int startSample, int numSamples) override;

        /** The base's reset, and the extra chains' envelopes for the voice. */
        void resetVoice() override;

        /** Set when the voice starts with a network, until its first block. */
        bool isVoiceStart = false;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Voice)
    };

    /** Message thread (or the loading thread while suspended). Does not compile. */
    JavascriptSynthesiser (MainController* mc, const juce::String& id, int numVoices);
    ~JavascriptSynthesiser() override;

    static juce::Identifier getClassType() { return "ScriptSynth"; }

    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Nodeloom Syntesiser"; }
    juce::String getDescription() const override { return "A polyphonic scriptable synthesiser."; }
    juce::Path getSpecialSymbol() const override { return getScriptModuleSymbol(); }

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numTotalChains; }
    int getNumInternalChains() const override { return numTotalChains; }

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    AttributeRange getAttributeRange (int index) const override;
    juce::Identifier getIdentifierForParameterIndex (int index) const override;
    int getNumAttributes() const noexcept override { return numModulatorSynthParameters + getNumModuleAttributes (*this, getForwardingHandler (false)); }
    void applyAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    ModulatorChain* getExtraChain (int slot) const noexcept;

    /** The value of modulation chain chainIndex (0 to 3) for the voice being
        rendered, at a sample offset of the block: per sample for the pitch
        chain, per 8 samples for the others, else the chain's constant value.
        Audio thread. */
    float getModValueForNode (int chainIndex, int offset) const noexcept;

    /** The base's preparation, then the active network's. Not the audio thread. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    bool isPolyphonic() const override { return true; }
    void prepareNetworkForPlayback (nodeloom::DspNetwork& network) override;

    /** The sample offset of the voice started last while a network was active. */
    int getVoiceStartOffset() const noexcept { return voiceStartOffset; }

    bool providesModulationForNodes() const noexcept override { return true; }
    double getModulationValueForNode (int chainIndex, int offset) const noexcept override { return getModValueForNode (chainIndex, offset); }
    double getModulationSampleRate() const noexcept override { return getSampleRate(); }
    int getModulationBlockSize() const noexcept override { return getLargestBlockSize(); }
    int getStartingVoiceOffset() const noexcept override { return voiceStartOffset; }

    //==============================================================================
    void registerApiClasses() override;
    SnippetDocument* getSnippet (int index) override { return callbacks.getSnippet (index); }
    const SnippetDocument* getSnippet (int index) const override { return callbacks.getSnippet (index); }
    int getNumSnippets() const override { return callbacks.size(); }

    /** Lets the callbacks run again and prepares the base with the stored values. */
    void postCompileCallback() override;

    int getControlCallbackIndex() const override { return onControl; }

protected:
    void preStartVoice (int voiceIndex, const OrvaEvent& e) override;
    void preOrvaEventCallback (const OrvaEvent& e) override;

private:
    int voiceStartOffset = 0;
    ScriptModuleCallbacks callbacks;
    ScriptModuleObjects objects;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JavascriptSynthesiser)
};

} // namespace orva
