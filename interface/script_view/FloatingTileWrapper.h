#pragma once

#include "interface/floating_tiles/FloatingTile.h"
#include "engine/scripting/content/ScriptFloatingTile.h"
#include "interface/script_view/ScriptCreatedComponentWrapper.h"

namespace orva::ScriptCreatedComponentWrappers
{

/** The view of a script floating tile: a FloatingTile whose panel is built
    from the component's panel description, and built again whenever the
    type, the data, the font or a colour changes. Message thread.
*/
class FloatingTileWrapper : public ScriptCreatedComponentWrapper
{
public:
    FloatingTileWrapper (ScriptContentComponent& host, int index);

    void applyProperty (int propertyIndex, const juce::var& newValue) override;
    void applyAllProperties() override {}
    void applyValue (const juce::var& newValue) override;

    FloatingTile* getFloatingTile() const noexcept { return dynamic_cast<FloatingTile*> (getComponent()); }

    ScriptingApi::ScriptFloatingTile* getScriptFloatingTile() const noexcept
    {
        return dynamic_cast<ScriptingApi::ScriptFloatingTile*> (getScriptComponent());
    }

private:
    /** The tile's panel from the component's current description. */
    void setContentFromDescription();
    void checkData (const juce::var& data);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatingTileWrapper)
};

} // namespace orva::ScriptCreatedComponentWrappers
