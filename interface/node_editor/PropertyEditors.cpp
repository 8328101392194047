/*
 * Supplies the rows of a property panel, each bound to one property of a value tree.
 * createPropertyComponent picks the row by the last part of the property's id, with a plain text
 * row where nothing else fits. An edit writes to a juce::Value tied to the tree, so it reaches the
 * property directly and goes through the undo manager passed in. In the colour row the text field
 * and the picker both end in setColourValue, while setDisplayedColour only shows. The number row
 * has to settle its range before its slider is tied to the property.
 */
#include "interface/node_editor/PropertyEditors.h"

#include <cmath>

#include "engine/node_graph/NodeGraph.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/node_editor/ExpressionPropertyEditor.h"
#include "interface/node_editor/NodeColours.h"
#include "interface/node_editor/ScrollableGraphWindow.h"

namespace nodeloom
{
namespace
{

constexpr int rowHeight = 25;
constexpr juce::uint32 editOutline = 0xff90ffb1;

// "a.b.MinValue" gives "MinValue", so a prefixed id gets the same editor as the plain one. An id
// without a dot is returned whole.
juce::String idAfterLastDot (const juce::Identifier& id)
{
    const auto s = id.toString();
    return s.containsChar ('.') ? s.fromLastOccurrenceOf (".", false, false) : s;
}

/** Hexadecimal digits of the text (anything else skipped); the last eight count. */
juce::uint32 parseHexColour (const juce::String& text)
{
    juce::uint32 result = 0;

    for (auto c : text)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue (c);

        // Each digit pushes the earlier ones up by four bits and the oldest fall off the top:
        // "123456789" ends as 0x23456789.
        if (digit >= 0)
            result = (result << 4) | (juce::uint32) digit;
    }

    return result;
}

} // namespace

//==============================================================================
ColourSelectorPropertyComponent::ColourComp::Popup::Popup (ColourComp& p)
    : parent (&p)
{
    selector.setColour (juce::ColourSelector::backgroundColourId, juce::Colours::transparentBlack);
    selector.setColour (juce::ColourSelector::labelTextColourId, juce::Colours::white);
    // Set without a notification and before the listener is added, so merely opening the box
    // writes nothing to the property.
    selector.setCurrentColour (p.getColour(), juce::dontSendNotification);
    selector.addChangeListener (this);
    addAndMakeVisible (selector);
    setSize (300, 300);
}

ColourSelectorPropertyComponent::ColourComp::Popup::~Popup() { selector.removeChangeListener (this); }

void ColourSelectorPropertyComponent::ColourComp::Popup::resized()
{
    selector.setBounds (10, 10, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - 20));
}

void ColourSelectorPropertyComponent::ColourComp::Popup::changeListenerCallback (juce::ChangeBroadcaster* b)
{
    // The colour component may be gone while the box is still open.
    if (auto* p = parent.getComponent())
        p->changeListenerCallback (b);
}

//==============================================================================
ColourSelectorPropertyComponent::ColourComp::ColourComp()
{
    addAndMakeVisible (label);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (editOutline));
    label.addListener (this);
    label.setFont (orva::PopupLookAndFeel::getBoldFont (14.0f));
    // One click opens the editor, and losing the focus keeps the typed text instead of discarding
    // it.
    label.setEditable (true, false, false);
}

ColourSelectorPropertyComponent::ColourComp::~ColourComp() { label.removeListener (this); }

// Updates the swatch and the text only. The text is set without a notification, so it does not
// come back through labelTextChanged as an edit.
void ColourSelectorPropertyComponent::ColourComp::setDisplayedColour (juce::Colour c)
{
    colour = c;
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);

    const float r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
    // Weighted brightness that decides between a dark and a light overlay for selected text: white
    // gives 1.0 and gets black, pure blue gives the root of 0.068, about 0.26, and gets white.
    const float brightness = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    const auto contrast = (brightness >= 0.5f ? juce::Colours::black : juce::Colours::white).withAlpha ((juce::uint8) 127);
    // A fully transparent colour has nothing to overlay, so the half transparent contrast colour
    // is used alone.
    const auto highlight = c.getAlpha() != 0 ? c.overlaidWith (contrast) : contrast;

    label.setColour (juce::TextEditor::highlightColourId, highlight);
    label.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    // Padding keeps the alpha digits when they are zero: 0x00FF8000 is shown as "#00FF8000", not
    // as six digits.
    label.setText ("#" + juce::String::toHexString ((int) c.getARGB()).paddedLeft ('0', 8).toUpperCase(),
                   juce::dontSendNotification);
    repaint();
}

