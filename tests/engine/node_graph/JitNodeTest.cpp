// Code nodes: compiled Tamo code in a network: the parameters that follow
// the code, the processing modes, failed compiles, the lock that refuses a
// listing, the voices of a 256-voice node, code swaps while another thread
// renders, runaway loops and the export of a node's class.

#include "tests/engine/node_graph/NetworkRig.h"
#include "tests/engine/node_graph/RenderingThread.h"

#include <algorithm>
#include <typeinfo>

#include "engine/core/processors/ProcessorState.h"
#include "engine/node_graph/CodeExport.h"
#include "engine/node_graph/JitNode.h"
#include "engine/node_graph/NodeFactory.h"
#include "engine/script_processors/modules/JavascriptSynthesiser.h"
#include "tests/engine/scripting/ScriptModuleRig.h"

namespace orva::test
{
namespace
{

using nodeloom::JitNode;
using nodeloom::JitNodeBase;
using nodeloom::JitPolyNode;

// The three scripts halve the input through a different callback each, so a block of ones comes
// out as 0.5 whichever one runs. Tests build variants by text replacement on halfSample, so its
// literal has to stay spelled "0.5f".
const char* const halfSample = "float processSample(float input)\n{\n    return input * 0.5f;\n}\n";
const char* const halfFrame = "void processFrame(block frame)\n{\n    for (auto& s: frame)\n        s *= 0.5f;\n}\n";
const char* const halfChannel = "void processChannel(block b, int channel)\n{\n    for (auto& s: b)\n        s *= 0.5f;\n}\n";

/** Code with a processSample scaled by "setGain" and the "set" functions given. */
juce::String gainCode (const juce::String& extraSetters = {})
{
    // The extra functions go after setGain, so "Gain" is listed first whatever is passed in. As g
    // starts at 1.0, the code passes its input unchanged until the parameter is set.
    return "double g = 1.0;\nvoid setGain(double v) { g = v; }\n" + extraSetters
           + "float processSample(float input) { return input * (float)g; }\n";
}

juce::ValueTree jitNode (const juce::String& id, const juce::String& code, const juce::String& path = "core.jit")
{
    // The ramp time of 0 makes a bypass take effect within the next block. With a ramp of 20 ms,
    // 882 samples at 44.1 kHz, a 64-sample block would still be in the crossfade when its last
    // sample is read.
    auto t = node (path, id, {}, { { "BypassRampTimeMs", 0.0 } });
    // The code is a Property child that carries its name in ID and its text in Value, not an
    // attribute of the node. setCode finds it again by that ID.
    juce::ValueTree properties (ids::Properties), p (ids::Property);
    p.setProperty (ids::ID, "Code", nullptr);
    p.setProperty (ids::Value, code, nullptr);
    properties.appendChild (p, nullptr);
    t.appendChild (properties, nullptr);
    return t;
}

void setCode (nodeloom::NodeBase& n, const juce::String& code)
{
    // The change goes into the stored tree and not to the node object, so a test takes the path by
    // which the node itself reacts to an edit. Nothing is created here: the node must already hold
    // a "Code" property, as jitNode writes it.
    n.getValueTree().getChildWithName (ids::Properties).getChildWithProperty (ids::ID, "Code").setProperty (ids::Value, code, nullptr);
}

// Reads the live parameter objects, in their list order. Its counterpart parameterTreeIds reads
// the stored children, and a test that compares both shows that the two lists have not drifted
// apart.
juce::StringArray parameterIds (const nodeloom::NodeBase& n)
{
    juce::StringArray s;

    for (auto* p : n.getParameterList())
        s.add (p->getId());

    return s;
}

juce::StringArray parameterTreeIds (const nodeloom::NodeBase& n)
{
    // Parameters without a child in the tree don't show up here, nor do children without a live
    // parameter in parameterIds, which is why neither list can stand in for the other.
    juce::StringArray s;

    for (const auto& pt : n.getValueTree().getChildWithName (ids::Parameters))
        s.add (pt[ids::ID].toString());

    return s;
}

struct JitNodes : public NetworkRig
{
    nodeloom::DspNetwork* build (const juce::ValueTree& child)
    {
        // The child is complete, code included, before the network is restored, and the
        // preparation comes afterwards. A test that needs the state in between restores the
        // network by itself.
        auto* n = restore (node ("container.chain", "root", { child }));
        n->prepareToPlay (sampleRate, blockSize);
        return n;
    }

