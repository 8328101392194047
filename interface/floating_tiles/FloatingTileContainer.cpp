/*
 * Keeps the tiles of a row, a column or a tab strip and arranges them. The base container owns the
 * tiles: adding or removing one passes through a hook that each kind of container overrides to
 * keep its child components or tabs in step, and a read of a layout object replaces the tiles
 * wholesale. A loading flag, looked up through the enclosing containers, holds back refreshes
 * while such a bulk change runs. Rows and columns divide their length among folded, fixed and
 * shared tiles and put draggable resizers between them. The tab strip keeps tab i and tile i in
 * the same order, since its methods use one index for both.
 */
#include "interface/floating_tiles/FloatingTileContainer.h"

#include "interface/look/MessageWindow.h"
#include "engine/core/services/BoundedParsing.h"

#include <cmath>
#include <memory>
#include <vector>

namespace orva {

namespace {

// Two bars, 2 units thick, cross in the middle of a 10 by 10 square and form a plus sign.
juce::Path makeAddPath()
{
    juce::Path p;
    p.addRectangle (4.0f, 0.0f, 2.0f, 10.0f);
    p.addRectangle (0.0f, 4.0f, 10.0f, 2.0f);
    return p;
}

std::unique_ptr<juce::ShapeButton> makeAddButton()
{
    auto b = std::make_unique<juce::ShapeButton> ("Add Column", juce::Colours::white.withAlpha ((juce::uint8) 0xb3),
                                                  juce::Colours::white, juce::Colours::white);
    b->setShape (makeAddPath(), false, false, true);
    b->setWantsKeyboardFocus (false);
    return b;
}

// Drops the fraction, so 12.9 gives 12. The limit comes before the cast because converting a
// double outside the range of int is undefined; NaN and infinity give 0.
int toPixels (double v)
{
    return std::isfinite (v) ? (int) juce::jlimit (-1.0e9, 1.0e9, v) : 0;
}

} // namespace

//==============================================================================
FloatingTileContainer::FloatingTileContainer (FloatingTile* parent) : FloatingTileContent (parent) {}

FloatingTileContainer::~FloatingTileContainer()
{
    // Anything that asks isLoading while the remaining tiles are being deleted gets true, so no
    // refresh starts on a half destroyed container.
    loading = true;
    components.clear();
}

juce::Component* FloatingTileContainer::asComponent() const
{
    // The base is not a component itself; the cast crosses over to the component side of the
    // concrete class and gives nullptr if it has none.
    return dynamic_cast<juce::Component*> (const_cast<FloatingTileContainer*> (this));
}

// True when this container or one that encloses it is loading. The walk goes from container to its
// tile to the container holding that tile, and ends at the root tile, which has no parent
// container. A nested container therefore stays quiet until the outermost read is done.
bool FloatingTileContainer::isLoading() const
{
    for (auto* c = this; c != nullptr;)
    {
        if (c->loading)
            return true;

        auto* tile = c->getParentShell();
        c = tile != nullptr ? tile->getParentContainer() : nullptr;
    }

    return false;
}

// Takes ownership of the tile. It enters the list before the hook runs, because the hook may lay
// out at once and works from that list.
void FloatingTileContainer::addFloatingTile (FloatingTile* newTile)
{
    if (newTile == nullptr)
        return;

    components.add (newTile);
    componentAdded (newTile);

    if (! isLoading())
        newTile->refreshRootLayout();
}

// Deletes the tile, so the caller's pointer is dead on return. A tile that is not in this
// container is left alone.
void FloatingTileContainer::removeFloatingTile (FloatingTile* tile)
{
    const auto index = components.indexOf (tile);

    if (index < 0)
        return;

    // The list gives the tile up without deleting it, and the local owner keeps it alive for the
    // hook and for the root refresh, both of which still use it. It is deleted on leaving the
    // function.
    components.removeObject (tile, false);
    std::unique_ptr<FloatingTile> owned (tile);
    componentRemoved (tile);

    if (! isLoading())
        tile->refreshRootLayout();
}

void FloatingTileContainer::clear()
{
    // The setter puts back the former value rather than false, so a clear within a read leaves the
    // flag on for the rest of that read.
    const juce::ScopedValueSetter<bool> svs (loading, true);

    // The count is taken once and the last tile is removed that many times, so no remaining entry
    // has to shift.
    for (int i = components.size(); --i >= 0;)
        removeFloatingTile (components.getLast());
}

juce::Identifier FloatingTileContainer::getDefaultablePropertyId (int index) const
{
    if (index == Dynamic)
    {
        static const juce::Identifier id ("Dynamic");
        return id;
    }

    // Indexes other than these two belong to the base class, which answers for its own properties.
    if (index == Content)
    {
        static const juce::Identifier id ("Content");
        return id;
    }

    return FloatingTileContent::getDefaultablePropertyId (index);
}

juce::var FloatingTileContainer::getDefaultProperty (int index) const
{
    if (index == Dynamic)
        return true;

    if (index == Content)
        return juce::var (juce::Array<juce::var>());

    return FloatingTileContent::getDefaultProperty (index);
}

// Works recursively: a tile whose panel is a container writes its own tiles the same way, so one
// call on the root panel describes the whole tree. Tiles without a panel are left out.
juce::var FloatingTileContainer::toDynamicObject() const
{
    auto obj = FloatingTileContent::toDynamicObject();
    storePropertyInObject (obj, Dynamic, dynamic, true);

    juce::Array<juce::var> list;

    for (auto* t : components)
        if (auto* panel = t->getCurrentFloatingPanel())
            list.add (panel->toDynamicObject());

    storePropertyInObject (obj, Content, juce::var (list));
    return obj;
}

// Replaces the tiles by those in the object. Creating a tile with its element loads that tile's
// panel in turn, so nested containers are read from within this loop. If "Content" is not an array
// the container ends up empty.
void FloatingTileContainer::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    dynamic = (bool) getPropertyWithDefault (object, Dynamic);

