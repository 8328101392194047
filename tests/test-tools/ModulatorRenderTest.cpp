// Each modulator heard through the render rig: a sine generator whose gain or
// pitch chain holds the modulator, driven by a MIDI file the test writes. The
// level (RMS in windows) or pitch of the WAV must be what the modulator's
// settings predict, and differ from what the plain sine plays.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include "frontend/FrontendProcessor.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/modulators/AudioFileEnvelope.h"
#include "engine/modules/modulators/CCDucker.h"
#include "engine/modules/modulators/CCEnvelope.h"
#include "engine/modules/modulators/ControlModulators.h"
#include "engine/modules/modulators/GlobalModulators.h"
#include "engine/modules/modulators/MPEEnvelopeModulator.h"
#include "engine/modules/modulators/TableEnvelope.h"
#include "engine/modules/modulators/VoiceStartModulators.h"
#include "tests/PeakFrequency.h"
#include "tests/test-tools/PresetRenderFixture.h"
#include "engine/core/main_controller/MainController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace orva
{
namespace modulator_render_test
{

using test::fixtureBundle;
constexpr double rate = 44100.0;

/** The plain sine's peak: a generator gain of 0.5, no velocity scaling. */
constexpr double sinePeak = 0.5;

/** A MIDI event at a time in seconds. */
struct Event
{
    double time;
    juce::MidiMessage message;
};

inline Event note (double time, int key, int velocity, int channel = 1)
{
    return { time, juce::MidiMessage::noteOn (channel, key, (juce::uint8) velocity) };
}

inline Event noteOff (double time, int key, int channel = 1)
{
    return { time, juce::MidiMessage::noteOff (channel, key) };
}

inline Event cc (double time, int number, int value, int channel = 1)
{
    return { time, juce::MidiMessage::controllerEvent (channel, number, value) };
}

/** The preset under construction: the root container holding a sine
    generator ("Sine", key 69 at 440 Hz) and, when asked, a global modulator
    container before it. */
struct SinePreset
{
    SinePreset()
    {
        root = builder.getMainSynthChain();
        sine = dynamic_cast<ModulatorSynth*> (createSynth ("SineSynth", "Sine"));
        sine->setAttribute (ModulatorSynth::Gain, (float) sinePeak, juce::dontSendNotification);
    }

    Processor* createSynth (const char* type, const char* id, Processor* before = nullptr)
    {
        auto* factory = root->getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (type), id);
        root->getHandler()->add (p, before);
        return p;
    }

    template <typename T>
    T* add (ModulatorChain* chain, const char* type, const char* id)
    {
        auto* factory = chain->getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (type), id);
        chain->getHandler()->add (p, nullptr);
        return dynamic_cast<T*> (p);
    }

    /** The global modulator container "Globals", in front of the sine. */
    ModulatorSynth* addGlobals()
    {
        return dynamic_cast<ModulatorSynth*> (createSynth ("GlobalModulatorContainer", "Globals", sine));
    }

    juce::ValueTree preset() const
    {
        auto v = root->exportAsValueTree();
        v.setProperty ("ID", "Modulator Preset", nullptr);
        v.setProperty ("Gain", 1.0, nullptr);
        return v;
    }

    FrontendProcessor builder;
    ModulatorSynthChain* root = nullptr;
    ModulatorSynth* sine = nullptr;
};

/** The level a window should have, as a share of the plain sine's. */
struct Window
{
    double from, to, share;
};

struct LevelCase
{
    const char* name;
    std::function<void (SinePreset&)> build;
    std::vector<Event> midi;
    std::vector<Window> windows;
    double tolerance;
};

inline void PrintTo (const LevelCase& c, std::ostream* os)
{
    *os << c.name;
}

/** Writes the audio-file envelope's source at 44.1 kHz: a DC level of 0.5
    for 2205 samples, then 0.125 (1 and 0.25 of its peak). */
inline juce::String writeSteps()
{
    const auto file = FrontendHandler::getAudioFilesFolder().getChildFile ("steps.wav");
    file.getParentDirectory().createDirectory();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
    juce::AudioBuffer<float> b (1, 4410);

    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, i < 2205 ? 0.5f : 0.125f);

    writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    return file.getFullPathName();
}

const double half = 64.0 / 127.0;

// Controller 1 at 64 before the note, 127 half-way through it.
const std::vector<Event> ccRamp { cc (0.02, 1, 64), note (0.1, 69, 127), cc (0.6, 1, 127), noteOff (1.1, 69) };
const std::vector<Event> oneNote { note (0.1, 69, 127), noteOff (1.1, 69) };

