/*
 * Shows and edits a shared list of values as one slider per value, while the pack itself handles
 * the mouse. A press or drag sets a slider, whose notification runs sliderValueChanged; that
 * writes to the data and then calls the listeners. Changes of the data come back through
 * changeListenerCallback, which rebuilds the sliders, flashes one or copies the values in without
 * notification. A right-button drag instead keeps a line in lineStart and lineEnd, which applyLine
 * turns into values on release. The data is held by a weak reference and may vanish during the
 * pack's life, so the handlers test it for null.
 */
#include "interface/widgets/SliderPack.h"

#include <cmath>

namespace orva
{

namespace
{

// Zero, denormals, infinities and NaN all fail isnormal and become 0.0. Only the slider gets the
// replacement; the data keeps its own number.
double shownValue (float v) noexcept
{
    return std::isnormal (v) ? (double) v : 0.0;
}

// Both comparisons are strict: ranges of 0 to 1 or -1 to 0 fill from one end, while -1 to 1 fills
// from the middle.
bool isBipolar (const juce::Slider& s) noexcept
{
    return s.getMinimum() < 0.0 && s.getMaximum() > 0.0;
}

} // namespace

//==============================================================================
void SliderPack::SliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int width, int height, float,
                                                      float, float, const juce::Slider::SliderStyle style,
                                                      juce::Slider& s)
{
    const auto w = (float) width, h = (float) height;
    const bool enabled = s.isEnabled();
    const auto min = s.getMinimum(), max = s.getMaximum();

    if (style == juce::Slider::LinearBarVertical)
    {
        g.setColour (s.findColour (juce::Slider::backgroundColourId));
        g.fillRect (0.0f, 0.0f, w, h);

        float top, barHeight;

        if (isBipolar (s))
        {
            // t is the bar's free end measured from the top, with the middle at 0.5. For a range
            // of -1 to 1, the value 0.5 gives t = 0.25 and a bar from 0.25 h to 0.5 h; -0.5 gives
            // t = 0.75 and a bar from 0.5 h to 0.75 h.
            const auto t = (float) ((-s.getValue() - min) / (max - min));
            top = t < 0.5f ? h * t : h * 0.5f;
            barHeight = std::abs (0.5f - t) * h;
        }
        else
        {
            barHeight = (float) s.valueToProportionOfLength (s.getValue()) * h;
            top = h - barHeight;
        }

        const auto thumb = s.findColour (juce::Slider::thumbColourId);
        const auto topColour = enabled ? thumb : thumb.withMultipliedAlpha (0.4f);
        auto bottomColour = thumb.withMultipliedBrightness (0.9f);
        if (! enabled)
            bottomColour = bottomColour.withMultipliedAlpha (0.3f);

        // The extra pixel keeps a bipolar bar at 0 visible: its barHeight is 0, which would
        // otherwise fill nothing.
        const juce::Rectangle<float> bar (0.0f, top, w + 1.0f, barHeight + 1.0f);
        g.setGradientFill (juce::ColourGradient (topColour, 0.0f, top, bottomColour, 0.0f, top + barHeight + 1.0f, false));
        g.fillRect (bar);

        if (width >= 5)
        {
            g.setColour (s.findColour (juce::Slider::trackColourId));
            g.drawRect (bar, 1.0f);
        }

        return;
    }

    g.fillAll (juce::Colour (0xfb333333));
    const auto alpha = enabled ? 0.8f : 0.4f;
    const auto p = (float) s.valueToProportionOfLength (s.getValue());
    // The remaining styles fill horizontally between from and to. At w = 104 and p = 0.75, to is
    // 77, so a bipolar range fills 52 to 77 and another one 2 to 77. jmin and abs let the fill
    // also run left of the middle.
    const auto from = isBipolar (s) ? w * 0.5f : 2.0f;
    const auto to = 2.0f + p * (w - 4.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff666666).withAlpha (alpha), 0.0f, 2.0f,
                                             juce::Colour (0xff888888).withAlpha (alpha), 0.0f, h, false));
    g.fillRect (juce::Rectangle<float> (juce::jmin (from, to), 2.0f, std::abs (to - from), h - 2.0f));
}

