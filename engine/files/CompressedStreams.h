#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace zstd
{

/** Compresses everything written to it into one zstd frame in the target stream.

    Any thread, one at a time. A zstd error or a failed target write makes
    `write` return false and is kept in `getStatus`; nothing is thrown.
*/
class ZstdOutputStream : public juce::OutputStream
{
public:
    explicit ZstdOutputStream (std::unique_ptr<juce::OutputStream> target);

    /** Frees the context and flushes the target; the frame is only ended by `flush`. */
    ~ZstdOutputStream() override;

    /** Ends the frame; bytes written afterwards begin a new one. */
    void flush() override;
    bool setPosition (juce::int64) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

    /** ok, or the first failure met. */
    juce::Result getStatus() const { return status; }

private:
    struct State;
    std::unique_ptr<State> state;
    juce::Result status = juce::Result::ok();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZstdOutputStream)
};

/** Reads the decompressed content of the zstd frames in a source stream.

    Any thread, one at a time. Damaged or truncated data ends the stream early
    and is reported by `getStatus`; nothing is thrown. The decompressed length
    isn't known in advance, so `getTotalLength` is -1 and `getPosition` counts
    the decompressed bytes delivered.
*/
class ZstdInputStream : public juce::InputStream
{
public:
    explicit ZstdInputStream (std::unique_ptr<juce::InputStream> source);
    ~ZstdInputStream() override;

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64) override;

    /** ok, or what went wrong with the data. */
    juce::Result getStatus() const { return status; }

private:
    struct State;
    std::unique_ptr<State> state;
    juce::Result status = juce::Result::ok();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZstdInputStream)
};

} // namespace zstd