    {
        // The flag covers both the clearing and the adding, so a list of 50 tiles leads to one
        // refresh at the end instead of one per tile. The block ends before the notification and
        // the refresh below.
        const juce::ScopedValueSetter<bool> svs (loading, true);
        clear();

        auto* tile = getParentShell();
        auto* mc = tile != nullptr ? tile->getMainController() : nullptr;
        const auto list = getPropertyWithDefault (object, Content);

        if (auto* elements = list.getArray())
            for (const auto& element : *elements)
                addFloatingTile (new FloatingTile (mc, this, element));
    }

    // Sent once, when the full set of siblings exists; a panel told earlier would have seen a
    // partial list.
    notifySiblingChange();

    // the tiles below have set themselves up already: only this one's resizers
    numRefreshes++;
    refreshThisLayout();
}

void FloatingTileContainer::refreshLayout()
{
    if (isLoading())
        return;

    // every container of the tree once, parents before their children
    juce::Array<FloatingTileContainer*> list;
    // A std::function, because the lambda has to call itself by name. Children are appended after
    // their parent, which gives the parents-first order.
    std::function<void (FloatingTileContainer*)> collect = [&] (FloatingTileContainer* c)
    {
        list.add (c);

        for (auto* t : c->components)
            if (auto* child = t->getContainer())
                collect (child);
    };
    collect (this);

    for (auto* c : list)
    {
        c->numRefreshes++;
        c->refreshThisLayout();
    }
}

// Tells the panels in this container, not those nested further down, that the set of tiles around
// them has changed.
void FloatingTileContainer::notifySiblingChange()
{
    for (auto* t : components)
        if (auto* panel = t->getCurrentFloatingPanel())
            panel->siblingsChanged();
}

//==============================================================================
class ResizableFloatingTileContainer::InternalResizer : public juce::Component
{
public:
    // The resizer with index i lies between tile i and tile i + 1.
    InternalResizer (ResizableFloatingTileContainer& c, int i) : parent (c), index (i)
    {
        setMouseCursor (c.isVertical() ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::LeftRightResizeCursor);
    }

    /** A tile that takes a share of the space (neither folded nor of a fixed size). */
    static bool isShared (FloatingTile& tile)
    {
        const auto& ld = tile.getLayoutData();
        return ! ld.isFolded() && ! (ld.getCurrentSize() > 0.0);
    }

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }

    // Records the state at the start of a drag. The moves that follow are computed from this
    // snapshot and not from the previous move, so rounding does not add up and dragging back to
    // the start restores the sizes.
    void mouseDown (const juce::MouseEvent& e) override
    {
        // Converted to the container's coordinates, the same space as the bounds that mouseDrag
        // limits the position to.
        const auto p = e.getEventRelativeTo (&parent).position;
        downPosition = juce::roundToInt (parent.isVertical() ? p.y : p.x);
        dragging = true;

        // the shared tiles on either side, as they are when the drag starts
        prevTiles.clearQuick();
        nextTiles.clearQuick();

        for (int t = 0; t < parent.getNumComponents(); ++t)
            if (auto* tile = parent.getComponent (t); isShared (*tile))
                (t <= index ? prevTiles : nextTiles).add (tile);

        const auto store = [] (const juce::Array<juce::Component::SafePointer<FloatingTile>>& tiles,
                               juce::Array<double>& sizes, double& sum)
        {
            // A tile that is gone still gets an entry of 0, which keeps sizes[i] matched to
            // tiles[i].
            sizes.clearQuick();
            sum = 0.0;

            for (auto& t : tiles)
            {
                const auto s = t != nullptr ? t->getLayoutData().getCurrentSize() : 0.0;
                sizes.add (s);
                sum += s;
            }
        };

        store (prevTiles, prevSizes, prevSum);
        store (nextTiles, nextSizes, nextSum);
        repaint();
    }

    // Moves space from one side to the other by scaling the shares on both. Shares are negative,
    // so a drag forwards makes the sum before the resizer more negative. With -0.5 on either side
    // and 40 of 400 pixels dragged, fraction is 0.1 and the factors are 1.2 and 0.8, giving -0.6
    // and -0.4. Tiles on one side keep their proportions, apart from the limits applied below.
    void mouseDrag (const juce::MouseEvent& e) override
    {
        const auto area = parent.getContainerBounds();
        const auto vertical = parent.isVertical();
        const auto start = vertical ? area.getY() : area.getX();
        const auto length = vertical ? area.getHeight() : area.getWidth();

        // a side whose shares sum to 0 cannot be scaled: leave the sizes
        if (length <= 0 || prevSum == 0.0 || nextSum == 0.0)
            return;

        const auto delta = juce::roundToInt (vertical ? e.getDistanceFromDragStartY() : e.getDistanceFromDragStartX());
        // Limiting the target to the container keeps fraction between -1 and 1 for a drag that
        // starts inside it, however far the mouse leaves.
        const auto target = juce::jlimit (start, start + length, downPosition + delta);
        const auto fraction = (double) (target - downPosition) / (double) length;
        const auto prevFactor = (prevSum - fraction) / prevSum;
        const auto nextFactor = (nextSum + fraction) / nextSum;

        const auto apply = [] (const juce::Array<juce::Component::SafePointer<FloatingTile>>& tiles,
                               const juce::Array<double>& sizes, double factor)
        {
            for (int i = 0; i < tiles.size(); ++i)
                if (auto* t = tiles[i].getComponent())
                    t->getLayoutData().setCurrentSize (juce::jlimit (-1.0, -0.001, sizes[i] * factor));
        };

        apply (prevTiles, prevSizes, prevFactor);
        apply (nextTiles, nextSizes, nextFactor);
        // Lays out directly instead of through a refresh, because a refresh rebuilds the resizers
        // and would delete this one in the middle of its drag.
        parent.resized();
    }

    void mouseUp (const juce::MouseEvent&) override
    {
        dragging = false;
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        // The plain colour goes first; the highlight for hovering is translucent and is blended
        // over it.
        g.fillAll (parent.getColourHolder().getColour (ColourHolder::itemColour1));

        if (dragging)
            g.fillAll (juce::Colour (0xff90ffb1).withBrightness (0.8f));
        else if (isMouseOver())
            g.fillAll (juce::Colour (0xff90ffb1).withAlpha ((juce::uint8) 0x33));
    }

