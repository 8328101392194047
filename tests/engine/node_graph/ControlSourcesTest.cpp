// The control sources: the MIDI source's values for note events and the
// timer's ticks, each through the script function of its "Callback",
// driven on the engine's audio thread; a script that is busy elsewhere or
// never ends costs the audio thread no wait.

#include "tests/engine/node_graph/NetworkRig.h"

#include <atomic>
#include <cmath>
#include <thread>

#include "engine/node_graph/ControlSourceNodes.h"
#include "engine/node_graph/OrvaDspNodeBase.h"
#include "engine/script_processors/modules/JavascriptSynthesiser.h"
#include "engine/scripting/interpreter/ScriptRunLock.h"
#include "tests/engine/scripting/ScriptModuleRig.h"

namespace orva::test
{
namespace
{

using nodeloom::DspNetwork;
using MonoTimer = nodeloom::OrvaDspNodeBase<nodeloom::core::TimerNode<1>>;

// Adds the value to the node's tree itself and returns the same handle, so calls can be nested to
// set several parameters. An id given twice is appended twice, not replaced.
juce::ValueTree withParameter (juce::ValueTree n, const char* id, double value)
{
    juce::ValueTree p (ids::Parameter);
    p.setProperty (ids::ID, id, nullptr);
    p.setProperty (ids::Value, value, nullptr);
    n.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (p, nullptr);
    return n;
}

// The counterpart for properties, which live in a separate child tree and can hold text such as a
// function's name.
juce::ValueTree withProperty (juce::ValueTree n, const char* id, const juce::var& value)
{
    juce::ValueTree p (ids::Property);
    p.setProperty (ids::ID, id, nullptr);
    p.setProperty (ids::Value, value, nullptr);
    n.getOrCreateChildWithName (ids::Properties, nullptr).appendChild (p, nullptr);
    return n;
}

/** A script MIDI processor holding the network, with the script's functions;
    the network driven on the engine's audio thread. */
struct ControlSources : public ScriptModuleRig
{
    // The holder sits in the MIDI chain of the rig's sine synth, so its script is compiled and run
    // as that of a real module.
    ControlSources()
    {
        holder = add<JavascriptMidiProcessor> (*sine->getMidiProcessorChain(), "ScriptProcessor", "Holder");
        render (1); // the rendering thread is the engine's audio thread from now on
    }

    DspNetwork* build (const juce::String& script, std::initializer_list<juce::ValueTree> nodes)
    {
        // The script is compiled before the networks are restored, because a restored "Callback"
        // looks up its function during the restore and would find none the other way round.
        EXPECT_TRUE (compile (*holder, { script }).r.wasOk());
        holder->restoreNetworks (stateWithNetworks ({ networkTree ("dsp", node ("container.chain", "root", nodes)) }));
        auto* n = holder->getActiveNetwork();
        EXPECT_NE (n, nullptr);

        // EXPECT_NE records a failure but doesn't leave the function, so a null network still has
        // to be kept from the prepareToPlay call; the caller then gets null.
        if (n != nullptr)
            n->prepareToPlay (sampleRate, blockSize);

        return n;
    }

    /** The source's target: the oscillator's "Frequency", 100 + 10000 x the value sent. */
    static nodeloom::NodeBase::Parameter* target (DspNetwork* n, const char* source)
    {
        // Needs a node with the id "osc" in the network, as "Frequency" is looked up on it by
        // name.
        auto* p = n->findNodeById ("osc")->getParameter ("Frequency");
        auto* m = dynamic_cast<nodeloom::ModulationSourceNode*> (n->findNodeById (source));
        auto t = dynamic_cast<nodeloom::ConnectionBase*> (p->addConnectionFrom (source).getObject())->getConnectionTree();
        // Minimum, maximum and a skew of 1 make the mapping linear, so the value sent can be
        // worked back from the parameter. A sent 0.5 arrives as 100 + 10000 x 0.5 = 5100.
        t.setProperty (ids::MinValue, 100.0, nullptr);
        t.setProperty (ids::MaxValue, 10100.0, nullptr);
        t.setProperty (ids::SkewFactor, 1.0, nullptr);
        juce::ignoreUnused (m);
        dispatchWaitingMessages();
        return p;
    }

    // Undoes the range set up in target: 5100 gives 0.5 again. It holds for parameters connected
    // there and no others.
    static double sent (nodeloom::NodeBase::Parameter* p) { return (p->getValue() - 100.0) / 10000.0; }

    /** Blocks of `channels` channels holding `value` through the network on the audio thread; channel 0. */
    std::vector<float> run (DspNetwork* n, int numBlocks, int size = blockSize, float value = 0.5f, int channels = 2)
    {
        // The blocks are joined, so out[512] is the first sample of the second block at the usual
        // size. Each block starts out filled with the value, so a node that leaves the signal
        // alone shows as that value in the result.
        std::vector<float> out;

        audio.call ([&]
        {
            for (int b = 0; b < numBlocks; ++b)
            {
                TestBlock block (channels, size, value);
                n->process (block.block);
                out.insert (out.end(), block.buffer.getReadPointer (0), block.buffer.getReadPointer (0) + size);
            }
        });

        return out;
    }

    void event (DspNetwork* n, OrvaEvent e)
    {
        audio.call ([&] { n->handleVoiceEvent (-1, e); });
    }

