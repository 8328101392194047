// Legato with retrigger, the release trigger and the controller-to-note generator.

#include "engine/script_processors/hardcoded/NoteUtilities.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/synths/ModulatorSynth.h"

namespace orva
{

namespace
{
using Component = ScriptingApi::Content::ScriptComponent;

} // namespace

//==============================================================================
LegatoProcessor::LegatoProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    onInit();
}

void LegatoProcessor::onInit()
{
    // -1 marks "no note" for both the sounding note and the one to return to, since 0 is a valid
    // note number.
    lastNote = -1;
    lastEventId = -1;
    retriggerNote = -1;
    retriggerChannel = -1;
    lastVelocity = 0;
}

void LegatoProcessor::onNoteOn()
{
    // The returned event id is what later stops this note, independent of the incoming note-off.
    const int id = message->makeArtificial();
    const auto* e = message->getReadableEvent();

    // Only one earlier note is remembered. With 60 held, pressing 64 stops 60 and keeps it for the
    // retrigger; a third key, 67, replaces it with 64.
    if (lastNote != -1)
    {
        synth->noteOffByEventId (lastEventId);
        retriggerNote = lastNote;
        retriggerChannel = lastChannel;
    }

    lastEventId = id;
    lastNote = e->getNoteNumber();
    lastVelocity = e->getVelocity();
    lastChannel = e->getChannel();
}

void LegatoProcessor::onNoteOff()
{
    const auto* e = message->getReadableEvent();
    const int n = e->getNoteNumber();
    const int c = e->getChannel();

    // The sounding note is ended by its event id, so the incoming note-off is ignored. This also
    // holds for a retriggered note, whose id comes from addNoteOn().
    if (n == lastNote && c == lastChannel)
    {
        message->ignoreEvent (true);
        synth->noteOffByEventId (lastEventId);
    }

    // The waiting key was let go before the sounding one, so it must not come back. After 60, 64,
    // releasing 60 clears it, and releasing 64 then ends in silence.
    if (n == retriggerNote && c == retriggerChannel)
    {
        retriggerNote = -1;
        retriggerChannel = -1;
    }

    if (n != lastNote)
        return;

    if (retriggerNote != -1 && retriggerChannel != -1)
    {
        // The retriggered note takes the velocity of the note just released, as lastVelocity is
        // not stored per note. It becomes the sounding note, so its own release takes the normal
        // path: 60, 64, release 64 plays 60 again, and releasing 60 stops it.
        lastEventId = synth->addNoteOn (retriggerChannel, retriggerNote, lastVelocity, 0);
        lastNote = retriggerNote;
        lastChannel = retriggerChannel;
        retriggerNote = -1;
        retriggerChannel = -1;
    }
    else
    {
        lastNote = -1;
    }
}

//==============================================================================
ReleaseTriggerScriptProcessor::ReleaseTriggerScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    onInit();

    // Registered after onInit(), so the holders and components exist before a listener call can
    // arrive.
    if (auto* mpe = getMpeData (mc))
        mpe->addListener (this);
}

ReleaseTriggerScriptProcessor::~ReleaseTriggerScriptProcessor()
{
    if (auto* mpe = getMpeData (getMainControllerForScripting()))
        mpe->removeListener (this);
}

// Maps the held time to a table index from 0 to 127, rounding down. With "Time" at 20 s, a key
// held for 5 s gives 5 / 20 * 127 = 31.75, so 31; from 20 s on the index stays at 127.
int ReleaseTriggerScriptProcessor::getTimeIndex (double held, double time) noexcept
{
    // A zero or broken "Time" would divide by zero: the first index then.
    if (! (time > 0.0) || ! std::isfinite (time) || ! std::isfinite (held))
        return 0;

    return (int) juce::jlimit (0.0, 127.0, held / time * 127.0);
}

HardcodedScriptProcessor::ControlChange ReleaseTriggerScriptProcessor::getControlChange (const Component& c) const noexcept
{
    // onControl() does nothing for "Time", and the next note-off reads its value directly.
    // "TimeAttenuate" changes the visibility of other components, so only its value may be set at
    // once.
    if (&c == time.get())
        return ControlChange::atOnce;

    return &c == timeAttenuate.get() ? ControlChange::valueAtOnce : ControlChange::deferred;
}