/** A sine at 440 Hz of a known level; each case puts a modulator in its
    gain chain (its default envelope only where the modulator leaves the
    voice without an envelope). */
const LevelCase levelCases[] = {
    { "PlainSine", [] (SinePreset& p) { p.sine->ensureDefaultEnvelope(); }, oneNote, { { 0.2, 1.0, 1.0 } }, 0.01 },

    // In a gain chain the constant scales the voice by 1 - intensity.
    { "Constant", [] (SinePreset& p)
      {
          p.sine->ensureDefaultEnvelope();
          p.add<ConstantModulator> (p.sine->getGainChain(), "Constant", "Constant")->setIntensity (0.25f);
      }, oneNote, { { 0.2, 1.0, 0.75 } }, 0.01 },

    // Key 69's table entry halves it; key 57 keeps the untouched 1.0.
    { "KeyNumber", [] (SinePreset& p)
      {
          p.sine->ensureDefaultEnvelope();
          auto* key = p.add<KeyModulator> (p.sine->getGainChain(), "KeyNumber", "Key");
          key->getTable (0)->getWritePointer()[69] = 0.5f;
      },
      { note (0.1, 69, 127), noteOff (0.6, 69), note (0.8, 57, 127), noteOff (1.3, 57) },
      { { 0.2, 0.5, 0.5 }, { 0.9, 1.2, 1.0 } }, 0.01 },

    { "ArrayModulator", [] (SinePreset& p)
      {
          p.sine->ensureDefaultEnvelope();
          auto* array = p.add<ArrayModulator> (p.sine->getGainChain(), "ArrayModulator", "Array");
          array->setAttribute (69, 0.25f, juce::dontSendNotification);
          array->setAttribute (57, 0.75f, juce::dontSendNotification);
      },
      { note (0.1, 69, 127), noteOff (0.6, 69), note (0.8, 57, 127), noteOff (1.3, 57) },
      { { 0.2, 0.5, 0.25 }, { 0.9, 1.2, 0.75 } }, 0.01 },

    // Velocity 64 through a velocity modulator of the global container.
    { "GlobalVoiceStart", [] (SinePreset& p)
      {
          auto* globals = p.addGlobals();
          p.add<VelocityModulator> (globals->getGainChain(), "Velocity", "GlobalVelocity");
          p.sine->ensureDefaultEnvelope();
          p.add<GlobalVoiceStartModulator> (p.sine->getGainChain(), "GlobalVoiceStartModulator", "FromVelocity")
              ->connect ("Globals:GlobalVelocity");
      },
      { note (0.1, 69, 64), noteOff (1.1, 69) }, { { 0.2, 1.0, half } }, 0.01 },

    // A controller follower of the global container, block by block ...
    { "GlobalTimeVariant", [] (SinePreset& p)
      {
          auto* globals = p.addGlobals();
          auto* source = p.add<ControlModulator> (globals->getGainChain(), "MidiController", "GlobalCC");
          source->setAttribute (ControlModulator::SmoothTime, 0.0f, juce::dontSendNotification);
          p.sine->ensureDefaultEnvelope();
          p.add<GlobalTimeVariantModulator> (p.sine->getGainChain(), "GlobalTimeVariantModulator", "FromCC")
              ->connect ("Globals:GlobalCC");
      },
      ccRamp, { { 0.2, 0.55, half }, { 0.7, 1.05, 1.0 } }, 0.01 },

    // ... and taken once when the note starts.
    { "GlobalStaticTimeVariant", [] (SinePreset& p)
      {
          auto* globals = p.addGlobals();
          auto* source = p.add<ControlModulator> (globals->getGainChain(), "MidiController", "GlobalCC");
          source->setAttribute (ControlModulator::SmoothTime, 0.0f, juce::dontSendNotification);
          p.sine->ensureDefaultEnvelope();
          p.add<GlobalStaticTimeVariantModulator> (p.sine->getGainChain(), "GlobalStaticTimeVariantModulator", "AtStart")
              ->connect ("Globals:GlobalCC");
      },
      ccRamp, { { 0.2, 0.55, half }, { 0.7, 1.05, half } }, 0.01 },

    { "MidiController", [] (SinePreset& p)
      {
          p.sine->ensureDefaultEnvelope();
          auto* m = p.add<ControlModulator> (p.sine->getGainChain(), "MidiController", "CC1");
          m->setAttribute (ControlModulator::SmoothTime, 0.0f, juce::dontSendNotification);
      },
      ccRamp, { { 0.2, 0.55, half }, { 0.7, 1.05, 1.0 } }, 0.01 },

    // Macro 1 stored at 64 of 127 drives the modulator's value.
    { "MacroModulator", [] (SinePreset& p)
      {
          p.sine->ensureDefaultEnvelope();
          auto* m = p.add<MacroModulator> (p.sine->getGainChain(), "MacroModulator", "Macro");
          m->setAttribute (MacroModulator::SmoothTime, 0.0f, juce::dontSendNotification);
          m->setMacroIndex (0);
          p.root->setMacroControl (0, 64.0f, juce::dontSendNotification);
      },
      oneNote, { { 0.2, 1.0, half } }, 0.01 },

    // Macro 1 at 64 of 127 sets the generator's gain over a range of 0 to 0.5.
    { "MacroToAttribute", [] (SinePreset& p)
      {
          p.sine->ensureDefaultEnvelope();
          p.root->addControlledParameter (0, "Sine", ModulatorSynth::Gain, "Gain", { 0.0, 0.5 });
          p.root->setMacroControl (0, 64.0f, juce::dontSendNotification);
      },
      oneNote, { { 0.2, 1.0, half } }, 0.01 },

    // Controller 2 plays the rising curve (0 to 1) over 200 ms. The rig's
    // host hands controllers, pressure and bends to the plug-in at the start
    // of their block (512 samples), so the curve may start up to 0.058 early.
    { "CCDucker", [] (SinePreset& p)
      {
          p.sine->ensureDefaultEnvelope();
          auto* d = p.add<CCDucker> (p.sine->getGainChain(), "CCDucker", "Ducker");
          d->setAttribute (CCDucker::ControllerNumber, 2.0f, juce::dontSendNotification);
          d->setAttribute (CCDucker::DuckingTime, 200.0f, juce::dontSendNotification);
      },
      { note (0.1, 69, 127), cc (0.6, 2, 100), noteOff (1.1, 69) },
      { { 0.4, 0.6, 1.0 }, { 0.695, 0.705, 0.5 }, { 0.85, 1.05, 1.0 } }, 0.06 },

    // Linear attack and release tables over 400 ms: half-way at 200 ms.
    { "TableEnvelope", [] (SinePreset& p)
      {
          auto* e = p.add<TableEnvelope> (p.sine->getGainChain(), "TableEnvelope", "Table");
          e->setAttribute (TableEnvelope::Attack, 400.0f, juce::dontSendNotification);
          e->setAttribute (TableEnvelope::Release, 400.0f, juce::dontSendNotification);
      },
      { note (0.1, 69, 127), noteOff (0.8, 69) },
      { { 0.295, 0.305, 0.5 }, { 0.55, 0.75, 1.0 }, { 0.995, 1.005, 0.5 }, { 1.25, 1.3, 0.0 } }, 0.03 },

    // Holds 1.0 for 50 ms, then decays over 50 ms to controller 1 (64), then
    // follows it (127); the voice keeps its last value after the note-off.
    { "CCEnvelope", [] (SinePreset& p)
      {
          auto* e = p.add<CCEnvelope> (p.sine->getGainChain(), "CCEnvelope", "CCEnv");
          e->setAttribute (CCEnvelope::SmoothTime, 0.0f, juce::dontSendNotification);
          e->setAttribute (CCEnvelope::HoldTime, 50.0f, juce::dontSendNotification);
          e->setAttribute (CCEnvelope::DecayTime, 50.0f, juce::dontSendNotification);
      },
      ccRamp, { { 0.11, 0.14, 1.0 }, { 0.25, 0.55, half }, { 0.7, 1.05, 1.0 } }, 0.02 },

    // Pressure on the note's own channel (MPE): 64, then 127; the first comes
    // in the block after the note's, so that a voice is there to take it.
    { "MPEModulator", [] (SinePreset& p)
      {
          auto* e = p.add<MPEEnvelopeModulator> (p.sine->getGainChain(), "MPEModulator", "Press");
          e->setAttribute (MPEEnvelopeModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
          auto& mpe = p.root->getMainController()->getMacroManager().getMidiControlAutomationHandler()->getMpeData();
          mpe.setMpeMode (true);
          mpe.addConnection (e, juce::dontSendNotification);
      },
      { note (0.1, 69, 127, 2), { 0.12, juce::MidiMessage::channelPressureChange (2, 64) },
        { 0.6, juce::MidiMessage::channelPressureChange (2, 127) }, noteOff (1.1, 69, 2) },
      { { 0.2, 0.55, half }, { 0.7, 1.05, 1.0 } }, 0.01 },

    // The file's level steps from 1 to 0.25 after 2205 control values (0.4 s).
    { "AudioFileEnvelope", [] (SinePreset& p)
      {
          p.sine->ensureDefaultEnvelope();
          auto* e = p.add<AudioFileEnvelope> (p.sine->getGainChain(), "AudioFileEnvelope", "FileEnv");
          e->setLoadedFile (writeSteps());
      },
      oneNote, { { 0.15, 0.45, 1.0 }, { 0.55, 0.85, 0.25 } }, 0.01 },
};

/** The rig's plug-in reads its files from the test's application-data folder. */
class ModulatorRender : public test::PresetRender
{
protected:
    /** Builds the preset, writes it and the MIDI file, renders and reads the
        WAV, in host blocks of 512 samples at 44.1 kHz (of the same length in
        time at other rates). */
    test::Wav render (const std::function<void (SinePreset&)>& build, const std::vector<Event>& events, double hostRate = rate)
    {
        {
            SinePreset p;
            build (p);
            usePreset (p.preset());
        }

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);

        for (const auto& e : events)
            track.addEvent (e.message, std::round (e.time * 960.0));

        track.updateMatchedPairs();
        midi.addTrack (track);

        {
            juce::FileOutputStream out (file ("events.mid"));
            midi.writeTo (out, 1);
        }

        const auto block = juce::String ((int) std::lround (512.0 * hostRate / rate));
        const auto r = run ({ fixtureBundle, "--midi", path ("events.mid"), "--rate", juce::String (hostRate), "--block", block,
                              "--tail", "0.5", "--out", path ("out.wav") });
        EXPECT_EQ (r.exitCode, 0) << r.err;

        auto wav = readWav ("out.wav");
        EXPECT_EQ (wav.rate, hostRate);
        return wav;
    }

    static double level (const test::Wav& wav, double from, double to)
    {
        const int a = (int) (from * wav.rate), b = (int) (to * wav.rate);
        return wav.audio.getRMSLevel (0, a, b - a) / (sinePeak / std::sqrt (2.0));
    }
};

