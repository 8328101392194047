/*
 * Exercises floating tiles from end to end: JSON layouts are loaded into a root tile, and the
 * tests check the resulting geometry, buttons, stored properties and exported text. Most layout
 * tests go through the Layout fixture, which sizes the root before loading and finds tiles by a
 * path of child indices such as { 1, 0 }. Button clicks arrive through the message loop, so the
 * editing tests click, pump until the expected state appears and then look at the tree. Refused
 * input is checked twice, by the return value or the state of the root and by the message box that
 * gets captured. The last test sends a mixed layout through export and reload and compares text,
 * bounds and pixels.
 */
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/floating_tiles/FloatingTileTestHelpers.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orva
{
namespace
{

using test::tileAt;

// Reports a parse failure with EXPECT because the fatal ASSERT macros can't be used in a function
// that returns a value. After a failure the caller goes on with whatever the parser left in v.
juce::var parseLayoutJson (const juce::String& text)
{
    juce::var v;
    const auto r = juce::JSON::parse (text, v);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    return v;
}

//==============================================================================
TEST (FloatingTileData, DefaultsAndStoredProperties)
{
    // With null arguments and an empty description the tile comes up as a root holding the empty
    // panel, so what is read below are pure defaults.
    FloatingTile tile (nullptr, nullptr, {});
    EXPECT_TRUE (tile.isEmpty());
    EXPECT_EQ (tile.getName(), "Empty");

    const auto& ld = tile.getLayoutData();
    EXPECT_EQ (ld.getID(), juce::Identifier ("anonymous"));
    // Negative sizes are relative weights and positive ones are pixels, so two untouched tiles of
    // -0.5 share their space equally.
    EXPECT_EQ (ld.getCurrentSize(), -0.5);
    EXPECT_FALSE (ld.isFolded());
    EXPECT_TRUE (ld.isFoldable());
    EXPECT_TRUE (ld.isVisibleInLayout());
    EXPECT_FALSE (ld.mustShowFoldButton());
    EXPECT_EQ (ld.getMinSize(), -1);
    // Valid indices are 0 to 5. The two lines below step just outside on either side: index 6
    // gives a null identifier and -1 a void value, not an out-of-range read.
    EXPECT_EQ (ld.getNumDefaultableProperties(), 6);
    EXPECT_TRUE (ld.getDefaultablePropertyId (6).isNull());
    EXPECT_TRUE (ld.getDefaultProperty (-1).isVoid());

    // the layout object is shared, not copied
    auto obj = ld.toDynamicObject();
    // The var taken above holds a counted reference to the same DynamicObject, so a write through
    // the tile shows up in obj without fetching it again.
    tile.getLayoutData().setCurrentSize (120.0);
    EXPECT_EQ ((double) obj["Size"], 120.0);

    // an empty "ID" reads as anonymous; no "LayoutData" leaves no object until the first write
    tile.loadFromJSON (R"({"Type":"Spacer","LayoutData":{"ID":""}})");
    EXPECT_EQ (tile.getLayoutData().getID(), juce::Identifier ("anonymous"));
    tile.loadFromJSON (R"({"Type":"Spacer"})");
    // Reading must not create the object: the size still comes back as -0.5 while there is nothing
    // stored. The write of the fold state further down is what brings the object into being.
    EXPECT_FALSE (tile.getLayoutData().toDynamicObject().isObject());
    EXPECT_EQ (tile.getLayoutData().getCurrentSize(), -0.5);
    tile.getLayoutData().setFoldState (1);
    ASSERT_TRUE (tile.getLayoutData().toDynamicObject().isObject());
    EXPECT_EQ ((int) tile.getLayoutData().toDynamicObject()["Folded"], 1);
}

TEST (FloatingTileData, StorePropertyWritesOnlyWhatDiffersFromARealDefault)
{
    // The tile is there just to supply a LayoutData; the properties are written into the separate
    // obj, so the tile's own data plays no part in the checks.
    FloatingTile tile (nullptr, nullptr, {});
    const auto& ld = tile.getLayoutData();
    juce::var obj (new juce::DynamicObject());

    // The last argument is the default to compare with. Value and default are both -0.5 here, so
    // nothing is stored and exports stay short.
    ld.storePropertyInObject (obj, FloatingTile::LayoutData::Size, -0.5, -0.5);
    EXPECT_FALSE (obj.hasProperty ("Size"));
    // Without a default argument there is nothing to compare with, so the same -0.5 is now
    // written.
    ld.storePropertyInObject (obj, FloatingTile::LayoutData::Size, -0.5);
    EXPECT_TRUE (obj.hasProperty ("Size"));
    // An undefined default counts as no default at all, so the value is stored just as if the
    // argument had been left out.
    ld.storePropertyInObject (obj, FloatingTile::LayoutData::Folded, 1, juce::var::undefined());
    EXPECT_EQ ((int) obj["Folded"], 1);

    // a method is not a value: the default is read instead
    obj.getDynamicObject()->setMethod ("MinSize", [] (const juce::var::NativeFunctionArgs&) { return juce::var (5); });
    EXPECT_EQ ((int) ld.getPropertyWithDefault (obj, FloatingTile::LayoutData::MinSize), -1);
    // A var that is no object, here the number 3, has no properties to look up and also yields the
    // default instead of failing.
    EXPECT_EQ ((int) ld.getPropertyWithDefault (juce::var (3), FloatingTile::LayoutData::MinSize), -1);
}

TEST (FloatingTileData, ColourDefaultsAndTheirText)
{
    FloatingTileContent::ColourHolder h;
    EXPECT_EQ (h.getColour (FloatingTileContent::ColourHolder::itemColour3).getARGB(), 0x99ffffffu);
    // Colours are stored as text, eight hex digits of ARGB for this default: alpha ff, then
    // ffc0cb.
    EXPECT_EQ (h.getDefaultProperty (0).toString(), "ffffc0cb");
    // Defaults are left out of the object, so a holder nobody has written to exports no
    // properties.
    EXPECT_EQ (h.toDynamicObject().getDynamicObject()->getProperties().size(), 0);
    h.setColour (1, juce::Colour (0x0000000au));
    // The hex text has no leading zeros: 0x0000000a becomes "a", not "0000000a". Code that reads
    // colours back must therefore accept fewer than eight digits. Index 1 is the one stored as
    // "textColour".
    EXPECT_EQ (h.toDynamicObject()["textColour"].toString(), "a");
}

//==============================================================================
/** A root tile at a size, holding the layout. */
struct Layout
{
    // The bounds are set before the load so that the tiles are laid out against the final size
    // from the start. A failed load is reported with EXPECT, as ASSERT can't be used in a
    // constructor, and the test then runs on with what the root holds.
    Layout (const juce::String& json, int w, int h)
    {
        root.setBounds (0, 0, w, h);
        EXPECT_TRUE (root.loadFromJSON (json));
    }

    juce::Rectangle<int> bounds (std::initializer_list<int> path)
    {
        auto* t = tileAt (root, path);
        // A path that leads nowhere gives a rectangle no laid-out tile has, so the comparison in
        // the test fails with a readable message instead of dereferencing null.
        return t != nullptr ? test::boundsInRoot (root, *t) : juce::Rectangle<int> (-1, -1, -1, -1);
    }

    // Call this just for layouts whose root is a row or a column. For other content the cast gives
    // null, and the result is dereferenced here without a test.
    ResizableFloatingTileContainer& container()
    {
        return *dynamic_cast<ResizableFloatingTileContainer*> (root.getContainer());
    }

    FloatingTile root { nullptr, nullptr, {} };
};

TEST (FloatingTileLayout, NumbersOfTheLayoutRules)
{
    // Two relative rows under a title bar: 280 px area, 276 available.
    {
        Layout l (R"({"Type":"HorizontalTile","Content":[{"Type":"Spacer"},{"Type":"Spacer"}]})", 200, 300);
        EXPECT_TRUE (l.root.showsTitleBar());
        // The title bar takes 20 px and the single resizer 4 px: 300 - 20 - 4 = 276, halved to 138
        // for each row. The first row covers 20 to 158, the resizer 158 to 162 and the second row
        // 162 to 300.
        EXPECT_EQ (l.bounds ({ 0 }), juce::Rectangle<int> (0, 20, 200, 138));
        EXPECT_EQ (l.bounds ({ 1 }), juce::Rectangle<int> (0, 162, 200, 138));
        ASSERT_EQ (l.container().getNumResizers(), 1);
        EXPECT_EQ (l.container().getResizer (0)->getBounds(), juce::Rectangle<int> (0, 158, 200, 4));
        EXPECT_TRUE (l.container().getResizer (0)->isVisible());
    }

    // Absolute 100 and shares 1:3 in 504 px without a title: 396 px for the shares.
    {
        // "Folded" -1 marks the root as unfoldable and, with no fold button to show, leaves it
        // without a title bar. The columns then get the full 50 px of height, which keeps the sums
        // below one-dimensional.
        Layout l (R"({"Type":"VerticalTile","LayoutData":{"Folded":-1},"Content":[
                     {"Type":"Spacer","LayoutData":{"Size":100}},
                     {"Type":"Spacer","LayoutData":{"Size":-1}},
                     {"Type":"Spacer","LayoutData":{"Size":-3}}]})", 504, 50);
        EXPECT_FALSE (l.root.showsTitleBar());
        EXPECT_EQ (l.bounds ({ 0 }).getWidth(), 100);
        // Two resizers take 8 px and the absolute tile 100, so 504 - 108 = 396 remain. The weights
        // 1 and 3 give 99 and 297. Positions add up with the resizers: 100 + 4 = 104, then 104 +
        // 99 + 4 = 207, and 207 + 297 ends at 504.
        EXPECT_EQ (l.bounds ({ 1 }), juce::Rectangle<int> (104, 0, 99, 50));
        EXPECT_EQ (l.bounds ({ 2 }), juce::Rectangle<int> (207, 0, 297, 50));
        // the resizer between the absolute tile and the shares has nothing before it to change
        EXPECT_FALSE (l.container().getResizer (0)->isVisible());
        EXPECT_EQ (l.container().getResizer (0)->getBounds().getX(), 100);
        EXPECT_TRUE (l.container().getResizer (1)->isVisible());
    }

    // An absolute 10 draws 16 px but advances 10.
    {
        Layout l (R"({"Type":"VerticalTile","LayoutData":{"Folded":-1},"Content":[
                     {"Type":"Spacer","LayoutData":{"Size":10}},{"Type":"Spacer"}]})", 300, 50);
        // Drawing and advancing differ on purpose of the rule tested: the tile is widened to 16
        // px, yet the resizer starts at 10 and the neighbour at 10 + 4 = 14. The first tile
        // therefore overlaps both by a few pixels.
        EXPECT_EQ (l.bounds ({ 0 }), juce::Rectangle<int> (0, 0, 16, 50));
        EXPECT_EQ (l.container().getResizer (0)->getX(), 10);
        EXPECT_EQ (l.bounds ({ 1 }).getX(), 14);
    }

    // "MinSize" 200 hides a tile computed at 150; its space stays empty.
    {
        Layout l (R"({"Type":"VerticalTile","LayoutData":{"Folded":-1},"Content":[
                     {"Type":"Spacer","LayoutData":{"MinSize":200}},{"Type":"Spacer","LayoutData":{"MinSize":149}}]})", 304, 50);
        // 304 - 4 leaves 300 px, so each default share is 150. That is under the first tile's
        // minimum of 200 and just over the second one's 149. The minimum hides a tile; it does not
        // enlarge it, and the neighbour still starts at 154.
        EXPECT_EQ (l.bounds ({ 0 }).getWidth(), 150);
        EXPECT_FALSE (tileAt (l.root, { 0 })->isVisible());
        EXPECT_TRUE (tileAt (l.root, { 1 })->isVisible());
        EXPECT_EQ (l.bounds ({ 1 }).getX(), 154);
    }

    // One visible tile: no resizer, the relative tile fills the area.
    {
        Layout l (R"({"Type":"HorizontalTile","Content":[{"Type":"Spacer"},{"Type":"Spacer","LayoutData":{"Visible":false}}]})", 200, 300);
        EXPECT_FALSE (l.container().getResizer (0)->isVisible());
        // With the second row taken out of the layout, its resizer's 4 px are not reserved either:
        // 300 - 20 = 280 px all go to the first row.
        EXPECT_EQ (l.bounds ({ 0 }), juce::Rectangle<int> (0, 20, 200, 280));
        EXPECT_FALSE (tileAt (l.root, { 1 })->isVisible());
    }

    // Buttons at 32, 14 and -4 in a 50 px tile: only the close button shows, no title text.
    {
        Layout l (R"({"Type":"HorizontalTile","Content":[{"Type":"Empty"},{"Type":"Empty"}]})", 50, 300);
        l.root.setLayoutModeEnabled (true);
        auto* t = tileAt (l.root, { 0 });
        // Whether a button is shown by the rules and whether it is visible are separate questions.
        // All three are wanted in layout mode, but a button that finds no room is then made
        // invisible.
        ASSERT_TRUE (t->isCloseButtonShown() && t->isMoveButtonShown() && t->isResizeButtonShown());
        // The buttons are placed from the right edge leftwards in steps of 18 px: 32, 14, -4. The
        // positions are kept even for those that end up hidden.
        EXPECT_EQ (t->getCloseButton()->getX(), 32);
        EXPECT_EQ (t->getMoveButton()->getX(), 14);
        EXPECT_EQ (t->getResizeButton()->getX(), -4);
        EXPECT_TRUE (t->getCloseButton()->isVisible());
        EXPECT_FALSE (t->getMoveButton()->isVisible());
        EXPECT_FALSE (t->getResizeButton()->isVisible());
        // The title may run up to the leftmost button's position. At -4 there is no width left, so
        // no text is drawn.
        EXPECT_EQ (t->getTitleRight(), -4);
    }

    // Toggling absolute size: 120 px of a 400 px area gives 120, back gives -0.3.
    {
        Layout l (R"({"Type":"HorizontalTile","Content":[{"Type":"Spacer"},{"Type":"Spacer","LayoutData":{"Size":276}}]})", 200, 420);
        auto* t = tileAt (l.root, { 0 });
        ASSERT_EQ (l.container().getContainerBounds().getHeight(), 400);
        // The first row is relative and takes what is left: 420 - 20 for the title is 400, less 4
        // for the resizer and 276 for the absolute row gives 120.
        ASSERT_EQ (t->getHeight(), 120);
        t->toggleAbsoluteSize();
        EXPECT_EQ (t->getLayoutData().getCurrentSize(), 120.0);
        t->toggleAbsoluteSize();
        // The way back divides by the whole container area, resizer included: 120 / 400 = 0.3,
        // stored negative as a relative size. Dividing by 396 would give about 0.303 and miss the
        // tolerance.
        EXPECT_NEAR (t->getLayoutData().getCurrentSize(), -0.3, 1e-12);
    }

    // Relative shares that sum to 0 split the space equally.
    {
        Layout l (R"({"Type":"VerticalTile","LayoutData":{"Folded":-1},"Content":[
                     {"Type":"Spacer","LayoutData":{"Size":0}},{"Type":"Spacer","LayoutData":{"Size":0}}]})", 304, 50);
        // A sum of weights of 0 can't serve as a divisor, so the 300 px left after the resizer are
        // split evenly into 150 and 150.
        EXPECT_EQ (l.bounds ({ 0 }).getWidth(), 150);
        EXPECT_EQ (l.bounds ({ 1 }), juce::Rectangle<int> (154, 0, 150, 50));
    }
}

