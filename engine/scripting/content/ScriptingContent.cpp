// The interface model of a script processor: components, their property tree
// and their stored values.

#include "engine/scripting/content/ScriptingContent.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/GlobalScriptCompileBroadcaster.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/BoundedRegex.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/files/FileHandler.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/api/objects/drawing/PathObject.h"
#include "engine/scripting/content/ScriptComponentEditBroadcaster.h"
#include "engine/scripting/content/ScriptControls.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "engine/scripting/base/ScriptRunner.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingApi
{

namespace
{
// Holds the component list of a script processor, builds it from a property tree and moves control
// values in and out of presets. Scripts come in through the native functions of
// registerScriptMethods(), which forward to the methods below. A tree becomes components in
// addComponentsFromValueTree(), and a rebuild carries the current values across by exporting and
// restoring them. Stored values pass readStoredValue(), which notes refusals in restoreRefusals;
// both restores from a tree empty that list first. Before components are released,
// cleanJavascriptObjects() cuts their ties to the script.
const juce::Identifier typeId ("type"), idId ("id"), valueId ("value");
const juce::Identifier componentType ("Component"), xId ("x"), yId ("y"), parentComponentId ("parentComponent");

// The creators by type name, shared by every Content in the process, hence the lock around the
// map.
struct ComponentTypes
{
    std::mutex lock;
    std::map<juce::String, Content::ComponentCreator> creators;
};

// The static is built at the first call, so a type may be registered during static initialisation,
// whatever the order of the translation units.
ComponentTypes& getComponentTypes()
{
    static ComponentTypes types;
    return types;
}

// Returns a copy of the creator, so the lock is released before the creator runs. An unknown name
// gives an empty function, which the caller has to test.
Content::ComponentCreator findCreator (const juce::Identifier& typeName)
{
    auto& types = getComponentTypes();
    const std::lock_guard<std::mutex> sl (types.lock);
    auto it = types.creators.find (typeName.toString());
    return it != types.creators.end() ? it->second : Content::ComponentCreator();
}

const juce::Array<juce::Identifier>& getNumericPropertyIds()
{
    static const juce::Array<juce::Identifier> ids = []
    {
        juce::Array<juce::Identifier> a;

        // Identifiers are case-sensitive, so "fontSize" and "FontSize" are two entries.
        for (auto n : { "x", "y", "width", "height", "min", "max", "stepSize", "middlePosition", "defaultValue", "numStrips",
                        "scaleFactor", "mouseSensitivity", "radioGroup", "fontSize", "FontSize", "sliderAmount", "alpha",
                        "offset", "scale", "borderSize", "borderRadius" })
            a.add (n);

        return a;
    }();

    return ids;
}

// Asks for the message manager without creating one. Where there is none the answer is false, and
// a rebuild then takes the asynchronous way to its listeners.
bool isMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

/** The "Control" of that name: stored trees list the controls in component
    order, so the child at the component's own index is tried first. */
juce::ValueTree findControl (const juce::ValueTree& values, const juce::Identifier& name, int index)
{
    // The index counts saved controls, as exportAsValueTree() leaves the others out. With A, B and
    // C stored, index 1 finds B at once; in a tree without A it meets C, the names differ, and the
    // search by name below finds B. An index past the end gives an invalid tree.
    auto guess = values.getChild (index);

    if (guess.isValid())
        if (const auto* id = guess.getPropertyPointer (idId); id != nullptr && id->isString() && name == juce::StringRef (id->toString()))
            return guess; // not const: returned without another count of its element

    return values.getChildWithProperty (idId, name.toString());
}

/** True when the stored control names a type: a text that is not empty or
    any other value (as its text is never empty). A text is compared with the
    empty one, which counts no reference of the stored text. */
bool namesType (const juce::ValueTree& control)
{
    static const juce::var emptyText { juce::String() };
    const auto* type = control.getPropertyPointer (typeId);

    if (type == nullptr)
        return false;

    return type->isString() ? ! type->equals (emptyText) : type->toString().isNotEmpty();
}

// The largest "JSON..." value a stored control may hold, and its nesting.
constexpr size_t maxStoredJsonBytes = 4 * 1024 * 1024;
constexpr int maxStoredJsonDepth = 64;
} // namespace

// Registering a name again replaces its creator; components built earlier are not touched.
void Content::registerComponentType (const juce::Identifier& typeName, ComponentCreator create)
{
    auto& types = getComponentTypes();
    const std::lock_guard<std::mutex> sl (types.lock);
    types.creators[typeName.toString()] = std::move (create);
}

//==============================================================================
Content::Content (ProcessorWithScriptingContent* ownerToUse)
    : ScriptingObject (ownerToUse),
      NamedMethodRules ("Content"),
      owner (ownerToUse),
      updateDispatcher (ownerToUse != nullptr ? ownerToUse->getMainControllerForScripting() : nullptr)
{
    updateDispatcher.stopTimer();
    // Called for its side effect: the static list exists from here on and isn't first built in a
    // later lookup.
    getNumericPropertyIds();
    setThreadsForMethodRules (threadsOf (ownerToUse));

    // A script runner hands over its own tree, and a ValueTree shares its node, so edits here show
    // there too. Any other owner, null included, gets an empty tree.
    if (auto* jp = dynamic_cast<ScriptRunner*> (ownerToUse))
        contentPropertyData = jp->getContentPropertiesForDevice (-1);
    else
        contentPropertyData = juce::ValueTree ("ContentProperties");

    registerScriptMethods();
}

Content::~Content()
{
    // The watcher goes first, as it was given this object and the tree. The callbacks are cut
    // next, while the list still holds the components; clearing the list drops just its own
    // references, and a component that a script still holds lives on without a callback.
    updateWatcher = nullptr;
    cleanJavascriptObjects();
    components.clear();
    contentPropertyData = {};
    masterReference.clear();
    asyncRebuildBroadcaster.cancelPendingUpdate();
}

void Content::setMethod (const juce::Identifier& methodName, ApiClass::ThreadRule rule, juce::var::NativeFunction function)
{
    // The rule is declared before the function is set, so the method is not there without its
    // rule.
    declareThreadRule (methodName, rule);
    juce::DynamicObject::setMethod (methodName, std::move (function));
}

// The lambdas hold no Content: self() finds it in the call's "this" object, so a function that is
// copied elsewhere keeps no dangling pointer. Called on any other object, self() gives null and
// the method returns void without an error.
void Content::registerScriptMethods()
{
    // Named once: every Content (one per script processor) sets the same methods.
    static const struct
    {
        const juce::Identifier storeAllControlsAsPreset { "storeAllControlsAsPreset" };
        const juce::Identifier restoreAllControlsFromPreset { "restoreAllControlsFromPreset" };
        const juce::Identifier setContentTooltip { "setContentTooltip" };
        const juce::Identifier setToolbarProperties { "setToolbarProperties" };
        const juce::Identifier setHeight { "setHeight" };
        const juce::Identifier setWidth { "setWidth" };
        const juce::Identifier makeFrontInterface { "makeFrontInterface" };
        const juce::Identifier makeFullScreenInterface { "makeFullScreenInterface" };
        const juce::Identifier setName { "setName" };
        const juce::Identifier getComponent { "getComponent" };
        const juce::Identifier getAllComponents { "getAllComponents" };
        const juce::Identifier setPropertiesFromJSON { "setPropertiesFromJSON" };
        const juce::Identifier setValuePopupData { "setValuePopupData" };
        const juce::Identifier setUseHighResolutionForPanels { "setUseHighResolutionForPanels" };
        const juce::Identifier setColour { "setColour" };
        const juce::Identifier createPath { "createPath" };
        const juce::Identifier clear { "clear" };
    } names;

    using Args = const juce::var::NativeFunctionArgs&;

    // A missing argument reads as void.
    auto self = [] (Args a) { return dynamic_cast<Content*> (a.thisObject.getObject()); };
    auto arg = [] (Args a, int i) { return i < a.numArguments ? a.arguments[i] : juce::var(); };

    ScriptControls::addMethodsTo (*this);

    setMethod (names.storeAllControlsAsPreset, ApiClass::notOnAudioThread, [self, arg] (Args a)
    {
        // The Result can be dropped here, since storeAllControlsAsPreset() reports each of its
        // failures to the script itself.
        if (auto* c = self (a))
            c->storeAllControlsAsPreset (arg (a, 0).toString());

        return juce::var();
    });

    setMethod (names.restoreAllControlsFromPreset, ApiClass::notOnAudioThread, [self, arg] (Args a)
    {
        if (auto* c = self (a))
            c->restoreAllControlsFromPreset (arg (a, 0).toString());

        return juce::var();
    });

    setMethod (names.setContentTooltip, ApiClass::notOnAudioThread, [self, arg] (Args a)
    {
        if (auto* c = self (a))
            c->tooltip = arg (a, 0).toString();

        return juce::var();
    });

    setMethod (names.setToolbarProperties, ApiClass::anyThread, [] (Args)
    {
        reportScriptError ("setToolbarProperties() is no longer supported: the call does nothing");
        return juce::var();
    });

    setMethod (names.setHeight, ApiClass::notOnAudioThread, [self, arg] (Args a)
    {
        if (auto* c = self (a))
            c->setHeight (ApiHelpers::toInt (arg (a, 0)));

        return juce::var();
    });

    setMethod (names.setWidth, ApiClass::notOnAudioThread, [self, arg] (Args a)
    {
        if (auto* c = self (a))
            c->setWidth (ApiHelpers::toInt (arg (a, 0)));

        return juce::var();
    });

    setMethod (names.makeFrontInterface, ApiClass::notOnAudioThread, [self, arg] (Args a)
    {
        if (auto* c = self (a))
            c->makeFrontInterface (ApiHelpers::toInt (arg (a, 0)), ApiHelpers::toInt (arg (a, 1)));

        return juce::var();
    });

    setMethod (names.makeFullScreenInterface, ApiClass::notOnAudioThread, [self] (Args a)
    {
        if (auto* c = self (a))
            c->makeFullScreenInterface();

        return juce::var();
    });

    setMethod (names.setName, ApiClass::notOnAudioThread, [self, arg] (Args a)
    {
        if (auto* c = self (a))
            c->setName (arg (a, 0).toString());

        return juce::var();
    });

    setMethod (names.getComponent, ApiClass::notOnAudioThread, [self] (Args a)
    {
        auto* c = self (a);

        if (c == nullptr)
            return juce::var();

        // An empty name is refused before it turns into an Identifier, which must not be empty.
        if (a.numArguments != 1 || a.arguments[0].toString().isEmpty())
        {
            reportScriptError ("getComponent() takes the name of a component");
            return juce::var();
        }

        // The result is a counted pointer, which keeps the component alive until the returned var
        // holds a reference of its own.
        if (auto found = c->getComponentWithName (a.arguments[0].toString()))
            return juce::var (found.get());

        reportScriptError ("Component with name " + a.arguments[0].toString() + " wasn't found.");
        return juce::var();
    });

    setMethod (names.getAllComponents, ApiClass::notOnAudioThread, [self] (Args a)
    {
        auto* c = self (a);

        if (c == nullptr)
            return juce::var();

        if (a.numArguments != 1)
        {
            reportScriptError ("getAllComponents() takes one pattern");
            return juce::var();
        }

        return juce::var (c->getAllComponents (a.arguments[0].toString()));
    });

    setMethod (names.setPropertiesFromJSON, ApiClass::notOnAudioThread, [self, arg] (Args a)
    {
        const auto text = arg (a, 0).toString();

        // An empty name does nothing, as it can't become an Identifier.
        if (auto* c = self (a); c != nullptr && text.isNotEmpty())
            c->setPropertiesFromJSON (text, arg (a, 1));

        return juce::var();
    });

    setMethod (names.setValuePopupData, ApiClass::notOnAudioThread, [self, arg] (Args a)
    {
        // A deep copy: changes the script makes to its object afterwards don't reach the popup
        // data.
        if (auto* c = self (a))
            c->valuePopupData = arg (a, 0).clone();

        return juce::var();
    });

    setMethod (names.setUseHighResolutionForPanels, ApiClass::notOnAudioThread, [self, arg] (Args a)
    {
        if (auto* c = self (a))
            c->useHighResolutionForPanels = (bool) arg (a, 0);

        return juce::var();
    });

    // The interface's one colour; the colour id is not used.
    setMethod (names.setColour, ApiClass::notOnAudioThread, [self, arg] (Args a)
    {
        if (auto* c = self (a))
            c->colour = colourFromVar (arg (a, 1));

        return juce::var();
    });

    // A new path object of the owning processor.
    setMethod (names.createPath, ApiClass::notOnAudioThread, [self] (Args a)
    {
        if (auto* c = self (a))
            return juce::var (new ScriptingObjects::PathObject (c->owner));

        return juce::var();
    });

    // Removes every method, itself too: the interpreter calls a copy of the function.
    setMethod (names.clear, ApiClass::notOnAudioThread, [self] (Args a)
    {
        if (auto* c = self (a))
            c->clear();

        return juce::var();
    });
}

//==============================================================================
// Components

Content::ScriptComponent* Content::getComponent (int index) const noexcept
{
    // Null for an index outside the list. The pointer adds no reference, so a caller that may
    // trigger a rebuild has to hold the component itself.
    return juce::isPositiveAndBelow (index, components.size()) ? components.getObjectPointerUnchecked (index) : nullptr;
}

// Searches in list order: of two components with the same name the first is found. Null when there
// is none.
Content::ComponentPtr Content::getComponentWithName (const juce::Identifier& componentName) const
{
    for (auto* c : components)
        if (c->getName() == componentName)
            return c;

    return nullptr;
}

int Content::getComponentIndex (const juce::Identifier& componentName) const
{
    for (int i = 0; i < components.size(); ++i)
        if (components.getObjectPointerUnchecked (i)->getName() == componentName)
            return i;

    return -1;
}

// Reports the error and also returns the flag, so that the caller can leave without creating
// anything.
bool Content::checkCreationAllowed() const
{
    if (! allowGuiCreation)
        reportScriptError ("Tried to add a component after onInit()");

    return allowGuiCreation;
}

// The place in the list doubles as the attribute index that restoreAllControlsFromPreset() hands
// to the processor, so appending keeps the indices of the earlier components. When no value was
// saved, or the saved one is refused, the component keeps the value it was built with.
void Content::appendNewComponent (ScriptComponent* c)
{
    components.add (c);

    if (owner != nullptr)
    {
        // A saved value may come from outside (a host's chunk): it passes the
        // stored-value boundary; the range the script sets follows later.
        const auto saved = owner->getSavedValue (c->getName());

        if (! saved.isUndefined())
            if (auto value = readStoredValue (*c, &saved, false))
                c->setValue (*value);
    }
}

// The callbacks are cut while the components are still listed. The pop-up list holds panels that
// are components too, so it is emptied before the components are released.
void Content::clearComponents()
{
    cleanJavascriptObjects();
    popupPanels.clear();
    components.clear();
}

void Content::addPanelPopup (ScriptPanel* panel, bool closeOthers)
{
    if (closeOthers)
    {
        // The panel being opened may be in the list already; it is passed over here so that it
        // isn't hidden, and added again below.
        for (auto* other : popupPanels)
            if (auto* otherPanel = dynamic_cast<ScriptPanel*> (other); otherPanel != nullptr && otherPanel != panel)
                otherPanel->hidePopupFromContent();

        popupPanels.clear();
    }

    popupPanels.add (panel);
}

//==============================================================================
// The creation window

void Content::beginInitialization()
{
    allowGuiCreation = true;
    // Without a watcher the properties written while the script builds its interface are not
    // observed; endInitialization() starts a new one on the finished tree.
    updateWatcher = nullptr;
}

void Content::endInitialization()
{
    allowGuiCreation = false;
    initialised.store (true);
    updateWatcher = std::make_unique<ValueTreeUpdateWatcher> (contentPropertyData, this);
}

// Runs before components are replaced or destroyed. A script may still hold one of them, so a
// pending callback is cancelled first and the function is then replaced by void; in the other
// order the pending call would still be queued after its function had gone.
void Content::cleanJavascriptObjects()
{
    initialised.store (false);

    for (auto* c : components)
    {
        c->cancelChangedControlCallback();
        c->setControlCallback (juce::var());
        c->preRecompileCallback();
    }
}

// Lists the matches in component order. Every outcome other than a match leaves the component out,
// so a pattern that can't be evaluated gives an empty array and no error from here.
juce::Array<juce::var> Content::getAllComponents (const juce::String& pattern) const
{
    juce::Array<juce::var> found;

    for (auto* c : components)
        if (BoundedRegex::findFirst (pattern, c->getName().toString()).outcome == BoundedRegex::Outcome::match)
            found.add (juce::var (c));

    return found;
}

void Content::setPropertiesFromJSON (const juce::Identifier& componentName, const juce::var& json)
{
    // A copy of the list, because setting properties may change the original during the loop; the
    // copy also keeps the components alive. All components of that name get the properties, not
    // just the first.
    const auto list = components;

    for (auto* c : list)
        if (c->getName() == componentName)
            c->setPropertiesFromJSON (json);
}

// Sets the size directly: neither the creation window nor the limits of setWidth() and setHeight()
// are applied here.
void Content::makeFrontInterface (int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;

    if (owner != nullptr)
        owner->addToFront (true);
}

void Content::makeFullScreenInterface()
{
    struct Size { int w, h; };
    static const Size sizes[] = { { 1024, 768 }, { 1024, 768 }, { 1024, 335 }, { 568, 320 }, { 568, 172 } };

    const int type = getDeviceType();
    // The table is indexed by the device type: type 3 gives 568 x 320. A type outside the table
    // gives 0 x 0 instead of reading past its end.
    const auto size = juce::isPositiveAndBelow (type, (int) std::size (sizes)) ? sizes[type] : Size { 0, 0 };
    makeFrontInterface (size.w, size.h);
}

// Reads a colour as ARGB from an integer, a "0x" text or a decimal text. An integer counts by its
// low 32 bits, so -1 is 0xFFFFFFFF, opaque white. Any other type, a double included, gives
// transparent black.
juce::Colour Content::colourFromVar (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return juce::Colour ((juce::uint32) (juce::uint64) (juce::int64) value);

    if (! value.isString())
        return juce::Colour ((juce::uint32) 0);

    const auto text = value.toString();

    if (text.startsWith ("0x"))
    {
        juce::uint32 argb = 0;

        // The walk starts at the prefix itself: its 0 adds nothing and the x is no hex digit, so
        // it is skipped like any other such character. "0xFF112233" gives 0xFF112233. With more
        // than eight digits the first ones are shifted out and the last eight remain.
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const int digit = juce::CharacterFunctions::getHexDigitValue (*p);

            if (digit >= 0)
                argb = (argb << 4) | (juce::uint32) digit;
        }

        return juce::Colour (argb);
    }

    // Read as a 64-bit number, then taken by its low 32 bits as an integer is.
    const auto parsed = (juce::int64) std::strtoll (text.toRawUTF8(), nullptr, 10);
    return juce::Colour ((juce::uint32) (juce::uint64) parsed);
}

