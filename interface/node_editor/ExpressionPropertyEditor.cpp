/*
 * Plots a formula beside its text field and keeps the plot in step with a shared juce::Value.
 * Return in the field writes the text into that value; the display listens to the value, compiles
 * the text, samples it over 0..1 and stores the samples, their extremes and a path, which paint()
 * and getHoverBox() read without compiling again. The path is scaled to the display's pixels, so a
 * resize has to rebuild it too. A click opens a larger display on the same value, so both follow
 * later changes.
 */
#include "interface/node_editor/ExpressionPropertyEditor.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/node_editor/ScrollableGraphWindow.h"

#include <cmath>
#include <cstdio>

namespace nodeloom
{

using Display = ExpressionPropertyComponent::Comp::Display;

namespace
{
/** Where the value lies between the extremes; the middle when they are equal
    (a constant formula keeps the extremes of the one before). */
double heightOf (double v, double minimum, double maximum)
{
    // 3 between 2 and 6 gives 0.25; 5 with both extremes at 0 gives infinity, which becomes 0.5
    // below.
    const auto t = (v - minimum) / (maximum - minimum);
    return std::isfinite (t) ? t : 0.5;
}
} // namespace

//==============================================================================
Display::Display (const juce::Value& v, bool isPreview) : preview (isPreview)
{
    // juce::Value::referTo() calls the listeners already attached, so the listener is added after
    // it; the first curve comes from resized().
    value.referTo (v);
    value.addListener (this);
    setRepaintsOnMouseActivity (true);

    if (! preview)
    {
        addAndMakeVisible (label);
        label.setInterceptsMouseClicks (false, false);
    }
}

Display::~Display()
{
    value.removeListener (this);
}

void Display::valueChanged (juce::Value&)
{
    rebuildCurve();
}

void Display::resized()
{
    rebuildCurve();

    if (! preview)
    {
        const auto h = juce::jmin (getHeight(), 32);
        label.setBounds (0, getHeight() - h, getWidth(), h);
    }
}

void Display::mouseMove (const juce::MouseEvent& e)
{
    if (getWidth() > 0 && getHeight() > 0)
        hoverPosition = { (float) e.x / (float) getWidth(), (float) e.y / (float) getHeight() };

    repaint();
}

void Display::mouseExit (const juce::MouseEvent&)
{
    // The origin stands for no hover: paint() then leaves out the dot and the readout.
    hoverPosition = {};
    repaint();
}

void Display::mouseDown (const juce::MouseEvent&)
{
    openLargeDisplay();
}

void Display::openLargeDisplay()
{
    auto large = std::make_unique<Display> (value, false);
    large->setSize (largeSize, largeSize);

    auto* frame = findParentComponentOfClass<DspNetworkGraph::ScrollableParent>();
    // The call-out box takes the area in the coordinates of the parent it is given, or in screen
    // coordinates when that is null.
    const auto area = frame != nullptr ? frame->getLocalArea (this, getLocalBounds()) : getScreenBounds();
    juce::CallOutBox::launchAsynchronously (std::move (large), area, frame);
}

void Display::rebuildCurve()
{
    const auto text = value.toString();
    empty = text.isEmpty();
    // Cleared ahead of the early returns, so that getHoverBox() finds no samples of the previous
    // formula.
    values.clear();

    if (empty)
    {
        curve.clear();
        curve.startNewSubPath (0.0f, 1.0f);
        curve.lineTo (1.0f, 0.0f);
        curve.lineTo (1.0f, 1.0f);
        curve.closeSubPath();
        repaint();
        return;
    }

    // The function keeps its own compiled class and global scope; the
    // previous one goes with the reassignment.
    function = tamo::ExpressionFunction::create (text);
    const auto error = function->getErrorMessage();
    valid = error.isEmpty() && function->isValid();

    if (! valid)
    {
        label.setText (error.isNotEmpty() ? error : juce::String ("Can't compile the formula"), juce::dontSendNotification);
        repaint();
        return;
    }

    label.setText ({}, juce::dontSendNotification);

    const int n = preview ? previewPoints : largePoints;
    values.assign ((size_t) n, 0.0);

    // The extremes start from the sampled values themselves, so that a
    // formula far from zero shows its own range.
    double sampledMin = std::numeric_limits<double>::infinity();
    double sampledMax = -std::numeric_limits<double>::infinity();

    for (int i = 0; i < n; ++i)
    {
        // Dividing by n - 1 puts the last sample on exactly 1: i = 31 of 32 gives 31 / 31.
        const auto y = function->getValue ((double) i / (double) (n - 1));
        values[(size_t) i] = y;

        // With no finite sample the extremes stay infinite, but then the next loop stops at once,
        // the path has no height and they are not stored.
        if (std::isfinite (y))
        {
            sampledMin = juce::jmin (sampledMin, y);
            sampledMax = juce::jmax (sampledMax, y);
        }
    }

    juce::Path p;
    // The outline runs from the bottom left to the bottom right corner, so closing it gives an
    // area that can be filled.
    p.startNewSubPath (0.0f, 1.0f);

    for (int j = 0; j < n; ++j)
    {
        const auto y = values[(size_t) j];

        if (! std::isfinite (y))
        {
            // The path ends with the samples before this one. An invalid formula gets the red
            // background, and paint() returns before it draws extremes or a readout.
            valid = false;
            label.setText ("Invalid values", juce::dontSendNotification);
            break;
        }

        // Screen y grows downwards, hence 1 minus the share: samples 2, 4 and 3 give 1, 0 and 0.5.
        // A constant formula makes this 0 / 0, and the path then fails the bounds test below.
        p.lineTo ((float) j / (float) (n - 1), (float) (1.0 - (y - sampledMin) / (sampledMax - sampledMin)));
    }

    p.lineTo (1.0f, 1.0f);
    p.closeSubPath();

    const auto b = p.getBounds();

    // scaleToFit() divides by the width and height of the bounds, so a flat path must not reach
    // it. A constant formula stays valid and shows the green background without a curve.
    if (b.getWidth() > 0.0f && b.getHeight() > 0.0f && std::isfinite (b.getHeight()))
    {
        p.scaleToFit (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), false);
        curve = p;
        minimum = sampledMin;
        maximum = juce::jmax (sampledMin, sampledMax);
    }
    else
    {
        curve.clear();
    }

