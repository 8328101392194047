/*
 * Shows a component in a speech bubble inside the root tile and keeps the arrow on a point of the
 * attached component. A request made to a nested tile climbs to the root, which swaps its current
 * popup for a new one, places it and then tells the popup listeners. The popup listens to both
 * components, so a move of the attached one or a resize of the content leads to a new placement.
 * Closing runs through updatePosition(), which finds no attached component and has the host delete
 * the popup.
 */
#include "interface/floating_tiles/FloatingTilePopup.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/controls/LayoutPopups.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTileContent.h"

namespace orva {

// Centres the popup on p.x, then pushes it back inside the host; arrowX takes up the shift, so the
// arrow still points at p. With w 200 and hostW 800, p.x 750 fails 100 < 50, so x is 600 and
// arrowX 150; p.x 50 gives x -50, which becomes 0, and arrowX 50.
FloatingTilePopup::Placement FloatingTilePopup::computePlacement (int w, int h, int hostW, int hostH,
                                                                  juce::Point<int> p) noexcept
{
    Placement r;
    int x;

    if (w / 2 < hostW - p.x)
        x = p.x - w / 2;
    else
        x = hostW - w;

    if (x < 1)
        x = 0;

    r.arrowX = p.x - x;

    int y;

    // Below the point is preferred. With hostH 600 and h 300, p.y 200 puts the top at 200, while
    // p.y 400 leaves only 200 below, so the popup goes to y 70 and ends 30 above the point.
    if (h < hostH - p.y)
    {
        r.arrowSide = 0;
        y = p.y;
    }
    else
    {
        r.arrowSide = 1;
        const auto gap = p.y - h - 30;

        if (gap > 0)
        {
            y = gap;
        }
        else
        {
            // Neither side has room, so the popup starts at the host's top and may cover the
            // point; -1 makes paint() draw a plain box.
            y = 0;
            r.arrowX = -1;
        }
    }

    r.topLeft = { x, y };
    return r;
}

bool FloatingTilePopup::hasTitle (const juce::Component& c)
{
    return c.getName().trim().isNotEmpty();
}

FloatingTilePopup::FloatingTilePopup (juce::Component* c, juce::Component* attachedTo, juce::Point<int> p)
    : content (c), attachedComponent (attachedTo), point (p)
{
    setColour (fillColourId, juce::Colour (0xf5000000));
    setColour (outlineColourId, juce::Colour (0x99ffffff));

    if (auto* tile = dynamic_cast<FloatingTile*> (c))
    {
        if (auto* panel = tile->getCurrentFloatingPanel())
        {
            setColour (fillColourId, panel->getColourHolder().getColour (FloatingTileContent::ColourHolder::bgColour));
            setColour (outlineColourId, panel->getColourHolder().getColour (FloatingTileContent::ColourHolder::itemColour3));
        }
    }

    if (content != nullptr)
        addAndMakeVisible (*content);

    const auto image = getPopupCloseImage();
    closeButton.setImages (false, true, true, image, 1.0f, {}, image, 1.0f, juce::Colours::white.withAlpha ((juce::uint8) 0x0c),
                           image, 1.0f, juce::Colours::white.withAlpha ((juce::uint8) 0x19));
    addAndMakeVisible (closeButton);
    closeButton.addListener (this);

    if (content != nullptr)
        content->addComponentListener (this);

    if (attachedComponent != nullptr)
        attachedComponent->addComponentListener (this);

    // Only the size is set here: placement needs a host tile, and there is no parent until
    // showComponentInRootPopup() adds the popup.
    updateSize();
}

FloatingTilePopup::~FloatingTilePopup()
{
    if (content != nullptr)
        content->removeComponentListener (this);

    if (attachedComponent != nullptr)
        attachedComponent->removeComponentListener (this);

    closeButton.removeListener (this);
    content = nullptr;
}

void FloatingTilePopup::updateSize()
{
    if (content == nullptr)
        return;

    // These margins match resized() and paint(), so the three must change together. Titled content
    // of 300 by 400 gives 324 by 456: it starts at (6, 38) and ends at (306, 438), 6 inside the
    // bubble's edges at 312 and 444.
    setSize (content->getWidth() + 24, content->getHeight() + (hasTitle (*content) ? 56 : 36));
}

void FloatingTilePopup::updatePosition()
{
    auto* host = findParentComponentOfClass<FloatingTile>();

    if (host == nullptr)
        return;

    if (attachedComponent == nullptr)
    {
        // Deletes this popup.
        host->showComponentInRootPopup (nullptr, nullptr, {});
        return;
    }

    const auto p = host->getLocalPoint (attachedComponent.getComponent(), point);
    const auto placement = computePlacement (getWidth(), getHeight(), host->getWidth(), host->getHeight(), p);

    arrowX = placement.arrowX;
    arrowSide = placement.arrowSide;
    setBounds (placement.topLeft.x, placement.topLeft.y, getWidth(), getHeight());
    resized();
    repaint();
}

// Clearing the pointer makes updatePosition() take its closing branch. Inside a tile the popup is
// deleted before this returns, so callers must not use it afterwards; outside a tile it stays.
void FloatingTilePopup::stopFollowingAttachedComponent()
{
    if (attachedComponent != nullptr)
        attachedComponent->removeComponentListener (this);

    attachedComponent = nullptr;
    updatePosition();
}

void FloatingTilePopup::resized()
{
    closeButton.setBounds (getWidth() - 24, 0, 24, 24);

    if (content != nullptr)
        content->setTopLeftPosition (6, hasTitle (*content) ? 38 : 18);
}

void FloatingTilePopup::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // An arrowX of 0 or less means no arrow, whatever arrowSide says.
    if (arrowX < 1)
    {
        g.setColour (findColour (fillColourId));
        g.fillRoundedRectangle (0.0f, 12.0f, w - 12.0f, h - 24.0f, 5.0f);
        g.setColour (juce::Colour (0x99ffffff));
        g.drawRoundedRectangle (1.0f, 13.0f, w - 14.0f, h - 26.0f, 5.0f, 2.0f);
    }
    else
    {
        const auto ax = (float) arrowX;
        const auto halfPi = juce::MathConstants<float>::halfPi;
        // The outline runs clockwise from the top left and lets the tip in along the top or bottom
        // edge. Arc angles count clockwise from twelve o'clock, so 0 to halfPi is the top right
        // corner.
        juce::Path p;
        p.startNewSubPath (6.0f, 12.0f);

        if (arrowSide == 0)
        {
            p.lineTo (ax - 12.0f, 12.0f);
            p.lineTo (ax, 0.0f);
            p.lineTo (ax + 12.0f, 12.0f);
        }

        p.lineTo (w - 17.0f, 12.0f);
        p.addCentredArc (w - 17.0f, 17.0f, 5.0f, 5.0f, 0.0f, 0.0f, halfPi);
        p.lineTo (w - 12.0f, h - 17.0f);
        p.addCentredArc (w - 17.0f, h - 17.0f, 5.0f, 5.0f, 0.0f, halfPi, 2.0f * halfPi);

        if (arrowSide == 1)
        {
            p.lineTo (ax + 12.0f, h - 12.0f);
            p.lineTo (ax, h - 1.0f);
            p.lineTo (ax - 12.0f, h - 12.0f);
        }

        p.lineTo (6.0f, h - 12.0f);
        p.addCentredArc (6.0f, h - 17.0f, 5.0f, 5.0f, 0.0f, 2.0f * halfPi, 3.0f * halfPi);
        p.lineTo (1.0f, 17.0f);
        p.addCentredArc (6.0f, 17.0f, 5.0f, 5.0f, 0.0f, 3.0f * halfPi, 4.0f * halfPi);
        p.closeSubPath();

        g.setColour (findColour (fillColourId));
        g.fillPath (p);
        g.setColour (findColour (outlineColourId));
        g.strokePath (p, juce::PathStrokeType (2.0f));
    }

