/*
 * Packs the presets below a folder into one compressed collection, as clipboard text or as an
 * archive file, and unpacks such collections again. An export asks first, then bundles the files
 * into a tree, compresses it and stores it. An import decodes within fixed limits, asks two
 * questions and then writes the presets one by one, checking path and content of each, so a
 * refused entry doesn't stop the rest. The windows answer through callbacks, which carry the
 * folders and the collection along by value. The set of file and clipboard dialogs is shared by
 * all calls and can be exchanged.
 */
#include "interface/preset_browser/PresetCollection.h"

#include "engine/core/services/BoundedParsing.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/presets/UserPresetFiles.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace orva
{

namespace
{

PresetCollection::Dialogs& getDialogs()
{
    // Created on first use and returned by reference, so setDialogs and resetDialogs replace the
    // one set that the imports and exports use.
    static PresetCollection::Dialogs dialogs = FileAndClipboardDialogs::makeDefault();
    return dialogs;
}

const juce::String startTag ("[START_PRESETS]"), endTag ("[END_PRESETS]");

// Chooses between one category and the whole root throughout: an empty, missing or non-folder
// selection counts as no selection.
bool isFolder (const juce::File& f) { return f != juce::File() && f.isDirectory(); }

// Paths are stored with forward slashes on each platform, since getTargetFile refuses a backslash
// on import.
juce::String relativePath (const juce::File& f, const juce::File& root)
{
    return f.getRelativePathFrom (root).replaceCharacter ('\\', '/');
}

/** The element types a saved preset holds at its top. */
bool isPresetPart (const juce::Identifier& type)
{
    static const juce::Identifier parts[] = { "Content", "MidiAutomation", "MPEData", "macro_controls" };
    return std::find (std::begin (parts), std::end (parts), type) != std::end (parts);
}

/** A module state or code anywhere below, named; empty when there is none. */
juce::String findForeignPart (const juce::ValueTree& tree)
{
    // Searches depth first and returns the first match. The tree passed in isn't tested itself,
    // only what lies below it.
    for (const auto& c : tree)
    {
        if (c.hasType ("Processor") || c.hasType ("Modules") || c.hasType ("Script"))
            return c.getType().toString();

        if (auto inner = findForeignPart (c); inner.isNotEmpty())
            return inner;
    }

    return {};
}

} // namespace

void PresetCollection::setDialogs (Dialogs dialogs) { getDialogs() = std::move (dialogs); }
void PresetCollection::resetDialogs() { getDialogs() = FileAndClipboardDialogs::makeDefault(); }

//==============================================================================
juce::Array<juce::File> PresetCollection::collectPresetFiles (const juce::File& folder)
{
    juce::Array<juce::File> files;

    // The search goes through all subfolders and follows links without running in circles. It
    // returns hidden files as well, which is why they are filtered out below.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
    {
        // Exactly ".preset": the framework's extension test ignores case.
        if (f.isHidden() || f.getFileName().startsWithChar ('.') || f.getFileExtension() != ".preset")
            continue;

        files.add (f);
    }

    return files;
}

void PresetCollection::createPresetCollection (const juce::File& root, const juce::File& selected,
                                               std::function<void (const juce::ValueTree&)> made)
{
    const bool fromCategory = isFolder (selected);
    const auto question = fromCategory ? "Export all presets from the Category " + relativePath (selected, root) + "?"
                                       : juce::String ("Export All Presets?");

    // `made` isn't called at all on Cancel. After OK it may still receive an invalid tree, when a
    // preset could not be read, so each callback has to test for that.
    showYesNoWindow ("Export Presets", question, 2, [root, selected, made = std::move (made)] (bool ok)
    {
        if (ok)
            made (bundlePresets (root, selected));
    });
}

juce::ValueTree PresetCollection::bundlePresets (const juce::File& root, const juce::File& selected)
{
    const bool fromCategory = isFolder (selected);
    juce::ValueTree collection ("PresetCollection");

    for (const auto& f : collectPresetFiles (fromCategory ? selected : root))
    {
        auto parsed = BoundedParsing::parseXmlFile (f, { (size_t) UserPresetFiles::maxPresetFileBytes, UserPresetFiles::maxPresetDepth });

        // One unreadable preset ends the whole export, so no collection is made with entries
        // silently left out. The invalid tree tells the caller that the error has been shown; a
        // folder without presets gives a valid, empty collection instead.
        if (parsed.xml == nullptr)
        {
            showMessageWindow ("Error", "The preset " + f.getFullPathName() + " could not be found", 0);
            return {};
        }

        // The path is relative to the root even when one category is exported, for example "Bank
        // A/Keys/Soft.preset", so an import without a selection can rebuild the folders. It is set
        // on the parsed copy, not in the file.
        parsed.xml->setAttribute ("FilePath", relativePath (f, root));
        collection.appendChild (juce::ValueTree::fromXml (*parsed.xml), nullptr);
    }

    return collection;
}

juce::MemoryBlock PresetCollection::compress (const juce::ValueTree& collection)
{
    juce::MemoryOutputStream raw;
    collection.writeToStream (raw);

    // compressBound gives the largest size the result can have, so the buffer can't be too small.
    // compress2 reads this variable as the capacity and overwrites it with the real size, to which
    // the block is cut afterwards.
    auto packedSize = compressBound ((uLong) raw.getDataSize());
    juce::MemoryBlock packed (packedSize);

    if (compress2 ((Bytef*) packed.getData(), &packedSize, (const Bytef*) raw.getData(), (uLong) raw.getDataSize(), 9) != Z_OK)
        return {};

    packed.setSize (packedSize);
    return packed;
}

juce::String PresetCollection::toClipboardText (const juce::ValueTree& collection)
{
    // The import expects the tags at the very start and end of the text, so nothing may be added
    // around them.
    return startTag + compress (collection).toBase64Encoding() + endTag;
}

//==============================================================================
PresetCollection::DecodeResult PresetCollection::decode (const void* data, size_t numBytes, size_t maxBytes)
{
    if (data == nullptr || numBytes == 0)
        return { {}, "there is no data" };

    // zlib reads the allocator fields in inflateInit; zeroed, they select its default allocation.
    z_stream z {};

    if (inflateInit (&z) != Z_OK)
        return { {}, "the decompressor can't start" };

    juce::MemoryOutputStream inflated;
    uint8_t chunk[65536];
    int status = Z_OK;
    z.next_in = (Bytef*) data;
    // The field is an unsigned int, so a larger size is capped instead of wrapping round.
    z.avail_in = (uInt) std::min (numBytes, (size_t) std::numeric_limits<uInt>::max());

    // Inflating in chunks of 64 KiB lets the size be checked as it grows, so a small input that
    // expands enormously is stopped at most one chunk past the limit.
    while (status == Z_OK)
    {
        z.next_out = chunk;
        z.avail_out = sizeof (chunk);
        status = inflate (&z, Z_NO_FLUSH);

        if (status != Z_OK && status != Z_STREAM_END)
            break;

        // Only the part of the chunk that inflate filled is kept, as the last one is usually not
        // full.
        inflated.write (chunk, sizeof (chunk) - z.avail_out);

        if (inflated.getDataSize() > maxBytes)
        {
            // This return skips the inflateEnd below the loop, so the decompressor's memory is
            // released here.
            inflateEnd (&z);
            return { {}, "it inflates to more than " + BoundedParsing::describeSize (maxBytes) };
        }

        // With the input used up and room left in the chunk, nothing more can come. A full chunk
        // may only mean that more output is waiting, so then the loop goes on.
        if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0)
            status = Z_BUF_ERROR; // ends before the stream does
    }

    inflateEnd (&z);

    // Only the end of the stream counts as success, because zlib has compared the checksum by
    // then.
    if (status != Z_STREAM_END)
        return { {}, "its compressed data is damaged" };

    ParseLimits limits;
    limits.maxBytes = maxBytes;
    // One level more than a single preset may have, because the presets sit below the collection's
    // own root.
    limits.maxDepth = UserPresetFiles::maxPresetDepth + 1;
    limits.maxTrees = 10'000'000;

    auto read = BoundedParsing::readValueTree (inflated.getData(), inflated.getDataSize(), limits);

    if (! read.tree.isValid())
        return { {}, read.error };

    // The type name comes from the data, so it is cut to 100 characters before it goes into a
    // message.
    if (! read.tree.hasType ("PresetCollection"))
        return { {}, "it holds a \"" + read.tree.getType().toString().substring (0, 100) + "\", not a preset collection" };

    if (read.tree.getNumChildren() > maxPresets)
        return { {}, "it holds more than " + juce::String (maxPresets) + " presets" };

    return { read.tree, {} };
}

