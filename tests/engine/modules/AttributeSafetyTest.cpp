// Every attribute of every module type the factories create, set the way a
// musician's controller, a macro, a damaged preset or a host chunk sets it,
// while notes play; and swept to its extremes at every sample rate and host
// block a host may use. The sweep runs in-process on the engine the plug-in
// renders with (the plug-in rig would start a process per setting).

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/StereoTestProcessor.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/AttributeChangeQueue.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/effects/filters_eq/CurveEq.h"
#include "frontend/plugin_hosting/AudioProcessorWrapper.h"
#include "tests/AllocationCounter.h"
#include "tests/RealtimeChecks.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"
#include "engine/core/main_controller/MainController.h"

namespace orva {
namespace {

/** Where a module type lives in the tree. */
enum class Place
{
    synth,        // in the root container
    modulator,    // in the host synth's gain chain
    effect,       // in the host synth's effect chain
    midi          // in the host synth's MIDI chain
};

const char* nameOf (Place p)
{
    switch (p)
    {
        case Place::synth:     return "synth";
        case Place::modulator: return "modulator";
        case Place::effect:    return "effect";
        case Place::midi:      return "midi";
    }

    return "";
}

/** A thread that the engine knows as its audio thread: every job runs on the same thread. */
class AudioThread
{
public:
    AudioThread() : thread ([this] { loop(); }) {}

    ~AudioThread()
    {
        {
            std::lock_guard<std::mutex> sl (lock);
            quit = true;
        }

        wake.notify_all();
        thread.join();
    }