    JavascriptMidiProcessor* holder = nullptr;
};

TEST_F (ControlSources, TheMidiSourceSendsItsModesValueForTheEventsItTakes)
{
    const auto on = [] (int note, int velocity) { return OrvaEvent (OrvaEvent::Type::NoteOn, note, velocity, 1); };
    const auto off = OrvaEvent (OrvaEvent::Type::NoteOff, 60, 0, 1);
    const auto controller = OrvaEvent (OrvaEvent::Type::Controller, 1, 100, 1);
    // Marks a step for which no change is expected. It lies far outside the values the modes give,
    // so it can't be mistaken for one of them.
    constexpr double nothing = -1000.0;

    struct Step { OrvaEvent e; double expected; };
    // Mode 0 gives 1 and 0 for note-on and note-off, and a second note-off is reported again.
    // Modes 1 and 2 divide velocity and note number by 127, and mode 3 maps the note's frequency
    // by (f - 20) / 19980. Results aren't limited to 0 .. 1: twice gives 128 / 127, and note 0,
    // about 8.18 Hz, falls slightly below 0. A function with two parameters such as pair doesn't
    // get to deliver its 0.75; 0 is sent instead.
    struct Case { int mode; const char* callback; std::vector<Step> steps; } cases[] = {
        { 0, "undefined", { { on (60, 100), 1.0 }, { controller, nothing }, { off, 0.0 }, { off, 0.0 } } },
        { 1, "undefined", { { on (60, 64), 64.0 / 127.0 }, { off, nothing }, { on (60, 127), 1.0 } } },
        { 2, "undefined", { { on (127, 1), 1.0 }, { on (0, 1), 0.0 } } },
        { 3, "undefined", { { on (69, 1), (440.0 - 20.0) / 19980.0 }, { on (0, 1), (440.0 * std::pow (2.0, -69.0 / 12.0) - 20.0) / 19980.0 } } },
        { 1, "twice", { { on (60, 64), 128.0 / 127.0 } } },
        { 1, "Scaled.twice", { { on (60, 64), 128.0 / 127.0 } } },
        { 1, "pair", { { on (60, 64), 0.0 } } },
    };

    for (const auto& c : cases)
    {
        auto* n = build ("inline function twice(x) { return x * 2; }\n"
                         "namespace Scaled { inline function twice(x) { return x * 2; } }\n"
                         "inline function pair(x, y) { return 0.75; }",
                         { withProperty (withParameter (node ("core.midi", "midi"), "Mode", c.mode), "Callback", c.callback) });
        auto& midi = dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::core::MidiSourceNode<1>>*> (n->findNodeById ("midi"))->getObject();

        for (auto s : c.steps)
        {
            double v = 0.0;
            bool changed = false;
            // The event and the query for its value run in one call on the audio thread, so no
            // block can come between them and fetch the value first.
            audio.call ([&] { midi.handleOrvaEvent (s.e); changed = midi.handleModulation (v); });
            EXPECT_EQ (changed, s.expected != nothing) << c.mode << " " << c.callback;

            if (changed)
            {
                EXPECT_NEAR (v, s.expected, 1e-9) << c.mode << " " << c.callback;
            }
        }

        // The signal passes.
        EXPECT_EQ (run (n, 1)[100], 0.5f);
    }

    // The node sends to its targets: "Gate" 1, then 0.
    auto* n = build ("", { node ("core.midi", "midi"), node ("core.oscillator", "osc") });
    // Here the value takes the whole way from the network's event through the node to the
    // connected parameter, instead of being asked from the node directly. With an empty script the
    // callback passes its input, so the 1 and 0 arrive as they are.
    auto* p = target (n, "midi");
    event (n, on (60, 100));
    EXPECT_NEAR (sent (p), 1.0, 1e-9);
    event (n, off);
    EXPECT_NEAR (sent (p), 0.0, 1e-9);
}

TEST_F (ControlSources, ACallbackNamedLaterOrGoneWithARecompileIsLookedUpAgain)
{
    auto* n = build ("inline function twice(x) { return x * 2; }", { node ("core.midi", "midi"), node ("core.oscillator", "osc") });
    auto* midi = &dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::core::MidiSourceNode<1>>*> (n->findNodeById ("midi"))->getObject();
    auto& callback = midi->getCallback();
    EXPECT_EQ (callback.call (0.25), 0.25) << "\"undefined\" passes its input";

    // The name's delivery goes through the message thread, so waiting messages are dispatched
    // before the function is expected to answer with 0.5.
    callback.storeValue ("twice");
    dispatchWaitingMessages();
    EXPECT_EQ (callback.call (0.25), 0.5);

    // The new script has no twice. After the compile message the callback must drop what it had
    // found: it returns its input, 0.25, where a function kept from the former script would still
    // give 0.5.
    ASSERT_TRUE (compile (*holder, { "inline function other(x) { return x; }" }).r.wasOk());
    controller.sendScriptCompileMessage (holder);
    EXPECT_EQ (callback.call (0.25), 0.25) << "gone with the recompile";
    EXPECT_FALSE (callback.isValid());
}

TEST_F (ControlSources, ARestoredCallbacksNameIsLookedUpOnceNotAgainWhenItsFirstDeliveryComes)
{
    auto* n = build ("reg calls = 0;\ninline function count(x) { calls = calls + 1; return calls; }",
                     { withProperty (withParameter (node ("core.timer", "timer"), "Interval", 0.0), "Callback", "count") });
    auto& callback = dynamic_cast<MonoTimer*> (n->findNodeById ("timer"))->getObject().getCallback();
    // The function is found before any message was dispatched, so the lookup belongs to the
    // restore; the delivery that is still waiting has nothing left to look up.
    EXPECT_TRUE (callback.isValid()) << "looked up with the restore";

    // Another thread runs the script while the message thread delivers the
    // restored name: a second lookup would wait for it (and hold the lock
    // the first blocks' calls try next).
    juce::WaitableEvent holding, delivered;
    // Keeps the answer of the timed wait: true if the delivery was through while the other thread
    // still held the run lock, false if ten seconds went by first.
    std::atomic<bool> deliveredWhileHeld { false };
    std::thread script ([&]
    {
        // The lock is held until the lambda ends, so for the whole wait. A delivery that needed it
        // would block the message thread until this wait gives up, and the test would fail instead
        // of hanging.
        const ScriptRunLock::Scoped held (&holder->getRunLock());
        holding.signal();
        deliveredWhileHeld = delivered.wait (10000);
    });

    // The messages go out once the lock is known to be taken; sooner, the delivery might run
    // before the lock is held and prove nothing.
    ASSERT_TRUE (holding.wait (10000));
    dispatchWaitingMessages();
    delivered.signal();
    script.join();

    EXPECT_TRUE (deliveredWhileHeld.load());
    // The function counts its calls, so a 1 after the first block also shows that neither the
    // restore nor the delivery called it.
    EXPECT_EQ (run (n, 1).back(), 1.0f) << "the function restored is called";
}

TEST_F (ControlSources, ATimerTicksEveryIntervalAcrossBlocksAndFillsFromTheTicksSample)
{
    // 10 ms at 44.1 kHz: the 441st sample after it starts, then every 441 samples.
    auto* n = build ("reg calls = 0;\ninline function count(x) { calls = calls + 1; return calls; }",
                     { withProperty (withParameter (node ("core.timer", "timer"), "Interval", 10.0), "Callback", "count") });
    // Eight blocks are 4096 samples and hold 9 ticks. The second falls on sample 881, in the
    // second block, so the count of samples left has to survive the block edge.
    const auto out = run (n, 8);

    for (size_t i = 0; i < out.size(); ++i)
    {
        // Sample 440 is the 441st and the first to show 1; the samples before it show 0. The
        // function returns its own call count, so the signal steps up by one at each tick.
        const auto ticks = (float) ((i + 1) / 441);
        ASSERT_EQ (out[i], ticks) << "sample " << i;
    }

    // "FillMode" off: the signal passes while it still ticks.
    n->findNodeById ("timer")->getValueTree().getChildWithName (ids::Properties).getChildWithProperty (ids::ID, "FillMode")
        .setProperty (ids::Value, false, nullptr);
    // Both the smallest and the largest sample are 0.5, so not a single one was filled, not even
    // at a tick.
    const auto passed = run (n, 2);
    EXPECT_EQ (*std::min_element (passed.begin(), passed.end()), 0.5f);
    EXPECT_EQ (*std::max_element (passed.begin(), passed.end()), 0.5f);
    // The count runs on across both runs: 5120 samples / 441 gives 11 whole intervals. Two blocks
    // without filling therefore still called the function.
    EXPECT_EQ (evaluate (*holder, "calls").toString(), juce::String ((8 * 512 + 2 * 512) / 441));
}

TEST_F (ControlSources, ATimerSwitchedOffPassesAudioAndOneWithoutCallbackSendsZero)
{
    // Three blocks are 1536 samples, well past the first tick at 10 ms, so the last sample tells
    // the outcome and the first one the state before it.
    struct { double interval, active; const char* callback; float expected; } cases[] = {
        { 10.0, 0.0, "one", 0.5f },       // off: nothing changes
        { 10.0, 1.0, "undefined", 0.0f }, // no function: 0 at each tick
        { 0.0, 1.0, "one", 1.0f },        // every block, from its first sample
    };

    for (const auto& c : cases)
    {
        auto* n = build ("inline function one(x) { return 1; }",
                         { withProperty (withParameter (withParameter (node ("core.timer", "timer"), "Interval", c.interval), "Active", c.active),
                                         "Callback", c.callback) });
        const auto out = run (n, 3);
        EXPECT_EQ (out.back(), c.expected) << c.interval << " " << c.active << " " << c.callback;
        // Switched off, the first sample is the input's 0.5. With an interval of 0 it already has
        // the callback's value, and with 10 ms it is filled with 0, since nothing has been sent so
        // far.
        EXPECT_EQ (out[0], c.active == 0.0 ? 0.5f : (c.interval == 0.0 ? c.expected : 0.0f)) << "before the first tick: the value sent last";
    }

    // Switched on again: a full interval from then.
    auto* n = build ("", { withParameter (node ("core.timer", "timer"), "Interval", 1.0) });
    // 1 ms is 44 whole samples at 44.1 kHz. The runs of 20 and 10 samples are shorter than that,
    // so no tick resets the count between the checks.
    auto* active = n->findNodeById ("timer")->getParameter ("Active");
    run (n, 1, 20);
    active->setValue (0.0);
    run (n, 1, 20);
    active->setValue (1.0);
    // Taken by reference, so the same name shows the count after each later run.
    const auto& s = dynamic_cast<MonoTimer*> (n->findNodeById ("timer"))->getObject().getState();
    run (n, 1, 10);
    // Of the 44 samples 20 had passed before the switch. Going on from there would leave 14 after
    // ten more, while 34 shows that a new interval began.
    EXPECT_EQ (s.samplesLeft, 44 - 10);
    active->setValue (1.0);
    run (n, 1, 10);
    // A second 1 while the timer runs must not start over: 34 - 10 = 24. Otherwise a modulated
    // "Active" that stays on would push the tick away again and again.
    EXPECT_EQ (s.samplesLeft, 44 - 20) << "on again while on: the count goes on";
}

TEST_F (ControlSources, AScriptOnceABlockThatNeverEndsOrIsBusyElsewhereGivesTheLastValue)
{
    // Interval 0 calls the script once a block.
    {
        // The counting function makes the calls visible in the audio: 1 throughout the first
        // block, 2 from sample 512 on and 4 at the end of four blocks.
        auto* n = build ("reg calls = 0;\ninline function count(x) { calls = calls + 1; return calls; }",
                         { withProperty (withParameter (node ("core.timer", "timer"), "Interval", 0.0), "Callback", "count") });
        const auto out = run (n, 4);
        EXPECT_EQ (out[0], 1.0f);
        EXPECT_EQ (out[511], 1.0f);
        EXPECT_EQ (out[512], 2.0f);
        EXPECT_EQ (out.back(), 4.0f);
        EXPECT_EQ (evaluate (*holder, "calls").toString(), "4");


        // The run lock held on another thread: the last value, the lock not waited for.
        auto* timer = &dynamic_cast<MonoTimer*> (n->findNodeById ("timer"))->getObject();
        {
            // The lock is held by the test's thread while the blocks run on the audio thread, so
            // the timer finds it taken by someone else. Its scope ends before the last run below,
            // which is then free to call again.
            const ScriptRunLock::Scoped held (&holder->getRunLock());
            ASSERT_TRUE (held.isEntered());
            const auto busy = run (n, 2);
            EXPECT_EQ (busy.back(), 4.0f);
        }

        // One busy call for each of the two blocks: the timer tries again with every block and
        // doesn't give up on the function.
        EXPECT_EQ (timer->getCallback().getNumBusyCalls(), 2);
        EXPECT_EQ (timer->getCallback().getLastOutcome(), nodeloom::ScriptFunctionManager::Outcome::busy);
        // The function counts up from 4 to 5 and not to 7, so the busy calls were dropped and not
        // made up for later.
        EXPECT_EQ (run (n, 1).back(), 5.0f) << "free again";
    }

    // A function that never ends runs out of its audio-thread time once; it is not called again.
    {
        // The counter is raised before the endless loop, so it tells how often the function was
        // entered. After four blocks it is 1: one time-out is enough for the callback to be left
        // alone, and the output stays at 0, as no value ever came back.
        auto* n = build ("reg calls = 0;\ninline function spin(x) { calls = calls + 1; while (true) { x = x + 1; } return x; }",
                         { withProperty (withParameter (node ("core.timer", "timer"), "Interval", 0.0), "Callback", "spin") });
        const auto out = run (n, 4);
        EXPECT_EQ (out.back(), 0.0f);
        EXPECT_EQ (evaluate (*holder, "calls").toString(), "1");
        auto* timer = &dynamic_cast<MonoTimer*> (n->findNodeById ("timer"))->getObject();
        EXPECT_EQ (timer->getCallback().getLastOutcome(), nodeloom::ScriptFunctionManager::Outcome::failed);
    }

    // Frame by frame, interval 0 calls it once every block's worth of frames.
    {
        // Inside the frame container the timer gets single frames, and calling the script for each
        // would mean 1536 calls in three blocks. Three calls, with the value changing at sample
        // 512, show that it counts frames up to the block size instead.
        auto* frames = build ("reg calls = 0;\ninline function count(x) { calls = calls + 1; return calls; }",
                              { node ("container.frame2_block", "frames", {
                                  withProperty (withParameter (node ("core.timer", "timer"), "Interval", 0.0), "Callback", "count") }) });
        const auto out = run (frames, 3);
        EXPECT_EQ (out[0], 1.0f);
        EXPECT_EQ (out[511], 1.0f);
        EXPECT_EQ (out[512], 2.0f);
        EXPECT_EQ (evaluate (*holder, "calls").toString(), "3");
    }
}

TEST_F (ControlSources, ATableShapesTheBlocksPeakAndSendsTheResultOnce)
{
    // Table 0 linear (its default), table 1 at 0.25 everywhere.
    holder->getOrCreateTable (0);
    auto& flat = holder->getOrCreateTable (1)->getTable();
    {
        // The table is read on the audio thread, so its data is filled under its own write lock.
        // The braces release it before the network is built and run.
        const SpinReadWriteLock::ScopedWriteLock sl (flat.getLock());
        juce::FloatVectorOperations::fill (flat.getWritePointer(), 0.25f, flat.getTableSize());
    }

    auto* n = build ("", { node ("core.table", "table"), node ("core.gain", "gain") });
    auto* tableNode = n->findNodeById ("table");
    ASSERT_NE (tableNode->getParameter ("TableIndex"), nullptr);
    auto* smoothing = n->findNodeById ("gain")->getParameter ("Smoothing"); // 0 .. 1000, scaled
    tableNode->getParameter ("TableIndex")->setValue (0.0);
    auto* source = dynamic_cast<nodeloom::ModulationSourceNode*> (tableNode);
    source->addModulationTarget (smoothing);
    // A skew of 1 keeps the mapping into 0 .. 1000 linear, so the parameter can be compared with
    // 1000 times the table's output.
    source->getModulationTargetTree().getChild (0).setProperty (ids::SkewFactor, 1.0, nullptr);
    dispatchWaitingMessages();
    // Entry i of the linear table is i / 512, so the last one is 511 / 512, about 0.998, and not
    // 1. It is what a peak at or above 1 ends on.
    const float lastEntry = holder->getOrCreateTable (0)->getTable().getReadPointer()[511];
    EXPECT_NEAR (lastEntry, 511.0f / 512.0f, 1e-6);

    // One sample is the negative of the peak. Its place must come back with the same positive
    // result as the others, which shows that the whole block is overwritten and no sample is
    // shaped on its own.
    const auto both = [&] (float peak)
    {
        std::vector<float> out;

        audio.call ([&]
        {
            TestBlock b (2, 64, peak);
            b.buffer.setSample (1, 10, -peak);
            n->process (b.block);
            out = { b.buffer.getSample (0, 0), b.buffer.getSample (0, 63), b.buffer.getSample (1, 10) };
        });

        return out;
    };

    // 1.2 lies past the table's end and gives its last entry instead of a read beyond it; a silent
    // block gives the first entry, 0.
    struct { float peak, out; } cases[] = { { 0.5f, 0.5f }, { 1.2f, lastEntry }, { 0.0f, 0.0f } };

    for (const auto& c : cases)
    {
        const auto out = both (c.peak);

        for (auto v : out)
            EXPECT_NEAR (v, c.out, 1e-6) << c.peak;

        EXPECT_NEAR (smoothing->getValue(), 1000.0 * c.out, 1e-3) << c.peak;
    }

    // The same value again is not sent again.
    both (0.5f);
    // The parameter is moved by hand to 20, so a value sent again would show as 500. It stays at
    // 20, and a value set by the user is not overwritten by a peak that doesn't change.
    smoothing->setValue (20.0);
    both (0.5f);
    EXPECT_EQ (smoothing->getValue(), 20.0);

    // While the interface writes the table the audio thread keeps the last value, without waiting.
    {
        auto& linear = holder->getOrCreateTable (0)->getTable();
        // Held by the test's thread, so the block on the audio thread can't read the table. It
        // gives the 0.5 from before, and once the scope has ended the same peak gives 0.9.
        const SpinReadWriteLock::ScopedWriteLock sl (linear.getLock());
        EXPECT_NEAR (both (0.9f)[0], 0.5f, 1e-6);
    }

    EXPECT_NEAR (both (0.9f)[0], 0.9f, 1e-6);

    // Another table; an index naming none lets the signal pass.
    tableNode->getParameter ("TableIndex")->setValue (1.0);
    // The flat table answers 0.25 to whatever peak it is given, so the result can't come from the
    // linear one, which would give 0.7. Two tables exist, so index 2 names none.
    EXPECT_EQ (both (0.7f)[0], 0.25f);
    tableNode->getParameter ("TableIndex")->setValue (2.0);
    EXPECT_EQ (both (0.7f)[0], 0.7f);
}

TEST_F (ControlSources, TheSequencersPeakSelectsASliderAndItsValueIsSentOnceAStep)
{
    auto* pack = &holder->getOrCreateSliderPack (0)->getSliderPackData();
    pack->setNumSliders (16);

    // Slider i holds 0.05 x i, so the output tells which slider was read, from 0 to 0.75. The
    // values are set without notifications.
    for (int i = 0; i < 16; ++i)
        pack->setValue (i, 0.05f * (float) i, juce::dontSendNotification);

    auto* n = build ("", { node ("core.seq", "seq"), node ("core.gain", "gain") });
    auto* seqNode = n->findNodeById ("seq");
    auto& seq = dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::core::seq_impl<1>>*> (seqNode)->getObject();
    auto* smoothing = n->findNodeById ("gain")->getParameter ("Smoothing");
    auto* source = dynamic_cast<nodeloom::ModulationSourceNode*> (seqNode);
    source->addModulationTarget (smoothing);
    source->getModulationTargetTree().getChild (0).setProperty (ids::SkewFactor, 1.0, nullptr);
    dispatchWaitingMessages();

    // The block is silent except for one sample in the second channel, so the peak has to be
    // searched in all channels. Channel 0 is returned; with filled set to false the sample must
    // still hold what was put there.
    const auto blockAt = [&] (float peak, bool filled = true)
    {
        float out = 0.0f;
        audio.call ([&]
        {
            TestBlock b (2, 64, 0.0f);
            b.buffer.setSample (1, 20, peak);
            n->process (b.block);
            out = b.buffer.getSample (0, 63);
            EXPECT_EQ (b.buffer.getSample (1, 20), filled ? out : peak);
        });
        return out;
    };

    // The step is the absolute peak times 16, cut to a whole number and held at 15: 0.5 gives 8,
    // 0.999 gives 15.98 and so 15, and 1.2 would give 19. The sign doesn't matter, and silence
    // selects slider 0.
    struct { float peak; int step; } cases[] = { { 0.5f, 8 }, { 0.999f, 15 }, { 1.2f, 15 }, { -0.5f, 8 }, { 0.0f, 0 } };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (blockAt (c.peak), 0.05f * (float) c.step) << c.peak;
        EXPECT_EQ (seq.getLastStep(), c.step) << c.peak;
        // The value goes into 0 .. 1000, so step 8 arrives as 1000 x 0.4 = 400.
        EXPECT_NEAR (smoothing->getValue(), 1000.0 * 0.05 * c.step, 1e-3) << c.peak;
        EXPECT_EQ (pack->getDisplayedIndex(), c.step);
    }

