// Module handles over the piano's module tree: a script processor in the
// root container reaches the piano, its envelope and added modules through
// handles, and the piano is rendered on an audio thread of its own.

#include <gtest/gtest.h>

#include "tests/MessageLoop.h"
#include "tests/EmbeddedPiano.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

#include "engine/files/AudioSampleProcessor.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/modulation/Modulation.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/processors/RoutableProcessor.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/effects/routing_utilities/SlotFX.h"
#include "engine/modules/modulators/GlobalModulators.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/core/data/Table.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/scripting/api/ModuleTreeAccess.h"
#include "engine/scripting/api/ScriptModuleHandles.h"
#include "engine/scripting/content/ScriptComponent.h"
#include "engine/scripting/content/ScriptingContent.h"

#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

namespace orva
{
namespace
{

using namespace ScriptingObjects;

/** The non-fatal reports of script objects while it lives. */
struct HandleReports
{
    // Clearing after registration drops reports left by an earlier instance. The store is static
    // because the observer is a static function, so two instances must not overlap.
    HandleReports() { ScriptingObject::setReportObserver (&record); clear(); }
    ~HandleReports() { ScriptingObject::setReportObserver (nullptr); clear(); }

    // Hands out a copy taken under the lock, so a report from another thread can't change the
    // array while a test compares it.
    static juce::StringArray get()
    {
        const std::lock_guard<std::mutex> sl (lock());
        return texts();
    }

    // Tests call this just before the step they examine, so that an exact comparison sees the
    // reports of that step and not those of compiling.
    static void clear()
    {
        const std::lock_guard<std::mutex> sl (lock());
        texts().clear();
    }

private:
    static void record (const juce::String& text)
    {
        const std::lock_guard<std::mutex> sl (lock());
        texts().add (text);
    }

    static std::mutex& lock() { static std::mutex m; return m; }
    static juce::StringArray& texts() { static juce::StringArray t; return t; }
};

// The fixture loads the embedded piano and puts its own script processor, "Handles", into the
// root's MIDI chain. A test compiles onInit code first, then runs further expressions and
// statements against the same engine, and renders when it needs sound or an audio thread.
class PianoHandles : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    void SetUp() override
    {
        // A failed assertion leaves SetUp with the processor possibly null, which is why TearDown
        // tests it.
        ASSERT_TRUE (test::makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));

        // Plain pointers into the module tree, which owns the modules. A test that removes one
        // must watch it through a weak reference and not use the pointer afterwards.
        piano = find<ModulatorSampler> ("Piano");
        envelope = find<Modulator> ("DefaultEnvelope");
        ASSERT_NE (piano, nullptr);
        ASSERT_NE (envelope, nullptr);

        processor->setNonRealtime (true);
        processor->prepareToPlay (rate, block);

        auto* root = processor->getMainSynthChain();
        script = new JavascriptMidiProcessor (processor.get(), "Handles");
        // The owner synth is set before the chain takes the processor in, so it is known from the
        // moment the chain can run the script.
        script->setOwnerSynth (root);
        root->getMidiProcessorChain()->getHandler()->add (script, nullptr);
    }

    void TearDown() override
    {
        // The script objects are released while the processor they refer to still exists. Then the
        // pool's jobs are cancelled, so that none runs while the members are destroyed.
        kept.clear();

        if (processor != nullptr)
            JavascriptThreadPool::of (*processor).cancelAllJobs();
    }

    template <class T>
    T* find (const juce::String& id) { return test::findModule<T> (*processor, id); }

    /** Compiles onInit code at once on the calling thread. */
    juce::Result compile (const juce::String& onInit)
    {
        // Parsing takes the merged text of the callbacks and compiling runs onInit. The result is
        // returned unchecked, because several tests expect compiling to fail with a certain
        // message.
        EXPECT_TRUE (script->parseSnippetsFromString (test::Script (onInit).merged(), true));
        return script->compileInternal().r;
    }

    juce::var evaluate (const juce::String& expression)
    {
        // Holding the thread pool's lock keeps this thread and the scripting threads out of the
        // engine at the same time. No result is passed to evaluate, so an error is not reported
        // here; use execute where failure matters.
        const juce::ScopedLock sl (JavascriptThreadPool::of (*processor).getLock());
        return script->getScriptEngine()->evaluate (expression);
    }

    juce::Result execute (const juce::String& code)
    {
        // The same lock as in evaluate. The result reaches the caller, so a test can tell a call
        // that ends the script from one that just does nothing.
        const juce::ScopedLock sl (JavascriptThreadPool::of (*processor).getLock());
        return script->getScriptEngine()->execute (code);
    }

    /** The object the expression gives, kept alive while the test runs. */
    template <class T>
    T* handle (const juce::String& expression)
    {
        // The array holds a reference to the object, so the returned pointer stays valid after the
        // temporary value is gone. It is null when the expression gives another type, which
        // callers assert on.
        kept.add (evaluate (expression));
        return dynamic_cast<T*> (kept.getLast().getObject());
    }

    /** Blocks on the audio thread; the first one's MIDI is given. */
    void render (int numBlocks, juce::MidiBuffer firstBlock = {}, std::vector<float>* left = nullptr, float* peak = nullptr)
    {
        // The call returns after the lambda has finished: it captures locals by reference, and
        // callers read the collected samples straight afterwards.
        audio.call ([&]
        {
            juce::AudioSampleBuffer buffer (2, block);
            juce::MidiBuffer midi (firstBlock);

            for (int b = 0; b < numBlocks; ++b)
            {
                buffer.clear();
                processor->processBlock (buffer, midi);
                // Without this the first block's events would be played again in the blocks that
                // follow.
                midi.clear();

                if (left != nullptr)
                    left->insert (left->end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);

                // The larger of both channels and the value so far, so the caller must start the
                // peak at 0.
                if (peak != nullptr)
                    *peak = std::max ({ *peak, buffer.getMagnitude (0, 0, block), buffer.getMagnitude (1, 0, block) });
            }
        });
    }

    struct Heard
    {
        double rms = 0.0;
        float peak = 0.0f;
        std::vector<float> left;
    };

    /** Silence to settle, then middle C at velocity 100 for two seconds
        (measured after its first blocks), released into silence. */
    Heard playMiddleC()
    {
        // 20 blocks are 10240 samples, about 0.21 s, in which the tail of an earlier note can
        // fade.
        render (20);

        juce::MidiBuffer noteOn;
        noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        Heard heard;
        // 188 blocks of 512 are 96256 samples, just over 2 s at 48 kHz.
        render (188, noteOn, &heard.left, &heard.peak);

        double sum = 0.0;

        // Skips 4 * 512 = 2048 samples, about 43 ms, so the onset does not weigh on the level. The
        // division below leaves out the same number.
        for (size_t i = 4 * block; i < heard.left.size(); ++i)
            sum += juce::square ((double) heard.left[i]);

        heard.rms = std::sqrt (sum / (double) (heard.left.size() - 4 * block));

        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        // The 60 blocks, 0.64 s, let the release run before the next note is measured.
        render (60, off);
        return heard;
    }