    /** Runs f on the audio thread and waits for it. */
    void run (std::function<void()> f)
    {
        std::unique_lock<std::mutex> sl (lock);
        job = std::move (f);
        wake.notify_all();
        done.wait (sl, [this] { return job == nullptr; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> sl (lock);

        for (;;)
        {
            wake.wait (sl, [this] { return quit || job != nullptr; });

            if (quit)
                return;

            if (job != nullptr)
            {
                job();
                job = nullptr;
                done.notify_all();
            }
        }
    }

    std::mutex lock;
    std::condition_variable wake, done;
    std::function<void()> job;
    bool quit = false;
    std::thread thread;
};

/** What the audio thread did during one job. */
struct RealtimeCounts
{
    int allocations = 0, blockingCalls = 0, fileAccesses = 0;
    const char* lastCall = "";

    bool isClean() const { return allocations == 0 && blockingCalls == 0 && fileAccesses == 0; }
};

::testing::AssertionResult isClean (const RealtimeCounts& c)
{
    if (c.isClean())
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << c.allocations << " allocations, " << c.blockingCalls << " blocking calls, "
                                         << c.fileAccesses << " file accesses on the audio thread (last: " << c.lastCall << ")";
}

/** A stereo processor with one parameter, for the plug-in wrapper to host:
    its parameter is the wrapper's attribute. */
struct OneParameterProcessor : test::StereoTestProcessor
{
    OneParameterProcessor() : StereoTestProcessor ("OneParameter")
    {
        addParameter (new juce::AudioParameterFloat (juce::ParameterID { "amount", 1 }, "Amount", 0.0f, 1.0f, 0.3f));
    }
};

/** An engine with a sine synth playing notes, and one module of the type under test in its place. */
class Rig
{
public:
    static constexpr int learnedController = 20;
    static constexpr int macroController = 21;

    Rig (Place placeToUse, const juce::Identifier& typeToUse, int hostBlockToUse, double sampleRateToUse = 44100.0)
        : place (placeToUse), type (typeToUse), sampleRate (sampleRateToUse), hostBlock (hostBlockToUse)
    {
        auto& root = tc.getChain();

        // The host plays quietly, so that a module at its loudest setting stays in range.
        host = createIn (root, "SineSynth", "host");

        if (host != nullptr)
        {
            root.getHandler()->add (host, nullptr);
            host->setAttribute (ModulatorSynth::Gain, 0.125f, juce::dontSendNotification);
            host->ensureDefaultEnvelope();
        }

        if (auto* chain = chainForPlace())
        {
            module = createIn (*chain, type, "tested");
            reference.reset (createIn (*chain, type, "reference"));

            if (module != nullptr)
                chain->getHandler()->add (module, nullptr);

            // A sound generator plays only with an envelope, as the factories' callers give it.
            if (auto* synth = dynamic_cast<ModulatorSynth*> (module))
                synth->ensureDefaultEnvelope();

            if (auto* synth = dynamic_cast<ModulatorSynth*> (reference.get()))
                synth->ensureDefaultEnvelope();

            // The plug-in wrapper has attributes only while it hosts a processor.
            if (dynamic_cast<AudioProcessorWrapper*> (module) != nullptr)
            {
                AudioProcessorWrapper::registerAudioProcessor ("OneParameter", [] { return new OneParameterProcessor(); });

                for (auto* wrapper : { dynamic_cast<AudioProcessorWrapper*> (module), dynamic_cast<AudioProcessorWrapper*> (reference.get()) })
                    if (wrapper == nullptr || ! wrapper->setAudioProcessor ("OneParameter"))
                        module = nullptr;
            }
        }

        tc.prepareToPlay (sampleRate, hostBlock);

        if (reference != nullptr)
            reference->prepareToPlay (sampleRate, tc.getRenderBlockSize());

        // The first block after preparing carries the engine's all-notes-off;
        // the engine learns here which thread renders (asking the framework).
        render ({}, false);
    }

    ~Rig()
    {
        // Jobs the reference queued (a sampler's voices) end before it goes.
        tc.getSampleManager().cancelAllJobs();
        reference = nullptr;
    }

    bool isReady() const { return host != nullptr && module != nullptr && reference != nullptr; }

    /** Prepares the engine as a host does when its rate or block size changes. */
    void prepare (double newSampleRate, int newHostBlock)
    {
        sampleRate = newSampleRate;
        hostBlock = newHostBlock;
        buffer.setSize (2, hostBlock);
        tc.prepareToPlay (sampleRate, hostBlock);
        render ({}, false);
    }

    /** Renders the given number of samples (whole host blocks) on the audio
        thread with the given notes (sample position, message) and no others. */
    void renderWithNotes (int numSamples, const std::vector<std::pair<int, juce::MidiMessage>>& notes)
    {
        audio.run ([&]
        {
            juce::MidiBuffer midi;

            for (int start = 0; start < numSamples; start += hostBlock)
            {
                midi.clear();

                for (const auto& n : notes)
                    if (n.first >= start && n.first < start + hostBlock)
                        midi.addEvent (n.second, n.first - start);

                buffer.clear();
                tc.processBlock (buffer, midi);
                measure();
            }
        });
    }

    double getSampleRate() const { return sampleRate; }

    Processor& getModule() { return *module; }
    Processor& getReference() { return *reference; }
    MainController& getController() { return tc; }

    /** The attributes that controllers and macros can reach: those with identifiers. */
    int getNumAttributes() const { return getNumAttributesOfProcessor (module); }

    /** Those and the attributes without identifiers after them that declare a range (scripts set them). */
    int getNumSettableAttributes() const
    {
        const int named = getNumAttributes();
        int n = named;

        // Repeating attributes (per band, per slot) declare ranges for any index: 128 of them are enough.
        while (n < named + 128 && module->getAttributeRange (n).maximum != AttributeRanges::undeclared.maximum)
            ++n;

        return n;
    }

    MidiControllerAutomationHandler& automation() { return *tc.getMacroManager().getMidiControlAutomationHandler(); }

    /** Maps the learned controller onto the attribute and the macro controller,
        through macro 1, onto it too; both sweep the attribute's whole range. */
    void connect (int attribute)
    {
        const auto r = module->getAttributeRange (attribute);
        const juce::NormalisableRange<double> range ((double) r.minimum, (double) r.maximum);

        automation().clear();
        tc.getChain().resetMacro (0);
        automation().addMidiControlledParameter (module, attribute, range, -1);
        automation().assignPendingLearnToController (learnedController);
        automation().addMidiControlledParameter (&tc.getChain(), 0, juce::NormalisableRange<double> (0.0, 127.0), 0);
        automation().assignPendingLearnToController (macroController);

        tc.getChain().addControlledParameter (0, module->getId(), attribute,
                                              module->getIdentifierForParameterIndex (attribute).toString(), range);
    }

    /** Renders one host block with the MIDI on the audio thread and counts
        what it does there. */
    RealtimeCounts render (std::vector<juce::MidiMessage> messages, bool watch = true)
    {
        // Notes come and go, so that voices start, run and release around every change.
        if (blockCounter % 48 == 0)
        {
            messages.push_back (juce::MidiMessage::noteOff (1, note));
            note = 48 + (note - 47) % 24;
            messages.push_back (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100));
        }

        ++blockCounter;

        juce::MidiBuffer midi;

        for (auto& m : messages)
            midi.addEvent (m, 0);

        RealtimeCounts counts;

        audio.run ([&]
        {
            buffer.clear();

            if (! watch)
            {
                tc.processBlock (buffer, midi);
                return;
            }

            countAllocations = true;
            allocationCount = 0;

            {
                realtime_checks::ScopedWatch watching;
                tc.processBlock (buffer, midi);
                counts.blockingCalls = realtime_checks::blockingCalls.load();
                counts.fileAccesses = realtime_checks::fileAccesses.load();
                counts.lastCall = realtime_checks::lastCall.load();
            }

            countAllocations = false;
            counts.allocations = allocationCount.load();
        });

        measure();
        return counts;
    }

    /** Renders the given stretch of time; true while every sample is finite. */
    RealtimeCounts renderSeconds (double seconds)
    {
        RealtimeCounts total;

        for (int n = juce::jmax (1, juce::roundToInt (seconds * sampleRate / hostBlock)); --n >= 0;)
            add (total, render ({}));

        return total;
    }

    static void add (RealtimeCounts& total, const RealtimeCounts& c)
    {
        total.allocations += c.allocations;
        total.blockingCalls += c.blockingCalls;
        total.fileAccesses += c.fileAccesses;

        if (! c.isClean())
            total.lastCall = c.lastCall;
    }

    /** Applies the changes that wait for the message thread, and renders on
        until the engine runs again: a change that suspends the audio (a
        sound generator rebuilding its voices) is done on the loading thread
        while the audio renders its fade-out. */
    RealtimeCounts applyPendingChanges()
    {
        tc.getAttributeChangeQueue().applyPendingChanges();
        RealtimeCounts total;
        auto busy = [this] { return isBusy(); };

        // Work queued for the loading thread waits for the audio to fade out:
        // render (in real time) while anything waits.
        for (int i = 0, quiet = 0; i < 3000 && quiet < 2; ++i)
        {
            const bool waiting = busy();
            quiet = waiting ? 0 : quiet + 1;
            add (total, render ({}));

            if (waiting)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return total;
    }

    /** Applies what waits for the message thread; renders only while a
        change suspends the audio. */
    void settle()
    {
        tc.getAttributeChangeQueue().applyPendingChanges();

        // A millisecond of audio per millisecond waited, whatever the host block.
        const int perWait = (juce::roundToInt (sampleRate / 1000.0) + hostBlock - 1) / hostBlock * hostBlock;

        for (int i = 0; i < 3000 && isBusy(); ++i)
        {
            renderWithNotes (perWait, {});
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    void resetLevel()
    {
        peak = 0.0f;
        allFinite = true;
    }

    float peak = 0.0f;
    bool allFinite = true;

private:
    bool isBusy()
    {
        auto& ksh = tc.getKillStateHandler();
        return ksh.getNumPendingTickets() > 0 || ksh.getState() != MainController::KillStateHandler::Running
               || tc.getSampleManager().isPreloading() || tc.getSampleManager().isProcessorPending (module);
    }

    void measure()
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float s = buffer.getSample (ch, i);
                allFinite = allFinite && std::isfinite (s);
                peak = std::max (peak, std::abs (s));
            }
        }
    }

    Chain* chainForPlace()
    {
        if (place == Place::synth)
            return &tc.getChain();

        if (host == nullptr)
            return nullptr;

        switch (place)
        {
            case Place::modulator: return dynamic_cast<Chain*> (host->getChildProcessor (ModulatorSynth::GainModulation));
            case Place::effect:    return dynamic_cast<Chain*> (host->getChildProcessor (ModulatorSynth::EffectChain));
            case Place::midi:      return dynamic_cast<Chain*> (host->getChildProcessor (ModulatorSynth::MidiProcessor));
            case Place::synth:     break;
        }

        return nullptr;
    }

    static Processor* createIn (Chain& chain, const juce::Identifier& t, const juce::String& id)
    {
        auto* factory = chain.getFactoryType();
        const int index = factory != nullptr ? factory->getProcessorTypeIndex (t) : -1;
        return index >= 0 ? factory->createProcessor (index, id) : nullptr;
    }

    static ModulatorSynth* createIn (ModulatorSynthChain& root, const juce::Identifier& t, const juce::String& id)
    {
        return dynamic_cast<ModulatorSynth*> (createIn (static_cast<Chain&> (root), t, id));
    }

    test::SynthController tc;
    Place place;
    juce::Identifier type;
    double sampleRate;
    int hostBlock;
    ModulatorSynth* host = nullptr;
    Processor* module = nullptr;
    std::unique_ptr<Processor> reference;
    AudioThread audio;
    juce::AudioSampleBuffer buffer { 2, hostBlock };
    int blockCounter = 0;
    int note = 60;
};

struct ModuleType
{
    Place place;
    juce::Identifier type;
};

/** Every type the factories of a sound generator's chains and the root container list. */
std::vector<ModuleType> allModuleTypes()
{
    std::vector<ModuleType> types;
    test::SynthController tc;

    auto add = [&] (Place place, Chain* chain)
    {
        if (chain == nullptr || chain->getFactoryType() == nullptr)
            return;

        for (const auto& entry : chain->getFactoryType()->getTypeList())
        {
            const bool known = std::any_of (types.begin(), types.end(), [&] (const ModuleType& t) { return t.type == entry.type; });

            if (! known)
                types.push_back ({ place, entry.type });
        }
    };

    auto& root = tc.getChain();
    add (Place::synth, &root);

    auto* factory = root.getFactoryType();
    std::unique_ptr<Processor> host (factory->createProcessor (factory->getProcessorTypeIndex ("SineSynth"), "host"));

    add (Place::modulator, dynamic_cast<Chain*> (host->getChildProcessor (ModulatorSynth::GainModulation)));
    add (Place::effect, dynamic_cast<Chain*> (host->getChildProcessor (ModulatorSynth::EffectChain)));
    add (Place::midi, dynamic_cast<Chain*> (host->getChildProcessor (ModulatorSynth::MidiProcessor)));
    return types;
}

std::string caseName (const ::testing::TestParamInfo<ModuleType>& info)
{
    return std::string (nameOf (info.param.place)) + "_" + info.param.type.toString().toStdString();
}

class AttributeSafety : public ::testing::TestWithParam<ModuleType>
{
protected:
    AttributeSafety()
    {
        juce::Logger::setCurrentLogger (&quiet);
    }

