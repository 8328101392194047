// The sample installer opened from the overlay of an editor without samples,
// on an X display of its own: a click on "Install Samples" (xdotool) opens
// it, installing a small archive of the piano's monoliths hides the overlay,
// deletes every part when asked and the piano plays; a damaged archive shows
// the extraction's error and changes nothing.

#include <gtest/gtest.h>

#include "interface/look/DeactiveOverlay.h"
#include "interface/dialogs/SampleDataImporter.h"
#include "engine/files/FileHandler.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/presets/UserPresetFiles.h"
#include "engine/presets/UserPresetHandler.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/codec/ZorcArchiveWriter.h"
#include "tests/engine/codec/CodecTestHelpers.h"
#include "tests/FileOpenHold.h"
#include "tests/MessageLoop.h"
#include "tests/PeakFrequency.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScopedSmallDisk.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva
{
namespace
{

/** A small archive of one stereo sine entry, in two parts. */
juce::Array<juce::File> writeSmallArchive (const juce::File& folder, const juce::String& entryName = "Piano.ch1",
                                           juce::Time entryTime = juce::Time::getCurrentTime())
{
    std::vector<std::vector<int16_t>> channels (2, std::vector<int16_t> (44100));

    for (size_t i = 0; i < channels[0].size(); ++i)
        channels[0][i] = channels[1][i] = (int16_t) (8000.0 * std::sin (0.06 * (double) i));

    const auto flac = folder.getChildFile ("sine.flac");
    zorc::writeFlacFile (channels, 44100, flac);
    zorc::ArchiveSpec spec;
    spec.entries.push_back ({ entryName, flac, entryTime });
    spec.maxPartBytes = flac.getSize() / 2;
    return zorc::writeArchive (spec, folder.getChildFile ("Small.or1"));
}

juce::Button* button (juce::Component& dialog, const juce::String& name)
{
    for (auto* c : dialog.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (c))
            if (b->getButtonText() == name)
                return b;

    return nullptr;
}

class SampleInstaller : public ::testing::Test
{
protected:
    SampleInstaller()
    {
        setMessageWindowPresenter ([this] (const juce::String& title, const juce::String& message, int)
                                   {
                                       boxes.add (title);
                                       boxTexts.add (message);
                                   });
        SampleDataImporter::setChooser ([this] (const juce::String& title, const juce::File&, bool folder,
                                                std::function<void (const juce::File&)> chosen)
                                        {
                                            boxes.add (title);
                                            chosen (folder ? targetFolder : chosenArchive);
                                        });

        processor.reset (createProcessorFromEmbeddedData());
        processor->setNonRealtime (true);
        processor->prepareToPlay (rate, block);
        editor = std::make_unique<FrontendProcessorEditor> (*processor, [] { return FrontendProcessorEditor::DisplayInfo(); });
        overlay = editor->getDeactiveOverlay();
        test::makeWindowManagerAtoms();
        shown = std::make_unique<test::OnDesktop> (*editor, juce::Point<int> (0, 0));
    }

    ~SampleInstaller() override
    {
        if (auto* left = findInstaller())
            left->destroy();

        shown = nullptr;
        editor = nullptr;
        processor = nullptr;
        SampleDataImporter::setChooser ({});
        setMessageWindowPresenter ({});
    }

    /** The parts of the build's piano archive, hard-linked into the application-data folder. */
    juce::Array<juce::File> linkPianoArchive()
    {
        juce::Array<juce::File> links;
        const auto downloads = appData.getFolder().getChildFile ("Downloads");
        downloads.createDirectory();

        for (const auto& part : SampleDataImporter::getArchiveParts (juce::File (OV_INSTRUMENT_ARCHIVE)))
        {
            const auto link = downloads.getChildFile (part.getFileName());
            std::error_code error;
            std::filesystem::create_hard_link (part.getFullPathName().toStdString(), link.getFullPathName().toStdString(), error);
            EXPECT_FALSE (error) << error.message();
            links.add (link);
        }

        return links;
    }

    /** The installer shown in the editor, or in a window of its own when it is larger. */
    SampleDataImporter* findInstaller() const
    {
        if (auto* shownInEditor = editor != nullptr ? dynamic_cast<SampleDataImporter*> (editor->getModalComponent()) : nullptr)
            return shownInEditor;

        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* own = dynamic_cast<SampleDataImporter*> (juce::Desktop::getInstance().getComponent (i)))
                return own;

        return nullptr;
    }

    SampleDataImporter* waitForInstaller()
    {
        SampleDataImporter* importer = nullptr;
        test::pumpUntil ([&] { return (importer = findInstaller()) != nullptr; }, 10000);
        return importer;
    }

    /** From the screen, or painted when the component has a window of its own. */
    void saveScreenshot (juce::Component& c, const juce::String& name, bool fromScreen)
    {
        test::pump (300);
        const auto image = fromScreen ? test::captureComponent (c) : c.createComponentSnapshot (c.getLocalBounds());
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** Level and pitch of note 60, past its attack. */
    void playMiddleC (float& rms, double& pitch)
    {
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        std::vector<float> out;

        for (int b = 0; b < (int) (0.6 * rate) / block; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            midi.clear();

            if (b >= 4)
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }

        double sum = 0.0;

        for (auto s : out)
            sum += (double) s * s;

        rms = (float) std::sqrt (sum / (double) out.size());
        pitch = test::peakFrequency (out.data(), out.size(), rate, 261.63, 60.0);
    }

    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    test::ScopedAppDataFolder appData { "installer" };
    std::unique_ptr<FrontendProcessor> processor;
    std::unique_ptr<FrontendProcessorEditor> editor;
    std::unique_ptr<test::OnDesktop> shown;
    DeactiveOverlay* overlay = nullptr;
    juce::StringArray boxes, boxTexts;
    juce::File chosenArchive, targetFolder;
};

TEST_F (SampleInstaller, InstallingFromTheOverlayHidesItDeletesEveryPartAndThePianoPlays)
{
    const auto parts = linkPianoArchive();
    ASSERT_GE (parts.size(), 2) << "the archive should come in parts";
    chosenArchive = parts[0];
    targetFolder = appData.getFolder().getChildFile ("Installed Piano");
    ASSERT_TRUE (targetFolder.createDirectory());

    // Without samples the overlay covers the interface and asks to install them.
    ASSERT_TRUE (overlay->isVisible());
    EXPECT_TRUE (overlay->isStateSet (DeactiveOverlay::SamplesNotInstalled));
    EXPECT_TRUE (overlay->isStateSet (DeactiveOverlay::SamplesNotFound));
    EXPECT_TRUE (overlay->getInstallButton().isShowing());
    EXPECT_TRUE (overlay->getInstallButton().isEnabled());
    saveScreenshot (*editor, "sample-installer-overlay.png", true);

    const auto centre = overlay->getInstallButton().getScreenBounds().getCentre();
    ASSERT_TRUE (test::xdotool ({ "mousemove", juce::String (centre.x), juce::String (centre.y), "click", "1" }));

    auto* importer = waitForInstaller();
    ASSERT_NE (importer, nullptr) << "no installer after the click";
    EXPECT_EQ (boxes, juce::StringArray ({ "Choose the Sample Archive", "Choose the Sample Archive",
                                           "Choose the Sample location folder", "Choose the Sample location folder" }));
    EXPECT_EQ (boxTexts[0], "Please select the Tessaro Resources 1.0.0.or1 file that you've downloaded");
    EXPECT_EQ (importer->getArchiveSelector().getCurrentFile(), chosenArchive);
    EXPECT_EQ (importer->getFolderSelector().getCurrentFile(), targetFolder);
    EXPECT_EQ (importer->getDeleteArchiveBox().getText(), "No");
    EXPECT_EQ (importer->getOverwriteBox().getText(), "Overwrite if newer");
    EXPECT_EQ (importer->getTextEditor ("state")->getText(), "Press OK to extract the samples");
    saveScreenshot (*importer, "sample-installer-dialog.png", ! importer->isOnDesktop());

    importer->getDeleteArchiveBox().setSelectedItemIndex (1, juce::dontSendNotification);
    juce::WeakReference<DialogWindowWithBackgroundThread> weak (importer);
    boxes.clear();
    button (*importer, "OK")->triggerClick();
    // Extracting, checking and flushing the whole piano: minutes under a
    // thread checker on two cores.
    ASSERT_TRUE (test::pumpUntil ([&] { return weak == nullptr; }, 600000)) << "the extraction didn't end";

    EXPECT_EQ (boxes, juce::StringArray ("Samples imported"));
    EXPECT_EQ (FrontendHandler::getSampleFolder(), targetFolder);

    // Every monolith is there as built, both states have gone and with them the overlay.
    for (const auto& m : juce::File (OV_INSTRUMENT_SAMPLES).findChildFiles (juce::File::findFiles, false, "*.ch*"))
        EXPECT_TRUE (targetFolder.getChildFile (m.getFileName()).existsAsFile()) << m.getFileName();

    EXPECT_EQ (overlay->getCurrentState(), -1);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! overlay->isVisible(); }, 5000));

    for (const auto& part : parts)
        EXPECT_FALSE (part.exists()) << part.getFileName() << " was kept";

    // The piano's map, which found no monolith at the start, loads again.
    Processor::Iterator<ModulatorSampler> it (processor->getMainSynthChain());
    auto* piano = it.getNextProcessor();
    ASSERT_NE (piano, nullptr);
    auto& samples = processor->getSampleManager();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! samples.isProcessorPending (piano) && ! samples.isPreloading()
                                               && piano->getNumSounds() > 0; }, 60000));

    // The piano plays at once, at its pitch.
    float rms = 0.0f;
    double pitch = 0.0;
    playMiddleC (rms, pitch);
    EXPECT_GT (rms, 0.005f);
    EXPECT_LT (std::abs (1200.0 * std::log2 (pitch / 261.63)), 25.0) << pitch << " Hz";
}

