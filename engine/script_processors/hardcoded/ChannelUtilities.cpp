// The channel filter and setter, the muter and the controller swapper.

#include "engine/script_processors/hardcoded/ChannelUtilities.h"

#include <algorithm>

#include "engine/core/main_controller/MainController.h"

namespace orva
{

namespace
{
using Component = ScriptingApi::Content::ScriptComponent;

// Creates the control at the given position. The assert stops only debug builds, so callers must
// still test the pointer for null.
template <class T>
T* addControl (ScriptingApi::Content& content, const char* name, int x, int y)
{
    auto* c = content.addComponent<T> (name, x, y);
    jassert (c != nullptr);
    return c;
}

// The property is set without a notification, so a label written during onInit does not send a
// change round.
void setText (Component& c, const juce::String& text)
{
    c.setScriptObjectProperty (Component::Text, text, juce::dontSendNotification);
}

// A step of 1.0 keeps the knob on whole numbers. Returns null if the control could not be added.
ScriptingApi::ScriptSlider* addKnob (ScriptingApi::Content& content, const char* name, int x, int y,
                                     double min, double max)
{
    auto* knob = addControl<ScriptingApi::ScriptSlider> (content, name, x, y);

    if (knob != nullptr)
        knob->setRange (min, max, 1.0);

    return knob;
}


/** 0 for the sustain pedal, 1 for sostenuto, -1 for any other event. */
int pedalIndex (const OrvaEvent& e) noexcept
{
    // Comes first because the controller number means something only for controller events. The
    // result serves as a bit number in the filter and as an array column in the setter.
    if (! e.isController())
        return -1;

    return e.getControllerNumber() == 64 ? 0 : (e.getControllerNumber() == 66 ? 1 : -1);
}

// Turns a control value into a channel from 1 to 16: 0 gives 1, 3.9 gives 3 and 20 gives 16. NaN
// and infinity are caught before the cast, since converting them to int is undefined.
int toChannel (double v) noexcept
{
    return std::isfinite (v) ? (int) juce::jlimit (1.0, 16.0, v) : 1;
}
} // namespace

//==============================================================================
ChannelFilterScriptProcessor::ChannelFilterScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    // Runs before the listener is added, so the channel and the mask are set when the first MPE
    // callback can arrive. A virtual call in a constructor reaches this class's own version.
    onInit();

    if (auto* mpe = getMpeData (mc))
        mpe->addListener (this);
}

ChannelFilterScriptProcessor::~ChannelFilterScriptProcessor()
{
    // Balances the addListener of the constructor, so that no pointer to a destroyed processor
    // stays in the list.
    if (auto* mpe = getMpeData (getMainControllerForScripting()))
        mpe->removeListener (this);
}

void ChannelFilterScriptProcessor::onInit()
{
    auto& content = getContent();
    content.setHeight (50);

    channelNumber = addKnob (content, "channelNumber", 0, 0, 1.0, 16.0);
    mpeStart = addKnob (content, "mpeStart", 150, 0, 2.0, 16.0);
    mpeEnd = addKnob (content, "mpeEnd", 340, 0, 2.0, 16.0);

    if (channelNumber != nullptr)
        setText (*channelNumber, "MIDI Channel");

    for (auto [knob, text] : { std::pair (mpeStart.get(), "MPE Start Channel"), std::pair (mpeEnd.get(), "MPE End Channel") })
    {
        if (knob != nullptr)
        {
            knob->setScriptObjectProperty (Component::Width, 170, juce::dontSendNotification);
            setText (*knob, text);
        }
    }

    // Matches the starting mask below, whose highest channel is 16.
    if (mpeEnd != nullptr)
        mpeEnd->setValue (16);

    channel = 1;
    mpeChannels = 0xfffeu; // channels 2 to 16
}

// The channel knob sets only the single channel; a change of any other control rebuilds the MPE
// mask from both range knobs.
void ChannelFilterScriptProcessor::onControl (Component* component, juce::var value)
{
    if (component == channelNumber.get())
    {
        const auto v = (double) value;
        // The limits keep the cast to int defined for huge values, and a non-finite value becomes
        // 0.
        channel = std::isfinite (v) ? (int) juce::jlimit (-1.0e6, 1.0e6, v) : 0;
        return;
    }

    // The numbers the components hold: no value lock on the audio thread.
    auto knobValue = [this] (const Component* c)
    {
        const auto v = getComponentValue (c);
        return std::isfinite (v) ? (int) juce::jlimit (-1.0e6, 1.0e6, v) : 0;
    };

    // Clamping to 1 and 16 keeps the shift below between 0 and 15. If the start lies above the
    // end, the loop adds nothing.
    const int s = juce::jmax (1, knobValue (mpeStart.get()));
    const int e = juce::jmin (16, knobValue (mpeEnd.get()));
    uint32_t set = 0;

    for (int c = s; c <= e; ++c)
        set |= 1u << (c - 1);

    // Bit 0 is channel 1, which passes whatever the range is. Start 3 and end 5 give 0x1c, stored
    // as 0x1d. The mask is built in a local and stored once, so the audio thread never reads a
    // half-built range.
    mpeChannels = set | 1u;
}