juce::Font SliderPack::SliderLookAndFeel::getLabelFont (juce::Label&)
{
    return getRegularFont (13.0f);
}

//==============================================================================
SliderPack::SliderPack (SliderPackData* d)
{
    data = d != nullptr ? d : &internalData;

    if (data.get() == &internalData)
        internalData.setNumSliders (128);

    data->addChangeListener (this);

    setColour (juce::Slider::backgroundColourId, juce::Colour (0x22000000));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x33ffffff));
    setColour (juce::Slider::thumbColourId, juce::Colour (0x99ffffff));

    // The count is the data's own, so this builds the sliders without writing to the data.
    setNumSliders (data->getNumSliders());
}

SliderPack::~SliderPack()
{
    stopTimer();

    // The data may be gone already; if it still lives, it must not keep a listener that is being
    // destroyed.
    if (auto* d = data.get())
        d->removeChangeListener (this);

    // The sliders point to sliderLookAndFeel, which is declared after them and so would be
    // destroyed before them. Deleting them here keeps that pointer valid for as long as they
    // exist.
    sliders.clear();
    data = nullptr;
}

// Hides the non-virtual juce::Component::setColour. A call through a Component reference therefore
// changes the pack alone, and the sliders follow at the next updateSliders, for the colours copied
// there.
void SliderPack::setColour (int colourId, juce::Colour newColour)
{
    juce::Component::setColour (colourId, newColour);

    for (auto* s : sliders)
        s->setColour (colourId, newColour);
}

void SliderPack::setFlashActive (bool shouldFlash)
{
    if (auto* d = data.get())
        d->setFlashActive (shouldFlash);
}

void SliderPack::setShowValueOverlay (bool shouldShow)
{
    if (auto* d = data.get())
        d->setShowValueOverlay (shouldShow);
}

void SliderPack::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
}

void SliderPack::removeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeAllInstancesOf (l);
    listeners.minimiseStorageOverheads();
}

void SliderPack::setNumSliders (int n)
{
    auto* d = data.get();

    if (d == nullptr)
        return;

    // changeListenerCallback passes the count the data already has; the comparison keeps that call
    // from writing to the data again.
    if (d->getNumSliders() != n)
        d->setNumSliders (n);

    // As many as the data holds (none for a count below 1).
    n = juce::jmax (0, d->getNumSliders());

    // Every slider is replaced, so pointers from getSlider become invalid. The flash levels
    // restart at 0 with one entry per slider, the match that paintOverChildren checks for.
    sliders.clear();
    flashAlphas.clearQuick();
    flashAlphas.insertMultiple (0, 0.0f, n);

    for (int i = 0; i < n; ++i)
    {
        auto* s = sliders.add (new juce::Slider());
        addAndMakeVisible (s);
        s->setLookAndFeel (&sliderLookAndFeel);
        // Mouse events pass through to the pack, so one drag can run across many bars.
        s->setInterceptsMouseClicks (false, false);
        s->addListener (this);
        s->setSliderStyle (juce::Slider::LinearBarVertical);
        s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    }

    updateSliders();
}

void SliderPack::updateSliders()
{
    auto* d = data.get();

    if (d == nullptr)
        return;

    for (int i = 0; i < sliders.size(); ++i)
    {
        auto* s = sliders[i];
        // The range goes in before the value, because a slider limits a new value to the range it
        // has at that moment.
        s->setRange (d->getRange().getStart(), d->getRange().getEnd(), d->getStepSize());

        for (auto id : { juce::Slider::backgroundColourId, juce::Slider::thumbColourId, juce::Slider::trackColourId })
            if (isColourSpecified (id))
                s->setColour (id, findColour (id));

        s->setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
        // A notification here would run sliderValueChanged and write the shown value back to the
        // data.
        s->setValue (shownValue (d->getValue (i)), juce::dontSendNotification);
    }

    if (getWidth() != 0)
        resized();
}

// Lights the bar at 0.4 and lets timerCallback fade it. The same index twice in a row does not
// light it again, and an index out of range, such as -1, is remembered but lights nothing.
void SliderPack::flashIndex (int index)
{
    if (index == displayedIndex)
        return;

    displayedIndex = index;

    if (juce::isPositiveAndBelow (index, flashAlphas.size()))
        flashAlphas.set (index, 0.4f);

    startTimer (30);
}

