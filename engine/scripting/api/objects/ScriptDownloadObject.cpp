// One file download of a script, driven by the global server's thread.

#include "engine/scripting/api/objects/ScriptDownloadObject.h"

#include "engine/core/services/WholeFileWriter.h"
#include "engine/core/threads/ThreadStop.h"
#include "engine/scripting/api/objects/ScriptFile.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

#include <cstdio>

namespace orva::ScriptingObjects
{

namespace download_detail
{
ScriptDownloadObject& asDownload (ApiClass* o) { return *static_cast<ScriptDownloadObject*> (o); }

const juce::Identifier numTotalId ("numTotal"), numDownloadedId ("numDownloaded"), finishedId ("finished"),
    successId ("success");

/** The state the script's data object shows, taken when the callback is called. */
struct DataState
{
    juce::int64 total = 0, downloaded = 0;
    bool finished = false, success = false;
};
} // namespace download_detail

using namespace download_detail;

//==============================================================================
/** Reads the open connection into the partial file on a thread of its own,
    after the offset bytes the file already holds. */
class ScriptDownloadObject::Transfer : public juce::Thread
{
public:
    /** A read gives what came, up to this size, so a fast connection is
        written in large steps. */
    static constexpr int readSize = 1 << 20;

    Transfer (std::shared_ptr<TransferFlags> f, std::unique_ptr<WebConnection> c, const juce::File& target,
              juce::int64 startOffset, juce::int64 expectedTotal, std::function<void()> whenEnded)
        : juce::Thread ("Download Thread"), flags (std::move (f)), connection (std::move (c)), file (target),
          offset (startOffset), total (expectedTotal), ended (std::move (whenEnded))
    {
    }

    /** Only once the thread stopped (see endTransfer()). */
    ~Transfer() override = default;

