/*
 * Finds the folder for a resource kind, follows and writes the link files that redirect such
 * folders, and checks sample maps against the files on disk. In the base class
 * updateSubDirectories() resolves the types into a table that getFolderOfType() and
 * getFilesOfType() answer from, so they find nothing until it has run. FrontendHandler answers
 * from the application-data folder and its own link instead. checkAllSampleReferences() records
 * whether samples are there, and applySampleAvailability() then passes that on to the host and the
 * samplers. Handlers share the replaceable dialogs, kept behind a lock, and a per-thread sample
 * folder cache.
 */
#include "engine/files/FileHandler.h"

#include "engine/files/PoolCollection.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/core/main_controller/SampleManager.h"
#include "platform/PlatformServices.h"
#include "engine/core/main_controller/MainController.h"

#include <memory>

namespace orva
{

namespace
{

// Readers and writers of links share this name, in resource sub-folders and in the
// application-data folder alike; changing it orphans the links already on disk.
const char* const linkFileName = "LinkWindows";

// A link file holds one path; anything larger is not a link and isn't read.
constexpr juce::int64 maxLinkFileSize = 64 * 1024;

// Both spellings are listed because file patterns are matched case-sensitively on platforms whose
// file names are case-sensitive.
const char* const audioFilePattern = "*.wav;*.aif;*.aiff;*.zorc;*.flac;*.WAV;*.AIF;*.AIFF;*.ZORC;*.FLAC";

// Asking must not create a message manager as a side effect, so without one the answer is no. A
// thread that holds the message manager's lock counts as the message thread.
bool isOnMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && (mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager());
}

FileHandlerBase::Dialogs makeDefaultDialogs()
{
    FileHandlerBase::Dialogs d;

    // The plain boxes, which need the message thread; elsewhere (and
    // without a screen) the answer is Cancel, at once.
    d.askOkCancel = [] (const juce::String& title, const juce::String& message, int iconKind, std::function<void (bool)> answered)
    {
        // When no box can be put up, the callback is still answered here: resolveFolderOfType()
        // keeps its askingForFolder flag set until an answer arrives.
        if (! isOnMessageThread() || ! askPlainOkCancel (title, message, iconKind == 2 ? 2 : 1, answered))
            answered (false);
    };

    d.chooseFolder = [] (const juce::String& title, std::function<void (const juce::File&)> chosen)
    {
        // A default File is the sign for "cancelled", so this ends the question just as a
        // dismissed chooser does.
        if (! isOnMessageThread() || ! choosePlainFolder (title, chosen))
            chosen ({});
    };

    return d;
}

juce::CriticalSection& getDialogLock()
{
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static juce::CriticalSection lock;
    return lock;
}

// The reference is unprotected: hold getDialogLock() for as long as it is used.
FileHandlerBase::Dialogs& getDialogStorage()
{
    static FileHandlerBase::Dialogs dialogs = makeDefaultDialogs();
    return dialogs;
}

// Hands out a copy, so a question runs without the lock, and replacing the dialogs meanwhile
// doesn't destroy the functions being called.
FileHandlerBase::Dialogs getDialogs()
{
    const juce::ScopedLock sl (getDialogLock());
    return getDialogStorage();
}

// Relies on AudioFiles being the first enumerator and numSubDirectories the last; it catches
// integers cast to the enumeration.
bool isValidType (FileHandlerBase::SubDirectories type)
{
    return type >= FileHandlerBase::AudioFiles && type < FileHandlerBase::numSubDirectories;
}

juce::Array<juce::File> findFilesBelow (const juce::File& folder, const juce::String& pattern)
{
    if (! folder.isDirectory())
        return {};

    // noCycles: a symlink loop below the folder must not recurse forever.
    return folder.findChildFiles (juce::File::findFiles, true, pattern, juce::File::FollowSymlinks::noCycles);
}

} // namespace

//==============================================================================
void FileHandlerBase::setDialogs (Dialogs newDialogs)
{
    const juce::ScopedLock sl (getDialogLock());
    auto defaults = makeDefaultDialogs();

    // Callers invoke both functions without testing them, and calling an empty std::function
    // throws, so gaps are filled with the defaults.
    if (! newDialogs.askOkCancel)
        newDialogs.askOkCancel = defaults.askOkCancel;

    if (! newDialogs.chooseFolder)
        newDialogs.chooseFolder = defaults.chooseFolder;

    getDialogStorage() = std::move (newDialogs);
}

