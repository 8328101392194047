// The default piano as a musician hears it: the built plug-in on a fresh
// install (it starts on the first factory preset), its samples linked as an
// installed sample folder, plays MIDI through the render rig, and each case
// measures the WAV it wrote.

#include "bench/engine/sampler/DensePassage.h"
#include "tests/test-tools/RenderRigFixture.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <functional>
#include <vector>

namespace orva
{
namespace
{

using test::tessaroBundle;
using test::Wav;

const juce::String soundFont (OV_PIANO_SOUNDFONT);
const juce::String fluidsynthExe (OV_FLUIDSYNTH_EXE);

double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-12)); }

int frameAt (const Wav& wav, double seconds) { return juce::jlimit (0, wav.frames(), (int) std::lround (seconds * wav.rate)); }

/** The largest magnitude on either channel from one time to another, in dBFS. */
double peakDb (const Wav& wav, double from, double to)
{
    const auto a = frameAt (wav, from), b = frameAt (wav, to);
    float peak = 0.0f;

    for (int ch = 0; ch < wav.channels; ++ch)
        peak = std::max (peak, wav.audio.getMagnitude (ch, a, b - a));

    return toDb (peak);
}

/** The RMS of both channels from one time to another, in dBFS. */
double rmsDb (const Wav& wav, double from, double to)
{
    const auto a = frameAt (wav, from), b = frameAt (wav, to);
    double sum = 0.0;

    for (int ch = 0; ch < wav.channels; ++ch)
        for (int i = a; i < b; ++i)
            sum += juce::square ((double) wav.audio.getSample (ch, i));

    return toDb (std::sqrt (sum / std::max (1, wav.channels * (b - a))));
}

/** The loudest RMS over windows as long as those rmsDb measures in the cases (0.2 s). */
double peakRmsDb (const Wav& wav, double from, double to)
{
    double loudest = -240.0;

    for (double t = from; t + 0.2 <= to; t += 0.01)
        loudest = std::max (loudest, rmsDb (wav, t, t + 0.2));

    return loudest;
}

/** The spectrum of the channels' sum over 2^order frames from a time on (Hann window). */
std::vector<float> spectrum (const Wav& wav, double from, int order)
{
    const int n = 1 << order;
    std::vector<float> data ((size_t) (2 * n), 0.0f);
    const auto a = frameAt (wav, from);

    for (int i = 0; i < n && a + i < wav.frames(); ++i)
    {
        float v = 0.0f;

        for (int ch = 0; ch < wav.channels; ++ch)
            v += wav.audio.getSample (ch, a + i);

        data[(size_t) i] = v * (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (n - 1)));
    }

    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
    data.resize ((size_t) n / 2);
    return data;
}

/** The spectral centroid in Hz of the half second from a time on. */
double centroid (const Wav& wav, double from)
{
    const auto bins = spectrum (wav, from, 14);
    const auto binHz = wav.rate / (double) (2 * bins.size());
    double weighted = 0.0, total = 0.0;

    for (size_t i = 1; i < bins.size(); ++i)
    {
        weighted += bins[i] * (double) i * binHz;
        total += bins[i];
    }

    return total > 0.0 ? weighted / total : 0.0;
}

/** The strongest bin below 8 kHz of a spectrum. */
int strongestBin (const std::vector<float>& bins, double binHz)
{
    const auto last = std::min ((int) bins.size(), (int) (8000.0 / binHz));
    int best = 1;

    for (int i = 2; i < last; ++i)
        if (bins[(size_t) i] > bins[(size_t) best])
            best = i;

    return best;
}

/** The frequency of the spectral peak near a guess (within one and a half
    bins of an FFT of 2^order frames), found to a small fraction of a cent. */
