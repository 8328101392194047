/*
 * Turns mouse activity on a component into event objects for weakly held listeners, and runs the
 * menus, the popup and the dragging that a press can start. A press is offered in turn to the
 * learn menu, the dragger, the item menu, the listeners and the floating-tile popup, and the first
 * and third of these end its handling. The callback level gates what reaches the listeners, while
 * dragging and the learn menu work at any level. Menu choices arrive later, through the same
 * sendToListeners() as the mouse events. Listener changes are locked because they may come from
 * other threads.
 */
#include "interface/controls/MouseCallbackComponent.h"

#include <memory>

#include "interface/controls/LayoutPopups.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/services/BoundedParsing.h"

namespace orva
{

namespace
{
// Popups from script data stay within a sane size.
constexpr int maxTilePopupSize = 10000;

// Dragging areas from script data: far beyond any screen, yet their edges never overflow.
constexpr int maxCoordinate = 1 << 24;

// With each coordinate and size held to 2^24, the farthest right or bottom edge is 2^25, well
// within an int. A negative size becomes 0, which checkBounds() takes as no area at all.
juce::Rectangle<int> limitedArea (juce::Rectangle<int> area) noexcept
{
    return { juce::jlimit (-maxCoordinate, maxCoordinate, area.getX()),
             juce::jlimit (-maxCoordinate, maxCoordinate, area.getY()),
             juce::jlimit (0, maxCoordinate, area.getWidth()),
             juce::jlimit (0, maxCoordinate, area.getHeight()) };
}

// The length test keeps the two markers from sharing characters: "***" starts and ends with "**"
// but is too short to count, while "****" counts and encloses an empty text.
bool isEnclosedIn (const juce::String& s, const juce::String& marker)
{
    return s.length() >= 2 * marker.length() && s.startsWith (marker) && s.endsWith (marker);
}
} // namespace

//==============================================================================
void MouseCallbackComponent::RectangleConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&,
                                                               const juce::Rectangle<int>&, bool, bool, bool, bool)
{
    // An area without width or height sets no limit; the bounds then reach the listeners as they
    // came.
    if (draggingArea.getWidth() > 0 && draggingArea.getHeight() > 0)
    {
        bounds.setPosition (juce::jmax (bounds.getX(), draggingArea.getX()),
                            juce::jmax (bounds.getY(), draggingArea.getY()));

        // The far edges are corrected last and so win over the near ones. In an area from 0 to
        // 100, bounds 50 high at y = 80 would end at 130 and are moved to y = 50; bounds 150 high
        // end up at y = -50, sticking out at the top.
        if (bounds.getBottom() > draggingArea.getBottom())
            bounds.setY (draggingArea.getBottom() - bounds.getHeight());

        if (bounds.getRight() > draggingArea.getRight())
            bounds.setX (draggingArea.getRight() - bounds.getWidth());
    }

    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->boundsChanged (bounds);
}

void MouseCallbackComponent::RectangleConstrainer::addListener (Listener* l)
{
    if (l != nullptr && ! listeners.contains (l))
        listeners.add (l);
}

void MouseCallbackComponent::RectangleConstrainer::removeListener (Listener* l)
{
    listeners.removeAllInstancesOf (l);
}

//==============================================================================
MouseCallbackComponent::PopupMenuContent::Entry MouseCallbackComponent::PopupMenuContent::getEntry (int menuItemId) const
{
    // Menu ids start at 1 and index the list minus one. A dismissed menu gives id 0, which becomes
    // -1 here and falls through to the empty entry.
    if (juce::isPositiveAndBelow (menuItemId - 1, entries.size()))
        return entries.getReference (menuItemId - 1);

    return {};
}

//==============================================================================
MouseCallbackComponent::MouseCallbackComponent() = default;

MouseCallbackComponent::~MouseCallbackComponent() = default;

juce::StringArray MouseCallbackComponent::getCallbackLevels()
{
    return { "No Callbacks", "Context Menu", "Clicks Only", "Clicks & Hover", "Clicks, Hover & Dragging", "All Callbacks" };
}

juce::StringArray MouseCallbackComponent::getCallbackPropertyNames()
{
    return { "mouseDownX", "mouseDownY", "x", "y", "clicked", "doubleClick", "rightClick", "mouseUp", "drag", "dragX",
             "dragY", "insideDrag", "hover", "result", "itemText", "shiftDown", "cmdDown", "altDown", "ctrlDown" };
}

