/*
 * Keeps expansion packs in two owning lists, one for usable packs and one for packs kept aside
 * with an error, and moves them between the two as they are initialised and checked against the
 * allowed types. A scan, a new pack and a finished install all go through
 * createExpansionForFile(), which runs the configured creator and sets failures aside. listLock
 * guards the lists, the current expansion, the creator and the allowed types, and is released
 * before an expansion initialises or a listener is called. Changes reach listeners through the
 * notifier, which merges them into one pending level. A scan uses the creator and types in place
 * at that moment, so they must be set before it.
 */
#include "engine/files/ExpansionHandler.h"

#include <algorithm>

#include "engine/core/services/MessageWindow.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/files/PoolCollection.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/services/RegexHelpers.h"
#include "engine/core/main_controller/MainController.h"

namespace orva
{

namespace
{

// Without a message manager the answer is false, which makes scanExpansionFolder() choose the
// asynchronous notice. Asking must not create the manager, as the caller may be the sample-loading
// thread.
bool isCalledOnMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

// Comparator in the form that OwnedArray::sort() expects: a negative result puts a before b.
struct NameOrder
{
    static int compareElements (const Expansion* a, const Expansion* b)
    {
        return ExpansionHandler::compareExpansionNames (a, b);
    }
};

} // namespace

//==============================================================================
ExpansionHandler::Listener::~Listener()
{
    // Turns the weak references to this listener null, so the listener list finds no live object
    // here any more.
    masterReference.clear();
}

//==============================================================================
void ExpansionHandler::Notifier::raise (int level) noexcept
{
    auto current = pendingLevel.load();

    // A failed exchange reloads current, so the loop ends once the level is stored or another
    // thread has stored one at least as high. With 2 pending, raise (1) changes nothing; with 0
    // pending, raise (2) stores 2.
    while (current < level && ! pendingLevel.compare_exchange_weak (current, level))
    {
    }
}

void ExpansionHandler::Notifier::sendNotification (int level, juce::NotificationType type)
{
    // While disabled the notice is dropped, not postponed: the level isn't raised, so a later
    // delivery doesn't include it.
    if (! enabled)
        return;

    raise (level);

    if (type == juce::sendNotificationAsync)
        triggerAsyncUpdate();
    else if (type == juce::sendNotificationSync)
        deliver();
}

void ExpansionHandler::Notifier::deliver()
{
    // A listener that removes itself (or another) during the walk makes no one skipped;
    // one added during it is told too.
    handler.listeners.callWithoutLock ([this] (Listener& l)
    {
        // Read again for each listener, so one that changes the current expansion doesn't leave
        // the next with an outdated pointer.
        auto* current = handler.getCurrentExpansion();

        // Level 1 alone goes out as a change of the current expansion. Any other level calls
        // expansionListChanged(), whose default forwards to currentExpansionChanged(), so a
        // listener that overrides just the latter hears of both.
        if (pendingLevel.load() == 1)
            l.currentExpansionChanged (current);
        else
            l.expansionListChanged (current);
    });

    pendingLevel = 0;
}

//==============================================================================
ExpansionHandler::ExpansionHandler (MainController* mc) : ControlledObject (mc)
{
    // Until this is called again, FileBased expansions alone pass checkAllowedType(). The re-check
    // it starts finds both lists empty here and sends nothing.
    setAllowedExpansionTypes ({ Expansion::FileBased });
}

ExpansionHandler::~ExpansionHandler()
{
    {
        const juce::ScopedLock sl (listLock);
        currentExpansion = nullptr;
    }

    // Expansions write their info files and release their pools here.
    expansionList.clear();
    uninitialisedExpansions.clear();
    expansionCreator = nullptr;
    // These entries hold weak references and own nothing; the expansions they name belonged to
    // uninitialisedExpansions.
    failedExpansions.clear();
}

void ExpansionHandler::setExpansionMode (const juce::String& modeText)
{
    if (modeText == "FilesOnly")
    {
        setEnabled (true);
        setExpansionCreator (Expansion::createFolderBasedCreator (getMainController()));
    }
    else if (modeText == "Disabled")
    {
        setEnabled (false);
        // An empty result makes createExpansionForFile() answer null, so a scan in this mode adds
        // nothing. Expansions listed before stay listed.
        setExpansionCreator ([] (const juce::File&) { return std::unique_ptr<Expansion>(); });
    }

    const juce::ScopedLock sl (listLock);
    fullMode = modeText == "Full";
    // Forgetting the folder makes getExpansionFolder() work it out again on its next call.
    expansionFolder = juce::File();
}

void ExpansionHandler::setExpansionCreator (ExpansionCreator newCreator)
{
    const juce::ScopedLock sl (listLock);
    expansionCreator = std::move (newCreator);
}

bool ExpansionHandler::setAllowedExpansionTypes (const juce::Array<int>& types)
{
    {
        // The lock covers the assignment alone, because the re-check below initialises expansions
        // and that must happen with no lock held.
        const juce::ScopedLock sl (listLock);
        allowedTypes = types;
    }

    return sortOutFailedExpansions();
}

juce::Array<int> ExpansionHandler::getAllowedExpansionTypes() const
{
    const juce::ScopedLock sl (listLock);
    return allowedTypes;
}

//==============================================================================
void ExpansionHandler::addListener (Listener* l)
{
    listeners.add (l);
}

void ExpansionHandler::removeListener (Listener* l)
{
    listeners.remove (l);
}

void ExpansionHandler::sendMessageToListeners (const juce::String& text, bool isCritical)
{
    // Listeners run on the calling thread, which is the sample-loading thread during an install,
    // so they can't assume the message thread here.
    listeners.callWithoutLock ([&] (Listener& l) { l.expansionMessage (text, isCritical); });
}

void ExpansionHandler::reportStatus (const juce::String& text)
{
    if (auto* mc = getMainController())
        mc->getSampleManager().setPreloadMessage (text);

    sendMessageToListeners (text, false);
}

void ExpansionHandler::reportError (const juce::String& text)
{
    sendMessageToListeners (text, true);
}

//==============================================================================
int ExpansionHandler::getNumExpansions() const
{
    if (! isEnabled())
        return 0;

    const juce::ScopedLock sl (listLock);
    return expansionList.size();
}

Expansion* ExpansionHandler::getExpansion (int index) const
{
    // An index out of range gives null, which the search in setCurrentExpansion (name) uses as its
    // end mark. The enabled state plays no part here, unlike in getNumExpansions(). The handler
    // keeps ownership.
    const juce::ScopedLock sl (listLock);
    return expansionList[index];
}

Expansion* ExpansionHandler::getExpansionFromName (const juce::String& name) const
{
    const juce::ScopedLock sl (listLock);

    for (auto* e : expansionList)
        if (e->getName() == name)
            return e;

    return nullptr;
}

Expansion* ExpansionHandler::getExpansionFromRootFile (const juce::File& folder) const
{
    const juce::ScopedLock sl (listLock);

    for (auto* e : expansionList)
        if (e->getRootDirectory() == folder)
            return e;

    return nullptr;
}

Expansion* ExpansionHandler::getExpansionForWildcardReference (const juce::String& text) const
{
    if (! isEnabled() || ! text.startsWith ("{EXP::"))
        return nullptr;

    // Entry 1 is the captured name: "{EXP::Strings}bg.png" gives "Strings". "{EXP::}" gives an
    // empty name, which is answered with null below.
    const auto name = RegexHelpers::getMatches ("^\\{EXP::(.*)\\}", text)[1];

    if (name.isEmpty())
        return nullptr;

    const juce::ScopedLock sl (listLock);

    // Compares the "Name" property, as getExpansionNames() and setCurrentExpansion (name) do, so
    // names from that list can be used in references.
    for (auto* e : expansionList)
        if (e->getProperty ("Name") == name)
            return e;

    return nullptr;
}

juce::var ExpansionHandler::getExpansionNames() const
{
    juce::Array<juce::var> names;
    const juce::ScopedLock sl (listLock);

    for (auto* e : expansionList)
        names.add (e->getProperty ("Name"));

    return names;
}

juce::Array<ExpansionHandler::FailedExpansion> ExpansionHandler::getFailedExpansions() const
{
    const juce::ScopedLock sl (listLock);
    // The caller gets a copy whose weak references can turn null later, so each has to be checked
    // before use.
    return failedExpansions;
}

int ExpansionHandler::compareExpansionNames (const Expansion* a, const Expansion* b)
{
    // A null pointer compares as an empty name and so sorts first. Upper case comes before lower
    // case: "Zither" precedes "alto", since Z is 90 and a is 97.
    const auto nameA = a != nullptr ? a->getName() : juce::String();
    const auto nameB = b != nullptr ? b->getName() : juce::String();

    // Code-point order, case-sensitive.
    return nameA.compare (nameB);
}

//==============================================================================
Expansion* ExpansionHandler::getCurrentExpansion() const
{
    const juce::ScopedLock sl (listLock);
    return currentExpansion.get();
}

void ExpansionHandler::setCurrentExpansion (Expansion* e, juce::NotificationType type)
{
    {
        const juce::ScopedLock sl (listLock);

        // Selecting the same expansion again ends here without a notice.
        if (currentExpansion.get() == e)
            return;

        currentExpansion = e;
    }

    // Sent after the lock is released, because a synchronous notice calls the listeners before it
    // returns.
    notifier.sendNotification (1, type);
}

bool ExpansionHandler::setCurrentExpansion (const juce::String& name)
{
    {
        const juce::ScopedLock sl (listLock);

        // An empty name clears the selection just when there is one. With nothing selected it goes
        // through the search below like any other name.
        if (currentExpansion.get() != nullptr && name.isEmpty())
        {
            currentExpansion = nullptr;
            notifier.raise (1);
            notifier.trigger();
            return true;
        }

        currentExpansion = nullptr;
    }

    // Stops when getExpansion() answers null past the end. The lock is taken for one entry at a
    // time, so it isn't held when the match is made current and the notice goes out.
    for (int i = 0;; ++i)
    {
        auto* e = getExpansion (i);

        if (e == nullptr)
            return false;

        if (e->getProperty ("Name") == name)
        {
            setCurrentExpansion (e, juce::sendNotificationAsync);
            return true;
        }
    }
}

//==============================================================================
juce::File ExpansionHandler::getExpansionFolder()
{
    const juce::ScopedLock sl (listLock);

    // Full mode goes straight to the sample folder and neither reads nor fills the stored folder.
    if (fullMode)
        return FrontendHandler::getSampleFolder();

    // True on the first call, after a mode change, and when the stored folder has vanished from
    // disk, so each of these resolves the path afresh.
    if (! expansionFolder.isDirectory())
    {
        const auto appData = FrontendHandler::getAppDataDirectory();

        // Nothing is stored in this case, so the next call tries again.
        if (appData == juce::File())
            return {};

        auto folder = appData.getChildFile ("Expansions");

        if (! folder.isDirectory())
            folder.createDirectory();

        const auto link = FileHandlerBase::getLinkFileIn (folder);

        if (link.existsAsFile())
        {
            // A link that names no absolute folder here leaves the folder as it is.
            const auto target = FileHandlerBase::getFileForAbsolutePath (FileHandlerBase::readLinkFile (link));

            if (target != juce::File())
            {
                folder = target;

                // If the target can't be created, its path is still stored and returned. Callers
                // test isDirectory(), and the next call resolves the link again.
                if (! folder.isDirectory())
                    folder.createDirectory();
            }
        }

        expansionFolder = folder;
    }

    return expansionFolder;
}

// Has three outcomes. Null means that no expansion was made. A working expansion is returned
// unowned, and the caller must add it to expansionList or it leaks. A failing one is returned too,
// but uninitialisedExpansions already owns it, so callers look for it there before they add the
// pointer.
Expansion* ExpansionHandler::createExpansionForFile (const juce::File& folder)
{
    ExpansionCreator creator;

    {
        // The creator is copied so that it runs without the lock, even if another thread replaces
        // it meanwhile.
        const juce::ScopedLock sl (listLock);
        creator = expansionCreator;
    }

    if (! creator)
        return nullptr;

    auto owned = creator (folder);

    if (owned == nullptr)
        return nullptr;

    auto* e = owned.get();
    auto error = e->initialise().getErrorMessage();
    checkAllowedType (error, *e);

    if (error.isNotEmpty())
    {
        {
            const juce::ScopedLock sl (listLock);
            // The error entry and the change of owner share one lock, so another thread never sees
            // a pack kept aside without its reason.
            failedExpansions.add ({ e, error });
            uninitialisedExpansions.add (owned.release());
        }

        sendMessageToListeners (error, false);
        return e;
    }

    return owned.release();
}

void ExpansionHandler::checkAllowedType (juce::String& error, const Expansion& e) const
{
    // An initialisation error keeps its own text; the type is looked at only when initialise()
    // succeeded.
    if (error.isNotEmpty())
        return;

    const auto type = e.getExpansionType();
    bool allowed;

    {
        const juce::ScopedLock sl (listLock);
        allowed = allowedTypes.contains (type);
    }

    if (! allowed)
        error = "Trying to load a " + Expansion::getExpansionTypeName (type) + " expansion";
}

void ExpansionHandler::sortList()
{
    NameOrder order;
    const juce::ScopedLock sl (listLock);
    // The second argument keeps expansions with equal names in their present order, so repeated
    // sorting doesn't shuffle duplicates.
    expansionList.sort (order, true);
}

bool ExpansionHandler::scanExpansionFolder()
{
    const auto folder = getExpansionFolder();

    if (! folder.isDirectory())
        return false;

    // Not recursive: packs are the direct children of the expansion folder.
    auto folders = folder.findChildFiles (juce::File::findDirectories, false, "*");
    bool added = false;

    for (const auto& f : folders)
    {
        // A pack kept aside is retried by initialiseUninitialisedExpansions(),
        // not created again.
        if (getExpansionFromRootFile (f) != nullptr || isKeptAside (f))
            continue;

        // An installed pack has the archive's header as its info file.
        if (! f.getChildFile (Expansion::getInfoFileName()).existsAsFile()
            && ! f.getChildFile (Expansion::getInstalledInfoFileName()).existsAsFile())
            continue;

        if (auto* e = createExpansionForFile (f))
        {
            const juce::ScopedLock sl (listLock);

            // A pack that failed comes back as a pointer as well, but is owned by the other list.
            // Adding it here would give it two owners and delete it twice.
            if (! uninitialisedExpansions.contains (e))
            {
                expansionList.add (e);
                added = true;
            }
        }
    }

    // Sorting and notifying wait until the loop ends, so ten new packs cause one sort and one
    // notice. When the new packs all fail, there is no list notice, just the error message for
    // each.
    if (added)
    {
        sortList();
        notifier.sendNotification (2, isCalledOnMessageThread() ? juce::sendNotificationSync : juce::sendNotificationAsync);
    }

    return added;
}

bool ExpansionHandler::isKeptAside (const juce::File& folder) const
{
    const juce::ScopedLock sl (listLock);

    for (auto* e : uninitialisedExpansions)
        if (e->getRootDirectory() == folder)
            return true;

    return false;
}

void ExpansionHandler::createNewExpansion (const juce::File& folder)
{
    const auto info = folder.getChildFile (Expansion::getInfoFileName());

    // A folder that is a pack already is left untouched, before its location is even looked at.
    if (info.existsAsFile())
        return;

    // Only a direct child passes, which is also the only depth that scanExpansionFolder()
    // searches.
    if (folder.getParentDirectory() != getExpansionFolder())
    {
        showMessageWindow ("Invalid location", "An expansion must be a child folder of the expansion folder", 3);
        return;
    }

    folder.createDirectory();
    // The empty file marks the folder as a pack, so later scans recognise it. It has to exist
    // before the expansion is created for the folder.
    info.create();

    if (auto* e = createExpansionForFile (folder))
    {
        {
            const juce::ScopedLock sl (listLock);

            // The pack failed to initialise or has a type that isn't allowed. Its error has been
            // sent and it has an owner, so it isn't listed.
            if (uninitialisedExpansions.contains (e))
                return;

            expansionList.add (e);
        }

        notifier.raise (2);
        notifier.trigger();
    }
}

void ExpansionHandler::addFailed (Expansion* e, const juce::String& error, bool onlyWhenMissing)
{
    const juce::ScopedLock sl (listLock);

    // With onlyWhenMissing, an expansion that has an entry keeps its first text and gets no second
    // entry.
    if (onlyWhenMissing)
        for (const auto& f : failedExpansions)
            if (f.expansion.get() == e)
                return;

    failedExpansions.add ({ e, error });
}

bool ExpansionHandler::sortOutFailedExpansions()
{
    bool changed = false;

    // Works on a copy of the pointers, as the loop takes entries out of expansionList and
    // initialise() must run without the lock.
    juce::Array<Expansion*> listed;

    {
        const juce::ScopedLock sl (listLock);
        listed.addArray (expansionList);
    }

    for (auto* e : listed)
    {
        auto error = e->initialise().getErrorMessage();
        checkAllowedType (error, *e);

        if (error.isEmpty())
            continue;

        {
            const juce::ScopedLock sl (listLock);
            // The false argument removes the expansion without deleting it, and the next line
            // gives it its new owner under the same lock.
            expansionList.removeObject (e, false);
            uninitialisedExpansions.add (e);
        }

        addFailed (e, error, true);
        changed = true;
    }

    // This also retries the expansions moved aside just above. One that fails again has its error
    // sent to the listeners there, which is why the loop above sends none; one that now succeeds
    // returns to the list.
    const bool r = initialiseUninitialisedExpansions();

    if (changed || r)
    {
        // Any move clears the current expansion, whether or not it was the one that moved.
        setCurrentExpansion (nullptr, juce::sendNotificationAsync);
        return true;
    }

    return r;
}

bool ExpansionHandler::initialiseUninitialisedExpansions()
{
    juce::Array<Expansion*> waiting;

    {
        const juce::ScopedLock sl (listLock);
        // Copied for the same reason as in sortOutFailedExpansions(): successful entries leave
        // this list during the loop.
        waiting.addArray (uninitialisedExpansions);
    }

    bool moved = false;

    for (auto* e : waiting)
    {
        auto error = e->initialise().getErrorMessage();
        checkAllowedType (error, *e);

        if (error.isNotEmpty())
        {
            {
                const juce::ScopedLock sl (listLock);

                // The stored text follows the latest attempt, so getFailedExpansions() gives the
                // present reason and not the first one.
                for (auto& f : failedExpansions)
                    if (f.expansion.get() == e)
                        f.error = error;
            }

            sendMessageToListeners (error, false);
            continue;
        }

        // Held to the end of the iteration, so the error entry, the old owner and the new owner
        // change as one step for other threads.
        const juce::ScopedLock sl (listLock);
        failedExpansions.removeIf ([e] (const FailedExpansion& f) { return f.expansion.get() == e; });
        uninitialisedExpansions.removeObject (e, false);
        expansionList.add (e);
        moved = true;
    }

    if (moved)
    {
        sortList();
        notifier.raise (2);
        notifier.trigger();
    }

    return moved;
}

//==============================================================================
Expansion* ExpansionHandler::getExpansionForReference (const PoolReference& ref) const
{
    if (ref.getMode() != PoolReference::ExpansionFile)
        return nullptr;

    return getExpansionForWildcardReference (ref.getReferenceString());
}

ImagePool::ItemPtr ExpansionHandler::loadImageReference (const PoolReference& ref, PoolLoadMode mode)
{
    // The reference's mode isn't checked. A text that names no listed expansion, or a disabled
    // handler, gives null here and leads to the project's pool.
    FileHandlerBase* owner = getExpansionForWildcardReference (ref.getReferenceString());

    if (owner == nullptr && getMainController() != nullptr)
        owner = getMainController()->getProjectFileHandler();

    if (owner == nullptr)
        return {};

    return owner->getPoolCollection()->getImagePool()->loadEntry (ref, mode);
}

//==============================================================================
/** Installs a pack from an archive; runs while the audio is suspended. */
struct ExpansionHandler::InstallJob : private zorc::ZorcArchiver::Listener
{
    InstallJob (ExpansionHandler& h, const juce::String& n, const juce::File& a, const juce::File& s)
        : handler (h), name (n), archive (a), sampleDirectory (s)
    {
    }

