// Notes that must end, heard through the render rig: a sine generator
// (release 200 ms) whose MIDI chain holds a module that changes while keys
// sound, played as chords, held keys and with the sustain pedal, on MIDI
// channels 1 and 16, in host blocks of 64 and 100 samples. The host moves a
// knob of the preset's interface, whose callback changes the module; a key
// pressed just after the move shows the module's new setting in the file.
// And a script's volume fades over 20 s, measured in the rendered file.
#include <gtest/gtest.h>

#include "tests/test-tools/PresetRenderFixture.h"
#include "tests/test-tools/SinePreset.h"

#include <cmath>
#include <functional>

namespace orva
{
namespace note_ending_render_test
{

using test::fixtureBundle;
using test::Wav;

constexpr double rate = 44100.0;
constexpr double releaseMs = 200.0;

using test::addScriptProcessor;
using test::midiScriptText;

/** The root container with "Sine" (attack 0, release 200 ms); `addModules`
    fills the sine's MIDI chain. The root's interface has the host parameter
    "Move" (0 or 1) whose callback body is `onMove`, with `Target` the
    sine's module of that name; the callback also pans the sine hard left
    (0) or right (1), so the file shows when it ran. */
juce::ValueTree makePreset (const std::function<bool (ModulatorSynth&)>& addModules, const juce::String& onMove)
{
    const test::SineSetup setup { 0.25f, 0.0f, (float) releaseMs };

    return test::makeSinePreset ("Note Ending Preset", setup, [&] (ModulatorSynthChain& root, ModulatorSynth& sine)
    {
        if (! addModules (sine))
            return false;

        const auto interface = midiScriptText ("Synth.addToFront(true);\n"
                                               "const var Target = Synth.getMidiProcessor(\"Target\");\n"
                                               "const var Sine = Synth.getChildSynth(\"Sine\");\n"
                                               "const var Move = Content.addKnob(\"Move\", 0, 0);\n"
                                               "Move.set(\"max\", 1);\n"
                                               "Move.set(\"stepSize\", 1);\n"
                                               "Move.set(\"isPluginParameter\", true);\n"
                                               "inline function onMoved(component, value)\n{\n" + onMove
                                               + "\nSine.setAttribute(1, value > 0.5 ? 100 : -100);\n}\n"
                                               "Move.setControlCallback(onMoved);\n");

        return addScriptProcessor (root, "Interface", interface) != nullptr;
    });
}

/** A built-in processor "Target" in the sine's chain, with its controls set. */
bool addTarget (ModulatorSynth& sine, const char* type, std::initializer_list<std::pair<const char*, double>> values)
{
    return test::addHardcodedScript (sine, type, "Target", values) != nullptr;
}

/** The RMS of both channels, or of one, in dBFS. */
double rmsDecibels (const Wav& wav, double from, double seconds, int channel = -1)
{
    const auto start = juce::jlimit (0, wav.frames(), (int) (from * rate));
    const auto length = juce::jlimit (0, wav.frames() - start, (int) (seconds * rate));

    if (length == 0)
        return -400.0;

    const auto l = wav.audio.getRMSLevel (0, start, length), r = wav.audio.getRMSLevel (1, start, length);
    const auto power = channel == 0 ? l * l : (channel == 1 ? r * r : 0.5 * (l * l + r * r));
    return juce::Decibels::gainToDecibels (std::sqrt (power), -400.0);
}

/** The level of one frequency in the sum of both channels, in dBFS of a
    sine's peak: a Hann-windowed single-bin transform. */
double toneDecibels (const Wav& wav, double from, double seconds, double frequency)
{
    const auto start = juce::jlimit (0, wav.frames(), (int) (from * rate));
    const auto length = juce::jlimit (0, wav.frames() - start, (int) (seconds * rate));
    double re = 0.0, im = 0.0, windowSum = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const auto w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / juce::jmax (1, length - 1));
        const auto x = 0.5 * ((double) wav.audio.getSample (0, start + i) + (double) wav.audio.getSample (1, start + i)) * w;
        const auto phase = 2.0 * juce::MathConstants<double>::pi * frequency * (start + i) / rate;
        re += x * std::cos (phase);
        im -= x * std::sin (phase);
        windowSum += w;
    }

