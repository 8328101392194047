/*
 * Checks how a modulator chain turns its modulators into voice-start values, control-rate buffers
 * and audio-rate ramps, and how a collection builds the slots that drive this. Many tests build a
 * SlotFixture, add probe modulators whose output the test sets, and then call the slot in playing
 * order: start the voice, calculate the monophonic values, calculate the voice's values, expand
 * them. One control value stands for 8 samples, and a null buffer for reading means the slot's
 * constant value holds for the block. The slot carries values from one block to the next, so the
 * order of calls on a voice matters. The last test plays two identically built slots side by side,
 * one calculated per voice and one through the prepared loop, and requires equal results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/AttributeChangeQueue.h"
#include "engine/modules/modulators/AhdsrEnvelope.h"
#include "engine/modules/modulators/SimpleEnvelope.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/TestModulators.h"
#include "tests/engine/core/modulation/AudioThreadCall.h"

using namespace orva;
using orva::test::TestController;
using orva::test::TestProcessor;

namespace {

using SetValue = orva::test::TestVoiceStartModulator;
using Stream = orva::test::TestStream;

/** An envelope whose per-voice value and playing flag are set by the test. */
class Scripted : public EnvelopeModulator
{
public:
    // Both vectors get one entry per voice, so a voice index must stay below numVoices. A new
    // envelope outputs 1.0 and counts as not playing until startVoice() is called.
    Scripted (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
        : Modulation (m), EnvelopeModulator (mc, id, numVoices, m),
          values ((size_t) numVoices, 1.0f), playing ((size_t) numVoices, false)
    {
        // Called in the body of this constructor, where virtual calls already reach this class's
        // createVoiceState(). From a base class constructor they would not.
        initStates();
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "Scripted"; }
    juce::String getDescription() const override { return "probe"; }
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    // Returns startValue and leaves values[v] alone, so a test can give a voice a start value that
    // differs from its first block, for example 0.0 followed by 1.0 to force a ramp.
    float startVoice (int v) noexcept override
    {
        playing[(size_t) v] = true;
        return startValue;
    }

    void stopVoice (int v) noexcept override { playing[(size_t) v] = false; }
    // Clears the flag just as stopVoice() does; the counter is what lets a test tell the two calls
    // apart.
    void reset (int v) noexcept override { ++resets; playing[(size_t) v] = false; }
    bool isVoicePlaying (int v) const noexcept override { return playing[(size_t) v]; }

    // The value is read once per call, so a block is flat and a change made by the test shows from
    // the next calculation on. In monophonic mode there is no voice to index by, hence the
    // separate monoValue. Only the range from start to start + n is written.
    void computeBlock (int start, int n) noexcept override
    {
        const float v = isInMonophonicMode() ? monoValue : values[(size_t) getCurrentVoice()];
        juce::FloatVectorOperations::fill (getBlockValues() + start, v, n);
    }

    // The plain base state is enough because the per-voice data of this probe lives in the two
    // vectors.
    ModulatorState* createVoiceState (int v) const override { return new ModulatorState (v); }

    std::vector<float> values;
    std::vector<bool> playing;
    float startValue = 1.0f;
    float monoValue = 1.0f;
    // Counts over all voices together, not per voice.
    int resets = 0;
};

/** Counts handler events. */
struct Recorder : Chain::Handler::Listener
{
    // The processor pointer is stored but the tests read only the event type, so an entry may
    // remain after its processor has been removed.
    void processorChanged (Chain::Handler::EventType type, Processor* p) override
    {
        events.push_back ({ type, p });
    }

    std::vector<std::pair<Chain::Handler::EventType, Processor*>> events;
};

// Shared by the fixture's owner and the probes added to it. The voice count of a probe has to
// match its chain, since Scripted sizes its vectors from it.
constexpr int numVoices = 8;

/** A slot built through a collection, prepared at 44.1 kHz / 512. */
struct SlotFixture
{
    // The order is fixed: createChains() turns the descriptions into slots, and slot() indexes the
    // collection, so it can be used only afterwards. Preparing here means modulators added later
    // join a chain that is already prepared.
    explicit SlotFixture (Modulation::Mode mode, int chainType = 0)
        : owner (&tc, "owner", numVoices)
    {
        collection.addChainDescription ({ &owner, "Chain", chainType, (int) mode });
        collection.createChains();
        slot().prepareToPlay (44100.0, 512);
    }

    ModulationChainSlot& slot() { return collection[0]; }
    ModulatorChain& chain() { return *collection[0].getChain(); }

    // Puts the controller in front of the given arguments, so callers pass only the id and what
    // follows it. The handler takes the raw pointer and nothing here deletes it; the returned
    // pointer is for the test's use while the modulator stays in the chain.
    template <class T, class... Args>
    T* add (Args&&... args)
    {
        auto* m = new T (&tc, std::forward<Args> (args)...);
        chain().getHandler()->add (m, nullptr);
        return m;
    }

    // Members are destroyed in reverse order: first the collection with its chains, then the owner
    // the chains point to, and last the controller used by both. Reordering them would leave
    // chains with dangling pointers during destruction.
    TestController tc;
    TestProcessor owner;
    ModulatorChainCollection collection;
};

} // namespace

