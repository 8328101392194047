#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva {

/** A speech-bubble window inside the root tile of a layout: it owns one
    component, points with an arrow at a spot of another component (the
    attached one), follows it when it moves and closes with its close button
    or when the attached component goes away. Made by
    FloatingTile::showComponentInRootPopup(), which keeps at most one.
    Message thread.

    @see FloatingTile::showComponentInRootPopup
*/
class FloatingTilePopup : public juce::Component,
                          public juce::Button::Listener,
                          public juce::ComponentListener
{
public:
    enum ColourIds
    {
        fillColourId = 0,
        outlineColourId = 0x1001700
    };

    /** Where a popup of size w × h lies in a host of size hostW × hostH for a
        point p in the host: the popup's top left, the arrow's x inside the
        popup (-1 for none) and the side of the arrow (0 top, 1 bottom). */
    struct Placement
    {
        juce::Point<int> topLeft;
        int arrowX = -1;
        int arrowSide = 0;
    };

    static Placement computePlacement (int w, int h, int hostW, int hostH, juce::Point<int> p) noexcept;

    /** Takes ownership of content; point is in attachedTo's coordinates. */
    FloatingTilePopup (juce::Component* content, juce::Component* attachedTo, juce::Point<int> point);
    ~FloatingTilePopup() override;

    /** Places the popup next to the point, or closes it (deleting this) when
        the attached component is gone. */
    void updatePosition();

    /** Stops following the attached component; the popup then closes. */
    void stopFollowingAttachedComponent();

    juce::Component* getContent() const noexcept { return content.get(); }
    juce::Component* getAttachedComponent() const noexcept { return attachedComponent.getComponent(); }
    int getArrowX() const noexcept { return arrowX; }
    int getArrowSide() const noexcept { return arrowSide; }
    juce::Button& getCloseButton() noexcept { return closeButton; }

    /** A control's popup of a layout read from JSON: hides the popup shown
        (shown becomes null), otherwise shows the layout of the data, the
        area's size with its top left at the area's position in the control,
        in the root tile's popup and keeps it in shown. Nothing without object
        data, inside a popup, or outside a tile. */
    static void toggleLayoutPopup (juce::Component& control, const juce::var& data, juce::Rectangle<int> area,
                                   juce::Component::SafePointer<FloatingTilePopup>& shown);

    /** True when the component's name holds more than white space. */
    static bool hasTitle (const juce::Component& c);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& c) override;

private:
    void updateSize();

    std::unique_ptr<juce::Component> content;
    juce::Component::SafePointer<juce::Component> attachedComponent;
    juce::Point<int> point;
    int arrowSide = 0;
    int arrowX = -1;
    juce::ImageButton closeButton { "Close" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatingTilePopup)
};

} // namespace orva