    return juce::Decibels::gainToDecibels (windowSum > 0.0 ? 2.0 * std::hypot (re, im) / windowSum : 0.0, -400.0);
}

/** Which side sounds louder, by 20 dB at least: 0 left, 1 right, -1 neither. */
int louderSide (const Wav& wav, double from, double seconds)
{
    const auto difference = rmsDecibels (wav, from, seconds, 1) - rmsDecibels (wav, from, seconds, 0);
    return difference > 20.0 ? 1 : (difference < -20.0 ? 0 : -1);
}

//==============================================================================
// One phase of 3.5 s from t0: the knob at its start value at t0, moved at
// t0 + 0.4 s; keys from t0 + 0.1 s, one of them pressed after the move; the
// last release at t0 + 1.0 s, silence checked from t0 + 3.0 s.
constexpr double phaseLength = 3.5, moveAt = 0.4, lastRelease = 1.0, quietFrom = lastRelease + 2.0;

enum class Style { chord, heldKeys, pedal };

const char* nameOf (Style s)
{
    return s == Style::chord ? "chord" : (s == Style::heldKeys ? "held keys" : "sustain pedal");
}

void addPhase (juce::MidiMessageSequence& seq, double t0, Style style, int channel)
{
    // The file's default tempo: 120 bpm at 480 ticks per quarter.
    auto at = [t0] (double s) { return (t0 + s) * 960.0; };
    auto note = [&] (int n, double on, double off)
    {
        seq.addEvent (juce::MidiMessage::noteOn (channel, n, (juce::uint8) 100), at (on));
        seq.addEvent (juce::MidiMessage::noteOff (channel, n), at (off));
    };

    switch (style)
    {
        case Style::chord:
            for (int n : { 60, 64, 67 })
                note (n, 0.1, lastRelease);
            break;

        case Style::heldKeys:
            note (60, 0.1, lastRelease);
            note (62, 0.2, 0.3);
            note (64, 0.3, 0.8);
            break;

        case Style::pedal:
            seq.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 127), at (0.05));
            note (60, 0.1, 0.3);
            note (64, 0.1, 0.3);
            note (67, 0.2, 0.7);
            seq.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 0), at (lastRelease));
            break;
    }

    // A key pressed after the move.
    note (72, 0.6, 0.9);
}

struct Phase
{
    double start;
    Style style;
    int channel;
};

struct HangingCase
{
    const char* name;
    std::function<bool (ModulatorSynth&)> modules;
    const char* onMove;
    /** The knob's host value (0 or 1) at the phase start and after the move, per channel. */
    std::function<std::pair<float, float> (int channel)> knob;
    /** The frequency that tells the module's new setting while the key
        pressed after the move sounds (0 for none), and whether it sounds then. */
    double witnessHz = 0.0;
    bool witnessSounds = false;
};

/** Key 72, and the octave above it. */
constexpr double key72Hz = 523.2511, key84Hz = 1046.5023;

using NoteEndingRender = test::PresetRender;

