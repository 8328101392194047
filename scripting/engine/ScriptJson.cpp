// JSON text of script values that refuses cyclic and too deeply nested data.

#include "scripting/engine/ScriptJson.h"

namespace orva
{

namespace script_json_detail
{
/** Walks the objects and arrays below the value, keeping the ones on the
    current path, and throws when the path meets itself or grows too long. */
struct CycleCheck
{
    explicit CycleCheck (const juce::String& v) : verb (v) {}

    void visit (const juce::var& v)
    {
        const void* container = v.getArray() != nullptr ? static_cast<const void*> (v.getArray())
                                                        : static_cast<const void*> (v.getDynamicObject());

        if (container == nullptr)
            return;

        if (path.contains (container))
            throw juce::String ("Can't " + verb + " an object that contains itself");

        if (path.size() >= ScriptJson::maxNesting)
            throw juce::String ("Can't " + verb + " an object nested deeper than " + juce::String (ScriptJson::maxNesting) + " levels");

        path.add (container);

        if (auto* array = v.getArray())
        {
            for (auto& element : *array)
                visit (element);
        }
        else
        {
            for (auto& property : v.getDynamicObject()->getProperties())
                visit (property.value);
        }

        path.removeLast();
    }

    juce::String verb;
    juce::Array<const void*> path;
};
} // namespace script_json_detail

juce::String ScriptJson::toText (const juce::var& value, bool allOnOneLine, int maximumDecimalPlaces)
{
    checkNesting (value, "convert");
    return juce::JSON::toString (value, allOnOneLine, maximumDecimalPlaces);
}

void ScriptJson::checkNesting (const juce::var& value, const juce::String& verb)
{
    script_json_detail::CycleCheck check (verb);
    check.visit (value);
}

} // namespace orva