TEST (FloatingTileLayout, ButtonAndTitleRules)
{
    Layout l (R"({"Type":"VerticalTile","Content":[
                 {"Type":"Empty","LayoutData":{"Folded":-1}},
                 {"Type":"Empty","LayoutData":{"Folded":-1,"ForceFoldButton":1}},
                 {"Type":"Empty","LayoutData":{"Folded":1}}]})", 600, 300);

    EXPECT_FALSE (tileAt (l.root, { 0 })->isFoldButtonShown());
    // "ForceFoldButton" brings the button out even on a tile that can't be folded, while the title
    // bar stays away, as the next check shows.
    EXPECT_TRUE (tileAt (l.root, { 1 })->isFoldButtonShown());
    EXPECT_FALSE (tileAt (l.root, { 1 })->showsTitleBar());

    // a fold click on an unfoldable tile does nothing
    auto* unfoldable = tileAt (l.root, { 1 });
    unfoldable->getFoldButton()->triggerClick();
    // triggerClick posts the click instead of running it at once. Without pumping, the check below
    // would pass before the click had been handled.
    test::pump (10);
    EXPECT_FALSE (unfoldable->getLayoutData().isFolded());

    // folded in a column: no title bar, 16 px wide
    auto* folded = tileAt (l.root, { 2 });
    EXPECT_FALSE (folded->showsTitleBar());
    EXPECT_EQ (folded->getWidth(), 16);
    // A folded column is a bare 16 px strip, with no area left over for its content.
    EXPECT_TRUE (folded->getContentArea().isEmpty());

    // no close button on the only, empty tile of a container
    Layout single (R"({"Type":"HorizontalTile","Content":[{"Type":"Empty"}]})", 200, 200);
    single.root.setLayoutModeEnabled (true);
    // Closing an empty tile removes it, so offering the button here would let the user leave the
    // container with no tile at all.
    EXPECT_FALSE (tileAt (single.root, { 0 })->isCloseButtonShown());

    // a folded row keeps its title bar
    Layout rows (R"({"Type":"HorizontalTile","Content":[{"Type":"Empty","LayoutData":{"Folded":1}},{"Type":"Empty"}]})", 200, 200);
    EXPECT_TRUE (tileAt (rows.root, { 0 })->showsTitleBar());
    // A folded row has the same 16 px as a folded column, but as height, and that strip has room
    // for the title.
    EXPECT_EQ (tileAt (rows.root, { 0 })->getHeight(), 16);
}

