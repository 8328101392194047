#pragma once

#include <atomic>
#include <memory>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/core/services/DebugLogger.h"
#include "engine/core/events/OrvaEvent.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/processors/RoutableProcessor.h"

namespace orva {

class ModulatorChain;
class ModulatorChainCollection;
class ModulationChainSlot;
class EffectProcessorChain;
class MidiProcessorChain;
class ModulatorSynth;

//==============================================================================
/** A fixed, unordered set of up to 256 pointers, so that it holds every voice
    of a synth at the largest voice limit. Inserting appends unless the element
    is there already; removing moves the last element into the freed slot.
    Never allocates; used for the voice lists of a synth.
*/
template <class T>
class FixedPointerSet
{
public:
    static constexpr int capacity = 256;

    /** False when the element is there already or the set is full. */
    bool insert (T* e) noexcept
    {
        if (e == nullptr || contains (e) || numUsed >= capacity)
            return false;

        data[numUsed++] = e;
        return true;
    }

    /** Removes every occurrence; true when one was found. */
    bool remove (T* e) noexcept
    {
        bool found = false;

        for (int i = 0; i < numUsed;)
        {
            if (data[i] == e)
            {
                data[i] = data[--numUsed];
                data[numUsed] = nullptr;
                found = true;
            }
            else
            {
                ++i;
            }
        }

        return found;
    }

    bool contains (const T* e) const noexcept
    {
        for (int i = 0; i < numUsed; ++i)
            if (data[i] == e)
                return true;

        return false;
    }

    /** Cuts the set to its first n entries. */
    void truncate (int n) noexcept
    {
        for (int i = juce::jmax (0, n); i < numUsed; ++i)
            data[i] = nullptr;

        numUsed = juce::jlimit (0, numUsed, n);
    }

    void clear() noexcept { truncate (0); }

    int size() const noexcept { return numUsed; }
    bool isEmpty() const noexcept { return numUsed == 0; }
    T* operator[] (int i) const noexcept { return juce::isPositiveAndBelow (i, numUsed) ? data[i] : nullptr; }

    T* const* begin() const noexcept { return data; }
    T* const* end() const noexcept { return data + numUsed; }

private:
    T* data[capacity] {};
    int numUsed = 0;
};

//==============================================================================
/** A linear ramp of values that advances one step per call (volume and pitch
    fades of a voice). A plain value; used on the audio thread.
*/
template <typename FloatType>
struct LinearFade
{
    /** Sets current and target, no steps left. */
    void reset (FloatType value) noexcept
    {
        current = target = value;
        remaining = 0;
    }

    /** Ramps to the new target over the number of steps (jumps with 0 steps). */
    void setTargetValue (FloatType newTarget, int steps) noexcept
    {
        if (newTarget == target && steps == totalSteps)
            return;

        target = newTarget;
        totalSteps = remaining = steps;

        if (steps > 0)
            step = (target - current) / (FloatType) steps;
        else
            current = target;
    }

    /** Advances one step and returns the new value; the target when no step is left. */
    FloatType next() noexcept
    {
        if (remaining <= 0)
            return current = target;

        if (--remaining > 0)
            current += step;
        else
            current = target;

        return current;
    }

    bool isRunning() const noexcept { return remaining > 0; }

    FloatType current = (FloatType) 1, target = (FloatType) 1, step = (FloatType) 0;
    int remaining = 0, totalSteps = 0;
};

//==============================================================================
/** A sound of a sound generator: the framework's sound with a velocity filter. */
class ModulatorSynthSound : public juce::SynthesiserSound
{
public:
    ~ModulatorSynthSound() override = default;

    /** Whether the sound plays at this velocity (0 to 127). Audio thread. */
    virtual bool appliesToVelocity (int velocity) = 0;
};

//==============================================================================
/** The base of every voice of a sound generator.

    A subclass fills its voice buffer for a range of samples (calculateBlock())
    and sets its pitch increment when a note starts; the base applies the start
    event's volume fade and gain and the kill fade, mixes the voice into the
    owner's internal buffer, decides when the voice has ended and hands it back
    to its owner. Used on the audio thread only, except where noted.
*/
class ModulatorSynthVoice : public juce::SynthesiserVoice
{
public:
    /** The voice takes the owner's current number of voices as its index: add
        it to the owner right after construction. Message thread.
    */
    explicit ModulatorSynthVoice (ModulatorSynth* owner);
    ~ModulatorSynthVoice() override;