// Writes through the enclosing row's value and does nothing when there is no such row. The 64 bit
// integer keeps the number positive: opaque black is 4278190080, which would be negative as a 32
// bit int.
void ColourSelectorPropertyComponent::ColourComp::setColourValue (juce::Colour c)
{
    if (auto* owner = findParentComponentOfClass<ColourSelectorPropertyComponent>())
        owner->value = (juce::int64) c.getARGB();
}

void ColourSelectorPropertyComponent::ColourComp::paint (juce::Graphics& g)
{
    // The first 80 pixels belong to the text field. In a narrower component the swatch shrinks to
    // zero width and does not go negative.
    const int left = juce::jmin (getWidth(), 80);
    const auto area = juce::Rectangle<int> (left, 0, getWidth() - left, getHeight());

    // Painted beneath the colour so that a translucent one can be told from an opaque one.
    g.fillCheckerBoard (area.toFloat(), 10.0f, 10.0f, juce::Colour (0xff888888), juce::Colour (0xff444444));
    g.setColour (colour);
    g.fillRect (area);
    g.setColour (juce::Colour (0x7fffffffu));
    g.drawRect (area.toFloat(), 1.0f);
}

void ColourSelectorPropertyComponent::ColourComp::resized() { label.setBounds (0, 0, 80, getHeight()); }

// Reached by clicks on the swatch, as the label takes those on the text. The box is placed inside
// the graph's scrollable parent or else the property panel; with neither it goes on the desktop,
// which is why the area is then in screen coordinates.
void ColourSelectorPropertyComponent::ColourComp::mouseDown (const juce::MouseEvent&)
{
    juce::Component* parent = findParentComponentOfClass<DspNetworkGraph::ScrollableParent>();

    if (parent == nullptr)
        parent = findParentComponentOfClass<juce::PropertyPanel>();

    const auto area = parent != nullptr ? parent->getLocalArea (this, getLocalBounds()) : getScreenBounds();
    juce::CallOutBox::launchAsynchronously (std::make_unique<Popup> (*this), area, parent);
}

void ColourSelectorPropertyComponent::ColourComp::labelTextChanged (juce::Label* l)
{
    setColourValue (juce::Colour (parseHexColour (l->getText().removeCharacters ("#"))));
}

void ColourSelectorPropertyComponent::ColourComp::changeListenerCallback (juce::ChangeBroadcaster* b)
{
    if (auto* selector = dynamic_cast<juce::ColourSelector*> (b))
    {
        // The selector's default options show no alpha channel: the colour is opaque.
        setColourValue (selector->getCurrentColour().withAlpha ((juce::uint8) 0xff));
    }
}

ColourSelectorPropertyComponent::ColourSelectorPropertyComponent (juce::ValueTree tree, const juce::Identifier& id,
                                                                  juce::UndoManager* um)
    : juce::PropertyComponent (id.toString(), rowHeight),
      value (tree.getPropertyAsValue (id, um, true))
{
    // The last argument of getPropertyAsValue above makes the value report changes synchronously.
    // refresh() then shows the current colour right away.
    addAndMakeVisible (colourComp);
    refresh();
}

void ColourSelectorPropertyComponent::refresh()
{
    colourComp.setDisplayedColour (NodeColours::colourFromVar (value.getValue()));
    repaint();
}

//==============================================================================
ToggleButtonPropertyComponent::ToggleButtonPropertyComponent (juce::ValueTree tree, const juce::Identifier& id,
                                                              juce::UndoManager* um)
    : juce::PropertyComponent (id.toString(), rowHeight),
      value (tree.getPropertyAsValue (id, um, true))
{
    addAndMakeVisible (button);
    button.setLookAndFeel (&laf);
    // The button flips its own state before it reports the click, so buttonClicked reads the new
    // state and needs no inversion.
    button.setClickingTogglesState (true);
    value.addListener (this);
    button.addListener (this);
    updateState (value.getValue());
}

