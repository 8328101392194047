// A window whose root tile is made from one layout text, on the X display of
// the test: the toggle bar's icons, clicks on them (real mouse events through
// xdotool), the spacer's and the expansion bar's pixels, and a popup button's
// popup.

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "interface/floating_tiles/FloatingTilePopup.h"
#include "interface/floating_tiles/LayoutPanels.h"
#include "interface/floating_tiles/panels/ExpansionEditBar.h"
#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

// The same value as the "ff2060a0" text that the column test gives its spacer as "bgColour";
// changing one without the other makes the pixel checks fail.
constexpr juce::uint32 spacerColour = 0xff2060a0;

// Each colour channel is compared on its own and alpha is ignored. The 8-bit channels are promoted
// to int before the subtraction, so a negative difference does not wrap. With the default
// tolerance 0x33 matches 0x35 but not 0x36.
bool sameRgb (juce::Colour a, juce::uint32 expectedArgb, int tolerance = 2)
{
    const juce::Colour e (expectedArgb);
    return std::abs (a.getRed() - e.getRed()) <= tolerance && std::abs (a.getGreen() - e.getGreen()) <= tolerance
           && std::abs (a.getBlue() - e.getBlue()) <= tolerance;
}

// Widening to 64 bits keeps the unsigned value positive, so opaque blue prints as ff2060a0 in a
// failure message.
juce::String argbText (juce::Colour c) { return juce::String::toHexString ((juce::int64) c.getARGB()); }

/** The pixels just inside the area's corners (1 pixel in) and its centre. */
std::vector<juce::Point<int>> samplesOf (juce::Rectangle<int> r)
{
    // getRight() and getBottom() lie one past the last pixel, hence the 2. An area of 300 by 26 at
    // the origin gives x 1 and 298, y 1 and 24, and the centre (150, 13).
    return { { r.getX() + 1, r.getY() + 1 }, { r.getRight() - 2, r.getY() + 1 }, { r.getX() + 1, r.getBottom() - 2 },
             { r.getRight() - 2, r.getBottom() - 2 }, r.getCentre() };
}

struct PanelLayoutWindow : ::testing::Test
{
    // Loads the text before the window is made, so the first thing shown is the finished layout.
    // An ASSERT in here returns from this helper only; the calling test still runs on, with the
    // failure recorded.
    void show (const juce::String& json, int w, int h)
    {
        test::makeWindowManagerAtoms();
        root.setSize (w, h);
        ASSERT_TRUE (root.loadFromJSON (json));
        shown = std::make_unique<test::OnDesktop> (root, juce::Point<int> (0, 0));
        // The clicks use screen coordinates, so the window has to be visible and settled at the
        // origin before a test computes where to click.
        ASSERT_TRUE (test::pumpUntil ([this] { return root.isShowing() && root.getScreenPosition() == juce::Point<int>(); }, 5000));
        test::pump (200);
    }

    // A missing id is recorded as a failure and the root stands in for the tile, so callers get a
    // valid reference and the test can go on to its other checks.
    FloatingTile& tile (const char* id)
    {
        auto* t = findTileWithId (&root, id);
        EXPECT_NE (t, nullptr) << id;
        return t != nullptr ? *t : root;
    }

    // Bounds in the root's coordinates, which are also the pixel coordinates of a picture captured
    // from the root.
    juce::Rectangle<int> boundsOf (juce::Component& c) { return root.getLocalArea (&c, c.getLocalBounds()); }

    // Takes a point on the screen, not in the root. Moving and pressing are separate events with
    // the message loop run in between, so the move can be handled before the press. Nothing is
    // clicked if the move failed, and the result is true only once done() holds within the time
    // limit.
    bool click (juce::Point<int> p, const std::function<bool()>& done)
    {
        bool ok = test::xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
        test::pump (80);
        ok = ok && test::xdotool ({ "click", "1" });
        return ok && test::pumpUntil (done, 3000);
    }

    // The macro has to expand to a full path, as juce::File does not take relative ones.
    juce::File imageFolder() const { return juce::File (OV_PANEL_IMAGES); }

    void TearDown() override
    {
        // Parks the pointer outside the windows used here (at most 800 by 600 at the origin), so
        // that the next test does not start with the mouse over one of its components.
        test::xdotool ({ "mousemove", "1200", "1000" });
        shown.reset();
    }

    FloatingTile root { nullptr, nullptr, {} };
    // Declared after the root, so it would be destroyed before the tile it shows even without
    // TearDown().
    std::unique_ptr<test::OnDesktop> shown;
};

