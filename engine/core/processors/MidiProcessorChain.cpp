/*
 * Runs a block's events through an ordered list of MIDI processors and edits that list while it
 * may be playing. processEventBuffer() drives the block: start calls, the whole-buffer pass,
 * events held back from the last block, the walk over the rest, then the exchange with the future
 * buffer. The walk and the release of held events both end in processFrom(), which applies the
 * bypass and ignore rules. The handler's add() and remove() change the lists under two locks when
 * the chain is live, so a processor is prepared before it goes in and deleted after it is out.
 */
#include "engine/core/processors/MidiProcessorChain.h"

#include "engine/core/threads/LockHelpers.h"

namespace orva {

// The handler receives a chain that is still under construction, so its constructor may store the
// pointer but must not call through it. Without an owner the chain has no owner synth.
MidiProcessorChain::MidiProcessorChain (MainController* mc, const juce::String& id, Processor* owner)
    : MidiProcessor (mc, id),
      factoryType (std::make_unique<MidiProcessorFactoryType> (owner)),
      parentProcessor (owner),
      handler (this)
{
    MidiProcessor::setOwnerSynth (owner != nullptr ? owner->getAsSoundGenerator() : nullptr);
    setEditorState (Processor::Visible, false);
}

MidiProcessorChain::~MidiProcessorChain()
{
    handler.clearAsync();
    // The weak references go before the objects they point at; clearing the owned array deletes
    // the processors.
    wholeBufferProcessors.clear();
    processors.clear();
}

void MidiProcessorChain::setFactoryType (FactoryType* newType)
{
    // The chain owns its factory. Resetting the pointer to the factory it already holds would
    // delete that factory and leave a dangling pointer, hence the comparison.
    if (newType != factoryType.get())
        factoryType.reset (newType);
}

void MidiProcessorChain::prepareToPlay (double sampleRate, int blockSize)
{
    // Stores the two values that the handler's add() reads to prepare processors that join later.
    Processor::prepareToPlay (sampleRate, blockSize);

    for (auto* p : processors)
        p->prepareToPlay (sampleRate, blockSize);
}

void MidiProcessorChain::processOrvaEvent (OrvaEvent& e) noexcept
{
    processFrom (0, e);
}

void MidiProcessorChain::processFrom (int firstProcessor, OrvaEvent& e) noexcept
{
    if (isBypassed())
    {
        // With the chain bypassed a timer event has no receiver, so it is marked as ignored; other
        // events pass through unchanged.
        if (e.isTimerEvent())
            e.ignoreEvent (true);

        return;
    }

    // The count is read again after every processor.
    for (int i = juce::jmax (0, firstProcessor); i < processors.size(); ++i)
    {
        auto* p = processors.getUnchecked (i);

        if (p->isBypassed())
        {
            // The timer of a bypassed processor reaches nobody.
            if (e.isTimerEvent() && e.getChannel() == p->getTimerSlotIndex())
                e.ignoreEvent (true);
        }
        else if (! e.isIgnored())
        {
            p->processOrvaEvent (e);
        }
    }
}

void MidiProcessorChain::processEventBuffer (OrvaEventBuffer& buffer, int numSamples) noexcept
{
    for (auto* p : processors)
        p->startBlock (numSamples);

    for (const auto& ref : wholeBufferProcessors)
    {
        auto* p = ref.get();

        if (p == nullptr)
            continue;

        p->preprocessBuffer (buffer, numSamples);

        // The synth's raster, for the events of this block only: an event that
        // belongs to a later block keeps its time until its block comes.
        for (auto& e : buffer)
        {
            const int t = e.getTimeStamp();

            if (t >= numSamples)
                continue;

            // Rounds to the nearest multiple of 8, with a remainder of 4 going down: 12 becomes 8
            // and 13 becomes 16. In a block of 16 samples that 16 would lie outside, so it is
            // taken back to 8.
            const int remainder = t % 8;
            int aligned = t - remainder + (remainder > 4 ? 8 : 0);

            if (aligned >= numSamples)
                aligned -= 8;

            e.setTimeStamp (juce::jmax (0, aligned));
        }
    }

    // The events a processor held back in the last block come first, in
    // their order, at the block's start, from that processor on.
    int numReleased = 0;

    for (int k = 0; k < processors.size(); ++k)
    {
        auto* held = processors.getUnchecked (k)->getHeldEvents();

        if (held == nullptr || held->isEmpty())
            continue;

        // Copied out and cleared before the walk, so that the processor can hold events again
        // while its old ones run.
        releasedEvents.copyFrom (*held);
        held->clear();

        for (int j = 0; j < releasedEvents.getNumUsed(); ++j)
        {
            auto e = releasedEvents.getEvent (j);
            // processFrom() skips events that carry the ignored flag, so it has to go before the
            // event can run.
            e.ignoreEvent (false);
            e.setTimeStamp (0);
            processFrom (k, e);

            // The counter is both insert position and total: three released events land at 0, 1
            // and 2, and the walk below starts at 3, so they do not run twice.
            if (! e.isIgnored())
                buffer.insertEventAt (e, numReleased++);
        }
    }

    if (buffer.isEmpty() && futureEventBuffer.isEmpty())
        return;

    // Processors may add events while the walk runs; the released ones ran.
    for (int i = numReleased; i < buffer.getNumUsed(); ++i)
    {
        auto* e = buffer.getEventPtr (i);

        if (e == nullptr || e->isIgnored())
            continue;

        processOrvaEvent (*e);
    }

    // The processors may have added events or changed times during the walk, so the order is
    // restored before events change buffers.
    buffer.sortByTimestamp();
    futureEventBuffer.sortByTimestamp();

    if (! futureEventBuffer.isEmpty())
        futureEventBuffer.moveEventsBelow (buffer, numSamples);

    // The subtraction comes last, so that it also covers the events moved out just now. With a
    // block of 512 samples an event at 600 leaves the buffer and waits with the time 88.
    buffer.moveEventsAbove (futureEventBuffer, numSamples);
    futureEventBuffer.subtractFromTimeStamps (numSamples);
}

bool MidiProcessorChain::setFutureEventTimestamp (uint16_t eventId, int timestamp) noexcept
{
    for (auto& e : futureEventBuffer)
    {
        if (e.getEventId() == eventId)
        {
            // The new time may break the order of the waiting events; processEventBuffer() sorts
            // them before it takes the due ones out.
            e.setTimeStamp (juce::jlimit (0, OrvaEvent::maxWrittenTimeStamp, timestamp));
            return true;
        }
    }

    return false;
}

//==============================================================================
MidiProcessorChain::MidiProcessorChainHandler::MidiProcessorChainHandler (MidiProcessorChain* chainToHandle)
    : chain (chainToHandle)
{
}

void MidiProcessorChain::MidiProcessorChainHandler::add (Processor* newProcessor, Processor* insertBefore)
{
    auto* p = dynamic_cast<MidiProcessor*> (newProcessor);

    if (p == nullptr)
    {
        // Only MIDI processors belong here; the chain was handed this one, so it goes.
        jassertfalse;
        juce::Logger::writeToLog ("A MIDI processor chain was given a module that is not a MIDI processor: deleted");
        delete newProcessor;
        return;
    }

    // A null insertBefore, or one from elsewhere, gives -1, which appends the processor below.
    int targetIndex = chain->processors.indexOf (dynamic_cast<MidiProcessor*> (insertBefore));

    // Done before the locks are taken, so the audio thread does not wait for it. A rate of 0 means
    // that the chain is not prepared yet; its own prepareToPlay() reaches the processor then.
    if (chain->getSampleRate() > 0.0)
        p->prepareToPlay (chain->getSampleRate(), chain->getLargestBlockSize());

    p->setParentProcessor (chain);

    {
        auto* mc = chain->getEngine();
        const bool useLocks = chain->isLive();

        LockHelpers::SafeLock itLock (mc, LockHelpers::IteratorLock, useLocks);
        LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock, useLocks);

        p->setLive (chain->isLive());
        p->chain = chain;

        auto& list = chain->processors;

        // The index was looked up before the locks, so it is checked against the list once more
        // here.
        if (targetIndex < 0 || targetIndex >= list.size())
            targetIndex = list.size();

        list.insert (targetIndex, p);

        if (p->processesWholeBuffer())
        {
            // Towards the front: swap with every ordinary processor, jump over
            // the whole-buffer ones.
            int position = targetIndex;

            // With W1, A, B in the list and a whole-buffer W2 appended at 3, B moves to 3 and A to
            // 2, which leaves W1, W2, A, B.
            for (int k = position - 1; k >= 0; --k)
            {
                if (! list.getUnchecked (k)->processesWholeBuffer())
                {
                    list.swap (k, position);
                    position = k;
                }
            }

            bool listed = false;

            for (const auto& ref : chain->wholeBufferProcessors)
                listed = listed || ref.get() == p;

            if (! listed)
                chain->wholeBufferProcessors.add (p);
        }
    }

