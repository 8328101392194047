/*
 * Handles the base module's set-up and its list of delete listeners, which are held weakly so that
 * one deleted without unregistering is skipped.
 */
#include "ov_core/Processor.h"

namespace orva {

Processor::Processor (MainController* mc, const juce::String& idToUse, int numVoices)
    : ControlledObject (mc), id (idToUse), voiceAmount (numVoices)
{
    // The anchor exists before any thread builds a weak reference to the processor.
    juce::WeakReference<Processor> anchor (this);
    enablePooledUpdate (mc->getGlobalUIUpdater());
}

Processor::~Processor()
{
    masterReference.clear();
}

void Processor::prepareToPlay (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate;
    largestBlockSize = blockSize;
}

void Processor::addDeleteListener (DeleteListener* l)
{
    for (auto& existing : deleteListeners)
        if (existing.get() == l)
            return;

    deleteListeners.add (l);
}

void Processor::removeDeleteListener (DeleteListener* l)
{
    // Going backwards keeps the indices still to be visited valid after a removal.
    for (int i = deleteListeners.size(); --i >= 0;)
        if (deleteListeners.getReference (i).get() == l)
            deleteListeners.remove (i);
}

void Processor::notifyDeleteListeners()
{
    for (int i = deleteListeners.size(); --i >= 0;)
    {
        // Array's operator[] returns an empty reference past the end, so a callback may unregister
        // listeners and shrink the list below i during the walk.
        const auto ref = deleteListeners[i];

        if (auto* l = ref.get())
            l->processorDeleted (this);
    }
}

} // namespace orva