// Tests the current event against the mask in MPE mode, else against the single channel, and marks
// it ignored when it fails. Callers that must let an event through regardless do not call this.
bool ChannelFilterScriptProcessor::channelTest() noexcept
{
    const int c = message->getReadableEvent()->getChannel();
    // The range check has to precede the shift, which would be undefined for a channel outside it.
    const bool passes = mpeEnabled.load() ? (c >= 1 && c <= 16 && (mpeChannels.load() & (1u << (c - 1))) != 0)
                                          : c == channel.load();

    if (! passes)
        message->ignoreEvent (true);

    return passes;
}

void ChannelFilterScriptProcessor::onNoteOn()
{
    const auto* e = message->getReadableEvent();
    const int n = e->getNoteNumber() & 127;
    // Each channel has 128 bits in two words: note 70 is bit 6 of word 1. The masks keep both
    // indices inside the array.
    auto& word = passedNotes[(e->getChannel() - 1) & 15][n >> 6];
    const auto bit = uint64_t (1) << (n & 63);

    // An ignored press of a key that still sounds keeps that note's record.
    if (channelTest())
        word |= bit;
}

// A recorded note-off uses up its record, so a second one for the same key is filtered by the
// current settings.
void ChannelFilterScriptProcessor::onNoteOff()
{
    const auto* e = message->getReadableEvent();
    const int n = e->getNoteNumber() & 127;
    auto& word = passedNotes[(e->getChannel() - 1) & 15][n >> 6];
    const auto bit = uint64_t (1) << (n & 63);

    // The note sounds: its note-off passes whatever the settings are now.
    if ((word & bit) != 0)
        word &= ~bit;
    else
        channelTest();
}

void ChannelFilterScriptProcessor::onController()
{
    const auto* e = message->getReadableEvent();
    const int pedal = pedalIndex (*e);

    if (pedal < 0)
    {
        channelTest();
        return;
    }

    auto& passed = passedPedals[(e->getChannel() - 1) & 15];
    const auto bit = (uint8_t) (1 << pedal);

    // Values from 64 up count as pedal down. A press that fails the test leaves an earlier record
    // alone, so the release of the pedal that did pass still gets through.
    if (e->getControllerValue() >= 64)
    {
        if (channelTest())
            passed |= bit;
    }
    else if ((passed & bit) != 0)
    {
        passed &= (uint8_t) ~bit; // the pedal that holds its notes comes up
    }
    else
    {
        channelTest();
    }
}

void ChannelFilterScriptProcessor::onAllNotesOff()
{
    // Treats the 16 by 2 array as one run of 32 words. The pedal records are left, so a pedal that
    // went down before still gets its release through.
    std::fill (&passedNotes[0][0], &passedNotes[0][0] + 16 * 2, uint64_t (0));
}

//==============================================================================
ChannelSetterScriptProcessor::ChannelSetterScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    onInit();
}

void ChannelSetterScriptProcessor::onInit()
{
    auto& content = getContent();
    content.setHeight (50);
    channelNumber = addKnob (content, "channelNumber", 0, 0, 1.0, 16.0);

    if (channelNumber != nullptr)
        setText (*channelNumber, "MIDI Channel");

    channel = 1;
}

void ChannelSetterScriptProcessor::onControl (Component*, juce::var value)
{
    channel = toChannel ((double) value);
}

void ChannelSetterScriptProcessor::setChannel() noexcept
{
    if (auto* e = message->getWritableEvent())
        e->setChannel (channel.load());
}

void ChannelSetterScriptProcessor::onNoteOn()
{
    auto* e = message->getWritableEvent();

    if (e == nullptr)
        return;

    const int c = channel.load();
    // Must come before setChannel, which overwrites the incoming channel used as the index here.
    // The stored channel is 1 to 16, which leaves 0 free to mean no record.
    sentChannels[(e->getChannel() - 1) & 15][e->getNoteNumber() & 127] = (uint8_t) c;
    e->setChannel (c);
}

