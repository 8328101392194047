// Fuzz target for the plug-in state chunk: the input is restored as a chunk
// from a host. Whatever was restored must save, and that save must restore
// and save again unchanged.

#include <cstddef>
#include <cstdint>

#include "frontend/FrontendStateChunk.h"
#include "tests/ov_core/TestEngine.h"

namespace
{

void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

struct Engine
{
    Engine()
    {
        // Restore messages are expected; keep them off the output.
        juce::Logger::setCurrentLogger (&quiet);

        orva::FrontendStateChunk::Hooks hooks;
        hooks.getGlobalBpm = [this] { return bpm; };
        hooks.setGlobalBpm = [this] (double v) { bpm = v; };
        hooks.userPresetFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("fuzz-presets");
        chunk = std::make_unique<orva::FrontendStateChunk> (controller, hooks);
    }

    ~Engine() { juce::Logger::setCurrentLogger (nullptr); }

    struct Quiet : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } quiet;

    juce::ScopedJuceInitialiser_GUI framework;
    orva::test::SynthController controller;
    double bpm = -1.0;
    std::unique_ptr<orva::FrontendStateChunk> chunk;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Engine engine;

    engine.chunk->setStateInformation (data, (int) size);

    juce::MemoryBlock saved, again;
    engine.chunk->getStateInformation (saved);
    engine.chunk->setStateInformation (saved.getData(), (int) saved.getSize());
    check (engine.chunk->getRestoreErrors().isEmpty());
    engine.chunk->getStateInformation (again);
    check (saved == again);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    return 0;
}
