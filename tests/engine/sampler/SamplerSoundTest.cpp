/*
 * Exercises sampler sounds, their microphone channel states and the delayed purge refresh without
 * building a sampler. The fixture writes a monolith set into a temporary folder, indexes it and
 * builds sounds on the nodes of its sample map. Start values are therefore edited into a node
 * before makeSound is called, while later changes go through the sound. There applyProperty acts
 * on the playing state and setSampleProperty writes the node, so a test that needs both calls
 * both. The microphone tests need no files except where purge flags are applied to a real sound.
 */
#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/sampler/SamplerChannelData.h"
#include "engine/sampler/ZorcMonolithInfo.h"
#include "test-tools/sample-sets/SampleSetWriter.h"
#include "tests/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orva;

namespace {

//==============================================================================
/** A monolith sample set on disk, its index and sounds built from its nodes
    without a sampler (heavy changes then apply at once).
*/
struct SoundFixture : public ::testing::Test
{
    void SetUp() override
    {
        // createTempFile only picks an unused name in the temp directory and creates nothing, so
        // the same path can be turned into a folder here.
        folder = juce::File::createTempFile ("samplersound");
        folder.createDirectory();
    }

    void TearDown() override
    {
        // Sounds go before the index they were built with, and the folder goes last, because files
        // that are still open or mapped may refuse to be deleted, on Windows above all.
        sounds.clear();
        info = nullptr;
        folder.deleteRecursively();
    }

    // Has to run before node, makeSound and peakOf, which all read the set and the index stored
    // here.
    void write (const samplesets::SampleSetSpec& spec)
    {
        written = samplesets::writeSampleSet (spec, folder);
        info = new ZorcMonolithInfo (written.monolithFiles);
        info->fillMetadataInfo (written.sampleMap);
    }

    /** One single-mic set: a plain sample, a wide-range sample, a looped long one. */
    void writeDefaultSet()
    {
        samplesets::SampleSetSpec spec;
        spec.id = "Sound/Test";

        samplesets::SampleSpec plain;
        plain.root = 60; plain.loKey = 58; plain.hiKey = 62; plain.loVel = 0; plain.hiVel = 63; plain.length = 4000;

        samplesets::SampleSpec wide;
        wide.root = 36; wide.loKey = 36; wide.hiKey = 96; wide.length = 3000; wide.seed = 2;

        samplesets::SampleSpec looped;
        looped.root = 48; looped.loKey = 48; looped.hiKey = 50; looped.length = 20000; looped.seed = 3;

        spec.samples = { plain, wide, looped };
        write (spec);
    }

    // A ValueTree is a handle to shared data, so a property set on the returned node changes the
    // sample map itself, and sounds built from that node afterwards start with the new value.
    juce::ValueTree node (int i) { return written.sampleMap.getChild (i); }

    ModulatorSamplerSound* makeSound (int i)
    {
        // The null argument stands in the sampler's place. The array keeps a reference, so the raw
        // pointer stays valid until TearDown clears it. Calling this twice with one index gives
        // two separate sounds that share one node.
        return sounds.add (new ModulatorSamplerSound (nullptr, node (i), info.get()));
    }

    float peakOf (int sampleIndex, int mic = 0) const
    {
        // Looks at channel 0 of one mic position only. An empty recording leaves the peak at 0,
        // which a caller must keep in mind before dividing by it.
        float peak = 0.0f;

        for (auto v : written.get (sampleIndex, mic).toFloat (0))
            peak = juce::jmax (peak, std::abs (v));

        return peak;
    }

    juce::File folder;
    samplesets::WrittenSampleSet written;
    ZorcMonolithInfo::Ptr info;
    juce::ReferenceCountedArray<ModulatorSamplerSound> sounds;
};

} // namespace

//==============================================================================
TEST (SampleIds, ListHoldsTheEditablePropertiesInOrder)
{
    const auto& ids = SampleIds::getAll();
    ASSERT_EQ (ids.size(), 24);
    EXPECT_EQ (ids.getFirst(), juce::Identifier ("ID"));
    EXPECT_EQ (ids[1], juce::Identifier ("FileName"));
    EXPECT_EQ (ids[11], juce::Identifier ("NormalizedPeak"));
    EXPECT_EQ (ids.getLast(), juce::Identifier ("Reversed"));
    // Equal addresses show that both calls return one list object and not a list rebuilt for each
    // caller.
    EXPECT_EQ (&ids, &SampleIds::getAll());
}

