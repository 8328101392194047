#include "engine/presets/UserPresetFiles.h"

#include "engine/core/services/MessageWindow.h"
#include "engine/files/Expansion.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/files/FileHandler.h"
#include "engine/files/ZCompressor.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/presets/DataFileRestore.h"
#include "engine/presets/PresetMetadata.h"
#include "engine/presets/UserPresetHandler.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"

namespace orva {

namespace {

juce::String describeFile (const juce::File& f)
{
    return "The preset file " + f.getFullPathName();
}

juce::String toDocumentText (const juce::ValueTree& tree)
{
    if (auto xml = tree.createXml())
        return xml->toString(); // declaration, "UTF-8", multi-line, no document type

    return {};
}

/** A "Modules" child holds module states only. */
juce::String checkModules (const juce::ValueTree& preset)
{
    const auto modules = preset.getChildWithName ("Modules");

    if (! modules.isValid())
        return {};

    for (const auto& m : modules)
    {
        if (! m.hasType ("Processor"))
            return "its \"Modules\" hold a \"" + m.getType().toString() + "\" where a module state belongs";

        if (m["ID"].toString().isEmpty() || m["Type"].toString().isEmpty())
            return "a module state in its \"Modules\" has no \"ID\" or \"Type\"";
    }

    return {};
}

juce::Result checkNames (const juce::ValueTree& tree, int depth)
{
    if (depth > UserPresetFiles::maxFolderDepth)
        return juce::Result::fail ("The preset folders nest deeper than "
                                   + juce::String (UserPresetFiles::maxFolderDepth) + " levels");

    for (const auto& child : tree)
    {
        const auto name = child["FileName"].toString();
        const bool isFolder = (bool) child["isDirectory"];

        if (isFolder && name.isEmpty())
            continue; // skipped with everything below it

        if (auto r = UserPresetFiles::checkPresetName (name); r.failed())
            return r;

        if (isFolder)
            if (auto r = checkNames (child, depth + 1); r.failed())
                return r;
    }

    return juce::Result::ok();
}

void extractChecked (const juce::ValueTree& tree, const juce::File& folder, juce::StringArray& errors)
{
    for (const auto& child : tree)
    {
        if ((bool) child["isDirectory"])
        {
            const auto name = child["FileName"].toString();

            if (name.isEmpty())
                continue;

            const auto sub = folder.getChildFile (name);

            if (! sub.isDirectory() && sub.createDirectory().failed())
            {
                errors.add ("Can't create the folder " + sub.getFullPathName());
                continue;
            }

            extractChecked (child, sub, errors);
        }
        else if (auto r = UserPresetFiles::extractPresetFile (child, folder); r.failed())
        {
            errors.add (r.getErrorMessage());
        }
    }
}

void appendFiles (juce::ValueTree& node, const juce::File& folder)
{
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.preset", juce::File::FollowSymlinks::noCycles))
        if (auto child = UserPresetFiles::createPresetFileNode (f); child.isValid())
            node.appendChild (child, nullptr);
}

} // namespace

//==============================================================================
juce::ValueTree UserPresetFiles::createPresetTree (MainController* mc)
{
    auto* script = mc != nullptr ? mc->getFrontInterfaceScript() : nullptr;

    if (script == nullptr || script->getScriptingContent() == nullptr)
        return {};

    auto content = script->getScriptingContent()->exportAsValueTree();
    content.setProperty ("Processor", script->getId(), nullptr);

    juce::ValueTree preset ("Preset");
    preset.appendChild (content, nullptr);

    if (auto modules = exportRegisteredModules (mc, DataFileRestore::getRegisteredModuleIds (mc)); modules.getNumChildren() > 0)
        preset.appendChild (modules, nullptr);

    auto engine = createEngineStateTree (mc);
    preset.copyPropertiesFrom (engine, nullptr);

    writeRequiredExpansions (mc, preset);

    while (engine.getNumChildren() > 0)
    {
        auto child = engine.getChild (0);
        engine.removeChild (0, nullptr);
        preset.appendChild (child, nullptr);
    }

    return preset;
}

void UserPresetFiles::writeRequiredExpansions (MainController* mc, juce::ValueTree& preset)
{
    auto* handler = mc != nullptr ? mc->getExpansionHandler() : nullptr;

    if (handler == nullptr || ! preset.isValid())
        return;

    juce::String names;

    for (int i = 0; i < handler->getNumExpansions(); ++i)
        if (auto* e = handler->getExpansion (i); e != nullptr && e->getInUseValue() != 0)
            names << e->getProperty ("Name") << ";";

    if (names.isNotEmpty())
        preset.setProperty ("RequiredExpansions", names, nullptr);
}

juce::ValueTree UserPresetFiles::createEngineStateTree (MainController* mc)
{
    if (mc == nullptr)
        return {};

    juce::ValueTree preset ("Preset");
    preset.setProperty ("Version", getPresetVersion(), nullptr);

    auto& macros = mc->getMacroManager();

    if (auto* automation = macros.getMidiControlAutomationHandler())
    {
        preset.appendChild (automation->exportAsValueTree(), nullptr);
        preset.appendChild (automation->getMpeData().exportAsValueTree(), nullptr);
    }

    if (macros.isMacroEnabledOnFrontend())
        if (auto* chain = mc->getMainSynthChain())
            chain->saveMacrosToValueTree (preset);

    return preset;
}

juce::ValueTree UserPresetFiles::exportRegisteredModules (MainController* mc, const juce::StringArray& moduleIds)
{
    juce::ValueTree modules ("Modules");
    auto* chain = mc != nullptr ? mc->getMainSynthChain() : nullptr;

    if (chain == nullptr)
        return modules;

    // What a load takes back: the values of modules below the root.
    for (const auto& id : moduleIds)
        if (auto* p = findFirstProcessorWithId (chain, id); p != nullptr && p != chain)
            modules.appendChild (DataFileRestore::exportModuleValues (*p), nullptr);

    return modules;
}

juce::StringArray UserPresetFiles::restoreRegisteredModules (MainController* mc, const juce::ValueTree& preset)
{
    const auto modules = preset.getChildWithName ("Modules");
    auto* chain = mc != nullptr ? mc->getMainSynthChain() : nullptr;

    if (! modules.isValid() || chain == nullptr)
        return {};

    return DataFileRestore::restoreModules (*chain, modules, DataFileRestore::getRegisteredModuleIds (mc), "User preset");
}

//==============================================================================
juce::Result UserPresetFiles::replaceFileText (const juce::File& file, const juce::String& text)
{
    // Written beside the target, which it replaces only once it is complete.
    return WholeFileWriter::writeText (file, text, true);
}

juce::Result UserPresetFiles::writePresetTree (const juce::ValueTree& preset, const juce::File& file)
{
    if (! preset.isValid())
        return juce::Result::fail ("There is no preset to write to " + file.getFullPathName());

    return replaceFileText (file, toDocumentText (preset));
}

UserPresetFiles::ReadResult UserPresetFiles::readPresetData (const void* data, size_t numBytes, const juce::String& name)
{
    ReadResult result;

    if (numBytes > (size_t) maxPresetFileBytes)
    {
        result.error = name + " can't be loaded: it is larger than " + BoundedParsing::describeSize ((size_t) maxPresetFileBytes);
        return result;
    }

    auto parsed = BoundedParsing::parseXml (data, numBytes, { (size_t) maxPresetFileBytes, maxPresetDepth });

    if (parsed.xml == nullptr)
    {
        result.error = name + " can't be loaded: " + parsed.error;
        return result;
    }

    if (parsed.xml->getTagName() != "Preset") // exactly: the framework's tag test ignores case
    {
        result.error = name + " can't be loaded: its root is \"" + parsed.xml->getTagName() + "\", not \"Preset\"";
        return result;
    }

    auto tree = juce::ValueTree::fromXml (*parsed.xml);

    if (const auto problem = checkModules (tree); problem.isNotEmpty())
    {
        result.error = name + " can't be loaded: " + problem;
        return result;
    }

    result.preset = tree;
    return result;
}

UserPresetFiles::ReadResult UserPresetFiles::readPresetFile (const juce::File& file)
{
    const auto name = describeFile (file);

    if (! file.existsAsFile())
        return { {}, name + " can't be loaded: it doesn't exist" };

    if (file.getSize() > maxPresetFileBytes)
        return { {}, name + " can't be loaded: it is larger than " + BoundedParsing::describeSize ((size_t) maxPresetFileBytes) };

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return { {}, name + " can't be loaded: it can't be read" };

    return readPresetData (data.getData(), data.getSize(), name);
}

//==============================================================================
juce::ValueTree UserPresetFiles::collectPresetTree (FileHandlerBase* expansion)
{
    const auto root = expansion != nullptr ? expansion->getFolderOfType (FileHandlerBase::UserPresets)
                                           : FrontendHandler::getUserPresetFolder();
    return collectPresetTree (root);
}

juce::ValueTree UserPresetFiles::collectPresetTree (const juce::File& root)
{
    juce::ValueTree tree ("UserPresets");

    for (const auto& bankFolder : root.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::noCycles))
    {
        juce::ValueTree bank ("Bank");
        bank.setProperty ("FileName", bankFolder.getFileNameWithoutExtension(), nullptr);

        for (const auto& categoryFolder : bankFolder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::noCycles))
        {
            juce::ValueTree category ("Category");
            category.setProperty ("FileName", categoryFolder.getFileNameWithoutExtension(), nullptr);
            category.setProperty ("isDirectory", true, nullptr);
            appendFiles (category, categoryFolder);
            bank.appendChild (category, nullptr);
        }

