#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/controls/MacroControlMenu.h"
#include "interface/controls/TouchAndHoldComponent.h"
#include "engine/core/main_controller/MacroManager.h"

namespace orva
{


/** The component behind script panels: turns mouse activity into event
    objects for its listeners, filtered by a callback level; shows a popup menu
    made from a list of item texts; can be dragged inside a bounding
    rectangle; can open a floating-tile popup; and, as a macro-controlled
    object, can be bound to a module attribute.

    Everything here runs on the message thread, except adding and removing
    listeners, which may happen on any thread.

    @see BorderPanel, ImageComponentWithMouseCallback
*/
class MouseCallbackComponent : public juce::Component,
                               public MacroControlledObject,
                               public TouchAndHoldComponent
{
public:
    /** The callback levels: each one delivers what the level before it does, and more. */
    enum class CallbackLevel
    {
        NoCallbacks = 0,   ///< nothing; a press opens no menu and no popup
        PopupMenuOnly,     ///< popup-menu results only
        ClicksOnly,        ///< press, release and double click
        ClicksAndEnter,    ///< as above, plus mouse enter and exit
        Drag,              ///< as above, plus drag
        AllCallbacks,      ///< as above, plus mouse move
        numCallbackLevels
    };

    /** Receives the event objects. Held weakly; it may go away at any time. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Message thread: a mouse event or a popup-menu result. */
        virtual void mouseCallback (const juce::var& event) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Keeps dragged bounds inside a dragging area and reports the result. */
    class RectangleConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        class Listener
        {
        public:
            virtual ~Listener() = default;

            /** The bounds the drag arrived at (after the correction). */
            virtual void boundsChanged (const juce::Rectangle<int>& newBounds) = 0;

            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        /** With a dragging area of some width and height, moves the bounds into
            it (the bottom and right corrections win); then tells the listeners. */
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;

        void setDraggingArea (juce::Rectangle<int> area) noexcept { draggingArea = area; }
        juce::Rectangle<int> getDraggingArea() const noexcept { return draggingArea; }

        /** Adds the listener unless it is there already (nullptr is ignored). */
        void addListener (Listener* l);
        void removeListener (Listener* l);

    private:
        juce::Rectangle<int> draggingArea;
        juce::Array<juce::WeakReference<Listener>> listeners;
    };

    /** A popup menu made from item texts, with what each of its entries reports. */
    struct PopupMenuContent
    {
        /** What choosing an entry reports: its id as the script sees it and its text. */
        struct Entry
        {
            int result = 0;
            juce::String itemText;
        };

        juce::PopupMenu menu;

        /** By the menu's own item id (unique over all sub-menus), minus one. */
        juce::Array<Entry> entries;

        /** The script's result and the item text for the menu's own item id (0 and "" for none). */
        Entry getEntry (int menuItemId) const;
    };

    MouseCallbackComponent();
    ~MouseCallbackComponent() override;

    /** The six level names, in level order. */
    static juce::StringArray getCallbackLevels();

    /** Every key that an event object or a popup result can hold. */
    static juce::StringArray getCallbackPropertyNames();

    /** The index of the name among the level names, "No Callbacks" when it is none of them. */
    void setCallbackLevel (const juce::String& levelName);
    CallbackLevel getCallbackLevel() const noexcept { return callbackLevel; }

    /** The item texts of the popup menu. They come from scripts: a text that
        isn't strict UTF-8 is kept with each bad sequence replaced by U+FFFD. */
    void setPopupMenuItems (const juce::StringArray& items);
    const juce::StringArray& getPopupMenuItems() const noexcept { return popupMenuItems; }
    void setUseRightClickForPopup (bool shouldUseRightClick) noexcept { popupOnRightClick = shouldUseRightClick; }
    void alignPopup (bool shouldAlign) noexcept { alignPopupToComponent = shouldAlign; }
    void setDraggingEnabled (bool shouldBeEnabled) noexcept { draggingEnabled = shouldBeEnabled; }
    void setActivePopupItem (int index) noexcept { selectedPopupIndex = index; }
    void setEnableLearnMenu (bool shouldBeEnabled) noexcept { learnMenuEnabled = shouldBeEnabled; }
    bool isLearnMenuEnabled() const noexcept { return learnMenuEnabled; }

    /** Stores the area in the constrainer and adds the listener (nullptr: none). */
    void setDraggingArea (const juce::Rectangle<int>& area, RectangleConstrainer::Listener* listener);
    RectangleConstrainer& getConstrainer() noexcept { return constrainer; }

    /** A floating-tile description (an object) shown in the root tile's popup
        on a press; the area gives the popup's position and size. */
    void setPopupData (const juce::var& data, juce::Rectangle<int> area);

    /** The popup this component opened, while it is shown. */
    juce::Component* getCurrentPopup() const noexcept;

    /** Any thread. Adds a weak reference unless present. */
    void addMouseCallbackListener (Listener* l);

    /** Any thread. Removes every reference to it. */
    void removeCallbackListener (Listener* l);

    /** The menu the item texts give (headers, separators, "%SKIP%",
        disabled entries, sub-menus named "Menu::item"), ticked at the
        selected index. */
    PopupMenuContent createPopupMenu() const;

    // MacroControlledObject
    void updateValue() override { repaint(); }
    juce::NormalisableRange<double> getRange() const override { return range; }
    juce::String getControlName() const override { return getName(); }
    void repaintControl() override { repaint(); }
    void setRange (juce::NormalisableRange<double> newRange) noexcept { range = newRange; }

    void mouseDown (const juce::MouseEvent& e) override;

    /** A long press does what a right-click does with the learn menu on. */
    void touchAndHold (juce::Point<int>) override
    {
        if (learnMenuEnabled)
            showLearnMenu (*this);
    }
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;

protected:
    /** Sends the event object to every living listener, in list order. */
    void sendToListeners (const juce::var& event);

private:
    enum class EventType { Clicked, DoubleClicked, MouseUp, Enter, Exit, Moved, Dragged };

    juce::var createMouseEvent (const juce::MouseEvent& e, EventType type) const;
    void showPopupMenu (const juce::MouseEvent& e);
    void toggleFloatingTilePopup();
    bool levelAtLeast (CallbackLevel l) const noexcept { return (int) callbackLevel >= (int) l; }

    juce::var popupData;
    juce::Rectangle<int> popupArea;
    juce::Component::SafePointer<juce::Component> currentPopup;

    juce::NormalisableRange<double> range { 0.0, 1.0 };
    bool learnMenuEnabled = false;
    CallbackLevel callbackLevel = CallbackLevel::NoCallbacks;
    juce::StringArray popupMenuItems;
    bool popupOnRightClick = true;
    bool alignPopupToComponent = false;
    bool draggingEnabled = false;
    int selectedPopupIndex = 0;

    RectangleConstrainer constrainer;
    std::unique_ptr<juce::ComponentDragger> dragger;

    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MouseCallbackComponent)
};

} // namespace orva
