#pragma once

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/look/ExtraMouseButtons.h"

namespace orva {

/** Base of the panels that hold tiles: owns them, reads and writes them as
    "Content", and refreshes the layout of the tree below it (each container
    once per refresh). Message thread. @see ResizableFloatingTileContainer, FloatingTabComponent */
class FloatingTileContainer : public FloatingTileContent
{
public:
    enum ContainerPropertyIds { Dynamic = FloatingTileContent::numPropertyIds, Content, numContainerProperties };

    explicit FloatingTileContainer (FloatingTile* parent);
    ~FloatingTileContainer() override;

    int getNumComponents() const noexcept { return components.size(); }
    FloatingTile* getComponent (int index) const { return components[index]; }
    int indexOf (const FloatingTile* t) const { return components.indexOf (const_cast<FloatingTile*> (t)); }

    /** Takes ownership and adds the tile as a child. */
    void addFloatingTile (FloatingTile* newTile);
    /** Removes and deletes the tile. */
    void removeFloatingTile (FloatingTile* tile);
    /** Removes and deletes every tile. */
    virtual void clear();

    bool isDynamic() const noexcept { return dynamic; }
    void setIsDynamic (bool shouldBeDynamic) { dynamic = shouldBeDynamic; }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numContainerProperties; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    bool wantsTitleBar() const override { return false; }

    /** Refreshes this container and every container below it, each once. */
    void refreshLayout();

    /** Calls siblingsChanged() on the panel of every child tile. */
    void notifySiblingChange();

    void enableAnimationForNextLayout() noexcept { animate = true; }

    /** The area the child tiles are laid out in. */
    virtual juce::Rectangle<int> getContainerBounds() const = 0;

    /** Number of refreshes this container did (for tests and benchmarks). */
    int getNumRefreshes() const noexcept { return numRefreshes; }

    juce::Component::SafePointer<juce::Component> currentSwapSource;

    /** True while this container or one above it reads its tiles from JSON
        (refreshes wait for the end of the read). */
    bool isLoading() const;

protected:
    /** This container's own part of a refresh. */
    virtual void refreshThisLayout() = 0;
    virtual void componentAdded (FloatingTile* newTile) = 0;
    virtual void componentRemoved (FloatingTile* tile) = 0;

    juce::Component* asComponent() const;

    bool animate = false;

private:
    juce::OwnedArray<FloatingTile> components;
    bool dynamic = true, loading = false;
    int numRefreshes = 0;
};

/** Tiles in a row or column with resizers between them. */
class ResizableFloatingTileContainer : public FloatingTileContainer,
                                       public juce::Component
{
public:
    static constexpr int resizerThickness = 4;
    static constexpr int foldedSize = 16;

    ResizableFloatingTileContainer (FloatingTile* parent, bool isVerticalAxis);
    ~ResizableFloatingTileContainer() override;

    /** The custom title (empty unless set). */
    juce::String getTitle() const override { return getCustomTitle(); }

    /** True when tiles stack from top to bottom (a HorizontalTile). */
    bool isVertical() const noexcept { return vertical; }

    juce::Rectangle<int> getContainerBounds() const override;
    void performLayout (juce::Rectangle<int> area);

    int getNumResizers() const { return resizers.size(); }
    juce::Component* getResizer (int index) const;

    void resized() override;
    void paint (juce::Graphics& g) override;

    class InternalResizer;

protected:
    void refreshThisLayout() override;
    void componentAdded (FloatingTile* newTile) override;
    void componentRemoved (FloatingTile* tile) override;

private:
    void rebuildResizers();
    void place (juce::Component* c, juce::Rectangle<int> area, int position, int size, bool isResizer);

    struct TileState
    {
        double size;
        int minSize;
        bool folded, visible;
    };

    const bool vertical;
    juce::Array<TileState> states;
    juce::OwnedArray<InternalResizer> resizers;
    std::unique_ptr<juce::ShapeButton> addButton;
};

/** Tiles stacked from top to bottom ("HorizontalTile"). */
class HorizontalTile : public ResizableFloatingTileContainer
{
public:
    explicit HorizontalTile (FloatingTile* parent) : ResizableFloatingTileContainer (parent, true) {}
    static juce::Identifier getPanelId();
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
};

/** Tiles side by side ("VerticalTile"). */
class VerticalTile : public ResizableFloatingTileContainer
{
public:
    explicit VerticalTile (FloatingTile* parent) : ResizableFloatingTileContainer (parent, false) {}
    static juce::Identifier getPanelId();
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
};

/** One tile at a time behind a row of tabs ("Tabs"). */
class FloatingTabComponent : public FloatingTileContainer,
                             public juce::TabbedComponent,
                             public juce::Button::Listener,
                             private platform::ExtraMouseButtons::Listener
{
public:
    explicit FloatingTabComponent (FloatingTile* parent);
    ~FloatingTabComponent() override;

    static juce::Identifier getPanelId();
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    juce::String getTitle() const override { return {}; }
    juce::Rectangle<int> getContainerBounds() const override;
    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    /** The tabs go at once, then the tiles. */
    void clear() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* b) override;
    void popupMenuClickOnTab (int tabIndex, const juce::String& tabName) override;

    /** What the tab menu's item does to the tab at the index. */
    void tabMenuItemChosen (int result, int tabIndex);

    juce::Button* getAddButton() const noexcept { return addButton.get(); }

    /** Makes the next (direction > 0) or previous tab current; stops at the
        first and the last tab. */
    void showNeighbourTab (int direction);

    class LookAndFeel;
    class CloseButton;

protected:
    void refreshThisLayout() override;
    void componentAdded (FloatingTile* newTile) override;
    void componentRemoved (FloatingTile* tile) override;

private:
    /** The forward button shows the next tab, the back button the previous one,
        for presses on this component or inside its tiles; a tab component
        inside them handles its own. */
    void extraMouseButtonPressed (juce::Component& target, platform::ExtraMouseButtons::Button button) override;

    std::unique_ptr<LookAndFeel> laf;
    std::unique_ptr<juce::ShapeButton> addButton;
};

} // namespace orva
