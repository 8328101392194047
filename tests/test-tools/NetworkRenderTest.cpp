// Node networks heard through the render rig and the preset fixture plug-in:
// a sine generator whose effect chain holds a script master effect, restored
// with networks. An oversampling chain must render what the framework's own
// oversampler makes of the dry render, sample for sample, at every host
// block size and after a state round trip; of three restored networks the
// third plays; networks in a host chunk and hostile stored networks change
// nothing that is heard but what they should; automating a knob of the
// interface sets the network's first root parameter; the analysers leave
// the signal as it is.
#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include "frontend/FrontendProcessor.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/processors/ProcessorState.h"
#include "engine/core/services/ValueTreeHelpers.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/modulators/SimpleEnvelope.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "engine/script_processors/modules/JavascriptEffects.h"
#include "tests/test-tools/PresetRenderFixture.h"
#include "tests/test-tools/SavedPluginState.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>
#include <iostream>
#include <cmath>

namespace orva
{
namespace network_render_test
{

using test::fixtureBundle;
using test::Wav;

// The rate that rmsDecibels and crossingFrequency use to turn seconds into sample indices, so
// those two fit renders made without another "--rate". windowLevels, sideSwingRate and
// peakDecibels take the rate as an argument and can measure renders at 48 or 96 kHz.
constexpr double rate = 44100.0;

// Builds the stored form of one network node. A ValueTree is a handle to shared data, so the
// children passed in become part of the new tree rather than being copied, and a later change to
// one of them shows in its parent too.
juce::ValueTree node (const juce::String& path, const juce::String& id, std::initializer_list<juce::ValueTree> children = {})
{
    juce::ValueTree t ("Node");
    t.setProperty ("ID", id, nullptr);
    t.setProperty ("FactoryPath", path, nullptr);

    // A leaf gets no "Nodes" child at all. Code that appends further nodes through
    // getChildWithName ("Nodes") therefore needs a container built with at least one child, or has
    // to add the "Nodes" tree itself, as the case with 100,000 chains does.
    if (children.size() > 0)
    {
        juce::ValueTree nodes ("Nodes");

        for (const auto& c : children)
            nodes.appendChild (c, nullptr);

        t.appendChild (nodes, nullptr);
    }

    return t;
}

// Wraps a root node in a "Network" tree. The id is the name by which an effect's script reaches
// the network, as in Engine.createDspNetwork("dsp"); the root is the network's child 0, which
// oscillatorAndCode relies on when it walks down to the oscillator.
juce::ValueTree network (const juce::String& id, const juce::ValueTree& root)
{
    juce::ValueTree t ("Network");
    t.setProperty ("ID", id, nullptr);
    t.appendChild (root, nullptr);
    return t;
}

// Puts the networks under a "Networks" child of a carrier tree. makePreset and makeSynthPreset
// take that child by its name and ignore the carrier. The order of the list is kept, which matters
// where several networks are restored and the third is the one to be heard.
juce::ValueTree networks (std::initializer_list<juce::ValueTree> list)
{
    juce::ValueTree state ("Processor"), n ("Networks");

    for (const auto& l : list)
        n.appendChild (l, nullptr);

    state.appendChild (n, nullptr);
    return state;
}

// A chain that holds nothing but an empty oversampling container. The factor is text that
// completes the factory path: "4x" gives "container.oversample4x", which oversampledByTheFramework
// matches with 2 stages, since 2 to the power of 2 is 4.
juce::ValueTree oversamplingChain (const char* factor)
{
    return node ("container.chain", "root", { node (juce::String ("container.oversample") + factor, "os") });
}

// Joins the script's onInit code with its callbacks. The init text comes first and has no function
// around it; noteOn becomes the body of onNoteOn, while the other callbacks stay empty and so do
// nothing to the notes.
juce::String midiScript (const juce::String& init, const juce::String& noteOn = {})
{
    return init + "\nfunction onNoteOn()\n{\n" + noteOn + "\n}\nfunction onNoteOff()\n{\n\t\n}\nfunction onController()\n{\n\t\n}\n"
                  "function onTimer()\n{\n\t\n}\nfunction onControl(number, value)\n{\n\t\n}\n";
}

/** The root with "Sine" (release 100 ms), a script master effect "NetworkFX" in its
    effect chain holding the networks, and a front interface script that
    stores "NetworkFX" with presets and has the host parameter "Knob", which sets the
    effect's attribute 0; with gainFromAttribute each note-on's gain is -20 dB
    times that attribute. fxInit is the effect's onInit. */
juce::ValueTree makePreset (const juce::ValueTree& networkState, const juce::String& fxInit = {}, bool gainFromAttribute = false,
                            const juce::String& fxOnControl = {})
{
    // The processor tree is built in a plug-in instance that lives as long as this function; what
    // leaves it is the exported ValueTree, which does not need the instance. Where a module can't
    // be made or found, the result is an invalid tree, so callers check isValid() before they rely
    // on a render.
    FrontendProcessor builder;
    auto* root = builder.getMainSynthChain();
    auto* factory = root->getFactoryType();
    auto* sine = dynamic_cast<ModulatorSynth*> (factory->createProcessor (factory->getProcessorTypeIndex ("SineSynth"), "Sine"));

    if (sine == nullptr)
        return {};

    sine->ensureDefaultEnvelope();
    root->getHandler()->add (sine, nullptr);
    sine->setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);

    // Processor 0 of the gain chain is the envelope that ensureDefaultEnvelope() put there, so the
    // call has to come before this line.
    if (auto* env = sine->getGainChain()->getHandler()->getProcessor (0))
        env->setAttribute (SimpleEnvelope::Release, 100.0f, juce::dontSendNotification);

    auto* fxChain = sine->getEffectChain();
    auto* fxFactory = fxChain->getFactoryType();
    auto* fx = dynamic_cast<JavascriptMasterEffect*> (fxFactory->createProcessor (fxFactory->getProcessorTypeIndex ("ScriptFX"), "NetworkFX"));

    if (fx == nullptr)
        return {};

    fxChain->getHandler()->add (fx, nullptr);

    // fxInit goes in front of the callbacks as the effect's onInit, and fxOnControl becomes the
    // body of onControl. processBlock is left empty and writes nothing to the channels, which is
    // why a preset made without networks can serve as the dry render.
    fx->parseSnippetsFromString (fxInit + "\nfunction prepareToPlay(sampleRate, blockSize)\n{\n\t\n}\nfunction processBlock(channels)\n{\n\t\n}\n"
                                          "function onControl(number, value)\n{\n\t" + fxOnControl + "\n}\n", true);

    // The interface script is made after the effect, because its onInit looks up "NetworkFX" by
    // name in Synth.getEffect and in Engine.addModuleStateToUserPreset.
    auto* midiChain = root->getMidiProcessorChain();
    auto* midiFactory = midiChain->getFactoryType();
    auto* interface = dynamic_cast<JavascriptMidiProcessor*> (midiFactory->createProcessor (midiFactory->getProcessorTypeIndex ("ScriptProcessor"), "Interface"));

    if (interface == nullptr)
        return {};

    midiChain->getHandler()->add (interface, nullptr);
    // The knob's callback passes its value to the effect's attribute 0, so "--automate Knob:0:0.5"
    // ends in FX.setAttribute(0, 0.5). With gainFromAttribute the note-on reads the attribute
    // back: 0.5 gives round(-20 * 0.5), a note gain of -10 dB, and 0 leaves the note at 0 dB.
    interface->parseSnippetsFromString (midiScript ("Synth.addToFront(true);\n"
                                                    "Engine.addModuleStateToUserPreset(\"NetworkFX\");\n"
                                                    "const var FX = Synth.getEffect(\"NetworkFX\");\n"
                                                    "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                                                    "Knob.set(\"isPluginParameter\", true);\n"
                                                    "inline function onKnob(component, value)\n{\n\tFX.setAttribute(0, value);\n}\n"
                                                    "Knob.setControlCallback(onKnob);\n",
                                                    gainFromAttribute ? "Message.setGain(Math.round(-20 * FX.getAttribute(0)));" : ""),
                                        true);

    // Exported before the networks are put in, so that the state below the effect is edited as
    // plain data. A root gain of 1 leaves the sine's own gain as the factor that sets the level.
    auto preset = root->exportAsValueTree();
    preset.setProperty ("ID", "Network Preset", nullptr);
    preset.setProperty ("Gain", 1.0, nullptr);

    // The networks as they are given, not as a restore would have limited them.
    if (networkState.isValid())
    {
        juce::ValueTree fxState;
        orva::valuetree::forEach (preset, [&] (juce::ValueTree& t)
        {
            // Finds the effect's state by its ID anywhere in the tree. The callback returns true
            // once it is found; fxState then is a handle into the preset, so what is appended to
            // it below lands in the preset itself.
            if (t.hasType ("Processor") && t["ID"].toString() == "NetworkFX")
                fxState = t;

            return fxState.isValid();
        });

        if (! fxState.isValid())
            return {};

        // A copy is needed because a ValueTree can have one parent at a time: appending the
        // original would take it out of the caller's tree. It also cuts the link to the caller's
        // nodes, which can be changed afterwards for another preset without touching this one.
        fxState.appendChild (networkState.getChildWithName ("Networks").createCopy(), nullptr);
    }

    return preset;
}

/** A network whose root has the macro parameter "Macro" (0 to 1). */
juce::ValueTree withMacro (juce::ValueTree root)
{
    // The parameter becomes child 0 of the root's "Parameters", the place that the knob's
    // attribute 0 addresses and to which a "Connections" tree can be added. The stored value is 0,
    // so a macro that reads anything else has been set during the render.
    juce::ValueTree parameters ("Parameters"), parameter ("Parameter");
    parameter.setProperty ("ID", "Macro", nullptr);
    parameter.setProperty ("MinValue", 0.0, nullptr);
    parameter.setProperty ("MaxValue", 1.0, nullptr);
    parameter.setProperty ("Value", 0.0, nullptr);
    parameters.appendChild (parameter, nullptr);
    root.appendChild (parameters, nullptr);
    return root;
}

/** A "Node" tree of the gain node with its stored "Gain" (dB). */
juce::ValueTree gainNode (double decibels)
{
    // The node's id is fixed to "gain", the name that the bypass script asks for with
    // n.get("gain") and that the macro's connection gives as "NodeId". Two of these in one network
    // would share that id.
    auto g = node ("core.gain", "gain");
    juce::ValueTree parameters ("Parameters"), p ("Parameter");
    p.setProperty ("ID", "Gain", nullptr);
    p.setProperty ("Value", decibels, nullptr);
    parameters.appendChild (p, nullptr);
    g.appendChild (parameters, nullptr);
    return g;
}

/** The preset's sine plays 1 kHz on key 69 (a frequency ratio of 1000 / 440). */
juce::ValueTree atOneKilohertz (juce::ValueTree preset)
{
    // The ratio is stored as a coarse and a fine part that add up: 1000 / 440 is 2.2727, so coarse
    // is 2 and fine 0.2727, and key 69 sounds at 440 * 2.2727 = 1000 Hz. Other keys are scaled by
    // the same ratio.
    orva::valuetree::forEach (preset, [] (juce::ValueTree& t)
    {
        if (t.hasType ("Processor") && t["ID"].toString() == "Sine")
        {
            t.setProperty ("UseFreqRatio", 1.0, nullptr);
            t.setProperty ("CoarseFreqRatio", 2.0, nullptr);
            t.setProperty ("FineFreqRatio", 1000.0 / 440.0 - 2.0, nullptr);
            return true;
        }

        return false;
    });

    return preset;
}

/** The framework's polyphase IIR oversampling up and down of the file, in blocks of 512. */
juce::AudioBuffer<float> oversampledByTheFramework (const Wav& dry, int stages)
{
    // Denormal numbers are flushed to zero while the reference runs. The result is compared with a
    // render bit for bit, so the floating-point mode is part of the reference.
    juce::ScopedNoDenormals noDenormals;
    auto result = dry.audio;
    // The number of stages is the power of two of the factor: 2 stages are 4x, as for
    // "container.oversample4x". Filter type and quality must be those of the node as well, since
    // another half-band filter would give different samples throughout.
    juce::dsp::Oversampling<float> reference ((size_t) result.getNumChannels(), (size_t) stages,
                                             juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false);
    // 512 is the largest block the reference accepts after this call, which is why the loop below
    // cuts the file into parts of at most that size.
    reference.initProcessing (512);

    // The oversampler lives outside the loop, so its filter state runs on from part to part and
    // the cuts leave no seam. The last part is what remains: 1000 samples are processed as 512 and
    // then 488.
    for (int start = 0; start < result.getNumSamples(); start += 512)
    {
        juce::dsp::AudioBlock<float> block (result);
        auto part = block.getSubBlock ((size_t) start, (size_t) juce::jmin (512, result.getNumSamples() - start));
        // The oversampled block that processSamplesUp returns is not touched, so going up and down
        // again leaves just the effect of the filters. processSamplesDown writes back into part,
        // which is a view of result.
        reference.processSamplesUp (part);
        reference.processSamplesDown (part);
    }

    return result;
}

// Counts samples that are not exactly equal, over all channels. Buffers of different shape give
// -1, which fails a check for 0 as well as a check for more than 1000, so a render cut short can't
// pass as equal. A NaN differs from everything, itself included, and is counted.
int numDiffering (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return -1;

    int differing = 0;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            differing += a.getSample (c, i) != b.getSample (c, i) ? 1 : 0;

    return differing;
}

// The level of a stereo window from the mean power of both sides: 0.5 on each gives -6.02 dB, and
// the same with one side silent gives 3.01 dB less. Digital silence reads as -300 dB. The file
// needs two channels and the window has to lie inside it.
double rmsDecibels (const Wav& wav, double from, double seconds)
{
    const auto start = (int) (from * rate), length = (int) (seconds * rate);
    const auto l = wav.audio.getRMSLevel (0, start, length), r = wav.audio.getRMSLevel (1, start, length);
    return juce::Decibels::gainToDecibels (std::sqrt (0.5 * (l * l + r * r)), -300.0);
}

// Renders a preset through the rig and keeps the result of the run beside the WAV, so that a test
// can look at the log of the render it has just made.
struct NetworkRender : public test::PresetRender
{
    /** Renders the preset at the host block size into a float file. The
        notes sound to the end: a generator without voices renders no effect
        (a script effect has no tail), which would cut the filters' ringing. */
    Wav render (const juce::ValueTree& preset, const juce::String& name, int block, juce::StringArray extra = {},
                const juce::String& notes = "57:0.05:0.5:100,64:0.1:0.45:90")
    {
        usePreset (preset);
        // A note is key:start:length:velocity with times in seconds, so "57:0.05:0.5:100" sounds
        // key 57 from 0.05 to 0.55 s. With a tail of 0 the file ends with the last note. 32 bits
        // keep the samples as floats, because a file of integer samples would round them and spoil
        // the exact comparisons.
        juce::StringArray args { fixtureBundle, "--notes", notes, "--tail", "0", "--bits", "32",
                                 "--block", juce::String (block), "--out", path (name) };
        args.addArray (extra);
        lastRun = run (args);
        // EXPECT rather than ASSERT, because ASSERT returns from the function without a value and
        // works in void functions only. A failed run is reported with the rig's error output.
        EXPECT_EQ (lastRun.exitCode, 0) << lastRun.err;
        return readWav (name);
    }

