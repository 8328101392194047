// The preset browser on a small engine, driven by direct calls as its
// buttons, lists and keys would: layout, search, tag and favourite filters,
// the overlay's rename, delete, add and replace on the files and "db.json",
// names that would leave the preset folder, and failures shown, not hidden.

#include "tests/interface/preset_browser/BrowserFixture.h"
#include "tests/engine/core/TestEngine.h"

#include "engine/core/main_controller/GlobalScriptCompileBroadcaster.h"
#include "engine/presets/PresetMetadata.h"
#include "engine/presets/UserPresetFiles.h"

namespace orva {
namespace {

using Handler = MainController::UserPresetHandler;
using Action = PresetBrowser::ModalWindow::Action;

// Each test runs on its own application-data folder and engine. SetUp empties the preset root and
// writes a small tree of two banks. A test then sets what the browser should find at start
// (current file, tag names, extra files) and only afterwards calls make(), because the helpers
// column(), modal(), search() and open() all go through the browser pointer, which is null until
// then. Most checks compare lists of names relative to the root, or the files themselves.
class Browser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = FrontendHandler::getUserPresetFolder();
        // An empty File here would make the next line a recursive delete of nothing definite, so
        // the fatal check has to come before it.
        ASSERT_NE (root, juce::File());
        root.deleteRecursively();

        // Tags are spread so that filters can be told apart: "Soft" fits two presets, "Soft" and
        // "Warm" together fit one, and Softer has no tags at all, so a search by name finds it
        // while a tag filter does not. The attribute text starts with a space because it goes in
        // among other attributes.
        softPiano = test::addPreset (root, "Factory/Soft/Soft Piano.preset", " Tags=\"Soft\"");
        warm = test::addPreset (root, "Factory/Soft/Warm.preset", " Notes=\"warm notes\" Tags=\"Soft;Warm\"");
        hard = test::addPreset (root, "Factory/Bright/Hard.preset", " Notes=\"hard notes\" Tags=\"Bright\"");
        softer = test::addPreset (root, "User/Mine/Softer.preset");
        // These three must stay out of every preset list: a hidden file, an extension in capitals
        // and a text file. All lie in "Factory/Soft", so their paths match a search for "Soft" and
        // only the file filter keeps them out.
        test::addPreset (root, "Factory/Soft/.hidden soft.preset");
        test::addPreset (root, "Factory/Soft/Upper.PRESET");
        test::writeBytes (root.getChildFile ("Factory/Soft/soft notes.txt"), "text");

        // Set before any browser exists, since the tag strip is expected to hold these three as
        // soon as it is built.
        handler().getTagDataBase().tagNames = { "Soft", "Warm", "Bright" };
    }

    void TearDown() override
    {
        // The browser was given a pointer to the controller, so it goes first, and the tag names
        // are cleared only when no strip shows them.
        browser = nullptr;
        handler().getTagDataBase().tagNames.clear();
    }

    PresetBrowser& make()
    {
        // The new browser is built before the assignment destroys an earlier one, so for a moment
        // both exist. References taken from the earlier browser, such as its tag list or a column,
        // dangle after this line.
        browser = std::make_unique<PresetBrowser> (&tc);
        return *browser;
    }

    Handler& handler() { return tc.getUserPresetHandler(); }
    PresetBrowserColumn& column (int i) { return browser->getColumn (i); }
    PresetBrowser::ModalWindow& modal() { return browser->getModalWindow(); }
    // updateContent makes the list box ask its model for the rows again, so the entries read next
    // are current. A test that wants to know whether the list refreshed by itself has to read
    // getEntries() directly instead. Names are relative to the fixture's root and presets lose
    // their extension.
    juce::StringArray listed (int i = 2) { column (i).getListBox().updateContent(); return test::namesBelow (root, column (i).getEntries()); }

    void search (const juce::String& text)
    {
        // A synchronous notification runs the search before setText returns, so callers can check
        // the result on the next line. Label sends nothing when the text is unchanged, so
        // searching twice for the same text filters once.
        browser->getSearchBar().getInputLabel().setText (text, juce::sendNotificationSync);
    }

    /** Opens the bank and category as clicks in their columns do. */
    void open (const juce::String& bank, const juce::String& category)
    {
        // The bank has to be chosen first, because the category column lists the folders of the
        // chosen bank.
        column (0).selectFile (root.getChildFile (bank), juce::sendNotificationSync);
        column (1).selectFile (root.getChildFile (bank).getChildFile (category), juce::sendNotificationSync);
    }

    /** Every file and folder below the application-data folder. */
    juce::StringArray everything()
    {
        // Sorted because the order in which the file system returns children isn't fixed; two
        // snapshots can then be compared with a plain equality. Folders are included, so a stray
        // empty folder shows up too.
        juce::StringArray all;

        for (const auto& f : appData.getFolder().findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            all.add (f.getRelativePathFrom (appData.getFolder()));

        all.sort (false);
        return all;
    }

    // The order of these members matters: the folder is set up before the controller is built and
    // removed after it, and the browser, declared last, is destroyed before the controller it
    // points to.
    test::ScopedAppDataFolder appData { "browser" };
    test::TestController tc;
    juce::File root, softPiano, warm, hard, softer;
    std::unique_ptr<PresetBrowser> browser;
};

TEST_F (Browser, LaysColumnsOutByCountAndRatiosAndGivesTheWholeAreaToResults)
{
    make();

    const struct
    {
        int numColumns;
        std::vector<double> ratios;
        const char* searchText;
        // The browser is 810 wide and its content area 804. Each column gets its share of 810 less
        // a gap of 4, the last one what is left of 804 less 4. Three equal columns: 810 / 3 = 270
        // gives 266 twice, then 804 - 540 - 4 = 260. Two columns: 405 gives 401, then 804 - 405 -
        // 4 = 395.
        int bank, category, preset; // widths, -1 when hidden
    } cases[] {
        { 0, {},                 "",     -1,  -1,  800 }, // as 1
        { 7, {},                 "",     266, 266, 260 }, // as 3; the last gets what remains of 804
        { 2, {},                 "",     401, -1,  395 },
        { 3, { 0.5, 0.2, 0.3 },  "",     401, 158, 233 }, // of the full width: the last is cut to what remains
        { 3, { 0.5, 0.5 },       "",     266, 266, 260 }, // wrong length: equal widths
        { 3, { 2.0, -1.0, 0.5 }, "",     800, 0,   0 },   // clamped to 1 and 0
        { 3, {},                 "soft", -1,  -1,  804 }, // results fill the content area
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.numColumns) + " columns, " + juce::String ((int) c.ratios.size()) + " ratios, search '"
                      + c.searchText + "'");