// A refused width leaves the old one in place; 1280 itself is still taken.
void Content::setWidth (int newWidth)
{
    if (! allowGuiCreation)
        reportScriptError ("the width can't be changed after onInit()");
    else if (newWidth > 1280)
        reportScriptError ("Go easy on the width! (1280px is enough)");
    else
        width = newWidth;
}

void Content::setHeight (int newHeight)
{
    if (! allowGuiCreation)
        reportScriptError ("the height can't be changed after onInit()");
    else if (newHeight > 800)
        reportScriptError ("Go easy on the height! (800px is enough)");
    else
        height = newHeight;
}

//==============================================================================
// The property tree

void Content::setContentPropertyData (const juce::ValueTree& tree, bool rebuild)
{
    // The tree is shared with the caller, not copied. The watcher is made anew at once, since the
    // old one was built for the previous tree. Without a rebuild the content stays empty until
    // components are created or a later rebuild runs.
    contentPropertyData = tree;
    updateWatcher = std::make_unique<ValueTreeUpdateWatcher> (contentPropertyData, this);
    clearComponents();

    if (rebuild)
        rebuildComponentsFromPropertyData();
}

Content::ScriptComponent* Content::createComponentFromValueTree (const juce::ValueTree& element)
{
    // An Identifier can't be empty, so "-" stands in for a missing type, which then finds no
    // creator unless one is registered under that name. A missing id is replaced in the same way
    // below.
    const juce::Identifier type (element.getProperty (typeId).toString().isNotEmpty() ? element.getProperty (typeId).toString()
                                                                                       : juce::String ("-"));
    auto create = findCreator (type);

    if (! create)
        return nullptr;

    const juce::Identifier componentName (element.getProperty (idId).toString().isNotEmpty() ? element.getProperty (idId).toString()
                                                                                             : juce::String ("-"));
    // The component is not in the list yet: the caller takes the reference and adds it.
    return create (owner, *this, componentName, ApiHelpers::toInt (element.getProperty (xId)), ApiHelpers::toInt (element.getProperty (yId)));
}

