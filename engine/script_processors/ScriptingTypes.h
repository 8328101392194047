#pragma once

namespace orva {

/** Registers the script module types with the factory types: the script
    processor, the scripted modulators, effects and synthesiser.
    Called once, by composeEngineLibraries().

    @see ModuleTypeRegistry
*/
void registerScriptingTypes();

} // namespace orva
