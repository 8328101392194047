/*
 * Plays whole samplers on sample sets written to disk and compares voices, output and stored state
 * with what the recorded frames and map entries demand. A typical test writes a set into the
 * project's sample folder, loads a copy of its map, renders event buffers one block at a time and
 * then reads the voices or the output, which keep the last block until the next render. Two probe
 * processors placed in the sampler's own chains supply a repeatable pitch curve and record the raw
 * voice signal, so rendering can be checked against a reference computed from the source. Other
 * tests put samplers into the engine's tree, into a synth group or beside the loading thread.
 * Project and controller have to outlive the samplers that use them.
 */
#include <gtest/gtest.h>

#include "tests/engine/sampler/SamplerProject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

#include "engine/codec/CodecFileHeader.h"
#include "engine/files/PoolCollection.h"
#include "engine/core/effects/EffectProcessor.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/modules/modulators/AhdsrEnvelope.h"
#include "engine/modules/synths/SynthGroup.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/sampler/ModulatorSamplerVoice.h"
#include "engine/sampler/SampleMap.h"
#include "engine/sampler/StreamingSamplerSound.h"
#include "test-tools/sample-sets/SampleSetWriter.h"
#include "tests/MessageLoop.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/TestModulators.h"

namespace orva {
namespace {

// Sample sets are written at the same rate the samplers render at, so a note at its root advances
// exactly one source frame per output frame.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

samplesets::SampleSpec makeSample (int root, int loKey, int hiKey, int loVel = 0, int hiVel = 127, int group = 1,
                                   int length = 4000)
{
    samplesets::SampleSpec s;
    s.root = root;
    s.loKey = loKey;
    s.hiKey = hiKey;
    s.loVel = loVel;
    s.hiVel = hiVel;
    s.rrGroup = group;
    s.length = length;
    // Gives different seeds to the groups of one root: 60 with group 1 is 421, with group 2 it is
    // 422. Groups above 7 meet the next root's seeds, as 60 with group 8 and 61 with group 1 both
    // give 428.
    s.seed = (unsigned) (root * 7 + group);
    return s;
}

juce::Array<Table::GraphPoint> points (std::initializer_list<Table::GraphPoint> list)
{
    juce::Array<Table::GraphPoint> result;

    for (const auto& p : list)
        result.add (p);

    return result;
}

OrvaEvent noteOn (int note, int velocity = 100, int timestamp = 0)
{
    // Counts on through all tests of the process, so note-ons get different event ids until the
    // 16-bit counter wraps. A note-off has to copy the id of the note-on it ends.
    static juce::uint16 nextId = 1;
    OrvaEvent e (OrvaEvent::Type::NoteOn, (juce::uint8) note, (juce::uint8) velocity, 1);
    e.setTimeStamp (timestamp);
    e.setEventId (nextId++);
    return e;
}

/** A pitch sweep between half and double speed whose values follow a running
    count of control values, so that they do not depend on how a block is split. */
class SamplerTestPitchSweep : public TimeVariantModulator
{
public:
    // Modulation is a virtual base, which C++ leaves to the most derived class to initialise. That
    // is why it appears here beside the direct base.
    explicit SamplerTestPitchSweep (MainController* mc)
        : Modulation (Modulation::PitchMode), TimeVariantModulator (mc, "Sweep", Modulation::PitchMode)
    {
        setIntensity (1.0f);
        setBipolar (true);
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "SamplerTestPitchSweep"; }
    juce::String getDescription() const override { return "probe"; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    void handleOrvaEvent (const OrvaEvent&) noexcept override {}

    void computeBlock (int start, int n) noexcept override
    {
        // The counter moves on by n per call, so segments of 200 and 312 values produce the same
        // curve as one of 512. Values stay between 0 and 1, and one swing takes about 126 of them
        // (2 pi / 0.05).
        for (int i = 0; i < n; ++i, ++counter)
            getBlockValues()[start + i] = 0.5f + 0.5f * std::sin ((float) counter * 0.05f);
    }

    // Set back to 0 by the test before each run, so that all runs hear the same curve.
    int counter = 0;
};

/** A voice effect that records what the sampler's voice rendered before its
    gain stages, and the per-sample playback ratios the voice was given. */
class SamplerTestVoiceTap : public VoiceEffectProcessor
{
public:
    SamplerTestVoiceTap (MainController* mc, ModulatorSampler& s) : VoiceEffectProcessor (mc, "Tap", 16), sampler (s)
    {
        finaliseModulationChains();
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "SamplerTestVoiceTap"; }
    juce::String getDescription() const override { return "probe"; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    bool hasTail() const override { return false; }
    void renderNextBlock (juce::AudioSampleBuffer&, int, int) noexcept override {}

    void renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override
    {
        const auto* values = sampler.getPitchValuesForVoice();
        const auto* voice = static_cast<ModulatorSynthVoice*> (sampler.getVoice (voiceIndex));

        // Signal and ratio are taken at the same block position, so output[i] and ratios[i] belong
        // together however the block was divided. Only the left channel is kept. Several voices
        // would append their parts one after another, so the record is meaningful for one sounding
        // voice.
        for (int i = startSample; i < startSample + numSamples; ++i)
        {
            output.push_back (buffer.getSample (0, i));
            // Without per-sample pitch values the voice runs at one constant increment, which is
            // then recorded for every frame.
            ratios.push_back (values != nullptr ? values[i] : (float) voice->getPitchIncrement());
        }
    }

    void clear()
    {
        output.clear();
        ratios.clear();
    }

    ModulatorSampler& sampler;
    std::vector<float> output, ratios;
};

/** A sampler outside the tree of a test controller whose project has a
    sample folder; sample sets are written into that folder as monoliths. */
class SamplerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts with 16 voices, prepared for the block size that render uses.
        sampler = std::make_unique<ModulatorSampler> (&mc, "Sampler", 16);
        sampler->prepareToPlay (rate, blockSize);
        out.setSize (2, blockSize);
    }

    void TearDown() override
    {
        // Releases the sampler while the project's file handler and sound pool are still in place.
        sampler.reset();
    }

    samplesets::WrittenSampleSet write (const juce::String& id, std::vector<samplesets::SampleSpec> specs,
                                        int rrGroups = 1, juce::StringArray mics = {})
    {
        samplesets::SampleSetSpec spec;
        spec.id = id;
        spec.sampleRate = rate;
        spec.channelsPerMic = 2;
        spec.micPositions = mics;
        spec.rrGroupAmount = rrGroups;
        spec.samples = std::move (specs);
        return samplesets::writeSampleSet (spec, samples);
    }

    void load (const samplesets::WrittenSampleSet& set)
    {
        // The sampler gets a copy, so edits to its loaded map do not reach the set, and a test can
        // load the same set again later.
        const auto r = sampler->getSampleMap()->loadFromValueTree (set.sampleMap.createCopy());
        // A fatal assertion in a helper leaves only the helper. The calling test goes on after a
        // failed load.
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    }

    void render (std::initializer_list<OrvaEvent> events)
    {
        OrvaEventBuffer buffer;

        for (const auto& e : events)
            buffer.addEvent (e);

        // Emptied before each block, so that a check for silence cannot see the block before.
        out.clear();
        sampler->renderNextBlockWithModulators (out, buffer);
    }

    juce::Array<ModulatorSamplerVoice*> soundingVoices() const
    {
        juce::Array<ModulatorSamplerVoice*> result;

        for (int i = 0; i < sampler->getNumVoices(); ++i)
            if (auto* v = dynamic_cast<ModulatorSamplerVoice*> (sampler->getVoice (i)))
                if (v->isActive() && v->getCurrentSamplerSound() != nullptr)
                    result.add (v);

        return result;
    }

    std::multiset<int> soundingRoots() const
    {
        // A multiset, so two voices that play the same root are counted twice.
        std::multiset<int> roots;

        for (auto* v : soundingVoices())
            roots.insert (v->getCurrentSamplerSound()->getRootNote());

        return roots;
    }

    static float peak (const juce::AudioSampleBuffer& b)
    {
        float p = 0.0f;

        for (int c = 0; c < b.getNumChannels(); ++c)
            p = juce::jmax (p, b.getMagnitude (c, 0, b.getNumSamples()));

        return p;
    }

