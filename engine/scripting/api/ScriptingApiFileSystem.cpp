// The script's FileSystem object: standard folders, listings and choosers.

#include "engine/scripting/api/ScriptingApiFileSystem.h"

#include <memory>
#include <mutex>

#include "engine/files/Expansion.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/files/FileHandler.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/api/objects/ScriptFile.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "engine/scripting/interpreter/WeakCallbackHolder.h"

namespace orva::ScriptingApi
{

namespace
{
// An unchecked downcast: it holds because the constructor below registers these wrappers on a
// FileSystem, so the ApiClass they are handed is one.
FileSystem& asFileSystem (ApiClass* a) noexcept
{
    return *static_cast<FileSystem*> (a);
}

// Accepts a null owner because the constructor calls it to initialise a base class, before its
// body could test the pointer.
MainController* controllerOf (ProcessorWithScriptingContent* owner) noexcept
{
    return owner != nullptr ? owner->getMainControllerForScripting() : nullptr;
}

// The chooser launcher with the mutex that guards it; reads and writes both take the lock.
struct LauncherSlot
{
    std::mutex lock;
    FileSystem::ChooserLauncher launcher;
};

// One slot for the whole process, shared by the FileSystem objects of all processors. A
// function-local static is built on first use, so a launcher can be set before any FileSystem
// exists.
LauncherSlot& launcherSlot()
{
    static LauncherSlot slot;
    return slot;
}

// Gives a copy, so that the mutex is free again before the launcher runs. Called under the lock, a
// launcher that reached setChooserLauncher() would wait for a mutex its own thread holds.
FileSystem::ChooserLauncher getLauncher()
{
    auto& slot = launcherSlot();
    const std::lock_guard<std::mutex> sl (slot.lock);
    return slot.launcher;
}

// The var takes a counted reference to the new ScriptFile and so owns it; callers must not delete
// it.
juce::var fileObject (ProcessorWithScriptingContent* owner, const juce::File& f)
{
    return juce::var (new ScriptingObjects::ScriptFile (owner, f));
}
} // namespace

//==============================================================================
juce::Identifier FileSystem::getStaticObjectName()
{
    static const juce::Identifier name ("FileSystem");
    return name;
}

FileSystem::FileSystem (ProcessorWithScriptingContent* owner)
    : ApiClass (numSpecialLocations),
      ScriptingObject (owner),
      ControlledObject (controllerOf (owner))
{
    setThreadsForRules (threadsOf (owner));

    // The values come from the enum, not from the order here: Samples is 2, AudioFiles is 0. The
    // base class is given numSpecialLocations, 9, which matches the constants added, so a new
    // location needs an enum entry before that one and a line here.
    addConstant ("Samples", (int) Samples);
    addConstant ("Expansions", (int) Expansions);
    addConstant ("AudioFiles", (int) AudioFiles);
    addConstant ("UserPresets", (int) UserPresets);
    addConstant ("AppData", (int) AppData);
    addConstant ("UserHome", (int) UserHome);
    addConstant ("Documents", (int) Documents);
    addConstant ("Desktop", (int) Desktop);
    addConstant ("Downloads", (int) Downloads);

    addFunction1 ("getFolder", notOnAudioThread, [] (ApiClass* a, juce::var type)
    {
        return asFileSystem (a).getFolder ((int) type);
    });

    addFunction3 ("findFiles", notOnAudioThread, [] (ApiClass* a, juce::var directory, juce::var wildcard, juce::var recursive)
    {
        return asFileSystem (a).findFiles (directory, wildcard.toString(), (bool) recursive);
    });

    addFunction ("getSystemId", notOnAudioThread, [] (ApiClass* a)
    {
        return juce::var (asFileSystem (a).getSystemId());
    });

    // Gives undefined straight away; the chosen file can reach the script only through the
    // callback.
    addFunction4 ("browse", notOnAudioThread, [] (ApiClass* a, juce::var start, juce::var forSaving, juce::var wildcard, juce::var callback)
    {
        asFileSystem (a).browse (start, (bool) forSaving, wildcard.toString(), callback);
        return juce::var::undefined();
    });

    addFunction2 ("browseForDirectory", notOnAudioThread, [] (ApiClass* a, juce::var start, juce::var callback)
    {
        asFileSystem (a).browseForDirectory (start, callback);
        return juce::var::undefined();
    });
}

FileSystem::~FileSystem() = default;

MainController* FileSystem::getController() const noexcept
{
    return controllerOf (getScriptProcessor());
}

//==============================================================================
juce::File FileSystem::getFileForLocation (MainController* mc, int locationType)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    switch (locationType)
    {
        case Samples:
        {
            if (mc == nullptr)
                return {};

            // A current expansion goes before the project: its sample folder is returned as it is,
            // without falling back to the project's.
            if (auto* expansions = mc->getExpansionHandler())
                if (auto* current = expansions->getCurrentExpansion())
                    return current->getFolderOfType (FileHandlerBase::Samples);

            auto* handler = mc->getProjectFileHandler();
            return handler != nullptr ? handler->getFolderOfType (FileHandlerBase::Samples) : juce::File();
        }

        case Expansions:
        {
            auto* expansions = mc != nullptr ? mc->getExpansionHandler() : nullptr;
            return expansions != nullptr ? expansions->getExpansionFolder() : juce::File();
        }

        case AudioFiles:  return FrontendHandler::getAudioFilesFolder();
        case UserPresets: return FrontendHandler::getUserPresetFolder();
        case AppData:     return FrontendHandler::getAppDataDirectory();
        case UserHome:    return home;
        case Documents:   return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        case Desktop:     return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
        // Derived from the home folder by name, so nothing here tells whether it exists. A default
        // home stays a default File instead of becoming a path made of the name alone.
        case Downloads:   return home == juce::File() ? juce::File() : home.getChildFile ("Downloads");
        default:          return {};
    }
}

