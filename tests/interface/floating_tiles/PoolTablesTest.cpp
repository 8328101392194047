// The pool tables on a running engine: rows and totals of the project's
// image pool, the tables following the current expansion, the right-click
// actions, the drag image and description, the properties text, the bar's
// place in a foldable tile, and the table on screen.

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "interface/floating_tiles/panels/PoolTables.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/files/PoolCollection.h"
#include "engine/files/PoolReference.h"
#include "frontend/FrontendProcessor.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

// Missing parent folders are made first and a file already at the path is replaced, so a test can
// call this again on the same path to change a picture that the pool has already loaded.
void writePng (const juce::File& file, int w, int h, juce::Colour c)
{
    file.getParentDirectory().createDirectory();
    // The pixels may start uninitialised, because the clear on the next line fills the whole
    // image.
    juce::Image image (juce::Image::ARGB, w, h, false);
    image.clear (image.getBounds(), c);
    // A juce::FileOutputStream opens an existing file at its end. Without the delete, a second
    // picture would be appended to the first and a reload would still decode the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Runs each test against a processor of its own, with its data in a temporary folder and one root
// tile that holds the table under test. Images go in through addProjectImage, and the tables hear
// of them by message, so tests poll with pumpUntil before they check rows.
struct PoolTables : public ::testing::Test
{
    PoolTables()
    {
        processor.prepareToPlay (44100.0, 512);
        root = std::make_unique<FloatingTile> (&processor, nullptr);
        // The layout test and the stored screenshot depend on this size. For example, the preview
        // button is expected at x = 400 - 32 = 368.
        root->setSize (400, 300);
    }

    ~PoolTables() override
    {
        // The destructor body runs before the members are destroyed, so the processor is still
        // alive here. The tiles go first, so no table is left to react when the current expansion
        // is cleared.
        root = nullptr;

        if (auto* handler = processor.getExpansionHandler())
            handler->setCurrentExpansion (nullptr, juce::dontSendNotification);
    }

    // Fills the root tile from the JSON and returns its panel, or null if the panel is of another
    // type, which is why callers assert on the result. The root shows the new panel afterwards, so
    // a pointer from an earlier load should not be used again.
    template <class PanelType>
    PanelType* load (const juce::String& json)
    {
        // EXPECT is used because the ASSERT macros return without a value, which does not compile
        // in a function that returns a pointer.
        EXPECT_TRUE (root->loadFromJSON (json));
        return dynamic_cast<PanelType*> (root->getCurrentFloatingPanel());
    }

    ImagePool& projectImages() { return *processor.getProjectFileHandler()->getPoolCollection()->getImagePool(); }

    /** A w x h image file, held strongly by the project's image pool. */
    void addProjectImage (const juce::String& name, int w, int h, juce::Colour c)
    {
        // The pictures folder lies in the test's own data folder, and the pool is given the full
        // path of the file.
        const auto file = appData.getFolder().getChildFile ("pictures").getChildFile (name);
        writePng (file, w, h, c);
        // Items are kept in the order of loading. The tests rely on this: held[i] is compared with
        // row i of the pool.
        held.push_back (projectImages().loadEntry (PoolReference (&processor, file.getFullPathName(), FileHandlerBase::Images),
                                                   FindOrLoadStrongUncached));
        // A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_NE (held.back().getData(), nullptr) << name;
    }

    /** A folder expansion named like its folder, with one sample map. */
    Expansion* makeExpansion (const juce::String& name)
    {
        // The order matters: the mode is set and all files are on disk before the scan, and only
        // then is the expansion looked up by name. Callers check the result for null.
        auto& handler = *processor.getExpansionHandler();
        handler.setExpansionMode ("FilesOnly");
        const auto folder = handler.getExpansionFolder().getChildFile (name);
        // File::create also makes the missing parent folders, so this line creates the expansion's
        // own folder as well as the empty info file.
        folder.getChildFile ("expansion_info.xml").create();
        folder.getChildFile ("SampleMaps").createDirectory();
        juce::ValueTree map ("samplemap");
        map.setProperty ("ID", name, nullptr);
        // The one sample carries no properties. The tests only count the map as a row and never
        // play it.
        map.appendChild (juce::ValueTree ("sample"), nullptr);
        folder.getChildFile ("SampleMaps/Map.xml").replaceWithText (map.toXmlString());
        // The scan also fills the expansion's sample map pool: the test finds one loaded map
        // without asking for it to be loaded.
        handler.scanExpansionFolder();
        return handler.getExpansionFromName (name);
    }

    // Declared first, so the folder exists before the processor is built and is released after
    // everything that uses it.
    test::ScopedAppDataFolder appData { "pool-tables" };
    FrontendProcessor processor;
    std::unique_ptr<FloatingTile> root;
    // Declared last, so these references are dropped before the root tile and the processor are
    // destroyed.
    std::vector<ImagePool::ItemPtr> held;
};

TEST_F (PoolTables, ThreeImagesGiveThreeRowsOfTheirSizeAndTheTotal)
{
    auto* panel = load<ImagePoolTable> (R"({"Type": "ImagePool"})");
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getPool(), &projectImages());
    EXPECT_EQ (panel->getNumRows(), 0);
    EXPECT_EQ (panel->getStatisticsText(), "Size: 0 (0.00 MB)");

    addProjectImage ("red.png", 256, 256, juce::Colours::red);
    addProjectImage ("green.png", 256, 256, juce::Colours::green);
    addProjectImage ("blue.png", 256, 256, juce::Colours::blue);

    // The pool tells the table on the message thread.
    ASSERT_TRUE (test::pumpUntil ([&] { return panel->getNumRows() == 3; }));
    // Each image counts with its decoded pixels: 256 x 256 x 4 bytes = 262144. Three of them are
    // 786432 bytes, which is 0.75 MB at 1048576 bytes each.
    EXPECT_EQ (panel->getStatisticsText(), "Size: 3 (0.75 MB)");

    const char* names[] = { "red.png", "green.png", "blue.png" };

    for (int row = 0; row < 3; ++row)
    {
        const auto texts = projectImages().getTextDataForId (row);
        // An ASSERT, because the three texts are indexed right after it.
        ASSERT_EQ (texts.size(), 3) << row;
        EXPECT_TRUE (texts[0].endsWith (names[row])) << texts[0];
        // 262144 bytes / 1024 = 256.0 kB, however small the PNG file is on disk.
        EXPECT_EQ (texts[1], "256.0 kB");
        // Compared with the live count of the entry, so the test does not depend on how many
        // owners it has at this moment.
        EXPECT_EQ (texts[2].getIntValue(), held[(size_t) row].get()->getReferenceCount());
    }

    // A header click sorts nothing: the rows keep the pool's order.
    panel->getTable().getHeader().setSortColumnId (ImagePoolTable::FileName, false);
    EXPECT_TRUE (panel->getReferenceOfRow (0).getReferenceString().endsWith ("red.png"));
    EXPECT_TRUE (panel->getReferenceOfRow (2).getReferenceString().endsWith ("blue.png"));

    // The header and the columns as laid out.
    auto& header = panel->getTable().getHeader();
    // Column ids start at 1, since JUCE does not allow 0 as a column id.
    EXPECT_EQ (header.getColumnName (1), "File Name");
    EXPECT_EQ (header.getColumnName (2), "Size");
    EXPECT_EQ (header.getColumnName (3), "References");
    EXPECT_EQ (header.getColumnWidth (1), panel->getWidth() - 100);
    EXPECT_EQ (panel->getTable().getHeaderHeight(), 22);

    // A cleared pool empties the table.
    held.clear();
    // The test's own strong references are gone by now, so clearing the pool leaves none of them
    // behind. The table hears of it by message, as with loading, so the row count is polled.
    projectImages().clearData();
    EXPECT_TRUE (test::pumpUntil ([&] { return panel->getNumRows() == 0; }));
    EXPECT_EQ (panel->getStatisticsText(), "Size: 0 (0.00 MB)");
}

