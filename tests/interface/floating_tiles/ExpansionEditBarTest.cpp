// The expansion bar on a running engine with folder expansions in a
// temporary application-data folder: the selector and the current
// expansion, "New" through the framework's folder chooser (a folder outside
// the expansion folder is refused), the edit popup whose edits reach the
// info file and survive a restart, the summary popup, the layout, and the
// bar with its popup on screen.

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "interface/floating_tiles/FloatingTilePopup.h"
#include "interface/floating_tiles/panels/ExpansionEditBar.h"
#include "engine/files/ExpansionHandler.h"
#include "frontend/FrontendProcessor.h"
#include "engine/core/services/MessageWindow.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

// Writes a folder expansion with a minimal info file and returns its folder. The attribute goes
// into the XML as it is, so the caller supplies the quotes, as in Name="Alpha". An existing info
// file is replaced. The engine learns of the pack only at its next scan.
juce::File writePack (const juce::File& folder, const juce::String& nameAttribute)
{
    folder.createDirectory();
    folder.getChildFile ("expansion_info.xml")
        .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ExpansionInfo " + nameAttribute + "/>\r\n");
    return folder;
}

// Searches depth first: a child is tested, then everything below it, before its next sibling. The
// parent itself is not tested. Without a predicate the first child of the type is taken, and null
// means there is none.
template <class ChildType>
ChildType* findChild (juce::Component& parent, const std::function<bool (ChildType&)>& matches = {})
{
    for (auto* c : parent.getChildren())
    {
        // Calling an empty std::function throws, so the predicate is tested before it is used.
        if (auto* typed = dynamic_cast<ChildType*> (c); typed != nullptr && (! matches || matches (*typed)))
            return typed;

        if (auto* found = findChild<ChildType> (*c, matches))
            return found;
    }

    return nullptr;
}

// Clicks with the real pointer, so the component has to be on screen with its final bounds. True
// means only that xdotool ran both commands; the application handles the click later, when the
// message loop runs, so callers pump after it.
bool clickAt (juce::Component& c)
{
    const auto centre = c.getScreenBounds().getCentre();
    return test::xdotool ({ "mousemove", "--sync", juce::String (centre.x), juce::String (centre.y) })
        && test::xdotool ({ "click", "1" });
}

// Records message windows instead of showing them, each as "title: text". The presenter is a
// global setting, so one object at a time should be alive.
struct Messages
{
    Messages()
    {
        setMessageWindowPresenter ([this] (const juce::String& title, const juce::String& text, int)
                                   { shown.add (title + ": " + text); });
    }

    // The presenter captured this object, so it has to be taken out before the object goes.
    ~Messages() { setMessageWindowPresenter ({}); }

    juce::StringArray shown;
};

struct ExpansionBar : public ::testing::Test
{
    // The setup lives in start() because gtest's ASSERT macros cannot be used in a constructor,
    // and because a test can then restart the engine.
    ExpansionBar()
    {
        test::makeWindowManagerAtoms();
        start();
    }

    ~ExpansionBar() override { stop(); }

    // Builds a fresh engine, expansion handler and bar over the same application-data folder. The
    // scan comes before the layout is loaded, so a new bar finds the packs already on disk when it
    // is created.
    void start()
    {
        processor = std::make_unique<FrontendProcessor>();
        processor->prepareToPlay (44100.0, 512);
        handler().setExpansionMode ("FilesOnly");
        folder = handler().getExpansionFolder();
        handler().scanExpansionFolder();
        root = std::make_unique<FloatingTile> (processor.get(), nullptr);
        root->setSize (460, 560);
        ASSERT_TRUE (root->loadFromJSON (R"({"Type": "HorizontalTile", "Content": [{"Type": "ExpansionEditBar"}, {"Type": "Spacer"}]})"));
        auto* c = root->getContainer();
        ASSERT_NE (c, nullptr);
        // The bar is the first entry of the layout; the spacer below it takes the remaining
        // height.
        bar = dynamic_cast<ExpansionEditBar*> (c->getComponent (0)->getCurrentFloatingPanel());
        ASSERT_NE (bar, nullptr);
    }

