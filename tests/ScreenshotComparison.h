#pragma once

// Screenshots of windows on the X display the test runs on, compared with
// images stored beside the test. A program that uses it compiles
// ScreenshotCapture.cpp and links X11.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <vector>

namespace orva::test
{

/** How far a screenshot may be from its stored image: a pixel differs when a
    colour channel is more than channelTolerance apart; the images match when
    at most maxDifferingFraction of the compared pixels differ. Areas where
    text is drawn are left out (glyph rendering may change between font
    library versions). */
struct ScreenshotTolerance
{
    int channelTolerance = 24;
    double maxDifferingFraction = 0.002;
};

/** What is on the screen in the area of a component that is on the desktop
    (directly or inside a window), read from the X server the test runs on.
    Pumps the message loop first, so that pending paints reach the screen. */
juce::Image captureComponent (juce::Component& c);

struct ScreenshotResult
{
    bool matches = false;
    juce::String message;
};

struct PixelCounts
{
    int differing = 0, compared = 0;
};

/** Counts the pixels of two images of one size that differ by more than the
    tolerance, the text areas left out; with a diff image of that size, marks
    them there (differing pixels red, left-out areas blue, the rest a dimmed copy). */
inline PixelCounts countDifferingPixels (const juce::Image& actual, const juce::Image& expected,
                                         const std::vector<juce::Rectangle<int>>& textAreas,
                                         ScreenshotTolerance tolerance, juce::Image* diff = nullptr)
{
    PixelCounts counts;

    for (int y = 0; y < actual.getHeight(); ++y)
    {
        for (int x = 0; x < actual.getWidth(); ++x)
        {
            bool leftOut = false;

            for (const auto& r : textAreas)
                leftOut = leftOut || r.contains (x, y);

            const auto a = actual.getPixelAt (x, y), e = expected.getPixelAt (x, y);

            if (leftOut)
            {
                if (diff != nullptr)
                    diff->setPixelAt (x, y, juce::Colour (0xff000080));

                continue;
            }

            ++counts.compared;
            const auto channelDiff = juce::jmax (std::abs ((int) a.getRed() - (int) e.getRed()),
                                                 std::abs ((int) a.getGreen() - (int) e.getGreen()),
                                                 std::abs ((int) a.getBlue() - (int) e.getBlue()));

            if (channelDiff > tolerance.channelTolerance)
                ++counts.differing;

            if (diff != nullptr)
                diff->setPixelAt (x, y, channelDiff > tolerance.channelTolerance ? juce::Colours::red
                                                                                 : a.withMultipliedBrightness (0.4f));
        }
    }

    return counts;
}

/** Two screenshots of one size match within the tolerance (no stored image). */
inline bool imagesMatch (const juce::Image& actual, const juce::Image& expected, ScreenshotTolerance tolerance = {})
{
    if (! actual.isValid() || actual.getBounds() != expected.getBounds())
        return false;

    const auto counts = countDifferingPixels (actual, expected, {}, tolerance);
    return counts.differing <= (int) ((double) counts.compared * tolerance.maxDifferingFraction);
}

/** Compares the screenshot with the stored PNG. On failure the screenshot and
    a difference image (differing pixels red, left-out areas blue, the rest a
    dimmed copy) are kept in the failure folder. With OV_UPDATE_SCREENSHOTS
    set the screenshot replaces the stored image instead. */
inline ScreenshotResult compareWithStoredImage (const juce::Image& actual, const juce::File& stored,
                                                const std::vector<juce::Rectangle<int>>& textAreas,
                                                const juce::File& failureFolder, ScreenshotTolerance tolerance = {})
{
    if (! actual.isValid())
        return { false, "no screenshot was taken" };

    const auto writePng = [] (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    };

    if (std::getenv ("OV_UPDATE_SCREENSHOTS") != nullptr)
    {
        writePng (actual, stored);
        return { true, "stored " + stored.getFullPathName() };
    }

    const auto expected = juce::ImageFileFormat::loadFrom (stored);

    if (! expected.isValid())
        return { false, "no stored image " + stored.getFullPathName() + " (OV_UPDATE_SCREENSHOTS=1 stores one)" };

    if (expected.getBounds() != actual.getBounds())
        return { false, "size " + actual.getBounds().toString() + " instead of " + expected.getBounds().toString() };

    juce::Image diff (juce::Image::RGB, actual.getWidth(), actual.getHeight(), true);
    const auto counts = countDifferingPixels (actual, expected, textAreas, tolerance, &diff);
    const auto differing = counts.differing, compared = counts.compared;

    const auto allowed = (int) ((double) compared * tolerance.maxDifferingFraction);
    const auto text = juce::String (differing) + " of " + juce::String (compared) + " pixels differ by more than "
                    + juce::String (tolerance.channelTolerance) + " (" + juce::String (allowed) + " allowed)";

    if (differing <= allowed)
        return { true, text };

    failureFolder.createDirectory();
    const auto name = stored.getFileNameWithoutExtension();
    const auto actualFile = failureFolder.getChildFile (name + ".actual.png");
    const auto diffFile = failureFolder.getChildFile (name + ".diff.png");
    writePng (actual, actualFile);
    writePng (diff, diffFile);

    return { false, text + "; kept " + actualFile.getFullPathName() + " and " + diffFile.getFullPathName() };
}

} // namespace orva::test
