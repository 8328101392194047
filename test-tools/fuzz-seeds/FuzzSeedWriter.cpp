// ov_fuzz_seed_writer: seeds for the state-chunk and preset-file fuzz targets
// made from the embedded instrument.
//
//   ov_fuzz_seed_writer <state chunk corpus> <preset file corpus>
//
// Builds the product's processor from the embedded data, as the plug-in does,
// then loads each factory preset in path order, maps controllers to three of
// the instrument's attributes and sets a channel filter, a tempo and the MPE
// mode that differ from preset to preset, and writes
//
//   <state chunk corpus>/instrument_<category>_<name>.bin
//       the chunk the processor saves, with a "Modules" child holding the
//       state of every module below the root (a chunk may carry one; the
//       product's own chunks don't)
//   <preset file corpus>/factory_<category>_<name>.preset
//       the factory preset as the product unpacks it
//   <preset file corpus>/instrument_<category>_<name>.preset
//       the preset saved from that state, with the same "Modules"
//
// The same build writes the same bytes: the user-preset path of a chunk is
// written as it lies below "/home/user/.config", not below the temporary
// application-data folder the writer uses.

#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/presets/UserPresetFiles.h"
#include "engine/presets/UserPresetHandler.h"
#include "tests/MessageLoop.h"

#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

constexpr size_t maxSeedBytes = 64 * 1024;

int fail (const juce::String& message)
{
    std::cerr << "ov_fuzz_seed_writer: " << message << "\n";
    return 1;
}

