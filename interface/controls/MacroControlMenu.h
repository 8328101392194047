#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/core/main_controller/MacroManager.h"

namespace orva {

/** The MIDI-learn and macro menu of a control that drives a module attribute
    (its items as MacroControlledObject::performLearnMenuAction() reads them),
    empty without a module. In the engine's global look-and-feel. Message thread. */
juce::PopupMenu createLearnMenu (MacroControlledObject& control);

/** Shows the menu synchronously beside the control's component and performs
    the chosen item; nothing while the popup learn is off or without a module. */
void showLearnMenu (MacroControlledObject& control);

} // namespace orva
