/*
 * Declares the documentation browser and its nested parts, which share one renderer, one link
 * history and one holder of documentation. The page component shows and measures the renderer's
 * content inside the viewport, whose scrolling moves the tree along. The bar and its search pop-up
 * reach the browser through references, so the browser must outlive both. Many members take the
 * browser or an earlier member when they are constructed, which makes the order of the private
 * members at the end part of the design.
 */
#pragma once

#include "interface/look/ExtraMouseButtons.h"
#include "interface/look/PanelLookAndFeels.h"
#include "interface/paths/PathFactory.h"
#include "interface/markdown/MarkdownDatabase.h"
#include "interface/markdown/MarkdownRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orva
{

// A declaration is enough here, because a shared_ptr can be held and destroyed without the
// complete type.
class DocUpdater;

/** The documentation browser: a page of a holder's documentation rendered in
    a scrolling view (at most 800 px wide), a bar of navigation, search, colour
    scheme, selection mode, rebuild and editing buttons over it, a pop-up of
    search results under the bar's field and a contents tree on the left.

    Every page change goes through the renderer and its history. Editing
    itself (MarkdownEditing.cpp) is reached through the bar's edit button
    and the "Edit this page" entries: enableEditing() and editCurrentPage().
    Message thread.
*/
class MarkdownPreview : public juce::Component,
                        public MarkdownContentProcessor,
                        private platform::ExtraMouseButtons::Listener
{
public:
    /** Bits of the options word: which parts are shown. */
    enum ViewOptions
    {
        // Independent bits, combined with |. In this file's implementation resized() tests Toc and
        // ShowTopbar.
        Back = 0x02,
        Search = 0x04,
        Edit = 0x08,
        Night = 0x10,
        Toc = 0x40,
        ShowTopbar = 0x80,
        // Covers the whole low byte, including 0x01 and 0x20, which have no name here.
        // setViewOptions() uses it as its mask.
        AllOptions = 0xff
    };

    // The height the bar gets when the browser is at least that tall; a lower browser gives it all
    // its height.
    static constexpr int topbarHeight = 46;
    // Upper limit of the text column. A viewport with 840 px beside its scroll bar still gets a
    // page of 800, one with 500 a page of 500.
    static constexpr int maxPageWidth = 800;
    static constexpr int defaultTocWidth = 300;
    // Limits for the wheel with the command key. They are applied there and not in setStyleData(),
    // which takes any size.
    static constexpr float minFontSize = 17.0f, maxFontSize = 30.0f;

    /** Ids of the shared context-menu entries. */
    enum EditingMenuIds
    {
        // Ids start at 1000 to stay clear of 1 and 2, which the page's context menu uses for Back
        // and Forward, and of 0, which JUCE reports for a dismissed menu.
        EditPage = 1000,
        CreateMarkdownLink = 1001,
        CopyLink = 1002,
        ShowFile = 1003,
        DebugContent = 1004
    };

    static MarkdownStyleData createNightStyle();
    static MarkdownStyleData createDayStyle();

    // Named ahead so that the nested classes can refer to one another whatever their order below.
    class InternalComponent;
    class CustomViewport;
    class Topbar;
    class MarkdownDatabaseTreeview;

    //==============================================================================
    class InternalComponent : public juce::Component,
                              public MarkdownRenderer::Listener,
                              public juce::SettableTooltipClient
    {
    public:
        // Runs while the browser is still being constructed, so it binds references and sets the
        // night style but calls nothing on the browser.
        explicit InternalComponent (MarkdownPreview& parent);
        ~InternalComponent() override;

        // Loads a text that need not come from a link; parsing it leads back to
        // markdownWasParsed().
        void setNewText (const juce::String& text);
        void markdownWasParsed (const juce::Result& r) override;
        // y is in page coordinates, and 0 is the top. Does nothing while the page is not inside a
        // viewport.
        void scrollToAnchor (float y) override;
        // Also stores the area as the highlight, which stays until the next text or successful
        // parse.
        void scrollToSearchResult (juce::Rectangle<float> area);
        // The height of the text at the current width, cut to whole pixels; set the width first.
        int getTextHeight();

        /** The style (copied into the renderer, which parses the page again). */
        void setStyleData (const MarkdownStyleData& newStyle);
        // The browser paints its margins with this background, so page and surroundings match.
        const MarkdownStyleData& getStyleData() const noexcept { return styleData; }

        // True makes a drag select text; false makes it scroll the page.
        void setSelectMode (bool shouldSelect);
        bool isSelectMode() const noexcept { return enableSelect; }

        // Empty when the last parse succeeded; otherwise paint() draws this text and no page.
        const juce::String& getErrorMessage() const noexcept { return errorMessage; }
        juce::Rectangle<float> getHighlightArea() const noexcept { return highlightArea; }
        juce::Rectangle<int> getSelectionArea() const noexcept { return selectionArea; }

        void paint (juce::Graphics& g) override;
        void resized() override;
        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

        /** Where a right press opens the context menu; the menu itself is shown
            asynchronously with the engine's popup look. */
        std::function<void (juce::PopupMenu&, std::function<void (int)>)> showMenu;

    private:
        // position is relative to the page, so its y can be used to find the headline it belongs
        // to.
        void showContextMenu (juce::Point<int> position);
        // Null when the page sits in no viewport, so callers test the result.
        juce::Viewport* getEnclosingViewport() const { return findParentComponentOfClass<juce::Viewport>(); }

        MarkdownPreview& parent;
        // The browser's renderer, not one of its own: links, history and selection are shared with
        // the bar and the menus.
        MarkdownRenderer& renderer;
        juce::String errorMessage;
        // The page's own copy, passed to the renderer again with each new text.
        MarkdownStyleData styleData;
        // Outline of the search result last scrolled to, in page coordinates; an empty rectangle
        // draws nothing.
        juce::Rectangle<float> highlightArea;
        // The rectangle of the drag in progress, in page coordinates. It is cleared on release,
        // while the renderer keeps what was selected.
        juce::Rectangle<int> selectionArea;
        // Selection is on from the start. Change it through setSelectMode(), which keeps the
        // viewport's drag scrolling in step.
        bool enableSelect = true;
        // Set once the page is registered with the renderer, so that repeated texts do not
        // register it again.
        bool listening = false;

        JUCE_DECLARE_NON_COPYABLE (InternalComponent)
    };

    //==============================================================================
    class CustomViewport : public ViewportWithScrollCallback
    {
    public:
        explicit CustomViewport (MarkdownPreview& p) : parent (p) {}
        // Called by JUCE when the visible part moves or changes size; passes the section at its
        // top edge to the contents tree.
        void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;

    private:
        MarkdownPreview& parent;
    };

    //==============================================================================
    class MarkdownDatabaseTreeview : public juce::Component,
                                     public MarkdownDatabaseHolder::DatabaseListener
    {
    public:
        // One row of the contents tree, which is also a key listener so that a row can be opened
        // from the keyboard.
        class Item : public juce::TreeViewItem,
                     public juce::KeyListener
        {
        public:
            Item (const MarkdownDataBase::Item& item, MarkdownPreview& parent);
            ~Item() override;

            // Rows without children get no opening button.
            bool mightContainSubItems() override { return ! item.children.empty(); }
            // The full address tells rows with the same title apart, as JUCE identifies tree items
            // by this name.
            juce::String getUniqueName() const override { return item.url.toString (MarkdownLink::UrlFull); }
            void itemOpennessChanged (bool isNowOpen) override;
            int getItemWidth() const override;
            int getItemHeight() const override { return 26; }
            bool canBeSelected() const override { return true; }
            void paintItem (juce::Graphics& g, int width, int height) override;
            void itemClicked (const juce::MouseEvent& e) override;

            /** Return opens the selected row's page (the first row asked answers for the tree). */
            bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

            Item* findItem (const MarkdownLink& link);
            void gotoLink();

            // Held by value, so a row does not refer into the database, whose items may be
            // replaced by a rebuild.
            MarkdownDataBase::Item item;

        private:
            MarkdownPreview& parent;
            // Turns null when the tree is deleted first, so test it before taking the listener
            // back.
            juce::Component::SafePointer<juce::TreeView> registeredTree;
        };

        explicit MarkdownDatabaseTreeview (MarkdownPreview& parent);
        ~MarkdownDatabaseTreeview() override;

        void databaseWasRebuilt() override;
        // The page calls this after each successful parse once it has a width, so the tree follows
        // links and history alike.
        void setCurrentLink (const MarkdownLink& link);
        // Called while scrolling, with an empty anchor for the start of a page.
        void scrollToLink (const juce::String& anchor);

        void setBackgroundColour (juce::Colour c);
        void setFixedWidth (int w) { fixedWidth = w; }
        int getFixedWidth() const noexcept { return fixedWidth; }

        /** Width the browser gives the tree (fixed, or 300 and the rows' width). */
        int getPreferredWidth() const;

        juce::TreeView& getTreeView() noexcept { return tree; }
        Item* getRootItem() const noexcept { return rootItem.get(); }
        const MarkdownLink& getPendingLink() const noexcept { return pendingLink; }

        void paint (juce::Graphics& g) override;
        void resized() override;

    private:
        void rebuild();

        juce::Colour backgroundColour { 0xFF222222 };
        // Starts negative, so that a width given to setFixedWidth() can be told from none.
        int fixedWidth = -1;
        juce::TreeView tree;
        // JUCE's TreeView does not own its root item, hence the pointer here. The tree must be
        // given another root or null before the item is deleted; as the later member, this one is
        // destroyed before the tree.
        std::unique_ptr<Item> rootItem;
        MarkdownPreview& parent;
        MarkdownLink pendingLink;

        JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownDatabaseTreeview)
        JUCE_DECLARE_NON_COPYABLE (MarkdownDatabaseTreeview)
    };

    //==============================================================================
    class Topbar : public juce::Component,
                   public juce::Button::Listener,
                   public juce::Label::Listener,
                   public juce::TextEditor::Listener,
                   public MarkdownDatabaseHolder::DatabaseListener,
                   public juce::KeyListener
    {
    public:
        // Turns names into the shapes of the buttons; the bar and the search pop-up each have one
        // of their own.
        class TopbarPaths : public PathFactory
        {
        public:
            juce::String getId() const override { return "Markdown Preview"; }
            juce::Path createPath (const juce::String& name) override;
        };

        class SearchResults : public juce::Component,
                              public juce::Timer,
                              public juce::Button::Listener
        {
        public:
            class ItemComponent : public juce::Component
            {
            public:
                ItemComponent (const MarkdownDataBase::Item& item, const MarkdownStyleData& style);

                void paint (juce::Graphics& g) override;
                void mouseEnter (const juce::MouseEvent& e) override;
                void mouseExit (const juce::MouseEvent& e) override;
                void mouseDown (const juce::MouseEvent& e) override;
                void mouseUp (const juce::MouseEvent& e) override;

                void gotoLink();
                int calculateHeight (int width);

                bool hover = false;
                bool down = false;
                juce::Rectangle<int> kBounds;
                // Each result has its own renderer, so showing a result does not touch the page or
                // its history.
                MarkdownRenderer renderer;
                int height = 0;
                MarkdownDataBase::Item item;

            private:
                // Needed by the pop-up's currentSelection, which must notice when a result is
                // deleted.
                JUCE_DECLARE_WEAK_REFERENCEABLE (ItemComponent)
            };

            static constexpr int maxResults = 50;
            static constexpr int maxListHeight = 350;
            static constexpr int matchRowHeight = 32;
            static constexpr int searchDelayMs = 200;

            explicit SearchResults (Topbar& parent);
            ~SearchResults() override;

            void setSearchText (const juce::String& s);
            void timerCallback() override;
            void selectNextItem (bool next);
            void buttonClicked (juce::Button* b) override;

            void paint (juce::Graphics& g) override;
            void resized() override;

            // Null when nothing is selected or the selected result has been deleted.
            ItemComponent* getSelectedItem() const { return currentSelection.get(); }
            const juce::Array<ItemComponent*>& getDisplayedItems() const noexcept { return displayedItems; }
            const juce::Array<juce::Rectangle<float>>& getPageMatches() const noexcept { return pageMatches; }
            juce::String getMatchText() const { return textSearchResults.getText(); }
            juce::Button& getNextButton() noexcept { return nextButton; }
            juce::Button& getPrevButton() noexcept { return prevButton; }
            juce::Viewport& getViewport() noexcept { return viewport; }
            int getCurrentIndex() const noexcept { return currentIndex; }
            const juce::String& getSearchString() const noexcept { return searchString; }

        private:
            void rebuildItems();
            void updateLabel();

            juce::String searchString;
            // Plain pointers without ownership: an entry must be removed here when its component
            // is deleted.
            juce::Array<ItemComponent*> displayedItems;
            // Owns its components, so clearing it deletes them and any pointer to them elsewhere
            // becomes invalid, apart from weak ones.
            juce::OwnedArray<ItemComponent> exactMatches;
            juce::Viewport viewport;
            // A member, so the viewport must show it without taking ownership.
            juce::Component content;
            juce::DropShadower shadower { juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x7f), 10, { 0, 0 }) };
            // Stands before the two buttons because their initialisers take it, and members are
            // constructed in the order of declaration.
            TopbarPaths paths;
            OrvaShapeButton nextButton { "Forward", this, paths };
            OrvaShapeButton prevButton { "Back", this, paths };
            juce::Label textSearchResults;
            int currentIndex = -1;
            int itemIndex = 0;
            // A weak reference becomes null by itself when a new search deletes the selected
            // result.
            juce::WeakReference<ItemComponent> currentSelection;
            juce::Array<juce::Rectangle<float>> pageMatches;
            Topbar& parent;

            JUCE_DECLARE_NON_COPYABLE (SearchResults)
        };

        explicit Topbar (MarkdownPreview& parent);
        ~Topbar() override;

        // Nothing to do: the browser's own databaseWasRebuilt() sets the database pointer below.
        void databaseWasRebuilt() override {}
        void showSearchResults();

        void buttonClicked (juce::Button* b) override;
        void labelTextChanged (juce::Label* l) override;
        void editorShown (juce::Label* l, juce::TextEditor& editor) override;
        void editorHidden (juce::Label* l, juce::TextEditor& editor) override;
        // Reports typing as it happens, whereas labelTextChanged() reports a finished edit.
        void textEditorTextChanged (juce::TextEditor& editor) override;
        void textEditorEscapeKeyPressed (juce::TextEditor& editor) override;
        // This two-argument version of KeyListener would hide the component's own keyPressed(), so
        // the using-declaration brings that back.
        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
        using juce::Component::keyPressed;

        void paint (juce::Graphics& g) override;
        void resized() override;
        // Left empty on purpose of keeping the wheel here: JUCE's default would pass the event on
        // to the parent component.
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

        // Not owned. The browser sets it in its constructor and after each rebuild; it is null
        // before that.
        MarkdownDataBase* database = nullptr;

        MarkdownPreview& parent;
        // Must stay ahead of the buttons, whose initialisers take a reference to it.
        TopbarPaths paths;
        OrvaShapeButton tocButton { "TOC", this, paths };
        OrvaShapeButton homeButton { "Home", this, paths };
        OrvaShapeButton backButton { "Back", this, paths };
        OrvaShapeButton forwardButton { "Forward", this, paths };
        OrvaShapeButton lightSchemeButton { "Sun", this, paths, "Night" };
        OrvaShapeButton selectButton { "Select", this, paths, "Drag" };
        OrvaShapeButton refreshButton { "Rebuild", this, paths };
        OrvaShapeButton editButton { "Edit", this, paths, "Lock" };
        // The browser's find shortcut opens this label's editor with showEditor().
        juce::Label searchBar;
        juce::Path searchPath;

    private:
        // JUCE's Label creates its editor for each edit and deletes it afterwards, so the pointer
        // has to turn null by itself.
        juce::Component::SafePointer<juce::TextEditor> listenedEditor;

        JUCE_DECLARE_NON_COPYABLE (Topbar)
    };

    //==============================================================================
    explicit MarkdownPreview (MarkdownDatabaseHolder& holder);
    ~MarkdownPreview() override;

    void setNewText (const juce::String& markdown);

    // Reads the root and the database from the holder again; the page shown is not loaded anew
    // here.
    void databaseWasRebuilt() override;
    // Gives the renderer fresh clones without parsing, so they take effect with the next parse.
    void resolversUpdated() override;

    void addEditingMenuItems (juce::PopupMenu& m) const;
    // result is the id from the menu, and link the page it was opened for. False means that the id
    // is not a shared entry or that there is no file to show.
    bool performEditingMenuItem (int result, const MarkdownLink& link);

    //==============================================================================
    // Editing the documentation's sources (MarkdownEditing.cpp)

    /** Switches the editing mode: sets up the sources' folder when needed
        (a refusal sets the edit button back), starts an update of the
        documentation and titles the tile. */
    void enableEditing (bool shouldBeEnabled);
    bool isEditingEnabled() const noexcept { return editingEnabled; }

    /** Opens the page's file (created from the template after asking when
        it is missing), or with showExactContent the text shown, in a new
        "Markdown Editor" tab of the layout. */
    void editCurrentPage (const MarkdownLink& link, bool showExactContent);

    /** The silent update the last switch started (null before the first). */
    DocUpdater* getFastUpdate() const noexcept { return fastUpdate.get(); }

    // Keeps the low eight bits and lays the browser out again.
    void setViewOptions (int newOptions);
    int getViewOptions() const noexcept { return viewOptions; }

    /** The page's style as a whole (the panel's colours and fonts). */
    void setStyleData (const MarkdownStyleData& newStyle);

    /** The day or the night scheme, as the bar's button switches it. */
    void setDayScheme (bool day);

    /** Deletes the search pop-up (if one is open). */
    void closeSearchResults();

    /** A page of the documentation: the link made from rootDirectory and the text. */
    void gotoLink (const juce::String& address);

    const juce::File& getRootDirectory() const noexcept { return rootDirectory; }
    MarkdownRenderer& getRenderer() noexcept { return renderer; }
    CustomViewport& getViewport() noexcept { return viewport; }
    InternalComponent& getPageComponent() noexcept { return internalComponent; }
    Topbar& getTopbar() noexcept { return topbar; }
    MarkdownDatabaseTreeview& getToc() noexcept { return toc; }
    // Null while no pop-up is open; any press on the page deletes it, so do not keep the pointer.
    Topbar::SearchResults* getSearchResults() const noexcept { return currentSearchResults.get(); }

    /** The anchor of the last headline above y (none for the page's first element). */
    juce::String getAnchorForY (int y) const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** The mouse's back and forward buttons over the browser step its history. */
    void extraMouseButtonPressed (juce::Component& target, platform::ExtraMouseButtons::Button button) override;