void FileHandlerBase::resetDialogs()
{
    const juce::ScopedLock sl (getDialogLock());
    getDialogStorage() = makeDefaultDialogs();
}

// The collection receives this handler before the table is constructed and while
// getRootDirectory() is still pure virtual, so its constructor may keep the pointer but must not
// call back. For the same reason the table isn't filled here; updateSubDirectories() has to be
// called on the finished object.
FileHandlerBase::FileHandlerBase (MainController* mc)
    : ControlledObject (mc), pool (std::make_unique<PoolCollection> (mc, this))
{
}

FileHandlerBase::~FileHandlerBase()
{
    // Members are destroyed in reverse order of declaration, which would take the table away
    // before the pool. Resetting the pool first lets it still use the handler's table while it
    // shuts down.
    pool = nullptr;
    subDirectories.clear();
}

juce::File FileHandlerBase::getFolderOfType (SubDirectories type) const
{
    for (const auto& row : subDirectories)
        if (row.type == type)
            return row.file;

    return {};
}

juce::Array<FileHandlerBase::SubDirectories> FileHandlerBase::getSubDirectoryTypes() const
{
    juce::Array<SubDirectories> types;

    for (int i = 0; i < numSubDirectories; ++i)
        types.add ((SubDirectories) i);

    return types;
}

void FileHandlerBase::updateSubDirectories()
{
    subDirectories.clearQuick();
    subDirectories.minimiseStorageOverheads();

    const auto root = getRootDirectory();

    for (auto t : getSubDirectoryTypes())
    {
        // The type's row doesn't exist yet while this runs, so a folder the user picks during the
        // call has to come back as the return value. The link test comes afterwards because such
        // an answer may itself write a link.
        auto folder = resolveFolderOfType (t);
        const bool isReference = root != juce::File() && isValidType (t)
                                 && getLinkFileIn (root.getChildFile (getSubDirectoryName (t))).existsAsFile();

        subDirectories.add ({ t, isReference, folder });
    }
}

// Tries the link file first, then the sub-folder itself, then a symbolic link in its place. A link
// text that is empty, relative or otherwise not understood is passed over and the plain sub-folder
// is used.
juce::File FileHandlerBase::resolveFolderOfType (SubDirectories type)
{
    const auto root = getRootDirectory();

    // A default root would make the sub-folder a child of "/".
    if (root == juce::File() || ! isValidType (type))
        return {};

    const auto sub = root.getChildFile (getSubDirectoryName (type));
    const auto link = getLinkFileIn (sub);

    if (link.existsAsFile())
    {
        const auto content = readLinkFile (link);

        if (isAbsolutePathOnAnyPlatform (content))
        {
            // A path of another platform gives a default File: "C:\Kits" passes the test above on
            // macOS, but names nothing there, so the user is asked just as for a deleted folder.
            const auto target = getFileForAbsolutePath (content);

            if (target != juce::File() && target.exists())
                return target;

            // One question at a time: every type of the table resolves through here.
            if (askingForFolder)
                return target;

            // Set before asking, because the answer may come inside the call and clear it. A
            // replacement dialog must answer in the end, or later missing folders are returned
            // without a question.
            askingForFolder = true;
            const auto dialogs = getDialogs();
            // The answer may arrive after the handler was deleted; the callbacks then find a null
            // pointer and do nothing.
            juce::WeakReference<ControlledObject> self (this);

            // A folder chosen before this call returns (an answer given at once) is
            // returned; one chosen later goes into the table's row of the type.
            auto inCall = std::make_shared<bool> (true);
            // Shared, not plain locals, since the callbacks can outlive this function's stack
            // frame.
            auto chosenInCall = std::make_shared<juce::File>();

            dialogs.askOkCancel ("Missing Sample Folder",
                                 "The sample relocation folder does not exist. Press OK to choose a new location or Cancel to ignore this.",
                                 1, [self, dialogs, type, inCall, chosenInCall] (bool ok)
            {
                if (! ok)
                {
                    if (auto* h = static_cast<FileHandlerBase*> (self.get()))
                        h->askingForFolder = false;

                    return;
                }

                dialogs.chooseFolder ("Redirect sample folder to the following location",
                                      [self, type, inCall, chosenInCall] (const juce::File& chosen)
                {
                    auto* h = static_cast<FileHandlerBase*> (self.get());

                    if (h == nullptr)
                        return;

                    // Cleared before looking at the choice, so a cancelled chooser also allows the
                    // next question.
                    h->askingForFolder = false;

                    if (chosen == juce::File())
                        return;

                    // used for now even when the link can't be kept
                    if (auto linked = h->linkSampleFolder (chosen); linked.failed())
                        juce::Logger::writeToLog ("The sample folder's link was not written: " + linked.getErrorMessage());

                    // During the call the result travels through the return value, as the row may
                    // not exist yet; afterwards the row is the one place left to put it.
                    if (*inCall)
                        *chosenInCall = chosen;
                    else
                        h->useFolderOfType (type, chosen);
                });
            });

            *inCall = false;
            // With the question still open or declined, the missing target is returned, so callers
            // must be ready for a folder that doesn't exist.
            return *chosenInCall != juce::File() ? *chosenInCall : target;
        }

        // The placeholder begins with "{", which the absolute-path test rejects, so it gets this
        // far. The result is a default File when the product has no sample folder link.
        if (content.contains ("{GLOBAL_SAMPLE_FOLDER}"))
            return FrontendHandler::getSampleFolder();
    }

    if (sub.isDirectory())
        return sub;

    // Reached when there is no folder under that name: either nothing exists or a symbolic link
    // leads to no folder.
    if (sub.isSymbolicLink() || ! sub.exists())
    {
        const auto target = sub.getNativeLinkedTarget();

        // A relative link target is not turned into a File, since that would be resolved against
        // the working folder; the sub-folder's own path is returned instead.
        if (sub.isSymbolicLink() && juce::File::isAbsolutePath (target))
            return juce::File (target);

        // A missing sub-folder is returned as a path and not created, so callers have to test it.
        return sub;
    }

    // Something other than a folder has the name, for example a plain file called "Samples".
    return {};
}