    repaint();
}

juce::String Display::formatNumber (double v)
{
    // Below 1e15 the cast to a 64-bit integer is exact: 3 gives 3.0. The rest goes to the format
    // below, where 0.123456789 gives 0.123457 and 1e15 gives 1e+15.
    if (std::isfinite (v) && std::abs (v) < 1.0e15 && v == std::floor (v))
        return juce::String ((juce::int64) v) + ".0";

    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), "%.6g", v);
    return buffer;
}

juce::Rectangle<int> Display::getHoverBox (juce::Point<float> hover) const
{
    if (values.empty())
        return {};

    const auto count = (int) values.size();
    // At hover.x = 1 the product is the count itself, one past the end, so 128 is limited to 127.
    const auto index = juce::jlimit (0, count - 1, juce::roundToInt ((float) count * hover.x));
    const auto v = values[(size_t) index];
    const auto px = juce::roundToInt ((float) getWidth() * hover.x);
    const auto t = heightOf (v, minimum, maximum);
    const auto py = juce::roundToInt ((1.0 - t) * getHeight());
    const auto text = juce::String (hover.x, 2) + " | " + formatNumber (v);
    const auto font = orva::PopupLookAndFeel::getBoldFont (14.0f);
    const auto w = font.getStringWidth (text) + 10;

    // Low values put the box above the dot, high ones below it. At a height of 300, t = 0.25 gives
    // py = 225 and a box from 185; t = 0.75 gives py = 75 and a box from 95.
    juce::Rectangle<int> box (px - w / 2, t < 0.5 ? py - 40 : py + 20, w, 20);

    if (box.getRight() > getWidth())
        box.setX (getWidth() - w);

    // Tested last, so a text wider than the display starts at the left edge.
    if (box.getX() < 0)
        box.setX (0);

    return box;
}