    test::SynthController mc;
    // Member order matters: the project needs the controller, the two folders are copied from the
    // project, and destruction runs the other way round.
    test::SamplerProject project { mc, "sampler" };
    const juce::File root = project.root, samples = project.samples;
    std::unique_ptr<ModulatorSampler> sampler;
    juce::AudioSampleBuffer out;
};

//==============================================================================
TEST_F (SamplerFixture, DefaultsAttributesAndFactory)
{
    EXPECT_EQ (sampler->getType().toString(), "StreamingSampler");
    EXPECT_EQ (sampler->getName(), "Sampler");
    EXPECT_EQ (sampler->getDescription(), "The main sampler class of ORVA.");

    // The last two entries lie outside the parameter list: 15 is one past the end and reads -1,
    // while -1 reads 0.
    const std::pair<int, float> defaults[] = {
        { ModulatorSampler::PreloadSize, 8192.0f }, { ModulatorSampler::BufferSize, 4096.0f },
        { ModulatorSampler::VoiceAmount, 16.0f },   { ModulatorSampler::RRGroupAmount, 1.0f },
        { ModulatorSampler::SamplerRepeatMode, 3.0f }, { ModulatorSampler::PitchTracking, 1.0f },
        { ModulatorSampler::OneShot, 0.0f },        { ModulatorSampler::CrossfadeGroups, 0.0f },
        { ModulatorSampler::Purged, 0.0f },         { ModulatorSampler::Reversed, 0.0f },
        { ModulatorSampler::UseStaticMatrix, 0.0f }, { 15, -1.0f }, { -1, 0.0f },
    };

    for (const auto& [index, value] : defaults)
        EXPECT_EQ (sampler->getAttribute (index), value) << index;

    ASSERT_EQ (sampler->getNumParameters(), 15);
    EXPECT_EQ (sampler->getIdentifierForParameterIndex (14).toString(), "UseStaticMatrix");
    EXPECT_EQ (sampler->getNumChildProcessors(), 6);
    EXPECT_EQ (sampler->getChildProcessor (4)->getId(), "Sample Start");
    EXPECT_EQ (sampler->getChildProcessor (5)->getId(), "Group Fade");

    // Both chains have their own colour, which the modulators they receive take.
    EXPECT_EQ (sampler->getSampleStartChain()->getColour(), juce::Colour (0xff5e8127));
    EXPECT_EQ (sampler->getGroupFadeChain()->getColour(), juce::Colour (0xff884b29));
    auto* fadeMod = new test::TestVoiceStartModulator (&mc, "Fade", 16, Modulation::GainMode);
    sampler->getGroupFadeChain()->getHandler()->add (fadeMod, nullptr);
    EXPECT_EQ (fadeMod->getColour(), juce::Colour (0xff884b29));
    EXPECT_EQ (sampler->getChildProcessor (6), nullptr);
    EXPECT_EQ (sampler->getNumVoices(), 16);
    EXPECT_EQ (sampler->getTable (8), nullptr);

    // The voice amount is capped; a larger voice limit follows it down.
    sampler->setVoiceAmount (300);
    EXPECT_EQ (sampler->getNumVoices(), 256);
    // The limit is set while 256 voices exist. Shrinking to 32 voices pulls it from 64 down to 32,
    // since a limit above the voice count would have no meaning.
    sampler->setAttribute (ModulatorSynth::VoiceLimit, 64.0f, juce::dontSendNotification);
    sampler->setVoiceAmount (32);
    EXPECT_EQ (sampler->getAttribute (ModulatorSynth::VoiceLimit), 32.0f);

    // The module factory builds a sampler for its type.
    ModulatorSynthChainFactoryType factory (4, mc.getMainSynthChain());
    std::unique_ptr<Processor> p (factory.createProcessor (factory.getProcessorTypeIndex ("StreamingSampler"), "S2"));
    ASSERT_NE (dynamic_cast<ModulatorSampler*> (p.get()), nullptr);
    EXPECT_EQ (static_cast<ModulatorSampler*> (p.get())->getNumVoices(), 4);
}

TEST_F (SamplerFixture, KeysAndVelocitiesChooseTheSounds)
{
    // A and B split the velocity range of 60..64, C overlaps them on 63..64,
    // 68..69 is a key gap and D answers only loud notes on 70.
    const auto set = write ("Mapping", { makeSample (60, 60, 64, 0, 63), makeSample (61, 60, 64, 64, 127),
                                         makeSample (65, 63, 67), makeSample (70, 70, 70, 100, 127) });
    load (set);
    ASSERT_EQ (sampler->getNumSounds(), 4);
    // No envelope is added, so nothing holds a voice beyond its first segment. The cases below
    // look at the voices before any audio is rendered.
    sampler->setRequiresEnvelope (false);

    struct Case
    {
        int key, velocity;
        std::multiset<int> roots;
    };

    // The rows sit on the borders: velocities 63 and 64 on key 60 change from the first sound to
    // the second, 99 and 100 on key 70 enter the last one, and key 63 is the first where two
    // sounds overlap. An empty set stands for a note that starts nothing.
    const Case cases[] = {
        { 60, 10, { 60 } },      { 60, 63, { 60 } },      { 60, 64, { 61 } },     { 64, 127, { 61, 65 } },
        { 63, 1, { 60, 65 } },   { 66, 50, { 65 } },      { 67, 127, { 65 } },    { 68, 64, {} },
        { 69, 64, {} },          { 70, 99, {} },          { 70, 100, { 70 } },    { 59, 64, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + "/" + juce::String (c.velocity));
        // Voices of the previous row would otherwise still be counted among the sounding roots.
        sampler->resetAllVoices();

        OrvaEventBuffer buffer;
        buffer.addEvent (noteOn (c.key, c.velocity));
        out.clear();

        // the voices of a synth without envelope end after their first
        // segment, so look at them from inside the note-on
        sampler->processOrvaEventBuffer (buffer, blockSize);
        // Passes the note-on to the sampler directly instead of rendering, which leaves the voices
        // it starts in place for the next check.
        sampler->handleOrvaEvent (sampler->getEventBuffer().getEvent (0));
        EXPECT_EQ (soundingRoots(), c.roots);
    }

    EXPECT_TRUE (sampler->isNoteNumberMapped (66));
    EXPECT_FALSE (sampler->isNoteNumberMapped (68));

    // the round-robin map holds group 1 wherever a sound answers
    sampler->refreshRRMap();
    // Read after the refresh above. The lookup gives the highest group that answers, 0 where no
    // sound lies and -1 for a key or velocity outside 0 to 127.
    EXPECT_EQ (sampler->getRRGroupsForMessage (63, 5), 1);
    EXPECT_EQ (sampler->getRRGroupsForMessage (68, 5), 0);
    EXPECT_EQ (sampler->getRRGroupsForMessage (128, 0), -1);
    EXPECT_EQ (sampler->getRRGroupsForMessage (0, -1), -1);
}

TEST_F (SamplerFixture, RoundRobinGroupsCycleAndCrossfadeGroupsPlayTogether)
{
    const auto set = write ("Groups", { makeSample (60, 60, 60, 0, 127, 1), makeSample (60, 60, 60, 0, 127, 2),
                                        makeSample (60, 60, 60, 0, 127, 3) }, 3);
    load (set);
    // The amount comes from the loaded map, which was written with three groups. Without it the
    // cycle below would never leave group 1.
    ASSERT_EQ (sampler->getAttribute (ModulatorSampler::RRGroupAmount), 3.0f);
    sampler->ensureDefaultEnvelope();

    auto groupsOfNewVoices = [this]
    {
        // Looks at the voice started last and nothing else, because with a default envelope the
        // voices of earlier strikes may still sound.
        std::multiset<int> groups;

        if (auto* v = dynamic_cast<ModulatorSamplerVoice*> (sampler->getLastStartedVoice()))
            if (v->getCurrentSamplerSound() != nullptr)
                groups.insert (v->getCurrentSamplerSound()->getRoundRobinGroup());

        return groups;
    };

    // The group advances before the sounds are chosen: 2, 3, 1, 2.
    for (int expected : { 2, 3, 1, 2 })
    {
        render ({ noteOn (60) });
        EXPECT_EQ (groupsOfNewVoices(), std::multiset<int> { expected });
        EXPECT_EQ (sampler->getDisplayValues().currentGroup, expected);
    }

    // Without round robin the group stays where it was put.
    sampler->setUseRoundRobinLogic (false);
    // Group 4 lies beyond the three groups of the map. The request is refused and reported as
    // false.
    EXPECT_FALSE (sampler->setCurrentRRGroup (4));
    EXPECT_TRUE (sampler->setCurrentRRGroup (3));
    render ({ noteOn (60) });
    render ({ noteOn (60) });
    EXPECT_EQ (groupsOfNewVoices(), std::multiset<int> { 3 });

    // The grouped collector chooses the same sounds once it has sorted them.
    sampler->setSortByRRGroup (true);
    ASSERT_TRUE (sampler->isSortedByRRGroup());
    // Lets the message loop run for a moment, since the collector reports itself as sorted before
    // the sounds have necessarily been sorted.
    test::pump (50);
    sampler->setCurrentRRGroup (2);
    sampler->resetAllVoices();
    render ({ noteOn (60) });
    EXPECT_EQ (groupsOfNewVoices(), std::multiset<int> { 2 });
    sampler->setSortByRRGroup (false);

    // With crossfade groups every group answers the same note.
    sampler->resetAllVoices();
    sampler->setAttribute (ModulatorSampler::CrossfadeGroups, 1.0f, juce::dontSendNotification);
    render ({ noteOn (60) });

    // Gathers the groups of all sounding voices this time, because one note starts three voices
    // and the last one alone would prove nothing.
    std::multiset<int> groups;

    for (auto* v : soundingVoices())
        groups.insert (v->getCurrentSamplerSound()->getRoundRobinGroup());

    EXPECT_EQ (groups, (std::multiset<int> { 1, 2, 3 }));

    // One group amount of 0 limits every sound to group 1.
    sampler->setRRGroupAmount (0);
    // An amount of 0 is raised to 1. The new limit also reaches the sounds, so those of groups 2
    // and 3 now report group 1.
    EXPECT_EQ (sampler->getRRGroupAmount(), 1);

    for (int i = 0; i < sampler->getNumSounds(); ++i)
        EXPECT_EQ (sampler->getSamplerSound (i)->getRoundRobinGroup(), 1);
}

TEST_F (SamplerFixture, RepeatModesTable)
{
    // One second of audio, far more than the four blocks of a case, so no voice ends because its
    // sample ran out.
    const auto set = write ("Repeat", { makeSample (60, 60, 60, 0, 127, 1, 48000) });
    load (set);
    sampler->ensureDefaultEnvelope();

    struct Case
    {
        int mode;
        int expectedUntouched; // voices neither killed nor released after four strikes
    };

    // KillVoice leaves the new one, ReleaseVoice releases the older ones,
    // KeepPlaying keeps all four, KillOlderVoices keeps the last two.
    for (const auto& c : { Case { 0, 1 }, Case { 1, 1 }, Case { 2, 4 }, Case { 3, 2 } })
    {
        SCOPED_TRACE (c.mode);
        sampler->resetAllVoices();
        sampler->setAttribute (ModulatorSampler::SamplerRepeatMode, (float) c.mode, juce::dontSendNotification);

        for (int strike = 0; strike < 4; ++strike)
        {
            render ({ noteOn (60) });

            // voices started in later blocks start later
            if (auto* v = sampler->getLastStartedVoice())
                v->setStartTime ((double) strike);
        }

        int untouched = 0;

        for (auto* v : sampler->getActiveVoices())
            if (v->isActive() && ! v->isBeingKilled() && ! v->isReleased())
                ++untouched;

        EXPECT_EQ (untouched, c.expectedUntouched);
    }

    // One-shot: a note-off changes no voice, the held-key display still follows.
    sampler->resetAllVoices();
    sampler->setAttribute (ModulatorSampler::OneShot, 1.0f, juce::dontSendNotification);
    auto on = noteOn (60);
    render ({ on });
    // The display array holds the velocity of the held key, here the helper's default of 100, and
    // 0 once the key is up.
    EXPECT_EQ (sampler->getDisplayValues().currentNotes[60], 100);

    OrvaEvent off (OrvaEvent::Type::NoteOff, 60, 0, 1);
    // The note-off carries the id of its note-on. It is ignored because of the one-shot mode and
    // not for want of a match.
    off.setEventId (on.getEventId());
    render ({ off });
    ASSERT_EQ (sampler->getActiveVoices().size(), 1);
    EXPECT_FALSE (sampler->getActiveVoices()[0]->isReleased());
    EXPECT_EQ (sampler->getDisplayValues().currentNotes[60], 0);
}

TEST_F (SamplerFixture, NotesOnAnyChannelAreRetriggeredAndReleased)
{
    const auto set = write ("Channels", { makeSample (60, 60, 60, 0, 127, 1, 48000) });
    load (set);
    sampler->ensureDefaultEnvelope();
    sampler->setAttribute (ModulatorSampler::SamplerRepeatMode, 0.0f, juce::dontSendNotification); // kill the older voice

    // channel 0 (none) and channels above 16 start voices as channel 1 and 16
    for (int channel : { 1, 16, 0, 17, 255 })
    {
        SCOPED_TRACE (channel);
        sampler->resetAllVoices();

        // Declared outside the loop, so that after it the note-off can take the id of the second
        // strike, the one still sounding.
        OrvaEvent on;

        for (int strike = 0; strike < 2; ++strike)
        {
            on = noteOn (60);
            on.setChannel (channel);
            render ({ on });

            if (auto* v = sampler->getLastStartedVoice())
                v->setStartTime ((double) strike);
        }

        int untouched = 0;

        for (auto* v : sampler->getActiveVoices())
            if (v->isActive() && ! v->isBeingKilled())
                ++untouched;

        EXPECT_EQ (untouched, 1) << "the second strike kills the first";

        OrvaEvent off (OrvaEvent::Type::NoteOff, 60, 0, 1);
        off.setChannel (channel);
        off.setEventId (on.getEventId());
        render ({ off });

        for (auto* v : sampler->getActiveVoices())
        {
            // The first strike's voice may still be fading out as a killed voice. It is left out
            // because the note-off is meant for the other one.
            if (v->isActive() && ! v->isBeingKilled())
            {
                EXPECT_TRUE (v->isReleased()) << "the note-off releases the sounding voice";
            }
        }
    }
}

TEST_F (SamplerFixture, GroupFadeTablesScaleEachGroup)
{
    const auto set = write ("Fade", { makeSample (60, 60, 60, 0, 127, 1), makeSample (60, 60, 60, 0, 127, 2) }, 2);
    load (set);
    sampler->setRequiresEnvelope (false);
    sampler->setAttribute (ModulatorSampler::CrossfadeGroups, 1.0f, juce::dontSendNotification);

    // group 1 follows the fade value, group 2 the opposite
    sampler->getTable (1)->setGraphPoints (points ({ { 0.0f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } }), 2);
    // The lookup table is filled again after the new points, since the fade values below are read
    // from the table and not from the points.
    sampler->getTable (1)->fillLookUpTable();

    // The first table keeps its default rising curve and returns the input, 0.25. The second falls
    // from 1 to 0 and returns 1 - 0.25 = 0.75.
    EXPECT_NEAR (sampler->getGroupFadeTableValue (0, 0.25f), 0.25f, 0.01f);
    EXPECT_NEAR (sampler->getGroupFadeTableValue (1, 0.25f), 0.75f, 0.01f);
    // An input above 1 is limited and reads entry 511, the last one.
    EXPECT_EQ (sampler->getGroupFadeTableValue (0, 7.0f), sampler->getTable (0)->getReadPointer()[511]);

    // groups without a table get no fade values
    EXPECT_EQ (sampler->computeGroupFadeValues (0, 0, blockSize, 8), nullptr);

    auto* mod = new test::TestVoiceStartModulator (&mc, "Fade", 16, Modulation::GainMode);
    sampler->getGroupFadeChain()->getHandler()->add (mod, nullptr);
    // Set before the note starts, because a voice-start modulator delivers its value at that
    // moment. It should become the fade position of both voices.
    mod->next = 0.25f;

    render ({ noteOn (60) });

    // Each voice keeps its rendered block: its level relative to the
    // unfaded source is its group's table value.
    int checked = 0;

    for (int i = 0; i < sampler->getNumVoices(); ++i)
    {
        auto* v = static_cast<ModulatorSamplerVoice*> (sampler->getVoice (i));
        const auto& buffer = v->getVoiceBuffer();

        // A block that is entirely zero belongs to one of the voices the note did not start.
        if (buffer.getMagnitude (0, 0, blockSize) == 0.0f)
            continue;

        const int groupIndex = i == 0 ? 0 : 1; // voices start in index order, sounds in map order
        const auto reference = set.get (groupIndex).toFloat (0);
        auto* sound = sampler->getSamplerSound (groupIndex);
        // The fade factor is not alone in the voice buffer: the sound's own gain and its left
        // balance are multiplied in as well.
        const float expectedGain = (groupIndex == 0 ? 0.25f : 0.75f) * sound->getGain() * sound->getBalanceGain (false);

        for (int s = 0; s < blockSize; s += 37)
            ASSERT_NEAR (buffer.getSample (0, s), reference[(size_t) s] * expectedGain, 2e-3f) << i << " " << s;

        ++checked;
    }

    // Makes sure that both groups were compared. If no voice had rendered, the loop would pass
    // without a single check.
    EXPECT_EQ (checked, 2);
}

TEST_F (SamplerFixture, MicPositionsRouteToTheirChannelPairs)
{
    const auto set = write ("Mics", { makeSample (60, 60, 60) }, 1, { "Close", "Room", "Far" });
    load (set);
    sampler->setRequiresEnvelope (false);

    ASSERT_EQ (sampler->getNumMicPositions(), 3);
    EXPECT_EQ (sampler->getChannelData (1).getSuffix(), "Room");

    // stereo output: every position's left goes left, its right goes right
    const auto& matrix = sampler->getMatrix();
    ASSERT_EQ (matrix.getNumSourceChannels(), 6);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (matrix.getConnectionForSourceChannel (i), i % 2) << i;

    auto* voice = dynamic_cast<MultiMicModulatorSamplerVoice*> (sampler->getVoice (0));
    ASSERT_NE (voice, nullptr);
    ASSERT_EQ (voice->getNumMicVoices(), 3);

    auto* sound = sampler->getSamplerSound (0);
    ASSERT_EQ (sound->getNumMicSounds(), 3);

    // Compares the block the voice rendered last with the recordings. Position m lies in channels
    // 2m and 2m + 1, so the right side of "Far" is channel 5. Each has its own expected level.
    auto checkPairs = [&] (const float* levels)
    {
        const auto& buffer = voice->getVoiceBuffer();
        ASSERT_EQ (buffer.getNumChannels(), 6);

        for (int mic = 0; mic < 3; ++mic)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto reference = set.get (0, mic).toFloat (ch);
                const float g = levels[mic] * sound->getGain() * sound->getBalanceGain (ch == 1);

                for (int s = 0; s < blockSize; s += 29)
                    ASSERT_NEAR (buffer.getSample (2 * mic + ch, s), reference[(size_t) s] * g, 2e-3f)
                        << "mic " << mic << " channel " << ch << " frame " << s;
            }
        }
    };