    // The same step again sends nothing and reads nothing: a value changed meanwhile shows at the next step.
    smoothing->setValue (20.0);
    // The last case left the sequencer on step 0 with the value 0. Slider 0 now holds 0.5, yet the
    // output stays at 0, as the pack is read when the step changes and not with every block.
    pack->setValue (0, 0.5f, juce::dontSendNotification);
    EXPECT_EQ (blockAt (0.0f), 0.0f);
    EXPECT_EQ (smoothing->getValue(), 20.0);

    // After a reset the step is sent again.
    seqNode->reset();
    // The reset forgets the last step, so step 0 counts as new: the changed slider is read, and
    // 500 replaces the 20 set by hand.
    EXPECT_EQ (blockAt (0.0f), 0.5f);
    EXPECT_NEAR (smoothing->getValue(), 500.0, 1e-3);

    // While the interface writes the pack the audio thread keeps the last value, without waiting.
    {
        const auto before = (double) seq.getLastStep();
        std::atomic<bool> writing { true };
        std::atomic<int> edits { 0 };
        // The editor keeps writing the pattern from the beginning, 0.05 x index, so a block that
        // reads during the writing and one that keeps its last value both stay between 0 and 0.75.
        std::thread editor ([&]
        {
            for (int k = 0; writing.load(); ++k)
            {
                pack->setValue (k % 16, 0.05f * (float) (k % 16), juce::dontSendNotification);
                edits.fetch_add (1);
            }
        });

        // Waits until the editor is really at work; otherwise the blocks could be through before
        // its first write.
        while (edits.load() < 10)
            std::this_thread::yield();

        int blocks = 0;

        for (int k = 0; k < 300; ++k, ++blocks)
        {
            // Each block selects the next slider, so the pack has to be read anew every time
            // instead of the last step being kept. The added 0.01 keeps the peak clear of the
            // border between two steps.
            const float out = blockAt ((float) (k % 16) / 16.0f + 0.01f);
            EXPECT_GE (out, 0.0f);
            EXPECT_LE (out, 0.75f);
        }

        // The flag is cleared before the join, as the editor's loop would otherwise not end and
        // the join would wait forever.
        writing.store (false);
        editor.join();
        EXPECT_EQ (blocks, 300);
        juce::ignoreUnused (before);
    }

