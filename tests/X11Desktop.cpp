#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"
#include "tests/MessageLoop.h"

// After every framework header: the X headers define names the framework uses.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orva::test
{

namespace
{

/** The connection that made the atoms, open until the program ends: the
    server forgets its atoms when its last client leaves. */
struct AtomMaker
{
    AtomMaker()
    {
        // No window manager runs, so the atoms it would have made are made
        // here; the framework only looks them up and fails on missing ones.
        display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                            "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS" })
            XInternAtom (display, name, False);

        XSync (display, False);
    }

    ~AtomMaker()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display = nullptr;
};

AtomMaker& getAtomMaker()
{
    static AtomMaker maker;
    return maker;
}

// Before the framework opens the display: it looks the atoms up once then.
const bool atomsMadeBeforeMain = (getAtomMaker(), true);

} // namespace

void makeWindowManagerAtoms()
{
    getAtomMaker();
}

bool hasDisplay()
{
    return getAtomMaker().display != nullptr;
}

juce::Image captureComponent (juce::Component& c)
{
    orva::test::pump (300);

    auto* peer = c.getPeer();

    if (peer == nullptr)
        return {};

    // Painted now, not when the repaint timer comes round: a slow machine may not have got there yet.
    peer->performAnyPendingRepaintsNow();

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    const auto area = peer->getComponent().getLocalArea (&c, c.getLocalBounds());
    XSync (display, False);
    auto* x = XGetImage (display, (Window) peer->getNativeHandle(), area.getX(), area.getY(),
                         (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
    juce::Image result;

    if (x != nullptr)
    {
        result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());

        for (int py = 0; py < area.getHeight(); ++py)
        {
            for (int px = 0; px < area.getWidth(); ++px)
            {
                const auto pixel = XGetPixel (x, px, py);
                result.setPixelAt (px, py, juce::Colour ((juce::uint8) ((pixel & x->red_mask) >> 16),
                                                         (juce::uint8) ((pixel & x->green_mask) >> 8),
                                                         (juce::uint8) (pixel & x->blue_mask)));
            }
        }

        XDestroyImage (x);
    }

    XCloseDisplay (display);
    return result;
}

} // namespace orva::test
