/*
 * Adds one stored number to the transpose amount of each passing note-on and leaves other events
 * as they are. The attribute call writes the number atomically and the event callback reads it per
 * note-on, so a change affects later notes only.
 */
#include "ov_modules/midi/Transposer.h"

#include <cmath>
#include <limits>

namespace orva {

Transposer::Transposer (MainController* mc, const juce::String& id)
    : MidiProcessor (mc, id)
{
    parameterNames.add ("TransposeAmount");
}

Transposer::~Transposer() = default;

float Transposer::readAttribute (int) const
{
    return (float) getTransposeAmount();
}

float Transposer::getDefaultValue (int) const
{
    return 1.0f;
}

void Transposer::applyAttribute (int, float newValue)
{
    // Outside values (scripts, stored states) must not reach an undefined conversion.
    if (std::isnan (newValue))
        newValue = 0.0f;

    // The limits are compared as double because float can't hold 2147483647: it would round up to
    // 2147483648, which no longer fits an int.
    const auto limited = juce::jlimit ((double) std::numeric_limits<int>::min(),
                                       (double) std::numeric_limits<int>::max(),
                                       (double) newValue);

    amount.store ((int) limited, std::memory_order_relaxed);
}

juce::ValueTree Transposer::exportAsValueTree() const
{
    auto v = MidiProcessor::exportAsValueTree();
    v.setProperty ("TransposeAmount", (double) getTransposeAmount(), nullptr);
    return v;
}

void Transposer::restoreFromValueTree (const juce::ValueTree& v)
{
    MidiProcessor::restoreFromValueTree (v);
    setInternalAttribute (TransposeAmount, (float) (double) v.getProperty ("TransposeAmount", 0.0));
}

void Transposer::processOrvaEvent (OrvaEvent& e) noexcept
{
    if (! e.isNoteOn())
        return;

    // Only the low byte counts and the sum wraps at 8 bits: an amount of 200 (0xC8) adds -56, and
    // 100 on top of an event's own 100 also gives -56.
    const auto lowByte = (int8_t) (uint8_t) (getTransposeAmount() & 0xFF);
    e.setTransposeAmount ((int8_t) (uint8_t) (e.getTransposeAmount() + lowByte));
}

} // namespace orva
