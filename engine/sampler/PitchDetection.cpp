#include "engine/sampler/PitchDetection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace orva {

namespace {

// Appends the positions of the significant extrema of work[0, m) to the lists:
// the sample after each turning point that follows a crossing of the mean, at
// least threshold from the mean and more than delta after the last of its kind.
void scanExtrema (const double* work, int m, double mean, double threshold, int delta,
                  std::vector<int>& minima, std::vector<int>& maxima)
{
    double previousDerivative = -1000.0;
    bool seekMinimum = false, seekMaximum = false;
    int lastMinimum = -1000000, lastMaximum = -1000000;

    minima.clear();
    maxima.clear();

    for (int i = 2; i < m; ++i)
    {
        const double d = work[i] - mean;
        const double dPrevious = work[i - 1] - mean;

        if (dPrevious <= 0.0 && d > 0.0)
            seekMaximum = true;

        if (dPrevious >= 0.0 && d < 0.0)
            seekMinimum = true;

        const double derivative = d - dPrevious;

        if (previousDerivative > -1000.0)
        {
            if (seekMinimum && previousDerivative < 0.0 && derivative >= 0.0 && std::abs (d) >= threshold
                && i > lastMinimum + delta)
            {
                minima.push_back (i);
                lastMinimum = i;
                seekMinimum = false;
            }

            if (seekMaximum && previousDerivative > 0.0 && derivative <= 0.0 && std::abs (d) >= threshold
                && i > lastMaximum + delta)
            {
                maxima.push_back (i);
                lastMaximum = i;
                seekMaximum = false;
            }
        }

        previousDerivative = derivative;
    }
}

// Counts the distance from each extremum to the next two of its kind; the number of pairs.
int64_t countDistances (const std::vector<int>& positions, std::vector<int>& histogram)
{
    int64_t pairs = 0;
    const auto size = positions.size();

    for (size_t k = 0; k < size; ++k)
    {
        for (size_t s = 1; s <= 2 && k + s < size; ++s)
        {
            ++histogram[(size_t) PitchDetection::absInt (positions[k] - positions[k + s])];
            ++pairs;
        }
    }

    return pairs;
}

// The candidate distance whose bins within delta hold the most pairs; a tie at
// exactly twice the best takes over. One sliding sum: linear in m.
int modeDistance (const std::vector<int>& histogram, int m, int delta)
{
    int best = -1;
    int64_t bestWeight = -1, weight = 0;

    for (int j = 0; j <= std::min (m - 1, delta); ++j)
        weight += histogram[(size_t) j];

    for (int c = 0; c < m; ++c)
    {
        if (weight > bestWeight)
        {
            best = c;
            bestWeight = weight;
        }
        else if (weight == bestWeight && c == 2 * best)
        {
            best = c;
        }

        if (c + 1 + delta < m)
            weight += histogram[(size_t) (c + 1 + delta)];

        if (c - delta >= 0)
            weight -= histogram[(size_t) (c - delta)];
    }

    return best;
}

} // namespace

bool PitchDetection::isPowerOf2 (int v) noexcept
{
    for (;;)
    {
        if (v == 0 || v == 2)
            return true;

        if ((v & 1) != 0)
            return false;

        v >>= 1;
    }
}

int PitchDetection::bitLength (int v) noexcept
{
    int extra = 0;

    while (v > 2)
    {
        v >>= 1;
        ++extra;
    }

    return v + extra;
}

int PitchDetection::ceilPowerOf2 (int v) noexcept
{
    if (isPowerOf2 (v))
        return v;

    if (v == 1)
        return 2;

    return powerOf2 (bitLength (v));
}

int PitchDetection::floorPowerOf2 (int v) noexcept
{
    // half of ceilPowerOf2 (v), without forming it (it overflows above 2^30)
    return isPowerOf2 (v) ? v : powerOf2 (bitLength (v) - 1);
}

int PitchDetection::powerOf2 (int e) noexcept
{
    if (e > 30)
        return std::numeric_limits<int>::max();

    int r = 1;

    for (int i = 0; i < e; ++i)
        r *= 2;

    return r;
}

int PitchDetection::absInt (int v) noexcept
{
    return v < 0 ? -v : v;
}

