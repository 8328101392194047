#pragma once

#include <atomic>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/core/threads/SpinReadWriteLock.h"
#include "engine/sampler/StreamingSamplerSound.h"

namespace orva {

class ModulatorSampler;
class SampleMap;
class ZorcMonolithInfo;

/** The property identifiers of a "sample" node of a sample map, created once. */
namespace SampleIds {

inline const juce::Identifier ID { "ID" };
inline const juce::Identifier FileName { "FileName" };
inline const juce::Identifier Root { "Root" };
inline const juce::Identifier HiKey { "HiKey" };
inline const juce::Identifier LoKey { "LoKey" };
inline const juce::Identifier LoVel { "LoVel" };
inline const juce::Identifier HiVel { "HiVel" };
inline const juce::Identifier RRGroup { "RRGroup" };
inline const juce::Identifier Volume { "Volume" };
inline const juce::Identifier Pan { "Pan" };
inline const juce::Identifier Normalized { "Normalized" };
inline const juce::Identifier NormalizedPeak { "NormalizedPeak" };
inline const juce::Identifier Pitch { "Pitch" };
inline const juce::Identifier SampleStart { "SampleStart" };
inline const juce::Identifier SampleEnd { "SampleEnd" };
inline const juce::Identifier SampleStartMod { "SampleStartMod" };
inline const juce::Identifier LoopStart { "LoopStart" };
inline const juce::Identifier LoopEnd { "LoopEnd" };
inline const juce::Identifier LoopXFade { "LoopXFade" };
inline const juce::Identifier LoopEnabled { "LoopEnabled" };
inline const juce::Identifier LowerVelocityXFade { "LowerVelocityXFade" };
inline const juce::Identifier UpperVelocityXFade { "UpperVelocityXFade" };
inline const juce::Identifier SampleState { "SampleState" };
inline const juce::Identifier Reversed { "Reversed" };

// Written by the engine or read by the monolith index; not in the editable list.
inline const juce::Identifier Duplicate { "Duplicate" };
inline const juce::Identifier MonolithOffset { "MonolithOffset" };
inline const juce::Identifier MonolithLength { "MonolithLength" };
inline const juce::Identifier MonolithSplitIndex { "MonolithSplitIndex" };
inline const juce::Identifier SampleRate { "SampleRate" };

/** The 24 editable sample properties in their fixed order, "ID" to "Reversed". */
const juce::Array<juce::Identifier>& getAll();

} // namespace SampleIds

//==============================================================================
/** One sound of the sampler, built from one "sample" node of its sample map.

    Decides which keys and velocities it answers, holds what a voice reads
    (root key, gains, tuning, balance, normalisation, velocity crossfade) and
    one streaming sound per microphone position. Its node is its state: light
    properties are taken at once on the thread that changed the node; heavy
    ones (range, loop, purge state) change what the streaming sounds read and
    run on the sample-loading thread with all voices killed.

    Everything a voice reads is a plain atomic, read without locks on the
    audio thread; the key and velocity sets have a fixed capacity of 128.
*/
class ModulatorSamplerSound : public ModulatorSynthSound,
                              public ControlledObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ModulatorSamplerSound>;
    using WeakPtr = juce::WeakReference<ModulatorSamplerSound>;

    /** 128 keys by 128 velocities, each the highest round-robin group offered there. */
    using RRMap = juce::uint8[128][128];

    /** Builds the sound for a node of map, reading a monolith's samples when
        monolith is given. map may be null (then there is no pool to share
        streaming sounds through and the group limit is 1). Loading thread.
        Throws StreamingSamplerSound::LoadingError when a preload fails.
    */
    ModulatorSamplerSound (SampleMap* map, const juce::ValueTree& node, ZorcMonolithInfo* monolith);
    ~ModulatorSamplerSound() override;

    //==============================================================================
    // Voice queries (audio thread, no locks)

