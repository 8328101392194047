// The playground's test-signal graph and its Info panel: the curve as drawn
// (filled, a line, the grid, stereo halves, value labels, the breakpoint
// marker, the rested-mouse readout), the selectors' layout, the callback
// state's text from another thread, and the whole window picking a signal
// through its real combo boxes.

#include "interface/tamo_playground/TamoPlayground.h"
#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/ChooseMenuItem.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <thread>

namespace tamo::jit {
namespace {

using orva::test::pumpUntil;

/** A graph whose viewport is 160 pixels wide (128 selectors, 60 margin). */
struct SignalGraphFixture : public ::testing::Test
{
    // The pixel numbers in these tests hang on this size: 348 - 128 - 60 leaves 160 pixels, so a
    // buffer of 16 samples gets 10 pixels a sample at zoom 1.
    SignalGraphFixture() { graph.setSize (348, 120); }

    // Sample i holds gain * i / numSamples, the same in each channel, so the ramp never quite
    // reaches the gain: of 16 samples, number 8 is 0.5 and the last is 15 / 16 = 0.9375.
    static juce::AudioBuffer<float> ramp (int numChannels, int numSamples, float gain = 1.0f)
    {
        juce::AudioBuffer<float> b (numChannels, numSamples);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (ch, i, gain * (float) i / (float) numSamples);
        return b;
    }

    // Paints the inner graph alone, at its full width, so at a high zoom the picture also holds
    // what the viewport would cut off. The image starts out transparent, which lets a test read
    // from the alpha how strongly something was drawn.
    juce::Image render()
    {
        auto& g = graph.getInternalGraph();
        juce::Image image (juce::Image::ARGB, g.getWidth(), g.getHeight(), true);
        juce::Graphics gr (image);
        g.paintEntireComponent (gr, false);
        return image;
    }

    /** How bright the pixel shows over black. */
    static float brightness (const juce::Image& image, int x, int y)
    {
        const auto c = image.getPixelAt (x, y);
        // A colour's brightness leaves its alpha out, so a nearly transparent white would count as
        // fully bright; weighted by the alpha, white at alpha 0.1 gives 0.1.
        return c.getBrightness() * c.getFloatAlpha();
    }