TEST_F (SoundFixture, LightPropertiesSetGainTuningAndBalance)
{
    writeDefaultSet();
    auto* s = makeSound (0);

    struct Case { const char* id; int value; double gain, ratio, left, right; };
    const double sqrt2 = std::sqrt (2.0);

    // Volume is in decibels with -100 as silence: 6 gives 10^(6/20) = 1.99526, and -120 gives 0
    // just as -100 does. Pitch is in cents, so -1200 gives 2^-1 = 0.5. The rows share one sound,
    // which is why each property ends on 0: the next property's rows expect neutral values.
    const Case cases[] = {
        { "Volume", -100, 0.0, 1.0, 1.0, 1.0 },
        { "Volume", -120, 0.0, 1.0, 1.0, 1.0 },
        { "Volume", 6, 1.99526, 1.0, 1.0, 1.0 },
        { "Volume", 0, 1.0, 1.0, 1.0, 1.0 },
        { "Pitch", 100, 1.0, std::pow (2.0, 1.0 / 12.0), 1.0, 1.0 },
        { "Pitch", -1200, 1.0, 0.5, 1.0, 1.0 },
        { "Pitch", 0, 1.0, 1.0, 1.0, 1.0 },
        { "Pan", -100, 1.0, 1.0, sqrt2, 0.0 },
        { "Pan", 100, 1.0, 1.0, 0.0, sqrt2 },
        { "Pan", -300, 1.0, 1.0, sqrt2, 0.0 },
        { "Pan", 0, 1.0, 1.0, 1.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        s->applyProperty (c.id, c.value);
        EXPECT_NEAR (s->getGain(), c.gain, 1e-4);
        EXPECT_NEAR (s->getPitchRatio(), c.ratio, 1e-9);
        EXPECT_NEAR (s->getBalanceGain (false), c.left, 1e-5);
        EXPECT_NEAR (s->getBalanceGain (true), c.right, 1e-5);
    }

    // Centre of a constant-power balance: equal sides, total power 2.
    s->applyProperty ("Pan", 50);
    // Positive pan favours the right side. The squares must add up to 2, as they do at the centre
    // (1 + 1) and at either end (sqrt2 squared + 0).
    const auto l = s->getBalanceGain (false), r = s->getBalanceGain (true);
    EXPECT_LT (l, r);
    EXPECT_NEAR (l * l + r * r, 2.0, 1e-5);
}

TEST_F (SoundFixture, KeyAndVelocitySetsFollowTheRanges)
{
    writeDefaultSet();

    // When setLo or setHi is false the property is absent from the node and the number beside it
    // is ignored. readHi is what the property getter reports for the top key, which has to agree
    // with the keys that really answer.
    struct Case { int loKey, hiKey; bool setLo, setHi; int firstKey, lastKey; int readHi; };

    const Case cases[] = {
        { 40, 0, true, false, 40, 127, 127 },  // no "HiKey": up to 127
        { 0, 50, false, true, 0, 50, 50 },     // no "LoKey": from 0
        { 30, 200, true, true, 30, 127, 127 }, // too high a key stops at 127
        { 60, 60, true, true, 60, 60, 60 },
        { 70, 65, true, true, 65, 65, 65 },    // high below low: the range shrinks to the high key
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.loKey) + ".." + juce::String (c.hiKey));
        auto n = node (0);
        // All cases edit the same node, so what the previous case wrote is removed first;
        // otherwise "no LoKey" would still find the old low key.
        n.removeProperty ("LoKey", nullptr);
        n.removeProperty ("HiKey", nullptr);

        if (c.setLo) n.setProperty ("LoKey", c.loKey, nullptr);
        if (c.setHi) n.setProperty ("HiKey", c.hiKey, nullptr);

        // Built after the node was edited, because the sound takes its key range from the node
        // when it is constructed.
        auto* s = makeSound (0);

        int first = -1, last = -1;

        // Runs on to 129, so a sound that answered a key above the MIDI range would push last
        // beyond 127.
        for (int k = -2; k < 130; ++k)
        {
            if (s->appliesToNote (k))
            {
                if (first < 0) first = k;
                last = k;
            }
        }

        EXPECT_EQ (first, c.firstKey);
        EXPECT_EQ (last, c.lastKey);
        EXPECT_EQ ((int) s->getSampleProperty ("HiKey"), c.readHi);
    }

    // Velocity: the node of sample 0 spans 0..63.
    auto* s = makeSound (0);
    EXPECT_TRUE (s->appliesToVelocity (0));
    EXPECT_TRUE (s->appliesToVelocity (63));
    EXPECT_FALSE (s->appliesToVelocity (64));
    EXPECT_FALSE (s->appliesToVelocity (-1));
    // juce::Range excludes its end, so velocities 0 to 63 read as 0 to 64.
    EXPECT_EQ (s->getVelocitySpan(), juce::Range<int> (0, 64));

    s->applyProperty ("HiVel", 100);
    s->applyProperty ("LoVel", 20);
    EXPECT_FALSE (s->appliesToVelocity (19));
    EXPECT_TRUE (s->appliesToVelocity (100));
}

