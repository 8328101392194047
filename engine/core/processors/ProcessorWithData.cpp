/*
 * Connects modules that own curve tables or slider packs to the editors showing them. A table
 * position is stored as a pair under a small spin lock and then announced through the change
 * broadcaster, whose listeners read it back. Separately, the processors using a module's tables
 * register text converters, and each change of that list picks one converter again for all the
 * tables.
 */
#include "engine/core/processors/ProcessorWithData.h"

#include "engine/core/services/StoredValues.h"

#include <cmath>
#include <thread>

#include "engine/core/processors/Processor.h"

namespace orva
{

namespace
{

// Rounds to the nearest integer, ties to even (the default rounding mode).
int roundTiesToEven (float value) noexcept
{
    return (int) std::nearbyint (value);
}

} // namespace

//==============================================================================
LookupTableProcessor::LookupTableProcessor (EngineServices* mc)
{
    // Linked here, on the message thread: the audio thread only queues.
    if (mc != nullptr)
        tableChangeBroadcaster.enablePooledUpdate (mc->getGlobalUIUpdater());
}

LookupTableProcessor::~LookupTableProcessor()
{
    // Weak references to this object read null from here on, before its members are destroyed.
    masterReference.clear();
}

void LookupTableProcessor::DisplayLock::enter() noexcept
{
    for (int attempt = 0;; ++attempt)
    {
        // Reset on each pass, because a failed exchange overwrites it with the value it saw.
        // Failures 0 to 19 retry at once, later ones yield. The lock is not recursive: a thread
        // entering twice would wait for itself.
        int expected = 0;

        if (state.compare_exchange_weak (expected, 1, std::memory_order_acquire))
            return;

        if (attempt >= 20)
            std::this_thread::yield();
    }
}

void LookupTableProcessor::sendTableIndexChangeMessage (bool synchronous, Table* table, float index) noexcept
{
    {
        const ScopedDisplayLock sl (displayLock);
        lastDisplayedTable = table;
        lastDisplayedIndex = index;
    }

    // Sent after the lock is released: a synchronous listener that reads the position takes the
    // same lock.
    if (synchronous)
        tableChangeBroadcaster.sendSynchronousChangeMessage();
    else
        tableChangeBroadcaster.sendPooledChangeMessage();
}

Table* LookupTableProcessor::getLastDisplayedTable() const
{
    // The stored pointer is only compared, never dereferenced, since its table may be gone. What
    // is returned comes from getTable().
    const Table* t;

    {
        const ScopedDisplayLock sl (displayLock);
        t = lastDisplayedTable;
    }

    if (t == nullptr)
        return nullptr;

    for (int i = 0; i < getNumTables(); ++i)
        if (getTable (i) == t)
            return getTable (i);

    return nullptr;
}

float LookupTableProcessor::getLastDisplayedIndex() const noexcept
{
    const ScopedDisplayLock sl (displayLock);
    return lastDisplayedIndex;
}

void LookupTableProcessor::registerValueTextConverter (const ValueTextConverter& converter, Processor* p)
{
    if (p != nullptr && dynamic_cast<LookupTableProcessor*> (p) == this)
    {
        defaultConverter = converter;
    }
    else
    {
        // Runs backwards so that a removal does not shift entries still to be visited.
        for (int i = registeredConverters.size(); --i >= 0;)
        {
            auto* registered = registeredConverters.getReference (i).processor.get();

            if (registered == nullptr || registered == p)
                registeredConverters.remove (i);
        }

        registeredConverters.add ({ converter, p });
    }

    updateValueTextConverters();
}

void LookupTableProcessor::updateValueTextConverters()
{
    // A registration whose processor is gone no longer counts.
    for (int i = registeredConverters.size(); --i >= 0;)
        if (registeredConverters.getReference (i).processor.get() == nullptr)
            registeredConverters.remove (i);

    // One registration decides the text; with two, neither is preferred and the default applies.
    const auto& converter = registeredConverters.size() == 1 ? registeredConverters.getReference (0).converter
                                                             : defaultConverter;

    for (int i = 0; i < getNumTables(); ++i)
        if (auto* t = getTable (i))
            t->setYTextConverter (converter);
}

juce::String LookupTableProcessor::getPercentText (float value)
{
    // Ties go to the even number: 0.125 gives 12.5 and "12%", 0.375 gives 37.5 and "38%".
    return juce::String (roundTiesToEven (value * 100.0f)) + "%";
}

juce::String LookupTableProcessor::getMidiValueText (float value)
{
    return juce::String (roundTiesToEven (value * 127.0f));
}

juce::String LookupTableProcessor::getDecibelText (float value)
{
    // Zero and negative values skip the logarithm. 0.5 gives "-6.0 dB", and 0.000001, at -120, is
    // raised to -100.
    const auto db = value > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (value)) : -100.0f;
    return juce::String (db, 1) + " dB";
}

juce::String LookupTableProcessor::getSemitoneText (float value)
{
    return juce::String (value * 12.0f, 2) + " st";
}

//==============================================================================
SliderPackProcessor::~SliderPackProcessor()
{
    masterReference.clear();
}

const SliderPackData* SliderPackProcessor::getSliderPackData (int index) const
{
    // Forwards to the non-const virtual, so a derived class needs to implement only that one.
    return const_cast<SliderPackProcessor*> (this)->getSliderPackData (index);
}

} // namespace orva
