// The documentation browser over a cached manual on the test's X display: its
// layout in a wide window, the history with the mouse's back button, the top
// bar's search with its pop-up, zoom, colour schemes, selection and copying,
// the context menu's link, and the contents tree following the pages.

#include "interface/script_view/MarkdownPreview.h"
#include "tests/MessageLoop.h"
#include "tests/interface/script_view/DocCacheFixture.h"
#include "tests/interface/widgets/DesktopMouse.h"
#include "interface/markdown/MarkdownElements.h"
#include "interface/markdown/ProjectDocDatabaseHolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace orva
{
namespace
{

using Preview = MarkdownPreview;

/** The manual crawled into a cache folder, the engine's kind of holder over
    it, and a browser in a window of 1400 x 700. */
struct MarkdownBrowserOnDesktop : public ::testing::Test
{
    MarkdownBrowserOnDesktop()
    {
        EXPECT_TRUE (fixture.written);
        holder->setForceCachedData (true);
        holder->rebuildDatabase();
        preview = std::make_unique<Preview> (*holder);
        preview->setSize (1400, 700);
        preview->gotoLink ("/");
        preview->getRenderer().getUndoManager().clearUndoHistory();
    }

    ~MarkdownBrowserOnDesktop() override
    {
        shown.reset();
        preview.reset();
        base.deleteRecursively();
    }

    void show()
    {
        shown = std::make_unique<test::OnDesktop> (*preview, juce::Point<int> { 0, 0 });
        mouse = std::make_unique<test::Mouse> (*preview);
        test::pump (100);
    }

    juce::String page() { return preview->getRenderer().getMarkdownCode(); }
    juce::String currentUrl() { return preview->getRenderer().getCurrentLink().toString (MarkdownLink::UrlFull); }

    /** A point of the browser on a link whose address contains the text. */
    std::optional<juce::Point<float>> findLink (const juce::String& address)
    {
        auto& pageComponent = preview->getPageComponent();
        auto& r = preview->getRenderer();
        const auto visible = preview->getViewport().getViewArea();

        for (int y = visible.getY(); y < visible.getBottom(); y += 3)
            for (int x = 0; x < pageComponent.getWidth(); x += 3)
            {
                const auto link = r.getHyperLinkForPosition ({ (float) x, (float) y }, pageComponent.getLocalBounds().toFloat());

                if (link.valid && link.url.toString (MarkdownLink::Everything).contains (address))
                    return preview->getLocalPoint (&pageComponent, juce::Point<float> ((float) x + 1.0f, (float) y + 1.0f));
            }

        return std::nullopt;
    }

    /** The y of the first element whose text contains the text. */
    float elementY (const juce::String& text)
    {
        auto& r = preview->getRenderer();
        float y = 0.0f;

        for (int i = 0; i < r.getNumElements(); ++i)
        {
            auto* e = r.getElement (i);

            if (e->getTextToCopy().contains (text))
                return y + (float) e->getTopMargin();

            y += (float) e->getTopMargin() + e->cachedHeight;
        }

        return -1.0f;
    }

    /** The y of a headline's top in the page. */
    float headlineY (const juce::String& anchor)
    {
        auto& r = preview->getRenderer();
        float y = 0.0f;

        for (int i = 0; i < r.getNumElements(); ++i)
        {
            auto* e = r.getElement (i);

            if (auto* h = dynamic_cast<MarkdownParser::Headline*> (e); h != nullptr && h->anchor.contains (anchor))
                return y + (float) e->getTopMargin();

            y += (float) e->getTopMargin() + e->cachedHeight;
        }

        return -1.0f;
    }

    Preview::MarkdownDatabaseTreeview::Item* selectedRow()
    {
        return dynamic_cast<Preview::MarkdownDatabaseTreeview::Item*> (preview->getToc().getTreeView().getSelectedItem (0));
    }

    juce::String selectedRowUrl()
    {
        auto* row = selectedRow();
        return row != nullptr ? row->item.url.toString (MarkdownLink::UrlFull) : juce::String();
    }

    juce::File base = juce::File::createTempFile ("browser");
    test::DocCacheFixture fixture { base.getChildFile ("Documentation") };
    ProjectDocDatabaseHolder::Ptr holder { new ProjectDocDatabaseHolder (fixture.cache) };
    std::unique_ptr<Preview> preview;
    std::unique_ptr<test::OnDesktop> shown;
    std::unique_ptr<test::Mouse> mouse;
};

//==============================================================================
TEST_F (MarkdownBrowserOnDesktop, WideWindowLayoutAndHistory)
{
    show();
    ASSERT_TRUE (test::pumpUntil ([&] { return preview->getToc().getRootItem() != nullptr; }));
    preview->resized();

    // Bar over everything, the tree at the left, the page at most 800 px wide.
    EXPECT_EQ (preview->getTopbar().getBounds(), juce::Rectangle<int> (0, 0, 1400, 46));
    EXPECT_EQ (preview->getToc().getBounds(), juce::Rectangle<int> (0, 46, 300, 654));
    EXPECT_EQ (preview->getViewport().getBounds(), juce::Rectangle<int> (332, 62, 1400 - 300 - 48, 654 - 32));
    EXPECT_EQ (preview->getPageComponent().getWidth(), 800);
    EXPECT_TRUE (page().contains ("The start page of the manual"));

    // The night scheme; the bar's colour under the pointer's row.
    EXPECT_EQ (preview->getPageComponent().getStyleData().backgroundColour.getARGB(), 0xFF333333u);
    EXPECT_EQ (preview->getPageComponent().getStyleData().fontSize, 18.0f);

    // A link click shows the page and selects its row; the mouse's back button
    // (the framework's event) steps back, forward again.
    const auto link = findLink ("sampler");
    ASSERT_TRUE (link.has_value());
    mouse->click (*link);
    test::pump (50);
    EXPECT_TRUE (page().contains ("The sampler plays the recorded notes"));
    ASSERT_TRUE (test::pumpUntil ([&] { return selectedRowUrl().contains ("/manual/sampler"); }));

    using Button = platform::ExtraMouseButtons::Button;
    preview->extraMouseButtonPressed (preview->getPageComponent(), Button::back);
    EXPECT_TRUE (page().contains ("The start page of the manual"));
    preview->extraMouseButtonPressed (preview->getTopbar(), Button::forward);
    EXPECT_TRUE (page().contains ("The sampler plays the recorded notes"));

    // A press outside the browser is somebody else's.
    juce::Component elsewhere;
    preview->extraMouseButtonPressed (elsewhere, Button::back);
    EXPECT_TRUE (page().contains ("The sampler plays the recorded notes"));
}

TEST_F (MarkdownBrowserOnDesktop, BackReturnsToTheScrollPositionAndAnchorsAndBadLinks)
{
    show();

    // An anchor link brings its headline to the top.
    const auto anchor = findLink ("#sounds");
    ASSERT_TRUE (anchor.has_value());
    mouse->click (*anchor);
    ASSERT_TRUE (test::pumpUntil ([&] { return preview->getViewport().getViewPositionY() > 0; }));
    const auto soundsY = headlineY ("sounds");
    ASSERT_GT (soundsY, 0.0f);
    EXPECT_NEAR (preview->getViewport().getViewPositionY(), soundsY, 30.0f);

    // The tree follows the view: the headline's row once it is at the top, the page's row at the top of the page.
    preview->getViewport().setViewPosition (0, (int) soundsY + 2);
    EXPECT_TRUE (selectedRowUrl().contains ("#sounds")) << selectedRowUrl();
    preview->getViewport().setViewPosition (0, 0);
    EXPECT_EQ (selectedRowUrl(), "/");
    preview->getViewport().setViewPosition (0, (int) soundsY + 2);
    const auto scrolledTo = preview->getViewport().getViewPositionY();

    // A page, then Back: the first page at the position it was left at.
    preview->gotoLink ("/manual/sampler");
    test::pump (50);
    ASSERT_TRUE (page().contains ("The sampler plays"));
    preview->getTopbar().backButton.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return page().contains ("The start page of the manual")
                                               && preview->getViewport().getViewPositionY() == scrolledTo; }));

    // Links to a missing page and out of the manual: the renderer's message, nothing read outside.
    for (const auto* address : { "/manual/missing", "../../../etc/passwd" })
    {
        preview->getRenderer().getUndoManager().clearUndoHistory();
        preview->gotoLink ("/");
        test::pump (50);
        preview->getViewport().setViewPosition (0, 0);
        test::pump (50);
        const auto where = findLink (juce::String (address).fromLastOccurrenceOf ("/", false, false));
        ASSERT_TRUE (where.has_value()) << address;
        mouse->click (*where);
        test::pump (50);
        EXPECT_TRUE (page().startsWith ("Can't resolve link")) << address << ": " << page().substring (0, 80);
        EXPECT_FALSE (page().contains ("root:")) << address;
    }
}