    // Takes everything down in order of dependence: the window shows the root tile, and the tile
    // points to the processor. It may run again after a restart or without an engine, since
    // resetting an empty pointer does nothing.
    void stop()
    {
        shown.reset();
        root.reset();
        // The bar belonged to the root tile, so the pointer dangles from here until start() sets
        // it again.
        bar = nullptr;

        // The handler is reached through the processor, so this has to happen while the engine
        // still exists; the check covers a call without one.
        if (processor != nullptr)
            handler().setCurrentExpansion (nullptr, juce::dontSendNotification);

        processor.reset();
    }

    // Looked up on each call, because a restart replaces the handler along with the processor.
    ExpansionHandler& handler() { return *processor->getExpansionHandler(); }

    // Gives each selector item as "text=id", such as "Beta=3", so that one comparison covers
    // names, ids and order.
    juce::StringArray items()
    {
        juce::StringArray list;
        auto& s = bar->getSelector();

        for (int i = 0; i < s.getNumItems(); ++i)
            list.add (s.getItemText (i) + "=" + juce::String (s.getItemId (i)));

        return list;
    }

    // Real clicks and keys need a native window, so this waits until the tile has its peer, then
    // pumps a little longer to let it paint.
    void showOnScreen()
    {
        shown = std::make_unique<test::OnDesktop> (*root, juce::Point<int> (0, 0));
        ASSERT_TRUE (test::pumpUntil ([this] { return root->isShowing() && root->getPeer() != nullptr; }, 5000));
        test::pump (100);
    }

    /** The framework's chooser once it is modal, on screen and has listed its folder. */
    juce::FileChooserDialogBox* waitForChooser()
    {
        juce::FileChooserDialogBox* box = nullptr;
        test::pumpUntil ([&]
        {
            // Read anew on every pass: the chooser opens some time after the button's click, and
            // until then the cast gives null.
            box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
            return box != nullptr && box->isShowing() && box->getPeer() != nullptr;
        });
        return box;
    }

    // Declared first, so it is created before the processor and destroyed after it. It also
    // outlasts stop() and start(), which is how a restarted engine finds the files of the previous
    // one.
    test::ScopedAppDataFolder appData { "expansion-bar" };
    std::unique_ptr<FrontendProcessor> processor;
    std::unique_ptr<FloatingTile> root;
    std::unique_ptr<test::OnDesktop> shown;
    ExpansionEditBar* bar = nullptr;
    juce::File folder;
};

// Checks both directions between selector and handler: a choice sets the current expansion, and a
// current expansion set elsewhere changes the shown text without counting as a choice.
TEST_F (ExpansionBar, TheSelectorListsTheNamedExpansionsAndSetsTheCurrentOne)
{
    EXPECT_EQ (items(), juce::StringArray ({ "No expansion=4096" }));
    EXPECT_EQ (bar->getSelector().getTextWhenNothingSelected(), "Select Expansion");
    EXPECT_EQ (bar->getSelector().getTextWhenNoChoicesAvailable(), "No Expansions available");

    // A nameless pack gets no item; the others keep the ids of their places.
    writePack (folder.getChildFile ("Alpha"), "Name=\"Alpha\"");
    writePack (folder.getChildFile ("Beta"), "Name=\"Beta\"");
    writePack (folder.getChildFile ("Nameless"), "Name=\"\"");
    ASSERT_TRUE (handler().scanExpansionFolder());
    // Two named packs and "No expansion" make three items. The selector is updated through the
    // message loop, hence the wait after the scan.
    ASSERT_TRUE (test::pumpUntil ([&] { return bar->getSelector().getNumItems() == 3; }));
    // An id is the expansion's place in the handler's list plus one. The nameless pack holds place
    // 0, so id 1 is missing and Alpha starts at 2.
    EXPECT_EQ (items(), juce::StringArray ({ "No expansion=4096", "Alpha=2", "Beta=3" }));

    // Choosing sets the current expansion; "No expansion" clears it.
    bar->getSelector().setSelectedId (3, juce::sendNotificationSync);
    ASSERT_NE (handler().getCurrentExpansion(), nullptr);
    EXPECT_EQ (handler().getCurrentExpansion()->getName(), "Beta");
    bar->getSelector().setSelectedId (ExpansionEditBar::noExpansionId, juce::sendNotificationSync);
    EXPECT_EQ (handler().getCurrentExpansion(), nullptr);

    // Set from elsewhere, the selector follows without choosing again.
    struct Counter : public juce::ComboBox::Listener
    {
        void comboBoxChanged (juce::ComboBox*) override { ++count; }
        int count = 0;
    } counter;

    bar->getSelector().addListener (&counter);
    ASSERT_TRUE (handler().setCurrentExpansion ("Alpha"));
    ASSERT_TRUE (test::pumpUntil ([&] { return bar->getSelector().getText() == "Alpha"; }));
    // Read only after the text has changed, so the update has happened by now and sent no change
    // message.
    EXPECT_EQ (counter.count, 0);
    EXPECT_EQ (handler().getCurrentExpansion()->getName(), "Alpha");
    // The counter is a local object and the selector outlives it, so it must be removed before the
    // test ends.
    bar->getSelector().removeListener (&counter);
}

