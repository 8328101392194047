/*
 * Keeps a list that pairs sample references with the streaming sounds built for them, so that
 * loading code can ask findSound() before it builds a sound and add a new one with
 * registerSound(). The entries hold weak references: a deleted sound leaves a dead entry, which
 * the timer-driven cleaner removes after requestCleanup(). Monoliths sit in a second list that
 * owns a share of them, so they stay until clearUnreferencedMonoliths() finds no other holder.
 * Cleanups, monolith changes and file handle counts send a change message, which notifyOnChange
 * can silence.
 */
#include "engine/sampler/ModulatorSamplerSoundPool.h"

#include "engine/codec/OrvaLosslessAudioFormat.h"
#include "engine/files/PoolCollection.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/main_controller/MainController.h"

namespace orva
{

namespace
{
// Lets identifiers match that differ only in this separator: "a/b" and "a_b" both become "a_b".
juce::String withUnderscores (const juce::String& s)
{
    return s.replaceCharacter ('/', '_');
}
} // namespace

ModulatorSamplerSoundPool::AsyncCleaner::AsyncCleaner (ModulatorSamplerSoundPool& p) : pool (p)
{
    startTimer (300);
}

ModulatorSamplerSoundPool::AsyncCleaner::~AsyncCleaner()
{
    stopTimer();
}

void ModulatorSamplerSoundPool::AsyncCleaner::timerCallback()
{
    // The flag is cleared before the cleanup runs, so a request that arrives during the pass is
    // kept for the next tick. Many requests within one tick cost a single pass.
    if (requested.exchange (false))
        pool.dropExpiredEntries();
}

//==============================================================================
ModulatorSamplerSoundPool::ModulatorSamplerSoundPool (MainController* mc, FileHandlerBase* handler)
    : SafeChangeBroadcaster (""), PoolBase (mc, handler), mainController (mc)
{
    afm.registerBasicFormats();
    // The format manager takes ownership of the new format; false keeps it from becoming the
    // default format.
    afm.registerFormat (new zorc::OrvaLosslessAudioFormat(), false);
}

ModulatorSamplerSoundPool::~ModulatorSamplerSoundPool()
{
    // The cleaner is declared before the entry list and its lock, so it is destroyed after them.
    // Its timer has to stop here, while everything the callback touches still exists.
    cleaner.stopTimer();
    monoliths.clear();

    {
        const juce::ScopedLock sl (entryLock);
        entries.clear();
    }

    cancelPendingNotifications();
    masterReference.clear();
}

ModulatorSamplerSoundPool& ModulatorSamplerSoundPool::createFor (MainController* mc, FileHandlerBase& handler)
{
    auto* collection = handler.getPoolCollection();

    // A second call for the same handler returns the pool that is already there and ignores mc.
    // The handler must have its pool collection by now.
    if (auto* existing = dynamic_cast<ModulatorSamplerSoundPool*> (collection->getDataPool (FileHandlerBase::Samples)))
        return *existing;

    collection->setSoundPool (std::make_unique<ModulatorSamplerSoundPool> (mc, &handler));
    return *dynamic_cast<ModulatorSamplerSoundPool*> (collection->getDataPool (FileHandlerBase::Samples));
}

ModulatorSamplerSoundPool* ModulatorSamplerSoundPool::getProjectPool (const MainController* mc)
{
    if (mc == nullptr)
        return nullptr;

    if (auto* handler = mc->getProjectFileHandler())
        if (auto* collection = handler->getPoolCollection())
            return dynamic_cast<ModulatorSamplerSoundPool*> (collection->getDataPool (FileHandlerBase::Samples));

    return nullptr;
}

void ModulatorSamplerSoundPool::setAllowDuplicateSamples (bool shouldAllow)
{
    // exchange() returns the old value, so setting the same state again sends nothing. This
    // message doesn't depend on notifyOnChange.
    if (allowDuplicates.exchange (shouldAllow) != shouldAllow)
        sendChangeMessage();
}

void ModulatorSamplerSoundPool::sendChangeIfEnabled()
{
    if (notifyOnChange)
        sendChangeMessage();
}

void ModulatorSamplerSoundPool::increaseOpenHandles()
{
    ++numOpenFileHandles;
    sendChangeIfEnabled();
}

void ModulatorSamplerSoundPool::decreaseOpenHandles()
{
    StreamingSamplerSoundPool::decreaseOpenHandles();
    sendChangeIfEnabled();
}

//==============================================================================
int ModulatorSamplerSoundPool::indexOf (const PoolReference& ref) const
{
    for (int i = 0; i < entries.size(); ++i)
        if (entries.getReference (i).ref == ref)
            return i;

    return -1;
}

StreamingSamplerSound* ModulatorSamplerSoundPool::findSound (const PoolReference& ref) const
{
    if (! isReuseEnabled())
        return nullptr;

    // The lock covers the list, not the life of the sound: the caller gets a plain pointer and
    // relies on another owner to keep the sound alive.
    const juce::ScopedLock sl (entryLock);
    const auto i = indexOf (ref);
    return i >= 0 ? entries.getReference (i).sound.get() : nullptr;
}

bool ModulatorSamplerSoundPool::isMonolithEntry (const PoolReference& ref) const
{
    const juce::ScopedLock sl (entryLock);
    const auto i = indexOf (ref);

    if (i < 0)
        return false;

    auto* s = entries.getReference (i).sound.get();
    return s != nullptr && s->isMonolithic();
}

void ModulatorSamplerSoundPool::registerSound (const PoolReference& ref, juce::WeakReference<StreamingSamplerSound> sound)
{
    const juce::ScopedLock sl (entryLock);
    // Equal references aren't merged. When one is registered twice, indexOf() finds the older
    // entry, and forgetReference() removes just that one.
    entries.add ({ ref, sound });
}

void ModulatorSamplerSoundPool::forgetReference (const PoolReference& ref)
{
    const juce::ScopedLock sl (entryLock);
    const auto i = indexOf (ref);

    if (i >= 0)
        entries.remove (i);
}

void ModulatorSamplerSoundPool::dropExpiredEntries()
{
    {
        // the rebuild and the swap are one step for the loading thread's registrations
        const juce::ScopedLock sl (entryLock);
        juce::Array<Entry> live;

        for (const auto& e : entries)
            if (e.sound.get() != nullptr)
                live.add (e);

        // The order of the survivors is kept but their indexes move: with A, a dead B and C, the
        // entry C goes from index 2 to 1.
        entries.swapWith (live);
    }

    sendChangeIfEnabled();
}

//==============================================================================
ZorcMonolithInfo::Ptr ModulatorSamplerSoundPool::openMonolith (const juce::ValueTree& sampleMap,
                                                                const juce::Array<juce::File>& channelFiles)
{
    // The list sheds its unused monoliths whenever another one is about to be opened.
    clearUnreferencedMonoliths();

    ZorcMonolithInfo::Ptr info;

    try
    {
        info = new ZorcMonolithInfo (channelFiles);
        info->fillMetadataInfo (sampleMap);
    }
    catch (const StreamingSamplerSound::LoadingError& e)
    {
        const auto message = "Error at loading sample " + e.fileName + ": " + e.errorDescription;
        if (mainController != nullptr)
        {
            mainController->getDebugLogger().logMessage (message);
            mainController->sendOverlayMessage (OverlayMessageBroadcaster::CustomInformation, message);
        }

        // A monolith without its index must not be found by the next load of
        // the same map, so it isn't kept.
        return {};
    }

    // The list now holds one reference and the returned pointer another, so the next clean-up
    // spares the monolith as long as the caller keeps its pointer.
    monoliths.add (info);
    sendChangeIfEnabled();
    return info;
}

ZorcMonolithInfo* ModulatorSamplerSoundPool::findMonolith (const juce::Identifier& id) const
{
    const auto wanted = withUnderscores (id.toString());

    for (auto* m : monoliths)
        if (withUnderscores (m->getId().toString()) == wanted)
            return m;

    return nullptr;
}

void ModulatorSamplerSoundPool::clearUnreferencedMonoliths()
{
    for (int i = 0; i < monoliths.size();)
    {
        ZorcMonolithInfo::Ptr m = monoliths[i];

        // The local pointer m counts as well: 2 means the list and m, so nobody else holds the
        // monolith, while 3 means it is in use. After a removal the next element slides into slot
        // i, hence no increment.
        if (m->getReferenceCount() == 2)
            monoliths.remove (i);
        else
            ++i;
    }

    sendChangeIfEnabled();
}

//==============================================================================
juce::int64 ModulatorSamplerSoundPool::getMemoryUsage() const
{
    // Asked before the lock is taken, so a query during preloading doesn't wait for the entry
    // list.
    if (mainController != nullptr && mainController->getSampleManager().isPreloading())
        return 0;

    juce::int64 bytes = 0;
    const juce::ScopedLock sl (entryLock);

    for (const auto& e : entries)
        if (auto* s = e.sound.get())
            bytes += (juce::int64) s->getMemoryUsage();

    return bytes;
}

juce::StringArray ModulatorSamplerSoundPool::getReferenceTextList() const
{
    juce::StringArray list;
    const juce::ScopedLock sl (entryLock);

    for (const auto& e : entries)
        list.add (e.ref.getReferenceString());

    return list;
}

int ModulatorSamplerSoundPool::getNumEntries() const
{
    const juce::ScopedLock sl (entryLock);
    return entries.size();
}

PoolReference ModulatorSamplerSoundPool::getReference (int index) const
{
    const juce::ScopedLock sl (entryLock);
    // The list can shrink between getNumEntries() and this call, so an index that is out of range
    // gives an empty reference.
    return juce::isPositiveAndBelow (index, entries.size()) ? entries.getReference (index).ref : PoolReference();
}

void ModulatorSamplerSoundPool::clearData()
{
    const juce::ScopedLock sl (entryLock);
    // Only the lookup list is emptied: the weak references don't keep sounds alive or delete them,
    // and the monolith list stays as it is.
    entries.clear();
}

juce::StringArray ModulatorSamplerSoundPool::getTableRowText (int index) const
{
    return juce::StringArray (getReference (index).getReferenceString());
}

} // namespace orva
