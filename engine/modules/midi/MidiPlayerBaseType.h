#pragma once

#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/modules/midi/MidiPlayer.h"

namespace orva {

/** Base of everything that shows or drives a MIDI player from the message
    thread (the player's script object and views). It listens to the player
    twice: as a sequence listener for content changes, and as a change
    listener, whose messages it turns into onSequenceIndexChanged() and
    onTrackIndexChanged() when the selection really changed.

    Bound to one player for its whole life; create and destroy it on the
    message thread.
*/
class MidiPlayerBaseType : public MidiPlayer::SequenceListener,
                           public SafeChangeListener
{
public:
    explicit MidiPlayerBaseType (MidiPlayer* player);
    ~MidiPlayerBaseType() override;

    /** The height an overlay of this kind wants, in pixels. */
    virtual int getPreferredHeight() const { return 0; }

    /** The player's selected sequence changed. */
    virtual void onSequenceIndexChanged() {}

    /** The player's selected track changed. */
    virtual void onTrackIndexChanged() {}

    void changeListenerCallback (SafeChangeBroadcaster* b) override;

    /** The font the view draws its text with. */
    void setFont (const juce::Font& newFont) { font = newFont; }

protected:
    MidiPlayer* getPlayer() const noexcept { return player.get(); }
    const juce::Font& getFont() const noexcept { return font; }

private:
    juce::Font font;
    int lastTrackIndex = 0;
    int lastSequenceIndex = -1;
    juce::WeakReference<MidiPlayer> player;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiPlayerBaseType)
    JUCE_DECLARE_NON_COPYABLE (MidiPlayerBaseType)
};

} // namespace orva
