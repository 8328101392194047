/*
 * Encodes float audio into a buffered codec file. write appends encoded blocks to internalBuffer
 * while the encoder notes their offsets in the shared table; finalise then sends the header with
 * those offsets, followed by the buffered bytes, to the destination. preallocateMemory is meant to
 * come before the first write, since it can move buffering to a scratch file only while nothing is
 * buffered. Once finalise succeeds the buffer is gone, and further writes return false.
 */
#include "engine/codec/OrvaLosslessAudioFormatWriter.h"

#include "engine/codec/CodecFileHeader.h"
#include "engine/core/services/WholeFileWriter.h"

namespace zorc {

OrvaLosslessAudioFormatWriter::OrvaLosslessAudioFormatWriter (int mode, juce::OutputStream* destination, double rate,
                                                              int channels, uint32_t* table, uint32_t tableSize)
    : juce::AudioFormatWriter (destination, "ZORC", rate, (unsigned int) channels, 16),
      internalBuffer (std::make_unique<juce::MemoryOutputStream> (256)),
      offsetTable (table),
      offsetTableSize (table != nullptr ? tableSize : 0),
      encodeMode (mode)
{
    usesFloatingPointData = true;
    encoder.setOptions (options);
}

OrvaLosslessAudioFormatWriter::~OrvaLosslessAudioFormatWriter()
{
    // This has to happen here, because the base class deletes the output stream after this
    // destructor. finalised starts out true, so a writer that was never given data leaves the
    // destination untouched.
    if (! finalised)
        finalise();
}

void OrvaLosslessAudioFormatWriter::setOptions (const EncoderOptions& newOptions) noexcept
{
    options = newOptions;
    encoder.setOptions (newOptions);
}

void OrvaLosslessAudioFormatWriter::preallocateMemory (juce::int64 numSamples, int channels)
{
    // The cast fails once a scratch file is in use, so a later call changes nothing.
    auto* memory = dynamic_cast<juce::MemoryOutputStream*> (internalBuffer.get());

    if (memory == nullptr)
        return;

    const auto expected = numSamples * channels * 4;

    if (expected >= temporaryFileThreshold)
    {
        // with a destination that is no file the memory buffer stays in use
        if (const auto destinationFile = orva::WholeFileWriter::getTargetOf (*output); destinationFile != juce::File())
        {
            // never committed: a scratch file beside the destination, gone with the writer
            auto scratch = std::make_unique<orva::WholeFileWriter> (destinationFile.getSiblingFile (destinationFile.getFileName() + ".scratch"));

            // Bytes already held in memory would not be carried over, so the switch needs an empty
            // buffer.
            if (scratch->getResult().wasOk() && memory->getDataSize() == 0)
            {
                internalBuffer = scratch->createUnownedStream();
                scratchFile = std::move (scratch);
                usesTemporaryFile = true;
            }
        }

        return;
    }

    // One second of stereo at 48000 is 384000 bytes as float and reserves 128000.
    reservedBytes = expected / 3;
    memoryCapacity = juce::jmax (memoryCapacity, reservedBytes);
    memory->preallocate ((size_t) reservedBytes);
}

bool OrvaLosslessAudioFormatWriter::write (const int** samplesToWrite, int numSamples)
{
    if (internalBuffer == nullptr || samplesToWrite == nullptr || samplesToWrite[0] == nullptr)
        return false;

    finalised = false;

    const float* chans[2] = { reinterpret_cast<const float*> (samplesToWrite[0]), nullptr };

    // A stereo writer given no right channel encodes the left one twice.
    if (numChannels == 2)
        chans[1] = samplesToWrite[1] != nullptr ? reinterpret_cast<const float*> (samplesToWrite[1]) : chans[0];

    // The memory buffer grows in large steps: a buffer that grows by a little
    // at a time is copied over and over where realloc can't grow in place.
    if (auto* memory = dynamic_cast<juce::MemoryOutputStream*> (internalBuffer.get()))
    {
        // Room for this write at its full float size plus 4096 bytes, on top of what is already
        // buffered.
        const auto needed = (juce::int64) memory->getDataSize() + (juce::int64) numSamples * numChannels * 4 + 4096;

        if (needed > memoryCapacity)
        {
            constexpr juce::int64 maxStep = 64 * 1024 * 1024;
            // Capacity doubles up to 64 MiB and then grows by 64 MiB at a time: 10 MiB becomes 20,
            // 100 MiB becomes 164, unless this write needs more.
            memoryCapacity = juce::jmax (needed, memoryCapacity + juce::jmin (memoryCapacity, maxStep));
            memory->preallocate ((size_t) memoryCapacity);
        }
    }

    const bool ok = encoder.encode (chans, (int) numChannels, numSamples, *internalBuffer, offsetTable, offsetTableSize);
    bytesBuffered = internalBuffer->getPosition();
    return ok;
}

bool OrvaLosslessAudioFormatWriter::flush()
{
    return finalised || finalise();
}

bool OrvaLosslessAudioFormatWriter::finalise()
{
    if (output == nullptr || internalBuffer == nullptr)
        return false;

    CodecFileHeader header (flagA, valueB, (uint8_t) numChannels, false, sampleRate, flagC, encoder.getNumBlocks());

    // Bounded by the table as well as the block count; without a table its size is 0 and no offset
    // is copied.
    for (uint32_t i = 0; i < encoder.getNumBlocks() && i < offsetTableSize; ++i)
        header.getBlockOffsets()[i] = offsetTable[i];

    if (! header.write (*output, encoder.nextCheckWord()))
        return false;

    bool copied = false;

    if (usesTemporaryFile)
    {
        // every byte of the scratch file, or the data is not complete
        if (scratchFile->flush() && scratchFile->getResult().wasOk())
        {
            juce::FileInputStream in (scratchFile->getTemporaryFile());

            if (in.openedOk() && in.getTotalLength() == bytesBuffered)
                copied = output->writeFromInputStream (in, -1) == in.getTotalLength();
        }
    }
    else if (auto* memory = dynamic_cast<juce::MemoryOutputStream*> (internalBuffer.get()))
    {
        // An empty buffer counts as copied, which leaves a file with just its header.
        copied = memory->getDataSize() == 0 || output->write (memory->getData(), memory->getDataSize());
    }

    if (! copied)
        return false;

    finalised = true;
    output->flush();
    // The stream writes into the scratch file, so it must go before scratchFile does.
    internalBuffer.reset();
    scratchFile.reset();
    return true;
}

} // namespace zorc