// The steps build on each other: the bar's area and the spacer's height are taken before the first
// click, compared after it, and must come back exactly after the second. A HorizontalTile stacks
// its children from top to bottom, so the checks are about heights.
TEST_F (PanelLayoutWindow, ToggleBarControlsTilesMadeAfterItAndTheColumnFollows)
{
    show (R"({"Type": "HorizontalTile", "LayoutData": {"ID": "Column"}, "Content": [
        {"Type": "VisibilityToggleBar", "IconIds": ["Bar", "Table"], "LayoutData": {"ID": "Toggle"}},
        {"Type": "Spacer", "ColourData": {"bgColour": "ff2060a0"}, "LayoutData": {"ID": "Gap"}},
        {"Type": "ExpansionEditBar", "LayoutData": {"ID": "Bar", "Folded": -1}},
        {"Type": "TableEditor", "ProcessorId": "Table Envelope", "Index": 1, "LayoutData": {"ID": "Table"}}]})",
          300, 400);

    auto& toggle = tile ("Toggle");
    auto* bar = dynamic_cast<VisibilityToggleBar*> (toggle.getCurrentFloatingPanel());
    ASSERT_NE (bar, nullptr);
    auto& barTile = tile ("Bar");
    auto& gap = tile ("Gap");
    auto& table = tile ("Table");
    ASSERT_NE (dynamic_cast<ExpansionEditBar*> (barTile.getCurrentFloatingPanel()), nullptr);

    // Both named tiles exist; a tile that shows a spacer gets no icon, so the
    // table has one only where its panel is built.
    const auto tableHasPanel = root.getPanelFactory().contains ("TableEditor");
    ASSERT_EQ (bar->getNumIcons(), tableHasPanel ? 2 : 1);
    EXPECT_EQ (bar->getIcon (0)->getControlledTile(), &barTile);
    EXPECT_EQ (bar->getIcon (0)->getButton().getTooltip(), "Hide ExpansionEditBar");

    EXPECT_EQ (toggle.getHeight(), 26);
    EXPECT_EQ (barTile.getHeight(), ExpansionEditBar::barHeight);

    // Icons 26 wide (the bar's height), centred along the 300 px bar.
    const auto n = bar->getNumIcons();

    // Only the icons count for the centring, not the 5 pixel gaps. Two icons start at (300 - 52) /
    // 2 = 124 and 124 + 31 = 155; a single one starts at 137.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ (bar->getIcon (i)->getBounds(), juce::Rectangle<int> ((300 - 26 * n) / 2 + i * 31, 0, 26, 26)) << i;

    // Has to be taken before any click, since it serves both the pixel checks and the comparison
    // with the stored picture.
    const auto before = test::captureComponent (root);
    ASSERT_TRUE (before.isValid());

    // Pixels within one pixel of each tile's bounds.
    const auto barArea = boundsOf (barTile);
    const auto gapArea = boundsOf (gap);
    const auto toggleArea = boundsOf (toggle);

    // The bar's background at its corners (its selector is in the middle).
    for (auto p : samplesOf (barArea))
        if (p != barArea.getCentre())
            EXPECT_TRUE (sameRgb (before.getPixelAt (p.x, p.y), 0xff333333)) << p.toString() << " " << argbText (before.getPixelAt (p.x, p.y));

    // The spacer of a foldable tile leaves its top 16 pixels to the tile's bar.
    ASSERT_TRUE (gap.canBeFolded());

    for (auto p : samplesOf (gapArea.withTrimmedTop (16)))
        EXPECT_TRUE (sameRgb (before.getPixelAt (p.x, p.y), spacerColour)) << p.toString() << " " << argbText (before.getPixelAt (p.x, p.y));

    // The wide tolerance makes this check stricter, not looser: a sample passes only if at least
    // one channel is more than 40 away from the spacer's colour.
    for (auto p : samplesOf (gapArea.withHeight (16)))
        EXPECT_FALSE (sameRgb (before.getPixelAt (p.x, p.y), spacerColour, 40)) << p.toString();

    // Two pixels from the left edge is clear of the icons, which begin at x 124 or further right.
    const juce::Point<int> toggleBackground (toggleArea.getX() + 2, toggleArea.getCentreY());
    EXPECT_TRUE (sameRgb (before.getPixelAt (toggleBackground.x, toggleBackground.y), 0xff515151))
        << argbText (before.getPixelAt (toggleBackground.x, toggleBackground.y));

    // The stored look, with the title texts, the table's tile (its content is
    // its own) and the icons (their number follows the table's panel) left out.
    std::vector<juce::Rectangle<int>> leftOut { boundsOf (table) };

    for (int i = 0; i < n; ++i)
        leftOut.push_back (boundsOf (*bar->getIcon (i)).expanded (6));

    // The strip is cut from each visited tile, whatever its panel. Of the 26 pixel toggle bar at
    // most the lower 10 rows are compared, of the expansion bar the lower 12.
    forEachTileInTree (&root, [&] (FloatingTile& t) { leftOut.push_back (boundsOf (t).withHeight (16)); });
    const auto failures = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("panel_layout_failures");
    const auto stored = test::compareWithStoredImage (before, imageFolder().getChildFile ("toggle_bar_column.png"), leftOut, failures);
    EXPECT_TRUE (stored.matches) << stored.message;

    // A click on the bar's icon hides the bar; the column gives its space to the others.
    auto* icon = bar->getIcon (0);
    const auto gapHeight = gap.getHeight();
    // The click goes to the icon's place on the screen and the wait is for the tile's own
    // visibility, so a lost click fails here and not in the later checks.
    ASSERT_TRUE (click (icon->getScreenBounds().getCentre(), [&] { return ! barTile.isVisible(); }));
    EXPECT_FALSE (barTile.getLayoutData().isVisibleInLayout());
    EXPECT_EQ (icon->getButton().getTooltip(), "Show ExpansionEditBar");
    // Only growth is checked, because the table takes part in sharing the freed height.
    EXPECT_GT (gap.getHeight(), gapHeight);

    const auto after = test::captureComponent (root);
    ASSERT_TRUE (after.isValid());

    // The old area of the bar, which now belongs to its neighbours. The centre is sampled too, as
    // no selector may be left there.
    for (auto p : samplesOf (barArea))
        EXPECT_FALSE (sameRgb (after.getPixelAt (p.x, p.y), 0xff333333)) << p.toString();

    // The spacer's bounds are asked for again, because it has grown since gapArea was taken.
    for (auto p : samplesOf (boundsOf (gap).withTrimmedTop (16)))
        EXPECT_TRUE (sameRgb (after.getPixelAt (p.x, p.y), spacerColour)) << p.toString() << " " << argbText (after.getPixelAt (p.x, p.y));

    // A second click shows it again, where it was.
    ASSERT_TRUE (click (icon->getScreenBounds().getCentre(), [&] { return barTile.isVisible(); }));
    EXPECT_EQ (icon->getButton().getTooltip(), "Hide ExpansionEditBar");
    EXPECT_EQ (boundsOf (barTile), barArea);
    EXPECT_EQ (gap.getHeight(), gapHeight);

    // The layout as written names both tiles and reloads the same.
    const auto written = bar->toDynamicObject();
    // The names are written as they were read, so "Table" stays in the list even where that tile
    // gets no icon.
    EXPECT_EQ (juce::JSON::toString (written["IconIds"], true), R"(["Bar", "Table"])");
}

