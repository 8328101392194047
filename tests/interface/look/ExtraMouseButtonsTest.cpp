// Presses of real X buttons (xdotool) on the test's own X display, with a
// window of ours at the top left corner of the screen (no window manager
// runs, so screen and window coordinates agree).

#include "interface/look/ExtraMouseButtons.h"
#include "tests/MessageLoop.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

// After every framework header: the X headers define names the framework uses.
#include <X11/Xlib.h>

namespace orva
{
namespace
{

using Button = platform::ExtraMouseButtons::Button;

struct Probe : platform::ExtraMouseButtons::Listener
{
    struct Press
    {
        juce::Component* target = nullptr;
        Button button = Button::back;
    };

    void extraMouseButtonPressed (juce::Component& target, Button button) override
    {
        presses.push_back ({ &target, button });

        if (onPress)
            onPress();
    }

    std::vector<Press> presses;
    std::function<void()> onPress;
};

/** Two halves side by side, 200 px each. */
struct Halves : juce::Component
{
    Halves()
    {
        addAndMakeVisible (left);
        addAndMakeVisible (right);
        setSize (400, 200);
    }

    void resized() override
    {
        left.setBounds (0, 0, 200, 200);
        right.setBounds (200, 0, 200, 200);
    }

    juce::Component left, right;
};

/** Logs kept while it lives. */
struct CapturedLog : juce::Logger
{
    CapturedLog() { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

struct ExtraButtonsOnScreen : ::testing::Test
{
    void SetUp() override
    {
        test::makeWindowManagerAtoms();
        platform::ExtraMouseButtons::addListener (&probe);
        ASSERT_TRUE (platform::ExtraMouseButtons::isReceiving());
        show (halves, { 0, 0 });
    }

    void TearDown() override
    {
        test::xdotool ({ "mousemove", "1200", "1000" });
        platform::ExtraMouseButtons::removeListener (&probe);
        shown.clear();
    }

    void show (juce::Component& c, juce::Point<int> topLeft)
    {
        shown.add (new test::OnDesktop (c, topLeft));
        ASSERT_TRUE (test::pumpUntil ([&] { return c.isShowing() && c.getScreenPosition() == topLeft; }, 5000));
    }

    /** Clicks the X button at p (screen pixels). A back or forward press is
        then awaited (5 s at the most) until the service has read it, ours or
        not: it finds its target where the pointer is when it reads the press,
        so the pointer stays until then. A lost press is sent again, at most
        twice. */
    static bool press (juce::Point<int> p, int button)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (! test::xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) }))
                return false;

            const auto read = platform::ExtraMouseButtons::getNumPressesRead();

            if (! test::xdotool ({ "click", juce::String (button) }))
                return false;

            if (button != 8 && button != 9)
                return true;

            if (test::pumpUntil ([&] { return platform::ExtraMouseButtons::getNumPressesRead() > read; }, 5000))
                return platform::ExtraMouseButtons::getNumPressesRead() == read + 1;
        }

        return false;
    }

    /** The width of the component's window, read from the server. */
    static int windowWidth (juce::Component& c)
    {
        auto* display = XOpenDisplay (nullptr);
        auto* peer = c.getPeer();
        XWindowAttributes a {};

        if (display != nullptr && peer != nullptr)
            XGetWindowAttributes (display, (Window) (juce::pointer_sized_uint) peer->getNativeHandle(), &a);

        if (display != nullptr)
            XCloseDisplay (display);

        return a.width;
    }

    Probe probe;
    Halves halves;
    juce::Component other; // a second window of ours
    juce::OwnedArray<test::OnDesktop> shown;
};

TEST_F (ExtraButtonsOnScreen, BackAndForwardReachTheComponentUnderThePointer)
{
    struct Case
    {
        juce::Point<int> at;
        int button;
        juce::Component* target;
        Button heard;
    };

    const Case cases[] = {
        { { 50, 50 }, 9, &halves.left, Button::forward },
        { { 350, 150 }, 8, &halves.right, Button::back },
        { { 199, 10 }, 8, &halves.left, Button::back },
        { { 200, 10 }, 9, &halves.right, Button::forward },
    };

    for (const auto& c : cases)
    {
        const auto before = probe.presses.size();
        ASSERT_TRUE (press (c.at, c.button)) << c.at.toString() << " button " << c.button;
        ASSERT_EQ (probe.presses.size(), before + 1) << c.at.toString();
        EXPECT_EQ (probe.presses.back().target, c.target) << c.at.toString();
        EXPECT_EQ (probe.presses.back().button, c.heard) << c.at.toString();
    }

    // every other button is left to the framework: a forward press at the
    // same place after it is the only one heard
    for (int other : { 1, 2, 3, 4, 5 })
    {
        const auto before = probe.presses.size();
        ASSERT_TRUE (press ({ 300, 50 }, other));
        ASSERT_TRUE (press ({ 300, 50 }, 9)) << "after button " << other;
        ASSERT_EQ (probe.presses.size(), before + 1) << "after button " << other;
        EXPECT_EQ (probe.presses.back().button, Button::forward) << "after button " << other;
    }
}

