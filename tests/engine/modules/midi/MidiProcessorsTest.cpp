/*
 * Tests a transposer and a round-robin MIDI processor, first the transposer as a bare object and
 * then both at work inside synths. The plain tests hand OrvaEvents straight to a Transposer, while
 * the fixtures put the processor into a synth's MIDI chain and render blocks, so that events pass
 * the chain before voices start. Results are read from the voices that the synths hold after a
 * block, and once from the rendered audio. Voices and turns live on between blocks, so the order
 * of the render calls in a test is part of what it checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "engine/core/processors/FactoryType.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/modules/midi/RoundRobinMidiProcessor.h"
#include "engine/modules/midi/Transposer.h"
#include "engine/modules/synths/SineSynth.h"
#include "engine/modules/synths/SynthGroup.h"
#include "tests/PeakFrequency.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/MessageLoop.h"

namespace orva {
namespace {

constexpr double rate = 44100.0;
// At 44100 Hz a block of 512 samples lasts about 11.6 ms, so 90 blocks are a little more than a
// second.
constexpr int blockSize = 512;

// The velocity is fixed at 100, and note and channel are narrowed to 8 bits. The timestamp is a
// sample offset within the block. The caller picks the id, so that a test can later find the voice
// that a certain note started.
OrvaEvent noteOn (int note, int timestamp, uint16_t id, int channel = 1)
{
    OrvaEvent e (OrvaEvent::Type::NoteOn, (uint8_t) note, 100, (uint8_t) channel);
    e.setTimeStamp (timestamp);
    e.setEventId (id);
    return e;
}

//==============================================================================
TEST (Transposer, IdentityAttributeAndState)
{
    // Declared before the processor that takes its address, so it is destroyed after it.
    test::SynthController tc;
    Transposer t (&tc, "t");

    EXPECT_EQ (t.getType().toString(), "Transposer");
    EXPECT_EQ (t.getName(), "Transposer");
    EXPECT_EQ (t.getDescription(), "Transposes all midi note messages by the specified amount.");
    EXPECT_EQ (t.getColour(), juce::Colour (0xFFC65638));
    EXPECT_EQ (t.createEditor (nullptr), nullptr);
    ASSERT_EQ (t.getNumParameters(), 1);
    EXPECT_EQ (t.getIdentifierForParameterIndex (0).toString(), "TransposeAmount");
    EXPECT_EQ (t.getAttribute (0), 0.0f);
    // The reported default is 1 although a new transposer holds 0, so one can't be used to predict
    // the other.
    EXPECT_EQ (t.getDefaultValue (0), 1.0f);

    // The value goes in through setAttribute and comes back as a whole number, cut towards zero:
    // 2.9 gives 2 and -2.9 gives -2, not -3.
    struct Case
    {
        float written;
        int stored;
    };

    // A value that is no number is refused (the amount stays); others are
    // limited to +-1024 semitones, four wraps of the low byte that acts.
    const Case cases[] = {
        { 2.9f, 2 }, { -2.9f, -2 }, { 12.0f, 12 }, { -0.5f, 0 }, { 300.0f, 300 }, { -1024.0f, -1024 },
        { 7.0f, 7 }, { std::numeric_limits<float>::quiet_NaN(), 7 }, { std::numeric_limits<float>::infinity(), 7 },
        { 2147483648.0f, Transposer::maxAmount },
        { -2147483648.0f, -Transposer::maxAmount },
        { 1.0e30f, Transposer::maxAmount },
    };

    // The rows share one transposer, so their order matters: the rows with NaN and infinity expect
    // 7 because the row before them stored 7. A finite value as large as 1.0e30 is not refused but
    // limited.
    for (const auto& c : cases)
    {
        // Any index writes the amount.
        t.setAttribute (3, c.written, juce::dontSendNotification);
        EXPECT_EQ (t.getTransposeAmount(), c.stored) << c.written;
        EXPECT_EQ (t.getAttribute (7), (float) c.stored) << c.written;
    }

    t.setAttribute (0, -7.0f, juce::dontSendNotification);
    const auto v = t.exportAsValueTree();
    EXPECT_EQ (v["Type"].toString(), "Transposer");
    ASSERT_TRUE (v.hasProperty ("TransposeAmount"));
    // The property is stored as a double although setAttribute takes a float. -7 is exact in both,
    // so a plain comparison holds.
    EXPECT_TRUE (v["TransposeAmount"].isDouble());
    EXPECT_EQ ((double) v["TransposeAmount"], -7.0);

    Transposer restored (&tc, "r");
    restored.restoreFromValueTree (v);
    EXPECT_EQ (restored.getTransposeAmount(), -7);
    // The two processors differ in their ids, so the copy gets "r" before it is compared. Without
    // createCopy the change would go into v itself, as ValueTree objects share their data, and v
    // is still needed below.
    EXPECT_TRUE (restored.exportAsValueTree().isEquivalentTo (v.createCopy().setProperty ("ID", "r", nullptr)));

    // A state without the property restores 0; a damaged one restores limited or not at all.
    auto missing = v.createCopy();
    missing.removeProperty ("TransposeAmount", nullptr);
    restored.restoreFromValueTree (missing);
    EXPECT_EQ (restored.getTransposeAmount(), 0);

    restored.restoreFromValueTree (v.createCopy().setProperty ("TransposeAmount", -1.0e30, nullptr));
    EXPECT_EQ (restored.getTransposeAmount(), -Transposer::maxAmount);
    // NaN leaves the amount alone, so the expected value is the one that the restore before this
    // left behind. A 0 here would mean that NaN had been treated like a missing property.
    restored.restoreFromValueTree (v.createCopy().setProperty ("TransposeAmount", std::numeric_limits<double>::quiet_NaN(), nullptr));
    EXPECT_EQ (restored.getTransposeAmount(), -Transposer::maxAmount);
}

TEST (Transposer, ChangesNoteOnsOnlyByTheLowByteOfTheAmount)
{
    test::SynthController tc;
    Transposer t (&tc, "t");

    // The amount is set on the transposer, before is the transpose that the event already carries,
    // and after is the sum as a signed 8-bit number: 100 + 100 = 200, which reads as 200 - 256 =
    // -56.
    struct Case
    {
        int amount;
        int before;
        int after;
    };

    const Case cases[] = {
        { 0, 0, 0 },
        { 12, 0, 12 },
        { -12, 0, -12 },
        { 300, 0, 44 },     // 300 & 0xFF
        { 256, 5, 5 },      // behaves like 0
        { -256, 5, 5 },
        { 100, 100, -56 },  // the 8-bit field wraps
        { 7, -3, 4 },       // adds to a transpose set before
    };

    for (const auto& c : cases)
    {
        t.setAttribute (0, (float) c.amount, juce::dontSendNotification);

        auto on = noteOn (60, 10, 3, 16);
        on.setTransposeAmount (c.before);
        t.processOrvaEvent (on);
        EXPECT_EQ (on.getTransposeAmount(), c.after) << c.amount;
        // The played key stays in the event and only the transpose field moves. A note-off, which
        // carries the played key, can therefore still be matched to its note.
        EXPECT_EQ (on.getNoteNumber(), 60);
        EXPECT_EQ (on.getChannel(), 16);
        EXPECT_EQ (on.getEventId(), 3);
    }

    // The amount must not be 0 here, or the events below would stay unchanged whatever their type.
    t.setAttribute (0, 12.0f, juce::dontSendNotification);

    OrvaEvent untouched[] = {
        OrvaEvent (OrvaEvent::Type::NoteOff, 60, 0, 1),
        OrvaEvent (OrvaEvent::Type::Controller, 64, 127, 1),
        OrvaEvent (OrvaEvent::Type::PitchBend, 0, 64, 1),
        OrvaEvent (OrvaEvent::Type::Aftertouch, 60, 30, 1),
        OrvaEvent (OrvaEvent::Type::AllNotesOff, 0, 0, 1),
    };

    for (auto e : untouched)
    {
        const auto before = e;
        t.processOrvaEvent (e);
        EXPECT_EQ (e, before) << e.getTypeAsString();
    }
}

//==============================================================================
/** A sine generator in a real engine, with a transposer from the MIDI
    processor factory in its MIDI chain, played through the render entry. */
