// Fuzz target for what a script processor reads from outside: the input is
// read as a compressed script text (".cjs"), wrapped into that form and read
// back (it must give the bytes up to their first zero), and read as a module
// state that a script processor restores. A restored state must export, and
// its export must restore into a second processor and export again
// unchanged. The processors belong to no module tree, so nothing compiles.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "interface/look/MessageWindow.h"
#include "frontend/EngineComposition.h"
#include "engine/core/services/BoundedParsing.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/TestScriptProcessor.h"
#include "tests/FuzzChecks.h"

namespace
{

using orva::fuzz::check;
using orva::fuzz::toBytes;

/** The bytes and a zero in a ".cjs" text, as the editor writes one. */
juce::String wrapAsCompressedScript (const void* data, size_t size)
{
    juce::MemoryBlock compressed;

    {
        juce::MemoryOutputStream out (compressed, false);
        juce::GZIPCompressorOutputStream zipper (out, 9);
        zipper.write (data, size);
        zipper.writeByte (0);
        zipper.flush();
    }

    return compressed.toBase64Encoding();
}

struct Engine
{
    Engine()
    {
        // Restore messages and windows are expected; keep them off the output.
        juce::Logger::setCurrentLogger (&quiet);
        orva::setMessageWindowPresenter ([] (const juce::String&, const juce::String&, int) {});
    }

    ~Engine()
    {
        orva::setMessageWindowPresenter ({});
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

    /** After every input: what it posted to the message thread runs, the
        interface updater's tick delivers the change messages it queued (each
        holds a reference to its sender until then), and the refusals it
        logged are dropped (they wait in the debug logger for a log that is
        never started). Left waiting, an input leaves more memory than it
        found, and the fuzzer runs it again with a leak check over the whole
        heap. */
    void settle()
    {
        orva::test::dispatchWaitingMessages();
        controller.getGlobalUIUpdater()->timerCallback();
        controller.getDebugLogger().writePendingRecords();
    }
};

Engine& getEngine()
{
    static Engine engine;
    return engine;
}

void readAsCompressedText (Engine& engine, const juce::String& text)
{
    juce::String script;

    if (! orva::JavascriptProcessor::decodeCompressedScript (text, script))
        return;

    orva::test::TestScriptProcessor p (&engine.controller, "Compressed");
    p.restoreBase64CompressedScript (text);
}

void restoreAsState (Engine& engine, const juce::ValueTree& state)
{
    orva::test::TestScriptProcessor first (&engine.controller, "First"), second (&engine.controller, "Second");
    first.restoreFromValueTree (state);

    auto exported = first.exportAsValueTree();
    exported.setProperty ("ID", "Second", nullptr);
    const auto bytes = toBytes (exported);

    second.restoreFromValueTree (exported);
    const auto again = second.exportAsValueTree();

    if (toBytes (again) != bytes)
    {
        std::fprintf (stderr, "exported:\n%s\nrestored and exported again:\n%s\n",
                      exported.toXmlString().toRawUTF8(), again.toXmlString().toRawUTF8());
        check (false);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& engine = getEngine();
    const auto* text = reinterpret_cast<const char*> (data);

    if (juce::CharPointer_UTF8::isValidString (text, (int) size))
        readAsCompressedText (engine, juce::String::fromUTF8 (text, (int) size));

    // Wrapped, the bytes come back up to their first zero (repaired as text).
    juce::String decoded;
    check (orva::JavascriptProcessor::decodeCompressedScript (wrapAsCompressedScript (data, size), decoded) || size == 0);

    size_t length = 0;
    while (length < size && data[length] != 0)
        ++length;

    check (decoded == orva::BoundedParsing::repairUtf8 (data, length));

    const auto state = orva::BoundedParsing::readValueTree (data, size).tree;

    if (state.isValid())
        restoreAsState (engine, state);

    engine.settle();
    return 0;
}
