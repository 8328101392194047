// The interface panel: its empty state on screen, the "Refresh" button, a
// host made for the front interface script (a test content stands in for
// the interface host), and preset loads.

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/panels/InterfaceContentPanel.h"
#include "frontend/FrontendProcessor.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

// Each test loads the interface panel into a root tile through JSON, then checks which content or
// button it holds and which pixels it paints. The fixture registers a creator shared by all
// panels, which answers with a plain coloured component that remembers its script. Order decides
// the outcome: a script added before the panel loads is shown at once, while one added afterwards
// appears only once the panel connects again, by the button or by connectToScript(). The painted
// results are judged by small pixel scans over captured or directly painted images.
constexpr juce::uint32 contentColour = 0xff2050a0;

/** What the tests show in place of the interface host: one colour, and the script it was made for. */
struct TestInterface : public juce::Component
{
    explicit TestInterface (JavascriptMidiProcessor& s) : script (&s) { setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (contentColour)); }

    // Weak, because a preset load can delete the script while this component still exists; the
    // reference then reads null instead of dangling.
    juce::WeakReference<Processor> script;
};

struct InterfacePanel : public ::testing::Test
{
    InterfacePanel()
    {
        // The creator is static state of the panel class, so it has to be set before a test calls
        // load(), where the panel first looks for its interface.
        InterfaceContentPanel::setHostCreator ([] (JavascriptMidiProcessor& s) -> std::unique_ptr<juce::Component>
                                               { return std::make_unique<TestInterface> (s); });
        root.setSize (400, 300);
    }

    // Clears the shared creator so it can't leak into tests that run later in the same process.
    ~InterfacePanel() override { InterfaceContentPanel::setHostCreator ({}); }

    /** A front interface script below the main chain. */
    JavascriptMidiProcessor* addFrontScript()
    {
        auto* chain = processor.getMainSynthChain();
        auto* script = new JavascriptMidiProcessor (&processor, "Interface");
        // The owner synth is set before the script joins the chain, and addToFront() comes last,
        // once the script has its place there. The returned pointer is for comparing and isn't
        // deleted by the tests.
        script->setOwnerSynth (chain);
        chain->getMidiProcessorChain()->getHandler()->add (script, nullptr);
        script->addToFront (true);
        return script;
    }

    InterfaceContentPanel* load()
    {
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this
        // method has to return one. If the tile holds another type of panel the cast gives null,
        // so callers check the result first.
        EXPECT_TRUE (root.loadFromJSON (R"({"Type": "InterfacePanel"})"));
        return dynamic_cast<InterfaceContentPanel*> (root.getCurrentFloatingPanel());
    }

    /** The rows of the image holding pixels that aren't black (-1, -1 for none). */
    static juce::Range<int> litRows (const juce::Image& image, juce::Rectangle<int> area)
    {
        // A pixel counts as lit above a brightness of 0.3, so faint edges of the text are ignored.
        // The end of the range is the last lit row itself, not one past it: rows 14 to 25 give {
        // 14, 25 } with the middle at 19. A single lit row makes an empty range, so callers test
        // the start against -1.
        int first = -1, last = -1;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.3f)
                {
                    if (first < 0)
                        first = y;

                    last = y;
                }

        return { first, last };
    }

    /** True when every pixel of the image outside the areas is opaque black. */
    static bool blackOutside (const juce::Image& image, std::initializer_list<juce::Rectangle<int>> areas)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                bool inside = false;

                for (auto& a : areas)
                    inside = inside || a.contains (x, y);

                // The mask drops the alpha byte, so only red, green and blue decide.
                if (! inside && (image.getPixelAt (x, y).getARGB() & 0x00ffffff) != 0)
                    return false;
            }

        return true;
    }

    static bool filledWith (const juce::Image& image, juce::uint32 colour)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if ((image.getPixelAt (x, y).getARGB() | 0xff000000) != colour)
                    return false;

        return true;
    }

    // Declared before the root tile, which holds a pointer to it: members are destroyed in reverse
    // order, so the tile goes first.
    FrontendProcessor processor;
    FloatingTile root { &processor, nullptr };
};