// Takes the chooser through a refused folder and a Cancel, then calls the creating method directly
// for the accepted folder.
TEST_F (ExpansionBar, NewRefusesAFolderOutsideTheExpansionFolderAndAddsOneInside)
{
    Messages messages;
    showOnScreen();

    const auto outside = appData.getFolder().getChildFile ("Elsewhere");
    outside.createDirectory();

    // Through the chooser: it opens at the expansion folder, and the outside
    // folder is chosen with a real click.
    bar->getNewButton().triggerClick();
    auto* box = waitForChooser();
    ASSERT_NE (box, nullptr) << "no chooser came up";
    EXPECT_EQ (box->getName(), "Create new Expansion");
    auto* browser = findChild<juce::FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), folder);

    // Moves the browser to the outside folder. With the file name emptied, the folder itself is
    // the choice.
    browser->setRoot (outside);
    browser->setFileName ({});
    // The confirming button is found by ruling out the two others, so the search does not depend
    // on its label.
    auto* ok = findChild<juce::TextButton> (*box, [] (juce::TextButton& b)
                                            { return b.getButtonText() != "Cancel" && b.getButtonText() != "New Folder"; });
    ASSERT_NE (ok, nullptr);
    // The dialog enables this button only when the current choice is valid, and a click before
    // that would be lost.
    ASSERT_TRUE (test::pumpUntil ([&] { return ok->isEnabled(); }));
    ASSERT_TRUE (clickAt (*ok));
    ASSERT_TRUE (test::pumpUntil ([&] { return ! messages.shown.isEmpty(); }));

    EXPECT_EQ (messages.shown, juce::StringArray ({ "Invalid location: An expansion must be a child folder of the expansion folder" }));
    // The refusal comes before anything is written: no info file in the folder and no expansion in
    // the handler.
    EXPECT_FALSE (outside.getChildFile ("expansion_info.xml").exists());
    EXPECT_EQ (handler().getNumExpansions(), 0);

    // A Cancel changes nothing.
    bar->getNewButton().triggerClick();
    box = waitForChooser();
    ASSERT_NE (box, nullptr);
    auto* cancel = findChild<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() == "Cancel"; });
    ASSERT_NE (cancel, nullptr);
    ASSERT_TRUE (clickAt (*cancel));
    ASSERT_TRUE (test::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    // Gives a late message the chance to arrive; the count below must still be the one from the
    // refusal.
    test::pump (200);
    EXPECT_EQ (messages.shown.size(), 1);
    EXPECT_EQ (handler().getNumExpansions(), 0);

    // A child of the expansion folder becomes an expansion and an item.
    bar->createExpansionIn (folder.getChildFile ("Fresh"));
    // The folder did not exist before, so both it and its info file come from the bar's call.
    EXPECT_TRUE (folder.getChildFile ("Fresh/expansion_info.xml").existsAsFile());
    ASSERT_TRUE (test::pumpUntil ([&] { return bar->getSelector().getNumItems() == 2; }));
    // Fresh is the only expansion, at place 0, and so gets id 1.
    EXPECT_EQ (items(), juce::StringArray ({ "No expansion=4096", "Fresh=1" }));
    EXPECT_EQ (messages.shown.size(), 1);

    // One that is an expansion already is left alone.
    bar->createExpansionIn (folder.getChildFile ("Fresh"));
    test::pump (100);
    EXPECT_EQ (handler().getNumExpansions(), 1);
}

