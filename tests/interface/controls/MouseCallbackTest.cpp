// The mouse-callback panel under the framework's own mouse events on the
// test's X display: the event objects of each callback level, popup menus
// made from item texts (chosen with the menu's keys), and dragging inside a
// dragging area.

#include "interface/controls/MouseCallbackComponent.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTilePopup.h"
#include "tests/MessageLoop.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace orva
{
namespace
{

using Level = MouseCallbackComponent::CallbackLevel;

struct Recorder : public MouseCallbackComponent::Listener
{
    void mouseCallback (const juce::var& event) override { events.push_back (event); }

    /** One letter group per event: c clicked, u mouseUp, d doubleClick, r rightClick,
        h / - hover, x drag; "." for an event with none of them. */
    juce::String summary() const
    {
        juce::StringArray parts;

        for (auto& e : events)
        {
            juce::String s;
            const auto flag = [&] (const char* key, const char* letter) { if ((bool) e[key]) s << letter; };
            flag ("clicked", "c");
            flag ("mouseUp", "u");
            flag ("doubleClick", "d");
            flag ("rightClick", "r");

            if (e.hasProperty ("hover"))
                s << ((bool) e["hover"] ? "h" : "-");

            flag ("drag", "x");
            parts.add (s.isEmpty() ? "." : s);
        }

        return parts.joinIntoString (" ");
    }

    std::vector<juce::var> events;
};

/** A parent window on the desktop with the panel inside it. */
struct MouseCallbackOnScreen : ::testing::Test
{
    MouseCallbackOnScreen()
    {
        // The real pointer stays away from the windows (menus follow it).
        test::xdotool ({ "mousemove", "640", "600" });
        parent.setSize (300, 200);
        parent.addAndMakeVisible (panel);
        panel.setBounds (100, 80, 50, 40);
        panel.addMouseCallbackListener (&recorder);
        shown = std::make_unique<test::OnDesktop> (parent, juce::Point<int> (0, 0));
    }

    /** Menus close at once unless the program is the active one: a real
        click on the window (away from the panel) makes it so. */
    bool makeActive()
    {
        for (int attempt = 0; attempt < 4 && ! juce::Process::isForegroundProcess(); ++attempt)
        {
            test::xdotool ({ "mousemove", "5", "5" });
            test::pump (50);
            test::xdotool ({ "click", "1" });
            test::pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 1000);
        }

        test::xdotool ({ "mousemove", "640", "600" });
        test::pump (50);
        return juce::Process::isForegroundProcess();
    }

    /** A point of the panel in the parent window's coordinates. */
    juce::Point<float> at (float x, float y) const { return panel.getPosition().toFloat() + juce::Point<float> (x, y); }

    juce::Component parent;
    MouseCallbackComponent panel;
    Recorder recorder;
    std::unique_ptr<test::OnDesktop> shown;
    test::Mouse mouse { parent };
};

TEST_F (MouseCallbackOnScreen, EachCallbackLevelDeliversItsEventsWithItsKeys)
{
    struct Case
    {
        const char* level;
        const char* events;
        int numKeys;
    };

    // Gesture: enter and move, press, drag 3 px, drag 20 px, release, double
    // click, right click, leave.
    const Case cases[] = {
        { "No Callbacks", "", 0 },
        { "Context Menu", "", 0 },
        { "Clicks Only", "c u c u c u d cr ur", 12 },
        { "Clicks & Hover", "h ch uh ch uh ch uh dh crh urh -", 13 },
        { "Clicks, Hover & Dragging", "h ch h hx uhx ch uh ch uh dh crh urh -", 17 },
        { "All Callbacks", "h h h ch h hx uhx h ch uh ch uh dh crh urh -", 17 },
        { "no such level", "", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        recorder.events.clear();
        panel.setCallbackLevel (c.level);

        mouse.move (at (-20, 10));
        mouse.move (at (10, 10));
        mouse.move (at (12, 10));
        mouse.down (at (12, 10));
        mouse.drag (at (15, 10));
        mouse.drag (at (32, 14));
        mouse.up (at (32, 14));
        mouse.doubleClick (at (20, 20));
        mouse.click (at (20, 20), juce::ModifierKeys::rightButtonModifier);
        mouse.move (at (-20, 10));

        EXPECT_EQ (recorder.summary(), juce::String (c.events));

        for (auto& e : recorder.events)
            EXPECT_EQ (e.getDynamicObject()->getProperties().size(), c.numKeys);
    }
}

TEST_F (MouseCallbackOnScreen, EventValuesFollowThePressAndTheKeys)
{
    panel.setCallbackLevel ("Clicks, Hover & Dragging");

    mouse.move (at (12, 10));
    juce::ModifierKeys::currentModifiers = {};
    mouse.down (at (12.4f, 10.6f), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier
                                                       | juce::ModifierKeys::shiftModifier));
    mouse.drag (at (70, 5), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    mouse.up (at (70, 5));

    // enter, press, drag, release, exit (the release was outside)
    ASSERT_EQ (recorder.events.size(), 5u);
    EXPECT_FALSE ((bool) recorder.events[4]["hover"]);
    const auto& press = recorder.events[1];
    const auto& drag = recorder.events[2];

    EXPECT_EQ ((int) press["mouseDownX"], 12);
    EXPECT_EQ ((int) press["mouseDownY"], 11);
    EXPECT_TRUE ((bool) press["shiftDown"]);
    EXPECT_TRUE ((bool) press["cmdDown"]);
    EXPECT_TRUE ((bool) press["ctrlDown"]);
    EXPECT_FALSE ((bool) press["altDown"]);
    EXPECT_TRUE ((bool) press["insideDrag"]);
    EXPECT_FALSE ((bool) press["drag"]);

    EXPECT_EQ ((int) drag["x"], 70);
    EXPECT_EQ ((int) drag["y"], 5);
    EXPECT_EQ ((int) drag["dragX"], 58);
    EXPECT_EQ ((int) drag["dragY"], -6);
    EXPECT_TRUE ((bool) drag["altDown"]);
    EXPECT_FALSE ((bool) drag["ctrlDown"]);
    EXPECT_FALSE ((bool) drag["insideDrag"]);
    EXPECT_TRUE ((bool) drag["drag"]);
}

TEST_F (MouseCallbackOnScreen, ListenersAreWeakAndAddedOnce)
{
    panel.setCallbackLevel ("Clicks Only");
    auto second = std::make_unique<Recorder>();
    panel.addMouseCallbackListener (second.get());
    panel.addMouseCallbackListener (second.get());
    panel.addMouseCallbackListener (&recorder);

    mouse.click (at (5, 5));
    EXPECT_EQ (recorder.events.size(), 2u);
    EXPECT_EQ (second->events.size(), 2u);

    second.reset();
    mouse.click (at (5, 5));
    EXPECT_EQ (recorder.events.size(), 4u);

    panel.removeCallbackListener (&recorder);
    mouse.click (at (5, 5));
    EXPECT_EQ (recorder.events.size(), 4u);
}

//==============================================================================
/** The menu as text: "[header]", "|" for a separator, "text=result:itemText"
    for an entry ("-" marks a disabled one, "*" a ticked one), sub-menus as
    "name{...}". */
juce::String describe (const juce::PopupMenu& menu, const MouseCallbackComponent::PopupMenuContent& content)
{
    juce::StringArray parts;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSectionHeader)
            parts.add ("[" + item.text + "]");
        else if (item.isSeparator)
            parts.add ("|");
        else if (item.subMenu != nullptr)
            parts.add (item.text + (item.isTicked ? "*" : "") + "{" + describe (*item.subMenu, content) + "}");
        else
        {
            const auto entry = content.getEntry (item.itemID);
            parts.add ((item.isEnabled ? "" : "-") + item.text + (item.isTicked ? "*" : "") + "="
                       + juce::String (entry.result) + ":" + entry.itemText);
        }
    }

    return parts.joinIntoString (" ");
}

