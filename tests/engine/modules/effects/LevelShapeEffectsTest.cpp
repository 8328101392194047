/*
 * Tests the effects that shape level and waveform, from the outside through the effect factory and
 * from the inside through the shaper curves. The sweep creates an effect for each attribute value,
 * sets it, prepares it and then renders a loud signal followed by silence through the same
 * instance. The curve tests need no rig: they compare single inputs with values worked out by hand
 * or from a ramp table. The last test resets a gain effect to its defaults and listens for
 * crosstalk between the channels.
 */
#include <gtest/gtest.h>

#include <limits>

#include <cmath>

#include "engine/core/events/OrvaEvent.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/modules/dsp/WaveShapers.h"
#include "tests/engine/modules/effects/EffectTestHelpers.h"

using namespace orva;
using orva::test::EffectRig;

namespace level_shape_effects_test {

/** The range an editor offers for an attribute, and the values a sweep tries in it. */
struct Range { int index; float min, max; int steps = 6; };

// Each entry is attribute index, minimum, maximum and, where 6 doesn't suit, the number of steps.
// An index missing from a list is not swept, such as 4, 10 and 16 of Dynamics. A type without a
// branch of its own gets the ShapeFX list.
std::vector<Range> getRanges (const juce::String& type)
{
    if (type == "Dynamics")
        return { { 0, 0, 1 }, { 1, -100, 0 }, { 2, 0, 100 }, { 3, 0, 1000 }, { 5, 0, 1 }, { 6, -100, 0 },
                 { 7, 0, 32 }, { 8, 0, 100 }, { 9, 0, 1000 }, { 11, 0, 1 }, { 12, 0, 1 }, { 13, -100, 0 },
                 { 14, 0, 100 }, { 15, 0, 1000 }, { 17, 0, 1 } };

    if (type == "Limiter")
        return { { 0, 0, 1 }, { 1, 0, 1 }, { 2, 0, 1 }, { 3, 0, 1 }, { 4, 0, 1 } };

    if (type == "Degrade")
        return { { 0, 0, 1 }, { 1, 0, 1 }, { 2, 0, 1 }, { 3, 0, 1 }, { 4, 0, 1 }, { 5, 0, 1 } };

    if (type == "Saturator")
        return { { 0, -1, 1 }, { 1, 0, 1 }, { 2, -100, 24 }, { 3, -100, 24 } };

    // 36 steps over 0 to 35 hit each whole number once, and 2 steps over 0 to 1 try just off and
    // on.
    if (type == "PolyshapeFX")
        return { { 0, -100, 60 }, { 1, 0, 35, 36 }, { 2, 0, 1, 2 }, { 3, -1, 1, 5 } };

    // ShapeFX
    return { { 0, -1, 1 }, { 1, -1, 1 }, { 2, 20, 20000 }, { 3, 20, 20000 }, { 4, 0, 35, 36 }, { 5, 1, 16 },
             { 6, -100, 60 }, { 7, 0, 16 }, { 8, 0, 1 }, { 9, 0, 1 }, { 10, 0, 1 }, { 11, 0, 1 }, { 12, 0, 1 } };
}

/** Switches the dynamics stages on, so that a sweep reaches them. */
void enableEverything (Processor& p)
{
    // Other types pass through unchanged. The sweep sets its own attribute after this call, so
    // when it sweeps one of these five switches the swept value wins.
    if (p.getType().toString() == "Dynamics")
        for (int i : { 0, 5, 11, 12, 17 })
            p.setAttribute (i, 1.0f, juce::dontSendNotification);
}

} // namespace level_shape_effects_test

using namespace level_shape_effects_test;

/** The degrade and saturation chains hold a value per voice; only
    time-variant modulators go into the saturation chain. (Names, attributes
    and chains of every effect are in the effect construction table.) */
TEST (LevelShapeEffects, ShapeChainsExpandVoiceValuesAndTakeOnlyTimeVariantModulators)
{
    EffectRig rig;

    for (const char* type : { "Degrade", "Saturator" })
    {
        auto fx = rig.create (type);
        auto* effect = dynamic_cast<EffectProcessor*> (fx.get());
        ASSERT_NE (effect, nullptr) << type;
        EXPECT_TRUE (effect->getModulationChains()[0].shouldExpandVoiceValues()) << type;
    }

    // Only time-variant modulators go into the saturation chain.
    auto sat = rig.create ("Saturator");
    // The saturator's modulator chain is its first child processor. Its factory answers -1 for a
    // type it doesn't accept.
    auto* chain = dynamic_cast<Chain*> (sat->getChildProcessor (0));
    ASSERT_NE (chain, nullptr);
    EXPECT_NE (chain->getFactoryType()->getProcessorTypeIndex ("LFO"), -1);
    EXPECT_EQ (chain->getFactoryType()->getProcessorTypeIndex ("SimpleEnvelope"), -1);
}

