// Whole preset folders as clipboard text and ".opa" files, every question
// answered by the test: what is exported and what comes back, where it goes,
// what an import refuses (damaged data, paths out of the folder, presets that
// hold more than a preset saves, a collection that inflates without end) and
// failed writes reported, not counted.

#include "tests/interface/preset_browser/BrowserFixture.h"
#include "tests/engine/core/TestEngine.h"

#include "engine/core/services/MessageWindow.h"
#include "interface/preset_browser/PresetCollection.h"

#include <zlib.h>

namespace orva {
namespace {

struct Message
{
    juce::String title, text;
};

/** Answers every question and keeps every message, the clipboard and the chosen files. */
class Collections : public ::testing::Test
{
protected:
    // The presenters and dialogs set here call back into this fixture before they return, so an
    // export or import has finished by the next line of a test. Tests steer it through chosenFile,
    // yes, replace and clipboard, which must be set before the call.
    void SetUp() override
    {
        // Each title is recorded, so a test can check which questions came and in what order. The
        // replace question has its own answer, which lets a test agree to an import but keep the
        // files already there.
        setYesNoWindowPresenter ([this] (const juce::String& title, const juce::String&, int)
        {
            questions.add (title);
            return title == "Replace existing presets" ? replace : yes;
        });

        setMessageWindowPresenter ([this] (const juce::String& title, const juce::String& text, int)
        {
            messages.push_back ({ title, text });
        });

        PresetCollection::Dialogs d;
        d.chooseFile = [this] (const juce::String&, const juce::String&, bool, std::function<void (const juce::File&)> chosen) { chosen (chosenFile); };
        d.getClipboardText = [this] { return clipboard; };
        d.copyToClipboard = [this] (const juce::String& t) { clipboard = t; };
        PresetCollection::setDialogs (d);

        source = folder.getChildFile ("source");
        target = folder.getChildFile ("target");

        // Notes holds the preset's own path, so a file read back after a round trip shows which
        // source it came from.
        for (auto path : { "Soft/Quiet.preset", "Soft/Warm.preset", "Soft/Deep/Low.preset", "Bright/Stage.preset", "Bright/Close.preset" })
            test::addPreset (source, path, " Notes=\"" + juce::String (path) + "\"");

        // These three must stay out of an export: a name starting with a dot, another extension,
        // and an upper-case extension. If one were taken, the expected count of 5 would become 6.
        test::addPreset (source, "Soft/.hidden.preset");
        test::addPreset (source, "Soft/Other.x");
        test::addPreset (source, "Bright/Upper.PRESET");
        target.createDirectory();
    }

    void TearDown() override
    {
        // The presenters and dialogs captured this fixture, so they are taken out before it is
        // destroyed; left in place they would call into a dead object.
        setYesNoWindowPresenter ({});
        setMessageWindowPresenter ({});
        PresetCollection::resetDialogs();
        folder.deleteRecursively();
    }

    /** The ".preset" files below a folder, as relative paths. */
    static juce::StringArray presetsBelow (const juce::File& root)
    {
        juce::StringArray names;

        // The wildcard takes files of every kind, so anything unexpected written by an import also
        // breaks a comparison with the expected list.
        for (const auto& f : root.findChildFiles (juce::File::findFiles, true, "*"))
            names.add (f.getRelativePathFrom (root));

        // Case-sensitive order makes the result independent of the order in which the disk lists
        // files; expected lists must be written in the same order.
        names.sort (false);
        return names;
    }

    // Title and text are joined as "title: text". The result is empty if nothing was shown, so a
    // missing message fails a comparison instead of reading past the end.
    juce::String lastMessage() const { return messages.empty() ? juce::String() : messages.back().title + ": " + messages.back().text; }

    // Builds the collection in memory rather than by an export, so tests can use paths and
    // contents that a folder of ordinary presets would not yield.
    juce::ValueTree collectionOf (std::initializer_list<std::pair<juce::String, juce::String>> presets)
    {
        juce::ValueTree c ("PresetCollection");

        for (const auto& [path, xml] : presets)
        {
            auto e = juce::parseXML (xml);
            EXPECT_NE (e, nullptr) << xml;
            auto t = juce::ValueTree::fromXml (*e);
            // The path travels as a property on the preset's own root node, next to the preset's
            // real properties. An empty path is stored as it is, which one of the tests relies on.
            t.setProperty ("FilePath", path, nullptr);
            c.appendChild (t, nullptr);
        }

        return c;
    }