TEST (FloatingTileLayout, ContainersAndBuilder)
{
    // tabs without "CurrentTab" or with one outside the tabs leave none current
    for (const auto* json : { R"({"Type":"Tabs","Content":[{"Type":"Spacer"},{"Type":"Spacer"}]})",
                              R"({"Type":"Tabs","CurrentTab":7,"Content":[{"Type":"Spacer"},{"Type":"Spacer"}]})" })
    {
        Layout l (json, 300, 200);
        auto* tabs = dynamic_cast<FloatingTabComponent*> (l.root.getContainer());
        ASSERT_NE (tabs, nullptr);
        EXPECT_EQ (tabs->getNumTabs(), 2);
        // An index outside the tabs is not clamped to the last one: both the missing value and 7
        // out of two tabs end in -1, meaning no tab is current.
        EXPECT_EQ (tabs->getCurrentTabIndex(), -1);
    }

    // next and previous tab stop at the ends
    Layout l (R"({"Type":"Tabs","CurrentTab":0,"Dynamic":false,"Content":[{"Type":"Spacer"},{"Type":"Spacer"},{"Type":"Spacer"}]})", 300, 200);
    auto* tabs = dynamic_cast<FloatingTabComponent*> (l.root.getContainer());
    ASSERT_NE (tabs, nullptr);
    // "Dynamic" false takes away both ways of editing the tabs: the add button is hidden and the
    // tab buttons get no close button as their extra component.
    EXPECT_FALSE (tabs->getAddButton()->isVisible());
    EXPECT_EQ (tabs->getTabbedButtonBar().getTabButton (0)->getExtraComponent(), nullptr);
    // Starting at tab 0, the first step back stays at 0, three steps forward give 1, 2 and again
    // 2, and the last step back ends at 1. The bounds check after the loop relies on tab 1 being
    // current.
    const int steps[] = { -1, 1, 1, 1, -1 };
    const int expected[] = { 0, 1, 2, 2, 1 };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        tabs->showNeighbourTab (steps[i]);
        EXPECT_EQ (tabs->getCurrentTabIndex(), expected[i]) << i;
    }

    // the current tab's tile fills the area under the bar
    EXPECT_EQ (test::boundsInRoot (l.root, *tileAt (l.root, { 1 })), juce::Rectangle<int> (0, 24, 300, 176));

    // containers have no title of their own: rows and columns show their custom title, tabs none
    EXPECT_EQ (tabs->getTitle(), "");
    Layout titled (R"({"Type":"VerticalTile","Title":"Mixer","Content":[]})", 300, 200);
    EXPECT_EQ (titled.root.getCurrentFloatingPanel()->getTitle(), "Mixer");
    Layout untitled (R"({"Type":"VerticalTile","Content":[]})", 300, 200);
    EXPECT_EQ (untitled.root.getCurrentFloatingPanel()->getTitle(), "");

    // the builder adds under a container, not under a panel
    FloatingTile root (nullptr, nullptr, {});
    root.setBounds (0, 0, 400, 300);
    root.setNewContent ("HorizontalTile");
    TileLayoutBuilder b (&root);
    // addChild returns the builder's own index for the new tile, not its position in the parent.
    // The root is 0, so the two additions get 1 and 2, and these numbers are used as parents
    // further down.
    EXPECT_EQ (b.addChild (0, "Spacer"), 1);
    EXPECT_EQ (b.addChild (0, "VerticalTile"), 2);
    // Tile 1 holds a plain panel that can't take children, so the call is refused with -1 and
    // nothing is added.
    EXPECT_EQ (b.addChild (1, "Spacer"), -1);
    EXPECT_EQ (root.getContainer()->getNumComponents(), 3);     // the first empty tile stays
    // A container added through the builder starts with no tiles, unlike the one made by
    // setNewContent, which keeps its first empty tile.
    EXPECT_EQ (b.getTile (2)->getContainer()->getNumComponents(), 0);
    EXPECT_FALSE (b.getTile (2)->getLayoutData().isFoldable());

    // swapping the container type keeps the panels and gives equal shares
    Layout s (R"({"Type":"HorizontalTile","Content":[{"Type":"Spacer","Title":"a","LayoutData":{"Size":50}},
                 {"Type":"Spacer","Title":"b","LayoutData":{"Size":-2}},{"Type":"Spacer","Title":"c"}]})", 300, 200);
    s.root.swapContainerType ("VerticalTile");
    ASSERT_NE (dynamic_cast<VerticalTile*> (s.root.getContainer()), nullptr);
    ASSERT_EQ (s.root.getContainer()->getNumComponents(), 3);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (tileAt (s.root, { i })->getCurrentFloatingPanel()->getCustomTitle(), juce::String::charToString ((juce::juce_wchar) ('a' + i)));
        // Sizes are not carried over: 50, -2 and the default all become -0.5, since pixels chosen
        // as heights would make no sense as widths.
        EXPECT_EQ (tileAt (s.root, { i })->getLayoutData().getCurrentSize(), -0.5);
    }
}