    /** Silent blocks until the piano's rendering follows its bypass. */
    bool settle()
    {
        // Each round renders a block and runs the message loop, so the change can go through on
        // either side. After 2000 rounds the loop gives up, and the final comparison then returns
        // false instead of hanging the test.
        for (int i = 0; i < 2000 && piano->isSkippingRendering() != piano->isBypassed(); ++i)
        {
            render (1);
            test::pump (1);
        }

        return piano->isSkippingRendering() == piano->isBypassed();
    }

    juce::StringArray idsOf (Chain* chain)
    {
        // Modules can join or leave the chain on another thread, so the walk holds the iterator
        // lock; without it the count and the entries could disagree.
        const juce::ScopedLock sl (processor->getIteratorLock());
        juce::StringArray ids;

        for (int i = 0; i < chain->getHandler()->getNumProcessors(); ++i)
            ids.add (chain->getHandler()->getProcessor (i)->getId());

        return ids;
    }

    // For amplitudes, hence the factor 20: a ratio of 0.5 gives about -6 dB. RMS values and peaks
    // are passed, not powers.
    static double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

    // Members are destroyed in reverse order, so the declarations matter: kept handles go first,
    // then the audio thread, then the processor, and last the folder the processor was set up
    // with.
    test::ScopedAppDataFolder appData { "module-handles" };
    std::unique_ptr<FrontendProcessor> processor;
    ModulatorSampler* piano = nullptr;
    Modulator* envelope = nullptr;
    JavascriptMidiProcessor* script = nullptr;
    test::AudioThread audio;
    juce::Array<juce::var> kept;
};

//==============================================================================
TEST_F (PianoHandles, HandlesWithoutModuleAndAfterItsDeletionGiveTheirFallbacks)
{
    // "gone" gets a real module that is removed later, while "missing" has none from the start;
    // both must end with the same fallbacks.
    ASSERT_TRUE (compile ("const var p = Synth.getChildSynth(\"Piano\");\n"
                          "const var gone = p.addModulator(1, \"LFO\", \"Gone\");\n"
                          "const var missing = Synth.getModulator(\"Missing\");\n").wasOk());

    struct Case
    {
        const char* getter;
        const char* instanceName;
    };

    // The names differ by getter, not by what was searched: child synths and slots without a
    // module call themselves "Invalid Effect" too.
    const Case cases[] = {
        { "Synth.getModulator(\"Missing\")", "Invalid Modulator" },
        { "Synth.getEffect(\"Missing\")", "Invalid Effect" },
        { "Synth.getChildSynth(\"Missing\")", "Invalid Effect" },
        { "Synth.getMidiProcessor(\"Missing\")", "Invalid MidiProcessor" },
        { "Synth.getAudioSampleProcessor(\"Missing\")", "Invalid Processor" },
        { "Synth.getTableProcessor(\"Missing\")", "Invalid Processor" },
        { "Synth.getSlotFX(\"Missing\")", "Invalid Effect" },
        { "missing", "Invalid Modulator" },   // made in onInit, where the getters search
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.getter);
        auto* h = handle<ModuleHandle> (c.getter);
        // A failed search still gives an object, so a script can call methods on it without
        // testing it first.
        ASSERT_NE (h, nullptr);
        EXPECT_EQ (h->instanceId().toString(), c.instanceName);
        EXPECT_EQ (h->getId(), "");
        EXPECT_EQ (h->getNumAttributes(), 0);
        EXPECT_FALSE (h->isBypassed());
    }

    // The script sees the same through the methods.
    EXPECT_EQ (evaluate ("missing.getId()").toString(), "");
    EXPECT_EQ ((int) evaluate ("missing.getNumAttributes()"), 0);
    // Setters on a handle without a module do nothing and do not fail, so the script goes on.
    EXPECT_TRUE (execute ("missing.setAttribute(0, 0.5); missing.setIntensity(0.5);").wasOk());

    // A live handle, then its module removed and deleted.
    auto* gone = handle<ScriptingModulator> ("gone");
    ASSERT_NE (gone, nullptr);
    EXPECT_EQ (evaluate ("gone.getId()").toString(), "Gone");
    EXPECT_GT ((int) evaluate ("gone.getNumAttributes()"), 0);
    // The handle has the attribute index as a constant. Index 0 is the one set below after the
    // module is gone, so that call is ignored for want of a module and not for a bad index.
    EXPECT_EQ ((int) evaluate ("gone.Frequency"), 0);

    // The script gets true as soon as the removal is under way. The module disappears later, so
    // the message loop is pumped until the handle's reference turns null.
    EXPECT_TRUE ((bool) evaluate ("Synth.removeModulator(gone)"));
    ASSERT_TRUE (test::pumpUntil ([&] { return gone->getModule() == nullptr; }));

    // The same calls on the same handle as while the module lived: setters are accepted without
    // effect and getters fall back to empty, 0 or false.
    EXPECT_TRUE (execute ("gone.setAttribute(0, 5.0); gone.setBypassed(true); gone.setIntensity(0.2);").wasOk());
    EXPECT_EQ (evaluate ("gone.getId()").toString(), "");
    EXPECT_EQ ((int) evaluate ("gone.getNumAttributes()"), 0);
    EXPECT_FALSE ((bool) evaluate ("gone.isBypassed()"));
    EXPECT_EQ ((double) evaluate ("gone.getIntensity()"), 0.0);
    EXPECT_EQ (evaluate ("gone.exportState()").toString(), "");
    EXPECT_EQ (gone->instanceId().toString(), "Gone") << "the instance name stays";

    // An element key of a handle without module ends the call.
    const auto r = execute ("gone[\"Frequency\"] = 2.0;");
    // Unlike the methods above, writing an element ends the call with an error that names the
    // handle's type.
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("Modulator does not exist")) << r.getErrorMessage();
}

