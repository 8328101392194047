#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace orva
{

/** Mix-in of everything that a script can name and that the watch table, the
    autocomplete popup and the hover texts show: its names, value, type,
    description, members and where it was defined.

    Weak references to it report the object as gone once it is destroyed.
    The model takes no lock; the values belong to the script engine.

    @see DebugInformationBase, ApiProviderBase
*/
class DebugableObjectBase
{
public:
    /** A file (none: no location) and a character position in it. */
    struct SourceLocation
    {
        juce::File file;
        int charNumber = 0;
    };

    virtual ~DebugableObjectBase();

    virtual juce::Identifier objectTypeId() const = 0;
    virtual juce::String valueText() const { return {}; }
    virtual juce::String displayName() const { return instanceId().toString(); }
    virtual juce::String dataTypeText() const { return displayName(); }
    virtual juce::AttributedString descriptionText() const { return {}; }
    virtual juce::String categoryText() const { return {}; }
    virtual bool isHiddenFromLookup() const noexcept { return false; }
    virtual int typeNumber() const { return 0; }
    virtual juce::Identifier instanceId() const { return objectTypeId(); }

    /** A new row for the member of that name, owned by the caller; null when there is none. */
    virtual class DebugInformationBase* memberInfo (const juce::Identifier& memberName) { juce::ignoreUnused (memberName); return nullptr; }

    virtual void collectFunctionNames (juce::Array<juce::Identifier>& names) const { juce::ignoreUnused (names); }
    virtual void collectConstantNames (juce::Array<juce::Identifier>& names) const { juce::ignoreUnused (names); }
    virtual juce::var constantValue (int index) const { juce::ignoreUnused (index); return {}; }

    /** The watch table's clicks on the object's row. Nothing by default.
        Message thread. */
    virtual void onDoubleClick() {}
    virtual void onRightClick() {}

    virtual SourceLocation sourceLocation() const { return {}; }

    JUCE_DECLARE_WEAK_REFERENCEABLE (DebugableObjectBase)
};

/** A debuggable object with the value-text helpers of the watch table. */
class DebugableObject : public DebugableObjectBase
{
public:
    /** "undefined", "Array", "bool", "int", the object's data type (or "Object"),
        "double", "String", "function"; "undefined" for anything else. */
    static juce::String getVarTypeText (const juce::var& value);

    /** A debuggable object's value text, the bracketed list of an array (four
        elements at most), a buffer's summary or the value as text. */
    static juce::String getVarValueText (const juce::var& value);

    /** The debuggable object a value holds, or null. */
    static DebugableObjectBase* debugableObjectOf (const juce::var& value);
};

//==============================================================================
/** One row of a watch table or autocomplete list. Rows that present an object
    ask it for their texts through objectForReading. */
class DebugInformationBase
{
public:
    /** Rows are shared: a reader keeps the row it holds while its list is rebuilt. */
    using Ptr = std::shared_ptr<DebugInformationBase>;

    virtual ~DebugInformationBase() = default;

    virtual void onDoubleClick();
    virtual void onRightClick();

    virtual int typeNumber() const;
    virtual juce::String nameText() const;
    virtual juce::String categoryText() const;
    virtual DebugableObjectBase::SourceLocation sourceLocation() const;
    virtual juce::String typeText() const { return "unknown"; }
    virtual juce::String dataTypeText() const;
    virtual juce::String valueText() const;
    virtual juce::String codeToInsert() const = 0;
    virtual juce::AttributedString descriptionText() const;

    /** The object the texts come from, or null. */
    virtual DebugableObjectBase* objectForReading() const { return nullptr; }

    /** The object that clicks and name lookups act on, or null. */
    virtual DebugableObjectBase* objectForAction() const { return nullptr; }

    /** Rows below this one (the members of an object, say); none by default. */
    virtual int getNumChildElements() const { return 0; }
    virtual Ptr getChildElement (int index) const { juce::ignoreUnused (index); return nullptr; }

    /** The first child row whose object is the given one, or null. */
    Ptr getChildWithObject (const DebugableObjectBase* object) const;

    /** For a value that holds a debuggable object, the child row of that
        object; otherwise the first child value row whose value equals it, or null. */
    Ptr getChildWithValue (const juce::var& value) const;
};

/** A row that stands for one script value. */
class DebugInformation : public DebugInformationBase
{
public:
    explicit DebugInformation (int typeNumber) : type (typeNumber) {}

    int typeNumber() const override { return type; }
    juce::String typeText() const override { return DebugableObject::getVarTypeText (variantValue()); }

    virtual juce::var variantValue() const = 0;

protected:
    const int type;
};

/** Presents a debuggable object through a weak reference; once the object is
    gone it shows the defaults ("undefined", "empty"). */
class ObjectDebugInformation : public DebugInformationBase
{
public:
    ObjectDebugInformation (DebugableObjectBase* object, int typeNumber);

    int typeNumber() const override;
    DebugableObjectBase* objectForReading() const override { return object.get(); }
    DebugableObjectBase* objectForAction() const override { return object.get(); }
    juce::String codeToInsert() const override;

protected:
    const int type;
    juce::WeakReference<DebugableObjectBase> object;
};

/** Owns a hand-written debuggable object (the "g" and "event" objects of panel
    callbacks) and presents it. */
struct ManualDebugObject
{
    class Holder : public ObjectDebugInformation
    {
    public:
        explicit Holder (DebugableObjectBase* ownedObject);
        ~Holder() override;

        DebugableObjectBase* objectForReading() const override { return owned.get(); }
        DebugableObjectBase* objectForAction() const override { return owned.get(); }
        juce::String codeToInsert() const override;

    private:
        std::unique_ptr<DebugableObjectBase> owned;
    };
};

/** A row whose texts are all stored. */
class SettableDebugInfo : public DebugInformationBase
{
public:
    int typeNumber() const override { return type; }
    juce::String nameText() const override { return name; }
    juce::String dataTypeText() const override { return dataType; }
    juce::String typeText() const override { return typeName; }
    juce::String valueText() const override { return value; }
    juce::String codeToInsert() const override { return code; }
    juce::String categoryText() const override { return category; }
    juce::AttributedString descriptionText() const override { return description; }
    DebugableObjectBase::SourceLocation sourceLocation() const override { return {}; }

    int type = 0;
    juce::String name, dataType, typeName, value, code, category;
    juce::AttributedString description;
};

/** Presents a debuggable object that the creator keeps alive longer than the
    row (inline functions, callbacks, API classes, namespaces). */
class DebugableObjectInformation : public DebugInformation
{
public:
    DebugableObjectInformation (DebugableObjectBase* object, const juce::Identifier& id, int typeNumber,
                                const juce::String& namespaceText = {});

    juce::String nameText() const override;
    juce::String dataTypeText() const override { return object->dataTypeText(); }
    juce::String valueText() const override { return object->valueText(); }
    juce::String codeToInsert() const override { return nameText(); }
    DebugableObjectBase* objectForAction() const override { return object; }
    juce::var variantValue() const override { return {}; }

private:
    DebugableObjectBase* object;
    juce::Identifier id;
    juce::String namespaceId;
};

/** Presents a value stored elsewhere (a register slot, a constant). */
class FixedVarPointerInformation : public DebugInformation
{
public:
    FixedVarPointerInformation (const juce::var* value, const juce::Identifier& id, const juce::String& namespaceText,
                                int typeNumber, DebugableObjectBase::SourceLocation location);

    juce::String nameText() const override;
    DebugableObjectBase::SourceLocation sourceLocation() const override { return location; }
    juce::String dataTypeText() const override { return DebugableObject::getVarTypeText (*value); }
    juce::String valueText() const override { return DebugableObject::getVarValueText (*value); }
    juce::String codeToInsert() const override { return nameText(); }
    juce::AttributedString descriptionText() const override { return {}; }
    DebugableObjectBase* objectForAction() const override { return DebugableObject::debugableObjectOf (*value); }
    juce::var variantValue() const override { return *value; }

private:
    const juce::var* value;
    juce::Identifier id;
    juce::String namespaceId;
    DebugableObjectBase::SourceLocation location;
};

/** Makes a dynamic object debuggable: its methods list as functions, its other
    properties as constants. */
class DynamicDebugableObjectWrapper : public DebugableObjectBase
{
public:
    DynamicDebugableObjectWrapper (juce::DynamicObject* object, const juce::Identifier& id);

    juce::Identifier objectTypeId() const override { return id; }
    juce::Identifier instanceId() const override { return id; }
    juce::String valueText() const override { return name; }

    void collectFunctionNames (juce::Array<juce::Identifier>& names) const override;
    void collectConstantNames (juce::Array<juce::Identifier>& names) const override;
    juce::var constantValue (int index) const override;

private:
    juce::Identifier id;
    juce::String name;
    juce::DynamicObject::Ptr object;
};

/** Presents a property of a dynamic object (a root variable, a global). */
class DynamicObjectDebugInformation : public DebugInformation
{
public:
    DynamicObjectDebugInformation (juce::DynamicObject* object, const juce::Identifier& id, int typeNumber);
    ~DynamicObjectDebugInformation() override;

    juce::String nameText() const override { return id.toString(); }
    juce::String codeToInsert() const override { return id.toString(); }
    juce::String dataTypeText() const override;
    juce::String valueText() const override;
    juce::AttributedString descriptionText() const override { return {}; }
    DebugableObjectBase* objectForAction() const override;
    juce::var variantValue() const override;

private:
    juce::var getPropertyValue() const;

    juce::DynamicObject::Ptr object;
    juce::Identifier id;
    mutable std::unique_ptr<DynamicDebugableObjectWrapper> cachedWrapper;
};

} // namespace orva