//==============================================================================
TEST (ModulatorChainCollection, BuildsSlotsInDeclarationOrder)
{
    TestController tc;
    TestProcessor owner (&tc, "owner", 16);

    // With no descriptions createChains() still finalises the collection, and begin() equals end()
    // as null, so a loop over the slots runs zero times.
    ModulatorChainCollection none;
    none.createChains();
    EXPECT_EQ (none.begin(), nullptr);
    EXPECT_EQ (none.end(), nullptr);
    EXPECT_TRUE (none.isFinalised());

    ModulatorChainCollection c;
    c.addChainDescription ({ &owner, "GainModulation", 0, Modulation::GainMode });
    c.addChainDescription ({ &owner, "PitchModulation", 0, Modulation::PitchMode });
    c.addChainDescription ({ &owner, "Attack", 1, Modulation::GainMode });
    c.addChainDescription ({ &owner, "Q Modulation", 0, Modulation::PanMode });
    EXPECT_FALSE (c.isFinalised());
    c.createChains();

    ASSERT_EQ (c.size(), 4);
    EXPECT_EQ (c.end() - c.begin(), 4);
    // The descriptions are used up by createChains(); afterwards the slots are the only record of
    // what was declared.
    EXPECT_TRUE (c.getDescriptions().isEmpty());

    // The voice-start chain sits between chains of the other type, so matching ids by index also
    // shows that the type does not regroup the slots.
    const char* ids[] = { "GainModulation", "PitchModulation", "Attack", "Q Modulation" };
    const Modulation::Mode modes[] = { Modulation::GainMode, Modulation::PitchMode, Modulation::GainMode, Modulation::PanMode };

    for (int i = 0; i < 4; ++i)
    {
        auto* chain = c.getChain (i);
        ASSERT_NE (chain, nullptr);
        EXPECT_EQ (chain->getId(), ids[i]);
        EXPECT_EQ (chain->getMode(), modes[i]);
        EXPECT_EQ (chain->getVoiceAmount(), 16);
        EXPECT_EQ (chain->getParentProcessor(), &owner);
        EXPECT_EQ (chain->getType().toString(), "ModulatorChain");
    }

    // Type 1: a voice-start chain that offers only voice-start modulators.
    EXPECT_TRUE (c[2].isVoiceStartOnly());
    EXPECT_TRUE (c.getChain (2)->isVoiceStartChain());
    EXPECT_NE (dynamic_cast<VoiceStartModulatorFactoryType*> (c.getChain (2)->getFactoryType()), nullptr);
    EXPECT_NE (dynamic_cast<ModulatorChainFactoryType*> (c.getChain (0)->getFactoryType()), nullptr);

    // Returns to the state before createChains(). This differs from the empty collection above,
    // which also has no slots but counts as finalised.
    c.clearChains();
    EXPECT_EQ (c.size(), 0);
    EXPECT_EQ (c.begin(), nullptr);
    EXPECT_FALSE (c.isFinalised());
}

TEST (ModulatorChain, EmptyOrBypassedChainGivesTheNeutralValue)
{
    for (auto mode : { Modulation::GainMode, Modulation::PitchMode, Modulation::PanMode })
    {
        SlotFixture f (mode);
        // Gain and pitch values are factors, so neutral is 1 (for pitch, 2^0). Pan values are
        // added, so neutral is 0.
        const float neutral = mode == Modulation::PanMode ? 0.0f : 1.0f;

        EXPECT_EQ (f.chain().getModulationValue (0), neutral);
        EXPECT_EQ (f.slot().startVoice (0), neutral);
        f.slot().calculateMonophonicModulationValues (0, 64);
        f.slot().calculateModulationValuesForVoice (0, 0, 64);
        // No buffer exists for an empty chain even after both calculations, so a reader has to
        // check for null and use the constant.
        EXPECT_EQ (f.slot().getVoiceValuesForReading (0), nullptr);
        EXPECT_EQ (f.slot().getMonophonicValues (0), nullptr);
        EXPECT_EQ (f.slot().getConstantValue(), neutral);

        auto* vs = f.add<SetValue> ("vs", numVoices, mode);
        vs->setIntensity (1.0f);
        // At intensity 1 a value of 0 gives gain 0, pitch 2^-1 = 0.5 and pan -1. The pitch and pan
        // results depend on these modulators being bipolar by default: unipolar they would give
        // 2^0 = 1 and 0, which are the neutral values.
        vs->setNext (0.0f);
        f.slot().startVoice (1);
        EXPECT_NE (f.chain().getModulationValue (1), neutral);

        // Voice 1 is not restarted, so the value it started with is still there; the bypass alone
        // makes the chain answer with the neutral value.
        f.chain().setBypassed (true);
        EXPECT_EQ (f.chain().getModulationValue (1), neutral);
        EXPECT_FALSE (f.slot().isActive());
    }
}

TEST (ModulatorChain, VoiceStartValuesCombinePerMode)
{
    struct Case { Modulation::Mode mode; float expected; };

    // Two modulators: values 0.25 (intensity 0.5) and 1.0 (intensity 1); the
    // second is unipolar.
    const Case cases[] = {
        { Modulation::GainMode, (0.5f * 0.25f + 0.5f) * 1.0f },
        { Modulation::PitchMode, std::pow (2.0f, (2.0f * 0.25f - 1.0f) * 0.5f + 1.0f) },
        { Modulation::PanMode, (2.0f * 0.25f - 1.0f) * 0.5f + 1.0f },
    };

    // Traced: gain is 0.5 * 0.25 + 0.5 = 0.625, times 1.0. Pitch adds in the exponent: (0.5 - 1) *
    // 0.5 = -0.25, plus 1, gives 2^0.75, about 1.68. Pan adds the same two terms directly and
    // gives 0.75.
    for (const auto& c : cases)
    {
        SlotFixture f (c.mode);
        auto* a = f.add<SetValue> ("a", numVoices, c.mode);
        auto* b = f.add<SetValue> ("b", numVoices, c.mode);
        a->setIntensity (0.5f);
        // Matters for pitch and pan only, where 0.25 becomes -0.5 before the intensity is applied.
        // The expected gain value has no bipolar term, so the flag must have no effect there.
        a->setBipolar (true);
        b->setIntensity (1.0f);
        b->setBipolar (false);
        a->setNext (0.25f);
        b->setNext (1.0f);

        EXPECT_FLOAT_EQ (f.slot().startVoice (3), c.expected) << c.mode;
        EXPECT_FLOAT_EQ (f.chain().getModulationValue (3), c.expected);
        // Starting a voice through the slot also sets its constant, so a reader gets the right
        // value before any block has been calculated.
        EXPECT_FLOAT_EQ (f.slot().getConstantValue(), c.expected);
    }
}

