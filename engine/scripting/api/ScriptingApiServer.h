#pragma once

#include <deque>
#include <memory>

#include "engine/scripting/GlobalServer.h"
#include "engine/scripting/interpreter/ScriptingObject.h"
#include "engine/scripting/interpreter/WeakCallbackHolder.h"

namespace orva::ScriptingApi
{

/** "Server": the interface script's way to one web service. It sets the
    engine's base URL and extra header, queues GET and POST requests whose
    JSON answers reach a script function (status, object) on the scripting
    thread, lists downloads into the allowed folders, and asks the
    endpoints the user set whether the machine is online.

    Every script processor makes one; they share the engine's global server
    (see GlobalServer), which makes the requests on its own thread. Every
    method that connects, allocates or takes the server's locks is refused
    on the audio thread; isOnline() blocks its caller while it probes.
*/
class Server : public ApiClass,
               public ScriptingObject,
               public GlobalServer::Listener
{
public:
    explicit Server (ProcessorWithScriptingContent* owner);
    ~Server() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    enum StatusCodes
    {
        StatusNoConnection = 0,
        StatusOK = 200,
        StatusNotFound = 404,
        StatusServerError = 500,
        StatusAuthenticationFail = 403
    };

    //==============================================================================
    /** An address other than http or https is reported and changes nothing. */
    void setBaseURL (const juce::String& url);

    void callWithPOST (const juce::String& subURL, const juce::var& parameters, const juce::var& callback);
    void callWithGET (const juce::String& subURL, const juce::var& parameters, const juce::var& callback);

    /** A header the global server refuses is reported and not set. */
    void setHttpHeader (const juce::String& additionalHeader);

    /** The download object (the listed one for an equal address), or
        undefined: a target that is no File object, a folder, or a file
        outside the allowed folders is reported and nothing is written. */
    juce::var downloadFile (const juce::String& subURL, const juce::var& parameters, const juce::var& targetFile,
                            const juce::var& callback);

    juce::var getPendingDownloads();

    /** Probes the endpoints of the user's setting; false without one. */
    bool isOnline();

    void setServerCallback (const juce::var& callback);

    void cleanFinishedDownloads() noexcept;

    //==============================================================================
    // GlobalServer::Listener

    /** Tells the server callback true at 1 queued request, false at 0. */
    void requestCountChanged (int numPendingRequests) override;
    void downloadCountChanged (int) override {}
    bool isServerObject() const noexcept override { return true; }

    GlobalServer* getGlobalServer() const noexcept { return globalServer.get(); }

private:
    void queue (const juce::String& subURL, const juce::var& parameters, const juce::var& callback, bool post);

    juce::WeakReference<GlobalServer> globalServer; // the engine's, which may go first

    /** The server callback and the values it is still to hear, oldest
        first: the tasks that deliver them come from several threads and may
        run in another order, so each task takes the oldest value. Shared
        with the queued tasks, which may outlive the object. */
    struct BusyNotifier
    {
        explicit BusyNotifier (ScriptObjectOwner* owner) : callback (owner, juce::var(), 1) {}

        /** Runs the callback with the oldest value. Scripting thread. */
        juce::Result deliver();

        juce::CriticalSection lock; // the callback is replaced on script threads, called on others
        WeakCallbackHolder callback;
        std::deque<bool> states;
    };

    std::shared_ptr<BusyNotifier> busy;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Server)
};

} // namespace orva::ScriptingApi
