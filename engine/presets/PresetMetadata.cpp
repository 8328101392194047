/*
 * Reads and writes what accompanies a preset: notes and tags inside its file, the expansions it
 * needs, and favourite flags in a separate JSON database. Tags and required expansions are picked
 * out of the raw text without parsing the whole document, while notes and every rewrite go through
 * the full preset reader. Favourites work on a database object in memory: load it, read or change
 * flags by a key derived from the file's path, then save it, as changing a flag alone writes
 * nothing to disk.
 */
#include "engine/presets/PresetMetadata.h"

#include "engine/files/Expansion.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/presets/UserPresetFiles.h"

namespace orva {

namespace {

/** The raw text of a preset file; empty when missing, a folder or too large. */
juce::String loadRawText (const juce::File& file)
{
    // The size is checked before loading, so an oversized file is never read into memory.
    if (! file.existsAsFile() || file.getSize() > UserPresetFiles::maxPresetFileBytes)
        return {};

    return file.loadFileAsString();
}

/** The attribute text with its character references decoded, as the XML
    writer's escaping is undone by a parse ("R&amp;B" is "R&B"); the text
    itself when it isn't a valid attribute value. */
juce::String decodeCharacterReferences (const juce::String& raw)
{
    // Most of the work is avoided for plain text: without an ampersand there is nothing to decode
    // and no parser is needed.
    if (! raw.containsChar ('&'))
        return raw;

    // The value ends before the first double quote, so it can't close this attribute early. If it
    // doesn't parse, for example because of a lone ampersand, the raw text is returned.
    const auto parsed = BoundedParsing::parseXml ("<a v=\"" + raw + "\"/>");
    return parsed.xml != nullptr ? parsed.xml->getStringAttribute ("v") : raw;
}

/** The value after the first name=" in the text, up to the next quote. */
juce::String findRawAttribute (const juce::String& text, const juce::String& name)
{
    const auto key = name + "=\"";
    const auto start = text.indexOf (key);

    if (start < 0)
        return {};

    return text.substring (start + key.length()).upToFirstOccurrenceOf ("\"", false, false);
}

juce::Result rewriteAttribute (const juce::File& file, const juce::Identifier& name, const juce::String& value)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("The preset file " + file.getFullPathName() + " doesn't exist");

    auto read = UserPresetFiles::readPresetFile (file);

    // The file has to be a valid preset, not just well-formed XML, before anything is changed. The
    // tree read here serves only as that check; the text written back comes from the second parse.
    if (! read.preset.isValid())
        return juce::Result::fail (read.error);

    // The element itself, so that nothing of the document is lost on the way.
    auto parsed = BoundedParsing::parseXmlFile (file, { (size_t) UserPresetFiles::maxPresetFileBytes,
                                                        UserPresetFiles::maxPresetDepth });

    if (parsed.xml == nullptr)
        return juce::Result::fail ("The preset file " + file.getFullPathName() + " can't be read: " + parsed.error);

    parsed.xml->setAttribute (name, value);

    return UserPresetFiles::replaceFileText (file, parsed.xml->toString());
}

// The percent sign is part of this set, so getFavoriteKey() has to test for it separately in both
// places.
const juce::String keyCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:#@$%");

} // namespace

//==============================================================================
juce::String PresetMetadata::readNotes (const juce::File& file)
{
    const auto read = UserPresetFiles::readPresetFile (file);
    // A file that can't be read gives an invalid tree, whose properties are void, so the result is
    // an empty string.
    return read.preset["Notes"].toString();
}

juce::Result PresetMetadata::writeNotes (const juce::File& file, const juce::String& notes)
{
    return rewriteAttribute (file, "Notes", notes);
}

juce::StringArray PresetMetadata::scanTags (const juce::File& file)
{
    const auto value = decodeCharacterReferences (findRawAttribute (loadRawText (file), "Tags"));

    if (value.isEmpty())
        return {};

    return juce::StringArray::fromTokens (value, ";", "");
}