    // The most recent run, overwritten by each render(). A check of its log has to come before the
    // next render, or it reads the wrong one.
    test::RunResult lastRun;
};

// Compares the node with the framework's oversampler, not with stored samples, so the expected
// sound is worked out from the dry render of the same block size. The level check keeps a silent
// render from passing, since silence in gives silence out on both sides.
TEST_F (NetworkRender, AnOversamplingChainRendersTheFrameworksOversamplingOfTheDryRender)
{
    const auto dryPreset = makePreset ({});
    const auto wetPreset = makePreset (networks ({ network ("dsp", oversamplingChain ("4x")) }));
    ASSERT_TRUE (dryPreset.isValid() && wetPreset.isValid());

    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        const auto dry = render (dryPreset, "dry.wav", block);
        ASSERT_GT (dry.audio.getMagnitude (0, 0, dry.frames()), 0.01f);
        const auto expected = oversampledByTheFramework (dry, 2);
        // Shows that the filters leave a mark that can be measured. If the reference equalled the
        // dry signal, a network that did nothing would pass the next comparison.
        ASSERT_GT (numDiffering (expected, dry.audio), 1000) << "the filters change the sound";

        const auto wet = render (wetPreset, "wet.wav", block);
        EXPECT_EQ (numDiffering (wet.audio, expected), 0);

        // One block size is enough here: the round trip concerns how the state is saved and
        // restored, not how the audio is cut into blocks.
        if (block == 64)
        {
            const auto roundTrip = render (wetPreset, "roundtrip.wav", block, { "--state-roundtrip" });
            EXPECT_EQ (numDiffering (roundTrip.audio, expected), 0) << "after a state round trip";
        }
    }

    // Of three restored networks the third one plays.
    const auto three = makePreset (networks ({ network ("a", oversamplingChain ("2x")), network ("b", oversamplingChain ("8x")),
                                               network ("c", oversamplingChain ("4x")) }));
    const auto dry = render (dryPreset, "dry.wav", 64);
    // The three networks use 2x, 8x and 4x. Just the third matches the 2-stage reference, so
    // playing another one, or a chain of all three, would show up as differing samples.
    const auto thirdPlays = render (three, "three.wav", 64);
    EXPECT_EQ (numDiffering (thirdPlays.audio, oversampledByTheFramework (dry, 2)), 0);
}

// The networks belong to the preset, not to the state a host stores. A saved state is opened,
// given a module entry for the effect with a 16x network in place of the preset's 4x one, and
// loaded again; had it been taken, the filters would be different ones and the samples with them.
TEST_F (NetworkRender, NetworksInAHostChunkChangeNothing)
{
    const auto preset = makePreset (networks ({ network ("dsp", oversamplingChain ("4x")) }));
    const auto reference = render (preset, "reference.wav", 64, { "--save-state", path ("saved.state") });
    auto state = test::SavedState::read (file ("saved.state"));
    ASSERT_TRUE (state.controlData.isValid());

    // A module entry of the effect carrying other networks.
    juce::ValueTree modules ("Modules"), entry ("Processor");
    entry.setProperty ("Type", "ScriptFX", nullptr);
    entry.setProperty ("ID", "NetworkFX", nullptr);
    entry.setProperty ("Bypassed", false, nullptr);
    entry.appendChild (networks ({ network ("dsp", oversamplingChain ("16x")) }).getChildWithName ("Networks"), nullptr);
    modules.appendChild (entry, nullptr);
    // The saved "Modules" tree is replaced as a whole, so the state holds one entry for the effect
    // and it is the altered one. The new tree goes to index 0 of the control data.
    state.controlData.removeChild (state.controlData.getChildWithName ("Modules"), nullptr);
    state.controlData.addChild (modules, 0, nullptr);
    ASSERT_TRUE (state.write (file ("hostile.state")));

    const auto restored = render (preset, "restored.wav", 64, { "--load-state", path ("hostile.state") });
    // Checked along with the sound: equal samples alone would also result if the entry had been
    // passed over unread, while the message shows that it was seen and its networks turned down.
    EXPECT_TRUE (juce::String (lastRun.err).contains ("its node networks are not taken")) << lastRun.err;
    EXPECT_EQ (numDiffering (restored.audio, reference.audio), 0);
}

// A stored network may hold more than can be built. What can be built has to play, and the rest
// may not change the sound, crash the render or put NaN or infinity into it. Since the other nodes
// are chains that pass their input, the expected result is the 4x container alone.
TEST_F (NetworkRender, HostileStoredNetworksPlayWhatTheyMayHold)
{
    // An oversampling container first, then chains that pass their input:
    // 100 nested, 100,000 side by side, one of 1e9 channels, one of a NaN
    // ramp time, one without a factory path, two of one id.
    auto nested = node ("container.chain", "deepest");

    // Built from the inside out: each turn wraps what exists in one more chain, so "level0" ends
    // up outermost and "deepest" lies below 100 levels.
    for (int i = 99; i >= 0; --i)
        nested = node ("container.chain", "level" + juce::String (i), { nested });

    auto many = node ("container.chain", "many");
    // The children are appended in a loop because the list that node() takes is written out in the
    // source. node() made no "Nodes" tree for this childless chain, so it is added here.
    juce::ValueTree manyNodes ("Nodes");

    for (int i = 0; i < 100000; ++i)
        manyNodes.appendChild (node ("container.chain", "c" + juce::String (i)), nullptr);

    many.appendChild (manyNodes, nullptr);
    auto wide = node ("container.chain", "wide");
    wide.setProperty ("NumChannels", 1.0e9, nullptr);
    auto nan = node ("container.chain", "nan");
    nan.setProperty ("BypassRampTimeMs", "nan", nullptr); // as a file holds it
    auto noPath = node ("container.chain", "nopath");
    noPath.removeProperty ("FactoryPath", nullptr);

    const auto hostile = makePreset (networks ({ network ("dsp", node ("container.chain", "root", {
        node ("container.oversample4x", "os"), nested, many, wide, nan, noPath, node ("container.chain", "dup"), node ("container.chain", "dup") })) }));
    // The reasons are logged to the engine's log (the network tests read them); here
    // the time the rig takes with them beside the time it takes without them.
    auto start = std::chrono::steady_clock::now();
    const auto dry = render (makePreset ({}), "dry.wav", 64);
    const std::chrono::duration<double> dryTook = std::chrono::steady_clock::now() - start;

    start = std::chrono::steady_clock::now();
    const auto heard = render (hostile, "hostile.wav", 64);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // The two times are recorded in the test report and not checked, so a slow machine does not
    // make the case fail.
    RecordProperty ("plainRenderSeconds", juce::String (dryTook.count(), 3).toStdString());
    RecordProperty ("hostileRenderSeconds", juce::String (took.count(), 3).toStdString());

    EXPECT_TRUE (allFinite (heard));
    EXPECT_EQ (numDiffering (heard.audio, oversampledByTheFramework (dry, 2)), 0) << "what was built plays";
}

// Makes the attribute audible through the note's gain. With the knob at 0.5 the script sets
// round(-20 * 0.5) = -10 dB, with 0 it sets 0 dB, so the two renders differ by 10 dB if the root
// parameter took the value. Once the script turns forwarding off, attribute 0 no longer leads to
// the root parameter and both renders are equally loud.
TEST_F (NetworkRender, AutomatingTheKnobSetsTheFirstRootParameter)
{
    // Each note's gain is -20 dB times the effect's attribute 0, which the knob sets.
    const auto forwarding = makePreset (networks ({ network ("dsp", withMacro (node ("container.chain", "root"))) }), {}, true);
    const auto scriptControls = makePreset (networks ({ network ("dsp", withMacro (node ("container.chain", "root"))) }),
                                            "Engine.createDspNetwork(\"dsp\").setForwardControlsToParameters(false);", true);

    const auto level = [this] (const juce::ValueTree& preset, const char* value)
    {
        // The automation reads as parameter:time:value and is set at 0 s, before the first note-on
        // at 0.05 s, because the gain is fixed when a note starts. The window from 0.15 to 0.25 s
        // begins after both notes have started.
        const auto wav = render (preset, "knob.wav", 64, { "--automate", juce::String ("Knob:0:") + value });
        return rmsDecibels (wav, 0.15, 0.1);
    };

    EXPECT_NEAR (level (forwarding, "0.5") - level (forwarding, "0"), -10.0, 0.2) << "the root parameter took the knob's value";
    EXPECT_NEAR (level (scriptControls, "0.5") - level (scriptControls, "0"), 0.0, 0.05) << "script control 0 is no root parameter";
}

// Checks the gain in two steps: first its steady level at several block sizes, then the fade that
// a bypass starts. The fade is measured as the ratio of wet to dry at each sample, which needs the
// same note and an equally long dry render.
TEST_F (NetworkRender, AGainNodeRendersItsDecibelsAndCrossfadesItsBypassLinearly)
{
    // One held note of 1 kHz; the effect's script bypasses its gain (setBypassed) when its
    // control 0 rises above 0.5, which the knob sets once the network takes no controls.
    const juce::String note = "69:0.05:0.8:100", longNote = "69:0.05:3.0:100";
    const auto dryPreset = atOneKilohertz (makePreset ({}));
    // "Bypass" is the effect's first script control. With forwarding off, the interface knob's
    // setAttribute(0) reaches it and so the script's onControl; with forwarding on, the value
    // would go to the root's parameters and the node would not be bypassed.
    const auto wetPreset = atOneKilohertz (makePreset (networks ({ network ("dsp", node ("container.chain", "root", { gainNode (-6.0) })) }),
                                                       "const var n = Engine.createDspNetwork(\"dsp\");\n"
                                                       "n.setForwardControlsToParameters(false);\n"
                                                       "const var Bypass = Content.addKnob(\"Bypass\", 0, 0);\n"
                                                       "const var g = n.get(\"gain\");\n",
                                                       false, "g.setBypassed(value > 0.5);"));
    ASSERT_TRUE (dryPreset.isValid() && wetPreset.isValid());

    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        const auto dry = render (dryPreset, "dry.wav", block, {}, note);
        const auto wet = render (wetPreset, "wet.wav", block, {}, note);
        // The difference between two renders cancels the sine's own level and leaves the node's
        // gain. The window from 0.3 to 0.7 s lies well inside the note, which lasts from 0.05 to
        // 0.85 s.
        EXPECT_NEAR (rmsDecibels (wet, 0.3, 0.4) - rmsDecibels (dry, 0.3, 0.4), -6.0, 0.01);
    }

