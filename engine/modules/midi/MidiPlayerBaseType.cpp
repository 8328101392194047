/*
 * Ties an object to one MIDI player by registering with it as sequence and change listener, and
 * filters the player's change messages by comparing the selected sequence and track with the
 * values last seen.
 */
#include "engine/modules/midi/MidiPlayerBaseType.h"
#include "engine/core/main_controller/MainController.h"

namespace orva {

MidiPlayerBaseType::MidiPlayerBaseType (MidiPlayer* p)
    : font (juce::Font (MainController::getDefaultTypeface()).withHeight (14.0f).boldened()),
      player (p)
{
    if (auto* mp = player.get())
    {
        mp->addSequenceListener (this);
        mp->addChangeListener (this);
    }
}

MidiPlayerBaseType::~MidiPlayerBaseType()
{
    if (auto* mp = player.get())
    {
        mp->removeSequenceListener (this);
        mp->removeChangeListener (this);
    }

    masterReference.clear();
}

void MidiPlayerBaseType::changeListenerCallback (SafeChangeBroadcaster*)
{
    auto* mp = player.get();

    if (mp == nullptr)
        return;

    const int sequenceValue = (int) mp->getAttribute (MidiPlayer::CurrentSequence);

    if (sequenceValue != lastSequenceIndex)
    {
        // Stored before the callback runs, so that a change message sent from inside it finds the
        // new value and isn't reported twice.
        lastSequenceIndex = sequenceValue;
        onSequenceIndexChanged();
    }

    const int trackValue = (int) mp->getAttribute (MidiPlayer::CurrentTrack);

    if (trackValue != lastTrackIndex)
    {
        lastTrackIndex = trackValue;
        onTrackIndexChanged();
    }
}

} // namespace orva
