/*
 * Offers one script control to the host as a parameter and translates between the host's 0..1 and
 * the control's plain value. setUpFrom() reads range, texts and items once at construction, while
 * getValue() asks the script processor each time. The host's writes come in through setValue(),
 * the control's changes go out through setParameterNotifyingHost(), and both share lastValue and
 * valueSet, so a value that one side has just passed on is not passed on again. When the script
 * processor has gone, getValue() gives 0 and host writes are dropped.
 */
#include "interface/script_view/ScriptedControlAudioParameter.h"

#include <cmath>
#include <limits>
#include <optional>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/Processor.h"
#include "engine/scripting/content/ScriptButton.h"
#include "engine/scripting/content/ScriptComboBox.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "engine/scripting/content/ScriptSlider.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"

namespace orva {

using Component = ScriptingApi::Content::ScriptComponent;

namespace {

// An empty name property falls back to the control's own name. The parameter's ID is built from
// the control's name in either case, so the displayed name can change without changing the ID.
juce::String parameterNameOf (const Component& c)
{
    const auto name = c.getScriptObjectPropertyByIndex (Component::PluginParameterName).toString();
    return name.isNotEmpty() ? name : c.getName().toString();
}

float finiteOr (const juce::var& v, float fallback)
{
    // Tested after the narrowing to float, so a double too large for a float gives the fallback as
    // well.
    const auto f = (float) (double) v;
    return std::isfinite (f) ? f : fallback;
}

int stepsOf (float start, float end, float interval)
{
    // In float, as the range holds it: 100 / 0.1f is 1000 there, 999.99 in double.
    const auto length = juce::jmax (end, start) - start;
    const auto steps = interval > 0.0f ? length / interval : length;
    // 2147483520 is the largest float below 2^31; converting a larger one to int would be
    // undefined, so the count stops at the int maximum.
    return steps >= 2147483520.0f ? std::numeric_limits<int>::max() : (int) steps;
}

} // namespace

// The controller pointer is null when the owner is not a MainController. Host writes are then
// dropped, but the host can still be told of changes.
ScriptedControlAudioParameter::ScriptedControlAudioParameter (Component& component, juce::AudioProcessor& o,
                                                              Processor& scriptProcessor, int index)
    : juce::AudioProcessorParameterWithID (juce::ParameterID (component.getName().toString()), parameterNameOf (component),
                                           juce::AudioProcessorParameterWithIDAttributes().withLabel ({})),
      owner (o),
      mainController (dynamic_cast<MainController*> (&o)),
      processor (&scriptProcessor),
      attributeIndex (index),
      componentName (component.getName())
{
    if (dynamic_cast<ScriptingApi::ScriptSlider*> (&component) != nullptr)         type = Type::Slider;
    else if (dynamic_cast<ScriptingApi::ScriptComboBox*> (&component) != nullptr)  type = Type::ComboBox;
    else if (dynamic_cast<ScriptingApi::ScriptButton*> (&component) != nullptr)    type = Type::Button;
    else if (dynamic_cast<ScriptingApi::ScriptPanel*> (&component) != nullptr)     type = Type::Panel;

    // Needs the type set above, because it switches on it; a control of no known class stays
    // Unsupported and keeps the plain range.
    setUpFrom (component);
}

ScriptedControlAudioParameter::~ScriptedControlAudioParameter() = default;

void ScriptedControlAudioParameter::setUpFrom (Component& c)
{
    const auto start = finiteOr (c.getScriptObjectPropertyByIndex (Component::Min), 0.0f);
    auto end = finiteOr (c.getScriptObjectPropertyByIndex (Component::Max), 1.0f);

    // A range without length would divide by zero in every conversion.
    if (! (end > start))
        end = start + 1.0f;

    range = juce::NormalisableRange<float> (start, end, 0.0f, 1.0f, false);
    isMeta = (bool) c.getScriptObjectPropertyByIndex (Component::IsMetaParameter);

    switch (type)
    {
        case Type::Slider:
        {
            // An interval of 0 means no steps: snapToLegalValue() then leaves values between start
            // and end as they are.
            range.interval = juce::jmax (0.0f, finiteOr (c.getScriptObjectPropertyByIndex (ScriptingApi::ScriptSlider::StepSize), 0.0f));
            const auto middle = finiteOr (c.getScriptObjectPropertyByIndex (ScriptingApi::ScriptSlider::MiddlePosition), -1.0f);

            // -1 is the slider's own "no middle position".
            if (middle != -1.0f && middle >= start && middle < end)
            {
                // Chosen so that the middle position lands on 0.5. For 20..20000 with the middle
                // at 1000 the proportion is 980 / 19980, about 0.049, and log (0.5) / log (0.049)
                // gives a skew of about 0.23. A middle equal to start gives 0 and so falls back to
                // the linear 1.
                const auto skew = (float) (std::log (0.5) / std::log (((double) middle - start) / ((double) end - start)));
                range.skew = (std::isfinite (skew) && skew > 0.0f) ? skew : 1.0f;
            }

            suffix = c.getScriptObjectPropertyByIndex (ScriptingApi::ScriptSlider::Suffix).toString();

            // The knob shows 0..1 as 0..100 %: so does the host's text.
            if (c.getScriptObjectPropertyByIndex (ScriptingApi::ScriptSlider::Mode).toString() == "NormalizedPercentage"
                && start == 0.0f && end == 1.0f)
                textScale = 100.0f;
            break;
        }

        case Type::Button:
            range.interval = 1.0f;

            // A non-zero radio group makes the button a meta parameter even if its own property
            // says no.
            if (finiteOr (c.getScriptObjectPropertyByIndex (ScriptingApi::ScriptButton::RadioGroup), 0.0f) != 0.0f)
                isMeta = true;
            break;

        case Type::ComboBox:
            // The items decide, not "min" and "max": the value counts them from 1.
            itemList = static_cast<ScriptingApi::ScriptComboBox&> (c).getItemList();
            // At least 2 as the end, because no item or a single one would give a range without
            // length.
            range = juce::NormalisableRange<float> (1.0f, (float) juce::jmax (2, itemList.size()), 1.0f, 1.0f, false);
            break;

        case Type::Panel:
            range.interval = juce::jmax (finiteOr (c.getScriptObjectPropertyByIndex (ScriptingApi::ScriptPanel::StepSize), 0.0f), 0.001f);
            break;

        case Type::Unsupported:
            break;
    }
}

// Limited before the conversion, so a value outside the range gives 0 or 1, and limited again
// after it against rounding.
float ScriptedControlAudioParameter::toNormalised (float plainValue) const noexcept
{
    if (! std::isfinite (plainValue))
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (juce::jlimit (range.start, range.end, plainValue)));
}