    ~AttributeSafety() override
    {
        juce::Logger::setCurrentLogger (nullptr);
    }

    struct Quiet : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } quiet;
};

/** Attributes whose value the render measures (gain reduction meters): setting them changes nothing. */
bool isMeter (const juce::Identifier& type, const juce::String& attribute)
{
    return type == juce::Identifier ("Dynamics") && attribute.endsWith ("Reduction");
}

/** Which of the first attributes (by index, with or without identifiers) are
    structural: their setter allocates, locks or switches threads, so that a
    change from the audio thread waits for the message thread. Pinned for
    these types; the wrapper hosts its one-parameter processor. */
struct Kinds
{
    int numAttributes;
    std::set<int> structural;
};

const std::map<juce::String, Kinds> pinnedKinds {
    { "Convolution", { 10, { 2, 3, 4, 5, 7, 8, 9 } } },
    { "Analyser", { 2, { 1 } } },
    { "ShapeFX", { 13, { 0, 1, 4, 5, 6, 8, 12 } } },
    { "PolyshapeFX", { 4, {} } },
    { "Saturator", { 4, {} } },
    { "Dynamics", { 18, {} } },
    { "Degrade", { 6, {} } },
    { "Limiter", { 5, {} } },
    { "MidiMetronome", { 3, {} } },
    { "AudioProcessorWrapper", { 1, { 0 } } },
};

/** The controller value that gives a normalised position of the range. */
constexpr int controllerValues[] = { 0, 127, 42, 85 };

} // namespace

TEST_P (AttributeSafety, EveryAttributeSetOnTheAudioThreadWithoutAllocationLockOrFile)
{
    for (const int hostBlock : { 64, 100 })
    {
        Rig rig (GetParam().place, GetParam().type, hostBlock);
        ASSERT_TRUE (rig.isReady()) << "can't build " << GetParam().type.toString();

        auto& module = rig.getModule();
        auto& reference = rig.getReference();

        if (hostBlock == 64)
        {
            // Those without identifiers too (scripts set them).
            for (int a = 0; a < rig.getNumSettableAttributes(); ++a)
            {
                EXPECT_GE (module.getDefaultValue (a), module.getAttributeRange (a).minimum) << "default of " << a << " below its range";
                EXPECT_LE (module.getDefaultValue (a), module.getAttributeRange (a).maximum) << "default of " << a << " above its range";
            }

            if (const auto kinds = pinnedKinds.find (GetParam().type.toString()); kinds != pinnedKinds.end())
            {
                // Each declares its range: it is settable, and so checked here and with values from outside.
                EXPECT_LE (kinds->second.numAttributes, rig.getNumSettableAttributes());

                for (int a = 0; a < kinds->second.numAttributes; ++a)
                    EXPECT_EQ (module.getAttributeRange (a).isStructural(), kinds->second.structural.count (a) == 1) << "attribute " << a;
            }
        }

        for (int a = 0; a < rig.getNumAttributes(); ++a)
        {
            const auto name = module.getIdentifierForParameterIndex (a).toString();
            const auto range = module.getAttributeRange (a);
            SCOPED_TRACE (name + " (block " + juce::String (hostBlock) + ")");

            EXPECT_NE (range.maximum, AttributeRanges::undeclared.maximum) << "no declared range";
            EXPECT_LE (range.minimum, range.maximum);

            for (const int controller : { Rig::learnedController, Rig::macroController })
            {
                for (const int value : controllerValues)
                {
                    // Anew for each value: a change may re-target the macros (a macro modulator's index).
                    rig.connect (a);

                    SCOPED_TRACE ((controller == Rig::learnedController ? "learned controller " : "macro ") + juce::String (value));

                    // What the same value does to a module of the same type set on the message thread.
                    const double position = (double) value / 127.0;
                    const juce::NormalisableRange<double> r ((double) range.minimum, (double) range.maximum);
                    const float requested = controller == Rig::learnedController
                                                ? (float) r.snapToLegalValue (r.convertFrom0to1 (position))
                                                : (float) r.convertFrom0to1 ((double) (float) ((float) value / 127.0f));

                    const auto counts = rig.render ({ juce::MidiMessage::controllerEvent (1, controller, value) });
                    EXPECT_TRUE (isClean (counts));

                    // Set after the block: a structural change of the reference may suspend the audio too.
                    reference.setAttribute (a, requested, juce::dontSendNotification);

                    const bool meter = isMeter (GetParam().type, name);

                    if (range.isStructural())
                    {
                        EXPECT_EQ (module.getAttribute (a), range.limit (requested));
                    }
                    else if (! meter)
                    {
                        EXPECT_EQ (module.getAttribute (a), reference.getAttribute (a));
                    }

                    // In effect once the message thread has applied what waits.
                    EXPECT_TRUE (isClean (rig.applyPendingChanges()));
                    EXPECT_FALSE (module.isAttributeChangePending (a));

                    if (! meter)
                    {
                        EXPECT_EQ (module.readAttribute (a), reference.readAttribute (a));
                        EXPECT_EQ (module.getAttribute (a), reference.getAttribute (a));
                    }

                    EXPECT_TRUE (isClean (rig.render ({})));
                }
            }
        }

        EXPECT_EQ (rig.getController().getAttributeChangeQueue().getNumRefusedChanges(), 0);
        EXPECT_TRUE (rig.allFinite);
    }
}

TEST_P (AttributeSafety, ValuesFromOutsideAreRefusedOrLimited)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float outside[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.0e30f, -1.0e30f, -1.0f,
                              (float) std::numeric_limits<int>::max() };

