/*
 * Writes FLAC files through libFLAC and packs such files into an archive made of flagged sections,
 * split over numbered part files when a size limit is set. writeFlacFile and encodeMonolithAsFlac
 * both feed blocks of 16-bit samples to a FlacFileEncoder, whose callbacks pass the encoded bytes
 * to a WholeFileWriter that is committed in finish(). writeArchive copies finished FLAC files byte
 * for byte between the flags, one WholeFileWriter per part, and commits the parts only after the
 * last one is flushed. Errors leave through fail() as std::runtime_error, and a progress callback
 * that returns false leaves through tell() as ArchiveWriteCancelled.
 */
#include "engine/codec/ZorcArchiveWriter.h"

#include "engine/codec/OrvaLosslessAudioFormatReader.h"
#include "engine/codec/ZorcArchiver.h"
#include "engine/core/services/WholeFileWriter.h"

#include <FLAC/stream_encoder.h>
#include <filesystem>
#include <memory>
#include <system_error>

namespace zorc {

void writeFlag (juce::OutputStream& out, int32_t flag)
{
    out.writeInt (flag);
}

void writeLength (juce::OutputStream& out, juce::int64 length)
{
    out.writeInt64 (length);
}

void writeText (juce::OutputStream& out, const juce::String& text)
{
    out.writeString (text);
}

namespace {

[[noreturn]] void fail (const juce::String& what)
{
    throw std::runtime_error (what.toStdString());
}

// An empty progress function means nobody is listening, so the work can't be cancelled. Callers
// must be ready for a throw at any call, as this is the one place where a stop request takes
// effect.
void tell (const ArchiveWriteProgress& progress, double done)
{
    if (progress != nullptr && ! progress (juce::jlimit (0.0, 1.0, done)))
        throw ArchiveWriteCancelled();
}

/** A libFLAC stream encoder writing 16-bit audio into a file, whole: the
    stream goes to a WholeFileWriter, committed when finished. */
class FlacFileEncoder
{
public:
    FlacFileEncoder (const juce::File& target, unsigned numChannels, unsigned sampleRate, juce::uint64 totalFrames)
        : file (target), channels (numChannels), writer (target)
    {
        if (auto r = writer.getResult(); r.failed())
            fail (r.getErrorMessage());

        encoder = FLAC__stream_encoder_new();

        if (encoder == nullptr)
            fail ("no FLAC encoder");

        // libFLAC takes these settings only before the stream is initialised.
        FLAC__stream_encoder_set_channels (encoder, numChannels);
        FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
        FLAC__stream_encoder_set_sample_rate (encoder, sampleRate);
        FLAC__stream_encoder_set_compression_level (encoder, 5);
        FLAC__stream_encoder_set_total_samples_estimate (encoder, totalFrames);

        // Passing this as client data ties the encoder to the object's address, so the object must
        // stay where it is until the encoder is deleted. The seek and tell callbacks let libFLAC
        // go back at the end and fill in the stream header, with the MD5 signature that is known
        // only then.
        if (FLAC__stream_encoder_init_stream (encoder, &FlacFileEncoder::writeBytes, &FlacFileEncoder::seek,
                                              &FlacFileEncoder::tell, nullptr, this)
            != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
            fail ("cannot write " + target.getFullPathName());
    }

    // Deleting the encoder without finish() leaves the writer uncommitted. The writer is a member,
    // so it still exists while this body runs.
    ~FlacFileEncoder()
    {
        FLAC__stream_encoder_delete (encoder);
    }

    // Calls get (channel, frame) with frame counted from 0 in this block, and widens the values to
    // the 32-bit integers libFLAC takes. The block vectors keep their memory between calls.
    template <typename GetSample>
    void process (int numFrames, GetSample&& get)
    {
        for (unsigned c = 0; c < channels; ++c)
        {
            block[c].resize ((size_t) numFrames);

            for (int i = 0; i < numFrames; ++i)
                block[c][(size_t) i] = get (c, i);
        }

        // For one channel the second pointer refers to an empty vector; libFLAC doesn't read it,
        // since the channel count was set to 1.
        const FLAC__int32* data[2] = { block[0].data(), block[1].data() };

        if (! FLAC__stream_encoder_process (encoder, data, (unsigned) numFrames))
            fail ("cannot encode " + file.getFullPathName() + why());
    }

    // The order matters: finishing the encoder still writes the last frame and the updated header
    // through the callbacks, so the commit must come after it.
    void finish()
    {
        if (! FLAC__stream_encoder_finish (encoder))
            fail ("cannot finish " + file.getFullPathName() + why());

        if (auto r = writer.commit(); r.failed())
            fail (r.getErrorMessage());
    }

private:
    // The encoder reports only that something failed; when the cause was the file, the writer's
    // own message holds the reason.
    juce::String why() const
    {
        const auto r = writer.getResult();
        return r.failed() ? ": " + r.getErrorMessage() : juce::String();
    }

    static FLAC__StreamEncoderWriteStatus writeBytes (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                      uint32_t, uint32_t, void* self)
    {
        return static_cast<FlacFileEncoder*> (self)->writer.getStream().write (buffer, bytes)
                   ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                   : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }

    static FLAC__StreamEncoderSeekStatus seek (const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self)
    {
        return static_cast<FlacFileEncoder*> (self)->writer.getStream().setPosition ((juce::int64) offset)
                   ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                   : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }

    // Within the class this name hides the free tell() that reports progress.
    static FLAC__StreamEncoderTellStatus tell (const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self)
    {
        *offset = (FLAC__uint64) static_cast<FlacFileEncoder*> (self)->writer.getStream().getPosition();
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    FLAC__StreamEncoder* encoder = nullptr;
    juce::File file;
    unsigned channels;
    std::vector<FLAC__int32> block[2];
    orva::WholeFileWriter writer;
};

} // namespace

void writeFlacFile (const std::vector<std::vector<int16_t>>& channels, unsigned sampleRate, const juce::File& target)
{
    // The empty test comes first because the code below reads channels[0].
    if (channels.empty() || channels.size() > 2 || (channels.size() == 2 && channels[0].size() != channels[1].size()))
        fail ("FLAC data needs one or two channels of equal length");

    const auto numFrames = channels[0].size();
    FlacFileEncoder encoder (target, (unsigned) channels.size(), sampleRate, numFrames);
    constexpr size_t chunk = 65536;

    // With 100000 frames this encodes 65536 and then 34464. With no frames the loop is skipped and
    // finish() still writes a valid stream header.
    for (size_t pos = 0; pos < numFrames; pos += chunk)
        encoder.process ((int) std::min (chunk, numFrames - pos),
                         [&] (unsigned c, int i) { return (FLAC__int32) channels[c][pos + (size_t) i]; });

    encoder.finish();
}

void encodeMonolithAsFlac (const juce::File& monolith, const juce::File& target, juce::int64 numFrames,
                           const ArchiveWriteProgress& progress)
{
    OrvaLosslessAudioFormatReader reader (new juce::FileInputStream (monolith));

    if (reader.numChannels < 1 || reader.numChannels > 2)
        fail ("not a codec file: " + monolith.getFullPathName());

    // The stored length is rounded up to whole blocks.
    const auto length = numFrames >= 0 ? juce::jmin (numFrames, reader.lengthInSamples) : reader.lengthInSamples;
    const auto numChannels = (int) reader.numChannels;
    // With the float target off, the reader fills the destinations with packed 16-bit values,
    // although its interface takes int pointers. The casts of dest and the lambda that reads
    // frames both depend on this.
    reader.setTargetIsFloat (false);

    FlacFileEncoder encoder (target, (unsigned) numChannels, (unsigned) reader.sampleRate, (juce::uint64) length);
    constexpr int chunk = 65536;
    std::vector<int16_t> frames[2] = { std::vector<int16_t> (chunk), std::vector<int16_t> (chunk) };
    int* dest[2] = { reinterpret_cast<int*> (frames[0].data()), reinterpret_cast<int*> (frames[1].data()) };

    for (juce::int64 pos = 0; pos < length; pos += chunk)
    {
        const auto n = (int) juce::jmin ((juce::int64) chunk, length - pos);
        tell (progress, (double) pos / (double) length);

        if (! reader.readSamples (dest, numChannels, 0, pos, n))
            fail ("cannot read " + monolith.getFullPathName());

        encoder.process (n, [&] (unsigned c, int i) { return (FLAC__int32) frames[c][(size_t) i]; });
    }

    encoder.finish();
    tell (progress, 1.0);
}

juce::File getArchivePartFile (const juce::File& firstFile, int partNumber)
{
    // For "x.or1", part 2 is "x.or2"; only the last extension is replaced.
    return partNumber <= 1 ? firstFile
                           : firstFile.getSiblingFile (firstFile.getFileNameWithoutExtension() + ".or" + juce::String (partNumber));
}

juce::Array<juce::File> writeArchive (const ArchiveSpec& spec, const juce::File& firstFile, const ArchiveWriteProgress& progress)
{
    juce::Array<juce::File> written;
    // each part beside its file until every part is complete
    std::vector<std::unique_ptr<orva::WholeFileWriter>> parts;
    juce::OutputStream* out = nullptr;

    juce::int64 totalBytes = 0, bytesDone = 0;

    for (const auto& entry : spec.entries)
        totalBytes += juce::jmax ((juce::int64) 0, entry.flacFile.getSize());

    // Redirects out to the new part, so later writes go there without further change. The new
    // entry in written also sets the next part's number.
    auto openPart = [&] (int number)
    {
        const auto f = getArchivePartFile (firstFile, number);
        parts.push_back (std::make_unique<orva::WholeFileWriter> (f));

        if (auto r = parts.back()->getResult(); r.failed())
            fail (r.getErrorMessage());

        out = &parts.back()->getStream();
        written.add (f);
    };

    auto finishPart = [&]
    {
        if (! parts.back()->flush())
            fail (parts.back()->getResult().getErrorMessage());
    };

    tell (progress, 0.0);
    openPart (1);
    writeFlag (*out, ZorcArchiver::BeginMetadata);
    writeText (*out, spec.metadata);
    writeFlag (*out, ZorcArchiver::EndMetadata);

    if (spec.header.getSize() > 0)
    {
        writeFlag (*out, ZorcArchiver::BeginHeader);
        writeLength (*out, (juce::int64) spec.header.getSize());
        out->write (spec.header.getData(), spec.header.getSize());
        writeFlag (*out, ZorcArchiver::EndHeader);
    }

    // Each piece of data goes with its length: flag 6, length, flag 7, then
    // flag 8 (or 11 at the start of a later part) and the bytes.
    constexpr juce::int64 pieceOverhead = 28;

    // A part that can't hold one byte of data after that would make new parts without end.
    if (spec.maxPartBytes > 0 && spec.maxPartBytes <= pieceOverhead)
        fail ("a part must hold more than " + juce::String (pieceOverhead) + " bytes");

    // The 28 bytes are three 4-byte flags and an 8-byte length before the data, then 4 for the
    // closing flag and 4 for the end-of-archive flag. With a limit of 1000 and position 300, room
    // is 672: the data ends at 992, the split flag at 996. Metadata, header, names and times are
    // written whole, so the position may already be past the limit; room is then 0.
    auto room = [&] { return spec.maxPartBytes > 0 ? juce::jmax ((juce::int64) 0, spec.maxPartBytes - out->getPosition() - pieceOverhead)
                                                    : std::numeric_limits<juce::int64>::max(); };

    // Copied a chunk at a time, so that progress and a stop come in between.
    auto copy = [&] (juce::InputStream& data, juce::int64 numBytes, const juce::File& source)
    {
        constexpr juce::int64 chunk = 1 << 20;

        while (numBytes > 0)
        {
            const auto n = juce::jmin (chunk, numBytes);

            // A short count means that the source ended early or the write failed. Either would
            // make the length already written before the data wrong.
            if (out->writeFromInputStream (data, n) != n)
                fail ("cannot copy " + source.getFullPathName());

            numBytes -= n;
            bytesDone += n;
            tell (progress, totalBytes > 0 ? (double) bytesDone / (double) totalBytes : 0.0);
        }
    };

    for (const auto& entry : spec.entries)
    {
        juce::FileInputStream data (entry.flacFile);

        if (data.failedToOpen())
            fail ("cannot read " + entry.flacFile.getFullPathName());

        writeFlag (*out, ZorcArchiver::BeginName);
        writeText (*out, entry.name);
        writeFlag (*out, ZorcArchiver::EndName);
        writeFlag (*out, ZorcArchiver::BeginTime);
        writeText (*out, entry.time.toISO8601 (true));
        writeFlag (*out, ZorcArchiver::EndTime);

        auto left = data.getTotalLength();
        int32_t startFlag = ZorcArchiver::BeginMonolith;

        // Runs at least once, so an empty file still gets a piece of length 0. With a limit of
        // 1000, 2000 bytes and position 300, the pieces are 672, 972 and 356 bytes in three parts.
        // A piece of 0 with data left just moves on to a new part, which has room for at least one
        // byte because of the check above.
        for (;;)
        {
            const auto piece = juce::jmin (left, room());
            writeFlag (*out, ZorcArchiver::BeginMonolithLength);
            writeLength (*out, piece);
            writeFlag (*out, ZorcArchiver::EndMonolithLength);
            writeFlag (*out, startFlag);
            copy (data, piece, entry.flacFile);
            left -= piece;

            if (left == 0)
            {
                writeFlag (*out, ZorcArchiver::EndMonolith);
                break;
            }

            // The split flag closes this part in place of the end flag, and the next part opens
            // directly with a length and the resume flag; the name and time are not repeated.
            writeFlag (*out, ZorcArchiver::SplitMonolith);
            finishPart();
            openPart (written.size() + 1);
            startFlag = ZorcArchiver::ResumeMonolith;
        }
    }

    writeFlag (*out, ZorcArchiver::EndOfArchive);
    finishPart();
    out = nullptr;
    // The last point where the caller can cancel, placed before the first commit so that no
    // existing part has been replaced yet.
    tell (progress, 1.0);

    // Every part is complete: each replaces its earlier version, checked, in one rename.
    for (auto& part : parts)
        if (auto r = part->commit(); r.failed())
            fail (r.getErrorMessage());

    // parts of an earlier, longer archive of the same name would count as parts of this one
    for (int n = written.size() + 1;; ++n)
    {
        // Part numbers run without gaps, so the search ends at the first number that has no file.
        const auto stale = getArchivePartFile (firstFile, n);

        if (! stale.existsAsFile())
            break;

        stale.deleteFile();
    }

    return written;
}

} // namespace zorc
