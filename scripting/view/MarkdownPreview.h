#pragma once

#include "tools/markdown/MarkdownRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orva
{

class MarkdownDatabaseHolder;
class DocUpdater;

/** A documentation viewer: a page of a documentation folder rendered in a
    scrolling view, whose links lead to other pages of the folder (or to the
    web), with a back button over it that retraces the links followed.
    Message thread.
*/
class MarkdownPreview : public juce::Component,
                        private MarkdownRenderer::Listener
{
public:
    /** Bits of the options word, which shows or hides the parts of the bar. */
    enum ViewOptions
    {
        Back = 0x02,
        Search = 0x04,
        Paths = 0x08,
        Toc = 0x40,
        Topbar = 0x80,
        AllOptions = 0xff
    };

    static constexpr int topbarHeight = 28;

    /** Pages are read from the folder (a missing folder shows the renderer's
        message for a link it can't resolve). */
    explicit MarkdownPreview (const juce::File& documentationRoot);
    ~MarkdownPreview() override;

    void setViewOptions (int newOptions);
    int getViewOptions() const noexcept { return viewOptions; }

    /** Applies the style to the page (parsed again when it holds text). */
    void setStyleData (const MarkdownStyleData& newStyle);

    /** Shows the page of the address, below the documentation root; a step that "Back" undoes. */
    void gotoLink (const juce::String& address);

    /** Shows the page before the last link followed; false when there is none. */
    bool goBack();

    const juce::File& getRootFolder() const noexcept { return root; }
    MarkdownRenderer& getRenderer() noexcept { return renderer; }
    juce::Button& getBackButton() noexcept { return backButton; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    /** The component the page is drawn in (inside the viewport). */
    juce::Component& getPageComponent() noexcept { return page; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    // Editing the documentation's sources (MarkdownEditing.cpp)

    /** Switches the editing mode: sets up the sources' folder when needed,
        starts an update of the documentation and titles the tile. */
    void enableEditing (bool shouldBeEnabled);
    bool isEditingEnabled() const noexcept { return editingEnabled; }

    /** Opens the page's file (created from the template after asking when
        it is missing), or with showExactContent the text shown, in a new
        "Markdown Editor" tab of the layout. */
    void editCurrentPage (const MarkdownLink& link, bool showExactContent);

    /** The documentation the browser shows; editing needs one. */
    void setDatabaseHolder (MarkdownDatabaseHolder* h) noexcept { databaseHolder = h; }
    MarkdownDatabaseHolder* getDatabaseHolder() const noexcept { return databaseHolder; }

    /** The bar's edit toggle, set back when editing can't start. */
    void setEditButton (juce::Button* b) { editButton = b; }

    /** The silent update the last switch started (null before the first). */
    DocUpdater* getFastUpdate() const noexcept { return fastUpdate.get(); }

private:
    struct Page : public juce::Component
    {
        explicit Page (MarkdownPreview& p) : parent (p) {}

        void paint (juce::Graphics& g) override;
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

        MarkdownPreview& parent;
    };

    void markdownWasParsed (const juce::Result& r) override;
    void scrollToAnchor (float y) override;
    void updatePageSize();
    bool isBackShown() const noexcept;

    juce::File root;
    MarkdownRenderer renderer { {} };
    ViewportWithScrollCallback viewport;
    Page page { *this };
    juce::ShapeButton backButton { "Back", juce::Colours::white.withAlpha (0.6f), juce::Colours::white, juce::Colours::white };
    int viewOptions = AllOptions;

    bool editingEnabled = false;
    MarkdownDatabaseHolder* databaseHolder = nullptr;
    juce::Component::SafePointer<juce::Button> editButton;
    std::shared_ptr<DocUpdater> fastUpdate; // the last silent update an editing switch started

    void startFastUpdate();
    void refusedEditing();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkdownPreview)
};

} // namespace orva
