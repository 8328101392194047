/*
 * Ties controls and processors to the macros of the main container. A control registers in setup()
 * and from then on follows the connection messages for its own processor and parameter;
 * checkLearnMode() requests a connection for it. When a processor goes, its targets are taken out
 * of the macros.
 */
#include "ov_core/main_controller/MacroManager.h"

#include "ov_core/main_controller/MidiControllerAutomationHandler.h"
#include "ov_core/synths/ModulatorSynthChain.h"

namespace orva {

//==============================================================================
MainController::MacroManager::MacroManager (MainController& m)
    : mc (m),
      automationHandler (std::make_unique<MidiControllerAutomationHandler> (&m))
{
}

MainController::MacroManager::~MacroManager() = default;

ModulatorSynthChain* MainController::MacroManager::getMacroChain() noexcept
{
    return mc.getMainSynthChain();
}

void removeMacroTargetsOfDeletedProcessor (Processor* p)
{
    if (p == nullptr)
        return;

    auto* mc = p->getMainController();

    if (mc == nullptr || mc->isBeingDeleted())
        return;

    auto* root = mc->getMainSynthChain();

    if (root == nullptr || static_cast<Processor*> (root) == p)
        return;

    MacroControlBroadcaster& b = *root;

    for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
        if (auto* m = b.getMacroControlData (i))
            m->removeAllParametersWithProcessor (p);

    // Sent once after the loop, even when no macro had a target on p.
    root->sendChangeMessage();
}

//==============================================================================
MacroControlledObject::~MacroControlledObject()
{
    // The weak reference covers a container that was deleted before the control.
    if (auto* b = registeredWith.get())
        b->removeConnectionListener (this);
}

void MacroControlledObject::setup (Processor* p, int parameterIndex, const juce::String& parameterName)
{
    processor = p;
    parameter = parameterIndex;
    name = parameterName;

    // Without a processor the control stays unbound: onMacroConnectionChanged() and
    // checkLearnMode() both return early.
    if (p == nullptr)
        return;

    auto* chain = p->getMainController()->getMacroManager().getMacroChain();

    if (chain == nullptr)
        return;

    MacroControlBroadcaster& b = *chain;
    b.addConnectionListener (this);
    registeredWith = &b;

    // Messages report only changes, so a connection made before this registration has to be looked
    // up.
    const int index = b.findMacroForParameter (p, parameterIndex);

    if (index != -1)
        showMacroBadge (index);
    else
        hideMacroBadge();
}

void MacroControlledObject::onMacroConnectionChanged (int index, Processor* p, int parameterIndex, bool wasAdded)
{
    // The container's messages also concern other controls; processor and parameter must both
    // match.
    if (p == nullptr || p != processor.get() || parameterIndex != parameter)
        return;

    if (wasAdded)
        showMacroBadge (index);
    else
        hideMacroBadge();

    updateValue();
}

bool MacroControlledObject::checkLearnMode()
{
    auto* p = processor.get();

    if (p == nullptr)
        return false;

    auto& manager = p->getMainController()->getMacroManager();
    const int learnIndex = manager.getMacroLearnIndex();

    if (learnIndex == -1 || manager.getMacroChain() == nullptr)
        return false;

    MacroControlBroadcaster& b = *manager.getMacroChain();
    // No badge is set here; that is left to onMacroConnectionChanged(). The result true means that
    // learn mode was active, not that the parameter was accepted.
    b.addControlledParameter (learnIndex, p->getId(), parameter, name, getRange());
    return true;
}

} // namespace orva
