// Host parameters of the front interface: what the host is shown of each
// control, how its 0..1 value maps to the control, and the two directions of
// the host synchronisation (no echo, audio-thread changes told later).

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "frontend/EngineComposition.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "frontend/PluginParameterAudioProcessor.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/content/ScriptComboBox.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "interface/script_view/ScriptedControlAudioParameter.h"
#include "tests/AllocationCounter.h"
#include "tests/MessageLoop.h"

namespace orva
{
namespace
{

/** The host-parameter layer with the main controller, as the frontend processor has it. */
class HostProcessor : private ComposedEngineLibraries,
                      public PluginParameterAudioProcessor,
                      public MainController
{
public:
    HostProcessor()
        : PluginParameterAudioProcessor ("Tessaro"),
          chain (std::make_unique<ModulatorSynthChain> (this, "Master Chain", 256))
    {
        MainController::prepareToPlay (44100.0, 512);
    }

    ~HostProcessor() override
    {
        getKillStateHandler().setState (KillStateHandler::ShuttingDown);
        setIsBeingDeleted();
        getScriptingService().cancelAllJobs();
        chain = nullptr;
    }

    /** A front interface script in the MIDI chain, compiled here. */
    JavascriptMidiProcessor* addInterface (const juce::String& onInit)
    {
        auto* p = new JavascriptMidiProcessor (this, "Interface");
        p->setOwnerSynth (chain.get());
        chain->getMidiProcessorChain()->getHandler()->add (p, nullptr);

        const auto text = "Synth.addToFront(true);\n" + onInit
                        + "\nfunction onNoteOn() {}\nfunction onNoteOff() {}\nfunction onController() {}\n"
                          "function onTimer() {}\nfunction onControl(number, value) {}\n";
        EXPECT_TRUE (p->parseSnippetsFromString (text, true));
        const auto result = p->compileInternal();
        EXPECT_TRUE (p->wasLastCompileOK()) << p->getLastErrorMessage();
        juce::ignoreUnused (result);
        return p;
    }

    void updateHostParameterOfControl (const juce::Identifier& controlId, float newValue) override
    {
        setScriptedPluginParameter (controlId, newValue);
    }

    ScriptedControlAudioParameter* parameter (int index)
    {
        return dynamic_cast<ScriptedControlAudioParameter*> (getParameters()[index]);
    }

    ModulatorSynthChain* getMainSynthChain() override { return chain.get(); }
    const ModulatorSynthChain* getMainSynthChain() const override { return chain.get(); }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioSampleBuffer&, juce::MidiBuffer&) override {}
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    std::unique_ptr<ModulatorSynthChain> chain;
};

/** What the host is told, and on which thread. */
struct HostRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        const std::lock_guard<std::mutex> l (lock);
        changes.push_back ({ index, value });
        onMessageThread = onMessageThread && test::isMessageThread();
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<std::pair<int, float>> take()
    {
        const std::lock_guard<std::mutex> l (lock);
        return std::exchange (changes, {});
    }

    size_t size()
    {
        const std::lock_guard<std::mutex> l (lock);
        return changes.size();
    }

    std::mutex lock;
    std::vector<std::pair<int, float>> changes;
    bool onMessageThread = true;
};

/** A thread that has run the render entry: the engine counts it as an audio thread. */
void runOnAudioThread (HostProcessor& p, const std::function<void()>& f)
{
    std::thread audio ([&]
    {
        juce::AudioSampleBuffer buffer (2, 512);
        juce::MidiBuffer midi;
        p.processBlockCommon (buffer, midi);
        ASSERT_EQ (p.getKillStateHandler().getCurrentThread(), MainController::KillStateHandler::AudioThread);
        f();
    });
    audio.join();
}

const char* const controls = R"(
const var Gain = Content.addKnob("Gain", 0, 0);
Gain.setMode("Decibel");
Gain.set("isPluginParameter", true);
Gain.set("pluginParameterName", "Output Gain");

const var Hidden = Content.addKnob("Hidden", 0, 0);

const var Skewed = Content.addKnob("Skewed", 0, 0);
Skewed.setRange(0, 100, 0);
Skewed.setMidPoint(25);
Skewed.set("isPluginParameter", true);

const var Plain = Content.addKnob("Plain", 0, 0);
Plain.setRange(0, 10, 0.5);
Plain.set("middlePosition", 0);
Plain.set("isPluginParameter", true);

const var Free = Content.addKnob("Free", 0, 0);
Free.setRange(0, 10, 0);
Free.set("isPluginParameter", true);

const var Power = Content.addButton("Power", 0, 0);
Power.set("isPluginParameter", true);

const var Choice = Content.addButton("Choice", 0, 0);
Choice.set("radioGroup", 3);
Choice.set("isPluginParameter", true);