    Rig rig (GetParam().place, GetParam().type, 64);
    ASSERT_TRUE (rig.isReady()) << "can't build " << GetParam().type.toString();

    auto& module = rig.getModule();
    largestAllocation = 0;

    for (int a = 0; a < rig.getNumSettableAttributes(); ++a)
    {
        const auto name = module.getIdentifierForParameterIndex (a).toString();
        const auto range = module.getAttributeRange (a);
        SCOPED_TRACE (name.isNotEmpty() ? name : juce::String (a));

        // Each attribute is tried with the others as they were: it gets its own value back afterwards.
        const float original = module.getAttribute (a);

        // Attributes without identifiers are restored from the module's own data.
        for (const bool restored : { false, true })
        {
            if (restored && name.isEmpty())
                continue;

            for (const float value : outside)
            {
                SCOPED_TRACE ((restored ? "restored " : "set ") + juce::String (value));
                const float before = module.getAttribute (a);

                if (restored)
                {
                    auto state = module.exportAsValueTree();
                    state.setProperty (module.getIdentifierForParameterIndex (a), value, nullptr);
                    module.restoreFromValueTree (state);
                }
                else
                {
                    module.setAttribute (a, value, juce::sendNotificationAsync);
                }

                rig.applyPendingChanges();
                const float after = module.getAttribute (a);

                EXPECT_TRUE (std::isfinite (after));
                EXPECT_TRUE ((after >= range.minimum && after <= range.maximum) || after == before)
                    << after << " outside " << range.minimum << " ... " << range.maximum;

                rig.resetLevel();
                rig.renderSeconds (name.isNotEmpty() ? 0.1 : 0.0);
                EXPECT_TRUE (rig.allFinite);
                EXPECT_LT (rig.peak, 2.0f);   // +6 dBFS
            }
        }

        module.setAttribute (a, original, juce::sendNotificationAsync);
        rig.applyPendingChanges();
    }

