#pragma once

#include "engine/dsp_language/frontend/TamoTypes.h"
#include "engine/core/services/UpdateDispatcher.h"
#include "engine/core/services/WeakListenerList.h"

#include <array>
#include <atomic>

namespace tamo
{
namespace jit
{

//==============================================================================
/** The stop state of compiled code: the line and the variables recorded at the
    last breakpoint, and the flags through which the message thread resumes or
    aborts a stopped thread. Listeners hear on the message thread that
    execution stopped or went on.

    The compiling thread fills the entries; stopped code reads the flags from
    its own thread; everything else runs on the message thread. A stop waits
    only while the handler is enabled (a JIT node's scope never enables it,
    so its audio thread never waits), and every wait ends with a resume or
    an abort.
*/
class BreakpointHandler : public orva::LockfreeAsyncUpdater
{
public:
    static constexpr int numEntries = 128;

    struct Listener
    {
        virtual ~Listener() = default;

        /** running: false when execution stopped, true when it went on. */
        virtual void breakpointWasHit (BreakpointHandler& handler, bool running) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    struct Entry
    {
        Symbol id;
        TypedValue currentValue;
        /** 1 for a global variable, anything else for a local one. */
        int scopeKind = 0;
        int changed = 0;
        bool used = false;
    };

    BreakpointHandler() = default;
    ~BreakpointHandler() override;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** The entry of the symbol, else the first unused one (then used and
        counted); null when every entry is used by others. */
    Entry* getEntryForSymbol (const Symbol& s);

    int getNumEntries() const noexcept { return numUsedEntries; }
    const Entry& getEntry (int index) const { return entries[(size_t) index]; }

    /** Clears the abort flag (its previous value is returned) and every entry. */
    bool reset();

    /** Disables breakpoints (the previous enabled flag is returned) and clears every entry. */
    bool clear();

    /** Sets running and the resume request and notifies; nothing while aborted. */
    void resume();

    /** What a stop does: running and the resume request cleared, listeners notified. */
    void markStopped() noexcept;

    /** Blocks the calling thread, waking every 100 ms, until a resume is
        requested (true) or the handler aborts (false). The thread of the
        stopped code. */
    bool waitForResume() noexcept;

    /** Sets or clears the abort flag; setting it releases every waiting thread. */
    void setAbort (bool shouldAbort) noexcept;
    bool isAborted() const noexcept { return abort.load(); }
    bool isRunning() const noexcept { return running.load(); }
    bool isResumeRequested() const noexcept { return resumeRequest.load(); }

    /** Each live listener, in order, with the running flag. Message thread. */
    void handleAsyncUpdate() override;

    /** Whether a stop waits; read by the thread of the compiled code. */
    std::atomic<bool> enabled { false };

    /** The line of the last stop, written by the compiled code before it stops. */
    int64_t line = 0;

private:
    void clearEntries() noexcept;

    std::array<Entry, numEntries> entries;
    int numUsedEntries = 0;
    orva::WeakListenerList<Listener> listeners;
    std::atomic<bool> abort { false };
    std::atomic<bool> running { true };
    std::atomic<bool> resumeRequest { false };
    juce::WaitableEvent wakeUp;

    JUCE_DECLARE_NON_COPYABLE (BreakpointHandler)
};

//==============================================================================
/** The named audio files and tables that the host hands to compiled code as
    blocks. A subclass registers its buffers in registerBuffers, which runs
    whenever the handler is reset. Compiling thread.
*/
class BufferHandler
{
public:
    struct Entry
    {
        juce::String unused;
        juce::Identifier id;
        TypedValue block;
        int isRegistered = 1;
        int64_t userData1 = 0;
        int64_t userData2 = 0;
    };

    virtual ~BufferHandler() = default;

    /** "Table" or "AudioFile" followed by the index. */
    static juce::Identifier getId (int index, bool isTable);

    /** The block of the entry with that id; a new entry with this block when
        there is none (so the first block registered under an id stays). */
    TypedValue getData (const juce::Identifier& id, const TypedValue& block);

    /** Runs registerBuffers, then drops every entry whose second user field is set. */
    void reset();

    int getNumBuffers() const noexcept { return buffers.size(); }
    Entry* getBuffer (int index) const { return buffers[index]; }

protected:
    virtual void registerBuffers() {}

    juce::OwnedArray<Entry> buffers;
};

} // namespace jit
} // namespace tamo
