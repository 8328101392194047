#pragma once

#include <optional>

#include <atomic>
#include <functional>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "engine/core/processors/RestorableObject.h"
#include "engine/core/services/UpdateDispatcher.h"
#include "engine/scripting/interpreter/ScriptingObject.h"
#include "engine/scripting/content/ValueTreeUpdateWatcher.h"

namespace orva
{

class ProcessorWithScriptingContent;

namespace ScriptingApi { class ScriptPanel; }

namespace ScriptingApi
{

/** The interface model of a script processor: the ordered list of the
    components its script creates, the "ContentProperties" tree that holds
    their properties (shared with the processor's interface data), the
    interface size and name.

    Components are added only while the model is open for creation: from the
    start of a compilation until its end (see beginInitialization()). A
    component created by an earlier compilation is found again by name, so the
    components, and their values, outlive recompilations.

    The script reaches it as the object "Content"; its methods are named
    properties of this dynamic object. The model takes no lock of its own: it
    is changed on the thread that compiles or restores the script (the
    scripting thread, the sample-loading thread during a preset load, or the
    message thread before the engine runs), read by the views on the message
    thread, and never touched by the audio thread: its methods that change or
    read it are notOnAudioThread.
*/
class Content : public ScriptingObject,
                public juce::DynamicObject,
                public NamedMethodRules,
                public RestorableObject,
                public ValueTreeUpdateWatcher::Listener
{
public:
    class ScriptComponent;
    using ComponentPtr = juce::ReferenceCountedObjectPtr<ScriptComponent>;
    using Ptr = juce::ReferenceCountedObjectPtr<Content>;

    /** Told on the message thread after every rebuild of the components. */
    class RebuildListener
    {
    public:
        virtual ~RebuildListener() { masterReference.clear(); }
        virtual void contentWasRebuilt() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (RebuildListener)
    };

    /** Makes a component of one kind for a content, from its name and position. */
    using ComponentCreator = std::function<ScriptComponent* (ProcessorWithScriptingContent* owner, Content& content,
                                                             const juce::Identifier& name, int x, int y)>;

    /** Registers the kind that a stored "type" names, so that components can
        be built from the property tree. Once per kind, before any engine
        is built. */
    static void registerComponentType (const juce::Identifier& typeName, ComponentCreator create);

    /** The property tree is the one the processor keeps for the current
        device (ScriptRunner::getContentPropertiesForDevice()), or a new
        one for a processor without a script. */
    explicit Content (ProcessorWithScriptingContent* owner);
    ~Content() override;

    /** Sets a script method of "Content" with its thread rule (see
        ApiClass::ThreadRule): the interpreter refuses it on the audio thread
        unless it is anyThread. Every method is set so: the framework's
        setMethod() is hidden. */
    void setMethod (const juce::Identifier& methodName, ApiClass::ThreadRule rule, juce::var::NativeFunction function);

    //==============================================================================
    // Components

    int getNumComponents() const noexcept { return components.size(); }

    /** The component at the index; null for -1 or an index outside the list. */
    ScriptComponent* getComponent (int index) const noexcept;

    /** The first component with that name, or null. */
    ComponentPtr getComponentWithName (const juce::Identifier& name) const;

    /** The index of the component with that name, or -1. */
    int getComponentIndex (const juce::Identifier& name) const;

    /** Adds a component of kind T, or finds the one of that name: while
        creation is allowed, an existing component of that name is moved to
        (x, y) and returned when it is a T (null when it is of another kind);
        otherwise a "Component" element ("type", "id", "x", "y") is appended
        to the property tree and a new T made, which takes the value stored
        for its name. Null after the initialisation ("Tried to add a component
        after onInit()"). */
    template <class T>
    T* addComponent (const juce::Identifier& name, int x, int y);

    /** An add method of the script: with exactly one argument the component
        goes to (0, 0), otherwise to the second and third arguments (a
        missing one counts as 0). An object value holding no object when
        nothing was added or the name belongs to another kind. */
    template <class T>
    static juce::var addComponentFromScript (const juce::var::NativeFunctionArgs& a);

    /** Every component whose name holds a match of the regular expression
        (ECMAScript, case-sensitive), in list order; none for a malformed one. */
    juce::Array<juce::var> getAllComponents (const juce::String& pattern) const;

    /** Every component of that name applies the object's properties. */
    void setPropertiesFromJSON (const juce::Identifier& componentName, const juce::var& json);

    /** Forgets every component (their script objects first). */
    void clearComponents();

    //==============================================================================
    // The creation window of a compilation

    /** Opens it: components may be added and the size changed; the
        property-tree watcher is deleted. */
    void beginInitialization();

    /** Closes it: no more components, the model counts as initialised and a
        new property-tree watcher is made. */
    void endInitialization();

    /** Ready for a new run: not initialised, and every component's pending
        control callback and own callback dropped (the components stay). */
    void cleanJavascriptObjects();

    bool isAllowedToCreateComponents() const noexcept { return allowGuiCreation; }
    bool isInitialised() const noexcept { return initialised.load(); }

    //==============================================================================
    // The property tree

    const juce::ValueTree& getContentProperties() const noexcept { return contentPropertyData; }

    /** Shares the tree (no copy), watches it, drops the components and, when
        rebuild is set, builds them again from it. */
    void setContentPropertyData (const juce::ValueTree& tree, bool rebuild);

    /** Builds the components again from the property tree, keeping the values
        of those of the same name. Re-entrant calls return at once. The rebuild
        listeners are told at once on the message thread, later otherwise. */
    void rebuildComponentsFromPropertyData();

    /** The element of the component with that name, depth-first; invalid when none. */
    juce::ValueTree getValueTreeForComponent (const juce::Identifier& name) const;

    /** The first element of the tree (itself included, then depth-first) whose
        "id" is the name; invalid when none. */
    static juce::ValueTree findElementWithId (const juce::ValueTree& tree, const juce::String& name);

    /** The watcher of the property tree, or null while a compilation runs. */
    ValueTreeUpdateWatcher* getUpdateWatcher() const noexcept { return updateWatcher.get(); }

    /** Numeric properties ("x", "width", "min", ...) that are no normal float
        (zero, subnormal, infinite, not a number) become 0; every other numeric
        value becomes its nearest float, stored as a double. A binary value
        of any property becomes void. Recursive. */
    static void sanitiseNumericProperties (juce::ValueTree element);

    /** Whether the property is one of the numbers the sanitiser rewrites. */
    static bool isNumericPropertyId (const juce::Identifier& id);

    /** A number as the sanitiser stores it: the nearest float, 0 for one that
        is no normal float. Components store their numeric properties so, and
        a stored tree restores to what it was. */
    static double toStoredNumber (double value) noexcept;

    void addRebuildListener (RebuildListener* l);
    void removeRebuildListener (RebuildListener* l);

    //==============================================================================
    // Stored values

    /** "Content" with a "Control" ("type", "id", "value") for each component
        whose "saveInPreset" is set; an object value is stored as "JSON" and
        its one-line JSON text. */
    juce::ValueTree exportAsValueTree() const override;

    /** Gives each component the value of the "Control" of its name. Neither
        notifications nor callbacks. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Applies a stored set of values so that every control, connected module
        attribute, macro and callback ends in the stored state (see the
        definition). Controls not saved in presets, and saved ones the tree
        lacks, go back to their defaults and are called back as well. Runs the
        control callbacks on the calling thread. Every stored value passes readStoredValue(): a refused one leaves its
        control as it was. Returns what was refused or limited, one line each. */
    juce::StringArray restoreAllControlsFromPreset (const juce::ValueTree& v);

    /** Writes this processor's values (a "Content" with "Processor") into an
        XML file named fileName in "User Presets" of the application-data
        folder. A file of other processors keeps theirs and this processor's
        element is replaced; a file that is no XML stays as it is. Valid
        automation data is appended after the element. Refused, with nothing
        written and the reason reported as a script error: on the audio
        thread, and for a name that is no plain file name (a path, "..", a
        leading ".", an absolute path) or that names a link. */
    juce::Result storeAllControlsAsPreset (const juce::String& fileName, const juce::ValueTree& automationData = {});

    /** Applies this processor's element of the product's preset of that
        "FileName" (the last match wins); without one every stored control
        goes back to its default. A name that is no plain file name is
        refused (reported; nothing changes). */
    juce::Result restoreAllControlsFromPreset (const juce::String& fileName);

    /** Whether a name given to the preset calls is one plain file name inside
        the user-preset folder: not empty, no path separator, no "..", no
        leading ".", no control character, not absolute. */
    static bool isPlainPresetName (const juce::String& name);

    /** How deep "Component" elements may nest in a tree the components are
        built from: elements below are not built. */
    static constexpr int maxComponentDepth = 64;

    /** A stored value as a component takes it: "JSON..." is parsed (void
        when it does not parse), a text stays a text when keepText is set and is
        read as a number otherwise, a number becomes single precision. A number
        that is not finite or lies beyond single precision (NaN, "inf",
        1e39) is refused: the result is then undefined. */
    static juce::var valueFromPresetData (const juce::var& stored, bool keepText);

    /** The value that a stored "value" (null when absent) gives the component:
        valueFromPresetData(), then, with limitToRange, limited to the
        component's value range (ScriptComponent::getStoredValueRange()).
        Empty when refused: the component then keeps its value. Refusals and
        limits are noted for the restore running (see noteRestoreRefusal()). */
    std::optional<juce::var> readStoredValue (ScriptComponent& c, const juce::var* stored, bool limitToRange);

    /** Why encoded stored data ("count.characters", as tables and slider packs
        store their values) holding more than maxBytes is refused, checked
        before anything is decoded; empty when its size is within the bound. */
    static juce::String checkStoredDataSize (const juce::String& text, size_t maxBytes);

    /** Notes a stored value or data that a restore refused or limited; a
        restore returns the notes. Any thread that restores. */
    void noteRestoreRefusal (const juce::String& text);

    //==============================================================================
    int getContentWidth() const noexcept { return width; }
    int getContentHeight() const noexcept { return height; }

    /** While creation is allowed, and at most 1280 (800); a refused size is
        reported as a script error. */
    void setWidth (int newWidth);
    void setHeight (int newHeight);

    /** Sets the size without limits, also after the initialisation, then
        makes the interface the front one (see ProcessorWithScriptingContent::addToFront()). */
    void makeFrontInterface (int newWidth, int newHeight);

    /** The size of the current device type (0 x 0 for an unknown one), then as makeFrontInterface(). */
    void makeFullScreenInterface();

    /** A colour a script gives: an integer's low 32 bits; a text starting
        with "0x" read as hexadecimal digits (others skipped); any other text
        read as a decimal 64-bit number (limited to that range), then its low
        32 bits; anything else 0. */
    static juce::Colour colourFromVar (const juce::var& value);

    void setName (const juce::String& newName) { name = newName; }
    void setColour (juce::Colour newColour) noexcept { colour = newColour; }
    const juce::String& getContentTooltip() const noexcept { return tooltip; }
    const juce::var& getValuePopupData() const noexcept { return valuePopupData; }
    bool isUsingHighResolutionForPanels() const noexcept { return useHighResolutionForPanels; }
    const juce::String& getName() const noexcept { return name; }
    juce::Colour getColour() const noexcept { return colour; }

    /** Delivers the components' deferred updates on the message thread; its
        timer runs only once the interface is the front one (or a test starts it). */
    UpdateDispatcher& getUpdateDispatcher() noexcept { return updateDispatcher; }

    ProcessorWithScriptingContent* getContentProcessor() const noexcept { return owner; }

    /** Lists a panel shown as popup; with closeOthers every panel listed
        before is hidden and the list emptied first. */
    void addPanelPopup (ScriptPanel* panel, bool closeOthers);

    int getNumPopupPanels() const noexcept { return popupPanels.size(); }

    /** The property tree watcher's notice; the model needs none. */
    void treeStructureChanged() override {}

private:
    struct AsyncRebuildMessageBroadcaster : public juce::AsyncUpdater
    {
        explicit AsyncRebuildMessageBroadcaster (Content& c) : content (c) {}
        void handleAsyncUpdate() override { content.sendRebuildMessage(); }
        Content& content;
    };

    bool checkCreationAllowed() const;
    ScriptComponent* createComponentFromValueTree (const juce::ValueTree& element);
    void addComponentsFromValueTree (const juce::ValueTree& root);
    void appendNewComponent (ScriptComponent* c);
    void sendRebuildMessage();
    void registerScriptMethods();

    ProcessorWithScriptingContent* const owner;
    bool isRebuilding = false;
    juce::StringArray restoreRefusals;
    UpdateDispatcher updateDispatcher;
    std::atomic<bool> initialised { false };
    juce::Array<juce::WeakReference<RebuildListener>> rebuildListeners;
    juce::var valuePopupData;
    bool useHighResolutionForPanels = false;
    juce::ValueTree contentPropertyData;
    std::unique_ptr<ValueTreeUpdateWatcher> updateWatcher;
    bool allowGuiCreation = true;
    int width = 600, height = 50;
    juce::ReferenceCountedArray<ScriptComponent> components;
    juce::ReferenceCountedArray<ScriptComponent> popupPanels;
    juce::Colour colour { 0xff777777 };
    juce::String name, tooltip;
    AsyncRebuildMessageBroadcaster asyncRebuildBroadcaster { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Content)
    JUCE_DECLARE_NON_COPYABLE (Content)
};

} // namespace ScriptingApi
} // namespace orva

// The component base, and Content::addComponent() with it.
#include "engine/scripting/content/ScriptComponent.h"
