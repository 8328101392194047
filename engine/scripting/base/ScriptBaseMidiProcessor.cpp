// The base of scripted MIDI processors: the hand-over of script events to the audio thread.

#include "engine/scripting/base/ScriptBaseMidiProcessor.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{

//==============================================================================
ScriptBaseMidiProcessor::ScriptBaseMidiProcessor (MainController* mc, const juce::String& id)
    : MidiProcessor (mc, id),
      ProcessorWithScriptingContent (mc)
{
}

ScriptBaseMidiProcessor::~ScriptBaseMidiProcessor()
{
    // Weak references to this processor read as null from here on, before its members and base
    // classes are torn down.
    masterReference.clear();
}

juce::ValueTree ScriptBaseMidiProcessor::exportAsValueTree() const
{
    // The module's own tree has to exist first, because saveContent() appends the "Content" child
    // to it.
    auto v = MidiProcessor::exportAsValueTree();
    saveContent (v);
    return v;
}

void ScriptBaseMidiProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    // The reverse of the export: the module base restores itself from the tree, then the control
    // values are taken from the "Content" child of the same tree.
    MidiProcessor::restoreFromValueTree (v);
    restoreContent (v);
}

// On the audio thread the call takes effect before this returns. From any other thread, true only
// means that the call is queued and startBlock() will apply it; false means that the queue was
// full and the call is lost.
bool ScriptBaseMidiProcessor::performEventCall (const EventCall& call) noexcept
{
    if (getEngine()->isCurrentThreadAudio())
    {
        applyEventCall (call);
        return true;
    }

    if (handOver.tryPush (call))
        return true;

    // Not the audio thread: the report may allocate.
    droppedEventCalls.fetch_add (1);
    ScriptingObject::reportScriptError ("Too many event calls for one block: the call is dropped.");
    return false;
}

// Has to run on the audio thread, since it applies the queued calls directly to the event buffers,
// in the order the queue hands them out.
void ScriptBaseMidiProcessor::startBlock (int numSamples) noexcept
{
    currentBlockSize.store (numSamples, std::memory_order_relaxed);

    // Bounded: calls pushed while this runs wait for the next block.
    EventCall call;

    // The count is tested before tryPop(), so reaching the limit never removes a call that then
    // goes unapplied.
    for (int i = 0; i < handOverCapacity && handOver.tryPop (call); ++i)
        applyEventCall (call);
}

void ScriptBaseMidiProcessor::applyEventCall (const EventCall& call) noexcept
{
    auto* mc = getMainControllerForScripting();

    if (mc == nullptr)
        return;

    auto& ids = mc->getEventHandler();
    // A copy, because the call is const and a note-off gets its event id written below.
    auto e = call.event;

    switch (call.kind)
    {
        case EventCall::Kind::addEvent:
            addEventToFutureBuffer (e);
            break;

        case EventCall::Kind::addNoteOn:
            ids.storeArtificialNoteOn (e);
            addEventToFutureBuffer (e);
            break;

        case EventCall::Kind::addNoteOff:
            // The note-off takes the id the handler finds for it, and must carry it before it
            // enters the buffer, where later calls look events up by id.
            e.setEventId (ids.getEventIdForNoteOff (e));
            addEventToFutureBuffer (e);
            break;

        case EventCall::Kind::noteOffForId:
        case EventCall::Kind::noteOffAfterFade:
        {
            // Taking the note-on out makes a second call for the same id come back empty. For
            // example, a noteOffForId for id 12 at timestamp 100 queues a note-off; another at 300
            // finds no note-on and moves that waiting note-off to 300.
            const auto noteOn = ids.popNoteOnFromEventId (call.eventId);

            if (! noteOn.isEmpty())
            {
                OrvaEvent off (OrvaEvent::Type::NoteOff, (uint8_t) noteOn.getNoteNumber(), 1, (uint8_t) noteOn.getChannel());
                off.setEventId (call.eventId);
                off.setTimeStamp (call.timestamp);

                // A note-off after a fade is artificial even when its note-on was not; a plain
                // noteOffForId follows its note-on.
                if (noteOn.isArtificial() || call.kind == EventCall::Kind::noteOffAfterFade)
                    off.makeArtificial();

                addEventToFutureBuffer (off);
            }
            else if (call.kind == EventCall::Kind::noteOffForId)
            {
                // Ended before: a note-off of the id that still waits moves to
                // the same time after the current event.
                bool found = setFutureEventTimestamp (call.eventId, call.timestamp);

                // The owner synth's buffer is searched only when the future buffer held no event
                // with this id.
                if (auto* synth = getOwnerSynth(); synth != nullptr && ! found)
                {
                    for (auto& waiting : synth->getEventBuffer())
                    {
                        if (waiting.getEventId() == call.eventId)
                        {
                            waiting.setTimeStamp (call.timestamp);
                            found = true;
                            break;
                        }
                    }
                }

                // The text is formed only for an observer: the audio thread runs this.
                if (! found && ScriptingObject::isReportObserved())
                    ScriptingObject::reportScriptError ("NoteOn with ID " + juce::String (call.eventId) + " wasn't found");
            }
            // A fade's own note-off whose note ended before it has nothing to end.
            break;
        }
    }
}

//==============================================================================
juce::StringArray ScriptBaseMidiProcessor::getUserPresetModuleIds() const
{
    // The list is copied while the lock is held, so the caller can walk it without locking.
    const juce::ScopedLock sl (userPresetModuleLock);
    return userPresetModuleIds;
}

bool ScriptBaseMidiProcessor::addUserPresetModuleId (const juce::String& id)
{
    const juce::ScopedLock sl (userPresetModuleLock);

    // Empty ids, duplicates and ids beyond the limit are refused. Test and insertion share one
    // lock, so two threads adding the same id can't both succeed.
    if (id.isEmpty() || userPresetModuleIds.contains (id) || userPresetModuleIds.size() >= maxUserPresetModules)
        return false;

    userPresetModuleIds.add (id);
    return true;
}

void ScriptBaseMidiProcessor::clearUserPresetModuleIds()
{
    const juce::ScopedLock sl (userPresetModuleLock);
    userPresetModuleIds.clear();
}

} // namespace orva
