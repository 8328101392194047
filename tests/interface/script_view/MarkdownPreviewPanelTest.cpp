// The documentation panel: its JSON keys, the viewer's options and style, its
// layout in folded and unfolded tiles, and a page of the product's cached
// documentation on the X display, whose links and back button are used with the mouse.

#include "interface/floating_tiles/FloatingTile.h"
#include "engine/files/FileHandler.h"
#include "interface/script_view/MarkdownPreview.h"
#include "interface/script_view/MarkdownPreviewPanel.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScreenshotComparison.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/interface/script_view/DocCacheFixture.h"
#include "tests/interface/script_view/ViewTestHelpers.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace orva
{
namespace
{

juce::String toJson (const juce::var& v) { return juce::JSON::toString (v, true); }

/** The product's documentation: a manual crawled into the "Documentation"
    folder of an application-data folder of its own. */
struct AppDataManual
{
    test::ScopedAppDataFolder appData { "markdown-panel" };
    test::DocCacheFixture fixture { FrontendHandler::getAppDataDirectory().getChildFile ("Documentation") };
};

MarkdownPreviewPanel* panelOf (FloatingTile& tile)
{
    return dynamic_cast<MarkdownPreviewPanel*> (tile.getCurrentFloatingPanel());
}

//==============================================================================
TEST (MarkdownPreviewPanel, EmptyDescriptionGivesTheDefaults)
{
    test::TestController tc;
    FloatingTile tile (&tc, nullptr, test::parseJson ("{\"Type\": \"MarkdownPanel\"}"));
    auto* panel = panelOf (tile);
    ASSERT_NE (panel, nullptr); // the catalogue knows the type

    EXPECT_TRUE (panel->showToc);
    EXPECT_TRUE (panel->showSearch);
    EXPECT_TRUE (panel->showBack);
    EXPECT_EQ (panel->startURL, "/");
    EXPECT_EQ (panel->fixTocWidth, -1);
    EXPECT_TRUE (panel->boldFontName.isEmpty());
    EXPECT_TRUE (panel->serverUpdateURL.isEmpty());
    EXPECT_EQ (panel->getViewOptions(), 0xce);
    ASSERT_NE (panel->getPreview(), nullptr);
    EXPECT_EQ (panel->getPreview()->getViewOptions(), 0xce);

    // Colours: transparent background, white text, green headlines.
    const auto& style = panel->getStyleData();
    EXPECT_EQ (style.backgroundColour.getARGB(), 0x00000000u);
    EXPECT_EQ (style.textColour.getARGB(), 0xFFFFFFFFu);
    EXPECT_EQ (style.headlineColour.getARGB(), 0xFF90FFB1u);
    EXPECT_EQ (style.linkColour.getARGB(), 0xFF708090u);
    EXPECT_FALSE (style.useSpecialBoldFont);
    EXPECT_FLOAT_EQ (style.fontSize, panel->getFont().getHeight());

    // Written back: none of the panel's own keys, they are all defaults.
    const auto written = panel->toDynamicObject();
    EXPECT_EQ (written["Type"].toString(), "MarkdownPanel");

    for (int i = MarkdownPreviewPanel::ShowToc; i < MarkdownPreviewPanel::numSpecialPanelIds; ++i)
        EXPECT_FALSE (written.hasProperty (panel->getDefaultablePropertyId (i))) << i;

    EXPECT_EQ (panel->getNumDefaultableProperties(), 14);
    EXPECT_TRUE (panel->getDefaultProperty (14).isVoid());
    EXPECT_TRUE (panel->getDefaultablePropertyId (14).isNull());
    EXPECT_EQ (panel->getDefaultablePropertyId (0).toString(), "Type");
    EXPECT_EQ (panel->getDefaultablePropertyId (13).toString(), "ServerUpdateURL");
}

TEST (MarkdownPreviewPanel, KeysRoundTripAndWrongTypesGiveDefaults)
{
    test::TestController tc;

    const auto description = test::parseJson (R"({"Type": "MarkdownPanel", "ShowToc": false, "ShowSearch": false, "ShowBack": true,
        "BoldFontName": "Oxygen Bold", "FixTocWidth": 240, "StartURL": "/second",
        "ServerUpdateURL": "http://127.0.0.1:9/manual",
        "ColourData": {"bgColour": "0xff102030", "textColour": "0xffeeeeee", "itemColour1": "0xffff8800", "itemColour2": "0xff00aaff"}})");

    FloatingTile tile (&tc, nullptr, description);
    auto* panel = panelOf (tile);
    ASSERT_NE (panel, nullptr);

    EXPECT_FALSE (panel->showToc);
    EXPECT_FALSE (panel->showSearch);
    EXPECT_TRUE (panel->showBack);
    EXPECT_EQ (panel->boldFontName, "Oxygen Bold");
    EXPECT_EQ (panel->fixTocWidth, 240);
    EXPECT_EQ (panel->startURL, "/second");
    EXPECT_EQ (panel->serverUpdateURL, "http://127.0.0.1:9/manual");
    EXPECT_EQ (panel->getViewOptions(), 0x8a);

    const auto& style = panel->getStyleData();
    EXPECT_EQ (style.backgroundColour.getARGB(), 0xff102030u);
    EXPECT_EQ (style.textColour.getARGB(), 0xffeeeeeeu);
    EXPECT_EQ (style.headlineColour.getARGB(), 0xffff8800u);
    EXPECT_EQ (style.linkColour.getARGB(), 0xff00aaffu);
    EXPECT_TRUE (style.useSpecialBoldFont);
    EXPECT_FLOAT_EQ (style.boldFont.getHeight(), style.fontSize);

    // Written and read again: the same keys and values.
    const auto written = panel->toDynamicObject();

    for (const auto* key : { "ShowToc", "ShowSearch", "BoldFontName", "FixTocWidth", "StartURL", "ServerUpdateURL" })
        EXPECT_EQ (toJson (written[key]), toJson (description[key])) << key;

    EXPECT_FALSE (written.hasProperty ("ShowBack")); // true is the default

    FloatingTile again (&tc, nullptr, written);
    ASSERT_NE (panelOf (again), nullptr);
    EXPECT_EQ (toJson (panelOf (again)->toDynamicObject()), toJson (written));

    // Wrong types and out-of-range numbers: the defaults, or limited.
    FloatingTile hostile (&tc, nullptr, test::parseJson (R"({"Type": "MarkdownPanel", "ShowToc": "no", "ShowSearch": [1],
        "StartURL": 12, "BoldFontName": {}, "FixTocWidth": 1e12, "ServerUpdateURL": null})"));
    auto* h = panelOf (hostile);
    ASSERT_NE (h, nullptr);
    EXPECT_TRUE (h->showToc);
    EXPECT_TRUE (h->showSearch);
    EXPECT_EQ (h->startURL, "/");
    EXPECT_TRUE (h->boldFontName.isEmpty());
    EXPECT_EQ (h->fixTocWidth, 10000);
    EXPECT_TRUE (h->serverUpdateURL.isEmpty());
}

TEST (MarkdownPreviewPanel, OptionsWordOfTheSwitches)
{
    struct Case
    {
        bool toc, search, back;
        int options;
    };

    const Case cases[] = {
        { true, false, false, 0x48 },
        { false, false, false, 0x08 },
        { true, true, true, 0xce },
        { false, true, false, 0x8c },
        { false, false, true, 0x8a },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MarkdownPreviewPanel::computeViewOptions (c.toc, c.search, c.back), c.options)
            << c.toc << c.search << c.back;

    // Without search and back there is no bar: the page starts at the top.
    test::TestController tc;
    FloatingTile tile (&tc, nullptr, test::parseJson (R"({"Type": "MarkdownPanel", "ShowSearch": false, "ShowBack": false})"));
    tile.setSize (400, 300);
    auto* preview = panelOf (tile)->getPreview();
    EXPECT_FALSE (preview->getTopbar().isVisible());
    EXPECT_EQ (preview->getViewport().getY(), 16);
}

TEST (MarkdownPreviewPanel, ViewerLayoutInFoldedAndFixedTiles)
{
    test::TestController tc;

    struct Case
    {
        const char* layout;
        juce::Rectangle<int> expected;
    };

    // A tile of 400 x 300: foldable, folded, not foldable.
    const Case cases[] = {
        { "{}", { 0, 16, 400, 284 } },
        { "{\"Folded\": 1}", { 0, 0, 0, 0 } },
        { "{\"Folded\": -1}", { 0, 0, 400, 300 } },
    };

    for (const auto& c : cases)
    {
        auto description = test::parseJson ("{\"Type\": \"MarkdownPanel\"}");
        description.getDynamicObject()->setProperty ("LayoutData", test::parseJson (c.layout));
        FloatingTile tile (&tc, nullptr, description);
        tile.setSize (400, 300);
        auto* panel = panelOf (tile);
        ASSERT_NE (panel, nullptr);
        panel->resized();
        EXPECT_EQ (panel->getPreview()->getBounds(), c.expected) << c.layout;
    }
}

//==============================================================================
/** A point of the page (in the tile's coordinates) on a link to the address. */
std::optional<juce::Point<float>> findLink (FloatingTile& tile, MarkdownPreview& preview, const juce::String& address)
{
    auto& page = preview.getPageComponent();
    auto& r = preview.getRenderer();
    const auto visible = preview.getViewport().getViewArea();

    for (int y = visible.getY(); y < visible.getBottom(); y += 3)
        for (int x = 0; x < page.getWidth(); x += 3)
        {
            const auto link = r.getHyperLinkForPosition ({ (float) x, (float) y }, page.getLocalBounds().toFloat());

            if (link.valid && link.url.toString (MarkdownLink::Everything).contains (address))
                return tile.getLocalPoint (&page, juce::Point<float> ((float) x + 1.0f, (float) y + 1.0f));
        }

    return std::nullopt;
}

TEST (MarkdownPreviewPanelOnDesktop, ShowsThePageAndFollowsItsLinks)
{
    AppDataManual manual;
    ASSERT_TRUE (manual.fixture.written);
    test::TestController tc;

    FloatingTile tile (&tc, nullptr, test::parseJson (R"({"Type": "MarkdownPanel", "ShowSearch": false,
        "ColourData": {"bgColour": "0xff202428", "itemColour1": "0xff90ffb1", "itemColour2": "0xffaaaaff"}})"));
    tile.setSize (1000, 420);
    auto* panel = panelOf (tile);
    ASSERT_NE (panel, nullptr);
    auto* preview = panel->getPreview();
    ASSERT_NE (preview, nullptr);
    EXPECT_EQ (preview->getRootDirectory(), manual.fixture.cache);

    test::OnDesktop shown (tile, { 30, 30 });
    test::Mouse mouse (tile);

    // The start page "/" is the folder's readme, rendered into the panel.
    auto& renderer = preview->getRenderer();
    EXPECT_TRUE (renderer.getMarkdownCode().contains ("The start page of the manual"));
    EXPECT_TRUE (preview->getTopbar().backButton.isVisible());
    EXPECT_GT (preview->getPageComponent().getHeight(), 100);

    // A loaded machine may put a paint on the screen late: a few screenshots are taken.
    juce::Image shot;
    const auto matchesStored = [&] (const char* name)
    {
        test::ScreenshotResult result;

        for (int attempt = 0; attempt < 6 && ! result.matches; ++attempt)
        {
            if (attempt > 0)
                test::pump (200);

            shot = test::captureComponent (tile);
            result = test::compareWithStoredImage (shot, test::storedViewImage (name), {}, test::screenshotFailureFolder());
        }

        return result;
    };

    const auto start = matchesStored ("markdown-page.png");
    EXPECT_TRUE (start.matches) << start.message;

    // The headline in its colour: some pixel of the top lines is green.
    bool headlineDrawn = false;

    for (int y = 62; y < 160 && ! headlineDrawn; ++y)
        for (int x = 300; x < shot.getWidth() && ! headlineDrawn; ++x)
        {
            const auto c = shot.getPixelAt (x, y);
            headlineDrawn = c.getGreen() > 200 && c.getRed() < 190 && c.getBlue() < 210;
        }

    EXPECT_TRUE (headlineDrawn);

    // A click on the link opens the second page.
    const auto link = findLink (tile, *preview, "sampler");
    ASSERT_TRUE (link.has_value());
    mouse.click (*link);
    test::pump (50);
    EXPECT_TRUE (renderer.getMarkdownCode().contains ("The sampler plays the recorded notes"));
    EXPECT_TRUE (renderer.getCurrentLink().toString (MarkdownLink::UrlFull).contains ("sampler"));

    // Back: the start page again; nothing more to go back to.
    auto& backButton = preview->getTopbar().backButton;
    const auto back = tile.getLocalPoint (&backButton, backButton.getLocalBounds().getCentre().toFloat());
    mouse.click (back);
    test::pump (50);
    EXPECT_TRUE (renderer.getMarkdownCode().contains ("The start page of the manual"));
    EXPECT_FALSE (renderer.getUndoManager().canUndo());

    // An anchor link scrolls the page to its headline.
    EXPECT_EQ (preview->getViewport().getViewPositionY(), 0);
    const auto anchor = findLink (tile, *preview, "#sounds");
    ASSERT_TRUE (anchor.has_value());
    mouse.click (*anchor);
    ASSERT_TRUE (test::pumpUntil ([&] { return preview->getViewport().getViewPositionY() > 0; }, 5000));
    EXPECT_TRUE (renderer.getMarkdownCode().contains ("The start page of the manual"));

    const auto scrolled = matchesStored ("markdown-page-sounds.png");
    EXPECT_TRUE (scrolled.matches) << scrolled.message;

    // A link that climbs out of the folder shows nothing from outside it.
    preview->getViewport().setViewPosition (0, 0);
    const auto outside = findLink (tile, *preview, "passwd");
    ASSERT_TRUE (outside.has_value());
    mouse.click (*outside);
    test::pump (50);
    EXPECT_TRUE (renderer.getMarkdownCode().startsWith ("Can't resolve link"));
    EXPECT_FALSE (renderer.getMarkdownCode().contains ("root:"));
    EXPECT_FALSE (renderer.getMarkdownCode().contains ("The start page of the manual"));
    ASSERT_TRUE (renderer.getUndoManager().canUndo());
    renderer.getUndoManager().undo();
    EXPECT_TRUE (renderer.getMarkdownCode().contains ("The start page of the manual"));

    // Later readings of the description change the panel only.
    panel->fromDynamicObject (test::parseJson (R"({"Type": "MarkdownPanel", "ShowBack": false, "StartURL": "/manual/sampler"})"));
    EXPECT_EQ (panel->getPreview(), preview);
    EXPECT_FALSE (panel->showBack);
    EXPECT_EQ (preview->getViewOptions(), 0xca); // as the first reading left it
    EXPECT_FALSE (renderer.getMarkdownCode().contains ("The sampler plays"));
}

} // namespace
} // namespace orva