/** The application-data folder: a fresh temporary folder while it lives. */
struct TemporaryAppData
{
    TemporaryAppData()
    {
        folder.createDirectory();
        setenv ("OV_APP_DATA_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryAppData()
    {
        unsetenv ("OV_APP_DATA_DIR");
        folder.deleteRecursively();
    }

    const juce::File folder { juce::File::createTempFile ("fuzz-seeds") };
};

struct Quiet : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

void runMessages()
{
    orva::test::pump (20);
}

/** Maps a controller to a module's attribute over the attribute's whole range. */
bool mapController (orva::FrontendProcessor& p, const juce::String& moduleId, const juce::String& attribute, int controller)
{
    auto* module = orva::findFirstProcessorWithId (p.getMainSynthChain(), moduleId);

    if (module == nullptr)
        return false;

    for (int i = 0; i < module->getNumParameters(); ++i)
    {
        if (module->getIdentifierForParameterIndex (i).toString() != attribute)
            continue;

        const auto range = module->getAttributeRange (i);
        auto* automation = p.getMacroManager().getMidiControlAutomationHandler();
        automation->addMidiControlledParameter (module, i, { range.minimum, range.maximum }, -1);
        automation->assignPendingLearnToController (controller);
        return true;
    }

    return false;
}

/** "soft_warm_hall" for "Factory/Soft/Warm Hall.preset". */
juce::String seedName (const juce::File& preset, const juce::File& root)
{
    auto parts = juce::StringArray::fromTokens (preset.withFileExtension ({}).getRelativePathFrom (root), "/", {});
    parts.remove (0);
    return parts.joinIntoString ("_").toLowerCase().replaceCharacter (' ', '_');
}

juce::Result writeSeed (const juce::File& file, const juce::MemoryBlock& data)
{
    if (data.getSize() > maxSeedBytes)
        return juce::Result::fail (file.getFileName() + " holds " + juce::String (data.getSize()) + " bytes, more than a seed may");

    return file.replaceWithData (data.getData(), data.getSize()) ? juce::Result::ok()
                                                                   : juce::Result::fail ("can't write " + file.getFullPathName());
}

int writeSeeds (const juce::File& chunkCorpus, const juce::File& presetCorpus)
{
    TemporaryAppData appData;
    std::unique_ptr<orva::FrontendProcessor> processor (orva::createProcessorFromEmbeddedData());
    runMessages();

    auto* chain = processor->getMainSynthChain();
    auto* automation = processor->getMacroManager().getMidiControlAutomationHandler();

    juce::StringArray moduleIds;
    orva::Processor::Iterator<orva::Processor> it (chain);

    while (auto* p = it.getNextProcessor())
        if (p != chain)
            moduleIds.addIfNotAlreadyThere (p->getId());

    const auto modules = orva::UserPresetFiles::exportRegisteredModules (processor.get(), moduleIds);
    const auto presetRoot = orva::FrontendHandler::getUserPresetFolder();
    auto files = presetRoot.findChildFiles (juce::File::findFiles, true, "*.preset");
    files.sort();

    if (files.isEmpty())
        return fail ("the instrument unpacked no factory preset");

    const int channelFilters[] = { 1, 1 << 1, (1 << 1) | (1 << 10), 1 << 16 };
    const juce::File home ("/home/user/.config");

    for (int i = 0; i < files.size(); ++i)
    {
        const auto& file = files.getReference (i);
        const auto name = seedName (file, presetRoot);

        juce::MemoryBlock shipped;

        if (! file.loadFileAsData (shipped))
            return fail ("can't read " + file.getFullPathName());

        if (auto r = writeSeed (presetCorpus.getChildFile ("factory_" + name + ".preset"), shipped); r.failed())
            return fail (r.getErrorMessage());

        if (auto r = orva::UserPresetFiles::loadPresetFile (chain, file); r.failed())
            return fail (r.getErrorMessage());

        runMessages();
        automation->clear();

        if (! mapController (*processor, "Piano", "Gain", 7) || ! mapController (*processor, "Reverb", "WetLevel", 91)
            || ! mapController (*processor, "DefaultEnvelope", "Release", 72 + i))
            return fail ("the instrument lacks a module or attribute the seeds map");

        chain->setActiveChannels (channelFilters[i % 4]);
        processor->setGlobalBPM (i == 0 ? -1.0 : 90.0 + 12.5 * i);
        automation->getMpeData().setMpeMode (i % 2 == 1);

        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        auto chunk = juce::ValueTree::readFromData (saved.getData(), saved.getSize());

        const juce::File current (chunk["UserPreset"].toString());
        chunk.setProperty ("UserPreset", home.getChildFile (current.getRelativePathFrom (appData.folder)).getFullPathName(), nullptr);
        chunk.appendChild (modules.createCopy(), nullptr);

        juce::MemoryOutputStream chunkBytes;
        chunk.writeToStream (chunkBytes);

        if (auto r = writeSeed (chunkCorpus.getChildFile ("instrument_" + name + ".bin"), chunkBytes.getMemoryBlock()); r.failed())
            return fail (r.getErrorMessage());

        auto preset = orva::UserPresetFiles::createPresetTree (processor.get());
        preset.appendChild (modules.createCopy(), nullptr);
        const auto presetFile = presetCorpus.getChildFile ("instrument_" + name + ".preset");

        if (auto r = orva::UserPresetFiles::writePresetTree (preset, presetFile); r.failed())
            return fail (r.getErrorMessage());

        if (presetFile.getSize() > (juce::int64) maxSeedBytes)
            return fail (presetFile.getFileName() + " is larger than a seed may be");
    }

    return 0;
}

} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
        return fail ("usage: ov_fuzz_seed_writer <state chunk corpus> <preset file corpus>");

    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto chunkCorpus = here.getChildFile (argv[1]);
    const auto presetCorpus = here.getChildFile (argv[2]);

    if (! chunkCorpus.isDirectory() || ! presetCorpus.isDirectory())
        return fail ("both corpus folders must exist");

    juce::ScopedJuceInitialiser_GUI framework;
    Quiet quiet;
    juce::Logger::setCurrentLogger (&quiet);
    const int result = writeSeeds (chunkCorpus, presetCorpus);
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
