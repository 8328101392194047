/*
 * Draws an audio buffer as a zoomable curve next to four combo boxes, with each channel's extremes
 * printed in the right margin. A buffer handed to rebuildFromBuffer is copied, turned into a path
 * per channel in sample units and then stretched to the component's pixels; painting and the mouse
 * readout work from those finished paths. Resizing and zooming send the kept copy through the same
 * route, so the paths follow the size. The mouse position and the rest timer are shared too: a
 * move restarts the timer, and the value box appears once it has run out.
 */
#include "interface/tamo_playground/TestSignalGraph.h"

#include "engine/dsp_language/frontend/TamoTypes.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"

namespace tamo
{
namespace jit
{

namespace
{
juce::Font boldFont() { return juce::Font ("Oxygen", 14.0f, juce::Font::bold); }

/** Maps the path's bounding box onto the area; a flat side keeps its scale. */
void mapToArea (juce::Path& p, juce::Rectangle<float> area)
{
    if (p.isEmpty())
        return;

    const auto b = p.getBounds();
    // A side of length 0 would divide by zero, so it is moved but not stretched. A path 15 wide on
    // an area 400 wide gets sx = 26.67.
    const float sx = b.getWidth() > 0.0f ? area.getWidth() / b.getWidth() : 1.0f;
    const float sy = b.getHeight() > 0.0f ? area.getHeight() / b.getHeight() : 1.0f;
    p.applyTransform (juce::AffineTransform::translation (-b.getX(), -b.getY())
                          .scaled (sx, sy)
                          .translated (area.getX(), area.getY()));
}

juce::Range<float> rangeOf (const juce::AudioBuffer<float>& b, int channel)
{
    // A buffer flagged as cleared holds silence, so the range is 0 to 0 without a scan.
    if (b.hasBeenCleared())
        return {};

    return juce::FloatVectorOperations::findMinAndMax (b.getReadPointer (channel), b.getNumSamples());
}
} // namespace

//==============================================================================
Graph::Graph()
{
    struct Items
    {
        juce::ComboBox& box;
        const char* emptyText;
        juce::StringArray items;
    };

    const Items selectors[] = {
        { testSignalSelector, "Select test signal", { "Noise", "Ramp", "Fast Ramp" } },
        { channelSelector, "Select channel mode", { "Mono", "Stereo" } },
        { bufferSizeSelector, "Select Buffer size", { "16", "512", "44100" } },
        { processingSelector, "Select processing", { "Frame", "Block" } },
    };

    for (const auto& s : selectors)
    {
        auto& b = s.box;
        addAndMakeVisible (b);

        // Relies on textButtonFill to outline being a rising run of ids. The text colour is set
        // after the loop, so it stays white even if its id lies in that run.
        for (int id = orva::EngineColourIds::textButtonFill; id <= orva::EngineColourIds::outline; ++id)
            b.setColour (id, juce::Colours::transparentBlack);

        b.setColour (orva::EngineColourIds::text, juce::Colours::white);
        b.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff444444));
        b.setColour (juce::ComboBox::textColourId, juce::Colours::white);
        b.setColour (juce::ComboBox::arrowColourId, juce::Colours::white);
        b.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        b.setTextWhenNothingSelected (s.emptyText);
        // Item ids start at 1 because a ComboBox uses 0 for nothing selected.
        b.addItemList (s.items, 1);
    }

    // With false the viewport does not delete the graph, which is a member here. The viewport is
    // declared after it and so is destroyed first.
    viewport.setViewedComponent (&graph, false);
    addAndMakeVisible (viewport);
}

Graph::~Graph() = default;

// The label margin takes its width first, then the selector column, and the viewport gets the
// rest. At a width of 400, remaining is 340, c is 128 and the viewport is 212 wide. In a narrow
// panel the jmin calls let the parts shrink to 0 instead of going negative.
void Graph::resized()
{
    const int w = getWidth(), h = getHeight();
    const int remaining = w - juce::jmin (w, labelMarginWidth);
    const int c = juce::jmin (remaining, selectorColumnWidth);

    int y = 0;
    for (auto* s : getSelectors())
    {
        const int sh = juce::jmin (selectorHeight, juce::jmax (0, h - y));
        s->setBounds (0, y, c, sh);
        y += sh;
    }

    auto graphBounds = [this] {
        graph.setBounds (0, 0, juce::roundToInt ((float) viewport.getWidth() * graph.getZoom()),
                         viewport.getMaximumVisibleHeight());
    };

    // The graph's width comes from the viewport, while the viewport's visible height depends on
    // whether the graph needs a scroll bar. So the graph is sized before and again after the
    // viewport changes; without the second call it would keep a size taken from the old bounds.
    graphBounds();
    viewport.setBounds (c, 0, remaining - c, h);
    graphBounds();
    repaint();
}

