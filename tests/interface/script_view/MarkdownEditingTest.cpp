// Editing the documentation in a layout with tabs: switching the mode on and
// off (with and without a set-up sources folder), the editor tab of a page,
// the editor's New and Save with their refusals and failed writes, and the
// link, image and table inserters.

#include "interface/dialogs/DocUpdaterDialog.h"
#include "interface/dialogs/ModalBaseWindow.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "interface/floating_tiles/FloatingTilePopup.h"
#include "engine/files/FileHandler.h"
#include "frontend/GlobalSettingManager.h"
#include "tests/ScopedAppDataFolder.h"
#include "engine/core/services/MessageWindow.h"
#include "interface/script_view/MarkdownEditorPanel.h"
#include "interface/script_view/MarkdownEditorPopups.h"
#include "interface/script_view/MarkdownPreview.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/interface/script_view/ViewTestHelpers.h"
#include "tests/interface/markdown/DocFixture.h"
#include "interface/markdown/DocRepositorySettings.h"
#include "interface/markdown/DocUpdater.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace orva
{
namespace
{

using ChooserMode = MarkdownEditorDialogs::Mode;
namespace Inserters = MarkdownEditorPopupComponents;

/** A project whose documentation folder holds a few pages. */
struct EditingProject : public FileHandlerBase
{
    // Builds the project on disk, then makes it the controller's file handler. The member
    // initializers of root and docs run before this body, so root already names the temporary path
    // here, while docs stays empty until the first line sets it.
    explicit EditingProject (MainController& mc) : FileHandlerBase (&mc), controller (mc)
    {
        docs = root.getChildFile ("Documentation");
        // Making alpha also makes its missing parents, the project root and Documentation, so the
        // two pages written next have a folder to go into.
        docs.getChildFile ("alpha").createDirectory();
        docs.getChildFile ("Readme.md").replaceWithText ("---\nkeywords: Start\n---\n# Start\nThe start page.\n");
        docs.getChildFile ("alpha/sampler.md").replaceWithText ("---\nkeywords: Sampler\n---\n# Sampler\nPlays samples.\n");
        updateSubDirectories();
        mc.setProjectFileHandler (this);
    }

    // Takes the handler out of the controller before the object goes, because the controller lives
    // longer and would keep a pointer to it. The temporary folder is deleted with everything the
    // test wrote below it.
    ~EditingProject() override
    {
        controller.setProjectFileHandler (nullptr);
        root.deleteRecursively();
    }

    juce::File getRootDirectory() const override { return root; }

    MainController& controller;
    // createTempFile only picks a free name and creates nothing; the folder itself comes with the
    // first createDirectory in the constructor.
    juce::File root = juce::File::createTempFile ("editing-project");
    juce::File docs;
};

/** The documentation of the project's folder; may keep the sources' folder. */
struct EditingHolder : public test::FolderHolder,
                public DocRepositorySettings
{
    EditingHolder (const juce::File& r, const juce::File& c) : test::FolderHolder (r, c) {}

    // A closed port on this machine: updates fail at once, nothing leaves it.
    juce::URL getBaseURL() const override { return juce::URL ("http://127.0.0.1:9/"); }
    // Tells the browser whether the documentation folder is set up. With false, switching to
    // editing has to ask for a sources folder unless one is stored already.
    bool databaseDirectoryInitialised() const override { return initialised; }

    juce::File getDocRepository() const override { return stored; }
    bool setDocRepository (const juce::File& f) override
    {
        // Counted before the failure check, so a refused write counts as well: a case with
        // failWrites set ends with writes at 1 and stored unchanged.
        ++writes;

        if (failWrites)
            return false;

        stored = f;
        return true;
    }

    bool initialised = true, failWrites = false;
    juce::File stored;
    int writes = 0;
};

// The top component of the fixture, which can also hold a modal component. The browser lies below
// it, so a dialog it opens ends up here and a test can look at getModalComponent() to see whether
// one is shown.
struct EditingHost : public juce::Component,
              public ModalBaseWindow
{
};

// Counts the rebuilds the holder reports. Tests compare with a count taken earlier, because the
// set-up and other steps may rebuild too.
struct EditingRebuildCounter : public MarkdownDatabaseHolder::DatabaseListener
{
    void databaseWasRebuilt() override { ++rebuilt; }
    int rebuilt = 0;
};

// An icon factory with two known icons, so that the image inserter's icon list has a fixed length
// and order to test against.
struct EditingTestIcons : public PathFactory
{
    juce::String getId() const override { return "Test Icons"; }

    juce::Path createPath (const juce::String& name) override
    {
        // Both names are registered on every call, whatever name is asked for, so the list is
        // complete after the first call. An unknown name falls through the branches below and
        // gives an empty path.
        addToIdList ("star");
        addToIdList ("ring");
        juce::Path p;

        if (name == "star")
            p.addStar ({ 0.5f, 0.5f }, 5, 0.2f, 0.5f);
        else if (name == "ring")
            p.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);

        return p;
    }
};

// The fixture: a tile layout with a tab group on the left and the documentation browser on the
// right. Message windows, yes/no questions and file choosers are replaced by lambdas that record
// what was asked and answer from queues. A test fills answers and chosen before the action, then
// checks the recorded strings, so no window waits for a user.
class MarkdownEditing : public ::testing::Test
{
protected:
    // The presenters and the chooser go in first, before the layout and the browser are made. They
    // are set through free functions, not on an object of this fixture, and capture this, so the
    // destructor has to empty them again.
    MarkdownEditing()
    {
        setMessageWindowPresenter ([this] (const juce::String& title, const juce::String& text, int)
        {
            messages.add (title + ": " + text);
        });
        setYesNoWindowPresenter ([this] (const juce::String& title, const juce::String& text, int)
        {
            questions.add (title);
            questionTexts.add (text);
            // An empty queue answers false, which means Cancel. A question a test didn't expect
            // therefore takes the path that changes nothing, and still shows up in questions.
            const bool a = answers.empty() ? false : answers.front();

            if (! answers.empty())
                answers.pop_front();

            return a;
        });
        MarkdownEditorDialogs::setChooser ([this] (const juce::String& title, const juce::File& start, const juce::String& pattern, ChooserMode m,
                                                   MarkdownEditorDialogs::Chosen answer)
        {
            // One string per request, in the order title, pattern, start folder, mode. Tests match
            // its beginning for the title and pattern and its end for the mode, so the order
            // matters.
            choosers.add (title + " | " + pattern + " | " + start.getFullPathName() + " | " + juce::String ((int) m));
            // An empty queue gives an empty File, the same as a chooser the user cancelled.
            const auto f = chosen.empty() ? juce::File() : chosen.front();

            if (! chosen.empty())
                chosen.pop_front();

            // The answer comes inside the call, not later, so whatever the caller does with the
            // file has been done when the request returns.
            answer (f);
        });

        // The host and the root tile get their sizes before the layout is loaded, so that the
        // second tile has its bounds when the browser copies them below.
        host.setSize (1400, 800);
        host.addAndMakeVisible (root);
        root.setBounds (host.getLocalBounds());
        root.loadFromJSON (R"({"Type": "HorizontalTile", "Content": [
                                  {"Type": "Tabs", "Content": [{"Type": "Spacer"}]},
                                  {"Type": "Spacer"}]})");

        // The browser over the holder fills the second tile, registered as
        // the engine's documentation view (as the markdown panel does).
        container = root.getContainer();
        // Child 1 is the plain second tile the browser is laid over, and child 0 holds the tabs in
        // which editors open. The panel of child 1 is kept because its title changes with the
        // editing mode.
        previewTile = container->getComponent (1);
        panel = previewTile->getCurrentFloatingPanel();
        ownedPreview = std::make_unique<MarkdownPreview> (holder);
        preview = ownedPreview.get();
        previewTile->addAndMakeVisible (*preview);
        preview->setBounds (previewTile->getLocalBounds());
        MarkdownEditorDialogs::setDocumentationView (tc, preview);
        tabs = dynamic_cast<FloatingTabComponent*> (container->getComponent (0)->getContainer());
        holder.addDatabaseListener (&counter);
    }

    // Takes things down in the order they depend on each other: first a dialog that may still be
    // open over the browser, then the browser while its holder is alive, then the listener. The
    // presenters and the chooser are emptied last of the shared state, since their lambdas point
    // to this fixture.
    ~MarkdownEditing() override
    {
        host.clearModalComponent();
        ownedPreview.reset();
        holder.removeDatabaseListener (&counter);
        setMessageWindowPresenter ({});
        setYesNoWindowPresenter ({});
        MarkdownEditorDialogs::setChooser ({});
        host.clearModalComponent();
    }

    /** Waits for the silent update of the last switch and its end. */
    bool fastUpdateEnds (bool forcingCacheAfter)
    {
        // False at once if no update was started; the check also guards the pointer used in the
        // lambda. Otherwise messages are pumped until the update has stopped and the holder's
        // cache flag has the expected value: false while editing reads the sources, true after
        // switching back.
        return preview->getFastUpdate() != nullptr
            && test::pumpUntil ([&] { return ! preview->getFastUpdate()->isRunning() && holder.isForcingCachedData() == forcingCacheAfter; });
    }

    // Looks at the last tab only, because a new editor is appended there. Null if that tab holds
    // another kind of panel, such as the spacer the layout starts with.
    MarkdownEditorPanel* lastEditor() const
    {
        return dynamic_cast<MarkdownEditorPanel*> (tabs->getComponent (tabs->getNumComponents() - 1)->getCurrentFloatingPanel());
    }

    // Opens the page through the browser and returns its editor, or null unless exactly one tab
    // was added. Comparing the number of tabs matters: without it, a refused page would return the
    // editor opened before it. The false asks for the page's file; true would take the text shown.
    MarkdownEditorPanel* openEditor (const juce::String& link)
    {
        const auto before = tabs->getNumComponents();
        preview->editCurrentPage (MarkdownLink (preview->getRootDirectory(), link), false);
        return tabs->getNumComponents() == before + 1 ? lastEditor() : nullptr;
    }

    // The order of these members is the order they are built in, and the reverse of the order they
    // go. The project needs the controller, the holder needs the project's folder, and the root
    // tile is a child of the host, so each must stay below what it uses.
    test::TestController tc;
    EditingProject project { tc };
    EditingHolder holder { project.docs, project.root.getChildFile ("cache") };
    EditingRebuildCounter counter;
    EditingHost host;
    FloatingTile root { &tc, nullptr };
    // The raw pointers here own nothing. They point into the layout or to ownedPreview and are
    // valid only as long as the root tile and the browser are.
    FloatingTileContainer* container = nullptr;
    FloatingTile* previewTile = nullptr;
    FloatingTileContent* panel = nullptr;
    std::unique_ptr<MarkdownPreview> ownedPreview;
    MarkdownPreview* preview = nullptr;
    FloatingTabComponent* tabs = nullptr;

    juce::StringArray messages, questions, questionTexts, choosers;
    std::deque<bool> answers;
    std::deque<juce::File> chosen;
};