double refinePeak (const Wav& wav, double from, int order, double guess)
{
    const int n = 1 << order;
    const auto a = frameAt (wav, from);
    std::vector<double> x ((size_t) n, 0.0);

    for (int i = 0; i < n && a + i < wav.frames(); ++i)
        for (int ch = 0; ch < wav.channels; ++ch)
            x[(size_t) i] += wav.audio.getSample (ch, a + i) * (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (n - 1)));

    auto magnitude = [&] (double f)
    {
        const auto w = juce::MathConstants<double>::twoPi * f / wav.rate;
        double re = 0.0, im = 0.0;

        for (int i = 0; i < n; ++i)
        {
            re += x[(size_t) i] * std::cos (w * i);
            im -= x[(size_t) i] * std::sin (w * i);
        }

        return re * re + im * im;
    };

    // golden-section search for the maximum
    const auto binHz = wav.rate / n;
    double lo = guess - 1.5 * binHz, hi = guess + 1.5 * binHz;
    const double g = 0.5 * (std::sqrt (5.0) - 1.0);
    double c = hi - g * (hi - lo), d = lo + g * (hi - lo);
    double mc = magnitude (c), md = magnitude (d);

    while (hi - lo > guess * 1.0e-5)
    {
        if (mc > md) { hi = d; d = c; md = mc; c = hi - g * (hi - lo); mc = magnitude (c); }
        else         { lo = c; c = d; mc = md; d = lo + g * (hi - lo); md = magnitude (d); }
    }

    return 0.5 * (lo + hi);
}

/** A click or a step, as the worst spike of the third difference (which a
    piano's partials keep small, while a step, a cut or a kink in the wave
    makes it jump) against a bound derived from the signal around it: eight
    times the RMS of the third difference within 10 ms on either side, the
    spike's own 8 frames left out, plus -80 dBFS for the last quantisation
    steps of a fade. Returns the worst spike / bound, and where it is. */
std::pair<double, double> worstStep (const Wav& wav)
{
    const int n = wav.frames();
    std::vector<double> spike ((size_t) n, 0.0), sum ((size_t) n + 1, 0.0);

    for (int ch = 0; ch < wav.channels; ++ch)
    {
        const auto* x = wav.audio.getReadPointer (ch);

        for (int i = 3; i < n; ++i)
            spike[(size_t) i] = std::max (spike[(size_t) i], (double) std::abs (x[i] - 3.0f * x[i - 1] + 3.0f * x[i - 2] - x[i - 3]));
    }

    for (int i = 0; i < n; ++i)
        sum[(size_t) i + 1] = sum[(size_t) i] + spike[(size_t) i] * spike[(size_t) i];

    const int w = (int) (0.01 * wav.rate), own = 8;
    double worst = 0.0, at = 0.0;

    for (int i = 3; i < n; ++i)
    {
        const int a = std::max (0, i - w), b = std::min (n, i + w + 1);
        const int ownA = std::max (0, i - own), ownB = std::min (n, i + own + 1);
        const auto around = std::max (0.0, sum[(size_t) b] - sum[(size_t) a] - (sum[(size_t) ownB] - sum[(size_t) ownA]));
        const auto bound = 8.0 * std::sqrt (around / (double) ((b - a) - (ownB - ownA))) + 1.0e-4;

        if (const auto ratio = spike[(size_t) i] / bound; ratio > worst)
        {
            worst = ratio;
            at = i / wav.rate;
        }
    }

    return { worst, at };
}

/** What one case plays: MIDI events at times in seconds, on one channel. */
struct Performance
{
    juce::MidiMessageSequence events;
    int channel = 1;

    Performance& on (int newChannel)
    {
        channel = newChannel;
        return *this;
    }

    Performance& note (int key, double start, double length, int velocity)
    {
        events.addEvent (juce::MidiMessage::noteOn (channel, key, (juce::uint8) velocity), start);
        events.addEvent (juce::MidiMessage::noteOff (channel, key), start + length);
        return *this;
    }

