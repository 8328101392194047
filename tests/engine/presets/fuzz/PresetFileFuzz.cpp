// Reads untrusted bytes as a user preset file, as loading one does: what is
// accepted writes back to the same tree; then the bytes go through the preset
// handler's file load into the product's own processor, built from the
// embedded instrument: the controls of its interface script, "Modules", the
// MIDI automation and the MPE data restored.
//
// The processor is built once: building it compiles the interface script,
// which took longer than any load. After each accepted input the preset the
// processor held at the start is loaded again (a preset without automation
// keeps the mappings it found), so every input starts from the same state.

#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/presets/UserPresetFiles.h"
#include "engine/presets/UserPresetHandler.h"
#include "tests/FuzzChecks.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"

#include <cstdint>
#include <memory>

namespace {

struct Engine
{
    Engine()
    {
        juce::Logger::setCurrentLogger (&quiet);
        processor.reset (orva::createProcessorFromEmbeddedData());
        orva::test::dispatchWaitingMessages();
        initial = orva::UserPresetFiles::createPresetTree (processor.get());
    }

    ~Engine()
    {
        processor = nullptr;
        juce::Logger::setCurrentLogger (nullptr);
    }

    orva::MainController::UserPresetHandler& handler() { return processor->getUserPresetHandler(); }

    void reset()
    {
        handler().loadUserPresetFromValueTree (initial, false);
        orva::test::dispatchWaitingMessages();
    }

    /** The load's messages and control changes wait in the debug logger for
        a log that is never started, and once its queue is full, the next ones
        are dropped: taken out after each input, the next input's records are
        kept or dropped alike, and the input leaves as much memory as it found.
        The fuzzer runs a leak check over the whole heap after every input that
        leaves more, which took longer than the input. */
    void dropLoggedRecords() { processor->getDebugLogger().writePendingRecords(); }

    struct Quiet : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } quiet;

    juce::ScopedJuceInitialiser_GUI framework;
    // Every input is written as a file: in memory, no disk flushes it.
    orva::test::ScopedAppDataFolder appData { "preset-file-fuzz", orva::test::getMemoryFolder() };
    std::unique_ptr<orva::FrontendProcessor> processor;
    juce::ValueTree initial;

    const juce::File file { appData.getFolder().getChildFile ("fuzz.preset") };
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto read = orva::UserPresetFiles::readPresetData (data, size, "fuzz");

    // either a preset or a reason
    orva::fuzz::check (read.preset.isValid() != read.error.isNotEmpty());

    static Engine engine;

    // The file load reads the same way and loads only what was accepted.
    engine.file.replaceWithData (data, size);
    auto& handler = engine.handler();
    const auto before = handler.getLastAppliedPreset();
    const auto loaded = handler.loadUserPresetFromFile (engine.file);
    orva::fuzz::check (loaded.wasOk() == read.preset.isValid());
    orva::fuzz::check (loaded.wasOk() || handler.getLastAppliedPreset().isEquivalentTo (before));
    orva::test::dispatchWaitingMessages();

    if (! read.preset.isValid())
    {
        engine.dropLoggedRecords();
        return 0;
    }

    orva::fuzz::check (handler.getLastAppliedPreset().isEquivalentTo (read.preset));
    engine.reset();
    engine.dropLoggedRecords();

    orva::fuzz::check (read.preset.hasType ("Preset"));

    for (const auto& m : read.preset.getChildWithName ("Modules"))
        orva::fuzz::check (m.hasType ("Processor") && m["Type"].toString().isNotEmpty());

    // what was accepted reads back the same once written
    if (auto xml = read.preset.createXml())
    {
        const auto text = xml->toString();
        const auto again = orva::UserPresetFiles::readPresetData (text.toRawUTF8(), text.getNumBytesAsUTF8(), "again");
        orva::fuzz::check (again.preset.isEquivalentTo (read.preset));
    }

    return 0;
}