//==============================================================================
TEST_F (MarkdownEditing, TheEditorPanelTypeIsRegisteredUnderTheActionsName)
{
    // This tile is no child of the root tile and shares only the controller with it, so
    // findPreview() can succeed only through the view registered for the controller, not by
    // searching the layout.
    FloatingTile t (&tc, nullptr, test::parseJson (R"({"Type": "Markdown Editor"})"));
    auto* editor = dynamic_cast<MarkdownEditorPanel*> (t.getCurrentFloatingPanel());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (t.getPanelFactory().getOption ("Markdown Editor"), 65);
    EXPECT_EQ (editor->getBestTitle(), "Editor");

    // It finds the browser the engine's markdown panel registered.
    EXPECT_TRUE (editor->findPreview());
    EXPECT_EQ (editor->getPreview(), preview);
    EXPECT_EQ (editor->getDatabaseRoot(), project.docs);
}

TEST_F (MarkdownEditing, SwitchingOnAndOffUpdatesTheDocumentationAndTitlesTheTile)
{
    // A set-up folder: no question, a silent update, the tile is "Preview".
    preview->enableEditing (true);
    EXPECT_TRUE (preview->isEditingEnabled());
    EXPECT_TRUE (questions.isEmpty());
    EXPECT_TRUE (messages.isEmpty());
    EXPECT_EQ (panel->getBestTitle(), "Preview");
    EXPECT_TRUE (container->getComponent (0)->getLayoutData().isVisibleInLayout());
    ASSERT_TRUE (fastUpdateEnds (false));   // editing reads the sources

    // Switching on again changes nothing.
    auto* first = preview->getFastUpdate();
    // The second call must return without starting another update, so the pointer to the running
    // or finished one stays the same.
    preview->enableEditing (true);
    EXPECT_EQ (preview->getFastUpdate(), first);

    // Off with Cancel: a silent update back to the cache.
    answers = { false };
    preview->enableEditing (false);
    // The list holds this one title only, which also confirms that both calls to switch on asked
    // nothing.
    EXPECT_EQ (questions, juce::StringArray ({ "Update local cached documentation" }));
    EXPECT_FALSE (preview->isEditingEnabled());
    EXPECT_EQ (panel->getBestTitle(), "Orva Documentation");
    ASSERT_TRUE (fastUpdateEnds (true));
    EXPECT_EQ (host.getModalComponent(), nullptr);

    // Off with OK: the update dialog over the browser.
    preview->enableEditing (true);
    // The silent update is waited for before switching off again, so that the dialog below comes
    // from the OK and doesn't meet an update still in progress.
    ASSERT_TRUE (fastUpdateEnds (false));
    answers = { true };
    preview->enableEditing (false);
    EXPECT_NE (dynamic_cast<DocUpdaterDialog*> (host.getModalComponent()), nullptr);
}

