#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include "engine/files/PoolReference.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/WeakListenerList.h"

namespace orva
{

class FileHandlerBase;

/** A shared holder of a MIDI file or a text: copies share one object, so a
    reload is seen through every copy. Copy on any thread. */
template <typename DataType>
class SharedFileReference
{
public:
    struct SharedObject : public juce::ReferenceCountedObject
    {
        DataType data;
        juce::String id; // the MIDI file's identifier
    };

    /** A fresh, empty object. */
    SharedFileReference() : object (new SharedObject()) {}

    DataType& getData() noexcept { return object->data; }
    const DataType& getData() const noexcept { return object->data; }

    juce::String getId() const { return object->id; }
    void setId (const juce::String& newId) { object->id = newId; }

    SharedObject* getObject() const noexcept { return object.get(); }

private:
    juce::ReferenceCountedObjectPtr<SharedObject> object;
};

/** How a pool treats a request (see SharedPoolBase::loadEntry). A value above 9
    behaves like LoadNewWeak. */
enum PoolLoadMode : int
{
    FindOrLoadWeak = 0,
    FindOrLoadStrongUncached = 1,
    ReloadOrLoadWeak = 2,
    ReloadOrLoadStrong = 3,
    LoadNewWeak = 4,
    LoadNewStrong = 5,
    FindOnly = 6,
    LoadNewUnlisted = 7,
    FindOrLoadWeakAlternate = 8,
    FindOrLoadStrong = 9
};

//==============================================================================
/** Common base of the resource pools of a file handler: the listener channel,
    the data provider of the embedded resources and a type-free view of the
    pool's content (for pool tables and the resource-file writer).

    Notifications may be raised on any thread but the audio thread;
    asynchronous ones are delivered on the message thread.
*/
class PoolBase : public ControlledObject
{
public:
    /** Reads embedded resources and writes pool resource files; defined in
        engine/files/PoolResourceFile.h. The pools call isEmbeddedReference(),
        createEmbeddedReference(), createInputStream(), createAdditionalData(),
        getListOfAllEmbeddedReferences() and getCompressor(), whose
        write (OutputStream&, const T&, const File&) and
        create (InputStream* owned, T&) encode and decode one item. */
    class DataProvider;

    enum PoolEvent : int
    {
        EntryAdded = 0,
        EntryRemoved = 1,
        EntryChanged = 2,
        EntryReloaded = 3
    };

    /** Told about pool changes. Held by weak reference; the callbacks run
        without the pool's listener lock. */
    class Listener
    {
    public:
        virtual ~Listener();

        virtual void entryAdded() {}
        virtual void entryRemoved() {}
        virtual void entryChanged (PoolReference) {}
        virtual void entryReloaded (PoolReference) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Drops asynchronous notifications while it exists; posts one event at
        its end. */
    class NotificationHold
    {
    public:
        NotificationHold (PoolBase& pool, PoolEvent eventAtEnd);
        ~NotificationHold();

    private:
        PoolEvent event;
        PoolBase* pool;

        JUCE_DECLARE_NON_COPYABLE (NotificationHold)
    };

    PoolBase (MainController* mc, FileHandlerBase* parent);
    ~PoolBase() override;

    /** Any thread but the audio thread. */
    void addListener (Listener* l);

    /** Any thread but the audio thread. */
    void removeListener (Listener* l);

    /** Number of registered listeners, dead ones included. */
    int getNumListeners() const;

    /** Stores the event and reference and delivers them: on the message
        thread for sendNotificationAsync (coalesced; dropped while a hold
        exists), otherwise at once on the calling thread. */
    void notifyChangeToListeners (PoolEvent e, juce::NotificationType n, const PoolReference& ref);

    /** Ends a hold: posts the event asynchronously with the empty reference. */
    void sendDeferredChangeMessage (PoolEvent e);

    DataProvider* getDataProvider() const noexcept { return dataProvider.get(); }
    FileHandlerBase* getParentHandler() const noexcept { return parentHandler; }

    /** Keeps new entries in the shared cache of the data type. Set by the pool
        collection. */
    void setUseSharedCache (bool shouldUse) noexcept { useSharedCache = shouldUse; }
    bool isUsingSharedCache() const noexcept { return useSharedCache; }

    //==============================================================================
    // The type-free view; the calling thread must be the one that uses the pool.

    virtual int getNumLoadedFiles() const = 0;