//==============================================================================
TEST_F (MarkdownBrowserOnDesktop, SearchListsItemsPageMatchesAndPaths)
{
    show();
    preview->gotoLink ("/manual/sampler");
    test::pump (50);

    auto& bar = preview->getTopbar();
    bar.searchBar.showEditor();
    auto* editor = bar.searchBar.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    auto* results = preview->getSearchResults();
    ASSERT_NE (results, nullptr); // the editor opens the pop-up
    EXPECT_EQ (results->getY(), bar.searchBar.getBottom());
    EXPECT_EQ (results->getX(), bar.searchBar.getX());

    // Typing: the search runs once, after the timer, on the last text.
    editor->insertTextAtCaret ("sam");
    editor->insertTextAtCaret ("pler");
    ASSERT_TRUE (test::pumpUntil ([&] { return results->getSearchString() == "sampler"; }));
    EXPECT_TRUE (results->isTimerRunning());
    EXPECT_TRUE (results->getDisplayedItems().isEmpty());
    ASSERT_TRUE (test::pumpUntil ([&] { return ! results->isTimerRunning(); }));

    // At most 50, heaviest first, each one fitting.
    const auto& items = results->getDisplayedItems();
    ASSERT_EQ (items.size(), Preview::Topbar::SearchResults::maxResults);
    EXPECT_TRUE (items[0]->item.url.toString (MarkdownLink::UrlFull).contains ("/manual/sampler"));

    for (int i = 1; i < items.size(); ++i)
    {
        EXPECT_GE (items[i - 1]->item.getWeight(), items[i]->item.getWeight());
        EXPECT_TRUE (items[i]->item.fits ("sampler"));
    }

    // The list's height is capped; the page matches get their row.
    EXPECT_EQ (results->getHeight(), Preview::Topbar::SearchResults::matchRowHeight + Preview::Topbar::SearchResults::maxListHeight);
    EXPECT_EQ (results->getPageMatches().size(), 3);
    EXPECT_EQ (results->getMatchText(), "Search in current page:0/3");

    // Tab outlines the first page match; Back from it goes to the last.
    bar.keyPressed (juce::KeyPress (juce::KeyPress::tabKey), editor);
    ASSERT_TRUE (test::pumpUntil ([&] { return results->getCurrentIndex() == 0; }));
    EXPECT_EQ (results->getMatchText(), "Search in current page:1/3");
    EXPECT_EQ (preview->getPageComponent().getHighlightArea(), results->getPageMatches()[0]);
    EXPECT_EQ (results->getHeight(), Preview::Topbar::SearchResults::matchRowHeight);
    results->getPrevButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return results->getCurrentIndex() == 2; }));
    EXPECT_EQ (results->getMatchText(), "Search in current page:3/3");

    // Cursor keys: the first item, the last one, then the first again; Return opens it.
    EXPECT_EQ (results->getSelectedItem(), nullptr);
    bar.keyPressed (juce::KeyPress (juce::KeyPress::downKey), editor);
    EXPECT_EQ (results->getSelectedItem(), items[0]);
    bar.keyPressed (juce::KeyPress (juce::KeyPress::upKey), editor);
    EXPECT_EQ (results->getSelectedItem(), items.getLast());
    EXPECT_TRUE (items.getLast()->hover);
    EXPECT_FALSE (items[0]->hover);
    bar.keyPressed (juce::KeyPress (juce::KeyPress::downKey), editor);
    bar.keyPressed (juce::KeyPress (juce::KeyPress::downKey), editor);
    ASSERT_EQ (results->getSelectedItem(), items[1]);
    const auto chosen = items[1]->item.url.toString (MarkdownLink::UrlFull);
    bar.keyPressed (juce::KeyPress (juce::KeyPress::returnKey), editor);
    EXPECT_EQ (currentUrl(), chosen);
    ASSERT_TRUE (test::pumpUntil ([&] { return preview->getSearchResults() == nullptr; }));

    // A path and Return: that page, an empty field, no list.
    bar.searchBar.showEditor();
    editor = bar.searchBar.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (preview->getSearchResults(), nullptr);
    editor->setText ("/manual/other", true);
    bar.keyPressed (juce::KeyPress (juce::KeyPress::returnKey), editor);
    EXPECT_TRUE (page().contains ("Plain text."));
    EXPECT_TRUE (bar.searchBar.getText().isEmpty());
    EXPECT_EQ (bar.searchBar.getCurrentTextEditor(), nullptr);
    EXPECT_EQ (preview->getSearchResults(), nullptr);
    preview->getTopbar().backButton.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return currentUrl() == chosen; })) << "one step back: the page before the path";

    // Escape closes the list.
    bar.searchBar.showEditor();
    editor = bar.searchBar.getCurrentTextEditor();
    ASSERT_NE (preview->getSearchResults(), nullptr);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (test::pumpUntil ([&] { return preview->getSearchResults() == nullptr; }));
}