// Follows a new name from the keyboard to the expansion, its info file and a second engine reading
// the same folder.
TEST_F (ExpansionBar, AnEditedNameReachesTheInfoFileAndSurvivesARestart)
{
    const auto pack = writePack (folder.getChildFile ("Grand"), "Name=\"Grand\"");
    writePack (folder.getChildFile ("Upright"), "Name=\"Upright\"");
    ASSERT_TRUE (handler().scanExpansionFolder());
    pack.getChildFile ("Images").createDirectory();
    // One file of 1000 bytes: the table must count 1 item, while its size of about 0.001 MB is
    // shown as 0.0 MB.
    pack.getChildFile ("Images/a.png").replaceWithText (juce::String::repeatedString ("x", 1000));
    ASSERT_TRUE (handler().setCurrentExpansion ("Grand"));
    ASSERT_TRUE (test::pumpUntil ([&] { return bar->getSelector().getText() == "Grand"; }));
    showOnScreen();

    // "Edit" shows the properties of the current expansion and its content.
    bar->getEditButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return root->getCurrentFloatingTilePopup() != nullptr; }));
    auto* popup = root->getCurrentFloatingTilePopup();
    ASSERT_NE (popup, nullptr);
    auto* edit = dynamic_cast<ExpansionEditPopup*> (popup->getContent());
    ASSERT_NE (edit, nullptr);
    EXPECT_EQ (edit->getName(), "Edit Grand");
    // Equal heights mean that all property rows fit in the top area without scrolling.
    EXPECT_EQ (edit->getPropertyPanel().getTotalContentHeight(), edit->getTopAreaHeight());
    EXPECT_EQ (edit->getWidth(), 350);
    EXPECT_TRUE (edit->getMarkdownText().startsWith ("### Expansion Content\n| Type | Items | Size |\n| ===== | == | == |\n"));
    EXPECT_TRUE (edit->getMarkdownText().contains ("| **Images** | 1 | `0.0 MB` |\n")) << edit->getMarkdownText();
    EXPECT_TRUE (edit->getMarkdownText().contains ("| **SampleMaps** | 0 | `0.0 MB` |\n"));

    // On screen: the popup below the bar with the rows and the content table,
    // the texts left out.
    test::pump (300);
    const auto shot = test::captureComponent (*root);
    ASSERT_TRUE (shot.isValid());
    // The popup's area in the root tile's coordinates, which are those of the screenshot.
    // Everything from 100 pixels right of its left edge is left out of the comparison below.
    const auto textArea = root->getLocalArea (edit, edit->getLocalBounds());
    const auto failures = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("expansion_bar_failures");
    const auto result = test::compareWithStoredImage (shot, juce::File (OV_PANEL_IMAGES).getChildFile ("expansion_edit_popup.png"),
                                                      { textArea.withTrimmedLeft (100) }, failures, { 24, 0.01 });
    EXPECT_TRUE (result.matches) << result.message;

    auto* nameRow = findChild<juce::TextPropertyComponent> (*edit, [] (juce::TextPropertyComponent& p) { return p.getName() == "Name"; });
    ASSERT_NE (nameRow, nullptr);
    // A JUCE text property holds a label, which creates its text editor only once it is clicked;
    // the wait after the click is for that editor.
    auto* editor = findChild<juce::Label> (*nameRow);
    ASSERT_NE (editor, nullptr);

    // Typed into the row with real keys, as a user renames it.
    ASSERT_TRUE (test::focusWindow (*root));
    ASSERT_TRUE (clickAt (*editor));
    ASSERT_TRUE (test::pumpUntil ([&] { return editor->getCurrentTextEditor() != nullptr; }, 5000));
    // Selects the old name so that the typed one replaces it. Return then ends the edit and
    // commits the text.
    test::xdotool ({ "key", "ctrl+a" });
    test::xdotool ({ "type", "--delay", "20", "Concert Grand" });
    test::xdotool ({ "key", "Return" });
    // The expansion is looked up by its folder, because its name is the very thing that changes.
    ASSERT_TRUE (test::pumpUntil ([&] { return handler().getExpansionFromRootFile (pack)->getName() == "Concert Grand"; }, 10000))
        << handler().getExpansionFromRootFile (pack)->getName();

    // Written at once, not only when the engine closes.
    EXPECT_TRUE (pack.getChildFile ("expansion_info.xml").loadFileAsString().contains ("Name=\"Concert Grand\""));

    // The edit is undoable like any control's.
    EXPECT_TRUE (processor->getControlUndoManager()->canUndo());

    // Another current expansion closes the popup.
    ASSERT_TRUE (handler().setCurrentExpansion ("Upright"));
    EXPECT_TRUE (test::pumpUntil ([&] { return root->getCurrentFloatingTilePopup() == nullptr; }));

    // A new engine reads the name back from the disk.
    stop();
    start();
    ASSERT_NE (handler().getExpansionFromName ("Concert Grand"), nullptr);
    EXPECT_EQ (handler().getExpansionFromName ("Grand"), nullptr);
    // The renamed pack comes ahead of Upright and so gets id 1. No pumping is needed, as the new
    // bar was built after the scan.
    EXPECT_TRUE (items().contains ("Concert Grand=1")) << items().joinIntoString (", ");
}