    // A last stretch of 2 s.
    rig.resetLevel();
    rig.renderSeconds (2.0);
    EXPECT_TRUE (rig.allFinite);
    EXPECT_LT (rig.peak, 2.0f);
    EXPECT_LE (largestAllocation.load(), (std::size_t) 64 * 1024 * 1024);
}

namespace sweep {

/** Host blocks of 64 at every rate; of 1 and 4096 at the lowest and highest
    (a structural change of a sampler waits for its loading thread in real
    time: every rate and block would cost minutes). */
struct Run
{
    double rate;
    int hostBlock;
};

constexpr Run runs[] = { { 22050.0, 64 }, { 32000.0, 64 }, { 44100.0, 64 }, { 48000.0, 64 }, { 96000.0, 64 }, { 192000.0, 64 },
                         { 22050.0, 1 }, { 192000.0, 1 }, { 22050.0, 4096 }, { 192000.0, 4096 } };

/** The stretch rendered per setting: a chord starts on it and ends halfway. */
constexpr double secondsPerSetting = 0.05;

/** A mode, a switch or a count: a few whole-numbered values, each worth trying. */
bool isChoice (const AttributeRange& r)
{
    return r.minimum == std::floor (r.minimum) && r.maximum == std::floor (r.maximum) && r.maximum - r.minimum <= 32.0f;
}

struct Setting
{
    juce::String name;
    std::vector<std::pair<int, float>> values;   // attribute, value, set in this order
};

/** All attributes at their minimum, all at their maximum; each named one at
    its minimum and maximum with the others at their defaults; each value of a
    choice with the others all at their minimum and all at their maximum (a
    filter mode at the highest frequency and resonance). */
std::vector<Setting> settingsFor (Processor& module, int numNamed, int numSettable, const std::vector<float>& defaults)
{
    std::vector<Setting> settings;

    auto allAt = [&] (bool maximum, int except)
    {
        std::vector<std::pair<int, float>> values;

        for (int a = 0; a < numSettable; ++a)
        {
            const auto r = module.getAttributeRange (a);

            if (a != except)
                values.push_back ({ a, maximum ? r.maximum : r.minimum });
        }

        return values;
    };

    auto atDefaults = [&] (int except)
    {
        std::vector<std::pair<int, float>> values;

        for (int a = 0; a < numSettable; ++a)
            if (a != except)
                values.push_back ({ a, defaults[(size_t) a] });

        return values;
    };

    settings.push_back ({ "all at minimum", allAt (false, -1) });
    settings.push_back ({ "all at maximum", allAt (true, -1) });

    for (int a = 0; a < numNamed; ++a)
    {
        const auto r = module.getAttributeRange (a);
        const auto name = module.getIdentifierForParameterIndex (a).toString();

        for (const float v : { r.minimum, r.maximum })
        {
            auto values = atDefaults (a);
            values.push_back ({ a, v });
            settings.push_back ({ name + " = " + juce::String (v), values });
        }

        // A structural choice rebuilds the module for each value: its ends suffice.
        if (isChoice (r) && ! r.isStructural())
        {
            for (float v = r.minimum; v <= r.maximum; v += 1.0f)
            {
                for (const bool maximum : { false, true })
                {
                    auto values = allAt (maximum, a);
                    values.push_back ({ a, v });
                    settings.push_back ({ name + " = " + juce::String (v) + ", the rest at " + (maximum ? "maximum" : "minimum"), values });
                }
            }
        }
    }

    return settings;
}

/** What a setting may add above +6 dBFS because the musician asked for it:
    equaliser bands raised together on one frequency stack their boosts. One
    band alone gets no allowance; a runaway still exceeds what is allowed. */
float allowedBoostDecibels (Processor& module)
{
    if (auto* eq = dynamic_cast<CurveEq*> (&module))
    {
        float sum = 0.0f, loudest = 0.0f;

        for (int b = 0; b < eq->getNumFilterBands(); ++b)
        {
            const auto gain = juce::jmax (0.0f, eq->getFilterBand (b)->getGainDecibels());
            sum += gain;
            loudest = juce::jmax (loudest, gain);
        }

        return sum - loudest;
    }

    return 0.0f;
}

} // namespace sweep