TEST_F (InterfacePanel, WithoutAFrontScriptItShowsTheTextAndTheButton)
{
    ASSERT_EQ (processor.getFrontInterfaceScript(), nullptr);
    auto* panel = load();
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->isOpaque());
    EXPECT_EQ (panel->getContent(), nullptr);

    auto* button = panel->getRefreshButton();
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getButtonText(), "Refresh");
    // In a panel of 400 by 300 this is x 100, y 135.
    EXPECT_EQ (button->getBounds(), panel->getLocalBounds().withSizeKeepingCentre (200, 30));
    EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId), juce::Colour (0xffffffff));

    test::OnDesktop shown (root, { 0, 0 });
    const auto shot = test::captureComponent (*panel);
    ASSERT_EQ (shot.getBounds(), panel->getLocalBounds());

    const auto textArea = juce::Rectangle<int> (0, 0, shot.getWidth(), 40);
    const auto rows = litRows (shot, textArea);
    EXPECT_GE (rows.getStart(), 0);
    EXPECT_NEAR ((rows.getStart() + rows.getEnd()) / 2, 20, 3);

    // The text, centred: lit columns on both sides of the middle.
    EXPECT_GT (litRows (shot, textArea.withWidth (shot.getWidth() / 2)).getStart(), -1);
    EXPECT_GT (litRows (shot, textArea.withTrimmedLeft (shot.getWidth() / 2)).getStart(), -1);
    // Together with the two checks above, this shows that the text sits around the middle and
    // doesn't reach the left 80 columns.
    EXPECT_EQ (litRows (shot, textArea.withWidth (80)).getStart(), -1);

    // Black everywhere else, and a button that is drawn.
    EXPECT_TRUE (blackOutside (shot, { textArea, button->getBounds() }));
    EXPECT_NE (shot.getPixelAt (button->getX() + 4, button->getY() + 4).getARGB() & 0x00ffffff, 0u);

    const juce::File images (OV_MODULE_PANEL_IMAGES);
    const auto result = test::compareWithStoredImage (shot, images.getChildFile ("interface_panel_empty.png"),
                                                      { textArea, button->getBounds().reduced (40, 6) },
                                                      juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                          .getChildFile ("module_panels_failures"));
    EXPECT_TRUE (result.matches) << result.message;
}

TEST_F (InterfacePanel, RefreshShowsTheInterfaceOnceAScriptExists)
{
    auto* panel = load();
    ASSERT_NE (panel, nullptr);
    test::OnDesktop shown (root, { 0, 0 });

    // Without a script, a click finds nothing.
    auto* button = panel->getRefreshButton();
    ASSERT_NE (button, nullptr);
    // triggerClick() only posts a message, so the click happens while the loop is pumped. Nothing
    // is expected to change, so there is no condition to wait for and a fixed time has to do.
    button->triggerClick();
    test::pump (100);
    EXPECT_EQ (panel->getContent(), nullptr);
    EXPECT_TRUE (button->isVisible());

    auto* script = addFrontScript();
    ASSERT_EQ (processor.getFrontInterfaceScript(), script);

    // A real click this time, so the root must be on the desktop for the screen position to be
    // valid.
    const auto centre = button->getScreenBounds().getCentre();
    ASSERT_TRUE (test::xdotool ({ "mousemove", juce::String (centre.x), juce::String (centre.y), "click", "1" }));
    ASSERT_TRUE (test::pumpUntil ([&] { return panel->getContent() != nullptr; }, 5000));

    auto* content = dynamic_cast<TestInterface*> (panel->getContent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->script.get(), script);
    EXPECT_EQ (panel->getConnectedScript(), script);
    EXPECT_EQ (content->getBounds(), panel->getLocalBounds());
    // The button is hidden here but still exists.
    EXPECT_FALSE (button->isVisible());

    const auto shot = test::captureComponent (*panel);
    EXPECT_TRUE (filledWith (shot, contentColour));

    // A second refresh keeps the same content.
    EXPECT_TRUE (panel->connectToScript());
    // The same pointer shows that the content wasn't built again.
    EXPECT_EQ (panel->getContent(), content);
}