        PresetBrowser::DisplaySettings s;
        s.numColumns = c.numColumns;

        for (auto r : c.ratios)
            s.columnWidthRatios.add (r);

        // Settings go in while the search is empty, as the last line of the loop sees to, so each
        // case starts from the plain layout and the filter comes on top of it.
        browser->applyDisplaySettings (s);
        search (c.searchText);

        // Counts outside 1 to 3 are pulled to the nearest end: 0 behaves as 1 and 7 as 3.
        EXPECT_EQ (browser->getNumColumns(), juce::jlimit (1, 3, c.numColumns));
        EXPECT_EQ (browser->isFilterActive(), juce::String (c.searchText).isNotEmpty());

        // A hidden column reports -1 so that it can't be confused with a visible one squeezed to
        // width 0, which the clamped ratios produce.
        const auto width = [this] (int i) { return column (i).isVisible() ? column (i).getWidth() : -1; };
        EXPECT_EQ (width (0), c.bank);
        EXPECT_EQ (width (1), c.category);
        EXPECT_EQ (width (2), c.preset);

        if (browser->getNumColumns() == 1 && ! browser->isFilterActive())
        {
            // With a single column there is no bank or category to choose, so the preset column
            // has to start at the root itself.
            EXPECT_EQ (column (2).getFolder(), root);
        }

        search ({});
    }
}

TEST_F (Browser, AnExpansionColumnComesFirstAndChoosingAnExpansionReRootsTheColumns)
{
    make();
    PresetBrowser::DisplaySettings s;
    s.showExpansionsAsColumn = true;

    // Four ratios for three ordinary columns: the expansion column counts towards the length the
    // list must have, and takes the first ratio.
    for (auto r : { 0.1, 0.2, 0.3, 0.4 })
        s.columnWidthRatios.add (r);

    browser->applyDisplaySettings (s);
    auto* expansions = browser->getExpansionColumn();
    // Fatal, because the pointer is used below. The column exists only while the setting is on,
    // and index -1 reaches it through getColumn as well.
    ASSERT_NE (expansions, nullptr);
    EXPECT_EQ (&column (-1), expansions);

    // 81, 162, 243 and what remains of 804 for the last, each less 4.
    EXPECT_EQ (expansions->getWidth(), 77);
    // The content area starts at 3, the expansion column takes a slot of 81, and each column sits
    // 2 inside its slot on either side, which makes up the 4 taken off the widths.
    EXPECT_EQ (column (0).getX(), 3 + 81 + 2);
    EXPECT_EQ (column (0).getWidth(), 158);
    EXPECT_EQ (column (1).getWidth(), 239);
    EXPECT_EQ (column (2).getWidth(), 314);
    EXPECT_EQ (expansions->getEmptyText(), "");

    // An expansion's folder as root: the category and preset columns wait for a bank.
    open ("Factory", "Soft");
    // A bank and category are chosen under the old root first, so that the checks below show that
    // this choice is dropped and not carried over to the expansion.
    const auto other = appData.getFolder().getChildFile ("Expansions/Other");
    test::addPreset (other, "UserPresets/Bank/Cat/Theirs.preset");
    // Called as the expansion list would call it: column -1, row 0 and the expansion's folder. The
    // new root is the "UserPresets" folder inside it, not the folder passed.
    browser->columnEntrySelected (-1, 0, other, false);
    EXPECT_EQ (browser->getRootFolder(), other.getChildFile ("UserPresets"));
    column (0).getListBox().updateContent();
    EXPECT_EQ (column (0).getEntries(), juce::Array<juce::File> ({ other.getChildFile ("UserPresets/Bank") }));
    EXPECT_EQ (listed (1), juce::StringArray());
    EXPECT_EQ (listed (2), juce::StringArray());
    EXPECT_EQ (column (1).getEmptyText(), "Select a Bank");
    // If the preset column walked its folder recursively here, it would list "Theirs" before any
    // bank was chosen. The flat list of all presets does follow the new root at once, hence the
    // count of 1.
    EXPECT_FALSE (column (2).getModel().recursive);
    EXPECT_EQ (browser->getAllPresets().size(), 1);

    // None chosen: back to the default root.
    browser->columnEntrySelected (-1, -1, {}, false);
    EXPECT_EQ (browser->getRootFolder(), root);
    EXPECT_EQ (listed (0), juce::StringArray ({ "Factory", "User" }));

    s.showExpansionsAsColumn = false;
    browser->applyDisplaySettings (s);
    EXPECT_EQ (browser->getExpansionColumn(), nullptr);
}

TEST_F (Browser, FollowsAPresetLoadedElsewhere)
{
    make();
    // The three steps of a load made outside the browser are done by hand: load, set the current
    // file, then tell the browser. The current file has to be set before the call, so that the
    // handler and the browser agree when it updates its columns.
    ASSERT_TRUE (handler().loadUserPresetFromFile (hard).wasOk());
    handler().setCurrentFile (hard);
    browser->currentPresetChanged (hard);

    EXPECT_EQ (browser->getCurrentBankFolder(), root.getChildFile ("Factory"));
    EXPECT_EQ (browser->getCurrentCategoryFolder(), hard.getParentDirectory());
    EXPECT_EQ (column (2).getFolder(), hard.getParentDirectory());
    // Row 0 because Hard is the only preset in its category. The current preset index below counts
    // in the flat list of all presets instead, so the two numbers need not be equal.
    EXPECT_EQ (column (2).getListBox().getSelectedRow(), 0);
    EXPECT_EQ (browser->getAllPresets()[browser->getCurrentPresetIndex()], hard);
    EXPECT_EQ (browser->getNotesLabel().getText(), "hard notes");
}

