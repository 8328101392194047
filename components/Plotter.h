#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva {

/** The display of a modulation signal. A modulation that is connected to it
    sets its display mode (0 values 0..1, 1 frequency ratios, 2 bipolar -1..1)
    and the value text of its chain, and feeds it values from the audio thread.

    The values go through a fixed ring of 8192 floats with one writer (the
    audio side, addValues()) and one reader (the display, readValues()); each
    side publishes its position with an atomic store after copying, neither
    allocates or locks. Values that don't fit are dropped.
*/
class Plotter : public juce::Component
{
public:
    static constexpr int queueSize = 8192;

    using ValueToTextFunction = std::function<juce::String (float)>;

    Plotter()
    {
        setName ("Plotter");
        std::fill (std::begin (queue), std::end (queue), 0.0f);
    }

    /** 0, 1 or 2 as above. Message thread. */
    void setDisplayMode (int newMode) noexcept { displayMode = newMode; }
    int getDisplayMode() const noexcept { return displayMode; }

    /** The text of a value shown on the display. Message thread. */
    void setValueToTextFunction (ValueToTextFunction f) { valueToText = std::move (f); }
    juce::String getTextForValue (float v) const { return valueToText != nullptr ? valueToText (v) : juce::String(); }

    /** Appends values [startIndex, startIndex + numValues) of the block; at most
        the free space minus one value is taken, the rest is dropped. Audio thread. */
    void addValues (const float* values, int startIndex, int numValues) noexcept
    {
        const int write = writePosition.load (std::memory_order_relaxed);
        const int read = readPosition.load (std::memory_order_acquire);
        const int free = write < read ? read - write : queueSize + read - write;
        const int n = std::min (numValues, free - 1);

        if (values == nullptr || n <= 0)
            return;

        const int first = std::min (n, queueSize - write);
        std::memcpy (queue + write, values + startIndex, sizeof (float) * (size_t) first);
        std::memcpy (queue, values + startIndex + first, sizeof (float) * (size_t) (n - first));

        writePosition.store ((write + n) % queueSize, std::memory_order_release);
    }

    /** Takes up to maxValues of the queued values, oldest first; returns how
        many were taken. The display's side. */
    int readValues (float* dest, int maxValues) noexcept
    {
        const int read = readPosition.load (std::memory_order_relaxed);
        const int write = writePosition.load (std::memory_order_acquire);
        const int available = write >= read ? write - read : queueSize - read + write;
        const int n = std::min (available, maxValues);

        for (int i = 0; i < n; ++i)
            dest[i] = queue[(read + i) % queueSize];

        readPosition.store ((read + n) % queueSize, std::memory_order_release);
        return n;
    }

private:
    int displayMode = 0;
    ValueToTextFunction valueToText { [] (float v) { return juce::String (juce::roundToInt (v * 100.0f)) + "%"; } };

    float queue[queueSize];
    std::atomic<int> readPosition { 0 };
    std::atomic<int> writePosition { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Plotter)
};

} // namespace orva
