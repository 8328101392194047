/*
 * Saves what a host project keeps on top of the embedded instrument as one value tree, and applies
 * such a tree again. Saving collects properties and child trees from the main controller and the
 * hooks and streams them into the host's block. Restoring parses the bytes under size and depth
 * limits, sets the kill-state handler's restore flag, then walks the entries in a fixed order. A
 * refused entry is logged and collected while the rest still apply, so a damaged chunk gives a
 * partial restore plus a list of messages. Both directions must agree on the identifiers below.
 */
#include "frontend/FrontendStateChunk.h"

#include <limits>

#include "engine/files/ExpansionHandler.h"
#include "engine/files/FileHandler.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/presets/DataFileRestore.h"
#include "engine/presets/UserPresetFiles.h"
#include "engine/presets/UserPresetHandler.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "engine/script_processors/JavascriptProcessor.h"
#include "engine/core/main_controller/MainController.h"

namespace orva {

namespace {

// A host's chunk holds a few small trees: far below both.
constexpr size_t maxChunkBytes = 64 * 1024 * 1024;
constexpr int maxChunkDepth = 64;

// "MidiChannelFilterData" of all channels and each of the 16.
constexpr int allChannelBits = 0x1ffff;

// The chunk's names, pooled once: a literal is looked up in the framework's
// pool each time it becomes an identifier, and a restore names them all.
namespace chunk_ids {
// Each identifier is built on the first call, which C++ makes thread-safe, and not while the
// library loads. The strings are the stored format: after changing one, that entry of an already
// saved project is no longer found and its default applies.
const juce::Identifier& controlData() { static const juce::Identifier id ("ControlData"); return id; }
const juce::Identifier& currentExpansion() { static const juce::Identifier id ("CurrentExpansion"); return id; }
const juce::Identifier& name() { static const juce::Identifier id ("Name"); return id; }
const juce::Identifier& interfaceData() { static const juce::Identifier id ("InterfaceData"); return id; }
const juce::Identifier& processor() { static const juce::Identifier id ("Processor"); return id; }
const juce::Identifier& midiChannelFilterData() { static const juce::Identifier id ("MidiChannelFilterData"); return id; }
const juce::Identifier& program() { static const juce::Identifier id ("Program"); return id; }
const juce::Identifier& hostTempo() { static const juce::Identifier id ("HostTempo"); return id; }
const juce::Identifier& userPreset() { static const juce::Identifier id ("UserPreset"); return id; }
const juce::Identifier& midiAutomation() { static const juce::Identifier id ("MidiAutomation"); return id; }
const juce::Identifier& modules() { static const juce::Identifier id ("Modules"); return id; }
const juce::Identifier& mpeData() { static const juce::Identifier id ("MPEData"); return id; }
} // namespace chunk_ids

} // namespace

// The controller is held by reference and must outlive this object. The hooks are kept and called
// on later saves and restores, so whatever they capture must live as long.
FrontendStateChunk::FrontendStateChunk (MainController& mcToUse, Hooks hooksToUse)
    : mc (mcToUse), hooks (std::move (hooksToUse))
{
}

int FrontendStateChunk::getChannelFilterBits (const ModulatorSynthChain& chain) noexcept
{
    // Bit 0 is free for the "all" flag because channels count from 1. With the flag off and
    // channels 1 and 3 enabled the result is 2 + 8 = 10; with everything on it is 131071, the same
    // as allChannelBits.
    int bits = chain.areAllChannelsEnabled() ? 1 : 0;

    for (int channel = 1; channel <= 16; ++channel)
        if (chain.isChannelEnabled (channel))
            bits |= 1 << channel;

    return bits;
}

void FrontendStateChunk::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree v (chunk_ids::controlData());
    auto* chain = mc.getMainSynthChain();
    auto* automation = mc.getMacroManager().getMidiControlAutomationHandler();

    // Without a current expansion the property is left out. A restore reads the missing property
    // as an empty name.
    if (auto* expansions = mc.getExpansionHandler())
        if (auto* current = expansions->getCurrentExpansion())
            v.setProperty (chunk_ids::currentExpansion(), current->getProperty (chunk_ids::name()), nullptr);