    // "SliderPack" naming no pack: the signal passes.
    seqNode->getParameter ("SliderPack")->setValue (1.0);
    // The pack at index 1 doesn't exist. Channel 0 stays at 0 and the sample in channel 1 keeps
    // its 0.3, so the block isn't filled with the last slider value.
    EXPECT_EQ (blockAt (0.3f, false), 0.0f) << "channel 0 stays silent";
}

//==============================================================================
struct TempoSync : public NetworkRig
{
    using Node = nodeloom::OrvaDspNodeBase<nodeloom::core::tempo_sync>;

    TempoSync()
    {
        // The tempo is set before the network is restored, so the node already starts from 120
        // bpm, where a quarter is 500 ms.
        controller.setBpm (120.0);
        network = restore (node ("container.chain", "root", { node ("core.tempo_sync", "tempo"), node ("core.gain", "gain"), node ("core.oscillator", "osc") }));
        network->prepareToPlay (sampleRate, blockSize);
        sync = &dynamic_cast<Node*> (network->findNodeById ("tempo"))->getObject();
    }

    /** The source's target, its range as it is (the values arrive unscaled). */
    nodeloom::NodeBase::Parameter* connect (const char* nodeId, const char* parameterId)
    {
        // The node's value is a time in milliseconds or a frequency, so the connection's range is
        // left alone, and a test can compare the parameter with that value directly.
        auto* p = network->findNodeById (nodeId)->getParameter (parameterId);
        EXPECT_NE (p->addConnectionFrom ("tempo").getObject(), nullptr);
        dispatchWaitingMessages();
        return p;
    }

