#pragma once

#include "engine/files/Pool.h"
#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/sampler/StreamingSamplerSound.h"
#include "engine/sampler/ZorcMonolithInfo.h"

#include <atomic>

namespace orva
{

/** The sample audio of one file handler: lets sampler sounds that name the
    same sample share one streaming sound, keeps the monoliths that sample maps
    opened, counts open sample files and reports the memory of all preload
    buffers.

    Entries are registered and searched on the sample-loading thread while
    sounds are built (voices killed); the cleaner, the pool-table view and
    getMemoryUsage() belong to the message thread, so every access to the
    entry list takes the entry lock. Change messages are delivered
    asynchronously on the message thread.
*/
class ModulatorSamplerSoundPool : public StreamingSamplerSoundPool,
                                  public SafeChangeBroadcaster,
                                  public PoolBase
{
public:
    /** Drops the entries of deleted sounds at most once per tick (300 ms). */
    class AsyncCleaner : public juce::Timer
    {
    public:
        explicit AsyncCleaner (ModulatorSamplerSoundPool& p);
        ~AsyncCleaner() override;

        void timerCallback() override;
        void request() noexcept { requested.store (true); }
        bool isRequested() const noexcept { return requested.load(); }

    private:
        ModulatorSamplerSoundPool& pool;
        std::atomic<bool> requested { false };

        JUCE_DECLARE_NON_COPYABLE (AsyncCleaner)
    };

    ModulatorSamplerSoundPool (MainController* mc, FileHandlerBase* handler);
    ~ModulatorSamplerSoundPool() override;

    /** Builds the sound pool of the handler into its pool collection's "Samples"
        slot, where it lives as long as the handler; returns it. Message thread. */
    static ModulatorSamplerSoundPool& createFor (MainController* mc, FileHandlerBase& handler);

    /** The pool in the collection of the engine's project file handler; null without one. Any thread. */
    static ModulatorSamplerSoundPool* getProjectPool (const MainController* mc);

    //==============================================================================
    // Sharing streaming sounds (loading thread)

    /** The live streaming sound of the first entry with the reference's hash
        while both reuse flags are set; null otherwise. */
    StreamingSamplerSound* findSound (const PoolReference& ref) const;

    /** Is the first entry with the reference's hash a monolith sound? False
        when there is none or its sound is gone. */
    bool isMonolithEntry (const PoolReference& ref) const;

    void registerSound (const PoolReference& ref, juce::WeakReference<StreamingSamplerSound> sound);

    /** Removes the first entry with the reference's hash. */
    void forgetReference (const PoolReference& ref);

    /** Asks the cleaner to drop dead entries at its next tick. Any thread. */
    void requestCleanup() noexcept { cleaner.request(); }

    /** Keeps only the entries whose streaming sound still exists. */
    void dropExpiredEntries();

    /** Sounds share the streaming sound of a sample file unless duplicates are allowed. */
    bool isReuseEnabled() const noexcept { return ! allowDuplicates.load(); }

    /** When on, every sound that names a sample file loads it anew (for sounds
        built from then on); a change sends the asynchronous change message.
        Any thread but the audio thread. */
    void setAllowDuplicateSamples (bool shouldAllow);
    bool areDuplicateSamplesAllowed() const noexcept { return allowDuplicates.load(); }

    //==============================================================================
    // Monoliths (loading thread)

    /** Opens the channel files and reads the sample index from the map; null
        (with the message "Error at loading sample ...") when that fails. */
    ZorcMonolithInfo::Ptr openMonolith (const juce::ValueTree& sampleMap, const juce::Array<juce::File>& channelFiles);

    /** The open monolith whose identifier equals id, both with "/" read as "_"; null when none. */
    ZorcMonolithInfo* findMonolith (const juce::Identifier& id) const;

    /** Drops every monolith that only this list holds. */
    void clearUnreferencedMonoliths();

    int getNumOpenMonoliths() const noexcept { return monoliths.size(); }

    //==============================================================================
    // Queries

    /** 0 while the sample manager preloads; else the memory of every live entry's preload. Message thread. */
    juce::int64 getMemoryUsage() const;

    /** The reference text of every entry, dead ones included, in entry order. */
    juce::StringArray getReferenceTextList() const;

    int getNumEntries() const;

    void setNotifyOnChange (bool shouldNotify) noexcept { notifyOnChange = shouldNotify; }

    //==============================================================================
    // StreamingSamplerSoundPool

    void increaseOpenHandles() override;
    void decreaseOpenHandles() override;

    //==============================================================================
    // PoolBase

    int getNumLoadedFiles() const override { return getNumEntries(); }
    PoolReference getReference (int index) const override;
    void clearData() override;
    juce::var getAdditionalData (const PoolReference&) const override { return {}; }
    juce::StringArray getTableRowText (int index) const override;
    void writeItemToOutput (juce::OutputStream&, const PoolReference&) override {}
    juce::Identifier getDirectoryId() const override { return "Samples"; }
    FileHandlerBase::SubDirectories getFileType() const override { return FileHandlerBase::Samples; }

private:
    struct Entry
    {
        PoolReference ref;
        juce::WeakReference<StreamingSamplerSound> sound;
    };

    /** Caller holds entryLock. */
    int indexOf (const PoolReference& ref) const;
    void sendChangeIfEnabled();

    AsyncCleaner cleaner { *this };
    juce::ReferenceCountedArray<ZorcMonolithInfo> monoliths;
    MainController* mainController;
    mutable juce::CriticalSection entryLock;
    juce::Array<Entry> entries;
    bool notifyOnChange = true;
    std::atomic<bool> allowDuplicates { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulatorSamplerSoundPool)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorSamplerSoundPool)
};

} // namespace orva
