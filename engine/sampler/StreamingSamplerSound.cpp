/*
 * Holds one sample, from an audio file (float frames) or a monolith (16-bit frames), and serves it
 * to streaming reads. Setters clamp the sample and loop points, then updateSampleLength() and
 * updateLoopData() reload the preload, loop and crossfade buffers. readStreamingData() folds a
 * position into the loop, and readRange() takes the frames from the crossfade, the preload or
 * FileAccess, in that order. The sound's lock guards buffers and readers and is taken before
 * readerLock. Monolith sounds without a loop show a preload shared across the process, which must
 * be made private before it is written.
 */
#include "engine/sampler/StreamingSamplerSound.h"

#include "engine/codec/ZorcSubSectionReader.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/sampler/ZorcMonolithInfo.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <tuple>

namespace orva {

namespace {

// Clamps a 64-bit length to the int range the sample points use, so 3000000000 becomes 2147483647
// and a negative length becomes 0 instead of wrapping.
int toFrames (juce::int64 v) noexcept
{
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) INT_MAX, v);
}

// A property that isn't there reads as 0. The value passes through int before it is narrowed, so
// only -128 to 127 come through unchanged.
int8_t readInt8 (const juce::ValueTree& v, const char* name)
{
    return (int8_t) (int) v.getProperty (juce::Identifier (name), 0);
}

} // namespace

//==============================================================================
/** The decoded start of a monolith sample, shared by the sounds of every engine in
    the process that preload the same frames of the same channel file: a second
    instance loading the piano decodes nothing again. Never written once published.
*/
struct SharedPreload
{
    // Everything that decides the decoded frames has to be part of the key, because sounds with
    // equal keys are handed the same data.
    struct Key
    {
        juce::int64 sectionOffset = 0, sectionLength = 0;
        // numDecoded can be smaller than numFrames: a 500 frame sample in a 2048 frame preload has
        // 500 decoded frames and 1548 silent ones. A longer cut of the same section needs a
        // different key.
        int start = 0, numFrames = 0, numDecoded = 0, numChannels = 0;
        juce::int64 channelFileHash = 0;
        juce::String channelFile;

        // the numbers first: they tell keys apart long before the texts would
        bool operator< (const Key& other) const
        {
            const auto numbers = [] (const Key& k)
            {
                // std::tie holds references, so the tuples may only be used while both keys are
                // alive, as they are within this comparison.
                return std::tie (k.sectionOffset, k.sectionLength, k.start, k.numFrames, k.numDecoded, k.numChannels, k.channelFileHash);
            };

            if (numbers (*this) != numbers (other))
                return numbers (*this) < numbers (other);

            // Reached only when the hashes match too. The text then settles it, so two files whose
            // names collide in the hash stay separate entries.
            return channelFile.compare (other.channelFile) < 0;
        }
    };

    zorc::SampleBuffer data;
};

namespace {

/** The preloads in use, by what they hold. Loading threads of several engines. */
class SharedPreloads
{
public:
    static SharedPreloads& getInstance()
    {
        static SharedPreloads instance;
        return instance;
    }

    // Returns null for an unknown key and also for an entry whose preload has died, since lock()
    // on an expired pointer gives null.
    std::shared_ptr<const SharedPreload> find (const SharedPreload::Key& key)
    {
        const std::lock_guard<std::mutex> sl (lock);
        const auto i = entries.find (key);
        return i != entries.end() ? i->second.lock() : nullptr;
    }

    /** Lists the preload unless another thread listed one for the key meanwhile; returns the listed one. */
    std::shared_ptr<const SharedPreload> add (const SharedPreload::Key& key, std::shared_ptr<const SharedPreload> preload)
    {
        const std::lock_guard<std::mutex> sl (lock);
        // The map keeps weak pointers, so a preload is freed with the last sound that shows it.
        // The expired entry stays behind and is refilled here or swept below.
        auto& entry = entries[key];

        // Two threads can miss in find() and decode the same frames at once. The first to get here
        // wins, and the second drops its copy for the listed one.
        if (auto listed = entry.lock())
            return listed;

        entry = preload;

        // entries of preloads nobody holds any more go now and then, not one by one
        if (entries.size() >= sweepSize)
        {
            // The entry just added survives the sweep because the preload argument still holds it.
            // erase() returns the next iterator, as the erased one can't be advanced.
            for (auto i = entries.begin(); i != entries.end();)
                i = i->second.expired() ? entries.erase (i) : std::next (i);

            // Doubling the limit keeps sweeps rare however many preloads are alive: 1500 survivors
            // move the next sweep to 3000 entries, 200 survivors leave it at 1024.
            sweepSize = std::max ((size_t) 1024, entries.size() * 2);
        }

        return preload;
    }

private:
    std::mutex lock;
    std::map<SharedPreload::Key, std::weak_ptr<const SharedPreload>> entries;
    size_t sweepSize = 1024;
};

} // namespace

SampleKeyMapping readSampleKeyMapping (const juce::ValueTree& sample)
{
    SampleKeyMapping m;

    // An invalid tree gives the default mapping, while a valid tree with missing properties gives
    // zeros for them.
    if (! sample.isValid())
        return m;

    m.lowKey = readInt8 (sample, "LoKey");
    m.highKey = readInt8 (sample, "HiKey");
    m.lowVelocity = readInt8 (sample, "LoVel");
    m.highVelocity = readInt8 (sample, "HiVel");
    m.rootNote = readInt8 (sample, "Root");
    return m;
}

//==============================================================================
StreamingSamplerSound::FileAccess::FileAccess (StreamingSamplerSound& o)
    : owner (o)
{
}

StreamingSamplerSound::FileAccess::~FileAccess() = default;

