#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/core/modulation/PlotterFeed.h"

namespace orva {

/** The scrolling display of a modulation signal. A modulation that is
    connected to it sets its display mode (0 values 0..1, 1 frequency ratios,
    2 bipolar -1..1) and the value text of its chain, and feeds it values
    from the audio thread.

    The values go through a fixed ring of 8192 floats with one writer (the
    audio side, addValues()) and one reader (the display's 30 ms timer); each
    side publishes its position with an atomic store after copying, neither
    allocates or locks. Values that don't fit are dropped. Every tick the
    timer moves them into a display buffer of one, two or four seconds and
    draws its curve. Everything but addValues() belongs to the message thread.
*/
class Plotter : public juce::Component,
                public juce::SettableTooltipClient,
                public juce::Timer,
                public PlotterFeed
{
public:
    static constexpr int queueSize = 8192;

    /** The display buffer of "1 Second"; "2 Seconds" and "4 Seconds" are multiples. */
    static constexpr int samplesPerSecond = 5512;

    enum ColourIds
    {
        backgroundColour = 256,
        pathColour = 1,
        pathColour2 = 2,
        textColour = 3
    };

    enum MenuIds
    {
        oneSecond = 1,
        twoSeconds = 2,
        fourSeconds = 4,
        freeze = 1024
    };

    Plotter();
    ~Plotter() override;

    /** 0, 1 or 2 as above. */
    void setDisplayMode (int newMode) noexcept override { displayMode = newMode; }
    int getDisplayMode() const noexcept { return displayMode; }

    /** Called once when the display is deleted, before it goes: what feeds it
        stops feeding it there. Each feeder (any key of its own) has its own
        call; clearOnDeletion() takes back only the feeder's. Message thread. */
    void setOnDeletion (const void* feeder, std::function<void()> f) override
    {
        clearOnDeletion (feeder);
        onDeletion.push_back ({ feeder, std::move (f) });
    }

    void clearOnDeletion (const void* feeder) override
    {
        onDeletion.erase (std::remove_if (onDeletion.begin(), onDeletion.end(), [feeder] (const auto& d) { return d.first == feeder; }),
                          onDeletion.end());
    }

    /** The text of a value shown on the display. */
    void setValueToTextFunction (ValueToTextFunction f) override { valueToText = std::move (f); }
    juce::String getTextForValue (float v) const { return valueToText != nullptr ? valueToText (v) : juce::String(); }

    /** Appends values [startIndex, startIndex + numValues) of the block; at most
        the free space minus one value is taken, the rest is dropped. Audio thread. */
    void addValues (const float* values, int startIndex, int numValues) noexcept override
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

    /** Moves the queued values into the display buffer and rebuilds the curve. */
    void refresh();

    /** What a popup-menu item does: toggles "Freeze" or sets a span of 1, 2 or 4 seconds. */
    void handleMenuResult (int menuId);

    bool isFrozen() const noexcept { return ! running; }
    int getDisplayBufferSize() const noexcept { return displayBuffer.getNumSamples(); }
    const juce::Path& getPath() const noexcept { return path; }

    /** The displayed height (0 bottom, 1 top) of a value in the current mode. */
    float mapValue (float v) const noexcept;

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    std::vector<std::pair<const void*, std::function<void()>>> onDeletion;
    void setDisplaySpan (int seconds);

    juce::Font font;
    juce::Path path;
    juce::Point<int> mousePosition;
    bool pinned = false;
    int displayMode = 0;
    ValueToTextFunction valueToText { [] (float v) { return juce::String (juce::roundToInt (v * 100.0f)) + "%"; } };

    float queue[queueSize];
    std::atomic<int> readPosition { 0 };
    std::atomic<int> writePosition { 0 };

    juce::AudioBuffer<float> displayBuffer { 1, samplesPerSecond };
    int displayWritePosition = 0;
    bool running = true;
    float scratch[queueSize];

    JUCE_DECLARE_WEAK_REFERENCEABLE (Plotter)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Plotter)
};

} // namespace orva