    render ({ noteOn (60) });
    const float full[] = { 1.0f, 1.0f, 1.0f };
    checkPairs (full);

    // each position's level is applied to its own pair
    sampler->getChannelData (2).setLevel (0.5f);
    // The voice ended with the previous block because there is no envelope, so the new note takes
    // voice 0 again and the captured pointer shows the new block.
    render ({ noteOn (60) });
    const float halfFar[] = { 1.0f, 1.0f, 0.5f };
    checkPairs (halfFar);
    // Put back to 1, so the next comparison sees the effect of the purge alone.
    sampler->getChannelData (2).setLevel (1.0f);

    // a purged position stays silent while the others play
    sampler->setMicEnabled (1, false);
    // Enabling or disabling a position is applied to the loaded sounds by this call, which is why
    // the mic sound is checked after it.
    sampler->refreshChannelPurgeStates();
    EXPECT_TRUE (sound->getMicSound (1)->isPurged());
    render ({ noteOn (60) });
    const float roomPurged[] = { 1.0f, 0.0f, 1.0f };
    checkPairs (roomPurged);

    // A map with fewer positions, then one with more: the position disabled
    // by the smaller count is played again.
    sampler->setMicEnabled (1, true);
    sampler->setNumChannels (1);
    EXPECT_EQ (matrix.getNumSourceChannels(), 2);
    // Voice 0 has a different class now, so it is a new object, and the voice pointer taken above
    // must not be used from here on.
    EXPECT_NE (dynamic_cast<ModulatorSamplerVoice*> (sampler->getVoice (0)), nullptr);
    EXPECT_EQ (dynamic_cast<MultiMicModulatorSamplerVoice*> (sampler->getVoice (0)), nullptr);
    load (set);
    EXPECT_EQ (sampler->getNumMicPositions(), 3);
    EXPECT_EQ (sampler->getNumEnabledChannels(), 3);
}

