/*
 * Builds and runs a tree of interface tiles, each holding one panel that may itself be a container
 * of more tiles. A JSON text goes through loadFromJSON() and setContent(), which check its depth
 * and tile count, take over the layout values and create the panel. evaluateRules() derives the
 * title bar and the buttons from the layout data, the parent's type and the layout mode; resized()
 * and paint() follow it. Nothing watches the content or the layout data, so code that changes them
 * has to refresh the buttons and the container's layout afterwards. TileLayoutBuilder grows such a
 * tree from code, by index.
 */
#include "interface/floating_tiles/FloatingTile.h"

#include "interface/floating_tiles/FloatingTileContainer.h"
#include "interface/floating_tiles/JSONEditor.h"
#include "interface/look/MessageWindow.h"
#include "engine/core/services/BoundedParsing.h"

#include <cmath>

namespace orva {

namespace {

// Four arrows from the centre of a 10 x 10 square. The size of the square is free, because the
// button scales its shape to its own bounds.
juce::Path makeMovePath()
{
    juce::Path p;
    p.addArrow ({ 5.0f, 5.0f, 0.0f, 5.0f }, 1.5f, 4.0f, 3.0f);
    p.addArrow ({ 5.0f, 5.0f, 10.0f, 5.0f }, 1.5f, 4.0f, 3.0f);
    p.addArrow ({ 5.0f, 5.0f, 5.0f, 0.0f }, 1.5f, 4.0f, 3.0f);
    p.addArrow ({ 5.0f, 5.0f, 5.0f, 10.0f }, 1.5f, 4.0f, 3.0f);
    return p;
}

juce::Path makeFoldPath()
{
    juce::Path p;
    p.addTriangle (0.0f, 0.0f, 10.0f, 0.0f, 5.0f, 8.0f);
    return p;
}

// Shows the current state of the size: a bar between two end stops for an absolute size, two
// arrows pointing apart for a relative one.
juce::Path makeResizePath (bool absolute)
{
    juce::Path p;

    if (absolute)
    {
        p.addRectangle (0.0f, 4.0f, 10.0f, 2.0f);
        p.addRectangle (0.0f, 0.0f, 2.0f, 10.0f);
        p.addRectangle (8.0f, 0.0f, 2.0f, 10.0f);
    }
    else
    {
        p.addArrow ({ 5.0f, 5.0f, 0.0f, 5.0f }, 2.0f, 5.0f, 4.0f);
        p.addArrow ({ 5.0f, 5.0f, 10.0f, 5.0f }, 2.0f, 5.0f, 4.0f);
    }

    return p;
}

std::unique_ptr<juce::ShapeButton> makeButton (const juce::String& name, juce::Colour down)
{
    auto b = std::make_unique<juce::ShapeButton> (name, juce::Colours::white.withAlpha ((juce::uint8) 0x33),
                                                  juce::Colours::white.withAlpha ((juce::uint8) 0xcc), down);
    // A click on a tile's button leaves the keyboard focus where it is.
    b->setWantsKeyboardFocus (false);
    return b;
}

/** Integer part of a finite double, limited to what an int holds. */
int integerPart (double v)
{
    // The limit comes before the cast, because casting a double outside the range of int is
    // undefined. NaN would pass through jlimit, so callers test for finite values first.
    return (int) juce::jlimit (-1.0e9, 1.0e9, v);
}

/** A "Size" as the layout uses it: non-finite as -0.5, absolute sizes capped. */
double sanitiseSize (const juce::var& v)
{
    // Arrays, objects and void count as missing and give -0.5. A string is read as a number, so
    // "0.3" gives 0.3 and a text without a number gives 0.
    const auto d = (v.isDouble() || v.isInt() || v.isInt64() || v.isBool() || v.isString()) ? (double) v : -0.5;
    return std::isfinite (d) ? juce::jlimit (-1.0e9, FloatingTile::maxAbsoluteSize, d) : -0.5;
}

/** A layout number as an int: non-finite values as 0, others limited (no overflowing cast). */
int toInt (const juce::var& v)
{
    const auto d = (double) v;
    return std::isfinite (d) ? (int) juce::jlimit (-1.0e9, 1.0e9, d) : 0;
}

void reportLayoutError (const juce::String& text)
{
    showMessageWindow ("JSON Parser Error", text, 3);
}

} // namespace

//==============================================================================
FloatingTile::LayoutData::LayoutData()
{
    reset();
}

namespace {

// The order has to match the property indices of LayoutData, since read() and getDefaultProperty()
// use the same index for name and default. Being static, the names are pooled once.
const juce::Identifier* getLayoutIds()
{
    static const juce::Identifier ids[] = { "ID", "Size", "Folded", "Visible", "ForceFoldButton", "MinSize" };
    return ids;
}

} // namespace

juce::Identifier FloatingTile::LayoutData::getDefaultablePropertyId (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numProperties) ? getLayoutIds()[index] : juce::Identifier();
}

juce::var FloatingTile::LayoutData::read (int index) const
{
    // A missing property and one that holds a function both fall through to the default, so
    // callers get a usable value from any description.
    if (auto* obj = layoutDataObject.getDynamicObject(); obj != nullptr && juce::isPositiveAndBelow (index, (int) numProperties))
        if (auto* v = obj->getProperties().getVarPointer (getLayoutIds()[index]); v != nullptr && ! v->isMethod())
            return *v;

    return getDefaultProperty (index);
}

juce::var FloatingTile::LayoutData::getDefaultProperty (int index) const
{
    switch (index)
    {
        case ID: return "anonymous";
        case Size: return -0.5;
        // The fold state has three ranges: above 0 is folded, 0 is open, and below 0 the tile
        // can't be folded at all.
        case Folded: return 0;
        case Visible: return true;
        case ForceFoldButton: return 0;
        case MinSize: return -1;
        default: return {};
    }
}

