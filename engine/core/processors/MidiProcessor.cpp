/*
 * Supplies the defaults of a MIDI module and passes its scheduling calls to the chain that holds
 * it, whose future buffer does the storing.
 */
#include "engine/core/processors/MidiProcessor.h"

#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/processors/ModuleIconSource.h"

namespace orva {

MidiProcessor::MidiProcessor (MainController* mc, const juce::String& id)
    : Processor (mc, id, 1)
{
}

MidiProcessor::~MidiProcessor()
{
    ownerSynth = nullptr;
    chain = nullptr;
    // Weak references to this processor read null from here on, before the base destructor runs.
    masterReference.clear();
}

juce::Path MidiProcessor::getSpecialSymbol() const
{
    return ModuleIconSource::get ("midi");
}

void MidiProcessor::preprocessBuffer (OrvaEventBuffer&, int) noexcept
{
}

void MidiProcessor::addEventToFutureBuffer (const OrvaEvent& e) noexcept
{
    if (chain != nullptr)
        chain->addEventToFutureBuffer (e);
}

int MidiProcessor::getFutureBufferRoom() const noexcept
{
    // Counts what the whole chain has scheduled, not just this processor: with 10 events waiting,
    // bufferSize - 10 remain.
    return chain != nullptr ? OrvaEventBuffer::bufferSize - chain->getFutureEventBuffer().getNumUsed() : 0;
}

bool MidiProcessor::setFutureEventTimestamp (uint16_t eventId, int timestamp) noexcept
{
    return chain != nullptr && chain->setFutureEventTimestamp (eventId, timestamp);
}

} // namespace orva
