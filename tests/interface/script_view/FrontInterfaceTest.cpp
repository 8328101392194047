// The product's editor in-process: its interface panel shows the piano's
// interface script through the interface host, with the background panel's
// recorded drawing and every widget where its component says, at two scales;
// the knobs drawn by the script's look-and-feel, and without its drawing
// functions the engine's own look.

#include <cstdlib>
#include "interface/look/DeactiveOverlay.h"
#include "interface/floating_tiles/panels/InterfaceContentPanel.h"
#include "engine/files/ZCompressor.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "interface/scripted_look/ScriptedLookAndFeel.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "interface/script_view/ScriptContentComponent.h"
#include "tests/BackgroundRenderer.h"
#include "tests/InterfaceTextAreas.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace orva
{
namespace
{

template <typename Decompressor>
juce::ValueTree expandEmbedded (Decompressor decompressor, int type)
{
    std::unique_ptr<juce::InputStream> stream (getEmbeddedData (type));
    juce::MemoryBlock block;
    stream->readIntoMemoryBlock (block);
    juce::ValueTree tree;
    decompressor.expand (block, tree);
    return tree;
}

/** The embedded instrument as the product builds it, its interface script
    first changed by edit (the script files travel beside the module tree). */
FrontendProcessor* createWithInterfaceScript (const std::function<juce::String (const juce::String&)>& edit)
{
    const auto preset = expandEmbedded (zstd::ZCompressor<PresetDictionaryProvider>(), 8);
    auto external = expandEmbedded (zstd::ZCompressor<JavascriptDictionaryProvider>(), 6);
    auto script = external.getChildWithName ("ExternalScripts").getChildWithProperty ("FileName", "Interface.js");

    if (! preset.isValid() || ! script.isValid())
        return nullptr;

    script.setProperty ("Content", edit (script.getProperty ("Content").toString()), nullptr);

    auto* p = new FrontendProcessor (preset, nullptr, nullptr, getEmbeddedData (1), getEmbeddedData (0),
                                     getEmbeddedData (2), getEmbeddedData (3), &external);
    p->getFrontendHandler().applySampleAvailability();
    return p;
}

/** The interface script's text without its look-and-feel block (what stands
    from its creation to the note callback); cuts counts the blocks taken out. */
juce::String withoutLookAndFeelBlock (const juce::String& text, int& cuts)
{
    const auto from = text.indexOf ("const var Laf = Engine.createGlobalScriptLookAndFeel();");
    const auto to = text.indexOf ("function onNoteOn()");

    if (from < 0 || to < from)
        return text;

    ++cuts;
    return text.substring (0, from) + text.substring (to);
}

struct FrontInterface : public ::testing::Test
{
    FrontInterface()
    {
        start (createProcessorFromEmbeddedData());
    }

    void start (FrontendProcessor* newProcessor)
    {
        stop();
        processor.reset (newProcessor);

        if (processor == nullptr)
            return;

        processor->prepareToPlay (44100.0, 512);
        renderer.start (*processor);
    }

    ~FrontInterface() override { stop(); }

    void stop()
    {
        renderer.stop();

        processor = nullptr;
    }

    /** The product's editor for the processor, on the desktop at the scale,
        without the notices of the samples this data folder lacks (they may
        come late on a loaded machine); what the X server shows of it once two
        captures a moment apart agree. */
    juce::Image showAndCapture (float scale)
    {
        if (! test::pumpUntil ([&] { return processor->getKillStateHandler().isInitialised(); }))
            return {};

        FrontendProcessorEditor editor (*processor, [] { return FrontendProcessorEditor::DisplayInfo(); });
        editor.setGlobalScaleFactor (scale);
        test::OnDesktop shown (editor, { 0, 0 });
        auto& overlay = *editor.getDeactiveOverlay();
        juce::Image shot;

        test::pumpUntil ([&]
        {
            for (int state = overlay.getCurrentState(); state >= 0; state = overlay.getCurrentState())
                overlay.setState (state, false);

            test::pump (100);

            if (overlay.isVisible())
                return false;

            const auto before = test::captureComponent (editor);
            test::pump (300);
            shot = test::captureComponent (editor);
            return overlay.getCurrentState() < 0 && test::imagesMatch (before, shot, { 0, 0.0 }) && shot.getPixelAt (shot.getWidth() - 10, shot.getHeight() - 10) == juce::Colour (0xff1e1b18);
        }, 20000);

        return shot;
    }

    /** The shot against a stored image, the script's text areas left out; a
        shot that differs is kept beside the test. Never stored anew here: the
        program's image belongs to its own test, and the engine's look was
        taken from the program before its script drew. */
    static test::ScreenshotResult compareWithStored (const juce::Image& shot, const juce::File& stored, float scale)
    {
        const juce::File script (OV_INTERFACE_SCRIPT);
        const auto failures = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures");

        if (std::getenv ("OV_UPDATE_SCREENSHOTS") != nullptr)
        {
            stored.deleteFile();
            juce::FileOutputStream out (stored);
            return { out.openedOk() && juce::PNGImageFormat().writeImageToStream (shot, out), "renewed " + stored.getFullPathName() };
        }

        const auto expected = juce::ImageFileFormat::loadFrom (stored);

        if (! expected.isValid() || expected.getBounds() != shot.getBounds())
            return { false, "no stored image of the size " + shot.getBounds().toString() + ": " + stored.getFullPathName() };

        const test::ScreenshotTolerance tolerance;
        const auto counts = test::countDifferingPixels (shot, expected, test::interfaceTextAreas (script, scale), tolerance);
        const auto text = juce::String (counts.differing) + " of " + juce::String (counts.compared) + " pixels differ";

        if (counts.differing <= (int) ((double) counts.compared * tolerance.maxDifferingFraction))
            return { true, text };

        failures.createDirectory();
        const auto kept = failures.getChildFile ("in-process-" + stored.getFileName());
        kept.deleteFile();
        juce::FileOutputStream out (kept);
        juce::PNGImageFormat().writeImageToStream (shot, out);
        return { false, text + "; kept " + kept.getFullPathName() };
    }

    test::ScopedAppDataFolder appData { "front-interface" };
    std::unique_ptr<FrontendProcessor> processor;
    test::BackgroundRenderer renderer;
};

TEST_F (FrontInterface, TheEditorShowsThePianosInterfaceFillingItsPanelAtBothScales)
{
    ASSERT_NE (processor, nullptr);
    auto* front = processor->getFrontInterfaceScript();
    ASSERT_NE (front, nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return processor->getKillStateHandler().isInitialised(); }));

    auto editor = std::make_unique<FrontendProcessorEditor> (*processor, [] { return FrontendProcessorEditor::DisplayInfo(); });
    EXPECT_EQ (editor->getOriginalWidth(), 900);
    EXPECT_EQ (editor->getOriginalHeight(), 300);

    auto* panel = dynamic_cast<InterfaceContentPanel*> (editor->getRootTile()->getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    auto* host = dynamic_cast<ScriptContentComponent*> (panel->getContent());
    ASSERT_NE (host, nullptr);
    EXPECT_TRUE (panel->getRefreshButton() == nullptr || ! panel->getRefreshButton()->isVisible());
    EXPECT_EQ (host->getBounds(), panel->getLocalBounds());

    auto* content = front->getScriptingContent();
    auto* background = dynamic_cast<ScriptingApi::ScriptPanel*> (content->getComponentWithName ("Background").get());
    ASSERT_NE (background, nullptr);
    auto* backgroundWidget = host->getWrapper (content->getComponentIndex ("Background"))->getComponent();
    ASSERT_NE (backgroundWidget, nullptr);

    // The recording replayed offscreen, and the widget's own drawing.
    background->repaint();
    ASSERT_TRUE (test::pumpUntil ([&] { return DrawActions::Handler::ActionSnapshot (&background->getDrawActionHandler()).size() > 0; }));

    juce::Image replayed (juce::Image::ARGB, 900, 300, true);

    {
        juce::Graphics g (replayed);
        DrawActions::replay (g, DrawActions::Handler::ActionSnapshot (&background->getDrawActionHandler()), 900, 300);
    }

    ASSERT_TRUE (test::pumpUntil ([&]
    {
        juce::Image shown (juce::Image::ARGB, 900, 300, true);
        juce::Graphics g (shown);
        backgroundWidget->paintEntireComponent (g, true);

        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 900; ++x)
                if (shown.getPixelAt (x, y) != replayed.getPixelAt (x, y))
                    return false;

        return true;
    }, 30000)) << "the widget shows the panel's recording";

    for (float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        editor->setGlobalScaleFactor (scale);
        EXPECT_EQ (editor->getWidth(), (int) (900.0f * scale));

        for (int i = 0; i < host->getNumWrappers(); ++i)
        {
            auto* w = host->getWrapper (i);

            if (w == nullptr || w->getComponent() == nullptr)
                continue;

            // Positions of nested elements are in their parent's space.
            auto* sc = w->getScriptComponent();
            const auto expected = sc->getPosition().withPosition (sc->getGlobalPositionX(), sc->getGlobalPositionY()).toFloat() * scale;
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

    // A recompile of the front script: every wrapper anew, the same picture
    // (of the interface: the sample notice, which blurs it anew on a resize, gone).
    editor->setGlobalScaleFactor (1.0f);
    auto* overlay = editor->getDeactiveOverlay();

    // A state the engine's checks set meanwhile (the samples are looked for
    // on a thread of their own) is cleared as it comes.
    ASSERT_TRUE (test::pumpUntil ([overlay]
    {
        for (int state = overlay->getCurrentState(); state >= 0; state = overlay->getCurrentState())
            overlay->setState (state, false);

        return ! overlay->isVisible();
    }));
    const auto picture = [&]
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        return image;
    };

    const auto before = picture();
    const int rebuilds = host->getNumRebuilds();
    front->compileScript();

    ASSERT_TRUE (test::pumpUntil ([&] { return host->getNumRebuilds() > rebuilds && ! host->isRebuilding(); }, 30000));
    EXPECT_EQ (host->getNumWrappers(), content->getNumComponents());

    EXPECT_TRUE (test::pumpUntil ([&]
    {
        const auto after = picture();

        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                if (after.getPixelAt (x, y) != before.getPixelAt (x, y))
                    return false;

        return true;
    }, 30000)) << "the interface looks as before the recompile";

    editor = nullptr;
}

TEST (FrontInterfaceSize, AScriptsSizeBeyondAScreensIsLimited)
{
    test::ScopedAppDataFolder appData { "front-interface-size" };
    FrontendProcessor processor;
    auto* chain = processor.getMainSynthChain();
    auto* script = new JavascriptMidiProcessor (&processor, "Interface");
    script->setOwnerSynth (chain);
    chain->getMidiProcessorChain()->getHandler()->add (script, nullptr);
    script->addToFront (true);
    ASSERT_EQ (processor.getFrontInterfaceScript(), script);

    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    };

    for (const auto& c : { Case { 640, 200, 640, 200 }, Case { 100000, 50, FrontendProcessorEditor::maxInterfaceSide, 50 },
                           Case { 0, 300, FrontendProcessorEditor::defaultWidth, FrontendProcessorEditor::defaultHeight } })
    {
        script->getScriptingContent()->makeFrontInterface (c.width, c.height);
        FrontendProcessorEditor editor (processor, [] { return FrontendProcessorEditor::DisplayInfo(); });
        EXPECT_EQ (editor.getOriginalWidth(), c.expectedWidth) << c.width;
        EXPECT_EQ (editor.getOriginalHeight(), c.expectedHeight) << c.width;
    }
}

