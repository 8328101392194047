// A waveform with draggable sample areas.

#include "interface/widgets/AudioDisplayComponent.h"

#include <cmath>
#include <limits>

namespace orva
{

// Turns the weak references held by displays to null, which notifyListeners and removeAreaListener
// test for, so a listener may go away without being removed first.
AudioDisplayComponent::Listener::~Listener()
{
    masterReference.clear();
}

//==============================================================================
class AudioDisplayComponent::SampleArea::EdgeLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The area owns this object through edgeLaf, so the reference stays valid as long as the
    // look-and-feel exists.
    explicit EdgeLookAndFeel (SampleArea& a) : area (a) {}

    void drawStretchableLayoutResizerBar (juce::Graphics& g, int w, int h, bool /*isVerticalBar*/,
                                          bool isMouseOver, bool isMouseDragging) override
    {
        if (isMouseDragging)
        {
            g.fillAll (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb3));

            // The line marks the outer border of the area: the first pixel column of the left
            // edge, the last one of the right edge.
            if (area.isLeftEdgeGrabbed())
                g.drawVerticalLine (0, 0.0f, (float) h);
            else
                g.drawVerticalLine (w - 1, 0.0f, (float) h);
        }
        else if (isMouseOver)
        {
            g.fillAll (area.getAreaColour().withAlpha (0.2f));
        }
    }

private:
    SampleArea& area;
};

class AudioDisplayComponent::SampleArea::AreaEdge : public juce::ResizableEdgeComponent,
                                                    public juce::SettableTooltipClient
{
public:
    // No constrainer is passed, so the base class sets the area's bounds freely during a drag;
    // SampleArea::constrainBounds limits them afterwards.
    AreaEdge (juce::Component* area, Edge edge) : juce::ResizableEdgeComponent (area, nullptr, edge), kind (edge)
    {
        setMouseCursor (kind == leftEdge || kind == rightEdge ? juce::MouseCursor::LeftRightResizeCursor
                                                              : juce::MouseCursor::UpDownResizeCursor);
    }

    // Hover and button state decide what EdgeLookAndFeel draws, so each of these four changes asks
    // for a repaint.
    void mouseEnter (const juce::MouseEvent& e) override { juce::ResizableEdgeComponent::mouseEnter (e); repaint(); }
    void mouseExit (const juce::MouseEvent& e) override { juce::ResizableEdgeComponent::mouseExit (e); repaint(); }
    void mouseDown (const juce::MouseEvent& e) override { juce::ResizableEdgeComponent::mouseDown (e); repaint(); }
    void mouseUp (const juce::MouseEvent& e) override { juce::ResizableEdgeComponent::mouseUp (e); repaint(); }

private:
    Edge kind;
};

//==============================================================================
AudioDisplayComponent::SampleArea::SampleArea (int t, AudioDisplayComponent& d)
    : type (t), display (d), edgeLaf (std::make_unique<EdgeLookAndFeel> (*this))
{
    leftEdge = std::make_unique<AreaEdge> (this, juce::ResizableEdgeComponent::leftEdge);
    rightEdge = std::make_unique<AreaEdge> (this, juce::ResizableEdgeComponent::rightEdge);

    for (auto* edge : { leftEdge.get(), rightEdge.get() })
    {
        edge->setLookAndFeel (edgeLaf.get());
        addAndMakeVisible (edge);
        // The area hears the edges' mouse events as a listener. An edge handles its own event
        // before its listeners do, so the area's mouseDrag finds bounds that have already been
        // moved.
        edge->addMouseListener (this, false);
        // Edges take no clicks until setAreaEnabled (true) is called.
        edge->setInterceptsMouseClicks (false, false);
    }

    // The area itself lets clicks through to what lies below, while its children can still receive
    // them.
    setInterceptsMouseClicks (false, true);
}

AudioDisplayComponent::SampleArea::~SampleArea()
{
    // The edges must let go of the look-and-feel before edgeLaf is destroyed, as a component does
    // not own the one it is given.
    for (auto* edge : { leftEdge.get(), rightEdge.get() })
    {
        edge->removeMouseListener (this);
        edge->setLookAndFeel (nullptr);
    }
}

void AudioDisplayComponent::SampleArea::setEdgeTooltips (const juce::String& left, const juce::String& right)
{
    leftEdge->setTooltip (left);
    rightEdge->setTooltip (right);
}

