/*
 * Queues web requests and downloads from scripts and carries them out on one background thread.
 * Script threads put work into two lists, each under its own lock, and wake the thread, which
 * first moves every listed download a step on and then empties the request queue, handing each
 * answer to a script callback. Base address, extra header and probe endpoints sit under a third
 * lock, listeners under a fourth. The thread starts with the first valid base address, so work
 * queued earlier stays listed until then. Network work and script callbacks run outside these
 * locks.
 */
#include "engine/scripting/GlobalServer.h"

#include "engine/files/ExpansionHandler.h"
#include "engine/files/FileHandler.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/threads/ThreadStop.h"
#include "engine/scripting/WebConnection.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

#include <climits>
#include <cstdlib>
#include <mutex>

namespace orva {

using Download = ScriptingObjects::ScriptDownloadObject;

// One bad line rejects the whole text, so a caller never gets part of a header. " X-Key :  abc "
// becomes "X-Key: abc" plus CR LF, while "X Key: abc" fails for the blank inside the name.
juce::String GlobalServer::normaliseHeaderLines (const juce::String& text, bool& ok)
{
    ok = true;
    juce::String result;

    for (auto line : juce::StringArray::fromLines (text))
    {
        line = line.trim();

        if (line.isEmpty())
            continue;

        // Without a colon this is -1 and the name comes out empty. An empty name would pass the
        // containsOnly() test below, so the missing name is caught by colon <= 0.
        const auto colon = line.indexOfChar (':');
        const auto name = line.substring (0, colon).trim();

        bool printable = true;

        // The whole line is tested, value included: a tab inside a value fails, since 0x09 is
        // below 0x20, while characters above 0x7f pass.
        for (auto p = line.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p < 0x20 || *p == 0x7f)
                printable = false;

        if (colon <= 0 || ! printable || ! name.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"))
        {
            ok = false;
            return {};
        }

        result << name << ": " << line.substring (colon + 1).trim() << "\r\n";
    }

    return result;
}

namespace server_detail {

/** The path with every symbolic link and ".." resolved. The part that does
    not exist yet is taken as written, but may hold no "." or ".."; empty
    when the path can't be resolved. */
juce::String resolvePath (const juce::File& file)
{
    auto existing = file;
    juce::StringArray rest;

    // Climbs to the nearest existing ancestor, because realpath() resolves only what exists. For
    // Downloads/new/a.wav with just Downloads present, rest ends as "new", "a.wav", in path order
    // because each name is put in front.
    while (! existing.exists())
    {
        const auto parent = existing.getParentDirectory();

        // The root folder is its own parent, so without this test the loop would not end there.
        if (parent == existing)
            return {};

        rest.insert (0, existing.getFileName());
        existing = parent;
    }

    char buffer[PATH_MAX];

    if (::realpath (existing.getFullPathName().toRawUTF8(), buffer) == nullptr)
        return {};

    auto result = juce::String::fromUTF8 (buffer);

    for (auto& part : rest)
    {
        // These parts were never seen by realpath(), so a ".." among them could lead back out of
        // the resolved folder.
        if (part.isEmpty() || part == "." || part == "..")
            return {};

        // Trimming first keeps the root folder right: "/" and "a" give "/a", not "//a".
        result = result.trimCharactersAtEnd ("/") + "/" + part;
    }

    return result;
}

// Both paths must be resolved already, as this compares text. The added slash keeps "/data/app2/x"
// out of "/data/app", and the folder itself doesn't count as inside. An empty folder, meaning one
// that could not be resolved, is refused: with the slash added it would match every absolute path.
bool isInside (const juce::String& path, const juce::String& folder)
{
    return folder.isNotEmpty() && path.startsWith (folder.trimCharactersAtEnd ("/") + "/");
}

} // namespace server_detail

using namespace server_detail;

//==============================================================================
class GlobalServer::WebThread : public juce::Thread
{
public:
    explicit WebThread (GlobalServer& s) : juce::Thread ("Server Thread"), server (s) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            auto& ksh = server.getMainController()->getKillStateHandler();

            // No audio yet, a restore under way or the engine shut down: wait.
            if (! ksh.isInitialised())
            {
                // A notify() ends this wait early, but the loop then asks for the engine state
                // again, so queued work can't slip past it.
                wait (200);
                continue;
            }

            if (! downloadPass())
                return;

            if (! requestPass())
                return;

            // a running download is reported on (and its end noticed) sooner
            wait (anyRunning ? 50 : 500);
        }
    }