void FloatingTile::LayoutData::fromDynamicObject (const juce::var& object)
{
    // A var shares its object by reference count, so later writes go into the very object passed
    // in. Anything but an object leaves a void var, for which every read gives the default.
    layoutDataObject = object.isObject() ? object : juce::var();
}

void FloatingTile::LayoutData::reset()
{
    // A new object is made instead of overwriting the old one, because the old one may be shared
    // with the description it came from.
    layoutDataObject = juce::var (new juce::DynamicObject());

    for (int i = 0; i < numProperties; ++i)
        storePropertyInObject (layoutDataObject, i, getDefaultProperty (i));

    swapMode = false;
}

void FloatingTile::LayoutData::write (int index, const juce::var& v)
{
    // After a load without an object there is nothing to write into, so the first write makes one.
    if (! layoutDataObject.isObject())
        layoutDataObject = juce::var (new juce::DynamicObject());

    storePropertyInObject (layoutDataObject, index, v);
}

juce::Identifier FloatingTile::LayoutData::getID() const
{
    const auto text = read (ID).toString();
    // An Identifier must not be empty, hence the fallback for a description with an empty "ID".
    return juce::Identifier (text.isEmpty() ? juce::String ("anonymous") : text);
}

double FloatingTile::LayoutData::getCurrentSize() const
{
    return sanitiseSize (read (Size));
}

void FloatingTile::LayoutData::setCurrentSize (double newSize)
{
    // Applies the same limits as sanitiseSize(), so a size written here reads back unchanged.
    write (Size, std::isfinite (newSize) ? juce::jlimit (-1.0e9, maxAbsoluteSize, newSize) : -0.5);
}

FloatingTile::LayoutData::Values FloatingTile::LayoutData::getLayoutValues() const
{
    // Gathers pointers in one walk over the properties instead of one lookup per value. They point
    // into the object's own storage, which stays untouched until the values are read below.
    const juce::var* found[numProperties] = {};

    if (auto* obj = layoutDataObject.getDynamicObject())
    {
        const auto* ids = getLayoutIds();

        for (const auto& nv : obj->getProperties())
            for (int i = Size; i < numProperties; ++i)
                if (nv.name == ids[i] && found[i] == nullptr && ! nv.value.isMethod())
                    found[i] = &nv.value;
    }

    const auto get = [&] (int i) { return found[i] != nullptr ? *found[i] : getDefaultProperty (i); };

    Values v;
    v.size = sanitiseSize (get (Size));
    const auto minSize = (double) get (MinSize);
    // Tested for finite values before integerPart(), which relies on it; infinity or NaN gives -1,
    // the same as the default.
    v.minSize = std::isfinite (minSize) ? integerPart (minSize) : -1;
    v.foldState = toInt (get (Folded));
    v.visible = (bool) get (Visible);
    return v;
}

int FloatingTile::LayoutData::getFoldState() const { return toInt (read (Folded)); }
bool FloatingTile::LayoutData::isFolded() const { return getFoldState() > 0; }
void FloatingTile::LayoutData::setFoldState (int newState) { write (Folded, newState); }
bool FloatingTile::LayoutData::isFoldable() const { return getFoldState() >= 0; }
bool FloatingTile::LayoutData::isVisibleInLayout() const { return (bool) read (Visible); }
void FloatingTile::LayoutData::setVisibleInLayout (bool v) { write (Visible, v); }
bool FloatingTile::LayoutData::mustShowFoldButton() const { return (bool) read (ForceFoldButton); }
int FloatingTile::LayoutData::getMinSize() const
{
    const auto d = (double) read (MinSize);
    return std::isfinite (d) ? integerPart (d) : -1;
}

//==============================================================================
void FloatingTile::TilePopupLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                                     const juce::String& sectionName)
{
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.fillRect (area);
    g.setColour (juce::Colours::white);
    g.setFont (getPopupMenuFont());
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

void FloatingTile::TilePopupLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                                    int standardMenuItemHeight, int& idealWidth,
                                                                    int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        // Without a standard height the separator gets 10 pixels; with one of 26 it gets 13.
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 10;
        return;
    }

    auto font = getPopupMenuFont();

    // Keeps the font below the row height: with a standard height of 26 a font above 20 is reduced
    // to 20. The width is measured after that, so it fits the font in use.
    if (standardMenuItemHeight > 0 && font.getHeight() > (float) standardMenuItemHeight / 1.3f)
        font.setHeight ((float) standardMenuItemHeight / 1.3f);

    idealHeight = 26;
    idealWidth = font.getStringWidth (text) + 52;
}

//==============================================================================
namespace {

// The type names the direction in which the tile itself lies, so it is the opposite of the
// container's: a vertical container stacks its tiles and they are Horizontal, with Size running
// along the height. In a horizontal one they stand side by side, are Vertical, and Size is a
// width.
FloatingTile::ParentType typeOf (const FloatingTileContainer* c)
{
    if (c == nullptr)
        return FloatingTile::ParentType::Root;

    // asked while the container is still being built too: its orientation, not its class
    if (auto* r = dynamic_cast<const ResizableFloatingTileContainer*> (c))
        return r->isVertical() ? FloatingTile::ParentType::Horizontal : FloatingTile::ParentType::Vertical;

    if (dynamic_cast<const FloatingTabComponent*> (c) != nullptr)
        return FloatingTile::ParentType::Tabs;

    return FloatingTile::ParentType::Other;
}

} // namespace

