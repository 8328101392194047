#pragma once

namespace orva {

/** Registers the module types the core builds itself: the container
    ("SynthChain"). Called once, by composeEngineLibraries().

    @see ModuleTypeRegistry
*/
void registerCoreModuleTypes();

} // namespace orva
