#pragma once

#include <juce_core/juce_core.h>

namespace orva
{

/** The 19 musical note lengths that tempo-synced parameters select by index,
    from "1/1" down to "1/64T", with conversions to milliseconds, samples and
    hertz for a tempo, and back from a time or a name to an index.

    The tables are constant, so every function may be called from any thread;
    all but the name functions are real-time safe.
*/
class TempoSyncTable final
{
public:
    TempoSyncTable() = delete;

    /** Number of note values; valid indexes run from 0 to numValues - 1. */
    static constexpr int numValues = 19;

    /** Index of the quarter note, used wherever an index can't be found. */
    static constexpr int defaultIndex = 5;

    /** Called by each main controller while it is being built. The tables are
        compile-time constants, so this changes nothing and may run any number
        of times, from any thread, while other threads read them. */
    static void fillTables() noexcept;

    /** The note value's name, e.g. "1/8T"; "Invalid" above the last index,
        an empty string for a negative index. */
    static juce::String getName (int index);

    /** Length in quarter notes; 1.0 (the quarter) for an index out of range. */
    static float getFactor (int index) noexcept;

    // The conversions below run in single precision. A tempo that is 0,
    // negative or not finite is taken as 120 BPM.

    /** 60 / bpm * factor * 1000. */
    static float getMilliseconds (double bpm, int index) noexcept;

    /** 60 / bpm * factor * sampleRate, truncated towards zero (and limited to
        the int range). */
    static int getSamples (double bpm, double sampleRate, int index) noexcept;

    /** 1 / (60 / bpm * factor). */
    static float getHertz (double bpm, int index) noexcept;

    /** The index whose length in milliseconds lies nearest to the given time;
        on a tie the longer note wins. Returns defaultIndex when every value is
        200000 ms or more away. */
    static int getIndexForTime (double bpm, double milliseconds) noexcept;

    /** Index of the first name equal to the text (case-sensitive); defaultIndex
        when none is. */
    static int getIndexForName (const juce::String& name);
};

} // namespace orva
