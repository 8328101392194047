// Fuzz target for module states: the input is read as the compressed text
// form, and (wrapped into that form) as a raw value-tree stream, and restored
// into a tree of test chains. Whatever was restored must export, and its
// export must restore into a fresh chain and export again unchanged.

#include <cstddef>
#include <cstdint>

#include "ov_core/ProcessorState.h"
#include "tests/ov_core/TestEngine.h"

namespace
{

void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

juce::MemoryBlock toBytes (const juce::ValueTree& v)
{
    juce::MemoryBlock mb;
    juce::MemoryOutputStream out (mb, false);
    v.writeToStream (out);
    out.flush();
    return mb;
}

/** Compresses and encodes raw bytes like the text form does. */
juce::String wrapAsText (const void* data, size_t size)
{
    juce::MemoryBlock compressed;

    {
        juce::MemoryOutputStream out (compressed, false);
        juce::GZIPCompressorOutputStream zipper (out, 9);
        zipper.write (data, size);
        zipper.flush();
    }

    return compressed.toBase64Encoding();
}

struct Engine
{
    Engine()
    {
        // Restore messages are expected; keep them off the output.
        juce::Logger::setCurrentLogger (&quiet);
    }

    struct Quiet : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } quiet;

    juce::ScopedJuceInitialiser_GUI framework;
    orva::test::TestController controller;
};

void restoreAndCheck (Engine& engine, const juce::String& text)
{
    auto* mc = &engine.controller;
    orva::test::TestChain root (mc, "Root");
    root.getHandler()->add (new orva::test::TestSynth (mc, "Synth"), nullptr);

    root.restoreFromBase64 (text);
    check (root.getId() == "Root");

    const auto exported = root.exportAsValueTree();
    const auto bytes = toBytes (exported);

    orva::test::TestChain copy (mc, "Root");
    copy.restoreFromValueTree (exported);
    check (toBytes (copy.exportAsValueTree()) == bytes);

    const auto roundTrip = orva::compressedBase64ToValueTree (orva::valueTreeToCompressedBase64 (exported));
    check (toBytes (roundTrip) == bytes);

    // Removed processors are deleted by the dispatcher on the message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Engine engine;

    const auto* text = reinterpret_cast<const char*> (data);

    if (juce::CharPointer_UTF8::isValidString (text, (int) size))
        restoreAndCheck (engine, juce::String::fromUTF8 (text, (int) size));

    restoreAndCheck (engine, wrapAsText (data, size));
    return 0;
}