void SliderPack::setSliderWidths (const juce::var& widths)
{
    sliderWidths.clearQuick();

    if (auto* a = widths.getArray())
        sliderWidths.addArray (*a);

    resized();
}

int SliderPack::getSliderIndexAt (int x) const
{
    if (sliders.isEmpty())
        return -1;

    // The last bar whose left edge is at or before x: the bar drawn there.
    x = juce::jlimit (0, juce::jmax (0, getWidth() - 1), x);
    int index = 0;

    // The last match is the nearest bar to the left. With 8 equal bars at width 100, bar 0 covers
    // pixels 0 to 10 and bar 1 starts at 12, so x = 11, in the gap, still gives 0.
    for (int i = 0; i < sliders.size(); ++i)
        if (sliders[i]->getX() <= x)
            index = i;

    return index;
}

void SliderPack::setValueFromHeight (juce::Slider& s, float y, juce::NotificationType n)
{
    const auto h = (float) getHeight();

    if (h <= 0.0f)
        return;

    // y counts down from the top: at h = 200, y = 50 gives the proportion 0.75. The slider may
    // round the result to its step, so callers read the value back from it.
    const auto proportion = juce::jlimit (0.0, 1.0, (double) ((h - y) / h));
    s.setValue (s.proportionOfLengthToValue (proportion), n);
}

//==============================================================================
void SliderPack::paint (juce::Graphics& g)
{
    const auto bg = findColour (juce::Slider::backgroundColourId);
    g.setGradientFill (juce::ColourGradient (bg, 0.0f, 0.0f, bg.withMultipliedBrightness (0.8f), 0.0f,
                                             (float) getHeight(), false));
    g.fillAll();
    g.setColour (findColour (juce::Slider::textBoxOutlineColourId));
    g.drawRect (getLocalBounds(), 1);
}

void SliderPack::paintOverChildren (juce::Graphics& g)
{
    auto* d = data.get();

    if (d != nullptr && isTimerRunning() && d->isFlashActive() && flashAlphas.size() == sliders.size())
    {
        for (int i = 0; i < sliders.size(); ++i)
        {
            const auto a = flashAlphas[i];

            if (a <= 0.0f)
                continue;

            auto* s = sliders[i];
            // The flash covers the filled part of the bar. For a slider 100 high with a range of
            // -1 to 1, the value 0.5 has the proportion 0.75, so the flash runs from 25 down to
            // the middle at 50.
            const auto valueY = (float) s->getY() + (float) s->getHeight() * (1.0f - (float) s->valueToProportionOfLength (s->getValue()));
            const auto centreY = (float) s->getY() + (float) s->getHeight() * 0.5f;
            const auto top = s->getMinimum() < 0.0 ? juce::jmin (centreY, valueY) : valueY;
            const auto bottom = s->getMinimum() < 0.0 ? juce::jmax (centreY, valueY) : (float) s->getBottom();

            g.setColour (juce::Colours::white.withAlpha (a));
            g.fillRect (juce::Rectangle<float> ((float) s->getX(), top, (float) s->getWidth(), bottom - top));
        }
    }

    // A right press alone leaves both ends equal, so no line appears until the mouse moves.
    if (lineStart != lineEnd)
    {
        const auto colour = juce::Colours::white.withAlpha ((juce::uint8) 0x99);
        g.setColour (colour);
        g.drawLine ({ lineStart, lineEnd }, 1.0f);

        for (auto p : { lineStart, lineEnd })
        {
            const auto r = juce::Rectangle<float> (4.0f, 4.0f).withCentre (p);
            g.setColour (colour);
            g.drawRoundedRectangle (r, 2.0f, 1.0f);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
            g.fillRoundedRectangle (r, 2.0f);
        }
    }
    else if (editing && d != nullptr && d->isValueOverlayShown())
    {
        // The decimals follow the step: 0.01 gives a log10 of -2 and two decimals, 1 gives none,
        // and 10 gives -1, which jmax raises to 0.
        const auto decimals = juce::jmax (0, (int) -std::round (std::log10 (d->getStepSize())));
        const auto text = " #" + juce::String (currentIndex) + ": " + juce::String (currentValue, decimals) + suffix + " ";
        const auto font = GlobalOrvaLookAndFeel::getCodeFont (14.0f);
        const auto textWidth = font.getStringWidth (text);
        const juce::Rectangle<int> box (getWidth() - textWidth, 0, textWidth, 18);

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
        g.fillRect (box);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x66));
        g.drawRect (box, 1);
        g.setColour (juce::Colours::black);
        g.setFont (font);
        g.drawText (text, box, juce::Justification::centredRight, false);
    }
}

