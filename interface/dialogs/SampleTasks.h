#pragma once

#include "engine/codec/ZorcArchiver.h"
#include "interface/dialogs/ModalBaseWindow.h"

#include <map>
#include <mutex>

namespace orva
{

/** Writes a sample archive (".or1" and its parts) of the product's monoliths
    or of an expansion's samples, for the installer to extract. The controls
    are read on the message thread when OK is pressed; the samples are found,
    encoded and written on the dialog's worker. Errors end the task and are
    shown (with the run's log on the desktop as "ZORCLog.txt").
*/
class FileHandlerBase;

class SampleExportDialog : public DialogWindowWithBackgroundThread,
                           public zorc::ZorcArchiver::Listener
{
public:
    explicit SampleExportDialog (ModalBaseWindow* window);
    ~SampleExportDialog() override;

    /** The chosen expansion's name; empty for the product's own samples. Message thread. */
    juce::String getExpansionName() const;

    /** Where the archive goes: "<expansion>_Samples.or1", else
        "Tessaro_1_0_0_Samples.or1", in the chosen folder. Message thread. */
    juce::File getArchiveFile() const;

    /** Copies what the task reads from the controls, the expansion's sample
        references and the sample folder (message thread; OK does it). */
    void takeSettings();

    /** The archive's metadata as one line of JSON, from the taken settings. */
    juce::String getMetadata();

    /** The frames a monolith's entry holds: the end of its last sample in
        a loaded sample map (the file rounds it up to whole codec blocks, and
        the installer makes the same file again only from that length); its
        stored length when no map names it. From the taken settings. */
    juce::int64 getMonolithLength (const juce::File& monolith) const;

    /** The files to pack, sorted, from the taken settings; sets numFiles. */
    juce::Array<juce::File> getFileList();

    int getNumFiles() const noexcept { return numFiles.load(); }

    /** 0 to 1 over the whole export: encoding each file, then writing. Any thread. */
    double getTotalProgress() const noexcept { return totalProgress.load(); }

    /** The largest part of an archive for an index of the "split" box. */
    static juce::int64 getPartSize (int splitIndex) noexcept;

    /** The "Name" of the "ExpansionInfo" in an info file (XML, or a value
        tree in the framework's stream form), read within the info file
        limits; void when there is none or the file is refused. */
    static juce::var readInfoName (const juce::File& infoFile);

    bool canStartTask() override;
    void runTask() override;
    void taskFinished() override;

    void reportStatus (const juce::String& status) override;
    void reportDetail (const juce::String&) override {}
    void reportError (const juce::String& error) override;

    juce::String getLog();

    juce::FilenameComponent& getInfoFileSelector() noexcept { return infoFileSelector; }
    juce::FilenameComponent& getFolderSelector() noexcept { return folderSelector; }
    juce::ComboBox& getExpansionsBox() { return *getComboBoxComponent ("expansions"); }
    juce::ComboBox& getBitDepthBox() { return *getComboBoxComponent ("supportFull"); }
    juce::ComboBox& getSplitBox() { return *getComboBoxComponent ("split"); }

private:
    struct Settings
    {
        juce::String expansionName;
        bool expansionFound = false;
        juce::StringArray expansionReferences;
        juce::File expansionSamples, sampleFolder, infoFile, archiveFile;
        bool fullBitDepth = true;
        int split = -1;
        std::map<juce::String, juce::int64> monolithLengths; // by file name without extension
    };

    /** Each monolith's length from the loaded sample maps of the handler's pool. */
    static void addMonolithLengths (FileHandlerBase* handler, std::map<juce::String, juce::int64>& lengths);

    void writeArchive (const juce::Array<juce::File>& files);

    MainController* mainController = nullptr;
    juce::FilenameComponent infoFileSelector, folderSelector;
    Settings settings;

    std::mutex logLock;
    juce::String log, criticalError;
    bool archiveWritten = false;
    std::atomic<int> numFiles { 0 };
    std::atomic<double> totalProgress { 0.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleExportDialog)
};

//==============================================================================
/** Copies the samples that the loaded sample maps take from outside the
    sample folder into it, by file name. Each copy is written under a
    temporary name and renamed over the destination once complete, so a
    failed copy leaves the destination as it was. Runs on the dialog's
    worker; what could not be copied is shown at the end.
*/
class SampleCollectDialog : public DialogWindowWithBackgroundThread
{
public:
    explicit SampleCollectDialog (ModalBaseWindow* window);

    bool canStartTask() override;
    void runTask() override;
    void taskFinished() override;

    /** The files of the sample pool's references (the pool's thread: the message thread). */
    static juce::Array<juce::File> getSampleFiles (MainController* mc);

    /** Copies source into folder under its file name, via a temporary file;
        an error text when that fails, else empty. */
    static juce::String copyIntoFolder (const juce::File& source, const juce::File& folder);

    int getNumCopied() const noexcept { return numCopied; }
    const juce::StringArray& getFailures() const noexcept { return failures; }
    juce::ComboBox& getOptionsBox() { return *getComboBoxComponent ("options"); }

private:
    MainController* mainController = nullptr;
    bool collect = true;
    juce::Array<juce::File> files;    // taken when the task starts
    int numCopied = 0;
    juce::StringArray failures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleCollectDialog)
};

//==============================================================================
/** Lists or replaces the sample-map references of a module-tree preset. */
class SampleMapReferenceList
{
public:
    /** Walks node and everything below it. At each node that holds a
        "samplemap" child: strip turns its "SampleMap" path into the map's
        name as "SampleMapId" (a node without "SampleMap" stays as it is);
        collect adds the "SampleMap" text to references, or prints "Preset
        is already stripped!" at a node with "SampleMapId" and leaves out
        what is below it. Returns node's number of children. */
    int collectOrStrip (juce::ValueTree node, bool strip);

    /** The file name without extension of a path written on any system. */
    static juce::String getSampleMapId (const juce::String& path);

    juce::StringArray references;
};

} // namespace orva
