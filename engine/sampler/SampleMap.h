#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "engine/files/Pool.h"
#include "engine/core/threads/Dispatchable.h"
#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/core/services/UpdateDispatcher.h"
#include "engine/core/services/WeakListenerList.h"
#include "engine/sampler/ZorcMonolithInfo.h"

#include <atomic>
#include <memory>

namespace orva
{

class ModulatorSampler;
class ModulatorSamplerSound;
class ModulatorSamplerSoundPool;

/** The sample map of one sampler: a "samplemap" tree whose "sample" children
    each become one sampler sound. Loads the tree from the sample-map pool or
    from the sampler's state, finds and opens the monolith of a monolith map,
    keeps the sounds in step with later edits of the tree and tells its
    listeners what changed.

    Loads and clears run on the sample-loading thread (or wherever the
    kill-state handler allows changes) and hold the sampler's sound lock for
    writing. Tree edits may come from any thread but the audio thread; they
    reach the sounds through the sampler's kill-voices gate. Listeners are
    called on the message thread.
*/
class SampleMap : public SafeChangeListener,
                  public PoolBase::Listener,
                  public juce::ValueTree::Listener
{
public:
    /** Told on the message thread what changed in the map. Held by weak reference. */
    class Listener
    {
    public:
        virtual ~Listener();

        /** A new map was loaded or the map was cleared; ref is empty when it didn't come from a pool. */
        virtual void onMapChanged (PoolReference ref) = 0;

        virtual void onSoundPropertyChanged (ModulatorSamplerSound* /*sound*/, const juce::Identifier& /*id*/, const juce::var& /*value*/) {}

        virtual void onSoundCountChanged() {}

        /** Not called by the map so far. */
        virtual void onMapSettingsChanged() {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Remembers whether the tree was edited since it was built. Build and
        destroy it on the thread that owns the tree. */
    class ChangeWatcher : public juce::ValueTree::Listener
    {
    public:
        explicit ChangeWatcher (const juce::ValueTree& tree);
        ~ChangeWatcher() override;

        bool wasChanged() const noexcept { return changed.load(); }

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { changed.store (true); }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changed.store (true); }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changed.store (true); }

    private:
        juce::ValueTree tree;
        std::atomic<bool> changed { false };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChangeWatcher)
    };

    /** Applies property changes of "sample" nodes to the sounds (heavy ones
        batched, with voices killed, on the loading thread) and tells the
        listeners, coalescing what accumulates until the message thread runs.
        queuePropertyChange() on the editing thread; deliveries on the message
        thread (or the caller's for a synchronous notifyMapChanged()).
    */
    class Notifier : public Dispatchable
    {
    public:
        explicit Notifier (SampleMap& map);
        ~Notifier() override;

        void notifyMapChanged (juce::NotificationType n);
        void notifySoundCountChanged();
        void queuePropertyChange (int soundIndex, const juce::Identifier& id, const juce::var& value);

        /** Posts one delivery job to the message thread unless one is posted. */
        void scheduleDelivery();

        /** Delivers one kind of news: map change, else count change, else the pending property changes. */
        void deliverPending();

        /** Applies the batched heavy properties through the kill-voices gate. Message thread. */
        void applyDeferredChanges();

        /** Suspends or resumes the timer of the heavy-property batch. Message thread. */
        void suspendCollector (bool shouldBeSuspended) { collector.suspendTimer (shouldBeSuspended); }

        bool isDeliveryScheduled() const noexcept { return deliveryScheduled.load(); }

    private:
        struct Collector : public LockfreeAsyncUpdater
        {
            explicit Collector (Notifier& n) : notifier (n) {}
            void handleAsyncUpdate() override { notifier.applyDeferredChanges(); }
            Notifier& notifier;
        };

        void scheduleIfMorePending();

        struct PendingChange
        {
            int index;
            juce::NamedValueSet values;
        };

        struct DeferredChange
        {
            juce::ReferenceCountedArray<ModulatorSamplerSound> sounds;
            juce::Array<juce::var> values;
            juce::Identifier id;
        };