    // Pass false for a network in which another node changes the signal, such as a timer that
    // fills the block.
    void block (bool passes = true)
    {
        TestBlock b (2, blockSize, 0.25f);
        network->process (b.block);

        if (passes)
        {
            EXPECT_EQ (b.buffer.getSample (1, 100), 0.25f) << "the signal passes";
        }
    }

    void set (const char* id, double value) { network->findNodeById ("tempo")->getParameter (id)->setValue (value); }

    DspNetwork* network = nullptr;
    nodeloom::core::tempo_sync* sync = nullptr;
};

TEST_F (TempoSync, ItSendsTheNoteValuesLengthUnscaledWhenItChanges)
{
    auto* smoothing = connect ("gain", "Smoothing"); // 0 .. 1000
    set ("Tempo", 5.0);                              // "1/4"
    block();
    // 500 arrives as 500. Scaled into the range of 0 .. 1000 like a value between 0 and 1, it
    // would end up somewhere else.
    EXPECT_DOUBLE_EQ (smoothing->getValue(), 500.0);

    // Nothing changed: nothing is sent, however many blocks pass.
    smoothing->setValue (20.0);
    block();
    block();
    EXPECT_DOUBLE_EQ (smoothing->getValue(), 20.0);

    set ("Tempo", 9.0); // "1/8T"
    block();
    // An eighth is 250 ms at 120 bpm, and the triplet takes two thirds of it: 166.67 ms.
    EXPECT_NEAR (smoothing->getValue(), 166.66667, 1e-4);

    // "1/1" times 4, into a larger range.
    auto* frequency = connect ("osc", "Frequency");
    // A whole note is 2000 ms, times 4 is 8000. That is more than the 1000 "Smoothing" can take,
    // so the value is checked on the oscillator's "Frequency".
    set ("Tempo", 0.0);
    set ("Multiplier", 4.0);
    block();
    EXPECT_DOUBLE_EQ (frequency->getValue(), 8000.0);
}

TEST_F (TempoSync, ATargetConnectedAfterTheValueWasSentGetsItWithTheNextBlockOnce)
{
    set ("Tempo", 5.0); // "1/4", sent to no target
    block();

    // It sends only on a change: the new target still gets the value in force.
    auto* smoothing = connect ("gain", "Smoothing");
    // Makes sure that connecting alone has not set the value, and that 500 is not the parameter's
    // own default; otherwise the check after the next block would prove nothing.
    ASSERT_NE (smoothing->getValue(), 500.0);
    block();
    EXPECT_DOUBLE_EQ (smoothing->getValue(), 500.0);

    smoothing->setValue (20.0);
    block();
    block();
    // The value in force was sent for the new connection one time. Later blocks leave the 20 set
    // by hand, so sending it again isn't turned into a habit.
    EXPECT_DOUBLE_EQ (smoothing->getValue(), 20.0);
}

TEST_F (TempoSync, TheTempoMultiplierAndFrequencyModeSetTheValue)
{
    // A tempo of 0 bpm is taken as 120 instead of being divided by. The multiplier is limited at
    // both ends: 0.5 counts as 1, and 64 as 32 (500 x 32 = 16000).
    struct { double bpm; int index; double multiplier, ms; } cases[] = {
        { 120.0, 5, 1.0, 500.0 },   { 60.0, 5, 1.0, 1000.0 }, { 0.0, 5, 1.0, 500.0 },
        { 120.0, 5, 0.5, 500.0 },   { 120.0, 5, 64.0, 16000.0 }, { 120.0, 0, 4.0, 8000.0 },
        { 120.0, 40, 1.0, 500.0 },  // past the table: a quarter
    };

    for (const auto& c : cases)
    {
        controller.setBpm (c.bpm);
        sync->setTempo ((double) c.index);
        sync->setMultiplier (c.multiplier);
        // No block is processed in this loop, so the setters work out the value at once and the
        // time can be read right after them.
        EXPECT_DOUBLE_EQ (sync->getCurrentTempoMilliseconds(), c.ms) << c.bpm << " " << c.index << " " << c.multiplier;
    }

    // "UseFreqDomain": "1/4" at 120 bpm is 2 Hz.
    controller.setBpm (120.0);
    sync->setTempo (5.0);
    sync->setMultiplier (1.0);
    network->findNodeById ("tempo")->getValueTree().getChildWithName (ids::Properties).getChildWithProperty (ids::ID, "UseFreqDomain")
        .setProperty (ids::Value, true, nullptr);
    // The index leaves 5 and comes back after the mode was switched, so the value is set anew in
    // frequency mode. One quarter takes 0.5 s, which is 2 Hz; the second query finds nothing new
    // and returns false.
    sync->setTempo (4.0);
    sync->setTempo (5.0);
    double v = 0.0;
    ASSERT_TRUE (sync->handleModulation (v));
    EXPECT_DOUBLE_EQ (v, 2.0);
    EXPECT_FALSE (sync->handleModulation (v));
}

TEST_F (TempoSync, ARestoredConnectionGetsTheValueFromTheFirstBlock)
{
    // Index 8 comes out as 250 ms at 120 bpm, half of the quarter. The connection is written into
    // the tree by hand, as a saved network would hold it, and not made through addConnectionFrom.
    auto tempo = withParameter (node ("core.tempo_sync", "tempo"), "Tempo", 8.0);
    juce::ValueTree target (ids::ModulationTarget);
    target.setProperty (ids::NodeId, "timer", nullptr);
    target.setProperty (ids::ParameterId, "Interval", nullptr);
    target.setProperty (ids::OpType, "SetValue", nullptr);
    target.setProperty (ids::Enabled, true, nullptr);
    target.setProperty (ids::MinValue, 0.0, nullptr);
    target.setProperty (ids::MaxValue, 2000.0, nullptr);
    tempo.getOrCreateChildWithName (ids::ModulationTargets, nullptr).appendChild (target, nullptr);

    network = restore (node ("container.chain", "root", { tempo, node ("core.timer", "timer") }));
    network->prepareToPlay (sampleRate, blockSize);
    // No messages are dispatched after the restore, so the connection must work from the tree
    // alone when the first block comes. The signal isn't checked, because the timer in this chain
    // fills it.
    block (false);
    EXPECT_DOUBLE_EQ (network->findNodeById ("timer")->getParameter ("Interval")->getValue(), 250.0) << "its target comes after it in the tree";
}

//==============================================================================
struct ModulationReader : public ScriptModuleRig
{
    ModulationReader()
    {
        // The network belongs to a synthesiser here and not to a MIDI processor, because the test
        // needs voices: the timer in it keeps its state per voice.
        synth = add<JavascriptSynthesiser> (*controller.getMainSynthChain(), "ScriptSynth", "Synth");
        synth->restoreNetworks (stateWithNetworks ({ networkTree ("dsp", node ("container.chain", "root", {
            node ("core.orva_mod", "mod"), node ("core.timer", "timer") })) }));
        network = synth->getActiveNetwork();
        network->prepareToPlay (sampleRate, blockSize);
        mod = &dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::core::orva_mod>*> (network->findNodeById ("mod"))->getObject();
        interval = network->findNodeById ("timer")->getParameter ("Interval"); // 0 .. 2000
        EXPECT_NE (dynamic_cast<nodeloom::ModulationSourceNode*> (network->findNodeById ("mod"))->addModulationTarget (interval).getObject(), nullptr);
        dispatchWaitingMessages();
    }