// Opens what the source offers and finds its length and channel count. Safe to repeat: the read
// methods call it each time and it returns at once while readersOpen is set.
void StreamingSamplerSound::FileAccess::openReaders()
{
    const juce::ScopedLock sl (owner.lock);

    if (readersOpen)
        return;

    // The sound's lock is already held here. Code that needs both locks must keep this order, or
    // two threads could each wait for the other.
    const juce::ScopedWriteLock swl (readerLock);

    // Records the attempt rather than its success. A source that can't be opened leaves null
    // readers, which callers must check, and isn't tried again until the flag is reset.
    readersOpen = true;
    touchableReader.store (nullptr);
    memoryMappedReader.reset();
    reader.reset();

    if (monolithInfo != nullptr)
    {
        reader.reset (monolithInfo->createZorcSubsectionReader (monolithIndex, monolithChannel));

        if (reader != nullptr)
            isStereo = reader->numChannels > 1;

        juce::int64 length = 0;

        if (monolithInfo->getNumSampleLists() > 0)
        {
            const auto& list = monolithInfo->getSampleList (0);

            if (monolithIndex >= 0 && monolithIndex < (int) list.size())
                length = list[(size_t) monolithIndex].length;
        }

        sourceLength = std::max ((juce::int64) 0, length);
        return;
    }

    // An unresolved path leaves the file empty, so such a sound has no readers and a length of 0.
    if (pool == nullptr || file == juce::File())
    {
        sourceLength = 0;
        return;
    }

    if (memoryMappingAllowed)
    {
        if (auto* format = pool->afm.findFormatForFileExtension (file.getFileExtension()))
        {
            memoryMappedReader.reset (format->createMemoryMappedReader (file));

            if (memoryMappedReader != nullptr)
            {
                const auto start = (juce::int64) owner.sampleStart;
                // Maps only the part between sample start and sample end. An end before the start
                // gives an empty range, and reads outside the mapped section go to the ordinary
                // reader in readFromFile().
                memoryMappedReader->mapSectionOfFile ({ start, std::max (start, (juce::int64) owner.sampleEnd) });
                sourceLength = memoryMappedReader->lengthInSamples;
                isStereo = memoryMappedReader->numChannels > 1;
                // Published last, once the section is mapped, because touchMappedSampleStart()
                // picks up this pointer without taking a lock.
                touchableReader.store (memoryMappedReader.get());
            }
        }
    }

    reader.reset (pool->afm.createReaderFor (file));
    sourceLength = reader != nullptr ? reader->lengthInSamples : 0;
    isStereo = reader != nullptr && reader->numChannels > 1;
}

// Does nothing for monoliths, whose reader stays until the source changes or the sound dies. For
// files it backs off while a streaming loader is registered or a touch is under way, so calling it
// doesn't guarantee closed readers.
void StreamingSamplerSound::FileAccess::closeReaders (bool notifyPool)
{
    if (isMonolithic())
        return;

    const juce::ScopedLock sl (owner.lock);

    // closing is announced before the counts are checked, so that a loader or a
    // touch that starts now either keeps the readers open or sees them closing
    closing.store (true);

    if (streamingLoaders.load() > 0 || numTouching.load() > 0)
    {
        closing.store (false);
        return;
    }

    // Withdrawn before the mapped reader is destroyed, so that no later touch can find a dangling
    // pointer.
    touchableReader.store (nullptr);

    bool wereOpen = false;

    {
        const juce::ScopedWriteLock swl (readerLock);
        // Evaluated before the readers are reset, since the pool is told only about a close that
        // really released one.
        wereOpen = readersOpen && (reader != nullptr || memoryMappedReader != nullptr);
        readersOpen = false;
        memoryMappedReader.reset();
        reader.reset();
    }

    closing.store (false);

    if (notifyPool && wereOpen && pool != nullptr)
        pool->decreaseOpenHandles();
}

// Prefers the mapped reader. The pointer stays owned by this object, can be null, and is valid
// only until the readers are closed.
juce::AudioFormatReader* StreamingSamplerSound::FileAccess::getActiveReader()
{
    openReaders();

    if (memoryMappedReader != nullptr)
        return memoryMappedReader.get();

    return reader.get();
}

// Fills count frames from source frame p, measured from the start of the source and not from
// sampleStart. The buffer's format has to match the source, float for files and 16-bit for
// monoliths; a mismatch leaves silence.
void StreamingSamplerSound::FileAccess::readFromFile (zorc::SampleBuffer& buffer, int destOffset, int count, int p, bool useMemoryMap,
                                                      DecodedBlockRemainder* remainder)
{
    // Held for the whole read, so the reader pointers can be tested before readerLock is taken:
    // closeReaders() and setSourceFile() change them under this lock too. openReaders() takes it
    // again, which works because juce::CriticalSection is reentrant.
    const juce::ScopedLock sl (owner.lock);

    openReaders();

    // Shortens the read to what fits behind destOffset: 1000 frames at offset 600 of a 1024 frame
    // buffer become 424.
    count = std::min (count, buffer.getNumSamples() - destOffset);

    if (count <= 0 || destOffset < 0)
        return;

    // a stereo monolith read through the remainder writes every frame of both channels
    if (remainder != nullptr && ! buffer.isFloatingPoint() && isMonolithic() && reader != nullptr && reader->numChannels == 2)
    {
        const juce::ScopedReadLock srl (readerLock);

        if (monolithInfo->readStreamingFrames (buffer, destOffset, monolithIndex, monolithChannel, p, count, *remainder))
        {
            if (buffer.getNumChannels() == 1)
                buffer.isSingleChannel = true;

            return;
        }
    }

    // From here on a read can fail or not happen at all, and the frames must then be silent
    // instead of keeping what the buffer held before.
    buffer.clear (destOffset, count);

    if (buffer.isFloatingPoint())
    {
        auto& fb = buffer.getFloatBuffer();

        // The mapped reader can only serve frames inside its section, so the whole range must lie
        // in it; one frame outside sends the entire read to the ordinary reader.
        if (! isMonolithic() && useMemoryMap && memoryMappedReader != nullptr
            && memoryMappedReader->getMappedSection().contains (juce::Range<juce::int64> (p, (juce::int64) p + count)))
        {
            const juce::ScopedReadLock srl (readerLock);
            memoryMappedReader->read (&fb, destOffset, count, p, true, true);

            if (buffer.getNumChannels() == 1 || memoryMappedReader->numChannels == 1)
                buffer.isSingleChannel = true;

            return;
        }

        if (reader == nullptr || isMonolithic())
            return;

        const juce::ScopedReadLock srl (readerLock);
        reader->read (&fb, destOffset, count, p, true, true);

        if (buffer.getNumChannels() == 1 || reader->numChannels == 1)
            buffer.isSingleChannel = true;

        return;
    }

    if (reader == nullptr || ! isMonolithic())
        return;

    const juce::ScopedReadLock srl (readerLock);

    // The block remainder is tried first when the caller has one. The cast relies on a monolith's
    // reader always coming from createZorcSubsectionReader().
    if (remainder == nullptr || ! monolithInfo->readStreamingFrames (buffer, destOffset, monolithIndex, monolithChannel, p, count, *remainder))
        static_cast<zorc::ZorcSubSectionReader*> (reader.get())->readIntoSampleBuffer (buffer, destOffset, p, count);

    if (buffer.getNumChannels() == 1 || reader->numChannels == 1)
        buffer.isSingleChannel = true;
}