const var Shape = Content.addComboBox("Shape", 0, 0);
Shape.set("items", "Sine\nSaw\nSquare\nNoise");
Shape.set("isPluginParameter", true);

const var Caption = Content.addLabel("Caption", 0, 0);
Caption.set("isPluginParameter", true);

const var Pad = Content.addPanel("Pad", 0, 0);
Pad.set("max", 10);
Pad.set("stepSize", 0);
Pad.set("isPluginParameter", true);
)";

struct HostParameterTest : ::testing::Test
{
    HostParameterTest()
    {
        script = processor.addInterface (controls);
        processor.addScriptedParameters();
    }

    ~HostParameterTest() override { processor.removeListener (&host); }

    ScriptedControlAudioParameter& byName (const juce::String& name)
    {
        for (auto* p : processor.getParameters())
            if (auto* s = dynamic_cast<ScriptedControlAudioParameter*> (p); s != nullptr && s->getComponentName().toString() == name)
                return *s;

        ADD_FAILURE() << "no parameter " << name;
        return *processor.parameter (0);
    }

    int indexOf (const juce::String& name)
    {
        return script->getScriptingContent()->getComponentIndex (juce::Identifier (name));
    }

    HostProcessor processor;
    HostRecorder host;
    JavascriptMidiProcessor* script = nullptr;
};

using Type = ScriptedControlAudioParameter::Type;

TEST_F (HostParameterTest, OneParameterPerMarkedControlInContentOrder)
{
    struct Expected { const char* id; const char* name; Type type; };
    const Expected expected[] = {
        { "Gain", "Output Gain", Type::Slider }, { "Skewed", "Skewed", Type::Slider }, { "Plain", "Plain", Type::Slider },
        { "Free", "Free", Type::Slider }, { "Power", "Power", Type::Button }, { "Choice", "Choice", Type::Button },
        { "Shape", "Shape", Type::ComboBox }, { "Pad", "Pad", Type::Panel },
    };

    // "Hidden" is no plug-in parameter, the label is not automatable.
    ASSERT_EQ (processor.getParameters().size(), (int) std::size (expected));

    for (int i = 0; i < (int) std::size (expected); ++i)
    {
        auto* p = processor.parameter (i);
        ASSERT_NE (p, nullptr) << i;
        EXPECT_EQ (p->getParameterID(), expected[i].id);
        EXPECT_EQ (p->getName (100), expected[i].name);
        EXPECT_EQ (p->getType(), expected[i].type) << expected[i].id;
        EXPECT_EQ (p->getAttributeIndex(), indexOf (expected[i].id));
        EXPECT_EQ (p->getParameterIndex(), i);
        EXPECT_TRUE (p->isAutomatable());
    }

    EXPECT_EQ (processor.parameter (0)->getName (6), "Output");
}