TEST (ModulatorChain, ChainStartVoiceIncludesVoiceStartValueOnlyInGainMode)
{
    for (auto mode : { Modulation::GainMode, Modulation::PitchMode })
    {
        SlotFixture f (mode);
        auto* vs = f.add<SetValue> ("vs", numVoices, mode);
        auto* env = f.add<Scripted> ("env", numVoices, mode);
        vs->setIntensity (1.0f);
        vs->setBipolar (false);
        vs->setNext (0.5f);
        env->setIntensity (1.0f);
        env->setBipolar (false);
        env->startValue = 1.0f;

        // Calls the chain itself, not the slot. Gain multiplies the voice-start 0.5 by the
        // envelope's 1.0. In pitch mode the result is the envelope's 2^1 = 2 alone; with the
        // voice-start part it would be 2^1.5, about 2.83.
        const float r = f.chain().startVoice (0);

        if (mode == Modulation::GainMode)
            EXPECT_FLOAT_EQ (r, 0.5f);
        else
            EXPECT_FLOAT_EQ (r, 2.0f) << "2^(envelope start) without the voice-start ratio";

        EXPECT_EQ (f.chain().getLastStartedVoice(), 0);
        EXPECT_EQ (env->getLastStartedVoice(), 0);
    }
}

TEST (ModulatorChain, ActiveListsFollowBypassAndMonophonicMode)
{
    SlotFixture f (Modulation::GainMode);
    Recorder rec;
    // Registered before the first add, so that both Added events are recorded.
    f.chain().getHandler()->addListener (&rec);

    auto* env = f.add<Scripted> ("env", numVoices, Modulation::GainMode);
    auto* tv = f.add<Stream> ("tv", Modulation::GainMode);
    auto& h = f.chain().getModulatorHandler();

    // The stream has no per-voice state and counts as a monophonic part, while the envelope starts
    // out polyphonic. Both slot flags are therefore set at the same time.
    EXPECT_TRUE (f.slot().hasPolyphonicEnvelopes());
    EXPECT_TRUE (f.slot().hasMonophonicValues());
    EXPECT_EQ (h.activeAllList.size(), 2);
    EXPECT_EQ (f.chain().getNumChildProcessors(), 2);
    EXPECT_EQ (f.chain().getChildProcessor (1), tv);
    EXPECT_EQ (f.chain().getChildProcessor (2), nullptr);
    EXPECT_DOUBLE_EQ (env->getSampleRate(), 44100.0) << "added to a prepared chain: prepared at once";

    // Monophonic: moves to the monophonic list at once.
    env->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    EXPECT_FALSE (f.slot().hasPolyphonicEnvelopes());
    EXPECT_EQ (h.activeMonophonicEnvelopes.size(), 1);

    env->setAttribute (EnvelopeModulator::Monophonic, 0.0f, juce::dontSendNotification);
    EXPECT_TRUE (f.slot().hasPolyphonicEnvelopes());
    EXPECT_EQ (h.activeMonophonicEnvelopes.size(), 0);

    env->setBypassed (true);
    // Covers both kinds of envelope. Bypassing takes the envelope out of the active lists only;
    // the list of children, and with it the child indices, stays as it was.
    EXPECT_FALSE (f.slot().hasEnvelopes());
    EXPECT_EQ (h.activeAllList.size(), 1);
    EXPECT_EQ (f.chain().getNumChildProcessors(), 2) << "a bypassed modulator stays a child";

    tv->setBypassed (true);
    EXPECT_FALSE (f.slot().isActive());

    // Lifting the bypass has to restore the same flags as at the start, the envelope as polyphonic
    // and the stream as monophonic.
    env->setBypassed (false);
    tv->setBypassed (false);
    EXPECT_TRUE (f.slot().hasPolyphonicEnvelopes());
    EXPECT_TRUE (f.slot().hasMonophonicValues());

    // The totals cover everything since the listener was added, so a further add, bypass or mode
    // switch in the steps above may change the expected numbers.
    int added = 0, bypassed = 0;

    for (auto& e : rec.events)
    {
        added += e.first == Chain::Handler::Added ? 1 : 0;
        bypassed += e.first == Chain::Handler::Bypassed ? 1 : 0;
    }

    EXPECT_EQ (added, 2);
    EXPECT_EQ (bypassed, 6);

    // Cleared so that the removal can be checked as the one and only event.
    rec.events.clear();
    f.chain().getHandler()->remove (env);
    ASSERT_EQ (rec.events.size(), 1u);
    EXPECT_EQ (rec.events[0].first, Chain::Handler::Removed);
    EXPECT_FALSE (f.slot().hasEnvelopes());
    EXPECT_EQ (f.chain().getNumChildProcessors(), 1);
    // The recorder is declared after the fixture and so is destroyed first. Without this call the
    // chain would still have it registered while the fixture is torn down.
    f.chain().getHandler()->removeListener (&rec);
}

TEST (ModulatorChain, MonophonicFromTheAudioThreadMovesTheEnvelopeOnTheMessageThread)
{
    SlotFixture f (Modulation::GainMode);
    auto* env = f.add<Scripted> ("env", numVoices, Modulation::GainMode);
    auto& h = f.chain().getModulatorHandler();

    // Retrigger is a flag the audio thread sets itself; the monophonic switch
    // rebuilds the chain's lists under the audio lock and waits.
    orva::test::callOnAudioThread (f.tc, [&]
    {
        env->setAttribute (EnvelopeModulator::Retrigger, 0.0f, juce::dontSendNotification);
        env->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    });

    // Three states are checked between the audio call and the queue: Retrigger has taken effect,
    // Monophonic reports the requested 1.0 as its attribute, yet isInMonophonicMode() and the
    // chain's lists still show the old mode. Code that needs the mode in use must not rely on the
    // attribute.
    EXPECT_FALSE (env->shouldRetrigger());
    EXPECT_FALSE (env->isInMonophonicMode());
    EXPECT_EQ (env->getAttribute (EnvelopeModulator::Monophonic), 1.0f) << "the requested value is reported at once";
    EXPECT_EQ (h.activeMonophonicEnvelopes.size(), 0);
    EXPECT_TRUE (f.slot().hasPolyphonicEnvelopes());

    // Does by hand what the message thread would do later. Mode and lists change together here, so
    // the envelope is never in the polyphonic and the monophonic list at a time the test can see.
    f.tc.getAttributeChangeQueue().applyPendingChanges();
    EXPECT_TRUE (env->isInMonophonicMode());
    EXPECT_EQ (h.activeMonophonicEnvelopes.size(), 1);
    EXPECT_FALSE (f.slot().hasPolyphonicEnvelopes());

    // The chain's own envelope attributes are no-ops: nothing to wait for.
    orva::test::callOnAudioThread (f.tc, [&] { f.chain().setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification); });
    EXPECT_FALSE (f.chain().isAttributeChangePending (EnvelopeModulator::Monophonic));
}