    for (double sampleRate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (sampleRate);
        // Both are 20 ms: 882 / 44100 and 960 / 48000. Running at two rates shows that the fade is
        // counted in time and not as a fixed number of samples.
        const int steps = sampleRate == 44100.0 ? 882 : 960;
        // Hides the constant of the same name in this loop. Positions in samples are therefore
        // taken from sampleRate here, and rmsDecibels, which uses the constant, is not called.
        const juce::StringArray rate { "--rate", juce::String (sampleRate) };
        const auto dry = render (dryPreset, "dry.wav", 64, rate, longNote);
        auto bypassing = rate;
        // In real time: the script's call reaches the node through the message thread
        // meanwhile, which a busy machine may give late; the long note leaves it seconds.
        // At 1 s the plug-in without an editor has suspended its interface timers,
        // which the node's bypass must not need.
        bypassing.addArray ({ "--automate", "Knob:1:1", "--realtime" });
        const auto wet = render (wetPreset, "bypass.wav", 64, bypassing, longNote);
        ASSERT_EQ (wet.frames(), dry.frames());

        // -6 dB as a factor: 10 to the power of -6 / 20 is 0.5012.
        const float g = (float) std::pow (10.0, -0.3);
        const auto* d = dry.audio.getReadPointer (0);
        const auto* w = wet.audio.getReadPointer (0);
        const int from = (int) (0.3 * sampleRate);

        // The first loud sample that is no longer the gained one tells where the fade started:
        // its gain is g + (1 - g) k / steps at the fade's sample k - 1.
        int start = -1;

        // Samples below 0.05 are skipped, as dividing by values near a zero crossing magnifies
        // rounding. One step of the fade is 0.4988 / 882 = 0.00057, well over the threshold of
        // 0.0001, so the first loud sample of the fade is noticed. If its ratio is 3 steps above
        // g, k is 3 and the fade began two samples earlier, at i - 2.
        for (int i = from; i < dry.frames() && start < 0; ++i)
            if (std::abs (d[i]) > 0.05f && std::abs (w[i] / d[i] - g) > 1e-4f)
                start = i + 1 - juce::roundToInt ((w[i] / d[i] - g) / (1.0f - g) * (float) steps);

        ASSERT_GT (start, from) << "the bypass took effect " << lastRun.err;
        // The whole fade and 50 ms more have to fit before the end of the file; a bypass that
        // arrived too late would otherwise be measured past the last sample.
        ASSERT_LT (start + steps, dry.frames() - (int) (0.05 * sampleRate)) << "while the note plays";

        // dry (1 - x) + gained x: the gain of each sample rises by (1 - g) / steps.
        int checked = 0;

        // At the first sample the gain is g + (1 - g) / steps, and at the last, start + steps - 1,
        // it is exactly 1. The tolerance of 0.0002 is less than half a step, so a fade shifted by
        // one sample fails.
        for (int i = start; i < start + steps; ++i)
        {
            if (std::abs (d[i]) < 0.05f)
                continue;

            const float expected = g + (1.0f - g) * (float) (i - start + 1) / (float) steps;
            ASSERT_NEAR (w[i] / d[i], expected, 2e-4f) << i - start;
            ++checked;
        }

        // Guards against a loop that skipped nearly everything: more than half of the fade's
        // samples must have been loud enough to compare.
        EXPECT_GT (checked, steps / 2);

        // From the ramp's last step on, the dry render bit for bit.
        int differing = 0;

        // Begins at the sample where the gain reaches 1. From there the bypassed node may not
        // touch the signal any more, so the comparison is exact and covers both channels.
        for (int c = 0; c < 2; ++c)
            for (int i = start + steps - 1; i < dry.frames(); ++i)
                differing += wet.audio.getSample (c, i) != dry.audio.getSample (c, i) ? 1 : 0;

        EXPECT_EQ (differing, 0);
    }
}

// Follows the knob through the macro into another node's parameter. On a range of -24 to 0 dB the
// macro at 0.5 gives -12 dB and at 1 it gives 0 dB, hence the expected difference of -12 dB.
TEST_F (NetworkRender, AutomatingAKnobOnTheRootsMacroMovesTheGain)
{
    // The macro 0..1 drives the gain from -24 to 0 dB.
    const auto withGain = [] ()
    {
        juce::ValueTree connection ("Connection");
        connection.setProperty ("NodeId", "gain", nullptr);
        connection.setProperty ("ParameterId", "Gain", nullptr);
        connection.setProperty ("MinValue", -24.0, nullptr);
        connection.setProperty ("MaxValue", 0.0, nullptr);
        connection.setProperty ("OpType", "SetValue", nullptr);
        // The gain node is stored at 0 dB, the value it should get from the macro at 1. The render
        // at 0.5 is therefore the one that shows a macro without effect.
        auto root = withMacro (node ("container.chain", "root", { gainNode (0.0) }));
        juce::ValueTree connections ("Connections");
        connections.appendChild (connection, nullptr);
        // The connection is stored inside the macro's own "Parameter" tree, child 0 of the root's
        // "Parameters", and names its target by node id and parameter id.
        root.getChildWithName ("Parameters").getChild (0).appendChild (connections, nullptr);
        return networks ({ network ("dsp", root) });
    };

    const juce::String note = "69:0.05:1.2:100";
    const auto forwarding = makePreset (withGain());
    const auto notForwarding = makePreset (withGain(), "Engine.createDspNetwork(\"dsp\").setForwardControlsToParameters(false);");

    const auto level = [&] (const juce::ValueTree& preset, const char* value)
    {
        const auto wav = render (preset, "macro.wav", 64, { "--automate", juce::String ("Knob:0:") + value }, note);
        return rmsDecibels (wav, 0.3, 0.6);
    };

    // Taking the difference of two renders of one preset removes the note's velocity and the
    // sine's gain from the result, so just the macro's share is left.
    EXPECT_NEAR (level (forwarding, "0.5") - level (forwarding, "1"), -12.0, 0.05) << "the macro moved the gain";
    EXPECT_NEAR (level (notForwarding, "0.5") - level (notForwarding, "1"), 0.0, 0.01) << "the knob no longer reaches the macro";
}

/** A "Node" tree of the biquad filter node with its stored "Frequency" and "Mode". */
juce::ValueTree biquadNode (double frequency, double mode)
{
    // The network has one filter, with the id "filter". By the levels expected below, mode 0
    // passes what lies under the frequency and mode 1 what lies above it.
    auto f = node ("filters.biquad", "filter");
    juce::ValueTree parameters ("Parameters");

    for (const auto& [id, value] : { std::pair<const char*, double> { "Frequency", frequency }, { "Mode", mode } })
    {
        juce::ValueTree p ("Parameter");
        p.setProperty ("ID", id, nullptr);
        p.setProperty ("Value", value, nullptr);
        parameters.appendChild (p, nullptr);
    }

    f.appendChild (parameters, nullptr);
    return f;
}

// Measures each mode at two points, at the filter's frequency and a decade below it. Together they
// tell a low pass from a high pass and confirm that the stored frequency and mode were both
// restored.
TEST_F (NetworkRender, ABiquadNodeHalvesThePowerAtItsFrequencyAndItsModeFlipsTheSide)
{
    // Key 69 at 1 kHz; key 29 (43.65 Hz) times 100 / 43.65 at 100 Hz.
    const auto atHundredHertz = [] (juce::ValueTree preset)
    {
        orva::valuetree::forEach (preset, [] (juce::ValueTree& t)
        {
            if (t.hasType ("Processor") && t["ID"].toString() == "Sine")
            {
                t.setProperty ("UseFreqRatio", 1.0, nullptr);
                t.setProperty ("CoarseFreqRatio", 2.0, nullptr);
                // Key 29 lies 40 semitones below key 69: 440 * 2^(-40/12) is 43.65 Hz. The whole
                // ratio is 100 / 43.65 = 2.291, of which 2 is stored as the coarse part and 0.291
                // as the fine one. A low key keeps the ratio near that of the 1 kHz case.
                t.setProperty ("FineFreqRatio", 100.0 / (440.0 * std::pow (2.0, -40.0 / 12.0)) - 2.0, nullptr);
                return true;
            }

            return false;
        });

        return preset;
    };

    const auto withFilter = [] (double mode) { return makePreset (networks ({ network ("dsp", node ("container.chain", "root", { biquadNode (1000.0, mode) })) })); };

    // Half the power is 10 * log10(0.5) = -3.0103 dB, at the filter's frequency in either mode. At
    // 100 Hz, a tenth of the 1000 Hz, the low pass leaves the tone as it is, and the high pass
    // takes off 40 dB, the slope of a second-order filter over one decade.
    struct
    {
        const char* note;
        std::function<juce::ValueTree (juce::ValueTree)> pitch;
        double mode, expectedDecibels, tolerance;
    } cases[] = {
        { "69:0.05:0.8:100", atOneKilohertz, 0.0, -3.0103, 0.05 },
        { "29:0.05:0.8:100", atHundredHertz, 0.0, 0.0, 0.05 },
        { "69:0.05:0.8:100", atOneKilohertz, 1.0, -3.0103, 0.05 },
        { "29:0.05:0.8:100", atHundredHertz, 1.0, -40.0, 0.1 },
    };

    for (const auto& c : cases)
    {
        const auto dryPreset = c.pitch (makePreset ({}));
        const auto wetPreset = c.pitch (withFilter (c.mode));
        ASSERT_TRUE (dryPreset.isValid() && wetPreset.isValid());

        for (int block : { 1, 64, 100, 4096 })
        {
            SCOPED_TRACE (juce::String (c.note) + " mode " + juce::String (c.mode) + " block " + juce::String (block));
            const auto dry = render (dryPreset, "dry.wav", block, {}, c.note);
            const auto wet = render (wetPreset, "wet.wav", block, {}, c.note);
            // The expected values are differences, and two silent renders also differ by 0 dB. The
            // dry tone therefore has to be above -30 dB before it is compared.
            ASSERT_GT (rmsDecibels (dry, 0.3, 0.4), -30.0);
            EXPECT_NEAR (rmsDecibels (wet, 0.3, 0.4) - rmsDecibels (dry, 0.3, 0.4), c.expectedDecibels, c.tolerance);
        }
    }
}

//==============================================================================
/** The node with a stored parameter value. */
juce::ValueTree withStoredValue (juce::ValueTree t, const char* id, double value)
{
    // getOrCreateChildWithName lets calls be nested to store several values: each one adds to the
    // same "Parameters" tree, also to one that the node already had, as when "Smoothing" joins the
    // gain node's "Gain". The tree passed in is changed itself and returned for the nesting.
    juce::ValueTree p ("Parameter");
    p.setProperty ("ID", id, nullptr);
    p.setProperty ("Value", value, nullptr);
    t.getOrCreateChildWithName ("Parameters", nullptr).appendChild (p, nullptr);
    return t;
}

/** The node with a stored property. */
juce::ValueTree withNodeProperty (juce::ValueTree t, const char* id, const juce::var& value)
{
    // Works like withStoredValue but under "Properties", so that a node can carry both: the
    // feedback receive has a stored "Feedback" parameter and an "AddToSignal" property.
    juce::ValueTree p ("Property");
    p.setProperty ("ID", id, nullptr);
    p.setProperty ("Value", value, nullptr);
    t.getOrCreateChildWithName ("Properties", nullptr).appendChild (p, nullptr);
    return t;
}

/** A matrix node routing source 0 to c0 and source 1 to c1 (-1: nowhere). */
juce::ValueTree matrixNode (const char* id, int c0, int c1)
{
    // Channel0 and Channel1 name the destination of each source: (0, -1) keeps the left side and
    // drops the right, (1, 0) swaps them. Both sends are switched off with -1. The tree is stored
    // as compressed text in the node's "EmbeddedData" property.
    juce::ValueTree r ("RoutingMatrix");
    r.setProperty ("NumSourceChannels", 2, nullptr);
    r.setProperty ("Channel0", c0, nullptr);
    r.setProperty ("Send0", -1, nullptr);
    r.setProperty ("Channel1", c1, nullptr);
    r.setProperty ("Send1", -1, nullptr);
    return withNodeProperty (node ("routing.matrix", id), "EmbeddedData", valueTreeToCompressedBase64 (r));
}

// The receive stands before the send it listens to, so a block hears what was sent in the block
// before. An impulse of 1 is sent on, comes back as 0.5 in the next block, is sent again and
// returns as 0.25, and so on: -6.02 dB a turn.
TEST_F (NetworkRender, AReceiveBeforeItsSendReturnsAnImpulseOncePerBlockHalfAsLoudEachTime)
{
    // An impulse at the first sample the effect renders: a ramp from 0, scaled
    // by a million and clipped (so 0, then 1 from the next sample on), turned into 1 - x.
    const auto impulse = { node ("math.clear", "clear"), withStoredValue (node ("core.ramp", "ramp"), "PeriodTime", 1000.0),
                           withStoredValue (node ("math.div", "d1"), "Value", 0.01), withStoredValue (node ("math.div", "d2"), "Value", 0.01),
                           withStoredValue (node ("math.div", "d3"), "Value", 0.01), withStoredValue (node ("math.clip", "clip"), "Value", 1.0),
                           withStoredValue (node ("math.sub", "sub"), "Value", 1.0), node ("math.abs", "abs") };

    auto root = node ("container.chain", "root", impulse);
    // A handle to the root's own list of children, not a copy: the two nodes appended to it come
    // after the impulse in the chain, the receive first.
    auto nodes = root.getChildWithName ("Nodes");
    nodes.appendChild (withNodeProperty (withStoredValue (node ("routing.receive", "rx"), "Feedback", 0.5), "AddToSignal", true), nullptr);
    nodes.appendChild (withNodeProperty (node ("routing.send", "tx"), "Connection", "rx"), nullptr);
    const auto preset = makePreset (networks ({ network ("dsp", root) }));

    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        const auto wav = render (preset, "feedback.wav", block, {}, "57:0.05:0.3:100");
        ASSERT_EQ (wav.channels, 2);

        std::vector<int> at;
        std::vector<float> level;

        // The first 12 samples on the left that are not exactly 0, which takes a signal that is
        // truly 0 between the echoes. Each of them has to be the same on the right.
        for (int i = 0; i < wav.frames() && at.size() < 12; ++i)
            if (wav.audio.getSample (0, i) != 0.0f)
            {
                at.push_back (i);
                level.push_back (wav.audio.getSample (0, i));
                EXPECT_EQ (wav.audio.getSample (1, i), wav.audio.getSample (0, i));
            }

        // One echo per block the effect renders: the host's block, cut by the
        // engine into blocks of at most 512 samples on multiples of 8.
        ASSERT_EQ (at.size(), 12u);
        juce::String spacing;

        for (size_t k = 1; k < at.size(); ++k)
        {
            const int gap = at[k] - at[k - 1];
            EXPECT_GE (gap, 1);
            // The gap between echoes is the length of a rendered block, which alignment to
            // multiples of 8 may lengthen a little: at most 9 samples for host blocks of 1, 72 for
            // 64, and 512 for 4096.
            EXPECT_LE (gap, juce::jmin (block + 8, 512)) << k;
            EXPECT_NEAR (juce::Decibels::gainToDecibels (level[k] / level[k - 1]), -6.02, 0.01) << k;
            spacing << gap << " ";
        }

        std::cout << "block " << block << ": echoes " << spacing << "samples apart, " << juce::Decibels::gainToDecibels (level[1] / level[0]) << " dB each\n";
    }
}

