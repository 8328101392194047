#pragma once

#include <functional>
#include <memory>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/threads/ScriptingService.h"

namespace orva {

class FileHandlerBase;
class GlobalLook;
class PoolBase;
class UserPresetService;

/** What the libraries built on the core give every engine. The product fills
    it once, before it builds its first engine (orva::composeEngineLibraries()
    in frontend/); each main controller then makes its own services with it.
    Read-only once an engine exists.
*/
struct EngineLibraries
{
    /** The scripting thread (engine/scripting/). */
    std::function<std::unique_ptr<ScriptingService> (MainController&)> makeScriptingService;

    /** The user-preset handler (engine/presets/). */
    std::function<std::shared_ptr<MainController::UserPresetHandler> (MainController&)> makeUserPresetHandler;

    /** The user-preset handler of an engine as the script API calls it
        (engine/presets/). Optional: without it the scripts' preset calls report
        that there are no user presets and do nothing. Any thread. */
    std::function<UserPresetService* (MainController&)> userPresetServiceOf;

    /** The expansion handler (engine/files/). */
    std::function<std::shared_ptr<ExpansionHandler> (MainController&)> makeExpansionHandler;

    /** The pool of a file handler's "Samples" slot: the sampler's sound pool
        (engine/sampler/), which every file handler has for the samples of its maps. */
    std::function<std::unique_ptr<PoolBase> (MainController&, FileHandlerBase&)> makeSoundPool;

    /** The loader of DSP libraries of the script compile broadcaster (engine/scripting/). */
    std::function<juce::DynamicObject::Ptr()> makeDspLibraryLoader;

    /** The interface's global look-and-feel (interface/look/): with no script
        look-and-feel object the interface's own, else one that draws through
        that object, or null when the object draws none (not a
        ScriptLookAndFeelSource). Optional: an engine without it has none, as
        one without a screen. Message thread. */
    std::function<std::unique_ptr<GlobalLook> (juce::ReferenceCountedObject* scriptLookAndFeel)> makeGlobalLook;

    /** True when every maker above but the look-and-feel's is set. */
    bool isComplete() const noexcept;

    /** The process's libraries. */
    static EngineLibraries& get() noexcept;
};

} // namespace orva