TEST_F (ExtraButtonsOnScreen, PressesOverOtherWindowsAreNotOurs)
{
    // a window of another program over the left half, one of ours right of
    // the halves
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto foreign = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 200, 200, 0, 0, 0);
    XMapRaised (display, foreign);
    XSync (display, False);
    const bool mapped = test::pumpUntil ([&] {
        XWindowAttributes a {};
        return XGetWindowAttributes (display, foreign, &a) != 0 && a.map_state == IsViewable;
    }, 5000);

    other.setSize (100, 100);
    show (other, { 500, 0 });

    const bool pressed = mapped && press ({ 50, 50 }, 9);
    const auto heardOverForeign = probe.presses.size();

    XDestroyWindow (display, foreign);
    XCloseDisplay (display);

    ASSERT_TRUE (mapped);
    ASSERT_TRUE (pressed);
    EXPECT_EQ (heardOverForeign, 0u);

    ASSERT_TRUE (press ({ 550, 50 }, 9));
    ASSERT_EQ (probe.presses.size(), 1u);
    EXPECT_EQ (probe.presses[0].target, &other);

    // the window of the other program gone, the left half is ours again
    ASSERT_TRUE (press ({ 50, 50 }, 8));
    ASSERT_EQ (probe.presses.size(), 2u);
    EXPECT_EQ (probe.presses[1].target, &halves.left);
}

TEST_F (ExtraButtonsOnScreen, AModalComponentBlocksPressesBehindIt)
{
    auto& dialog = other;
    dialog.setSize (100, 100);
    show (dialog, { 500, 0 });
    dialog.enterModalState (false);

    ASSERT_TRUE (press ({ 50, 50 }, 9));
    EXPECT_TRUE (probe.presses.empty());
    ASSERT_TRUE (press ({ 550, 50 }, 9));
    ASSERT_EQ (probe.presses.size(), 1u);
    EXPECT_EQ (probe.presses[0].target, &dialog);

    dialog.exitModalState (0);
    ASSERT_TRUE (press ({ 50, 50 }, 9));
    ASSERT_EQ (probe.presses.size(), 2u);
    EXPECT_EQ (probe.presses[1].target, &halves.left);
}

TEST_F (ExtraButtonsOnScreen, PositionsFollowTheDesktopScale)
{
    // shown at twice the scale, the halves cover 800 x 400 pixels of the
    // screen: x 300 is inside the left half
    shown.clear();
    juce::Desktop::getInstance().setGlobalScaleFactor (2.0f);
    show (halves, { 0, 0 });
    const auto width = windowWidth (halves);
    const bool pressed = width == 800 && press ({ 300, 100 }, 9);

    shown.clear();
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);

    ASSERT_EQ (width, 800);
    ASSERT_TRUE (pressed);
    ASSERT_EQ (probe.presses.size(), 1u);
    EXPECT_EQ (probe.presses[0].target, &halves.left);
}

TEST_F (ExtraButtonsOnScreen, AListenerMayRemoveItselfAndDeleteTheWindow)
{
    // the last listener leaves while a press is delivered: the connection
    // closes after it, and a listener added then opens a new one
    auto window = std::make_unique<Halves>();
    show (*window, { 500, 0 });
    platform::ExtraMouseButtons::removeListener (&probe);

    Probe leaving;
    leaving.onPress = [&] {
        platform::ExtraMouseButtons::removeListener (&leaving);
        shown.removeLast();
        window.reset();
    };
    platform::ExtraMouseButtons::addListener (&leaving);

    ASSERT_TRUE (press ({ 550, 50 }, 9));
    ASSERT_EQ (leaving.presses.size(), 1u);
    EXPECT_EQ (window, nullptr);
    EXPECT_FALSE (platform::ExtraMouseButtons::isReceiving());

    platform::ExtraMouseButtons::addListener (&probe);
    ASSERT_TRUE (platform::ExtraMouseButtons::isReceiving());
    ASSERT_TRUE (press ({ 50, 50 }, 8));
    ASSERT_EQ (probe.presses.size(), 1u);
    EXPECT_EQ (probe.presses[0].target, &halves.left);
}

TEST (ExtraMouseButtons, ReceivesOnlyWhileSomebodyListens)
{
    Probe a, b;
    EXPECT_FALSE (platform::ExtraMouseButtons::isReceiving());

    platform::ExtraMouseButtons::addListener (&a);
    EXPECT_TRUE (platform::ExtraMouseButtons::isReceiving());
    platform::ExtraMouseButtons::addListener (&b);
    platform::ExtraMouseButtons::addListener (&a);
    platform::ExtraMouseButtons::removeListener (&a);
    EXPECT_TRUE (platform::ExtraMouseButtons::isReceiving());
    platform::ExtraMouseButtons::removeListener (&b);
    EXPECT_FALSE (platform::ExtraMouseButtons::isReceiving());

    // removing one that never listened does nothing
    platform::ExtraMouseButtons::removeListener (&a);
    EXPECT_FALSE (platform::ExtraMouseButtons::isReceiving());
}

TEST (ExtraMouseButtons, WithoutADisplayNothingIsReceivedAndThatIsLoggedOnce)
{
    const juce::String display (std::getenv ("DISPLAY"));
    CapturedLog log;
    Probe a;

    setenv ("DISPLAY", ":4093", 1);

    for (int round = 0; round < 2; ++round)
    {
        platform::ExtraMouseButtons::addListener (&a);
        EXPECT_FALSE (platform::ExtraMouseButtons::isReceiving());
        platform::ExtraMouseButtons::removeListener (&a);
    }

    setenv ("DISPLAY", display.toRawUTF8(), 1);
    ASSERT_EQ (log.lines.size(), 1) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (log.lines[0].contains ("no X display")) << log.lines[0];

    // the display back: the next listener receives
    platform::ExtraMouseButtons::addListener (&a);
    EXPECT_TRUE (platform::ExtraMouseButtons::isReceiving());
    platform::ExtraMouseButtons::removeListener (&a);
    EXPECT_EQ (log.lines.size(), 1);
}

} // namespace
} // namespace orva
