/*
 * Draws a rotary knob from two cached filmstrips and keeps it in step with one parameter of a
 * node. User changes pass through sliderValueChanged to the parameter and from there to its tree;
 * tree listeners bring value, range, connection and op type changes back without notifying the
 * parameter. checkEnabledState works out from the connections whether the value is locked and
 * whether the pooled timer must poll the modulated value, which drawRotarySlider then shows as the
 * ring. The look-and-feel has to be in place before the text box is looked up, and has to be
 * removed before the knob's members are destroyed.
 */
#include "interface/node_editor/ParameterSlider.h"

#include <cmath>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/node_graph/Connections.h"
#include "engine/node_graph/DspNetwork.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/node_editor/DspNetworkGraph.h"

namespace nodeloom
{

namespace
{

constexpr juce::uint32 accentColour = 0xFF90FFB1;

// Keys of the drawn strips in the image cache.
constexpr juce::int64 knobStripKey = 0x6b6e6f6273747270;
constexpr juce::int64 ringStripKey = 0x72696e6773747270;

// Angles run clockwise from 12 o'clock: 1.2 pi is 216 degrees (lower left) and 2.8 pi is 504, a
// full turn plus 144 (lower right). The sweep is thus 288 degrees with the gap at the bottom.
constexpr float sweepStart = juce::MathConstants<float>::pi * 1.2f;
constexpr float sweepEnd = juce::MathConstants<float>::pi * 2.8f;

// Renders all frames into one tall image, 96 wide and 96 * 128 = 12288 high, with frame i at y = i
// * 96. Knob and ring are separate strips because one paint can show them at different
// proportions.
juce::Image drawStrip (bool ring)
{
    const int size = ParameterKnobLookAndFeel::frameSize;
    const auto centre = juce::Point<float> (size * 0.5f, size * 0.5f);
    const juce::PathStrokeType arcStroke (size * 0.07f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // The parts every knob frame shares: the ring's track, the dark body.
    juce::Image body (juce::Image::ARGB, size, size, true);

    if (! ring)
    {
        juce::Graphics g (body);
        juce::Path track;
        track.addCentredArc (centre.x, centre.y, size * 0.44f, size * 0.44f, 0.0f, sweepStart, sweepEnd, true);
        g.setColour (juce::Colour (0xFF2A2A2A));
        g.strokePath (track, arcStroke);

        const auto area = juce::Rectangle<float> (size * 0.72f, size * 0.72f).withCentre (centre);
        juce::Path disc;
        disc.addEllipse (area);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF5A5A5A), area.getTopLeft(), juce::Colour (0xFF303030), area.getBottomRight(), false));
        g.fillPath (disc);
        g.setColour (juce::Colour (0xFF1C1C1C));
        g.strokePath (disc, juce::PathStrokeType (size * 0.02f));
    }

    juce::Image strip (juce::Image::ARGB, size, size * ParameterKnobLookAndFeel::numFrames, true);

    if (ring)
    {
        // The light arc from the start of the sweep to the frame's value, set
        // pixel by pixel (stroking 128 arcs costs far more): its edges fade over a pixel.
        const float radius = size * 0.44f, halfWidth = size * 0.035f;
        const float sweep = sweepEnd - sweepStart;
        const auto colour = juce::Colour (accentColour);
        juce::Image::BitmapData pixels (strip, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                const float dx = (float) x + 0.5f - centre.x, dy = (float) y + 0.5f - centre.y;
                // How far the pixel's centre lies inside the band, plus half a pixel. With a
                // radius of 42.24 and a half width of 3.36, a pixel on the middle line gets 3.86
                // and full strength, one 3.6 pixels off it gets 0.26 and a faint edge.
                const float radial = halfWidth + 0.5f - std::abs (std::sqrt (dx * dx + dy * dy) - radius);

                if (radial <= 0.0f)
                    continue;

                // Along the sweep: 0 at its start (lower left), 1 at its end (lower right).
                const float along = (std::atan2 (dx, -dy) + (juce::MathConstants<float>::twoPi - sweepStart)) / sweep;

                if (along < 0.0f || along > 1.0f)
                    continue;

                for (int i = 0; i < ParameterKnobLookAndFeel::numFrames; ++i)
                {
                    // The floor of 0.01 keeps a short arc of about 2 pixels lit at the lowest
                    // value. Frames 0 and 1 (1 / 127 = 0.0079) both end up at the floor.
                    const float proportion = juce::jmax (0.01f, (float) i / (float) (ParameterKnobLookAndFeel::numFrames - 1));
                    // Arc length in pixels from this pixel to the tip of the light, so the tip
                    // fades over one pixel as the sides do.
                    const float angular = (proportion - along) * sweep * radius + 0.5f;

                    if (angular > 0.0f)
                        pixels.setPixelColour (x, i * size + y,
                                               colour.withAlpha (0.9f * juce::jmin (1.0f, radial) * juce::jmin (1.0f, angular)));
                }
            }
        }

