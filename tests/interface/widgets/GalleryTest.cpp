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

} // namespace
} // namespace orva
