/*
 * Keeps a sampler's sounds in step with a value tree that has one child node for each sound. A
 * load empties the map, swaps the tree in, finds the monolith and channel layout, and then builds
 * the sounds from the children. After that the tree is the place to edit: its listener callbacks
 * create, delete or update the matching sound, with voices killed unless syncEditMode is set. News
 * for listeners is collected in the notifier under its own lock and merged, then usually delivered
 * later on the message thread. The pool a map came from also decides which sample folder and sound
 * pool are used, so it has to be known before the tree is parsed.
 */
#include "engine/sampler/SampleMap.h"

#include "engine/files/ExpansionHandler.h"
#include "engine/files/PoolCollection.h"
#include "engine/core/threads/LockHelpers.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/core/main_controller/MainController.h"

namespace orva
{

namespace
{
const juce::Identifier saveModeId ("SaveMode");
const juce::Identifier idId ("ID");
const juce::Identifier monolithReferenceId ("MonolithReference");
const juce::Identifier monolithSplitAmountId ("MonolithSplitAmount");
const juce::Identifier micPositionsId ("MicPositions");
const juce::Identifier rrGroupAmountId ("RRGroupAmount");

// Serves as message and as marker: createSoundFromTree() puts it into the LoadingError, and the
// catch blocks compare against it to report it without a file name.
const juce::String cantFindMonolith ("Can't find monolith");

juce::StringArray getMicPositionNames (const juce::ValueTree& map)
{
    // Trimming comes before the removal of empty names, so that a blank between two separators
    // goes too: " Close; ;Far;" gives "Close" and "Far". A missing property gives an empty list.
    auto names = juce::StringArray::fromTokens (map.getProperty (micPositionsId).toString(), ";", "");
    names.trim();
    names.removeEmptyStrings();
    return names;
}

} // namespace

//==============================================================================
SampleMap::Listener::~Listener()
{
    masterReference.clear();
}

// The watcher has its own handle to the tree and stays on that tree when the map's data is pointed
// at another one. That is why the loads build a new watcher after each swap.
SampleMap::ChangeWatcher::ChangeWatcher (const juce::ValueTree& t) : tree (t)
{
    tree.addListener (this);
}

SampleMap::ChangeWatcher::~ChangeWatcher()
{
    tree.removeListener (this);
}

//==============================================================================
SampleMap::ScopedNotificationHold::ScopedNotificationHold (SampleMap& m)
    : map (m), wasHeld (m.notificationsHeld.exchange (true))
{
}

SampleMap::ScopedNotificationHold::~ScopedNotificationHold()
{
    // Only the hold that found the flag clear lifts it; a hold nested inside another leaves the
    // announcement to the outer one.
    if (wasHeld)
        return;

    // Has to be lifted before announcing, or announceSoundAdded() would only mark the news as
    // pending again.
    map.notificationsHeld.store (false);

    // Cleared when sent, so that a later hold doesn't announce the same sound again.
    if (map.notificationPending.exchange (false))
        map.announceSoundAdded();
}

//==============================================================================
FileHandlerBase* SampleMap::getProjectHandler (MainController* mc)
{
    return mc != nullptr ? mc->getProjectFileHandler() : nullptr;
}

//==============================================================================
SampleMap::SampleMap (ModulatorSampler* owner) : sampler (owner)
{
    mainController = sampler->getMainController();
    saveMode.referTo (data, saveModeId, nullptr, 0);
    data.addListener (this);
    changeWatcher = std::make_unique<ChangeWatcher> (data);
}

SampleMap::~SampleMap()
{
    data.removeListener (this);
    stopListeningToPool();
    currentMonolith = nullptr;

    if (auto* pool = getSoundPool())
        pool->clearUnreferencedMonoliths();

    masterReference.clear();
}

//==============================================================================
FileHandlerBase* SampleMap::getOwningFileHandler() const
{
    // A map loaded from an expansion's pool belongs to that expansion.
    if (auto* expansions = mainController != nullptr ? mainController->getExpansionHandler() : nullptr)
        if (expansions->isEnabled())
            if (auto* pool = currentPool.get())
                if (auto* owner = pool->getParentHandler())
                    return owner;

    return getProjectHandler (mainController);
}

// The answer changes with currentPool: for a map loaded from an expansion it is that expansion's
// pool, and after stopListeningToPool() it is the project's. Null when there is no handler or
// collection, or the data pool has another type.
ModulatorSamplerSoundPool* SampleMap::getSoundPool() const
{
    if (auto* owner = getOwningFileHandler())
        if (auto* collection = owner->getPoolCollection())
            return dynamic_cast<ModulatorSamplerSoundPool*> (collection->getDataPool (FileHandlerBase::Samples));

    return nullptr;
}

// Goes by the reference and not by the loaded map, because it runs before currentPool is set. A
// reference that matches no expansion falls back to the project's pool.
SampleMapPool* SampleMap::findSampleMapPool (const PoolReference& ref) const
{
    FileHandlerBase* handler = nullptr;

    if (auto* expansions = mainController != nullptr ? mainController->getExpansionHandler() : nullptr)
        handler = expansions->getExpansionForWildcardReference (ref.getReferenceString());

    if (handler == nullptr)
        handler = getProjectHandler (mainController);

    if (handler != nullptr)
        if (auto* collection = handler->getPoolCollection())
            return collection->getSampleMapPool();

    return nullptr;
}

// May be called repeatedly, since the second call finds no pool. Clearing currentPool also makes
// getOwningFileHandler() fall back to the project.
void SampleMap::stopListeningToPool()
{
    if (auto* p = currentPool.get())
        p->removeListener (this);

    currentPool = nullptr;
}

PoolReference SampleMap::getReference() const
{
    return sampleMapItem.getRef();
}

// The reference property wins over the map's ID, so a map can play from monolith files that carry
// another name than its own.
juce::String SampleMap::getMonolithName() const
{
    if (data.hasProperty (monolithReferenceId))
        return data.getProperty (monolithReferenceId).toString();

    return sampleMapId.toString();
}

ModulatorSamplerSound* SampleMap::getSound (int index) const
{
    return sampler->getSamplerSound (index);
}

int SampleMap::getGroupCount() const
{
    return sampler->getRRGroupAmount();
}

//==============================================================================
juce::Result SampleMap::loadFromPool (const PoolReference& ref)
{
    // Held over clearing and parsing, so that no other holder of this lock meets a half-built map.
    // clear() and parseTree() take it again on the same thread, so the lock has to allow nested
    // writes.
    SpinReadWriteLock::ScopedWriteLock sl (sampler->getSoundLock());

    clear (juce::dontSendNotification);

    // Stays ok when the reference has no pool or no valid tree: the map is then simply empty. Only
    // errors from parseTree() replace it.
    auto result = juce::Result::ok();

    if (auto* pool = findSampleMapPool (ref))
    {
        // Set before parseTree(), which looks up the monolith through getOwningFileHandler(). Set
        // later, an expansion's map would search the project's sound pool and folder first.
        currentPool = pool;
        sampleMapItem = pool->loadEntry (ref, FindOrLoadWeak);
        pool->addListener (this);

        // The pooled tree is shared by every sampler that loads it: edit a copy.
        if (auto* tree = sampleMapItem.getData())
            if (tree->isValid())
                result = parseTree (tree->createCopy());
    }

    // The watcher made by clear() is still on the empty tree, while parseTree() has since replaced
    // data.
    changeWatcher = std::make_unique<ChangeWatcher> (data);
    notifier.notifyMapChanged (juce::sendNotificationAsync);
    return result;
}

// Works on the caller's tree itself and not on a copy, so later edits of the map show up in that
// tree as well. No pool entry is kept, so getReference() gives the reference of an empty item.
juce::Result SampleMap::loadFromValueTree (const juce::ValueTree& tree)
{
    SpinReadWriteLock::ScopedWriteLock sl (sampler->getSoundLock());

    clear (juce::dontSendNotification);

    const auto result = parseTree (tree);

    stopListeningToPool();
    sampleMapItem.clear();
    sampleMapItem = {};

    changeWatcher = std::make_unique<ChangeWatcher> (data);
    notifier.notifyMapChanged (juce::sendNotificationAsync);
    return result;
}

void SampleMap::clear (juce::NotificationType n)
{
    SpinReadWriteLock::ScopedWriteLock sl (sampler->getSoundLock());

    {
        ScopedNotificationHold hold (*this);

        sampleMapItem.clear();
        sampleMapItem = {};

        replaceTree (juce::ValueTree ("samplemap"));

        // Bound to the new, empty tree: the tree of the last load may still be
        // shared with its owner and is left as it is. It reads 0 there.
        saveMode.referTo (data, saveModeId, nullptr, 0);

        sampleMapId = {};
        changeWatcher = std::make_unique<ChangeWatcher> (data);
        stopListeningToPool();
        currentMonolith = nullptr;

        sampler->sendChangeMessage();

        if (auto* pool = getSoundPool())
            pool->sendChangeMessage();
    }

    if (n != juce::dontSendNotification)
        notifier.notifyMapChanged (n);
}

// The listener is off during the swap, so changing the whole tree triggers no callback for single
// sounds, and the old sounds go before data moves on. saveMode and changeWatcher still refer to
// the old tree afterwards; the caller has to bind them anew.
void SampleMap::replaceTree (const juce::ValueTree& tree)
{
    data.removeListener (this);
    sampler->deleteAllSounds();
    notifier.notifySoundCountChanged();
    data = tree;
    data.addListener (this);
}

// The order of steps matters: resolveMonolith() reads saveMode and sampleMapId, and
// createSoundFromTree() needs the monolith it finds. When a sample fails to load, parsing stops
// there and the sounds made before it stay in the sampler.
juce::Result SampleMap::parseTree (const juce::ValueTree& tree)
{
    SpinReadWriteLock::ScopedWriteLock sl (sampler->getSoundLock());

    // every sound's reference resolves against the sample folder: its link is read once
    FrontendHandler::ScopedSampleFolderCache sampleFolder;

    replaceTree (tree);
    saveMode.referTo (data, saveModeId, nullptr, 0);

    const auto id = data.getProperty (idId).toString();
    // An Identifier must not be built from an empty string, so a map without an ID gets the null
    // one.
    sampleMapId = id.isNotEmpty() ? juce::Identifier (id) : juce::Identifier();

    resolveMonolith();

    sampler->setRRGroupAmount ((int) data.getProperty (rrGroupAmountId, 1));

    if (! sampler->isUsingStaticMatrix())
    {
        // Names decide the channel count if there are any; otherwise the first sample's children
        // do. A first sample with 3 mic children gives 3 channels, while one without children, or
        // a map without samples, gives 1.
        const auto names = getMicPositionNames (data);

        if (! names.isEmpty())
            sampler->setNumMicPositions (names);
        else
            sampler->setNumChannels (juce::jmax (1, data.getChild (0).getNumChildren()));
    }

    // every sound reads the start of its sample below, and its first streamed chunk
    // when it plays: the disk gets all those reads at once
    if (currentMonolith != nullptr && ! sampler->isPurged())
    {
        // A negative preload size stands for the whole sample and is passed on as -1. Otherwise
        // the first streamed chunk is added: a preload of 8192 with a buffer of 4096 and a scale
        // factor of 2 prefetches 16384.
        const auto preload = sampler->getEffectivePreloadSize();
        currentMonolith->prefetchSampleStarts (preload < 0 ? -1 : preload + sampler->getBufferSize() * sampler->getPreloadScaleFactor());
    }

    // Each sound made below announces itself; under the hold they become one announcement when the
    // function returns, also when it returns through a catch block.
    ScopedNotificationHold hold (*this);

    const auto numChildren = data.getNumChildren();
    auto& sampleManager = mainController->getSampleManager();

    try
    {
        for (int i = 0; i < numChildren; ++i)
        {
            // Counts the sounds finished so far: 4 children give 0, 0.25, 0.5 and 0.75.
            sampleManager.setPreloadProgress ((double) i / (double) juce::jmax (1, numChildren));
            createSoundFromTree (data.getChild (i));
        }
    }
    catch (const StreamingSamplerSound::LoadingError& e)
    {
        if (e.errorDescription == cantFindMonolith)
            return juce::Result::fail (cantFindMonolith);

        return juce::Result::fail ("Error at loading sample " + e.fileName + ": " + e.errorDescription);
    }

    sampler->updateRRGroupAmountFromSounds();

    if (! sampler->isRoundRobinEnabled())
        sampler->refreshRRMap();

    sampler->refreshMemoryUsage();
    sampler->refreshStreamingBuffers();

    return juce::Result::ok();
}

// Only save mode 2 plays from a monolith. The failing paths leave currentMonolith null, as clear()
// set it, and createSoundFromTree() then throws for the first sample, which is how the load comes
// to report the failure.
void SampleMap::resolveMonolith()
{
    if (saveMode.get() != 2)
        return;

    const auto name = getMonolithName();
    auto* pool = getSoundPool();

    if (pool != nullptr)
    {
        if (auto* open = pool->findMonolith (name))
        {
            currentMonolith = open;
            return;
        }
    }

    auto* owner = getOwningFileHandler();
    auto* project = getProjectHandler (mainController);

    // The owner's folder is searched first and the project's second. For a map of the project both
    // are the same folder, and the second search is skipped.
    const auto folderA = owner != nullptr ? owner->getFolderOfType (FileHandlerBase::Samples) : FrontendHandler::getSampleFolder();
    const auto folderB = project != nullptr ? project->getFolderOfType (FileHandlerBase::Samples) : FrontendHandler::getSampleFolder();

    if (! folderB.isDirectory())
    {
        mainController->sendOverlayMessage (OverlayMessageBroadcaster::CustomInformation, "The sample directory does not exist");
        sampler->deleteAllSounds();
        return;
    }

    const auto firstChildren = juce::jmax (1, data.getChild (0).getNumChildren());
    // The larger count wins: 2 mic children with a split amount of 3 open .ch1 to .ch3, and 4 mic
    // children without a split amount open .ch1 to .ch4.
    const auto numFiles = juce::jmax ((int) data.getProperty (monolithSplitAmountId, 0), firstChildren);
    // An ID may contain a folder path, but the files lie flat: "Strings/Long" becomes
    // "Strings_Long.ch1". The pool lookup above uses the name unchanged.
    const auto baseName = name.replaceCharacter ('/', '_');

    juce::Array<juce::File> files;

    for (int i = 1; i <= numFiles; ++i)
    {
        const auto fileName = baseName + ".ch" + juce::String (i);
        auto f = folderA.getChildFile (fileName);

        if (! f.existsAsFile() && folderA != folderB)
            f = folderB.getChildFile (fileName);

        // One missing file gives up the whole monolith, so the list handed to the pool has no gaps
        // and entry 0 is .ch1.
        if (! f.existsAsFile())
        {
            mainController->sendOverlayMessage (OverlayMessageBroadcaster::CustomInformation,
                                                "The sample " + f.getFileName() + " wasn't found");
            sampler->deleteAllSounds();
            return;
        }

        files.add (f);
    }

    // Without a static matrix the map's load sets the channels right after this,
    // and each setting builds the voices anew.
    if (sampler->isUsingStaticMatrix())
    {
        const auto firstNode = data.getChild (0);

        if (firstNode.getNumChildren() < 2)
        {
            sampler->setNumChannels (1);
        }
        else
        {
            const auto names = getMicPositionNames (data);

            // The names count only if there is one for each mic child. With 2 names for 3 children
            // the sampler falls back to a single channel.
            if (names.size() == firstNode.getNumChildren())
                sampler->setNumMicPositions (names);
            else
                sampler->setNumChannels (1);
        }
    }

    if (pool != nullptr)
        currentMonolith = pool->openMonolith (data, files);
}

void SampleMap::createSoundFromTree (const juce::ValueTree& sample)
{
    // Thrown before a sound exists, so nothing has to be taken out of the sampler again. Callers
    // have to catch LoadingError.
    if (saveMode.get() == 2 && currentMonolith == nullptr)
        throw StreamingSamplerSound::LoadingError (sample.getProperty (SampleIds::FileName).toString(), cantFindMonolith);

    ModulatorSamplerSound::Ptr sound = new ModulatorSamplerSound (this, sample, currentMonolith.get());

    {
        // The sample lock covers just the adding. Checking files and preloading come after it, so
        // the lock isn't held while samples are read.
        LockHelpers::SafeLock sl (mainController, LockHelpers::SampleLock);
        sampler->addSamplerSound (sound.get());
    }

    sound->recheckFiles();

    const auto preloadSize = sampler->getEffectivePreloadSize();
    // A ratio of 8 is three octaves up. Above that, playback uses up more than eight source frames
    // for each one played at equal sample rates, so the whole sample is preloaded; exactly 8 still
    // gets the normal preload.
    const auto wholeSample = sound->getTopKeyPitchRatio() > 8.0;

    for (int i = 0; i < sound->getNumMicSounds(); ++i)
    {
        if (auto* mic = sound->getMicSound (i))
        {
            if (wholeSample)
                mic->setPreloadSize (-1, true);
            else
                mic->setPreloadSize (preloadSize, true);
        }
    }

    sound->setReversedPlayback (sampler->isReversed());

    announceSoundAdded();
}

// Makes no sound itself: the new child triggers valueTreeChildAdded(), which does. Undoing the
// edit removes the child and so takes the sound out through valueTreeChildRemoved().
void SampleMap::appendSampleTree (const juce::ValueTree& sample)
{
    data.appendChild (sample, mainController->getControlUndoManager());
}

//==============================================================================
void SampleMap::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Only direct children of the map are sounds; a mic child inside a
    // "sample" node changes no sound list.
    if (parent != data)
        return;

