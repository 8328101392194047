#pragma once

namespace orva::render
{

/** Makes the atoms a window manager would have made on the display in
    $DISPLAY, for displays without one (a virtual X server): the framework only
    looks them up, once, when it opens the display, and fails on missing ones.
    Call before the framework starts; the connection stays open until the
    program ends. False when the display can't be opened. */
bool makeWindowManagerAtoms();

} // namespace orva::render
