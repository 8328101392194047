#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva
{

class MainController;

namespace ScriptingObjects
{

/** The factory of the look-and-feels that alert windows and dialogs use, so
    that an interface script can restyle them. */
struct ScriptedLookAndFeel
{
    /** A new look-and-feel owned by the caller: a plain alert-window
        look-and-feel while no script has registered one (none can yet). */
    static juce::LookAndFeel* createLookAndFeel (MainController* mc = nullptr);
};

} // namespace ScriptingObjects
} // namespace orva