        appendFiles (bank, bankFolder);
        bank.setProperty ("isDirectory", true, nullptr);
        tree.appendChild (bank, nullptr);
    }

    appendFiles (tree, root);
    return tree;
}

juce::ValueTree UserPresetFiles::createPresetFileNode (const juce::File& file)
{
    if (! file.hasFileExtension ("preset") || file.getFileName().startsWith ("."))
        return {};

    const auto read = readPresetFile (file);

    if (! read.preset.isValid())
        return {};

    juce::ValueTree node ("PresetFile");
    node.setProperty ("FileName", file.getFileNameWithoutExtension(), nullptr);
    node.setProperty ("isDirectory", false, nullptr);
    node.appendChild (read.preset, nullptr);
    return node;
}

bool UserPresetFiles::isSafeFileName (const juce::String& name)
{
    // A leading "." would hide the file from every listing.
    if (name.isEmpty() || name.startsWithChar ('.') || name.containsAnyOf ("/\\:"))
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;

    return true;
}

juce::Result UserPresetFiles::checkPresetName (const juce::String& name)
{
    if (isSafeFileName (name))
        return juce::Result::ok();

    return juce::Result::fail ("The preset name \"" + name + "\" is refused: a name may not hold a path nor start with \".\"");
}

juce::Result UserPresetFiles::extractPresetFolder (const juce::ValueTree& tree, const juce::File& folder)
{
    if (auto r = checkNames (tree, 1); r.failed())
        return r;

    juce::StringArray errors;
    extractChecked (tree, folder, errors);

    return errors.isEmpty() ? juce::Result::ok() : juce::Result::fail (errors.joinIntoString ("\n"));
}