    /** The last sample of a block of ones through the network. */
    static float levelThrough (nodeloom::DspNetwork& n, int numChannels = 2)
    {
        // The last sample of the last channel is reached only when all channels and the whole
        // length were processed. Each call renders 64 more samples, so code with a state moves on
        // between two calls.
        TestBlock b (numChannels, 64);
        n.process (b.block);
        return b.buffer.getSample (numChannels - 1, 63);
    }
};

TEST_F (JitNodes, TheFactoryMakesTheVoiceFormForAPolyphonicNetworkAndTheIdIsTheInnerTypeName)
{
    auto* network = restore (node ("container.chain", "root"));
    nodeloom::core::Factory f (network);

    // The created nodes are held by the test and are not added to the network's chain. Both come
    // from the same path, so the flag alone decides between the two forms.
    std::unique_ptr<nodeloom::NodeBase> mono (f.createNode (jitNode ("jit1", halfSample), false, network));
    std::unique_ptr<nodeloom::NodeBase> poly (f.createNode (jitNode ("jit2", halfSample), true, network));
    ASSERT_NE (dynamic_cast<JitNode*> (mono.get()), nullptr);
    ASSERT_NE (dynamic_cast<JitPolyNode*> (poly.get()), nullptr);
    EXPECT_FALSE (mono->isPolyphonic());
    EXPECT_TRUE (poly->isPolyphonic());
    // Compares addresses: the base class must hand out the very object the node wraps, since a
    // second instance would have its own code and collection.
    EXPECT_EQ (dynamic_cast<JitNodeBase*> (mono.get())->getImplementation(), &dynamic_cast<JitNode*> (mono.get())->getObject());
    EXPECT_EQ (dynamic_cast<JitNodeBase*> (poly.get())->getImplementation(), &dynamic_cast<JitPolyNode*> (poly.get())->getObject());
    EXPECT_EQ (mono->getExportTypeName (false), "jit1");
    EXPECT_EQ (poly->getExportTypeName (false), "jit2");
}

// Every "set" function is a parameter, in the code's order, up to 13; one of
// another signature is listed and does nothing.
TEST_F (JitNodes, TheSetFunctionsOfTheCodeAreItsParameters)
{
    juce::String fourteen;

    // 'A' to 'N' makes 14 functions, one more than a node takes, so the expected list ends at "M".
    for (char c = 'A'; c <= 'N'; ++c)
        fourteen << "void set" << c << "(double v) {}\n";

    struct Case { juce::String code; juce::StringArray expected; };
    const Case cases[] = {
        { halfSample, {} },
        { "void setA(double v) {}\nvoid setB(double v) {}\n" + juce::String (halfSample), { "A", "B" } },
        { fourteen + halfSample, { "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M" } },
        { gainCode ("int setWrong(int v) { return v; }\n"), { "Gain", "Wrong" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        auto* n = build (jitNode ("jit", c.code));
        auto* j = find (n, "jit");
        ASSERT_NE (j, nullptr);
        EXPECT_EQ (parameterIds (*j), c.expected);
        EXPECT_EQ (parameterTreeIds (*j), c.expected);
    }

    // The wrongly typed function returns an int and takes an int. Setting "Wrong" has to leave the
    // 0.25 from "Gain" alone, which shows that the listed parameter is bound to nothing rather
    // than to a neighbour.
    auto* n = build (jitNode ("jit", gainCode ("int setWrong(int v) { return v; }\n")));
    auto* j = find (n, "jit");
    j->getParameter ("Gain")->setValue (0.25);
    EXPECT_EQ (levelThrough (*n), 0.25f);
    j->getParameter ("Wrong")->setValue (1.0);
    EXPECT_EQ (levelThrough (*n), 0.25f);
}

// "input * 0.5" through each callback, in blocks and in frames; the node
// bypassed leaves the signal as it is.
TEST_F (JitNodes, HalfTheInputInChannelFrameAndSampleModes)
{
    struct Case { const char* code; const char* mode; };
    const Case cases[] = { { halfChannel, "Channel" }, { halfFrame, "Frame" }, { halfSample, "Sample" } };

    for (const auto& c : cases)
    {
        for (const bool frames : { false, true })
        {
            SCOPED_TRACE (juce::String (c.mode) + (frames ? " in frames" : " in blocks"));
            auto child = jitNode ("jit", c.code);
            // The frame container hands the node one sample of both channels at a time, so the
            // same code runs by another route. Its two channels match the TestBlock below.
            auto* n = build (frames ? node ("container.frame2_block", "frame", { child }) : child);
            auto* j = find<JitNodeBase> (n, "jit");
            ASSERT_NE (j, nullptr);
            // The name depends on what the code defines and not on the container around it: a
            // class with a single callback reports that one for blocks in both runs of the inner
            // loop.
            EXPECT_EQ (j->getCallbackCollection().getBestCallbackName (tamo::CallbackCollection::BlockProcessing), c.mode);

            TestBlock b (2, 64);
            n->process (b.block);

            for (int ch = 0; ch < 2; ++ch)
                for (int i : { 0, 31, 63 })
                    EXPECT_EQ (b.buffer.getSample (ch, i), 0.5f) << ch << " " << i;

            // The ones in levelThrough come back as 1.0 only if the halving is skipped entirely; a
            // crossfade under way would end between 0.5 and 1.
            find (n, "jit")->getValueTree().setProperty (ids::Bypassed, true, nullptr);
            EXPECT_EQ (levelThrough (*n), 1.0f);
        }
    }

    // A class with channel and frame callbacks uses the first for blocks, the second for frames.
    auto* n = build (jitNode ("jit", juce::String (halfChannel) + halfFrame));
    const auto& c = find<JitNodeBase> (n, "jit")->getCallbackCollection();
    EXPECT_EQ (c.getBestCallbackName (tamo::CallbackCollection::BlockProcessing), "Channel");
    EXPECT_EQ (c.getBestCallbackName (tamo::CallbackCollection::FrameProcessing), "Frame");
}

// New code that lists the same "set" functions in another order: each kept
// parameter reaches its own function.
TEST_F (JitNodes, AParameterFollowsItsFunctionWhenTheCodeReordersThem)
{
    // The output a + b * 10 tells which function received a value: 0.5 sent to setA gives 0.5,
    // while the same value sent to setB would give 5. The input is ignored.
    const juce::String setA = "void setA(double v) { a = v; }\n", setB = "void setB(double v) { b = v; }\n";
    const juce::String rest = "float processSample(float input) { return (float)(a + b * 10.0); }\n";
    const juce::String fields = "double a = 0.0;\ndouble b = 0.0;\n";

    auto* n = build (jitNode ("jit", fields + setA + setB + rest));
    auto* j = find (n, "jit");
    j->getParameter ("A")->setValue (0.5);
    ASSERT_EQ (levelThrough (*n), 0.5f);

    // The class now lists setB first.
    setCode (*j, fields + setB + setA + rest);
    // Index 0 of the class is now "B" while the node's first parameter is still "A". Binding by
    // position would put A's 0.5 into b and render 5.
    ASSERT_EQ (find<JitNodeBase> (n, "jit")->getCallbackCollection().parameters[0].name, "B");
    ASSERT_EQ (parameterIds (*j), juce::StringArray ({ "A", "B" }));
    EXPECT_EQ (levelThrough (*n), 0.5f);

    j->getParameter ("B")->setValue (0.25);
    // A keeps its 0.5 and B adds 0.25 * 10 = 2.5, which makes 3.
    EXPECT_EQ (levelThrough (*n), 3.0f);
}

TEST_F (JitNodes, ACompileErrorKeepsTheOldCodeAndItsParameters)
{
    auto* n = build (jitNode ("jit", gainCode()));
    auto* j = find (n, "jit");
    j->getParameter ("Gain")->setValue (0.5);
    ASSERT_EQ (levelThrough (*n), 0.5f);

    // The syntax error is on the second line, and the first line declares a valid setter. If the
    // node took parameters from code that failed to compile, "Other" would appear in the list
    // below.
    setCode (*j, "void setOther(double v) {}\nfloat processSample(float input) { return input * ; }\n");

    EXPECT_TRUE (dynamic_cast<JitNode*> (j)->getObject().getLastError().startsWith ("Line 2")) << dynamic_cast<JitNode*> (j)->getObject().getLastError();
    EXPECT_EQ (levelThrough (*n), 0.5f);
    EXPECT_EQ (parameterIds (*j), juce::StringArray ("Gain"));

    // A new working version replaces it, and the kept value reaches it.
    setCode (*j, gainCode().replace ("input *", "0.5f * input *"));
    // The new code starts with g = 1.0 and would give 0.5 on its own. Only the kept gain of 0.5,
    // sent to it again after the swap, brings the result to 0.5 * 0.5 = 0.25.
    EXPECT_EQ (levelThrough (*n), 0.25f);
}

// Code that never compiled, and code that compiled before the first
// preparation, do not call prepare or reset.
TEST_F (JitNodes, PrepareAndResetReachTheCodeOnlyAfterAValidPreparation)
{
    // One output carries both facts: thousands hold the block size given to prepare, and the units
    // count the resets. The code counts for itself, so a call that never reached it leaves a 0.
    const juce::String code = "int prepared = 0;\nint resets = 0;\n"
                              "void prepare(double sr, int bs, int nc) { prepared = bs; }\n"
                              "void reset() { resets += 1; }\n"
                              "float processSample(float input) { return (float)(prepared * 1000 + resets); }\n";

    auto* network = restore (node ("container.chain", "root", { jitNode ("jit", code) }));
    EXPECT_EQ (levelThrough (*network), 0.0f);

    network->prepareToPlay (sampleRate, blockSize);
    const float afterPrepare = levelThrough (*network);
    // A block size of 512 and one reset give 512001. It is a lower bound because the number of
    // resets isn't fixed, only that there is at least one. The value is below 2^24, so a float
    // holds it exactly.
    EXPECT_GE (afterPrepare, 512.0f * 1000.0f + 1.0f);
}

// Nested loops over a million samples end with their block's budget; the
// message thread takes the error, naming the loop's line, and logs it once.
// An int division by a parameter at 0 gives 0.
TEST_F (JitNodes, ARunawayLoopEndsItsBlockAndItsErrorNamesTheLoop)
{
    // Keeps the logged lines so that the test can check their number as well as their text.
    struct Collector : public juce::Logger
    {
        void logMessage (const juce::String& m) override { lines.add (m); }
        juce::StringArray lines;
    } log;

    juce::Logger::setCurrentLogger (&log);
    // The guard detaches the logger when the test ends, also when an ASSERT returns early. It is
    // declared after log and so is destroyed first: the global pointer never refers to a dead
    // Collector.
    const struct Unset { ~Unset() { juce::Logger::setCurrentLogger (nullptr); } } unset;

    const juce::String code = "span<float, 1048576> data;\n"
                              "void processChannel(block b, int channel)\n{\n"
                              "    for (auto& x: data)\n"
                              "        for (auto& y: data)\n"
                              "            y += 1.0f;\n"
                              "    for (auto& s: b)\n"
                              "        s *= 0.5f;\n"
                              "}\n";

    auto* n = build (jitNode ("jit", code));
    auto* j = find<JitNode> (n, "jit");
    // The loop is valid code, so compiling reports nothing; the budget can only be exceeded while
    // a block is rendered.
    ASSERT_EQ (j->getObject().getLastError(), "");

    // Several blocks run into the budget before any message is dispatched, yet the log below must
    // hold one line only.
    for (int i = 0; i < 3; ++i)
        levelThrough (*n);

    // The error arises in the render call but is taken on the message thread, so it can't be read
    // before messages have been pumped.
    ASSERT_TRUE (pumpUntil ([&] { return j->getObject().getRuntimeError().isNotEmpty(); }));
    // The budget grows with the block: 64 samples at 4096 iterations each make the 262144 that the
    // log line spells out.
    EXPECT_EQ (j->getObject().getRuntimeError(), "Line 5: Loop budget exceeded: " + juce::String (64 * tamo::CallbackCollection::loopIterationsPerSample));
    EXPECT_EQ (log.lines, juce::StringArray ("jit: Line 5: Loop budget exceeded: 262144"));

    // New code starts without an error.
    setCode (*j, "int d = 1;\nvoid setDivisor(double v) { d = (int)v; }\n"
                 "float processSample(float input) { return input + (float)(100 / d); }\n");
    EXPECT_EQ (j->getObject().getRuntimeError(), "");
    // The code computes 100 / d on ints, and in C++ a zero divisor there is undefined. Here the
    // quotient is 0, so the input of 1 comes out alone; with d = 1 the result is 1 + 100.
    j->getParameter ("Divisor")->setValue (0.0);
    EXPECT_EQ (levelThrough (*n), 1.0f);
    j->getParameter ("Divisor")->setValue (1.0);
    EXPECT_EQ (levelThrough (*n), 101.0f);
}

// While the audio thread is inside the node, a code change neither swaps nor
// lists: the parameters and their trees stay until the retry gets the lock.
TEST_F (JitNodes, ABusyListingKeepsParametersAndTrees)
{
    auto* n = build (jitNode ("jit", "void setA(double v) {}\nvoid setB(double v) {}\n" + juce::String (halfSample)));
    auto* j = find<JitNode> (n, "jit");
    ASSERT_EQ (parameterIds (*j), juce::StringArray ({ "A", "B" }));

    {
        // Holding the read side on this thread has the effect of a render in progress: the swap
        // can't get the lock for itself for as long as this scope lasts.
        const orva::TryReadWriteLock::ScopedTryReadLock inside (j->getObject().getCodeLock());
        setCode (*j, "void setC(double v) {}\n" + juce::String (halfSample).replace ("0.5f", "0.25f"));

        // At least one and not exactly one, because further attempts may be refused before the
        // scope ends.
        EXPECT_GE (j->getNumRefusedListings(), 1);
        EXPECT_EQ (parameterIds (*j), juce::StringArray ({ "A", "B" }));
        EXPECT_EQ (parameterTreeIds (*j), juce::StringArray ({ "A", "B" }));
        // Runs the messages already queued while the lock is still held. A retry that is refused
        // here must try again later, or the wait below would never end.
        dispatchWaitingMessages();
    }

    // The lock is free from the closing brace on, and the change is completed by a message, not by
    // setCode itself. Parameters, trees and sound then have to belong to the same code.
    ASSERT_TRUE (pumpUntil ([&] { return parameterIds (*j) == juce::StringArray ("C"); }));
    EXPECT_EQ (parameterTreeIds (*j), juce::StringArray ("C"));
    EXPECT_EQ (levelThrough (*n), 0.25f);
}

TEST_F (JitNodes, TheBufferHandlerPublishesTheProcessorsLoadedAudioFiles)
{
    juce::AudioSampleBuffer content (2, 100);
    content.clear();
    // File 0 gets 100 samples while file 1 is created without content. Only a file with content
    // counts as a buffer, hence the 1 below although two files exist.
    holder->getOrCreateAudioFile (0)->getBuffer()->setFrom (content);
    ASSERT_NE (holder->getOrCreateAudioFile (1), nullptr);

    nodeloom::OrvaBufferHandler handler (holder);
    handler.reset();
    ASSERT_EQ (handler.getNumBuffers(), 1);
    EXPECT_EQ (handler.getBuffer (0)->id.toString(), "AudioFile0");
    EXPECT_EQ (handler.getBuffer (0)->block.getSizeWord(), 100);
    // The same address as the file's first channel: the published block refers to the file's
    // samples and is no copy.
    EXPECT_EQ (handler.getBuffer (0)->block.getBlockData(), holder->getOrCreateAudioFile (0)->getBuffer()->all.getReadPointer (0));

    holder->getOrCreateAudioFile (1)->getBuffer()->setFrom (content);
    // Another reset builds the list anew. If it added to the old one, file 0 would be there twice
    // and the count would be 3.
    handler.reset();
    ASSERT_EQ (handler.getNumBuffers(), 2);
    EXPECT_EQ (handler.getBuffer (1)->id.toString(), "AudioFile1");

    // Without a processor there is nothing to publish.
    nodeloom::OrvaBufferHandler none (nullptr);
    none.reset();
    EXPECT_EQ (none.getNumBuffers(), 0);
}

TEST_F (JitNodes, CodeLongerThanTheLimitIsKeptButNotCompiled)
{
    auto* n = build (jitNode ("jit", halfSample));
    auto* j = find<JitNode> (n, "jit");
    // The tail is a line comment as long as the whole limit, so the text is too long by the length
    // of halfSample and two slashes. It would be valid code otherwise, which leaves the length as
    // the only cause of the error.
    const auto longCode = juce::String (halfSample) + "//" + juce::String::repeatedString ("x", nodeloom::core::jit_impl<1>::maxCodeLength);
    setCode (*j, longCode);

    EXPECT_TRUE (j->getObject().getLastError().startsWith ("The code is longer than")) << j->getObject().getLastError();
    // getCode returns the refused text, so it tells what is stored and not what is running.
    EXPECT_EQ (j->getObject().getCode(), longCode);
    EXPECT_EQ (levelThrough (*n), 0.5f);
}

//==============================================================================
/** A 256-voice node whose code sounds only where it was compiled: its
    output is its voice's own rising ramp, silence without code. */
const char* const counterCode = "float count = 0.0f;\n"
                                "float processSample(float input)\n{\n    count += 0.001f;\n    if (count > 0.1f)\n    {\n        count = 0.001f;\n    }\n    return input + count;\n}\n";

struct JitVoices : public ScriptModuleRig
{
    JitVoices()
    {
        // Silences the rig's own sine, so that the measured level comes from the script
        // synthesiser alone.
        sine->setBypassed (true);
        synth = add<JavascriptSynthesiser> (*controller.getMainSynthChain(), "ScriptSynth", "Synth");
        synth->ensureDefaultEnvelope();
        synth->restoreNetworks (stateWithNetworks ({ networkTree ("dsp", node ("container.chain", "root", { jitNode ("jit", counterCode) })) }));
        network = synth->getActiveNetwork();
        jit = NetworkRig::find<JitPolyNode> (network, "jit");
    }

    /** The RMS of a chord of the keys, held 0.3 s. */
    double levelOfChord (int numKeys)
    {
        // The keys start together and are released after 13230 samples, 0.3 s at 44.1 kHz. The
        // level is measured from sample 4410 on and not past the release. Times are counted from
        // the samples rendered so far, so a second chord follows the first.
        std::vector<TimedMessage> messages;
        const auto start = rendered;

        for (int k = 0; k < numKeys; ++k)
        {
            messages.push_back ({ start, juce::MidiMessage::noteOn (1, 60 + k, (juce::uint8) 100) });
            messages.push_back ({ start + 13230, juce::MidiMessage::noteOff (1, 60 + k) });
        }

        std::vector<float> out;
        render (40, messages, &out);
        return rms (out, 4410, 8820);
    }

    JavascriptSynthesiser* synth = nullptr;
    nodeloom::DspNetwork* network = nullptr;
    JitPolyNode* jit = nullptr;
};

TEST_F (JitVoices, CodeStoredBeforeThePreparationReachesEveryVoice)
{
    ASSERT_NE (jit, nullptr);
    // The voices are compiled by and by; a voice rendered before its turn would be silent and fail
    // the checks below.
    ASSERT_TRUE (pumpUntil ([&] { return jit->getObject().getNumCompiledInstances() == nodeloom::numPolyVoices; }));

    for (int voice : { 0, 1, 7, 128, 255 })
    {
        // With an input of 0 the output is the counter alone: four steps of 0.001 give 0.004 at
        // index 3. A counter shared between voices would already stand at 0.008 for the second
        // voice tested.
        TestBlock b (1, 4, 0.0f);
        network->processVoice (voice, b.block);
        EXPECT_NEAR (b.buffer.getSample (0, 3), 0.004f, 1.0e-6f) << voice;
    }

    // Eight held notes of the synth: eight voices, each with its own counter.
    const double one = levelOfChord (1), eight = levelOfChord (8);
    EXPECT_GT (one, 0.0);
    // The ramps are positive throughout, so voices add up in amplitude and eight of them come to
    // about eight times one. The tolerance is a tenth of that. The check above keeps the divisor
    // from being 0.
    EXPECT_NEAR (eight / one, 8.0, 0.8);
}

// In a voice an event reaches that voice's code; outside one it reaches no
// voice once the node is prepared, while a parameter reaches every voice.
TEST_F (JitVoices, EventsGoToTheRenderedVoiceAndParametersOutsideAVoiceToAll)
{
    // The gain shows in the fraction and the events in the whole part of the output: 1.25 reads as
    // a gain of 0.25 and one event.
    const juce::String code = "double g = 1.0;\nfloat events = 0.0f;\nvoid setGain(double v) { g = v; }\n"
                              "void handleEvent(OrvaEvent& e) { events += 1.0f; }\n"
                              "float processSample(float input) { return (float)g + events; }\n";
    nodeloom::core::Factory f (network);
    std::unique_ptr<nodeloom::NodeBase> owned (f.createNode (jitNode ("voices", code), true, network));
    auto* poly = dynamic_cast<JitPolyNode*> (owned.get());
    ASSERT_NE (poly, nullptr);
    ASSERT_EQ (poly->getObject().getLastError(), "");

    // The node stands outside the network's chain, so nobody else prepares it. The voice index
    // must be the network's own, since the scopes below select the voice through that object.
    nodeloom::PrepareSpecs specs;
    specs.numChannels = 1;
    specs.blockSize = 16;
    specs.sampleRate = sampleRate;
    specs.voiceIndex = &network->getVoiceIndex();
    poly->prepare (specs);
    ASSERT_TRUE (pumpUntil ([&] { return poly->getObject().getNumCompiledInstances() == nodeloom::numPolyVoices; }));

    const auto levelOf = [&] (int voice)
    {
        // The voice is selected for the length of this call only; afterwards the node is outside a
        // voice again, as the parameter and event calls below expect.
        const nodeloom::VoiceIndex::Scope inVoice (network->getVoiceIndex(), voice);
        TestBlock b (1, 4, 0.0f);
        poly->process (b.block);
        return b.buffer.getSample (0, 3);
    };

    poly->getParameter ("Gain")->setValue (0.25);

    auto note = orva::OrvaEvent (orva::OrvaEvent::Type::NoteOn, 60, 100, 1);
    // Sent outside a voice. Had it reached the voices, each would count one event and the three
    // levels below would be 1.25.
    poly->handleEvent (note);

    {
        const nodeloom::VoiceIndex::Scope inVoice (network->getVoiceIndex(), 5);
        poly->handleEvent (note);
    }

    for (int voice : { 0, 4, 255 })
        EXPECT_EQ (levelOf (voice), 0.25f) << voice;

    // 0.25 and exactly one event. Voice 5 would give 2.25 if the event sent outside a voice had
    // reached it too.
    EXPECT_EQ (levelOf (5), 1.25f);
}

// The audio thread renders while the code changes 1000 times: every block
// is either code, the swaps allocate nothing on the rendering thread, and the
// last code is in force at the end.
TEST_F (JitNodes, RenderingWhileTheCodeChangesAThousandTimes)
{
    auto* n = build (jitNode ("jit", halfSample));
    auto* j = find<JitNode> (n, "jit");

    {
        RenderingThread renderer (*n, 2, 64);
        // Without this wait the first changes could be over before the thread has rendered
        // anything.
        renderer.waitForNextBlock();

        for (int i = 0; i < 1000; ++i)
        {
            // Even rounds use 0.25 and odd ones 0.5, so the last round, 999, leaves 0.5, the level
            // expected at the end.
            const float factor = (i % 2) == 0 ? 0.25f : 0.5f;
            // The number in the first line makes each text different from the last and lets the
            // wait below recognise the final one by "// 999".
            setCode (*j, "// " + juce::String (i) + "\nfloat processSample(float input) { return input * " + juce::String (factor) + "f; }\n");

            // Makes sure now and then that a block is rendered between the changes, without
            // slowing down every round.
            if ((i % 50) == 0)
                renderer.waitForNextBlock();

            dispatchWaitingMessages();
        }

        // The text alone isn't enough, as it is stored before it is compiled: the single instance
        // must be compiled and its collection must hold an object as well.
        ASSERT_TRUE (pumpUntil ([&] { return j->getObject().getNumCompiledInstances() == 1 && j->getObject().getFirstCollection().obj != nullptr
                                             && j->getObject().getCode().startsWith ("// 999"); }));
        renderer.waitForNextBlock();
        EXPECT_EQ (renderer.stop(), 0);
    }

    // The renderer is gone by now, so this thread may process the network. The level is polled
    // because a swap refused during the rendering can still be waiting for its retry.
    ASSERT_TRUE (pumpUntil ([&] { return levelThrough (*n) == 0.5f; }));
}

//==============================================================================
juce::StringArray linesOf (const juce::String& text)
{
    // Without quote characters a line break inside quoted text splits as well. A text that ends in
    // a line break gives an empty last entry, the one at the end of the expected list.
    return juce::StringArray::fromTokens (text, "\n", "");
}

TEST_F (JitNodes, TheExportedClassOfAMonoNodeWithASampleCallback)
{
    auto* n = build (jitNode ("jit1", "float processSample(float input) { return input; }"));
    auto* j = find<JitNodeBase> (n, "jit1");
    const auto text = j->createCppClass (1, true);
    const auto lines = linesOf (text);

    // Made from the tree as it is after the build, since the node completes its own tree and the
    // encoded text depends on all of it.
    const juce::String snippet = "return " + nodeloom::CodeExport::quoted (orva::valueTreeToCompressedBase64 (find (n, "jit1")->getValueTree())) + ";";

    // The fill lengths pad each heading to 84 characters, for instance 15 + 69 for the definitions
    // and 18 + 66 for the code body. The code goes in as it was written.
    const juce::StringArray expected {
        "",
        "namespace jit1_impl",
        "{",
        "",
        "struct instance: public jit_base",
        "{",
        "// Definitions " + juce::String::repeatedString ("=", 69),
        "",
        "SET_ORVA_NODE_ID (\"jit1\");",
        "SET_ORVA_FRAME_CALLBACK (Sample);",
        "SET_ORVA_BLOCK_CALLBACK (Sample);",
        "",
        "// TAMO code body " + juce::String::repeatedString ("=", 66),
        "float processSample(float input) { return input; }",
        "// Autogenerated empty functions " + juce::String::repeatedString ("=", 51),
        "",
        "String getSnippetText() const override",
        "{",
        snippet,
        "}",
        "",
        "};",
        "REGISTER_MONO_TAMO;",
        "",
        "}",
        "",
        "using jit1 = hardcoded_jit<jit1_impl::instance, 1>;",
        "",
    };

    EXPECT_EQ (lines, expected);
}

TEST_F (JitNodes, ExportedClassesOfOtherNodes)
{
    // Without code both callbacks are inactive.
    auto* n = build (jitNode ("empty", ""));
    const auto inactive = find<JitNodeBase> (n, "empty")->createCppClass (1, true);
    EXPECT_TRUE (inactive.contains ("SET_ORVA_FRAME_CALLBACK (Inactive);\nSET_ORVA_BLOCK_CALLBACK (Inactive);\n")) << inactive;

    // Leading tabs go, spaces stay; a final line break is not doubled.
    n = build (jitNode ("tabs", "float processSample(float input)\n{\n\t\treturn input;\n    }\n"));
    const auto tabs = find<JitNodeBase> (n, "tabs")->createCppClass (1, true);
    EXPECT_TRUE (tabs.contains ("{\nreturn input;\n    }\n// Autogenerated")) << tabs;

    // A polyphonic node by itself registers as one; formatted, it ends with the alias.
    n = build (jitNode ("voices", halfSample));
    auto* poly = find<JitNodeBase> (n, "voices");
    // The voice count passed in decides the registration and the alias, not the node's own form:
    // this node sits in a mono network, and its own export further down registers as mono.
    const auto own = poly->createCppClass (nodeloom::numPolyVoices, true);
    EXPECT_TRUE (own.contains ("};\nREGISTER_POLY_TAMO;\n\n}\n\n")) << own;
    EXPECT_TRUE (own.endsWith ("using voices = hardcoded_jit<voices_impl::instance, NUM_POLYPHONIC_VOICES>;\n")) << own;
    EXPECT_TRUE (find (n, "voices")->getExportTypeName (true).contains ("REGISTER_MONO_TAMO;"));

    // A node whose code or id can't stand in C++ exports nothing by itself.
    setCode (*find (n, "voices"), "#include <cstdio>\n" + juce::String (halfSample));
    EXPECT_EQ (find (n, "voices")->getExportTypeName (true), "");
}

TEST_F (JitNodes, ANetworkExportHoldsItsCodeNodesUnderInnerTamoClasses)
{
    auto* n = build (node ("container.chain", "inner", { jitNode ("jit1", halfSample) }));
    auto* root = dynamic_cast<nodeloom::NodeContainer*> (n->getRootNode());
    ASSERT_NE (root, nullptr);

    juce::String text;
    ASSERT_TRUE (nodeloom::CodeExport::createClassText (*root, text).wasOk());
    const int section = text.indexOf ("// Inner TAMO classes");
    // indexOf gives -1 for a missing text, so the order checks below mean something only once the
    // section is known to exist.
    ASSERT_GE (section, 0) << text;
    EXPECT_GT (text.indexOf ("namespace jit1_impl"), section);
    // The class has to stand before the alias section that uses its name, as C++ reads from top to
    // bottom.
    EXPECT_LT (text.indexOf ("namespace jit1_impl"), text.indexOf ("// Template Alias Definition"));
    EXPECT_FALSE (text.contains ("REGISTER_MONO_TAMO"));
    EXPECT_TRUE (text.contains ("using jit1 = hardcoded_jit<jit1_impl::instance, 1>;"));
    EXPECT_TRUE (text.contains ("container::chain<jit1>"));

    // Code that C++ would read as more than code is refused.
    setCode (*find (n, "jit1"), "// \\\nfloat processSample(float input) { return input; }\n");
    // The first line is a comment that ends in a backslash. C++ joins the next line to it, so
    // processSample would become part of the comment and vanish from the exported class.
    const auto r = nodeloom::CodeExport::createClassText (*root, text);
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().startsWith ("The code of jit1 can't be exported")) << r.getErrorMessage();
}

} // namespace
} // namespace orva::test