TEST_F (PianoHandles, IntensityIsLimitedByTheModulationMode)
{
    // The chain index decides the modulation mode: 1 on the piano for gain, 2 for pitch, and 3 on
    // the added effect for pan.
    ASSERT_TRUE (compile ("const var p = Synth.getChildSynth(\"Piano\");\n"
                          "const var gain = p.addModulator(1, \"LFO\", \"GainLFO\");\n"
                          "const var pitch = p.addModulator(2, \"LFO\", \"PitchLFO\");\n"
                          "const var width = Synth.addEffect(\"SimpleGain\", \"Width\", -1);\n"
                          "const var pan = width.addModulator(3, \"LFO\", \"PanLFO\");\n").wasOk());

    struct Case
    {
        const char* handle;
        // The number given by the script, the intensity kept in the module, and the number the
        // script reads back. They differ for pitch.
        double value, stored, read;
    };

    // Gain is limited to 0..1 and pan to -1..1. Pitch is given in semitones and stored as a
    // fraction of twelve: -6 / 12 = -0.5 reads back as -6, while 24 / 12 = 2 is limited to 1 and
    // reads back as 12.
    const Case cases[] = {
        { "gain", 1.5, 1.0, 1.0 },
        { "gain", -0.5, 0.0, 0.0 },
        { "gain", 0.25, 0.25, 0.25 },
        { "pitch", 24.0, 1.0, 12.0 },
        { "pitch", -6.0, -0.5, -6.0 },
        { "pan", -3.0, -1.0, -1.0 },
        { "pan", 0.5, 0.5, 0.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.handle) + " " + juce::String (c.value));
        auto* h = handle<ScriptingModulator> (c.handle);
        ASSERT_NE (h, nullptr);
        // The stored value is read from the module directly, so an error in the handle's setter
        // can't be hidden by a matching one in its getter.
        auto* modulation = dynamic_cast<Modulation*> (h->getModule());
        ASSERT_NE (modulation, nullptr) << h->instanceId().toString();

        ASSERT_TRUE (execute (juce::String (c.handle) + ".setIntensity(" + juce::String (c.value) + ");").wasOk());
        // The intensity is compared within a small tolerance, since single precision can't hold
        // values such as these exactly after a conversion.
        EXPECT_NEAR (modulation->getIntensity(), c.stored, 1.0e-6);
        EXPECT_NEAR ((double) evaluate (juce::String (c.handle) + ".getIntensity()"), c.read, 1.0e-5);
    }
}

TEST_F (PianoHandles, ModulesAreMadeByTypeAndFoundById)
{
    HandleReports reports;
    auto* gainChain = piano->getGainChain();
    // Three outcomes of asking for a module: an id that is already there, a chain index that does
    // not exist, and, in the separate compile below, a type that can't be made.
    ASSERT_TRUE (compile ("const var p = Synth.getChildSynth(\"Piano\");\n"
                          "const var existing = p.addModulator(1, \"LFO\", \"DefaultEnvelope\");\n"
                          "const var noChain = p.getModulatorChain(99);\n"
                          "const var notAdded = p.addModulator(99, \"LFO\", \"X\");\n").wasOk());

    // An id the chain has gives its module, whatever the type asked for.
    EXPECT_EQ (evaluate ("existing.getType()").toString(), "SimpleEnvelope");
    EXPECT_EQ (handle<ScriptingModulator> ("existing")->getModule(), envelope);
    // No LFO was made for the id that exists, so the chain still has its two modules in their
    // order.
    EXPECT_EQ (idsOf (gainChain), juce::StringArray ({ "DefaultEnvelope", "VelocityCurve" }));

    // getModulatorChain gives a handle without module for a bad index, but addModulator gives
    // undefined. In both cases onInit goes on, and a report carries the reason.
    EXPECT_EQ (handle<ScriptingModulator> ("noChain")->instanceId().toString(), "Invalid Modulator");
    EXPECT_TRUE (evaluate ("notAdded").isVoid());
    EXPECT_TRUE (reports.get().contains ("Modulator Chain with index 99 does not exist")) << reports.get().joinIntoString ("|");

    // A type the chain's factory does not make ends onInit with its text.
    const auto r = compile ("Synth.getChildSynth(\"Piano\").addModulator(1, \"NoSuchType\", \"X\");");
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("Module with type NoSuchType could not be generated.")) << r.getErrorMessage();
    // The failed creation leaves nothing behind in the chain.
    EXPECT_EQ (idsOf (gainChain), juce::StringArray ({ "DefaultEnvelope", "VelocityCurve" }));

    // Element access by attribute name.
    ASSERT_TRUE (compile ("const var env = Synth.getModulator(\"DefaultEnvelope\");\n"
                          "env[\"Release\"] = 123.0;\n").wasOk());
    // The write went through the name; the check reads the module by the index in env.Release.
    // Both must mean the same attribute.
    EXPECT_FLOAT_EQ (envelope->getAttribute ((int) evaluate ("env.Release")), 123.0f);
    // Reading an element does not give back the written number: after writing 123 the expected
    // result is 1.0. The stored value is the one read from the envelope above.
    EXPECT_EQ ((double) evaluate ("env[\"Release\"]"), 1.0);
    EXPECT_EQ (evaluate ("env.getAttributeId(env.Release)").toString(), "Release");
    // An index without an attribute gives an empty name and no error.
    EXPECT_EQ (evaluate ("env.getAttributeId(999)").toString(), "");
}

TEST_F (PianoHandles, TheTreeEditorRemovesFromChainsOnlyAndNeverOnTheAudioThread)
{
    ModuleTreeEditor editor (piano, nullptr);
    auto* gainChain = piano->getGainChain();
    auto* attackChain = envelope->getChildProcessor (0);
    ASSERT_NE (attackChain, nullptr);

    // Nothing to remove: no module, or a parent that is no chain.
    EXPECT_FALSE (editor.removeModule (nullptr));
    // The gain chain is a child of the sampler and the attack chain a child of the envelope.
    // Neither parent is a chain, so there is nothing to take them out of, and both calls answer
    // false.
    EXPECT_FALSE (editor.removeModule (gainChain));     // the sampler's own chain
    EXPECT_FALSE (editor.removeModule (attackChain));   // the envelope's internal chain
    // The refused calls must leave the fixed children in their places, which other tests here rely
    // on by index.
    EXPECT_EQ (piano->getChildProcessor (1), gainChain);
    EXPECT_EQ (envelope->getChildProcessor (0), attackChain);

    // The audio thread is refused with the text.
    render (2);
    juce::String thrown;
    // Blocks were rendered on this thread just before, so the engine takes it for its audio
    // thread. The exception is caught inside the lambda, so it does not leave that thread, and its
    // text is passed out by reference.
    audio.call ([&]
    {
        try
        {
            editor.removeModule (envelope);
        }
        catch (const juce::String& s)
        {
            thrown = s;
        }
    });
    EXPECT_EQ (thrown, "Effects can't be removed from the audio thread!");
    // The refusal comes before the chain is touched.
    EXPECT_EQ (idsOf (gainChain), juce::StringArray ({ "DefaultEnvelope", "VelocityCurve" }));

    // From the message thread the removal is under way; the chain gives it up.
    juce::WeakReference<Processor> removed (envelope);
    // True means the removal has started, not that it is done. From here on the envelope pointer
    // may dangle, so the weak reference is what the wait below watches.
    EXPECT_TRUE (editor.removeModule (envelope));
    // (the engine deletes it once the audio has passed a block without it)
    ASSERT_TRUE (test::pumpUntil ([&] { render (1); return idsOf (gainChain) == juce::StringArray ({ "VelocityCurve" }) && removed.get() == nullptr; }));
}

