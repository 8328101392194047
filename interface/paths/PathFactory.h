#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orva
{

/** Base of every named icon set: buttons, panels and the documentation ask a
    set for the shape of a name. A requested name is normalised the way
    documentation links are ("Low Pass" matches "low-pass"); a name that the
    set doesn't hold gives an empty path. The set keeps the list of the names
    it knows, filled as it is asked.

    Message thread.
*/
class PathFactory
{
public:
    /** One icon: its name in normal form and its path in the framework's
        binary path format (juce::Path::loadPathFromData). */
    struct Icon
    {
        const char* name;
        const void* data;
        size_t numBytes;
    };

    PathFactory() = default;

    /** The set's id, e.g. "Pool Table Icons". */
    virtual juce::String getId() const = 0;

    virtual ~PathFactory();

    /** The icon of that name, or an empty path. */
    virtual juce::Path createPath (const juce::String& name) = 0;

    /** The names this set has registered so far, each once, in order. */
    const juce::StringArray& getIdList() const noexcept { return ids; }

    /** The normal form of a name: text starting with "http" unchanged;
        otherwise backslashes become slashes, leading digits and spaces and
        the characters "()[]" are dropped, a number segment "/12 " becomes
        "/", the characters "():,;?" are removed, a trailing "/" is cut off,
        ".md" is removed, spaces become '-' and everything is lower case. */
    static juce::String normaliseName (const juce::String& name);

protected:
    /** Adds a name to the id list unless it is there. */
    void addToIdList (const juce::String& id);

    /** The usual createPath(): normalises the request, registers every icon
        name in order, and loads the path of the one that matches. */
    juce::Path createPathFromIcons (const juce::String& requestedName, const Icon* icons, int numIcons);

private:
    juce::StringArray ids;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PathFactory)
};

} // namespace orva