void SliderPack::resized()
{
    const auto n = sliders.size();

    if (n == 0)
        return;

    const auto w = getWidth(), h = getHeight();

    if (hasCustomWidths())
    {
        int x = 0;

        for (int i = 0; i < n; ++i)
        {
            // Only the differences between neighbouring boundaries count: the entries 0, 0.25 and
            // 1 at w = 200 give bars 50 and 150 wide. A bar raised to the minimum of 5 pixels
            // pushes the following ones to the right.
            const auto barWidth = juce::jmax (5, juce::roundToInt (((double) sliderWidths[i + 1] - (double) sliderWidths[i]) * w));
            sliders[i]->setBounds (x, 0, barWidth, h);
            x += barWidth;
        }

        return;
    }

    const auto f = (double) w / (double) n;

    for (int i = 0; i < n; ++i)
    {
        // Computing each left edge from i keeps rounding errors from adding up. At w = 100 and n =
        // 8, f is 12.5: bar 1 starts at 12 with the fraction 0.5 and is 12 wide, which leaves
        // pixel 24 free before bar 2 at 25.
        const auto start = (double) i * f;
        const auto fraction = start - std::floor (start);
        sliders[i]->setBounds ((int) std::floor (start), 0, (int) std::floor (fraction + f) - 1, h);
    }
}

//==============================================================================
void SliderPack::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    const auto pos = e.getEventRelativeTo (this).position;

    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        // lineStart is also the mode flag: anything but (0, 0) tells mouseDrag and mouseUp that a
        // line is being drawn.
        lineStart = lineEnd = pos;
        repaint();
        return;
    }

    lineStart = lineEnd = {};
    const auto index = getSliderIndexAt ((int) pos.x);
    flashIndex (index);

    // Without sliders the index is -1, for which OwnedArray returns null.
    if (auto* s = sliders[index])
    {
        setValueFromHeight (*s, pos.y, juce::sendNotificationSync);
        editing = true;
        currentIndex = index;
        currentValue = s->getValue();
        repaint();
    }
}

void SliderPack::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    auto pos = e.getEventRelativeTo (this).position;
    const auto w = (float) getWidth(), h = (float) getHeight();

    if (lineStart == juce::Point<float>())
    {
        pos.y = juce::jlimit (0.0f, h, pos.y);
        const auto index = juce::jlimit (0, juce::jmax (0, sliders.size() - 1), getSliderIndexAt ((int) pos.x));

        if (auto* s = sliders[index])
        {
            setValueFromHeight (*s, pos.y, juce::sendNotificationSync);
            editing = true;
            currentIndex = index;
            currentValue = s->getValue();
        }
    }
    else
    {
        lineEnd = { juce::jlimit (0.0f, w, pos.x), juce::jlimit (0.0f, h, pos.y) };
    }

    repaint();
}

void SliderPack::mouseUp (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;

    editing = false;

    // A right click without a drag gets here too, with a line of no length that sets just the bar
    // under it.
    if (lineStart != juce::Point<float>())
        applyLine();

    repaint();
}