    /** The empty reference when out of range or dead. */
    virtual PoolReference getReference (int index) const = 0;

    virtual void clearData() = 0;

    /** Void when the reference isn't listed. */
    virtual juce::var getAdditionalData (const PoolReference& ref) const = 0;

    /** Reference text, size in kB and reference count; empty when out of range. */
    virtual juce::StringArray getTableRowText (int index) const = 0;

    /** Writes one listed entry through the data provider's compressor;
        nothing when it isn't listed or alive. */
    virtual void writeItemToOutput (juce::OutputStream& output, const PoolReference& ref) = 0;

    virtual juce::Identifier getDirectoryId() const = 0;

    /** The sub-directory type the pool loads from. */
    virtual FileHandlerBase::SubDirectories getFileType() const = 0;

protected:
    /** Drops a pending asynchronous delivery (pools call it when they die). */
    void cancelPendingNotifications() { notifier.cancelPendingUpdate(); }

    bool useSharedCache = false;
    FileHandlerBase* parentHandler;

private:
    struct Notifier : public juce::AsyncUpdater
    {
        explicit Notifier (PoolBase& p) : pool (p) {}
        ~Notifier() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override;
        PoolBase& pool;
    };

    void deliver (PoolEvent e, const PoolReference& ref);

    Notifier notifier { *this };
    std::atomic<bool> notificationsHeld { false };
    juce::SpinLock pendingLock; // notifying threads and the message thread
    PoolEvent pendingEvent = EntryAdded;
    PoolReference pendingReference;

    WeakListenerList<Listener, juce::CriticalSection> listeners;

    std::unique_ptr<DataProvider> dataProvider;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PoolBase)
    JUCE_DECLARE_NON_COPYABLE (PoolBase)
};

//==============================================================================
/** One loaded resource of a pool, reference-counted and weakly referenceable.
    Its count includes every strong handle, the pool's strong list and the
    shared cache. */
template <typename DataType>
class PoolEntry : public juce::ReferenceCountedObject
{
public:
    explicit PoolEntry (const PoolReference& r) : ref (r) {}
    ~PoolEntry() override { masterReference.clear(); }

    PoolReference ref;
    DataType data;
    juce::var additionalData;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (PoolEntry)
    JUCE_DECLARE_NON_COPYABLE (PoolEntry)
};

//==============================================================================
/** The typed resource pool: turns references into shared entries, loading
    from files or embedded data on first use. Instantiated for
    juce::AudioBuffer<float>, juce::Image, juce::ValueTree,
    SharedFileReference<juce::MidiFile> and SharedFileReference<juce::String>.

    The pool takes no lock: one thread at a time (message thread, loading
    thread or scripting thread; never the audio thread) may use it.
*/
template <typename DataType>
class SharedPoolBase : public PoolBase
{
public:
    using Entry = PoolEntry<DataType>;

    /** A strong (keeps the entry alive) or weak handle to an entry. Letting go
        of a strong handle tells its pool. Copy and destroy on any thread, but
        release the last strong handle of a listed entry on a thread that may
        use the pool. */
    class ItemPtr
    {
    public:
        /** The empty handle. */
        ItemPtr() = default;
        ItemPtr (SharedPoolBase* pool, Entry* entry, bool strong);
        ItemPtr (const ItemPtr& other);
        ItemPtr& operator= (const ItemPtr& other);
        ~ItemPtr();

        Entry* get() const noexcept;

        /** The default reference without a live entry. */
        PoolReference getRef() const;

        /** Null without a live entry. */
        DataType* getData() const noexcept;

        /** Void without a live entry. */
        juce::var getAdditionalData() const;

        bool isStrongHandle() const noexcept { return isStrong; }

        /** Lets go of a strong hold through the pool. */
        void clear();

    private:
        friend class SharedPoolBase;

        bool isStrong = true;
        juce::WeakReference<SharedPoolBase> pool;
        juce::ReferenceCountedObjectPtr<Entry> strongEntry;
        juce::WeakReference<Entry> weakEntry;
    };

    SharedPoolBase (MainController* mc, FileHandlerBase* parent);
    ~SharedPoolBase() override;

    /** A strong handle to the entry of the reference, or the empty handle when
        nothing could be found or loaded. The text pool ignores the mode. */
    ItemPtr loadEntry (const PoolReference& ref, PoolLoadMode loadMode = FindOrLoadWeak);

    /** A weak handle to the listed entry with the reference's hash; never loads. */
    ItemPtr getWeakItem (const PoolReference& ref) const;

