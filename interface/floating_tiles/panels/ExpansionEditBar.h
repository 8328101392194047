#pragma once

#include "interface/look/PanelLookAndFeels.h"
#include "interface/floating_tiles/FloatingTileContent.h"
#include "engine/files/ExpansionHandler.h"
#include "interface/paths/PathFactory.h"
#include "interface/markdown/MarkdownRenderer.h"
#include "interface/widgets/WidgetHelpers.h"

namespace orva {

/** The icons of the expansion bar: "filebased", "new", "open", "rebuild",
    "undo" and "redo". */
class ExpansionPathFactory : public PathFactory
{
public:
    juce::String getId() const override { return "Expansion Pack"; }
    juce::Path createPath (const juce::String& name) override;
};

/** Base of the popups the bar opens: a markdown text below a top area of
    controls. Follows nothing by itself: a change of the current expansion
    closes the root popup that shows it. Message thread. */
class ExpansionPopupBase : public juce::Component,
                           public ExpansionHandler::Listener
{
public:
    explicit ExpansionPopupBase (MainController* mc);
    ~ExpansionPopupBase() override;

    /** Parses the text and sizes the popup: width x (text height + extra + 20). */
    void setMarkdownText (const juce::String& text, int width, int extraHeight);

    /** Builds the content; the bar calls it once after construction. */
    virtual void updateContent() = 0;

    void currentExpansionChanged (Expansion*) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    const juce::String& getMarkdownText() const noexcept { return markdownText; }
    int getTopAreaHeight() const noexcept { return topAreaHeight; }

protected:
    juce::Rectangle<int> getTextArea() const;

    MainController* mc;
    MarkdownRenderer renderer { {} };
    ExpansionPathFactory factory;
    BlackTextButtonLookAndFeel blackTextLookAndFeel;
    juce::String markdownText;
    int topAreaHeight = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExpansionPopupBase)
};

/** "Edit": the current expansion's properties, each editable in place (the
    info file is written on every change), and a table of its content. */
class ExpansionEditPopup : public ExpansionPopupBase
{
public:
    explicit ExpansionEditPopup (MainController* mc);
    ~ExpansionEditPopup() override;

    void updateContent() override;
    void resized() override;

    juce::PropertyPanel& getPropertyPanel() noexcept { return panel; }

    /** The content table's markdown for an expansion. */
    static juce::String createContentText (Expansion& e);

private:
    juce::PropertyPanel panel;
    OvPropertyPanelLookAndFeel panelLookAndFeel;
};

/** "Rebuild": the handler's figures, the allowed types, every expansion
    (the current one in bold) and the errors of those that failed.
    "Refresh expansions" scans the expansion folder again. */
class ExpansionHandlerPopup : public ExpansionPopupBase
{
public:
    explicit ExpansionHandlerPopup (MainController* mc);
    ~ExpansionHandlerPopup() override;

    void updateContent() override;
    void resized() override;

    juce::TextButton& getRefreshButton() noexcept { return refreshButton; }

    static juce::String createText (ExpansionHandler& handler);

private:
    juce::TextButton refreshButton { "Refresh expansions" };
};

/** The bar of the expansions ("ExpansionEditBar", 28 pixels high): "New"
    creates an expansion folder (a folder chooser at the expansion folder),
    a selector sets the current expansion, "Rebuild" and "Edit" open the
    popups in the root tile's popup. Message thread.
    @see FloatingTileContent::Factory
*/
class ExpansionEditBar : public FloatingTileContent,
                         public juce::Component,
                         public juce::Button::Listener,
                         public ExpansionHandler::Listener,
                         public juce::ComboBox::Listener
{
public:
    static constexpr int barHeight = 28;

    /** The selector's item id of "No expansion". */
    static constexpr int noExpansionId = 4096;

    explicit ExpansionEditBar (FloatingTile* parent);
    ~ExpansionEditBar() override;

    /** "ExpansionEditBar"; made once and kept. */
    static juce::Identifier getPanelId();
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    int getFixedHeight() const override { return barHeight; }

    /** Fills the selector from the handler's names: "No expansion", then each
        non-empty name with the id of its index + 1. */
    void refreshSelector();

    /** What a folder chosen through "New" does: the handler makes it an
        expansion (or refuses it), and the selector is filled again. */
    void createExpansionIn (const juce::File& folder);

    void buttonClicked (juce::Button* b) override;
    void comboBoxChanged (juce::ComboBox* c) override;
    void currentExpansionChanged (Expansion* e) override;
    void expansionListChanged (Expansion* current) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ComboBox& getSelector() noexcept { return selector; }
    juce::Button& getNewButton() noexcept { return *newButton; }
    juce::Button& getEditButton() noexcept { return *editButton; }
    juce::Button& getRebuildButton() noexcept { return *rebuildButton; }

private:
    ExpansionHandler* getHandler() const;

    ExpansionPathFactory factory;
    std::unique_ptr<OrvaShapeButton> newButton, editButton, rebuildButton;
    juce::ComboBox selector { "Expansion Selector" };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExpansionEditBar)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExpansionEditBar)
};

} // namespace orva