TEST (FloatingTileLayout, EachContainerIsRefreshedOncePerRefresh)
{
    // a chain of 12 nested rows: a refresh of the root refreshes each container once
    juce::String json;

    // Each round opens a row with a spacer as its first child and leaves the second place open for
    // the next round. The innermost row gets a second spacer, then the same number of rounds
    // closes the brackets.
    for (int i = 0; i < 12; ++i)
        json << R"({"Type":"HorizontalTile","Content":[{"Type":"Spacer"},)";

    json << R"({"Type":"Spacer"})";

    for (int i = 0; i < 12; ++i)
        json << "]}";

    Layout l (json, 400, 800);
    std::vector<FloatingTileContainer*> containers;
    test::forEachTile (l.root, [&] (FloatingTile& t) { if (auto* c = t.getContainer()) containers.push_back (c); });
    ASSERT_EQ (containers.size(), 12u);

    // Loading has already refreshed the containers, so the counts are taken first and the checks
    // look at the difference.
    std::vector<int> before;

    for (auto* c : containers)
        before.push_back (c->getNumRefreshes());

    // The depth makes repeated work obvious: if a container refreshed its children twice, the
    // innermost of the 12 would be refreshed 2^11 = 2048 times instead of once.
    l.root.getContainer()->refreshLayout();

    for (size_t i = 0; i < containers.size(); ++i)
        EXPECT_EQ (containers[i]->getNumRefreshes() - before[i], 1) << "container " << i;
}

