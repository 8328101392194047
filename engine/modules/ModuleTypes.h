#pragma once

namespace orva {

/** Registers the module types of this library with the factory types: its
    sound generators, modulators, effects and MIDI processors. Called once, by
    composeEngineLibraries().

    @see ModuleTypeRegistry
*/
void registerModuleTypes();

} // namespace orva
