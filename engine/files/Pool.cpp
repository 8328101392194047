/*
 * Turns resource references into shared, reference-counted entries and tells listeners what
 * changed. A request in loadEntry() tries the shared cache of its data type, then the pool's own
 * list, and only then loads through a loader chosen by data type. Listed entries sit as weak
 * handles in allEntries, and strongEntries keeps some of them alive without a user. A strong
 * handle reports back through releaseItem() when it goes, which frees the slot once the entry has
 * died. Events pass through PoolBase, which delivers them at once or stores the latest for the
 * message thread.
 */
#include "engine/files/Pool.h"

#include "engine/codec/OrvaLosslessAudioFormat.h"
#include "engine/files/FileHandler.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/services/DebugLogger.h"
#include "engine/files/PoolResourceFile.h"
#include "engine/core/main_controller/MainController.h"
#include "platform/ImageLoading.h"

namespace orva
{

// Clears the master so that weak references to this listener read null from here on.
PoolBase::Listener::~Listener()
{
    masterReference.clear();
}

//==============================================================================
PoolBase::NotificationHold::NotificationHold (PoolBase& p, PoolEvent eventAtEnd) : event (eventAtEnd), pool (&p)
{
    // A flag, not a count: when two holds overlap, the first to end lets notifications through
    // again.
    pool->notificationsHeld = true;
}

PoolBase::NotificationHold::~NotificationHold()
{
    pool->sendDeferredChangeMessage (event);
}

//==============================================================================
PoolBase::PoolBase (MainController* mc, FileHandlerBase* parent)
    : ControlledObject (mc), parentHandler (parent), dataProvider (std::make_unique<DataProvider> (this))
{
}

PoolBase::~PoolBase()
{
    // The provider was built with a pointer to this pool, so it goes while the pool's members
    // still exist.
    dataProvider = nullptr;
    notifier.cancelPendingUpdate();
    masterReference.clear();
}

void PoolBase::addListener (Listener* l)
{
    listeners.add (l);
}

void PoolBase::removeListener (Listener* l)
{
    listeners.remove (l);
}

int PoolBase::getNumListeners() const
{
    return listeners.size();
}

// Only one event is stored. If EntryAdded and then EntryChanged are posted before the message
// thread runs, listeners get one callback, EntryChanged, with its reference.
void PoolBase::notifyChangeToListeners (PoolEvent e, juce::NotificationType n, const PoolReference& ref)
{
    const auto async = n == juce::sendNotificationAsync;

    // A dropped event isn't stored either; the hold's own event stands in for it. Synchronous
    // events pass even during a hold.
    if (async && notificationsHeld)
        return;

    {
        const juce::SpinLock::ScopedLockType sl (pendingLock);
        pendingEvent = e;
        pendingReference = ref;
    }

    if (async)
        notifier.triggerAsyncUpdate();
    else
        deliver (e, ref);
}

void PoolBase::sendDeferredChangeMessage (PoolEvent e)
{
    // Lifted before posting, so asynchronous events raised from here on count again.
    notificationsHeld = false;

    {
        const juce::SpinLock::ScopedLockType sl (pendingLock);
        pendingEvent = e;
        pendingReference = {};
    }

    notifier.triggerAsyncUpdate();
}

// Copies the pair under the lock so that event and reference belong together, then delivers with
// the lock free.
void PoolBase::Notifier::handleAsyncUpdate()
{
    PoolEvent e;
    PoolReference ref;

    {
        const juce::SpinLock::ScopedLockType sl (pool.pendingLock);
        e = pool.pendingEvent;
        ref = pool.pendingReference;
    }

    pool.deliver (e, ref);
}

void PoolBase::deliver (PoolEvent e, const PoolReference& ref)
{
    // Called without the lock: a listener may take its own locks (which other
    // threads hold while they add listeners) or add and remove listeners.
    listeners.callWithoutLock ([e, &ref] (Listener& l)
    {
        switch (e)
        {
            case EntryAdded:    l.entryAdded(); break;
            case EntryRemoved:  l.entryRemoved(); break;
            case EntryChanged:  l.entryChanged (ref); break;
            case EntryReloaded: l.entryReloaded (ref); break;
            default: break;
        }
    }, AddedDuringWalk::skipped);
}

//==============================================================================
template <typename DataType>
SharedPoolBase<DataType>::ItemPtr::ItemPtr (SharedPoolBase* p, Entry* entry, bool strong) : isStrong (strong), pool (p)
{
    // Just one of the two pointers is set. A weak handle leaves the entry's count alone and reads
    // null once the entry has died.
    if (strong)
        strongEntry = entry;
    else
        weakEntry = entry;
}

template <typename DataType>
SharedPoolBase<DataType>::ItemPtr::ItemPtr (const ItemPtr& other)
    : isStrong (other.isStrong), pool (other.pool), strongEntry (other.strongEntry), weakEntry (other.weakEntry)
{
}

template <typename DataType>
typename SharedPoolBase<DataType>::ItemPtr& SharedPoolBase<DataType>::ItemPtr::operator= (const ItemPtr& other)
{
    // Without this test, a strong handle assigned to itself would release its entry and then copy
    // the emptied state.
    if (this == &other)
        return *this;

    // Releases while pool and strongEntry still name the old entry; after the copies below, the
    // old pool could no longer be told.
    if (isStrong)
        clear();

    isStrong = other.isStrong;
    pool = other.pool;
    strongEntry = other.strongEntry;
    weakEntry = other.weakEntry;
    return *this;
}

template <typename DataType>
SharedPoolBase<DataType>::ItemPtr::~ItemPtr()
{
    // A weak handle has nothing to report. If the pool has died or doesn't list the entry, clear()
    // changes nothing and the strongEntry member drops the reference when it is destroyed.
    weakEntry = nullptr;

    if (isStrong)
        clear();
}

template <typename DataType>
typename SharedPoolBase<DataType>::Entry* SharedPoolBase<DataType>::ItemPtr::get() const noexcept
{
    return isStrong ? strongEntry.get() : weakEntry.get();
}

template <typename DataType>
PoolReference SharedPoolBase<DataType>::ItemPtr::getRef() const
{
    if (auto* e = get())
        return e->ref;

    return {};
}

// The pointer leads into the entry and adds no reference. Keep a strong handle for as long as it
// is used; through a weak one the entry may die at any release elsewhere.
template <typename DataType>
DataType* SharedPoolBase<DataType>::ItemPtr::getData() const noexcept
{
    if (auto* e = get())
        return &e->data;

    return nullptr;
}

template <typename DataType>
juce::var SharedPoolBase<DataType>::ItemPtr::getAdditionalData() const
{
    if (auto* e = get())
        return e->additionalData;

    return {};
}

template <typename DataType>
void SharedPoolBase<DataType>::ItemPtr::clear()
{
    // The pool is held weakly because handles may outlive it; with the pool gone there is no list
    // to update.
    auto* p = pool.get();

    if (p == nullptr || ! isStrong)
        return;

    // No test of the file on disk: an entry whose file was deleted must still
    // free its slot.
    if (! getRef().isValid())
        return;

    if (get() != nullptr)
        p->releaseItem (*this);
}

//==============================================================================
/** Entries of one data type that every pool of that type with the shared
    cache switched on consults. One per data type while a pool of it exists. */
template <typename DataType>
struct SharedPoolBase<DataType>::SharedCache
{
    // Returns a plain pointer without a reference of its own; loadEntry() wraps it in a strong
    // handle.
    Entry* find (juce::int64 hash) const
    {
        const juce::ScopedLock sl (lock);

        for (auto* e : entries)
            if (e->ref.getHashCode() == hash)
                return e;

        return nullptr;
    }