    //==============================================================================
    // Framework voice

    bool canPlaySound (juce::SynthesiserSound* s) override { return s != nullptr; }

    /** Clears the kill and released flags, the playback position and the pitch
        increments, and marks the voice active. Subclasses call it first.
    */
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int pitchWheel) override;

    /** Releases the voice: the owner's chains and effects stop it, then checkRelease(). */
    void stopNote (float velocity, bool allowTailOff) override;

    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    /** Renders the range into the voice buffer, applies fades and adds it to output. */
    void renderNextBlock (juce::AudioSampleBuffer& output, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    //==============================================================================
    // Own virtual operations

    /** Renders samples startSample .. startSample + numSamples - 1 into the voice buffer. */
    virtual void calculateBlock (int startSample, int numSamples) = 0;

    /** Where a voice can, it calculates the range and adds it to channels 0 and 1
        of output itself, bit for bit what calculateBlock() and the mix would give,
        without a pass through the voice buffer; returns true then. Called only
        for a voice that sets mayCalculateIntoMix, and only when nothing
        changes the block after the calculation (no volume fade,
        event gain or kill fade, no gain values of the owner's gain slot for
        the range) and output is the owner's mix (a sum of voices on silence,
        never -0.0). False when the voice cannot, before it changes
        anything: the block is calculated as usual then.
    */
    virtual bool calculateBlockInto (juce::AudioSampleBuffer& output, int startSample, int numSamples);

    /** Stores the rate and enlarges the voice buffer to blockSize (never shrinks).
        Called by the owner's prepareToPlay() under the audio lock.
    */
    virtual void setCurrentPlaybackSampleRate (double sampleRate, int blockSize);
    using juce::SynthesiserVoice::setCurrentPlaybackSampleRate;

    /** Pitch increment 0 and not active; the voice stays in the owner's sets. */
    virtual void setInactive();

    /** Ends the voice at once and puts it into the owner's pending-remove set. */
    virtual void resetVoice();

    /** Resets the voice when its kill fade is done, or when no envelope and no
        voice effect keeps it sounding.
    */
    virtual void checkRelease();

    //==============================================================================

    /** Stores the event that starts the voice and takes its gain, detune and transpose. */
    void setStartEvent (const OrvaEvent& e) noexcept;

    /** Multiplies the values by the event pitch factor at entry while the pitch fade advances. */
    void applyEventPitchFactor (float* values, int numSamples) noexcept;

    /** Multiplies channels 0 and 1 of the voice buffer by the owner's gain values. */
    void applyGainModulation (int startSample, int numSamples) noexcept;

    /** While the kill flag is set, lowers the kill-fade level by the factor once
        per sample and scales every channel of the voice buffer by it over the
        range; does nothing otherwise. Audio thread.
    */
    void applyKillFade (int startSample, int numSamples) noexcept;

    /** True when the owner's gain slot has per-sample values from startSample. Audio thread. */
    bool hasGainValues (int startSample) const noexcept;

    //==============================================================================
    // Access

    int getVoiceIndex() const noexcept { return voiceIndex; }
    const OrvaEvent& getCurrentOrvaEvent() const noexcept { return startEvent; }
    int getTransposeAmount() const noexcept { return transposeAmount; }

    float getEventGainFactor() const noexcept { return eventGainFactor; }
    double getEventPitchFactor() const noexcept { return eventPitchFactor; }
    bool isPitchFadeActive() const noexcept { return pitchFade.isRunning(); }

    float getScriptGainValue() const noexcept { return scriptGainValue; }
    double getScriptPitchValue() const noexcept { return scriptPitchValue; }
    void setScriptGainValue (float v) noexcept { scriptGainValue = v; }
    void setScriptPitchValue (double v) noexcept { scriptPitchValue = v; }

    /** The voice fades out with the kill fade and ends below -60 dB. */
    void setKillFlag() noexcept { killFlag = true; }
    bool isBeingKilled() const noexcept { return killFlag; }
    bool isReleased() const noexcept { return released; }

    /** Plain store; any thread (the owner's kill-fade time setter). */
    void setKillFadeFactor (float f) noexcept { killFadeFactor = f; }
    float getKillFadeFactor() const noexcept { return killFadeFactor; }
    float getKillFadeLevel() const noexcept { return killFadeLevel; }

    bool isActive() const noexcept { return active; }

    double getVoiceStartTime() const noexcept { return startTime; }
    void setStartTime (double t) noexcept { startTime = t; }

    double getPitchIncrement() const noexcept { return pitchIncrement; }
    void setPitchIncrement (double v) noexcept { pitchIncrement = v; }
    double getStartPitchIncrement() const noexcept { return startPitchIncrement; }
    void setStartPitchIncrement (double v) noexcept { startPitchIncrement = v; }

    double getPlaybackPosition() const noexcept { return playbackPosition; }
    void setPlaybackPosition (double p) noexcept { playbackPosition = p; }

    juce::AudioSampleBuffer& getVoiceBuffer() noexcept { return voiceBuffer; }

    ModulatorSynth* getOwnerSynth() const noexcept { return ownerSynth; }

    /** The volume fade (audio thread; the owner's fade events). */
    LinearFade<float>& getVolumeFade() noexcept { return volumeFade; }
    LinearFade<double>& getPitchFade() noexcept { return pitchFade; }
    void setEventGainFactor (float g) noexcept { eventGainFactor = g; }
    void setEventPitchFactor (double f) noexcept { eventPitchFactor = f; }

protected:
    /** Adds channels 0 and 1 of the voice buffer to those of output over the range, as the mix does. */
    void addVoiceBufferTo (juce::AudioSampleBuffer& output, int startSample, int numSamples) noexcept;

    double pitchIncrement = 0.0;
    double startPitchIncrement = 0.0;
    double playbackPosition = 0.0;
    juce::AudioSampleBuffer voiceBuffer;
    bool mayCalculateIntoMix = false; ///< set by a voice that overrides calculateBlockInto()

private:
    ModulatorSynth* const ownerSynth;
    const int voiceIndex;
    int transposeAmount = 0;
    float scriptGainValue = 1.0f;
    double scriptPitchValue = 1.0;
    double eventPitchFactor = 1.0;
    float eventGainFactor = 1.0f;
    bool active = false;
    OrvaEvent startEvent;
    LinearFade<double> pitchFade;
    LinearFade<float> volumeFade;
    bool killFlag = false;
    bool released = false;
    float killFadeLevel = 1.0f;
    float killFadeFactor = 0.5f;
    double startTime = std::numeric_limits<double>::max();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorSynthVoice)
};

