// A picture from the image pool on a scripted interface.

#include "engine/scripting/content/ScriptImage.h"

#include "engine/files/ExpansionHandler.h"
#include "engine/files/FileHandler.h"
#include "engine/files/PoolCollection.h"
#include "engine/files/PoolMetadata.h"
#include "engine/files/PoolReference.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/content/PropertyEditorRegistry.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingApi
{

namespace
{
// Keeps the picture of a scripted image and its "fileName" property in step. A new name, whether
// from the script or from a property change, goes through setImageFile(), which gets the entry
// from the image pool, holds it and then stores the name; the view draws what getImageToDraw()
// returns. Both static pool helpers start at this lookup, so an owner that is null or has no
// controller gives them an empty answer.
MainController* getImageOwnerController (ProcessorWithScriptingContent* p)
{
    return p != nullptr ? p->getMainControllerForScripting() : nullptr;
}
} // namespace

ImagePool::ItemPtr ScriptImage::loadPoolImage (ProcessorWithScriptingContent* owner, const juce::String& reference)
{
    auto* mc = getImageOwnerController (owner);

    // Tested from left to right: the controller has to be known before its expansion handler is
    // asked for. An empty reference ends here and never becomes a PoolReference.
    if (mc == nullptr || reference.isEmpty() || mc->getExpansionHandler() == nullptr)
        return {};

    const PoolReference ref (mc, reference, FileHandlerBase::Images);
    return mc->getExpansionHandler()->loadImageReference (ref, FindOrLoadWeak);
}

juce::StringArray ScriptImage::getImagePoolReferences (ProcessorWithScriptingContent* owner)
{
    juce::StringArray references;
    auto* mc = getImageOwnerController (owner);
    auto* handler = mc != nullptr ? mc->getProjectFileHandler() : nullptr;

    if (handler != nullptr && handler->getPoolCollection() != nullptr)
        if (auto* pool = handler->getPoolCollection()->getImagePool())
            for (const auto& ref : pool->getListOfAllReferences())
                references.add (ref.getReferenceString());

    return references;
}

//==============================================================================
ScriptImage::ScriptImage (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, content, componentName)
{
    // No index is passed, so the order of these calls is the only link to the Properties enum:
    // "alpha" comes first because Alpha equals numBaseProperties. A new property needs the same
    // place in both lists.
    addPropertyId ("alpha", SliderEditor, 0.0, 1.0, 0.01);
    addPropertyId ("fileName", FileEditor);
    addPropertyId ("offset");
    addPropertyId ("scale");
    addPropertyId ("allowCallbacks", ChoiceEditor);
    addPropertyId ("popupMenuItems", MultilineEditor);
    addPropertyId ("popupOnRightClick", ToggleEditor);
    priorityProperties.add (getIdFor (FileName));

    setDefaultValue (X, x);
    setDefaultValue (Y, y);
    setDefaultValue (Width, 50);
    setDefaultValue (Height, 50);
    setDefaultValue (SaveInPreset, false);
    setDefaultValue (Alpha, 1.0);
    setDefaultValue (FileName, "");
    setDefaultValue (Offset, 0);
    setDefaultValue (Scale, 1.0);
    setDefaultValue (AllowCallbacks, false);
    setDefaultValue (PopupMenuItems, "");
    setDefaultValue (PopupOnRightClick, true);

    handleDefaultDeactivatedProperties();
    initInternalPropertyFromValueTreeOrDefault (FileName);

    addFunction2 ("setImageFile", notOnAudioThread, [] (ApiClass* o, juce::var fileName, juce::var forceUseRealFile)
    {
        juce::ignoreUnused ((bool) forceUseRealFile);
        static_cast<ScriptImage*> (static_cast<ConstScriptingObject*> (o))->setImageFile (fileName.toString());
        return juce::var::undefined();
    });
    addFunction1 ("setAlpha", notOnAudioThread, [] (ApiClass* o, juce::var alpha)
    {
        static_cast<ScriptImage*> (static_cast<ConstScriptingObject*> (o))->setAlpha ((float) (double) alpha);
        return juce::var::undefined();
    });
}

ScriptImage::~ScriptImage()
{
    image.clear();
}

// Lets go of the old entry, loads the new one and stores the name last, so whoever hears of the
// new name finds the new picture already in place.
void ScriptImage::setImageFile (const juce::String& fileName)
{
    image.clear();

    if (fileName.isNotEmpty())
        image = loadPoolImage (getScriptProcessor(), fileName);

    // The plain setter, not the one with the change message: that override calls setImageFile()
    // for a file name and the two would call each other without end.
    setScriptObjectProperty (FileName, fileName, juce::sendNotification);
}

void ScriptImage::setAlpha (float alpha)
{
    // The value was narrowed to float on its way in, so 0.1 is stored as about 0.1000000015.
    setScriptObjectPropertyWithChangeMessage (getIdFor (Alpha), (double) alpha, juce::sendNotification);
}

juce::Image ScriptImage::getImageToDraw() const
{
    // An entry can be there and still hold an invalid image; both cases fall through to the
    // placeholder.
    if (auto* loaded = image.getData(); loaded != nullptr && loaded->isValid())
        return *loaded;

    const auto area = getPosition();
    // At least one pixel on each side: a component of 0 x 50 gets a placeholder of 1 x 50.
    return createMissingImagePlaceholder (juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()));
}

juce::StringArray ScriptImage::getPopupMenuItems() const
{
    juce::StringArray items;
    items.addTokens (getScriptObjectPropertyByIndex (PopupMenuItems).toString(), "\n", "");
    // False keeps lines made of blanks: "A", an empty line and " " give the two items "A" and " ".
    items.removeEmptyStrings (false);
    return items;
}

juce::StringArray ScriptImage::getOptionsFor (const juce::Identifier& id)
{
    if (id == getIdFor (FileName))
    {
        juce::StringArray options { "Load new File" };
        options.addArray (getImagePoolReferences (getScriptProcessor()));
        return options;
    }

    if (id == getIdFor (AllowCallbacks))
        return { "No Callbacks", "Context Menu", "Clicks Only", "Clicks & Hover", "Clicks, Hover & Dragging", "All Callbacks" };

    return ScriptComponent::getOptionsFor (id);
}

void ScriptImage::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    // No return here: after the picture is loaded, the base still handles the property with the
    // caller's own notification type.
    if (id == getIdFor (FileName))
        setImageFile (newValue.toString());

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue, notify);
}

void ScriptImage::handleDefaultDeactivatedProperties()
{
    ScriptComponent::handleDefaultDeactivatedProperties();

    for (int index : { (int) BgColour, (int) ItemColour, (int) ItemColour2, (int) Max, (int) Min, (int) DefaultValue,
                       (int) TextColour, (int) MacroControl, (int) LinkedTo })
        deactivatedProperties.addIfNotAlreadyThere (getIdFor (index));
}

} // namespace orva::ScriptingApi
