/*
 * Adds the sampler to the registry of sound generators together with a factory function that
 * builds a ModulatorSampler from the main controller, id and voice count in its arguments.
 */
#include "engine/sampler/SamplerTypes.h"

#include "engine/core/processors/ModuleTypeRegistry.h"
#include "engine/sampler/ModulatorSampler.h"

namespace orva {

void registerSamplerTypes()
{
    ModuleTypeRegistry::add ({ ModuleTypeRegistry::List::SoundGenerators, 0, "StreamingSampler", "Sampler", 0,
                               [] (const ModuleTypeRegistry::CreateArgs& a) -> Processor*
                               {
                                   return new ModulatorSampler (a.mc, a.id, a.numVoices);
                               } });
}

} // namespace orva
