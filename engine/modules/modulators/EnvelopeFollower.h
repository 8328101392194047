#pragma once

namespace orva {

struct EnvelopeFollower
{
    /** A one-pole follower with separate rise and fall times, which turns a
        rectified signal into a smooth envelope. A time of t ms covers 99 % of
        a step in t ms at the rate process() is called. One thread.
    */
    class AttackRelease
    {
    public:
        AttackRelease (float attackMs, float releaseMs) noexcept;

        /** Nothing while the sample rate is unknown (-1). */
        void calculateCoefficients() noexcept;

        void setSampleRate (double newSampleRate) noexcept;
        void setAttackTime (float ms) noexcept;
        void setReleaseTime (float ms) noexcept;

        float process (float input) noexcept
        {
            const double x = (double) input;
            const double k = envelope < x ? attackCoefficient : releaseCoefficient;
            envelope = (envelope - x) * k + x;
            return (float) envelope;
        }

        /** The envelope back to 0; times and coefficients stay. */
        void reset() noexcept { envelope = 0.0; }

        float getAttackTime() const noexcept { return attack; }
        float getReleaseTime() const noexcept { return release; }
        double getSampleRate() const noexcept { return sampleRate; }
        double getAttackCoefficient() const noexcept { return attackCoefficient; }
        double getReleaseCoefficient() const noexcept { return releaseCoefficient; }
        double getEnvelope() const noexcept { return envelope; }

    private:
        float attack;
        float release;
        double sampleRate = -1.0;
        double attackCoefficient = -1.0;
        double releaseCoefficient = -1.0;
        double envelope = 0.0;
    };
};

} // namespace orva
