#pragma once

#include <atomic>
#include <memory>

#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/api/objects/ScriptDownloadObject.h"
#include "engine/scripting/interpreter/WeakCallbackHolder.h"

namespace orva {

/** The engine's one queue of web requests and downloads that scripts make.

    The scripting thread pool creates it with the engine and destroys it
    first. Its thread, "Server Thread", starts with the first base URL a
    script sets; until the engine renders (and while it is restored or shut
    down) it waits. Each pass it drives the downloads, at most one running
    at a time, then makes every queued request and hands each answer to the
    scripting thread as a high-priority callback.

    Outside requests keep to these rules: the base URL is http or https;
    requests and downloads reach only its scheme, host and port (no redirect
    is followed off it); the extra header goes only over https or to this
    machine and is never written anywhere; answers are read up to
    maxAnswerBytes. isOnline() probes only the endpoints the user set.

    Script threads queue work and read lists under the server's locks; only
    the server thread connects (isOnline() on its caller's thread). Never
    the audio thread.
*/
class GlobalServer : public ControlledObject
{
public:
    /** Longest answer of a request that is read. */
    static constexpr size_t maxAnswerBytes = 4 * 1024 * 1024;

    /** Longest extra header text. */
    static constexpr int maxHeaderLength = 8192;

    static constexpr int connectionTimeoutMs = 10000;
    // Longer than a download's own wait for its transfer, which the server thread may be in.
    static constexpr int stopTimeoutMs = 20000;
    static constexpr int maxRunningDownloads = 1;
    /** Most endpoints isOnline() probes; later ones are dropped. */
    static constexpr int maxOnlineEndpoints = 8;

    /** Told when the queue or the download list changes. Held weakly. */
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }

        /** The number of queued requests. Any thread. */
        virtual void requestCountChanged (int numPendingRequests) = 0;

        /** The number of listed downloads (not told to Server objects). */
        virtual void downloadCountChanged (int numDownloads) = 0;

        /** A Server object hears no download counts. */
        virtual bool isServerObject() const noexcept { return false; }

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** One queued request and what became of it. */
    struct PendingCallback : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<PendingCallback>;

        /** Holds the function strongly; the answer is a high-priority task. */
        PendingCallback (ProcessorWithScriptingContent* owner, const juce::var& function, const juce::URL& address);

        WeakCallbackHolder callback;
        const juce::URL url;
        juce::String extraHeaders;
        bool isPost = false;
        int status = 0;
        juce::uint32 creationTime = 0, startTime = 0, completionTime = 0;
        juce::var response;
    };

    explicit GlobalServer (MainController* mc);

    /** Stops the thread, waiting at most stopTimeoutMs. */
    ~GlobalServer();

    //==============================================================================
    /** Takes an http or https address as the base of every later request and
        starts the thread when it does not run yet; a set extra header that
        may not go to the new base is dropped. Fails, changing nothing, for
        any other address. */
    juce::Result setBaseURL (const juce::String& url);
    juce::URL getBaseURL() const;

    /** Replaces the extra header ("Name: value" lines). Fails, changing
        nothing, for lines of another form, a text longer than
        maxHeaderLength, and a header while the base is a plain http address
        of another machine. An empty text removes it. */
    juce::Result setHttpHeader (const juce::String& additionalHeader);

    /** Header text as "Name: value" lines, each ended with CR LF (blank
        lines dropped, blanks around names and values trimmed); empty with ok
        false for a line without a name of letters, digits, '-' and '_', or
        with a control character. Any thread. */
    static juce::String normaliseHeaderLines (const juce::String& text, bool& ok);

    /** Whether an extra header is set (its text is not handed out). */
    bool hasHttpHeader() const;

    /** The base with subURL as its child path and, when parameters is an
        object, one URL parameter per property. */
    juce::URL buildRequestUrl (const juce::String& subURL, const juce::var& parameters) const;

    /** True when the address has the base's scheme, host and port. */
    bool isOnBaseOrigin (const juce::URL& url) const;

    /** Copies the extra header into the record, queues it, wakes the thread
        and tells the listeners. */
    void queueRequest (PendingCallback::Ptr request);

    int getNumPendingRequests() const;

    /** Lists the download, or hands the callback of the new object to the
        listed one of the same address and returns that one. */
    ScriptingObjects::ScriptDownloadObject::Ptr addDownload (ScriptingObjects::ScriptDownloadObject::Ptr download);

    /** The listed downloads, finished ones too until they are cleaned. */
    juce::Array<juce::var> getPendingDownloads() const;

    /** The next download pass removes the finished downloads. Any thread. */
    void cleanFinishedDownloads() noexcept;

    //==============================================================================
    /** Where a download may write: inside the application-data folder (but
        not its "dll" folder), the sample folder, the expansion folder or the
        user's "Downloads" folder, after ".." and symbolic links are resolved.
        The resolved file, or a default File with the reason in whyNot. */
    juce::File checkDownloadTarget (const juce::File& target, juce::String& whyNot) const;

    //==============================================================================
    /** The addresses isOnline() probes (http or https; others are dropped),
        the first maxOnlineEndpoints of them (the rest dropped with a log
        line). None by default. Any thread. */
    void setOnlineEndpoints (const juce::StringArray& endpoints);
    juce::StringArray getOnlineEndpoints() const;

    /** Tries each endpoint once, in order, with a GET and no extra header:
        true at the first that connects; false when none does or none is
        set (then nothing connects). The milliseconds spent are added to
        msSpent. Blocks the caller. */
    bool isOnline (juce::int64& msSpent) const;

    //==============================================================================
    void addListener (Listener* l);

    /** Removes the listener and the entries of listeners already gone. */
    void removeListener (Listener* l);

    /** downloadsChanged: the download count to every listener that is no
        Server object; otherwise the request count to every listener. */
    void notifyListeners (bool downloadsChanged);

    /** The same with the count to tell. */
    void notifyListeners (bool downloadsChanged, int count);

    bool isThreadRunning() const;

    /** Download passes the thread finished. Any thread. */
    int getNumDownloadPasses() const noexcept { return numDownloadPasses.load(); }

private:
    class WebThread;
    class Waker;

    std::unique_ptr<WebThread> thread;
    std::shared_ptr<Waker> waker; // wakes the thread; shared with transfer threads, which may outlive it

    mutable juce::CriticalSection settingsLock; // base URL, header, endpoints
    juce::URL baseURL;
    juce::String additionalHeader;
    juce::StringArray onlineEndpoints;

    mutable juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;

    std::atomic<int> numDownloadPasses { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalServer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalServer)
};

} // namespace orva