void SliderPack::applyLine()
{
    const juce::Line<float> line (lineStart, lineEnd);
    const auto h = (float) getHeight();

    for (auto* s : sliders)
    {
        const auto column = s->getBounds().toFloat().withY (0.0f).withHeight (h);
        const auto left = column.getX(), right = column.getRight();

        const bool endInside = column.contains (lineStart) || column.contains (lineEnd);
        const bool crossesEdge = line.intersects ({ column.getTopLeft(), column.getTopRight() })
                              || line.intersects ({ column.getBottomLeft(), column.getBottomRight() })
                              || line.intersects ({ column.getTopLeft(), column.getBottomLeft() })
                              || line.intersects ({ column.getTopRight(), column.getBottomRight() });

        if (! endInside && ! crossesEdge)
            continue;

        // The (extended) line at the column's centre.
        const auto cx = left + (right - left) * 0.5f;
        const auto dx = lineEnd.x - lineStart.x;
        // From (10, 20) to (50, 60), a bar centred at 30 gets y = 20 + 20 * 40 / 40 = 40. The
        // centre of a bar touched near the line's end can lie beyond that end, hence the extension
        // and the clamp below. A vertical line has no slope to divide by and uses lineEnd.y.
        const auto y = std::abs (dx) < 1.0e-6f ? lineEnd.y : lineStart.y + (cx - lineStart.x) * (lineEnd.y - lineStart.y) / dx;

        // The asynchronous notification keeps sliderValueChanged, and any listener that might
        // rebuild the sliders, from running inside this loop. The data therefore gets the values
        // after the method has returned.
        setValueFromHeight (*s, juce::jlimit (0.0f, h, y), juce::sendNotificationAsync);
    }

    lineStart = lineEnd = {};
}

void SliderPack::mouseExit (const juce::MouseEvent&)
{
    editing = false;
    repaint();
}

// The presses of a plain double-click have already set the bar to the mouse's height through
// mouseDown; the default replaces that value.
void SliderPack::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    auto* d = data.get();

    if (d == nullptr)
        return;

    if (e.mods.isShiftDown())
    {
        for (int i = 0; i < d->getNumSliders(); ++i)
            d->setValue (i, (float) defaultValue, juce::sendNotification, false);
    }
    else if (getWidth() > 0)
    {
        // The bar drawn there, as for every other edit.
        d->setValue (getSliderIndexAt (e.getEventRelativeTo (this).getPosition().x), (float) defaultValue,
                     juce::sendNotification, false);
    }

    updateSliders();
}

//==============================================================================
void SliderPack::sliderValueChanged (juce::Slider* s)
{
    const auto index = sliders.indexOf (s);
    auto* d = data.get();

    if (index < 0 || d == nullptr)
        return;

    d->setValue (index, (float) s->getValue(), juce::sendNotification, true);

    // Called outside the lock; a listener that is gone is dropped.
    for (int i = 0;;)
    {
        // The lock is held just to pick one entry, and the size is read again each round, so a
        // callback may change the list without the index running past its end. Removing a dead
        // entry leaves i alone, as the next entry has moved into its place.
        Listener* l = nullptr;

        {
            const juce::ScopedLock sl (listenerLock);

            if (i >= listeners.size())
                break;

            l = listeners.getReference (i).get();

            if (l == nullptr)
            {
                listeners.remove (i);
                continue;
            }
        }

        l->sliderPackChanged (this, index);
        ++i;
    }
}

void SliderPack::changeListenerCallback (SafeChangeBroadcaster*)
{
    auto* d = data.get();

    if (d == nullptr)
        return;

    if (d->getNumSliders() != sliders.size())
        setNumSliders (d->getNumSliders());

    const auto index = d->getDisplayedIndex();

    // A new displayed index only starts a flash; the values are not copied on this path.
    if (index != -1 && index != displayedIndex)
    {
        flashIndex (index);
        return;
    }

    updateSliders();
}

void SliderPack::timerCallback()
{
    auto* d = data.get();

    if (d == nullptr || ! d->isFlashActive())
        return;

    bool changed = false;

    for (int i = 0; i < flashAlphas.size(); ++i)
    {
        if (flashAlphas[i] > 0.0f)
        {
            // Falling from 0.4 by 0.05 per tick of 30 ms, a flash lasts about eight ticks, roughly
            // a quarter of a second.
            flashAlphas.set (i, juce::jmax (0.0f, flashAlphas[i] - 0.05f));
            changed = true;
        }
    }

    // The tick that brings the last level to 0 still repaints and so clears the flash; the next
    // one finds nothing to change and stops the timer until flashIndex restarts it.
    if (changed)
        repaint();
    else
        stopTimer();
}

} // namespace orva
