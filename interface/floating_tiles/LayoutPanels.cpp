/*
 * Finds tiles in a layout tree and provides two panels: a bar of icons that show or hide tiles,
 * and a button that opens a stored layout in the root popup. The bar reads tile ids from JSON and
 * keeps them pending until siblingsChanged() finds the whole set in the tree; without ids it
 * offers the tiles of its own container. refreshIcons() then rebuilds the icons and resized()
 * lines them up. An icon click writes the visibility into the tile's layout data before the
 * container is laid out again.
 */
#include "interface/floating_tiles/LayoutPanels.h"

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "interface/widgets/WidgetHelpers.h"

namespace orva {

// Visits a tile before its children, first child first: they are pushed in reverse because the
// last one in is taken next. A root with A (holding A1 and A2) and B gives root, A, A1, A2, B. f
// must not delete tiles, since the stack holds plain pointers to those still waiting.
void forEachTileInTree (FloatingTile* root, const std::function<void (FloatingTile&)>& f)
{
    if (root == nullptr)
        return;

    // An explicit stack: layouts may nest deeper than the call stack likes.
    juce::Array<FloatingTile*> stack;
    stack.add (root);

    while (! stack.isEmpty())
    {
        auto* t = stack.removeAndReturn (stack.size() - 1);
        f (*t);

        if (auto* c = t->getContainer())
            for (int i = c->getNumComponents(); --i >= 0;)
                if (auto* child = c->getComponent (i))
                    stack.add (child);
    }
}

// When an id occurs twice, the first tile in visiting order wins, although the walk goes on to the
// end. A null root gives null.
FloatingTile* findTileWithId (FloatingTile* root, const juce::Identifier& id)
{
    FloatingTile* found = nullptr;

    forEachTileInTree (root, [&] (FloatingTile& t)
    {
        if (found == nullptr && t.getLayoutData().getID() == id)
            found = &t;
    });

    return found;
}

//==============================================================================
namespace {

bool isSpacerOrEmpty (FloatingTile& t)
{
    if (t.isEmpty())
        return true;

    auto* p = t.getCurrentFloatingPanel();
    return p != nullptr && p->getIdentifierForBaseClass() == SpacerPanel::getPanelId();
}

} // namespace

VisibilityToggleBar::Icon::Icon (FloatingTile* t)
    : tile (t), button ("button", juce::Colours::white, juce::Colours::white, juce::Colours::white)
{
    addAndMakeVisible (button);
    button.addListener (this);

    if (t != nullptr)
    {
        button.setShape (t->getIcon(), false, true, true);
        on = t->getLayoutData().isVisibleInLayout();
    }

    refreshColours();
}

VisibilityToggleBar::Icon::~Icon()
{
    button.removeListener (this);
}

void VisibilityToggleBar::Icon::refreshColours()
{
    juce::String name;

    if (auto* t = tile.get())
        if (auto* panel = t->getCurrentFloatingPanel())
            name = panel->getBestTitle();

    button.setTooltip ((on ? "Hide " : "Show ") + name);

    if (on)
        button.setColours (juce::Colours::white, juce::Colours::white, juce::Colours::white);
    else
        button.setColours (juce::Colour (0x66ffffff), juce::Colour (0x7fffffff), juce::Colour (0x99ffffff));

    repaint();
}

void VisibilityToggleBar::Icon::buttonClicked (juce::Button*)
{
    // The tile can be gone while its icon still stands, so the reference is asked again on a
    // click.
    auto* t = tile.get();

    if (t == nullptr)
        return;

    on = ! on;
    // The flag is stored before refreshLayout(), so that the new layout can take it into account;
    // tooltip and colours then follow from on.
    t->getLayoutData().setVisibleInLayout (on);

    if (auto* c = t->getParentContainer())
        c->refreshLayout();

    refreshColours();
}

void VisibilityToggleBar::Icon::resized()
{
    button.setBounds (3, 3, juce::jmax (0, getWidth() - 6), juce::jmax (0, getHeight() - 6));
}

//==============================================================================
VisibilityToggleBar::VisibilityToggleBar (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xff515151));
    refreshIcons();
}

VisibilityToggleBar::~VisibilityToggleBar() = default;

juce::Identifier VisibilityToggleBar::getPanelId()
{
    static const juce::Identifier id ("VisibilityToggleBar");
    return id;
}

