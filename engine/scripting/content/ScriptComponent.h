#pragma once

#include <atomic>

#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/core/threads/SpinReadWriteLock.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/content/ScriptingContent.h"

namespace orva
{

class Processor;

namespace ScriptingApi
{

/** The base of every component an interface script creates: a name unique
    in its Content, a fixed list of named properties whose non-default values
    live in the component's element of the Content's property tree, a value,
    and the twenty script methods every component has.

    The value may be read and written from the scripting, sample-loading and
    message threads; it is guarded by a spin lock, and a copy as a float is
    kept for readers that must not wait. The audio thread never writes it: an
    attribute set there reaches the component on the message thread (see
    ProcessorWithScriptingContent). Properties are read and written on the
    thread that runs the script or restores the interface.
*/
class Content::ScriptComponent : public RestorableObject,
                                 public ConstScriptingObject,
                                 public AssignableObject,
                                 public SafeChangeBroadcaster,
                                 public UpdateDispatcher::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptComponent>;

    /** Told on the thread that calls setZLevel() when the level changes (the
        view wrappers move their answer to the message thread). */
    class ZLevelListener
    {
    public:
        virtual ~ZLevelListener() { masterReference.clear(); }
        virtual void zLevelChanged (int newLevel) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ZLevelListener)
    };

    /** Told on the message thread when a child is nested in or taken out of
        the component. */
    class SubComponentListener
    {
    public:
        virtual ~SubComponentListener() { masterReference.clear(); }
        virtual void subComponentAdded (ScriptComponent* child) = 0;
        virtual void subComponentRemoved (ScriptComponent* child) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (SubComponentListener)
    };

    /** The base's properties, by index; every kind appends its own after them. */
    enum Properties
    {
        Text = 0,
        Visible,
        Enabled,
        X,
        Y,
        Width,
        Height,
        Min,
        Max,
        DefaultValue,
        Tooltip,
        BgColour,
        ItemColour,
        ItemColour2,
        TextColour,
        MacroControl,
        SaveInPreset,
        IsPluginParameter,
        PluginParameterName,
        IsMetaParameter,
        LinkedTo,
        UseUndoManager,
        ParentComponent,
        ProcessorId,
        ParameterId,
        numBaseProperties
    };

    /** The element is the first of the Content's tree whose "id" is the name
        (a detached one for an empty name); the kind sets the defaults of x, y,
        width and height. */
    ScriptComponent (ProcessorWithScriptingContent* owner, Content& parentContent,
                     const juce::Identifier& componentName, int numConstants = 0);
    ~ScriptComponent() override;

    const juce::Identifier& getName() const noexcept { return name; }
    Content* getParentContent() const noexcept { return parentContentRef.get(); }

    //==============================================================================
    // What each kind may change

    /** "Control" with "type", "id" and "value" ("JSON" + text for an object). */
    juce::ValueTree exportAsValueTree() const override;

    /** The stored "value", taken as Content::valueFromPresetData() reads it,
        without notification or callback. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The choices of a choice property ("macroControl", "parentComponent",
        "processorId", "parameterId", "linkedTo"); empty for others. */
    virtual juce::StringArray getOptionsFor (const juce::Identifier& id);

    /** Drops a pending control callback of changed(). */
    virtual void cancelChangedControlCallback();

    /** Sets the value 0 (a double, like every number a restore stores). */
    virtual void resetValueToDefault();

