/*
 * Registers the module types library by library and seals the registry last, as part of the same
 * once-only step, so that no caller returns between a registration and the seal.
 */
#include "frontend/ModuleLibraries.h"

#include <mutex>

#include "ov_core/processors/CoreModuleTypes.h"
#include "ov_core/processors/ModuleTypeRegistry.h"
#include "ov_modules/ModuleTypes.h"
#include "sampler/SamplerTypes.h"
#include "scripting/ScriptingTypes.h"

namespace orva {

void composeModuleLibraries()
{
    static std::once_flag composed;

    std::call_once (composed, []
    {
        registerCoreModuleTypes();
        registerModuleTypes();
        registerSamplerTypes();
        registerScriptingTypes();
        ModuleTypeRegistry::seal();
    });
}

} // namespace orva
