#pragma once

#include <juce_core/juce_core.h>

#include <concurrentqueue/concurrentqueue.h>

// The one-producer queue orders its slots with standalone fences, which the
// thread sanitizer does not see. The package tells the sanitizer about each
// fence only where the compiler answers __has_feature (thread_sanitizer); for
// the others it is told here, the same way: a release fence happens before
// every later acquire fence (one anchor for all queues).
#if defined (__SANITIZE_THREAD__)
 #if defined (__has_feature)
  #if __has_feature (thread_sanitizer)
   #define OV_QUEUE_FENCES_ANNOTATED_BY_PACKAGE 1
  #endif
 #endif
 #if ! defined (OV_QUEUE_FENCES_ANNOTATED_BY_PACKAGE) && ! defined (AE_TSAN_ANNOTATE_RELEASE)
extern "C" void AnnotateHappensBefore (const char*, int, void*);
extern "C" void AnnotateHappensAfter (const char*, int, void*);

namespace orva::lock_free_queue_detail
{
inline int fenceAnchor = 0;
}

  #define AE_TSAN_ANNOTATE_RELEASE() AnnotateHappensBefore (__FILE__, __LINE__, (void*) &::orva::lock_free_queue_detail::fenceAnchor)
  #define AE_TSAN_ANNOTATE_ACQUIRE() AnnotateHappensAfter (__FILE__, __LINE__, (void*) &::orva::lock_free_queue_detail::fenceAnchor)
 #endif
#endif