TEST_F (HostParameterTest, RangesStepsLabelsAndTexts)
{
    struct Case
    {
        const char* name;
        float skew, interval;
        int steps;
        const char* label;
        bool meta;
        std::vector<std::pair<float, const char*>> texts;
    };

    const Case cases[] = {
        { "Gain", -1.0f, 0.1f, 1000, " dB", false, { { 0.0f, "-100.0" }, { 0.5f, "-18.0" }, { 1.0f, "0.0" } } },
        { "Skewed", 0.5f, 0.0f, 100, "", false, { { 0.5f, "25.0" }, { 1.0f, "100.0" }, { -3.0f, "0.0" }, { 7.0f, "100.0" } } },
        { "Plain", 1.0f, 0.5f, 20, "", false, { { 0.5f, "5.0" } } },
        { "Free", 1.0f, 0.0f, 10, "", false, { { 0.25f, "2.5" } } },
        { "Power", 1.0f, 1.0f, 2, "", false, { { 0.0f, "Off" }, { 0.5f, "Off" }, { 0.51f, "On" }, { 1.0f, "On" } } },
        { "Choice", 1.0f, 1.0f, 2, "", true, { { 1.0f, "On" } } },
        { "Shape", 1.0f, 1.0f, 4, "", false, { { 0.0f, "Sine" }, { 0.3f, "Saw" }, { 0.6f, "Square" }, { 1.0f, "Noise" } } },
        { "Pad", 1.0f, 0.001f, 10000, "", false, { { 0.5f, "5" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& p = byName (c.name);

        if (c.skew > 0.0f)
            EXPECT_NEAR (p.getRange().skew, c.skew, 1.0e-5f);
        else
            EXPECT_NEAR (p.getRange().skew, std::log (0.5) / std::log (82.0 / 100.0), 1.0e-4);

        EXPECT_FLOAT_EQ (p.getRange().interval, c.interval);
        EXPECT_EQ (p.getNumSteps(), c.steps);
        EXPECT_EQ (p.getLabel(), c.label);
        EXPECT_EQ (p.isMetaParameter(), c.meta);

        for (const auto& [value, text] : c.texts)
            EXPECT_EQ (p.getText (value, 100), text) << "at " << value;
    }

    // The middle of the skewed range is the middle position; the default is the slider's.
    EXPECT_NEAR (byName ("Skewed").getRange().convertFrom0to1 (0.5f), 25.0f, 1.0e-3f);
    EXPECT_NEAR (byName ("Gain").getDefaultValue(), byName ("Gain").getRange().convertTo0to1 (0.0f), 1.0e-6f);
    EXPECT_EQ (byName ("Power").getDefaultValue(), 0.0f);
}

TEST_F (HostParameterTest, TextsGiveNormalisedValues)
{
    auto& shape = byName ("Shape");
    shape.setValue (shape.getValueForText ("Square"));
    ASSERT_EQ (shape.getText (shape.getValue(), 100), "Square");

    struct Case { const char* name; const char* text; float normalised; };
    const Case cases[] = {
        { "Gain", "-18.0", 0.5f },
        { "Gain", "-18.0 dB", 0.5f },
        { "Gain", "12", 1.0f },
        { "Skewed", "25", 0.5f },
        { "Plain", "2.6", 0.25f },        // snapped to the step
        { "Power", "On", 1.0f },
        { "Power", "Off", 0.0f },
        { "Power", "on", 0.0f },
        { "Shape", "Sine", 0.0f },
        { "Shape", "Saw", 1.0f / 3.0f },
        { "Shape", "Noise", 1.0f },
        { "Shape", "Triangle", 2.0f / 3.0f }, // unknown: the current value (Square)
        { "Pad", "3", 0.3f },
        { "Pad", "4 and more", 0.4f },
    };

    for (const auto& c : cases)
    {
        auto& p = byName (c.name);
        const auto v = p.getValueForText (c.text);
        EXPECT_NEAR (v, c.normalised, 1.0e-4f) << c.name << " \"" << c.text << "\"";
        EXPECT_TRUE (v >= 0.0f && v <= 1.0f);
    }

    // Texts and values agree both ways.
    for (const auto* item : { "Sine", "Saw", "Square", "Noise" })
        EXPECT_EQ (shape.getText (shape.getValueForText (item), 100), item);
}

TEST_F (HostParameterTest, HostWritesSetTheControlOnceAndAreNeverEchoed)
{
    processor.addListener (&host);
    auto& skewed = byName ("Skewed");
    auto* component = script->getScriptingContent()->getComponent (indexOf ("Skewed"));

    skewed.setValue (0.5f);
    EXPECT_NEAR ((double) component->getValue(), 25.0, 1.0e-3);
    EXPECT_NEAR (skewed.getValue(), 0.5f, 1.0e-5f);
    EXPECT_TRUE (processor.isHostUpdateAllowed()) << "given back after the write";

    // The same value again does not set the control: a change the script made meanwhile stays.
    component->setValue (40.0);
    skewed.setValue (0.5f);
    EXPECT_EQ ((double) component->getValue(), 40.0);

    skewed.setValue (1.0f);
    EXPECT_EQ ((double) component->getValue(), 100.0);

    // The framework's own notification of a host write is the only one.
    skewed.setValueNotifyingHost (0.0f);
    EXPECT_EQ ((double) component->getValue(), 0.0);
    test::pump (100);
    const auto told = host.take();
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0], std::make_pair (1, 0.0f));

    // Values from outside the 0..1 range or not finite.
    skewed.setValue (std::nanf (""));
    EXPECT_EQ ((double) component->getValue(), 0.0);
    skewed.setValue (5.0f);
    EXPECT_EQ ((double) component->getValue(), 100.0);
    EXPECT_TRUE (host.take().empty());

    // A host write made on the audio thread reaches the control, and is not
    // sent back from the message thread either.
    runOnAudioThread (processor, [&] { skewed.setValue (0.5f); });
    ASSERT_TRUE (test::pumpUntil ([&] { return std::abs ((double) component->getValue() - 25.0) < 1.0e-3; }));
    test::pump (100);
    EXPECT_TRUE (host.take().empty());
    EXPECT_TRUE (processor.isHostUpdateAllowed());
}

TEST_F (HostParameterTest, AControlChangeReachesTheHostOncePerChange)
{
    processor.addListener (&host);
    const int index = indexOf ("Gain");

    // What the knob's binding does on the message thread.
    for (const float db : { -18.0f, -6.0f, -6.0f, -100.0f })
        script->setAttribute (index, db, juce::sendNotification);

    test::pump (100);
    const auto told = host.take();
    auto& gain = byName ("Gain");
    ASSERT_EQ (told.size(), 3u) << "the repeated value is not told again";
    EXPECT_EQ (told[0].first, 0);
    EXPECT_NEAR (told[0].second, 0.5f, 1.0e-5f);
    EXPECT_NEAR (told[1].second, gain.getRange().convertTo0to1 (-6.0f), 1.0e-5f);
    EXPECT_EQ (told[2].second, 0.0f);
    EXPECT_TRUE (host.onMessageThread);

    // A value the host wrote itself is not told back when the control takes it.
    gain.setValue (1.0f);
    script->setAttribute (index, 0.0f, juce::sendNotification);
    EXPECT_TRUE (host.take().empty());

    // The parameter's own call limits the value to the range.
    gain.setParameterNotifyingHost (0, 40.0f);
    gain.setParameterNotifyingHost (0, -500.0f);
    const auto limited = host.take();
    ASSERT_EQ (limited.size(), 1u) << "0 dB was the host's already";
    EXPECT_EQ (limited[0].second, 0.0f);

    // Only the parameter at its own index tells the host.
    gain.setParameterNotifyingHost (3, -20.0f);
    EXPECT_TRUE (host.take().empty());
}

TEST_F (HostParameterTest, AChangeOnTheAudioThreadReachesTheHostOnlyAfterTheMessageThreadRan)
{
    processor.addListener (&host);

    runOnAudioThread (processor, [&]
    {
        processor.setScriptedPluginParameter ("Free", 2.0f);
        processor.setScriptedPluginParameter ("Free", 2.5f);  // the last request wins
    });

    EXPECT_EQ (host.size(), 0u);
    ASSERT_TRUE (test::pumpUntil ([&] { return host.size() > 0; }));
    test::pump (100);
    const auto told = host.take();
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0], std::make_pair (3, 0.25f));
    EXPECT_TRUE (host.onMessageThread);
}