TEST (ModulatorChain, BypassingAnEnvelopeRequestsAllNotesOff)
{
    // Declared first so that it outlives the owner and the chain, which both hold a pointer to it.
    auto tc = std::make_unique<TestController>();
    tc->prepareToPlay (44100.0, 512);

    TestProcessor owner (tc.get(), "owner", numVoices);
    ModulatorChain chain (tc.get(), "c", numVoices, Modulation::GainMode, &owner);
    auto* env = new Scripted (tc.get(), "env", numVoices, Modulation::GainMode);
    auto* vs = new SetValue (tc.get(), "vs", numVoices, Modulation::GainMode);
    chain.getHandler()->add (env, nullptr);
    chain.getHandler()->add (vs, nullptr);

    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;

    // A request shows up only in the events of the next processed block, so each check runs one
    // block and then looks at the last one recorded. Only the first event is examined, and the
    // count is tested before it is read.
    auto nextBlockHasAllNotesOff = [&]
    {
        tc->processBlock (buffer, midi);
        const auto& b = tc->getChain().blocks.back();
        return b.numEvents > 0 && b.events[0].isAllNotesOff();
    };

    // Comes before the envelope is touched, while no request for all notes off can be pending from
    // it.
    vs->setBypassed (true);
    EXPECT_FALSE (nextBlockHasAllNotesOff()) << "a voice-start modulator stops no notes";
    env->setBypassed (true);
    EXPECT_TRUE (nextBlockHasAllNotesOff());
    // Lifting the bypass changes the set of envelopes that decide whether a voice plays, so it
    // stops the notes too, not just setting the bypass.
    env->setBypassed (false);
    EXPECT_TRUE (nextBlockHasAllNotesOff());
}

TEST (ModulatorChain, VoicePlaysWhileEveryPolyphonicEnvelopePlays)
{
    SlotFixture f (Modulation::GainMode);
    EXPECT_FALSE (f.chain().isVoicePlaying (2));

    // Without envelopes: the active-voice bit.
    f.add<SetValue> ("vs", numVoices, Modulation::GainMode);
    f.slot().startVoice (2);
    EXPECT_TRUE (f.chain().isVoicePlaying (2));
    f.slot().stopVoice (2);
    EXPECT_FALSE (f.chain().isVoicePlaying (2));

    auto* a = f.add<Scripted> ("a", numVoices, Modulation::GainMode);
    auto* b = f.add<Scripted> ("b", numVoices, Modulation::GainMode);
    // The voice has to start again: the new envelopes were added with their playing flags false,
    // and with envelopes in the chain these flags decide instead of the active-voice bit.
    f.slot().startVoice (2);
    EXPECT_TRUE (f.chain().isVoicePlaying (2));

    // Ends one envelope from outside, without stopVoice(). The other still plays, so the voice's
    // state is the AND of all polyphonic envelopes.
    b->playing[2] = false;
    EXPECT_FALSE (f.chain().isVoicePlaying (2)) << "one finished envelope ends the voice";

    f.slot().resetVoice (2);
    EXPECT_EQ (a->resets, 1);
    EXPECT_EQ (b->resets, 1);

    f.chain().setBypassed (true);
    // Sets the flags directly, since the point is the chain's answer: bypassed, it reports no
    // playing voice even while both of its envelopes do.
    a->playing[3] = b->playing[3] = true;
    EXPECT_FALSE (f.chain().isVoicePlaying (3));
}

TEST (ModulatorChain, VoiceStartChangeRampsOnlyAboveOnePercent)
{
    // The middle case changes by 0.005, which is 1 percent of 0.5 and does not count as above the
    // limit, so the new value applies from the first control value. The last case has no change at
    // all.
    struct Case { float first, second; bool ramps; };
    const Case cases[] = { { 1.0f, 0.5f, true }, { 0.5f, 0.505f, false }, { 0.2f, 0.2f, false } };

    for (const auto& c : cases)
    {
        SlotFixture f (Modulation::GainMode);
        auto* vs = f.add<SetValue> ("vs", numVoices, Modulation::GainMode);
        // Needed to get a buffer: with voice-start modulators alone the slot gives only a
        // constant. Its output of 1.0 leaves the product equal to the voice-start value.
        f.add<Scripted> ("env", numVoices, Modulation::GainMode);

        vs->setNext (c.first);
        f.slot().startVoice (1);
        // Makes the first value the one the next block has to ramp from.
        f.slot().calculateModulationValuesForVoice (1, 0, 64);

        vs->setNext (c.second);
        vs->startVoice (1);   // the voice-start value changes for the same voice index
        f.slot().calculateModulationValuesForVoice (1, 64, 64);

        // For 64 samples there are 8 control values, which is why the loop stops at 8.
        const float* v = f.slot().getVoiceValuesForWriting (64);
        ASSERT_NE (v, nullptr);

        for (int i = 0; i < 8; ++i)
        {
            // From 1.0 to 0.5 the values are 1.0 at index 0, 0.75 at index 4 and 0.5625 at index
            // 7. The target itself is not reached within this block.
            const float want = c.ramps ? c.first + (float) i * (c.second - c.first) / 8.0f : c.second;
            EXPECT_NEAR (v[i], want, 1e-6f) << i;
        }

        // The constant already holds the new value, even while the buffer is still ramping towards
        // it.
        EXPECT_FLOAT_EQ (f.slot().getConstantValue(), c.second);
    }
}