    // The first entry with a reference wins. Nothing is removed one by one: a cached entry stays
    // alive until the last pool of its data type releases the cache.
    void addIfNotAlreadyThere (Entry* entry)
    {
        const juce::ScopedLock sl (lock);

        for (auto* e : entries)
            if (e->ref == entry->ref)
                return;

        entries.add (entry);
    }

    // Counts one user per pool and makes the cache for the first. Each acquire() needs one
    // release(): with two pools the count goes 1, 2, 1, 0, and the cache goes at 0.
    static SharedCache* acquire()
    {
        const juce::SpinLock::ScopedLockType sl (getUseLock());

        if (getUsers()++ == 0)
            getInstance() = new SharedCache();

        return getInstance();
    }

    static void release()
    {
        // Taken out under the lock but deleted after it, because deleting the cache may free many
        // large entries and others would spin meanwhile.
        SharedCache* toDelete = nullptr;

        {
            const juce::SpinLock::ScopedLockType sl (getUseLock());

            if (--getUsers() == 0)
                std::swap (toDelete, getInstance());
        }

        delete toDelete;
    }

private:
    // These function statics belong to a template, so each data type has its own lock, count and
    // cache.
    static juce::SpinLock& getUseLock()
    {
        static juce::SpinLock l;
        return l;
    }