juce::Result FileHandlerBase::linkSampleFolder (const juce::File& target)
{
    const auto root = getRootDirectory();

    if (root == juce::File())
        return juce::Result::fail ("There is no folder to link the samples from");

    return createLinkFile (root.getChildFile (getSubDirectoryName (Samples)), target);
}

juce::Array<juce::File> FileHandlerBase::getFilesOfType (SubDirectories type) const
{
    auto files = findFilesBelow (getFolderOfType (type), getFilePatternForType (type));

    // The patterns let hidden companions such as "._kick.wav" through. The test looks at the
    // file's own name, not at the folders above it.
    files.removeIf ([] (const juce::File& f) { return f.getFileName().startsWithChar ('.'); });
    return files;
}

//==============================================================================
juce::String FileHandlerBase::getSubDirectoryName (SubDirectories type)
{
    switch (type)
    {
        case AudioFiles:           return "AudioFiles/";
        case Images:               return "Images/";
        case SampleMaps:           return "SampleMaps/";
        case MidiFiles:            return "MidiFiles/";
        case UserPresets:          return "UserPresets/";
        case Samples:              return "Samples/";
        case Scripts:              return "Scripts/";
        case Binaries:             return "Binaries/";
        case Presets:              return "Presets/";
        case XmlPresetBackups:     return "XmlPresetBackups/";
        case AdditionalSourceCode: return "AdditionalSourceCode/";
        case Documentation:        return "Documentation/";
        case numSubDirectories:
        // getChildFile() with an empty name yields the root itself, so test a type with
        // isValidType() before building a path from this.
        default:                   return {};
    }
}

juce::String FileHandlerBase::getFilePatternForType (SubDirectories type)
{
    switch (type)
    {
        case AudioFiles:           return audioFilePattern;
        case Images:               return "*.jpg;*.png;*.PNG;*.JPG";
        case SampleMaps:           return "*.xml";
        case MidiFiles:            return "*.mid;*.MID";
        case UserPresets:          return "*.preset";
        case Samples:              return audioFilePattern;
        case Scripts:              return "*.js";
        case Binaries:             return "*.*";
        case Presets:              return "*.oip";
        case XmlPresetBackups:     return "*.xml";
        case AdditionalSourceCode: return "*.*";
        case Documentation:        return "*.*";
        case numSubDirectories:
        default:                   return "*.*";
    }
}