float ScriptedControlAudioParameter::toPlain (float normalised) const noexcept
{
    // The range's own conversion is not used here: with three items, 0.4 would give 1.8, while the
    // item index 1 gives the whole value 2.
    if (type == Type::ComboBox)
        return (float) (itemIndexFor (normalised) + 1);

    return range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
}

int ScriptedControlAudioParameter::itemIndexFor (float normalised) const noexcept
{
    const int n = itemList.size();
    const auto v = std::isfinite (normalised) ? juce::jlimit (0.0f, 1.0f, normalised) : 0.0f;
    // With three items, 0.3 gives 0.9 and so item 0, and 0.34 gives 1.02 and so item 1. A value of
    // 1.0 gives 3 and is limited to 2, the last item. Without items the result is 0.
    return juce::jlimit (0, juce::jmax (0, n - 1), (int) ((float) n * v));
}

//==============================================================================
float ScriptedControlAudioParameter::getValue() const
{
    if (auto* p = processor.get())
        return toNormalised (p->getAttribute (attributeIndex));

    return 0.0f;
}

void ScriptedControlAudioParameter::setValue (float normalised)
{
    auto* p = processor.get();

    if (p == nullptr || mainController == nullptr || ! std::isfinite (normalised))
        return;

    // Lives until the method returns, so it covers both the attribute write and the change message
    // below.
    const MainController::ScopedHostWrite hostWrite (*mainController);
    // In a range of 0..10 with a step of 2, a host value of 0.33 becomes 3.3 and snaps to 4.
    const auto v = range.snapToLegalValue (toPlain (normalised));

    // Compared after snapping, so host moves within one step cause no further write. valueSet is
    // needed because the initial -1 of lastValue may be a legal value of the range.
    if (valueSet.load() && v == lastValue.load())
        return;

    lastValue.store (v);
    valueSet.store (true);
    // Counted before the control takes it: the view that hears of the new
    // value finds the count already up.
    numHostWrites.fetch_add (1, std::memory_order_acq_rel);

    // On the audio thread the value takes effect in the block it came with: a
    // script MIDI processor runs the callbacks at the start of its block.
    auto* contentOwner = mainController->isCurrentThreadAudio() ? dynamic_cast<JavascriptMidiProcessor*> (p) : nullptr;

    // The pointer is null off the audio thread and for any other kind of processor; both cases set
    // the attribute directly.
    if (contentOwner != nullptr)
        contentOwner->setControlValueFromHost (attributeIndex, v);
    else
        p->setInternalAttribute (attributeIndex, v);

    p->sendChangeMessageFromAnyThread();
}

