// The slider pack of a scripted interface.

#include "engine/scripting/content/ScriptSliderPack.h"

#include <optional>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/MidiProcessor.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/api/ScriptDataObjects.h"
#include "engine/scripting/api/objects/ModuleLists.h"
#include "engine/scripting/content/PropertyEditorRegistry.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingApi
{

namespace
{
// A null owner gives a null controller, and the two helpers below pass that null on, so a pack can
// be constructed without an owner.
MainController* controllerOf (ProcessorWithScriptingContent* owner)
{
    return owner != nullptr ? owner->getMainControllerForScripting() : nullptr;
}

// Called from the constructor's initialiser list, because packData takes its undo manager and
// updater when it is built.
juce::UndoManager* undoManagerOf (ProcessorWithScriptingContent* owner)
{
    auto* mc = controllerOf (owner);
    return mc != nullptr ? mc->getControlUndoManager() : nullptr;
}

PooledUIUpdater* updaterOf (ProcessorWithScriptingContent* owner)
{
    auto* mc = controllerOf (owner);
    return mc != nullptr ? mc->getGlobalUIUpdater() : nullptr;
}

// The cast goes down through ConstScriptingObject without a runtime check. It holds because the
// lambdas using it are registered by this class's own constructor and receive the object they were
// registered on.
ScriptSliderPack* asPack (ApiClass* o)
{
    return static_cast<ScriptSliderPack*> (static_cast<ConstScriptingObject*> (o));
}


/** The number, or nothing when it is none or not finite. */
std::optional<double> finiteNumber (const juce::var& v)
{
    // The type is tested first because juce::var converts arrays, objects and undefined to 0.0,
    // which would then pass for a real number. A bool counts as 0 or 1, and a string goes through
    // JUCE's text conversion.
    if (! (v.isInt() || v.isInt64() || v.isDouble() || v.isBool() || v.isString()))
        return {};

    const auto d = (double) v;
    return std::isfinite (d) ? std::optional<double> (d) : std::nullopt;
}

} // namespace

ScriptSliderPack::ScriptSliderPack (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, content, componentName),
      packData (undoManagerOf (owner), updaterOf (owner))
{
    // These ids are added in the order of the Properties enum, starting at numBaseProperties. Keep
    // both in step, because the defaults and getIdFor() address the properties by enum value.
    addPropertyId ("sliderAmount", SliderEditor, 0.0, (double) maxSliders, 1.0);
    addPropertyId ("stepSize");
    addPropertyId ("flashActive", ToggleEditor);
    addPropertyId ("showValueOverlay", ToggleEditor);
    addPropertyId ("SliderPackIndex");
    // The own data gets its 16 sliders here, matching the SliderAmount default set below.
    packData.setNumSliders (16);

    setDefaultValue (X, x);
    setDefaultValue (Y, y);
    setDefaultValue (Width, 200);
    setDefaultValue (Height, 100);
    setDefaultValue (BgColour, (juce::int64) 0x00000000);
    setDefaultValue (ItemColour, (juce::int64) 0x77FFFFFF);
    setDefaultValue (ItemColour2, (juce::int64) 0x77FFFFFF);
    setDefaultValue (TextColour, (juce::int64) 0x33FFFFFF);
    setDefaultValue (SliderAmount, 16);
    setDefaultValue (StepSize, 0.01);
    setDefaultValue (FlashActive, true);
    setDefaultValue (ShowValueOverlay, true);
    setDefaultValue (SliderPackIndex, 0);

    handleDefaultDeactivatedProperties();

    // The properties that shape the own data come before ProcessorId, since the property setter
    // ignores them once other data is connected. SliderPackIndex follows the id, and setting it
    // connects again with the id remembered by then.
    for (auto index : { (int) SliderAmount, (int) Min, (int) Max, (int) StepSize, (int) FlashActive,
                        (int) ShowValueOverlay, (int) ProcessorId, (int) SliderPackIndex })
        initInternalPropertyFromValueTreeOrDefault (index);

    // The lambdas only convert arguments and forward. Calls marked anyThread may come from the
    // audio thread, while referToData and setWidthArray, which replace the connection or an array,
    // are kept off it.
    addFunction2 ("setSliderAtIndex", anyThread, [] (ApiClass* o, juce::var i, juce::var v)
    {
        asPack (o)->setSliderAtIndex (ApiHelpers::toInt (i), (double) v);
        return juce::var::undefined();
    });
    addFunction1 ("getSliderValueAt", anyThread, [] (ApiClass* o, juce::var i)
    {
        return juce::var ((double) asPack (o)->getSliderValueAt (ApiHelpers::toInt (i)));
    });
    addFunction1 ("setAllValues", anyThread, [] (ApiClass* o, juce::var v) { asPack (o)->setAllValues ((double) v); return juce::var::undefined(); });
    addFunction ("getNumSliders", anyThread, [] (ApiClass* o) { return juce::var (asPack (o)->getSliderPackData().getNumSliders()); });
    addFunction1 ("referToData", notOnAudioThread, [] (ApiClass* o, juce::var data) { asPack (o)->referToData (data); return juce::var::undefined(); });
    addFunction1 ("setWidthArray", notOnAudioThread, [] (ApiClass* o, juce::var widths) { asPack (o)->setWidthArray (widths); return juce::var::undefined(); });
}

ScriptSliderPack::~ScriptSliderPack()
{
    // Taking the write lock lets a reader that still holds connectionLock finish before the
    // members are destroyed.
    setExistingData (nullptr);
}

SliderPackData& ScriptSliderPack::getSliderPackData() noexcept
{
    const SpinReadWriteLock::ScopedReadLock sl (connectionLock, true);

    // The weak reference turns null by itself when the referred data is destroyed, so the next
    // call falls back to the own sliders without anyone disconnecting. Value methods call this
    // each time instead of keeping the reference.
    if (auto* e = existingData.get())
        return *e;

    return packData;
}

// The answer can change from true to false without a call to this class, because it follows the
// lifetime of the referred data.
bool ScriptSliderPack::isUsingOtherData() const noexcept
{
    const SpinReadWriteLock::ScopedReadLock sl (connectionLock, true);
    return existingData.get() != nullptr;
}

// The one place that writes existingData, so the destructor, referToData() and connectToModule()
// all swap it under the write lock. Null selects the own data. The lock covers just the pointer
// assignment, which keeps the wait short for readers on the audio thread.
void ScriptSliderPack::setExistingData (SliderPackData* data) noexcept
{
    const SpinReadWriteLock::ScopedWriteLock sl (connectionLock);
    existingData = data;
}

void ScriptSliderPack::referToData (const juce::var& data)
{
    // getObject() is null for numbers, strings and arrays, and the cast of null stays null, so
    // these end in the error branch with the current connection unchanged.
    auto* object = dynamic_cast<ScriptingObjects::ScriptSliderPackData*> (data.getObject());

    if (object == nullptr)
    {
        reportScriptError ("not a valid SliderPackData object");
        return;
    }

    setExistingData (&object->getSliderPackData());
    // Sent after the switch and from the referred data itself, so whoever reacts by calling
    // getSliderPackData() already gets the new values.
    object->getSliderPackData().sendChangeMessage();
}

// Works on packData directly, so a connected module's or object's sliders are not touched. The
// writes are silent, and the value is kept for sliders that a larger SliderAmount adds.
void ScriptSliderPack::setDefaultSliderValue (float v)
{
    defaultSliderValue = v;

    for (int i = 0; i < packData.getNumSliders(); ++i)
        packData.setValue (i, v, juce::dontSendNotification);
}

//==============================================================================
void ScriptSliderPack::setAllValues (double value)
{
    // NaN and infinity are refused before the first write, so the pack is never left half changed
    // by them.
    if (! std::isfinite (value))
        return;

    // The data is fetched once, so the loop and the message after it address the same pack even if
    // the connection changes meanwhile.
    auto& d = getSliderPackData();

    for (int i = 0; i < d.getNumSliders(); ++i)
        d.setValue (i, (float) value, juce::dontSendNotification);

    // The writes above are silent and this single message covers them: 128 sliders cause one
    // announcement, not 128.
    d.sendChangeMessage();
}

float ScriptSliderPack::getSliderValueAt (int index) noexcept
{
    auto& d = getSliderPackData();

    // A message is queued only when the index differs from the displayed one. With 0 displayed,
    // reading 3, 3 and 4 queues two messages, for the first 3 and for the 4, so polling one slider
    // stays cheap.
    if (d.getDisplayedIndex() != index)
    {
        d.setDisplayedIndex (index);
        d.sendPooledChangeMessage();
    }

    return d.getValue (index);
}

void ScriptSliderPack::setSliderAtIndex (int index, double value) noexcept
{
    // A value that isn't finite is dropped silently. The notification is asynchronous, so
    // listeners don't run inside the caller's thread, which may be the audio thread.
    if (std::isfinite (value))
        getSliderPackData().setValue (index, (float) value, juce::sendNotificationAsync, false);
}

void ScriptSliderPack::setWidthArray (const juce::var& widths)
{
    // The array holds edges, not widths, and both outer edges count: 4 sliders need 5 entries. A
    // value that is no array has size 0 and therefore never matches.
    if (widths.size() != getSliderPackData().getNumSliders() + 1)
        reportScriptError ("Width array length must be numSliders + 1");

    // The entries are copied, so later changes the script makes to its own array don't reach
    // widthArray until it calls this again.
    if (auto* a = widths.getArray())
    {
        widthArray = *a;
        sendChangeMessage();
    }
}

//==============================================================================
juce::var ScriptSliderPack::getValue() const
{
    const auto& d = getSliderPackData();
    // The count is read once, so the buffer size and the loop bound agree even if the pack is
    // resized during the copy.
    const int n = d.getNumSliders();

    // Guards the buffer pointer and its refill against another getValue() call at the same time.
    const juce::SpinLock::ScopedLockType sl (bufferLock);

    // A buffer someone holds keeps its size: a new one when the count changed.
    if (valueBuffer == nullptr || valueBuffer->getSize() != n)
        valueBuffer = new juce::VariantBuffer (n);

    auto* samples = valueBuffer->getWritePointer();

    for (int i = 0; i < n; ++i)
        samples[i] = d.getValue (i);

    // The var shares the buffer instead of copying it. A script that keeps the result of a
    // 16-slider pack sees its samples change at the next getValue(); once the pack has 20 sliders,
    // a new buffer is made and the old one keeps its 16 values.
    return juce::var (valueBuffer.get());
}

void ScriptSliderPack::replaceValues (const juce::Array<juce::var>& values)
{
    // Too long an array is refused whole, not cut: 128 entries pass, 129 leave the sliders as they
    // are.
    if (values.size() > maxSliders)
    {
        reportScriptError ("A slider pack holds at most " + juce::String (maxSliders) + " sliders");
        return;
    }

    getSliderPackData().swapData (values);
    triggerAsyncUpdate();
}

void ScriptSliderPack::setValue (const juce::var& newValue)
{
    // The base keeps the value as it was passed. exportAsValueTree() reads it back from there,
    // separately from the slider values.
    ScriptComponent::setValue (newValue);

    if (auto* a = newValue.getArray())
    {
        replaceValues (*a);
    }
    else if (auto* buffer = dynamic_cast<juce::VariantBuffer*> (newValue.getObject()))
    {
        // The counted pointer keeps the buffer alive while its samples are read. They are copied
        // into a plain array first, so both input forms share the limit and the update in
        // replaceValues().
        const juce::VariantBuffer::Ptr keep (buffer);
        juce::Array<juce::var> values;
        values.ensureStorageAllocated (buffer->getSize());

        for (int i = 0; i < buffer->getSize(); ++i)
            values.add ((double) buffer->getReadPointer()[i]);

        replaceValues (values);
    }
    else
    {
        reportScriptError ("You must call setValue() with an array for Slider Packs");
    }
}

void ScriptSliderPack::resetValueToDefault()
{
    // Without a "defaultValue" of the script's the sliders take the value new ones get.
    const auto& id = getIdFor (DefaultValue);
    const auto given = getPropertyValueTree().getProperty (id);
    // hasProperty() tells a "defaultValue" of 0 from none at all. The cast through float rounds to
    // the precision the sliders hold. setAllValues() works on the current data, so connected
    // sliders are reset too.
    setAllValues (getPropertyValueTree().hasProperty (id) ? (double) (float) (double) given : (double) defaultSliderValue);
}

juce::ValueTree ScriptSliderPack::exportAsValueTree() const
{
    auto v = ScriptComponent::exportAsValueTree();

    // The base wrote the values buffer; the stored value is what it restores.
    const auto stored = ScriptComponent::getValue();

    // Arrays and objects are written as one line of JSON text behind the prefix "JSON", with up to
    // 15 decimals; an unset value is written as 0.0.
    if (stored.isObject() || stored.isArray())
        v.setProperty ("value", "JSON" + juce::JSON::toString (stored, true, 15), nullptr);
    else if (stored.isVoid() || stored.isUndefined())
        v.setProperty ("value", 0.0, nullptr);
    else
        v.setProperty ("value", stored, nullptr);

    v.setProperty ("data", getSliderPackData().toBase64(), nullptr);
    return v;
}

void ScriptSliderPack::restoreFromValueTree (const juce::ValueTree& v)
{
    ScriptComponent::restoreFromValueTree (v);
    // Runs after the base's restore, so the slider values in "data" have the last word.
    restoreDataFromPreset (v);
}

bool ScriptSliderPack::restoreDataFromPreset (const juce::ValueTree& control)
{
    // The pointer is null only when the property is missing, so an empty "data" still counts as
    // present and returns true.
    const auto* stored = control.getPropertyPointer ("data");
    auto& d = getSliderPackData();

    if (stored != nullptr)
    {
        const auto text = stored->toString();
        // The limit is in decoded bytes: 128 values of 4 bytes make 512. It is checked on the
        // text, before fromBase64() decodes anything.
        const auto why = Content::checkStoredDataSize (text, (size_t) maxSliders * sizeof (float));

        if (why.isNotEmpty())
        {
            if (auto* content = getParentContent())
                content->noteRestoreRefusal ("The slider pack \"" + getName().toString() + "\": " + why + " ("
                                             + juce::String (maxSliders) + " values); its values stay");
            return false;
        }

        d.fromBase64 (text);
    }

    // Sent even when there was no "data", so the view refreshes after either outcome except a
    // refusal.
    d.sendChangeMessage();
    return stored != nullptr;
}

juce::StringArray ScriptSliderPack::getOptionsFor (const juce::Identifier& id)
{
    if (id == getIdFor (StepSize))
        return { "0.01", "0.1", "1.0" };

    if (id != getIdFor (ProcessorId))
        return ScriptComponent::getOptionsFor (id);

    juce::StringArray ids;

    // The same search as in connectToModule(), so the ids offered are the ones it looks through.
    for (const auto& [processor, packProcessor] : ModuleLists::getModulesBelowOwnerSynth<SliderPackProcessor> (getProcessor()))
        ids.add (processor->getId());

    return ids;
}

void ScriptSliderPack::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                                 juce::NotificationType notify)
{
    const bool ownDataProperty = id == getIdFor (SliderAmount) || id == getIdFor (Min) || id == getIdFor (Max)
                              || id == getIdFor (StepSize) || id == getIdFor (FlashActive) || id == getIdFor (ShowValueOverlay);

    if (ownDataProperty)
    {
        // Returns before the base call, so while other data is connected the property isn't stored
        // either.
        if (isUsingOtherData())
            return;

        const auto number = finiteNumber (newValue);
        // setRange() takes start, end and step together, so the current range is read first and
        // the two unchanged parts are passed back in.
        const auto range = packData.getRange();

        // The two switches are handled before the number check because they convert any value to
        // bool.
        if (id == getIdFor (FlashActive))
        {
            packData.setFlashActive ((bool) newValue);
        }
        else if (id == getIdFor (ShowValueOverlay))
        {
            packData.setShowValueOverlay ((bool) newValue);
        }
        else if (! number.has_value())
        {
            reportScriptError (id.toString() + " must be a number");
            return;
        }
        else if (id == getIdFor (SliderAmount))
        {
            const int before = packData.getNumSliders();
            // The fraction is cut and the result clamped: 12.7 gives 12, 200 gives 128 and -5
            // gives 0.
            const int n = juce::jlimit (0, maxSliders, (int) *number);
            packData.setNumSliders (n);

            // Fills only the added sliders. Going from 16 to 20 writes 16 to 19; shrinking skips
            // the loop.
            for (int i = before; i < n; ++i)
                packData.setValue (i, defaultSliderValue, juce::dontSendNotification);
        }
        else if (id == getIdFor (Min))
        {
            // The end is pulled along so the range never inverts: with 0 to 1, a min of 2 gives 2
            // to 2, and a later max of 5 gives 2 to 5.
            packData.setRange (*number, juce::jmax (range.getEnd(), *number), packData.getStepSize());
        }
        else if (id == getIdFor (Max))
        {
            // A max below the start is raised to it: with 0 to 1, a max of -1 gives 0 to 0.
            packData.setRange (range.getStart(), juce::jmax (range.getStart(), *number), packData.getStepSize());
        }
        else
        {
            packData.setRange (range.getStart(), range.getEnd(), *number);
        }
    }
    else if (id == getIdFor (ProcessorId) || id == juce::Identifier ("ProcessorId"))
    {
        connectToModule (newValue.toString());
    }
    else if (id == getIdFor (SliderPackIndex))
    {
        // Stored before connecting, because connectToModule() reads the member. With no id yet
        // that call returns at once, and the index waits for the id.
        sliderPackIndex = ApiHelpers::toInt (newValue);
        connectToModule (connectedProcessorId);
    }
    else if (id == getIdFor (ParameterId))
    {
        return;
    }

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue, notify);
}

