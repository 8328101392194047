/*
 * Builds the FLAC files and flag-tagged archives used as sample data. Both FLAC writers, one fed
 * from 16-bit vectors and one from a decoded codec file, push blocks of up to 65536 frames through
 * FlacFileEncoder. The archive writer then copies finished FLAC files byte for byte, so they must
 * exist on disk before it runs. It spreads them over numbered part files when a part size is set.
 * Failures leave as std::runtime_error, and files written up to that point stay on disk.
 */
#include "test-tools/sample-archives/SampleArchiveWriter.h"

#include "codec/OrvaLosslessAudioFormatReader.h"
#include "codec/ZorcArchiver.h"

#include <FLAC/stream_encoder.h>
#include <memory>
#include <stdexcept>

namespace orva::samplearchives {

using Archiver = zorc::ZorcArchiver;

// JUCE's writeInt stores four bytes, little-endian, which the part size calculation in
// writeArchive counts on.
void writeFlag (juce::OutputStream& out, int32_t flag)
{
    out.writeInt (flag);
}

void writeLength (juce::OutputStream& out, juce::int64 length)
{
    out.writeInt64 (length);
}

// JUCE's writeString stores UTF-8 followed by a zero byte, so the text needs no length in front of
// it.
void writeText (juce::OutputStream& out, const juce::String& text)
{
    out.writeString (text);
}

namespace {

[[noreturn]] void fail (const juce::String& what)
{
    throw std::runtime_error (what.toStdString());
}

/** A libFLAC stream encoder writing 16-bit audio into a file. */
class FlacFileEncoder
{
public:
    FlacFileEncoder (const juce::File& target, unsigned numChannels, unsigned sampleRate, juce::uint64 totalFrames)
        : file (target), channels (numChannels)
    {
        encoder = FLAC__stream_encoder_new();

        if (encoder == nullptr)
            fail ("no FLAC encoder");

        // libFLAC accepts these settings only before the encoder is initialised, so they have to
        // stay above the init call.
        FLAC__stream_encoder_set_channels (encoder, numChannels);
        FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
        FLAC__stream_encoder_set_sample_rate (encoder, sampleRate);
        FLAC__stream_encoder_set_compression_level (encoder, 5);
        FLAC__stream_encoder_set_total_samples_estimate (encoder, totalFrames);

        target.getParentDirectory().createDirectory();

        if (FLAC__stream_encoder_init_file (encoder, target.getFullPathName().toRawUTF8(), nullptr, nullptr)
            != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
            fail ("cannot write " + target.getFullPathName());
    }

    // Deleting an encoder that is still open also closes its file, but the result is lost, so
    // callers use finish() to learn of a failed write.
    ~FlacFileEncoder()
    {
        FLAC__stream_encoder_delete (encoder);
    }

    // Collects get(channel, frame) into one block per channel, as libFLAC takes separate channel
    // arrays. The blocks are members, so their memory is reused from call to call. There are two
    // of them, which limits channels to two.
    template <typename GetSample>
    void process (int numFrames, GetSample&& get)
    {
        for (unsigned c = 0; c < channels; ++c)
        {
            block[c].resize ((size_t) numFrames);

            for (int i = 0; i < numFrames; ++i)
                block[c][(size_t) i] = get (c, i);
        }

        // For mono the second block stays empty and its pointer is not read, since libFLAC reads
        // as many arrays as channels were set.
        const FLAC__int32* data[2] = { block[0].data(), block[1].data() };

        if (! FLAC__stream_encoder_process (encoder, data, (unsigned) numFrames))
            fail ("cannot encode " + file.getFullPathName());
    }

    // Encodes the frames libFLAC still buffers and completes the stream header, so it must follow
    // the last process() call.
    void finish()
    {
        if (! FLAC__stream_encoder_finish (encoder))
            fail ("cannot finish " + file.getFullPathName());
    }

private:
    FLAC__StreamEncoder* encoder = nullptr;
    juce::File file;
    unsigned channels;
    std::vector<FLAC__int32> block[2];
};

} // namespace

void writeFlacFile (const std::vector<std::vector<int16_t>>& channels, unsigned sampleRate, const juce::File& target)
{
    if (channels.empty() || channels.size() > 2 || (channels.size() == 2 && channels[0].size() != channels[1].size()))
        fail ("FLAC data needs one or two channels of equal length");

    const auto numFrames = channels[0].size();
    FlacFileEncoder encoder (target, (unsigned) channels.size(), sampleRate, numFrames);
    // 150000 frames go out as 65536, 65536 and 18928. With no frames the loop is skipped and
    // finish() still leaves a FLAC file without audio.
    constexpr size_t chunk = 65536;

    for (size_t pos = 0; pos < numFrames; pos += chunk)
        encoder.process ((int) std::min (chunk, numFrames - pos),
                         [&] (unsigned c, int i) { return (FLAC__int32) channels[c][pos + (size_t) i]; });

    encoder.finish();
}

// A negative numFrames takes the whole stored length. Otherwise the smaller of the two counts:
// 10000 asked of 12288 stored frames gives 10000, dropping the padding, while 20000 gives 12288.
void encodeMonolithAsFlac (const juce::File& monolith, const juce::File& target, juce::int64 numFrames)
{
    zorc::OrvaLosslessAudioFormatReader reader (new juce::FileInputStream (monolith));

    if (reader.numChannels < 1 || reader.numChannels > 2)
        fail ("not a codec file: " + monolith.getFullPathName());

    // The stored length is rounded up to whole blocks.
    const auto length = numFrames >= 0 ? juce::jmin (numFrames, reader.lengthInSamples) : reader.lengthInSamples;
    const auto numChannels = (int) reader.numChannels;
    // The buffers below hold int16_t and are passed as int pointers, so the reader must deliver
    // 16-bit integers and not floats.
    reader.setTargetIsFloat (false);

    FlacFileEncoder encoder (target, (unsigned) numChannels, (unsigned) reader.sampleRate, (juce::uint64) length);
    constexpr int chunk = 65536;
    std::vector<int16_t> frames[2] = { std::vector<int16_t> (chunk), std::vector<int16_t> (chunk) };
    int* dest[2] = { reinterpret_cast<int*> (frames[0].data()), reinterpret_cast<int*> (frames[1].data()) };

    for (juce::int64 pos = 0; pos < length; pos += chunk)
    {
        const auto n = (int) juce::jmin ((juce::int64) chunk, length - pos);
        reader.readSamples (dest, numChannels, 0, pos, n);
        encoder.process (n, [&] (unsigned c, int i) { return (FLAC__int32) frames[c][(size_t) i]; });
    }

    encoder.finish();
}

// Returns the parts in order, firstFile first. Later parts lie beside it with the extension
// ".or2", ".or3" and so on.
juce::Array<juce::File> writeArchive (const ArchiveSpec& spec, const juce::File& firstFile)
{
    juce::Array<juce::File> written;
    std::unique_ptr<juce::FileOutputStream> out;

    auto openPart = [&] (int number)
    {
        const auto f = number == 1 ? firstFile
                                   : firstFile.getSiblingFile (firstFile.getFileNameWithoutExtension() + ".or" + juce::String (number));
        // Closes the previous part before the next is opened.
        out.reset();
        f.getParentDirectory().createDirectory();
        // A JUCE FileOutputStream appends to an existing file, so an old one has to go first.
        f.deleteFile();
        out = std::make_unique<juce::FileOutputStream> (f, 1 << 20);

        if (out->failedToOpen())
            fail ("cannot write " + f.getFullPathName());

        written.add (f);
    };

    auto finishPart = [&]
    {
        // Buffered bytes may fail only when they reach the disk, so the status is read after the
        // flush. This must happen before openPart drops the stream.
        out->flush();

        if (! out->getStatus().wasOk())
            fail ("cannot write " + written.getLast().getFullPathName());
    };

    openPart (1);
    writeFlag (*out, Archiver::BeginMetadata);
    writeText (*out, spec.metadata);
    writeFlag (*out, Archiver::EndMetadata);

    if (spec.header.getSize() > 0)
    {
        writeFlag (*out, Archiver::BeginHeader);
        writeLength (*out, (juce::int64) spec.header.getSize());
        out->write (spec.header.getData(), spec.header.getSize());
        writeFlag (*out, Archiver::EndHeader);
    }

    // Each piece of data goes with its length: flag 6, length, flag 7, then
    // flag 8 (or 11 at the start of a later part) and the bytes.
    auto room = [&] { return spec.maxPartBytes > 0 ? juce::jmax ((juce::int64) 0, spec.maxPartBytes - out->getPosition() - 28)
                                                    : std::numeric_limits<juce::int64>::max(); };

    for (const auto& entry : spec.entries)
    {
        juce::FileInputStream data (entry.flacFile);

        if (data.failedToOpen())
            fail ("cannot read " + entry.flacFile.getFullPathName());

        writeFlag (*out, Archiver::BeginName);
        writeText (*out, entry.name);
        writeFlag (*out, Archiver::EndName);
        writeFlag (*out, Archiver::BeginTime);
        writeText (*out, entry.time.toISO8601 (true));
        writeFlag (*out, Archiver::EndTime);

        auto left = data.getTotalLength();
        int32_t startFlag = Archiver::BeginMonolith;

        for (;;)
        {
            // A piece needs 20 bytes of flags and length before it and 4 after it; a closing
            // EndOfArchive brings that to 28. With maxPartBytes 1000 and position 700, room is
            // 272: a 500-byte file puts 272 bytes here and 228 in the next part. A part already
            // full gets a piece of length 0 before the split.
            const auto piece = juce::jmin (left, room());
            writeFlag (*out, Archiver::BeginMonolithLength);
            writeLength (*out, piece);
            writeFlag (*out, Archiver::EndMonolithLength);
            writeFlag (*out, startFlag);

            if (out->writeFromInputStream (data, piece) != piece)
                fail ("cannot copy " + entry.flacFile.getFullPathName());

            left -= piece;

            // Tested after the copy, so an empty file still gets its length and both data flags.
            if (left == 0)
            {
                writeFlag (*out, Archiver::EndMonolith);
                break;
            }

            writeFlag (*out, Archiver::SplitMonolith);
            finishPart();
            // Opened parts are already in written, so its size plus one is the next number.
            openPart (written.size() + 1);
            startFlag = Archiver::ResumeMonolith;
        }
    }

    writeFlag (*out, Archiver::EndOfArchive);
    finishPart();
    out.reset();

    // parts of an earlier, longer archive of the same name would count as parts of this one
    for (int n = written.size() + 1;; ++n)
    {
        const auto stale = firstFile.getSiblingFile (firstFile.getFileNameWithoutExtension() + ".or" + juce::String (n));

        // Stops at the first missing number. If five parts existed and three were written now,
        // parts 4 and 5 are deleted and the search ends at 6.
        if (! stale.existsAsFile())
            break;

        stale.deleteFile();
    }

    return written;
}

} // namespace orva::samplearchives
