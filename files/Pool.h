#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "files/PoolReference.h"
#include "ov_core/MainController.h"

namespace orva
{

/** Base of the typed resource pools: the listener list and the change notice. */
class PoolBase
{
public:
    /** Told about pool events on the message thread (or on the thread that
        caused them, for synchronous notices). Held by weak reference. */
    class Listener
    {
    public:
        virtual ~Listener();

        /** Event 0: every entry was dropped. */
        virtual void poolWasCleared (PoolBase*) {}

        /** Event 1: entries were added. */
        virtual void poolWasChanged (PoolBase*) {}

        /** Event 2: an entry changed. */
        virtual void poolEntryChanged (PoolReference) {}

        /** Event 3: an entry was read again from its source. */
        virtual void poolEntryReloaded (PoolReference) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    enum EventType
    {
        Cleared = 0,
        Changed = 1,
        EntryChanged = 2,
        EntryReloaded = 3
    };

    PoolBase() = default;
    virtual ~PoolBase();

    /** Adds the listener unless it is there. Any thread but the audio thread. */
    void addListener (Listener* l);

    /** Removes every entry of the listener. Any thread but the audio thread. */
    void removeListener (Listener* l);

    int getNumListeners() const;

    /** Tells every live listener about an event, now, on the calling thread. */
    void notifyChangeToListeners (EventType type, const PoolReference& ref);

private:
    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PoolBase)
    JUCE_DECLARE_NON_COPYABLE (PoolBase)
};

//==============================================================================
/** A pool of shared, reference-counted resources of one type, loaded by
    reference. Entries stay alive while anyone holds them.

    Loading reads files: never on the audio thread.
*/
template <typename DataType>
class SharedPoolBase : public PoolBase
{
public:
    /** One pooled resource with the metadata its source carried. */
    struct Item : public juce::ReferenceCountedObject
    {
        PoolReference ref;
        DataType data;
        juce::var additionalData;
    };

    using ManagedPtr = juce::ReferenceCountedObjectPtr<Item>;

    enum LoadingType
    {
        LoadAndCacheWeak = 0 // load, or reuse a loaded entry
    };

    SharedPoolBase() = default;
    ~SharedPoolBase() override = default;

    /** The entry for the reference: a loaded one when there is one, else read
        from the source. Null when the source can't be read. */
    ManagedPtr loadFromReference (const PoolReference& ref, LoadingType type = LoadAndCacheWeak);

    /** Reads a loaded entry again from its source and tells the listeners
        (event 3). False when the entry isn't loaded or can't be read. */
    bool reloadData (const PoolReference& ref);

    int getNumLoadedFiles() const;

private:
    static bool readData (const PoolReference& ref, DataType& data, juce::var& metadata);

    juce::CriticalSection entryLock;
    juce::ReferenceCountedArray<Item> entries;

    JUCE_DECLARE_NON_COPYABLE (SharedPoolBase)
};

/** The audio-file pool. Metadata of an entry: "SampleRate", and "LoopEnabled",
    "LoopStart", "LoopEnd" (inclusive) when the file carries a loop. */
class AudioSampleBufferPool : public SharedPoolBase<juce::AudioBuffer<float>>,
                              public ControlledObject,
                              public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AudioSampleBufferPool>;

    /** The audio-file pool of a main controller, created on first use. The
        engine lets go of it when it shuts down; a caller that still holds the
        pointer keeps it alive until it lets go too. Null while the controller
        is being deleted. Any thread but the audio thread. */
    static Ptr getForController (MainController* mc);

    ~AudioSampleBufferPool() override;

private:
    explicit AudioSampleBufferPool (MainController* mc);

    void onControllerShutdown() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSampleBufferPool)
};

} // namespace orva
