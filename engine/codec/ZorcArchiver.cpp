#include "engine/codec/ZorcArchiver.h"

#include "engine/codec/BlockEncoder.h"
#include "engine/codec/OrvaLosslessAudioFormat.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/core/services/BoundedParsing.h"

#include <FLAC/stream_decoder.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace zorc {

namespace {

enum class TextRead
{
    ok,
    unreadable, ///< the stream ended first or the text is longer than allowed
    notUtf8     ///< the bytes are not strict UTF-8
};

/** Reads a zero-terminated UTF-8 text of at most maxBytes bytes. Bytes that are
    not strict UTF-8 are refused: a damaged name must never reach the file system. */
TextRead readText (juce::InputStream& in, int maxBytes, juce::String& result)
{
    // Read a block at a time (a byte at a time costs a call per byte of a long
    // text); the stream is put back just past the zero.
    const auto start = in.getPosition();
    const auto limit = (size_t) maxBytes + 1;
    juce::MemoryOutputStream text;
    char block[4096];

    for (size_t used = 0; used < limit;)
    {
        const auto got = in.read (block, (int) std::min (sizeof (block), limit - used));

        if (got <= 0)
            return TextRead::unreadable;

        if (const auto* zero = static_cast<const char*> (std::memchr (block, 0, (size_t) got)))
        {
            const auto length = (size_t) (zero - block);
            text.write (block, length);

            if (! in.setPosition (start + (juce::int64) (used + length + 1)))
                return TextRead::unreadable;

            const auto* bytes = static_cast<const char*> (text.getData());

            if (! orva::BoundedParsing::isValidUtf8 (bytes, text.getDataSize()))
                return TextRead::notUtf8;

            result = juce::String::fromUTF8 (bytes, (int) text.getDataSize());
            return TextRead::ok;
        }

        text.write (block, (size_t) got);
        used += (size_t) got;
    }

    return TextRead::unreadable;
}

juce::int64 remainingBytes (juce::InputStream& in)
{
    return in.getTotalLength() - in.getPosition();
}

juce::File partFile (const juce::File& first, int partNumber)
{
    if (partNumber <= 1)
        return first;

    // The first file's path with the part's extension: the path is already
    // whole, and parsing it again for each part took a tenth of reading a
    // small archive.
    const auto& path = first.getFullPathName();

    if (path.isEmpty())
        return first.getSiblingFile (".or" + juce::String (partNumber));

    const auto nameStart = path.lastIndexOfChar (juce::File::getSeparatorChar()) + 1;
    const auto dot = path.lastIndexOfChar ('.');
    const auto stem = dot > nameStart ? path.substring (0, dot) : path;
    return juce::File::createFileWithoutCheckingPath (stem + ".or" + juce::String (partNumber));
}

/** "File write error for " a file, with why when the writer knows. */
juce::String writeError (const juce::String& name, const juce::Result& why)
{
    return "File write error for " + name + (why.failed() ? ": " + why.getErrorMessage() : juce::String());
}

juce::String flushError (const juce::String& name, const juce::Result& why)
{
    return "File write error: Flushing file " + name + (why.failed() ? ": " + why.getErrorMessage() : juce::String());
}

std::unique_ptr<juce::InputStream> openPart (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (stream->failedToOpen() || ! file.existsAsFile())
        return {};

    return std::make_unique<juce::BufferedInputStream> (stream.release(), 65536, true);
}

/** Decodes a FLAC file front to back through libFLAC, checking what the stream
    carries: frame checksums, the decoded length against the stream info and the
    audio's MD5 signature. 16-bit audio (and less) comes out on the codec's own
    scale (v / 32767), so the codec gets back exactly the stored sample values;
    deeper audio is scaled to the usual -1..1. */
class FlacFileDecoder
{
public:
    explicit FlacFileDecoder (const juce::File& file)
    {
        decoder = FLAC__stream_decoder_new();

        if (decoder == nullptr)
            return;

        FLAC__stream_decoder_set_md5_checking (decoder, true);

        if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), writeCallback, metadataCallback,
                                            errorCallback, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return;

        opened = FLAC__stream_decoder_process_until_end_of_metadata (decoder) && hasInfo && ! damaged;
    }

