/*
 * Hands the registry a table of script module types, one row at a time, so adding a script type
 * here means adding a row.
 */
#include "scripting/ScriptingTypes.h"

#include "ov_core/processors/ModuleTypeRegistry.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/processors/modules/JavascriptEffects.h"

namespace orva {

void registerScriptingTypes()
{
    using Registry = ModuleTypeRegistry;
    using List = Registry::List;

    // The number after the list repeats across lists, as 7 does for two modulator kinds, but not
    // within one. The first four rows carry no creation function; the last three do, and their
    // explicit 0 fills the place where other rows put NeedsMidiInput. Of these three, just the
    // polyphonic effect receives a.numVoices.
    const Registry::Entry types[] = {
        { List::SoundGenerators, 9, "ScriptSynth", "Nodeloom Syntesiser" },
        { List::Envelopes, 4, "ScriptEnvelopeModulator", "Script Envelope Modulator", Registry::NeedsMidiInput },
        { List::VoiceStartModulators, 7, "ScriptVoiceStartModulator", "Script Voice Start Modulator", Registry::NeedsMidiInput },
        { List::TimeVariantModulators, 7, "ScriptTimeVariantModulator", "Script Time Variant Modulator" },
        { List::Effects, 17, "ScriptFX", "Script FX", 0,
          [] (const Registry::CreateArgs& a) -> Processor* { return new JavascriptMasterEffect (a.mc, a.id); } },
        { List::Effects, 18, "PolyScriptFX", "Polyphonic Script FX", 0,
          [] (const Registry::CreateArgs& a) -> Processor* { return new JavascriptPolyphonicEffect (a.mc, a.id, a.numVoices); } },
        { List::MidiProcessors, 0, "ScriptProcessor", "Script Processor", 0,
          [] (const Registry::CreateArgs& a) -> Processor* { return new JavascriptMidiProcessor (a.mc, a.id); } },
    };

    for (const auto& t : types)
        Registry::add (t);
}

} // namespace orva
