// The script processors' networks in a rendering engine: what each module
// kind hands its active network (preparation, blocks, events, voices), how
// the attributes reach the root's parameters, the script methods of a
// network, and stored networks from outside a preset.

#include "tests/engine/node_graph/NetworkRig.h"

#include "engine/presets/DataFileRestore.h"
#include "engine/script_processors/modules/JavascriptEffects.h"
#include "engine/script_processors/modules/JavascriptModulators.h"
#include "engine/script_processors/modules/JavascriptSynthesiser.h"
#include "tests/engine/scripting/ScriptEffectsRig.h"
#include "tests/engine/scripting/ScriptModuleRig.h"

namespace orva::test
{
namespace
{

using Call = ProbeNode::Kind;

/** The probe "p" (with its offset) in a chain with the root parameters named. */
juce::ValueTree probedNetwork (float offset = 0.0f, juce::StringArray rootParameters = {})
{
    // The probe adds "Offset" to the samples, so a network with offset 1 turns a zeroed buffer
    // into ones and shows that it ran. The root parameters carry a name but no value. The network
    // is "dsp", the chain inside it "root", and the probe "p", the id that probeIn looks for.
    auto p = probe ("p");
    p.setProperty ("Offset", offset, nullptr);
    auto root = node ("container.chain", "root", { p });
    auto parameters = root.getOrCreateChildWithName (ids::Parameters, nullptr);

    for (const auto& name : rootParameters)
        parameters.appendChild (juce::ValueTree (ids::Parameter).setProperty (ids::ID, name, nullptr), nullptr);

    return networkTree ("dsp", root);
}

// Gives null when no network is active or the active one has no "p". It asks for the active
// network on each call, so a test that makes another network active has to keep the probe's
// pointer from before.
ProbeNode* probeIn (nodeloom::DspNetwork::Holder& h)
{
    auto* n = h.getActiveNetwork();
    return n != nullptr ? dynamic_cast<ProbeNode*> (n->findNodeById ("p")) : nullptr;
}

/** A note-on or note-off with an event id. */
OrvaEvent noteEvent (bool on, uint16_t id, int timestamp = 0)
{
    OrvaEvent e (on ? OrvaEvent::Type::NoteOn : OrvaEvent::Type::NoteOff, 60, 100, 1);
    e.setEventId (id);
    e.setTimeStamp (timestamp);
    return e;
}

/** Texts of the script errors reported while it lives. */
struct ReportedErrors
{
    ReportedErrors()
    {
        // The observer is a global hook and the list is static, so two of these must not live at
        // the same time: the second would clear the list and, on leaving, take the observer away
        // from both. Clearing at the start keeps errors of earlier tests out.
        texts().clear();
        ScriptingObject::setReportObserver ([] (const juce::String& t) { texts().add (t); });
    }

    ~ReportedErrors() { ScriptingObject::setReportObserver (nullptr); }

