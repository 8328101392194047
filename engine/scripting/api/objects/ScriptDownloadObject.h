#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "engine/scripting/WebConnection.h"
#include "engine/scripting/interpreter/WeakCallbackHolder.h"

namespace orva
{

class ProcessorWithScriptingContent;

namespace ScriptingObjects
{

/** "Download": one file that a script asked the Server object to fetch into
    a target file. The engine's global server lists it and its thread drives
    it: start() opens the connection and, on status 200, a transfer thread
    of the object writes the answer into a partial file of its own beside
    the target; once the transfer ended, finish() checks it (the
    transfer's own result and the announced length) and moves it into the
    target. A failed transfer leaves the target as it was. One that ended
    early (cut before its announced length or inside a chunk, or stalled
    past the time-out) keeps what came as its partial file: the script
    hears the end without success and resume() asks for the rest.

    A script may stop a running download (the partial file stays) and
    resume it: the next start asks for the rest with a "Range" header and
    appends it only to an answer 206 whose "Content-Range" names exactly
    that rest of the same total; any other answer starts over. abort()
    ends it for good and removes only the partial file.

    Its one constant "data" is an object with "numTotal", "numDownloaded",
    "finished" and "success"; the script callback (no arguments) runs on
    the scripting thread with the download as "this", after the data object
    was brought up to date there: at the start, at most every 100 ms while
    it runs, when it pauses ("finished" true, "success" false) and at the
    end. Script methods only read and set flags.
*/
class ScriptDownloadObject : public ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptDownloadObject>;

    /** The longest wait for a transfer thread to end. */
    static constexpr int stopTimeoutMs = 15000;

    /** The target must already have passed the server's target check. */
    ScriptDownloadObject (ProcessorWithScriptingContent* owner, const juce::URL& url, const juce::File& target,
                          const juce::var& callback);

    /** Stops and waits for the transfer thread and removes its temporary file. */
    ~ScriptDownloadObject() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    //==============================================================================
    // Script methods

    bool isRunning() const noexcept { return flags->running.load(); }

    /** Asks for the start (again) of a download that is neither running,
        finished nor aborted; false otherwise. */
    bool resume() noexcept;

    /** Asks a running download to pause, keeping its partial file; false
        when it does not run. */
    bool stop() noexcept;

    /** Marks the download aborted: it never starts again and its partial
        file is removed; a start already asked for still takes place. True
        when it was running (and is asked to stop). */
    bool abort() noexcept;

    /** Bytes downloaded over the total, 0 while the total is unknown. */
    double getProgress() const noexcept;

    /** "Downloading", "Completed", "Paused" or "Waiting". */
    juce::String getStatusText() const;

    /** Bytes a second while running (the larger of the last whole second
        and the current one); 0 otherwise. */
    juce::int64 getDownloadSpeed() const noexcept;

    /** The address without its parameters. */
    juce::String getFullURL() const { return url.toString (false); }

    /** A new File object for the target. */
    juce::var getDownloadedTarget();

    //==============================================================================
    // The server thread's side

    const juce::URL& getURL() const noexcept { return url; }
    const juce::File& getTargetFile() const noexcept { return targetFile; }

    /** Same address and parameters. */
    bool hasEqualURL (const juce::URL& other) const;

    bool isWaitingToStart() const noexcept { return startRequested.load(); }
    bool isStopRequested() const noexcept { return stopRequested.load(); }
    bool isAbortRequested() const noexcept { return abortRequested.load(); }

    /** True from the moment halt() asks the transfer thread to end. */
    bool isHalting() const noexcept { return halting.load(); }
    bool isFinished() const noexcept { return flags->finished.load(); }

    /** True once the finishing step ran. */
    bool isFinalised() const noexcept { return finalised.load(); }

    /** True when the finishing step moved the data into the target. */
    bool wasSuccessful() const noexcept { return success.load(); }

    /** Takes over the callback of a later request for the same address;
        the download is the callback's "this". Any script thread. */
    void takeCallbackFrom (const juce::var& function);

    /** The script function the callback holds; void when it is gone. */
    juce::var getCallbackFunction() const;

    /** Once finalised: calls a callback taken over after the end with the
        finished state, on the scripting thread. A callback hears the end
        once, whichever of this and the finishing step comes first. Any
        script thread. */
    void repeatFinalCallback();

    /** Opens the connection (10,000 ms time-out, no extra header but the
        range, no redirect off the address's origin). With a partial file
        it asks for the rest and continues only on a matching 206; an
        answer 200 replaces the partial data; anything else starts over.
        On status 200 (or the matching 206) the download runs and its
        transfer thread starts, otherwise it is finished without success.
        The callback hears both. Server thread. */
    void start();

    /** Ends a running transfer when a stop or abort was asked for: paused
        with its partial file kept, or (aborted) finished without success
        and the partial file removed. An aborted download that does not run
        and waits for no start is finished the same way. The target stays
        as it was. Server thread. */
    void halt();

    /** Calls the callback when bytes came since the last call and 100 ms
        passed. Server thread. */
    void reportProgress();

    /** Once the transfer ended: checks it and moves the temporary file into
        the target (or removes it, or keeps it paused as the part a resume
        continues from when the transfer ended early); the callback hears
        the result. Later calls do nothing. Server thread. */
    void finish();

    /** What a transfer thread calls once it ended (on that thread, which may
        outlive the download: the function must stay safe to call). Set
        before the download starts. */
    void setTransferEndCallback (std::function<void()> f) { transferEnded = std::move (f); }

    /** Bytes the transfer wrote so far. Any thread. */
    juce::int64 getNumDownloaded() const noexcept { return flags->numDownloaded.load(); }

private:
    class Transfer;

    /** finishedForScript: what data.finished shows (true when paused). */
    void callScriptCallback (bool finishedForScript);

    /** The callback's copy to call, or null when it is gone or (once
        finalised) already heard the end. */
    std::shared_ptr<WeakCallbackHolder> takeCallbackToCall();

    /** Brings the data object up to date and calls the holder on the scripting thread. */
    void dispatchCallback (std::shared_ptr<WeakCallbackHolder> holder, bool finishedForScript);

    /** False when the thread did not end in time (it is left running). */
    bool endTransfer();

    void discardPartialFile();
    void finishWithoutSuccess();

    const juce::URL url;
    const juce::File targetFile;
    juce::var data;

    mutable juce::CriticalSection callbackLock; // the callback is replaced on script threads, read on the server thread
    WeakCallbackHolder callback;
    bool callbackHeardEnd = false; // under callbackLock

    std::unique_ptr<Transfer> transfer; // server thread
    std::function<void()> transferEnded; // set before the first start
    juce::File partialFile;             // server thread
    juce::uint32 lastCallbackTime = 0;  // server thread
    juce::int64 lastReportedBytes = -1; // server thread

    /** What the transfer thread writes: shared with it, so that a thread
        that does not stop in time never writes into a freed object. */
    struct TransferFlags
    {
        std::atomic<bool> running { false }, finished { false }, transferOk { false };
        std::atomic<juce::int64> numDownloaded { 0 };
        std::atomic<juce::int64> bytesThisSecond { 0 }, lastSecondBytes { 0 };
    };

    std::shared_ptr<TransferFlags> flags { std::make_shared<TransferFlags>() };
    std::atomic<bool> startRequested { true }, stopRequested { false }, abortRequested { false }, halting { false },
        finalised { false }, success { false };
    std::atomic<juce::int64> numTotal { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptDownloadObject)
};

} // namespace ScriptingObjects
} // namespace orva