TEST_F (Browser, LoadingAFileChoosesItsRowAndShowsItsNotesAndOnlyAnExistingOneLoads)
{
    handler().setCurrentFile (softPiano);
    make();
    const auto broken = root.getChildFile ("Factory/Soft/Broken.preset");
    test::writeBytes (broken, "<Preset Name=\"Broken\"><Content");
    // The damaged file was written after the browser had built its list, so the list has to be
    // read again. The expected index is taken only after that, since a new file can shift the
    // positions of the others.
    browser->refreshPresetList();
    auto expectedIndex = browser->getCurrentPresetIndex();

    struct Case
    {
        const char* name;
        juce::File file;
        bool loads;
        const char* notes;
    };

    // The order matters: the failing cases come after Hard has loaded, so each of them must leave
    // Hard as the current file, its notes on show and its index unchanged.
    const Case cases[] = {
        { "a preset with notes", warm, true, "warm notes" },
        { "one in another bank", hard, true, "hard notes" },
        { "a file that isn't there", root.getChildFile ("Factory/Soft/Gone.preset"), false, "hard notes" },
        { "a folder", root.getChildFile ("Factory"), false, "hard notes" },
        { "a damaged file", broken, false, "hard notes" },
    };

    auto expected = softPiano;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (browser->loadPresetAndShowNotes (c.file), c.loads);

        if (c.loads)
        {
            expected = c.file;
            expectedIndex = browser->getAllPresets().indexOf (c.file);
            // The preset is applied later than the call returns, so messages are pumped until its
            // name turns up. The fixture's presets carry their file name as "Name", which makes
            // the comparison possible.
            EXPECT_TRUE (test::pumpUntil ([&] { return handler().getLastAppliedPreset()["Name"].toString() == c.file.getFileNameWithoutExtension(); }));
        }

        EXPECT_EQ (handler().getCurrentFile(), expected);
        EXPECT_EQ (browser->getNotesLabel().getText(), c.notes);
        EXPECT_EQ (browser->getCurrentPresetIndex(), expectedIndex);
    }

    // the damaged one said why
    ASSERT_EQ (modal().getTopAction().kind, PresetBrowser::messageAction);
    EXPECT_EQ (modal().getTitle(), "Can't load the preset");
    test::click (modal().getOkButton());
}

