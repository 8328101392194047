#pragma once

namespace orva {

/** Registers the sampler ("StreamingSampler") with the sound generators.
    Called once, by composeEngineLibraries().

    @see ModuleTypeRegistry
*/
void registerSamplerTypes();

} // namespace orva
