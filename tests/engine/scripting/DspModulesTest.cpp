// The built-in DSP modules of the "core" factory, called directly as the
// module handle calls them: what each one does to known signals.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/scripting/DspFactory.h"
#include "engine/scripting/DspModules.h"

namespace orva
{
namespace
{

// The sample rate is used twice: the tests pass it to prepareToPlay, and sine() generates with it.
// Both must use the same value, or a test tone would reach the module at another frequency than
// the one asked for.
constexpr double fs = 44100.0;
constexpr double pi = juce::MathConstants<double>::pi;

/** A module of the core factory, destroyed through it. */
struct Module
{
    // The factory is held by its derived type just long enough to call registerModules(), which
    // has to come before the creation by name. A name the factory doesn't know leaves the module
    // null, which is why the factory test checks it before calling through it.
    explicit Module (const char* name)
    {
        auto* core = new OrvaCoreDspFactory();
        factory = core;
        core->registerModules();
        module = factory->createDspBaseObject (name);
    }

    // The body runs before the members are destroyed, so the factory reference is still held when
    // the module goes back to it. A null module is passed on as well.
    ~Module() { factory->destroyDspBaseObject (module); }

    DspBaseObject* operator->() const { return module; }

    // Works in place: the vectors hold the output afterwards, so callers that need the input keep
    // a copy. The length comes from the left channel alone, so the right one must be at least as
    // long.
    void process (std::vector<float>& left, std::vector<float>& right)
    {
        float* channels[2] = { left.data(), right.data() };
        module->processBlock (channels, 2, (int) left.size());
    }

    void process (std::vector<float>& mono)
    {
        float* channels[1] = { mono.data() };
        module->processBlock (channels, 1, (int) mono.size());
    }

    DspFactory::Ptr factory;
    DspBaseObject* module = nullptr;
};

// The phase is in radians. Each sample is computed from its index in double precision instead of
// by adding up a phase, so long signals gather no drift.
std::vector<float> sine (double frequency, int n, double amplitude = 1.0, double phase = 0.0)
{
    std::vector<float> v ((size_t) n);

    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * frequency * i / fs + phase));

    return v;
}

// Needs n of at least 1, because the first sample is written unconditionally.
std::vector<float> impulse (int n)
{
    std::vector<float> v ((size_t) n, 0.0f);
    v[0] = 1.0f;
    return v;
}

// Skips the samples before "from", which has to be less than the size: with nothing left, the
// division would be 0 / 0. For { 3, 4 } from 0 the result is sqrt (25 / 2), about 3.54.
double rms (const std::vector<float>& v, size_t from)
{
    double sum = 0.0;

    for (size_t i = from; i < v.size(); ++i)
        sum += (double) v[i] * v[i];

    return std::sqrt (sum / (double) (v.size() - from));
}

/** Gain in dB of a new biquad for a sine of that frequency, after it settles. */
double biquadGainDb (double frequency)
{
    Module m ("biquad");
    m->prepareToPlay (fs, 512);
    // The first 4410 samples are a tenth of a second for settling and are left out of both levels.
    // The 44100 measured ones are one second, so a frequency in whole Hz fits in whole cycles and
    // no partial cycle shifts the level.
    auto in = sine (frequency, 4410 + 44100);
    auto l = in, r = in;
    m.process (l, r);
    // Both channels got the same input, so exact equality also shows that one channel's filter
    // history doesn't leak into the other.
    EXPECT_EQ (l, r);
    // A level ratio of 0.7071 gives 20 * log10 (0.7071) = -3.01 dB.
    return 20.0 * std::log10 (rms (l, 4410) / rms (in, 4410));
}

// Index of the first sample that isn't exactly zero, or -1 if there is none. There is no
// threshold, so even a tiny residue before a delayed impulse would count.
int firstNonZero (const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return (int) i;

    return -1;
}