//==============================================================================
/** The base of every sound generator: a polyphonic synthesiser with voices and
    sounds, a module of the tree and a routing matrix.

    It owns four internal chains (children 0 to 3): a MIDI processor chain, a
    gain and a pitch modulation chain and an effect chain. Once per block its
    parent calls renderNextBlockWithModulators(): the synth copies the events,
    lets its MIDI processors change them, aligns them to the 8-sample raster,
    renders its voices up to each event, handles the event (voice limit,
    stealing, note-off by event id, pedals, fades) and adds its mix into the
    parent's buffer with gain and balance.

    A subclass creates its voices and sounds in its constructor (voices with
    addVoice(), each voice taking the current voice count as its index) and
    then calls finaliseModulationChains().

    The four attributes of the base (gain 0 to 1, balance -100 to 100, voice
    limit 2 to 256, kill fade 0 to 20000 ms) are plain stores that any thread
    may set; rendering and event handling run on the audio thread.
*/
class ModulatorSynth : public juce::Synthesiser,
                       public Processor,
                       public RoutableProcessor
{
public:
    bool isSoundGenerator() const noexcept final { return true; }
    ModulatorSynth* getAsSoundGenerator() noexcept final { return this; }

    /** Attribute indices. */
    enum Parameters
    {
        Gain = 0,
        Balance,
        VoiceLimit,
        KillFadeTime,
        numModulatorSynthParameters
    };

    /** Internal chain (child) indices. */
    enum InternalChains
    {
        MidiProcessor = 0,
        GainModulation,
        PitchModulation,
        EffectChain,
        numInternalChains
    };

    /** Editor-state indices appended after the processor's. */
    enum EditorStates
    {
        OverviewFolded = Processor::numEditorStates,
        MidiProcessorShown,
        GainModulationShown,
        PitchModulationShown,
        EffectChainShown,
        numModulatorSynthEditorStates
    };

    /** Chooses the sounds for a note-on in place of the synth's own sound filter. */
    class SoundCollectorBase
    {
    public:
        virtual ~SoundCollectorBase() = default;

        /** Fills the list with the sounds to start for the event. Audio thread. */
        virtual void collect (const OrvaEvent& e, FixedPointerSet<ModulatorSynthSound>& soundsToBeStarted) = 0;
    };

    /** The documentation of the attributes and chains. */
    struct Documentation : public ProcessorDocumentation
    {
        Documentation();
    };

    static constexpr int numSynthTimers = 4;

    /** The voice limit's bounds: a synth plays at most as many voices as its voice sets hold. */
    static constexpr int minVoiceLimit = 2;
    static constexpr int maxVoiceLimit = FixedPointerSet<ModulatorSynthVoice>::capacity;

    /** The longest kill fade, in milliseconds. */
    static constexpr double maxKillFadeTime = 20000.0;

    /** Message thread (or the loading thread while suspended). */
    ModulatorSynth (MainController* mc, const juce::String& id, int numVoices);
    ~ModulatorSynth() override;

    //==============================================================================
    // Processor

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    ProcessorDocumentation* createDocumentation() const override { return new Documentation(); }
    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains; }
    int getNumInternalChains() const override { return numInternalChains; }
    juce::Colour getColour() const override { return juce::Colour (0xFF414141); }

    /** Stores the flag; the skip-rendering flag follows once the voices have
        faded out (at once while no audio runs). Message thread.
    */
    void setBypassed (bool shouldBeBypassed, juce::NotificationType notify = juce::dontSendNotification) override;

    /** Sizes the buffers and prepares the voices and chains. Takes the audio lock. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    void applyAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The processor's sample rate (-1 until prepared). */
    double getSampleRate() const noexcept { return Processor::getSampleRate(); }

    //==============================================================================
    // RoutableProcessor

    void numSourceChannelsChanged() override;
    void numDestinationChannelsChanged() override;

    //==============================================================================
    // Construction helpers (message thread)

    /** Builds the modulation chains from the collection's entries; once, at the
        end of the subclass constructor.
    */
    void finaliseModulationChains();

    /** Appends a voice; its index is the current voice count. */
    void addVoice (ModulatorSynthVoice* v);

    /** Appends a sound. */
    void addSound (ModulatorSynthSound* s);

    /** Gives a new synth the envelope its voices need (a "DefaultEnvelope" in the gain chain). */
    virtual void ensureDefaultEnvelope();

    //==============================================================================
    // Attributes (any thread: each only stores values the audio thread reads)

    /** Stores the balance (-1 to 1 take effect, values beyond count as the
        nearer end) and its two gains; a value that is not finite is ignored. */
    void setBalance (float newBalance) noexcept;

    /** Stores the limit within minVoiceLimit to maxVoiceLimit, and the soft
        limit that the voice-amount multiplier derives from it. */
    void setVoiceLimit (int newVoiceLimit) noexcept;

    /** Stores the time within 0 to maxKillFadeTime ms and gives every voice
        its fade factor; a time that is not finite is ignored. */
    void setKillFadeTime (double milliseconds) noexcept;

    /** The factor by which a killed voice's level falls per sample so that it
        falls by 60 dB over the time: 0 (silent at once) below one sample. */
    static float getKillFadeFactor (double milliseconds, double sampleRate) noexcept;

    float getGain() const noexcept { return gain.load(); }
    float getBalance() const noexcept { return balance.load(); }
    float getLeftBalanceGain() const noexcept { return leftBalanceGain.load(); }
    float getRightBalanceGain() const noexcept { return rightBalanceGain.load(); }
    int getVoiceLimit() const noexcept { return voiceLimit; }
    int getSoftVoiceLimit() const noexcept { return softVoiceLimit; }
    double getKillFadeTime() const noexcept { return killFadeTime.load(); }

    void setSkipRendering (bool shouldSkip) noexcept { skipRendering.store (shouldSkip); }
    bool isSkippingRendering() const noexcept { return skipRendering.load(); }

    void setDisabledChain (int chainIndex, bool disabled) noexcept;
    bool isChainDisabled (int chainIndex) const noexcept;
    bool isEffectChainDisabled() const noexcept { return isChainDisabled (EffectChain); }

    juce::uint32 getIconColour() const noexcept { return iconColour; }
    void setIconColour (juce::uint32 argb) noexcept { iconColour = argb; }

    //==============================================================================
    // Render cycle (audio thread)

    /** Renders one block into output; output channels are added to, never cleared. */
    virtual void renderNextBlockWithModulators (juce::AudioSampleBuffer& output, const OrvaEventBuffer& events);

    /** Set by the caller right before renderNextBlockWithModulators(): the
        output holds nothing but +0 over the block and nothing else adds to it
        first. A synth that only sums and scales its voices may then render
        them straight into the output, which gives the same block as clearing
        its own buffer and adding it. Read and reset by that call. */
    void setOutputIsSilent (bool isSilent) noexcept { outputIsSilent = isSilent; }

    /** Copies the events, adds timer and transport events, runs the MIDI
        processors and aligns the timestamps to the raster.
    */
    void processOrvaEventBuffer (const OrvaEventBuffer& events, int numSamples) noexcept;

    /** Dispatches one event (while suspending only all-notes-off). */
    void handleOrvaEvent (const OrvaEvent& e) noexcept;

    /** Forwards the event to the modulation chains and the effects. */
    virtual void preOrvaEventCallback (const OrvaEvent& e);

    /** Runs the note-on steps for a note-on event built from the arguments. */
    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;

    /** Fills the sounds-to-be-started list; returns its count. */
    virtual int collectSoundsToBeStarted (const OrvaEvent& e);

    virtual bool soundCanBePlayed (ModulatorSynthSound* sound, int midiChannel, int midiNoteNumber, float velocity);

    /** Makes room under the soft voice limit; true when a voice was killed. */
    virtual bool enforceVoiceLimit (int numSoundsToStart);

    /** Frees (fadeOut false) or fades the oldest voice group; returns the number of voices. */
    int killOldestVoice (bool fadeOut) noexcept;

    /** The voice and every active voice with the same start event. */
    int killVoiceAndSiblings (ModulatorSynthVoice* v, bool fadeOut) noexcept;

    virtual void flagVoiceIfKillPending (ModulatorSynthVoice* v);

    /** Starts the modulators and effects for the voice. */
    virtual void preStartVoice (int voiceIndex, const OrvaEvent& e);

    /** Puts the voice into the active set and starts it (if the gain chain has
        the envelope the synth requires).
    */
    void startVoiceWithSound (ModulatorSynthVoice* v, ModulatorSynthSound* s, const OrvaEvent& e) noexcept;

    /** Stops the voices started by the note-on with the event's id. */
    virtual void handleNoteOff (const OrvaEvent& e);

    virtual void preVoiceRendering (int startSample, int numSamples);
    void renderActiveVoices (int startSample, int numSamples) noexcept;
    void calculateModulationValuesForVoice (ModulatorSynthVoice* v, int startSample, int numSamples) noexcept;

    void postVoiceRendering (int startSample, int numSamples) noexcept;

    /** False when postVoiceRendering() would do nothing: no voice-independent
        gain values and no effect to run on the voices' sum. */
    bool hasPostVoiceWork() const noexcept;

    /** Takes the voices that ended out of the active set. */
    void clearPendingRemoveVoices() noexcept
    {
        // Nothing pending leaves the sets and their published counts as they are.
        if (pendingRemoveVoices.size() != 0)
            removePendingVoices();
    }

    void removePendingVoices() noexcept;

    /** Meter values of the root container. */
    virtual void updateOutputMeter (int numSamples);

    /** Clears the first numSamples of every channel of the internal buffer. */
    virtual void clearInternalBuffer (int numSamples);

    /** The pitch values of the voice being calculated, or nullptr when they are constant. */
    const float* getPitchValuesForVoice() const noexcept;

    /** A buffer that refers to the first numSamples of the channels. The render
        builds one per block and module: the stereo pair is copied as a pair, so
        that no table of pointers is cleared or copied in a loop. */
    static juce::AudioSampleBuffer makeBlockView (float* const* channels, int numChannels, int numSamples) noexcept
    {
        if (numChannels == 2)
        {
            float* const pair[2] = { channels[0], channels[1] };
            return { pair, 2, numSamples };
        }

        return { channels, numChannels, numSamples };
    }

    //==============================================================================
    // Bulk voice operations

    /** Fades every active voice out. Audio thread (suspension). */
    virtual void killAllVoices();

    /** Ends every voice at once. Any thread; takes the audio lock when live. */
    virtual void resetAllVoices();

    /** Deletes every voice. Not the audio thread; takes the audio lock when live. */
    void deleteAllVoices();

    /** True while a voice or an effect tail still sounds. Any thread. */
    virtual bool needsRendering() const;

    /** Active voices minus those reset in this block. Any thread. */
    virtual int getNumActiveVoices() const;

    //==============================================================================
    // Timers, fades and script values

    void startSynthTimer (int index, double intervalSeconds, int timestamp) noexcept;

    /** Starts a timer slot whose next callback falls at the given engine
        uptime (seconds), not rounded to the timer events' raster: a caller
        that restarts the timer on every callback keeps its grid. */
    void startSynthTimerAt (int index, double intervalSeconds, double nextCallbackSeconds) noexcept;
    void stopSynthTimer (int index) noexcept;
    int getFreeTimerSlot() const noexcept;
    double getTimerInterval (int index) const noexcept;
    bool isTimerDue (int index, int numSamples) const noexcept;
    void handleTimer (int index, int numSamples) noexcept;

    /** Transport and clock events of the root container. */
    void handleHostInfoEvents (int numSamples) noexcept;

    /** processOrvaEventBuffer() for a block that has or may get events. */
    void processEvents (const OrvaEventBuffer& events, int numSamples) noexcept;

    void setClockSpeed (int exponent) noexcept { clockSpeed = exponent; }
    void setShouldKillRetriggeredNote (bool shouldKill) noexcept { killRetriggeredNote = shouldKill; }
    void setVoiceGainValue (int voiceIndex, float value) noexcept;
    void setVoicePitchValue (int voiceIndex, double value) noexcept;

    void setVolumeFadeForEvent (int eventId, int milliseconds, float targetGain) noexcept;
    void setPitchFadeForEvent (int eventId, int milliseconds, double pitchFactor) noexcept;

    /** The framework steal hook: the first active voice with its kill flag set,
        else the framework's choice.
    */
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* s, int midiChannel, int midiNoteNumber) const override;

    //==============================================================================
    // Access

    ModulatorChain* getGainChain() const noexcept { return gainChain; }

    /** The gain chain's slot (getModulationChainSlot (0)) without the range check; null before the chains exist. */
    ModulationChainSlot* getGainSlot() const noexcept { return gainModulationSlot; }
    ModulatorChain* getPitchChain() const noexcept { return pitchChain; }
    EffectProcessorChain* getEffectChain() const noexcept { return effectChain.get(); }
    MidiProcessorChain* getMidiProcessorChain() const noexcept { return midiProcessorChain.get(); }

    /** The collection of modulation chains; subclasses add their entries before finalising. */
    ModulatorChainCollection& getModulationChains() noexcept { return *modChains; }

    /** The slot of chain index i (0 gain, 1 pitch, then subclass chains), or nullptr. */
    ModulationChainSlot* getModulationChainSlot (int index) const noexcept;
    int getNumModulationChainSlots() const noexcept;

    /** This block's events after preparation. Audio thread. */
    OrvaEventBuffer& getEventBuffer() noexcept { return eventBuffer; }
    const OrvaEventBuffer& getEventBuffer() const noexcept { return eventBuffer; }

    juce::AudioSampleBuffer& getInternalBuffer() noexcept { return internalBuffer; }

    ModulatorSynthVoice* getModulatorSynthVoice (int index) const noexcept;
    ModulatorSynthVoice* getLastStartedVoice() const noexcept { return lastStartedVoice; }

    /** The synth group holding this synth, or nullptr. Set by the group (message thread). */
    void setGroup (ModulatorSynth* group) noexcept { synthGroup = group; }
    ModulatorSynth* getGroup() const noexcept { return synthGroup; }
    bool isInGroup() const noexcept { return synthGroup != nullptr; }

    void setSoundCollector (SoundCollectorBase* newCollector) { soundCollector.reset (newCollector); }

    void setRequiresEnvelope (bool shouldRequire) noexcept { requiresEnvelope = shouldRequire; }
    bool isEnvelopeRequired() const noexcept { return requiresEnvelope; }

    bool areChainsFinalised() const noexcept { return chainsFinalised; }

    const FixedPointerSet<ModulatorSynthVoice>& getActiveVoices() const noexcept { return activeVoices; }

    /** The sounds collected for the note-on being handled; a synth group starts
        its children's voices from it. Audio thread.
    */
    FixedPointerSet<ModulatorSynthSound>& getSoundsToBeStarted() noexcept { return soundsToBeStarted; }

    /** Set while the voice being calculated reads its pitch values from the
        pitch slot's scratch buffer instead of its own values. A synth group
        sets it for its children when it writes their pitch. Audio thread.
    */
    void setConstantPitchFlag (bool isConstant) noexcept { constantPitchFlag = isConstant; }
    bool isConstantPitchFlagSet() const noexcept { return constantPitchFlag; }

    /** The framework synthesiser's lock (voice lookup and search). Any thread. */
    juce::CriticalSection& getSynthesiserLock() noexcept { return juce::Synthesiser::lock; }

    /** Sets the output peak meters (meter values 1 and 3); a synth group sets
        them for the children it renders. Audio thread.
    */
    void setOutputMeterValues (float left, float right) noexcept
    {
        meterValues[1].store (left, std::memory_order_relaxed);
        meterValues[3].store (right, std::memory_order_relaxed);
    }
    /** Called by a voice when it resets. Audio thread. */
    void addToPendingRemoveVoices (ModulatorSynthVoice* v) noexcept;

