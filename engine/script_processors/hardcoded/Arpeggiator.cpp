// The arpeggiator: its interface, settings and step sequencer.

#include "engine/script_processors/hardcoded/Arpeggiator.h"

#include <algorithm>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/modulation/TempoSyncTable.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "engine/scripting/content/ValueTreeUpdateWatcher.h"

namespace orva
{

namespace
{
using Component = ScriptingApi::Content::ScriptComponent;

void set (Component* c, const char* property, const juce::var& value)
{
    // Callers pass the result of addComponent straight in, so a component that could not be
    // created is skipped here instead of being checked at each call.
    if (c != nullptr)
        c->setScriptObjectPropertyWithChangeMessage (property, value, juce::dontSendNotification);
}

/** A second onInit finds the same component: the pointer that the audio
    thread reads is then left untouched. */
template <class T>
void keep (juce::ReferenceCountedObjectPtr<T>& ref, T* found)
{
    if (ref.get() != found)
        ref = found;
}

// Item values count from 1, so firstChannel decides how a value maps to a channel. With 1,
// "Channel 5" has the value 6 and onControl subtracts 1, which leaves 0 for the first item. With
// 2, "Channel 5" has the value 5, so the MPE selectors are used without conversion.
void setChannelItems (ScriptingApi::ScriptComboBox* box, const char* first, int firstChannel)
{
    if (box == nullptr)
        return;

    // Set as a whole, so that a second onInit does not append them again.
    juce::StringArray items (first);

    for (int c = firstChannel; c <= 16; ++c)
        items.add ("Channel " + juce::String (c));

    set (box, "items", items.joinIntoString ("\n"));
}
} // namespace

//==============================================================================
int Arpeggiator::KeyList::indexOf (uint8_t note) const noexcept
{
    for (int i = 0; i < numKeys; ++i)
        if (keys[(size_t) i].note == note)
            return i;

    return -1;
}

bool Arpeggiator::KeyList::add (Key k) noexcept
{
    // A full list refuses the key and stays as it was. Duplicates are not checked here, so callers
    // that need unique notes ask contains() first.
    if (numKeys == capacity)
        return false;

    keys[(size_t) numKeys++] = k;
    return true;
}

void Arpeggiator::KeyList::removeNote (uint8_t note) noexcept
{
    const int i = indexOf (note);

    if (i < 0)
        return;

    // Closes the gap by moving later keys down one slot, which keeps their order: removing 64 from
    // 60, 64, 67 leaves 60, 67. The order matters because userHeldKeys stands for the order in
    // which keys were pressed.
    std::copy (keys.begin() + i + 1, keys.begin() + numKeys, keys.begin() + i);
    --numKeys;
}

void Arpeggiator::KeyList::sortByNote() noexcept
{
    // Only the filled part is sorted, as slots past numKeys hold stale keys. The held notes are
    // unique, so it does not matter that std::sort may swap equal elements.
    std::sort (keys.begin(), keys.begin() + numKeys, [] (Key a, Key b) { return a.note < b.note; });
}

//==============================================================================
Arpeggiator::Arpeggiator (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    random.setSeedRandomly();
    // Neutral expression for each channel: no pressure, slide at 64 and pitch bend at 8192, the
    // centre of the 14-bit range.
    pressureValues.fill (0);
    slideValues.fill (64);
    pitchBendValues.fill (8192);

    {
        const ValueTreeUpdateWatcher::ScopedDelayer delayer (getContent().getUpdateWatcher());
        onInit();
    }

    // Registered after onInit(), so that a change of MPE mode finds the components already
    // created.
    if (auto* mpe = getMpeData (mc))
        mpe->addListener (this);
}

Arpeggiator::~Arpeggiator()
{
    // Must be undone before the object goes, or the MPE data would later call a destroyed
    // listener.
    if (auto* mpe = getMpeData (getMainControllerForScripting()))
        mpe->removeListener (this);
}

int Arpeggiator::toInt (double v) noexcept
{
    // Converting NaN or a double outside the int range is undefined behaviour, so non-finite
    // values become 0 and the rest are clamped before the cast. The cast truncates towards zero:
    // 3.9 gives 3.
    return std::isfinite (v) ? (int) juce::jlimit (-1.0e6, 1.0e6, v) : 0;
}

void Arpeggiator::onInit()
{
    auto& content = getContent();
    content.setWidth (800);
    content.setHeight (550);

    using namespace ScriptingApi;

    keep (bypassButton, content.addComponent<ScriptButton> ("BypassButton", 0, 10));
    set (bypassButton.get(), "width", 74);
    set (bypassButton.get(), "text", "Bypass");

    keep (resetButton, content.addComponent<ScriptButton> ("ResetButton", 74, 10));
    set (resetButton.get(), "isMomentary", true);
    set (resetButton.get(), "width", 64);
    set (resetButton.get(), "text", "Reset");
    set (resetButton.get(), "tooltip", "Stops the current sequence if pressed");

    keep (numStepSlider, content.addComponent<ScriptSlider> ("NumStepSlider", 10, 110));
    set (numStepSlider.get(), "text", "Num Steps");
    set (numStepSlider.get(), "min", 1);
    set (numStepSlider.get(), "max", 128);
    set (numStepSlider.get(), "stepSize", "1");
    set (numStepSlider.get(), "defaultValue", "4");

    keep (stepResetKnob, content.addComponent<ScriptSlider> ("StepReset", 10, 170));
    set (stepResetKnob.get(), "text", "Step Reset");
    set (stepResetKnob.get(), "max", 128);
    set (stepResetKnob.get(), "stepSize", "1");

    keep (stepSkipSlider, content.addComponent<ScriptSlider> ("StepSkipSlider", 10, 230));
    set (stepSkipSlider.get(), "text", "Stride");
    set (stepSkipSlider.get(), "min", -12);
    set (stepSkipSlider.get(), "max", 12);
    set (stepSkipSlider.get(), "stepSize", "1");
    set (stepSkipSlider.get(), "middlePosition", 0);

    keep (sortKeysButton, content.addComponent<ScriptButton> ("SortKeysButton", 10, 300));
    set (sortKeysButton.get(), "text", "Sort Keys");

    keep (speedKnob, content.addComponent<ScriptSlider> ("SpeedKnob", 10, 340));
    set (speedKnob.get(), "mode", "TempoSync");
    set (speedKnob.get(), "text", "Speed");

    keep (sequenceComboBox, content.addComponent<ScriptComboBox> ("SequenceComboBox", 10, 410));
    set (sequenceComboBox.get(), "text", "Direction");
    set (sequenceComboBox.get(), "items", "Up\nDown\nUp-Down\nDown-Up\nRandom\nChords");

    keep (octaveRange, content.addComponent<ScriptSlider> ("OctaveRange", 10, 445));
    set (octaveRange.get(), "min", -2);
    set (octaveRange.get(), "max", 4);
    set (octaveRange.get(), "stepSize", "1");

    keep (shuffleKnob, content.addComponent<ScriptSlider> ("Shuffle", 150, 445));
    set (shuffleKnob.get(), "mode", "NormalizedPercentage");

    keep (currentValue, content.addComponent<ScriptSlider> ("CurrentValue", 160, 400));
    set (currentValue.get(), "width", 512);
    set (currentValue.get(), "height", 16);
    set (currentValue.get(), "max", 4);
    set (currentValue.get(), "bgColour", 0x13ffffff);
    set (currentValue.get(), "itemColour", 0x28ffffff);
    set (currentValue.get(), "itemColour2", 0);
    set (currentValue.get(), "saveInPreset", false);
    set (currentValue.get(), "style", "Horizontal");
    set (currentValue.get(), "enabled", false);
    set (currentValue.get(), "stepSize", "1");

    keep (enableTieButton, content.addComponent<ScriptButton> ("EnableTie", 0, 70));
    set (enableTieButton.get(), "text", "Tie 100%");
    set (enableTieButton.get(), "width", 85);
    set (enableTieButton.get(), "tooltip", "Ties steps with 100% length to the next note");

    // The background is added before the slider packs and is not kept in a member, since nothing
    // refers to it after this.
    if (auto* background = content.addComponent<ScriptPanel> ("packBg", 150, 5))
    {
        set (background, "width", 532);
        set (background, "height", 422);
    }

    // Creates one slider pack with the shared position, width and four initial steps. The result
    // may be null, which keep() and the later users of the pack accept.
    auto addPack = [&content] (const char* name, int y, float defaultValue, double min, double max, const juce::var& stepSize)
    {
        auto* p = content.addComponent<ScriptSliderPack> (name, 160, y);

        if (p != nullptr)
        {
            p->setDefaultSliderValue (defaultValue);
            set (p, "width", 512);
            set (p, "min", min);
            set (p, "max", max);
            set (p, "sliderAmount", 4);
            set (p, "stepSize", stepSize);
        }

        return p;
    };

    keep (semiToneSliderPack, addPack ("SemiToneSliderPack", 30, 0.0f, -24.0, 24.0, 1));
    keep (velocitySliderPack, addPack ("VelocitySliderPack", 160, 127.0f, 1.0, 127.0, "1"));
    keep (lengthSliderPack, addPack ("LengthSliderPack", 290, 75.0f, 0.0, 100.0, "1"));

    keep (channelSelector, content.addComponent<ScriptComboBox> ("ChannelSelector", 300, 460));
    setChannelItems (channelSelector.get(), "All Channels", 1);
    set (channelSelector.get(), "tooltip", "The MIDI channel that is fed into the arpeggiator.");

    keep (outputChannelSelector, content.addComponent<ScriptComboBox> ("OutputChannelSelector", 300, 515));
    setChannelItems (outputChannelSelector.get(), "Use input channel", 1);
    set (outputChannelSelector.get(), "tooltip", "The MIDI channel that is used for the arpeggiated notes");

    keep (mpeStartSelector, content.addComponent<ScriptComboBox> ("MPEStartChannel", 450, 460));
    setChannelItems (mpeStartSelector.get(), "Inactive", 2);

    keep (mpeEndSelector, content.addComponent<ScriptComboBox> ("MPEEndChannel", 450, 515));
    set (mpeEndSelector.get(), "text", "MPE End Channel");
    setChannelItems (mpeEndSelector.get(), "Inactive", 2);

    keep (holdButton, content.addComponent<ScriptButton> ("Hold", 85, 70));
    set (holdButton.get(), "width", 60);
    set (holdButton.get(), "tooltip", "Holds the sequence if the sustain pedal is pressed");

    // This table and labelTexts run in parallel: entry i of one belongs to entry i of the other,
    // so a new label needs a line in both at the same position.
    const std::pair<const char*, Component*> labels[] = {
        { "NoteLabel", semiToneSliderPack.get() }, { "VeloLabel", velocitySliderPack.get() },
        { "LengthLabel", lengthSliderPack.get() }, { "MIDILabel1", channelSelector.get() },
        { "MIDILabel2", outputChannelSelector.get() }, { "MIDILabel3", mpeStartSelector.get() },
        { "MIDILabel4", mpeEndSelector.get() }
    };
    const char* labelTexts[] = { "Note Numbers", "Velocity", "Note Length", "Input Channel",
                                 "Output Channel", "MPE Start Channel", "MPE End Channel" };

    for (size_t i = 0; i < std::size (labels); ++i)
    {
        auto* target = labels[i].second;

        if (target == nullptr)
            continue;

        // Positions come from the target itself, so a label follows its control: the velocity pack
        // at y = 160 gets its label at y = 140.
        const int x = (int) target->getScriptObjectProperty ("x");
        const int y = (int) target->getScriptObjectProperty ("y");
        auto* label = content.addComponent<ScriptLabel> (labels[i].first, x, y - 20);

        set (label, "text", labelTexts[i]);
        set (label, "alignment", "left");
        set (label, "saveInPreset", false);
        set (label, "width", target->getScriptObjectProperty ("width"));
        set (label, "height", 20);
        set (label, "fontName", "Oxygen");
        set (label, "fontStyle", "Bold");
        set (label, "editable", false);
        set (label, "multiline", false);
    }

    auto setValue = [] (Component* c, double v)
    {
        if (c != nullptr)
            c->setValue (v);
    };

    // Starting values. Combo boxes count from 1, so 1 means "Up" for the direction and the first
    // item for both channel selectors. The MPE selectors start at 2 and 16, the full range of
    // channels they offer.
    setValue (stepSkipSlider.get(), 1);
    setValue (sequenceComboBox.get(), 1);
    setValue (speedKnob.get(), 11);
    setValue (resetButton.get(), 0);
    setValue (numStepSlider.get(), 4);
    setValue (currentValue.get(), 0);
    setValue (octaveRange.get(), 0);
    setValue (channelSelector.get(), 1);
    setValue (outputChannelSelector.get(), 1);
    setValue (mpeStartSelector.get(), 2);
    setValue (mpeEndSelector.get(), 16);
    setValue (enableTieButton.get(), 1);

    for (auto [pack, v] : { std::pair (velocitySliderPack.get(), 127.0), std::pair (lengthSliderPack.get(), 75.0),
                            std::pair (semiToneSliderPack.get(), 0.0) })
        if (pack != nullptr)
            pack->setAllValues (v);

    const auto rate = engine->getSampleRate();
    // The shortest note is 1/80 of a second, 12.5 ms or 551 samples at 44100 Hz. Without a usable
    // sample rate it is 0 for now, and onNoteOn() works it out again.
    minNoteLength = rate > 0.0 && std::isfinite (rate) ? (int) (rate / 80.0) : 0;
}

HardcodedScriptProcessor::ControlChange Arpeggiator::getControlChange (const Component& c) const noexcept
{
    // Controls listed here are reported as atOnce. The step count slider and the three slider
    // packs are left out and so fall through to deferred; a new control does the same until it is
    // added.
    const Component* const atOnce[] = {
        bypassButton.get(), resetButton.get(), sortKeysButton.get(), enableTieButton.get(), holdButton.get(),
        stepResetKnob.get(), stepSkipSlider.get(), speedKnob.get(), octaveRange.get(), shuffleKnob.get(), currentValue.get(),
        sequenceComboBox.get(), channelSelector.get(), outputChannelSelector.get(), mpeStartSelector.get(), mpeEndSelector.get()
    };

    for (auto* control : atOnce)
        if (control == &c)
            return ControlChange::atOnce;

    return ControlChange::deferred;
}

SliderPackData* Arpeggiator::getSliderPackData (int index)
{
    // Index 1 is velocity and 2 is length. Any other index, not just 0, gives the semitone pack.
    auto* pack = index == 1 ? velocitySliderPack.get() : index == 2 ? lengthSliderPack.get() : semiToneSliderPack.get();
    return pack != nullptr ? &pack->getSliderPackData() : nullptr;
}

//==============================================================================
void Arpeggiator::mpeModeChanged (bool enabled)
{
    mpeEnabled = enabled;
    // The sequencer state is not touched here. The request is left in pendingRequests, and
    // takeRequests() carries it out before the next event is handled or at the start of the next
    // block.
    request (resetStop);
    engine->allNotesOff();
}

void Arpeggiator::onControl (Component* component, juce::var value)
{
    const auto v = (double) value;

    if (component == numStepSlider.get())
    {
        // The count is held to 1 to 128 and applied to all three packs and to the position
        // display, so that they cover the same steps.
        const int n = juce::jlimit (1, 128, toInt (v));

        for (auto* pack : { lengthSliderPack.get(), velocitySliderPack.get(), semiToneSliderPack.get() })
            set (pack, "sliderAmount", n);

        set (currentValue.get(), "max", n);
    }
    else if (component == bypassButton.get() || component == resetButton.get())
    {
        // The reset button acts on any change of its value, while bypass acts only when switched
        // on. Switching bypass off leaves the state alone.
        if (component == resetButton.get() || v > 0.5)
        {
            request (clearKeys | resetStop);
            engine->allNotesOff();
        }
    }
    else if (component == sequenceComboBox.get())
    {
        const int mode = toInt (v);
        // The modes follow the item order from 1: Up, Down, Up-Down, Down-Up, Random, Chords.
        // Modes 3 and 4 leave the direction as it is here, because restartSteps() sets their start
        // and playNextStep() turns them round at the ends.
        directionMode = mode;

        if (mode == 1 || mode == 6)
        {
            direction = 1;
            randomMode = false;
        }
        else if (mode == 2)
        {
            direction = -1;
            randomMode = false;
        }
        else if (mode == 3 || mode == 4)
            randomMode = false;
        else if (mode == 5)
            randomMode = true;
    }
    else if (component == channelSelector.get() || component == outputChannelSelector.get())
    {
        // resetOnly goes back to the first step but leaves the timer running, so held keys carry
        // on after a channel change.
        request (resetOnly);
        engine->allNotesOff();

        if (component == channelSelector.get())
            inputChannel = toInt (v) - 1;
        else
            outputChannel = toInt (v) - 1;

        // Input notes are swallowed if the arpeggio plays on their own channel, that is, if the
        // output follows the input (0) or equals it. With input 3 and output 5 the played keys
        // also pass through on channel 3.
        const int out = outputChannel.load();
        ignoreInput = out == 0 || out == inputChannel.load();
    }
    else if (component == holdButton.get())
    {
        const bool on = (bool) value;

        if (on != holdActive.load())
        {
            // Only the change from on to off needs work: keys released during the hold are still
            // in the lists and have to be taken out by takeRequests().
            if (holdActive.load())
                request (releaseHeld);

            holdActive = on;
        }
    }
    else if (component == mpeStartSelector.get() || component == mpeEndSelector.get())
    {
        int s = valueOf (mpeStartSelector.get());
        int e = valueOf (mpeEndSelector.get());

        // "Inactive" in either selector selects the whole range from 2 to 16, not an empty one.
        if (s == 1 || e == 1)
        {
            s = 2;
            e = 16;
        }

        mpeStartChannel = s;
        mpeEndChannel = e;
    }
}

//==============================================================================
void Arpeggiator::processOrvaEvent (OrvaEvent& e) noexcept
{
    stepDelay = 0; // only a timer callback plays a step after its event
    // Runs before the event is dispatched, so that a handler such as onNoteOn() sees the key lists
    // with pending clears and resets already applied.
    takeRequests();
    HardcodedScriptProcessor::processOrvaEvent (e);
}

void Arpeggiator::startBlock (int numSamples) noexcept
{
    HardcodedScriptProcessor::startBlock (numSamples);
    // Cleared before the requests, since a reset may schedule note-offs through noteOffAfter(),
    // which adds this delay. Taking requests here as well lets them work in a block without
    // events.
    stepDelay = 0;
    takeRequests();
}

void Arpeggiator::takeRequests() noexcept
{
    // Reading and clearing in one atomic step means that a request made while this one is handled
    // stays set for the next call.
    const auto r = pendingRequests.exchange (0);

    if (r == 0)
        return;

    // This method is noexcept, so a juce::String thrown by one of the calls below would end the
    // program if it left the function.
    try
    {
        if ((r & releaseHeld) != 0)
        {
            // These keys were released while hold was on. The loop walks sustainHoldKeys and
            // removes from the other two lists, so its index stays valid; the list itself is
            // emptied afterwards.
            for (int i = 0; i < sustainHoldKeys.size(); ++i)
            {
                userHeldKeys.removeNote (sustainHoldKeys[i].note);
                sortedHeldKeys.removeNote (sustainHoldKeys[i].note);
            }

            sustainHoldKeys.clear();

            // With no key left the sequence stops; keys that are still down keep it running.
            if (userHeldKeys.isEmpty())
                reset (true);
        }

        if ((r & clearKeys) != 0)
        {
            userHeldKeys.clear();
            sortedHeldKeys.clear();
        }

        // The all-notes-off went out when the request was made.
        if ((r & resetStop) != 0)
            reset (true);
        else if ((r & resetOnly) != 0)
            reset (false);
    }
    catch (const juce::String&)
    {
    }
}

bool Arpeggiator::belongs (int c) const noexcept
{
    // In MPE mode channel 1 is accepted along with the member channels between the selectors, and
    // the input channel setting has no effect. Otherwise an input channel of 0 accepts everything.
    if (mpeEnabled.load())
        return c == 1 || (c >= mpeStartChannel.load() && c <= mpeEndChannel.load());

    const int in = inputChannel.load();
    return in == 0 || in == c;
}

void Arpeggiator::onNoteOn()
{
    if (getComponentValue (bypassButton.get()) > 0.5)
        return;

    const auto* e = message->getReadableEvent();
    const int c = e->getChannel();

    if (! belongs (c))
        return;

    // A new note starts from neutral expression, so that values from the previous note on this
    // channel do not carry over. The check keeps the index within 0 to 16.
    if (mpeEnabled.load() && juce::isPositiveAndBelow (c, 17))
    {
        pressureValues[(size_t) c] = 0;
        slideValues[(size_t) c] = 64;
        pitchBendValues[(size_t) c] = 8192;
    }

    if (ignoreInput.load() || mpeEnabled.load())
        message->ignoreEvent (true);

    // Worked out on each note, because the sample rate may have been unknown or different when
    // onInit() ran.
    const auto rate = engine->getSampleRate();
    minNoteLength = rate > 0.0 && std::isfinite (rate) ? (int) (rate / 80.0) : 0;

    const Key key { (uint8_t) e->getNoteNumber(), (uint8_t) c };

    if (! userHeldKeys.contains (key.note))
    {
        if (holdActive.load())
            sustainHoldKeys.removeNote (key.note);

        // Both lists must gain and lose the same keys, since playNextStep() walks them with one
        // index. They share a capacity, so a full pair refuses a key together.
        userHeldKeys.add (key);
        sortedHeldKeys.add (key);
        sortedHeldKeys.sortByNote();
    }

    // In chord mode, keys played as one chord arrive one after another, and the first has already
    // started the step. A key that comes less than 20 ms after that start is sounded at once, with
    // the step's velocity and length, and does not wait for the next step.
    if (playing.load() && directionMode.load() == 6 && engine->getUptime() - chordStartTime < 0.02)
    {
        Key joined = key;
        joined.note = (uint8_t) (joined.note + packValue (semiToneSliderPack.get(), currentStep));

        // Checked before the note is sent, so that no note starts whose id could not be stored for
        // reset() to stop.
        if (additionalEventIds.size() < IdList<uint16_t>::capacity)
        {
            const int id = sendNoteOn (joined);

            if (id >= 0)
            {
                noteOffAfter (id, juce::jmax (minNoteLength.load(), currentNoteLength));
                additionalEventIds.add ((uint16_t) id);
            }
        }
    }

    // Only the first key starts the sequence, at its own position in time. Later keys just join
    // the lists and are picked up by the next step.
    if (! playing.load())
    {
        if (directionMode.load() == 6)
            chordStartTime = engine->getUptime();

        playNextStep (currentEventTime());
    }
}

void Arpeggiator::onNoteOff()
{
    const auto* e = message->getReadableEvent();

    if (! belongs (e->getChannel()) || getComponentValue (bypassButton.get()) > 0.5)
        return;

    const auto note = (uint8_t) e->getNoteNumber();

    // A key it never collected (pressed while bypassed, say) sounds on its
    // own: its note-off goes through.
    if (! userHeldKeys.contains (note))
        return;

    if (ignoreInput.load() || mpeEnabled.load())
        message->ignoreEvent (true);

    // With hold on, a released key stays in the held lists and keeps playing. It is only noted in
    // sustainHoldKeys, once per note, so that ending the hold can remove it.
    if (holdActive.load())
    {
        if (! sustainHoldKeys.contains (note))
            sustainHoldKeys.add ({ note, (uint8_t) e->getChannel() });
    }
    else
    {
        userHeldKeys.removeNote (note);
        sortedHeldKeys.removeNote (note);
    }

    // The last key released stops the timer and the sounding notes. While hold is on this is not
    // reached through a release, because the lists keep their keys.
    if (userHeldKeys.isEmpty())
        reset (true);
}

void Arpeggiator::onController()
{
    if (getComponentValue (bypassButton.get()) > 0.5 || ! mpeEnabled.load())
        return;

    const auto* e = message->getReadableEvent();
    const int c = e->getChannel();

    if (! juce::isPositiveAndBelow (c, 17))
        return;

    // The values are only stored per channel here; sendNoteOn() sends them along with each
    // arpeggiated note. Pitch bend joins two 7-bit halves: 64 and 0 give 64 * 128 + 0 = 8192, the
    // centre.
    if (e->isController() && e->getControllerNumber() == 74)
        slideValues[(size_t) c] = (uint8_t) e->getControllerValue();
    else if (e->isPitchWheel())
        pitchBendValues[(size_t) c] = (uint16_t) (e->getVelocity() * 128 + e->getNoteNumber());
    else if (e->isAftertouch())
        pressureValues[(size_t) c] = (uint8_t) e->getNoteNumber();
}

double Arpeggiator::currentEventTime() const noexcept
{
    auto* mc = getMainControllerForScripting();
    const double rate = engine->getSampleRate();
    const double blockStart = mc != nullptr ? mc->getUptime() : 0.0;
    // Time in seconds on the controller's clock: the block's start plus the event's offset in
    // samples. An offset of 441 at 44100 Hz adds 10 ms.
    return blockStart + (rate > 0.0 ? (double) getCurrentTimestamp() / rate : 0.0);
}

void Arpeggiator::onTimer (int)
{
    if (getComponentValue (bypassButton.get()) > 0.5 || userHeldKeys.isEmpty())
        return;

    const double rate = engine->getSampleRate();
    const double now = currentEventTime();
    double stepTime = now;
    stepDelay = 0;

    // The timer event sits up to 7 samples before the step's time: the
    // notes wait for it, and the grid stays where the first step put it.
    if (playing.load() && rate > 0.0 && std::isfinite (rate))
    {
        // Distance in samples from this event to the planned step, negative if the event is late.
        const double ahead = (nextStepTime - now) * rate;

        if (ahead > 8.5)
            return; // not this step's event

        // Within one step of the plan, the planned time is used and not the event's, so small
        // errors do not add up. An event 5 samples early gives a delay of 5; one 3 samples late
        // gives 0 but still counts the next step from the plan. If it is a whole step late or
        // more, the grid starts again from now.
        if (ahead > -stepInterval * rate)
        {
            stepTime = nextStepTime;
            stepDelay = juce::jmax (0, (int) std::lround (ahead));
        }
    }

    playNextStep (stepTime);
}

void Arpeggiator::onAllNotesOff()
{
    if (getComponentValue (bypassButton.get()) > 0.5)
        return;

    userHeldKeys.clear();
    sortedHeldKeys.clear();
    reset (true);
}

//==============================================================================
int Arpeggiator::packValue (ScriptingApi::ScriptSliderPack* p, int index) noexcept
{
    return p != nullptr ? toInt ((double) p->getSliderValueAt (index)) : 0;
}

bool Arpeggiator::isTieStep() noexcept
{
    if (getComponentValue (enableTieButton.get()) < 0.5 || lengthSliderPack == nullptr)
        return false;

    // An exact comparison works because the length pack moves in whole steps and 100 has an exact
    // float value. This reads currentStep, so it must be called before playNextStep() advances it.
    return lengthSliderPack->getSliderPackData().getValue (currentStep) == 100.0f;
}

bool Arpeggiator::nextStepIsRest() noexcept
{
    if (lengthSliderPack == nullptr)
        return false;

    auto& d = lengthSliderPack->getSliderPackData();
    const int n = d.getNumSliders();

    // An empty pack counts as a rest, so that a tied note is ended and not left waiting for a step
    // to release it.
    if (n <= 0)
        return true;

    // The remainder is taken twice because % keeps the sign: from step 0 with a stride of -1 and 4
    // steps, -1 becomes 3.
    const int next = ((currentStep + valueOf (stepSkipSlider.get())) % n + n) % n;
    return d.getValue (next) == 0.0f;
}

void Arpeggiator::noteOffAfter (int id, int samples)
{
    // The delay is added so that the length counts from where the note really starts: 1000 samples
    // with a delay of 5 end at 1005.
    synth->noteOffDelayedByEventId (id, samples + stepDelay);
}

void Arpeggiator::setCurrentValue (int v)
{
    if (currentValue != nullptr)
        currentValue->setValue (v);
}

void Arpeggiator::playNextStep (double stepTime)
{
    // Tempo and the next step's time, in double precision: a step rounded
    // to single precision or to the timer's raster would drift from the host.
    const double hostBpm = getMainControllerForScripting() != nullptr ? getMainControllerForScripting()->getBpm() : 0.0;
    // A missing or stopped tempo reads as 0 and is replaced by 120 BPM.
    const double bpm = hostBpm > 0.0 && std::isfinite (hostBpm) ? hostBpm : 120.0;
    const int speed = valueOf (speedKnob.get());
    const float factor = TempoSyncTable::getFactor (speed >= TempoSyncTable::numValues ? TempoSyncTable::defaultIndex : speed);
    // The plain step length in seconds: at 120 BPM a factor of 0.5 gives 0.25. The lower limit
    // keeps the timer from being set to a zero or tiny interval.
    stepInterval = juce::jmax (60.0 / bpm * (double) factor, minimumInterval);

    // Shuffle lengthens one step and shortens the next by the same share, up to half. A knob at
    // 0.4 turns two steps of 0.25 s into 0.3 s and 0.2 s, and the pair still takes 0.5 s.
    const double s = juce::jlimit (0.0, 1.0, getComponentValue (shuffleKnob.get())) * 0.5;
    const double interval = stepInterval * (shufflePhase ? 1.0 - s : 1.0 + s);
    shufflePhase = ! shufflePhase;
    // Counted from the step's planned time, not from the clock. onTimer() compares its event with
    // this value to find the delay.
    nextStepTime = stepTime + interval;
    synth->startTimerAt (interval, nextStepTime);
    playing = true;

    // The note lists over the octave range
    additionalEventIds.clear();
    arpNotes.clear();
    sortedArpNotes.clear();

    const int range = juce::jlimit (-12, 12, valueOf (octaveRange.get()));

    // Pass 0 holds the keys as played, and each further pass shifts them by an octave: 60 and 64
    // with a range of 1 give 60, 64, 72, 76, and with -1 they give 60, 64, 48, 52. Notes that
    // already occur are left out.
    for (int i = 0; i <= std::abs (range); ++i)
    {
        const int offset = (range < 0 ? -12 : 12) * i;

        for (int j = 0; j < userHeldKeys.size(); ++j)
        {
            auto k = userHeldKeys[j];
            // The sum may wrap in 8 bits: 10 - 12 is stored as 254. sendNoteOn() reads that as -2,
            // so the note is refused and does not sound at a wrong pitch.
            k.note = (uint8_t) (k.note + offset);

            if (! arpNotes.contains (k.note))
                arpNotes.add (k);

            auto sorted = sortedHeldKeys[j];
            sorted.note = (uint8_t) (sorted.note + offset);

            if (! sortedArpNotes.contains (sorted.note))
                sortedArpNotes.add (sorted);
        }
    }

    const bool sortKeys = getComponentValue (sortKeysButton.get()) > 0.5;

    // Index
    if (randomMode.load())
    {
        const int size = sortedArpNotes.size();
        int n = size > 0 ? random.nextInt (size) : 0;

        // Draws again so that the same index is not played twice in a row. With one note this
        // would never end, and with two it would only alternate, so both sizes are exempt.
        while (n == currentIndex && size > 2)
            n = random.nextInt (size);

        currentIndex = n;
    }
    else
    {
        if (sortKeys && currentIndex > 1)
            currentIndex = sortedArpNotes.indexOf (currentKey.note) + direction.load();

        const int size = arpNotes.size();
        // Brings the index back into the list from either side: with 4 notes, 4 becomes 0 and -1
        // becomes 3. It also covers a list that has shrunk since the last step.
        currentIndex = size > 0 ? (size + currentIndex % size) % size : 0;

        // The direction flips on arriving at an end, before the index moves on, so end notes are
        // not repeated: three notes run 0, 1, 2, 1, 0, 1.
        if (valueOf (sequenceComboBox.get()) >= 3 && size > 1)
        {
            if (direction.load() > 0 && currentIndex == size - 1)
                direction = -1;
            else if (direction.load() < 0 && currentIndex == 0)
                direction = 1;
        }
    }

    // Step reset
    const int stepReset = valueOf (stepResetKnob.get());

    // A value of 0 turns the reset off. With 4, the counter reaches 4 after four steps and the
    // fifth starts over. This must come after the note lists are built, as restartSteps() takes
    // the top index from arpNotes, and before the step's values are read.
    if (stepReset <= 0)
        stepResetCounter = 0;
    else if (stepResetCounter >= stepReset)
    {
        restartSteps();
    }

    // The step's key, velocity and length
    const auto& list = sortKeys ? sortedArpNotes : arpNotes;
    // An index outside the list gives a placeholder key and avoids a read past the end. With no
    // notes at all, neither branch below sends it.
    currentKey = juce::isPositiveAndBelow (currentIndex, list.size()) ? list[currentIndex] : Key { 0, 1 };
    currentKey.note = (uint8_t) (currentKey.note + packValue (semiToneSliderPack.get(), currentStep));
    currentVelocity = packValue (velocitySliderPack.get(), currentStep);

    const int lengthValue = packValue (lengthSliderPack.get(), currentStep);
    const double rate = engine->getSampleRate();
    // Length in samples from the percentage: 75 % of 0.25 s at 44100 Hz is 8268. It uses the step
    // without shuffle, and the clamp keeps the cast within int.
    currentNoteLength = (int) juce::jlimit (0.0, 1.0e9, (double) lengthValue * stepInterval * (std::isfinite (rate) ? rate : 0.0) / 100.0);

    // Notes
    const int minLength = minNoteLength.load();

    if (arpNotes.size() > 1)
    {
        if (lengthValue != 0)
        {
            // A note tied while only one key was held ends shortly after the new one begins, so
            // the two overlap briefly.
            for (int i = 0; i < tiedNoteIds.size(); ++i)
                noteOffAfter ((int) tiedNoteIds[i], minLength);

            tiedNoteIds.clear();
            tieActive = false;
            sendStepNotes();

            // With several notes a tie cannot hold one note, so a full step runs on by the minimum
            // length into the next one. This is left out before a rest, where there is no note to
            // overlap with.
            if (isTieStep() && ! nextStepIsRest())
                currentNoteLength += minLength;

            // The ids form a half-open range that wraps at 16 bits: id 65535 has the end 0, and
            // the mask takes the loop from 65535 to 0, where it stops.
            for (int id = eventIdRangeStart; id != eventIdRangeEnd; id = (id + 1) & 0xFFFF)
                noteOffAfter (id, juce::jmax (minLength, currentNoteLength));
        }
    }
    else if (arpNotes.size() == 1)
    {
        // With a single note a tie keeps it sounding, and steps within the tie send no new note.
        // Lengths of 100, 100 and 50 % give one note: sent in the first step, held through the
        // second and released halfway into the third.
        if (! tieActive && lengthValue != 0)
        {
            sendStepNotes();

            for (int id = eventIdRangeStart; id != eventIdRangeEnd; id = (id + 1) & 0xFFFF)
                if (! tiedNoteIds.add ((uint32_t) id))
                    noteOffAfter (id, juce::jmax (minLength, currentNoteLength));
        }

        tieActive = false;

        if (isTieStep())
            tieActive = true;
        else
            clearTiedNotes();

        // The tie has nothing to hold on to in a rest, so the note ends with this step's length.
        // After an untied step the list is already empty and the loop does nothing.
        if (nextStepIsRest())
        {
            tieActive = false;

            for (int i = 0; i < tiedNoteIds.size(); ++i)
                noteOffAfter ((int) tiedNoteIds[i], currentNoteLength);

            tiedNoteIds.clear();
        }
    }

    // Advance
    if (! randomMode.load())
        currentIndex += direction.load();

    // The display counts steps from 1 and uses 0 for a reset sequence, so it is set before
    // currentStep moves on.
    setCurrentValue (currentStep + 1);

    const int n = valueOf (numStepSlider.get());
    const int d = valueOf (stepSkipSlider.get());
    // Adding n before the last remainder keeps a negative stride in range: from step 0 of 4, a
    // stride of -1 goes to step 3. From step 3, a stride of 1 goes to 0.
    currentStep = n != 0 ? (n + (currentStep + d) % n) % n : 0;

    if (stepReset > 0)
        ++stepResetCounter;
}

void Arpeggiator::sendStepNotes()
{
    // An empty range first, so that a step whose notes are all refused leaves no old ids for the
    // loops that schedule note-offs.
    eventIdRangeStart = eventIdRangeEnd = 0;

    if (directionMode.load() != 6)
    {
        const int id = sendNoteOn (currentKey);

        if (id >= 0)
        {
            eventIdRangeStart = (uint16_t) id;
            eventIdRangeEnd = (uint16_t) (id + 1);
        }

        return;
    }

    const int offset = packValue (semiToneSliderPack.get(), currentStep);
    bool first = true;

    // A chord sends every collected note at once. The semitone offset is added here because these
    // keys come from the list, whereas currentKey already contains it. Refused notes are skipped,
    // and the range runs from the first accepted id to one past the last, which relies on the ids
    // following each other.
    for (int i = 0; i < sortedArpNotes.size(); ++i)
    {
        auto k = sortedArpNotes[i];
        k.note = (uint8_t) (k.note + offset);
        const int id = sendNoteOn (k);

        if (id < 0)
            continue;

        if (first)
            eventIdRangeStart = (uint16_t) id;

        first = false;
        eventIdRangeEnd = (uint16_t) (id + 1);
    }
}

int Arpeggiator::sendNoteOn (Key k)
{
    const int out = outputChannel.load();
    // In MPE mode, or with the output set to follow the input, the note stays on the channel its
    // key was played on.
    const int channel = mpeEnabled.load() || out == 0 ? (int) k.channel : out;

    // A note shifted past 0 to 127 reads as negative (or too high) and is refused.
    const int id = synth->addNoteOn (channel, (int) (int8_t) k.note, currentVelocity, stepDelay);

    if (id < 0)
        return -1;

    // Gives the new note the stored expression of its key's channel, at the same time as the
    // delayed note-on. The bend is split again into 7-bit halves: 8192 gives 0 and 64, the reverse
    // of onController().
    if (mpeEnabled.load() && juce::isPositiveAndBelow ((int) k.channel, 17))
    {
        const auto c = (size_t) k.channel;
        const int timestamp = getCurrentTimestamp() + stepDelay;
        const int bend = pitchBendValues[c];

        OrvaEvent events[] = {
            OrvaEvent (OrvaEvent::Type::Controller, 74, slideValues[c], k.channel),
            OrvaEvent (OrvaEvent::Type::PitchBend, (uint8_t) (bend & 127), (uint8_t) ((bend >> 7) & 127), k.channel),
            OrvaEvent (OrvaEvent::Type::Aftertouch, pressureValues[c], 0, k.channel)
        };

        for (auto& e : events)
        {
            EventCall call;
            call.kind = EventCall::Kind::addEvent;
            e.setTimeStamp (timestamp);
            call.event = e;
            performEventCall (call);
        }
    }

    // Cut to 16 bits to match the id range, whose loops compare and wrap at that width.
    return id & 0xFFFF;
}

void Arpeggiator::clearTiedNotes()
{
    // Tied notes have no note-off yet, so they get one here, counted from the current step and
    // never shorter than the minimum length.
    const int length = juce::jmax (minNoteLength.load(), currentNoteLength);

    for (int i = 0; i < tiedNoteIds.size(); ++i)
        noteOffAfter ((int) tiedNoteIds[i], length);

    tiedNoteIds.clear();
}

// With stop, sounding notes end and the timer halts; without it, the timer runs on and the next
// step plays from the beginning.
void Arpeggiator::reset (bool stop)
{
    if (stop)
    {
        for (int id = eventIdRangeStart; id != eventIdRangeEnd; id = (id + 1) & 0xFFFF)
            synth->noteOffByEventId (id);

        for (int i = 0; i < additionalEventIds.size(); ++i)
            synth->noteOffByEventId (additionalEventIds[i]);

        additionalEventIds.clear();
        eventIdRangeStart = eventIdRangeEnd = 0;
        clearTiedNotes();
        synth->stopTimer();
        // Lets the next note-on start a new sequence at once. Clearing the shuffle phase makes
        // that sequence begin with the long step of the pair.
        playing = false;
        shufflePhase = false;
    }

    restartSteps();
}

void Arpeggiator::restartSteps()
{
    currentStep = 0;
    stepResetCounter = 0;
    setCurrentValue (0);
    tieActive = false;

    const int mode = directionMode.load();

    // Down and Down-Up begin at the top note. With no notes collected yet the index is -1, which
    // playNextStep() wraps to the last note of the list it builds.
    if (mode == 2 || mode == 4)
    {
        direction = -1;
        currentIndex = arpNotes.size() - 1;
    }
    else if (mode == 1 || mode == 3 || mode == 5 || mode == 6)
    {
        direction = 1;
        currentIndex = 0;
    }
}

} // namespace orva