juce::String AudioDisplayComponent::SampleArea::getLeftEdgeTooltip() const { return leftEdge->getTooltip(); }
juce::String AudioDisplayComponent::SampleArea::getRightEdgeTooltip() const { return rightEdge->getTooltip(); }

void AudioDisplayComponent::SampleArea::showLeftEdge (bool shouldShow) { leftEdge->setVisible (shouldShow); }
void AudioDisplayComponent::SampleArea::showRightEdge (bool shouldShow) { rightEdge->setVisible (shouldShow); }
juce::Component* AudioDisplayComponent::SampleArea::getLeftEdge() const noexcept { return leftEdge.get(); }
juce::Component* AudioDisplayComponent::SampleArea::getRightEdge() const noexcept { return rightEdge.get(); }

juce::Colour AudioDisplayComponent::SampleArea::getAreaColour() const
{
    switch (type)
    {
        case PlayArea: return juce::Colours::white;
        case SampleStartArea: return juce::Colour (0xff0000ff);
        case LoopArea: return juce::Colour (0xff008000);
        case LoopCrossfadeArea: return juce::Colour (0xffffff00);
        default: return juce::Colours::transparentBlack;
    }
}

// Stores the range without moving the component; refreshSampleAreaBounds turns ranges into bounds.
// That lets a drag update the range while the mouse is in charge of the bounds.
void AudioDisplayComponent::SampleArea::setSampleRange (juce::Range<int> newRange)
{
    range = newRange;
    repaint();
}

void AudioDisplayComponent::SampleArea::setAreaEnabled (bool shouldBeEnabled)
{
    areaEnabled = shouldBeEnabled;
    leftEdge->setInterceptsMouseClicks (shouldBeEnabled, shouldBeEnabled);
    rightEdge->setInterceptsMouseClicks (shouldBeEnabled, shouldBeEnabled);
    repaint();
}

// Takes sample ranges but keeps display pixels, worked out from the present width and length, so
// call it again when either changes. Two empty ranges switch the limits off; if just one is empty,
// that edge is held at the range's start.
void AudioDisplayComponent::SampleArea::setAllowedPixelRanges (juce::Range<int> leftSamples, juce::Range<int> rightSamples)
{
    useConstraint = ! (leftSamples.isEmpty() && rightSamples.isEmpty());
    leftMin = getXForSample (leftSamples.getStart());
    leftMax = getXForSample (leftSamples.getEnd());
    rightMin = getXForSample (rightSamples.getStart());
    rightMax = getXForSample (rightSamples.getEnd());
}

// Returns a display pixel even when the area sits inside another one. getSampleForX below takes an
// x in the parent instead, so callers that place the area subtract the parent's offset themselves.
int AudioDisplayComponent::SampleArea::getXForSample (int sample) const
{
    return AudioDisplayComponent::getXForSample (sample, display.getTotalSampleAmount(), display.getWidth());
}

int AudioDisplayComponent::SampleArea::getSampleForX (int xInParent) const
{
    auto x = xInParent;

    if (auto* parent = getParentComponent(); parent != nullptr && parent != &display)
        x = display.getLocalPoint (parent, juce::Point<int> (xInParent, 0)).x;

    return AudioDisplayComponent::getSampleForX (x, display.getTotalSampleAmount(), display.getWidth());
}