private:
    ResizableFloatingTileContainer& parent;
    const int index;
    int downPosition = 0;
    bool dragging = false;
    juce::Array<juce::Component::SafePointer<FloatingTile>> prevTiles, nextTiles;
    juce::Array<double> prevSizes, nextSizes;
    double prevSum = 0.0, nextSum = 0.0;
};

//==============================================================================
ResizableFloatingTileContainer::ResizableFloatingTileContainer (FloatingTile* parent, bool isVerticalAxis)
    : FloatingTileContainer (parent), vertical (isVerticalAxis)
{
    // The current colour and the default are set to the same value for both colour ids.
    auto& colours = getColourHolder();
    colours.setColour (ColourHolder::bgColour, juce::Colour (0xff373737));
    colours.setDefaultColour (ColourHolder::bgColour, juce::Colour (0xff373737));
    colours.setColour (ColourHolder::itemColour1, juce::Colour (0xff666666));
    colours.setDefaultColour (ColourHolder::itemColour1, juce::Colour (0xff666666));

    // Clicks on the bare container fall through to what lies behind it, while its tiles, resizers
    // and button still receive theirs.
    setInterceptsMouseClicks (false, true);

    addButton = makeAddButton();
    // Added hidden; resized shows it when there is a title bar and the container is dynamic.
    addChildComponent (addButton.get());
    addButton->onClick = [this] { addFloatingTile (new FloatingTile (getParentShell() != nullptr ? getParentShell()->getMainController() : nullptr, this, {})); };

    // A new container starts with one tile without data, which a later read removes again. The
    // call works here because this class's own hook is already in place; the base constructor
    // could not have reached it.
    addFloatingTile (new FloatingTile (parent != nullptr ? parent->getMainController() : nullptr, this, {}));
}

ResizableFloatingTileContainer::~ResizableFloatingTileContainer()
{
    // The tiles have to go here, while the removal hook still resolves to this class and its
    // component side still exists. Neither holds any more in the base destructor.
    clear();
    resizers.clear();
}

juce::Identifier HorizontalTile::getPanelId()
{
    static const juce::Identifier id ("HorizontalTile");
    return id;
}

juce::Identifier VerticalTile::getPanelId()
{
    static const juce::Identifier id ("VerticalTile");
    return id;
}

juce::Component* ResizableFloatingTileContainer::getResizer (int index) const
{
    // The array answers an index out of range with nullptr.
    return resizers[index];
}

// The area for tiles: with a title bar the top 20 pixels are left out, so a height of 300 leaves
// 280. A container lower than that gives a height of 0, not a negative one.
juce::Rectangle<int> ResizableFloatingTileContainer::getContainerBounds() const
{
    auto b = getLocalBounds();

    if (auto* tile = getParentShell(); tile != nullptr && tile->showsTitleBar())
        return { b.getX(), 20, b.getWidth(), juce::jmax (0, b.getHeight() - 20) };

    return b;
}

void ResizableFloatingTileContainer::componentAdded (FloatingTile* newTile)
{
    addAndMakeVisible (newTile);
    newTile->setBounds (vertical ? juce::Rectangle<int> (0, 0, 0, getHeight()) : juce::Rectangle<int> (0, 0, getWidth(), 0));

    // During a read the tile is just attached; the read notifies and refreshes once at its end.
    if (! isLoading())
    {
        notifySiblingChange();
        refreshLayout();
    }
}