        return strip;
    }

    juce::Graphics g (strip);

    for (int i = 0; i < ParameterKnobLookAndFeel::numFrames; ++i)
    {
        const float proportion = (float) i / (float) (ParameterKnobLookAndFeel::numFrames - 1);
        const float angle = sweepStart + proportion * (sweepEnd - sweepStart);
        const auto toFrame = juce::AffineTransform::translation (0.0f, (float) (i * size));

        if (! ring)
        {
            // The body and its pointer, turned with the frame.
            g.setOpacity (1.0f);
            g.drawImageAt (body, 0, i * size);

            juce::Path pointer;
            // Built around the origin and pointing straight up, so the rotation has to come first;
            // the moves to the knob's centre and down to frame i follow, or the pointer would
            // swing about the wrong point.
            pointer.addRoundedRectangle (-size * 0.025f, -size * 0.34f, size * 0.05f, size * 0.17f, size * 0.02f);
            g.setColour (juce::Colour (0xFFE0E0E0));
            g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (centre).followedBy (toFrame));
        }
    }

    return strip;
}

// Draws the strip only when the cache has none under the key, so knobs share one image. The two
// kinds need different keys, or whichever was drawn first would be returned for both.
juce::Image cachedStrip (juce::int64 key, bool ring)
{
    auto image = juce::ImageCache::getFromHashCode (key);

    if (image.isNull())
    {
        image = drawStrip (ring);
        juce::ImageCache::addImageToCache (image, key);
    }

    return image;
}

// Linear position in the range, neither clamped nor skewed. Callers clamp it before std::pow, as a
// negative base with a fractional exponent gives NaN. An empty or inverted range gives 0 instead
// of a division by zero.
double proportionOf (double value, const juce::NormalisableRange<double>& range)
{
    const double span = range.end - range.start;
    return span > 0.0 ? (value - range.start) / span : 0.0;
}

} // namespace

//==============================================================================
ParameterKnobLookAndFeel::SliderLabel::SliderLabel (juce::Slider& s) : slider (&s)
{
    juce::WeakReference<SliderLabel> self (this);
    const auto name = s.getName();

    // Runs after the slider has finished setting up its text box, which would otherwise replace
    // the name with the value. The weak reference covers a label deleted before the message
    // arrives, and the name is captured by value so that the slider is not touched then.
    juce::MessageManager::callAsync ([self, name]
    {
        if (auto* l = self.get())
            l->setText (name, juce::dontSendNotification);
    });
}

void ParameterKnobLookAndFeel::SliderLabel::updateText()
{
    auto* s = slider.getComponent();

    if (s == nullptr)
        return;

    // Children count as part of the knob and the label is asked as well, so moving the mouse from
    // the knob onto its text box keeps the value on show.
    const bool showValue = s->isMouseOverOrDragging (true) || isMouseOver (true);
    setText (showValue ? s->getTextFromValue (s->getValue()) : s->getName(), juce::dontSendNotification);
}

void ParameterKnobLookAndFeel::SliderLabel::mouseEnter (const juce::MouseEvent& e)
{
    NiceLabel::mouseEnter (e);
    updateText();
}

void ParameterKnobLookAndFeel::SliderLabel::mouseExit (const juce::MouseEvent& e)
{
    NiceLabel::mouseExit (e);
    updateText();
}

void ParameterKnobLookAndFeel::SliderLabel::resized()
{
    NiceLabel::resized();

    // Label::setText closes an open editor and drops what was typed, so the name is put back only
    // while nothing is being edited.
    if (getCurrentTextEditor() == nullptr)
        if (auto* s = slider.getComponent())
            setText (s->getName(), juce::dontSendNotification);
}

