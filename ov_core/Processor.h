#pragma once

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>

#include "ov_core/Dispatchable.h"
#include "ov_core/MainController.h"

namespace orva {

/** Base of every module of the module tree: identity, voices, the live flag
    and preparation. Code that acts on a processor later holds a
    juce::WeakReference<Processor> and skips a processor that is gone. Its change
    messages are pooled by the main controller's UI updater.
*/
class Processor : public SafeChangeBroadcaster,
                  public ControlledObject,
                  public Dispatchable
{
public:
    /** Told before the processor is deleted and when its children changed. */
    class DeleteListener
    {
    public:
        virtual ~DeleteListener() { masterReference.clear(); }
        virtual void processorDeleted (Processor* deletedProcessor) = 0;
        virtual void childListChanged (bool wasAdded) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (DeleteListener)
    };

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

    /** Marks the processor as about to be deleted: deferred calls for it are
        cancelled from now on. Any thread.
    */
    void setIsWaitingForDeletion() noexcept { waitingForDeletion.store (true); }
    bool isWaitingForDeletion() const noexcept { return waitingForDeletion.load(); }

    /** Adds a listener unless it is already there. Message thread. */
    void addDeleteListener (DeleteListener* l);

    /** Removes every entry of the listener. Message thread. */
    void removeDeleteListener (DeleteListener* l);

    /** Tells the delete listeners, last registered first, that this processor goes. */
    void notifyDeleteListeners();

private:
    juce::String id;
    const int voiceAmount;
    double sampleRate = -1.0;
    int largestBlockSize = -1;
    bool onAir = false;
    std::atomic<bool> waitingForDeletion { false };
    juce::Array<juce::WeakReference<DeleteListener>> deleteListeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Processor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace orva