/** A folder nothing can be written into, also for the super-user (the
    immutable flag, where the file system has it); undone when it goes. */
struct ReadOnlyFolder
{
    explicit ReadOnlyFolder (const juce::File& f) : folder (f)
    {
        ::chmod (folder.getFullPathName().toRawUTF8(), 0555);

        if (writable())
        {
            const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
            int flags = 0;

            if (fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
            {
                flags |= FS_IMMUTABLE_FL;
                immutable = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
            }

            if (fd >= 0)
                ::close (fd);
        }

        readOnly = ! writable();
    }

    ~ReadOnlyFolder()
    {
        if (immutable)
        {
            const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
            int flags = 0;

            if (fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
            {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl (fd, FS_IOC_SETFLAGS, &flags);
            }

            if (fd >= 0)
                ::close (fd);
        }

        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

    bool writable() const
    {
        const auto probe = folder.getChildFile ("probe");

        if (! probe.replaceWithText ("x"))
            return false;

        probe.deleteFile();
        return true;
    }

    juce::File folder;
    bool immutable = false, readOnly = false;
};

/** The extraction held where it opens the archive's second part (inside
    the open) until its worker is asked to exit; the messages go on meanwhile. */
struct HeldAtSecondPart
{
    explicit HeldAtSecondPart (const juce::File& secondPart) : hold (secondPart) {}

    bool waitUntilHeld() { return test::pumpUntil ([this] { return hold.wasHeld(); }, 60000); }

    /** The worker goes on once it was asked to exit (by Cancel, or by the window's close). */
    void releaseOnExitOf (juce::Thread* worker)
    {
        hold.releaseWhen ([worker] { return worker != nullptr && worker->threadShouldExit(); });
    }

    test::FileOpenHold hold;
};

// Failures leave what was there: no monolith, complete or not, nor a
// temporary file in the target, the sample folder linked before and every part
// of the archive (though asked to delete it); an error shows the
// extraction's own text under "Error during sample installation", a Cancel
// halfway shows nothing.
TEST_F (SampleInstaller, AFailedOrCancelledInstallKeepsTheOldLinkAndTheArchive)
{
    enum class Fault { truncatedPart, escapingName, readOnlyTarget, cancelHalfway };

    struct Case
    {
        const char* name;
        Fault fault;
        const char* error; // the box's text; null: no box
    };

    const Case cases[] = {
        { "the second part cut in its data", Fault::truncatedPart, "Read error" },
        { "an entry named ../Piano.ch1", Fault::escapingName,
          "Refused the archive entry \"../Piano.ch1\": it would be written outside the target folder" },
        { "a target nothing can be written into", Fault::readOnlyTarget, "File write error for TmpFlac.flac: Can't write " },
        { "Cancel while the second part opens", Fault::cancelHalfway, nullptr },
    };

    int row = 0;
    juce::String skipped;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto work = appData.getFolder().getChildFile ("case " + juce::String (row++));
        const auto downloads = work.getChildFile ("Downloads");
        ASSERT_TRUE (downloads.createDirectory());

        const auto oldFolder = work.getChildFile ("Old Samples");
        ASSERT_TRUE (oldFolder.createDirectory());
        FrontendHandler::setSampleFolder (oldFolder);
        ASSERT_EQ (FrontendHandler::getSampleFolder(), oldFolder);

        const auto parts = writeSmallArchive (downloads, c.fault == Fault::escapingName ? "../Piano.ch1" : "Piano.ch1");
        ASSERT_GE (parts.size(), 2);

        if (c.fault == Fault::truncatedPart)
        {
            juce::MemoryBlock data;
            ASSERT_TRUE (parts[1].loadFileAsData (data));
            data.setSize (data.getSize() / 2);
            ASSERT_TRUE (parts[1].replaceWithData (data.getData(), data.getSize()));
        }

        chosenArchive = parts[0];
        targetFolder = work.getChildFile ("Piano").getChildFile ("Samples");
        ASSERT_TRUE (targetFolder.createDirectory());

        std::unique_ptr<ReadOnlyFolder> readOnly;

        if (c.fault == Fault::readOnlyTarget)
        {
            readOnly = std::make_unique<ReadOnlyFolder> (targetFolder);

            if (! readOnly->readOnly)
            {
                ADD_FAILURE() << "no folder here can be made read-only";
                continue;
            }
        }

        std::unique_ptr<HeldAtSecondPart> held;

        if (c.fault == Fault::cancelHalfway)
        {
            held = std::make_unique<HeldAtSecondPart> (parts[1]);

            if (! held->hold.isAvailable())
            {
                skipped << c.name << ": " << held->hold.getSkipReason() << "\n";
                continue;
            }
        }

        auto* importer = new SampleDataImporter (editor.get(), overlay);
        importer->showOnDesktop (editor.get());
        ASSERT_EQ (findInstaller(), importer);
        importer->getDeleteArchiveBox().setSelectedItemIndex (1, juce::dontSendNotification);

        juce::WeakReference<DialogWindowWithBackgroundThread> weak (importer);
        boxes.clear();
        boxTexts.clear();
        button (*importer, "OK")->triggerClick();

        if (held != nullptr)
        {
            ASSERT_TRUE (held->waitUntilHeld());
            EXPECT_TRUE (test::pumpUntil ([&] { return importer->getTotalProgress() > 0.0; }, 10000));
            EXPECT_LT (importer->getTotalProgress(), 1.0);
            held->releaseOnExitOf (importer->getWorker());
            button (*importer, "Cancel")->triggerClick();
        }

        ASSERT_TRUE (test::pumpUntil ([&] { return weak == nullptr; }, 60000));
        test::pump (200);

        if (c.error != nullptr)
        {
            EXPECT_EQ (boxes, juce::StringArray ("Error during sample installation"));
            EXPECT_TRUE (boxTexts[0].startsWith (c.error)) << boxTexts[0];
        }
        else
        {
            EXPECT_TRUE (boxes.isEmpty()) << boxes.joinIntoString (", ");
        }

        readOnly = nullptr;
        EXPECT_TRUE (targetFolder.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
        EXPECT_FALSE (targetFolder.getParentDirectory().getChildFile ("Piano.ch1").exists());
        EXPECT_EQ (FrontendHandler::getSampleFolder(), oldFolder);
        EXPECT_TRUE (overlay->isStateSet (DeactiveOverlay::SamplesNotInstalled));
        EXPECT_TRUE (overlay->isVisible());

        for (const auto& part : parts)
            EXPECT_TRUE (part.existsAsFile()) << part.getFileName();
    }

    if (skipped.isNotEmpty())
        GTEST_SKIP() << skipped;
}

/** The application-data folder ($OV_APP_DATA_DIR) on a disk of its own, a
    30 MB tmpfs, while it lives; not mounted where mounting is refused. */
struct AppDataOnSmallDisk
{
    AppDataOnSmallDisk()
    {
        if (const char* p = std::getenv ("OV_APP_DATA_DIR"))
            previous = p;

        if (disk.isMounted())
            setenv ("OV_APP_DATA_DIR", disk.getFolder().getFullPathName().toRawUTF8(), 1);
    }

    ~AppDataOnSmallDisk()
    {
        setenv ("OV_APP_DATA_DIR", previous.toRawUTF8(), 1);
    }

    test::ScopedSmallDisk disk { "full_appdata" };
    juce::String previous;
};

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData (m);
    return m;
}

// The installer on a full disk, once as the application-data folder (the
// samples extract, the link can't be written) and once as the sample target
// (the extraction runs out of room): the closing box says what failed and
// why, the link and every part of the archive (though asked to delete it)
// stay byte for byte, and nothing half written is left.
TEST_F (SampleInstaller, AFullDiskShowsTheFailureAndKeepsTheLinkAndTheArchive)
{
    struct Case
    {
        const char* name;
        bool appDataFull; // otherwise the target
        const char* step; // the box's text holds it, and that the disk is full
    };

    const Case cases[] = {
        { "the application-data folder", true, "the sample folder could not be set" },
        { "the sample folder", false, "File write error" },
    };

    int row = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto work = appData.getFolder().getChildFile ("full " + juce::String (row++));
        const auto downloads = work.getChildFile ("Downloads");
        ASSERT_TRUE (downloads.createDirectory());
        const auto oldFolder = work.getChildFile ("Old Samples");
        ASSERT_TRUE (oldFolder.createDirectory());

        std::unique_ptr<AppDataOnSmallDisk> fullAppData;
        std::unique_ptr<test::ScopedSmallDisk> fullTarget;

        if (c.appDataFull)
        {
            fullAppData = std::make_unique<AppDataOnSmallDisk>();

            if (! fullAppData->disk.isMounted())
                GTEST_SKIP() << fullAppData->disk.getSkipReason();
        }
        else
        {
            fullTarget = std::make_unique<test::ScopedSmallDisk> ("full_samples");

            if (! fullTarget->isMounted())
                GTEST_SKIP() << fullTarget->getSkipReason();
        }

        ASSERT_TRUE (FrontendHandler::setSampleFolder (oldFolder).wasOk());
        const auto link = FrontendHandler::getSampleFolderLinkFile();
        const auto linkBytes = bytesOf (link);
        ASSERT_GT (linkBytes.getSize(), 0u);

        // a small archive fits anywhere; the piano's 400 MB don't fit into 30
        const auto parts = c.appDataFull ? writeSmallArchive (downloads) : linkPianoArchive();
        ASSERT_GE (parts.size(), 2);
        std::vector<juce::MemoryBlock> partBytes;

        if (c.appDataFull)
            for (const auto& part : parts)
                partBytes.push_back (bytesOf (part));

        juce::Array<juce::int64> partSizes;

        for (const auto& part : parts)
            partSizes.add (part.getSize());

        chosenArchive = parts[0];
        targetFolder = c.appDataFull ? work.getChildFile ("Piano Samples") : fullTarget->getFolder().getChildFile ("Samples");
        ASSERT_TRUE (targetFolder.createDirectory());

        if (fullAppData != nullptr)
            ASSERT_TRUE (fullAppData->disk.fill());

        auto* importer = new SampleDataImporter (editor.get(), overlay);
        importer->showOnDesktop (editor.get());
        importer->getDeleteArchiveBox().setSelectedItemIndex (1, juce::dontSendNotification);
        juce::WeakReference<DialogWindowWithBackgroundThread> weak (importer);
        boxes.clear();
        boxTexts.clear();
        button (*importer, "OK")->triggerClick();
        ASSERT_TRUE (test::pumpUntil ([&] { return weak == nullptr; }, 600000)) << "the installer didn't end";
        test::pump (200);

        ASSERT_EQ (boxes, juce::StringArray ("Error during sample installation"));
        EXPECT_TRUE (boxTexts[0].contains (c.step)) << boxTexts[0];
        EXPECT_TRUE (boxTexts[0].contains ("the disk is full")) << boxTexts[0];

        if (c.appDataFull)
            EXPECT_TRUE (boxTexts[0].contains (link.getFullPathName())) << boxTexts[0];

        EXPECT_EQ (bytesOf (link), linkBytes);
        EXPECT_EQ (FrontendHandler::getSampleFolder(), oldFolder);
        EXPECT_TRUE (overlay->isVisible());

        for (int i = 0; i < parts.size(); ++i)
        {
            ASSERT_TRUE (parts[i].existsAsFile()) << parts[i].getFileName();
            EXPECT_EQ (parts[i].getSize(), partSizes[i]);

            if (c.appDataFull)
                EXPECT_EQ (bytesOf (parts[i]), partBytes[(size_t) i]) << parts[i].getFileName();
        }

        // nothing half written in the full folder
        if (fullTarget != nullptr)
            EXPECT_TRUE (targetFolder.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
        else
            for (const auto& f : link.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*"))
                EXPECT_EQ (f.getFileName(), ".filler");
    }
}

// Settings and the current user preset saved while the application-data
// folder's disk is full: each file keeps its bytes and a box says it was
// not saved, with the reason.
TEST_F (SampleInstaller, SettingsAndAPresetSavedOnAFullDiskKeepTheirBytesAndSaySo)
{
    AppDataOnSmallDisk full;

    if (! full.disk.isMounted())
        GTEST_SKIP() << full.disk.getSkipReason();

    const auto settings = GlobalSettingManager::getGlobalSettingsFile();
    ASSERT_TRUE (processor->saveSettingsAsXml().wasOk());
    const auto preset = FrontendHandler::getUserPresetFolder().getChildFile ("Mine.preset");
    ASSERT_TRUE (UserPresetFiles::savePresetFile (processor->getMainSynthChain(), preset, true).wasOk());
    ASSERT_EQ (processor->getUserPresetHandler().getCurrentFile(), preset);

    const auto settingsBytes = bytesOf (settings), presetBytes = bytesOf (preset);
    ASSERT_GT (settingsBytes.getSize(), 0u);
    ASSERT_GT (presetBytes.getSize(), 0u);
    ASSERT_TRUE (full.disk.fill());

    juce::StringArray questions;
    setYesNoWindowPresenter ([&questions] (const juce::String& title, const juce::String&, int)
                             {
                                 questions.add (title);
                                 return true;
                             });

    boxes.clear();
    boxTexts.clear();
    processor->setDiskModeSetting (processor->getDiskModeSetting() == 0 ? 1 : 0);
    ASSERT_TRUE (test::pumpUntil ([&] { return boxes.contains ("Settings not saved"); }, 10000)) << boxes.joinIntoString (", ");
    EXPECT_TRUE (boxTexts[boxes.indexOf ("Settings not saved")].contains ("the disk is full"));
    EXPECT_EQ (bytesOf (settings), settingsBytes);

    // what the header's disk does: save over the current preset, asking first
    ASSERT_TRUE (processor->getUserPresetHandler().saveNamedPresetLater ({}).wasOk());
    ASSERT_TRUE (test::pumpUntil ([&] { return boxes.contains ("Can't save the preset"); }, 10000)) << boxes.joinIntoString (", ");
    setYesNoWindowPresenter ({});
    EXPECT_EQ (questions.size(), 1);
    EXPECT_TRUE (boxTexts[boxes.indexOf ("Can't save the preset")].contains ("the disk is full"));
    EXPECT_EQ (bytesOf (preset), presetBytes);
    EXPECT_EQ (processor->getUserPresetHandler().getCurrentFile(), preset);

    for (const auto& f : full.disk.getFolder().findChildFiles (juce::File::findFiles, true, ".*"))
        EXPECT_EQ (f.getFileName(), ".filler") << "left: " << f.getFullPathName();
}

// "Overwrite existing samples" against the time of the file already there:
// replaced only when the archive's is newer, never, or always.
TEST_F (SampleInstaller, OverwriteModesFollowTheFileTimes)
{
    struct Case
    {
        int mode;              // the box's item
        int archiveHours;      // the archive's entry against the file's time
        bool replaced;
    };

    const Case cases[] = {
        { 0, +1, true }, { 0, -1, false },   // "Overwrite if newer"
        { 1, +1, false }, { 1, -1, false },  // "Leave existing files"
        { 2, +1, true }, { 2, -1, true },    // "Force overwrite"
    };

    const auto fileTime = juce::Time::getCurrentTime() - juce::RelativeTime::days (2);
    int row = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + juce::String (c.mode) + ", archive " + juce::String (c.archiveHours) + " h");
        const auto work = appData.getFolder().getChildFile ("case " + juce::String (row++));
        ASSERT_TRUE (work.createDirectory());
        const auto parts = writeSmallArchive (work, "Piano.ch1", fileTime + juce::RelativeTime::hours (c.archiveHours));

        chosenArchive = parts[0];
        targetFolder = work.getChildFile ("Samples");
        ASSERT_TRUE (targetFolder.createDirectory());
        // samples of their own, which the installer's check takes as the piano's
        const auto existing = targetFolder.getChildFile ("Piano.ch1");
        const auto before = zorc::test::encode (zorc::test::makeMaterial (2, 8192, 5));
        ASSERT_TRUE (existing.replaceWithData (before.getData(), before.getSize()));
        ASSERT_TRUE (existing.setLastModificationTime (fileTime));

        auto* importer = new SampleDataImporter (editor.get(), overlay);
        importer->showOnDesktop (editor.get());
        importer->getOverwriteBox().setSelectedItemIndex (c.mode, juce::dontSendNotification);
        juce::WeakReference<DialogWindowWithBackgroundThread> weak (importer);
        boxes.clear();
        button (*importer, "OK")->triggerClick();
        ASSERT_TRUE (test::pumpUntil ([&] { return weak == nullptr; }, 60000));

        EXPECT_EQ (boxes, juce::StringArray ("Samples imported"));
        juce::MemoryBlock now;
        ASSERT_TRUE (existing.loadFileAsData (now));
        EXPECT_EQ (now != before, c.replaced);
        EXPECT_EQ (targetFolder.findChildFiles (juce::File::findFiles, true).size(), 1);
    }
}

// An installer in a window of its own, held in its extraction, goes with the
// editor it was opened from: the worker is stopped and nothing is left.
TEST_F (SampleInstaller, ClosingTheEditorMidExtractionEndsTheInstaller)
{
    const auto parts = writeSmallArchive (appData.getFolder(), "Piano.ch1");
    HeldAtSecondPart held (parts[1]);

    if (! held.hold.isAvailable())
        GTEST_SKIP() << held.hold.getSkipReason();

    chosenArchive = parts[0];
    targetFolder = appData.getFolder().getChildFile ("Piano Samples");
    ASSERT_TRUE (targetFolder.createDirectory());

    overlay->getInstallButton().triggerClick();
    auto* importer = waitForInstaller();
    ASSERT_NE (importer, nullptr);
    ASSERT_TRUE (importer->isOnDesktop()) << "the installer fits into the editor";

    juce::Component::SafePointer<juce::Component> shownInstaller (importer);
    button (*importer, "OK")->triggerClick();
    ASSERT_TRUE (held.waitUntilHeld());
    held.releaseOnExitOf (importer->getWorker());

    shown = nullptr;
    editor = nullptr;
    EXPECT_EQ (shownInstaller.getComponent(), nullptr) << "the installer outlived its editor";
    EXPECT_FALSE (targetFolder.getChildFile ("Piano.ch1").exists());
}

// "Choose Sample Folder" before anything is installed asks first; Cancel
// opens the installer instead.
TEST_F (SampleInstaller, ChoosingTheFolderBeforeInstallingOffersTheInstaller)
{
    juce::StringArray questions;
    setYesNoWindowPresenter ([&questions] (const juce::String& title, const juce::String&, int)
                             {
                                 questions.add (title);
                                 return false;
                             });

    ASSERT_TRUE (overlay->isStateSet (DeactiveOverlay::SamplesNotInstalled));
    overlay->getChooseFolderButton().triggerClick();
    auto* importer = waitForInstaller();
    setYesNoWindowPresenter ({});

    EXPECT_EQ (questions, juce::StringArray ("Have you installed the samples yet"));
    ASSERT_NE (importer, nullptr) << "Cancel opened no installer";
    EXPECT_EQ (boxes.getReference (0), "Choose the Sample Archive");
}

/** The box on top of the modal stack when it is a message box with that title. */
juce::AlertWindow* topBox (const juce::String& title)
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    auto* box = modal.getNumModalComponents() > 0 ? dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0)) : nullptr;
    return box != nullptr && box->getName() == title ? box : nullptr;
}