    // The node is captured by value, which keeps it alive if the call runs later. Loading errors
    // are caught inside for the same reason: the code that edited the tree may no longer be there
    // to receive them.
    auto create = [child] (ModulatorSampler* s)
    {
        auto* map = s->getSampleMap();

        try
        {
            map->createSoundFromTree (child);
        }
        catch (const StreamingSamplerSound::LoadingError& e)
        {
            s->reportError (e.errorDescription == cantFindMonolith
                                ? cantFindMonolith
                                : "Error at loading sample " + e.fileName + ": " + e.errorDescription);
        }

        return true;
    };

    // In sync edit mode the sound exists when the tree edit returns, and voices aren't killed
    // first.
    if (syncEditMode)
        create (sampler);
    else
        sampler->callWithVoicesKilled (create, true);
}

void SampleMap::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != data)
        return;

    auto remove = [child] (ModulatorSampler* s)
    {
        for (int i = 0; i < s->getNumSounds(); ++i)
        {
            if (auto* sound = s->getSamplerSound (i))
            {
                // Compares node identity and not the index, which may have shifted by the time
                // this runs. Two samples with equal properties are still different nodes.
                if (sound->getData() == child)
                {
                    s->deleteSound (i);
                    break;
                }
            }
        }

        s->getSampleMap()->announceSoundRemoved (s);
        return true;
    };

    if (syncEditMode)
        remove (sampler);
    else
        sampler->callWithVoicesKilled (remove, true);
}