TEST_F (Browser, AnEntryGoesToTheColumnOfItsIndexAndNoOtherIndexTakesOne)
{
    make();
    open ("Factory", "Soft");

    struct Case
    {
        int column;
        const char* name;
        // An empty file means that the index belongs to no column: here -1, as no expansion column
        // is shown, and 3, one past the last.
        juce::File made;
    };

    const Case cases[] = {
        { 0, "Bank Two", root.getChildFile ("Bank Two") },
        { 1, "Category Two", root.getChildFile ("Factory/Category Two") },
        { -1, "Expansion", {} },
        { 3, "Beyond", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Taken anew for each case, because the first two cases do add folders.
        const auto before = everything();
        browser->addEntryToColumn (c.column, c.name);

        if (c.made != juce::File())
        {
            EXPECT_TRUE (c.made.isDirectory());
            EXPECT_TRUE (listed (c.column).contains (c.made.getRelativePathFrom (root)));
        }
        else
        {
            EXPECT_EQ (everything(), before) << "nothing made";
            EXPECT_FALSE (modal().isVisible());
        }
    }

    // the preset column saves the sound: this engine has no interface, so it says so
    browser->addEntryToColumn (2, "Fresh");
    EXPECT_EQ (modal().getTitle(), "Can't save the preset");
    EXPECT_FALSE (softPiano.getSiblingFile ("Fresh.preset").exists());
    test::click (modal().getOkButton());
}

TEST_F (Browser, ChildrenDrawWithTheLookInForceAndAClearBackgroundLeavesTheBrowserUnpainted)
{
    make();
    PresetBrowser::DisplaySettings s;
    s.highlightColour = juce::Colour (0xff40c0ff);
    browser->applyDisplaySettings (s);

    // Takes a 10 by 10 piece near the bottom left and reads its middle, browser point (5, 485). No
    // child draws there, so the pixel shows the browser's own background or nothing.
    const auto corner = [this]
    {
        const auto image = browser->createComponentSnapshot ({ 0, 480, 10, 10 }, false);
        return image.getPixelAt (5, 5);
    };

    // JUCE doesn't paint what lies behind an opaque component. The flag may therefore be set only
    // while the background fills the whole area, or old pixels would show through.
    EXPECT_FALSE (browser->isOpaque());
    EXPECT_EQ (corner().getAlpha(), 0);

    s.backgroundColour = juce::Colour (0xff204060);
    browser->applyDisplaySettings (s);
    EXPECT_TRUE (browser->isOpaque());
    EXPECT_EQ (corner().getAlpha(), 255);

    // Another look that draws the browser: every child takes it and the settings go into it.
    DefaultPresetBrowserLookAndFeel other;
    browser->setLookAndFeel (&other);
    EXPECT_EQ (&column (0).getDrawingMethods(), &other);
    EXPECT_EQ (&browser->getTagList().getDrawingMethods(), &other);
    // The settings are applied again because the new look has its own colour fields, which get
    // their values from this call.
    browser->applyDisplaySettings (s);
    EXPECT_EQ (other.highlightColour, s.highlightColour);
    EXPECT_EQ (other.backgroundColour, s.backgroundColour);

    // One that doesn't: the browser's own.
    juce::LookAndFeel_V4 plain;
    browser->setLookAndFeel (&plain);
    // A plain look has none of the drawing methods the columns need, so they fall back to the look
    // the browser owns.
    EXPECT_EQ (&column (0).getDrawingMethods(), &browser->getDefaultLookAndFeel());
    // Both looks are locals and are destroyed before the browser, which is a member of the
    // fixture. It must let go of them here or it would keep a dangling pointer.
    browser->setLookAndFeel (nullptr);
}

TEST_F (Browser, TheTagStripTakesRoomOnlyWithTagsAndCutsTagsThatDontFit)
{
    // A loaded preset is needed for the edit button to show, and the layout below leaves room for
    // that button.
    handler().setCurrentFile (warm);
    make();
    auto& tags = browser->getTagList();
    ASSERT_EQ (tags.getNumTags(), 3);
    EXPECT_EQ (tags.getHeight(), 30);
    const auto columnsTop = column (2).getY();

    // In order from the left, clear of the edit button; a narrow strip cuts the last ones to nothing.
    for (int width : { 800, 150, 90 })
    {
        SCOPED_TRACE (width);
        // A change of size lays the strip out at once, so the bounds can be read straight away.
        tags.setSize (width, 30);
        ASSERT_TRUE (tags.getEditButton().isVisible());
        EXPECT_EQ (tags.getEditButton().getRight(), width - 3);

        int right = 0;

        for (int i = 0; i < tags.getNumTags(); ++i)
        {
            const auto b = tags.getTag (i)->getBounds();
            // "right" is the furthest edge so far, so this checks order and overlap together. A
            // tag cut to nothing still has to have its position at or beyond that edge.
            EXPECT_GE (b.getX(), right);

            if (! b.isEmpty())
            {
                // The button's 80 and a gap of 5 stay free on the right: tags end by 715 in a
                // strip of 800, by 65 in one of 150 and by 5 in one of 90.
                EXPECT_LE (b.getRight(), width - 80 - 5);
            }

            right = juce::jmax (right, b.getRight());
        }

        // Only the two extremes have a fixed outcome for the last tag. At 150 just the order and
        // the right limit are checked.
        if (width == 90)
        {
            EXPECT_EQ (tags.getTag (2)->getWidth(), 0);
        }
        else if (width == 800)
        {
            EXPECT_GT (tags.getTag (2)->getWidth(), 0);
        }
    }

    // No tags defined: no strip, the columns move up.
    browser = nullptr;
    handler().getTagDataBase().tagNames.clear();
    // The "tags" reference belonged to the browser destroyed above, so the strip is fetched anew
    // from this one.
    make();
    EXPECT_EQ (browser->getTagList().getNumTags(), 0);
    EXPECT_EQ (column (2).getY(), columnsTop - 30);
}

TEST (PresetBrowserShapes, StarsAndCrossHaveTheirForms)
{
    const auto star = PresetBrowserLookAndFeelMethods::createStarPath();
    const auto outline = PresetBrowserLookAndFeelMethods::createStarOutlinePath();
    const auto cross = PresetBrowserLookAndFeelMethods::createCrossPath();

    const auto centre = [] (const juce::Path& p) { return p.getBounds().getCentre(); };
    // Samples one unit below the middle of the top edge. A star has a point there, while a cross
    // has the open space between its two upper arms, so the same spot tells the shapes apart.
    const auto top = [] (const juce::Path& p) { const auto b = p.getBounds(); return juce::Point<float> (b.getCentreX(), b.getY() + 1.0f); };

    EXPECT_TRUE (star.contains (centre (star)));
    EXPECT_TRUE (star.contains (top (star))); // one point up
    EXPECT_NEAR (outline.getBounds().getWidth(), 25.0f, 2.0f);
    EXPECT_FALSE (outline.contains (centre (outline))); // the hole
    EXPECT_TRUE (outline.contains (top (outline)));
    EXPECT_TRUE (cross.contains (centre (cross)));
    EXPECT_FALSE (cross.contains ({ cross.getBounds().getCentreX(), cross.getBounds().getY() + 1.0f }));
    EXPECT_NEAR (cross.getBounds().getWidth(), 25.6f, 4.0f);
}

TEST_F (Browser, SearchListsMatchesOfTheWholeRootAndHidesTheFolderColumns)
{
    make();
    // An open category must not narrow the search: Softer, in another bank, has to appear in the
    // results below.
    open ("Factory", "Soft");

    // Folders list only ".preset" files, exactly so spelled, never hidden ones.
    EXPECT_EQ (listed(), juce::StringArray ({ "Factory/Soft/Soft Piano", "Factory/Soft/Warm" }));

    search ("Soft");
    EXPECT_TRUE (browser->isFilterActive());
    EXPECT_FALSE (column (0).isVisible());
    EXPECT_FALSE (column (1).isVisible());
    EXPECT_TRUE (column (2).isResultMode());
    // Soft Piano and Softer match by name, Warm only through its folder "Soft". Hard has "soft"
    // nowhere in its path and stays out.
    EXPECT_EQ (listed(), juce::StringArray ({ "Factory/Soft/Soft Piano", "Factory/Soft/Warm", "User/Mine/Softer" }));
    EXPECT_FALSE (column (2).getAddButton().isVisible());

    search ("bright"); // any case, and folder names match too
    EXPECT_EQ (listed(), juce::StringArray ({ "Factory/Bright/Hard" }));

    search ("nothing like it");
    EXPECT_EQ (listed(), juce::StringArray());
    EXPECT_EQ (column (2).getEmptyText(), "No results");

    search ({});
    EXPECT_FALSE (browser->isFilterActive());
    EXPECT_TRUE (column (0).isVisible());
    EXPECT_TRUE (column (1).isVisible());
    EXPECT_FALSE (column (2).isResultMode());
}

TEST_F (Browser, TagsListPresetsCarryingAllOfThemAndATagEditKeepsTheFilter)
{
    make();
    auto& tags = browser->getTagList();
    ASSERT_EQ (tags.getNumTags(), 3);

    // The lambda returns nothing because a fatal assertion leaves by a plain return. It ends only
    // the lambda, so the test itself goes on after a missing tag.
    const auto toggle = [&tags] (const char* name)
    {
        auto* t = tags.getTagNamed (name);
        ASSERT_NE (t, nullptr);
        // The same call does two jobs: outside edit mode it changes the filter selection, in edit
        // mode it adds the tag to the loaded preset or takes it away.
        tags.toggleTag (t);
    };

    toggle ("Soft");
    EXPECT_TRUE (browser->isFilterActive());
    EXPECT_FALSE (column (0).isVisible());
    EXPECT_EQ (listed(), juce::StringArray ({ "Factory/Soft/Soft Piano", "Factory/Soft/Warm" }));

    toggle ("Warm");
    EXPECT_EQ (listed(), juce::StringArray ({ "Factory/Soft/Warm" }));

    // Edit mode: the loaded preset gets "Warm"; the database is rebuilt and
    // the selection still filters.
    handler().setCurrentFile (softPiano);
    // The strip is told by hand which preset is loaded, as setting the current file doesn't stand
    // for that call here.
    tags.currentPresetChanged (softPiano);
    ASSERT_TRUE (tags.getEditButton().isVisible());
    test::click (tags.getEditButton());
    ASSERT_TRUE (tags.isEditMode());
    // The filter is still "Soft" and "Warm", which only Warm fitted so far. Writing "Warm" into
    // Soft Piano gives it both, so it joins the list while the selection stays the same.
    toggle ("Warm");

    EXPECT_EQ (PresetMetadata::scanTags (softPiano), juce::StringArray ({ "Soft", "Warm" }));
    EXPECT_EQ (tags.getSelectedTags(), juce::StringArray ({ "Soft", "Warm" }));
    EXPECT_EQ (listed(), juce::StringArray ({ "Factory/Soft/Soft Piano", "Factory/Soft/Warm" }));

    // A tag the writer escapes is escaped once, however often it is edited.
    ASSERT_TRUE (PresetMetadata::writeTags (softPiano, { "Soft", "R&B", "Warm" }).wasOk());
    // The file was changed behind the strip's back, so it has to read the tags again before it
    // edits them.
    tags.currentPresetChanged (softPiano);
    // The first toggle takes "Warm" out, the second puts it back at the end, which makes two full
    // rewrites of the tag list. Escaping text that is already escaped would turn "&amp;" into
    // "&amp;amp;" on the way. "R&B" isn't one of the fixture's tag names and must survive the
    // edits as well.
    toggle ("Warm");
    toggle ("Warm");
    EXPECT_EQ (PresetMetadata::scanTags (softPiano), juce::StringArray ({ "Soft", "R&B", "Warm" }));
    EXPECT_TRUE (softPiano.loadFileAsString().contains ("Tags=\"Soft;R&amp;B;Warm\"")) << softPiano.loadFileAsString();

    // Edit mode has to end first, or the next two toggles would change the preset's tags and leave
    // the filter on.
    test::click (tags.getEditButton());
    ASSERT_FALSE (tags.isEditMode());
    toggle ("Soft");
    toggle ("Warm");
    EXPECT_FALSE (browser->isFilterActive());
    EXPECT_TRUE (column (0).isVisible());
}

TEST_F (Browser, StarsFavouritesShowsOnlyThemAndWritesTheDatabaseWhereItWasRead)
{
    make();
    // A list box has components only for the rows in view, so the browser needs a real size before
    // a star can be clicked.
    browser->setBounds (0, 0, 810, 500);
    open ("Factory", "Soft");
    ASSERT_EQ (listed(), juce::StringArray ({ "Factory/Soft/Soft Piano", "Factory/Soft/Warm" }));

    const auto star = [this] (int row)
    {
        // Gives null for a row that is out of view or has no overlay, which the check below turns
        // into a failure and not a crash.
        auto* overlay = dynamic_cast<PresetBrowserColumn::ColumnListModel::FavoriteOverlay*> (
            column (2).getListBox().getComponentForRowNumber (row));
        ASSERT_NE (overlay, nullptr);
        test::click (*overlay->starButton);
    };

    star (0);
    EXPECT_TRUE (PresetMetadata::readFavorite (browser->getFavoritesDatabase(), softPiano));
    EXPECT_FALSE (PresetMetadata::readFavorite (browser->getFavoritesDatabase(), warm));

    test::click (browser->getFavoriteButton());
    EXPECT_TRUE (browser->getFavoriteButton().getToggleState());
    EXPECT_TRUE (browser->isFilterActive());
    EXPECT_EQ (listed(), juce::StringArray ({ "Factory/Soft/Soft Piano" }));

    star (0); // un-starred: gone from the list at once
    // Read without updateContent, unlike listed(), so this shows that the click on the star
    // refreshed the list itself.
    EXPECT_EQ (column (2).getEntries().size(), 0);

    test::click (browser->getFavoriteButton());
    EXPECT_FALSE (browser->isFilterActive());
    // The category is opened again after the filter, so that row 1 is Warm in "Factory/Soft" and
    // not a row of some other listing.
    open ("Factory", "Soft");
    star (1);

    // A chosen expansion moves the root; the database still goes back where it came from.
    const auto elsewhere = appData.getFolder().getChildFile ("Expansions/Other");
    elsewhere.getChildFile ("UserPresets").createDirectory();
    browser->columnEntrySelected (-1, -1, elsewhere, false);
    EXPECT_EQ (browser->getRootFolder(), elsewhere.getChildFile ("UserPresets"));

    // The browser is destroyed before the file is read, so a write that happens as late as its
    // destruction still counts.
    browser = nullptr;
    EXPECT_FALSE (elsewhere.getChildFile ("UserPresets/db.json").exists());
    const auto db = PresetMetadata::loadFavoritesFile (root);
    EXPECT_TRUE (PresetMetadata::readFavorite (db, warm));
    EXPECT_FALSE (PresetMetadata::readFavorite (db, softPiano));
}

TEST_F (Browser, RenamesTheChosenRowDeletesAfterConfirmingAndAddsFolders)
{
    // The loaded preset is deliberately another one than the row renamed below, so acting on the
    // wrong file would show.
    handler().setCurrentFile (warm);
    make();
    open ("Factory", "Soft");

    // Rename the row chosen, not the loaded preset.
    ASSERT_EQ (test::selectRow (column (2), softPiano), 0);
    ASSERT_TRUE (column (2).getRenameButton().isVisible());
    test::click (column (2).getRenameButton());
    ASSERT_TRUE (modal().isVisible());
    EXPECT_EQ (modal().getTitle(), "Rename User Preset");
    EXPECT_EQ (modal().getQuestion(), "Enter the name");
    // Passing true reads the open text editor and not the label's last confirmed text. The
    // proposed name is the file name without its extension.
    EXPECT_EQ (modal().getInputLabel().getText (true), "Soft Piano");

    // Typed into the open field: Escape drops it all, Return confirms.
    const auto type = [this] (const juce::String& text, int key)
    {
        auto* editor = modal().getInputLabel().getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (text, false);
        editor->keyPressed (juce::KeyPress (key));
        // Runs the message queue, so that whatever the key press only posts is done before the
        // caller checks the files.
        test::dispatchWaitingMessages();
    };

    type ("Dropped", juce::KeyPress::escapeKey);
    EXPECT_FALSE (modal().isVisible());
    EXPECT_TRUE (softPiano.existsAsFile());
    EXPECT_FALSE (softPiano.getSiblingFile ("Dropped.preset").exists());

    ASSERT_EQ (test::selectRow (column (2), softPiano), 0);
    test::click (column (2).getRenameButton());
    type ("Gentle", juce::KeyPress::returnKey);

    const auto gentle = softPiano.getSiblingFile ("Gentle.preset");
    EXPECT_FALSE (modal().isVisible());
    EXPECT_FALSE (softPiano.exists());
    ASSERT_TRUE (gentle.existsAsFile());
    // A rename moves the file and leaves its content alone, so the stored "Name" is still the old
    // one.
    EXPECT_EQ (UserPresetFiles::readPresetFile (gentle).preset["Name"].toString(), "Soft Piano");
    EXPECT_TRUE (warm.existsAsFile());
    EXPECT_EQ (handler().getCurrentFile(), warm);
    EXPECT_EQ (listed(), juce::StringArray ({ "Factory/Soft/Gentle", "Factory/Soft/Warm" }));

    // Delete: Escape keeps the file, Return deletes it.
    ASSERT_EQ (test::selectRow (column (2), gentle), 0);
    test::click (column (2).getDeleteButton());
    EXPECT_EQ (modal().getTitle(), "Delete User Preset");
    EXPECT_EQ (modal().getQuestion(), "Are you sure you want to delete the file Gentle?");
    // The delete question has no text field, so the key goes to the overlay itself.
    EXPECT_TRUE (test::press (modal(), juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (modal().isVisible());
    EXPECT_TRUE (gentle.existsAsFile());

    ASSERT_EQ (test::selectRow (column (2), gentle), 0);
    test::click (column (2).getDeleteButton());
    EXPECT_TRUE (test::press (modal(), juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (modal().isVisible());
    EXPECT_FALSE (gentle.exists());
    EXPECT_TRUE (warm.existsAsFile());

    // A bank: "Add" proposes "New Directory".
    test::click (column (0).getAddButton());
    EXPECT_EQ (modal().getTitle(), "Add new Bank");
    EXPECT_EQ (modal().getInputLabel().getText (true), "New Directory");
    EXPECT_TRUE (test::press (modal(), juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (root.getChildFile ("New Directory").isDirectory());
    EXPECT_TRUE (listed (0).contains ("New Directory"));

    // Folders too: the chosen row, hidden folders listed before it or not.
    test::writeBytes (root.getChildFile ("Factory/.cache/x"), "x");
    const auto mellow = root.getChildFile ("Factory/Mellow");
    // Row 2 because the hidden folder is listed too: ".cache", "Bright", "Soft". An index that
    // left out hidden folders would be 1 and would rename "Bright", which is why Hard is checked
    // afterwards.
    ASSERT_EQ (test::selectRow (column (1), warm.getParentDirectory()), 2);
    test::click (column (1).getRenameButton());
    EXPECT_EQ (modal().getTitle(), "Rename Category");
    // Set without a notification, so that the OK button, and not the text change, carries out the
    // rename.
    modal().getInputLabel().setText ("Mellow", juce::dontSendNotification);
    test::click (modal().getOkButton());
    EXPECT_TRUE (mellow.getChildFile ("Warm.preset").existsAsFile());
    EXPECT_FALSE (warm.getParentDirectory().exists());
    EXPECT_TRUE (root.getChildFile ("Factory/.cache").isDirectory());
    EXPECT_TRUE (hard.existsAsFile());

    // The bank added above now sits between the other two: "Factory", "New Directory", "User".
    ASSERT_EQ (test::selectRow (column (0), root.getChildFile ("User")), 2);
    test::click (column (0).getRenameButton());
    EXPECT_EQ (modal().getTitle(), "Rename Bank");
    modal().getInputLabel().setText ("Others", juce::dontSendNotification);
    test::click (modal().getOkButton());
    EXPECT_TRUE (root.getChildFile ("Others/Mine/Softer.preset").existsAsFile());
    EXPECT_TRUE (root.getChildFile ("Factory").isDirectory());
    EXPECT_EQ (listed (0), juce::StringArray ({ "Factory", "New Directory", "Others" }));

    // A category deleted after confirming goes with its presets.
    open ("Factory", "Mellow");
    // The renamed category keeps row 2, after ".cache" and "Bright".
    ASSERT_EQ (test::selectRow (column (1), mellow), 2);
    test::click (column (1).getDeleteButton());
    EXPECT_EQ (modal().getTitle(), "Delete Category");
    test::click (modal().getOkButton());
    EXPECT_FALSE (mellow.exists());
    EXPECT_TRUE (hard.existsAsFile());
}

TEST_F (Browser, ShowsTitleAndQuestionOfTheNewestActionAndStacksThem)
{
    make();

    const struct
    {
        int kind, columnIndex;
        juce::File file;
        const char* title;
        const char* question;
    } cases[] {
        { PresetBrowser::renameAction, 2, {}, "Rename User Preset", "Enter the name" },
        { PresetBrowser::renameAction, 0, {}, "Rename Bank", "Enter the name" },
        { PresetBrowser::addAction, 1, {}, "Add new Category", "Enter the name" },
        { PresetBrowser::addAction, 2, {}, "Add new User Preset", "Enter the name" },
        { PresetBrowser::deleteAction, 2, warm, "Delete User Preset", "Are you sure you want to delete the file Warm?" },
        { PresetBrowser::deleteAction, 0, root.getChildFile ("Factory"), "Delete Bank", "Are you sure you want to delete the file Factory?" },
        { PresetBrowser::replaceAction, -1, {}, "Replace ", "Are you sure you want to replace the file Hard?" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);

        // A replace needs two files, source and target, so it has its own call. The question names
        // the target, as that is the file whose content would be lost.
        if (c.kind == PresetBrowser::replaceAction)
            modal().askToReplace (warm, hard);
        else
            browser->requestAction (c.kind, "text", c.file, c.columnIndex, 0);

        EXPECT_TRUE (modal().isVisible());
        EXPECT_EQ (modal().getTitle(), c.title);
        EXPECT_EQ (modal().getQuestion(), c.question);
        // Only renaming and adding ask for a name; the other kinds hide the field.
        EXPECT_EQ (modal().getInputLabel().isVisible(), c.kind == PresetBrowser::renameAction || c.kind == PresetBrowser::addAction);
    }

    // Cancelling takes one action off at a time, newest first; no file changed.
    EXPECT_EQ (modal().getNumPendingActions(), 7);
    test::click (modal().getCancelButton());
    EXPECT_EQ (modal().getTitle(), "Delete Bank");

    // Ends only because each click takes one action off the stack.
    while (modal().getNumPendingActions() > 0)
        test::click (modal().getCancelButton());

    EXPECT_FALSE (modal().isVisible());
    EXPECT_TRUE (warm.existsAsFile());
    EXPECT_TRUE (hard.existsAsFile());
}

TEST_F (Browser, ReplacingKeepsTheTargetsNotesAndTagsAndAFailedMoveKeepsBothFiles)
{
    make();

    // Renaming onto an existing preset asks to replace it.
    handler().setCurrentFile (softPiano);
    open ("Factory", "Soft");
    ASSERT_EQ (test::selectRow (column (2), softPiano), 0);
    // Row 0 is Soft Piano, and "Warm" is already taken in the same folder. No file moves until the
    // overlay is confirmed.
    browser->renameColumnEntry (2, 0, "Warm");
    ASSERT_EQ (modal().getTopAction().kind, PresetBrowser::replaceAction);
    EXPECT_EQ (modal().getQuestion(), "Are you sure you want to replace the file Warm?");
    test::click (modal().getOkButton());

    EXPECT_FALSE (softPiano.exists());
    // The result is a mix: the content, seen by its "Name", comes from the moved file, while notes
    // and tags come from the file that was replaced.
    const auto replaced = UserPresetFiles::readPresetFile (warm).preset;
    EXPECT_EQ (replaced["Name"].toString(), "Soft Piano");
    EXPECT_EQ (replaced["Notes"].toString(), "warm notes");
    EXPECT_EQ (PresetMetadata::scanTags (warm), juce::StringArray ({ "Soft", "Warm" }));
    EXPECT_EQ (handler().getCurrentFile(), warm); // the loaded preset moved

    // A tag the writer escapes is escaped once, however often it is carried over.
    ASSERT_TRUE (PresetMetadata::writeTags (warm, { "R&B", "<Soft>" }).wasOk());
    const auto again = warm.getSiblingFile ("Again.preset");

    for (int i = 0; i < 3; ++i)
    {
        // Made anew on each pass because the replacement moves it away. It has no tags of its own,
        // so those found afterwards can only have come from the target.
        test::addPreset (root, again.getRelativePathFrom (root));
        ASSERT_TRUE (browser->replacePreset (again, warm));
        EXPECT_EQ (PresetMetadata::scanTags (warm), juce::StringArray ({ "R&B", "<Soft>" }));
        EXPECT_TRUE (warm.loadFileAsString().contains ("Tags=\"R&amp;B;&lt;Soft&gt;\"")) << warm.loadFileAsString();
    }

    // A dismissed save leaves no temporary file and the preset as it was.
    const auto temp = hard.getSiblingFile (PresetBrowser::getTemporaryFileName());
    test::addPreset (root, temp.getRelativePathFrom (root));
    const auto hardBytes = test::bytesOf (hard);
    modal().askToReplace (temp, hard);
    // Cancelling deletes the source here because it has the temporary name. In the stacking test
    // an ordinary preset is the source of a cancelled replace and stays.
    EXPECT_TRUE (test::press (modal(), juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (temp.exists());
    EXPECT_EQ (test::bytesOf (hard), hardBytes);

    // A move that fails keeps the user's new save beside the old file and says so.
    const auto blocked = hard.getSiblingFile ("Blocked.preset");
    test::writeBytes (blocked.getChildFile ("inside"), "x"); // a folder that can't be replaced
    // The cancelled save above removed the temporary file, so a new one is needed.
    test::addPreset (root, temp.getRelativePathFrom (root));
    const auto tempBytes = test::bytesOf (temp);
    modal().askToReplace (temp, blocked);
    test::click (modal().getOkButton());

    EXPECT_TRUE (temp.existsAsFile());
    // The target's notes and tags may not have been written into the new save before the move
    // failed, so its bytes are compared and not just its existence.
    EXPECT_EQ (test::bytesOf (temp), tempBytes);
    EXPECT_TRUE (blocked.getChildFile ("inside").existsAsFile());
    ASSERT_TRUE (modal().isVisible());
    EXPECT_EQ (modal().getTopAction().kind, PresetBrowser::messageAction);
    EXPECT_EQ (modal().getTitle(), "Can't replace the preset");
    EXPECT_TRUE (modal().getQuestion().contains ("both files are kept")) << modal().getQuestion();
    EXPECT_TRUE (modal().getQuestion().contains (temp.getFullPathName())) << modal().getQuestion();
    EXPECT_FALSE (modal().getCancelButton().isVisible());
    test::click (modal().getOkButton());
    EXPECT_FALSE (modal().isVisible());
    // Closing a message is not the same as cancelling a replace: the temporary file, now the
    // user's only copy of the new save, has to stay.
    EXPECT_TRUE (temp.existsAsFile());
}

TEST_F (Browser, RefusesNamesThatLeaveTheFolderAndSaysWhy)
{
    handler().setCurrentFile (warm);
    make();
    open ("Factory", "Soft");
    const auto before = everything();

    for (const auto* name : { "../x", "a/b", "..", "../../Factory", "a\\b", ".", ".hidden", ".Warm" })
    {
        for (const auto& step : { std::make_pair (PresetBrowser::addAction, 0), std::make_pair (PresetBrowser::addAction, 1),
                                  std::make_pair (PresetBrowser::addAction, 2), std::make_pair (PresetBrowser::renameAction, 2),
                                  std::make_pair (PresetBrowser::renameAction, 1), std::make_pair (PresetBrowser::renameAction, 0) })
        {
            SCOPED_TRACE (juce::String (name) + " kind " + juce::String (step.first) + " column " + juce::String (step.second));

            // Renaming in the preset column acts on Warm, found by its position. In the folder
            // columns row 0 will do, as any row must refuse these names.
            const int row = step.second == 2 ? column (2).getEntries().indexOf (warm) : 0;
            browser->requestAction (step.first, name, {}, step.second, row);
            // The first OK confirms the action and brings up the message, the second further down
            // closes it. Nothing may be pending after that, so the refused action doesn't wait
            // underneath.
            test::click (modal().getOkButton());

            ASSERT_EQ (modal().getTopAction().kind, PresetBrowser::messageAction);
            EXPECT_EQ (modal().getTitle(), "Invalid name");
            EXPECT_TRUE (modal().getQuestion().contains (juce::String ("\"") + name + "\"")) << modal().getQuestion();
            test::click (modal().getOkButton());
            EXPECT_EQ (modal().getNumPendingActions(), 0);
        }
    }

    // One comparison covers all 8 names in all 6 steps. It takes in the whole application-data
    // folder, so a file that got out of the preset folder shows too.
    EXPECT_EQ (everything(), before);
}

TEST_F (Browser, ReportsFailedSavesAndDeletesAndLoadsNoDamagedPreset)
{
    const auto broken = root.getChildFile ("Factory/Soft/Broken.preset");
    test::writeBytes (broken, "<Preset Name=\"Broken\"><Content");
    const auto brokenBytes = test::bytesOf (broken);

    handler().setCurrentFile (warm);
    // Gives the engine a known last applied preset, so the later check can tell "nothing was
    // applied" from "nothing was ever loaded".
    handler().loadUserPresetFromValueTree (juce::ValueTree ("Preset").setProperty ("Name", "before", nullptr), false);
    make();
    open ("Factory", "Soft");

    // A damaged row: the message names the file and why; nothing changes.
    const auto row = column (2).getEntries().indexOf (broken);
    // The damaged file is listed like any other, since the list goes by name and doesn't look
    // inside.
    ASSERT_NE (row, -1);
    column (2).getModel().returnKeyPressed (row);
    ASSERT_EQ (modal().getTopAction().kind, PresetBrowser::messageAction);
    EXPECT_EQ (modal().getTitle(), "Can't load the preset");
    EXPECT_TRUE (modal().getQuestion().contains (broken.getFullPathName())) << modal().getQuestion();
    // Asks for clearly more text than the path alone, so that a reason must be given, without
    // tying the test to its wording.
    EXPECT_GT (modal().getQuestion().length(), broken.getFullPathName().length() + 10) << modal().getQuestion();
    // Loading takes effect later, so messages run for a while first. Without this the checks below
    // would pass even if the damaged preset were about to be applied.
    test::pump (50);
    EXPECT_EQ (handler().getCurrentFile(), warm);
    EXPECT_EQ (handler().getLastAppliedPreset()["Name"].toString(), "before");
    EXPECT_EQ (test::bytesOf (broken), brokenBytes);
    test::click (modal().getOkButton());

    // A sound one loads, shows its notes, and takes edited notes.
    column (2).getModel().returnKeyPressed (column (2).getEntries().indexOf (softPiano));
    EXPECT_FALSE (modal().isVisible());
    EXPECT_TRUE (test::pumpUntil ([this] { return handler().getLastAppliedPreset()["Name"].toString() == "Soft Piano"; }));
    EXPECT_EQ (handler().getCurrentFile(), softPiano);
    EXPECT_EQ (browser->getAllPresets()[browser->getCurrentPresetIndex()], softPiano);
    // The synchronous notification stands for a finished edit in the label. The notes go into the
    // file of the loaded preset, which is why they are read back from disk.
    browser->getNotesLabel().setText ("new notes", juce::sendNotificationSync);
    EXPECT_EQ (PresetMetadata::readNotes (softPiano), "new notes");

    // This engine has no interface, so a new preset can't be saved: shown, nothing written.
    browser->requestAction (PresetBrowser::addAction, "Fresh", {}, 2, -1);
    test::click (modal().getOkButton());
    EXPECT_EQ (modal().getTitle(), "Can't save the preset");
    EXPECT_FALSE (softPiano.getSiblingFile ("Fresh.preset").exists());
    test::click (modal().getOkButton());

    // The save button: the same, and no temporary file is left.
    test::click (browser->getSaveButton());
    EXPECT_EQ (modal().getTitle(), "Can't save the preset");
    // The save button writes under the temporary name in the loaded preset's folder first, so that
    // is where a leftover would be.
    EXPECT_FALSE (softPiano.getSiblingFile (PresetBrowser::getTemporaryFileName()).exists());
    test::click (modal().getOkButton());

    // A folder that can't be created.
    test::writeBytes (root.getChildFile ("Taken"), "a file, not a folder");
    browser->requestAction (PresetBrowser::addAction, "Taken", {}, 0, -1);
    test::click (modal().getOkButton());
    EXPECT_EQ (modal().getTitle(), "Can't create the folder");
    test::click (modal().getOkButton());

    // A delete that fails (a folder with something inside where the preset was).
    const auto stuck = softPiano.getSiblingFile ("Stuck.preset");
    test::writeBytes (stuck.getChildFile ("inside"), "x");
    // In the preset column a delete takes a file, not a tree, so a folder with content stays and
    // the delete fails. In the category column the same kind of folder is removed with its
    // presets.
    browser->getModalWindow().askToDelete (2, stuck);
    test::click (modal().getOkButton());
    EXPECT_EQ (modal().getTitle(), "Can't delete");
    EXPECT_TRUE (modal().getQuestion().contains (stuck.getFullPathName()));
    EXPECT_TRUE (stuck.getChildFile ("inside").existsAsFile());
    test::click (modal().getOkButton());
    EXPECT_FALSE (modal().isVisible());
}

/** A script look-and-feel stand-in: its look-and-feels are recognisable. */
struct MarkedLook : public juce::ReferenceCountedObject,
                    public ScriptLookAndFeelSource
{
    struct Laf : public juce::LookAndFeel_V4
    {
        explicit Laf (MarkedLook& o) : owner (&o) {}
        // Tells which source built the look, so the test can compare owners when each call makes a
        // new object.
        MarkedLook* owner;
    };

    std::unique_ptr<juce::LookAndFeel> createGlobalLookAndFeel() override { return std::make_unique<Laf> (*this); }
};

TEST_F (Browser, TheOverlayButtonsTakeTheLookOfTheBrowsersOwnInstrument)
{
    juce::ReferenceCountedObjectPtr<MarkedLook> look (new MarkedLook());
    tc.setCurrentScriptLookAndFeel (look.get());
    // Lets the change of look get through the message queue before any browser is built.
    test::dispatchWaitingMessages();

    {
        // If the overlay took its look from the controller built most recently, the browser made
        // below would get this one's plain alert look and the cast to the marked one would fail.
        test::TestController second; // built last, with no script look
        PresetBrowser other (&second);
        EXPECT_EQ (dynamic_cast<MarkedLook::Laf*> (other.getModalWindow().getAlertLookAndFeel()), nullptr);
        EXPECT_NE (dynamic_cast<AlertWindowLookAndFeel*> (other.getModalWindow().getAlertLookAndFeel()), nullptr);

        make();
        auto* laf = dynamic_cast<MarkedLook::Laf*> (modal().getAlertLookAndFeel());
        ASSERT_NE (laf, nullptr);
        EXPECT_EQ (laf->owner, look.get());
        EXPECT_EQ (&modal().getOkButton().getLookAndFeel(), laf);
        // Destroyed while its look's owner is still set; "laf" must not be used after this.
        browser = nullptr;
    }

    // The controller drops its script look before the local reference to it ends.
    tc.setCurrentScriptLookAndFeel (nullptr);
    test::dispatchWaitingMessages();
}

} // namespace
// Folder walks follow links but never round a loop: a link to an enclosing
// folder leaves every listing as it was.
TEST_F (Browser, ALinkBackToAnEnclosingFolderIsWalkedOnce)
{
    make();
    search ("Soft");
    // Three matches, the same as in the search test, taken before any link exists.
    const auto withoutLoop = listed();

    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("Factory/Soft/loop"), true));
    // Together the links make two ways round: from "Factory/Soft" up to the root, and from
    // "User/Mine" into "Factory" and from there through the first link again.
    ASSERT_TRUE (root.getChildFile ("Factory").createSymbolicLink (root.getChildFile ("User/Mine/back"), true));
    make();
    search ("Soft");
    // A preset may be listed again under a link's path, but only a few times: with 3 matches
    // before, at most 7 now. A walk that kept going round would pass this bound or not return at
    // all.
    EXPECT_LE (listed().size(), withoutLoop.size() + 4) << listed().joinIntoString ("\n");

    auto& tags = handler().getTagDataBase();
    tags.setRoot (root);
    // The tag database and the step to the next preset look through the same folders, so both have
    // to come to an end with the links in place.
    tags.rebuildIfNeeded (true);
    EXPECT_TRUE (handler().stepUserPreset (true, false).wasOk());
}

} // namespace orva
