// The script's Server object against HTTP servers on this machine: requests
// and their answers, the extra header, redirects, answer limits, downloads
// into the allowed folders, the online check, and the refusals on the
// audio thread. Every wait is on a condition, with a generous bound.

#include "engine/files/FileHandler.h"
#include "engine/scripting/GlobalServer.h"
#include "engine/scripting/WebConnection.h"
#include "engine/scripting/api/ScriptingApiServer.h"
#include "engine/scripting/api/objects/ScriptFile.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/TestHelpers.h"
#include "tests/engine/scripting/HttpTestServer.h"
#include "tests/engine/scripting/NoteOnRefusals.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

#include <mutex>
#include <vector>

namespace orva
{
namespace server_test
{

using test::HttpTestServer;
using test::Latch;
using test::Script;
using Response = HttpTestServer::Response;

/** What the script handed to Probe.record, and on which thread. */
struct Record
{
    juce::String tag, value;
    bool onScriptingThread = false;
};

// The observer that fills this list is installed as a free function, so the list lives at
// namespace scope and outlasts a single test. ServerRig's constructor empties it, and the lock
// lets a script's thread append while the test thread reads.
std::mutex reportLock;
juce::StringArray reports;

void recordReport (const juce::String& text)
{
    const std::lock_guard<std::mutex> l (reportLock);
    reports.add (text);
}

void clearReports()
{
    const std::lock_guard<std::mutex> l (reportLock);
    reports.clear();
}

// Returns a copy made under the lock, so a caller can loop over it while further reports come in.
// A copy does not grow: to see a later report, call this again.
juce::StringArray getReports()
{
    const std::lock_guard<std::mutex> l (reportLock);
    return reports;
}

/** Probe.record(tag, value) keeps the value as JSON; Probe.file(path) makes a File object. */
struct Probe : public ApiClass
{
    // The id of the scripting thread is handed in once and compared at the moment of a call, which
    // is how a test can tell where a callback ran. The registered lambdas capture nothing; they
    // get the object back by casting the ApiClass pointer.
    Probe (ProcessorWithScriptingContent* o, juce::Thread::ThreadID scripting) : ApiClass (0), owner (o), scriptingThread (scripting)
    {
        addFunction2 ("record", notOnAudioThread, [] (ApiClass* a, juce::var tag, juce::var value)
        {
            auto& p = *static_cast<Probe*> (a);
            const std::lock_guard<std::mutex> l (p.lock);
            // The value is turned into text on the calling thread, while the script's call is
            // still going on. The test thread therefore parses a fixed snapshot and never shares a
            // live script object. Records are appended in the order of the calls, and tests that
            // compare sequences such as "true false" depend on that.
            p.records.push_back ({ tag.toString(), juce::JSON::toString (value, true),
                                   juce::Thread::getCurrentThreadId() == p.scriptingThread });
            return juce::var();
        });

        addFunction1 ("file", notOnAudioThread, [] (ApiClass* a, juce::var path)
        {
            auto& p = *static_cast<Probe*> (a);
            // Builds the File object from any path text without checking it. The refusal tests
            // need this: they hand in paths that lead out of the allowed folders, and the refusal
            // has to come from the download call.
            return juce::var (new ScriptingObjects::ScriptFile (p.owner, juce::File (path.toString())));
        });
    }

    juce::Identifier objectTypeId() const override { return "Probe"; }

    std::vector<Record> getRecords() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return records;
    }

    ProcessorWithScriptingContent* owner;
    juce::Thread::ThreadID scriptingThread;
    mutable std::mutex lock;
    std::vector<Record> records;
};

// Adds the Probe to an otherwise unchanged MIDI processor, so scripts under test can hand values
// back to C++. The pointer is null until registerApiClasses has run, so records() may be used only
// after that.
class ProbedProcessor : public JavascriptMidiProcessor
{
public:
    using JavascriptMidiProcessor::JavascriptMidiProcessor;

    void registerApiClasses() override
    {
        JavascriptMidiProcessor::registerApiClasses();
        // A new Probe with an empty record list is made on each registration, and the member then
        // points to that one. Records kept by an earlier Probe can no longer be reached through
        // it, so a test reads what it needs from one script before it registers the classes again.
        probe = new Probe (this, JavascriptThreadPool::of (*getMainController()).getScriptingThreadId());
        getScriptEngine()->addApiClass (probe.get());
    }

    juce::ReferenceCountedObjectPtr<Probe> probe;
};

// Polls on the calling thread, sleeping 2 ms between tries. The condition is tested before the
// clock, so one that already holds gives true at once, whatever the time-out. The 20 s default is
// only an upper bound for a failing test; a passing one goes on as soon as the condition is met.
template <typename Condition>
bool waitUntil (Condition c, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! c())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}

/** A JSON text as a value. */
juce::var parsed (const juce::String& json)
{
    return juce::JSON::parse (json);
}

// JSON text of a string comes with its quotes and escapes, so an address or a file path can be
// pasted into script source as a literal. A backslash or a quote in a path would otherwise break
// the script. The test servers use it as well to put a text into a JSON answer.
juce::String quoted (const juce::String& s)
{
    return juce::JSON::toString (s);
}

struct ServerRig : public test::ScriptMidiRig
{
    // The member appData is constructed before this body runs, so the scoped folder is in place
    // before the processor exists. The report list is emptied before the observer is installed,
    // which keeps the reports of an earlier test out of this one.
    ServerRig()
    {
        clearReports();
        ScriptingObject::setReportObserver (recordReport);

        probed = new ProbedProcessor (&controller, "Web");
        probed->setOwnerSynth (synth);
        synth->getMidiProcessorChain()->getHandler()->add (probed, nullptr);
        render (2);
    }

    ~ServerRig() override
    {
        // Taken out first, before the members and the base rig are destroyed, so reports made
        // during the teardown do not land in the shared list.
        ScriptingObject::setReportObserver (nullptr);
    }

    GlobalServer& server() { return JavascriptThreadPool::of (controller).getGlobalServer(); }

    // Compiles the text as the script's onInit code. A failed ASSERT inside a void helper leaves
    // only this helper: the test is marked as failed but goes on with its next line, so later
    // waits in that test may then run into their time-outs.
    void run (const juce::String& onInit)
    {
        const auto r = compile (probed, Script (onInit));
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    }

    std::vector<Record> records() const { return probed->probe->getRecords(); }

    /** The first record with the tag (waiting for it). */
    Record waitForRecord (const juce::String& tag, int count = 1)
    {
        Record found;
        const bool ok = waitUntil ([&]
        {
            // The count starts at one and covers only records with this tag. With the records
            // busy, get, busy, a call with ("busy", 2) skips the first and returns the third entry
            // of the list. The list is fetched and counted anew on each poll.
            int n = 0;

            for (auto& r : records())
                if (r.tag == tag && ++n == count)
                {
                    found = r;
                    return true;
                }

            return false;
        });

        // An EXPECT is used because ASSERT can't leave a function that returns a value. After a
        // time-out the caller gets a Record with empty texts, so its own checks on the parsed
        // value fail next instead of crashing.
        EXPECT_TRUE (ok) << "no record " << tag;
        return found;
    }

    // Matches the beginning of a report only, so a test stays valid when details such as an
    // address follow the fixed words. It does not wait: the report must have been made by the time
    // of the call, as it is when compiling the script caused it.
    bool hasReport (const juce::String& start) const
    {
        for (auto& r : getReports())
            if (r.startsWith (start))
                return true;

        return false;
    }

    test::ScopedAppDataFolder appData { "server-test" };
    ProbedProcessor* probed = nullptr;
};

//==============================================================================
TEST (WebOrigin, SchemeHostAndPortOfAnAddress)
{
    struct Case
    {
        const char* address;
        bool valid;
        const char* scheme;
        const char* host;
        int port;
        // Two separate answers: https may carry the header to any host, plain http only to this
        // machine. In the table, https to example.com is not loopback yet may carry headers, while
        // http to the same host may not.
        bool loopback, mayCarryHeaders;
    };

    const Case cases[] = {
        { "http://127.0.0.1:8080/api", true, "http", "127.0.0.1", 8080, true, true },
        { "HTTPS://Example.COM/x?a=1", true, "https", "example.com", 443, false, true },
        { "http://example.com", true, "http", "example.com", 80, false, false },
        { "http://localhost:9/", true, "http", "localhost", 9, true, true },
        { "http://[::1]:81/a", true, "http", "[::1]", 81, true, true },
        { "http://127.1.2.3/", true, "http", "127.1.2.3", 80, true, true },
        { "http://127.0.0.1.example.com/", true, "http", "127.0.0.1.example.com", 80, false, false },
        { "http://127.0.0.256/", true, "http", "127.0.0.256", 80, false, false },
        { "http://user:pw@127.0.0.1/", false, "", "", 0, false, false },
        { "http://127.0.0.1:0/", false, "", "", 0, false, false },
        { "http://127.0.0.1:65536/", false, "", "", 0, false, false },
        { "http://127.0.0.1:8x/", false, "", "", 0, false, false },
        { "http:///path", false, "", "", 0, false, false },
        { "file:///etc/passwd", false, "", "", 0, false, false },
        { "ftp://127.0.0.1/", false, "", "", 0, false, false },
        { "127.0.0.1/api", false, "", "", 0, false, false },
        { "", false, "", "", 0, false, false },
    };

    // For an address that is not valid only two things are checked: that it is reported so, and
    // that it may not carry headers. The remaining columns of those rows are fillers and are not
    // compared.
    for (const auto& c : cases)
    {
        const auto o = WebOrigin::of (juce::String (c.address));
        EXPECT_EQ (o.valid, c.valid) << c.address;
        EXPECT_EQ (o.mayCarryHeaders(), c.mayCarryHeaders) << c.address;

        if (! c.valid)
            continue;

        EXPECT_EQ (o.scheme, c.scheme) << c.address;
        EXPECT_EQ (o.host, c.host) << c.address;
        EXPECT_EQ (o.port, c.port) << c.address;
        EXPECT_EQ (o.isLoopback(), c.loopback) << c.address;
    }

    // one origin: the default port written or not
    EXPECT_TRUE (WebOrigin::of (juce::String ("https://a.example:443/x")) == WebOrigin::of (juce::String ("https://A.example/y")));
    // Scheme and port each count towards the origin. The first pair differs in scheme, and so in
    // default port too, 80 against 443; the second has the same scheme and host, but 81 against
    // the implied 80.
    EXPECT_TRUE (WebOrigin::of (juce::String ("http://a.example/x")) != WebOrigin::of (juce::String ("https://a.example/x")));
    EXPECT_TRUE (WebOrigin::of (juce::String ("http://a.example:81/")) != WebOrigin::of (juce::String ("http://a.example/")));
}