    /** False when the thread was asked to exit. */
    bool downloadPass()
    {
        // The pass works on a counted copy, so the lock is free while downloads start, halt or
        // call back, and an entry stays alive even when it leaves the list. Downloads added
        // meanwhile are seen in the next pass.
        juce::ReferenceCountedArray<Download> snapshot;
        {
            const juce::ScopedLock sl (downloadLock);
            snapshot = downloads;
        }

        // a request made during the pass waits for the next one
        const bool clean = cleanRequested.exchange (false);
        bool changed = false;
        anyRunning = false;

        // a resumed download waits for the running one instead of pushing it aside
        int numRunning = 0;

        // Counted over the whole list before anything starts: with a waiting download first and a
        // running one second, the first must already see one running and stay waiting.
        for (auto* d : snapshot)
            numRunning += d->isRunning() ? 1 : 0;

        for (auto* d : snapshot)
        {
            if (d->isWaitingToStart() && numRunning < maxRunningDownloads)
            {
                d->start();
                changed = true;
                // Asked again after start(), so a download that failed to start doesn't use up the
                // one place and the next waiting one may try.
                numRunning += d->isRunning() ? 1 : 0;
            }

            // Asked between the steps, since each may take a while and the destructor waits a
            // limited time for this thread.
            if (threadShouldExit())
                return false;

            if (d->isStopRequested() || d->isAbortRequested())
                d->halt();

            if (threadShouldExit())
                return false;

            // Comes after halt(), so a download that ended there is closed in the same pass.
            if (d->isFinished())
                d->finish();
            else
                d->reportProgress();

            if (d->isRunning())
                anyRunning = true;

            if (threadShouldExit())
                return false;

            // The flag was taken at the start of the pass, so an entry that is not finalised by
            // now stays listed until cleaning is requested again.
            if (clean && d->isFinished() && d->isFinalised())
            {
                const juce::ScopedLock sl (downloadLock);
                downloads.removeObject (d);
                changed = true;
            }
        }

        // A pass left early for the thread's exit is not counted.
        server.numDownloadPasses.fetch_add (1);

        if (changed)
            server.notifyListeners (true);

        return true;
    }