// Like readFromFile(), but reads monolith frames without the mapping and without clearing the
// target first. File sounds and float buffers take the ordinary path.
void StreamingSamplerSound::FileAccess::readPreloadFromFile (zorc::SampleBuffer& buffer, int destOffset, int count, int p)
{
    if (! isMonolithic() || buffer.isFloatingPoint())
    {
        readFromFile (buffer, destOffset, count, p, true);
        return;
    }

    const juce::ScopedLock sl (owner.lock);

    openReaders();

    count = std::min (count, buffer.getNumSamples() - destOffset);

    if (count <= 0 || destOffset < 0)
        return;

    // The read writes every frame it is given (silence where the file has none),
    // so a buffer allocated for it is written once; what can't be read is silence.
    buffer.getShiftRanges().removeRange (destOffset, destOffset + count);

    if (reader == nullptr)
    {
        buffer.clear (destOffset, count);
        return;
    }

    const juce::ScopedReadLock srl (readerLock);

    if (! monolithInfo->readWithoutMapping (buffer, destOffset, monolithIndex, monolithChannel, p, count))
        buffer.clear (destOffset, count);

    if (buffer.getNumChannels() == 1 || reader->numChannels == 1)
        buffer.isSingleChannel = true;
}

//==============================================================================
StreamingSamplerSound::ScopedReaderAccess::ScopedReaderAccess (StreamingSamplerSound& s)
    : sound (s)
{
    // Reads inside the scope find the readers open already, which saves opening and closing them
    // for each one.
    sound.fileAccess.openReaders();
}

StreamingSamplerSound::ScopedReaderAccess::~ScopedReaderAccess()
{
    // Scopes aren't counted: the inner one of two nested scopes closes the readers for both unless
    // a loader is registered. Later reads still work because they open the readers again.
    sound.fileAccess.closeReaders (true);
}

//==============================================================================
StreamingSamplerSound::StreamingSamplerSound (const juce::String& filePath, StreamingSamplerSoundPool* p)
    : fileAccess (*this)
{
    fileAccess.pool = p;
    setSourceFile (filePath);
    // Comes after setSourceFile(), which settles that this isn't a monolith sound; makeBuffer()
    // picks the sample format from that.
    preloadBuffer = makeBuffer (1, 0);
    setPreloadSize (0, false);
}

// A sampleIndex of -1 marks the sound as missing. Other indices outside the list are accepted, but
// leave the name empty.
StreamingSamplerSound::StreamingSamplerSound (juce::ReferenceCountedObjectPtr<ZorcMonolithInfo> info, int channelIndex, int sampleIndex)
    : fileAccess (*this)
{
    // Set before the first makeBuffer() call, so that the buffers are 16-bit from the start.
    fileAccess.monolithInfo = info;
    fileAccess.monolithIndex = sampleIndex;
    fileAccess.monolithChannel = channelIndex;
    fileAccess.missing = sampleIndex == -1;

    if (info != nullptr && channelIndex >= 0 && channelIndex < info->getNumSampleLists())
    {
        const auto& list = info->getSampleList (channelIndex);

        if (sampleIndex >= 0 && sampleIndex < (int) list.size())
            fileAccess.monolithName = list[(size_t) sampleIndex].fileName;

        fileAccess.isStereo = ! info->isMonoChannel (channelIndex);
    }

    fileAccess.hashCode = fileAccess.monolithName.hashCode64();
    preloadBuffer = makeBuffer (1, 0);
    setPreloadSize (0, false);
}

// closeReaders() skips monoliths and can back off, so the readers are also reset directly. They go
// before monolithInfo, which created the monolith reader.
StreamingSamplerSound::~StreamingSamplerSound()
{
    if (! isMonolithic() && fileAccess.streamingLoaders.load() == 0)
        fileAccess.closeReaders (true);

    fileAccess.touchableReader.store (nullptr);
    fileAccess.memoryMappedReader.reset();
    fileAccess.reader.reset();
    fileAccess.monolithInfo = nullptr;
    masterReference.clear();
}

void StreamingSamplerSound::setSourceFile (const juce::String& path)
{
    const juce::ScopedLock sl (lock);

    // Has to be decided before monolithInfo is cleared below. closeReaders() ignores monoliths, so
    // their reader is dropped by hand.
    if (isMonolithic())
    {
        const juce::ScopedWriteLock swl (fileAccess.readerLock);
        fileAccess.readersOpen = false;
        fileAccess.reader.reset();
    }
    else
    {
        fileAccess.closeReaders (true);
    }

    fileAccess.monolithInfo = nullptr;
    fileAccess.monolithIndex = -1;
    fileAccess.monolithChannel = -1;
    fileAccess.monolithName = {};

    if (juce::File::isAbsolutePath (path))
    {
        fileAccess.file = juce::File (path);
        fileAccess.unresolvedPath = {};
        const auto ext = fileAccess.file.getFileExtension().toLowerCase();
        // The match is on a part of the extension, so .wave, .aiff and .aifc may be mapped as well
        // as .wav and .aif.
        fileAccess.memoryMappingAllowed = ext.contains ("wav") || ext.contains ("aif");
        fileAccess.hashCode = path.hashCode64();
    }
    else
    {
        // A path that isn't absolute is kept as text for getFileName(). The empty file makes
        // openReaders() find nothing.
        fileAccess.unresolvedPath = path;
        fileAccess.file = juce::File();
    }
}

// The one place that ties the sample format to the source. Copies between the sound's buffers
// count on all of them having come from here or from the matching 16-bit allocation.
zorc::SampleBuffer StreamingSamplerSound::makeBuffer (int numChannels, int numFrames) const
{
    return zorc::SampleBuffer (! isMonolithic(), numChannels, numFrames);
}

int StreamingSamplerSound::getLimitedCrossfadeLength() const noexcept
{
    // the fade-in is read from the frames before the loop: never more than lie
    // between the sample start and the loop start, nor more than the loop itself
    if (! loopEnabled || loopLength <= 0 || crossfadeLength <= 0)
        return 0;

    // With a crossfade of 5000, a loop from 3000 to 7000 and a sample start of 1000 the limits are
    // 5000, 4000 and 2000, so 2000 frames are used.
    return std::max (0, std::min ({ crossfadeLength, loopLength, loopStart - sampleStart }));
}