// A read gives what came without waiting for more, and a thread asked to
// exit stops waiting on a server that sends nothing more (as a download's
// stop does). The connection's own time-out is far beyond the waits here.
TEST (WebConnection, AReadGivesWhatCameAndAnExitEndsAWaitOnAStalledAnswer)
{
    // One gate per answer, so opening the first does not release the second. The index comes from
    // numAnswers when an answer is built: 0 for the first request, 1 for the second, and jmin
    // keeps any further one inside the array.
    Latch gates[2];
    std::atomic<int> numAnswers { 0 };
    HttpTestServer web ([&] (const HttpTestServer::Request&)
    {
        auto r = Response::text ("first part");
        // The answer comes in two pieces: 10 bytes before the gate and these 13 after it, 23 in
        // all. The reader's thresholds 10 and 23 and the announced length checked below follow
        // from these texts, so they have to change together.
        r.rest.append (" and the rest", 13);
        r.gate = [&gates, n = numAnswers++] { gates[juce::jmin (n, 1)].wait(); };
        return r;
    });
    ASSERT_TRUE (web.isListening());

    struct Reader : public juce::Thread
    {
        explicit Reader (juce::URL u) : juce::Thread ("Reader"), url (std::move (u)) {}

        void run() override
        {
            // The connection is local to run, so it is opened, read and closed on the reader's own
            // thread. That matters for the second case, where the exit request set on this thread
            // has to end a read that is waiting.
            WebConnection connection;
            WebConnection::Options options;
            options.connectionTimeoutMs = 120000;
            opened = connection.open (url, options);
            status = connection.getStatusCode();
            announced = connection.getAnnouncedLength();
            // The buffer is far larger than the whole answer. A read that tried to fill it would
            // still be waiting at the closed gate, and firstPart would never open.
            std::vector<char> buffer (1 << 20);

            // Collects until the text has the given length, and gives 1 when it got there.
            // Otherwise it passes on what the last read returned, which is zero or negative, so
            // the member last tells a full answer from an interrupted one. Counting characters
            // works as bytes here because the texts are plain ASCII.
            const auto readUntil = [&] (int length)
            {
                while (text.length() < length)
                {
                    const auto n = connection.read (buffer.data(), (int) buffer.size());

                    if (n <= 0)
                        return n;

                    text += juce::String (buffer.data(), (size_t) n);
                }

                return 1;
            };

            readUntil (10); // the part before the gate, however the connection splits it
            firstPart.open();
            last = readUntil (23);
            // Either the connection already knows that nothing is left, or a one-byte read has to
            // return 0 to show it. The second half runs only when the first is false.
            exhausted = connection.isExhausted() || connection.read (buffer.data(), 1) == 0;
        }

        const juce::URL url;
        bool opened = false, exhausted = false;
        int status = 0, last = -1;
        juce::int64 announced = 0;
        juce::String text;
        Latch firstPart;
    };

    {
        SCOPED_TRACE ("the gate opens");
        Reader reader (juce::URL (web.getBase() + "/a"));
        reader.startThread();
        ASSERT_TRUE (reader.firstPart.wait()) << "the read waited for more than came";
        // The reader has opened firstPart and now sits in its next read until the gate opens, so
        // the text does not change during this comparison. Opening gates[0] before it would let
        // the reader append at the same time.
        EXPECT_EQ (reader.text, "first part");
        gates[0].open();
        ASSERT_TRUE (reader.waitForThreadToExit (20000));
        EXPECT_TRUE (reader.opened);
        EXPECT_EQ (reader.status, 200);
        EXPECT_EQ (reader.announced, 23);
        EXPECT_EQ (reader.text, "first part and the rest");
        EXPECT_TRUE (reader.exhausted);
    }

    {
        SCOPED_TRACE ("the reader is asked to exit");
        Reader reader (juce::URL (web.getBase() + "/b"));
        reader.startThread();
        ASSERT_TRUE (reader.firstPart.wait());
        reader.signalThreadShouldExit();
        // The result is kept and not asserted yet. If the read did wait for the server, the gate
        // opened next lets it end, so the thread has finished before the Reader is destroyed, and
        // the failure is reported afterwards.
        const bool ended = reader.waitForThreadToExit (20000);
        gates[1].open();
        ASSERT_TRUE (reader.waitForThreadToExit (20000));
        EXPECT_TRUE (ended) << "the read waited for the server";
        EXPECT_EQ (reader.text, "first part");
        // The second readUntil ended with a read that returned 0, not a negative value: being
        // asked to exit looks like the end of the data to the caller.
        EXPECT_EQ (reader.last, 0);
    }
}

//==============================================================================
TEST_F (ServerRig, GetReachesTheSubPathWithItsParametersAndTheAnswerReachesTheScriptingThread)
{
    // A POST is answered with its own body wrapped in JSON, so the test can read back what was
    // sent. Other methods get a fixed object whose member x shows that the answer reached the
    // callback as a parsed value, not as text.
    HttpTestServer web ([] (const HttpTestServer::Request& r)
    {
        if (r.method == "POST")
            return Response::text ("{\"posted\": " + quoted (r.body) + "}");

        return Response::text ("{\"x\": 5, \"list\": [1, 2]}");
    });
    ASSERT_TRUE (web.isListening());

    run ("Server.setServerCallback(function(busy) { Probe.record(\"busy\", busy); });\n"
         "Server.setBaseURL(" + quoted (web.getBase() + "/api") + ");\n"
         "Server.callWithGET(\"data\", {\"a\": 1}, function(status, answer) { Probe.record(\"get\", [status, answer]); });\n");

    const auto get = waitForRecord ("get");
    EXPECT_TRUE (get.onScriptingThread);
    EXPECT_EQ (parsed (get.value)[0], juce::var (200));
    EXPECT_EQ (parsed (get.value)[1]["x"], juce::var (5));
    ASSERT_EQ (web.getNumRequests(), 1);
    EXPECT_EQ (web.getRequests()[0].method, "GET");
    EXPECT_EQ (web.getRequests()[0].target, "/api/data?a=1");

    // the server callback heard the queue fill and empty
    waitForRecord ("busy", 2);
    // Both notifications have arrived by now, so the whole sequence can be compared. Each record
    // is the JSON of a bool, and joining them in order of arrival also catches a notification too
    // many between the two.
    juce::StringArray busy;

    for (auto& r : records())
        if (r.tag == "busy")
            busy.add (r.value);

    EXPECT_EQ (busy.joinIntoString (" "), "true false");

    // a POST carries its parameters in the body; a sub-path with a slash gets one separator
    run ("Server.setBaseURL(" + quoted (web.getBase() + "/api") + ");\n"
         "Server.callWithPOST(\"/send\", {\"b\": \"two\"}, function(status, answer) { Probe.record(\"post\", [status, answer]); });\n");

    const auto post = waitForRecord ("post");
    EXPECT_EQ (parsed (post.value)[0], juce::var (200));
    EXPECT_EQ (parsed (post.value)[1]["posted"], juce::var ("b=two"));
    EXPECT_EQ (web.getRequests().back().target, "/api/send");
    EXPECT_EQ (web.getRequests().back().headers["Content-Type"], "application/x-www-form-urlencoded");
}

TEST_F (ServerRig, EachRequestGoesToTheBaseItWasQueuedWith)
{
    HttpTestServer first ([] (const HttpTestServer::Request&) { return Response::text ("{\"from\": 1}"); });
    HttpTestServer second ([] (const HttpTestServer::Request&) { return Response::text ("{\"from\": 2}"); });
    ASSERT_TRUE (first.isListening() && second.isListening());

    // without a base nothing is queued
    run ("Server.callWithGET(\"none\", {}, function(status, answer) { Probe.record(\"none\", status); });\n");
    EXPECT_TRUE (hasReport ("The request goes only to the base URL's host"));
    // Checked right after the compile: with no base set, the call is reported and leaves nothing
    // in the queue, so no request is left over that could go out once a later script sets a base.
    EXPECT_EQ (server().getNumPendingRequests(), 0);

    // Both bases are set in one run of onInit, so the second may already be in force when the
    // first request is sent. The answers 1 and 2 show which server each request reached, so a base
    // looked up only when sending would give itself away.
    run ("Server.setBaseURL(" + quoted (first.getBase() + "/api") + ");\n"
         "Server.callWithGET(\"one\", {}, function(status, answer) { Probe.record(\"one\", answer); });\n"
         "Server.setBaseURL(" + quoted (second.getBase() + "/api") + ");\n"
         "Server.callWithGET(\"two\", {}, function(status, answer) { Probe.record(\"two\", answer); });\n");

    EXPECT_EQ (parsed (waitForRecord ("one").value)["from"], juce::var (1));
    EXPECT_EQ (parsed (waitForRecord ("two").value)["from"], juce::var (2));
    EXPECT_EQ (first.countRequestsFor ("/api/one"), 1);
    EXPECT_EQ (second.countRequestsFor ("/api/two"), 1);

    for (auto& r : records())
        EXPECT_NE (r.tag, "none");
}

