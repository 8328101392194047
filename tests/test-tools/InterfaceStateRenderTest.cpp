// The piano's interface controls in the plug-in's saved state: a fresh
// instance's state holds the start preset's knobs; a state whose interface
// values set the "Release" knob to 50 ms (the envelope's own stored release
// stays 400 ms) makes a released middle C die away fast where 400 ms rings
// on, heard through the render rig at two block sizes, and survives a round
// trip.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/modules/effects/delay_modulation/DelayEffect.h"
#include "tests/test-tools/PresetRenderFixture.h"
#include "tests/test-tools/RenderRigFixture.h"
#include "tests/test-tools/SavedPluginState.h"
#include "tests/test-tools/SinePreset.h"

namespace orva
{
namespace interface_state_render_test
{

using test::fixtureBundle;
using test::tessaroBundle;

constexpr double rate = 44100.0;

using test::SavedState;

double rmsDecibels (const test::Wav& wav, double from, double seconds)
{
    const auto start = (int) (from * rate);
    const auto length = (int) (seconds * rate);
    return juce::Decibels::gainToDecibels (wav.audio.getRMSLevel (0, start, length), -300.0f);
}

using InterfaceStateRender = test::RenderRigFixture;

TEST_F (InterfaceStateRender, AStoredReleaseKnobShortensTheRelease)
{
    linkPianoSamples();

    // A fresh instance starts on the first factory preset: its state names it
    // and holds its knobs.
    ASSERT_EQ (run ({ tessaroBundle, "--save-state", path ("start.state") }).exitCode, 0);
    auto state = SavedState::read (file ("start.state"));
    ASSERT_TRUE (state.controlData.hasType ("ControlData"));

    const juce::File startPreset (state.controlData["UserPreset"].toString());
    EXPECT_TRUE (startPreset.getFullPathName().endsWith ("User Presets/Factory/Bright/Close.preset")) << startPreset.getFullPathName();
    const auto presetXml = juce::parseXML (startPreset);
    ASSERT_NE (presetXml, nullptr);
    const auto presetTree = juce::ValueTree::fromXml (*presetXml).getChildWithName ("Content");

    auto release = state.interfaceValues().getChildWithProperty ("id", "Release");
    ASSERT_TRUE (release.isValid()) << state.controlData.toXmlString();
    EXPECT_EQ ((double) release.getProperty ("value"), (double) presetTree.getChildWithProperty ("id", "Release").getProperty ("value", -1.0));
    EXPECT_TRUE (state.interfaceValues().getChildWithProperty ("id", "Volume").isValid());
    EXPECT_EQ ((double) state.interfaceValues().getChildWithProperty ("id", "Reverb").getProperty ("value", -1.0), 0.0)
        << "the start preset's reverb: off";

    // The knob's default and a short release.
    release.setProperty ("value", 400.0, nullptr);
    ASSERT_TRUE (state.write (file ("long.state")));
    release.setProperty ("value", 50.0, nullptr);
    ASSERT_TRUE (state.write (file ("short.state")));

    // Middle C held for 1 s.
    for (const char* block : { "64", "100" })
    {
        for (const bool shortened : { true, false })
        {
            SCOPED_TRACE (juce::String ("block ") + block + (shortened ? ", release 50" : ", release 400"));
            const auto wavName = juce::String ("c") + block + (shortened ? "short" : "long") + ".wav";
            juce::StringArray args { tessaroBundle, "--notes", "60:0.0:1.0:100", "--tail", "0.5", "--block", block, "--out", path (wavName),
                                     "--load-state", path (shortened ? "short.state" : "long.state") };

            const auto r = run (args);
            ASSERT_EQ (r.exitCode, 0) << r.err;

            const auto wav = readWav (wavName);
            ASSERT_GE (wav.frames(), (int) (1.4 * rate));

            const auto held = rmsDecibels (wav, 0.95, 0.05);
            const auto after = rmsDecibels (wav, 1.1, 0.01);
            ASSERT_GT (held, -60.0) << "the note sounds";

            if (shortened)
                EXPECT_GE (held - after, 60.0) << "held " << held << " dB, 100 ms after the note-off " << after << " dB";
            else
                EXPECT_LT (held - after, 30.0) << "held " << held << " dB, 100 ms after the note-off " << after << " dB";
        }
    }

    // A round trip through a new instance keeps the values.
    const auto r = run ({ tessaroBundle, "--load-state", path ("short.state"), "--state-roundtrip", "--save-state", path ("again.state") });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto again = SavedState::read (file ("again.state"));
    EXPECT_TRUE (again.interfaceValues().isEquivalentTo (state.interfaceValues()))
        << again.interfaceValues().toXmlString() << "\n" << state.interfaceValues().toXmlString();
}

// A stored Reverb knob: a level above 0 rings on after the release (a level
// past the knob's range is the full level); 0, a negative level or one that
// is not a number keep the reverb off, and the render is the default one.
TEST_F (InterfaceStateRender, AStoredReverbKnobRingsOnlyAboveZero)
{
    linkPianoSamples();
    ASSERT_EQ (run ({ tessaroBundle, "--save-state", path ("default.state") }).exitCode, 0);
    auto state = SavedState::read (file ("default.state"));
    auto reverb = state.interfaceValues().getChildWithProperty ("id", "Reverb");
    ASSERT_TRUE (reverb.isValid()) << state.controlData.toXmlString();

    // A C major chord held for 0.5 s; its dry release has died away at about 0.9 s.
    const juce::StringArray chord { tessaroBundle, "--notes", "60:0.0:0.5:100,64:0.0:0.5:90,67:0.0:0.5:80", "--tail", "1.0" };

    auto args = chord;
    args.addArray ({ "--out", path ("default.wav") });
    ASSERT_EQ (run (args).exitCode, 0);
    const auto reference = readWav ("default.wav");
    ASSERT_EQ (reference.frames(), (int) (1.5 * rate));
    ASSERT_LT (rmsDecibels (reference, 1.2, 0.1), -200.0) << "the dry piano is silent 300 ms after its release";

    struct Case { double value; bool rings; };
    const Case cases[] = { { 0.5, true }, { 7.0, true }, { 0.0, false }, { -1.0, false }, { std::nan (""), false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        reverb.setProperty ("value", c.value, nullptr);
        ASSERT_TRUE (state.write (file ("reverb.state")));

        auto withState = chord;
        withState.addArray ({ "--load-state", path ("reverb.state"), "--out", path ("reverb.wav") });
        const auto r = run (withState);
        ASSERT_EQ (r.exitCode, 0) << r.err;

        const auto wav = readWav ("reverb.wav");
        ASSERT_EQ (wav.frames(), reference.frames());

        if (c.rings)
        {
            EXPECT_GT (rmsDecibels (wav, 1.2, 0.1), -70.0);
        }
        else
        {
            EXPECT_EQ (test::differences (wav, reference).count, 0);
        }
    }
}

juce::ValueTree moduleEntry (const char* type, const char* id, std::initializer_list<std::pair<const char*, juce::var>> values,
                             const juce::ValueTree& child = {})
{
    juce::ValueTree v ("Processor");
    v.setProperty ("Type", type, nullptr);
    v.setProperty ("ID", id, nullptr);

    for (const auto& [name, value] : values)
        v.setProperty (name, value, nullptr);

    juce::ValueTree children ("ChildProcessors");

    if (child.isValid())
        children.appendChild (child, nullptr);

    v.appendChild (children, nullptr);
    return v;
}

// Hostile host states, restored by the product plug-in in the rig: module
// entries naming the interface script, the MIDI chain, the FX chain and a
// module below a chain, control values and ranges that are no finite numbers,
// oversized data, an automation target that is no number and user-preset
// names that leave the folder or hide. Each is refused and reported; the
// plug-in's parameters and the state it saves afterwards are those without
// the state, and the chord renders sample for sample as without it.
TEST_F (InterfaceStateRender, HostileStatesChangeNothingHeard)
{
    linkPianoSamples();
    ASSERT_EQ (run ({ tessaroBundle, "--save-state", path ("default.state") }).exitCode, 0);
    const auto original = SavedState::read (file ("default.state"));
    ASSERT_TRUE (original.controlData.hasType ("ControlData"));

    const juce::StringArray chord { tessaroBundle, "--notes", "60:0.0:0.5:100,64:0.0:0.5:90,67:0.0:0.5:80", "--tail", "1.0" };
    // What the host sees of the interface: its parameters and the state it saves.
    const auto parameters = [] (const std::string& out)
    {
        juce::StringArray all, lines;
        all.addLines (juce::String (out));

        for (const auto& l : all)
            if (l.startsWith ("param:"))
                lines.add (l);

        return lines.joinIntoString ("\n");
    };

    auto args = chord;
    args.addArray ({ "--params", "--save-state", path ("reference.state"), "--out", path ("default.wav") });
    const auto referenceRun = run (args);
    ASSERT_EQ (referenceRun.exitCode, 0) << referenceRun.err;
    const auto reference = readWav ("default.wav");
    ASSERT_GT (reference.audio.getMagnitude (0, 0, reference.frames()), 0.01f);
    const auto referenceParameters = parameters (referenceRun.out);
    ASSERT_TRUE (referenceParameters.contains ("Volume")) << referenceRun.out;
    const auto referenceState = SavedState::read (file ("reference.state")).controlData;
    ASSERT_TRUE (referenceState.hasType ("ControlData"));

    const auto hostileFile = juce::File ("/tmp").getChildFile ("hostile-state-was-here.xml");
    const juce::String code = "Content.storeAllControlsAsPreset(\"" + hostileFile.getFullPathName() + "\");\n"
                              "Content.storeAllControlsAsPreset(\"hostile-state-was-here.xml\");\n";
    const auto presets = file ("appdata").getChildFile ("Quillory/Tessaro/User Presets");

    using Change = std::function<void (juce::ValueTree&)>;
    const auto addModule = [] (juce::ValueTree entry)
    {
        return Change ([entry] (juce::ValueTree& v)
        {
            juce::ValueTree modules ("Modules");
            modules.appendChild (entry.createCopy(), nullptr);
            v.addChild (modules, 0, nullptr);
        });
    };

    const auto setControl = [] (const char* id, const char* property, juce::var value)
    {
        return Change ([id, property, value] (juce::ValueTree& v)
        {
            v.getChildWithName ("InterfaceData").getChildWithProperty ("Processor", "Interface")
                .getChildWithProperty ("id", id).setProperty (property, value, nullptr);
        });
    };

    const auto addAutomation = [] (const juce::var& attribute)
    {
        return Change ([attribute] (juce::ValueTree& v)
        {
            juce::ValueTree entry ("Controller");

            for (const auto& [name, value] : { std::pair<const char*, juce::var> { "Controller", 7 }, { "Processor", "Piano" },
                                               { "MacroIndex", -1 }, { "Start", 0.0 }, { "End", 1.0 }, { "Attribute", attribute } })
                entry.setProperty (name, value, nullptr);

            v.getOrCreateChildWithName ("MidiAutomation", nullptr).appendChild (entry, nullptr);
        });
    };

    const auto setUserPreset = [] (const juce::String& path)
    {
        return Change ([path] (juce::ValueTree& v) { v.setProperty ("UserPreset", path, nullptr); });
    };

    const struct
    {
        const char* name;
        Change change;
        const char* report;
    } cases[] {
        { "script processor with code", addModule (moduleEntry ("ScriptProcessor", "Interface", { { "Script", code } })), "\"Interface\"" },
        { "MIDI chain with children", addModule (moduleEntry ("MidiProcessorChain", "Midi Processor", {},
                                                              moduleEntry ("ScriptProcessor", "Interface", { { "Script", code } }))), "\"Midi Processor\"" },
        { "FX chain with a +12 dB gain", addModule (moduleEntry ("EffectChain", "FX", {}, moduleEntry ("SimpleGain", "Boost", { { "Gain", 12.0 } }))), "\"FX\"" },
        { "module of another type", addModule (moduleEntry ("SimpleGain", "Reverb", { { "Gain", 12.0 } })), "\"Reverb\"" },
        { "module below a chain", addModule (moduleEntry ("SimpleReverb", "Reverb", { { "WetLevel", 1.0 }, { "Bypassed", false } })), "\"Reverb\"" },
        { "registered-looking id", addModule (moduleEntry ("StreamingSampler", "Piano", { { "Gain", 3.1623 } })), "\"Piano\"" },
        { "NaN", setControl ("Volume", "value", std::nan ("")), "\"Volume\"" },
        { "infinity", setControl ("Volume", "value", std::numeric_limits<double>::infinity()), "\"Volume\"" },
        { "1e39", setControl ("Release", "value", 1e39), "\"Release\"" },
        { "a NaN automation target", addAutomation (std::nan ("")), "\"Attribute\" nan of controller 7" },
        { "a NaN range", setControl ("Volume", "rangeMin", std::nan ("")), "\"Volume\": the stored range \"nan\"" },
        { "a 10 MB slider pack", setControl ("Volume", "data", juce::MemoryBlock (10 * 1024 * 1024, true).toBase64Encoding()), "\"Volume\" keeps no data" },
        { "100,000 table points", setControl ("Release", "data", juce::MemoryBlock (100000 * 12, true).toBase64Encoding()), "\"Release\" keeps no data" },
        { "a name with \"/\"", setUserPreset ("Factory/Soft/Warm Hall.preset"), "outside the user-preset folder" },
        { "a name with \"..\"", setUserPreset (presets.getFullPathName() + "/../../escaped.preset"), "outside the user-preset folder" },
        { "a leading \".\"", setUserPreset (presets.getChildFile (".hidden.preset").getFullPathName()), "hidden name" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SavedState state;
        state.host = std::make_unique<juce::XmlElement> (*original.host);
        state.controlData = original.controlData.createCopy();
        state.suffix = original.suffix;
        c.change (state.controlData);
        ASSERT_TRUE (state.write (file ("hostile.state")));

        auto withState = chord;
        withState.addArray ({ "--load-state", path ("hostile.state"), "--params", "--save-state", path ("after.state"),
                              "--out", path ("hostile.wav") });
        const auto r = run (withState);
        ASSERT_EQ (r.exitCode, 0) << r.err;

        EXPECT_TRUE (juce::String (r.err).contains (c.report)) << r.err;

        // The interface the host sees is the one without the state: no
        // control added or dropped, every value and the preset as they were.
        EXPECT_EQ (parameters (r.out), referenceParameters);
        const auto after = SavedState::read (file ("after.state")).controlData;
        EXPECT_TRUE (after.isEquivalentTo (referenceState)) << after.toXmlString() << "\nnot\n" << referenceState.toXmlString();

        const auto wav = readWav ("hostile.wav");
        ASSERT_EQ (wav.frames(), reference.frames());
        EXPECT_EQ (test::differences (wav, reference).count, 0);
        EXPECT_FALSE (hostileFile.exists());
        EXPECT_TRUE (file ("appdata").findChildFiles (juce::File::findFiles, true, "hostile-state-was-here*").isEmpty());
    }
}

//==============================================================================
/** The echo's times and feedbacks: what the preset sets, or a state restores. */
struct Echo
{
    float left, right, feedbackLeft, feedbackRight;
};

/** A sine generator, a master delay "Echo" and an interface script that
    stores the echo's state with presets (so in the host's state too). */
juce::ValueTree makeEchoPreset (const Echo& echo, juce::StringArray* attributeIds = nullptr)
{
    return test::makeSinePreset ("Echo Preset", { 0.5f, 0.0f, 0.0f }, [&] (ModulatorSynthChain& root, ModulatorSynth&)
    {
        auto* delay = test::addModule (*root.getEffectChain(), "Delay", "Echo");

        if (delay == nullptr)
            return false;

        for (const auto& [index, value] : { std::pair<int, float> { DelayEffect::TempoSync, 0.0f }, { DelayEffect::DelayTimeLeft, echo.left },
                                            { DelayEffect::DelayTimeRight, echo.right }, { DelayEffect::FeedbackLeft, echo.feedbackLeft },
                                            { DelayEffect::FeedbackRight, echo.feedbackRight }, { DelayEffect::Mix, 0.5f } })
        {
            delay->setAttribute (index, value, juce::dontSendNotification);

            if (attributeIds != nullptr)
                attributeIds->add (delay->getIdentifierForParameterIndex (index).toString());
        }

        return test::addScriptProcessor (root, "Interface",
                                         test::midiScriptText ("Content.makeFrontInterface(400, 100);\nEngine.addModuleStateToUserPreset(\"Echo\");"))
               != nullptr;
    });
}

using ModuleStateRender = test::PresetRender;

// The host's state holds "Modules" for the module the interface stores: an
// echo changed in a saved state is back in a new rig process, stays through
// a round trip into another instance, and renders sample for sample as a
// preset that sets those values itself.
TEST_F (ModuleStateRender, AStoredModuleStateComesBackInANewProcess)
{
    const Echo stored { 200.0f, 300.0f, 0.3f, 0.7f }, changed { 120.0f, 450.0f, 0.6f, 0.2f };
    juce::StringArray ids;
    const auto preset = makeEchoPreset (stored, &ids);
    ASSERT_TRUE (preset.isValid());
    usePreset (preset);

    const auto saved = run ({ fixtureBundle, "--save-state", path ("stored.state") });
    ASSERT_EQ (saved.exitCode, 0) << saved.err;
    auto state = SavedState::read (file ("stored.state"));
    ASSERT_TRUE (state.controlData.hasType ("ControlData"));

    auto modules = state.controlData.getChildWithName ("Modules");
    ASSERT_EQ (modules.getNumChildren(), 1) << state.controlData.toXmlString();
    EXPECT_EQ (state.controlData.indexOf (modules), 0) << "the first child";
    auto echo = modules.getChild (0);
    EXPECT_EQ (echo["ID"].toString(), "Echo");
    EXPECT_EQ (echo["Type"].toString(), "Delay");
    ASSERT_EQ (ids.size(), 6);
    EXPECT_EQ ((double) echo[juce::Identifier (ids[3])], (double) stored.feedbackLeft);

    echo.setProperty (juce::Identifier (ids[1]), changed.left, nullptr);
    echo.setProperty (juce::Identifier (ids[2]), changed.right, nullptr);
    echo.setProperty (juce::Identifier (ids[3]), changed.feedbackLeft, nullptr);
    echo.setProperty (juce::Identifier (ids[4]), changed.feedbackRight, nullptr);
    ASSERT_TRUE (state.write (file ("changed.state")));

    // A tone burst and its echoes.
    const juce::StringArray burst { fixtureBundle, "--notes", "69:0.1:0.05:100", "--tail", "1.5" };

    auto args = burst;
    args.addArray ({ "--load-state", path ("changed.state"), "--state-roundtrip", "--save-state", path ("again.state"),
                     "--out", path ("restored.wav") });
    const auto r = run (args);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_FALSE (juce::String (r.err).contains ("Echo")) << r.err;

    const auto again = SavedState::read (file ("again.state")).controlData.getChildWithName ("Modules");
    EXPECT_TRUE (again.isEquivalentTo (modules)) << again.toXmlString() << "\nnot\n" << modules.toXmlString();

    // the same values from the preset itself, and the stored ones
    usePreset (makeEchoPreset (changed));
    args = burst;
    args.addArray ({ "--out", path ("reference.wav") });
    ASSERT_EQ (run (args).exitCode, 0);

    usePreset (preset);
    args = burst;
    args.addArray ({ "--out", path ("stored.wav") });
    ASSERT_EQ (run (args).exitCode, 0);

    const auto restored = readWav ("restored.wav"), reference = readWav ("reference.wav"), unchanged = readWav ("stored.wav");
    ASSERT_EQ (restored.frames(), reference.frames());
    ASSERT_EQ (unchanged.frames(), reference.frames());
    ASSERT_GT (reference.audio.getMagnitude (0, (int) (0.2 * rate), (int) (0.2 * rate)), 0.01f) << "no echo";
    EXPECT_EQ (test::differences (restored, reference).count, 0);
    EXPECT_GT (test::differences (unchanged, reference).count, 1000) << "the changed echo sounds like the stored one";
}

} // namespace interface_state_render_test
} // namespace orva