/** Each attribute stepped through its range, a full-scale signal and then
    silence (the tail must not turn subnormal): the master effects and the
    polyphonic shaper through one voice. */
TEST (LevelShapeEffects, EveryParameterSweptStaysFiniteBoundedAndNormal)
{
    // Holds for this thread until the test ends, so the samples checked for subnormal values are
    // rendered with denormals flushed to zero.
    const juce::ScopedNoDenormals noDenormals;
    EffectRig rig;

    for (const char* type : { "Dynamics", "Limiter", "Degrade", "Saturator", "ShapeFX", "PolyshapeFX" })
    {
        for (const auto& r : getRanges (type))
        {
            for (int s = 0; s < r.steps; ++s)
            {
                // Dividing by steps - 1 puts both ends of the range into the sweep: -100 to 0 in 6
                // steps gives -100, -80, -60, -40, -20 and 0. A range therefore needs at least 2
                // steps, as 1 would divide zero by zero.
                const float value = r.min + (r.max - r.min) * (float) s / (float) (r.steps - 1);
                // A new effect for each value, so no filter state or envelope carries over from
                // the value before.
                auto p = rig.create (type);
                ASSERT_NE (p, nullptr) << type;
                enableEverything (*p);
                p->setAttribute (r.index, value, juce::dontSendNotification);
                p->prepareToPlay (48000.0, 256);

                auto* master = dynamic_cast<MasterEffectProcessor*> (p.get());
                auto* voiceEffect = dynamic_cast<VoiceEffectProcessor*> (p.get());
                // The two casts decide how the effect is rendered below; one that is neither kind
                // can't be tested here.
                ASSERT_TRUE (master != nullptr || voiceEffect != nullptr) << type;

                // The order matters: the silent pass runs through the effect that has just
                // processed the loud one, so it hears its tail.
                for (float amplitude : { 1.0f, 0.0f })
                {
                    auto b = EffectRig::makeSignal (4096, [amplitude] (int i)
                    {
                        // The extra full-scale click at sample 2048 lifts the sine there to about
                        // 1.65, so the effects also meet a sudden jump beyond 1.
                        return EffectRig::sine (i, 220.0f, amplitude) + (i == 2048 ? amplitude : 0.0f);
                    });

                    if (master != nullptr)
                    {
                        EffectRig::render (*master, b, 256);
                    }
                    else
                    {
                        voiceEffect->startVoice (3, OrvaEvent (OrvaEvent::Type::NoteOn, 60, 100, 1));
                        voiceEffect->renderVoiceRange (3, b, 0, b.getNumSamples());
                    }

                    for (int c = 0; c < 2; ++c)
                    {
                        for (int i = 0; i < b.getNumSamples(); ++i)
                        {
                            const float x = b.getSample (c, i);
                            ASSERT_TRUE (std::isfinite (x)) << type << " " << r.index << "=" << value << " amp " << amplitude << " @" << i;
                            ASSERT_NE (std::fpclassify (x), FP_SUBNORMAL) << type << " " << r.index << "=" << value;
                            // A wide bound, 40 dB above full scale: it leaves room for high gain
                            // settings and catches output that runs away.
                            ASSERT_LE (std::abs (x), 100.0f) << type << " " << r.index << "=" << value << " amp " << amplitude;
                        }
                    }
                }
            }
        }
    }
}

TEST (WaveShapers, ClosedFormCurves)
{
    using namespace orva::waveshaper;

    // Holds a reference, so the shapers have to be declared before the table and outlive it.
    struct Case { const ShaperBase& shaper; float x, y; };

    const FuncShaper<ShapeFunctions::Square> square;
    const FuncShaper<ShapeFunctions::SquareRoot> root;
    const FuncShaper<ShapeFunctions::Chebichev1> cheb1;
    const FuncShaper<ShapeFunctions::Chebichev2> cheb2;
    const FuncShaper<ShapeFunctions::Chebichev3> cheb3;
    const FuncShaper<ShapeFunctions::TanCos> tancos;
    InternalSaturator sat;
    // The saturator's expected values fit k = 2a / (1 - a) and y = (1 + k)x / (1 + k|x|). An
    // amount of 0.5 gives k = 2, and an input of 0.5 gives 1.5 / 2 = 0.75.
    sat.setAmount (0.5f);

    // The square case at 2.0 shows the input limited to 1 before squaring. Square and root work on
    // the magnitude and put the sign back, so -0.5 gives -0.25 and -0.25 gives -0.5.
    const Case cases[] = {
        { square, 2.0f, 1.0f },
        { square, -0.5f, -0.25f },
        { root, -0.25f, -0.5f },
        { cheb1, 1.0f, 4.0f / 64.0f - 0.75f },
        { cheb1, -1.0f, 0.6875f },
        { cheb2, 0.5f, std::cos (5.0f * std::acos (0.5f)) },   // degree-5 Chebyshev
        { cheb3, 0.3f, std::cos (7.0f * std::acos (0.3f)) },   // degree 7
        { tancos, 1.0f, std::atan (2.0f) * std::cos (0.5f) },
        { sat, 0.5f, 0.75f },
        { sat, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.shaper.getSingleValue (c.x), c.y, 1e-5f) << c.x;

    EXPECT_NEAR (sat.k, 2.0f, 1e-6f);

    // An amount that is not finite keeps the curve.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        sat.setAmount (bad);
        EXPECT_NEAR (sat.getSingleValue (0.5f), 0.75f, 1e-5f) << bad;
    }

    // A negative amount ends at k = 0, where the formula above leaves the input unchanged.
    sat.setAmount (-1.0f);
    EXPECT_EQ (sat.k, 0.0f);
}