TEST_F (NoteEndingRender, EveryVoiceEndsWithinItsReleaseWhenTheModuleChangesUnderTheKeys)
{
    const auto same = [] (int) { return std::pair (0.0f, 1.0f); };

    const HangingCase cases[] = {
        // Over one octave: the key it takes after the move plays the octave above too.
        { "arpeggiator woken while keys it never took sound",
          [] (ModulatorSynth& s) { return addTarget (s, "Arpeggiator", { { "BypassButton", 1 }, { "OctaveRange", 1 } }); },
          "Target.setAttribute(0, value);",
          [] (int) { return std::pair (1.0f, 0.0f); }, key84Hz, true },
        // Key 72 passes the script after the setter only on channel 16.
        { "channel setter moved from 1 to 16",
          [] (ModulatorSynth& s)
          {
              return addTarget (s, "ChannelSetter", { { "channelNumber", 1 } })
                     && addScriptProcessor (s, "OnlyKey72On16",
                                            midiScriptText ("", "if (Message.getNoteNumber() == 72 && Message.getChannel() != 16) Message.ignoreEvent(true);"))
                            != nullptr;
          },
          "Target.setAttribute(0, value > 0.5 ? 16 : 1);", same, key72Hz, true },
        { "channel filter moved away from the keys' channel",
          [] (ModulatorSynth& s) { return addTarget (s, "ChannelFilter", { { "channelNumber", 1 } }); },
          "Target.setAttribute(0, value > 0.5 ? 16 : 1);",
          [] (int channel) { return channel == 1 ? std::pair (0.0f, 1.0f) : std::pair (1.0f, 0.0f); }, key72Hz, false },
        { "legato after an all-notes-off",
          [] (ModulatorSynth& s) { return addTarget (s, "LegatoWithRetrigger", {}); },
          "if (value > 0.5) Engine.allNotesOff();", same },
        { "note-offs made artificial, some without an artificial note-on",
          [] (ModulatorSynth& s)
          {
              return addScriptProcessor (s, "Target", midiScriptText ("", "if (Message.getNoteNumber() >= 64) Message.makeArtificial();",
                                                                      "Message.makeArtificial();")) != nullptr;
          },
          "", same },
    };

    std::vector<Phase> phases;

    for (const int channel : { 1, 16 })
        for (const auto style : { Style::chord, Style::heldKeys, Style::pedal })
            phases.push_back ({ (double) phases.size() * phaseLength, style, channel });

    juce::MidiMessageSequence seq;

    for (const auto& p : phases)
        addPhase (seq, p.start, p.style, p.channel);

    seq.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (seq);
    {
        juce::FileOutputStream out (file ("keys.mid"));
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (midi.writeTo (out));
    }

    const auto length = (double) phases.size() * phaseLength;
    double loudestQuiet = -400.0;
    juce::StringArray witnessLevels;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto preset = makePreset (c.modules, c.onMove);
        ASSERT_TRUE (preset.isValid());
        usePreset (preset);

        for (const int block : { 64, 100 })
        {
            SCOPED_TRACE ("block " + juce::String (block));
            juce::StringArray args { fixtureBundle, "--midi", path ("keys.mid"), "--length", juce::String (length),
                                     "--block", juce::String (block), "--out", path ("notes.wav") };

            for (const auto& p : phases)
            {
                const auto [before, after] = c.knob (p.channel);
                args.addArray ({ "--automate", "Move:" + juce::String (p.start) + ":" + juce::String (before) });
                args.addArray ({ "--automate", "Move:" + juce::String (p.start + moveAt) + ":" + juce::String (after) });
            }

            const auto r = run (args);
            ASSERT_EQ (r.exitCode, 0) << r.err;

            const auto wav = readWav ("notes.wav");
            ASSERT_EQ (wav.rate, rate);
            ASSERT_EQ (wav.frames(), (int) std::llround (length * rate));
            ASSERT_TRUE (allFinite (wav));

            for (const auto& p : phases)
            {
                SCOPED_TRACE (juce::String (nameOf (p.style)) + " on channel " + juce::String (p.channel));
                EXPECT_GT (rmsDecibels (wav, p.start + 0.15, 0.2), -40.0) << "the keys sound";

                // The knob's callback ran before the move and at it, while the keys sounded.
                const auto [before, after] = c.knob (p.channel);
                EXPECT_EQ (louderSide (wav, p.start + 0.15, 0.2), (int) before) << "the knob at its start";
                EXPECT_EQ (louderSide (wav, p.start + 0.65, 0.2), (int) after) << "the knob moved";

                // The module acts on the key pressed 0.2 s after the move.
                if (c.witnessHz > 0.0)
                {
                    const auto witness = toneDecibels (wav, p.start + 0.65, 0.2, c.witnessHz);
                    witnessLevels.add (juce::String (witness, 1));

                    if (c.witnessSounds)
                        EXPECT_GT (witness, -40.0) << "the module's new setting plays the key";
                    else
                        EXPECT_LT (witness, -70.0) << "the module's new setting stops the key";
                }

                const auto quiet = rmsDecibels (wav, p.start + quietFrom, phaseLength - quietFrom);
                EXPECT_LT (quiet, -90.0) << "a voice still sounds 2 s after the last release";
                loudestQuiet = juce::jmax (loudestQuiet, quiet);
            }
        }
    }

    RecordProperty ("loudestTailDecibels", juce::String (loudestQuiet, 1).toStdString());
    RecordProperty ("witnessDecibels", witnessLevels.joinIntoString (" ").toStdString());
}