TEST_F (MarkdownBrowserOnDesktop, SearchEdgeCases)
{
    show();
    auto& bar = preview->getTopbar();
    bar.searchBar.showEditor();
    auto* results = preview->getSearchResults();
    ASSERT_NE (results, nullptr);

    struct Case
    {
        const char* text;
        int minItems, maxItems;
        const char* label;
    };

    // Removed characters only match everything; a path finds its one page, or none.
    const Case cases[] = {
        { "()", 50, 50, "No matches" },
        { "/manual/other", 1, 1, "No matches" },
        { "/manual/nowhere", 0, 0, "No matches" },
        { "", 0, 0, "No matches" },
    };

    for (const auto& c : cases)
    {
        results->setSearchText (c.text);
        results->timerCallback();
        EXPECT_GE (results->getDisplayedItems().size(), c.minItems) << c.text;
        EXPECT_LE (results->getDisplayedItems().size(), c.maxItems) << c.text;
        EXPECT_EQ (results->getMatchText(), c.label) << c.text;
    }

    // A drag that starts on a result opens nothing.
    results->setSearchText ("sampler");
    results->timerCallback();
    ASSERT_FALSE (results->getDisplayedItems().isEmpty());
    auto* first = results->getDisplayedItems()[0];
    const auto centre = preview->getLocalPoint (first, first->getLocalBounds().getCentre().toFloat());
    mouse->dragFromTo (centre, centre + juce::Point<float> (0.0f, 30.0f));
    test::pump (50);
    EXPECT_TRUE (page().contains ("The start page of the manual"));

    // A click on it opens its page and closes the pop-up afterwards.
    ASSERT_NE (preview->getSearchResults(), nullptr);
    mouse->click (preview->getLocalPoint (first, first->getLocalBounds().getCentre().toFloat()));
    EXPECT_TRUE (page().contains ("The sampler plays"));
    ASSERT_TRUE (test::pumpUntil ([&] { return preview->getSearchResults() == nullptr; }));
}

