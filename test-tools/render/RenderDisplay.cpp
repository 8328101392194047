#include "test-tools/render/RenderDisplay.h"

#include <initializer_list>

#include <dlfcn.h>
#include <X11/Xlib.h>

namespace orva::render
{

namespace
{

// Opened at run time, as the framework opens it: a library the program
// starts with would be opened once more by the plug-in's own framework.
struct X11Library
{
    X11Library()
    {
        handle = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

        if (handle == nullptr)
            return;

        openDisplay = reinterpret_cast<decltype (openDisplay)> (::dlsym (handle, "XOpenDisplay"));
        internAtom = reinterpret_cast<decltype (internAtom)> (::dlsym (handle, "XInternAtom"));
        sync = reinterpret_cast<decltype (sync)> (::dlsym (handle, "XSync"));
    }

    // The server forgets its atoms when its last client leaves: the connection
    // stays open until the program ends. The library stays loaded too: its
    // locale data, which the framework's window titles make, stays reachable.

    bool isComplete() const noexcept { return openDisplay != nullptr && internAtom != nullptr && sync != nullptr; }

    void* handle = nullptr;
    Display* (*openDisplay) (const char*) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    int (*sync) (Display*, Bool) = nullptr;
    Display* display = nullptr;
};

} // namespace

bool makeWindowManagerAtoms()
{
    static X11Library x11;

    if (! x11.isComplete())
        return false;

    if (x11.display == nullptr)
        x11.display = x11.openDisplay (nullptr);

    if (x11.display == nullptr)
        return false;

    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                        "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                        "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS" })
        x11.internAtom (x11.display, name, False);

    x11.sync (x11.display, False);
    return true;
}

} // namespace orva::render