TEST_F (MarkdownEditing, SettingUpTheSourcesFolderAndItsRefusals)
{
    holder.initialised = false;
    const auto sources = project.root.getChildFile ("sources");
    // The folder orva-modules is what marks a sources folder: the folder without it, made next, is
    // refused as invalid.
    sources.getChildFile ("orva-modules").createDirectory();
    const auto notSources = project.root.getChildFile ("elsewhere");
    notSources.createDirectory();

    // One row per way through the set-up: the queued answers and folders, whether the write fails,
    // then the expected mode, the beginning of the message and the number of write attempts.
    struct Case
    {
        std::deque<bool> answers;
        std::deque<juce::File> folders;
        bool failWrite;
        bool editing;
        juce::String message;
        int writes;
    };

    // The fourth row is the one to watch: the write fails, yet editing is switched on. The user is
    // told that the folder isn't kept, and writes is 1 because the attempt counts.
    const Case cases[] = {
        { { false }, {}, false, false, {}, 0 },                                     // Cancel
        { { true }, { juce::File() }, false, false, {}, 0 },                        // the chooser cancelled
        { { true }, { notSources }, false, false, "Invalid folder", 0 },
        { { true }, { sources }, true, true, "Folder not kept", 1 },                // the settings can't be written
        { { true }, { sources }, false, true, "Success", 1 },
    };

    for (const auto& c : cases)
    {
        answers = c.answers;
        chosen = c.folders;
        messages.clear();
        questions.clear();
        // Every row starts without a stored folder. Otherwise a row after a successful one would
        // find the folder and ask nothing.
        holder.stored = juce::File();
        holder.failWrites = c.failWrite;
        holder.writes = 0;
        // The button is put in the on state first, as a click would leave it. A refused switch has
        // to turn it off again, which the check below would miss if it had been off all along.
        preview->getTopbar().editButton.setToggleStateAndShape (true);

        preview->enableEditing (true);

        EXPECT_EQ (preview->isEditingEnabled(), c.editing) << c.message;
        EXPECT_EQ (preview->getTopbar().editButton.getToggleState(), c.editing) << c.message;
        EXPECT_EQ (questions[0], "Setup documentation repository for editing");
        EXPECT_EQ (messages.size(), c.message.isEmpty() ? 0 : 1);
        // For a row without a message the list is empty. StringArray then returns an empty string
        // for index 0, and every string starts with the empty one, so the check holds without a
        // special case.
        EXPECT_TRUE (messages[0].startsWith (c.message)) << messages[0];
        EXPECT_EQ (holder.writes, c.writes);

        if (c.folders.size() == 1 && c.folders.front() != juce::File())
            EXPECT_TRUE (choosers[choosers.size() - 1].endsWith (juce::String ((int) ChooserMode::folder)));

        // A row that ended in editing mode is switched off again and its update waited for, so
        // that the next row starts from the same state and no update runs on into it. The answer
        // false picks the silent update instead of the dialog.
        if (preview->isEditingEnabled())
        {
            ASSERT_TRUE (fastUpdateEnds (false));
            answers = { false };
            preview->enableEditing (false);
            ASSERT_TRUE (fastUpdateEnds (true));
        }
    }

    // The folder kept: the next switch asks nothing (as after a restart).
    questions.clear();
    messages.clear();
    // The last row left the sources folder stored while initialised is still false, so the missing
    // question can only come from the stored folder.
    preview->enableEditing (true);
    EXPECT_TRUE (preview->isEditingEnabled());
    EXPECT_TRUE (questions.isEmpty());
    EXPECT_TRUE (messages.isEmpty());
    ASSERT_TRUE (fastUpdateEnds (false));
}