TEST (FloatingTileEditing, CloseAndAddButtons)
{
    Layout l (R"({"Type":"HorizontalTile","Content":[{"Type":"Spacer","Title":"a","LayoutData":{"Size":50}},
                 {"Type":"Empty"},{"Type":"Empty"}]})", 300, 400);
    l.root.setLayoutModeEnabled (true);
    auto* spacer = tileAt (l.root, { 0 });
    ASSERT_TRUE (spacer->isCloseButtonShown());

    // closing a panel leaves an empty panel with fresh layout data
    spacer->getCloseButton()->triggerClick();
    // The click is handled later on the message loop, so the test pumps until the effect appears,
    // with a limit of 2000 ms.
    ASSERT_TRUE (test::pumpUntil ([&] { return spacer->isEmpty(); }, 2000));
    // The tile object survives with its place in the container, but the old size of 50 is gone and
    // the default is back.
    EXPECT_EQ (spacer->getLayoutData().getCurrentSize(), -0.5);
    EXPECT_EQ (l.root.getContainer()->getNumComponents(), 3);

    // closing an empty tile removes it
    tileAt (l.root, { 1 })->getCloseButton()->triggerClick();
    // Removal shifts the indices: the former third tile is now { 1 }, which is why the next step
    // looks it up again.
    ASSERT_TRUE (test::pumpUntil ([&] { return l.root.getContainer()->getNumComponents() == 2; }, 2000));

    // with close-toggles-visibility the tile is hidden and stays
    auto* toggled = tileAt (l.root, { 1 });
    // This tile is empty and would be removed by a normal close. The flag makes the same button
    // clear its visibility in the layout instead, so the container still counts two components.
    toggled->setCloseTogglesVisibility (true);
    toggled->getCloseButton()->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! toggled->getLayoutData().isVisibleInLayout(); }, 2000));
    EXPECT_FALSE (toggled->isVisible());
    EXPECT_EQ (l.root.getContainer()->getNumComponents(), 2);

    // the add button appends an empty tile
    juce::Button* addButton = nullptr;

    // The button is found by its component name among the container's children. If no child has
    // that name, or the one that has it is not a button, the pointer stays null and the ASSERT
    // below stops the test.
    for (auto* c : dynamic_cast<juce::Component*> (l.root.getContainer())->getChildren())
        if (c->getName() == "Add Column")
            addButton = dynamic_cast<juce::Button*> (c);

    ASSERT_NE (addButton, nullptr);
    EXPECT_TRUE (addButton->isVisible());
    addButton->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return l.root.getContainer()->getNumComponents() == 3; }, 2000));
    EXPECT_TRUE (tileAt (l.root, { 2 })->isEmpty());
}

TEST (FloatingTileEditing, SwapKeepsLayoutDataWithTheTiles)
{
    Layout l (R"({"Type":"HorizontalTile","Content":[{"Type":"Spacer","Title":"a","LayoutData":{"Size":60}},
                 {"Type":"VerticalTile","Content":[{"Type":"Spacer","Title":"b"},{"Type":"Spacer","Title":"c"}]}]})", 300, 400);
    auto* a = tileAt (l.root, { 0 });
    auto* c = tileAt (l.root, { 1, 1 });

    FloatingTile::swap (a, c);
    EXPECT_EQ (a->getCurrentFloatingPanel()->getCustomTitle(), "c");
    EXPECT_EQ (c->getCurrentFloatingPanel()->getCustomTitle(), "a");
    // The panels changed places but the size stayed: a is still the 60 px tile, now showing the
    // panel titled "c".
    EXPECT_EQ (a->getLayoutData().getCurrentSize(), 60.0);
    // The panel's back pointer must move along with it; otherwise it would still answer to the
    // tile it came from.
    EXPECT_EQ (a->getCurrentFloatingPanel()->getParentShell(), a);

    // the export follows the tiles: the swapped panel carries its new tile's layout data
    const auto exported = parseLayoutJson (l.root.exportAsJSON());
    EXPECT_EQ (exported["Content"][0]["Title"].toString(), "c");
    EXPECT_EQ ((double) exported["Content"][0]["LayoutData"]["Size"], 60.0);

    // a tile and its ancestor: the error box, nothing changes
    test::CapturedMessages captured;
    auto* column = tileAt (l.root, { 1 });
    FloatingTile::swap (column, c);
    // c sits inside column, so swapping would put a tile into its own subtree. The call reports
    // this through the message box, and column keeps its container.
    ASSERT_EQ (captured.messages.size(), 1u);
    EXPECT_EQ (captured.messages[0].title, "Error");
    EXPECT_EQ (captured.messages[0].text, "Can't swap parents with their children");
    EXPECT_EQ (captured.messages[0].icon, 3);
    EXPECT_TRUE (column->isContainer());
}