//==============================================================================
TEST_F (MarkdownBrowserOnDesktop, ZoomSchemesSelectionAndCopying)
{
    show();
    auto& pageComponent = preview->getPageComponent();
    const auto onPage = preview->getLocalPoint (&pageComponent, juce::Point<float> (100.0f, 100.0f));

    const auto ctrlWheel = [&] (float delta)
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
        juce::MouseWheelDetails w { 0.0f, delta, false, false, false };
        preview->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, onPage, mouse->time += 1000, w);
        juce::ModifierKeys::currentModifiers = {};
    };

    for (int i = 0; i < 20; ++i)
        ctrlWheel (0.5f);

    EXPECT_EQ (pageComponent.getStyleData().fontSize, 30.0f);
    EXPECT_EQ (preview->getRenderer().getStyleData().fontSize, 30.0f);

    for (int i = 0; i < 20; ++i)
        ctrlWheel (-0.5f);

    EXPECT_EQ (pageComponent.getStyleData().fontSize, 17.0f);

    // Day, then night: each resets the size to 18, with its colours.
    auto& sun = preview->getTopbar().lightSchemeButton;
    sun.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return sun.getToggleState(); }));
    EXPECT_EQ (pageComponent.getStyleData().fontSize, 18.0f);
    EXPECT_EQ (pageComponent.getStyleData().backgroundColour.getARGB(), 0xFFEEEEEEu);
    EXPECT_EQ (pageComponent.getStyleData().linkColour.getARGB(), 0xFF000044u);
    ctrlWheel (0.5f);
    EXPECT_EQ (pageComponent.getStyleData().fontSize, 19.0f);
    sun.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! sun.getToggleState(); }));
    EXPECT_EQ (pageComponent.getStyleData().fontSize, 18.0f);
    EXPECT_EQ (pageComponent.getStyleData().backgroundColour.getARGB(), 0xFF333333u);

    // A drag over the top of the page selects its first elements; Ctrl+C copies their text.
    juce::SystemClipboard::copyTextToClipboard ("before");
    const auto from = preview->getLocalPoint (&pageComponent, juce::Point<float> (20.0f, 5.0f));
    const auto to = preview->getLocalPoint (&pageComponent, juce::Point<float> (400.0f, elementY ("The start page") + 5.0f));
    mouse->dragFromTo (from, to);
    EXPECT_TRUE (preview->keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0)));
    const auto copied = juce::SystemClipboard::getTextFromClipboard();
    EXPECT_TRUE (copied.contains ("Welcome")) << copied;
    EXPECT_TRUE (copied.contains ("The start page of the manual")) << copied;
    EXPECT_FALSE (copied.contains ("Closing paragraph")) << copied;

    // A click selects nothing: Ctrl+C leaves the clipboard alone.
    juce::SystemClipboard::copyTextToClipboard ("kept");
    mouse->click (preview->getLocalPoint (&pageComponent, juce::Point<float> (700.0f, 300.0f)));
    preview->keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "kept");

    // Drag mode: the viewport scrolls on drag, nothing is selected.
    auto& select = preview->getTopbar().selectButton;
    select.triggerClick(); // on: select mode (as it starts)
    ASSERT_TRUE (test::pumpUntil ([&] { return select.getToggleState(); }));
    EXPECT_TRUE (pageComponent.isSelectMode());
    select.triggerClick(); // off: drag to scroll
    ASSERT_TRUE (test::pumpUntil ([&] { return ! select.getToggleState(); }));
    EXPECT_FALSE (pageComponent.isSelectMode());
    EXPECT_EQ (preview->getViewport().getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::all);
}