juce::var FileSystem::getFolder (int locationType)
{
    const auto f = getFileForLocation (getController(), locationType);

    // getFileForLocation() may name a folder that is not on the disk, so existence is tested here,
    // and a script never gets a File object for a missing one from this method.
    if (f == juce::File() || ! f.isDirectory())
        return juce::var::undefined();

    return fileObject (getScriptProcessor(), f);
}

juce::var FileSystem::findFiles (const juce::var& directory, const juce::String& wildcard, bool recursive)
{
    juce::Array<juce::var> result;
    // Anything but a File object ends as null here, numbers and undefined included. The pointer is
    // borrowed from directory, which keeps the object alive during the search.
    auto* folder = dynamic_cast<ScriptingObjects::ScriptFile*> (directory.getObject());

    // An empty array instead of undefined lets a script loop over the result without testing it
    // first.
    if (folder == nullptr || ! folder->getFile().isDirectory())
        return juce::var (result);

    // A link back into a searched folder would make a recursive search endless.
    const auto found = folder->getFile().findChildFiles (juce::File::findFilesAndDirectories, recursive, wildcard,
                                                         juce::File::FollowSymlinks::noCycles);

    for (const auto& f : found)
        result.add (fileObject (getScriptProcessor(), f));

    return juce::var (result);
}

// Indexing a StringArray out of range gives an empty string, so an empty identifier list needs no
// test of its own.
juce::String FileSystem::getSystemId() const
{
    // The identifier scripts have always been given, which what they stored relies on.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    return juce::SystemStats::getDeviceIdentifiers()[0];
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

//==============================================================================
void FileSystem::browse (const juce::var& startFolder, bool forSaving, const juce::String& wildcard, const juce::var& callback)
{
    ChooserRequest request;
    request.title = forSaving ? "Save file" : "Open file";
    request.forSaving = forSaving;
    request.wildcard = wildcard;

    // The type is tested before the conversion because an undefined value converts to 0, which is
    // AudioFiles. With no match startFolder stays a default File. The folder is resolved now, on
    // the calling thread, not when the chooser opens.
    if (startFolder.isInt() || startFolder.isInt64())
        request.startFolder = getFileForLocation (getController(), (int) startFolder);
    else if (auto* f = dynamic_cast<ScriptingObjects::ScriptFile*> (startFolder.getObject()))
        request.startFolder = f->getFile();

    openChooser (std::move (request), callback);
}

void FileSystem::browseForDirectory (const juce::var& startFolder, const juce::var& callback)
{
    ChooserRequest request;
    request.title = "Browse for directory";
    // The wildcard is left empty, since a pattern for files has no use when a folder is chosen.
    request.forDirectory = true;

    if (startFolder.isInt() || startFolder.isInt64())
        request.startFolder = getFileForLocation (getController(), (int) startFolder);
    else if (auto* f = dynamic_cast<ScriptingObjects::ScriptFile*> (startFolder.getObject()))
        request.startFolder = f->getFile();

    openChooser (std::move (request), callback);
}

void FileSystem::openChooser (ChooserRequest request, const juce::var& callback)
{
    // The request keeps the function (often written into the call) until
    // the chooser closes; the processor it holds weakly.
    auto holder = std::make_shared<WeakCallbackHolder> (getScriptObjectOwner(), callback, 1);
    holder->holdFunctionStrongly();

    // Captures the request and the holder but not this, so the FileSystem may be destroyed before
    // the message thread gets here.
    juce::MessageManager::callAsync ([request = std::move (request), holder]
    {
        auto launcher = getLauncher();

        // The launcher is looked up only now, so one set after the request still counts. The
        // processor may have gone while the message waited, in which case no chooser is shown.
        if (launcher == nullptr || holder->getScriptProcessor() == nullptr)
            return;

        launcher (request, [holder] (const juce::File& chosen)
        {
            // Asked again because the processor can be deleted while the chooser is open. The File
            // object needs a living owner, so it is made only after this test.
            auto* owner = holder->getScriptProcessor();

            if (owner == nullptr || chosen == juce::File())
                return;

            const auto file = fileObject (owner, chosen);
            holder->call (&file, 1);
        });
    });
}

// An empty function removes the launcher. A chooser already being opened runs on its own copy and
// is not affected by the change.
void FileSystem::setChooserLauncher (ChooserLauncher launcher)
{
    auto& slot = launcherSlot();
    const std::lock_guard<std::mutex> sl (slot.lock);
    slot.launcher = std::move (launcher);
}

} // namespace orva::ScriptingApi