// Works in two passes: the first lists the "Component" elements with parents ahead of their
// children, the second builds them in that order. A child can therefore find its parent component
// in the list by the time its own properties are set.
void Content::addComponentsFromValueTree (const juce::ValueTree& root)
{
    // The elements are listed before any component is built: a component's
    // "parentComponent" moves its element to another holder while the tree is
    // walked, where a live walk would meet it a second time (or skip a sibling).
    struct Entry
    {
        juce::ValueTree element;
        int depth; // of "Component" elements, this one included
    };

    std::vector<Entry> entries;
    // A stack of its own in place of recursion, so a deeply nested tree can't exhaust the call
    // stack. Children are pushed last to first and so come off in tree order: for A (holding A1)
    // and B the order is A, A1, B.
    std::vector<Entry> pending;

    // The root is the content itself, never a component: a stored tree may
    // have one there, and as a component it would be moved under itself.
    for (int i = root.getNumChildren(); --i >= 0;)
        pending.push_back ({ root.getChild (i), 0 });

    while (! pending.empty())
    {
        auto [element, depth] = std::move (pending.back());
        pending.pop_back();

        // Elements of other types are neither listed nor counted in the depth, but their children
        // are still walked. A component beyond the depth limit is dropped with all it holds, while
        // its siblings go on.
        if (element.hasType (componentType))
        {
            // A tree from a host's state may nest without end: the walk stops.
            if (++depth > maxComponentDepth)
                continue;

            entries.push_back ({ element, depth });
        }

        for (int i = element.getNumChildren(); --i >= 0;)
            pending.push_back ({ element.getChild (i), depth });
    }

    // An element that builds nothing (or fails) takes the elements it held with it.
    int skipBelow = std::numeric_limits<int>::max();

    for (const auto& [element, depth] : entries)
    {
        // Take the depths 1, 2, 3, 2 with the first element of depth 2 failing: skipBelow becomes
        // 2, the element of depth 3 is passed over, and the next one of depth 2 is built again as
        // it isn't deeper.
        if (depth > skipBelow)
            continue;

        skipBelow = std::numeric_limits<int>::max();

        try
        {
            ComponentPtr c (createComponentFromValueTree (element));

            if (c == nullptr)
            {
                skipBelow = depth;
                continue;
            }

            juce::DynamicObject::Ptr json (new juce::DynamicObject());
            // Set ahead of the element's own properties, so a "parentComponent" stored in the
            // element replaces the name taken from its holder. A holder without an id gives the
            // empty name.
            json->setProperty (parentComponentId, element.getParent().getProperty (idId).toString());

            for (int i = 0; i < element.getNumProperties(); ++i)
            {
                // Names and values are gathered before the component sees any of them, so nothing
                // it writes to its element can disturb this loop.
                const auto n = element.getPropertyName (i);
                json->setProperty (n, element.getProperty (n));
            }

            components.add (c);
            c->setPropertiesFromJSON (juce::var (json.get()));
        }
        catch (const juce::String&)
        {
            // A text thrown while an element is built ends that element alone: its descendants are
            // skipped and the loop goes on with the next entry.
            skipBelow = depth;
        }
    }
}

