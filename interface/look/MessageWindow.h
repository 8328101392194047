#pragma once

#include "engine/core/services/MessageWindow.h"

namespace orva {

/** The framework's plain alert windows: a message with "OK", a question with
    "OK" and "Cancel", a name field with "OK" and "Cancel" (the title and text
    of getCustomName()). Registered as the plain boxes at start-up. */
MessageBoxes makePlainMessageBoxes();

/** Sets the engine's boxes: an icon beside markdown text, in the look-and-feel
    the script factory makes (interface/dialogs/MessageBoxes.cpp). The frontend
    editor installs them. Message thread. */
void installMessageBoxes();

} // namespace orva
