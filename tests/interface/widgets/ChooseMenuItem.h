#pragma once

// Real clicks through xdotool on the test's X display, and a chooser that
// clicks an item of the open menu.

#include "tests/MessageLoop.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <functional>

namespace orva::test
{

/** Moves the X pointer there and presses and releases the button (1 left, 3 right). */
inline bool clickAt (juce::Point<int> p, int button = 1, const juce::String& heldKey = {})
{
    auto ok = xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
    pump (50);

    if (heldKey.isNotEmpty())
        ok = ok && xdotool ({ "keydown", heldKey });

    ok = ok && xdotool ({ "click", juce::String (button) });

    if (heldKey.isNotEmpty())
        ok = xdotool ({ "keyup", heldKey }) && ok;

    return ok;
}

/** While a menu is open (the test's message loop runs),
    clicks the entry picked by pick(menu window) 400 ms after it showed.

    A menu ignores a click right after it opened, so the click is sent again,
    but only once the earlier one has arrived (its button release was seen)
    and the menu is still open; a click still on its way on a loaded server
    would otherwise land on whatever lies under the menu once it closed. A
    click not seen after 6 s counts as lost; a menu still open after 12 s is
    dismissed, so a lost click fails the test instead of leaving the menu
    open. */
struct ChooseMenuItem : public juce::Timer,
                        private juce::MouseListener
{
    using Picker = std::function<juce::Component* (juce::Component& menu)>;

    explicit ChooseMenuItem (Picker p) : pick (std::move (p))
    {
        juce::Desktop::getInstance().addGlobalMouseListener (this);
        startTimer (50);
    }

    ~ChooseMenuItem() override { juce::Desktop::getInstance().removeGlobalMouseListener (this); }

    /** The item component at the index of the top menu. */
    static ChooseMenuItem atIndex (int index)
    {
        return ChooseMenuItem ([index] (juce::Component& m) { return index < m.getNumChildComponents() ? m.getChildComponent (index) : nullptr; });
    }

    void timerCallback() override
    {
        if (busy)
            return;

        const juce::ScopedValueSetter<bool> inside (busy, true);
        auto* menu = juce::Component::getCurrentlyModalComponent();
        const auto now = juce::Time::getMillisecondCounter();

        if (menu == nullptr || menu->getPeer() == nullptr || ! menu->isShowing())
        {
            shownMenu = nullptr;
            return;
        }

        if (menu != shownMenu.getComponent())
        {
            shownMenu = menu;
            shownAt = now;
            clickedAt = 0;
            numItems = menu->getNumChildComponents();
            return;
        }

        if (now - shownAt > 12000)
        {
            juce::PopupMenu::dismissAllActiveMenus();
            return;
        }

        const bool earlierClickArrived = numReleases > releasesAtClick && now - releasedAt > 300;

        if (now - shownAt > 400 && (clickedAt == 0 || earlierClickArrived || now - clickedAt > 6000))
        {
            if (auto* item = pick (*menu))
            {
                // Until the server has mapped the menu's window where it
                // belongs, a click there goes to the window under it.
                if (! pointerIsOver (*menu, item->getScreenBounds().getCentre()))
                    return;

                clickedAt = now;
                releasesAtClick = numReleases;
                clickAt (item->getScreenBounds().getCentre());
            }
        }
    }

    Picker pick;
    bool busy = false;
    int numItems = 0;
    juce::uint32 shownAt = 0, clickedAt = 0;
    juce::Component::SafePointer<juce::Component> shownMenu;

private:
    /** Moves the X pointer there; true when the window under it is the menu's. */
    static bool pointerIsOver (juce::Component& menu, juce::Point<int> p)
    {
        const auto id = windowIdOf (menu);
        juce::ChildProcess query;

        if (id.isEmpty() || ! xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) })
            || ! query.start ("xdotool getmouselocation"))
            return false;

        // "x:10 y:20 screen:0 window:12345"
        const auto text = query.readAllProcessOutput();
        return text.fromFirstOccurrenceOf ("window:", false, false).trim() == id;
    }

    void mouseUp (const juce::MouseEvent&) override
    {
        ++numReleases;
        releasedAt = juce::Time::getMillisecondCounter();
    }

    int numReleases = 0, releasesAtClick = 0;
    juce::uint32 releasedAt = 0;
};

} // namespace orva::test