void MouseCallbackComponent::setCallbackLevel (const juce::String& levelName)
{
    // An unknown name gives -1, raised to 0 for no callbacks. The cast relies on the names
    // standing in the same order as the enum values.
    callbackLevel = (CallbackLevel) juce::jmax (0, getCallbackLevels().indexOf (levelName));
}

void MouseCallbackComponent::setDraggingArea (const juce::Rectangle<int>& area, RectangleConstrainer::Listener* listener)
{
    // Only the area is replaced by a later call; listeners added by earlier calls stay until they
    // are removed from the constrainer.
    constrainer.setDraggingArea (limitedArea (area));
    constrainer.addListener (listener);
}

void MouseCallbackComponent::setPopupData (const juce::var& data, juce::Rectangle<int> area)
{
    popupData = data;
    // The position is kept as given, and a zero or negative size becomes 1.
    popupArea = area.withSize (juce::jlimit (1, maxTilePopupSize, area.getWidth()),
                               juce::jlimit (1, maxTilePopupSize, area.getHeight()));
}

juce::Component* MouseCallbackComponent::getCurrentPopup() const noexcept
{
    return currentPopup.getComponent();
}

void MouseCallbackComponent::addMouseCallbackListener (Listener* l)
{
    if (l == nullptr)
        return;

    const juce::ScopedLock sl (listenerLock);

    if (! listeners.contains (l))
        listeners.add (l);
}

void MouseCallbackComponent::removeCallbackListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeAllInstancesOf (l);
}

void MouseCallbackComponent::sendToListeners (const juce::var& event)
{
    // The listeners are called from a copy, outside the lock, so a callback may add or remove
    // listeners without disturbing this loop, and other threads don't wait for it. A listener
    // removed during the round still gets this event if it is alive.
    juce::Array<juce::WeakReference<Listener>> copy;

    {
        const juce::ScopedLock sl (listenerLock);
        copy = listeners;
    }

    for (auto& l : copy)
        if (auto* listener = l.get())
            listener->mouseCallback (event);
}

//==============================================================================
void MouseCallbackComponent::setPopupMenuItems (const juce::StringArray& items)
{
    // The framework's text functions step over a cut sequence and past the end.
    popupMenuItems.clearQuick();

    for (const auto& item : items)
    {
        const auto* raw = item.toRawUTF8();
        popupMenuItems.add (BoundedParsing::isValidUtf8 (item) ? item : BoundedParsing::repairUtf8 (raw, std::strlen (raw)));
    }
}

MouseCallbackComponent::PopupMenuContent MouseCallbackComponent::createPopupMenu() const
{
    PopupMenuContent content;

    // Items become entries of a list with a running id from 1; the menu's own
    // ids run on over all lists, so that each entry can be told apart.
    const auto fillList = [this, &content] (juce::PopupMenu& m, const juce::StringArray& items,
                                            const juce::StringArray& fullTexts)
    {
        bool ticked = false;
        int runningId = 1;

        for (int i = 0; i < items.size(); ++i)
        {
            const auto& item = items[i];

            if (isEnclosedIn (item, "**"))
            {
                m.addSectionHeader (item.replace ("**", ""));
                continue;
            }

            if (item == "___")
            {
                m.addSeparator();
                continue;
            }

            // The id is taken before the skip test, so a "%SKIP%" item uses up a number without
            // showing. For "A", "%SKIP%", "B" the script sees 1 for A and 3 for B, while the
            // menu's own ids are 1 and 2. Headers and separators use up no number.
            const int id = runningId++;

            if (item == "%SKIP%")
                continue;

            // The selected index counts from 0 and the running id from 1: index 2 ticks the entry
            // with id 3. The id restarts in each list, so with sub-menus the same index can tick
            // one entry in each of them.
            const bool isTicked = (id - 1) == selectedPopupIndex;
            const bool disabled = isEnclosedIn (item, "~~");
            const auto text = disabled ? item.replace ("~~", "") : item;

            // The entry is added first so that the new list size, starting at 1, is its menu id.
            // That keeps 0 free for a dismissed menu and matches the lookup in getEntry().
            content.entries.add ({ id, fullTexts[i] });
            m.addItem (content.entries.size(), text, ! disabled, isTicked);
            ticked = ticked || isTicked;
        }

        return ticked;
    };

    // The three lists run in parallel: one index gives a sub-menu's name, its short item texts for
    // display and the full texts that are reported when an item is chosen.
    juce::StringArray subMenuNames;
    juce::Array<juce::StringArray> subMenuItems, subMenuFullTexts;

    for (const auto& item : popupMenuItems)
    {
        // Once there is at least one sub-menu, items without "::" don't appear at all, headers and
        // separators included. To place one in a sub-menu it needs the prefix, as in "Menu::___".
        if (! item.contains ("::"))
            continue;

        const auto menuName = item.upToFirstOccurrenceOf ("::", false, false);
        // Only the first "::" splits the text: "A::B::C" becomes the item "B::C" in the menu "A".
        const auto itemText = item.fromFirstOccurrenceOf ("::", false, false);

        if (menuName.isEmpty() || itemText.isEmpty())
            continue;

        // Items with the same menu name are gathered where that name first came up: "A::x",
        // "B::y", "A::z" give A with x and z, then B with y.
        auto index = subMenuNames.indexOf (menuName);

        if (index == -1)
        {
            index = subMenuNames.size();
            subMenuNames.add (menuName);
            subMenuItems.add ({});
            subMenuFullTexts.add ({});
        }

        subMenuItems.getReference (index).add (itemText);
        subMenuFullTexts.getReference (index).add (item);
    }

    // Without a usable "Menu::item" text the list stays flat, and an incomplete one such as "A::"
    // is then shown as it is written.
    if (subMenuNames.isEmpty())
    {
        fillList (content.menu, popupMenuItems, popupMenuItems);
        return content;
    }

    for (int i = 0; i < subMenuNames.size(); ++i)
    {
        juce::PopupMenu sub;
        const bool ticked = fillList (sub, subMenuItems.getReference (i), subMenuFullTexts.getReference (i));
        content.menu.addSubMenu (subMenuNames[i], sub, true, nullptr, ticked);
    }

    return content;
}