bool FileHandlerBase::isAbsoluteWindowsPath (const juce::String& text)
{
    // The length test guards the index. "C:kick.wav" counts too, as no slash is required after the
    // colon.
    return text.startsWithChar ('\\') || (text.length() >= 2 && text[1] == ':');
}

bool FileHandlerBase::isAbsolutePathOnAnyPlatform (const juce::String& text)
{
    // Damaged UTF-8 breaks the framework's string operations; it names no path.
    if (text.startsWithChar ('{') || ! BoundedParsing::isValidUtf8 (text))
        return false;

    return text.substring (1).startsWith (":\\")
           || text.startsWithChar ('/')
           || isAbsoluteWindowsPath (text);
}

juce::String FileHandlerBase::getReferenceTail (const juce::String& text)
{
    // Stored references are written with Windows semantics: a drive or
    // "\" path keeps only its file name, on every platform.
    if (isAbsoluteWindowsPath (text))
    {
        // "D:\Kit\Snare\s1.wav" becomes "D:/Kit/Snare/s1.wav" and gives "s1.wav". Without any
        // slash, as in "C:kick.wav", the whole text is returned.
        const auto slashed = text.replaceCharacter ('\\', '/');
        return slashed.fromLastOccurrenceOf ("/", false, false);
    }

    auto t = text;

    if (isAbsolutePathOnAnyPlatform (text))
    {
        t = text.replaceCharacter ('\\', '/');

        juce::StringArray parts;
        parts.addTokens (t, "/", {});

        // The leading slash yields an empty first part: "/Kits/Snare/s1.wav" splits into four
        // parts and gives "Snare/s1.wav". "/s1.wav" has two and is returned unchanged further
        // down.
        if (parts.size() > 2)
            return parts[parts.size() - 2] + "/" + parts[parts.size() - 1];
    }

    // Strips a leading wildcard alone, so "{PROJECT_FOLDER}Snare/s1.wav" gives "Snare/s1.wav",
    // while braces inside a name such as "kit{a}.wav" stay.
    if (! t.containsChar ('}') || ! t.startsWithChar ('{'))
        return t;

    return t.fromFirstOccurrenceOf ("}", false, false);
}

juce::File FileHandlerBase::getFileForAbsolutePath (const juce::String& text)
{
    if (text.isEmpty() || ! BoundedParsing::isValidUtf8 (text) || ! juce::File::isAbsolutePath (text))
        return {};

    return juce::File (text);
}

juce::File FileHandlerBase::getLinkFileIn (const juce::File& folder)
{
    // Keeps a missing folder recognisable: callers compare the result with a default File instead
    // of getting a link path below nowhere.
    if (folder == juce::File())
        return {};

    return folder.getChildFile (linkFileName);
}

juce::String FileHandlerBase::readLinkFile (const juce::File& linkFile)
{
    // The size is tested before loading, so a huge file of this name isn't pulled into memory.
    if (! linkFile.existsAsFile() || linkFile.getSize() > maxLinkFileSize)
        return {};

    // A text editor ends the line it saves; no folder's name ends in a line break.
    auto path = linkFile.loadFileAsString();

    // Handles "\n", "\r\n" and several in a row. Trailing spaces are kept, because a folder's name
    // may end in one.
    while (path.endsWithChar ('\n') || path.endsWithChar ('\r'))
        path = path.dropLastCharacters (1);

    return path;
}

juce::Result FileHandlerBase::createLinkFile (const juce::File& folder, const juce::File& target)
{
    const auto link = getLinkFileIn (folder);

    if (link == juce::File())
        return juce::Result::fail ("There is no folder for the link file");

    if (link.existsAsFile())
    {
        // A target that isn't a folder is a request to remove the link, and that happens without a
        // question.
        if (! target.isDirectory())
            return link.deleteFile() ? juce::Result::ok() : juce::Result::fail ("Can't remove " + link.getFullPathName());

        // Off the message thread the answer is taken as OK.
        if (isOnMessageThread())
        {
            // Replaced once the user agrees, which may be later: a failure then is told.
            getDialogs().askOkCancel ("Already there", "Link redirect file exists. Do you want to replace it?", 2,
                                      [folder, target] (bool ok)
            {
                if (! ok)
                    return;

                // Everything is tested again here, since the target may have vanished while the
                // box was open; in that case the old link stays.
                if (auto written = writeLinkIn (folder, target); written.failed())
                    showMessageWindowAsync ("Link not written", written.getErrorMessage(), 3, {});
            });

            // Success here means the question was put, not that the link has been replaced.
            return juce::Result::ok();
        }
    }

    return writeLinkIn (folder, target);
}

