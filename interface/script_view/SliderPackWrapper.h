#pragma once

#include "engine/scripting/content/ScriptSliderPack.h"
#include "interface/script_view/ScriptCreatedComponentWrapper.h"
#include "interface/widgets/SliderPack.h"

namespace orva::ScriptCreatedComponentWrappers
{

/** The view of a script slider pack: a SliderPack over the data the
    component shows (its own or a module's), with its range, widths, colours
    and display flags; a user's change sends the changed slider's index to
    the model. Message thread.
*/
class SliderPackWrapper : public ScriptCreatedComponentWrapper,
                          public SliderPack::Listener
{
public:
    SliderPackWrapper (ScriptContentComponent& host, int index);
    ~SliderPackWrapper() override;

    void applyProperty (int propertyIndex, const juce::var& newValue) override;
    void applyAllProperties() override;
    void applyValue (const juce::var& newValue) override;

    void sliderPackChanged (SliderPack* pack, int index) override;

    SliderPack* getSliderPack() const noexcept { return dynamic_cast<SliderPack*> (getComponent()); }
    ScriptingApi::ScriptSliderPack* getScriptSliderPack() const noexcept
    {
        return dynamic_cast<ScriptingApi::ScriptSliderPack*> (getScriptComponent());
    }

private:
    // Key of a changed index that waits for the script lock.
    const char changedIndexKey = 0;

    void updateRange();
    void updateColours();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderPackWrapper)
};

} // namespace orva::ScriptCreatedComponentWrappers