// Corrects the bounds an edge drag has set, in this order: minimum width, the parent's borders,
// then the allowed pixels. It also resets y to 0 and the height to the parent's, so an area moves
// sideways only.
void AudioDisplayComponent::SampleArea::constrainBounds()
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
        return;

    const auto h = parent->getHeight();
    auto x = getX();
    auto width = getWidth();

    if (width < minimumWidth)
    {
        // The edge that is not being dragged must stay put. If minimumWidth were 10, a left drag
        // to x = 100 with width 4 would give x = 94 and keep the right side at 104.
        if (leftEdgeClicked)
            x = x + width - minimumWidth;

        width = minimumWidth;
    }

    if (x < 0)
    {
        // Cuts off the part that sticks out and keeps the right side: x = -5 with width 50 becomes
        // x = 0 with width 45.
        width = x + width;
        x = 0;
    }

    if (parent->getWidth() < x + width)
        width = parent->getWidth() - x;

    if (useConstraint)
    {
        // The allowed positions are display pixels; this area sits in its parent.
        const auto offset = parent == &display ? 0 : display.getLocalPoint (parent, juce::Point<int>()).x;
        // Taken before x changes, so that limiting the left edge leaves the right one where it is.
        const auto right = x + width;

        if (x < leftMin - offset || x > leftMax - offset)
        {
            // The jmax keeps the upper limit from falling below the lower one, which jlimit
            // requires. With the parent 40 pixels into the display, a leftMin of 100 means x = 60
            // here.
            x = juce::jlimit (leftMin - offset, juce::jmax (leftMin, leftMax) - offset, x);
            width = right - x;
        }
        else if (right < rightMin - offset || right > rightMax - offset)
        {
            width = juce::jlimit (rightMin - offset, juce::jmax (rightMin, rightMax) - offset, right) - x;
        }
    }

    setBounds (x, 0, juce::jmax (0, width), h);
}

void AudioDisplayComponent::SampleArea::resized()
{
    leftEdge->setBounds (0, 0, edgeWidth, getHeight());
    rightEdge->setBounds (getWidth() - edgeWidth, 0, edgeWidth, getHeight());
}

void AudioDisplayComponent::SampleArea::paint (juce::Graphics& g)
{
    const auto c = getAreaColour();
    const auto w = (float) getWidth(), h = (float) getHeight();

    if (type == LoopCrossfadeArea)
    {
        // A ramp rising from the bottom left to the top right corner.
        juce::Path p;
        p.startNewSubPath (0.0f, h);
        p.lineTo (w, 0.0f);
        p.lineTo (w, h);
        p.closeSubPath();

        if (! g.getClipBounds().isEmpty())
        {
            g.setColour (c.withAlpha (areaEnabled ? 0.1f : 0.05f));
            g.fillPath (p);
        }

        g.setColour (c.withAlpha ((juce::uint8) 0x4c));
        g.strokePath (p, juce::PathStrokeType (1.0f));
    }
    else if (type == SampleStartArea || type == LoopArea)
    {
        g.setColour (c.withAlpha (areaEnabled ? 0.15f : 0.06f));
        g.fillAll();
        g.setColour (c.withAlpha ((juce::uint8) 0x4c));
        g.drawRect (getLocalBounds(), 1);
        g.setColour (c);
        g.drawVerticalLine (0, 0.0f, h);
        g.drawVerticalLine (getWidth() - 1, 0.0f, h);
    }
    else if (type == PlayArea)
    {
        g.setColour (juce::Colours::white.withAlpha (areaEnabled ? 0.1f : 0.02f));
        g.fillAll();
        g.setColour (c.withAlpha ((juce::uint8) 0x4c));
        g.drawRect (getLocalBounds(), 1);
    }
}

void AudioDisplayComponent::SampleArea::mouseDown (const juce::MouseEvent& e)
{
    // The width is kept for mouseUp to compare with, and leftEdgeClicked tells constrainBounds
    // which side to hold. Both must be set before the first drag event.
    widthAtMouseDown = getWidth();
    leftEdgeClicked = e.eventComponent == leftEdge.get();
    display.setCurrentArea (this);
}

void AudioDisplayComponent::SampleArea::mouseDrag (const juce::MouseEvent&)
{
    // The bounds are limited first, so the range is read from a permitted position. Listeners hear
    // nothing until mouseUp.
    constrainBounds();
    display.updateAreaFromDrag (this);
}

void AudioDisplayComponent::SampleArea::mouseUp (const juce::MouseEvent&)
{
    constrainBounds();

    // Dragging one edge changes the width, so an equal width means a plain click or a return to
    // the start, and no listener is called.
    if (getWidth() != widthAtMouseDown)
    {
        if (leftEdgeClicked)
        {
            const auto start = getSampleForX (getX());
            // The jmax keeps the end from falling before the start: a range of 100 to 500 with a
            // new start of 600 becomes 600 to 600.
            range = { start, juce::jmax (range.getEnd(), start) };
        }
        else
        {
            const auto end = getSampleForX (getX() + getWidth());
            range = { juce::jmin (range.getStart(), end), end };
        }

        display.notifyListeners();
    }
}