TEST (MouseCallbackPopupMenu, ItemTextsGiveEntriesIdsAndTexts)
{
    struct Case
    {
        juce::StringArray items;
        int selected;
        const char* menu;
    };

    const Case cases[] = {
        { { "A::x", "A::y", "B::z" }, 5, "A{x=1:A::x y=2:A::y} B{z=1:B::z}" },
        { { "A::x", "A::y", "B::z" }, 1, "A*{x=1:A::x y*=2:A::y} B{z=1:B::z}" },
        { { "**Head**", "one", "___", "two" }, 1, "[Head] one=1:one | two*=2:two" },
        { { "one", "%SKIP%", "three" }, 0, "one*=1:one three=3:three" },
        { { "~~off~~", "on" }, 0, "-off*=1:~~off~~ on=2:on" },
        // without a usable sub-menu the items are plain entries
        { { "::x", "y::" }, 3, "::x=1:::x y::=2:y::" },
        // with sub-menus, items without one are not shown
        { { "plain", "M::a", "::bad", "M::b" }, 5, "M{a=1:M::a b=2:M::b}" },
        { {}, 0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.items.joinIntoString (","));
        MouseCallbackComponent panel;
        panel.setPopupMenuItems (c.items);
        panel.setActivePopupItem (c.selected);
        const auto content = panel.createPopupMenu();
        EXPECT_EQ (describe (content.menu, content), juce::String (c.menu));
    }

    MouseCallbackComponent panel;
    EXPECT_EQ (panel.createPopupMenu().getEntry (0).result, 0);
    EXPECT_EQ (panel.createPopupMenu().getEntry (7).itemText, "");

    // Texts that aren't strict UTF-8 are repaired as they come in (a cut
    // sequence before "::" was read past its end).
    const auto bad = juce::String::fromUTF8 ("\xEF\xBF\xBD");
    panel.setActivePopupItem (-1);
    panel.setPopupMenuItems ({ juce::String::fromUTF8 ("\xD4::\xD4", 4), "ok", juce::String::fromUTF8 ("M::\xC0\xAF", 5) });
    EXPECT_EQ (panel.getPopupMenuItems(), juce::StringArray (bad + "::" + bad, "ok", "M::" + bad + bad));
    const auto content = panel.createPopupMenu();
    EXPECT_EQ (describe (content.menu, content), bad + "{" + bad + "=1:" + bad + "::" + bad + "} M{" + bad + bad + "=1:M::" + bad + bad + "}");
}