    ~FlacFileDecoder()
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

    bool openedOk() const noexcept { return opened; }
    bool isDamaged() const noexcept { return damaged; }
    int getNumChannels() const noexcept { return (int) channels; }
    double getSampleRate() const noexcept { return (double) sampleRate; }
    juce::int64 getDeclaredLength() const noexcept { return (juce::int64) totalSamples; }

    /** Fills up to maxFrames frames; fewer only at the end of the stream or when it is damaged. */
    int read (float* const* destination, int maxFrames)
    {
        while (available() < (size_t) maxFrames && ! ended && ! damaged)
        {
            if (! FLAC__stream_decoder_process_single (decoder))
                damaged = true;
            else if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
                ended = true;
        }

        const auto n = (int) std::min (available(), (size_t) maxFrames);

        for (unsigned c = 0; c < channels; ++c)
        {
            std::copy_n (pending[c].begin() + (std::ptrdiff_t) readPosition, n, destination[c]);
            pending[c].erase (pending[c].begin(), pending[c].begin() + (std::ptrdiff_t) (readPosition + (size_t) n));
        }

        readPosition = 0;
        decoded += n;
        return n;
    }

    /** Ends decoding; true when the whole stream decoded without a fault. */
    bool finish()
    {
        if (damaged || ! ended)
            return false;

        const bool signatureOk = FLAC__stream_decoder_finish (decoder) != 0;
        return signatureOk && (totalSamples == 0 || (juce::uint64) decoded == totalSamples);
    }

private:
    size_t available() const noexcept { return channels == 0 ? 0 : pending[0].size() - readPosition; }

    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* data)
    {
        auto& self = *static_cast<FlacFileDecoder*> (data);

        if (frame->header.channels != self.channels || frame->header.bits_per_sample != self.bitsPerSample)
        {
            self.damaged = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        const auto n = frame->header.blocksize;

        for (unsigned c = 0; c < self.channels; ++c)
        {
            auto& target = self.pending[c];
            const auto start = target.size();
            target.resize (start + n);

            for (unsigned i = 0; i < n; ++i)
                target[start + i] = (float) buffer[c][i] * self.gain;
        }

        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
    {
        auto& self = *static_cast<FlacFileDecoder*> (data);

        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        const auto& info = metadata->data.stream_info;
        self.channels = info.channels;
        self.bitsPerSample = info.bits_per_sample;
        self.sampleRate = info.sample_rate;
        self.totalSamples = info.total_samples;

        // the codec holds one or two channels
        self.hasInfo = self.channels >= 1 && self.channels <= 2 && self.sampleRate > 0
                       && self.bitsPerSample >= 4 && self.bitsPerSample <= 32;

        if (self.bitsPerSample <= 16)
            self.gain = (float) (1 << (16 - (int) self.bitsPerSample)) / 32767.0f;
        else
            self.gain = (float) (1.0 / (double) (1LL << (self.bitsPerSample - 1)));
    }

    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    {
        static_cast<FlacFileDecoder*> (data)->damaged = true;
    }

    FLAC__StreamDecoder* decoder = nullptr;
    std::vector<float> pending[2];
    size_t readPosition = 0;
    juce::int64 decoded = 0;
    unsigned channels = 0, bitsPerSample = 0, sampleRate = 0;
    juce::uint64 totalSamples = 0;
    float gain = 1.0f;
    bool hasInfo = false, opened = false, damaged = false, ended = false;
};

} // namespace

/** The state of one extractArchive call. */
struct ZorcArchiver::Extraction
{
    ZorcArchiver& owner;
    const ExtractionRequest& request;
    std::unique_ptr<juce::InputStream> in;
    int part = 1;
    int numParts = 1;
    std::vector<float> buffer;
    bool writeFailed = false; // the last copy failed on its destination, not on the archive
    std::vector<char> copyBuffer;
    OrvaLosslessAudioFormat format {}; // its block offset table (4 MiB) serves every entry

    // Relaxed atomic stores: another thread may read them for a progress bar.
    static void set (double* progress, double value) noexcept
    {
        if (progress != nullptr)
            __atomic_store (progress, &value, __ATOMIC_RELAXED);
    }