    /** False when the thread was asked to exit. */
    bool requestPass()
    {
        int numAnswered = 0;

        // Runs until the queue is empty, so requests queued during the pass are answered in it
        // too.
        for (;;)
        {
            PendingCallback::Ptr r;
            {
                const juce::ScopedLock sl (requestLock);

                if (requests.isEmpty())
                    break;

                // Taken off the queue before connecting, so the lock is not held over the network
                // and the pending count no longer includes this request.
                r = requests.removeAndReturn (0);
            }

            // With the function or its processor gone nobody could take the answer, so no
            // connection is made. The same test follows the transfer, during which the script may
            // have gone.
            if (r->callback.getFunction().isVoid() || r->callback.getProcessor() == nullptr)
                continue;

            r->startTime = juce::Time::getMillisecondCounter();

            WebConnection connection;
            WebConnection::Options options;
            options.post = r->isPost;
            options.connectionTimeoutMs = connectionTimeoutMs;

            // The address and the header were checked against the base when
            // the request was queued; the header is checked again for the
            // address, and the connection keeps to the address's origin.
            if (WebOrigin::of (r->url).mayCarryHeaders())
                options.extraHeaders = r->extraHeaders;

            const bool opened = connection.open (r->url, options);

            if (threadShouldExit())
                return false;

            // A failed connection is not an error text: status stays 0 and "{}" is parsed as
            // usual, so the callback gets 0 and an empty object.
            r->status = opened ? connection.getStatusCode() : 0;
            juce::String text ("{}");
            juce::String error;

            if (opened)
            {
                juce::MemoryBlock body;

                // For failed, the text stays "{}" and the server's status is kept. tooLong and
                // cutShort set an error instead, which replaces the status below.
                switch (connection.readAll (body, maxAnswerBytes))
                {
                    case WebConnection::ReadResult::complete: text = body.toString(); break;
                    case WebConnection::ReadResult::tooLong: error = "The answer is longer than " + juce::String ((juce::int64) maxAnswerBytes) + " bytes"; break;
                    case WebConnection::ReadResult::cutShort: error = "The answer ended early: " + connection.getTransferError(); break;
                    case WebConnection::ReadResult::failed: break;
                }

                connection.close();
            }

            if (threadShouldExit())
                return false;

            if (r->callback.getFunction().isVoid() || r->callback.getProcessor() == nullptr)
                continue;

            r->completionTime = juce::Time::getMillisecondCounter();

            if (error.isEmpty())
            {
                auto parsed = BoundedParsing::parseJson (text);
                error = parsed.error;
                r->response = parsed.value;
            }

            // Read and parse errors share this path and overwrite the server's status. A 5 MB
            // answer with status 200 reaches the script as 500 and an object whose "error" says it
            // is longer than 4194304 bytes.
            if (error.isNotEmpty())
            {
                r->status = 500;
                // The var made from it below takes over ownership by reference count.
                auto* o = new juce::DynamicObject();
                o->setProperty ("error", error);
                r->response = juce::var (o);
            }

            // Two arguments, matching the count given to the callback holder in PendingCallback's
            // constructor.
            const juce::var args[2] = { r->status, r->response };
            r->callback.call (args, 2);
            ++numAnswered;
        }

        if (numAnswered > 0)
            server.notifyListeners (false);

        return true;
    }

    GlobalServer& server;

    juce::CriticalSection downloadLock;
    juce::ReferenceCountedArray<Download> downloads; // under downloadLock
    std::atomic<bool> cleanRequested { false };
    bool anyRunning = false; // this thread's

    juce::CriticalSection requestLock;
    juce::ReferenceCountedArray<PendingCallback> requests; // under requestLock
};

//==============================================================================
/** Wakes the thread while it exists: a transfer thread's way to say it ended. */
class GlobalServer::Waker
{
public:
    explicit Waker (juce::Thread& t) : thread (&t) {}

    void wake()
    {
        // Held during notify() as well, so forget() waits for a wake under way and the thread
        // can't be destroyed in the middle of one.
        const std::lock_guard<std::mutex> l (lock);

        if (thread != nullptr)
            thread->notify();
    }

    /** No wake after this returns. */
    void forget()
    {
        const std::lock_guard<std::mutex> l (lock);
        thread = nullptr;
    }

private:
    std::mutex lock;
    juce::Thread* thread;
};

//==============================================================================
GlobalServer::PendingCallback::PendingCallback (ProcessorWithScriptingContent* owner, const juce::var& function,
                                                const juce::URL& address)
    : callback (owner, function, 2), url (address), creationTime (juce::Time::getMillisecondCounter())
{
    callback.highPriority = true;
    // A function the script keeps nowhere else must last until the answer arrives.
    callback.holdFunctionStrongly();
}

//==============================================================================
GlobalServer::GlobalServer (MainController* mc)
    : ControlledObject (mc), thread (std::make_unique<WebThread> (*this)), waker (std::make_shared<Waker> (*thread))
{
}

