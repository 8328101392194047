#include "frontend/ProcessorFactory.h"

#include "content/OvInstrumentData.h"
#include "engine/files/ZCompressor.h"
#include "frontend/FrontendProcessor.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/presets/UserPresetFiles.h"
#include "engine/presets/UserPresetHandler.h"
#include "engine/sampler/ModulatorSampler.h"

#include <future>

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

FrontendProcessor* createProcessorFromEmbeddedData (juce::AudioDeviceManager* deviceManager,
                                                    juce::AudioProcessorPlayer* player)
{
    // The factory presets are written on a thread of their own (the writes
    // wait for the disk) while the embedded content is expanded and the
    // module tree is built; the processor waits for them only where it names
    // the start preset, before the interface compiles. The folder is found
    // here, so only this thread makes the application-data folder.
    const auto presetFolder = FrontendHandler::getUserPresetFolder();
    auto presetsWritten = std::async (std::launch::async, [presetFolder]
    {
        std::unique_ptr<juce::InputStream> stream (getEmbeddedData (4));
        juce::MemoryBlock block;
        stream->readIntoMemoryBlock (block);

        return presetFolder == juce::File() ? extractEmbeddedUserPresets (block.getData(), block.getSize())
                                            : extractEmbeddedUserPresets (block.getData(), block.getSize(), presetFolder);
    });

    // A failure here costs the factory presets only: the next start tries again.
    juce::String presetError;

    const auto waitForPresets = [&presetsWritten, &presetError]
    {
        if (! presetsWritten.valid())
            return;

        if (auto r = presetsWritten.get(); r.failed())
            presetError = r.getErrorMessage();
    };

    const auto preset = expandEmbedded<PresetDictionaryProvider> (8);
    const auto externalFiles = expandEmbedded<JavascriptDictionaryProvider> (6);

    auto* processor = new FrontendProcessor (preset, deviceManager, player,
                                             getEmbeddedData (1), getEmbeddedData (0),
                                             getEmbeddedData (2), getEmbeddedData (3),
                                             &externalFiles, [&waitForPresets]
                                             {
                                                 waitForPresets();
                                                 return MainController::UserPresetHandler::findStartPreset();
                                             });

    // Written by now, unless the processor named no start preset.
    waitForPresets();

    if (presetError.isNotEmpty())
        processor->getDebugLogger().logMessage (presetError + "\n");

    // The sound the player left, or on a fresh install the first factory
    // preset; a host's stored state, restored later, replaces it.
    processor->getUserPresetHandler().loadStartPreset();

    try
    {
        GlobalSettingManager::restoreGlobalSettings (processor);
        auto& handler = processor->getFrontendHandler();
        handler.applySampleAvailability();

        // Told, without taking the instrument away: unless a step above has
        // something to show.
        if (presetError.isNotEmpty() && processor->getCurrentOverlayState() == 0)
            processor->sendOverlayMessage (OverlayMessageBroadcaster::CustomInformation, presetError);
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