// Follows the tables from the project's pools to those of an expansion and back. Both collections
// are kept in local variables, so each step compares pool addresses and not just contents.
TEST_F (PoolTables, ANewCurrentExpansionSwitchesEveryTableAndClearingItSwitchesBack)
{
    // The order of the entries sets the child index used for each table below.
    ASSERT_TRUE (root->loadFromJSON (R"({"Type": "HorizontalTile", "Content": [
        {"Type": "ImagePool"}, {"Type": "SampleMapPool"}, {"Type": "AudioFilePool"}, {"Type": "MidiFilePool"}]})"));
    auto* c = root->getContainer();
    ASSERT_NE (c, nullptr);
    auto* images = dynamic_cast<ImagePoolTable*> (c->getComponent (0)->getCurrentFloatingPanel());
    auto* maps = dynamic_cast<SampleMapPoolTable*> (c->getComponent (1)->getCurrentFloatingPanel());
    auto* audio = dynamic_cast<AudioFilePoolTable*> (c->getComponent (2)->getCurrentFloatingPanel());
    auto* midi = dynamic_cast<MidiFilePoolTable*> (c->getComponent (3)->getCurrentFloatingPanel());
    ASSERT_TRUE (images != nullptr && maps != nullptr && audio != nullptr && midi != nullptr);

    auto* project = processor.getProjectFileHandler()->getPoolCollection();
    EXPECT_EQ (maps->getPool(), project->getSampleMapPool());
    EXPECT_EQ (midi->getPool(), project->getMidiFilePool());

    // Creating the expansion lists it; making it current switches the tables.
    auto* pack = makeExpansion ("Pack");
    ASSERT_NE (pack, nullptr);
    auto* packPools = pack->getPoolCollection();
    // The map is already loaded before the expansion becomes current, so the table can show its
    // row as soon as it switches.
    ASSERT_EQ (packPools->getSampleMapPool()->getNumLoadedFiles(), 1);

    ASSERT_TRUE (processor.getExpansionHandler()->setCurrentExpansion ("Pack"));
    // Only the image table is polled. The checks on the other three follow directly, so they count
    // on all tables having switched by then.
    ASSERT_TRUE (test::pumpUntil ([&] { return images->getPool() == packPools->getImagePool(); }));
    EXPECT_EQ (maps->getPool(), packPools->getSampleMapPool());
    EXPECT_EQ (audio->getPool(), packPools->getAudioFilePool());
    EXPECT_EQ (midi->getPool(), packPools->getMidiFilePool());
    EXPECT_EQ (maps->getNumRows(), 1);
    EXPECT_EQ (maps->getStatisticsText(), "Size: 1 (0.00 MB)");

    // The expansion's pool now tells these tables, the project's no longer.
    writePng (pack->getFolderOfType (FileHandlerBase::Images).getChildFile ("a.png"), 8, 8, juce::Colours::white);
    // The table is still empty here, so row 0 does not exist. "Load all" has to work without a
    // valid row.
    images->performRowAction (0, ImagePoolTable::LoadAll);
    ASSERT_TRUE (test::pumpUntil ([&] { return images->getNumRows() == 1; }));
    // 8 x 8 x 4 = 256 bytes, which rounds to 0.00 MB.
    EXPECT_EQ (images->getStatisticsText(), "Size: 1 (0.00 MB)");

    processor.getExpansionHandler()->setCurrentExpansion (juce::String());
    ASSERT_TRUE (test::pumpUntil ([&] { return images->getPool() == project->getImagePool(); }));
    EXPECT_EQ (maps->getPool(), project->getSampleMapPool());
    // The image loaded above belongs to the expansion's pool, so the project's table must be empty
    // again.
    EXPECT_EQ (images->getNumRows(), 0);
}