void ScriptSliderPack::connectToModule (const juce::String& moduleId)
{
    // An empty id or a single space means no choice was made; the current connection stays.
    if (moduleId.isEmpty() || moduleId == " ")
        return;

    // Remembered before the search, so a later change of SliderPackIndex tries the same module
    // again even if this attempt fails.
    connectedProcessorId = moduleId;
    auto* scriptProcessor = getProcessor();

    if (dynamic_cast<MidiProcessor*> (scriptProcessor) == nullptr)
        return;

    for (const auto& [processor, packProcessor] : ModuleLists::getModulesBelowOwnerSynth<SliderPackProcessor> (scriptProcessor))
    {
        if (processor->getId() != moduleId)
            continue;

        // The first module with the id decides. If it gives no pack for the index, the connection
        // becomes null, which the check below detects and reports, and the own data shows.
        setExistingData (packProcessor->getSliderPackData (sliderPackIndex));

        if (! isUsingOtherData())
            reportScriptError ("Slider Pack for " + moduleId + " with index " + juce::String (sliderPackIndex) + " wasn't found");

        return;
    }

    // Drops any earlier connection before reporting, so an unknown id shows the own sliders, not
    // the previous module's.
    setExistingData (nullptr);
    reportScriptError (moduleId + " was not found.");
}

void ScriptSliderPack::handleDefaultDeactivatedProperties()
{
    ScriptComponent::handleDefaultDeactivatedProperties();

    // Adding only absent ids keeps the list free of duplicates if this runs again.
    for (auto index : { MacroControl, ParameterId, LinkedTo, IsMetaParameter, IsPluginParameter, PluginParameterName })
        deactivatedProperties.addIfNotAlreadyThere (getIdFor (index));
}

} // namespace orva::ScriptingApi