TEST_F (ServerRig, AnswersThatAreNoJsonOrDoNotComeGiveTheirStatusAndAnObject)
{
    HttpTestServer web ([] (const HttpTestServer::Request& r)
    {
        if (r.target.startsWith ("/api/text"))
            return Response::text ("plain words");

        if (r.target.startsWith ("/api/missing"))
            return Response::text ("{}", 404);

        // answers that end early, though what came reads as JSON
        if (r.target.startsWith ("/api/short"))
        {
            auto cut = Response::text ("[1, 2, 3]");
            // Nine bytes come where 100 are announced, and then the connection ends. As the nine
            // bytes are a complete array, only comparing the lengths can tell that the answer was
            // cut.
            cut.announcedLength = 100;
            return cut;
        }

        if (r.target.startsWith ("/api/chunked"))
        {
            // One whole chunk of nine bytes, then the header of a five-byte chunk whose bytes
            // never follow, and no closing zero chunk. The length is set to -1 below so that the
            // chunk framing alone says where the answer ends.
            auto cut = Response::text ("9\r\n[1, 2, 3]\r\n5\r\n");
            cut.extraHeaders = "Transfer-Encoding: chunked\r\n";
            cut.announcedLength = -1;
            return cut;
        }

        return Response::text ("[1, 2, 3]");
    });
    ASSERT_TRUE (web.isListening());

    // One row per outcome. Words that aren't JSON give 500 with an error although the server said
    // 200; a 404 keeps its own status and its object; a port where nobody listens gives status 0
    // and an empty object.
    struct Case
    {
        juce::String base, sub;
        int status;
        bool hasError;
        juce::String answer; ///< the answer's JSON when it has no error
        juce::String error = {}; ///< what the error says
    };

    const HttpTestServer::ClosedPort closed;
    const Case cases[] = {
        { web.getBase() + "/api", "text", 500, true, {} },
        { web.getBase() + "/api", "missing", 404, false, "{}" },
        { web.getBase() + "/api", "array", 200, false, "[1, 2, 3]" },
        { closed.url ("/api"), "data", 0, false, "{}" },
        { web.getBase() + "/api", "short", 500, true, {}, "The answer ended early" },
        { web.getBase() + "/api", "chunked", 500, true, {}, "The answer ended early" },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        // The index makes the tag unique to the case. With a shared tag, waitForRecord could
        // return the answer of an earlier case.
        const auto tag = "case" + juce::String ((int) i);
        run ("Server.setBaseURL(" + quoted (c.base) + ");\n"
             "Server.callWithGET(" + quoted (c.sub) + ", {}, function(status, answer) { Probe.record(" + quoted (tag) + ", [status, answer]); });\n");

        const auto r = waitForRecord (tag);
        const auto v = parsed (r.value);
        EXPECT_EQ ((int) v[0], c.status) << c.sub;
        EXPECT_EQ (v[1].hasProperty ("error"), c.hasError) << c.sub << ": " << r.value;

        // With an error, the text must be there and contain the expected words. Without one, both
        // sides go through the same JSON writer, so spacing in the table's text makes no
        // difference.
        if (c.hasError)
            EXPECT_TRUE (v[1]["error"].toString().isNotEmpty() && v[1]["error"].toString().contains (c.error)) << r.value;
        else
            EXPECT_EQ (juce::JSON::toString (v[1], true), juce::JSON::toString (parsed (c.answer), true)) << c.sub;
    }
}

TEST_F (ServerRig, TheHeaderGoesToTheBaseAndNoRedirectLeavesIt)
{
    // Answers with a member that the other server never sends. If the redirect were followed,
    // "reached" would turn up in the script's answer and the request count here would no longer be
    // zero.
    HttpTestServer elsewhere ([] (const HttpTestServer::Request&) { return Response::text ("{\"reached\": true}"); });
    HttpTestServer web ([&] (const HttpTestServer::Request& r)
    {
        if (r.target == "/api/away")
        {
            auto moved = Response::text ({}, 302);
            // Both servers listen at the same time, so this port has to differ from the one in the
            // base URL. The other redirect below gives only a path and so stays on the base's host
            // and port.
            moved.extraHeaders = "Location: http://localhost:" + juce::String (elsewhere.getPort()) + "/api/x\r\n";
            return moved;
        }

        if (r.target == "/api/moved")
        {
            auto moved = Response::text ({}, 302);
            moved.extraHeaders = "Location: /api/here\r\n";
            return moved;
        }

        // The header is echoed in the answer, so the test sees what really went over the wire, for
        // the direct request and again for the one that was redirected.
        return Response::text ("{\"token\": " + quoted (r.headers["X-Token"]) + "}");
    });
    ASSERT_TRUE (web.isListening() && elsewhere.isListening());

    run ("Server.setBaseURL(" + quoted (web.getBase() + "/api") + ");\n"
         "Server.setHttpHeader(\"X-Token: abc\");\n"
         "Server.callWithGET(\"here\", {}, function(status, answer) { Probe.record(\"here\", [status, answer]); });\n"
         "Server.callWithGET(\"away\", {}, function(status, answer) { Probe.record(\"away\", [status, answer]); });\n"
         "Server.callWithGET(\"moved\", {}, function(status, answer) { Probe.record(\"moved\", [status, answer]); });\n");

    EXPECT_EQ (parsed (waitForRecord ("here").value)[1]["token"], juce::var ("abc"));

    // off the base's host and port: not followed, so the other server hears nothing
    const auto away = parsed (waitForRecord ("away").value);
    // Only "not 200" is required. The test leaves open which status a refused redirect has and
    // fixes just that the other server's answer is not taken for a success.
    EXPECT_NE ((int) away[0], 200);
    EXPECT_FALSE (away[1].hasProperty ("reached"));
    EXPECT_EQ (elsewhere.getNumRequests(), 0);

    // on the same host and port: followed
    const auto moved = parsed (waitForRecord ("moved").value);
    EXPECT_EQ ((int) moved[0], 200);
    EXPECT_EQ (moved[1]["token"], juce::var ("abc"));
    // One request is the direct call to "here", the other is the followed redirect from "moved". A
    // count of 1 would mean that the redirect was not followed.
    EXPECT_EQ (web.countRequestsFor ("/api/here"), 2);
}

TEST_F (ServerRig, AHeaderForAPlainAddressOfAnotherMachineAndOtherSchemesAreRefused)
{
    // Names under .invalid are reserved and never resolve. These scripts only set the base and the
    // header and call nothing, so no request is made and only the setters' rules are tested.
    run ("Server.setBaseURL(\"http://example.invalid/api\");\n"
         "Server.setHttpHeader(\"X-Token: abc\");\n");
    EXPECT_FALSE (server().hasHttpHeader());
    EXPECT_TRUE (hasReport ("The extra header goes only over https or to this machine"));

    // set for this machine, then dropped when the base moves to a plain address elsewhere
    run ("Server.setBaseURL(\"http://127.0.0.1:9/api\");\n"
         "Server.setHttpHeader(\"X-Token: abc\");\n");
    EXPECT_TRUE (server().hasHttpHeader());
    // The header was set by the previous script and is still there when this one runs, because
    // base and header belong to the global server and not to one compiled script. Moving the base
    // has to apply the header rule again.
    run ("Server.setBaseURL(\"http://example.invalid/api\");\n");
    EXPECT_FALSE (server().hasHttpHeader());

    // over https it may go elsewhere; lines of another form never
    run ("Server.setBaseURL(\"https://example.invalid/api\");\n"
         "Server.setHttpHeader(\"X-Token: abc\");\n");
    EXPECT_TRUE (server().hasHttpHeader());
    clearReports();
    run ("Server.setHttpHeader(\"X-Token abc\");\n");
    EXPECT_TRUE (hasReport ("The extra header must be lines"));

    for (auto* base : { "file:///etc/passwd", "ftp://127.0.0.1/api", "javascript:alert(1)", "http://user@127.0.0.1/api" })
    {
        clearReports();
        run ("Server.setBaseURL(" + quoted (base) + ");\n");
        EXPECT_TRUE (hasReport ("The base URL must be an http or https address")) << base;
        // A refused base leaves the last valid one in place, with no empty or half-set state. The
        // https base set before the loop is therefore still expected after each of the four
        // attempts.
        EXPECT_EQ (server().getBaseURL().toString (false), "https://example.invalid/api") << base;
    }
}

TEST_F (ServerRig, AnOversizedAnswerIsCutAtTheLimitAndGives500)
{
    constexpr juce::int64 offered = 256 * 1024 * 1024;

    HttpTestServer web ([&] (const HttpTestServer::Request& r)
    {
        Response big;

        // The server produces this amount itself as it sends, so no block of 256 MB has to be
        // built for the test. The same amount is offered to both requests; they differ only in
        // whether the length is told beforehand.
        big.streamedBytes = offered;

        // refused from the length alone, or without one read to the limit
        big.announcedLength = r.target == "/api/announced" ? offered : -1;

        return big;
    });
    ASSERT_TRUE (web.isListening());

    run ("Server.setBaseURL(" + quoted (web.getBase() + "/api") + ");\n"
         "Server.callWithGET(\"streamed\", {}, function(status, answer) { Probe.record(\"streamed\", [status, answer]); });\n"
         "Server.callWithGET(\"announced\", {}, function(status, answer) { Probe.record(\"announced\", [status, answer]); });\n");

    for (auto* tag : { "streamed", "announced" })
    {
        const auto v = parsed (waitForRecord (tag).value);
        EXPECT_EQ ((int) v[0], 500) << tag;
        EXPECT_TRUE (v[1]["error"].toString().contains ("longer than")) << tag;
    }

    // the reader stopped at the limit: what went out is the limit and the sockets' buffers
    ASSERT_TRUE (waitUntil ([&] { return web.getNumFinished() == 2; }));
    // Both answers have to be finished before this comparison, as the number of sent bytes could
    // otherwise still rise after it. The extra 32 MB leave room for data the server had already
    // written when the client stopped reading.
    EXPECT_LT (web.getBytesSent(), (juce::int64) GlobalServer::maxAnswerBytes + 32 * 1024 * 1024);
}