class TransposerPlayingTest : public ::testing::Test
{
protected:
    // The controller is prepared twice: once before the synth exists, and again when synth and
    // transposer are in place, so that the last call meets the finished tree. A constructor can't
    // use the ASSERT macros of GoogleTest, so a transposer that could not be made stays null and
    // each test checks for that first.
    TransposerPlayingTest()
    {
        tc.prepareToPlay (rate, blockSize);
        sine = new SineSynth (&tc, "sine", 16);
        tc.getMainSynthChain()->getHandler()->add (sine, nullptr);
        sine->ensureDefaultEnvelope();

        auto* chain = sine->getMidiProcessorChain();
        auto* factory = chain->getFactoryType();
        auto* created = factory->createProcessor (factory->getProcessorTypeIndex ("Transposer"), "Transposer1");
        transposer = dynamic_cast<Transposer*> (created);

        if (transposer != nullptr)
        {
            // The factory has already given the new processor its owner, before the handler adds
            // it to the chain.
            EXPECT_EQ (transposer->getOwnerSynth(), sine);
            chain->getHandler()->add (transposer, nullptr);
        }
        else
        {
            delete created;
        }

        tc.prepareToPlay (rate, blockSize);
    }

    // Every message is placed at sample 0 of the block. The audio stays in out until the next
    // call, which overwrites it.
    void renderBlock (std::initializer_list<juce::MidiMessage> messages = {})
    {
        juce::MidiBuffer midi;

        for (const auto& m : messages)
            midi.addEvent (m, 0);

        out.setSize (2, blockSize, false, false, true);
        // setSize is told to reuse the memory and clears nothing, so the samples of the last block
        // would still be there.
        out.clear();
        tc.processBlock (out, midi);
    }

