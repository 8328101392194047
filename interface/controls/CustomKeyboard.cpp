#include "interface/controls/CustomKeyboard.h"

#include "engine/files/ExpansionHandler.h"
#include "engine/files/PoolReference.h"
#include "engine/core/main_controller/MainController.h"

namespace orva {

namespace {

juce::String octaveNumberText (int note)
{
    // Middle C (60) is C3.
    return juce::MidiMessage::getMidiNoteName (note, true, true, 3);
}

} // namespace

//==============================================================================
KeyboardBase::KeyboardBase (MainController* mainController)
    : mc (mainController),
      keyboardState (&mainController->getKeyboardState())
{
}

//==============================================================================
CustomKeyboard::CustomKeyboard (MainController* mainController)
    : juce::MidiKeyboardComponent (mainController->getKeyboardState(), horizontalKeyboard),
      KeyboardBase (mainController)
{
    keyboardState->addChangeListener (this);

    setColour (whiteNoteColourId, juce::Colours::black);
    setLookAndFeel (&laf);
    setOpaque (true);
    MidiKeyboardComponent::setKeyWidth (14.0f);
    setScrollButtonsVisible (false);
    setAvailableRange (9, 127);
}

CustomKeyboard::~CustomKeyboard()
{
    releaseHeldNotes();
    keyboardState->removeChangeListener (this);
    setLookAndFeel (nullptr);
}

void CustomKeyboard::setLowestKeyToDisplay (int midiNoteNumber)
{
    setLowestVisibleKey (midiNoteNumber);
}

void CustomKeyboard::setKeyWidth (float w)
{
    // The framework re-lays out the keys when the width differs.
    MidiKeyboardComponent::setKeyWidth (w);
}

void CustomKeyboard::setBlackNoteLengthProportion (float ratio)
{
    MidiKeyboardComponent::setBlackNoteLengthProportion (ratio);
}

void CustomKeyboard::setRange (int low, int high)
{
    lowKey = juce::jlimit (0, 100, low);
    highKey = juce::jlimit (10, 128, high);

    // The framework clamps the first visible key into the range and re-lays out;
    // it wants low <= high.
    const auto shownLow = juce::jlimit (0, 127, lowKey);
    setAvailableRange (shownLow, juce::jlimit (shownLow, 127, highKey));
}

void CustomKeyboard::setMidiChannel (int c)
{
    if (c == midiChannel)
        return;

    releaseToggledNotes();

    // Releases the keys held by mouse or computer keys, and limits the channel to 1..16.
    MidiKeyboardComponent::setMidiChannel (c);
    midiChannel = juce::jlimit (1, 16, c);
    setMidiChannelsToDisplay (1 << (midiChannel - 1));
}

void CustomKeyboard::releaseHeldNotes()
{
    releaseToggledNotes();

    // the base releases the keys of the mouse and the computer keys when the focus goes
    MidiKeyboardComponent::focusLost (focusChangedDirectly);
}

void CustomKeyboard::releaseToggledNotes()
{
    for (int note = 0; note < 128; ++note)
        if (toggledOn[(size_t) note] && keyboardState->isNoteOn (midiChannel, note))
            keyboardState->noteOff (midiChannel, note, 1.0f);

    toggledOn.reset();
}

void CustomKeyboard::setUseVectorGraphics (bool useVectorGraphics, bool useFlatStyle)
{
    laf.useVectorGraphics = useVectorGraphics;
    laf.useFlatStyle = useFlatStyle;

    setColour (whiteNoteColourId, useFlatStyle ? juce::Colours::transparentBlack : juce::Colours::black);
    setOpaque (! useFlatStyle);
    repaint();
}

void CustomKeyboard::setUseCustomGraphics (bool shouldUseCustomGraphics)
{
    useCustomGraphics = shouldUseCustomGraphics;

    if (useCustomGraphics)
    {
        auto* handler = mc->getExpansionHandler();

        for (int n = 0; n < 12 && useCustomGraphics; ++n)
        {
            if (handler == nullptr)
            {
                useCustomGraphics = false;
                break;
            }

            const PoolReference up (mc, "{PROJECT_FOLDER}keyboard/up_" + juce::String (n) + ".png", FileHandlerBase::Images);
            upImages[n] = handler->loadImageReference (up);

            if (upImages[n].getData() != nullptr && upImages[n].getData()->isValid())
            {
                const PoolReference down (mc, "{PROJECT_FOLDER}keyboard/down_" + juce::String (n) + ".png", FileHandlerBase::Images);
                downImages[n] = handler->loadImageReference (down);
            }

            const auto valid = [] (const ImagePool::ItemPtr& p) { return p.getData() != nullptr && p.getData()->isValid(); };

            if (! valid (upImages[n]) || ! valid (downImages[n]))
                useCustomGraphics = false;
        }
    }

    repaint();
}

void CustomKeyboard::buttonClicked (juce::Button* b)
{
    const int step = b->getName() == "OctaveUp" ? 12 : -12;

    // The shown keys stay within 0..127.
    lowKey = juce::jlimit (lowestOctaveKey, highestOctaveKey, lowKey + step);
    setAvailableRange (lowKey, lowKey + 19);
}

void CustomKeyboard::paint (juce::Graphics& g)
{
    if (! useCustomGraphics)
        laf.drawKeyboardBackground (g, getWidth(), getHeight());

    MidiKeyboardComponent::paint (g);
}

void CustomKeyboard::mouseDown (const juce::MouseEvent& e)
{
    if (mouseHook && mouseHook (e, true))
        return;

    if (toggleMode)
    {
        const auto note = getNoteAndVelocityAtPosition (e.position).note;

        if (! juce::isPositiveAndBelow (note, 128))
            return;

        // The shown channel is the played one.
        if (keyboardState->isNoteOnForChannels (1 << (midiChannel - 1), note))
        {
            keyboardState->noteOff (midiChannel, note, 1.0f);
            toggledOn[(size_t) note] = false;
        }
        else
        {
            keyboardState->noteOn (midiChannel, note, 1.0f);
            toggledOn[(size_t) note] = true;
        }

        return;
    }

    MidiKeyboardComponent::mouseDown (e);
}

void CustomKeyboard::mouseDrag (const juce::MouseEvent& e)
{
    if (toggleMode)
        return;

    MidiKeyboardComponent::mouseDrag (e);
}

void CustomKeyboard::mouseUp (const juce::MouseEvent& e)
{
    if (mouseHook && mouseHook (e, false))
        return;

    if (toggleMode)
        return;

    MidiKeyboardComponent::mouseUp (e);
}

void CustomKeyboard::drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                                    bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    const auto r = area.toNearestInt();
    const auto pitchClass = midiNoteNumber % 12;

