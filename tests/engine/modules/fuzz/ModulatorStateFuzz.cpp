// Fuzz target for modulator states: the input is read as a value-tree stream
// and, when it is XML text, as XML, and restored as the product restores a
// state: into a fresh modulator of the kind its Type names, in gain and in
// pitch mode, and, as a state restored into the wrong module (a script may
// restore any state into any module), into one other kind that a hash of
// the input picks. Whatever was restored must export a state that restores
// into a fresh modulator and exports again unchanged, keep its intensity
// within its mode's range, and play a note with every value finite and
// within 0..1 (give or take the small overshoot of the envelopes' curves).

#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "frontend/EngineComposition.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/modules/modulators/AudioFileEnvelope.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/FuzzChecks.h"

namespace
{

using orva::fuzz::check;
using orva::fuzz::toBytes;

struct Engine
{
    Engine()
    {
        // Refusals are logged; keep them off the output.
        juce::Logger::setCurrentLogger (&quiet);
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
    orva::test::TestProcessor owner { &controller, "owner", 4 };
};

enum Kind { VoiceStart, TimeVariant, Envelope };

struct Type
{
    Kind kind;
    int index;
};

const Type types[] = { { VoiceStart, 0 }, { VoiceStart, 1 }, { VoiceStart, 2 }, { VoiceStart, 3 }, { VoiceStart, 4 },
                       { VoiceStart, 5 }, { VoiceStart, 6 }, { TimeVariant, 0 }, { TimeVariant, 1 }, { TimeVariant, 2 },
                       { TimeVariant, 3 }, { TimeVariant, 4 }, { TimeVariant, 5 }, { TimeVariant, 6 }, { Envelope, 0 },
                       { Envelope, 1 }, { Envelope, 2 }, { Envelope, 3 }, { Envelope, 5 } };

std::unique_ptr<orva::Processor> create (Engine& engine, Type t, orva::Modulation::Mode mode)
{
    using namespace orva;
    std::unique_ptr<Processor> p;

    if (t.kind == VoiceStart)
        p.reset (VoiceStartModulatorFactoryType (4, mode, &engine.owner).createProcessor (t.index, "mod"));
    else if (t.kind == TimeVariant)
        p.reset (TimeVariantModulatorFactoryType (mode, &engine.owner).createProcessor (t.index, "mod"));
    else
        p.reset (EnvelopeModulatorFactoryType (4, mode, &engine.owner).createProcessor (t.index, "mod"));

    check (dynamic_cast<Modulator*> (p.get()) != nullptr);
    p->prepareToPlay (44100.0, 512);
    return p;
}

void checkValues (const std::vector<float>& values)
{
    for (float v : values)
        check (std::isfinite (v) && v >= -0.01f && v <= 1.01f);
}

/** A note with controller, aftertouch and pitch-wheel movement, then its release. */
void play (orva::Processor& p)
{
    using namespace orva;

    auto* modulator = dynamic_cast<Modulator*> (&p);
    const OrvaEvent events[] = { OrvaEvent (OrvaEvent::Type::NoteOn, 60, 100, 1),
                                 OrvaEvent (OrvaEvent::Type::Controller, 1, 90, 1),
                                 OrvaEvent (OrvaEvent::Type::Aftertouch, 100, 60, 1),
                                 OrvaEvent (OrvaEvent::Type::PitchBend, 0, 100, 1) };

    for (const auto& e : events)
        modulator->handleOrvaEvent (e);

    if (auto* vs = dynamic_cast<VoiceStartModulator*> (&p))
    {
        checkValues ({ vs->startVoice (0) });
        return;
    }

    std::vector<float> values (64);
    auto* time = dynamic_cast<TimeModulation*> (&p);
    auto* envelope = dynamic_cast<EnvelopeModulator*> (&p);
    check (time != nullptr);

    if (envelope != nullptr)
    {
        checkValues ({ envelope->startVoice (0) });
        envelope->setCurrentVoice (0);
    }

    for (int block = 0; block < 8; ++block)
    {
        if (block == 4)
        {
            modulator->handleOrvaEvent (OrvaEvent (OrvaEvent::Type::NoteOff, 60, 0, 1));

            if (envelope != nullptr)
                envelope->stopVoice (0);
        }

        std::fill (values.begin(), values.end(), 0.5f);
        time->setValueBuffer (values.data(), (int) values.size());
        time->computeBlock (0, (int) values.size());
        checkValues (values);
    }
}

/** The modulators, built once: a restore sets everything a state holds
    (building 76 of them for each input made the run crawl at 3 inputs a
    second), and a module restored from one state after another must export
    what a fresh one would. Each pair keeps the state it was built with. */
struct Built
{
    std::unique_ptr<orva::Processor> modulator, copy;
    juce::ValueTree fresh;
    juce::MemoryBlock freshModules;   // the modules below it as built
    bool changed = false;             // other modules below it since the last reset
};

const juce::Identifier childProcessors ("ChildProcessors");

std::vector<Built>& getBuilt (Engine& engine)
{
    using namespace orva;
    static std::vector<Built> built;

    if (built.empty())
    {
        for (auto mode : { Modulation::GainMode, Modulation::PitchMode })
        {
            for (const auto& t : types)
            {
                auto m = create (engine, t, mode);
                auto fresh = m->exportAsValueTree();
                built.push_back ({ std::move (m), create (engine, t, mode), fresh, toBytes (fresh.getChildWithName (childProcessors)) });
            }
        }
    }

    return built;
}

/** Every modulator that holds other modules than it was built with back to
    the state it was built with (a restore sets all of its own values), and
    the refusals the input's states logged dropped (they wait in the debug
    logger for a log that is never started, and are dropped once its queue
    is full). The modules an input's states built are freed with the input,
    and the next one finds the same: the fuzzer runs a leak check over the
    whole heap after every input that leaves more memory than it found,
    which took longer than the input. */
void reset (Engine& engine)
{
    for (auto& b : getBuilt (engine))
    {
        if (b.changed)
        {
            b.modulator->restoreFromValueTree (b.fresh);
            b.copy->restoreFromValueTree (b.fresh);
            b.changed = false;
        }
    }

    orva::test::dispatchWaitingMessages();
    engine.controller.getDebugLogger().writePendingRecords();
}

/** The modules a state goes to: those of the kind its Type names (in both
    modes) and the one at pick (any kind, any mode). Restoring every state
    into all 38 modules made each input cost 38 restores where the product
    makes one. */
bool takesState (const Built& b, const juce::ValueTree& state, size_t index, size_t pick)
{
    return index == pick || b.modulator->getType().toString() == state.getProperty ("Type").toString();
}

void restoreAndCheck (Engine& engine, const juce::ValueTree& state, size_t pick)
{
    using namespace orva;

    auto& built = getBuilt (engine);

    for (size_t index = 0; index < built.size(); ++index)
    {
        auto& b = built[index];

        if (! takesState (b, state, index, pick))
            continue;

        auto& p = b.modulator;
        auto& copy = b.copy;
        const auto mode = dynamic_cast<Modulation*> (p.get())->getMode();

        // The file and its range belong to the audio-sample part, not to this target.
        if (dynamic_cast<AudioFileEnvelope*> (p.get()) != nullptr)
        {
            auto tree = state.createCopy();

            for (const auto* key : { "FileName", "min", "max" })
                tree.removeProperty (key, nullptr);

            p->restoreFromValueTree (tree);
        }
        else
        {
            p->restoreFromValueTree (state);
        }

        const auto intensity = dynamic_cast<Modulation*> (p.get())->getIntensity();
        const auto range = Modulation::getIntensityRange (mode);
        check (intensity >= range.getStart() && intensity <= range.getEnd());

        const auto exported = p->exportAsValueTree();
        copy->restoreFromValueTree (exported);
        const auto again = copy->exportAsValueTree();
        const auto bytes = toBytes (exported);
        b.changed = b.changed || toBytes (exported.getChildWithName (childProcessors)) != b.freshModules;

        if (toBytes (again) != bytes)
        {
            std::fprintf (stderr, "exported:\n%s\nrestored and exported again:\n%s\n",
                          exported.toXmlString().toRawUTF8(), again.toXmlString().toRawUTF8());
            check (false);
        }

        play (*p);
    }

    // Structural changes and removed children finish on the message thread.
    orva::test::dispatchWaitingMessages();
}

/** The same index for the same input, any index for some input. */
size_t pickFor (const uint8_t* data, size_t size, size_t numModules)
{
    uint32_t hash = 2166136261u;

    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;

    return (size_t) hash % numModules;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Engine engine;

    // Read as states from outside are read: within limits, never hanging.
    const auto raw = orva::BoundedParsing::readValueTree (data, size);

    const auto xml = orva::BoundedParsing::parseXml (data, size);

    if (! raw.tree.isValid() && xml.xml == nullptr)
        return 0;

    const auto pick = pickFor (data, size, getBuilt (engine).size());

    if (raw.tree.isValid())
        restoreAndCheck (engine, raw.tree, pick);

    if (xml.xml != nullptr)
        restoreAndCheck (engine, juce::ValueTree::fromXml (*xml.xml), pick);

    reset (engine);

    return 0;
}