void ResizableFloatingTileContainer::componentRemoved (FloatingTile* tile)
{
    // Detaches the tile without deleting it, as removeFloatingTile still holds it.
    removeChildComponent (tile);

    if (! isLoading())
    {
        notifySiblingChange();
        refreshLayout();
    }
}

void ResizableFloatingTileContainer::refreshThisLayout()
{
    rebuildResizers();
    // Cleared after the rebuild, which lays out with the flag as it was. Animation thus lasts for
    // one refresh, and layouts from later changes of size place the tiles directly.
    animate = false;
}

// Makes one resizer fewer than there are tiles, so that resizers[i - 1] is the one in front of
// tile i; performLayout relies on that.
void ResizableFloatingTileContainer::rebuildResizers()
{
    resizers.clear();

    // A resizer shows where shared tiles lie on both of its sides: counted
    // once from the end, not per resizer (a row may hold thousands of tiles).
    const auto n = getNumComponents();
    // Entry t holds how many shared tiles there are from tile t to the end. The extra last entry
    // stays 0, which spares the loop a special case. For shared, fixed, shared the entries are 2,
    // 1, 1, 0.
    std::vector<int> sharedFrom ((size_t) n + 1, 0);

    for (int t = n; --t >= 0;)
        sharedFrom[(size_t) t] = sharedFrom[(size_t) t + 1] + (InternalResizer::isShared (*getComponent (t)) ? 1 : 0);

    for (int i = 1; i < n; ++i)
    {
        auto* r = resizers.add (new InternalResizer (*this, i - 1));
        addAndMakeVisible (r);
        // Shared tiles in front of tile i are the total less those from i on. In the example of
        // three above both resizers have one on either side, so both show, and dragging either
        // changes the two outer tiles.
        const auto before = sharedFrom[0] - sharedFrom[(size_t) i];
        r->setVisible (before > 0 && sharedFrom[(size_t) i] > 0);
    }

    // The new resizers have no bounds yet, so a layout has to follow.
    resized();
}

void ResizableFloatingTileContainer::resized()
{
    auto* tile = getParentShell();

    // nothing to lay out until the tile holds this panel
    if (tile == nullptr || tile->getCurrentContentComponent() != this || addButton == nullptr)
        return;

    // Read once for both the title bar and the fold button, as evaluating the rules reads the
    // layout object.
    const auto rules = tile->evaluateRules();
    const auto titleBar = rules.titleBar;
    addButton->setVisible (titleBar && isDynamic());
    // Moves right to make room for the fold button at the left edge.
    addButton->setBounds (rules.foldButton ? juce::Rectangle<int> (18, 1, 30, 15) : juce::Rectangle<int> (1, 1, 30, 15));

    // Tiles and resizers added since the last layout lie above the button. The test avoids
    // reordering the children when it is on top already.
    if (getChildComponent (getNumChildComponents() - 1) != addButton.get())
        addButton->toFront (false);

    const auto b = getLocalBounds();
    performLayout (titleBar ? juce::Rectangle<int> (b.getX(), 20, b.getWidth(), juce::jmax (0, b.getHeight() - 20)) : b);
}

void ResizableFloatingTileContainer::paint (juce::Graphics& g)
{
    g.setColour (getColourHolder().getColour (ColourHolder::bgColour));
    g.fillRect (getContainerBounds());
}

// Position and size run along the container's axis; across it the component fills the area.
// Resizers and hidden components jump to their place even while animation is on.
void ResizableFloatingTileContainer::place (juce::Component* c, juce::Rectangle<int> area, int position, int size,
                                            bool isResizer)
{
    const auto b = vertical ? juce::Rectangle<int> (area.getX(), position, area.getWidth(), size)
                            : juce::Rectangle<int> (position, area.getY(), size, area.getHeight());

    if (! isResizer && animate && c->isVisible())
        juce::Desktop::getInstance().getAnimator().animateComponent (c, b, 1.0f, 150, false, 1.3, 0.0);
    else
        c->setBounds (b);
}

