/*
 * Checks SimpleEnvelope on its own and then inside a gain chain slot. On its own it is mostly
 * driven by a fixture that sends the note event, starts or stops the voice and reads control
 * values in pieces, each going on where the last one ended. At 44100 Hz there is one control value
 * per eight samples, so a time of t ms takes t * 5.5125 steps, and the expected lengths follow
 * from that. The slot tests expand the values to samples and look at the resulting gain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/modules/modulators/SimpleEnvelope.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/TestModulators.h"

using namespace orva;
using orva::test::TestController;
using orva::test::TestProcessor;

namespace {

constexpr int numVoices = 4;

OrvaEvent envelopeNoteOn (int note) { return OrvaEvent (OrvaEvent::Type::NoteOn, (uint8_t) note, 100, 1); }
OrvaEvent envelopeNoteOff (int note) { return OrvaEvent (OrvaEvent::Type::NoteOff, (uint8_t) note, 0, 1); }

/** Drives one envelope the way its chain does. */
struct EnvelopeFixture
{
    EnvelopeFixture() : env (&tc, "DefaultEnvelope", numVoices, Modulation::GainMode)
    {
        env.prepareToPlay (44100.0, 512);
    }

    /** n control values of the voice (the monophonic state in monophonic mode). */
    std::vector<float> run (int voice, int n)
    {
        // The -1 lies outside the envelope's 0 to 1, so a value that was not written can't pass
        // for 0.0 or 1.0.
        std::vector<float> values ((size_t) n, -1.0f);
        // Voice and buffer have to be set before computeBlock(), which is told neither. The voice
        // is deselected afterwards, so no later call works on a leftover one.
        env.setCurrentVoice (voice);
        env.setValueBuffer (values.data(), n);
        env.computeBlock (0, n);
        env.setCurrentVoice (-1);
        return values;
    }

    /** How many values until the first 1.0 (-1 when never). */
    int valuesToFull (int voice, int limit = 2000)
    {
        // Renders the full limit even when 1.0 comes early, so the envelope has moved on by limit
        // values on return. Some tests call this just to bring a voice to its hold.
        const auto v = run (voice, limit);

        for (int i = 0; i < limit; ++i)
            if (v[(size_t) i] == 1.0f)
                return i + 1;

        return -1;
    }

    /** How many values until the first 0.0 (-1 when never). */
    int valuesToSilence (int voice, int limit = 4000)
    {
        const auto v = run (voice, limit);

        for (int i = 0; i < limit; ++i)
            if (v[(size_t) i] == 0.0f)
                return i + 1;

        return -1;
    }

    void press (int note, int voice)
    {
        // The envelope hears of the key before the voice starts, the same order as in the slot
        // tests. In monophonic mode the held keys decide whether stopping a voice begins the
        // release.
        env.handleOrvaEvent (envelopeNoteOn (note));
        lastStart = env.startVoice (voice);
    }

    void release (int note, int voice)
    {
        // This only begins the release; the level falls as run() computes further values.
        env.handleOrvaEvent (envelopeNoteOff (note));
        env.stopVoice (voice);
    }

    // Declared before env, whose constructor takes its address, and so destroyed after it.
    TestController tc;
    SimpleEnvelope env;
    float lastStart = -1.0f;
};

} // namespace