juce::Identifier VisibilityToggleBar::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case Alignment: return "Alignment";
        case IconIds:   return "IconIds";
        default:        return FloatingTileContent::getDefaultablePropertyId (index);
    }
}

juce::var VisibilityToggleBar::getDefaultProperty (int index) const
{
    switch (index)
    {
        // 36 is JUCE's centred flag, 4 for horizontal plus 32 for vertical; resized() tests for
        // exactly this value.
        case Alignment: return 36;
        case IconIds:   return juce::var (juce::Array<juce::var>());
        default:        return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::var VisibilityToggleBar::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();

    juce::Array<juce::var> ids;

    // Tiles deleted in the meantime are left out. siblingsChanged() fills controlledTiles only
    // when it empties pendingIds, so the fallback below does not drop ids.
    for (const auto& t : controlledTiles)
        if (auto* tile = t.get())
            ids.add (tile->getLayoutData().getID().toString());

    // Ids named but not yet found stay in the layout.
    if (ids.isEmpty())
        for (const auto& p : pendingIds)
            ids.add (p);

    storePropertyInObject (object, IconIds, juce::var (ids));
    storePropertyInObject (object, Alignment, alignment);
    return object;
}

void VisibilityToggleBar::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    // Justification flags fit in 16 bits; anything else reads as centred.
    const auto a = (double) getPropertyWithDefault (object, Alignment);
    // The range is checked before the cast because converting NaN or a too large double to int is
    // undefined; 70000 becomes 36.
    alignment = std::isfinite (a) && a >= 0.0 && a <= 65535.0 ? (int) a : 36;

    const auto iconIds = getPropertyWithDefault (object, IconIds);

    // Empty names are left out: juce::Identifier does not accept them, and an id that is never
    // found keeps the others waiting too.
    if (auto* list = iconIds.getArray())
        for (const auto& id : *list)
            if (id.toString().isNotEmpty())
                pendingIds.add (id.toString());

    siblingsChanged();
}

FloatingTileContainer* VisibilityToggleBar::getParentContainer() const
{
    if (auto* tile = getParentShell())
        return tile->getParentContainer();

    return nullptr;
}

void VisibilityToggleBar::siblingsChanged()
{
    // All or nothing: with A and B pending and only A in the tree, found holds 1 of 2, so no tile
    // is taken and both stay pending for the next call. Once B is there too, both move over in the
    // order of the JSON and the pending list is emptied.
    if (! pendingIds.isEmpty())
    {
        controlledTiles.clear();

        auto* tile = getParentShell();
        auto* root = tile != nullptr ? tile->getRootFloatingTile() : nullptr;
        juce::Array<juce::WeakReference<FloatingTile>> found;

        for (const auto& id : pendingIds)
            if (auto* t = findTileWithId (root, juce::Identifier (id)))
                found.add (t);

        if (found.size() == pendingIds.size())
        {
            controlledTiles = found;
            pendingIds.clear();
        }
    }

    refreshIcons();
}

void VisibilityToggleBar::refreshIcons()
{
    icons.clear();
    auto* own = getParentShell();

    const auto addIcon = [&] (FloatingTile* t)
    {
        // The bar leaves itself out, along with spacers and empty tiles.
        if (t == nullptr || t == own || isSpacerOrEmpty (*t))
            return;

        addAndMakeVisible (icons.add (new Icon (t)));
    };

    if (controlledTiles.isEmpty())
    {
        // Ids still pending show nothing until all of them are found.
        if (pendingIds.isEmpty())
            if (auto* c = getParentContainer())
                for (int i = 0; i < c->getNumComponents(); ++i)
                    addIcon (c->getComponent (i));
    }
    else
    {
        // Runs backwards, so a removal does not shift the entries still to be checked.
        for (int i = controlledTiles.size(); --i >= 0;)
            if (controlledTiles.getReference (i).get() == nullptr)
                controlledTiles.remove (i);

        for (const auto& t : controlledTiles)
            addIcon (t.get());
    }

    // New icons have no bounds yet, and the bar's own size has not changed, so JUCE would not call
    // this by itself.
    resized();
}

void VisibilityToggleBar::paint (juce::Graphics& g)
{
    g.fillAll (getColourHolder().getColour (ColourHolder::bgColour));
}

