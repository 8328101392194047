/*
 * Converts between a note-length index, a tempo and a length in time. The forward conversions
 * multiply the duration of a quarter note at the given tempo by the note's factor; the search by
 * time runs the millisecond conversion for every index and keeps the nearest. Names and factors
 * sit in two parallel constant arrays, so an index must mean the same note in both.
 */
#include "engine/core/modulation/TempoSyncTable.h"

#include <cmath>
#include <limits>

namespace orva
{

namespace
{

constexpr const char* noteNames[TempoSyncTable::numValues] = {
    "1/1",  "1/2D",  "1/2",  "1/2T",  "1/4D",  "1/4",  "1/4T",
    "1/8D", "1/8",   "1/8T", "1/16D", "1/16",  "1/16T",
    "1/32D", "1/32", "1/32T", "1/64D", "1/64", "1/64T"
};

// Lengths in quarter notes; the thirds are the nearest floats.
constexpr float noteFactors[TempoSyncTable::numValues] = {
    4.0f,        3.0f,   2.0f,  4.0f / 3.0f,
    1.5f,        1.0f,   2.0f / 3.0f,
    0.75f,       0.5f,   1.0f / 3.0f,
    0.375f,      0.25f,  1.0f / 6.0f,
    0.1875f,     0.125f, 1.0f / 12.0f,
    0.09375f,    0.0625f, 1.0f / 24.0f
};

// 60 / bpm as a float; a tempo that can't be used counts as 120 BPM.
float secondsPerQuarter (double bpm) noexcept
{
    auto tempo = (float) bpm;

    // The negated comparison also catches NaN, for which every ordering test is false. Testing
    // after the narrowing catches a tiny positive double that has become 0 as a float, which would
    // otherwise divide by zero.
    if (! (tempo > 0.0f) || ! std::isfinite (tempo))
        tempo = 120.0f;

    return 60.0f / tempo;
}

} // namespace

void TempoSyncTable::fillTables() noexcept {}

juce::String TempoSyncTable::getName (int index)
{
    if (index < 0)
        return {};

    if (index >= numValues)
        return "Invalid";

    return noteNames[index];
}

float TempoSyncTable::getFactor (int index) noexcept
{
    if (index < 0 || index >= numValues)
        return noteFactors[defaultIndex];

    return noteFactors[index];
}

float TempoSyncTable::getMilliseconds (double bpm, int index) noexcept
{
    return secondsPerQuarter (bpm) * getFactor (index) * 1000.0f;
}

int TempoSyncTable::getSamples (double bpm, double sampleRate, int index) noexcept
{
    // At 120 BPM and 44100 Hz the quarter note gives 0.5 * 1.0 * 44100 = 22050 samples.
    const auto samples = secondsPerQuarter (bpm) * getFactor (index) * (float) sampleRate;

    // float(INT_MAX) rounds up to 2^31, so compare against that bound.
    constexpr float limit = 2147483648.0f;

    // NaN would slip past both limit tests below, and casting it to int is undefined.
    if (std::isnan (samples))
        return 0;

    if (samples >= limit)
        return std::numeric_limits<int>::max();

    if (samples <= -limit)
        return std::numeric_limits<int>::min();

    return (int) samples;
}

float TempoSyncTable::getHertz (double bpm, int index) noexcept
{
    return 1.0f / (secondsPerQuarter (bpm) * getFactor (index));
}

int TempoSyncTable::getIndexForTime (double bpm, double milliseconds) noexcept
{
    int best = -1;
    float smallest = 200000.0f;

    for (int i = 0; i < numValues; ++i)
    {
        const auto distance = std::abs ((float) ((double) getMilliseconds (bpm, i) - milliseconds));

        // At 120 BPM, 260 ms lies 10 ms from "1/8" (250 ms), so index 8 is returned. A NaN time
        // never passes this test and leaves best at -1.
        if (distance < smallest)
        {
            smallest = distance;
            best = i;
        }
    }

    return best == -1 ? defaultIndex : best;
}

int TempoSyncTable::getIndexForName (const juce::String& name)
{
    for (int i = 0; i < numValues; ++i)
        if (name == noteNames[i])
            return i;

    return defaultIndex;
}

} // namespace orva
