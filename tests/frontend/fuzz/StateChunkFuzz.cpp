// Fuzz target for the plug-in state chunk: the input is restored into the
// product's own processor as a host would restore it. Whatever was restored
// must save, and that save must restore and save again unchanged.

#include <cstddef>
#include <cstdint>

#include "frontend/FrontendProcessor.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/FuzzChecks.h"

namespace
{

using orva::fuzz::check;

struct Engine
{
    Engine()
    {
        // Restore messages are expected; keep them off the output.
        juce::Logger::setCurrentLogger (&quiet);
        processor = std::make_unique<orva::FrontendProcessor>();
    }

    ~Engine()
    {
        processor = nullptr;
        juce::Logger::setCurrentLogger (nullptr);
    }

    struct Quiet : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } quiet;

    juce::ScopedJuceInitialiser_GUI framework;
    orva::test::ScopedAppDataFolder appData { "state-chunk-fuzz" };
    std::unique_ptr<orva::FrontendProcessor> processor;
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

    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    return 0;
}
