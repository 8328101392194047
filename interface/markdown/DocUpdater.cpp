/*
 * Brings the cached documentation files in line with the server's. The worker's run() calls
 * runNow(), which fetches the server's hashes, lets update() replace each data file that differs,
 * rewrites the local hash file and has the holder rebuild its database. Outcomes gather as bits in
 * result, which getResultMessage() turns into text. Another thread can stop the work through
 * cancel(), which shares streamLock and currentStream with fetch(). Callbacks posted to the
 * message thread carry the shared alive flag and do nothing once the destructor has cleared it.
 */
#include "interface/markdown/DocUpdater.h"

#include "engine/core/services/WholeFileWriter.h"
#include "interface/markdown/DocDataFiles.h"

namespace orva
{

DocUpdater::DocUpdater (MarkdownDatabaseHolder& h)
    : juce::Thread ("Documentation update"), holder (h),
      cacheFolder (h.getCachedDocFolder()), baseURL (h.getBaseURL())
{
}

// Belongs on the message thread: a posted callback tests the flag there, so it can't be halfway
// through while the flag is cleared and the members go.
DocUpdater::~DocUpdater()
{
    alive->store (false);
    cancel();

    // The download is aborted, so the worker ends at its next step; each
    // slice of the wait is bounded and a long one is logged.
    while (! waitForEnd (5000))
        juce::Logger::writeToLog ("Documentation update: the worker still runs a step, waiting for it");
}

bool DocUpdater::start()
{
    // Once a run has set finished, this refuses, so the object serves for one threaded update.
    if (isThreadRunning() || finished)
        return false;

    return startThread();
}

// The exit flag is set before the lock is taken, and fetch() tests it under the same lock before
// publishing its stream. So either this call finds the stream and cancels it, or fetch() sees the
// flag and doesn't connect.
void DocUpdater::cancel()
{
    signalThreadShouldExit();

    const std::lock_guard<std::mutex> l (streamLock);

    if (currentStream != nullptr)
        currentStream->cancel();
}

bool DocUpdater::waitForEnd (int timeoutMs)
{
    return waitForThreadToExit (timeoutMs);
}

// The order of the tests matters: an abort hides everything else, and the corrupt flags come
// before the switch because a bad file also sets Failed, which would end in the default text.
// Empty while no bit is set.
juce::String DocUpdater::getResultMessage() const
{
    const auto r = result.load();

    if (r == 0)
        return {};

    if ((r & Aborted) != 0)
        return "Operation aborted by user";

    if ((r & HashRead) == 0)
        return "Can't connect to server";

    if (contentCorrupt && imagesCorrupt)
        return "The Content.dat and Image.dat files are corrupt";

    if (contentCorrupt)
        return (r & ImagesDownloaded) != 0 ? "The Content.dat file is corrupt, updated Image blob" : "The Content.dat file is corrupt";

    if (imagesCorrupt)
        return (r & ContentDownloaded) != 0 ? "The Image.dat file is corrupt, updated Content blob" : "The Image.dat file is corrupt";

    // An exact match on the whole value: HashRead alone is 4, and the download bits add to it, so
    // 4 | 2 = 6 reports new content. A Failed bit left over, as from a hash file that couldn't be
    // written, falls to the default.
    switch (r)
    {
        case 4:  return "Everything is up to date";
        case 5:  return "Updated Image blob";
        case 6:  return "Updated Content blob";
        case 7:  return "Updated Content and Image blob";
        default: return "Update failed";
    }
}

// Calls onStatus directly on the thread doing the update, so a handler that touches the interface
// has to pass the text on to the message thread.
void DocUpdater::status (const juce::String& s)
{
    if (onStatus)
        onStatus (s);
}

DocUpdater::Fetch DocUpdater::fetch (const juce::URL& url, juce::MemoryBlock& bytes, size_t maxBytes)
{
    bytes.reset();

    juce::WebInputStream stream (url, false);
    stream.withConnectionTimeout (connectionTimeoutMs);

    {
        const std::lock_guard<std::mutex> l (streamLock);

        if (juce::Thread::currentThreadShouldExit())
            return Fetch::aborted;

        currentStream = &stream;
    }

    // Has to run before the stream leaves scope, or cancel() could reach a destroyed object.
    const auto release = [this]
    {
        const std::lock_guard<std::mutex> l (streamLock);
        currentStream = nullptr;
    };

    auto outcome = Fetch::ok;

    if (! stream.connect (nullptr) || stream.getStatusCode() != 200)
    {
        outcome = Fetch::failed;
    }
    else
    {
        const auto total = stream.getTotalLength();

        // A declared length above the limit fails before any read. Without a declared length, the
        // running test in the loop does the limiting.
        if (total > 0 && (juce::uint64) total > (juce::uint64) maxBytes)
            outcome = Fetch::failed;

        juce::MemoryOutputStream out (bytes, false);
        char buffer[8192];

        while (outcome == Fetch::ok && ! stream.isExhausted())
        {
            if (juce::Thread::currentThreadShouldExit())
            {
                outcome = Fetch::aborted;
                break;
            }

            const auto n = stream.read (buffer, (int) sizeof (buffer));

            // The limit is tested before writing, so the block can't hold more than maxBytes: with
            // a limit of 65536 and 61440 bytes held, a read of 8192 would make 69632 and fails.
            if (n < 0 || stream.isError())
                outcome = Fetch::failed;
            else if (n == 0 && ! stream.isExhausted())
                outcome = juce::Thread::currentThreadShouldExit() ? Fetch::aborted : Fetch::failed;
            else if (out.getDataSize() + (size_t) n > maxBytes)
                outcome = Fetch::failed;
            else
                out.write (buffer, (size_t) n);

            if (total > 0)
                status ("Downloading: " + juce::String (100.0 * (double) out.getDataSize() / (double) total, 0) + "%");
        }

        out.flush();
    }

    release();

    // Cancelling the stream makes a read or connect fail, so the flag is asked once more to report
    // that as an abort and not as a failed download.
    if (juce::Thread::currentThreadShouldExit())
        return Fetch::aborted;

    return outcome;
}

// Returns false just for an abort. True covers a file already current, one installed and one
// refused; corrupt tells the last apart, whether the download, the hash, the decoding or the write
// failed.
bool DocUpdater::update (const juce::String& name, juce::int64 announcedHash, bool& corrupt)
{
    corrupt = false;
    const auto target = cacheFolder.getChildFile (name);

    // The test for 0 matters because hashFile() also gives 0 for a file it can't read or finds too
    // large, which would otherwise match a hash the server didn't supply.
    if (announcedHash != 0 && target.existsAsFile() && DocDataFiles::hashFile (target) == announcedHash)
        return true;

    status ("Downloading " + name);

    if (! cacheFolder.isDirectory())
        cacheFolder.createDirectory();

    juce::MemoryBlock bytes;
    const auto outcome = fetch (baseURL.getChildURL ("cache/" + name), bytes, (size_t) DocDataFiles::maxFileBytes);

    if (outcome == Fetch::aborted)
        return false;

    status ("Check file integrity");

    bool good = outcome == Fetch::ok
                && DocDataFiles::hashBytes (bytes.getData(), bytes.getSize()) == announcedHash;

    if (good)
    {
        juce::String error;
        // The tree is discarded; decoding just proves that the bytes can be read before they
        // replace the old file.
        good = DocDataFiles::decode (bytes.getData(), bytes.getSize(), error).isValid();
    }

    // Whole or not at all: a failed write leaves the old file.
    if (good)
        good = WholeFileWriter::writeData (target, bytes).wasOk();

    if (! good)
        corrupt = true;

    result |= (name == DocDataFiles::contentFileName ? ContentDownloaded : ImagesDownloaded) | (good ? 0 : Failed);
    return true;
}

void DocUpdater::run()
{
    runNow();
    finished = true;

    // Posted after the notifications of runNow(), so listeners hear of the end before onFinished
    // is called. The lambda holds its own share of the flag, which therefore outlives this object.
    juce::MessageManager::callAsync ([this, token = alive]
    {
        if (token->load() && onFinished)
            onFinished (*this);
    });
}

int DocUpdater::runNow()
{
    // Each return below goes through here, so the start notification is paired with one end
    // notification.
    const auto finish = [this] (bool successful)
    {
        juce::MessageManager::callAsync ([&h = holder, token = alive, successful]
        {
            if (token->load())
                h.notifyUpdateListeners (false, successful);
        });

        return result.load();
    };

    result = 0;
    contentCorrupt = false;
    imagesCorrupt = false;

    juce::MessageManager::callAsync ([&h = holder, token = alive]
    {
        if (token->load())
            h.notifyUpdateListeners (true, false);
    });

    status ("Fetching hash from server");

    juce::MemoryBlock hashBytes;
    const auto outcome = fetch (baseURL.getChildURL ("cache/hash.json"), hashBytes, 64 * 1024);

    if (outcome == Fetch::aborted)
    {
        result = Aborted | Failed;
        return finish (false);
    }

    // A failed fetch and text that isn't a hash object both give a void var, leaving HashRead
    // unset.
    const auto serverHashes = outcome == Fetch::ok ? DocDataFiles::parseHashText (hashBytes.toString()) : juce::var();

    if (! serverHashes.isObject())
    {
        result = Failed;
        return finish (false);
    }

    result = HashRead;

    bool contentBad = false, imagesBad = false;

    // An abort in the first file skips the second. A content file already installed stays, and the
    // next run recognises it, as update() hashes the data file itself and doesn't consult the
    // local hash file.
    if (! update (DocDataFiles::contentFileName, DocDataFiles::getHash (serverHashes, "content-hash"), contentBad)
        || ! update (DocDataFiles::imageFileName, DocDataFiles::getHash (serverHashes, "image-hash"), imagesBad))
    {
        result = Aborted | Failed;
        return finish (false);
    }

    contentCorrupt = contentBad;
    imagesCorrupt = imagesBad;

    // The hashes of what is installed, not of what the server announced.
    if (auto written = WholeFileWriter::writeText (cacheFolder.getChildFile (DocDataFiles::hashFileName),
                                                   DocDataFiles::toHashText (DocDataFiles::createHashObject (cacheFolder)), true);
        written.failed())
    {
        status (written.getErrorMessage());
        result = result | Failed;
    }

    status ("Rebuilding indexes");
    // Runs even when a file was refused, since the other may be new, and before finish(), so
    // listeners are told after the rebuild call has returned.
    holder.rebuildDatabase();
    return finish ((result & Failed) == 0);
}

} // namespace orva
