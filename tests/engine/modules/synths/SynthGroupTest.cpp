/*
 * Tests a synth group by giving it child synths that output constants, so gain, pan, detune, FM
 * and fades can be checked with plain arithmetic on the rendered samples. A fixture owns the
 * controller and the group; the rendering tests add children, prepare the group, and push note-ons
 * through it one 512-sample block at a time. No test sends a note-off, so voices sound on from
 * block to block, and tests that render several cases in a loop reset them first. The child voices
 * also record the pitch data they saw, which shows what the group passed down besides audio.
 * Parent lookup is checked separately, on a full processor tree with its own controller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/effects/EffectProcessor.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/events/OrvaEvent.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/modules/modulators/SimpleEnvelope.h"
#include "engine/modules/synths/SineSynth.h"
#include "engine/modules/synths/SynthGroup.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/MessageLoop.h"

namespace orva {
namespace {

constexpr double rate = 44100.0;
constexpr int blockSize = 512;

/** Writes a constant pair and records what the group gave it. */
class DcVoice : public ModulatorSynthVoice
{
public:
    using ModulatorSynthVoice::ModulatorSynthVoice;

    void startNote (int note, float velocity, juce::SynthesiserSound* s, int pitchWheel) override
    {
        ModulatorSynthVoice::startNote (note, velocity, s, pitchWheel);
        // Set after the base call, so it replaces any increment that call derived from the note.
        // Starting from 1.0, the increment read while rendering is just the factor the group
        // applied: a copy detuned down by an octave reads 0.5.
        pitchIncrement = 1.0;
    }

    // Defined below DcSynth, because the body reads that class's levels and needs its full
    // definition.
    void calculateBlock (int s, int n) override;

    // Holds the value from the latest calculateBlock call; earlier calls in the same render are
    // overwritten.
    double lastIncrement = 0.0;
    // Pitch value at the first sample of the latest call, or -1 if the synth had no pitch values,
    // which is far from the ratios of 1.0 to 1.5 the tests expect.
    float lastPitchValue = 0.0f;
    int numBlocks = 0;
};

class DcSound : public ModulatorSynthSound
{
public:
    // With every note, channel and velocity accepted, a voice missing from a test can't be blamed
    // on the sound's range.
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

/** A child synth whose voices output (left, right) at unity gain. */
class DcSynth : public ModulatorSynth
{
public:
    // The default of 16 voices equals the size of the fixture's group, so without unison there is
    // a child voice for each group voice.
    DcSynth (MainController* mc, const juce::String& id, float l = 1.0f, float r = 1.0f, int numVoices = 16)
        : ModulatorSynth (mc, id, numVoices), left (l), right (r)
    {
        for (int i = 0; i < numVoices; ++i)
            addVoice (new DcVoice (this));

        addSound (new DcSound());
        finaliseModulationChains();
        // Expected levels in the tests rely on this exact gain. The FM test varies the same
        // attribute on the modulator to scale the modulation depth.
        setAttribute (Gain, 1.0f, juce::dontSendNotification);
    }

    juce::Identifier getType() const override { return "DcSynth"; }
    juce::String getDescription() const override { return "dc"; }

    // The cast is unchecked and holds because the constructor adds nothing but DcVoice objects.
    // The synth keeps ownership of the voice.
    DcVoice* voice (int i) const { return static_cast<DcVoice*> (getModulatorSynthVoice (i)); }

    float left, right;
};

void DcVoice::calculateBlock (int s, int n)
{
    // Unchecked cast: a DcVoice may only be created for a DcSynth.
    auto* synth = static_cast<DcSynth*> (getOwnerSynth());
    const float* pitch = synth->getPitchValuesForVoice();

    lastIncrement = getPitchIncrement();
    // Pitch values are indexed from the start of the block, like the voice buffer, so the first
    // one for this call sits at s and not at 0.
    lastPitchValue = pitch != nullptr ? pitch[s] : -1.0f;
    ++numBlocks;

    // Writes only the n samples from s on. The level ignores pitch, so detune and FM show up in
    // the recorded values while the audio stays a known constant.
    juce::FloatVectorOperations::fill (voiceBuffer.getWritePointer (0, s), synth->left, n);
    juce::FloatVectorOperations::fill (voiceBuffer.getWritePointer (1, s), synth->right, n);
}

/** A master effect that does nothing; only its presence matters. */
class NullEffect : public MasterEffectProcessor
{
public:
    NullEffect (MainController* mc, const juce::String& id) : MasterEffectProcessor (mc, id) { finaliseModulationChains(); }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "NullEffect"; }
    juce::String getDescription() const override { return "nothing"; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    bool hasTail() const override { return false; }
    void applyEffect (juce::AudioSampleBuffer&, int, int) noexcept override {}
};

// Velocity and channel are fixed at 100 and 1. The timestamp is a sample position inside the
// block, and each test gives its notes distinct ids.
OrvaEvent noteOn (int note, int timestamp, uint16_t id)
{
    OrvaEvent e (OrvaEvent::Type::NoteOn, (uint8_t) note, 100, 1);
    e.setTimeStamp (timestamp);
    e.setEventId (id);
    return e;
}

// Shared setup: a controller, a group of 16 voices and a scripted reply to the group's questions.
// Tests that check only attributes or structure skip prepare().
class SynthGroupTest : public ::testing::Test
{
protected:
    SynthGroupTest()
    {
        group = std::make_unique<ModulatorSynthGroup> (&tc, "Group", 16);
        // Answers the group's confirmation question without a dialog and keeps its text. The reply
        // is read at the time of the call, so a test can change it between two adds.
        group->getGroupHandler().setQuestionFunction ([this] (const juce::String& title, const juce::String& text)
        {
            lastTitle = title;
            lastText = text;
            return answer;
        });
    }