    /** The sounding pitches (note + transpose) of voices whose key is still down. */
    std::multiset<int> heldPitches() const
    {
        // A multiset, since two voices may sound the same pitch: key 60 with an amount of -5 on
        // channels 16 and 1 gives { 55, 55 }.
        std::multiset<int> pitches;

        for (auto* v : sine->getActiveVoices())
            if (v->isKeyDown())
                pitches.insert (v->getCurrentOrvaEvent().getNoteNumber() + v->getCurrentOrvaEvent().getTransposeAmount());

        return pitches;
    }

    /** Renders until no voice sounds; the number of blocks, or -1 after a second. */
    int blocksUntilSilent()
    {
        for (int i = 0; i < 90; ++i)
        {
            // Looks before it renders, so 0 means that the synth was silent already.
            if (sine->getNumActiveVoices() == 0)
                return i;

            renderBlock();
        }

        return -1;
    }

    test::SynthController tc;
    // Both point into the processor tree that hangs below tc, and the fixture does not delete them
    // once they are added.
    SineSynth* sine = nullptr;
    Transposer* transposer = nullptr;
    juce::AudioSampleBuffer out;
};

TEST_F (TransposerPlayingTest, AnOctaveUpSoundsAnOctaveUp)
{
    ASSERT_NE (transposer, nullptr);
    transposer->setAttribute (0, 12.0f, juce::dontSendNotification);

    // The block with the attack is rendered but not measured; the loop below collects only what
    // follows it.
    renderBlock ({ juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100) });

    std::vector<float> samples;

    // 12 blocks are 6144 samples, about 61 periods of 440 Hz.
    for (int b = 0; b < 12; ++b)
    {
        renderBlock();
        samples.insert (samples.end(), out.getReadPointer (0), out.getReadPointer (0) + blockSize);
    }

    // A3 (220 Hz) played, A4 heard.
    EXPECT_NEAR (test::peakFrequency (samples.data(), samples.size(), rate, 440.0), 440.0, 0.5);
}

