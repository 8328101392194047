/*
 * Checks the frequency response graph through three kinds of evidence: numbers it reports, points
 * of the path it builds, and pixels it paints. The helpers at the top turn a path into points, a
 * component into an image and a set of coefficients into decibels, so each test can compare the
 * graph with a value worked out separately. Most tests set a graph's size, draw type and bands
 * first and then call buildResponsePath themselves, because the path is read back without any
 * painting. The last test feeds the graph from an equaliser, first by calling the listener
 * callback directly and then through real change messages, which need the message loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "engine/modules/effects/filters_eq/CurveEq.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"
#include "interface/widgets/FilterGraph.h"

namespace orva {
namespace filter_graph_test {

// Flattens a path into its points in drawing order. Curves and close commands are skipped and the
// starts of sub-paths are not marked, so the first and last entries are the ends of the line only
// for a path drawn in one go.
std::vector<juce::Point<float>> pointsOf (const juce::Path& p)
{
    std::vector<juce::Point<float>> points;

    for (juce::Path::Iterator it (p); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });

    return points;
}

/** The point of the path at that x (lines are drawn at whole pixels). */
juce::Point<float> pointAtX (const juce::Path& p, float x)
{
    for (auto pt : pointsOf (p))
        if (pt.x == x)
            return pt;

    // With no point at that x, the NaN makes a following EXPECT_LT or EXPECT_GT fail, since
    // comparisons with NaN are false. The match above is exact, so callers round x to a whole
    // pixel first.
    return { x, std::numeric_limits<float>::quiet_NaN() };
}

// Paints without a window or a peer. The image starts out transparent, so a pixel the component
// leaves alone reads as brightness 0, and image coordinates equal component coordinates.
juce::Image paintToImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

/** The brightest pixel of the column within rows y - 2 .. y + 2. */
float brightestNear (const juce::Image& image, int x, int y)
{
    // The five rows absorb rounding of the expected height and a line whose brightness is spread
    // over neighbouring pixels. Rows outside the image are skipped, so a y close to an edge is
    // allowed.
    float best = 0.0f;

    for (int row = y - 2; row <= y + 2; ++row)
        if (juce::isPositiveAndBelow (row, image.getHeight()))
            best = juce::jmax (best, image.getPixelAt (x, row).getPerceivedBrightness());

    return best;
}

// The reference value for the graph's own calculation. IIRCoefficients holds five numbers, already
// divided by a0, in the order b0, b1, b2, a1, a2; the dsp class expects a0 in fourth place, hence
// the 1.0 between k[2] and k[3]. Bands in series multiply their magnitudes, so callers add these
// decibels.
double dspDecibels (const juce::IIRCoefficients& c, double f, double rate)
{
    const auto* k = c.coefficients;
    juce::dsp::IIR::Coefficients<double> d (k[0], k[1], k[2], 1.0, k[3], k[4]);
    return 20.0 * std::log10 (d.getMagnitudeForFrequency (f, rate));
}

} // namespace filter_graph_test

using namespace filter_graph_test;