TEST_F (SoundFixture, VelocityCrossfadesEndOnTheOutermostVelocity)
{
    writeDefaultSet();
    auto* s = makeSound (0); // velocities 0..63
    EXPECT_EQ (s->getVelocityCrossfadeGain (30), 1.0f);

    s->applyProperty ("UpperVelocityXFade", 10);

    // With the top at 63 and a width of 10 the gain is (63 - v) / 10 from velocity 53 on: 58 gives
    // 0.5, 62 gives 0.1 and 63 gives 0. Below 53 it stays at 1.
    const std::pair<int, float> upper[] = { { 52, 1.0f }, { 53, 1.0f }, { 58, 0.5f }, { 62, 0.1f }, { 63, 0.0f } };

    for (auto [v, g] : upper)
        EXPECT_NEAR (s->getVelocityCrossfadeGain (v), g, 1e-6) << v;

    s->applyProperty ("UpperVelocityXFade", 0);
    s->applyProperty ("LowerVelocityXFade", 10);

    // The lower fade mirrors this from velocity 0: v / 10 up to 10, so 5 gives 0.5 and 9 gives
    // 0.9. The upper fade was set back to 0 first, which is why 63 plays at full gain here.
    const std::pair<int, float> lower[] = { { 0, 0.0f }, { 5, 0.5f }, { 9, 0.9f }, { 10, 1.0f }, { 63, 1.0f } };

    for (auto [v, g] : lower)
        EXPECT_NEAR (s->getVelocityCrossfadeGain (v), g, 1e-6) << v;

    // Two layers sharing the velocities 53..63 hand over without a step:
    // their gains add up to one at each, the top velocity included.
    s->applyProperty ("LowerVelocityXFade", 0);
    s->applyProperty ("UpperVelocityXFade", 10);
    auto* next = makeSound (0);
    next->applyProperty ("HiVel", 127);
    next->applyProperty ("LoVel", 53);
    next->applyProperty ("LowerVelocityXFade", 10);

    // The lower layer falls by (63 - v) / 10 while the upper one rises by (v - 53) / 10. At 55
    // that is 0.8 + 0.2, at 63 it is 0 + 1. The sum holds only if both fades have the same width
    // and cover the same velocities.
    for (int v = 53; v <= 63; ++v)
        EXPECT_NEAR (s->getVelocityCrossfadeGain (v) + next->getVelocityCrossfadeGain (v), 1.0f, 1e-6) << v;
}

TEST_F (SoundFixture, PropertiesReadWithDefaultsAndLimits)
{
    writeDefaultSet();
    auto n = node (0);
    n.removeProperty ("RRGroup", nullptr);
    // Stored beyond the limit on purpose: the node keeps 300, and the limit of 127 shows when the
    // sound reads it.
    n.setProperty ("LowerVelocityXFade", 300, nullptr);
    auto* s = makeSound (0);

    // "ID" is the position of the node in its map, not a stored value, so the third node reads 2
    // and writing 7 further down leaves no trace in the tree.
    EXPECT_EQ ((int) s->getSampleProperty ("ID"), 0);
    EXPECT_EQ ((int) makeSound (2)->getSampleProperty ("ID"), 2);
    EXPECT_EQ ((int) s->getSampleProperty ("RRGroup"), 0);
    EXPECT_EQ (s->getRoundRobinGroup(), 1); // plays in group 1 until set
    EXPECT_EQ ((int) s->getSampleProperty ("LowerVelocityXFade"), 127);
    EXPECT_EQ ((int) s->getSampleProperty ("SampleEnd"), 4000);
    EXPECT_EQ ((int) s->getSampleProperty ("LoopEnd"), 4000);
    EXPECT_FALSE ((bool) s->getSampleProperty ("LoopEnabled"));
    EXPECT_EQ ((int) s->getSampleProperty ("Volume"), 0);
    EXPECT_EQ (s->getKeySpan(), juce::Range<int> (58, 63));
    // isBool accepts only a var of boolean type. A stored 0 would also read as false in the next
    // check but would fail this one.
    EXPECT_TRUE (SoundFixture::node (0)[SampleIds::Duplicate].isBool());
    EXPECT_FALSE ((bool) node (0)[SampleIds::Duplicate]);

    // Writing "ID" stores nothing; other writes reach the node.
    s->setSampleProperty ("ID", 7, false);
    EXPECT_FALSE (node (0).hasProperty ("ID"));
    s->setSampleProperty ("Volume", -6, false);
    EXPECT_EQ ((int) node (0)["Volume"], -6);

    // Of these four only SampleStart and LoopXFade are deferred. HiKey is not, although raising it
    // can bring the whole sample into memory.
    for (auto id : { "HiKey", "SampleStart", "LoopXFade", "Reversed" })
        EXPECT_EQ (ModulatorSamplerSound::isDeferredProperty (id), juce::String (id) == "SampleStart" || juce::String (id) == "LoopXFade") << id;
}

TEST_F (SoundFixture, HighTopKeyLoadsTheWholeSample)
{
    writeDefaultSet();
    // 96 - 36 is 60 semitones or five octaves, hence a ratio of 32 at the top key. The plain
    // sample reaches only two semitones above its root, a ratio of about 1.12, and can keep
    // streaming.
    auto* wide = makeSound (1);  // root 36, top key 96: 2^5
    auto* plain = makeSound (0); // root 60, top key 62

    EXPECT_NEAR (wide->getTopKeyPitchRatio(), 32.0, 1e-9);
    EXPECT_TRUE (wide->needsWholeSample());
    EXPECT_TRUE (wide->getMicSound (0)->isWholeSampleInMemory());
    // The wide sample is 3000 frames long, so a preload of 3000 frames is all of it.
    EXPECT_EQ (wide->getMicSound (0)->getPreloadBuffer().getNumSamples(), 3000);
    EXPECT_TRUE (wide->hasPreloadedAudio());

    EXPECT_FALSE (plain->needsWholeSample());
    EXPECT_FALSE (plain->getMicSound (0)->isWholeSampleInMemory());

    // Widening the range later loads it too (the map's listener passes the
    // node's change on; here it is passed by hand).
    plain->setSampleProperty ("HiKey", 100, false);
    plain->applyProperty ("HiKey", 100);
    // Key 100 lies 40 semitones above root 60, which raises the top ratio from about 1.12 to about
    // 10.1.
    EXPECT_TRUE (plain->getMicSound (0)->isWholeSampleInMemory());
}

