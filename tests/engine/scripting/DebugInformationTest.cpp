/*
 * Checks how debug rows describe script values and objects: their name, value, type text, type
 * number and the object behind them. The rows are built over objects, variables, properties or
 * stored texts, and several tests change or delete what lies underneath to see what the row then
 * shows. Small test types supply an object with known texts, a row with its own value and a row
 * with children for the look-ups.
 */
#include "engine/core/debug/DebugableObject.h"

#include <gtest/gtest.h>

namespace orva
{
namespace
{

/** A named object with a value and a type number. */
struct TestObject : public DebugableObject, public juce::ReferenceCountedObject
{
    // The default type 7 differs from the 0 that a row reports once its object is gone, so the two
    // results can't be confused.
    explicit TestObject (juce::String n, int t = 7) : name (std::move (n)), type (t) {}

    // The expected type texts below are the instance name, such as "knob" or "x", and not this id.
    juce::Identifier objectTypeId() const override { return "TestObject"; }
    juce::Identifier instanceId() const override { return juce::Identifier (name); }
    juce::String valueText() const override { return "value of " + name; }
    int typeNumber() const override { return type; }

    juce::String name;
    int type;
};

// An empty list still gives an array, with no elements, rather than an undefined value; the "[]"
// case depends on that.
juce::var arrayOf (std::initializer_list<juce::var> values)
{
    juce::Array<juce::var> a;

    for (const auto& v : values)
        a.add (v);

    return juce::var (a);
}

TEST (DebugInformation, RowOfDeletedObjectShowsTheDefaults)
{
    // Owned by a unique_ptr without any counted reference, so reset() really deletes the object
    // while the row lives on.
    auto object = std::make_unique<TestObject> ("knob");
    ObjectDebugInformation row (object.get(), -1);

    EXPECT_EQ (row.nameText(), "knob");
    EXPECT_EQ (row.valueText(), "value of knob");
    EXPECT_EQ (row.dataTypeText(), "knob");
    EXPECT_EQ (row.typeNumber(), 7);
    EXPECT_EQ (row.codeToInsert(), "knob");

    object.reset();

    EXPECT_EQ (row.nameText(), "undefined");
    EXPECT_EQ (row.valueText(), "empty");
    EXPECT_EQ (row.dataTypeText(), "undefined");
    EXPECT_EQ (row.categoryText(), "");
    EXPECT_EQ (row.typeNumber(), 0);
    EXPECT_EQ (row.objectForAction(), nullptr);
}

TEST (DebugInformation, StoredTypeNumberWinsOverTheObjects)
{
    TestObject object ("a", 3);
    // Only -1 makes the row ask the object, which says 3. A stored 0 is a number like any other
    // and wins too.
    EXPECT_EQ (ObjectDebugInformation (&object, 5).typeNumber(), 5);
    EXPECT_EQ (ObjectDebugInformation (&object, 0).typeNumber(), 0);
    EXPECT_EQ (ObjectDebugInformation (&object, -1).typeNumber(), 3);
}

TEST (DebugInformation, TypeTextOfValues)
{
    juce::DynamicObject::Ptr plain (new juce::DynamicObject());
    juce::ReferenceCountedObjectPtr<TestObject> debuggable (new TestObject ("x"));

    // Integers of both widths read "int": 1 << 40 is 1099511627776, which needs the 64-bit kind. A
    // debuggable object gives its instance name, while a plain dynamic object is just "Object".
    const struct
    {
        juce::var value;
        const char* expected;
    } cases[] = {
        { juce::var::undefined(), "undefined" },
        { juce::var(), "undefined" },
        { arrayOf ({ 1, 2 }), "Array" },
        { true, "bool" },
        { 3, "int" },
        { (juce::int64) 1 << 40, "int" },
        { 2.5, "double" },
        { "text", "String" },
        { juce::var (plain.get()), "Object" },
        { juce::var (debuggable.get()), "x" },
        { juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) { return juce::var(); })), "function" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DebugableObject::getVarTypeText (c.value), c.expected) << c.value.toString();
}

