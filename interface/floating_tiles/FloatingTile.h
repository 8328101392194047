#pragma once

#include "interface/controls/LayoutPopups.h"
#include "interface/floating_tiles/FloatingTileContent.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"

namespace orva {

class FloatingTileContainer;
class FloatingTilePopup;
class MainController;

/** One cell of the panel layout: holds a panel (a FloatingTileContent that is
    also a component), its layout data, a 16 px title bar with a fold button
    and the move, resize and close buttons. A tile whose panel is a container
    holds further tiles, so a whole layout is one JSON object per tile nested
    through "Content" arrays.

    Message thread only.
    @see FloatingTileContainer, FloatingTileContent
*/
class FloatingTile : public juce::Component,
                     public EngineTile
{
public:
    enum class ParentType { Root = 0, Vertical, Horizontal, Tabs, Other };

    /** Most levels of tiles in one layout (a root alone is one); deeper
        "Content" is refused. */
    static constexpr int maxNestingDepth = 32;

    /** Most tiles one layout description may create (a root alone is one);
        a description with more is refused, as one that nests too deep. */
    static constexpr int maxNumTiles = 128;

    /** Absolute sizes are limited to this many pixels. */
    static constexpr double maxAbsoluteSize = 100000.0;

    /** The tile's layout properties; the layout object is the truth. */
    class LayoutData : public ObjectWithDefaultProperties
    {
    public:
        enum LayoutDataIds { ID = 0, Size, Folded, Visible, ForceFoldButton, MinSize, numProperties };

        LayoutData();

        juce::var toDynamicObject() const override { return layoutDataObject; }
        void fromDynamicObject (const juce::var& object) override;
        juce::var getDefaultProperty (int index) const override;
        int getNumDefaultableProperties() const override { return numProperties; }
        juce::Identifier getDefaultablePropertyId (int index) const override;

        juce::Identifier getID() const;
        /** The size, sanitised: a non-finite value reads as -0.5, an absolute
            one is capped at maxAbsoluteSize. */
        double getCurrentSize() const;
        bool isAbsolute() const { return getCurrentSize() > 0.0; }
        void setCurrentSize (double newSize);

        bool isFolded() const;
        /** "Folded": above 0 folded, 0 unfolded, below 0 not foldable. */
        int getFoldState() const;
        void setFoldState (int newState);
        bool isFoldable() const;

        bool isVisibleInLayout() const;
        void setVisibleInLayout (bool shouldBeVisible);

        bool mustShowFoldButton() const;
        int getMinSize() const;

        /** What a container's layout reads, in one pass over the layout object. */
        struct Values
        {
            double size;
            int minSize, foldState;
            bool visible;
        };

        Values getLayoutValues() const;

        void reset();

        bool swapMode = false;

    private:
        // getPropertyWithDefault without copying the identifier (layout reads this per tile)
        juce::var read (int index) const;
        friend class FloatingTile;
        void write (int index, const juce::var& v);

        juce::var layoutDataObject;
    };

    class TilePopupLookAndFeel : public PopupLookAndFeel
    {
    public:
        void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                         const juce::String& sectionName) override;
        void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                        int& idealWidth, int& idealHeight) override;
    };

    /** parentContainer is null for a root tile; data is void for none. */
    FloatingTile (MainController* mc, FloatingTileContainer* parentContainer, const juce::var& data = {});
    ~FloatingTile() override;

    void setContent (const juce::var& data);
    void setNewContent (const juce::Identifier& newType);

    /** Parses the text; a parse error or too deep a nesting shows
        "JSON Parser Error" and keeps the layout. False then. */
    bool loadFromJSON (const juce::String& text);
    juce::String exportAsJSON() const;

    FloatingTileContent* getCurrentFloatingPanel() noexcept { return panel; }
    const FloatingTileContent* getCurrentFloatingPanel() const noexcept { return panel; }
    juce::Component* getCurrentContentComponent() const noexcept { return content.get(); }
    bool isEmpty() const noexcept { return emptyPanel; }
    bool isContainer() const noexcept { return containerPanel != nullptr; }
    FloatingTileContainer* getContainer() const noexcept { return containerPanel; }

    LayoutData& getLayoutData() noexcept { return layoutData; }
    const LayoutData& getLayoutData() const noexcept { return layoutData; }

    ParentType getParentContainerType() const noexcept { return parentType; }
    FloatingTileContainer* getParentContainer() const noexcept { return parentContainer; }
    FloatingTile* getRootFloatingTile() noexcept { return rootTile; }
    const FloatingTile* getRootFloatingTile() const noexcept { return rootTile; }
    MainController* getMainController() const noexcept override { return mainController; }
    FloatingTileContent::Factory& getPanelFactory() noexcept { return panelFactory; }

    /** The title bar and button rules below, evaluated together (one reading
        of the layout object). */
    struct Rules
    {
        bool folded = false, titleBar = false, foldButton = false, resizeButton = false, moveButton = false,
             closeButton = false;
    };

    Rules evaluateRules() const;

    bool isLayoutModeEnabled() const;
    void setLayoutModeEnabled (bool shouldBeEnabled);
    bool canBeEdited() const;
    bool showsTitleBar() const;

    /** Whether the tile may be folded: its layout's fold state in a row or a
        column, its panel's answer without a parent container, else false. */
    bool canBeFolded() const;

    bool isFoldButtonShown() const;
    bool isResizeButtonShown() const;
    bool isMoveButtonShown() const;
    bool isCloseButtonShown() const;

    void setFolded (bool shouldBeFolded);
    void disableFolding();
    void toggleAbsoluteSize();
    void resetLayoutData();

    juce::Rectangle<int> getContentArea() const;
    juce::Path getIcon() const;
    void refreshRootLayout();
    void swapContainerType (const juce::Identifier& containerType);

    /** Told which component the root tile's popup shows. */
    class PopupListener
    {
    public:
        virtual ~PopupListener() { masterReference.clear(); }
        /** The component the popup now shows, or nullptr once it closed. */
        virtual void popupChanged (juce::Component* newComponent) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (PopupListener)
    };

    /** Shows c in the root tile's popup (replacing the one shown), pointing
        at position in attachedTo's coordinates; nullptr closes the popup.
        The popup owns c. Returns the root tile's current popup, or nullptr.
        Callable on any tile. */
    FloatingTilePopup* showComponentInRootPopup (juce::Component* c, juce::Component* attachedTo,
                                                 juce::Point<int> position);

    /** The root tile's current popup, or nullptr. */
    FloatingTilePopup* getCurrentFloatingTilePopup();

    /** Listeners of the root tile's popup, held weakly. */
    void addPopupListener (PopupListener* l);
    void removePopupListener (PopupListener* l);

    void setLocked (bool shouldBeLocked) { locked = shouldBeLocked; }
    void setCloseTogglesVisibility (bool shouldToggle) { closeTogglesVisibility = shouldToggle; }

    int getTitleLeft() const noexcept { return leftOffsetForTitleText; }
    int getTitleRight() const noexcept { return rightOffsetForTitleText; }

    juce::Button* getCloseButton() const noexcept { return closeButton.get(); }
    juce::Button* getMoveButton() const noexcept { return moveButton.get(); }
    juce::Button* getFoldButton() const noexcept { return foldButton.get(); }
    juce::Button* getResizeButton() const noexcept { return resizeButton.get(); }

    /** The look-and-feel of the tile's menus (made when first asked for). */
    TilePopupLookAndFeel& getPopupLookAndFeel();

    /** Depth of "Content" nesting of a description (0 for a leaf), stopping
        once it passes limit. */
    static int getNestingDepth (const juce::var& description, int limit);

    /** The tiles the description makes, itself included, counted up to limit + 1. */
    static int countTiles (const juce::var& description, int limit);

    /** The error for a description that nests too deep or makes too many tiles
        below a tile of that depth; empty when it may be loaded. */
    static juce::String checkDescription (const juce::var& description, int tileDepth);

    void refreshFoldButton();
    void refreshPinButton();
    void refreshMouseClickTarget();
    void updateButtonTooltips();

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** Swaps the panels of two tiles (not ancestors of each other). */
    static void swap (FloatingTile* a, FloatingTile* b);

    /** The cross of the close buttons (of tiles and tabs), stroked once. */
    static const juce::Path& getClosePath();
    static void setSwapMode (FloatingTile* tile, bool on, FloatingTile* source);

    juce::Component::SafePointer<juce::Component> currentSwapSource;

