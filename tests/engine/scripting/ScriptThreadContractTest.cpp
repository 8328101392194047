// One interpreter run from three threads at once: dense MIDI on the audio
// thread at host blocks of 64 and 100 samples, 1,000 control changes from
// another thread, and panel repaints and a scripted look on the message
// thread, all writing the same script variables. Every note-on and note-off
// reaches the synth in order and at most one block late; blocks that find
// the interpreter busy hold their events for the next one. Once through the
// engine's render entry, once through the plug-in's audio processor as a
// host calls it (30 seconds of MIDI).

#include "frontend/FrontendProcessor.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "interface/scripted_look/ScriptedLookAndFeel.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

#include <map>
#include <thread>

namespace orva
{
namespace
{

using test::Script;

const Script contractScript {
    "reg shared = 0; reg notes = 0; reg offs = 0; reg ccs = 0; reg controls = 0; reg painted = 0; reg looked = 0;\n"
    "const var knob = Content.addTestComponent(\"Knob\", 0, 0);\n"
    "const var panel = Content.addPanel(\"Panel\", 0, 0);\n"
    "panel.set(\"width\", 40); panel.set(\"height\", 20);\n"
    "panel.setPaintRoutine(function(g) { painted++; g.fillAll(0xFF000000 + shared % 255); g.fillRect([0, 0, shared % 40, 10]); });\n"
    "const var laf = Engine.createGlobalScriptLookAndFeel();\n"
    "laf.registerFunction(\"drawRotarySlider\", function(g, obj) { looked++; g.fillAll(0xFF000000 + shared % 255); });\n",
    "notes++; shared = shared + Message.getNoteNumber();",
    "offs++; shared = shared - 1;",
    "ccs++; shared = Message.getControllerValue();",
    "",
    "controls++; shared = value;" };

/** A note event as sent, at its sample from the start. */
struct Sent
{
    OrvaEvent::Type type;
    int number;
    juce::int64 sample;
    int blockLength;
};

/** What the contract runs on: an interpreter's processor in front of a
    recording synth, and the call a host makes for each block. */
struct ContractHost
{
    JavascriptMidiProcessor* processor = nullptr;
    test::RecordingSynth* synth = nullptr;
    std::function<void (juce::AudioSampleBuffer&, juce::MidiBuffer&)> processBlock;
    std::function<juce::var (const juce::String&)> evaluate;
    test::AudioThread* audio = nullptr;
    juce::int64* renderedSamples = nullptr;
};

struct ContractRun
{
    juce::int64 origin = 0; // the first sample of the stream
    /** The dense stream: a note-on every 37 samples, each note 300 samples
        long, and a controller every 150 samples. */
    void eventsOf (juce::int64 start, int length, juce::MidiBuffer& m, std::vector<Sent>& sent) const
    {
        for (auto t = start; t < start + length; ++t)
        {
            const int at = (int) (t - start);

            if (t % 37 == 0)
            {
                const int note = 36 + (int) ((t / 37) % 60);
                m.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), at);
                sent.push_back ({ OrvaEvent::Type::NoteOn, note, origin + t, length });
            }

            if (t >= 300 && (t - 300) % 37 == 0)
            {
                const int note = 36 + (int) (((t - 300) / 37) % 60);
                m.addEvent (juce::MidiMessage::noteOff (1, note), at);
                sent.push_back ({ OrvaEvent::Type::NoteOff, note, origin + t, length });
            }

            if (t % 150 == 0)
                m.addEvent (juce::MidiMessage::controllerEvent (1, 1, (int) ((t / 150) % 128)), at);
        }
    }

