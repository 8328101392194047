#include "interface/look/ExtraMouseButtons.h"

// After every framework header: the X headers define names the framework uses.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <utility>

namespace orva
{
namespace platform
{

namespace
{

constexpr int backButton = 8;
constexpr int forwardButton = 9;

// Events read from the connection in one go; more wait for the next round.
constexpr int maxEventsPerRound = 256;

// Windows are nested only a few levels deep; a deeper chain is not followed.
constexpr int maxWindowDepth = 32;

bool failureLogged = false;
int numPressesRead = 0;

void logFailureOnce (const juce::String& reason)
{
    if (! std::exchange (failureLogged, true))
        juce::Logger::writeToLog ("Back and forward mouse buttons are not available: " + reason);
}

/** Errors of our own connection (a window that went away while it was
    queried) end in a flag instead of Xlib's default handler, which ends the
    process; errors of other connections go on to the handler before. */
class ScopedErrorTrap
{
public:
    explicit ScopedErrorTrap (Display* d) : display (d)
    {
        trapped = d;
        failed = false;
        previous = XSetErrorHandler (handle);
    }

    ~ScopedErrorTrap()
    {
        XSync (display, False);
        XSetErrorHandler (previous);
        trapped = nullptr;
    }

    bool hasFailed() const noexcept { return failed; }

private:
    static int handle (Display* d, XErrorEvent* e)
    {
        if (d == trapped)
        {
            failed = true;
            return 0;
        }

        return previous != nullptr ? previous (d, e) : 0;
    }

    Display* display;

    static inline Display* trapped = nullptr;
    static inline XErrorHandler previous = nullptr;
    static inline bool failed = false;
};

juce::ComponentPeer* findPeerFor (Window w)
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            if ((Window) (juce::pointer_sized_uint) peer->getNativeHandle() == w)
                return peer;

