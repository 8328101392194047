#include "engine/files/PoolMetadata.h"

#include <limits>

namespace orva
{

namespace
{

// The object of the additional data, created when it doesn't hold one.
juce::DynamicObject& getOrCreateObject (juce::var* additionalData)
{
    if (auto* object = additionalData->getDynamicObject())
        return *object;

    auto* object = new juce::DynamicObject();
    *additionalData = juce::var (object);
    return *object;
}

int clampToLength (const juce::String& text, int length)
{
    return juce::jlimit (0, length, text.getIntValue());
}

void fillWavLoop (const juce::StringPairArray& values, int length, juce::DynamicObject& object)
{
    const auto start = clampToLength (values.getValue ("Loop0Start", {}), length);
    const auto end = clampToLength (values.getValue ("Loop0End", {}), length);

    object.setProperty ("LoopStart", start);
    object.setProperty ("LoopEnd", end);
    object.setProperty ("LoopEnabled", start != end && end != 0);
}

void fillAiffLoop (const juce::StringPairArray& values, int length, juce::DynamicObject& object)
{
    const auto loopType = values.getValue ("Loop0Type", {});
    object.setProperty ("LoopEnabled", loopType.isEmpty() || loopType == "0");

    const auto startId = values.getValue ("Loop0StartIdentifier", "-1").getIntValue();
    const auto endId = values.getValue ("Loop0EndIdentifier", "-1").getIntValue();
    const auto numCues = values.getValue ("NumCuePoints", "0").getIntValue();

    for (int i = 0; i < numCues; ++i)
    {
        const auto id = values.getValue ("CueLabel" + juce::String (i) + "Identifier", "-2").getIntValue();
        const auto offset = values.getValue ("Cue" + juce::String (i) + "Offset", {});

        if (id == startId)
            object.setProperty ("LoopStart", clampToLength (offset, length));
        else if (id == endId)
            object.setProperty ("LoopEnd", clampToLength (offset, length));
    }

    if ((int) object.getProperty ("LoopStart") == (int) object.getProperty ("LoopEnd"))
        object.setProperty ("LoopEnabled", false);
}

juce::String sizeText (int width, int height)
{
    return juce::String (width) + " px x " + juce::String (height) + " px";
}

} // namespace

void fillMetadata (const juce::AudioFormatReader& reader, juce::var* additionalData)
{
    auto& object = getOrCreateObject (additionalData);

    object.setProperty ("SampleRate", reader.sampleRate);
    object.setProperty ("LoopEnabled", false);
    object.setProperty ("LoopStart", 0);
    object.setProperty ("LoopEnd", 0);

    const auto length = (int) juce::jlimit ((juce::int64) 0,
                                            (juce::int64) std::numeric_limits<int>::max(),
                                            reader.lengthInSamples);

    const auto& values = reader.metadataValues;
    const auto format = values.getValue ("MetaDataSource", {});

    if (format == "WAV")
        fillWavLoop (values, length, object);
    else if (format == "AIFF")
        fillAiffLoop (values, length, object);
}

void fillMetadata (const juce::Image& image, juce::var* additionalData)
{
    auto& object = getOrCreateObject (additionalData);

    const auto width = image.isValid() ? image.getWidth() : 0;
    const auto height = image.isValid() ? image.getHeight() : 0;

    object.setProperty ("Size", sizeText (width, height));

    if (width % 2 == 0 && height % 2 == 0)
        object.setProperty ("Non-retina size: ", sizeText (width / 2, height / 2));
}

void fillMetadata (const juce::ValueTree& sampleMap, juce::var* additionalData)
{
    auto& object = getOrCreateObject (additionalData);

    object.setProperty ("ID", sampleMap.getProperty ("ID"));
    object.setProperty ("Round Robin Groups", sampleMap.getProperty ("RRGroupAmount"));
    object.setProperty ("Sample Mode", (int) sampleMap.getProperty ("SaveMode") == 2 ? "Monolith" : "Single files");
    object.setProperty ("Mic Positions", sampleMap.getProperty ("MicPositions"));
    object.setProperty ("Samples", sampleMap.getNumChildren());
}

void fillMetadata (const SharedFileReference<juce::MidiFile>& midi, juce::var* additionalData)
{
    auto& object = getOrCreateObject (additionalData);
    object.setProperty ("ID", midi.getId());
}

void fillMetadata (const SharedFileReference<juce::String>&, juce::var* additionalData)
{
    *additionalData = juce::var (new juce::DynamicObject());
}

FileHandlerBase::SubDirectories getSubDirectoryType (const juce::AudioBuffer<float>&) { return FileHandlerBase::AudioFiles; }
FileHandlerBase::SubDirectories getSubDirectoryType (const juce::Image&) { return FileHandlerBase::Images; }
FileHandlerBase::SubDirectories getSubDirectoryType (const juce::ValueTree&) { return FileHandlerBase::SampleMaps; }
FileHandlerBase::SubDirectories getSubDirectoryType (const SharedFileReference<juce::MidiFile>&) { return FileHandlerBase::MidiFiles; }
FileHandlerBase::SubDirectories getSubDirectoryType (const SharedFileReference<juce::String>&) { return FileHandlerBase::AdditionalSourceCode; }

juce::int64 getDataSize (const juce::AudioBuffer<float>* data)
{
    if (data == nullptr)
        return 0;

    return (juce::int64) data->getNumChannels() * (juce::int64) data->getNumSamples() * 4;
}

juce::int64 getDataSize (const juce::Image* data)
{
    if (data == nullptr || ! data->isValid())
        return 0;

    return (juce::int64) data->getWidth() * (juce::int64) data->getHeight() * 4;
}

juce::int64 getDataSize (const juce::ValueTree* data)
{
    return data != nullptr ? (juce::int64) data->getNumChildren() : 0;
}

juce::int64 getDataSize (const SharedFileReference<juce::MidiFile>* data)
{
    return data != nullptr ? (juce::int64) juce::jmax (0, getMidiFileLengthInSixteenths (data->getData())) : 0;
}

juce::int64 getDataSize (const SharedFileReference<juce::String>* data)
{
    return data != nullptr ? (juce::int64) data->getData().length() : 0;
}

int getMidiFileLengthInSixteenths (const juce::MidiFile& file)
{
    double last = 0.0;

    for (int i = 0; i < file.getNumTracks(); ++i)
        last = juce::jmax (last, file.getTrack (i)->getEndTime());

    auto ticksPerQuarter = (int) file.getTimeFormat();

    if (ticksPerQuarter <= 0)
        ticksPerQuarter = 96;

    const auto ticks = (juce::int64) juce::jlimit (0.0, (double) std::numeric_limits<int>::max(), last);
    return (int) (ticks * 4 / ticksPerQuarter);
}

juce::Image createMissingImagePlaceholder (int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};

    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);

    g.fillAll (juce::Colour (0xFF808080));
    g.setColour (juce::Colour (0xFF000000));
    g.drawRect (0, 0, width, height, 1);
    g.setFont (juce::Font (14.0f));
    g.drawText ("Missing", juce::Rectangle<int> (1, 1, width - 2, height - 2), juce::Justification::centred, true);

    return image;
}

} // namespace orva
