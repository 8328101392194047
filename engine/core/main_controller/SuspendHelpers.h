#pragma once

#include <cstdint>
#include <utility>

namespace orva {

class MainController;

/** Holders that keep the audio suspended while queued work waits for its turn. */
struct SuspendHelpers
{
    /** A movable holder of one suspension ticket.

        Constructed with a main controller it requests a ticket when the engine
        is initialised (else it holds ticket 0); destroying or releasing it
        returns the ticket. Moving transfers the ticket and leaves the source
        empty. Any thread but the audio thread.
    */
    class ScopedTicket
    {
    public:
        ScopedTicket() noexcept = default;
        explicit ScopedTicket (MainController* mc);
        ~ScopedTicket() { release(); }

        ScopedTicket (ScopedTicket&& other) noexcept;
        ScopedTicket& operator= (ScopedTicket&& other) noexcept;

        /** Returns the ticket now; afterwards this holds nothing. */
        void release();

        /** Drops the ticket without returning it: for work that finds its
            engine closed (and its controller gone) when it returns. */
        void forget() noexcept
        {
            mc = nullptr;
            ticket = 0;
        }

        /** Requests a ticket if this holds none, whether or not the audio has
            started: work about to run needs one in case the audio starts (or
            started after this was queued) before it is done.
        */
        void takeIfNone();

        std::uint16_t getTicket() const noexcept { return ticket; }
        MainController* getMainController() const noexcept { return mc; }

    private:
        MainController* mc = nullptr;
        std::uint16_t ticket = 0;

        ScopedTicket (const ScopedTicket&) = delete;
        ScopedTicket& operator= (const ScopedTicket&) = delete;
    };

    /** The ticket holder of queued work that needs no suspension. */
    struct FreeTicket
    {
        FreeTicket() noexcept = default;
        explicit FreeTicket (MainController*) noexcept {}
        void release() noexcept {}
        std::uint16_t getTicket() const noexcept { return 0; }
    };

    /** A queued job paired with a ticket: the ticket is returned exactly when
        the job is destroyed (after it ran or was dropped). Movable only.
    */
    template <typename JobType, typename TicketType>
    struct Suspended
    {
        Suspended() = default;

        Suspended (MainController* mc, JobType&& j) : ticket (mc), job (std::move (j)) {}

        Suspended (Suspended&&) noexcept = default;
        Suspended& operator= (Suspended&&) noexcept = default;

        TicketType ticket;
        JobType job;
    };
};

} // namespace orva
