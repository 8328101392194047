#pragma once

// Top-level windows of other programs on the X display the test runs on:
// found by name and read back from the server. Include after the framework's
// headers (the X headers define names the framework uses).

#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace orva::test
{

/** What a click on a window's close button sends: WM_DELETE_WINDOW. */
inline void sendCloseRequest (Display* display, Window window)
{
    XEvent ev {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &ev);
    XFlush (display);
}

struct TopLevelWindow
{
    Window id = 0;
    int width = 0;
    int height = 0;
};

/** The viewable top-level window whose name is title (no window manager runs,
    so top-level windows are children of the root), or an id of 0. */
inline TopLevelWindow findTopLevelWindow (Display* display, const char* title)
{
    TopLevelWindow result;
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int numChildren = 0;

    if (XQueryTree (display, DefaultRootWindow (display), &rootReturn, &parent, &children, &numChildren) == 0)
        return result;

    for (unsigned int i = 0; i < numChildren && result.id == 0; ++i)
    {
        XTextProperty name {};

        if (XGetWMName (display, children[i], &name) == 0 || name.value == nullptr)
            continue;

        const bool matches = name.format == 8
                          && name.nitems == std::strlen (title)
                          && std::memcmp (name.value, title, name.nitems) == 0;
        XFree (name.value);

        XWindowAttributes attributes {};

        if (matches && XGetWindowAttributes (display, children[i], &attributes) != 0
            && attributes.map_state == IsViewable)
            result = { children[i], attributes.width, attributes.height };
    }

    if (children != nullptr)
        XFree (children);

    return result;
}

/** What the window shows now, read from the server (a 24-bit true-colour
    screen); an invalid image when it can't be read. */
inline juce::Image captureWindow (Display* display, Window window)
{
    XWindowAttributes attributes {};

    if (window == 0 || XGetWindowAttributes (display, window, &attributes) == 0
        || attributes.width <= 0 || attributes.height <= 0)
        return {};

    XSync (display, False);
    auto* x = XGetImage (display, window, 0, 0, (unsigned int) attributes.width, (unsigned int) attributes.height,
                         AllPlanes, ZPixmap);

    if (x == nullptr)
        return {};

    juce::Image result (juce::Image::RGB, attributes.width, attributes.height, false, juce::SoftwareImageType());

    for (int py = 0; py < attributes.height; ++py)
    {
        for (int px = 0; px < attributes.width; ++px)
        {
            const auto pixel = XGetPixel (x, px, py);
            result.setPixelAt (px, py, juce::Colour ((juce::uint8) ((pixel & x->red_mask) >> 16),
                                                     (juce::uint8) ((pixel & x->green_mask) >> 8),
                                                     (juce::uint8) (pixel & x->blue_mask)));
        }
    }

    XDestroyImage (x);
    return result;
}

/** Two captures equal pixel for pixel. */
inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

} // namespace orva::test