    Graph graph;
    // Bound to a part of the graph, so it has to stay declared after it: members are initialised
    // in the order of their declaration.
    Graph::InternalGraph& inner = graph.getInternalGraph();
};

// Two kinds of nothing are told apart here: a buffer of zeros replaces the curve by a text, while
// a buffer of length 0 is ignored and leaves the last curve and its samples in place.
TEST_F (SignalGraphFixture, SilenceAndEmptyBuffersDrawNoSignal)
{
    EXPECT_EQ (inner.getWidth(), 160);
    juce::AudioBuffer<float> silent (1, 16);
    // A new AudioBuffer does not zero its memory, so without this the buffer could hold random
    // values instead of silence.
    silent.clear();
    inner.rebuildFromBuffer (silent);

    EXPECT_TRUE (inner.getCurve (0).isEmpty());
    // The labels come as maximum, then minimum; for silence both are zero.
    EXPECT_EQ (graph.getValueLabels(), juce::StringArray ({ "0.0", "0.0" }));
    // With a curve, sample 5 of 16 would stand near x 53; without one it is expected at 0.
    EXPECT_EQ (inner.sampleToX (5), 0);

    // The text lights up the middle of an otherwise dim picture.
    auto image = render();
    // The strokes of the text may miss a given pixel, so the brightest one of 80 columns in the
    // middle row is compared.
    float centre = 0.0f;
    for (int x = 40; x < 120; ++x)
        centre = juce::jmax (centre, brightness (image, x, inner.getHeight() / 2));
    EXPECT_GT (centre, 0.3f);
    EXPECT_LT (brightness (image, 2, 2), 0.1f);

    // A buffer without samples keeps what was drawn.
    inner.rebuildFromBuffer (ramp (1, 16));
    ASSERT_FALSE (inner.getCurve (0).isEmpty());
    inner.rebuildFromBuffer (juce::AudioBuffer<float> (1, 0));
    EXPECT_FALSE (inner.getCurve (0).isEmpty());
    // The stored samples must survive too, as the readout and the sample positions are worked out
    // for them.
    EXPECT_EQ (inner.getSamples().getNumSamples(), 16);
}

// One set of samples is shown at several zooms. At 10 pixels a sample the curve is filled and has
// no grid, at 30 and more it is a line with one grid line a sample.
TEST_F (SignalGraphFixture, ZoomTurnsTheFilledCurveIntoALineWithAGrid)
{
    inner.rebuildFromBuffer (ramp (1, 16));

    struct Case
    {
        float zoom, expectedZoom, pixelsPerSample;
        bool filled;
        int gridLines;
    };

    // Zoom is held between 1 and 32, and a sample gets 160 * zoom / 16 pixels: 30 at zoom 3, 320
    // at zoom 32. The order matters as well: 0.2 follows 3, so the graph must find its way back
    // from the line to the filled curve.
    const Case cases[] = {
        { 1.0f, 1.0f, 10.0f, true, 0 },
        { 3.0f, 3.0f, 30.0f, false, 16 },
        { 0.2f, 1.0f, 10.0f, true, 0 },
        { 100.0f, 32.0f, 320.0f, false, 16 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.zoom);
        inner.setZoom (c.zoom);
        EXPECT_EQ (inner.getZoom(), c.expectedZoom);
        EXPECT_EQ (inner.getWidth(), juce::roundToInt (160 * c.expectedZoom));
        EXPECT_FLOAT_EQ (inner.getPixelsPerSample(), c.pixelsPerSample);
        EXPECT_EQ (inner.isFilled(), c.filled);
        EXPECT_EQ (inner.getNumGridLines(), c.gridLines);

        // Below the ramp near its end: inside a filled curve, empty for a line.
        const auto image = render();
        // Sample 12 is 0.75, far above the bottom, so a pixel 4 rows from the bottom lies well
        // under the curve. The test reads 2 pixels to the right of the sample, beside the grid
        // line that stands on it when zoomed in.
        const int x = inner.sampleToX (12);
        const int y = inner.getHeight() - 4;
        EXPECT_EQ (brightness (image, x + 2, y) > 0.5f, c.filled) << brightness (image, x + 2, y);
    }

    // At zoom 3 a grid line stands at each sample: between two of them only
    // the dim background.
    inner.setZoom (3.0f);
    const auto image = render();
    const int x5 = inner.sampleToX (5), x6 = inner.sampleToX (6);
    // At 30 pixels a sample the midpoint is about 15 pixels from either line. If the lines stood
    // close together, the comparison below could hit one of them.
    ASSERT_GT (x6 - x5, 20);
    // Row 2 is near the top, clear of the curve, which at samples 5 and 6 has risen to roughly a
    // third of the height.
    EXPECT_GT (image.getPixelAt (x5, 2).getAlpha(), image.getPixelAt ((x5 + x6) / 2, 2).getAlpha());
}

// The channels get very different ranges, 0 to 0.1 and -0.5 to 2, and yet both must fill their
// half. On a common scale the left one would take only 0.1 / 2.5, or 4 percent, of the height.
TEST_F (SignalGraphFixture, StereoHalvesEachFillTheirOwnExtent)
{
    juce::AudioBuffer<float> b (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        b.setSample (0, i, 0.1f * (float) i / 63.0f);
        b.setSample (1, i, -0.5f + 2.5f * (float) i / 63.0f);
    }

    inner.rebuildFromBuffer (b);
    ASSERT_TRUE (inner.isStereo());

    const int h = inner.getHeight(), h2 = h / 2;
    const auto left = inner.getCurve (0).getBounds(), right = inner.getCurve (1).getBounds();
    EXPECT_NEAR (left.getY(), 0.0f, 0.01f);
    EXPECT_NEAR (left.getBottom(), (float) h2, 0.01f);
    EXPECT_NEAR (right.getY(), (float) h2, 0.01f);
    EXPECT_NEAR (right.getBottom(), (float) h, 0.01f);
    EXPECT_NEAR (left.getWidth(), (float) inner.getWidth(), 0.01f);

    // Order of the labels: left maximum, left minimum, right maximum, right minimum.
    EXPECT_EQ (graph.getValueLabels(), juce::StringArray ({ "0.1", "0.0", "2.0", "-0.5" }));

    const auto areas = graph.getValueLabelAreas();
    ASSERT_EQ (areas.size(), 4);
    // The labels are laid out over the height that is really visible, which can be less than the
    // graph's own height when the viewport keeps room for a scroll bar.
    const int e = juce::jmin (graph.getHeight(), graph.getViewport().getMaximumVisibleHeight());
    // The label column is 50 pixels wide and ends at the right edge: 348 - 50 = 298.
    EXPECT_EQ (areas[0], juce::Rectangle<int> (298, 0, 50, 18));
    EXPECT_EQ (areas[1].getBottom(), e / 2);
    EXPECT_EQ (areas[2].getY(), e / 2);
    EXPECT_EQ (areas[3].getBottom(), e);

    // Back to mono: one curve over the whole height, two labels.
    inner.rebuildFromBuffer (ramp (1, 64, 0.5f));
    EXPECT_FALSE (inner.isStereo());
    // The right curve has to be emptied when a mono buffer follows a stereo one, or the old lower
    // half would go on being drawn.
    EXPECT_TRUE (inner.getCurve (1).isEmpty());
    EXPECT_NEAR (inner.getCurve (0).getBounds().getBottom(), (float) h, 0.01f);
    // The real maximum is 0.5 * 63 / 64, about 0.492; the label rounds it to one decimal.
    EXPECT_EQ (graph.getValueLabels(), juce::StringArray ({ "0.5", "0.0" }));
    EXPECT_EQ (graph.getValueLabelAreas()[1].getBottom(), e);
}

TEST_F (SignalGraphFixture, BreakpointMarkerStandsAtItsSample)
{
    inner.rebuildFromBuffer (ramp (1, 16));

    // Sample i of a filled curve of 16 samples over 160 pixels.
    EXPECT_EQ (inner.sampleToX (0), 0);
    // A filled curve spreads 16 samples over 15 gaps, so that the last one ends on the right edge:
    // 8 * 160 / 15 = 85.3 gives 85, and sample 15 gives 160.
    EXPECT_EQ (inner.sampleToX (8), juce::roundToInt (8.0f * 160.0f / 15.0f));
    EXPECT_EQ (inner.sampleToX (15), 160);

    // Row 3 is above the ramp at the samples tested, so the curve cannot hide the marker. The
    // limit on green rules out white and grey, which have a high red part too.
    auto redAt = [] (const juce::Image& image, int x) {
        const auto c = image.getPixelAt (x, 3);
        return c.getRed() > 200 && c.getGreen() < 80;
    };

    // Checked before the breakpoint is set, so that the red found afterwards can come from the
    // marker alone.
    EXPECT_FALSE (redAt (render(), inner.sampleToX (8)));
    inner.setBreakpointSample (8);
    const auto image = render();
    EXPECT_TRUE (redAt (image, inner.sampleToX (8)));
    EXPECT_FALSE (redAt (image, inner.sampleToX (4)));
}

// The mouse is put into the corners, the centre and on two edges. A sample is 10 pixels wide here,
// so x 159 reads sample 15 and x 80 sample 8.
TEST_F (SignalGraphFixture, ReadoutShowsAfterRestingAndStaysInside)
{
    // Both channels hold the same ramp, so the table needs no difference between the upper and the
    // lower half; the channels are told apart further down.
    inner.rebuildFromBuffer (ramp (2, 16));
    const int w = inner.getWidth(), h = inner.getHeight();

    struct Case
    {
        juce::Point<int> mouse;
        const char* text;
    };

    const Case cases[] = {
        { { 1, 1 }, "data[0]: 0.f" },       { { w - 1, 1 }, "data[15]: 0.9375f" },
        { { 1, h - 1 }, "data[0]: 0.f" },   { { w - 1, h - 1 }, "data[15]: 0.9375f" },
        { { w / 2, h / 2 }, "data[8]: 0.5f" }, { { w / 2, 0 }, "data[8]: 0.5f" },
        { { 0, h / 2 }, "data[0]: 0.f" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mouse.toString());
        inner.mouseMovedTo (c.mouse);
        // From the second case on this also shows that a move takes the previous readout away
        // before the next rest.
        EXPECT_TRUE (inner.getReadoutBounds().isEmpty());

        // Run by hand, the timer needs no real waiting, and the state before and after it can be
        // checked separately.
        inner.fireRestTimer();
        EXPECT_EQ (inner.getReadoutText(), c.text);
        const auto box = inner.getReadoutBounds();
        ASSERT_FALSE (box.isEmpty());
        // Beside a corner the box has to be shifted inwards, as it would otherwise stick out of
        // the graph.
        EXPECT_TRUE (inner.getLocalBounds().contains (box)) << box.toString();

        // The grey box is drawn where it is said to be.
        const auto colour = render().getPixelAt (box.getX() + 2, box.getCentreY());
        EXPECT_NEAR (colour.getRed(), 0xaa, 12);
        EXPECT_NEAR (colour.getBlue(), 0xaa, 12);
    }

    // The lower half reads the right channel.
    juce::AudioBuffer<float> b (2, 16);
    // With zeros around it, sample 8 is the one place that can give the expected texts, so a mouse
    // position off by one sample would be noticed.
    b.clear();
    b.setSample (0, 8, 0.25f);
    b.setSample (1, 8, -0.75f);
    inner.rebuildFromBuffer (b);
    inner.mouseMovedTo ({ w / 2, h / 4 });
    inner.fireRestTimer();
    EXPECT_EQ (inner.getReadoutText(), "data[8]: 0.25f");
    inner.mouseMovedTo ({ w / 2, h - 5 });
    inner.fireRestTimer();
    EXPECT_EQ (inner.getReadoutText(), "data[8]: -0.75f");
}

/** Real mouse events through the window: a move shows the readout only
    once the rest timer ran out, leaving clears it; a wheel turn scrolls,
    with Ctrl or Shift it zooms. */
TEST_F (SignalGraphFixture, MouseAndWheelOnTheWindow)
{
    // The events below go through a native window, which needs a display.
    ASSERT_TRUE (orva::test::hasDisplay()) << orva::test::noDisplay;

    inner.rebuildFromBuffer (ramp (1, 16));
    orva::test::OnDesktop shown (graph);
    orva::test::Mouse mouse (graph);
    // The point is chosen in the inner graph, where x 80 is sample 8, and converted because the
    // mouse works in the outer graph's coordinates.
    const auto inGraph = graph.getLocalPoint (&inner, juce::Point<int> (80, 40)).toFloat();

    mouse.move (inGraph);
    orva::test::dispatchWaitingMessages();
    EXPECT_TRUE (inner.getReadoutBounds().isEmpty());
    inner.fireRestTimer();
    EXPECT_EQ (inner.getReadoutText(), "data[8]: 0.5f");
    EXPECT_FALSE (inner.getReadoutBounds().isEmpty());

    // This point lies over the selector column, outside the curve, so for the inner graph the
    // mouse has left.
    mouse.move ({ 5.0f, 5.0f });
    orva::test::dispatchWaitingMessages();
    EXPECT_TRUE (inner.getReadoutText().isEmpty());

    // The peer's wheel call has no argument for modifier keys; the event takes them from the
    // global current modifiers. They are therefore set just before the call and cleared right
    // after it, or the next turn would zoom as well.
    auto wheel = [&] (float deltaY, juce::ModifierKeys keys) {
        mouse.move (inGraph);
        juce::ModifierKeys::currentModifiers = keys;
        juce::MouseWheelDetails w {};
        w.deltaY = deltaY;
        graph.getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, inGraph, mouse.time += 1000, w);
        juce::ModifierKeys::currentModifiers = {};
        orva::test::dispatchWaitingMessages();
    };

