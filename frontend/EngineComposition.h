#pragma once

namespace orva {

/** Gives the engine core what the libraries built on it provide: registers
    the module types of every library (the core, the modules, the sampler and
    the scripting) and seals the registry, and sets the makers of the
    scripting thread, the user-preset and expansion handlers and the DSP
    library loader. Every program calls it before it builds a module or an
    engine; the frontend processor does so itself. Any thread; only the first
    call does anything, and every call returns once the composition is complete.

    @see ModuleTypeRegistry, EngineLibraries
*/
void composeEngineLibraries();

/** A first base of a class that builds an engine in its constructor. */
struct ComposedEngineLibraries
{
    ComposedEngineLibraries() { composeEngineLibraries(); }
};

} // namespace orva
