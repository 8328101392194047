// The widget gallery on the X display: each widget's screenshot against its
// stored image, and the table editor under a real pointer (xdotool).

#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"
#include "test-tools/widget-gallery/LookAndFeelGallery.h"
#include "test-tools/widget-gallery/WidgetGallery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace orva
{
namespace
{

const juce::File storedImages (OV_GALLERY_IMAGES);

juce::File failureFolder()
{
    return juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures");
}

/** Each tile of the gallery against its stored image (storedFor gives the
    file and the areas left out). A loaded machine may put the first paint on
    the screen late: a few screenshots are taken until every tile matches (or
    the last one fails). The last screenshot is kept in `screenshot`. */
template <class Gallery, class StoredFor>
std::vector<std::pair<juce::String, test::ScreenshotResult>> compareTiles (Gallery& g, juce::Image& screenshot, StoredFor storedFor)
{
    std::vector<std::pair<juce::String, test::ScreenshotResult>> results;

    for (int attempt = 0; attempt < 8; ++attempt)
    {
        screenshot = test::captureComponent (g);
        results.clear();

        if (! screenshot.isValid())
            return { { "screenshot", { false, "no screenshot was taken" } } };

        bool allMatch = true;

        for (const auto& tile : g.getTiles())
        {
            const auto [file, leftOut] = storedFor (tile);
            results.emplace_back (tile.name, test::compareWithStoredImage (screenshot.getClippedImage (tile.component->getBounds()),
                                                                          file, leftOut, failureFolder()));
            allMatch = allMatch && results.back().second.matches;
        }

        if (allMatch)
            break;
    }

    return results;
}

TEST (WidgetGallery, EachWidgetMatchesItsStoredImage)
{
    gallery::WidgetGallery g;
    test::OnDesktop shown (g, { 0, 0 });

    juce::Image screenshot;
    const auto results = compareTiles (g, screenshot, [] (const auto& tile)
    {
        return std::make_pair (storedImages.getChildFile (tile.name + ".png"), tile.textAreas);
    });

    for (const auto& [name, result] : results)
        EXPECT_TRUE (result.matches) << name << ": " << result.message;

    // The comparison tells widgets apart: one plotter is not the other.
    if (std::getenv ("OV_UPDATE_SCREENSHOTS") == nullptr)
    {
        const auto* plotter = g.findTile ("plotter");
        const auto other = test::compareWithStoredImage (screenshot.getClippedImage (plotter->component->getBounds()),
                                                         storedImages.getChildFile ("plotter_bipolar.png"),
                                                         plotter->textAreas, failureFolder().getChildFile ("expected"));
        EXPECT_FALSE (other.matches) << other.message;
    }
}

// One window per look-and-feel, each tile against its stored image.
TEST (LookAndFeelGallery, EachLookAndFeelMatchesItsStoredImages)
{
    const auto folder = storedImages.getChildFile ("looks");
    folder.createDirectory();
    std::map<juce::String, juce::Image> menus;

    for (const auto& name : gallery::LookAndFeelGallery::getLookAndFeelNames())
    {
        gallery::LookAndFeelGallery g (name);
        test::OnDesktop shown (g, { 0, 0 });
        juce::Image screenshot;
        const auto results = compareTiles (g, screenshot, [&] (const auto& tile)
        {
            return std::make_pair (folder.getChildFile (name + "_" + tile.name + ".png"), tile.leftOut);
        });

        for (const auto& [tile, result] : results)
            EXPECT_TRUE (result.matches) << name << " " << tile << ": " << result.message;

        for (const auto& tile : g.getTiles())
            if (tile.name == "menu")
                menus[name] = screenshot.getClippedImage (tile.component->getBounds()).createCopy();
    }

    // The looks differ where they should: the popup look's menu is not the alert look's.
    if (std::getenv ("OV_UPDATE_SCREENSHOTS") == nullptr)
    {
        const auto other = test::compareWithStoredImage (menus["popup"], folder.getChildFile ("alert_menu.png"), {},
                                                         failureFolder().getChildFile ("expected"));
        EXPECT_FALSE (other.matches) << other.message;
    }
}

TEST (WidgetGallery, TheTableEditorUnderARealPointer)
{
    gallery::WidgetGallery g;
    test::OnDesktop shown (g, { 0, 0 });

    auto& editor = *g.flatEditor;
    const auto numBefore = g.flatTable.getGraphPoints().size();
    const auto screen = editor.getScreenPosition();
    const auto at = [&] (int x, int y) { return juce::StringArray { "mousemove", "--sync", juce::String (screen.x + x), juce::String (screen.y + y) }; };

    // A click on empty space adds a point where the pointer is.
    ASSERT_TRUE (test::xdotool (at (150, 20)));
    ASSERT_TRUE (test::xdotool ({ "click", "1" }));
    ASSERT_TRUE (test::pumpUntil ([&] { return g.flatTable.getGraphPoints().size() == numBefore + 1; }, 5000));

    const auto added = g.flatTable.getGraphPoints()[3];
    EXPECT_EQ (added.x, 150.0f / 200.0f);
    EXPECT_EQ (added.y, 1.0f - 20.0f / 150.0f);

    // A right-click on it removes it again.
    ASSERT_TRUE (test::xdotool ({ "click", "3" }));
    ASSERT_TRUE (test::pumpUntil ([&] { return g.flatTable.getGraphPoints().size() == numBefore; }, 5000));

    // One wheel step over empty space bends the segment under the pointer twice.
    ASSERT_TRUE (test::xdotool (at (180, 60)));
    const auto curveBefore = g.flatTable.getGraphPoints().getLast().curve;
    ASSERT_TRUE (test::xdotool ({ "click", "4" }));
    ASSERT_TRUE (test::pumpUntil ([&] { return g.flatTable.getGraphPoints().getLast().curve != curveBefore; }, 5000));
    test::pump (100);

    // The framework's X11 wheel step is 50 / 256.
    EXPECT_NEAR (g.flatTable.getGraphPoints().getLast().curve - curveBefore, 2.0f * 0.1f * 50.0f / 256.0f, 1.0e-5f);
}

// A code line as the user meets it: white before any compile; text typed
// and Return (xdotool) store it, the node compiles it and the line turns
// green; code that does not compile turns it red with the message in the
// strip below the field.
TEST (WidgetGallery, TheCodeLineStoresItsTextOnReturnAndShowsTheCompile)
{
    gallery::WidgetGallery g;
    test::OnDesktop shown (g, { 0, 0 });
    ASSERT_TRUE (test::focusWindow (g));

    auto& line = *g.newCodeLine;
    EXPECT_EQ (line.getWidth(), 384);
    EXPECT_EQ (line.getHeight(), 32);
    EXPECT_EQ (line.getEditor().getHeight(), 24);
    EXPECT_EQ (g.newCode.getExpression(), nullptr);

    const auto pixelAt = [&] (int x, int y)
    {
        const auto shot = test::captureComponent (g);
        return shot.isValid() ? shot.getPixelAt (line.getX() + x, line.getY() + y) : juce::Colour();
    };

    const auto green = juce::Colour (0xff008000).withSaturation (0.2f).withBrightness (0.4f);
    const auto red = juce::Colour (0xffff0000).withSaturation (0.2f).withBrightness (0.2f);
    EXPECT_TRUE (test::pumpUntil ([&] { return pixelAt (380, 29) == juce::Colours::white; }, 5000));

    const auto type = [&] (const char* text)
    {
        const auto screen = line.getEditor().getScreenPosition();
        ASSERT_TRUE (test::xdotool ({ "mousemove", "--sync", juce::String (screen.x + 100), juce::String (screen.y + 12) }));
        ASSERT_TRUE (test::xdotool ({ "click", "1" }));
        ASSERT_TRUE (test::pumpUntil ([&] { return line.getEditor().hasKeyboardFocus (false); }, 5000));
        ASSERT_TRUE (test::xdotool ({ "key", "ctrl+a" }));
        ASSERT_TRUE (test::xdotool ({ "type", "--delay", "20", text }));
        ASSERT_TRUE (test::pumpUntil ([&] { return line.getEditor().getText() == text; }, 10000)) << line.getEditor().getText();
        ASSERT_TRUE (test::xdotool ({ "key", "Return" }));
    };

    type ("input * 0.5");
    ASSERT_TRUE (test::pumpUntil ([&] { return g.newCode.getExpression() != nullptr && g.newCode.getExpression()->isValid(); }, 5000));
    EXPECT_EQ (g.newCode.getCodeValue().toString(), "input * 0.5");
    float frame[1] = { 0.8f };
    g.newCode.processSingle (frame, 1);
    EXPECT_EQ (frame[0], 0.4f);
    EXPECT_TRUE (test::pumpUntil ([&] { return pixelAt (380, 29) == green; }, 5000));

    // Return on the unchanged text compiles it again.
    const auto compiled = g.newCode.getExpression(); // held: a freed one could give its address to the next
    ASSERT_TRUE (test::xdotool ({ "key", "Return" }));
    EXPECT_TRUE (test::pumpUntil ([&] { return g.newCode.getExpression() != compiled; }, 5000));
    EXPECT_TRUE (g.newCode.getExpression()->isValid());

    type ("input *");
    ASSERT_TRUE (test::pumpUntil ([&] { return g.newCode.getExpression() != nullptr && ! g.newCode.getExpression()->isValid(); }, 5000));
    EXPECT_TRUE (test::pumpUntil ([&] { return pixelAt (380, 29) == red; }, 5000));
    EXPECT_TRUE (line.getTooltip().startsWith ("Line 1")) << line.getTooltip();

    // Of the message's light text, what reaches below the field shows in the
    // lowest 8 pixels, on the left; the right end is bare.
    const auto shot = test::captureComponent (g).getClippedImage (line.getBounds());
    int textPixels = 0, farRight = 0;

    for (int y = 24; y < 32; ++y)
    {
        for (int x = 0; x < 200; ++x)
            textPixels += shot.getPixelAt (x, y) != red ? 1 : 0;

        for (int x = 300; x < 384; ++x)
            farRight += shot.getPixelAt (x, y) != red ? 1 : 0;
    }

    EXPECT_GT (textPixels, 0);
    EXPECT_EQ (farRight, 0);
}

} // namespace
} // namespace orva
