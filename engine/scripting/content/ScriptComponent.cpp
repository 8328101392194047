// The component base: properties, value, callbacks, connections and the
// methods every component offers scripts.

#include "engine/scripting/content/ScriptComponent.h"

#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/interpreter/OrvaJavascriptEngine.h"
#include "engine/scripting/content/PropertyEditorRegistry.h"
#include "engine/scripting/content/ScriptComponentEditBroadcaster.h"
#include "engine/scripting/base/MessageThreadScriptLock.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

#include <deque>

namespace orva::ScriptingApi
{

using SC = Content::ScriptComponent;

namespace
{
// Holds what the component types share: properties, a value, links between components and the
// methods scripts can call. Properties live in the content's property tree and fall back to a
// table of defaults; setScriptObjectPropertyWithChangeMessage() carries out the side effects of a
// change and setScriptObjectProperty() stores it. The value is kept apart from them behind a spin
// lock, with an atomic float copy, and runs from a component to those linked to it. Control
// callbacks are sent separately by changed(), and sub-component changes wait in a queue on the
// message thread until the script lock is free.
const juce::Identifier componentIdKey ("id");
const juce::Identifier saveInPresetKey ("saveInPreset");

bool isObjectValue (const juce::var& v)
{
    return v.isObject() || v.isArray();
}

// The position in this list is the level number that setZLevel() stores and sends: "Back" is 0,
// "AlwaysOnTop" is 3. Inserting a name shifts the numbers after it.
const juce::StringArray& getZLevelNames()
{
    static const juce::StringArray names { "Back", "Default", "Front", "AlwaysOnTop" };
    return names;
}

MainController* getMainControllerOf (ProcessorWithScriptingContent* p)
{
    return p != nullptr ? p->getMainControllerForScripting() : nullptr;
}

// Unchecked casts, valid because the functions that use this are registered by a component on
// itself. They step through ConstScriptingObject, the class between the two.
SC* asComponent (ApiClass* o)
{
    return static_cast<SC*> (static_cast<ConstScriptingObject*> (o));
}

const juce::var undefined = juce::var::undefined();

/** The components that the setValue() calls running on this thread set, innermost first. */
struct SetValueChain
{
    const SC* component;
    const SetValueChain* outer;
};

// One chain for each thread, so two threads setting the same component don't mistake each other
// for a loop.
thread_local const SetValueChain* currentSetValueChain = nullptr;
} // namespace

//==============================================================================
SC::AsyncControlCallbackSender::AsyncControlCallbackSender (ScriptComponent& p, UpdateDispatcher* dispatcher)
    : UpdateDispatcher::Listener (dispatcher), parent (p)
{
}

// Gathers calls: while one change is pending, further ones return at once. The value is read on
// delivery, so three quick changes can end in one callback with the last value.
void SC::AsyncControlCallbackSender::sendControlCallbackMessage()
{
    if (changePending.exchange (true))
        return;

    auto* mc = getMainControllerOf (parent.getScriptProcessor());

    // On the scripting thread the callback runs before this returns. The flag stays set while it
    // runs, so a script that calls changed() from its own callback doesn't recurse.
    if (mc != nullptr && mc->getKillStateHandler().getCurrentThread() == MainController::KillStateHandler::ScriptingThread)
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

void SC::AsyncControlCallbackSender::cancelMessage()
{
    cancelPendingUpdate();
    // The flag has to go with the update; left set, it would make sendControlCallbackMessage()
    // ignore later changes.
    changePending.store (false);
}

void SC::AsyncControlCallbackSender::handleAsyncUpdate()
{
    if (auto* p = parent.getScriptProcessor())
    {
        const Ptr keepAlive (&parent);
        p->controlCallback (&parent, parent.getValue());

        // Only some component types are repaint targets. The request follows the callback, so the
        // repaint can show what the callback changed.
        if (auto* target = dynamic_cast<JavascriptThreadPool::RepaintTarget*> (&parent))
            if (auto* mc = p->getMainControllerForScripting())
                JavascriptThreadPool::of (*mc).requestRepaint (*target);
    }

    changePending.store (false);
}

//==============================================================================
SC::ScriptComponent (ProcessorWithScriptingContent* owner, Content& parentContent,
                     const juce::Identifier& componentName, int numConstants)
    : ConstScriptingObject (owner, numConstants),
      UpdateDispatcher::Listener (&parentContent.getUpdateDispatcher()),
      name (componentName),
      parentContentRef (&parentContent),
      controlSender (*this, &parentContent.getUpdateDispatcher())
{
    // The audio thread's value changes reach the views through the pooled updater.
    if (auto* mc = getMainControllerOf (owner))
        enablePooledUpdate (mc->getGlobalUIUpdater());

    // A component without a name gets a loose tree of its own. A named one shares the element in
    // the content's tree, since a ValueTree refers to its node, and so a property written here
    // changes the stored interface directly.
    if (name.isNull())
        propertyTree = juce::ValueTree ("Component");
    else
        propertyTree = Content::findElementWithId (parentContent.getContentProperties(), name.toString());

    // The names are pooled once for all components: a stored interface
    // makes a component for each of its elements, and looking every name up
    // in the framework's pool again took most of the time of making one.
    struct Declared
    {
        juce::Identifier id;
        int editorKind;
        double min, max, interval;
    };

    // The order is that of the base's property indices, because getIdFor() and the defaults go by
    // position. Derived types add their ids behind these, starting at numBaseProperties. A new
    // entry in the middle therefore has to be matched in the enum.
    static const Declared declared[] = {
        { "text", NoEditor, 0.0, 1.0, 0.01 },
        { "visible", ToggleEditor, 0.0, 1.0, 0.01 },
        { "enabled", ToggleEditor, 0.0, 1.0, 0.01 },
        { "x", SliderEditor, 0.0, 900.0, 1.0 },
        { "y", SliderEditor, 0.0, 700.0, 1.0 },
        { "width", SliderEditor, 0.0, 900.0, 1.0 },
        { "height", SliderEditor, 0.0, 700.0, 1.0 },
        { "min", NoEditor, 0.0, 1.0, 0.01 },
        { "max", NoEditor, 0.0, 1.0, 0.01 },
        { "defaultValue", NoEditor, 0.0, 1.0, 0.01 },
        { "tooltip", NoEditor, 0.0, 1.0, 0.01 },
        { "bgColour", ColourEditor, 0.0, 1.0, 0.01 },
        { "itemColour", ColourEditor, 0.0, 1.0, 0.01 },
        { "itemColour2", ColourEditor, 0.0, 1.0, 0.01 },
        { "textColour", ColourEditor, 0.0, 1.0, 0.01 },
        { "macroControl", ChoiceEditor, 0.0, 1.0, 0.01 },
        { "saveInPreset", ToggleEditor, 0.0, 1.0, 0.01 },
        { "isPluginParameter", ToggleEditor, 0.0, 1.0, 0.01 },
        { "pluginParameterName", NoEditor, 0.0, 1.0, 0.01 },
        { "isMetaParameter", ToggleEditor, 0.0, 1.0, 0.01 },
        { "linkedTo", ChoiceEditor, 0.0, 1.0, 0.01 },
        { "useUndoManager", ToggleEditor, 0.0, 1.0, 0.01 },
        { "parentComponent", ChoiceEditor, 0.0, 1.0, 0.01 },
        { "processorId", ChoiceEditor, 0.0, 1.0, 0.01 },
        { "parameterId", ChoiceEditor, 0.0, 1.0, 0.01 },
    };

    for (const auto& d : declared)
        addPropertyId (d.id, d.editorKind, d.min, d.max, d.interval);

    // Named with its class to make plain that the base's version runs: a derived override isn't
    // reachable while the base is being built. Derived constructors call their own version later.
    SC::handleDefaultDeactivatedProperties();

    setDefaultValue (Text, name.toString());
    setDefaultValue (Visible, true);
    setDefaultValue (Enabled, true);
    setDefaultValue (Min, 0.0);
    setDefaultValue (Max, 1.0);
    setDefaultValue (DefaultValue, 0);
    setDefaultValue (Tooltip, "");
    setDefaultValue (BgColour, (juce::int64) 0x55FFFFFF);
    setDefaultValue (ItemColour, (juce::int64) 0x66333333);
    setDefaultValue (ItemColour2, (juce::int64) 0xFB111111);
    setDefaultValue (TextColour, (juce::int64) 0xFFFFFFFF);
    setDefaultValue (MacroControl, -1);
    setDefaultValue (SaveInPreset, true);
    setDefaultValue (IsPluginParameter, false);
    setDefaultValue (PluginParameterName, "");
    setDefaultValue (IsMetaParameter, false);
    setDefaultValue (LinkedTo, "");
    setDefaultValue (UseUndoManager, false);
    setDefaultValue (ParentComponent, "");
    setDefaultValue (ProcessorId, " ");
    setDefaultValue (ParameterId, "");
    // Read back through the tree, so an element stored as hidden starts hidden whatever the
    // default says.
    visibleFlag.store ((bool) getScriptObjectProperty (getIdFor (Visible)));

    registerScriptMethods();
}

SC::~ScriptComponent()
{
    // Takes this component out of the target's list of followers, so the list doesn't gather dead
    // entries.
    if (auto* target = linkedComponent.get())
        target->linkedComponents.removeAllInstancesOf (this);

    // Cleared first thing after that, while the object is still whole, so weak references give
    // null before the members go.
    masterReference.clear();
}

void SC::addPropertyId (const juce::Identifier& id, int editorKind, double min, double max, double interval)
{
    // The new id's index is the current length of the list, so calls must be made in the order of
    // the enum.
    propertyIds.add (id);
    PropertyEditorRegistry::registerProperty (editorKind, id, min, max, interval);
}

// An index outside the list gives a null identifier instead of failing, so callers can compare the
// result without a range check.
const juce::Identifier& SC::getIdFor (int index) const
{
    static const juce::Identifier none;
    return juce::isPositiveAndBelow (index, propertyIds.size()) ? propertyIds.getReference (index) : none;
}

//==============================================================================
// Properties

void SC::setDefaultValue (int index, const juce::var& v)
{
    if (! juce::isPositiveAndBelow (index, propertyIds.size()))
        return;

    defaultValues.set (propertyIds[index], v);

    // Keeps a copy of this one default so that isSavedInPreset() needn't search the table. A
    // default changed by another way would leave the copy behind.
    if (propertyIds[index] == saveInPresetKey)
        savedInPresetByDefault = (bool) v;
}

// Passes the stored value, or else the default, through the setter for its side effects, such as
// loading an image or counting items. Called from a derived constructor it reaches that class's
// override.
void SC::initInternalPropertyFromValueTreeOrDefault (int index, bool onlyMark)
{
    if (onlyMark || ! juce::isPositiveAndBelow (index, propertyIds.size()))
        return;

    const auto& id = propertyIds.getReference (index);
    const auto* def = findDefault (id);
    const auto v = propertyTree.hasProperty (id) ? propertyTree.getProperty (id) : def != nullptr ? *def : juce::var();
    setScriptObjectPropertyWithChangeMessage (id, v, juce::dontSendNotification);
}

juce::var SC::getScriptObjectProperty (const juce::Identifier& id) const
{
    // One search of the element: restoring hundreds of controls reads several properties of each.
    if (auto* stored = propertyTree.getPropertyPointer (id))
        return *stored;

    if (auto* d = findDefault (id))
        return *d;

    return {};
}

bool SC::isSavedInPreset() const
{
    // Restoring hundreds of controls asks each: the element holds few
    // properties, the defaults many.
    if (auto* stored = propertyTree.getPropertyPointer (saveInPresetKey))
        return (bool) *stored;

    return savedInPresetByDefault;
}

juce::var SC::getScriptObjectPropertyByIndex (int index) const
{
    return getScriptObjectProperty (getIdFor (index));
}

bool SC::isPositionProperty (const juce::Identifier& id)
{
    // Made once and compared as pooled names, which is cheaper than building identifiers from text
    // on each call.
    static const juce::Identifier x ("x"), y ("y"), w ("width"), h ("height");
    return id == x || id == y || id == w || id == h;
}

// The last step of a property change, without connections or links being updated. A value equal to
// its default can be removed from the tree instead of stored, which keeps the interface small; an
// index outside the list is ignored.
void SC::setScriptObjectProperty (int index, const juce::var& givenValue, juce::NotificationType notify)
{
    if (! juce::isPositiveAndBelow (index, propertyIds.size()))
        return;

    const auto& id = propertyIds.getReference (index);

    // Stored as a restored tree holds it, so that saving and restoring keeps it.
    const auto newValue = givenValue.isDouble() && Content::isNumericPropertyId (id)
                              ? juce::var (Content::toStoredNumber ((double) givenValue)) : givenValue;
    const auto* def = findDefault (id);

    // The atomic copy lets isShowing() answer without reading the tree, so it is updated on each
    // path that follows, the removal included.
    if (index == Visible)
        visibleFlag.store ((bool) newValue);

    // Both forms are compared, since rounding a number for storage can move it off a default it
    // matched as given. Positions are written even when they equal the default.
    if (removePropertyIfDefault && def != nullptr && (newValue == *def || givenValue == *def) && ! isPositionProperty (id))
    {
        propertyTree.removeProperty (id, nullptr);

        // Sent explicitly, because removing a property the tree didn't hold would tell nobody.
        if (notify != juce::dontSendNotification)
            propertyTree.sendPropertyChangeMessage (id);

        return;
    }

    if (notify == juce::dontSendNotification && propertyTree.hasProperty (id))
    {
        // in place, without telling the tree's listeners
        if (auto* stored = propertyTree.getPropertyPointer (id))
        {
            *const_cast<juce::var*> (stored) = newValue;
            return;
        }
    }

    propertyTree.setProperty (id, newValue, nullptr);
}

// Applies what a property means before storing it. A type with properties of its own overrides
// this, handles those and then calls the base, so the order of "side effect, then store" holds for
// them too.
void SC::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    if (isObjectValue (newValue))
        reportScriptError ("You must specify the unique component name, not the object itself");

    if (id == getIdFor (MacroControl))
    {
        const auto options = getOptionsFor (id);
        // The list starts with "No MacroControl", so one is taken off: "Macro 3" is at position 3
        // and gives index 2, and the first entry gives -1.
        connectedMacroIndex = options.indexOf (newValue.toString()) - 1;
    }
    else if (id == getIdFor (LinkedTo))
    {
        setLinkedTo (newValue.toString());
    }
    else if (id == getIdFor (ParentComponent))
    {
        setParentComponentProperty (newValue.toString(), notify);
        // The call above stores the property itself, and only when the new parent was accepted;
        // falling through would store a refused name.
        return;
    }
    else if (id == getIdFor (ProcessorId))
    {
        const auto text = newValue.toString();

        // A single space is the default of "processorId" and counts as no connection, just as an
        // empty text does.
        if (text == " " || text.isEmpty())
        {
            connectedProcessor = nullptr;
            // A parameter index belongs to one module, so it is reset together with the module.
            // This goes through the virtual setter, where a type may refuse it.
            setScriptObjectPropertyWithChangeMessage (getIdFor (ParameterId), "", juce::sendNotification);
        }
        else
        {
            auto* mc = getMainControllerOf (getScriptProcessor());
            // Looks the module up once, by id, from the root. "parameterId" is resolved against
            // this result, so it has to be set after "processorId", as the order of the id list
            // ensures.
            connectedProcessor = mc != nullptr ? findFirstProcessorWithId (mc->getRootProcessor(), text) : nullptr;
        }
    }
    else if (id == getIdFor (ParameterId))
    {
        const auto text = newValue.toString();
        connectedParameterIndex = text.isEmpty() ? -1 : findParameterIndex (connectedProcessor.get(), juce::Identifier (text));

        // These names have fixed negative codes and replace whatever the lookup gave. Only -1
        // means "no parameter", so -2, -3 and -4 still count as connected in
        // isConnectedToProcessor().
        if (text == "Intensity")
            connectedParameterIndex = -2;
        else if (text == "Bypass")
            connectedParameterIndex = -3;
        else if (text == "Enabled")
            connectedParameterIndex = -4;
    }

    // An id that isn't in the list gives index -1, which setScriptObjectProperty() ignores.
    setScriptObjectProperty (propertyIds.indexOf (id), newValue, notify);
}

// Moves the component's element below that of the new parent, or back to the top level for an
// empty text, and then stores the name. Both refusals return before anything is moved or stored.
void SC::setParentComponentProperty (const juce::String& text, juce::NotificationType notify)
{
    auto* content = getParentContent();
    const auto root = content != nullptr ? content->getContentProperties() : juce::ValueTree();

    if (text.isNotEmpty())
    {
        auto parentNode = Content::findElementWithId (root, text);

        if (! parentNode.isValid())
        {
            reportScriptError ("parentComponent " + text + " can't be found");
            return;
        }

        // A component can't be nested in itself or in what it holds.
        for (auto p = parentNode; p.isValid(); p = p.getParent())
        {
            if (p == propertyTree)
            {
                reportScriptError (text + " is a child component of " + name.toString());
                return;
            }
        }

        // An element already in the right place isn't touched, so its position among its siblings
        // stays.
        if (propertyTree.getParent() != parentNode)
        {
            // A node can have only one parent, so it is taken out first. propertyTree keeps it
            // alive in between, and its children move with it; -1 puts it last.
            propertyTree.getParent().removeChild (propertyTree, nullptr);
            parentNode.addChild (propertyTree, -1, nullptr);
        }
    }
    else if (propertyTree.getParent() != root)
    {
        propertyTree.getParent().removeChild (propertyTree, nullptr);

        // The local tree is const, but it refers to the shared node, so the child is added to the
        // content's real tree.
        if (root.isValid())
            const_cast<juce::ValueTree&> (root).addChild (propertyTree, -1, nullptr);
    }

    setScriptObjectProperty (ParentComponent, text, notify);
}

// Makes this component follow another one: the target lists it as a follower, its properties are
// copied over or fixed, and then its value is taken. An unknown name or the component's own name
// leaves it unlinked.
void SC::setLinkedTo (const juce::String& text)
{
    // The old target is left first, or it would go on sending its values here.
    if (auto* old = linkedComponent.get())
        old->linkedComponents.removeAllInstancesOf (this);

    linkedComponent = nullptr;

    if (text.isNotEmpty())
    {
        auto* content = getParentContent();
        auto target = content != nullptr ? content->getComponentWithName (text) : nullptr;

        if (target != nullptr && target.get() != this)
        {
            linkedComponent = target.get();
            target->linkedComponents.addIfNotAlreadyThere (this);
        }
        else
        {
            reportScriptError ("Component with name " + text + " wasn't found");
        }
    }

    // Also needed when there is no target now, because it shows the properties again that a former
    // link had hidden.
    updateLinkedProperties();

    if (auto* target = linkedComponent.get())
        setValue (target->getValue());
}

// Pairs a property index with the value a link gives it: undefined copies the target's, anything
// else is set as it stands. A follower is thus neither saved in presets nor connected to a module
// or macro itself.
juce::Array<std::pair<int, juce::var>> SC::getLinkProperties() const
{
    juce::Array<std::pair<int, juce::var>> list;
    list.add ({ Min, undefined });
    list.add ({ Max, undefined });
    list.add ({ SaveInPreset, false });
    list.add ({ MacroControl, -1 });
    list.add ({ IsPluginParameter, false });
    list.add ({ PluginParameterName, "" });
    list.add ({ IsMetaParameter, false });
    list.add ({ ProcessorId, "" });
    list.add ({ ParameterId, "" });
    return list;
}

void SC::updateLinkedProperties()
{
    const auto list = getLinkProperties();

    if (auto* target = linkedComponent.get())
    {
        juce::DynamicObject::Ptr json (new juce::DynamicObject());

        for (const auto& [index, v] : list)
        {
            const auto& id = getIdFor (index);
            json->setProperty (id, v.isUndefined() ? target->getScriptObjectProperty (id) : v);
        }

        // Sent through the setter for the side effects. "linkedTo" isn't in the list, so this
        // doesn't lead back into setLinkedTo().
        setPropertiesFromJSON (juce::var (json.get()));

        for (const auto& [index, v] : list)
            deactivatedProperties.addIfNotAlreadyThere (getIdFor (index));

        return;
    }

    // Shows all link properties and then lets the type hide its own again. A combo box hides "min"
    // and "max" even without a link, and would lose that if the second step were left out.
    for (const auto& [index, v] : list)
        deactivatedProperties.removeAllInstancesOf (getIdFor (index));

    handleDefaultDeactivatedProperties();
}

void SC::handleDefaultDeactivatedProperties()
{
    deactivatedProperties.addIfNotAlreadyThere (getIdFor (IsPluginParameter));
}

// Applies the priority properties first, then the others in the order of the id list, whatever
// order the JSON has. Names that aren't in the id list are passed over, and a value that isn't an
// object changes nothing.
void SC::setPropertiesFromJSON (const juce::var& json)
{
    auto* object = json.getDynamicObject();

    if (object == nullptr)
        return;

    const auto& properties = object->getProperties();
    const auto notify = juce::sendNotification;

    for (const auto& id : priorityProperties)
        if (properties.contains (id))
            setScriptObjectPropertyWithChangeMessage (id, properties[id], notify);

    // A copy: a property may change the list (a link hides properties).
    const auto ids = propertyIds;

    for (const auto& id : ids)
        if (! priorityProperties.contains (id) && properties.contains (id))
            setScriptObjectPropertyWithChangeMessage (id, properties[id], notify);
}

juce::StringArray SC::getOptionsFor (const juce::Identifier& id)
{
    juce::StringArray options;
    auto* content = getParentContent();

    if (id == getIdFor (MacroControl))
    {
        options.add ("No MacroControl");

        // Eight macros, numbered from 1 in the text. The setter turns the text back into an index
        // by its position here, so the extra first entry and this order belong together.
        for (int i = 1; i <= 8; ++i)
            options.add ("Macro " + juce::String (i));
    }
    else if (id == getIdFor (ParentComponent) || id == getIdFor (LinkedTo))
    {
        options.add ("");

        if (content != nullptr)
        {
            for (int i = 0; i < content->getNumComponents(); ++i)
            {
                auto* c = content->getComponent (i);

                // Stops at this component, so only those before it in the content are offered. For
                // a link they must also be of the same type.
                if (c == this)
                    break;

                if (id == getIdFor (ParentComponent) || c->objectTypeId() == objectTypeId())
                    options.add (c->getName().toString());
            }
        }
    }
    else if (id == getIdFor (ProcessorId))
    {
        // The modules are searched from the script's own module, unlike in the setter, which
        // searches from the root.
        if (auto* p = getProcessor())
            options = getProcessorIdList (p);
    }
    else if (id == getIdFor (ParameterId))
    {
        if (auto* p = connectedProcessor.get())
            options = getParameterNameList (p);
    }

    return options;
}

juce::StringArray SC::getAllPropertyNames() const
{
    juce::StringArray names;

    for (const auto& id : propertyIds)
        if (! deactivatedProperties.contains (id))
            names.add (id.toString());

    return names;
}

SC* SC::getParentScriptComponent() const
{
    // The tree decides who the parent is, not the "parentComponent" text. At the top level the
    // node above isn't a "Component", which ends the walks up the parents.
    const auto parentNode = propertyTree.getParent();

    if (! parentNode.hasType ("Component"))
        return nullptr;

    auto* content = getParentContent();
    return content != nullptr ? content->getComponentWithName (parentNode.getProperty (componentIdKey).toString()).get() : nullptr;
}

// Relative to the parent component; the getGlobalPosition methods add up the offsets.
juce::Rectangle<int> SC::getPosition() const
{
    using ApiHelpers::toInt;
    return { toInt (getScriptObjectProperty (getIdFor (X))), toInt (getScriptObjectProperty (getIdFor (Y))),
             toInt (getScriptObjectProperty (getIdFor (Width))), toInt (getScriptObjectProperty (getIdFor (Height))) };
}

int SC::getGlobalPositionX() const
{
    const int x = ApiHelpers::toInt (getScriptObjectProperty (getIdFor (X)));
    auto* parent = getParentScriptComponent();
    // Adds the offsets up to the top level: x 10 inside a panel at x 50 gives 60. The comparison
    // with this prevents endless recursion should the lookup by name return the component itself.
    return parent != nullptr && parent != this ? x + parent->getGlobalPositionX() : x;
}

int SC::getGlobalPositionY() const
{
    const int y = ApiHelpers::toInt (getScriptObjectProperty (getIdFor (Y)));
    auto* parent = getParentScriptComponent();
    return parent != nullptr && parent != this ? y + parent->getGlobalPositionY() : y;
}

bool SC::isShowing (bool checkParents) const
{
    const bool visible = visibleFlag.load();
    auto* parent = checkParents ? getParentScriptComponent() : nullptr;
    // With checkParents, one hidden parent is enough to make the result false. Without it, only
    // the component's own flag counts.
    return parent != nullptr && parent != this ? visible && parent->isShowing (true) : visible;
}

void SC::setZLevel (const juce::String& levelName)
{
    const int level = getZLevelNames().indexOf (levelName);

    if (level < 0)
        reportScriptError ("Invalid z-Index: " + levelName);

    // Setting the current level again tells nobody.
    if (level == zLevel)
        return;

    zLevel = level;

    // A copy: a listener may remove itself while it is told.
    const juce::ScopedLock sl (listenerLock);
    const auto listeners = zLevelListeners;

    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->zLevelChanged (level);
}

void SC::addZLevelListener (ZLevelListener* l)
{
    const juce::ScopedLock sl (listenerLock);
    zLevelListeners.addIfNotAlreadyThere (l);
}

void SC::removeZLevelListener (ZLevelListener* l)
{
    const juce::ScopedLock sl (listenerLock);
    zLevelListeners.removeAllInstancesOf (l);
}

void SC::addSubComponentListener (SubComponentListener* l)
{
    const juce::ScopedLock sl (listenerLock);
    subComponentListeners.addIfNotAlreadyThere (l);
}

void SC::removeSubComponentListener (SubComponentListener* l)
{
    const juce::ScopedLock sl (listenerLock);
    subComponentListeners.removeAllInstancesOf (l);
}

namespace
{

/** Sub-component changes on their way to the view, in the order they were
    sent. Components die on the scripting thread under the script lock: a
    change is only delivered while the message thread holds that lock, so its
    child cannot be half destroyed while the listeners get it. Message thread. */
struct SubComponentChangeQueue
{
    struct Change
    {
        juce::WeakReference<MainController> engine;
        // Tells a change that never had an engine from one whose engine is gone; the weak
        // reference is null in both cases.
        bool hasEngine = false;
        // Weak, since either component can be deleted while the change waits.
        juce::WeakReference<SC> parent, child;
        bool wasAdded = false;
    };

