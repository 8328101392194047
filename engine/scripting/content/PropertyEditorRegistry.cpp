// The editor kind of every declared component property.

#include "engine/scripting/content/PropertyEditorRegistry.h"

namespace orva
{

namespace
{
// Holds one identifier list per kind. ranges[i] belongs to ids[SliderEditor][i], so the two must
// grow together under the lock.
struct Registry
{
    juce::CriticalSection lock;
    juce::Array<juce::Identifier> ids[numPropertyEditorKinds];
    juce::Array<PropertyEditorRegistry::Range> ranges; // beside ids[SliderEditor]
};

// A local static is built on first use, and the language makes that safe when several threads
// arrive at once.
Registry& getRegistry()
{
    static Registry registry;
    return registry;
}

bool isListedKind (int kind) noexcept
{
    return juce::isPositiveAndBelow (kind, (int) numPropertyEditorKinds) && kind != NoEditor;
}
} // namespace

void PropertyEditorRegistry::registerProperty (int kind, const juce::Identifier& id, double minimum, double maximum, double interval)
{
    if (! isListedKind (kind))
        return;

    auto& r = getRegistry();
    const juce::ScopedLock sl (r.lock);
    auto& list = r.ids[kind];
    list.addIfNotAlreadyThere (id);

    if (kind != SliderEditor)
        return;

    // A new identifier's index equals the size of ranges, so its range is appended. Registering a,
    // b, then a again finds index 0, below the size 2, and replaces the range of a.
    const int index = list.indexOf (id);
    const Range range { minimum, maximum, interval };

    if (index < r.ranges.size())
        r.ranges.set (index, range);
    else
        r.ranges.add (range);
}

juce::Array<juce::Identifier> PropertyEditorRegistry::getProperties (int kind)
{
    if (! isListedKind (kind))
        return {};

    auto& r = getRegistry();
    const juce::ScopedLock sl (r.lock);
    // The copy is made before the lock is released, so callers can iterate it freely.
    return r.ids[kind];
}

bool PropertyEditorRegistry::getRange (const juce::Identifier& id, Range& range)
{
    auto& r = getRegistry();
    const juce::ScopedLock sl (r.lock);
    const int index = r.ids[SliderEditor].indexOf (id);

    // An unknown identifier has index -1 and leaves the caller's range untouched.
    if (! juce::isPositiveAndBelow (index, r.ranges.size()))
        return false;

    range = r.ranges.getReference (index);
    return true;
}

} // namespace orva