    void updatePartProgress()
    {
        const auto length = in != nullptr ? in->getTotalLength() : 0;
        const double partProgress = length > 0 ? (double) in->getPosition() / (double) length : 0.0;
        set (request.partProgress, partProgress);
        set (request.totalProgress, partProgress / numParts + (double) (part - 1) / numParts);
    }

    bool openNextPart()
    {
        in.reset();
        ++part;
        in = openPart (owner.getNextPartFile (request.sourceFile, part));
        return in != nullptr;
    }

    /** Flag 6, the length, flag 7; the length must fit in what is left of the part. */
    bool readPieceLength (juce::int64& length)
    {
        if (! owner.expectFlag (in.get(), BeginMonolithLength))
            return false;

        length = in->readInt64();
        return owner.expectFlag (in.get(), EndMonolithLength) && length >= 0 && length <= remainingBytes (*in);
    }

    /** Copies (or, with a null destination, passes over) length bytes of the archive. */
    bool copyBytes (juce::int64 length, juce::OutputStream* destination)
    {
        constexpr int chunk = 1 << 20;

        // as large as the largest piece so far, up to the chunk
        if (copyBuffer.size() < (size_t) juce::jmin ((juce::int64) chunk, length))
            copyBuffer.resize ((size_t) juce::jmin ((juce::int64) chunk, length));

        auto* data = copyBuffer.data();

        while (length > 0)
        {
            if (owner.shouldExit())
                return false;

            const auto n = (int) juce::jmin ((juce::int64) chunk, length);

            if (in->read (data, n) != n)
                return false;

            if (destination != nullptr && ! destination->write (data, (size_t) n))
            {
                writeFailed = true;
                return false;
            }

            length -= n;
            updatePartProgress();
        }

        return true;
    }

    /** Reads every piece of an entry's data, following its continuations into
        later parts, into destination (or over it, with a null destination). */
    bool readEntryData (juce::OutputStream* destination, bool& cancelled)
    {
        juce::int64 length = 0;

        if (! readPieceLength (length))
            return false;

        if (destination != nullptr)
            owner.status ("Creating temp file");

        if (! owner.expectFlag (in.get(), BeginMonolith))
            return false;

        if (! copyBytes (length, destination))
        {
            cancelled = owner.shouldExit();
            return false;
        }

        for (;;)
        {
            // a damaged or cut archive has neither flag here
            const auto next = owner.readFlag (*in);

            if (next == EndMonolith)
                break;

            if (next != SplitMonolith)
                return false;

            if (! openNextPart() || ! readPieceLength (length))
                return false;

            if (owner.shouldExit())
            {
                cancelled = true;
                return false;
            }

            if (! owner.expectFlag (in.get(), ResumeMonolith))
                return false;

            if (! copyBytes (length, destination))
            {
                cancelled = owner.shouldExit();
                return false;
            }
        }

        return true;
    }

    bool extractHeader()
    {
        owner.detail ("    Read Header file");
        const auto length = in->readInt64();
        owner.detail (juce::String (length) + " bytes");

        if (length < 0 || length > remainingBytes (*in))
            return owner.error ("Read error");

        const auto target = resolveEntryName (request.targetDirectory, "header.dat");

        if (target == juce::File())
            return owner.error ("Refused to write header.dat: it would land outside the target folder");

        orva::WholeFileWriter out (target);

        if (out.getResult().failed())
            return owner.error (writeError ("header.dat", out.getResult()));

        if (! copyBytes (length, &out.getStream()))
            return owner.shouldExit() ? false : owner.error (writeFailed ? writeError ("header.dat", out.getResult()) : juce::String ("Read error"));

        if (! owner.expectFlag (in.get(), EndHeader))
            return owner.error ("Read error");

        if (auto written = out.commit(); written.failed())
            return owner.error (writeError ("header.dat", written));

        return true;
    }

    bool skipEntry()
    {
        owner.detail ("  Skipping File ");
        bool cancelled = false;

        if (! readEntryData (nullptr, cancelled))
            return cancelled ? false : owner.error ("Read error");

        return true;
    }