//==============================================================================
// A 20 s fade from 0.1 s on a held note, for each target: the level the file
// shows after 2, 5, 10, 15 and 19.5 s against the straight gain ramp from 1
// to the target's gain (held at -100 dB, which is silence, and +36 dB).
TEST_F (NoteEndingRender, VolumeFadesReachTheirLimitedTargetOverTheirWholeTime)
{
    struct Case
    {
        int target;
        double gain; ///< the target as the fade reaches it
    };

    const Case cases[] = {
        { -6, std::pow (10.0, -6.0 / 20.0) }, { -100, 0.0 }, { -200, 0.0 }, { -1000, 0.0 }, { 200, std::pow (10.0, 36.0 / 20.0) },
    };

    constexpr double fadeStart = 0.1, fadeSeconds = 20.0, length = 21.5, window = 0.1;
    juce::StringArray levels;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("target " + juce::String (c.target) + " dB");
        const auto script = midiScriptText ("reg id = -1;",
                                        "Message.ignoreEvent(true);\nid = Synth.playNote(69, 100);\nSynth.addVolumeFade(id, 20000, "
                                            + juce::String (c.target) + ");",
                                        "Message.ignoreEvent(true);");
        const auto preset = makePreset ([&script] (ModulatorSynth& s) { return addScriptProcessor (s, "Fader", script) != nullptr; }, "");
        ASSERT_TRUE (preset.isValid());
        usePreset (preset);

        // The key is held to the end: only the fade may end the note.
        const auto r = run ({ fixtureBundle, "--notes", "69:" + juce::String (fadeStart) + ":" + juce::String (length - fadeStart - 0.01) + ":100",
                              "--length", juce::String (length), "--out", path ("fade.wav") });
        ASSERT_EQ (r.exitCode, 0) << r.err;

        const auto wav = readWav ("fade.wav");
        ASSERT_EQ (wav.frames(), (int) std::llround (length * rate));
        // The ramp from the fade's start; the first window sits 0.1 s into it.
        const auto ramp = [&c] (double t) { return juce::Decibels::gainToDecibels (1.0 + (c.gain - 1.0) * t / fadeSeconds, -400.0); };
        const auto startLevel = rmsDecibels (wav, fadeStart + 0.05, window) - ramp (0.1);
        ASSERT_GT (startLevel, -30.0) << "the note sounds";

        juce::String row;
        row << c.target << " dB:";

        for (const double t : { 2.0, 5.0, 10.0, 15.0, 19.5 })
        {
            const auto level = rmsDecibels (wav, fadeStart + t - window / 2.0, window) - startLevel;
            EXPECT_NEAR (level, ramp (t), 0.5) << "after " << t << " s";

            if (c.target < 0)
            {
                EXPECT_LE (level, 0.01) << "above the start level after " << t << " s";
            }

            row << " " << juce::String (level, 1);
        }

        const auto after = rmsDecibels (wav, fadeStart + fadeSeconds + 2.0 * releaseMs / 1000.0, 0.5);

        if (c.target <= -100)
        {
            EXPECT_LT (after, -90.0) << "the note ended with the fade";
        }
        else
        {
            EXPECT_GT (after, startLevel + 20.0 * std::log10 (c.gain) - 1.0) << "the note holds the target";
        }

        row << " | " << juce::String (after, 1);
        levels.add (row);
    }

    RecordProperty ("fadeLevels", levels.joinIntoString ("; ").toStdString());
}

} // namespace note_ending_render_test
} // namespace orva