    /** Renders at least minimumSeconds of audio, with MIDI for at most maximumSeconds. */
    void run (const ContractHost& h, int hostBlock, int minimumSeconds, int maximumSeconds)
    {
        auto* processor = h.processor;
        auto* synth = h.synth;
        auto& audio = *h.audio;
        auto& renderedSamples = *h.renderedSamples;
        const auto& evaluate = h.evaluate;

        auto* content = processor->getScriptingContent();
        auto* knob = content->getComponent (0);
        auto* panel = dynamic_cast<ScriptingApi::ScriptPanel*> (content->getComponent (1));
        auto* laf = dynamic_cast<ScriptingObjects::ScriptedLookAndFeel*> (evaluate ("laf").getObject());
        ASSERT_TRUE (knob != nullptr && panel != nullptr && laf != nullptr);

        synth->handled.clear();
        std::vector<Sent> sent;
        sent.reserve ((size_t) maximumSeconds * 44100 / 16);

        std::atomic<bool> othersDone { false }, holding { false };
        std::atomic<int> numBlocks { 0 };
        bool lastBlockHeld = false;
        const juce::int64 minimumLength = (juce::int64) minimumSeconds * 44100;
        const juce::int64 maximumLength = (juce::int64) maximumSeconds * 44100; // the synth records what it reserved
        const juce::int64 startSample = renderedSamples;
        origin = startSample;
        int lockedOutBefore = processor->getNumLockedOutBlocks();

        // The host: renders far faster than real time (a block takes
        // microseconds here, a holder of the lock may take longer).
        std::thread host ([&]
        {
            audio.call ([&]
            {
                juce::AudioSampleBuffer buffer (2, hostBlock);
                juce::MidiBuffer midi;
                midi.ensureSize (4096);

                while (! othersDone.load() || renderedSamples - startSample < minimumLength)
                {
                    midi.clear();

                    if (renderedSamples - startSample < maximumLength)
                        eventsOf (renderedSamples - startSample, hostBlock, midi, sent);

                    buffer.clear();
                    synth->blockStart = renderedSamples;

                    // after a block that found the interpreter busy the
                    // next one starts once the holder let go, as the time of
                    // a real block lets it: this thread takes the lock first
                    auto& lock = processor->getRunLock();
                    const bool waitForHolder = lastBlockHeld;

                    if (waitForHolder)
                        while (! lock.tryEnterBounded())
                            std::this_thread::yield();

                    const int lockedOut = processor->getNumLockedOutBlocks();
                    h.processBlock (buffer, midi);
                    lastBlockHeld = processor->getNumLockedOutBlocks() != lockedOut;
                    renderedSamples += hostBlock;
                    ++numBlocks;

                    if (waitForHolder)
                        lock.exit();

                    while (lastBlockHeld && holding.load())
                        std::this_thread::yield();
                }

                // a last block runs what the last one held
                midi.clear();
                synth->blockStart = renderedSamples;
                h.processBlock (buffer, midi);
                renderedSamples += hostBlock;
            });
        });

        // Another thread: 1,000 control changes; every 100th holds the
        // interpreter's lock until a block found it held.
        std::thread controls ([&]
        {
            for (int i = 0; i < 1000; ++i)
            {
                processor->setControlValue (0, (float) (i % 100));

                if (i % 100 == 50)
                {
                    const auto before = processor->getNumLockedOutBlocks();
                    holding = true;

                    {
                        const ScriptRunLock::Scoped hold (&processor->getRunLock());

                        for (int k = 0; k < 200000 && processor->getNumLockedOutBlocks() == before; ++k)
                            std::this_thread::yield();
                    }

                    holding = false;
                }
            }
        });

        // The message thread: 1,000 repaints and drawings of the scripted look.
        juce::Image image (juce::Image::ARGB, 40, 20, true);
        juce::DynamicObject::Ptr callObject (new juce::DynamicObject());

        for (int i = 0; i < 1000; ++i)
        {
            panel->repaint();
            juce::Graphics g (image);
            laf->callWithGraphics (g, "drawRotarySlider", juce::var (callObject.get()));

            if (i % 50 == 0)
                test::pump (1);
        }

        controls.join();
        othersDone = true;
        host.join();

        EXPECT_GT (processor->getNumLockedOutBlocks(), lockedOutBefore) << "blocks held their events";
        EXPECT_EQ (processor->getNumRefusedHeldEvents(), 0);
        EXPECT_TRUE (processor->getLastErrorMessage().isEmpty()) << processor->getLastErrorMessage();

        // every note event reached the synth, in order, at most one block late
        std::vector<test::HandledEvent> notes;

        for (const auto& e : synth->handled)
            if ((e.type == OrvaEvent::Type::NoteOn || e.type == OrvaEvent::Type::NoteOff) && ! e.artificial)
                notes.push_back (e);

        ASSERT_EQ (notes.size(), sent.size()) << "blocks: " << numBlocks.load();

        // Matched note by note, in order: the engine renders on a raster of 8
        // samples, so events of different notes less than 8 samples apart
        // may reach the synth in either order (at blocks that are no
        // multiple of 8 the renderer carries the block's tail over).
        std::map<int, std::vector<size_t>> sentByNote, handledByNote;

        for (size_t i = 0; i < sent.size(); ++i)
        {
            sentByNote[sent[i].number].push_back (i);
            handledByNote[notes[i].number].push_back (i);
        }

        // One block; at blocks that are no multiple of 8 the renderer's carry-over
        // may already have moved an event into the next block.
        const int allowed = hostBlock + 8 + (hostBlock % 8 != 0 ? hostBlock : 0);
        int numLate = 0;

        for (const auto& [number, indexes] : sentByNote)
        {
            const auto& handledIndexes = handledByNote[number];
            ASSERT_EQ (handledIndexes.size(), indexes.size()) << "note " << number;

            for (size_t k = 0; k < indexes.size(); ++k)
            {
                const auto& s = sent[indexes[k]];
                const auto& h = notes[handledIndexes[k]];
                ASSERT_EQ (h.type, s.type) << "note " << number << ", event " << k;

                const auto delay = h.sample - s.sample;
                ASSERT_GE (delay, -8) << "note " << number << " at " << s.sample - origin;
                ASSERT_LE (delay, allowed) << "note " << number << " at " << s.sample - origin << ": later than one block, " << delay << " samples";
                numLate += delay > 8 ? 1 : 0;
            }
        }

        ::testing::Test::RecordProperty ("noteEvents", (int) sent.size());
        ::testing::Test::RecordProperty ("heldEvents", numLate);
        ::testing::Test::RecordProperty ("heldBlocks", processor->getNumLockedOutBlocks() - lockedOutBefore);
        ::testing::Test::RecordProperty ("hostBlocks", numBlocks.load());
        EXPECT_GT (numLate, 0) << "some events waited for a block";
        EXPECT_GE ((int) evaluate ("controls"), 1) << "the control callbacks ran";
        EXPECT_EQ ((int) evaluate ("notes") + (int) evaluate ("offs"), (int) sent.size()) << "each note callback ran once";
        // a drawing that found the script lock busy is refused; one comes through once it is free
        EXPECT_TRUE (test::pumpUntil ([&]
        {
            juce::Graphics g (image);
            laf->callWithGraphics (g, "drawRotarySlider", juce::var (callObject.get()));
            return (int) evaluate ("looked") > 0;
        }));
    }
};