//==============================================================================
TEST_F (ServerRig, OneAddressDownloadedTwiceIsOneObjectAndOneTransfer)
{
    // Holds the transfer in the middle of its body, so the second downloadFile call surely meets a
    // download that has not finished. The checks of "same" and "listed" have to come before the
    // gate opens.
    Latch bodyGate;
    HttpTestServer web ([&] (const HttpTestServer::Request&)
    {
        auto r = Response::text ("first half ");
        r.rest.append ("second half", 11);
        r.gate = [&] { bodyGate.wait(); };
        return r;
    });
    ASSERT_TRUE (web.isListening());

    // The test never creates this subfolder, so the download has to make it. The space in its name
    // goes through the script literal and the File object as well.
    const auto target = FrontendHandler::getAppDataDirectory().getChildFile ("Downloads here").getChildFile ("file.txt");

    run ("Server.setBaseURL(" + quoted (web.getBase() + "/dl") + ");\n"
         "const var t = Probe.file(" + quoted (target.getFullPathName()) + ");\n"
         "const var d1 = Server.downloadFile(\"file.txt\", {\"v\": 1}, t, function() { Probe.record(\"first\", this.data); });\n"
         "const var d2 = Server.downloadFile(\"file.txt\", {\"v\": 1}, t, function() { Probe.record(\"second\", this.data); });\n"
         "reg same = d1 == d2;\n"
         "reg listed = Server.getPendingDownloads().length;\n");

    EXPECT_TRUE ((bool) evaluateIn (probed, "same"));
    EXPECT_EQ ((int) evaluateIn (probed, "listed"), 1);
    bodyGate.open();

    // the later callback hears the end, with the download as "this"
    ASSERT_TRUE (waitUntil ([&]
    {
        for (auto& r : records())
            if (r.tag == "second" && (bool) parsed (r.value)["finished"])
                return true;

        return false;
    }));

    // The callback also runs while the transfer is going on, so records that aren't finished are
    // skipped here and success is asked only of the final state.
    for (auto& r : records())
        if (r.tag == "second" && (bool) parsed (r.value)["finished"])
            EXPECT_TRUE ((bool) parsed (r.value)["success"]) << r.value;

    EXPECT_EQ (target.loadFileAsString(), "first half second half");
    // The parameters become part of the address, so the count is for the target with its query.
    // One request for two calls proves that the second call joined the first transfer.
    EXPECT_EQ (web.countRequestsFor ("/dl/file.txt?v=1"), 1);
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // The count above leaves out hidden files and this one looks for names that start with a dot,
    // as partial data has. Together they say that the finished file is alone in its folder.
    EXPECT_EQ (target.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "a temporary file was left";

    // cleaned once finished
    run ("Server.cleanFinishedDownloads();\n");
    // Waited for, not checked at once, because the list need not be empty yet when the script's
    // call returns.
    EXPECT_TRUE (waitUntil ([&] { return server().getPendingDownloads().isEmpty(); }));
}

// Asked for again once finished but still listed (not cleaned): the new
// callback hears the end of the listed download, once, with no second transfer.
TEST_F (ServerRig, ADownloadAskedForAgainOnceFinishedCallsTheNewCallback)
{
    HttpTestServer web ([] (const HttpTestServer::Request&) { return Response::text ("payload"); });
    ASSERT_TRUE (web.isListening());

    const auto target = FrontendHandler::getAppDataDirectory().getChildFile ("again.txt");

    // each later request is made from the callback that heard the end of the one before
    run ("Server.setBaseURL(" + quoted (web.getBase() + "/dl") + ");\n"
         "const var t = Probe.file(" + quoted (target.getFullPathName()) + ");\n"
         "reg first = 0;\n"
         "reg same = true;\n"
         "const var third = function() { if (this.data.finished) Probe.record(\"third\", this.data); };\n"
         "const var second = function()\n"
         "{\n"
         "    if (! this.data.finished) return;\n"
         "    Probe.record(\"second\", this.data);\n"
         "    same = same && Server.downloadFile(\"again.txt\", {}, t, third) == first;\n"
         "};\n"
         "first = Server.downloadFile(\"again.txt\", {}, t, function()\n"
         "{\n"
         "    if (! this.data.finished) return;\n"
         "    Probe.record(\"first\", this.data);\n"
         "    same = Server.downloadFile(\"again.txt\", {}, t, second) == first;\n"
         "});\n");

    for (auto* tag : { "first", "second", "third" })
    {
        const auto v = parsed (waitForRecord (tag).value);
        EXPECT_TRUE ((bool) v["finished"]) << tag;
        EXPECT_TRUE ((bool) v["success"]) << tag << ": " << v.toString();
        // The seven bytes of "payload". The second and third callbacks see the same number
        // although nothing was transferred for them, as they are handed the finished download
        // itself.
        EXPECT_EQ ((int) v["numDownloaded"], 7) << tag;
    }

    int numSecond = 0;

    for (auto& r : records())
        numSecond += r.tag == "second" ? 1 : 0;

    // The script records "second" only for a finished state, so a 2 here would mean that the end
    // was told twice. By this point "third" has been heard, and that callback is registered from
    // inside the second one.
    EXPECT_EQ (numSecond, 1);
    EXPECT_TRUE ((bool) evaluateIn (probed, "same"));
    EXPECT_EQ (web.countRequestsFor ("/dl/again.txt"), 1);
    // Nothing was cleaned, so the finished download is still listed. One entry after three
    // requests confirms that the later two reused it, in line with "same" being true.
    EXPECT_EQ (server().getPendingDownloads().size(), 1);
    EXPECT_EQ (target.loadFileAsString(), "payload");
}

TEST_F (ServerRig, TwoDownloadsRunOneAfterTheOther)
{
    Latch firstGate;
    // Starts as true, the failing value. It turns false only when the handler for b.txt ran and
    // found the first download no longer running, so a test in which b.txt is never requested
    // can't pass by accident.
    std::atomic<bool> firstRanWhenSecondStarted { true };

    HttpTestServer web ([&] (const HttpTestServer::Request& r)
    {
        if (r.target == "/dl/b.txt")
        {
            // Runs on the test server's side at the moment the second request arrives, the
            // earliest point at which an overlap shows. The first entry of the list is the
            // download of a.txt; an empty list or another type counts as still running and so
            // fails the test.
            const auto listed = server().getPendingDownloads();
            auto* first = listed.isEmpty() ? nullptr : dynamic_cast<ScriptingObjects::ScriptDownloadObject*> (listed[0].getObject());
            firstRanWhenSecondStarted = first == nullptr || first->isRunning();
            return Response::text ("bee");
        }

        auto a = Response::text ("aaaa");
        a.rest.append ("AAAA", 4);
        a.gate = [&] { firstGate.wait(); };
        return a;
    });
    ASSERT_TRUE (web.isListening());

    const auto folder = FrontendHandler::getAppDataDirectory();

    run ("Server.setBaseURL(" + quoted (web.getBase() + "/dl") + ");\n"
         "Server.downloadFile(\"a.txt\", {}, Probe.file(" + quoted (folder.getChildFile ("a.txt").getFullPathName()) + "), function() { if (this.data.finished) Probe.record(\"a\", this.data); });\n"
         "Server.downloadFile(\"b.txt\", {}, Probe.file(" + quoted (folder.getChildFile ("b.txt").getFullPathName()) + "), function() { if (this.data.finished) Probe.record(\"b\", this.data); });\n");

    // the first runs (its body waits at the gate) while the thread makes two more passes
    ASSERT_TRUE (waitUntil ([&] { return web.countRequestsFor ("/dl/a.txt") == 1; }));
    // Two more passes are needed, not one. The pass that was under way when the number was read
    // may already have looked at the list; after two increments at least one whole pass has begun
    // and ended since, and it had its chance to start the second download.
    const int passes = server().getNumDownloadPasses();
    ASSERT_TRUE (waitUntil ([&] { return server().getNumDownloadPasses() >= passes + 2; }));
    EXPECT_EQ (web.countRequestsFor ("/dl/b.txt"), 0) << "the second started beside the first";

    firstGate.open();
    EXPECT_TRUE ((bool) parsed (waitForRecord ("b").value)["success"]);
    EXPECT_TRUE ((bool) parsed (waitForRecord ("a").value)["success"]);
    EXPECT_FALSE (firstRanWhenSecondStarted.load());
    EXPECT_EQ (folder.getChildFile ("a.txt").loadFileAsString(), "aaaaAAAA");
    EXPECT_EQ (folder.getChildFile ("b.txt").loadFileAsString(), "bee");
}

TEST_F (ServerRig, AFailedOrShortDownloadLeavesTheTargetAsItWas)
{
    HttpTestServer web ([] (const HttpTestServer::Request& r)
    {
        if (r.target == "/dl/short.txt")
        {
            auto s = Response::text ("only ten b");
            // Ten bytes arrive where 1000 are announced. The other file gets a 404 with a body,
            // which must not end up in the target either.
            s.announcedLength = 1000;
            return s;
        }

        return Response::text ("not here", 404);
    });
    ASSERT_TRUE (web.isListening());

    const auto folder = FrontendHandler::getAppDataDirectory().getChildFile ("targets");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    for (auto* name : { "missing.txt", "short.txt" })
    {
        const auto target = folder.getChildFile (name);
        ASSERT_TRUE (target.replaceWithText ("old"));

        run ("Server.setBaseURL(" + quoted (web.getBase() + "/dl") + ");\n"
             "Server.downloadFile(" + quoted (name) + ", {}, Probe.file(" + quoted (target.getFullPathName()) + "), function() { if (this.data.finished) Probe.record(" + quoted (name) + ", this.data); });\n");

        EXPECT_FALSE ((bool) parsed (waitForRecord (name).value)["success"]) << name;
        // The target had its text before the download, and a failure must not empty it, shorten it
        // or mix it with received bytes. The new data therefore has to be kept elsewhere until it
        // is complete.
        EXPECT_EQ (target.loadFileAsString(), "old") << name;
    }

    // What the short one received stays hidden beside it, for a resume; nothing else.
    const auto partial = folder.findChildFiles (juce::File::findFiles, false, ".*");
    ASSERT_EQ (partial.size(), 1);
    EXPECT_TRUE (partial[0].getFileName().startsWith (".short.txt.download-")) << partial[0].getFileName();
    EXPECT_EQ (partial[0].loadFileAsString(), "only ten b");
    // The two old targets and the one hidden partial file; this search doesn't leave out hidden
    // names. The 404 added nothing, so its error page was not stored as partial data.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 3);
}

TEST_F (ServerRig, DownloadsIntoTheLibraryFolderOrOutOfTheAllowedFoldersAreRefused)
{
    HttpTestServer web ([] (const HttpTestServer::Request&) { return Response::text ("payload"); });
    ASSERT_TRUE (web.isListening());

    const auto appFolder = FrontendHandler::getAppDataDirectory();
    ASSERT_TRUE (appFolder.isAChildOf (appData.getFolder()) || appFolder == appData.getFolder());

    const auto outside = juce::File::createTempFile ("server-outside");
    ASSERT_TRUE (outside.createDirectory().wasOk());
    // Makes a link inside the app folder that leads to a folder outside it. A path through the
    // link looks allowed as text, so only following it to its real place shows that the file would
    // land elsewhere.
    ASSERT_TRUE (outside.createSymbolicLink (appFolder.getChildFile ("link"), true));
    ASSERT_TRUE (appFolder.getChildFile ("dll").createDirectory().wasOk());

    // All four texts begin with the app folder's own path, so comparing the beginnings would
    // accept them. In the third, the first ".." takes back "nothing" and the second leaves the app
    // folder, so x.txt would lie beside it.
    const juce::String targets[] = {
        appFolder.getChildFile ("dll").getFullPathName() + "/x_x64.dll",
        appFolder.getFullPathName() + "/../../.profile",
        appFolder.getFullPathName() + "/nothing/../../x.txt",
        appFolder.getChildFile ("link").getFullPathName() + "/x.txt",
    };

    for (auto& t : targets)
    {
        clearReports();
        run ("Server.setBaseURL(" + quoted (web.getBase() + "/dl") + ");\n"
             "reg result = Server.downloadFile(\"x\", {}, Probe.file(" + quoted (t) + "), function() {});\n");

        EXPECT_TRUE (evaluateIn (probed, "result").isUndefined() || evaluateIn (probed, "result").isVoid()) << t;
        // Exactly one report per attempt: the refusal is told to the script's author, and told
        // once. The list is cleared at the top of the loop so that the count belongs to this path
        // only.
        EXPECT_EQ (getReports().size(), 1) << t;
        EXPECT_FALSE (juce::File (t).exists()) << t;
    }

    EXPECT_TRUE (server().getPendingDownloads().isEmpty());
    // Looks at the real folder behind the link, in case the file was written through it. This has
    // to come before the folder is deleted at the end of the test.
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (appFolder.getChildFile ("dll").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (web.getNumRequests(), 0);

    // a File object is needed
    clearReports();
    run ("reg result = Server.downloadFile(\"x\", {}, \"/tmp/x\", function() {});\n");
    EXPECT_TRUE (hasReport ("target file is not a file object"));
    // This folder lies outside the scoped app data folder, so nothing else in this test removes
    // it.
    outside.deleteRecursively();
}

//==============================================================================
TEST_F (ServerRig, IsOnlineProbesOnlyTheEndpointsTheUserSet)
{
    HttpTestServer web ([] (const HttpTestServer::Request&) { return Response::text ("{}"); });
    ASSERT_TRUE (web.isListening());

    struct Case
    {
        juce::StringArray endpoints;
        bool online;
    };

    // Kept alive for the whole test, because the closed addresses in the table are made from it.
    const HttpTestServer::ClosedPort closedPort;
    const auto closed = closedPort.url ("/ping");

    // as many closed endpoints as are probed, then the open one: never reached
    juce::StringArray pastTheCap;

    for (int i = 0; i < GlobalServer::maxOnlineEndpoints; ++i)
        pastTheCap.add (closed);

    pastTheCap.add (web.getBase() + "/ping");

    const Case cases[] = {
        { { web.getBase() + "/ping" }, true },
        { { closed }, false },
        { { closed, web.getBase() + "/ping" }, true },
        { pastTheCap, false },
        { {}, false },
    };

    for (auto& c : cases)
    {
        // All cases share one server, so requests are counted as a difference. With before at 1
        // and an online case, 2 is expected afterwards. An offline case must add none, which also
        // shows that the open endpoint past the cap was not tried.
        const int before = web.getNumRequests();
        server().setOnlineEndpoints (c.endpoints);
        run ("reg online = Server.isOnline();\n");
        EXPECT_EQ ((bool) evaluateIn (probed, "online"), c.online) << c.endpoints.joinIntoString (" ");
        EXPECT_EQ (web.getNumRequests() - before, c.online ? 1 : 0) << c.endpoints.joinIntoString (" ");
    }
}

TEST_F (ServerRig, OnlyTheFirstHttpOrHttpsEndpointsAreKept)
{
    juce::StringArray many, firstOfMany;

    for (int i = 0; i < GlobalServer::maxOnlineEndpoints + 3; ++i)
        many.add ("https://example.invalid/" + juce::String (i));

    for (int i = 0; i < GlobalServer::maxOnlineEndpoints; ++i)
        firstOfMany.add (many[i]);

    // The second address has spaces around it and is expected back without them, so entries are
    // trimmed. The ftp one in front of it must not use up a place.
    juce::StringArray mixed { "ftp://127.0.0.1/", " http://127.0.0.1:9/a " };

    // Odd numbers give valid addresses, even ones a file address. The expected list for this case
    // names 1, 3, 5 and 7, so it holds only while maxOnlineEndpoints is 8 or 9; whoever changes
    // the constant has to adapt that list.
    for (int i = 0; i < GlobalServer::maxOnlineEndpoints; ++i)
        mixed.add (i % 2 == 0 ? "file:///etc/hosts" : "https://example.invalid/" + juce::String (i));

    mixed.add ("http://localhost:9/b");

    struct Case
    {
        const char* what;
        juce::StringArray endpoints, kept;
        int dropped; ///< past the cap; 0: no log line
    };

    const Case cases[] = {
        { "http and https", { "http://127.0.0.1:9/a", "https://example.invalid/b" }, { "http://127.0.0.1:9/a", "https://example.invalid/b" }, 0 },
        { "other schemes", { "file:///etc/hosts", "ftp://127.0.0.1/", "javascript:alert(1)", "" }, {}, 0 },
        { "past the cap", many, firstOfMany, 3 },
        { "invalid ones take no place", mixed,
          { "http://127.0.0.1:9/a", "https://example.invalid/1", "https://example.invalid/3", "https://example.invalid/5",
            "https://example.invalid/7", "http://localhost:9/b" }, 0 },
    };

    for (auto& c : cases)
    {
        // Made anew for each case, before the endpoints are set, so the log text holds only what
        // this one call wrote.
        test::LogText log;
        server().setOnlineEndpoints (c.endpoints);
        EXPECT_EQ (server().getOnlineEndpoints().joinIntoString (" "), c.kept.joinIntoString (" ")) << c.what;

        const auto lines = juce::StringArray::fromLines (log.get().trim());
        const auto named = juce::String (c.dropped) + " endpoint";
        // Compares two truths: there is one line with the number of dropped endpoints exactly when
        // some were dropped. With three past the cap the line has to contain "3 endpoint", which
        // fits the singular and the plural.
        EXPECT_EQ (lines.size() == 1 && lines[0].contains (named), c.dropped > 0) << c.what << ": " << log.get();

        if (c.dropped == 0)
            EXPECT_TRUE (log.get().isEmpty()) << c.what;
    }
}

TEST_F (ServerRig, EveryNetworkCallIsRefusedOnTheAudioThread)
{
    HttpTestServer web ([] (const HttpTestServer::Request&) { return Response::text ("{}"); });
    ASSERT_TRUE (web.isListening());
    server().setOnlineEndpoints ({ web.getBase() + "/ping" });

    // The expressions are handed over as text, to be tried in the note-on callback. The names f
    // and t in them have to exist in the script, so the onInit code below declares both before it
    // adds the helper's own part.
    const test::NoteOnRefusals refusals ({
        "Server.setBaseURL(" + quoted (web.getBase() + "/x") + ")",
        "Server.callWithGET(\"a\", {}, f)",
        "Server.callWithPOST(\"a\", {}, f)",
        "Server.setHttpHeader(\"X-Token: abc\")",
        "Server.downloadFile(\"a\", {}, t, f)",
        "Server.getPendingDownloads()",
        "Server.isOnline()",
        "Server.setServerCallback(f)",
    });

    const auto r = compile (probed, Script ("Server.setBaseURL(" + quoted (web.getBase() + "/api") + ");\n"
                                            "const var t = Probe.file(" + quoted (FrontendHandler::getAppDataDirectory().getChildFile ("a.txt").getFullPathName()) + ");\n"
                                            "inline function f(a, b) {}\n" + refusals.onInit(),
                                            refusals.onNoteOn()));
    ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();

    // Reports made while compiling are dropped here, so the check after the note sees only what
    // the note-on callback caused.
    clearReports();
    playNote (60, 0, 100, 1);
    refusals.check ([this] (const juce::String& e) { return evaluateIn (probed, e); }, getReports(),
                    test::NoteOnRefusals::OtherReports::none);
    EXPECT_EQ (server().getNumPendingRequests(), 0);
    EXPECT_TRUE (server().getPendingDownloads().isEmpty());
    // The refused call asked for a base ending in "/x" while onInit had set "/api", so the old
    // address shows that the refusal happened before anything was changed. The neighbouring lines
    // check the same for queue, downloads, header and network.
    EXPECT_EQ (server().getBaseURL().toString (false), web.getBase() + "/api");
    EXPECT_FALSE (server().hasHttpHeader());
    EXPECT_EQ (web.getNumRequests(), 0);
}

} // namespace server_test
} // namespace orva