    ~SynthGroupTest() override
    {
        // Destroys the group before the message loop is pumped, while the controller still exists.
        // Left to normal member destruction, the group would go only after the pump, and messages
        // caused by its destruction would not be handled here.
        group = nullptr;
        orva::test::pump (20);
    }

    // The group's handler takes ownership; the returned pointer is for inspection and must not be
    // deleted by the test.
    DcSynth* addChild (const juce::String& id, float l = 1.0f, float r = 1.0f)
    {
        auto* c = new DcSynth (&tc, id, l, r);
        group->getHandler()->add (c, nullptr);
        return c;
    }

    /** Prepares the group; voices start without an envelope in its gain chain. */
    void prepare()
    {
        // Tests call this after adding their children, so that the children are already in the
        // group when it is prepared.
        group->prepareToPlay (rate, blockSize);
        group->setRequiresEnvelope (false);
    }

    // Renders exactly one block. Voice state stays in the group, so successive calls are
    // consecutive blocks, and a call with no events lets the current voices run on.
    juce::AudioSampleBuffer render (std::initializer_list<OrvaEvent> events)
    {
        OrvaEventBuffer b;

        for (const auto& e : events)
            b.addEvent (e);

        juce::AudioSampleBuffer out (2, blockSize);
        // A new AudioSampleBuffer has undefined contents; without the clear, the checks for
        // silence would prove nothing.
        out.clear();
        group->renderNextBlockWithModulators (out, b);
        return out;
    }

    // The index is the voice's position in the group, not the order of notes. After a reset the
    // next note is expected on voice 0 again, which the looping tests depend on.
    ModulatorSynthGroupVoice* groupVoice (int i) const
    {
        return static_cast<ModulatorSynthGroupVoice*> (group->getModulatorSynthVoice (i));
    }