/** The engine's render entry, called on the rig's audio thread. */
struct ScriptThreadContract : public test::ScriptMidiRig
{
    void runWithBlocksOf (int hostBlock)
    {
        ASSERT_TRUE (compile (contractScript).r.wasOk()) << processor->getLastErrorMessage();
        render (4); // the audio runs again after the compilation

        ContractHost h;
        h.processor = processor;
        h.synth = synth;
        h.processBlock = [this] (juce::AudioSampleBuffer& b, juce::MidiBuffer& m) { controller.processBlock (b, m); };
        h.evaluate = [this] (const juce::String& e) { return evaluate (e); };
        h.audio = &audio;
        h.renderedSamples = &renderedSamples;
        ContractRun().run (h, hostBlock, 10, 20);
    }
};

TEST_F (ScriptThreadContract, HostBlocksOf64)
{
    runWithBlocksOf (64);
}

TEST_F (ScriptThreadContract, HostBlocksOf100)
{
    runWithBlocksOf (100);
}

/** The plug-in's audio processor with the test instrument: the interface
    script in front of a recording synth in its root container, prepared and
    called as a host calls it (through juce::AudioProcessor). */
struct PluginThreadContract : public ::testing::Test
{
    PluginThreadContract()
    {
        plugin = std::make_unique<FrontendProcessor>();
        auto* root = plugin->getMainSynthChain();

        synth = new test::RecordingSynth (plugin.get());
        synth->handled.reserve (1 << 18); // 30 seconds of the dense stream
        root->getHandler()->add (synth, nullptr);

        script = new JavascriptMidiProcessor (plugin.get(), "Interface");
        test::TestScriptComponent::registerType();
        script->getScriptingContent()->setMethod ("addTestComponent", ApiClass::notOnAudioThread,
                                                  ScriptingApi::Content::addComponentFromScript<test::TestScriptComponent>);
        script->setOwnerSynth (synth);
        synth->getMidiProcessorChain()->getHandler()->add (script, nullptr);
    }

    ~PluginThreadContract() override
    {
        JavascriptThreadPool::of (*plugin).cancelAllJobs();
    }

    juce::var evaluate (const juce::String& expression)
    {
        const juce::ScopedLock sl (JavascriptThreadPool::of (*plugin).getLock());
        return script->getScriptEngine()->evaluate (expression);
    }

    void runWithBlocksOf (int hostBlock)
    {
        juce::AudioProcessor& host = *plugin;
        host.setRateAndBufferSizeDetails (44100.0, hostBlock);
        host.prepareToPlay (44100.0, hostBlock);

        ASSERT_TRUE (script->parseSnippetsFromString (contractScript.merged(), true));
        const auto compiled = script->compileInternal();
        ASSERT_TRUE (compiled.r.wasOk()) << compiled.r.getErrorMessage();

        // the audio runs again after the compilation
        audio.call ([&]
        {
            juce::AudioSampleBuffer buffer (2, hostBlock);
            juce::MidiBuffer midi;

            for (int i = 0; i < 8; ++i)
            {
                buffer.clear();
                host.processBlock (buffer, midi);
                renderedSamples += hostBlock;
            }
        });

        ContractHost h;
        h.processor = script;
        h.synth = synth;
        h.processBlock = [&host] (juce::AudioSampleBuffer& b, juce::MidiBuffer& m) { host.processBlock (b, m); };
        h.evaluate = [this] (const juce::String& e) { return evaluate (e); };
        h.audio = &audio;
        h.renderedSamples = &renderedSamples;
        ContractRun().run (h, hostBlock, 30, 30);
    }

    test::ScopedAppDataFolder appData { "plugin-thread-contract" };
    std::unique_ptr<FrontendProcessor> plugin;
    test::RecordingSynth* synth = nullptr;
    JavascriptMidiProcessor* script = nullptr;
    juce::int64 renderedSamples = 0;
    test::AudioThread audio;
};

TEST_F (PluginThreadContract, HostBlocksOf64)
{
    runWithBlocksOf (64);
}

TEST_F (PluginThreadContract, HostBlocksOf100)
{
    runWithBlocksOf (100);
}

} // namespace
} // namespace orva