// Lays out in two passes: the first takes the folded and fixed tiles and the resizers off the
// length and sums the shares, the second walks along the axis and places everything. With no
// visible tile both passes just hide things.
void ResizableFloatingTileContainer::performLayout (juce::Rectangle<int> area)
{
    const auto n = getNumComponents();
    int numVisible = 0;

    // each tile's layout object read once
    states.clearQuick();

    for (int i = 0; i < n; ++i)
    {
        const auto v = getComponent (i)->getLayoutData().getLayoutValues();
        states.add ({ v.size, v.minSize, v.foldState > 0, v.visible });
        numVisible += states.getReference (i).visible ? 1 : 0;
    }

    // A lone visible tile needs no resizer and gets the whole area, unless its size is absolute.
    // Its fold state plays no part in this branch.
    if (numVisible == 1)
    {
        for (auto* r : resizers)
            r->setVisible (false);

        const auto full = getContainerBounds();

        for (int i = 0; i < n; ++i)
        {
            auto* t = getComponent (i);
            const auto& st = states.getReference (i);
            t->setVisible (st.visible);

            if (st.size > 0.0)
                place (t, area, vertical ? area.getY() : area.getX(), juce::jmax (foldedSize, toPixels (st.size)), false);
            else if (animate && t->isVisible())
                juce::Desktop::getInstance().getAnimator().animateComponent (t, full, 1.0f, 150, false, 1.3, 0.0);
            else
                t->setBounds (full);
        }

        return;
    }

    double available = (double) (vertical ? area.getHeight() : area.getWidth());
    double total = 0.0;
    int numRelative = 0;

    for (int i = 0; i < n; ++i)
    {
        const auto& st = states.getReference (i);
        getComponent (i)->setVisible (st.visible);

        if (! st.visible)
            continue;

        // The gap is charged to a visible tile other than the last one in the list.
        if (i != n - 1)
            available -= resizerThickness;

        if (st.folded)
            available -= foldedSize;
        else if (st.size > 0.0)
            available -= (double) toPixels (st.size);
        else
        {
            // Shares are stored as negative numbers, so subtracting them makes total positive.
            total -= st.size;
            ++numRelative;
        }
    }

    int position = vertical ? area.getY() : area.getX();

    for (int i = 0; i < n; ++i)
    {
        auto* t = getComponent (i);
        const auto& st = states.getReference (i);

        if (i > 0)
        {
            if (auto* r = resizers[i - 1])
            {
                if (st.visible)
                    place (r, area, position, resizerThickness, true);
                else
                    r->setVisible (false);
            }

            // Matches the room taken by the resizer in front of this tile.
            if (st.visible)
                position += resizerThickness;
        }

        if (! st.visible)
            continue;

        if (st.folded)
        {
            place (t, area, position, foldedSize, false);
            position += foldedSize;
        }
        else if (st.size > 0.0)
        {
            const auto s = juce::jmax (foldedSize, toPixels (st.size));
            // A tile whose space does not exceed its minimum size is hidden, also when the two are
            // equal. Its space stays reserved, so the tiles after it do not move.
            t->setVisible (st.minSize < s);
            place (t, area, position, s, false);
            position += toPixels (st.size);
        }
        else
        {
            // all shares 0: equal shares
            const auto share = total > 0.0 ? -st.size / total : 1.0 / (double) juce::jmax (1, numRelative);
            // Shares are relative to their sum and need not add up to 1: sizes of -0.5 and -1.5
            // with 400 pixels left give 100 and 300. Fractions are dropped, so three equal shares
            // of 100 pixels would take 33 each and leave one over. The lower limit also covers a
            // negative remainder, when fixed tiles take more than the whole length.
            const auto s = juce::jmax (foldedSize, toPixels (share * available));
            t->setVisible (st.minSize < s);
            place (t, area, position, s, false);
            position += s;
        }
    }
}

//==============================================================================
class FloatingTabComponent::LookAndFeel : public juce::LookAndFeel_V3
{
public:
    int getTabButtonBestWidth (juce::TabBarButton& b, int) override
    {
        // Asked for every tab whenever the bar lays its tabs out, which it
        // does for each tab added: each button keeps its text's width, so
        // a bar of n tabs measures n texts, not n squared.
        static const juce::Identifier widthText ("ovTabWidthText"), width ("ovTabWidth");
        auto& properties = b.getProperties();
        const auto& text = b.getButtonText();

        // The width is kept together with the text it was measured for, so renaming a tab makes
        // the comparison fail and the text is measured again.
        if (const auto* kept = properties.getVarPointer (width); kept != nullptr && properties[widthText].toString() == text)
            return (int) *kept;

        const auto best = (int) (tabFont.getStringWidthFloat (text) + 48.0f);
        properties.set (widthText, text);
        properties.set (width, best);
        return best;
    }

    juce::Rectangle<int> getTabButtonExtraComponentBounds (const juce::TabBarButton& b, juce::Rectangle<int>&,
                                                           juce::Component&) override
    {
        // Puts the close button at the right end of the tab, 2 pixels from the edge. The text area
        // passed in is left unchanged.
        return { b.getWidth() - 18, 2, 16, 16 };
    }

    // A closed shape with its two upper corners cut off, starting 1 pixel below the top of the
    // rectangle.
    static juce::Path tabOutline (juce::Rectangle<float> r)
    {
        juce::Path p;
        p.startNewSubPath (r.getX(), r.getY() + 4.0f);
        p.lineTo (r.getX() + 3.0f, r.getY() + 1.0f);
        p.lineTo (r.getRight() - 3.0f, r.getY() + 1.0f);
        p.lineTo (r.getRight(), r.getY() + 4.0f);
        p.lineTo (r.getRight(), r.getBottom());
        p.lineTo (r.getX(), r.getBottom());
        p.closeSubPath();
        return p;
    }

    // Finds the nearest panel at or above a component. From a tab button or the bar that is the
    // tab container, whose colours the drawing below then uses; without one there are fixed
    // fallback colours.
    static const FloatingTileContent* findPanel (const juce::Component& c)
    {
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
            if (auto* panel = dynamic_cast<const FloatingTileContent*> (p))
                return panel;

        return nullptr;
    }