    /** Index of the first listed entry with the reference's hash, or -1;
        counts the entries through getNumLoadedFiles(). */
    int indexOf (const PoolReference& ref) const;

    /** The pool table's row of an entry: its reference text, its size
        (getDataSize() / 1024 with one decimal, then " kB") and its use count;
        empty when the index is out of range or the entry has gone. */
    juce::StringArray getTextDataForId (int index) const;

    /** "Size: " + the number of listed entries + " (" + their summed sizes
        (getDataSize()) in MB with two decimals + " MB)". */
    juce::String getSummaryText() const;

    /** Called by ItemPtr::clear(). */
    void releaseItem (ItemPtr& handle);

    /** Reloads the pool from the handler's sub-folder (every file listed and
        held strongly). */
    void loadAllFilesFromFolder();

    /** Loads every embedded item (strongly held). */
    void loadAllFilesFromDataProvider();

    /** Every reference the pool can give out: the listed entries in their
        order, then the embedded items that aren't listed, in the data
        provider's order; each hash code once. Same thread rule as the pool. */
    juce::Array<PoolReference> getListOfAllReferences() const;

    /** Audio-file pool only: the format manager of the audio loader. */
    juce::AudioFormatManager* getAudioFormatManager() noexcept { return audioFormats.get(); }

    int getNumLoadedFiles() const override;
    PoolReference getReference (int index) const override;
    void clearData() override;
    juce::var getAdditionalData (const PoolReference& ref) const override;
    juce::StringArray getTableRowText (int index) const override;
    void writeItemToOutput (juce::OutputStream& output, const PoolReference& ref) override;
    juce::Identifier getDirectoryId() const override;
    FileHandlerBase::SubDirectories getFileType() const override { return fileType; }

private:
    struct SharedCache;

    Entry* getEntryOfSlot (int index) const;
    void loadFromFile (juce::InputStream* ownedStream, Entry& entry);
    void loadFromEmbedded (juce::InputStream* ownedStream, Entry& entry);

    SharedCache* sharedCache = nullptr;
    juce::Array<ItemPtr> allEntries;
    juce::Array<ItemPtr> strongEntries;
    FileHandlerBase::SubDirectories fileType;
    std::unique_ptr<juce::AudioFormatManager> audioFormats;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SharedPoolBase)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedPoolBase)
};

using AudioSampleBufferPool = SharedPoolBase<juce::AudioBuffer<float>>;
using ImagePool = SharedPoolBase<juce::Image>;
using SampleMapPool = SharedPoolBase<juce::ValueTree>;
using MidiFilePool = SharedPoolBase<SharedFileReference<juce::MidiFile>>;
using TextPool = SharedPoolBase<SharedFileReference<juce::String>>;

//==============================================================================
// Metadata of loaded data, written into an entry's additional data (an
// existing object is extended, otherwise a new one is made). Defined in
// engine/files/PoolMetadata.cpp.

void fillMetadata (const juce::AudioFormatReader& reader, juce::var* additionalData);
void fillMetadata (const juce::Image& image, juce::var* additionalData);
void fillMetadata (const juce::ValueTree& sampleMap, juce::var* additionalData);
void fillMetadata (const SharedFileReference<juce::MidiFile>& midi, juce::var* additionalData);
void fillMetadata (const SharedFileReference<juce::String>& text, juce::var* additionalData);

// Sub-directory type and size (as shown in the pool tables) per data type.
// Defined in engine/files/PoolMetadata.cpp.

FileHandlerBase::SubDirectories getSubDirectoryType (const juce::AudioBuffer<float>&);
FileHandlerBase::SubDirectories getSubDirectoryType (const juce::Image&);
FileHandlerBase::SubDirectories getSubDirectoryType (const juce::ValueTree&);
FileHandlerBase::SubDirectories getSubDirectoryType (const SharedFileReference<juce::MidiFile>&);
FileHandlerBase::SubDirectories getSubDirectoryType (const SharedFileReference<juce::String>&);

juce::int64 getDataSize (const juce::AudioBuffer<float>* data);
juce::int64 getDataSize (const juce::Image* data);
juce::int64 getDataSize (const juce::ValueTree* data);
juce::int64 getDataSize (const SharedFileReference<juce::MidiFile>* data);
juce::int64 getDataSize (const SharedFileReference<juce::String>* data);

} // namespace orva