void Content::rebuildComponentsFromPropertyData()
{
    // Building components writes properties, which may ask for a rebuild again; the flag turns
    // such a nested call away. The scoped setter resets it on every way out, an exception
    // included.
    if (isRebuilding)
        return;

    const juce::ScopedValueSetter<bool> rebuilding (isRebuilding, true);

    // Taken before the old components go and given to the new ones by name. A saved control that
    // is new in the tree finds no stored value and starts at its default.
    const auto values = exportAsValueTree();
    cleanJavascriptObjects();
    components.clear();
    components.ensureStorageAllocated (contentPropertyData.getNumChildren());

    addComponentsFromValueTree (contentPropertyData);

    restoreFromValueTree (values);

    // Listeners are called on the message thread. From another thread the call is posted instead,
    // and several posts before delivery merge into one.
    if (isMessageThread())
        sendRebuildMessage();
    else
        asyncRebuildBroadcaster.triggerAsyncUpdate();
}

void Content::sendRebuildMessage()
{
    // The entries are weak references. Dead ones are removed first; the loop then runs over a
    // copy, so a listener may add or remove listeners while it is called, and the null test covers
    // one deleted by an earlier listener.
    rebuildListeners.removeAllInstancesOf (nullptr);

    const auto listeners = rebuildListeners;

    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->contentWasRebuilt();

    // The selected components were the old ones: the selection empties and
    // the views that show it hear so.
    if (auto* mc = owner != nullptr ? owner->getMainControllerForScripting() : nullptr)
    {
        auto& selection = ScriptComponentEditBroadcaster::of (*mc);
        selection.clearSelection();
        selection.sendSelectionChangeMessage();
    }
}

