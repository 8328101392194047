#include "engine/core/synths/CoreModuleTypes.h"

#include "engine/core/processors/ModuleTypeRegistry.h"
#include "engine/core/synths/ModulatorSynthChain.h"

namespace orva {

void registerCoreModuleTypes()
{
    ModuleTypeRegistry::add ({ ModuleTypeRegistry::List::SoundGenerators, 2, "SynthChain", "Container",
                               ModuleTypeRegistry::Container,
                               [] (const ModuleTypeRegistry::CreateArgs& a) -> Processor*
                               {
                                   return new ModulatorSynthChain (a.mc, a.id, a.numVoices);
                               } });
}

} // namespace orva
