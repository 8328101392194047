#include "interface/dialogs/SampleTasks.h"

#include "engine/codec/TemporaryFiles.h"
#include "engine/codec/ZorcArchiveWriter.h"
#include "engine/files/Expansion.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/files/FileHandler.h"
#include "engine/files/Pool.h"
#include "engine/files/PoolCollection.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"

#include <filesystem>
#include <iostream>
#include <system_error>

namespace orva
{

namespace
{
const juce::String taskProductName ("Tessaro"), taskMakerName ("Quillory"), taskProductVersion ("1.0.0");

} // namespace

//==============================================================================
SampleExportDialog::SampleExportDialog (ModalBaseWindow* window)
    : DialogWindowWithBackgroundThread ("Export Samples"),
      infoFileSelector ("Info File", {}, true, false, false, "*.oxi", {}, "Choose the expansion's info file (optional)"),
      folderSelector ("Target Folder", {}, true, true, true, {}, {}, "Choose the folder for the archive")
{
    mainController = window != nullptr ? window->findMainController() : nullptr;

    juce::StringArray expansions ("No expansion");

    if (auto* handler = mainController != nullptr ? mainController->getExpansionHandler() : nullptr)
        for (int i = 0; i < handler->getNumExpansions(); ++i)
            if (auto* e = handler->getExpansion (i))
                expansions.add (e->getName());

    addComboBox ("expansions", expansions, "Expansion");
    getExpansionsBox().setSelectedItemIndex (0, juce::dontSendNotification);

    infoFileSelector.setSize (300, 24);
    addCustomComponent (&infoFileSelector);

    folderSelector.setCurrentFile (juce::File::getSpecialLocation (juce::File::userDesktopDirectory), false, juce::dontSendNotification);
    folderSelector.setSize (300, 24);
    addCustomComponent (&folderSelector);

    addComboBox ("supportFull", { "24 bit", "16 bit" }, "Bit depth");
    getBitDepthBox().setSelectedItemIndex (0, juce::dontSendNotification);
    addComboBox ("split", { "500 MB", "1 GB", "1.5 GB", "2 GB" }, "Split the archive into parts of");
    getSplitBox().setSelectedItemIndex (0, juce::dontSendNotification);

    addBasicComponents (true);
    showStatusMessage ("Choose the target folder and press OK");
}

SampleExportDialog::~SampleExportDialog()
{
    // The window lays out its custom components once more while it goes: these members go first.
    for (int i = getNumCustomComponents(); --i >= 0;)
        removeCustomComponent (i);
}

juce::String SampleExportDialog::getExpansionName() const
{
    auto* box = getComboBoxComponent ("expansions");

    if (box != nullptr && box->getSelectedItemIndex() != 0 && box->getNumItems() > 1)
        return box->getText();

    return {};
}

juce::File SampleExportDialog::getArchiveFile() const
{
    const auto expansion = getExpansionName();
    const auto name = expansion.isNotEmpty() ? expansion : taskProductName + "_" + taskProductVersion.replace (".", "_");
    return folderSelector.getCurrentFile().getChildFile (name + "_Samples.or1");
}

juce::int64 SampleExportDialog::getPartSize (int splitIndex) noexcept
{
    switch (splitIndex)
    {
        case 0: return 524288000;
        case 1: return 1048576000;
        case 2: return 1572864000;
        case 3: return 2097152000;
        default: return 1048576;
    }
}

void SampleExportDialog::takeSettings()
{
    Settings s;
    s.expansionName = getExpansionName();
    s.infoFile = infoFileSelector.getCurrentFileText().isNotEmpty() ? infoFileSelector.getCurrentFile() : juce::File();
    s.archiveFile = folderSelector.getCurrentFileText().isNotEmpty() ? getArchiveFile() : juce::File();
    s.fullBitDepth = getBitDepthBox().getSelectedItemIndex() == 0;
    s.split = getSplitBox().getSelectedItemIndex();
    s.sampleFolder = FrontendHandler::getSampleFolder();

    if (mainController != nullptr)
        addMonolithLengths (mainController->getProjectFileHandler(), s.monolithLengths);

    if (s.expansionName.isNotEmpty() && mainController != nullptr)
    {
        if (auto* handler = mainController->getExpansionHandler())
        {
            if (auto* e = handler->getExpansionFromName (s.expansionName))
            {
                s.expansionFound = true;
                s.expansionSamples = e->getFolderOfType (FileHandlerBase::Samples);
                addMonolithLengths (e, s.monolithLengths);

                if (auto* collection = e->getPoolCollection())
                    if (auto* pool = dynamic_cast<ModulatorSamplerSoundPool*> (collection->getDataPool (FileHandlerBase::Samples)))
                        s.expansionReferences = pool->getReferenceTextList();
            }
        }
    }

    settings = std::move (s);
}

void SampleExportDialog::addMonolithLengths (FileHandlerBase* handler, std::map<juce::String, juce::int64>& lengths)
{
    auto* collection = handler != nullptr ? handler->getPoolCollection() : nullptr;
    auto* maps = collection != nullptr ? collection->getSampleMapPool() : nullptr;

    if (maps == nullptr)
        return;

    for (int i = 0; i < maps->getNumLoadedFiles(); ++i)
    {
        const auto item = maps->getWeakItem (maps->getReference (i));
        const auto* map = item.getData();

        if (map == nullptr || ! map->isValid() || (int) map->getProperty ("SaveMode", 0) != 2)
            continue;

        juce::int64 end = 0;

        for (const auto& sample : *map)
            end = juce::jmax (end, (juce::int64) sample["MonolithOffset"] + (juce::int64) sample["MonolithLength"]);

        if (end > 0)
        {
            auto& length = lengths[map->getProperty ("ID").toString().replaceCharacter ('/', '_')];
            length = juce::jmax (length, end);
        }
    }
}

juce::int64 SampleExportDialog::getMonolithLength (const juce::File& monolith) const
{
    const auto found = settings.monolithLengths.find (monolith.getFileNameWithoutExtension());
    return found != settings.monolithLengths.end() ? found->second : -1;
}

juce::var SampleExportDialog::readInfoName (const juce::File& infoFile)
{
    if (! infoFile.existsAsFile() || infoFile.getSize() > Expansion::maxInfoFileBytes)
        return {};

    juce::MemoryBlock data;

    if (! infoFile.loadFileAsData (data) || data.getSize() == 0)
        return {};

    juce::ValueTree info;

    if (static_cast<const char*> (data.getData())[0] == '<')
    {
        // The reader hands back the "ExpansionInfo" child, or the root when it has none.
        info = Expansion::parseInfo (data.getData(), data.getSize());
    }
    else
    {
        ParseLimits limits;
        limits.maxBytes = (size_t) Expansion::maxInfoFileBytes;
        limits.maxDepth = Expansion::maxInfoDepth;
        limits.maxTrees = 4096;
        info = BoundedParsing::readValueTree (data.getData(), data.getSize(), limits).tree.getChildWithName ("ExpansionInfo");
    }

    return info.hasType ("ExpansionInfo") && info.hasProperty ("Name") ? info["Name"] : juce::var();
}

juce::String SampleExportDialog::getMetadata()
{
    auto* object = new juce::DynamicObject();
    juce::var metadata (object);
    object->setProperty ("Name", taskProductName);
    object->setProperty ("Version", taskProductVersion);
    object->setProperty ("Company", taskMakerName);

    if (settings.expansionName.isNotEmpty())
        object->setProperty ("Expansion", settings.expansionName);

    if (settings.infoFile.existsAsFile())
    {
        showStatusMessage ("Writing OXI name");
        object->setProperty ("OxiName", readInfoName (settings.infoFile));
    }

    object->setProperty ("BitDepth", settings.fullBitDepth ? 24 : 16);
    return juce::JSON::toString (metadata, true, 15);
}

juce::Array<juce::File> SampleExportDialog::getFileList()
{
    juce::Array<juce::File> files;

    if (settings.expansionName.isNotEmpty())
    {
        if (settings.expansionFound && settings.expansionSamples.isDirectory())
        {
            for (const auto& reference : settings.expansionReferences)
            {
                const auto brace = reference.indexOfChar ('}');
                const auto tail = brace >= 0 ? reference.substring (brace + 1) : reference;

                for (const auto& f : settings.expansionSamples.findChildFiles (juce::File::findFiles, false, tail.replace ("/", "_") + ".*"))
                    files.addIfNotAlreadyThere (f);
            }
        }
    }
    else if (settings.sampleFolder.isDirectory())
    {
        files = settings.sampleFolder.findChildFiles (juce::File::findFiles, false, "*.ch*");
    }

    if (files.size() >= 2)
        files.sort();

    numFiles = files.size();
    return files;
}

bool SampleExportDialog::canStartTask()
{
    takeSettings();
    return true;
}

void SampleExportDialog::runTask()
{
    {
        const std::lock_guard<std::mutex> sl (logLock);
        log.clear();
        criticalError.clear();
        archiveWritten = false;
    }

    reportStatus ("Collecting samples");

    if (settings.archiveFile == juce::File())
    {
        reportError ("No folder for the archive was chosen");
        return;
    }

    const auto files = getFileList();

    if (threadShouldExit())
        return;

    if (files.isEmpty())
    {
        reportError (settings.expansionName.isNotEmpty()
                         ? "No samples of the expansion " + settings.expansionName.quoted() + " were found"
                         : "No samples were found in the sample folder " + settings.sampleFolder.getFullPathName().quoted());
        return;
    }

    reportStatus ("Exporting");

    try
    {
        writeArchive (files);
        const std::lock_guard<std::mutex> sl (logLock);
        archiveWritten = true;
    }
    catch (const zorc::ArchiveWriteCancelled&)
    {
    }
    catch (const std::exception& e)
    {
        reportError (juce::String (e.what()));
    }
}

void SampleExportDialog::writeArchive (const juce::Array<juce::File>& files)
{
    const auto archive = settings.archiveFile;

    if (! archive.getParentDirectory().isDirectory() && ! archive.getParentDirectory().createDirectory())
        throw std::runtime_error (("Can't create the folder " + archive.getParentDirectory().getFullPathName()).toStdString());

    zorc::ArchiveSpec spec;
    spec.metadata = getMetadata();
    spec.maxPartBytes = getPartSize (settings.split);

    if (settings.infoFile.existsAsFile())
    {
        if (settings.infoFile.getSize() > Expansion::maxInfoFileBytes)
            throw std::runtime_error (("The info file " + settings.infoFile.getFullPathName() + " is larger than "
                                       + BoundedParsing::describeSize ((size_t) Expansion::maxInfoFileBytes)).toStdString());

        if (! settings.infoFile.loadFileAsData (spec.header))
            throw std::runtime_error (("Can't read " + settings.infoFile.getFullPathName()).toStdString());
    }

    // Encoding takes a share of the total for each file, writing the archive one more.
    const auto numSteps = (double) files.size() + 1.0;
    zorc::TemporaryFiles temporaries;

    for (int i = 0; i < files.size(); ++i)
    {
        const auto& f = files.getReference (i);
        reportStatus ("Encoding " + f.getFileName());

        const auto flac = archive.getSiblingFile (archive.getFileNameWithoutExtension() + "_" + juce::String (i) + ".flac.tmp")
                              .getNonexistentSibling (false);
        temporaries.files.add (flac);

        zorc::encodeMonolithAsFlac (f, flac, getMonolithLength (f), [&] (double done)
                                    {
                                        progress = done;
                                        totalProgress = ((double) i + done) / numSteps;
                                        return ! threadShouldExit();
                                    });

        spec.entries.push_back ({ f.getFileName(), flac, f.getLastModificationTime() });
    }

    reportStatus ("Writing " + archive.getFileName());

    const auto parts = zorc::writeArchive (spec, archive, [&] (double done)
                                           {
                                               progress = done;
                                               totalProgress = ((double) files.size() + done) / numSteps;
                                               return ! threadShouldExit();
                                           });

    reportStatus (juce::String (files.size()) + " files exported into " + juce::String (parts.size()) + " archive files");
}

void SampleExportDialog::reportStatus (const juce::String& status)
{
    {
        const std::lock_guard<std::mutex> sl (logLock);
        log << status << "\n";
    }

    showStatusMessage (status);
}

void SampleExportDialog::reportError (const juce::String& error)
{
    const std::lock_guard<std::mutex> sl (logLock);
    criticalError = error;
    log << "CRITICAL ERROR: " << error;
}

juce::String SampleExportDialog::getLog()
{
    const std::lock_guard<std::mutex> sl (logLock);
    return log;
}

void SampleExportDialog::taskFinished()
{
    juce::String error, text;
    bool written = false;

    {
        const std::lock_guard<std::mutex> sl (logLock);
        error = criticalError;
        text = log;
        written = archiveWritten;
    }

    if (error.isEmpty() && ! written)
        error = "The archive was not written";

    if (error.isNotEmpty())
    {
        showMessageWindow ("Export Error", error, 3);
        const auto logFile = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("ZORCLog.txt");
        if (auto r = WholeFileWriter::writeText (logFile, text, true); r.failed())
            juce::Logger::writeToLog ("The export's log was not written: " + r.getErrorMessage());
        return;
    }

    showMessageWindow ("Samples successfully exported", "All samples were exported without errors", 0);
}

//==============================================================================
SampleCollectDialog::SampleCollectDialog (ModalBaseWindow* window)
    : DialogWindowWithBackgroundThread ("Collect Samples")
{
    mainController = window != nullptr ? window->findMainController() : nullptr;
    addComboBox ("options", { "Copy outside samples into the sample folder", "Copy nothing" }, "Samples");
    getOptionsBox().setSelectedItemIndex (0, juce::dontSendNotification);
    addBasicComponents (true);
    showStatusMessage ("Press OK to copy the samples");
}

bool SampleCollectDialog::canStartTask()
{
    collect = getOptionsBox().getSelectedItemIndex() == 0;

    // Read here: the pool is the message thread's, not the worker's.
    files = collect ? getSampleFiles (mainController) : juce::Array<juce::File>();
    return true;
}

juce::Array<juce::File> SampleCollectDialog::getSampleFiles (MainController* mc)
{
    juce::Array<juce::File> files;

    if (auto* pool = ModulatorSamplerSoundPool::getProjectPool (mc))
    {
        for (int i = 0; i < pool->getNumLoadedFiles(); ++i)
        {
            const auto ref = pool->getReference (i);

            if (ref.isValid() && ! ref.isEmbeddedReference() && ref.getFile() != juce::File())
                files.addIfNotAlreadyThere (ref.getFile());
        }
    }

    return files;
}

juce::String SampleCollectDialog::copyIntoFolder (const juce::File& source, const juce::File& folder)
{
    const auto destination = folder.getChildFile (source.getFileName());

    if (destination == source)
        return {};

    if (! source.existsAsFile())
        return "it isn't a file";

    if (destination.isDirectory())
        return destination.getFullPathName() + " is a folder";

    if (juce::FileInputStream in (source); in.failedToOpen())
        return "can't read it: " + in.getStatus().getErrorMessage();

    // Copied beside the destination, which it replaces in one step once complete.
    if (auto r = WholeFileWriter::copyFile (source, destination); r.failed())
        return r.getErrorMessage();

    return {};
}

void SampleCollectDialog::runTask()
{
    numCopied = 0;
    failures.clear();
    showStatusMessage ("Copying samples");

    if (! collect)
        return;

    const auto sampleFolder = FrontendHandler::getSampleFolder();

    if (! sampleFolder.isDirectory())
    {
        if (! files.isEmpty())
            failures.add ("There is no sample folder to copy the samples into");

        return;
    }

    // One file of each name: a second one of the same name would replace the first copy.
    juce::StringArray copiedNames;

    for (int i = 0; i < files.size(); ++i)
    {
        if (threadShouldExit())
            return;

        const auto& f = files.getReference (i);

        if (! f.isAChildOf (sampleFolder))
        {
            showStatusMessage ("Copying " + f.getFullPathName() + " to project folder");
            juce::String error;

            if (! f.existsAsFile())
                error = "it doesn't exist";
            else if (copiedNames.contains (f.getFileName()))
                error = "another sample named " + f.getFileName().quoted() + " was copied already";
            else
                error = copyIntoFolder (f, sampleFolder);

            if (error.isEmpty())
            {
                copiedNames.add (f.getFileName());
                ++numCopied;
            }
            else
            {
                failures.add (f.getFullPathName() + ": " + error);
            }
        }

        progress = (double) (i + 1) / (double) files.size();
    }
}

void SampleCollectDialog::taskFinished()
{
    auto message = juce::String (numCopied) + " samples copied";

    if (! failures.isEmpty())
        message << "\n\nNot copied:\n" << failures.joinIntoString ("\n");

    showMessageWindow ("Collecting finished", message, failures.isEmpty() ? 0 : 3);
}

//==============================================================================
juce::String SampleMapReferenceList::getSampleMapId (const juce::String& path)
{
    const auto name = path.substring (juce::jmax (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/')) + 1);
    const auto dot = name.lastIndexOfChar ('.');
    return dot > 0 ? name.substring (0, dot) : name;
}

int SampleMapReferenceList::collectOrStrip (juce::ValueTree node, bool strip)
{
    // Depth first with a list of its own: a preset may nest deeper than the stack allows.
    std::vector<juce::ValueTree> toVisit { node };

    while (! toVisit.empty())
    {
        auto n = std::move (toVisit.back());
        toVisit.pop_back();

        if (n.getChildWithName ("samplemap").isValid())
        {
            if (strip)
            {
                if (n.hasProperty ("SampleMap"))
                {
                    n.setProperty ("SampleMapId", getSampleMapId (n["SampleMap"].toString()), nullptr);
                    n.removeProperty ("SampleMap", nullptr);
                }
            }
            else
            {
                if (n.hasProperty ("SampleMapId"))
                {
                    std::cout << "Preset is already stripped!" << std::endl;
                    continue;
                }

                references.add (n["SampleMap"].toString());
            }
        }

        for (int i = n.getNumChildren(); --i >= 0;)
            toVisit.push_back (n.getChild (i));
    }

    return node.getNumChildren();
}

} // namespace orva
