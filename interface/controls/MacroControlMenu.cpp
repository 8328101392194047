/*
 * Builds the learn menu of a control bound to a module parameter and hands the chosen item back to
 * that control. createLearnMenu() reads the current MIDI, MPE and macro state once and turns it
 * into items and ticks; showLearnMenu() puts that menu on screen and returns before anything is
 * chosen. The item ids are the only link between the two steps, so an id added here needs its
 * match in performLearnMenuAction().
 */
#include "interface/controls/MacroControlMenu.h"

#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/synths/ModulatorSynthChain.h"

namespace orva {

juce::PopupMenu createLearnMenu (MacroControlledObject& control)
{
    using Ids = MacroControlledObject;
    juce::PopupMenu m;
    auto* p = control.getProcessor();
    const int parameter = control.getParameter();
    const int macroIndex = control.getMacroIndex();

    // This has to stay ahead of the lines below, which reach the manager and the handler through
    // the processor.
    if (p == nullptr)
        return m;

    auto* mc = p->getMainController();
    auto& manager = mc->getMacroManager();
    auto* handler = manager.getMidiControlAutomationHandler();

    const int cc = handler->getMidiControllerNumber (p, parameter);
    // A learn that is pending for another control or parameter leaves the item unticked.
    const bool learnActive = handler->isLearnPending() && handler->isPendingLearnTarget (p, parameter);

    m.setLookAndFeel (mc->getGlobalLookAndFeel());
    m.addItem (Ids::LearnMidiId, "Learn MIDI CC", true, learnActive);

    juce::PopupMenu ccMenu;

    for (int n = 1; n < 127; ++n)
        ccMenu.addItem (Ids::AssignCcIdOffset + n, "CC #" + juce::String (n), true, n == cc);

    m.addSubMenu ("Assign MIDI CC", ccMenu);

    auto& mpe = handler->getMpeData();

    if (auto* mod = control.findMpeModulator(); mod != nullptr && mpe.isMpeModeOn())
    {
        if (mpe.contains (mod))
            m.addItem (Ids::RemoveMpeId, "Remove MPE Gesture");
        else
            m.addItem (Ids::AddMpeId, "Add MPE Gesture");
    }

    // A number of -1 means that no controller is assigned, so there is nothing to remove.
    if (cc != -1)
        m.addItem (Ids::RemoveMidiId, "Remove CC " + juce::String (cc));

    auto* chain = manager.getMacroChain();

    if (chain != nullptr)
    {
        MacroControlBroadcaster& b = *chain;

        if (macroIndex == -1 && manager.isMacroEnabledOnFrontend())
        {
            for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
            {
                auto* data = b.getMacroControlData (i);
                const auto macroName = data != nullptr ? data->getMacroName() : juce::String();

                // Unnamed slots are left out, yet the ids still follow the slot: with only slots 0
                // and 2 named, the items get AddMacroIdOffset + 0 and AddMacroIdOffset + 2.
                if (macroName.isNotEmpty())
                    m.addItem (Ids::AddMacroIdOffset + i, "Add to " + macroName);
            }
        }
        else if (macroIndex != -1)
        {
            m.addItem (Ids::RemoveMacroId, "Remove Macro control");
        }
    }

    return m;
}

void showLearnMenu (MacroControlledObject& control)
{
    if (! control.isMidiLearnWithPopupEnabled() || control.getProcessor() == nullptr)
        return;

    auto m = createLearnMenu (control);
    auto* c = dynamic_cast<juce::Component*> (&control);

    // The control is a component: without one there is nothing to show the menu beside.
    if (c == nullptr)
        return;

    juce::Component::SafePointer<juce::Component> target (c);

    // The lambda runs after this function has returned, and with result 0 when the menu is
    // dismissed.
    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (c).withDeletionCheck (*c), [target, &control] (int result)
    {
        // a control that went meanwhile took its object with it
        if (target != nullptr)
            control.performLearnMenuAction (result);
    });
}

} // namespace orva
