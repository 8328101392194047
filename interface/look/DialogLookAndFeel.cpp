/*
 * Asks the current script look-and-feel to build the dialogs' look, and makes the plain
 * alert-window look when there is no controller or no object that can do so.
 */
#include "interface/look/DialogLookAndFeel.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/core/main_controller/GlobalScriptCompileBroadcaster.h"
#include "engine/core/main_controller/MainController.h"

namespace orva
{

juce::LookAndFeel* createDialogLookAndFeel (MainController* mc)
{
    if (mc == nullptr)
        mc = MainController::getCurrentMainController();

    if (mc != nullptr)
    {
        const auto held = mc->getCurrentScriptLookAndFeel();

        // release() passes ownership on to the caller.
        if (auto* source = dynamic_cast<ScriptLookAndFeelSource*> (held.get()))
            return source->createGlobalLookAndFeel().release();
    }

    return new AlertWindowLookAndFeel();
}

} // namespace orva
