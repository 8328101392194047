#pragma once

namespace orva {

/** Registers the script module types with the factory types. The script
    processor is built; for the other kinds the factories give stand-ins that
    keep their state.
    Called once, by composeEngineLibraries().

    @see ModuleTypeRegistry
*/
void registerScriptingTypes();

} // namespace orva