juce::Result FileHandlerBase::writeLinkIn (const juce::File& folder, const juce::File& target)
{
    const auto link = getLinkFileIn (folder);

    if (link == juce::File())
        return juce::Result::fail ("There is no folder for the link file");

    // Without a folder to point to there is nothing to write, which counts as success:
    // createLinkFile() has already dealt with removal.
    if (! target.isDirectory())
        return juce::Result::ok();

    // The sub-folder may not exist yet when it is redirected, and the link file needs it as its
    // parent.
    if (auto made = folder.createDirectory(); made.failed())
        return juce::Result::fail ("Can't create " + folder.getFullPathName() + ": " + made.getErrorMessage());

    return writeLinkFile (link, target);
}

juce::Result FileHandlerBase::writeLinkFile (const juce::File& linkFile, const juce::File& target)
{
    const auto path = target.getFullPathName();

    if (auto written = WholeFileWriter::writeText (linkFile, path, true); written.failed())
        return written;

    // Compared through readLinkFile() because later lookups read it the same way; a path that its
    // trimming or size limit would change is reported now.
    if (readLinkFile (linkFile) != path)
        return juce::Result::fail ("The link file " + linkFile.getFullPathName() + " doesn't read back as " + path);

    return juce::Result::ok();
}

// Changes nothing when the table has no row of that type.
void FileHandlerBase::useFolderOfType (SubDirectories type, const juce::File& folder)
{
    for (auto& row : subDirectories)
        if (row.type == type)
            row.file = folder;
}

//==============================================================================
FrontendHandler::FrontendHandler (MainController* mc)
    : FileHandlerBase (mc)
{
}

FrontendHandler::~FrontendHandler() = default;

juce::File FrontendHandler::getAppDataDirectory()
{
    auto f = platform::getAppDataFolder();

    if (f != juce::File() && ! f.isDirectory())
        f.createDirectory();

    return f;
}

juce::File FrontendHandler::getAudioFilesFolder()
{
    const auto appData = getAppDataDirectory();

    if (appData == juce::File())
        return {};

    auto f = appData.getChildFile ("AudioFiles");

    if (! f.isDirectory())
        f.createDirectory();

    return f;
}

// Spelled with a space, unlike the table's "UserPresets/", so a path built from
// getSubDirectoryName() is a different folder. It isn't created here.
juce::File FrontendHandler::getUserPresetFolder()
{
    const auto appData = getAppDataDirectory();
    return appData == juce::File() ? juce::File() : appData.getChildFile ("User Presets");
}

// This link lies directly in the application-data folder, whereas linkSampleFolder() writes one
// inside the "Samples/" sub-folder.
juce::File FrontendHandler::getSampleFolderLinkFile()
{
    return getLinkFileIn (getAppDataDirectory());
}

bool FrontendHandler::hasSampleFolderLink()
{
    return getSampleFolderLinkFile().existsAsFile();
}

namespace
{
// One chain of caches per thread, so no lock is needed and a cache has no effect on lookups made
// by other threads.
thread_local FrontendHandler::ScopedSampleFolderCache* currentSampleFolderCache = nullptr;
}

FrontendHandler::ScopedSampleFolderCache::ScopedSampleFolderCache()
    : previous (currentSampleFolderCache)
{
    currentSampleFolderCache = this;
}

// Restores the enclosing cache, which is right only if caches end in reverse order on the thread
// that made them; use them as local variables.
FrontendHandler::ScopedSampleFolderCache::~ScopedSampleFolderCache()
{
    currentSampleFolderCache = previous;
}

// Nested scopes defer to the first one, so an inner scope neither reads the link again nor ends
// the caching when it closes.
FrontendHandler::ScopedSampleFolderCache* FrontendHandler::ScopedSampleFolderCache::getOutermost() noexcept
{
    auto* cache = currentSampleFolderCache;

    while (cache != nullptr && cache->previous != nullptr)
        cache = cache->previous;

    return cache;
}

