#include "engine/presets/UserPresetHandler.h"

#include "engine/presets/DataFileRestore.h"

#include "engine/files/FileHandler.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/presets/PresetMetadata.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"

namespace orva {

using UPH = MainController::UserPresetHandler;

namespace {

/** What an undo goes back to: the preset tree, or the engine's part of it
    when there is no interface. */
juce::ValueTree snapshotOf (MainController* mc)
{
    auto preset = UserPresetFiles::createPresetTree (mc);
    return preset.isValid() ? preset : UserPresetFiles::createEngineStateTree (mc);
}

/** A save that a script asked for and can't hear the result of: a failure
    is shown (on the message thread, without a loop of its own). */
void showSaveFailure (const juce::Result& saved)
{
    if (saved.failed())
        showMessageWindowAsync ("Can't save the preset", saved.getErrorMessage(), 3, {});
}

/** The usable presets of a folder (and its subfolders), sorted by path. */
juce::Array<juce::File> listPresets (MainController* mc, const juce::File& folder, bool recursive)
{
    if (! folder.isDirectory())
        return {};

    auto files = folder.findChildFiles (juce::File::findFiles, recursive, "*.preset", juce::File::FollowSymlinks::noCycles);
    PresetMetadata::filterPresetFiles (mc, files);
    files.sort();
    return files;
}

/** The presets an instrument may start on: the one remembered as last
    loaded, while the folder still lists it, and the folder's first. */
struct StartCandidates
{
    juce::File remembered, first;
};

StartCandidates findStartCandidates (MainController* mc)
{
    StartCandidates c;
    const auto folder = FrontendHandler::getUserPresetFolder();

    if (folder == juce::File())
        return c;

    const auto listed = listPresets (mc, folder, true);

    if (listed.isEmpty())
        return c;

    c.first = listed.getFirst();

    // One short line; anything larger is no path of ours.
    const auto file = MainController::UserPresetHandler::getLastPresetFile();

    if (file.existsAsFile() && file.getSize() <= 4096)
    {
        const auto path = file.loadFileAsString().trim();

        // Only a preset the folder lists: nothing outside it, hidden or filtered out.
        if (path.isNotEmpty() && ! juce::File::isAbsolutePath (path) && listed.contains (folder.getChildFile (path)))
            c.remembered = folder.getChildFile (path);
    }

    return c;
}

/** One tag database for the whole process while a handler lives. */
std::shared_ptr<UPH::PresetTagDatabase> getSharedTagDatabase()
{
    static juce::SpinLock lock;
    static std::weak_ptr<UPH::PresetTagDatabase> shared;

    const juce::SpinLock::ScopedLockType sl (lock);
    auto db = shared.lock();

    if (db == nullptr)
    {
        db = std::make_shared<UPH::PresetTagDatabase>();
        shared = db;
    }

    return db;
}

} // namespace

//==============================================================================
void UPH::PresetTagDatabase::setRoot (const juce::File& folder)
{
    if (folder != root)
    {
        root = folder;
        dirty = true;
    }
}

void UPH::PresetTagDatabase::rebuildIfNeeded (bool force)
{
    if (force || dirty)
        rebuild();
}

void UPH::PresetTagDatabase::rebuild()
{
    entries.clearQuick();

    for (const auto& f : listPresets (nullptr, root, true))
    {
        Entry e;
        e.hash = f.getFullPathName().hashCode64();

        for (const auto& tag : PresetMetadata::scanTags (f))
            if (tag.isNotEmpty()) // no identifier of an empty text
                e.tags.add (juce::Identifier (tag));

        entries.add (std::move (e));
    }

    dirty = false;
}

//==============================================================================
void UPH::Listeners::add (Listener* l)
{
    if (l == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    entries.add (l);
}

void UPH::Listeners::remove (Listener* l)
{
    const juce::ScopedLock sl (lock);

    for (int i = entries.size(); --i >= 0;)
    {
        if (entries.getReference (i).get() == l)
        {
            if (walks > 0)
                entries.getReference (i) = nullptr;
            else
                entries.remove (i);
        }
    }
}

void UPH::Listeners::dropEmptyEntries()
{
    for (int i = entries.size(); --i >= 0;)
        if (entries.getReference (i).get() == nullptr)
            entries.remove (i);
}

//==============================================================================
UPH::UndoableUserPresetLoad::UndoableUserPresetLoad (MainController* mainController,
                                                     const juce::ValueTree& presetToLoad,
                                                     const juce::ValueTree& presetBefore)
    : ControlledObject (mainController),
      oldPreset (presetBefore.isValid() ? presetBefore : snapshotOf (mainController)),
      newPreset (presetToLoad)
{
}

bool UPH::UndoableUserPresetLoad::perform()
{
    getMainController()->getUserPresetHandler().loadUserPresetFromValueTree (newPreset, false);
    return true;
}

bool UPH::UndoableUserPresetLoad::undo()
{
    getMainController()->getUserPresetHandler().loadUserPresetFromValueTree (oldPreset, false);
    return true;
}

juce::UndoableAction* UPH::UndoableUserPresetLoad::createCoalescedAction (juce::UndoableAction* nextAction)
{
    if (auto* next = dynamic_cast<UndoableUserPresetLoad*> (nextAction))
        return new UndoableUserPresetLoad (getMainController(), next->newPreset, oldPreset);

    return nullptr;
}

//==============================================================================
UPH::UserPresetHandler (MainController* mainController)
    : tagDatabase (getSharedTagDatabase()), mc (mainController)
{
}

UPH::~UserPresetHandler() = default;

bool UPH::loadUserPresetFromValueTree (const juce::ValueTree& preset, bool shouldUseUndo)
{
    if (shouldUseUndo && useUndo.load())
        return mc->getControlUndoManager()->perform (new UndoableUserPresetLoad (mc, preset));

    // The loading thread gets a tree of its own, complete before it is
    // handed over; a later request replaces it.
    auto copy = preset.createCopy();

    {
        const juce::ScopedLock sl (presetLock);
        std::swap (pendingPreset, copy);
    }

    mc->allNotesOff();

    return mc->getKillStateHandler().killVoicesAndCall (
        mc->getMainSynthChain(),
        [] (Processor* p)
        {
            p->getMainController()->getUserPresetHandler().applyPendingPreset();
            return SafeFunctionCall::Status::OK;
        },
        KillStateHandler::SampleLoadingThread) == KillStateHandler::CallResult::ran;
}

void UPH::applyPendingPreset()
{
    juce::ValueTree preset;

    {
        // Restoring writes into the tree (the MPE states): it gets its own.
        const juce::ScopedLock sl (presetLock);
        preset = pendingPreset.createCopy();
        lastAppliedPreset = pendingPreset;
    }

    mc->getSampleManager().setDeferSamplerRefresh (true);

    auto& macros = mc->getMacroManager();
    auto* chain = mc->getMainSynthChain();
    const bool withMacros = macros.isMacroEnabledOnFrontend() && chain != nullptr;

    // What the preset's mappings may drive: what the interface could map itself.
    const DataFileRestore::InterfaceBoundary boundary (mc);
    juce::StringArray refused;

    // Macro connections first, their values after everything else.
    if (withMacros)
        refused.addArray (DataFileRestore::withOrigin ("User preset", chain->loadMacrosFromOutside (preset, false, boundary)));

    // The registered modules, then the interface scripts' controls from the
    // element that names each script. A failure there ends this part only.
    refused.addArray (UserPresetFiles::restoreRegisteredModules (mc, preset));

    if (chain != nullptr)
    {
        try
        {
            Processor::Iterator<JavascriptMidiProcessor> it (chain);

            while (auto* script = it.getNextProcessor())
            {
                if (! script->isFront())
                    continue;

                const auto controls = preset.getChildWithProperty ("Processor", script->getId());

                if (controls.isValid())
                    if (auto* content = script->getScriptingContent())
                        for (const auto& line : content->restoreAllControlsFromPreset (controls))
                            refused.add ("User preset: " + line);
            }
        }
        catch (const juce::String& error)
        {
            writeToConsole ("The preset's interface could not be restored: " + error);
        }
    }

    if (auto* automation = macros.getMidiControlAutomationHandler())
    {
        // A preset without automation keeps the current assignments.
        refused.addArray (DataFileRestore::withOrigin ("User preset",
                                                       automation->restoreFromOutside (preset.getChildWithName ("MidiAutomation"), boundary)));

        const auto mpe = preset.getChildWithName ("MPEData");

        if (mpe.isValid())
            refused.addArray (DataFileRestore::withOrigin ("User preset", automation->getMpeData().restoreFromOutside (mpe, boundary)));
        else
            automation->getMpeData().clear(); // back to no MPE, and the listeners hear of it
    }

    if (withMacros)
        chain->loadMacroValuesFromValueTree (preset);

    refused.removeDuplicates (false);

    for (const auto& line : refused)
        writeToConsole (line);

    {
        const juce::ScopedLock sl (presetLock);
        lastRefusals = refused;
    }

    mc->getLockFreeDispatcher().callOnMessageThreadAfterSuspension (this, [] (Dispatchable* d)
    {
        auto& handler = *static_cast<UserPresetHandler*> (d);
        const auto file = handler.getCurrentFile();
        handler.rememberCurrentPreset();
        handler.listeners.call ([&file] (Listener& l) { l.currentPresetChanged (file); });

        return Dispatchable::Status::OK;
    });

    mc->getSampleManager().processPendingSamplers();
}

bool UPH::sendPresetListChanged()
{
    return mc->getLockFreeDispatcher().callOnMessageThreadAfterSuspension (this, [] (Dispatchable* d)
    {
        auto& handler = *static_cast<UserPresetHandler*> (d);

        handler.listeners.call ([] (Listener& l) { l.presetListChanged(); });

        return Dispatchable::Status::OK;
    });
}

void UPH::setCurrentFile (const juce::File& f)
{
    auto path = f.getFullPathName();
    const juce::SpinLock::ScopedLockType sl (fileLock);
    std::swap (currentFilePath, path);
}

juce::File UPH::getCurrentFile() const
{
    juce::String path;

    {
        const juce::SpinLock::ScopedLockType sl (fileLock);
        path = currentFilePath;
    }

    return path.isEmpty() ? juce::File() : juce::File (path);
}

juce::ValueTree UPH::getPendingPreset() const
{
    const juce::ScopedLock sl (presetLock);
    return pendingPreset.createCopy();
}

juce::StringArray UPH::getLastLoadRefusals() const
{
    const juce::ScopedLock sl (presetLock);
    return lastRefusals;
}

juce::ValueTree UPH::getLastAppliedPreset() const
{
    const juce::ScopedLock sl (presetLock);
    return lastAppliedPreset.createCopy();
}

//==============================================================================
juce::Result UPH::loadUserPresetFromFile (const juce::File& file)
{
    const auto read = UserPresetFiles::readPresetFile (file);

    if (! read.preset.isValid())
    {
        writeToConsole (read.error);
        return juce::Result::fail (read.error);
    }

    loadUserPresetFromValueTree (read.preset, true);
    return juce::Result::ok();
}

juce::File UPH::getLastPresetFile()
{
    const auto appData = FrontendHandler::getAppDataDirectory();
    return appData == juce::File() ? juce::File() : appData.getChildFile ("LastPreset.txt");
}

void UPH::rememberCurrentPreset()
{
    const auto current = getCurrentFile();
    const auto folder = FrontendHandler::getUserPresetFolder();

    if (current == juce::File() || folder == juce::File() || ! current.isAChildOf (folder))
        return;

    const auto path = current.getRelativePathFrom (folder);

    if (path == rememberedPath)
        return;

    if (const auto written = WholeFileWriter::writeText (getLastPresetFile(), path + "\n"); written.failed())
    {
        writeToConsole ("The last loaded preset is not remembered: " + written.getErrorMessage());
        return;
    }

    rememberedPath = path;
}

juce::File UPH::findStartPreset()
{
    const auto c = findStartCandidates (nullptr);

    for (const auto& f : { c.remembered, c.first })
        if (f != juce::File() && UserPresetFiles::readPresetFile (f).preset.isValid())
            return f;

    return {};
}

juce::Result UPH::loadStartPreset()
{
    const auto start = findStartCandidates (mc);
    juce::Array<juce::File> candidates;

    if (start.remembered != juce::File())
    {
        rememberedPath = start.remembered.getRelativePathFrom (FrontendHandler::getUserPresetFolder());
        candidates.add (start.remembered);
    }

    if (start.first != juce::File())
        candidates.addIfNotAlreadyThere (start.first);

    juce::StringArray errors;

    for (const auto& candidate : candidates)
    {
        const auto read = UserPresetFiles::readPresetFile (candidate);

        if (read.preset.isValid())
        {
            setCurrentFile (candidate);
            loadUserPresetFromValueTree (read.preset, false);
            return juce::Result::ok();
        }

        writeToConsole (read.error);
        errors.add (read.error);
    }

    // None could be read: no preset is shown (the one named at the start included).
    if (! errors.isEmpty())
        setCurrentFile ({});

    return errors.isEmpty() ? juce::Result::ok() : juce::Result::fail (errors.joinIntoString ("\n"));
}

juce::Result UPH::stepUserPreset (bool next, bool stayInFolder)
{
    const auto current = getCurrentFile();
    const bool hasCurrent = current != juce::File() && current.existsAsFile();

    auto files = listPresets (mc, FrontendHandler::getUserPresetFolder(), true);
    int start = 0, step = 1;

    if (! hasCurrent)
    {
        // The first preset, whichever way.
        if (files.isEmpty())
            return juce::Result::ok();
    }
    else
    {
        if (stayInFolder)
            files = listPresets (mc, current.getParentDirectory(), false);

        if (files.size() <= 1)
            return juce::Result::ok();

        const int position = files.indexOf (current);
        step = next ? 1 : -1;

        if (next)
            start = (position + 1) % files.size();
        else
            start = position > 0 ? position - 1 : files.size() - 1; // also when it isn't listed
    }

    // Unreadable presets are passed over, so that stepping never sticks at one.
    juce::StringArray errors;
    const int tries = hasCurrent && files.contains (current) ? files.size() - 1 : files.size();

    for (int i = 0; i < tries; ++i)
    {
        const auto& candidate = files.getReference (((start + step * i) % files.size() + files.size()) % files.size());
        const auto read = UserPresetFiles::readPresetFile (candidate);

        if (read.preset.isValid())
        {
            setCurrentFile (candidate);
            loadUserPresetFromValueTree (read.preset, true);
            return errors.isEmpty() ? juce::Result::ok() : juce::Result::fail (errors.joinIntoString ("\n"));
        }

        writeToConsole (read.error);
        errors.add (read.error);
    }

    return juce::Result::fail (errors.joinIntoString ("\n"));
}

juce::Result UPH::saveNamedPreset (const juce::String& name, std::function<void (juce::Result)> done)
{
    const auto current = getCurrentFile();
    juce::File target;

    if (name.isEmpty())
    {
        if (current == juce::File())
        {
            const juce::String error ("There is no current preset to save over");
            writeToConsole (error);
            return juce::Result::fail (error);
        }

        target = current;
    }
    else
    {
        if (auto refused = refuseUnsafeName (name); refused.failed())
            return refused;

        const auto folder = current != juce::File() ? current.getParentDirectory() : FrontendHandler::getUserPresetFolder();
        target = folder.getChildFile (name + ".preset");
    }

    // The target becomes current only once it is written.
    UserPresetFiles::savePresetFileAfterAsking (mc->getMainSynthChain(), target, true, std::move (done));
    return juce::Result::ok();
}

juce::Result UPH::saveNamedPresetLater (const juce::String& name)
{
    if (name.isNotEmpty())
        if (auto refused = refuseUnsafeName (name); refused.failed())
            return refused;

    juce::WeakReference<Dispatchable> self (this);

    juce::Timer::callAfterDelay (300, [self, name]
    {
        if (auto* d = self.get())
            showSaveFailure (static_cast<UserPresetHandler*> (d)->saveNamedPreset (name, showSaveFailure));
    });

    return juce::Result::ok();
}

juce::Result UPH::savePresetFileLater (const juce::File& file)
{
    if (file == juce::File() || file.isDirectory())
    {
        const auto error = file == juce::File() ? juce::String ("The preset can't be saved: no file was given")
                                                : "The preset can't be saved as " + file.getFullPathName() + ": it is a folder";
        writeToConsole (error);
        return juce::Result::fail (error);
    }

    juce::WeakReference<Dispatchable> self (this);

    // The question may wait for the user: only the message thread asks it.
    if (! juce::MessageManager::callAsync ([self, file]
                                           {
                                               if (auto* d = self.get())
                                               {
                                                   auto& handler = *static_cast<UserPresetHandler*> (d);
                                                   UserPresetFiles::savePresetFileAfterAsking (handler.mc->getMainSynthChain(), file, true,
                                                                                               showSaveFailure);
                                               }
                                           }))
    {
        const juce::String error ("The preset can't be saved to " + file.getFullPathName() + ": the message thread doesn't run");
        writeToConsole (error);
        return juce::Result::fail (error);
    }

    return juce::Result::ok();
}

juce::Result UPH::loadPresetAndMakeCurrent (const juce::File& file)
{
    return UserPresetFiles::loadPresetFile (mc->getMainSynthChain(), file);
}

void UPH::setTagNames (const juce::StringArray& tags)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm != nullptr && mm->isThisTheMessageThread())
    {
        tagDatabase->tagNames = tags;
        return;
    }

    // The database is the message thread's; it lives while a handler holds it.
    std::weak_ptr<PresetTagDatabase> database (tagDatabase);

    juce::MessageManager::callAsync ([database, tags]
    {
        if (auto db = database.lock())
            db->tagNames = tags;
    });
}

juce::Result UPH::refuseUnsafeName (const juce::String& name)
{
    const auto r = UserPresetFiles::checkPresetName (name);

    if (r.failed())
        writeToConsole (r.getErrorMessage());

    return r;
}

void UPH::writeToConsole (const juce::String& text)
{
    juce::Logger::writeToLog (text);
    mc->getDebugLogger().logMessage (text);
}

void UPH::addListener (Listener* l)
{
    listeners.add (l);
}

void UPH::removeListener (Listener* l)
{
    listeners.remove (l);
}

} // namespace orva
