// One file download of a script, driven by the global server's thread.

#include "scripting/api/objects/ScriptDownloadObject.h"

#include "ov_core/threads/ThreadStop.h"
#include "scripting/api/objects/ScriptFile.h"
#include "scripting/base/ProcessorWithScriptingContent.h"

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
/** Reads the open connection into the temporary file on a thread of its own. */
class ScriptDownloadObject::Transfer : public juce::Thread
{
public:
    Transfer (std::shared_ptr<TransferFlags> f, std::unique_ptr<WebConnection> c, const juce::File& target)
        : juce::Thread ("Download Thread"), flags (std::move (f)), connection (std::move (c)), file (target)
    {
    }

    /** Only once the thread stopped (see endTransfer()). */
    ~Transfer() override = default;

    void run() override
    {
        bool ok = false;
        const auto announced = connection->getAnnouncedLength();

        if (auto out = file.createOutputStream (16384))
        {
            char buffer[16384];
            juce::int64 written = 0;
            ok = out->openedOk();

            while (ok && ! threadShouldExit())
            {
                const auto n = connection->read (buffer, (int) sizeof (buffer));

                if (n <= 0)
                    break;

                if (! out->write (buffer, (size_t) n))
                    ok = false;

                written += n;
                flags->numDownloaded.store (written);
            }

            out->flush();
            ok = ok && ! threadShouldExit() && out->getStatus().wasOk()
                 && (announced < 0 || written == announced);
        }

        connection->close();
        flags->transferOk.store (ok);
        flags->running.store (false);
        flags->finished.store (true);
    }

private:
    const std::shared_ptr<TransferFlags> flags;
    std::unique_ptr<WebConnection> connection;
    const juce::File file;
};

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
    addFunction ("getFullURL", notOnAudioThread, [] (ApiClass* o) { return juce::var (asDownload (o).getFullURL()); });
    addFunction ("getDownloadedTarget", notOnAudioThread, [] (ApiClass* o) { return asDownload (o).getDownloadedTarget(); });
}

ScriptDownloadObject::~ScriptDownloadObject()
{
    endTransfer();

    if (temporaryFile != juce::File())
        temporaryFile.deleteFile();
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
}

juce::var ScriptDownloadObject::getCallbackFunction() const
{
    const juce::ScopedLock sl (callbackLock);
    return callback.getFunction();
}

void ScriptDownloadObject::callScriptCallback()
{
    std::shared_ptr<WeakCallbackHolder> holder;
    {
        const juce::ScopedLock sl (callbackLock);
        holder = std::make_shared<WeakCallbackHolder> (callback);
    }

    auto* owner = holder->getScriptObjectOwner();

    if (owner == nullptr || holder->getFunction().isVoid())
        return;

    DataState state { numTotal.load(), flags->numDownloaded.load(), flags->finished.load(), success.load() };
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

void ScriptDownloadObject::start()
{
    startRequested.store (false);

    auto connection = std::make_unique<WebConnection>();
    WebConnection::Options options;
    const bool opened = connection->open (url, options);

    if (juce::Thread::currentThreadShouldExit())
        return;

    if (opened && connection->getStatusCode() == 200)
    {
        const auto parent = targetFile.getParentDirectory();

        if (parent.isDirectory() || parent.createDirectory().wasOk())
        {
            temporaryFile = parent.getChildFile ("." + targetFile.getFileName() + ".download-"
                                                 + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            numTotal.store (juce::jmax ((juce::int64) 0, connection->getAnnouncedLength()));
            flags->numDownloaded.store (0);
            flags->running.store (true);
            transfer = std::make_unique<Transfer> (flags, std::move (connection), temporaryFile);
            transfer->startThread();
            callScriptCallback();
            return;
        }
    }

    connection->close();
    flags->finished.store (true);
    finalised.store (true);
    success.store (false);
    callScriptCallback();
}

void ScriptDownloadObject::endTransfer()
{
    if (transfer == nullptr)
        return;

    // A read ends within the connection's time-out when a server stalls; a
    // thread that still runs is never killed but left to end on its own.
    auto& thread = *transfer;

    if (ThreadStop::stop (thread, stopTimeoutMs, [this] { return "download of " + getFullURL(); }))
        transfer = nullptr;
    else
        ThreadStop::keepForever (std::move (transfer), thread);
}

void ScriptDownloadObject::stop()
{
    if (! flags->running.load())
        return;

    endTransfer();
    temporaryFile.deleteFile();
    temporaryFile = juce::File();
    flags->running.store (false);
    flags->finished.store (true);
    finalised.store (true);
    success.store (false);
    callScriptCallback();
}

void ScriptDownloadObject::finish()
{
    if (finalised.load() || ! flags->finished.load())
        return;

    finalised.store (true);
    endTransfer(); // joins the thread that ended

    bool moved = false;

    if (flags->transferOk.load() && temporaryFile.existsAsFile())
    {
        // one step: the target is replaced whole or stays as it was
        moved = std::rename (temporaryFile.getFullPathName().toRawUTF8(), targetFile.getFullPathName().toRawUTF8()) == 0;
    }

    if (! moved)
        temporaryFile.deleteFile();

    temporaryFile = juce::File();
    success.store (moved);
    callScriptCallback();
}

} // namespace orva::ScriptingObjects
