// JSON text of script values that refuses cyclic, too deeply nested and too
// large data.

#include "engine/scripting/interpreter/ScriptJson.h"

#include "engine/scripting/interpreter/ScriptChildren.h"
#include "engine/scripting/interpreter/ScriptNodes.h"

#include <unordered_map>
#include <vector>

namespace orva
{

namespace script_json_detail
{
/** The array or object a value holds, or null. */
const void* containerOf (const juce::var& v) noexcept
{
    if (auto* array = v.getArray())
        return array;

    return v.getDynamicObject();
}

/** Walks the objects and arrays below the value once each (without recursion),
    and throws when a path meets itself, grows too long, or when the values
    written out in full (a shared part once per place) would be too many. */
struct CycleCheck
{
    explicit CycleCheck (const juce::String& v) : verb (v) {}

    void check (const juce::var& value)
    {
        const auto* top = containerOf (value);

        if (top == nullptr)
            return;

        enter (value, top);

        while (! path.empty())
        {
            auto& frame = path.back();

            if (frame.next == frame.children.size)
            {
                const auto size = frame.size;
                sizes[frame.container] = size;
                path.pop_back();

                if (path.empty())
                    break;

                add (path.back(), size);
                continue;
            }

            const auto& child = frame.children[frame.next++];
            Root::chargeRunningBudget (1);

            const auto* container = containerOf (child);

            if (container == nullptr)
            {
                add (frame, 1);
                continue;
            }

            const auto known = sizes.find (container);

            if (known == sizes.end())
            {
                enter (child, container);
                continue;
            }

            if (known->second == onPath)
                throw juce::String ("Can't " + verb + " an object that contains itself");

            add (frame, known->second);
        }
    }

    static constexpr juce::uint64 onPath = ~(juce::uint64) 0;

    struct Frame
    {
        ScriptChildren children;
        const void* container;
        int next;
        juce::uint64 size;
    };

    void enter (const juce::var& value, const void* container)
    {
        if ((int) path.size() >= ScriptJson::maxNesting)
            throw juce::String ("Can't " + verb + " an object nested deeper than " + juce::String (ScriptJson::maxNesting) + " levels");

        sizes[container] = onPath;
        path.push_back ({ ScriptChildren (value, value.getDynamicObject()), container, 0, 1 });
    }

    void add (Frame& frame, juce::uint64 size)
    {
        frame.size += size;

        if (frame.size > (juce::uint64) ScriptJson::maxValues)
            throw juce::String ("Can't " + verb + " an object of more than " + juce::String (ScriptJson::maxValues) + " values");
    }

    juce::String verb;
    std::vector<Frame> path;

    /** The values below each container met, counted in full; onPath while it is walked. */
    std::unordered_map<const void*, juce::uint64> sizes;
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
    check.check (value);
}

} // namespace orva