    // Sent after the locks are released, so listeners do not run while the audio thread waits.
    notifyListeners (Added, newProcessor);
}

void MidiProcessorChain::MidiProcessorChainHandler::remove (Processor* processor, bool deleteProcessor)
{
    auto* p = dynamic_cast<MidiProcessor*> (processor);

    // A processor of another chain is neither taken out nor deleted here.
    if (p == nullptr || ! chain->processors.contains (p))
        return;

    // Listeners hear of the removal while the processor is still alive and in the list.
    notifyListeners (Removed, processor);

    {
        auto* mc = chain->getEngine();
        const bool useLocks = chain->isLive();

        LockHelpers::SafeLock itLock (mc, LockHelpers::IteratorLock, useLocks);
        LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock, useLocks);

        p->setLive (false);

        auto& wholeBuffer = chain->wholeBufferProcessors;

        // Runs backwards because a removal shifts the entries behind it.
        for (int i = wholeBuffer.size(); --i >= 0;)
            if (wholeBuffer.getReference (i).get() == p)
                wholeBuffer.remove (i);

        // Takes the processor out without deleting it. The deletion follows once the locks are
        // released, so the destructor does not hold up rendering; with deleteProcessor false the
        // object is left to the caller.
        chain->processors.removeObject (p, false);
        p->chain = nullptr;
    }

    if (deleteProcessor)
        delete p;
}

Processor* MidiProcessorChain::MidiProcessorChainHandler::getProcessor (int index)
{
    return juce::isPositiveAndBelow (index, chain->processors.size()) ? chain->processors.getUnchecked (index) : nullptr;
}

const Processor* MidiProcessorChain::MidiProcessorChainHandler::getProcessor (int index) const
{
    return juce::isPositiveAndBelow (index, chain->processors.size()) ? chain->processors.getUnchecked (index) : nullptr;
}

int MidiProcessorChain::MidiProcessorChainHandler::getNumProcessors() const
{
    return chain->processors.size();
}

void MidiProcessorChain::MidiProcessorChainHandler::clear()
{
    notifyListeners (Cleared, nullptr);

    chain->wholeBufferProcessors.clear();
    chain->processors.clear (true);
}

} // namespace orva