    // Only a unique name is picked here; the folder appears on disk once something is written
    // below it.
    juce::File folder = juce::File::createTempFile ("collections");
    juce::File source, target, chosenFile;
    juce::String clipboard;
    bool yes = true, replace = true;
    juce::StringArray questions;
    std::vector<Message> messages;
};

// Sorted as presetsBelow() sorts, so "Soft/Deep/Low.preset" comes before "Soft/Quiet.preset".
const juce::StringArray fivePresets { "Bright/Close.preset", "Bright/Stage.preset", "Soft/Deep/Low.preset", "Soft/Quiet.preset", "Soft/Warm.preset" };

// Runs the same round trip through both forms: export, import into an absent target, read each
// file back, then import again with replacing declined.
TEST_F (Collections, BothFormsCarryTheFivePresetsBackAndOnlyThem)
{
    struct Case
    {
        const char* name;
        std::function<void()> exportThem, importThem;
        // Left empty when the expected message has to name the written file; the loop then builds
        // it from the folder's path.
        juce::String exported;
    };

    // The file case chooses "presets.zip" but imports "presets.opa", so it passes only if the
    // export swaps the extension and also creates the "out" folder.
    const Case cases[] = {
        { "clipboard",
          [this] { PresetCollection::exportPresetsToClipboard (source, {}); },
          [this] { PresetCollection::importPresetsFromClipboard (target, {}); },
          "Success: 5 presets were compressed and stored to the clipboard" },
        { "file",
          [this] { chosenFile = folder.getChildFile ("out/presets.zip"); PresetCollection::exportPresetsToCollectionFile (source, {}); },
          [this] { chosenFile = folder.getChildFile ("out/presets.opa"); PresetCollection::importPresetsFromCollectionFile (target, {}); },
          "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Removes what the previous case wrote, so the second form can't pass on the first one's
        // files. The import has to create the target folder itself.
        target.deleteRecursively();
        messages.clear();
        questions.clear();

        c.exportThem();
        EXPECT_EQ (questions, juce::StringArray ("Export Presets"));
        const auto exported = c.exported.isNotEmpty() ? c.exported
                                                      : "Success: 5 presets were compressed and stored to " + folder.getChildFile ("out/presets.opa").getFullPathName();
        EXPECT_EQ (lastMessage(), exported);

        c.importThem();
        // The replace question is expected even though the target was just deleted, so it doesn't
        // depend on finding a file with the same name.
        EXPECT_EQ (questions, juce::StringArray ({ "Export Presets", "Import Presets", "Replace existing presets" }));
        EXPECT_EQ (lastMessage(), "Successful: 5 presets were imported from the collection");
        EXPECT_EQ (presetsBelow (target), fivePresets);

        // Each file holds what its source held, as a preset the reader takes.
        for (const auto& p : fivePresets)
        {
            const auto back = UserPresetFiles::readPresetFile (target.getChildFile (p));
            ASSERT_TRUE (back.preset.isValid()) << back.error;
            EXPECT_EQ (back.preset["Notes"].toString(), p);
            // FilePath belongs to the collection only and must be stripped before a preset is
            // written.
            EXPECT_FALSE (back.preset.hasProperty ("FilePath"));
        }

        // Again without replacing: nothing changes, every preset is counted.
        replace = false;
        const auto before = target.getChildFile (fivePresets[0]).loadFileAsString();
        // The added space makes the file differ from what the import would write, so a silent
        // overwrite would show up in the comparison below.
        test::writeBytes (target.getChildFile (fivePresets[0]), before + " ");
        c.importThem();
        EXPECT_EQ (lastMessage(), "Successful: 0 presets were imported from the collection\n5 presets were not updated.");
        EXPECT_EQ (target.getChildFile (fivePresets[0]).loadFileAsString(), before + " ");
        // The next case expects a full import, so the answer goes back to its default.
        replace = true;
    }

    // Into a selected category: every preset straight into it.
    const auto category = target.getChildFile ("Mine/Cat");
    category.createDirectory();
    // The clipboard still holds the export of the first case. Folders in the stored paths are
    // dropped here: "Soft/Deep/Low.preset" arrives as "Low.preset".
    PresetCollection::importPresetsFromClipboard (target, category);
    EXPECT_EQ (presetsBelow (category), juce::StringArray ({ "Close.preset", "Low.preset", "Quiet.preset", "Stage.preset", "Warm.preset" }));
}

TEST_F (Collections, ExportAsksAboutTheCategoryAndDecliningOrAnUnreadablePresetExportsNothing)
{
    const auto soft = source.getChildFile ("Soft");
    PresetCollection::exportPresetsToClipboard (source, soft);
    EXPECT_TRUE (clipboard.startsWith ("[START_PRESETS]"));
    const auto decoded = PresetCollection::decodeBase64 (clipboard.fromFirstOccurrenceOf ("[START_PRESETS]", false, false)
                                                             .upToFirstOccurrenceOf ("[END_PRESETS]", false, false));
    ASSERT_TRUE (decoded.collection.isValid()) << decoded.error;
    EXPECT_EQ (decoded.collection.getNumChildren(), 3);
    // Paths stay relative to the whole preset folder even if only one category is exported, so
    // they still begin with "Soft".
    EXPECT_EQ (decoded.collection.getChild (0)["FilePath"].toString().upToFirstOccurrenceOf ("/", false, false), "Soft");

    // Emptied first, so that an empty clipboard afterwards proves the declined export copied
    // nothing.
    clipboard.clear();
    yes = false;
    PresetCollection::exportPresetsToClipboard (source, soft);
    EXPECT_TRUE (clipboard.isEmpty());

    yes = true;
    messages.clear();
    // An unclosed tag can't be parsed. One such file stops the whole export; the five good presets
    // are not exported without it.
    test::writeBytes (source.getChildFile ("Bright/Broken.preset"), "<Preset");
    PresetCollection::exportPresetsToClipboard (source, {});
    EXPECT_TRUE (clipboard.isEmpty());
    EXPECT_EQ (lastMessage(), "Error: The preset " + source.getChildFile ("Bright/Broken.preset").getFullPathName() + " could not be found");

    // A failed file write says so and leaves the old collection.
    source.getChildFile ("Bright/Broken.preset").deleteFile();
    // A plain file can't have children, so creating "x.opa" below it has to fail.
    const auto blocker = folder.getChildFile ("blocker");
    test::writeBytes (blocker, "a file");
    chosenFile = blocker.getChildFile ("x.opa");
    PresetCollection::exportPresetsToCollectionFile (source, {});
    EXPECT_EQ (messages.back().title, "Error");

    chosenFile = folder.getChildFile ("old.opa");
    test::writeBytes (chosenFile, "old");
    // The chosen name has no extension. The export must add ".opa" and so replace the existing
    // "old.opa".
    chosenFile = chosenFile.getSiblingFile ("old");
    PresetCollection::exportPresetsToCollectionFile (source, {});
    EXPECT_EQ (messages.back().title, "Success");
    juce::MemoryBlock written;
    ASSERT_TRUE (folder.getChildFile ("old.opa").loadFileAsData (written));
    EXPECT_EQ (PresetCollection::decode (written.getData(), written.getSize()).collection.getNumChildren(), 5);
    // The search doesn't descend, so source and target don't count. A leftover temporary file or a
    // file named just "old" would raise the number.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 2); // old.opa and the blocker
}

TEST_F (Collections, DamagedOrMisplacedDataIsReportedAndWritesNothing)
{
    PresetCollection::exportPresetsToClipboard (source, {});
    // The loop below overwrites the clipboard, so the intact text is kept for building the damaged
    // variants.
    const auto good = clipboard;
    const auto payload = good.fromFirstOccurrenceOf ("[START_PRESETS]", false, false).upToFirstOccurrenceOf ("[END_PRESETS]", false, false);

    struct Case
    {
        juce::String clipboard, title;
    };

    const juce::String none ("No preset data found in clipboard"), corrupt ("Preset Data is corrupt");
    // The markers must be the very first and last characters: a single extra newline or space
    // already counts as no preset data. With both markers in place, a bad payload is corrupt
    // instead. The encoded text starts with its byte count and a dot, so the replaced section is
    // placed after the dot to hit the data and not the count. The last entry is intact but its
    // root is a "Preset", not a collection.
    const Case cases[] = {
        { good + "\n", none },
        { " " + good, none },
        { payload, none },
        { "", none },
        { "[START_PRESETS][END_PRESETS]", corrupt },
        { "[START_PRESETS]" + payload.dropLastCharacters (20) + "[END_PRESETS]", corrupt },
        { "[START_PRESETS]" + payload.replaceSection (payload.indexOfChar ('.') + 30, 8, "AAAAAAAA") + "[END_PRESETS]", corrupt },
        { "[START_PRESETS]99999999999.AAAA[END_PRESETS]", corrupt },
        { "[START_PRESETS]12.!!!!!!!!!!!!!!!!!![END_PRESETS]", corrupt },
        { "[START_PRESETS]" + PresetCollection::compress (juce::ValueTree ("Preset")).toBase64Encoding() + "[END_PRESETS]", corrupt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.clipboard.substring (0, 60));
        messages.clear();
        questions.clear();
        clipboard = c.clipboard;
        PresetCollection::importPresetsFromClipboard (target, {});
        // Exactly one message and no question: the data is checked before the user is asked
        // anything.
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].title, c.title);
        EXPECT_TRUE (questions.isEmpty());
        EXPECT_TRUE (presetsBelow (target).isEmpty());
    }