void MouseCallbackComponent::showPopupMenu (const juce::MouseEvent& e)
{
    auto content = createPopupMenu();

    MainController* mc = nullptr;

    // The bound module leads to the main controller; a component without one asks the tile it sits
    // in. If neither is there, the menu keeps its default look.
    if (auto* p = getProcessor())
        mc = p->getMainController();
    else if (auto* tile = findParentComponentOfClass<EngineTile>())
        mc = tile->getMainController();

    if (mc != nullptr && mc->getGlobalLookAndFeel() != nullptr)
        content.menu.setLookAndFeel (mc->getGlobalLookAndFeel());

    auto options = juce::PopupMenu::Options();

    if (alignPopupToComponent)
        options = options.withTargetComponent (this).withMinimumWidth (getWidth());
    else
        options = options.withMousePosition();

    // The button is read now because the mouse event is gone by the time an item is chosen.
    const bool rightClick = e.mods.isRightButtonDown();
    juce::Component::SafePointer<MouseCallbackComponent> safeThis (this);

    // The callback shares ownership of the entries, as it needs them after this function has
    // returned.
    auto entries = std::make_shared<PopupMenuContent> (std::move (content));

    entries->menu.showMenuAsync (options.withDeletionCheck (*this), [safeThis, entries, rightClick] (int chosen)
    {
        if (safeThis == nullptr)
            return;

        // Dismissing the menu also sends an event, with result 0 and an empty text.
        const auto entry = entries->getEntry (chosen);

        auto* result = new juce::DynamicObject();
        result->setProperty ("rightClick", rightClick);
        result->setProperty ("result", entry.result);
        result->setProperty ("itemText", entry.itemText);
        safeThis->sendToListeners (juce::var (result));
    });
}

//==============================================================================
void MouseCallbackComponent::toggleFloatingTilePopup()
{
    toggleLayoutPopup (*this, popupData, popupArea, currentPopup);
}