GlobalServer::~GlobalServer()
{
    // Cleared first, so weak references to the server read null before its members go.
    masterReference.clear();
    // Must come before the thread object goes: transfer threads share the waker and may still call
    // it later.
    waker->forget();

    // Never killed: a thread that does not end in time is left to end on its own.
    if (! ThreadStop::stop (*thread, stopTimeoutMs, [] { return juce::String ("web request or download"); }))
    {
        // The reference is taken before the move empties the pointer. Handing over ownership keeps
        // this destructor from deleting a thread that still runs, and the early return leaves its
        // lists untouched.
        auto& running = *thread;
        ThreadStop::keepForever (std::move (thread), running);
        return;
    }

    {
        const juce::ScopedLock sl (thread->requestLock);
        thread->requests.clear();
    }

    {
        const juce::ScopedLock sl (thread->downloadLock);
        thread->downloads.clear();
    }

    const juce::ScopedLock sl (listenerLock);
    listeners.clear();
}

juce::Result GlobalServer::setBaseURL (const juce::String& url)
{
    const auto origin = WebOrigin::of (url);

    if (! origin.valid)
        return juce::Result::fail ("The base URL must be an http or https address");

    bool headerDropped = false;
    {
        // Base and header change under one hold of the lock, so a request queued meanwhile can't
        // pick up the old header once the new base is set. The start below is skipped once the
        // thread has been told to exit.
        const juce::ScopedLock sl (settingsLock);
        baseURL = juce::URL (url);

        if (additionalHeader.isNotEmpty() && ! origin.mayCarryHeaders())
        {
            additionalHeader = {};
            headerDropped = true;
        }

        // under the lock: script threads may set a base at once
        if (! thread->isThreadRunning() && ! thread->threadShouldExit())
            thread->startThread();
    }

    // This failure differs from the one above: the new base is in force and only the header is
    // gone, as after a move from https to plain http on another machine.
    return headerDropped ? juce::Result::fail ("The extra header goes only over https or to this machine: it was removed")
                         : juce::Result::ok();
}

juce::URL GlobalServer::getBaseURL() const
{
    const juce::ScopedLock sl (settingsLock);
    return baseURL;
}

juce::Result GlobalServer::setHttpHeader (const juce::String& header)
{
    if (header.length() > maxHeaderLength)
        return juce::Result::fail ("The extra header is too long");

    bool ok = false;
    const auto lines = normaliseHeaderLines (header, ok);

    if (! ok)
        return juce::Result::fail ("The extra header must be lines of the form \"Name: value\"");

    // Held from the check to the store, so the base can't change in between.
    const juce::ScopedLock sl (settingsLock);
    const auto origin = WebOrigin::of (baseURL);

    // Without a valid base the header is accepted for now, and setBaseURL() tests it when a base
    // comes. Empty lines skip the test, so a header can be removed under any base.
    if (lines.isNotEmpty() && origin.valid && ! origin.mayCarryHeaders())
        return juce::Result::fail ("The extra header goes only over https or to this machine");

    additionalHeader = lines;
    return juce::Result::ok();
}

bool GlobalServer::hasHttpHeader() const
{
    const juce::ScopedLock sl (settingsLock);
    return additionalHeader.isNotEmpty();
}

juce::URL GlobalServer::buildRequestUrl (const juce::String& subURL, const juce::var& parameters) const
{
    auto url = getBaseURL().getChildURL (subURL);

    // Anything that is not an object adds no parameters. withParameter() returns a new URL, hence
    // the assignment back.
    if (auto* o = parameters.getDynamicObject())
        for (const auto& p : o->getProperties())
            url = url.withParameter (p.name.toString(), p.value.toString());

    return url;
}

bool GlobalServer::isOnBaseOrigin (const juce::URL& url) const
{
    const auto base = WebOrigin::of (getBaseURL());
    // The validity test comes first, so that without a base no address passes, not even another
    // invalid one.
    return base.valid && WebOrigin::of (url) == base;
}