    /** The central property write: the special properties first (macro,
        link, parent, module connection), then setScriptObjectProperty(). */
    virtual void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                           juce::NotificationType notify = juce::sendNotification);

    /** Whether the kind can be a host parameter (sliders, buttons, combo boxes, panels). */
    virtual bool isAutomatable() const { return false; }

    virtual bool isClickable() const { return (bool) getScriptObjectProperty (getIdFor (Enabled)); }

    /** Hides "isPluginParameter" from listings. */
    virtual void handleDefaultDeactivatedProperties();

    /** Before a compilation (panels stop their timers). */
    virtual void preRecompileCallback() {}

    virtual bool isShowing (bool checkParents = true) const;

    virtual juce::var getValue() const;

    /** Stores the value, sets it on the components linked to this one and
        updates the views later; never runs a control callback. Propagation
        along links stops at a component that this call already set, so links
        that form a cycle end. */
    virtual void setValue (const juce::var& newValue);

    /** A user's change in a view (message thread): the value is stored (under
        the value lock, as every write), neither linked components nor views
        are told, and the owner's control callback runs with it. */
    void setValueFromView (const juce::var& newValue);

    /** setValue() for a number on the audio thread: the value is stored, the
        linked components take it too and the views hear of it by a pooled
        change message. False, and nothing is stored, while the value is not a
        number (releasing it could free memory). Allocates nothing. */
    bool setNumberOnAudioThread (double newValue) noexcept;

    virtual void setValueNormalized (double normalised) { setValue (normalised); }
    virtual double getValueNormalized() const { return (double) getValue(); }

    /** The value is a text (labels): stored texts stay texts. */
    virtual bool hasTextValue() const { return false; }

    /** Whether a change of the module it drives repaints it (script panels). */
    virtual bool repaintsWithItsModule() const noexcept { return false; }

    /** Restores data of its own (slider packs) from its stored "Control";
        false when the kind has none. */
    virtual bool restoreDataFromPreset (const juce::ValueTree& control) { juce::ignoreUnused (control); return false; }

    /** Whether the component keeps data of its own in a stored "Control"
        (restored with restoreFromValueTree()). */
    virtual bool hasPresetData() const { return false; }

    /** Whether a stored "Control" may carry "data" for this kind (slider
        packs, tables); any other kind's stored data is refused. */
    virtual bool takesStoredData() const { return hasPresetData(); }

    /** The range a stored value is limited to; false when the component's
        values have none. */
    virtual bool getStoredValueRange (double& lo, double& hi) const { juce::ignoreUnused (lo, hi); return false; }

    /** The properties a link takes over: (index, value), an undefined value
        meaning the linked component's own. */
    virtual juce::Array<std::pair<int, juce::var>> getLinkProperties() const;

    //==============================================================================
    // Properties

    const juce::Identifier& getIdFor (int index) const;
    int getNumIds() const noexcept { return propertyIds.size(); }

    void setDefaultValue (int index, const juce::var& value);

    /** Applies the stored value of the property, or its default. */
    void initInternalPropertyFromValueTreeOrDefault (int index, bool onlyMark = false);

    /** The element's value, else the default, else void. */
    juce::var getScriptObjectProperty (const juce::Identifier& id) const;
    juce::var getScriptObjectPropertyByIndex (int index) const;

    /** "saveInPreset" as getScriptObjectProperty() reads it, without searching the defaults. */
    bool isSavedInPreset() const;

    /** Stores one property: a value equal to its default is removed (but
        x, y, width and height stay once written). */
    void setScriptObjectProperty (int index, const juce::var& newValue, juce::NotificationType notify);

    /** Applies every known property of a JSON object, the priority ones first. */
    void setPropertiesFromJSON (const juce::var& json);

    /** The names of the properties that are not hidden, in index order. */
    juce::StringArray getAllPropertyNames() const;

    static bool isPositionProperty (const juce::Identifier& id);

    const juce::ValueTree& getPropertyValueTree() const noexcept { return propertyTree; }

    /** The component whose element holds this one's, or null. */
    ScriptComponent* getParentScriptComponent() const;

    juce::Rectangle<int> getPosition() const;
    int getGlobalPositionX() const;
    int getGlobalPositionY() const;

    /** 0 "Back", 1 "Default", 2 "Front", 3 "AlwaysOnTop"; -1 not recognised. */
    int getZLevel() const noexcept { return zLevel; }

    /** Takes the level of that name ("Invalid z-Index: ..." and -1 for any
        other text); the z-level listeners hear of a change. */
    void setZLevel (const juce::String& levelName);

    /** Each listener at most once; held weakly. Any thread. */
    void addZLevelListener (ZLevelListener* l);
    void removeZLevelListener (ZLevelListener* l);
    void addSubComponentListener (SubComponentListener* l);
    void removeSubComponentListener (SubComponentListener* l);

    /** Tells the sub-component listeners later, on the message thread, when
        both components still exist then. The message thread delivers it
        while it holds the engine's script lock, so neither component can be
        destroyed meanwhile; changes arrive in the order they were sent. */
    void sendSubComponentChangeMessage (ScriptComponent* child, bool wasAdded);

    /** Calls the sub-component listeners now. Message thread. */
    void notifySubComponentListeners (ScriptComponent* child, bool wasAdded);

    /** Whether the component's element lies in another component's element. */
    bool hasParentComponent() const;

    //==============================================================================
    // Values, callbacks and connections

    /** The value as a float, for readers that must not wait (the audio thread). */
    float getValueAsFloat() const noexcept { return numericValue.load (std::memory_order_relaxed); }

    /** Runs the control callback with the current value: at once on the
        scripting thread, else once at the next dispatcher tick however often
        it is asked before. Nothing while the Content is not initialised. */
    void changed();

    /** An inline function of two parameters becomes the component's own
        callback, void restores the onControl callback; anything else is refused. */
    void setControlCallback (const juce::var& function);

    /** The own callback, or void. */
    juce::var getCustomControlCallback() const;

    /** The macro the component drives (0 to 7; negative: none). */
    void addToMacroControl (int macroIndex) noexcept { connectedMacroIndex = macroIndex; }
    int getMacroIndex() const noexcept { return connectedMacroIndex; }

    /** Set while the component drives its macro, so that a parameter the macro
        drives back does not drive it again. */
    std::atomic<bool> macroRecursionGuard { false };

    /** The module attribute the component drives: -2 intensity, -3 bypass, -4 enabled, -1 none. */
    bool isConnectedToProcessor() const noexcept;
    Processor* getConnectedProcessor() const noexcept;
    int getConnectedParameterIndex() const noexcept { return connectedParameterIndex; }

    /** The component this one mirrors ("linkedTo"), or null. */
    ScriptComponent* getLinkedComponent() const noexcept { return linkedComponent.get(); }

    //==============================================================================
    // The script's view

    juce::String valueText() const override;
    juce::String displayName() const override { return name.toString(); }
    juce::Identifier instanceId() const override { return name; }

    /** Activating the component's entry in the script debugger makes it the
        engine's component selection (its listeners are told). Message thread. */
    void onDoubleClick() override;

    // AssignableObject: component[propertyName]
    void storeAt (int index, const juce::var& newValue) override;
    juce::var loadAt (int index) const override;
    int indexForKey (const juce::var& key) const override;

    /** UpdateDispatcher::Listener: the deferred change message to the views. */
    void handleAsyncUpdate() override { sendSynchronousChangeMessage(); }

