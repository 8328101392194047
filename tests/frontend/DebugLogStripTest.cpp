// The debug-log strip of the product's editor on an X display of its own:
// its layout and look while logging (a screenshot against a stored image),
// the warning level, the red flash after a flush with errors and the
// "Stop & show file" button.

#include <gtest/gtest.h>

#include "interface/look/DebugLoggerComponent.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "frontend/ProcessorFactory.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"

namespace orva
{
namespace
{

/** A module whose blocks last a microsecond: any timed section of it runs over budget. */
struct InstantModule : public LoggedModule
{
    explicit InstantModule (DebugLogger& l) : logger (l) {}
    DebugLogger* getEngineLogger() const noexcept override { return &logger; }
    const juce::String& getLoggedId() const noexcept override { return id; }
    double getLoggedSampleRate() const noexcept override { return 1.0e9; }
    int getLoggedBlockSize() const noexcept override { return 1000; }

    DebugLogger& logger;
    juce::String id { "Instant" };
};

/** Runs one timed section of the location that lasts until the clock has moved. */
void runOverBudget (const InstantModule& module, DebugLogger::Location location)
{
    DebugLogger::ScopedPerformanceWarning section (location, &module);
    const auto start = juce::Time::getMillisecondCounterHiRes();

    while (juce::Time::getMillisecondCounterHiRes() <= start + 0.01)
        ;
}

class DebugLogStrip : public ::testing::Test
{
protected:
    DebugLogStrip()
    {
        processor.reset (createProcessorFromEmbeddedData());
        editor = std::make_unique<FrontendProcessorEditor> (*processor, [] { return FrontendProcessorEditor::DisplayInfo(); });
        strip = editor->getDebugLoggerComponent();
        strip->setFileRevealer ([this] (const juce::File& f) { revealed.add (f); });
    }

    ~DebugLogStrip() override
    {
        logger().stopLogging();
        shown = nullptr;
        editor = nullptr;
        processor = nullptr;
    }

    DebugLogger& logger() { return processor->getDebugLogger(); }

    /** What the log file holds after the header part, once flushed. */
    juce::String flushAndReadBody()
    {
        logger().writePendingRecords();
        const auto text = logger().getCurrentLogFile().loadFileAsString();
        const auto start = text.indexOf ("Sandboxed: ");
        return start < 0 ? text : text.substring (text.indexOf (start, "\r\n\r\n") + 4);
    }