    // Renders the block inside the given voice. It stands apart from network->process, which runs
    // outside any voice and is what the first part of the test uses.
    void voiceBlock (int voice, int numSamples)
    {
        TestBlock b (2, numSamples, 0.25f);
        network->processVoice (voice, b.block);
    }

    /** The timer's samples between ticks in the voice: its "Interval" there. */
    int intervalOf (int voice)
    {
        // The scope makes the voice current for as long as it lives, and getState answers for the
        // current voice. The read therefore has to stay inside this function body.
        const nodeloom::VoiceIndex::Scope inVoice (network->getVoiceIndex(), voice);
        return dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::core::TimerNode<nodeloom::numPolyVoices>>*> (network->findNodeById ("timer"))
            ->getObject().getState().samplesBetween;
    }

    double uptimeOf (int voice)
    {
        const nodeloom::VoiceIndex::Scope inVoice (network->getVoiceIndex(), voice);
        // The position is kept per voice as well, so it needs the same scope as the interval
        // above.
        return mod->getUptime();
    }

    JavascriptSynthesiser* synth = nullptr;
    DspNetwork* network = nullptr;
    nodeloom::core::orva_mod* mod = nullptr;
    nodeloom::NodeBase::Parameter* interval = nullptr;
};

TEST_F (ModulationReader, ItSendsThePitchChainUnscaledFromTheNotesPositionInsideVoicesOnly)
{
    auto* source = dynamic_cast<nodeloom::ModulationSourceNode*> (network->findNodeById ("mod"));
    EXPECT_FALSE (source->isScalingModulationValue()) << "\"Pitch\" goes as it is";

    // Outside a voice nothing is read or sent.
    TestBlock outside (2, 64, 0.25f);
    network->process (outside.block);

    // 22050 samples are 500 ms at 44.1 kHz, the interval the timer had before anything was sent.
    // Finding it in two voices shows that the block outside reached neither.
    for (int v : { 0, 3 })
        EXPECT_EQ (intervalOf (v), 22050) << v;

    // A note at 100: the voice reads from 100, then from 164; the pitch factor (1 without
    // modulators) unscaled: an "Interval" of 1 ms in that voice.
    auto on = OrvaEvent (OrvaEvent::Type::NoteOn, 60, 100, 1);
    on.setTimeStamp (100);
    network->handleVoiceEvent (3, on);
    // The position starts at the note's timestamp within the block, not at 0, so the modulation is
    // read where the note begins. Voice 4 had no note and stays at 0.
    EXPECT_EQ (uptimeOf (3), 100.0);
    EXPECT_EQ (uptimeOf (4), 0.0);
    voiceBlock (3, 64);
    EXPECT_EQ (uptimeOf (3), 164.0);
    // The factor 1 arrives as 1 ms, which is 44 whole samples. Scaled into the range of 0 .. 2000
    // it would have become 2000 ms. The neighbouring voice keeps its 22050.
    EXPECT_EQ (intervalOf (3), 44);
    EXPECT_EQ (intervalOf (4), 22050);

    // The position wraps at the synthesiser's block.
    voiceBlock (3, 400);
    // 164 + 400 = 564 runs past the block of 512, so the position goes on at 52 and stays within
    // one block's worth of modulation values.
    EXPECT_EQ (uptimeOf (3), 564.0 - 512.0);

    // The extra chains go scaled into the targets' ranges.
    network->findNodeById ("mod")->getParameter ("Index")->setValue (1.0);
    EXPECT_TRUE (source->isScalingModulationValue());
}

} // namespace
} // namespace orva::test