protected:
    /** Adds the internal buffer into output through the routing matrix with gain and balance. */
    void routeToOutput (juce::AudioSampleBuffer& output, int numSamples) noexcept;

    /** While logging, looks for clicks and bursts in every internal channel
        (even channels count as left). */
    void checkChannels (DebugLogger::Location location, int numSamples, int startSample = 0) noexcept;

    /** While the routing matrix is shown: the peaks of the source channels
        and of the output. */
    void updateRoutingPeaks (const juce::AudioSampleBuffer& source, const juce::AudioSampleBuffer& output, int numSamples) noexcept;

    /** Publishes the sizes of the voice sets for other threads. */
    void updateVoiceCounts() noexcept;

    /** Active minus pending-remove voices, read on the audio thread. */
    int getNumActiveVoicesInternal() const noexcept;

    void renderSegment (int startSample, int numSamples) noexcept;

    /** The block's segments between the events of the copied buffer, each event handled at its place. */
    void renderSegmentsAndEvents (int numSamples) noexcept;

    /** True for a synth whose rendering hooks touch its buffer only as the sum
        of its voices, so that the voices may add into a silent output
        instead (see setOutputIsSilent()). */
    virtual bool mayRenderVoicesIntoOutput() const noexcept { return false; }

    /** Takes the silent-output flag and tells whether this block of output,
        with the routing, effects and gain chain as they are, may get the
        voices straight (scaled in place by the gain and balance after): a
        plain stereo pair, no effect, no voice-independent gain values,
        nothing that reads the buffer after the voices. */
    bool takeStraightRendering (const juce::AudioSampleBuffer& output, int numSamples) noexcept;

    /** The root's meter values from a stereo mix of the block. */
    void updateOutputMeter (const float* left, const float* right, int numSamples) noexcept;

    /** The note-on steps (voice limit, free voices, retrigger). */
    void handleNoteOn (const OrvaEvent& e) noexcept;

    /** All notes off for a channel (0 or less: all) without the framework's lock. */
    void stopAllNotes (int midiChannel) noexcept;
    void handlePedal (int midiChannel, bool isDown, bool sostenuto) noexcept;

    bool isRootContainer() const noexcept;

    // isRootContainer() as of the last prepare: the render asks it several times a block.
    bool preparedAsRoot = false;

    bool outputIsSilent = false;

    // Where the voices add: the internal buffer, or the output of a block rendered straight.
    juce::AudioSampleBuffer* voiceMix = &internalBuffer;

    std::unique_ptr<ModulatorChainCollection> modChains;
    std::unique_ptr<SoundCollectorBase> soundCollector;
    OrvaEventBuffer eventBuffer;
    juce::AudioSampleBuffer internalBuffer, scratchBuffer, scratchBuffer2;
    ModulatorChain* gainChain = nullptr;
    ModulatorChain* pitchChain = nullptr;
    ModulationChainSlot* gainModulationSlot = nullptr;   ///< slot 0 and 1 of modChains, set with the chains
    ModulationChainSlot* pitchModulationSlot = nullptr;
    std::unique_ptr<MidiProcessorChain> midiProcessorChain;
    std::unique_ptr<EffectProcessorChain> effectChain;
    std::atomic<int> disabledChains { 0 };

    FixedPointerSet<ModulatorSynthVoice> activeVoices, pendingRemoveVoices;
    FixedPointerSet<ModulatorSynthSound> soundsToBeStarted;
    std::atomic<int> numActiveInSet { 0 }, numPendingInSet { 0 };

    bool chainsFinalised = false;
    ModulatorSynthVoice* lastStartedVoice = nullptr;
    bool requiresEnvelope = true;
    juce::uint32 iconColour = 0;
    int clockSpeed = 4095;
    int lastClockTick = 0;
    int voiceLimit = 64;
    int softVoiceLimit = 64;
    bool constantPitchFlag = false;
    bool killRetriggeredNote = true;

    std::atomic<double> timerIntervals[numSynthTimers] {};
    std::atomic<double> nextTimerTimes[numSynthTimers] {};
    std::atomic<bool> timersUsed { false };

    ModulatorSynth* synthGroup = nullptr;
    bool wasPlaying = false;

    std::atomic<float> gain { 0.25f };
    std::atomic<float> balance { 0.0f };
    std::atomic<float> leftBalanceGain { 1.0f }, rightBalanceGain { 1.0f };
    std::atomic<double> killFadeTime { 20.0 };
    std::atomic<bool> skipRendering { false };

    // sustain and sostenuto pedal bits, one per MIDI channel 1..16
    juce::uint32 sustainPedals = 0, sostenutoPedals = 0;

private:
    /** calculateModulationValuesForVoice() within renderActiveVoices(), after the slots' prepareVoiceLoop(). */
    void calculateModulationValuesInLoop (ModulatorSynthVoice* v, int startSample, int numSamples) noexcept;

    /** The voice's pitch increment and pitch values from the pitch slot's calculation. */
    void applyPitchForVoice (ModulatorSynthVoice* v, int startSample, int numSamples) noexcept;

    /** Every slot's values for the voice (inVoiceLoop: after the slots' prepareVoiceLoop()), expanded where asked. */
    template <bool inVoiceLoop>
    void calculateSlotValues (int voiceIndex, int startSample, int numSamples) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorSynth)
};

} // namespace orva
