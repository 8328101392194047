#pragma once

namespace orva {

/** Registers the built-in MIDI processors with the factory types (the list
    the MIDI processor factory appends after its own types).
    Called once, by composeEngineLibraries().

    @see HardcodedScriptFactoryType
*/
void registerHardcodedScriptTypes();

} // namespace orva