//==============================================================================
juce::var MouseCallbackComponent::createMouseEvent (const juce::MouseEvent& e, EventType type) const
{
    auto* o = new juce::DynamicObject();
    // The var takes a reference to the object at once and keeps it alive while the plain pointer
    // fills it.
    juce::var event (o);

    o->setProperty ("clicked", type == EventType::Clicked);
    o->setProperty ("doubleClick", type == EventType::DoubleClicked);
    // Only a press or a release reports the right button; a drag with it held down gives false
    // here.
    o->setProperty ("rightClick", (type == EventType::Clicked || type == EventType::MouseUp) && e.mods.isRightButtonDown());
    o->setProperty ("mouseUp", type == EventType::MouseUp);
    o->setProperty ("mouseDownX", e.getMouseDownX());
    o->setProperty ("mouseDownY", e.getMouseDownY());
    o->setProperty ("x", e.x);
    o->setProperty ("y", e.y);
    o->setProperty ("shiftDown", e.mods.isShiftDown());
    o->setProperty ("cmdDown", e.mods.isCtrlDown());
    o->setProperty ("altDown", e.mods.isAltDown());
    o->setProperty ("ctrlDown", e.mods.isCtrlDown());

    // The keys grow with the level, so a listener at "Clicks Only" gets events without "hover" or
    // any of the drag keys.
    if (levelAtLeast (CallbackLevel::ClicksAndEnter))
        o->setProperty ("hover", type != EventType::Exit);

    if (levelAtLeast (CallbackLevel::Drag))
    {
        const auto p = e.position.toInt();
        // The position is relative to this component, so the test is against 0 and its own size,
        // with the right and bottom edges excluded.
        o->setProperty ("insideDrag", p.x >= 0 && p.y >= 0 && p.x < getWidth() && p.y < getHeight());
        // Small shakes of the hand don't count as a drag: a distance of 4 is still false, 5 is
        // true.
        o->setProperty ("drag", e.getDistanceFromDragStart() > 4);
        o->setProperty ("dragX", e.getDistanceFromDragStartX());
        o->setProperty ("dragY", e.getDistanceFromDragStartY());
    }

    return event;
}

void MouseCallbackComponent::mouseDown (const juce::MouseEvent& e)
{
    // With the learn menu on, a right-click opens it and does nothing else.
    if (learnMenuEnabled && e.mods.isRightButtonDown())
    {
        showLearnMenu (*this);
        return;
    }

    // The hold is only timed with the learn menu on, as touchAndHold() does nothing without it.
    if (learnMenuEnabled)
        startTouch (e);

    // Dragging starts ahead of the level check, so a component without callbacks can still be
    // moved.
    if (draggingEnabled)
    {
        dragger = std::make_unique<juce::ComponentDragger>();
        dragger->startDraggingComponent (this, e);
        setAlwaysOnTop (true);
    }

    if (callbackLevel == CallbackLevel::NoCallbacks)
        return;

    // With popupOnRightClick false, any press without the right button opens the menu instead. The
    // press that opens it sends no "clicked" event and leaves the floating-tile popup alone.
    if (! popupMenuItems.isEmpty() && e.mods.isRightButtonDown() == popupOnRightClick)
    {
        showPopupMenu (e);
        return;
    }

    // A listener may delete this component during its callback, so the pointer is tested before
    // the popup is toggled.
    juce::Component::SafePointer<MouseCallbackComponent> safeThis (this);

    if (levelAtLeast (CallbackLevel::ClicksOnly))
        sendToListeners (createMouseEvent (e, EventType::Clicked));

    if (safeThis != nullptr)
        toggleFloatingTilePopup();
}

void MouseCallbackComponent::mouseDrag (const juce::MouseEvent& e)
{
    updateTouch (e);

    // The dragger is missing when the press ended in the learn menu or came before dragging was
    // enabled. The constrainer corrects each step and tells its listeners the new bounds.
    if (draggingEnabled && dragger != nullptr)
        dragger->dragComponent (this, e, &constrainer);

    if (levelAtLeast (CallbackLevel::Drag))
        sendToListeners (createMouseEvent (e, EventType::Dragged));
}

void MouseCallbackComponent::mouseUp (const juce::MouseEvent& e)
{
    abortTouch();

    if (draggingEnabled)
    {
        setAlwaysOnTop (false);
        dragger.reset();
    }

    if (levelAtLeast (CallbackLevel::ClicksOnly))
        sendToListeners (createMouseEvent (e, EventType::MouseUp));
}

void MouseCallbackComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (levelAtLeast (CallbackLevel::ClicksOnly))
        sendToListeners (createMouseEvent (e, EventType::DoubleClicked));
}

void MouseCallbackComponent::mouseEnter (const juce::MouseEvent& e)
{
    if (levelAtLeast (CallbackLevel::ClicksAndEnter))
        sendToListeners (createMouseEvent (e, EventType::Enter));
}

void MouseCallbackComponent::mouseExit (const juce::MouseEvent& e)
{
    if (levelAtLeast (CallbackLevel::ClicksAndEnter))
        sendToListeners (createMouseEvent (e, EventType::Exit));
}

void MouseCallbackComponent::mouseMove (const juce::MouseEvent& e)
{
    if (levelAtLeast (CallbackLevel::AllCallbacks))
        sendToListeners (createMouseEvent (e, EventType::Moved));
}

} // namespace orva
