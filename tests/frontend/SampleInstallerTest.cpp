// The sample installer opened from the overlay of an editor without samples,
// on an X display of its own: a click on "Install Samples" (xdotool) opens
// it, installing a small archive of the piano's monoliths hides the overlay,
// deletes every part when asked and the piano plays; a damaged archive shows
// the extraction's error and changes nothing.

#include <gtest/gtest.h>

#include "components/DeactiveOverlay.h"
#include "components/dialogs/SampleDataImporter.h"
#include "files/FileHandler.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "frontend/ProcessorFactory.h"
#include "ov_core/processors/ProcessorIterator.h"
#include "ov_core/services/MessageWindow.h"
#include "sampler/ModulatorSampler.h"
#include "codec/ZorcArchiveWriter.h"
#include "tests/MessageLoop.h"
#include "tests/PeakFrequency.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScreenshotComparison.h"
#include "tests/tools/widgets/DesktopMouse.h"

#include <cmath>
#include <filesystem>

namespace orva
{
namespace
{

/** A small archive of one stereo sine entry, in two parts. */
juce::Array<juce::File> writeSmallArchive (const juce::File& folder)
{
    std::vector<std::vector<int16_t>> channels (2, std::vector<int16_t> (44100));

    for (size_t i = 0; i < channels[0].size(); ++i)
        channels[0][i] = channels[1][i] = (int16_t) (8000.0 * std::sin (0.06 * (double) i));

    const auto flac = folder.getChildFile ("sine.flac");
    zorc::writeFlacFile (channels, 44100, flac);
    zorc::ArchiveSpec spec;
    spec.entries.push_back ({ "Piano.ch1", flac });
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
        SampleDataImporter::setChooser ([this] (const juce::String& title, const juce::File&, bool folder)
                                        {
                                            boxes.add (title);
                                            return folder ? targetFolder : chosenArchive;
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
        if (auto* shownInEditor = dynamic_cast<SampleDataImporter*> (editor->getModalComponent()))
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
    ASSERT_TRUE (test::pumpUntil ([&] { return weak == nullptr; }, 120000)) << "the extraction didn't end";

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
    ASSERT_TRUE (test::pumpUntil ([&] { return piano->getNumSounds() > 0; }, 60000));

    // The piano plays at once, at its pitch.
    float rms = 0.0f;
    double pitch = 0.0;
    playMiddleC (rms, pitch);
    EXPECT_GT (rms, 0.005f);
    EXPECT_LT (std::abs (1200.0 * std::log2 (pitch / 261.63)), 25.0) << pitch << " Hz";
}

TEST_F (SampleInstaller, ADamagedArchiveShowsItsErrorAndChangesNothing)
{
    const auto downloads = appData.getFolder().getChildFile ("Downloads");
    ASSERT_TRUE (downloads.createDirectory());
    const auto parts = writeSmallArchive (downloads);
    ASSERT_GE (parts.size(), 2);
    {
        // The second part ends inside the entry's data.
        juce::MemoryBlock data;
        ASSERT_TRUE (parts[1].loadFileAsData (data));
        data.setSize (data.getSize() / 2);
        ASSERT_TRUE (parts[1].replaceWithData (data.getData(), data.getSize()));
    }

    chosenArchive = parts[0];
    targetFolder = appData.getFolder().getChildFile ("Installed Piano");
    ASSERT_TRUE (targetFolder.createDirectory());

    auto* importer = new SampleDataImporter (editor.get(), overlay);
    importer->showOnDesktop (editor.get());
    ASSERT_EQ (findInstaller(), importer);
    importer->getDeleteArchiveBox().setSelectedItemIndex (1, juce::dontSendNotification);

    juce::WeakReference<DialogWindowWithBackgroundThread> weak (importer);
    boxes.clear();
    boxTexts.clear();
    button (*importer, "OK")->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return weak == nullptr; }, 60000));

    ASSERT_EQ (boxes, juce::StringArray ("Error during sample installation"));
    EXPECT_TRUE (boxTexts[0].isNotEmpty());
    EXPECT_NE (boxTexts[0], "Something went wrong during extraction");

    EXPECT_FALSE (FrontendHandler::hasSampleFolderLink());
    EXPECT_TRUE (targetFolder.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
    EXPECT_TRUE (overlay->isStateSet (DeactiveOverlay::SamplesNotInstalled));
    EXPECT_TRUE (overlay->isVisible());

    for (const auto& part : parts)
        EXPECT_TRUE (part.existsAsFile()) << part.getFileName();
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