    // Draws the hover shade and the text. The fill of the selected tab comes from
    // drawTabAreaBehindFrontButton.
    void drawTabButton (juce::TabBarButton& b, juce::Graphics& g, bool isMouseOver, bool) override
    {
        if (isMouseOver)
        {
            g.setColour (juce::Colour (0x13ffffff));
            g.fillPath (tabOutline ({ 0.0f, 0.0f, (float) b.getWidth(), 20.0f }));
        }

        const auto* panel = findPanel (b);
        g.setColour (panel != nullptr ? panel->getColourHolder().getColour (ColourHolder::textColour) : juce::Colours::white);
        g.setFont (tabFont);
        g.drawText (b.getButtonText(), 5, 2, b.getWidth() - 10, b.getHeight() - 4, juce::Justification::centredLeft, true);
    }

    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar& bar, juce::Graphics& g, int, int) override
    {
        // With no tab selected the index is -1, the bar returns no button and nothing is drawn.
        if (auto* current = bar.getTabButton (bar.getCurrentTabIndex()))
        {
            const auto* panel = findPanel (bar);
            g.setColour (panel != nullptr ? panel->getColourHolder().getColour (ColourHolder::itemColour1) : juce::Colours::grey);
            g.fillPath (tabOutline (current->getBounds().toFloat()));
        }
    }

private:
    const juce::Font tabFont { PopupLookAndFeel::getBoldFont (14.0f) };
};

class FloatingTabComponent::CloseButton : public juce::ShapeButton,
                                          public juce::Button::Listener
{
public:
    CloseButton() : juce::ShapeButton ("Close", juce::Colours::white.withAlpha ((juce::uint8) 0x33),
                                       juce::Colours::white.withAlpha ((juce::uint8) 0xcc), juce::Colours::white)
    {
        setShape (FloatingTile::getClosePath(), false, true, true);
        // The button listens to itself, so the closing logic lives in this class and finds its tab
        // through its parents when clicked.
        addListener (this);
    }

    ~CloseButton() override { removeListener (this); }

    void buttonClicked (juce::Button*) override
    {
        // The tab is looked up at the click, since its index changes when tabs in front of it are
        // removed.
        auto* tabButton = findParentComponentOfClass<juce::TabBarButton>();
        auto* tabs = findParentComponentOfClass<FloatingTabComponent>();

        if (tabButton == nullptr || tabs == nullptr)
            return;

        auto& bar = tabs->getTabbedButtonBar();
        int index = -1;

        for (int i = bar.getNumTabs(); --i >= 0;)
            if (bar.getTabButton (i) == tabButton)
                index = i;

        auto* tile = tabs->getComponent (index);

        if (tile == nullptr)
            return;

        const auto title = tile->getCurrentFloatingPanel() != nullptr ? tile->getCurrentFloatingPanel()->getTitle() : juce::String();

        // The editor may close or the layout be rebuilt before the answer,
        // deleting the tabs, the tile and this button.
        juce::Component::SafePointer<FloatingTabComponent> safeTabs (tabs);
        juce::Component::SafePointer<FloatingTile> safeTile (tile);

        // removed after the click returns: removing the tab deletes this button
        const auto remove = [safeTabs, safeTile]
        {
            juce::MessageManager::callAsync ([safeTabs, safeTile]
            {
                if (safeTabs != nullptr && safeTile != nullptr)
                    safeTabs->removeFloatingTile (safeTile.getComponent());
            });
        };

        // A tile without real content goes without a question, as nothing would be lost.
        if (tile->isEmpty())
        {
            remove();
            return;
        }

        showYesNoWindow ("Delete tab", "Do you want to delete the tab " + title, 2, [remove] (bool ok)
        {
            if (ok)
                remove();
        });
    }
};

FloatingTabComponent::FloatingTabComponent (FloatingTile* parent)
    : FloatingTileContainer (parent), juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop),
      laf (std::make_unique<LookAndFeel>())
{
    auto& colours = getColourHolder();
    const std::pair<int, juce::uint32> defaults[] = { { ColourHolder::bgColour, 0xff515151 },
                                                      { ColourHolder::textColour, 0xffffffff },
                                                      { ColourHolder::itemColour1, 0xff666666 } };

    for (const auto& [id, c] : defaults)
    {
        colours.setColour (id, juce::Colour (c));
        colours.setDefaultColour (id, juce::Colour (c));
    }

    setTabBarDepth (24);
    setOutline (0);
    setColour (juce::TabbedComponent::outlineColourId, juce::Colours::transparentBlack);
    // The bar keeps a plain reference to the look-and-feel that this object owns, which is why the
    // destructor has to take it off again.
    getTabbedButtonBar().setLookAndFeel (laf.get());

    addButton = makeAddButton();
    addAndMakeVisible (addButton.get());
    addButton->addListener (this);

    // The strip starts with one tile without data, like rows and columns do.
    addFloatingTile (new FloatingTile (parent != nullptr ? parent->getMainController() : nullptr, this, {}));
    platform::ExtraMouseButtons::addListener (this);
}

