/*
 * Fills the module registry with the built-in MIDI processors. Each table row ties a type id and a
 * display name to an instance of the create() template, which the registry can call later to build
 * that processor. Registering therefore constructs no processor.
 */
#include "engine/script_processors/hardcoded/HardcodedScriptTypes.h"

#include "engine/core/processors/ModuleTypeRegistry.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/script_processors/hardcoded/Arpeggiator.h"
#include "engine/script_processors/hardcoded/ChannelUtilities.h"
#include "engine/script_processors/hardcoded/NoteUtilities.h"

namespace orva {

namespace
{
using Registry = ModuleTypeRegistry;

// One instance per class gives the table a plain function pointer of a common signature. The cast
// yields null when the owner is not a ModulatorSynth, and the constructor receives that null.
template <class T>
Processor* create (const Registry::CreateArgs& a)
{
    // The factory hands the processor its owner synth again once it is built.
    return new T (a.mc, a.id, dynamic_cast<ModulatorSynth*> (a.owner));
}
} // namespace

void registerHardcodedScriptTypes()
{
    using List = Registry::List;

    // The second column numbers the rows 0 to 7 in table order, so a new type continues with 8.
    const Registry::Entry types[] = {
        { List::HardcodedScripts, 0, LegatoProcessor::getTypeId(), "Legato with Retrigger", 0, create<LegatoProcessor> },
        { List::HardcodedScripts, 1, CCSwapper::getTypeId(), "CC Swapper", 0, create<CCSwapper> },
        { List::HardcodedScripts, 2, ReleaseTriggerScriptProcessor::getTypeId(), "Release Trigger", 0, create<ReleaseTriggerScriptProcessor> },
        { List::HardcodedScripts, 3, CCToNoteProcessor::getTypeId(), "MIDI CC to Note Generator", 0, create<CCToNoteProcessor> },
        { List::HardcodedScripts, 4, ChannelFilterScriptProcessor::getTypeId(), "MIDI Channel Filter", 0, create<ChannelFilterScriptProcessor> },
        { List::HardcodedScripts, 5, ChannelSetterScriptProcessor::getTypeId(), "MIDI Channel Setter", 0, create<ChannelSetterScriptProcessor> },
        { List::HardcodedScripts, 6, MuteAllScriptProcessor::getTypeId(), "MidiMuter", 0, create<MuteAllScriptProcessor> },
        { List::HardcodedScripts, 7, Arpeggiator::getTypeId(), "Arpeggiator", 0, create<Arpeggiator> },
    };

    for (const auto& t : types)
        Registry::add (t);
}

} // namespace orva