//==============================================================================
AudioDisplayComponent::AudioDisplayComponent()
    : preview (std::make_unique<OrvaAudioThumbnail>())
{
    addAndMakeVisible (preview.get());
}

AudioDisplayComponent::~AudioDisplayComponent()
{
    currentArea = nullptr;

    // Inner areas first: they are children of the first one.
    for (int i = areas.size(); --i >= 0;)
        areas.remove (i);

    preview = nullptr;
}

// The areas array owns the new area, and the parent merely shows it; callers must not delete the
// returned pointer. Order counts: the first area drives the preview's drawn range and the playback
// line, and an outer area has to be added before those inside it.
AudioDisplayComponent::SampleArea* AudioDisplayComponent::addSampleArea (int type, juce::Component* parent)
{
    auto* a = areas.add (new SampleArea (type, *this));
    (parent != nullptr ? parent : this)->addAndMakeVisible (a);
    return a;
}

int AudioDisplayComponent::getTotalSampleAmount() const
{
    const auto total = getSampleRate() * (preview != nullptr ? preview->getTotalLength() : 0.0);

    // A length of 0 or one that is not finite yields 0, on which the conversions return 0 and
    // refreshSampleAreaBounds does nothing.
    if (! std::isfinite (total) || total <= 0.0)
        return 0;

    // Converting a double beyond the int range is undefined behaviour, so it is capped first.
    return (int) juce::jmin (total, (double) std::numeric_limits<int>::max());
}

int AudioDisplayComponent::getXForSample (int sample, int numSamples, int width)
{
    if (numSamples <= 0 || width <= 0)
        return 0;

    // Sample n is the end of the last one: the right edge.
    const auto s = (juce::int64) juce::jlimit (0, numSamples, sample);
    // Adding numSamples before dividing by twice numSamples rounds to the nearest pixel: sample 50
    // of 100 on 401 pixels gives 40200 / 200 = 201. The 64-bit product matters, as 2646000 samples
    // on 1000 pixels already exceed an int.
    return (int) ((s * width * 2 + numSamples) / ((juce::int64) numSamples * 2));
}

int AudioDisplayComponent::getSampleForX (int x, int numSamples, int width)
{
    if (numSamples <= 0 || width <= 0)
        return 0;

    // the nearest sample, so that its own x leads back to it
    const auto p = (juce::int64) juce::jlimit (0, width, x);
    // With 30 samples on 100 pixels, sample 1 sits at x = 3, and 280 / 200 leads back to 1, where
    // plain truncation of 0.9 would give 0. The way back is exact while the width is at least the
    // sample count; below that, samples share pixels.
    return (int) ((p * numSamples * 2 + width) / ((juce::int64) width * 2));
}

// Lays the areas out from their sample ranges, the opposite direction to updateAreaFromDrag.
// areaToSkip keeps its bounds, tooltips and, if it is the first area, the preview's drawn range.
void AudioDisplayComponent::refreshSampleAreaBounds (SampleArea* areaToSkip)
{
    if (getTotalSampleAmount() == 0)
        return;

    for (auto* a : areas)
    {
        if (a == areaToSkip)
            continue;

        const auto r = a->getSampleRange();
        const auto x0 = a->getXForSample (r.getStart());
        const auto x1 = a->getXForSample (r.getEnd());

        a->setEdgeTooltips (juce::String (r.getStart()), juce::String (r.getEnd()));

        if (a == areas.getFirst() && preview != nullptr)
        {
            preview->setDrawnRange (x0, x1);
        }

        auto* parent = a->getParentComponent();
        // Bounds are relative to the parent, so its position in the display is subtracted: with
        // the parent at 40, pixels 100 to 180 become x = 60 and width 80. The parent's own bounds
        // must already be up to date, which the order of the array provides when outer areas were
        // added first.
        const auto offset = parent == nullptr || parent == this ? 0 : getLocalPoint (parent, juce::Point<int>()).x;

        a->setBounds (x0 - offset, 0, juce::jmax (0, x1 - x0), getHeight());
    }

    repaint();
}

void AudioDisplayComponent::mouseMove (const juce::MouseEvent& e)
{
    if (getWidth() <= 0)
        return;

    // The event is converted to this component's coordinates, whichever component it was made for.
    sampleUnderMouse = getSampleForX (e.getEventRelativeTo (this).x, getTotalSampleAmount(), getWidth());
}

