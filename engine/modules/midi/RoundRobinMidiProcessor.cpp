/*
 * Gives each note-on's event id a child index in the turns object shared with the owning group,
 * which setOwnerSynth() activates and the destructor deactivates.
 */
#include "engine/modules/midi/RoundRobinMidiProcessor.h"

namespace orva {

RoundRobinMidiProcessor::RoundRobinMidiProcessor (MainController* mc, const juce::String& id)
    : MidiProcessor (mc, id)
{
}

RoundRobinMidiProcessor::~RoundRobinMidiProcessor()
{
    if (turns != nullptr)
        turns->setActive (false);
}

ModulatorSynthGroup* RoundRobinMidiProcessor::getGroup() const noexcept
{
    return dynamic_cast<ModulatorSynthGroup*> (getOwnerSynth());
}

void RoundRobinMidiProcessor::setOwnerSynth (ModulatorSynth* synth) noexcept
{
    MidiProcessor::setOwnerSynth (synth);

    if (turns != nullptr)
        turns->setActive (false);

    // Stays null when the new owner is no synth group, so processOrvaEvent() returns early.
    turns = nullptr;

    if (auto* group = getGroup())
    {
        turns = group->getChildTurns();
        turns->setActive (true);
    }
}

void RoundRobinMidiProcessor::processOrvaEvent (OrvaEvent& e) noexcept
{
    if (turns == nullptr || ! e.isNoteOn())
        return;

    const int n = getGroup()->getNumChildSynths();

    if (n <= 0)
        return;

    // Advancing before use sends the first note to child 1: three children play in the order 1, 2,
    // 0.
    counter = (counter + 1) % n;
    turns->setChildForNote (e.getEventId(), counter);
}

} // namespace orva