TEST (FloatingTileEditing, TabAddAndCloseButtons)
{
    Layout l (R"({"Type":"Tabs","CurrentTab":0,"Content":[{"Type":"Spacer","Title":"Keys"},{"Type":"Empty"}]})", 400, 300);
    auto* tabs = dynamic_cast<FloatingTabComponent*> (l.root.getContainer());
    ASSERT_NE (tabs, nullptr);
    // named by title, else by panel type
    EXPECT_EQ (tabs->getTabNames().joinIntoString (","), "Keys,Empty");

    tabs->getAddButton()->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return tabs->getNumTabs() == 3; }, 2000));
    // The new tab is appended at index 2 and becomes the current one at once.
    EXPECT_EQ (tabs->getCurrentTabIndex(), 2);

    // Looks the button up afresh for each click, because closing a tab moves the indices of those
    // after it.
    const auto closeOf = [&] (int i) { return dynamic_cast<juce::Button*> (tabs->getTabbedButtonBar().getTabButton (i)->getExtraComponent()); };

    // an empty tab goes without a question
    std::vector<juce::String> questions;
    // Captured by reference, so the test can switch the reply from no to yes without installing
    // another presenter.
    bool answer = false;
    setYesNoWindowPresenter ([&] (const juce::String& title, const juce::String& text, int icon)
    {
        questions.push_back (title + "|" + text + "|" + juce::String (icon));
        return answer;
    });

    closeOf (1)->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return tabs->getNumTabs() == 2; }, 2000));
    EXPECT_TRUE (questions.empty());

    // a panel's tab asks first: no keeps it, yes removes it
    closeOf (0)->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return questions.size() == 1; }, 2000));
    // There is no state to wait for when nothing should happen, so the loop runs for a fixed 50 ms
    // to give a wrong removal time to show.
    test::pump (50);
    EXPECT_EQ (tabs->getNumTabs(), 2);
    // The question uses "Spacer", the panel's type, although the tab itself is labelled with its
    // custom title "Keys".
    EXPECT_EQ (questions[0], "Delete tab|Do you want to delete the tab Spacer|2");

    answer = true;
    closeOf (0)->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return tabs->getNumTabs() == 1; }, 2000));
    // What remains is the tile added by the add button: the original empty tab went first and the
    // spacer second.
    EXPECT_TRUE (tileAt (l.root, { 0 })->isEmpty());
    // The presenter holds references to questions and answer, which end with this test, so it is
    // replaced before they go out of scope.
    setYesNoWindowPresenter ({});
}

