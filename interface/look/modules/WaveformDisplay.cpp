/*
 * Samples a waveform table once per pixel column into a closed outline around the centre line and
 * paints that outline from a cached image. Table updates, resizing and bypass changes all end in
 * the same rebuild, which clears the outline first. Bypass news can come from two listeners and
 * from other threads, so it is brought to the message thread and compared with the state last
 * shown. The icon factory at the top stands apart and only returns fixed shapes by name.
 */
#include "interface/look/modules/WaveformDisplay.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"

namespace orva {

namespace {


juce::Path polygon (std::initializer_list<juce::Point<float>> points)
{
    juce::Path p;
    p.setUsingNonZeroWinding (true);

    bool first = true;

    for (auto& pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);

        first = false;
    }

    // Closing joins the last point to the first, so the point lists below leave out the final
    // edge.
    p.closeSubPath();
    return p;
}

} // namespace

juce::Path WaveformDisplay::WaveformFactory::createPath (const juce::String& id)
{
    for (auto* name : { "sine", "triangle", "saw", "square", "noise" })
        addToIdList (name);

    // Added to y coordinates only, so it moves an icon down without changing its shape.
    const float o = 0.3622f;

    if (id == "sine")
    {
        juce::Path p;
        p.setUsingNonZeroWinding (true);
        p.startNewSubPath (165.0f, 342.0f + o);
        p.cubicTo (165.0f, 342.0f + o, 170.0f, 327.0f + o, 175.0f, 327.0f + o);
        p.cubicTo (180.0f, 327.0f + o, 185.0f, 342.0f + o, 185.0f, 342.0f + o);
        p.cubicTo (185.0f, 342.0f + o, 190.0f, 357.0f + o, 195.0f, 357.0f + o);
        p.cubicTo (200.0f, 357.0f + o, 205.0f, 342.0f + o, 205.0f, 342.0f + o);
        p.closeSubPath();
        return p;
    }

    if (id == "triangle")
        return polygon ({ { 160, 372 + o }, { 170, 357 + o }, { 180, 372 + o }, { 190, 387 + o }, { 200, 372 + o } });

    if (id == "saw")
        return polygon ({ { 165, 407 + o }, { 165, 392 + o }, { 185, 407 + o }, { 205, 422 + o }, { 205, 407 + o } });

    if (id == "square")
        return polygon ({ { 165, 447 + o }, { 165, 432 + o }, { 185, 432 + o }, { 185, 447 + o },
                          { 185, 462 + o }, { 205, 462 + o }, { 205, 447 + o } });

    if (id == "noise")
        return polygon ({ { 220, 422 + o }, { 220, 407 + o }, { 225, 407 + o }, { 225, 432 + o }, { 230, 432 + o },
                          { 230, 427 + o }, { 235, 427 + o }, { 235, 412 + o }, { 240, 412 + o }, { 240, 432 + o },
                          { 245, 432 + o }, { 245, 417 + o }, { 250, 417 + o }, { 250, 412 + o }, { 255, 412 + o },
                          { 255, 437 + o }, { 260, 437 + o }, { 260, 422 + o } });

    return {};
}

//==============================================================================
WaveformDisplay::WaveformDisplay (Processor* p, int displayIndex)
    : WaveformComponent (p, displayIndex),
      processor (p)
{
    setColour (bgColour, juce::Colour (0x00000000));
    setColour (fillColour, juce::Colour (0x7fffffff));
    setColour (lineColour, juce::Colour (0xffffffff));

    if (p != nullptr)
    {
        p->addChangeListener (this);
        p->addBypassListener (this);
        // Read directly here, since a listener reports only later changes.
        bypassed = p->isBypassed();
    }

    setBufferedToImage (true);

    // The base fetched the table before this side existed.
    rebuildPath();
}

WaveformDisplay::~WaveformDisplay()
{
    // The module may be gone before its display; the weak reference is then null and there is
    // nothing to unregister from.
    if (auto* p = processor.get())
    {
        p->removeChangeListener (this);
        p->removeBypassListener (this);
    }
}

void WaveformDisplay::changeListenerCallback (SafeChangeBroadcaster*)
{
    updateBypassState();
}

// The arguments are ignored: the state is read from the module when the update runs, so a late or
// repeated call still ends at the current state.
void WaveformDisplay::bypassStateChanged (Processor*, bool)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        updateBypassState();
        return;
    }

    // The display may be deleted before the queued call runs; the pointer is then null and the
    // call does nothing.
    juce::Component::SafePointer<WaveformDisplay> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        if (safe != nullptr)
            safe->updateBypassState();
    });
}

void WaveformDisplay::updateBypassState()
{
    auto* p = processor.get();

    // Both listeners can report the same change. The second one finds the state already taken over
    // and does not rebuild.
    if (p == nullptr || p->isBypassed() == bypassed)
        return;

    bypassed = p->isBypassed();
    rebuildPath();
}

void WaveformDisplay::requestRepaint()
{
    ++numRepaints;
    repaint();
}

// A bypassed module is handled before the table is looked at, so its outline is empty whatever the
// broadcaster holds.
void WaveformDisplay::rebuildPath()
{
    if (bypassed)
    {
        outline.clear();
        requestRepaint();
        return;
    }

    auto* b = getBroadcaster();

    if (processor.get() == nullptr || b == nullptr)
    {
        outline.clear();
        return;
    }

    outline.clear();

    const auto count = getNumTableValues();

    if (count <= 0)
    {
        requestRepaint();
        return;
    }

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto* values = getTableValues();
    const auto norm = getNormalisation();

    outline.startNewSubPath (0.0f, h * 0.5f);

    // At zero width this skips the division by the width.
    if (values != nullptr && getWidth() > 0)
    {
        // Table positions per pixel: 256 values across 512 pixels give 0.5, so x = 3 reads
        // position 1.5.
        const auto step = (float) count / w;

        for (int x = 0; x < getWidth(); ++x)
        {
            const auto pos = (float) x * step;
            const auto j = juce::jlimit (0, count - 1, (int) pos);
            auto v = values[j];

            // This mode blends neighbouring values: position 1.5 gives the middle of values 1 and
            // 2. After the last value it blends towards the first, treating the table as one
            // cycle.
            if (b->displayMode == 1)
            {
                const auto alpha = pos - (float) j;
                v = v + (values[(j + 1) % count] - v) * alpha;
            }

            if (b->transform)
                v = b->transform (v);

            // A normalised value of 1 lands at y = 1 and -1 at h - 1, leaving a pixel free at both
            // edges for the stroke.
            outline.lineTo ((float) x, h * 0.5f - v * norm * (h - 2.0f) * 0.5f);
        }
    }

    // Ending at mid height makes the closing edge run along the centre line, so the fill lies
    // between that line and the curve.
    outline.lineTo (w, h * 0.5f);
    outline.closeSubPath();
    requestRepaint();
}

void WaveformDisplay::paint (juce::Graphics& g)
{
    if (! plainStyle)
    {
        GlobalOrvaLookAndFeel::fillStyledPath (g, outline, getWidth(), getHeight(), true);
        return;
    }

    g.fillAll (findColour (bgColour));
    g.setColour (findColour (fillColour));
    g.fillPath (outline);
    g.setColour (findColour (lineColour));
    g.strokePath (outline, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

} // namespace orva
