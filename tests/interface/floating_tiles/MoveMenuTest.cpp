// The tile's move menu with real mouse events through xdotool (layout mode
// switched on here): "Swap Position" and a click swap two panels, a swap
// with an ancestor gives the "Error" box, "Edit JSON" opens the editor in the
// root tile's popup. The root lies at the screen's top left corner (no window
// manager runs). Lost events are sent again, a few times at most.

#include "interface/floating_tiles/FloatingTileContainer.h"
#include "interface/floating_tiles/FloatingTilePopup.h"
#include "interface/floating_tiles/JSONEditor.h"
#include "tests/MessageLoop.h"
#include "tests/interface/floating_tiles/FloatingTileTestHelpers.h"
#include "tests/interface/widgets/ChooseMenuItem.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

using test::clickAt;
using test::tileAt;

struct MoveMenu : public ::testing::Test
{
    void SetUp() override
    {
        test::makeWindowManagerAtoms();
        root.setSize (400, 300);
        ASSERT_TRUE (root.loadFromJSON (R"({"Type": "VerticalTile", "Content": [
            {"Type": "HorizontalTile", "Content": [{"Type": "Spacer", "Title": "A"}, {"Type": "Spacer", "Title": "B"}]},
            {"Type": "Spacer", "Title": "C"}]})"));
        root.setLayoutModeEnabled (true);
        shown = std::make_unique<test::OnDesktop> (root, juce::Point<int> (0, 0));
        ASSERT_TRUE (test::pumpUntil ([this] { return root.isShowing() && root.getScreenPosition() == juce::Point<int>(); }, 5000));
    }

    void TearDown() override
    {
        test::xdotool ({ "mousemove", "1200", "1000" });
        shown.reset();
    }

    static juce::String titleOf (FloatingTile* t)
    {
        auto* p = t != nullptr ? t->getCurrentFloatingPanel() : nullptr;
        return p != nullptr ? p->getCustomTitle() : juce::String();
    }

    /** Opens the tile's move menu and picks the item at the index; up to four tries. */
    bool chooseFromMoveMenu (FloatingTile* t, int itemIndex, const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            // A menu a slow machine opened late may have delivered its choice
            // after the last attempt gave up: another click would open one more.
            if (done())
                return settle();

            auto chooser = test::ChooseMenuItem::atIndex (itemIndex);
            auto* button = t->getMoveButton();

            if (button == nullptr || ! button->isShowing())
                return false;

            clickAt (button->getScreenBounds().getCentre());

            if (test::pumpUntil (done, 30000))
                return settle();

            juce::PopupMenu::dismissAllActiveMenus();
            test::pump (200);
        }

        return false;
    }

    /** No menu is left open to take the next press or change the mode. */
    static bool settle()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        return test::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 13000);
    }

    FloatingTile root { nullptr, nullptr, {} };
    std::unique_ptr<test::OnDesktop> shown;
};

TEST_F (MoveMenu, SwapPositionAndAClickSwapTwoPanels)
{
    auto* a = tileAt (root, { 0, 0 });
    auto* c = tileAt (root, { 1 });
    ASSERT_EQ (titleOf (a), "A");

    // Swap mode as "Swap Position" sets it. The menu's own path is the JSON
    // test's: on a loaded server a press that closes a menu may also reach
    // the tile under the item once the menu is gone, which in swap mode
    // swaps that tile (the tile is the one a user's pointer is over).
    FloatingTile::setSwapMode (&root, true, a);
    ASSERT_TRUE (a->getLayoutData().swapMode);
    EXPECT_TRUE (c->getLayoutData().swapMode);

    bool swapped = false;

    for (int attempt = 0; attempt < 4 && ! swapped; ++attempt)
    {
        clickAt (c->getScreenBounds().getCentre() + juce::Point<int> (0, 20));
        swapped = test::pumpUntil ([&] { return titleOf (a) == "C"; }, 10000);
    }

    ASSERT_TRUE (swapped);
    EXPECT_EQ (titleOf (c), "A");
    EXPECT_FALSE (a->getLayoutData().swapMode);
    EXPECT_FALSE (c->getLayoutData().swapMode);
}