//==============================================================================
void StreamingSamplerSound::setPreloadSize (int newSize, bool forceReload)
{
    // While deferred, only the size is remembered; setDeferPreload (false) does the loading later.
    if (deferPreload)
    {
        preloadSize = newSize;
        return;
    }

    // A reversed preload holds the whole sample backwards, and a reload would put forward frames
    // in its place.
    if (reversed)
        return;

    // Callers that changed the sample or loop points pass forceReload, because the size alone
    // doesn't show that the contents are out of date.
    if (! forceReload && (newSize == preloadSize || (newSize == -1 && wholeSampleInMemory)))
        return;

    const juce::ScopedLock sl (lock);

    const int numChannels = isStereo() ? 2 : 1;

    if (isMissing() || purged || newSize == 0)
    {
        preloadSize = 0;
        preloadFrames = 0;
        wholeSampleInMemory = false;
        // The view is replaced before sharedPreload is released, so the buffer never points at
        // freed frames. The same order is kept wherever the preload is exchanged.
        preloadBuffer = makeBuffer (numChannels, 0);
        sharedPreload = nullptr;
        return;
    }

    preloadSize = newSize;

    // INT_MAX stands for a length not known yet. The readers supply it, and the sample and loop
    // ends are cut down to it before sizes are derived from them.
    if (sampleLength == INT_MAX)
    {
        fileAccess.openReaders();
        sampleEnd = std::min (sampleEnd, toFrames (fileAccess.sourceLength));
        sampleLength = std::max (0, sampleEnd - sampleStart);
        loopEnd = std::min (loopEnd, sampleEnd);
        loopLength = std::max (0, loopEnd - loopStart);
    }

    // With a size of 4096 and a start modulation of 1000, a sample of 5000 frames is held whole,
    // as 5096 is more than it has; one of 100000 frames gets a preload of 5096. The sum is 64-bit
    // so that a large size can't overflow.
    if (newSize == -1 || (juce::int64) newSize + sampleStartMod > sampleLength)
    {
        preloadFrames = sampleLength;
        wholeSampleInMemory = true;
    }
    else
    {
        preloadFrames = newSize + sampleStartMod;
        wholeSampleInMemory = false;
    }

    // The preload can therefore be longer than the sample; the frames past its end stay silent.
    preloadFrames = std::max ({ preloadFrames, newSize, 2048 });

    fileAccess.openReaders();

    const int channels = isStereo() ? 2 : 1;

    // Without a loop nothing is written into a monolith sound's preload after the
    // read, so it can be the one every sound reading the same frames shows.
    if (isMonolithic() && ! loopEnabled)
    {
        loadSharedPreload (channels);
        return;
    }

    preloadBuffer = allocatePreloadBuffer (channels, false);
    sharedPreload = nullptr;

    if (preloadBuffer.getNumSamples() == 0)
        return;

    // Needed for monolith sounds, whose buffer is allocated without zeroing. The reads below may
    // cover only a part of it.
    preloadBuffer.clear();

    if (! preloadBuffer.isFloatingPoint())
        preloadBuffer.prepareShiftTables (sampleStart);

    readSourceProperties();

    loopStart = std::max (loopStart, sampleStart);
    loopLength = std::max (0, loopEnd - loopStart);

    // Preload frame 0 is source frame sampleStart, so source positions are shifted by it here.
    const int loopEndInPreload = loopEnd - sampleStart;

    if (loopEnabled && loopLength > 0 && loopEndInPreload < preloadFrames)
    {
        // Only the frames up to the loop end are read; the rest is unrolled from them, so playback
        // inside the preload needs no wrapping.
        fileAccess.readPreloadFromFile (preloadBuffer, 0, loopEndInPreload, sampleStart);

        const int loopStartInPreload = loopStart - sampleStart;

        // With a sample start of 0, a loop from 1000 to 3000 and 8000 preload frames, 3000 frames
        // are read, then 2000 are copied to 3000 and to 5000 and the last 1000 to 7000. Needs a
        // loopLength above 0 to end.
        for (int pos = loopEndInPreload; pos < preloadFrames; pos += loopLength)
            preloadBuffer.copyFrom (preloadBuffer, pos, loopStartInPreload, std::min (loopLength, preloadFrames - pos));
    }
    else
    {
        const int n = std::min (preloadFrames, sampleLength);

        if (n > 0)
            fileAccess.readPreloadFromFile (preloadBuffer, 0, n, sampleStart);
    }

    writeCrossfadeIntoPreload();
}

// Returns a buffer of preloadFrames frames. For monoliths its contents are undefined unless zeroed
// is set, so the caller has to write or clear every frame.
zorc::SampleBuffer StreamingSamplerSound::allocatePreloadBuffer (int numChannels, bool zeroed)
{
    zorc::SampleBuffer buffer;
    bool allocated = true;

    try
    {
        buffer = zeroed || ! isMonolithic() ? makeBuffer (numChannels, preloadFrames)
                                            : zorc::SampleBuffer::withoutZeroing16Bit (numChannels, preloadFrames);
        // A null pointer counts as a failed allocation too, except for an empty buffer, where
        // there is nothing to point at.
        allocated = preloadFrames == 0 || buffer.getWritePointer (0) != nullptr;
    }
    catch (const std::bad_alloc&)
    {
        allocated = false;
    }

    // The sound is left consistent with an empty preload before the exception goes out, so it can
    // still be used or destroyed by whoever catches it.
    if (! allocated)
    {
        preloadBuffer = makeBuffer (numChannels, 0);
        sharedPreload = nullptr;
        preloadFrames = 0;
        wholeSampleInMemory = false;
        throw LoadingError (getFileName (false), "Preload error (max memory exceeded).");
    }

    return buffer;
}

// Runs its body only until the sample rate is known. It can shorten the sample and loop ends but
// never extends them, so points set earlier survive.
void StreamingSamplerSound::readSourceProperties()
{
    if (sampleRate > 0.0)
        return;

    auto* r = fileAccess.memoryMappedReader != nullptr ? static_cast<juce::AudioFormatReader*> (fileAccess.memoryMappedReader.get())
                                                       : fileAccess.reader.get();

    if (r != nullptr)
    {
        sampleRate = r->sampleRate;
        sampleEnd = std::min (sampleEnd, toFrames (r->lengthInSamples));
        sampleLength = std::max (0, sampleEnd - sampleStart);
        loopEnd = std::min (loopEnd, sampleEnd);
    }
}

