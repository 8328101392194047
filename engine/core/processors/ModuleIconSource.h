#pragma once

#include <functional>

#include <juce_graphics/juce_graphics.h>

namespace orva {

/** The icons of module kinds, by name ("midi", "envelope", ...). The engine
    draws none: the interface library registers the source at start-up,
    before any engine is built (orva::composeEngineLibraries()); without one
    every icon is an empty path. Any thread but the audio thread (building a
    path allocates).
*/
struct ModuleIconSource
{
    using Source = std::function<juce::Path (const juce::String& name)>;

    /** Replaces the source; before any engine exists. */
    static void set (Source source);

    /** The icon of that name, or an empty path. */
    static juce::Path get (const juce::String& name);
};

} // namespace orva