// The interface script draws its knobs itself: the editor shows what the
// program's window shows, which is not the engine's own look. The script with
// its look-and-feel block cut out shows the engine's own look, stored from the
// program before the script drew anything.
TEST_F (FrontInterface, TheScriptDrawsTheKnobsAndWithoutItsDrawingFunctionsTheEnginesLookShows)
{
    ASSERT_NE (processor, nullptr);
    const juce::File script (OV_INTERFACE_SCRIPT);

    const auto drawn = showAndCapture (1.0f);
    ASSERT_EQ (drawn.getBounds(), juce::Rectangle<int> (900, 300));

    const auto program = compareWithStored (drawn, juce::File (OV_FRONTEND_IMAGES).getChildFile ("standalone-interface-1.0.png"), 1.0f);
    EXPECT_TRUE (program.matches) << "the program's look: " << program.message;

    const auto engines = juce::ImageFileFormat::loadFrom (juce::File (OV_VIEW_IMAGES).getChildFile ("interface-default-1.0.png"));
    ASSERT_EQ (engines.getBounds(), drawn.getBounds());
    // in the knobs' area (the keyboard below them looks the same in both)
    const juce::Rectangle<int> controls { 0, 44, 900, 128 };
    std::vector<juce::Rectangle<int>> textsInControls;

    for (const auto& a : test::interfaceTextAreas (script, 1.0f))
        textsInControls.push_back (a.translated (0, -controls.getY()));

    const auto counts = test::countDifferingPixels (drawn.getClippedImage (controls), engines.getClippedImage (controls), textsInControls, {});
    EXPECT_GT (counts.differing, counts.compared / 100) << "the script's drawing differs from the engine's look";

    int cuts = 0;

    start (createWithInterfaceScript ([&] (const juce::String& text) { return withoutLookAndFeelBlock (text, cuts); }));

    ASSERT_EQ (cuts, 1) << "the script's look-and-feel block was found";
    ASSERT_NE (processor, nullptr);
    ASSERT_EQ (processor->getCurrentScriptLookAndFeel(), nullptr) << "the cut script made no look-and-feel";

    for (float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        const auto shot = showAndCapture (scale);
        ASSERT_EQ (shot.getWidth(), (int) (900.0f * scale));

        const auto name = juce::String ("interface-default-") + (scale == 1.0f ? "1.0" : "1.5") + ".png";
        const auto result = compareWithStored (shot, juce::File (OV_VIEW_IMAGES).getChildFile (name), scale);
        EXPECT_TRUE (result.matches) << result.message;
    }
}

