// The arpeggiator and the script master effect heard through the render rig:
// presets of a sine generator with the module, rendered by the preset fixture
// plug-in at 44.1 kHz. The rig's transport gives no tempo, so the engine runs
// at its 120 bpm fallback.
#include <gtest/gtest.h>

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/modulation/TempoSyncTable.h"
#include "engine/script_processors/modules/JavascriptEffects.h"
#include "tests/PeakFrequency.h"
#include "tests/test-tools/PresetRenderFixture.h"
#include "tests/test-tools/SinePreset.h"

#include <cmath>
#include <functional>
#include <vector>

namespace orva
{
namespace scripted_render_test
{

using test::fixtureBundle;
using test::Wav;

constexpr double rate = 44100.0;

/** A sine generator (gain 0.5, attack and release 0 ms) in the root
    container; the callback adds the module under test. */
juce::ValueTree makePreset (const std::function<bool (ModulatorSynth&)>& addModule)
{
    return test::makeSinePreset ("Scripted Preset", { 0.5f, 0.0f, 0.0f },
                                 [&addModule] (ModulatorSynthChain&, ModulatorSynth& sine) { return ! addModule || addModule (sine); });
}

/** A script master effect in the sine's effect chain, compiled from its
    on-init text and the body of its processBlock; null where it doesn't compile. */
JavascriptMasterEffect* addScriptEffect (ModulatorSynth& sine, const juce::String& id, const juce::String& onInit, const juce::String& processBlock)
{
    auto* fx = test::addModule<JavascriptMasterEffect> (*sine.getEffectChain(), "ScriptFX", id);

    if (fx == nullptr
        || ! fx->parseSnippetsFromString (onInit + "\nfunction prepareToPlay(sampleRate, blockSize)\n{\n\t\n}\n"
                                          "function processBlock(channels)\n{\n" + processBlock
                                          + "\n}\nfunction onControl(number, value)\n{\n\t\n}\n", true))
        return nullptr;

    const auto compiled = fx->compileInternal();
    EXPECT_TRUE (compiled.r.wasOk()) << id << ": " << compiled.r.getErrorMessage();
    return compiled.r.wasOk() ? fx : nullptr;
}

/** A stretch of sound in the left channel: first and one-past-last sample. */
struct Segment
{
    int start, end;
    int length() const { return end - start; }
};

/** The sounding stretches, split where at least 256 samples are silent (a
    sine's zero crossings are single samples). */
std::vector<Segment> segmentsOf (const Wav& wav)
{
    constexpr int minimumGap = 256;
    std::vector<Segment> result;
    const auto* x = wav.audio.getReadPointer (0);
    int lastSounding = -minimumGap - 1;

    for (int i = 0; i < wav.frames(); ++i)
    {
        if (std::abs (x[i]) <= 1.0e-6f)
            continue;

        if (i - lastSounding > minimumGap)
            result.push_back ({ i, i + 1 });

        result.back().end = i + 1;
        lastSounding = i;
    }

    return result;
}

//==============================================================================
using ScriptedRender = test::PresetRender;

// Keys 60, 64 and 67 held from 0.1 s to 0.9 s (the seventh step sounds then),
// stepping up in sixteenths over one octave.
TEST_F (ScriptedRender, ArpeggiatorStepsAreHeardAtTheirTimesPitchesAndLengthsAndEndOnRelease)
{
    const auto preset = makePreset ([] (ModulatorSynth& sine)
    {
        // Up over one octave in sixteenths; the speed index is looked up, not assumed.
        const auto sixteenthIndex = [] {
            for (int i = 0; i < TempoSyncTable::numValues; ++i)
                if (TempoSyncTable::getName (i) == "1/16")
                    return i;

            return -1;
        }();

        return sixteenthIndex >= 0
               && test::addHardcodedScript (sine, "Arpeggiator", "Arp",
                                            { { "SpeedKnob", sixteenthIndex }, { "SequenceComboBox", 1 }, { "OctaveRange", 1 } }) != nullptr;
    });
    ASSERT_TRUE (preset.isValid());
    usePreset (preset);

    const auto r = run ({ fixtureBundle, "--notes", "60:0.1:0.8:100,64:0.1:0.8:100,67:0.1:0.8:100", "--tail", "0.8", "--out", path ("arp.wav") });
    ASSERT_EQ (r.exitCode, 0) << r.err;

    const auto wav = readWav ("arp.wav");
    ASSERT_EQ (wav.rate, rate);
    ASSERT_GE (wav.frames(), (int) (1.7 * rate));
    EXPECT_TRUE (allFinite (wav));

    const auto notes = segmentsOf (wav);
    const std::vector<int> expected { 60, 64, 67, 72, 76, 79, 60 };
    ASSERT_EQ (notes.size(), expected.size()) << "seven steps, none after the release";

    constexpr double step = 0.125 * rate, raster = 8.0, noteLength = 4134.0;
    EXPECT_NEAR ((double) notes[0].start, 0.1 * rate, raster);

    for (size_t i = 0; i < notes.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& n = notes[i];

        if (i > 0)
        {
            EXPECT_NEAR ((double) (n.start - notes[i - 1].start), step, raster);
        }

        // A released voice fades over one raster step after its note-off;
        // the seventh note is cut by the release at 0.9 s.
        if (i + 1 < notes.size())
        {
            EXPECT_NEAR ((double) (n.length() - raster), noteLength, raster);
        }

        const double frequency = 440.0 * std::pow (2.0, (expected[i] - 69) / 12.0);
        const double fiveCents = frequency * (std::pow (2.0, 5.0 / 1200.0) - 1.0);
        const auto measured = test::peakFrequency (wav.audio.getReadPointer (0, n.start), (size_t) juce::jmin (n.length(), (int) noteLength), rate, frequency, 60.0);
        EXPECT_NEAR (measured, frequency, fiveCents) << "key " << expected[i];
    }

    // The release moves the sounding step's waiting note-off to the release itself.
    EXPECT_NEAR ((double) notes.back().end, 0.9 * rate + raster, raster) << "the release ends the sounding step";

    const int later = (int) ((0.9 + 0.5) * rate);
    EXPECT_EQ (wav.audio.getMagnitude (0, later, wav.frames() - later), 0.0f);
    EXPECT_EQ (wav.audio.getMagnitude (1, later, wav.frames() - later), 0.0f);
}

//==============================================================================
// Key 69 from 0.1 s for 0.5 s through a master effect on the sine.
TEST_F (ScriptedRender, ScriptMasterEffectHalvesTheChannelsAndPassesTheDrySignalWhenItThrows)
{
    const juce::StringArray notes { fixtureBundle, "--notes", "69:0.1:0.5:100", "--tail", "0.3" };

    auto render = [&] (const juce::String& processBlock, const juce::String& name) -> Wav
    {
        // The throwing script compiles: its dry render comes from the error it throws while running.
        const auto preset = makePreset ([&processBlock] (ModulatorSynth& sine)
        {
            return processBlock.isEmpty() || addScriptEffect (sine, "FX", {}, processBlock) != nullptr;
        });

        if (! preset.isValid())
        {
            ADD_FAILURE() << "no preset for " << name;
            return {};
        }

        usePreset (preset);
        auto args = notes;
        args.addArray ({ "--out", path (name) });
        const auto r = run (args);
        EXPECT_EQ (r.exitCode, 0) << r.err;
        return readWav (name);
    };

    const auto dry = render ({}, "dry.wav");
    ASSERT_EQ (dry.channels, 2);
    ASSERT_EQ (dry.rate, rate);
    ASSERT_GT (dry.audio.getMagnitude (0, 0, dry.frames()), 0.1f) << "the sine sounds";

    struct Case
    {
        const char* label;
        const char* processBlock;
        float gain; ///< of the dry render
    };

    const Case cases[] = {
        { "halving", "for (c in channels)\n    c *= 0.5;", 0.5f },
        // Halves, then throws in the same block: the error leaves the dry signal.
        { "throwing", "channels[0] *= 0.5;\nchannels[1] *= 0.5;\nvar a = [[1], 2];\na.sort();", 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto wet = render (c.processBlock, juce::String (c.label) + ".wav");
        ASSERT_EQ (wet.channels, dry.channels);
        ASSERT_EQ (wet.frames(), dry.frames());

        const auto d = test::differences (wet, dry, c.gain);
        EXPECT_EQ (d.count, 0) << "first at sample " << d.first;
    }
}

//==============================================================================
// Two instances of the plug-in in one host, each with DSP modules of "core":
// "FX" plays the sine through a gainer and a low-pass, "Maker" makes,
// prepares and runs one module of every kind each 20 ms. Either instance
// goes at 0.4 s while the other plays on: the other sounds exactly as it
// does alone.
TEST_F (ScriptedRender, EitherOfTwoInstancesGoesWhileTheOtherMakesAndRunsModules)
{
    const auto preset = makePreset ([] (ModulatorSynth& sine)
    {
        const std::pair<const char*, const char*> scripts[] = {
            { "Maker", "const var lib = Libraries.load(\"core\");\nvar made = 0;\nconst var t = Engine.createTimerObject();\n"
                       "t.setTimerCallback(function()\n{\n    for (name in lib.getModuleList())\n    {\n"
                       "        var m = lib.createModule(name);\n        m.prepareToPlay(44100, 512);\n"
                       "        var b = Buffer.create(512);\n        m.processBlock([b]);\n        made = made + 1;\n    }\n});\n"
                       "t.startTimer(20);\n" },
            { "FX", "const var lib = Libraries.load(\"core\");\nconst var g = lib.createModule(\"smoothed_gainer\");\n"
                    "g.setParameter(g.FastMode, 0);\ng.setParameter(g.SmoothingTime, 0);\ng.setParameter(g.Gain, 0.5);\n"
                    "const var f = lib.createModule(\"biquad\");\nf.setParameter(f.Frequency, 2000);\n"
                    "g.prepareToPlay(44100, 512);\nf.prepareToPlay(44100, 512);\n" },
        };

        for (const auto& [id, onInit] : scripts)
        {
            const juce::String processBlock = juce::String (id) == "FX" ? "g.processBlock(channels);\nf.processBlock(channels);" : "";

            if (addScriptEffect (sine, id, onInit, processBlock) == nullptr)
                return false;
        }

        return true;
    });
    ASSERT_TRUE (preset.isValid());
    usePreset (preset);

    // in real time, so that the makers' timers run all through the render
    const juce::StringArray notes { fixtureBundle, "--notes", "69:0.05:1.0:100", "--length", "1.4", "--block", "512", "--realtime" };

    auto render = [&] (const juce::StringArray& extra, const juce::String& name)
    {
        auto args = notes;
        args.addArray (extra);
        args.addArray ({ "--out", path (name) });
        const auto r = run (args);
        EXPECT_EQ (r.exitCode, 0) << r.err;
        return readWav (name);
    };

    const auto alone = render ({}, "alone.wav");
    ASSERT_EQ (alone.channels, 2);
    ASSERT_GT (alone.audio.getMagnitude (0, 0, alone.frames()), 0.05f) << "the sine sounds through the modules";

    for (const char* which : { "first", "second" })
    {
        SCOPED_TRACE (which);
        const auto heard = render ({ "--companion", which, "--companion-ends", "0.4" }, juce::String (which) + ".wav");
        ASSERT_EQ (heard.frames(), alone.frames());

        const auto d = test::differences (heard, alone);
        EXPECT_EQ (d.count, 0) << "first at sample " << d.first;
    }
}

} // namespace scripted_render_test
} // namespace orva