TEST (WaveShapers, TableCurvesReadTheirTables)
{
    using namespace orva::waveshaper;

    TableShaper table;
    PolytableShaper poly;
    PolytableAsymetricalShaper asym;

    // A ramp from 0 to 1 makes entry i hold i / 511, so a result tells which entry was read.
    for (auto* t : { table.getTable(), poly.getTable(), asym.getTable() })
        for (int i = 0; i < 512; ++i)
            t->getWritePointer()[i] = (float) i / 511.0f;

    EXPECT_EQ (table.getSingleValue (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (table.getSingleValue (5.0f), 1.0f);
    EXPECT_FLOAT_EQ (table.getSingleValue (-1.0f), -1.0f);
    // 0.5 * 511 = 255.5 falls between two entries, 0.4990 and 0.5010. The tolerance is too small
    // for either, so the shaper has to interpolate.
    EXPECT_NEAR (table.getSingleValue (0.5f), 0.5f, 1e-5f);

    EXPECT_FLOAT_EQ (poly.getSingleValue (100.0f), 1.0f);
    // Here entry 128 is expected as it stands, about 0.2505 and not 0.25, with the sign put back
    // afterwards.
    EXPECT_NEAR (poly.getSingleValue (-0.25f), -128.0f / 511.0f, 1e-5f);

    EXPECT_FLOAT_EQ (asym.getSingleValue (-3.0f), -1.0f);
    // This shaper spreads -1 to 1 over the whole table, so 0 reads entry 256. The entry is then
    // scaled from 0..1 to -1..1, which gives about 0.002.
    EXPECT_NEAR (asym.getSingleValue (0.0f), 2.0f * 256.0f / 511.0f - 1.0f, 1e-5f);

    // Nothing outside the table is read, whatever the input.
    for (float x : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e30f })
    {
        // Converting NaN, infinity or a huge float to an integer is undefined in C++, so the input
        // has to be limited before it becomes an index. The results themselves are not compared.
        juce::ignoreUnused (table.getSingleValue (x), poly.getSingleValue (x), asym.getSingleValue (x));
    }
}

TEST (LevelShapeEffects, GainResetToDefaultsKeepsTheStereoImage)
{
    EffectRig rig;
    auto p = rig.create ("SimpleGain");
    auto* fx = dynamic_cast<MasterEffectProcessor*> (p.get());
    ASSERT_NE (fx, nullptr);

    EXPECT_EQ (fx->getAttribute (2), 100.0f);
    EXPECT_EQ (fx->getDefaultValue (2), 100.0f);

    // Writes each default back through setAttribute(), the way a reset does, and so exercises the
    // setters and not just the initial values.
    for (int i = 0; i < fx->getNumParameters(); ++i)
        fx->setAttribute (i, fx->getDefaultValue (i), juce::dontSendNotification);

    fx->prepareToPlay (48000.0, 512);

    // Left only in, left only out: no mid/side collapse.
    juce::AudioSampleBuffer b (2, 4096);
    // JUCE leaves a new buffer's samples uninitialised, and the right channel has to start at zero
    // for the check on it to mean anything.
    b.clear();

    for (int i = 0; i < 4096; ++i)
        b.setSample (0, i, EffectRig::sine (i, 300.0f, 0.5f));

    EffectRig::render (*fx, b, 512);
    EXPECT_NEAR (b.getMagnitude (0, 2048, 2048), 0.5f, 0.01f);
    // Collapsed to mono, both channels would carry (0.5 + 0) / 2 = 0.25. Measuring from sample
    // 2048 leaves out any settling at the start.
    EXPECT_LT (b.getMagnitude (1, 2048, 2048), 1e-4f);
}
