/*
 * Keeps one process-wide icon function in a function-local static, which set() replaces and get()
 * calls, with an empty path while none is set.
 */
#include "engine/core/processors/ModuleIconSource.h"

namespace orva {

namespace {
ModuleIconSource::Source& getSource()
{
    static ModuleIconSource::Source source;
    return source;
}
} // namespace

void ModuleIconSource::set (Source source)
{
    getSource() = std::move (source);
}

juce::Path ModuleIconSource::get (const juce::String& name)
{
    if (const auto& source = getSource())
        return source (name);

    return {};
}

} // namespace orva
