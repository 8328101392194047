#include "engine/sampler/PitchDetection.h"

#include "engine/codec/OrvaLosslessAudioFormatReader.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using orva::PitchDetection;

namespace {

constexpr double pi = juce::MathConstants<double>::pi;

std::vector<double> sine (double frequency, int numSamples, double amplitude = 1.0, double offset = 0.0, double rate = 44100.0)
{
    std::vector<double> v ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
        v[(size_t) i] = offset + amplitude * std::sin (2.0 * pi * frequency * i / rate);

    return v;
}

// harmonics 1 to 8 (below 5 kHz) with amplitudes 1/k
std::vector<double> harmonicTone (double frequency, int numSamples, double rate = 44100.0)
{
    std::vector<double> v ((size_t) numSamples, 0.0);

    for (int k = 1; k <= 8 && frequency * k < 5000.0; ++k)
        for (int i = 0; i < numSamples; ++i)
            v[(size_t) i] += std::sin (2.0 * pi * frequency * k * i / rate + 0.3 * k) / k;

    return v;
}

std::vector<double> noise (int numSamples, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<double> v ((size_t) numSamples);

    for (auto& x : v)
        x = uniform (rng);

    return v;
}

double cents (double frequency, double reference)
{
    return 1200.0 * std::log2 (frequency / reference);
}

double keyFrequency (int key)
{
    return 440.0 * std::pow (2.0, (key - 69) / 12.0);
}

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;

    std::nth_element (v.begin(), v.begin() + (std::ptrdiff_t) v.size() / 2, v.end());
    return v[v.size() / 2];
}

/** aubiopitch (yin) over the audio written as a WAV file: the median of its
    frame estimates in Hz; 0 when it gives none, -1 when it can't run. */
double aubioEstimate (const juce::File& aubio, const juce::File& wav, const std::vector<double>& mono)
{
    if (! aubio.existsAsFile())
        return -1.0;

    juce::AudioBuffer<float> buffer (1, (int) mono.size());

    for (size_t i = 0; i < mono.size(); ++i)
        buffer.setSample (0, (int) i, (float) mono[i]);

    wav.deleteFile();

    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), 44100.0, 1, 24, {}, 0));

        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            return -1.0;
    }

    juce::ChildProcess p;

    if (! p.start (juce::StringArray { aubio.getFullPathName(), "-i", wav.getFullPathName(), "-p", "yin", "-B", "4096", "-H", "512" }))
        return -1.0;

    std::vector<double> estimates;

    for (const auto& line : juce::StringArray::fromLines (p.readAllProcessOutput()))
        if (const auto f = line.fromFirstOccurrenceOf (" ", false, false).getDoubleValue(); f > 0.0)
            estimates.push_back (f);

    return median (estimates);
}

/** Counts estimates within 10 and 25 cents of their keys. */
struct Tally
{
    void add (double off)
    {
        within10 += std::abs (off) <= 10.0 ? 1 : 0;
        within25 += std::abs (off) <= 25.0 ? 1 : 0;
    }

    int within10 = 0, within25 = 0;
};

} // namespace

TEST (PitchDetection, IntegerHelpers)
{
    constexpr int intMax = std::numeric_limits<int>::max();
    constexpr int pow30 = 1 << 30;

    struct Row { int v; bool isPow; int bits, ceil, floor; };
    const Row rows[] = { { 0, true, 0, 0, 0 },
                         { 1, false, 1, 2, 1 },
                         { 2, true, 2, 2, 2 },
                         { 3, false, 2, 4, 2 },
                         { 4, true, 3, 4, 4 },
                         { 6, false, 3, 8, 4 },
                         { 12, false, 4, 16, 8 },   // even, not a power: shifted down to 3
                         { 1000, false, 10, 1024, 512 },
                         { 4096, true, 13, 4096, 4096 },
                         { pow30, true, 31, pow30, pow30 },
                         // the longest input's analysis length; its ceiling isn't representable
                         { intMax, false, 31, intMax, pow30 } };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.v);
        EXPECT_EQ (PitchDetection::isPowerOf2 (r.v), r.isPow);
        EXPECT_EQ (PitchDetection::bitLength (r.v), r.bits);
        EXPECT_EQ (PitchDetection::ceilPowerOf2 (r.v), r.ceil);
        EXPECT_EQ (PitchDetection::floorPowerOf2 (r.v), r.floor);
    }

    for (const auto& [e, p] : { std::pair (-3, 1), std::pair (0, 1), std::pair (1, 2), std::pair (5, 32), std::pair (30, pow30) })
        EXPECT_EQ (PitchDetection::powerOf2 (e), p) << e;

    EXPECT_EQ (PitchDetection::absInt (-7), 7);
    EXPECT_EQ (PitchDetection::absInt (7), 7);
    EXPECT_EQ (PitchDetection::absInt (0), 0);
}

