// Real mouse events through xdotool on the test's own X display, with the
// root tile at the top left corner of the screen (no window manager runs, so
// screen and window coordinates agree). A loaded server now and then loses an
// event: each gesture is sent again, at most a few times, until its result
// shows.

#include "interface/floating_tiles/FloatingTileContainer.h"
#include "interface/look/ExtraMouseButtons.h"
#include "tests/MessageLoop.h"
#include "tests/interface/floating_tiles/FloatingTileTestHelpers.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

namespace orva
{
namespace
{

using test::tileAt;

struct TileOnScreen : ::testing::Test
{
    void show (const juce::String& json, int w, int h, bool layoutMode = true)
    {
        test::makeWindowManagerAtoms();
        root.setSize (w, h);
        ASSERT_TRUE (root.loadFromJSON (json));
        root.setLayoutModeEnabled (layoutMode);
        shown = std::make_unique<test::OnDesktop> (root, juce::Point<int> (0, 0));
        ASSERT_TRUE (test::pumpUntil ([this] { return root.isShowing() && root.getScreenPosition() == juce::Point<int> (); }, 5000));
    }

    juce::Point<int> onScreen (juce::Component& c, juce::Point<int> local)
    {
        return c.localPointToGlobal (local);
    }

    static juce::StringArray moveTo (juce::Point<int> p)
    {
        return { "mousemove", juce::String (p.x), juce::String (p.y) };
    }

    /** Presses at from, moves in steps to to, releases; then waits up to 2 s for done. */
    bool drag (juce::Point<int> from, juce::Point<int> to, const std::function<bool()>& done)
    {
        bool ok = test::xdotool (moveTo (from));
        test::pump (50);
        ok = ok && test::xdotool ({ "mousedown", "1" });
        test::pump (50);

        for (int i = 1; i <= 4; ++i)
        {
            ok = ok && test::xdotool (moveTo (from + (to - from) * i / 4));
            test::pump (30);
        }

        ok = ok && test::xdotool ({ "mouseup", "1" });
        return ok && test::pumpUntil (done, 2000);
    }

    bool click (juce::Point<int> p, const std::function<bool()>& done)
    {
        bool ok = test::xdotool (moveTo (p));
        test::pump (50);
        ok = ok && test::xdotool ({ "click", "1" });
        return ok && test::pumpUntil (done, 2000);
    }

    /** Clicks the back (8) or forward (9) mouse button at p and waits up to
        5 s until it was read (its target is found where the pointer is
        then); a lost press is sent again, at most twice. */
    static bool pressExtraButton (juce::Point<int> p, int button)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const auto read = platform::ExtraMouseButtons::getNumPressesRead();

            if (! test::xdotool (moveTo (p)) || ! test::xdotool ({ "click", juce::String (button) }))
                return false;

            if (test::pumpUntil ([&] { return platform::ExtraMouseButtons::getNumPressesRead() > read; }, 5000))
                return platform::ExtraMouseButtons::getNumPressesRead() == read + 1;
        }

        return false;
    }

    /** The middle of the tab's current tile, on the screen. */
    juce::Point<int> inCurrentTile (FloatingTabComponent& tabs)
    {
        auto* tile = tabs.getCurrentContentComponent();
        return tile != nullptr ? onScreen (*tile, tile->getLocalBounds().getCentre()) : juce::Point<int>();
    }

    /** The middle of the first tab's button, on the screen. */
    juce::Point<int> onTabBar (FloatingTabComponent& tabs)
    {
        auto* b = tabs.getTabbedButtonBar().getTabButton (0);
        return b != nullptr ? onScreen (*b, b->getLocalBounds().getCentre()) : juce::Point<int>();
    }

    void TearDown() override
    {
        test::xdotool (moveTo ({ 1200, 1000 }));
        shown.reset();
    }

    FloatingTile root { nullptr, nullptr, {} };
    std::unique_ptr<test::OnDesktop> shown;
};

