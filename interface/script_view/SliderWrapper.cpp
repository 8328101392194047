/*
 * Shows a script slider as an OvSlider and keeps the two in step. The constructor builds and binds
 * the knob and hands it to the base class; after that, property changes pass through applyProperty
 * to small update methods, which read what they need from the script slider instead of taking
 * arguments. Values arrive through applyValue, which also decides whether a write by the host
 * opens the popup. The thumbs of a two-value slider take their own way to the model, through
 * sliderValueChanged and the script lock. The drag flag, the range flag and the count of host
 * writes link these paths.
 */
#include "interface/script_view/SliderWrapper.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "interface/script_view/ScriptContentComponent.h"
#include "interface/script_view/ScriptedControlAudioParameter.h"

#include <cmath>

namespace orva::ScriptCreatedComponentWrappers
{

namespace
{

using SS = ScriptingApi::ScriptSlider;
using SC = ScriptingApi::Content::ScriptComponent;

// The fallback replaces only NaN and infinity. A var that holds nothing, or text that isn't a
// number, already converts to 0 and comes back as 0, whatever the fallback is.
double numberOr (const juce::var& v, double fallback)
{
    const double d = (double) v;
    return std::isfinite (d) ? d : fallback;
}

// The limits themselves are allowed: a range of -100000 to 100000 is shown, one up to 100001 is
// not.
constexpr double rangeLimit = 100000.0;

} // namespace

// Without a script slider no widget is made. The other methods therefore test getSlider() and
// getScriptSlider() for null before they use them.
SliderWrapper::SliderWrapper (ScriptContentComponent& h, int i) : ScriptCreatedComponentWrapper (h, i)
{
    auto* ss = getScriptSlider();

    if (ss == nullptr)
        return;

    auto* s = new OvSlider (ss->getName().toString());
    s->addListener (this);
    // The starting value comes from the model, so it is set without a notification; otherwise it
    // would go straight back as if the user had moved the knob.
    s->setValue (numberOr (ss->getValue(), 0.0), juce::dontSendNotification);

    if (auto* p = getHost().getProcessor())
        s->setup (p, getIndex(), ss->getName().toString());

    // The update methods reach the knob through getSlider(), which asks the base class for its
    // component. The initial properties can therefore be applied only after this call, and the
    // value is refreshed last, when the range is known.
    setComponent (s);
    applyInitialProperties();
    s->updateValue();

    juce::MouseCursor cursor;

    if (findInheritedMouseCursor (ss, cursor))
        s->setMouseCursor (cursor);

    // Writes before this view are no news to it.
    if (auto* hp = findHostParameter())
        seenHostWrites = hp->getNumHostWrites();
}

SliderWrapper::~SliderWrapper()
{
    // The widget is held by the base class and is still there while this part of the object goes,
    // so it must stop calling the listener functions now.
    if (auto* s = getSlider())
        s->removeListener (this);
}

void SliderWrapper::applyProperty (int propertyIndex, const juce::var& newValue)
{
    // Only "enabled" enables a knob again that a range disabled.
    if (propertyIndex == SC::Enabled)
        disabledByRange = false;

    // The flag above is cleared before this call, so that canBeEnabled() already answers true
    // while the base class handles "enabled".
    ScriptCreatedComponentWrapper::applyProperty (propertyIndex, newValue);

    auto* s = getSlider();
    auto* ss = getScriptSlider();

    if (s == nullptr || ss == nullptr)
        return;

    switch (propertyIndex)
    {
        case SC::Text:
            s->setName (newValue.toString());
            break;
        case SC::Enabled:
            s->setEditable ((bool) ss->getScriptObjectPropertyByIndex (SC::Enabled));
            break;
        case SC::Min:
        case SC::Max:
        case SC::DefaultValue:
        case SS::Mode:
        case SS::StepSize:
        case SS::MiddlePosition:
        case SS::Suffix:
            // A new range or mode can move or clamp the value the widget holds, so the value is
            // fetched again afterwards.
            updateRange();
            s->updateValue();
            break;
        case SC::Tooltip:
            s->setTooltip (newValue.toString());
            break;
        case SC::BgColour:
        case SC::ItemColour:
        case SC::ItemColour2:
        case SC::TextColour:
            updateColours();
            break;
        case SC::UseUndoManager:
            s->setUseUndoManagerForEvents ((bool) ss->getScriptObjectPropertyByIndex (SC::UseUndoManager));
            break;
        case SS::Style:
            updateStyle();
            break;
        case SS::FilmstripImage:
        case SS::NumStrips:
        case SS::IsVertical:
        case SS::ScaleFactor:
            updateFilmstrip();
            break;
        case SS::MouseSensitivity:
            updateSensitivity();
            break;
        case SS::DragDirection:
        case SS::ShowTextBox:
        case SS::ScrollWheel:
            // The three properties share one path: updateStyle reads the drag direction and the
            // text box flag itself, and setting the wheel again does no harm when another of them
            // changed.
            s->setScrollWheelEnabled ((bool) ss->getScriptObjectPropertyByIndex (SS::ScrollWheel));
            updateStyle();
            break;
        case SS::EnableMidiLearn:
            s->enableMidiLearnWithPopup ((bool) newValue);
            break;
        default:
            break;
    }
}

void SliderWrapper::applyAllProperties()
{
    auto* s = getSlider();
    auto* ss = getScriptSlider();

    if (s == nullptr || ss == nullptr)
        return;

    auto prop = [ss] (int i) { return ss->getScriptObjectPropertyByIndex (i); };

    s->setUseUndoManagerForEvents ((bool) prop (SC::UseUndoManager));
    s->setTooltip (prop (SC::Tooltip).toString());
    s->setName (prop (SC::Text).toString());
    // This has to come before updateRange, which makes the knob read-only when the range can't be
    // shown. In the other order "enabled" would undo that.
    s->setEditable ((bool) prop (SC::Enabled));
    updateSensitivity();
    updateFilmstrip();
    updateRange();
    // The value follows the range, because a slider fits a value into the range it has at that
    // moment. A value that isn't finite leaves the knob where it is.
    s->setValue (numberOr (ss->getValue(), s->getValue()), juce::dontSendNotification);

    // With a filmstrip, updateFilmstrip has chosen the rotary style and removed the text box;
    // updateStyle would put the script's style in its place.
    if (ss->getFilmstrip() == nullptr)
    {
        updateStyle();
        updateColours();
    }

    s->repaint();
}

// The argument isn't used: the knob fetches its value through its own binding. The tooltip and the
// popup come after that, since both format the value the knob now holds.
void SliderWrapper::applyValue (const juce::var&)
{
    if (auto* s = getSlider())
    {
        s->updateValue();
        updateTooltipWithValue();
        showPopupForHostWrite();
    }
}

// The main controller is searched only if it is an AudioProcessor as well. Script processor,
// attribute index and component name must all match, as an index alone could belong to another
// script's control. The list is walked on each call, with null for a knob that has no host
// parameter.
ScriptedControlAudioParameter* SliderWrapper::findHostParameter() const
{
    auto* p = getHost().getProcessor();
    auto* ss = getScriptSlider();
    auto* owner = p != nullptr ? dynamic_cast<juce::AudioProcessor*> (p->getMainController()) : nullptr;

    if (owner == nullptr || ss == nullptr)
        return nullptr;

    for (auto* parameter : owner->getParameters())
        if (auto* hp = dynamic_cast<ScriptedControlAudioParameter*> (parameter))
            if (hp->getScriptProcessor() == p && hp->getAttributeIndex() == getIndex() && hp->getComponentName() == ss->getName())
                return hp;

    return nullptr;
}

void SliderWrapper::showPopupForHostWrite()
{
    auto* hp = findHostParameter();
    auto* ss = getScriptSlider();

    if (hp == nullptr || ss == nullptr)
        return;

    const auto writes = hp->getNumHostWrites();

    // Value refreshes also come from scripts and from the user. Only a changed count shows that
    // the host wrote, so an unchanged one leaves the popup alone.
    if (writes == seenHostWrites)
        return;

    // The count is stored before the checks below. A write that arrives during a drag is thereby
    // used up and doesn't open the popup at some later refresh.
    seenHostWrites = writes;

    // A drag shows the popup until its own end.
    if (dragging || ss->getScriptObjectPropertyByIndex (SS::ShowValuePopup).toString() == "No")
        return;

    if (auto* popup = getCurrentValuePopup(); popup != nullptr && popup->isVisible())
    {
        // The text goes first, because a longer one can widen the popup and its position is worked
        // out from its size.
        popup->updateText();
        placeValuePopup();
    }
    else
    {
        openValuePopup();
    }

    startValuePopupHideTimer (popupAfterHostWriteMs);
}

void SliderWrapper::updateRange()
{
    auto* s = getSlider();
    auto* ss = getScriptSlider();

    if (s == nullptr || ss == nullptr)
        return;

    auto prop = [ss] (int i) { return ss->getScriptObjectPropertyByIndex (i); };

    const double min = numberOr (prop (SC::Min), 0.0);
    const double max = numberOr (prop (SC::Max), 1.0);
    const double step = numberOr (prop (SS::StepSize), 0.0);
    const double middle = numberOr (prop (SS::MiddlePosition), -1.0);
    const double defaultValue = numberOr (prop (SC::DefaultValue), min);
    const int mode = ss->getModeNumber();

    // The range is cut to 0 to 18 and the middle is its halfway point: 3 to 25 becomes 3 to 18
    // with 10.5 in the middle. If nothing is left, as with 20 to 30, the knob keeps its present
    // mode. This branch skips the checks, suffix and default value below.
    if (mode == OvSlider::TempoSync)
    {
        const double lower = juce::jmax (0.0, min);
        const double upper = juce::jmin (18.0, max);

        if (lower < upper)
            s->setMode (OvSlider::TempoSync, lower, upper, (upper - lower) * 0.5 + lower, 1.0);

        return;
    }

    // Written as a negated "less than", so equal limits fail as well: 5 to 5 can't be shown, and
    // neither can 0 to 1 with step 0.
    const bool unusable = ! (min < max) || step <= 0.0 || min < -rangeLimit || max > rangeLimit;

    if (unusable)
    {
        // A knob the script can't have meant: 0 to 1, disabled, and the console says why.
        s->setMode (OvSlider::Linear, 0.0, 1.0);
        s->setSkewFactor (1.0, false);
        // Read-only too, so that value refreshes keep it disabled.
        s->setEditable (false);
        s->setEnabled (false);
        disabledByRange = true;

        const auto error = ss->getName().toString() + ": the range " + juce::String (min) + " to " + juce::String (max)
                         + " with step " + juce::String (step) + " can't be shown, so the slider shows 0 to 1 and is disabled";

        // Each property change can run this method again, so the same message is printed once. The
        // text holds the numbers, so another bad range is reported anew, and a good range clears
        // the memory.
        if (error != lastRangeError)
            getHost().writeToConsole (error);

        lastRangeError = error;
    }
    else
    {
        lastRangeError = {};
        // The skew is reset first, so that one from an earlier middle doesn't stay when the new
        // range has none.
        s->setSkewFactor (1.0, false);
        // A middle inside the range puts that value at the centre of the travel.
        const bool skewed = middle != min && middle >= min && middle < max;
        // For 0 to 20000 a middle of 1000 sits at the centre of the travel. A middle equal to
        // either limit, or outside them like -1 for 0 to 20000, leaves the scale even.
        s->setMode (mode, min, max, skewed ? middle : OvSlider::notGiven, step);

        if (mode == OvSlider::Linear)
            s->setTextValueSuffix (prop (SS::Suffix).toString());
    }

    // A double click or an alt-click returns to this value. A default outside the range, such as 5
    // for 0 to 1, isn't passed on, and one that isn't finite was replaced by min.
    if (min <= defaultValue && defaultValue <= max)
        s->setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);
}