class ModulatorLevel : public ModulatorRender, public ::testing::WithParamInterface<LevelCase>
{
};

TEST_P (ModulatorLevel, MatchesTheSettings)
{
    const auto& c = GetParam();
    const auto wav = render (c.build, c.midi);
    ASSERT_GE (wav.frames(), (int) (1.3 * rate));

    for (const auto& w : c.windows)
        EXPECT_NEAR (level (wav, w.from, w.to), w.share, c.tolerance) << "from " << w.from << " s to " << w.to << " s";
}

INSTANTIATE_TEST_SUITE_P (Modulators, ModulatorLevel, ::testing::ValuesIn (levelCases),
                          [] (const auto& info) { return std::string (info.param.name); });

/** The modulators whose times are counted in control values keep them in
    milliseconds at the lowest and a high host rate (the audio file at 44.1 kHz
    included). */
class TimedModulatorLevel : public ModulatorRender, public ::testing::WithParamInterface<std::tuple<const char*, double>>
{
};

TEST_P (TimedModulatorLevel, MatchesTheSettingsAtOtherRates)
{
    const auto [name, hostRate] = GetParam();
    const auto* c = std::find_if (std::begin (levelCases), std::end (levelCases),
                                  [name = name] (const auto& l) { return juce::String (l.name) == name; });
    ASSERT_NE (c, std::end (levelCases));

    const auto wav = render (c->build, c->midi, hostRate);
    ASSERT_GE (wav.frames(), (int) (1.3 * hostRate));

    for (const auto& w : c->windows)
        EXPECT_NEAR (level (wav, w.from, w.to), w.share, c->tolerance) << "from " << w.from << " s to " << w.to << " s";
}