// The running instrument's interface script recompiled without its
// look-and-feel block: the editor shows the engine's own look, as an
// instrument built with that script does.
TEST_F (FrontInterface, ARecompileWithoutTheLookAndFeelBlockShowsTheEnginesLook)
{
    ASSERT_NE (processor, nullptr);
    auto* front = processor->getFrontInterfaceScript();
    ASSERT_NE (front, nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return processor->getKillStateHandler().isInitialised(); }));
    ASSERT_TRUE (test::pumpUntil ([&] { return processor->getInstalledScriptLookAndFeel() != nullptr; }));

    const auto scripts = expandEmbedded (zstd::ZCompressor<JavascriptDictionaryProvider>(), 6);
    const auto text = scripts.getChildWithName ("ExternalScripts").getChildWithProperty ("FileName", "Interface.js").getProperty ("Content").toString();
    int cuts = 0;
    const auto cut = withoutLookAndFeelBlock (text, cuts);
    ASSERT_EQ (cuts, 1) << "the script's look-and-feel block was found";
    ASSERT_TRUE (front->parseSnippetsFromString (cut, true));

    std::atomic<bool> compiled { false };
    juce::String error;
    front->compileScript ([&] (const JavascriptProcessor::SnippetResult& r)
    {
        error = r.r.getErrorMessage();
        compiled = true;
    });

    ASSERT_TRUE (test::pumpUntil ([&] { return compiled.load(); }, 30000));
    ASSERT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (processor->getCurrentScriptLookAndFeel(), nullptr);
    EXPECT_TRUE (test::pumpUntil ([&] { return processor->getInstalledScriptLookAndFeel() == nullptr; }));

    const auto shot = showAndCapture (1.0f);
    ASSERT_EQ (shot.getBounds(), juce::Rectangle<int> (900, 300));
    const auto result = compareWithStored (shot, juce::File (OV_VIEW_IMAGES).getChildFile ("interface-default-1.0.png"), 1.0f);
    EXPECT_TRUE (result.matches) << result.message;
}