TEST_F (TransposerPlayingTest, ChordsAndHeldNotesAcrossAChangeOnChannelsOneAndSixteen)
{
    ASSERT_NE (transposer, nullptr);
    transposer->setAttribute (0, 7.0f, juce::dontSendNotification);

    // A C major triad on channel 1 sounds as G major.
    renderBlock ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
                   juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100),
                   juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100) });
    // 60, 64 and 67 are each raised by 7.
    EXPECT_EQ (heldPitches(), (std::multiset<int> { 67, 71, 74 }));

    // The amount changes while the chord is held; a new note on channel 16
    // takes the new amount, the held chord keeps its pitches.
    transposer->setAttribute (0, -5.0f, juce::dontSendNotification);
    renderBlock ({ juce::MidiMessage::noteOn (16, 60, (juce::uint8) 100) });
    EXPECT_EQ (heldPitches(), (std::multiset<int> { 55, 67, 71, 74 }));

    // Releasing the chord by its played keys ends exactly its three voices.
    renderBlock ({ juce::MidiMessage::noteOff (1, 60), juce::MidiMessage::noteOff (1, 64),
                   juce::MidiMessage::noteOff (1, 67) });
    // A match by sounding pitch would fail here: of the released keys 60, 64 and 67 only 67 is
    // also a pitch in the chord, so 71 and 74 would stay held. The 55 stays because it was played
    // with key 60 on channel 16, not on channel 1.
    EXPECT_EQ (heldPitches(), (std::multiset<int> { 55 }));

    // The same key on channel 1 again: a fresh note with the new amount.
    renderBlock ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    EXPECT_EQ (heldPitches(), (std::multiset<int> { 55, 55 }));

    // The amount changes once more before the release. Both voices sound 55 while their note-offs
    // now come with an amount of 0, so the release must not depend on the current amount.
    transposer->setAttribute (0, 0.0f, juce::dontSendNotification);
    renderBlock ({ juce::MidiMessage::noteOff (16, 60), juce::MidiMessage::noteOff (1, 60) });
    EXPECT_TRUE (heldPitches().empty());

    // Nothing hangs: every released voice fades out.
    EXPECT_GE (blocksUntilSilent(), 0);
}

TEST_F (TransposerPlayingTest, StateRestoresThroughTheChain)
{
    ASSERT_NE (transposer, nullptr);
    transposer->setAttribute (0, -12.0f, juce::dontSendNotification);
    const auto state = sine->getMidiProcessorChain()->exportAsValueTree();

    auto* other = new SineSynth (&tc, "other", 16);
    tc.getMainSynthChain()->getHandler()->add (other, nullptr);
    // The chain builds its own Transposer from the stored state; the one in the first synth is not
    // shared.
    other->getMidiProcessorChain()->restoreFromValueTree (state);

    auto* restored = dynamic_cast<Transposer*> (other->getMidiProcessorChain()->getChildProcessor (0));
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getTransposeAmount(), -12);
    EXPECT_EQ (restored->getOwnerSynth(), other);
}

//==============================================================================
/** A synth group of three sine children with a round-robin processor
    restored into its MIDI chain. */
class RoundRobinTest : public ::testing::Test
{
protected:
    // The question function is set before the children are added, so a question from the handler
    // is answered with yes and waits for no user. The group is prepared once its children are in,
    // and it is told to need no envelope, as the fixture adds none.
    RoundRobinTest()
    {
        group = std::make_unique<ModulatorSynthGroup> (&tc, "Group", 16);
        group->getGroupHandler().setQuestionFunction ([] (const juce::String&, const juce::String&) { return true; });

        for (int i = 0; i < 3; ++i)
        {
            children[i] = new SineSynth (&tc, "Child" + juce::String (i), 16);
            group->getHandler()->add (children[i], nullptr);
        }

        group->prepareToPlay (rate, blockSize);
        group->setRequiresEnvelope (false);
    }

    ~RoundRobinTest() override
    {
        // The group goes first and the message loop then runs for a moment, so that work posted
        // during the deletion is done while the controller still exists.
        group = nullptr;
        orva::test::pump (20);
    }

