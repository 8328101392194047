/*
 * Guides the user through picking an archive and a target folder, then unpacks the one into the
 * other on a worker thread. The constructor starts a chain of message boxes and choosers that fill
 * two selectors. canStartTask() copies the choices into the task fields, runTask() works from
 * those copies and leaves its outcome in result, and taskFinished() reads that on the message
 * thread. Progress travels from the archiver's plain doubles through a timer to the bars. The
 * sample folder link is set after the extracted files pass checkSamples(), and archive parts are
 * deleted last.
 */
#include "interface/dialogs/SampleDataImporter.h"

#include "engine/codec/OrvaLosslessAudioFormatReader.h"
#include "interface/look/AsyncFileChooser.h"
#include "interface/look/DeactiveOverlay.h"
#include "engine/files/FileHandler.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/SampleMap.h"

namespace orva
{

namespace
{
const juce::String productName ("Tessaro"), productVersion ("1.0.0");

juce::String getArchiveMessage()
{
    return "Please select the " + productName + " Resources " + productVersion + ".or1 file that you've downloaded";
}

const juce::String locationMessage ("Please select the location where you want to install the samples");

// The final lambda turns a cancelled chooser into a call with a default File, so chosen hears
// about a cancel too and the question chain can go on.
void chooseWithDialog (const juce::String& title, const juce::File& start, bool folder,
                       std::function<void (const juce::File&)> chosen)
{
    launchAsyncFileChooser (title, start, folder ? juce::String() : juce::String ("*.or1"), false, folder, chosen,
                            [chosen] { chosen ({}); });
}

// One replaceable chooser shared by every dialog. A reference is returned so that setChooser() can
// assign through it.
SampleDataImporter::Chooser& getChooser()
{
    static SampleDataImporter::Chooser chooser = chooseWithDialog;
    return chooser;
}
} // namespace

// A null chooser restores the real file dialog, so getChooser() never yields an empty function
// that would throw when called.
void SampleDataImporter::setChooser (Chooser chooser)
{
    getChooser() = chooser != nullptr ? std::move (chooser) : Chooser (chooseWithDialog);
}

juce::File SampleDataImporter::getDefaultTargetFolder()
{
    if (FrontendHandler::hasSampleFolderLink())
    {
        const auto linked = FrontendHandler::getSampleFolder();

        // A link can outlive its folder, for example on a drive that is no longer mounted; then
        // the application data folder is used instead.
        if (linked.isDirectory())
            return linked;
    }

    const auto appData = FrontendHandler::getAppDataDirectory();
    // Without an application data folder the answer is a default File, which the constructor tests
    // for before it creates the directory.
    return appData == juce::File() ? juce::File() : appData.getChildFile ("Samples");
}

juce::Array<juce::File> SampleDataImporter::getArchiveParts (const juce::File& firstFile)
{
    juce::Array<juce::File> parts;

    if (! firstFile.existsAsFile())
        return parts;

    parts.add (firstFile);
    zorc::ZorcArchiver names;

    // Numbering starts at 2 because firstFile is part 1. The search ends at the first gap: with
    // parts 1, 2 and 4 on disk, the list holds 1 and 2.
    for (int part = 2;; ++part)
    {
        const auto f = names.getNextPartFile (firstFile, part);

        // Getting firstFile back also ends the search; it exists, so the loop would otherwise add
        // it again and again.
        if (! f.existsAsFile() || f == firstFile)
            break;

        parts.add (f);
    }

    return parts;
}

SampleDataImporter::SampleDataImporter (ModalBaseWindow* w, DeactiveOverlay* o)
    : DialogWindowWithBackgroundThread ("Install Sample Archive"),
      window (w),
      overlay (o),
      archiveSelector ("Sample Archive Location", {}, true, false, false, "*.or1", {}, "Choose the Sample Archive"),
      folderSelector ("Sample Folder", {}, true, true, true, {}, {}, "Choose the Sample location folder")
{
    // With no main controller there are no sample maps to compare with, and checkSamples() then
    // accepts the folder straight away.
    mainController = window != nullptr ? window->findMainController() : nullptr;

    defaultFolder = getDefaultTargetFolder();

    if (defaultFolder != juce::File())
        defaultFolder.createDirectory();

    archiveSelector.setSize (300, 24);
    addCustomComponent (&archiveSelector);

    folderSelector.setCurrentFile (defaultFolder, false, juce::dontSendNotification);
    folderSelector.setSize (300, 24);
    addCustomComponent (&folderSelector);

    // The item order matters: the selected index goes to the archiver unchanged as overwriteMode.
    addComboBox ("overwrite", { "Overwrite if newer", "Leave existing files", "Force overwrite" }, "Overwrite existing samples");
    getOverwriteBox().setSelectedItemIndex (0, juce::dontSendNotification);
    addComboBox ("deleteArchive", { "No", "Yes" }, "Delete Sample Archive after extraction");
    getDeleteArchiveBox().setSelectedItemIndex (0, juce::dontSendNotification);

    totalProgressBar.setName ("Total Progress");
    totalProgressBar.setSize (300, 24);
    addCustomComponent (&totalProgressBar);

    // Comes after the custom components because it colours the children present by then, and
    // before showChoiceStatus(), which writes to the status line it creates.
    addBasicComponents (true);
    startTimer (50);
    showChoiceStatus();
    // Stays last: a test chooser may answer at once, and its callbacks use the selectors and the
    // status line set up above.
    askForArchive();
}

void SampleDataImporter::askForArchive()
{
    // The box and the chooser answer on later messages, when the dialog may already be deleted.
    // Each callback therefore checks the safe pointer before it touches a member.
    juce::Component::SafePointer<SampleDataImporter> safeThis (this);

    showMessageWindowAsync ("Choose the Sample Archive", getArchiveMessage(), 0, [safeThis]
    {
        if (safeThis == nullptr)
            return;

        getChooser() ("Choose the Sample Archive", juce::File::getSpecialLocation (juce::File::userHomeDirectory), false,
                      [safeThis] (const juce::File& f)
                      {
                          if (auto* importer = safeThis.getComponent())
                          {
                              // After a cancel f is a default File. The folder is still asked for,
                              // and the status line then tells the user that the archive is
                              // lacking.
                              importer->archiveFile = f;
                              importer->archiveSelector.setCurrentFile (f, false, juce::dontSendNotification);
                              importer->askForFolder();
                          }
                      });
    });
}

void SampleDataImporter::askForFolder()
{
    juce::Component::SafePointer<SampleDataImporter> safeThis (this);

    showMessageWindowAsync ("Choose the Sample location folder", locationMessage, 0, [safeThis]
    {
        if (safeThis == nullptr)
            return;

        getChooser() ("Choose the Sample location folder", safeThis->defaultFolder, true, [safeThis] (const juce::File& f)
        {
            if (auto* importer = safeThis.getComponent())
            {
                // A cancelled folder chooser falls back to the default folder instead of emptying
                // the selector.
                importer->folderSelector.setCurrentFile (f != juce::File() ? f : importer->defaultFolder, false,
                                                         juce::dontSendNotification);
                importer->showChoiceStatus();
            }
        });
    });
}

void SampleDataImporter::showChoiceStatus()
{
    if (archiveFile.existsAsFile() && folderSelector.getCurrentFile().isDirectory())
        showStatusMessage ("Press OK to extract the samples");
    else if (archiveFile.existsAsFile())
        showStatusMessage ("Please choose the target directory");
    else
        showStatusMessage ("Please choose the Sample Archive file");
}

// The removal loop runs from the last index down, as each removal would shift the indices after
// it. The components are members, so they are taken out of the window and not deleted here.
SampleDataImporter::~SampleDataImporter()
{
    stopTimer();

    // The window lays out its custom components once more while it goes: these members go first.
    for (int i = getNumCustomComponents(); --i >= 0;)
        removeCustomComponent (i);
}

// The worker writes these doubles while this runs on the message thread, so they are read
// atomically. Both bars then show copies that the worker never touches.
void SampleDataImporter::timerCallback()
{
    double file = 0.0, total = 0.0;
    __atomic_load (&fileProgress, &file, __ATOMIC_RELAXED);
    __atomic_load (&totalProgress, &total, __ATOMIC_RELAXED);
    progress = file;
    shownTotalProgress = total;
}

// Checks the selectors and not archiveFile, so a path typed into the editable field counts as
// well. Returning false keeps the worker from starting and leaves the dialog open for another try.
bool SampleDataImporter::canStartTask()
{
    const auto archive = archiveSelector.getCurrentFile();

    if (archiveSelector.getCurrentFileText().isEmpty() || ! archive.existsAsFile())
    {
        showMessageWindow ("No Sample Archive selected", getArchiveMessage(), 1);
        return false;
    }

    if (! folderSelector.getCurrentFile().isDirectory())
    {
        showMessageWindow ("No Sample Location selected", locationMessage, 1);
        return false;
    }

    // From here on the worker reads these copies, so changing a selector during extraction can't
    // redirect it.
    taskArchive = archive;
    taskFolder = folderSelector.getCurrentFile();
    // A box without a selection reports -1, which becomes 0, the first item.
    taskOverwriteMode = juce::jlimit (0, 2, getOverwriteBox().getSelectedItemIndex());

    // What the extracted folder must hold, read here: the pool is the message thread's.
    auto* files = mainController != nullptr ? dynamic_cast<FrontendHandler*> (mainController->getProjectFileHandler()) : nullptr;
    taskSampleMaps = files != nullptr ? files->getLoadedSampleMaps() : std::vector<juce::ValueTree>();
    return true;
}

juce::Result SampleDataImporter::checkSamples (const juce::File& folder, const std::vector<juce::ValueTree>& sampleMaps)
{
    if (sampleMaps.empty())
        return juce::Result::ok();

    // The folder is listed once and the listing reused for each map, which saves walking a large
    // sample folder again and again.
    const auto files = FrontendHandler::listFilesBelow (folder);
    juce::String problem;

    for (const auto& map : sampleMaps)
    {
        if (const auto missing = FrontendHandler::checkSampleReferences (nullptr, map, folder, files); missing.isNotEmpty())
        {
            // Each failing map overwrites the text, so if no map passes, the message names the
            // problem of the last one.
            problem = missing + " is missing";
            continue;
        }

        // A monolith map's channel files must be codec files with samples, not just be there.
        const int numMics = map.getProperty ("MicPositions").toString().retainCharacters (";").length();
        const auto id = map.getProperty ("ID").toString().replaceCharacter ('/', '_');
        bool readable = true;

        // Channel files are looked at for SaveMode 2 only, one per semicolon in MicPositions. For
        // the ID "Strings/Legato" and "Close;Room;" these are Strings_Legato.ch1 and
        // Strings_Legato.ch2.
        for (int mic = 1; readable && (int) map.getProperty ("SaveMode", 0) == 2 && mic <= numMics; ++mic)
        {
            const auto f = folder.getChildFile (id + ".ch" + juce::String (mic));
            zorc::OrvaLosslessAudioFormatReader reader (new juce::FileInputStream (f));

            if (reader.numChannels == 0 || reader.lengthInSamples <= 0)
            {
                problem = f.getFullPathName() + " is not a readable sample file";
                readable = false;
            }
        }

        // One complete map is enough; the maps after it are not looked at.
        if (readable)
            return juce::Result::ok();
    }

    return juce::Result::fail ("The folder " + folder.getFullPathName() + " doesn't hold the instrument's samples: " + problem);
}

// Runs on the worker and shows no message box itself. Each early return leaves its reason in
// result, which taskFinished() reads once the task has ended.
void SampleDataImporter::runTask()
{
    if (! taskFolder.isDirectory())
    {
        result = juce::Result::fail ("You haven't specified a valid target directory");
        return;
    }

    // Set in advance so that the returns taken on an exit request below need no text of their own.
    result = juce::Result::fail ("User pressed cancel");

    showStatusMessage ("Reading metadata");
    zorc::ZorcArchiver::readLeadingText (taskArchive);

    showStatusMessage ("Importing Samples");

    zorc::ZorcArchiver::ExtractionRequest request;
    request.overwriteMode = taskOverwriteMode;
    request.sourceFile = taskArchive;
    request.targetDirectory = taskFolder;
    request.fileProgress = &fileProgress;
    request.partProgress = &partProgress;
    request.totalProgress = &totalProgress;

    zorc::ZorcArchiver archiver (this, getWorker());

    if (! archiver.extractArchive (request))
    {
        // extractArchive() also returns false after an exit request, and that must not be reported
        // as an extraction error.
        if (! threadShouldExit())
            result = juce::Result::fail ("Something went wrong during extraction");

        return;
    }

    // An exit request that arrives as extraction ends still counts: the files stay in the folder,
    // but the link is not changed.
    if (threadShouldExit())
        return;

    // Each step only after the one before it succeeded: the link names a
    // folder only once it holds the samples, and stays as it was otherwise.
    showStatusMessage ("Checking the samples");

    if (auto checked = checkSamples (taskFolder, taskSampleMaps); checked.failed())
    {
        result = juce::Result::fail ("The extracted samples can't be used. " + checked.getErrorMessage());
        return;
    }

    showStatusMessage ("Setting the sample folder");

    if (auto linked = FrontendHandler::setSampleFolder (taskFolder); linked.failed())
    {
        result = juce::Result::fail ("The samples were extracted into " + taskFolder.getFullPathName()
                                     + ", but the sample folder could not be set to it: " + linked.getErrorMessage());
        return;
    }

    // Recorded on full success only, since taskFinished() deletes the parts of this file when
    // asked to.
    extractedArchive = taskArchive;
    result = juce::Result::ok();
}

void SampleDataImporter::reportStatus (const juce::String& status)
{
    showStatusMessage (status);
}

void SampleDataImporter::reportError (const juce::String& error)
{
    // The status goes out before errorLock is taken, because showStatusMessage() waits for the
    // message manager's lock. Holding errorLock meanwhile could deadlock with takeCriticalError()
    // on the message thread.
    showStatusMessage (error);
    const std::lock_guard<std::mutex> sl (errorLock);
    criticalError = error;
}

void SampleDataImporter::reportDetail (const juce::String&)
{
}

juce::String SampleDataImporter::takeCriticalError()
{
    const std::lock_guard<std::mutex> sl (errorLock);
    // Taking the text also clears it, so an error from one run isn't shown again after the next.
    return std::exchange (criticalError, juce::String());
}

void SampleDataImporter::taskFinished()
{
    const auto error = takeCriticalError();

    // An error reported by the archiver comes before result, as it is more specific than the
    // general extraction message.
    if (error.isNotEmpty())
    {
        showMessageWindow ("Error during sample installation", error, 0);
        return;
    }

    if (result.failed())
    {
        showMessageWindow ("Error during sample installation", result.getErrorMessage(), 0);
        return;
    }

    // Said only now: the samples are in place, checked and linked. The
    // archive goes only now too.
    juce::String kept;

    // getArchiveParts() returns the complete list before the first deletion; it finds nothing once
    // the first file is gone. A part that can't be deleted is listed in the message and doesn't
    // undo the installation.
    if (getDeleteArchiveBox().getSelectedItemIndex() == 1)
        for (const auto& part : getArchiveParts (extractedArchive))
            if (! part.deleteFile())
                kept << "\n" << part.getFullPathName();

    showMessageWindow ("Samples imported", "All samples were imported successfully. Please relaunch the instrument."
                                               + (kept.isEmpty() ? juce::String() : "\n\nThese archive files could not be deleted:" + kept),
                       0);

    auto* files = mainController != nullptr ? dynamic_cast<FrontendHandler*> (mainController->getProjectFileHandler()) : nullptr;
    bool available = true;

    if (files != nullptr)
    {
        // The references are checked again first, so that areSamplesAvailable() answers for the
        // folder just linked and not for the state at the start.
        files->checkAllSampleReferences();
        available = files->areSamplesAvailable();

        if (available)
        {
            files->applySampleAvailability();

            // Maps that found no monolith at the start load again, so the instrument plays at once.
            Processor::Iterator<ModulatorSampler> it (mainController->getMainSynthChain());

            while (auto* sampler = it.getNextProcessor())
                sampler->reloadEmptySampleMapAsync();
        }
    }

    // The overlay may have been deleted during extraction; the safe pointer is then null and so is
    // the cast.
    if (auto* o = dynamic_cast<DeactiveOverlay*> (overlay.getComponent()))
    {
        o->setState (DeactiveOverlay::SamplesNotInstalled, false);
        // Without a project file handler available is still true, so this state is cleared too.
        o->setState (DeactiveOverlay::SamplesNotFound, ! available);
    }
}

} // namespace orva
