// The preset browser as a floating tile: the layout's keys and their
// defaults, what reaches the browser, the expansion column, and a tile that
// holds it not folding.

#include "tests/interface/preset_browser/BrowserFixture.h"
#include "tests/engine/core/TestEngine.h"

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/preset_browser/PresetBrowserPanel.h"

namespace orva {
namespace {

// Uses EXPECT because the ASSERT macros can't be used in a function that returns a value. Text
// that doesn't parse marks the test as failed, and the test goes on with whatever v holds.
juce::var parse (const juce::String& json)
{
    juce::var v;
    EXPECT_TRUE (juce::JSON::parse (json, v).wasOk()) << json;
    return v;
}

class BrowserPanel : public ::testing::Test
{
protected:
    // Empties the preset folder first so that each test starts from the same two presets. Their
    // paths are three levels deep, bank, category and preset, one level for each default column.
    void SetUp() override
    {
        const auto root = FrontendHandler::getUserPresetFolder();
        root.deleteRecursively();
        test::addPreset (root, "Factory/Soft/Quiet.preset");
        test::addPreset (root, "Factory/Bright/Stage.preset");
    }

    // Builds the tile from the layout and sizes it, so that the browser is laid out. The tile owns
    // the panel: the reference is good only until the next load(), which replaces the tile.
    PresetBrowserPanel& load (const juce::String& json)
    {
        tile = std::make_unique<FloatingTile> (&tc, nullptr, parse (json));
        tile->setSize (900, 256);
        auto* panel = dynamic_cast<PresetBrowserPanel*> (tile->getCurrentFloatingPanel());
        EXPECT_NE (panel, nullptr) << json; // the catalogue knows the type
        return *panel;
    }

    // The order matters: the data folder is redirected before the controller is built, and the
    // tile, declared last, is destroyed before the controller it points to.
    test::ScopedAppDataFolder appData { "browser-panel" };
    test::TestController tc;
    std::unique_ptr<FloatingTile> tile;
};

TEST_F (BrowserPanel, WithoutItsKeysShowsEverythingButExpansionsInThreeEqualColumns)
{
    auto& panel = load (R"({"Type": "PresetBrowser"})");
    auto* browser = panel.getBrowser();
    ASSERT_NE (browser, nullptr);

    EXPECT_FALSE (panel.canBeFolded());
    EXPECT_EQ (panel.getNumDefaultableProperties(), 15);
    // The indices don't follow the order in which the keys are written: ShowFolderButton and
    // ColumnWidthRatio are seven apart here, but five apart in the list below. Index 15 is one
    // past the end and gives a null id.
    EXPECT_EQ (panel.getDefaultablePropertyId (7).toString(), "ShowFolderButton");
    EXPECT_EQ (panel.getDefaultablePropertyId (14).toString(), "ColumnWidthRatio");
    EXPECT_TRUE (panel.getDefaultablePropertyId (15).isNull());

    EXPECT_EQ (browser->getBounds(), panel.getLocalBounds());
    EXPECT_EQ (browser->getNumColumns(), 3);
    EXPECT_EQ (browser->getExpansionColumn(), nullptr);
    EXPECT_TRUE (browser->getSaveButton().isVisible());
    EXPECT_TRUE (browser->getMoreButton().isVisible());
    EXPECT_TRUE (browser->getNotesLabel().isVisible());
    EXPECT_TRUE (browser->isShowingFavoriteStars());

    const auto& o = panel.getOptions();
    EXPECT_EQ (o.columnWidthRatios, juce::Array<juce::var> ({ 1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0 }));
    EXPECT_EQ (o.backgroundColour.getARGB(), 0xf8000000u);
    EXPECT_EQ (o.textColour.getARGB(), 0xffffffffu);
    EXPECT_EQ (o.highlightColour.getARGB(), 0xff90ffb1u);

    const auto w1 = browser->getColumn (0).getWidth(), w2 = browser->getColumn (1).getWidth(), w3 = browser->getColumn (2).getWidth();
    // Without this, three columns that were never laid out would pass as equal at width 0.
    EXPECT_GT (w1, 0);
    EXPECT_EQ (w1, w2);
    EXPECT_NEAR (w3, w1, 6); // the last takes what remains

    // Written in the panel's order, every key, the ratios as a copy.
    const auto written = panel.toDynamicObject();
    juce::StringArray keys;

    for (const auto& p : written.getDynamicObject()->getProperties())
        keys.add (p.name.toString());

    // Cuts off the keys up to and including ColourData, which leaves the panel's own. If
    // ColourData were missing, the result would be empty and the comparison would fail.
    const auto own = keys.joinIntoString (",").fromFirstOccurrenceOf ("ColourData,", false, false);
    EXPECT_EQ (own, "ShowSaveButton,ShowExpansionsAsColumn,ShowFolderButton,ShowNotes,ShowEditButtons,ShowFavoriteIcon,NumColumns,ColumnWidthRatio");
    // Were it the same array, a change to the written object would also change the panel's
    // options.
    EXPECT_NE (written["ColumnWidthRatio"].getArray(), &o.columnWidthRatios);
}

TEST_F (BrowserPanel, ItsKeysReachTheBrowserAndSurviveARoundTrip)
{
    // The switches checked below are all set against their defaults, so a key that got lost on the
    // way to the browser shows up.
    const auto json = R"({"Type": "PresetBrowser", "ShowSaveButton": false, "ShowFolderButton": false, "ShowNotes": false,
                          "ShowEditButtons": false, "ShowFavoriteIcon": false, "ShowExpansionsAsColumn": true,
                          "NumColumns": 2, "ColumnWidthRatio": [0.25, 0.75],
                          "ColourData": {"bgColour": "0xff102030", "itemColour1": "0xff405060", "textColour": "0xff708090"}})";
    auto& panel = load (json);
    auto* browser = panel.getBrowser();