juce::Array<juce::Rectangle<int>> Graph::getValueLabelAreas() const
{
    const int w = getWidth();
    const int lw = juce::jmin (w, labelWidth);
    const int x = w - lw;
    const int e = juce::jmin (getHeight(), viewport.getMaximumVisibleHeight());

    auto top = [&] (int y, int limit) { return juce::Rectangle<int> (x, y, lw, juce::jmax (0, juce::jmin (limit, labelHeight))); };
    auto endingAt = [&] (int bottom, int limit) {
        const int lh = juce::jmax (0, juce::jmin (limit, labelHeight));
        return juce::Rectangle<int> (x, bottom - lh, lw, lh);
    };

    if (graph.isStereo())
    {
        // Halved as an integer like the split in rebuildFromBuffer, so the labels meet the curves.
        // With e = 200 the areas cover y 0 to 18, 82 to 100, 100 to 118 and 182 to 200.
        const int g = e / 2;
        return { top (0, g), endingAt (g, g), top (g, e - g), endingAt (e, e - g) };
    }

    return { top (0, e), endingAt (e, e) };
}

juce::StringArray Graph::getValueLabels() const
{
    auto text = [] (float v) { return juce::String (v, 1); };
    const auto l = graph.getRange (0), r = graph.getRange (1);

    // Maximum before minimum, left before right: paint pairs these texts with getValueLabelAreas
    // by index, so both must keep the same order.
    if (graph.isStereo())
        return { text (l.getEnd()), text (l.getStart()), text (r.getEnd()), text (r.getStart()) };

    return { text (l.getEnd()), text (l.getStart()) };
}

void Graph::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.setFont (boldFont());

    const auto texts = getValueLabels();
    const auto areas = getValueLabelAreas();

    for (int i = 0; i < texts.size(); ++i)
        g.drawText (texts[i], areas[i], juce::Justification::centredLeft, true);
}

//==============================================================================
Graph::InternalGraph::InternalGraph() = default;

Graph::InternalGraph::~InternalGraph()
{
    stopTimer();
}

void Graph::InternalGraph::rebuildFromBuffer (const juce::AudioBuffer<float>& source)
{
    const int n = source.getNumSamples();

    // Leaving before anything is touched keeps the last picture, and the code below can rely on a
    // channel 0 with samples.
    if (n == 0 || source.getNumChannels() == 0)
        return;

    if (&source != &samples)
        samples.makeCopyOf (source);

    // Exactly two channels count as stereo; with three or more, channel 0 alone is drawn.
    stereo = samples.getNumChannels() == 2;
    buildCurve (leftCurve, samples.getReadPointer (0), n);
    leftRange = rangeOf (samples, 0);

    if (stereo)
    {
        buildCurve (rightCurve, samples.getReadPointer (1), n);
        rightRange = rangeOf (samples, 1);
    }
    else
    {
        // Drops what an earlier stereo buffer left, which getCurve, getRange and paint's test for
        // empty curves would otherwise still see.
        rightCurve.clear();
        rightRange = {};
    }

    // buildCurve leaves x in samples and y around 1, so the mapping has to come after it. Each
    // curve is stretched by its own bounding box, so a quiet channel fills its area just as a loud
    // one does.
    const float w = (float) getWidth(), h = (float) getHeight();

    if (stereo)
    {
        const float h2 = (float) (getHeight() / 2);
        mapToArea (leftCurve, { 0.0f, 0.0f, w, h2 });
        mapToArea (rightCurve, { 0.0f, h2, w, h - h2 });
    }
    else
        mapToArea (leftCurve, { 0.0f, 0.0f, w, h });

    repaint();
}

void Graph::InternalGraph::resized()
{
    // The curves follow the size the graph is drawn at.
    if (samples.getNumSamples() > 0)
        rebuildFromBuffer (samples);
}