// Detaches the listeners and the look-and-feel first, so that neither the button nor the value is
// left with a pointer to something destroyed.
ToggleButtonPropertyComponent::~ToggleButtonPropertyComponent()
{
    button.removeListener (this);
    value.removeListener (this);
    button.setLookAndFeel (nullptr);
}

// Setting the state without a notification ends the circle: a click writes the value, valueChanged
// calls this, and no second click is reported.
void ToggleButtonPropertyComponent::updateState (const juce::var& v)
{
    const bool on = (bool) v;
    button.setToggleState (on, juce::dontSendNotification);
    button.setButtonText (on ? "Enabled" : "Disabled");
}

void ToggleButtonPropertyComponent::buttonClicked (juce::Button*)
{
    value = button.getToggleState();
}

void ToggleButtonPropertyComponent::valueChanged (juce::Value& v) { updateState (v.getValue()); }

//==============================================================================
void SliderWithLimit::SliderWithLimitSetter::Laf::drawLinearSlider (juce::Graphics& g, int, int, int, int, float, float,
                                                                      float, const juce::Slider::SliderStyle,
                                                                      juce::Slider& s)
{
    const float w = (float) s.getWidth(), h = (float) s.getHeight();
    const float f = juce::jmax (w - 4.0f, 0.0f), gh = juce::jmax (h - 4.0f, 0.0f);
    const auto range = s.getRange();
    // An empty range has no proportion to compute and counts as 0. The clamp keeps the bar within
    // the track.
    const float p = range.getLength() > 0.0 ? (float) juce::jlimit (0.0, 1.0, s.valueToProportionOfLength (s.getValue())) : 0.0f;

    g.fillAll (juce::Colour (0xff393939));
    g.setColour (juce::Colour (0xff333333));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, w, h), 1.0f);

    float x = 2.0f, barWidth = p * f;

    if (range.getStart() < 0.0 && range.getEnd() > 0.0)
    {
        const float c = f / 2.0f + 2.0f;

        if (s.getValue() > 0.0)
        {
            x = c;
            barWidth = p * f - c;
        }
        else
        {
            x = p * f;
            barWidth = c - p * f;
        }
    }

    if (barWidth > 0.0f)
    {
        g.setColour (juce::Colour (0xff646464));
        g.fillRect (x, 2.0f, barWidth, gh);
    }
}

juce::Label* SliderWithLimit::SliderWithLimitSetter::Laf::createSliderTextBox (juce::Slider& s)
{
    auto* l = juce::LookAndFeel_V3::createSliderTextBox (s);
    l->setFont (orva::PopupLookAndFeel::getBoldFont (14.0f));
    return l;
}

SliderWithLimit::SliderWithLimitSetter::SliderWithLimitSetter() = default;

// The slider must let go of its look-and-feel before that member is destroyed.
SliderWithLimit::SliderWithLimitSetter::~SliderWithLimitSetter() { setLookAndFeel (nullptr); }

// Typing a number outside the range widens the range instead of clamping the number, and its
// decimals set the step. This happens before returning, as the slider limits the result to its
// range. With a range of 0 to 1, typing 2.5 gives a maximum of 2.5 and a step of 0.01. The limits
// stored in the tree are not changed.
double SliderWithLimit::SliderWithLimitSetter::getValueFromText (const juce::String& text)
{
    const double v = text.trim().getDoubleValue();

    if (! std::isfinite (v))
        return getValue();

    double d = v;
    int i = 0;

    // Counts the decimals, four at most, by shifting until no fraction is left: 0.25 becomes 2.5,
    // then 25, so i is 2 and the step 0.001, one digit finer than typed. A whole number gets 0.1.
    while (d - std::trunc (d) != 0.0 && i < 4)
    {
        d *= 10.0;
        ++i;
    }

    const double step = std::pow (10.0, -(double) (i + 1));

    if (v < getMinimum())
        setRange (v, getMaximum(), step);

    // Reads the minimum again because the call above may just have lowered it.
    setRange (getMinimum(), juce::jmax (v, getMaximum()), step);
    return v;
}

// Whole numbers keep one decimal, so 3 is shown as "3.0". The bound of 1e15 keeps the cast well
// inside 64 bits; larger values use the default text.
juce::String SliderWithLimit::SliderWithLimitSetter::getTextFromValue (double v)
{
    if (std::isfinite (v) && v == std::trunc (v) && std::abs (v) < 1.0e15)
        return juce::String ((juce::int64) v) + ".0";

    return juce::String (v);
}