INSTANTIATE_TEST_SUITE_P (Modulators, TimedModulatorLevel,
                          ::testing::Combine (::testing::Values ("TableEnvelope", "CCEnvelope", "CCDucker", "AudioFileEnvelope"),
                                              ::testing::Values (22050.0, 96000.0)),
                          [] (const auto& info)
                          {
                              return std::string (std::get<0> (info.param)) + "At" + std::to_string ((int) std::get<1> (info.param));
                          });

// A new value at each note, spread over 0..1.
TEST_F (ModulatorRender, RandomGivesEachNoteItsOwnLevel)
{
    std::vector<Event> notes;

    for (int i = 0; i < 8; ++i)
    {
        notes.push_back (note (0.1 + 0.15 * i, 69, 127));
        notes.push_back (noteOff (0.22 + 0.15 * i, 69));
    }

    const auto wav = render ([] (SinePreset& p)
                             {
                                 p.sine->ensureDefaultEnvelope();
                                 p.add<RandomModulator> (p.sine->getGainChain(), "Random", "Random");
                             }, notes);
    ASSERT_GE (wav.frames(), (int) (1.3 * rate));

    double lowest = 2.0, highest = -1.0;

    for (int i = 0; i < 8; ++i)
    {
        const auto l = level (wav, 0.12 + 0.15 * i, 0.2 + 0.15 * i);
        EXPECT_LE (l, 1.01) << "note " << i;
        lowest = std::min (lowest, l);
        highest = std::max (highest, l);
    }

    EXPECT_GT (highest - lowest, 0.1);
}

