#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace orva {

class MainController;
class FileHandlerBase;
class ModulatorSynthChain;

/** User preset files (".preset"): the "Preset" tree of the instrument's state,
    reading and writing it, and the "UserPresets" tree of a whole preset folder.

    A preset file is outside input: every read is bounded in size and nesting
    and says what was wrong and with which file. Every write goes to a file
    beside the target that then replaces it, as UTF-8 without a byte-order
    mark and with CR LF line ends.

    Nothing here may run on the audio thread (files, allocation).
    @see PresetMetadata, MainController::UserPresetHandler
*/
struct UserPresetFiles
{
    /** The largest preset file read. */
    static constexpr juce::int64 maxPresetFileBytes = 16 * 1024 * 1024;

    /** The deepest element nesting of a preset file (a module state nests a
        few levels per module). */
    static constexpr int maxPresetDepth = 128;

    /** The deepest folder nesting that a "UserPresets" tree may write. */
    static constexpr int maxFolderDepth = 16;

    /** "1.0.0". */
    static juce::String getPresetVersion() { return "1.0.0"; }

    //==============================================================================
    /** The "Preset" tree of the current state: "Content" of the front interface
        script with its "Processor", "Modules" when the script registered
        modules that exist, "Version", "RequiredExpansions" when expansions
        are in use, "MidiAutomation", "MPEData", and "macro_controls" when
        macros are on. Invalid without a front interface script. Message
        thread or the saving thread. */
    static juce::ValueTree createPresetTree (MainController* mc);

    /** Sets "RequiredExpansions" to the "Name" of each loaded expansion in
        use, each followed by ";", in list order; sets nothing when none is. */
    static void writeRequiredExpansions (MainController* mc, juce::ValueTree& preset);

    /** The engine's part of a preset tree without the interface: "Version",
        "MidiAutomation", "MPEData" and "macro_controls" when macros are on. */
    static juce::ValueTree createEngineStateTree (MainController* mc);

    /** "Modules": the values of the first module of each id below the root
        (in the order given; ids naming no module, or the root, are skipped),
        as DataFileRestore::exportModuleValues() writes them: what a load takes. */
    static juce::ValueTree exportRegisteredModules (MainController* mc, const juce::StringArray& moduleIds);

    /** Restores the preset's "Modules" through DataFileRestore::restoreModules():
        only the values of modules the interface registered, of their stored
        type. Returns what was refused. Only where the engine may be changed
        (the preset load's thread). */
    static juce::StringArray restoreRegisteredModules (MainController* mc, const juce::ValueTree& preset);

    //==============================================================================
    /** Replaces the whole file with the text (UTF-8 without a byte-order mark,
        CR LF): written beside it first, it replaces the file only once the
        disk took all of it, so a failed write leaves the old file as it was.
        Fails with a text naming the file. */
    static juce::Result replaceFileText (const juce::File& file, const juce::String& text);

    /** Writes the tree as an XML document into the file (the whole file is
        replaced). Fails with a text naming the file. */
    static juce::Result writePresetTree (const juce::ValueTree& preset, const juce::File& file);

    struct ReadResult
    {
        juce::ValueTree preset;
        juce::String error; ///< names the file and what is wrong; empty when read
    };

    /** Reads and checks a preset file: at most maxPresetFileBytes, nested at most
        maxPresetDepth, root "Preset", a "Modules" child holding only module
        states ("Processor" with "ID" and "Type"). The file is never changed. */
    static ReadResult readPresetFile (const juce::File& file);

    /** readPresetFile() of bytes; name says where they come from in the error. */
    static ReadResult readPresetData (const void* data, size_t numBytes, const juce::String& name);

    //==============================================================================
    /** The overwrite question's title and text. */
    static juce::String getOverwriteTitle() { return "Confirm overwrite"; }
    static juce::String getOverwriteQuestion() { return "Do you want to overwrite the preset (Press cancel to create a new user preset?"; }

    /** Saves the current state into the file; an existing one keeps its
        notes and tags in the new file. The new file is written beside the old
        one, which it replaces once complete, so a failed write leaves the old
        file as it was. A failure is written to the console and returned; only
        a written file becomes current (with notify) and is announced to the
        handler's listeners. The message thread, or a thread that may wait for
        it. */
    static juce::Result savePresetFile (ModulatorSynthChain* chain, const juce::File& file, bool notify);

    /** savePresetFile(), replacing an existing file only after the user
        agreed (the overwrite question). Returns at once; done gets the result
        once it is known (ok after Cancel: nothing is written and nobody is
        told). Message thread. */
    static void savePresetFileAfterAsking (ModulatorSynthChain* chain, const juce::File& file, bool notify,
                                           std::function<void (juce::Result)> done = {});

    /** Reads the file, logs "### Loading user preset <name>" to the debug
        logger, makes it current and loads it with undo. A file that can't be
        read is written to the console and returned; nothing changes. */
    static juce::Result loadPresetFile (ModulatorSynthChain* chain, const juce::File& file);

    /** Hands the tree to the handler's load with undo. */
    static bool loadPresetTree (ModulatorSynthChain* chain, const juce::ValueTree& preset);

    //==============================================================================
    /** The "UserPresets" tree of the user preset folder, or of the expansion's
        user preset folder when one is given: banks, their categories and the
        presets at each of the three levels, in file-system order. */
    static juce::ValueTree collectPresetTree (FileHandlerBase* expansion = nullptr);

    /** The "UserPresets" tree of any folder, as collectPresetTree() builds it. */
    static juce::ValueTree collectPresetTree (const juce::File& root);

    /** The "PresetFile" node of a readable preset file, otherwise invalid. */
    static juce::ValueTree createPresetFileNode (const juce::File& file);

    /** Whether a "FileName" may become a file or folder name: not empty, no
        path separator, no ":", no leading "." (which hides it, and covers "."
        and ".."), no control character. */
    static bool isSafeFileName (const juce::String& name);

    /** Ok for a safe name; otherwise the refusal that names it. */
    static juce::Result checkPresetName (const juce::String& name);

    /** Writes the children of a "UserPresets", "Bank" or "Category" node into
        the folder. All names are checked first: a name that would leave the
        folder (or any node nested deeper than maxFolderDepth) refuses the
        whole tree and nothing is written. Files that can't be written are
        named in the result; the others are still written. */
    static juce::Result extractPresetFolder (const juce::ValueTree& tree, const juce::File& folder);

    /** Writes one "PresetFile" node as "FileName".preset into the folder (an
        empty file when the node has no child); the name is checked. */
    static juce::Result extractPresetFile (const juce::ValueTree& node, const juce::File& folder);
};

/** Writes the embedded factory presets (a zstd frame of a "UserPresets" tree)
    into the user preset folder when that folder doesn't exist. They are
    unpacked into a folder beside it that replaces it only when everything was
    written, so a blob that doesn't decode or a failed write leaves no folder
    and the next start tries again. Returns the failure. The thread that builds
    the processor. */
juce::Result extractEmbeddedUserPresets (const void* data, size_t size);

/** extractEmbeddedUserPresets() into any folder. */
juce::Result extractEmbeddedUserPresets (const void* data, size_t size, const juce::File& target);

} // namespace orva