namespace orva
{
namespace server_test
{

//==============================================================================
/** A file served at one address: the first answer stops at the gate after
    the first part; how a request with a "Range" header is answered is the
    case's. */
struct RangeServer
{
    enum class Mode
    {
        honours,   ///< 206 with the rest
        ignores,   ///< 200 with the whole file
        shrank,    ///< the file became shorter than the partial data: 416
        wrongRange ///< 206 naming another range, with the whole file
    };

    RangeServer (Mode m, const juce::MemoryBlock& c, size_t firstPart)
        : mode (m), content (c), web ([this, firstPart] (const HttpTestServer::Request& r) { return answer (r, firstPart); })
    {
    }

    Response answer (const HttpTestServer::Request& r, size_t firstPart)
    {
        const auto range = r.headers["Range"];
        // Counts answers, not connections. The first answer is the gated one whatever was asked
        // for, and the mode matters only from the second on, so a server object serves one stop
        // and resume and can't be reused for another.
        const auto n = ++numAnswers;

        if (n == 1)
        {
            Response first;
            first.body.append (content.getData(), firstPart);
            first.rest.append (static_cast<const char*> (content.getData()) + firstPart, content.getSize() - firstPart);
            first.gate = [this] { gate.wait(); };
            return first;
        }

        const auto& now = mode == Mode::shrank ? shorter : content;
        Response whole;
        whole.body = now;

        // Also the way out for a download that starts over. In the shrank and wrongRange modes, a
        // third request without "Range" gets the whole current file with 200.
        if (range.isEmpty() || mode == Mode::ignores)
            return whole;

        if (mode == Mode::shrank)
            return Response::text ({}, 416);

        const auto total = (juce::int64) content.getSize();
        auto partial = whole;
        partial.status = 206;

        if (mode == Mode::wrongRange)
        {
            // The header says the data starts at 0 although a later position was asked for. A
            // client that only looks at the 206 and appends would get a file with its first part
            // twice.
            partial.extraHeaders = "Content-Range: bytes 0-" + juce::String (total - 1) + "/" + juce::String (total) + "\r\n";
            return partial;
        }

        // Takes the number between "bytes=" and the dash; the end that was asked for is ignored.
        // For "bytes=2097152-5242880" on 5242880 bytes, 3145728 bytes are sent and the answer's
        // range reads 2097152-5242879/5242880, as the last position counts from zero.
        const auto from = range.fromFirstOccurrenceOf ("bytes=", false, false).upToFirstOccurrenceOf ("-", false, false).getLargeIntValue();
        partial.body.reset();
        partial.body.append (static_cast<const char*> (content.getData()) + from, (size_t) (total - from));
        partial.extraHeaders = "Content-Range: bytes " + juce::String (from) + "-" + juce::String (total - 1) + "/" + juce::String (total) + "\r\n";
        return partial;
    }