TEST (FilterGraph, AxesMapFrequencyAndGainBothWays)
{
    struct Case { int width, height, gridLines; float range; };
    // Odd and even sizes with differing line counts and ranges, so that no constant of one layout
    // can pass for the formula. For 500 x 300 with 7 lines the grid step is (300 - 5) / 8 = 36.875
    // pixels.
    const Case cases[] = { { 500, 300, 7, 18.0f }, { 300, 248, 3, 24.0f }, { 1001, 101, 9, 12.0f } };

    for (const auto& c : cases)
    {
        FilterGraph graph (0);
        graph.setSize (c.width, c.height);
        graph.numGridLines = c.gridLines;
        graph.gainRange = c.range;

        const float w = (float) c.width, h = (float) c.height;
        // The axis keeps a margin of 2.5 pixels on both sides: 20 Hz lies at 2.5 and 20 kHz at
        // 497.5 in a graph 500 wide. The way back through frequencyFromX must return the same
        // frequency.
        EXPECT_FLOAT_EQ (graph.xFromFrequency (20.0f), 2.5f);
        EXPECT_NEAR (graph.xFromFrequency (20000.0f), w - 2.5f, 1.0e-3f);
        EXPECT_NEAR (graph.frequencyFromX (graph.xFromFrequency (1234.0f)), 1234.0f, 0.05f);

        // The range lands on the first and the last grid line.
        const float step = (h - 5.0f) / (float) (c.gridLines + 1);
        // With the first case, +18 dB lies at 36.875 + 2.5 = 39.375 and -18 dB at 7 * 36.875 + 2.5
        // = 260.625. Their middle is 150, which is where 0 dB has to be.
        EXPECT_NEAR (graph.yFromGain (c.range), step + 2.5f, 1.0e-3f);
        EXPECT_NEAR (graph.yFromGain (-c.range), (float) c.gridLines * step + 2.5f, 1.0e-3f);
        EXPECT_FLOAT_EQ (graph.yFromGain (0.0f), h / 2.0f);

        // The clamped pair for mouse positions.
        EXPECT_FLOAT_EQ (graph.clampedYFromGain (24.0f, 24.0f), 0.0f);
        // This pair uses the full height without the margin: +24 dB is y 0, -24 dB is y = h, and
        // both directions clamp. So -30 dB stops at h, and a mouse at twice the height reads -24
        // dB.
        EXPECT_FLOAT_EQ (graph.clampedYFromGain (-30.0f, 24.0f), h);
        EXPECT_FLOAT_EQ (graph.clampedGainFromY (0.0f, 24.0f), 24.0f);
        EXPECT_FLOAT_EQ (graph.clampedGainFromY (h * 2.0f, 24.0f), -24.0f);
        EXPECT_NEAR (graph.clampedGainFromY (graph.clampedYFromGain (7.0f, 24.0f), 24.0f), 7.0f, 1.0e-4f);
    }

    // With no height there is nothing to divide by; the gain must come out as 0 rather than NaN or
    // infinity.
    FilterGraph flat (0);
    flat.setSize (100, 0);
    EXPECT_EQ (flat.clampedGainFromY (10.0f, 24.0f), 0.0f);
}

TEST (FilterGraph, GridLinesStandAtTheStepsOfEachDecadeBetweenTheEnds)
{
    std::vector<double> defaults;

    // Builds 30 to 90 in steps of 10, then 100 to 900 and 1000 to 9000 in steps of their decade.
    // The first decade starts at 3 because 20 Hz is the lower end and gets no line. With the 10000
    // added below, that makes 26 lines.
    for (double decade = 10.0; decade <= 1000.0; decade *= 10.0)
        for (int i = decade == 10.0 ? 3 : 1; i <= 9; ++i)
            defaults.push_back (i * decade);

    defaults.push_back (10000.0);

    struct Case { double low, high; std::vector<double> expected; };
    // Both ends are exclusive: 25 to 60 gives 30, 40 and 50 but not 60. A range of zero width
    // gives no lines.
    const Case cases[] = {
        { 20.0, 20000.0, defaults },          // none at 20 Hz, none at 20 kHz
        { 100.0, 1000.0, { 200.0, 300.0, 400.0, 500.0, 600.0, 700.0, 800.0, 900.0 } },
        { 25.0, 60.0, { 30.0, 40.0, 50.0 } },
        { 20.0, 20.0, {} },
    };

    for (const auto& c : cases)
    {
        const auto lines = FilterGraph::getGridFrequencies (c.low, c.high);
        // Asserted rather than expected, because the loop below indexes the result by the expected
        // count.
        ASSERT_EQ ((size_t) lines.size(), c.expected.size()) << c.low << " .. " << c.high;

        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR (lines[(int) i], c.expected[i], 1.0e-6 * c.expected[i]);
    }
}