TEST_F (MarkdownEditing, EditThisPageOpensItsFileInATabAndSaveWritesIt)
{
    preview->enableEditing (true);
    ASSERT_TRUE (fastUpdateEnds (false));

    auto* editor = openEditor ("/alpha/sampler");
    ASSERT_NE (editor, nullptr);
    const auto file = project.docs.getChildFile ("alpha/sampler.md");
    EXPECT_EQ (editor->getCurrentFile(), file);
    EXPECT_EQ (editor->getDocument().getAllContent(), file.loadFileAsString());
    EXPECT_EQ (editor->getBestTitle(), "Editor - sampler.md");
    EXPECT_EQ (tabs->getTabNames()[tabs->getNumTabs() - 1], "Editor - sampler.md");
    EXPECT_EQ (tabs->getCurrentTabIndex(), tabs->getNumTabs() - 1);
    EXPECT_EQ (editor->getPreview(), preview);

    // Save asks first, then writes with "\r\n".
    editor->getDocument().replaceAllContent ("# Sampler\nNow edited.\n");
    answers = { false };
    editor->saveButton.triggerClick();
    // triggerClick() only posts the click. Without handling the waiting messages first, the checks
    // below would run before Save did anything.
    test::dispatchWaitingMessages();
    EXPECT_EQ (questions, juce::StringArray ({ "Overwrite file" }));
    EXPECT_TRUE (file.loadFileAsString().contains ("Plays samples."));

    answers = { true };
    editor->saveButton.triggerClick();
    test::dispatchWaitingMessages();
    // The file holds just the new text: the keywords header went with replaceAllContent(). Each
    // "\n" of the document is written as "\r\n".
    EXPECT_EQ (file.loadFileAsString(), "# Sampler\r\nNow edited.\r\n");

    // The page shows it after the update.
    holder.rebuildDatabase();
    preview->gotoLink ("/alpha/sampler");
    EXPECT_TRUE (preview->getRenderer().getMarkdownCode().contains ("Now edited."));

    // The text shown, without a file: "Editor", and Save asks for a file.
    preview->editCurrentPage ({}, true);
    auto* debug = lastEditor();
    ASSERT_NE (debug, nullptr);
    EXPECT_EQ (debug->getBestTitle(), "Editor");
    EXPECT_EQ (debug->getCurrentFile(), juce::File());
    EXPECT_EQ (debug->getDocument().getAllContent(), preview->getRenderer().getMarkdownCode());

    // A write that fails is reported and the text stays.
    const auto blocker = project.root.getChildFile ("blocker");
    // A plain file at the place of the parent folder makes the write below it fail on any
    // platform, without depending on access rights.
    blocker.replaceWithText ("a file, not a folder");
    chosen = { blocker.getChildFile ("debug.md") };
    messages.clear();
    debug->saveButton.triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_TRUE (choosers[choosers.size() - 1].startsWith ("Save file | *.md"));
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Save failed"));
    EXPECT_EQ (debug->getDocument().getAllContent(), preview->getRenderer().getMarkdownCode());

    // The queue of answers is used up by now, so an overwrite question would get Cancel and leave
    // no file. A save under a new name has to work without one.
    chosen = { project.docs.getChildFile ("debug.md") };
    debug->saveButton.triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_TRUE (project.docs.getChildFile ("debug.md").existsAsFile());
}