private:
    // The bar and its pop-up work on private members such as currentSearchResults, and the page
    // uses showMenu() and the root.
    friend class Topbar;
    friend class Topbar::SearchResults;
    friend class InternalComponent;

    // Shared by the menus of the margin and the page. done may run after the browser is gone, so
    // callers pass a function that checks for this.
    void showMenu (juce::PopupMenu& m, std::function<void (int)> done);

    void startFastUpdate();
    void refusedEditing();
    void askForRepository();
    void repositoryChosen (const juce::File& folder);
    void applyEditing (bool shouldBeEnabled);
    void openEditorTab (bool showExactContent, const juce::File& file);

    // Decides whether the menus offer more than "Copy link".
    bool editingEnabled = false;
    std::shared_ptr<DocUpdater> fastUpdate; // the last silent update an editing switch started
    // Declared ahead of the child components, so it is destroyed after them.
    juce::LookAndFeel_V3 laf;
    // The renderer is given its address, so it has to stay in front of the renderer and outlive
    // it.
    MarkdownRenderer::LayoutCache layoutCache;
    // Ahead of the tree, viewport, page and bar: they use it, and so they are destroyed first.
    MarkdownRenderer renderer { {}, &layoutCache };
    MarkdownDatabaseTreeview toc { *this };
    CustomViewport viewport { *this };
    InternalComponent internalComponent { *this };
    Topbar topbar { *this };
    juce::File rootDirectory;
    // Behind the bar, which the pop-up refers to, so the pop-up is destroyed first.
    std::unique_ptr<Topbar::SearchResults> currentSearchResults;
    int viewOptions = AllOptions;
    // Null until the first menu is shown; kept from then on, as an open menu still uses it.
    std::unique_ptr<juce::LookAndFeel> popupLook;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownPreview)
    JUCE_DECLARE_NON_COPYABLE (MarkdownPreview)
};

} // namespace orva