TEST_F (TileOnScreen, ResizerDragSetsTheSharesAndStopsAtTheEnd)
{
    // in layout mode the root shows its title bar: a 400 px column under it,
    // 396 px for two tiles, the resizer at 20 + 198
    show (R"({"Type":"HorizontalTile","Content":[{"Type":"Empty"},{"Type":"Empty"}]})", 200, 420);
    auto* container = dynamic_cast<ResizableFloatingTileContainer*> (root.getContainer());
    ASSERT_NE (container, nullptr);
    ASSERT_EQ (container->getContainerBounds(), juce::Rectangle<int> (0, 20, 200, 400));
    auto* a = tileAt (root, { 0 });
    auto* b = tileAt (root, { 1 });
    ASSERT_EQ (container->getResizer (0)->getBounds(), juce::Rectangle<int> (0, 218, 200, 4));

    const auto sizes = [&] { return std::make_pair (a->getLayoutData().getCurrentSize(), b->getLayoutData().getCurrentSize()); };
    const auto near = [] (double x, double y) { return std::abs (x - y) < 1e-9; };

    // 100 px of 400 down: before (-0.5 - 0.25) / -0.5 = 1.5, after (-0.5 + 0.25) / -0.5 = 0.5
    bool moved = false;

    for (int attempt = 0; attempt < 4 && ! moved; ++attempt)
    {
        a->getLayoutData().setCurrentSize (-0.5);
        b->getLayoutData().setCurrentSize (-0.5);
        container->resized();
        moved = drag (onScreen (*container, { 100, 220 }), onScreen (*container, { 100, 320 }),
                      [&] { return near (sizes().first, -0.75) && near (sizes().second, -0.25); });
    }

    EXPECT_TRUE (moved) << sizes().first << " " << sizes().second;
    EXPECT_EQ (a->getHeight(), 297);
    EXPECT_EQ (container->getResizer (0)->getY(), 317);

    // far beyond the end: the target stops at the area's end (420), a fraction
    // of (420 - 319) / 400; both shares stop at their limits -1 and -0.001
    bool stopped = false;

    for (int attempt = 0; attempt < 4 && ! stopped; ++attempt)
    {
        a->getLayoutData().setCurrentSize (-0.75);
        b->getLayoutData().setCurrentSize (-0.25);
        container->resized();
        stopped = drag (onScreen (*container, { 100, 319 }), onScreen (*container, { 100, 900 }),
                        [&] { return near (sizes().first, -1.0) && near (sizes().second, -0.001); });
    }

    EXPECT_TRUE (stopped) << sizes().first << " " << sizes().second;
}

TEST_F (TileOnScreen, FoldButtonFoldsARowTo16Pixels)
{
    // under the root's title bar (layout mode): 280 px for the rows
    show (R"({"Type":"HorizontalTile","Content":[{"Type":"Empty"},{"Type":"Empty"}]})", 300, 300);
    auto* t = tileAt (root, { 0 });
    ASSERT_TRUE (t->isFoldButtonShown());
    ASSERT_EQ (t->getFoldButton()->getBounds(), juce::Rectangle<int> (1, 1, 14, 14));

    bool folded = false;

    for (int attempt = 0; attempt < 4 && ! folded; ++attempt)
        folded = click (onScreen (*t, { 8, 8 }), [&] { return t->getLayoutData().isFolded(); });

    ASSERT_TRUE (folded);

    // the fold animates over 150 ms; the row then is 16 px high and the other takes the rest
    EXPECT_TRUE (test::pumpUntil ([&] { return t->getHeight() == 16 && tileAt (root, { 1 })->getY() == 40; }, 3000))
        << t->getHeight();
    EXPECT_EQ (tileAt (root, { 1 })->getHeight(), 280 - 4 - 16);

    // and unfolds again
    bool unfolded = false;

    for (int attempt = 0; attempt < 4 && ! unfolded; ++attempt)
        unfolded = click (onScreen (*t, { 8, 8 }), [&] { return ! t->getLayoutData().isFolded(); });

    EXPECT_TRUE (unfolded);
    EXPECT_TRUE (test::pumpUntil ([&] { return t->getHeight() == 138; }, 3000)) << t->getHeight();
}