TEST_F (PoolTables, TheMenuActionsReloadInPlaceAndLoadTheFolder)
{
    auto* panel = load<ImagePoolTable> (R"({"Type": "ImagePool"})");
    ASSERT_NE (panel, nullptr);
    addProjectImage ("a.png", 4, 4, juce::Colours::red);
    addProjectImage ("b.png", 4, 4, juce::Colours::red);
    ASSERT_TRUE (test::pumpUntil ([&] { return panel->getNumRows() == 2; }));

    // "Reload File" reads the new pixels into the same entry at the same row.
    const auto file = held[1].getRef().getFile();
    // The new width changes the byte count as well, so both the pixels and the size text show
    // whether the reload took place.
    writePng (file, 20, 4, juce::Colours::blue);
    // The address is kept to show that the reload fills the existing entry. Holders such as
    // held[1] then see the new picture without loading it again.
    auto* entry = held[1].get();
    panel->performRowAction (1, ImagePoolTable::ReloadFile);
    EXPECT_EQ (held[1].get(), entry);
    EXPECT_EQ (held[1].getData()->getWidth(), 20);
    EXPECT_EQ (panel->getReferenceOfRow (1), held[1].getRef());
    // 20 x 4 x 4 = 320 bytes, or 0.3125 kB. Before the reload it was 4 x 4 x 4 = 64 bytes.
    EXPECT_EQ (projectImages().getTextDataForId (1)[1], "0.3 kB");

    // Results outside the menu and rows outside the pool do nothing.
    panel->performRowAction (7, ImagePoolTable::ReloadFile);
    panel->performRowAction (0, 99);
    EXPECT_EQ (panel->getNumRows(), 2);

    // "Load all" of the audio-file table lists the product's audio folder:
    // two stereo files of 100 samples.
    auto* audio = load<AudioFilePoolTable> (R"({"Type": "AudioFilePool"})");
    ASSERT_NE (audio, nullptr);
    const auto folder = processor.getProjectFileHandler()->getFolderOfType (FileHandlerBase::AudioFiles);
    ASSERT_TRUE (folder.createDirectory());

    for (auto* name : { "one.wav", "two.wav" })
    {
        juce::AudioBuffer<float> b (2, 100);
        b.clear();
        auto out = folder.getChildFile (name).createOutputStream();
        ASSERT_NE (out, nullptr);
        // The writer takes over the stream and lives for one round of the loop, so each file is
        // finished and closed before "Load all" reads the folder.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (out.release(), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (b, 0, 100);
    }

    audio->performRowAction (0, AudioFilePoolTable::LoadAll);
    ASSERT_TRUE (test::pumpUntil ([&] { return audio->getNumRows() == 2; }));
    // The pool counts decoded float samples: 2 channels x 100 samples x 4 bytes = 800 bytes, or
    // 0.78 kB. The 16-bit data in the file would be only half of that.
    EXPECT_EQ (audio->getPool()->getTextDataForId (0)[1], "0.8 kB");
    EXPECT_EQ (audio->getStatisticsText(), "Size: 2 (0.00 MB)");
}

