#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "ov_core/MainController.h"

namespace orva {

/** Base of every module of the module tree: identity, voices, the live flag
    and preparation. Code that acts on a processor later holds a
    juce::WeakReference<Processor> and skips a processor that is gone.
*/
class Processor : public ControlledObject
{
public:
    Processor (MainController* mc, const juce::String& id, int numVoices);
    ~Processor() override;

    const juce::String& getId() const noexcept { return id; }
    int getVoiceAmount() const noexcept { return voiceAmount; }

    /** Stores the sample rate and block size. Not on the audio thread. */
    virtual void prepareToPlay (double newSampleRate, int blockSize);

    double getSampleRate() const noexcept { return sampleRate; }
    int getLargestBlockSize() const noexcept { return largestBlockSize; }

    /** Marks the module as part of the rendered tree (true) or not. */
    virtual void setIsOnAir (bool isBeingRendered) noexcept { onAir = isBeingRendered; }
    bool isOnAir() const noexcept { return onAir; }

private:
    juce::String id;
    const int voiceAmount;
    double sampleRate = -1.0;
    int largestBlockSize = -1;
    bool onAir = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Processor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace orva