// Checks the text builder on its own before opening the summary popup, so the wording is tested
// without a window.
TEST_F (ExpansionBar, TheSummaryPopupAndAnEmptyEditPopup)
{
    writePack (folder.getChildFile ("Alpha"), "Name=\"Alpha\"");
    writePack (folder.getChildFile ("Beta"), "Name=\"Beta\"");
    ASSERT_TRUE (handler().scanExpansionFolder());

    // Without a current expansion "Edit" opens an empty popup.
    ExpansionEditPopup empty (processor.get());
    // Built here directly, without the bar. With no current expansion there are neither properties
    // nor a content table, so the text is empty and the top area has no height.
    empty.updateContent();
    EXPECT_EQ (empty.getMarkdownText(), "");
    EXPECT_EQ (empty.getTopAreaHeight(), 0);

    // Compared to the last character, including the two spaces before the first line's end, which
    // make a line break in Markdown.
    EXPECT_EQ (ExpansionHandlerPopup::createText (handler()),
               "### Global Expansion Properties\n"
               "There are 2 expansions that have been initialised successfully.  \n"
               "The current expansion has not been set\n"
               "#### Allowed expansion types\n"
               "- **FileBased**\n"
               "#### Expansion list\n"
               "| Expansion | Type |\n"
               "| ==== | === |\n"
               "| Alpha | File-Based |\n"
               "| Beta | File-Based |\n"
               "\n");

    // Set without a notification: the text is built from the handler's state at the time of the
    // call and needs no message first.
    handler().setCurrentExpansion (handler().getExpansionFromName ("Beta"), juce::dontSendNotification);
    const auto text = ExpansionHandlerPopup::createText (handler());
    EXPECT_TRUE (text.contains ("The current expansion is: Beta\n"));
    EXPECT_TRUE (text.contains ("| **Beta** | File-Based |\n")) << "the current one in bold";

    // In this bar the rebuild button opens the summary popup.
    bar->getRebuildButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return root->getCurrentFloatingTilePopup() != nullptr; }));
    auto* popup = root->getCurrentFloatingTilePopup();
    ASSERT_NE (popup, nullptr);
    auto* summary = dynamic_cast<ExpansionHandlerPopup*> (popup->getContent());
    ASSERT_NE (summary, nullptr);
    EXPECT_EQ (summary->getWidth(), 500);
    EXPECT_EQ (summary->getRefreshButton().getBounds(), juce::Rectangle<int> (10, 10, 160, 30));

    // "Refresh expansions" lists a pack added since.
    writePack (folder.getChildFile ("Gamma"), "Name=\"Gamma\"");
    // Calls the handler of the click directly, so the scan is over when the next line runs. The
    // bar's selector follows by message and has to be awaited: three packs and "No expansion" make
    // 4.
    summary->getRefreshButton().onClick();
    EXPECT_EQ (handler().getNumExpansions(), 3);
    EXPECT_TRUE (summary->getMarkdownText().contains ("There are 3 expansions"));
    EXPECT_TRUE (test::pumpUntil ([&] { return bar->getSelector().getNumItems() == 4; }));
}