FloatingTabComponent::~FloatingTabComponent()
{
    platform::ExtraMouseButtons::removeListener (this);
    // Has to happen before the members go: laf is destroyed earlier than the TabbedComponent base,
    // whose bar would still refer to it.
    getTabbedButtonBar().setLookAndFeel (nullptr);
    clear();
}

void FloatingTabComponent::clear()
{
    // The bar lays out the tabs left after each one it removes: all at once.
    clearTabs();
    // The tabs were added without ownership of their content, so the tiles are still alive here
    // and the base deletes them. The removal hook then finds no tab for them, which it accepts.
    FloatingTileContainer::clear();
}

juce::Identifier FloatingTabComponent::getPanelId()
{
    static const juce::Identifier id ("Tabs");
    return id;
}

juce::Rectangle<int> FloatingTabComponent::getContainerBounds() const
{
    // Leaves out the 24 pixels of the tab bar, the depth set in the constructor.
    return { 0, 24, getWidth(), juce::jmax (0, getHeight() - 24) };
}

juce::var FloatingTabComponent::toDynamicObject() const
{
    auto obj = FloatingTileContainer::toDynamicObject();
    // Written next to the properties of the base classes; it is -1 when no tab is selected.
    obj.getDynamicObject()->setProperty ("CurrentTab", getCurrentTabIndex());
    return obj;
}

void FloatingTabComponent::fromDynamicObject (const juce::var& object)
{
    // The base has to read first, because the index can be checked against the number of tabs only
    // once they exist.
    FloatingTileContainer::fromDynamicObject (object);

    const auto v = object.getProperty ("CurrentTab", -1);
    const auto d = (double) v;
    // Limited before the cast to int. A missing, non-finite or too large value selects no tab:
    // with three tabs, 5 is turned into -1 below.
    const auto index = std::isfinite (d) ? (int) juce::jlimit (-1.0, 1.0e6, d) : -1;
    setCurrentTabIndex (juce::isPositiveAndBelow (index, getNumTabs()) ? index : -1);
    resized();
    repaint();
}

void FloatingTabComponent::componentAdded (FloatingTile* newTile)
{
    const auto* panel = newTile->getCurrentFloatingPanel();
    const auto title = panel != nullptr ? panel->getCustomTitle() : juce::String();
    // The last argument leaves ownership with the container's own list; otherwise the tile would
    // be deleted twice. The title is provisional, as resized replaces it with the panel's best
    // title.
    addTab (title.isEmpty() ? juce::String ("Untitled") : title, juce::Colours::transparentBlack, newTile, false);
    const auto index = getNumTabs() - 1;

    if (auto* b = getTabbedButtonBar().getTabButton (index))
        b->setExtraComponent (new CloseButton(), juce::TabBarButton::afterText);

    newTile->addMouseListener (this, true);

    // The bar lays out every tab whenever one is chosen or the tabs are laid
    // out: a read does that once at its end.
    if (isLoading())
        return;

    // A tile added by hand is brought to the front, unlike those of a read, which restores the
    // stored index.
    setCurrentTabIndex (index);
    notifySiblingChange();
    resized();
    repaint();
}

void FloatingTabComponent::componentRemoved (FloatingTile* tile)
{
    for (int i = 0; i < getNumTabs(); ++i)
    {
        if (getTabContentComponent (i) == tile)
        {
            removeTab (i);
            // Leaves the loop at once, since removing a tab shifts the indexes of those behind it.
            break;
        }
    }

    tile->removeMouseListener (this);

    if (isLoading())
        return;

    if (getNumTabs() > 0)
        setCurrentTabIndex (getNumTabs() - 1);

    notifySiblingChange();
    resized();
    repaint();
}

void FloatingTabComponent::refreshThisLayout()
{
    // Just the tile in front is laid out here; the others are not on show.
    if (auto* t = getComponent (getCurrentTabIndex()))
        t->resized();

    resized();
}

void FloatingTabComponent::resized()
{
    auto* tile = getParentShell();

    // nothing to lay out until the tile holds this panel
    if (tile == nullptr || tile->getCurrentContentComponent() != this || addButton == nullptr)
        return;

    juce::TabbedComponent::resized();

    // A tile joins or leaves the list before its tab does. In between the two counts differ and
    // tab i need not belong to tile i, so the names wait until they match.
    if (getNumTabs() == getNumComponents() && getNumTabs() > 0)
    {
        for (int i = 0; i < getNumTabs(); ++i)
        {
            const auto* panel = getComponent (i)->getCurrentFloatingPanel();
            auto name = panel != nullptr ? panel->getBestTitle() : juce::String();
            // Tab widths depend on the text, so the names are set before the position of the add
            // button is worked out.
            setTabName (i, name.isEmpty() ? juce::String ("Untitled") : name);

            if (! isDynamic())
                if (auto* b = getTabbedButtonBar().getTabButton (i))
                    b->setExtraComponent (nullptr, juce::TabBarButton::afterText);
        }
    }

    addButton->setVisible (isDynamic());

    const auto offset = tile->isFoldButtonShown() ? 16 : 0;
    auto& bar = getTabbedButtonBar();

    // Has to follow the base's resized, which puts the bar back at the left edge.
    if (offset != 0)
        bar.setTopLeftPosition (16, bar.getY());

    int x = offset != 0 ? 18 : 2;

    if (getNumTabs() > 0)
        if (auto* last = bar.getTabButton (getNumTabs() - 1))
            x = last->getRight() + offset + 4;

    addButton->setBounds (x, 2, 16, 16);
    addButton->toFront (false);
}