void ReleaseTriggerScriptProcessor::onInit()
{
    // Made once: the audio thread may hold them while a restore runs.
    if (releaseHolder == nullptr)
    {
        releaseHolder = new ScriptingObjects::ScriptingMessageHolder (this);
        releaseHolderValue = juce::var (releaseHolder.get());
    }

    // One holder per note number, made up front so that onNoteOn() only has to fill an existing
    // one.
    while (noteOnHolders.size() < 128)
        noteOnHolders.add (new ScriptingObjects::ScriptingMessageHolder (this));

    auto& content = getContent();
    content.setHeight (100);
    content.setColour (juce::Colour (0xff8c78c8));
    content.setName ("Release Trigger");

    timeAttenuate = content.addComponent<ScriptingApi::ScriptButton> ("TimeAttenuate", 0, 0);
    time = content.addComponent<ScriptingApi::ScriptSlider> ("Time", 0, 50);
    timeTable = content.addComponent<ScriptingApi::ScriptTable> ("TimeTable", 140, 0);

    if (time != nullptr)
        time->setRange (0.0, 20.0, 0.1);

    if (timeTable != nullptr)
    {
        timeTable->setScriptObjectProperty (Component::X, 140, juce::dontSendNotification);
        timeTable->setScriptObjectProperty (Component::Y, 0, juce::dontSendNotification);
        timeTable->setScriptObjectProperty (Component::Width, 480, juce::dontSendNotification);
        timeTable->setScriptObjectProperty (Component::Height, 100, juce::dontSendNotification);
    }

    attenuation = 1.0f;
    timeIndex = 0;
    std::fill (std::begin (noteOnTimes), std::end (noteOnTimes), 0.0);
}

void ReleaseTriggerScriptProcessor::onNoteOn()
{
    message->ignoreEvent (true);

    const auto* e = message->getReadableEvent();
    const int n = juce::jlimit (0, 127, e->getNoteNumber());

    // Notes are filed by number alone: the same key on another channel overwrites the entry. The
    // whole event is kept, so the release note inherits its channel and other data.
    noteOnHolders.getUnchecked (n)->setMessage (*e);
    noteOnTimes[n] = engine->getUptime();
}

void ReleaseTriggerScriptProcessor::onNoteOff()
{
    message->ignoreEvent (true);

    const auto* off = message->getReadableEvent();
    const int n = juce::jlimit (0, 127, off->getNoteNumber());

    attenuation = 1.0f;

    // Without "TimeAttenuate" the factor stays at 1 and the velocity is used unchanged.
    if ((int) getComponentValue (timeAttenuate.get()) == 1)
    {
        const double held = engine->getUptime() - noteOnTimes[n];
        timeIndex = getTimeIndex (held, getComponentValue (time.get()));

        if (timeTable != nullptr)
            attenuation = timeTable->getTableValue (timeIndex);
    }

    auto note = noteOnHolders.getUnchecked (n)->getMessageCopy();

    // An empty holder means that no note-on was stored for this key, so there is nothing to
    // trigger.
    if (note.isEmpty())
        return;

    // In MPE mode the release velocity counts, otherwise that of the stored note-on.
    const int velocity = mpeEnabled.load() ? off->getVelocity() : note.getVelocity();
    const int v = (int) ((float) velocity * attenuation);

    // The product is cut to an integer: velocity 100 at 0.29 gives about 29, while velocity 1 at
    // 0.5 gives 0 and no note at all.
    if (v < 1)
        return;

    note.setVelocity ((uint8_t) juce::jmin (127, v));
    // The stored note still carries the time of its note-on and was stored after its event had
    // been ignored. It takes the time of the note-off and has the flag cleared, so that it sounds
    // at the release.
    note.setTimeStamp (off->getTimeStamp());
    note.ignoreEvent (false);

    releaseHolder->setMessage (note);
    synth->addMessageFromHolder (releaseHolderValue);
}

void ReleaseTriggerScriptProcessor::onControl (Component* component, juce::var value)
{
    if (component != timeAttenuate.get())
        return;

    // The time knob and the table show only while attenuation is on. The property change with its
    // notification is why getControlChange() keeps this off the audio thread.
    for (auto* c : { static_cast<Component*> (time.get()), static_cast<Component*> (timeTable.get()) })
        if (c != nullptr)
            c->setScriptObjectPropertyWithChangeMessage (c->getIdFor (Component::Visible), (bool) value, juce::sendNotification);
}

//==============================================================================
CCToNoteProcessor::CCToNoteProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    onInit();
}

// Draws a pair index that differs from the last one. With 5 groups there are 3 pairs; for last = 1
// and r = 0.6, (int) (0.6 * 2) is 1, which is moved past the last pair to 2, while r = 0.4 gives
// 0.
int CCToNoteProcessor::drawPair (int groupCount, int last, double r) noexcept
{
    // floor (groupCount * r * 0.5) takes ceil (groupCount / 2) values.
    const int numPairs = groupCount > 0 ? (groupCount + 1) / 2 : 0;
    r = juce::jlimit (0.0, 1.0, std::isfinite (r) ? r : 0.0);

    // With one pair there is no other to choose, and a count of zero or below also ends here.
    if (numPairs < 2)
        return 0;

    // A last pair outside the range, such as after the group count shrank, excludes nothing, so
    // all pairs take part. The upper limit catches r = 1, which would give numPairs itself.
    if (! juce::isPositiveAndBelow (last, numPairs))
        return juce::jmin (numPairs - 1, (int) (r * numPairs));

    // One of the others, evenly: the draw needs no repetition.
    int p = juce::jmin (numPairs - 2, (int) (r * (numPairs - 1)));

    if (p >= last)
        ++p;

    return p;
}