TEST_F (SoundFixture, HeavyPropertiesKeepTheLoopInsideTheSample)
{
    writeDefaultSet();
    auto n = node (2); // 20000 frames
    // The loop starts at 500, before the sample start of 1000. This invalid order is stored in the
    // node so that the constructor has to resolve it.
    n.setProperty ("LoopStart", 500, nullptr);
    n.setProperty ("LoopEnd", 15000, nullptr);
    n.setProperty ("SampleStart", 1000, nullptr);
    n.setProperty ("LoopEnabled", true, nullptr);

    auto* s = makeSound (2);
    auto* mic = s->getMicSound (0);

    // Turning the loop on moved its start up to the sample start.
    EXPECT_TRUE (mic->isLoopEnabled());
    EXPECT_EQ (mic->getSampleStart(), 1000);
    EXPECT_EQ (mic->getLoopStart(), 1000);

    s->applyProperty ("SampleStart", 5000); // beyond the loop start: ignored
    EXPECT_EQ (mic->getSampleStart(), 1000);

    s->applyProperty ("LoopStart", 4000);
    // Accepted now because the loop start was moved to 4000 first. Moving both points up works
    // only in that order: a sample start beyond the current loop start is dropped, not clamped.
    s->applyProperty ("SampleStart", 2000);
    EXPECT_EQ (mic->getSampleStart(), 2000);
    EXPECT_EQ (mic->getLoopStart(), 4000);

    s->applyProperty ("LoopXFade", 1000);
    EXPECT_EQ (mic->getLoopCrossfade(), 1000);

    EXPECT_EQ (s->getValueRange ("SampleStart"), juce::Range<int> (0, 3000));  // loop start - crossfade
    // The state is sample 2000 to 20000, loop 4000 to 15000, crossfade 1000. The loop start needs
    // a crossfade's length after the sample start (2000 + 1000) and before the loop end (15000 -
    // 1000). The loop end needs the same after the loop start (4000 + 1000). The crossfade may
    // fill the 2000 frames between sample start and loop start.
    EXPECT_EQ (s->getValueRange ("LoopStart"), juce::Range<int> (3000, 14000));
    EXPECT_EQ (s->getValueRange ("LoopEnd"), juce::Range<int> (5000, 20000));
    EXPECT_EQ (s->getValueRange ("LoopXFade"), juce::Range<int> (0, 2000));
    EXPECT_EQ (s->getValueRange ("SampleEnd"), juce::Range<int> (15000, 20000));
    // The modulation range is what is left of the sample behind its start: 20000 - 2000.
    EXPECT_EQ (s->getValueRange ("SampleStartMod"), juce::Range<int> (0, 18000));
    EXPECT_EQ (s->getDisplayText ("LoopEnabled"), "Enabled");
}

TEST_F (SoundFixture, ValueRangesAndDisplayTexts)
{
    writeDefaultSet();
    auto n = node (0);
    n.setProperty ("Volume", 6, nullptr);
    n.setProperty ("Pan", -30, nullptr);
    n.setProperty ("Pitch", 12, nullptr);
    n.setProperty ("UpperVelocityXFade", 10, nullptr);
    n.setProperty ("LowerVelocityXFade", 5, nullptr);
    auto* s = makeSound (0);

    // The limits depend on each other. With velocities 0 to 63 and fades of 10 and 5, LoVel may
    // rise to 63 - 10 - 5 = 48, HiVel may fall to 0 + 5 + 10 = 15, and the fades may grow to 63 -
    // 5 = 58 and 63 - 10 = 53. The end is a usable value here, unlike in getKeySpan.
    const std::pair<const char*, juce::Range<int>> ranges[] = {
        { "ID", { 0, INT_MAX } },
        { "FileName", { 0, 0 } },
        { "Root", { 0, 127 } },
        { "HiKey", { 58, 127 } },
        { "LoKey", { 0, 62 } },
        { "LoVel", { 0, 48 } },
        { "HiVel", { 15, 127 } },
        { "Volume", { -100, 18 } },
        { "Pan", { -100, 100 } },
        { "RRGroup", { 1, 1 } },
        { "UpperVelocityXFade", { 0, 58 } },
        { "LowerVelocityXFade", { 0, 53 } },
        { "SampleState", { 0, 2 } },
        { "Duplicate", { 0, 0 } },
    };

    for (auto& [id, r] : ranges)
        EXPECT_EQ (s->getValueRange (id), r) << id;

    // Note names count octaves with key 60 as C3, so key 58 is A#2. Negative pan is shown as an
    // amount to the left, without a sign.
    const std::pair<const char*, juce::String> texts[] = {
        { "Root", "C3" },
        { "LoKey", "A#2" },
        { "Volume", "6.0 dB" },
        { "Pan", "30 L" },
        { "Pitch", "12 ct" },
        { "Normalized", "Disabled" },
        { "LoopEnabled", "Disabled" },
        { "SampleState", "Normal" },
        { "HiVel", "63" },
    };

    for (auto& [id, t] : texts)
        EXPECT_EQ (s->getDisplayText (id), t) << id;

    EXPECT_TRUE (s->getDisplayText ("FileName").isNotEmpty());

    s->applyProperty ("Pan", 45);
    s->setSampleProperty ("Pan", 45, false);
    EXPECT_EQ (s->getDisplayText ("Pan"), "45 R");
    s->applyProperty ("Volume", -100);
    // The text already follows the applied value, although the node was given 6 and nothing wrote
    // -100 to it through setSampleProperty.
    EXPECT_EQ (s->getDisplayText ("Volume"), "-100.0 dB");
}