TEST (DebugInformation, ValueTextOfArraysShowsFourElements)
{
    juce::ReferenceCountedObjectPtr<TestObject> debuggable (new TestObject ("obj"));

    // Four elements are shown in full and only a fifth brings the "(...)" mark. Strings appear
    // without quotes. The same object shows its name inside an array but its value text when it
    // stands alone.
    const struct
    {
        juce::var value;
        const char* expected;
    } cases[] = {
        { arrayOf ({}), "[]" },
        { arrayOf ({ 1, 2, 3, 4 }), "[1, 2, 3, 4]" },
        { arrayOf ({ 1, 2, 3, 4, 5 }), "[1, 2, 3, 4, (...)]" },
        { arrayOf ({ "a", juce::var (debuggable.get()) }), "[a, obj]" },
        { juce::var (debuggable.get()), "value of obj" },
        { 1.5, "1.5" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DebugableObject::getVarValueText (c.value), c.expected);
}

TEST (DebugInformation, FixedVarPointerNamesWithAndWithoutNamespace)
{
    // Both rows keep a pointer to this variable, so it is declared before them and outlives them.
    juce::var value (42);
    FixedVarPointerInformation bare (&value, "x", {}, 2, { juce::File(), 17 });
    FixedVarPointerInformation inNamespace (&value, "x", "Ns", 0, {});

    EXPECT_EQ (bare.nameText(), "x");
    EXPECT_EQ (bare.codeToInsert(), "x");
    EXPECT_EQ (bare.sourceLocation().charNumber, 17);
    EXPECT_EQ (bare.typeNumber(), 2);
    EXPECT_EQ (inNamespace.nameText(), "Ns.x");
    EXPECT_EQ (inNamespace.dataTypeText(), "int");
    EXPECT_EQ (inNamespace.typeText(), "int");

    // The rows read through the pointer, so a new value shows at once, even when its type changes
    // from int to string.
    value = "changed";
    EXPECT_EQ (bare.valueText(), "changed");
    EXPECT_EQ (bare.variantValue(), juce::var ("changed"));
    EXPECT_EQ (bare.objectForAction(), nullptr);
}

TEST (DebugInformation, DynamicObjectRowReadsThePropertyAndIsDanglingWithoutObject)
{
    juce::DynamicObject::Ptr globals (new juce::DynamicObject());
    globals->setProperty ("speed", 2.5);

    DynamicObjectDebugInformation row (globals.get(), "speed", 4);
    EXPECT_EQ (row.nameText(), "speed");
    EXPECT_EQ (row.dataTypeText(), "double");
    EXPECT_EQ (row.valueText(), "2.5");
    EXPECT_EQ (row.typeNumber(), 4);

    // An object without the property gives "undefined", whereas a row without any object gives
    // "dangling"; the variant is void in both cases.
    DynamicObjectDebugInformation missing (globals.get(), "nothing", 4);
    EXPECT_EQ (missing.dataTypeText(), "undefined");
    EXPECT_TRUE (missing.variantValue().isVoid());

    DynamicObjectDebugInformation dangling (nullptr, "speed", 4);
    EXPECT_EQ (dangling.dataTypeText(), "dangling");
    EXPECT_EQ (dangling.valueText(), "");
    EXPECT_TRUE (dangling.variantValue().isVoid());
}

TEST (DebugInformation, SecondWrapperOfADynamicObjectRowReplacesTheFirst)
{
    juce::DynamicObject::Ptr root (new juce::DynamicObject());
    juce::DynamicObject::Ptr inner (new juce::DynamicObject());
    // The order of these three matters for the index checks below: a is at 0, the method f at 1
    // and b at 2.
    inner->setProperty ("a", 1);
    inner->setMethod ("f", [] (const juce::var::NativeFunctionArgs&) { return juce::var(); });
    inner->setProperty ("b", "two");
    root->setProperty ("data", juce::var (inner.get()));
    root->setProperty ("number", 1);

    DynamicObjectDebugInformation row (root.get(), "data", 1);
    // A weak reference watches the wrapper without keeping it alive, so its deletion can be seen
    // further down.
    juce::WeakReference<DebugableObjectBase> first (row.objectForAction());
    ASSERT_NE (first.get(), nullptr);
    EXPECT_EQ (first->objectTypeId(), juce::Identifier ("data"));
    EXPECT_EQ (first->valueText(), "data");

    juce::Array<juce::Identifier> functions, constants;
    first->collectFunctionNames (functions);
    first->collectConstantNames (constants);
    EXPECT_EQ (functions, juce::Array<juce::Identifier> { "f" });
    EXPECT_EQ (constants, (juce::Array<juce::Identifier> { "a", "b" }));
    // The index counts all properties, methods included, and not the places in the list of
    // constant names. So b is at 2, although it is the second constant, and 3 is past the end.
    EXPECT_EQ (first->constantValue (2), juce::var ("two"));
    EXPECT_TRUE (first->constantValue (3).isVoid());

    // Asking again makes a new wrapper and deletes the earlier one, so a pointer from
    // objectForAction() must not be kept across a second call on the same row.
    auto* second = row.objectForAction();
    EXPECT_NE (second, nullptr);
    EXPECT_EQ (first.get(), nullptr);

    // A property that holds a number has no object to wrap, so the result is null.
    EXPECT_EQ (DynamicObjectDebugInformation (root.get(), "number", 1).objectForAction(), nullptr);
}

TEST (DebugInformation, ManualHolderOwnsItsObject)
{
    // The holder takes over this raw pointer and deletes the object at the end of the inner scope,
    // so the test must not delete it itself.
    auto* object = new TestObject ("event", 2);
    juce::WeakReference<DebugableObjectBase> watch (object);

    {
        ManualDebugObject::Holder holder (object);
        EXPECT_EQ (holder.typeNumber(), 2);
        EXPECT_EQ (holder.codeToInsert(), "event");
        EXPECT_EQ (holder.objectForAction(), object);
    }

    EXPECT_EQ (watch.get(), nullptr);
}

TEST (DebugInformation, SettableRowReturnsItsStoredTexts)
{
    SettableDebugInfo row;
    EXPECT_EQ (row.typeNumber(), 0);
    EXPECT_EQ (row.nameText(), "");

    row.type = 2;
    row.name = "event.x";
    row.code = "event.x";
    row.dataType = "int";
    row.category = "c";
    EXPECT_EQ (row.typeNumber(), 2);
    EXPECT_EQ (row.nameText(), "event.x");
    EXPECT_EQ (row.codeToInsert(), "event.x");
    EXPECT_EQ (row.dataTypeText(), "int");
    EXPECT_EQ (row.categoryText(), "c");
    EXPECT_EQ (row.sourceLocation().file, juce::File());
}

/** A value row holding its own value. */
struct ValueRow : public DebugInformation
{
    explicit ValueRow (juce::var v) : DebugInformation (0), value (std::move (v)) {}
    juce::var variantValue() const override { return value; }
    juce::String codeToInsert() const override { return {}; }
    juce::var value;
};

/** A row with the given children. */
struct ParentRow : public SettableDebugInfo
{
    int getNumChildElements() const override { return children.size(); }
    // A negative index or one past the end gives null.
    Ptr getChildElement (int index) const override { return juce::isPositiveAndBelow (index, children.size()) ? children[index] : nullptr; }
    juce::Array<Ptr> children;
};

TEST (DebugInformation, ChildLookUpByObjectAndByValue)
{
    juce::ReferenceCountedObjectPtr<TestObject> knob (new TestObject ("knob")), other (new TestObject ("other"));
    ParentRow parent;
    // The value 5 is added twice, as children 0 and 3, to show that the look-up returns the first
    // match.
    parent.children.add (std::make_shared<ValueRow> (5));
    parent.children.add (std::make_shared<ObjectDebugInformation> (knob.get(), -1));
    parent.children.add (std::make_shared<ValueRow> ("text"));
    parent.children.add (std::make_shared<ValueRow> (5));

    EXPECT_EQ (parent.getChildWithObject (knob.get()), parent.children[1]);
    EXPECT_EQ (parent.getChildWithObject (other.get()), nullptr);

    // A value that holds a debuggable object is looked up by the object.
    EXPECT_EQ (parent.getChildWithValue (juce::var (knob.get())), parent.children[1]);
    EXPECT_EQ (parent.getChildWithValue (5), parent.children[0]);
    EXPECT_EQ (parent.getChildWithValue ("text"), parent.children[2]);
    EXPECT_EQ (parent.getChildWithValue (6), nullptr);
}

} // namespace
} // namespace orva