TEST_F (HostParameterTest, WithoutItsScriptProcessorTheParameterReadsZeroAndIgnoresWrites)
{
    auto& plain = byName ("Plain");
    plain.setValue (1.0f);
    ASSERT_EQ (plain.getValue(), 1.0f);

    processor.getMainSynthChain()->getMidiProcessorChain()->getHandler()->remove (script);
    script = nullptr;

    EXPECT_EQ (plain.getValue(), 0.0f);
    EXPECT_EQ (plain.getDefaultValue(), 0.0f);
    plain.setValue (0.5f);
    EXPECT_EQ (plain.getValue(), 0.0f);
    EXPECT_EQ (plain.getText (0.5f, 100), "5.0");
}

TEST_F (HostParameterTest, TheHostSyncFlagIsPerThreadNestsAndReturnsOnEveryWayOut)
{
    try
    {
        const MainController::ScopedHostWrite outer (processor);
        {
            const MainController::ScopedHostWrite inner (processor);
        }

        EXPECT_FALSE (processor.isHostUpdateAllowed()) << "the outer write still holds it";

        bool allowedElsewhere = false;
        std::thread other ([&] { allowedElsewhere = processor.isHostUpdateAllowed(); });
        other.join();
        EXPECT_TRUE (allowedElsewhere);

        throw std::runtime_error ("a write that fails");
    }
    catch (const std::runtime_error&)
    {
    }

    EXPECT_TRUE (processor.isHostUpdateAllowed());
}

// The host writes on the audio thread while the knob moves on the message
// thread: every knob change reaches the host, the host's writes are never sent
// back and the flag is clear again on every thread afterwards.
TEST_F (HostParameterTest, HostSyncAcrossThreads)
{
    processor.addListener (&host);
    auto& gain = byName ("Gain");
    const int index = indexOf ("Gain");
    std::atomic<bool> done { false };
    std::atomic<bool> allowedOnAudioThread { true };

    std::thread audio ([&]
    {
        juce::AudioSampleBuffer buffer (2, 512);
        juce::MidiBuffer midi;
        processor.processBlockCommon (buffer, midi);

        for (int i = 0; i < 2000 && ! done.load(); ++i)
        {
            gain.setValue ((i % 2) == 0 ? 0.25f : 0.75f);
            allowedOnAudioThread = allowedOnAudioThread && processor.isHostUpdateAllowed();
        }
    });

    int knobChanges = 0;

    for (int i = 0; i < 200; ++i)
    {
        // Values the host never writes, each different from the one before.
        script->setAttribute (index, -50.0f - 0.1f * (float) (i % 2), juce::sendNotification);
        ++knobChanges;
        EXPECT_TRUE (processor.isHostUpdateAllowed());
        test::pump (1);
    }

    done = true;
    audio.join();
    test::pump (100);

    int knobTold = 0;

    for (const auto& [idx, value] : host.take())
    {
        const auto plain = gain.getRange().convertFrom0to1 (value);
        EXPECT_EQ (idx, 0);

        if (std::abs (plain + 50.0f) < 0.01f || std::abs (plain + 50.1f) < 0.01f)
            ++knobTold;
    }

    EXPECT_EQ (knobTold, knobChanges);
    EXPECT_TRUE (allowedOnAudioThread.load());
    EXPECT_TRUE (processor.isHostUpdateAllowed());
}

