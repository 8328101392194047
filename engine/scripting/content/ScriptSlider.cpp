// The knob or fader of a scripted interface: modes, ranges, styles.

#include "engine/scripting/content/ScriptSlider.h"

#include "engine/core/services/BoundedParsing.h"

#include <cmath>
#include <cstring>

#include "engine/scripting/content/PropertyEditorRegistry.h"
#include "engine/scripting/content/ScriptImage.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingApi
{

namespace
{
// This text is the FilmstripImage default, an entry of its option list and the value the change
// handler compares with, so one constant keeps the three identical.
const char* const sliderDefaultSkin = "Use default skin";
// Keys of the Range pair in the exported tree. exportAsValueTree() writes them and
// restoreFromValueTree() looks them up, so renaming one makes trees already stored fall back to 0
// and 1.
const juce::Identifier rangeMinId ("rangeMin"), rangeMaxId ("rangeMax");

/** start + (end - start) x 2^(-1/skew): where the range's travel has its middle. */
double getSliderCentreOf (const juce::NormalisableRange<double>& r)
{
    // Inverts the skew formula of getRangeForMode(). Skew 1 gives the plain middle, 0.5 for 0..1;
    // the Frequency range with its skew of about 0.266 gives 20 + 19980 x 0.074 = 1500 again.
    return r.start + (r.end - r.start) * std::pow (2.0, -1.0 / r.skew);
}

// Narrows to float and turns whatever is not a normal number into 0. An exponent field of all
// zeros means zero or a subnormal, all ones means infinity or NaN; 1e-40, for example, is
// subnormal as a float and comes back as 0.
float limitSliderFloat (double v)
{
    auto f = (float) v;
    std::uint32_t bits;
    // Copying the bytes reads the bit pattern without breaking the aliasing rules, which a pointer
    // cast would do.
    std::memcpy (&bits, &f, sizeof (bits));
    const auto exponent = bits & 0x7f800000u;
    return exponent == 0 || exponent == 0x7f800000u ? 0.0f : f;
}
} // namespace

// A name's position is its mode number. The table in getRangeForMode() and the cases in
// getSuffixForMode() rely on this order, so a new or moved name has to be matched in both.
const juce::StringArray& ScriptSlider::getModeNames()
{
    static const juce::StringArray names { "Frequency", "Decibel", "Time", "TempoSync", "Linear", "Discrete", "Pan", "NormalizedPercentage" };
    return names;
}

juce::NormalisableRange<double> ScriptSlider::getRangeForMode (int mode)
{
    struct Entry { double start, end, interval, centre; };
    // One row per mode, in the order of getModeNames(). A centre of -1 marks a range without skew,
    // also in the Pan row, where -1 would lie inside -100..100.
    static const Entry entries[] = { { 20.0, 20000.0, 1.0, 1500.0 }, { -100.0, 0.0, 0.1, -18.0 }, { 0.0, 20000.0, 1.0, 1000.0 },
                                     { 0.0, 18.0, 1.0, -1.0 },        { 0.0, 1.0, 0.01, -1.0 },     { 0.0, 1.0, 1.0, -1.0 },
                                     { -100.0, 100.0, 1.0, -1.0 },    { 0.0, 1.0, 0.01, -1.0 } };

    // An index of -1, which indexOf() gives for an unknown mode name, ends here too, so callers
    // may pass its result unchecked.
    if (! juce::isPositiveAndBelow (mode, (int) std::size (entries)))
        return { 0.0, 1.0, 0.0, 1.0 };

    const auto& e = entries[mode];
    juce::NormalisableRange<double> r (e.start, e.end, e.interval, 1.0);

    // Picks the skew that puts the centre at half of the travel. For Decibel the centre -18 lies
    // at (-18 + 100) / 100 = 0.82 of the range, and log (0.5) / log (0.82) is about 3.49.
    if (e.centre != -1.0 && e.end > e.start && e.start <= e.centre && e.centre < e.end)
        r.skew = std::log (0.5) / std::log ((e.centre - e.start) / (e.end - e.start));

    return r;
}

// Only Pan looks at the value, and exactly 0 counts as "L". TempoSync, Linear, Discrete and
// unknown numbers give an empty text, with which setMode() replaces the previous mode's unit.
juce::String ScriptSlider::getSuffixForMode (int mode, float value)
{
    switch (mode)
    {
        case 0: return " Hz";
        case 1: return " dB";
        case 2: return " ms";
        case 6: return value > 0.0f ? "R" : "L";
        case 7: return "%";
        default: return {};
    }
}

//==============================================================================
ScriptSlider::ScriptSlider (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, content, componentName)
{
    // The ids are added in the order of the Properties enum, whose values serve as their indexes.
    // Insert a new property at the same place in both.
    addPropertyId ("mode", ChoiceEditor);
    addPropertyId ("style", ChoiceEditor);
    addPropertyId ("stepSize", ChoiceEditor);
    addPropertyId ("middlePosition");
    addPropertyId ("suffix");
    addPropertyId ("filmstripImage", FileEditor);
    addPropertyId ("numStrips");
    addPropertyId ("isVertical", ToggleEditor);
    addPropertyId ("scaleFactor");
    addPropertyId ("mouseSensitivity");
    addPropertyId ("dragDirection", ChoiceEditor);
    addPropertyId ("showValuePopup", ChoiceEditor);
    addPropertyId ("showTextBox", ToggleEditor);
    addPropertyId ("scrollWheel", ToggleEditor);
    addPropertyId ("enableMidiLearn", ToggleEditor);
    priorityProperties.add (getIdFor (Mode));

    setDefaultValue (X, x);
    setDefaultValue (Y, y);
    setDefaultValue (Width, 128);
    setDefaultValue (Height, 48);
    setDefaultValue (Mode, "Linear");
    setDefaultValue (Style, "Knob");
    setDefaultValue (StepSize, 0.01);
    setDefaultValue (MiddlePosition, -1.0);
    setDefaultValue (Suffix, "");
    setDefaultValue (FilmstripImage, sliderDefaultSkin);
    setDefaultValue (NumStrips, 0);
    setDefaultValue (IsVertical, true);
    setDefaultValue (ScaleFactor, 1.0);
    setDefaultValue (MouseSensitivity, 1.0);
    setDefaultValue (DragDirection, "Diagonal");
    setDefaultValue (ShowValuePopup, "No");
    setDefaultValue (ShowTextBox, true);
    setDefaultValue (ScrollWheel, true);
    setDefaultValue (EnableMidiLearn, true);
    setDefaultValue (Min, 0.0);
    setDefaultValue (Max, 1.0);
    setDefaultValue (DefaultValue, 0.0);

    // Defaults are not written into the element (a tree rebuilt from a stored
    // one holds none either, so a saved interface restores to what it was).
    initInternalPropertyFromValueTreeOrDefault (Mode, ! getPropertyValueTree().hasProperty (getIdFor (Mode)));

    for (int index : { (int) Style, (int) MiddlePosition, (int) StepSize, (int) Min, (int) Max, (int) Suffix, (int) FilmstripImage, (int) LinkedTo })
        initInternalPropertyFromValueTreeOrDefault (index);

    // Script arguments arrive as juce::var and are converted in these wrappers, so the methods
    // below see plain numbers or text. An undefined argument or a text without a number becomes
    // 0.0.
    addFunction1 ("setMidPoint", notOnAudioThread, [] (ApiClass* o, juce::var v) { static_cast<ScriptSlider*> (static_cast<ConstScriptingObject*> (o))->setMidPoint ((double) v); return juce::var::undefined(); });
    addFunction3 ("setRange", notOnAudioThread, [] (ApiClass* o, juce::var lo, juce::var hi, juce::var step)
    {
        static_cast<ScriptSlider*> (static_cast<ConstScriptingObject*> (o))->setRange ((double) lo, (double) hi, (double) step);
        return juce::var::undefined();
    });
    addFunction1 ("setMode", notOnAudioThread, [] (ApiClass* o, juce::var v) { static_cast<ScriptSlider*> (static_cast<ConstScriptingObject*> (o))->setMode (v.toString()); return juce::var::undefined(); });
    addFunction1 ("setStyle", notOnAudioThread, [] (ApiClass* o, juce::var v) { static_cast<ScriptSlider*> (static_cast<ConstScriptingObject*> (o))->setStyle (v.toString()); return juce::var::undefined(); });
    addFunction1 ("setMinValue", notOnAudioThread, [] (ApiClass* o, juce::var v) { static_cast<ScriptSlider*> (static_cast<ConstScriptingObject*> (o))->setMinValue ((double) v); return juce::var::undefined(); });
    addFunction1 ("setMaxValue", notOnAudioThread, [] (ApiClass* o, juce::var v) { static_cast<ScriptSlider*> (static_cast<ConstScriptingObject*> (o))->setMaxValue ((double) v); return juce::var::undefined(); });
    addFunction ("getMinValue", notOnAudioThread, [] (ApiClass* o) { return juce::var (static_cast<ScriptSlider*> (static_cast<ConstScriptingObject*> (o))->getMinValue()); });
    addFunction ("getMaxValue", notOnAudioThread, [] (ApiClass* o) { return juce::var (static_cast<ScriptSlider*> (static_cast<ConstScriptingObject*> (o))->getMaxValue()); });
    addFunction1 ("contains", notOnAudioThread, [] (ApiClass* o, juce::var v) { return juce::var (static_cast<ScriptSlider*> (static_cast<ConstScriptingObject*> (o))->contains ((double) v)); });
}

ScriptSlider::~ScriptSlider()
{
    image.clear();
}

//==============================================================================
void ScriptSlider::setMode (const juce::String& modeName)
{
    const int newMode = getModeNames().indexOf (modeName);

    if (newMode < 0)
    {
        // 4 is the place of "Linear" in the name list. The Mode property and the range stay as
        // they were.
        m = 4;
        return;
    }

    m = newMode;

    // Has to be read before the Mode property is overwritten below, because the old mode's range
    // is what the present settings are compared with.
    const auto oldRange = getRangeForMode (getModeNames().indexOf (getScriptObjectPropertyByIndex (Mode).toString()));
    const auto middle = getDouble (MiddlePosition);
    // The properties hold their numbers as stored (Content::toStoredNumber()).
    auto same = [] (double stored, double value) { return stored == value || stored == Content::toStoredNumber (value); };
    // True while the range is still the old mode's own. A fresh slider (Linear, 0..1, step 0.01,
    // middle -1) qualifies, so changing to Decibel gives it -100..0, step 0.1 and " dB". Had the
    // script set the maximum to 2, only the mode itself would change.
    const bool untouched = same (getDouble (Min), oldRange.start) && same (getDouble (Max), oldRange.end)
                        && same (getDouble (StepSize), oldRange.interval)
                        && (middle == -1.0 || same (middle, getSliderCentreOf (oldRange)));

    setScriptObjectProperty (Mode, modeName, juce::sendNotification);

    const auto newRange = getRangeForMode (m);

    if (untouched && newRange.end - newRange.start != 0.0)
    {
        // The limits go in before setMidPoint() is called, since that method checks the middle
        // against the stored Min and Max and would otherwise judge it by the old range.
        setScriptObjectProperty (Min, newRange.start, juce::dontSendNotification);
        setScriptObjectProperty (Max, newRange.end, juce::dontSendNotification);
        setScriptObjectProperty (StepSize, newRange.interval, juce::dontSendNotification);
        setScriptObjectProperty (Suffix, getSuffixForMode (m, (float) (double) getValue()), juce::dontSendNotification);
        // A mode without skew gets its plain middle here, 9 for TempoSync, and not -1. The test
        // for an untouched range computes the same centre, so the next change of mode still
        // recognises it.
        setMidPoint (getSliderCentreOf (newRange));
    }
}

// Names are compared exactly. Any other text leaves styleId at its previous number, and 9 is the
// number that the minimum and maximum methods require.
void ScriptSlider::setStyle (const juce::String& styleName)
{
    if (styleName == "Knob")
        styleId = 7;
    else if (styleName == "Horizontal")
        styleId = 2;
    else if (styleName == "Vertical")
        styleId = 3;
    else if (styleName == "Range")
        styleId = 9;

    setScriptObjectProperty (Style, styleName, juce::sendNotification);
}

void ScriptSlider::setMidPoint (double value)
{
    // -1 is let through unchecked as the mark for no skew, even where the range includes it, so a
    // middle of exactly -1 cannot be expressed.
    if (value != -1.0)
    {
        const auto low = getDouble (Min);
        // With Max below Min the upper limit is raised to Min. No value is then strictly inside,
        // and the middle becomes Min.
        const auto high = juce::jmax (getDouble (Max), low);

        // Written as a negated test so that NaN, which fails both comparisons, is replaced as
        // well. In 0..20000 a value of 25000 becomes 10000.
        if (! (value > low && value < high))
            value = low + (high - low) / 2.0;
    }

    setScriptObjectProperty (MiddlePosition, value, juce::dontSendNotification);
}

void ScriptSlider::setRange (double min, double max, double stepSize)
{
    setScriptObjectProperty (Min, min, juce::dontSendNotification);
    setScriptObjectProperty (Max, max, juce::dontSendNotification);
    // Only the last write notifies, so whoever reacts to it finds all three numbers in place.
    // MiddlePosition is not adapted to the new range.
    setScriptObjectProperty (StepSize, stepSize, juce::sendNotification);
}

void ScriptSlider::setMinValue (double v)
{
    if (styleId != 9)
    {
        ScriptingObject::reportScriptError ("setMinValue() can only be called on sliders in 'Range' mode.");
        return;
    }

    // The pair is kept apart from the slider's value and its Min and Max properties, and is
    // neither clamped to them nor compared with the other end.
    minimum = v;
    triggerAsyncUpdate();
}

void ScriptSlider::setMaxValue (double v)
{
    if (styleId != 9)
    {
        ScriptingObject::reportScriptError ("setMaxValue() can only be called on sliders in 'Range' mode.");
        return;
    }

    maximum = v;
    triggerAsyncUpdate();
}

double ScriptSlider::getMinValue() const
{
    if (styleId != 9)
    {
        ScriptingObject::reportScriptError ("getMinValue() can only be called on sliders in 'Range' mode.");
        // Equals the member's initial value; getMaxValue() does the same with 1.0.
        return 0.0;
    }

    return minimum;
}

double ScriptSlider::getMaxValue() const
{
    if (styleId != 9)
    {
        ScriptingObject::reportScriptError ("getMaxValue() can only be called on sliders in 'Range' mode.");
        return 1.0;
    }

    return maximum;
}

bool ScriptSlider::contains (double v) const
{
    if (styleId != 9)
    {
        ScriptingObject::reportScriptError ("contains() can only be called on sliders in 'Range' mode.");
        return false;
    }

    // Both ends belong to the range: with 0.2 and 0.6, both 0.2 and 0.6 give true. NaN gives
    // false, and so does every number while the minimum is above the maximum.
    return minimum <= v && v <= maximum;
}

//==============================================================================
bool ScriptSlider::getSkewedRange (juce::NormalisableRange<double>& range) const
{
    const auto min = getDouble (Min), max = getDouble (Max), middle = getDouble (MiddlePosition), step = getDouble (StepSize);

    // The middle must be strictly inside, or the logarithms below would get 0 or a negative
    // number, or divide by log (1) = 0. NaN in any of the four fails too. The caller's range is
    // left alone on failure.
    if (! (max > min && middle > min && middle < max && step > 0.0))
        return false;

    // For 0..20000 with the middle at 1000 the skew is log (0.5) / log (0.05), about 0.231, so
    // that 1000 converts to 0.5.
    range = juce::NormalisableRange<double> (min, max, step, std::log (0.5) / std::log ((middle - min) / (max - min)));
    return true;
}

double ScriptSlider::getValueNormalized() const
{
    juce::NormalisableRange<double> range;
    // Without a usable skewed range the result is 0.0 whatever the value is.
    return getSkewedRange (range) ? range.convertTo0to1 ((double) getValue()) : 0.0;
}

void ScriptSlider::setValueNormalized (double normalised)
{
    juce::NormalisableRange<double> range;

    // Does nothing without a usable range or for NaN and infinity; other input is limited to 0..1
    // first. In a range of 0..20000 with middle 1000, 0.5 sets 1000. The result is not snapped to
    // the step size.
    if (getSkewedRange (range) && std::isfinite (normalised))
        setValue (range.convertFrom0to1 (juce::jlimit (0.0, 1.0, normalised)));
}

void ScriptSlider::resetValueToDefault()
{
    // The detour through float gives the default single precision, so 0.1 becomes about
    // 0.1000000015.
    setValue ((double) (float) getDouble (DefaultValue));
}

// Properties with state or checks of their own are sent to their setters or handled here. The
// notify argument reaches only the base class call at the end; the other branches decide
// themselves whether to notify.
void ScriptSlider::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    if (id == getIdFor (Mode))
    {
        setMode (newValue.toString());
    }
    else if (id == getIdFor (Style))
    {
        setStyle (newValue.toString());
    }
    else if (id == getIdFor (MiddlePosition))
    {
        setMidPoint ((double) newValue);
    }
    else if (id == getIdFor (DefaultValue))
    {
        // Taking the larger of Min and Max as the upper limit keeps the two limits in order when
        // Max is below Min. With 0..1 a default of 1.5 is stored as 1. NaN passes through the
        // limiting, hence the separate test below.
        const auto limited = juce::jlimit (getDouble (Min), juce::jmax (getDouble (Min), getDouble (Max)), (double) newValue);
        setScriptObjectProperty (DefaultValue, (double) limitSliderFloat (std::isnan (limited) ? 0.0 : limited), juce::dontSendNotification);
    }
    else if (id == getIdFor (FilmstripImage))
    {
        const auto text = newValue.toString();
        // The old filmstrip is released before the new text is looked at, so it is gone for the
        // default skin and for an empty text as well.
        image.clear();

        if (text.isNotEmpty() && text != sliderDefaultSkin)
        {
            setScriptObjectProperty (FilmstripImage, newValue, juce::dontSendNotification);
            image = ScriptImage::loadPoolImage (getScriptProcessor(), text);
        }
        else
        {
            setScriptObjectProperty (FilmstripImage, sliderDefaultSkin, juce::dontSendNotification);
        }
    }
    else
    {
        ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue, notify);
    }
}