TEST_F (SamplerFixture, PurgeAndReloadWhileNotesSound)
{
    std::vector<samplesets::SampleSpec> specs;

    // Nine samples three keys apart, each covering its key and both neighbours, fill 47 to 73
    // without gap or overlap. Every struck key starts exactly one voice.
    for (int key = 48; key <= 72; key += 3)
        specs.push_back (makeSample (key, key - 1, key + 1, 0, 127, 1, 24000));

    const auto first = write ("First", specs);
    const auto second = write ("Second", { makeSample (60, 40, 80, 0, 127, 1, 24000) });

    load (first);
    sampler->ensureDefaultEnvelope();

    auto strike = [this]
    {
        // The four notes fall into the same block at offsets 0, 8, 16 and 24. The empty block
        // after them lets the level checks look at a block in which all notes are already under
        // way.
        render ({ noteOn (48), noteOn (51, 80, 8), noteOn (60, 127, 16), noteOn (72, 64, 24) });
        render ({});
    };

    strike();
    ASSERT_EQ (sampler->getNumActiveVoices(), 4);
    ASSERT_GT (peak (out), 0.0f);
    const auto memoryBefore = sampler->getMemoryUsage();

    // purging stops the voices, frees the preloads and silences the sampler
    sampler->setPurged (true);
    EXPECT_TRUE (sampler->isPurged());
    EXPECT_EQ (sampler->getNumActiveVoices(), 0);
    EXPECT_LT (sampler->getMemoryUsage(), memoryBefore);

    // The sounds stay in the sampler while purged. Only their preloaded frames are gone, which is
    // what makes the memory figure drop.
    for (int i = 0; i < sampler->getNumSounds(); ++i)
        EXPECT_EQ (sampler->getSamplerSound (i)->getMicSound (0)->getPreloadBuffer().getNumSamples(), 0);

    render ({ noteOn (60) });
    EXPECT_EQ (peak (out), 0.0f);

    // unpurging loads them again
    sampler->setPurged (false);
    // Equal to the byte: unpurging restores the same preloads, with nothing left over from the
    // first round.
    EXPECT_EQ (sampler->getMemoryUsage(), memoryBefore);
    strike();
    EXPECT_EQ (sampler->getNumActiveVoices(), 4);
    EXPECT_GT (peak (out), 0.0f);

    // another map while the notes sound: the old voices end, the new map plays
    sampler->loadSampleMapAsync (second.sampleMap.createCopy());
    // Checked without waiting, since before the audio starts such a reconfiguration can run at
    // once on the calling thread.
    ASSERT_EQ (sampler->getNumSounds(), 1);
    EXPECT_EQ (soundingVoices().size(), 0);

    render ({});
    EXPECT_EQ (peak (out), 0.0f);

    strike();
    // The second map has one sound spanning keys 40 to 80, so all four notes land on it, each with
    // a voice of its own.
    EXPECT_EQ (sampler->getNumActiveVoices(), 4);

    for (auto* v : soundingVoices())
        EXPECT_EQ (v->getCurrentSamplerSound(), sampler->getSamplerSound (0));

    // a pooled map loads while they sound, the same reference only once
    const auto xml = root.getChildFile ("maps/First.xml");
    xml.getParentDirectory().createDirectory();
    xml.replaceWithText (first.sampleMap.toXmlString());
    const PoolReference ref (&mc, xml.getFullPathName(), FileHandlerBase::SampleMaps);

    EXPECT_EQ (sampler->loadSampleMap (ref), juce::String());
    EXPECT_EQ (sampler->getNumSounds(), (int) specs.size());
    EXPECT_EQ (soundingVoices().size(), 0);
    auto* firstSound = sampler->getSamplerSound (0);
    EXPECT_EQ (sampler->loadSampleMap (ref), juce::String());
    // The same sound object shows that the second call recognised the loaded reference and rebuilt
    // nothing.
    EXPECT_EQ (sampler->getSamplerSound (0), firstSound);

    strike();
    EXPECT_GT (peak (out), 0.0f);

    // deleting every sound while they sound leaves clean voices
    sampler->deleteAllSounds();
    EXPECT_EQ (soundingVoices().size(), 0);
    render ({ noteOn (60) });
    EXPECT_EQ (peak (out), 0.0f);
}

// Before the audio starts a reconfiguration may run at once on its caller; a
// reload must still wait for what the loading thread is doing to the sampler.
TEST_F (SamplerFixture, AReloadRunsOnTheLoadingThreadAfterItsJobEvenBeforeTheAudioStarts)
{
    const auto set = write ("Reloaded", { makeSample (60, 40, 80, 0, 127, 1, 24000) });
    const auto xml = root.getChildFile ("maps/Reloaded.xml");
    xml.getParentDirectory().createDirectory();
    xml.replaceWithText (set.sampleMap.toXmlString());
    const PoolReference ref (&mc, xml.getFullPathName(), FileHandlerBase::SampleMaps);
    // The case is only meaningful before the audio has started, because that is when the reload
    // could take the direct path on this thread.
    ASSERT_FALSE (mc.getKillStateHandler().isInitialised());

    juce::WaitableEvent running, release;
    // -1 means the job never got as far as counting, which differs from the 0 that is expected.
    std::atomic<int> soundsWhileHeld { -1 };

    mc.getSampleManager().addPreloadFunction (sampler.get(), [&] (Processor* p)
    {
        running.signal();
        // Holds the loading thread inside this job until the test has asked for the reload. The
        // timeout keeps a failure from blocking the run for good.
        release.wait (20000);
        soundsWhileHeld.store (dynamic_cast<ModulatorSampler*> (p)->getNumSounds());
        return SafeFunctionCall::Status::OK;
    });

    // The reload must not be requested before the loading thread is known to be inside the first
    // job.
    ASSERT_TRUE (running.wait (20000));
    sampler->reloadSampleMapAsync (ref);

    // The loading thread runs its jobs in order: this one follows the reload.
    juce::WaitableEvent reloaded;
    // Queued behind the reload and used as a marker: when it runs, the reload is finished and the
    // sounds can be counted. The jobs refer to local variables, so the test waits for this one
    // before it returns.
    mc.getSampleManager().addPreloadFunction (sampler.get(), [&] (Processor*)
    {
        reloaded.signal();
        return SafeFunctionCall::Status::OK;
    });

    release.signal();
    ASSERT_TRUE (reloaded.wait (20000));

    // The first job counted after the reload had been requested. Still finding 0 sounds proves
    // that the reload was waiting behind it.
    EXPECT_EQ (soundsWhileHeld.load(), 0) << "the reload ran beside the loading thread's job";
    EXPECT_EQ (sampler->getNumSounds(), 1);
}