// "Show in Explorer" on a file whose folder would run a command in a shell:
// the file browser gets the folder as its one argument and nothing runs.
TEST_F (PoolTables, ShowInExplorerHandsTheFolderToTheFileBrowserUnread)
{
    const auto bin = appData.getFolder().getChildFile ("bin");
    const auto argsFile = appData.getFolder().getChildFile ("opened.txt");
    // A folder name cannot hold a slash, so the command in it can only name a relative file. That
    // file would appear in the working directory, so this is where the test looks.
    const auto marker = juce::File::getCurrentWorkingDirectory().getChildFile ("pool-table-shell-ran");
    // A marker left by an earlier run would make the last check fail.
    marker.deleteFile();
    bin.createDirectory();
    const auto opener = bin.getChildFile ("xdg-open");
    // The script writes the number of its arguments and then each argument on a line. It writes to
    // a .tmp file and renames it, so once opened.txt exists it is complete and the polling below
    // cannot read half of it.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + argsFile.getFullPathName() + ".tmp' && mv '"
                            + argsFile.getFullPathName() + ".tmp' '" + argsFile.getFullPathName() + "'\n", false, false, "\n");
    ASSERT_TRUE (opener.setExecutePermission (true));

    // Copied into a String, because the pointer from getenv may no longer be valid after setenv.
    const juce::String oldPath (std::getenv ("PATH"));
    // The folder is put in front, so a lookup of xdg-open finds the script before an installed
    // one, while other programs are still found.
    setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    auto* panel = load<ImagePoolTable> (R"({"Type": "ImagePool"})");
    ASSERT_NE (panel, nullptr);
    // A pack's folder named to run a command when a shell reads its path.
    const auto file = appData.getFolder().getChildFile ("$(touch " + marker.getFileName() + ")").getChildFile ("x.png");
    writePng (file, 4, 4, juce::Colours::red);
    held.push_back (projectImages().loadEntry (PoolReference (&processor, file.getFullPathName(), FileHandlerBase::Images),
                                               FindOrLoadStrongUncached));
    ASSERT_NE (held.back().getData(), nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return panel->getNumRows() == 1; }));

    panel->performRowAction (0, ImagePoolTable::ShowInExplorer);
    const bool opened = test::pumpUntil ([&] { return argsFile.existsAsFile(); });
    // Restored before the result is asserted, so a timeout does not leave the changed PATH to
    // later tests.
    setenv ("PATH", oldPath.toRawUTF8(), 1);

    ASSERT_TRUE (opened);
    // The count of 1 matters because the folder name contains a space: had the path been split,
    // the script would have received more arguments.
    EXPECT_EQ (argsFile.loadFileAsString(), "1\n" + held[0].getRef().getFile().getParentDirectory().getFullPathName() + "\n");
    // A command started in the background could finish late, so the test keeps running messages
    // for a while before it looks for the marker.
    test::pump (200);
    EXPECT_FALSE (marker.exists()) << "a shell ran the file name";

    // A missing folder starts nothing.
    EXPECT_FALSE (ImagePoolTable::revealInFileBrowser (appData.getFolder().getChildFile ("gone/x.png")));
}