void GlobalServer::queueRequest (PendingCallback::Ptr request)
{
    {
        const juce::ScopedLock sl (settingsLock);
        // Copied at queueing time: a later setHttpHeader() doesn't change requests already
        // waiting.
        request->extraHeaders = additionalHeader;
    }

    int numQueued = 0;
    {
        const juce::ScopedLock sl (thread->requestLock);
        thread->requests.add (request);
        numQueued = thread->requests.size();
    }

    // The count of this moment: the thread may take the request before the listeners hear of it.
    thread->notify();
    notifyListeners (false, numQueued);
}

int GlobalServer::getNumPendingRequests() const
{
    const juce::ScopedLock sl (thread->requestLock);
    return thread->requests.size();
}

Download::Ptr GlobalServer::addDownload (Download::Ptr download)
{
    int numDownloads = 0;
    Download::Ptr listed;
    {
        // Search and insertion share one hold of the lock, otherwise two threads could list the
        // same address twice.
        const juce::ScopedLock sl (thread->downloadLock);

        for (auto* existing : thread->downloads)
        {
            if (existing->hasEqualURL (download->getURL()))
            {
                // the later callback wins, with the listed download as its "this"
                existing->takeCallbackFrom (download->getCallbackFunction());
                // The counted pointer keeps the download alive after the lock is released, when a
                // cleaning pass may take it off the list.
                listed = existing;
                break;
            }
        }

        if (listed == nullptr)
        {
            // Set before the download is listed, as the server thread may start it right after.
            // The lambda holds the waker and not the server, since a transfer thread may outlive
            // the server.
            download->setTransferEndCallback ([w = waker] { w->wake(); });
            thread->downloads.add (download);
            numDownloads = thread->downloads.size();
        }
    }

    if (listed != nullptr)
    {
        // finished but not cleaned yet: the new callback would never hear the end otherwise
        if (listed->isFinalised())
            listed->repeatFinalCallback();

        return listed;
    }

    thread->notify();
    notifyListeners (true, numDownloads);
    return download;
}

juce::Array<juce::var> GlobalServer::getPendingDownloads() const
{
    juce::Array<juce::var> list;
    const juce::ScopedLock sl (thread->downloadLock);

    // Each var holds a reference, so the script can go on using a download that is cleaned later.
    for (auto* d : thread->downloads)
        list.add (juce::var (d));

    return list;
}

void GlobalServer::cleanFinishedDownloads() noexcept
{
    // Only sets a flag and doesn't wake the thread, so an idle thread may first finish its 500 ms
    // wait.
    thread->cleanRequested.store (true);
}

