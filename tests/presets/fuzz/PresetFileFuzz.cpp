// Reads untrusted bytes as a user preset file, as loading one does: what is
// accepted writes back to the same tree; then the bytes go through the preset
// handler's file load into a small module tree (a sine synth under the
// container): "Modules", the MIDI automation and the MPE data restored.

#include "frontend/EngineComposition.h"
#include "ov_core/synths/ModulatorSynthChain.h"
#include "ov_modules/synths/SineSynth.h"
#include "presets/UserPresetFiles.h"
#include "presets/UserPresetHandler.h"
#include "tests/FuzzChecks.h"
#include "tests/MessageLoop.h"
#include "tests/ov_core/TestEngine.h"

#include <cstdint>

namespace {

struct Engine
{
    Engine()
    {
        juce::Logger::setCurrentLogger (&quiet);
        controller.getMainSynthChain()->getHandler()->add (new orva::SineSynth (&controller, "Sine", 1), nullptr);
    }

    ~Engine()
    {
        file.deleteFile();
        juce::Logger::setCurrentLogger (nullptr);
    }

    struct Quiet : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } quiet;

    juce::ScopedJuceInitialiser_GUI framework;

    struct ModuleTypes
    {
        ModuleTypes() { orva::composeEngineLibraries(); }
    } moduleTypes;

    orva::test::SynthController controller;

    const juce::File file { juce::File::createTempFile ("fuzz.preset") };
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
    auto& handler = engine.controller.getUserPresetHandler();
    const auto before = handler.getLastAppliedPreset();
    const auto loaded = handler.loadUserPresetFromFile (engine.file);
    orva::fuzz::check (loaded.wasOk() == read.preset.isValid());
    orva::fuzz::check (loaded.wasOk() || handler.getLastAppliedPreset().isEquivalentTo (before));
    orva::test::dispatchWaitingMessages();

    if (! read.preset.isValid())
        return 0;

    orva::fuzz::check (handler.getLastAppliedPreset().isEquivalentTo (read.preset));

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
