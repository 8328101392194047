// One 200 MB file over loopback: through a script's download object
// (Server.downloadFile, driven by the engine's server thread, from the call
// until the file is in its target) beside libcurl's easy interface writing
// the same file into the same folder, from the same server in the same run.
// The two take turns; each side's median is reported. ratio= is the download
// object's time over curl's (above 1: the object is slower);
// object_first_bytes_s is the object's time until its first bytes were written.
//
// Usage: bench_download [repeats] [megabytes]

#include "bench/BenchFrame.h"
#include "engine/files/FileHandler.h"
#include "frontend/EngineComposition.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/scripting/GlobalServer.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/HttpTestServer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{

using namespace orva;
using Download = ScriptingObjects::ScriptDownloadObject;

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** An engine with one script processor whose script set the server's base
    to the loopback server. */
struct ScriptedEngine
{
    explicit ScriptedEngine (const juce::String& base)
    {
        controller.prepareToPlay (44100.0, 512);
        auto* chain = controller.getMainSynthChain();
        script = new JavascriptMidiProcessor (&controller, "Downloader");
        script->setOwnerSynth (chain);
        chain->getMidiProcessorChain()->getHandler()->add (script, nullptr);

        {
            const juce::ScopedLock sl (pool().getLock());
            const auto text = "Server.setBaseURL(" + juce::JSON::toString (base + "/dl") + ");\n"
                              "const var folder = FileSystem.getFolder(FileSystem.AppData);\n"
                              "function onNoteOn() {}\nfunction onNoteOff() {}\nfunction onController() {}\n"
                              "function onTimer() {}\nfunction onControl(number, value) {}\n";

            if (! script->parseSnippetsFromString (text, true) || ! script->compileInternal().r.wasOk())
            {
                std::fprintf (stderr, "the script does not compile: %s\n", script->getLastErrorMessage().toRawUTF8());
                std::exit (1);
            }
        }

        // one block, as an audio device renders it: the server thread waits for the first
        std::thread ([this]
        {
            juce::AudioSampleBuffer buffer (2, 512);
            juce::MidiBuffer midi;
            controller.processBlock (buffer, midi);
        }).join();
    }

    ~ScriptedEngine() { pool().cancelAllJobs(); }

    JavascriptThreadPool& pool() { return JavascriptThreadPool::of (controller); }

    juce::var evaluate (const juce::String& expression)
    {
        const juce::ScopedLock sl (pool().getLock());
        return script->getScriptEngine()->evaluate (expression);
    }

    /** Seconds from the script's call until the file is in the target
        (firstByte: until the first bytes were written); negative when it failed. */
    double download (int run, const juce::String& fileName, juce::int64 expectedSize, juce::File& target, double& firstByte)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto result = evaluate ("Server.downloadFile(\"big.bin\", {\"run\": " + juce::String (run) + "}, folder.getChildFile("
                                      + juce::JSON::toString (fileName) + "), function() {})");
        const Download::Ptr d (dynamic_cast<Download*> (result.getObject()));

        if (d == nullptr)
            return -1.0;

        const auto end = start + std::chrono::seconds (120);

        firstByte = -1.0;

        while (! d->isFinalised() && std::chrono::steady_clock::now() < end)
        {
            std::this_thread::sleep_for (std::chrono::microseconds (200));

            if (firstByte < 0.0 && d->getNumDownloaded() > 0)
                firstByte = secondsSince (start);
        }

        const auto seconds = secondsSince (start);
        target = d->getTargetFile();
        const bool ok = d->isFinalised() && d->wasSuccessful() && d->getTargetFile().getSize() == expectedSize;
        evaluate ("Server.cleanFinishedDownloads()");

        if (! ok)
            std::fprintf (stderr, "download object: %s, %s, %lld bytes in %s\n", d->isFinalised() ? "finished" : "not finished",
                          d->wasSuccessful() ? "success" : "no success", (long long) target.getSize(), target.getFullPathName().toRawUTF8());

