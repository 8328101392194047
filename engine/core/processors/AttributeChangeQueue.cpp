/*
 * Hands attribute changes and refusal reports over to the message thread through two separate
 * queues. Producers fill them with push() and reportRefusal(), which count what doesn't fit; the
 * timer callback drains the changes first, then turns the reports into log text. Elements hold
 * weak references, so a processor may be deleted while an entry for it is waiting.
 */
#include "engine/core/processors/AttributeChangeQueue.h"

#include "engine/core/processors/Processor.h"

namespace orva {

AttributeChangeQueue::AttributeChangeQueue (EngineServices& m)
    : mc (m)
{
}

AttributeChangeQueue::~AttributeChangeQueue()
{
    // The Timer base is destroyed after this class's members, so the timer has to stop here, while
    // the queues still exist.
    stopTimer();
}

bool AttributeChangeQueue::push (Processor* p, int index) noexcept
{
    // The processor's weak-reference anchor exists from its construction on,
    // so making the reference only counts.
    if (changes.tryPush (Change { juce::WeakReference<Processor> (p), index }))
        return true;

    // Only counted here: a caller that wants the refusal logged passes it to reportRefusal() when
    // it gets false.
    numRefusedChanges.fetch_add (1);
    return false;
}

void AttributeChangeQueue::reportRefusal (Processor* p, int index, float value, Refusal reason) noexcept
{
    if (! reports.tryPush (Report { juce::WeakReference<Processor> (p), index, value, reason }))
        numLostReports.fetch_add (1);
}

void AttributeChangeQueue::applyPendingChanges()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Only what was queued when the drain starts: a change requested while
    // one is applied waits for the next drain.
    changes.callForEveryElementInQueue ([] (Change& c)
    {
        // Only the index travels through the queue; the processor itself must hold the pending
        // value. A deleted processor yields null and its change is dropped.
        if (auto* p = c.processor.get())
            p->applyPendingAttributeChange (c.index);

        // Lets go of the weak reference on the message thread, where releasing its last count may
        // free memory.
        c = Change();
        return MultithreadedQueueHelpers::OK;
    });

    reports.callForEveryElementInQueue ([this] (Report& r)
    {
        if (auto* p = r.processor.get())
            log (describeRefusal (*p, r.index, r.value, r.reason));

        r = Report();
        return MultithreadedQueueHelpers::OK;
    });

    // Read once, so that a loss counted during the logging shows up in the next drain. With 7 lost
    // and 4 already logged, the message says 3.
    const int lost = numLostReports.load();

    if (lost != numLostReportsLogged)
    {
        log (juce::String (lost - numLostReportsLogged) + " reports of refused attribute values were lost: too many at once");
        numLostReportsLogged = lost;
    }
}

juce::String AttributeChangeQueue::describeRefusal (const Processor& p, int index, float value, Refusal reason)
{
    auto name = p.getIdentifierForParameterIndex (index).toString();

    if (name.isEmpty())
        name = juce::String (index);

    const auto target = p.getId() + ": attribute \"" + name + "\"";

    if (reason == Refusal::notFinite)
        return target + " refused the value " + juce::String (value) + " (not a finite number); it keeps "
               + juce::String (p.getAttribute (index));

    return target + " refused the change to " + juce::String (value)
           + ": too many changes from the audio thread are waiting to be applied";
}

void AttributeChangeQueue::timerCallback()
{
    applyPendingChanges();
}

void AttributeChangeQueue::log (const juce::String& text)
{
    juce::Logger::writeToLog (text);
    mc.getDebugLogger().logMessage (text);
}

} // namespace orva
