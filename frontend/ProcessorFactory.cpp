#include "frontend/ProcessorFactory.h"

#include "content/OvInstrumentData.h"
#include "files/ZCompressor.h"
#include "frontend/FrontendProcessor.h"
#include "ov_core/processors/ProcessorIterator.h"
#include "sampler/ModulatorSampler.h"

namespace orva {

namespace {

juce::InputStream* createStream (const char* data, int size)
{
    return new juce::MemoryInputStream (data, (size_t) size, false);
}

template <typename Provider>
juce::ValueTree expandEmbedded (int type)
{
    std::unique_ptr<juce::InputStream> stream (getEmbeddedData (type));
    juce::MemoryBlock block;
    stream->readIntoMemoryBlock (block);

    zstd::ZCompressor<Provider> decompressor;
    juce::ValueTree tree;
    decompressor.expand (block, tree); // a failure leaves the tree invalid
    return tree;
}

bool isPlainName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".."
        && ! name.containsAnyOf ("/\\:") && ! name.containsChar (0);
}

void extractNode (const juce::ValueTree& node, const juce::File& folder)
{
    for (const auto& child : node)
    {
        const auto name = child.getProperty ("FileName").toString();

        if (! isPlainName (name))
            continue;

        if (child.hasType ("Bank") || child.hasType ("Category"))
        {
            const auto sub = folder.getChildFile (name);

            if (! sub.isDirectory() && ! sub.createDirectory())
                throw juce::String ("Can't create the folder " + sub.getFullPathName());

            extractNode (child, sub);
        }
        else if (child.hasType ("PresetFile"))
        {
            const auto file = folder.getChildFile (name + ".preset");
            const auto content = child.getNumChildren() > 0 ? child.getChild (0).toXmlString() : juce::String();

            if (! file.replaceWithText (content))
                throw juce::String ("Can't write the file " + file.getFullPathName());
        }
    }
}

} // namespace

juce::InputStream* getEmbeddedData (int type)
{
    using namespace OvInstrumentData;

    switch (type)
    {
        case 0: return createStream (AudioResources, AudioResourcesSize);
        case 1: return createStream (ImageResources, ImageResourcesSize);
        case 2: return createStream (SampleMapResources, SampleMapResourcesSize);
        case 3: return createStream (MidiFilesResources, MidiFilesResourcesSize);
        case 4: return createStream (userPresets, userPresetsSize);
        case 6: return createStream (externalFiles, externalFilesSize);
        case 8: return createStream (preset, presetSize);
        default: return nullptr;
    }
}

void extractUserPresets (const juce::ValueTree& presets, const juce::File& folder)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
        throw juce::String ("Can't create the folder " + folder.getFullPathName());

    extractNode (presets, folder);
}

FrontendProcessor* createProcessorFromEmbeddedData (juce::AudioDeviceManager* deviceManager,
                                                    juce::AudioProcessorPlayer* player)
{
    const auto preset = expandEmbedded<PresetDictionaryProvider> (8);
    const auto externalFiles = expandEmbedded<JavascriptDictionaryProvider> (6);

    auto* processor = new FrontendProcessor (preset, deviceManager, player,
                                             getEmbeddedData (1), getEmbeddedData (0),
                                             getEmbeddedData (2), getEmbeddedData (3),
                                             &externalFiles);

    try
    {
        const auto folder = FrontendHandler::getUserPresetFolder();

        if (folder != juce::File() && ! folder.isDirectory())
        {
            std::unique_ptr<juce::InputStream> stream (getEmbeddedData (4));
            juce::MemoryBlock block;
            stream->readIntoMemoryBlock (block);

            zstd::ZCompressor<UserPresetDictionaryProvider> decompressor;
            juce::ValueTree presets;
            const auto r = decompressor.expand (block, presets);

            if (r.failed())
                throw r.getErrorMessage();

            extractUserPresets (presets, folder);
        }

        GlobalSettingManager::restoreGlobalSettings (processor);
        auto& handler = processor->getFrontendHandler();
        handler.applySampleAvailability();
    }
    catch (const juce::String& error)
    {
        processor->sendOverlayMessage (OverlayMessageBroadcaster::CustomErrorMessage, error);
    }

    // Building the tree asked for all-notes-off; nothing has sounded yet, and
    // the request would swallow the notes of the first block.
    processor->discardPendingAllNotesOff();

    return processor;
}

} // namespace orva
