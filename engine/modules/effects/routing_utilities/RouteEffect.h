#pragma once

#include "engine/core/effects/EffectProcessor.h"

namespace orva {

/** A master effect ("RouteFX") that adds channels of its synth's
    multi-channel signal to other channels, following the send connections of
    its routing matrix, to build auxiliary signal paths. Channels are sent in
    ascending order, so a channel that received a send passes it on with its
    own. It never fades in or out.
*/
class RouteEffect : public MasterEffectProcessor
{
public:
    RouteEffect (MainController* mc, const juce::String& id);
    ~RouteEffect() override;

    static juce::Identifier getClassType() { return "RouteFX"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Routing Matrix"; }
    juce::String getDescription() const override
    {
        return "A signal chain tool that allows to duplicate and send the signal to other channels to build AUX signal paths.";
    }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    float readAttribute (int) const override { return 1.0f; }
    void applyAttribute (int, float) override {}


    bool hasTail() const override { return false; }
    void voicesKilled() noexcept override {}

    bool isFadingOut() const noexcept override { return false; }
    void setSoftBypass (bool, bool) noexcept override {}
    void updateSoftBypass() noexcept override {}

    void applyEffect (juce::AudioSampleBuffer&, int, int) noexcept override {}

    /** Adds every sent channel to its send channel over the whole block. Audio thread. */
    void renderWholeBuffer (juce::AudioSampleBuffer& buffer) noexcept override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RouteEffect)
};

//==============================================================================
/** A master effect ("EmptyFX") that does nothing: the placeholder of an
    effect slot while no effect is loaded.
*/
class EmptyFX : public MasterEffectProcessor
{
public:
    EmptyFX (MainController* mc, const juce::String& id);
    ~EmptyFX() override;

    static juce::Identifier getClassType() { return "EmptyFX"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Empty"; }
    juce::String getDescription() const override { return "A simple effect that does nothing."; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}


    bool hasTail() const override { return false; }
    void voicesKilled() noexcept override {}

    bool isFadingOut() const noexcept override { return false; }
    void setSoftBypass (bool, bool) noexcept override {}
    void updateSoftBypass() noexcept override {}

    void applyEffect (juce::AudioSampleBuffer&, int, int) noexcept override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmptyFX)
};

} // namespace orva