private:
    void replaceContent (FloatingTileContent* newPanel);
    void setContentComponent (juce::Component* c);
    void applyFixedSize();
    void foldButtonClicked();
    void closeButtonClicked();
    void moveButtonClicked();
    void moveMenuItemChosen (int result);

    MainController* mainController;
    FloatingTileContainer* parentContainer;
    FloatingTile* rootTile;
    ParentType parentType;

    // what the content is, found once when it is set
    FloatingTileContent* panel = nullptr;
    FloatingTileContainer* containerPanel = nullptr;
    bool emptyPanel = false;
    bool locked = false, closeTogglesVisibility = false, closeButtonHovered = false, layoutModeEnabled = false;
    int leftOffsetForTitleText = 0, rightOffsetForTitleText = 0;
    LayoutData layoutData;
    std::unique_ptr<TilePopupLookAndFeel> plaf;
    FloatingTileContent::Factory panelFactory;
    std::unique_ptr<juce::ShapeButton> closeButton, moveButton, foldButton, resizeButton;
    std::unique_ptr<juce::Component> content;

    // The root tile's popup (a FloatingTilePopup); deleted before the panel.
    std::unique_ptr<juce::Component> currentPopup;
    juce::Array<juce::WeakReference<PopupListener>> popupListeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FloatingTile)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatingTile)
};

/** Builds a layout tile by tile under a first tile (entry 0). */
class TileLayoutBuilder
{
public:
    explicit TileLayoutBuilder (FloatingTile* root);

    /** A new tile of the type in the container of the parent entry; -1 when
        that tile's panel is not a container. */
    int addChild (int parentIndex, const juce::Identifier& panelType);
    FloatingTile* getTile (int index) const;
    FloatingTileContent* getContent (int index) const;

private:
    juce::Array<juce::Component::SafePointer<FloatingTile>> tiles;
};

} // namespace orva