    if (content != nullptr && hasTitle (*content))
    {
        g.setColour (juce::Colours::white);
        g.setFont (PopupLookAndFeel::getBoldFont (14.0f));
        g.drawText (content->getName(), juce::Rectangle<float> (0.0f, 15.0f, w, 20.0f), juce::Justification::centred, false);
    }
}

void FloatingTilePopup::buttonClicked (juce::Button*)
{
    stopFollowingAttachedComponent();
}

void FloatingTilePopup::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    if (&c == attachedComponent.getComponent())
    {
        updatePosition();
    }
    else if (&c == content.get() && wasResized)
    {
        // resized() moves the content itself, so a plain move is ignored. The size comes first
        // because the placement is worked out from it.
        updateSize();
        updatePosition();
    }
}

void FloatingTilePopup::componentBeingDeleted (juce::Component& c)
{
    if (&c != attachedComponent.getComponent())
        return;

    c.removeComponentListener (this);
    // JUCE sends this call before it clears safe pointers, so attachedComponent still holds c and
    // has to be emptied by hand for updatePosition() to close the popup.
    attachedComponent = nullptr;
    updatePosition();
}

//==============================================================================
FloatingTilePopup* FloatingTile::showComponentInRootPopup (juce::Component* c, juce::Component* attachedTo,
                                                           juce::Point<int> position)
{
    auto* root = getRootFloatingTile();

    if (root != this)
        return root->showComponentInRootPopup (c, attachedTo, position);

    auto& animator = juce::Desktop::getInstance().getAnimator();

    // Only what is on the screen fades (a tile being deleted is not).
    const auto fadeOut = [this, &animator]
    {
        // fadeOut() animates a snapshot, so the popup itself can be deleted straight after.
        if (currentPopup != nullptr && currentPopup->isShowing())
            animator.fadeOut (currentPopup.get(), 150);
    };

    if (c != nullptr)
    {
        fadeOut();

        currentPopup = std::make_unique<FloatingTilePopup> (c, attachedTo, position);
        // With attachedTo null, updatePosition() re-enters this method without a component and
        // resets currentPopup; this pointer is how that is noticed.
        juce::Component::SafePointer<juce::Component> shown (currentPopup.get());
        addAndMakeVisible (*currentPopup);
        static_cast<FloatingTilePopup*> (currentPopup.get())->updatePosition();

        // A popup whose attached component is already gone has closed itself
        // (and told the listeners).
        if (shown == nullptr)
            return nullptr;

        // fadeIn() does nothing for a component that is already visible and opaque, so the popup
        // is hidden first.
        currentPopup->setVisible (false);
        animator.fadeIn (currentPopup.get(), 150);
    }
    else if (currentPopup != nullptr)
    {
        fadeOut();
        currentPopup = nullptr;
    }

    // Runs after a close too, with c null. The index moves on only past a live listener: if the
    // second of three is gone, the third slides to index 1 and is told next.
    for (int i = 0; i < popupListeners.size();)
    {
        if (auto* l = popupListeners.getReference (i).get())
        {
            l->popupChanged (c);
            ++i;
        }
        else
        {
            popupListeners.remove (i);
        }
    }

    return getCurrentFloatingTilePopup();
}

