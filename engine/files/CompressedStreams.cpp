/*
 * Passes data through zstd in fixed-size buffers, in one direction per class. Written bytes go
 * from a staging buffer through the compression context into an output buffer and on to the
 * target; read bytes come from the source through a compressed and a decompressed buffer to the
 * caller. Each stream keeps its context and buffers in a State that lasts from construction to
 * destruction. Errors raised by a zstd step are caught inside write, flush or read and become the
 * status. A writer has to call flush before destruction, because that call ends the frame.
 */
#include "engine/files/CompressedStreams.h"

#include "engine/files/ZCompressor.h"

#include <zstd.h>

#include <cstring>

namespace zstd
{

struct ZstdOutputStream::State
{
    explicit State (std::unique_ptr<juce::OutputStream> t)
        : outputBuffer (ZSTD_CStreamOutSize()),
          stagingBuffer (ZSTD_CStreamInSize()),
          target (std::move (t)),
          context (ZSTD_createCCtx())
    {
        // ZSTD_outBuffer holds the memory, its size and the fill position. Only pos changes later,
        // as the same buffer is reused for each step.
        output = { outputBuffer.getData(), outputBuffer.getSize(), 0 };
        ZSTD_CCtx_setParameter (context, ZSTD_c_compressionLevel, ZSTD_CLEVEL_DEFAULT);
    }

    ~State() { ZSTD_freeCCtx (context); }

    /** Writes what the last zstd step produced and gives the next step the whole buffer. */
    bool writeOutput()
    {
        // With nothing produced, the target isn't called and the result counts as success.
        const auto ok = output.pos == 0 || target->write (outputBuffer.getData(), output.pos);
        output.pos = 0;
        return ok;
    }

    /** Runs a step that may leave bytes inside zstd until it reports none are left. */
    template <typename Step>
    bool drain (Step&& step)
    {
        // Example: if the step returns 500, its output is written and the step runs again; once it
        // returns 0, that last output is written too and the loop ends. Writing comes before the
        // check for 0, since the final step can also produce bytes.
        for (;;)
        {
            const auto remaining = step();
            throwIfError (remaining);

            if (! writeOutput())
                return false;

            if (remaining == 0)
                return true;
        }
    }

    juce::MemoryBlock outputBuffer, stagingBuffer;
    ZSTD_inBuffer input {};
    ZSTD_outBuffer output {};
    std::unique_ptr<juce::OutputStream> target;
    ZSTD_CCtx* context;
    // True from the start, so a flush without any earlier write still ends a frame, which is then
    // empty.
    bool frameOpen = true;
};

ZstdOutputStream::ZstdOutputStream (std::unique_ptr<juce::OutputStream> target)
    : state (std::make_unique<State> (std::move (target)))
{
}

ZstdOutputStream::~ZstdOutputStream()
{
    // The context goes before the target's last flush, so nothing more can be compressed here. The
    // pointer is cleared because State's destructor frees it again, and zstd accepts null there.
    ZSTD_freeCCtx (state->context);
    state->context = nullptr;
    state->target->flush();
}

void ZstdOutputStream::flush()
{
    // A second flush with no write between does nothing, so no extra empty frame is added. After a
    // failure the frame is left as it is.
    if (status.failed() || ! state->frameOpen)
        return;

    try
    {
        if (! state->drain ([&] { return ZSTD_endStream (state->context, &state->output); }))
            status = juce::Result::fail ("Writing to the target failed");
        else
            state->frameOpen = false;
    }
    catch (const juce::String& error)
    {
        status = juce::Result::fail (error);
    }

    // Reached after a failed end step as well, so the bytes the target already accepted are still
    // pushed out.
    state->target->flush();
}

bool ZstdOutputStream::setPosition (juce::int64)
{
    return false;
}

juce::int64 ZstdOutputStream::getPosition()
{
    // Counts in the target's terms, so this is a position in compressed data, not the number of
    // bytes passed to write.
    return state->target->getPosition();
}

bool ZstdOutputStream::write (const void* data, size_t numBytes)
{
    if (status.failed())
        return false;

    try
    {
        auto* source = static_cast<const char*> (data);
        // Set before any data goes in, so that the next flush ends the frame these bytes belong
        // to, including one begun after an earlier flush.
        state->frameOpen = true;

        // Writes larger than the staging buffer go through it in pieces.
        while (numBytes > 0)
        {
            // With a staging buffer of S bytes, a write of 2S + 10 bytes passes through as S, S
            // and 10.
            const auto chunk = juce::jmin (numBytes, state->stagingBuffer.getSize());
            std::memcpy (state->stagingBuffer.getData(), source, chunk);
            state->input = { state->stagingBuffer.getData(), chunk, 0 };

            // One step may take only part of the chunk when the output buffer fills up. Emptying
            // the output after each step gives zstd room to take the rest.
            while (state->input.pos < state->input.size)
            {
                throwIfError (ZSTD_compressStream (state->context, &state->output, &state->input));

                if (! state->writeOutput())
                {
                    status = juce::Result::fail ("Writing to the target failed");
                    return false;
                }
            }

            source += chunk;
            numBytes -= chunk;
        }

        // Pushes out what zstd still holds, so the target has all the data of this write when it
        // returns. The frame stays open, and later writes continue it.
        if (! state->drain ([&] { return ZSTD_flushStream (state->context, &state->output); }))
        {
            status = juce::Result::fail ("Writing to the target failed");
            return false;
        }
    }
    catch (const juce::String& error)
    {
        status = juce::Result::fail (error);
        return false;
    }

    return true;
}

//==============================================================================
struct ZstdInputStream::State
{
    explicit State (std::unique_ptr<juce::InputStream> s)
        : compressedBuffer (ZSTD_DStreamInSize()),
          decompressedBuffer (ZSTD_DStreamOutSize()),
          context (ZSTD_createDCtx()),
          source (std::move (s))
    {
        // Size 0 marks the input as used up, which makes the first read fetch from the source.
        input = { compressedBuffer.getData(), 0, 0 };
        output = { decompressedBuffer.getData(), decompressedBuffer.getSize(), 0 };

        // The frame header comes from outside: refuse windows far beyond what
        // our own frames use instead of allocating them.
        ZSTD_DCtx_setParameter (context, ZSTD_d_windowLogMax, 24);
    }