    // A damaged file says the same, before anything is asked.
    juce::MemoryBlock packed;
    packed.fromBase64Encoding (payload);

    // Half of a real collection, 16 bytes of plain text, and nothing. Writing zero bytes with
    // replaceWithData() deletes the file, so the last round imports from a path where no file
    // exists.
    for (auto damaged : { juce::MemoryBlock (packed.getData(), packed.getSize() / 2), juce::MemoryBlock ("not a collection", 16), juce::MemoryBlock() })
    {
        chosenFile = folder.getChildFile ("damaged.opa");
        chosenFile.replaceWithData (damaged.getData(), damaged.getSize());
        messages.clear();
        questions.clear();
        PresetCollection::importPresetsFromCollectionFile (target, {});
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].title, corrupt);
        EXPECT_TRUE (questions.isEmpty());
    }

    EXPECT_TRUE (presetsBelow (target).isEmpty());
}

TEST_F (Collections, OnlyPlainPresetsBelowTheFolderAreWrittenAndTheRestIsNamed)
{
    const auto preset = test::smallPresetText();
    // Both "../x.preset" seen from the target and the absolute path in the list below lead to this
    // one file.
    const auto outside = folder.getChildFile ("x.preset");

    // Ten entries, of which only the first may be written. The next five fail on their path, the
    // last four on what they hold.
    const auto collection = collectionOf ({
        { "Bank/Good.preset", preset },
        { "../../x.preset", preset },
        { "../x.preset", preset },
        { outside.getFullPathName(), preset },
        { "Bank/notes.txt", preset },
        { "", preset },
        { "Bank/Script.preset", test::smallPresetText ({}, "  <Script>Engine.quit();</Script>\r\n") },
        { "Bank/Nested.preset", test::smallPresetText ({}, "  <MidiAutomation><Processor ID=\"x\" Type=\"ScriptProcessor\" Script=\"1\"/></MidiAutomation>\r\n") },
        { "Bank/Modules.preset", test::smallPresetText ({}, "  <Modules><Processor ID=\"Piano\" Type=\"StreamingSampler\"/></Modules>\r\n") },
        { "Bank/Module.preset", "<Processor ID=\"Piano\" Type=\"StreamingSampler\"/>" },
    });

    clipboard = PresetCollection::toClipboardText (collection);
    PresetCollection::importPresetsFromClipboard (target, {});

    EXPECT_EQ (presetsBelow (target), juce::StringArray ("Bank/Good.preset"));
    EXPECT_FALSE (outside.exists());
    // This is where "../../x.preset" would land, one level above the test folder.
    EXPECT_FALSE (folder.getChildFile ("../x.preset").exists());

    const auto report = lastMessage();
    // A refused preset counts in both later numbers: 1 imported and 9 not updated make the 10
    // entries, and the same 9 are listed as refused.
    EXPECT_TRUE (report.startsWith ("Successful: 1 presets were imported from the collection\n9 presets were not updated.\n9 presets were refused:")) << report;

    // For Nested the report names the inner "Processor" and not the "MidiAutomation" around it, so
    // the check has to look below the top level.
    for (auto named : { "../../x.preset", "Bank/notes.txt", "a preset without a path", "Bank/Script.preset (it holds a \"Script\"",
                        "Bank/Nested.preset (it holds a \"Processor\"", "Bank/Modules.preset (it holds a \"Modules\"", "Bank/Module.preset" })
        EXPECT_TRUE (report.contains (named)) << named << "\n" << report;

    // In a selected folder only the file name counts, and it must stay inside.
    const auto category = target.getChildFile ("Cat");
    category.createDirectory();
    // "Up.preset" alone would fit into the category, but its stored path climbs out of its root
    // ("A/.." is the root, the next ".." lies above it), so it is not written there.
    clipboard = PresetCollection::toClipboardText (collectionOf ({ { "A/B/Deep.preset", preset }, { "A/../../Up.preset", preset } }));
    PresetCollection::importPresetsFromClipboard (target, category);
    EXPECT_EQ (presetsBelow (category), juce::StringArray ("Deep.preset"));
}