juce::Result PresetMetadata::writeTags (const juce::File& file, const juce::StringArray& tags)
{
    return rewriteAttribute (file, "Tags", tags.joinIntoString (";"));
}

bool PresetMetadata::hasRequiredExpansions (MainController* mc, const juce::File& file)
{
    auto* handler = mc != nullptr ? mc->getExpansionHandler() : nullptr;

    if (handler == nullptr || ! handler->isEnabled() || file.isDirectory())
        return true;

    const auto value = findRawAttribute (loadRawText (file), "RequiredExpansions");

    if (value.isEmpty())
        return true;

    auto names = juce::StringArray::fromTokens (value, ";", "");
    // A trailing semicolon as in "A;" would leave an empty name that no expansion strikes out, and
    // the preset would count as incomplete.
    names.removeEmptyStrings();

    // Each loaded expansion strikes out one matching name, and what remains is missing: "A;B" with
    // only A loaded leaves B and gives false. An expansion that isn't named has index -1, which
    // remove() ignores.
    for (int i = 0; i < handler->getNumExpansions(); ++i)
        if (auto* e = handler->getExpansion (i))
            names.remove (names.indexOf (e->getProperty ("Name"))); // one piece per expansion

    return names.isEmpty();
}

bool PresetMetadata::isListedPresetFile (const juce::File& f)
{
    return ! f.isHidden() && ! f.getFileName().startsWith (".") && f.getFileExtension() == ".preset";
}

void PresetMetadata::filterPresetFiles (MainController* mc, juce::Array<juce::File>& files)
{
    // Going backwards keeps the indices still to be visited valid when an entry is removed.
    for (int i = files.size(); --i >= 0;)
    {
        const auto& f = files.getReference (i);
        bool drop = false;

        if (! f.isDirectory())
            drop = ! isListedPresetFile (f);

        // This check may read the file's content, so it runs only for entries that passed the test
        // on the name.
        if (! drop && mc != nullptr)
            drop = ! hasRequiredExpansions (mc, f);

        if (drop)
            files.remove (i);
    }
}

//==============================================================================
juce::Identifier PresetMetadata::getFavoriteKey (const juce::File& file)
{
    if (file.getFileExtension() != ".preset")
        return {};

    // For "Root/Bank/Category/My Pad.preset" the base is Root, the relative path "Bank/Category/My
    // Pad", and the key "Bank_Category_MyPad".
    const auto base = file.getParentDirectory().getParentDirectory().getParentDirectory();
    auto key = file.getRelativePathFrom (base).upToFirstOccurrenceOf (".preset", false, false);

    key = key.replaceCharacters ("/\\'", "___").removeCharacters (" \t!+&");

    if (key.isEmpty())
        return {};

    // A key without "%" that needs no escape stays whole; any other is escaped
    // as a whole, "%" included, so that no escaped key ("Caf%C3%A9" for an
    // accented name) can be the whole key of another name.
    if (! key.containsOnly (keyCharacters) || key.containsChar ('%'))
    {
        // Any other character (an accented letter, a full stop, "%") as "%"
        // and the hex digits of each of its UTF-8 bytes.
        juce::String escaped;

        for (auto p = key.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (c < 128 && c != '%' && keyCharacters.containsChar (c))
            {
                escaped += juce::String::charToString (c);
                continue;
            }

            char bytes[8] = {};
            const auto n = juce::CharPointer_UTF8 (bytes).getBytesRequiredFor (c);
            juce::CharPointer_UTF8 (bytes).write (c);

            // The cast to uint8_t keeps bytes above 127 from turning negative, which would give
            // eight hex digits instead of two. An accented "é" becomes "%C3%A9".
            for (size_t i = 0; i < n; ++i)
                escaped << "%" << juce::String::toHexString ((int) (uint8_t) bytes[i]).paddedLeft ('0', 2).toUpperCase();
        }

        key = escaped;
    }

    return juce::Identifier (key);
}