    if (useCustomGraphics)
    {
        const auto& image = isDown ? downImages[pitchClass] : upImages[pitchClass];

        if (auto* data = image.getData())
        {
            g.setOpacity (1.0f);
            g.drawImage (*data, r.toFloat());
        }
    }
    else
    {
        laf.drawWhiteNote (keyboardState, midiNoteNumber, g, r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                           isDown, isOver, lineColour, textColour);
    }

    if (showOctaveNumbers && pitchClass == 0)
    {
        g.setColour (juce::Colours::grey);
        g.setFont ((float) r.getWidth() / 3.0f);
        g.drawText (octaveNumberText (midiNoteNumber), r.withTrimmedTop (r.getHeight() * 3 / 4),
                    juce::Justification::centred, false);
    }
}

void CustomKeyboard::drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                                    bool isDown, bool isOver, juce::Colour noteFillColour)
{
    const auto r = area.toNearestInt();

    if (useCustomGraphics)
    {
        const auto& image = isDown ? downImages[midiNoteNumber % 12] : upImages[midiNoteNumber % 12];

        if (auto* data = image.getData())
        {
            g.setOpacity (1.0f);
            g.drawImage (*data, r.toFloat());
        }

        return;
    }

    laf.drawBlackNote (keyboardState, midiNoteNumber, g, r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                       isDown, isOver, noteFillColour);
}

//==============================================================================
KeyboardBase* ComponentWithKeyboard::findKeyboard (juce::Component* c)
{
    if (c == nullptr)
        return nullptr;

    if (auto* host = c->findParentComponentOfClass<ComponentWithKeyboard>())
        return host->getKeyboard();

    return nullptr;
}

} // namespace orva
