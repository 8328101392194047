/*
 * Builds FrontendProcessorEditor around a processor and checks its scale, layout, layers, overlay,
 * editor count and first use of fonts. Where the instrument doesn't matter, the processor is a
 * plain one with an empty root container, and an injected display query keeps the machine's screen
 * out of the result. A scale comes from the processor's global factor or from the editor's own
 * setter and ends in the editor's size and the container's transform. Overlay messages travel
 * through the message loop, so those tests pump before they check.
 */
#include <gtest/gtest.h>

#include "tests/ScopedAppDataFolder.h"

#include "engine/files/FileHandler.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/sampler/ModulatorSampler.h"
#include "platform/LazyTypeface.h"
#include "tests/MessageLoop.h"

#include <cstdlib>
#include <limits>

namespace orva {
namespace {

using DisplayInfo = FrontendProcessorEditor::DisplayInfo;

// Gives a function rather than a value, because the editor's constructor takes a query to call.
// The three values are captured by copy, so the query stays valid after this returns.
FrontendProcessorEditor::DisplayQuery display (bool exists, float scale, int usableHeight)
{
    return [=] { return DisplayInfo { exists, scale, usableHeight }; };
}

// Leaves the stored scale in charge, for tests that aren't about the display.
const auto noDisplay = display (false, 1.0f, 0);

/** An application-data folder of its own per test. */
class FrontendEditor : public ::testing::Test
{
protected:
    /** A processor whose module tree is only the empty root container. */
    static std::unique_ptr<FrontendProcessor> createPlainProcessor()
    {
        return std::make_unique<FrontendProcessor>();
    }

    // One step of the iterator answers the question: it gives null if there is no ModulatorSampler
    // in the tree under the main chain.
    static bool hasSampler (FrontendProcessor& p)
    {
        Processor::Iterator<ModulatorSampler> it (p.getMainSynthChain());
        return it.getNextProcessor() != nullptr;
    }