protected:
    /** Appends a property of the kind, with its editor kind (see PropertyEditorRegistry). */
    void addPropertyId (const juce::Identifier& id, int editorKind = 5, double min = 0.0, double max = 1.0, double interval = 0.01);

    juce::Array<juce::Identifier> propertyIds;
    juce::Array<juce::Identifier> deactivatedProperties;
    juce::Array<juce::Identifier> priorityProperties;
    bool removePropertyIfDefault = true;

    /** Stores the value under the value lock without telling anyone (no
        links, views or callbacks). Allocates nothing for a number. */
    void storeValue (juce::var newValue);

    /** Sets this component's attribute of its script module to newValue as
        one undoable step of the control undo manager (undo sets oldValue). */
    void performValueChangeWithUndo (float newValue, float oldValue);

private:
    /** The deferred half of changed(). */
    struct AsyncControlCallbackSender : public UpdateDispatcher::Listener
    {
        AsyncControlCallbackSender (ScriptComponent& parent, UpdateDispatcher* dispatcher);
        void sendControlCallbackMessage();
        void cancelMessage();
        void handleAsyncUpdate() override;

        ScriptComponent& parent;
        std::atomic<bool> changePending { false };
    };

    void setFromScript (const juce::String& propertyName, const juce::var& newValue);
    juce::var getFromScript (const juce::String& propertyName) const;
    void setColourFromScript (int colourIndex, int colour);
    void setPositionFromScript (int x, int y, int w, int h);
    void setValueWithUndo (const juce::var& newValue);
    void setParentComponentProperty (const juce::String& text, juce::NotificationType notify);
    void setLinkedTo (const juce::String& text);
    void updateLinkedProperties();
    void registerScriptMethods();

    const juce::Identifier name;
    juce::WeakReference<Content> parentContentRef;
    juce::ValueTree propertyTree;
    // "visible" as last written: the views ask on the message thread while a script may write it.
    std::atomic<bool> visibleFlag { true };
    /** The default of a property, or null. */
    const juce::var* findDefault (const juce::Identifier& id) const { return defaultValues.getVarPointer (id); }
    juce::NamedValueSet defaultValues;
    bool savedInPresetByDefault = false; // the default of "saveInPreset", kept by setDefaultValue()

    mutable SpinReadWriteLock valueLock;
    juce::var value { 0.0 };
    std::atomic<float> numericValue { 0.0f };

    juce::var customControlCallback;
    juce::WeakReference<ScriptComponent> linkedComponent;
    juce::Array<juce::WeakReference<ScriptComponent>> linkedComponents;
    juce::WeakReference<Processor> connectedProcessor;
    int connectedParameterIndex = -1;
    int connectedMacroIndex = -1;
    int zLevel = 1;

    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<ZLevelListener>> zLevelListeners;
    juce::Array<juce::WeakReference<SubComponentListener>> subComponentListeners;

    AsyncControlCallbackSender controlSender;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptComponent)
    JUCE_DECLARE_NON_COPYABLE (ScriptComponent)
};

} // namespace ScriptingApi
} // namespace orva