void FloatingTilePopup::toggleLayoutPopup (juce::Component& control, const juce::var& data, juce::Rectangle<int> area,
                                           juce::Component::SafePointer<FloatingTilePopup>& shown)
{
    if (! data.isObject() || control.findParentComponentOfClass<FloatingTilePopup>() != nullptr)
        return;

    auto* enclosingTile = control.findParentComponentOfClass<FloatingTile>();

    if (enclosingTile == nullptr)
        return;

    if (shown != nullptr)
    {
        enclosingTile->showComponentInRootPopup (nullptr, &control, area.getPosition());
        shown = nullptr;
        return;
    }

    auto tile = std::make_unique<FloatingTile> (enclosingTile->getMainController(), nullptr, data);
    tile->setOpaque (false);

    if (auto* panel = tile->getCurrentFloatingPanel())
        tile->setName (panel->getBestTitle());

    // Name and size have to be set before the popup is built, as its constructor measures the
    // content and its title strip.
    tile->setSize (area.getWidth(), area.getHeight());
    shown = enclosingTile->showComponentInRootPopup (tile.release(), &control, area.getPosition());
}

FloatingTilePopup* FloatingTile::getCurrentFloatingTilePopup()
{
    auto* root = getRootFloatingTile();
    return dynamic_cast<FloatingTilePopup*> (root->currentPopup.get());
}

// The list lives on the root, so a listener added through a nested tile also hears of popups
// opened from other tiles under that root. Adding it twice still gives one call per change.
void FloatingTile::addPopupListener (PopupListener* l)
{
    auto& list = getRootFloatingTile()->popupListeners;

    if (l != nullptr && ! list.contains (l))
        list.add (l);
}

void FloatingTile::removePopupListener (PopupListener* l)
{
    getRootFloatingTile()->popupListeners.removeAllInstancesOf (l);
}

} // namespace orva