void SliderWrapper::updateStyle()
{
    auto* s = getSlider();
    auto* ss = getScriptSlider();

    if (s == nullptr || ss == nullptr)
        return;

    // The id is limited to the first and last style of the enum before the knob uses it, so an odd
    // number from the script still gives a real style.
    auto style = (juce::Slider::SliderStyle) juce::jlimit ((int) juce::Slider::LinearHorizontal,
                                                           (int) juce::Slider::ThreeValueVertical, ss->getStyleId());

    // The drag direction narrows only the rotary style that follows both axes. Any text but
    // "Horizontal" or "Vertical" keeps both, and other styles ignore it.
    if (style == juce::Slider::RotaryHorizontalVerticalDrag)
    {
        const auto direction = ss->getScriptObjectPropertyByIndex (SS::DragDirection).toString();

        if (direction == "Horizontal")
            style = juce::Slider::RotaryHorizontalDrag;
        else if (direction == "Vertical")
            style = juce::Slider::RotaryVerticalDrag;
    }

    s->setSliderStyle (style);

    if (style == juce::Slider::TwoValueHorizontal)
    {
        s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    }
    else if (style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical)
    {
        if ((bool) ss->getScriptObjectPropertyByIndex (SS::ShowTextBox))
        {
            s->setTextBoxStyle (juce::Slider::TextBoxAbove, false, s->getWidth(), s->getHeight());
        }
        else
        {
            s->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
            s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        }
    }
}

