/*
 * Checks the harmonic filter, a bank of bands at multiples of the played note, in its polyphonic
 * and monophonic forms. Two slider packs hold gains per band and the crossfade blends them into a
 * third, which sets the gains of the bands. The tests follow that path from attributes to packs to
 * band sets, then measure the gain on sine tones. The last two send the state through a value
 * tree, first intact and then damaged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "engine/core/events/OrvaEvent.h"
#include "engine/modules/effects/filters_eq/HarmonicFilter.h"
#include "tests/engine/core/TestEngine.h"

using namespace orva;
using orva::test::TestController;

namespace harmonic_filter_test {

// The rate is fixed at 44100 Hz and has to match the one the fixture prepares the filters with, or
// the tone would miss the band under test. At an amplitude of 0.25 a boost of 12 dB, about a
// factor of 4, ends near 1.0.
juce::AudioSampleBuffer makeHarmonicTone (double hz, int numSamples)
{
    juce::AudioSampleBuffer b (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        b.setSample (0, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 44100.0));
        b.setSample (1, i, 0.9f);  // ignored: the output copies the first channel
    }

    return b;
}

// The controller is declared before the filters that get its address, so it is destroyed after
// them. Member initialisers run before the constructor body, which is why both filters already
// exist when it prepares them.
struct HarmonicFixture : ::testing::Test
{
    HarmonicFixture()
    {
        poly->prepareToPlay (44100.0, 512);
        mono->prepareToPlay (44100.0, 512);
    }

    TestController tc;
    std::unique_ptr<HarmonicFilter> poly = std::make_unique<HarmonicFilter> (&tc, "HF", 16);
    std::unique_ptr<HarmonicMonophonicFilter> mono = std::make_unique<HarmonicMonophonicFilter> (&tc, "HFM");
    OrvaEvent a4 { OrvaEvent::Type::NoteOn, 69, 100, 1 };
};

} // namespace harmonic_filter_test

using namespace harmonic_filter_test;

TEST_F (HarmonicFixture, BandCountsSizeThePacksAndTheSets)
{
    EXPECT_EQ (poly->getAttribute (BaseHarmonicFilter::NumFilterBands), 1.0f);
    EXPECT_EQ (poly->getAttribute (BaseHarmonicFilter::QFactor), 12.0f);
    EXPECT_EQ (poly->getAttribute (BaseHarmonicFilter::Crossfade), 0.5f);
    EXPECT_EQ (poly->getAttribute (7), 1.0f);

    struct Case { float attribute; int sliders; float readBack; int setBands; };
    // Attributes 3, 4 and 5 select 4, 8 and 16 bands, that is 2^(n-1). With 0 and 6 the packs are
    // emptied, yet each voice set keeps one band and the attribute reads back as written. The
    // final 5 comes after two empty settings, so the packs also have to grow again from nothing.
    const Case cases[] = { { 4.0f, 8, 4.0f, 8 }, { 3.0f, 4, 3.0f, 4 }, { 6.0f, 0, 6.0f, 1 }, { 0.0f, 0, 0.0f, 1 }, { 5.0f, 16, 5.0f, 16 } };

    for (const auto& c : cases)
    {
        poly->setAttribute (BaseHarmonicFilter::NumFilterBands, c.attribute, juce::dontSendNotification);

        for (int p = 0; p < 3; ++p)
            EXPECT_EQ (poly->getSliderPackData (p)->getNumSliders(), c.sliders) << c.attribute;

        EXPECT_EQ (poly->getAttribute (BaseHarmonicFilter::NumFilterBands), c.readBack);
        EXPECT_EQ (poly->getVoiceSet (3).getNumBands(), c.setBands);
        EXPECT_EQ (poly->getVoiceSet (300).getNumBands(), c.setBands) << "the spare set follows too";
    }

    EXPECT_EQ (poly->getSliderPackData (3), nullptr);

    // Harmonics stay below 40 % of the sample rate; the fundamental always has its band.
    HarmonicFilterBandSet set;
    set.setNumBands (16);
    set.setFrequency (4410.0);
    // The fourth harmonic lies at 17640 Hz and the fifth would be at 22050 Hz, so 4 of the 16
    // bands remain active.
    EXPECT_EQ (set.getNumActive(), 4);
    set.setFrequency (20000.0);
    EXPECT_EQ (set.getNumActive(), 1);
}

TEST_F (HarmonicFixture, CrossfadeMixesThePacks)
{
    poly->setAttribute (BaseHarmonicFilter::NumFilterBands, 2.0f, juce::dontSendNotification);
    auto* a = poly->getSliderPackData (0);
    auto* b = poly->getSliderPackData (1);
    auto* mix = poly->getSliderPackData (2);
    a->setValue (0, -12.0f, juce::dontSendNotification);
    a->setValue (1, 6.0f, juce::dontSendNotification);
    b->setValue (0, 12.0f, juce::dontSendNotification);
    b->setValue (1, 0.0f, juce::dontSendNotification);

    // The pack values are mixed in decibels, a + (b - a) * c. At 0.5 the first band gives -12 + 24
    // * 0.5 = 0 and the second 6 - 6 * 0.5 = 3.
    for (auto [c, first, second] : { std::tuple<float, float, float> { 0.0f, -12.0f, 6.0f }, { 1.0f, 12.0f, 0.0f }, { 0.5f, 0.0f, 3.0f } })
    {
        // The packs were changed without notification; by the time this call returns, the mix must
        // match them.
        poly->setAttribute (BaseHarmonicFilter::Crossfade, c, juce::dontSendNotification);
        EXPECT_FLOAT_EQ (mix->getValue (0), first) << c;
        EXPECT_FLOAT_EQ (mix->getValue (1), second) << c;
    }
}

TEST_F (HarmonicFixture, VoicesAreFilteredAtTheirHarmonics)
{
    // The value 3 means four bands, hence the four sliders filled below. A crossfade of 0 then
    // makes the first pack alone decide the gains.
    poly->setAttribute (BaseHarmonicFilter::NumFilterBands, 3.0f, juce::dontSendNotification);
    poly->setAttribute (BaseHarmonicFilter::Crossfade, 0.0f, juce::dontSendNotification);

    for (int i = 0; i < 4; ++i)
        poly->getSliderPackData (0)->setValue (i, i == 1 ? 12.0f : 0.0f, juce::dontSendNotification);

    poly->startVoice (2, a4);
    EXPECT_DOUBLE_EQ (poly->getVoiceSet (2).getBaseFrequency(), 440.0);

    // Returns the gain in dB that a voice applies to a sine of the given frequency. Only the
    // second half of the buffer is measured, so the filter's settling stays out of the result.
    auto gainAt = [this] (int voice, double hz)
    {
        auto b = makeHarmonicTone (hz, 44096);
        // Rendering overwrites the buffer, so the input level has to be taken first.
        const double in = b.getRMSLevel (0, 22048, 22048);

        // 44096 is 689 * 64, so the last step ends exactly at the end of the buffer.
        for (int s = 0; s < b.getNumSamples(); s += 64)
            poly->renderVoice (voice, b, s, 64);

        EXPECT_EQ (b.getSample (1, 30000), b.getSample (0, 30000)) << "both channels carry the first";
        return 20.0 * std::log10 (b.getRMSLevel (0, 22048, 22048) / in);
    };

    EXPECT_NEAR (gainAt (2, 880.0), 12.0, 0.3) << "the second band";
    EXPECT_NEAR (gainAt (2, 440.0), 0.0, 0.3) << "a band at 0 dB is transparent";
    EXPECT_EQ (poly->getVoiceSet (2).getBand (0).getM1(), 0.0f);

    // Transposed an octave up, the +12 dB band moves to 1760 Hz.
    poly->setAttribute (BaseHarmonicFilter::SemiToneTranspose, 12.0f, juce::dontSendNotification);
    // The note is started again after the change, before the new base frequency of 440 * 2 = 880
    // Hz is read.
    poly->startVoice (2, a4);
    EXPECT_DOUBLE_EQ (poly->getVoiceSet (2).getBaseFrequency(), 880.0);
    EXPECT_NEAR (gainAt (2, 1760.0), 12.0, 0.3);

    // A voice index past the voices uses the spare set.
    poly->startVoice (300, a4);
    EXPECT_NEAR (gainAt (300, 1760.0), 12.0, 0.3);
}

TEST_F (HarmonicFixture, MonophonicFilterFollowsTheLastNoteAndStoresItsPacks)
{
    mono->setAttribute (BaseHarmonicFilter::NumFilterBands, 2.0f, juce::dontSendNotification);
    mono->getSliderPackData (1)->setValue (0, 9.0f, juce::dontSendNotification);
    mono->setAttribute (BaseHarmonicFilter::Crossfade, 1.0f, juce::dontSendNotification);

    mono->startMonophonicVoice (a4);
    OrvaEvent e5 (OrvaEvent::Type::NoteOn, 76, 100, 1);
    mono->startMonophonicVoice (e5);
    // Note 76 is seven semitones above 440 Hz: 440 * 2^(7/12) = 659.255. The first note's 440 Hz
    // must be gone.
    EXPECT_NEAR (mono->getSet().getBaseFrequency(), 659.255, 0.01);

    auto b = makeHarmonicTone (659.255, 512);
    mono->renderNextBlock (b, 0, 512);
    // Read after a block has been rendered. With the crossfade at 1 the second pack's 9 dB reaches
    // the band undiluted.
    EXPECT_EQ (mono->getSet().getBand (0).getGain(), 9.0f);

    const auto v = mono->exportAsValueTree();
    EXPECT_EQ ((double) v.getProperty ("NumFilterBands"), 2.0);
    EXPECT_EQ ((double) v.getProperty ("CrossfadeValue"), 1.0);

    // This instance is never prepared, so restoring alone has to fill its packs.
    HarmonicMonophonicFilter other (&tc, "other");
    other.restoreFromValueTree (v);
    EXPECT_EQ (other.getSliderPackData (1)->getValue (0), 9.0f);
    EXPECT_EQ (other.getSliderPackData (2)->getValue (0), 9.0f) << "the mix is rebuilt";

    // Without pack data the packs keep their values.
    auto bare = v.createCopy();
    bare.removeProperty ("LeftSliderPackData", nullptr);
    bare.removeProperty ("RightSliderPackData", nullptr);
    // Differs from the 9 dB restored earlier, so a pack that was rewritten would show.
    other.getSliderPackData (1)->setValue (0, -3.0f, juce::dontSendNotification);
    other.restoreFromValueTree (bare);
    EXPECT_EQ (other.getSliderPackData (1)->getValue (0), -3.0f);
}

/** A damaged state reaches no band: a Q of 0 (a division by zero in every
    band) is limited, stored pack values are limited to the packs' -24..24 dB,
    and a pack text far longer than 16 values need is refused.
*/
TEST_F (HarmonicFixture, DamagedStatesKeepTheBandsFinite)
{
    // Encodes the floats as raw bytes in JUCE's base64 text, the form in which the filter takes
    // its packs from the state.
    auto packText = [] (std::initializer_list<float> values)
    {
        juce::MemoryOutputStream out;

        for (float x : values)
            out.writeFloat (x);

        return out.getMemoryBlock().toBase64Encoding();
    };

    // A known value that has to survive the refused text for this pack.
    mono->getSliderPackData (1)->setValue (0, -3.0f, juce::dontSendNotification);

    auto v = mono->exportAsValueTree();
    v.setProperty ("NumFilterBands", 3.0, nullptr);
    v.setProperty ("QFactor", 0.0, nullptr);
    v.setProperty ("LeftSliderPackData", packText ({ 1.0e30f, -1.0e30f, 40.0f, 3.0f }), nullptr);
    // 400000 characters, where 16 floats are 64 bytes and need fewer than 100.
    v.setProperty ("RightSliderPackData", juce::String::repeatedString ("AAAA", 100000), nullptr);
    // With the crossfade at 0 the limited extremes of the first pack go into the mix, and so into
    // the bands rendered at the end.
    v.setProperty ("CrossfadeValue", 0.0, nullptr);
    mono->restoreFromValueTree (v);

    EXPECT_EQ (mono->getAttribute (BaseHarmonicFilter::QFactor), BaseHarmonicFilter::minQ);

    // The pointer is used again after the second restore, so the test relies on the filter keeping
    // the same pack object.
    const auto* a = mono->getSliderPackData (0);
    ASSERT_EQ (a->getNumSliders(), 4);
    EXPECT_EQ (a->getValue (0), 24.0f);
    EXPECT_EQ (a->getValue (1), -24.0f);
    EXPECT_EQ (a->getValue (2), 24.0f);
    EXPECT_EQ (a->getValue (3), 3.0f);
    EXPECT_EQ (mono->getSliderPackData (1)->getValue (0), -3.0f) << "the refused text leaves the pack as it was";

    // A number where the text belongs is refused too (one that is not a number has no text form).
    auto numeric = v.createCopy();
    numeric.setProperty ("LeftSliderPackData", std::numeric_limits<double>::quiet_NaN(), nullptr);
    mono->restoreFromValueTree (numeric);
    EXPECT_EQ (a->getNumSliders(), 4);
    EXPECT_EQ (a->getValue (3), 3.0f);

    // The checks so far read stored values; this note sends audio through the bands set up from
    // them.
    mono->startMonophonicVoice (a4);
    auto b = makeHarmonicTone (440.0, 4096);
    mono->renderNextBlock (b, 0, 4096);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (b.getSample (c, i))) << c << " " << i;
}
