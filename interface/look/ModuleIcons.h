#pragma once

#include <juce_graphics/juce_graphics.h>

#include "interface/paths/PathFactory.h"

namespace orva
{

/** The icons that chain bars and module editors draw next to a module:
    "midi", "gain", "pitch", "fx", "sample-start", "group-fade", "speaker",
    "master-effects", "script", "polyphonic-effects", "voice-start-modulator",
    "time-variant-modulator" and "envelope".

    Message thread (like every path factory).
*/
class ChainBarPathFactory : public PathFactory
{
public:
    ChainBarPathFactory() = default;
    ~ChainBarPathFactory() override;

    /** "Processor Icons". */
    juce::String getId() const override;

    /** The icon of that name (normalised first), or an empty path with the
        non-zero winding rule. Registers all 13 names on every call. */
    juce::Path createPath (const juce::String& name) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainBarPathFactory)
};

/** The icons that module kinds read directly, without a factory. Any thread
    but the audio thread (building a path allocates). */
struct ModuleIcons
{
    /** The "midi" icon of MIDI processors and their chain. */
    static juce::Path getMidiProcessorIcon();

    /** The "master-effects" icon. */
    static juce::Path getMasterEffectIcon();

    /** The "polyphonic-effects" icon. */
    static juce::Path getPolyphonicEffectIcon();

    /** The icon of monophonic effects (not one of the factory's names). */
    static juce::Path getMonophonicEffectIcon();
};

} // namespace orva