// Needs no window: the layout is loaded into a plain tile and the bar is given its size directly.
// Without "IconIds" the bar makes icons for its neighbours. Of the six children the bar itself,
// the spacer and the empty tile get none, which leaves three.
TEST (PanelToggleBar, RunAlongTheBarCentredOrFromTheStart)
{
    struct Case
    {
        const char* container;
        int alignment;
        juce::Rectangle<int> barSize;
        std::vector<juce::Rectangle<int>> expected;
    };

    // An icon is as large as the bar's short side, but at most 40, and the next one follows after
    // 5 more pixels. Centred in 200 by 30 they start at (200 - 90) / 2 = 55, then 90 and 125. The
    // 60 high bar caps them at 40, so they start at (300 - 120) / 2 = 90. In a VerticalTile the
    // same sums run along y.
    const Case cases[] = {
        { "HorizontalTile", 36, { 200, 30 }, { { 55, 0, 30, 30 }, { 90, 0, 30, 30 }, { 125, 0, 30, 30 } } },
        { "HorizontalTile", 1, { 200, 30 }, { { 0, 0, 30, 30 }, { 35, 0, 30, 30 }, { 70, 0, 30, 30 } } },
        { "HorizontalTile", 36, { 300, 60 }, { { 90, 0, 40, 40 }, { 135, 0, 40, 40 }, { 180, 0, 40, 40 } } },
        { "VerticalTile", 36, { 30, 200 }, { { 0, 55, 30, 30 }, { 0, 90, 30, 30 }, { 0, 125, 30, 30 } } },
    };

    for (const auto& c : cases)
    {
        FloatingTile root (nullptr, nullptr);
        root.setSize (400, 400);
        root.loadFromJSON (juce::String (R"({"Type": ")") + c.container + R"(", "Content": [
            {"Type": "VisibilityToggleBar", "Alignment": )" + juce::String (c.alignment) + R"(},
            {"Type": "PopupButton"}, {"Type": "ExpansionEditBar"}, {"Type": "Spacer"}, {"Type": "Empty"},
            {"Type": "PopupButton"}]})");

        auto* bar = dynamic_cast<VisibilityToggleBar*> (root.getContainer()->getComponent (0)->getCurrentFloatingPanel());
        ASSERT_NE (bar, nullptr);
        // Overrides the size the container gave the panel, so the expected positions depend on the
        // case alone.
        bar->setSize (c.barSize.getWidth(), c.barSize.getHeight());
        ASSERT_EQ (bar->getNumIcons(), 3) << c.container;

        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (bar->getIcon (i)->getBounds(), c.expected[(size_t) i]) << c.container << " " << c.alignment << " " << i;
            // The button's bounds are relative to its icon: a 30 pixel icon holds a 24 pixel
            // button at (3, 3).
            EXPECT_EQ (bar->getIcon (i)->getButton().getBounds(), c.expected[(size_t) i].withZeroOrigin().reduced (3));
        }
    }
}