TEST_F (MarkdownBrowserOnDesktop, ViewOptionsAndCopyLinkOfTheHeadlineUnderThePointer)
{
    show();

    // Options 0: neither bar nor tree; the page takes the area less its margins.
    preview->setViewOptions (0);
    EXPECT_FALSE (preview->getTopbar().isVisible());
    EXPECT_TRUE (preview->getToc().getBounds().isEmpty());
    EXPECT_EQ (preview->getViewport().getBounds(), juce::Rectangle<int> (32, 16, 1400 - 48, 700 - 32));

    // Without back, TOC and edit: the day/night button comes first, then select and the search icon.
    preview->setViewOptions (Preview::ShowTopbar | Preview::Search | Preview::Night);
    auto& bar = preview->getTopbar();
    EXPECT_FALSE (bar.tocButton.isVisible());
    EXPECT_FALSE (bar.backButton.isVisible());
    EXPECT_FALSE (bar.editButton.isVisible());
    EXPECT_EQ (bar.lightSchemeButton.getBounds(), juce::Rectangle<int> (12, 12, 22, 22));
    EXPECT_EQ (bar.selectButton.getBounds(), juce::Rectangle<int> (58, 12, 22, 22));
    EXPECT_EQ (bar.searchBar.getX(), 3 * 46 + 5);
    preview->setViewOptions (Preview::AllOptions);

    // "Copy link" from the page's menu: the page with the anchor of the headline at the press.
    preview->getViewport().setViewPosition (0, (int) headlineY ("sounds") - 40);
    test::pump (50);
    const auto pressY = headlineY ("sounds") + 60.0f;
    const auto press = preview->getLocalPoint (&preview->getPageComponent(), juce::Point<float> (100.0f, pressY));

    int menuShown = 0;
    preview->getPageComponent().showMenu = [&] (juce::PopupMenu& m, std::function<void (int)> done)
    {
        ++menuShown;
        bool hasCopy = false;

        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            hasCopy = hasCopy || it.getItem().itemID == Preview::CopyLink;

        EXPECT_TRUE (hasCopy);
        done (Preview::CopyLink);
    };

    mouse->click (press, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (menuShown, 1);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "/#sounds");

    // From the margin: the current link unchanged.
    mouse->click (preview->getLocalPoint (&preview->getViewport(), juce::Point<float> (-10.0f, 100.0f)),
                  juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (menuShown, 2);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "/");
}