PresetCollection::DecodeResult PresetCollection::decodeBase64 (const juce::String& payload)
{
    // The framework's form: the byte count, ".", then the bytes. The count is
    // checked against the text before anything is allocated for it. The form
    // is ASCII, and a text with other bytes is refused before any character
    // is read: the clipboard's text is another program's bytes taken as UTF-8
    // unchecked, and the framework's character functions read past the end of
    // a sequence cut short there.
    const auto* raw = payload.toRawUTF8();

    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as smaller than 0x80.
    if (! std::all_of (raw, raw + std::strlen (raw), [] (char c) { return (juce::uint8) c < 0x80; }))
        return { {}, "its text is no data" };

    const auto dot = payload.indexOfChar ('.');
    const auto count = payload.substring (0, dot);

    // Without a dot the index is -1 and is refused here too. At most 12 digits pass, which fit
    // into 64 bits, so reading the count can't overflow.
    if (dot <= 0 || dot > 12 || ! count.containsOnly ("0123456789"))
        return { {}, "its text is no data" };

    const auto numBytes = (size_t) count.getLargeIntValue();
    const auto numChars = (size_t) (payload.length() - dot - 1);

    // A character carries less than a byte, so a count above the number of characters can't be
    // true: 300 bytes need 400 characters.
    if (numBytes == 0 || numBytes > maxInflatedBytes || numBytes > numChars) // six bits a character
        return { {}, "its text is no data" };

    juce::MemoryBlock bytes;

    if (! bytes.fromBase64Encoding (payload) || bytes.getSize() != numBytes)
        return { {}, "its text is no data" };

    return decode (bytes.getData(), bytes.getSize());
}

