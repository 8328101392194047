/*
 * Drives the update dialog through its three actions, against a loopback server and temporary
 * folders, and checks the messages and the files that come out. A presenter turns each message
 * window into a line of text. The steps build on each other: the holder whose cache is rebuilt in
 * the second step is the one the site is written from in the third.
 */
#include "interface/dialogs/DocUpdaterDialog.h"
#include "engine/core/services/MessageWindow.h"
#include "tests/interface/markdown/DocUpdaterFixture.h"

namespace orva
{
namespace
{

// On a display of its own: a suite of its own.
struct DocUpdaterDialogTest : public test::UpdaterTest {};

TEST_F (DocUpdaterDialogTest, RunsEachActionAndShowsItsOutcome)
{
    juce::StringArray shown;
    // The lambda holds a reference to the local list, so it has to be taken out again before the
    // test ends.
    setMessageWindowPresenter ([&] (const juce::String& title, const juce::String& text, int icon)
    {
        shown.add (title + ": " + text + " (" + juce::String (icon) + ")");
    });

    test::LoopbackServer server (goodAnswers());
    ASSERT_TRUE (server.isListening()) << server.getFailure();
    holder.baseURL = juce::URL (server.getAddress ("/"));

    // A null sources runs the dialog on the cache-only holder in its plain mode; otherwise it runs
    // in editing mode on the markdown folder.
    const auto run = [&] (test::FolderHolder* sources, int action, const juce::String& base, const juce::File& target)
    {
        MarkdownDatabaseHolder& h = sources != nullptr ? (MarkdownDatabaseHolder&) *sources : (MarkdownDatabaseHolder&) holder;
        auto* dialog = new DocUpdaterDialog (h, sources != nullptr);

        if (sources == nullptr)
            EXPECT_EQ (dialog->getActionBox().getSelectedItemIndex(), (int) DocUpdaterDialog::UpdateFromServer);
        else
            EXPECT_EQ (dialog->getActionBox().getSelectedItemIndex(), -1); // editing: nothing chosen

        // The notification is synchronous, so the dialog has reacted before the next line looks at
        // the visibility.
        dialog->getActionBox().setSelectedItemIndex (action, juce::sendNotificationSync);
        EXPECT_EQ (dialog->getHtmlDirectory().isVisible(), action == DocUpdaterDialog::CreateHtml);
        dialog->getTextEditor ("baseURL")->setText (base);
        dialog->getHtmlDirectory().setCurrentFile (target, false, juce::dontSendNotification);
        dialog->runSynchronous(); // deletes the dialog
    };

    // From the server: the outcome in the box.
    run (nullptr, DocUpdaterDialog::UpdateFromServer, {}, {});
    // The number in brackets is the icon. The cache folder starts empty, so both files are
    // fetched.
    EXPECT_EQ (shown, juce::StringArray ({ "Update finished: Updated Content and Image blob (0)" }));

    // The cache rebuilt from a markdown folder, then the indexes.
    shown.clear();
    const auto cache = fixture.base.getChildFile ("rebuilt-cache");
    test::FolderHolder sources (fixture.root, cache);
    run (&sources, DocUpdaterDialog::UpdateLocalCache, {}, {});
    EXPECT_EQ (shown, juce::StringArray ({ "Cache was updated: Press OK to rebuild the indexes (0)" }));
    EXPECT_TRUE (cache.getChildFile ("content.dat").existsAsFile());
    EXPECT_TRUE (cache.getChildFile ("hash.json").existsAsFile());
    // After the rebuild the holder reads from the new cache and no longer from the markdown.
    EXPECT_TRUE (sources.isForcingCachedData());
    EXPECT_FALSE (sources.nothingInHere);

    // The site: a base URL without slash stops it with its status.
    shown.clear();
    const auto site = fixture.base.getChildFile ("dialog-site");
    // Written after the cache was built, as only the site export below works with the template.
    fixture.write ("template/header.html", "<base href=\"{BASE_URL}\"/>\n");
    run (&sources, DocUpdaterDialog::CreateHtml, "https://docs.example.org", site);
    EXPECT_EQ (shown, juce::StringArray ({ "Update finished: The base URL needs to end with a slash! (3)" }));

    shown.clear();
    run (&sources, DocUpdaterDialog::CreateHtml, "https://docs.example.org/", site);
    // A finished export shows no message, so the files are the only sign of it.
    EXPECT_TRUE (shown.isEmpty());
    EXPECT_TRUE (site.getChildFile ("alpha/sampler.html").existsAsFile());
    EXPECT_TRUE (site.getChildFile ("template/scripts/toc.json").existsAsFile());

    setMessageWindowPresenter ({});
}

} // namespace
} // namespace orva