TEST_F (SamplerFixture, StateRoundTripNamesThePooledMap)
{
    const auto set = write ("State", { makeSample (60, 60, 62) });
    const auto xml = root.getChildFile ("maps/State.xml");
    xml.getParentDirectory().createDirectory();
    xml.replaceWithText (set.sampleMap.toXmlString());
    const PoolReference ref (&mc, xml.getFullPathName(), FileHandlerBase::SampleMaps);

    ASSERT_EQ (sampler->loadSampleMap (ref), juce::String());
    sampler->setAttribute (ModulatorSampler::OneShot, 1.0f, juce::dontSendNotification);
    sampler->getTable (3)->setGraphPoints (points ({ { 0.0f, 0.2f, 0.5f }, { 1.0f, 0.9f, 0.5f } }), 2);

    auto state = sampler->exportAsValueTree();
    // An unchanged map from the pool is stored as its reference alone, and the map tree is left
    // out of the state.
    EXPECT_EQ (state.getProperty ("SampleMapID").toString(), ref.getReferenceString());
    EXPECT_FALSE (state.getChildWithName ("samplemap").isValid());
    EXPECT_EQ ((int) state.getProperty ("NumChannels"), 1);

    ModulatorSampler restored (&mc, "Restored", 8);
    restored.prepareToPlay (rate, blockSize);
    restored.restoreFromValueTree (state);
    EXPECT_EQ (restored.getNumSounds(), 1);
    EXPECT_EQ (restored.getAttribute (ModulatorSampler::OneShot), 1.0f);
    // Tables are compared as exported data, which covers all points and curves at once.
    EXPECT_EQ (restored.getTable (3)->exportData(), sampler->getTable (3)->exportData());

    // after an edit the map travels inside the state
    sampler->getSampleMap()->getTree().getChild (0).setProperty ("HiKey", 64, nullptr);
    state = sampler->exportAsValueTree();
    EXPECT_FALSE (state.hasProperty ("SampleMapID"));
    EXPECT_TRUE (state.getChildWithName ("samplemap").isValid());

    // missing properties give their restore defaults; an empty table string the default curve
    juce::ValueTree bare ("Processor");
    bare.setProperty ("Type", "StreamingSampler", nullptr);
    bare.setProperty ("Group3Table", "", nullptr);
    restored.restoreFromValueTree (bare);
    // What a restore puts in for a missing property is not what a new sampler starts with: the
    // repeat mode becomes 0 instead of 3 and pitch tracking 0 instead of 1. Changing one set of
    // defaults does not change the other.
    EXPECT_EQ (restored.getAttribute (ModulatorSampler::SamplerRepeatMode), 0.0f);
    EXPECT_EQ (restored.getAttribute (ModulatorSampler::PitchTracking), 0.0f);
    EXPECT_EQ (restored.getAttribute (ModulatorSampler::RRGroupAmount), 1.0f);
    EXPECT_EQ (restored.getTable (3)->getGraphPoints().size(), 2);
    EXPECT_EQ (restored.getTable (3)->getGraphPoints()[0].y, 0.0f);
}

TEST_F (SamplerFixture, AMissingMonolithGivesAMessageNotAnException)
{
    const auto set = write ("Missing", { makeSample (60, 60, 62) });

    auto broken = set.sampleMap.createCopy();
    // The reference and the ID are both changed, so neither leads back to the monolith that
    // exists. In the file name the slash becomes an underscore, as in "Gone_Away.ch1" below.
    broken.setProperty ("MonolithReference", "Gone/Away", nullptr);
    broken.setProperty ("ID", "Gone/Away", nullptr);

    // state restore with the map inside the state
    auto state = sampler->exportAsValueTree();
    // Puts the map directly into the state, the form an edited map has, so that the restore goes
    // through the embedded tree and not through the pool.
    state.addChild (broken.createCopy(), -1, nullptr);

    EXPECT_NO_THROW (sampler->restoreFromValueTree (state));
    EXPECT_EQ (sampler->getNumSounds(), 0);
    EXPECT_EQ (mc.getCurrentOverlayState(), (int) OverlayMessageBroadcaster::CustomInformation);
    EXPECT_TRUE (mc.getCurrentOverlayMessage().contains ("Can't find monolith")) << mc.getCurrentOverlayMessage();
    EXPECT_TRUE (mc.getCurrentOverlayMessage().contains ("Gone_Away.ch1")) << mc.getCurrentOverlayMessage();

    // a pooled map and a state naming it
    const auto xml = root.getChildFile ("maps/Broken.xml");
    xml.getParentDirectory().createDirectory();
    xml.replaceWithText (broken.toXmlString());
    const PoolReference ref (&mc, xml.getFullPathName(), FileHandlerBase::SampleMaps);

    // Clears the message of the previous step; otherwise the next check could be met by the old
    // text.
    mc.sendOverlayMessage (0, {});
    juce::String result;
    EXPECT_NO_THROW (result = sampler->loadSampleMap (ref));
    // loadSampleMap reports failure through its returned text, and an empty string means success.
    // The exception does not reach the caller.
    EXPECT_EQ (result, "Can't find monolith");
    EXPECT_TRUE (mc.getCurrentOverlayMessage().contains ("Can't find monolith"));

    ModulatorSampler other (&mc, "Other", 4);
    juce::ValueTree named ("Processor");
    named.setProperty ("SampleMapID", ref.getReferenceString(), nullptr);
    mc.sendOverlayMessage (0, {});
    EXPECT_NO_THROW (other.restoreFromValueTree (named));
    EXPECT_TRUE (mc.getCurrentOverlayMessage().contains ("Can't find monolith"));

    // the intact map loads afterwards
    load (set);
    // The failed attempts leave the sampler usable: an intact map loads into the same object.
    EXPECT_EQ (sampler->getNumSounds(), 1);
}