//==============================================================================
TEST (CoreDspFactory, ListsTheFourteenModulesInOrderAndComparesNamesExactly)
{
    auto* core = new OrvaCoreDspFactory();
    DspFactory::Ptr f (core);
    core->registerModules();

    const juce::StringArray expected { "delay", "smoother", "fft", "smoothed_gainer", "stereo", "moog", "sine", "noise",
                                       "allpass", "ms_encoder", "peak_meter", "additive_synth", "glitch_creator", "biquad" };
    juce::StringArray listed;

    // The returned var is kept in a local because getArray() points into it: looping over the
    // array of a temporary would read it after its destruction.
    const auto list = f->getModuleList();

    for (const auto& v : *list.getArray())
        listed.add (v.toString());

    EXPECT_EQ (listed, expected);
    EXPECT_EQ (f->getId().toString(), "core");
    // The type is checked first, since a void var or the text "0" would also convert to 0 on the
    // next line.
    EXPECT_TRUE (f->getErrorCode().isInt());
    EXPECT_EQ ((int) f->getErrorCode(), 0);
    EXPECT_EQ (f->createDspBaseObject ("Biquad"), nullptr);
    EXPECT_EQ (f->createDspBaseObject (""), nullptr);
    f->destroyDspBaseObject (nullptr);

    // every listed module is made, and names its constants once
    for (const auto& name : expected)
    {
        SCOPED_TRACE (name);
        Module m (name.toRawUTF8());
        ASSERT_NE (m.module, nullptr);
        juce::StringArray names;

        for (int i = 0; i < m->getNumConstants(); ++i)
        {
            // The callee gets no buffer size, so a name has to fit in 63 characters and the
            // terminator. The zero fill keeps the text terminated even if only its characters are
            // copied.
            char text[64] = {};
            int size = 0;
            m->getIdForConstant (i, text, size);
            EXPECT_EQ (size, (int) std::strlen (text));
            names.add (text);
        }

        auto unique = names;
        // The argument turns off ignoring case, so names that differ only in case count as
        // different.
        unique.removeDuplicates (false);
        EXPECT_EQ (unique.size(), names.size());
    }
}

// A module without constant overrides publishes its parameter indexes.
TEST (DspBaseObject, ParametersNameThemselvesThroughTheDefaultIntegerConstant)
{
    // getConstant() is deliberately left alone here, so the calls below reach the versions of the
    // base class.
    struct Three : public DspBaseObject
    {
        void prepareToPlay (double, int) override {}
        void processBlock (float**, int, int) override {}
        int getNumParameters() const override { return 3; }
        float getParameter (int) const override { return 0.0f; }
        void setParameter (int, float) override {}
        int getNumConstants() const override { return 3; }
    } three;

    // Index 3 is one past the end: the call returns false and value keeps its -1. The type of the
    // second argument picks the overload, and the float one refuses every index.
    for (int i = 0; i < 4; ++i)
    {
        int value = -1;
        float f = 0.0f;
        EXPECT_EQ (three.getConstant (i, value), i < 3);
        EXPECT_EQ (value, i < 3 ? i : -1);
        EXPECT_FALSE (three.getConstant (i, f));
    }
}

