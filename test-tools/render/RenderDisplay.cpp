#include "test-tools/render/RenderDisplay.h"

#include <initializer_list>

#include <X11/Xlib.h>

namespace orva::render
{

namespace
{

// The server forgets its atoms when its last client leaves.
struct AtomConnection
{
    ~AtomConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display = nullptr;
};

AtomConnection connection;

} // namespace

bool makeWindowManagerAtoms()
{
    if (connection.display == nullptr)
        connection.display = XOpenDisplay (nullptr);

    if (connection.display == nullptr)
        return false;

    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                        "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                        "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS" })
        XInternAtom (connection.display, name, False);

    XSync (connection.display, False);
    return true;
}

} // namespace orva::render
