#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orva {

class MainController;

/** What a preset file carries beside its state: notes, tags, required
    expansions, and the favourite flags kept apart in "db.json".

    The readers take outside files: a file that can't be read or parsed gives
    an empty result. The writers rewrite a file only when it parses, so a
    damaged preset is never overwritten. Message thread or the saving thread;
    never the audio thread.
    @see UserPresetFiles
*/
struct PresetMetadata
{
    /** The root's "Notes", or empty. */
    static juce::String readNotes (const juce::File& file);

    /** Sets "Notes" on the root and rewrites the file; a missing file or one
        that doesn't parse stays as it is (the result says why). */
    static juce::Result writeNotes (const juce::File& file, const juce::String& notes);

    /** The tags from the raw text: the value after the first `Tags="`, its
        character references decoded (so that a rewrite escapes a tag once),
        split at ";" (empty pieces kept); empty without one. */
    static juce::StringArray scanTags (const juce::File& file);

    /** Sets "Tags" to the tags joined with ";" and rewrites the file, as
        writeNotes() does. */
    static juce::Result writeTags (const juce::File& file, const juce::StringArray& tags);

    /** True when every expansion named in the raw "RequiredExpansions" text is
        loaded (one loaded expansion per naming), when the expansion layer is
        off, or when the file is a folder. */
    static bool hasRequiredExpansions (MainController* mc, const juce::File& file);

    /** A file the lists show as a preset: not hidden, no name starting with
        ".", and exactly the extension ".preset". */
    static bool isListedPresetFile (const juce::File& file);

    /** Removes the entries that are no usable presets: hidden files, names
        starting with ".", extensions other than ".preset" (folders stay), and,
        with a main controller, presets whose expansions are missing. */
    static void filterPresetFiles (MainController* mc, juce::Array<juce::File>& files);

    //==============================================================================
    /** The favourite key: the path below the folder three levels up, before
        ".preset", with separators and "'" as "_" and no spaces, tabs, "!", "+"
        or "&". Any character left that isn't a letter, a digit or one of
        "_-:#@$" becomes "%" and two hex digits for each of its UTF-8 bytes
        ("%" itself too), so that two names never share a key.
        Null when the extension isn't exactly ".preset" or nothing remains. */
    static juce::Identifier getFavoriteKey (const juce::File& file);

    /** The flag of an existing preset file in the database object. */
    static bool readFavorite (const juce::var& database, const juce::File& file);

    /** Sets the flag of the file's key (the file need not exist). */
    static void writeFavorite (juce::var& database, const juce::File& file, bool isFavorite);

    /** The largest "db.json" read. */
    static constexpr juce::int64 maxFavoritesFileBytes = 8 * 1024 * 1024;

    /** "db.json". */
    static juce::String getFavoritesFileName() { return "db.json"; }

    /** The database of folder/"db.json": a new empty object when the file is
        missing, too large, doesn't parse or holds no object; the reason then
        goes into error (empty for a missing file). */
    static juce::var loadFavoritesFile (const juce::File& folder, juce::String* error = nullptr);

    /** Writes the database to folder/"db.json". An existing file that can't be
        read as a database is first kept beside it ("db.json.unreadable", or a
        free name of that form), so the next save never loses it. */
    static juce::Result saveFavoritesFile (const juce::var& database, const juce::File& folder);
};

} // namespace orva