TEST (ModulatorChain, OnlyVoiceStartModulatorsGiveAConstant)
{
    SlotFixture f (Modulation::GainMode);
    auto* vs = f.add<SetValue> ("vs", numVoices, Modulation::GainMode);
    vs->setNext (0.25f);
    f.slot().startVoice (0);
    f.slot().calculateModulationValuesForVoice (0, 0, 64);
    // Nothing varies within the block, so no buffer is filled, and any sample position, such as 17
    // below, reads the constant.
    EXPECT_EQ (f.slot().getVoiceValuesForReading (0), nullptr);
    EXPECT_FLOAT_EQ (f.slot().getConstantValue(), 0.25f);
    EXPECT_FLOAT_EQ (f.slot().getModulationValueAt (17), 0.25f);
}

TEST (ModulatorChain, VoiceAndMonophonicPartsCombine)
{
    struct Case { Modulation::Mode mode; float env, stream, expected; };
    // Gain multiplies the parts, 0.5 * 0.5. In pan mode the envelope gives (2 * 1 - 1) * 0.5 = 0.5
    // and the stream (2 * 0.5 - 1) * 1 = 0, and the two are added.
    const Case cases[] = {
        { Modulation::GainMode, 0.5f, 0.5f, 0.25f },
        { Modulation::PanMode, 1.0f, 0.5f, 0.5f + 0.0f },  // bipolar: env +1 * I(0.5), stream 0
    };

    for (const auto& c : cases)
    {
        SlotFixture f (c.mode);
        auto* env = f.add<Scripted> ("env", numVoices, c.mode);
        auto* tv = f.add<Stream> ("tv", c.mode);
        env->values[0] = c.env;
        tv->value = c.stream;

        if (c.mode == Modulation::PanMode)
        {
            env->setIntensity (0.5f);
            tv->setIntensity (1.0f);
        }

        tv->prepareToPlay (44100.0, 512);
        // Stops the intensity ramp, so that the stream applies its full intensity from the first
        // control value. A running ramp would mix into the expected numbers.
        tv->getIntensitySmoother().setStill();

        f.slot().startVoice (0);
        // Has to come before the calculation for the voice, which combines the voice's envelope
        // with the monophonic values already in place for this range.
        f.slot().calculateMonophonicModulationValues (0, 64);
        EXPECT_NE (f.slot().getMonophonicValues (0), nullptr);
        f.slot().calculateModulationValuesForVoice (0, 0, 64);

        const float* v = f.slot().getVoiceValuesForWriting (0);
        ASSERT_NE (v, nullptr);
        EXPECT_FLOAT_EQ (v[0], c.expected) << c.mode;
        EXPECT_FLOAT_EQ (v[7], c.expected);

        // Without the voice-independent part.
        f.slot().setIncludeMonophonicValues (false);
        f.slot().calculateModulationValuesForVoice (0, 0, 64);
        v = f.slot().getVoiceValuesForWriting (0);
        ASSERT_NE (v, nullptr);
        EXPECT_FLOAT_EQ (v[0], c.mode == Modulation::GainMode ? 0.5f : 0.5f);
    }
}

TEST (ModulatorChain, MonophonicValuesReachVoicesWithoutAPerVoicePart)
{
    SlotFixture f (Modulation::GainMode);
    auto* tv = f.add<Stream> ("tv", Modulation::GainMode);
    tv->value = 0.5f;
    tv->getIntensitySmoother().setStill();

    f.slot().calculateMonophonicModulationValues (0, 64);
    f.slot().calculateModulationValuesForVoice (0, 0, 64);
    // No copy is made when a voice adds nothing of its own. Writing through this pointer would
    // therefore change the values that every other voice reads.
    EXPECT_EQ (f.slot().getVoiceValuesForWriting (0), f.slot().getMonophonicValues (0)) << "the monophonic buffer itself";

    // With the direct use switched off, the voice gets the same values in a buffer of its own,
    // which can be changed without touching the shared one.
    f.slot().setUseMonophonicBufferDirectly (false);
    f.slot().calculateModulationValuesForVoice (0, 0, 64);
    const float* v = f.slot().getVoiceValuesForWriting (0);
    ASSERT_NE (v, nullptr);
    EXPECT_NE (v, f.slot().getMonophonicValues (0));
    EXPECT_FLOAT_EQ (v[3], 0.5f);
}

TEST (ModulatorChain, ExpansionRampsFromTheStartValueAndSkipsFlatBlocks)
{
    SlotFixture f (Modulation::GainMode);
    auto* env = f.add<Scripted> ("env", numVoices, Modulation::GainMode);
    // A start value that differs from the first control value is what produces a ramp at the
    // beginning of the note.
    env->startValue = 0.0f;
    env->values[0] = 1.0f;
    f.slot().setExpandVoiceValues (true);

    f.slot().startVoice (0);
    // The value returned at voice start is kept per voice as the point from which its next
    // expansion begins.
    EXPECT_FLOAT_EQ (f.slot().getExpansionStartValue (0), 0.0f);

    // First block: control values 1.0 after a start at 0.0: the first 8 samples ramp up.
    f.slot().calculateModulationValuesForVoice (0, 64, 32);
    f.slot().expandModulationValues (0, 64, 32);
    const float* a = f.slot().getVoiceValuesForReading (64);
    ASSERT_NE (a, nullptr);

    // Each control value is reached over 8 samples from the one before: from 0 to 1 in steps of 1
    // / 8, so a[7] is 0.875 and a[8] is the first sample at 1.0. The other three control values
    // are 1.0 as well and stay flat.
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ (a[k], (float) k * 0.125f);

    for (int k = 8; k < 32; ++k)
        EXPECT_FLOAT_EQ (a[k], 1.0f);

    // Second block: flat at the previous value: nothing expanded, the constant holds it.
    f.slot().calculateModulationValuesForVoice (0, 96, 32);
    f.slot().expandModulationValues (0, 96, 32);
    // The reader sees null because the four control values all equal the carried value of 1.0.
    // Callers have to ask for the buffer again after expanding, as it may be gone.
    EXPECT_EQ (f.slot().getVoiceValuesForReading (96), nullptr);
    EXPECT_FLOAT_EQ (f.slot().getConstantValue(), 1.0f);

    // A falling block: linear ramps between the control values.
    env->values[0] = 0.5f;
    // The skipped block still carried 1.0 forward, so the ramp begins there: b[4] = 1.0 - 4 * 0.5
    // / 8 = 0.75. The second of the two control values is 0.5 again, and the rest stays flat.
    f.slot().calculateModulationValuesForVoice (0, 128, 16);
    f.slot().expandModulationValues (0, 128, 16);
    const float* b = f.slot().getVoiceValuesForReading (128);
    ASSERT_NE (b, nullptr);
    EXPECT_FLOAT_EQ (b[0], 1.0f);
    EXPECT_FLOAT_EQ (b[4], 0.75f);
    EXPECT_FLOAT_EQ (b[8], 0.5f);
    EXPECT_FLOAT_EQ (b[15], 0.5f);
}

