// The product's editor in-process: its interface panel shows the piano's
// interface script through the interface host, with the background panel's
// recorded drawing and every widget where its component says, at two scales.

#include "components/floating_tiles/panels/InterfaceContentPanel.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "frontend/ProcessorFactory.h"
#include "ov_core/processors/MidiProcessorChain.h"
#include "scripting/interface/ScriptPanel.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/view/ScriptContentComponent.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace orva
{
namespace
{

// Loads the embedded instrument and keeps processing blocks on a second thread, as a host's audio
// callback would, while the test works with the editor on its own thread.
struct FrontInterface : public ::testing::Test
{
    FrontInterface()
    {
        processor.reset (createProcessorFromEmbeddedData());

        // A constructor cannot end a test, so a failed load leaves the processor null for the test
        // to check, and no thread is started.
        if (processor == nullptr)
            return;

        processor->prepareToPlay (44100.0, 512);
        // Set before the thread starts, or its loop could see false and end at once.
        rendering = true;

        renderer = std::thread ([this]
        {
            juce::AudioSampleBuffer buffer (2, 512);
            juce::MidiBuffer midi;

            while (rendering.load())
            {
                processor->processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    ~FrontInterface() override
    {
        // The flag has to fall before the join, since the loop ends on nothing else. The join
        // comes before the members are destroyed, because the thread uses the processor and a
        // std::thread destroyed while joinable terminates the program.
        rendering = false;

        if (renderer.joinable())
            renderer.join();
    }

    test::ScopedAppDataFolder appData { "front-interface" };
    std::unique_ptr<FrontendProcessor> processor;
    std::atomic<bool> rendering { false };
    std::thread renderer;
};

TEST_F (FrontInterface, TheEditorShowsThePianosInterfaceFillingItsPanelAtBothScales)
{
    ASSERT_NE (processor, nullptr);
    auto* front = processor->getFrontInterfaceScript();
    ASSERT_NE (front, nullptr);
    // Pumps messages while the renderer runs, and the editor is opened only once the handler
    // reports that it is initialised.
    ASSERT_TRUE (test::pumpUntil ([&] { return processor->getKillStateHandler().isInitialised(); }));

    auto editor = std::make_unique<FrontendProcessorEditor> (*processor, [] { return FrontendProcessorEditor::DisplayInfo(); });
    EXPECT_EQ (editor->getOriginalWidth(), 600);
    EXPECT_EQ (editor->getOriginalHeight(), 120);

    auto* panel = dynamic_cast<InterfaceContentPanel*> (editor->getRootTile()->getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    auto* host = dynamic_cast<ScriptContentComponent*> (panel->getContent());
    ASSERT_NE (host, nullptr);
    // Passes both when the panel has no refresh button and when it has a hidden one.
    EXPECT_TRUE (panel->getRefreshButton() == nullptr || ! panel->getRefreshButton()->isVisible());
    EXPECT_EQ (host->getBounds(), panel->getLocalBounds());

    auto* content = front->getScriptingContent();
    auto* background = dynamic_cast<ScriptingApi::ScriptPanel*> (content->getComponentWithName ("Background").get());
    ASSERT_NE (background, nullptr);
    auto* backgroundWidget = host->getWrapper (content->getComponentIndex ("Background"))->getComponent();
    ASSERT_NE (backgroundWidget, nullptr);

    // The recording replayed offscreen, and the widget's own drawing.
    background->repaint();
    // The recorded drawing may arrive some time after repaint, so the test waits for a snapshot
    // that is not empty. Replaying an empty one would give a blank image to compare with.
    ASSERT_TRUE (test::pumpUntil ([&] { return DrawActions::Handler::ActionSnapshot (&background->getDrawActionHandler()).size() > 0; }));

    juce::Image replayed (juce::Image::ARGB, 600, 120, true);

    {
        juce::Graphics g (replayed);
        DrawActions::replay (g, DrawActions::Handler::ActionSnapshot (&background->getDrawActionHandler()), 600, 120);
    }

    // The widget may take up the recording later than the snapshot does, so it is painted into a
    // fresh image on each attempt until every pixel agrees or five seconds have passed.
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        juce::Image shown (juce::Image::ARGB, 600, 120, true);
        juce::Graphics g (shown);
        backgroundWidget->paintEntireComponent (g, true);

        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 600; ++x)
                if (shown.getPixelAt (x, y) != replayed.getPixelAt (x, y))
                    return false;

        return true;
    }, 5000)) << "the widget shows the panel's recording";

    for (float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        editor->setGlobalScaleFactor (scale);
        // 600 pixels become 900 at a scale of 1.5.
        EXPECT_EQ (editor->getWidth(), (int) (600.0f * scale));

        for (int i = 0; i < host->getNumWrappers(); ++i)
        {
            auto* w = host->getWrapper (i);

            // An index may have no wrapper, or a wrapper without a widget; there is no position to
            // compare then.
            if (w == nullptr || w->getComponent() == nullptr)
                continue;

            // Script positions are unscaled. A component at x = 20 with a width of 100 is expected
            // at 30 with a width of 150 when the scale is 1.5.
            const auto expected = w->getScriptComponent()->getPosition().toFloat() * scale;
            // Mapped through all the parents into the editor's coordinates, so a scale applied
            // anywhere in between is included. Rounding to whole pixels is why one pixel of
            // difference is allowed.
            const auto shown = editor->getLocalArea (w->getComponent(), w->getComponent()->getLocalBounds().toFloat());
            EXPECT_NEAR (shown.getX(), expected.getX(), 1.0f) << w->getComponent()->getName();
            EXPECT_NEAR (shown.getY(), expected.getY(), 1.0f);
            EXPECT_NEAR (shown.getWidth(), expected.getWidth(), 1.0f);
            EXPECT_NEAR (shown.getHeight(), expected.getHeight(), 1.0f);
        }

        // The host fills the panel, which fills the editor.
        const auto hostArea = editor->getLocalArea (host, host->getLocalBounds().toFloat());
        EXPECT_NEAR (hostArea.getWidth(), (float) editor->getWidth(), 1.0f);
        EXPECT_NEAR (hostArea.getHeight(), (float) editor->getHeight(), 1.0f);
    }

    // A recompile of the front script: every wrapper anew, the same picture.
    editor->setGlobalScaleFactor (1.0f);
    // Paints the whole editor at its current size. The scale was set back to 1 first and does not
    // change again, so the pictures before and after have the same dimensions.
    const auto picture = [&]
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        return image;
    };

    const auto before = picture();
    // Read before the compile, so that a rebuild that finishes quickly still shows as a higher
    // number.
    const int rebuilds = host->getNumRebuilds();
    front->compileScript();

    // Both conditions are needed: a higher count shows that a rebuild took place, and the second
    // that none is still under way when the wrappers are counted.
    ASSERT_TRUE (test::pumpUntil ([&] { return host->getNumRebuilds() > rebuilds && ! host->isRebuilding(); }, 10000));
    EXPECT_EQ (host->getNumWrappers(), content->getNumComponents());

    // Panels may draw again after their wrappers exist, so the picture is taken anew until it
    // matches the earlier one.
    EXPECT_TRUE (test::pumpUntil ([&]
    {
        const auto after = picture();

        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                if (after.getPixelAt (x, y) != before.getPixelAt (x, y))
                    return false;

        return true;
    }, 5000)) << "the interface looks as before the recompile";

    editor = nullptr;
}

// Uses a bare processor with one script, without the fixture's instrument or render thread, and
// opens a new editor for each size.
TEST (FrontInterfaceSize, AScriptsSizeBeyondAScreensIsLimited)
{
    test::ScopedAppDataFolder appData { "front-interface-size" };
    FrontendProcessor processor;
    auto* chain = processor.getMainSynthChain();
    auto* script = new JavascriptMidiProcessor (&processor, "Interface");
    script->setOwnerSynth (chain);
    chain->getMidiProcessorChain()->getHandler()->add (script, nullptr);
    script->addToFront (true);
    // The editor takes its size from the front script, so this one has to be it.
    ASSERT_EQ (processor.getFrontInterfaceScript(), script);

    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    };

    // A normal size is kept. A width of 100000 is cut to the largest side while its height of 50
    // stays. A width of 0 makes both sides fall back to the defaults, even though the height of
    // 300 would be usable.
    for (const auto& c : { Case { 640, 200, 640, 200 }, Case { 100000, 50, FrontendProcessorEditor::maxInterfaceSide, 50 },
                           Case { 0, 300, FrontendProcessorEditor::defaultWidth, FrontendProcessorEditor::defaultHeight } })
    {
        script->getScriptingContent()->makeFrontInterface (c.width, c.height);
        // Made after the script's size is set and destroyed at the end of each pass, so each case
        // is read by an editor of its own.
        FrontendProcessorEditor editor (processor, [] { return FrontendProcessorEditor::DisplayInfo(); });
        EXPECT_EQ (editor.getOriginalWidth(), c.expectedWidth) << c.width;
        EXPECT_EQ (editor.getOriginalHeight(), c.expectedHeight) << c.width;
    }
}

} // namespace
} // namespace orva
