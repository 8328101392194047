/*
 * Connects the engine core to the libraries above it, so that the core can ask for their objects
 * through callbacks and base types. The pass runs once per process: it fills and closes the module
 * type registry, sets the makers held by EngineLibraries, then hands callbacks to the interface,
 * scripting and logging classes. Most of what is stored here runs later, when the engine asks for
 * it. The lambdas capture nothing and take the controller, owner or request as an argument, so one
 * set serves several engines in the same process.
 */
#include "frontend/EngineComposition.h"
#include "frontend/plugin_hosting/PluginHostingTypes.h"

#include <mutex>

#include "interface/look/AsyncFileChooser.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/look/MessageWindow.h"
#include "interface/controls/LayoutPopups.h"
#include "interface/floating_tiles/FloatingTileContent.h"
#include "interface/floating_tiles/FloatingTilePopup.h"
#include "interface/look/ModuleIcons.h"
#include "interface/node_editor/ModulationDisplays.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/core/main_controller/EngineLibraries.h"
#include "engine/core/processors/ModuleIconSource.h"
#include "engine/core/processors/ModuleTypeRegistry.h"
#include "engine/core/synths/CoreModuleTypes.h"
#include "engine/modules/ModuleTypes.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/sampler/SamplerTypes.h"
#include "engine/script_processors/ScriptingTypes.h"
#include "engine/script_processors/hardcoded/HardcodedScriptTypes.h"
#include "engine/presets/UserPresetHandler.h"
#include "interface/preset_browser/PresetBrowserPanel.h"
#include "engine/scripting/DspFactory.h"
#include "engine/scripting/api/ScriptingApiEngine.h"
#include "engine/scripting/api/ScriptingApiFileSystem.h"
#include "interface/code_tokens/ScriptEditorMenu.h"
#include "engine/core/debug/ApiProvider.h"
#include "interface/scripted_look/ScriptedLookAndFeel.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "interface/script_view/MarkdownPreviewPanel.h"
#include "interface/script_view/MarkdownEditorPanel.h"
#include "frontend/GlobalSettingManager.h"
#include "frontend/settings/SettingWindows.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/ProcessorState.h"
#include "engine/core/services/DebugLogger.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orva {