void ParameterKnobLookAndFeel::SliderLabel::editorShown (juce::TextEditor* editor)
{
    NiceLabel::editorShown (editor);

    if (auto* s = slider.getComponent(); s != nullptr && editor != nullptr)
    {
        // The label may be showing the parameter's name, so the editor is given the value instead,
        // selected so that typing replaces it.
        editor->setText (s->getTextFromValue (s->getValue()), juce::dontSendNotification);
        editor->selectAll();
        editor->setBounds (getLocalBounds());
    }
}

//==============================================================================
ParameterKnobLookAndFeel::ParameterKnobLookAndFeel() : knobImage (getKnobStrip()), ringImage (getRingStrip()) {}

juce::Image ParameterKnobLookAndFeel::getKnobStrip() { return cachedStrip (knobStripKey, false); }
juce::Image ParameterKnobLookAndFeel::getRingStrip() { return cachedStrip (ringStripKey, true); }

// Cuts the fraction instead of rounding: 0.5 gives 63 (from 63.5), and only 1.0 or more reaches
// the last frame, 127. NaN would pass through the clamp into the integer cast, so anything not
// finite gives frame 0.
int ParameterKnobLookAndFeel::frameIndexFor (double proportion) noexcept
{
    if (! std::isfinite (proportion))
        return 0;

    return (int) (juce::jlimit (0.0, 1.0, proportion) * (numFrames - 1));
}

// The rectangle, position and angles passed in are ignored: the angle is already part of each
// frame, and both proportions are worked out here from the slider.
void ParameterKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& s)
{
    const juce::NormalisableRange<double> range (s.getMinimum(), s.getMaximum());
    const double skew = s.getSkewFactor();
    const int knobFrame = knobImage.getHeight() / numFrames;
    const int ringFrame = ringImage.getHeight() / numFrames;

    const auto area = juce::Rectangle<int> ((s.getWidth() - 48) / 2, 3, 48, 48);
    const bool enabled = s.isEnabled();
    // drawImage takes its opacity from the current colour, so the black itself is not seen; an
    // alpha of 127 dims both images of a disabled knob.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (enabled ? 255 : 127)));

    // Follows the skew that updateRange sets. In a range of 0 to 100 with a skew of 0.5, the value
    // 25 gives 0.25, then 0.25 ^ 0.5 = 0.5, which is frame 63.
    const double knobProportion = std::pow (juce::jlimit (0.0, 1.0, proportionOf (s.getValue(), range)), skew);
    const int knobIndex = frameIndexFor (knobProportion);
    g.drawImage (knobImage, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                 0, knobFrame * knobIndex, knobFrame, knobFrame);

    double ringValue = s.getValue();

    // Without modulation, or on another kind of slider, the ring shows the same value as the knob.
    if (auto* ps = dynamic_cast<ParameterSlider*> (&s); ps != nullptr && ps->isShowingModulation())
        ringValue = ps->getModValue();

    const double ringProportion = std::pow (juce::jlimit (0.0, 1.0, proportionOf (ringValue, range)), skew);
    const int ringIndex = frameIndexFor (ringProportion);
    g.drawImage (ringImage, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                 0, ringFrame * ringIndex, ringFrame, ringFrame);
}

juce::Label* ParameterKnobLookAndFeel::createSliderTextBox (juce::Slider& s)
{
    // The slider takes ownership of the label. getSliderLabel finds it again by this type.
    auto* l = new SliderLabel (s);
    l->returnWithUnchangedTextSendsChange = false;
    l->setJustificationType (juce::Justification::centred);
    l->setKeyboardType (juce::TextInputTarget::decimalKeyboard);
    l->setColour (juce::Label::textColourId, juce::Colour (0xFFFFFFFF));
    l->setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    l->setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
    l->setColour (juce::TextEditor::textColourId, juce::Colour (0xFFFFFFFF));
    l->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    l->setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    l->setColour (juce::TextEditor::highlightColourId, juce::Colour (0x7F90FFB1));
    l->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (accentColour));
    l->setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (accentColour));
    return l;
}

juce::Font ParameterKnobLookAndFeel::getLabelFont (juce::Label&)
{
    return orva::GlobalOrvaLookAndFeel::getBoldFont (14.0f);
}