TEST_F (PoolTables, TheDragCarriesTheFirstSelectedReferenceAndItsPreview)
{
    auto* panel = load<ImagePoolTable> (R"({"Type": "ImagePool"})");
    ASSERT_NE (panel, nullptr);

    // Nothing listed: no description, the missing placeholder of 256 x 128.
    int x = 0, y = 0;
    EXPECT_TRUE (panel->getDragSourceDescription ({}).isVoid());
    auto snapshot = panel->getTable().createSnapshotOfRows ({}, x, y);
    EXPECT_EQ (snapshot.getImage().getBounds(), juce::Rectangle<int> (0, 0, 256, 128));
    EXPECT_EQ (x, 256);
    EXPECT_EQ (y, 128);

    addProjectImage ("wide.png", 512, 128, juce::Colours::green);
    addProjectImage ("small.png", 20, 10, juce::Colours::red);
    ASSERT_TRUE (test::pumpUntil ([&] { return panel->getNumRows() == 2; }));

    // No selected row previews row 0: the wide image narrowed to 256.
    snapshot = panel->getTable().createSnapshotOfRows ({}, x, y);
    EXPECT_EQ (snapshot.getImage().getBounds(), juce::Rectangle<int> (0, 0, 256, 64));

    juce::SparseSet<int> second;
    // A juce::Range excludes its end, so { 1, 2 } selects row 1 only.
    second.addRange ({ 1, 2 });
    snapshot = panel->getTable().createSnapshotOfRows (second, x, y);
    // The image is narrower than the 256 pixels of the preview, so it keeps its own size and is
    // not enlarged.
    EXPECT_EQ (snapshot.getImage().getBounds(), juce::Rectangle<int> (0, 0, 20, 10));
    EXPECT_EQ (snapshot.getImage().getPixelAt (5, 5).getARGB(), 0xffff0000u);

    const auto description = panel->getDragSourceDescription (second);
    EXPECT_EQ (description["Reference"].toString(), held[1].getRef().getReferenceString());
    EXPECT_EQ ((int) description["Type"], (int) FileHandlerBase::Images);

    // The properties text of an entry, and none once it is gone.
    const auto text = ImagePoolTable::PreviewComponent::createText (projectImages().getWeakItem (held[1].getRef()));
    // The two spaces before each line end are Markdown's hard line break. They are part of the
    // expected text.
    EXPECT_TRUE (text.startsWith ("### File  \n**File:** " + held[1].getRef().getFile().getFullPathName() + "  \n")) << text;
    EXPECT_TRUE (text.contains ("**Reference:** `" + held[1].getRef().getReferenceString() + "`  \n"));
    EXPECT_TRUE (text.contains ("**Hashcode:** " + juce::String (held[1].getRef().getHashCode()) + "  \n"));
    EXPECT_TRUE (text.endsWith ("### Preview  \n![preview](/images/preview)  \n"));

    ImagePoolTable::PreviewComponent preview (projectImages().getWeakItem (held[1].getRef()));
    EXPECT_EQ (preview.getWidth(), 256);
    EXPECT_GT (preview.getHeight(), 20);

    // Taken while the entry still exists. A weak item does not keep it alive, so after the two
    // clears it refers to nothing and no text is made.
    const auto weak = projectImages().getWeakItem (held[1].getRef());
    held.clear();
    projectImages().clearData();
    EXPECT_EQ (ImagePoolTable::PreviewComponent::createText (weak), "");
}

