#include "sampler/PitchDetection.h"

#include "codec/OrvaLosslessAudioFormatReader.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <vector>

using orva::PitchDetection;

namespace {

std::vector<double> sine (double frequency, int numSamples, double amplitude = 1.0, double offset = 0.0)
{
    std::vector<double> v ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
        v[(size_t) i] = offset + amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / 44100.0);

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
    struct Row { int v; bool isPow; int bits, ceil, floor; };
    const Row rows[] = { { 0, true, 0, 0, 0 },       { 1, false, 1, 2, 1 },     { 2, true, 2, 2, 2 },
                         { 3, false, 2, 4, 2 },      { 4, true, 3, 4, 4 },      { 6, false, 3, 8, 4 },
                         { 1000, false, 10, 1024, 512 }, { 4096, true, 13, 4096, 4096 } };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.v);
        EXPECT_EQ (PitchDetection::isPowerOf2 (r.v), r.isPow);
        EXPECT_EQ (PitchDetection::bitLength (r.v), r.bits);
        EXPECT_EQ (PitchDetection::ceilPowerOf2 (r.v), r.ceil);
        EXPECT_EQ (PitchDetection::floorPowerOf2 (r.v), r.floor);
    }

    EXPECT_EQ (PitchDetection::powerOf2 (0), 1);
    EXPECT_EQ (PitchDetection::powerOf2 (-3), 1);
    EXPECT_EQ (PitchDetection::powerOf2 (5), 32);
    EXPECT_EQ (PitchDetection::absInt (-7), 7);
}