TEST_F (SamplerFixture, PitchModulatedNoteSplitByEventsMatchesABlockFreeReference)
{
    const auto set = write ("Sweep", { makeSample (60, 60, 60, 0, 127, 1, 48000) });
    load (set);
    sampler->ensureDefaultEnvelope();
    sampler->nonRealtimeModeChanged (true); // fills run at once: no timing in the comparison

    auto* sweep = new SamplerTestPitchSweep (&mc);
    sampler->getPitchChain()->getHandler()->add (sweep, nullptr);
    sweep->getIntensitySmoother().setStill(); // full depth from the first value

    auto* tap = new SamplerTestVoiceTap (&mc, *sampler);
    sampler->getEffectChain()->getHandler()->add (tap, nullptr);

    const auto source = set.get (0).toFloat (0);
    // 40 blocks are 20480 output frames. Even at double speed throughout they read fewer than
    // 40960 of the 48000 source frames, so neither the voice nor the reference runs off the end.
    constexpr int numBlocks = 40;

    // Each number is a position in the block at which an event is placed. The splits 96 and 296
    // divide 512 frames into 96, 200 and 216.
    struct Case { const char* name; std::vector<int> splits; };
    const Case cases[] = {
        { "no split", {} },
        { "one split", { 200 } },
        { "two splits", { 96, 296 } },
        { "split near the end", { 504 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case starts from the same point: no voices, the sweep at its first value and an
        // empty recording.
        sampler->resetVoices();
        sweep->counter = 0;
        tap->clear();

        for (int b = 0; b < numBlocks; ++b)
        {
            OrvaEventBuffer events;

            if (b == 0)
                events.addEvent (noteOn (60));

            for (int t : c.splits)
            {
                // A controller event serves only to interrupt the block at its time stamp. The
                // sound itself should not react to it.
                OrvaEvent cc (OrvaEvent::Type::Controller, 1, 64, 1);
                cc.setTimeStamp (t);
                events.addEvent (cc);
            }

            out.clear();
            sampler->renderNextBlockWithModulators (out, events);
        }

        ASSERT_EQ (sampler->getNumActiveVoices(), 1);
        // Every output frame must be recorded exactly once, or output and ratios would no longer
        // line up with the reference.
        ASSERT_EQ (tap->output.size(), (size_t) numBlocks * blockSize);

        // the sweep really moves the pitch
        const auto range = std::minmax_element (tap->ratios.begin(), tap->ratios.end());
        // Without real movement in both directions a constant ratio would satisfy the comparison
        // and prove nothing about the modulation.
        ASSERT_LT (*range.first, 0.6f);
        ASSERT_GT (*range.second, 1.9f);

        // block-free: one read position advanced sample by sample by the ratios the voice was given
        double position = 0.0;
        float worst = 0.0f;
        size_t worstIndex = 0;

        for (size_t i = 0; i < tap->output.size(); ++i)
        {
            const auto k = (size_t) position;
            const auto a = (float) (position - (double) k);
            // Linear interpolation between neighbours: position 10.25 gives 0.75 * source[10] +
            // 0.25 * source[11]. The position is a double, so rounding does not build up
            // noticeably over thousands of additions.
            const float expected = (1.0f - a) * source[k] + a * source[k + 1];
            const float d = std::abs (tap->output[i] - expected);

            if (d > worst)
            {
                worst = d;
                worstIndex = i;
            }

            // Advanced after the frame was computed, so the first output is source frame 0 and
            // ratio i decides where frame i + 1 is read.
            position += (double) tap->ratios[i];
        }

        EXPECT_LT (worst, 2.0e-3f) << "worst at output frame " << worstIndex;
    }
}

TEST_F (SamplerFixture, NotesAtUnityGainAreMixedBitForBitAcrossStreamingSeams)
{
    // Two stereo notes at their roots over several refills: the blocks that
    // read one streaming buffer go straight into the mix, those that cross a
    // seam through the voice buffer; both give the recorded frames exactly.
    constexpr int length = 30000;
    const auto set = write ("Mix", { makeSample (60, 60, 60, 0, 127, 1, length), makeSample (64, 64, 64, 0, 127, 1, length) });
    load (set);
    sampler->ensureDefaultEnvelope(); // holds the notes at full level after a short attack
    sampler->nonRealtimeModeChanged (true); // fills run at once: the frames of every block are there
    // The first two blocks still hold the attack of the envelope, where the gain is not 1 and no
    // exact match can be expected.
    constexpr int firstSteadyBlock = 2;

    const std::vector<float> sources[2][2] = { { set.get (0).toFloat (0), set.get (0).toFloat (1) },
                                               { set.get (1).toFloat (0), set.get (1).toFloat (1) } };

    // A value written into the voice buffers before each block. If it is still in the last frame
    // afterwards, the voice did not use its buffer and was mixed straight into the output.
    constexpr float marker = 7.0f;
    int numMixedStraight = 0, numThroughTheVoiceBuffer = 0, numWrong = 0;
    // 30000 / 512 is 58 whole blocks. One less leaves 57 blocks or 29184 frames, so the sample
    // never ends inside a compared block.
    const int numBlocks = length / blockSize - 1;

    for (int b = 0; b < numBlocks; ++b)
    {
        // In the first block no voice is sounding yet, so marking starts with the second, well
        // before the counts are taken.
        for (auto* v : soundingVoices())
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (v->getVoiceBuffer().getWritePointer (c), marker, blockSize);

        if (b == 0)
            render ({ noteOn (60), noteOn (64) });
        else
            render ({});

        ASSERT_EQ (soundingVoices().size(), 2) << "block " << b;

        if (b < firstSteadyBlock)
            continue;

        for (auto* v : soundingVoices())
        {
            if (v->getVoiceBuffer().getSample (0, blockSize - 1) == marker)
                ++numMixedStraight;
            else
                ++numThroughTheVoiceBuffer;
        }

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                // Both notes started at frame 0 and run at ratio 1, so block and offset give the
                // source frame directly.
                const auto frame = (size_t) (b * blockSize + i);
                const float expected = sources[0][c][frame] + sources[1][c][frame];
                const float actual = out.getSample (c, i);
                // Compares the bits of the floats, so even a rounding difference in the last place
                // or a zero with another sign counts as wrong.
                numWrong += std::memcmp (&expected, &actual, sizeof (float)) != 0 ? 1 : 0;
            }
        }
    }

    EXPECT_EQ (numWrong, 0);
    // Both routes have to occur, or the exact match would say nothing about the one that was never
    // taken.
    EXPECT_GT (numMixedStraight, 0);
    EXPECT_GT (numThroughTheVoiceBuffer, 0);
}

TEST_F (SamplerFixture, SoundsPlayedMoreThanEightTimesFasterKeepEveryFrameOfTheBlock)
{
    // A mono monolith whose blocks all carry a normalisation shift of one bit,
    // so that the voices convert its 16-bit frames before interpolating.
    samplesets::SampleSetSpec spec;
    spec.id = "Fast";
    spec.sampleRate = rate;
    spec.channelsPerMic = 1;
    spec.samples = { makeSample (36, 36, 96, 0, 127, 1, 48000) };
    const auto set = samplesets::writeSampleSet (spec, samples);

    // The files are changed before the sampler loads them, while the set keeps its source frames
    // in memory unchanged as the reference.
    for (const auto& f : set.monolithFiles)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (f.loadFileAsData (data));
        const zorc::CodecFileHeader header (f);
        ASSERT_TRUE (header.headerValid);

        for (uint32_t b = 0; b < header.blockCount; ++b)
        {
            const uint8_t oneBitShifts[4] = { 1, 1, 1, 1 };
            // Block offsets count from the end of the header, so the header size is added to get
            // the position in the file. Only the four shift bytes at the start of each block are
            // replaced.
            data.copyFrom (oneBitShifts, (int) (header.headerSize + header.getBlockOffset (b)), 4);
        }

        ASSERT_TRUE (f.replaceWithData (data.getData(), data.getSize()));
    }

    load (set);
    sampler->ensureDefaultEnvelope();
    // The top key is five octaves above the root, so the sound holds its whole sample in memory.
    // The voice reads from there and does not depend on streaming.
    ASSERT_TRUE (sampler->getSamplerSound (0)->getMicSound (0)->isWholeSampleInMemory());

    auto* tap = new SamplerTestVoiceTap (&mc, *sampler);
    sampler->getEffectChain()->getHandler()->add (tap, nullptr);

    // five octaves up: 32 source frames per output frame, 16384 per block
    render ({ noteOn (96) });
    ASSERT_EQ (tap->output.size(), (size_t) blockSize);

    const auto source = set.get (0).toFloat (0);
    int wrong = 0, firstWrong = -1;

    for (int i = 0; i < blockSize; ++i)
    {
        // The one-bit shift halves the decoded frames, hence the factor 0.5. Output frame i takes
        // source frame 32 * i, an exact position without interpolation. The last is 32 * 511 =
        // 16352, well inside the 48000 frames.
        if (std::abs (tap->output[(size_t) i] - 0.5f * source[(size_t) (32 * i)]) > 1.0e-6f)
        {
            ++wrong;
            firstWrong = firstWrong < 0 ? i : firstWrong;
        }
    }

    EXPECT_EQ (wrong, 0) << "first wrong frame " << firstWrong;
}

TEST_F (SamplerFixture, VoiceStartOffsetsAndMemoryFigure)
{
    // sample start modulation: fractions of the range, or frame counts
    const std::pair<float, int> offsets[] = { { 0.5f, 5000 }, { -300.0f, 300 }, { -20000.0f, 10000 }, { 1.7f, 10000 }, { 0.0f, 0 } };

    // Positive values are fractions of the 10000 frames, so 0.5 gives 5000 and 1.7 is limited to
    // the full range. Negative values are frame counts with the sign removed: -300 gives 300, and
    // -20000 stops at 10000.
    for (const auto& [value, expected] : offsets)
        EXPECT_EQ (ModulatorSamplerVoice::computeStartOffset (value, 10000), expected) << value;

    const auto set = write ("Memory", { makeSample (60, 60, 62) });
    load (set);
    sampler->setVoiceAmount (64);

    juce::int64 preloadBytes = 0;

    for (int i = 0; i < sampler->getNumSounds(); ++i)
        preloadBytes += (juce::int64) sampler->getSamplerSound (i)->getMicSound (0)->getMemoryUsage();

    // a monolith map streams 16-bit: 8 bytes per frame of both buffers
    EXPECT_EQ (sampler->getMemoryUsage(), (juce::int64) 8 * 4096 * 64 + preloadBytes);
    EXPECT_FALSE (sampler->getTemporaryVoiceBuffer().isFloatingPoint());
    // Eight source frames for each output frame of a block, 4096 here, must fit into the shared
    // buffer.
    EXPECT_GE (sampler->getTemporaryVoiceBuffer().getNumSamples(), blockSize * 8);

    // the same preload size again changes nothing but the figure is recomputed
    sampler->setPreloadSize (8192);
    EXPECT_EQ (sampler->getMemoryUsage(), (juce::int64) 8 * 4096 * 64 + preloadBytes);
}

