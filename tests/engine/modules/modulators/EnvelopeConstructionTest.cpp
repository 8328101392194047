/*
 * Checks two properties that envelopes have from their construction: which modulators the internal
 * chains of a polyphonic envelope accept, and whether decibel levels survive storing. The second
 * test makes envelopes through the factory, exports them and restores the result into new ones.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/processors/FactoryType.h"
#include "engine/modules/modulators/AhdsrEnvelope.h"
#include "engine/modules/modulators/CCEnvelope.h"
#include "tests/engine/core/TestEngine.h"

using namespace orva;
using orva::test::TestController;
using orva::test::TestProcessor;

TEST (EnvelopeConstruction, AhdsrForManyVoicesRefusesTimeVariantModulators)
{
    TestController tc;
    AhdsrEnvelope env (&tc, "env", 256, Modulation::GainMode);

    for (int i = 0; i < AhdsrEnvelope::numInternalChains; ++i)
    {
        auto* chain = env.getInternalChain (i);
        ASSERT_NE (chain, nullptr);
        auto* f = chain->getFactoryType();
        ASSERT_NE (f, nullptr);
        // -1 means that the chain does not offer this type. The check for Velocity shows that the
        // list is not simply empty.
        EXPECT_EQ (f->getProcessorTypeIndex ("LFO"), -1) << chain->getId();
        EXPECT_EQ (f->getProcessorTypeIndex ("AHDSR"), -1) << chain->getId();
        EXPECT_GE (f->getProcessorTypeIndex ("Velocity"), 0) << chain->getId();
    }

    // Every voice has its own state: a voice started late still plays on its own.
    env.prepareToPlay (44100.0, 512);
    // 255 is the last index of 256 voices, so the state has to exist for the full number.
    env.startVoice (255);
    EXPECT_TRUE (env.isVoicePlaying (255));
    EXPECT_FALSE (env.isVoicePlaying (254));
}

TEST (EnvelopeConstruction, LevelsInDecibelsSurviveRepeatedStoring)
{
    TestController tc;
    TestProcessor owner (&tc, "owner", 4);
    EnvelopeModulatorFactoryType factory (4, Modulation::GainMode, &owner);

    struct Case { int type; int index; };
    const Case cases[] = { { 1, AhdsrEnvelope::Sustain }, { 1, AhdsrEnvelope::AttackLevel },
                           { 3, CCEnvelope::StartLevel }, { 3, CCEnvelope::EndLevel } };

    for (const auto& c : cases)
    {
        for (int step = 0; step <= 400; ++step)
        {
            // Covers -100 dB to 48 dB in steps of 0.37 dB, mostly values without an exact float
            // form.
            const float dB = -100.0f + 0.37f * (float) step;
            std::unique_ptr<Processor> p (factory.createProcessor (c.type, "env"));
            p->setAttribute (c.index, dB, juce::dontSendNotification);

            auto state = p->exportAsValueTree();

            for (int round = 0; round < 3; ++round)
            {
                std::unique_ptr<Processor> q (factory.createProcessor (c.type, "env"));
                q->restoreFromValueTree (state);
                const auto next = q->exportAsValueTree();
                // The comparison is exact, so a tiny drift in converting between decibels and gain
                // fails. The first export is the reference, not the level that was set.
                ASSERT_TRUE (next.isEquivalentTo (state)) << p->getType().toString() << " " << c.index << " at " << dB << " dB";
                state = next;
            }
        }
    }
}