    // Declared before root, which is initialised from it.
    test::ScopedAppDataFolder appData { "editor" };
    const juce::File root = appData.getFolder();
};

TEST (FrontendEditorScale, StartScaleFollowsTheMainDisplay)
{
    struct Case
    {
        DisplayInfo display;
        int editorHeight;
        double stored;
        float expected;
    };

    // The start scale drops to 0.85 if the display is unscaled, has a usable height and leaves
    // less than 40 px beyond the editor: 1000 - 961 = 39 gives 0.85, while 1000 - 960 = 40 keeps
    // the stored 1.5. A display scale of 1.0001 already counts as scaled. In the last row only 10
    // px are left, so the stored 0.2 is replaced as well.
    const Case cases[] = {
        { { true, 1.0f, 1000 }, 961, 1.5, 0.85f },    // 39 px above the interface
        { { true, 1.0f, 1000 }, 960, 1.5, 1.5f },     // 40 px
        { { true, 1.0f, 600 }, 800, 1.0, 0.85f },     // smaller than the interface
        { { true, 1.0f, 0 }, 800, 1.25, 1.25f },      // no usable height
        { { true, 2.0f, 1000 }, 990, 1.25, 1.25f },   // a scaled display
        { { true, 1.0001f, 1000 }, 990, 1.25, 1.25f },
        { { false, 1.0f, 0 }, 0, 1.75, 1.75f },       // no display at all
        { { true, 1.0f, 1000 }, 990, 0.2, 0.85f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (FrontendProcessorEditor::getStartScale (c.display, c.editorHeight, c.stored), c.expected)
            << "display " << c.display.scale << " / " << c.display.usableHeight << ", editor " << c.editorHeight;
}

TEST_F (FrontendEditor, OpensAtTheStartScale)
{
    // The same limit seen through the constructor: a usable height of 439 leaves 39 px over the
    // 400 and opens at 0.85, 440 leaves 40 px and opens at the stored 1.5.
    struct Case
    {
        FrontendProcessorEditor::DisplayQuery display;
        double stored;
        float expectedScale;
    };

    // the interface is 400 px high
    const Case cases[] = {
        { display (true, 1.0f, 439), 1.5, 0.85f },
        { display (true, 1.0f, 440), 1.5, 1.5f },
        { display (true, 2.0f, 420), 1.5, 1.5f },
        { noDisplay, 1.25, 1.25f },
        { noDisplay, 0.2, 1.0f },     // ignored: stays at 1.0
        { noDisplay, 0.1, 1.0f },
    };

    for (const auto& c : cases)
    {
        auto processor = createPlainProcessor();
        // Stored before the editor exists, since the constructor takes its start scale from here.
        // No listener is there yet, hence no notification.
        processor->setGlobalScaleFactor (c.stored, juce::dontSendNotification);

        FrontendProcessorEditor editor (*processor, c.display, { 600, 400 });

        EXPECT_FLOAT_EQ (editor.getScaleFactor(), c.expectedScale) << "stored " << c.stored;
        EXPECT_EQ (editor.getOriginalWidth(), 600);
        EXPECT_EQ (editor.getOriginalHeight(), 400);
        // The size is the original one times the scale, cut to whole pixels: 600 x 400 at 1.25
        // opens as 750 x 500. The original size stays unscaled.
        EXPECT_EQ (editor.getWidth(), (int) (600.0f * c.expectedScale));
        EXPECT_EQ (editor.getHeight(), (int) (400.0f * c.expectedScale));
        EXPECT_TRUE (editor.getContainer()->getTransform() == juce::AffineTransform::scale (c.expectedScale));
    }
}

TEST_F (FrontendEditor, ScaleChangesResizeOnceAndIgnoreTinyOrInvalidScales)
{
    auto processor = createPlainProcessor();
    FrontendProcessorEditor editor (*processor, noDisplay, { 600, 400 });

    // Counts only calls that report a new size, so the move by setTopLeftPosition further down
    // doesn't add to it.
    struct ResizeCounter : juce::ComponentListener
    {
        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override { resizes += wasResized ? 1 : 0; }
        int resizes = 0;
    } counter;

    editor.addComponentListener (&counter);

    editor.setGlobalScaleFactor (1.5f);
    // The scale is already 1.5, so this call must not resize again; the count stays at 1.
    editor.setGlobalScaleFactor (1.5f);
    EXPECT_EQ (counter.resizes, 1);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 900, 600));

    // 0.2 is an ordinary number but too small to be accepted. NaN needs its own case because every
    // ordered comparison with it is false, so a check that only asks whether the scale is below a
    // minimum would let it through.
    for (float bad : { 0.2f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        editor.setGlobalScaleFactor (bad);
        EXPECT_FLOAT_EQ (editor.getScaleFactor(), 1.5f) << bad;
    }

    // A rejected scale must not cause a resize either, even one to the same scale as before.
    EXPECT_EQ (counter.resizes, 1);

    // the settings' change reaches the editor as a listener; the position is kept
    editor.setTopLeftPosition (20, 30);
    processor->setGlobalScaleFactor (2.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (editor.getScaleFactor(), 2.0f);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (20, 30, 1200, 800));
    EXPECT_EQ (counter.resizes, 2);

    // The counter is declared after the editor and destroyed before it, so it has to leave the
    // listener list first.
    editor.removeComponentListener (&counter);
}

TEST_F (FrontendEditor, ChildrenGetTheUnscaledBounds)
{
    auto processor = createPlainProcessor();
    FrontendProcessorEditor editor (*processor, noDisplay, { 600, 400 });

    struct Case
    {
        float scale;
        juce::Rectangle<int> hostBounds;   // empty: the editor's own size
        int w, h;
    };

    // The expected children's size is the editor's size divided by the scale and truncated: a host
    // size of 301 x 201 at 2.0 gives 150.5 x 100.5, hence 150 x 100, and 500 x 250 at 1.25 gives
    // 400 x 200.
    const Case cases[] = {
        { 1.5f, {}, 600, 400 },
        { 2.0f, {}, 600, 400 },
        { 2.0f, { 0, 0, 301, 201 }, 150, 100 },   // a host size, truncated
        { 1.25f, { 0, 0, 500, 250 }, 400, 200 },
    };

    for (const auto& c : cases)
    {
        // One editor goes through the rows in order. The third row has the scale of the second, so
        // this call changes nothing there and the new layout comes from setSize alone.
        editor.setGlobalScaleFactor (c.scale);

        if (! c.hostBounds.isEmpty())
            editor.setSize (c.hostBounds.getWidth(), c.hostBounds.getHeight());

        const juce::Rectangle<int> full (0, 0, c.w, c.h);
        EXPECT_EQ (editor.getContainer()->getBounds(), full) << c.scale;
        EXPECT_EQ (editor.getRootTile()->getBounds(), full);
        EXPECT_EQ (editor.getDeactiveOverlay()->getBounds(), full);
        EXPECT_EQ (editor.getLoaderOverlay()->getBounds(), full);
        // The log strip takes only the lowest 90 px, counted before scaling: in a container 200
        // high it starts at y = 110.
        EXPECT_EQ (editor.getDebugLoggerComponent()->getBounds(), juce::Rectangle<int> (0, c.h - 90, c.w, 90));
        EXPECT_TRUE (editor.getContainer()->getTransform() == juce::AffineTransform::scale (c.scale));

        // the container covers the whole editor once scaled
        EXPECT_EQ (editor.getLocalArea (editor.getContainer(), editor.getContainer()->getLocalBounds()),
                   juce::Rectangle<int> (0, 0, (int) (c.w * c.scale), (int) (c.h * c.scale)));
    }
}

TEST_F (FrontendEditor, LayersAtConstruction)
{
    auto processor = createPlainProcessor();
    FrontendProcessorEditor editor (*processor, noDisplay, { 200, 100 });

    auto* container = editor.getContainer();
    ASSERT_NE (container, nullptr);
    EXPECT_EQ (container->getParentComponent(), &editor);
    EXPECT_TRUE (container->isVisible());

    // These layers are children of the container, not of the editor itself, so the container's one
    // transform scales them together.
    for (juce::Component* c : { (juce::Component*) editor.getRootTile(), (juce::Component*) editor.getDeactiveOverlay(),
                                (juce::Component*) editor.getLoaderOverlay(), (juce::Component*) editor.getDebugLoggerComponent() })
        EXPECT_EQ (c->getParentComponent(), container);

    // the root shows the interface panel (empty: the plain engine has no front interface script)
    ASSERT_NE (editor.getRootTile()->getCurrentFloatingPanel(), nullptr);
    EXPECT_EQ (editor.getRootTile()->getCurrentFloatingPanel()->getIdentifierForBaseClass().toString(), "InterfacePanel");
    EXPECT_EQ (editor.getRootTile()->getParentContainer(), nullptr);
    EXPECT_TRUE (editor.getRootTile()->isVisible());

    // nothing to show: no task, no state (no sampler), no logging
    EXPECT_FALSE (editor.getLoaderOverlay()->isVisible());
    EXPECT_EQ (editor.getLoaderOverlay()->getDialog(), nullptr);
    EXPECT_FALSE (editor.getDeactiveOverlay()->isVisible());
    EXPECT_FALSE (editor.getDebugLoggerComponent()->isVisible());

    // Components outside the editor's tree, such as pop-up menus, take the default look and feel,
    // so it has to be the same object as the editor's.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &editor.getLookAndFeel());

    // the opaque root tile covers the editor: the interface panel's black
    EXPECT_TRUE (editor.getRootTile()->isOpaque());
    // The whole editor and the root tile alone are drawn separately. Equal pixels at (10, 10) and
    // at the last pixel of 200 x 100, (199, 99), show that no hidden layer leaves a trace on top
    // of the tile there.
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
    const auto tileImage = editor.getRootTile()->createComponentSnapshot (editor.getRootTile()->getLocalBounds());
    EXPECT_EQ (image.getPixelAt (10, 10).getARGB(), tileImage.getPixelAt (10, 10).getARGB());
    EXPECT_EQ (image.getPixelAt (199, 99).getARGB(), tileImage.getPixelAt (199, 99).getARGB());
    EXPECT_EQ (image.getPixelAt (199, 99).getARGB(), juce::Colours::black.getARGB());
}

TEST_F (FrontendEditor, DebugLogViewShownOnlyWhileLogging)
{
    auto processor = createPlainProcessor();

    {
        FrontendProcessorEditor editor (*processor, noDisplay, { 200, 100 });
        EXPECT_FALSE (editor.getDebugLoggerComponent()->isVisible());
    }

    processor->getDebugLogger().startLogging();

    {
        // Logging was already on when this editor was built, so the view must take its visibility
        // from the logger's present state and not just from a later change.
        FrontendProcessorEditor editor (*processor, noDisplay, { 200, 100 });
        EXPECT_TRUE (editor.getDebugLoggerComponent()->isVisible());
    }

    processor->getDebugLogger().stopLogging();
}

TEST_F (FrontendEditor, SampleFolderStatesAtConstruction)
{
    enum class Link { none, file, folder };

    struct Case
    {
        bool sampler;
        Link link;
        bool samplesAvailable;
        bool state9, state10;
    };

    // With a sampler, state 9 stands for a missing link file and state 10 for unavailable samples.
    // The two are independent, so the fourth row sets both.
    const Case cases[] = {
        { true, Link::none, true, true, false },
        { true, Link::file, true, false, false },
        { true, Link::file, false, false, true },
        { true, Link::none, false, true, true },
        { true, Link::folder, true, true, false },     // a folder named like the link isn't a link
        { false, Link::none, false, false, false },    // without a sampler nothing is shown
        { false, Link::file, false, false, false },
    };

    for (const auto& c : cases)
    {
        const auto link = FrontendHandler::getSampleFolderLinkFile();
        // The previous case may have left a folder under this name, so a plain file deletion
        // wouldn't do for it.
        link.deleteRecursively();

        if (c.link == Link::file)
        {
            ASSERT_TRUE (link.replaceWithText (root.getFullPathName()));
        }
        else if (c.link == Link::folder)
        {
            ASSERT_TRUE (link.createDirectory());
        }

        // Both branches of the conditional have to be raw pointers, hence the release(); the
        // unique_ptr takes ownership in either case.
        std::unique_ptr<FrontendProcessor> processor (c.sampler ? createProcessorFromEmbeddedData() : createPlainProcessor().release());
        ASSERT_EQ (hasSampler (*processor), c.sampler);
        // Overrides what the processor found out for itself, and does so before the editor is
        // built, as the overlay's states are checked straight after construction.
        processor->getFrontendHandler().setSamplesAvailable (c.samplesAvailable);

        FrontendProcessorEditor editor (*processor, noDisplay, { 200, 100 });
        auto* overlay = editor.getDeactiveOverlay();
        const auto where = ::testing::Message() << "sampler " << c.sampler << ", link " << (int) c.link << ", available " << c.samplesAvailable;

        EXPECT_EQ (overlay->isStateSet (9), c.state9) << where;
        EXPECT_EQ (overlay->isStateSet (10), c.state10) << where;
        EXPECT_EQ (overlay->isVisible(), c.state9 || c.state10) << where;

        // With both states set, 9 is the one shown, as the lower number wins.
        if (c.state9)
        {
            EXPECT_EQ (overlay->getCurrentState(), 9) << where;
        }
        else if (c.state10)
        {
            EXPECT_EQ (overlay->getCurrentState(), 10) << where;
        }
    }

    FrontendHandler::getSampleFolderLinkFile().deleteRecursively();
}

TEST_F (FrontendEditor, OverlayMessagesReachTheOverlay)
{
    // the embedded instrument, so that no sticky error of missing pool files blocks the messages;
    // a link and available samples, so that the overlay starts without a state
    ASSERT_TRUE (FrontendHandler::getSampleFolderLinkFile().replaceWithText (root.getFullPathName()));
    std::unique_ptr<FrontendProcessor> processor (createProcessorFromEmbeddedData());
    ASSERT_NE (processor->getCurrentOverlayState(), (int) OverlayMessageBroadcaster::CustomErrorMessage);
    processor->getFrontendHandler().setSamplesAvailable (true);
    // Lets messages left over from building the processor run out before there is an overlay to
    // receive them.
    test::pump (20);

    auto editor = std::make_unique<FrontendProcessorEditor> (*processor, noDisplay, juce::Point<int> { 200, 100 });
    auto* overlay = editor->getDeactiveOverlay();
    // -1 means that no state is set, so whatever shows up below was caused by the messages sent
    // here.
    ASSERT_EQ (overlay->getCurrentState(), -1);

    // The three messages go down in number, 12, 10, 8, so each new one is shown even if the
    // earlier states are still set. In rising order the first would stay in view.
    processor->sendOverlayMessage (OverlayMessageBroadcaster::CustomScriptMessage, "From the script");
    ASSERT_TRUE (test::pumpUntil ([&] { return overlay->isStateSet (12); }));
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_EQ (overlay->getCurrentState(), 12);
    EXPECT_EQ (overlay->getCurrentText(), "From the script");

    // This state has a fixed text, so the one sent along must not appear.
    processor->sendOverlayMessage (OverlayMessageBroadcaster::SamplesNotFound, "ignored text");
    ASSERT_TRUE (test::pumpUntil ([&] { return overlay->isStateSet (10); }));
    EXPECT_EQ (overlay->getCurrentState(), 10);
    EXPECT_EQ (overlay->getCurrentText(), "The sample directory could not be located. \nClick below to choose the sample folder.");

    processor->sendOverlayMessage (OverlayMessageBroadcaster::CustomErrorMessage, "Broken");
    ASSERT_TRUE (test::pumpUntil ([&] { return overlay->isStateSet (8); }));
    EXPECT_EQ (overlay->getCurrentState(), 8);
    EXPECT_EQ (overlay->getCurrentText(), "Broken");

    // a message that arrives after the editor is gone reaches nobody
    editor.reset();
    processor->sendOverlayMessage (OverlayMessageBroadcaster::CustomInformation, "late");
    test::pump (30);
}

TEST (DeactiveOverlayStates, LowestSetStateIsShownWithItsText)
{
    // Stands alone, without an editor or a processor, so its states change only through the
    // setState calls below.
    DeactiveOverlay overlay (nullptr);
    overlay.setCustomMessage ("custom");

    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.getCurrentState(), -1);
    EXPECT_EQ (overlay.getCurrentText(), "");

    struct Case
    {
        int state;
        const char* text;
    };

    // A text can be asked for without its state being set. States 8, 11 and 12 give the custom
    // message, 0, 9 and 10 a fixed text, and 13 and 63 nothing.
    const Case texts[] = {
        { 8, "custom" },
        { 9, "Please click below to install the samples from the downloaded archive or point to the location where you've already installed the samples." },
        { 10, "The sample directory could not be located. \nClick below to choose the sample folder." },
        { 11, "custom" },
        { 12, "custom" },
        { 0, "The application directory is not found. (The installation seems to be broken. Please reinstall this software.)" },
        { 13, "" },
        { 63, "" },
    };

    for (const auto& c : texts)
        EXPECT_EQ (overlay.getTextForState (c.state), juce::String (c.text)) << c.state;

    // 11 is set before 9 so that the result depends on the number alone; with the order reversed,
    // "the first one set" would pass as well.
    overlay.setState (11, true);
    overlay.setState (9, true);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getCurrentState(), 9);