TEST_F (Collections, AFailedWriteIsReportedAndNotCountedAsImported)
{
    // With a file of this name in the way, the folder for "Blocked/B.preset" can't be created.
    test::writeBytes (target.getChildFile ("Blocked"), "a file where a folder belongs");
    clipboard = PresetCollection::toClipboardText (collectionOf ({ { "Open/A.preset", test::smallPresetText() },
                                                                   { "Blocked/B.preset", test::smallPresetText() } }));
    PresetCollection::importPresetsFromClipboard (target, {});

    EXPECT_EQ (messages.back().title, "Error");
    EXPECT_TRUE (messages.back().text.startsWith ("1 presets were imported from the collection\n1 presets could not be written:\nBlocked/B.preset")) << messages.back().text;
    // The failed preset doesn't undo the one that was written.
    EXPECT_TRUE (target.getChildFile ("Open/A.preset").existsAsFile());
}

/** A zlib stream of numMegabytes of zeros, made by repeating one flushed block. */
juce::MemoryBlock zerosStream (int numMegabytes)
{
    std::vector<uint8_t> zeros (1 << 20), out (1 << 16);
    z_stream z {};
    EXPECT_EQ (deflateInit (&z, 9), Z_OK);

    // Compresses inputBytes of zeros and returns just the bytes produced by this call, so the
    // caller can repeat a block. A full output buffer means more may be pending, hence the loop
    // until some room is left.
    auto deflateOnce = [&] (int flush, uInt inputBytes)
    {
        juce::MemoryBlock block;
        z.next_in = zeros.data();
        z.avail_in = inputBytes;

        do
        {
            z.next_out = out.data();
            z.avail_out = (uInt) out.size();
            deflate (&z, flush);
            block.append (out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0);

        return block;
    };

    // The header comes with the first block; after a full flush every
    // further block stands alone, so one copy serves for all of them.
    juce::MemoryOutputStream data;
    data << deflateOnce (Z_FULL_FLUSH, (uInt) zeros.size());
    const auto next = deflateOnce (Z_FULL_FLUSH, (uInt) zeros.size());

    // Starts at 1 because the first block already holds one megabyte: for 3, the first block is
    // followed by two copies.
    for (int i = 1; i < numMegabytes; ++i)
        data << next;

    // No input remains, so this only adds the end of the stream.
    data << deflateOnce (Z_FINISH, 0);
    deflateEnd (&z);
    return data.getMemoryBlock();
}

TEST_F (Collections, InflatingIsBoundedAndAFourGigabyteCollectionIsRefused)
{
    // Under a limit above its size the stream inflates (and is no collection).
    const auto small = zerosStream (3);
    // The third argument limits the inflated size in bytes: 4u << 20 is 4 MB, above the 3 MB of
    // zeros, and 2u << 20 below is 2 MB, under it.
    EXPECT_FALSE (PresetCollection::decode (small.getData(), small.getSize(), 4u << 20).error.contains ("inflates"));
    const auto cut = PresetCollection::decode (small.getData(), small.getSize(), 2u << 20).error;
    EXPECT_TRUE (cut.contains ("inflates to more than")) << cut << " " << (int) small.getSize();

    // 4096 blocks of 2^20 bytes make 2^32 bytes, a size that a 32-bit counter would wrap to zero.
    const auto huge = zerosStream (4096);
    // Without a third argument the default limit applies, which the message gives as 64 MB.
    const auto decoded = PresetCollection::decode (huge.getData(), huge.getSize());
    EXPECT_FALSE (decoded.collection.isValid());
    EXPECT_TRUE (decoded.error.contains ("inflates to more than 64 MB")) << decoded.error;

    chosenFile = folder.getChildFile ("huge.opa");
    ASSERT_TRUE (chosenFile.replaceWithData (huge.getData(), huge.getSize()));
    PresetCollection::importPresetsFromCollectionFile (target, {});
    EXPECT_EQ (messages.back().title, "Preset Data is corrupt");
    EXPECT_TRUE (questions.isEmpty());

    // A real collection just inside and just outside its limit.
    const auto packed = PresetCollection::compress (collectionOf ({ { "A.preset", test::smallPresetText() } }));
    juce::MemoryOutputStream raw;
    collectionOf ({ { "A.preset", test::smallPresetText() } }).writeToStream (raw);
    // The uncompressed tree's size is the exact boundary: a limit equal to it is accepted, one
    // byte less is refused.
    EXPECT_TRUE (PresetCollection::decode (packed.getData(), packed.getSize(), raw.getDataSize()).collection.isValid());
    EXPECT_FALSE (PresetCollection::decode (packed.getData(), packed.getSize(), raw.getDataSize() - 1).collection.isValid());
}

//==============================================================================
class CollectionMenu : public Collections
{
protected:
    // Builds a new menu on each call, so the texts follow the current selection. An item becomes
    // its ID and text, a separator "-", and separators count when indexing the result.
    juce::StringArray menuTexts()
    {
        juce::StringArray texts;

        const auto menu = browser->createMoreMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().isSeparator ? "-" : juce::String (it.getItem().itemID) + " " + it.getItem().text);

        return texts;
    }

    test::ScopedAppDataFolder appData { "collections" };
    test::TestController tc;
    // Declared last so that it is destroyed first, before the controller it was given and the app
    // data folder. It stays null until a test has put its presets on disk and creates it.
    std::unique_ptr<PresetBrowser> browser;
};