    Performance& pedal (double time, bool down)
    {
        events.addEvent (juce::MidiMessage::controllerEvent (channel, 64, down ? 127 : 0), time);
        return *this;
    }
};

/** The velocities of the sweep: 4, 8, ..., 124 and 127. */
std::vector<int> sweepVelocities()
{
    std::vector<int> v;

    for (int velocity = 4; velocity <= 124; velocity += 4)
        v.push_back (velocity);

    v.push_back (127);
    return v;
}

/** Middle C once a second at each velocity of the sweep, each held 0.5 s. */
Performance velocitySweep()
{
    Performance p;
    const auto velocities = sweepVelocities();

    for (size_t i = 0; i < velocities.size(); ++i)
        p.note (60, (double) i, 0.5, velocities[i]);

    return p;
}

/** Notes one second apart, one per key from the lowest to the highest, each held 0.8 s. */
Performance keyboard (int velocity)
{
    Performance p;

    for (int key = 21; key <= 108; ++key)
        p.note (key, key - 21, 0.8, velocity);

    return p;
}

class PianoListeningTest : public test::RenderRigFixture
{
protected:
    juce::String writeMidi (const Performance& p, const juce::String& name) const
    {
        // 960 ticks a quarter at 120 bpm: 1920 ticks a second
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);

        for (const auto* e : p.events)
        {
            auto m = e->message;
            m.setTimeStamp (std::round (m.getTimeStamp() * 1920.0));
            track.addEvent (m);
        }

        track.sort();
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (960);
        midi.addTrack (track);

        file (name).deleteFile();
        juce::FileOutputStream out (file (name));
        midi.writeTo (out, 1);
        return path (name);
    }

    /** The piano's output for a performance, rendered by the plug-in for seconds. */
    Wav play (const Performance& p, double seconds, int block = 512)
    {
        const auto r = run ({ tessaroBundle, "--midi", writeMidi (p, "in.mid"), "--length", juce::String (seconds),
                              "--block", juce::String (block), "--out", path ("out.wav") });
        EXPECT_EQ (r.exitCode, 0) << r.err;
        return readWav ("out.wav");
    }
};

/** One listening case: what it plays, for how long, at which host block
    size, and what a listener must hear in it. */
struct ListeningCase
{
    const char* name;
    const char* what;
    Performance performance;
    double seconds;
    int block;
    std::function<void (const Wav&)> check;
    bool defaultControls = false; // the knobs at their defaults, not the start preset's
};