/** One thread that has run the render entry (an audio thread to the engine)
    and runs each step given to it while the caller waits. */
class AudioThread
{
public:
    explicit AudioThread (HostProcessor& p)
        : thread ([this, &p]
          {
              juce::AudioSampleBuffer buffer (2, 512);
              juce::MidiBuffer midi;
              p.processBlockCommon (buffer, midi);

              for (;;)
              {
                  std::unique_lock<std::mutex> l (lock);
                  wake.wait (l, [this] { return step != nullptr || quit; });

                  if (step == nullptr)
                      return;

                  l.unlock();
                  step();
                  l.lock();
                  step = nullptr;
                  wake.notify_all();
              }
          })
    {
    }

    ~AudioThread()
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            quit = true;
        }

        wake.notify_all();
        thread.join();
    }

    void run (std::function<void()> f)
    {
        std::unique_lock<std::mutex> l (lock);
        step = std::move (f);
        wake.notify_all();
        wake.wait (l, [this] { return step == nullptr; });
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    std::function<void()> step;
    bool quit = false;
    std::thread thread;
};

// Host writes on the audio thread take effect in the block they come with:
// the knob's callback runs in that block, the bound knob sets the module's
// attribute at once, the controls show the values, nothing allocates. While
// another thread holds the interpreter, the callback waits and runs first in
// the next block that gets it, once, with the latest value.
TEST (AudioThreadHostWrites, RunInTheirBlockOrFirstInTheNextWhenTheScriptIsBusy)
{
    HostProcessor processor;
    auto* script = processor.addInterface (R"(
reg calls = 0;
reg last = -1;
const var Knob = Content.addKnob("Knob", 0, 0);
Knob.setRange(0, 10, 0);
Knob.set("isPluginParameter", true);
inline function onKnob(component, value) { calls = calls + 1; last = value; }
Knob.setControlCallback(onKnob);

const var Bound = Content.addKnob("Bound", 0, 0);
Bound.set("processorId", "Master Chain");
Bound.set("parameterId", "Gain");
Bound.set("isPluginParameter", true);
)");
    processor.addScriptedParameters();
    ASSERT_EQ (processor.getParameters().size(), 2);

    auto& knob = *processor.parameter (0);
    auto& bound = *processor.parameter (1);
    auto* content = script->getScriptingContent();
    auto* chain = processor.getMainSynthChain();
    const auto variable = [&] (const char* name) { return (double) script->getScriptEngine()->evaluate (name); };

    AudioThread audio (processor);
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;

    // A write, and the block it came with; what it allocated from the write on.
    const auto writeAndRender = [&] (ScriptedControlAudioParameter* p, float normalised)
    {
        int allocations = -1;

        audio.run ([&]
        {
            const ScopedAllocationCounter counter;

            if (p != nullptr)
                p->setValue (normalised);

            processor.processBlockCommon (buffer, midi);
            allocations = counter.get();
        });

        return allocations;
    };

    // What a view of the knob hears.
    struct Viewer : SafeChangeListener
    {
        void changeListenerCallback (SafeChangeBroadcaster*) override { ++changes; }
        std::atomic<int> changes { 0 };
    } viewer;

    content->getComponent (0)->addChangeListener (&viewer);

    // A thread's first pooled message may register it with the updater: a warm-up.
    writeAndRender (&knob, 0.1f);
    EXPECT_TRUE (test::pumpUntil ([&] { return viewer.changes.load() > 0; })) << "the view is told on the message thread";
    ASSERT_DOUBLE_EQ (variable ("last"), 1.0);
    const auto base = variable ("calls");

    struct Step { float normalised; double calls, last; };
    const Step free[] = { { 0.3f, 1.0, 3.0 }, { 0.3f, 1.0, 3.0 }, { 0.9f, 2.0, 9.0 } };

    for (const auto& step : free)
    {
        EXPECT_EQ (writeAndRender (&knob, step.normalised), 0) << step.normalised;
        EXPECT_EQ (variable ("calls") - base, step.calls) << "the callback ran in its block (a repeated value is no write)";
        EXPECT_DOUBLE_EQ (variable ("last"), step.last);
    }

    // The bound knob sets the chain's gain at once, before its block runs.
    float gainBeforeBlock = -1.0f;
    audio.run ([&] { bound.setValue (0.25f); gainBeforeBlock = chain->getAttribute (ModulatorSynth::Gain); });
    EXPECT_FLOAT_EQ (gainBeforeBlock, 0.25f);
    EXPECT_FLOAT_EQ (content->getComponent (1)->getValueAsFloat(), 0.25f);
    EXPECT_EQ (writeAndRender (&bound, 0.5f), 0);
    EXPECT_FLOAT_EQ (chain->getAttribute (ModulatorSynth::Gain), 0.5f);

    // Another thread holds the interpreter for two blocks: the knob shows each
    // value at once, its callback waits.
    std::atomic<bool> lockHeld { false }, releaseLock { false };
    std::thread holder ([&]
    {
        const ScriptRunLock::Scoped hold (&script->getRunLock());
        lockHeld = true;

        while (! releaseLock.load())
            std::this_thread::yield();
    });

    while (! lockHeld.load())
        std::this_thread::yield();

    const int lockedOut = script->getNumLockedOutBlocks();

    for (const float v : { 0.5f, 0.7f })
    {
        EXPECT_EQ (writeAndRender (&knob, v), 0);
        EXPECT_FLOAT_EQ (content->getComponent (0)->getValueAsFloat(), v * 10.0f);
    }

    EXPECT_EQ (script->getNumLockedOutBlocks() - lockedOut, 2) << "the blocks ran without the script";
    EXPECT_TRUE (script->hasPendingHostCallbacks());
    releaseLock = true;
    holder.join();

    // The next block runs it first, once, with the latest value.
    EXPECT_EQ (writeAndRender (nullptr, 0.0f), 0);
    EXPECT_FALSE (script->hasPendingHostCallbacks());
    EXPECT_EQ (variable ("calls") - base, 3.0);
    EXPECT_DOUBLE_EQ (variable ("last"), 7.0);
    EXPECT_EQ (script->getNumRefusedHostWrites(), 0);

    content->getComponent (0)->removeChangeListener (&viewer);
    JavascriptThreadPool::of (processor).cancelAllJobs();
}