    // The states of the modules the interface script stores with presets, when it lists any.
    if (auto modules = UserPresetFiles::exportRegisteredModules (&mc, DataFileRestore::getRegisteredModuleIds (&mc));
        modules.getNumChildren() > 0)
        v.appendChild (modules, nullptr);

    v.appendChild (automation->exportAsValueTree(), nullptr);

    // One child per interface script of the root chain: its control values.
    juce::ValueTree interfaceData (chunk_ids::interfaceData());

    for (auto* script : getInterfaceScripts())
    {
        // The content pointer needs no check here, since getInterfaceScripts() leaves out scripts
        // that have none. The id set on the next line is the key by which a restore pairs this
        // child with its script.
        auto values = script->getScriptingContent()->exportAsValueTree();
        values.setProperty (chunk_ids::processor(), script->getId(), nullptr);
        interfaceData.appendChild (values, nullptr);
    }

    v.appendChild (interfaceData, nullptr);

    // Fallbacks are valid stored values too: 1 means all channels, and -1.0 below means no tempo
    // override.
    v.setProperty (chunk_ids::midiChannelFilterData(), chain != nullptr ? getChannelFilterBits (*chain) : 1, nullptr);
    v.setProperty (chunk_ids::program(), currentlyLoadedProgram, nullptr);
    v.setProperty (chunk_ids::hostTempo(), hooks.getGlobalBpm ? hooks.getGlobalBpm() : -1.0, nullptr);
    // With no current preset this is an empty string, but the property is still written.
    // restoreUserPreset() relies on that to tell "none" from "not stored".
    v.setProperty (chunk_ids::userPreset(), mc.getUserPresetHandler().getCurrentFile().getFullPathName(), nullptr);

    v.appendChild (automation->getMpeData().exportAsValueTree(), nullptr);

    destData.reset();
    juce::MemoryOutputStream out (destData, false);
    v.writeToStream (out);
    // The flush trims the block to the bytes really written; while writing, the stream may have
    // made it larger.
    out.flush();
}

void FrontendStateChunk::setStateInformation (const void* data, int sizeInBytes)
{
    // The messages describe one restore only, so those of the previous one go first.
    restoreErrors.clear();

    const bool timersWereSuspended = hooks.resumeSuspendedTimers && hooks.resumeSuspendedTimers();

    // The earlier flag is remembered and put back at the end, so a restore running inside another
    // one does not end the outer one's restore state too soon.
    auto& ksh = mc.getKillStateHandler();
    const bool wasRestoring = ksh.isRestoreInProgress();
    ksh.setRestoreInProgress (true);

    juce::ValueTree v;
    juce::String why;

    // The size is tested before the cast: a negative int would turn into a huge size_t.
    if (data != nullptr && sizeInBytes > 0)
    {
        auto read = BoundedParsing::readValueTree (data, (size_t) sizeInBytes, { maxChunkBytes, maxChunkDepth });
        v = read.tree;
        why = read.error;
    }

    // An invalid tree has no type, so this one test covers empty input, a failed read and a tree
    // of another kind.
    if (! v.hasType (chunk_ids::controlData()))
    {
        // Empty input restores the defaults silently; only bytes that were there but unusable are
        // reported.
        if (sizeInBytes > 0)
            refuse ("State chunk: the data is no \"ControlData\" tree" + (why.isNotEmpty() ? " (" + why + ")" : juce::String())
                    + "; the defaults are restored");

        // Reads from an invalid tree behave as if each entry were missing, so apply() needs no
        // separate path for the defaults.
        v = {};
    }

    apply (v);

    // Only a suspension that this call lifted is set again; timers that were running stay running.
    if (timersWereSuspended && hooks.suspendTimersAgain)
        hooks.suspendTimersAgain();

    ksh.setRestoreInProgress (wasRestoring);
}

