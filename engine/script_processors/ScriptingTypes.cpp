/*
 * Adds seven scripted module types to ModuleTypeRegistry, each as a table row that pairs its
 * identifying data with a function that creates the processor.
 */
#include "engine/script_processors/ScriptingTypes.h"

#include "engine/core/processors/ModuleTypeRegistry.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "engine/script_processors/modules/JavascriptEffects.h"
#include "engine/script_processors/modules/JavascriptModulators.h"
#include "engine/script_processors/modules/JavascriptSynthesiser.h"

namespace orva {

void registerScriptingTypes()
{
    using Registry = ModuleTypeRegistry;
    using List = Registry::List;

    // Each row gives the target list, a number within it, the type id, the display name, the flags
    // and a creator. The creators capture nothing and take all their input from CreateArgs. They
    // forward only what the constructor accepts: numVoices goes to the synthesiser, the envelope,
    // the voice start modulator and the polyphonic effect, and mode goes to the three modulators.
    const Registry::Entry types[] = {
        { List::SoundGenerators, 9, "ScriptSynth", "Nodeloom Syntesiser", 0,
          [] (const Registry::CreateArgs& a) -> Processor* { return new JavascriptSynthesiser (a.mc, a.id, a.numVoices); } },
        { List::Envelopes, 4, "ScriptEnvelopeModulator", "Script Envelope Modulator", Registry::NeedsMidiInput,
          [] (const Registry::CreateArgs& a) -> Processor* { return new JavascriptEnvelopeModulator (a.mc, a.id, a.numVoices, a.mode); } },
        { List::VoiceStartModulators, 7, "ScriptVoiceStartModulator", "Script Voice Start Modulator", Registry::NeedsMidiInput,
          [] (const Registry::CreateArgs& a) -> Processor* { return new JavascriptVoiceStartModulator (a.mc, a.id, a.numVoices, a.mode); } },
        { List::TimeVariantModulators, 7, "ScriptTimeVariantModulator", "Script Time Variant Modulator", 0,
          [] (const Registry::CreateArgs& a) -> Processor* { return new JavascriptTimeVariantModulator (a.mc, a.id, a.mode); } },
        { List::Effects, 17, "ScriptFX", "Script FX", 0,
          [] (const Registry::CreateArgs& a) -> Processor* { return new JavascriptMasterEffect (a.mc, a.id); } },
        { List::Effects, 18, "PolyScriptFX", "Polyphonic Script FX", 0,
          [] (const Registry::CreateArgs& a) -> Processor* { return new JavascriptPolyphonicEffect (a.mc, a.id, a.numVoices); } },
        { List::MidiProcessors, 0, "ScriptProcessor", "Script Processor", 0,
          [] (const Registry::CreateArgs& a) -> Processor* { return new JavascriptMidiProcessor (a.mc, a.id); } },
    };

    // Rows are added in table order, so ScriptFX goes in before PolyScriptFX in the Effects list
    // they share. A creator returns a bare new object and keeps no pointer to it, so ownership
    // passes to whoever calls it.
    for (const auto& t : types)
        Registry::add (t);
}

} // namespace orva
