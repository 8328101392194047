#pragma once

// The three modulators whose values come from a script: one value per voice
// at its start, a monophonic signal block by block, and a polyphonic
// envelope computed by a node network.

#include <memory>

#include "engine/core/modulation/Modulator.h"
#include "engine/script_processors/ScriptModuleFrame.h"
#include "engine/core/data/VariantBuffer.h"

namespace orva
{

//==============================================================================
/** "ScriptVoiceStartModulator": the script's onVoiceStart callback gives each
    voice its value when the voice starts.

    Callbacks: onInit, onVoiceStart (voiceIndex), onVoiceStop (voiceIndex,
    always 0), onController, onControl. onVoiceStart runs on the audio thread
    with a time limit of 30 ms; its value is not clamped. A voice that starts
    while onVoiceStart holds no code gets the last value the callback gave
    (1.0 before it ever ran); so does a voice whose callback failed or gave a
    value that is not finite. A callback that runs out of time halts
    onVoiceStart, onVoiceStop and onController until the next successful
    compilation: the voices then start with the last value.

    The attributes are the script's controls.
*/
class JavascriptVoiceStartModulator : public JavascriptProcessor,
                                      public ProcessorWithScriptingContent,
                                      public VoiceStartModulator
{
public:
    enum Callback
    {
        onInit = 0,
        onVoiceStart,
        onVoiceStop,
        onController,
        onControl,
        numCallbacks
    };

    /** Message thread (or the loading thread while suspended). Does not compile. */
    JavascriptVoiceStartModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~JavascriptVoiceStartModulator() override;

    static juce::Identifier getClassType() { return "ScriptVoiceStartModulator"; }

    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Script Voice Start Modulator"; }
    juce::String getDescription() const override { return "Creates a scriptable modulation value at the start of the voice."; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Path getSpecialSymbol() const override { return getScriptModuleSymbol(); }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    float readAttribute (int index) const override { return getControlValue (index); }
    float getDefaultValue (int index) const override { return getControlDefaultValue (index); }
    AttributeRange getAttributeRange (int) const override { return getControlAttributeRange(); }
    juce::Identifier getIdentifierForParameterIndex (int index) const override { return getParameterId (index); }
    int getNumAttributes() const noexcept override { return getNumControls(); }

    /** The module's state, the control values, then the script. */
    juce::ValueTree exportAsValueTree() const override;

    /** The module's state, the script (which may compile), then the control values. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    // Audio thread

    /** Runs onVoiceStart for the voice; its value is kept for the voice. */
    float startVoice (int voiceIndex) noexcept override;

    /** Points Message at a copy of the event and counts the keys; a note-off
        runs onVoiceStop, a controller onController. */
    void handleOrvaEvent (const OrvaEvent& e) noexcept override;

    /** The value the next voice gets while onVoiceStart holds no code. */
    float getLastComputedValue() const noexcept { return unsavedValue; }

    //==============================================================================
    // JavascriptProcessor

    void registerApiClasses() override;
    SnippetDocument* getSnippet (int index) override { return callbacks.getSnippet (index); }
    const SnippetDocument* getSnippet (int index) const override { return callbacks.getSnippet (index); }
    int getNumSnippets() const override { return callbacks.size(); }
    void postCompileCallback() override { callbacks.compiled(); }

    int getControlCallbackIndex() const override { return onControl; }

    ScriptingApi::Message* getMessageObject() const noexcept { return objects.message.get(); }
    ScriptingApi::Synth* getSynthObject() const noexcept { return objects.synth.get(); }

protected:
    void applyAttribute (int index, float newValue) override { setControlValue (index, newValue); }

    /** Not used: the value comes from startVoice(). */
    float computeVoiceStartValue (const OrvaEvent&) noexcept override { return unsavedValue; }

private:
    ScriptModuleCallbacks callbacks;
    ScriptModuleObjects objects;
    OrvaEvent currentEvent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JavascriptVoiceStartModulator)
};

//==============================================================================
/** "ScriptTimeVariantModulator": a monophonic signal that the script's
    processBlock callback writes block by block into the "buffer" it gets,
    one value per 8 samples.

    Callbacks: onInit, prepareToPlay (sampleRate, samplesPerBlock),
    processBlock (buffer), onNoteOn, onNoteOff, onController, onControl.
    processBlock and the event callbacks run on the audio thread with a time
    limit of 30 ms; one that runs out of time halts them all until the next
    successful compilation. The values live in the modulator's own value buffer, so
    that a range the script does not write keeps its last values: while
    processBlock holds no code, after an error (until a compilation succeeds
    or an event callback runs without error) and after a time-out (until the
    next successful compilation).

    The value buffer holds maxBlockSize values; the buffer object never
    reaches beyond it. The attributes are the script's controls.

    With an active node network the network computes the signal instead (at
    the control rate, each range from 0) and gets every event; the script's
    event callbacks still run, processBlock does not. The attributes are then
    the parameters of the network's root.
*/
class JavascriptTimeVariantModulator : public JavascriptProcessor,
                                       public ProcessorWithScriptingContent,
                                       public TimeVariantModulator
{
public:
    enum Callback
    {
        onInit = 0,
        prepareToPlayCallback,
        processBlock,
        onNoteOn,
        onNoteOff,
        onController,
        onControl,
        numCallbacks
    };

    /** The largest block the engine renders: the size of the value buffer. */
    static constexpr int maxBlockSize = 512;

    JavascriptTimeVariantModulator (MainController* mc, const juce::String& id, Modulation::Mode m);
    ~JavascriptTimeVariantModulator() override;

    static juce::Identifier getClassType() { return "ScriptTimeVariantModulator"; }

    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Script Time Variant Modulator"; }
    juce::String getDescription() const override { return "Creates a scriptable monophonic modulation signal."; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Path getSpecialSymbol() const override { return getScriptModuleSymbol(); }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    float readAttribute (int index) const override { return readModuleAttribute (*this, getForwardingHandler (true), index); }
    float getDefaultValue (int index) const override { return getControlDefaultValue (index); }
    AttributeRange getAttributeRange (int index) const override { return getModuleAttributeRange (getForwardingHandler (true), index); }
    juce::Identifier getIdentifierForParameterIndex (int index) const override { return getModuleAttributeId (*this, getForwardingHandler (true), index); }
    int getNumAttributes() const noexcept override { return getNumModuleAttributes (*this, getForwardingHandler (true)); }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** A network that becomes active is prepared at the control rate. */
    void prepareNetworkForPlayback (nodeloom::DspNetwork& network) override;

    /** The base's preparation, the active network's at the control rate
        (samplesPerBlock / 8 per block); the buffer object refers to samplesPerBlock
        values (at most maxBlockSize); then prepareToPlay runs with the values
        passed in. Not the audio thread (also after each compilation, with
        the stored values). */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    //==============================================================================
    // Audio thread

    /** Runs processBlock on the range of the value buffer (control-rate values). */
    void computeBlock (int startIndex, int numValues) noexcept override;

    /** Message and keys; onNoteOn (artificial notes too), onNoteOff, onController. */
    void handleOrvaEvent (const OrvaEvent& e) noexcept override;

    //==============================================================================
    void registerApiClasses() override;
    SnippetDocument* getSnippet (int index) override { return callbacks.getSnippet (index); }
    const SnippetDocument* getSnippet (int index) const override { return callbacks.getSnippet (index); }
    int getNumSnippets() const override { return callbacks.size(); }

    /** Lets the callbacks run again and prepares with the stored values. */
    void postCompileCallback() override;

    int getControlCallbackIndex() const override { return onControl; }

    ScriptingApi::Message* getMessageObject() const noexcept { return objects.message.get(); }
    ScriptingApi::Synth* getSynthObject() const noexcept { return objects.synth.get(); }
    const ScriptModuleCallbacks& getCallbacks() const noexcept { return callbacks; }

    /** The script's view of the value buffer. */
    juce::VariantBuffer& getBufferObject() const noexcept { return *bufferObject; }

protected:
    void applyAttribute (int index, float newValue) override { applyModuleAttribute (*this, getForwardingHandler (true), index, newValue); }

private:
    ScriptModuleCallbacks callbacks;
    ScriptModuleObjects objects;
    OrvaEvent currentEvent;

    juce::HeapBlock<float> values;
    juce::VariantBuffer::Ptr bufferObject;
    juce::var bufferValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JavascriptTimeVariantModulator)
};

//==============================================================================
/** "ScriptEnvelopeModulator": a polyphonic envelope computed by a node
    network. The script (onInit, onControl) sets up the interface; without a
    network the envelope gives 0 and every started voice plays until the
    sound generator resets it.

    It keeps the voices it started, with the note-on of each, between the
    voice's start and its reset (at most ActiveVoiceList::capacity; further
    voices are refused and counted).

    With an active (polyphonic) node network each voice's values are the
    network's output for it, one channel at the control rate: a voice start
    resets the network's voice and hands it the note-on, a note-off reaches
    every voice its note-on started, and a voice the network asks to reset
    stops playing. The attributes are then the parameters of the network's root.
*/
class JavascriptEnvelopeModulator : public JavascriptProcessor,
                                    public ProcessorWithScriptingContent,
                                    public EnvelopeModulator
{
public:
    enum Callback
    {
        onInit = 0,
        onControl,
        numCallbacks
    };

    /** The state of one voice: started and not reset (playing), note-off seen (released). */
    struct ScriptEnvelopeState : public EnvelopeModulator::ModulatorState
    {
        explicit ScriptEnvelopeState (int voiceIndex) noexcept : ModulatorState (voiceIndex) {}

        bool playing = false;
        bool released = false;
    };

    JavascriptEnvelopeModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~JavascriptEnvelopeModulator() override;

    static juce::Identifier getClassType() { return "ScriptEnvelopeModulator"; }

    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Script Envelope Modulator"; }
    juce::String getDescription() const override { return "Creates a scriptable polyphonic modulation signal."; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Path getSpecialSymbol() const override { return getScriptModuleSymbol(); }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    /** Every index is a script control, or a root parameter of the active
        network (the envelope base's switches are stored, but are no
        attributes of this kind). */
    float readAttribute (int index) const override { return readModuleAttribute (*this, getForwardingHandler (true), index); }
    float getDefaultValue (int index) const override { return getControlDefaultValue (index); }
    AttributeRange getAttributeRange (int index) const override { return getModuleAttributeRange (getForwardingHandler (true), index); }
    juce::Identifier getIdentifierForParameterIndex (int index) const override { return getModuleAttributeId (*this, getForwardingHandler (true), index); }
    int getNumAttributes() const noexcept override { return getNumModuleAttributes (*this, getForwardingHandler (true)); }

    /** The base's preparation; the active network gets one channel and the
        control rate (samplesPerBlock / 8 per block). Not the audio thread. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    bool isPolyphonic() const override { return true; }
    void prepareNetworkForPlayback (nodeloom::DspNetwork& network) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    // Audio thread

    /** Records the voice with the last note-on; it plays from now on. Returns 0. */
    float startVoice (int voiceIndex) noexcept override;

    /** The voice is released; it keeps playing. */
    void stopVoice (int voiceIndex) noexcept override;

    /** The voice stops playing and leaves the list. */
    void reset (int voiceIndex) noexcept override;

    bool isVoicePlaying (int voiceIndex) const noexcept override;

    /** The network's values for the voice being rendered; without a network the range holds 0. */
    void computeBlock (int startIndex, int numValues) noexcept override;

    /** Message; a note-on becomes the last note-on, a note-off reaches the
        network for every voice of its note-on. */
    void handleOrvaEvent (const OrvaEvent& e) noexcept override;

    ModulatorState* createVoiceState (int voiceIndex) const override { return new ScriptEnvelopeState (voiceIndex); }

    const ActiveVoiceList& getActiveVoices() const noexcept { return activeVoices; }
    bool isVoiceReleased (int voiceIndex) const noexcept;

    //==============================================================================
    void registerApiClasses() override;
    SnippetDocument* getSnippet (int index) override { return callbacks.getSnippet (index); }
    const SnippetDocument* getSnippet (int index) const override { return callbacks.getSnippet (index); }
    int getNumSnippets() const override { return callbacks.size(); }
    void postCompileCallback() override;

    int getControlCallbackIndex() const override { return onControl; }

protected:
    void applyAttribute (int index, float newValue) override { applyModuleAttribute (*this, getForwardingHandler (true), index, newValue); }

private:
    ScriptEnvelopeState* getScriptState (int voiceIndex) const noexcept
    {
        return static_cast<ScriptEnvelopeState*> (getState (voiceIndex));
    }

    ScriptModuleCallbacks callbacks;
    ScriptModuleObjects objects;
    OrvaEvent currentEvent, lastNoteOn;
    ActiveVoiceList activeVoices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JavascriptEnvelopeModulator)
};

} // namespace orva