TEST_F (SoundFixture, NormalisationUsesTheStoredPeakOrMeasuresIt)
{
    writeDefaultSet();

    auto n0 = node (0);
    n0.setProperty ("NormalizedPeak", 3.5, nullptr);
    n0.setProperty ("Normalized", true, nullptr);
    auto* stored = makeSound (0);
    // The stored number is used unchanged as the gain, so "NormalizedPeak" holds a factor and not
    // a level. With a value present nothing is measured.
    EXPECT_FLOAT_EQ (stored->getNormalisationGain(), 3.5f);

    auto n1 = node (1);
    n1.setProperty ("Normalized", true, nullptr);
    auto* measured = makeSound (1);
    // The gain is the inverse of the peak, kept between 1 and 1024: a peak of 0.25 gives 4, and a
    // silent sample ends at 1024 instead of infinity. The tolerance is relative, 0.1 percent of
    // the gain.
    const auto expected = juce::jlimit (1.0f, 1024.0f, 1.0f / peakOf (1));
    EXPECT_NEAR (measured->getNormalisationGain(), expected, expected * 1e-3);
    // The measured gain is also written back to the node, where the next sound built on it can
    // find it.
    EXPECT_NEAR ((double) node (1)["NormalizedPeak"], expected, expected * 1e-3);
    EXPECT_EQ (measured->getDisplayText ("Normalized"), "Enabled");

    measured->applyProperty ("Normalized", 0);
    EXPECT_FLOAT_EQ (measured->getNormalisationGain(), 1.0f);
}

TEST_F (SoundFixture, PurgingTheSoundAndSingleMics)
{
    writeDefaultSet();
    auto* s = makeSound (0);
    EXPECT_TRUE (s->appliesToNote (60));

    s->applyProperty ("SampleState", 1);
    EXPECT_TRUE (s->isPurged());
    EXPECT_TRUE (s->getMicSound (0)->isPurged());
    EXPECT_FALSE (s->appliesToNote (60));
    EXPECT_EQ (s->getDisplayText ("SampleState"), "Purged");

    // A single mic is left alone while the whole sound is purged.
    s->setMicPurged (0, false);
    // The flag of the mic and the purge of the whole sound are separate states. The flag reads
    // false while the mic stays purged on behalf of the sound.
    EXPECT_FALSE (s->isMicPurged (0));
    EXPECT_TRUE (s->getMicSound (0)->isPurged());

    s->applyProperty ("SampleState", 0);
    EXPECT_FALSE (s->isPurged());
    EXPECT_TRUE (s->appliesToNote (60));

    s->setMicPurged (0, true);
    EXPECT_TRUE (s->isMicPurged (0));
    EXPECT_TRUE (s->getMicSound (0)->isPurged());
    // The set has a single mic position, so purging mic 0 takes away the only preload the sound
    // had.
    EXPECT_FALSE (s->hasPreloadedAudio());
    s->setMicPurged (5, true); // no such mic: only the flag
    EXPECT_TRUE (s->isMicPurged (5));
}

TEST_F (SoundFixture, SampleOutsideAMapIsMissingAndAnswersNoKey)
{
    writeDefaultSet();

    // A node without parent has no index into the monolith.
    auto lone = node (0).createCopy();
    // Kept in a pointer of its own instead of the fixture's array, so this sound is released when
    // the test body ends, before TearDown drops the index.
    ModulatorSamplerSound::Ptr s = new ModulatorSamplerSound (nullptr, lone, info.get());
    s->recheckFiles();

    EXPECT_EQ (s->getMapIndex(), -1);
    EXPECT_FALSE (s->allFilesExist());
    EXPECT_FALSE (s->appliesToNote (60));
    EXPECT_EQ (s->getDisplayText ("SampleState"), "Missing");

    ModulatorSamplerSound::RRMap map;
    ModulatorSamplerSound::clearRRMap (map);
    s->addToRRMap (map);
    // A missing sound adds nothing to the map, so the valid message 60/10 finds 0, the answer for
    // "no group". Numbers outside the MIDI range would give -1.
    EXPECT_EQ (ModulatorSamplerSound::getRRGroupsForMessage (map, 60, 10), 0);
}