    // Works in a fixed order: folders, sample link, extraction, info file, rescan. The info file
    // comes late because it is what makes a scan accept the folder, so a new pack whose extraction
    // fails isn't picked up. OK is returned on failures too; they are told through the listeners.
    SafeFunctionCall::Status run()
    {
        const auto expansionFolder = handler.getExpansionFolder().getChildFile (name);
        expansionFolder.createDirectory();

        const auto samplesFolder = expansionFolder.getChildFile (FileHandlerBase::getSubDirectoryName (FileHandlerBase::Samples));
        samplesFolder.createDirectory();

        // The pack finds its samples in its own "Samples" folder, or where the
        // link there points: every other folder needs the link. The folder
        // must exist for the link to be written.
        sampleDirectory.createDirectory();

        if (sampleDirectory != samplesFolder)
        {
            if (auto linked = FileHandlerBase::createLinkFile (samplesFolder, sampleDirectory); linked.failed())
            {
                handler.sendMessageToListeners (linked.getErrorMessage(), false);
                return SafeFunctionCall::Status::OK;
            }
        }
        else
        {
            // A link left by an earlier install would send the pack to another folder, although
            // its samples now go into its own.
            FileHandlerBase::getLinkFileIn (samplesFolder).deleteFile();
        }

        const auto headerFile = sampleDirectory.getChildFile ("header.dat");

        if (! extract())
        {
            // The archiver has told why (or was cancelled); the pack isn't made.
            headerFile.deleteFile();
            return SafeFunctionCall::Status::OK;
        }

        const auto infoFile = expansionFolder.getChildFile (Expansion::getInstalledInfoFileName());

        // The old information stays until the new one replaces it whole.
        if (WholeFileWriter::copyFile (headerFile, infoFile).wasOk() && headerFile.deleteFile())
            handler.scanExpansionFolder();
        else
            handler.sendMessageToListeners (getInfoFileErrorText(), false);

        return SafeFunctionCall::Status::OK;
    }

private:
    bool extract()
    {
        zorc::ZorcArchiver archiver (this);
        zorc::ZorcArchiver::ExtractionRequest request;
        request.overwriteMode = zorc::ZorcArchiver::OverwriteIfNewer;
        request.sourceFile = archive;
        request.targetDirectory = sampleDirectory;
        // The archiver gets pointers to this job's fields, so the job must stay alive for the
        // whole extraction. setProgress() passes the total on whenever a report arrives.
        request.fileProgress = &fileProgress;
        request.partProgress = &partProgress;
        request.totalProgress = &totalProgress;

        setProgress (0.0);
        const bool ok = archiver.extractArchive (request);
        setProgress (totalProgress);
        return ok;
    }