void composeEngineLibraries()
{
    static std::once_flag composed;

    // A second thread arriving during the first call waits here until it has finished. Nothing
    // inside may call composeEngineLibraries() again, for instance by building a
    // ComposedEngineLibraries: a nested call on the same flag would wait for itself. If the body
    // throws, the flag stays unset and the next call runs it from the start.
    std::call_once (composed, []
    {
        registerCoreModuleTypes();
        registerModuleTypes();
        registerPluginHostingTypes();
        registerSamplerTypes();
        registerScriptingTypes();
        registerHardcodedScriptTypes();
        // Sealing closes the registration, so the register call of a further library belongs above
        // this line.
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

        // Unlike the makers around it, this creates nothing: the pointer refers to the handler the
        // controller already has, and the receiver must not delete it.
        libraries.userPresetServiceOf = [] (MainController& mc) -> UserPresetService*
        {
            return &mc.getUserPresetHandler();
        };

        libraries.makeExpansionHandler = [] (MainController& mc)
        {
            return std::make_shared<ExpansionHandler> (&mc);
        };

        libraries.makeSoundPool = [] (MainController& mc, FileHandlerBase& handler) -> std::unique_ptr<PoolBase>
        {
            return std::make_unique<ModulatorSamplerSoundPool> (&mc, &handler);
        };

        // The Ptr takes the first reference to the new loader, which is deleted when the last
        // reference goes.
        libraries.makeDspLibraryLoader = []
        {
            return juce::DynamicObject::Ptr (new DspFactory::LibraryLoader (nullptr));
        };

        // What the engine shows goes through these: the interface library draws it.
        libraries.makeGlobalLook = makeGlobalLook;

        setPlainMessageBoxes (makePlainMessageBoxes());

        // The object is returned with a reference count of zero, so the receiver has to hold it in
        // a counted pointer.
        ScriptingApi::Engine::setScriptLookAndFeelMaker ([] (ProcessorWithScriptingContent* owner) -> juce::ReferenceCountedObject*
        {
            return new ScriptingObjects::ScriptedLookAndFeel (owner);
        });

        ScriptingApi::FileSystem::setChooserLauncher ([] (const ScriptingApi::FileSystem::ChooserRequest& r,
                                                          std::function<void (const juce::File&)> chosen)
        {
            launchAsyncFileChooser (r.title, r.startFolder, r.wildcard, r.forSaving, r.forDirectory, std::move (chosen));
        });

        // Functions are passed, not fonts, so composing the libraries creates no font.
        ApiProviderBase::setDescriptionFonts ({ &GlobalOrvaLookAndFeel::getRegularFont,
                                                &GlobalOrvaLookAndFeel::getBoldFont,
                                                &GlobalOrvaLookAndFeel::getCodeFont });

        ScriptEditorMenu::install();
        setClipboardWriter ([] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); });

        DebugLogger::setHostQuery ([]
        {
            using AP = juce::AudioProcessor;
            using F = DebugLogger::HostFormat;

            DebugLogger::HostDescription host;

            // Wrapper types without a case of their own, such as LV2, become F::other and still
            // count as plug-ins below.
            switch (juce::PluginHostType::getPluginLoadedAs())
            {
                case AP::wrapperType_Undefined:  host.format = F::undefined; break;
                case AP::wrapperType_Standalone: host.format = F::standalone; break;
                case AP::wrapperType_VST:        host.format = F::vst; break;
                case AP::wrapperType_VST3:       host.format = F::vst3; break;
                case AP::wrapperType_AudioUnit:  host.format = F::audioUnit; break;
                case AP::wrapperType_AAX:        host.format = F::aax; break;
                default:                         host.format = F::other; break;
            }

            // Only a plug-in has a host to describe. A VST3 gets its format, description and path;
            // the standalone program leaves the last two at their defaults.
            if (host.format != F::standalone && host.format != F::undefined)
            {
                // Constructing this object is what detects the host, from the running executable.
                const juce::PluginHostType type;
                host.description = type.getHostDescription();
                host.path = type.getHostPath();
            }

            return host;
        });

        setLayoutPopupToggle ([] (juce::Component& control, const juce::var& data, juce::Rectangle<int> area,
                                  juce::Component::SafePointer<juce::Component>& shown)
        {
            // The caller keeps a pointer to a plain component, while the toggle needs one to a
            // popup. With nothing shown, or a component of another type, the cast gives null and
            // the toggle starts without a popup.
            juce::Component::SafePointer<FloatingTilePopup> popup (dynamic_cast<FloatingTilePopup*> (shown.getComponent()));
            FloatingTilePopup::toggleLayoutPopup (control, data, area, popup);
            // Hands the toggle's result back to the caller, so that its next call starts from the
            // popup now open, or from null.
            shown = popup.getComponent();
        });

        FloatingTileContent::Factory::setViewPanelTypes ([] (FloatingTileContent::Factory& factory)
        {
            factory.registerType<PresetBrowserPanel> (15);
            factory.registerType<MarkdownPreviewPanel> (61);
            factory.registerType<MarkdownEditorPanel> (65);
        });

        // The documentation editor's Settings button: the engine's settings window.
        MarkdownEditorDialogs::setSettingsWindowFactory ([] (MainController* mc) -> juce::Component*
        {
            // A cross-cast: it succeeds when the controller's object is also a
            // GlobalSettingManager, as the frontend processor is, and gives null for a null
            // controller.
            auto* gm = dynamic_cast<GlobalSettingManager*> (mc);

            // The settings object is null until the frontend processor's constructor has nearly
            // finished, and again once its destructor has cleared it.
            if (gm == nullptr || gm->getSettingsObject() == nullptr)
                return nullptr;

            // The window works on the store by reference, so the store must outlive it.
            return new SettingWindows (*gm->getSettingsObject());
        });

        nodeloom::installNodeDisplays();

        ModuleIconSource::set ([] (const juce::String& name)
        {
            ChainBarPathFactory icons;
            return icons.createPath (name);
        });
    });
}

} // namespace orva