TEST_F (PanelLayoutWindow, PopupButtonOpensItsLayoutBelowTheButtonsCentre)
{
    show (R"({"Type": "HorizontalTile", "Content": [
        {"Type": "Spacer", "LayoutData": {"Size": 100}},
        {"Type": "VerticalTile", "LayoutData": {"Size": 40, "Folded": -1}, "Content": [
            {"Type": "Spacer", "LayoutData": {"Size": 150}},
            {"Type": "PopupButton", "ButtonText": "Open", "Width": 400, "Height": 250, "LayoutData": {"ID": "Button", "Size": 200},
             "PopoutData": {"Type": "Spacer", "ColourData": {"bgColour": "ff40a040"}, "LayoutData": {"ID": "Inside"}}}]},
        {"Type": "Spacer"}]})",
          800, 600);

    auto* panel = dynamic_cast<PopoutButtonPanel*> (tile ("Button").getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    auto& button = panel->getButton();
    // Measured before the click, in the root's coordinates, so that the popup's position can be
    // compared with it afterwards.
    const auto buttonArea = boundsOf (button);
    ASSERT_FALSE (buttonArea.isEmpty());

    // The popup is looked for at the root tile, not at the nested tile that holds the button.
    ASSERT_TRUE (click (button.getScreenBounds().getCentre(), [&] { return root.getCurrentFloatingTilePopup() != nullptr; }));
    // A popup that is still fading in would blend its green with what lies behind it, and the
    // samples below allow a difference of only 2 per channel.
    test::pump (400); // the fade-in

    auto* popup = root.getCurrentFloatingTilePopup();
    ASSERT_NE (popup, nullptr);
    auto* inside = dynamic_cast<FloatingTile*> (popup->getContent());
    ASSERT_NE (inside, nullptr);
    // "Width" and "Height" give the size of the content, without what the popup draws around it.
    EXPECT_EQ (inside->getWidth(), 400);
    EXPECT_EQ (inside->getHeight(), 250);
    EXPECT_EQ (inside->getName(), "Inside");
    EXPECT_EQ (popup->getAttachedComponent(), &button);

    // The arrow points at the middle of the button's lower edge.
    ASSERT_EQ (popup->getArrowSide(), 0);
    // getX() and getArrowX() add up to a position in the popup's parent, so the comparison also
    // relies on that parent sharing the root's origin.
    EXPECT_EQ (popup->getX() + popup->getArrowX(), buttonArea.getCentreX());
    EXPECT_EQ (popup->getY(), buttonArea.getBottom());

    const auto shot = test::captureComponent (root);
    ASSERT_TRUE (shot.isValid());

    // The whole area is sampled, top rows included: unlike the spacer in the column, this one
    // leaves no strip for a tile's bar.
    for (auto p : samplesOf (boundsOf (*inside)))
        EXPECT_TRUE (sameRgb (shot.getPixelAt (p.x, p.y), 0xff40a040)) << p.toString() << " " << argbText (shot.getPixelAt (p.x, p.y));
}

} // namespace
} // namespace orva