void Content::addRebuildListener (RebuildListener* l)
{
    // Adding a listener twice still gives one call for a rebuild.
    rebuildListeners.addIfNotAlreadyThere (l);
}

void Content::removeRebuildListener (RebuildListener* l)
{
    rebuildListeners.removeAllInstancesOf (l);
}

juce::ValueTree Content::getValueTreeForComponent (const juce::Identifier& componentName) const
{
    return findElementWithId (contentPropertyData, componentName.toString());
}

// Tries the element itself, then its children depth first; with duplicate ids the first in tree
// order is found. The result shares its node with the tree, so writing to it changes the property
// data. Without a match it is invalid.
juce::ValueTree Content::findElementWithId (const juce::ValueTree& tree, const juce::String& name)
{
    if (! tree.isValid())
        return {};

    if (const auto* id = tree.getPropertyPointer (idId); id != nullptr && id->toString() == name)
        return tree;

    for (const auto& child : tree)
        if (auto found = findElementWithId (child, name); found.isValid())
            return found;

    return {};
}

bool Content::isNumericPropertyId (const juce::Identifier& id)
{
    return getNumericPropertyIds().contains (id);
}

double Content::toStoredNumber (double value) noexcept
{
    // Written as a negated comparison because every comparison with NaN is false: NaN ends here
    // too, which a plain "greater than" would let through.
    if (! (std::abs (value) <= (double) std::numeric_limits<float>::max()))
        return 0.0; // infinite, not a number, or beyond the float range

    auto f = (float) value;
    std::uint32_t bits;
    std::memcpy (&bits, &f, sizeof (bits));
    // Exponent bits of zero mean zero or a subnormal float. 1e-40 becomes 0.0 this way, and so
    // does -0.0. Testing the bits works in a floating-point mode that treats subnormals as zero as
    // well.
    return (bits & 0x7f800000u) == 0 ? 0.0 : (double) f;
}

// The ValueTree comes by value but shares its node, so the edits land in the caller's tree. They
// pass no undo manager and can't be undone.
void Content::sanitiseNumericProperties (juce::ValueTree element)
{
    if (! element.isValid())
        return;

    // No control property holds binary data, and the framework compares an
    // empty block by handing its null pointer to memcmp: such a value is
    // dropped where it is.
    for (int i = 0; i < element.getNumProperties(); ++i)
        if (const auto* stored = element.getPropertyPointer (element.getPropertyName (i)); stored->isBinaryData())
            *const_cast<juce::var*> (stored) = juce::var();

    for (const auto& id : getNumericPropertyIds())
    {
        // A missing property stays missing; none is added as 0.
        if (! element.hasProperty (id))
            continue;

        const auto f = (float) toStoredNumber ((double) element.getProperty (id));

        const auto* stored = element.getPropertyPointer (id);

        // A value already in its stored form isn't written again, so listeners of the tree hear
        // nothing. The type counts as well: an int 12 goes on and becomes the double 12.0.
        if (stored->isDouble() && (double) *stored == (double) f)
            continue;

        // The framework's doubles compare with a tolerance that takes 1e-40
        // for 0: such a value is replaced where it is (keeping the order).
        if (*stored == juce::var ((double) f))
            *const_cast<juce::var*> (stored) = (double) f;
        else
            element.setProperty (id, (double) f, nullptr);
    }

    for (auto child : element)
        sanitiseNumericProperties (child);
}

