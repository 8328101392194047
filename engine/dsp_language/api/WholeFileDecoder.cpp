/*
 * Loads an audio file into memory, decodes it in one go and times the decoding. The checks go from
 * cheap to costly (existence, file size, then the header's channels and length), so a file they
 * refuse throws before the sample buffer is allocated.
 */
#include "engine/dsp_language/api/WholeFileDecoder.h"

namespace zorc
{

juce::AudioSampleBuffer decodeWholeFile (const juce::File& file, double& speed)
{
    if (! file.existsAsFile())
        throw juce::String ("File " + file.getFullPathName() + " does not exist");

    const auto cantOpen = "File " + file.getFileName() + " can not be opened";
    const auto tooLarge = "File " + file.getFileName() + " is too large";

    if (file.getSize() > maxWholeFileBytes)
        throw tooLarge;

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        throw cantOpen;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // The stream reads data's bytes in place (false: no copy), so data is declared first and
    // outlives the reader.
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, false)));

    if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > 64 || reader->lengthInSamples < 0)
        throw cantOpen;

    // The header's claims are limited before anything is allocated for them.
    if (reader->lengthInSamples * (juce::int64) reader->numChannels > maxWholeFileSamples)
        throw tooLarge;

    const auto numSamples = (int) reader->lengthInSamples;
    juce::AudioSampleBuffer buffer ((int) reader->numChannels, numSamples);
    buffer.clear();

    const auto start = juce::Time::getMillisecondCounterHiRes();

    if (! reader->read (&buffer, 0, numSamples, 0, true, true))
        throw cantOpen;

    // The floor of one microsecond keeps the division finite. One second of audio decoded in 10 ms
    // gives 1.0 / 0.01 = 100; a sample rate of zero gives 0.
    const auto seconds = juce::jmax (1.0e-6, (juce::Time::getMillisecondCounterHiRes() - start) * 0.001);
    const auto audioSeconds = reader->sampleRate > 0.0 ? (double) numSamples / reader->sampleRate : 0.0;
    speed = audioSeconds / seconds;

    juce::Logger::writeToLog ("PCM Decoding Performance: " + juce::String (speed, 1) + "x realtime");
    return buffer;
}

} // namespace zorc