void FrontendStateChunk::apply (const juce::ValueTree& v)
{
    auto* chain = mc.getMainSynthChain();
    auto* automation = mc.getMacroManager().getMidiControlAutomationHandler();

    // The expansion of that name becomes current; none matching clears it.
    if (auto* expansions = mc.getExpansionHandler())
        expansions->setCurrentExpansion (v.getProperty (chunk_ids::currentExpansion()).toString());

    // The limits also protect the cast, as a double beyond the int range has no defined
    // conversion. A stored -3 becomes 0 with a message, and 7.9 is cut to 7.
    currentlyLoadedProgram = (int) readNumber (v, chunk_ids::program(), 0, 0, std::numeric_limits<int>::max(), "0 is used");

    // What the chunk's mappings may drive: what the interface could map itself.
    const DataFileRestore::InterfaceBoundary boundary (&mc);

    for (const auto& line : automation->restoreFromOutside (v.getChildWithName (chunk_ids::midiAutomation()), boundary))
        refuse ("State chunk: " + line);

    // -1: the filter stays as it is; otherwise bit 0 all channels, bit n channel n.
    const int channelData = (int) readNumber (v, chunk_ids::midiChannelFilterData(), -1, -1, allChannelBits, "the channel filter is kept");

    if (hooks.setMidiChannels)
        hooks.setMidiChannels (channelData);

    // -1 must not reach the chain: as a bit pattern it has all bits set and would read as every
    // channel enabled instead of "leave as is".
    if (channelData != -1 && chain != nullptr)
        chain->setActiveChannels (channelData);

    // The setter limits a tempo to its own range.
    const double tempo = readNumber (v, chunk_ids::hostTempo(), -1.0, -std::numeric_limits<double>::max(),
                                     std::numeric_limits<double>::max(), "no tempo override is used");

    if (hooks.setGlobalBpm)
        hooks.setGlobalBpm (tempo);

    restoreModules (v.getChildWithName (chunk_ids::modules()));
    // Asking for the property first matters, because a missing one would also convert to an empty
    // string and clear the current preset.
    if (v.hasProperty (chunk_ids::userPreset()))
        restoreUserPreset (v.getProperty (chunk_ids::userPreset()).toString());

    // Handed over after the modules, so a script with an entry in both gets its interface data
    // last.
    restoreInterfaceValues (v.getChildWithName (chunk_ids::interfaceData()));

    auto& mpe = automation->getMpeData();
    const auto mpeTree = v.getChildWithName (chunk_ids::mpeData());

    // A chunk without this child clears the MPE data, so nothing from the state before the restore
    // lingers.
    if (mpeTree.isValid())
    {
        for (const auto& line : mpe.restoreFromOutside (mpeTree, boundary))
            refuse ("State chunk: " + line);
    }
    else
        mpe.clear();
}

// Saving and restoring both use this list, so the same scripts are written and read back. The
// pointers are not owned and are meant for immediate use; without a root chain or MIDI chain the
// list is empty.
juce::Array<JavascriptMidiProcessor*> FrontendStateChunk::getInterfaceScripts() const
{
    juce::Array<JavascriptMidiProcessor*> scripts;
    auto* chain = mc.getMainSynthChain();
    auto* midi = chain != nullptr ? chain->getMidiProcessorChain() : nullptr;

    if (midi != nullptr)
        for (int i = 0; i < midi->getHandler()->getNumProcessors(); ++i)
            if (auto* script = dynamic_cast<JavascriptMidiProcessor*> (midi->getHandler()->getProcessor (i));
                script != nullptr && script->isFront() && script->getScriptingContent() != nullptr)
                scripts.add (script);

    return scripts;
}

void FrontendStateChunk::restoreInterfaceValues (const juce::ValueTree& interfaceData)
{
    if (interfaceData.getNumChildren() == 0)
        return;

    // Also kept as the script's saved values, so that a compilation still to
    // come applies them rather than the defaults.
    for (auto* script : getInterfaceScripts())
    {
        // Scripts are matched by id, not position, so reordering them does no harm. If two
        // children carry the same id the first is taken; a script without a child keeps its
        // values.
        const auto values = interfaceData.getChildWithProperty (chunk_ids::processor(), script->getId());

        if (! values.isValid())
            continue;

        // The script expects its values inside a "Processor" parent. A tree node can have only one
        // parent, so a copy is added and the chunk's own tree stays whole.
        juce::ValueTree state (chunk_ids::processor());
        state.appendChild (values.createCopy(), nullptr);

        for (const auto& line : script->restoreValuesFromOutsideState (state))
            refuse ("State chunk: " + line);
    }
}