    static SubComponentChangeQueue& get()
    {
        // One queue for all engines, so a busy engine at the front also holds back the changes of
        // the others.
        static SubComponentChangeQueue queue;
        return queue;
    }

    void add (Change c)
    {
        changes.push_back (std::move (c));
        deliver();
    }

    void deliver()
    {
        while (! changes.empty())
        {
            const auto& front = changes.front();
            auto* mc = front.engine.get();

            // The engine was deleted while the change waited. It is dropped, or it would block the
            // queue.
            if (front.hasEngine && mc == nullptr)
            {
                changes.pop_front();
                continue;
            }

            const MessageThreadScriptLock sl (mc);

            if (mc != nullptr && ! sl.isLocked())
            {
                // The engine is busy: everything after this change waits too, so the order holds.
                // Without a free waiting slot, try again a little later rather than spinning the message loop.
                if (! MessageThreadScriptLock::callWhenFree (*mc, this, [] { get().deliver(); }))
                    juce::Timer::callAfterDelay (MessageThreadScriptLock::retryIntervalMs, [] { get().deliver(); });

                // The change stays at the front. A later add() may call deliver() before the retry
                // does, but it starts with the same change.
                return;
            }

            // Copied and removed before it is sent, so the queue is consistent if a listener leads
            // back here. The script lock taken above lasts until the end of this pass and so
            // covers send().
            const auto change = changes.front();
            changes.pop_front();
            send (change);
        }
    }

