/*
 * Requests suspension tickets from the kill state handler and gives each issued one back at most
 * once. Ticket 0 means none held; a move empties its source and release() empties the holder, so
 * their later destructors return nothing.
 */
#include "engine/core/main_controller/SuspendHelpers.h"

#include "engine/core/main_controller/MainController.h"

namespace orva {

SuspendHelpers::ScopedTicket::ScopedTicket (MainController* mainController) : mc (mainController)
{
    // Before the engine is initialised the ticket stays 0, but the controller is kept so that
    // takeIfNone() can still request one later.
    if (mc != nullptr && mc->getKillStateHandler().isInitialised())
        ticket = mc->getKillStateHandler().requestNewTicket();
}

SuspendHelpers::ScopedTicket::ScopedTicket (ScopedTicket&& other) noexcept
    : mc (other.mc), ticket (other.ticket)
{
    other.mc = nullptr;
    other.ticket = 0;
}

SuspendHelpers::ScopedTicket& SuspendHelpers::ScopedTicket::operator= (ScopedTicket&& other) noexcept
{
    if (this != &other)
    {
        release();
        mc = other.mc;
        ticket = other.ticket;
        other.mc = nullptr;
        other.ticket = 0;
    }

    return *this;
}

void SuspendHelpers::ScopedTicket::release()
{
    // Returned whenever one was issued: a restore that started meanwhile must not strand it.
    if (mc != nullptr && ticket != 0)
        mc->getKillStateHandler().invalidateTicket (ticket);

    mc = nullptr;
    ticket = 0;
}

void SuspendHelpers::ScopedTicket::takeIfNone()
{
    if (mc != nullptr && ticket == 0)
        ticket = mc->getKillStateHandler().requestNewTicket();
}

} // namespace orva