TEST (FilterGraph, DesignedAndGivenBandsHaveTheirResponses)
{
    FilterGraph graph (0);
    // Type 0 acts as a second-order low pass at 100 Hz: about -3 dB at the corner and 40 dB down
    // one decade above it. Type 1 below is its mirror image, 40 dB down one decade below.
    graph.addFilter (0);
    EXPECT_EQ (graph.getNumBands(), 1);
    EXPECT_NEAR (graph.getResponseDecibels (100.0), -3.01, 0.01);
    EXPECT_NEAR (graph.getResponseDecibels (10.0), 0.0, 0.01);
    EXPECT_NEAR (graph.getResponseDecibels (1000.0), -40.0, 0.5);

    FilterGraph high (0);
    high.addFilter (1);
    EXPECT_NEAR (high.getResponseDecibels (100.0), -3.01, 0.01);
    EXPECT_NEAR (high.getResponseDecibels (2000.0), 0.0, 0.01);
    EXPECT_NEAR (high.getResponseDecibels (10.0), -40.0, 0.5);

    // A kind the graph doesn't design passes nothing.
    FilterGraph none (0);
    // The band is still counted, but a magnitude of zero has no finite logarithm, so callers of
    // getResponseDecibels must be ready for a result that is not finite.
    none.addGainFilter (7);
    EXPECT_EQ (none.getNumBands(), 1);
    EXPECT_FALSE (std::isfinite (none.getResponseDecibels (1000.0)));

    // Given coefficients: the framework's own magnitude, multiplied over the bands.
    const auto peak = juce::IIRCoefficients::makePeakFilter (48000.0, 1000.0, 2.0, 4.0f);
    // The gain arguments are factors, not decibels: 4.0 is about +12 dB and 0.25 about -12 dB. One
    // boost and one cut make a missing or doubled band show in the sum.
    const auto shelf = juce::IIRCoefficients::makeLowShelf (48000.0, 200.0, 0.7, 0.25f);
    FilterGraph given (0);
    given.addGainFilter (2);
    given.addGainFilter (0);
    given.setFilterParameters (0, 48000.0, peak);
    given.setFilterParameters (1, 48000.0, shelf);

    for (double f : { 30.0, 200.0, 1000.0, 3000.0, 15000.0 })
        EXPECT_NEAR (given.getResponseDecibels (f), dspDecibels (peak, f, 48000.0) + dspDecibels (shelf, f, 48000.0), 1.0e-4) << f;

    // An index past the bands changes nothing; a rate that is no rate is not taken.
    given.setFilterParameters (2, 44100.0, juce::IIRCoefficients::makeHighPass (44100.0, 5000.0));
    given.setFilterParameters (0, 0.0, peak);
    given.setFilterParameters (1, std::numeric_limits<double>::quiet_NaN(), shelf);
    EXPECT_EQ (given.getNumBands(), 2);
    // The same sum as before the three calls, so neither a refused rate nor an index out of range
    // may have replaced the stored coefficients.
    EXPECT_NEAR (given.getResponseDecibels (1000.0), dspDecibels (peak, 1000.0, 48000.0) + dspDecibels (shelf, 1000.0, 48000.0), 1.0e-4);
}

TEST (FilterGraph, FlatLineWhenNothingIsEnabledWhileTheTooltipReportsEveryBand)
{
    // The ends depend on the draw type. A line runs 3 pixels past both sides at the centre height,
    // while the two filled types start and end at the bottom, the area one pixel outside the
    // component.
    struct Case { int drawType; juce::Point<float> first, last; };
    const Case cases[] = { { FilterGraph::Line, { -3.0f, 100.0f }, { 403.0f, 100.0f } },
                           { FilterGraph::Area, { -1.0f, 201.0f }, { 401.0f, 201.0f } },
                           { FilterGraph::DarkPanel, { 0.0f, 200.0f }, { 400.0f, 200.0f } } };

    for (const auto& c : cases)
    {
        FilterGraph graph (0);
        graph.setSize (400, 200);
        graph.setDrawType (c.drawType);
        graph.addGainFilter (2);
        graph.setFilterParameters (0, 44100.0, juce::IIRCoefficients::makePeakFilter (44100.0, 1000.0, 1.0, 4.0f));

        // Rounded because the path has its points at whole pixels and pointAtX compares exactly.
        const float x = std::round (graph.xFromFrequency (1000.0f));
        const double f = graph.frequencyFromX (x);
        // Read while the band is on and used again after it is switched off, which shows that the
        // enabled flag affects the drawn path but not the reported response.
        const double db = graph.getResponseDecibels (f);
        graph.buildResponsePath();
        EXPECT_LT (pointAtX (graph.getResponsePath(), x).y, 100.0f - 20.0f) << "peak drawn, type " << c.drawType;

        graph.setBandEnabled (0, false);
        graph.buildResponsePath();
        const auto flat = pointsOf (graph.getResponsePath());
        ASSERT_GE (flat.size(), 2u);
        EXPECT_EQ (flat.front(), c.first);
        EXPECT_EQ (flat.back(), c.last);

        for (auto p : flat)
            EXPECT_TRUE (p.y == 100.0f || p.y == c.first.y) << p.x << ", " << p.y;

        // The tooltip still multiplies every band in use.
        EXPECT_EQ (graph.getTooltipAt (x), juce::String (f, 1) + "Hz, " + juce::String (db, 1) + "dB");

        // Bypassed, the same flat line with the band on.
        graph.setBandEnabled (0, true);
        graph.setBypassed (true);
        graph.buildResponsePath();
        EXPECT_EQ (pointsOf (graph.getResponsePath()).size(), flat.size());
    }
}

