#pragma once

#include "engine/codec/ZorcArchiver.h"
#include "interface/dialogs/ModalBaseWindow.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace orva
{

class DeactiveOverlay;

/** The "Install Sample Archive" dialog: asks for the downloaded sample
    archive and a target folder, extracts the archive there on the dialog's
    worker, checks that the folder now holds the instrument's samples, then
    makes it the sample folder (the link written and read back). Only then
    does it say so, clear the overlay's missing-samples states and (when
    asked) delete the archive with all its parts. Any failure says which
    step failed and leaves the sample folder's link and the archive as they
    were. Message thread, but for runTask() and the archiver's reports.
*/
class SampleDataImporter : public DialogWindowWithBackgroundThread,
                           public zorc::ZorcArchiver::Listener,
                           private juce::Timer
{
public:
    /** Asks for a file or folder in a chooser with that title starting at
        start and hands the choice (a default File when cancelled) to
        chosen, then or later on the message thread; tests replace it. */
    using Chooser = std::function<void (const juce::String& title, const juce::File& start, bool folder,
                                        std::function<void (const juce::File&)> chosen)>;
    static void setChooser (Chooser chooser);

    /** Show it with showOnDesktop() once made. It asks for the archive, then
        for the folder, each after a message box; boxes and choosers open
        on later messages, above it, and fill in its selectors (a presenter
        and a test chooser may do it all before this returns). No loop
        runs here. The overlay (may be null) gets its states cleared. */
    SampleDataImporter (ModalBaseWindow* window, DeactiveOverlay* overlay);
    ~SampleDataImporter() override;

    bool canStartTask() override;
    void runTask() override;
    void taskFinished() override;

    void reportStatus (const juce::String& status) override;
    void reportDetail (const juce::String& detail) override;
    void reportError (const juce::String& error) override;

    /** The sample folder when it exists, else the application data's "Samples". */
    static juce::File getDefaultTargetFolder();

    /** The archive's first file and each part file after it that exists. */
    static juce::Array<juce::File> getArchiveParts (const juce::File& firstFile);

    /** Ok when folder holds the samples of one of the sample maps (each a
        map's tree) or there are none: every file the map names, and each
        channel file of a monolith map a codec file with samples. Otherwise
        what is missing or unreadable. Any thread. */
    static juce::Result checkSamples (const juce::File& folder, const std::vector<juce::ValueTree>& sampleMaps);

    juce::FilenameComponent& getArchiveSelector() noexcept { return archiveSelector; }
    juce::FilenameComponent& getFolderSelector() noexcept { return folderSelector; }
    juce::ComboBox& getOverwriteBox() { return *getComboBoxComponent ("overwrite"); }
    juce::ComboBox& getDeleteArchiveBox() { return *getComboBoxComponent ("deleteArchive"); }
    /** The total progress as its bar shows it. */
    double getTotalProgress() const noexcept { return shownTotalProgress; }

private:
    void askForArchive();
    void askForFolder();
    void showChoiceStatus();

    juce::String takeCriticalError();
    void timerCallback() override;

    ModalBaseWindow* window;
    juce::Component::SafePointer<juce::Component> overlay;
    MainController* mainController = nullptr;

    juce::Result result = juce::Result::ok();
    std::mutex errorLock;
    juce::String criticalError;

    juce::File archiveFile, extractedArchive, defaultFolder;
    juce::FilenameComponent archiveSelector, folderSelector;
    // Written by the archiver on the worker; copied for the bars by the timer.
    double fileProgress = 0.0, partProgress = 0.0, totalProgress = 0.0, shownTotalProgress = 0.0;
    juce::ProgressBar totalProgressBar { shownTotalProgress };

    // What the worker reads, copied on the message thread when OK starts it.
    juce::File taskArchive, taskFolder;
    int taskOverwriteMode = 0;
    std::vector<juce::ValueTree> taskSampleMaps; // copies of the instrument's loaded maps

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleDataImporter)
};

} // namespace orva