bool PresetMetadata::readFavorite (const juce::var& database, const juce::File& file)
{
    // This extension test ignores case but the key's doesn't, so "A.PRESET" gets past here, has a
    // null key and reads as no favourite.
    if (! file.existsAsFile() || ! file.hasFileExtension ("preset") || database.getDynamicObject() == nullptr)
        return false;

    const auto key = getFavoriteKey (file);

    if (key.isNull())
        return false;

    const auto entry = database.getProperty (key, {});
    return entry.getDynamicObject() != nullptr && (bool) entry.getProperty ("Favorite", false);
}

void PresetMetadata::writeFavorite (juce::var& database, const juce::File& file, bool isFavorite)
{
    auto* db = database.getDynamicObject();
    const auto key = getFavoriteKey (file);

    if (db == nullptr || key.isNull())
        return;

    // An existing entry is changed in place, which keeps any other properties it holds.
    if (auto* entry = db->getProperty (key).getDynamicObject())
    {
        entry->setProperty ("Favorite", isFavorite);
        return;
    }

    auto* entry = new juce::DynamicObject();
    entry->setProperty ("Favorite", isFavorite);
    // The var takes a reference to the new object and so manages its lifetime. The caller's
    // database sees the entry because a var shares its object instead of copying it.
    db->setProperty (key, juce::var (entry));
}

juce::var PresetMetadata::loadFavoritesFile (const juce::File& folder, juce::String* error)
{
    const auto file = folder.getChildFile (getFavoritesFileName());
    juce::String why;
    juce::var database;

    if (file.existsAsFile())
    {
        if (file.getSize() > maxFavoritesFileBytes)
            why = "it is larger than " + BoundedParsing::describeSize ((size_t) maxFavoritesFileBytes);
        else
        {
            auto parsed = BoundedParsing::parseJson (file.loadFileAsString(), { (size_t) maxFavoritesFileBytes, 64 });

            if (parsed.error.isNotEmpty())
                why = parsed.error;
            else if (parsed.value.getDynamicObject() == nullptr) // an array is an object to a var
                why = "it holds no object";
            else
                database = parsed.value;
        }
    }
    else if (file.exists())
    {
        why = "it is a folder";
    }

    // A given error string is always overwritten, so it is empty after a successful load.
    if (error != nullptr)
        *error = why.isEmpty() ? juce::String() : "The favourites file " + file.getFullPathName() + " can't be read: " + why;

    // The result always holds an object, so writeFavorite() can add entries even after a failed
    // load.
    return database.getDynamicObject() != nullptr ? database : juce::var (new juce::DynamicObject());
}

juce::Result PresetMetadata::saveFavoritesFile (const juce::var& database, const juce::File& folder)
{
    const auto file = folder.getChildFile (getFavoritesFileName());

    if (file.existsAsFile())
    {
        juce::String error;
        // Only the error matters here; the loaded database is dropped, since the caller's one
        // replaces it.
        loadFavoritesFile (folder, &error);

        // What the user had is kept, however damaged, before it is replaced.
        if (error.isNotEmpty())
        {
            auto copy = folder.getChildFile (getFavoritesFileName() + ".unreadable");

            // An earlier kept copy is not overwritten; the new one gets a free name.
            if (copy.exists())
                copy = copy.getNonexistentSibling (false);

            // If the copy fails, the function returns before the replacement, so the unreadable
            // file stays where it is.
            if (WholeFileWriter::copyFile (file, copy).failed())
                return juce::Result::fail ("Can't keep the unreadable " + file.getFullPathName() + " as " + copy.getFullPathName());
        }
    }

    if (file.isDirectory())
        return juce::Result::fail ("Can't write " + file.getFullPathName() + ": it is a folder");

    return UserPresetFiles::replaceFileText (file, juce::JSON::toString (database, false, 15));
}

} // namespace orva