void SampleMap::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id)
{
    if (tree == data)
        return;

    // The child index doubles as the sound index, which relies on sound i being made from child i,
    // as parseTree() does. Nodes deeper in the tree, such as mic children, give -1 and are
    // ignored.
    const auto index = data.indexOf (tree);

    if (index < 0)
        return;

    notifier.queuePropertyChange (index, id, tree.getProperty (id));
}

void SampleMap::entryReloaded (PoolReference ref)
{
    // The listener sits on the whole pool, so reloads of other maps can arrive here as well.
    if (ref != getReference())
        return;

    sampler->callWithVoicesKilled ([ref] (ModulatorSampler* s)
    {
        s->getSampleMap()->clear (juce::dontSendNotification);
        s->loadSampleMap (ref);
        return true;
    }, true);
}

//==============================================================================
void SampleMap::addListener (Listener* l)
{
    listeners.add (l);
}

void SampleMap::removeListener (Listener* l)
{
    listeners.remove (l);
}

void SampleMap::announceSoundAdded()
{
    if (notificationsHeld.load())
    {
        notificationPending.store (true);
        return;
    }

    mainController->getLockFreeDispatcher().callOnMessageThreadAfterSuspension (sampler, [] (Dispatchable* d)
    {
        auto* s = static_cast<ModulatorSampler*> (d);

        if (auto* pool = s->getSampleMap()->getSoundPool())
            pool->sendChangeMessage();

        s->sendChangeMessage();
        s->getSampleMap()->getNotifier().notifySoundCountChanged();
        return Dispatchable::Status::OK;
    });
}