    ~State() { ZSTD_freeDCtx (context); }

    bool hasPendingOutput() const
    {
        // A full buffer means zstd may hold more for the next step.
        return delivered < output.pos || output.pos == output.size;
    }

    juce::MemoryBlock compressedBuffer, decompressedBuffer;
    ZSTD_DCtx* context;
    ZSTD_inBuffer input {};
    ZSTD_outBuffer output {};
    std::unique_ptr<juce::InputStream> source;

    size_t delivered = 0;       // bytes of the output buffer already handed out
    juce::int64 position = 0;   // decompressed bytes handed out in total
    bool frameOpen = false;
    bool failed = false;
};

ZstdInputStream::ZstdInputStream (std::unique_ptr<juce::InputStream> source)
    : state (std::make_unique<State> (std::move (source)))
{
}

ZstdInputStream::~ZstdInputStream()
{
    ZSTD_freeDCtx (state->context);
    state->context = nullptr;
}

juce::int64 ZstdInputStream::getTotalLength()
{
    return -1;
}

bool ZstdInputStream::isExhausted()
{
    auto& s = *state;
    // A failed stream counts as exhausted, so loops that read until the end stop. Otherwise the
    // decoded bytes, the fetched input and the source must all be used up.
    return s.failed || (! s.hasPendingOutput() && s.input.pos == s.input.size && s.source->isExhausted());
}

int ZstdInputStream::read (void* destBuffer, int maxBytesToRead)
{
    auto& s = *state;

    if (s.failed || maxBytesToRead <= 0)
        return 0;

    auto* dest = static_cast<char*> (destBuffer);
    int numRead = 0;

    try
    {
        while (numRead < maxBytesToRead)
        {
            // Decoded bytes left from an earlier call go out first. Example: for a request of 100
            // with 30 left, 30 are copied, the next step decodes more, and up to 70 of those
            // follow.
            if (s.delivered < s.output.pos)
            {
                const auto num = (int) juce::jmin ((size_t) (maxBytesToRead - numRead), s.output.pos - s.delivered);
                std::memcpy (dest + numRead, static_cast<char*> (s.decompressedBuffer.getData()) + s.delivered, (size_t) num);
                s.delivered += (size_t) num;
                numRead += num;
                continue;
            }

            // A completely filled output buffer can mean that zstd holds more decoded bytes, so
            // the next step runs before new input is fetched.
            const bool moreInsideZstd = s.output.pos == s.output.size;

            if (s.input.pos == s.input.size && ! moreInsideZstd)
            {
                const auto got = s.source->read (s.compressedBuffer.getData(), (int) s.compressedBuffer.getSize());

                // A read error of the source looks the same as its end here; frameOpen decides
                // whether that is reported as truncation.
                if (got <= 0)
                {
                    if (s.frameOpen)
                    {
                        s.failed = true;
                        status = juce::Result::fail ("Truncated frame");
                    }

                    break;
                }

                s.input = { s.compressedBuffer.getData(), (size_t) got, 0 };
            }

            // Reached only when delivered equals output.pos, so the buffer can be overwritten
            // without losing bytes.
            s.output.pos = 0;
            s.delivered = 0;

            const auto result = ZSTD_decompressStream (s.context, &s.output, &s.input);
            throwIfError (result);
            s.frameOpen = result != 0;
        }
    }
    catch (const juce::String& error)
    {
        s.failed = true;
        // Drops what the failed step left in the buffer. Bytes copied to the caller earlier in
        // this call remain valid and are still counted and returned below.
        s.output.pos = s.delivered = 0;
        status = juce::Result::fail (error);
    }

    s.position += numRead;
    return numRead;
}

juce::int64 ZstdInputStream::getPosition()
{
    return state->position;
}

bool ZstdInputStream::setPosition (juce::int64)
{
    // Decoding only runs forward, so every seek is refused, even one to the current position.
    return false;
}

} // namespace zstd
