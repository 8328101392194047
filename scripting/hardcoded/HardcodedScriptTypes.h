#pragma once

namespace orva {

/** Registers the built-in MIDI processors with the factory types (the list
    the MIDI processor factory appends after its own types). The
    arpeggiator's entry has no creator yet: the factory gives its stand-in.
    Called once, by composeEngineLibraries().

    @see HardcodedScriptFactoryType
*/
void registerHardcodedScriptTypes();

} // namespace orva