void SampleMap::announceSoundRemoved (ModulatorSampler* s)
{
    // A held removal shares the flag with held additions. The announcement sent at the end of the
    // hold also reports a changed sound count, so it covers both.
    if (notificationsHeld.load())
    {
        notificationPending.store (true);
        return;
    }

    mainController->getLockFreeDispatcher().callOnMessageThreadAfterSuspension (s, [] (Dispatchable* d)
    {
        static_cast<ModulatorSampler*> (d)->getSampleMap()->getNotifier().notifySoundCountChanged();
        return Dispatchable::Status::OK;
    });
}

//==============================================================================
SampleMap::Notifier::Notifier (SampleMap& map) : parent (map)
{
}

SampleMap::Notifier::~Notifier() = default;

void SampleMap::Notifier::notifyMapChanged (juce::NotificationType n)
{
    {
        const juce::ScopedLock sl (pendingLock);
        mapChanged = true;
        // A new map implies a new sound count, so a count message still waiting would be
        // redundant.
        soundCountChanged = false;
    }

    // Any type other than async delivers on the calling thread, before this returns.
    if (n == juce::sendNotificationAsync)
        scheduleDelivery();
    else
        deliverPending();
}

void SampleMap::Notifier::notifySoundCountChanged()
{
    {
        const juce::ScopedLock sl (pendingLock);
        soundCountChanged = true;
    }

    scheduleDelivery();
}