//==============================================================================
// Stored values

namespace {

/** A text that reads as a number the single-precision value can't hold:
    "nan", "inf", "infinity" (any case, signed) or beyond the double range. */
bool isNonFiniteNumberText (const juce::String& text)
{
    // Kept in a local variable because the view and both pointers below refer to its characters.
    const auto trimmed = text.trim();
    const std::string_view chars (trimmed.toRawUTF8(), trimmed.getNumBytesAsUTF8());
    const char* begin = chars.data();
    const char* end = begin + chars.size();

    // std::from_chars takes a minus sign but no plus, so a plus is stepped over first.
    if (begin != end && *begin == '+')
        ++begin;

    double d = 0.0;
    const auto [last, error] = std::from_chars (begin, end, d);

    if (error == std::errc::result_out_of_range)
        return true;

    // The whole text has to be a number: "1e39" lies beyond the float range and gives true, "12"
    // gives false, and so does "12abc", where reading stops before the end.
    return error == std::errc() && last == end && ! (std::abs (d) <= (double) std::numeric_limits<float>::max());
}


} // namespace

// Turns a stored value into the form a control takes. Undefined means refused, whereas void is the
// result of JSON that can't be parsed. The JSON case comes first, so a text starting with "JSON"
// is parsed even when keepText is set.
juce::var Content::valueFromPresetData (const juce::var& stored, bool keepText)
{
    if (stored.isString() && stored.toString().startsWith ("JSON"))
    {
        // "JSON[1,2]" leaves "[1,2]" for the parser.
        const auto text = stored.toString().fromFirstOccurrenceOf ("JSON", false, false);
        auto parsed = BoundedParsing::parseJson (text, { maxStoredJsonBytes, maxStoredJsonDepth });
        return parsed.error.isEmpty() ? parsed.value : juce::var();
    }

    if (stored.isString() && keepText)
        return stored;

    if (stored.isString() && isNonFiniteNumberText (stored.toString()))
        return juce::var::undefined();

    const auto d = (double) stored;

    // NaN, infinities and numbers beyond single precision are refused.
    if (! (std::abs (d) <= (double) std::numeric_limits<float>::max()))
        return juce::var::undefined();

    // Rounded through float, so the control holds the same number as a float attribute would: 0.1
    // becomes about 0.1000000015. A void value arrives here as 0.0.
    return (double) (float) d;
}

// The one way from stored data to a control's value. An empty optional means the value was refused
// and noted, and the control should keep what it has; a limited value is noted too but returned.
std::optional<juce::var> Content::readStoredValue (ScriptComponent& c, const juce::var* stored, bool limitToRange)
{
    const auto name = c.getName().toString();
    auto value = valueFromPresetData (stored != nullptr ? *stored : juce::var(), c.hasTextValue());

    if (value.isUndefined())
    {
        // The pointer can't be null here: null was read as void, which converts to 0.0 and so
        // isn't undefined.
        noteRestoreRefusal ("The control \"" + name + "\": the stored value \"" + BoundedParsing::describeValue (*stored)
                            + "\" is no finite number within single precision; it keeps its value");
        return {};
    }

    double lo = 0.0, hi = 0.0;

    if (limitToRange && ! value.isString() && ! value.isObject() && ! value.isArray() && ! value.isVoid()
        && c.getStoredValueRange (lo, hi))
    {
        // Just plain numbers get here. With a range of 0 to 1 a stored 1.5 becomes 1.0 and leaves
        // a note; 0.5 passes without one.
        const auto d = (double) value;
        const auto limited = juce::jlimit (lo, hi, d);

        if (limited != d)
        {
            noteRestoreRefusal ("The control \"" + name + "\": the stored value " + juce::String (d) + " lies outside "
                                + juce::String (lo) + " to " + juce::String (hi) + "; limited to " + juce::String (limited));
            value = (double) (float) limited;
        }
    }

    return value;
}

// Checks base64 text of the form "count.data" before it is decoded, as a decoder reserves the
// declared size. Returns an empty text when the size is acceptable, else the reason. For maxBytes
// of 300 the text may hold 11 + 2405 / 6 = 411 characters.
juce::String Content::checkStoredDataSize (const juce::String& text, size_t maxBytes)
{
    // Up to ten digits, the dot, and six bits a character.
    const auto maxChars = (int) (11 + (maxBytes * 8 + 5) / 6);

    if (text.length() > maxChars)
        return "its data holds " + BoundedParsing::describeSize ((size_t) text.getNumBytesAsUTF8()) + " of text, more than "
             + BoundedParsing::describeSize (maxBytes) + " can take";

    const auto dot = text.indexOfChar ('.');
    const auto count = text.substring (0, juce::jmax (0, dot));

    // A short text can still declare a large size: "500.abc" is refused for maxBytes of 300.
    // Without a dot, or with anything but digits ahead of it, no count is read and the length
    // check alone applies.
    if (dot > 0 && count.containsOnly ("0123456789") && count.getLargeIntValue() > (juce::int64) maxBytes)
        return "its data declares " + count + " bytes, more than " + juce::String ((juce::int64) maxBytes);

    return {};
}

void Content::noteRestoreRefusal (const juce::String& text)
{
    restoreRefusals.add (text);
}

// Writes the saved controls in list order. findControl() relies on that order for its quick first
// try, though not for a correct result.
juce::ValueTree Content::exportAsValueTree() const
{
    juce::ValueTree v ("Content");

    for (auto* c : components)
        if (c->isSavedInPreset())
            v.addChild (c->exportAsValueTree(), -1, nullptr);

    return v;
}