TEST_F (PianoHandles, ExportedStatesRestoreTheSameState)
{
    HandleReports reports;
    // One handle of each kind: a modulator, a sound generator, an effect and a script processor,
    // so that the round trip is tested on four sorts of module.
    ASSERT_TRUE (compile ("const var env = Synth.getModulator(\"DefaultEnvelope\");\n"
                          "const var p = Synth.getChildSynth(\"Piano\");\n"
                          "const var fx = Synth.addEffect(\"SimpleGain\", \"Level\", -1);\n"
                          "const var script = Synth.getMidiProcessor(\"Interface\");\n").wasOk());

    struct Case
    {
        const char* handle;
        const char* change;
    };

    // Each change must make the exported tree differ from the first one, or the wait in the loop
    // would time out. The piano also gains a child module, so its restore has to undo a change of
    // structure as well as of a value.
    const Case cases[] = {
        { "env", "env.setAttribute(env.Release, 50.0); env.setAttribute(env.Attack, 20.0); env.setBypassed(true);" },
        { "p", "p.setAttribute(p.Gain, 0.5); p.addModulator(1, \"LFO\", \"Extra\");" },
        { "fx", "fx.setAttribute(fx.Gain, -12.0); fx.setBypassed(true);" },
        { "script", "script.setBypassed(true);" },
    };

    const juce::String probe ("clipboard probe");
    juce::SystemClipboard::copyTextToClipboard (probe);
    // Some machines have no usable clipboard. Writing a text and reading it back decides which
    // expectation holds in the loop.
    const bool clipboardWorks = juce::SystemClipboard::getTextFromClipboard() == probe;
    // The probe is removed again, so it can't be mistaken for something exportState wrote.
    juce::SystemClipboard::copyTextToClipboard ({});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.handle);
        auto* h = handle<ModuleHandle> (c.handle);
        ASSERT_NE (h, nullptr);
        ASSERT_NE (h->getModule(), nullptr);
        // The reference tree is taken from the module itself before the change, so the comparison
        // does not depend on the text format.
        const auto before = h->getModule()->exportAsValueTree();

        const auto state = evaluate (juce::String (c.handle) + ".exportState()").toString();
        ASSERT_TRUE (state.isNotEmpty());

        // A clipboard that works (whatever DISPLAY says) holds the quoted
        // text; one that takes nothing stays empty.
        const auto clip = juce::SystemClipboard::getTextFromClipboard();

        if (! clipboardWorks)
        {
            EXPECT_EQ (clip, "");
        }
        else if (juce::String (c.handle) != "script")
        {
            // exportState also puts its text on the clipboard, with quotes around it so that it
            // can be pasted into a script. The script processor's handle is left out of this
            // check.
            EXPECT_EQ (clip, state.quoted());
        }

        ASSERT_TRUE (execute (c.change).wasOk());
        // The change has to arrive before the restore. Otherwise the tree would still equal the
        // first one and the comparison below would pass without a restore.
        ASSERT_TRUE (test::pumpUntil ([&] { return ! h->getModule()->exportAsValueTree().isEquivalentTo (before); }));

        ASSERT_TRUE (execute (juce::String (c.handle) + ".restoreState(\"" + state + "\");").wasOk());
        EXPECT_TRUE (h->getModule()->exportAsValueTree().isEquivalentTo (before))
            << h->getModule()->exportAsValueTree().toXmlString() << "\n" << before.toXmlString();

        // Text that does not decode changes nothing.
        reports.clear();
        // The call itself succeeds; the bad text shows in one report and not as a script error,
        // and the state stays as just restored.
        ASSERT_TRUE (execute (juce::String (c.handle) + ".restoreState(\"12.nonsense\");").wasOk());
        EXPECT_TRUE (h->getModule()->exportAsValueTree().isEquivalentTo (before));
        EXPECT_EQ (reports.get().size(), 1) << reports.get().joinIntoString ("|");
    }
}

TEST_F (PianoHandles, GlobalModulatorsAreConnectedToTheirContainer)
{
    // The container is added to the root before compiling, because the script looks it up by name
    // in onInit.
    processor->getMainSynthChain()->getHandler()->add (new GlobalModulatorContainer (processor.get(), "Global", 8), nullptr);

    // lfo, vel and env are sources inside the container, and a, b and c are the receivers added to
    // the piano. The last call passes the number 5 where a modulator belongs.
    ASSERT_TRUE (compile ("const var p = Synth.getChildSynth(\"Piano\");\n"
                          "const var g = Synth.getChildSynth(\"Global\");\n"
                          "const var lfo = g.addModulator(1, \"LFO\", \"GlobalLFO\");\n"
                          "const var vel = g.addModulator(1, \"Velocity\", \"GlobalVel\");\n"
                          "const var env = g.addModulator(1, \"SimpleEnvelope\", \"GlobalEnv\");\n"
                          "const var a = p.addGlobalModulator(1, lfo, \"FromLFO\");\n"
                          "const var b = p.addStaticGlobalModulator(1, lfo, \"StaticLFO\");\n"
                          "const var c = p.addStaticGlobalModulator(1, vel, \"FromVel\");\n"
                          "const var none = p.addGlobalModulator(1, 5, \"Nothing\");\n").wasOk());

    struct Case
    {
        const char* handle;
        const char* type;
    };

    // The receiver's type follows the kind of source and the static flag: the same LFO gives a
    // time-variant receiver in a and a static one in b.
    const Case connected[] = {
        { "a", "GlobalTimeVariantModulator" },
        { "b", "GlobalStaticTimeVariantModulator" },
        { "c", "GlobalVoiceStartModulator" },   // a voice-start source ignores the static flag
    };

    for (const auto& c : connected)
    {
        SCOPED_TRACE (c.handle);
        auto* h = handle<ScriptingModulator> (c.handle);
        ASSERT_NE (h, nullptr);
        EXPECT_EQ (h->getType(), c.type);
        auto* global = dynamic_cast<GlobalModulator*> (h->getModule());
        ASSERT_NE (global, nullptr);
        // A receiver of the right type could still lack its source, so the link is checked
        // separately.
        EXPECT_TRUE (global->isConnected());
    }

    // The text is the container's id and the source's id with a colon between them.
    EXPECT_EQ (dynamic_cast<GlobalModulator*> (handle<ScriptingModulator> ("a")->getModule())->getConnectionText(), "Global:GlobalLFO");
    // An argument that is no object gives undefined and adds nothing, but lets onInit go on. The
    // calls in the next table end it with an error instead.
    EXPECT_TRUE (evaluate ("none").isVoid());
    // The receivers follow the two modules that were there, in the order they were added, with no
    // entry for "Nothing".
    EXPECT_EQ (idsOf (piano->getGainChain()), juce::StringArray ({ "DefaultEnvelope", "VelocityCurve", "FromLFO", "StaticLFO", "FromVel" }));

    const struct
    {
        const char* code;
        const char* error;
    } refused[] = {
        { "p.addGlobalModulator(1, env, \"X\");", "Not a global modulator" },
        { "p.addGlobalModulator(1, Synth.getModulator(\"DefaultEnvelope\"), \"X\");",
          "The modulator you passed in is not a global modulator. You must specify a modulator in a Global Modulator Container" },
        { "p.addGlobalModulator(1, Synth.getModulator(\"Missing\"), \"X\");", "Global Modulator does not exist" },
        { "p.addGlobalModulator(1, lfo, \"DefaultEnvelope\");", "Global modulator can't be created" },
    };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.code);
        // Compiling again does not duplicate the sources: an id the chain already has gives the
        // existing module, so lfo and env are the ones made above.
        const auto r = compile (juce::String ("const var p = Synth.getChildSynth(\"Piano\");\n"
                                              "const var g = Synth.getChildSynth(\"Global\");\n"
                                              "const var lfo = g.addModulator(1, \"LFO\", \"GlobalLFO\");\n"
                                              "const var env = g.addModulator(1, \"SimpleEnvelope\", \"GlobalEnv\");\n") + c.code);
        EXPECT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().contains (c.error)) << r.getErrorMessage();
        // Checked after each refusal, so a receiver that was made and then left unconnected would
        // show in the list.
        EXPECT_EQ (idsOf (piano->getGainChain()), juce::StringArray ({ "DefaultEnvelope", "VelocityCurve", "FromLFO", "StaticLFO", "FromVel" }));
    }
}