namespace
{
juce::File readSampleFolderLink()
{
    const auto link = FrontendHandler::getSampleFolderLinkFile();

    if (! link.existsAsFile())
        return {};

    // A relative or foreign path must not land relative to the working folder.
    auto f = FileHandlerBase::getFileForAbsolutePath (FileHandlerBase::readLinkFile (link));

    // Creation can fail, for example on a drive that isn't connected, so the result may still not
    // be a folder; checkSampleReferences() tests for that.
    if (f != juce::File() && ! f.isDirectory())
        f.createDirectory();

    return f;
}
} // namespace

juce::File FrontendHandler::getSampleFolder()
{
    auto* cache = ScopedSampleFolderCache::getOutermost();

    if (cache == nullptr)
        return readSampleFolderLink();

    // A separate flag is needed because a default File is a valid answer: without it, a missing
    // link would be looked up again on each call.
    if (! cache->resolved)
    {
        cache->folder = readSampleFolderLink();
        cache->resolved = true;
    }

    return cache->folder;
}

juce::Result FrontendHandler::setSampleFolder (const juce::File& folder)
{
    // Makes the next lookup in this thread's scope read the new link. Caches alive on other
    // threads keep their old answer until they end.
    if (auto* cache = ScopedSampleFolderCache::getOutermost())
        cache->resolved = false;

    const auto link = getSampleFolderLinkFile();

    if (link == juce::File())
        return juce::Result::fail ("There is no application-data folder for the sample folder's link");

    // Goes straight to the writer, so an existing link is replaced without a question and the
    // folder need not exist yet; getSampleFolder() creates it.
    return writeLinkFile (link, folder);
}

juce::String FrontendHandler::getAudioFileReference (const juce::File& file)
{
    const auto audioFolder = getAudioFilesFolder();

    // "Loops/a.wav" inside the folder becomes "{AUDIO_FILES}Loops/a.wav", a reference that doesn't
    // depend on where the user's folder lies.
    if (audioFolder != juce::File() && file.isAChildOf (audioFolder))
        return "{AUDIO_FILES}" + file.getRelativePathFrom (audioFolder);

    return file.getFullPathName();
}

// Bypasses the table, so these kinds work without updateSubDirectories(). For the rest
// getFilesOfType() returns an empty list.
juce::File FrontendHandler::getFolderOfType (SubDirectories type) const
{
    switch (type)
    {
        case AudioFiles:  return getAudioFilesFolder();
        case UserPresets: return getUserPresetFolder();
        case Samples:     return getSampleFolder();
        default:          return {};
    }
}

juce::File FrontendHandler::getRootDirectory() const
{
    return getAppDataDirectory();
}

void FrontendHandler::checkAllSampleReferences()
{
    // The folder is listed once, so the references of ordinary maps are compared with the list
    // instead of going to the disk one by one.
    const auto folder = getSampleFolder();
    juce::StringArray files;

    for (const auto& f : findFilesBelow (folder, "*"))
        files.add (f.getFullPathName());

    bool anyComplete = false;
    juce::String lastMissing;

    auto* maps = getPoolCollection()->getSampleMapPool();

    for (int i = 0; i < maps->getNumLoadedFiles(); ++i)
    {
        const auto item = maps->getWeakItem (maps->getReference (i));
        const auto* data = item.getData();

        // A map without valid data is skipped and counts neither as complete nor as missing.
        if (data == nullptr || ! data->isValid())
            continue;

        const auto& map = *data;

        const auto missing = checkSampleReferences (getMainController(), map, folder, files);

        if (missing.isEmpty())
            anyComplete = true;
        else
            lastMissing = missing;
    }

    // One complete map is enough: if map A is complete and map B lacks "s1.wav", the samples count
    // as available. If none is complete, the last one's missing sample is named. With no map
    // loaded the result is empty, hence available.
    const auto result = anyComplete ? juce::String() : lastMissing;
    samplesAvailable = result.isEmpty();

    if (! samplesAvailable && getMainController() != nullptr)
        getMainController()->sendOverlayMessage (OverlayMessageBroadcaster::SamplesNotFound,
                                                 "The sample " + result + " was not found.");
}

