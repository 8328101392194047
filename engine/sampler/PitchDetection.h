#pragma once

#include <cstdint>

namespace orva {

/** Estimates the fundamental frequency of mono audio with the wavelet method of
    real-time pitch tracking: the signal is halved level by level (Haar lifting),
    the distances between significant extrema of each level are counted, and a
    dominant distance that halves from one level to the next is the period.

    All constants assume 44100 Hz: audio at another rate gives a result to be
    multiplied by its rate over 44100. Meant for offline analysis of a loaded
    file, never for the audio thread (each call allocates). No shared state: any
    thread may call it, several at once.
*/
struct PitchDetection
{
    /** The fundamental in Hz of the first n samples, n the largest power of two
        not above numSamples; 0 when no pitch is found (n of 2 or less, no
        significant extrema, no two levels that agree). A sample that isn't
        finite counts as 0. Never writes the input. Cost linear in n. */
    static double detectPitch (const double* samples, int numSamples);

    /** Smooths successive estimates: corrects octave jumps once it is confident
        and bridges short dropouts. Belongs to one user; call reset() first. */
    struct PitchTracker
    {
        double previousPitch = -1.0;   // Hz; -1: none
        int32_t confidence = -1;        // -1 after reset, else 0 to 5

        void reset() noexcept;

        /** Folds one raw estimate (Hz; 0, or anything not finite and positive:
            none) in; the smoothed pitch, 0 when there is none. */
        double process (double rawPitch) noexcept;

        /** process (detectPitch (samples, numSamples)). */
        double detectAndTrack (const double* samples, int numSamples);
    };

    // Integer helpers; arguments must not be negative. powerOf2 gives the
    // largest int for exponents above 30, and so does ceilPowerOf2 above 2^30.
    static bool isPowerOf2 (int v) noexcept;
    static int bitLength (int v) noexcept;
    static int ceilPowerOf2 (int v) noexcept;
    static int floorPowerOf2 (int v) noexcept;
    static int powerOf2 (int e) noexcept;
    static int absInt (int v) noexcept;

    static constexpr double referenceSampleRate = 44100.0;
    static constexpr double highestFrequency = 3000.0;
    static constexpr int numLevels = 6;
};

} // namespace orva
