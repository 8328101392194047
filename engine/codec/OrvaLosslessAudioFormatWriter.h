#pragma once

#include "engine/codec/BlockEncoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace orva { class WholeFileWriter; }

namespace zorc {

/** Writes a codec file from float audio. Each write is encoded at once into an
    internal buffer (memory, or a temporary file for very large writes); the header,
    whose block offsets are known only then, and the data reach the destination in
    one pass when the writer is flushed or destroyed.

    Every write but the last must hold a multiple of 4096 frames. One thread drives
    a writer (never the audio thread: it allocates and does file I/O).
*/
class OrvaLosslessAudioFormatWriter : public juce::AudioFormatWriter
{
public:
    /** Float data at or above this size goes through a temporary file. */
    static constexpr juce::int64 temporaryFileThreshold = 4831838211LL;

    OrvaLosslessAudioFormatWriter (int encodeMode, juce::OutputStream* destination, double sampleRate,
                                   int numChannels, uint32_t* offsetTable, uint32_t offsetTableSize);
    ~OrvaLosslessAudioFormatWriter() override;

    /** samplesToWrite holds float pointers. False when the data could not be encoded. */
    bool write (const int** samplesToWrite, int numSamples) override;

    /** Finalises unless already done; true when finalised. */
    bool flush() override;

    void setOptions (const EncoderOptions& newOptions) noexcept;

    /** Reserves a third of the float size in memory, or switches to a scratch file beside a
        destination that is a WholeFileWriter's stream. */
    void preallocateMemory (juce::int64 numSamples, int numChannels);

    bool isUsingTemporaryFile() const noexcept { return usesTemporaryFile; }
    juce::int64 getReservedBytes() const noexcept { return reservedBytes; }
    int getEncodeMode() const noexcept { return encodeMode; }

private:
    bool finalise();

    juce::int64 bytesBuffered = 0;
    juce::int64 reservedBytes = 0;
    juce::int64 memoryCapacity = 0;
    std::unique_ptr<orva::WholeFileWriter> scratchFile; // declared before the stream into it, which goes first
    std::unique_ptr<juce::OutputStream> internalBuffer;
    bool finalised = true;
    bool usesTemporaryFile = false;
    uint32_t* offsetTable = nullptr;
    uint32_t offsetTableSize = 0;
    BlockEncoder encoder;
    int encodeMode = 2;
    EncoderOptions options;
    bool flagA = false, flagC = true;
    uint8_t valueB = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaLosslessAudioFormatWriter)
};

} // namespace zorc