    /** Restores a MIDI chain state that holds n round-robin processors. */
    void restoreRoundRobins (int n)
    {
        auto* chain = group->getMidiProcessorChain();
        auto state = chain->exportAsValueTree();
        // This handle shares its data with state, so children added to the list appear in state as
        // well.
        auto list = state.getChildWithName ("ChildProcessors");

        for (int i = 0; i < n; ++i)
        {
            // Serves only to supply a state and is gone at the end of each pass. The processor
            // that ends up in the chain is a new one, made by the restore.
            RoundRobinMidiProcessor rr (&tc, "RR" + juce::String (i));
            list.addChild (rr.exportAsValueTree(), -1, nullptr);
        }

        chain->restoreFromValueTree (state);
    }

    // Looks the processor up at each call, because a restore or a removal replaces the object and
    // a kept pointer would dangle.
    RoundRobinMidiProcessor* roundRobin() const
    {
        return dynamic_cast<RoundRobinMidiProcessor*> (group->getMidiProcessorChain()->getChildProcessor (0));
    }

    // Calls the group directly and not through the controller, so the events arrive with the ids
    // and timestamps that the test gave them.
    void render (std::initializer_list<OrvaEvent> events)
    {
        OrvaEventBuffer b;

        for (const auto& e : events)
            b.addEvent (e);

        juce::AudioSampleBuffer out (2, blockSize);
        out.clear();
        group->renderNextBlockWithModulators (out, b);
    }

    /** Voices each child started since the last call. */
    std::vector<int> newVoicesPerChild()
    {
        std::vector<int> result;

        for (int i = 0; i < 3; ++i)
        {
            // The result is a difference of voice counts, so a voice that ended since the last
            // call would hide a new one: one ended and one started gives 0. After a release the
            // tests call this once just to renew lastCounts.
            const int now = children[i]->getActiveVoices().size();
            result.push_back (now - lastCounts[i]);
            lastCounts[i] = now;
        }

        return result;
    }

    test::SynthController tc;
    std::unique_ptr<ModulatorSynthGroup> group;
    SineSynth* children[3] {};
    int lastCounts[3] {};
};

// Which owners admit one, and that nothing offers it: FactoryTypeTest.cpp.
TEST_F (RoundRobinTest, RestoredTwiceIntoTheGroupsMidiChainTheSecondIsSkipped)
{
    auto* factory = group->getMidiProcessorChain()->getFactoryType();

    restoreRoundRobins (2);
    auto* chain = group->getMidiProcessorChain();
    ASSERT_EQ (chain->getNumChildProcessors(), 1);
    ASSERT_NE (roundRobin(), nullptr);
    EXPECT_EQ (roundRobin()->getName(), "Round Robin");
    EXPECT_EQ (roundRobin()->getDescription(), "deprecated");
    EXPECT_EQ (roundRobin()->getOwnerSynth(), group.get());
    // While a round robin sits in the chain, the lookup gives -1. After a removal it gives the
    // real index again, as the bypass test below shows.
    EXPECT_EQ (factory->getProcessorTypeIndex ("RoundRobin"), -1);

    // Its state is the module's plain properties.
    const auto v = roundRobin()->exportAsValueTree();
    EXPECT_EQ (v["Type"].toString(), "RoundRobin");
    EXPECT_EQ (v.getNumProperties(), 3);
}

TEST_F (RoundRobinTest, SuccessiveNotesTakeTurnsAcrossBlocks)
{
    restoreRoundRobins (1);
    ASSERT_NE (roundRobin(), nullptr);

    // The first note after a restore goes to child 1, not to child 0.
    const int expected[] = { 1, 2, 0, 1, 2 };
    uint16_t id = 1;

    for (int child : expected)
    {
        render ({ noteOn (60, 0, id++) });
        auto counts = newVoicesPerChild();
        std::vector<int> want (3, 0);
        want[(size_t) child] = 1;
        // The id has already moved on to the next note, hence the - 1 in the message.
        EXPECT_EQ (counts, want) << "note " << id - 1;
    }

    // Controllers and note-offs don't advance the turn.
    OrvaEvent cc (OrvaEvent::Type::Controller, 1, 64, 1);
    OrvaEvent off (OrvaEvent::Type::NoteOff, 60, 0, 1);
    off.setEventId (1);
    render ({ cc, off });
    // The result is dropped on purpose: the note-off may have changed a voice count, so the base
    // for the next difference is taken anew.
    newVoicesPerChild();
    render ({ noteOn (62, 0, id++) });
    // The fifth note went to child 2, so child 0 is next. Had the controller or the note-off used
    // up a turn, the note would land in child 1 or 2.
    EXPECT_EQ (newVoicesPerChild(), (std::vector<int> { 1, 0, 0 }));
}

