#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/scripting/interpreter/DrawActions.h"

namespace orva
{

/** Replays recorded drawing into a component (DrawActions::replay with the
    component as the view): an opaque one is first filled black, a step that
    draws on its parent starts from a capture of the parent's area under the
    component, and a component whose parent is being captured for such a
    step draws nothing. Message thread. */
struct ComponentDrawActions
{
    static void replay (juce::Graphics& g, const DrawActions::Handler::ActionSnapshot& actions, int width, int height,
                        juce::Component* viewOrNull);

    /** True while this view is being captured for a step that draws on its parent. */
    static bool isBeingCaptured (const juce::Component* view) noexcept;
};

} // namespace orva
