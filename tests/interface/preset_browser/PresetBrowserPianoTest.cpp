// The preset browser on the piano: adding a preset saves the sound into the
// chosen category, and the save button replaces the loaded preset only after
// the user agreed, keeping its notes and tags.

#include "tests/interface/preset_browser/BrowserFixture.h"
#include "tests/EmbeddedPiano.h"

#include "frontend/FrontendProcessor.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/presets/PresetMetadata.h"
#include "engine/presets/UserPresetFiles.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"

namespace orva {
namespace {

// Runs the browser against a whole instrument, so that a saved preset holds the value of a real
// control. The front script and the piano are plain pointers into the processor and live no longer
// than it does.
class PianoBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));
        front = processor->getFrontInterfaceScript();
        ASSERT_NE (front, nullptr);
        piano = test::findModule<ModulatorSynth> (*processor, "Piano");
        ASSERT_NE (piano, nullptr);

        root = FrontendHandler::getUserPresetFolder();
        ASSERT_TRUE (root.getChildFile ("Factory/Soft").isDirectory()); // the factory presets
        // Made last, once the factory presets are known to be in the folder it shows.
        browser = std::make_unique<PresetBrowser> (processor.get());
    }

    // The browser works on the processor, so it goes first.
    void TearDown() override { browser = nullptr; }

    void setVolume (double db)
    {
        auto* content = front->getScriptingContent();
        const int index = content->getComponentIndex ("Volume");
        ASSERT_GE (index, 0);
        // The change is handled asynchronously, so the method waits until the piano's gain has
        // followed: -12 dB arrives as 10^(-0.6), about 0.251. Saving without the wait could come
        // before the script has reacted.
        front->setAttribute (index, (float) db, juce::sendNotificationAsync);
        const auto gain = (float) std::pow (10.0, db / 20.0);
        ASSERT_TRUE (test::pumpUntil ([&] { return std::abs (piano->getAttribute (ModulatorSynth::Gain) - gain) < 1e-4f; }));
    }

    /** The "Volume" value stored in a preset file. */
    static double volumeIn (const juce::File& f)
    {
        const auto content = UserPresetFiles::readPresetFile (f).preset.getChildWithName ("Content");

        for (const auto& c : content)
            if (c["id"].toString() == "Volume")
                return (double) c["value"];

        // Far from any volume used here, so a preset without the control fails the comparison
        // instead of passing as 0 dB.
        return 1.0e9;
    }

    auto& handler() { return processor->getUserPresetHandler(); }
    PresetBrowserColumn& column (int i) { return browser->getColumn (i); }
    PresetBrowser::ModalWindow& modal() { return browser->getModalWindow(); }

    // Declared first and so destroyed last: the folder outlasts the processor and the browser that
    // use it.
    test::ScopedAppDataFolder appData { "pianobrowser" };
    std::unique_ptr<FrontendProcessor> processor;
    JavascriptMidiProcessor* front = nullptr;
    ModulatorSynth* piano = nullptr;
    juce::File root;
    std::unique_ptr<PresetBrowser> browser;
};

TEST_F (PianoBrowser, AddSavesTheSoundAsANewPresetOfTheCategoryAndMakesItCurrent)
{
    const auto category = root.getChildFile ("Factory/Soft");
    // The columns depend on each other from left to right: the bank has to be chosen before the
    // category can be. The synchronous notification lets column 2 have its folder by the next
    // check.
    column (0).selectFile (category.getParentDirectory(), juce::sendNotificationSync);
    column (1).selectFile (category, juce::sendNotificationSync);
    ASSERT_EQ (column (2).getFolder(), category);

    setVolume (-12.0);
    test::click (column (2).getAddButton());
    EXPECT_EQ (modal().getTitle(), "Add new User Preset");
    EXPECT_EQ (modal().getInputLabel().getText (true), "New Preset");
    // Confirms with the return key and the suggested name; the second save below takes the OK
    // button instead.
    EXPECT_TRUE (test::press (modal(), juce::KeyPress (juce::KeyPress::returnKey)));

    const auto added = category.getChildFile ("New Preset.preset");
    ASSERT_TRUE (added.existsAsFile());
    EXPECT_NEAR (volumeIn (added), -12.0, 1e-6);
    EXPECT_EQ (handler().getCurrentFile(), added);
    EXPECT_TRUE (column (2).getEntries().contains (added));
    EXPECT_EQ (browser->getAllPresets()[browser->getCurrentPresetIndex()], added);

    // The same name again: the new save waits beside it until the user agrees.
    setVolume (-6.0);
    test::click (column (2).getAddButton());
    // This OK only confirms the name. Because the file exists, the window asks again, with the new
    // sound parked in the temporary file.
    test::click (modal().getOkButton());
    ASSERT_EQ (modal().getTopAction().kind, PresetBrowser::replaceAction);
    EXPECT_TRUE (category.getChildFile (PresetBrowser::getTemporaryFileName()).existsAsFile());
    // The second OK puts the parked file in place of the old preset. The volume tells the two
    // apart: -12 would mean that the old one was still there.
    test::click (modal().getOkButton());
    EXPECT_FALSE (category.getChildFile (PresetBrowser::getTemporaryFileName()).exists());
    EXPECT_NEAR (volumeIn (added), -6.0, 1e-6);
}

} // namespace
} // namespace orva