TEST_F (CollectionMenu, NamesTheChosenCategoryAndTransfersItsPresets)
{
    const auto root = FrontendHandler::getUserPresetFolder();
    root.deleteRecursively();
    test::addPreset (root, "Factory/Soft/Quiet.preset");
    test::addPreset (root, "Factory/Soft/Warm.preset");
    test::addPreset (root, "Factory/Bright/Stage.preset");
    browser = std::make_unique<PresetBrowser> (&tc);

    // With nothing selected the items speak of all presets. IDs don't follow the menu's order: 4
    // comes before 3.
    EXPECT_EQ (menuTexts(), juce::StringArray ({ "1 Show Preset Folder", "-", "2 Import all presets from Clipboard", "4 Export all presets to Clipboard",
                                                 "-", "3 Import all presets from Collection", "5 Export all presets as Collection" }));

    // Synchronous notification lets the browser handle each selection before the next line; the
    // category in column 1 belongs to the folder chosen in column 0.
    browser->getColumn (0).selectFile (root.getChildFile ("Factory"), juce::sendNotificationSync);
    browser->getColumn (1).selectFile (root.getChildFile ("Factory/Soft"), juce::sendNotificationSync);
    EXPECT_EQ (menuTexts()[2], "2 Import presets in Soft from Clipboard");
    EXPECT_EQ (menuTexts()[6], "5 Export presets in Soft as Collection");

    browser->performMoreMenuItem (4);
    EXPECT_EQ (lastMessage(), "Success: 2 presets were compressed and stored to the clipboard");

    // Back into the other category, listed at once.
    browser->getColumn (1).selectFile (root.getChildFile ("Factory/Bright"), juce::sendNotificationSync);
    // Item 2 imports from the clipboard, which holds the two Soft presets from item 4. As Bright
    // is selected, they go straight into it whatever folder they came from.
    browser->performMoreMenuItem (2);
    EXPECT_EQ (lastMessage(), "Successful: 2 presets were imported from the collection");
    EXPECT_TRUE (root.getChildFile ("Factory/Bright/Warm.preset").existsAsFile());
    EXPECT_TRUE (browser->getAllPresets().contains (root.getChildFile ("Factory/Bright/Warm.preset")));
}

} // namespace
} // namespace orva
