#include "tests/TestProgram.h"

#include "engine/files/ExpansionHandler.h"
#include "engine/core/main_controller/EngineLibraries.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/ModuleIconSource.h"
#include "engine/core/processors/ModuleTypeRegistry.h"
#include "engine/core/synths/CoreModuleTypes.h"
#include "engine/modules/ModuleTypes.h"
#include "engine/presets/UserPresetHandler.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/sampler/SamplerTypes.h"
#include "engine/scripting/DspFactory.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/script_processors/hardcoded/HardcodedScriptTypes.h"
#include "engine/script_processors/ScriptingTypes.h"

#include <cstdlib>

// The engine's own test programs: the module types of the engine's libraries
// registered, the engine's services of those libraries set, and nothing of
// the interface (no look-and-feel, no boxes: messages go to the log; a
// module kind's icon is a unit square, which the interface would draw). The
// framework runs initialised with the main thread as the message thread;
// settings and user presets live in a folder of the program's own.
int main (int argc, char** argv)
{
    orva::registerCoreModuleTypes();
    orva::registerModuleTypes();
    orva::registerSamplerTypes();
    orva::registerScriptingTypes();
    orva::registerHardcodedScriptTypes();
    orva::ModuleTypeRegistry::seal();

    auto& libraries = orva::EngineLibraries::get();

    libraries.makeScriptingService = [] (orva::MainController& mc) -> std::unique_ptr<orva::ScriptingService>
    {
        return std::make_unique<orva::JavascriptThreadPool> (&mc);
    };

    libraries.makeUserPresetHandler = [] (orva::MainController& mc)
    {
        return std::make_shared<orva::MainController::UserPresetHandler> (&mc);
    };

    libraries.userPresetServiceOf = [] (orva::MainController& mc) -> orva::UserPresetService*
    {
        return &mc.getUserPresetHandler();
    };

    libraries.makeDspLibraryLoader = []
    {
        return juce::DynamicObject::Ptr (new orva::DspFactory::LibraryLoader (nullptr));
    };

    libraries.makeExpansionHandler = [] (orva::MainController& mc)
    {
        return std::make_shared<orva::ExpansionHandler> (&mc);
    };

    libraries.makeSoundPool = [] (orva::MainController& mc, orva::FileHandlerBase& handler) -> std::unique_ptr<orva::PoolBase>
    {
        return std::make_unique<orva::ModulatorSamplerSoundPool> (&mc, &handler);
    };

    orva::ModuleIconSource::set ([] (const juce::String& name)
    {
        juce::Path icon;

        if (name.isNotEmpty())
            icon.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);

        return icon;
    });

    return orva::test::runTestProgram (argc, argv);
}
