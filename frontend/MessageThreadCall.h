#pragma once

#include <functional>

namespace orva
{

/** Runs a host's call as message-thread work and returns once it has run.

    A plug-in host may call from a thread of its own while the framework's
    message thread runs beside it (on Linux the plug-in has a message thread
    of its own until the host lends it a run loop). Building or restoring the
    module tree there would race with the message thread's deliveries to the
    same trees, so the work is handed to the message thread and the caller
    waits. On the message thread, with the message manager locked, or with no
    message thread, it runs at once.

    If the message thread has not taken the work within boundMs (it may be
    waiting on the caller), the caller takes it back and runs it itself.
    Work already running is waited for: it refers to the caller's data.
*/
void runAsMessageThreadWork (const std::function<void()>& work, int boundMs = 20000);

} // namespace orva