// A write that waits for the interpreter belongs to the controls it was made
// for: a compile in between drops it. While the engine is suspended (a compile
// or a restore may be changing the controls) a write takes the message
// thread's path.
TEST (AudioThreadHostWrites, ACompileDropsWaitingWritesAndASuspendedEngineDefersThem)
{
    HostProcessor processor;
    auto* script = processor.addInterface (R"(
reg calls = 0;
const var Knob = Content.addKnob("Knob", 0, 0);
Knob.set("isPluginParameter", true);
inline function onKnob(component, value) { calls = calls + 1; }
Knob.setControlCallback(onKnob);
)");
    processor.addScriptedParameters();
    ASSERT_EQ (processor.getParameters().size(), 1);
    const auto calls = [&] { return (int) script->getScriptEngine()->evaluate ("calls"); };

    AudioThread audio (processor);
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;
    const auto render = [&] (float normalised)
    {
        audio.run ([&]
        {
            if (normalised >= 0.0f)
                processor.parameter (0)->setValue (normalised);

            processor.processBlockCommon (buffer, midi);
        });
    };

    render (0.2f);

    {
        // Held for one block: the write waits in its slot.
        const ScriptRunLock::Scoped hold (&script->getRunLock());
        std::thread blockedAudio ([&] { render (0.6f); });
        blockedAudio.join();
    }

    ASSERT_TRUE (script->hasPendingHostCallbacks());
    ASSERT_TRUE (script->parseSnippetsFromString (
        "Synth.addToFront(true);\nreg calls = 0;\nconst var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
        "inline function onKnob(component, value) { calls = calls + 100; }\nKnob.setControlCallback(onKnob);\n"
        "function onNoteOn() {}\nfunction onNoteOff() {}\nfunction onController() {}\nfunction onTimer() {}\n"
        "function onControl(number, value) {}\n", true));
    script->compileInternal();
    ASSERT_TRUE (script->wasLastCompileOK()) << script->getLastErrorMessage();
    EXPECT_FALSE (script->hasPendingHostCallbacks()) << "the old control's write is gone";
    // The compile calls the knob back once with the value it kept.
    EXPECT_TRUE (test::pumpUntil ([&] { return calls() == 100; }));
    const int afterCompile = calls();
    render (-1.0f);
    EXPECT_EQ (calls(), afterCompile) << "no callback of the new script ran for the old write";

    // Suspended: the value waits for the message thread, the block runs no callback.
    auto& threads = processor.getKillStateHandler();
    const auto state = threads.getState();
    threads.setState (MainController::KillStateHandler::Suspended);
    audio.run ([&] { processor.parameter (0)->setValue (0.9f); });
    threads.setState ((MainController::KillStateHandler::State) state);
    EXPECT_FALSE (script->hasPendingHostCallbacks());
    EXPECT_TRUE (test::pumpUntil ([&] { return calls() == afterCompile + 100; })) << "the message thread ran it";

    JavascriptThreadPool::of (processor).cancelAllJobs();
}