void SliderWrapper::updateColours()
{
    auto* s = getSlider();
    auto* ss = getScriptSlider();

    if (s == nullptr || ss == nullptr)
        return;

    // The framework's own ids take the same colours as the engine's.
    struct Pair { int property, sliderId; };
    static constexpr Pair pairs[] = { { SC::BgColour, juce::Slider::backgroundColourId },
                                      { SC::ItemColour, juce::Slider::thumbColourId },
                                      { SC::ItemColour2, juce::Slider::trackColourId },
                                      { SC::TextColour, juce::Slider::textBoxTextColourId } };

    for (const auto& p : pairs)
        s->setColour (p.sliderId, ScriptingApi::Content::colourFromVar (ss->getScriptObjectPropertyByIndex (p.property)));

    applyEngineColours (*s);
}

void SliderWrapper::updateFilmstrip()
{
    auto* s = getSlider();
    auto* ss = getScriptSlider();

    if (s == nullptr || ss == nullptr || ss->getFilmstrip() == nullptr)
        return;

    const auto name = ss->getScriptObjectPropertyByIndex (SS::FilmstripImage).toString();
    const int numStrips = ApiHelpers::toInt (ss->getScriptObjectPropertyByIndex (SS::NumStrips));
    const double scale = numberOr (ss->getScriptObjectPropertyByIndex (SS::ScaleFactor), 1.0);

    if (name == lastFilmstripName && numStrips == lastNumStrips && scale == lastScaleFactor)
        return;

    // Remembered before the strips are tested, so settings that don't fit are reported once and
    // not at each refresh.
    lastFilmstripName = name;
    lastNumStrips = numStrips;
    lastScaleFactor = scale;

    auto laf = std::make_unique<FilmstripLookAndFeel>();
    laf->setFilmstripImage (*ss->getFilmstrip(), numStrips, (bool) ss->getScriptObjectPropertyByIndex (SS::IsVertical));
    laf->scaleFactor = (float) scale;

    if (! laf->hasUsableFilmstrip())
    {
        // Zero strips (or more than the image has pixels): the knob keeps its drawing.
        getHost().writeToConsole (ss->getName().toString() + ": " + juce::String (numStrips) + " strips don't fit the filmstrip \""
                                  + name + "\", so the slider is drawn without it");
        return;
    }

    s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // Ownership passes to the slider here. Until this point the unique_ptr holds the object, so
    // the early return above deletes it and leaves the knob's present look in place.
    s->setOwnedLookAndFeel (laf.release());
    s->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
}