// One case per behaviour that a module shows on a known signal.
TEST (CoreDspModules, KnownSignals)
{
    // Each case makes its own Module, so no state passes from one to the next and their order
    // doesn't matter.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        { "a new biquad passes 1 kHz at 0 dB and 20 kHz at -3.01 dB", []
          {
              EXPECT_NEAR (biquadGainDb (1000.0), 0.0, 0.05);
              EXPECT_NEAR (biquadGainDb (20000.0), -3.01, 0.05);
          } },
        { "biquad mode 5 keeps the coefficients", []
          {
              Module m ("biquad");
              auto* b = static_cast<ScriptingDsp::Biquad*> (m.module);
              b->setParameter (0, 1000.0f);
              // A copy of the five values, because the pointer would show any later change and the
              // comparison would then prove nothing.
              std::vector<float> before (b->getCoefficients(), b->getCoefficients() + 5);
              b->setParameter (3, 5.0f);
              // In another mode this new frequency could change the coefficients; in mode 5 they
              // must stay, although the mode itself reads back as 5.
              b->setParameter (0, 500.0f);
              EXPECT_EQ (std::vector<float> (b->getCoefficients(), b->getCoefficients() + 5), before);
              EXPECT_EQ (b->getParameter (3), 5.0f);
          } },
        { "ms_encoder: width 0 gives (L + R) / 2, width 1 the input", []
          {
              Module m ("ms_encoder");
              std::vector<float> l { 1.0f, 0.5f, -0.25f }, r { 0.0f, 0.25f, 0.75f };
              // The first run works on copies at the width a new module starts with, which leaves
              // l and r intact for the run at width 0. There the pairs give (1 + 0) / 2 = 0.5,
              // (0.5 + 0.25) / 2 = 0.375 and (-0.25 + 0.75) / 2 = 0.25, all exact in binary, so no
              // tolerance is needed.
              auto l1 = l, r1 = r;
              m.process (l1, r1);
              EXPECT_EQ (l1, l);
              EXPECT_EQ (r1, r);
              m->setParameter (0, 0.0f);
              m.process (l, r);
              EXPECT_EQ (l, (std::vector<float> { 0.5f, 0.375f, 0.25f }));
              EXPECT_EQ (r, l);
          } },
        { "allpass 0 delays each channel by one sample; 2 acts as 0.999", []
          {
              Module m ("allpass");
              m->prepareToPlay (fs, 64);
              auto l = impulse (8), r = impulse (8);
              // Makes the right channel differ from the left, so a delay state shared by both
              // would show up.
              r[1] = 0.5f;
              m.process (l, r);
              EXPECT_EQ (l, (std::vector<float> { 0, 1, 0, 0, 0, 0, 0, 0 }));
              EXPECT_EQ (r, (std::vector<float> { 0, 1, 0.5f, 0, 0, 0, 0, 0 }));
              m->setParameter (0, 2.0f);
              EXPECT_FLOAT_EQ (m->getParameter (0), 0.999f);
          } },
        { "delay 1000 returns an impulse 1000 samples later; 70000 acts as 65535", []
          {
              Module m ("delay");
              m->setParameter (0, 1000.0f);
              m->prepareToPlay (fs, 512);
              auto l = impulse (2048), r = impulse (2048);
              m.process (l, r);
              EXPECT_EQ (firstNonZero (l), 1000);
              EXPECT_EQ (l[1000], 1.0f);
              EXPECT_EQ (r, l);
              m->setParameter (0, 70000.0f);
              // Reads the delay in use, not the parameter: 70000 is limited to 65535, which is
              // 2^16 - 1.
              EXPECT_EQ (static_cast<ScriptingDsp::Delay*> (m.module)->getDelayInSamples(), 65535);
          } },
        { "smoother replaces the samples with their smoothed values", []
          {
              Module m ("smoother");
              m->prepareToPlay (fs, 512);
              std::vector<float> one (64, 1.0f), same = one;
              m.process (one);
              EXPECT_EQ (one, same); // time 0: unchanged
              m->setParameter (0, 10.0f);
              m.process (one);
              // The block before was all ones too, yet the first value is below 0.2: smoothing
              // doesn't carry on from the samples that passed unchanged at time 0.
              EXPECT_LT (one[0], 0.2f);
              EXPECT_GT (one[63], one[0]);
              EXPECT_LT (one[63], 1.0f);
          } },
        { "a fresh smoothed gainer in fast mode multiplies the first sample by 0.01", []
          {
              Module m ("smoothed_gainer");
              std::vector<float> x (4096, 1.0f);
              m.process (x);
              EXPECT_FLOAT_EQ (x[0], 0.01f);
              EXPECT_NEAR (x[4095], 1.0f, 1.0e-5);
              EXPECT_EQ (m->getParameter (2), 1.0f);
              EXPECT_EQ (m->getParameter (3), -1.0f);
          } },
        { "peak meter reads 1, 0.3, 0.09 after a full-scale block and silence", []
          {
              Module m ("peak_meter");
              m->prepareToPlay (fs, 512);
              std::vector<float> full (512, 0.0f), silence (512, 0.0f);
              // A negative peak, so a reading of 1 shows that the meter takes the absolute value.
              // Each silent block then multiplies the reading by 0.3: 1, 0.3, 0.09.
              full[100] = -1.0f;
              const float expected[] = { 1.0f, 0.3f, 0.09f };

              for (int b = 0; b < 3; ++b)
              {
                  auto l = b == 0 ? full : silence, r = l;
                  m.process (l, r);
                  EXPECT_NEAR (m->getParameter (5), expected[b], 1.0e-6);
                  EXPECT_NEAR (m->getParameter (6), expected[b], 1.0e-6);
              }
          } },
        { "the stereo widener at amount 0 delays by three samples at width 1", []
          {
              Module m ("stereo");
              m->setParameter (0, 1.0f);
              m->prepareToPlay (fs, 16);
              auto l = impulse (16), r = impulse (16);
              m.process (l, r);
              EXPECT_EQ (firstNonZero (l), 3);
              EXPECT_EQ (r, l);
          } },
        { "sine adds 220 Hz of amplitude 1 to channel 0, copied to channel 1", []
          {
              Module m ("sine");
              m->prepareToPlay (fs, 512);
              // The 0.25 in the left channel shows that the sine is added to what is there; the 9
              // in the right one would survive in the sum if that channel weren't overwritten.
              std::vector<float> l (512, 0.25f), r (512, 9.0f);
              m.process (l, r);
              const auto expected = sine (220.0, 512);

              for (size_t i = 0; i < 512; ++i)
                  ASSERT_NEAR (l[i], 0.25f + expected[i], 1.0e-6) << i;

              EXPECT_EQ (r, l);
          } },
        { "noise replaces one channel and adds the same to both of a pair", []
          {
              Module m ("noise");
              m->prepareToPlay (fs, 512);
              // Noise added to 5 would stay far above the limit of 1 checked below, so only a
              // replaced channel passes. The pair starts at different offsets, and taking these
              // off must leave the same noise in both.
              std::vector<float> mono (512, 5.0f);
              m.process (mono);
              std::vector<float> l (512, 0.5f), r (512, -0.5f);
              m.process (l, r);

              for (size_t i = 0; i < 512; ++i)
              {
                  ASSERT_LE (std::abs (mono[i]), 1.0f);
                  ASSERT_NEAR (l[i] - 0.5f, r[i] + 0.5f, 1.0e-6f);
              }
          } },
        { "a disabled glitch creator leaves blocks alone", []
          {
              Module m ("glitch_creator");
              m->setParameter (0, 0.0f);
              const std::vector<float> in (512, 0.5f);

              // 200 blocks of 512 are 102400 samples, so a glitch that starts only now and then
              // has time to appear.
              for (int b = 0; b < 200; ++b)
              {
                  auto l = in, r = in;
                  m.process (l, r);
                  ASSERT_EQ (l, in);
                  ASSERT_EQ (r, in);
              }
          } },
        { "the additive synthesiser's first harmonic rises by 0.1 % of the distance per sample", []
          {
              Module m ("additive_synth");
              m->setParameter (0, 1.0f);
              std::vector<float> x (3);
              m.process (x);
              // The level after one and two samples: 0.001, then 0.999 * 0.001 + 0.001 = 0.001999.
              // So x[1] is sin (0.03) * 0.001999, about 0.00006.
              const float s1 = 0.001f, s2 = 0.999f * s1 + 0.001f;
              EXPECT_FLOAT_EQ (x[1], std::sin (0.03f) * s2);
          } },
        { "moog: the resonance reaches the ladder", []
          {
              Module m ("moog");
              m->setParameter (1, 0.8f);
              // The ladder's own value is read, which is four times the parameter: 4 * 0.8 = 3.2.
              EXPECT_NEAR (static_cast<ScriptingDsp::MoogFilter*> (m.module)->getFilterResonance(), 3.2, 1.0e-6);
              EXPECT_EQ (m->getParameter (2), 0.0f);
              EXPECT_EQ (m->getParameter (3), -1.0f);
          } },
    };

    for (const auto& [name, run] : cases)
    {
        // Names the case in a failure. An ASSERT that fails inside a case returns from that lambda
        // only, so the remaining cases still run.
        SCOPED_TRACE (name);
        run();
    }
}