// Shows the preload for the present sample range, decoding it only if no living sound holds the
// same one. Needs an open monolith, preloadFrames already set and the loop switched off.
void StreamingSamplerSound::loadSharedPreload (int numChannels)
{
    readSourceProperties();

    loopStart = std::max (loopStart, sampleStart);
    loopLength = std::max (0, loopEnd - loopStart);

    auto& monolith = *fileAccess.monolithInfo;
    const int channel = fileAccess.monolithChannel;
    const int index = fileAccess.monolithIndex;

    // a sample the monolith doesn't know reads silence, and nobody else needs that
    SharedPreload::Key key;

    if (channel >= 0 && channel < monolith.getNumSampleLists() && index >= 0 && index < (int) monolith.getSampleList (channel).size())
    {
        const auto& info = monolith.getSampleList (channel)[(size_t) index];
        key.channelFile = monolith.getChannelFileIdentity (channel);
        key.channelFileHash = key.channelFile.hashCode64();
        key.sectionOffset = info.offset;
        key.sectionLength = info.length;
    }

    key.start = sampleStart;
    key.numFrames = preloadFrames;
    // Frames past the sample's end aren't decoded: a preload of 2048 frames for a sample of 500
    // gives 500 here.
    key.numDecoded = std::max (0, std::min (preloadFrames, sampleLength));
    key.numChannels = numChannels;

    auto& preloads = SharedPreloads::getInstance();
    // An empty identity can't tell two files apart, so such a preload is neither looked up nor
    // listed.
    auto preload = key.channelFile.isNotEmpty() ? preloads.find (key) : nullptr;

    if (preload == nullptr)
    {
        auto decoded = std::make_shared<SharedPreload>();
        decoded->data = allocatePreloadBuffer (numChannels, false);
        decoded->data.prepareShiftTables (sampleStart);

        // the read clears the frames it decodes first; the rest stays silent
        decoded->data.clear (key.numDecoded, key.numFrames - key.numDecoded);

        if (key.numDecoded > 0)
            fileAccess.readPreloadFromFile (decoded->data, 0, key.numDecoded, sampleStart);

        // The listed preload may be another thread's. The view below is therefore built from the
        // returned pointer and not from the one decoded here.
        if (key.channelFile.isNotEmpty())
            preload = preloads.add (key, std::move (decoded));
        else
            preload = std::move (decoded);
    }

    // a view: the data stays the preload's, and makePreloadPrivate() copies it before any write
    auto& data = const_cast<zorc::SampleBuffer&> (preload->data);
    preloadBuffer = zorc::SampleBuffer (static_cast<int16_t*> (data.getWritePointer (0)), static_cast<int16_t*> (data.getWritePointer (1)),
                                        data.getNumChannels(), data.getNumSamples());
    // The view is made from bare sample pointers, so the shift ranges and the single-channel mark
    // have to be carried over separately.
    preloadBuffer.getShiftRanges().assign (data.getShiftRanges());
    preloadBuffer.isSingleChannel = data.isSingleChannel;
    // Keeps the viewed frames alive. Assigning it last means an earlier preload is released only
    // after the buffer has stopped pointing into it.
    sharedPreload = std::move (preload);
}

// Call it under the lock before any write to preloadBuffer; otherwise the change would be heard in
// every sound that shares the frames. Returns at once if the preload is private already.
void StreamingSamplerSound::makePreloadPrivate()
{
    if (sharedPreload == nullptr)
        return;

    zorc::SampleBuffer own;

    try
    {
        // The copy is allocated before anything is replaced, so a failure leaves the shared view
        // as it was.
        own = makeBuffer (preloadBuffer.getNumChannels(), preloadBuffer.getNumSamples());
    }
    catch (const std::bad_alloc&)
    {
        throw LoadingError (getFileName (false), "Preload error (max memory exceeded).");
    }

    // The casts to 16-bit hold because only monolith sounds ever have a shared preload.
    for (int c = 0; c < preloadBuffer.getNumChannels(); ++c)
        if (const auto* source = static_cast<const int16_t*> (preloadBuffer.getReadPointer (c)))
            std::copy_n (source, preloadBuffer.getNumSamples(), static_cast<int16_t*> (own.getWritePointer (c)));

    own.isSingleChannel = preloadBuffer.isSingleChannel;

    // a move keeps the target's shift ranges: they are the view's, the same as the copy's
    preloadBuffer = std::move (own);
    // Released after the buffer was replaced, since this may have been the last reference to the
    // viewed frames.
    sharedPreload = nullptr;
}

// Reversing needs the whole sample in memory, as the preload itself is turned round. Switching
// back reloads it with the size in preloadSize, which reversing may have set to -1.
void StreamingSamplerSound::setReversed (bool shouldBeReversed)
{
    if (shouldBeReversed == reversed)
        return;

    if (! shouldBeReversed)
    {
        // Cleared before the reload, because setPreloadSize() returns without loading while the
        // flag is set. For the same reason it is set only after the load when reversing.
        reversed = false;
        setPreloadSize (preloadSize, true);
        return;
    }

    setPreloadSize (-1, false);

    {
        const juce::ScopedLock sl (lock);
        makePreloadPrivate();
        // Turns round only the sample's own frames. With 500 frames in a 2048 frame preload the
        // silence stays at the end instead of moving to the front.
        preloadBuffer.reverse (std::min (sampleLength, preloadBuffer.getNumSamples()));
    }

    reversed = true;
}

void StreamingSamplerSound::setDeferPreload (bool shouldBeDeferred)
{
    if (shouldBeDeferred == deferPreload)
        return;

    // Cleared before the two calls below, which would otherwise return without loading anything.
    // The loop data comes first so that the forced preload sees clamped loop points.
    deferPreload = shouldBeDeferred;

    if (! deferPreload)
    {
        updateLoopData();
        setPreloadSize (preloadSize, true);
    }
}

void StreamingSamplerSound::setSampleStart (int newStart)
{
    if (newStart == sampleStart)
        return;

    // A start at or behind the loop start is ignored without notice, so callers that move both
    // have to move the loop first.
    if (loopEnabled && newStart >= loopStart)
        return;

    sampleStart = newStart;
    updateSampleLength();
}

void StreamingSamplerSound::setSampleEnd (int newEnd)
{
    if (newEnd == sampleEnd)
        return;

    // An end at or before the loop end is ignored as well: with the loop ending at 3000, an end of
    // 3000 is refused and 3001 is taken.
    if (loopEnabled && loopEnd >= newEnd)
        return;

    sampleEnd = newEnd;
    updateSampleLength();
}

void StreamingSamplerSound::setSampleStartMod (int newModulation)
{
    if (newModulation == sampleStartMod)
        return;

    const juce::ScopedLock sl (lock);
    // The modulation range lengthens the preload, so that a voice starting anywhere within it
    // still finds its first frames in memory.
    sampleStartMod = newModulation;
    updateSampleLength();
}

void StreamingSamplerSound::updateSampleLength()
{
    const juce::ScopedLock sl (lock);

    // While the end is unknown there is no length to work with; the first real preload finds both.
    if (sampleEnd != INT_MAX)
    {
        sampleLength = std::max (0, sampleEnd - sampleStart);
        setPreloadSize (preloadSize, true);

        // the crossfade may not reach before the sample start, so its length can change
        if (loopEnabled)
            updateLoopData();
    }
}

// The points are brought inside the sample range before the loop buffers are rebuilt;
// updateLoopData() clamps both ends again, so it doesn't matter that only one is corrected here.
void StreamingSamplerSound::setLoopEnabled (bool shouldBeEnabled)
{
    if (shouldBeEnabled == loopEnabled)
        return;

    loopEnabled = shouldBeEnabled;

    if (loopEnabled && loopStart < sampleStart)
        loopStart = sampleStart;
    else if (loopEnabled && sampleEnd < loopEnd)
        setLoopEnd (sampleEnd);

    updateLoopData();
}

void StreamingSamplerSound::setLoopStart (int newLoopStart)
{
    if (newLoopStart == loopStart)
        return;

    loopStart = std::max (newLoopStart, sampleStart);
    updateLoopData();
}