TEST_F (RoundRobinTest, FastRepeatsInsideOneBlockEachTakeTheirTurn)
{
    restoreRoundRobins (1);
    ASSERT_NE (roundRobin(), nullptr);

    // Six quick repeats of one key inside a single block (every 64 samples,
    // about 1.5 ms apart), on channels 1 and 16.
    render ({ noteOn (60, 0, 1), noteOn (60, 64, 2, 16), noteOn (60, 128, 3), noteOn (60, 192, 4, 16),
              noteOn (60, 256, 5), noteOn (60, 320, 6, 16) });

    // Equal counts don't prove the order, so the loop below looks up each note by its event id.
    EXPECT_EQ (newVoicesPerChild(), (std::vector<int> { 2, 2, 2 }));

    // Each note sounds in exactly one child, in turn order.
    const int turnOf[] = { 1, 2, 0, 1, 2, 0 };

    for (int n = 0; n < 6; ++n)
    {
        // Stays -1 when no child plays the note and becomes 99 when a second voice with its id
        // turns up; neither can equal a turn.
        int found = -1;

        for (int c = 0; c < 3; ++c)
            for (auto* v : children[c]->getActiveVoices())
                if (v->getCurrentOrvaEvent().getEventId() == n + 1)
                    found = (found == -1) ? c : 99;

        EXPECT_EQ (found, turnOf[n]) << "note " << n + 1;
    }
}

TEST_F (RoundRobinTest, BypassedOrRemovedEveryChildPlaysEveryNote)
{
    restoreRoundRobins (1);
    ASSERT_NE (roundRobin(), nullptr);

    render ({ noteOn (60, 0, 1) });
    EXPECT_EQ (newVoicesPerChild(), (std::vector<int> { 0, 1, 0 }));

    roundRobin()->setBypassed (true);
    render ({ noteOn (62, 0, 2) });
    EXPECT_EQ (newVoicesPerChild(), (std::vector<int> { 1, 1, 1 }));

    roundRobin()->setBypassed (false);
    render ({ noteOn (64, 0, 3) });
    // Child 2 follows child 1, so the note played during the bypass used up no turn.
    EXPECT_EQ (newVoicesPerChild(), (std::vector<int> { 0, 0, 1 }));

    group->getMidiProcessorChain()->getHandler()->remove (roundRobin());
    ASSERT_EQ (group->getMidiProcessorChain()->getNumChildProcessors(), 0);
    // Lets work posted by the removal run before the next block is rendered.
    orva::test::pump (20);

    render ({ noteOn (65, 0, 4) });
    EXPECT_EQ (newVoicesPerChild(), (std::vector<int> { 1, 1, 1 }));

    // Admitted again after the removal.
    EXPECT_EQ (group->getMidiProcessorChain()->getFactoryType()->getProcessorTypeIndex ("RoundRobin"),
               MidiProcessorFactoryType::roundRobinTypeIndex);
}

TEST_F (RoundRobinTest, TheGroupMayGoFirst)
{
    restoreRoundRobins (1);
    ASSERT_NE (roundRobin(), nullptr);
    render ({ noteOn (60, 0, 1) });

    // Deleting the group deletes its MIDI chain after the group's own parts:
    // the round robin goes with it and tells nobody about a group that is gone.
    const juce::WeakReference<Processor> deletedWithTheGroup (roundRobin());
    // Shows that the reference was alive before the deletion, without which the null at the end
    // would prove nothing.
    ASSERT_NE (deletedWithTheGroup.get(), nullptr);

    group = nullptr;
    orva::test::pump (20);
    EXPECT_EQ (deletedWithTheGroup.get(), nullptr);
}

} // namespace
} // namespace orva
