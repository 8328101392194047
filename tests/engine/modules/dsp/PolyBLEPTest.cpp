#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <complex>
#include <vector>

#include "engine/modules/dsp/PolyBLEP.h"
#include "tests/Spectrum.h"

namespace orva {
namespace {

constexpr double blepPi = 3.14159265358979323846;

/** An oscillator with its phase and increment set directly (frequency = increment). */
PolyBLEP oscillatorAt (int kind, double phase, double dt, double width = 0.5)
{
    PolyBLEP osc (48000.0, 440.0);
    osc.setWaveformKind (kind);
    osc.setFrequencyNormalised (dt);
    osc.setPulseWidth (width);
    osc.setPhase (phase);
    return osc;
}

TEST (PolyBLEPTest, ResidualsVanishAwayFromTheEdges)
{
    // A square a quarter cycle from either edge is the plain value.
    EXPECT_EQ (oscillatorAt (PolyBLEP::Square, 0.25, 0.01).getValue(), 1.0f);
    EXPECT_EQ (oscillatorAt (PolyBLEP::Square, 0.75, 0.01).getValue(), -1.0f);

    struct Case { double t, dt, blep, blamp; };
    const Case cases[] = {
        { 0.0,   0.01, -1.0,  1.0 / 3.0 },
        { 0.005, 0.01, -0.25, 0.125 / 3.0 },
        { 0.01,  0.01, 0.0,   0.0 },
        { 0.5,   0.01, 0.0,   0.0 },
        { 0.995, 0.01, 0.25,  0.125 / 3.0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (PolyBLEP::blep (c.t, c.dt), c.blep, 1e-12) << c.t;
        EXPECT_NEAR (PolyBLEP::blamp (c.t, c.dt), c.blamp, 1e-12) << c.t;
    }

    // The slope residual is continuous where the phase wraps.
    EXPECT_NEAR (PolyBLEP::blamp (0.9999999, 0.01), 1.0 / 3.0, 1e-4);
}

TEST (PolyBLEPTest, EveryKindIsASineAtAQuarterOfTheRate)
{
    for (int kind = 0; kind < PolyBLEP::numKinds; ++kind)
    {
        PolyBLEP osc (48000.0, 12000.0);
        osc.setWaveformKind (kind);
        osc.setAmplitude (0.5f);

        for (int i = 0; i < 16; ++i)
        {
            const auto expected = 0.5f * (float) std::sin (2.0 * blepPi * osc.getPhase());
            EXPECT_FLOAT_EQ (osc.getValueAndAdvance(), expected) << "kind " << kind << " sample " << i;
        }
    }
}

TEST (PolyBLEPTest, PhaseWrapAndFrequency)
{
    PolyBLEP osc (44100.0, 441.0);
    EXPECT_DOUBLE_EQ (osc.getFrequencyNormalised(), 0.01);

    osc.setPhase (-0.25);
    EXPECT_DOUBLE_EQ (osc.getPhase(), 0.75);
    osc.setPhase (-1.0);
    EXPECT_DOUBLE_EQ (osc.getPhase(), 1.0); // an exact negative integer lands on 1
    osc.setPhase (2.5);
    EXPECT_DOUBLE_EQ (osc.getPhase(), 0.5);

    osc.setFrequencyNormalised (0.1);
    osc.setPhase (0.95);
    EXPECT_TRUE (osc.advance());
    EXPECT_NEAR (osc.getPhase(), 0.05, 1e-12);
    EXPECT_FALSE (osc.advance());

    // The rate changes, the pitch stays; a pending modulation factor goes.
    osc.setFrequencyHz (441.0);
    osc.setIncrementFactor (2.0);
    EXPECT_DOUBLE_EQ (osc.getIncrement(), 0.02);
    osc.setSampleRate (88200.0);
    EXPECT_DOUBLE_EQ (osc.getFrequencyHz(), 441.0);
    EXPECT_DOUBLE_EQ (osc.getIncrement(), 0.005);

    // An offset of a quarter period starts a quarter into the cycle.
    osc.setPhaseFromOffset (50.0);
    EXPECT_NEAR (osc.getPhase(), 0.25, 1e-12);
}

TEST (PolyBLEPTest, AmplitudeNoiseAndUnknownKinds)
{
    // Noise ignores the amplitude and stays inside -1..1.
    auto noise = oscillatorAt (PolyBLEP::WhiteNoise, 0.0, 0.01);
    noise.setAmplitude (0.0f);
    float peak = 0.0f;
    double sum = 0.0;

    for (int i = 0; i < 10000; ++i)
    {
        const auto v = noise.getValueAndAdvance();
        ASSERT_GE (v, -1.0f);
        ASSERT_LE (v, 1.0f); // a double just below 1 rounds to 1.0f
        peak = std::max (peak, std::abs (v));
        sum += v;
    }

    EXPECT_GT (peak, 0.9f);
    EXPECT_NEAR (sum / 10000.0, 0.0, 0.05);

    // The modified square forms a sum of two squares and halves it.
    auto ms = oscillatorAt (PolyBLEP::ModifiedSquare, 0.2, 0.001);
    ms.setAmplitude (2.0f);
    EXPECT_FLOAT_EQ (ms.getValue(), 2.0f);

    for (int kind : { -1, 15, 100 })
        EXPECT_EQ (oscillatorAt (kind, 0.3, 0.01).getValue(), 0.0f) << kind;
}

TEST (PolyBLEPTest, ShapesMatchTheirPlainWaveformsAwayFromCorners)
{
    struct Case { int kind; double t, width; float expected; };
    const Case cases[] = {
        { PolyBLEP::Sine,              0.25, 0.5,  1.0f },
        { PolyBLEP::Cosine,            0.5,  0.5, -1.0f },
        { PolyBLEP::Triangle,          0.5,  0.5,  0.0f },
        { PolyBLEP::Triangle,          0.125, 0.5, 0.5f },
        { PolyBLEP::Pulse,             0.1,  0.25, 1.5f },
        { PolyBLEP::Pulse,             0.6,  0.25, -0.5f },
        { PolyBLEP::RisingSaw,         0.25, 0.5,  0.5f },
        { PolyBLEP::FallingRamp,       0.25, 0.5,  0.5f },
        { PolyBLEP::VariableTriangle,  0.125, 0.5, 0.5f },
        { PolyBLEP::HalfWaveSine,      0.75, 0.5, (float) (-2.0 / blepPi) },
        { PolyBLEP::FullWaveSine,      0.25, 0.5, (float) (2.0 - 4.0 / blepPi) },
        { PolyBLEP::Trapezoid,         0.25, 0.5,  1.0f },
        { PolyBLEP::VariableTrapezoid, 0.25, 0.5,  1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (oscillatorAt (c.kind, c.t, 0.001, c.width).getValue(), c.expected, 1e-6) << c.kind << " at " << c.t;
}

//==============================================================================
/** Magnitudes of a Blackman-Harris windowed real signal. */
std::vector<double> spectrum (const std::vector<double>& x)
{
    return test::windowedSpectrum (x.data(), x.size());
}

/** The level of the strongest alias below 20 kHz of a 5 kHz saw at 48 kHz,
    in dB against the fundamental; the saw's samples come from `next`. */
template <typename Next>
double worstSawAliasDb (Next&& next, double& worstFrequency)
{
    constexpr double rate = 48000.0, f0 = 5000.0;
    constexpr size_t n = 1 << 16;

    std::vector<double> x (n);

    for (auto& v : x)
        v = next();

    const auto mag = spectrum (x);
    const auto peakNear = [&] (double f)
    {
        const auto b = (size_t) std::llround (f / rate * (double) n);
        double m = 0.0;

        for (auto i = b - 4; i <= b + 4; ++i)
            m = std::max (m, mag[i]);

        return m;
    };

    const auto fundamental = peakNear (f0);
    double worst = 0.0;

    // Partials above the Nyquist frequency fold back; those landing in the
    // audible band (below 20 kHz) are the aliasing that counts.
    for (int k = 5; k < 48; ++k)
    {
        const auto f = f0 * k;

        if (f < rate / 2)
            continue;

        const auto folded = std::abs (f - rate * std::round (f / rate));

        // (an alias that lands on a harmonic can't be told apart from it)
        if (folded < 20.0 || folded > 20000.0 || std::fmod (folded, f0) == 0.0)
            continue;

        if (const auto m = peakNear (folded); m > worst)
        {
            worst = m;
            worstFrequency = folded;
        }
    }

    return 20.0 * std::log10 (worst / fundamental);
}

TEST (PolyBLEPTest, SawAliasingIsFarBelowTheNaiveSaw)
{
    PolyBLEP osc (48000.0, 5000.0);
    osc.setWaveformKind (PolyBLEP::RisingSaw);

    double naivePhase = 0.0;
    const auto naive = [&]
    {
        const auto u = naivePhase + 0.5 - std::floor (naivePhase + 0.5);
        naivePhase += 5000.0 / 48000.0;
        return 2.0 * u - 1.0;
    };

    double at = 0.0, naiveAt = 0.0;
    const auto db = worstSawAliasDb ([&] { return (double) osc.getValueAndAdvance(); }, at);
    const auto naiveDb = worstSawAliasDb (naive, naiveAt);

    RecordProperty ("worst_alias_db", std::to_string (db));
    RecordProperty ("naive_worst_alias_db", std::to_string (naiveDb));
    std::printf ("5 kHz saw at 48 kHz: worst alias below 20 kHz %.1f dB at %.0f Hz (naive saw %.1f dB at %.0f Hz)\n",
                 db, at, naiveDb, naiveAt);

    // The two-point residual takes the strongest alias (the 6th partial,
    // folded to 18 kHz) about 12 dB under the naive saw's.
    EXPECT_LT (db, -27.0);
    EXPECT_LT (db, naiveDb - 10.0);
}

} // namespace
} // namespace orva