TEST_F (MarkdownEditing, PagesWithoutFilesAndLinksThatLeaveTheDocumentation)
{
    // A link that climbs out names no file outside: at most a page below the
    // root is offered, and Cancel creates nothing.
    const auto before = tabs->getNumComponents();
    answers = { false };
    preview->editCurrentPage (MarkdownLink (preview->getRootDirectory(), "../../../etc/passwd"), false);
    EXPECT_EQ (tabs->getNumComponents(), before);

    // Whether a question came isn't fixed here, so this loop may run zero times. If one came, the
    // file it offers must lie in the documentation folder.
    for (const auto& q : questionTexts)
        EXPECT_TRUE (q.contains (project.docs.getFullPathName())) << q;

    EXPECT_FALSE (project.root.getParentDirectory().getChildFile ("etc").exists());

    // A link without a file below the root: reported, nothing asked.
    questions.clear();
    questionTexts.clear();
    preview->editCurrentPage (MarkdownLink (preview->getRootDirectory(), "https://example.com/page"), false);
    EXPECT_EQ (tabs->getNumComponents(), before);
    // The messages weren't cleared since the start of this test, so a count of one leaves no room
    // for a message from the link before.
    ASSERT_EQ (messages.size(), 1) << questionTexts.joinIntoString (" / ");
    EXPECT_TRUE (messages[0].startsWith ("File not found: The file for the URL ")) << messages[0];
    EXPECT_TRUE (messages[0].endsWith (" wasn't found."));
    EXPECT_TRUE (questions.isEmpty());

    // A missing page: asked, Cancel does nothing, OK creates it from the template.
    answers = { false };
    // Editing was not switched on in this test: opening a page for editing works by itself. The
    // null result means that no tab was added after Cancel.
    EXPECT_EQ (openEditor ("/alpha/missing"), nullptr);
    EXPECT_EQ (questions, juce::StringArray ({ "No file found" }));
    EXPECT_FALSE (project.docs.getChildFile ("alpha/missing.md").exists());

    answers = { true };
    auto* editor = openEditor ("/alpha/missing");
    ASSERT_NE (editor, nullptr);
    const auto created = project.docs.getChildFile ("alpha/missing.md");
    EXPECT_EQ (editor->getCurrentFile(), created);
    EXPECT_TRUE (created.loadFileAsString().contains ("summary:  Please enter a brief description."));
}

TEST_F (MarkdownEditing, NewRefusesBadNamesAndCreatesAValidPage)
{
    FloatingTile t (&tc, nullptr, test::parseJson (R"({"Type": "Markdown Editor"})"));
    auto* editor = dynamic_cast<MarkdownEditorPanel*> (t.getCurrentFloatingPanel());
    ASSERT_NE (editor, nullptr);
    // A marker text: each refusal below must leave it in the editor, which shows that a failed New
    // loads nothing over the work in progress.
    editor->loadText ("kept text");

    const auto blocker = project.docs.getChildFile ("blocker");
    // The blocker lies inside the documentation, so a page below it passes the checks of name and
    // place and fails only when the file is created.
    blocker.replaceWithText ("a file, not a folder");

    struct Case
    {
        juce::File chosen;
        const char* message;
    };

    // Each row stops at a different check. The first name has a space and capitals; the next two
    // lie beside the documentation folder, the third because getChildFile() resolves the ".." to
    // the project root; the last can't be created.
    const Case cases[] = {
        { project.docs.getChildFile ("My Page.md"), "No valid URL: You need to use a valid URL for the file name\nNo whitespace, no uppercase" },
        { project.root.getChildFile ("outside-page.md"), "Outside the documentation" },
        { project.docs.getChildFile ("../escaped-page.md"), "Outside the documentation" },
        { blocker.getChildFile ("blocked-page.md"), "Can't create file" },
    };

    for (const auto& c : cases)
    {
        messages.clear();
        chosen = { c.chosen };
        editor->newButton.triggerClick();
        test::dispatchWaitingMessages();
        ASSERT_EQ (messages.size(), 1) << c.chosen.getFullPathName();
        EXPECT_TRUE (messages[0].startsWith (c.message)) << messages[0];
        EXPECT_FALSE (c.chosen.exists());
        EXPECT_EQ (editor->getDocument().getAllContent(), "kept text");
    }

    // Nothing clears choosers, so entry 0 is the request of the first row. It starts in the
    // documentation folder, where the new page has to go.
    EXPECT_TRUE (choosers[0].startsWith ("Create new file | *.md | " + project.docs.getFullPathName()));

    // A valid name: made from the template, loaded, the database rebuilt.
    messages.clear();
    const auto rebuilds = counter.rebuilt;
    chosen = { project.docs.getChildFile ("alpha/my-page.md") };
    editor->newButton.triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_TRUE (messages.isEmpty());
    const auto page = project.docs.getChildFile ("alpha/my-page.md");
    ASSERT_TRUE (page.existsAsFile());
    // The keyword is the file name without its extension, my-page, and the template uses "\r\n" as
    // Save does.
    EXPECT_TRUE (page.loadFileAsString().contains ("keywords: my-page\r\nsummary:  New file"));
    EXPECT_EQ (editor->getCurrentFile(), page);
    EXPECT_EQ (editor->getBestTitle(), "Editor - my-page.md");
    EXPECT_EQ (editor->getDocument().getAllContent(), page.loadFileAsString());
    EXPECT_GT (counter.rebuilt, rebuilds);
}

