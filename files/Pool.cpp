/*
 * Keeps loaded resources in memory by reference, so that requests for the same audio file share
 * one counted entry. A load searches the entry list, reads the file without the lock when nothing
 * matches, and searches again before it adds the result. A reload swaps the entry in place and
 * then tells the weakly held listeners on the calling thread. Each controller's audio pool sits in
 * a static registry with its own lock until the controller shuts down.
 */
#include "files/Pool.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace orva
{

PoolBase::Listener::~Listener()
{
    // Turns the weak references to this listener null, so that one destroyed without a
    // removeListener call is skipped by later notices.
    masterReference.clear();
}

PoolBase::~PoolBase()
{
    masterReference.clear();
}

void PoolBase::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

void PoolBase::removeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    // Walks backwards, so that a removal doesn't shift the slots still to be visited; references
    // to deleted listeners are swept out on the way.
    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l || listeners.getReference (i).get() == nullptr)
            listeners.remove (i);
}

int PoolBase::getNumListeners() const
{
    const juce::ScopedLock sl (listenerLock);
    return listeners.size();
}

void PoolBase::notifyChangeToListeners (EventType type, const PoolReference& ref)
{
    juce::Array<juce::WeakReference<Listener>> copy;

    {
        // The lock covers only the copy: the callbacks run without it, so a slow listener doesn't
        // hold up another thread's addListener.
        const juce::ScopedLock sl (listenerLock);
        copy = listeners;
    }

    // A listener may remove itself (or others) while it is told.
    for (auto& weak : copy)
    {
        auto* l = weak.get();

        if (l == nullptr)
            continue;

        switch (type)
        {
            case Cleared:       l->poolWasCleared (this); break;
            case Changed:       l->poolWasChanged (this); break;
            case EntryChanged:  l->poolEntryChanged (ref); break;
            case EntryReloaded: l->poolEntryReloaded (ref); break;
        }
    }
}

//==============================================================================
template <typename DataType>
typename SharedPoolBase<DataType>::ManagedPtr SharedPoolBase<DataType>::loadFromReference (const PoolReference& ref,
                                                                                          LoadingType)
{
    {
        const juce::ScopedLock sl (entryLock);

        for (auto* item : entries)
            if (item->ref == ref)
                return item;
    }

    ManagedPtr item (new Item());
    item->ref = ref;

    // The file is read without entryLock, so that a long read doesn't block lookups of other
    // entries. A failed read drops the new item and leaves the pool as it was.
    if (! readData (ref, item->data, item->additionalData))
        return nullptr;

    const juce::ScopedLock sl (entryLock);

    // Another thread may have loaded it meanwhile.
    for (auto* existing : entries)
        if (existing->ref == ref)
            return existing;

    // The array holds a counted reference too, so the entry stays loaded after its callers let go.
    entries.add (item);
    return item;
}

template <typename DataType>
bool SharedPoolBase<DataType>::reloadData (const PoolReference& ref)
{
    ManagedPtr reloaded (new Item());
    reloaded->ref = ref;

    if (! readData (ref, reloaded->data, reloaded->additionalData))
        return false;

    {
        const juce::ScopedLock sl (entryLock);
        auto found = false;

        // Holders of the old entry keep it; the next load gets the new one.
        for (int i = 0; i < entries.size(); ++i)
        {
            if (entries.getUnchecked (i)->ref == ref)
            {
                entries.set (i, reloaded);
                found = true;
                break;
            }
        }

        // The fresh data is dropped when no entry matches: a reload adds nothing to the pool, and
        // no listener is told.
        if (! found)
            return false;
    }

    notifyChangeToListeners (EntryReloaded, ref);
    return true;
}

template <typename DataType>
int SharedPoolBase<DataType>::getNumLoadedFiles() const
{
    const juce::ScopedLock sl (entryLock);
    return entries.size();
}

template <>
bool SharedPoolBase<juce::AudioBuffer<float>>::readData (const PoolReference& ref, juce::AudioBuffer<float>& data,
                                                          juce::var& metadata)
{
    // Only files on disk are read here; project and expansion resources come
    // from their own pools.
    if (! ref.isAbsoluteFile())
        return false;

    const auto file = ref.getFile();

    if (! file.existsAsFile())
        return false;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max()
        || reader->numChannels == 0 || reader->numChannels > 64)
        return false;

    const auto length = (int) reader->lengthInSamples;
    data.setSize ((int) reader->numChannels, length);
    reader->read (&data, 0, length, 0, true, true);

    auto* object = new juce::DynamicObject();
    metadata = juce::var (object);
    object->setProperty ("SampleRate", reader->sampleRate);

    const auto& values = reader->metadataValues;

    // The loop properties are set only when the file reports a loop, so a reader of the metadata
    // must expect them to be absent.
    if (values.getValue ("NumSampleLoops", "0").getIntValue() > 0)
    {
        object->setProperty ("LoopEnabled", true);
        object->setProperty ("LoopStart", values.getValue ("Loop0Start", "0").getIntValue());
        object->setProperty ("LoopEnd", values.getValue ("Loop0End", "0").getIntValue());
    }

    return true;
}

// The member templates are defined in this source, so the instantiation that other sources link
// against is made here. It has to come after the readData specialisation it uses.
template class SharedPoolBase<juce::AudioBuffer<float>>;

//==============================================================================
namespace
{

juce::CriticalSection& getRegistryLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::ReferenceCountedArray<AudioSampleBufferPool>& getRegistry()
{
    static juce::ReferenceCountedArray<AudioSampleBufferPool> pools;
    return pools;
}

} // namespace

AudioSampleBufferPool::AudioSampleBufferPool (MainController* mc)
    : ControlledObject (mc, true)
{
}

AudioSampleBufferPool::~AudioSampleBufferPool() = default;

AudioSampleBufferPool::Ptr AudioSampleBufferPool::getForController (MainController* mc)
{
    if (mc == nullptr || mc->isBeingDeleted())
        return nullptr;

    // Search and insertion share one lock, so two threads asking at once for the same controller
    // get the same pool.
    const juce::ScopedLock sl (getRegistryLock());

    for (auto* p : getRegistry())
        if (p->getMainController() == mc)
            return p;

    Ptr pool (new AudioSampleBufferPool (mc));
    getRegistry().add (pool);
    return pool;
}

void AudioSampleBufferPool::onControllerShutdown()
{
    // The last holder deletes the pool; entries live on with their holders.
    const Ptr keepAlive (this);
    // Declared after keepAlive and so released before it: if that was the last reference, the pool
    // is deleted with the registry unlocked.
    const juce::ScopedLock sl (getRegistryLock());
    getRegistry().removeObject (this);
}

} // namespace orva