float ScriptedControlAudioParameter::getDefaultValue() const
{
    // Only sliders ask the processor for a default. The other types report 0, which for a combo
    // box is its first item.
    if (type == Type::Slider)
        if (auto* p = processor.get())
            return toNormalised (p->getDefaultValue (attributeIndex));

    return 0.0f;
}

juce::String ScriptedControlAudioParameter::getLabel() const
{
    return type == Type::Slider ? suffix : juce::String();
}

int ScriptedControlAudioParameter::getNumSteps() const
{
    switch (type)
    {
        case Type::Slider:
        case Type::Panel:       return stepsOf (range.start, range.end, range.interval);
        case Type::Button:      return 2;
        case Type::ComboBox:    return itemList.size();
        case Type::Unsupported: break;
    }

    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

juce::String ScriptedControlAudioParameter::getText (float normalised, int maximumStringLength) const
{
    const auto v = std::isfinite (normalised) ? juce::jlimit (0.0f, 1.0f, normalised) : 0.0f;
    juce::String text;

    switch (type)
    {
        case Type::Slider:
            // The unit is not part of the text; getLabel() gives it. With a textScale of 100, a
            // plain value of 0.256 reads "25.6".
            text = juce::String (toPlain (v) * textScale, 1);
            break;

        case Type::Button:
            text = v > 0.5f ? "On" : "Off";
            break;

        case Type::ComboBox:
            text = itemList[itemIndexFor (v)]; // empty without items
            break;

        case Type::Panel:
            text = juce::String (toPlain (v));
            break;

        case Type::Unsupported:
            break;
    }

    return text.substring (0, maximumStringLength);
}

float ScriptedControlAudioParameter::getValueForText (const juce::String& text) const
{
    const auto plainOrCurrent = [this] (float plain)
    {
        // The plain value is limited, snapped to the grid and only then normalised, so typed text
        // ends on the same steps as a host write.
        return std::isfinite (plain) ? toNormalised (range.snapToLegalValue (juce::jlimit (range.start, range.end, plain)))
                                     : getValue();
    };

    switch (type)
    {
        case Type::Slider:
            // Undoes the factor that getText() applied: "50" on a percentage knob gives 0.5. A
            // unit after the number is ignored.
            return plainOrCurrent (text.trim().getFloatValue() / textScale);

        case Type::Button:
            return text == "On" ? 1.0f : 0.0f;

        case Type::ComboBox:
        {
            // Values count the items from 1.
            const int index = itemList.indexOf (text);
            // The third of four items has index 2 and value 3, which normalises to (3 - 1) / (4 -
            // 1), about 0.67.
            return index < 0 ? getValue() : plainOrCurrent ((float) (index + 1));
        }

        case Type::Panel:
            return plainOrCurrent ((float) text.trim().getIntValue());

        case Type::Unsupported:
            break;
    }

    return 0.0f;
}

//==============================================================================
void ScriptedControlAudioParameter::setParameterNotifyingHost (int hostIndex, float plainValue)
{
    // JUCE's array gives null for an index out of range, so this one comparison turns away wrong
    // and outdated indices alike.
    if (! std::isfinite (plainValue) || owner.getParameters()[hostIndex] != this)
        return;

    // Optional because the scope needs a controller to refer to. It is declared at method level so
    // that it still holds while the listeners are called.
    std::optional<MainController::ScopedHostWrite> hostWrite;

    if (mainController != nullptr)
        hostWrite.emplace (*mainController);

    const auto v = juce::jlimit (range.start, range.end, plainValue);

    // The host wrote this value itself, or was told it already.
    if (valueSet.load() && v == lastValue.load())
        return;

    // Stored before the listeners are told, so that a host that answers at once by writing the
    // same value is stopped in setValue().
    lastValue.store (v);
    valueSet.store (true);

    // Not setValueNotifyingHost(): its setValue() would snap the control's
    // value to the host's grid and write it back.
    sendValueChangedMessageToListeners (toNormalised (v));
}

void ScriptedControlAudioParameter::setParameterNotifyingHostLater (int hostIndex, float plainValue) noexcept
{
    // The value is stored before the index and read after it, so a handler that sees the first
    // valid index also finds a value for it.
    pendingValue.store (plainValue);
    pendingIndex.store (hostIndex);
    triggerAsyncUpdate();
}

void ScriptedControlAudioParameter::handleAsyncUpdate()
{
    const auto index = pendingIndex.load();

    // A negative index means that nothing has been requested yet.
    if (index >= 0)
        setParameterNotifyingHost (index, pendingValue.load());
}

} // namespace orva