TEST_F (MarkdownEditing, InsertersPutTheirTextAtTheCaretOrOverTheSelection)
{
    // The inserter isn't handed this provider, yet it offers the factory added here: the factories
    // are shared between providers. It is a local of the whole test so that they stay available
    // until the end.
    MarkdownParser::GlobalPathProvider keepIcons (nullptr);
    keepIcons.getFactories().add (new EditingTestIcons());

    auto* editor = openEditor ("/alpha/sampler");
    ASSERT_NE (editor, nullptr);
    editor->getDocument().replaceAllContent ("Hello world");

    // The image button: the inserter in the root tile's popup.
    editor->imageButton.triggerClick();
    test::dispatchWaitingMessages();
    auto* image = dynamic_cast<Inserters::ImageCreator*> (editor->getShownInserter());
    ASSERT_NE (image, nullptr);
    EXPECT_EQ (image->getWidth(), 300);
    EXPECT_EQ (image->getPropertyPanel().getTotalContentHeight() + 40, image->getHeight());

    // An icon at 48px over the selection "world": the caret ends after it.
    image->iconFactory = "Test Icons";
    test::dispatchWaitingMessages();   // values tell their listeners later
    ASSERT_NE (image->iconSelector, nullptr);
    // A reference into the icon selector, which belongs to the inserter. It is valid only while
    // that inserter is shown, so it isn't used after the table button below.
    auto& content = image->iconSelector->content;
    ASSERT_EQ (content.iconList.getNumItems(), 2);
    content.iconList.setSelectedItemIndex (0, juce::sendNotificationSync);   // the first is like any other
    EXPECT_FALSE (content.icon.isEmpty());
    // The size is set without a notification and still ends up in the link, because the text is
    // put together from the controls when it is asked for. Id 2 adds ":48px"; id 4, further down,
    // adds no size at all.
    content.sizeSelector.setSelectedId (2, juce::dontSendNotification);
    // "Hello " has 6 characters, so 6 to 11 covers exactly "world".
    editor->getEditor().setHighlightedRegion ({ 6, 11 });
    image->getApplyButton().triggerClick();
    test::dispatchWaitingMessages();
    const juce::String iconLink ("![star](/images/icon_star:48px)");
    EXPECT_EQ (editor->getDocument().getAllContent(), "Hello " + iconLink);
    // The link has 31 characters and replaces the selection from 6 on, so the caret has to be at
    // 37, ready for more text.
    EXPECT_EQ (editor->getEditor().getCaretPos().getPosition(), 6 + iconLink.length());
    EXPECT_EQ (editor->getShownInserter(), image);   // inserting keeps it open

    content.sizeSelector.setSelectedId (4, juce::dontSendNotification);
    EXPECT_EQ (image->getTextToInsert(), "![star](/images/icon_star)");

    // Return and F5 insert, Shift+Return doesn't.
    editor->getDocument().replaceAllContent ("");
    // The document was emptied, so the caret is put back to the start explicitly and the place of
    // the next insertion doesn't depend on the one before.
    editor->getEditor().moveCaretTo (juce::CodeDocument::Position (editor->getDocument(), 0), false);
    EXPECT_FALSE (image->keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (editor->getDocument().getAllContent(), "");
    // A key inserts within the call, unlike a button click, so the document can be checked without
    // handling messages first. True tells the component that the key was used.
    EXPECT_TRUE (image->keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));
    EXPECT_EQ (editor->getDocument().getAllContent(), "![star](/images/icon_star)");

    // The table: two columns and a row give three lines of three bars.
    editor->tableButton.triggerClick();
    test::dispatchWaitingMessages();
    // The table inserter has taken the place of the image inserter in the popup, so the pointers
    // to the earlier one must not be used from here on.
    auto* table = dynamic_cast<Inserters::TableCreator*> (editor->getShownInserter());
    ASSERT_NE (table, nullptr);
    // One column per line, with the spaces around a name removed: " Value " gives the same cell as
    // "Value".
    table->columns = "Name\n Value ";
    table->rows = "1";
    EXPECT_EQ (table->getTextToInsert(), "| Name | Value |\n| --- | --- |\n| cell | cell |\n");
    // Text that isn't a number counts as zero rows, which leaves the header and the separator
    // line.
    table->rows = "x";
    EXPECT_EQ (table->getTextToInsert(), "| Name | Value |\n| --- | --- |\n");
    EXPECT_EQ (Inserters::TableCreator::createTable ("a", "12"), "| a |\n| --- |\n" + juce::String::repeatedString ("| cell |\n", 12));
    table->iconTable = "Test Icons";
    EXPECT_EQ (table->getTextToInsert(), "");

    // The link: a link into the documentation, one that leaves it is refused.
    editor->getDocument().replaceAllContent ("see ");
    // "see " has 4 characters, so position 4 is the end of the text and the link goes behind it.
    editor->getEditor().moveCaretTo (juce::CodeDocument::Position (editor->getDocument(), 4), false);
    editor->linkButton.triggerClick();
    test::dispatchWaitingMessages();
    auto* link = dynamic_cast<Inserters::LinkCreator*> (editor->getShownInserter());
    ASSERT_NE (link, nullptr);
    EXPECT_EQ (link->getWidth(), 500);
    link->name = "Sampler";
    link->url = "/alpha/sampler#loading";
    link->getApplyButton().triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_EQ (editor->getDocument().getAllContent(), "see [Sampler](/alpha/sampler#loading)");

    messages.clear();
    // This link climbs out of the documentation, so the button reports it and the text stays as it
    // was. The web link tested after it names no file of the documentation either but is accepted
    // unchanged.
    link->url = "../../../etc/passwd";
    link->getApplyButton().triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_EQ (editor->getDocument().getAllContent(), "see [Sampler](/alpha/sampler#loading)");
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Invalid link"));
    link->url = "https://example.com/page";
    EXPECT_EQ (link->getTextToInsert(), "[Sampler](https://example.com/page)");
    root.showComponentInRootPopup (nullptr, nullptr, {});
}