/** Sends the keys to the menu window in front (a sub-menu once it opened)
    while the menu is open; a menu still open 5 s after it showed is dismissed, so that a
    lost key fails the test instead of leaving the menu open. */
struct MenuKeys : private juce::Timer
{
    explicit MenuKeys (std::vector<int> keyCodes) : keys (std::move (keyCodes)) { startTimer (100); }

    void timerCallback() override
    {
        auto* menu = juce::Component::getCurrentlyModalComponent();

        if (menu == nullptr || ! menu->isShowing())
            return;

        if (startedAt == 0)
            startedAt = juce::Time::getMillisecondCounter();

        if (juce::Time::getMillisecondCounter() - startedAt > 5000)
        {
            juce::PopupMenu::dismissAllActiveMenus();
            return;
        }

        // All in one go: the menu's own timer drops a highlight the pointer is not over.
        for (; next < keys.size(); ++next)
            if (auto* front = juce::Component::getCurrentlyModalComponent())
                front->keyPressed (juce::KeyPress (keys[next]));
    }

    std::vector<int> keys;
    size_t next = 0;
    juce::uint32 startedAt = 0;
};

TEST_F (MouseCallbackOnScreen, PopupResultsReportTheChosenEntry)
{
    struct Case
    {
        juce::StringArray items;
        std::vector<int> keys;
        int result;
        const char* itemText;
    };

    using K = juce::KeyPress;
    const Case cases[] = {
        { { "A::x", "A::y", "B::z" }, { K::downKey, K::downKey, K::rightKey, K::returnKey }, 1, "B::z" },
        { { "A::x", "A::y", "B::z" }, { K::downKey, K::rightKey, K::downKey, K::returnKey }, 2, "A::y" },
        { { "**Head**", "one", "___", "two" }, { K::downKey, K::downKey, K::returnKey }, 2, "two" },
        { { "one", "%SKIP%", "three" }, { K::downKey, K::downKey, K::returnKey }, 3, "three" },
        { { "one", "two" }, { K::escapeKey }, 0, "" },
    };

    panel.setCallbackLevel ("Context Menu");
    ASSERT_TRUE (makeActive());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.items.joinIntoString (","));
        recorder.events.clear();
        panel.setPopupMenuItems (c.items);

        MenuKeys keys (c.keys);
        mouse.click (at (10, 10), juce::ModifierKeys::rightButtonModifier);
        EXPECT_TRUE (recorder.events.empty()) << "the menu answers later";

        // the chosen entry reaches the listeners once the menu closed
        ASSERT_TRUE (test::pumpUntil ([&] { return ! recorder.events.empty(); }, 10000));
        ASSERT_EQ (recorder.events.size(), 1u);
        const auto& r = recorder.events[0];
        EXPECT_EQ (r.getDynamicObject()->getProperties().size(), 3);
        EXPECT_TRUE ((bool) r["rightClick"]);
        EXPECT_EQ ((int) r["result"], c.result);
        EXPECT_EQ (r["itemText"].toString(), juce::String (c.itemText));
    }
}