FloatingTile::FloatingTile (MainController* mc, FloatingTileContainer* parent, const juce::var& data)
    : mainController (mc), parentContainer (parent), rootTile (this), parentType (typeOf (parent))
{
    // The root is taken from the parent's shell, which already knows it, so no walk up the tree is
    // needed. A tile without a parent stays its own root.
    if (parent != nullptr)
        if (auto* shell = parent->getParentShell())
            rootTile = shell->getRootFloatingTile();

    setName ("Empty");
    setOpaque (true);
    layoutData.reset();
    panelFactory.registerAllPanelTypes();

    closeButton = makeButton ("Close", juce::Colours::white);
    moveButton = makeButton ("Move", juce::Colours::white);
    foldButton = makeButton ("Fold", juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    resizeButton = makeButton ("Resize", juce::Colours::white);

    closeButton->setShape (getClosePath(), false, true, true);
    moveButton->setShape (makeMovePath(), false, true, true);

    const juce::DropShadow shadow (juce::Colours::black.withAlpha ((juce::uint8) 0x7f), 3, {});

    for (auto* b : { closeButton.get(), moveButton.get(), foldButton.get(), resizeButton.get() })
    {
        b->setComponentEffect (nullptr);
        addAndMakeVisible (b);
    }

    closeButton->onClick = [this] { closeButtonClicked(); };
    moveButton->onClick = [this] { moveButtonClicked(); };
    foldButton->onClick = [this] { foldButtonClicked(); };
    resizeButton->onClick = [this] { toggleAbsoluteSize(); };
    // The state changes on presses too, so the repaint is limited to a change of hover, which
    // paintOverChildren() shows as a red tint.
    closeButton->onStateChange = [this]
    {
        const auto over = closeButton->isOver();

        if (over != closeButtonHovered)
        {
            closeButtonHovered = over;
            repaint();
        }
    };

    // Comes last because setContent() refreshes the shapes and tooltips of the buttons, which must
    // exist by then.
    setContent (data);
}

FloatingTile::~FloatingTile()
{
    // The container is cleared while it and this tile are still whole; dropping the content first
    // would leave containerPanel pointing at a deleted object.
    if (auto* c = getContainer())
        c->clear();

    content = nullptr;
}

//==============================================================================
namespace {
// Pooled once: both walks ask every tile of a description for it.
const juce::Identifier& contentId()
{
    static const juce::Identifier id ("Content");
    return id;
}
} // namespace

// Counts the levels below a description, 0 for a tile without children. The limit bounds the
// recursion on a description of any depth: past it the answer is a plain 1, which still lifts the
// total above the limit. Five nested levels asked with limit 2 give 4.
int FloatingTile::getNestingDepth (const juce::var& description, int limit)
{
    if (limit < 0)
        return 1;

    int deepest = 0;

    if (auto* obj = description.getDynamicObject())
        if (auto* content = obj->getProperty (contentId()).getArray())
            for (const auto& child : *content)
                deepest = juce::jmax (deepest, 1 + getNestingDepth (child, limit - 1));

    return deepest;
}

// Counts the tile itself and everything below it, and stops once the limit is passed, so a result
// above the limit is not the full number. With limit 3 and four plain children it runs 1, 2, 3, 4
// and breaks. Each child gets just the rest of the budget.
int FloatingTile::countTiles (const juce::var& description, int limit)
{
    int count = 1;

    if (auto* obj = description.getDynamicObject())
        if (auto* content = obj->getProperty (contentId()).getArray())
            for (const auto& child : *content)
                if ((count += countTiles (child, limit - count)) > limit)
                    break;

    return count;
}

// Returns an empty string when the description fits, otherwise the text to show. A tile with two
// tiles above it and three levels inside it counts as 2 + 1 + 3 = 6 levels.
juce::String FloatingTile::checkDescription (const juce::var& description, int tileDepth)
{
    // levels of tiles: this one, those above it and those the description nests
    if (tileDepth + 1 + getNestingDepth (description, maxNestingDepth) > maxNestingDepth)
        return "The layout nests tiles more than " + juce::String (maxNestingDepth) + " levels deep";

    if (countTiles (description, maxNumTiles) > maxNumTiles)
        return "The layout has more than " + juce::String (maxNumTiles) + " tiles";

    return {};
}

// Takes ownership of newPanel. A null pointer or a panel that is no component is replaced with an
// EmptyComponent, so the tile has a panel afterwards in every case.
void FloatingTile::replaceContent (FloatingTileContent* newPanel)
{
    auto* newComponent = dynamic_cast<juce::Component*> (newPanel);
    jassert (newComponent != nullptr);

    if (newComponent == nullptr)
    {
        delete newPanel;
        newComponent = new EmptyComponent (this);
    }

    // Taken out of the child list before the reset below deletes it.
    if (content != nullptr)
        removeChildComponent (content.get());

    content.reset (newComponent);
    // The shell is set before the panel joins the component tree, so callbacks that adding it
    // triggers already find their tile.
    setContentComponent (newComponent);
    addAndMakeVisible (content.get());
}

// Caches what the content is, so that evaluateRules() needs no casts each time. It has to run
// whenever the content changes, or these pointers refer to the old panel.
void FloatingTile::setContentComponent (juce::Component* c)
{
    panel = dynamic_cast<FloatingTileContent*> (c);
    containerPanel = dynamic_cast<FloatingTileContainer*> (c);
    emptyPanel = dynamic_cast<EmptyComponent*> (c) != nullptr;

    if (panel != nullptr)
        panel->setParentShell (this);
}

void FloatingTile::setContent (const juce::var& data)
{
    // No description means an empty tile; the layout data stays as it is, so the tile keeps its
    // size and fold state.
    if (data.isVoid() || data.isUndefined())
    {
        replaceContent (new EmptyComponent (this));
    }
    else
    {
        int tileDepth = 0;

        // Counts the tiles above this one by stepping from container to shell; a root gives 0, a
        // child of the root's container 1.
        for (auto* p = parentContainer; p != nullptr && p->getParentShell() != nullptr;
             p = p->getParentShell()->getParentContainer())
            ++tileDepth;

        // the tiles a container loads were counted with the description it loads
        const auto error = parentContainer != nullptr && parentContainer->isLoading() ? juce::String()
                                                                                       : checkDescription (data, tileDepth);

        // Checked before anything is changed, so a refused description leaves the content and the
        // layout data as they were.
        if (error.isNotEmpty())
        {
            reportLayoutError (error);
            return;
        }

        layoutData.fromDynamicObject (data);
        replaceContent (FloatingTileContent::createPanel (data, this));
        getCurrentFloatingPanel()->fromDynamicObject (data);
    }

    // Has to follow the creation of the panel, because the panel itself names its fixed size.
    applyFixedSize();
    refreshFoldButton();
    refreshPinButton();

    // A container that reads its tiles tells them once it has all of them.
    if (parentContainer != nullptr && ! parentContainer->isLoading())
    {
        parentContainer->notifySiblingChange();
        parentContainer->refreshLayout();
    }

    updateButtonTooltips();
    refreshMouseClickTarget();
    resized();
    repaint();
}

// Lets a panel with a fixed extent override the stored Size. The axis depends on the parent: width
// for tiles side by side, height for stacked ones. A fixed size of 0 means the panel has none, and
// tabs and roots have no such axis.
void FloatingTile::applyFixedSize()
{
    auto* panel = getCurrentFloatingPanel();

    if (panel == nullptr)
        return;

    int fixed = 0;
    const auto t = getParentContainerType();

    if (t == ParentType::Vertical)
        fixed = panel->getFixedWidth();
    else if (t == ParentType::Horizontal)
        fixed = panel->getFixedHeight();

    if (fixed != 0)
        layoutData.setCurrentSize ((double) fixed);
}

// Puts a panel of the given type into the tile without a description. Unlike setContent() it keeps
// the current layout data, apart from a fixed size and the fold state of containers.
void FloatingTile::setNewContent (const juce::Identifier& newType)
{
    replaceContent (panelFactory.createFromId (newType, this));
    applyFixedSize();

    if (isContainer())
    {
        // A container put in this way can't be folded; resized() then takes the fold button away
        // unless the layout data forces it.
        layoutData.setFoldState (-1);
        resized();
    }

    if (parentContainer != nullptr)
    {
        parentContainer->notifySiblingChange();
        parentContainer->refreshLayout();
    }

    refreshRootLayout();
    updateButtonTooltips();
    refreshMouseClickTarget();
    resized();
}

bool FloatingTile::loadFromJSON (const juce::String& text)
{
    ParseLimits limits;
    // a tile is an object in a "Content" array; its own keys add one more level
    limits.maxDepth = 2 * maxNestingDepth + 4;
    // Parsed under limits before any tile is made. A text that fails here or in the check below
    // returns false and leaves the tile unchanged.
    const auto result = BoundedParsing::parseJson (text, limits);

    if (result.error.isNotEmpty())
    {
        reportLayoutError (result.error);
        return false;
    }

    if (const auto error = checkDescription (result.value, 0); error.isNotEmpty())
    {
        reportLayoutError (error);
        return false;
    }

    setContent (result.value);
    return true;
}

juce::String FloatingTile::exportAsJSON() const
{
    if (auto* panel = getCurrentFloatingPanel())
        return juce::JSON::toString (panel->toDynamicObject(), false, 8);

    return {};
}

//==============================================================================
bool FloatingTile::canBeEdited() const
{
    // A root has no parent container and so can't be edited itself, though the tiles inside it
    // can.
    return ! locked && parentContainer != nullptr && parentContainer->isDynamic();
}

bool FloatingTile::isLayoutModeEnabled() const
{
    // The root answers with its own flag and the tiles below it with the root's, so one switch
    // serves the whole tree. A locked tile, or one in a container that isn't dynamic, stays out of
    // layout mode.
    if (parentContainer == nullptr)
        return layoutModeEnabled;

    return ! locked && parentContainer->isDynamic()
           && rootTile->layoutModeEnabled;
}

void FloatingTile::setLayoutModeEnabled (bool shouldBeEnabled)
{
    layoutModeEnabled = shouldBeEnabled;

    // The function calls itself through the captured reference, which holds because it runs just
    // within this method. Each tile is refreshed because its click target, buttons and dimming
    // depend on the mode.
    std::function<void (FloatingTile&)> refresh = [&refresh] (FloatingTile& t)
    {
        t.refreshMouseClickTarget();
        t.resized();
        t.repaint();

        if (auto* c = t.getContainer())
            for (int i = 0; i < c->getNumComponents(); ++i)
                refresh (*c->getComponent (i));
    };

    refresh (*this);

    if (auto* c = getContainer())
        c->refreshLayout();
}

// The one place that decides what a tile shows. resized() takes all the answers at once and the
// single queries pick one, so layout and painting agree.
FloatingTile::Rules FloatingTile::evaluateRules() const
{
    // the layout object is read once; every rule below works on these values
    const auto foldState = layoutData.getFoldState();
    const auto folded = foldState > 0, foldable = foldState >= 0;
    const auto forceFold = layoutData.mustShowFoldButton();
    const auto t = parentType;
    const auto* container = containerPanel;
    const auto dynamicContainer = container != nullptr && container->isDynamic();
    const auto layoutMode = isLayoutModeEnabled();
    const auto editable = canBeEdited();

    Rules r;
    r.folded = folded;

    // The first match wins, so the order matters. A forced fold button hides the bar while the
    // tile is open, but once folded the next case decides: the bar then stays for a stacked tile,
    // which folds to that strip, and goes for one standing side by side with others.
    if (t == ParentType::Root && ! dynamicContainer)
        r.titleBar = false;
    else if (t == ParentType::Tabs && ! layoutMode)
        r.titleBar = false;
    else if (forceFold && ! folded)
        r.titleBar = false;
    else if (folded)
        r.titleBar = t == ParentType::Horizontal;
    else if (container == nullptr)
        r.titleBar = panel != nullptr && panel->wantsTitleBar();
    else if (dynamicContainer && layoutMode)
        r.titleBar = true;
    else if (container->getCustomTitle().isNotEmpty())
        r.titleBar = true;
    else
        r.titleBar = foldable;

    // A tile side by side with others has its fold button even without a title bar; a stacked one
    // needs the bar to carry it.
    if (forceFold)
        r.foldButton = true;
    else if (! foldable || t == ParentType::Tabs)
        r.foldButton = false;
    else
        r.foldButton = t == ParentType::Vertical || r.titleBar;

    // A folded tile standing side by side gets no resize button. An open, editable panel in layout
    // mode under a vertical container gets resize, and through it move.
    r.resizeButton = editable && t != ParentType::Tabs && layoutMode && (t == ParentType::Horizontal || ! folded);
    r.moveButton = (dynamicContainer && layoutMode) || r.resizeButton;

    // The visibility switch comes before every other rule. After it, the last empty tile of a
    // container has no close button, since removing it would leave the container without tiles.
    if (closeTogglesVisibility)
        r.closeButton = true;
    else if ((container != nullptr && ! layoutMode)
             || (emptyPanel && parentContainer != nullptr && parentContainer->getNumComponents() == 1)
             || locked || parentContainer == nullptr || ! parentContainer->isDynamic())
        r.closeButton = false;
    else if (t == ParentType::Vertical)
        r.closeButton = editable && ! folded;
    else
        r.closeButton = t == ParentType::Horizontal && editable;

    return r;
}

bool FloatingTile::showsTitleBar() const { return evaluateRules().titleBar; }

// A root has no layout axis to fold along, so its panel answers; in tabs a tile can't be folded.
bool FloatingTile::canBeFolded() const
{
    switch (parentType)
    {
        case ParentType::Horizontal:
        case ParentType::Vertical:
            return layoutData.isFoldable();
        case ParentType::Root: {
            auto* panel = getCurrentFloatingPanel();
            return parentContainer == nullptr && panel != nullptr && panel->canBeFolded();
        }
        default:
            return false;
    }
}
bool FloatingTile::isFoldButtonShown() const { return evaluateRules().foldButton; }
bool FloatingTile::isResizeButtonShown() const { return evaluateRules().resizeButton; }
bool FloatingTile::isMoveButtonShown() const { return evaluateRules().moveButton; }
bool FloatingTile::isCloseButtonShown() const { return evaluateRules().closeButton; }

//==============================================================================
void FloatingTile::setFolded (bool shouldBeFolded)
{
    // Changes the state and the button but lays nothing out; the caller refreshes the container
    // when the change should show.
    if (! layoutData.isFoldable())
        return;

    layoutData.setFoldState (shouldBeFolded ? 1 : 0);
    refreshFoldButton();
}

void FloatingTile::disableFolding()
{
    layoutData.setFoldState (-1);
    resized();
}

void FloatingTile::toggleAbsoluteSize()
{
    const auto t = getParentContainerType();

    if (t != ParentType::Horizontal && t != ParentType::Vertical)
        return;

    // typeOf() gives the two types tested above just for resizable containers, so there is a
    // parent container here.
    const auto area = parentContainer->getContainerBounds();
    const auto extent = t == ParentType::Horizontal ? area.getHeight() : area.getWidth();

    // Positive sizes are pixels, negative ones a share of the container. A tile of 200 in a
    // container of 800 becomes -(200 / 800) = -0.25; the way back takes the tile's present extent
    // in pixels. With an empty container the size stays absolute, which avoids a division by zero.
    if (layoutData.isAbsolute())
    {
        if (extent > 0)
            layoutData.setCurrentSize (-(layoutData.getCurrentSize() / (double) extent));
    }
    else
    {
        layoutData.setCurrentSize ((double) (t == ParentType::Horizontal ? getHeight() : getWidth()));
    }

    refreshPinButton();
    parentContainer->refreshLayout();
}

void FloatingTile::resetLayoutData()
{
    // The reset comes first, because the button shapes and the layout below are derived from the
    // data.
    layoutData.reset();
    refreshPinButton();
    refreshFoldButton();
    refreshMouseClickTarget();
    refreshRootLayout();

    if (parentContainer != nullptr)
    {
        parentContainer->notifySiblingChange();
        parentContainer->refreshLayout();
    }

    resized();
}

// The part left for the panel below the 16 pixel title bar: a tile of 300 x 200 with a bar gives
// 0, 16, 300, 184, and a folded one gives an empty area.
juce::Rectangle<int> FloatingTile::getContentArea() const
{
    if (layoutData.isFolded())
        return {};

    if (showsTitleBar())
        return { 0, 16, getWidth(), getHeight() - 16 };

    return getLocalBounds();
}

juce::Path FloatingTile::getIcon() const
{
    // A container borrows the icon of its first tile, and so on downwards until a panel or an
    // empty container is reached.
    if (auto* c = getContainer(); c != nullptr && c->getNumComponents() > 0)
        return c->getComponent (0)->getIcon();

    if (auto* panel = getCurrentFloatingPanel())
        return FloatingTileContent::Factory::getPath (panelFactory.getOption (panel->getIdentifierForBaseClass()));

    return {};
}

void FloatingTile::refreshRootLayout()
{
    if (auto* c = getRootFloatingTile()->getContainer())
        c->refreshLayout();
}

// Exports the container, changes its type in the description and loads that again, so it is built
// anew and not converted. Pointers into the old container should not be kept across this call.
void FloatingTile::swapContainerType (const juce::Identifier& containerType)
{
    auto* panel = getCurrentFloatingPanel();

    if (panel == nullptr)
        return;

    auto data = panel->toDynamicObject();
    data.getDynamicObject()->setProperty ("Type", containerType.toString());

    // The old sizes were measured along the other axis, so every child that has layout data goes
    // back to the default relative size.
    if (auto* list = data.getProperty ("Content", {}).getArray())
        for (auto& child : *list)
            if (auto* layout = child.getProperty ("LayoutData", {}).getDynamicObject())
                layout->setProperty ("Size", -0.5);

    setContent (data);
}

//==============================================================================
void FloatingTile::refreshFoldButton()
{
    auto p = makeFoldPath();
    const auto inHorizontal = getParentContainerType() == ParentType::Horizontal;
    const auto folded = layoutData.isFolded();

    // The triangle points down as drawn. It gets a quarter turn for an open stacked tile and for a
    // folded one side by side. The turn moves it to negative coordinates, which doesn't matter
    // because the button fits the shape into its bounds.
    if ((inHorizontal && ! folded) || (! inHorizontal && folded))
        p.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi));

    foldButton->setShape (p, false, true, true);

    const auto title = getCurrentFloatingPanel() != nullptr ? getCurrentFloatingPanel()->getBestTitle() : juce::String();
    foldButton->setTooltip ((folded ? "Expand " : "Fold ") + title);
}

