/*
 * Turns queued values into a scrolling filled curve with a value read-out at the mouse. Each timer
 * tick drains the queue into displayBuffer, which is used as a circle, and rebuilds the path from
 * it; paint() fills that finished path and adds the texts. displayWritePosition ties the steps
 * together: it is the next slot to overwrite and so also the oldest value, where the curve starts.
 * The menu's result starts or stops the timer or changes the buffer's length.
 */
#include "interface/look/Plotter.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"

#include <cmath>

namespace orva
{

Plotter::Plotter()
    : font (GlobalOrvaLookAndFeel::getBoldFont (14.0f))
{
    setName ("Plotter");
    std::fill (std::begin (queue), std::end (queue), 0.0f);
    displayBuffer.clear();

    setColour (backgroundColour, juce::Colour (0x00000000));
    setColour (pathColour, juce::Colour (0x88ffffff));
    setColour (pathColour2, juce::Colour (0x44ffffff));
    setColour (textColour, juce::Colour (0xffffffff));

    setSize (380, 200);
    startTimer (30);
}

Plotter::~Plotter()
{
    // a call takes its feeder's entry back (clearOnDeletion) as it runs
    auto calls = std::move (onDeletion);
    // A moved-from vector may still hold something, so it is emptied before the calls run. They
    // can then use clearOnDeletion() on an empty list while the loop walks the local one.
    onDeletion.clear();

    for (auto& d : calls)
        if (d.second != nullptr)
            d.second();

    stopTimer();
    masterReference.clear();
}

float Plotter::mapValue (float v) const noexcept
{
    switch (displayMode)
    {
        // Ratios from 0.5 to 2 span the height: 0.5 gives 0, 1 gives 0.5 and 2 gives 1.
        case 1:  v = (std::log2 (v) + 1.0f) * 0.5f; break;
        case 2:  v = (v + 1.0f) * 0.5f; break;
        default: break;
    }

    v = juce::jlimit (0.0f, 1.0f, v);
    // A NaN, such as log2 of a negative ratio, passes through jlimit and becomes 0 here, so it
    // never reaches the path.
    return std::isnormal (v) ? v : 0.0f;
}

void Plotter::refresh()
{
    const int numRead = readValues (scratch, queueSize);
    const int size = displayBuffer.getNumSamples();
    auto* data = displayBuffer.getWritePointer (0);

    for (int i = 0; i < numRead; ++i)
    {
        data[displayWritePosition] = scratch[i];
        displayWritePosition = (displayWritePosition + 1) % size;
    }

    const int w = getWidth();
    const auto h = (float) getHeight();
    path.clear();
    path.setUsingNonZeroWinding (true);

    if (w <= 0)
        return;

    const auto c = (double) size / (double) w;
    // Samples averaged per two-pixel step: 5512 samples on 380 pixels give c = 14.5 and d = 29.
    const auto d = (int) std::round (2.0 * c);

    path.startNewSubPath (0.0f, h);

    for (int x = 0; x < w; x += 2)
    {
        const auto g = (displayWritePosition + (int) std::round ((double) x * c)) % size;
        // Clipped at the buffer's end, so a step that meets the wrap averages fewer samples
        // instead of reading past it.
        const auto count = juce::jmin (size - g, d);
        float average = 0.0f;

        if (count > 0)
        {
            double sum = 0.0;

            for (int i = 0; i < count; ++i)
                sum += data[g + i];

            average = (float) (sum / count);
        }

        path.lineTo ((float) x, h - h * mapValue (average));
    }

    path.lineTo ((float) w, h);
    path.closeSubPath();
}

void Plotter::timerCallback()
{
    refresh();
    repaint();
}

void Plotter::paint (juce::Graphics& g)
{
    const auto bg = findColour (backgroundColour);

    if (bg.getAlpha() > 0)
        g.fillAll (bg);

    const auto w = getWidth(), h = getHeight();

    g.setColour (findColour (textColour));
    g.setFont (font);
    g.drawText (getTextForValue (1.0f), getLocalBounds(), juce::Justification::topRight, true);
    g.drawText (getTextForValue (displayMode != 0 ? -1.0f : 0.0f), getLocalBounds(), juce::Justification::bottomRight, true);

    if (displayMode != 0)
        g.fillRect (0, h / 2, w, 1);

    g.setGradientFill (juce::ColourGradient (findColour (pathColour), 0.0f, 0.0f, findColour (pathColour2), 0.0f, (float) h, false));
    g.fillPath (path);

    if (mousePosition != juce::Point<int>())
    {
        const auto f = (float) mousePosition.y / (float) juce::jmax (1, h);
        // With h = 200 and y = 50, f is 0.25, which gives 0.5 in modes 1 and 2 and 0.75 in mode 0.
        // In mode 1 the value is log2 of the ratio, since a ratio of 2 is drawn at the top.
        const auto value = displayMode != 0 ? 1.0f - 2.0f * f : 1.0f - f;
        const auto text = getTextForValue (value);
        const auto boxWidth = font.getStringWidth (text) + 20;
        const auto boxHeight = (int) font.getHeight() + 4;
        const auto boxX = juce::jmax (0, juce::jmin (mousePosition.x - boxWidth / 2, w - boxWidth));
        const auto boxY = juce::jlimit (0, juce::jmax (0, h - boxHeight), mousePosition.y - (boxHeight + 10));
        const juce::Rectangle<int> box (boxX, boxY, boxWidth, boxHeight);

        g.setColour (findColour (pathColour));
        g.fillRect (box);
        g.setColour (findColour (textColour));
        g.drawText (text, box, juce::Justification::centred, false);
    }
}

void Plotter::mouseMove (const juce::MouseEvent& e)
{
    if (! pinned)
    {
        mousePosition = e.getPosition();
        repaint();
    }
}

void Plotter::mouseExit (const juce::MouseEvent&)
{
    if (! pinned)
        mousePosition = {};

    repaint();
}

void Plotter::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
    {
        pinned = ! pinned;
        return;
    }

    const auto size = displayBuffer.getNumSamples();

    juce::PopupMenu m;
    m.setLookAndFeel (&getLookAndFeel());
    m.addItem (freeze, "Freeze", true, ! running);
    m.addItem (oneSecond, "1 Second", true, size == samplesPerSecond);
    m.addItem (twoSeconds, "2 Seconds", true, size == 2 * samplesPerSecond);
    m.addItem (fourSeconds, "4 Seconds", true, size == 4 * samplesPerSecond);

    // The menu answers later, when the component may be gone; the pointer is then null. A result
    // of 0 means nothing was chosen.
    juce::Component::SafePointer<Plotter> self (this);
    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [self] (int result)
    {
        if (self != nullptr && result != 0)
            self->handleMenuResult (result);
    });
}

void Plotter::handleMenuResult (int menuId)
{
    if (menuId == freeze)
    {
        // While frozen the queue isn't read, so once it is full newer values are dropped. The
        // first tick after resuming takes in what was queued.
        running = ! running;

        if (running)
            startTimer (30);
        else
            stopTimer();

        return;
    }

    if (menuId == oneSecond || menuId == twoSeconds || menuId == fourSeconds)
        setDisplaySpan (menuId);
}

void Plotter::setDisplaySpan (int seconds)
{
    displayBuffer.setSize (1, seconds * samplesPerSecond);
    displayBuffer.clear();
    // A position from a longer span could lie beyond the new end, for example 20000 after going
    // from 22048 samples to 5512.
    displayWritePosition = 0;
}

} // namespace orva