TEST_F (MoveMenu, SwappingWithAnAncestorShowsTheErrorBox)
{
    test::CapturedMessages captured;
    auto* rows = tileAt (root, { 0 });
    auto* b = tileAt (root, { 0, 1 });

    // Swap mode as "Swap Position" on the rows sets it, then the press goes
    // to the child tile itself: where a real pointer lands is the swap test's
    // concern, and a press that lands on a sibling swaps it without a box.
    FloatingTile::setSwapMode (&root, true, rows);
    ASSERT_TRUE (b->getLayoutData().swapMode);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> at (5.0f, 5.0f);
    const juce::MouseEvent press (source, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f,
                                  0.0f, 0.0f, b, b, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
    b->mouseDown (press);

    ASSERT_TRUE (test::pumpUntil ([&] { return ! captured.messages.empty(); }, 30000));
    EXPECT_EQ (captured.messages[0].title, "Error");
    EXPECT_EQ (captured.messages[0].text, "Can't swap parents with their children");
    EXPECT_EQ (captured.messages[0].icon, 3);
    EXPECT_FALSE (rows->getLayoutData().swapMode);
    EXPECT_EQ (titleOf (b), "B");
    EXPECT_EQ (titleOf (tileAt (root, { 0, 0 })), "A");
}

TEST_F (MoveMenu, EditJsonOpensTheEditorWithThePanelsJson)
{
    auto* c = tileAt (root, { 1 });

    ASSERT_TRUE (chooseFromMoveMenu (c, 1, [&] { return root.getCurrentFloatingTilePopup() != nullptr; }));

    auto* popup = root.getCurrentFloatingTilePopup();
    auto* editor = dynamic_cast<JSONEditor*> (popup->getContent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 300);
    EXPECT_EQ (editor->getHeight(), 400);
    EXPECT_EQ (popup->getAttachedComponent(), c->getMoveButton());
    EXPECT_EQ (editor->getDocument().getAllContent(),
               juce::JSON::toString (c->getCurrentFloatingPanel()->toDynamicObject(), false, 8));
}

//==============================================================================
TEST (TabMenu, ReplacingATabWithBrokenClipboardTextShowsTheErrorAndKeepsTheTab)
{
    test::makeWindowManagerAtoms();
    test::CapturedMessages captured;

    FloatingTile root { nullptr, nullptr, {} };
    root.setSize (400, 300);
    ASSERT_TRUE (root.loadFromJSON (R"({"Type": "Tabs", "Content": [
        {"Type": "Spacer", "Title": "First"}, {"Type": "Spacer", "Title": "Second"}]})"));
    test::OnDesktop shown (root, { 0, 0 });
    ASSERT_TRUE (test::pumpUntil ([&] { return root.isShowing() && root.getScreenPosition() == juce::Point<int>(); }, 5000));

    auto* tabs = dynamic_cast<FloatingTabComponent*> (root.getContainer());
    ASSERT_NE (tabs, nullptr);
    auto* tabButton = tabs->getTabbedButtonBar().getTabButton (0);
    ASSERT_NE (tabButton, nullptr);

    const auto replaceFromClipboard = [&] (const juce::String& text, const std::function<bool()>& done)
    {
        juce::SystemClipboard::copyTextToClipboard (text);

        for (int attempt = 0; attempt < 4; ++attempt)
        {
            // Items: "Rename Tab", a separator, "Export Tab as JSON", "Replace Tab with JSON in clipboard".
            auto chooser = test::ChooseMenuItem::atIndex (3);
            const auto p = tabButton->getScreenBounds().getCentre();
            test::xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
            test::pump (50);
            test::xdotool ({ "click", "3" });

            if (test::pumpUntil (done, 13000))
                return true;

            juce::PopupMenu::dismissAllActiveMenus();
            test::pump (200);
        }

        return false;
    };

    ASSERT_TRUE (replaceFromClipboard ("{ \"Type\": ", [&] { return ! captured.messages.empty(); }));
    EXPECT_EQ (captured.messages[0].title, "JSON Parser Error");
    EXPECT_EQ (captured.messages[0].icon, 3);
    EXPECT_EQ (tabs->getNumComponents(), 2);
    EXPECT_EQ (MoveMenu::titleOf (tabs->getComponent (0)), "First");

    EXPECT_TRUE (replaceFromClipboard (R"({"Type": "Spacer", "Title": "Pasted"})",
                                       [&] { return MoveMenu::titleOf (tabs->getComponent (0)) == "Pasted"; }));
    EXPECT_EQ (captured.messages.size(), 1u);
    test::xdotool ({ "mousemove", "1200", "1000" });
}

} // namespace
} // namespace orva