void FloatingTile::refreshPinButton()
{
    resizeButton->setShape (makeResizePath (layoutData.isAbsolute()), false, true, true);
}

void FloatingTile::updateButtonTooltips()
{
    const auto title = getCurrentFloatingPanel() != nullptr ? getCurrentFloatingPanel()->getBestTitle() : juce::String();
    closeButton->setTooltip ("Delete " + title);
    resizeButton->setTooltip ("Toggle absolute size for " + title);
    foldButton->setTooltip ((layoutData.isFolded() ? "Expand " : "Fold ") + title);

    // New content is added on top of the buttons and would cover them, so they are raised again,
    // without taking the focus. This makes the method necessary after a change of content even if
    // the titles are the same.
    for (auto* b : { closeButton.get(), moveButton.get(), foldButton.get(), resizeButton.get() })
        b->toFront (false);
}

void FloatingTile::refreshMouseClickTarget()
{
    if (content == nullptr)
        return;

    if (isEmpty())
    {
        setInterceptsMouseClicks (true, false);
        return;
    }

    // For a container the flags are left as they are.
    if (isContainer())
        return;

    // In layout mode the panel and everything in it ignore the mouse, so a click lands on the
    // tile, where mouseDown() handles the swap. Otherwise the tile lets clicks through and the
    // panel gets them.
    if (isLayoutModeEnabled())
    {
        setInterceptsMouseClicks (true, true);
        content->setInterceptsMouseClicks (false, false);
    }
    else
    {
        setInterceptsMouseClicks (false, true);
        content->setInterceptsMouseClicks (true, true);
    }
}