void SliderWrapper::updateSensitivity()
{
    auto* s = getSlider();
    auto* ss = getScriptSlider();

    if (s == nullptr || ss == nullptr)
        return;

    const double sensitivity = numberOr (ss->getScriptObjectPropertyByIndex (SS::MouseSensitivity), 1.0);

    // A sensitivity of 2.0 gives 500 and 0.5 gives 125. Zero or a negative number is raised to 1,
    // so the drag distance stays positive.
    if (sensitivity != 1.0)
        s->setMouseDragSensitivity ((int) juce::jlimit (1.0, 1.0e6, sensitivity * 250.0));
}

void SliderWrapper::updateTooltipWithValue()
{
    auto* s = getSlider();
    auto* ss = getScriptSlider();

    if (s == nullptr || ss == nullptr)
        return;

    // The text is read from the property each time, not from the widget, where an earlier call has
    // already replaced the placeholder with a number.
    const auto text = ss->getScriptObjectPropertyByIndex (SC::Tooltip).toString();

    if (text.contains ("{VALUE}"))
        s->setTooltip (text.replace ("{VALUE}", s->getTextFromValue (s->getValue())));
}

juce::Point<int> SliderWrapper::popupPositionAt (const juce::String& side, juce::Rectangle<int> b) const
{
    auto* ss = getScriptSlider();
    auto* popup = getCurrentValuePopup();
    const int pw = popup != nullptr ? popup->getWidth() : 0;
    const int ph = popup != nullptr ? popup->getHeight() : 0;
    // For an area at 100, 40 of 50 by 20 and a popup of 30 by 16, "Above" gives 110, 15 and
    // "Right" gives 160, 42. Without a popup the size counts as 0.
    const int centreX = b.getX() + b.getWidth() / 2 - pw / 2;

    if (side == "Above")
        return { centreX, b.getY() - 25 };
    if (side == "Left")
        return { b.getX() - pw - 10, b.getY() + b.getHeight() / 2 - ph / 2 };
    if (side == "Right")
        return { b.getRight() + 10, b.getY() + b.getHeight() / 2 - ph / 2 };

    // Any other side name ends up here, below the knob, with 10 pixels more distance for the bar
    // styles.
    const int id = ss != nullptr ? ss->getStyleId() : 0;
    const int extra = (id == juce::Slider::LinearBar || id == juce::Slider::LinearBarVertical) ? 10 : 0;
    return { centreX, b.getBottom() + extra };
}