TEST_F (MarkdownBrowserOnDesktop, TopbarButtonsHaveIcons)
{
    auto& bar = preview->getTopbar();

    for (auto* b : { &bar.tocButton, &bar.backButton, &bar.forwardButton, &bar.lightSchemeButton, &bar.selectButton,
                     &bar.refreshButton, &bar.editButton })
    {
        EXPECT_FALSE (b->onShape.isEmpty()) << b->getName();
        EXPECT_FALSE (b->offShape.isEmpty()) << b->getName();
    }

    Preview::Topbar::TopbarPaths paths;
    EXPECT_EQ (bar.tocButton.onShape.toString(), paths.createPath ("book").toString());
    EXPECT_NE (bar.editButton.onShape.toString(), bar.editButton.offShape.toString());
    EXPECT_TRUE (paths.createPath ("nothing of that name").isEmpty());
    EXPECT_TRUE (paths.getIdList().contains ("book"));

    // The edit button switches editing (the cache folder is there: nothing
    // asked) and starts a silent update.
    bar.editButton.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return preview->isEditingEnabled(); }));
    EXPECT_TRUE (bar.editButton.getToggleState());
    ASSERT_NE (preview->getFastUpdate(), nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! preview->getFastUpdate()->isRunning(); }));

    juce::PopupMenu m;
    preview->addEditingMenuItems (m);
    EXPECT_EQ (m.getNumItems(), 6); // copy link, the header and four tools
}