/** The pitch a window from a time should have. */
struct PitchWindow
{
    double from, pitch;
};

struct PitchCase
{
    const char* name;
    std::function<void (SinePreset&)> build;
    std::vector<Event> midi;
    std::vector<PitchWindow> windows;
};

inline void PrintTo (const PitchCase& c, std::ostream* os)
{
    *os << c.name;
}

const double twoUp = 440.0 * std::pow (2.0, 2.0 / 12.0);

/** A sine at 440 Hz whose pitch chain holds a modulator with a range of 2
    semitones either way: centred it leaves the pitch, fully up it plays 2
    semitones higher. */
const PitchCase pitchCases[] = {
    { "PitchWheel", [] (SinePreset& p)
      {
          p.sine->ensureDefaultEnvelope();
          auto* wheel = p.add<PitchwheelModulator> (p.sine->getPitchChain(), "PitchWheel", "Wheel");
          wheel->setAttribute (PitchwheelModulator::SmoothTime, 0.0f, juce::dontSendNotification);
          wheel->setBipolar (true);
          wheel->setIntensity (2.0f / 12.0f);
      },
      { note (0.1, 69, 127), { 0.6, juce::MidiMessage::pitchWheel (1, 16383) }, noteOff (1.1, 69) },
      { { 0.2, 440.0 }, { 0.7, twoUp } } },

    // The glide gesture of an MPE note: a bend of 10240 on the note's own
    // channel is the top of the gesture's range.
    { "MPEGlide", [] (SinePreset& p)
      {
          p.sine->ensureDefaultEnvelope();
          auto* e = p.add<MPEEnvelopeModulator> (p.sine->getPitchChain(), "MPEModulator", "Glide");
          e->setAttribute (MPEEnvelopeModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
          e->setAttribute (MPEEnvelopeModulator::SmoothedIntensity, 2.0f, juce::dontSendNotification);
          auto& mpe = p.root->getMainController()->getMacroManager().getMidiControlAutomationHandler()->getMpeData();
          mpe.setMpeMode (true);
          mpe.addConnection (e, juce::dontSendNotification);
      },
      { note (0.1, 69, 127, 2), { 0.6, juce::MidiMessage::pitchWheel (2, 10240) }, noteOff (1.1, 69, 2) },
      { { 0.2, 440.0 }, { 0.7, twoUp } } },
};

class ModulatorPitch : public ModulatorRender, public ::testing::WithParamInterface<PitchCase>
{
};

// A pitch outside the 50-cent search lands on its edge, beyond the tolerance.
TEST_P (ModulatorPitch, MatchesTheSettings)
{
    const auto& c = GetParam();
    const auto wav = render (c.build, c.midi);
    ASSERT_GE (wav.frames(), (int) (1.3 * rate));

    for (const auto& w : c.windows)
        EXPECT_NEAR (test::peakFrequency (wav.audio.getReadPointer (0, (int) (w.from * rate)), 12288, rate, w.pitch, 50.0), w.pitch, 0.5)
            << "from " << w.from << " s";
}

INSTANTIATE_TEST_SUITE_P (Modulators, ModulatorPitch, ::testing::ValuesIn (pitchCases),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace modulator_render_test
} // namespace orva