// All three networks first silence the right side, so the channels can be told apart; with the
// same sine on both sides a swap would go unnoticed. The left-only render is the reference for the
// other two.
TEST_F (NetworkRender, AMatrixSwapsTheChannelsAndMonoToStereoCopiesTheFirst)
{
    const auto leftOnly = makePreset (networks ({ network ("dsp", node ("container.chain", "root", { matrixNode ("left", 0, -1) })) }));
    const auto swapped = makePreset (networks ({ network ("dsp", node ("container.chain", "root", { matrixNode ("left", 0, -1), matrixNode ("swap", 1, 0) })) }));
    const auto spread = makePreset (networks ({ network ("dsp", node ("container.chain", "root", { matrixNode ("left", 0, -1), node ("core.mono2stereo", "m2s") })) }));

    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        const auto reference = render (leftOnly, "left.wav", block);
        const auto swap = render (swapped, "swapped.wav", block);
        const auto both = render (spread, "spread.wav", block);
        ASSERT_GT (reference.frames(), 1000);
        ASSERT_EQ (swap.frames(), reference.frames());
        ASSERT_EQ (both.frames(), reference.frames());
        EXPECT_GT (reference.audio.getMagnitude (0, 0, reference.frames()), 0.01f);
        // The routing has to be exact: a matrix that drops a source leaves zeros, not a quiet
        // rest.
        EXPECT_EQ (reference.audio.getMagnitude (1, 0, reference.frames()), 0.0f);

        int differing = 0;

        for (int i = 0; i < reference.frames(); ++i)
        {
            // Four conditions for each sample: after the swap the left is silent and the right has
            // the former left, and after the spread both sides have it. Any mismatch raises the
            // one count that is checked below.
            differing += swap.audio.getSample (0, i) != 0.0f ? 1 : 0;
            differing += swap.audio.getSample (1, i) != reference.audio.getSample (0, i) ? 1 : 0;
            differing += both.audio.getSample (0, i) != reference.audio.getSample (0, i) ? 1 : 0;
            differing += both.audio.getSample (1, i) != reference.audio.getSample (0, i) ? 1 : 0;
        }

        EXPECT_EQ (differing, 0);
    }
}

// The analysers sit after a gain of -6 dB, so the reference is the same network without them and
// not the dry sine. One stands directly in the chain and is tried with and without bypass, the
// other inside a frame container, which also has to hand the signal through.
TEST_F (NetworkRender, AnalysersPassTheSignalUnchangedBypassedOrNot)
{
    const auto withAnalysers = [] (bool bypassed)
    {
        auto fft = node ("analyse.fft", "fft");
        fft.setProperty ("Bypassed", bypassed, nullptr);
        return makePreset (networks ({ network ("dsp", node ("container.chain", "root", { gainNode (-6.0), fft,
            node ("container.frame2_block", "frames", { node ("analyse.oscilloscope", "scope") }) })) }));
    };

    const auto reference = makePreset (networks ({ network ("dsp", node ("container.chain", "root", { gainNode (-6.0) })) }));

    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        const auto dry = render (reference, "gain.wav", block);
        ASSERT_GT (dry.frames(), 1000);
        EXPECT_GT (dry.audio.getMagnitude (0, 0, dry.frames()), 0.01f);

        for (bool bypassed : { false, true })
        {
            // The render is made inside this check and sets lastRun, whose log the next check
            // reads; the order of the two can't be changed.
            EXPECT_EQ (numDiffering (render (withAnalysers (bypassed), "analysed.wav", block).audio, dry.audio), 0) << bypassed;

            // Every node was built: a restore leaving one out says why in the log.
            EXPECT_FALSE (juce::String (lastRun.err).contains ("Restoring")) << lastRun.err;
        }
    }
}

namespace synth_network
{

/** The root with a script synthesiser "Synth" (its default envelope, gain 1) whose voices run the network. */
juce::ValueTree makeSynthPreset (const juce::ValueTree& networkState)
{
    // Like makePreset, but the networks go into the state of a synthesiser, whose voices then make
    // the sound, and there is no interface script. A generator gain of 1 lets the tests read
    // levels without a further factor.
    FrontendProcessor builder;
    auto* root = builder.getMainSynthChain();
    auto* factory = root->getFactoryType();
    auto* synth = dynamic_cast<ModulatorSynth*> (factory->createProcessor (factory->getProcessorTypeIndex ("ScriptSynth"), "Synth"));

    if (synth == nullptr)
        return {};

    synth->ensureDefaultEnvelope();
    root->getHandler()->add (synth, nullptr);
    synth->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);

    auto preset = root->exportAsValueTree();
    preset.setProperty ("ID", "Synth Network Preset", nullptr);
    preset.setProperty ("Gain", 1.0, nullptr);

    juce::ValueTree synthState;
    orva::valuetree::forEach (preset, [&] (juce::ValueTree& t)
    {
        if (t.hasType ("Processor") && t["ID"].toString() == "Synth")
            synthState = t;

        return synthState.isValid();
    });

    if (! synthState.isValid())
        return {};

    // Copied for the same reason as in makePreset: the caller's tree keeps its networks and shares
    // no nodes with the preset.
    synthState.appendChild (networkState.getChildWithName ("Networks").createCopy(), nullptr);
    return preset;
}

/** An oscillator following the notes, in the given "Mode". */
juce::ValueTree midiOscillator (int mode)
{
    auto osc = node ("core.oscillator", "osc");
    juce::ValueTree parameters ("Parameters"), p ("Parameter"), properties ("Properties"), useMidi ("Property");
    p.setProperty ("ID", "Mode", nullptr);
    p.setProperty ("Value", mode, nullptr);
    parameters.appendChild (p, nullptr);
    useMidi.setProperty ("ID", "UseMidi", nullptr);
    useMidi.setProperty ("Value", true, nullptr);
    // "UseMidi" is the first and only property here. The 20 kHz case switches it off through child
    // 0 of "Properties", so another property may be added after it but not before.
    properties.appendChild (useMidi, nullptr);
    osc.appendChild (parameters, nullptr);
    osc.appendChild (properties, nullptr);
    return networks ({ network ("dsp", node ("container.chain", "root", { osc })) });
}

/** The frequency of the rising zero crossings of channel 0 between the two times. */
double crossingFrequency (const Wav& wav, double from, double to)
{
    // Finds each place where the signal passes from below 0 to 0 or above, and divides the number
    // of periods by the time from the first to the last. The loop reads the sample before i, so
    // the window has to start after sample 0.
    const auto* x = wav.audio.getReadPointer (0);
    double first = -1.0, last = -1.0;
    int count = 0;

    for (int i = (int) (from * rate); i < (int) (to * rate); ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // The crossing is placed between two samples by a straight line: from -0.25 to 0.75 it
            // lies a quarter of a sample after i - 1. Without that, each end would be off by up to
            // one sample and the tolerances of 0.01 Hz out of reach.
            const double at = (double) (i - 1) + (double) (-x[i - 1]) / (double) (x[i] - x[i - 1]);
            first = first < 0.0 ? at : first;
            last = at;
            ++count;
        }
    }

    // n crossings enclose n - 1 periods. Fewer than two crossings, as in silence, give 0, which no
    // expected pitch comes near.
    return count > 1 ? (double) (count - 1) / (last - first) * rate : 0.0;
}

} // namespace synth_network

// The voices run the network, so pitch, onset and channel are all decided by it. The first part
// renders a long note at several block sizes and measures the pitch closely; the second compares
// the first samples of the four oscillator modes.
TEST_F (NetworkRender, AScriptSynthsOscillatorPlaysTheNotesPitchInTheFirstChannelAtEveryBlockSize)
{
    using namespace synth_network;

    // Note 69 from 0.1 s for a second and a half: the sine at 440 Hz.
    for (int block : { 1, 64, 100, 4096 })
    {
        const auto wav = render (makeSynthPreset (midiOscillator (0)), "osc" + juce::String (block) + ".wav", block, {}, "69:0.1:1.5:127");
        ASSERT_EQ (wav.audio.getNumChannels(), 2);
        EXPECT_NEAR (crossingFrequency (wav, 0.3, 1.5), 440.0, 0.01) << block;
        EXPECT_GT (wav.audio.getMagnitude (0, (int) (0.3 * rate), (int) rate), 0.5f) << block;
        // The oscillator writes to the first channel alone. The second is required to be exactly 0
        // over the whole file, onset and end included.
        EXPECT_EQ (wav.audio.getMagnitude (1, 0, wav.audio.getNumSamples()), 0.0f) << block << ": the second channel is silent";
    }

    // The first sound of the note: the sine rises from 0, saw, triangle and square start at -1.
    for (int mode : { 0, 1, 2, 3 })
    {
        const auto wav = render (makeSynthPreset (midiOscillator (mode)), "mode" + juce::String (mode) + ".wav", 64, {}, "69:0.1:0.5:127");
        const auto* x = wav.audio.getReadPointer (0);
        int i = 0;

        // Finds the first sample that is not 0. The note starts at 0.1 s, sample 4410, and two
        // samples of leeway cover a sine whose first value is 0 and which becomes visible a sample
        // later.
        while (i < wav.audio.getNumSamples() && x[i] == 0.0f)
            ++i;

        ASSERT_LT (i, wav.audio.getNumSamples()) << mode << ": silent";
        EXPECT_NEAR (i, (int) (0.1 * rate), 2) << mode;
        EXPECT_EQ (x[i] > 0.0f, mode == 0) << mode << " begins at " << x[i];
        EXPECT_NEAR (crossingFrequency (wav, 0.2, 0.55), 440.0, 0.1) << mode;
    }
}

// A node that has its frequency from the stored state has to use it from the first block on,
// without waiting for a parameter change. Key 69 would play 440 Hz, so 441 Hz also proves that the
// sound is the node's and not the generator's.
TEST_F (NetworkRender, AnFmNodeRestoredWithItsFrequencySoundsAtOnce)
{
    // In the sine's effect, whose input it replaces: with "Modulator" 0 a full sine at
    // 441 Hz, a period of 100 samples, through the sine's gain of 0.5.
    auto fm = node ("core.fm", "fm");
    juce::ValueTree parameters ("Parameters"), p ("Parameter");
    p.setProperty ("ID", "Frequency", nullptr);
    p.setProperty ("Value", 441.0, nullptr);
    parameters.appendChild (p, nullptr);
    fm.appendChild (parameters, nullptr);

    for (int block : { 1, 64, 100, 4096 })
    {
        // makePreset copies the networks, and the trees built around fm in this statement are gone
        // when it ends. The same fm node can therefore be put into a new root on the next turn.
        const auto wav = render (makePreset (networks ({ network ("dsp", node ("container.chain", "root", { fm })) })),
                                 "fm" + juce::String (block) + ".wav", block, {}, "69:0.0:1.0:100");
        EXPECT_NEAR (synth_network::crossingFrequency (wav, 0.05, 0.9), 441.0, 0.01) << block;
        EXPECT_NEAR (wav.audio.getMagnitude (0, 0, (int) rate), 0.5f, 0.001f) << block;
    }
}

