#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva
{

class MainController;

/** The look-and-feel that alert windows and dialogs use: the engine-wide
    look of the controller's current script look-and-feel when it has one,
    else the engine's alert-window look. Without a controller the most
    recently made one is asked. Owned by the caller. Message thread. */
juce::LookAndFeel* createDialogLookAndFeel (MainController* mc = nullptr);

} // namespace orva