TEST_F (PianoHandles, TablesChildSynthsAndSamplersThroughHandles)
{
    HandleReports reports;
    // getChildSynthByIndex runs here in onInit and once more below after it. Both times no module
    // comes of it, for different reasons.
    ASSERT_TRUE (compile ("const var p = Synth.getChildSynth(\"Piano\");\n"
                          "const var notContainer = p.getChildSynthByIndex(0);\n"
                          "const var vel = p.addModulator(1, \"Velocity\", \"Vel\");\n"
                          "const var t = vel.asTableProcessor();\n"
                          "const var env = Synth.getModulator(\"DefaultEnvelope\");\n").wasOk());

    // A sound generator that holds none has no child synth; after onInit no index gives one.
    auto* notContainer = handle<ScriptingSynth> ("notContainer");
    ASSERT_NE (notContainer, nullptr);
    EXPECT_EQ (notContainer->instanceId().toString(), "Invalid Effect");
    EXPECT_EQ (handle<ScriptingSynth> ("p.getChildSynthByIndex(0)")->getModule(), nullptr);

    // A sampler gives a Sampler object, another sound generator nothing.
    ASSERT_NE (handle<ConstScriptingObject> ("p.asSampler()"), nullptr);
    EXPECT_EQ (handle<ConstScriptingObject> ("p.asSampler()")->objectTypeId().toString(), "Sampler");
    EXPECT_TRUE (evaluate ("Synth.getChildSynth(\"Missing\").asSampler()").isObject()) << "an invalid handle gives a Sampler without sampler";

    // The table of a modulator: its points as text, "" in its default state.
    EXPECT_TRUE (evaluate ("env.asTableProcessor()").isVoid());
    // The table is fetched from the module as well, so the effects of the script's calls are read
    // without going through the handle.
    auto* table = dynamic_cast<LookupTableProcessor*> (find<Modulator> ("Vel"))->getTable (0);
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (evaluate ("t.exportAsBase64(0)").toString(), "");

    // The table starts with two end points. The new point at x = 0.5 is sorted between them and
    // becomes point 1, which moves the right end to index 2; the second call then sets that end's
    // y to 0.8 and its curve to 0.3.
    ASSERT_TRUE (execute ("t.addTablePoint(0, 0.5, 0.2); t.setTablePoint(0, 2, 1.0, 0.8, 0.3);").wasOk());
    ASSERT_EQ (table->getGraphPoints().size(), 3);
    EXPECT_FLOAT_EQ (table->getGraphPoints()[1].y, 0.2f);
    EXPECT_FLOAT_EQ (table->getGraphPoints()[2].y, 0.8f);
    EXPECT_FLOAT_EQ (table->getGraphPoints()[2].curve, 0.3f);

    // Saved while the table has three points. The reset must then bring it back to two before the
    // restore, or the restore would prove nothing.
    const auto saved = evaluate ("t.exportAsBase64(0)").toString();
    EXPECT_NE (saved, "");

    ASSERT_TRUE (execute ("t.reset(0);").wasOk());
    EXPECT_EQ (table->getGraphPoints().size(), 2);
    EXPECT_EQ (evaluate ("t.exportAsBase64(0)").toString(), "");

    ASSERT_TRUE (execute ("t.restoreFromBase64(0, \"" + saved + "\");").wasOk());
    EXPECT_EQ (table->getGraphPoints().size(), 3);
    ASSERT_TRUE (execute ("t.restoreFromBase64(0, \"\");").wasOk());
    EXPECT_EQ (table->getGraphPoints().size(), 2);

    // A table the module does not have changes nothing.
    reports.clear();
    // Index 3 is too high and -1 is negative. Together with the export on the next line that makes
    // three calls, hence three equal reports below and no script error.
    ASSERT_TRUE (execute ("t.addTablePoint(3, 0.5, 0.5); t.reset(-1);").wasOk());
    EXPECT_EQ (evaluate ("t.exportAsBase64(3)").toString(), "");
    EXPECT_EQ (table->getGraphPoints().size(), 2);
    EXPECT_EQ (reports.get(), juce::StringArray ({ "No table", "No table", "No table" }));
}