#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace orva
{

namespace MultithreadedQueueHelpers
{

/** What a queue's delivery step answers for each element it is handed. */
enum ReturnStatus
{
    OK = 0,                      ///< go on with the next element
    SkipFurtherExecutions = 1,   ///< discard the remaining elements of this drain without delivering them
    AbortClearing = 2,           ///< stop the drain; the remaining elements stay queued
    Cancelled = 3                ///< the element was discarded; go on
};

} // namespace MultithreadedQueueHelpers

/** Which threads push into a LockFreeQueue. One thread at a time pops. */
enum class QueueProducers
{
    /** Any threads. Elements come out in the order each thread pushed them;
        between threads no order holds. */
    many,

    /** One thread at a time. */
    one,

    /** Any threads, one order for all of them (the order in which the
        pushes took their slots). The capacity is fixed (rounded up to a
        power of two) and pushing never allocates. */
    manyInOrder
};

namespace lock_free_queue_detail
{

// The block index of each producer thread is sized so that one thread can
// hold 16k elements without having to grow it. Memory comes from the global
// operator new, like every other allocation of the program.
struct ConcurrentTraits : public moodycamel::ConcurrentQueueDefaultTraits
{
    static const size_t IMPLICIT_INITIAL_INDEX_SIZE = 512;

    static void* malloc (size_t size) { return ::operator new (size, std::nothrow); }
    static void free (void* ptr) { ::operator delete (ptr); }
};

/** A ring of cells with sequence numbers: any number of producers, one consumer. */
template <typename T>
class SequenceRing
{
public:
    explicit SequenceRing (size_t capacity)
        : cells (new Cell[juce::nextPowerOfTwo ((int) juce::jmax ((size_t) 2, capacity))]),
          mask ((size_t) juce::nextPowerOfTwo ((int) juce::jmax ((size_t) 2, capacity)) - 1)
    {
        for (size_t i = 0; i <= mask; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    template <typename U>
    bool tryPush (U&& element) noexcept (std::is_nothrow_assignable<T&, U&&>::value)
    {
        auto pos = enqueuePos.load (std::memory_order_relaxed);
        Cell* cell = nullptr;

        for (;;)
        {
            cell = &cells[pos & mask];
            const auto seq = cell->sequence.load (std::memory_order_acquire);
            const auto diff = (std::intptr_t) seq - (std::intptr_t) pos;

            if (diff == 0)
            {
                if (enqueuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                    break;
            }
            else if (diff < 0)
            {
                return false; // full
            }
            else
            {
                pos = enqueuePos.load (std::memory_order_relaxed);
            }
        }

        // The consumer left the cell holding a default element, so nothing
        // is freed here.
        cell->element = std::forward<U> (element);
        cell->sequence.store (pos + 1, std::memory_order_release);
        return true;
    }

    bool tryPop (T& out)
    {
        const auto pos = dequeuePos.load (std::memory_order_relaxed);
        auto* cell = &cells[pos & mask];
        const auto seq = cell->sequence.load (std::memory_order_acquire);

        if ((std::intptr_t) seq - (std::intptr_t) (pos + 1) < 0)
            return false;

        dequeuePos.store (pos + 1, std::memory_order_relaxed);
        out = std::move (cell->element);
        cell->element = T();
        cell->sequence.store (pos + mask + 1, std::memory_order_release);
        return true;
    }

    size_t size_approx() const noexcept
    {
        const auto in = enqueuePos.load (std::memory_order_relaxed);
        const auto out = dequeuePos.load (std::memory_order_relaxed);
        return in > out ? in - out : 0;
    }

    size_t capacity() const noexcept { return mask + 1; }

private:
    struct Cell
    {
        std::atomic<size_t> sequence { 0 };
        T element {};
    };

    std::unique_ptr<Cell[]> cells;
    const size_t mask;
    alignas (64) std::atomic<size_t> enqueuePos { 0 };
    alignas (64) std::atomic<size_t> dequeuePos { 0 };
};

} // namespace lock_free_queue_detail

//==============================================================================
/** The lock-free queue that carries work and messages between threads.

    The room for the capacity given to the constructor is allocated there.
    tryPush() never grows the queue: it answers false when the queue is full
    and the element is not taken. push() grows a full queue (it may allocate),
    so it is for threads other than the audio thread; a manyInOrder queue
    cannot grow and has no push().

    With QueueProducers::many, the first push of a thread into a queue sets
    up that thread's slot (an allocation); later pushes of tryPush() don't
    allocate.

    Popping and the drains belong to the one consumer.
*/
template <typename T, QueueProducers producers = QueueProducers::many>
class LockFreeQueue
{
public:
    using ReturnStatus = MultithreadedQueueHelpers::ReturnStatus;

    /** Allocates room for the given number of elements. */
    explicit LockFreeQueue (size_t capacity)
        : queue (juce::jmax ((size_t) 1, capacity))
    {
    }

    /** Queues the element if there is room; false (and the element is not
        taken) when the queue is full. Any producer thread. */
    template <typename U>
    bool tryPush (U&& element)
    {
        markPushed();

        if constexpr (producers == QueueProducers::manyInOrder)
            return queue.tryPush (std::forward<U> (element));
        else
            return queue.try_enqueue (std::forward<U> (element));
    }

    /** Queues the element, growing the queue when it is full (may allocate).
        False only when memory runs out. Any producer thread but the audio thread. */
    template <typename U>
    bool push (U&& element)
    {
        static_assert (producers != QueueProducers::manyInOrder, "a manyInOrder queue cannot grow");
        markPushed();
        return queue.enqueue (std::forward<U> (element));
    }

    /** Takes the next element out; false when the queue is empty. Consumer only. */
    bool tryPop (T& element)
    {
        if constexpr (producers == QueueProducers::manyInOrder)
            return queue.tryPop (element);
        else
            return queue.try_dequeue (element);
    }

    /** Takes out as many elements as were queued when the drain starts and
        hands them to the delivery step; elements pushed meanwhile wait for the
        next drain, so a step that pushes again can't keep the drain going.
        Returns false when the step answered AbortClearing. Consumer only. */
    template <typename DeliveryStep>
    bool callForEveryElementInQueue (DeliveryStep&& deliver)
    {
        auto remaining = sizeApprox();
        bool skipping = false;
        T element;

        while (remaining-- > 0 && tryPop (element))
        {
            if (skipping)
                continue;

            const auto status = deliver (element);

            if (status == MultithreadedQueueHelpers::SkipFurtherExecutions)
                skipping = true;
            else if (status == MultithreadedQueueHelpers::AbortClearing)
                return false;
        }

        return true;
    }

    /** Takes every element out, also those pushed during the call, and hands
        each to the step; the last element taken is released before the call
        returns. Returns the number of elements. Consumer only. */
    template <typename Step>
    int clear (Step&& step)
    {
        int count = 0;
        T element;

        while (tryPop (element))
        {
            ++count;
            step (element);
        }

        element = T();
        return count;
    }

    int clear()
    {
        return clear ([] (T&) {});
    }

    /** True once anything was pushed (also a push that found the queue full). */
    bool hasEverBeenQueued() const noexcept { return everQueued.load (std::memory_order_acquire); }

    /** Exact only while no thread pushes or pops. */
    size_t sizeApprox() const noexcept { return queue.size_approx(); }
    bool isEmpty() const noexcept { return sizeApprox() == 0; }

private:
    using QueueType = std::conditional_t<producers == QueueProducers::one,
                                         moodycamel::ReaderWriterQueue<T>,
                                         std::conditional_t<producers == QueueProducers::many,
                                                            moodycamel::ConcurrentQueue<T, lock_free_queue_detail::ConcurrentTraits>,
                                                            lock_free_queue_detail::SequenceRing<T>>>;

    void markPushed() noexcept
    {
        if (! everQueued.load (std::memory_order_relaxed))
            everQueued.store (true, std::memory_order_release);
    }

    QueueType queue;
    std::atomic<bool> everQueued { false };

    JUCE_DECLARE_NON_COPYABLE (LockFreeQueue)
};

} // namespace orva