TEST_F (SoundFixture, RoundRobinMapHoldsTheHighestGroup)
{
    samplesets::SampleSetSpec spec;
    spec.rrGroupAmount = 3;

    // Group 3 is added before group 2, so a map that simply kept the last group written would
    // answer 2 for velocity 127 and fail.
    for (int g : { 1, 3, 2 })
    {
        samplesets::SampleSpec s;
        s.root = 60; s.loKey = 60; s.hiKey = 61; s.loVel = g == 2 ? 100 : 0; s.hiVel = 127; s.rrGroup = g; s.length = 2000; s.seed = (unsigned) g;
        spec.samples.push_back (s);
    }

    write (spec);

    ModulatorSamplerSound::RRMap map;
    ModulatorSamplerSound::clearRRMap (map);

    for (int i = 0; i < 3; ++i)
    {
        auto* s = makeSound (i);
        // The limit caps the group a sound reports, so it is raised to 3 before the sound enters
        // the map.
        s->setRoundRobinLimit (3);
        s->addToRRMap (map);
    }

    struct Case { int key, vel, expected; };
    const Case cases[] = { { 60, 10, 3 }, { 61, 127, 3 }, { 62, 10, 0 }, { 59, 0, 0 }, { -1, 10, -1 }, { 60, 128, -1 }, { 128, 0, -1 } };

    for (auto c : cases)
        EXPECT_EQ (ModulatorSamplerSound::getRRGroupsForMessage (map, c.key, c.vel), c.expected) << c.key << "/" << c.vel;

    // A purged sound offers nothing.
    ModulatorSamplerSound::clearRRMap (map);
    // Index 1 is the sound of group 3. Without it velocity 10 finds group 1 only, and 110 finds
    // group 2, whose sound starts at velocity 100.
    sounds[1]->setPurgedState (true);

    for (auto* s : sounds)
        s->addToRRMap (map);

    EXPECT_EQ (ModulatorSamplerSound::getRRGroupsForMessage (map, 60, 10), 1);
    EXPECT_EQ (ModulatorSamplerSound::getRRGroupsForMessage (map, 60, 110), 2);

    // The group limit caps the group.
    sounds[1]->setRoundRobinLimit (2);
    EXPECT_EQ (sounds[1]->getRoundRobinGroup(), 2);
}

//==============================================================================
TEST_F (SoundFixture, MultiMicSoundReadsOneChannelFilePerPosition)
{
    samplesets::SampleSetSpec spec;
    spec.micPositions = { "Close", "Room", "Far" };
    samplesets::SampleSpec s;
    s.length = 3000;
    spec.samples = { s };
    write (spec);

    auto* sound = makeSound (0);
    ASSERT_TRUE (sound->isMultiMic());
    ASSERT_EQ (sound->getNumMicSounds(), 3);

    for (int m = 0; m < 3; ++m)
    {
        EXPECT_EQ (sound->getMicSound (m)->getFileAccess().monolithChannel, m);
        EXPECT_FALSE (sound->getMicSound (m)->isMissing());
    }

    // Disabling "Room" purges exactly that mic; enabling it again un-purges it.
    SamplerMicPositions mics;
    mics.setNumMicPositions (spec.micPositions);
    mics.setChannelEnabled (1, false);
    // setChannelEnabled changes only the channel's own flag. The sound follows when the states are
    // applied to it, so each change needs this second call.
    mics.applyPurgeStates (*sound);

    EXPECT_FALSE (sound->isMicPurged (0));
    EXPECT_TRUE (sound->isMicPurged (1));
    EXPECT_FALSE (sound->isMicPurged (2));
    EXPECT_TRUE (sound->getMicSound (1)->isPurged());

    mics.setChannelEnabled (1, true);
    mics.applyPurgeStates (*sound);
    EXPECT_FALSE (sound->isMicPurged (1));

    // A smaller channel count purges the mics beyond it.
    mics.setNumChannels (2);
    mics.applyPurgeStates (*sound);
    EXPECT_TRUE (sound->isMicPurged (2));
    EXPECT_FALSE (sound->isMicPurged (1));
}

//==============================================================================
TEST (SamplerMicPositions, ChannelCountIsLimitedToOneToEight)
{
    const std::pair<int, int> cases[] = { { 0, 1 }, { -3, 1 }, { 1, 1 }, { 3, 3 }, { 8, 8 }, { 12, 8 } };

    for (auto [in, out] : cases)
    {
        SamplerMicPositions mics;
        // The setter returns the count it really used, which lets a caller notice that 12 became
        // 8.
        EXPECT_EQ (mics.setNumChannels (in), out) << in;
        EXPECT_EQ (mics.getNumChannels(), out) << in;
    }
}

