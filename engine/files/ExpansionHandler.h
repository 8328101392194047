#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include "engine/codec/ZorcArchiver.h"
#include "engine/files/Expansion.h"
#include "engine/files/Pool.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/WeakListenerList.h"

namespace orva
{

//==============================================================================
/** Manages the product's expansions: finds the expansion folder, scans it for
    pack folders (those holding "expansion_info.xml"), creates an Expansion for
    each through the creator the product configures, initialises it, keeps the
    ones that work in a list sorted by name and the others aside with their
    error texts, tracks a current expansion and tells listeners about changes
    on the message thread. Resolves "{EXP::name}" references for the pools,
    and installs packs from sample archives.

    Owned by the main controller. Scanning, creating and re-checking run on the
    message thread, or on the sample-loading thread from a deferred job (an
    install); never on the audio thread. The lists are guarded by a lock of
    their own, the listener list by another; no lock is held while an
    expansion initialises or a listener is called.

    @see Expansion
*/
class ExpansionHandler : public zorc::ZorcArchiver::Listener,
                         public ControlledObject
{
public:
    /** Creates an expansion for a folder, or none. */
    using ExpansionCreator = std::function<std::unique_ptr<Expansion> (const juce::File&)>;

    /** Told about changes on the message thread. Held by weak reference. */
    class Listener
    {
    public:
        virtual ~Listener();

        /** The list changed; by default tells currentExpansionChanged(). */
        virtual void expansionListChanged (Expansion* current) { currentExpansionChanged (current); }

        virtual void currentExpansionChanged (Expansion*) {}

        /** A status text or an error of an expansion or an install. Called on
            the thread that reports it. */
        virtual void expansionMessage (const juce::String&, bool /*isCritical*/) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Coalesces change notices: level 1 = the current expansion changed,
        2 = the list changed (wins over 1). */
    class Notifier : private juce::AsyncUpdater
    {
    public:
        explicit Notifier (ExpansionHandler& h) : handler (h) {}
        ~Notifier() override { cancelPendingUpdate(); }

        /** Raises the pending level; sendNotificationAsync posts a delivery,
            sendNotificationSync delivers now, anything else only keeps the
            level for the next delivery. Any thread. */
        void sendNotification (int level, juce::NotificationType type);

        /** Calls every live listener (the lock is released around each
            call), then clears the pending level. */
        void deliver();

        /** Posts a delivery. Any thread. */
        void trigger() { triggerAsyncUpdate(); }

        /** Raises the pending level to at least level. */
        void raise (int level) noexcept;

        int getPendingLevel() const noexcept { return pendingLevel.load(); }

        void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }

    private:
        void handleAsyncUpdate() override { deliver(); }

        std::atomic<bool> enabled { true };
        ExpansionHandler& handler;
        std::atomic<int> pendingLevel { 0 };
    };

    /** An expansion kept aside with the reason. */
    struct FailedExpansion
    {
        juce::WeakReference<Expansion> expansion;
        juce::String error;
    };

    /** Enabled, no creator, every type allowed. */
    explicit ExpansionHandler (MainController* mc);
    ~ExpansionHandler() override;

    //==============================================================================
    // Configuration

    /** Sets the handler up for the product's expansion mode text:
        "FilesOnly" enables it with the folder-based creator, "Disabled"
        disables it with a creator that makes nothing, "Full" leaves both as
        constructed and moves the expansion folder to the sample folder. */
    void setExpansionMode (const juce::String& modeText);

    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    bool isEnabled() const noexcept { return enabled.load(); }

    /** True for the "Full" mode, where the current expansion stands in for
        the project. */
    bool isFullMode() const noexcept { return fullMode.load(); }

    void setExpansionCreator (ExpansionCreator newCreator);

    /** Replaces the allowed types and re-checks the expansions; true when
        anything moved. */
    bool setAllowedExpansionTypes (const juce::Array<int>& types);

    /** The types an expansion may have to be listed. */
    juce::Array<int> getAllowedExpansionTypes() const;

    //==============================================================================
    // Listeners

    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** Calls expansionMessage on every live listener, in order. */
    void sendMessageToListeners (const juce::String& text, bool isCritical);

    /** Stores the text as the sample manager's preload message, then tells
        the listeners (not critical). */
    void reportStatus (const juce::String& text) override;

    /** An archive's log lines are not passed on. */
    void reportDetail (const juce::String&) override {}

    /** Tells the listeners (critical). */
    void reportError (const juce::String& text) override;

    //==============================================================================
    // The list (any thread but the audio thread)

    /** The number of listed expansions; 0 while disabled. */
    int getNumExpansions() const;

    /** The listed expansion, or null. */
    Expansion* getExpansion (int index) const;

    /** The first listed expansion whose name equals the text (case-sensitive). */
    Expansion* getExpansionFromName (const juce::String& name) const;

    Expansion* getExpansionFromRootFile (const juce::File& folder) const;

    /** The listed expansion that a "{EXP::name}..." text names; null while
        disabled or when the text names none. */
    Expansion* getExpansionForWildcardReference (const juce::String& text) const;

    /** The "Name" properties of the listed expansions, as an array value. */
    juce::var getExpansionNames() const;

    /** The expansions kept aside, with their errors. */
    juce::Array<FailedExpansion> getFailedExpansions() const;

    /** Code-point order of the two names (no data counts as empty). */
    static int compareExpansionNames (const Expansion* a, const Expansion* b);

    //==============================================================================
    // The current expansion

    Expansion* getCurrentExpansion() const;

    /** Makes e current (null clears) and notifies with the given type;
        nothing when it is current already. */
    void setCurrentExpansion (Expansion* e, juce::NotificationType type);

    /** Makes the listed expansion of that name current (asynchronous
        notice); an empty name clears the current one. False when no
        expansion has the name. */
    bool setCurrentExpansion (const juce::String& name);

    //==============================================================================
    // Folders

    /** The folder the packs live in: the application data's "Expansions"
        (created when missing), or where its "LinkWindows" file points. */
    juce::File getExpansionFolder();

    /** Creates an expansion for every new pack folder (one holding
        "expansion_info.xml" or an installed "info.oxi"); true when any was
        added. Notifies at once on the message thread, else asynchronously. */
    bool scanExpansionFolder();

    /** Makes folder a pack (an empty info file) and adds it. The folder must
        be a child of the expansion folder. Message thread. */
    void createNewExpansion (const juce::File& folder);

    /** Re-initialises every listed expansion and moves the failing ones aside;
        then retries the ones aside. True when anything changed. */
    bool sortOutFailedExpansions();

    /** Retries the expansions kept aside; true when any was listed. */
    bool initialiseUninitialisedExpansions();

    //==============================================================================
    // Pools

    /** Loads an image from the pool of the expansion the reference names, or
        from the project's image pool. */
    ImagePool::ItemPtr loadImageReference (const PoolReference& ref, PoolLoadMode mode = FindOrLoadWeak);

    /** The expansion whose folder holds the reference's resource; null for
        every other reference. */
    Expansion* getExpansionForReference (const PoolReference& ref) const;

    //==============================================================================
    /** Installs a pack from a sample archive: reads its name from the
        archive's metadata ("Expansion") and runs the installation on the
        sample-loading thread while the audio is suspended (at once when the
        audio doesn't run): the pack's folder, its "Samples" link to
        sampleDirectory, the extraction into sampleDirectory (its progress in
        the sample manager's preload progress, its texts to the listeners),
        the archive's header as the pack's "info.oxi" and a rescan. A failed
        extraction installs nothing. False when the archive can't be read,
        names no expansion or names one that can't be a folder name. */
    bool installFromResourceFile (const juce::File& archive, const juce::File& sampleDirectory);

    /** "Can't override expansion metadata file": told to the listeners (not
        critical) when the archive's header can't become the info file. */
    static juce::String getInfoFileErrorText() { return "Can't override expansion metadata file"; }

    /** Whether a text can be the folder name of a pack: not empty, no path
        separators, no "." or "..", no characters that folders can't have. */
    static bool isValidExpansionFolderName (const juce::String& name);

    Notifier& getNotifier() noexcept { return notifier; }

private:
    struct InstallJob;

    Expansion* createExpansionForFile (const juce::File& folder);
    void checkAllowedType (juce::String& error, const Expansion& e) const;
    void sortList();
    bool isKeptAside (const juce::File& folder) const;
    void addFailed (Expansion* e, const juce::String& error, bool onlyWhenMissing);

    mutable juce::CriticalSection listLock; // the expansion lists, the current expansion, the folder
    juce::Array<FailedExpansion> failedExpansions;
    juce::File expansionFolder;
    juce::Array<int> allowedTypes;
    std::atomic<bool> enabled { true };
    std::atomic<bool> fullMode { false };
    ExpansionCreator expansionCreator;

    Notifier notifier { *this };

    WeakListenerList<Listener, juce::CriticalSection> listeners;

    juce::OwnedArray<Expansion> expansionList;
    juce::OwnedArray<Expansion> uninitialisedExpansions;
    juce::WeakReference<Expansion> currentExpansion;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExpansionHandler)
};

} // namespace orva
