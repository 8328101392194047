#pragma once

namespace orva {

/** Registers the module types of every library the product is built from
    (the core, the modules, the sampler and the scripting) and seals the
    registry. Every program calls it before it builds a module; the frontend
    processor does so itself. Any thread; only the first call does anything,
    and every call returns once the registry is complete.

    @see ModuleTypeRegistry
*/
void composeModuleLibraries();

} // namespace orva