void ChannelSetterScriptProcessor::onNoteOff()
{
    auto* e = message->getWritableEvent();

    if (e == nullptr)
        return;

    // The synth matches a note-off by id and channel: it goes where its note-on went.
    auto& sent = sentChannels[(e->getChannel() - 1) & 15][e->getNoteNumber() & 127];
    // A key pressed while the setter stood at 5 is released on 5 even if the knob has since moved
    // to 7. Without a record the current channel is used.
    e->setChannel (sent != 0 ? (int) sent : channel.load());
    sent = 0;
}

void ChannelSetterScriptProcessor::onController()
{
    auto* e = message->getWritableEvent();

    if (e == nullptr)
        return;

    const int pedal = pedalIndex (*e);

    if (pedal < 0)
    {
        setChannel();
        return;
    }

    // A pedal comes up on the channel it went down on: the notes it holds are there.
    auto& sent = pedalChannels[(e->getChannel() - 1) & 15][pedal];
    // Read the record before the next line replaces it. A press takes the current channel; a
    // release takes the recorded one, if there is one.
    const int c = e->getControllerValue() < 64 && sent != 0 ? (int) sent : channel.load();
    sent = e->getControllerValue() >= 64 ? (uint8_t) c : 0;
    e->setChannel (c);
}

void ChannelSetterScriptProcessor::onAllNotesOff()
{
    std::fill (&sentChannels[0][0], &sentChannels[0][0] + 16 * 128, uint8_t (0));
}

//==============================================================================
MuteAllScriptProcessor::MuteAllScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    onInit();
}

void MuteAllScriptProcessor::onInit()
{
    auto& content = getContent();
    ignoreButton = addControl<ScriptingApi::ScriptButton> (content, "ignoreButton", 10, 0);
    fixStuckNotesButton = addControl<ScriptingApi::ScriptButton> (content, "fixStuckNotes", 140, 0);

    if (ignoreButton != nullptr)
        setText (*ignoreButton, "Ignore all events");

    if (fixStuckNotesButton != nullptr)
        setText (*fixStuckNotesButton, "Fix stuck notes");

    ignoreNotes = false;
    fixStuckNotes = false;
    heldNotes[0] = heldNotes[1] = 0;
}

void MuteAllScriptProcessor::onNoteOn()
{
    const int n = message->getReadableEvent()->getNoteNumber() & 127;

    if (ignoreNotes.load())
        message->ignoreEvent (true);

    heldNotes[n >> 6] |= uint64_t (1) << (n & 63);
}

void MuteAllScriptProcessor::onNoteOff()
{
    const int n = message->getReadableEvent()->getNoteNumber() & 127;
    const auto bit = uint64_t (1) << (n & 63);
    // Has to be read before the bit is cleared at the end.
    const bool wasHeld = (heldNotes[n >> 6] & bit) != 0;

    // While ignoring, a note-off is dropped unless the second button is on and the key has its bit
    // set. A key pressed before the ignoring began can thus still end its note.
    if (ignoreNotes.load() && ! (fixStuckNotes.load() && wasHeld))
        message->ignoreEvent (true);

    heldNotes[n >> 6] &= ~bit;
}

void MuteAllScriptProcessor::onControl (Component* component, juce::var value)
{
    if (component == ignoreButton.get())
        ignoreNotes = (double) value > 0.5;
    else if (component == fixStuckNotesButton.get())
        fixStuckNotes = (double) value > 0.5;
}

//==============================================================================
CCSwapper::CCSwapper (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    onInit();
}

void CCSwapper::onInit()
{
    auto& content = getContent();
    content.setHeight (50);
    firstCC = addKnob (content, "FirstCC", 0, 0, 0.0, 127.0);
    secondCC = addKnob (content, "SecondCC", 140, 0, 0.0, 127.0);
    content.setName ("CC Swapper");
}

void CCSwapper::onController()
{
    auto* e = message->getWritableEvent();

    if (e == nullptr)
        return;

    const int n = getComparedControllerNumber (*e);
    // The knobs are read at every event, so a change applies from the next controller on.
    const double first = getComponentValue (firstCC.get());
    const double second = getComponentValue (secondCC.get());

    // A stored value outside the knobs' range still gives a controller number.
    auto toNumber = [] (double v) { return std::isfinite (v) ? (int) juce::jlimit (0.0, 127.0, v) : 0; };

    // With knobs at 1 and 11, controller 1 becomes 11 and 11 becomes 1. The else keeps a
    // renumbered event from being swapped back. The comparison is made in double, so a stored 10.5
    // matches no controller.
    if ((double) n == first)
        message->setControllerNumber (toNumber (second));
    else if ((double) n == second)
        message->setControllerNumber (toNumber (first));
}

} // namespace orva