TEST_F (MarkdownEditing, TheImageInserterCopiesFilesIntoTheDocumentationOrInsertsNothing)
{
    auto* editor = openEditor ("/alpha/sampler");
    ASSERT_NE (editor, nullptr);
    editor->getDocument().replaceAllContent ("");

    // Made directly on the editor instead of through the popup, so the test can reach its file
    // chooser at once. As a local it goes before the editor does.
    Inserters::ImageCreator image (editor);
    ASSERT_NE (image.fileDropper, nullptr);

    const auto source = project.root.getChildFile ("Photo One.PNG");
    // The content is no image, which doesn't matter here: the inserter copies the file and builds
    // a link from its name.
    source.replaceWithText ("not really a picture");
    const auto custom = project.docs.getChildFile ("images/custom");

    struct Case
    {
        juce::String customName;
        juce::String expected;
        juce::File copy;
    };

    // The copy keeps the spelling of the source, "Photo One.PNG", while the link is written in
    // lower case with a dash for the space. A custom name replaces both the link text and the file
    // name, and the extension comes from the source.
    const Case cases[] = {
        { {}, "![Photo One](/images/custom/photo-one.png) ", custom.getChildFile ("Photo One.PNG") },
        { "banner", "![banner](/images/custom/banner.png) ", custom.getChildFile ("banner.PNG") },
    };

    for (const auto& c : cases)
    {
        image.fileDropper->fc.setCurrentFile (source, false, juce::dontSendNotification);
        image.customName = c.customName;
        // Asking for the text is not a mere query: this call also copies the file, which is why
        // the next line finds it. Call it once per insertion.
        EXPECT_EQ (image.getTextToInsert(), c.expected);
        EXPECT_TRUE (c.copy.existsAsFile()) << c.copy.getFullPathName();
    }

    // Already in the folder: not copied again; a source without extension
    // keeps the bare custom name.
    image.fileDropper->fc.setCurrentFile (custom.getChildFile ("banner.PNG"), false, juce::dontSendNotification);
    image.customName = "other";
    // The custom name "other" has no effect for a file that is already in the folder: link text
    // and address both come from the existing banner.PNG.
    EXPECT_EQ (image.getTextToInsert(), "![banner](/images/custom/banner.png) ");
    EXPECT_FALSE (custom.getChildFile ("other.PNG").exists());
    EXPECT_EQ (Inserters::ImageCreator::getTargetFile (project.root.getChildFile ("noext"), project.docs, "plain"), custom.getChildFile ("plain"));
    // The dot belongs to the folder a.b and not to the file, so there is no extension. A backslash
    // separates folders here as a slash does, on every platform.
    EXPECT_EQ (Inserters::ImageCreator::getExtension ("C:\\a.b\\file"), "");
    EXPECT_EQ (Inserters::ImageCreator::getExtension ("/a/file.PNG"), ".PNG");

    // Names that leave the folder, a missing source, a failed copy: nothing.
    struct Refusal
    {
        juce::String customName;
        juce::File source;
        const char* message;
    };

    const auto blockedRoot = project.root.getChildFile ("blocked-docs");
    // "sub/evil" would stay inside the images folder and is refused as well: a custom name may
    // hold no folder part at all.
    const Refusal refusals[] = {
        { "../../evil", source, "Invalid name" },
        { "sub/evil", source, "Invalid name" },
        { {}, project.root.getChildFile ("missing.png"), "Image not found" },
    };

    for (const auto& r : refusals)
    {
        messages.clear();
        image.fileDropper->fc.setCurrentFile (r.source, false, juce::dontSendNotification);
        image.customName = r.customName;
        // Goes through the button rather than getTextToInsert(), because the document has to stay
        // empty as well as the message has to appear.
        image.getApplyButton().triggerClick();
        test::dispatchWaitingMessages();
        EXPECT_EQ (editor->getDocument().getAllContent(), "") << r.message;
        ASSERT_EQ (messages.size(), 1) << r.message;
        EXPECT_TRUE (messages[0].startsWith (r.message)) << messages[0];
    }

    EXPECT_FALSE (project.root.getChildFile ("evil.PNG").exists());

    // The images folder can't be made: the copy fails and nothing is linked.
    custom.deleteRecursively();
    project.docs.getChildFile ("images").replaceWithText ("a file where the folder should be");
    messages.clear();
    image.fileDropper->fc.setCurrentFile (source, false, juce::dontSendNotification);
    // The name is valid and the source exists, so the copy is the only step left that can fail.
    image.customName = "fresh";
    image.getApplyButton().triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_EQ (editor->getDocument().getAllContent(), "");
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Can't copy image"));
}