// The script's drawing functions for widgets the interface doesn't show
// itself (dialog buttons, toggle buttons, preset rows) draw in its colours:
// each case is drawn by the engine's look-and-feel into an image, which the
// script fills where the engine's own drawing would not.
TEST_F (FrontInterface, TheScriptDrawsDialogButtonsToggleButtonsAndPresetRowsInTheInterfacesColours)
{
    ASSERT_NE (processor, nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return processor->getKillStateHandler().isInitialised(); }));
    ASSERT_TRUE (test::pumpUntil ([&] { return dynamic_cast<ScriptingObjects::ScriptedLookAndFeel::Laf*> (processor->getGlobalLookAndFeel()) != nullptr; }));
    auto* laf = dynamic_cast<ScriptingObjects::ScriptedLookAndFeel::Laf*> (processor->getGlobalLookAndFeel());

    for (const auto* name : { "drawRotarySlider", "drawToggleButton", "drawDialogButton", "drawPresetBrowserListItem" })
        EXPECT_TRUE (laf->functionDefined (name)) << name;

    const juce::Colour background (0xFF1E1B18), line (0xFF3A342E), text (0xFFE8DCC8);

    juce::TextButton ok ("OK");
    ok.setSize (80, 28);
    juce::ToggleButton sustain ("Sustain");
    sustain.setSize (120, 24);

    struct Case
    {
        const char* what;
        std::function<void (juce::Graphics&)> draw;
        juce::Point<int> probe;
        juce::Colour expected;
    };

    const Case cases[] = {
        { "a dialog button: its face", [&] (juce::Graphics& g) { laf->drawButtonBackground (g, ok, juce::Colours::red, false, false); }, { 5, 14 }, background },
        { "a pressed dialog button", [&] (juce::Graphics& g) { laf->drawButtonBackground (g, ok, juce::Colours::red, true, true); }, { 5, 14 }, line },
        { "a toggle button that is on: its box", [&] (juce::Graphics& g) { sustain.setToggleState (true, juce::dontSendNotification); laf->drawToggleButton (g, sustain, false, false); }, { 12, 12 }, text },
        { "a toggle button that is off", [&] (juce::Graphics& g) { sustain.setToggleState (false, juce::dontSendNotification); laf->drawToggleButton (g, sustain, false, false); }, { 12, 12 }, juce::Colours::transparentBlack },
        { "a chosen preset row", [&] (juce::Graphics& g) { laf->drawPresetBrowserListItem (g, 2, 0, "Soft", { 0, 0, 200, 30 }, true, false); }, { 5, 15 }, line },
        { "a preset row", [&] (juce::Graphics& g) { laf->drawPresetBrowserListItem (g, 2, 1, "Soft", { 0, 0, 200, 30 }, false, false); }, { 5, 15 }, juce::Colours::transparentBlack },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Image image (juce::Image::ARGB, 200, 30, true);

        // The script lock may be busy for a moment: the engine's own drawing comes then.
        EXPECT_TRUE (test::pumpUntil ([&]
        {
            image.clear (image.getBounds());
            juce::Graphics g (image);
            c.draw (g);
            return image.getPixelAt (c.probe.x, c.probe.y) == c.expected;
        }, 30000)) << image.getPixelAt (c.probe.x, c.probe.y).toDisplayString (true);
    }

    // The dialog button's text is the script's, in the text colour.
    juce::Image image (juce::Image::ARGB, 80, 28, true);

    EXPECT_TRUE (test::pumpUntil ([&]
    {
        image.clear (image.getBounds());
        juce::Graphics g (image);
        laf->drawButtonBackground (g, ok, juce::Colours::red, false, false);

        for (int y = 8; y < 20; ++y)
            for (int x = 30; x < 50; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.8f)
                    return true;

        return false;
    }, 30000)) << "the button's text";
}

} // namespace
} // namespace orva