        Collector collector { *this };
        juce::CriticalSection pendingLock;
        juce::OwnedArray<PendingChange> pendingChanges;
        juce::CriticalSection deferredLock;
        juce::OwnedArray<DeferredChange> deferredChanges;
        std::atomic<bool> deliveryScheduled { false };
        bool mapChanged = false;        // under pendingLock
        bool soundCountChanged = false; // under pendingLock
        SampleMap& parent;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Notifier)
    };

    /** An empty map of the sampler. */
    explicit SampleMap (ModulatorSampler* sampler);
    ~SampleMap() override;

    //==============================================================================
    // Loading (sample-loading thread, or where the kill-state handler allows changes)

    /** Loads a deep copy of the pooled map. A monolith map whose monolith
        can't be opened stops the load: the result then fails with
        "Can't find monolith" (the cause was already shown as overlay
        message). Never throws. */
    juce::Result loadFromPool (const PoolReference& ref);

    /** Loads a tree kept in the sampler's state; the map shares it with the
        caller. Fails like loadFromPool(). Never throws. */
    juce::Result loadFromValueTree (const juce::ValueTree& tree);

    /** Deletes every sound and starts an empty map; the previous tree is not written to. */
    void clear (juce::NotificationType n);

    /** Appends a "sample" node; its sound is built through the kill-voices gate. */
    void appendSampleTree (const juce::ValueTree& sample);

    /** Builds and appends the sound of one "sample" node. Throws
        StreamingSamplerSound::LoadingError ("Can't find monolith") when a
        monolith map has no open monolith. Loading thread. */
    void createSoundFromTree (const juce::ValueTree& sample);

    //==============================================================================
    // Queries (any thread but the audio thread)

    juce::ValueTree getTree() const { return data; }
    juce::Identifier getMapId() const noexcept { return sampleMapId; }
    juce::String getMonolithName() const;
    int getSaveMode() const noexcept { return saveMode.get(); }
    bool isMonolith() const noexcept { return getSaveMode() == 2; }
    ZorcMonolithInfo* getCurrentMonolith() const noexcept { return currentMonolith.get(); }

    /** The reference of the loaded pool entry; the empty reference otherwise. */
    PoolReference getReference() const;

    ModulatorSamplerSound* getSound (int index) const;
    int getGroupCount() const;
    ModulatorSampler* getSampler() const noexcept { return sampler; }

    FileHandlerBase* getOwningFileHandler() const;
    ModulatorSamplerSoundPool* getSoundPool() const;

    bool hasUnsavedChanges() const noexcept { return changeWatcher != nullptr && changeWatcher->wasChanged(); }
    void setSynchronousEdits (bool shouldBeSynchronous) noexcept { syncEditMode = shouldBeSynchronous; }
    bool hasSynchronousEdits() const noexcept { return syncEditMode; }

    //==============================================================================
    // Listeners and announcements

    void addListener (Listener* l);
    void removeListener (Listener* l);
    Notifier& getNotifier() noexcept { return notifier; }

    void announceSoundAdded();
    void announceSoundRemoved (ModulatorSampler* sampler);

    //==============================================================================
    /** The first missing sample of one sample map in the folder; empty when
        nothing is missing. Monolith maps check their channel files on disk,
        other maps the files of their samples (or of their microphone
        children) against existingFiles. Any thread but the audio thread. */
    static juce::String checkSampleReferences (MainController* mc, const juce::ValueTree& sampleMap,
                                               const juce::File& sampleFolder, const juce::StringArray& existingFiles);

    //==============================================================================
    /** The engine's project file handler (its pool collection holds the sound pool); null without one. Any thread. */
    static FileHandlerBase* getProjectHandler (MainController* mc);

    //==============================================================================
    void changeListenerCallback (SafeChangeBroadcaster*) override {}
    void entryChanged (PoolReference) override {}
    void entryReloaded (PoolReference ref) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

private:
    friend class Notifier;

    /** Holds notifications back for its lifetime. */
    struct ScopedNotificationHold
    {
        explicit ScopedNotificationHold (SampleMap& m);
        ~ScopedNotificationHold();
        SampleMap& map;
        bool wasHeld;
    };

    juce::Result parseTree (const juce::ValueTree& tree);
    void replaceTree (const juce::ValueTree& tree);
    void resolveMonolith();
    void stopListeningToPool();
    SampleMapPool* findSampleMapPool (const PoolReference& ref) const;

    std::atomic<bool> notificationsHeld { false };
    std::atomic<bool> notificationPending { false };
    bool syncEditMode = false;

    std::unique_ptr<ChangeWatcher> changeWatcher;
    Notifier notifier { *this };
    SampleMapPool::ItemPtr sampleMapItem;
    juce::ValueTree data { "samplemap" };
    ModulatorSampler* sampler;
    MainController* mainController = nullptr;
    juce::CachedValue<int> saveMode;
    juce::WeakReference<PoolBase> currentPool;
    WeakListenerList<Listener, juce::CriticalSection> listeners;
    ZorcMonolithInfo::Ptr currentMonolith;
    juce::Identifier sampleMapId;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampleMap)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleMap)
};

} // namespace orva