void Content::restoreFromValueTree (const juce::ValueTree& v)
{
    restoreRefusals.clearQuick();
    int stored = 0;

    for (auto* c : components)
    {
        if (! c->isSavedInPreset())
            continue;

        // The counter moves on for every saved control, found or not. There are three outcomes: no
        // element resets the control, an element without a type leaves it as it is, and any other
        // element is restored.
        const auto child = findControl (v, c->getName(), stored++);

        if (! child.isValid())
            c->resetValueToDefault();
        else if (namesType (child))
            c->restoreFromValueTree (child);
    }
}

// Restores in two passes: first all components take their stored state, then the processor, the
// control callbacks and the macros are told. A callback that reads another control thus finds its
// restored value. An invalid tree resets every saved control. Returns the notes on refused or
// limited values.
juce::StringArray Content::restoreAllControlsFromPreset (const juce::ValueTree& v)
{
    static const juce::Identifier macroControl ("macroControl"), minId ("min"), maxId ("max");
    restoreRefusals.clearQuick();

    // Every control in list order; the saved ones with their elements, found
    // once for both passes.
    struct Control
    {
        // A counted pointer, so the component outlives a callback that rebuilds the content in the
        // second pass.
        ComponentPtr component;
        int index;
        bool saved;
        juce::ValueTree child;
    };

    std::vector<Control> controls;
    controls.reserve ((size_t) components.size());
    int numSaved = 0;

    for (int j = 0; j < components.size(); ++j)
    {
        auto* c = components.getObjectPointerUnchecked (j);
        const bool saved = c->isSavedInPreset();
        // Two counts are kept apart: with A and C saved and B not, C has attribute index 2 but is
        // looked up at child 1.
        controls.push_back ({ c, j, saved, saved ? findControl (v, c->getName(), numSaved++) : juce::ValueTree() });
    }

    // What restoreFromValueTree() does, on the elements found.
    for (auto& s : controls)
    {
        if (! s.saved)
            continue;

        if (! s.child.isValid())
            s.component->resetValueToDefault();
        else if (namesType (s.child))
            s.component->restoreFromValueTree (s.child);
    }

    juce::StringArray macroChoices;

    // The choices are asked for once, from the first component, and used for all. Without
    // components the list stays empty and no name is found in it.
    if (auto* first = getComponent (0))
        macroChoices = first->getOptionsFor (macroControl);

    auto* processor = owner != nullptr ? dynamic_cast<Processor*> (owner) : nullptr;
    auto* mc = owner != nullptr ? owner->getMainControllerForScripting() : nullptr;

    bool attributesSet = false;

    for (auto& s : controls)
    {
        const auto& c = s.component;
        const auto& child = s.child;
        const int j = s.index;
        juce::var value;

        // A refused value reaches neither the processor nor a callback: the control keeps what it
        // has.
        bool refused = false;

        if (s.saved && child.isValid())
        {
            static const juce::Identifier dataId ("data");

            if (const auto* data = child.getPropertyPointer (dataId); data != nullptr && ! c->takesStoredData())
                noteRestoreRefusal ("The control \"" + c->getName().toString() + "\" keeps no data: its stored \"data\" ("
                                    + BoundedParsing::describeSize ((size_t) data->toString().getNumBytesAsUTF8())
                                    + " of text) is not taken");

            // The component's own restore above noted a refusal already; a
            // value beyond the control's range is limited here.
            const auto notes = restoreRefusals.size();
            auto read = readStoredValue (*c, child.getPropertyPointer (valueId), true);
            refused = ! read.has_value();

            // Drops just the notes added by this second reading, as the first pass has them
            // already; earlier ones stay.
            if (refused)
                restoreRefusals.removeRange (notes, restoreRefusals.size() - notes);

            value = refused ? juce::var() : *read;
        }
        else
        {
            // Not stored with presets, or missing from this tree: back to its
            // default, and its callbacks run. A label not stored keeps its
            // text: the text is what the script wrote (a title, a caption),
            // and its default would blank it at every restore.
            if (s.saved || ! c->hasTextValue())
                c->resetValueToDefault();

            value = c->getValue();
        }

        if (owner != nullptr && ! refused)
        {
            // The order of the cases matters. Texts go to the callback unchanged; a control with
            // preset data passes its own restored value; a plain number becomes an attribute if
            // the owner is a processor; objects, arrays and everything else go to the callback.
            if (c->hasTextValue())
            {
                owner->controlCallback (c.get(), value);
            }
            else if (child.isValid() && c->hasPresetData())
            {
                // Its data was restored (once) with the component above.
                owner->controlCallback (c.get(), c->getValue());
            }
            else if (! value.isObject() && ! value.isArray() && processor != nullptr)
            {
                // Listeners hear of the processor's change once, after the loop.
                processor->setAttribute (j, (float) (double) value, juce::dontSendNotification);
                attributesSet = true;
            }
            else
            {
                owner->controlCallback (c.get(), value);
            }
        }

        // The choices are texts: the default (-1) names no macro, so only a
        // stored property can.
        const auto* macroName = c->getPropertyValueTree().getPropertyPointer (macroControl);
        const int m = macroName != nullptr && macroName->isString() ? macroChoices.indexOf (macroName->toString()) : -1;

        // Entry 0 of the choices is no macro and -1 is an unknown name, so both are passed over.
        // Macros count from 0: choice 3 sets macro 2.
        if (m >= 1 && mc != nullptr)
        {
            const auto lo = (double) c->getScriptObjectProperty (minId);
            const auto hi = (double) c->getScriptObjectProperty (maxId);
            // Maps the control's range to 0..127: for 0 to 10 a value of 2.5 gives 0.25 and then
            // 31.75. An empty range would divide by zero and gives 0. The value is read from the
            // component, so a refused control sends the one it kept.
            const auto position = hi != lo ? juce::jlimit (0.0, 1.0, ((double) c->getValue() - lo) / (hi - lo)) : 0.0;

            if (auto* chain = mc->getMacroManager().getMacroChain())
                chain->setMacroControl (m - 1, (float) (position * 127.0), juce::sendNotificationAsync);
        }
    }

    // The flag is set just where the processor is known, so the pointer isn't null here.
    if (attributesSet)
        processor->sendChangeMessageFromAnyThread();

    return restoreRefusals;
}

