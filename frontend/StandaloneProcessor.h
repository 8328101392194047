#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

namespace orva {

class FrontendProcessor;

/** The program's holder of the engine: owns the audio device manager, the
    audio processor player and the frontend processor, builds the processor
    from the embedded instrument and opens the audio device from the stored
    device settings (or the default devices).

    Construct and destroy on the message thread.
*/
class StandaloneProcessor
{
public:
    StandaloneProcessor();

    /** Disconnects the player, closes the device, then deletes the player, the
        processor and the device manager, in this order. */
    ~StandaloneProcessor();

    FrontendProcessor* getCurrentProcessor() const noexcept { return wrappedProcessor.get(); }
    juce::AudioDeviceManager* getDeviceManager() const noexcept { return deviceManager.get(); }
    juce::AudioProcessorPlayer* getPlayer() const noexcept { return callback.get(); }

    /** The factor the window multiplies the editor's size by; always 1. */
    float getScaleFactor() const noexcept { return scaleFactor; }

private:
    std::unique_ptr<FrontendProcessor> wrappedProcessor;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    std::unique_ptr<juce::AudioProcessorPlayer> callback;
    std::unique_ptr<juce::XmlElement> deviceData;
    float scaleFactor = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneProcessor)
};

} // namespace orva