//==============================================================================
TEST_F (MarkdownBrowserOnDesktop, TreeFollowsPagesAndOpensTheSelectedRowOnReturn)
{
    // The start page was shown before the tree's first rebuild: selected after it.
    auto& toc = preview->getToc();
    EXPECT_EQ (toc.getRootItem(), nullptr);
    preview->gotoLink ("/manual/sampler");
    EXPECT_TRUE (toc.getPendingLink().isValid());
    show();
    ASSERT_TRUE (test::pumpUntil ([&] { return toc.getRootItem() != nullptr; }));
    EXPECT_TRUE (selectedRowUrl().contains ("/manual/sampler")) << selectedRowUrl();

    // The root's lone top-level row is open.
    ASSERT_EQ (toc.getRootItem()->getNumSubItems(), 1);
    EXPECT_TRUE (toc.getRootItem()->getSubItem (0)->isOpen());

    // Return opens the selected row's page, whichever row hears the key first.
    auto* top = toc.getRootItem()->getSubItem (0);
    juce::TreeViewItem* otherRow = nullptr;

    for (int i = 0; i < top->getNumSubItems() && otherRow == nullptr; ++i)
        if (auto* row = dynamic_cast<Preview::MarkdownDatabaseTreeview::Item*> (top->getSubItem (i)))
            if (row->item.url.toString (MarkdownLink::UrlFull).contains ("extra"))
                otherRow = row;

    ASSERT_NE (otherRow, nullptr);
    otherRow->setSelected (true, true);
    const auto expected = dynamic_cast<Preview::MarkdownDatabaseTreeview::Item*> (otherRow)->item.url.toString (MarkdownLink::UrlFull);

    // The top row is not the selected one, and answers first here.
    auto* firstAsked = dynamic_cast<Preview::MarkdownDatabaseTreeview::Item*> (top);
    ASSERT_NE (firstAsked, otherRow);
    const bool consumed = firstAsked->keyPressed (juce::KeyPress (juce::KeyPress::returnKey), &toc.getTreeView());
    EXPECT_TRUE (consumed);
    EXPECT_EQ (currentUrl(), expected);

    // Following the page shown: the sampler's row in its folder.
    preview->gotoLink ("/manual/sampler");
    EXPECT_TRUE (selectedRowUrl().contains ("/manual/sampler")) << selectedRowUrl();
}

TEST_F (MarkdownBrowserOnDesktop, AlwaysOpenRowCannotCollapse)
{
    show();
    ASSERT_TRUE (test::pumpUntil ([&] { return preview->getToc().getRootItem() != nullptr; }));
    auto* top = dynamic_cast<Preview::MarkdownDatabaseTreeview::Item*> (preview->getToc().getRootItem()->getSubItem (0));
    ASSERT_NE (top, nullptr);
    const auto rows = top->getNumSubItems();
    ASSERT_GT (rows, 0);

    top->item.alwaysOpen = true;
    top->setOpen (false);
    EXPECT_TRUE (top->isOpen());
    EXPECT_EQ (top->getNumSubItems(), rows);

    top->item.alwaysOpen = false;
    top->setOpen (false);
    EXPECT_FALSE (top->isOpen());
    EXPECT_EQ (top->getNumSubItems(), 0);
}