    bool extractEntry (const juce::String& name, const juce::File& target)
    {
        owner.detail ("  Overwriting File ");

        if (! target.getParentDirectory().isDirectory() && ! target.getParentDirectory().createDirectory())
            return owner.error ("File write error for " + target.getFileName());

        // A scratch file beside the target, never committed: gone with the writer.
        const juce::String flacName ("TmpFlac.flac");
        orva::WholeFileWriter flac (target.getSiblingFile (flacName));

        if (flac.getResult().failed())
            return owner.error (writeError (flacName, flac.getResult()));

        {
            bool cancelled = false;

            if (! readEntryData (&flac.getStream(), cancelled))
                return cancelled ? false : owner.error (writeFailed ? writeError (flacName, flac.getResult()) : juce::String ("Read error"));

            if (owner.shouldExit())
                return false;

            if (! flac.flush())
                return owner.error (writeError (flacName, flac.getResult()));
        }

        const auto flacFile = flac.getTemporaryFile();
        FlacFileDecoder decoder (flacFile);

        if (! decoder.openedOk())
            return owner.error ("Damaged sample data in " + name);

        const auto numChannels = decoder.getNumChannels();
        const auto length = decoder.getDeclaredLength();

        owner.detail ("    Samplerate: " + juce::String (decoder.getSampleRate(), 1));
        owner.detail ("    Channels: " + juce::String (numChannels));
        owner.detail ("    Length: " + juce::String (length));

        // The codec file is written beside the target and replaces it only once complete.
        orva::WholeFileWriter codecFile (target);

        if (codecFile.getResult().failed())
            return owner.error (flushError (target.getFileName(), codecFile.getResult()));

        auto* stream = codecFile.createUnownedStream().release();

        std::unique_ptr<OrvaLosslessAudioFormatWriter> writer (dynamic_cast<OrvaLosslessAudioFormatWriter*> (
            format.createWriterFor (stream, decoder.getSampleRate(), (unsigned int) numChannels, 5, {}, 5)));

        if (writer == nullptr)
            return owner.error ("File write error: Flushing file " + target.getFileName());

        owner.status ("Decompressing " + name);

        if (owner.shouldExit())
            return false;

        // The declared length only sizes a reservation, and no more than the
        // compressed data could plausibly hold.
        const auto plausibleFrames = flacFile.getSize() * 4 / numChannels;
        writer->preallocateMemory (juce::jmin (length, plausibleFrames), numChannels);
        writer->setOptions (EncoderOptions());

        // A short sample needs no block of the full size; a declared length
        // that is too short only costs more blocks. Whole encoder blocks, so
        // the file comes out the same whatever the block.
        static_assert (minBlockFrames % BlockEncoder::blockSize == 0 && blockFrames % BlockEncoder::blockSize == 0);
        const auto declared = juce::jlimit ((juce::int64) minBlockFrames, (juce::int64) blockFrames, length);
        const auto frames = (int) ((declared + BlockEncoder::blockSize - 1) / BlockEncoder::blockSize * BlockEncoder::blockSize);
        buffer.resize ((size_t) numChannels * (size_t) frames);
        float* channels[2] = { buffer.data(), numChannels > 1 ? buffer.data() + frames : nullptr };
        juce::int64 offset = 0;

        for (;;)
        {
            if (owner.shouldExit())
                return false;

            const int n = decoder.read (channels, frames);

            if (decoder.isDamaged())
                return owner.error ("Damaged sample data in " + name);

            if (n == 0)
                break;

            const float* toWrite[2] = { channels[0], channels[1] };

            if (! writer->write (reinterpret_cast<const int**> (toWrite), n))
                return owner.error (writeError (target.getFileName(), codecFile.getResult()));

            offset += n;
            set (request.fileProgress, length > 0 ? juce::jmin (1.0, (double) offset / (double) length) : 0.0);

            if (n < frames)
                break;
        }

        if (! decoder.finish())
            return owner.error ("Damaged sample data in " + name);

        if (! writer->flush())
            return owner.error (flushError (target.getFileName(), codecFile.getResult()));

        if (owner.shouldExit())
            return false;

        writer.reset();

        if (auto written = codecFile.commit(); written.failed())
            return owner.error (flushError (target.getFileName(), written));

        set (request.fileProgress, 1.0);
        return true;
    }