//==============================================================================
TEST (SimpleEnvelope, IdentityAttributesAndDefaults)
{
    TestController tc;
    SimpleEnvelope env (&tc, "e", numVoices, Modulation::GainMode);

    EXPECT_EQ (env.getType().toString(), "SimpleEnvelope");
    EXPECT_EQ (env.getName(), "Simple Envelope");
    EXPECT_EQ (env.getDescription(), "The most simple envelope (only attack and release).");
    const char* ids[] = { "Monophonic", "Retrigger", "Attack", "Release", "LinearMode" };
    ASSERT_EQ (env.getNumParameters(), 5);

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (env.getIdentifierForParameterIndex (i).toString(), ids[i]);

    struct Case { int index; float value, def; };
    // Index 5 lies past the last attribute and reads -1 both as value and as default.
    const Case cases[] = { { 0, 0.0f, 0.0f }, { 1, 1.0f, 1.0f }, { 2, 5.0f, 5.0f }, { 3, 10.0f, 10.0f }, { 4, 1.0f, 1.0f }, { 5, -1.0f, -1.0f } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (env.getAttribute (c.index), c.value) << c.index;
        EXPECT_EQ (env.getDefaultValue (c.index), c.def) << c.index;
    }

    // The attack time chain is the only child, for any index.
    EXPECT_EQ (env.getNumChildProcessors(), 1);
    EXPECT_EQ (env.getNumInternalChains(), 1);
    EXPECT_EQ (env.getChildProcessor (0), env.getAttackChain());
    EXPECT_EQ (env.getChildProcessor (5), env.getAttackChain());
    EXPECT_EQ (env.getAttackChain()->getId(), "Attack Time Modulation");
    EXPECT_TRUE (env.getAttackChain()->isVoiceStartChain());
    EXPECT_EQ (env.getAttackChain()->getColour(), juce::Colour (0xFFFF0000));

    env.setAttribute (SimpleEnvelope::Release, -50.0f, juce::dontSendNotification);
    EXPECT_EQ (env.getAttribute (SimpleEnvelope::Release), 0.0f) << "negative times are 0";
}

TEST (SimpleEnvelope, LinearAttackSustainAndRelease)
{
    EnvelopeFixture f;
    EXPECT_FALSE (f.env.isVoicePlaying (0));

    f.press (60, 0);
    EXPECT_EQ (f.lastStart, 0.0f);
    EXPECT_TRUE (f.env.isVoicePlaying (0));

    // 5 ms at 5512.5 values per second: 27.6 steps, so 1.0 at the 28th value.
    EXPECT_EQ (f.valuesToFull (0, 40), 28);

    // The count above used up all 40 values, not just 28, so these are values 41 to 56 of the
    // voice.
    for (auto v : f.run (0, 16))
        EXPECT_EQ (v, 1.0f);

    // Release 10 ms: 55.1 steps.
    f.release (60, 0);
    // From 1.0 the level drops by 1 / 55.125 per value: 55 steps leave about 0.002, and the 56th
    // ends at exactly 0.0.
    EXPECT_EQ (f.valuesToSilence (0), 56);
    EXPECT_FALSE (f.env.isVoicePlaying (0));

    for (auto v : f.run (0, 8))
        EXPECT_EQ (v, 0.0f);
}

// Without an attack time startVoice() itself has to return 1.0, in linear and exponential mode
// alike, so the voice does not begin with a value of 0.
TEST (SimpleEnvelope, ZeroAttackStartsAtFullValue)
{
    for (const float linear : { 1.0f, 0.0f })
    {
        EnvelopeFixture f;
        f.env.setAttribute (SimpleEnvelope::LinearMode, linear, juce::dontSendNotification);
        f.env.setAttribute (SimpleEnvelope::Attack, 0.0f, juce::dontSendNotification);
        f.press (60, 1);
        EXPECT_EQ (f.lastStart, 1.0f);
        EXPECT_EQ (f.run (1, 1)[0], 1.0f);

        f.env.setAttribute (SimpleEnvelope::Release, 0.0f, juce::dontSendNotification);
        f.release (60, 1);
        EXPECT_EQ (f.run (1, 1)[0], 0.0f) << "a release of 0 ends in one step";
        EXPECT_FALSE (f.env.isVoicePlaying (1));
    }
}