    test::ScopedAppDataFolder appData { "strip" };
    std::unique_ptr<FrontendProcessor> processor;
    std::unique_ptr<FrontendProcessorEditor> editor;
    std::unique_ptr<test::OnDesktop> shown;
    DebugLoggerComponent* strip = nullptr;
    juce::Array<juce::File> revealed;
};

TEST_F (DebugLogStrip, ShownWhileLoggingAtTheBottomWithItsControls)
{
    EXPECT_FALSE (strip->isVisible());
    logger().startLogging();
    EXPECT_TRUE (strip->isVisible());

    // Seen over the piano's interface: the samples' notice of the overlay above it is hidden.
    editor->getDeactiveOverlay()->setVisible (false);
    test::makeWindowManagerAtoms();
    shown = std::make_unique<test::OnDesktop> (*editor, juce::Point<int> (0, 0));

    const auto w = editor->getWidth(), h = editor->getHeight();
    ASSERT_GT (w, 300);
    EXPECT_EQ (strip->getBounds(), juce::Rectangle<int> (0, h - 90, w, 90));
    EXPECT_EQ (strip->getLogFolderButton().getBounds(), juce::Rectangle<int> (w - 120, 5, 100, 20));
    EXPECT_EQ (strip->getStopButton().getBounds(), juce::Rectangle<int> (w - 120, 35, 100, 20));
    EXPECT_EQ (strip->getWarningLevelBox().getBounds(), juce::Rectangle<int> (w - 280, 25, 140, 30));
    EXPECT_EQ (strip->getLogFolderButton().getButtonText(), "Open log folder");
    EXPECT_EQ (strip->getStopButton().getButtonText(), "Stop & show file");
    EXPECT_EQ (strip->getWarningLevelBox().getText(), "High");
    EXPECT_EQ (logger().getErrorSummary().upToFirstOccurrenceOf (",", false, false), "# Errors: 0");

    for (auto* b : { &strip->getLogFolderButton(), &strip->getStopButton() })
    {
        EXPECT_EQ (b->findColour (juce::TextButton::textColourOffId), juce::Colours::white);
        EXPECT_EQ (b->findColour (juce::TextButton::textColourOnId), juce::Colours::white);
    }

    // The texts: the faint title across the middle, the summary at the left
    // and the level's heading above its box; each area has ink of its own.
    const juce::Rectangle<int> summary (20, 35, 160, 20), title (20, 20, w - 200, 50), heading (w - 280, 5, 140, 20);
    const auto snapshot = strip->createComponentSnapshot (strip->getLocalBounds());

    const auto brightest = [&snapshot] (juce::Rectangle<int> area)
    {
        float most = 0.0f;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                most = juce::jmax (most, snapshot.getPixelAt (x, y).getBrightness());

        return most;
    };

    const auto background = snapshot.getPixelAt (w / 2, 85).getBrightness();
    EXPECT_GT (brightest (summary), background + 0.5f);
    EXPECT_GT (brightest (heading), background + 0.5f);
    EXPECT_GT (brightest ({ w / 2 - 100, 30, 200, 30 }), background + 0.03f);

    // On the screen, against the stored image; the texts are left out.
    std::vector<juce::Rectangle<int>> textAreas { summary, title, heading,
                                                  strip->getLogFolderButton().getBounds(),
                                                  strip->getStopButton().getBounds(),
                                                  strip->getWarningLevelBox().getBounds() };
    test::ScreenshotResult result;

    for (int attempt = 0; attempt < 12 && ! result.matches; ++attempt)
    {
        if (attempt > 0)
            test::pump (250);

        result = test::compareWithStoredImage (test::captureComponent (*strip),
                                               juce::File (OV_FRONTEND_TEST_IMAGES).getChildFile ("debug_log_strip.png"), textAreas,
                                               juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures"));
    }

    EXPECT_TRUE (result.matches) << result.message;
}

TEST_F (DebugLogStrip, LowLevelIsWrittenAndTriplesTheBudgets)
{
    logger().startLogging();
    const InstantModule module (logger());
    const auto location = DebugLogger::Location::SampleStart;

    // The process shares the latched warning: release it first.
    DebugLogger::ScopedPerformanceWarning::skip (location);
    runOverBudget (module, location);
    EXPECT_TRUE (flushAndReadBody().contains ("- Limit: `2.0%`"));

    strip->getWarningLevelBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (logger().getWarningLevel(), 0);

    DebugLogger::ScopedPerformanceWarning::skip (location);
    runOverBudget (module, location);
    const auto body = flushAndReadBody();
    EXPECT_TRUE (body.contains ("New Warning level selected: 0(CI: `0`)")) << body;
    EXPECT_TRUE (body.contains ("- Limit: `6.0%`")) << body;

    strip->getWarningLevelBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (logger().getWarningLevel(), 1);
    EXPECT_TRUE (flushAndReadBody().contains ("New Warning level selected: 1"));
}

TEST_F (DebugLogStrip, FlushesWithErrorsFlashRedUntilTheNextTick)
{
    logger().startLogging();
    strip->setSize (600, 90);
    const auto red = [this]
    {
        const auto c = strip->createComponentSnapshot (strip->getLocalBounds()).getPixelAt (300, 85);
        return c.getRed() > 100 && c.getGreen() < 40;
    };

    ASSERT_TRUE (test::pumpUntil ([this] { return ! strip->isFlashing(); }, 5000));
    EXPECT_FALSE (red());

    // Text, parameter changes: written, but no flash.
    logger().logMessage ("just text");
    logger().logParameterChange ("Knob", 1.0);
    logger().writePendingRecords();
    EXPECT_FALSE (strip->isFlashing());
    EXPECT_FALSE (red());

    // A failure: red until the tick.
    const InstantModule module (logger());
    logger().logFailure (&module, DebugLogger::Location::SynthRendering, false, 1.0);
    logger().writePendingRecords();
    EXPECT_TRUE (strip->isFlashing());
    EXPECT_TRUE (red());
    ASSERT_TRUE (test::pumpUntil ([this] { return ! strip->isFlashing(); }, 5000));
    EXPECT_FALSE (red());
    EXPECT_EQ (logger().getErrorCount(), 1);
}

TEST_F (DebugLogStrip, StopAndShowRevealsTheFileThatWasWritten)
{
    // An earlier log exists: a new start would write to another file.
    logger().startLogging();
    const auto first = logger().getCurrentLogFile();
    logger().stopLogging();
    logger().startLogging();
    const auto written = logger().getCurrentLogFile();
    ASSERT_NE (written, first);
    ASSERT_TRUE (strip->isVisible());

    strip->getStopButton().triggerClick();
    test::pumpUntil ([this] { return revealed.size() > 0; }, 5000);

    ASSERT_EQ (revealed.size(), 1);
    EXPECT_EQ (revealed[0], written);
    EXPECT_TRUE (written.existsAsFile());
    EXPECT_FALSE (logger().isLogging());
    EXPECT_FALSE (strip->isVisible());

    strip->getLogFolderButton().triggerClick();
    test::pumpUntil ([this] { return revealed.size() > 1; }, 5000);
    ASSERT_EQ (revealed.size(), 2);
    EXPECT_EQ (revealed[1], DebugLogger::getLogFolder());
}

} // namespace
} // namespace orva
