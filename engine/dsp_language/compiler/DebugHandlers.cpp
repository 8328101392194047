/*
 * Keeps a fixed table of recorded variables, the flags that park and release stopped code, and a
 * list of named data blocks. Resume and abort store their flags before they signal, so a woken
 * thread finds the reason in place. markStopped must run before waitForResume, since a resume
 * request left set would end the wait at once.
 */
#include "engine/dsp_language/compiler/DebugHandlers.h"

namespace tamo
{
namespace jit
{

BreakpointHandler::~BreakpointHandler()
{
    listeners.clear();
}

BreakpointHandler::Entry* BreakpointHandler::getEntryForSymbol (const Symbol& s)
{
    // The whole table is searched before a slot is taken, so a symbol never gets two entries. The
    // used flag is tested too, because clearEntries leaves old ids behind.
    for (auto& e : entries)
        if (e.used && e.id.id == s.id)
            return &e;

    for (auto& e : entries)
    {
        if (! e.used)
        {
            e.used = true;
            e.id = s;
            ++numUsedEntries;
            return &e;
        }
    }

    return nullptr;
}

void BreakpointHandler::clearEntries() noexcept
{
    for (auto& e : entries)
    {
        e.used = false;
        e.changed = 0;
    }

    numUsedEntries = 0;
}

bool BreakpointHandler::reset()
{
    const auto wasAborted = abort.exchange (false);
    clearEntries();
    return wasAborted;
}

bool BreakpointHandler::clear()
{
    const auto wasEnabled = enabled.exchange (false);
    clearEntries();
    return wasEnabled;
}

void BreakpointHandler::resume()
{
    // An abort outranks a resume, here as in waitForResume, which tests the abort flag first.
    if (abort.load())
        return;

    running.store (true);
    resumeRequest.store (true);
    wakeUp.signal();
    triggerAsyncUpdate();
}

void BreakpointHandler::setAbort (bool shouldAbort) noexcept
{
    abort.store (shouldAbort);

    if (shouldAbort)
        wakeUp.signal();
}

bool BreakpointHandler::waitForResume() noexcept
{
    for (;;)
    {
        if (abort.load())
            return false;

        if (resumeRequest.load())
            return true;

        // Several stopped threads share the event: one wakes at a signal, the others within a step.
        wakeUp.wait (100);
    }
}

void BreakpointHandler::markStopped() noexcept
{
    running.store (false);
    resumeRequest.store (false);
    triggerAsyncUpdate();
}

void BreakpointHandler::handleAsyncUpdate()
{
    // Read once, so all listeners of one update hear the same state.
    const bool isNowRunning = running.load();
    listeners.call ([this, isNowRunning] (Listener& l) { l.breakpointWasHit (*this, isNowRunning); });
}

//==============================================================================
juce::Identifier BufferHandler::getId (int index, bool isTable)
{
    return juce::Identifier ((isTable ? "Table" : "AudioFile") + juce::String (index));
}

TypedValue BufferHandler::getData (const juce::Identifier& id, const TypedValue& block)
{
    for (auto* b : buffers)
        if (b->id == id)
            return b->block;

    auto* e = buffers.add (new Entry());
    e->id = id;
    e->block = block;
    return e->block;
}

void BufferHandler::reset()
{
    registerBuffers();

    // Runs backwards because removing an entry shifts the later ones down.
    for (int i = buffers.size(); --i >= 0;)
        if (buffers[i]->userData2 != 0)
            buffers.remove (i);

    buffers.minimiseStorageOverheads();
}

} // namespace jit
} // namespace tamo