    static juce::StringArray& texts()
    {
        static juce::StringArray t;
        return t;
    }
};

struct NetworkModules : public ScriptModuleRig
{
    // The probe's type has to be known before the first restore, or a stored "p" would be left out
    // as a node of an unknown path.
    NetworkModules() { ProbeNode::registerOnce(); }
};

TEST_F (NetworkModules, ATimeVariantModulatorsNetworkComputesItsSignalAtTheControlRate)
{
    auto* tv = add<JavascriptTimeVariantModulator> (*sine->getGainChain(), "ScriptTimeVariantModulator", "TV");
    ASSERT_NE (tv, nullptr);
    tv->restoreNetworks (stateWithNetworks ({ probedNetwork (1.0f) }));
    // The third script is processBlock and the fourth onNoteOn; they count their runs in two
    // registers, so the end can tell which of them the network has replaced.
    ASSERT_TRUE (compile (*tv, { "reg ran = 0; reg notes = 0;", "", "ran = ran + 1;", "notes = notes + 1;" }).r.wasOk());

    // The control rate is an eighth of the audio rate: 100 / 8 = 12.5 is cut to 12 samples, and
    // 44100 / 8 = 5512.5 Hz. A size that 8 doesn't divide shows the cut.
    tv->prepareToPlay (sampleRate, 100);
    EXPECT_EQ (probeIn (*tv)->lastSpecs.blockSize, 12);
    EXPECT_EQ (probeIn (*tv)->lastSpecs.sampleRate, 5512.5);

    tv->prepareToPlay (sampleRate, blockSize);
    probeIn (*tv)->clearLog();
    levelOfNote (100, 0.1, 0.0);

    const auto blocks = probeIn (*tv)->callsOf (Call::process);
    ASSERT_FALSE (blocks.empty());

    for (const auto& b : blocks)
    {
        EXPECT_EQ (b.numChannels, 1);
        EXPECT_LE (b.numSamples, blockSize / 8);
    }

    EXPECT_FALSE (probeIn (*tv)->callsOf (Call::event).empty()) << "the network hears the notes";
    EXPECT_EQ ((int) evaluate (*tv, "ran"), 0) << "processBlock is the network's";
    EXPECT_GE ((int) evaluate (*tv, "notes"), 1) << "onNoteOn runs";
}

TEST_F (NetworkModules, PolyphonicModulesGiveEachVoiceItsNoteAndEveryVoiceOfANoteItsNoteOff)
{
    auto* env = add<JavascriptEnvelopeModulator> (*sine->getGainChain(), "ScriptEnvelopeModulator", "Env");
    auto* poly = add<JavascriptPolyphonicEffect> (*sine->getEffectChain(), "PolyScriptFX", "Poly");
    ASSERT_TRUE (env != nullptr && poly != nullptr);
    env->restoreNetworks (stateWithNetworks ({ probedNetwork (1.0f) }));
    poly->restoreNetworks (stateWithNetworks ({ probedNetwork() }));

    for (nodeloom::DspNetwork::Holder* h : { static_cast<nodeloom::DspNetwork::Holder*> (env), static_cast<nodeloom::DspNetwork::Holder*> (poly) })
        EXPECT_TRUE (h->getActiveNetwork()->isPolyphonic());

    // A played note: the envelope's network resets the voice, then hears its note-on, in the voice.
    probeIn (*env)->clearLog();
    levelOfNote (100, 0.05, 0.0);
    std::vector<Call> order;

    // Keeps the first two resets or events in the log and passes over the process calls, which
    // don't matter for this order.
    for (int i = 0; i < probeIn (*env)->getNumCalls() && order.size() < 2; ++i)
        if (auto k = probeIn (*env)->getCall (i).kind; k == Call::reset || k == Call::event)
            order.push_back (k);

    EXPECT_EQ (order, (std::vector<Call> { Call::reset, Call::event }));
    EXPECT_GE (probeIn (*env)->lastResetVoice.load(), 0);
    EXPECT_EQ (probeIn (*env)->lastResetVoice.load(), probeIn (*env)->lastEventVoice.load());
    EXPECT_EQ (env->getActiveNetwork()->getPreparedBlockSize(), blockSize / 8);
    EXPECT_EQ (env->getActiveNetwork()->getRootNode()->getNumChannelsToProcess(), 1);

    // Two voices of one note-on (two sounds of a key): its note-off reaches both.
    const auto on = noteEvent (true, 77), off = noteEvent (false, 77);
    // The envelope's startVoice gets just an index, so the note-on is handed in first; the effect
    // takes it as an argument. From here voices 3 and 5 belong to event 77.
    env->handleOrvaEvent (on);
    env->startVoice (3);
    env->startVoice (5);
    poly->startVoice (3, on);
    poly->startVoice (5, on);

    for (auto* p : { probeIn (*env), probeIn (*poly) })
        p->clearLog();

    env->handleOrvaEvent (off);
    // One call for each of the two voices; an event sent to the first match alone would leave
    // voice 5 without its note-off.
    EXPECT_EQ (probeIn (*env)->callsOf (Call::event).size(), 2u);
    poly->handleOrvaEvent (off);
    EXPECT_EQ (probeIn (*poly)->callsOf (Call::event).size(), 2u);

    // A note-off without its voices and a controller go to the poly network outside any voice.
    probeIn (*poly)->clearLog();
    poly->handleOrvaEvent (noteEvent (false, 999));
    EXPECT_EQ (probeIn (*poly)->lastEventVoice.load(), -1);
    EXPECT_EQ (probeIn (*poly)->callsOf (Call::event).size(), 1u);

    // The envelope's network asks for a voice's end: the voice stops playing.
    probeIn (*env)->requestReset = true;
    env->setCurrentVoice (3);
    env->computeBlock (0, 8);
    env->setCurrentVoice (-1);
    EXPECT_FALSE (env->isVoicePlaying (3));
    EXPECT_TRUE (env->isVoicePlaying (5));
}

TEST_F (NetworkModules, TheSynthesisersVoicesRenderTheNetwork)
{
    auto* synth = add<JavascriptSynthesiser> (*controller.getMainSynthChain(), "ScriptSynth", "Synth");
    ASSERT_NE (synth, nullptr);
    synth->ensureDefaultEnvelope();
    sine->setBypassed (true);
    synth->restoreNetworks (stateWithNetworks ({ probedNetwork (0.25f) }));
    ASSERT_TRUE (synth->getActiveNetwork()->isPolyphonic());
    render (4);

    probeIn (*synth)->clearLog();
    std::vector<float> out;
    // Event positions count from the start of rendering, not of the block: rendered + 104 falls at
    // sample 104 of the next block.
    render (2, { { rendered + 104, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } }, &out);

    EXPECT_EQ (synth->getVoiceStartOffset(), 104);

    // Its note-on first, then the reset, in the voice; then the voice's blocks.
    auto* p = probeIn (*synth);
    // Stops here when the log is too short, because the next lines read its first three calls. The
    // order differs from the envelope's, where the reset comes before the note-on.
    ASSERT_GE (p->getNumCalls(), 3);
    EXPECT_EQ (p->getCall (0).kind, Call::event);
    EXPECT_EQ (p->getCall (1).kind, Call::reset);
    EXPECT_EQ (p->getCall (2).kind, Call::process);
    EXPECT_GE (p->lastEventVoice.load(), 0);
    EXPECT_EQ (p->lastEventVoice.load(), p->lastResetVoice.load());

    // The network's output, through the gain chain, reaches the mix from the note on.
    float before = 0.0f, after = 0.0f;

    // Ends at 96, short of the note at 104, so a sound in this range would have started too early.
    for (int i = 0; i < 96; ++i)
        before = juce::jmax (before, std::abs (out[(size_t) i]));

    // Starts well after the note. The upper bound of 0.25 checked below is the probe's offset,
    // which the gain chain must not raise.
    for (size_t i = 600; i < out.size(); ++i)
        after = juce::jmax (after, std::abs (out[i]));

    EXPECT_EQ (before, 0.0f);
    EXPECT_GT (after, 0.01f);
    EXPECT_LE (after, 0.25f);
}

TEST_F (NetworkModules, AttributesAddressTheRootsParametersWhileTheNetworkForwardsControls)
{
    auto* fx = add<JavascriptMasterEffect> (*sine->getEffectChain(), "ScriptFX", "FX");
    auto* synth = add<JavascriptSynthesiser> (*controller.getMainSynthChain(), "ScriptSynth", "Synth");
    auto* tv = add<JavascriptTimeVariantModulator> (*sine->getGainChain(), "ScriptTimeVariantModulator", "TV");

    for (JavascriptProcessor* p : { static_cast<JavascriptProcessor*> (fx), static_cast<JavascriptProcessor*> (synth), static_cast<JavascriptProcessor*> (tv) })
    {
        ASSERT_NE (p, nullptr);
        // Three parameters at the root against one knob in the script: index 0 exists on both
        // sides, so the checks can tell which of them an attribute reached.
        p->restoreNetworks (stateWithNetworks ({ probedNetwork (0.0f, { "A", "B", "C" }) }));
        ASSERT_TRUE (compile (*p, { "Content.addKnob(\"Knob\", 0, 0);" }).r.wasOk());
    }

    const auto rootValue = [] (JavascriptProcessor* p) { return p->getActiveNetwork()->getRootNode()->getParameter (0)->getValue(); };

    // Effect: attribute 0 is root parameter 0, then script control 0.
    fx->setAttribute (0, 0.3f, juce::dontSendNotification);
    // Attributes are floats and parameters doubles: 0.3f widened isn't 0.3, so the expected value
    // goes through the same conversion.
    EXPECT_DOUBLE_EQ (rootValue (fx), (double) 0.3f);
    EXPECT_FLOAT_EQ (fx->getAttribute (0), 0.3f);
    EXPECT_EQ (fx->getIdentifierForParameterIndex (1), juce::Identifier ("B"));
    EXPECT_EQ (fx->getAttribute (5), 0.0f) << "index 5 of 3";

    fx->getActiveNetwork()->setForwardControlsToParameters (false);
    // With the flag off, the same index means the script's knob: root parameter 0 keeps 0.3 while
    // the control and the attribute read 0.6.
    fx->setAttribute (0, 0.6f, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (rootValue (fx), (double) 0.3f);
    EXPECT_FLOAT_EQ (fx->getControlValue (0), 0.6f);
    EXPECT_FLOAT_EQ (fx->getAttribute (0), 0.6f);

    // Synthesiser: attributes 0 to 3 are its own, 4 is root parameter 0.
    const auto gain = synth->getAttribute (ModulatorSynth::Gain);
    // The module's own attributes come first, so the index is shifted by four: 4 - 4 = 0 is "A".
    // The gain is compared with its earlier value to show that it stayed put.
    synth->setAttribute (4, 0.4f, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (rootValue (synth), (double) 0.4f);
    EXPECT_EQ (synth->getAttribute (ModulatorSynth::Gain), gain);

    // Modulators: the root's parameters whatever the flag.
    tv->getActiveNetwork()->setForwardControlsToParameters (false);
    tv->setAttribute (0, 0.7f, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (rootValue (tv), (double) 0.7f);
    EXPECT_FLOAT_EQ (tv->getControlValue (0), 0.0f);

    // On the audio thread a root parameter is set at once: no deferred path.
    EXPECT_FALSE (fx->getAttributeRange (0).isStructural() && fx->getActiveNetwork()->isForwardingControlsToParameters());
    // Needed because the flag was turned off above; otherwise 0.9 would go to the knob and not to
    // the root.
    fx->getActiveNetwork()->setForwardControlsToParameters (true);
    EXPECT_FALSE (fx->getAttributeRange (0).isStructural());
    // The value is read right after the call, with nothing run in between that could deliver it
    // later.
    audio.call ([&] { fx->setAttribute (0, 0.9f, juce::dontSendNotification); });
    EXPECT_DOUBLE_EQ (rootValue (fx), (double) 0.9f);
}

//==============================================================================
struct NetworkEffects : public ::testing::Test, public ScriptEffectsRig
{
    NetworkEffects() { ProbeNode::registerOnce(); }
};

TEST_F (NetworkEffects, AMasterEffectsNetworkProcessesTheWholeBlockWithItsChannelCount)
{
    fx->restoreNetworks (stateWithNetworks ({ probedNetwork(), networkTree ("second", node ("container.chain", "r2")) }));
    // "p" is in network 0, and "second", which has no probe, is index 1, the last in the list. The
    // next restore swaps them so that the probe's network becomes the active one.
    auto* p = dynamic_cast<ProbeNode*> (fx->getNetwork (1)->findNodeById ("p"));
    EXPECT_EQ (p, nullptr) << "the last one is active";
    fx->restoreNetworks (stateWithNetworks ({ networkTree ("second", node ("container.chain", "r2")), probedNetwork() }));
    p = probeIn (*fx);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->lastSpecs.blockSize, blockSize) << "prepared before it became active";

    // From sample 64 of the routed pair: the whole of it.
    juce::AudioSampleBuffer pair (2, 200);
    p->clearLog();
    fx->applyEffect (pair, 64, 100);
    ASSERT_EQ (p->callsOf (Call::process).size(), 1u);
    EXPECT_EQ (p->callsOf (Call::process)[0].numSamples, 200);
    // Same address as the buffer's first sample: the network works in place on the buffer itself,
    // and from sample 0 although the effect was called with 64.
    EXPECT_EQ (p->callsOf (Call::process)[0].firstChannel, pair.getReadPointer (0));

    // Four routed channels: every network of the module gets four.
    for (int i = 0; i < fx->getNumNetworks(); ++i)
        EXPECT_EQ (fx->getNetwork (i)->getRootNode()->getNumChannelsToProcess(), 2);

    // Both matrices are widened first: channels 2 and 3 must exist before they can be connected.
    sine->getMatrix().setNumSourceChannels (4);
    fx->getMatrix().setNumSourceChannels (4);

    for (int c = 2; c < 4; ++c)
        fx->getMatrix().addConnection (c, c);

    ASSERT_EQ (fx->getNumConnectedChannels(), 4);

    // The test doesn't prepare again: changing the routing alone has to reach the networks, the
    // inactive one included.
    for (int i = 0; i < fx->getNumNetworks(); ++i)
        EXPECT_EQ (fx->getNetwork (i)->getRootNode()->getNumChannelsToProcess(), 4);

    // Rendered: four channels of every block through the network, with the block's events.
    p->clearLog();
    render (2);
    const auto blocks = p->callsOf (Call::process);
    ASSERT_FALSE (blocks.empty());
    EXPECT_EQ (blocks[0].numChannels, 4);
    EXPECT_EQ (blocks[0].numSamples, blockSize);
    EXPECT_NE (blocks[0].events, nullptr);
}

TEST_F (NetworkEffects, TheScriptsNetworkMethods)
{
    fx->restoreNetworks (stateWithNetworks ({ probedNetwork (1.0f) }));
    auto* p = probeIn (*fx);
    p->clearLog();

    juce::StringArray seventeen;

    for (int i = 0; i < 17; ++i)
        seventeen.add ("Buffer.create(64)");

    const ReportedErrors reported;
    // Compiling succeeds although the first four processBlock calls are refused: the script goes
    // on to the next line after each. 5 is no array at all, "many" has 17 buffers where 16 are
    // allowed, "unequal" pairs 64 samples with 32, and "notBuffers" has a number among its
    // elements.
    ASSERT_TRUE (compile (*fx, masterEffectScript (
        "const var a = Engine.createDspNetwork(\"dsp\");\n"
        "const var b = Engine.createDspNetwork(\"dsp\");\n"
        "const var other = Engine.createDspNetwork(\"other\");\n"
        "const var same = a == b;\n"
        "const var bufs = [Buffer.create(64), Buffer.create(64)];\n"
        "const var unequal = [Buffer.create(64), Buffer.create(32)];\n"
        "const var notBuffers = [1, Buffer.create(64)];\n"
        "const var many = [" + seventeen.joinIntoString (", ") + "];\n"
        "a.processBlock(5);\n"
        "a.processBlock(many);\n"
        "a.processBlock(unequal);\n"
        "a.processBlock(notBuffers);\n"
        "const var untouched = bufs[0][3];\n"
        "a.processBlock(bufs);\n"
        "const var rootNode = a.get(\"root\");\n"
        "const var unknown = a.create(\"container.nothing\", \"\");\n", "")).r.wasOk())
        << fx->getLastErrorMessage();

    EXPECT_TRUE ((bool) evaluate (*fx, "same")) << "one network for one id";
    EXPECT_EQ (fx->getNumNetworks(), 2);
    EXPECT_EQ (fx->getActiveNetwork()->getId(), "other") << "a new network becomes the active one";
    EXPECT_EQ ((double) evaluate (*fx, "untouched"), 0.0) << "the refused calls left the buffers";
    // The zeroed buffer plus the offset of 1, read at the last sample of the second buffer, which
    // shows that this channel was processed to its end.
    EXPECT_EQ ((double) evaluate (*fx, "bufs[1][63]"), 1.0);
    // p was taken while "dsp" was active; probeIn would now look in "other" and give null. Of the
    // five calls, the one good one got as far as the nodes.
    EXPECT_EQ (p->callsOf (Call::process).size(), 1u);
    EXPECT_TRUE (evaluate (*fx, "unknown").isUndefined() || evaluate (*fx, "unknown").isVoid());
    EXPECT_NE (dynamic_cast<nodeloom::NodeBase*> (evaluate (*fx, "rootNode").getObject()), nullptr);

    for (auto* text : { "processBlock: more than 16 buffers", "Buffer mismatch", "processBlock: an element is no buffer" })
        EXPECT_TRUE (ReportedErrors::texts().contains (text)) << text << " in " << ReportedErrors::texts().joinIntoString (" | ");
}

TEST_F (NetworkEffects, NetworksFromOutsideAPresetAreRefused)
{
    fx->restoreNetworks (stateWithNetworks ({ probedNetwork() }));
    auto* before = fx->getActiveNetwork();
    const auto hostile = stateWithNetworks ({ networkTree ("evil", node ("container.oversample16x", "r")) });

    const auto refused = fx->restoreValuesFromOutsideState (hostile);
    EXPECT_TRUE (refused.joinIntoString ("\n").contains ("node networks")) << refused.joinIntoString ("\n");
    EXPECT_EQ (fx->getActiveNetwork(), before);
    EXPECT_EQ (fx->getNumNetworks(), 1);

    fx->setId ("NetFX");
    auto entry = DataFileRestore::exportModuleValues (*fx);
    // The networks ride along with a genuine export, so the entry is otherwise one that the module
    // itself wrote. The copy is needed because the child already has a parent.
    entry.appendChild (hostile.getChildWithName (ids::Networks).createCopy(), nullptr);
    juce::ValueTree modules ("Modules");
    modules.appendChild (entry, nullptr);
    const auto lines = DataFileRestore::restoreModules (*controller.getMainSynthChain(), modules, { "NetFX" }, "Host chunk");
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("its node networks are not taken")) << lines.joinIntoString ("\n");
    EXPECT_EQ (fx->getActiveNetwork(), before);
}

TEST_F (NetworkEffects, ScriptsConnectNodesAndReadTheModulationSignal)
{
    fx->restoreNetworks (stateWithNetworks ({ networkTree ("dsp", node ("container.chain", "root", {
        node ("core.peak", "peak"), node ("core.gain", "gain") })) }));

    const ReportedErrors reported;
    // The script makes two bad calls and then a good one: a buffer of 100 samples where 65536 are
    // expected, "gain", which isn't a modulation node, and last the peak node with the right size.
    ASSERT_TRUE (compile (*fx, masterEffectScript (
        "const var n = Engine.createDspNetwork(\"dsp\");\n"
        "const var peak = n.get(\"peak\");\n"
        "const var c = n.get(\"gain\").getParameterReference(1).addConnectionFrom({\"ID\": \"peak\", \"ModulationTarget\": true});\n"
        "c.set(\"MaxValue\", 500);\n"
        "const var maxValue = c.get(\"MaxValue\");\n"
        "const var missing = c.get(\"NoSuchKey\");\n"
        "const var last = c.getLastValue();\n"
        "const var signal = Buffer.create(65536);\n"
        "peak.writeModulationSignal(Buffer.create(100));\n"
        "n.get(\"gain\").writeModulationSignal(signal);\n"
        "peak.writeModulationSignal(signal);\n", "")).r.wasOk())
        << fx->getLastErrorMessage();

    EXPECT_EQ ((double) evaluate (*fx, "maxValue"), 500.0);
    EXPECT_TRUE (evaluate (*fx, "missing").isUndefined() || evaluate (*fx, "missing").isVoid());
    EXPECT_EQ ((double) evaluate (*fx, "last"), 0.0);

    for (auto* text : { "buffer size mismatch. Expected: 65536", "No modulation node" })
        EXPECT_TRUE (ReportedErrors::texts().contains (text)) << text << " in " << ReportedErrors::texts().joinIntoString (" | ");

    // The connection's kind is kept on its target, the parameter with index 1 of "gain", and not
    // on the peak node. A bool var that is true turns to text as "1".
    EXPECT_EQ (fx->getActiveNetwork()->findNodeById ("gain")->getValueTree().getChildWithName (ids::Parameters)
                   .getChild (1)[ids::ModulationTarget].toString(), "1");
}

//==============================================================================
using NetworkScriptThreads = ScriptMidiRig;

TEST_F (NetworkScriptThreads, CreatingANodeInANoteCallbackIsRefusedOnTheAudioThread)
{
    const ReportedErrors reported;
    // Both registers start at 1 so that the callback's results can be told from the start values:
    // "made" must become empty and "bypassed" false. The network and its root are fetched in the
    // init code, so the callback itself creates nothing but "x".
    ASSERT_TRUE (compile ({ "const var n = Engine.createDspNetwork(\"dsp\"); const var root = n.get(\"dsp\"); reg made = 1; reg bypassed = 1;",
                            "made = n.create(\"container.chain\", \"x\"); bypassed = root.isBypassed();" }).r.wasOk())
        << processor->getLastErrorMessage();

    playNote (60, 0, 100, 1);
    const auto made = evaluate ("made");
    EXPECT_TRUE (made.isVoid() || made.isUndefined());
    EXPECT_TRUE (ReportedErrors::texts().contains ("DspNetwork.create can't be called on the audio thread"))
        << ReportedErrors::texts().joinIntoString (" | ");
    // Reading isn't refused in the same callback, which also shows that the script went on after
    // the refused line.
    EXPECT_FALSE ((bool) evaluate ("bypassed")) << "reads run there";
    EXPECT_EQ (processor->getActiveNetwork()->findNodeById ("x"), nullptr);
}

} // namespace
} // namespace orva::test
