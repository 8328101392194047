#pragma once

namespace orva {

/** Registers the module types of this library with the factory types: its
    sound generators, modulators, effects and MIDI processors, and the entries
    of the built-in script processors (not built yet: stand-ins). Called once,
    by composeEngineLibraries().

    @see ModuleTypeRegistry
*/
void registerModuleTypes();

} // namespace orva