// Reduces the samples to about one point a pixel. y is 1 - value because y grows downwards, which
// puts zero on a baseline at 1. On 400 pixels, 44100 samples give s = 110.25, k = 110 and 401
// blocks; 16 samples give 25 pixels a sample and a point for each one.
void Graph::InternalGraph::buildCurve (juce::Path& curve, const float* data, int n)
{
    sampleCount = n;
    curve.clear();

    if (n <= 0)
        return;

    // Silence leaves the curve empty; paint shows its message when both curves are.
    const auto extent = juce::FloatVectorOperations::findMinAndMax (data, n);
    if (juce::jmax (extent.getEnd(), -extent.getStart()) <= 0.0f)
        return;

    const float s = (float) n / (float) juce::jmax (getWidth(), 1);
    pixelsPerSample = 1.0f / s;
    const int k = juce::jmax (1, (int) s);

    curve.startNewSubPath (0.0f, 1.0f);

    for (int i = 0; i < n; i += k)
    {
        // The last block may be shorter than k, hence the jmin. The extreme further from zero is
        // kept, so peaks survive: high 0.5 and low -0.8 give y = 1.8.
        const auto r = juce::FloatVectorOperations::findMinAndMax (data + i, juce::jmin (k, n - i));
        const float high = r.getEnd(), low = r.getStart();
        curve.lineTo ((float) i, high > -low ? 1.0f - high : 1.0f - low);
    }

    // A shape to be filled returns to the baseline before it closes; a stroked one stays open, so
    // that no closing line is drawn across it.
    if (pixelsPerSample <= 10.0f)
    {
        curve.lineTo ((float) (n - 1), 1.0f);
        curve.closeSubPath();
    }
}

float Graph::InternalGraph::firstPointAtOrAfter (float x) const
{
    for (juce::Path::Iterator it (leftCurve); it.next();)
    {
        const bool point = it.elementType == juce::Path::Iterator::startNewSubPath
                           || it.elementType == juce::Path::Iterator::lineTo;

        if (point && it.x1 >= x)
            return it.x1;
    }

    return 0.0f;
}

// Snaps the proportional position forward to a real curve point. With 16 samples on 400 pixels the
// points lie 400 / 15 = 26.67 apart: sample 1 asks for x = 25, finds 26.67 and returns 27.
int Graph::InternalGraph::sampleToX (int index) const
{
    if (samples.getNumSamples() == 0 || sampleCount <= 0)
        return 0;

    return juce::roundToInt (firstPointAtOrAfter ((float) index / (float) sampleCount * (float) getWidth()));
}

void Graph::InternalGraph::setBreakpointSample (int index)
{
    breakpointSample = index;
    repaint();
}

void Graph::InternalGraph::setZoom (float newZoom)
{
    zoom = juce::jlimit (1.0f, maxZoom, newZoom);

    // Graph::resized reads the zoom to size this component, so the new value must be stored before
    // the call.
    if (auto* g = findParentComponentOfClass<Graph>())
        g->resized();

    rebuildFromBuffer (samples);
}

// Needs a sampleCount above 0, since the upper limit is sampleCount - 1; both callers check that
// first. At 390 of 400 pixels, 16 samples give 15.6, rounded to 16 and limited to 15.
int Graph::InternalGraph::readoutIndex() const
{
    const float rel = juce::jlimit (0.0f, 1.0f, (float) mousePosition.x / (float) juce::jmax (1, getWidth()));
    return juce::jlimit (0, sampleCount - 1, juce::roundToInt ((float) sampleCount * rel));
}

float Graph::InternalGraph::curveYAt (float x) const
{
    const float h = (float) getHeight();
    const bool topInside = leftCurve.contains ({ x, 0.0f }, 1.0f);
    const bool bottomInside = leftCurve.contains ({ x, h }, 1.0f);

    if (topInside)
        return 0.0f;

    if (! bottomInside)
        return h;

    const juce::Line<float> vertical (x, 0.0f, x, h);
    float y = h;

    // Later hits overwrite earlier ones, so the last crossing counts; with none, y stays at h.
    for (juce::PathFlatteningIterator it (leftCurve, {}, 0.36f); it.next();)
    {
        juce::Point<float> hit;
        if (vertical.intersects ({ it.x1, it.y1, it.x2, it.y2 }, hit))
            y = hit.y;
    }

    return y;
}

juce::String Graph::InternalGraph::getReadoutText() const
{
    // The origin stands for no mouse: it is the initial value, and mouseExit sets it again.
    if (mousePosition.isOrigin() || sampleCount <= 0 || samples.getNumSamples() == 0)
        return {};

    const int index = juce::jmin (readoutIndex(), samples.getNumSamples() - 1);
    const int channel = stereo && mousePosition.y > getHeight() / 2 ? 1 : 0;
    return "data[" + juce::String (index) + "]: " + TypedValue (samples.getSample (channel, index)).toString();
}