//==============================================================================
void FloatingTile::resized()
{
    const auto rules = evaluateRules();

    if (content != nullptr)
    {
        float s = 1.0f;

        // Bounds apply before the transform, so the size is divided by the scale to make the
        // result fill the tile: at 600 pixels and scale 1.5 the content is 400 wide. Averaging the
        // lengths of the matrix columns gives the scale even when the content is rotated.
        if (content->isTransformed())
        {
            const auto tr = content->getTransform();
            s = (std::hypot (tr.mat00, tr.mat10) + std::hypot (tr.mat01, tr.mat11)) * 0.5f;

            // Written as a negation so that NaN is caught too; zero would lead to a division by
            // zero below.
            if (! (s > 0.0f) || ! std::isfinite (s))
                s = 1.0f;
        }

        content->setVisible (! rules.folded);
        const juce::Rectangle<int> b (0, 0, (int) ((float) getWidth() / s), (int) ((float) getHeight() / s));

        // setBounds() with equal bounds doesn't call resized(), yet the title bar or the fold
        // state may have changed the area that getContentArea() gives the panel.
        if (content->getBounds() == b)
            content->resized();
        else
            content->setBounds (b);
    }

    if (rules.foldButton)
    {
        leftOffsetForTitleText = 16;
        foldButton->setBounds (1, 1, 14, 14);
        foldButton->setVisible (true);
    }
    else
    {
        foldButton->setVisible (false);
        leftOffsetForTitleText = 0;
    }

    // The buttons are placed from the right edge inwards, 18 pixels each. At a width of 300 with
    // all three shown, close is at 282, move at 264 and resize at 246.
    int x = getWidth();

    const std::pair<juce::Button*, bool> buttons[] = { { closeButton.get(), rules.closeButton },
                                                       { moveButton.get(), rules.moveButton },
                                                       { resizeButton.get(), rules.resizeButton } };

    for (const auto& [b, shown] : buttons)
    {
        if (! shown)
        {
            b->setVisible (false);
            continue;
        }

        x -= 18;
        b->setBounds (x, 0, 16, 16);
        // A button that would reach the fold button's 16 pixels is hidden, but it still uses up
        // its place.
        b->setVisible (x > 16);
    }

    // Kept for paint(), which centres the title between the two offsets.
    rightOffsetForTitleText = x;
}