    return nullptr;
}

/** The component at a position in the peer's window, in the window's pixels,
    found as the framework finds the target of a click there. */
juce::Component* findComponentAt (juce::ComponentPeer& peer, int windowX, int windowY)
{
    auto& top = peer.getComponent();
    const auto inPeer = juce::Point<float> ((float) windowX, (float) windowY) / (float) peer.getPlatformScaleFactor();
    const auto scale = top.getDesktopScaleFactor();
    const auto local = scale != 1.0f ? inPeer / scale : inPeer;

    return top.contains (local) ? top.getComponentAt (local) : nullptr;
}

class ExtraMouseButtonsService : private juce::AsyncUpdater,
                                 private juce::Timer
{
public:
    static inline ExtraMouseButtonsService* instance = nullptr;

    ExtraMouseButtonsService() { open(); }

    ~ExtraMouseButtonsService() override
    {
        stopTimer();
        cancelPendingUpdate();
        close();
    }

    bool isReceiving() const noexcept { return display != nullptr && selecting; }

    juce::ListenerList<ExtraMouseButtons::Listener> listeners;

    /** Asks for the presses again if it had stopped while it waited to go. */
    void listen()
    {
        stopTimer();
        selectPresses (true);
    }

    /** Deletes the service when nobody listens and it isn't delivering. While
        a modal loop runs (an editor closed while a box is open) it only stops
        asking for presses and goes once no modal component is left: the
        framework's outer round of callbacks, held under that loop, may still
        call the callback of the connection, which going would free. */
    void deleteWhenUnused()
    {
        if (! listeners.isEmpty() || delivering != 0)
            return;

        if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        {
            selectPresses (false);

            if (! isTimerRunning())
                startTimer (100);

            return;
        }

        instance = nullptr;
        delete this;
    }

private:
    void open()
    {
        display = XOpenDisplay (nullptr);

        if (display == nullptr)
        {
            logFailureOnce ("no X display");
            return;
        }

        int event = 0, error = 0;
        int major = 2, minor = 2;

        if (! XQueryExtension (display, "XInputExtension", &xinputOpcode, &event, &error)
            || XIQueryVersion (display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
        {
            logFailureOnce ("the X server has no XInput 2.1");
            close();
            return;
        }

        selectPresses (true);

        fd = ConnectionNumber (display);
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { readEvents(); });
    }

    /** Raw presses are sent to the root window, to every client that asks,
        whoever holds a grab; the framework's own selection stays its own. */
    void selectPresses (bool shouldSelect)
    {
        if (display == nullptr || selecting == shouldSelect)
            return;

        unsigned char mask[XIMaskLen (XI_RawButtonPress)] = {};

        if (shouldSelect)
            XISetMask (mask, XI_RawButtonPress);

        XIEventMask eventMask { XIAllMasterDevices, (int) sizeof (mask), mask };
        XISelectEvents (display, DefaultRootWindow (display), &eventMask, 1);
        XFlush (display);
        selecting = shouldSelect;
    }

    void timerCallback() override { deleteWhenUnused(); }

    void close()
    {
        if (fd >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (std::exchange (fd, -1));

        if (display != nullptr)
            XCloseDisplay (std::exchange (display, nullptr));
    }

    void handleAsyncUpdate() override { readEvents(); }

    void readEvents()
    {
        ++delivering;
        int n = 0;

        // Replies read while the pointer is queried may bring further events
        // into the queue without the connection becoming readable again: the
        // queue is emptied here.
        // Without a listener what is left in the queue is read and dropped.
        for (; n < maxEventsPerRound && display != nullptr && XPending (display) > 0; ++n)
        {
            XEvent e;
            XNextEvent (display, &e);
            int button = 0;

            if (e.xcookie.type == GenericEvent && e.xcookie.extension == xinputOpcode
                && XGetEventData (display, &e.xcookie))
            {
                if (e.xcookie.evtype == XI_RawButtonPress)
                    button = static_cast<XIRawEvent*> (e.xcookie.data)->detail;

                XFreeEventData (display, &e.xcookie);
            }

            if ((button == backButton || button == forwardButton) && ! listeners.isEmpty())
            {
                ++numPressesRead;
                deliver (button == forwardButton ? ExtraMouseButtons::Button::forward : ExtraMouseButtons::Button::back);
            }
        }

        if (n == maxEventsPerRound && display != nullptr && XQLength (display) > 0)
            triggerAsyncUpdate();

        --delivering;
        deleteWhenUnused();
    }

    void deliver (ExtraMouseButtons::Button button)
    {
        juce::Component::SafePointer<juce::Component> target (findComponentUnderPointer());

        if (target == nullptr || target->isCurrentlyBlockedByAnotherModalComponent())
            return;

        juce::Component::BailOutChecker checker (target.getComponent());
        listeners.callChecked (checker, [&] (ExtraMouseButtons::Listener& l)
                               { l.extraMouseButtonPressed (*target, button); });
    }

    /** Follows the windows under the pointer from the root down to one of our
        windows; a window of another program on top of ours is followed into
        that program's windows, and then the press is not ours. */
    juce::Component* findComponentUnderPointer()
    {
        ScopedErrorTrap trap (display);
        Window w = DefaultRootWindow (display);

        for (int depth = 0; depth < maxWindowDepth; ++depth)
        {
            Window root = 0, child = 0;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned int buttons = 0;

            if (! XQueryPointer (display, w, &root, &child, &rootX, &rootY, &x, &y, &buttons) || trap.hasFailed())
                return nullptr;

            if (auto* peer = findPeerFor (w))
                return findComponentAt (*peer, x, y);

            if (child == 0)
                return nullptr;

            w = child;
        }

        return nullptr;
    }

    Display* display = nullptr;
    int xinputOpcode = 0;
    int fd = -1;
    bool selecting = false;
    int delivering = 0; // rounds under way: a listener may run a modal loop, which reads again
};

} // namespace

void ExtraMouseButtons::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        jassertfalse;
        return;
    }

    if (ExtraMouseButtonsService::instance == nullptr)
        ExtraMouseButtonsService::instance = new ExtraMouseButtonsService();

    ExtraMouseButtonsService::instance->listeners.add (listener);
    ExtraMouseButtonsService::instance->listen();
}

void ExtraMouseButtons::removeListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* service = ExtraMouseButtonsService::instance)
    {
        service->listeners.remove (listener);
        service->deleteWhenUnused();
    }
}

bool ExtraMouseButtons::isReceiving()
{
    auto* service = ExtraMouseButtonsService::instance;
    return service != nullptr && service->isReceiving();
}

int ExtraMouseButtons::getNumPressesRead()
{
    return numPressesRead;
}

} // namespace platform
} // namespace orva