void Display::paint (juce::Graphics& g)
{
    const auto base = juce::Colour (valid ? 0xff008000 : 0xffff0000);
    g.fillAll (base.withSaturation (0.3f).withBrightness (0.4f));

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
    g.fillPath (curve);

    if (preview || ! valid)
        return;

    const auto font = orva::PopupLookAndFeel::getBoldFont (14.0f);
    g.setFont (font);

    const auto minText = formatNumber (minimum), maxText = formatNumber (maximum);
    const auto wMin = font.getStringWidth (minText) + 15, wMax = font.getStringWidth (maxText) + 15;
    const auto w = getWidth(), h = getHeight();
    const auto b = juce::jmin (h, 26);

    const juce::Rectangle<int> minBox (0, h - b, juce::jmin (w, wMin), b);
    // Gets at most the height left above minBox, so the two don't overlap: at a height of 40,
    // minBox takes 26 and maxBox 14.
    const juce::Rectangle<int> maxBox (w - juce::jmin (w, wMax), 0, juce::jmin (w, wMax), juce::jmin (h - b, 26));

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    g.fillRect (minBox);
    g.fillRect (maxBox);

    const auto shrunk = [] (juce::Rectangle<int> r)
    {
        return r.reduced (juce::jmin (3, r.getWidth() / 2), juce::jmin (3, r.getHeight() / 2));
    };

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    g.drawText (minText, shrunk (minBox), juce::Justification::centredLeft, true);
    g.drawText (maxText, shrunk (maxBox), juce::Justification::centredRight, true);

    if (hoverPosition.isOrigin() || values.empty())
        return;

    const auto count = (int) values.size();
    // Index, px and py are worked out as in getHoverBox(); change both together, or the dot and
    // its text drift apart.
    const auto index = juce::jlimit (0, count - 1, juce::roundToInt ((float) count * hoverPosition.x));
    const auto v = values[(size_t) index];
    const auto px = juce::roundToInt ((float) w * hoverPosition.x);
    const auto t = heightOf (v, minimum, maximum);
    const auto py = juce::roundToInt ((1.0 - t) * h);

    g.setColour (juce::Colours::red);
    g.fillEllipse ((float) (px - 5), (float) (py - 5), 10.0f, 10.0f);

    const auto box = getHoverBox (hoverPosition);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x7f));
    g.fillRoundedRectangle (box.toFloat(), 2.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    g.drawText (juce::String (hoverPosition.x, 2) + " | " + formatNumber (v), box, juce::Justification::centred, true);
}

//==============================================================================
ExpressionPropertyComponent::Comp::Comp (const juce::Value& v) : display (v, true)
{
    value.referTo (v);

    const auto font = orva::PopupLookAndFeel::getCodeFont (14.0f);
    addAndMakeVisible (editor);
    editor.setFont (font);
    editor.applyFontToAllText (font);
    editor.setText (value.toString(), juce::dontSendNotification);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xb3ffffff));
    editor.setSelectAllWhenFocused (true);
    // JUCE asks key listeners before the component itself, so keyPressed() below sees Return
    // before the editor does.
    editor.addKeyListener (this);

    addAndMakeVisible (display);
}

ExpressionPropertyComponent::Comp::~Comp()
{
    editor.removeKeyListener (this);
}

void ExpressionPropertyComponent::Comp::resized()
{
    const auto w = getWidth(), h = getHeight();
    // A row of 200 by 30 gives the plot 33 by 30 and the editor 167 by 27.
    const auto side = juce::jmin (w, h + 3);
    display.setBounds (w - side, 0, side, h);
    editor.setBounds (0, 0, w - side, h - juce::jmin (h, 3));
}

bool ExpressionPropertyComponent::Comp::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();

    if (key.getKeyCode() != juce::KeyPress::returnKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    value.setValue (editor.getText());
    return true;
}

//==============================================================================
ExpressionPropertyComponent::ExpressionPropertyComponent (const juce::Identifier& propertyId, const juce::Value& v)
    : juce::PropertyComponent (propertyId.toString(), 25), comp (v)
{
    setPreferredHeight (32);
    // juce::PropertyComponent lays out its first child only, so comp has to be added before any
    // other.
    addAndMakeVisible (comp);
}

// The copied ValueTree is a handle to the same data; it is needed because getPropertyAsValue() is
// not const.
ExpressionPropertyComponent::ExpressionPropertyComponent (const juce::ValueTree& data, const juce::Identifier& propertyId,
                                                          juce::UndoManager* um)
    : ExpressionPropertyComponent (propertyId, juce::ValueTree (data).getPropertyAsValue (propertyId, um, true))
{
}

} // namespace nodeloom