void FloatingTile::paint (juce::Graphics& g)
{
    if (isOpaque())
        g.fillAll (juce::Colour (parentContainer == nullptr ? 0xff666666 : 0xff414141));

    // A tile folded to a narrow strip has no room for a title, so its icon is drawn below the fold
    // button.
    if (layoutData.isFolded() && getParentContainerType() == ParentType::Vertical)
    {
        auto icon = getIcon();

        if (! icon.isEmpty())
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
            icon.applyTransform (icon.getTransformToScaleToFit ({ 1.0f, 17.0f, 14.0f, 14.0f }, true));
            g.fillPath (icon);
        }
    }

    if (showsTitleBar())
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff222222), 0.0f, 0.0f,
                                                 juce::Colour (0xff151515), 0.0f, 16.0f, false));
        g.fillRect (0, 0, getWidth(), 16);

        // Short spaces get no title. With the offsets 16 and 246 the title has 230 pixels; a tile
        // 50 wide with fold and close buttons has 32 - 16 = 16 and stays blank.
        if (rightOffsetForTitleText - leftOffsetForTitleText > 40)
        {
            const auto* panel = getCurrentFloatingPanel();
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
            g.setFont (PopupLookAndFeel::getBoldFont (14.0f));
            g.drawText (panel != nullptr ? panel->getBestTitle() : juce::String(),
                        leftOffsetForTitleText, 0, rightOffsetForTitleText - leftOffsetForTitleText, 16,
                        juce::Justification::centred, true);
        }
    }
}