    void run() override
    {
        const auto announced = connection->getAnnouncedLength();
        juce::HeapBlock<char> buffer ((size_t) readSize);
        juce::int64 written = 0;
        size_t pending = 0;
        auto secondStart = juce::Time::getMillisecondCounter();
        flags->bytesThisSecond.store (0);
        flags->lastSecondBytes.store (0);

        // Every byte of the partial file came from this transfer or the ones before.
        bool ok = (offset == 0 && ! file.exists()) || (file.existsAsFile() && file.getSize() == offset);

        // What came is added to the partial file whole, a buffer at a time.
        const auto appendPending = [&]
        {
            if (pending > 0 && ok)
                ok = WholeFileWriter::appendData (file, buffer.get(), pending).wasOk();

            pending = 0;
        };

        if (ok && offset == 0)
            ok = WholeFileWriter::writeData (file, nullptr, 0).wasOk();

        while (ok && ! threadShouldExit())
        {
            if (pending >= (size_t) readSize / 2)
                appendPending();

            const auto n = connection->read (buffer.get() + pending, readSize - (int) pending);

            if (n <= 0)
                break;

            pending += (size_t) n;
            written += n;
            flags->numDownloaded.store (offset + written);

            const auto now = juce::Time::getMillisecondCounter();

            if (now - secondStart > 1000)
            {
                flags->lastSecondBytes.store (flags->bytesThisSecond.load() + n);
                flags->bytesThisSecond.store (0);
                secondStart = now;
            }
            else
            {
                flags->bytesThisSecond.fetch_add (n);
            }
        }

        // a pause keeps what came; a write that failed keeps what was written before
        appendPending();

        // Whole only when the transfer itself ended without error: a cut
        // connection, a chunked answer that ends inside a chunk and a stall
        // end the reading as the end does.
        ok = ok && ! threadShouldExit() && connection->getTransferError().isEmpty()
             && (announced < 0 || written == announced)
             && (total <= 0 || offset + written == total);

        connection->close();
        flags->transferOk.store (ok);
        flags->running.store (false);
        flags->finished.store (true);

        // the server thread finishes the download now instead of at its next pass
        if (ended)
            ended();
    }

private:
    const std::shared_ptr<TransferFlags> flags;
    std::unique_ptr<WebConnection> connection;
    const juce::File file;
    const juce::int64 offset, total;
    const std::function<void()> ended;
};

namespace download_detail
{
/** The total of "bytes first-last/total" naming exactly the rest from first
    (of expectedTotal when that is known, above 0); -1 for any other range. */
juce::int64 matchingRangeTotal (const juce::String& contentRange, juce::int64 first, juce::int64 expectedTotal)
{
    const auto t = contentRange.trim();

    if (! t.startsWithIgnoreCase ("bytes "))
        return -1;

    const auto spec = t.substring (6).trim();
    const auto range = spec.upToFirstOccurrenceOf ("/", false, false);
    const auto size = spec.fromFirstOccurrenceOf ("/", false, false);
    const auto from = range.upToFirstOccurrenceOf ("-", false, false);
    const auto to = range.fromFirstOccurrenceOf ("-", false, false);

    for (auto& number : { from, to, size })
        if (number.isEmpty() || number.length() > 18 || ! number.containsOnly ("0123456789"))
            return -1;

    const auto total = size.getLargeIntValue();

    if (from.getLargeIntValue() != first || to.getLargeIntValue() != total - 1 || total <= first
        || (expectedTotal > 0 && total != expectedTotal))
        return -1;

    return total;
}
} // namespace download_detail

//==============================================================================
ScriptDownloadObject::ScriptDownloadObject (ProcessorWithScriptingContent* owner, const juce::URL& u,
                                            const juce::File& target, const juce::var& function)
    : ConstScriptingObject (owner, 1),
      url (u),
      targetFile (target),
      data (new juce::DynamicObject()),
      callback (owner, function, 0)
{
    setThreadsForRules (threadsOf (owner));

    auto* d = data.getDynamicObject();
    d->setProperty (numTotalId, 0);
    d->setProperty (numDownloadedId, 0);
    d->setProperty (finishedId, false);
    d->setProperty (successId, false);
    addConstant ("data", data);

    callback.holdFunctionStrongly();
    callback.bindThisObject (this);

    addFunction ("isRunning", anyThread, [] (ApiClass* o) { return juce::var (asDownload (o).isRunning()); });
    addFunction ("resume", notOnAudioThread, [] (ApiClass* o) { return juce::var (asDownload (o).resume()); });
    addFunction ("stop", notOnAudioThread, [] (ApiClass* o) { return juce::var (asDownload (o).stop()); });
    addFunction ("abort", notOnAudioThread, [] (ApiClass* o) { return juce::var (asDownload (o).abort()); });
    addFunction ("getProgress", notOnAudioThread, [] (ApiClass* o) { return juce::var (asDownload (o).getProgress()); });
    addFunction ("getStatusText", notOnAudioThread, [] (ApiClass* o) { return juce::var (asDownload (o).getStatusText()); });
    addFunction ("getDownloadSpeed", notOnAudioThread, [] (ApiClass* o) { return juce::var (asDownload (o).getDownloadSpeed()); });
    addFunction ("getFullURL", notOnAudioThread, [] (ApiClass* o) { return juce::var (asDownload (o).getFullURL()); });
    addFunction ("getDownloadedTarget", notOnAudioThread, [] (ApiClass* o) { return asDownload (o).getDownloadedTarget(); });
}

ScriptDownloadObject::~ScriptDownloadObject()
{
    endTransfer();

    if (partialFile != juce::File())
        partialFile.deleteFile();
}

juce::Identifier ScriptDownloadObject::getStaticObjectName()
{
    static const juce::Identifier id ("Download");
    return id;
}

juce::var ScriptDownloadObject::getDownloadedTarget()
{
    return juce::var (new ScriptFile (getScriptProcessor(), targetFile));
}

bool ScriptDownloadObject::hasEqualURL (const juce::URL& other) const
{
    return url.toString (true) == other.toString (true);
}

void ScriptDownloadObject::takeCallbackFrom (const juce::var& function)
{
    WeakCallbackHolder newCallback (getScriptObjectOwner(), function, 0);
    newCallback.holdFunctionStrongly();
    newCallback.bindThisObject (this);

    const juce::ScopedLock sl (callbackLock);
    callback = std::move (newCallback);
    callbackHeardEnd = false;
}

void ScriptDownloadObject::repeatFinalCallback()
{
    if (! finalised.load())
        return;

    if (auto holder = takeCallbackToCall())
        dispatchCallback (std::move (holder), true);
}

juce::var ScriptDownloadObject::getCallbackFunction() const
{
    const juce::ScopedLock sl (callbackLock);
    return callback.getFunction();
}

bool ScriptDownloadObject::resume() noexcept
{
    if (flags->running.load() || flags->finished.load() || finalised.load() || abortRequested.load())
        return false;

    startRequested.store (true);
    return true;
}

bool ScriptDownloadObject::stop() noexcept
{
    if (! flags->running.load())
        return false;

    stopRequested.store (true);
    return true;
}

bool ScriptDownloadObject::abort() noexcept
{
    abortRequested.store (true);

    if (! flags->running.load())
        return false;

    stopRequested.store (true);
    return true;
}

double ScriptDownloadObject::getProgress() const noexcept
{
    const auto total = numTotal.load();

    if (total <= 0)
        return 0.0;

    return juce::jlimit (0.0, 1.0, (double) flags->numDownloaded.load() / (double) total);
}

juce::String ScriptDownloadObject::getStatusText() const
{
    if (finalised.load())
        return "Completed";

    if (flags->running.load() || flags->finished.load())
        return "Downloading";

    if (stopRequested.load())
        return "Paused";

    return "Waiting";
}

juce::int64 ScriptDownloadObject::getDownloadSpeed() const noexcept
{
    if (! flags->running.load())
        return 0;

    return juce::jmax (flags->lastSecondBytes.load(), flags->bytesThisSecond.load());
}

std::shared_ptr<WeakCallbackHolder> ScriptDownloadObject::takeCallbackToCall()
{
    const juce::ScopedLock sl (callbackLock);

    if (callback.getScriptObjectOwner() == nullptr || callback.getFunction().isVoid())
        return nullptr;

    // finalised is set before the finishing step's call: either call may come first
    if (finalised.load())
    {
        if (callbackHeardEnd)
            return nullptr;

        callbackHeardEnd = true;
    }

    return std::make_shared<WeakCallbackHolder> (callback);
}

void ScriptDownloadObject::callScriptCallback (bool finishedForScript)
{
    auto holder = takeCallbackToCall();

    if (holder == nullptr)
        return;

    lastCallbackTime = juce::Time::getMillisecondCounter();
    lastReportedBytes = flags->numDownloaded.load();
    dispatchCallback (std::move (holder), finishedForScript);
}

void ScriptDownloadObject::dispatchCallback (std::shared_ptr<WeakCallbackHolder> holder, bool finishedForScript)
{
    auto* owner = holder->getScriptObjectOwner();

    if (owner == nullptr)
        return;

    DataState state { numTotal.load(), flags->numDownloaded.load(), finishedForScript, success.load() };
    const Ptr self (this);

    // The data object is written on the scripting thread only, where the script reads it.
    owner->addCallbackTask (false, [self, holder, state]
    {
        if (auto* d = self->data.getDynamicObject())
        {
            d->setProperty (numTotalId, state.total);
            d->setProperty (numDownloadedId, state.downloaded);
            d->setProperty (finishedId, state.finished);
            d->setProperty (successId, state.success);
        }

        return (*holder)();
    });
}

void ScriptDownloadObject::discardPartialFile()
{
    if (partialFile != juce::File())
        partialFile.deleteFile();

    partialFile = juce::File();
}

void ScriptDownloadObject::finishWithoutSuccess()
{
    discardPartialFile();
    flags->running.store (false);
    flags->finished.store (true);
    success.store (false);
    finalised.store (true);
    callScriptCallback (true);
}

void ScriptDownloadObject::start()
{
    startRequested.store (false);
    stopRequested.store (false);

    if (finalised.load())
        return;

    const auto total = numTotal.load();
    const auto existing = partialFile != juce::File() && partialFile.existsAsFile() ? partialFile.getSize() : (juce::int64) 0;

    auto connection = std::make_unique<WebConnection>();
    WebConnection::Options options;
    bool opened = false, continued = false;

    juce::int64 rangeTotal = -1;

    // The rest of a known total, or (a transfer that announced no length was cut) all after the part.
    if (existing > 0 && (total <= 0 || total > existing))
    {
        options.extraHeaders = "Range: bytes=" + juce::String (existing) + "-" + (total > 0 ? juce::String (total) : juce::String())
                               + "\r\n";
        opened = connection->open (url, options);

        if (juce::Thread::currentThreadShouldExit())
            return;

        const auto announced = connection->getAnnouncedLength();

        rangeTotal = opened && connection->getStatusCode() == 206
                         ? matchingRangeTotal (connection->getResponseHeader ("Content-Range"), existing, total)
                         : (juce::int64) -1;
        continued = rangeTotal > 0 && (announced < 0 || announced == rangeTotal - existing);

        // 200 is the whole file from its start: taken as it comes. Anything
        // else (another range, 416, a failure) is asked for again whole.
        if (! continued && ! (opened && connection->getStatusCode() == 200))
        {
            connection->close();
            opened = false;
        }
    }

    if (! continued)
    {
        // never appended to: whatever the partial file held is dropped
        discardPartialFile();

        if (! opened)
        {
            options.extraHeaders = {};
            opened = connection->open (url, options);

            if (juce::Thread::currentThreadShouldExit())
                return;
        }
    }

    if (opened && (continued || connection->getStatusCode() == 200))
    {
        const auto parent = targetFile.getParentDirectory();

        if (parent.isDirectory() || parent.createDirectory().wasOk())
        {
            if (partialFile == juce::File())
                partialFile = parent.getChildFile ("." + targetFile.getFileName() + ".download-"
                                                   + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

            const auto offset = continued ? existing : (juce::int64) 0;
            const auto expected = continued ? rangeTotal : connection->getAnnouncedLength();

            numTotal.store (juce::jmax ((juce::int64) 0, expected));
            flags->numDownloaded.store (offset);
            flags->transferOk.store (false);
            flags->finished.store (false);
            flags->running.store (true);
            transfer = std::make_unique<Transfer> (flags, std::move (connection), partialFile, offset, expected, transferEnded);
            transfer->startThread();
            callScriptCallback (false);
            return;
        }
    }

    connection->close();
    finishWithoutSuccess();
}

bool ScriptDownloadObject::endTransfer()
{
    if (transfer == nullptr)
        return true;

    // A read ends within the connection's time-out when a server stalls; a
    // thread that still runs is never killed but left to end on its own.
    auto& thread = *transfer;

    if (ThreadStop::stop (thread, stopTimeoutMs, [this] { return "download of " + getFullURL(); }))
    {
        transfer = nullptr;
        return true;
    }

    ThreadStop::keepForever (std::move (transfer), thread);
    return false;
}

void ScriptDownloadObject::halt()
{
    if (finalised.load())
        return;

    if (! flags->running.load())
    {
        // an aborted download that is paused (or whose transfer just ended)
        if (abortRequested.load() && ! startRequested.load())
        {
            endTransfer();
            finishWithoutSuccess();
        }

        return;
    }

    halting.store (true);
    const bool ended = endTransfer();
    halting.store (false);

    if (! ended)
    {
        // the thread may still write into it: no partial file to continue from
        partialFile = juce::File();
        finishWithoutSuccess();
        return;
    }

    if (abortRequested.load())
    {
        finishWithoutSuccess();
        return;
    }

    // paused: what the file holds is where a resume continues
    flags->numDownloaded.store (partialFile.existsAsFile() ? partialFile.getSize() : (juce::int64) 0);
    flags->transferOk.store (false);
    flags->finished.store (false);
    flags->running.store (false);
    success.store (false);
    callScriptCallback (true);
}

void ScriptDownloadObject::reportProgress()
{
    if (! flags->running.load())
        return;

    const auto bytes = flags->numDownloaded.load();

    if (bytes != lastReportedBytes && juce::Time::getMillisecondCounter() - lastCallbackTime > 100)
        callScriptCallback (false);
}

void ScriptDownloadObject::finish()
{
    if (finalised.load() || ! flags->finished.load())
        return;

    if (! endTransfer()) // joins the thread that ended
    {
        partialFile = juce::File();
        finishWithoutSuccess();
        return;
    }

    bool moved = false;

    if (flags->transferOk.load() && partialFile.existsAsFile())
    {
        // one step: the target is replaced whole or stays as it was
        moved = WholeFileWriter::moveFileOver (partialFile, targetFile).wasOk();
    }
    else if (! abortRequested.load() && partialFile.existsAsFile() && partialFile.getSize() > 0)
    {
        // Cut short: what came stays as the part a resume continues from,
        // the target as it was. The script hears the end without success.
        flags->numDownloaded.store (partialFile.getSize());
        flags->transferOk.store (false);
        flags->finished.store (false);
        flags->running.store (false);
        stopRequested.store (true);
        success.store (false);
        callScriptCallback (true);
        return;
    }

    if (moved)
    {
        const auto size = targetFile.getSize();
        flags->numDownloaded.store (size);
        numTotal.store (size);
        partialFile = juce::File();
    }
    else
    {
        discardPartialFile();
    }

    // the result before the end: a thread that sees the end reads the result
    success.store (moved);
    finalised.store (true);
    callScriptCallback (true);
}

} // namespace orva::ScriptingObjects