// The signal is the number of calls so far, halved by the sine's gain: a staircase with a step of
// 0.5 at each tick. 10 ms at 44.1 kHz are 441 samples, so the ticks must keep their distance
// across block borders and not be rounded to them.
TEST_F (NetworkRender, ATimersScriptCallbackStepsTheSignalEveryIntervalAtEveryBlockSize)
{
    // In the sine's effect, which it fills: the effect's counting function at every 10 ms tick,
    // through the sine's gain of 0.5.
    auto timer = node ("core.timer", "timer");
    juce::ValueTree parameters ("Parameters"), p ("Parameter"), properties ("Properties"), callback ("Property");
    p.setProperty ("ID", "Interval", nullptr);
    p.setProperty ("Value", 10.0, nullptr);
    parameters.appendChild (p, nullptr);
    callback.setProperty ("ID", "Callback", nullptr);
    callback.setProperty ("Value", "count", nullptr);
    properties.appendChild (callback, nullptr);
    timer.appendChild (parameters, nullptr);
    timer.appendChild (properties, nullptr);
    // The effect's script has to define count, because the node's "Callback" property refers to it
    // by name. The function ignores its argument and returns the running number of calls.
    const auto preset = makePreset (networks ({ network ("dsp", node ("container.chain", "root", { timer })) }),
                                    "reg calls = 0;\ninline function count(x) { calls = calls + 1; return calls; }");

    for (int block : { 1, 64, 100, 4096 })
    {
        const auto wav = render (preset, "timer" + juce::String (block) + ".wav", block, {}, "69:0.0:1.0:100");
        const auto* x = wav.audio.getReadPointer (0);
        std::vector<int> steps;

        // Notes each sample at which the value changes. The search ends at 0.9 s, before the note
        // does, so the release adds no changes of its own.
        for (int i = 1; i < (int) (0.9 * rate); ++i)
            if (x[i] != x[i - 1])
                steps.push_back (i);

        // 0.9 s hold about 90 ticks; 80 are asked for so that a timer that stops early, or never
        // starts, fails instead of leaving the loop below with nothing to check.
        ASSERT_GE (steps.size(), 80u) << block;

        for (size_t k = 1; k < steps.size(); ++k)
        {
            ASSERT_EQ (steps[k] - steps[k - 1], 441) << block << " at step " << k;
            ASSERT_FLOAT_EQ (x[steps[k]] - x[steps[k - 1]], 0.5f) << block << " at step " << k;
        }
    }
}

// An eighth at 120 bpm is half of a 500 ms quarter, 250 ms or 11025 samples. The timer stores no
// interval of its own, so steps at that distance can come from the tempo node alone. It stands
// before the timer in the chain.
TEST_F (NetworkRender, ATempoSyncSetsATimersIntervalToAnEighthAtTheHostsTempo)
{
    // "1/8" at the host's 120 bpm, unscaled into the timer's "Interval" (500 ms before): a tick every 250 ms.
    auto tempo = node ("core.tempo_sync", "tempo");
    juce::ValueTree tempoParameters ("Parameters"), index ("Parameter"), targets ("ModulationTargets"), target ("ModulationTarget");
    index.setProperty ("ID", "Tempo", nullptr);
    index.setProperty ("Value", 8.0, nullptr);
    tempoParameters.appendChild (index, nullptr);
    target.setProperty ("NodeId", "timer", nullptr);
    target.setProperty ("ParameterId", "Interval", nullptr);
    target.setProperty ("OpType", "SetValue", nullptr);
    target.setProperty ("Enabled", true, nullptr);
    target.setProperty ("MinValue", 0.0, nullptr);
    target.setProperty ("MaxValue", 2000.0, nullptr);
    targets.appendChild (target, nullptr);
    tempo.appendChild (tempoParameters, nullptr);
    tempo.appendChild (targets, nullptr);

    auto timer = node ("core.timer", "timer");
    juce::ValueTree properties ("Properties"), callback ("Property");
    callback.setProperty ("ID", "Callback", nullptr);
    callback.setProperty ("Value", "count", nullptr);
    properties.appendChild (callback, nullptr);
    timer.appendChild (properties, nullptr);

    const auto preset = makePreset (networks ({ network ("dsp", node ("container.chain", "root", { tempo, timer })) }),
                                    "reg calls = 0;\ninline function count(x) { calls = calls + 1; return calls; }");

    for (int block : { 64, 4096 })
    {
        const auto wav = render (preset, "tempo" + juce::String (block) + ".wav", block, {}, "69:0.0:2.2:100");
        const auto* x = wav.audio.getReadPointer (0);
        std::vector<int> steps;

        // 2.1 s have room for about 8 ticks, of which at least 6 have to appear. The distances
        // between ticks are checked, not the position of the first one.
        for (int i = 1; i < (int) (2.1 * rate); ++i)
            if (x[i] != x[i - 1])
                steps.push_back (i);

        ASSERT_GE (steps.size(), 6u) << block;

        for (size_t k = 1; k < steps.size(); ++k)
            EXPECT_EQ (steps[k] - steps[k - 1], 11025) << block << " at step " << k;
    }
}

// A tiny error in the phase step adds up with time: after a minute at 20 kHz the oscillator has
// run through 1.2 million periods, and a drift of little more than 0.0001 radians would break the
// limit below.
TEST_F (NetworkRender, AScriptSynthsSineAtTwentyKilohertzStaysOnItsReferenceAfterAMinute)
{
    using namespace synth_network;

    // "UseMidi" off: the stored 20 kHz, whatever the note. The voice starts at 0 (the sine's first sample is 0).
    auto tree = midiOscillator (0);
    orva::valuetree::forEach (tree, [] (juce::ValueTree& t)
    {
        if (t.hasType ("Node") && t["ID"].toString() == "osc")
        {
            // Child 0 of "Properties" is "UseMidi", as midiOscillator builds it. The tree is
            // changed in place, and makeSynthPreset copies it afterwards with the new frequency.
            t.getChildWithName ("Properties").getChild (0).setProperty ("Value", false, nullptr);
            juce::ValueTree f ("Parameter");
            f.setProperty ("ID", "Frequency", nullptr);
            f.setProperty ("Value", 20000.0, nullptr);
            t.getChildWithName ("Parameters").appendChild (f, nullptr);
            return true;
        }

        return false;
    });

    const auto wav = render (makeSynthPreset (tree), "minute.wav", 4096, {}, "60:0.0:61.0:127");
    ASSERT_GT (wav.audio.getNumSamples(), (int) (60.5 * rate));
    const auto* x = wav.audio.getReadPointer (0);
    int start = 0;

    // Stops at the sample before the first one that is not 0, which is where the sine's phase was
    // 0. The reference is counted from there; taking the first audible sample instead would shift
    // it by almost half a period. The bound of 1000 ends the search in a silent file.
    while (start < 1000 && x[start + 1] == 0.0f)
        ++start;

    // The level the envelope holds, then the last 1000 samples of the minute against the reference.
    const int from = (int) (60.0 * rate);
    // The peak of the last second before the minute stands for the envelope's level. 20000 / 44100
    // is 200 / 441, so the phases repeat after 441 samples and one of them lies within 0.004
    // radians of the sine's top. The level is thus too low by under 0.00001, small against the
    // limit.
    const float level = wav.audio.getMagnitude (0, from - 44100, 44100);
    ASSERT_GT (level, 0.5f);
    double error = 0.0;

    for (int n = from; n < from + 1000; ++n)
        error = juce::jmax (error, std::abs ((double) x[n] / (double) level
                                             - std::sin (juce::MathConstants<double>::twoPi * 20000.0 * (double) (n - start) / rate)));

    EXPECT_LT (error, 1.0e-4) << "voice from sample " << start << ", level " << level;
}

// The voice's note reaches the oscillator as a modulation and not through "UseMidi". On a range of
// 12700 Hz each note number is worth 100 Hz: 69 / 127 * 12700 = 6900. Two notes show that the
// value follows the key and is not a constant.
TEST_F (NetworkRender, AMidiSourcesNoteNumberTunesTheVoicesOscillator)
{
    // "NoteNumber" into the oscillator's "Frequency" over 0 .. 12700 Hz: note 69 plays 6900 Hz, note 40 4000 Hz.
    auto midi = node ("core.midi", "midi");
    juce::ValueTree parameters ("Parameters"), mode ("Parameter"), targets ("ModulationTargets"), target ("ModulationTarget");
    mode.setProperty ("ID", "Mode", nullptr);
    mode.setProperty ("Value", 2.0, nullptr);
    parameters.appendChild (mode, nullptr);
    target.setProperty ("NodeId", "osc", nullptr);
    target.setProperty ("ParameterId", "Frequency", nullptr);
    target.setProperty ("OpType", "SetValue", nullptr);
    target.setProperty ("Enabled", true, nullptr);
    target.setProperty ("MinValue", 0.0, nullptr);
    target.setProperty ("MaxValue", 12700.0, nullptr);
    target.setProperty ("SkewFactor", 1.0, nullptr);
    targets.appendChild (target, nullptr);
    midi.appendChild (parameters, nullptr);
    midi.appendChild (targets, nullptr);

    // The source comes before the oscillator in the chain, and its target names the oscillator by
    // the id "osc" given here.
    const auto preset = synth_network::makeSynthPreset (networks ({ network ("dsp", node ("container.chain", "root", { midi, node ("core.oscillator", "osc") })) }));

    for (int block : { 64, 4096 })
    {
        const auto first = render (preset, "midi69_" + juce::String (block) + ".wav", block, {}, "69:0.0:0.6:100");
        EXPECT_NEAR (synth_network::crossingFrequency (first, 0.1, 0.5), 6900.0, 0.1) << block;
        const auto second = render (preset, "midi40_" + juce::String (block) + ".wav", block, {}, "40:0.0:0.6:100");
        EXPECT_NEAR (synth_network::crossingFrequency (second, 0.1, 0.5), 4000.0, 0.1) << block;
    }
}

//==============================================================================
/** The pre-built network of the path as the root's only child, with stored parameter values. */
juce::ValueTree metaNetwork (const juce::String& path, std::initializer_list<std::pair<const char*, double>> values)
{
    // An empty list stores no values at all, so the node plays with its own defaults; the cases
    // that check the resting state are built that way.
    auto meta = node (path, "meta");
    juce::ValueTree parameters ("Parameters");

    for (const auto& v : values)
    {
        juce::ValueTree p ("Parameter");
        p.setProperty ("ID", v.first, nullptr);
        p.setProperty ("Value", v.second, nullptr);
        parameters.appendChild (p, nullptr);
    }

    meta.appendChild (parameters, nullptr);
    return networks ({ network ("dsp", node ("container.chain", "root", { meta })) });
}

/** RMS in dB of one channel over 10 ms windows from a start on. */
std::vector<double> windowLevels (const Wav& wav, int channel, double from, double seconds, double sampleRate = rate)
{
    // Only whole windows count: 2 s at 44.1 kHz give 200 windows of 441 samples, and at 48 kHz 200
    // of 480. The index of a window is therefore its time in hundredths of a second whatever the
    // rate.
    std::vector<double> levels;
    const int window = (int) (sampleRate / 100.0);

    for (int start = (int) (from * sampleRate); start + window <= (int) ((from + seconds) * sampleRate); start += window)
        levels.push_back (juce::Decibels::gainToDecibels ((double) wav.audio.getRMSLevel (channel, start, window), -300.0));

    return levels;
}

/** The rate of the left side rising above the right, from 10 ms windows over 0.5 .. 2.5 s; 0 with fewer than 9 such crossings. */
double sideSwingRate (const Wav& wav, double sampleRate = rate)
{
    // Counts where the left side turns from quieter to louder than the right. About 14 such turns
    // fit into 2 s at 7.27 Hz; 13 periods last 1.79 s, and being one window off changes the result
    // by 0.6 %, inside the 2 % that the tremolo case allows.
    const auto left = windowLevels (wav, 0, 0.5, 2.0, sampleRate), right = windowLevels (wav, 1, 0.5, 2.0, sampleRate);
    int crossings = 0, first = -1, last = -1;

    for (size_t i = 1; i < left.size(); ++i)
    {
        if (left[i - 1] - right[i - 1] < 0.0 && left[i] - right[i] >= 0.0)
        {
            first = first < 0 ? (int) i : first;
            last = (int) i;
            ++crossings;
        }
    }

    return crossings > 8 ? (crossings - 1) / ((last - first) * 0.01) : 0.0;
}

// Two tones, one inside the narrowed band and one above it, are each compared with their own dry
// render. At the defaults both may change by 0.3 dB at most, so the filters are open there.
TEST_F (NetworkRender, WidthBandpassPassesAtItsDefaultsAndNarrowsToItsBand)
{
    const auto dryPreset = makePreset ({});
    const auto open = makePreset (metaNetwork ("meta.width_bandpass", {}));
    const auto band = makePreset (metaNetwork ("meta.width_bandpass", { { "Frequency", 10000.0 }, { "Width", 0.58 } }));
    ASSERT_TRUE (dryPreset.isValid() && open.isValid() && band.isValid());

    // 220 Hz lies inside 93 .. 1339 Hz, 3520 Hz well above it.
    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        const auto dryLow = render (dryPreset, "dry_low.wav", block, {}, "57:0.0:1.0:100");
        const auto dryHigh = render (dryPreset, "dry_high.wav", block, {}, "105:0.0:1.0:100");
        EXPECT_NEAR (rmsDecibels (render (open, "open_low.wav", block, {}, "57:0.0:1.0:100"), 0.3, 0.5), rmsDecibels (dryLow, 0.3, 0.5), 0.3);
        EXPECT_NEAR (rmsDecibels (render (open, "open_high.wav", block, {}, "105:0.0:1.0:100"), 0.3, 0.5), rmsDecibels (dryHigh, 0.3, 0.5), 0.3);
        // The tone inside the band may lose up to 3 dB, since a band this narrow already weakens
        // it; the one above must fall by more than 12 dB.
        EXPECT_NEAR (rmsDecibels (render (band, "band_low.wav", block, {}, "57:0.0:1.0:100"), 0.3, 0.5), rmsDecibels (dryLow, 0.3, 0.5), 3.0);
        EXPECT_LT (rmsDecibels (render (band, "band_high.wav", block, {}, "105:0.0:1.0:100"), 0.3, 0.5), rmsDecibels (dryHigh, 0.3, 0.5) - 12.0);
    }
}