// Drawn over the panel, because these tints show the state of the tile whatever the panel paints.
void FloatingTile::paintOverChildren (juce::Graphics& g)
{
    const auto layoutMode = isLayoutModeEnabled();

    // Containers are left out so that nested tiles aren't dimmed once more by each level above
    // them.
    if (! isContainer() && (parentContainer == nullptr || canBeEdited()) && layoutMode)
    {
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));

        if (getWidth() > 80 && getHeight() > 80)
        {
            auto icon = FloatingTileContent::Factory::getPath (2);
            icon.applyTransform (icon.getTransformToScaleToFit (getLocalBounds().toFloat().withSizeKeepingCentre (40.0f, 40.0f), true));
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x19));
            g.fillPath (icon);
        }
    }

    if (closeButtonHovered)
    {
        g.fillAll (juce::Colours::red.withAlpha ((juce::uint8) 0x19));
        g.setColour (juce::Colours::red.withAlpha ((juce::uint8) 0x4c));
        g.drawRect (getLocalBounds(), 1);
    }

    if (currentSwapSource.getComponent() == this)
        g.fillAll (juce::Colours::white.withAlpha ((juce::uint8) 0x19));

    // Marks the possible targets of a swap: white under the mouse, green elsewhere. Containers
    // carry the mode as well but aren't marked.
    if (canBeEdited() && layoutData.swapMode && ! isContainer())
    {
        const auto over = isMouseOver (true);
        g.fillAll ((over ? juce::Colours::white : juce::Colours::green).withAlpha ((juce::uint8) 0x19));
        g.setColour (over ? juce::Colours::white.withAlpha ((juce::uint8) 0x66) : juce::Colours::green.withAlpha ((juce::uint8) 0x33));
        g.drawRect (getLocalBounds(), 1);
    }
}

// The swap marking depends on whether the mouse is over the tile, so entering and leaving repaint
// it.
void FloatingTile::mouseEnter (const juce::MouseEvent&)
{
    if (isLayoutModeEnabled())
        repaint();
}

void FloatingTile::mouseExit (const juce::MouseEvent&)
{
    if (isLayoutModeEnabled())
        repaint();
}

void FloatingTile::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    if (layoutData.swapMode && canBeEdited())
    {
        // The swap moves panels between tiles and may rebuild the layout,
        // deleting this tile.
        juce::Component::SafePointer<FloatingTile> safeThis (this);
        // If the source is gone or is this tile, swap() does nothing, and the click just ends swap
        // mode.
        swap (dynamic_cast<FloatingTile*> (currentSwapSource.getComponent()), this);

        if (safeThis != nullptr)
            setSwapMode (getRootFloatingTile(), false, nullptr);
    }
}

//==============================================================================
void FloatingTile::foldButtonClicked()
{
    // A forced fold button is shown even on a tile that can't be folded; a click on it ends here.
    if (! layoutData.isFoldable())
        return;

    layoutData.setFoldState (layoutData.isFolded() ? 0 : 1);
    refreshFoldButton();

    const auto t = getParentContainerType();

    if (t == ParentType::Horizontal || t == ParentType::Vertical)
    {
        // Set before the refresh, as it applies to the next layout.
        parentContainer->enableAnimationForNextLayout();
        parentContainer->refreshLayout();
    }
}

// Closing takes two steps: the first click replaces a panel with an empty one, the next removes
// the empty tile. With closeTogglesVisibility the button instead hides or shows the tile and
// deletes nothing.
void FloatingTile::closeButtonClicked()
{
    if (closeTogglesVisibility)
    {
        layoutData.setVisibleInLayout (! layoutData.isVisibleInLayout());

        if (parentContainer != nullptr)
        {
            parentContainer->refreshLayout();
            parentContainer->notifySiblingChange();
        }

        return;
    }

    // The animator fades a snapshot of the panel, so the panel itself can be hidden at once and
    // deleted below while the fade still runs.
    if (content != nullptr && content->isShowing())
    {
        juce::Desktop::getInstance().getAnimator().animateComponent (content.get(), content->getBounds(), 0.0f, 300,
                                                                     true, 1.0, 1.0);
        content->setVisible (false);
    }

    if (isEmpty())
    {
        // removed after the click returns: the removal deletes this tile and its button
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<FloatingTile> (this)]
        {
            // The tile may have been deleted by the time the message arrives, so it is looked up
            // again here.
            if (auto* t = safeThis.getComponent())
                if (auto* c = t->getParentContainer())
                    c->removeFloatingTile (t);
        });

        return;
    }

    replaceContent (new EmptyComponent (this));
    // Starts invisible so that the empty panel fades in while the old one fades out.
    content->setAlpha (0.0f);
    juce::Desktop::getInstance().getAnimator().fadeIn (content.get(), 300);
    layoutData.reset();
    refreshPinButton();
    refreshFoldButton();
    refreshMouseClickTarget();
    refreshRootLayout();

    if (parentContainer != nullptr)
    {
        parentContainer->notifySiblingChange();
        parentContainer->refreshLayout();
    }

    resized();
}

// Made for the first menu and kept with the tile, because the menu is shown asynchronously and
// still draws with it after moveButtonClicked() has returned.
FloatingTile::TilePopupLookAndFeel& FloatingTile::getPopupLookAndFeel()
{
    if (plaf == nullptr)
        plaf = std::make_unique<TilePopupLookAndFeel>();

    return *plaf;
}