TEST_F (InterfacePanel, APanelMadeWithAnInterfaceHasNoButtonAndALaterPresetWithoutOneShowsTheText)
{
    // Exported before the script is added, so loading this tree later gives a chain without a
    // front script.
    const auto withoutScript = processor.getMainSynthChain()->exportAsValueTree();
    addFrontScript();

    auto* panel = load();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getRefreshButton(), nullptr);
    ASSERT_NE (dynamic_cast<TestInterface*> (panel->getContent()), nullptr);

    test::OnDesktop shown (root, { 0, 0 });
    EXPECT_TRUE (filledWith (test::captureComponent (*panel), contentColour));

    processor.loadPresetFromValueTree (withoutScript);
    // Waits for the panel to drop its content, which needs the message loop to run.
    ASSERT_TRUE (test::pumpUntil ([&] { return panel->getContent() == nullptr; }, 20000));
    EXPECT_EQ (processor.getFrontInterfaceScript(), nullptr);
    EXPECT_EQ (panel->getConnectedScript(), nullptr);

    const auto shot = test::captureComponent (*panel);
    const auto textArea = juce::Rectangle<int> (0, 0, shot.getWidth(), 40);
    EXPECT_GE (litRows (shot, textArea).getStart(), 0);
    // The button area isn't excepted here: this panel was made without a button and must stay
    // black there.
    EXPECT_TRUE (blackOutside (shot, { textArea }));
}

TEST_F (InterfacePanel, TheTextIsCentredInAtMostTheTopFortyPixels)
{
    auto* panel = load();
    ASSERT_NE (panel, nullptr);

    struct Case
    {
        // The expected centre is half of the smaller of the height and 40: 20 gives 10, while 40
        // and 300 both give 20.
        int height, centre;
    };

    for (const auto c : { Case { 20, 10 }, Case { 40, 20 }, Case { 300, 20 } })
    {
        panel->setSize (300, c.height);
        juce::Image image (juce::Image::ARGB, 300, c.height, true);
        {
            // The inner scope ends the graphics context before the pixels are read.
            juce::Graphics g (image);
            panel->paint (g);
        }

        const auto rows = litRows (image, image.getBounds().withHeight (juce::jmin (c.height, 40)));
        ASSERT_GE (rows.getStart(), 0) << c.height;
        EXPECT_NEAR ((rows.getStart() + rows.getEnd()) / 2, c.centre, 2) << c.height;
        // For heights 20 and 40 the trimmed area is empty and the scan gives -1 at once; only 300
        // has rows to look through.
        EXPECT_EQ (litRows (image, image.getBounds().withTrimmedTop (40)).getStart(), -1) << c.height;
    }
}

TEST_F (InterfacePanel, WithoutAHostCreatorThereIsNoInterface)
{
    // Replaces the fixture's creator before the panel loads, so the script alone can't bring up an
    // interface.
    InterfaceContentPanel::setHostCreator ({});
    addFrontScript();

    auto* panel = load();
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (panel->connectToScript());
    EXPECT_EQ (panel->getContent(), nullptr);
    EXPECT_NE (panel->getRefreshButton(), nullptr);

    // A creator that makes nothing leaves the panel empty as well.
    InterfaceContentPanel::setHostCreator ([] (JavascriptMidiProcessor&) { return std::unique_ptr<juce::Component>(); });
    EXPECT_FALSE (panel->connectToScript());
    EXPECT_EQ (panel->getContent(), nullptr);
}

} // namespace
} // namespace orva