TEST_F (PianoHandles, AudioFilesScriptControlsAndMidiPlayersThroughHandles)
{
    HandleReports reports;

    // A stereo file of 4000 samples.
    const auto wav = appData.getFolder().getChildFile ("tone.wav");
    {
        // The block makes the writer go out of scope before the file is used, which completes and
        // closes the file.
        juce::AudioSampleBuffer tone (2, 4000);

        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                tone.setSample (ch, i, 0.5f * std::sin (0.05f * (float) i));

        std::unique_ptr<juce::OutputStream> out (wav.createOutputStream());
        ASSERT_NE (out, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (out.get(), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream once it has been created, so the unique_ptr lets go of it to
        // avoid deleting it twice. The assertion comes first because without a writer the stream
        // still belongs to the pointer.
        out.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }

    ASSERT_TRUE (compile ("const var p = Synth.getChildSynth(\"Piano\");\n"
                          "const var fileEnv = p.addModulator(1, \"AudioFileEnvelope\", \"File\");\n"
                          "const var audioFile = Synth.getAudioSampleProcessor(\"File\");\n"
                          "const var ui = Synth.getMidiProcessor(\"Interface\");\n"
                          "const var env = Synth.getModulator(\"DefaultEnvelope\");\n").wasOk());

    // The audio-sample handle: the loaded file's length and its range.
    auto* fileModule = dynamic_cast<AudioSampleProcessor*> (find<Modulator> ("File"));
    ASSERT_NE (fileModule, nullptr);
    auto* audioFile = handle<ScriptingAudioSampleProcessor> ("audioFile");
    ASSERT_NE (audioFile, nullptr);
    // The constants are exactly the attribute names. Handles of script processors have
    // ScriptParameters in addition, as used below.
    EXPECT_EQ (audioFile->getNumConstants(), audioFile->getNumAttributes()) << "no ScriptParameters";
    EXPECT_EQ (audioFile->findConstant ("ScriptParameters"), -1);
    EXPECT_EQ ((int) evaluate ("audioFile.getSampleLength()"), 0);

    ASSERT_TRUE (execute ("audioFile.setFile(\"" + wav.getFullPathName() + "\");").wasOk());
    // The length counts samples per channel: 4000 for the stereo file, not 8000.
    EXPECT_EQ ((int) evaluate ("audioFile.getSampleLength()"), 4000);
    ASSERT_TRUE (execute ("audioFile.setSampleRange(100, 3000);").wasOk());
    EXPECT_EQ (fileModule->getRange(), juce::Range<int> (100, 3000));
    // The requested end of 99999 lies past the audio, so the range stops at the file's 4000
    // samples and the call does not fail.
    ASSERT_TRUE (execute ("audioFile.setSampleRange(0, 99999);").wasOk());
    EXPECT_EQ (fileModule->getRange(), juce::Range<int> (0, 4000)) << "limited to the loaded audio";
    ASSERT_TRUE (execute ("audioFile.setFile(\"\");").wasOk());
    EXPECT_EQ ((int) evaluate ("audioFile.getSampleLength()"), 0);

    // A script module's interface: its components by name, its values stored and restored.
    auto* ui = find<JavascriptMidiProcessor> ("Interface");
    ASSERT_NE (ui, nullptr);
    auto* content = ui->getScriptingContent();
    const int volume = content->getComponentIndex ("Volume");
    ASSERT_GE (volume, 0);
    // ScriptParameters maps component names to their indexes in the interface, so a script can
    // address a control by name. The index itself is looked up in the content for comparison.
    EXPECT_EQ ((int) evaluate ("ui.ScriptParameters.Volume"), volume);
    EXPECT_EQ ((int) evaluate ("ui.ScriptParameters.Release"), content->getComponentIndex ("Release"));

    const auto before = (double) content->getComponent (volume)->getValue();
    const auto controls = evaluate ("ui.exportScriptControls()").toString();
    ASSERT_TRUE (controls.isNotEmpty());
    // The value is changed directly on the component, so the restore has something to undo.
    content->getComponent (volume)->setValue (before / 2.0);
    ASSERT_TRUE (execute ("ui.restoreScriptControls(\"" + controls + "\");").wasOk());
    EXPECT_DOUBLE_EQ ((double) content->getComponent (volume)->getValue(), before);

    // Modules without interface, and modules that are no MIDI player.
    reports.clear();
    // Both calls give an empty result and a report, and the script goes on. The comparison below
    // also fixes the order of the two reports.
    EXPECT_EQ (evaluate ("env.exportScriptControls()").toString(), "");
    EXPECT_TRUE (evaluate ("ui.asMidiPlayer()").isVoid());
    EXPECT_EQ (reports.get(), juce::StringArray ({ "exportScriptControls can only be used on Script Processors",
                                                   "The module is not a MIDI player" }));
}

TEST_F (PianoHandles, TheAudioThreadRebuildsNothingThroughAHandle)
{
    HandleReports reports;
    // The handles and the exported state are made before anything is rendered, while these calls
    // are still allowed.
    ASSERT_TRUE (compile ("const var p = Synth.getChildSynth(\"Piano\");\n"
                          "const var env = Synth.getModulator(\"DefaultEnvelope\");\n"
                          "const var vel = p.addModulator(1, \"Velocity\", \"Vel\");\n"
                          "const var t = vel.asTableProcessor();\n"
                          "p.addModulator(1, \"AudioFileEnvelope\", \"File\");\n"
                          "const var audioFile = Synth.getAudioSampleProcessor(\"File\");\n"
                          "const var matrix = p.getRoutingMatrix();\n"
                          "const var state = env.exportState();\n").wasOk());

    // The pointers are fetched on the test's thread, so the audio thread later runs the method
    // call alone and no script evaluation.
    auto* envHandle = handle<ScriptingModulator> ("env");
    auto* table = handle<ScriptingTableProcessor> ("t");
    auto* audioFile = handle<ScriptingAudioSampleProcessor> ("audioFile");
    auto* matrix = handle<ScriptRoutingMatrix> ("matrix");
    ASSERT_TRUE (envHandle != nullptr && table != nullptr && audioFile != nullptr && matrix != nullptr);
    // A real state is used as the argument, so the refusal below can't be put down to text that
    // does not decode.
    const auto state = evaluate ("state").toString();
    // The state and the range before the calls, compared at the end of the test to show that none
    // of them changed a module.
    const auto envBefore = envelope->exportAsValueTree();
    const auto fileRange = dynamic_cast<AudioSampleProcessor*> (audioFile->getModule())->getRange();

    render (2);   // the rendering thread is now the engine's audio thread

    struct Case
    {
        ApiClass* handle;
        const char* method;
        juce::Array<juce::var> arguments;
    };

    // The arguments would be acceptable on another thread, so the thread is the reason for the
    // refusal. The connection from source 1 to 0, for example, differs from the present one to 1
    // and would be noticed.
    const Case cases[] = {
        { envHandle, "exportState", {} },
        { envHandle, "restoreState", { state } },
        { table, "addTablePoint", { 0, 0.5, 0.5 } },
        { audioFile, "setFile", { "/nowhere.wav" } },
        { audioFile, "setSampleRange", { 10, 20 } },
        { matrix, "addConnection", { 1, 0 } },
    };

    // as a script calls them: through the method table, which refuses them there
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.method);
        reports.clear();
        int slot = -1, count = -1;
        // Fills in the method's slot and its number of arguments. Both start at -1, so a name that
        // is not found fails the assertion before the call.
        c.handle->findFunctionSlot (c.method, slot, count);
        ASSERT_EQ (count, c.arguments.size());
        // Starts as a text, so a void result shows that the call returned nothing and not that the
        // variable was left alone.
        juce::var result = "unset";
        audio.call ([&] { result = c.handle->invokeFunction (slot, c.arguments.begin(), count); });
        EXPECT_TRUE (result.isVoid());
        // Exactly one report per call, made of the handle's type, the method's name and the fixed
        // ending.
        EXPECT_EQ (reports.get(), juce::StringArray (c.handle->objectTypeId().toString() + "." + c.method
                                                     + " can't be called on the audio thread"));
    }

    EXPECT_TRUE (envelope->exportAsValueTree().isEquivalentTo (envBefore));
    // Two points are the table's initial state, so addTablePoint left no third one.
    EXPECT_EQ (dynamic_cast<LookupTableProcessor*> (find<Modulator> ("Vel"))->getTable (0)->getGraphPoints().size(), 2);
    EXPECT_EQ (dynamic_cast<AudioSampleProcessor*> (audioFile->getModule())->getRange(), fileRange);
    EXPECT_EQ (piano->getMatrix().getConnectionForSourceChannel (1), 1);
}