    // What the target must hold in the end. When the file shrank, that is the new, shorter one:
    // the partial data of the old file must not show up in it.
    juce::MemoryBlock expected() const { return mode == Mode::shrank ? shorter : content; }

    // Seeded, so a failing run can be repeated with the same bytes. Random content makes a
    // shifted, doubled or missing piece visible, which a file of equal bytes would hide.
    static juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
    {
        juce::MemoryBlock m (size);
        juce::Random random (seed);

        for (size_t i = 0; i < size; ++i)
            static_cast<juce::uint8*> (m.getData())[i] = (juce::uint8) random.nextInt (256);

        return m;
    }

    const Mode mode;
    const juce::MemoryBlock content;
    // 1 MiB, less than the 2 MiB the resume test has received when it stops. The position asked
    // for then lies past the end of the file, which is the situation a 416 stands for.
    const juce::MemoryBlock shorter { randomBytes (1024 * 1024, 7) };
    std::atomic<int> numAnswers { 0 };
    Latch gate;
    // Declared last because its handler uses the other members. It is constructed after them and
    // destroyed before them, so no request meets a member that does not exist. Keep it at the end
    // when adding fields.
    HttpTestServer web;
};

struct DownloadRig : public ServerRig
{
    /** The listed download (one is expected). */
    ScriptingObjects::ScriptDownloadObject* listed()
    {
        // The local list is gone when this returns, so the raw pointer is good only while
        // something else, such as the server's own list, holds the download. Null means that
        // nothing is listed or that the entry has another type.
        const auto list = server().getPendingDownloads();
        return list.isEmpty() ? nullptr : dynamic_cast<ScriptingObjects::ScriptDownloadObject*> (list[0].getObject());
    }

    // Asks the script's own object, so the script must have a variable called d. startDownload
    // declares it, and a test that writes its own script has to use the same name.
    juce::String status() { return evaluateIn (probed, "d.getStatusText()").toString(); }

    /** Starts d on the server's file; each callback records [downloaded, total, finished, success, progress]. */
    void startDownload (const juce::String& base, const juce::File& target)
    {
        run ("Server.setBaseURL(" + quoted (base + "/dl") + ");\n"
             "const var d = Server.downloadFile(\"big.bin\", {}, Probe.file(" + quoted (target.getFullPathName()) + "), function()\n"
             "{ Probe.record(\"cb\", [this.data.numDownloaded, this.data.numTotal, this.data.finished, this.data.success, this.getProgress(), this.getStatusText()]); });\n");
    }

    /** Waits until the first part arrived, stops, lets the server go on and waits for the pause. */
    juce::int64 stopAtTheGate (RangeServer& s, juce::int64 firstPart)
    {
        // The server holds back the rest at its gate, so the count comes to rest at exactly
        // firstPart and can be compared for equality.
        EXPECT_TRUE (waitUntil ([&] { return listed() != nullptr && listed()->getNumDownloaded() == firstPart; }));
        EXPECT_TRUE ((bool) evaluateIn (probed, "d.stop()"));
        // The gate may open only once the download has taken note of the stop. Opened earlier, the
        // rest could come through and complete the file before the stop had any effect, and the
        // status would never read "Paused".
        EXPECT_TRUE (waitUntil ([&] { return listed()->isHalting() || status() == "Paused"; }));
        s.gate.open();
        EXPECT_TRUE (waitUntil ([&] { return status() == "Paused"; }));
        return listed()->getNumDownloaded();
    }

    /** The records of the callback: [downloaded, total, finished, success, progress, status]. */
    std::vector<juce::var> callbacks()
    {
        std::vector<juce::var> list;

        for (auto& r : records())
            if (r.tag == "cb")
                list.push_back (parsed (r.value));

        return list;
    }

    /** A callback with data.success true (the last one a download gives)
        or, with failed, one that read "Completed". */
    bool heardEnd (bool failed = false)
    {
        // Reads the positions written by startDownload: 2 is finished, 3 is success, 5 is the
        // status text. A failed or aborted download also ends as "Completed", so that status alone
        // says nothing about success.
        for (auto& c : callbacks())
            if (failed ? ((bool) c[2] && c[5].toString() == "Completed") : (bool) c[3])
                return true;

        return false;
    }

    void clearRecords()
    {
        // Reaches into the Probe and so has to take its lock, since a callback may be adding a
        // record at the same moment. Cases in a loop use this so that heardEnd doesn't find the
        // end of the case before.
        const std::lock_guard<std::mutex> l (probed->probe->lock);
        probed->probe->records.clear();
    }

