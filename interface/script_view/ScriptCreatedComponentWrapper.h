#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <memory>

#include "engine/scripting/content/AsyncValueTreePropertyListener.h"
#include "engine/scripting/content/ScriptComponent.h"
#include "interface/script_view/ValuePopup.h"

namespace orva
{

class ScriptContentComponent;

/** The view side of one script component: owns the widget that shows it,
    turns the component's property changes into widget changes (on the
    message thread, by property index), carries user changes back into the
    model and the script's control callback, applies the z-level and shows
    the value popup while a value changes.

    Subclasses create the widget in their constructor (setComponent()), then
    call applyInitialProperties(). The host owns every wrapper; construct and
    destroy them on the message thread.

    @see ScriptContentComponent
*/
class ScriptCreatedComponentWrapper : public AsyncValueTreePropertyListener,
                                      public ScriptingApi::Content::ScriptComponent::ZLevelListener,
                                      public ValuePopup::Owner
{
public:
    using ScriptComponent = ScriptingApi::Content::ScriptComponent;

    /** For the content component at that index of the host's content. */
    ScriptCreatedComponentWrapper (ScriptContentComponent& host, int index);

    /** For a component that is not in the content's list (child panels); the index is -1. */
    ScriptCreatedComponentWrapper (ScriptContentComponent& host, ScriptComponent* component);

    ~ScriptCreatedComponentWrapper() override;

    juce::Component* getComponent() const noexcept { return component.get(); }
    ScriptComponent* getScriptComponent() const noexcept { return scriptComponent.get(); }
    int getIndex() const noexcept { return index; }
    ScriptContentComponent& getHost() const noexcept { return host; }

    /** A change of one property: the base handles visibility, position and
        parent through the host; subclasses call it first. */
    virtual void applyProperty (int propertyIndex, const juce::var& newValue);

    /** A full refresh of the widget. */
    virtual void applyAllProperties() = 0;

    /** A new value of the component (its change message). */
    virtual void applyValue (const juce::var& newValue) { juce::ignoreUnused (newValue); }

    /** False while the widget must stay disabled whatever "enabled" says. */
    virtual bool canBeEnabled() const { return true; }

    /** applyProperty() for every property but "parentComponent", in index order. */
    void applyInitialProperties();

    /** Gives the widget the component's "bgColour", "itemColour", "itemColour2"
        and "textColour" as the engine's colour ids (outline, top, bottom, text)
        and repaints it. */
    void applyEngineColours (juce::Component& widget) const;

    /** Where the host's controls are, in the coordinates of c (the tile a
        popup opens in): this wrapper's widget and every other widget shown
        but those whose area holds this one's whole (the panels behind it). */
    juce::Array<juce::Rectangle<int>> getControlAreasIn (juce::Component& c) const;

    /** A user's change: the component takes the value, then the host's
        processor runs its control callback with it (when it still exists). */
    void sendValueToModel (const juce::var& newValue);

    /** The cursor of the nearest script panel up the parent chain that has
        one; false (cursor unchanged) when none has. */
    static bool findInheritedMouseCursor (ScriptComponent* c, juce::MouseCursor& cursor);

    // ValuePopup::Owner
    juce::Component* getValuePopupTarget() const override { return component.get(); }
    ValuePopup::Properties* getValuePopupProperties() const override;

    // Any thread: the level is applied on the message thread.
    void zLevelChanged (int newLevel) override;

    void asyncValueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) override;
    void valueTreeParentChanged (juce::ValueTree& tree) override;

protected:
    /** Takes the widget (a previous one is destroyed). */
    void setComponent (juce::Component* newComponent);

private:
    /** Applies the last z-level asked for on the message thread; goes with the wrapper. */
    struct ZLevelUpdater : public juce::AsyncUpdater
    {
        explicit ZLevelUpdater (ScriptCreatedComponentWrapper& w) : wrapper (w) {}
        ~ZLevelUpdater() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override;

        ScriptCreatedComponentWrapper& wrapper;
        std::atomic<int> level { 1 };
    };

    /** The property changes that came while the scripting thread held the model. */
    void applyWaitingProperties();

    ScriptContentComponent& host;
    ScriptComponent::Ptr scriptComponent;
    int index;
    std::unique_ptr<juce::Component> component;
    ZLevelUpdater zLevelUpdater { *this };
    juce::Array<juce::Identifier> waitingProperties;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptCreatedComponentWrapper)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptCreatedComponentWrapper)
};

namespace ScriptCreatedComponentWrappers
{

/** A property's number if it is finite, or the fallback. */
inline double finiteOr (const juce::var& v, double fallback)
{
    const double d = (double) v;
    return std::isfinite (d) ? d : fallback;
}

} // namespace ScriptCreatedComponentWrappers

} // namespace orva