TEST (FilterGraph, TooltipShowsMagnitudeOrPhaseAndNothingWithoutBands)
{
    FilterGraph graph (0);
    graph.setSize (500, 300);
    EXPECT_EQ (graph.getTooltipAt (100.0f), juce::String());

    // One sample of delay: no change of level, a phase of -2 pi f / rate.
    graph.addGainFilter (2);
    // The output is the previous input sample, so the magnitude is 1 at every frequency. The
    // tooltip gives the phase in multiples of pi, which is -2 f / rate: at 4410 Hz that would be
    // -0.20.
    graph.setFilterParameters (0, 44100.0, juce::IIRCoefficients (0.0, 1.0, 0.0, 1.0, 0.0, 0.0));

    const float x = 300.0f;
    const double f = graph.frequencyFromX (x);
    EXPECT_EQ (graph.getTooltipAt (x), juce::String (f, 1) + "Hz, 0.0dB");

    graph.setDomain (FilterGraph::Phase);
    EXPECT_EQ (graph.getTooltipAt (x), juce::String (f, 1) + "Hz, " + juce::String (-2.0 * f / 44100.0, 2)
                                           + juce::String (juce::CharPointer_UTF8 ("\xcf\x80")) + "rad");
}

TEST (FilterGraph, PointsWithoutAFiniteResponseAreLeftOut)
{
    // A double pole at 0 Hz: the denominator is 0 there.
    FilterGraph pole (0);
    pole.addGainFilter (2);
    // The denominator is 1 - 2/z + 1/z^2, which at 0 Hz, where z = 1, comes to 1 - 2 + 1 = 0.
    pole.setFilterParameters (0, 44100.0, juce::IIRCoefficients (1.0, 0.0, 0.0, 1.0, -2.0, 1.0));
    EXPECT_FALSE (std::isfinite (pole.getResponseDecibels (0.0)));

    // A band whose coefficients are no numbers has no response anywhere:
    // the path keeps only its ends, all finite.
    for (int type : { FilterGraph::Line, FilterGraph::Area, FilterGraph::DarkPanel })
    {
        FilterGraph graph (0);
        graph.setSize (300, 100);
        graph.setDrawType (type);
        graph.addGainFilter (2);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        graph.setFilterParameters (0, 44100.0, juce::IIRCoefficients (nan, 0.0f, 0.0f, 1.0f, nan, 0.0f));
        graph.buildResponsePath();

        const auto points = pointsOf (graph.getResponsePath());
        ASSERT_FALSE (points.empty());
        // Four leaves room for the fixed ends of any of the three draw types, but not for one
        // point per pixel column.
        EXPECT_LE (points.size(), 4u);

        for (auto p : points)
            EXPECT_TRUE (std::isfinite (p.x) && std::isfinite (p.y)) << type;

        const auto bounds = graph.getResponsePath().getBounds();
        // A single NaN point would spoil the bounds, which drawing code relies on.
        EXPECT_TRUE (std::isfinite (bounds.getWidth()) && std::isfinite (bounds.getHeight()));
    }
}