//==============================================================================
// Preset files

bool Content::isPlainPresetName (const juce::String& name)
{
    // Keeps the file inside the preset folder: separators, a colon, an absolute path or ".." could
    // lead out of it. "Lead 1.xml" passes, while "../Lead.xml", ".Lead" and also "a..b" are
    // refused.
    if (name.trim().isEmpty() || name.startsWithChar ('.') || name.containsAnyOf ("/\\:") || name.contains ("..")
        || juce::File::isAbsolutePath (name))
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;

    return true;
}

// Everything that can be refused is checked before the disk is written to, so a refusal leaves an
// existing file as it was. The values are stored as one child for this processor, and those of
// other processors in the same file are kept.
juce::Result Content::storeAllControlsAsPreset (const juce::String& fileName, const juce::ValueTree& automationData)
{
    const auto refuse = [] (const juce::String& why)
    {
        const auto text = "storeAllControlsAsPreset(): " + why;
        reportScriptError (text);
        return juce::Result::fail (text);
    };

    auto* mc = owner != nullptr ? owner->getMainControllerForScripting() : nullptr;

    // File work never runs on the audio thread (a MIDI callback): refused.
    if (mc != nullptr && mc->getKillStateHandler().isCurrentThreadAudio())
        return refuse ("can't be called on the audio thread");

    // The name is cut to 200 characters in the message, as a script may pass a text of any length.
    if (! isPlainPresetName (fileName))
        return refuse ("the name \"" + fileName.substring (0, 200) + "\" is refused: only a plain file name inside the user-preset folder is taken");

    const auto folder = FrontendHandler::getAppDataDirectory().getChildFile ("User Presets");
    const auto file = folder.getChildFile (fileName);

    if (file.isSymbolicLink())
        return refuse ("\"" + fileName + "\" is a link; nothing is written through it");

    auto* processor = owner != nullptr ? dynamic_cast<Processor*> (owner) : nullptr;
    const auto processorId = processor != nullptr ? processor->getId() : juce::String();

    auto preset = exportAsValueTree();
    preset.setProperty ("Processor", processorId, nullptr);

    juce::ValueTree root;

    if (! file.existsAsFile())
    {
        root = juce::ValueTree ("Preset");
        root.appendChild (preset, nullptr);
    }
    else
    {
        auto parsed = BoundedParsing::parseXmlFile (file);

        // A file that can't be parsed ends the call; it is not replaced by a new preset.
        if (parsed.xml == nullptr)
            return refuse (fileName + " is not a valid .xml file");

        root = juce::ValueTree::fromXml (*parsed.xml);
        auto existing = root.getChildWithProperty ("Processor", processorId);

        // This processor's earlier values are replaced as a whole, so controls that are gone don't
        // linger in the file.
        if (existing.isValid())
            existing.copyPropertiesAndChildrenFrom (preset, nullptr);
        else
            root.appendChild (preset, nullptr);
    }

    // Copied because a tree node can have just one parent, and the caller's may already belong to
    // another tree.
    if (automationData.isValid())
        root.appendChild (automationData.createCopy(), nullptr);

    auto xml = root.createXml();

    if (xml == nullptr)
        return refuse ("the values can't be written as XML");

    folder.createDirectory();
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\r\n";

    if (auto written = WholeFileWriter::writeXml (file, *xml, format); written.failed())
        return refuse (written.getErrorMessage());

    return juce::Result::ok();
}

juce::Result Content::restoreAllControlsFromPreset (const juce::String& fileName)
{
    // The file is read: never on the audio thread (a MIDI callback). Content's
    // methods are no method table's, so it says so itself, in the tables' words.
    if (auto* mc = owner != nullptr ? owner->getMainControllerForScripting() : nullptr;
        mc != nullptr && mc->getKillStateHandler().isCurrentThreadAudio())
    {
        static const juce::String refusal ("Content.restoreAllControlsFromPreset can't be called on the audio thread");
        reportScriptError (refusal);
        return juce::Result::fail (refusal);
    }

    if (! isPlainPresetName (fileName))
    {
        const auto text = "restoreAllControlsFromPreset(): the name \"" + fileName.substring (0, 200)
                        + "\" is refused: only a plain file name inside the user-preset folder is taken";
        reportScriptError (text);
        return juce::Result::fail (text);
    }

    auto* mc = owner != nullptr ? owner->getMainControllerForScripting() : nullptr;
    // Presets are looked up through a FrontendHandler. With any other file handler, or without a
    // main controller, nothing is found and the controls go to their defaults below.
    auto* handler = mc != nullptr ? dynamic_cast<FrontendHandler*> (mc->getProjectFileHandler()) : nullptr;
    auto* processor = owner != nullptr ? dynamic_cast<Processor*> (owner) : nullptr;
    const auto processorId = processor != nullptr ? processor->getId() : juce::String();

    juce::ValueTree found;

    if (handler != nullptr)
    {
        for (const auto& preset : handler->getPresetTree())
        {
            if (preset.getProperty ("FileName").toString() != fileName)
                continue;

            // The loop goes on after a match, so of several presets with this name and processor
            // the last one counts.
            if (auto child = preset.getChildWithProperty ("Processor", processorId); child.isValid())
                found = child;
        }
    }

    // Without a match every stored control goes back to its default.
    for (const auto& line : restoreAllControlsFromPreset (found))
        reportScriptError ("restoreAllControlsFromPreset(): " + line);

    // Reported after the restore above, so when this failure is returned the saved controls are
    // already back at their defaults.
    if (! found.isValid())
    {
        reportScriptError ("Preset ID not found");
        return juce::Result::fail ("Preset ID not found");
    }

    return juce::Result::ok();
}

} // namespace orva::ScriptingApi