    bool entry()
    {
        juce::String name;

        const auto nameRead = readText (*in, maxNameBytes, name);

        if (nameRead == TextRead::notUtf8)
            return owner.error ("Refused an archive entry: its name is not valid UTF-8");

        if (nameRead != TextRead::ok || ! owner.expectFlag (in.get(), EndName))
            return owner.error ("Read error");

        owner.detail ("  Reading Monolith " + name);
        owner.status ("Extracting " + name);
        updatePartProgress();
        set (request.fileProgress, 0.0);

        juce::String timeText;

        if (! owner.expectFlag (in.get(), BeginTime) || readText (*in, maxTimeBytes, timeText) != TextRead::ok
            || ! owner.expectFlag (in.get(), EndTime))
            return owner.error ("Read error");

        const auto archiveTime = juce::Time::fromISO8601 (timeText);

        if (owner.shouldExit())
            return false;

        // Each folder level is created with a call that reads the whole path
        // again: a name nesting thousands of levels cost the square of that.
        // No sample set nests anywhere near the limit.
        int levels = 0;

        for (auto* c = name.toRawUTF8(); *c != 0; ++c)
            levels += (*c == '/' || *c == '\\') ? 1 : 0;

        if (levels > maxNameDepth)
            return owner.error ("Refused the archive entry \"" + name + "\": its folders nest too deep (more than "
                                + juce::String (maxNameDepth) + " levels)");

        const auto target = resolveEntryName (request.targetDirectory, name);

        if (target == juce::File())
            return owner.error ("Refused the archive entry \"" + name + "\": it would be written outside the target folder");

        // An existing file is replaced only once its successor is complete.
        bool replace = true;

        if (target.existsAsFile())
        {
            if (request.overwriteMode == LeaveExistingFiles)
                replace = false;
            else if (request.overwriteMode == OverwriteIfNewer)
                replace = archiveTime.toMilliseconds() > target.getLastModificationTime().toMilliseconds();
        }

        if (owner.shouldExit())
            return false;

        if (! (replace ? extractEntry (name, target) : skipEntry()))
            return false;

        owner.currentFlag = owner.readFlag (*in);
        return true;
    }

    bool run()
    {
        const auto& target = request.targetDirectory;

        if (! target.isDirectory() && ! target.createDirectory())
            owner.status ("Can't create target directory");

        while (partFile (request.sourceFile, numParts + 1).existsAsFile())
            ++numParts;

        in = openPart (request.sourceFile);
        juce::String metadata;

        if (! owner.expectFlag (in.get(), BeginMetadata) || readText (*in, maxMetadataBytes, metadata) != TextRead::ok
            || ! owner.expectFlag (in.get(), EndMetadata))
            return owner.error ("Read error");

        owner.detail (metadata);
        owner.currentFlag = owner.readFlag (*in);

        if (owner.currentFlag == BeginHeader)
        {
            if (! extractHeader())
                return false;

            owner.currentFlag = owner.readFlag (*in);
        }

        while (owner.currentFlag == BeginName)
            if (! entry())
                return false;

        // anything but the end flag here is a damaged or cut archive
        if (owner.currentFlag != EndOfArchive)
            return owner.error ("Read error");

        set (request.fileProgress, 1.0);
        set (request.partProgress, 1.0);
        set (request.totalProgress, 1.0);
        return true;
    }
};

ZorcArchiver::ZorcArchiver (Listener* l, juce::Thread* t) noexcept
    : listener (l), thread (t)
{
}

bool ZorcArchiver::extractArchive (const ExtractionRequest& request)
{
    auto* const previousThread = thread;

    if (thread == nullptr)
        thread = juce::Thread::getCurrentThread();

    bool ok = false;

    {
        Extraction extraction { *this, request, {}, 1, 1, {}, false, {}, {} };
        ok = extraction.run();
    }

    thread = previousThread;
    return ok;
}

bool ZorcArchiver::shouldExit() const noexcept
{
    return thread != nullptr && thread->threadShouldExit();
}

void ZorcArchiver::status (const juce::String& text)
{
    if (listener != nullptr)
        listener->reportStatus (text);
}