TEST (FilterGraph, PaintsTheResponseWhereItsGainIs)
{
    struct Case { bool flatDesign; int drawType; };
    const Case cases[] = { { true, FilterGraph::Line }, { false, FilterGraph::Line }, { true, FilterGraph::Area } };

    for (const auto& c : cases)
    {
        FilterGraph graph (0);
        graph.setSize (500, 300);
        graph.setUseFlatDesign (c.flatDesign);
        graph.setDrawType (c.drawType);
        graph.addGainFilter (2);
        graph.setFilterParameters (0, 44100.0, juce::IIRCoefficients::makePeakFilter (44100.0, 1000.0, 1.0, 4.0f));

        const int x = juce::roundToInt (graph.xFromFrequency (1000.0f));
        // The height is taken from the response at the rounded column rather than at exactly 1000
        // Hz, so it belongs to the column whose pixels are read.
        const int peakY = juce::roundToInt (graph.yFromGain ((float) graph.getResponseDecibels (graph.frequencyFromX ((float) x))));
        const int centre = 150;

        auto image = paintToImage (graph);
        const float line = brightestNear (image, x, peakY);
        const float background = image.getPixelAt (x, 20).getPerceivedBrightness();
        EXPECT_GT (line, background + 0.3f) << "response line at " << x << ", " << peakY;

        // Bypassing must move the line away from the peak and onto the centre row, 150 of 300. The
        // background brightness from the first image serves for both.
        graph.setBypassed (true);
        image = paintToImage (graph);
        EXPECT_LT (brightestNear (image, x, peakY), background + 0.1f);
        EXPECT_GT (brightestNear (image, x, centre), background + 0.3f);
    }

    FilterGraph dark (0);
    dark.setSize (200, 100);
    dark.setDrawType (FilterGraph::DarkPanel);
    const auto image = paintToImage (dark);
    EXPECT_EQ (image.getPixelAt (100, 20), juce::Colour (0xff111111));
}

TEST (FilterGraph, FollowsTheBandsOfAnEqualiser)
{
    test::TestController tc;
    CurveEq eq (&tc, "EQ");
    eq.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (eq.addFilterBand (1000.0, 6.0));
    ASSERT_TRUE (eq.addFilterBand (200.0, -6.0));

    FilterGraph graph (5);
    graph.setSize (500, 300);
    // Called directly, so the graph takes over the bands at once and no message loop has to run.
    graph.changeListenerCallback (&eq);
    ASSERT_EQ (graph.getNumBands(), 2);

    // Sums the enabled bands only, from the equaliser's own coefficients, and reads the current
    // state on each call, so it stays valid after attributes change.
    auto expected = [&] (double f)
    {
        double db = 0.0;

        for (int i = 0; i < eq.getNumFilterBands(); ++i)
            if (eq.getFilterBand (i)->enabled)
                db += dspDecibels (eq.getFilterBand (i)->getDisplayCoefficients(), f, 48000.0);

        return db;
    };

    EXPECT_NEAR (graph.getResponseDecibels (1000.0), expected (1000.0), 1.0e-4);
    EXPECT_NEAR (graph.getResponseDecibels (1000.0), 6.0, 1.0);

    // Enabled flags and settings follow; other broadcasters are ignored.
    eq.setAttribute (CurveEq::numBandParameters + CurveEq::BandEnabled, 0.0f, juce::dontSendNotification);
    eq.setAttribute (CurveEq::BandGain, 12.0f, juce::dontSendNotification);
    SafeChangeBroadcaster other;
    // The equaliser has already changed here, yet the graph must still show the old flag, because
    // the sender is not an equaliser.
    graph.changeListenerCallback (&other);
    EXPECT_TRUE (graph.isBandEnabled (1));
    graph.changeListenerCallback (&eq);
    EXPECT_FALSE (graph.isBandEnabled (1));
    EXPECT_NEAR (graph.getResponseDecibels (200.0), expected (200.0), 1.0e-4);

    // Registered, it follows the band count through the change messages.
    eq.addChangeListener (&graph);
    ASSERT_TRUE (eq.addFilterBand (5000.0, 3.0));
    // Change messages arrive asynchronously, so the new band count appears only once the message
    // loop has run.
    EXPECT_TRUE (test::pumpUntil ([&] { return graph.getNumBands() == 3; }));

    while (eq.getNumFilterBands() > 0)
        eq.removeFilterBand (0);

    EXPECT_TRUE (test::pumpUntil ([&] { return graph.getNumBands() == 0; }));
    graph.buildResponsePath();
    EXPECT_EQ (pointsOf (graph.getResponsePath()).size(), 2u);
    // The graph is destroyed before the equaliser, being declared later, so it has to be taken off
    // the listener list first.
    eq.removeChangeListener (&graph);
}

} // namespace orva
