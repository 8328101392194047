#include "sampler/PitchDetection.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace orva {

namespace {

constexpr double pi = 3.141592653589793238;

// The magnitude at f (cycles per sample) of the spectrum of x (Goertzel).
double magnitudeAt (const std::vector<double>& x, double f)
{
    const double coefficient = 2.0 * std::cos (2.0 * pi * f);
    double s1 = 0.0, s2 = 0.0;

    for (const auto v : x)
    {
        const double s = v + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }

    return std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2));
}

// The periodicity of a recorded string lies above its fundamental when its
// upper partials run sharp. The estimate is moved onto the peak of the lowest
// partial in the Hann-windowed spectrum, searched within a quarter tone of it
// on a one-cent grid and interpolated between the grid points. The estimate
// stays when the window holds fewer than minPeriods periods (the partial's peak
// would be too broad to place), when no peak lies inside the range, or when
// the partial there is too weak beside the strongest of the next ones.
double refineToLowestPartial (const double* samples, int n, double mean, double estimate)
{
    constexpr double minPeriods = 8.0, rangeCents = 50.0, minRelativeStrength = 0.02;
    constexpr int gridPoints = (int) rangeCents;

    const double f = estimate / PitchDetection::referenceSampleRate;

    if (f * n < minPeriods)
        return estimate;

    std::vector<double> windowed ((size_t) n);

    for (int i = 0; i < n; ++i)
        windowed[(size_t) i] = (samples[i] - mean) * (0.5 - 0.5 * std::cos (2.0 * pi * i / (n - 1)));

    auto at = [f] (double c) { return f * std::pow (2.0, c / 1200.0); };

    std::vector<double> grid ((size_t) (2 * gridPoints + 1));

    for (int c = -gridPoints; c <= gridPoints; ++c)
        grid[(size_t) (c + gridPoints)] = magnitudeAt (windowed, at (c));

    const auto best = (int) (std::max_element (grid.begin(), grid.end()) - grid.begin());

    if (best == 0 || best == (int) grid.size() - 1 || grid[(size_t) best] <= 0.0)
        return estimate;

    double strongest = 0.0;

    for (int k = 2; k <= 6 && k * f < 0.5; ++k)
        for (int c = -gridPoints; c <= gridPoints; c += 5)
            strongest = std::max (strongest, magnitudeAt (windowed, k * at (c)));

    if (grid[(size_t) best] < minRelativeStrength * strongest)
        return estimate;

    // a parabola through the log magnitudes of the best grid point and its neighbours
    const double a = std::log (std::max (grid[(size_t) best - 1], 1.0e-300));
    const double b = std::log (grid[(size_t) best]);
    const double c = std::log (std::max (grid[(size_t) best + 1], 1.0e-300));
    const double denominator = a - 2.0 * b + c;
    const double offset = denominator < 0.0 ? std::clamp (0.5 * (a - c) / denominator, -0.5, 0.5) : 0.0;

    const double refined = at (best - gridPoints + offset) * PitchDetection::referenceSampleRate;

    // never above what two extrema of the first level can be apart
    const double highest = PitchDetection::referenceSampleRate / (std::floor (PitchDetection::referenceSampleRate / PitchDetection::highestFrequency) + 1.0);
    return refined <= highest ? refined : estimate;
}

// Above about 1400 Hz the levels lose the period of a tone whose partials lie
// far apart: they find none, or a distance near twice the period. The spectrum
// then decides: the strongest partial between lowest and the detector's upper
// bound is taken when it carries a large share of the signal's amplitude and
// the spectrum an octave below it (at the estimate, when there is one, which
// must lie near half of it) is weak beside it. 0 when there is no such partial.
double strongestHighPartial (const double* samples, int n, double mean, double estimate)
{
    constexpr double lowest = 1400.0, minShare = 0.3, maxRelativeAtEstimate = 0.1;
    constexpr double rate = PitchDetection::referenceSampleRate;

    const double highest = rate / (std::floor (rate / PitchDetection::highestFrequency) + 1.0);
    const double from = estimate > 0.0 ? std::max (lowest, 1.5 * estimate) : lowest;

    if (n < 1024 || from >= highest)
        return 0.0;

    std::vector<double> windowed ((size_t) n);
    double energy = 0.0;

    for (int i = 0; i < n; ++i)
    {
        windowed[(size_t) i] = (samples[i] - mean) * (0.5 - 0.5 * std::cos (2.0 * pi * i / (n - 1)));
        energy += windowed[(size_t) i] * windowed[(size_t) i];
    }

    if (energy <= 0.0)
        return 0.0;

    // half-bin grid
    const double step = 0.5 / n;
    double best = 0.0, bestMagnitude = 0.0;

    for (double f = from / rate; f <= highest / rate; f += step)
    {
        if (const auto m = magnitudeAt (windowed, f); m > bestMagnitude)
        {
            best = f;
            bestMagnitude = m;
        }
    }

    // a sine's peak against the windowed signal's root energy is sqrt (n / 3)
    if (bestMagnitude < minShare * std::sqrt (n / 3.0 * energy))
        return 0.0;

    if (estimate > 0.0)
    {
        const double ratio = best * rate / estimate;

        if (ratio < 2.0 * std::pow (2.0, -200.0 / 1200.0) || ratio > 2.0 * std::pow (2.0, 200.0 / 1200.0))
            return 0.0;
    }

    // the partial must not be the second of a fundamental the spectrum holds
    const double below = estimate > 0.0 ? estimate / rate : 0.5 * best;

    for (int c = -50; c <= 50; c += 5)
        if (magnitudeAt (windowed, below * std::pow (2.0, c / 1200.0)) >= maxRelativeAtEstimate * bestMagnitude)
            return 0.0;

    return best * rate;
}