TEST (SamplerMicPositions, MapsWithMoreMicsEnableTheirPositionsAgain)
{
    SamplerMicPositions mics;
    // Leaves a name in a slot the next map does not use, to show that a map load clears the
    // suffixes beyond its positions.
    mics.getChannelData (5).setSuffix ("stale");

    // Three positions: exactly 0..2 are in use.
    mics.setNumMicPositions ({ "A", "B", "C" });
    EXPECT_EQ (mics.getNumChannels(), 3);
    EXPECT_EQ (mics.getNumEnabledChannels(), 3);

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (mics.isChannelEnabled (i), i < 3) << i;

    EXPECT_EQ (mics.getChannelData (2).getSuffix(), "C");
    EXPECT_TRUE (mics.getChannelData (5).getSuffix().isEmpty());
    EXPECT_EQ (mics.findChannel ("B"), 1);
    EXPECT_EQ (mics.findChannel ("D"), -1);

    // Two positions, then five: positions 2 to 4 play again.
    mics.setNumMicPositions ({ "A", "B" });
    EXPECT_FALSE (mics.isChannelEnabled (2));
    EXPECT_EQ (mics.findChannel ("C"), -1);

    mics.setNumMicPositions ({ "1", "2", "3", "4", "5" });
    EXPECT_EQ (mics.getNumEnabledChannels(), 5);

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (mics.isChannelEnabled (i), i < 5) << i;

    // A position disabled on purpose stays disabled across map loads.
    EXPECT_TRUE (mics.setChannelEnabled (1, false));
    // Position 1 is out of use with a single mic and comes back with three. Its flag was cleared
    // by request and not by the smaller count, so it stays off while position 2 returns: channels
    // 0 and 2 make two.
    mics.setNumMicPositions ({ "A" });
    mics.setNumMicPositions ({ "A", "B", "C" });
    EXPECT_FALSE (mics.isChannelEnabled (1));
    EXPECT_TRUE (mics.isChannelEnabled (2));
    EXPECT_EQ (mics.getNumEnabledChannels(), 2);
}

TEST (SamplerMicPositions, EnableRequestsOutsideTheRangeOrUnchangedDoNothing)
{
    SamplerMicPositions mics;
    mics.setNumChannels (4);

    // Slots run from 0 to 7, so 8 is the first index outside. The result tells whether anything
    // changed, not whether the request was valid.
    EXPECT_FALSE (mics.setChannelEnabled (8, false));
    EXPECT_FALSE (mics.setChannelEnabled (-1, false));
    EXPECT_FALSE (mics.setChannelEnabled (2, true));  // already enabled
    EXPECT_TRUE (mics.setChannelEnabled (2, false));
    EXPECT_FALSE (mics.setChannelEnabled (2, false)); // twice: one change
    EXPECT_EQ (mics.getNumEnabledChannels(), 3);
}

TEST (SamplerMicPositions, ChannelStateFormat)
{
    struct Case { double level; double db; };
    // Levels are stored in decibels: 0.5 becomes 20 * log10(0.5) = -6.0206. The scale ends at
    // -100, so 1e-7, which would be -140, is written as -100 like a true 0.
    const Case saved[] = { { 1.0, 0.0 }, { 0.5, -6.0206 }, { 0.0, -100.0 }, { 1e-7, -100.0 } };

    for (auto c : saved)
    {
        SamplerChannelData d;
        d.setLevel ((float) c.level);
        d.setEnabled (false);
        d.setSuffix ("Room");
        auto v = d.exportAsValueTree();
        EXPECT_EQ (v.getType(), juce::Identifier ("channelData"));
        EXPECT_NEAR ((double) v["level"], c.db, 1e-3) << c.level;
        EXPECT_FALSE ((bool) v["enabled"]);
        EXPECT_EQ (v["suffix"].toString(), "Room");
    }

    struct Restore { const char* xml; bool enabled; float level; const char* suffix; };
    // A missing attribute takes its default: enabled false, level 0 dB (gain 1) and an empty
    // suffix. At or below -100 dB the gain is exactly 0.
    const Restore restored[] = {
        { "<channelData enabled=\"1\" level=\"-6.0206\" suffix=\"Far\"/>", true, 0.5f, "Far" },
        { "<channelData enabled=\"1\" level=\"-100\"/>", true, 0.0f, "" },
        { "<channelData enabled=\"1\" level=\"-130\"/>", true, 0.0f, "" },
        { "<channelData enabled=\"1\"/>", true, 1.0f, "" },
        { "<channelData level=\"6\"/>", false, 1.99526f, "" },
    };

    for (auto r : restored)
    {
        SamplerChannelData d;
        // The old name shows that a missing suffix overwrites what was there instead of leaving
        // it.
        d.setSuffix ("old");
        d.restoreFromValueTree (juce::ValueTree::fromXml (r.xml));
        EXPECT_EQ (d.isEnabled(), r.enabled) << r.xml;
        EXPECT_NEAR (d.getLevel(), r.level, 1e-4) << r.xml;
        EXPECT_EQ (d.getSuffix(), r.suffix) << r.xml;
    }

    // The used entries go into "channels"; a missing entry restores disabled.
    SamplerMicPositions mics;
    mics.setNumMicPositions ({ "A", "B", "C" });
    mics.getChannelData (1).setLevel (0.25f);
    mics.setChannelEnabled (2, false);

    juce::ValueTree state ("Processor");
    mics.exportChannels (state);
    auto channels = state.getChildWithName ("channels");
    ASSERT_EQ (channels.getNumChildren(), 3);

    SamplerMicPositions restoredMics;
    // The larger count switches on all four channels, so the fourth, which has no entry in the
    // stored state, can only be off because restoring turned it off.
    restoredMics.setNumChannels (4);
    restoredMics.restoreChannels (state);
    EXPECT_TRUE (restoredMics.isChannelEnabled (0));
    EXPECT_NEAR (restoredMics.getChannelData (1).getLevel(), 0.25f, 1e-5);
    EXPECT_EQ (restoredMics.getChannelData (1).getSuffix(), "B");
    EXPECT_FALSE (restoredMics.isChannelEnabled (2));
    EXPECT_FALSE (restoredMics.isChannelEnabled (3));
}