void VisibilityToggleBar::resized()
{
    auto* tile = getParentShell();

    if (tile == nullptr || tile->getParentContainer() == nullptr)
        return;

    const auto alongX = tile->getParentContainerType() != FloatingTile::ParentType::Vertical;
    const auto length = alongX ? getWidth() : getHeight();
    const auto s = juce::jmin (40, alongX ? getHeight() : getWidth());
    // Alignment 36 starts the row near the middle, other values start it at 0. A horizontal bar of
    // 300 by 30 with 3 icons gives s 30 and offset (300 - 90) / 2 = 105, so they lie at 105, 140
    // and 175.
    auto offset = alignment == 36 ? (length - s * icons.size()) / 2 : 0;

    for (auto* icon : icons)
    {
        icon->setBounds (alongX ? juce::Rectangle<int> (offset, 0, s, s) : juce::Rectangle<int> (0, offset, s, s));
        offset += s + 5;
    }
}

//==============================================================================
PopoutButtonPanel::PopoutButtonPanel (FloatingTile* parent)
    : FloatingTileContent (parent), blaf (std::make_unique<BlackTextButtonLookAndFeel>())
{
    addAndMakeVisible (button);
    button.addListener (this);
    button.setLookAndFeel (blaf.get());
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    button.setButtonText ("Popout Button");
}

PopoutButtonPanel::~PopoutButtonPanel()
{
    button.removeListener (this);
    // The button must let go of blaf before blaf is destroyed; JUCE asserts on a look and feel
    // that is still in use.
    button.setLookAndFeel (nullptr);
}

juce::Identifier PopoutButtonPanel::getPanelId()
{
    static const juce::Identifier id ("PopupButton");
    return id;
}

juce::Identifier PopoutButtonPanel::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case ButtonText: return "ButtonText";
        case Width:      return "Width";
        case Height:     return "Height";
        case PopoutData: return "PopoutData";
        default:         return FloatingTileContent::getDefaultablePropertyId (index);
    }
}

juce::var PopoutButtonPanel::getDefaultProperty (int index) const
{
    switch (index)
    {
        case ButtonText: return "Popout Button";
        case Width:      return 300;
        case Height:     return 300;
        case PopoutData: return juce::var::undefined();
        default:         return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::var PopoutButtonPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyInObject (object, ButtonText, button.getButtonText());
    // An undefined value would be written as "undefined", which no JSON
    // reader takes back: none is written as null.
    storePropertyInObject (object, PopoutData, popupData.isUndefined() ? juce::var() : popupData);
    storePropertyInObject (object, Width, width);
    storePropertyInObject (object, Height, height);
    return object;
}

void PopoutButtonPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    // Limits the value as a double first, since casting one out of range to int is undefined. 0
    // and -5 become 1, 250.7 becomes 250 and infinity becomes 300.
    const auto readSize = [this, &object] (int index)
    {
        const auto v = (double) getPropertyWithDefault (object, index);
        return std::isfinite (v) ? (int) juce::jlimit (1.0, (double) maxPopupSize, v) : 300;
    };

    button.setButtonText (getPropertyWithDefault (object, ButtonText).toString());
    width = readSize (Width);
    height = readSize (Height);
    popupData = getPropertyWithDefault (object, PopoutData);
}

void PopoutButtonPanel::buttonClicked (juce::Button*)
{
    auto* tile = getParentShell();

    if (tile == nullptr)
        return;

    // A click makes a new tile, which replaces a popup that is still open. It is handed over as a
    // raw pointer, and the popup takes ownership.
    auto* popupTile = new FloatingTile (tile->getMainController(), nullptr, popupData);
    popupTile->setSize (width, height);
    // Set before the popup exists, because the name becomes its title and counts in its height; a
    // blank one gives no title strip.
    popupTile->setName (popupTile->getLayoutData().getID().toString());
    // The point is the bottom centre of the button: 120 by 28 gives (60, 28).
    tile->showComponentInRootPopup (popupTile, &button, { button.getWidth() / 2, button.getHeight() });
}

void PopoutButtonPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void PopoutButtonPanel::resized()
{
    auto* tile = getParentShell();

    if (tile != nullptr && tile->getLayoutData().isFolded())
    {
        button.setBounds ({});
        return;
    }

    // A foldable tile keeps its top 16 pixels free of the button: at height 100 the button gets y
    // 16 and 84 pixels, at height 10 it gets none.
    const auto y = tile != nullptr && tile->canBeFolded() ? 16 : 0;
    button.setBounds (0, y, getWidth(), juce::jmax (0, getHeight() - y));
}

} // namespace orva