TEST_F (SamplerFixture, DiskModeDoublesPreloadAndStreamingBuffersWithVoicesKilled)
{
    // the disk mode reaches the samplers of the engine's tree
    auto* inTree = new ModulatorSampler (&mc, "InTree", 4);
    mc.getMainSynthChain()->getHandler()->add (inTree, nullptr);
    inTree->prepareToPlay (rate, blockSize);
    inTree->ensureDefaultEnvelope();

    const auto set = write ("Disk", { makeSample (60, 60, 62, 0, 127, 1, 40000) });
    ASSERT_TRUE (inTree->getSampleMap()->loadFromValueTree (set.sampleMap.createCopy()).wasOk());

    auto preloadFrames = [inTree] { return inTree->getSamplerSound (0)->getMicSound (0)->getPreloadBuffer().getNumSamples(); };
    // Divides the bytes by 4, the size of one stereo 16-bit frame, to get the length of a
    // streaming buffer in frames.
    auto bufferFrames = [inTree] { return (int) dynamic_cast<ModulatorSamplerVoice*> (inTree->getVoice (0))->getBufferMemory() / 4; };
    // Counts voices that still hold a sound. It drops to 0 when a change of mode has killed them.
    auto playing = [inTree]
    {
        int n = 0;

        for (int i = 0; i < inTree->getNumVoices(); ++i)
            if (auto* v = dynamic_cast<ModulatorSamplerVoice*> (inTree->getVoice (i)))
                n += v->getCurrentSamplerSound() != nullptr ? 1 : 0;

        return n;
    };

    auto strike = [&]
    {
        OrvaEventBuffer events;
        events.addEvent (noteOn (60));
        out.clear();
        inTree->renderNextBlockWithModulators (out, events);
    };

    ASSERT_EQ (preloadFrames(), 8192);
    ASSERT_EQ (bufferFrames(), 4096);

    auto& sm = mc.getSampleManager();
    // a change kills the voices before the buffers change under them
    const struct { int mode, preload, buffer, factor; bool stillPlaying; } steps[] = {
        { 1, 16384, 8192, 2, false }, // slow disk: both doubled
        { 1, 16384, 8192, 2, true },  // the same mode again changes nothing
        { 0, 8192, 8192, 1, false },  // back: the preload shrinks, the streaming buffers only grow
    };

    for (const auto& step : steps)
    {
        strike();
        // Each step needs a sounding note beforehand; otherwise "no voice left" would hold even if
        // nothing had been killed.
        ASSERT_EQ (playing(), 1);

        sm.setDiskMode (step.mode);

        EXPECT_EQ (inTree->getPreloadScaleFactor(), step.factor) << step.mode;
        EXPECT_EQ (preloadFrames(), step.preload) << step.mode;
        EXPECT_EQ (bufferFrames(), step.buffer) << step.mode;
        // The parameter keeps the value the user chose. The doubling is applied on top through the
        // scale factor, so it is not stored and cannot add up over several changes.
        EXPECT_EQ (inTree->getAttribute (ModulatorSampler::PreloadSize), 8192.0f);
        EXPECT_EQ (playing(), step.stillPlaying ? 1 : 0) << step.mode;

        // Leaves no voice from the step in which the note survives, so that the next strike is
        // counted as exactly one.
        inTree->resetVoices();
    }

    // a sampler built while the mode is on starts with the doubled sizes
    sm.setDiskMode (1);
    ModulatorSampler later (&mc, "Later", 2);
    later.prepareToPlay (rate, blockSize);
    // Loaded after the mode was set, so the sounds must be preloaded at the doubled size from the
    // start: 2 * 8192 = 16384.
    later.getSampleMap()->loadFromValueTree (set.sampleMap.createCopy());
    EXPECT_EQ (later.getPreloadScaleFactor(), 2);
    EXPECT_EQ (later.getSamplerSound (0)->getMicSound (0)->getPreloadBuffer().getNumSamples(), 16384);
    EXPECT_EQ ((int) dynamic_cast<ModulatorSamplerVoice*> (later.getVoice (0))->getBufferMemory() / 4, 8192);

    // the whole sample stays the whole sample
    later.setPreloadSize (-1);
    // A preload size of -1 means the entire sample. The factor of 2 must not turn it into -2 or
    // ask for more than the 40000 frames there are.
    EXPECT_EQ (later.getSamplerSound (0)->getMicSound (0)->getPreloadBuffer().getNumSamples(), 40000);
    sm.setDiskMode (0);

    mc.getMainSynthChain()->getHandler()->remove (inTree);
}

TEST_F (SamplerFixture, RestoredValuesAreLimitedToTheirRanges)
{
    const auto set = write ("Hostile", { makeSample (60, 60, 62) });
    load (set);

    auto largestStreamingBuffer = [this]
    {
        size_t frames = 0;

        for (int i = 0; i < sampler->getNumVoices(); ++i)
            if (auto* v = dynamic_cast<ModulatorSamplerVoice*> (sampler->getVoice (i)))
                frames = juce::jmax (frames, v->getBufferMemory() / 4);

        return (int) frames;
    };

    const struct
    {
        const char* id;
        juce::var value;
        int index;
        float expected;
        // True when the stored value could not be taken as it was, in which case the log has to
        // name the property in quotes. A valid value must not be mentioned.
        bool refused;
    } cases[] = {
        { "BufferSize", 1.0e9, ModulatorSampler::BufferSize, (float) ModulatorSampler::maxBufferSize, true },
        { "BufferSize", -4096, ModulatorSampler::BufferSize, (float) ModulatorSampler::minBufferSize, true },
        { "BufferSize", "lots", ModulatorSampler::BufferSize, 4096.0f, true },
        { "BufferSize", std::numeric_limits<double>::quiet_NaN(), ModulatorSampler::BufferSize, 4096.0f, true },
        { "BufferSize", "8192", ModulatorSampler::BufferSize, 8192.0f, false },
        { "PreloadSize", 1.0e12, ModulatorSampler::PreloadSize, (float) ModulatorSampler::maxPreloadSize, true },
        { "PreloadSize", -7, ModulatorSampler::PreloadSize, -1.0f, true },
        { "VoiceAmount", 100000, ModulatorSampler::VoiceAmount, 256.0f, true },
        { "RRGroupAmount", 2.0e9, ModulatorSampler::RRGroupAmount, (float) ModulatorSampler::maxRRGroupAmount, true },
        { "SamplerRepeatMode", 17, ModulatorSampler::SamplerRepeatMode, 3.0f, true },
        { "SamplerRepeatMode", 1, ModulatorSampler::SamplerRepeatMode, 1.0f, false },
    };

    for (const auto& c : cases)
    {
        // A fresh export with one changed property, so a message or a limit can be traced to that
        // property. Text that spells a number, such as "8192", is accepted, while other text and
        // NaN give 4096, the value a new sampler starts with.
        auto state = sampler->exportAsValueTree();
        state.setProperty (c.id, c.value, nullptr);

        // Lives for one round only, so the lines it collects come from this restore.
        test::CapturingLogger log;
        sampler->restoreFromValueTree (state);

        EXPECT_EQ (sampler->getAttribute (c.index), c.expected) << c.id << " " << c.value.toString();
        EXPECT_EQ (log.lines.joinIntoString ("\n").contains (juce::String ("\"") + c.id + "\""), c.refused)
            << c.id << " " << c.value.toString() << ": " << log.lines.joinIntoString ("\n");
        EXPECT_LE (largestStreamingBuffer(), ModulatorSampler::maxBufferSize);
    }

    // the channel count and a level that is no gain
    auto state = sampler->exportAsValueTree();
    state.removeChild (state.getChildWithName ("samplemap"), nullptr); // a map would set its own count
    state.setProperty ("NumChannels", 1000, nullptr);
    test::CapturingLogger log;
    sampler->restoreFromValueTree (state);
    EXPECT_EQ (sampler->getNumMicPositions(), ModulatorSampler::maxNumChannels);
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("\"NumChannels\""));

    juce::ValueTree channel ("channelData");
    // Taken as decibels, 1e300 gives no finite gain. The channel falls back to 1 instead of
    // passing infinity on to the mix.
    channel.setProperty ("level", 1.0e300, nullptr);
    channel.setProperty ("enabled", true, nullptr);
    SamplerChannelData data;
    data.restoreFromValueTree (channel);
    EXPECT_EQ (data.getLevel(), 1.0f);

    // the same limits hold for the setters
    sampler->setAttribute (ModulatorSampler::BufferSize, 1.0e9f, juce::dontSendNotification);
    EXPECT_EQ (sampler->getAttribute (ModulatorSampler::BufferSize), (float) ModulatorSampler::maxBufferSize);
    // Infinity counts as too large and ends at the maximum, unlike NaN, which has no order and
    // cannot be limited by comparison.
    sampler->setAttribute (ModulatorSampler::BufferSize, std::numeric_limits<float>::infinity(), juce::dontSendNotification);
    EXPECT_EQ (sampler->getAttribute (ModulatorSampler::BufferSize), (float) ModulatorSampler::maxBufferSize);
}

