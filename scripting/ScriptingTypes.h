#pragma once

namespace orva {

/** Registers the script module types with the factory types. Their classes
    are not built yet: the factories give stand-ins that keep their state.
    Called once, by composeEngineLibraries().

    @see ModuleTypeRegistry
*/
void registerScriptingTypes();

} // namespace orva