//==============================================================================
namespace
{

// Null as soon as one link of the chain is missing. It takes the node as an argument because the
// constructor needs the updater for its base class, before the member that holds the node exists.
orva::PooledUIUpdater* updaterOf (NodeBase* n)
{
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    auto* mc = network != nullptr ? network->getMainController() : nullptr;
    return mc != nullptr ? mc->getGlobalUIUpdater() : nullptr;
}

// The connections that drive a parameter are kept under the macro parameters of other nodes, so
// connectionListener has to watch from the top of the tree, not from pTree. An invalid tree comes
// back as it is.
juce::ValueTree rootOf (juce::ValueTree t)
{
    while (t.getParent().isValid())
        t = t.getParent();

    return t;
}

} // namespace

ParameterSlider::ParameterSlider (NodeBase* n, int parameterIndex)
    : SimpleTimer (updaterOf (n)),
      parameterToControl (n != nullptr ? n->getParameter (parameterIndex) : nullptr),
      pTree (parameterToControl != nullptr ? parameterToControl->getValueTree() : juce::ValueTree()),
      node (n)
{
    timerRunning = updaterOf (n) != nullptr;
    setName (pTree[PropertyIds::ID].toString());

    connectionListener.setTypeToWatch (PropertyIds::Connections);
    connectionListener.setCallback (rootOf (pTree), orva::valuetree::AsyncMode::Asynchronously,
                                    [this] (juce::ValueTree child, bool wasAdded) { updateOnConnectionChange (child, wasAdded); });

    rangeListener.setCallback (pTree, RangeHelpers::getRangeIds(), orva::valuetree::AsyncMode::Coallescated,
                               [this] (const juce::Identifier& id, const juce::var& v) { updateRange (id, v); });

    valueListener.setCallback (pTree, { PropertyIds::Value }, orva::valuetree::AsyncMode::Asynchronously,
                               [this] (const juce::Identifier&, const juce::var& v)
    {
        // Shown only: nothing goes back to the parameter.
        if (auto number = orva::BoundedParsing::readFiniteNumber (v))
            setValue (*number, juce::dontSendNotification);

        repaint();
    });

    // The knob listens to itself: value changes and drags arrive in sliderValueChanged,
    // sliderDragStarted and sliderDragEnded.
    addListener (this);
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::TextBoxBelow, false, 100, 18);

    // Makes the slider build its text box again through createSliderTextBox. A SliderLabel exists
    // only from here on, so the lookup below must come after.
    if (&getLookAndFeel() != &laf)
        setLookAndFeel (&laf);

    if (auto* label = getSliderLabel())
        label->updateText();

    // Covers connections already present when the knob is built, so that a later change of their
    // op type reaches checkEnabledState. A connection that is reported again is skipped by
    // watchOpType.
    for (auto* m : getConnectedMacroParameters())
    {
        const auto connections = m->getValueTree().getChildWithName (PropertyIds::Connections);

        for (const auto& c : connections)
            if (parameterToControl != nullptr && matchesConnection (c))
                watchOpType (c);
    }

    // Wheel moves go on to the parent component instead of turning the knob.
    setScrollWheelEnabled (false);
}

// laf is a member and is destroyed before the Slider base, which must not be left pointing to it.
// The timer is stopped first, so no tick meets a knob that is being taken apart.
ParameterSlider::~ParameterSlider()
{
    stopTimerIfRunning();
    removeListener (this);
    setLookAndFeel (nullptr);
}

NodeBase* ParameterSlider::getNode() const { return node.get(); }

juce::Array<NodeContainer::MacroParameter*> ParameterSlider::getConnectedMacroParameters() const
{
    juce::Array<NodeContainer::MacroParameter*> result;
    auto* n = node.get();

    if (parameterToControl == nullptr || n == nullptr)
        return result;

    // Walks outwards from the parent, so the result follows the nesting. A matching connection
    // held by anything other than an enclosing container is not found.
    for (auto* ancestor = n->getParentNode(); ancestor != nullptr; ancestor = ancestor->getParentNode())
    {
        for (int i = 0; i < ancestor->getNumParameters(); ++i)
        {
            auto* m = dynamic_cast<NodeContainer::MacroParameter*> (ancestor->getParameter (i));

            if (m == nullptr)
                continue;

            // One match is enough to list the macro. Without a Connections child the tree is
            // invalid and the loop runs zero times.
            for (const auto& c : m->getValueTree().getChildWithName (PropertyIds::Connections))
            {
                if (matchesConnection (c))
                {
                    result.addIfNotAlreadyThere (m);
                    break;
                }
            }
        }
    }

    return result;
}