    void setProgress (double p)
    {
        if (auto* mc = handler.getMainController())
            mc->getSampleManager().setPreloadProgress (p);
    }

    // The archiver's total progress moves at every entry; its reports come
    // at least that often.
    void reportStatus (const juce::String& text) override
    {
        setProgress (totalProgress);
        handler.reportStatus (text);
    }

    // The text is dropped, but the call still serves to refresh the progress.
    void reportDetail (const juce::String&) override { setProgress (totalProgress); }

    void reportError (const juce::String& text) override { handler.reportError (text); }

    // Held by reference, so the handler must outlive the job.
    ExpansionHandler& handler;
    // Copies, since the job can run after installFromResourceFile() and its arguments are gone.
    const juce::String name;
    const juce::File archive, sampleDirectory;
    double fileProgress = 0, partProgress = 0, totalProgress = 0;
};

bool ExpansionHandler::installFromResourceFile (const juce::File& archive, const juce::File& sampleDirectory)
{
    auto* mc = getMainController();

    if (mc == nullptr || mc->getMainSynthChain() == nullptr || sampleDirectory == juce::File())
        return false;

    // Read on the calling thread with this handler as the archiver's listener, so a reading error
    // reaches the listeners as critical. Missing metadata gives an empty name, which the check
    // below refuses.
    const auto metadata = zorc::ZorcArchiver (this).readMetadata (archive);
    const auto name = metadata.getProperty ("Expansion", {}).toString();

    // The name becomes a folder inside the expansion folder.
    if (! isValidExpansionFolderName (name))
        return false;

    // Shared ownership lets the callback keep the job and its progress fields alive after this
    // method has returned.
    auto job = std::make_shared<InstallJob> (*this, name, archive, sampleDirectory);

    mc->getKillStateHandler().killVoicesAndCall (mc->getMainSynthChain(),
                                                 [job] (Processor*) { return job->run(); },
                                                 MainController::KillStateHandler::SampleLoadingThread);
    // True means that the installation was handed over, not that it succeeded; later failures
    // arrive as messages.
    return true;
}

//==============================================================================
bool ExpansionHandler::isValidExpansionFolderName (const juce::String& name)
{
    // Blank names and names with outer spaces are refused: "Strings 2" passes, " Strings" doesn't.
    if (name.trim().isEmpty() || name != name.trim() || name == "." || name == "..")
        return false;

    // A separator would let the name reach beyond a direct child of the expansion folder: "a/b" is
    // refused. "Vol." is refused too, since Windows drops a final dot and the folder would have
    // another name.
    if (name.containsAnyOf ("/\\:*?\"<>|") || name.endsWithChar ('.'))
        return false;

    // Refuses control characters inside the name, such as a tab (0x09). The space, 0x20, is the
    // first character allowed.
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
        if (p.getAndAdvance() < 0x20)
            return false;

    return true;
}

} // namespace orva