juce::Point<int> SliderWrapper::computeValuePopupPosition (juce::Rectangle<int> b) const
{
    auto* ss = getScriptSlider();
    const auto where = ss != nullptr ? ss->getScriptObjectPropertyByIndex (SS::ShowValuePopup).toString() : juce::String();

    if (where == "No")
        return {};

    auto* popup = getCurrentValuePopup();
    auto* tile = findTileAbove (getSlider());

    if (popup == nullptr || tile == nullptr)
        return popupPositionAt (where, b);

    // The script's side first; where that covers a control (or leaves the
    // tile), the first other side that covers none.
    juce::Array<juce::Point<int>> candidates { popupPositionAt (where, b) };

    // The script's side is already first in the list and is left out here; the order of the rest
    // is the order of preference.
    for (auto* side : { "Below", "Above", "Right", "Left" })
        if (where != side)
            candidates.add (popupPositionAt (side, b));

    return findFreePlace (tile->getLocalBounds(), { popup->getWidth(), popup->getHeight() }, candidates, getControlAreasIn (*tile));
}

juce::String SliderWrapper::getValuePopupText() const
{
    if (auto* s = getSlider())
        return s->getTextFromValue (s->getValue());

    return {};
}

void SliderWrapper::sliderValueChanged (juce::Slider* slider)
{
    auto* s = getSlider();
    auto* ss = getScriptSlider();

    // Other styles need nothing here, as the knob's binding from setup carries their value. Only
    // the two thumbs have to be stored as separate minimum and maximum.
    if (s == nullptr || ss == nullptr || slider != s || s->getSliderStyle() != juce::Slider::TwoValueHorizontal)
        return;

    const MessageThreadScriptLock sl (getHost().getEngine());
    juce::WeakReference<ScriptCreatedComponentWrapper> safeThis (this);
    const bool lower = s->getThumbBeingDragged() == 1;
    const double v = lower ? s->getMinValue() : s->getMaxValue();

    // When the model can't be locked now, nothing is written and the call is left for later. This
    // view may be gone by then, hence the weak reference; the plain slider pointer is only
    // compared with the current knob and never followed.
    if (! getHost().lockModelOrRetry (sl, &rangeValueKey, [safeThis, slider]
                                      {
                                          if (auto* w = dynamic_cast<SliderWrapper*> (safeThis.get()))
                                              w->sliderValueChanged (slider);
                                      }))
        return;

    if (lower)
        ss->setMinValue (v);
    else
        ss->setMaxValue (v);

    sendValueToModel (v);
}

void SliderWrapper::sliderDragStarted (juce::Slider*)
{
    auto* ss = getScriptSlider();
    // Set before the popup opens and whatever the popup setting is, so that host writes during the
    // drag don't start the hide timer.
    dragging = true;

    if (getSlider() != nullptr && ss != nullptr && ss->getScriptObjectPropertyByIndex (SS::ShowValuePopup).toString() != "No")
        openValuePopup();
}

void SliderWrapper::sliderDragEnded (juce::Slider*)
{
    dragging = false;
    startValuePopupHideTimer (200);
}

} // namespace orva::ScriptCreatedComponentWrappers
