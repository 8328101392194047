// Fuzz target for module states: the input is read as the compressed text
// form, and as a raw value-tree stream, and restored into a tree of the
// engine's own modules: the container with a sine synth
// (envelopes in its gain chain, the filter effects in its effect chain), a
// synth group holding a sine synth, and a sampler. Whatever was restored must
// export, and its export must restore into a second such tree and export
// again unchanged.
//
// The two trees are built once: a restore replaces every module of a chain by
// what the state lists, so building them for each input only repeated the
// same work (the run went at some 18 inputs a second). Inputs that decode to
// no tree are restored once, at the start: they all take the same path.
// After each input that restored a tree both trees get the same empty one
// (the container without modules), so that every input is restored over the
// same modules, and what it built is freed with it. A raw stream is restored
// as the tree it was read as: wrapping it into the text form only to decode
// it again parsed each such input twice. The tree read is freed from its
// leaves, as the reader frees what it read before an error.

#include <cstddef>
#include <cstdio>
#include <cstdint>

#include "frontend/EngineComposition.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/processors/ProcessorState.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/modules/effects/filters_eq/CurveEq.h"
#include "engine/modules/effects/filters_eq/HarmonicFilter.h"
#include "engine/modules/effects/filters_eq/PolyFilterEffect.h"
#include "engine/modules/modulators/AhdsrEnvelope.h"
#include "engine/modules/modulators/CCEnvelope.h"
#include "engine/modules/modulators/SimpleEnvelope.h"
#include "engine/modules/modulators/TableEnvelope.h"
#include "engine/modules/synths/SineSynth.h"
#include "engine/modules/synths/SynthGroup.h"
#include "engine/sampler/ModulatorSampler.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/FuzzChecks.h"

namespace
{

using orva::fuzz::check;
using orva::fuzz::toBytes;

void buildTree (orva::MainController* mc, orva::ModulatorSynthChain& root);

struct Engine
{
    Engine()
    {
        // Restore messages are expected; keep them off the output.
        juce::Logger::setCurrentLogger (&quiet);
        buildTree (&controller, root);
        buildTree (&controller, copy);

        orva::ModulatorSynthChain empty { &controller, "Root", 1 };
        startState = empty.exportAsValueTree();
    }

    /** Both trees back to the empty one. */
    void reset()
    {
        root.restoreFromValueTree (startState);
        copy.restoreFromValueTree (startState);
    }

    /** After every input: what it posted to the message thread runs, the
        interface updater's tick delivers the change messages it queued (each
        holds a reference to its sender until then), and the refusals it
        logged are dropped (they wait in the debug logger for a log that is
        never started). Left waiting, each input would leave more memory than
        it found until those queues were full, and the fuzzer runs its input
        again and then a leak check over the whole heap after every such one,
        which took longer than the input. The names of the trees read stay in
        the framework's string pool after the trees are gone: dropped too, or
        every input with a new name would be run twice. */
    void settle()
    {
        orva::test::dispatchWaitingMessages();
        controller.getGlobalUIUpdater()->timerCallback();
        controller.getDebugLogger().writePendingRecords();
        juce::StringPool::getGlobalPool().garbageCollect();
    }

    ~Engine() { juce::Logger::setCurrentLogger (nullptr); }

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
    orva::ModulatorSynthChain root { &controller, "Root", 1 };
    orva::ModulatorSynthChain copy { &controller, "Root", 1 };
    juce::ValueTree startState;
};

/** The container's children, the same each time. */
void buildTree (orva::MainController* mc, orva::ModulatorSynthChain& root)
{
    using namespace orva;

    auto* sine = new SineSynth (mc, "Sine", 1);
    root.getHandler()->add (sine, nullptr);

    auto* gain = dynamic_cast<Chain*> (sine->getChildProcessor (ModulatorSynth::GainModulation));
    gain->getHandler()->add (new SimpleEnvelope (mc, "Envelope", 1, Modulation::GainMode), nullptr);
    gain->getHandler()->add (new AhdsrEnvelope (mc, "AHDSR", 1, Modulation::GainMode), nullptr);
    gain->getHandler()->add (new TableEnvelope (mc, "Table", 1, Modulation::GainMode), nullptr);
    gain->getHandler()->add (new CCEnvelope (mc, "CC", 1, Modulation::GainMode), nullptr);

    auto* effects = sine->getEffectChain()->getHandler();
    effects->add (new PolyFilterEffect (mc, "Filter", 1), nullptr);
    effects->add (new HarmonicFilter (mc, "Harmonic", 1), nullptr);
    effects->add (new HarmonicMonophonicFilter (mc, "HarmonicMono"), nullptr);
    effects->add (new CurveEq (mc, "EQ"), nullptr);

    auto* group = new ModulatorSynthGroup (mc, "Group", 1);
    root.getHandler()->add (group, nullptr);
    group->getHandler()->add (new SineSynth (mc, "Grouped Sine", 1), nullptr);

    root.getHandler()->add (new ModulatorSampler (mc, "Sampler", 1), nullptr);
}

void checkExport (Engine& engine)
{
    auto& root = engine.root;
    check (root.getId() == "Root");

    const auto exported = root.exportAsValueTree();
    const auto bytes = toBytes (exported);

    engine.copy.restoreFromValueTree (exported);
    const auto again = engine.copy.exportAsValueTree();

    if (toBytes (again) != bytes)
    {
        std::fprintf (stderr, "exported:\n%s\nrestored and exported again:\n%s\n",
                      exported.toXmlString().toRawUTF8(), again.toXmlString().toRawUTF8());
        check (false);
    }

    const auto roundTrip = orva::compressedBase64ToValueTree (orva::valueTreeToCompressedBase64 (exported));
    check (toBytes (roundTrip) == bytes);

    // What the restore posted to the message thread (deletions, updates) runs
    // before the next input, so the fuzzer sees every allocation freed.
    orva::test::dispatchWaitingMessages();
}

void restoreAndCheck (Engine& engine, const juce::String& text)
{
    engine.root.restoreFromBase64 (text);
    checkExport (engine);
}

void restoreAndCheck (Engine& engine, const juce::ValueTree& state)
{
    engine.root.restoreFromValueTree (state);
    checkExport (engine);
}

Engine& getEngine()
{
    static Engine engine;
    static const bool restoredNothing = [] {
        // The path of every input that decodes to no tree.
        restoreAndCheck (engine, "garbage");
        return true;
    }();

    juce::ignoreUnused (restoredNothing);
    return engine;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& engine = getEngine();
    const auto* text = reinterpret_cast<const char*> (data);
    bool restored = false;

    if (juce::CharPointer_UTF8::isValidString (text, (int) size))
    {
        const auto s = juce::String::fromUTF8 (text, (int) size);

        if (orva::compressedBase64ToValueTree (s).isValid())
        {
            restoreAndCheck (engine, s);
            restored = true;
        }
    }

    auto tree = orva::BoundedParsing::readValueTree (data, size).tree;

    if (tree.isValid())
    {
        restoreAndCheck (engine, tree);
        restored = true;
    }

    if (restored)
        engine.reset();

    orva::BoundedParsing::freeFromLeaves (tree);
    engine.settle();
    return 0;
}
