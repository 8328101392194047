#pragma once

#include "interface/floating_tiles/FloatingTileContent.h"

namespace orva {

class BlackTextButtonLookAndFeel;
class FloatingTileContainer;

/** Calls f on every tile of the tree below root (root included), parents
    before children, children in container order. Message thread. */
void forEachTileInTree (FloatingTile* root, const std::function<void (FloatingTile&)>& f);

/** The first tile below root (root included) whose layout "ID" equals id, or nullptr. */
FloatingTile* findTileWithId (FloatingTile* root, const juce::Identifier& id);

//==============================================================================
/** A bar of icon buttons ("VisibilityToggleBar"), each showing and hiding
    another tile of the layout, found by its layout "ID". "IconIds" may name
    tiles that are made later: the bar looks them up again whenever its
    container's tiles change, until all are found. Without "IconIds" it shows
    one icon per other tile of its container (empty tiles and spacers left
    out). Message thread.
*/
class VisibilityToggleBar : public FloatingTileContent,
                            public juce::Component
{
public:
    enum PropertyIds
    {
        Alignment = FloatingTileContent::numPropertyIds,
        IconIds,
        numPropertyIds
    };

    /** One tile's button. */
    class Icon : public juce::Component,
                 public juce::Button::Listener
    {
    public:
        explicit Icon (FloatingTile* controlledTile);
        ~Icon() override;

        void refreshColours();
        void buttonClicked (juce::Button* b) override;
        void resized() override;

        FloatingTile* getControlledTile() const { return tile.get(); }
        juce::ShapeButton& getButton() noexcept { return button; }

    private:
        juce::WeakReference<FloatingTile> tile;
        bool on = true;
        juce::ShapeButton button;
    };

    explicit VisibilityToggleBar (FloatingTile* parent);
    ~VisibilityToggleBar() override;

    static juce::Identifier getPanelId();
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    bool wantsTitleBar() const override { return false; }
    bool canBeFolded() const override { return false; }
    int getFixedWidth() const override { return 32; }
    int getFixedHeight() const override { return 26; }
    void siblingsChanged() override;

    int getNumIcons() const noexcept { return icons.size(); }
    Icon* getIcon (int index) const { return icons[index]; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void refreshIcons();
    FloatingTileContainer* getParentContainer() const;

    int alignment = 36;
    juce::StringArray pendingIds;
    juce::Array<juce::WeakReference<FloatingTile>> controlledTiles;
    juce::OwnedArray<Icon> icons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VisibilityToggleBar)
};

//==============================================================================
/** A text button ("PopupButton") that opens the layout of "PopoutData" in the
    root tile's popup, "Width" by "Height" pixels (each 1 to 10,000).
    Message thread.
*/
class PopoutButtonPanel : public juce::Component,
                          public FloatingTileContent,
                          public juce::Button::Listener
{
public:
    enum PropertyIds
    {
        ButtonText = FloatingTileContent::numPropertyIds,
        Width,
        Height,
        PopoutData,
        numPropertyIds
    };

    static constexpr int maxPopupSize = 10000;

    explicit PopoutButtonPanel (FloatingTile* parent);
    ~PopoutButtonPanel() override;

    static juce::Identifier getPanelId();
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    bool wantsTitleBar() const override { return false; }
    bool canBeFolded() const override { return false; }

    juce::TextButton& getButton() noexcept { return button; }
    int getPopupWidth() const noexcept { return width; }
    int getPopupHeight() const noexcept { return height; }

    void buttonClicked (juce::Button* b) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::var popupData;
    int width = 300, height = 300;
    juce::TextButton button { "Unused" };
    std::unique_ptr<BlackTextButtonLookAndFeel> blaf;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopoutButtonPanel)
};

} // namespace orva
