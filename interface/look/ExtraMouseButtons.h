#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva
{
namespace platform
{

/** Presses of the back and forward mouse buttons (X buttons 8 and 9) over our
    windows, which the framework never delivers to components.

    While at least one listener is registered, a connection of its own to the X
    server receives the raw button presses of the pointer (XInput 2.1 or later,
    selected on the root window, so the framework's own event selection and
    grabs are untouched). A press is ours when the pointer is over one of our
    windows and no window of another program covers it there; the listeners
    then hear the component under the pointer, as a normal click would find it.
    Raw presses carry no position: the pointer is where it is when the press
    is read, a moment after it happened.

    Without a display or without XInput 2.1 nothing is delivered; this is
    logged once. Message thread only (the listeners are called there too). */
class ExtraMouseButtons
{
public:
    enum class Button
    {
        back,
        forward
    };

    struct Listener
    {
        virtual ~Listener() = default;

        /** target: the component under the pointer (not blocked by a modal
            component). A listener may delete components, itself included. */
        virtual void extraMouseButtonPressed (juce::Component& target, Button button) = 0;
    };

    /** The first listener opens the connection. Adding one twice, or from
        another thread than the message thread, does nothing. */
    static void addListener (Listener* listener);

    /** The last listener closes the connection. */
    static void removeListener (Listener* listener);

    /** True while a connection receives the presses. */
    static bool isReceiving();

    /** How many back and forward presses were read from the server, ours or
        not, since the program started. */
    static int getNumPressesRead();

    ExtraMouseButtons() = delete;
};

} // namespace platform
} // namespace orva