std::vector<juce::ValueTree> FrontendHandler::getLoadedSampleMaps()
{
    std::vector<juce::ValueTree> copies;
    auto* maps = getPoolCollection()->getSampleMapPool();

    for (int i = 0; i < maps->getNumLoadedFiles(); ++i)
    {
        const auto item = maps->getWeakItem (maps->getReference (i));

        // Copying a ValueTree object shares its nodes, so a deep copy is needed before another
        // thread may read it while the original changes.
        if (const auto* data = item.getData(); data != nullptr && data->isValid())
            copies.push_back (data->createCopy());
    }

    return copies;
}

juce::StringArray FrontendHandler::listFilesBelow (const juce::File& folder)
{
    juce::StringArray files;

    for (const auto& f : findFilesBelow (folder, "*"))
        files.add (f.getFullPathName());

    return files;
}

// Acts on the flag as it stands, so run checkAllSampleReferences() or setSamplesAvailable() first.
void FrontendHandler::applySampleAvailability()
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    if (auto* host = mc->getHostConnection())
        host->suspendHostCallback (! samplesAvailable);

    if (samplesAvailable)
        mc->getSampleManager().processPendingSamplers();
}

juce::String FrontendHandler::checkSampleReferences (MainController*, const juce::ValueTree& sampleMap,
                                                     const juce::File& sampleFolder, const juce::StringArray& existingFiles)
{
    // A map without samples can't miss any, even when there is no sample folder.
    if (sampleMap.getNumChildren() == 0)
        return {};

    if (! sampleFolder.isDirectory())
        return "Sample Root folder does not exist";

    const int mode = (int) sampleMap.getProperty ("SaveMode", 0);
    // Counts semicolons, so the list has to end with one: "Close;Room;" gives 2.
    const int numMics = sampleMap.getProperty ("MicPositions").toString().retainCharacters (";").length();
    const auto id = sampleMap.getProperty ("ID").toString().replaceCharacter ('/', '_');

    if (mode == 2)
    {
        // Channel files are numbered from 1: ID "Kit/Snare" with two positions needs
        // "Kit_Snare.ch1" and "Kit_Snare.ch2" directly in the sample folder.
        for (int j = 1; j <= numMics; ++j)
        {
            const auto f = sampleFolder.getChildFile (id + ".ch" + juce::String (j));

            // A name that climbs out of the folder counts as missing.
            if (! f.isAChildOf (sampleFolder) || ! f.existsAsFile())
                return f.getFullPathName();
        }

        return {};
    }

    // Returns empty when the file is there, otherwise the text to report as missing.
    auto checkReference = [&] (const juce::String& text) -> juce::String
    {
        // Samples are expected below the sample folder, so an absolute path is reported as missing
        // even if the file exists.
        if (isAbsolutePathOnAnyPlatform (text))
            return text;

        auto name = text;

        // "{PROJECT_FOLDER}Snare/s1.wav" is looked up as "Snare/s1.wav" in the sample folder; a
        // reference with another wildcard is reported as missing.
        if (name.startsWith ("{PROJECT_FOLDER}"))
            name = name.fromFirstOccurrenceOf ("}", false, false);
        else if (name.startsWithChar ('{'))
            return text;

        if (name.isEmpty())
            return text;

        const auto f = sampleFolder.getChildFile (name);

        // Joining resolves "..", so a name like "../s1.wav" ends up outside the folder and is
        // refused.
        if (! f.isAChildOf (sampleFolder))
            return text;

        // An exact, case-sensitive comparison of full paths, so the list must come from the same
        // sample folder, as listFilesBelow() builds it.
        if (! existingFiles.contains (f.getFullPathName()))
            return f.getFullPathName();

        return {};
    };

    for (const auto& sample : sampleMap)
    {
        if (! sample.hasType ("sample"))
            continue;

        // With one position the sample itself carries the file name; otherwise its children do,
        // one for each position. The first missing file ends the search.
        if (numMics == 1)
        {
            auto r = checkReference (sample.getProperty ("FileName").toString());

            if (r.isNotEmpty())
                return r;
        }
        else
        {
            for (const auto& position : sample)
            {
                auto r = checkReference (position.getProperty ("FileName").toString());

                if (r.isNotEmpty())
                    return r;
            }
        }
    }

    return {};
}

} // namespace orva