// Checks the bar's geometry at a fixed size, then in its tile, and last its picture on screen.
TEST_F (ExpansionBar, TheLayoutAndTheBarOnScreen)
{
    writePack (folder.getChildFile ("Alpha"), "Name=\"Alpha\"");
    ASSERT_TRUE (handler().scanExpansionFolder());
    ASSERT_TRUE (handler().setCurrentExpansion ("Alpha"));
    ASSERT_TRUE (test::pumpUntil ([&] { return bar->getSelector().getText() == "Alpha"; }));

    bar->setSize (420, 28);
    // At 420 by 28 the buttons keep 3 pixels from the edges. Edit starts at 420 - 3 - 28 = 389 and
    // Rebuild at 389 - 28 = 361. The selector keeps 14 pixels to both sides: New ends at 31, so it
    // starts at 45, and it ends at 45 + 302 = 347.
    EXPECT_EQ (bar->getNewButton().getBounds(), juce::Rectangle<int> (3, 3, 28, 22));
    EXPECT_EQ (bar->getEditButton().getBounds(), juce::Rectangle<int> (389, 3, 28, 22));
    EXPECT_EQ (bar->getRebuildButton().getBounds(), juce::Rectangle<int> (361, 3, 28, 22));
    EXPECT_EQ (bar->getSelector().getBounds(), juce::Rectangle<int> (45, 2, 302, 24));

    // In its tile the bar keeps its height and fills the width.
    root->resized();
    EXPECT_EQ (bar->getHeight(), ExpansionEditBar::barHeight);
    EXPECT_EQ (bar->getEditButton().getRight(), bar->getWidth() - 3);

    // A path factory asked for the bar's names and for one it lacks.
    ExpansionPathFactory icons;
    // The id list holds "rebuild" in lower case, so a button's capitalised name still finds its
    // path; a name outside the list gives an empty one.
    EXPECT_FALSE (icons.createPath ("Rebuild").isEmpty());
    EXPECT_TRUE (icons.createPath ("Edit").isEmpty());
    EXPECT_EQ (icons.getIdList(), juce::StringArray ({ "filebased", "new", "open", "rebuild", "undo", "redo" }));

    showOnScreen();
    auto shot = test::captureComponent (*root);
    ASSERT_TRUE (shot.isValid());
    const auto barArea = root->getLocalArea (bar, bar->getLocalBounds());
    // Cut down to the bar, so the coordinates from here on are the bar's own. The pixel at x = 40
    // lies between New, which ends at 31, and the selector, which starts at 45.
    shot = shot.getClippedImage (barArea);
    EXPECT_EQ (shot.getPixelAt (40, 14).getARGB(), 0xff333333u) << "the bar's background between the buttons";

    const auto failures = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("expansion_bar_failures");
    const auto selectorArea = bar->getSelector().getBounds();
    // Leaves out the selector except for its rightmost 24 pixels, so the expansion's name does not
    // count while the right end of the box does.
    const auto result = test::compareWithStoredImage (shot, juce::File (OV_PANEL_IMAGES).getChildFile ("expansion_bar_alpha.png"),
                                                      { selectorArea.withWidth (selectorArea.getWidth() - 24) }, failures);
    EXPECT_TRUE (result.matches) << result.message;
}

} // namespace
} // namespace orva