// At rest the effect is a constant gain of 0.9898, about -0.09 dB. With both amounts at 1 the
// sides swing against each other, and sideSwingRate measures how often they change places.
// Measuring starts at 0.5 s, when the start of the note is over.
TEST_F (NetworkRender, TremoloSettlesAtItsLevelAndSwingsTheSidesAgainstEachOther)
{
    const auto dryPreset = makePreset ({});
    const auto rest = makePreset (metaNetwork ("meta.tremolo", {}));
    const auto both = makePreset (metaNetwork ("meta.tremolo", { { "Stereo Amount", 1.0 }, { "Mono Amount", 1.0 } }));
    ASSERT_TRUE (dryPreset.isValid() && rest.isValid() && both.isValid());

    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        const auto dry = render (dryPreset, "dry.wav", block, {}, "57:0.0:3.0:100");
        const auto atRest = render (rest, "rest.wav", block, {}, "57:0.0:3.0:100");
        EXPECT_NEAR (rmsDecibels (atRest, 0.5, 2.0) - rmsDecibels (dry, 0.5, 2.0), juce::Decibels::gainToDecibels (0.9898), 0.02);

        // No window of the swing falls silent, also at one sample per host block.
        const auto swing = render (both, "both.wav", block, {}, "57:0.0:3.0:100");
        const auto left = windowLevels (swing, 0, 0.5, 2.0);
        EXPECT_NEAR (sideSwingRate (swing), 7.27, 7.27 * 0.02);
        EXPECT_GT (*std::min_element (left.begin(), left.end()), rmsDecibels (dry, 0.5, 2.0) - 40.0);
        // The loudest and the quietest 10 ms window of the left side have to lie more than 6 dB
        // apart, so that a rate can't be read from a swing too small to hear.
        EXPECT_GT (*std::max_element (left.begin(), left.end()) - *std::min_element (left.begin(), left.end()), 6.0);
    }

    // The rate follows the sample rate.
    const auto at48 = render (both, "both48.wav", 64, { "--rate", "48000" }, "57:0.0:3.0:100");
    EXPECT_NEAR (sideSwingRate (at48, 48000.0), 7.27, 7.27 * 0.02);
}

// Compares the first 10 ms of the note with its held part, each against the dry render. An effect
// that simply made everything louder would raise both alike, which the last check rules out by
// asking for 1 dB more at the onset.
TEST_F (NetworkRender, TransientDesignerPassesAtZeroAndLiftsTheOnsetAtOne)
{
    const auto dryPreset = makePreset ({});
    const auto neutral = makePreset (metaNetwork ("meta.transient_designer", { { "Transients", 0.0 } }));
    const auto lifted = makePreset (metaNetwork ("meta.transient_designer", { { "Transients", 1.0 } }));
    ASSERT_TRUE (dryPreset.isValid() && neutral.isValid() && lifted.isValid());

    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        const auto dry = render (dryPreset, "dry.wav", block, {}, "69:0.1:1.5:100");
        const auto passed = render (neutral, "neutral.wav", block, {}, "69:0.1:1.5:100");
        const auto up = render (lifted, "lifted.wav", block, {}, "69:0.1:1.5:100");

        // At 0 the note sounds as it was; at 1 its first 10 ms are louder, by less than 18 dB, and the held tone
        // nearly not (the followers' ripple on a 440 Hz tone leaves it under 1 dB up).
        EXPECT_NEAR (rmsDecibels (passed, 0.1, 1.0), rmsDecibels (dry, 0.1, 1.0), 0.05);
        const double onset = rmsDecibels (up, 0.1, 0.01) - rmsDecibels (dry, 0.1, 0.01);
        EXPECT_GT (onset, 2.0);
        EXPECT_LT (onset, 18.0);
        EXPECT_NEAR (rmsDecibels (up, 1.2, 0.3), rmsDecibels (dry, 1.2, 0.3), 1.0);
        EXPECT_GT (onset, rmsDecibels (up, 1.2, 0.3) - rmsDecibels (dry, 1.2, 0.3) + 1.0);
    }
}

// Turns the effect into something that can be read sample by sample: a single impulse goes in, so
// the positions of the echoes are delays, and the sizes of the bursts show what filter and
// feedback did. Four sixteenths at 120 BPM are 4 * 125 ms = 500 ms, or 22050 samples.
TEST_F (NetworkRender, FilterDelayEchoesAnImpulseOnTheTempoThroughItsBandPass)
{
    // An impulse where the effect starts, 4410 samples of silence, then the delay (120 BPM: four sixteenths, 500 ms).
    const auto impulseDelayed = [] (std::initializer_list<std::pair<const char*, double>> values)
    {
        auto meta = node ("meta.filter_delay", "meta");
        juce::ValueTree parameters ("Parameters");

        for (const auto& v : values)
        {
            juce::ValueTree p ("Parameter");
            p.setProperty ("ID", v.first, nullptr);
            p.setProperty ("Value", v.second, nullptr);
            parameters.appendChild (p, nullptr);
        }

        meta.appendChild (parameters, nullptr);
        return networks ({ network ("dsp", node ("container.chain", "root",
            { node ("math.clear", "clear"), withStoredValue (node ("core.ramp", "ramp"), "PeriodTime", 1000.0),
              withStoredValue (node ("math.div", "d1"), "Value", 0.01), withStoredValue (node ("math.div", "d2"), "Value", 0.01),
              withStoredValue (node ("math.div", "d3"), "Value", 0.01), withStoredValue (node ("math.clip", "clip"), "Value", 1.0),
              withStoredValue (node ("math.sub", "sub"), "Value", 1.0), node ("math.abs", "abs"),
              withStoredValue (node ("core.fix_delay", "silence"), "DelayTime", 100.0), meta })) });
    };

    const auto plainPreset = makePreset (networks ({ network ("dsp", node ("container.chain", "root",
        { node ("math.clear", "clear"), withStoredValue (node ("core.ramp", "ramp"), "PeriodTime", 1000.0),
          withStoredValue (node ("math.div", "d1"), "Value", 0.01), withStoredValue (node ("math.div", "d2"), "Value", 0.01),
          withStoredValue (node ("math.div", "d3"), "Value", 0.01), withStoredValue (node ("math.clip", "clip"), "Value", 1.0),
          withStoredValue (node ("math.sub", "sub"), "Value", 1.0), node ("math.abs", "abs") })) }));
    const auto echoes = makePreset (impulseDelayed ({}));
    // The same effect without feedback. The first echo is equal in both, so the first sample at
    // which the two renders part is where the fed-back echo begins, even if the first burst is
    // still ringing.
    const auto once = makePreset (impulseDelayed ({ { "Feedback", 0.0 } }));
    ASSERT_TRUE (plainPreset.isValid() && echoes.isValid() && once.isValid());

    const juce::String notes ("57:0.05:1.4:100");

    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        const auto plain = render (plainPreset, "impulse.wav", block, {}, notes);
        int start = 0;

        // The plain render tells where the effect starts and how high the impulse is in the file.
        // All positions and levels below are relative to these two, because the start depends on
        // how the host block is cut.
        while (start < plain.frames() && plain.audio.getSample (0, start) == 0.0f)
            ++start;

        ASSERT_LT (start, plain.frames());
        const float level = plain.audio.getSample (0, start);
        const int at = start + 4410;

        const auto wet = render (echoes, "filter_delay.wav", block, {}, notes);
        const auto single = render (once, "filter_delay_once.wav", block, {}, notes);
        // Both echoes and 2000 samples of the second have to be inside the file before they are
        // measured.
        ASSERT_GT (wet.frames(), at + 44101 + 2000);

        for (int c = 0; c < 2; ++c)
        {
            SCOPED_TRACE (c);
            int first = 0, differs = 0;

            while (first < wet.frames() && wet.audio.getSample (c, first) == 0.0f)
                ++first;

            while (differs < wet.frames() && wet.audio.getSample (c, differs) == single.audio.getSample (c, differs))
                ++differs;

            // Silence until the echo, a band-passed burst (not the impulse), the fed-back one a frame after twice the time.
            EXPECT_EQ (first - at, 22050);
            // Relative to the impulse. A burst between 0.01 and 0.5 has passed the band pass,
            // which spreads the impulse out; a bare copy would have a peak of 1.
            const float burst = wet.audio.getMagnitude (c, at + 22050, 2000) / level;
            EXPECT_GT (burst, 0.01f);
            EXPECT_LT (burst, 0.5f);
            EXPECT_EQ (differs - at, 44101);
            // burst is a ratio, so it is multiplied by level again to compare it with raw samples:
            // the second echo keeps more than a tenth of the first one's peak.
            EXPECT_GT (wet.audio.getMagnitude (c, at + 44101, 2000), 0.1f * burst * level);
        }
    }
}

//==============================================================================
namespace dynamics_network
{

/** The largest magnitude of both channels from a time on, for a while, in dB. */
double peakDecibels (const Wav& wav, double rate, double from, double seconds)
{
    // Takes the louder side, as a threshold works on peaks; rmsDecibels would read a sine about 3
    // dB lower. The rate is a parameter and hides the constant of the same name.
    const auto start = (int) (from * rate), length = (int) (seconds * rate);
    return juce::Decibels::gainToDecibels ((double) juce::jmax (wav.audio.getMagnitude (0, start, length), wav.audio.getMagnitude (1, start, length)), -300.0);
}

/** A modulation target of the node's tree on a parameter (0 .. 1, linear). */
juce::ValueTree modulating (juce::ValueTree source, const char* nodeId, const char* parameterId)
{
    // Adds to the node passed in, which is shared with whoever holds another handle to it. With a
    // range of 0 to 1 and a skew of 1 the modulation arrives at the target unscaled.
    juce::ValueTree targets ("ModulationTargets"), target ("ModulationTarget");
    target.setProperty ("NodeId", nodeId, nullptr);
    target.setProperty ("ParameterId", parameterId, nullptr);
    target.setProperty ("OpType", "SetValue", nullptr);
    target.setProperty ("Enabled", true, nullptr);
    target.setProperty ("MinValue", 0.0, nullptr);
    target.setProperty ("MaxValue", 1.0, nullptr);
    target.setProperty ("SkewFactor", 1.0, nullptr);
    targets.appendChild (target, nullptr);
    source.appendChild (targets, nullptr);
    return source;
}

/** The preset's sine at full gain: the generator's gain comes after its
    effects, so the output's level is the level the network sees. */
juce::ValueTree atFullGain (juce::ValueTree preset)
{
    orva::valuetree::forEach (preset, [] (juce::ValueTree& t)
    {
        if (t.hasType ("Processor") && t["ID"].toString() == "Sine")
        {
            t.setProperty ("Gain", 1.0, nullptr);
            return true;
        }

        return false;
    });

    return preset;
}

} // namespace dynamics_network

// The sine's peak is 12 dB above the threshold. At 4:1 a quarter of that remains, 3 dB, so the
// level drops from -8 to -17 dB, a reduction of 9 dB. The second preset makes the modulation the
// compressor sends audible as a further factor.
TEST_F (NetworkRender, ACompressorTakesNineDecibelsOffASineTwelveAboveItsThresholdAndSendsTheReduction)
{
    using namespace dynamics_network;

    // One held 1 kHz note, brought to a peak of -8 dB by a gain node before
    // the compressor (-20 dB, 4:1). Attack 0 and the longest release make
    // the envelope hold the sine's peak, 12 dB over the threshold.
    const juce::String note = "69:0.05:1.5:100";
    const auto dry = render (atFullGain (atOneKilohertz (makePreset ({}))), "dry.wav", 64, {}, note);
    // How far the gain node must lower the dry tone to reach a peak of -8 dB. A value above 0
    // would mean that the dry tone is already quieter than that, and the test ends there.
    const double toMinus8 = -8.0 - peakDecibels (dry, rate, 0.6, 0.5);
    ASSERT_LE (toMinus8, 0.0);
    ASSERT_GE (toMinus8, -40.0);

    const auto comp = withStoredValue (withStoredValue (withStoredValue (withStoredValue (node ("dynamics.comp", "comp"), "Threshhold", -20.0),
                                                                         "Ratio", 4.0), "Attack", 0.0), "Release", 250.0);
    const auto level = withStoredValue (gainNode (toMinus8), "Smoothing", 0.0);
    // makePreset copies the networks, so this preset is fixed before modulating() adds a target to
    // the shared comp tree further down. In the other order both presets would carry the
    // modulation target.
    const auto compressed = atFullGain (atOneKilohertz (makePreset (networks ({ network ("dsp", node ("container.chain", "root", { level, comp })) }))));

    // Its gain reduction drives a multiplier after it: the level falls once more by 1 - gain.
    const auto withReduction = atFullGain (atOneKilohertz (makePreset (networks ({ network ("dsp", node ("container.chain", "root", {
        level, modulating (comp, "mul", "Value"), withStoredValue (node ("math.mul", "mul"), "Value", 1.0) })) }))));

    const double dryRms = rmsDecibels (dry, 0.6, 0.5);
    // -9 dB as a factor is 0.355, so the modulation sent is expected to be 1 - 0.355 = 0.645.
    const double expectedGain = juce::Decibels::decibelsToGain (-9.0);

    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        const auto wet = render (compressed, "comp.wav", block, {}, note);
        // Dry level and gain node are both taken off, which leaves what the compressor did. RMS
        // serves as well as the peak here, since a steady sine keeps its shape.
        const double gain = rmsDecibels (wet, 0.6, 0.5) - dryRms - toMinus8;
        EXPECT_NEAR (gain, -9.0, 0.05);

        const auto reduced = render (withReduction, "reduction.wav", block, {}, note);
        // The multiplier stands after the compressor, so dividing its output by the compressed
        // level gives the value it was set to.
        const double sent = juce::Decibels::decibelsToGain (rmsDecibels (reduced, 0.6, 0.5) - rmsDecibels (wet, 0.6, 0.5));
        EXPECT_NEAR (sent, 1.0 - expectedGain, 0.01) << "the modulation is 1 - gain";
        std::cout << "block " << block << ": " << gain << " dB, modulation " << sent << "\n";
    }
}