//==============================================================================
TEST (FloatingTileHostile, EachLayoutGivesADefinedResult)
{
    const auto corpus = juce::File (OV_LAYOUT_JSON_CORPUS);
    const auto read = [&] (const char* name) { return corpus.getChildFile (name).loadFileAsString(); };

    // One row per seed file. The loop runs check after the load whether or not it succeeded, so
    // for a refused file it describes the state that must have survived.
    struct Case
    {
        const char* seed;
        // The expected return value of loadFromJSON. It also decides whether no message or exactly
        // one must have been captured.
        bool loads;
        std::function<void (FloatingTile&)> check;
        // A piece the error text must contain; null means just the title and icon are compared.
        const char* errorPart = nullptr;
    };

    const Case cases[] = {
        { "syntax_error.json", false, [] (FloatingTile& t) { EXPECT_EQ (t.getContainer()->getNumComponents(), 2); } },
        { "content_not_array.json", true, [] (FloatingTile& t)
          {
              // A failed ASSERT leaves the lambda and not the test, so the loop still goes through
              // its message and export checks for this seed.
              ASSERT_NE (dynamic_cast<VerticalTile*> (t.getContainer()), nullptr);
              EXPECT_EQ (t.getContainer()->getNumComponents(), 0);
          } },
        { "thousand_nested.json", false, [] (FloatingTile& t) { EXPECT_EQ (t.getContainer()->getNumComponents(), 2); } },
        // 33 levels of tiles are one too many; 32 load
        { "nested_33.json", false, [] (FloatingTile& t) { EXPECT_EQ (t.getContainer()->getNumComponents(), 2); } },
        { "nested_32.json", true, [] (FloatingTile& t)
          {
              // This counts tiles, which equals the depth as long as the seed has a single tile on
              // each level. The root is visited too, so it is one of the 32.
              int depth = 0;
              test::forEachTile (t, [&] (FloatingTile&) { ++depth; });
              EXPECT_EQ (depth, 32);
          } },
        // 128 tiles load; 129 are too many, also when they sit in two containers
        { "tabs_128_tiles.json", true, [] (FloatingTile& t)
          {
              int tiles = 0;
              test::forEachTile (t, [&] (FloatingTile&) { ++tiles; });
              // The root is part of the count here as well, so the limit covers the whole tree and
              // not the children of one container.
              EXPECT_EQ (tiles, FloatingTile::maxNumTiles);
          } },
        { "tiles_129_in_two_tabs.json", false, [] (FloatingTile& t) { EXPECT_EQ (t.getContainer()->getNumComponents(), 2); },
          "more than 128 tiles" },
        // numbers beyond a double's range do not parse
        { "size_huge.json", false, [] (FloatingTile& t) { EXPECT_EQ (t.getContainer()->getNumComponents(), 2); } },
        { "size_huge_negative.json", false, [] (FloatingTile& t) { EXPECT_EQ (t.getContainer()->getNumComponents(), 2); } },
        { "size_large_finite.json", true, [] (FloatingTile& t)
          {
              // the absolute size is capped; the huge shares still split the rest
              EXPECT_EQ (tileAt (t, { 0 })->getLayoutData().getCurrentSize(), FloatingTile::maxAbsoluteSize);
              // The capped size is still far wider than the 300 px root and is not cut to fit.
              // Nothing is left for the second tile, which is drawn at the 16 px minimum.
              EXPECT_EQ (tileAt (t, { 0 })->getWidth(), 100000);
              EXPECT_EQ (tileAt (t, { 1 })->getWidth(), 16);
          } },
        { "size_all_zero.json", true, [] (FloatingTile& t)
          {
              // 300 - 8 px of resizers in three equal parts
              for (int i = 0; i < 3; ++i)
                  EXPECT_EQ (tileAt (t, { i })->getWidth(), 97) << i;
          } },
        { "unknown_type.json", true, [] (FloatingTile& t)
          {
              // A type nobody knows falls back to a spacer instead of failing the load, and the
              // colours and title of the description are kept on it.
              auto* spacer = dynamic_cast<SpacerPanel*> (t.getCurrentFloatingPanel());
              ASSERT_NE (spacer, nullptr);
              EXPECT_EQ (spacer->getColourHolder().getColour (0).getARGB(), 0xff112233u);
              EXPECT_EQ (spacer->getCustomTitle(), "x");
          } },
        { "colour_zz.json", true, [] (FloatingTile& t)
          {
              auto& c = t.getCurrentFloatingPanel()->getColourHolder();
              // 0 is fully transparent black, which differs from this colour's default of
              // ffffc0cb: bad text is read as a colour and does not bring the default back.
              EXPECT_EQ (c.getColour (0).getARGB(), 0u);
              EXPECT_EQ (c.getColour (1).getARGB(), 0xffffc0cbu);
              EXPECT_EQ (c.getColour (2).getARGB(), 0xffffc0cbu);
          } },
        { "layout_values_out_of_range.json", true, [] (FloatingTile& t)
          {
              EXPECT_TRUE (tileAt (t, { 0 })->getLayoutData().isFolded());
              EXPECT_EQ (tileAt (t, { 0 })->getHeight(), 16);
              EXPECT_FALSE (tileAt (t, { 1 })->getLayoutData().isFoldable());
              EXPECT_EQ (tileAt (t, { 1 })->getLayoutData().getID(), juce::Identifier ("5"));
          } },
        { "tabs_current_out_of_range.json", true, [] (FloatingTile& t)
          {
              auto* tabs = dynamic_cast<FloatingTabComponent*> (t.getContainer());
              ASSERT_NE (tabs, nullptr);
              EXPECT_EQ (tabs->getCurrentTabIndex(), -1);
              EXPECT_TRUE (tileAt (t, { 1 })->getLayoutData().isFolded());
          } },
    };

    for (const auto& c : cases)
    {
        // All seeds pass through the same lines, so the file name is attached to each failure.
        SCOPED_TRACE (c.seed);
        const auto text = read (c.seed);
        // loadFileAsString gives an empty string for a file it can't read. Stopping here keeps a
        // missing seed from passing as one that was correctly refused.
        ASSERT_TRUE (text.isNotEmpty());

        test::CapturedMessages captured;
        FloatingTile root (nullptr, nullptr, {});
        root.setBounds (0, 0, 300, 200);
        // Gives the root two spacers to start from. The checks for refused files look for these
        // two, which shows that a failed load leaves the old layout in place.
        ASSERT_TRUE (root.loadFromJSON (R"({"Type":"HorizontalTile","LayoutData":{"Folded":-1},"Content":[{"Type":"Spacer"},{"Type":"Spacer"}]})"));
        // Drops anything reported so far, so the count of one below belongs to the seed alone.
        captured.messages.clear();

        EXPECT_EQ (root.loadFromJSON (text), c.loads);
        ASSERT_NE (root.getCurrentFloatingPanel(), nullptr);
        c.check (root);

        if (c.loads)
        {
            EXPECT_TRUE (captured.messages.empty());
        }
        else
        {
            ASSERT_EQ (captured.messages.size(), 1u);
            EXPECT_EQ (captured.messages[0].title, "JSON Parser Error");
            EXPECT_EQ (captured.messages[0].icon, 3);

            if (c.errorPart != nullptr)
            {
                EXPECT_TRUE (captured.messages[0].text.contains (c.errorPart)) << captured.messages[0].text;
            }
        }

        // it lays out at any size and exports something that loads again
        root.setBounds (0, 0, 7, 3);
        root.setBounds (0, 0, 900, 600);
        FloatingTile again (nullptr, nullptr, {});
        // The export must be readable even after a refused or repaired load, since it is what
        // would be stored as the layout.
        EXPECT_TRUE (again.loadFromJSON (root.exportAsJSON()));
    }
}

TEST (FloatingTileHostile, NonFiniteSizesFromAValue)
{
    // a description made in memory can hold what JSON text can't
    for (const auto size : { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN() })
    {
        auto desc = parseLayoutJson (R"({"Type":"VerticalTile","LayoutData":{"Folded":-1},"Content":[{"Type":"Spacer","LayoutData":{}},{"Type":"Spacer"}]})");
        // The var reached through the brackets refers to the same object that desc holds, so the
        // size set here is in the description passed to setContent.
        desc["Content"][0]["LayoutData"].getDynamicObject()->setProperty ("Size", size);

        FloatingTile root (nullptr, nullptr, {});
        root.setBounds (0, 0, 304, 50);
        root.setContent (desc);
        // Infinity of either sign and NaN are replaced with the default and not capped, so the
        // tile gets its normal half: (304 - 4) / 2 = 150.
        EXPECT_EQ (tileAt (root, { 0 })->getLayoutData().getCurrentSize(), -0.5);
        EXPECT_EQ (tileAt (root, { 0 })->getWidth(), 150);
    }

    // too deep a value is refused before the tiles are built
    juce::var deep (new juce::DynamicObject());

    // Builds from the inside out: each round puts the previous value into a new row, giving 40
    // levels around an empty object, well over the limit of 32.
    for (int i = 0; i < 40; ++i)
    {
        juce::var outer (new juce::DynamicObject());
        outer.getDynamicObject()->setProperty ("Type", "HorizontalTile");
        outer.getDynamicObject()->setProperty ("Content", juce::Array<juce::var> { deep });
        deep = outer;
    }

    test::CapturedMessages captured;
    FloatingTile root (nullptr, nullptr, {});
    root.setContent (deep);
    // The limit applies to values as well as to text, and the root keeps its empty panel instead
    // of a tree cut off at level 32. The message carries the parser's title although no text was
    // parsed.
    EXPECT_TRUE (root.isEmpty());
    ASSERT_EQ (captured.messages.size(), 1u);
    EXPECT_EQ (captured.messages[0].title, "JSON Parser Error");
}