/** The "Properties" call-outs on the desktop, with the text each shows. */
juce::StringArray shownPropertiesTexts()
{
    juce::StringArray texts;
    auto& desktop = juce::Desktop::getInstance();

    // Call-outs without an image table's preview as a direct child are passed over, so they do not
    // count as shown.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            for (auto* child : box->getChildren())
                if (auto* preview = dynamic_cast<ImagePoolTable::PreviewComponent*> (child))
                    texts.add (preview->getText());

    return texts;
}

void dismissCallOuts()
{
    auto& desktop = juce::Desktop::getInstance();

    // Counts down, so a box that leaves the desktop does not shift the indices still to be
    // visited.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            box->dismiss();

    // dismiss() only posts a message, so the boxes are still there when the loop ends. Waiting
    // here keeps them out of the next check.
    test::pumpUntil ([] { return shownPropertiesTexts().isEmpty(); });
}

/** Selects the row once the table lists it (the pool tells the table later). */
void selectOnceListed (ImagePoolTable& panel, int row)
{
    // The selection is tried again on each poll, because a ListBox ignores rows beyond the count
    // it last read. The panel can already report the new rows while its list box has not been
    // updated.
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        panel.getTable().selectRow (row);
        return panel.getTable().getSelectedRow() == row;
    }));
}

// The bar's button shows what "Properties" shows for the selected row, and
// nothing while no row is selected.
TEST_F (PoolTables, ThePreviewButtonShowsThePropertiesOfTheSelectedRow)
{
    auto* panel = load<ImagePoolTable> (R"({"Type": "ImagePool"})");
    ASSERT_NE (panel, nullptr);
    addProjectImage ("a.png", 4, 4, juce::Colours::red);
    addProjectImage ("b.png", 4, 4, juce::Colours::green);
    ASSERT_TRUE (test::pumpUntil ([&] { return panel->getNumRows() == 2; }));

    // a click is a message: handled before the selection, it shows nothing
    panel->getPreviewButton().triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_TRUE (shownPropertiesTexts().isEmpty());

    selectOnceListed (*panel, 1);
    panel->getPreviewButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([] { return ! shownPropertiesTexts().isEmpty(); }));
    // One click must open one call-out. The remaining messages are handled first, so that a second
    // one would be counted below.
    test::dispatchWaitingMessages();

    const auto texts = shownPropertiesTexts();
    ASSERT_EQ (texts.size(), 1);
    EXPECT_TRUE (texts[0].contains ("**Reference:** `" + held[1].getRef().getReferenceString() + "`")) << texts[0];
    // The last check expects no call-out at all, so this one must be gone before the button is
    // clicked again.
    dismissCallOuts();

    panel->getTable().deselectAllRows();
    panel->getPreviewButton().triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_TRUE (shownPropertiesTexts().isEmpty());
}

