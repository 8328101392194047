#pragma once

namespace orva {

/** Gives the engine core what the libraries built on it provide (the
    scripting thread, the user-preset and expansion handlers, the DSP library
    loader). Every program calls it before it builds an engine; calls after
    the first do nothing. Any thread. */
void composeEngineLibraries();

/** A first base of a class that builds an engine in its constructor. */
struct ComposedEngineLibraries
{
    ComposedEngineLibraries() { composeEngineLibraries(); }
};

} // namespace orva
