#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <bitset>
#include <functional>

#include "interface/controls/CustomKeyboardLookAndFeel.h"
#include "engine/files/Pool.h"
#include "engine/core/services/SafeChangeBroadcaster.h"

namespace orva {

class CustomKeyboardState;
class MainController;

/** What a keyboard panel configures of any on-screen keyboard, and what the
    keyboards share: their controller's keyboard state, key images and flags. */
class KeyboardBase
{
public:
    explicit KeyboardBase (MainController* mc);
    virtual ~KeyboardBase() = default;

    /** Called before the keyboard handles a press (true) or a release (false);
        returning true consumes the event. */
    std::function<bool (const juce::MouseEvent&, bool isDown)> mouseHook;

    virtual bool isMPEKeyboard() const = 0;
    virtual void setLowestKeyToDisplay (int midiNoteNumber) = 0;
    virtual float getKeyWidthValue() const = 0;
    virtual bool isShowingOctaveNumbers() const = 0;
    virtual int getRangeStart() const = 0;
    virtual int getRangeEnd() const = 0;
    virtual bool isUsingCustomGraphics() const noexcept { return false; }
    virtual float getBlackNoteLengthProportion() const = 0;
    virtual bool isToggleModeEnabled() const noexcept { return false; }
    virtual int getMidiChannelValue() const = 0;
    virtual void setUseCustomGraphics (bool shouldUseCustomGraphics) = 0;
    virtual void setRange (int lowKey, int highKey) = 0;
    virtual void setKeyWidth (float w) = 0;
    virtual void setShowOctaveNumber (bool) {}
    virtual void setBlackNoteLengthProportion (float) {}
    virtual void setEnableToggleMode (bool) {}
    virtual void setMidiChannel (int channel) = 0;
    virtual void setUseVectorGraphics (bool /*useVectorGraphics*/, bool /*useFlatStyle*/) {}
    virtual bool isUsingVectorGraphics() const { return true; }
    virtual bool isUsingFlatStyle() const { return false; }

    /** Sends the note-offs of every key this keyboard holds (mouse, computer
        keys, toggled notes); nothing stays held afterwards. */
    virtual void releaseHeldNotes() = 0;

    /** The look of the ordinary keyboard (its flat-style colours). */
    CustomKeyboardLookAndFeel& getKeyboardLookAndFeel() noexcept { return laf; }

protected:
    MainController* mc;
    CustomKeyboardLookAndFeel laf;
    CustomKeyboardState* keyboardState;

    ImagePool::ItemPtr upImages[12], downImages[12]; ///< by pitch class, 0 = C

    bool useCustomGraphics = false;
    int lowKey = 12, highKey = 127;
    bool showOctaveNumbers = false;
    bool toggleMode = false;
};

/** The playable keyboard of the product interface.

    Plays into the main controller's keyboard state, which the render entry
    merges into the MIDI input. Draws its keys from twelve pairs of images of
    the project's image pool ("keyboard/up_N.png", "keyboard/down_N.png" for
    pitch class N) or with its look-and-feel. A toggle mode switches a note on
    and off with successive clicks; buttons named "OctaveUp" (others count as
    octave down) move the shown octaves.

    Message thread only.
*/
class CustomKeyboard : public juce::MidiKeyboardComponent,
                       public SafeChangeListener,
                       public juce::Button::Listener,
                       public KeyboardBase
{
public:
    explicit CustomKeyboard (MainController* mc);
    ~CustomKeyboard() override;

    //==============================================================================
    bool isMPEKeyboard() const override { return false; }
    void setLowestKeyToDisplay (int midiNoteNumber) override;
    float getKeyWidthValue() const override { return getKeyWidth(); }
    bool isShowingOctaveNumbers() const override { return showOctaveNumbers; }
    int getRangeStart() const override { return lowKey; }
    int getRangeEnd() const override { return highKey; }
    bool isUsingCustomGraphics() const noexcept override { return useCustomGraphics; }
    float getBlackNoteLengthProportion() const override { return MidiKeyboardComponent::getBlackNoteLengthProportion(); }
    bool isToggleModeEnabled() const noexcept override { return toggleMode; }
    int getMidiChannelValue() const override { return midiChannel; }

    /** Loads the twelve image pairs of the project's image pool; a missing image
        of any pitch class leaves the look-and-feel drawing the keys. */
    void setUseCustomGraphics (bool shouldUseCustomGraphics) override;

    /** Stores low (0..100) and high (10..128) and shows low..high within 0..127. */
    void setRange (int lowKey, int highKey) override;

    void setKeyWidth (float w) override;
    void setShowOctaveNumber (bool shouldShow) override { showOctaveNumbers = shouldShow; repaint(); }
    void setBlackNoteLengthProportion (float ratio) override;
    void setEnableToggleMode (bool isOn) override { toggleMode = isOn; }

    /** Releases the held keys when the channel changes; plays and shows channel
        c limited to 1..16. */
    void setMidiChannel (int c) override;

    void setUseVectorGraphics (bool useVectorGraphics, bool useFlatStyle) override;
    bool isUsingVectorGraphics() const override { return laf.useVectorGraphics; }
    bool isUsingFlatStyle() const override { return laf.useFlatStyle; }
    void releaseHeldNotes() override;

    //==============================================================================
    /** Octave buttons: the low key moves by an octave (the range stays within
        0..127) and the keyboard shows 20 keys from it. */
    void buttonClicked (juce::Button* b) override;

    void changeListenerCallback (SafeChangeBroadcaster*) override { repaint(); }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** The lowest low key the octave buttons reach, and the highest. */
    static constexpr int lowestOctaveKey = 0, highestOctaveKey = 127 - 19;

protected:
    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour noteFillColour) override;

private:
    void releaseToggledNotes();

    int midiChannel = 1;
    std::bitset<128> toggledOn; ///< notes switched on in toggle mode, on midiChannel

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomKeyboard)
};

/** A component that hosts an on-screen keyboard. */
class ComponentWithKeyboard
{
public:
    virtual ~ComponentWithKeyboard() = default;

    virtual KeyboardBase* getKeyboard() const = 0;

    /** The keyboard of the first parent of c that hosts one, or null. */
    static KeyboardBase* findKeyboard (juce::Component* c);
};

} // namespace orva