juce::ValueTree PresetCollection::checkPreset (const juce::ValueTree& child, juce::String& error)
{
    // A ValueTree is a handle to shared data, so removing the path from the child itself would
    // change the collection. The path was added by bundlePresets and is no part of a preset.
    auto copy = child.createCopy();
    copy.removeProperty ("FilePath", nullptr);

    // The entry is turned back into text so that it can go through UserPresetFiles::readPresetData
    // and its checks, instead of being accepted as a decoded tree.
    const auto xml = copy.createXml();
    const auto text = xml != nullptr ? xml->toString() : juce::String();
    const auto read = UserPresetFiles::readPresetData (text.toRawUTF8(), text.getNumBytesAsUTF8(), "it");

    if (! read.preset.isValid())
    {
        // The reader was given the name "it" for its messages; the text after it is kept, as the
        // caller puts the reason in brackets behind the path.
        error = read.error.fromFirstOccurrenceOf ("it ", false, false);
        return {};
    }

    // This covers the top level only, so the search after it is needed for modules or scripts
    // nested inside an allowed part.
    for (const auto& part : read.preset)
    {
        if (! isPresetPart (part.getType()))
        {
            error = "it holds a \"" + part.getType().toString().substring (0, 100) + "\", which no preset saves";
            return {};
        }
    }

    if (const auto foreign = findForeignPart (read.preset); foreign.isNotEmpty())
    {
        error = "it holds a \"" + foreign + "\", which no preset saves";
        return {};
    }

    return read.preset;
}

juce::File PresetCollection::getTargetFile (const juce::File& root, const juce::File& selected, const juce::String& path, juce::String& error)
{
    const auto parts = juce::StringArray::fromTokens (path, "/", "");

    // Backslashes and colons are refused on all platforms, since they separate folders or name
    // drives on some. The depth allows one part more than the folders, for the file name.
    if (path.isEmpty() || juce::File::isAbsolutePath (path) || path.startsWithChar ('/') || path.containsAnyOf ("\\:")
        || parts.size() > UserPresetFiles::maxFolderDepth + 1)
    {
        error = "its path is not one below the preset folder";
        return {};
    }

    // Each part is tested, not just the file name, as a single folder name in the middle could
    // lead elsewhere.
    for (const auto& p : parts)
    {
        if (! UserPresetFiles::isSafeFileName (p))
        {
            error = "its path leaves the preset folder or names a hidden file";
            return {};
        }
    }

    // The comparison is case-sensitive, as in collectPresetFiles, so "Soft.PRESET" is refused and
    // an imported preset is found again by a later export.
    if (! path.endsWith (".preset"))
    {
        error = "it names no \".preset\" file";
        return {};
    }

    const auto folder = isFolder (selected) ? selected : root;
    // With a category selected only the file name is used: "Bank A/Keys/Soft.preset" goes to
    // "Soft.preset" in that category. Presets of the same name from different folders then share
    // one target, and `replace` decides whether the first or the last one stays.
    const auto target = isFolder (selected) ? selected.getChildFile (parts[parts.size() - 1]) : root.getChildFile (path);

    // Tests the resolved file once more, independently of the checks on the text.
    if (! target.isAChildOf (folder))
    {
        error = "its path leaves the preset folder";
        return {};
    }

    return target;
}

