// The script's web service namespace.

#include "engine/scripting/api/ScriptingApiServer.h"

#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/api/objects/ScriptFile.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingApi
{

namespace server_api_detail
{
// The unchecked cast holds because these wrappers are registered by the Server constructor on the
// object itself.
Server& asServer (ApiClass* o) { return *static_cast<Server*> (o); }

using V = juce::var;
} // namespace server_api_detail

using namespace server_api_detail;

// The 5 given to ApiClass is the number of addConstant() calls below; keep the two in step.
Server::Server (ProcessorWithScriptingContent* owner)
    : ApiClass (5), ScriptingObject (owner), busy (std::make_shared<BusyNotifier> (owner))
{
    setThreadsForRules (threadsOf (owner));

    // Without an owner or a main controller globalServer stays null, and the methods that need it
    // return early with nothing, false or an empty list.
    if (owner != nullptr)
        if (auto* mc = owner->getMainControllerForScripting())
            globalServer = &JavascriptThreadPool::of (*mc).getGlobalServer();

    // From here on requestCountChanged() can be called, possibly from other threads; the
    // destructor takes the listener off again.
    if (auto* gs = globalServer.get())
        gs->addListener (this);

    addConstant ("StatusNoConnection", (int) StatusNoConnection);
    addConstant ("StatusOK", (int) StatusOK);
    addConstant ("StatusNotFound", (int) StatusNotFound);
    addConstant ("StatusServerError", (int) StatusServerError);
    addConstant ("StatusAuthenticationFail", (int) StatusAuthenticationFail);

    addFunction1 ("setBaseURL", notOnAudioThread, [] (ApiClass* o, V url) { asServer (o).setBaseURL (url.toString()); return V::undefined(); });
    addFunction3 ("callWithPOST", notOnAudioThread, [] (ApiClass* o, V sub, V params, V f) { asServer (o).callWithPOST (sub.toString(), params, f); return V::undefined(); });
    addFunction3 ("callWithGET", notOnAudioThread, [] (ApiClass* o, V sub, V params, V f) { asServer (o).callWithGET (sub.toString(), params, f); return V::undefined(); });
    addFunction1 ("setHttpHeader", notOnAudioThread, [] (ApiClass* o, V header) { asServer (o).setHttpHeader (header.toString()); return V::undefined(); });
    addFunction4 ("downloadFile", notOnAudioThread, [] (ApiClass* o, V sub, V params, V target, V f) { return asServer (o).downloadFile (sub.toString(), params, target, f); });
    addFunction ("getPendingDownloads", notOnAudioThread, [] (ApiClass* o) { return asServer (o).getPendingDownloads(); });
    addFunction ("isOnline", notOnAudioThread, [] (ApiClass* o) { return V (asServer (o).isOnline()); });
    addFunction1 ("setServerCallback", notOnAudioThread, [] (ApiClass* o, V f) { asServer (o).setServerCallback (f); return V::undefined(); });
    addFunction ("cleanFinishedDownloads", anyThread, [] (ApiClass* o) { asServer (o).cleanFinishedDownloads(); return V::undefined(); });
}

Server::~Server()
{
    // The reference is weak, so a global server that went first is simply not there to unregister
    // from.
    if (auto* gs = globalServer.get())
        gs->removeListener (this);
}

juce::Identifier Server::getStaticObjectName()
{
    static const juce::Identifier id ("Server");
    return id;
}

//==============================================================================
void Server::setBaseURL (const juce::String& url)
{
    if (auto* gs = globalServer.get())
    {
        const auto r = gs->setBaseURL (url);

        if (r.failed())
            reportScriptError (r.getErrorMessage());
    }
}

void Server::queue (const juce::String& subURL, const juce::var& parameters, const juce::var& callback, bool post)
{
    auto* gs = globalServer.get();

    // A callback that is no script function drops the request without a report, before an address
    // is built.
    if (gs == nullptr || ! OrvaJavascriptEngine::isScriptFunction (callback))
        return;

    const auto url = gs->buildRequestUrl (subURL, parameters);

    // Only the base's scheme, host and port are reached.
    if (! gs->isOnBaseOrigin (url))
    {
        reportScriptError ("The request goes only to the base URL's host: set an http or https base URL first");
        return;
    }

    // The request is filled in completely before it is queued, because the global server works on
    // its queue from its own thread.
    GlobalServer::PendingCallback::Ptr request (new GlobalServer::PendingCallback (getScriptProcessor(), callback, url));
    request->isPost = post;
    gs->queueRequest (request);
}

void Server::callWithPOST (const juce::String& subURL, const juce::var& parameters, const juce::var& callback)
{
    queue (subURL, parameters, callback, true);
}

void Server::callWithGET (const juce::String& subURL, const juce::var& parameters, const juce::var& callback)
{
    queue (subURL, parameters, callback, false);
}

void Server::setHttpHeader (const juce::String& additionalHeader)
{
    if (auto* gs = globalServer.get())
    {
        const auto r = gs->setHttpHeader (additionalHeader);

        if (r.failed())
            reportScriptError (r.getErrorMessage());
    }
}

juce::var Server::downloadFile (const juce::String& subURL, const juce::var& parameters, const juce::var& targetFile,
                                const juce::var& callback)
{
    auto* gs = globalServer.get();

    if (gs == nullptr)
        return juce::var::undefined();

    // A value that holds no object gives a null pointer, and the cast then gives null too, so
    // numbers and strings end in the same report as objects of another type.
    auto* file = dynamic_cast<ScriptingObjects::ScriptFile*> (targetFile.getObject());

    if (file == nullptr)
    {
        reportScriptError ("target file is not a file object");
        return juce::var::undefined();
    }

    juce::String whyNot;
    // An empty File is the sign of a refusal, with the reason in whyNot. The target is settled
    // before an address is built or a download object exists.
    const auto target = gs->checkDownloadTarget (file->getFile(), whyNot);

    if (target == juce::File())
    {
        reportScriptError (whyNot);
        return juce::var::undefined();
    }

    const auto url = gs->buildRequestUrl (subURL, parameters);

    // An empty address ends the call without a report, unlike the refusals around it.
    if (url.toString (true).isEmpty())
        return juce::var::undefined();

    if (! gs->isOnBaseOrigin (url))
    {
        reportScriptError ("The download goes only to the base URL's host: set an http or https base URL first");
        return juce::var::undefined();
    }

    ScriptingObjects::ScriptDownloadObject::Ptr download (
        new ScriptingObjects::ScriptDownloadObject (getScriptProcessor(), url, target, callback));

    // The result of addDownload() is returned rather than the object made above, since an equal
    // address that is already listed gives the listed object.
    return juce::var (gs->addDownload (download).get());
}

juce::var Server::getPendingDownloads()
{
    if (auto* gs = globalServer.get())
        return juce::var (gs->getPendingDownloads());

    // Without a server the script still gets an array, so a loop over the result just runs zero
    // times.
    return juce::var (juce::Array<juce::var>());
}

bool Server::isOnline()
{
    auto* gs = globalServer.get();

    if (gs == nullptr)
        return false;

    juce::int64 msSpent = 0;
    const bool online = gs->isOnline (msSpent);

    // waiting for the network does not count against the script's time limit
    if (auto* owner = getScriptObjectOwner())
        if (auto* engine = owner->getOwnerScriptEngine())
            engine->addToTimeoutCounter ((int) juce::jmin (msSpent, (juce::int64) std::numeric_limits<int>::max()));

    return online;
}

void Server::setServerCallback (const juce::var& callback)
{
    // The holder is built before the lock is taken, so other threads wait only for the move.
    WeakCallbackHolder newCallback (getScriptObjectOwner(), callback, 1);
    newCallback.holdFunctionStrongly();

    const juce::ScopedLock sl (busy->lock);
    busy->callback = std::move (newCallback);
}

void Server::cleanFinishedDownloads() noexcept
{
    if (auto* gs = globalServer.get())
        gs->cleanFinishedDownloads();
}

void Server::requestCountChanged (int numPendingRequests)
{
    // Counts of 2 and more are not told. A run of 0, 1, 2, 1, 0 queues true at the first 1, true
    // again at the second and false at the last 0, so the callback can hear true twice in a row.
    if (numPendingRequests >= 2)
        return;

    const juce::ScopedLock sl (busy->lock);
    auto* owner = busy->callback.getScriptObjectOwner();

    if (owner == nullptr || busy->callback.getFunction().isVoid())
        return;

    // The value is stored before its task is added, so each task accepted has a value waiting for
    // it.
    busy->states.push_back (numPendingRequests == 1);

    // The task holds the notifier by shared pointer and can run after this Server is gone. A
    // refused task will never deliver, so its value is taken back; left in, it would put every
    // later delivery one value behind.
    if (owner->addCallbackTask (false, [notifier = busy] { return notifier->deliver(); }) == ScriptObjectOwner::CallResult::refused)
        if (! busy->states.empty())
            busy->states.pop_back();
}

juce::Result Server::BusyNotifier::deliver()
{
    std::unique_ptr<WeakCallbackHolder> call;
    {
        const juce::ScopedLock sl (lock);

        // With nothing left to tell, the task ends as a success and the script is not called.
        if (states.empty())
            return juce::Result::ok();

        const juce::var value (states.front());
        states.pop_front();
        // The copy is taken at delivery, so a value queued before setServerCallback() replaced the
        // function goes to the new function.
        call = std::make_unique<WeakCallbackHolder> (callback);
        call->setStoredArguments (&value, 1);
    }

    // The script function runs after the lock is released; a slow callback would otherwise block
    // requestCountChanged() on the threads that report counts.
    return (*call)();
}

} // namespace orva::ScriptingApi