//==============================================================================
TEST_F (PianoHandles, GainAndBypassSetThroughTheHandleAreHeard)
{
    ASSERT_TRUE (compile ("const var p = Synth.getChildSynth(\"Piano\");").wasOk());

    // The piano starts at the gain of the interface's Volume knob (the start preset's).
    auto* front = find<JavascriptMidiProcessor> ("Interface");
    ASSERT_NE (front, nullptr);
    auto* volume = front->getScriptingContent()->getComponentWithName ("Volume").get();
    ASSERT_NE (volume, nullptr);
    const auto startGain = piano->getAttribute (ModulatorSynth::Gain);
    // The knob holds decibels and the module's attribute is a linear gain, so the knob's value is
    // converted before the comparison.
    ASSERT_NEAR (startGain, juce::Decibels::decibelsToGain ((float) (double) volume->getValue()), 1.0e-6f);

    playMiddleC();   // the first note after the start is not the reference
    const auto reference = playMiddleC();
    ASSERT_GT (reference.peak, 0.01f);

    ASSERT_TRUE (execute ("p.setAttribute(p.Gain, 0.1);").wasOk());
    const auto quieter = playMiddleC();
    // The expected change depends on the start gain: from 0.5 to 0.1, for instance, it would be 20
    // * log10(0.2), about -14 dB. The level must follow within 0.3 dB.
    EXPECT_NEAR (decibels (quieter.rms / reference.rms), decibels (0.1 / startGain), 0.3);
    RecordProperty ("gainChangeDb", juce::String (decibels (quieter.rms / reference.rms), 3).toStdString());

    ASSERT_TRUE (execute ("p.setBypassed(true);").wasOk());
    EXPECT_TRUE (piano->isBypassed());
    // Setting the flag and stopping the rendering are two steps, so the silence is measured once
    // the second has happened.
    ASSERT_TRUE (settle());
    // The added 1e-12 keeps the logarithm finite for a peak of exactly 0, which then reads as -240
    // dB.
    EXPECT_LT (decibels (playMiddleC().peak + 1e-12), -90.0);
}

TEST_F (PianoHandles, AnAddedLfoModulatesTheNextNoteAtItsRate)
{
    ASSERT_TRUE (compile ("const var p = Synth.getChildSynth(\"Piano\");").wasOk());
    // The first note is played and dropped, so the reference is taken from a later one, like the
    // note it is compared with.
    playMiddleC();
    const auto reference = playMiddleC();
    ASSERT_GT (reference.peak, 0.01f);

    // The audio has started: the module joins the chain on the scripting thread.
    constexpr double lfoHz = 5.0;
    // The handle accepts attributes at once, although the module may not be in the chain yet. The
    // fade-in is set to 0 so the modulation has its full depth from the start of the note.
    ASSERT_TRUE (execute ("const var t = p.addModulator(1, \"LFO\", \"Trem\");\n"
                          "t.setAttribute(t.Frequency, " + juce::String (lfoHz) + ");\n"
                          "t.setAttribute(t.FadeIn, 0.0);").wasOk());
    // A note played before the module has joined would not be modulated, so the test waits until
    // the chain lists it.
    ASSERT_TRUE (test::pumpUntil ([&] { return idsOf (piano->getGainChain()).contains ("Trem"); }));

    const auto modulated = playMiddleC();
    // The windows index both recordings with the same positions, so the lengths must match.
    ASSERT_EQ (modulated.left.size(), reference.left.size());

    // The level against the unmodulated note, in 5 ms windows where the note sounds.
    constexpr int window = 240;
    std::vector<double> ratio;

    // Starts after the 2048 samples that playMiddleC leaves out as well. A 5 Hz cycle lasts 9600
    // samples, or 40 windows, so its shape is well resolved.
    for (size_t start = 4 * block; start + window <= reference.left.size(); start += window)
    {
        double a = 0.0, b = 0.0;

        for (size_t i = start; i < start + window; ++i)
        {
            a += juce::square ((double) modulated.left[i]);
            b += juce::square ((double) reference.left[i]);
        }

        // Ends where the reference falls below a mean square of 1e-10, about -100 dB. Past that
        // point the ratio would divide by almost nothing and swing wildly.
        if (b < 1.0e-10 * window)
            break;

        // Dividing by the unmodulated note removes the note's own decay, which leaves the gain
        // curve of the LFO.
        ratio.push_back (std::sqrt (a / b));
    }

    // 200 windows are 1 s, so about five LFO cycles are there to measure. A full recording has
    // room for 392.
    ASSERT_GT (ratio.size(), 200u);

    double mean = 0.0;

    for (auto r : ratio)
        mean += r;

    mean /= (double) ratio.size();

    // Rising crossings of the mean, interpolated between windows.
    std::vector<double> crossings;

    // The crossing is placed between two windows by linear interpolation: ratios of 0.4 and 0.6
    // around a mean of 0.45 put it at 0.25 of a window. Without this the position would be off by
    // up to a whole window.
    for (size_t i = 1; i < ratio.size(); ++i)
        if (ratio[i - 1] < mean && ratio[i] >= mean)
            crossings.push_back ((double) (i - 1) + (mean - ratio[i - 1]) / (ratio[i] - ratio[i - 1]));

    ASSERT_GE (crossings.size(), 5u);
    const double seconds = (crossings.back() - crossings.front()) * window / rate;
    // One cycle lies between two neighbouring crossings, so the number of cycles is one less than
    // the number of crossings. Nine crossings over 320 windows are 8 cycles in 320 * 240 / 48000 =
    // 1.6 s, or 5 Hz.
    const double measuredHz = (double) (crossings.size() - 1) / seconds;
    // Two percent of 5 Hz allows 4.9 to 5.1.
    EXPECT_NEAR (measuredHz, lfoHz, lfoHz * 0.02);
    RecordProperty ("measuredLfoHz", juce::String (measuredHz, 4).toStdString());

    // The start values lie outside what a ratio here can be, so the first window replaces both.
    double lowest = 1.0e9, highest = 0.0;

    for (auto r : ratio)
    {
        lowest = std::min (lowest, r);
        highest = std::max (highest, r);
    }

    EXPECT_GT (highest - lowest, 0.5) << "the level is modulated, not merely lowered";
}