// A listener that is already registered is not added again, so it gets one call per change.
void AudioDisplayComponent::addAreaListener (Listener* l)
{
    for (auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

// Also drops entries whose listener has been destroyed. Counting down keeps the remaining indices
// valid during removal.
void AudioDisplayComponent::removeAreaListener (Listener* l)
{
    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l || listeners.getReference (i).get() == nullptr)
            listeners.remove (i);
}

// Walks a copy, so a callback may add or remove listeners without disturbing the loop; one
// destroyed meanwhile reads as null and is skipped. The index is -1 when currentArea is not in the
// array.
void AudioDisplayComponent::notifyListeners()
{
    const auto index = areas.indexOf (currentArea);
    const auto copy = listeners;

    for (int i = copy.size(); --i >= 0;)
        if (auto* l = copy.getReference (i).get())
            l->rangeChanged (this, index);

    repaint();
}

// Reads the range back from the pixels the area covers and leaves its bounds alone, so the drag in
// progress is not disturbed.
void AudioDisplayComponent::updateAreaFromDrag (SampleArea* area)
{
    if (area == nullptr)
        return;

    const auto start = area->getSampleForX (area->getX());
    const auto end = area->getSampleForX (area->getRight());
    area->setSampleRange ({ start, juce::jmax (start, end) });
    repaint();
}

// The position is a proportion of the first area's width, not a sample number. Values that are not
// finite are ignored, and an unchanged one costs no repaint.
void AudioDisplayComponent::setPlaybackPosition (double position)
{
    if (! std::isfinite (position) || position == playbackPosition)
        return;

    playbackPosition = position;
    repaint();
}

void AudioDisplayComponent::resized()
{
    if (preview != nullptr)
        preview->setBounds (getLocalBounds());

    refreshSampleAreaBounds();
}

juce::Array<int> AudioDisplayComponent::getSampleGridPositions (int width, int numSamples)
{
    juce::Array<int> positions;

    // The integer division asks for at least 10 whole pixels a sample: 400 pixels show a grid for
    // 40 samples, but none for 41, where 400 / 41 is 9.
    if (numSamples <= 0 || width <= 0 || width / numSamples <= 9)
        return positions;

    // A single sample has no span to divide: its line sits at the left edge.
    if (numSamples == 1)
    {
        positions.add (0);
        return positions;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto proportion = juce::jmin ((double) i / (double) (numSamples - 1), 1.0);
        positions.add (juce::roundToInt ((double) width * proportion));
    }

    return positions;
}

void AudioDisplayComponent::drawSampleGrid (juce::Graphics& g)
{
    const auto positions = getSampleGridPositions (getWidth(), getTotalSampleAmount());

    if (positions.isEmpty())
        return;

    g.setColour (juce::Colour (0x0cffffff));

    for (auto x : positions)
        g.fillRect (x, 0, 1, getHeight());
}

void AudioDisplayComponent::paint (juce::Graphics& g)
{
    drawSampleGrid (g);
}

void AudioDisplayComponent::paintOverChildren (juce::Graphics& g)
{
    // Drawn after the children, because the preview fills the whole component and would cover a
    // line drawn in paint.
    drawPlaybackPosition (g);
}

void AudioDisplayComponent::drawPlaybackPosition (juce::Graphics& g)
{
    auto* first = areas.getFirst();

    // A position of 0 hides the line, as does a first area without width.
    if (playbackPosition <= 0.0 || first == nullptr || first->getWidth() == 0)
        return;

    playbackPosition = juce::jlimit (0.0, 1.0, playbackPosition);

    // The first area may sit in another component, so its left side is converted to display
    // pixels. With left = 20, a width of 200 and a position of 0.25, x is 70.
    const auto left = getLocalPoint (first->getParentComponent(), first->getPosition()).x;
    const auto x = (int) ((double) left + playbackPosition * (double) first->getWidth());

    g.setColour (juce::Colour (0xffd3d3d3).withAlpha ((juce::uint8) 0x0c));
    g.fillRect (x, 0, x == 0 ? 5 : 10, getHeight());
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
    g.drawLine ((float) x, 0.0f, (float) x, (float) getHeight(), 0.5f);
}

} // namespace orva
