/*
 * Supplies the texts, lookups and clicks of debug rows, and the naming and formatting of script
 * values that they share. A row draws its texts from a debuggable object or from a script value,
 * and sends clicks to its action object. Row classes differ mainly in how they hold what they
 * present: weakly, as owner, by reference count or by plain pointer, and that decides what must
 * outlive the row. Values are read anew at each call, so a row shows the present state and not
 * that of its creation.
 */
#include "engine/core/debug/DebugableObject.h"
#include "engine/core/services/ValueText.h"

#include "engine/core/data/VariantBuffer.h"

namespace orva
{

DebugableObjectBase::~DebugableObjectBase()
{
    // Weak references turn null here, in the base destructor, so they still resolve while the
    // destructors of derived classes run.
    masterReference.clear();
}

//==============================================================================
DebugableObjectBase* DebugableObject::debugableObjectOf (const juce::var& value)
{
    // A cast across the class hierarchy: it succeeds only for an object whose class derives from
    // both the reference-counted base and DebugableObjectBase. A value without an object gives
    // null. The result carries no ownership, so the value or another owner has to keep the object
    // alive.
    return dynamic_cast<DebugableObjectBase*> (value.getObject());
}

juce::String DebugableObject::getVarTypeText (const juce::var& value)
{
    if (value.isUndefined())
        return "undefined";

    // Tested ahead of isObject(), so that an array is named as such and never as a plain object.
    if (value.isArray())
        return "Array";

    if (value.isBool())
        return "bool";

    if (value.isInt() || value.isInt64())
        return "int";

    if (value.isObject())
    {
        if (auto* d = debugableObjectOf (value))
            return d->dataTypeText();

        return "Object";
    }

    if (value.isDouble())
        return "double";

    if (value.isString())
        return "String";

    if (value.isMethod())
        return "function";

    // A void value, such as the one returned for a missing property, matches none of the tests and
    // ends here.
    return "undefined";
}

juce::String DebugableObject::getVarValueText (const juce::var& value)
{
    // The order decides the text: a debuggable object speaks for itself before the array, buffer
    // and general cases are tried.
    if (auto* d = debugableObjectOf (value))
        return d->valueText();

    if (auto* array = value.getArray())
    {
        constexpr int maxShown = 4;
        juce::String text ("[");
        const int numShown = juce::jmin (maxShown, array->size());

        for (int i = 0; i < numShown; ++i)
        {
            const auto& element = array->getReference (i);

            // An element that is a debuggable object shows its name, not its value text, which
            // keeps the list short and doesn't descend into the object.
            if (auto* elementObject = dynamic_cast<DebugableObject*> (element.getObject()))
                text << elementObject->displayName();
            else
                text << scriptValueText (element);

            if (i != numShown - 1)
                text << ", ";
        }

        // Five elements a to e give "[a, b, c, d, (...)]", four give "[a, b, c, d]" and an empty
        // array gives "[]". The loop leaves out the comma after the last shown element, so the
        // ellipsis brings its own.
        text << (numShown == array->size() ? "]" : ", (...)]");
        return text;
    }

    if (auto* buffer = dynamic_cast<juce::VariantBuffer*> (value.getObject()))
        return buffer->toString();

    return scriptValueText (value);
}

//==============================================================================
DebugInformationBase::Ptr DebugInformationBase::getChildWithObject (const DebugableObjectBase* object) const
{
    for (int i = 0; i < getNumChildElements(); ++i)
        if (auto child = getChildElement (i))
            if (child->objectForReading() == object || child->objectForAction() == object)
                return child;

    return nullptr;
}

DebugInformationBase::Ptr DebugInformationBase::getChildWithValue (const juce::var& value) const
{
    // Objects are matched by identity. The pointer is non-null here, so a child without an object
    // can't match by comparing null with null.
    if (auto* d = DebugableObject::debugableObjectOf (value))
        return getChildWithObject (d);

    for (int i = 0; i < getNumChildElements(); ++i)
        if (auto child = getChildElement (i))
            if (auto* row = dynamic_cast<const DebugInformation*> (child.get()))
                if (row->variantValue() == value)
                    return child;

    return nullptr;
}

void DebugInformationBase::onDoubleClick()
{
    // Clicks use the action object while the texts below use the reading object, so a row class
    // can support one without the other.
    if (auto* o = objectForAction())
        o->onDoubleClick();
}

void DebugInformationBase::onRightClick()
{
    if (auto* o = objectForAction())
        o->onRightClick();
}

int DebugInformationBase::typeNumber() const
{
    // This and the following getters fetch the object once and test that pointer, because a weakly
    // held object may be gone. Each has its own default for that case.
    auto* o = objectForReading();
    return o != nullptr ? o->typeNumber() : 0;
}

juce::String DebugInformationBase::nameText() const
{
    auto* o = objectForReading();
    return o != nullptr ? o->displayName() : juce::String ("undefined");
}

juce::String DebugInformationBase::categoryText() const
{
    auto* o = objectForReading();
    return o != nullptr ? o->categoryText() : juce::String();
}

DebugableObjectBase::SourceLocation DebugInformationBase::sourceLocation() const
{
    auto* o = objectForReading();
    return o != nullptr ? o->sourceLocation() : DebugableObjectBase::SourceLocation();
}

juce::String DebugInformationBase::dataTypeText() const
{
    auto* o = objectForReading();
    return o != nullptr ? o->dataTypeText() : juce::String ("undefined");
}

juce::String DebugInformationBase::valueText() const
{
    auto* o = objectForReading();
    return o != nullptr ? o->valueText() : juce::String ("empty");
}

juce::AttributedString DebugInformationBase::descriptionText() const
{
    auto* o = objectForReading();
    return o != nullptr ? o->descriptionText() : juce::AttributedString();
}

//==============================================================================
ObjectDebugInformation::ObjectDebugInformation (DebugableObjectBase* o, int typeNumber)
    : type (typeNumber), object (o)
{
}

int ObjectDebugInformation::typeNumber() const
{
    // A type of 0 or more given by the creator wins; a negative one asks the object at each call.
    // A row made with 3 reports 3 whatever its object says, one made with -1 reports the object's
    // own number.
    if (type >= 0)
        return type;

    auto* o = objectForReading();
    return o != nullptr ? o->typeNumber() : 0;
}

juce::String ObjectDebugInformation::codeToInsert() const
{
    auto* o = object.get();
    return o != nullptr ? o->instanceId().toString() : juce::String();
}

// Takes ownership of the object, which must not be null: codeToInsert() uses it without a test.
// The -1 leaves the type number to the object. The base keeps a weak reference to the same object.
ManualDebugObject::Holder::Holder (DebugableObjectBase* ownedObject)
    : ObjectDebugInformation (ownedObject, -1), owned (ownedObject)
{
}

ManualDebugObject::Holder::~Holder()
{
    owned.reset();
    object = nullptr;
}

juce::String ManualDebugObject::Holder::codeToInsert() const
{
    return owned->instanceId().toString();
}

//==============================================================================
DebugableObjectInformation::DebugableObjectInformation (DebugableObjectBase* o, const juce::Identifier& i, int typeNumber,
                                                        const juce::String& namespaceText)
    : DebugInformation (typeNumber), object (o), id (i), namespaceId (namespaceText)
{
}

juce::String DebugableObjectInformation::nameText() const
{
    // Namespace "Ui" and object "draw" give "Ui.draw"; without a namespace the name stands alone.
    // codeToInsert() returns this text too, so a change here also changes what is inserted into
    // the editor.
    if (namespaceId.isNotEmpty())
        return namespaceId + "." + object->displayName();

    return object->displayName();
}

//==============================================================================
FixedVarPointerInformation::FixedVarPointerInformation (const juce::var* v, const juce::Identifier& i, const juce::String& namespaceText,
                                                        int typeNumber, DebugableObjectBase::SourceLocation l)
    : DebugInformation (typeNumber), value (v), id (i), namespaceId (namespaceText), location (std::move (l))
{
}

juce::String FixedVarPointerInformation::nameText() const
{
    if (namespaceId.isNotEmpty())
        return namespaceId + "." + id.toString();

    return id.toString();
}

//==============================================================================
DynamicDebugableObjectWrapper::DynamicDebugableObjectWrapper (juce::DynamicObject* o, const juce::Identifier& i)
    : id (i), name (i.toString()), object (o)
{
}

void DynamicDebugableObjectWrapper::collectFunctionNames (juce::Array<juce::Identifier>& names) const
{
    for (const auto& p : object->getProperties())
        if (p.value.isMethod())
            names.add (p.name);
}

void DynamicDebugableObjectWrapper::collectConstantNames (juce::Array<juce::Identifier>& names) const
{
    for (const auto& p : object->getProperties())
        if (! p.value.isMethod())
            names.add (p.name);
}

juce::var DynamicDebugableObjectWrapper::constantValue (int index) const
{
    const auto& properties = object->getProperties();

    if (juce::isPositiveAndBelow (index, properties.size()))
        return properties.getValueAt (index);

    return {};
}

//==============================================================================
DynamicObjectDebugInformation::DynamicObjectDebugInformation (juce::DynamicObject* o, const juce::Identifier& i, int typeNumber)
    : DebugInformation (typeNumber), object (o), id (i)
{
}

DynamicObjectDebugInformation::~DynamicObjectDebugInformation()
{
    object = nullptr;
    cachedWrapper.reset();
}

juce::var DynamicObjectDebugInformation::getPropertyValue() const
{
    // Looks the property up by name at each call, so a replaced value shows at once. The returned
    // copy holds its own reference to any object in it.
    return object != nullptr ? object->getProperty (id) : juce::var();
}

juce::String DynamicObjectDebugInformation::dataTypeText() const
{
    // "dangling" means that the row has no object at all; a property missing from an existing
    // object reads as "undefined".
    return object != nullptr ? DebugableObject::getVarTypeText (getPropertyValue()) : juce::String ("dangling");
}

juce::String DynamicObjectDebugInformation::valueText() const
{
    return object != nullptr ? DebugableObject::getVarValueText (getPropertyValue()) : juce::String();
}

juce::var DynamicObjectDebugInformation::variantValue() const
{
    return getPropertyValue();
}

DebugableObjectBase* DynamicObjectDebugInformation::objectForAction() const
{
    const auto v = getPropertyValue();

    if (auto* d = dynamic_cast<juce::DynamicObject*> (v.getObject()))
    {
        // The wrapper is made anew at each call because the property may hold another object by
        // now. It belongs to the row: the returned pointer is valid until the next call or the end
        // of the row, and must not be deleted or used to recognise the object later.
        cachedWrapper = std::make_unique<DynamicDebugableObjectWrapper> (d, id);
        return cachedWrapper.get();
    }

    return nullptr;
}

} // namespace orva
