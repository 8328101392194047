#pragma once

#include "engine/dsp_language/compiler/Scopes.h"
#include "engine/core/threads/LockFreeQueue.h"

#include <atomic>
#include <cstdint>

namespace tamo
{
namespace jit
{

/** The language's "Console": print (float, double, int), stop and dump,
    called by compiled code on whatever thread runs it, the audio thread
    among them.

    print and dump never allocate, lock or wait: they put a small record into
    a queue of fixed size, which the message thread drains (every 30 ms, or
    at flush()) into the global scope's debug handlers, one line per record,
    in the order the records were queued. When the queue is full the record
    is dropped and counted; the next drain reports how many were lost.

    stop waits only while the scope's breakpoint handler is enabled: it
    tells the handler's listeners and blocks its thread until the handler
    resumes or aborts (the variables and the line are recorded before the
    call by the compiled code).

    One per global scope, made by its constructor.
*/
class ConsoleFunctions : public JitCallableObject
{
public:
    /** The records the queue holds. */
    static constexpr int queueSize = 1024;

    ConsoleFunctions();
    ~ConsoleFunctions() override;

    /** print for float, double and int, stop and dump, in this order. */
    void registerFunctions() override;

    /** Writes every queued record to the scope's debug handlers now, then a
        line telling of records dropped since the last drain. Message thread. */
    void flush();

    /** The records dropped since the console was made. */
    uint32_t getNumDroppedMessages() const noexcept { return numDropped.load(); }

    //==============================================================================
    /** The natives: the console is their first argument. Any thread; stop
        may block (see above), the others never do. */
    static float printFloat (void* console, float value) noexcept;
    static double printDouble (void* console, double value) noexcept;
    static int printInt (void* console, int value) noexcept;
    static void stop (void* console, int condition) noexcept;
    static void dump (void* console) noexcept;

private:
    struct Message
    {
        enum Kind : int32_t
        {
            None = 0,
            Float,
            Double,
            Integer,
            Dump
        };

        int32_t kind = None;
        int32_t intValue = 0;
        double value = 0.0;
    };

    void post (const Message& m) noexcept;
    static void post (void* console, const Message& m) noexcept;

    /** The text a record gives, its line end included. */
    juce::String getText (const Message& m) const;

    struct Drain : public orva::LockfreeAsyncUpdater
    {
        explicit Drain (ConsoleFunctions& c) : console (c) {}
        void handleAsyncUpdate() override { console.flush(); }
        ConsoleFunctions& console;
    };

    orva::LockFreeQueue<Message, orva::QueueProducers::manyInOrder> queue { (size_t) queueSize };
    std::atomic<uint32_t> numDropped { 0 };
    uint32_t numReported = 0;
    Drain drain { *this };

    JUCE_DECLARE_NON_COPYABLE (ConsoleFunctions)
};

} // namespace jit
} // namespace tamo
