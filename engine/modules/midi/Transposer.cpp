/*
 * Keeps one atomic amount, set by attribute writes, saved with the state and added to the
 * transpose of note-ons as they pass.
 */
#include "engine/modules/midi/Transposer.h"

namespace orva {

Transposer::Transposer (MainController* mc, const juce::String& id)
    : MidiProcessor (mc, id)
{
    // Only the low byte acts; the range leaves room for amounts that wrap.
    addAttribute ("TransposeAmount", { -(float) maxAmount, (float) maxAmount });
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
    // Relaxed order is enough because no other data is published together with the amount.
    amount.store ((int) newValue, std::memory_order_relaxed);
}

AttributeRange Transposer::getAttributeRange (int) const
{
    // Every index writes the amount.
    return Processor::getAttributeRange (TransposeAmount);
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

    // The low byte is read as signed, so an amount of 200 acts as -56 and 256 changes nothing. The
    // sum wraps the same way: an event already at 100 with an amount of 100 ends at -56.
    const auto lowByte = (int8_t) (uint8_t) (getTransposeAmount() & 0xFF);
    e.setTransposeAmount ((int8_t) (uint8_t) (e.getTransposeAmount() + lowByte));
}

} // namespace orva