    /** Not purged, all files exist and the key is in the key set. */
    bool appliesToNote (int key) override;
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int velocity) override { return acceptsVelocity (velocity); }
    bool acceptsVelocity (int velocity) const noexcept;

    float getGain() const noexcept { return gain.load (std::memory_order_relaxed); }
    double getPitchRatio() const noexcept { return pitchRatio.load (std::memory_order_relaxed); }
    float getBalanceGain (bool right) const noexcept;

    /** The normalisation gain when normalized and computed, else 1. */
    float getNormalisationGain() const noexcept;
    int getRoundRobinGroup() const noexcept { return rrGroup.load (std::memory_order_relaxed); }
    int getRootNote() const noexcept { return rootNote.load (std::memory_order_relaxed); }
    float getVelocityCrossfadeGain (int velocity) const noexcept;

    int getNumMicSounds() const noexcept { return soundArray.size(); }

    /** Mic sound i or nullptr. */
    StreamingSamplerSound* getMicSound (int i) const noexcept { return soundArray[i].get(); }

    bool isPurged() const noexcept { return purged.load (std::memory_order_relaxed); }
    bool isMicPurged (int i) const noexcept;
    bool isReversed() const noexcept { return reversed.load (std::memory_order_relaxed); }
    bool isMultiMic() const noexcept { return multiMic; }
    bool allFilesExist() const noexcept { return allFilesExistFlag.load (std::memory_order_relaxed); }

    //==============================================================================
    // Properties (message thread unless said otherwise)

    /** "ID" gives the map index; key, velocity, group and crossfade values are
        integers limited to 0..127; an absent property gives its default. */
    juce::var getSampleProperty (const juce::Identifier& id) const;

    /** Writes the value into the node (through the undo manager when asked);
        the map's tree listener then delivers it. */
    void setSampleProperty (const juce::Identifier& id, const juce::var& value, bool useUndo);

    /** Takes a changed value into the sound: light ones at once, heavy ones
        through the kill-voices gate on the loading thread (at once while the
        sound is being built). */
    void applyProperty (const juce::Identifier& id, const juce::var& value);

    /** Applies a heavy property to every mic sound now. Voices killed. */
    void applyHeavyProperty (const juce::Identifier& id, int value);

    /** True for the eight heavy identifiers. */
    static bool isDeferredProperty (const juce::Identifier& id);

    juce::var getDefaultValue (const juce::Identifier& id) const;
    juce::Range<int> getValueRange (const juce::Identifier& id) const;
    juce::String getDisplayText (const juce::Identifier& id) const;

    /** Index of the node among its parent's children, -1 without parent. */
    int getMapIndex() const;

    juce::Range<int> getKeySpan() const;
    juce::Range<int> getVelocitySpan() const;

    const juce::ValueTree& getData() const noexcept { return data; }

    //==============================================================================
    // Groups, purging, files (loading or message thread)

    void setRoundRobinLimit (int limit);

    /** Purges or un-purges every mic sound; no change when unchanged. */
    void setPurgedState (bool shouldBePurged);

    /** Purges one mic position; ignored while the whole sound is purged. */
    void setMicPurged (int micIndex, bool shouldBePurged);

    /** Reverses every mic sound (loads the whole sample) or plays it forward again. Voices killed. */
    void setReversedPlayback (bool shouldBeReversed);

    /** Tests the files of missing non-monolith mic sounds again. */
    void recheckFiles();

    /** Gain := 1 / the largest peak of the mic sounds' files (1..1024; 0 for silence);
        stored in "NormalizedPeak". */
    void computeNormalisationGain();

    /** 2 ^ (("HiKey" - "Root") / 12) with a first mic sound, else 1. */
    double getTopKeyPitchRatio() const;
    bool needsWholeSample() const { return getTopKeyPitchRatio() > 8.0; }

    /** Loads the whole sample of every mic sound through the kill-voices gate when needed. */
    void loadWholeSampleIfNeeded();

    /** Some unpurged mic sound holds preloaded samples. */
    bool hasPreloadedAudio() const;

    /** Set by the sampler before it deletes the sound; deferred work skips it. Any thread. */
    void setDeletePending() noexcept { deletePending.store (true); }
    bool isDeletePending() const noexcept { return deletePending.load(); }

    //==============================================================================
    // Selection and round-robin map

    /** Replaces, extends ("add:") or reduces ("sub:") the selection with the
        sampler's sounds whose file name matches the regular expression. An
        invalid expression changes nothing further. The searches of all names
        together are bounded (BoundedRegex::Search): a search that reaches
        the limit ends the selection there, and the text returned says where
        (empty otherwise). Not on the audio thread. */
    static juce::String selectByFileNamePattern (const juce::String& pattern,
                                                 ModulatorSampler* sampler,
                                                 juce::Array<Ptr>& selection);

    static void clearRRMap (RRMap& map) noexcept;

    /** Raises the entries of the sound's key and velocity range to its group;
        skipped for purged sounds and sounds with a missing mic sound. */
    void addToRRMap (RRMap& map) const;

    /** -1 when key or velocity lies outside 0..127, else the entry. Any thread. */
    static int getRRGroupsForMessage (const RRMap& map, int key, int velocity) noexcept;

    /** The lock a voice or editor may take around the sound's data. */
    juce::CriticalSection& getLock() noexcept { return lock; }

private:
    /** 128 flags in two atomic words: fixed size, never reallocated. */
    struct RangeSet
    {
        void setRange (int lo, int hi) noexcept;
        bool contains (int i) const noexcept;
        int lowest() const noexcept;  // -1 when empty
        int highest() const noexcept; // -1 when empty

        std::atomic<std::uint64_t> bits[2] { { 0 }, { 0 } };
    };

    void createMicSound (const juce::ValueTree& micNode, ZorcMonolithInfo* monolith);
    void applyRangeProperty (RangeSet& set, bool isHigh, int value);
    void setBalance (float pan);
    Processor* getSamplerProcessor() const;
    StreamingSamplerSound* getFirstMicSound() const noexcept { return firstSound.get(); }

    juce::WeakReference<SampleMap> parentMap;
    juce::ValueTree data;
    juce::UndoManager* undoManager = nullptr;
    juce::CriticalSection lock;

    std::atomic<float> normalizedPeak { -1.0f };
    std::atomic<bool> normalized { false }, purged { false }, reversed { false };
    std::atomic<int> upperVeloXFadeValue { 0 }, lowerVeloXFadeValue { 0 };
    std::atomic<int> rrGroup { 1 };
    std::atomic<int> rootNote { 0 };
    int maxRRGroup = 1;
    RangeSet velocityRange, midiNotes;
    std::atomic<float> gain { 1.0f };
    std::atomic<double> pitchRatio { 1.0 };
    std::atomic<float> leftBalanceGain { 1.0f }, rightBalanceGain { 1.0f };
    std::atomic<std::uint32_t> purgedChannels { 0 };
    std::atomic<bool> allFilesExistFlag { true };
    bool multiMic = false;
    std::atomic<bool> deletePending { false };
    juce::ReferenceCountedArray<StreamingSamplerSound> soundArray;
    juce::WeakReference<StreamingSamplerSound> firstSound;
    bool enableAsyncPropertyChange = true;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulatorSamplerSound)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorSamplerSound)
};

} // namespace orva
