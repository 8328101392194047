/*
 * Turns the codec into a framework audio format: extension checks, the reported rates, depths and
 * options, and factories for readers and writers. Both createMemoryMappedReader overloads meet in
 * the stream one, which parses the header through a temporary stream reader. Writers record block
 * offsets in the one table this object owns, so the object has to outlive them.
 */
#include "engine/codec/OrvaLosslessAudioFormat.h"

namespace zorc {

OrvaLosslessAudioFormat::OrvaLosslessAudioFormat()
    : juce::AudioFormat ("ZORC", juce::StringArray { ".zorc", ".ch1", ".ch2", ".ch3", ".ch4", ".ch5" })
{
}

OrvaLosslessAudioFormat::~OrvaLosslessAudioFormat() = default;

bool OrvaLosslessAudioFormat::canHandleFile (const juce::File& f)
{
    const auto extension = f.getFileExtension();

    if (extension == ".zorc")
        return true;

    return extension.contains ("ch");
}

juce::Array<int> OrvaLosslessAudioFormat::getPossibleSampleRates()
{
    return { 11025, 22050, 32000, 44100, 48000, 88200, 96000 };
}

juce::Array<int> OrvaLosslessAudioFormat::getPossibleBitDepths()
{
    return { 16 };
}

juce::StringArray OrvaLosslessAudioFormat::getQualityOptions()
{
    return { "EncodeMode" };
}

juce::AudioFormatReader* OrvaLosslessAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool)
{
    return new OrvaLosslessAudioFormatReader (sourceStream);
}

juce::MemoryMappedAudioFormatReader* OrvaLosslessAudioFormat::createMemoryMappedReader (juce::FileInputStream* fin)
{
    if (fin == nullptr)
        return nullptr;

    const auto file = fin->getFile();
    // This local reader owns fin and deletes it on return, so the caller must not touch fin
    // afterwards.
    OrvaLosslessAudioFormatReader details (fin);
    return new ZorcMemoryMappedAudioFormatReader (file, details);
}

juce::MemoryMappedAudioFormatReader* OrvaLosslessAudioFormat::createMemoryMappedReader (const juce::File& file)
{
    // A file that can't be opened yields a null stream, which the other overload answers with a
    // null reader.
    return createMemoryMappedReader (file.createInputStream().release());
}

juce::AudioFormatWriter* OrvaLosslessAudioFormat::createWriterFor (juce::OutputStream* stream, double rate,
                                                                   unsigned int numberOfChannels, int,
                                                                   const juce::StringPairArray& metadata, int)
{
    if (stream == nullptr || numberOfChannels < 1 || numberOfChannels > 2)
        return nullptr;

    const int mode = metadata.getValue ("EncodeMode", "Diff") == "Block" ? 0 : 2;

    // Allocated with the first writer: 2^20 entries of 4 bytes, 4 MiB.
    if (offsetTable == nullptr)
        offsetTable.calloc (offsetTableSize);

    return new OrvaLosslessAudioFormatWriter (mode, stream, rate, (int) numberOfChannels, offsetTable.get(), offsetTableSize);
}

} // namespace zorc
