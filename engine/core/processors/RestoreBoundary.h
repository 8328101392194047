#pragma once

#include <optional>

#include <juce_audio_basics/juce_audio_basics.h>

namespace orva {

class Processor;

/** What a mapping read from outside (a host's chunk, a user preset) may drive.

    A learned controller, a macro target or an MPE gesture from outside names
    a module and an attribute; the restores of those mappings ask this for each
    one, keep only what the interface could have made itself and limit its
    range to the control's. The engine holds no rule of its own: the one the
    product uses sits above it (DataFileRestore).
*/
class RestoreBoundary
{
public:
    virtual ~RestoreBoundary() = default;

    /** The values the attribute may be driven through, or nothing when no
        control of the interface exposes it (why then says so, in a few words
        that follow the module's and attribute's names). */
    virtual std::optional<juce::Range<double>> getExposedRange (Processor& p, int attributeIndex, juce::String& why) const = 0;

    /** Whether the MPE modulator may take its values from outside. */
    virtual bool exposesMpeModulator (Processor& p, juce::String& why) const = 0;

    /** Limits both ends of a range to the exposed one; a range that then has
        no span (it lay outside the control's) takes the whole exposed range.
        Interval and skew stay. True when the range changed. */
    static bool limitRange (juce::NormalisableRange<double>& r, juce::Range<double> exposed) noexcept
    {
        const auto lo = exposed.getStart(), hi = exposed.getEnd();
        const bool reversed = r.start > r.end;
        auto start = juce::jlimit (lo, hi, r.start);
        auto end = juce::jlimit (lo, hi, r.end);

        if (start == end)
        {
            start = reversed ? hi : lo;
            end = reversed ? lo : hi;
        }

        if (start == r.start && end == r.end)
            return false;

        r.start = start;
        r.end = end;
        return true;
    }
};

} // namespace orva