TEST_F (NetworkRender, ALimiterDelaysByItsAttackAtTheRenderedRate)
{
    using namespace dynamics_network;

    // Below the threshold the limiter's gain is 1: its output is its input
    // delayed by the look-ahead, the attack in samples at the rate it was
    // prepared for (at most 4095), sample for sample.
    struct Case { double attack, sampleRate; int delay; };
    // 50 ms are 2205 samples at 44.1 kHz. At 96 kHz they would be 4800, so the limit of 4095
    // applies, and an attack of 0 gives no delay at all.
    const Case cases[] = { { 50.0, 44100.0, 2205 }, { 50.0, 96000.0, 4095 }, { 0.0, 44100.0, 0 } };
    const juce::String note = "69:0.05:0.6:100";

    for (const auto& c : cases)
    {
        const juce::StringArray at { "--rate", juce::String (c.sampleRate) };
        // One dry render with blocks of 64 serves all block sizes of the case, so the wet renders
        // must also start their note at the same sample whatever the host's block is.
        const auto dry = render (atOneKilohertz (makePreset ({})), "dry.wav", 64, at, note);
        ASSERT_GT (dry.audio.getMagnitude (0, 0, dry.frames()), 0.1f);
        ASSERT_LT (dry.audio.getMagnitude (0, 0, dry.frames()), 1.0f) << "below the threshold";
        const auto limiter = withStoredValue (node ("dynamics.limiter", "limiter"), "Attack", c.attack);
        const auto preset = atOneKilohertz (makePreset (networks ({ network ("dsp", node ("container.chain", "root", { limiter })) })));

        // The first case alone runs at all four block sizes; the other two ask how the delay is
        // worked out from attack and rate, which one size answers.
        for (int block : c.delay == 2205 ? std::vector<int> { 1, 64, 100, 4096 } : std::vector<int> { 64 })
        {
            SCOPED_TRACE (juce::String (c.attack) + " ms at " + juce::String (c.sampleRate) + ", block " + juce::String (block));
            const auto wet = render (preset, "limited.wav", block, at, note);
            ASSERT_EQ (wet.frames(), dry.frames());

            int differing = 0;

            for (int ch = 0; ch < 2; ++ch)
            {
                // The first samples, as many as the delay, come from the empty look-ahead buffer
                // and must be exactly 0. From there on each sample is the dry one c.delay samples
                // earlier.
                for (int i = 0; i < c.delay; ++i)
                    differing += wet.audio.getSample (ch, i) != 0.0f ? 1 : 0;

                for (int i = c.delay; i < wet.frames(); ++i)
                    differing += wet.audio.getSample (ch, i) != dry.audio.getSample (ch, i - c.delay) ? 1 : 0;
            }

            EXPECT_EQ (differing, 0);
        }
    }
}


TEST_F (NetworkRender, AFixedDelayAndAHaasNodeDelayAnImpulseAtEveryBlockSize)
{
    // The impulse at the first sample the effect renders (as the feedback case makes it).
    const auto impulseThen = [] (juce::ValueTree effect)
    {
        // The effect under test stands last, so it gets the finished impulse. The other nodes are
        // made anew for each preset.
        return node ("container.chain", "root",
                     { node ("math.clear", "clear"), withStoredValue (node ("core.ramp", "ramp"), "PeriodTime", 1000.0),
                       withStoredValue (node ("math.div", "d1"), "Value", 0.01), withStoredValue (node ("math.div", "d2"), "Value", 0.01),
                       withStoredValue (node ("math.div", "d3"), "Value", 0.01), withStoredValue (node ("math.clip", "clip"), "Value", 1.0),
                       withStoredValue (node ("math.sub", "sub"), "Value", 1.0), node ("math.abs", "abs"), effect });
    };

    // Without a stored value the multiplier is expected to leave the impulse as it is. It takes
    // the place of the effect, so that all three chains have the same number of nodes.
    const auto dry = makePreset (networks ({ network ("dsp", impulseThen (node ("math.mul", "same"))) }));
    const auto delay = makePreset (networks ({ network ("dsp", impulseThen (withStoredValue (node ("core.fix_delay", "delay"), "DelayTime", 100.0))) }));
    // By the results expected below, "Position" 0.5 delays the left side by 441 samples, 10 ms,
    // and leaves the right one where it was.
    const auto haas = makePreset (networks ({ network ("dsp", impulseThen (withStoredValue (node ("fx.haas", "haas"), "Position", 0.5))) }));
    ASSERT_TRUE (dry.isValid() && delay.isValid() && haas.isValid());

    /** The samples of each channel that are not 0, as "index:level" from the start on, in units of the level there. */
    const auto heard = [] (const Wav& wav, int start, float level)
    {
        // Writes each sample that is not 0 as text, so that one comparison covers position, level
        // and the absence of anything else: "4410:1 " means a single impulse at full level 100 ms
        // after the start. A failure prints what was heard instead.
        std::array<juce::String, 2> s;

        for (int c = 0; c < 2; ++c)
            for (int i = start; i < wav.frames(); ++i)
                if (wav.audio.getSample (c, i) != 0.0f)
                    s[(size_t) c] << (i - start) << ":" << wav.audio.getSample (c, i) / level << " ";

        return s;
    };

    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        const auto plain = render (dry, "impulse.wav", block, {}, "57:0.05:0.3:100");
        int start = 0;

        while (start < plain.frames() && plain.audio.getSample (0, start) == 0.0f)
            ++start;

        ASSERT_LT (start, plain.frames());
        const float level = plain.audio.getSample (0, start);
        ASSERT_EQ (heard (plain, start, level)[1], "0:1 ") << "one impulse where the effect starts";

        const auto delayed = heard (render (delay, "fix_delay.wav", block, {}, "57:0.05:0.3:100"), start, level);
        EXPECT_EQ (delayed[0], "4410:1 ");
        EXPECT_EQ (delayed[1], "4410:1 ");

        const auto wide = heard (render (haas, "haas.wav", block, {}, "57:0.05:0.3:100"), start, level);
        EXPECT_EQ (wide[0], "441:1 ");
        EXPECT_EQ (wide[1], "0:1 ");
    }
}

namespace code_node
{

/** An oscillator following the notes, then a 256-voice code node with its
    stored "Gain" parameter (the code halves and scales by it). */
juce::ValueTree oscillatorAndCode (bool withCode)
{
    // Walks from the carrier to the first network, its root and the root's first node, which is
    // the oscillator as midiOscillator builds it. The copy frees it from that tree, so it can get
    // a new parent.
    auto osc = synth_network::midiOscillator (0).getChildWithName ("Networks").getChild (0).getChild (0).getChildWithName ("Nodes").getChild (0).createCopy();

    auto jit = node ("core.jit", "jit");
    juce::ValueTree properties ("Properties"), code ("Property"), parameters ("Parameters"), gain ("Parameter");
    // The parameter "Gain" is handed to the code's setGain. With the stored 0.25 the code gives
    // 0.5 * 0.25 = 0.125 of its input, while its initial g of 1 would give a half, so a value that
    // was not restored is heard.
    code.setProperty ("ID", "Code", nullptr);
    code.setProperty ("Value", "double g = 1.0;\nvoid setGain(double v) { g = v; }\n"
                               "float processSample(float input) { return input * 0.5f * (float)g; }\n", nullptr);
    properties.appendChild (code, nullptr);
    gain.setProperty ("ID", "Gain", nullptr);
    gain.setProperty ("MinValue", 0.0, nullptr);
    gain.setProperty ("MaxValue", 1.0, nullptr);
    gain.setProperty ("Value", 0.25, nullptr);
    parameters.appendChild (gain, nullptr);
    jit.appendChild (properties, nullptr);
    jit.appendChild (parameters, nullptr);

    auto root = withCode ? node ("container.chain", "root", { osc, jit }) : node ("container.chain", "root", { osc });
    return networks ({ network ("dsp", root) });
}

} // namespace code_node

// A restored 256-voice code node runs its code with its stored "Gain" in
// every voice of a script synth's eight held notes: an eighth of the
// oscillator, sample for sample.
TEST_F (NetworkRender, ARestoredVoiceCodeNodeScalesEveryNoteOfAScriptSynthByItsStoredGain)
{
    using namespace code_node;
    // The notes start 50 ms apart from 0.05 s on and all end at 0.95 s, so that from 0.4 s the
    // eight voices sound together.
    const juce::String notes = "60:0.05:0.9:100,62:0.1:0.85:100,64:0.15:0.8:100,65:0.2:0.75:100,"
                               "67:0.25:0.7:100,69:0.3:0.65:100,71:0.35:0.6:100,72:0.4:0.55:100";

    for (int block : { 1, 64, 100, 4096 })
    {
        const auto reference = render (synth_network::makeSynthPreset (oscillatorAndCode (false)), "osc.wav", block, {}, notes);
        const auto coded = render (synth_network::makeSynthPreset (oscillatorAndCode (true)), "code.wav", block, {}, notes);
        EXPECT_FALSE (juce::String (lastRun.err).contains ("Restoring")) << lastRun.err;

        ASSERT_EQ (coded.audio.getNumSamples(), reference.audio.getNumSamples());
        // An eighth is a power of two, so scaling changes the exponent of a float and not its
        // digits. Scaling each voice before they are added therefore gives the same sum as scaling
        // the mix, and the comparison can be exact.
        auto eighth = reference.audio;
        eighth.applyGain (0.125f);
        EXPECT_GT (reference.audio.getMagnitude (0, 0, reference.frames()), 0.01f);
        EXPECT_EQ (numDiffering (coded.audio, eighth), 0) << block;

        // Every note adds its voice: the level grows with each onset.
        float previous = 0.0f;

        for (int k = 0; k < 8; ++k)
        {
            // Each window lies between two onsets: for k = 0 it runs from 0.07 to 0.10 s, after
            // the first note at 0.05 s and up to the second.
            const int from = (int) ((0.07 + 0.05 * k) * rate);
            const float level = coded.audio.getRMSLevel (0, from, (int) (0.03 * rate));
            EXPECT_GT (level, previous) << block << ": note " << k;
            previous = level;
        }
    }
}

//==============================================================================
TEST_F (NetworkRender, AnExpressionNodeRendersItsFormulaAndPassesCodeThatDoesNotCompile)
{
    const auto withCode = [] (const char* code)
    {
        return makePreset (networks ({ network ("dsp", node ("container.chain", "root", {
            withNodeProperty (node ("core.simple_jit", "expr"), "Code", code) })) }));
    };

    const auto dryPreset = makePreset ({});

    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        const auto dry = render (dryPreset, "dry.wav", block);
        ASSERT_GT (dry.audio.getMagnitude (0, 0, dry.frames()), 0.01f);

        for (const char* code : { "input", "input *", "0;} double f(){" })
        {
            EXPECT_EQ (numDiffering (render (withCode (code), "same.wav", block).audio, dry.audio), 0) << code;
            EXPECT_FALSE (juce::String (lastRun.err).contains ("Restoring")) << lastRun.err;
        }

        // Halving is exact in floating point, so the render of "input * 0.5" can be compared bit
        // for bit.
        auto halved = dry.audio;
        halved.applyGain (0.5f);
        EXPECT_EQ (numDiffering (render (withCode ("input * 0.5"), "halved.wav", block).audio, halved), 0);
    }
}