TEST_F (TileOnScreen, BackAndForwardMouseButtonsSwitchTabsWithoutWrapping)
{
    show (R"({"Type":"Tabs","CurrentTab":0,"Content":[{"Type":"Empty"},{"Type":"Empty"},{"Type":"Empty"}]})", 300, 300, false);
    auto* tabs = dynamic_cast<FloatingTabComponent*> (root.getContainer());
    ASSERT_NE (tabs, nullptr);
    ASSERT_EQ (tabs->getNumTabs(), 3);
    ASSERT_EQ (tabs->getCurrentTabIndex(), 0);

    // over the current tile and over the tab component's own bar
    const struct
    {
        bool onBar;
        int button;
        int tab;
    } steps[] = { { false, 9, 1 }, { false, 9, 2 }, { false, 9, 2 }, { true, 9, 2 },
                  { true, 8, 1 }, { false, 8, 0 }, { false, 8, 0 }, { true, 8, 0 }, { true, 9, 1 } };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        const auto& s = steps[i];
        ASSERT_TRUE (pressExtraButton (s.onBar ? onTabBar (*tabs) : inCurrentTile (*tabs), s.button)) << "step " << i;
        EXPECT_EQ (tabs->getCurrentTabIndex(), s.tab) << "step " << i;
    }
}

TEST_F (TileOnScreen, NestedTabsSwitchOnlyTheInnermostAndOneTabNothing)
{
    // outer: three tabs, in the first a tab component with three tabs, in the
    // second one with a single tab
    show (R"({"Type":"Tabs","CurrentTab":0,"Content":[
               {"Type":"Tabs","CurrentTab":0,"Content":[{"Type":"Empty"},{"Type":"Empty"},{"Type":"Empty"}]},
               {"Type":"Tabs","CurrentTab":0,"Content":[{"Type":"Empty"}]},
               {"Type":"Empty"}]})", 400, 300, false);
    auto* outer = dynamic_cast<FloatingTabComponent*> (root.getContainer());
    ASSERT_NE (outer, nullptr);
    auto* three = dynamic_cast<FloatingTabComponent*> (tileAt (root, { 0 })->getCurrentFloatingPanel());
    auto* one = dynamic_cast<FloatingTabComponent*> (tileAt (root, { 1 })->getCurrentFloatingPanel());
    ASSERT_NE (three, nullptr);
    ASSERT_NE (one, nullptr);

    enum Where { inThree, onThreesBar, inOne, onOutersBar };

    const struct
    {
        Where where;
        int button;
        int outerTab, threeTab;
    } steps[] = {
        { inThree, 9, 0, 1 },     { inThree, 9, 0, 2 },
        { inThree, 9, 0, 2 },     // the inner one at its end: the outer one stays
        { onThreesBar, 8, 0, 1 }, // the inner one's bar is the inner one's
        { onOutersBar, 9, 1, 1 }, // the outer one's own bar: the single tab shows
        { inOne, 9, 1, 1 },       { inOne, 8, 1, 1 }, // one tab: nothing, and not the outer one
        { onOutersBar, 8, 0, 1 },
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        const auto& s = steps[i];
        const auto at = s.where == inThree       ? inCurrentTile (*three)
                        : s.where == onThreesBar ? onTabBar (*three)
                        : s.where == inOne       ? inCurrentTile (*one)
                                                 : onTabBar (*outer);
        ASSERT_TRUE (pressExtraButton (at, s.button)) << "step " << i;
        EXPECT_EQ (outer->getCurrentTabIndex(), s.outerTab) << "step " << i;
        EXPECT_EQ (three->getCurrentTabIndex(), s.threeTab) << "step " << i;
        EXPECT_EQ (one->getCurrentTabIndex(), 0) << "step " << i;
    }
}

TEST_F (TileOnScreen, APressOverAnotherWindowOfOursLeavesTheTabs)
{
    show (R"({"Type":"Tabs","CurrentTab":0,"Content":[{"Type":"Empty"},{"Type":"Empty"},{"Type":"Empty"}]})", 300, 300, false);
    auto* tabs = dynamic_cast<FloatingTabComponent*> (root.getContainer());
    ASSERT_NE (tabs, nullptr);

    juce::Component other;
    other.setSize (200, 200);
    {
        test::OnDesktop otherShown (other, { 600, 0 });
        ASSERT_TRUE (test::pumpUntil ([&] { return other.isShowing() && other.getScreenPosition() == juce::Point<int> (600, 0); }, 5000));

        ASSERT_TRUE (pressExtraButton ({ 700, 100 }, 9));
        EXPECT_EQ (tabs->getCurrentTabIndex(), 0);
    }

    ASSERT_TRUE (pressExtraButton (inCurrentTile (*tabs), 9));
    EXPECT_EQ (tabs->getCurrentTabIndex(), 1);
}

} // namespace
} // namespace orva