void StreamingSamplerSound::setLoopEnd (int newLoopEnd)
{
    if (newLoopEnd == loopEnd)
        return;

    loopEnd = std::min (newLoopEnd, sampleEnd);
    // Uses the requested length for now. With the loop on, updateLoopData() narrows the range to
    // the length getLimitedCrossfadeLength() allows.
    crossfadeRange = { loopEnd - crossfadeLength, loopEnd };
    updateLoopData();
}

void StreamingSamplerSound::setLoopXFade (int newCrossfadeLength)
{
    if (newCrossfadeLength == crossfadeLength)
        return;

    crossfadeLength = std::max (0, newCrossfadeLength);
    crossfadeRange = { loopEnd - crossfadeLength, loopEnd };
    updateLoopData();
}

// Brings everything derived from the loop points up to date and decides where the loop is played
// from: unrolled in the preload, from loopBuffer, or streamed from the source.
void StreamingSamplerSound::updateLoopData()
{
    if (deferPreload)
        return;

    const juce::ScopedLock sl (lock);

    // A loop needs a real sample end to be clamped to, so the source is opened if the end is still
    // the INT_MAX placeholder.
    if (sampleEnd == INT_MAX && loopEnabled)
    {
        fileAccess.openReaders();
        sampleEnd = toFrames (fileAccess.sourceLength);
        sampleLength = std::max (0, sampleEnd - sampleStart);
    }

    loopStart = std::max (loopStart, sampleStart);
    loopEnd = std::min (loopEnd, sampleEnd);
    loopLength = std::max (0, loopEnd - loopStart);

    const int channels = isStereo() ? 2 : 1;

    if (loopEnabled)
    {
        const int x = getLimitedCrossfadeLength();
        crossfadeRange = { loopEnd - x, loopEnd };

        if (x == 0)
            crossfadeBuffer = makeBuffer (2, 0);

        // The same strict comparison as in setPreloadSize(), so the reload below does unroll the
        // loop into the preload.
        const bool loopInPreload = loopEnd - sampleStart < preloadBuffer.getNumSamples();

        if (loopInPreload)
        {
            loopInMemory = false;
            loopBuffer = makeBuffer (1, 0);
            setPreloadSize (preloadSize, true);
        }
        else if (loopLength >= 8192)
        {
            // Loops of 8192 frames or more are streamed; shorter ones that reach past the preload
            // are held in loopBuffer, since a single read could pass through them several times.
            loopInMemory = false;
            loopBuffer = makeBuffer (2, 0);
        }
        else
        {
            loopInMemory = true;
            fileAccess.openReaders();
            loopBuffer = makeBuffer (channels, loopLength);
            loopBuffer.clear();
            fileAccess.readFromFile (loopBuffer, 0, loopLength, loopStart, false);
            fileAccess.closeReaders (true);
        }

        if (x != 0)
        {
            // Always rebuilt here, before it is written anywhere. writeCrossfadeIntoPreload()
            // compares only the length, which doesn't reveal that the loop has moved.
            buildCrossfadeBuffer();
            writeCrossfadeIntoPreload();

            // every pass through the loop ends with the crossfade, also from the loop buffer
            if (loopInMemory && crossfadeBuffer.getNumSamples() == x && loopBuffer.getNumSamples() == loopLength)
            {
                if (! loopBuffer.isFloatingPoint())
                    loopBuffer.flattenShifts();

                // With a loop of 4000 frames and a crossfade of 500, frames 3500 to 3999 of the
                // loop buffer are replaced.
                loopBuffer.copyFrom (crossfadeBuffer, loopLength - x, 0, x);
            }
        }
    }
    else
    {
        loopInMemory = false;
        loopBuffer = makeBuffer (1, 0);

        // the preload may hold loop copies or a crossfade from when the loop was on
        const int touchedFrom = loopEnd - sampleStart - crossfadeBuffer.getNumSamples();

        if (preloadBuffer.getNumSamples() > 0 && loopEnd != INT_MAX && touchedFrom < preloadBuffer.getNumSamples())
            setPreloadSize (preloadSize, true);
    }
}

// Mixes the frames before the loop start, fading in, with those before the loop end, fading out.
// The mix ends on the frame just before loopStart, so the jump back to loopStart continues the
// sound without a break.
void StreamingSamplerSound::buildCrossfadeBuffer()
{
    const juce::ScopedLock sl (lock);

    const int x = getLimitedCrossfadeLength();
    const int a = loopStart - x;

    if (x <= 0 || a < 0)
    {
        crossfadeBuffer = makeBuffer (2, 0);
        return;
    }

    // Always two channels, whatever the source has, to suit both mono and stereo reads.
    crossfadeBuffer = makeBuffer (2, x);
    crossfadeBuffer.clear();

    auto fadeOut = makeBuffer (2, x);
    fadeOut.clear();

    {
        ScopedReaderAccess sra (*this);

        fileAccess.readFromFile (crossfadeBuffer, 0, x, a, true);

        if (! crossfadeBuffer.isFloatingPoint())
            crossfadeBuffer.flattenShifts();

        for (int c = 0; c < 2; ++c)
            crossfadeBuffer.applyGainRamp (c, x, 0.0f, 1.0f);

        // With a loop from 1000 to 3000 and 500 crossfade frames this reads 2500 to 2999, while
        // the fade-in above came from 500 to 999.
        fileAccess.readFromFile (fadeOut, 0, x, loopEnd - x, true);

        if (! fadeOut.isFloatingPoint())
            fadeOut.flattenShifts();

        for (int c = 0; c < 2; ++c)
            fadeOut.applyGainRamp (c, x, 1.0f, 0.0f);

        crossfadeBuffer.addFrom (fadeOut, x);
    }
}

void StreamingSamplerSound::writeCrossfadeIntoPreload()
{
    const juce::ScopedLock sl (lock);

    const int x = getLimitedCrossfadeLength();

    if (! loopEnabled || x <= 0 || loopLength <= 0)
        return;

    crossfadeRange = { loopEnd - x, loopEnd };

    // Happens when setPreloadSize() runs before the crossfade was built for the present length. If
    // building yields no frames, the preload is left as it is.
    if (crossfadeBuffer.getNumSamples() != x)
        buildCrossfadeBuffer();

    if (crossfadeBuffer.getNumSamples() != x)
        return;

    const int frames = preloadBuffer.getNumSamples();
    int f = loopEnd - sampleStart - x;

    if (f < 0 || f >= frames)
        return;

    // The preload can still be shared at this point: when a loop is switched on whose end lies
    // past the preload, nothing was reloaded, yet the crossfade may begin inside it.
    makePreloadPrivate();

    if (! preloadBuffer.isFloatingPoint())
        preloadBuffer.flattenShifts();

    // Each unrolled pass needs its own copy. With the sample start at 0, a loop from 1000 to 3000,
    // 500 crossfade frames and 8000 preload frames, they go to 2500, 4500 and 6500, and the last
    // is cut at the buffer's end if need be.
    for (; f < frames; f += loopLength)
        preloadBuffer.copyFrom (crossfadeBuffer, f, 0, std::min (frames - f, x));
}

