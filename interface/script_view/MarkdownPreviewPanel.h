#pragma once

#include "interface/floating_tiles/FloatingTileContent.h"
#include "interface/markdown/MarkdownLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orva
{

class MarkdownPreview;
class ProjectDocDatabaseHolder;

/** The floating-tile panel "MarkdownPanel": the product's documentation (the
    cached data files of the application-data folder) in the documentation
    browser, with the panel's options. The viewer is made
    the first time the panel reads its description; later readings change
    the panel's options only. Message thread.
*/
class MarkdownPreviewPanel : public juce::Component,
                             public FloatingTileContent
{
public:
    enum SpecialPanelIds
    {
        ShowToc = FloatingTileContent::numPropertyIds, // 7
        ShowSearch,
        ShowBack,
        BoldFontName,
        FixTocWidth,
        StartURL,
        ServerUpdateURL,
        numSpecialPanelIds
    };

    explicit MarkdownPreviewPanel (FloatingTile* parent);
    ~MarkdownPreviewPanel() override;

    static juce::Identifier getPanelId();
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    /** The viewer's options word for the three switches. */
    static int computeViewOptions (bool showToc, bool showSearch, bool showBack);

    MarkdownPreview* getPreview() const noexcept { return preview.get(); }

    /** The engine's documentation holder, from the first set-up on. */
    ProjectDocDatabaseHolder* getHolder() const noexcept { return holder.get(); }

    /** The viewer of the panel that was set up last and still lives, or nullptr. */
    static MarkdownPreview* getCurrentPreview (MainController& mc);

    /** Makes p the engine's current viewer (held weakly; the newest panel's, or
        one an editing layout sets). */
    static void setCurrentPreview (MainController& mc, MarkdownPreview* p);

    /** Whether "ServerUpdateURL" may start the documentation update: https
        with a host, or http to a loopback host (127.0.0.0/8, localhost, [::1]).
        While the panel is visible, an allowed address keeps the engine's
        documentation current from that server. */
    static bool isAllowedUpdateAddress (const juce::String& address);

    const MarkdownStyleData& getStyleData() const noexcept { return style; }
    int getViewOptions() const noexcept { return viewOptions; }

    bool showSearch = true, showBack = true, showToc = true;
    int fixTocWidth = -1;
    juce::String boldFontName, startURL { "/" }, serverUpdateURL;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

private:
    /** Makes the viewer the engine's current one, rebuilds the holder's
        database and starts the update. */
    void registerPreview();

    /** Has the holder update from "ServerUpdateURL" when it is allowed and the panel visible. */
    void startDocUpdater();

    /** Makes the viewer once, with the options, the style and the start page. */
    void initPanel();

    MarkdownStyleData style;
    int viewOptions = 0xff;
    juce::ReferenceCountedObjectPtr<ProjectDocDatabaseHolder> holder;
    std::unique_ptr<MarkdownPreview> preview;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkdownPreviewPanel)
};

} // namespace orva
