#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "ov_core/RoutableProcessor.h"

namespace orva {

class MainController;
class OrvaEventBuffer;

/** The sound generator that holds other sound generators; the root of every
    module tree is one ("Master Chain").

    Renders its children into the output block it is given; the render entry of
    the main controller calls renderNextBlockWithModulators() once per engine
    block on the audio thread.
*/
class ModulatorSynthChain : public RoutableProcessor
{
public:
    ModulatorSynthChain (MainController* mc, const juce::String& id, int numVoices);
    ~ModulatorSynthChain() override;

    const juce::String& getId() const noexcept { return id; }
    MainController* getMainController() const noexcept { return mainController; }
    int getVoiceAmount() const noexcept { return voiceAmount; }

    /** Prepares the chain. Not on the audio thread. */
    virtual void prepareToPlay (double newSampleRate, int blockSize);

    /** Renders one block; output channels are added to, never cleared. Audio thread. */
    virtual void renderNextBlockWithModulators (juce::AudioSampleBuffer& output,
                                                const OrvaEventBuffer& events);

    /** Marks the tree as rendering (true) or not (false). */
    virtual void setIsOnAir (bool isBeingRendered) noexcept { onAir = isBeingRendered; }
    bool isOnAir() const noexcept { return onAir; }

    virtual int getNumActiveVoices() const noexcept { return 0; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getLargestBlockSize() const noexcept { return largestBlockSize; }

private:
    MainController* mainController;
    const juce::String id;
    const int voiceAmount;
    double sampleRate = -1.0;
    int largestBlockSize = -1;
    bool onAir = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorSynthChain)
};

} // namespace orva