TEST (ModulatorChain, ExpandingInPlaceKeepsEveryControlValue)
{
    // Control values at S / 8 and audio values at S overlap: a start of 8
    // writes over the control values while it expands.
    std::vector<float> buffer (64, -1.0f);
    const int start = 8, n = 32;

    // Puts 1, 2, 3 and 4 at indices 1 to 4, one for every 8 samples of the block.
    for (int i = 0; i < n / 8; ++i)
        buffer[(size_t) (start / 8 + i)] = (float) (i + 1);

    // Goes in as the value to ramp from and comes back as the last control value, here 4, where
    // the next block has to continue.
    float previous = 0.0f;
    ASSERT_TRUE (ModulationChainSlot::expand (buffer.data(), start, n, previous));
    EXPECT_FLOAT_EQ (previous, 4.0f);

    // Every ramp climbs by 1 over 8 samples, so the whole block is one line: sample 8 holds 0,
    // sample 16 holds 1 and the last one, sample 39, holds 3.875.
    for (int i = 0; i < n; ++i)
        EXPECT_FLOAT_EQ (buffer[(size_t) (start + i)], (float) i * 0.125f) << i;

    // Flat and the previous value within: skipped.
    std::vector<float> flat (64, 0.5f);
    previous = 0.5f;
    // False tells the caller that the buffer holds no expanded audio and that the constant is to
    // be used instead.
    EXPECT_FALSE (ModulationChainSlot::expand (flat.data(), 0, 32, previous));

    // Flat but the previous value outside: expanded.
    previous = 0.2f;
    // The ramp from 0.2 to 0.5 begins at the previous value, so the first sample is 0.2 and not
    // 0.5. With a start of 0 that sample lies on the first control value, which has to be read
    // before it is overwritten.
    EXPECT_TRUE (ModulationChainSlot::expand (flat.data(), 0, 32, previous));
    EXPECT_FLOAT_EQ (flat[0], 0.2f);
}

TEST (ModulatorChain, MonophonicExpansionFillsFlatBlocks)
{
    SlotFixture f (Modulation::GainMode);
    auto* tv = f.add<Stream> ("tv", Modulation::GainMode);
    tv->getIntensitySmoother().setStill();
    tv->value = 0.5f;

    // The monophonic path works without any started voice.
    f.slot().calculateMonophonicModulationValues (0, 64);
    f.slot().expandMonophonicValues (0, 64);   // from the neutral 1.0: a ramp
    const float* m = f.slot().getMonophonicValues (0);
    EXPECT_FLOAT_EQ (m[0], 1.0f);
    // The ramp covers the first 8 samples only, so index 8 is the first one at the target.
    EXPECT_FLOAT_EQ (m[8], 0.5f);
    EXPECT_FLOAT_EQ (m[63], 0.5f);

    f.slot().calculateMonophonicModulationValues (64, 64);
    f.slot().expandMonophonicValues (64, 64);
    // This block is flat at the carried 0.5. A voice expansion would skip it and leave null, but
    // here all 64 samples are written, so readers of the monophonic buffer need no constant to
    // fall back on.
    m = f.slot().getMonophonicValues (64);

    for (int i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ (m[i], 0.5f);
}

TEST (ModulatorChain, PanDisplayValueIsMappedToZeroOne)
{
    SlotFixture f (Modulation::PanMode);
    auto* env = f.add<Scripted> ("env", numVoices, Modulation::PanMode);
    env->values[2] = 0.0f;   // bipolar: -1

    f.slot().startVoice (2);
    f.slot().calculateModulationValuesForVoice (2, 0, 64);
    // The display value is (value + 1) / 2, which turns -1 into 0 here and +1 into 1 below.
    EXPECT_FLOAT_EQ (f.chain().getOutputValue(), 0.0f);

    env->values[2] = 1.0f;
    // The same voice is calculated again without a restart, so the display value follows each
    // calculation, not just the voice start.
    f.slot().calculateModulationValuesForVoice (2, 0, 64);
    EXPECT_FLOAT_EQ (f.chain().getOutputValue(), 1.0f);
}

TEST (ModulatorChain, EventsReachActiveModulatorsAndAllNotesOffStopsVoices)
{
    SlotFixture f (Modulation::GainMode);
    auto* vs = f.add<SetValue> ("vs", numVoices, Modulation::GainMode);
    auto* env = f.add<Scripted> ("env", numVoices, Modulation::GainMode);

    // Written directly, not through setNext() as in the other tests; the note-on passes through
    // the slot before the voice starts. The result stays 0.3 because the envelope's start value is
    // 1.0.
    vs->next = 0.3f;
    f.slot().handleOrvaEvent (OrvaEvent (OrvaEvent::Type::NoteOn, 60, 100, 1));
    EXPECT_FLOAT_EQ (f.slot().startVoice (4), 0.3f);
    EXPECT_TRUE (env->playing[4]);

    // The test never calls stopVoice() here, so the cleared flag shows that the event itself ended
    // voice 4 in the envelope.
    f.slot().handleOrvaEvent (OrvaEvent (OrvaEvent::Type::AllNotesOff, 0, 0, 1));
    EXPECT_FALSE (env->playing[4]);
}

TEST (ModulatorChain, StateKeepsIntensityAndChildren)
{
    TestController tc;
    TestProcessor owner (&tc, "owner", numVoices);
    ModulatorChain chain (&tc, "GainModulation", numVoices, Modulation::GainMode, &owner);

    auto* factory = chain.getFactoryType();
    // Looks the type up by name in the chain's own factory; the index is checked for being
    // negative before it is used to create the modulator.
    const int simpleIndex = factory->getProcessorTypeIndex ("SimpleEnvelope");
    ASSERT_GE (simpleIndex, 0);
    auto* env = factory->createProcessor (simpleIndex, "DefaultEnvelope");
    ASSERT_NE (dynamic_cast<SimpleEnvelope*> (env), nullptr);
    // Set on the child before it is added, so the value has to survive both the add and the round
    // trip through the state.
    env->setAttribute (SimpleEnvelope::Release, 123.0f, juce::dontSendNotification);
    chain.getHandler()->add (env, nullptr);
    chain.setIntensity (0.5f);

    const auto state = chain.exportAsValueTree();
    EXPECT_EQ ((float) state.getProperty ("Intensity"), 0.5f);
    // The chain takes the envelope attributes but ignores them, so they have no place in its saved
    // state.
    EXPECT_FALSE (state.hasProperty ("Monophonic"));

    // A second chain that starts without children, so whatever is found in it afterwards was
    // rebuilt from the state.
    ModulatorChain restored (&tc, "GainModulation", numVoices, Modulation::GainMode, &owner);
    restored.restoreFromValueTree (state);
    EXPECT_EQ (restored.getIntensity(), 0.5f);
    // Asserted, because the lines below read child 0 and would make no sense without it.
    ASSERT_EQ (restored.getNumChildProcessors(), 1);

    auto* copy = dynamic_cast<SimpleEnvelope*> (restored.getChildProcessor (0));
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->getId(), "DefaultEnvelope");
    EXPECT_EQ (copy->getAttribute (SimpleEnvelope::Release), 123.0f);
    // Restored children have to enter the active lists too. A chain that only listed them as
    // children would look right but modulate nothing.
    EXPECT_TRUE (restored.hasActivePolyEnvelopes());
}

