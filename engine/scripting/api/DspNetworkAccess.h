#pragma once

#include <juce_core/juce_core.h>

namespace orva
{

/** What the Engine object reaches of a script processor that holds node
    networks; the script processors implement it. Not the audio thread. */
class DspNetworkAccess
{
public:
    virtual ~DspNetworkAccess() = default;

    /** The held network of that id, else a new one, which becomes the
        active one; its script object. */
    virtual juce::var getOrCreateNetworkForScript (const juce::String& id) = 0;

    /** The held network of that id as a script object, or void. */
    virtual juce::var findNetworkForScript (const juce::String& id) = 0;
};

} // namespace orva