HardcodedScriptProcessor::ControlChange CCToNoteProcessor::getControlChange (const Component& c) const noexcept
{
    if (&c == ccSelector.get())
        return ControlChange::atOnce;

    // The "Bypass" button switches the round robin of a sampler. Without one behind the Sampler
    // object, the change waits for the message thread.
    if (&c == bypass.get() && sampler != nullptr && sampler->getSampler() != nullptr)
        return ControlChange::atOnce;

    return ControlChange::deferred;
}

void CCToNoteProcessor::onInit()
{
    lastNote = -1;
    selectedController = 0;
    groupCount = 1;
    lastPair = 0;
    currentPair = 0;
    secondOfPair = false;
    random.setSeedRandomly();

    auto& content = getContent();
    content.setHeight (80);
    bypass = content.addComponent<ScriptingApi::ScriptButton> ("Bypass", 0, 0);
    ccSelector = content.addComponent<ScriptingApi::ScriptComboBox> ("ccSelector", 309, 15);

    if (ccSelector != nullptr)
    {
        juce::StringArray items;

        for (int i = 1; i <= 126; ++i)
            items.add ("CC " + juce::String (i));

        // Set as a whole, so that a second onInit does not append them again.
        ccSelector->setScriptObjectProperty (ScriptingApi::ScriptComboBox::Items, items.joinIntoString ("\n"), juce::dontSendNotification);
        ccSelector->setScriptObjectProperty (Component::Max, 126, juce::dontSendNotification);
    }

    sampler->enableRoundRobin (false);
}

void CCToNoteProcessor::onNoteOn()
{
    // Only the latest key is remembered. Releasing it silences the generator even when older keys
    // are still down, and releasing an older key changes nothing.
    lastNote = message->getReadableEvent()->getNoteNumber();
    message->ignoreEvent (true);
}

void CCToNoteProcessor::onNoteOff()
{
    message->ignoreEvent (true);

    if (message->getReadableEvent()->getNoteNumber() == lastNote)
        lastNote = -1;
}

void CCToNoteProcessor::onController()
{
    const auto* e = message->getReadableEvent();

    // Controllers make notes only while a key is held. The event itself is not ignored here, so it
    // also passes on.
    if (lastNote == -1 || getComparedControllerNumber (*e) != selectedController.load())
        return;

    // Groups are played in pairs, first and second in turn, and a new pair is drawn after each
    // second one. With 4 groups, the first event after onInit() selects group 2; the next draws
    // pair 1 and selects 3, then 4, then pair 0 with 1 and 2.
    if (getComponentValue (bypass.get()) < 0.5)
    {
        const bool wasSecond = secondOfPair;
        secondOfPair = ! secondOfPair;

        if (wasSecond)
        {
            const int p = drawPair (groupCount.load(), lastPair, random.nextDouble());
            lastPair = p;
            currentPair = p;
        }

        // A group past the count would be refused anyway; the refusal's text allocates.
        const int group = 2 * currentPair + 1 + (secondOfPair ? 1 : 0);

        // With an odd count the last pair has no second group: for 5 groups, pair 2 would ask for
        // group 6, so the active group stays at 5.
        if (group <= groupCount.load())
            sampler->setActiveGroup (group);
    }

    const int value = e->isPitchWheel() ? e->getPitchWheelValue() : e->getControllerValue();
    synth->playNote (lastNote, value);
}

void CCToNoteProcessor::onControl (Component* component, juce::var value)
{
    // The count is refreshed on each control change, whichever control it was, and on the replay
    // after a restore. Without an owner it is -1: drawPair() then returns 0 and no group is
    // selected.
    if (auto* owner = synth->getOwnerSynth())
        groupCount = (int) owner->getAttribute (7);
    else
        groupCount = -1;

    // Bypass hands the group choice back to the sampler's own round robin, and onController() then
    // leaves the active group alone.
    if (component == bypass.get())
        sampler->enableRoundRobin ((double) value > 0.5);
    else if (component == ccSelector.get())
    {
        const auto v = (double) value;
        // The value is checked and limited before the cast, because converting a NaN or an
        // out-of-range double to int is undefined.
        selectedController = std::isfinite (v) ? (int) juce::jlimit (-1.0, 1000.0, v) : 0;
    }
}

} // namespace orva
