#pragma once

#include "engine/scripting/interpreter/ApiClass.h"

namespace orva
{
class Processor;
class Modulation;
}

namespace orva::ScriptingApi
{

/** "Modulator": lets the script of a scripted modulator change its own
    modulator's intensity and bypass state. Made by the scripted modulators
    for their interpreters. Both methods may run on any thread and never
    wait: the intensity is a plain store, and a bypass set from an audio
    callback is applied on the message thread. A modulator that is gone is
    left alone.
*/
class ModulatorApi : public ApiClass
{
public:
    /** The modulator must be a Modulation (every modulator is). */
    explicit ModulatorApi (Processor* modulator);
    ~ModulatorApi() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    /** The modulator's intensity (limited to its mode's range; a value that is
        not finite is refused); the intensity it applies ramps to it over the
        modulation's smoothing steps, or jumps with none. */
    void setIntensity (float newIntensity);

    /** Bypasses the modulator, without a change notification; from the audio
        thread it takes effect on the message thread's next turn. */
    void setBypassed (bool shouldBeBypassed);

private:
    juce::WeakReference<Processor> modulator;
    Modulation* const modulation;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorApi)
};

} // namespace orva::ScriptingApi
