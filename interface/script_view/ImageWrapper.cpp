/*
 * Connects a script image with its image component in both directions. Towards the view, property
 * changes go to updateImage or updateCallbacks, which read the model again. Towards the model,
 * mouseCallback queues an event and sendWaitingEvents writes the queue out in arrival order once
 * it gets the script lock. A picture that isn't loaded is reported to the console by file name,
 * without repeating the name reported last.
 */
#include "interface/script_view/ImageWrapper.h"

#include "engine/files/PoolMetadata.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "interface/script_view/ScriptContentComponent.h"

#include <cmath>

namespace orva::ScriptCreatedComponentWrappers
{

namespace
{

using SI = ScriptingApi::ScriptImage;
using SC = ScriptingApi::Content::ScriptComponent;

} // namespace

ImageWrapper::ImageWrapper (ScriptContentComponent& h, int i) : ScriptCreatedComponentWrapper (h, i)
{
    auto* image = getScriptImage();

    if (image == nullptr)
        return;

    auto* ic = new ImageComponentWithMouseCallback();
    ic->setName (image->getName().toString());
    ic->addMouseCallbackListener (this);
    setComponent (ic);

    applyInitialProperties();
}

ImageWrapper::~ImageWrapper()
{
    if (auto* ic = getImageComponent())
        ic->removeCallbackListener (this);
}

void ImageWrapper::applyProperty (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::applyProperty (propertyIndex, newValue);

    if (getImageComponent() == nullptr || getScriptImage() == nullptr)
        return;

    switch (propertyIndex)
    {
        case SI::Alpha:
        case SI::FileName:
        case SI::Offset:
        case SI::Scale:
            updateImage();
            break;
        case SI::AllowCallbacks:
            // A value that isn't a string, such as false, turns the callbacks off without a
            // message; an unknown name is reported.
            if (newValue.isString() && ! MouseCallbackComponent::getCallbackLevels().contains (newValue.toString()))
                getHost().writeToConsole (getScriptImage()->getName().toString() + ": \"" + newValue.toString().substring (0, 100)
                                          + "\" is no callback level of allowCallbacks, so the image sends no mouse events");

            updateCallbacks();
            break;
        case SI::PopupMenuItems:
        case SI::PopupOnRightClick:
            updateCallbacks();
            break;
        default:
            break;
    }
}

void ImageWrapper::updateImage()
{
    auto* ic = getImageComponent();
    auto* image = getScriptImage();

    if (ic == nullptr || image == nullptr)
        return;

    auto prop = [image] (int i) { return image->getScriptObjectPropertyByIndex (i); };

    // Without a picture the placeholder of the component's size is shown.
    ic->setImage (image->getImageToDraw());

    if (image->getLoadedImage() == nullptr)
        reportMissingImage();

    const double offset = finiteOr (prop (SI::Offset), 0.0);
    // Clamped as a double, because converting an out-of-range double to int is undefined. A
    // non-finite offset has become 0 by then.
    ic->setOffset ((int) juce::jlimit ((double) -ImageComponentWithMouseCallback::maxOffset,
                                       (double) ImageComponentWithMouseCallback::maxOffset, offset));

    const double scale = (double) prop (SI::Scale);

    // NaN or infinity keeps the present scale, and 0.05 is raised to 0.1.
    if (std::isfinite (scale) && scale != ic->getScale())
    {
        ic->setScale (juce::jmax (0.1, scale));
        ic->repaint();
    }

    ic->setAlpha ((float) (double) prop (SI::Alpha));
}

void ImageWrapper::reportMissingImage()
{
    // Callers must have checked the script image, since it is used here without a null test.
    auto* image = getScriptImage();
    const auto fileName = image->getScriptObjectPropertyByIndex (SI::FileName).toString();

    // Changing the opacity or offset of a missing image leads here again, so the name reported
    // last is skipped. The sequence a, a, b, a gives three messages.
    if (fileName.isEmpty() || fileName == lastReportedFile)
        return;

    lastReportedFile = fileName;
    getHost().writeToConsole (image->getName().toString() + ": the image \"" + fileName.substring (0, 200)
                              + "\" is not in the image pool, so a placeholder is shown");
}

void ImageWrapper::updateCallbacks()
{
    auto* ic = getImageComponent();
    auto* image = getScriptImage();

    if (ic == nullptr || image == nullptr)
        return;

    const auto level = image->getScriptObjectPropertyByIndex (SI::AllowCallbacks);
    const auto levelName = level.isString() ? level.toString() : juce::String();

    // Not a level name (the default false among them): no callbacks.
    ic->setCallbackLevel (levelName);

    // The image takes the clicks itself and its child components get none.
    ic->setInterceptsMouseClicks (true, false);
    ic->setPopupMenuItems (image->getPopupMenuItems());
    ic->setUseRightClickForPopup ((bool) image->getScriptObjectPropertyByIndex (SI::PopupOnRightClick));
}

void ImageWrapper::applyAllProperties()
{
    auto* ic = getImageComponent();
    auto* image = getScriptImage();

    if (ic == nullptr || image == nullptr)
        return;

    if (image->getLoadedImage() != nullptr)
    {
        updateCallbacks();
        ic->setBounds (image->getPosition());
        updateImage();
    }
    else
    {
        // The bounds come first because the placeholder takes its size from them. An empty side
        // counts as 1, so 0 x 40 gives a 1 x 40 picture.
        ic->setBounds (image->getPosition());
        ic->setImage (createMissingImagePlaceholder (juce::jmax (1, ic->getWidth()), juce::jmax (1, ic->getHeight())));
        reportMissingImage();
    }

    getHost().repaint();
}

void ImageWrapper::mouseCallback (const juce::var& event)
{
    // With 32 events waiting, the next one is refused. Otherwise it joins the end of the queue, so
    // it can't overtake older ones, and goes out at once if the lock is free.
    if (waitingEvents.size() >= maxWaitingEvents)
    {
        getHost().writeToConsole (getScriptComponent()->getName().toString()
                                  + ": the script is busy and " + juce::String (maxWaitingEvents)
                                  + " mouse events wait already, so this one is refused");
        return;
    }

    waitingEvents.add (event);
    sendWaitingEvents();
}

void ImageWrapper::sendWaitingEvents()
{
    // The model is written under the script lock; a busy engine gets the events later, in order.
    const MessageThreadScriptLock sl (getHost().getEngine());
    // The retry can run after this wrapper is gone, so it holds a weak reference and does nothing
    // when that is null.
    juce::WeakReference<ScriptCreatedComponentWrapper> safeThis (this);

    if (! getHost().lockModelOrRetry (sl, &eventKey, [safeThis]
                                      {
                                          if (auto* w = dynamic_cast<ImageWrapper*> (safeThis.get()))
                                              w->sendWaitingEvents();
                                      }))
        return;

    // The queue is emptied before anything is sent: sending can run the control callback, and an
    // event added meanwhile must land in the fresh queue, not in the array being walked.
    const auto events = std::move (waitingEvents);
    waitingEvents.clear();

    for (const auto& e : events)
        sendValueToModel (e);
}

} // namespace orva::ScriptCreatedComponentWrappers
