#pragma once

// Components on the desktop of the X display the test runs on, driven by the
// framework's own mouse events (through the window's peer, as the operating
// system's events arrive).

#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/MessageLoop.h"

namespace orva::test
{

/** Runs xdotool with the arguments (a minute at the most: a loaded machine
    may take seconds to start a process); false, with the reason written to
    the log, when it fails. */
inline bool xdotool (const juce::StringArray& args)
{
    juce::ChildProcess p;
    juce::StringArray command ("xdotool");
    command.addArray (args);

    if (! p.start (command))
    {
        juce::Logger::writeToLog ("xdotool " + args.joinIntoString (" ") + ": did not start");
        return false;
    }

    if (! p.waitForProcessToFinish (60000))
    {
        p.kill();
        juce::Logger::writeToLog ("xdotool " + args.joinIntoString (" ") + ": no end within a minute");
        return false;
    }

    const auto code = p.getExitCode();

    if (code != 0)
        juce::Logger::writeToLog ("xdotool " + args.joinIntoString (" ") + ": exit code " + juce::String (code));

    return code == 0;
}

/** The X window id of the component's window; empty when it has none. */
inline juce::String windowIdOf (juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer == nullptr ? juce::String() : juce::String ((juce::int64) (juce::pointer_sized_int) peer->getNativeHandle());
}

/** Gives the window the keyboard focus; a window the server has not mapped
    yet refuses it, so this asks again, every 50 ms of pumped messages, for
    the attempts given. */
inline bool focusWindow (juce::Component& window, int attempts = 40)
{
    const auto id = windowIdOf (window);

    for (int attempt = 0; id.isNotEmpty() && attempt < attempts; ++attempt)
    {
        juce::ChildProcess query;

        if (xdotool ({ "windowfocus", id }) && query.start ("xdotool getwindowfocus")
            && query.readAllProcessOutput().trim() == id)
            return true;

        pump (50);
    }

    return false;
}

/** Makes the atoms a window manager would have made (none runs here). X11Desktop.cpp. */
void makeWindowManagerAtoms();

/** Whether an X display is there to open windows on (ctest runs the tests
    that need one on a server of their own). A test that needs one skips
    itself without: GTEST_SKIP() << test::noDisplay. X11Desktop.cpp. */
bool hasDisplay();
inline constexpr const char* noDisplay = "needs an X display: run it under tests/run-on-display.sh";

/** Shows the component as a window of its own at a fixed place while it lives. */
struct OnDesktop
{
    OnDesktop (juce::Component& c, juce::Point<int> topLeft = { 40, 40 }) : component (c)
    {
        makeWindowManagerAtoms();
        component.setTopLeftPosition (topLeft);
        component.addToDesktop (0);
        component.setVisible (true);
        orva::test::pump (200);
    }

    ~OnDesktop() { component.removeFromDesktop(); }

    juce::Component& component;
};

/** Mouse events in a desktop component's coordinates. Separate clicks are a
    second apart, so none of them counts as a double click. */
struct Mouse
{
    explicit Mouse (juce::Component& c) : component (c) {}

    void move (juce::Point<float> p) { send (p, {}, 10); }
    void down (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) { send (p, mods, 10); }
    void drag (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) { send (p, mods, 10); }
    /** Releases the buttons; held keys stay down. */
    void up (juce::Point<float> p, juce::ModifierKeys keys = {}) { send (p, keys.withoutMouseButtons(), 10); }

    void click (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        time += 1000;
        move (p);
        down (p, mods);
        up (p, mods);
    }

    void dragFromTo (juce::Point<float> from, juce::Point<float> to,
                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int steps = 4)
    {
        time += 1000;
        move (from);
        down (from, mods);

        for (int i = 1; i <= steps; ++i)
            drag (from + (to - from) * ((float) i / (float) steps), mods);

        up (to, mods);
    }

    void doubleClick (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        time += 1000;
        move (p);
        down (p, mods);
        up (p, mods);
        down (p, mods);
        up (p, mods);
    }

    void wheel (juce::Point<float> p, float deltaY)
    {
        time += 1000;
        move (p);
        juce::ModifierKeys::currentModifiers = {};
        juce::MouseWheelDetails w;
        w.deltaX = 0.0f;
        w.deltaY = deltaY;
        w.isReversed = false;
        w.isSmooth = false;
        w.isInertial = false;
        component.getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, p, time, w);
    }

    juce::Component& component;
    juce::int64 time = 100000;

private:
    void send (juce::Point<float> p, juce::ModifierKeys mods, int advance)
    {
        time += advance;

        // The framework takes the keys from its global state, the buttons from the event.
        juce::ModifierKeys::currentModifiers = mods;
        component.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                               juce::MouseInputSource::defaultPressure,
                                               juce::MouseInputSource::defaultOrientation, time);
    }
};

} // namespace orva::test
