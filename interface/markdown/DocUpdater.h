#pragma once

#include "interface/markdown/MarkdownDatabase.h"

#include <atomic>
#include <mutex>

namespace orva
{

/** Keeps a holder's cached documentation current from its server.

    The server has "cache/hash.json" (the hashes of its data files, see
    DocDataFiles) and the two data files below the holder's base URL. A data
    file is fetched when its hash differs from the hash of the local file (or
    that is missing), into "temp.dat" of the cache folder, within
    DocDataFiles::maxFileBytes; it replaces the local file only when its bytes
    have the announced hash and it decodes to a tree. Otherwise the old file
    stays, and since the local "hash.json" names only the files installed, the
    next run fetches it again. Only the documentation server is asked.

    The work runs on a worker thread of its own (start()); cancel() stops it
    at the next step and aborts a running download. The holder's update
    listeners hear of the start and the end; the database is rebuilt after a
    successful run. The destructor cancels and waits for the worker.
*/
class DocUpdater : private juce::Thread
{
public:
    enum Outcome
    {
        HashRead = 4,
        ContentDownloaded = 2,
        ImagesDownloaded = 1,
        Failed = 8,
        Aborted = 16
    };

    explicit DocUpdater (MarkdownDatabaseHolder& holder);
    ~DocUpdater() override;

    /** Starts the worker; false when it runs already or couldn't start. */
    bool start();

    /** The update on the calling thread (a dialog's worker), which it stops
        when asked to exit (between reads of a download). The result as
        getResult() then gives it. */
    int runNow();

    /** Asks the worker to stop and aborts its download. Any thread. */
    void cancel();

    /** Waits (bounded) for the worker; true when it has ended. */
    bool waitForEnd (int timeoutMs);

    bool isRunning() const { return isThreadRunning(); }

    /** Bits of Outcome once the worker has ended; 0 before. */
    int getResult() const noexcept { return result.load(); }

    /** A text for every outcome (empty before the worker ended). */
    juce::String getResultMessage() const;

    /** Status texts, on the worker thread. Set before start(). */
    std::function<void (const juce::String&)> onStatus;

    /** Called on the message thread after the worker ended. Set before start(). */
    std::function<void (DocUpdater&)> onFinished;

    /** Downloads or hashes beyond this are refused. */
    static constexpr int connectionTimeoutMs = 5000;

private:
    void run() override;
    void status (const juce::String& s);

    enum class Fetch { ok, failed, aborted };

    /** The server file into the bytes (at most maxBytes). */
    Fetch fetch (const juce::URL& url, juce::MemoryBlock& bytes, size_t maxBytes);

    /** Downloads and installs one data file; false when the worker was stopped. */
    bool update (const juce::String& name, juce::int64 announcedHash, bool& corrupt);

    MarkdownDatabaseHolder& holder;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    juce::File cacheFolder;
    juce::URL baseURL;
    std::atomic<int> result { 0 };
    std::atomic<bool> contentCorrupt { false }, imagesCorrupt { false }, finished { false };

    std::mutex streamLock;
    juce::WebInputStream* currentStream = nullptr;

    JUCE_DECLARE_NON_COPYABLE (DocUpdater)
};

} // namespace orva
