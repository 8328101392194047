// Fuzz target for the plug-in state chunk: the input is restored into the
// product's own processor, built from the embedded instrument (its interface
// script, module tree and factory presets), as a host would restore it.
// Whatever was restored must save, and that save must restore and save again
// unchanged.
//
// The processor is built once: building it compiles the interface script,
// which took longer than any restore. After each input the chunk saved at the
// start is restored and the user preset cleared (a chunk without one keeps
// it), which sets everything a chunk sets back to where it was: every input
// starts from the same state. An input whose state saves as the start did
// needs no such restore.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/presets/UserPresetHandler.h"
#include "tests/FuzzChecks.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"

namespace
{

using orva::fuzz::check;

struct Engine
{
    Engine()
    {
        // Restore messages are expected; keep them off the output.
        juce::Logger::setCurrentLogger (&quiet);
        processor.reset (orva::createProcessorFromEmbeddedData());
        orva::test::dispatchWaitingMessages();
        processor->getStateInformation (initial);
    }

    ~Engine()
    {
        processor = nullptr;
        juce::Logger::setCurrentLogger (nullptr);
    }

    void reset()
    {
        processor->setStateInformation (initial.getData(), (int) initial.getSize());
        processor->getUserPresetHandler().setCurrentFile ({});
    }

    /** The restore's control changes and messages wait in the debug logger
        for a log that is never started, and once its queue is full, the next
        ones are dropped: taken out after each input, the next input's records
        are kept or dropped alike, and the input leaves as much memory as it
        found. The fuzzer runs a leak check over the whole heap after every
        input that leaves more, which took longer than the input. */
    void dropLoggedRecords() { processor->getDebugLogger().writePendingRecords(); }

    struct Quiet : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } quiet;

    juce::ScopedJuceInitialiser_GUI framework;
    orva::test::ScopedAppDataFolder appData { "state-chunk-fuzz" };
    std::unique_ptr<orva::FrontendProcessor> processor;
    juce::MemoryBlock initial;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Engine engine;
    auto& processor = *engine.processor;

    processor.setStateInformation (data, (int) size);

    juce::MemoryBlock saved, again;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    processor.getStateInformation (again);
    check (saved == again);

    // A chunk that saves as the start did left nothing to put back.
    if (again != engine.initial)
        engine.reset();

    orva::test::dispatchWaitingMessages();
    engine.dropLoggedRecords();
    return 0;
}
