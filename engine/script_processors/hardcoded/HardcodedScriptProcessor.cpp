// The built-in MIDI processors' base: event dispatch, control callbacks and restore.

#include "engine/script_processors/hardcoded/HardcodedScriptProcessor.h"

#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/sampler/ModulatorSampler.h"

namespace orva
{

HardcodedScriptProcessor::HardcodedScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : ScriptBaseMidiProcessor (mc, id)
{
    // The content comes first because the concrete constructor's onInit() adds its components to
    // it, and getContent() dereferences the pointer without a check.
    createContent();

    message = new ScriptingApi::Message (this);
    synth = new ScriptingApi::Synth (this, ownerSynth);
    console = new ScriptingApi::Console (this);
    engine = new ScriptingApi::Engine (this);
    // The cast gives null when the owner synth is not a ModulatorSampler, so the Sampler object
    // exists either way but may have no sampler behind it.
    sampler = new ScriptingApi::Sampler (this, dynamic_cast<ModulatorSampler*> (ownerSynth));
}

HardcodedScriptProcessor::~HardcodedScriptProcessor()
{
    sampler = nullptr;
    engine = nullptr;
    console = nullptr;
    synth = nullptr;
    message = nullptr;
}

int HardcodedScriptProcessor::getComparedControllerNumber (const OrvaEvent& e) noexcept
{
    if (e.isController())
        return e.getControllerNumber();

    // 128 and 129 lie just above the MIDI controller numbers 0 to 127, so a single integer
    // comparison can also select pitch bend or aftertouch.
    if (e.isPitchWheel())
        return 128;

    if (e.isAftertouch())
        return 129;

    return -1;
}

MidiControllerAutomationHandler::MPEData* HardcodedScriptProcessor::getMpeData (MainController* mc) noexcept
{
    // Null is handed through at both steps, so that a constructor or destructor can register and
    // unregister a listener with one check on the result.
    if (mc == nullptr)
        return nullptr;

    auto* handler = mc->getMacroManager().getMidiControlAutomationHandler();
    return handler != nullptr ? &handler->getMpeData() : nullptr;
}

void HardcodedScriptProcessor::processOrvaEvent (OrvaEvent& e) noexcept
{
    // The previous event is put back at the end rather than null, so a nested call leaves the
    // outer call's currentEvent intact.
    const auto* previous = currentEvent;
    currentEvent = &e;
    message->setEvent (e);
    message->ignoreEvent (false);

    // The function is noexcept: a text that left it would end the program. Catching it here also
    // makes sure that the clean-up below runs.
    try
    {
        dispatch (e);
    }
    catch (const juce::String&)
    {
        // A script error ends the callback; what it set on the event stays.
    }

    message->clearEvent();
    currentEvent = previous;
}

void HardcodedScriptProcessor::dispatch (OrvaEvent& e)
{
    switch (e.getType())
    {
        case OrvaEvent::Type::NoteOn:
            // Artificial notes leave the synth's keyboard state alone, but they reach the callback
            // like played ones. The state is updated first, so the callback already sees the
            // current key.
            if (! e.isArtificial())
                synth->handleNoteOn (e.getNoteNumber());

            onNoteOn();
            break;

        case OrvaEvent::Type::NoteOff:
            if (! e.isArtificial())
                synth->handleNoteOff (e.getNoteNumber());

            onNoteOff();
            break;

        case OrvaEvent::Type::Controller:
        case OrvaEvent::Type::PitchBend:
        case OrvaEvent::Type::Aftertouch:
            onController();
            break;

        case OrvaEvent::Type::AllNotesOff:
            synth->clearKeyboardState();
            onAllNotesOff();
            break;

        case OrvaEvent::Type::TimerEvent:
            // For a timer event the channel field carries a timer slot. An event of another slot
            // is left untouched for its owner; one of this slot is used up here by ignoring it.
            if (e.getChannel() == getTimerSlotIndex())
            {
                onTimer (e.getTimeStamp());
                e.ignoreEvent (true);
            }
            break;

        case OrvaEvent::Type::Empty:
        case OrvaEvent::Type::ProgramChange:
        case OrvaEvent::Type::SongPosition:
        case OrvaEvent::Type::MidiStart:
        case OrvaEvent::Type::MidiStop:
        case OrvaEvent::Type::VolumeFade:
        case OrvaEvent::Type::PitchFade:
        default:
            break;
    }
}

bool HardcodedScriptProcessor::isOnAudioThread() const noexcept
{
    // Without a main controller the answer is false, which sends callers down the path for other
    // threads.
    auto* mc = getMainControllerForScripting();
    return mc != nullptr && mc->getKillStateHandler().isCurrentThreadAudio();
}

AttributeRange HardcodedScriptProcessor::getAttributeRange (int index) const
{
    auto* c = getScriptingContent() != nullptr ? getContent().getComponent (index) : nullptr;

    // Both atOnce and valueAtOnce count as real-time here. A missing content or an index without a
    // component falls through to the control range below.
    if (c != nullptr && getControlChange (*c) != ControlChange::deferred)
        return AttributeRanges::undeclared;

    return getControlAttributeRange();
}

void HardcodedScriptProcessor::applyAttribute (int index, float newValue)
{
    // The three change kinds matter only on the audio thread; elsewhere the base class does the
    // whole change.
    if (! isOnAudioThread())
    {
        ScriptBaseMidiProcessor::applyAttribute (index, newValue);
        return;
    }

    auto* c = getContent().getComponent (index);

    // A component that holds no number keeps its value for the message thread.
    if (c == nullptr || getControlChange (*c) == ControlChange::deferred || ! c->setNumberOnAudioThread ((double) newValue))
    {
        deferAttributeChange (index, newValue);
        return;
    }

    // The number is already stored at this point. With atOnce, onControl() follows directly; with
    // valueAtOnce the change is queued as well, so that onControl() still runs later on the
    // message thread.
    if (getControlChange (*c) == ControlChange::atOnce)
        runControl (c, (double) newValue);
    else
        deferAttributeChange (index, newValue);
}

void HardcodedScriptProcessor::controlCallback (ScriptingApi::Content::ScriptComponent* component, const juce::var& newValue)
{
    if (component == nullptr)
        return;

    // Unlike applyAttribute(), this does not write the component's value, only decides where
    // onControl() runs. A value that is not a double, int or bool is deferred even for an atOnce
    // control, and a component that the content does not find by name is dropped.
    if (isOnAudioThread())
    {
        // The value is stored: what allocates waits for the message thread.
        if (getControlChange (*component) == ControlChange::atOnce && (newValue.isDouble() || newValue.isInt() || newValue.isBool()))
            runControl (component, newValue);
        else if (const int index = getContent().getComponentIndex (component->getName()); index >= 0)
            deferAttributeChange (index, (float) (double) newValue);

        return;
    }

    runControl (component, newValue);
}

void HardcodedScriptProcessor::runControl (ScriptingApi::Content::ScriptComponent* component, const juce::var& value)
{
    try
    {
        onControl (component, value);
    }
    catch (const juce::String&)
    {
    }
}

void HardcodedScriptProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    // The order matters: onInit() has to create the components before restoreContent() can give
    // them their saved values, and the replay below needs both. A text thrown by onInit() does not
    // stop the restore.
    MidiProcessor::restoreFromValueTree (v);

    try
    {
        onInit();
    }
    catch (const juce::String&)
    {
    }

    restoreContent (v);

    auto& content = getContent();

    for (int i = 0; i < content.getNumComponents(); ++i)
    {
        // The counted pointer keeps the component alive while its callback runs.
        const ScriptingApi::Content::ComponentPtr c (content.getComponent (i));
        controlCallback (c.get(), c->getValue());
    }
}

} // namespace orva
