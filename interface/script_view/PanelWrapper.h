#pragma once

#include "interface/controls/BorderPanel.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "interface/script_view/ScriptCreatedComponentWrapper.h"

namespace orva::ScriptCreatedComponentWrappers
{

/** The view of a script panel: a BorderPanel that replays the panel's
    recorded drawing, hands its mouse events to the panel's mouse routine
    (which runs on the scripting thread), writes a dragged position back into
    "x" and "y", shows the panel as the host's modal popup when the script
    asks for it, keeps a wrapper per child panel and passes the animation on.
    Message thread.
*/
class PanelWrapper : public ScriptCreatedComponentWrapper,
                     public MouseCallbackComponent::Listener,
                     public MouseCallbackComponent::RectangleConstrainer::Listener,
                     public ScriptingApi::Content::ScriptComponent::SubComponentListener,
                     public ScriptingApi::ScriptPanel::AnimationListener
{
public:
    /** A top-level panel: the content's component at the index. */
    PanelWrapper (ScriptContentComponent& host, int index);

    /** A child panel of another panel. */
    PanelWrapper (ScriptContentComponent& host, ScriptingApi::ScriptPanel* childPanel);

    ~PanelWrapper() override;

    void applyProperty (int propertyIndex, const juce::var& newValue) override;
    void applyAllProperties() override;
    void applyValue (const juce::var& newValue) override;

    void mouseCallback (const juce::var& event) override;
    void boundsChanged (const juce::Rectangle<int>& newBounds) override;
    void subComponentAdded (ScriptComponent* child) override;
    void subComponentRemoved (ScriptComponent* child) override;
    void animationChanged() override;

    BorderPanel* getBorderPanel() const noexcept { return dynamic_cast<BorderPanel*> (getComponent()); }
    ScriptingApi::ScriptPanel* getScriptPanel() const noexcept { return dynamic_cast<ScriptingApi::ScriptPanel*> (getScriptComponent()); }

    int getNumChildPanelWrappers() const noexcept { return childPanelWrappers.size(); }
    PanelWrapper* getChildPanelWrapper (int i) const noexcept { return childPanelWrappers[i]; }

private:
    // Key of a dragged position that waits for the script lock.
    const char draggedBoundsKey = 0;

    void setUp();
    void addChildPanel (ScriptingApi::ScriptPanel* child);
    void updateRange();
    void updateColourAndBorder();
    void updatePopupData();

    /** Takes the animation over on the message thread; goes with the wrapper. */
    struct AnimationUpdater : public juce::AsyncUpdater
    {
        explicit AnimationUpdater (PanelWrapper& w) : wrapper (w) {}
        ~AnimationUpdater() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override;

        PanelWrapper& wrapper;
    };

    juce::OwnedArray<PanelWrapper> childPanelWrappers;
    AnimationUpdater animationUpdater { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelWrapper)
};

} // namespace orva::ScriptCreatedComponentWrappers
