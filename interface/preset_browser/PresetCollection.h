#pragma once

#include "interface/look/FileAndClipboardDialogs.h"

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva
{

/** Moves whole sets of user presets between installations: every ".preset"
    file below a folder, bundled into one zlib-compressed "PresetCollection"
    value tree, as clipboard text between "[START_PRESETS]" and
    "[END_PRESETS]" or as a ".opa" file.

    An imported collection is outside data: its size after inflating, its
    nesting and its tree count are bounded, and each preset passes the preset
    file reader (UserPresetFiles::readPresetData) and holds only the parts a
    preset saves (no module states, nothing else), or it is not written. Paths
    that are absolute, leave the target folder or name no ".preset" file are
    refused. Every file is written beside its target first and replaces it
    only when complete; what was refused or failed is named in the report.

    Every operation asks and reports through showYesNoWindow() and
    showMessageWindow(), and returns before the answer. Message thread only.
    @see PresetBrowser
*/
struct PresetCollection
{
    /** The largest collection after inflating. */
    static constexpr size_t maxInflatedBytes = 64 * 1024 * 1024;

    /** The most presets in one collection. */
    static constexpr int maxPresets = 100000;

    /** What the operations take from outside the program; tests replace it. */
    using Dialogs = FileAndClipboardDialogs;

    static void setDialogs (Dialogs dialogs);
    static void resetDialogs();

    //==============================================================================
    static void exportPresetsToClipboard (const juce::File& root, const juce::File& selected);
    static void exportPresetsToCollectionFile (const juce::File& root, const juce::File& selected);
    static void importPresetsFromClipboard (const juce::File& root, const juce::File& selected);
    static void importPresetsFromCollectionFile (const juce::File& root, const juce::File& selected);

    //==============================================================================
    /** Every file below the folder but hidden ones, those starting with "."
        and those whose extension isn't exactly ".preset". */
    static juce::Array<juce::File> collectPresetFiles (const juce::File& folder);

    /** Asks, then bundles the presets of the selected folder (when it is one)
        or of the root and hands them to made, which is not called when the
        question is declined. Returns at once. */
    static void createPresetCollection (const juce::File& root, const juce::File& selected,
                                        std::function<void (const juce::ValueTree&)> made);

    /** The presets of the selected folder (when it is one) or of the root;
        invalid when a preset can't be read (which is shown). */
    static juce::ValueTree bundlePresets (const juce::File& root, const juce::File& selected);

    /** Asks, then writes the presets of a decoded collection (asking whether
        to replace existing ones). Returns at once. */
    static void importPresetCollection (const juce::File& root, const juce::File& selected, const juce::ValueTree& collection);

    /** Writes the presets of a decoded collection and reports what it did. */
    static void writePresetCollection (const juce::File& root, const juce::File& selected, const juce::ValueTree& collection,
                                       bool replace);

    /** Writes a collection as a ".opa" file and reports it. */
    static void writeCollectionFile (const juce::ValueTree& collection, const juce::File& target);

    /** Reads a ".opa" file and imports it. */
    static void importCollectionFile (const juce::File& root, const juce::File& selected, const juce::File& file);

    /** The zlib stream (level 9) of the tree's binary form. */
    static juce::MemoryBlock compress (const juce::ValueTree& collection);

    /** The clipboard text of a collection. */
    static juce::String toClipboardText (const juce::ValueTree& collection);

    struct DecodeResult
    {
        juce::ValueTree collection;
        juce::String error; ///< empty when decoded
    };

    /** A collection from its compressed form, within the limits above. */
    static DecodeResult decode (const void* data, size_t numBytes, size_t maxBytes = maxInflatedBytes);

    /** A collection from the base-64 text between the tags. */
    static DecodeResult decodeBase64 (const juce::String& payload);

    /** The plain preset that a collection's child holds, or an invalid tree
        with the reason in error. */
    static juce::ValueTree checkPreset (const juce::ValueTree& child, juce::String& error);

    /** The file a preset of the collection goes to (its "FilePath" below the
        root, or its file name in the selected folder when that is a folder),
        or a default File with the reason in error. */
    static juce::File getTargetFile (const juce::File& root, const juce::File& selected, const juce::String& path, juce::String& error);
};

} // namespace orva
