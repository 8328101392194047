/*
 * Keeps one pooled audio file for a processor, together with the part of it to play and an
 * optional loop. setLoadedFile() fetches the entry, listens to its pool, resets the range to the
 * whole file and then applies the loop points from the metadata. A reload reported by the pool
 * runs through the same path again. The file, ranges, loop flag and sample rate are shared state
 * behind the file lock, and changes are announced through the owner's change message.
 */
#include "engine/files/AudioSampleProcessor.h"

#include "engine/files/ExpansionHandler.h"
#include "engine/files/FileHandler.h"
#include "engine/files/PoolCollection.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/services/StoredValues.h"

namespace orva
{

// Null is a normal result, for example while the controller is being deleted, so callers have to
// check it.
AudioSampleBufferPool* AudioSampleProcessor::getAudioFilePool (MainController* mc)
{
    if (mc == nullptr || mc->isBeingDeleted())
        return nullptr;

    if (auto* handler = mc->getProjectFileHandler())
        if (auto* pools = handler->getPoolCollection())
            return pools->getAudioFilePool();

    return nullptr;
}

AudioSampleProcessor::AudioSampleProcessor (Processor* ownerProcessor)
    : owner (ownerProcessor),
      mainController (ownerProcessor->getMainController())
{
}

AudioSampleProcessor::~AudioSampleProcessor()
{
    // Unregistering comes first, so the pool is not left with a pointer to a destroyed listener.
    stopListening();
    loadedFile = {};
}

void AudioSampleProcessor::stopListening()
{
    if (auto* pool = audioPool.get())
        pool->removeListener (this);

    audioPool = nullptr;
}

void AudioSampleProcessor::entryReloaded (PoolReference ref)
{
    if (loadedFile.get() != nullptr && loadedFile.getRef() == ref)
    {
        // setLoadedFile() returns early if the reference has the hash of the loaded file, so the
        // file is unloaded first to force a real load. ref is a copy and stays usable after that.
        setLoadedFile ({});
        setLoadedFile (ref.getReferenceString());
    }
}

void AudioSampleProcessor::unload()
{
    stopListening();
    loadedFile = {};
    rangeLength = 0;
    sampleRate = -1.0;
    owner->sendChangeMessage();
    loopRange = {};
    loopEnabled = false;
    newBufferLoaded();
}

void AudioSampleProcessor::setLoadedFile (const juce::String& reference)
{
    const PoolReference ref (mainController, reference, FileHandlerBase::AudioFiles);

    {
        const juce::ScopedLock sl (getFileLock());
        const auto loadedHash = loadedFile.get() != nullptr ? loadedFile.getRef().getHashCode() : 0;

        if (ref.getHashCode() == loadedHash)
            return;
    }

    // Absolute paths are checked on disk here; other references are left for the pool to resolve.
    const auto missingFile = ref.isAbsoluteFile() && ! ref.getFile().existsAsFile();

    // The file is read before the lock is taken, so that readers of the old
    // buffer aren't held up by disk access.
    auto* pool = getAudioFilePool (mainController);
    AudioSampleBufferPool::ItemPtr entry;

    // A file of an expansion loads through that expansion's pool.
    if (auto* expansions = mainController != nullptr ? mainController->getExpansionHandler() : nullptr)
        if (auto* e = expansions->getExpansionForReference (ref))
            pool = e->getPoolCollection()->getAudioFilePool();

    if (ref.isValid() && ! missingFile)
    {
        if (pool != nullptr)
            entry = pool->loadEntry (ref, FindOrLoadWeak);

        // The pool keeps an undecodable file as an empty buffer.
        if (entry.get() != nullptr && entry.getData()->getNumSamples() == 0)
            entry = {};

        // Invalid references and missing absolute files skip this block and reach unload() below
        // without a log entry.
        if (entry.get() == nullptr)
            juce::Logger::writeToLog ("Audio file " + reference.quoted() + " could not be loaded; the module plays no file");
    }

    const juce::ScopedLock sl (getFileLock());

    if (entry.get() == nullptr)
    {
        unload();
        return;
    }

    // An entry can only have come from a pool, so pool is not null here. If the new file lives in
    // another pool, the registration moves with it so that reloads still arrive.
    if (audioPool.get() != pool)
    {
        stopListening();
        pool->addListener (this);
        audioPool = pool;
    }

    loadedFile = entry;

    const auto metadata = entry.getAdditionalData();
    sampleRate = (double) metadata.getProperty ("SampleRate", -1.0);

    // loadedFile must be set by now, because the length is read from it. The loop data follows, as
    // it may shorten this range. Both calls take the file lock again, which works because a
    // juce::CriticalSection is re-entrant.
    setRange ({ 0, getTotalLength() });
    owner->sendChangeMessage();
    applyLoopMetadata (metadata);
    newBufferLoaded();
}

void AudioSampleProcessor::applyLoopMetadata (const juce::var& metadata)
{
    if (! (bool) metadata.getProperty ("LoopEnabled", false))
    {
        loopRange = {};
        loopEnabled = false;
        return;
    }

    const auto total = getTotalLength();

    // The file's loop points are outside data: keep them inside the buffer.
    const auto start = StoredValues::readInt (metadata.getProperty ("LoopStart", 0), 0, 0, total);
    const auto endInclusive = (juce::int64) StoredValues::readInt (metadata.getProperty ("LoopEnd", 0), 0);
    // LoopEnd is the last looped sample, while a Range ends one past it: in a buffer of 1000,
    // points 100 and 499 become { 100, 500 }, and the sample range then ends at 500 too. The
    // 64-bit sum keeps the + 1 from overflowing.
    const auto end = (int) juce::jlimit ((juce::int64) start, (juce::int64) total, endInclusive + 1);

    loopRange = { start, end };

    sampleRange.setEnd (loopRange.getEnd());
    rangeLength = sampleRange.getLength();

    const auto wasEnabled = loopEnabled;
    loopEnabled = true;

    if (! wasEnabled && loopRange.isEmpty())
        loopRange = sampleRange;
}

// An empty range is ignored unless keepEmpty is set. With 1000 samples, { -50, 2000 } becomes { 0,
// 1000 }, and { 1500, 2000 } becomes the empty { 1000, 1000 }. rangeUpdated() runs with the lock
// held, so it sees the range just set.
void AudioSampleProcessor::setRange (juce::Range<int> newRange, bool keepEmpty)
{
    if (! keepEmpty && newRange.getStart() == newRange.getEnd())
        return;

    {
        const juce::ScopedLock sl (getFileLock());

        // Stored ranges are outside data: nothing may point before the buffer.
        sampleRange = newRange.withStart (juce::jmax (0, newRange.getStart()));

        const auto end = juce::jmin (sampleRange.getEnd(), getTotalLength());
        sampleRange = { juce::jmin (sampleRange.getStart(), end), end };
        rangeLength = sampleRange.getLength();

        if (loopRange.getEnd() < sampleRange.getEnd())
            loopRange.setEnd (sampleRange.getEnd());

        rangeUpdated();
    }

    owner->sendChangeMessage();
}

int AudioSampleProcessor::getTotalLength() const
{
    const juce::ScopedLock sl (getFileLock());
    return loadedFile.get() != nullptr ? loadedFile.getData()->getNumSamples() : 0;
}

juce::Range<int> AudioSampleProcessor::getRange() const
{
    const juce::ScopedLock sl (getFileLock());
    return sampleRange;
}

int AudioSampleProcessor::getRangeLength() const
{
    const juce::ScopedLock sl (getFileLock());
    return rangeLength;
}

juce::Range<int> AudioSampleProcessor::getLoopRange() const
{
    const juce::ScopedLock sl (getFileLock());
    return loopRange;
}

bool AudioSampleProcessor::isLoopEnabled() const
{
    const juce::ScopedLock sl (getFileLock());
    return loopEnabled;
}

void AudioSampleProcessor::setLoopEnabled (bool shouldLoop)
{
    {
        const juce::ScopedLock sl (getFileLock());

        // Switching on a loop that has no length loops the whole sample range.
        if (shouldLoop && ! loopEnabled && loopRange.isEmpty())
            loopRange = sampleRange;

        loopEnabled = shouldLoop;
        loopRangeUpdated();
    }

    owner->sendChangeMessage();
}

// The start is limited first and then serves as the lower bound for the end, so the range can't be
// reversed. With 1000 samples, { 800, 1500 } becomes { 800, 1000 }; without a file the result is {
// 0, 0 }.
void AudioSampleProcessor::setLoopRange (juce::Range<int> newLoopRange)
{
    {
        const juce::ScopedLock sl (getFileLock());
        const auto total = loadedFile.get() != nullptr ? loadedFile.getData()->getNumSamples() : 0;
        const auto start = juce::jlimit (0, total, newLoopRange.getStart());
        loopRange = { start, juce::jlimit (start, total, newLoopRange.getEnd()) };
        loopRangeUpdated();
    }

    owner->sendChangeMessage();
}

double AudioSampleProcessor::getSampleRateOfLoadedFile() const
{
    const juce::ScopedLock sl (getFileLock());
    return sampleRate;
}

juce::String AudioSampleProcessor::getFileName() const
{
    const juce::ScopedLock sl (getFileLock());
    return loadedFile.get() != nullptr ? loadedFile.getRef().getReferenceString() : juce::String();
}

// Takes no lock: hold the file lock for as long as the pointer is used, since setLoadedFile()
// replaces the entry under it.
const juce::AudioBuffer<float>* AudioSampleProcessor::getBuffer() const noexcept
{
    return loadedFile.getData();
}

void AudioSampleProcessor::exportAsValueTree (juce::ValueTree& v) const
{
    // One lock spans all the properties, so the file name and ranges describe the same state.
    const juce::ScopedLock sl (getFileLock());

    v.setProperty ("FileName", loadedFile.get() != nullptr ? loadedFile.getRef().getReferenceString() : juce::String(), nullptr);
    v.setProperty ("min", sampleRange.getStart(), nullptr);
    v.setProperty ("max", sampleRange.getEnd(), nullptr);
    v.setProperty ("loopStart", loopRange.getStart(), nullptr);
    v.setProperty ("loopEnd", loopRange.getEnd(), nullptr);
}

// The file has to come first, because setRange() limits the range to the loaded buffer. Missing
// values give { 0, 0 }, and a reversed pair such as 300 and 200 gives { 300, 300 }; both are
// empty, so setRange() ignores them and the current range stays.
void AudioSampleProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    setLoadedFile (v.getProperty ("FileName", "").toString());

    // A stored range that is no number or beyond the buffer is limited by setRange().
    const int min = StoredValues::readInt (v.getProperty ("min"), 0, 0);
    const int max = StoredValues::readInt (v.getProperty ("max"), 0, 0);

    setRange ({ min, juce::jmax (min, max) });
}

} // namespace orva
