/*
 * Keeps one process-wide set of makers, built on first use, and checks that the makers it requires
 * are set.
 */
#include "engine/core/main_controller/EngineLibraries.h"

namespace orva {

bool EngineLibraries::isComplete() const noexcept
{
    return makeScriptingService && makeUserPresetHandler && makeExpansionHandler && makeSoundPool && makeDspLibraryLoader;
}

EngineLibraries& EngineLibraries::get() noexcept
{
    static EngineLibraries libraries;
    return libraries;
}

} // namespace orva
