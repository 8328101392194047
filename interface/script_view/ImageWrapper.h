#pragma once

#include "interface/controls/ImageComponentWithMouseCallback.h"
#include "engine/scripting/content/ScriptImage.h"
#include "interface/script_view/ScriptCreatedComponentWrapper.h"

namespace orva::ScriptCreatedComponentWrappers
{

/** The view of a script image: an ImageComponentWithMouseCallback showing the
    image's picture from the pool (or the placeholder for a missing one) with
    its offset, scale and opacity. Its mouse events and popup-menu choices
    become the image's value and run the control callback. Message thread.
*/
class ImageWrapper : public ScriptCreatedComponentWrapper,
                     public MouseCallbackComponent::Listener
{
public:
    ImageWrapper (ScriptContentComponent& host, int index);
    ~ImageWrapper() override;

    void applyProperty (int propertyIndex, const juce::var& newValue) override;
    void applyAllProperties() override;

    void mouseCallback (const juce::var& event) override;

    ImageComponentWithMouseCallback* getImageComponent() const noexcept
    {
        return dynamic_cast<ImageComponentWithMouseCallback*> (getComponent());
    }

    ScriptingApi::ScriptImage* getScriptImage() const noexcept
    {
        return dynamic_cast<ScriptingApi::ScriptImage*> (getScriptComponent());
    }

private:
    void updateImage();
    void updateCallbacks();
    void reportMissingImage();

    /** Sends the waiting events in order, once the script lock is free. */
    void sendWaitingEvents();

    /** Events that wait for the script lock: a busy engine loses none of a click. */
    static constexpr int maxWaitingEvents = 32;
    juce::Array<juce::var> waitingEvents;
    const char eventKey = 0;
    juce::String lastReportedFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageWrapper)
};

} // namespace orva::ScriptCreatedComponentWrappers
