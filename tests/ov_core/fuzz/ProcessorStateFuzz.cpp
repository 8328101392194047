// Fuzz target for module states: the input is read as the compressed text
// form, and (wrapped into that form) as a raw value-tree stream, and restored
// into a tree of the engine's own modules: the container with a sine synth
// (envelopes in its gain chain, the filter effects in its effect chain), a
// synth group holding a sine synth, and a sampler. Whatever was restored must
// export, and its export must restore into a fresh tree and export again
// unchanged.

#include <cstddef>
#include <cstdint>

#include "ov_core/processors/EffectProcessorChain.h"
#include "ov_core/processors/ProcessorState.h"
#include "ov_modules/effects/CurveEq.h"
#include "ov_modules/effects/HarmonicFilter.h"
#include "ov_modules/effects/PolyFilterEffect.h"
#include "ov_modules/modulators/AhdsrEnvelope.h"
#include "ov_modules/modulators/CCEnvelope.h"
#include "ov_modules/modulators/SimpleEnvelope.h"
#include "ov_modules/modulators/TableEnvelope.h"
#include "ov_modules/synths/SineSynth.h"
#include "ov_modules/synths/SynthGroup.h"
#include "sampler/ModulatorSampler.h"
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

    ~Engine() { juce::Logger::setCurrentLogger (nullptr); }

    struct Quiet : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } quiet;

    juce::ScopedJuceInitialiser_GUI framework;
    orva::test::SynthController controller;
};

/** The container's children, the same each time. */
void buildTree (orva::MainController* mc, orva::ModulatorSynthChain& root)
{
    using namespace orva;

    auto* sine = new SineSynth (mc, "Sine", 4);
    root.getHandler()->add (sine, nullptr);

    auto* gain = dynamic_cast<Chain*> (sine->getChildProcessor (ModulatorSynth::GainModulation));
    gain->getHandler()->add (new SimpleEnvelope (mc, "Envelope", 4, Modulation::GainMode), nullptr);
    gain->getHandler()->add (new AhdsrEnvelope (mc, "AHDSR", 4, Modulation::GainMode), nullptr);
    gain->getHandler()->add (new TableEnvelope (mc, "Table", 4, Modulation::GainMode), nullptr);
    gain->getHandler()->add (new CCEnvelope (mc, "CC", 4, Modulation::GainMode), nullptr);

    auto* effects = sine->getEffectChain()->getHandler();
    effects->add (new PolyFilterEffect (mc, "Filter", 4), nullptr);
    effects->add (new HarmonicFilter (mc, "Harmonic", 4), nullptr);
    effects->add (new HarmonicMonophonicFilter (mc, "HarmonicMono"), nullptr);
    effects->add (new CurveEq (mc, "EQ"), nullptr);

    auto* group = new ModulatorSynthGroup (mc, "Group", 4);
    root.getHandler()->add (group, nullptr);
    group->getHandler()->add (new SineSynth (mc, "Grouped Sine", 4), nullptr);

    root.getHandler()->add (new ModulatorSampler (mc, "Sampler", 4), nullptr);
}

void restoreAndCheck (Engine& engine, const juce::String& text)
{
    auto* mc = &engine.controller;

    {
        orva::ModulatorSynthChain root (mc, "Root", 4);
        buildTree (mc, root);

        root.restoreFromBase64 (text);
        check (root.getId() == "Root");

        const auto exported = root.exportAsValueTree();
        const auto bytes = toBytes (exported);

        orva::ModulatorSynthChain copy (mc, "Root", 4);
        buildTree (mc, copy);
        copy.restoreFromValueTree (exported);
        check (toBytes (copy.exportAsValueTree()) == bytes);

        const auto roundTrip = orva::compressedBase64ToValueTree (orva::valueTreeToCompressedBase64 (exported));
        check (toBytes (roundTrip) == bytes);
    }

    // Removed modules are deleted by the dispatcher on the message thread.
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