// Both ids have to agree, since two nodes can each have a parameter of the same id. The node's id
// is read from its tree on each call, so a changed id counts at once.
bool ParameterSlider::matchesConnection (const juce::ValueTree& connection) const
{
    auto* p = parameterToControl.get();
    auto* n = node.get();

    if (p == nullptr || n == nullptr)
        return false;

    return connection[PropertyIds::NodeId].toString() == n->getValueTree()[PropertyIds::ID].toString()
           && connection[PropertyIds::ParameterId].toString() == p->getId();
}

// Lock and ring are decided separately. A SetValue connection or the ModulationTarget property
// locks the knob; a connection that multiplies or adds leaves it usable, yet the ring still
// follows. With one Multiply and one SetValue macro the knob is locked, as nothing in the loop
// clears the flag again.
void ParameterSlider::checkEnabledState()
{
    const auto macros = getConnectedMacroParameters();
    const bool modulationTarget = (bool) pTree[PropertyIds::ModulationTarget];
    valueLocked = modulationTarget;

    for (auto* m : macros)
    {
        for (const auto& c : m->getValueTree().getChildWithName (PropertyIds::Connections))
        {
            if (! matchesConnection (c))
                continue;

            // The tree's op type: the connection object takes it later, on the message loop.
            if (ConnectionBase::opTypeFromText (c[PropertyIds::OpType].toString(), ConnectionBase::SetValue) == ConnectionBase::SetValue)
                valueLocked = true;

            break;
        }
    }

    isModulated = modulationTarget || ! macros.isEmpty();

    if (isModulated)
    {
        setEnabled (! valueLocked);
        startTimerIfStopped();
    }
    else
    {
        stopTimerIfRunning();
        setEnabled (true);
    }

    if (auto* graph = findParentComponentOfClass<DspNetworkGraph>())
        graph->repaint();
}

// ValueTree compares by identity, not by content, so two connections with equal properties get a
// watch each.
void ParameterSlider::watchOpType (const juce::ValueTree& connection)
{
    for (const auto& w : opTypeListeners)
        if (w.connection == connection)
            return;

    OpTypeWatch w { connection, std::make_unique<orva::valuetree::PropertyListener>() };
    // The listener sits behind a unique_ptr, so its address stays the same when the watch is moved
    // into the vector or the vector grows.
    w.listener->setCallback (connection, { PropertyIds::OpType }, orva::valuetree::AsyncMode::Asynchronously,
                             [this] (const juce::Identifier& id, const juce::var& v) { updateOnOpTypeChange (id, v); });
    opTypeListeners.push_back (std::move (w));
}

// Rereads the whole range whichever property changed. An end below the start is raised to the
// start (5 to 2 becomes 5 to 5), for which proportionOf answers 0.
void ParameterSlider::updateRange (const juce::Identifier&, const juce::var&)
{
    const auto r = RangeHelpers::getDoubleRange (pTree);
    setRange (r.start, juce::jmax (r.end, r.start), r.interval);
    setSkewFactor (r.skew, false);
    repaint();
}

void ParameterSlider::updateOnOpTypeChange (const juce::Identifier&, const juce::var&)
{
    checkEnabledState();
}

// Changes to the connections of other parameters arrive here too and are turned away first. On
// removal the watch goes as well, as it would keep the removed connection's tree alive.
void ParameterSlider::updateOnConnectionChange (juce::ValueTree child, bool wasAdded)
{
    if (parameterToControl == nullptr || ! matchesConnection (child))
        return;

    if (wasAdded)
    {
        watchOpType (child);
    }
    else
    {
        for (auto it = opTypeListeners.begin(); it != opTypeListeners.end(); ++it)
        {
            if (it->connection == child)
            {
                opTypeListeners.erase (it);
                break;
            }
        }
    }

    checkEnabledState();
}

// start() is called in any case, but the flag turns true only if there is an updater to drive the
// tick.
void ParameterSlider::startTimerIfStopped()
{
    start();
    timerRunning = updaterOf (node.get()) != nullptr;
}

