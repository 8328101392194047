#pragma once

#include <juce_events/juce_events.h>

#include "engine/core/services/WeakListenerList.h"

namespace orva {

class Processor;

/** Tells module panels that a module changed (bypass, tree cleared); the
    last change sent before a delivery is delivered on the message thread.
*/
class ProcessorChangeHandler : private juce::AsyncUpdater
{
public:
    enum EventType
    {
        TreeCleared = 3,
        ProcessorBypassed = 4,
        NoChange = 6
    };

    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }
        virtual void onModuleChanged (Processor* changed, int eventType) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    ProcessorChangeHandler();
    ~ProcessorChangeHandler() override;

    /** Stores the change (replacing an undelivered one) and posts its delivery. Any thread but the audio thread. */
    void sendProcessorChangeMessage (Processor* changed, int eventType);

    void addProcessorChangeListener (Listener* l);
    void removeProcessorChangeListener (Listener* l);

private:
    void handleAsyncUpdate() override;

    juce::SpinLock changeLock;
    juce::WeakReference<Processor> changedProcessor;
    int eventType = NoChange;
    WeakListenerList<Listener, juce::CriticalSection> listeners;

    JUCE_DECLARE_NON_COPYABLE (ProcessorChangeHandler)
};

} // namespace orva
