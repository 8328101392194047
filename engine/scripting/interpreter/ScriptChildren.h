#pragma once

// The values an array or object holds, read in place: the walks over script
// data look the container up once, not once per element.

#include <juce_core/juce_core.h>

namespace orva
{

struct ScriptChildren
{
    ScriptChildren() = default;

    /** An array's elements, else the properties of the object (none when it is null). */
    ScriptChildren (const juce::var& v, juce::DynamicObject* object) noexcept
    {
        if (auto* array = v.getArray())
        {
            elements = array->begin();
            size = array->size();
        }
        else if (object != nullptr)
        {
            properties = &object->getProperties();
            size = properties->size();
        }
    }

    const juce::var& operator[] (int index) const noexcept
    {
        return elements != nullptr ? elements[index] : *properties->getVarPointerAt (index);
    }

    const juce::var* elements = nullptr;
    juce::NamedValueSet* properties = nullptr;
    int size = 0;
};

} // namespace orva