void ParameterSlider::stopTimerIfRunning()
{
    stop();
    timerRunning = false;
}

// The slider does not hand out its text box, so it is searched for among the children. Null until
// laf has created it.
ParameterKnobLookAndFeel::SliderLabel* ParameterSlider::getSliderLabel()
{
    for (auto* c : getChildren())
        if (auto* l = dynamic_cast<ParameterKnobLookAndFeel::SliderLabel*> (c))
            return l;

    return nullptr;
}

//==============================================================================
void ParameterSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);

    if (dragOverState != -1)
    {
        g.setColour (juce::Colour (accentColour));
        g.drawRect (getLocalBounds().toFloat(), 1.0f);
    }
}

void ParameterSlider::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        // The parameter's editor: never a change of the value.
        if (onEditParameter)
            onEditParameter (*this);

        return;
    }

    juce::Slider::mouseDown (e);
}

// A value name counts by its place in the list: with the names "Off" and "On", typing "On" gives
// 1.0. Other text is left to the base class to read as a number.
double ParameterSlider::getValueFromText (const juce::String& text)
{
    auto* p = parameterToControl.get();

    if (p == nullptr)
        return 0.0;

    const int index = p->getValueNames().indexOf (text);

    if (index != -1)
        return (double) index;

    return juce::Slider::getValueFromText (text);
}

juce::String ParameterSlider::getTextFromValue (double value)
{
    auto* p = parameterToControl.get();

    if (p == nullptr)
        return "Empty";

    const auto& names = p->getValueNames();

    if (! names.isEmpty())
    {
        // NaN and infinity must not reach the integer cast below, whose result would be undefined.
        if (! std::isfinite (value))
            return {};

        // The fraction is cut, so 1.9 shows the name at index 1. The bounds are checked in 64
        // bits, before the index is narrowed to int; outside them the text is empty.
        const auto index = (juce::int64) value;
        return index >= 0 && index < names.size() ? names[(int) index] : juce::String();
    }

    return juce::Slider::getTextFromValue (value);
}

// The stored value comes back through valueListener, which sets it without a notification, so the
// round trip ends there instead of calling this again.
void ParameterSlider::sliderValueChanged (juce::Slider*)
{
    if (auto* p = parameterToControl.get())
    {
        p->setValue (getValue());

        // Kept in the tree (the saved network), on the pooled updater's tick.
        p->storeValueAsync();
    }

    if (auto* label = getSliderLabel())
        label->updateText();
}

void ParameterSlider::sliderDragStarted (juce::Slider*)
{
    if (auto* label = getSliderLabel())
        label->setText (getTextFromValue (getValue()), juce::dontSendNotification);
}

// Puts the name back even if the mouse is still over the knob; the next updateText decides afresh.
void ParameterSlider::sliderDragEnded (juce::Slider*)
{
    if (auto* label = getSliderLabel())
        label->setText (getName(), juce::dontSendNotification);
}

//==============================================================================
bool ParameterSlider::isInterestedInDragSource (const SourceDetails& details)
{
    if (details.sourceComponent.get() == this)
        return false;

    // A locked value is already set from elsewhere and takes no further connection, while one that
    // is multiplied or added to still does.
    return ! valueLocked;
}

void ParameterSlider::itemDragEnter (const SourceDetails&)
{
    dragOverState = 1;
    repaint();
}

void ParameterSlider::itemDragExit (const SourceDetails&)
{
    dragOverState = -1;
    repaint();
}

void ParameterSlider::itemDropped (const SourceDetails& details)
{
    // A drop is not followed by itemDragExit, so the border has to be cleared here as well.
    dragOverState = -1;

    // The lock and the ring are not touched here: they change once connectionListener reports a
    // matching connection.
    if (auto* p = parameterToControl.get())
        p->addConnectionFrom (details.description);

    repaint();
}

void ParameterSlider::timerCallback()
{
    auto* p = parameterToControl.get();

    if (p == nullptr)
        return;

    // The ring shows the polled value from the first tick on, even if checkEnabledState has not
    // run yet.
    isModulated = true;
    const double v = p->getModValue();

    // NaN is unequal even to itself, so it repaints on each tick; other values do so only when
    // they have moved.
    if (v != modValue || std::isnan (v))
    {
        modValue = v;
        repaint();
    }
}

} // namespace nodeloom