//==============================================================================
juce::Range<juce::int64> StreamingSamplerSound::getPrefetchRange (int position, int numFrames) const
{
    // Empty for file sounds and while no streaming loader is registered, so there is nothing to
    // prefetch then.
    if (! isMonolithic() || numFrames <= 0 || position < 0 || isMissing() || fileAccess.streamingLoaders.load() == 0)
        return {};

    const auto p = (juce::int64) sampleStart + position;
    auto end = std::min ((juce::int64) sampleEnd, p + numFrames);

    // Frames after the jump back to the loop start aren't included. With a sample start of 100,
    // position 900, 4000 frames and a loop end of 3000 the range is 1000 to 3000.
    if (loopEnabled && loopLength != 0)
        end = std::min (end, (juce::int64) loopEnd);

    // A position behind the end gives an empty range, not a negative length.
    return { p, std::max (p, end) };
}

void StreamingSamplerSound::prefetchStreamingData (int position, int numFrames)
{
    const juce::ScopedLock sl (lock);
    const auto r = getPrefetchRange (position, numFrames);

    if (! r.isEmpty())
        fileAccess.monolithInfo->prefetchFrames (fileAccess.monolithIndex, fileAccess.monolithChannel, r.getStart(), (int) r.getLength());
}

bool StreamingSamplerSound::isStreamingDataInMemory (int position, int numFrames)
{
    const juce::ScopedLock sl (lock);
    const auto r = getPrefetchRange (position, numFrames);

    // An empty range counts as in memory, so callers don't wait for data that no prefetch would
    // bring.
    return r.isEmpty()
           || fileAccess.monolithInfo->areFramesInMemory (fileAccess.monolithIndex, fileAccess.monolithChannel, r.getStart(), (int) r.getLength());
}

// Position counts from sampleStart and may run on past the loop end as a voice keeps playing; the
// loop is worked out here. Without a registered streaming loader the buffer is left untouched.
void StreamingSamplerSound::readStreamingData (zorc::SampleBuffer& buffer, int n, int position, DecodedBlockRemainder* remainder)
{
    const juce::ScopedLock sl (lock);

    if (fileAccess.streamingLoaders.load() == 0)
        return;

    n = std::min (n, buffer.getNumSamples());

    if (n <= 0)
        return;

    // A voice's streaming buffers serve every sound it plays: the reads below
    // mark the buffer single-channel again when this sound is mono.
    buffer.isSingleChannel = buffer.getNumChannels() == 1;

    // Old shift ranges can go only if every frame is replaced; after a partial read they still
    // describe the remaining frames.
    if (n == buffer.getNumSamples())
        buffer.getShiftRanges().clear();

    int p = sampleStart + position;
    int d = 0;

    // A block ending exactly at the loop end needs no wrapping and takes the plain read at the
    // bottom.
    if (loopEnabled && loopLength != 0 && loopEnd < p + n)
    {
        // negative: frames before the loop start (a plain remainder is 0 when that distance is a multiple of the loop)
        const int g = p < loopStart ? p - loopStart : (p - loopStart) % loopLength;

        if (loopInMemory && loopBuffer.getNumSamples() == loopLength)
        {
            int h = 0;

            if (g < 0)
            {
                // Frames before the loop start aren't in the loop buffer, so they are read
                // normally and the loop follows from its first frame.
                h = std::min (loopStart - p, n);
                readRange (buffer, h, p, 0, remainder);
            }
            else
            {
                h = std::min (loopLength - g, n);
                buffer.copyFrom (loopBuffer, 0, g, h);
            }

            int r = n - h;

            // Strict, so that a remainder of exactly one loop is left to the final copy. A
            // loopLength of 0 never gets here, as the outer condition excludes it.
            while (loopLength < r)
            {
                buffer.copyFrom (loopBuffer, h, 0, loopLength);
                h += loopLength;
                r -= loopLength;
            }

            if (r > 0)
                buffer.copyFrom (loopBuffer, h, 0, r);

            return;
        }

        // Frames left until the jump. With a loop from 1000 to 3000 and p at 2500, g is 1500 and
        // toEnd is 500; a block of 600 frames then takes 500 from 2500 and 100 from 1000.
        const int toEnd = loopLength - g;
        const int loopPos = loopStart + g;
        int rest = n - toEnd;

        if (loopLength < n)
        {
            readRange (buffer, toEnd, g <= 0 ? p : loopPos, 0, remainder);
            d = toEnd;

            // The block is longer than the loop, so whole passes are read until one pass or less
            // remains for the final read. With 4500 frames left and a loop of 2000, two passes are
            // read here and 500 frames follow.
            while (loopLength < rest)
            {
                readRange (buffer, loopLength, loopStart, d, remainder);
                d += loopLength;
                rest -= loopLength;
            }

            p = loopStart;
            n = rest;
        }
        else if (n < toEnd)
        {
            // The block lies inside one pass, only the position is further on: p at 5100 in a loop
            // from 1000 to 3000 becomes 1100.
            p = loopPos;
            d = 0;
        }
        else
        {
            readRange (buffer, toEnd, loopPos, 0, remainder);
            p = loopStart;
            // Can be 0 when the block ends exactly at the jump; readRange() ignores such a count.
            n = rest;
            d = toEnd;
        }
    }

    readRange (buffer, n, p, d, remainder);
}

// Reads frames without regard to the jump, which the caller has already resolved. It splits a
// range that touches the crossfade and calls itself for the parts on either side, which no longer
// overlap it, so the recursion ends.
void StreamingSamplerSound::readRange (zorc::SampleBuffer& buffer, int count, int p, int destOffset, DecodedBlockRemainder* remainder)
{
    if (count <= 0)
        return;

    const int x = crossfadeBuffer.getNumSamples();

    // The length check leaves out a crossfade buffer that wasn't built for the present range.
    if (loopEnabled && x > 0 && x == crossfadeRange.getLength()
        && p < crossfadeRange.getEnd() && p + count > crossfadeRange.getStart())
    {
        const int e = std::max (0, crossfadeRange.getStart() - p);

        if (e > 0)
            readRange (buffer, e, p, destOffset, remainder);

        const int index = std::max (0, p - crossfadeRange.getStart());
        // With the crossfade at 2500 to 3000, p at 2400 and 700 frames, e is 100, index is 0 and k
        // is 500; the last 100 frames are read from 3000 on.
        const int k = std::min (count - e, x - index);

        buffer.copyFrom (crossfadeBuffer, destOffset + e, index, k);

        // whatever lies past the loop end comes from the source
        if (count - e - k > 0)
            readRange (buffer, count - e - k, p + e + k, destOffset + e + k, remainder);

        return;
    }

    const int index = p - sampleStart;

    // The range must lie in the preload entirely. One that only begins there is read from the
    // source as a whole.
    if (index >= 0 && index + count <= preloadFrames && index + count <= preloadBuffer.getNumSamples())
    {
        buffer.copyFrom (preloadBuffer, destOffset, index, count);
        return;
    }

    fileAccess.readFromFile (buffer, destOffset, count, p, true, remainder);
}

