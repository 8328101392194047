// The built-in MIDI processors' base: event dispatch, control callbacks and restore.

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

#include "ov_core/main_controller/MacroManager.h"
#include "ov_core/main_controller/MainController.h"
#include "sampler/ModulatorSampler.h"

namespace orva
{

// Holds the script objects that a built-in MIDI processor works with, and turns events, control
// changes and restores into calls of its callbacks. An event enters at processOrvaEvent(), which
// makes it the current one, and dispatch() then picks the callback by event type. On a restore,
// onInit() runs before the stored content is applied, and each control's value then goes through
// controlCallback(). An error that a callback throws as a juce::String ends its run and goes no
// further.
HardcodedScriptProcessor::HardcodedScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : ScriptBaseMidiProcessor (mc, id)
{
    createContent();

    message = new ScriptingApi::Message (this);
    synth = new ScriptingApi::Synth (this, ownerSynth);
    console = new ScriptingApi::Console (this);
    engine = new ScriptingApi::Engine (this);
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

    // 128 and 129 lie just above the MIDI controller numbers 0 to 127, so pitch wheel and
    // aftertouch share one number space with the controllers without a clash. Any other event
    // gives -1, which matches none of them.
    if (e.isPitchWheel())
        return 128;

    if (e.isAftertouch())
        return 129;

    return -1;
}

MidiControllerAutomationHandler::MPEData* HardcodedScriptProcessor::getMpeData (MainController* mc) noexcept
{
    if (mc == nullptr)
        return nullptr;

    auto* handler = mc->getMacroManager().getMidiControlAutomationHandler();
    return handler != nullptr ? &handler->getMpeData() : nullptr;
}

void HardcodedScriptProcessor::processOrvaEvent (OrvaEvent& e) noexcept
{
    // Put back at the end, so currentEvent points to this event only while its callback runs; e
    // belongs to the caller and must not be kept.
    const auto* previous = currentEvent;
    currentEvent = &e;
    message->setEvent (e);
    message->ignoreEvent (false);

    // The method is noexcept: an exception that left it would end the program.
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
            // Artificial notes reach the callback too, but don't touch the key state that synth
            // keeps.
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
            // A timer event carries its slot index in the channel field. One meant for another
            // slot passes unchanged; one for this slot is used up here by marking it ignored.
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

void HardcodedScriptProcessor::controlCallback (ScriptingApi::Content::ScriptComponent* component, const juce::var& newValue)
{
    if (component == nullptr)
        return;

    auto* mc = getMainControllerForScripting();

    // onControl may change properties (allocates): the audio thread only stores the value.
    if (mc != nullptr && mc->getKillStateHandler().isCurrentThreadAudio())
    {
        ProcessorWithScriptingContent::controlCallback (component, newValue);
        return;
    }

    try
    {
        onControl (component, juce::var (newValue));
    }
    catch (const juce::String&)
    {
    }
}

void HardcodedScriptProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    MidiProcessor::restoreFromValueTree (v);

    try
    {
        // If onInit() throws, the restore goes on with the controls that exist by then.
        onInit();
    }
    catch (const juce::String&)
    {
    }

    restoreContent (v);

    auto& content = getContent();

    for (int i = 0; i < content.getNumComponents(); ++i)
    {
        // Holds a reference, so the component outlives its own callback even if onControl()
        // changes the content.
        const ScriptingApi::Content::ComponentPtr c (content.getComponent (i));
        controlCallback (c.get(), c->getValue());
    }
}

} // namespace orva
