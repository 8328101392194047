#include "frontend/EngineComposition.h"

#include <mutex>

#include "files/ExpansionHandler.h"
#include "ov_core/main_controller/EngineLibraries.h"
#include "ov_core/processors/ModuleTypeRegistry.h"
#include "ov_core/synths/CoreModuleTypes.h"
#include "ov_modules/ModuleTypes.h"
#include "sampler/SamplerTypes.h"
#include "scripting/ScriptingTypes.h"
#include "scripting/hardcoded/HardcodedScriptTypes.h"
#include "presets/UserPresetHandler.h"
#include "scripting/DspFactory.h"
#include "scripting/JavascriptThreadPool.h"
#include "ov_core/main_controller/MainController.h"

namespace orva {

void composeEngineLibraries()
{
    static std::once_flag composed;

    std::call_once (composed, []
    {
        registerCoreModuleTypes();
        registerModuleTypes();
        registerSamplerTypes();
        registerScriptingTypes();
        registerHardcodedScriptTypes();
        ModuleTypeRegistry::seal();

        auto& libraries = EngineLibraries::get();

        libraries.makeScriptingService = [] (MainController& mc) -> std::unique_ptr<ScriptingService>
        {
            return std::make_unique<JavascriptThreadPool> (&mc);
        };

        libraries.makeUserPresetHandler = [] (MainController& mc)
        {
            return std::make_shared<MainController::UserPresetHandler> (&mc);
        };

        libraries.makeExpansionHandler = [] (MainController& mc)
        {
            return std::make_shared<ExpansionHandler> (&mc);
        };

        libraries.makeDspLibraryLoader = []
        {
            return juce::DynamicObject::Ptr (new DspFactory::LibraryLoader (nullptr));
        };
    });
}

} // namespace orva
