// A ready-made panel in a scripted interface, described by a JSON object.

#include "engine/scripting/content/ScriptFloatingTile.h"

#include <typeinfo>

#include "engine/core/services/BoundedParsing.h"
#include "engine/scripting/content/PropertyEditorRegistry.h"
#include "engine/scripting/content/ScriptComboBox.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingApi
{

namespace
{
// Gathers a tile's type, colours, font and free JSON data into one description object and hands
// views copies of it. Property writes and setContentData() change the working object jsonData,
// then publishDescription() swaps a plain deep copy into publishedDescription under a spin lock.
// getDescriptionForView() copies that once more, so a view never shares an object with the script.
// Both copies go through copyDescriptionData(), which bounds their depth and size.
const juce::Identifier tileTypeKey ("Type");
const juce::Identifier tileColourDataKey ("ColourData");

/** Far beyond any panel description; a "Data" text past them changes nothing. */
constexpr ParseLimits tileDataLimits { 1024 * 1024, 64 };

// Compares the exact dynamic type, so classes derived from DynamicObject are refused as well as
// unrelated objects.
bool isPlainDescriptionObject (const juce::var& v)
{
    auto* o = v.getObject();
    return o != nullptr && typeid (*o) == typeid (juce::DynamicObject);
}

/** The plain data of a script value: texts, numbers, switches, arrays and
    object literals. Functions and other script objects are no data: they
    become void in an array and are left out of an object. Each value copied
    takes one of the budget's nodes; with none left, the rest of an array or
    object is left out (a value held twice is copied twice, so a script can
    describe far more than it holds). */
juce::var copyDescriptionData (const juce::var& v, int depth, int& nodesLeft, bool& isData)
{
    // The flag tells a value that is void, which an object keeps, from one that is no data, which
    // an object leaves out.
    isData = true;

    if (nodesLeft <= 0)
        return isData = false, juce::var();

    // Containers count as well as their contents: {a: 1, b: [2, 3]} takes five nodes. With a
    // budget of three, the object, the 1 and the array use it up, and b is copied as an empty
    // array.
    --nodesLeft;

    if (v.isArray())
    {
        // The limit also ends the recursion for an array or object that contains itself.
        if (depth >= ScriptFloatingTile::maxDescriptionDepth)
            return isData = false, juce::var();

        juce::Array<juce::var> copy;

        for (const auto& element : *v.getArray())
        {
            if (nodesLeft <= 0)
                break;

            bool elementIsData = false;
            // The element is added even when it is no data, so later ones keep their index: [1,
            // function, 3] becomes [1, void, 3].
            copy.add (copyDescriptionData (element, depth + 1, nodesLeft, elementIsData));
        }

        return copy;
    }

    if (v.isObject())
    {
        if (! isPlainDescriptionObject (v) || depth >= ScriptFloatingTile::maxDescriptionDepth)
            return isData = false, juce::var();

        juce::DynamicObject::Ptr copy (new juce::DynamicObject());

        for (const auto& p : v.getDynamicObject()->getProperties())
        {
            if (nodesLeft <= 0)
                break;

            bool memberIsData = false;
            auto member = copyDescriptionData (p.value, depth + 1, nodesLeft, memberIsData);

            if (memberIsData)
                copy->setProperty (p.name, member);
        }

        return juce::var (copy.get());
    }

    if (v.isString() || v.isInt() || v.isInt64() || v.isDouble() || v.isBool() || v.isVoid() || v.isUndefined())
        return v;

    return isData = false, juce::var();
}
} // namespace

const juce::StringArray& ScriptFloatingTile::getPanelTypeNames()
{
    static const juce::StringArray names {
        "Empty", "PresetBrowser", "AboutPagePanel", "Keyboard", "PerformanceLabel", "MidiOverlayPanel",
        "ActivityLed", "CustomSettings", "MidiSources", "MidiChannelList", "TooltipPanel", "MidiLearnPanel",
        "FrontendMacroPanel", "AudioAnalyser", "Waveform", "FilterDisplay", "DraggableFilterPanel",
        "MPEPanel", "AHDSRGraph", "MarkdownPanel"
    };

    return names;
}

ScriptFloatingTile::ScriptFloatingTile (ProcessorWithScriptingContent* owner, Content& content,
                                        const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, content, componentName)
{
    // The order must match the kind's property indexes, because getIdFor() and setDefaultValue()
    // find a property by its position.
    addPropertyId ("itemColour3", ColourEditor);
    addPropertyId ("updateAfterInit", ToggleEditor);
    addPropertyId ("ContentType", ChoiceEditor);
    addPropertyId ("Font", ChoiceEditor);
    addPropertyId ("FontSize", SliderEditor, 1.0, 200.0, 1.0);
    addPropertyId ("Data", CodeEditor);

    priorityProperties.add (getIdFor (ContentType));

    setDefaultValue (X, x);
    setDefaultValue (Y, y);
    setDefaultValue (Width, 200);
    setDefaultValue (Height, 100);
    setDefaultValue (SaveInPreset, false);
    setDefaultValue (ItemColour3, 0);
    setDefaultValue (UpdateAfterInit, true);
    setDefaultValue (ContentType, "Empty");
    setDefaultValue (Font, "Default");
    setDefaultValue (FontSize, 14.0);
    setDefaultValue (Data, "{\n}");

    handleDefaultDeactivatedProperties();

    addFunction1 ("setContentData", notOnAudioThread, [] (ApiClass* o, juce::var data)
    {
        static_cast<ScriptFloatingTile*> (static_cast<ConstScriptingObject*> (o))->setContentData (data);
        return juce::var::undefined();
    });
}

ScriptFloatingTile::~ScriptFloatingTile() = default;

// Replaces anything that is not an object, such as void or a text, by a new empty object. The
// reference is valid only while jsonData holds that object.
juce::DynamicObject& ScriptFloatingTile::getOrCreateDescription()
{
    if (auto* o = jsonData.getDynamicObject())
        return *o;

    jsonData = juce::var (new juce::DynamicObject());
    return *jsonData.getDynamicObject();
}

void ScriptFloatingTile::publishDescription()
{
    bool isData = false;
    int nodesLeft = maxDescriptionNodes;
    // The deep copy is made before the lock is taken, so a reader waits for no more than a swap. A
    // value that is no data is published as void.
    auto copy = copyDescriptionData (jsonData, 0, nodesLeft, isData);

    {
        const juce::SpinLock::ScopedLockType sl (publishedLock);
        std::swap (publishedDescription, copy);
    }

    // the old copy goes outside the lock
}

juce::var ScriptFloatingTile::getDescriptionForView() const
{
    juce::var published;

    {
        const juce::SpinLock::ScopedLockType sl (publishedLock);
        // Only a reference is taken under the lock; the slow deep copy follows after it.
        published = publishedDescription;
    }

    // The published copy is never changed; each caller gets one of its own.
    bool isData = false;
    // The published copy was made within the same budget, so this one is complete.
    int nodesLeft = maxDescriptionNodes;
    return copyDescriptionData (published, 0, nodesLeft, isData);
}

void ScriptFloatingTile::setContentData (const juce::var& data)
{
    // This shares the caller's object rather than copying it. Later property writes therefore
    // change that object too, while a script's own changes to it reach views only with the next
    // publishDescription().
    jsonData = data;
    publishDescription();

    if (auto* o = data.getDynamicObject())
    {
        const auto type = o->getProperty (tileTypeKey);
        // Emptying the property silently first makes the next write a change even when the new
        // data names the same type as before. The non-virtual setter is used because the
        // description already holds the type and is already published.
        setScriptObjectProperty (ContentType, juce::String(), juce::dontSendNotification);
        setScriptObjectProperty (ContentType, type.toString(), juce::sendNotification);
    }
}

// Only stores the value: unlike the base's version, it neither passes it on to linked components
// nor updates the views.
void ScriptFloatingTile::setValue (const juce::var& newValue)
{
    storeValue (newValue);
}

juce::StringArray ScriptFloatingTile::getOptionsFor (const juce::Identifier& id)
{
    if (id == getIdFor (ContentType))
        return getPanelTypeNames();

    if (id == getIdFor (Font))
    {
        auto* owner = getScriptProcessor();
        return ScriptComboBox::getFontOptions ("fontName", owner != nullptr ? owner->getMainControllerForScripting() : nullptr);
    }

    return ScriptComponent::getOptionsFor (id);
}

// Mirrors the properties that describe the panel into jsonData, then lets the base store and
// announce every property, mirrored or not.
void ScriptFloatingTile::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                                   juce::NotificationType notify)
{
    bool descriptionChanged = true;

    if (id == getIdFor (ContentType))
    {
        getOrCreateDescription().setProperty (tileTypeKey, newValue.toString());
    }
    else if (id == getIdFor (Data))
    {
        auto& description = getOrCreateDescription();
        // The parsed members are merged, not substituted: {"FontSize": 20} applied to a
        // description with Type "Keyboard" and FontSize 14 changes the size and keeps the type. A
        // text that fails to parse or is not an object leaves the description as it was, though
        // the base still stores it.
        const auto parsed = BoundedParsing::parseJson (newValue.toString(), tileDataLimits);

        if (auto* o = parsed.error.isEmpty() ? parsed.value.getDynamicObject() : nullptr)
            for (const auto& p : o->getProperties())
                description.setProperty (p.name, p.value);
    }
    else if (id == getIdFor (BgColour) || id == getIdFor (TextColour) || id == getIdFor (ItemColour)
             || id == getIdFor (ItemColour2) || id == getIdFor (ItemColour3))
    {
        auto& description = getOrCreateDescription();
        auto colours = description.getProperty (tileColourDataKey);

        if (colours.getDynamicObject() == nullptr)
        {
            // The variable and the description refer to the same new object, so the colour set
            // through the variable below lands in the description.
            colours = juce::var (new juce::DynamicObject());
            description.setProperty (tileColourDataKey, colours);
        }

        // ItemColour is the one colour stored under a different name, "itemColour1"; the others
        // keep their property id.
        const juce::Identifier member (id == getIdFor (ItemColour) ? juce::Identifier ("itemColour1") : id);
        colours.getDynamicObject()->setProperty (member, newValue);
    }
    else if (id == getIdFor (Font) || id == getIdFor (FontSize))
    {
        getOrCreateDescription().setProperty (id, newValue);
    }
    else
    {
        // Other properties, such as the position, are not part of the description, so no copy is
        // made for them.
        descriptionChanged = false;
    }

    // Published before the base announces the property, which makes the view read it.
    if (descriptionChanged)
        publishDescription();

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue, notify);
}

// The constructor calls this, and a virtual call there runs this version even for a derived class.
// Repeated calls add nothing twice.
void ScriptFloatingTile::handleDefaultDeactivatedProperties()
{
    // This list replaces the base's.
    for (int index : { (int) SaveInPreset, (int) MacroControl, (int) IsPluginParameter, (int) Min, (int) Max,
                       (int) DefaultValue, (int) PluginParameterName, (int) Text, (int) Tooltip, (int) UseUndoManager,
                       (int) ProcessorId, (int) ParameterId, (int) IsMetaParameter, (int) LinkedTo })
        deactivatedProperties.addIfNotAlreadyThere (getIdFor (index));
}

} // namespace orva::ScriptingApi