juce::StringArray ScriptSlider::getOptionsFor (const juce::Identifier& id)
{
    if (id == getIdFor (Mode))
        return getModeNames();

    if (id == getIdFor (Style))
        return { "Knob", "Horizontal", "Vertical", "Range" };

    if (id == getIdFor (StepSize))
        return { "0.01", "0.1", "1.0" };

    if (id == getIdFor (FilmstripImage))
    {
        // The two fixed entries come first, followed by the pool's references as they are at the
        // time of the call.
        juce::StringArray options { "Load new File", sliderDefaultSkin };
        options.addArray (ScriptImage::getImagePoolReferences (getScriptProcessor()));
        return options;
    }

    if (id == getIdFor (DragDirection))
        return { "Diagonal", "Vertical", "Horizontal" };

    if (id == getIdFor (ShowValuePopup))
        return { "No", "Above", "Below", "Left", "Right" };

    return ScriptComponent::getOptionsFor (id);
}

void ScriptSlider::handleDefaultDeactivatedProperties()
{
    // Taking the id off the list of deactivated properties leaves the plugin parameter setting
    // available for sliders, in line with isAutomatable().
    deactivatedProperties.removeAllInstancesOf (getIdFor (IsPluginParameter));
}

juce::ValueTree ScriptSlider::exportAsValueTree() const
{
    auto v = ScriptComponent::exportAsValueTree();

    // Other styles export no pair, so their trees lack both keys. The test goes by the stored
    // style text, not by styleId.
    if (getScriptObjectPropertyByIndex (Style).toString() == "Range")
    {
        v.setProperty (rangeMinId, minimum.load(), nullptr);
        v.setProperty (rangeMaxId, maximum.load(), nullptr);
    }

    return v;
}