//==============================================================================
TEST_F (PianoHandles, RoutingMatricesSlotsAndFilterModes)
{
    HandleReports reports;
    // The envelope has no routing, so "none" is a matrix object without a matrix. The slot is
    // added first and then fetched through its own getter, which gives the handle that can load an
    // effect.
    ASSERT_TRUE (compile ("const var none = Synth.getRoutingMatrix(\"DefaultEnvelope\");\n"
                          "const var pianoMatrix = Synth.getChildSynth(\"Piano\").getRoutingMatrix();\n"
                          "const var level = Synth.addEffect(\"SimpleGain\", \"Level\", -1);\n"
                          "const var levelMatrix = Synth.getRoutingMatrix(\"Level\");\n"
                          "Synth.addEffect(\"SlotFX\", \"Slot\", -1);\n"
                          "const var slot = Synth.getSlotFX(\"Slot\");\n"
                          "const var hosted = slot.setEffect(\"SimpleGain\");\n"
                          "const var modes1 = Engine.getFilterModeList();\n"
                          "const var modes2 = Engine.getFilterModeList();\n").wasOk());

    // No matrix: -1 and -1, and nothing connects.
    EXPECT_EQ ((int) evaluate ("none.NumInputs"), -1);
    EXPECT_EQ ((int) evaluate ("none.NumOutputs"), -1);
    EXPECT_FALSE ((bool) evaluate ("none.addConnection(0, 0)"));

    // A destination outside the matrix is refused and changes nothing.
    auto& pm = piano->getMatrix();
    EXPECT_EQ ((int) evaluate ("pianoMatrix.NumInputs"), pm.getNumSourceChannels());
    EXPECT_FALSE ((bool) evaluate ("pianoMatrix.addConnection(0, 99)"));
    // The old connections are read from the module, so a source that was disconnected before the
    // refusal would show.
    EXPECT_EQ (pm.getConnectionForSourceChannel (0), 0);
    EXPECT_EQ (pm.getConnectionForSourceChannel (1), 1);
    // One index below the range and the first one above it; both give a gain of 0 and no error.
    EXPECT_EQ ((double) evaluate ("pianoMatrix.getSourceGainValue(-1)"), 0.0);
    EXPECT_EQ ((double) evaluate ("pianoMatrix.getSourceGainValue(pianoMatrix.NumInputs)"), 0.0);

    // clear(): the two-connection matrix of a master effect keeps its defaults,
    // any other ends without connections.
    auto* levelFx = find<RoutableProcessor> ("Level");
    ASSERT_NE (levelFx, nullptr);
    auto& lm = levelFx->getMatrix();
    // Source 0 is moved to destination 1 first, so that clear has something to put back. Without
    // it the defaults below would prove nothing.
    ASSERT_TRUE ((bool) evaluate ("levelMatrix.addConnection(0, 1)"));
    ASSERT_TRUE (execute ("levelMatrix.clear(); pianoMatrix.clear();").wasOk());
    EXPECT_EQ (lm.getConnectionForSourceChannel (0), 0);
    EXPECT_EQ (lm.getConnectionForSourceChannel (1), 1);
    // -1 means that the source goes nowhere. The same call on the effect's matrix has just left it
    // connected straight through.
    EXPECT_EQ (pm.getConnectionForSourceChannel (0), -1);
    EXPECT_EQ (pm.getConnectionForSourceChannel (1), -1);

    // The slot: what it hosts, a swap with no slot that changes nothing.
    auto* slotModule = find<SlotFX> ("Slot");
    ASSERT_NE (slotModule, nullptr);
    auto* hostedFx = slotModule->getCurrentEffect();
    EXPECT_EQ (hostedFx->getType().toString(), "SimpleGain");
    // Compared by address: the handle from setEffect and the one from getCurrentEffect must both
    // refer to the module the slot hosts, not to a copy of it.
    EXPECT_EQ (handle<ScriptingEffect> ("hosted")->getModule(), hostedFx);
    EXPECT_EQ (handle<ScriptingEffect> ("slot.getCurrentEffect()")->getModule(), hostedFx);

    reports.clear();
    // A number is no slot, so the swap is reported and the hosted effect stays the same object.
    ASSERT_TRUE (execute ("slot.swap(5);").wasOk());
    EXPECT_EQ (reports.get(), juce::StringArray ({ "Target Slot does not exist" }));
    EXPECT_EQ (slotModule->getCurrentEffect(), hostedFx);

    reports.clear();
    ASSERT_TRUE (execute ("Synth.getSlotFX(\"Missing\").swap(slot);").wasOk());
    // Looks for the text among the reports instead of comparing the whole list, so a further
    // report from the lookup of the missing slot would not matter.
    EXPECT_TRUE (reports.get().contains ("Source Slot is invalid")) << reports.get().joinIntoString ("|");
    EXPECT_EQ (handle<ScriptingEffect> ("Synth.getSlotFX(\"Missing\").setEffect(\"SimpleGain\")")->instanceId().toString(), "Invalid Effect");

    // Filter modes: a new object on every call, with equal constants.
    auto* m1 = handle<ConstScriptingObject> ("modes1");
    auto* m2 = handle<ConstScriptingObject> ("modes2");
    ASSERT_NE (m1, nullptr);
    ASSERT_NE (m2, nullptr);
    EXPECT_NE (m1, m2);
    EXPECT_FALSE ((bool) evaluate ("modes1 == modes2"));
    // An assertion, because the loop below takes its length from the first object and reads the
    // second one with the same indexes.
    ASSERT_EQ (m1->getNumConstants(), 18);

    for (int i = 0; i < m1->getNumConstants(); ++i)
    {
        EXPECT_EQ (m1->getConstantName (i), m2->getConstantName (i));
        // A constant's value is its position, 0 to 17, so inserting a mode in the middle would
        // change the meaning of numbers that scripts have stored. The three names below pin the
        // start, the middle and the end of the list.
        EXPECT_EQ ((int) m1->getConstantValue (i), i);
    }

    EXPECT_EQ ((int) evaluate ("modes1.LowPass"), 0);
    EXPECT_EQ ((int) evaluate ("modes1.MoogLP"), 8);
    EXPECT_EQ ((int) evaluate ("modes1.RingMod"), 17);
}

} // namespace
} // namespace orva