TEST (PitchDetection, Signals)
{
    struct Case { const char* what; std::vector<double> signal; int numSamples; double expected; double tolerance; };
    const auto a440 = sine (440.0, 4096);
    const auto low = sine (50.0, 2048);

    const Case cases[] = {
        { "3 samples", sine (440.0, 3), 3, 0.0, 0.0 },
        { "silence", std::vector<double> (4096, 0.0), 4096, 0.0, 0.0 },
        { "constant", std::vector<double> (4096, 0.5), 4096, 0.0, 0.0 },
        { "tone on a large offset", sine (440.0, 4096, 0.25, 0.75), 4096, 0.0, 0.0 },
        { "440 Hz", a440, 4096, 440.0, 0.01 },
        { "50 Hz, 1024 samples", low, 1024, 0.0, 0.0 },
        { "50 Hz, 2048 samples", low, 2048, 50.0, 0.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_NEAR (PitchDetection::detectPitch (c.signal.data(), c.numSamples), c.expected, c.tolerance);
    }

    // short periods: the distance to the next extremum and to the one after it stay apart
    for (double f : { 1000.0, 1600.0, 2000.0 })
    {
        const auto s = sine (f, 4096);
        EXPECT_NEAR (PitchDetection::detectPitch (s.data(), 4096), f, f * 0.005) << f;
    }

    // a string whose upper partials run sharp: its periodicity lies above the
    // lowest partial, which is the pitch read (a weak fundamental included)
    for (const auto& [f, b, fundamentalGain] : { std::tuple (41.2, 0.0002, 0.3), std::tuple (110.0, 0.0004, 1.0),
                                                 std::tuple (440.0, 0.0008, 1.0), std::tuple (1046.5, 0.002, 1.0),
                                                 std::tuple (1760.0, 0.002, 1.0), std::tuple (2093.0, 0.002, 1.0) })
    {
        std::vector<double> s (16384, 0.0);

        for (int k = 1; k <= 8 && f * k < 5000.0; ++k)
        {
            const double partial = f * k * std::sqrt (1.0 + b * k * k);
            const double gain = (k == 1 ? fundamentalGain : 1.0) / k;

            for (size_t i = 0; i < s.size(); ++i)
                s[i] += gain * std::sin (2.0 * juce::MathConstants<double>::pi * partial * (double) i / 44100.0);
        }

        EXPECT_NEAR (cents (PitchDetection::detectPitch (s.data(), (int) s.size()), f * std::sqrt (1.0 + b)), 0.0, 1.0) << f;
    }

    // 1000 samples are analysed as their first 512: what follows them doesn't matter
    auto changed = sine (440.0, 1000);
    const auto first = PitchDetection::detectPitch (changed.data(), 1000);
    std::fill (changed.begin() + 512, changed.end(), 0.9);
    EXPECT_EQ (PitchDetection::detectPitch (changed.data(), 1000), first);
    EXPECT_EQ (PitchDetection::detectPitch (changed.data(), 0), 0.0);

    // nothing above 44100 / 15
    for (double f = 1500.0; f < 20000.0; f *= 1.3)
    {
        const auto s = sine (f, 4096);
        EXPECT_LE (PitchDetection::detectPitch (s.data(), 4096), 2940.0 + 1e-9) << f;
    }
}

TEST (PitchDetection, Tracker)
{
    PitchDetection::PitchTracker t;
    t.reset();

    // no pitch before any: nothing, confidence untouched
    EXPECT_EQ (t.process (0.0), 0.0);
    EXPECT_EQ (t.confidence, -1);

    struct Step { double raw; double expected; int confidence; };
    const Step steps[] = {
        { 200.0, 200.0, 1 },
        { 202.0, 202.0, 2 },
        { 300.0, 202.0, 1 },   // a jump that is no octave: the previous pitch, less confident
        { 300.0, 0.0, 0 },     // at confidence 1: nothing
        { 301.0, 301.0, 1 },   // then the jump is the new pitch
        { 300.0, 300.0, 2 },
        { 300.0, 300.0, 3 },
        { 150.0, 300.0, 3 },   // an octave down folded back
        { 600.0, 300.0, 3 },   // and up
        { 300.0, 300.0, 4 },
        { 0.0, 300.0, 3 },     // dropouts bridged
        { 0.0, 300.0, 2 },
        { 0.0, 300.0, 1 },
        { 0.0, 0.0, 0 },
        { 0.0, 0.0, 0 },       // forgotten
        { 440.0, 440.0, 1 },
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        SCOPED_TRACE ("step " + juce::String ((int) i));
        EXPECT_EQ (t.process (steps[i].raw), steps[i].expected);
        EXPECT_EQ (t.confidence, steps[i].confidence);
    }

    EXPECT_EQ (t.previousPitch, 440.0);

    t.reset();
    const auto s = sine (440.0, 4096);
    EXPECT_NEAR (t.detectAndTrack (s.data(), 4096), 440.0, 0.01);
}

// The default piano's own recordings, keys 28 to 96 at velocity 100: the
// tracker follows successive 16384-sample windows (2048 apart) over 0.74 s after
// the attack, and the median of its estimates is the key's detected pitch.
// Beside it, Debian's aubiopitch (yin) on the same audio when it is installed.
// The recordings are of real strings whose upper partials run sharp, so their
// periodicity (what aubiopitch reads) lies up to 25 cents above some keys; the
// detector reads the lowest partial. The recording that keys 31 to 34 are made
// from has its lowest partial 10.5 cents flat (its periodicity 7 cents sharp):
// those keys are held to 11 cents. Keys 95 and 96 come from one whose lowest
// partial is 12 cents sharp (read the same with 32768-sample windows): held to
// 13 cents. Above 1600 Hz (keys 92 to 96) the wavelet levels find an
// octave-low period or none in these tones and the spectrum's strongest
// partial takes over.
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
    int checked = 0;
    Tally detector, yin;
    bool yinRan = false;

    std::printf ("key   key Hz   detected Hz   cents | aubiopitch yin Hz   cents\n");

    for (const auto& s : map)
    {
        const int key = s["Root"];

        if (key < 28 || key > 96 || (int) s["LoVel"] > 100 || (int) s["HiVel"] < 100)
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

        const double bound = key >= 31 && key <= 34 ? 11.0 : key >= 95 ? 13.0 : 10.0;
        EXPECT_LE (std::abs (off), bound) << "key " << key << ": " << detected << " Hz for " << expected << " Hz";

        ++checked;
    }

    std::printf ("detector: %d of %d keys within 10 cents, %d within 25\n", detector.within10, checked, detector.within25);

    if (yinRan)
        std::printf ("aubiopitch yin: %d of %d keys within 10 cents, %d within 25\n", yin.within10, checked, yin.within25);

    EXPECT_EQ (checked, 96 - 28 + 1);
}