    static void send (const Change& change)
    {
        auto* parent = change.parent.get();
        auto* c = change.child.get();

        // A change whose parent or child no longer exists is dropped without a message.
        if (parent == nullptr || c == nullptr)
            return;

        // Holds both for the whole round of listeners, as one of them could let go of the last
        // other reference.
        const SC::Ptr keepParent (parent), keepChild (c);
        parent->notifySubComponentListeners (c, change.wasAdded);
    }

    // Used on the message thread only, so it has no lock of its own.
    std::deque<Change> changes;
};

} // namespace

// Can be called from the scripting thread: it only fills in weak references and posts them. The
// listeners hear of the change later, from the queue.
void SC::sendSubComponentChangeMessage (ScriptComponent* child, bool wasAdded)
{
    SubComponentChangeQueue::Change change;

    if (auto* p = getProcessor())
    {
        change.engine = p->getMainController();
        change.hasEngine = true;
    }

    change.parent = this;
    change.child = child;
    change.wasAdded = wasAdded;

    juce::MessageManager::callAsync ([change] { SubComponentChangeQueue::get().add (change); });
}

void SC::notifySubComponentListeners (ScriptComponent* child, bool wasAdded)
{
    const juce::ScopedLock sl (listenerLock);
    // Works on a copy, so a listener that removes itself doesn't disturb the loop.
    const auto listeners = subComponentListeners;

    for (auto& l : listeners)
    {
        if (auto* listener = l.get())
        {
            if (wasAdded)
                listener->subComponentAdded (child);
            else
                listener->subComponentRemoved (child);
        }
    }
}

bool SC::hasParentComponent() const
{
    return propertyTree.getParent().hasType ("Component");
}

//==============================================================================
// Value

juce::var SC::getValue() const
{
    const SpinReadWriteLock::ScopedReadLock sl (valueLock);
    return value;
}

// Sets the value and its float copy without telling anybody; setValue(), setValueFromView() and a
// restore differ in what they do afterwards. The parameter is a copy, made before the lock is
// taken.
void SC::storeValue (juce::var newValue)
{
    const auto asFloat = newValue.isString() ? 0.0f : (float) (double) newValue;

    {
        const SpinReadWriteLock::ScopedWriteLock sl (valueLock);
        // Only a swap happens inside the lock, so other threads wait briefly even when a large
        // array is replaced.
        value.swapWith (newValue);
    }

    // the old value, now in newValue, goes outside the lock
    numericValue.store (std::isfinite (asFloat) ? asFloat : 0.0f, std::memory_order_relaxed);
}

// Sets the value here and in the components linked to this one, and asks for a view update. The
// control callback isn't called; that is left to changed().
void SC::setValue (const juce::var& newValue)
{
    // Ends loops of links: if A and B follow each other, setting A sets B, and B's call back to A
    // finds A in the chain and returns.
    for (auto* link = currentSetValueChain; link != nullptr; link = link->outer)
        if (link->component == this)
            return;

    const SetValueChain link { this, currentSetValueChain };
    // Puts the outer chain back on leaving, also by an exception, so the pointer never outlives
    // the entry on this stack.
    const juce::ScopedValueSetter<const SetValueChain*> chain (currentSetValueChain, &link);

    storeValue (newValue);

    for (auto& l : linkedComponents)
        if (auto* c = l.get(); c != nullptr && c != this)
            c->setValue (newValue);

    triggerAsyncUpdate();
}

// The counterpart of setValue() for numbers on the audio thread. False means that the current
// value isn't a plain number and was left alone, so the caller has to set it in another way.
bool SC::setNumberOnAudioThread (double newValue) noexcept
{
    for (auto* link = currentSetValueChain; link != nullptr; link = link->outer)
        if (link->component == this)
            return true;

    {
        const SpinReadWriteLock::ScopedWriteLock sl (valueLock);

        // Overwriting a text, array or object could free memory on the audio thread, so only types
        // without storage of their own are replaced. The check is made under the write lock, so
        // the type can't change before the assignment.
        if (! (value.isDouble() || value.isInt() || value.isInt64() || value.isBool() || value.isVoid() || value.isUndefined()))
            return false;

        value = newValue;
    }

    const auto asFloat = (float) newValue;
    numericValue.store (std::isfinite (asFloat) ? asFloat : 0.0f, std::memory_order_relaxed);

    const SetValueChain link { this, currentSetValueChain };
    const juce::ScopedValueSetter<const SetValueChain*> chain (currentSetValueChain, &link);

    for (auto& l : linkedComponents)
        if (auto* c = l.get(); c != nullptr && c != this)
            c->setNumberOnAudioThread (newValue);

    // Goes through the pooled updater set up in the constructor, where setValue() triggers an
    // async update.
    sendPooledChangeMessage();
    return true;
}

void SC::onDoubleClick()
{
    if (auto* mc = getMainControllerOf (getScriptProcessor()))
        ScriptComponentEditBroadcaster::of (*mc).setSelection (this);
}

// For a change made by the user in the view: the value is stored and the owner's callback is
// called directly. Unlike setValue(), it makes no pass over the linked components and asks for no
// view update.
void SC::setValueFromView (const juce::var& newValue)
{
    storeValue (newValue);

    if (auto* owner = getScriptProcessor())
        owner->controlCallback (this, newValue);
}

void SC::resetValueToDefault()
{
    // A number is a double, as a restore makes it.
    setValue (0.0);
}

juce::ValueTree SC::exportAsValueTree() const
{
    static const juce::Identifier controlType ("Control"), typeKey ("type"), valueKey ("value");
    juce::ValueTree v (controlType);
    v.setProperty (typeKey, objectTypeId().toString(), nullptr);
    v.setProperty (componentIdKey, name.toString(), nullptr);

    const auto current = getValue();

    if (isObjectValue (current))
        v.setProperty (valueKey, "JSON" + juce::JSON::toString (current, true, 15), nullptr);
    else if (current.isVoid() || current.isUndefined())
        v.setProperty (valueKey, 0.0, nullptr); // what a restore makes of no value
    else
        v.setProperty (valueKey, current, nullptr);

    return v;
}

// Stores without setValue(), so linked components aren't set along with this one; each is restored
// from its own element.
void SC::restoreFromValueTree (const juce::ValueTree& v)
{
    static const juce::Identifier valueKey ("value");
    const auto* found = v.getPropertyPointer (valueKey);

    // A refused value leaves the component as it was.
    if (auto* content = getParentContent())
    {
        if (auto value = content->readStoredValue (*this, found, false))
            storeValue (*value);
    }
    else
    {
        // Without a content the preset data is converted directly. A missing value stays undefined
        // and changes nothing.
        const auto value = Content::valueFromPresetData (found != nullptr ? *found : undefined, hasTextValue());

        if (! value.isUndefined())
            storeValue (value);
    }
}

void SC::setValueWithUndo (const juce::var& newValue)
{
    performValueChangeWithUndo ((float) (double) newValue, (float) (double) getValue());
}

// Wraps a change in an undoable action and performs it at once. The action sets an attribute of
// the script's module instead of touching the component, so undo takes the same way as the change.
void SC::performValueChangeWithUndo (float newValue, float oldValue)
{
    auto* content = getParentContent();
    auto* mc = getMainControllerOf (getScriptProcessor());
    auto* processor = getProcessor();

    if (content == nullptr || mc == nullptr || processor == nullptr)
        return;

    struct UndoableControlEvent : public juce::UndoableAction
    {
        UndoableControlEvent (Processor* p, int i, float newV, float oldV) : processor (p), index (i), newValue (newV), oldValue (oldV) {}

        bool perform() override { return apply (newValue); }
        bool undo() override { return apply (oldValue); }

        bool apply (float v)
        {
            // The module may have been deleted since. The action then does nothing but still
            // reports success, because the undo manager clears its history when an undo fails.
            if (auto* p = processor.get())
                p->setAttribute (index, v, juce::sendNotificationAsync);

            return true;
        }

        juce::WeakReference<Processor> processor;
        const int index;
        const float newValue, oldValue;
    };

    // The component is addressed by its index in the content, fixed here for later undo calls. The
    // action is created only for a valid index, and the undo manager takes ownership of it.
    const int index = content->getComponentIndex (name);

    if (index >= 0)
        mc->getControlUndoManager()->perform (new UndoableControlEvent (processor, index, newValue, oldValue));
}

juce::String SC::valueText() const
{
    return getValue().toString();
}

//==============================================================================
// Callbacks and connections

void SC::changed()
{
    auto* content = getParentContent();

    if (content == nullptr || ! content->isInitialised())
        return;

    controlSender.sendControlCallbackMessage();
}

void SC::cancelChangedControlCallback()
{
    controlSender.cancelMessage();
}

void SC::setControlCallback (const juce::var& function)
{
    // A negative count means that this isn't an inline function; the cases below then tell "no
    // function" from a wrong one.
    const int numParameters = OrvaJavascriptEngine::getInlineFunctionParameterCount (function);

    if (numParameters >= 0)
    {
        if (numParameters == 2)
            customControlCallback = function;
        else
            reportScriptError ("Control Callback function must have 2 parameters: component and value");

        return;
    }

    if (function.isUndefined() || function.isVoid())
    {
        // Undefined or void removes the custom callback.
        customControlCallback = juce::var();
        return;
    }

    reportScriptError ("Control Callback function must be a inline function");
}

juce::var SC::getCustomControlCallback() const
{
    return customControlCallback;
}

bool SC::isConnectedToProcessor() const noexcept
{
    return connectedProcessor.get() != nullptr && connectedParameterIndex != -1;
}

Processor* SC::getConnectedProcessor() const noexcept
{
    return connectedProcessor.get();
}

//==============================================================================
// Subscripts: component["x"]

void SC::storeAt (int index, const juce::var& newValue)
{
    // A subscript only stores the value: component["processorId"] = "x" writes the property but
    // looks up no module, as set() would.
    setScriptObjectProperty (index, newValue, juce::dontSendNotification);
}

juce::var SC::loadAt (int index) const
{
    return getScriptObjectPropertyByIndex (index);
}

int SC::indexForKey (const juce::var& key) const
{
    // An identifier can't be made from an empty text, so a dash stands in; no property has that
    // name, and the result is -1.
    const juce::Identifier id (key.toString().isNotEmpty() ? key.toString() : juce::String ("-"));

    // Hidden properties can't be reached by subscript. The -1 they give is ignored by
    // setScriptObjectProperty().
    if (deactivatedProperties.contains (id))
        return -1;

    return propertyIds.indexOf (id);
}

//==============================================================================
// The methods of every component

void SC::setFromScript (const juce::String& propertyName, const juce::var& newValue)
{
    const juce::Identifier id (propertyName.isNotEmpty() ? propertyName : juce::String ("-"));

    // A property exists for scripts when it has a default value, so one added with addPropertyId()
    // also needs a setDefaultValue() call, or set() refuses it.
    if (propertyName.isEmpty() || findDefault (id) == nullptr)
    {
        reportScriptError ("the property does not exist");
        return;
    }

    auto* content = getParentContent();
    const bool initialising = content != nullptr && content->isAllowedToCreateComponents();
    // While the script may still create components, the change is made without a notification;
    // later ones are announced.
    setScriptObjectPropertyWithChangeMessage (id, newValue, initialising ? juce::dontSendNotification : juce::sendNotification);
}

juce::var SC::getFromScript (const juce::String& propertyName) const
{
    if (propertyName.isNotEmpty())
    {
        const juce::Identifier id (propertyName);

        if (propertyTree.hasProperty (id))
            return propertyTree.getProperty (id);

        // The same order as in getScriptObjectProperty(), but an unknown name is an error here
        // instead of a void value.
        if (auto* d = findDefault (id))
            return *d;
    }

    reportScriptError ("Property " + propertyName + " not found.");
    return {};
}

void SC::setColourFromScript (int colourIndex, int colour)
{
    if (! juce::isPositiveAndBelow (colourIndex, 4))
        return;

    // Relies on the four colours having neighbouring indices: 0 is the background, 1 and 2 are the
    // item colours and 3 is the text colour.
    propertyTree.setProperty (getIdFor (BgColour + colourIndex), (juce::int64) colour, nullptr);
}

void SC::setPositionFromScript (int x, int y, int w, int h)
{
    // Written straight to the tree, so each part that changes is announced to the tree's listeners
    // separately, in this order.
    propertyTree.setProperty (getIdFor (X), x, nullptr);
    propertyTree.setProperty (getIdFor (Y), y, nullptr);
    propertyTree.setProperty (getIdFor (Width), w, nullptr);
    propertyTree.setProperty (getIdFor (Height), h, nullptr);
}

// Registers the script methods with the threads they may run on. The lambdas capture nothing and
// get the component as their first argument, so each forwards to a public method or makes a small
// change itself.
void SC::registerScriptMethods()
{
    // pooled once, as the property names are
    struct Names
    {
        juce::Identifier set { "set" };
        juce::Identifier get { "get" };
        juce::Identifier getValue { "getValue" };
        juce::Identifier setValue { "setValue" };
        juce::Identifier setValueNormalized { "setValueNormalized" };
        juce::Identifier setValueWithUndo { "setValueWithUndo" };
        juce::Identifier getValueNormalized { "getValueNormalized" };
        juce::Identifier setColour { "setColour" };
        juce::Identifier setPosition { "setPosition" };
        juce::Identifier setTooltip { "setTooltip" };
        juce::Identifier showControl { "showControl" };
        juce::Identifier addToMacroControl { "addToMacroControl" };
        juce::Identifier getWidth { "getWidth" };
        juce::Identifier getHeight { "getHeight" };
        juce::Identifier changed { "changed" };
        juce::Identifier getGlobalPositionX { "getGlobalPositionX" };
        juce::Identifier getGlobalPositionY { "getGlobalPositionY" };
        juce::Identifier setControlCallback { "setControlCallback" };
        juce::Identifier getAllProperties { "getAllProperties" };
        juce::Identifier setZLevel { "setZLevel" };
    };

    static const Names names;

    addFunction2 (names.set, notOnAudioThread, [] (ApiClass* o, juce::var n, juce::var v) { asComponent (o)->setFromScript (n.toString(), v); return undefined; });
    addFunction1 (names.get, notOnAudioThread, [] (ApiClass* o, juce::var n) { return asComponent (o)->getFromScript (n.toString()); });
    addFunction (names.getValue, anyThread, [] (ApiClass* o) { return asComponent (o)->getValue(); });
    addFunction1 (names.setValue, notOnAudioThread, [] (ApiClass* o, juce::var v) { asComponent (o)->setValue (v); return undefined; });
    addFunction1 (names.setValueNormalized, notOnAudioThread, [] (ApiClass* o, juce::var v) { asComponent (o)->setValueNormalized ((double) v); return undefined; });
    addFunction1 (names.setValueWithUndo, notOnAudioThread, [] (ApiClass* o, juce::var v) { asComponent (o)->setValueWithUndo (v); return undefined; });
    addFunction (names.getValueNormalized, anyThread, [] (ApiClass* o) { return juce::var (asComponent (o)->getValueNormalized()); });
    // Read as 64 bits and then cut to 32: the colour 0xFFFF0000 arrives as 4294901760 and becomes
    // -65536, which has the same bits.
    addFunction2 (names.setColour, notOnAudioThread, [] (ApiClass* o, juce::var i, juce::var c) { asComponent (o)->setColourFromScript (ApiHelpers::toInt (i), (int) ApiHelpers::toInt64 (c)); return undefined; });
    addFunction4 (names.setPosition, notOnAudioThread, [] (ApiClass* o, juce::var x, juce::var y, juce::var w, juce::var h)
    {
        using ApiHelpers::toInt;
        asComponent (o)->setPositionFromScript (toInt (x), toInt (y), toInt (w), toInt (h));
        return undefined;
    });
    addFunction1 (names.setTooltip, notOnAudioThread, [] (ApiClass* o, juce::var t)
    {
        asComponent (o)->setScriptObjectProperty (Tooltip, t.toString(), juce::sendNotification);
        // The tooltip is stored without the setter's side effects, so the component's change
        // message is sent here.
        asComponent (o)->sendChangeMessage();
        return undefined;
    });
    addFunction1 (names.showControl, notOnAudioThread, [] (ApiClass* o, juce::var b)
    {
        auto* c = asComponent (o);
        // Goes through the virtual setter, so types that override it see the change as well.
        c->setScriptObjectPropertyWithChangeMessage (c->getIdFor (Visible), (bool) b, juce::sendNotification);
        return undefined;
    });
    addFunction1 (names.addToMacroControl, notOnAudioThread, [] (ApiClass* o, juce::var i) { asComponent (o)->addToMacroControl (ApiHelpers::toInt (i)); return undefined; });
    addFunction (names.getWidth, anyThread, [] (ApiClass* o) { return juce::var (ApiHelpers::toInt (asComponent (o)->getScriptObjectPropertyByIndex (Width))); });
    addFunction (names.getHeight, anyThread, [] (ApiClass* o) { return juce::var (ApiHelpers::toInt (asComponent (o)->getScriptObjectPropertyByIndex (Height))); });
    addFunction (names.changed, notOnAudioThread, [] (ApiClass* o) { asComponent (o)->changed(); return undefined; });
    addFunction (names.getGlobalPositionX, notOnAudioThread, [] (ApiClass* o) { return juce::var (asComponent (o)->getGlobalPositionX()); });
    addFunction (names.getGlobalPositionY, notOnAudioThread, [] (ApiClass* o) { return juce::var (asComponent (o)->getGlobalPositionY()); });
    addFunction1 (names.setControlCallback, notOnAudioThread, [] (ApiClass* o, juce::var f) { asComponent (o)->setControlCallback (f); return undefined; });
    addFunction (names.getAllProperties, notOnAudioThread, [] (ApiClass* o)
    {
        juce::Array<juce::var> names;

        for (auto& n : asComponent (o)->getAllPropertyNames())
            names.add (n);

        return juce::var (names);
    });
    addFunction1 (names.setZLevel, notOnAudioThread, [] (ApiClass* o, juce::var level) { asComponent (o)->setZLevel (level.toString()); return undefined; });
}

} // namespace orva::ScriptingApi