TEST_F (MarkdownEditing, WithoutABrowserTheInsertersStayEmpty)
{
    // A second controller, for which no documentation view was registered. The fixture's browser
    // is registered for its own controller and must not be found from here.
    test::TestController other;
    FloatingTile t (&other, nullptr, test::parseJson (R"({"Type": "Markdown Editor"})"));
    auto* editor = dynamic_cast<MarkdownEditorPanel*> (t.getCurrentFloatingPanel());
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (editor->findPreview());

    Inserters::ImageCreator image (editor);
    Inserters::LinkCreator link (editor);
    Inserters::TableCreator table (editor);

    // The casts give the three pointers one common type, which the braced list needs for the loop
    // to compile.
    for (Inserters::Base* b : { (Inserters::Base*) &image, (Inserters::Base*) &link, (Inserters::Base*) &table })
    {
        EXPECT_EQ (b->getPropertyPanel().getTotalContentHeight(), 0) << b->getTitle();
        EXPECT_EQ (b->getTextToInsert(), "") << b->getTitle();
    }
}

/** An engine that keeps the general settings, as the program's does. */
struct EditingSettingsController : public GlobalSettingManager,
                            public test::TestController
{
};

// Runs the same start twice over one settings folder. Each run builds a new engine and browser, so
// the second can know the sources folder only from the settings file the first one left.
TEST (MarkdownEditingSetup, TheSourcesFolderIsKeptWithTheGeneralSettingsAcrossARestart)
{
    // Comes before any engine is made, so that the settings are read from and written to a
    // temporary folder and not the user's own.
    test::ScopedAppDataFolder appData ("editing-settings");
    const auto sources = appData.getFolder().getChildFile ("sources");
    sources.getChildFile ("orva-modules").createDirectory();

    juce::StringArray questions, messages;
    // These lambdas capture the local lists by reference, so they must be emptied at the end of
    // the test, before the lists go.
    setYesNoWindowPresenter ([&] (const juce::String& title, const juce::String&, int) { questions.add (title); return true; });
    setMessageWindowPresenter ([&] (const juce::String& title, const juce::String&, int) { messages.add (title); });
    MarkdownEditorDialogs::setChooser ([&] (const juce::String&, const juce::File&, const juce::String&, ChooserMode, MarkdownEditorDialogs::Chosen answer)
    {
        answer (sources);
    });

    // A holder whose folder isn't there: editing asks for the sources.
    const auto run = [&]
    {
        // The engine is local to the lambda and gone when it returns. What the next run knows has
        // to come through restoreGlobalSettings(), which is called before the browser is made.
        EditingSettingsController mc;
        GlobalSettingManager::restoreGlobalSettings (&mc);
        EditingHolder holder (appData.getFolder().getChildFile ("no-docs"), appData.getFolder().getChildFile ("cache"));
        holder.initialised = false;

        // Unlike EditingHolder this one has no DocRepositorySettings, so it has no place for the
        // folder and the browser has to turn to the engine. The other holder only supplies the two
        // folders.
        struct EditingNotKeeping : public test::FolderHolder
        {
            using test::FolderHolder::FolderHolder;
            juce::URL getBaseURL() const override { return juce::URL ("http://127.0.0.1:9/"); }
            bool databaseDirectoryInitialised() const override { return false; }
        } plain (holder.root, holder.cache);

        // Gives the browser its way to the engine: as a child of this tile it can reach the tile's
        // controller, where the folder is stored.
        FloatingTile tile (&mc, nullptr, test::parseJson (R"({"Type": "Spacer"})"));
        auto preview = std::make_unique<MarkdownPreview> (plain);   // keeps nothing: the engine does
        tile.addAndMakeVisible (*preview);
        preview->enableEditing (true);
        EXPECT_TRUE (preview->isEditingEnabled());
        // The update has to end inside the run, because the browser, the holder and the engine it
        // works with are destroyed on return.
        EXPECT_TRUE (test::pumpUntil ([&] { return preview->getFastUpdate() != nullptr && ! preview->getFastUpdate()->isRunning(); }));
        return mc.getDocRepository();
    };

    EXPECT_EQ (run(), sources);
    EXPECT_EQ (questions, juce::StringArray ({ "Setup documentation repository for editing" }));
    EXPECT_EQ (messages, juce::StringArray ({ "Success" }));
    // Read after the first engine is gone, so the entry is really in the file and not only in
    // memory.
    EXPECT_TRUE (GlobalSettingManager::getGlobalSettingsFile().loadFileAsString().contains ("DocSettings"));

    // The next start: nothing asked.
    questions.clear();
    messages.clear();
    EXPECT_EQ (run(), sources);
    EXPECT_TRUE (questions.isEmpty());
    EXPECT_TRUE (messages.isEmpty());

    setYesNoWindowPresenter ({});
    setMessageWindowPresenter ({});
    MarkdownEditorDialogs::setChooser ({});
}

} // namespace
} // namespace orva