const std::vector<ListeningCase>& listeningCases()
{
    static const std::vector<ListeningCase> cases {
        { "HeldNote", "a held note sustains, then releases within a second",
          Performance().note (60, 0.0, 4.0, 100), 5.5, 512, [] (const Wav& w) {
              EXPECT_GT (rmsDb (w, 3.4, 3.6), peakRmsDb (w, 0.0, 4.0) - 40.0);
              EXPECT_LT (peakDb (w, 5.0, 5.5), -60.0);
          } },
        { "PedalHoldsAReleasedNote", "the pedal holds a released note until it rises, then the note fades",
          Performance().note (60, 0.0, 0.2, 100).pedal (0.1, true).pedal (2.0, false), 3.5, 100, [] (const Wav& w) {
              EXPECT_GT (rmsDb (w, 1.75, 1.95), peakRmsDb (w, 0.0, 2.0) - 40.0);
              EXPECT_LT (peakDb (w, 3.0, 3.5), -60.0);
          } },
        { "PedalOnChannel16AtBlocksOfOneFrame", "on channel 16, one frame a block, the pedal holds a note too",
          Performance().on (16).note (48, 0.0, 0.2, 90).pedal (0.1, true).pedal (1.5, false), 2.6, 1, [] (const Wav& w) {
              EXPECT_GT (rmsDb (w, 1.25, 1.45), peakRmsDb (w, 0.0, 1.5) - 40.0);
              EXPECT_LT (peakDb (w, 2.5, 2.6), -60.0);
          } },
        { "LouderIsLouderAndBrighter", "louder playing is louder and brighter",
          Performance().note (60, 0.0, 2.0, 30).note (60, 2.5, 2.0, 70).note (60, 5.0, 2.0, 110).note (60, 7.5, 2.0, 127), 10.0, 512,
          [] (const Wav& w) {
              for (int i = 1; i < 4; ++i)
              {
                  EXPECT_GT (peakDb (w, 2.5 * i, 2.5 * i + 1.0), peakDb (w, 2.5 * (i - 1), 2.5 * (i - 1) + 1.0) + 0.5) << "step " << i;
                  EXPECT_GE (centroid (w, 2.5 * i + 0.05), centroid (w, 2.5 * (i - 1) + 0.05)) << "step " << i;
              }

              EXPECT_GT (centroid (w, 7.55), 1.2 * centroid (w, 0.05));
          } },
        { "EveryVelocityIsHeard", "every velocity step is louder than the one below, by a step no larger than a player expects",
          velocitySweep(), 33.0, 64, [] (const Wav& w) {
              const auto velocities = sweepVelocities();
              std::vector<double> peaks;

              for (size_t i = 0; i < velocities.size(); ++i)
                  peaks.push_back (peakDb (w, (double) i, (double) i + 0.5));

              for (size_t i = 1; i < peaks.size(); ++i)
              {
                  EXPECT_GE (peaks[i] - peaks[i - 1], 0.3) << "from velocity " << velocities[i - 1] << " to " << velocities[i];
                  EXPECT_LE (peaks[i] - peaks[i - 1], 2.0) << "from velocity " << velocities[i - 1] << " to " << velocities[i];
              }

              EXPECT_GE (peaks.back() - peaks.front(), 30.0);
          } },
        { "EveryKeyAt127PeaksBetweenMinus12AndMinus6Dbfs", "a single note at velocity 127 peaks between -12 and -6 dBFS on every key",
          keyboard (127), 89.0, 512, [] (const Wav& w) {
              for (int key = 21; key <= 108; ++key)
              {
                  EXPECT_GT (peakDb (w, key - 21, key - 20), -12.0) << "key " << key;
                  EXPECT_LT (peakDb (w, key - 21, key - 20), -6.0) << "key " << key;
              }
          } },
        { "FourNoteChordsAt100PeakBelowMinus3Dbfs", "four-note chords at velocity 100 peak below -3 dBFS",
          Performance().note (60, 0.0, 1.5, 100).note (64, 0.0, 1.5, 100).note (67, 0.0, 1.5, 100).note (72, 0.0, 1.5, 100)
                       .note (36, 2.0, 1.5, 100).note (43, 2.0, 1.5, 100).note (48, 2.0, 1.5, 100).note (52, 2.0, 1.5, 100)
                       .note (84, 4.0, 1.5, 100).note (88, 4.0, 1.5, 100).note (91, 4.0, 1.5, 100).note (96, 4.0, 1.5, 100),
          6.0, 64, [] (const Wav& w) { EXPECT_LT (peakDb (w, 0.0, 6.0), -3.0); } },
        { "DensePassagePeaksBelow0Dbfs", "at the default Volume the dense passage of the sampler benchmark peaks below 0 dBFS",
          Performance { bench::makeDensePassage (30.0) }, 32.0, 512, [] (const Wav& w) { EXPECT_LT (peakDb (w, 0.0, 32.0), 0.0); }, true },
        { "RepeatedNotesRetriggerCleanly", "repeated notes retrigger without a click, with and without the pedal",
          Performance().note (67, 0.0, 0.25, 90).note (67, 0.3, 0.25, 110).note (67, 0.6, 0.25, 60).pedal (1.0, true)
                       .note (67, 1.0, 0.1, 100).note (67, 1.2, 0.1, 127).note (67, 1.4, 0.1, 80).pedal (2.0, false), 3.0, 4096,
          [] (const Wav& w) { EXPECT_LT (peakDb (w, 2.6, 3.0), -60.0); } },
        { "KeysHeldPastTheirSamplesFadeOut", "keys held past the end of their samples have faded out",
          Performance().note (96, 0.0, 3.0, 127).note (21, 3.5, 13.0, 127), 17.0, 64, [] (const Wav& w) {
              EXPECT_LT (peakDb (w, 2.0, 3.0), -60.0);
              EXPECT_LT (peakDb (w, 15.6, 17.0), -60.0);
          } },
    };

    return cases;
}