juce::Rectangle<int> Graph::InternalGraph::getReadoutBounds() const
{
    if (isTimerRunning())
        return {};

    const auto text = getReadoutText();
    if (text.isEmpty())
        return {};

    const auto font = orva::PopupLookAndFeel::getCodeFont (14.0f);
    const int bw = font.getStringWidth (text) + 10;
    const int bh = juce::roundToInt (font.getHeight()) + 5;
    const int w = getWidth(), h = getHeight();

    // Centres the box on the mouse, then pushes it inside: with w = 400, bw = 100 and the mouse at
    // 380, x goes from 330 to 300. A box wider than the graph starts at 0.
    int x = mousePosition.x - bw / 2;
    x = x < 0 ? 0 : juce::jmax (0, juce::jmin (x, w - bw));

    int y = mousePosition.y - 20;
    y = y < 0 ? 0 : juce::jmax (0, juce::jmin (y, h - juce::jmax (20, bh)));

    return { x, y, bw, bh };
}

void Graph::InternalGraph::mouseMovedTo (juce::Point<int> p)
{
    mousePosition = p;
    // Starting a running timer begins the wait again, so a moving mouse keeps the box hidden.
    startTimer (restTimeMs);
    repaint();
}

void Graph::InternalGraph::mouseMove (const juce::MouseEvent& e)
{
    mouseMovedTo (e.getPosition());
}

void Graph::InternalGraph::mouseExit (const juce::MouseEvent&)
{
    stopTimer();
    mousePosition = {};
    repaint();
}

void Graph::InternalGraph::timerCallback()
{
    // The stop has to come before the repaint: getReadoutBounds returns an empty box while the
    // timer runs, and the timer would otherwise go on firing.
    stopTimer();
    repaint();
}

void Graph::InternalGraph::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Without a modifier the base class hands the wheel to the parents, which lets the viewport
    // scroll.
    if (! (e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown()))
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    setZoom (zoom + wheel.deltaY * 5.0f);
}

void Graph::InternalGraph::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x33666666));
    g.setFont (boldFont());

    const float w = (float) getWidth(), h = (float) getHeight();

    if (leftCurve.isEmpty() && rightCurve.isEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x7f));
        g.drawText ("No signal to draw", getLocalBounds(), juce::Justification::centred, true);
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));

        auto draw = [&] (const juce::Path& p) {
            // The limit of 10 must match buildCurve, which closes the path for filling at or below
            // it, and isFilled.
            if (pixelsPerSample > 10.0f)
                g.strokePath (p, juce::PathStrokeType (2.0f));
            else
                g.fillPath (p);
        };

        draw (leftCurve);
        if (stereo && ! rightCurve.isEmpty())
            draw (rightCurve);
    }

    if (breakpointSample > 0 && sampleCount > 0)
    {
        g.setColour (juce::Colour (0xffff0000));
        g.fillRect ((float) sampleToX (breakpointSample), 0.0f, 1.0f, h);
    }

    if (pixelsPerSample > 20.0f)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));

        // Each line searches the path from its start; above 20 pixels a sample there are fewer
        // than width / 20 lines, which bounds the work.
        for (int i = 0; i < sampleCount; ++i)
        {
            const float x = firstPointAtOrAfter ((float) i / (float) sampleCount * w);
            g.fillRect (x, 0.0f, 1.0f, h);
        }
    }

    if (mousePosition.isOrigin() || sampleCount <= 0)
        return;

    const float x = (float) sampleToX (readoutIndex());
    const float y = curveYAt (x);
    g.fillRect (x - 2.0f, (float) juce::roundToInt (y - 2.0f), 4.0f, 4.0f);
    g.setColour (juce::Colours::white);
    g.fillRect (x, 0.0f, 1.0f, h);

    // The vertical line and the dot follow the mouse at once, while the box waits for the rest
    // timer.
    const auto box = getReadoutBounds();
    if (box.isEmpty())
        return;

    const auto black = juce::Colours::black.withAlpha ((juce::uint8) 0xe6);
    g.setColour (juce::Colour (0xeeaaaaaa));
    g.fillRoundedRectangle (box.toFloat(), 2.0f);
    g.setColour (black);
    g.drawRoundedRectangle (box.toFloat(), 2.0f, 1.0f);
    g.setFont (orva::PopupLookAndFeel::getCodeFont (14.0f));
    g.drawText (getReadoutText(), box, juce::Justification::centred);
}

} // namespace jit
} // namespace tamo