TEST (SimpleEnvelope, RestoredExponentialReleaseEnds)
{
    EnvelopeFixture f;

    auto state = f.env.exportAsValueTree();
    EXPECT_EQ ((float) state.getProperty ("Attack"), 5.0f);
    EXPECT_EQ ((float) state.getProperty ("LinearMode"), 1.0f);
    state.setProperty ("LinearMode", 0.0f, nullptr);
    state.setProperty ("Release", 200.0f, nullptr);

    SimpleEnvelope restored (&f.tc, "DefaultEnvelope", numVoices, Modulation::GainMode);
    restored.restoreFromValueTree (state);
    restored.prepareToPlay (44100.0, 512);
    EXPECT_EQ (restored.getAttribute (SimpleEnvelope::LinearMode), 0.0f);
    EXPECT_EQ (restored.getAttribute (SimpleEnvelope::Release), 200.0f);

    // No note event is sent: a polyphonic voice runs from startVoice() alone.
    restored.startVoice (0);
    std::vector<float> values (2000);
    restored.setCurrentVoice (0);
    restored.setValueBuffer (values.data(), 2000);
    restored.computeBlock (0, 200);
    EXPECT_EQ (values[199], 1.0f);

    // Exponential attack: a curve that aims at 1.3, so it rises fastest at the start.
    EXPECT_GT (values[1] - values[0], values[10] - values[9]);

    // The voice is still selected and the buffer still set, so the second block overwrites the
    // values from index 0 on, and the index found below counts from the start of the release.
    restored.stopVoice (0);
    restored.computeBlock (0, 2000);
    restored.setCurrentVoice (-1);

    // 200 ms are 1102.5 values; the curve aims below zero and ends at 0.0001.
    int end = -1;

    for (int i = 0; i < 2000 && end < 0; ++i)
        if (values[(size_t) i] == 0.0f)
            end = i;

    EXPECT_GT (end, 1000);
    EXPECT_LT (end, 1200);
    EXPECT_FALSE (restored.isVoicePlaying (0));

    // Missing keys restore 0 ms and linear mode.
    juce::ValueTree bare ("Processor");
    // This tree holds only type and id. The envelope is in exponential mode with a release of 200
    // ms at this point, so the values below come from the fallbacks and not from what it held.
    // Retrigger falls back to 0, although a new envelope has 1.
    bare.setProperty ("Type", "SimpleEnvelope", nullptr);
    bare.setProperty ("ID", "DefaultEnvelope", nullptr);
    restored.restoreFromValueTree (bare);
    EXPECT_EQ (restored.getAttribute (SimpleEnvelope::Attack), 0.0f);
    EXPECT_EQ (restored.getAttribute (SimpleEnvelope::Release), 0.0f);
    EXPECT_EQ (restored.getAttribute (SimpleEnvelope::LinearMode), 1.0f);
    EXPECT_EQ (restored.getAttribute (EnvelopeModulator::Retrigger), 0.0f);
}

TEST (SimpleEnvelope, PolyphonicRestartResetsAReleasingVoice)
{
    EnvelopeFixture f;
    f.press (60, 2);
    f.valuesToFull (2);
    f.release (60, 2);
    // Ten of 55.125 steps down leave about 0.82, a level the restart has to discard.
    const auto releasing = f.run (2, 10);
    EXPECT_LT (releasing[9], 1.0f);
    EXPECT_GT (releasing[9], 0.0f);

    f.press (62, 2);
    // 27.5625 is the step count of a 5 ms attack, so the first value from 0 is about 0.036. Going
    // on from 0.82 would give about 0.85 and fail.
    EXPECT_NEAR (f.run (2, 1)[0], 1.0f / 27.5625f, 1e-4f) << "restarted from 0";

    f.env.reset (2);
    EXPECT_FALSE (f.env.isVoicePlaying (2));
}