// With the engine's own boxes the installer is made without a loop of its
// own; shown, it gets its boxes on later messages, above it, and each answer
// leads to the next question until its selectors are filled in.
TEST_F (SampleInstaller, ItsBoxesOpenAboveItOnceShownAndTheAnswersFillItIn)
{
    const auto parts = writeSmallArchive (appData.getFolder());
    chosenArchive = parts[0];
    targetFolder = appData.getFolder().getChildFile ("Piano Samples");
    ASSERT_TRUE (targetFolder.createDirectory());
    setMessageWindowPresenter ({});

    // a loop run while the installer is made would end at this timer's tick
    struct ModalCloser : public juce::Timer
    {
        void timerCallback() override
        {
            ++ticks;
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        }

        int ticks = 0;
    } closer;

    closer.startTimer (20);
    auto* importer = new SampleDataImporter (editor.get(), overlay);
    const auto ticksWhileMade = closer.ticks;
    closer.stopTimer();
    importer->showOnDesktop (editor.get());
    EXPECT_EQ (ticksWhileMade, 0) << "a loop ran while the installer was made";
    EXPECT_TRUE (boxes.isEmpty()) << boxes.joinIntoString (", ");

    for (auto* title : { "Choose the Sample Archive", "Choose the Sample location folder" })
    {
        juce::AlertWindow* box = nullptr;
        ASSERT_TRUE (test::pumpUntil ([&] { return (box = topBox (title)) != nullptr; })) << "no box " << title;
        ASSERT_NE (button (*box, "OK"), nullptr);
        button (*box, "OK")->triggerClick();
    }

    ASSERT_TRUE (test::pumpUntil ([&] { return boxes.size() == 2 && importer->getFolderSelector().getCurrentFile() == targetFolder; }));
    EXPECT_EQ (boxes, juce::StringArray ({ "Choose the Sample Archive", "Choose the Sample location folder" }));
    EXPECT_EQ (importer->getArchiveSelector().getCurrentFile(), chosenArchive);
    EXPECT_EQ (importer->getTextEditor ("state")->getText(), "Press OK to extract the samples");
    EXPECT_EQ (findInstaller(), importer);
}