        return ok ? seconds : -1.0;
    }

    test::SynthController controller;
    JavascriptMidiProcessor* script = nullptr;
};

size_t writeToFile (char* data, size_t size, size_t count, void* file)
{
    return std::fwrite (data, size, count, static_cast<std::FILE*> (file));
}

/** Seconds of curl's easy interface writing the answer into the file; negative when it failed. */
double curlDownload (const juce::String& url, const juce::File& target, juce::int64 expectedSize)
{
    const auto start = std::chrono::steady_clock::now();
    auto* file = std::fopen (target.getFullPathName().toRawUTF8(), "wb");

    if (file == nullptr)
        return -1.0;

    auto* curl = curl_easy_init();
    curl_easy_setopt (curl, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt (curl, CURLOPT_WRITEDATA, file);
    curl_easy_setopt (curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    const auto code = curl_easy_perform (curl);
    long status = 0;
    curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup (curl);
    const bool closed = std::fclose (file) == 0;
    const auto seconds = secondsSince (start);

    return code == CURLE_OK && status == 200 && closed && target.getSize() == expectedSize ? seconds : -1.0;
}

} // namespace

int main (int argc, char** argv)
{
    const int repeats = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 9;
    const juce::int64 megabytes = argc > 2 ? juce::jmax (1, std::atoi (argv[2])) : 200;
    const juce::int64 size = megabytes * 1024 * 1024;

    orva::bench::BenchFrame frame ("download");
    composeEngineLibraries();
    curl_global_init (CURL_GLOBAL_DEFAULT);

    {
        // in memory where the system has it: the disk's write-back would only add noise to both
        const juce::File shm ("/dev/shm");
        test::ScopedAppDataFolder appData ("download-bench", shm.isDirectory() ? shm : juce::File());

        test::HttpTestServer web ([size] (const test::HttpTestServer::Request&)
        {
            test::HttpTestServer::Response r;
            r.announcedLength = size;
            r.streamedBytes = size;
            return r;
        });

        if (! web.isListening())
        {
            std::fprintf (stderr, "no loopback server\n");
            return 1;
        }

        ScriptedEngine engine (web.getBase());
        const auto curlTarget = FrontendHandler::getAppDataDirectory().getChildFile ("curl.bin");
        std::vector<double> ours, theirs, firstBytes;
        juce::File objectTarget;

        // one of each first, unmeasured: connections, threads and pages warm
        for (int i = -1; i < repeats; ++i)
        {
            const auto url = web.getBase() + "/dl/big.bin?run=c" + juce::String (i);
            const bool objectFirst = (i % 2) == 0;
            double o = 0.0, c = 0.0, first = 0.0;

            for (int side = 0; side < 2; ++side)
            {
                if ((side == 0) == objectFirst)
                    o = engine.download (i + 1, "object.bin", size, objectTarget, first);
                else
                    c = curlDownload (url, curlTarget, size);
            }

            if (o < 0.0 || c < 0.0)
            {
                std::fprintf (stderr, "a download failed (object %g s, curl %g s)\n", o, c);
                return 1;
            }

            if (i == -1 && ! objectTarget.hasIdenticalContentTo (curlTarget))
            {
                std::fprintf (stderr, "the two files differ: %s (%lld bytes), %s (%lld bytes)\n",
                              objectTarget.getFullPathName().toRawUTF8(), (long long) objectTarget.getSize(),
                              curlTarget.getFullPathName().toRawUTF8(), (long long) curlTarget.getSize());
                return 1;
            }

            if (i >= 0)
            {
                ours.push_back (o);
                theirs.push_back (c);
                firstBytes.push_back (first);
            }
        }

        const auto o = median (ours), c = median (theirs);
        frame.report ("loopback" + juce::String (megabytes).toStdString() + "MB",
                      { { "object_s", o }, { "curl_s", c }, { "object_MBps", (double) megabytes / o },
                        { "curl_MBps", (double) megabytes / c }, { "object_first_bytes_s", median (firstBytes) },
                        { "ratio", o / c } });
    }

    curl_global_cleanup();
    return 0;
}