SliderWithLimit::SliderWithLimit (juce::ValueTree tree, const juce::Identifier& id, juce::UndoManager* um)
    : juce::PropertyComponent (id.toString(), rowHeight)
{
    slider.setSliderStyle (juce::Slider::LinearBar);
    slider.setLookAndFeel (&slider.laf);
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xff666666));
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    slider.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    addAndMakeVisible (slider);

    const auto current = tree[id];
    const juce::var lower = tree.getProperty (PropertyIds::LowerLimit, 0.0);
    const juce::var upper = tree.getProperty (PropertyIds::UpperLimit, 1.0);
    const juce::var stepVar = tree.getProperty (PropertyIds::StepSize, 0.01);

    // A missing, non-numeric or non-finite property gives the fallback. Strings are converted, and
    // text that holds no number becomes 0.
    auto number = [] (const juce::var& v, double fallback)
    {
        const bool isNumber = v.isDouble() || v.isInt() || v.isInt64() || v.isBool() || v.isString();
        const double d = isNumber ? (double) v : fallback;
        return std::isfinite (d) ? d : fallback;
    };

    const double c = number (current, 0.0);
    const double lo = number (lower, 0.0), hi = number (upper, 1.0);
    double step = number (stepVar, 0.01);

    if (step <= 0.0)
        step = 0.01;

    // The limits are stretched to take in the current value: limits 0 to 1 with a value of 3 give
    // 0 to 3. Otherwise the slider could clamp the value and write it back to the property.
    const double minimum = lo < c ? lo : c;
    double maximum = c < hi ? hi : c;

    // Equal or reversed limits can leave nothing between the two ends. A lower limit of 5, an
    // upper of 1 and a value of 3 give 3 to 3, which becomes 3 to 3.01 with a step of 0.01.
    if (maximum <= minimum)
        maximum = minimum + step;

    slider.setScrollWheelEnabled (false);
    slider.setRange (minimum, maximum, step);
    // Comes after setRange, so that the property's value meets the final range and not the
    // slider's default one.
    slider.getValueObject().referTo (tree.getPropertyAsValue (id, um, true));
}

SliderWithLimit::~SliderWithLimit() = default;

//==============================================================================
juce::PropertyComponent* createPropertyComponent (juce::ValueTree tree, const juce::Identifier& id,
                                                  juce::UndoManager* um, DspNetwork* network)
{
    juce::ignoreUnused (network);
    const auto s = idAfterLastDot (id);

    if (s == PropertyIds::NodeColour.toString())
        return new ColourSelectorPropertyComponent (tree, id, um);

    if (s == PropertyIds::MinValue.toString() || s == PropertyIds::MaxValue.toString())
        return new SliderWithLimit (tree, id, um);

    if (s == PropertyIds::LockNumChannels.toString() || s == PropertyIds::Enabled.toString())
        return new ToggleButtonPropertyComponent (tree, id, um);

    if (s == "Expression")
        return new ExpressionPropertyComponent (tree, id, um);

    auto value = tree.getPropertyAsValue (id, um, true);

    // The names double as the stored values, so the tree holds the text "Multiply" and not an
    // index, and reordering a list does not change what a saved property means.
    auto choice = [&] (const juce::StringArray& names) -> juce::PropertyComponent*
    {
        juce::Array<juce::var> values;

        for (const auto& n : names)
            values.add (n);

        return new juce::ChoicePropertyComponent (value, id.toString(), names, values);
    };

    if (s == PropertyIds::Converter.toString())
        return choice ({ "Identity", "Decibel2Gain", "Gain2Decibel", "DryAmount", "WetAmount", "SubtractFromOne" });

    if (s == PropertyIds::OpType.toString())
        return choice ({ "SetValue", "Multiply", "Add" });

    // Comments may span several lines and hold up to 4096 characters; the fallback below is a
    // single line of up to 1024.
    if (s == PropertyIds::Comment.toString())
        return new juce::TextPropertyComponent (value, id.toString(), 4096, true);

    return new juce::TextPropertyComponent (value, id.toString(), 1024, false);
}

} // namespace nodeloom
