// Values held by the engine's stores: replaced and dropped without deep recursion.

#include "engine/scripting/interpreter/ScriptHeldValue.h"

#include "engine/scripting/interpreter/RootObject.h"
#include "engine/scripting/interpreter/ScriptValueRelease.h"

namespace orva
{

void HeldVar::replace (juce::var&& newValue)
{
    // a number or text, or the same container again: nothing to walk (the
    // swap leaves the old value to the caller's temporary)
    if (! value.isObject() || ScriptValueRelease::isSameContainer (value, newValue))
    {
        value = std::move (newValue);
        return;
    }

    juce::var old (std::move (value));
    value = std::move (newValue);

    // a = [a] keeps the old value: nothing is freed
    if (! ScriptValueRelease::holdsNear (value, old))
        dropHeldValue (old, &value);
}

void HeldVar::dropHeldValue (juce::var& old, const juce::var* stillHeld) noexcept
{
    if (auto* root = OrvaJavascriptEngine::RootObject::getRunningRoot())
    {
        root->letGoObject (old, stillHeld);
        return;
    }

    if (ScriptValueRelease::letGo (old, stillHeld))
        return;

    // no engine runs on this thread to keep a value that leads back to
    // itself: its cycles are broken and it is freed now
    try
    {
        std::vector<juce::var> values;
        values.push_back (std::move (old));
        ScriptValueRelease::release (values);
    }
    catch (const std::exception&)
    {
    }

    old = juce::var();
}

//==============================================================================
const juce::var& HeldVarTable::operator[] (const juce::Identifier& name) const noexcept
{
    static const juce::var none;
    const auto i = indexOf (name);
    return i >= 0 ? getValueAt (i) : none;
}

void HeldVarTable::set (const juce::Identifier& name, const juce::var& newValue)
{
    set (name, juce::var (newValue));
}

void HeldVarTable::set (const juce::Identifier& name, juce::var&& newValue)
{
    const auto i = indexOf (name);

    if (i >= 0)
        entries[(size_t) i].value = std::move (newValue);
    else
        entries.push_back ({ name, HeldVar (std::move (newValue)) });
}

} // namespace orva