TEST (PitchDetection, NoPitch)
{
    struct Case { const char* what; std::vector<double> signal; int numSamples; };
    const auto a440 = sine (440.0, 4096);
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    const Case cases[] = {
        { "no samples", a440, 0 },
        { "a negative count", a440, -5 },
        { "2 samples", a440, 2 },
        { "3 samples (analysed as 2)", a440, 3 },
        { "silence", std::vector<double> (4096, 0.0), 4096 },
        { "constant", std::vector<double> (4096, 0.5), 4096 },
        // measured against the running extremes, which start at 0: the deviations stay under the threshold
        { "tone on a large offset", sine (440.0, 4096, 0.25, 0.75), 4096 },
        // one minimum and one maximum: no pair at any level
        { "50 Hz, 1024 samples", sine (50.0, 1024), 1024 },
        { "all NaN", std::vector<double> (4096, nan), 4096 },
        { "all infinite", std::vector<double> (4096, std::numeric_limits<double>::infinity()), 4096 },
        // the sum of the samples overflows: the mean is infinite
        { "near the largest double", sine (440.0, 4096, 1.0e308, 1.0e308), 4096 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (PitchDetection::detectPitch (c.signal.data(), c.numSamples), 0.0);
    }

    EXPECT_EQ (PitchDetection::detectPitch (nullptr, 4096), 0.0);

    // White noise is no silence: its significant extrema crowd at the spacing
    // limit (15 samples apart at the first level, 8 at the second), whose mean
    // distances agree, and it reads as a tone near 1600 Hz.
    for (const auto& [length, seed] : { std::pair (4096, 1u), std::pair (16384, 2u), std::pair (65536, 3u) })
    {
        const auto s = noise (length, seed);
        const auto detected = PitchDetection::detectPitch (s.data(), length);
        EXPECT_GT (detected, 1500.0) << length;
        EXPECT_LT (detected, 1700.0) << length;
    }
}

TEST (PitchDetection, Tones)
{
    struct Case { const char* what; std::vector<double> signal; double expected; double toleranceCents; };

    // a sample that isn't finite counts as silence
    auto damaged = sine (440.0, 4096);
    damaged[1000] = std::numeric_limits<double>::quiet_NaN();
    damaged[2000] = std::numeric_limits<double>::infinity();
    damaged[3000] = -std::numeric_limits<double>::infinity();

    const Case cases[] = {
        { "440 Hz sine", sine (440.0, 4096), 440.0, 0.04 },   // 0.01 Hz
        { "440 Hz sine at 1e-6", sine (440.0, 4096, 1.0e-6), 440.0, 0.5 },
        { "440 Hz sine at 1e300", sine (440.0, 4096, 1.0e300), 440.0, 0.5 },
        { "440 Hz sine with NaN and infinities", damaged, 440.0, 1.0 },
        { "50 Hz sine, 2048 samples", sine (50.0, 2048), 50.0, 5.0 },
        { "100 Hz sine", sine (100.0, 8192), 100.0, 2.0 },
        { "1000 Hz sine", sine (1000.0, 4096), 1000.0, 5.0 },
        { "1500 Hz sine", sine (1500.0, 4096), 1500.0, 5.0 },
        { "41.2 Hz harmonics", harmonicTone (41.2, 16384), 41.2, 5.0 },
        { "110 Hz harmonics", harmonicTone (110.0, 8192), 110.0, 5.0 },
        { "440 Hz harmonics", harmonicTone (440.0, 8192), 440.0, 5.0 },
        { "1046.5 Hz harmonics", harmonicTone (1046.5, 8192), 1046.5, 5.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto f = PitchDetection::detectPitch (c.signal.data(), (int) c.signal.size());
        ASSERT_GT (f, 0.0);
        EXPECT_NEAR (cents (f, c.expected), 0.0, c.toleranceCents) << f;
    }

    // Periods under 29 samples: the distance window (29 samples wide at the
    // first level) holds the period and its double, whose mean is taken.
    for (const double f : { 1600.0, 2000.0 })
    {
        const auto s = sine (f, 4096);
        const auto detected = PitchDetection::detectPitch (s.data(), 4096);
        EXPECT_GT (detected, 0.6 * f) << f;
        EXPECT_LT (detected, 0.7 * f) << f;
    }

    // nothing above 44100 / 15: two extrema of one kind are 15 samples apart or more
    for (double f = 1500.0; f < 20000.0; f *= 1.3)
    {
        const auto s = sine (f, 4096);
        EXPECT_LE (PitchDetection::detectPitch (s.data(), 4096), 2940.0 + 1e-9) << f;
    }
}

// Pulses of four samples at +1 and -1 on silence (mean 0): maxima 50 samples
// apart, minima 20 apart, halved exactly at the next level. Both distances
// count once, so the candidates reaching them weigh the same: the first
// (reaching 20) is taken over by its doubles up to 48, which reaches 50, and
// the period is 50 samples (25 at the next level agrees), not 20.
TEST (PitchDetection, TieAtTwiceTheBestDistanceTakesOver)
{
    std::vector<double> s (128, 0.0);

    for (const auto& [start, value] : { std::pair (10, 1.0), std::pair (60, 1.0), std::pair (30, -1.0), std::pair (50, -1.0) })
        std::fill (s.begin() + start, s.begin() + start + 4, value);

    EXPECT_EQ (PitchDetection::detectPitch (s.data(), (int) s.size()), 44100.0 / 50.0);
}

// A caller at another rate scales the result by its rate over 44100.
TEST (PitchDetection, OtherRates)
{
    for (const double rate : { 22050.0, 48000.0, 88200.0, 96000.0 })
    {
        for (const double f : { 110.0, 440.0 })
        {
            const auto s = harmonicTone (f, 16384, rate);
            const auto detected = PitchDetection::detectPitch (s.data(), (int) s.size()) * rate / PitchDetection::referenceSampleRate;
            EXPECT_NEAR (cents (detected, f), 0.0, 5.0) << f << " Hz at " << rate;
        }
    }
}

TEST (PitchDetection, ReadsOnlyTheAnalysedSamples)
{
    // 1000 samples are analysed as their first 512: what follows them doesn't matter
    auto changed = sine (440.0, 1000);
    const auto first = PitchDetection::detectPitch (changed.data(), 1000);
    EXPECT_GT (first, 0.0);
    std::fill (changed.begin() + 512, changed.end(), 0.9);
    EXPECT_EQ (PitchDetection::detectPitch (changed.data(), 1000), first);

    // the input is never written, damaged samples included
    auto input = harmonicTone (220.0, 4096);
    input[7] = std::numeric_limits<double>::quiet_NaN();
    input[8] = -std::numeric_limits<double>::infinity();
    const auto copy = input;
    EXPECT_GT (PitchDetection::detectPitch (input.data(), (int) input.size()), 0.0);
    EXPECT_EQ (std::memcmp (input.data(), copy.data(), input.size() * sizeof (double)), 0);
}

TEST (PitchDetection, Tracker)
{
    PitchDetection::PitchTracker t;
    t.reset();
    EXPECT_EQ (t.previousPitch, -1.0);
    EXPECT_EQ (t.confidence, -1);

    // no pitch before any: nothing, confidence untouched
    EXPECT_EQ (t.process (0.0), 0.0);
    EXPECT_EQ (t.confidence, -1);

    const auto nan = std::numeric_limits<double>::quiet_NaN();

    struct Step { double raw; double expected; int confidence; double previous; };
    const Step steps[] = {
        { 200.0, 200.0, 1, 200.0 },
        { 202.0, 202.0, 2, 202.0 },
        { 300.0, 202.0, 1, 202.0 },   // a jump that is no octave: the previous pitch, less confident
        { 300.0, 0.0, 0, 202.0 },     // at confidence 1: nothing
        { 301.0, 301.0, 1, 301.0 },   // then the jump is the new pitch
        { 300.0, 300.0, 2, 300.0 },
        { 150.0, 300.0, 1, 300.0 },   // an octave at confidence 2 is a jump like any other
        { 300.0, 300.0, 2, 300.0 },
        { 300.0, 300.0, 3, 300.0 },
        { 150.0, 300.0, 3, 300.0 },   // at confidence 3 an octave down is folded back
        { 600.0, 300.0, 3, 300.0 },   // and up
        { 300.0, 300.0, 4, 300.0 },
        { 300.0, 300.0, 5, 300.0 },
        { 300.0, 300.0, 5, 300.0 },   // the ceiling
        { 0.0, 300.0, 4, 300.0 },     // dropouts bridged
        { nan, 300.0, 3, 300.0 },     // what is no frequency is a dropout
        { -5.0, 300.0, 2, 300.0 },
        { 0.0, 300.0, 1, 300.0 },
        { 0.0, 0.0, 0, 300.0 },       // at confidence 1: nothing
        { 0.0, 0.0, 0, -1.0 },        // then forgotten
        { 440.0, 440.0, 1, 440.0 },
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        SCOPED_TRACE ("step " + juce::String ((int) i));
        EXPECT_EQ (t.process (steps[i].raw), steps[i].expected);
        EXPECT_EQ (t.confidence, steps[i].confidence);
        EXPECT_EQ (t.previousPitch, steps[i].previous);
    }

    // the tolerance is the single-precision 0.2, a little above the double 0.2
    t.reset();
    t.process (120.0);
    EXPECT_EQ (t.process (100.0), 100.0);   // |120 - 100| / 100: within
    EXPECT_EQ (t.confidence, 2);
    t.reset();
    t.process (120.0);
    EXPECT_EQ (t.process (99.9), 0.0);      // just outside, at confidence 1
    EXPECT_EQ (t.confidence, 0);

    t.reset();
    const auto s = sine (440.0, 4096);
    EXPECT_NEAR (t.detectAndTrack (s.data(), 4096), 440.0, 0.01);
    EXPECT_EQ (t.confidence, 1);
}

// The default piano's own recordings, keys 28 to 96 at velocity 100: the
// tracker follows successive 16384-sample windows (2048 apart) over 0.74 s after
// the attack, and the median of its estimates is the key's detected pitch; it
// must lie within the key's own semitone band (the root note a caller sets from
// it). Beside it, Debian's aubiopitch (yin) on the same audio when it is
// installed. The recordings are of real strings whose upper partials run
// sharp, so their periodicity (what both read) lies up to 27 cents above some
// keys. Keys 91 to 96 (periods under 29 samples) are missed: their period and
// its double fall in one distance window and a pitch about a fifth low, or
// none, is read.
TEST (PitchDetection, DefaultPianoKeys)
{
    const juce::File samples (OV_INSTRUMENT_SAMPLES);
    const auto stamp = juce::parseXML (samples.getChildFile ("Piano.stamp"));
    ASSERT_NE (stamp, nullptr);
    const auto map = juce::ValueTree::fromXml (*stamp).getChildWithName ("samplemap");
    ASSERT_TRUE (map.isValid());

    zorc::OrvaLosslessAudioFormatReader reader (new juce::FileInputStream (samples.getChildFile ("Piano.ch1")));
    ASSERT_EQ (reader.numChannels, 2u);
    ASSERT_EQ (reader.sampleRate, 44100.0);

    const juce::File aubio ("/usr/bin/aubiopitch");
    const juce::TemporaryFile wav (".wav");

    constexpr int length = 32768, window = 16384, hop = 2048;
    constexpr int skip = 4410;   // past the hammer's attack
    constexpr int firstMissed = 91;
    int checked = 0;
    Tally detector, yin;
    bool yinRan = false;

    std::printf ("key   key Hz   detected Hz   cents | aubiopitch yin Hz   cents\n");

    for (const auto& s : map)
    {
        const int key = s["Root"];

        if (key < 28 || key > 96 || (int) s["LoVel"] > 94 || (int) s["HiVel"] < 94) // one layer a key
            continue;

        ASSERT_GE ((juce::int64) s["MonolithLength"], (juce::int64) skip + length) << key;

        juce::AudioBuffer<float> audio (2, length);
        reader.read (&audio, 0, length, (juce::int64) s["MonolithOffset"] + skip, true, true);

        // the mean of the two channels, as the audio loop player analyses stereo files
        std::vector<double> mono ((size_t) length);

        for (int i = 0; i < length; ++i)
            mono[(size_t) i] = 0.5 * ((double) audio.getSample (0, i) + (double) audio.getSample (1, i));

        PitchDetection::PitchTracker tracker;
        tracker.reset();
        std::vector<double> estimates;

        for (int pos = 0; pos + window <= length; pos += hop)
            if (const auto e = tracker.detectAndTrack (mono.data() + pos, window); e > 0.0)
                estimates.push_back (e);

        const double expected = keyFrequency (key);
        const double detected = median (estimates);
        const double off = detected > 0.0 ? cents (detected, expected) : 1.0e9;
        detector.add (off);

        juce::String yinColumn ("not installed");

        if (const auto y = aubioEstimate (aubio, wav.getFile(), mono); y > 0.0)
        {
            yinRan = true;
            yin.add (cents (y, expected));
            yinColumn = juce::String (y, 2).paddedLeft (' ', 18) + juce::String (cents (y, expected), 1).paddedLeft (' ', 8);
        }
        else if (y == 0.0)
        {
            yinColumn = "no estimate";
        }

        std::printf ("%3d %8.2f %13.2f %7.1f | %s\n", key, expected, detected, detected > 0.0 ? off : 0.0, yinColumn.toRawUTF8());

        if (key < firstMissed)
            EXPECT_LT (std::abs (off), 50.0) << "key " << key << ": " << detected << " Hz for " << expected << " Hz";
        else
            EXPECT_GT (std::abs (off), 50.0) << "key " << key << " is found now: move firstMissed";

        ++checked;
    }

    std::printf ("detector: %d of %d keys within 10 cents, %d within 25\n", detector.within10, checked, detector.within25);

    if (yinRan)
        std::printf ("aubiopitch yin: %d of %d keys within 10 cents, %d within 25\n", yin.within10, checked, yin.within25);

    EXPECT_EQ (checked, 96 - 28 + 1);
}
