#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include "engine/codec/SampleBuffer.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/core/processors/NonRealtimeProcessor.h"
#include "engine/core/services/PooledUIUpdater.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/core/threads/SpinReadWriteLock.h"
#include "engine/sampler/SamplerChannelData.h"
#include "engine/sampler/StreamingSamplerVoice.h"
#include "engine/core/data/Table.h"

namespace orva {

class ModulatorChain;
class ModulatorSamplerSound;
class ModulatorSamplerVoice;
class PoolReference;
class SampleMap;
class SampleThreadPool;
class StreamingSamplerSound;

/** The module that plays sample maps: a sound generator whose sounds are
    sampler sounds built from its sample map and whose voices play the
    preloaded start of each sample at once while the sample loading thread
    streams the rest from disk.

    Note callbacks and rendering run on the audio thread without locks;
    structural changes (maps, preload and buffer sizes, purging, reversing,
    voice amount, channel count) run as jobs through callWithVoicesKilled(),
    on the sample loading thread (or the scripting thread where allowed) with
    every voice of the engine killed.
*/
class ModulatorSampler : public ModulatorSynth,
                         public LookupTableProcessor,
                         public SuspendableTimer::Manager,
                         public DeferredRefreshTarget,
                         public NonRealtimeProcessor
{
public:
    /** Attribute indices after the synth base's four. */
    enum Parameters
    {
        PreloadSize = ModulatorSynth::numModulatorSynthParameters,
        BufferSize,
        VoiceAmount,
        RRGroupAmount,
        SamplerRepeatMode,
        PitchTracking,
        OneShot,
        CrossfadeGroups,
        Purged,
        Reversed,
        UseStaticMatrix,
        numModulatorSamplerParameters
    };

    /** Child indices of the two chains after the synth base's four. */
    enum InternalChains
    {
        SampleStartModulation = ModulatorSynth::numInternalChains,
        CrossFadeModulation,
        numModulatorSamplerChains
    };

    /** Editor states after the synth base's. */
    enum EditorStates
    {
        SampleStartChainShown = ModulatorSynth::numModulatorSynthEditorStates,
        SettingsShown,
        WaveformShown,
        MapPanelShown,
        TableShown,
        MidiSelectActive,
        CrossfadeTableShown,
        BigSampleMap,
        ChannelShown,
        numEditorStates
    };

    /** What a voice still sounding on a key does when the key is struck again. */
    enum RepeatMode
    {
        KillVoice = 0,
        ReleaseVoice,
        KeepPlaying,
        KillOlderVoices
    };

    static constexpr int maxVoiceAmount = 256;
    static constexpr int numCrossfadeTables = 8;
    static constexpr int maxNumChannels = 8;

    // Limits of the sizes that allocate memory: a preload of a sound (-1 loads
    // the whole sample) and the two streaming buffers of a voice, in frames.
    static constexpr int maxPreloadSize = 1 << 20;
    static constexpr int minBufferSize = 256;
    static constexpr int maxBufferSize = 32768;
    static constexpr int maxRRGroupAmount = 255;

    /** The values an integer attribute is limited to, both ends included. */
    struct IntegerRange
    {
        int lowest = 0, highest = 0;
    };

    /** The range of an integer attribute of the sampler; false for flags and the synth base's attributes. */
    static bool getIntegerRange (int index, IntegerRange& range) noexcept;

    /** What an editor shows of playback, written on the audio thread. The
        positions and sounds are read by displays' timers: atomic. The sounds
        are for comparing (or looking up among the map's sounds) only; they
        may be gone. */
    struct DisplayValues
    {
        std::atomic<double> currentSamplePosition { 0.0 };
        std::atomic<double> sampleStartPosition { 0.0 };
        int currentGroup = 1;
        juce::uint8 currentNotes[128] {};

        /** The sound of the voice started last while that voice plays, else null. */
        std::atomic<const ModulatorSamplerSound*> playingSound { nullptr };

        /** The sound started last, kept after its voice ended. */
        std::atomic<const ModulatorSamplerSound*> lastStartedSound { nullptr };
    };

    /** Chooses the sounds of the current round-robin group from per-group lists
        rebuilt on the message thread after map changes.
    */
    class GroupedRoundRobinCollector;

    /** Documentation of the attributes and chains. */
    struct Documentation : public ModulatorSynth::Documentation
    {
        Documentation();
    };

    /** A job that must not meet a playing voice; returns its status. */
    using JobFunction = std::function<bool (ModulatorSampler*)>;

    /** Message thread (or the loading thread while suspended). */
    ModulatorSampler (MainController* mc, const juce::String& id, int numVoices);
    ~ModulatorSampler() override;

    static juce::Identifier getClassType() { return "StreamingSampler"; }

    //==============================================================================
    // Processor

    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Sampler"; }
    juce::String getDescription() const override { return "The main sampler class of ORVA."; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    ProcessorDocumentation* createDocumentation() const override;

    /** Integers as floats, flags as 1 or 0, -1 above index 14, 0 below 0. Any thread. */
    float readAttribute (int index) const override;

    /** The synth base's defaults; 4096 for "BufferSize", 0 for the other
        attributes of the sampler. */
    float getDefaultValue (int index) const override;

    /** The attribute table; integers are rounded and limited to their range,
        values that are no finite number and unknown indices are ignored.
        The sizes, the voice and group amounts, "Purged" and "Reversed" are
        structural (see AttributeKind); the rest are set from any thread. */
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numModulatorSamplerChains; }
    int getNumInternalChains() const override { return numModulatorSamplerChains; }

    /** The synth base's preparation; a changed block size recomputes the memory figure. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    juce::ValueTree exportAsValueTree() const override;

    /** Restores attributes, channels and the map. Every value is limited to its
        attribute's range; a value outside it is limited and one that is no
        number is refused (its default applies), each with a logged message.
        A map that cannot be loaded shows an overlay message instead of
        throwing. Message thread.
    */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    // LookupTableProcessor, suspension, non-realtime

    /** The group-fade table of an index 0 to 7, else nullptr. */
    Table* getTable (int index) const override;
    int getNumTables() const override { return numCrossfadeTables; }

    /** Suspends or resumes the sample map's deferred-change updater. Message thread. */
    void suspendStateChanged (bool shouldBeSuspended) override;

    /** Every voice's loaders fill at once (true) or on the loading thread. Audio thread. */
    void nonRealtimeModeChanged (bool isNonRealtime) noexcept override;

    //==============================================================================
    // Synth overrides (audio thread)

    int getNumActiveVoices() const override;
    void renderNextBlockWithModulators (juce::AudioSampleBuffer& output, const OrvaEventBuffer& events) override;
    bool mayRenderVoicesIntoOutput() const noexcept override { return true; }
    void preOrvaEventCallback (const OrvaEvent& e) override;
    void preStartVoice (int voiceIndex, const OrvaEvent& e) override;
    bool soundCanBePlayed (ModulatorSynthSound* sound, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (const OrvaEvent& e) override;
    void flagVoiceIfKillPending (ModulatorSynthVoice* v) override;

    //==============================================================================
    // Jobs and maps

    /** Runs f(this) at once when the calling thread may change the sampler
        (the sample loading thread, or the scripting thread unless restricted,
        holding the sample lock while on air) and returns true; otherwise hands
        f to the kill-state handler and returns false. Any thread.
    */
    bool callWithVoicesKilled (const JobFunction& f, bool restrictToLoadingThread);

    /** Loads a pooled map at once unless it is loaded already. A load error
        ("Can't find monolith", a loading error) is shown as an overlay message
        (state 11) and returned; an empty result means success. Loading thread
        or where the kill-state handler allows changes.
    */
    juce::String loadSampleMap (const PoolReference& ref);

    /** Loads the tree into the map through callWithVoicesKilled (errors become overlay messages). */
    void loadSampleMapAsync (const juce::ValueTree& tree);

    /** Clears the map without notification and loads the reference again,
        always on the sample-loading thread (queued when called elsewhere, also
        before the audio starts), with the voices killed.
    */
    void reloadSampleMapAsync (const PoolReference& ref);

    /** As reloadSampleMapAsync with the map's own reference, when the map has
        one and, once on the loading thread, no sounds (its monoliths were
        missing when it loaded).
    */
    void reloadEmptySampleMapAsync();

    SampleMap* getSampleMap() const noexcept { return sampleMap.get(); }
    SpinReadWriteLock& getSoundLock() noexcept { return soundLock; }
    juce::WeakReference<ModulatorSampler> getWeakReference() { return this; }

    /** The sampler sound at the index or nullptr. Any thread; hold a sound iteration for safety. */
    ModulatorSamplerSound* getSamplerSound (int index) const noexcept;

    /** Appends a sound under the sample lock and the voice lock. Loading thread. */
    void addSamplerSound (ModulatorSamplerSound* s);

    /** Shows a sample-loading problem as overlay message (state 11) and in the debug log. Any thread. */
    void reportError (const juce::String& message);

    //==============================================================================
    // Round-robin groups and note handling

    void setRRGroupAmount (int n);
    int getRRGroupAmount() const noexcept { return rrGroupAmount.load(); }

    /** False (no change) when g exceeds the group amount. */
    bool setCurrentRRGroup (int g) noexcept;
    int getCurrentRRGroup() const noexcept { return currentRRGroup.load(); }

    void setUseRoundRobinLogic (bool shouldUse) noexcept { useRoundRobinLogic.store (shouldUse); }
    bool isRoundRobinEnabled() const noexcept { return useRoundRobinLogic.load(); }

    /** Sets "RRGroupAmount" to the highest "RRGroup" of the sounds. Loading thread. */
    void updateRRGroupAmountFromSounds();

    void refreshRRMap();

    /** -1 when a value lies outside 0..127, else the highest group at the key and velocity. */
    int getRRGroupsForMessage (int key, int velocity) const noexcept;

    /** Installs or removes the grouped round-robin collector (audio lock). Message thread. */
    void setSortByRRGroup (bool shouldSort);
    bool isSortedByRRGroup() const noexcept { return soundCollector != nullptr; }

    bool isNoteNumberMapped (int key) const;

    bool isPitchTrackingEnabled() const noexcept { return pitchTracking.load(); }
    bool isOneShot() const noexcept { return oneShot.load(); }
    bool isUsingCrossfadeGroups() const noexcept { return crossfadeGroups.load(); }
    int getRepeatMode() const noexcept { return repeatMode.load(); }

    /** Table i at x (clamped to 0..1), linearly interpolated. i must be 0..7. */
    float getGroupFadeTableValue (int groupIndex, float input) const noexcept;

    /** Group-fade values for the voice, or nullptr when the constant gain applies. Audio thread. */
    const float* computeGroupFadeValues (int voiceIndex, int startSample, int numSamples, int groupIndex) noexcept;

    /** The last computed group-fade gain while group fades are active, else 1. */
    float getGroupFadeGain() const noexcept;

    ModulatorChain* getSampleStartChain() const noexcept { return sampleStartChain; }
    ModulatorChain* getGroupFadeChain() const noexcept { return groupFadeChain; }

    /** A voice on the key ended: the key's display clears, and the played
        position and sound too when that voice was the one started last (or
        none is given). */
    void resetNoteDisplay (int key, const ModulatorSynthVoice* endingVoice = nullptr) noexcept;
    void setDisplayedSamplePosition (double p) noexcept { displayValues.currentSamplePosition.store (p); }

    /** Called by the voice started last as it starts the sound. Audio thread. */
    void setStartedSound (const ModulatorSamplerSound* s) noexcept
    {
        displayValues.playingSound.store (s);
        displayValues.lastStartedSound.store (s);
    }
    const DisplayValues& getDisplayValues() const noexcept { return displayValues; }

    /** The sample-start value handed to the voice started last (0..1, or minus a frame count). */
    float getSampleStartValueForVoice (int voiceIndex) const noexcept;

    //==============================================================================
    // Preloading, buffers, purging and voices

    /** Runs the preload job through callWithVoicesKilled restricted to the loading thread. */
    void setPreloadSizeAsync (int n);

    /** The preload job body at once: a new size refreshes the preload; the memory figure always. */
    void setPreloadSize (int n);
    int getPreloadSize() const noexcept { return preloadSize.load(); }
    int getBufferSize() const noexcept { return bufferSize.load(); }

    /** Stores the disk mode's multiplier (1 or 2); a change preloads every sound
        again and resizes the streaming buffers as a job with the voices killed. */
    void setPreloadScaleFactor (int factor) override;
    int getPreloadScaleFactor() const noexcept { return preloadScaleFactor.load(); }

    /** What each mic sound preloads: PreloadSize times the disk mode's multiplier; -1 (the whole sample) stays -1. */
    int getEffectivePreloadSize() const noexcept
    {
        const int n = preloadSize.load();
        return n < 0 ? -1 : n * preloadScaleFactor.load();
    }

    /** Asks for a new preload of every sound (only marks it pending while deferred). */
    void requestRefresh();
    bool isRefreshPending() const noexcept override { return pendingRefresh.load(); }

    /** The preload-size refresh deferred while a preset loaded. */
    void runPendingRefresh() override;

    /** Preloads every mic sound; false when stopped or on a loading error. Loading thread. */
    bool preloadAllSamples();

    /** Preloads one streaming sound; a loading error becomes a message and false. */
    bool preloadSample (StreamingSamplerSound* s, int size);

    void refreshStreamingBuffers();
    void refreshVoices();
    void refreshMemoryUsage();

    void setVoiceAmount (int n);
    int getVoiceAmount() const noexcept { return voiceAmount.load(); }

    void setPurged (bool shouldBePurged);
    bool isPurged() const noexcept { return purged.load(); }

    void setReversed (bool shouldBeReversed);
    bool isReversed() const noexcept { return reversed.load(); }

    void deleteSound (int index);
    void deleteAllSounds();

    /** Through the kill gate when a preload for this sampler is still queued, else at once. */
    bool callAfterPendingPreload (const JobFunction& f);

    /** Resets every voice. */
    void resetVoices();

    SampleThreadPool& getSampleThreadPool() const;

    juce::int64 getMemoryUsage() const noexcept { return memoryUsage.load(); }

    /** The scratch buffer the voices resample into; only grows. */
    zorc::SampleBuffer& getTemporaryVoiceBuffer() noexcept { return temporaryVoiceBuffer; }

    /** What the voices convert 16-bit frames into, one after another; only grows. */
    StreamingSamplerVoice::ConversionBuffer& getConversionBuffer() noexcept { return conversionBuffer; }

    //==============================================================================
    // Microphone positions

    /** The channel count (1..8): routing matrix (unless static), voices rebuilt, levels reset. Job. */
    void setNumChannels (int n);
    int getNumMicPositions() const noexcept { return micPositions.getNumChannels(); }

    /** setNumChannels (names.size()) and the suffixes. Job. */
    void setNumMicPositions (const juce::StringArray& names);

    /** Applies the enabled flags to every sound, then requestRefresh(). Message thread. */
    void refreshChannelPurgeStates();

    /** Enables or disables position 0..7 (others ignored); the purger applies it later. Any thread but audio. */
    void setMicEnabled (int index, bool shouldBeEnabled);

    SamplerMicPositions& getMicPositions() noexcept { return micPositions; }
    const SamplerMicPositions& getMicPositions() const noexcept { return micPositions; }
    SamplerChannelData& getChannelData (int index) noexcept { return micPositions.getChannelData (index); }

    /** Enabled positions among the first numChannels. */
    int getNumEnabledChannels() const noexcept { return micPositions.getNumEnabledChannels(); }

    bool isUsingStaticMatrix() const noexcept { return useStaticMatrix.load(); }

    SamplerMicPurger& getAsyncPurger() noexcept { return *asyncPurger; }

    //==============================================================================

    /** Visits the sampler sounds under the read side of the sound lock. The
        writer thread visits too; other threads wait until a load has finished
        rather than see a list that is being rebuilt. Not the audio thread.
    */
    struct SoundIterator
    {
        explicit SoundIterator (const ModulatorSampler* s);
        ~SoundIterator();

        ModulatorSamplerSound* getNextSound();
        bool canIterate() const noexcept { return ok; }

    private:
        const ModulatorSampler* sampler;
        std::unique_ptr<SpinReadWriteLock::ScopedReadLock> readLock;
        bool ok = false;
        int index = 0;
        JUCE_DECLARE_NON_COPYABLE (SoundIterator)
    };

private:
    friend class ModulatorSamplerVoice;
    friend class GroupedRoundRobinCollector;

    /** Runs f with the voices killed on the sample-loading thread: at once
        there, otherwise queued after its other jobs. */
    void callOnLoadingThread (const JobFunction& f);

    void sendOverlayError (const juce::String& message);

    mutable SpinReadWriteLock soundLock;
    std::unique_ptr<SamplerMicPurger> asyncPurger;
    juce::uint8 rrMap[128][128] {};

    std::atomic<bool> reversed { false };
    std::atomic<bool> pitchTracking { true };
    std::atomic<bool> oneShot { false };
    std::atomic<bool> crossfadeGroups { false };
    std::atomic<bool> purged { false };
    std::atomic<int> rrGroupAmount { 1 };
    std::atomic<int> currentRRGroup { 1 };
    std::atomic<bool> useRoundRobinLogic { true };
    std::atomic<int> repeatMode { KillOlderVoices };
    std::atomic<int> voiceAmount { 0 };
    std::atomic<int> preloadScaleFactor { 1 };
    DisplayValues displayValues;
    std::atomic<int> preloadSize { 8192 };
    std::atomic<int> bufferSize { 4096 };
    std::atomic<bool> useStaticMatrix { false };
    std::atomic<juce::int64> memoryUsage { 0 };
    juce::OwnedArray<SampleLookupTable> crossfadeTables;
    zorc::SampleBuffer temporaryVoiceBuffer;
    StreamingSamplerVoice::ConversionBuffer conversionBuffer;
    float groupFadeValue = 1.0f;
    SamplerMicPositions micPositions;
    std::unique_ptr<SampleMap> sampleMap;
    ModulatorChain* sampleStartChain = nullptr;
    ModulatorChain* groupFadeChain = nullptr;
    std::atomic<bool> pendingRefresh { false };
    int lastBlockSize = 0;
    float sampleStartValues[maxVoiceAmount] {};

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulatorSampler)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorSampler)
};

} // namespace orva