//==============================================================================
// A voice loop asks the chain's voice-independent questions once
// (prepareVoiceLoop) and must give every voice what the calculation per
// voice gives. Two slots built alike are played alike, one each way, and
// compared bit for bit after every voice of every block.
namespace {

// The rows of the case table fill this by position, and most leave out shortBlocks. A new field
// therefore belongs at the end with a default, or every row has to change.
struct LoopCase
{
    const char* name;
    Modulation::Mode mode;
    int numEnvelopes;        // alternately simple (3 ms attack) and AHDSR (sustain -6 dB, at half intensity)
    bool voiceStart;         // a voice-start modulator beside them
    bool stream;             // a time-variant modulator beside them
    bool bypassed;           // the chain bypassed
    int blockSize;
    int intensityBlock;      // block at which the first envelope's intensity changes (ramped), or -1
    bool shortBlocks = false;  // every fifth block is 4 samples long
};

// Both slots pass through the same setup loop, so they can differ only in how the test plays them.
// Any setup added for one twin alone would make the comparison meaningless.
struct LoopTwin
{
    explicit LoopTwin (const LoopCase& c) : perVoice (c.mode), inLoop (c.mode)
    {
        for (auto* f : { &perVoice, &inLoop })
        {
            for (int i = 0; i < c.numEnvelopes; ++i)
            {
                // The index decides the type: with five envelopes, 0, 2 and 4 are simple and 1 and
                // 3 are AHDSR at half intensity.
                if (i % 2 == 0)
                {
                    auto* e = f->add<SimpleEnvelope> ("env" + juce::String (i), numVoices, c.mode);
                    e->setAttribute (SimpleEnvelope::Attack, 3.0f, juce::dontSendNotification);
                }
                else
                {
                    auto* e = f->add<AhdsrEnvelope> ("env" + juce::String (i), numVoices, c.mode);
                    e->setAttribute (AhdsrEnvelope::Attack, 3.0f, juce::dontSendNotification);
                    e->setAttribute (AhdsrEnvelope::Decay, 5.0f, juce::dontSendNotification);
                    e->setAttribute (AhdsrEnvelope::Sustain, -6.0f, juce::dontSendNotification);
                    e->setIntensity (0.5f);
                }
            }

            if (c.voiceStart)
                f->add<SetValue> ("vs", numVoices, c.mode)->setNext (0.75f);

            if (c.stream)
                f->add<Stream> ("tv", c.mode)->value = 0.5f;

            f->chain().setBypassed (c.bypassed, juce::dontSendNotification);
            f->slot().setExpandVoiceValues (true);
            // Prepares again now that all modulators and their settings are in place. The
            // smoothers are set after this, so that preparing cannot undo them.
            f->slot().prepareToPlay (44100.0, 512);

            for (int i = 0; i < f->chain().getHandler()->getNumProcessors(); ++i)
                if (auto* m = dynamic_cast<Modulation*> (f->chain().getHandler()->getProcessor (i)))
                {
                    // no ramp from the start; a later change ramps over 20 control values
                    m->getIntensitySmoother().setStill();
                    // 20 control values are 160 samples, so an intensity change is spread over
                    // five blocks of 32. This gives the comparison several ramping blocks,
                    // followed by settled ones.
                    m->getIntensitySmoother().stepsToTarget = 20;
                }
        }
    }