    /** Hidden files beside the target: partial data. */
    static int numPartialFiles (const juce::File& target)
    {
        return target.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").size();
    }
};

TEST_F (DownloadRig, AStoppedDownloadResumesToTheWholeFileWhateverTheServerDoesWithTheRange)
{
    // 5 MiB in all, and 5 * 2 / 5 gives 2 MiB before the gate. The first part has to stay longer
    // than the server's shortened file of 1 MiB, or the shrank case would no longer ask past the
    // end.
    constexpr juce::int64 total = 5 * 1024 * 1024, firstPart = total * 2 / 5;
    const auto content = RangeServer::randomBytes ((size_t) total, 1);

    struct Case
    {
        RangeServer::Mode mode;
        const char* name;
        int numRequests; ///< the first, the resumed one, and a fresh one when it starts over
    };

    const Case cases[] = {
        { RangeServer::Mode::honours, "honours", 2 },
        { RangeServer::Mode::ignores, "ignores", 2 },
        { RangeServer::Mode::shrank, "shrank", 3 },
        { RangeServer::Mode::wrongRange, "wrongRange", 3 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RangeServer s (c.mode, content, (size_t) firstPart);
        ASSERT_TRUE (s.web.isListening());

        const auto target = FrontendHandler::getAppDataDirectory().getChildFile (c.name).getChildFile ("big.bin");
        ASSERT_TRUE (target.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (target.replaceWithText ("unrelated")); // replaced at the end, never continued
        startDownload (s.web.getBase(), target);

        const auto paused = stopAtTheGate (s, firstPart);
        // The count may have grown between the stop and the pause, so only a range is required
        // here. The exact value is kept, as the "Range" header, the progress and the callbacks are
        // compared with it further down.
        EXPECT_GE (paused, firstPart);
        EXPECT_LT (paused, total);
        EXPECT_EQ (target.loadFileAsString(), "unrelated");
        EXPECT_EQ (numPartialFiles (target), 1);
        // A paused download can't be stopped again, and the call says so with false. Its speed is
        // 0, while its progress stays at the part it already has, such as 2 of 5 MiB giving 0.4.
        EXPECT_FALSE ((bool) evaluateIn (probed, "d.stop()"));
        EXPECT_EQ ((juce::int64) evaluateIn (probed, "d.getDownloadSpeed()"), 0);
        EXPECT_NEAR ((double) evaluateIn (probed, "d.getProgress()"), (double) paused / (double) total, 1e-9);

        ASSERT_TRUE ((bool) evaluateIn (probed, "d.resume()"));
        ASSERT_TRUE (waitUntil ([&] { return heardEnd(); }));

        // the rest was asked for from the partial size to the full size
        const auto requests = s.web.getRequests();
        ASSERT_EQ ((int) requests.size(), c.numRequests);
        EXPECT_FALSE (requests[0].headers.containsKey ("Range"));
        // The end written is the full size, one more than the last position in the file. HTTP lets
        // a server cut an end past the file to what exists, and this comparison fixes the exact
        // text.
        EXPECT_EQ (requests[1].headers["Range"], "bytes=" + juce::String (paused) + "-" + juce::String (total));

        if (c.numRequests == 3)
            EXPECT_FALSE (requests[2].headers.containsKey ("Range"));

        juce::MemoryBlock result;
        ASSERT_TRUE (target.loadFileAsData (result));
        EXPECT_TRUE (result == s.expected()) << result.getSize() << " bytes";
        EXPECT_EQ (numPartialFiles (target), 0);
        EXPECT_EQ (status(), "Completed");
        EXPECT_FALSE ((bool) evaluateIn (probed, "d.resume()"));

        // progress in bytes of the file: a continued download counts its first part once
        const auto heard = callbacks();
        ASSERT_GE (heard.size(), 4u);
        bool heardContinuedStart = false;

        for (size_t i = 0; i < heard.size(); ++i)
        {
            // Adding the partial size to a full size would break these bounds: 2 MiB kept and 5
            // MiB received again would read as 7 of 5. They hold in all four modes, since the
            // shortened file is smaller than total as well.
            EXPECT_LE ((juce::int64) heard[i][0], total) << i;
            EXPECT_LE ((juce::int64) heard[i][1], total) << i;
            EXPECT_LE ((double) heard[i][4], 1.0) << i;

            // Only a continued download must never go backwards. The other modes throw the partial
            // data away and begin again, so a smaller number after the resume is right for them.
            if (c.mode == RangeServer::Mode::honours && i > 0)
                EXPECT_GE ((juce::int64) heard[i][0], (juce::int64) heard[i - 1][0]) << i;

            // Looks for a callback that reads exactly the partial size out of the full size and is
            // not finished: the moment at which the transfer goes on from where it stopped.
            if ((juce::int64) heard[i][0] == paused && (juce::int64) heard[i][1] == total && ! (bool) heard[i][2])
                heardContinuedStart = true;
        }

        // Continued from the partial size; a download that starts over may
        // still report the partial size once before the answer says so.
        if (c.mode == RangeServer::Mode::honours)
            EXPECT_TRUE (heardContinuedStart);

        const auto& last = heard.back();
        EXPECT_TRUE ((bool) last[3]);
        EXPECT_EQ ((juce::int64) last[0], (juce::int64) s.expected().getSize());
        EXPECT_EQ ((juce::int64) last[1], (juce::int64) s.expected().getSize());
        EXPECT_EQ ((double) last[4], 1.0);

        // The list has to be empty before the next case, because listed() takes the first entry
        // and would otherwise return the finished download of this one.
        run ("Server.cleanFinishedDownloads();\n");
        ASSERT_TRUE (waitUntil ([&] { return server().getPendingDownloads().isEmpty(); }));
        clearRecords();
    }
}

/** A file whose first answer ends early, each case its own way; a request
    for the rest (its "Range") gets it as 206. */
struct CutServer
{
    enum class Cut
    {
        chunked,     ///< chunked 200 that closes inside its second chunk
        shortLength, ///< fewer bytes than its Content-Length, then closed
        stalled      ///< part of the file, then nothing (the connection stays open)
    };

    CutServer (Cut c, const juce::MemoryBlock& data, size_t first)
        : cut (c), content (data), firstPart (first), web ([this] (const HttpTestServer::Request& r) { return answer (r); })
    {
    }

    // A stalled answer may still be waiting in its handler. This body runs before the members are
    // destroyed, so the handler is released before the web server is taken down.
    ~CutServer() { stall.open(); }

    Response answer (const HttpTestServer::Request& r)
    {
        const auto* bytes = static_cast<const char*> (content.getData());
        const auto total = (juce::int64) content.getSize();
        const auto range = r.headers["Range"];

        if (range.isNotEmpty())
        {
            // The same reading of the header as in RangeServer: the start is used and the end
            // ignored. For a start of 102400 in 307200 bytes, 204800 bytes follow, with the range
            // 102400-307199/307200.
            const auto from = range.fromFirstOccurrenceOf ("bytes=", false, false).upToFirstOccurrenceOf ("-", false, false).getLargeIntValue();
            Response rest;
            rest.status = 206;
            rest.body.append (bytes + from, (size_t) (total - from));
            rest.extraHeaders = "Content-Range: bytes " + juce::String (from) + "-" + juce::String (total - 1) + "/" + juce::String (total) + "\r\n";
            return rest;
        }

        Response first;

        if (cut == Cut::chunked)
        {
            // the first chunk whole, then a chunk of 0x10000 bytes of which a tenth comes
            const auto head = juce::String::toHexString ((juce::int64) firstPart) + "\r\n";
            first.body.append (head.toRawUTF8(), head.getNumBytesAsUTF8());
            first.body.append (bytes, firstPart);
            // Nine characters: the line end that closes the first chunk, then the size 10000 in
            // hex with its own line end. That promises 65536 bytes, of which only chunkedExtra,
            // 6553, are sent.
            first.body.append ("\r\n10000\r\n", 9);
            first.body.append (bytes + firstPart, chunkedExtra);
            first.extraHeaders = "Transfer-Encoding: chunked\r\n";
            first.announcedLength = -1;
            return first;
        }

        first.body.append (bytes, firstPart);
        // Announces the full size while only firstPart is in the body. For the stalled case the
        // gate below comes on top: the connection stays open, so no closed connection tells the
        // client that nothing more will come.
        first.announcedLength = total;

        if (cut == Cut::stalled)
            first.gate = [this] { stall.wait (120000); };

        return first;
    }

    /** What the download received before the end. */
    size_t received() const { return firstPart + (cut == Cut::chunked ? chunkedExtra : 0); }

    static constexpr size_t chunkedExtra = 0x10000 / 10;

    const Cut cut;
    const juce::MemoryBlock content;
    const size_t firstPart;
    Latch stall;
    HttpTestServer web;
};

// A download whose transfer ends early, announced or chunked, or stalls:
// the script hears it end without success, the target keeps its bytes, what
// came stays as the partial file only, and a resume asks for the rest with
// "Range" and completes the file byte for byte.
TEST_F (DownloadRig, ATransferThatEndsEarlyFailsAndAResumeCompletesIt)
{
    constexpr size_t total = 300 * 1024, firstPart = 100 * 1024;
    const auto content = RangeServer::randomBytes (total, 3);

    const struct
    {
        CutServer::Cut cut;
        const char* name;
    } cases[] = { { CutServer::Cut::chunked, "chunked" }, { CutServer::Cut::shortLength, "short" }, { CutServer::Cut::stalled, "stalled" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CutServer s (c.cut, content, firstPart);
        ASSERT_TRUE (s.web.isListening());

        const auto target = FrontendHandler::getAppDataDirectory().getChildFile (c.name).getChildFile ("big.bin");
        ASSERT_TRUE (target.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (target.replaceWithText ("the file before"));
        startDownload (s.web.getBase(), target);

        // a stall ends after the connection's time-out (10 s)
        ASSERT_TRUE (waitUntil ([&] { return heardEnd (false) || (! callbacks().empty() && (bool) callbacks().back()[2]); }, 60000));
        // The wait above also ends on a success, so a download that wrongly succeeds fails the
        // next checks at once and does not use up the minute. The last record is the one that
        // tells the end.
        const auto ended = callbacks().back();
        EXPECT_TRUE ((bool) ended[2]) << "finished";
        EXPECT_FALSE ((bool) ended[3]) << "success";
        EXPECT_EQ (target.loadFileAsString(), "the file before");

        const auto partial = target.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*");
        ASSERT_EQ (partial.size(), 1);
        juce::MemoryBlock part;
        ASSERT_TRUE (partial[0].loadFileAsData (part));
        // Compares the bytes, not just the size. Chunk framing stored along with the data would
        // show here, and after a resume it would sit in the middle of the file.
        EXPECT_EQ (part, juce::MemoryBlock (content.getData(), s.received()));
        s.stall.open();

        ASSERT_TRUE ((bool) evaluateIn (probed, "d.resume()"));
        ASSERT_TRUE (waitUntil ([&] { return heardEnd(); }));

        const auto requests = s.web.getRequests();
        ASSERT_EQ ((int) requests.size(), 2);
        // Only the start of the range is compared, as that is what decides whether the pieces fit
        // together without a gap or an overlap.
        EXPECT_TRUE (requests[1].headers["Range"].startsWith ("bytes=" + juce::String ((juce::int64) s.received()) + "-"))
            << requests[1].headers["Range"];

        juce::MemoryBlock result;
        ASSERT_TRUE (target.loadFileAsData (result));
        EXPECT_TRUE (result == content) << result.getSize() << " bytes";
        EXPECT_EQ (numPartialFiles (target), 0);
        EXPECT_EQ (status(), "Completed");

        run ("Server.cleanFinishedDownloads();\n");
        ASSERT_TRUE (waitUntil ([&] { return server().getPendingDownloads().isEmpty(); }));
        clearRecords();
    }
}

TEST_F (DownloadRig, AbortRemovesOnlyThePartialFileAndTheDownloadNeverResumes)
{
    constexpr juce::int64 total = 1024 * 1024, firstPart = 256 * 1024;
    const auto content = RangeServer::randomBytes ((size_t) total, 2);

    // The same outcome is wanted from two states. A running download has to notice the abort
    // during its transfer; a paused one has no transfer and has to be ended from rest.
    for (const bool whilePaused : { false, true })
    {
        SCOPED_TRACE (whilePaused ? "paused" : "running");
        RangeServer s (RangeServer::Mode::honours, content, (size_t) firstPart);
        ASSERT_TRUE (s.web.isListening());

        // an unrelated file at the target is neither continued nor touched
        const auto target = FrontendHandler::getAppDataDirectory().getChildFile (whilePaused ? "p" : "r").getChildFile ("big.bin");
        ASSERT_TRUE (target.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (target.replaceWithText ("old"));
        startDownload (s.web.getBase(), target);

        ASSERT_TRUE (waitUntil ([&] { return listed() != nullptr && listed()->getNumDownloaded() == firstPart; }));
        EXPECT_EQ (numPartialFiles (target), 1);

        if (whilePaused)
        {
            stopAtTheGate (s, firstPart);
            // False although the abort takes effect: the wait for the end and the missing partial
            // file below show it. The return value tells whether a running transfer was
            // interrupted, so a script can't take false for "nothing happened".
            EXPECT_FALSE ((bool) evaluateIn (probed, "d.abort()"));
        }
        else
        {
            EXPECT_TRUE ((bool) evaluateIn (probed, "d.abort()"));
            // The same order as in stopAtTheGate: the abort must have been noticed before the
            // server may send the rest, otherwise the download could finish normally. "Completed"
            // is allowed as well, as the download may have ended between two polls.
            EXPECT_TRUE (waitUntil ([&] { return listed()->isHalting() || status() == "Completed"; }));
            s.gate.open();
        }

        ASSERT_TRUE (waitUntil ([&] { return heardEnd (true); }));
        EXPECT_FALSE ((bool) evaluateIn (probed, "d.resume()"));
        EXPECT_EQ (target.loadFileAsString(), "old");
        EXPECT_EQ (numPartialFiles (target), 0);

        for (auto& cb : callbacks())
            EXPECT_FALSE ((bool) cb[3]);

        // never started again
        const int passes = server().getNumDownloadPasses();
        ASSERT_TRUE (waitUntil ([&] { return server().getNumDownloadPasses() >= passes + 2; }));
        // Still the one request from the start, after two further passes of the download thread
        // and a refused resume. An aborted download is therefore not picked up again from the
        // list.
        EXPECT_EQ (s.web.getNumRequests(), 1);
        EXPECT_FALSE (s.web.getRequests()[0].headers.containsKey ("Range"));

        run ("Server.cleanFinishedDownloads();\n");
        ASSERT_TRUE (waitUntil ([&] { return server().getPendingDownloads().isEmpty(); }));
        clearRecords();
    }
}

TEST_F (DownloadRig, AResumedDownloadWaitsForTheOneThatRuns)
{
    constexpr juce::int64 total = 1024 * 1024, firstPart = 256 * 1024;
    const auto content = RangeServer::randomBytes ((size_t) total, 3);
    RangeServer s (RangeServer::Mode::honours, content, (size_t) firstPart);

    Latch otherGate;
    HttpTestServer other ([&] (const HttpTestServer::Request&)
    {
        auto r = Response::text ("other ");
        r.rest.append ("file", 4);
        r.gate = [&] { otherGate.wait(); };
        return r;
    });
    ASSERT_TRUE (s.web.isListening() && other.isListening());

    const auto target = FrontendHandler::getAppDataDirectory().getChildFile ("big.bin");
    const auto otherTarget = FrontendHandler::getAppDataDirectory().getChildFile ("other.txt");
    startDownload (s.web.getBase(), target);
    stopAtTheGate (s, firstPart);

    // Evaluated in the script that is already running. A call of run would compile a new script,
    // and d, which is resumed below, is a variable of the present one.
    evaluateIn (probed, "Server.setBaseURL(" + quoted (other.getBase() + "/dl") + ")");
    evaluateIn (probed, "Server.downloadFile(\"other.txt\", {}, Probe.file(" + quoted (otherTarget.getFullPathName()) + "), function() {})");
    ASSERT_TRUE (waitUntil ([&] { return other.getNumRequests() == 1; }));
    // True means that the resume was accepted, not that the transfer has begun. While the other
    // download holds the line, d still reads "Paused" and its server has seen just the first
    // request.
    ASSERT_TRUE ((bool) evaluateIn (probed, "d.resume()"));

    const int passes = server().getNumDownloadPasses();
    ASSERT_TRUE (waitUntil ([&] { return server().getNumDownloadPasses() >= passes + 2; }));
    EXPECT_EQ (s.web.getNumRequests(), 1) << "the resumed download started beside the running one";
    EXPECT_EQ (status(), "Paused");

    otherGate.open();
    ASSERT_TRUE (waitUntil ([&] { return heardEnd(); }));
    EXPECT_EQ (otherTarget.loadFileAsString(), "other file");
    juce::MemoryBlock result;
    ASSERT_TRUE (target.loadFileAsData (result));
    EXPECT_TRUE (result == content);
    // One request before the stop and one after it. A third would mean that the wait had made the
    // download lose its partial data and start over.
    ASSERT_EQ (s.web.getNumRequests(), 2);
    EXPECT_TRUE (s.web.getRequests()[1].headers["Range"].startsWith ("bytes="));
}

TEST_F (DownloadRig, AWaitingDownloadAndOneThatFailsReadTheirStates)
{
    Latch gate;
    HttpTestServer web ([&] (const HttpTestServer::Request& r)
    {
        if (r.target == "/dl/missing.bin")
            return Response::text ("no", 404);

        // The first download is held at the gate after four bytes, so the second stays in the
        // queue for as long as its waiting state is examined. The gate must not open before those
        // checks are done.
        auto a = Response::text ("aaaa");
        a.rest.append ("AAAA", 4);
        a.gate = [&] { gate.wait(); };
        return a;
    });
    ASSERT_TRUE (web.isListening());

    const auto folder = FrontendHandler::getAppDataDirectory();

    // the second waits while the first runs
    run ("Server.setBaseURL(" + quoted (web.getBase() + "/dl") + ");\n"
         "const var first = Server.downloadFile(\"a.bin\", {}, Probe.file(" + quoted (folder.getChildFile ("a.bin").getFullPathName()) + "), function() {});\n"
         "const var d = Server.downloadFile(\"missing.bin\", {}, Probe.file(" + quoted (folder.getChildFile ("m.bin").getFullPathName()) + "), function()\n"
         "{ Probe.record(\"cb\", [this.data.numDownloaded, this.data.numTotal, this.data.finished, this.data.success, this.getProgress(), this.getStatusText()]); });\n");

    ASSERT_TRUE (waitUntil ([&] { return web.countRequestsFor ("/dl/a.bin") == 1; }));

    // the server has the request before the download has its answer
    ASSERT_TRUE (waitUntil ([&] { return evaluateIn (probed, "first.getStatusText()").toString() == "Downloading"; }));
    EXPECT_EQ (status(), "Waiting");
    EXPECT_FALSE ((bool) evaluateIn (probed, "d.isRunning()"));
    EXPECT_EQ ((double) evaluateIn (probed, "d.getProgress()"), 0.0);
    EXPECT_EQ ((juce::int64) evaluateIn (probed, "d.getDownloadSpeed()"), 0);
    // Waiting is neither running nor paused, so there is nothing to stop. In the same way, resume
    // on the first download gives false while that one is still running.
    EXPECT_FALSE ((bool) evaluateIn (probed, "d.stop()"));
    EXPECT_EQ (evaluateIn (probed, "first.getStatusText()").toString(), "Downloading");
    EXPECT_FALSE ((bool) evaluateIn (probed, "first.resume()"));

    gate.open();
    ASSERT_TRUE (waitUntil ([&] { return heardEnd (true); }));
    // Two more passes give a repeated callback or a second try the time to show up before the
    // records are counted. Without this wait the count of one could be right just by being early.
    const int passes = server().getNumDownloadPasses();
    ASSERT_TRUE (waitUntil ([&] { return server().getNumDownloadPasses() >= passes + 2; }));

    // 404: one callback, finished without success
    const auto heard = callbacks();
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_TRUE ((bool) heard[0][2]);
    EXPECT_FALSE ((bool) heard[0][3]);
    EXPECT_EQ (status(), "Completed");
    // "Completed" covers a failure as well, and a download refused with 404 can't be resumed,
    // unlike the transfers cut short in the test above. A script has to look at data.success to
    // tell the two ends apart.
    EXPECT_FALSE ((bool) evaluateIn (probed, "d.resume()"));
    EXPECT_FALSE (folder.getChildFile ("m.bin").exists());
}

TEST_F (DownloadRig, TheDownloadMethodsAreRefusedOnTheAudioThread)
{
    HttpTestServer web ([] (const HttpTestServer::Request&) { return Response::text ("x"); });
    ASSERT_TRUE (web.isListening());

    const test::NoteOnRefusals refusals ({ "d.resume()", "d.stop()", "d.abort()", "d.getProgress()", "d.getStatusText()", "d.getDownloadSpeed()" },
                                         { { "d", "Download" } });

    const auto r = compile (probed, Script ("Server.setBaseURL(" + quoted (web.getBase() + "/dl") + ");\n"
                                            "const var d = Server.downloadFile(\"x.bin\", {}, Probe.file(" + quoted (FrontendHandler::getAppDataDirectory().getChildFile ("x.bin").getFullPathName()) + "), function() {});\n"
                                            + refusals.onInit(),
                                            refusals.onNoteOn()));
    ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    // The download has to be over before the note is played. Its state can then change only
    // through one of the calls tried in the note-on callback, and the last two checks show that
    // none of them did so.
    ASSERT_TRUE (waitUntil ([&] { return listed() != nullptr && listed()->isFinalised(); }));

    clearReports();
    playNote (60, 0, 100, 1);
    refusals.check ([this] (const juce::String& e) { return evaluateIn (probed, e); }, getReports(),
                    test::NoteOnRefusals::OtherReports::none);
    EXPECT_EQ (listed()->getStatusText(), "Completed");
    EXPECT_TRUE (listed()->wasSuccessful());
}

//==============================================================================
/** Counts what the global server tells it. */
struct CountingListener : public GlobalServer::Listener
{
    void requestCountChanged (int n) override
    {
        const std::lock_guard<std::mutex> l (lock);
        requests.push_back (n);
    }

    void downloadCountChanged (int n) override
    {
        const std::lock_guard<std::mutex> l (lock);
        downloads.push_back (n);
    }

    std::vector<int> getRequests()
    {
        const std::lock_guard<std::mutex> l (lock);
        return requests;
    }

    std::vector<int> getDownloads()
    {
        const std::lock_guard<std::mutex> l (lock);
        return downloads;
    }

    std::mutex lock;
    std::vector<int> requests, downloads;
};

TEST_F (ServerRig, TheQueueTellsTheServerCallbackWhenItFillsAndEmptiesAndListenersOfDownloads)
{
    Latch gate;
    HttpTestServer web ([&] (const HttpTestServer::Request& r)
    {
        auto a = Response::text ("{}");

        // the answer's body comes only once the gate opens
        if (r.target == "/api/a")
        {
            // The whole body moves behind the gate, so the request stays unanswered while the next
            // two are queued. The answers to the other requests keep their body in front and come
            // at once.
            a.rest = a.body;
            a.body.reset();
            a.gate = [&] { gate.wait(); };
        }

        return a;
    });
    ASSERT_TRUE (web.isListening());

    CountingListener counting;
    auto gone = std::make_unique<CountingListener>();
    server().addListener (&counting);
    server().addListener (gone.get());
    gone = nullptr; // never unregistered: skipped

    run ("Server.setServerCallback(function(busy) { Probe.record(\"busy\", busy); });\n"
         "Server.setBaseURL(" + quoted (web.getBase() + "/api") + ");\n"
         "Server.callWithGET(\"a\", {}, function(status, answer) { Probe.record(\"a\", status); });\n");

    // while the first is answered, two more are queued: the first of them fills the queue again, the second tells nothing
    ASSERT_TRUE (waitUntil ([&] { return web.countRequestsFor ("/api/a") == 1; }));
    // A request that has been taken out and is being answered no longer counts as pending. The
    // queue is therefore empty here although the first answer is still open, and the next call
    // fills it again.
    ASSERT_TRUE (waitUntil ([&] { return server().getNumPendingRequests() == 0; }));
    evaluateIn (probed, "Server.callWithGET(\"b\", {}, function(status, answer) { Probe.record(\"b\", status); })");
    // Queued behind the second while the first is still held, so the queue goes from one to two
    // entries. The Server callback hears only changes between empty and not empty, so this step
    // stays silent.
    evaluateIn (probed, "Server.callWithGET(\"c\", {}, function(status, answer) { Probe.record(\"c\", status); })");
    gate.open();

    waitForRecord ("c");
    waitForRecord ("busy", 3);
    const int passes = server().getNumDownloadPasses();
    ASSERT_TRUE (waitUntil ([&] { return server().getNumDownloadPasses() >= passes + 2; }));

    juce::StringArray busy;

    for (auto& r : records())
        if (r.tag == "busy")
            busy.add (r.value);

    // The first true comes with request a, the second with b, and the false once the last one has
    // been dealt with. There is no false in between, since b and c were queued before the answer
    // to a had ended.
    EXPECT_EQ (busy.joinIntoString (" "), "true true false");

    // a new download is told to every listener but the Server objects
    run ("Server.downloadFile(\"x.bin\", {}, Probe.file(" + quoted (FrontendHandler::getAppDataDirectory().getChildFile ("x.bin").getFullPathName()) + "), function() {});\n");
    // Not waited for: the listener has to have been told by the time the compile returns. The
    // first number is 1, as this is the first download of the test.
    ASSERT_FALSE (counting.getDownloads().empty());
    EXPECT_EQ (counting.getDownloads().front(), 1);
    EXPECT_FALSE (counting.getRequests().empty());

    server().removeListener (&counting);
    // The size is taken after the removal and compared once request d has been answered. By then
    // the queue has filled and been worked off again, which a listener still registered would have
    // heard.
    const auto heard = counting.getRequests().size();
    run ("Server.callWithGET(\"d\", {}, function(status, answer) { Probe.record(\"d\", status); });\n");
    waitForRecord ("d");
    EXPECT_EQ (counting.getRequests().size(), heard);
}

} // namespace server_test
} // namespace orva
