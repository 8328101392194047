#pragma once

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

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
            envelope = next (envelope, (double) input, attackCoefficient, releaseCoefficient);
            return (float) envelope;
        }

        /** process() as a step from an envelope e with these coefficients:
            the next envelope for the input x. */
        static double next (double e, double x, double attackCoefficient, double releaseCoefficient) noexcept
        {
            return (e - x) * coefficientFor (e, x, attackCoefficient, releaseCoefficient) + x;
        }

        /** For a run of next() steps held elsewhere: the envelope they reached. */
        void setEnvelope (double e) noexcept { envelope = e; }

        /** The envelope back to 0; times and coefficients stay. */
        void reset() noexcept { envelope = 0.0; }

        float getAttackTime() const noexcept { return attack; }
        float getReleaseTime() const noexcept { return release; }
        double getSampleRate() const noexcept { return sampleRate; }
        double getAttackCoefficient() const noexcept { return attackCoefficient; }
        double getReleaseCoefficient() const noexcept { return releaseCoefficient; }
        double getEnvelope() const noexcept { return envelope; }

    private:
        // Attack while rising, else release: chosen by a mask, as a branch
        // on a signal's direction guesses wrong half the time.
        static double coefficientFor (double e, double x, double attack, double release) noexcept
        {
           #if defined(__SSE2__)
            const __m128d rising = _mm_cmplt_sd (_mm_set_sd (e), _mm_set_sd (x));
            return _mm_cvtsd_f64 (_mm_or_pd (_mm_and_pd (rising, _mm_set_sd (attack)), _mm_andnot_pd (rising, _mm_set_sd (release))));
           #else
            return e < x ? attack : release;
           #endif
        }

        float attack;
        float release;
        double sampleRate = -1.0;
        double attackCoefficient = -1.0;
        double releaseCoefficient = -1.0;
        double envelope = 0.0;
    };
};

} // namespace orva