// The count never drops below 0, even with one call too many. A failed exchange loads the current
// value into n, so the check for 0 is repeated before each attempt.
void StreamingSamplerSound::removeStreamingLoader() noexcept
{
    auto n = fileAccess.streamingLoaders.load();

    while (n > 0 && ! fileAccess.streamingLoaders.compare_exchange_weak (n, n - 1))
    {
    }
}

// Touches the mapped page of the sample start so that it is likely to be in memory when a voice
// begins. It takes no lock and skips the touch if the readers are closing.
void StreamingSamplerSound::touchMappedSampleStart() const noexcept
{
    auto& fa = const_cast<FileAccess&> (fileAccess);

    // Counted before closing is looked at, while closeReaders() sets closing before it looks at
    // the count. With sequentially consistent atomics at least one side sees the other, so the
    // reader can't be destroyed during a touch.
    ++fa.numTouching;

    if (! fa.closing.load())
    {
        if (auto* r = fa.touchableReader.load())
        {
            if (r->getMappedSection().contains ((juce::int64) sampleStart))
                r->touchSample (sampleStart);
        }
    }

    --fa.numTouching;
}

//==============================================================================
size_t StreamingSamplerSound::getMemoryUsage() const noexcept
{
    if (isMissing() || isPurged())
        return 0;

    const size_t frames = (size_t) crossfadeBuffer.getNumSamples() * (size_t) crossfadeBuffer.getNumChannels()
                        + (size_t) preloadBuffer.getNumChannels() * (size_t) preloadFrames;

    // Two bytes for a 16-bit sample, four for a float: a stereo monolith preload of 5096 frames
    // counts 20384 bytes. A shared preload counts in full for each sound that shows it.
    return frames * (isMonolithic() ? 2u : 4u);
}

juce::String StreamingSamplerSound::getStateText() const
{
    if (isPurged() && isMissing())
        return "Purged+Missing";

    if (isPurged())
        return "Purged";

    if (isMissing())
        return "Missing";

    return "Normal";
}

juce::String StreamingSamplerSound::getFileName (bool getFullPath) const
{
    if (isMonolithic())
        return fileAccess.monolithName;

    // Without a "/" in it the unresolved path is returned whole, even when only the name is asked
    // for.
    if (fileAccess.unresolvedPath.isNotEmpty())
        return getFullPath ? fileAccess.unresolvedPath
                           : fileAccess.unresolvedPath.fromLastOccurrenceOf ("/", false, false);

    return getFullPath ? fileAccess.file.getFullPathName() : fileAccess.file.getFileName();
}

// Can only clear the missing mark, once the file has turned up. It doesn't notice a file that
// disappears, and a monolith's mark stays as the constructor set it.
void StreamingSamplerSound::refreshMissingState()
{
    if (isMonolithic() || ! fileAccess.missing)
        return;

    const auto& f = fileAccess.file;
    fileAccess.missing = ! (f.getFullPathName().isNotEmpty() && f.existsAsFile());
}

float StreamingSamplerSound::getPeakLevel()
{
    ScopedReaderAccess sra (*this);

    std::unique_ptr<juce::AudioFormatReader> r (createPreviewReader());

    if (r == nullptr)
        return 0.0f;

    const auto start = (juce::int64) sampleStart;
    // Also covers a sampleLength that is still INT_MAX, as the reader's own length then limits the
    // range.
    const auto num = std::min ((juce::int64) sampleLength, r->lengthInSamples - start);

    if (num <= 0)
        return 0.0f;

    juce::Range<float> levels[2];
    r->readMaxLevels (start, num, levels, 2);

    float peak = 0.0f;

    // The loudest sample may be a negative one, so both ends of each range count: -0.8 to 0.5
    // gives 0.8.
    for (const auto& l : levels)
        peak = std::max ({ peak, std::abs (l.getStart()), std::abs (l.getEnd()) });

    return peak;
}

// Makes a new reader, separate from those in fileAccess, which the caller owns and must delete. It
// can be null.
juce::AudioFormatReader* StreamingSamplerSound::createPreviewReader()
{
    if (isMonolithic())
        return fileAccess.monolithInfo->createSubsectionReader (fileAccess.monolithIndex, fileAccess.monolithChannel);

    if (fileAccess.pool == nullptr || fileAccess.file == juce::File())
        return nullptr;

    return fileAccess.pool->afm.createReaderFor (fileAccess.file);
}

// Replaces the sound's file with the given audio, keeping its sample rate, bit depth and metadata.
// It returns false before commit() on any failure; the sound's preload isn't reloaded here.
bool StreamingSamplerSound::rewriteSampleFile (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() != (isStereo() ? 2 : 1))
        return false;

    if (isMonolithic() || fileAccess.pool == nullptr || fileAccess.file == juce::File())
        return false;

    const auto& file = fileAccess.file;
    auto& afm = fileAccess.pool->afm;

    // Written beside the file, which it replaces whole once checked.
    WholeFileWriter target (file);

    if (target.getResult().failed())
        return false;

    auto out = target.createUnownedStream();

    juce::AudioFormat* format = nullptr;
    const auto ext = file.getFileExtension().toLowerCase();

    for (auto* f : afm)
    {
        if (f->getFileExtensions().contains (ext, true))
        {
            format = f;
            break;
        }
    }

    // Opened on the old file while it still exists, because the writer takes its settings from it.
    std::unique_ptr<juce::AudioFormatReader> sourceReader (afm.createReaderFor (file));

    if (format == nullptr || sourceReader == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (out.get(), sourceReader->sampleRate,
                                                                              (unsigned int) buffer.getNumChannels(),
                                                                              (int) sourceReader->bitsPerSample,
                                                                              sourceReader->metadataValues, 9));

    if (writer == nullptr)
        return false;

    // The writer takes the stream over only if it was created, which is why this comes after the
    // null check: on failure the stream still belongs to out.
    out.release(); // the writer owns the stream now

    const bool written = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()) && writer->flush();

    // Deleting the writer closes its stream and deleting the source reader lets go of the old
    // file. Both come before commit(), since some platforms refuse to replace a file that is still
    // open.
    writer.reset();
    sourceReader.reset();
    closeReaders (true);

    if (! written)
        return false;

    return target.commit().wasOk();
}

} // namespace orva