TEST_F (MouseCallbackOnScreen, TheMenuOpensOnTheConfiguredButtonAndNotAtLevelZero)
{
    panel.setPopupMenuItems ({ "one", "two" });
    panel.setCallbackLevel ("Clicks Only");
    panel.setUseRightClickForPopup (false);
    ASSERT_TRUE (makeActive());

    {
        MenuKeys keys ({ juce::KeyPress::downKey, juce::KeyPress::returnKey });
        mouse.click (at (10, 10));
        ASSERT_TRUE (test::pumpUntil ([&] { return recorder.events.size() >= 2u; }, 10000));
    }

    // The press opened the menu and went no further; the release still goes
    // out, at once, and the chosen entry once the menu closed.
    ASSERT_EQ (recorder.events.size(), 2u);
    EXPECT_TRUE ((bool) recorder.events[0]["mouseUp"]);
    EXPECT_EQ ((int) recorder.events[1]["result"], 1);
    EXPECT_FALSE ((bool) recorder.events[1]["rightClick"]);

    // The other button gives clicks.
    recorder.events.clear();
    mouse.click (at (10, 10), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (recorder.summary(), "cr ur");

    // With the learn menu enabled a right-click belongs to it alone.
    recorder.events.clear();
    panel.setEnableLearnMenu (true);
    mouse.click (at (10, 10), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (recorder.summary(), "ur");
    panel.setEnableLearnMenu (false);

    // At level 0 no menu opens (a menu would wait here for keys that never come).
    recorder.events.clear();
    panel.setCallbackLevel ("No Callbacks");
    mouse.click (at (10, 10));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_TRUE (recorder.events.empty());
}

//==============================================================================
struct BoundsRecorder : public MouseCallbackComponent::RectangleConstrainer::Listener
{
    void boundsChanged (const juce::Rectangle<int>& b) override { bounds.push_back (b); }
    std::vector<juce::Rectangle<int>> bounds;
};

TEST_F (MouseCallbackOnScreen, DragsStayInsideTheDraggingArea)
{
    struct Case
    {
        juce::Rectangle<int> area;
        juce::Point<float> by;
        juce::Point<int> arrivesAt;
    };

    const Case cases[] = {
        { { 20, 20, 200, 150 }, { -200, -200 }, { 20, 20 } },
        { { 20, 20, 200, 150 }, { 500, 500 }, { 170, 130 } },
        { { 20, 20, 200, 150 }, { 30, -20 }, { 130, 60 } },
        // the bottom and right edges win over the top and left ones
        { { 20, 20, 30, 20 }, { 5, 5 }, { 0, 0 } },
        // an area whose edges lie beyond any number
        { { 1, 1, std::numeric_limits<int>::max(), std::numeric_limits<int>::max() }, { -200, -200 }, { 1, 1 } },
        // an area without width leaves drags unconstrained
        { { 20, 20, 0, 150 }, { -150, 30 }, { -50, 110 } },
    };

    panel.setDraggingEnabled (true);
    panel.setCallbackLevel ("Clicks, Hover & Dragging");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.area.toString());
        BoundsRecorder listener;
        panel.setBounds (100, 80, 50, 40);
        panel.setDraggingArea (c.area, &listener);
        recorder.events.clear();

        const auto from = at (10, 10);
        mouse.dragFromTo (from, from + c.by);

        EXPECT_EQ (panel.getPosition(), c.arrivesAt);
        ASSERT_FALSE (listener.bounds.empty());
        EXPECT_EQ (listener.bounds.back(), panel.getBounds());
        EXPECT_FALSE (panel.isAlwaysOnTop());
        EXPECT_TRUE (recorder.summary().contains ("x"));
        panel.getConstrainer().removeListener (&listener);
    }

    // Without dragging allowed the panel stays put.
    panel.setDraggingEnabled (false);
    panel.setBounds (100, 80, 50, 40);
    mouse.dragFromTo (at (10, 10), at (60, 60));
    EXPECT_EQ (panel.getPosition(), juce::Point<int> (100, 80));
}