// The product's own pages (a "MarkdownDocs" tree of "Page" children) are
// written into the documentation folder, only below it and only where a file
// is missing or differs, and read from there: the tree lists them and a link
// between them shows the other page. Data files in the folder (a download)
// are read instead.
TEST (MarkdownBrowser, TheProductsPagesAreWrittenIntoTheFolderAndRead)
{
    const auto base = juce::File::createTempFile ("product-pages");
    const auto folder = base.getChildFile ("Documentation");

    juce::ValueTree pages ("MarkdownDocs");
    const auto add = [&pages] (const juce::String& name, const juce::String& content, const char* type = "Page")
    {
        juce::ValueTree page (type);
        page.setProperty ("FileName", name, nullptr);
        page.setProperty ("Content", content, nullptr);
        pages.appendChild (page, nullptr);
    };

    add ("Readme.md", "---\nkeywords: Help\n---\nStart with [the first page](/first).\n");
    add ("first.md", "---\nkeywords: First\nindex: 1\n---\nThe first page. Then [the second](/folder/second).\n");
    add ("folder/Readme.md", "---\nkeywords: Folder\nindex: 2\n---\nA folder.\n");
    add ("folder/second.md", "---\nkeywords: Second\n---\nThe second page.\n");
    add ("../outside.md", "outside");
    add (base.getChildFile ("absolute.md").getFullPathName(), "absolute");
    add ("notes.txt", "not a page");
    add ("other.md", "of another type", "Note");

    const auto urls = [] (ProjectDocDatabaseHolder& h)
    {
        juce::StringArray list;

        for (const auto& item : h.getDatabase().getFlatList())
            if (! item.url.toString (MarkdownLink::UrlFull).contains ("#"))
                list.addIfNotAlreadyThere (item.url.toString (MarkdownLink::UrlFull)); // the root twice: the database's and the folder's

        return list;
    };

    {
        ProjectDocDatabaseHolder::Ptr holder (new ProjectDocDatabaseHolder (folder, pages));
        holder->rebuildDatabase();
        EXPECT_FALSE (holder->shouldUseCachedData());

        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, true).size(), 4);
        EXPECT_FALSE (base.getChildFile ("outside.md").exists());
        EXPECT_FALSE (base.getChildFile ("absolute.md").exists());
        EXPECT_EQ (folder.getChildFile ("folder/second.md").loadFileAsString(), "---\nkeywords: Second\n---\nThe second page.\n");
        EXPECT_EQ (urls (*holder), juce::StringArray ({ "/", "/first", "/folder", "/folder/second" })) << urls (*holder).joinIntoString (" ");

        Preview preview (*holder);
        preview.setSize (900, 300);
        preview.gotoLink ("/first");
        test::pump (50);
        EXPECT_TRUE (preview.getRenderer().getMarkdownCode().contains ("The first page.")) << preview.getRenderer().getMarkdownCode();
        preview.gotoLink ("/folder/second");
        test::pump (50);
        EXPECT_TRUE (preview.getRenderer().getMarkdownCode().contains ("The second page.")) << preview.getRenderer().getMarkdownCode();
    }

    // A page changed on disk is written again; one left as it was is not touched.
    const auto first = folder.getChildFile ("first.md"), second = folder.getChildFile ("folder/second.md");
    ASSERT_TRUE (first.replaceWithText ("changed"));
    const auto untouched = juce::Time (2001, 0, 1, 0, 0);
    ASSERT_TRUE (second.setLastModificationTime (untouched));

    {
        ProjectDocDatabaseHolder::Ptr holder (new ProjectDocDatabaseHolder (folder, pages));
        EXPECT_TRUE (first.loadFileAsString().startsWith ("---\nkeywords: First"));
        EXPECT_EQ (second.getLastModificationTime(), untouched);
    }

    // Downloaded data files are read instead of the pages.
    {
        test::DocCacheFixture downloaded (folder);
        ASSERT_TRUE (downloaded.written);
        ProjectDocDatabaseHolder::Ptr holder (new ProjectDocDatabaseHolder (folder, pages));
        holder->rebuildDatabase();
        EXPECT_TRUE (holder->shouldUseCachedData());
        EXPECT_TRUE (urls (*holder).contains ("/manual/sampler"));
        EXPECT_FALSE (urls (*holder).contains ("/first"));
    }

    base.deleteRecursively();
}

TEST (MarkdownBrowser, EmptyCacheShowsBarAndEmptyTreeWithoutError)
{
    const auto base = juce::File::createTempFile ("empty-browser");
    base.getChildFile ("Documentation").createDirectory();
    {
        ProjectDocDatabaseHolder::Ptr holder (new ProjectDocDatabaseHolder (base.getChildFile ("Documentation")));
        holder->rebuildDatabase();
        Preview preview (*holder);
        preview.setSize (900, 300);
        preview.gotoLink ("/");
        test::pump (50);

        EXPECT_TRUE (preview.getTopbar().isVisible());
        ASSERT_NE (preview.getToc().getRootItem(), nullptr);
        EXPECT_EQ (preview.getToc().getRootItem()->getNumSubItems(), 0);
        EXPECT_TRUE (preview.getPageComponent().getErrorMessage().isEmpty());
        EXPECT_FALSE (preview.getViewport().isVisible());
    }
    base.deleteRecursively();
}

} // namespace
} // namespace orva