namespace orva::ScriptingApi
{

template <class T>
T* Content::addComponent (const juce::Identifier& componentName, int x, int y)
{
    if (! checkCreationAllowed())
        return nullptr;

    if (auto existing = getComponentWithName (componentName))
    {
        existing->setScriptObjectProperty (ScriptComponent::X, x, juce::dontSendNotification);
        existing->setScriptObjectProperty (ScriptComponent::Y, y, juce::dontSendNotification);
        return dynamic_cast<T*> (existing.get());
    }

    if (contentPropertyData.isValid())
    {
        juce::ValueTree element ("Component");
        element.setProperty ("type", T::getStaticObjectName().toString(), nullptr);
        element.setProperty ("id", componentName.toString(), nullptr);
        element.setProperty ("x", x, nullptr);
        element.setProperty ("y", y, nullptr);
        contentPropertyData.addChild (element, -1, nullptr);
    }

    auto* c = new T (owner, *this, componentName, x, y);
    appendNewComponent (c);
    return c;
}

template <class T>
juce::var Content::addComponentFromScript (const juce::var::NativeFunctionArgs& a)
{
    auto* content = dynamic_cast<Content*> (a.thisObject.getObject());
    auto arg = [&a] (int i) { return i < a.numArguments ? a.arguments[i] : juce::var(); };

    if (content == nullptr)
        return {};

    const auto text = arg (0).toString();
    const int x = a.numArguments == 1 ? 0 : ApiHelpers::toInt (arg (1));
    const int y = a.numArguments == 1 ? 0 : ApiHelpers::toInt (arg (2));
    T* added = text.isNotEmpty() ? content->addComponent<T> (text, x, y) : nullptr;
    return juce::var (static_cast<juce::ReferenceCountedObject*> (static_cast<ConstScriptingObject*> (added)));
}

} // namespace orva::ScriptingApi