    SlotFixture perVoice, inLoop;
};

/** What a calculation leaves for its voice, as the voice reads it. */
std::vector<float> readVoice (ModulationChainSlot& slot, int voice, int start, int n)
{
    // Holds 4 items for a constant block and 4 + n for one with a buffer, so twins that disagree
    // on this differ in length before any value is compared. The first item flags the null buffer;
    // the pointers themselves belong to different slots and are not compared.
    std::vector<float> out;
    const float* values = slot.getVoiceValuesForReading (start);
    out.push_back (values == nullptr ? 1.0f : 0.0f);
    out.push_back (slot.getConstantValue());
    out.push_back (slot.getExpansionStartValue (voice));
    out.push_back (slot.getChain()->getOutputValue());

    if (values != nullptr)
        out.insert (out.end(), values, values + n);

    return out;
}

} // namespace

TEST (ModulatorChain, AVoiceLoopGivesEveryVoiceWhatTheCalculationPerVoiceGives)
{
    const LoopCase cases[] = {
        { "one envelope", Modulation::GainMode, 1, false, false, false, 32, -1 },
        { "one envelope, blocks of 8", Modulation::GainMode, 1, false, false, false, 8, -1 },
        { "blocks of 4: never steady", Modulation::GainMode, 1, false, false, false, 4, -1 },
        { "two envelopes, one at half intensity", Modulation::GainMode, 2, false, false, false, 32, -1 },
        { "envelope and voice start", Modulation::GainMode, 1, true, false, false, 32, -1 },
        { "intensity ramp while held", Modulation::GainMode, 2, false, false, false, 32, 40 },
        { "blocks of 4 between", Modulation::GainMode, 2, false, false, false, 32, -1, true },
        { "with a time-variant part", Modulation::GainMode, 1, false, true, false, 32, -1 },
        { "five envelopes", Modulation::GainMode, 5, false, false, false, 32, -1 },
        { "pitch mode", Modulation::PitchMode, 1, false, false, false, 32, -1 },
        { "bypassed", Modulation::GainMode, 1, false, false, true, 32, -1 },
        { "empty", Modulation::GainMode, 0, false, false, false, 32, -1 },
        { "voice start only", Modulation::GainMode, 0, true, false, false, 32, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoopTwin twin (c);
        const int numBlocks = 120;
        int compared = 0, steadyVoices = 0;

        for (int b = 0; b < numBlocks; ++b)
        {
            // Cycles through four positions, for example 0, 32, 64 and 96, so the furthest block
            // ends at sample 128, well within the prepared 512.
            const int start = (b % 4) * c.blockSize;
            // Applies to blocks 3, 8, 13 and so on. Four samples are fewer than one control value
            // covers, which puts an odd block between the regular ones. The start positions do not
            // depend on it.
            const int blockSize = c.shortBlocks && b % 5 == 3 ? 4 : c.blockSize;

            for (auto* f : { &twin.perVoice, &twin.inLoop })
            {
                // Voices start at different blocks, one is released and one is reset on the way.
                for (int v = 0; v < 4; ++v)
                    if (b == v * 7)
                        f->slot().startVoice (v);

                if (b == 60)
                    f->slot().stopVoice (1);

                if (b == 70)
                    f->slot().resetVoice (2);

                // The -1 of the other cases never equals a block index, so they keep their
                // intensity throughout.
                if (b == c.intensityBlock)
                    if (auto* e = dynamic_cast<Modulation*> (f->chain().getHandler()->getProcessor (0)))
                        e->setIntensity (0.25f);

                f->slot().calculateMonophonicModulationValues (start, blockSize);
            }

            // Runs once per block, after the starts, stops, intensity changes and monophonic
            // values, because its answers are used for all four voices that follow. Anything
            // changed after it would not be seen by the loop.
            twin.inLoop.slot().prepareVoiceLoop (blockSize);

            for (int v = 0; v < 4; ++v)
            {
                // Skips voices that have not started yet. Voices that were stopped or reset are
                // still calculated and compared.
                if (b < v * 7)
                    continue;

                auto& a = twin.perVoice.slot();
                auto& l = twin.inLoop.slot();
                a.calculateModulationValuesForVoice (v, start, blockSize);
                l.calculateModulationValuesInLoop (v, start, blockSize);

                // Null means that the block is constant and there is nothing to expand. Expanding
                // may itself end with null for a flat block, which readVoice() then records.
                for (auto* s : { &a, &l })
                    if (s->shouldExpandVoiceValues() && s->getVoiceValuesForReading (0) != nullptr)
                        s->expandModulationValues (v, start, blockSize);

                // Taken once per voice and block on each side, so both slots see the same sequence
                // of calls. Counting one side is enough, since the other has to agree.
                const bool steady = a.takeSteadyVoice (v);
                EXPECT_EQ (steady, l.takeSteadyVoice (v)) << "block " << b << " voice " << v;
                steadyVoices += steady ? 1 : 0;

                const auto x = readVoice (a, v, start, blockSize);
                const auto y = readVoice (l, v, start, blockSize);
                ASSERT_EQ (x.size(), y.size()) << "block " << b << " voice " << v;

                for (size_t i = 0; i < x.size(); ++i)
                    EXPECT_EQ (x[i], y[i]) << "block " << b << " voice " << v << " item " << i;

                EXPECT_EQ (a.getChain()->isVoicePlaying (v), l.getChain()->isVoicePlaying (v));
                ++compared;
            }
        }

        // Guards against a loop that skips too much: the four voices are compared 120 + 113 + 106
        // + 99 = 438 times per case.
        EXPECT_GT (compared, 300);

        // The cases that can hold steady do so for most of their blocks.
        const bool canHold = c.mode == Modulation::GainMode && c.numEnvelopes > 0 && ! c.stream && ! c.bypassed && c.blockSize >= 8;
        // Tests both directions: cases that can hold must be steady more than 100 times, and the
        // others at most 100 times. The case with short blocks in between counts as one that can
        // hold, because its regular block size is 32.
        EXPECT_EQ (steadyVoices > 100, canHold) << steadyVoices;
    }
}