// More knobs with callbacks than the audio thread keeps slots for, each
// written once on the audio thread: the knob without a slot still reaches
// its callback, by the message thread, and the refusal is counted and logged.
TEST (AudioThreadHostWrites, AWriteWithoutAFreeSlotTakesTheDeferredPathAndIsReported)
{
    constexpr int numKnobs = ProcessorWithScriptingContent::numHostWriteSlots + 1;
    juce::String onInit ("reg calls = 0;\ninline function onKnob(component, value) { calls = calls + 1; }\n");

    for (int i = 0; i < numKnobs; ++i)
        onInit << "const var K" << i << " = Content.addKnob(\"K" << i << "\", 0, 0);\n"
               << "K" << i << ".set(\"isPluginParameter\", true);\n"
               << "K" << i << ".setControlCallback(onKnob);\n";

    HostProcessor processor;
    auto* script = processor.addInterface (onInit);
    processor.addScriptedParameters();
    ASSERT_EQ (processor.getParameters().size(), numKnobs);
    const auto calls = [&] { return (int) script->getScriptEngine()->evaluate ("calls"); };
    const int before = calls();

    // The processor's one-second report may come first: it writes here too.
    struct Lines : juce::Logger
    {
        Lines() { juce::Logger::setCurrentLogger (this); }
        ~Lines() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& m) override { const std::lock_guard<std::mutex> l (lock); text << m << "\n"; }
        std::mutex lock;
        juce::String text;
    } log;

    {
        AudioThread audio (processor);
        audio.run ([&]
        {
            juce::AudioSampleBuffer buffer (2, 512);
            juce::MidiBuffer midi;

            for (int i = 0; i < numKnobs; ++i)
                processor.parameter (i)->setValue (1.0f);

            processor.processBlockCommon (buffer, midi);
        });
    }

    EXPECT_EQ (calls() - before, numKnobs - 1) << "the knobs with a slot ran in the block";
    EXPECT_EQ (script->getNumRefusedHostWrites(), 1);
    EXPECT_TRUE (test::pumpUntil ([&] { return calls() - before == numKnobs; })) << "the last one by the message thread";

    script->reportLockedOutBlocks();
    EXPECT_TRUE (log.text.contains ("1 host write(s) found no free callback slot")) << log.text;

    JavascriptThreadPool::of (processor).cancelAllJobs();
}

// Combo boxes of 1 to 7 items: whatever value the host writes, the item the
// interface shows afterwards is the one the host's text names for that value,
// and reading the value back names it again.
TEST (ComboBoxHostParameters, TheSelectedItemIsTheOneTheHostShows)
{
    const std::vector<juce::StringArray> itemLists = {
        { "Only" }, { "Off", "On" }, { "Low", "Mid", "High" }, { "Sine", "Saw", "Square", "Noise" },
        { "A", "B", "C", "D", "E" }, { "1", "2", "3", "4", "5", "6", "7" },
    };

    juce::String onInit;

    for (size_t i = 0; i < itemLists.size(); ++i)
        onInit << "const var C" << (int) i << " = Content.addComboBox(\"C" << (int) i << "\", 0, 0);\n"
               << "C" << (int) i << ".set(\"items\", \"" << itemLists[i].joinIntoString ("\\n") << "\");\n"
               << "C" << (int) i << ".set(\"isPluginParameter\", true);\n";

    HostProcessor processor;
    auto* script = processor.addInterface (onInit);
    processor.addScriptedParameters();
    ASSERT_EQ (processor.getParameters().size(), (int) itemLists.size());

    // The host's value 0.2 of four items: the first item, on both sides.
    auto& four = *processor.parameter (3);
    four.setValue (0.2f);
    EXPECT_EQ (four.getText (0.2f, 100), "Sine");
    EXPECT_EQ (static_cast<ScriptingApi::ScriptComboBox*> (script->getScriptingContent()->getComponent (3))->getItemText(), "Sine");

    for (size_t i = 0; i < itemLists.size(); ++i)
    {
        const auto& items = itemLists[i];
        const int n = items.size();
        SCOPED_TRACE (juce::String (n) + " items");
        auto& p = *processor.parameter ((int) i);
        auto* box = dynamic_cast<ScriptingApi::ScriptComboBox*> (script->getScriptingContent()->getComponent ((int) i));
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (p.getNumSteps(), n);

        // Every value of a fine grid, and the edges of each item's share.
        std::vector<float> values;

        for (int step = 0; step <= 200; ++step)
            values.push_back ((float) step / 200.0f);

        for (int k = 1; k < n; ++k)
            for (const float edge : { (float) k / (float) n, std::nextafter ((float) k / (float) n, 0.0f) })
                values.push_back (edge);

        for (const float v : values)
        {
            p.setValue (v);
            const auto shown = p.getText (v, 100);
            ASSERT_TRUE (items.contains (shown)) << "at " << v << ": \"" << shown << "\"";
            EXPECT_EQ (box->getItemText(), shown) << "at " << v;
            EXPECT_EQ (p.getText (p.getValue(), 100), shown) << "read back at " << v;
        }

        // Item -> value -> item, from either side.
        for (int k = 0; k < n; ++k)
        {
            box->setValue (k + 1);
            const auto v = p.getValue();
            EXPECT_EQ (p.getText (v, 100), items[k]) << "item " << k;
            EXPECT_NEAR (v, n > 1 ? (float) k / (float) (n - 1) : 0.0f, 1.0e-6f) << "item " << k;

            p.setValue (k == 0 ? 1.0f : 0.0f); // another item first: a repeated host value is not written again
            p.setValue (p.getValueForText (items[k]));
            EXPECT_EQ (box->getItemText(), items[k]) << "item " << k << " by its text";
        }
    }

    JavascriptThreadPool::of (processor).cancelAllJobs();
}