TEST_F (SampleInstaller, OkWithoutAnArchiveOrFolderWarnsAndKeepsTheDialog)
{
    // Nothing chosen: the default folder (the application data's "Samples") is made.
    auto* importer = new SampleDataImporter (editor.get(), overlay);
    importer->showOnDesktop (editor.get());
    EXPECT_EQ (importer->getTextEditor ("state")->getText(), "Please choose the Sample Archive file");
    EXPECT_EQ (importer->getFolderSelector().getCurrentFile(), FrontendHandler::getAppDataDirectory().getChildFile ("Samples"));
    EXPECT_TRUE (importer->getFolderSelector().getCurrentFile().isDirectory());

    boxes.clear();
    button (*importer, "OK")->triggerClick();
    test::pump (200);
    EXPECT_EQ (boxes, juce::StringArray ("No Sample Archive selected"));
    EXPECT_EQ (findInstaller(), importer);

    // An archive but a folder that is gone.
    const auto parts = writeSmallArchive (appData.getFolder());
    importer->getArchiveSelector().setCurrentFile (parts[0], false, juce::dontSendNotification);
    importer->getFolderSelector().setCurrentFile (appData.getFolder().getChildFile ("gone"), false, juce::dontSendNotification);
    boxes.clear();
    button (*importer, "OK")->triggerClick();
    test::pump (200);
    EXPECT_EQ (boxes, juce::StringArray ("No Sample Location selected"));
    EXPECT_EQ (findInstaller(), importer);
    EXPECT_EQ (importer->getWorker(), nullptr);
}

} // namespace
} // namespace orva