    wheel (0.4f, juce::ModifierKeys::ctrlModifier);
    EXPECT_FLOAT_EQ (inner.getZoom(), 3.0f);
    EXPECT_EQ (inner.getWidth(), 480);
    EXPECT_EQ (inner.getNumGridLines(), 16);

    // Without a key the wheel moves the view along the zoomed curve.
    EXPECT_EQ (graph.getViewport().getViewPositionX(), 0);
    // The content is 480 pixels wide in a view of 160, so there is room to scroll; a negative turn
    // moves the view to the right.
    wheel (-0.5f, {});
    EXPECT_FLOAT_EQ (inner.getZoom(), 3.0f);
    EXPECT_GT (graph.getViewport().getViewPositionX(), 0);

    // Zooming out ends at 1 however far the wheel is turned, and the curve is filled again.
    wheel (-1.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_FLOAT_EQ (inner.getZoom(), 1.0f);
    EXPECT_EQ (inner.getWidth(), 160);
    EXPECT_TRUE (inner.isFilled());
}

/** The selectors stack 30 pixels each in a column of at most 128, what is
    left after the 60-pixel label margin; the viewport takes the rest. */
TEST (SignalGraphLayout, SelectorsAndViewportShareTheWidth)
{
    struct Case
    {
        int w, h;
        int column, lastSelectorHeight;
        juce::Rectangle<int> viewport;
    };

    // Worked examples: at width 300 the viewport gets 300 - 128 - 60 = 112. At 187 the column
    // itself shrinks to 187 - 60 = 127 and nothing is left for the viewport. At 50 both are 0. At
    // height 100 the fourth selector starts at 90 and keeps 10 pixels; at 89 it has none.
    const Case cases[] = {
        { 300, 160, 128, 30, { 128, 0, 112, 160 } },
        { 299, 160, 128, 30, { 128, 0, 111, 160 } },
        { 188, 160, 128, 30, { 128, 0, 0, 160 } },
        { 187, 160, 127, 30, { 127, 0, 0, 160 } },
        { 100, 100, 40, 10, { 40, 0, 0, 100 } },
        { 50, 89, 0, 0, { 0, 0, 0, 89 } },
        { 480, 120, 128, 30, { 128, 0, 292, 120 } },
    };

    Graph g;
    const char* names[] = { "TestSignal", "ChannelMode", "", "" };
    const char* emptyTexts[] = { "Select test signal", "Select channel mode", "Select Buffer size", "Select processing" };
    const juce::StringArray items[] = { { "Noise", "Ramp", "Fast Ramp" }, { "Mono", "Stereo" }, { "16", "512", "44100" }, { "Frame", "Block" } };

    for (int i = 0; i < 4; ++i)
    {
        auto& s = *g.getSelectors()[(size_t) i];
        EXPECT_EQ (s.getName(), names[i]);
        EXPECT_EQ (s.getTextWhenNothingSelected(), emptyTexts[i]);
        EXPECT_EQ (s.getSelectedId(), 0);
        // Stops the test on a wrong count, as the loop below uses the same index for the expected
        // items.
        ASSERT_EQ (s.getNumItems(), items[i].size());

        for (int j = 0; j < s.getNumItems(); ++j)
        {
            EXPECT_EQ (s.getItemText (j), items[i][j]);
            // Item ids start at 1 because a ComboBox uses the id 0 for nothing selected.
            EXPECT_EQ (s.getItemId (j), j + 1);
        }
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        g.setSize (c.w, c.h);

        for (int i = 0; i < 4; ++i)
        {
            const auto b = g.getSelectors()[(size_t) i]->getBounds();
            EXPECT_EQ (b.getX(), 0);
            EXPECT_EQ (b.getWidth(), c.column);
            // A selector that would start below the graph is held at its bottom edge: at height 89
            // the fourth one stands at 89, not at 90.
            EXPECT_EQ (b.getY(), juce::jmin (c.h, 30 * i));
        }

        EXPECT_EQ (g.getSelectors()[3]->getHeight(), c.lastSelectorHeight);
        EXPECT_EQ (g.getViewport().getBounds(), c.viewport);
        EXPECT_EQ (g.getValueLabelAreas()[0].getX(), c.w - juce::jmin (c.w, 50));
    }
}

//==============================================================================
const juce::String infoBeforeAnyRun = "**Samplerate**: 0.0  **Blocksize**: 0  **NumChannels**: 0  "
                                 "**Frame processing**: No  **Used Callback**: `inactive`";

TEST (CallbackStateDisplay, PrepareFromAnotherThreadUpdatesOnTheMessageThread)
{
    CallbackStateComponent c;
    EXPECT_EQ (c.getText(), infoBeforeAnyRun);
    const int oneLine = c.getHeight();
    EXPECT_GT (oneLine, 10);

    std::thread runThread ([&c] { c.prepareCalled (44100.0, 512, 2); });
    // Joined before the text is read, so the call has surely returned, and an unchanged text means
    // that the update is waiting for the message thread.
    runThread.join();

    // Nothing changes until the message thread takes the update.
    EXPECT_EQ (c.getText(), infoBeforeAnyRun);
    ASSERT_TRUE (pumpUntil ([&] { return c.getText() != infoBeforeAnyRun; }));
    // The call brings the three numbers only; the lines on frame processing and the used callback
    // keep their earlier state.
    EXPECT_EQ (c.getText(), "**Samplerate**: 44100.0  **Blocksize**: 512  **NumChannels**: 2  "
                            "**Frame processing**: No  **Used Callback**: `inactive`");

    // The height follows the text at the width it is drawn at.
    c.fitToWidth (120);
    EXPECT_GT (c.getHeight(), oneLine);
    c.fitToWidth (480);
    EXPECT_LE (c.getHeight(), oneLine * 2);
}

//==============================================================================
bool waitForGraphDeliveries (TamoPlayground& p, int count)
{
    // The count runs from the creation of the playground, so callers wait for 1 after opening it
    // and for 2 after the first change of the test signal.
    return pumpUntil ([&] { return p.getNumDeliveries() >= count; }, 60000);
}

TEST (TamoPlaygroundInfo, ShowsTheCallbackTheProcessingUses)
{
    {
        // Opened on a test source: nothing was prepared yet.
        juce::Value code { juce::String() };
        TamoPlayground p (code);
        ASSERT_TRUE (waitForGraphDeliveries (p, 1));
        EXPECT_EQ (p.getCallbackState().getText(), infoBeforeAnyRun);
    }

    struct Case
    {
        const char* code;
        int processing;
        const char* used;
        const char* frame;
    };

    // With both processChannel and processSample defined, block processing takes the channel
    // callback and frame processing the sample callback. A lone callback is used in the mode
    // given, even processFrame under block processing.
    const Case cases[] = {
        { "void processFrame(block frame) { }\n", CallbackCollection::BlockProcessing, "processFrame()", "No" },
        { "void processFrame(block frame) { }\n", CallbackCollection::FrameProcessing, "processFrame()", "Yes" },
        { "float processSample(float input) { return input; }\n", CallbackCollection::BlockProcessing, "processSample()", "No" },
        { "void processChannel(block channel, int channelIndex) { }\nfloat processSample(float input) { return input; }\n",
          CallbackCollection::BlockProcessing, "processChannel()", "No" },
        { "void processChannel(block channel, int channelIndex) { }\nfloat processSample(float input) { return input; }\n",
          CallbackCollection::FrameProcessing, "processSample()", "Yes" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.code) + " " + juce::String (c.processing));
        juce::Value code { juce::String (c.code) };
        TamoPlayground p (code);
        // The run started by opening has to be delivered first; otherwise it could be counted as
        // the result of the new test signal.
        ASSERT_TRUE (waitForGraphDeliveries (p, 1));

        TamoPlayground::TestSignal s;
        s.processing = c.processing;
        s.bufferSize = 16;
        p.setTestSignal (s);
        ASSERT_TRUE (waitForGraphDeliveries (p, 2));
        // The info text is updated through the message thread, so it may still be on its way when
        // the graph's delivery has been counted.
        orva::test::dispatchWaitingMessages();

        const auto text = p.getCallbackState().getText();
        EXPECT_TRUE (text.contains ("**Used Callback**: `" + juce::String (c.used) + "`")) << text;
        EXPECT_TRUE (text.contains ("**Frame processing**: " + juce::String (c.frame))) << text;
        EXPECT_TRUE (text.contains ("**Blocksize**: 16")) << text;
        EXPECT_TRUE (text.contains ("**NumChannels**: 1")) << text;
    }
}

/** Picks the item at the index in the real combo box: a click opens its
    menu, a click on the item chooses it. Up to four tries. */
bool chooseInCombo (juce::ComboBox& box, int itemIndex)
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        // Also catches a choice that took effect after the previous try had given up, so the menu
        // is not opened again for nothing.
        if (box.getSelectedItemIndex() == itemIndex)
            return true;