/** Every attribute at the ends of its range (and every value of a choice) at
    each rate a host may run and host blocks of 1, 64 and 4096 samples, while
    a held chord and a repeated one play: the output stays finite and below
    +6 dBFS. Rendered on the engine the plug-in uses, in this process. */
TEST_P (AttributeSafety, EveryAttributeAtItsExtremesStaysFiniteAndBelowSixDecibelsAtEveryRateAndHostBlock)
{
    Rig rig (GetParam().place, GetParam().type, 64);
    ASSERT_TRUE (rig.isReady()) << "can't build " << GetParam().type.toString();

    auto& module = rig.getModule();

    // An equaliser without bands has nothing to set.
    if (auto* eq = dynamic_cast<CurveEq*> (&module))
    {
        ASSERT_TRUE (eq->addFilterBand (200.0, 0.0));
        ASSERT_TRUE (eq->addFilterBand (8000.0, 0.0));
    }

    const int numNamed = rig.getNumAttributes();
    const int numSettable = rig.getNumSettableAttributes();
    std::vector<float> defaults;

    for (int a = 0; a < numSettable; ++a)
        defaults.push_back (module.getAttribute (a));

    // The root plays 12 dB down: a sound generator at its full gain with a
    // chord, or an effect at its loudest gain, stays below +6 dBFS.
    rig.getController().getMainSynthChain()->setAttribute (ModulatorSynth::Gain, 0.25f, juce::dontSendNotification);

    const auto settings = sweep::settingsFor (module, numNamed, numSettable, defaults);
    int failures = 0;
    juce::StringArray failed;

    for (const auto [rate, hostBlock] : sweep::runs)
    {
        {
            rig.prepare (rate, hostBlock);

            const int wanted = juce::roundToInt (sweep::secondsPerSetting * rate);
            const int numSamples = (wanted + hostBlock - 1) / hostBlock * hostBlock;
            bool first = true;

            for (const auto& setting : settings)
            {
                // Only what changes: a structural change may rebuild voices.
                for (const auto& [a, v] : setting.values)
                    if (module.getAttribute (a) != v)
                        module.setAttribute (a, v, juce::sendNotificationAsync);

                rig.settle();
                rig.resetLevel();

                std::vector<std::pair<int, juce::MidiMessage>> notes;

                // Held through every setting of this rate and block.
                if (first)
                    notes.push_back ({ 0, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100) });

                for (const int key : { 79, 108 })
                {
                    notes.push_back ({ 0, juce::MidiMessage::noteOn (1, key, (juce::uint8) 127) });
                    notes.push_back ({ wanted / 2, juce::MidiMessage::noteOff (1, key) });
                }

                first = false;
                rig.renderWithNotes (numSamples, notes);

                const auto limit = 2.0f * juce::Decibels::decibelsToGain (sweep::allowedBoostDecibels (module));

                if (! rig.allFinite || ! (rig.peak < limit))
                {
                    const auto what = setting.name + " at " + juce::String (rate) + " Hz, host block " + juce::String (hostBlock) + ": "
                                      + (rig.allFinite ? "peak " + juce::String (rig.peak) + " (limit " + juce::String (limit) + ")"
                                                       : juce::String ("not finite"));

                    if (++failures <= 40)
                        failed.add (what);
                }
            }
        }
    }

    EXPECT_EQ (failures, 0) << settings.size() << " settings at each rate and block\n" << failed.joinIntoString ("\n");
}

/** The module types of one place: one suite each, so that the four run side by side. */
std::vector<ModuleType> moduleTypesIn (Place place)
{
    auto types = allModuleTypes();
    types.erase (std::remove_if (types.begin(), types.end(), [place] (const ModuleType& t) { return t.place != place; }), types.end());
    return types;
}

INSTANTIATE_TEST_SUITE_P (Synths, AttributeSafety, ::testing::ValuesIn (moduleTypesIn (Place::synth)), caseName);
INSTANTIATE_TEST_SUITE_P (Modulators, AttributeSafety, ::testing::ValuesIn (moduleTypesIn (Place::modulator)), caseName);
INSTANTIATE_TEST_SUITE_P (Effects, AttributeSafety, ::testing::ValuesIn (moduleTypesIn (Place::effect)), caseName);
INSTANTIATE_TEST_SUITE_P (MidiProcessors, AttributeSafety, ::testing::ValuesIn (moduleTypesIn (Place::midi)), caseName);

} // namespace orva
