#pragma once

#include "engine/codec/OrvaLosslessAudioFormatReader.h"
#include "engine/codec/OrvaLosslessAudioFormatWriter.h"
#include "engine/codec/ZorcMemoryMappedAudioFormatReader.h"

namespace zorc {

/** The engine's lossless codec as a framework audio format: claims ".zorc" and the
    monolith channel files, creates stream and memory-mapped readers and writers.

    The block offset table belongs to the format object and is shared by the writers
    it creates, so one format object serves one writer at a time: writers that run
    at the same time need separate format objects. Not for the audio thread.
*/
class OrvaLosslessAudioFormat : public juce::AudioFormat
{
public:
    static constexpr uint32_t offsetTableSize = 1u << 20;

    OrvaLosslessAudioFormat();
    ~OrvaLosslessAudioFormat() override;

    /** ".zorc" exactly, or any extension containing "ch" (both case-sensitive). */
    bool canHandleFile (const juce::File& fileToTest) override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }
    juce::StringArray getQualityOptions() override;

    /** A stream reader over the stream; never fails. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    /** Takes over and deletes the stream; the reader maps the stream's file. */
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream* fin) override;
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File& file) override;

    using juce::AudioFormat::createWriterFor;

    /** A writer over the stream; "EncodeMode" "Block" gives mode 0, anything else 2. Null only for channel counts other than 1 or 2. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues, int qualityOptionIndex) override;

private:
    /** Zeroed once, by calloc: its pages are only touched as writers reach
        them, and a writer reads back only the offsets it wrote. */
    juce::HeapBlock<uint32_t> offsetTable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaLosslessAudioFormat)
};

} // namespace zorc