void ZorcArchiver::detail (const juce::String& text)
{
    if (listener != nullptr)
        listener->reportDetail (text);
}

bool ZorcArchiver::error (const juce::String& text)
{
    if (listener != nullptr)
        listener->reportError (text);

    return false;
}

juce::String ZorcArchiver::getFlagName (int32_t flag)
{
    static const char* const names[] = { "BeginMetadata", "EndMetadata", "BeginName", "EndName", "BeginTime",
                                         "EndTime", "BeginMonolithLength", "EndMonolithLength", "BeginMonolith",
                                         "EndMonolith", "SplitMonolith", "ResumeMonolith", "EndOfArchive" };

    return flag >= 0 && flag < (int32_t) std::size (names) ? juce::String (names[flag]) : juce::String ("Undefined");
}

int32_t ZorcArchiver::readFlag (juce::InputStream& input)
{
    const auto flag = (int32_t) input.readInt();
    detail ("    R " + getFlagName (flag));
    return flag;
}

bool ZorcArchiver::expectFlag (juce::InputStream* input, Flag expected)
{
    detail ("    R " + getFlagName (expected));
    return input != nullptr && (int32_t) input->readInt() == (int32_t) expected;
}

juce::File ZorcArchiver::getNextPartFile (const juce::File& firstFile, int partNumber)
{
    const auto f = partFile (firstFile, partNumber);
    detail ("New Part " + f.getFileName());
    return f;
}

juce::var ZorcArchiver::readMetadata (const juce::File& archive)
{
    auto in = openPart (archive);

    if (in == nullptr || readFlag (*in) != BeginMetadata)
        return {};

    juce::String text;

    if (readText (*in, maxMetadataBytes, text) != TextRead::ok)
        return {};

    auto parsed = orva::BoundedParsing::parseJson (text, { (size_t) maxMetadataBytes, maxMetadataDepth });

    if (parsed.error.isNotEmpty())
    {
        error ("The metadata of " + archive.getFileName() + " can't be read: " + parsed.error);
        return {};
    }

    if (readFlag (*in) != EndMetadata)
        return {};

    return parsed.value;
}

juce::String ZorcArchiver::readLeadingText (const juce::File& file)
{
    auto in = openPart (file);
    return in != nullptr ? in->readString() : juce::String();
}

juce::File ZorcArchiver::resolveEntryName (const juce::File& targetDirectory, const juce::String& name)
{
    if (targetDirectory == juce::File() || name.isEmpty() || ! orva::BoundedParsing::isValidUtf8 (name)
        || name.startsWithChar ('/') || name.startsWithChar ('\\') || (name.length() >= 2 && name[1] == ':'))
        return {};

    juce::StringArray parts;
    parts.addTokens (name, "/\\", "");

    // getChildFile reads "~" and "~user" as home folders, a root or drive as
    // an absolute path and dots as moves: such parts are refused.
    for (const auto& p : parts)
        if (p.isEmpty() || p == "." || p == ".." || p.containsChar (0) || p.startsWithChar ('~')
            || juce::File::isAbsolutePath (p))
            return {};

    // The path grows by one level a part, each level checked as it is added:
    // the framework's file functions would read the whole path again for
    // every part, which made a name of many short parts cost the square of
    // its length. A level that is a link is refused; below a level that
    // doesn't exist nothing exists, and the check stops there.
    const auto separator = (char) juce::File::getSeparatorChar();
    auto path = targetDirectory.getFullPathName().toStdString();
    bool levelsExist = true;

    for (const auto& p : parts)
    {
        if (path.empty() || path.back() != separator)
            path += separator;

        path += p.toStdString();

        if (levelsExist)
        {
            std::error_code ec;
            const auto status = std::filesystem::symlink_status (path, ec);

            if (std::filesystem::is_symlink (status))
                return {};

            levelsExist = ! ec && std::filesystem::exists (status);
        }
    }

    // Each part is one level below the last, so the result lies below
    // targetDirectory: the framework keeps the path as it was put together.
    const auto text = juce::String::fromUTF8 (path.data(), (int) path.size());
    const juce::File result (text);
    return result.getFullPathName() == text ? result : juce::File();
}

} // namespace zorc