class PianoListeningCase : public PianoListeningTest,
                           public ::testing::WithParamInterface<size_t>
{
};

// Each case plays something and says what a listener must hear; every
// render is also checked for clicks and steps.
TEST_P (PianoListeningCase, SoundsAsAPianoShould)
{
    linkPianoSamples();
    const auto& c = listeningCases()[GetParam()];
    SCOPED_TRACE (c.what);

    // An empty preset folder: the piano starts on no preset.
    if (c.defaultControls)
        ASSERT_TRUE (file ("appdata").getChildFile ("Quillory/Tessaro/User Presets").createDirectory());

    const auto wav = play (c.performance, c.seconds, c.block);
    ASSERT_EQ (wav.frames(), (int) std::lround (c.seconds * 44100.0));

    const auto [ratio, at] = worstStep (wav);
    EXPECT_LT (ratio, 1.0) << "a step at " << at << " s";

    c.check (wav);
}

INSTANTIATE_TEST_SUITE_P (Piano, PianoListeningCase, ::testing::Range<size_t> (0, listeningCases().size()),
                          [] (const ::testing::TestParamInfo<size_t>& info) { return std::string (listeningCases()[info.param].name); });

// Every key plays the pitch the sound font gives it: the strongest partial of
// each note lies within 3 cents of the same partial in the sound font's own
// rendering of the key by fluidsynth. Real pianos are stretch-tuned, so equal
// temperament is no reference; a key mapped to the wrong sample or transposed
// moves the partial by far more.
TEST_F (PianoListeningTest, EveryKeyPlaysThePitchTheSoundFontGivesIt)
{
    linkPianoSamples();

    const auto performance = keyboard (80);
    const auto piano = play (performance, 89.0);

    const auto midi = writeMidi (performance, "keys.mid");
    const auto command = "'" + fluidsynthExe.toStdString() + "' -n -i -q -R 0 -C 0 -r 44100 -F " + test::quote (path ("reference.wav"))
                         + " " + test::quote (soundFont) + " " + test::quote (midi) + " >/dev/null 2>&1";
    ASSERT_EQ (std::system (command.c_str()), 0) << command;
    const auto fluid = readWav ("reference.wav");
    ASSERT_GE (fluid.frames(), frameAt (fluid, 88.0));

    constexpr int order = 15; // 0.74 s

    for (int key = 21; key <= 108; ++key)
    {
        const double from = key - 21 + 0.1;
        const auto binHz = fluid.rate / (1 << order);
        const auto fluidBins = spectrum (fluid, from, order), pianoBins = spectrum (piano, from, order);
        const auto bin = strongestBin (fluidBins, binHz);

        // the partial is one of the piano's strong ones too (a transposed note has none there)
        EXPECT_GT (pianoBins[(size_t) bin], 0.25f * pianoBins[(size_t) strongestBin (pianoBins, binHz)]) << "key " << key;

        const auto guess = bin * binHz;
        const auto expected = refinePeak (fluid, from, order, guess);
        const auto measured = refinePeak (piano, from, order, guess);
        EXPECT_LT (std::abs (1200.0 * std::log2 (measured / expected)), 3.0)
            << "key " << key << ": " << measured << " Hz, the sound font " << expected << " Hz";
    }
}

} // namespace
} // namespace orva