    EXPECT_FALSE (browser->getSaveButton().isVisible());
    EXPECT_FALSE (browser->getMoreButton().isVisible());
    EXPECT_FALSE (browser->getNotesLabel().isVisible());
    EXPECT_FALSE (browser->isShowingFavoriteStars());
    EXPECT_NE (browser->getExpansionColumn(), nullptr);
    EXPECT_EQ (browser->getNumColumns(), 2);
    // The background here has alpha ff; the default has f8 and lets a little through.
    EXPECT_TRUE (browser->isOpaque());
    EXPECT_EQ (panel.getOptions().highlightColour.getARGB(), 0xff405060u);
    EXPECT_EQ (panel.getOptions().textColour.getARGB(), 0xff708090u);

    // A resize keeps the options.
    tile->setSize (700, 300);
    EXPECT_NE (browser->getExpansionColumn(), nullptr);
    EXPECT_FALSE (browser->getSaveButton().isVisible());

    // Taken as text before the second load(), which destroys this panel and its browser. Comparing
    // texts checks the order of the keys along with their values.
    const auto written = juce::JSON::toString (panel.toDynamicObject(), true);
    auto& again = load (written);
    EXPECT_EQ (juce::JSON::toString (again.toDynamicObject(), true), written);

    // A ratio that is no list leaves the ratios; wrong types give the defaults.
    again.fromDynamicObject (parse (R"({"Type": "PresetBrowser", "ColumnWidthRatio": 0.5, "ShowNotes": "no", "NumColumns": "many"})"));
    // The list loaded before is kept, as 0.5 is no array.
    EXPECT_EQ (again.getOptions().columnWidthRatios, juce::Array<juce::var> ({ 0.25, 0.75 }));
    // The panel held false and 2 before this call, so true and 3 are neither leftovers nor
    // conversions: "no" read as a bool would give false, and "many" read as a number 0.
    EXPECT_TRUE (again.getOptions().showNotes);
    EXPECT_EQ (again.getOptions().numColumns, 3);
}

TEST_F (BrowserPanel, ATileWithoutAnEngineHoldsNoBrowserButKeepsItsKeys)
{
    FloatingTile lone (nullptr, nullptr, parse (R"({"Type": "PresetBrowser", "NumColumns": 2})"));
    auto* panel = dynamic_cast<PresetBrowserPanel*> (lone.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    // Resizing must also work when there is no browser to lay out.
    lone.setSize (900, 256);
    EXPECT_EQ (panel->getBrowser(), nullptr);
    EXPECT_EQ ((int) panel->toDynamicObject()["NumColumns"], 2);
}

} // namespace
} // namespace orva
