/*
 * Turns attack and release times into the per-step coefficients that process() multiplies the
 * remaining distance by.
 */
#include "engine/modules/modulators/EnvelopeFollower.h"

#include <cmath>

namespace orva {

EnvelopeFollower::AttackRelease::AttackRelease (float attackMs, float releaseMs) noexcept
    : attack (attackMs), release (releaseMs)
{
}

void EnvelopeFollower::AttackRelease::calculateCoefficients() noexcept
{
    if (sampleRate == -1.0)
        return;

    const double c = std::log (0.01);
    // A time of 10 ms at 1000 steps per second gives 0.01^(1/10) = 0.63; ten such steps leave 1 %
    // of the distance.
    attackCoefficient = std::exp (c / ((double) attack * sampleRate * 0.001));
    releaseCoefficient = std::exp (c / ((double) release * sampleRate * 0.001));
}

void EnvelopeFollower::AttackRelease::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    calculateCoefficients();
}

void EnvelopeFollower::AttackRelease::setAttackTime (float ms) noexcept
{
    attack = ms;

    // Needs no sample rate: 0 makes a rise arrive in one step.
    if (ms == 0.0f)
        attackCoefficient = 0.0;
    else
        calculateCoefficients();
}

void EnvelopeFollower::AttackRelease::setReleaseTime (float ms) noexcept
{
    release = ms;
    calculateCoefficients();
}

} // namespace orva
