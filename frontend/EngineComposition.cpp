#include "frontend/EngineComposition.h"

#include <mutex>

#include "components/GlobalOrvaLookAndFeel.h"
#include "components/MessageWindow.h"
#include "components/floating_tiles/FloatingTileContent.h"
#include "components/ModuleIcons.h"
#include "files/ExpansionHandler.h"
#include "ov_core/main_controller/EngineLibraries.h"
#include "ov_core/processors/ModuleIconSource.h"
#include "ov_core/processors/ModuleTypeRegistry.h"
#include "ov_core/synths/CoreModuleTypes.h"
#include "ov_modules/ModuleTypes.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "sampler/SamplerTypes.h"
#include "scripting/processors/ScriptingTypes.h"
#include "scripting/hardcoded/HardcodedScriptTypes.h"
#include "presets/UserPresetHandler.h"
#include "scripting/DspFactory.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/engine/ApiProvider.h"
#include "scripting/look/ScriptedLookAndFeel.h"
#include "scripting/JavascriptThreadPool.h"
#include "scripting/view/MarkdownPreviewPanel.h"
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

        libraries.makeSoundPool = [] (MainController& mc, FileHandlerBase& handler) -> std::unique_ptr<PoolBase>
        {
            return std::make_unique<ModulatorSamplerSoundPool> (&mc, &handler);
        };

        libraries.makeDspLibraryLoader = []
        {
            return juce::DynamicObject::Ptr (new DspFactory::LibraryLoader (nullptr));
        };

        // What the engine shows goes through these: the interface library draws it.
        libraries.makeGlobalLookAndFeel = []() -> std::unique_ptr<juce::LookAndFeel>
        {
            return std::make_unique<GlobalOrvaLookAndFeel>();
        };

        setPlainMessageBoxes (makePlainMessageBoxes());

        ScriptingApi::Engine::setScriptLookAndFeelMaker ([] (ProcessorWithScriptingContent* owner) -> juce::ReferenceCountedObject*
        {
            return new ScriptingObjects::ScriptedLookAndFeel (owner);
        });

        ApiProviderBase::setDescriptionFonts ({ &GlobalOrvaLookAndFeel::getRegularFont,
                                                &GlobalOrvaLookAndFeel::getBoldFont,
                                                &GlobalOrvaLookAndFeel::getCodeFont });

        FloatingTileContent::Factory::setViewPanelTypes ([] (FloatingTileContent::Factory& factory)
        {
            factory.registerType<MarkdownPreviewPanel> (61);
        });

        ModuleIconSource::set ([] (const juce::String& name)
        {
            ChainBarPathFactory icons;
            return icons.createPath (name);
        });
    });
}

} // namespace orva