void SampleMap::Notifier::scheduleDelivery()
{
    if (deliveryScheduled.exchange (true))
        return;

    parent.mainController->getLockFreeDispatcher().callOnMessageThreadAfterSuspension (this, [] (Dispatchable* d)
    {
        auto* n = static_cast<Notifier*> (d);
        // Cleared before delivering, so that news raised by a listener schedules another delivery.
        // Cleared afterwards, that request would be swallowed by the exchange in
        // scheduleDelivery().
        n->deliveryScheduled.store (false);
        n->deliverPending();
        return Dispatchable::Status::OK;
    });
}

void SampleMap::Notifier::deliverPending()
{
    bool deliverMap = false, deliverCount = false;

    // Taken and cleared in one step, so news raised by a listener isn't lost.
    {
        const juce::ScopedLock sl (pendingLock);

        if (mapChanged)
        {
            deliverMap = true;
            mapChanged = false;
            soundCountChanged = false;
        }
        else if (soundCountChanged)
        {
            deliverCount = true;
            soundCountChanged = false;
        }
    }

    // One delivery handles one kind of news, with the map before the sound count before property
    // changes. Listeners are called with pendingLock released, so a slow one doesn't block threads
    // that queue news.
    if (deliverMap)
    {
        const auto ref = parent.getReference();

        parent.listeners.call ([&ref] (Listener& l) { l.onMapChanged (ref); });

        scheduleIfMorePending();
        return;
    }

    if (deliverCount)
    {
        parent.listeners.call ([] (Listener& l) { l.onSoundCountChanged(); });

        scheduleIfMorePending();
        return;
    }

    // Takes one record at a time until none is left, so changes queued by a listener during the
    // loop are delivered as well.
    for (;;)
    {
        std::unique_ptr<PendingChange> change;

        {
            const juce::ScopedLock sl (pendingLock);

            if (pendingChanges.isEmpty())
                break;

            change.reset (pendingChanges.removeAndReturn (0));
        }

        // The index is resolved only now; if the map has become shorter since, there may be no
        // sound and the change is dropped. The counted pointer keeps the sound alive while
        // listeners use it.
        ModulatorSamplerSound::Ptr sound = parent.getSound (change->index);

        if (sound == nullptr)
            continue;

        parent.listeners.call ([&] (Listener& l)
        {
            for (const auto& nv : change->values)
                l.onSoundPropertyChanged (sound.get(), nv.name, nv.value);
        });
    }
}