//==============================================================================
TEST (CoreDspModules, FFTSizeDomainsWindowsAndInverse)
{
    // One module serves the whole test, so its settings carry over and the order of the steps
    // matters: the rectangular window and the single channel set by the limit checks are what the
    // round trip at the end runs with.
    Module m ("fft");
    auto* fft = static_cast<ScriptingDsp::FFT*> (m.module);

    // 300 isn't a power of two, so the transform takes the next one up, 512.
    m->prepareToPlay (fs, 300);
    EXPECT_EQ (fft->getFFTSize(), 512);

    // longer than the size, or another channel count
    std::vector<float> long513 (513), left (512), right (512);
    EXPECT_THROW (m.process (long513), juce::String);
    EXPECT_THROW (m.process (left, right), juce::String);

    // EXPECT_THROW checks only the type, so the call is repeated to read the message. If it didn't
    // throw, the check above would already have failed.
    try
    {
        m.process (long513);
    }
    catch (const juce::String& s)
    {
        EXPECT_EQ (s, "config mismatch for FFT");
    }

    // a full-scale sine centred on bin 16: magnitude 1, phase -pi/2
    const double binFrequency = 16.0 * fs / 512.0;
    const double otherBin = 37.0 * fs / 512.0;
    auto x = sine (binFrequency, 512);
    m.process (x);
    // An unscaled 512-point transform would give 256 for this sine, so the module scales its
    // magnitudes to read as amplitudes.
    EXPECT_NEAR (x[16], 1.0, 0.01);
    EXPECT_NEAR (x[40], 0.0, 0.01);
    // The spectrum overwrites the signal and the upper half is cleared. The input at 300 was sin
    // (2 pi * 9.375), about 0.707, so a zero here can't be left over from it.
    EXPECT_EQ (x[300], 0.0f);

    m->setParameter (1, (float) ScriptingDsp::FFT::Phase);
    x = sine (binFrequency, 512);
    m.process (x);
    // Phase is measured against a cosine, and a sine is a cosine a quarter cycle late.
    EXPECT_NEAR (x[16], -pi / 2.0, 0.01);
    EXPECT_EQ (x[256], 0.0f);

    // windows outside the four are limited to them; channels to 1 .. 8
    m->setParameter (2, 40.0f);
    EXPECT_EQ (m->getParameter (2), (float) ScriptingDsp::FFT::FlatTop);
    m->setParameter (2, 0.0f);
    EXPECT_EQ (m->getParameter (2), (float) ScriptingDsp::FFT::Rectangle);
    m->setParameter (5, 9.0f);
    EXPECT_EQ (m->getParameter (5), 8.0f);
    m->setParameter (5, 0.0f);
    EXPECT_EQ (m->getParameter (5), 1.0f);

    // Raw, then inverse: the signal comes back (it has no Nyquist part)
    m->setParameter (1, (float) ScriptingDsp::FFT::Raw);
    const auto original = sine (otherBin, 512, 0.5, 0.3);
    // Both calls work in place: the first leaves the raw spectrum in x, and the second, after
    // parameter 3 switches to the inverse, turns it back into samples.
    x = original;
    m.process (x);
    m->setParameter (3, 1.0f);
    m.process (x);

    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (x[i], original[i], 1.0e-5) << i;

    EXPECT_FALSE (fft->isStreaming());

    int value = 0;
    EXPECT_EQ (m->getNumConstants(), 13);
    // Index 12 is the last of the 13 constants, and 13 is the first that is refused.
    EXPECT_TRUE (m->getConstant (12, value));
    EXPECT_EQ (value, 12);
    EXPECT_FALSE (m->getConstant (13, value));
}

} // namespace
} // namespace orva