        auto chooser = orva::test::ChooseMenuItem::atIndex (itemIndex);
        orva::test::clickAt (box.getScreenBounds().getCentre());

        if (pumpUntil ([&] { return box.getSelectedItemIndex() == itemIndex; }, 30000))
        {
            juce::PopupMenu::dismissAllActiveMenus();
            return true;
        }

        juce::PopupMenu::dismissAllActiveMenus();
        orva::test::pump (200);
    }

    return false;
}

// Follows a choice from the real combo boxes through the run to the curve, the info text and
// finally the pixels of a screenshot.
TEST (TamoPlaygroundInfo, RealSelectorsRunTwiceTheRampInStereo)
{
    ASSERT_TRUE (orva::test::hasDisplay()) << orva::test::noDisplay;

    juce::Value code { juce::String ("float processSample(float input) { return input * 2.0f; }\n") };
    TamoPlayground p (code);
    ASSERT_TRUE (waitForGraphDeliveries (p, 1));
    p.setSize (1000, 700);
    p.getPanelButton (TamoPlayground::InfoPanel).triggerClick();
    p.getPanelButton (TamoPlayground::GraphPanel).triggerClick();
    orva::test::OnDesktop shown (p);
    // triggerClick posts its click as a message, so the panels open only once the messages have
    // been handled.
    orva::test::dispatchWaitingMessages();

    auto& graph = p.getGraph();
    ASSERT_TRUE (graph.isShowing());
    EXPECT_LE (graph.getHeight(), 160);
    EXPECT_EQ (graph.getWidth(), 480);

    // Block, 512, Stereo, Ramp: each choice asks for a run.
    ASSERT_TRUE (chooseInCombo (graph.processingSelector, 1));
    ASSERT_TRUE (chooseInCombo (graph.bufferSizeSelector, 1));
    ASSERT_TRUE (chooseInCombo (graph.channelSelector, 1));
    ASSERT_TRUE (chooseInCombo (graph.testSignalSelector, 1));

    auto& inner = graph.getInternalGraph();
    // Waits for the final state instead of a number of deliveries, because the four choices ask
    // for runs of their own and results for half-made settings may come in between. The doubled
    // ramp peaks at 2 * 511 / 512, shown as 2.0.
    ASSERT_TRUE (pumpUntil ([&] {
        return inner.getSamples().getNumChannels() == 2 && inner.getSamples().getNumSamples() == 512
               && graph.getValueLabels() == juce::StringArray ({ "2.0", "0.0", "2.0", "0.0" });
    }, 60000)) << graph.getValueLabels().joinIntoString (" ");

    ASSERT_TRUE (pumpUntil ([&] { return p.getCallbackState().getText().contains ("**NumChannels**: 2"); }));
    const auto info = p.getCallbackState().getText();
    EXPECT_TRUE (info.contains ("**Blocksize**: 512")) << info;
    EXPECT_TRUE (info.contains ("**Used Callback**: `processSample()`")) << info;
    EXPECT_TRUE (info.contains ("**Frame processing**: No")) << info;
    EXPECT_TRUE (p.resultLabel.getText().startsWith ("Compiled OK. Speed: ")) << p.resultLabel.getText();

    // On the screenshot: in each half a rising ramp, filled below the
    // diagonal and dark above it.
    const auto screenshot = orva::test::captureComponent (p);
    ASSERT_TRUE (screenshot.isValid());
    // The screenshot starts at the playground's corner, so positions in the graph are moved by the
    // distance between the two.
    const auto origin = inner.getScreenPosition() - p.getScreenPosition();
    const int w = inner.getWidth(), half = inner.getHeight() / 2;

    // fx runs across the whole curve, fy down from the top of one half, both as shares from 0 to
    // 1.
    auto lit = [&] (float fx, int top, float fy) {
        const auto c = screenshot.getPixelAt (origin.x + juce::roundToInt (fx * (float) w),
                                              origin.y + top + juce::roundToInt (fy * (float) half));
        return c.getBrightness() > 0.5f;
    };

    // At share fx the ramp is filled below 1 - fx: at 0.25 from 0.75 down, so 0.9 is lit and 0.3
    // is dark; at 0.9 from 0.1 down, so 0.3 is lit; at 0.1 from 0.9 down, so 0.5 is dark.
    for (int top : { 0, half })
    {
        SCOPED_TRACE (top);
        EXPECT_TRUE (lit (0.25f, top, 0.9f));
        EXPECT_FALSE (lit (0.25f, top, 0.3f));
        EXPECT_TRUE (lit (0.9f, top, 0.3f));
        EXPECT_FALSE (lit (0.1f, top, 0.5f));
    }

    // The value under a rested mouse halfway along: twice 256 / 512.
    inner.mouseMovedTo ({ w / 2, half / 2 });
    inner.fireRestTimer();
    EXPECT_EQ (inner.getReadoutText(), "data[256]: 1.f");
}

} // namespace
} // namespace tamo::jit