namespace {

struct TestRoutable : public RoutableProcessor
{
    void numSourceChannelsChanged() override {}
    void numDestinationChannelsChanged() override {}
};

} // namespace

TEST (SamplerMicPositions, RoutingMatrixFollowsTheChannelCount)
{
    struct Case { int destinations, positions; std::vector<int> expected; };

    // The index into expected is the source channel, the value its destination, with -1 for none.
    // Two destinations fold every position onto the stereo pair. With four, the first two
    // positions get pairs of their own and the third, which finds no pair left, is not connected.
    const Case cases[] = {
        { 2, 3, { 0, 1, 0, 1, 0, 1 } },
        { 2, 1, { 0, 1 } },
        { 6, 3, { 0, 1, 2, 3, 4, 5 } },
        { 4, 3, { 0, 1, 2, 3, -1, -1 } },
    };

    for (const auto& c : cases)
    {
        TestRoutable r;
        auto& m = r.getMatrix();
        m.setNumDestinationChannels (c.destinations);
        SamplerMicPositions::updateRoutingMatrix (m, c.positions);

        ASSERT_EQ (m.getNumSourceChannels(), (int) c.expected.size());

        for (int i = 0; i < (int) c.expected.size(); ++i)
            EXPECT_EQ (m.getConnectionForSourceChannel (i), c.expected[(size_t) i]) << c.destinations << "/" << c.positions << " source " << i;
    }
}

TEST (SamplerMicPositions, EachPositionsLevelIsApplied)
{
    SamplerMicPositions mics;
    mics.setNumChannels (2);
    mics.getChannelData (0).setLevel (0.5f);
    mics.getChannelData (2).setLevel (0.0f); // not in use: its channels stay as they are

    // Position p owns channels 2p and 2p + 1. Two positions are in use, so channels 4 and 5 must
    // come through unchanged even though their level is 0.
    juce::AudioSampleBuffer buffer (6, 64);

    const auto fill = [&] { for (int c = 0; c < 6; ++c) juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, 64); };

    fill();
    mics.applyLevels (buffer, 0, 64);

    for (int i : { 0, 31, 63 })
    {
        EXPECT_FLOAT_EQ (buffer.getSample (0, i), 0.5f);
        EXPECT_FLOAT_EQ (buffer.getSample (1, i), 0.5f);
        EXPECT_FLOAT_EQ (buffer.getSample (2, i), 1.0f);
        EXPECT_FLOAT_EQ (buffer.getSample (3, i), 1.0f);
        EXPECT_FLOAT_EQ (buffer.getSample (4, i), 1.0f);
    }

    // A restored level of 0 silences that position only.
    mics.getChannelData (1).setLevel (0.0f);
    // applyLevels scales the buffer in place, so it is filled with ones again; otherwise the
    // factors of both calls would multiply.
    fill();
    // Start 16 and count 32 cover frames 16 to 47. Frames 15 and 48 are checked as the untouched
    // neighbours.
    mics.applyLevels (buffer, 16, 32);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 15), 1.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 16), 0.5f);
    EXPECT_FLOAT_EQ (buffer.getSample (2, 15), 1.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (2, 16), 0.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (3, 47), 0.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (3, 48), 1.0f);
}

TEST (SamplerMicPurger, WaitsUntilThePoolStopsLoading)
{
    std::atomic<bool> loading { true };
    int refreshes = 0;

    SamplerMicPurger purger ([&] { return loading.load(); }, [&] { ++refreshes; });

    purger.triggerAsyncUpdate();
    test::pump (350);
    EXPECT_EQ (refreshes, 0); // retried every 100 ms, still loading

    loading = false;
    EXPECT_TRUE (test::pumpUntil ([&] { return refreshes > 0; }, 20000));
    // Long enough for two more rounds of the 100 ms retry, which would show up as extra refreshes.
    test::pump (250);
    EXPECT_EQ (refreshes, 1); // no further retries once done

    purger.triggerAsyncUpdate();
    purger.triggerAsyncUpdate();
    // Both triggers come before the message loop runs again and are merged into one refresh. The
    // short pump afterwards would catch a late second one.
    EXPECT_TRUE (test::pumpUntil ([&] { return refreshes == 2; }, 20000));
    test::pump (50);
    EXPECT_EQ (refreshes, 2);
}