// The embedded instrument: its Volume knob is the first host parameter and
// sets the piano's gain in decibels.
TEST (EmbeddedHostParameters, VolumeDrivesThePianoGain)
{
    std::unique_ptr<FrontendProcessor> processor (createProcessorFromEmbeddedData());
    ASSERT_NE (processor, nullptr);
    ASSERT_GE (processor->getParameters().size(), 3);

    // The interface's knobs in content order: Volume, Release, Reverb (off by default).
    struct Expected { const char* id; const char* label; int steps; float defaultValue; };
    const Expected expected[] = { { "Volume", " dB", 1000, -1.0f }, { "Release", " ms", 20000, -1.0f }, { "Reverb", "%", 100, 0.0f } };

    for (int i = 0; i < (int) std::size (expected); ++i)
    {
        auto* p = dynamic_cast<ScriptedControlAudioParameter*> (processor->getParameters()[i]);
        ASSERT_NE (p, nullptr) << i;
        EXPECT_EQ (p->getParameterID(), expected[i].id);
        EXPECT_EQ (p->getLabel(), expected[i].label) << expected[i].id;
        EXPECT_EQ (p->getNumSteps(), expected[i].steps) << expected[i].id;

        if (expected[i].defaultValue >= 0.0f)
        {
            EXPECT_EQ (p->getDefaultValue(), expected[i].defaultValue) << expected[i].id;
        }
    }

    auto* volume = dynamic_cast<ScriptedControlAudioParameter*> (processor->getParameters()[0]);
    EXPECT_EQ (volume->getText (0.5f, 100), "-18.0");

    // The percentage knob reads in percent to the host, as on screen.
    auto* reverb = dynamic_cast<ScriptedControlAudioParameter*> (processor->getParameters()[2]);
    EXPECT_EQ (reverb->getText (0.5f, 100), "50.0");
    EXPECT_FLOAT_EQ (reverb->getValueForText ("25"), 0.25f);

    Processor::Iterator<ModulatorSynth> it (processor->getMainSynthChain());
    ModulatorSynth* piano = nullptr;

    while (auto* s = it.getNextProcessor())
        if (s->getId() == "Piano")
            piano = s;

    ASSERT_NE (piano, nullptr);
    const auto gainIs = [&] (double db)
    {
        return test::pumpUntil ([&] { return std::abs (piano->getAttribute (ModulatorSynth::Gain) - juce::Decibels::decibelsToGain (db)) < 1.0e-4; }, 5000);
    };

    // At the start the knob's value (the start preset's), in decibels.
    const auto knobDb = [&] { return volume->getText (volume->getValue(), 100).getDoubleValue(); };
    EXPECT_TRUE (test::pumpUntil ([&] { return std::abs (piano->getAttribute (ModulatorSynth::Gain) - juce::Decibels::decibelsToGain (knobDb())) < 1.0e-4; }, 5000))
        << knobDb() << " dB, " << piano->getAttribute (ModulatorSynth::Gain);

    for (const auto& [normalised, db] : { std::pair<float, double> { 1.0f, 0.0 }, { 0.5f, -18.0 } })
    {
        volume->setValue (normalised);
        EXPECT_TRUE (gainIs (db)) << normalised << ": " << piano->getAttribute (ModulatorSynth::Gain);
    }

    JavascriptThreadPool::of (*processor).cancelAllJobs();
}

} // namespace
} // namespace orva