//==============================================================================
const char* restoreLayout = R"({
  "Type": "HorizontalTile",
  "Title": "Rows",
  "ColourData": { "bgColour": "0xff90ffb1" },
  "Content": [
    { "Type": "Spacer", "LayoutData": { "ID": "top", "Size": 60 }, "ColourData": { "bgColour": "FF90FFB1" } },
    { "Type": "VerticalTile", "LayoutData": { "ID": "middle", "Size": -2 }, "Content": [
        { "Type": "Tabs", "CurrentTab": 1, "LayoutData": { "Size": -1 }, "Content": [
            { "Type": "Spacer", "Title": "One", "ColourData": { "bgColour": 4278190080 } },
            { "Type": "Spacer", "Title": "Two", "ColourData": { "bgColour": "ff3050a0" } } ] },
        { "Type": "Spacer", "LayoutData": { "ID": "fixed", "Size": 120 }, "ColourData": { "bgColour": "ff802020" } },
        { "Type": "Spacer", "LayoutData": { "ID": "hidden", "Visible": false } },
        { "Type": "Spacer", "LayoutData": { "ID": "min", "Size": -0.5, "MinSize": 300 }, "ColourData": { "bgColour": "ff206020" } } ] },
    { "Type": "Spacer", "LayoutData": { "ID": "folded", "Folded": 1, "ForceFoldButton": 0 }, "ColourData": { "bgColour": "ff202080" } },
    { "Type": "Spacer", "LayoutData": { "ID": "bottom", "Size": -1 }, "ColourData": { "bgColour": "ff606060" } } ]
})";

// The layout mixes shares, pixels, folding, a hidden tile and nested tabs with colours in several
// notations, so one round trip covers them together. The export of the first tile is loaded into a
// second one, and the two are then compared as text, as geometry and as images.
TEST (FloatingTileRestore, ExportLoadsBackExactly)
{
    test::makeWindowManagerAtoms();

    FloatingTile first (nullptr, nullptr, {});
    first.setSize (900, 600);
    ASSERT_TRUE (first.loadFromJSON (restoreLayout));
    // Held by pointer so the first tile can be taken off the desktop before the second is shown at
    // the same position.
    auto shownFirst = std::make_unique<test::OnDesktop> (first, juce::Point<int> (0, 0));
    const auto imageA = test::captureComponent (first);
    const auto exported = first.exportAsJSON();
    shownFirst.reset();

    // colours in every accepted form come out as lower-case hex
    EXPECT_TRUE (exported.contains ("\"bgColour\": \"ff90ffb1\""));
    // The number 4278190080 in the layout is 0xff000000, so a colour given as a number is written
    // back as text like the others.
    EXPECT_TRUE (exported.contains ("\"bgColour\": \"ff000000\""));
    EXPECT_FALSE (exported.containsIgnoreCase ("0xff"));

    FloatingTile second (nullptr, nullptr, {});
    second.setSize (900, 600);
    ASSERT_TRUE (second.loadFromJSON (exported));
    test::OnDesktop shownSecond (second, { 0, 0 });
    // Exporting what was just loaded must give the identical string, so saving a layout again and
    // again does not change it.
    EXPECT_EQ (second.exportAsJSON(), exported);

    // every tile in the same place, with the same state
    std::vector<std::pair<juce::Rectangle<int>, bool>> a, b;
    // Both trees are walked in the same order, so equal positions in the two lists mean the same
    // tile. Bounds relative to the root also work for the first tile, which is no longer on the
    // desktop.
    test::forEachTile (first, [&] (FloatingTile& t) { a.push_back ({ test::boundsInRoot (first, t), t.isVisible() }); });
    test::forEachTile (second, [&] (FloatingTile& t) { b.push_back ({ test::boundsInRoot (second, t), t.isVisible() }); });
    ASSERT_EQ (a.size(), b.size());

    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ (a[i], b[i]) << "tile " << i;

    // the states named in the layout hold
    auto* fixed = tileAt (first, { 1, 1 });
    EXPECT_EQ (fixed->getWidth(), 120);
    EXPECT_FALSE (tileAt (first, { 1, 2 })->isVisible());
    // The weights 1 and 0.5 share at most 900 - 120 = 780 px, so this column gets at most 780 / 3
    // = 260, less than its minimum of 300.
    EXPECT_FALSE (tileAt (first, { 1, 3 })->isVisible());    // under its "MinSize"
    EXPECT_EQ (tileAt (first, { 2 })->getHeight(), 16);
    EXPECT_EQ (dynamic_cast<FloatingTabComponent*> (tileAt (first, { 1, 0 })->getContainer())->getCurrentTabIndex(), 1);

    // the same picture (the title texts left out)
    const auto imageB = test::captureComponent (second);
    ASSERT_TRUE (imageA.isValid());

    const auto folder = juce::File::createTempFile ("tiles");
    folder.createDirectory();
    const auto stored = folder.getChildFile ("first.png");
    {
        // The stream lives in its own block so that the file is flushed and closed before the
        // comparison opens it.
        juce::FileOutputStream out (stored);
        ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (imageA, out));
    }

    // The top 16 px across the full width of 900 are excluded from the comparison.
    const std::vector<juce::Rectangle<int>> textAreas { { 0, 0, 900, 16 } };
    const auto result = test::compareWithStoredImage (imageB, stored, textAreas, folder, { 0, 0.0 });
    EXPECT_TRUE (result.matches) << result.message;

    // On a mismatch the folder with the stored picture is left in place so the difference can be
    // looked at.
    if (result.matches)
        folder.deleteRecursively();
}

} // namespace
} // namespace orva