//==============================================================================
void PresetCollection::importPresetCollection (const juce::File& root, const juce::File& selected, const juce::ValueTree& collection)
{
    const bool intoCategory = isFolder (selected);
    const auto question = intoCategory ? "Import all presets from the collection into " + relativePath (selected, root) + "?"
                                       : juce::String ("Import All Presets from the collection?");

    showYesNoWindow ("Import Presets", question, 2, [root, selected, collection] (bool ok)
    {
        if (! ok || ! collection.isValid())
            return;

        // Cancel means something else in this second window: the import still runs and only leaves
        // existing files alone. The first window is the one that can stop it.
        showYesNoWindow ("Replace existing presets", "Do you want to replace existing presets? Press Cancel to keep the old ones.", 2,
                         [root, selected, collection] (bool replace)
        {
            writePresetCollection (root, selected, collection, replace);
        });
    });
}

void PresetCollection::writePresetCollection (const juce::File& root, const juce::File& selected, const juce::ValueTree& collection,
                                              bool replace)
{
    // A refused preset counts as skipped as well. Of 10 presets with 2 refused, 1 existing one
    // kept and 1 failed write, 6 are imported, and the text reports 3 not updated, 2 refused and 1
    // not written.
    int imported = 0, skipped = 0;
    juce::StringArray refused, failed;

    for (const auto& child : collection)
    {
        const auto path = child["FilePath"].toString();
        const auto shown = path.isEmpty() ? juce::String ("a preset without a path") : path.substring (0, 200);
        juce::String error;

        const auto target = getTargetFile (root, selected, path, error);
        // The content is checked only when the path was accepted, so `error` holds the reason of
        // the first check that failed.
        const auto preset = target != juce::File() ? checkPreset (child, error) : juce::ValueTree();

        if (! preset.isValid())
        {
            ++skipped;
            refused.add (shown + " (" + error + ")");
            continue;
        }

        // Tested before any folder is created. A kept preset is only counted, not named in the
        // message.
        if (! replace && target.existsAsFile())
        {
            ++skipped;
            continue;
        }

        // Creates missing parent folders too and succeeds when the folder exists already. A
        // failure is noted and the loop goes on with the next preset.
        if (auto r = target.getParentDirectory().createDirectory(); r.failed())
        {
            failed.add (shown + " (" + r.getErrorMessage() + ")");
            continue;
        }

        if (auto r = UserPresetFiles::writePresetTree (preset, target); r.failed())
        {
            failed.add (shown + " (" + r.getErrorMessage() + ")");
            continue;
        }

        ++imported;
    }

    auto text = juce::String (imported) + " presets were imported from the collection";

    if (skipped > 0)
        text << "\n" << skipped << " presets were not updated.";

    // Only the first few are named: a collection may hold thousands.
    auto list = [] (const juce::StringArray& items)
    {
        juce::StringArray shown;

        for (int i = 0; i < juce::jmin (10, items.size()); ++i)
            shown.add (items[i]);

        return shown.joinIntoString ("\n") + (items.size() > 10 ? "\n..." : "");
    };

    if (! refused.isEmpty())
        text << "\n" << refused.size() << " presets were refused:\n" << list (refused);

    if (! failed.isEmpty())
        text << "\n" << failed.size() << " presets could not be written:\n" << list (failed);

    // Only failed writes make this an error; refused presets are listed under "Successful".
    showMessageWindow (failed.isEmpty() ? "Successful" : "Error", text, failed.isEmpty() ? 0 : 3);
}

