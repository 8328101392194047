#pragma once

#include <atomic>
#include <juce_events/juce_events.h>

#include "engine/core/threads/LockFreeQueue.h"

namespace orva {

class EngineServices;
class Processor;

/** Carries attribute changes that the audio thread must not make to the
    message thread.

    A structural attribute (see AttributeKind) set on an audio thread is
    pushed here without allocation or lock; a timer on the message thread
    applies every queued change within intervalMs. Values the audio thread
    refused are reported here too and logged on the message thread. A full
    queue refuses the change, and the refusal is logged: nothing is lost
    without a word.

    Owned by the main controller; create and destroy it on the message thread.
*/
class AttributeChangeQueue : private juce::Timer
{
public:
    /** Why a value was not taken. */
    enum class Refusal
    {
        notFinite,   ///< NaN or infinite
        queueFull    ///< no room to queue a structural change
    };

    static constexpr int capacity = 1024;
    static constexpr int reportCapacity = 256;
    static constexpr int intervalMs = 10;

    explicit AttributeChangeQueue (EngineServices& engine);
    ~AttributeChangeQueue() override;

    /** Starts the timer; the main controller calls it once it is fully built. */
    void start() { startTimer (intervalMs); }

    /** Queues the attribute for applyPendingChanges(); false when full.
        Any thread; never allocates or locks. */
    bool push (Processor* p, int index) noexcept;

    /** Queues a report of a refused value, logged on the message thread.
        Any thread; never allocates or locks. */
    void reportRefusal (Processor* p, int index, float value, Refusal reason) noexcept;

    /** Applies every queued change and logs the queued reports. Message thread. */
    void applyPendingChanges();

    /** The number of changes refused because the queue was full, and of
        reports lost because their own queue was full. Any thread. */
    int getNumRefusedChanges() const noexcept { return numRefusedChanges.load(); }
    int getNumLostReports() const noexcept { return numLostReports.load(); }

    /** The text logged for a refused value. */
    static juce::String describeRefusal (const Processor& p, int index, float value, Refusal reason);

private:
    struct Change
    {
        juce::WeakReference<Processor> processor;
        int index = -1;
    };

    struct Report
    {
        juce::WeakReference<Processor> processor;
        int index = -1;
        float value = 0.0f;
        Refusal reason = Refusal::notFinite;
    };

    void timerCallback() override;
    void log (const juce::String& text);

    EngineServices& mc;
    LockFreeQueue<Change, QueueProducers::manyInOrder> changes { (size_t) capacity };
    LockFreeQueue<Report, QueueProducers::manyInOrder> reports { (size_t) reportCapacity };
    std::atomic<int> numRefusedChanges { 0 };
    std::atomic<int> numLostReports { 0 };
    int numLostReportsLogged = 0;

    JUCE_DECLARE_NON_COPYABLE (AttributeChangeQueue)
};

} // namespace orva