void FloatingTile::moveButtonClicked()
{
    juce::PopupMenu m;
    m.setLookAndFeel (&getPopupLookAndFeel());
    m.addItem (1, "Swap Position", ! locked, layoutData.swapMode);
    m.addItem (2, "Edit JSON", ! locked, false, FloatingTileContent::Factory::getDrawable (FloatingTileContent::Factory::JsonEditorIcon));

    if (auto* c = getContainer())
    {
        const auto own = c->getIdentifierForBaseClass();
        juce::PopupMenu sub;
        // Both arrays have to stay in the same order, and the numbers have to match the cases in
        // moveMenuItemChosen(). The container's present type is ticked and can't be chosen.
        const std::pair<int, const char*> types[] = { { 7, "Tabs" }, { 5, "Horizontal Tile" }, { 6, "Vertical Tile" } };
        const juce::Identifier typeIds[] = { "Tabs", "HorizontalTile", "VerticalTile" };

        for (int i = 0; i < 3; ++i)
        {
            const auto isOwn = typeIds[i] == own;
            sub.addItem (types[i].first, types[i].second, ! isOwn, isOwn);
        }

        m.addSubMenu ("Swap Container Type", sub, ! locked);
    }

    juce::Component::SafePointer<FloatingTile> safeThis (this);

    // The menu outlives this call. The deletion check dismisses it when the tile goes away, and
    // the safe pointer covers a result that arrives after that.
    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (moveButton.get()).withDeletionCheck (*this),
                     [safeThis] (int result)
    {
        if (safeThis != nullptr)
            safeThis->moveMenuItemChosen (result);
    });
}

void FloatingTile::moveMenuItemChosen (int result)
{
    switch (result)
    {
        // Starts at the root because each tile in the tree can be the target; this tile becomes
        // the source.
        case 1: setSwapMode (getRootFloatingTile(), ! layoutData.swapMode, this); break;
        case 2:
        {
            auto* editor = new JSONEditor (getCurrentFloatingPanel());
            editor->setSize (300, 400);
            showComponentInRootPopup (editor, moveButton.get(), moveButton->getLocalBounds().getCentre());
            break;
        }
        case 5: swapContainerType ("HorizontalTile"); break;
        case 6: swapContainerType ("VerticalTile"); break;
        case 7: swapContainerType ("Tabs"); break;
        // A menu dismissed without a choice gives 0 and ends here.
        default: break;
    }
}

const juce::Path& FloatingTile::getClosePath()
{
    static const juce::Path stroked = []
    {
        juce::Path p;
        p.startNewSubPath (0.0f, 0.0f);
        p.lineTo (10.0f, 10.0f);
        p.startNewSubPath (10.0f, 0.0f);
        p.lineTo (0.0f, 10.0f);
        juce::Path s;
        // The button fills its shape, and bare lines have no area, so the cross is turned into the
        // outline of a stroke 2 wide.
        juce::PathStrokeType (2.0f).createStrokedPath (s, p);
        return s;
    }();

    return stroked;
}

//==============================================================================
void FloatingTile::swap (FloatingTile* a, FloatingTile* b)
{
    if (a == nullptr || b == nullptr || a == b)
        return;

    // A container moved into one of its own tiles would end up inside itself.
    if (a->isParentOf (b) || b->isParentOf (a))
    {
        showMessageWindow ("Error", "Can't swap parents with their children", 3);
        return;
    }

    // Both are released before either is assigned, since a reset on a pointer that still owns its
    // panel would delete it.
    auto* ca = a->content.release();
    auto* cb = b->content.release();
    a->removeChildComponent (ca);
    b->removeChildComponent (cb);
    a->content.reset (cb);
    b->content.reset (ca);
    // Updates the cached pointers and tells each panel its new tile.
    a->setContentComponent (cb);
    b->setContentComponent (ca);
    a->addAndMakeVisible (cb);
    b->addAndMakeVisible (ca);

    for (auto* t : { a, b })
    {
        t->resized();
        t->repaint();
        // Also raises the buttons above the panel that has just been added.
        t->updateButtonTooltips();
    }
}

// Sets the mode on a tile and everything below it. Callers pass the root, so that no tile in the
// tree keeps an old state.
void FloatingTile::setSwapMode (FloatingTile* tile, bool on, FloatingTile* source)
{
    if (tile == nullptr)
        return;

    tile->currentSwapSource = source;
    tile->layoutData.swapMode = on;

    if (auto* c = tile->getContainer())
    {
        c->currentSwapSource = on ? source : nullptr;

        for (int i = 0; i < c->getNumComponents(); ++i)
            setSwapMode (c->getComponent (i), on, source);
    }

    tile->repaint();
}

//==============================================================================
TileLayoutBuilder::TileLayoutBuilder (FloatingTile* root)
{
    // The root has index 0 and each added tile the next one: a first addChild (0, ...) gives 1,
    // and addChild (1, ...) then gives 2 if tile 1 is a container.
    tiles.add (root);
}

// Returns the index of the new tile, or -1 if the parent's index is out of range, its tile is gone
// or it holds no container.
int TileLayoutBuilder::addChild (int parentIndex, const juce::Identifier& panelType)
{
    auto* parent = getTile (parentIndex);

    if (parent == nullptr)
        return -1;

    auto* container = parent->getContainer();

    if (container == nullptr)
        return -1;

    auto* t = new FloatingTile (parent->getMainController(), container, {});
    // Joins the container before it gets its panel, because setNewContent() makes the container
    // lay out its tiles again.
    container->addFloatingTile (t);
    tiles.add (t);
    t->setNewContent (panelType);

    // A new container may come with a tile of its own; it is removed so that the container holds
    // just what is added here.
    if (auto* newContainer = t->getContainer(); newContainer != nullptr && newContainer->getNumComponents() > 0)
        newContainer->removeFloatingTile (newContainer->getComponent (0));

    return tiles.size() - 1;
}

FloatingTile* TileLayoutBuilder::getTile (int index) const
{
    // Entries are appended and not removed, so an index keeps its meaning; if its tile has been
    // deleted since, the result is null.
    return juce::isPositiveAndBelow (index, tiles.size()) ? tiles[index].getComponent() : nullptr;
}

FloatingTileContent* TileLayoutBuilder::getContent (int index) const
{
    auto* t = getTile (index);
    return t != nullptr ? t->getCurrentFloatingPanel() : nullptr;
}

} // namespace orva