void PresetCollection::exportPresetsToClipboard (const juce::File& root, const juce::File& selected)
{
    createPresetCollection (root, selected, [] (const juce::ValueTree& collection)
    {
        // An invalid collection means that bundlePresets has shown its error already, so nothing
        // more is said here.
        if (! collection.isValid())
            return;

        getDialogs().copyToClipboard (toClipboardText (collection));
        showMessageWindow ("Success", juce::String (collection.getNumChildren()) + " presets were compressed and stored to the clipboard", 0);
    });
}

void PresetCollection::exportPresetsToCollectionFile (const juce::File& root, const juce::File& selected)
{
    createPresetCollection (root, selected, [] (const juce::ValueTree& collection)
    {
        if (! collection.isValid())
            return;

        // The capture by value keeps the tree alive until a file is chosen. An empty file means no
        // choice and writes nothing; another extension is replaced, so "Pads.zip" becomes
        // "Pads.opa".
        getDialogs().chooseFile ("Select Preset Archive Destination", "*.opa", true, [collection] (const juce::File& chosen)
        {
            if (chosen != juce::File())
                writeCollectionFile (collection, chosen.withFileExtension (".opa"));
        });
    });
}

void PresetCollection::writeCollectionFile (const juce::ValueTree& collection, const juce::File& target)
{
    // compress returns an empty block when it fails, which becomes a failed result below, so an
    // existing target isn't overwritten with nothing.
    const auto data = compress (collection);

    // Written beside the target, which it replaces only when complete.
    const auto written = data.isEmpty() ? juce::Result::fail ("There are no presets to write")
                                        : WholeFileWriter::writeData (target, data);

    if (written.failed())
    {
        showMessageWindow ("Error", "The presets could not be written to " + target.getFullPathName() + ":\n\n"
                                        + written.getErrorMessage(), 3);
        return;
    }

    showMessageWindow ("Success", juce::String (collection.getNumChildren()) + " presets were compressed and stored to " + target.getFullPathName(), 0);
}

void PresetCollection::importPresetsFromClipboard (const juce::File& root, const juce::File& selected)
{
    const auto text = getDialogs().getClipboardText();

    // The text isn't trimmed, so even a space or line break outside the tags is refused.
    if (! text.startsWith (startTag) || ! text.endsWith (endTag))
    {
        showMessageWindow ("No preset data found in clipboard", "Make sure you've copied everything including the [START_PRESETS] and [END_PRESETS] tags", 3);
        return;
    }

    const auto payload = text.fromFirstOccurrenceOf (startTag, false, false).upToFirstOccurrenceOf (endTag, false, false);
    const auto decoded = decodeBase64 (payload);

    if (! decoded.collection.isValid())
    {
        showMessageWindow ("Preset Data is corrupt", "The preset data can't be parsed from the clipboard data. Aborting...", 3);
        return;
    }

    importPresetCollection (root, selected, decoded.collection);
}

void PresetCollection::importPresetsFromCollectionFile (const juce::File& root, const juce::File& selected)
{
    getDialogs().chooseFile ("Select Preset Collection to load", "*.opa", false, [root, selected] (const juce::File& file)
    {
        if (file != juce::File())
            importCollectionFile (root, selected, file);
    });
}

void PresetCollection::importCollectionFile (const juce::File& root, const juce::File& selected, const juce::File& file)
{
    juce::MemoryBlock data;
    // Starts with an invalid collection, so the branches that can't read the file only set the
    // reason and share the error message below.
    DecodeResult decoded;

    // A compressed collection is far smaller than its inflated limit.
    if (! file.existsAsFile() || file.getSize() > (juce::int64) maxInflatedBytes)
        decoded.error = "it can't be read";
    else if (! file.loadFileAsData (data))
        decoded.error = "it can't be read";
    else
        decoded = decode (data.getData(), data.getSize());

    if (! decoded.collection.isValid())
    {
        showMessageWindow ("Preset Data is corrupt", "The preset data can't be parsed from " + file.getFullPathName()
                                                         + " (" + decoded.error + "). Aborting...", 3);
        return;
    }

    // Nothing has been written up to here; the clipboard import joins the same path of questions
    // and checks at this call.
    importPresetCollection (root, selected, decoded.collection);
}

} // namespace orva