    test::TestController tc;
    std::unique_ptr<ModulatorSynthGroup> group;
    // Reply to the group's question: true accepts the synth without its effects, false refuses it.
    bool answer = true;
    juce::String lastTitle, lastText;
};

//==============================================================================
TEST_F (SynthGroupTest, ChildrenAndAttributesFollowTheLayout)
{
    EXPECT_EQ (group->getType().toString(), "SynthGroup");
    EXPECT_EQ (group->getAttribute (ModulatorSynth::Gain), 1.0f);
    EXPECT_EQ (group->getAttribute (ModulatorSynthGroup::KillSecondVoices), 1.0f);
    // The default differs from the value of a new group: 1 after construction, but 0 here. The
    // state test shows the effect, as restoring a tree without this property gives 0.
    EXPECT_EQ (group->getDefaultValue (ModulatorSynthGroup::KillSecondVoices), 0.0f);
    // Index 12 is one past KillSecondVoices at 11; an unknown index yields -1 rather than failing.
    EXPECT_EQ (group->getAttribute (12), -1.0f);
    EXPECT_EQ (group->getDefaultValue (12), -1.0f);
    EXPECT_EQ (group->getIdentifierForParameterIndex (11).toString(), "KillSecondVoices");

    // Six internal chains take child indices 0 to 5, with detune and spread last. Added synths
    // follow from 6, so an index into the handler is offset by 6 from an index here.
    ASSERT_NE (group->getChildProcessor (4), nullptr);
    EXPECT_EQ (group->getChildProcessor (4)->getId(), "Detune Mod");
    EXPECT_EQ (group->getChildProcessor (5)->getId(), "Spread Mod");
    EXPECT_EQ (group->getChildProcessor (4)->getColour(), juce::Colour (0xFF880022));
    EXPECT_EQ (group->getChildProcessor (5)->getColour(), juce::Colour (0xFF22AA88));
    EXPECT_EQ (group->getChildProcessor (6), nullptr);
    EXPECT_EQ (group->getChildProcessor (-1), nullptr);

    auto* a = addChild ("A");
    auto* b = addChild ("B");

    EXPECT_EQ (group->getNumChildProcessors(), 8);
    EXPECT_EQ (group->getNumInternalChains(), 6);
    EXPECT_EQ (group->getChildProcessor (6), a);
    EXPECT_EQ (group->getChildProcessor (7), b);
    EXPECT_EQ (group->getChildProcessor (8), nullptr);
    EXPECT_EQ (a->getGroup(), group.get());
    // Joining a group changes the child: its effect and MIDI chains are disabled, and its first
    // modulation slot must include the monophonic values.
    EXPECT_TRUE (a->isEffectChainDisabled());
    EXPECT_TRUE (a->isChainDisabled (ModulatorSynth::MidiProcessor));
    EXPECT_TRUE (a->getModulationChainSlot (0)->shouldIncludeMonophonicValues());
    EXPECT_EQ (a->findParentProcessor (false), group.get());
}

TEST_F (SynthGroupTest, UnisonAmountSetsVoiceLimitAndBypassesChains)
{
    struct Case { float value; int amount; int limit; bool bypassed; };

    // Amounts are cut to whole numbers and kept at 1 or more, so 4.9 gives 4 and 0 gives 1. The
    // limit is 256 divided by the amount, rounded down: 256 / 3 = 85. With a single copy there is
    // nothing to detune or spread, hence the bypassed chains.
    for (const auto& c : { Case { 0.0f, 1, 256, true }, Case { 1.0f, 1, 256, true },
                           Case { 3.0f, 3, 85, false }, Case { 4.9f, 4, 64, false } })
    {
        group->setAttribute (ModulatorSynthGroup::UnisonoVoiceAmount, c.value, juce::dontSendNotification);
        EXPECT_EQ (group->getAttribute (ModulatorSynthGroup::UnisonoVoiceAmount), (float) c.amount) << c.value;
        EXPECT_EQ (group->getVoiceLimit(), c.limit) << c.value;
        EXPECT_EQ (group->getChildProcessor (4)->isBypassed(), c.bypassed) << c.value;
        EXPECT_EQ (group->getChildProcessor (5)->isBypassed(), c.bypassed) << c.value;
    }
}

TEST_F (SynthGroupTest, ContainersAreRefusedAsChildren)
{
    auto* factory = group->getFactoryType();
    ASSERT_NE (factory, nullptr);
    ASSERT_NE (factory->getConstrainer(), nullptr);
    EXPECT_EQ (factory->getConstrainer()->getDescription(), "No container modules");

    // Covers the group's own type too, so groups can't be nested.
    for (const char* refused : { "SynthChain", "GlobalModulatorContainer", "SynthGroup" })
        EXPECT_FALSE (factory->allowType (refused)) << refused;

    EXPECT_TRUE (factory->allowType ("SineSynth"));
    EXPECT_TRUE (factory->allowType ("StreamingSampler"));
}

//==============================================================================
TEST_F (SynthGroupTest, ChildrenRenderThroughTheGroupVoiceFromTheRasterSample)
{
    auto* a = addChild ("A", 0.25f, 0.5f);
    auto* b = addChild ("B", 0.125f, 0.125f);
    b->setBalance (0.5f);
    prepare();

    // The note asks for sample 13 but sounds from 16, as starts are moved to a raster position.
    // Samples 0 to 15 must therefore stay silent.
    const auto out = render ({ noteOn (60, 13, 1) });

    for (int i = 0; i < 16; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;

    // A has no balance set and adds its plain levels. B is balanced to the right: left is 0.25 +
    // 0.125 * 0.5412 = 0.3177, while its right gain is above 1.
    const float expectedL = 0.25f + 0.125f * b->getLeftBalanceGain();
    const float expectedR = 0.5f + 0.125f * b->getRightBalanceGain();

    EXPECT_NEAR (b->getLeftBalanceGain(), 0.5412f, 0.0001f);
    EXPECT_NEAR (out.getSample (0, 16), expectedL, 1.0e-6f);
    EXPECT_NEAR (out.getSample (1, 16), expectedR, 1.0e-6f);
    EXPECT_NEAR (out.getSample (0, blockSize - 1), expectedL, 1.0e-6f);

    // One group voice drives one voice in each child.
    EXPECT_EQ (group->getNumActiveVoices(), 2);
    EXPECT_EQ (a->getActiveVoices().size(), 1);
    EXPECT_EQ (b->getActiveVoices().size(), 1);
    EXPECT_EQ (groupVoice (0)->getNumVoicesInSlot (0), 2);

    // A bypassed child does not play in a new note.
    a->setBypassed (true);
    render ({ noteOn (62, 0, 2) });
    // Without unison, group voice 1 uses slot 1. In the unison tests, group voice 0 fills one slot
    // per copy, starting at slot 0.
    EXPECT_EQ (groupVoice (1)->getNumVoicesInSlot (1), 1);
    EXPECT_EQ (groupVoice (1)->getVoiceInSlot (1, 0)->getOwnerSynth(), b);
}

TEST_F (SynthGroupTest, ForceMonoSendsHalfOfBothChannelsToEachSide)
{
    addChild ("A", 1.0f, 0.0f);
    prepare();
    group->setAttribute (ModulatorSynthGroup::ForceMono, 1.0f, juce::dontSendNotification);

    const auto out = render ({ noteOn (60, 0, 1) });

    // The child plays 1 on the left and 0 on the right, so both sides get 0.5 * (1 + 0) = 0.5.
    EXPECT_FLOAT_EQ (out.getSample (0, 100), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (1, 100), 0.5f);
}

TEST_F (SynthGroupTest, UnisonCopiesGetDetunePanAndNormalisation)
{
    // Expected values for each of the u copies; entries beyond u in the arrays are zero and are
    // not read.
    struct Case
    {
        int u;
        float detune, spread;
        float factors[4], lefts[4], rights[4];
        float normalisation;
    };

    // Copies are spaced evenly from -detune to +detune in semitones: 3 copies at 12 give -12, 0
    // and +12, so factors 0.5, 1 and 2. Pan uses the same spacing with equal power, where the
    // outer copies reach sqrt(2) on one side and 0 on the other. Normalisation is 1 / sqrt(u), so
    // 4 copies give 0.5.
    const Case cases[] = {
        { 4, 0.5f, 1.0f, { 0.971532f, 0.990419f, 1.009674f, 1.029302f },
          { 1.414214f, 1.224745f, 0.707107f, 0.0f }, { 0.0f, 0.707107f, 1.224745f, 1.414214f }, 0.5f },
        { 3, 12.0f, 1.0f, { 0.5f, 1.0f, 2.0f }, { 1.414214f, 1.0f, 0.0f }, { 0.0f, 1.0f, 1.414214f }, 0.57735f },
        { 2, 1.0f, 0.0f, { 0.943874f, 1.059463f }, { 1.0f, 1.0f }, { 1.0f, 1.0f }, 0.707107f },
    };

    auto* child = addChild ("A");
    prepare();

    uint16_t id = 1;

    for (const auto& c : cases)
    {
        // Frees the voices of the previous case, so the new note lands on group voice 0 and takes
        // up the new amount.
        group->resetAllVoices();
        group->setAttribute (ModulatorSynthGroup::UnisonoVoiceAmount, (float) c.u, juce::dontSendNotification);
        group->setAttribute (ModulatorSynthGroup::UnisonoDetune, c.detune, juce::dontSendNotification);
        group->setAttribute (ModulatorSynthGroup::UnisonoSpread, c.spread, juce::dontSendNotification);

        render ({ noteOn (60, 0, id++) });
        auto* v = groupVoice (0);
        ASSERT_EQ (v->getUnisonAmount(), c.u);

        for (int i = 0; i < c.u; ++i)
        {
            // Neutral modulation leaves the detune and spread attributes as the only influence.
            // The values must be read right after calculateUnisonParameters (i), since the voice
            // holds them for one copy at a time.
            v->setModulationValues (1.0f, 1.0f);
            v->calculateUnisonParameters (i);
            const auto values = v->getUnisonValues();

            EXPECT_NEAR (values.detuneFactor, c.factors[i], 1.0e-5f) << c.u << " copy " << i;
            EXPECT_NEAR (values.leftPanGain, c.lefts[i], 1.0e-5f) << c.u << " copy " << i;
            EXPECT_NEAR (values.rightPanGain, c.rights[i], 1.0e-5f) << c.u << " copy " << i;
            EXPECT_NEAR (values.gainNormalisation, c.normalisation, 1.0e-5f);

            // The child voice of the copy was rendered at the detuned pitch.
            ASSERT_EQ (v->getNumVoicesInSlot (i), 1);
            auto* childVoice = static_cast<DcVoice*> (v->getVoiceInSlot (i, 0));
            EXPECT_NEAR (childVoice->lastIncrement, c.factors[i], 1.0e-5) << c.u << " copy " << i;
        }
    }

    // Two voices remain from the last case, which has two copies; those of the earlier cases were
    // reset.
    EXPECT_EQ (child->getActiveVoices().size(), 2);
}

TEST_F (SynthGroupTest, UnisonShiftsChildStartOffsetsOnlyAboveOne)
{
    addChild ("A");
    prepare();

    render ({ noteOn (60, 0, 1) });
    EXPECT_EQ (groupVoice (0)->getVoiceInSlot (0, 0)->getCurrentOrvaEvent().getStartOffset(), 0);

    group->resetAllVoices();
    group->setAttribute (ModulatorSynthGroup::UnisonoVoiceAmount, 8.0f, juce::dontSendNotification);
    render ({ noteOn (60, 0, 2) });

    bool anyShifted = false;

    for (int i = 0; i < 8; ++i)
    {
        const int offset = groupVoice (0)->getVoiceInSlot (i, 0)->getCurrentOrvaEvent().getStartOffset();
        // A single copy may have offset 0, so only the upper bound is checked per copy, and the
        // test asks for at least one shifted start among the eight.
        EXPECT_LE (offset, 440);
        anyShifted = anyShifted || offset != 0;
    }

    EXPECT_TRUE (anyShifted);
}

//==============================================================================
TEST_F (SynthGroupTest, CarrierIndexSelectsTheChildThatPlays)
{
    struct Case { bool fm; int carrier, modulator; int playing; bool ready; };

    // Levels 1, 2 and 4 give every combination of children a different sum, so one sample tells
    // which ones played.
    addChild ("A", 1.0f, 1.0f);
    addChild ("B", 2.0f, 2.0f);
    addChild ("C", 4.0f, 4.0f);
    prepare();

    uint16_t id = 1;

    // Indices count children from 1. None of these cases is ready for FM: the two must be switched
    // on, different and within the children.
    for (const auto& c : { Case { true, 1, 1, 1, false },   // same child: no FM, the carrier alone
                           Case { false, 2, -1, 2, false },
                           Case { false, -1, 3, 0, false },  // no carrier: every child
                           Case { true, 4, 1, 0, false } })  // carrier beyond the children
    {
        group->resetAllVoices();
        group->setAttribute (ModulatorSynthGroup::EnableFM, c.fm ? 1.0f : 0.0f, juce::dontSendNotification);
        group->setAttribute (ModulatorSynthGroup::CarrierIndex, (float) c.carrier, juce::dontSendNotification);
        group->setAttribute (ModulatorSynthGroup::ModulatorIndex, (float) c.modulator, juce::dontSendNotification);
        EXPECT_EQ (group->isFMReady(), c.ready);

        const auto out = render ({ noteOn (60, 0, id++) });
        // A playing value of 0 stands for all children, 1 + 2 + 4 = 7. Otherwise the level of
        // child k is 2 to the power k - 1, so child 2 gives 2.
        const float expected = c.playing == 0 ? 7.0f : (float) (1 << (c.playing - 1));
        EXPECT_FLOAT_EQ (out.getSample (0, 8), expected) << c.carrier << " " << c.modulator;
    }
}

TEST_F (SynthGroupTest, FMDrivesTheCarrierPitchPerSample)
{
    auto* carrier = addChild ("Carrier", 1.0f, 1.0f);
    auto* modulator = addChild ("Modulator", 0.5f, 0.5f);
    prepare();

    group->setAttribute (ModulatorSynthGroup::EnableFM, 1.0f, juce::dontSendNotification);
    group->setAttribute (ModulatorSynthGroup::CarrierIndex, 1.0f, juce::dontSendNotification);
    group->setAttribute (ModulatorSynthGroup::ModulatorIndex, 2.0f, juce::dontSendNotification);
    ASSERT_TRUE (group->isFMReady());

    struct Case { float modGain; float pitch; };

    uint16_t id = 1;

    // The carrier's pitch is 1 plus the modulator's output after its gain. The modulator plays
    // 0.5, so a gain of 0.5 gives 1 + 0.5 * 0.5 = 1.25, and full gain gives 1.5.
    for (const auto& c : { Case { 0.0f, 1.0f }, Case { 0.5f, 1.25f }, Case { 1.0f, 1.5f } })
    {
        group->resetAllVoices();
        modulator->setAttribute (ModulatorSynth::Gain, c.modGain, juce::dontSendNotification);

        const auto out = render ({ noteOn (60, 0, id++) });

        // Only the carrier is heard; the modulator's voice runs at the group voice's index.
        EXPECT_FLOAT_EQ (out.getSample (0, 8), 1.0f);
        EXPECT_TRUE (modulator->voice (0)->isActive());
        EXPECT_NEAR (carrier->voice (0)->lastPitchValue, c.pitch, 1.0e-6f) << c.modGain;
        EXPECT_EQ (group->getNumActiveVoices(), 2);
    }

    // A bypassed modulator silences every group voice.
    modulator->setBypassed (true);
    // No new note is sent, so this shows that the bypass affects the voice already playing.
    const auto out = render ({});
    EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
}

//==============================================================================
TEST_F (SynthGroupTest, RetriggeredNoteKillsOnlyOlderSecondVoices)
{
    addChild ("A");
    prepare();

    render ({ noteOn (60, 0, 1) });
    render ({ noteOn (60, 0, 2) });

    auto* first = groupVoice (0);
    auto* second = groupVoice (1);
    // Sets the ages by hand, so that voice 0 is clearly the older one when the third note arrives.
    first->setStartTime (1.0);
    second->setStartTime (2.0);
    EXPECT_FALSE (first->isBeingKilled());

    // Two voices on the same note may overlap. The third note kills the oldest, while the second
    // rings on beside the new one.
    render ({ noteOn (60, 0, 3) });
    EXPECT_TRUE (first->isBeingKilled());
    EXPECT_FALSE (second->isBeingKilled());
    EXPECT_FALSE (groupVoice (2)->isBeingKilled());
}

TEST_F (SynthGroupTest, KillingAChildFadesTheGroupVoiceAndItsChildVoices)
{
    auto* a = addChild ("A");
    prepare();

    render ({ noteOn (60, 0, 1) });
    // Called on the child, yet the kill must also reach the group voice that drives the child's
    // voice.
    a->killAllVoices();

    EXPECT_TRUE (groupVoice (0)->isBeingKilled());
    EXPECT_TRUE (a->voice (0)->isBeingKilled());

    // 20 ms at 44.1 kHz: silent after 882 samples, so within the second block.
    render ({});
    // 512 of the 882 samples have passed, so the voice must still be active; the second block
    // brings it to 1024 and ends it.
    EXPECT_TRUE (groupVoice (0)->isActive());
    const auto out = render ({});
    EXPECT_FALSE (groupVoice (0)->isActive());
    EXPECT_LT (std::abs (out.getSample (0, blockSize - 1)), 0.001f);
    EXPECT_EQ (render ({}).getMagnitude (0, blockSize), 0.0f);
    EXPECT_EQ (a->getNumActiveVoices(), 0);
    EXPECT_EQ (group->getNumActiveVoices(), 0);
}

TEST_F (SynthGroupTest, AKilledChildVoiceFadesInsideItsGroupVoice)
{
    auto* a = addChild ("A");
    addChild ("B");
    prepare();
    a->setKillFadeTime (20.0);

    EXPECT_FLOAT_EQ (render ({ noteOn (60, 0, 1) }).getSample (0, blockSize - 1), 2.0f);

    // only A's voice fades: B and the group voice play on
    a->voice (0)->setKillFlag();
    const float f = a->voice (0)->getKillFadeFactor();

    const auto first = render ({});
    // The fade multiplies by f once per sample and already applies to the first one. A thus gives
    // f at sample 0 and f to the power 512 at the end of the block, on top of B's constant 1.
    EXPECT_NEAR (first.getSample (0, 0), 1.0f + f, 1.0e-5f);
    EXPECT_NEAR (first.getSample (1, blockSize - 1), 1.0f + std::pow (f, (float) blockSize), 1.0e-4f);

    const auto second = render ({});
    EXPECT_LT (second.getSample (0, blockSize - 1), 1.001f);
    // After 1024 samples, A's 20 ms fade is practically over. The sum must not drop below 1, or B
    // would have been faded as well.
    EXPECT_GE (second.getSample (0, blockSize - 1), 1.0f);
    EXPECT_FALSE (groupVoice (0)->isBeingKilled());
    EXPECT_TRUE (groupVoice (0)->isActive());
}

TEST_F (SynthGroupTest, KilledFMVoicesFadeInsideTheirGroupVoice)
{
    auto* carrier = addChild ("Carrier", 1.0f, 1.0f);
    auto* modulator = addChild ("Modulator", 0.5f, 0.5f);
    prepare();

    group->setAttribute (ModulatorSynthGroup::EnableFM, 1.0f, juce::dontSendNotification);
    group->setAttribute (ModulatorSynthGroup::CarrierIndex, 1.0f, juce::dontSendNotification);
    group->setAttribute (ModulatorSynthGroup::ModulatorIndex, 2.0f, juce::dontSendNotification);
    ASSERT_TRUE (group->isFMReady());

    render ({ noteOn (60, 0, 1) });
    EXPECT_NEAR (carrier->voice (0)->lastPitchValue, 1.5f, 1.0e-6f);

    // the modulator's fade takes the carrier back to its own pitch; the carrier's fade silences it
    carrier->voice (0)->setKillFlag();
    modulator->voice (0)->setKillFlag();
    const float f = carrier->voice (0)->getKillFadeFactor();

    EXPECT_NEAR (render ({}).getSample (0, 0), f, 1.0e-6f);
    render ({});
    const auto out = render ({});
    // With the modulator faded out, the pitch formula leaves 1 + 0. The group voice stays active,
    // although both of its child voices were killed.
    EXPECT_NEAR (carrier->voice (0)->lastPitchValue, 1.0f, 1.0e-3f);
    EXPECT_LT (out.getMagnitude (0, blockSize), 0.001f);
    EXPECT_TRUE (groupVoice (0)->isActive());
}

TEST_F (SynthGroupTest, RemovingAChildResetsEveryChildVoice)
{
    auto* a = addChild ("A");
    prepare();

    render ({ noteOn (60, 0, 1), noteOn (64, 0, 2) });
    EXPECT_EQ (group->getNumActiveVoices(), 2);

    // Passing false removes the synth without deleting it, so the test has to take ownership. The
    // removal must detach the child's voices from the group voices at once, before another block
    // is rendered.
    group->getHandler()->remove (a, false);
    std::unique_ptr<DcSynth> owned (a);

    EXPECT_EQ (a->getGroup(), nullptr);
    EXPECT_EQ (a->getNumActiveVoices(), 0);
    EXPECT_TRUE (groupVoice (0)->getChildEntries().isEmpty());
    EXPECT_EQ (group->getNumActiveVoices(), 0);

    const auto out = render ({});
    // The group voices have no child entries left, so this block is silent and ends them.
    EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
    EXPECT_FALSE (groupVoice (0)->isActive());
    EXPECT_FALSE (groupVoice (1)->isActive());
}

TEST_F (SynthGroupTest, SynthsWithEffectsAreOfferedBeforeTheyJoin)
{
    auto makeChildWithEffects = [this]
    {
        auto* c = new DcSynth (&tc, "WithFX");
        c->getEffectChain()->getHandler()->add (new NullEffect (&tc, "FX1"), nullptr);
        c->getEffectChain()->getHandler()->add (new NullEffect (&tc, "FX2"), nullptr);
        // Switched on so that the test can see the group switch it off again on acceptance.
        c->setEditorState (ModulatorSynth::EffectChainShown, true);
        return c;
    };

    answer = false;
    // A refused synth is not taken over by the handler, so the test keeps ownership and deletes
    // it.
    std::unique_ptr<DcSynth> refused (makeChildWithEffects());
    group->getHandler()->add (refused.get(), nullptr);

    EXPECT_EQ (lastTitle, "Effects detected");
    EXPECT_EQ (lastText, "Synths that are added to a SynthGroup are not allowed to have effects.\n"
                         " Press OK to create the synth with all effects removed");
    EXPECT_EQ (group->getHandler()->getNumProcessors(), 0);
    // Refusing must leave the synth as it was, with both effects still in place.
    EXPECT_EQ (refused->getEffectChain()->getHandler()->getNumProcessors(), 2);
    EXPECT_EQ (refused->getGroup(), nullptr);

    answer = true;
    auto* accepted = makeChildWithEffects();
    group->getHandler()->add (accepted, nullptr);

    EXPECT_EQ (group->getHandler()->getNumProcessors(), 1);
    EXPECT_EQ (accepted->getEffectChain()->getHandler()->getNumProcessors(), 0);
    EXPECT_FALSE (accepted->getEditorState (ModulatorSynth::EffectChainShown));
}

//==============================================================================
TEST_F (SynthGroupTest, StateRoundTripKeepsEverythingButForceMono)
{
    // Uses SineSynth because restoring has to create the children from their type names, and
    // DcSynth is known only inside this test file.
    group->getHandler()->add (new SineSynth (&tc, "Sine 1", 16), nullptr);
    group->getHandler()->add (new SineSynth (&tc, "Sine 2", 16), nullptr);

    group->setAttribute (ModulatorSynthGroup::EnableFM, 1.0f, juce::dontSendNotification);
    group->setAttribute (ModulatorSynthGroup::CarrierIndex, 2.0f, juce::dontSendNotification);
    group->setAttribute (ModulatorSynthGroup::ModulatorIndex, 1.0f, juce::dontSendNotification);
    group->setAttribute (ModulatorSynthGroup::UnisonoVoiceAmount, 3.0f, juce::dontSendNotification);
    group->setAttribute (ModulatorSynthGroup::UnisonoDetune, 0.25f, juce::dontSendNotification);
    group->setAttribute (ModulatorSynthGroup::UnisonoSpread, 0.5f, juce::dontSendNotification);
    group->setAttribute (ModulatorSynthGroup::ForceMono, 1.0f, juce::dontSendNotification);
    group->setAttribute (ModulatorSynthGroup::KillSecondVoices, 0.0f, juce::dontSendNotification);

    const auto tree = group->exportAsValueTree();
    EXPECT_FALSE (tree.hasProperty ("ForceMono"));

    ModulatorSynthGroup restored (&tc, "Group", 16);
    restored.restoreFromValueTree (tree);

    ASSERT_EQ (restored.getHandler()->getNumProcessors(), 2);
    EXPECT_EQ (restored.getChildProcessor (6)->getId(), "Sine 1");
    EXPECT_EQ (restored.getChildProcessor (7)->getType().toString(), "SineSynth");

    for (int i = ModulatorSynthGroup::EnableFM; i < ModulatorSynthGroup::numSynthGroupParameters; ++i)
    {
        // ForceMono is not exported, so it comes back as 0 although the source group has it at 1.
        // The other group parameters must match.
        const float expected = i == ModulatorSynthGroup::ForceMono ? 0.0f : group->getAttribute (i);
        EXPECT_EQ (restored.getAttribute (i), expected) << i;
    }

    EXPECT_TRUE (restored.isFMReady());

    // A tree without the group's properties.
    ModulatorSynthGroup bare (&tc, "Group", 16);
    // A ValueTree is a reference to shared data; without the copy, removing properties would also
    // change the original tree.
    auto plain = tree.createCopy();

    for (const char* p : { "EnableFM", "CarrierIndex", "ModulatorIndex", "UnisonoVoiceAmount",
                           "UnisonoDetune", "UnisonoSpread", "KillSecondVoices" })
        plain.removeProperty (p, nullptr);

    bare.restoreFromValueTree (plain);

    EXPECT_EQ (bare.getAttribute (ModulatorSynthGroup::UnisonoSpread), 0.0f);
    EXPECT_EQ (bare.getAttribute (ModulatorSynthGroup::UnisonoVoiceAmount), 1.0f);
    EXPECT_EQ (bare.getAttribute (ModulatorSynthGroup::KillSecondVoices), 0.0f);
    EXPECT_EQ (bare.getAttribute (ModulatorSynthGroup::CarrierIndex), 0.0f);
    // The two children are still in the tree, so there is no carrier because index 0 selects none,
    // not because the group is empty.
    EXPECT_EQ (bare.getFMCarrier(), nullptr);
    EXPECT_FALSE (bare.isFMReady());
}

TEST_F (SynthGroupTest, FactoryCreatesTheGroup)
{
    ModulatorSynthChainFactoryType factory (8, group.get());
    std::unique_ptr<Processor> p (factory.createProcessor (factory.getProcessorTypeIndex ("SynthGroup"), "G"));

    // Must be an ASSERT: a failed creation would otherwise lead to a null pointer access in the
    // next check.
    ASSERT_NE (dynamic_cast<ModulatorSynthGroup*> (p.get()), nullptr);
    EXPECT_EQ (p->getName(), "Syntesizer Group");
}

TEST (SynthGroupLookup, ParentsAndIdListSeeEverySoundGenerator)
{
    test::SynthController tc;
    auto& root = tc.getChain();

    // Each processor is handed to its parent's handler, so the raw pointers here don't own
    // anything.
    auto* group = new ModulatorSynthGroup (&tc, "Group", 16);
    root.getHandler()->add (group, nullptr);
    auto* sine = new SineSynth (&tc, "Sine", 16);
    group->getHandler()->add (sine, nullptr);
    auto* env = new SimpleEnvelope (&tc, "Env", 16, Modulation::GainMode);
    sine->getGainChain()->getHandler()->add (env, nullptr);

    // The owner is what findParentProcessor (true) returns, the nearest enclosing synth. The
    // parent is the result for false, the direct parent, which may be a chain: for the envelope
    // they are the sine synth and its gain chain.
    struct Case
    {
        Processor* processor;
        Processor* owner;
        Processor* parent;
    };

    const Case cases[] = {
        { env, sine, sine->getGainChain() },
        { sine->getGainChain(), sine, sine },
        { sine, group, group },
        { group->getGainChain(), group, group },
        { group, &root, &root },
        { &root, nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.processor->getId());
        EXPECT_EQ (c.processor->findParentProcessor (true), c.owner);
        EXPECT_EQ (c.processor->findParentProcessor (false), c.parent);
    }

    // Sound generators are listed, their internal chains are not.
    EXPECT_EQ (getProcessorIdList (env), juce::StringArray ({ " ", "Master Chain", "Group", "Sine" }));
    EXPECT_EQ (getProcessorIdList (group), juce::StringArray ({ " ", "Master Chain", "Sine", "Env" }));
}

} // namespace
} // namespace orva