    static int& getUsers()
    {
        static int n = 0;
        return n;
    }

    static SharedCache*& getInstance()
    {
        static SharedCache* c = nullptr;
        return c;
    }

    // Pools of different handlers may run on different threads.
    juce::CriticalSection lock;
    juce::ReferenceCountedArray<Entry> entries;
};

//==============================================================================
namespace
{

template <typename DataType>
constexpr bool isTextType = std::is_same<DataType, SharedFileReference<juce::String>>::value;

// Looks for an existing entry / keeps a file load strongly, per load mode.
constexpr int findModes = 0x34F;
// Bit n stands for load mode n. 0x22A has bits 1, 3, 5 and 9 set: FindOrLoadStrongUncached,
// ReloadOrLoadStrong, LoadNewStrong and FindOrLoadStrong. 0x34F above has bits 0, 1, 2, 3, 6, 8
// and 9, which leaves out the three LoadNew modes. A new mode needs its bits here and a wider
// range in normalise().
constexpr int strongModes = 0x22A;

// Maps values outside 0 to 9 to LoadNewWeak, so -1 and 10 both become 4. This also keeps the shift
// in hasBit() within the width of an int.
int normalise (PoolLoadMode m) noexcept
{
    const auto v = (int) m;
    return (v < 0 || v > 9) ? (int) LoadNewWeak : v;
}

bool hasBit (int mask, int mode) noexcept
{
    return ((mask >> mode) & 1) != 0;
}

void logNotFound (MainController* mc, const PoolReference& ref)
{
    if (mc != nullptr)
        mc->getDebugLogger().logMessage (ref.getReferenceString() + " wasn't found.");
}

// Audio files longer than this are refused rather than allocated.
constexpr juce::int64 maxAudioSamples = std::numeric_limits<int>::max();
constexpr unsigned int maxAudioChannels = 64;

} // namespace

// File loaders, one per data type.
template <>
void SharedPoolBase<juce::AudioBuffer<float>>::loadFromFile (juce::InputStream* ownedStream, Entry& entry)
{
    // The reader takes over the stream, and the stream is freed even when no format accepts it.
    std::unique_ptr<juce::AudioFormatReader> reader (
        audioFormats->createReaderFor (std::unique_ptr<juce::InputStream> (ownedStream)));

    if (reader == nullptr)
        return;

    // A hostile header may claim any size.
    if (reader->numChannels == 0 || reader->numChannels > maxAudioChannels || reader->lengthInSamples < 0
        || reader->lengthInSamples > maxAudioSamples)
        return;

    // The cast can't overflow, since the length was checked against the largest int above.
    const auto length = (int) reader->lengthInSamples;
    // Filled apart from the entry: on each early return entry.data stays as it was, which on a
    // reload means the old audio survives.
    juce::AudioBuffer<float> buffer;

    try
    {
        buffer.setSize ((int) reader->numChannels, length);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }

    reader->read (&buffer, 0, length, 0, true, true);
    entry.data = std::move (buffer);
    fillMetadata (*reader, &entry.additionalData);
}

template <>
void SharedPoolBase<juce::Image>::loadFromFile (juce::InputStream* ownedStream, Entry& entry)
{
    std::unique_ptr<juce::InputStream> stream (ownedStream);

    entry.data = images::loadFrom (*stream);

    // Also puts the picture into JUCE's global image cache under the reference's hash, so a lookup
    // there by that hash finds it. A null image is kept out.
    if (entry.data.isValid())
        juce::ImageCache::addImageToCache (entry.data, entry.ref.getHashCode());

    fillMetadata (entry.data, &entry.additionalData);
}

template <>
void SharedPoolBase<juce::ValueTree>::loadFromFile (juce::InputStream* ownedStream, Entry& entry)
{
    if (auto* fileStream = dynamic_cast<juce::FileInputStream*> (ownedStream))
    {
        // The path is read before the stream is deleted. The parser opens the file itself, so the
        // stream serves only to tell a file from embedded data.
        const auto file = fileStream->getFile();
        delete ownedStream;

        // Sample maps of an expansion come from outside. The product's map is
        // some 160 KB, nested two levels.
        constexpr size_t maxSampleMapBytes = 64 * 1024 * 1024;
        // Both size and nesting depth are bounded. On failure the tree stays as it was, empty for
        // a new entry and the old map for a reload.
        auto parsed = BoundedParsing::parseXmlFile (file, { maxSampleMapBytes, BoundedParsing::defaultMaxDepth });

        if (parsed.xml != nullptr)
            entry.data = juce::ValueTree::fromXml (*parsed.xml);
        else
            juce::Logger::writeToLog ("The sample map " + file.getFullPathName().quoted() + " was not loaded: " + parsed.error);
    }
    else
    {
        // a reload of an embedded map: expanded anew, not the shared tree
        getDataProvider()->getCompressor()->reload (ownedStream, entry.data);
    }

    fillMetadata (entry.data, &entry.additionalData);
}

template <>
void SharedPoolBase<SharedFileReference<juce::MidiFile>>::loadFromFile (juce::InputStream* ownedStream, Entry& entry)
{
    std::unique_ptr<juce::InputStream> stream (ownedStream);
    // A reference into the shared object, so every copy of this SharedFileReference sees the new
    // content without being replaced.
    auto& midi = entry.data.getData();

    midi.clear();

    // A failed read may leave some tracks behind; clearing gives an empty file instead of half of
    // one.
    if (! midi.readFrom (*stream))
        midi.clear();

    fillMetadata (entry.data, &entry.additionalData);
}

template <>
void SharedPoolBase<SharedFileReference<juce::String>>::loadFromFile (juce::InputStream* ownedStream, Entry& entry)
{
    std::unique_ptr<juce::InputStream> stream (ownedStream);
    entry.data.getData() = stream->readEntireStreamAsString();
    fillMetadata (entry.data, &entry.additionalData);
}

//==============================================================================
template <typename DataType>
SharedPoolBase<DataType>::SharedPoolBase (MainController* mc, FileHandlerBase* parent)
    : PoolBase (mc, parent), sharedCache (SharedCache::acquire()), fileType (getSubDirectoryType (DataType()))
{
    if constexpr (std::is_same<DataType, juce::AudioBuffer<float>>::value)
    {
        // Made for the audio pool alone; in the others audioFormats stays null and
        // getAudioFormatManager() returns null.
        audioFormats = std::make_unique<juce::AudioFormatManager>();
        audioFormats->registerBasicFormats();
        // The manager takes ownership of the format; false means that it isn't the default one.
        audioFormats->registerFormat (new zorc::OrvaLosslessAudioFormat(), false);
    }
}

template <typename DataType>
SharedPoolBase<DataType>::~SharedPoolBase()
{
    // Must run while the pool is whole, since each strong handle let go here calls releaseItem().
    clearData();
    // clearData() ends with a posted event, which must not reach a pool that is being destroyed.
    cancelPendingNotifications();
    // Handles still held elsewhere now see no pool and merely drop their reference.
    masterReference.clear();
    strongEntries.clear();
    allEntries.clear();
    SharedCache::release();
}

// Null for a bad index as well as for a dead entry, so callers can pass the -1 of indexOf()
// straight in.
template <typename DataType>
typename SharedPoolBase<DataType>::Entry* SharedPoolBase<DataType>::getEntryOfSlot (int index) const
{
    if (! juce::isPositiveAndBelow (index, allEntries.size()))
        return nullptr;

    return allEntries.getReference (index).get();
}

template <typename DataType>
int SharedPoolBase<DataType>::indexOf (const PoolReference& ref) const
{
    for (int i = 0; i < getNumLoadedFiles(); ++i)
        if (auto* e = getEntryOfSlot (i))
            if (e->ref == ref)
                return i;

    return -1;
}

template <typename DataType>
typename SharedPoolBase<DataType>::ItemPtr SharedPoolBase<DataType>::getWeakItem (const PoolReference& ref) const
{
    const auto i = indexOf (ref);

    if (i < 0)
        return {};

    return ItemPtr (const_cast<SharedPoolBase*> (this), getEntryOfSlot (i), false);
}

// The entry is looked up first and loaded only if the mode allows it. The result is always a
// strong handle, even in the weak modes: weak means only that the pool itself doesn't keep the
// entry. With FindOrLoadWeak and one user, the entry dies with that user's handle.
template <typename DataType>
typename SharedPoolBase<DataType>::ItemPtr SharedPoolBase<DataType>::loadEntry (const PoolReference& requested,
                                                                             PoolLoadMode loadMode)
{
    constexpr bool isText = isTextType<DataType>;
    auto* provider = getDataProvider();
    auto ref = requested;

    if (provider->isEmbeddedReference (ref))
        ref = provider->createEmbeddedReference (ref);

    // A hit ends the request before the mode is looked at. Cached entries aren't in allEntries, so
    // indexOf() and the pool table don't show them.
    if (useSharedCache)
        if (auto* cached = sharedCache->find (ref.getHashCode()))
            return ItemPtr (this, cached, true);

    const auto mode = isText ? (int) FindOrLoadWeak : normalise (loadMode);

    if (hasBit (findModes, mode))
    {
        if (auto* existing = getEntryOfSlot (indexOf (ref)))
        {
            if (! isText && (mode == ReloadOrLoadWeak || mode == ReloadOrLoadStrong))
            {
                auto* stream = ref.isEmbeddedReference() ? provider->createInputStream (ref) : ref.createInputStream();

                // Tested before the entry is touched: when the source can't be opened, the listed
                // entry keeps its old data.
                if (stream == nullptr)
                {
                    logNotFound (this->getMainController(), ref);
                    return {};
                }

                // Taken before the reload so that the entry survives it and the synchronous
                // callbacks, even if a listener lets go of the other handles. The data is replaced
                // in place, so existing holders see the new content.
                ItemPtr handle (this, existing, true);
                loadFromFile (stream, *existing);
                notifyChangeToListeners (EntryReloaded, juce::sendNotificationSync, ref);
                return handle;
            }

            // The new handle raises the use count, which the pool table shows.
            notifyChangeToListeners (EntryChanged, juce::sendNotificationAsync, ref);
            return ItemPtr (this, existing, true);
        }
    }

    if (mode == FindOnly)
        return {};

    juce::ReferenceCountedObjectPtr<Entry> entry (new Entry (ref));

    if (ref.isEmbeddedReference())
    {
        auto* stream = provider->createInputStream (ref);

        if (stream == nullptr)
            return {};

        loadFromEmbedded (stream, *entry);

        // Embedded entries ignore the weak or strong part of the mode: unless the shared cache
        // takes them, they are listed and held strongly.
        if (mode != LoadNewUnlisted)
        {
            if (useSharedCache)
            {
                sharedCache->addIfNotAlreadyThere (entry.get());
            }
            else
            {
                allEntries.add (ItemPtr (this, entry.get(), false));
                strongEntries.add (ItemPtr (this, entry.get(), true));
            }
        }
    }
    else
    {
        auto* stream = ref.createInputStream();

        if (stream == nullptr)
        {
            logNotFound (this->getMainController(), ref);
            return {};
        }

        loadFromFile (stream, *entry);

        if (isText)
        {
            // Listed before it is held strongly. The temporary strong handle of the next line
            // reports its end to releaseItem(), which looks for the entry's slot in allEntries.
            allEntries.add (ItemPtr (this, entry.get(), false));
            strongEntries.add (ItemPtr (this, entry.get(), true));
        }
        else if (useSharedCache && mode != FindOrLoadStrongUncached)
        {
            sharedCache->addIfNotAlreadyThere (entry.get());
        }
        else
        {
            // Listed in every remaining mode, but kept alive by the pool only when the mode's bit
            // is in strongModes; otherwise the caller's handle is what holds it.
            allEntries.add (ItemPtr (this, entry.get(), false));

            if (hasBit (strongModes, mode))
                strongEntries.add (ItemPtr (this, entry.get(), true));
        }
    }

    // Posted last on purpose of order: the temporary strong handles above may have posted
    // EntryChanged, and the latest stored event is the one delivered.
    notifyChangeToListeners (EntryAdded, juce::sendNotificationAsync, {});
    return ItemPtr (this, entry.get(), true);
}

// Drops the handle's reference, then looks at the weak slot to learn whether that was the last
// one. With the strong list and one user the count goes from 2 to 1 and EntryChanged is sent; with
// the user alone it goes from 1 to 0, the slot reads null and is removed.
template <typename DataType>
void SharedPoolBase<DataType>::releaseItem (ItemPtr& handle)
{
    auto* entry = handle.get();

    if (entry == nullptr || ! handle.isStrong)
        return;

    // A copy, because the entry may be destroyed when the handle lets go below.
    const auto ref = entry->ref;
    int slot = -1;

    // The handle's own entry first: another entry may share its hash.
    for (int i = 0; i < allEntries.size() && slot < 0; ++i)
        if (allEntries.getReference (i).get() == entry)
            slot = i;

    // Reached when the entry was taken off the list while still held, as loadAllFilesFromFolder()
    // does. A newer live entry with the same reference may then be found, which is announced as
    // changed and keeps its slot.
    for (int i = 0; i < allEntries.size() && slot < 0; ++i)
        if (allEntries.getReference (i).getRef() == ref)
            slot = i;

    // Entries in the shared cache and unlisted ones have no slot. The handle keeps its pointer
    // here and drops it when it is destroyed or assigned.
    if (slot < 0)
        return;

    handle.strongEntry = nullptr;
    handle.isStrong = false;

    if (allEntries.getReference (slot).get() != nullptr)
    {
        notifyChangeToListeners (EntryChanged, juce::sendNotificationAsync, ref);
    }
    else
    {
        allEntries.remove (slot);
        notifyChangeToListeners (EntryRemoved, juce::sendNotificationAsync, ref);
    }
}

template <typename DataType>
void SharedPoolBase<DataType>::clearData()
{
    // The many releases below raise no events of their own; one EntryRemoved follows at the end.
    NotificationHold hold (*this, EntryRemoved);

    // Released outside the array: each release walks allEntries.
    juce::Array<ItemPtr> strong;
    strong.swapWith (strongEntries);
    strong.clear();
    // Takes off the entries that users still hold. They live on in those handles, but the pool no
    // longer finds them.
    allEntries.clear();
}

template <typename DataType>
void SharedPoolBase<DataType>::loadAllFilesFromFolder()
{
    {
        juce::Array<ItemPtr> strong;
        strong.swapWith (strongEntries);
    }

    allEntries.clear();

    // Declared before the null test, so even a pool without a handler posts one EntryAdded.
    NotificationHold hold (*this, EntryAdded);

    if (parentHandler == nullptr)
        return;

    const auto files = parentHandler->getFilesOfType (fileType);
    // Makes loadEntry() skip the shared cache both ways, so that every file is listed in this
    // pool. The old setting returns when the scope ends.
    const juce::ScopedValueSetter<bool> noCache (useSharedCache, false);

    for (const auto& f : files)
        loadEntry (PoolReference (getMainController(), f.getFullPathName(), fileType), FindOrLoadStrongUncached);
}

// Adds to what is listed instead of clearing first; entries already there are found, not loaded
// twice.
template <typename DataType>
void SharedPoolBase<DataType>::loadAllFilesFromDataProvider()
{
    NotificationHold hold (*this, EntryAdded);

    for (const auto& ref : getDataProvider()->getListOfAllEmbeddedReferences())
        loadEntry (ref, FindOrLoadStrongUncached);
}

template <typename DataType>
juce::Array<PoolReference> SharedPoolBase<DataType>::getListOfAllReferences() const
{
    juce::Array<PoolReference> refs;

    // The count is read again before each step; an entry that died in the
    // meantime can't be given out and is left out.
    for (int i = 0; i < getNumLoadedFiles(); ++i)
        if (const auto ref = getReference (i); ref.isValid())
            refs.add (ref);

    // Embedded items in the provider's order, each hash code once.
    if (auto* provider = getDataProvider())
        for (const auto& embedded : provider->getListOfAllEmbeddedReferences())
            if (! refs.contains (embedded))
                refs.add (embedded);

    return refs;
}

template <typename DataType>
int SharedPoolBase<DataType>::getNumLoadedFiles() const
{
    return allEntries.size();
}

template <typename DataType>
PoolReference SharedPoolBase<DataType>::getReference (int index) const
{
    if (auto* e = getEntryOfSlot (index))
        return e->ref;

    return {};
}

template <typename DataType>
juce::var SharedPoolBase<DataType>::getAdditionalData (const PoolReference& ref) const
{
    if (auto* e = getEntryOfSlot (indexOf (ref)))
        return e->additionalData;

    return {};
}

template <typename DataType>
juce::StringArray SharedPoolBase<DataType>::getTableRowText (int index) const
{
    return getTextDataForId (index);
}

template <typename DataType>
juce::StringArray SharedPoolBase<DataType>::getTextDataForId (int index) const
{
    auto* e = getEntryOfSlot (index);

    if (e == nullptr)
        return {};

    // 1536 bytes give "1.5 kB". The count leaves out this plain pointer: an entry in the strong
    // list with one user shows 2.
    const auto size = (double) getDataSize (&e->data) / 1024.0;
    return { e->ref.getReferenceString(), juce::String (size, 1) + " kB", juce::String (e->getReferenceCount()) };
}

// The number counts slots, while the sum takes in live entries only. Three entries of 1572864
// bytes in total give "Size: 3 (1.50 MB)".
template <typename DataType>
juce::String SharedPoolBase<DataType>::getSummaryText() const
{
    juce::int64 total = 0;

    for (int i = 0; i < getNumLoadedFiles(); ++i)
        if (auto* e = getEntryOfSlot (i))
            total += getDataSize (&e->data);

    return "Size: " + juce::String (getNumLoadedFiles()) + " (" + juce::String ((double) total / 1048576.0, 2) + " MB)";
}

template <typename DataType>
void SharedPoolBase<DataType>::writeItemToOutput (juce::OutputStream& output, const PoolReference& ref)
{
    const auto item = getWeakItem (ref);

    if (auto* e = item.get())
        getDataProvider()->getCompressor()->write (output, e->data, e->ref.getFile());
}

template <typename DataType>
juce::Identifier SharedPoolBase<DataType>::getDirectoryId() const
{
    return juce::Identifier (FileHandlerBase::getSubDirectoryName (fileType));
}

//==============================================================================
template <typename DataType>
void SharedPoolBase<DataType>::loadFromEmbedded (juce::InputStream* ownedStream, Entry& entry)
{
    getDataProvider()->getCompressor()->create (ownedStream, entry.data);
    // The metadata comes from the provider, looked up by reference, instead of being derived from
    // the data by fillMetadata().
    entry.additionalData = getDataProvider()->createAdditionalData (entry.ref);
}

// The member bodies live here, so other code can link only against these five types. A further
// type needs its own loadFromFile() above this point, plus overloads of fillMetadata(),
// getSubDirectoryType() and getDataSize().
template class SharedPoolBase<juce::AudioBuffer<float>>;
template class SharedPoolBase<juce::Image>;
template class SharedPoolBase<juce::ValueTree>;
template class SharedPoolBase<SharedFileReference<juce::MidiFile>>;
template class SharedPoolBase<SharedFileReference<juce::String>>;

} // namespace orva
