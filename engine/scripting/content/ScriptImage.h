#pragma once

#include "engine/files/Pool.h"
#include "engine/scripting/content/ScriptComponent.h"

namespace orva::ScriptingApi
{

/** A picture from the image pool on a scripted interface ("ScriptImage"),
    with an opacity, an offset and a scale. Not saved in presets unless the
    script asks for it. Without a loaded picture it shows a placeholder of its
    size that reads Missing.

    Runs on the thread that runs the script; the view reads the picture and
    the properties on the message thread.
*/
class ScriptImage : public Content::ScriptComponent
{
public:
    enum Properties
    {
        Alpha = numBaseProperties,
        FileName,
        Offset,
        Scale,
        AllowCallbacks,
        PopupMenuItems,
        PopupOnRightClick,
        numImageProperties
    };

    static juce::Identifier getStaticObjectName() { return "ScriptImage"; }

    ScriptImage (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& name, int x, int y);
    ~ScriptImage() override;

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    /** Loads the picture of the pool reference (none for an empty name) and
        stores the name, whatever the pool answers. */
    void setImageFile (const juce::String& fileName);

    /** Stored as a double that went through single precision. */
    void setAlpha (float alpha);

    /** The loaded picture, or null. */
    const juce::Image* getLoadedImage() const noexcept { return image.getData(); }

    /** The loaded picture, or a placeholder of the component's size. */
    juce::Image getImageToDraw() const;

    /** The non-empty lines of "popupMenuItems". */
    juce::StringArray getPopupMenuItems() const;

    /** The entry of the image pool that the reference names: an "{EXP::name}"
        reference from that expansion's pool, any other from the project's;
        empty when it can't be loaded. Not on the audio thread. */
    static ImagePool::ItemPtr loadPoolImage (ProcessorWithScriptingContent* owner, const juce::String& reference);

    /** The reference texts of the project's image pool. */
    static juce::StringArray getImagePoolReferences (ProcessorWithScriptingContent* owner);

    juce::String valueText() const override { return getScriptObjectPropertyByIndex (FileName).toString(); }
    juce::StringArray getOptionsFor (const juce::Identifier& id) override;
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                   juce::NotificationType notify = juce::sendNotification) override;
    void handleDefaultDeactivatedProperties() override;

private:
    ImagePool::ItemPtr image;
};

} // namespace orva::ScriptingApi