TEST_F (SamplerFixture, ASamplerCarrierOfASynthGroupDecidesRetriggersAndMatchesItsVoices)
{
    const auto set = write ("Grouped", { makeSample (60, 50, 70, 0, 127, 1, 40000) });

    ModulatorSynthGroup group (&mc, "Group", 16);
    juce::String lastTitle;
    bool answer = false;
    // Replaces the dialog that would ask the user. The title is remembered and the answer comes
    // from a variable, so one handler plays Cancel first and OK later.
    group.getGroupHandler().setQuestionFunction ([&] (const juce::String& title, const juce::String&)
                                                 {
                                                     lastTitle = title;
                                                     return answer;
                                                 });

    // a sampler with another voice count is offered first; Cancel keeps it out
    std::unique_ptr<ModulatorSampler> refused (new ModulatorSampler (&mc, "Refused", 8));
    group.getHandler()->add (refused.get(), nullptr);
    EXPECT_EQ (lastTitle, "Different Voice Amount detected");
    EXPECT_EQ (group.getHandler()->getNumProcessors(), 0);
    // Cancel leaves the sampler as it was, still with 8 voices.
    EXPECT_EQ (refused->getNumVoices(), 8);

    // OK resizes it to the group's voices
    answer = true;
    lastTitle = {};
    auto* child = new ModulatorSampler (&mc, "Carrier", 8);
    group.getHandler()->add (child, nullptr);
    EXPECT_EQ (lastTitle, "Different Voice Amount detected");
    ASSERT_EQ (group.getHandler()->getNumProcessors(), 1);
    // Parameter and real voice count are both checked: the group starts its children by voice
    // index, so 16 group voices need 16 here.
    EXPECT_EQ (child->getAttribute (ModulatorSampler::VoiceAmount), 16.0f);
    EXPECT_EQ (child->getNumVoices(), 16);

    ASSERT_TRUE (child->getSampleMap()->loadFromValueTree (set.sampleMap.createCopy()).wasOk());

    group.prepareToPlay (rate, blockSize);
    group.setRequiresEnvelope (false);
    // The group's own rule for repeated notes is switched off, so that what happens to the first
    // voice is decided by the carrier's repeat mode alone.
    group.setAttribute (ModulatorSynthGroup::KillSecondVoices, 0.0f, juce::dontSendNotification);
    // Index 1 means the first child, so the sampler just added becomes the carrier.
    group.setAttribute (ModulatorSynthGroup::CarrierIndex, 1.0f, juce::dontSendNotification);
    EXPECT_TRUE (group.isCarrierSampler());

    auto groupVoice = [&group] (int i) { return group.getModulatorSynthVoice (i); };

    // the carrier's repeat mode decides what a retriggered key does to the group voice
    const struct { int mode; bool firstKilled; } modes[] = {
        { ModulatorSampler::KillVoice, true },
        { ModulatorSampler::KeepPlaying, false },
    };

    for (const auto& m : modes)
    {
        // Starts from silence, so the two strikes take group voices 0 and 1 in both modes.
        group.resetAllVoices();
        child->setAttribute (ModulatorSampler::SamplerRepeatMode, (float) m.mode, juce::dontSendNotification);

        for (int n = 0; n < 2; ++n)
        {
            OrvaEventBuffer events;
            events.addEvent (noteOn (60));
            out.clear();
            group.renderNextBlockWithModulators (out, events);
        }

        // A killed voice fades out and is still active at the end of this block. That keeps the
        // kill flag readable and tells a kill from a voice that has simply stopped.
        ASSERT_TRUE (groupVoice (0)->isActive()) << m.mode;
        ASSERT_TRUE (groupVoice (1)->isActive()) << m.mode;
        EXPECT_EQ (groupVoice (0)->isBeingKilled(), m.firstKilled) << m.mode;
        EXPECT_FALSE (groupVoice (1)->isBeingKilled()) << m.mode;
    }

    // another child at the carrier's index is no sampler any more
    group.setAttribute (ModulatorSynthGroup::CarrierIndex, 2.0f, juce::dontSendNotification);
    EXPECT_FALSE (group.isCarrierSampler());
}

TEST_F (SamplerFixture, AnAhdsrInTheStoredGainChainShapesTheRelease)
{
    // Two seconds of audio. The whole test plays 56 blocks, 28672 frames, so the note cannot end
    // by running out of sample.
    const auto set = write ("Release", { makeSample (60, 60, 60, 0, 127, 1, 96000) });
    load (set);

    // The stored gain chain holds an AHDSR in place of the default envelope.
    juce::ValueTree ahdsr ("Processor");
    ahdsr.setProperty ("Type", "AHDSR", nullptr);
    ahdsr.setProperty ("ID", "DefaultEnvelope", nullptr);
    ahdsr.setProperty ("Bypassed", false, nullptr);
    ahdsr.setProperty ("Intensity", 1.0f, nullptr);
    ahdsr.setProperty ("Attack", 0.0f, nullptr);
    ahdsr.setProperty ("Hold", 0.0f, nullptr);
    ahdsr.setProperty ("Decay", 0.0f, nullptr);
    // Not a silent sustain: the held note is expected to sound below with this value.
    ahdsr.setProperty ("Sustain", 0.0f, nullptr);
    ahdsr.setProperty ("Release", 150.0f, nullptr);

    auto state = sampler->exportAsValueTree();
    state.setProperty ("PreloadSize", -1, nullptr);  // the whole sample in memory: no disk timing
    auto children = state.getChildWithName ("ChildProcessors");
    auto gain = children.getChildWithProperty ("ID", "GainModulation");
    ASSERT_TRUE (gain.isValid());
    // The export may have no child list for an empty gain chain, so the list is created if needed
    // and emptied before the AHDSR goes in.
    auto gainChildren = gain.getOrCreateChildWithName ("ChildProcessors", nullptr);
    gainChildren.removeAllChildren (nullptr);
    gainChildren.appendChild (ahdsr, nullptr);

    ModulatorSampler restored (&mc, "Piano", 8);
    restored.restoreFromValueTree (state);
    restored.prepareToPlay (rate, blockSize);
    ASSERT_EQ (restored.getGainChain()->getHandler()->getNumProcessors(), 1);
    // Finding this class in the chain shows that the stored modulator was rebuilt and no default
    // envelope was put in its place or beside it.
    auto* env = dynamic_cast<AhdsrEnvelope*> (restored.getGainChain()->getHandler()->getProcessor (0));
    ASSERT_NE (env, nullptr);
    EXPECT_EQ (env->getAttribute (AhdsrEnvelope::Release), 150.0f);

    auto play = [&] (std::initializer_list<OrvaEvent> events)
    {
        OrvaEventBuffer buffer;

        for (const auto& e : events)
            buffer.addEvent (e);

        out.clear();
        restored.renderNextBlockWithModulators (out, buffer);
        return peak (out);
    };

    auto on = noteOn (60);
    play ({ on });

    for (int i = 0; i < 8; ++i)
        play ({});

    // Measured after nine earlier blocks, when attack and decay are over, so this is the level the
    // release starts from.
    const float held = play ({});
    ASSERT_GT (held, 0.0f);

    OrvaEvent off (OrvaEvent::Type::NoteOff, 60, 0, 1);
    // Matches the note-off to the held note. Without the right id the envelope would not enter its
    // release.
    off.setEventId (on.getEventId());
    play ({ off });

    // 50 ms into a 150 ms release the note still sounds, quieter; well after it, it has ended.
    float afterRelease = 0.0f;

    for (int i = 0; i < 5; ++i)
        afterRelease = play ({});

    // One voice must still be there: an envelope that cut the note at the note-off would already
    // have ended it.
    EXPECT_EQ (restored.getActiveVoices().size(), 1);
    EXPECT_GT (afterRelease, 0.0f);
    EXPECT_LT (afterRelease, held);

    // Forty more blocks last about 427 ms, well beyond the release of 150 ms.
    for (int i = 0; i < 40; ++i)
        play ({});

    EXPECT_EQ (restored.getActiveVoices().size(), 0);
}

} // namespace
} // namespace orva