//==============================================================================
// A code node in the master effect's chain runs its compiled code: half the
// dry render exactly; an int division by a parameter at 0 gives 0; nested
// loops over a million samples end with each block's budget, the render
// ends and the log names the loop's line.
TEST_F (NetworkRender, ACodeNodeInTheMasterEffectHalvesTheSignalAndARunawayLoopEndsItsBlocks)
{
    // The divisor is stored as a node parameter in all of these presets, but just the code that
    // defines setDivisor makes use of it.
    const auto withCode = [] (const juce::String& code, double divisor = 1.0)
    {
        auto jit = withStoredValue (withNodeProperty (node ("core.jit", "jit"), "Code", code), "Divisor", divisor);
        return makePreset (networks ({ network ("dsp", node ("container.chain", "root", { jit })) }));
    };

    const auto halfPreset = withCode ("float processSample(float input)\n{\n    return input * 0.5f;\n}\n");
    // The stored 0 replaces the initial d of 1, so each sample computes 1 / 0 as integers. That
    // gives 0 and the output is the half alone; with d still at 1 a constant 1 would be added, and
    // a trap would end the render.
    const auto dividedPreset = withCode ("int d = 1;\nvoid setDivisor(double v) { d = (int)v; }\n"
                                         "float processSample(float input) { return input * 0.5f + (float)(1 / d); }\n", 0.0);
    const auto runawayPreset = withCode ("span<float, 1048576> data;\n"
                                         "void processChannel(block b, int channel)\n{\n"
                                         "    for (auto& x: data)\n"
                                         "        for (auto& y: data)\n"
                                         "            y += 1.0f;\n"
                                         "}\n");
    const auto dryPreset = makePreset ({});

    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        const auto dry = render (dryPreset, "dry.wav", block);
        ASSERT_GT (dry.audio.getMagnitude (0, 0, dry.frames()), 0.01f);
        auto halved = dry.audio;
        halved.applyGain (0.5f);

        EXPECT_EQ (numDiffering (render (halfPreset, "half.wav", block).audio, halved), 0);
        EXPECT_FALSE (juce::String (lastRun.err).contains ("Restoring")) << lastRun.err;
        EXPECT_EQ (numDiffering (render (dividedPreset, "divided.wav", block).audio, halved), 0);

        // Two block sizes are enough for the runaway loop, which would take 1048576 * 1048576
        // steps, about 10^12, for each channel of each block if nothing ended it.
        if (block == 64 || block == 4096)
        {
            const auto runaway = render (runawayPreset, "runaway.wav", block, {}, "57:0.05:1.5:100");
            EXPECT_EQ (runaway.frames(), (int) std::llround (1.55 * rate));
            EXPECT_TRUE (juce::String (lastRun.err).contains ("jit: Line 5: Loop budget exceeded: ")) << lastRun.err;
        }
    }
}

//==============================================================================
// A code node in the master effect's chain delays each channel through a
// span indexed by a wrap (the loop holds both in registers): 4,096 samples
// on the left, 1,000 on the right, mixed half and half with the input, the
// same sample for sample at every block size.
TEST_F (NetworkRender, ACodeNodeDelaysEachChannelThroughAWrappedIndexAtEveryBlockSize)
{
    // Each sample reads the oldest entry before it overwrites it, so the delay is as long as the
    // span. The two sides have their own buffer and position because processChannel runs once per
    // channel; a shared position would move on twice per block.
    const juce::String code = "span<float, 4096> left;\nspan<float, 1000> right;\n"
                              "wrap<4096> leftPos;\nwrap<1000> rightPos;\n"
                              "void processChannel(block b, int channel)\n{\n"
                              "    if (channel == 0)\n    {\n"
                              "        for (auto& s: b)\n        {\n"
                              "            float delayed = left[leftPos];\n"
                              "            left[leftPos] = s;\n"
                              "            leftPos += 1;\n"
                              "            s = delayed * 0.5f + s * 0.5f;\n"
                              "        }\n    }\n    else\n    {\n"
                              "        for (auto& s: b)\n        {\n"
                              "            float delayed = right[rightPos];\n"
                              "            right[rightPos] = s;\n"
                              "            rightPos += 1;\n"
                              "            s = delayed * 0.5f + s * 0.5f;\n"
                              "        }\n    }\n}\n";
    const auto delayPreset = makePreset (networks ({ network ("dsp", node ("container.chain", "root", {
        withNodeProperty (node ("core.jit", "jit"), "Code", code) })) }));
    const auto dryPreset = makePreset ({});

    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        const auto dry = render (dryPreset, "dry.wav", block);
        // The file has to be much longer than the left delay of 4096 samples, or most of the
        // comparison would cover the part before the delayed signal sets in.
        ASSERT_GT (dry.frames(), 3 * 4096);
        ASSERT_GE (dry.audio.getNumChannels(), 2);
        ASSERT_GT (dry.audio.getMagnitude (0, 0, dry.frames()), 0.01f);

        auto expected = dry.audio;

        for (int c = 0; c < 2; ++c)
        {
            const int delay = c == 0 ? 4096 : 1000;
            const auto* in = dry.audio.getReadPointer (c);
            auto* out = expected.getWritePointer (c);

            // Written with the same float operations in the same order as in the node's code,
            // because the comparison below is exact. Before the delay has filled, the old sample
            // is 0, the initial content of the spans.
            for (int i = 0; i < dry.frames(); ++i)
                out[i] = (i >= delay ? in[i - delay] : 0.0f) * 0.5f + in[i] * 0.5f;
        }

        const auto delayed = render (delayPreset, "delayed.wav", block);
        EXPECT_FALSE (juce::String (lastRun.err).contains ("Restoring")) << lastRun.err;
        EXPECT_FALSE (juce::String (lastRun.err).contains ("jit:")) << lastRun.err;
        EXPECT_GT (numDiffering (delayed.audio, dry.audio), 1000) << "the delay changes the sound";
        EXPECT_EQ (numDiffering (delayed.audio, expected), 0);
    }
}

//==============================================================================
// The patch node with the test loader library, which the product loads only
// from its "dll" folder, playing patches of the project's files.
struct PatchRender : public NetworkRender
{
    juce::File appData() const { return file ("appdata").getChildFile ("Quillory/Tessaro"); }

    // The helpers that use ASSERT_TRUE return void, as the macro requires. The target decides the
    // outcome of a case: the "dll" folder or the desktop.
    void installLoader (const char* library, const juce::File& target)
    {
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (juce::File (library).copyFileTo (target));
    }

    // The file that "{PROJECT_FOLDER}soul/patch.soulpatch" refers to. Its text consists of plain
    // settings that the test loader reads, such as "parameters=A,B" or "countMidi=1", one per
    // line.
    void writePatch (const juce::String& text)
    {
        const auto f = appData().getChildFile ("AdditionalSourceCode/soul/patch.soulpatch");
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        ASSERT_TRUE (f.replaceWithText (text));
    }

    static juce::ValueTree patchPreset (const juce::String& reference, std::initializer_list<std::pair<const char*, double>> values = {},
                                        int numChannels = 2)
    {
        // The reference is stored as a node property and the parameters as values beside it. The
        // tree is built the same way when the patch is expected to be refused, so the difference
        // lies in the files and not in the preset.
        auto soul = withNodeProperty (node ("core.soul", "soul"), "SoulPatch", reference);

        for (const auto& [id, value] : values)
            soul = withStoredValue (soul, id, value);

        if (numChannels == 2)
            return makePreset (networks ({ network ("dsp", node ("container.chain", "root", { soul })) }));

        // One channel: the first of a multi-channel container's two chains.
        auto left = node ("container.chain", "left", { soul }), right = node ("container.chain", "right");
        // Each chain of the container is given one channel: the patch gets the left one, and the
        // empty chain passes the right one on. The patch node thus has to work with one channel
        // although the effect has two.
        left.setProperty ("NumChannels", 1, nullptr);
        right.setProperty ("NumChannels", 1, nullptr);
        return makePreset (networks ({ network ("dsp", node ("container.chain", "root", { node ("container.multi", "multi", { left, right }) })) }));
    }
};

// The patch halves the signal when it plays, and the signal stays dry when it does not, so the
// sound shows which happened. The log has to name the reason for each refusal as well, as a patch
// that failed for some other reason would sound the same.
TEST_F (PatchRender, APatchPlaysOnlyWithTheLoaderInItsFolderAndOnlyFromTheProject)
{
    const auto dll = appData().getChildFile ("dll/SOUL_PatchLoader.dll");
    const auto project = "{PROJECT_FOLDER}soul/patch.soulpatch";
    const auto dryPreset = makePreset ({});

    struct Case
    {
        const char* what;
        const char* loader;   // the library, or null for none
        bool onDesktop;
        const char* patch;
        juce::String reference;
        int numChannels;
        bool halves;
        const char* logged;
    };

    // One row plays; each of the others changes one condition from it: loader absent, of another
    // version or in another place, patch outside the project, or channels that do not fit.
    const Case cases[] = {
        { "no loader", nullptr, false, "parameters=A,B", project, 2, false, "Can't find Soul DLL at " },
        { "the A-and-B patch at 0.5", OV_FAKE_SOUL_LOADER, false, "parameters=A,B", project, 2, true, nullptr },
        { "version 4100", OV_FAKE_SOUL_LOADER_4100, false, "parameters=A,B", project, 2, false, "Can't find Soul DLL at " },
        { "a loader on the desktop", OV_FAKE_SOUL_LOADER, true, "parameters=A,B", project, 2, false, "Can't find Soul DLL at " },
        { "/etc/hosts", OV_FAKE_SOUL_LOADER, false, "parameters=A,B", "/etc/hosts", 2, false, "SoulPatch \"/etc/hosts\" is refused" },
        { "1 in, 2 out in one channel", OV_FAKE_SOUL_LOADER, false, "inputs=1\noutputs=2", project, 1, false, "Channel mismatch: 1/2. Expected: 1/1" },
    };

    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        const auto dry = render (dryPreset, "dry.wav", block);
        ASSERT_GT (dry.audio.getMagnitude (0, 0, dry.frames()), 0.01f);
        auto halved = dry.audio;
        halved.applyGain (0.5f);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // Removes the loader of the previous case. Without it, the cases that expect no usable
            // loader would find the one left behind by the row before or by the previous block
            // size.
            appData().getChildFile ("dll").deleteRecursively();
            file ("home").deleteRecursively();
            // Home and desktop are set to folders of the test, so the desktop case can place a
            // loader there and files of the machine's user play no part.
            environment.set ("HOME", path ("home"));
            environment.set ("XDG_DESKTOP_DIR", path ("home/Desktop"));

            if (c.loader != nullptr)
                installLoader (c.loader, c.onDesktop ? file ("home/Desktop/SOUL_PatchLoader.dll") : dll);

            writePatch (c.patch);
            // "A" and "B" are stored in all cases, also where the patch declares neither.
            const auto wav = render (patchPreset (c.reference, { { "A", 0.5 }, { "B", 1.0 } }, c.numChannels), "patch.wav", block);
            EXPECT_EQ (numDiffering (wav.audio, c.halves ? halved : dry.audio), 0);

            const juce::String log (lastRun.err);
            // Where no message is expected, the log may not contain any line about the patch node
            // at all.
            EXPECT_TRUE (c.logged != nullptr ? log.contains (c.logged) : ! log.contains ("Patch node")) << log;
        }
    }
}


// 200 note-ons at one time reach the patch through a MIDI chain: it counts
// the first 128 (a thousandth each, added to the block's first sample).
TEST_F (PatchRender, OfTwoHundredEventsInABlockTheFirst128ReachThePatch)
{
    installLoader (OV_FAKE_SOUL_LOADER, appData().getChildFile ("dll/SOUL_PatchLoader.dll"));
    writePatch ("parameters=A\ncountMidi=1");

    auto soul = withStoredValue (withNodeProperty (node ("core.soul", "soul"), "SoulPatch", "{PROJECT_FOLDER}soul/patch.soulpatch"), "A", 1.0);
    // The root is a MIDI chain here instead of a plain one, which is what brings the events to the
    // patch inside it.
    const auto wetPreset = makePreset (networks ({ network ("dsp", node ("container.midichain", "root", { soul })) }));
    const auto dryPreset = makePreset ({});

    juce::StringArray notes;

    // 200 notes that all start at 0.5 s, on keys 30 to 89 with velocities from 1 to 100, so that
    // the events differ although they fall on one sample.
    for (int i = 0; i < 200; ++i)
        notes.add (juce::String (30 + i % 60) + ":0.5:0.1:" + juce::String (1 + i % 100));

    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        const auto dry = render (dryPreset, "dry.wav", block, {}, notes.joinIntoString (","));
        const auto wet = render (wetPreset, "wet.wav", block, {}, notes.joinIntoString (","));
        ASSERT_EQ (wet.frames(), dry.frames());
        ASSERT_GT (dry.audio.getMagnitude (0, 0, dry.frames()), 0.01f);

        std::vector<std::pair<int, float>> steps;

        // Lists each sample where the two renders differ on the left, with the size of the
        // difference. The text made from it below is for the failure messages.
        for (int i = 0; i < dry.frames(); ++i)
            if (const auto d = wet.audio.getSample (0, i) - dry.audio.getSample (0, i); d != 0.0f)
                steps.emplace_back (i, d);

        juce::String listed;

        for (const auto& [at, step] : steps)
            listed << at << ": " << step << "  ";

        // The sine's gain (0.5) follows its effect: an event adds 0.0005. The
        // notes' block holds 128 of them (200 would add 0.1); a few events of
        // the start and of block edges add a little elsewhere.
        ASSERT_FALSE (steps.empty());
        const auto largest = *std::max_element (steps.begin(), steps.end(), [] (auto& x, auto& y) { return x.second < y.second; });
        // 128 * 0.0005 is 0.064. The tolerance is a fiftieth of what one event adds, so 127 or 129
        // events would already fail.
        EXPECT_NEAR (largest.second, 128 * 0.0005f, 1.0e-5f) << listed;
        // The offset is added at the first sample of the block that holds the notes, and that may
        // start up to a block before sample 22050. For very small host blocks 64 samples of leeway
        // are given.
        EXPECT_NEAR (largest.first, (int) (0.5 * rate), juce::jmax (block, 64)) << listed;

        int otherChannel = 0;

        for (int i = 0; i < dry.frames(); ++i)
            otherChannel += wet.audio.getSample (1, i) != dry.audio.getSample (1, i) ? 1 : 0;

        EXPECT_EQ (otherChannel, 0);
    }
}

} // namespace network_render_test
} // namespace orva