//==============================================================================
TEST (MouseCallbackTilePopup, APressTogglesTheFloatingTilePopup)
{
    test::xdotool ({ "mousemove", "1200", "1000" });
    FloatingTile root (nullptr, nullptr);
    root.setSize (600, 400);
    ASSERT_TRUE (root.loadFromJSON (R"({"Type": "Spacer"})"));

    MouseCallbackComponent panel;
    root.addAndMakeVisible (panel);
    panel.setBounds (50, 50, 60, 30);
    panel.setPopupData (juce::JSON::parse (R"({"Type": "Spacer", "Title": "Shown"})"), { 30, 30, 200, 120 });

    test::OnDesktop shown (root, { 0, 0 });
    test::Mouse mouse (root);
    const juce::Point<float> onPanel (60, 60);

    // Level 0 opens nothing.
    mouse.click (onPanel);
    EXPECT_EQ (root.getCurrentFloatingTilePopup(), nullptr);

    struct Case
    {
        const char* level;
        bool shown;
    };

    // Each press toggles it, from the level "Context Menu" on.
    const Case cases[] = { { "Context Menu", true }, { "Context Menu", false }, { "All Callbacks", true }, { "Clicks Only", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        panel.setCallbackLevel (c.level);
        mouse.click (onPanel);
        EXPECT_EQ (root.getCurrentFloatingTilePopup() != nullptr, c.shown);
        EXPECT_EQ (panel.getCurrentPopup(), root.getCurrentFloatingTilePopup());
    }

    mouse.click (onPanel);
    auto* popup = root.getCurrentFloatingTilePopup();
    ASSERT_NE (popup, nullptr);
    auto* tile = dynamic_cast<FloatingTile*> (popup->getContent());
    ASSERT_NE (tile, nullptr);
    EXPECT_EQ (tile->getName(), "Shown");
    EXPECT_EQ (tile->getWidth(), 200);
    EXPECT_EQ (tile->getHeight(), 120);
    EXPECT_FALSE (tile->isOpaque());
    EXPECT_EQ (popup->getAttachedComponent(), &panel);

    // A panel inside a tile popup opens none of its own.
    auto* inner = new MouseCallbackComponent();
    inner->setSize (80, 40);
    inner->setCallbackLevel ("Clicks Only");
    inner->setPopupData (juce::JSON::parse (R"({"Type": "Spacer", "Title": "Inner"})"), { 0, 0, 100, 100 });
    Recorder innerEvents;
    inner->addMouseCallbackListener (&innerEvents);
    popup = root.showComponentInRootPopup (inner, &panel, { 0, 0 });
    ASSERT_NE (popup, nullptr);
    mouse.click (root.getLocalPoint (inner, juce::Point<float> (10, 10)));
    EXPECT_EQ (innerEvents.summary(), "c u");
    EXPECT_EQ (root.getCurrentFloatingTilePopup(), popup);
    EXPECT_EQ (popup->getContent(), inner);
    EXPECT_EQ (inner->getCurrentPopup(), nullptr);

    // A description that is no object shows nothing.
    root.showComponentInRootPopup (nullptr, nullptr, {});
    panel.setPopupData ("Spacer", { 0, 0, 100, 100 });
    mouse.click (onPanel);
    EXPECT_EQ (root.getCurrentFloatingTilePopup(), nullptr);
}

} // namespace
} // namespace orva
