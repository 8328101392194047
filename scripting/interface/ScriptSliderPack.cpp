// The slider pack of a scripted interface.

#include "scripting/interface/ScriptSliderPack.h"

#include "ov_core/main_controller/MainController.h"
#include "scripting/api/ApiHelpers.h"
#include "scripting/interface/PropertyEditorRegistry.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace orva::ScriptingApi
{

namespace
{
// Keeps a row of slider values for a scripted interface and lets scripts, presets and property
// changes work on it. Everything goes through getSliderPackData(), which picks the external data
// or the pack's own, so a resize, a new range or a restore changes the external data while one is
// set. Property changes are stored by the base class first and then carried over to the data by
// applySliderAmount() and applyRange().
PooledUIUpdater* updaterOf (ProcessorWithScriptingContent* owner)
{
    auto* mc = owner != nullptr ? owner->getMainControllerForScripting() : nullptr;
    return mc != nullptr ? mc->getGlobalUIUpdater() : nullptr;
}

/** The most sliders a pack takes. */
constexpr int maxSliders = 128;
} // namespace

ScriptSliderPack::ScriptSliderPack (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, content, componentName),
      data (nullptr, updaterOf (owner))
{
    addPropertyId ("sliderAmount", SliderEditor, 0.0, (double) maxSliders, 1.0);
    addPropertyId ("stepSize");

    setDefaultValue (X, x);
    setDefaultValue (Y, y);
    setDefaultValue (Width, 200);
    setDefaultValue (Height, 100);
    setDefaultValue (SliderAmount, 0);
    setDefaultValue (StepSize, 0.01);

    // The defaults must be set before this point, since the two apply calls read them back as
    // properties. With the default amount of 0 the pack starts without sliders.
    handleDefaultDeactivatedProperties();
    applySliderAmount();
    applyRange();

    addFunction1 ("setAllValues", [] (ApiClass* o, juce::var v)
    {
        static_cast<ScriptSliderPack*> (static_cast<ConstScriptingObject*> (o))->setAllValues ((double) v);
        return juce::var::undefined();
    });
    addFunction1 ("getSliderValueAt", [] (ApiClass* o, juce::var i)
    {
        return juce::var (static_cast<ScriptSliderPack*> (static_cast<ConstScriptingObject*> (o))->getSliderValueAt (ApiHelpers::toInt (i)));
    });
    addFunction ("getNumSliders", [] (ApiClass* o)
    {
        return juce::var (static_cast<ScriptSliderPack*> (static_cast<ConstScriptingObject*> (o))->getSliderPackData().getNumSliders());
    });
}

ScriptSliderPack::~ScriptSliderPack() = default;

SliderPackData& ScriptSliderPack::getSliderPackData() noexcept
{
    // The weak reference turns null when the external data is deleted, and the pack then falls
    // back to its own data.
    if (auto* e = externalData.get())
        return *e;

    return data;
}

void ScriptSliderPack::setAllValues (double value)
{
    // NaN and infinity are dropped, so the sliders keep their values.
    if (! std::isfinite (value))
        return;

    auto& d = getSliderPackData();

    // Each slider is set silently and one message follows for the whole row, so 128 sliders cause
    // one change message instead of 128.
    for (int i = 0; i < d.getNumSliders(); ++i)
        d.setValue (i, (float) value, juce::dontSendNotification);

    d.sendChangeMessage();
}

float ScriptSliderPack::getSliderValueAt (int index) noexcept
{
    auto& d = getSliderPackData();

    // Reading the same index again sends nothing; only a move of the displayed index does.
    if (d.getDisplayedIndex() != index)
    {
        d.setDisplayedIndex (index);
        d.sendPooledChangeMessage();
    }

    return d.getValue (index);
}

juce::ValueTree ScriptSliderPack::exportAsValueTree() const
{
    auto v = ScriptComponent::exportAsValueTree();
    // The cast is needed because getSliderPackData() isn't const; the data is only read here.
    v.setProperty ("value", const_cast<ScriptSliderPack*> (this)->getSliderPackData().toBase64(), nullptr);
    return v;
}

bool ScriptSliderPack::restoreDataFromPreset (const juce::ValueTree& control)
{
    const auto stored = control.getProperty ("value");

    // Without a stored text the current values stay, and the caller learns it from the false.
    if (! stored.isString())
        return false;

    getSliderPackData().fromBase64 (stored.toString());
    return true;
}

void ScriptSliderPack::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                                 juce::NotificationType notify)
{
    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue, notify);

    if (id == getIdFor (SliderAmount))
        applySliderAmount();
    else if (id == getIdFor (StepSize) || id == getIdFor (Min) || id == getIdFor (Max))
        applyRange();
}

void ScriptSliderPack::applySliderAmount()
{
    // Limits the amount to 0 to 128: 200 gives 128 and -4 gives 0.
    const int n = juce::jlimit (0, maxSliders, ApiHelpers::toInt (getScriptObjectPropertyByIndex (SliderAmount)));
    auto& d = getSliderPackData();
    const int before = d.getNumSliders();

    d.setNumSliders (n);

    // Only the sliders that were added take the default: growing from 3 to 5 sets indices 3 and 4,
    // and shrinking from 5 to 3 skips the loop.
    for (int i = before; i < n; ++i)
        d.setValue (i, defaultSliderValue, juce::dontSendNotification);
}

void ScriptSliderPack::applyRange()
{
    auto number = [this] (int index, double fallback)
    {
        const auto v = getScriptObjectPropertyByIndex (index);
        // A property that is unset, or that converts to NaN or infinity, gives the fallback, so
        // setRange() gets finite numbers only.
        const double d = v.isVoid() ? fallback : (double) v;
        return std::isfinite (d) ? d : fallback;
    };

    getSliderPackData().setRange (number (Min, 0.0), number (Max, 1.0), number (StepSize, 0.01));
}

} // namespace orva::ScriptingApi
