#include <gtest/gtest.h>

#include <cmath>

#include "engine/modules/modulators/EnvelopeFollower.h"

using orva::EnvelopeFollower;

TEST (EnvelopeFollower, CoefficientsFollowTimesOnceTheRateIsKnown)
{
    EnvelopeFollower::AttackRelease f (10.0f, 100.0f);
    f.setReleaseTime (50.0f);
    EXPECT_EQ (f.getAttackCoefficient(), -1.0);
    EXPECT_EQ (f.getReleaseCoefficient(), -1.0) << "no rate yet";

    f.setSampleRate (5512.5);
    EXPECT_NEAR (f.getAttackCoefficient(), std::exp (std::log (0.01) / 55.125), 1e-12);
    EXPECT_NEAR (f.getAttackCoefficient(), 0.9199, 1e-4);
    EXPECT_NEAR (f.getReleaseCoefficient(), std::exp (std::log (0.01) / 275.625), 1e-12);

    // Rising covers 99 % of a step in the attack time (55 values), falling in the release time.
    float v = 0.0f;

    for (int i = 0; i < 55; ++i)
        v = f.process (1.0f);

    EXPECT_NEAR (v, 0.99f, 0.002f);

    for (int i = 0; i < 276; ++i)
        v = f.process (0.0f);

    EXPECT_NEAR (v, 0.0099f, 0.0003f);

    // An input equal to the state leaves it unchanged.
    const double before = f.getEnvelope();
    EXPECT_EQ (f.process ((float) before), (float) before);

    // An attack of 0 jumps to the input.
    f.setAttackTime (0.0f);
    EXPECT_EQ (f.getAttackCoefficient(), 0.0);
    EXPECT_EQ (f.process (0.75f), 0.75f);
}