void SampleMap::Notifier::scheduleIfMorePending()
{
    // News that waited behind this delivery gets one of its own.
    bool more = false;

    {
        const juce::ScopedLock sl (pendingLock);
        more = mapChanged || soundCountChanged || ! pendingChanges.isEmpty();
    }

    // If a listener has already scheduled a delivery, this adds no second one.
    if (more)
        scheduleDelivery();
}

void SampleMap::Notifier::queuePropertyChange (int soundIndex, const juce::Identifier& id, const juce::var& value)
{
    ModulatorSamplerSound::Ptr sound = parent.getSound (soundIndex);

    if (sound == nullptr)
        return;

    // Deferred properties are grouped by property, with sounds and values as parallel arrays, and
    // are applied later with the voices killed. This branch returns before the immediate change
    // and the listener record below.
    if (ModulatorSamplerSound::isDeferredProperty (id))
    {
        {
            const juce::ScopedLock sl (deferredLock);

            DeferredChange* record = nullptr;

            for (auto* d : deferredChanges)
                if (d->id == id)
                    record = d;

            if (record == nullptr)
            {
                record = deferredChanges.add (new DeferredChange());
                record->id = id;
            }

            const auto i = record->sounds.indexOf (sound.get());

            // The last value wins: moving a property from 10 through 30 to 50 before the update
            // runs leaves one entry with 50, so the heavy work is done once.
            if (i >= 0)
            {
                record->values.set (i, value);
            }
            else
            {
                record->sounds.add (sound.get());
                record->values.add (value);
            }
        }

        collector.triggerAsyncUpdate();
        return;
    }

    // The sound changes at once on the calling thread; only the message to the listeners waits.
    sound->applyProperty (id, value);

    {
        const juce::ScopedLock sl (pendingLock);

        PendingChange* record = nullptr;

        for (auto* p : pendingChanges)
            if (p->index == soundIndex)
                record = p;

        if (record == nullptr)
        {
            record = pendingChanges.add (new PendingChange());
            record->index = soundIndex;
        }

        // One record for each sound index, one value for each property: setting the same property
        // to -3 and then -6 before delivery gives one callback with -6.
        record->values.set (id, value);
    }

    scheduleDelivery();
}

void SampleMap::Notifier::applyDeferredChanges()
{
    parent.sampler->callWithVoicesKilled ([] (ModulatorSampler* s)
    {
        LockHelpers::SafeLock sl (s->getMainController(), LockHelpers::SampleLock);

        auto& n = s->getSampleMap()->getNotifier();
        juce::OwnedArray<DeferredChange> changes;

        {
            const juce::ScopedLock dl (n.deferredLock);
            // The swap takes the whole list in one step. The slow work then runs without
            // deferredLock, and changes queued meanwhile land in the new list for the next update.
            changes.swapWith (n.deferredChanges);
        }

        for (auto* c : changes)
        {
            for (int i = 0; i < c->sounds.size(); ++i)
            {
                auto* sound = c->sounds.getUnchecked (i).get();

                // A sound may have been deleted, or marked for deletion, since its change was
                // queued. Values are passed on as whole numbers, so 0.7 would arrive as 0.
                if (sound != nullptr && ! sound->isDeletePending())
                    sound->applyHeavyProperty (c->id, (int) c->values[i]);
            }
        }

        return true;
    }, true);
}

} // namespace orva