juce::Result UserPresetFiles::extractPresetFile (const juce::ValueTree& node, const juce::File& folder)
{
    const auto name = node["FileName"].toString();

    if (auto r = checkPresetName (name); r.failed())
        return r;

    const auto target = folder.getChildFile (name + ".preset");
    const auto text = node.getNumChildren() > 0 ? toDocumentText (node.getChild (0)) : juce::String();
    return replaceFileText (target, text);
}

//==============================================================================
juce::Result UserPresetFiles::savePresetFile (ModulatorSynthChain* chain, const juce::File& file, bool notify)
{
    auto* mc = chain != nullptr ? chain->getMainController() : nullptr;

    if (mc == nullptr)
        return juce::Result::fail ("There is no instrument whose preset could be saved");

    auto& handler = mc->getUserPresetHandler();

    const auto failed = [&handler] (const juce::String& error)
    {
        handler.writeToConsole (error);
        return juce::Result::fail (error);
    };

    if (file == juce::File())
        return failed ("The preset can't be saved: no file was given");

    if (file.isDirectory())
        return failed ("The preset can't be saved as " + file.getFullPathName() + ": it is a folder");

    juce::String notes, tags;

    if (file.existsAsFile())
    {
        // What the user wrote about the old preset goes into the new one.
        if (const auto old = readPresetFile (file).preset; old.isValid())
        {
            notes = old["Notes"].toString();
            tags = old["Tags"].toString();
        }
        else
        {
            tags = PresetMetadata::scanTags (file).joinIntoString (";");
        }
    }

    auto preset = createPresetTree (mc);

    if (! preset.isValid())
        return failed ("The preset can't be saved to " + file.getFullPathName() + ": the instrument has no interface");

    // After the tree's own attributes: notes, then tags.
    if (notes.isNotEmpty())
        preset.setProperty ("Notes", notes, nullptr);

    if (tags.isNotEmpty())
        preset.setProperty ("Tags", tags, nullptr);

    if (auto r = writePresetTree (preset, file); r.failed())
        return failed ("The preset can't be saved: " + r.getErrorMessage());

    if (notify)
    {
        handler.setCurrentFile (file);
        handler.sendPresetListChanged();
    }

    return juce::Result::ok();
}

