#pragma once

#include "interface/floating_tiles/FloatingTileContent.h"
#include "interface/preset_browser/PresetBrowser.h"

namespace orva
{

/** A floating tile holding the preset browser, configured from the panel's
    JSON: which buttons and columns it shows, the number of columns and their
    widths, its colours and font. It draws nothing itself and can't be
    folded. Every restore and resize passes the options to the browser.
    Message thread. @see PresetBrowser */
class PresetBrowserPanel : public FloatingTileContent,
                           public juce::Component
{
public:
    enum SpecialPanelIds
    {
        ShowFolderButton = FloatingTileContent::numPropertyIds, // 7
        ShowSaveButton,
        ShowNotes,
        ShowEditButtons,
        ShowFavoriteIcon,
        ShowExpansionsAsColumn,
        NumColumns,
        ColumnWidthRatio,
        numSpecialPanelIds
    };

    explicit PresetBrowserPanel (FloatingTile* parent);
    ~PresetBrowserPanel() override;

    static juce::Identifier getPanelId();
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    bool canBeFolded() const override { return false; }

    void resized() override;

    /** The hosted browser; none in a tile without a main controller. */
    PresetBrowser* getBrowser() const noexcept { return browser.get(); }
    const PresetBrowser::DisplaySettings& getOptions() const noexcept { return options; }

private:
    PresetBrowser::DisplaySettings options;

    // Declared first: the browser goes before the look it uses.
    std::unique_ptr<juce::LookAndFeel> browserLook;
    std::unique_ptr<PresetBrowser> browser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserPanel)
};

} // namespace orva