// The period the levels found, or, when they lose a short one, the strongest
// high partial; then onto the lowest partial's peak.
double finish (const double* samples, int n, double mean, double estimate)
{
    if (estimate == 0.0 || estimate >= 700.0)
        if (const auto partial = strongestHighPartial (samples, n, mean, estimate); partial > 0.0)
            estimate = partial;

    return estimate > 0.0 ? refineToLowestPartial (samples, n, mean, estimate) : 0.0;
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
    return isPowerOf2 (v) ? v : ceilPowerOf2 (v) / 2;
}

int PitchDetection::powerOf2 (int e) noexcept
{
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
        std::vector<double> work (samples, samples + n);
        std::vector<int> minima, maxima, histogram ((size_t) n);
        minima.reserve ((size_t) n);
        maxima.reserve ((size_t) n);

        // mean and threshold, once, on the level-0 signal; the running extremes start at 0
        double sum = 0.0, lowest = 0.0, highest = 0.0;

        for (int i = 0; i < n; ++i)
        {
            sum += work[(size_t) i];
            lowest = std::min (lowest, work[(size_t) i]);
            highest = std::max (highest, work[(size_t) i]);
        }

        const double mean = sum / n;
        const double threshold = 0.75 * std::max (highest - mean, mean - lowest);

        int m = n;
        double previousDistance = -1.0;

        for (int level = 0;;)
        {
            const int delta = (int) (referenceSampleRate / ((double) powerOf2 (level) * highestFrequency));

            if (m <= 2)
                return finish (samples, n, mean, 0.0);

            // significant extrema: the sample after each turning point past a crossing of the mean
            double previousDerivative = -1000.0;
            bool seekMinimum = false, seekMaximum = false;
            int lastMinimum = -1000000, lastMaximum = -1000000;
            minima.clear();
            maxima.clear();

            for (int i = 2; i < m; ++i)
            {
                const double d = work[(size_t) i] - mean;
                const double dPrevious = work[(size_t) i - 1] - mean;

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

            if (minima.empty() && maxima.empty())
                return finish (samples, n, mean, 0.0);

            // distances to the next two extrema of the same kind
            std::fill (histogram.begin(), histogram.end(), 0);
            int pairs = 0;

            for (const auto* list : { &minima, &maxima })
            {
                for (size_t k = 0; k < list->size(); ++k)
                {
                    for (size_t s = 1; s <= 2 && k + s < list->size(); ++s)
                    {
                        ++histogram[(size_t) absInt ((*list)[k] - (*list)[k + s])];
                        ++pairs;
                    }
                }
            }

            // the dominant distance; a tie at exactly twice the best takes over. A
            // window never spans a distance and its double (the period and the
            // next-but-one extremum of short periods would merge into 1.5 periods).
            auto reach = [delta] (int c) { return std::min (delta, c / 4); };
            int best = -1, bestWeight = -1;

            for (int c = 0; c < m; ++c)
            {
                int weight = 0;

                for (int j = std::max (0, c - reach (c)); j <= std::min (m - 1, c + reach (c)); ++j)
                    weight += histogram[(size_t) j];

                if (weight > bestWeight)
                {
                    best = c;
                    bestWeight = weight;
                }
                else if (weight == bestWeight && c == 2 * best)
                {
                    best = c;
                }
            }

            // the mean distance around it
            bool hasMean = false;
            double meanDistance = 0.0;

            if (pairs > 0)
            {
                int weighted = 0, count = 0;

                for (int j = std::max (0, best - reach (best)); j <= std::min (n - 1, best + reach (best)); ++j)
                {
                    if (histogram[(size_t) j] > 0)
                    {
                        weighted += j * histogram[(size_t) j];
                        count += histogram[(size_t) j];
                    }
                }

                if (count > 0)
                {
                    hasMean = true;
                    meanDistance = (double) weighted / (double) count;
                }
            }

            // this level's distance is half the previous one's: that one is the period
            if (previousDistance > -1.0 && hasMean && std::abs (2.0 * meanDistance - previousDistance) <= 2.0 * delta)
                return finish (samples, n, mean, referenceSampleRate / ((double) powerOf2 (level - 1) * previousDistance));

            previousDistance = hasMean ? meanDistance : -1.0;

            if (++level == numLevels)
                return finish (samples, n, mean, 0.0);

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
    const double pitch = rawPitch == 0.0 ? -1.0 : rawPitch;

    auto within = [tolerance] (double p, double x) { return std::abs (p - x) / x < tolerance; };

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