void FloatingTabComponent::paint (juce::Graphics& g)
{
    g.setColour (getColourHolder().getColour (ColourHolder::bgColour));
    g.fillRect (0, 0, getWidth(), 24);
    g.setColour (getColourHolder().getColour (ColourHolder::itemColour1));
    // The lowest 4 of the 24 pixels form a strip in the colour that also fills the selected tab,
    // so the two join up.
    g.fillRect (0, 20, getWidth(), 4);
}

// Stops at either end instead of wrapping round. With no tab selected, forward goes from -1 to 0,
// while backward gives -2 and is refused.
void FloatingTabComponent::showNeighbourTab (int direction)
{
    if (getNumTabs() <= 1 || direction == 0)
        return;

    const auto next = getCurrentTabIndex() + (direction > 0 ? 1 : -1);

    if (juce::isPositiveAndBelow (next, getNumTabs()))
        setCurrentTabIndex (next);
}

// Tab strips can be nested and each one registers for these presses. The walk up from the
// component under the press ends at the innermost strip, and the others return without acting, so
// one press switches one strip.
void FloatingTabComponent::extraMouseButtonPressed (juce::Component& target, platform::ExtraMouseButtons::Button button)
{
    for (auto* c = &target; c != nullptr; c = c->getParentComponent())
    {
        if (auto* tabs = dynamic_cast<FloatingTabComponent*> (c))
        {
            if (tabs == this)
                showNeighbourTab (button == platform::ExtraMouseButtons::Button::forward ? 1 : -1);

            return;
        }
    }
}

void FloatingTabComponent::buttonClicked (juce::Button* b)
{
    if (b == addButton.get())
    {
        auto* tile = getParentShell();
        // The hook selects the new tab, as this runs outside a read.
        addFloatingTile (new FloatingTile (tile != nullptr ? tile->getMainController() : nullptr, this, {}));
    }
}

void FloatingTabComponent::popupMenuClickOnTab (int tabIndex, const juce::String&)
{
    juce::PopupMenu m;
    m.addItem (1, "Rename Tab");
    m.addSeparator();
    m.addItem (2, "Export Tab as JSON");
    m.addItem (3, "Replace Tab with JSON in clipboard");

    juce::Component::SafePointer<FloatingTabComponent> safeThis (this);
    // Shared with the callback so that it outlives this function: the menu is shown asynchronously
    // and draws with it until it closes.
    auto look = std::make_shared<PopupLookAndFeel>();
    m.setLookAndFeel (look.get());

    m.showMenuAsync (juce::PopupMenu::Options().withDeletionCheck (*this), [safeThis, tabIndex, look] (int result)
    {
        if (safeThis != nullptr)
            safeThis->tabMenuItemChosen (result, tabIndex);
    });
}

// A dismissed menu gives 0 and falls to the default. The index dates from when the menu opened, so
// the tile is looked up again.
void FloatingTabComponent::tabMenuItemChosen (int result, int tabIndex)
{
    auto* tile = getComponent (tabIndex);

    if (tile == nullptr)
        return;

    switch (result)
    {
        case 1:
        {
            // The editor may close or the layout be rebuilt before the answer,
            // deleting this, the tile or its panel.
            juce::Component::SafePointer<FloatingTabComponent> safeThis (this);
            juce::Component::SafePointer<FloatingTile> safeTile (tile);
            juce::Component::SafePointer<juce::Component> safePanel (dynamic_cast<juce::Component*> (tile->getCurrentFloatingPanel()));

            getCustomName ("Tab", "Enter the tab name", [safeThis, safeTile, safePanel] (const juce::String& name)
            {
                // The tile may still exist but hold another panel by now, and the name was meant
                // for the old one, so both are compared. An empty name changes nothing.
                if (name.isEmpty() || safeThis == nullptr || safeTile == nullptr || safePanel == nullptr
                    || dynamic_cast<juce::Component*> (safeTile->getCurrentFloatingPanel()) != safePanel.getComponent())
                    return;

                safeTile->getCurrentFloatingPanel()->setCustomTitle (name);

                // The tile's index is searched anew, as tabs may have come or gone while the
                // window was open.
                for (int i = 0; i < safeThis->getNumComponents(); ++i)
                    if (safeThis->getComponent (i) == safeTile.getComponent())
                        safeThis->setTabName (i, name);
            });

            break;
        }
        case 2:
            if (auto* panel = tile->getCurrentFloatingPanel())
                juce::SystemClipboard::copyTextToClipboard (juce::JSON::toString (panel->toDynamicObject(), false, 8));
            break;
        case 3:
            // Text that cannot be parsed leaves the tab's content as it is.
            tile->loadFromJSON (juce::SystemClipboard::getTextFromClipboard());
            break;
        default:
            break;
    }
}

} // namespace orva