// In monophonic mode the voices share one state: reading through voice 0 or voice 1 carries on the
// same curve, so a key can be pressed on one and read on the other.
TEST (SimpleEnvelope, MonophonicLegatoAndRetrigger)
{
    // Retrigger off: a second key keeps the envelope where it is.
    {
        EnvelopeFixture f;
        f.env.setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
        f.env.setAttribute (EnvelopeModulator::Retrigger, 0.0f, juce::dontSendNotification);
        EXPECT_TRUE (f.env.isVoicePlaying (3)) << "always playing when monophonic";

        f.press (60, 0);
        const auto first = f.run (0, 10);
        f.press (64, 1);
        EXPECT_FLOAT_EQ (f.lastStart, first[9]) << "the current value, nothing restarted";
        EXPECT_GT (f.run (1, 1)[0], first[9]);

        // Releasing one of two keys keeps the envelope; the last one releases it.
        f.valuesToFull (0);
        // Two note-ons came in and this note-off leaves one key held, so stopVoice() for voice 0
        // does not start the release.
        f.release (60, 0);
        EXPECT_EQ (f.run (0, 4)[3], 1.0f);
        f.release (64, 1);
        EXPECT_LT (f.run (0, 4)[3], 1.0f);
        EXPECT_GT (f.valuesToSilence (0), 0);
    }

    // Retrigger on: every key restarts the attack from the current value.
    {
        EnvelopeFixture f;
        f.env.setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);

        f.press (60, 0);
        const float reached = f.run (0, 10)[9];
        f.press (64, 1);
        const float next = f.run (1, 1)[0];
        // Ten steps reach about 0.363 and one more gives about 0.399; a start from 0 would give
        // 0.036.
        EXPECT_NEAR (next, reached + 1.0f / 27.5625f, 1e-5f) << "from the current value, not from 0";
    }
}