// From the top, the fold button's strip takes 16 pixels and the bar 32, so the table starts at 16
// + 32 = 48.
TEST_F (PoolTables, TheBarSitsBelowAFoldButtonAndAFoldedTileLaysOutNothing)
{
    auto* panel = load<ImagePoolTable> (R"({"Type": "ImagePool"})");
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (root->canBeFolded());
    panel->resized();

    EXPECT_EQ (panel->getBarArea().getY(), 16);
    EXPECT_EQ (panel->getBarArea().getHeight(), 32);
    EXPECT_EQ (panel->getTable().getY(), 48);
    // The button keeps 4 pixels of space in the bar: y = 16 + 4, height = 32 - 2 x 4, and 32 - 28
    // = 4 pixels remain at the right edge.
    EXPECT_EQ (panel->getPreviewButton().getBounds(), juce::Rectangle<int> (root->getWidth() - 32, 20, 28, 24));
    EXPECT_EQ (panel->getReloadButton().getParentComponent(), nullptr) << "the reload button is never shown";

    // From here on the root holds a container, and the table has to be fetched again from its
    // first child.
    ASSERT_TRUE (root->loadFromJSON (R"({"Type": "VerticalTile", "Content": [
        {"Type": "ImagePool", "LayoutData": {"Folded": 1}}, {"Type": "Spacer"}]})"));
    auto* folded = dynamic_cast<ImagePoolTable*> (root->getContainer()->getComponent (0)->getCurrentFloatingPanel());
    ASSERT_NE (folded, nullptr);
    ASSERT_TRUE (root->getContainer()->getComponent (0)->getLayoutData().isFolded());
    // Called directly, so the layout of a folded tile is run even if folding itself did not resize
    // the panel.
    folded->resized();
    EXPECT_TRUE (folded->getTable().getBounds().isEmpty());
    EXPECT_TRUE (folded->getPreviewButton().getBounds().isEmpty());
}

TEST_F (PoolTables, OnScreenWithThreeImages)
{
    auto* panel = load<ImagePoolTable> (R"({"Type": "ImagePool"})");
    ASSERT_NE (panel, nullptr);
    addProjectImage ("red.png", 256, 256, juce::Colours::red);
    addProjectImage ("green.png", 256, 256, juce::Colours::green);
    addProjectImage ("blue.png", 256, 256, juce::Colours::blue);
    // The middle row is selected, which leaves an unselected row on either side for the brightness
    // checks. It is selected on each poll until the list box knows the row.
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        panel->getTable().selectRow (1);
        return panel->getTable().isRowSelected (1);
    }));

    test::OnDesktop shown (*root);
    const auto shot = test::captureComponent (*root);
    ASSERT_TRUE (shot.isValid());

    // The rows' stripes and the selection, the text left out.
    const auto rowY = [&] (int row)
    {
        // Row positions are relative to the table, while the screenshot covers the root, so the
        // area is converted before a pixel is read.
        return root->getLocalArea (&panel->getTable(), panel->getTable().getRowPosition (row, true)).getCentreY();
    };
    // Near the right edge, at x = 390, the pixel shows the row's background. The column also lies
    // in the 20 pixels that are not masked below.
    const auto x = root->getWidth() - 10;
    EXPECT_GT (shot.getPixelAt (x, rowY (0)).getBrightness(), shot.getPixelAt (x, rowY (1)).getBrightness()) << "the selected row is darker";
    EXPECT_GT (shot.getPixelAt (x, rowY (2)).getBrightness(), 0.0f);

    // Left out: the title, the totals and the rows' texts (the paths name the temporary folder).
    const auto rows = root->getLocalArea (&panel->getTable(), panel->getTable().getRowPosition (0, true)
                                                                  .getUnion (panel->getTable().getRowPosition (2, true)));
    // The masks stop short of the right edge. The bar is masked up to x = 360, so the preview
    // button from x = 368 is still compared, and the last 20 pixels of the rows keep the stripes
    // and the selection in the comparison.
    std::vector<juce::Rectangle<int>> textAreas { root->getLocalBounds().withHeight (16), panel->getBarArea().withWidth (root->getWidth() - 40),
                                                  rows.withWidth (rows.getWidth() - 20) };
    const auto failures = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("pool_table_failures");
    const auto result = test::compareWithStoredImage (shot, juce::File (OV_PANEL_IMAGES).getChildFile ("image_pool_three_rows.png"),
                                                      textAreas, failures, { 24, 0.02 });
    EXPECT_TRUE (result.matches) << result.message;
}

} // namespace
} // namespace orva
