#include "components/DialogLookAndFeel.h"

#include "components/GlobalOrvaLookAndFeel.h"
#include "ov_core/main_controller/GlobalScriptCompileBroadcaster.h"
#include "ov_core/main_controller/MainController.h"

namespace orva
{

juce::LookAndFeel* createDialogLookAndFeel (MainController* mc)
{
    if (mc == nullptr)
        mc = MainController::getCurrentMainController();

    if (mc != nullptr)
    {
        const auto held = mc->getCurrentScriptLookAndFeel();

        if (auto* source = dynamic_cast<ScriptLookAndFeelSource*> (held.get()))
            return source->createGlobalLookAndFeel().release();
    }

    return new AlertWindowLookAndFeel();
}

} // namespace orva