TEST (SimpleEnvelope, AttackChainScalesTheAttack)
{
    EnvelopeFixture f;
    // Added before the press, because the chain is read when the voice starts. The 0.5 scales the
    // attack from 5 ms to 2.5 ms.
    f.env.getAttackChain()->getHandler()->add (test::makeFixedVoiceStart (&f.tc, numVoices, 0.5f), nullptr);
    EXPECT_TRUE (f.env.getAttackChain()->hasActiveVoiceStartMods());

    f.press (60, 0);
    EXPECT_EQ (f.valuesToFull (0, 40), 14) << "2.5 ms: 13.8 steps";

    // Playing voices keep their attack rate when the mode changes; the release follows.
    f.env.setAttribute (SimpleEnvelope::LinearMode, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (f.env.getAttribute (SimpleEnvelope::LinearMode), 0.0f);
}

TEST (SimpleEnvelope, DrivesAGainChainSlot)
{
    TestController tc;
    TestProcessor owner (&tc, "owner", numVoices);
    ModulatorChainCollection chains;
    chains.addChainDescription ({ &owner, "GainModulation", 0, Modulation::GainMode });
    chains.createChains();
    auto& slot = chains[0];

    auto* factory = slot.getChain()->getFactoryType();
    // Looked up by type name, so the test doesn't depend on the position in the factory. The
    // envelope goes in before prepareToPlay(), so that the call reaches it too.
    slot.getChain()->getHandler()->add (factory->createProcessor (factory->getProcessorTypeIndex ("SimpleEnvelope"), "DefaultEnvelope"), nullptr);
    slot.prepareToPlay (44100.0, 512);

    EXPECT_TRUE (slot.hasPolyphonicEnvelopes());
    EXPECT_FALSE (slot.getChain()->isVoicePlaying (1));

    slot.handleOrvaEvent (envelopeNoteOn (60));
    // startVoice() gives the part from voice-start modulators, which is 1.0 with none present; the
    // envelope's own start is kept apart and read by the next call.
    EXPECT_FLOAT_EQ (slot.startVoice (1), 1.0f);
    EXPECT_FLOAT_EQ (slot.getExpansionStartValue (1), 0.0f) << "the envelope starts at 0";
    EXPECT_TRUE (slot.getChain()->isVoicePlaying (1));

    slot.setExpandVoiceValues (true);
    slot.calculateMonophonicModulationValues (0, 512);
    slot.calculateModulationValuesForVoice (1, 0, 512);
    slot.expandModulationValues (1, 0, 512);
    const float* v = slot.getVoiceValuesForReading (0);
    ASSERT_NE (v, nullptr);
    EXPECT_EQ (v[0], 0.0f);

    // 512 samples are 64 control values and the attack ends at the 28th, so the ramp has to rise
    // without a dip and finish at exactly 1.0.
    for (int i = 1; i < 512; ++i)
        ASSERT_GE (v[i], v[i - 1]) << i;

    EXPECT_EQ (v[511], 1.0f);

    slot.stopVoice (1);

    // A 10 ms release is 56 control values.
    for (int block = 0; block < 6; ++block)
    {
        // 64 samples advance the release by 8 control values, so six rounds make 48 of 56 and the
        // voice must still count as playing. The seventh, after the loop, reaches 56 and ends it.
        slot.calculateModulationValuesForVoice (1, 0, 64);
        slot.expandModulationValues (1, 0, 64);
        EXPECT_TRUE (slot.getChain()->isVoicePlaying (1)) << block;
    }

    slot.calculateModulationValuesForVoice (1, 0, 64);

    EXPECT_FALSE (slot.getChain()->isVoicePlaying (1)) << "the voice can be freed after the release";
    slot.resetVoice (1);
    EXPECT_FALSE (slot.getChain()->isVoicePlaying (1));
}

TEST (SimpleEnvelope, HeldVoicesKeepTheGainOfTheirRamp)
{
    // Voices held past the attack: the gain the slot gives must go on from
    // where the ramp ended, whether or not a voice-start value scales it, and
    // a voice started later ramps on its own.
    struct Case { const char* name; bool withStartValue; float held; };

    for (const auto& c : { Case { "envelope alone", false, 1.0f }, Case { "scaled by a voice-start value", true, 0.5f } })
    {
        TestController tc;
        TestProcessor owner (&tc, "owner", numVoices);
        ModulatorChainCollection chains;
        chains.addChainDescription ({ &owner, "GainModulation", 0, Modulation::GainMode });
        chains.createChains();
        auto& slot = chains[0];
        auto* handler = slot.getChain()->getHandler();

        if (c.withStartValue)
            handler->add (test::makeFixedVoiceStart (&tc, numVoices, 0.5f), nullptr);

        auto* factory = slot.getChain()->getFactoryType();
        handler->add (factory->createProcessor (factory->getProcessorTypeIndex ("SimpleEnvelope"), "DefaultEnvelope"), nullptr);
        slot.setExpandVoiceValues (true);
        slot.prepareToPlay (44100.0, 64);

        std::vector<float> gains[2];
        const int voices[2] = { 1, 2 };

        for (int block = 0; block < 40; ++block)
        {
            for (int k = 0; k < 2; ++k)
            {
                // The second voice starts six blocks later, while the first one is held.
                if (block == 6 * k)
                {
                    // Block 6 begins 384 samples in, past the first voice's attack of about 220,
                    // so the second ramp runs beside a constant gain.
                    slot.handleOrvaEvent (envelopeNoteOn (60 + k));
                    slot.startVoice (voices[k]);
                }

                if (block < 6 * k)
                    continue;

                slot.calculateMonophonicModulationValues (0, 64);
                slot.calculateModulationValuesForVoice (voices[k], 0, 64);
                slot.expandModulationValues (voices[k], 0, 64);

                // The read is not told which voice is meant and gives the one expanded last, so
                // its values are copied before the loop turns to the other voice.
                const float* v = slot.getVoiceValuesForReading (0);

                // A null pointer means there are no values per sample for this block, and the
                // slot's constant fills all 64 places.
                for (int i = 0; i < 64; ++i)
                    gains[k].push_back (v != nullptr ? v[i] : slot.getConstantValue());
            }
        }

        for (int k = 0; k < 2; ++k)
        {
            // The limit of held / 200 leaves a little room above that slope yet catches a jump:
            // for a held gain of 0.5 it is 0.0025 per sample, against about 0.00227 on the ramp.
            const auto& g = gains[k];

            // A 5 ms attack rises by at most 1/220 of the held value per sample.
            for (size_t i = 1; i < g.size(); ++i)
                ASSERT_LE (std::abs (g[i] - g[i - 1]), c.held / 200.0f) << c.name << " voice " << k << " sample " << i;

            // These are the last ten blocks. For the second voice, with 34 blocks recorded, they
            // begin 1536 samples after its start, far beyond the attack, so the gain has to match
            // exactly.
            for (size_t i = g.size() - 640; i < g.size(); ++i)
                ASSERT_EQ (g[i], c.held) << c.name << " voice " << k << " sample " << i;
        }
    }
}