bool ScriptSlider::getStoredValueRange (double& lo, double& hi) const
{
    const auto a = getDouble (Min), b = getDouble (Max);

    if (! std::isfinite (a) || ! std::isfinite (b))
        return false;

    // Sorted, so a Min of 10 and a Max of 5 are reported as 5 to 10. When either is not finite, lo
    // and hi keep what the caller had in them.
    lo = juce::jmin (a, b);
    hi = juce::jmax (a, b);
    return true;
}

void ScriptSlider::restoreFromValueTree (const juce::ValueTree& v)
{
    ScriptComponent::restoreFromValueTree (v);

    // A stored range must be two finite numbers in order; anything else
    // keeps the current range.
    const auto* lo = v.getPropertyPointer (rangeMinId);
    const auto* hi = v.getPropertyPointer (rangeMaxId);
    // A missing key stands for its initial value, so a tree with neither key resets the pair to 0
    // and 1. With only a rangeMin of 2 the pair would be 2 to 1, which is refused below.
    const auto newMin = lo != nullptr ? BoundedParsing::readFiniteNumber (*lo) : std::optional<double> (0.0);
    const auto newMax = hi != nullptr ? BoundedParsing::readFiniteNumber (*hi) : std::optional<double> (1.0);

    // Equal ends are accepted. Both numbers are checked before either is stored, so a refused tree
    // never changes just one end. The base class part has already been restored by then.
    if (! newMin.has_value() || ! newMax.has_value() || *newMin > *newMax)
    {
        if (auto* content = getParentContent())
            content->noteRestoreRefusal ("The control \"" + getName().toString() + "\": the stored range \""
                                         + (lo != nullptr ? BoundedParsing::describeValue (*lo) : juce::String ("0")) + "\" to \""
                                         + (hi != nullptr ? BoundedParsing::describeValue (*hi) : juce::String ("1"))
                                         + "\" is no pair of finite numbers in order; it keeps its range");
        return;
    }

    minimum = *newMin;
    maximum = *newMax;
}

juce::Array<std::pair<int, juce::var>> ScriptSlider::getLinkProperties() const
{
    auto list = ScriptComponent::getLinkProperties();
    const auto undefined = juce::var::undefined();
    // Mode goes in front because setting it can rewrite Min, Max, StepSize, MiddlePosition and
    // Suffix; taken in list order, the entries after it have the last word.
    list.insert (0, { Mode, undefined });

    for (int index : { (int) MiddlePosition, (int) StepSize, (int) Suffix, (int) DefaultValue })
        list.add ({ index, undefined });

    return list;
}

} // namespace orva::ScriptingApi