juce::File GlobalServer::checkDownloadTarget (const juce::File& target, juce::String& whyNot) const
{
    if (target.isDirectory())
    {
        whyNot = "target file is a directory";
        return {};
    }

    // The checks below use the resolved path. If Downloads/link points to /etc, then
    // Downloads/link/a.wav becomes /etc/a.wav, which lies in none of the roots.
    const auto path = resolvePath (target);

    if (path.isEmpty())
    {
        whyNot = "The target file's folder can't be resolved";
        return {};
    }

    const auto appData = FrontendHandler::getAppDataDirectory();
    const auto appDataPath = resolvePath (appData);
    const auto dllPath = resolvePath (appData.getChildFile ("dll"));

    // Tested before the roots, because this folder lies inside the application-data folder and
    // would pass there. The equality covers a target file named "dll" itself, which isInside()
    // doesn't count.
    if (isInside (path, dllPath) || path == dllPath)
    {
        whyNot = "Downloads never go into the library folder";
        return {};
    }

    // A folder that can't be resolved enters as an empty string, which isInside() refuses, so it
    // allows nothing.
    juce::StringArray roots { appDataPath,
                              resolvePath (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads")) };

    const auto samples = FrontendHandler::getSampleFolder();

    if (samples != juce::File())
        roots.add (resolvePath (samples));

    if (auto* expansions = getMainController()->getExpansionHandler())
    {
        const auto folder = expansions->getExpansionFolder();

        if (folder != juce::File())
            roots.add (resolvePath (folder));
    }

    // Returns the resolved path and not the target as given, so the caller writes to the place
    // that was checked.
    for (auto& root : roots)
        if (isInside (path, root))
            return juce::File (path);

    whyNot = "Downloads go only into the application-data, sample, expansion or Downloads folder";
    return {};
}

void GlobalServer::setOnlineEndpoints (const juce::StringArray& endpoints)
{
    juce::StringArray valid;
    int numDropped = 0;

    for (auto& e : endpoints)
    {
        // Invalid entries are skipped without being counted: of ten entries with one invalid,
        // eight are kept and the log names one dropped.
        if (! WebOrigin::of (e.trim()).valid)
            continue;

        if (valid.size() < maxOnlineEndpoints)
            valid.add (e.trim());
        else
            ++numDropped;
    }

    // each endpoint may take the whole connection time-out
    if (numDropped > 0)
        juce::Logger::writeToLog ("Online check: " + juce::String (numDropped) + " endpoint(s) past the first "
                                  + juce::String (maxOnlineEndpoints) + " dropped");

    const juce::ScopedLock sl (settingsLock);
    onlineEndpoints = valid;
}

juce::StringArray GlobalServer::getOnlineEndpoints() const
{
    const juce::ScopedLock sl (settingsLock);
    return onlineEndpoints;
}

bool GlobalServer::isOnline (juce::int64& msSpent) const
{
    // Walks a copy, so settingsLock is not held while connecting. With eight endpoints the
    // connection time-outs alone can add up to 80 seconds.
    for (auto& endpoint : getOnlineEndpoints())
    {
        const auto start = juce::Time::getMillisecondCounter();
        WebConnection connection;
        WebConnection::Options options;
        options.connectionTimeoutMs = connectionTimeoutMs;
        options.maxRedirects = 0;
        const bool opened = connection.open (juce::URL (endpoint), options);
        connection.close();
        // The unsigned subtraction stays right when the counter wraps: from 4294967290 to 10 gives
        // 16. The time is added, so the caller sets the starting value.
        msSpent += (juce::int64) (juce::Time::getMillisecondCounter() - start);

        if (opened)
            return true;
    }

    return false;
}

void GlobalServer::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    // A listener added twice is still told once.
    listeners.addIfNotAlreadyThere (l);
}

void GlobalServer::removeListener (Listener* l)
{
    // Also waits for a notification running on another thread, so the listener is not called after
    // this returns. The loop goes backwards because remove() shifts the later entries.
    const juce::ScopedLock sl (listenerLock);

    // entries of listeners that went without unregistering go too
    for (int i = listeners.size(); --i >= 0;)
        if (auto* existing = listeners.getReference (i).get(); existing == nullptr || existing == l)
            listeners.remove (i);

}

void GlobalServer::notifyListeners (bool downloadsChanged)
{
    // The list's lock is released again before listenerLock is taken, so the two are not held
    // together here.
    const int count = downloadsChanged ? [this] { const juce::ScopedLock sl (thread->downloadLock); return thread->downloads.size(); }()
                                       : getNumPendingRequests();
    notifyListeners (downloadsChanged, count);
}

void GlobalServer::notifyListeners (bool downloadsChanged, int count)
{
    // Held during the calls, which run on the notifying thread. The lock lets that same thread in
    // again, so a listener must not add or remove listeners from inside its call.
    const juce::ScopedLock sl (listenerLock);

    for (auto& l : listeners)
    {
        // Null for a listener destroyed without unregistering. Its entry stays until the next
        // removeListener().
        if (auto* listener = l.get())
        {
            if (! downloadsChanged)
                listener->requestCountChanged (count);
            else if (! listener->isServerObject())
                listener->downloadCountChanged (count);
        }
    }
}

bool GlobalServer::isThreadRunning() const
{
    return thread->isThreadRunning();
}

} // namespace orva