void UserPresetFiles::savePresetFileAfterAsking (ModulatorSynthChain* chain, const juce::File& file, bool notify,
                                                 std::function<void (juce::Result)> done)
{
    const auto finish = [done] (juce::Result r)
    {
        if (done)
            done (r);
    };

    if (! file.existsAsFile())
    {
        finish (savePresetFile (chain, file, notify));
        return;
    }

    // The chain may be gone by the answer: it is found again through its processor.
    juce::WeakReference<Processor> safeChain (chain);

    showYesNoWindow (getOverwriteTitle(), getOverwriteQuestion(), 2, [safeChain, file, notify, finish] (bool ok)
    {
        // Cancel: the old file stays as it is, and nobody is told.
        if (! ok)
        {
            finish (juce::Result::ok());
            return;
        }

        auto* c = dynamic_cast<ModulatorSynthChain*> (safeChain.get());

        if (c == nullptr)
        {
            finish (juce::Result::fail ("The preset can't be saved to " + file.getFullPathName() + ": the instrument is gone"));
            return;
        }

        finish (savePresetFile (c, file, notify));
    });
}

juce::Result UserPresetFiles::loadPresetFile (ModulatorSynthChain* chain, const juce::File& file)
{
    auto* mc = chain != nullptr ? chain->getMainController() : nullptr;

    if (mc == nullptr)
        return juce::Result::fail ("There is no instrument to load " + file.getFullPathName() + " into");

    auto& handler = mc->getUserPresetHandler();
    const auto read = readPresetFile (file);

    if (! read.preset.isValid())
    {
        handler.writeToConsole (read.error);
        return juce::Result::fail (read.error);
    }

    mc->getDebugLogger().logMessage ("### Loading user preset " + file.getFileNameWithoutExtension() + "\n");
    handler.setCurrentFile (file);
    handler.loadUserPresetFromValueTree (read.preset, true);
    return juce::Result::ok();
}

bool UserPresetFiles::loadPresetTree (ModulatorSynthChain* chain, const juce::ValueTree& preset)
{
    auto* mc = chain != nullptr ? chain->getMainController() : nullptr;
    return mc != nullptr && mc->getUserPresetHandler().loadUserPresetFromValueTree (preset, true);
}

//==============================================================================
juce::Result extractEmbeddedUserPresets (const void* data, size_t size)
{
    const auto target = FrontendHandler::getUserPresetFolder();

    if (target == juce::File())
        return juce::Result::fail ("There is no application-data folder for the user presets");

    return extractEmbeddedUserPresets (data, size, target);
}

juce::Result extractEmbeddedUserPresets (const void* data, size_t size, const juce::File& target)
{
    // User files are never overwritten by the factory presets.
    if (target.isDirectory())
        return juce::Result::ok();

    const auto fail = [] (const juce::String& why)
    {
        return juce::Result::fail ("The factory presets can't be unpacked: " + why);
    };

    if (data == nullptr || size == 0)
        return fail ("there are none in the program");

    juce::MemoryBlock block (data, size);
    juce::ValueTree tree;
    zstd::ZCompressor<UserPresetDictionaryProvider> decompressor;

    if (auto r = decompressor.expand (block, tree); r.failed())
        return fail (r.getErrorMessage());

    if (! tree.hasType ("UserPresets"))
        return fail ("they hold a \"" + tree.getType().toString() + "\" tree");

    if (target.exists())
        return fail (target.getFullPathName() + " is a file");

    // Unpacked beside the target, which it becomes once everything is written.
    const auto unpacking = target.getSiblingFile (target.getFileName() + ".unpacking");
    unpacking.deleteRecursively();

    if (auto r = unpacking.createDirectory(); r.failed())
        return fail ("can't create " + unpacking.getFullPathName());

    auto r = UserPresetFiles::extractPresetFolder (tree, unpacking);

    if (r.wasOk() && ! unpacking.moveFileTo (target))
        r = juce::Result::fail ("can't move " + unpacking.getFullPathName() + " to " + target.getFullPathName());

    if (r.failed())
    {
        unpacking.deleteRecursively();
        return fail (r.getErrorMessage());
    }

    return juce::Result::ok();
}

} // namespace orva