    overlay.setState (9, false);
    EXPECT_EQ (overlay.getCurrentState(), 11);
    EXPECT_EQ (overlay.getCurrentText(), "custom");

    // states outside the bit set change nothing
    for (int bad : { -1, 64, 1000 })
    {
        // Valid states run from 0 to 63, one bit each, so -1 and 64 lie just outside at either
        // end.
        overlay.setState (bad, true);
        EXPECT_FALSE (overlay.isStateSet (bad));
    }

    // Guards against wrapping: 64 taken modulo 64 would be state 0, which would now be shown in
    // place of 11.
    EXPECT_EQ (overlay.getCurrentState(), 11);

    // the last state gone, the overlay fades out
    overlay.setState (11, false);
    EXPECT_EQ (overlay.getCurrentState(), -1);
    // The state is gone at once, but the component stays visible until the fade has ended, so the
    // message loop has to run for it.
    EXPECT_TRUE (test::pumpUntil ([&] { return ! overlay.isVisible(); }));
}

TEST_F (FrontendEditor, OpenEditorsAreCountedByTheProcessor)
{
    auto processor = createPlainProcessor();
    EXPECT_EQ (processor->getNumActiveEditors(), 0);

    // the desktop's own display query, which must also work without a display
    auto first = std::make_unique<FrontendProcessorEditor> (*processor);
    EXPECT_EQ (processor->getNumActiveEditors(), 1);
    EXPECT_FALSE (processor->isSuspendedState());

    auto second = std::make_unique<FrontendProcessorEditor> (*processor, noDisplay);
    EXPECT_EQ (processor->getNumActiveEditors(), 2);

    first.reset();
    // Closing one of two editors must not suspend the processor; that happens only when the count
    // gets back to 0.
    EXPECT_EQ (processor->getNumActiveEditors(), 1);
    EXPECT_FALSE (processor->isSuspendedState());

    second.reset();
    EXPECT_EQ (processor->getNumActiveEditors(), 0);
    EXPECT_TRUE (processor->isSuspendedState());

    // the closed editors left the scale listeners
    processor->setGlobalScaleFactor (1.75, juce::sendNotificationSync);
    // This notification may be delivered later, through the message loop, hence the pump after it.
    // An editor still in the list would be called after its deletion.
    processor->setGlobalScaleFactor (1.5, juce::sendNotification);
    test::pump (30);
}

// A start without a window (built, prepared, preloaded, playing) makes none
// of the framework's typefaces for the interface's fonts, whose first one
// reads the list of the system's fonts; the first paint of the editor does.
// A suite of its own: the fonts' typefaces live for the whole process.
class StartupFonts : public FrontendEditor
{
};

TEST_F (StartupFonts, AStartWithoutAWindowMakesNoTypefaceTheEditorsPaintDoes)
{
    // The sample folder is set before the processor is created, so that the preload finds the
    // linked files.
    juce::File samples;
    ASSERT_TRUE (test::ScopedAppDataFolder::linkMonoliths (juce::File (OV_INSTRUMENT_SAMPLES), root, samples));
    FrontendHandler::setSampleFolder (samples);

    std::unique_ptr<FrontendProcessor> processor (createProcessorFromEmbeddedData());
    ASSERT_TRUE (hasSampler (*processor));
    processor->prepareToPlay (48000.0, 512);
    // Playing starts only after the preload, so the blocks below run with the samples in place.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! processor->getSampleManager().isPreloading(); }));

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    for (int i = 0; i < 8; ++i)
    {
        processor->processBlock (buffer, midi);
        // Keeps the note-on to the first block; the other seven let the same note sound on.
        midi.clear();
    }

    // Gives work that was posted to the message loop a chance to run, so that a typeface made late
    // is counted too.
    test::pump (50);
    // The count covers the whole process, so 0 also requires that no earlier test in the same
    // process has made a typeface.
    EXPECT_EQ (platform::LazyTypeface::getNumMade(), 0);

    // The default typeface can be handed out without having been made. The cast to a reference
    // throws if it is of another kind, which fails the test.
    auto& defaultTypeface = dynamic_cast<platform::LazyTypeface&> (*MainController::getDefaultTypeface());
    EXPECT_FALSE (defaultTypeface.isMade());

    FrontendProcessorEditor editor (*processor, noDisplay);
    // The snapshot paints the editor without a window. It is wanted for that effect only; its
    // pixels aren't looked at.
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
    EXPECT_GT (platform::LazyTypeface::getNumMade(), 0);
}

} // namespace
} // namespace orva
