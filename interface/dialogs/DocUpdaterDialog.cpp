/*
 * Sets up the controls for three documentation jobs and carries out the chosen one. runTask()
 * copies the action and base URL into members while it holds the message lock, then branches on
 * the action. Progress goes to the status line through showStatusMessage(), either directly or
 * through StatusLogger. The outcome is left in resultMessage and failed, which taskFinished()
 * reads once the work is over to decide which box to show.
 */
#include "interface/dialogs/DocUpdaterDialog.h"

#include "engine/core/services/MessageWindow.h"
#include "interface/markdown/DatabaseCrawler.h"
#include "interface/markdown/DocUpdater.h"

namespace orva
{

namespace
{

// Passes the crawler's log lines to the dialog's status line. showStatusMessage() takes the
// message lock itself, so this may be called from the worker.
struct StatusLogger : public DatabaseCrawler::Logger
{
    explicit StatusLogger (DialogWindowWithBackgroundThread& d) : dialog (d) {}
    void logMessage (const juce::String& m) override { dialog.showStatusMessage (m); }
    DialogWindowWithBackgroundThread& dialog;
};

} // namespace

// The HTML target defaults to a folder beside the markdown root: for a root of /work/docs it is
// /work/html. The repository field can't be edited; it only displays the folder in use.
DocUpdaterDialog::DocUpdaterDialog (MarkdownDatabaseHolder& h, bool editing)
    : DialogWindowWithBackgroundThread ("Update documentation"), holder (h), editingEnabled (editing),
      markdownRepository ("Markdown Repository", h.getDatabaseRootDirectory(), false, true, false, {}, {}, "No markdown repository specified"),
      htmlDirectory ("Target directory", h.getDatabaseRootDirectory().getParentDirectory().getChildFile ("html"), true, true, true, {}, {},
                     "Select a HTML target directory")
{
    addComboBox ("action", { "Update local cached file", "Update docs from server", "Create local HTML offline docs" }, "Action");
    getActionBox().addListener (this);

    // Editing the sources: nothing is chosen, OK does nothing until then.
    if (editingEnabled)
        getActionBox().setSelectedId (0, juce::dontSendNotification);
    else
        getActionBox().setSelectedItemIndex (UpdateFromServer, juce::dontSendNotification);

    // The help icons are held by members of this dialog, not by the controls they are attached to.
    actionHelp.reset (MarkdownHelpButton::createAndAddToComponent (&getActionBox(), getActionHelpText()));

    addTextEditor ("baseURL", {}, "Base URL");
    baseUrlHelp.reset (MarkdownHelpButton::createAndAddToComponent (getTextEditor ("baseURL"), getBaseUrlHelpText()));

    markdownRepository.setSize (400, 32);
    htmlDirectory.setSize (400, 32);
    addCustomComponent (&markdownRepository);
    addCustomComponent (&htmlDirectory);
    // Hidden until comboBoxChanged() sees the HTML action, the one job that uses this folder.
    htmlDirectory.setVisible (false);

    // Comes last because it applies the default colours to the children present at that moment; a
    // control added later would miss them.
    addBasicComponents (true);
}

juce::String DocUpdaterDialog::getActionHelpText()
{
    juce::String s;
    s << "### Action\n";
    s << "There are three actions available here:  \n";
    s << "- You can create the cached files from the markdown files on your system\n";
    s << "- You can choose to download the cached files from the server.\n";
    s << "- You can create an HTML version of your documentation using the supplied templates\n";
    return s;
}

juce::String DocUpdaterDialog::getBaseUrlHelpText()
{
    juce::String s;
    s << "### BaseURL\n";
    s << "You can specify a Base URL that will be used in the generated HTML files to resolve relative links.  \n";
    s << "If you want it to work on your local computer, leave it empty to use the html link to your specified html folder:  \n";
    s << "`file::///{PATH}/`  \n";
    s << "otherwise just add your root URL for the online docs, eg.:  \n";
    s << "`https://docs.example.com/`  \n";
    s << "> Important: The Base URL **must** end with a slash (`/`), otherwise the links won't work.  \n";
    s << "Also your template header has to have this wildcard (which will be replaced before creating the HTML files...:  \n";
    s << "\n";
    s << "```\n";
    s << "<base href=\"{BASE_URL}\"/>\n";
    s << "```\n";
    return s;
}

DocUpdaterDialog::~DocUpdaterDialog()
{
    // The custom components are members and die before the AlertWindow base, so they are taken out
    // of it here. The higher index goes first: removing 0 first would move the other one down to
    // 0.
    getActionBox().removeListener (this);
    removeCustomComponent (1);
    removeCustomComponent (0);
}

void DocUpdaterDialog::comboBoxChanged (juce::ComboBox* box)
{
    if (box->getSelectedItemIndex() == CreateHtml)
        htmlDirectory.setVisible (true);
}

void DocUpdaterDialog::runTask()
{
    // What the controls hold is read before the work (the worker never
    // touches them).
    {
        juce::MessageManagerLock mm (getWorker());

        // On a worker the lock fails once the thread is told to exit, and the task ends before any
        // work. Without a worker the task runs synchronously on the calling thread.
        if (getWorker() != nullptr && ! mm.lockWasGained())
            return;

        // With nothing selected this is -1, so none of the branches below runs.
        action = getActionBox().getSelectedItemIndex();
        baseURL = getTextEditorContents ("baseURL");
    }

    resultMessage = {};
    failed = false;

    if (action == UpdateLocalCache)
    {
        showStatusMessage ("Rebuilding index");

        if (holder.isForcingCachedData())
        {
            juce::MessageManagerLock mm (getWorker());
            holder.setForceCachedData (false);
        }

        showStatusMessage ("Create Content cache");
        DatabaseCrawler crawler (holder);

        {
            // The lock covers just the registration and is released before the crawl, which would
            // otherwise block the message thread throughout.
            juce::MessageManagerLock mm (getWorker());
            holder.addContentProcessor (&crawler);
        }

        StatusLogger log (*this);
        crawler.setLogger (&log, false);
        crawler.createContentTree();
        showStatusMessage ("Create Image cache");
        crawler.createImageTree();

        // A cancelled crawl may have built incomplete trees, so nothing is written after an exit
        // request.
        if (! threadShouldExit() && ! crawler.writeDataFiles (holder.getCachedDocFolder()))
        {
            failed = true;
            resultMessage = "The cached files can't be written";
        }

        juce::MessageManagerLock mm (getWorker());
        // The holder must let go of the crawler before this branch ends, as the crawler is a local
        // object.
        holder.removeContentProcessor (&crawler);
    }
    else if (action == UpdateFromServer)
    {
        DocUpdater updater (holder);
        updater.onStatus = [this] (const juce::String& s) { showStatusMessage (s); };
        const auto r = updater.runNow();
        resultMessage = updater.getResultMessage();
        // The result is a set of flags, so the failure bit is tested on its own instead of
        // comparing the whole value.
        failed = (r & DocUpdater::Failed) != 0;
    }
    else if (action == CreateHtml)
    {
        showStatusMessage ("Create local HTML files");
        StatusLogger log (*this);
        const auto status = DatabaseCrawler::exportSite (holder, htmlDirectory.getCurrentFile(), baseURL, &log, nullptr);

        // An empty status means the export succeeded, and then no message box follows.
        if (status.isNotEmpty())
        {
            showStatusMessage (status);
            resultMessage = status;
            failed = true;
        }
    }
}

void DocUpdaterDialog::taskFinished()
{
    if (action == UpdateLocalCache && ! failed)
    {
        // the indexes are rebuilt after OK, by then the holder may be gone
        juce::WeakReference<MarkdownDatabaseHolder> safeHolder (&holder);

        showMessageWindowAsync ("Cache was updated", "Press OK to rebuild the indexes", 0, [safeHolder]
        {
            // Checked when OK is pressed, not when the box opens: the holder may have been deleted
            // or switched back to cached data meanwhile.
            if (auto* h = safeHolder.get(); h != nullptr && ! h->isForcingCachedData())
                h->setForceCachedData (true);
        });
    }

    // Icon 3 is the error icon and 0 the information icon of MessageWithIcon.
    if (resultMessage.isNotEmpty())
        showMessageWindow ("Update finished", resultMessage, failed ? 3 : 0);
}

} // namespace orva
