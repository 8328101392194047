#pragma once

#include "engine/scripting/content/ScriptingContent.h"

namespace orva::ScriptingApi
{

/** The control kinds of an interface: knob, button, combo box, label,
    image, table, slider pack, audio waveform, viewport and floating tile,
    known by their type names to rebuilds from property trees, and
    the Content's add methods that make them. */
struct ScriptControls
{
    /** Makes the kinds known to rebuilds (once per process; thread-safe). */
    static void registerKinds();

    /** addKnob, addButton, addComboBox, addLabel, addImage, addTable, addSliderPack,
        addAudioWaveform, addViewport and addFloatingTile, each (name, x, y). */
    static void addMethodsTo (Content& content);
};

} // namespace orva::ScriptingApi