void FrontendStateChunk::restoreModules (const juce::ValueTree& modules)
{
    auto* chain = mc.getMainSynthChain();

    // A chunk without "Modules" leaves the modules alone, unlike the MPE data, which is cleared.
    // The ids passed below come from the same call that chose the modules to save.
    if (! modules.isValid() || chain == nullptr)
        return;

    // The module tree and its scripts always come from the embedded preset.
    for (const auto& line : DataFileRestore::restoreModules (*chain, modules, DataFileRestore::getRegisteredModuleIds (&mc), "State chunk"))
        refuse (line);
}

void FrontendStateChunk::restoreUserPreset (const juce::String& path)
{
    // A state saved without a current preset shows none; a state without
    // the entry keeps the current one.
    if (path.isEmpty())
    {
        mc.getUserPresetHandler().setCurrentFile ({});
        return;
    }

    const auto folder = hooks.userPresetFolder != juce::File() ? hooks.userPresetFolder
                                                                 : FrontendHandler::getUserPresetFolder();

    // The path is tested as text before a File is made of it, because File expects an absolute
    // path. With no folder known, nothing can lie inside it, so the path is refused as well.
    if (! juce::File::isAbsolutePath (path) || folder == juce::File())
    {
        refuse ("State chunk: the user preset \"" + path + "\" lies outside the user-preset folder");
        return;
    }

    // A link inside the folder could point out of it, so none is followed.
    const juce::File file (path);
    // This compares paths as text and says nothing about links, hence the walk below. The folder
    // itself is not its own child and so is refused.
    bool inside = file.isAChildOf (folder);

    bool hidden = false;

    // Climbs from the file to the folder, leaving the folder itself out: it may be a link or lie
    // below a hidden directory. For folder /P and file /P/.a/b the walk sees "b", then ".a", which
    // sets hidden, and stops at /P. The first link ends it with inside false.
    for (auto f = file; inside && f != folder; f = f.getParentDirectory())
    {
        inside = ! f.isSymbolicLink();
        hidden = hidden || f.getFileName().startsWithChar ('.');
    }

    if (! inside)
    {
        refuse ("State chunk: the user preset \"" + path + "\" lies outside the user-preset folder");
        return;
    }

    // A name with a leading "." is one that no listing shows.
    if (hidden)
    {
        refuse ("State chunk: the user preset \"" + path + "\" has a hidden name (a leading \".\"); it is refused");
        return;
    }

    mc.getUserPresetHandler().setCurrentFile (file);
}

double FrontendStateChunk::readNumber (const juce::ValueTree& v, const juce::Identifier& name, double defaultValue,
                                       double minimum, double maximum, const juce::String& whenRefused)
{
    // The pointer separates a missing entry, which quietly gives the default, from one that is
    // present but unreadable, which is reported.
    const auto* stored = v.getPropertyPointer (name);

    if (stored == nullptr)
        return defaultValue;

    const auto n = BoundedParsing::readFiniteNumber (*stored);

    if (! n.has_value())
    {
        refuse ("State chunk: \"" + name.toString() + "\" is no number; " + whenRefused);
        return defaultValue;
    }

    // An out-of-range number is moved to the nearest limit and not replaced by the default:
    // channel bits of 200000 become 131071, not -1.
    const auto limited = juce::jlimit (minimum, maximum, *n);

    if (limited != *n)
        refuse ("State chunk: \"" + name.toString() + "\" " + juce::String (*n) + " lies outside "
                + juce::String (minimum) + " to " + juce::String (maximum) + "; limited");

    return limited;
}

void FrontendStateChunk::refuse (const juce::String& message)
{
    // Only records and logs; the caller decides what value to go on with, so one refusal never
    // stops the restore.
    restoreErrors.add (message);
    juce::Logger::writeToLog (message);
}

} // namespace orva
