#pragma once

#include <functional>

#include <juce_core/juce_core.h>

namespace orva {

/** What a modulation feeds with its signal: a display that the interface
    library draws (Modulation::setPlotter()). The engine knows no more of it.
    Everything but addValues() belongs to the message thread.
*/
class PlotterFeed
{
public:
    using ValueToTextFunction = std::function<juce::String (float)>;

    virtual ~PlotterFeed() = default;

    /** 0 values 0..1, 1 frequency ratios, 2 bipolar -1..1. */
    virtual void setDisplayMode (int newMode) noexcept = 0;

    /** Called once when the display is deleted, before it goes: what feeds it
        stops feeding it there. Each feeder (any key of its own) has its own
        call; clearOnDeletion() takes back only the feeder's. */
    virtual void setOnDeletion (const void* feeder, std::function<void()> f) = 0;
    virtual void clearOnDeletion (const void* feeder) = 0;

    /** The text of a value shown on the display. */
    virtual void setValueToTextFunction (ValueToTextFunction f) = 0;

    /** Appends values [startIndex, startIndex + numValues) of the block, or
        what fits of them. Audio thread: neither allocates nor locks. */
    virtual void addValues (const float* values, int startIndex, int numValues) noexcept = 0;
};

} // namespace orva