double PitchDetection::detectPitch (const double* samples, int numSamples)
{
    const int n = floorPowerOf2 (std::max (0, numSamples));

    if (n <= 2 || samples == nullptr)
        return 0.0;

    try
    {
        // a sample that isn't finite counts as silence
        std::vector<double> work ((size_t) n);

        for (int i = 0; i < n; ++i)
            work[(size_t) i] = std::isfinite (samples[i]) ? samples[i] : 0.0;

        // extrema of one kind lie more than delta apart: at most m / (delta + 1) + 1
        // per level, n / 15 + 1 at the most
        std::vector<int> minima, maxima, histogram ((size_t) n);
        minima.reserve ((size_t) (n / 15 + 2));
        maxima.reserve ((size_t) (n / 15 + 2));

        // mean and threshold, once, on the level-0 signal; the running extremes start at 0
        double sum = 0.0, lowest = 0.0, highest = 0.0;

        for (const auto x : work)
        {
            sum += x;
            lowest = std::min (lowest, x);
            highest = std::max (highest, x);
        }

        const double mean = sum / n;
        const double threshold = 0.75 * std::max (highest - mean, mean - lowest);

        int m = n;
        double previousDistance = -1.0;

        for (int level = 0;;)
        {
            const int delta = (int) (referenceSampleRate / ((double) powerOf2 (level) * highestFrequency));

            if (m <= 2)
                return 0.0;

            scanExtrema (work.data(), m, mean, threshold, delta, minima, maxima);

            if (minima.empty() && maxima.empty())
                return 0.0;

            // distances are below m: the bins above stay 0
            std::fill (histogram.begin(), histogram.begin() + m, 0);
            const auto pairs = countDistances (minima, histogram) + countDistances (maxima, histogram);
            const int best = modeDistance (histogram, m, delta);

            // the mean distance of the pairs around the mode
            double meanDistance = -1.0;

            if (pairs > 0)
            {
                int64_t weighted = 0, count = 0;

                for (int j = std::max (0, best - delta); j <= std::min (n - 1, best + delta); ++j)
                {
                    if (histogram[(size_t) j] > 0)
                    {
                        weighted += (int64_t) j * histogram[(size_t) j];
                        count += histogram[(size_t) j];
                    }
                }

                if (count > 0)
                    meanDistance = (double) weighted / (double) count;
            }

            // this level's distance is half the previous one's: that one is the period
            if (previousDistance > -1.0 && meanDistance >= 0.0 && std::abs (2.0 * meanDistance - previousDistance) <= 2.0 * delta)
                return referenceSampleRate / ((double) powerOf2 (level - 1) * previousDistance);

            previousDistance = meanDistance;

            if (++level == numLevels)
                return 0.0;

            m /= 2;

            for (int i = 0; i < m; ++i)
                work[(size_t) i] = (work[(size_t) (2 * i)] + work[(size_t) (2 * i + 1)]) * 0.5;
        }
    }
    catch (const std::bad_alloc&)
    {
        return 0.0;
    }
}

void PitchDetection::PitchTracker::reset() noexcept
{
    previousPitch = -1.0;
    confidence = -1;
}

double PitchDetection::PitchTracker::process (double rawPitch) noexcept
{
    constexpr double tolerance = (double) 0.2f;

    // 0, and anything that is no frequency, is no pitch
    const double pitch = std::isfinite (rawPitch) && rawPitch > 0.0 ? rawPitch : -1.0;

    auto within = [] (double p, double x) { return std::abs (p - x) / x < tolerance; };

    double estimate = -1.0;

    if (pitch != -1.0)
    {
        if (previousPitch == -1.0)
        {
            previousPitch = pitch;
            confidence = 1;
            estimate = pitch;
        }
        else if (within (previousPitch, pitch))
        {
            previousPitch = pitch;
            confidence = std::min (5, confidence + 1);
            estimate = pitch;
        }
        else if (confidence >= 3 && within (previousPitch, 2.0 * pitch))
        {
            previousPitch = 2.0 * pitch;
            estimate = previousPitch;
        }
        else if (confidence >= 3 && within (previousPitch, pitch / 2.0))
        {
            previousPitch = pitch / 2.0;
            estimate = previousPitch;
        }
        else if (confidence >= 1)
        {
            confidence = std::max (0, confidence - 1);
            estimate = previousPitch;
        }
        else
        {
            previousPitch = pitch;
            confidence = 1;
            estimate = pitch;
        }
    }
    else if (previousPitch != -1.0)
    {
        if (confidence >= 1)
        {
            confidence = std::max (0, confidence - 1);
            estimate = previousPitch;
        }
        else
        {
            previousPitch = -1.0;
            confidence = 0;
        }
    }

    return confidence >= 1 && estimate != -1.0 ? estimate : 0.0;
}

double PitchDetection::PitchTracker::detectAndTrack (const double* samples, int numSamples)
{
    return process (detectPitch (samples, numSamples));
}

} // namespace orva
