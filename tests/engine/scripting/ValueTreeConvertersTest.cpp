/*
 * Converts value trees to script objects and back and compares the results with what went in. A
 * script object here is a juce::var holding a juce::DynamicObject, and an array is a var holding a
 * juce::Array. The parse, newObject and makeArray helpers build the inputs, and each test passes
 * them to the free functions of ValueTreeConverters. The tests share no state, but vars and trees
 * are handles to shared data, so a change through one handle shows in the others. Objects made to
 * contain themselves must be emptied at the end, because reference counting alone never frees a
 * cycle.
 */
#include "engine/scripting/interpreter/ValueTreeConverters.h"

#include <gtest/gtest.h>

namespace orva
{
namespace
{

using namespace ValueTreeConverters;

juce::var newObject() { return juce::var (new juce::DynamicObject()); }

// Properties read from XML arrive as strings, so a="1" must later be compared with juce::var
// ("1"), not with the number. The check is an EXPECT because a fatal ASSERT can't be used in a
// function that returns a value.
juce::ValueTree parse (const char* xml)
{
    auto tree = juce::ValueTree::fromXml (xml);
    EXPECT_TRUE (tree.isValid()) << xml;
    return tree;
}

// Elements can be of mixed kinds, and since the result is itself a var, calls can be nested to
// build arrays inside arrays.
juce::var makeArray (std::initializer_list<juce::var> values)
{
    juce::Array<juce::var> a;

    for (const auto& v : values)
        a.add (v);

    return a;
}

TEST (ValueTreeConverters, TreeToObjectToTreeRoundTrips)
{
    std::vector<juce::ValueTree> trees {
        parse ("<Root/>"),
        parse ("<Root a=\"1\" b=\"text\"/>"),
        parse ("<Root x=\"1\"><Child y=\"2\"><Grand z=\"3\"/></Child><Other w=\"q\"/></Root>"),
        parse ("<Root><Empty/></Root>"),
    };

    // Every kind of value a property can hold.
    juce::ValueTree kinds ("Kinds");
    kinds.setProperty ("int", 42, nullptr);
    // The cast binds before the shift, so the shift is done in 64 bits. The result, 1099511627776,
    // doesn't fit an int, so the property must stay an int64.
    kinds.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    kinds.setProperty ("double", 0.25, nullptr);
    kinds.setProperty ("boolTrue", true, nullptr);
    kinds.setProperty ("boolFalse", false, nullptr);
    // The two bytes c3 a9 are one UTF-8 character. CharPointer_UTF8 says so explicitly, as juce
    // expects plain ASCII from an ordinary char literal.
    kinds.setProperty ("string", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")), nullptr);
    kinds.setProperty ("emptyString", "", nullptr);
    kinds.setProperty ("binary", juce::MemoryBlock ("\x01\x02\x03", 3), nullptr);
    kinds.setProperty ("array", makeArray ({ 1, "two", makeArray ({ 3.5, false }) }), nullptr);
    kinds.setProperty ("emptyArray", makeArray ({}), nullptr);
    trees.push_back (kinds);

    juce::ValueTree nestedWithArrays ("Preset");
    nestedWithArrays.setProperty ("Tags", makeArray ({ "soft", "warm" }), nullptr);
    juce::ValueTree section ("Section");
    section.setProperty ("Values", makeArray ({ 0, 1, 2 }), nullptr);
    juce::ValueTree deeper ("Deeper");
    deeper.setProperty ("Level", 3, nullptr);
    section.addChild (deeper, -1, nullptr);
    nestedWithArrays.addChild (section, -1, nullptr);
    trees.push_back (nestedWithArrays);

    for (const auto& original : trees)
    {
        // An object has its properties but the caller supplies the type of the root for the way
        // back, hence original.getType().
        const auto object = convertValueTreeToDynamicObject (original);
        const auto copy = convertDynamicObjectToValueTree (object, original.getType());

        EXPECT_TRUE (copy.isEquivalentTo (original)) << original.toXmlString() << "\n--- came back as:\n" << copy.toXmlString();

        // The equivalence check above compares values loosely: juce treats an int 1 and a string
        // "1" as equal. This loop therefore also compares the kind of each root property, so that
        // a number returning as text is noticed.
        for (int i = 0; i < original.getNumProperties(); ++i)
        {
            const auto name = original.getPropertyName (i);
            const auto& a = original[name];
            const auto& b = copy[name];
            // Each kind has its own power of two, so the sum identifies it: an int gives 1, an
            // int64 gives 2 and a string gives 16. If 42 came back as a double, the check would
            // compare 1 with 4.
            EXPECT_EQ (a.isInt() + 2 * a.isInt64() + 4 * a.isDouble() + 8 * a.isBool() + 16 * a.isString() + 32 * a.isArray() + 64 * a.isBinaryData(),
                       b.isInt() + 2 * b.isInt64() + 4 * b.isDouble() + 8 * b.isBool() + 16 * b.isString() + 32 * b.isArray() + 64 * b.isBinaryData())
                << name.toString();
        }
    }
}

// Scalars become properties of the target tree, while a nested object becomes a child whose type
// is the name of the property that held it.
TEST (ValueTreeConverters, ObjectIntoTree)
{
    auto object = newObject();
    auto nested = newObject();
    nested.getDynamicObject()->setProperty ("inner", 7);
    object.getDynamicObject()->setProperty ("number", 1.5);
    object.getDynamicObject()->setProperty ("text", "hello");
    object.getDynamicObject()->setProperty ("nested", nested);

    juce::ValueTree tree ("T");
    copyObjectIntoTree (tree, object);
    // The two are "number" and "text"; "nested" is counted among the children instead.
    EXPECT_EQ (tree.getNumProperties(), 2);
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ (tree.getChild (0).getType(), juce::Identifier ("nested"));
    EXPECT_EQ (tree.getChild (0)["inner"], juce::var (7));

    // Other kinds of objects give an empty child; a value without an object changes nothing.
    struct Handle : public juce::ReferenceCountedObject {};
    // Handle is reference counted but no DynamicObject, so a var holding it is an object without
    // any properties to read.
    juce::ReferenceCountedObjectPtr<Handle> plain (new Handle());
    auto withPlain = newObject();
    withPlain.getDynamicObject()->setProperty ("handle", juce::var (plain.get()));
    juce::ValueTree other ("T");
    copyObjectIntoTree (other, withPlain);
    ASSERT_EQ (other.getNumChildren(), 1);
    // Neither count can be negative, so a sum of 0 means the child has no properties and no
    // children.
    EXPECT_EQ (other.getChild (0).getNumProperties() + other.getChild (0).getNumChildren(), 0);

    // The tree still has the child from the copy before; a count of 1 shows that the number
    // neither added a child nor removed that one.
    copyObjectIntoTree (other, juce::var (5));
    EXPECT_EQ (other.getNumChildren(), 1);
}

TEST (ValueTreeConverters, LaterChildOfTheSameTypeWins)
{
    // An object holds one value per name, so two children of type C compete for the property "C".
    // They are copied in order and the second replaces the first, giving v = "2", a string because
    // it came from XML.
    auto object = newObject();
    copyTreeIntoObject (object, parse ("<R><C v=\"1\"/><C v=\"2\"/></R>"));
    EXPECT_EQ (object["C"]["v"], juce::var ("2"));

    juce::ValueTree unchanged ("R");
    copyTreeIntoObject (juce::var (3), parse ("<R a=\"1\"/>"));
    EXPECT_EQ (unchanged.getNumProperties(), 0);
}

// Turns a script's array of component objects into a ContentProperties tree. The "childComponents"
// array of an object becomes child trees, and its other values become properties.
TEST (ValueTreeConverters, ComponentList)
{
    auto first = newObject();
    auto second = newObject();
    auto grandChild = newObject();
    first.getDynamicObject()->setProperty ("id", "Knob");
    first.getDynamicObject()->setProperty ("x", 10);
    // The array holds a reference to grandChild, not a snapshot, so the id set on the next line is
    // still seen by the conversion.
    first.getDynamicObject()->setProperty ("childComponents", makeArray ({ grandChild }));
    grandChild.getDynamicObject()->setProperty ("id", "Inner");
    second.getDynamicObject()->setProperty ("id", "Button");
    // A "childComponents" that is no array is ignored: the button is still converted, but without
    // children.
    second.getDynamicObject()->setProperty ("childComponents", 5);

    // The 3 in the middle is no object and is skipped, so three entries give two components, and
    // the button has index 1.
    const auto tree = componentListToTree (makeArray ({ first, 3, second }));
    EXPECT_EQ (tree.getType(), juce::Identifier ("ContentProperties"));
    ASSERT_EQ (tree.getNumChildren(), 2);

    const auto knob = tree.getChild (0);
    EXPECT_EQ (knob.getType(), juce::Identifier ("Component"));
    EXPECT_EQ (knob["id"], juce::var ("Knob"));
    EXPECT_EQ (knob["x"], juce::var (10));
    // The list must not also stay behind as a property, or the children would be stored twice.
    EXPECT_FALSE (knob.hasProperty ("childComponents"));
    ASSERT_EQ (knob.getNumChildren(), 1);
    EXPECT_EQ (knob.getChild (0)["id"], juce::var ("Inner"));

    EXPECT_EQ (tree.getChild (1)["id"], juce::var ("Button"));
    EXPECT_EQ (tree.getChild (1).getNumChildren(), 0);

    // Without an array there is no list to convert, and the result is an invalid tree rather than
    // an empty ContentProperties.
    EXPECT_FALSE (componentListToTree (juce::var (1)).isValid());
}

// Covers the two flat copies, one in each direction, neither of which descends into children.
TEST (ValueTreeConverters, ScalarAndPropertyCopies)
{
    auto object = newObject();
    auto nested = newObject();
    object.getDynamicObject()->setProperty ("a", 1);
    object.getDynamicObject()->setProperty ("list", makeArray ({ 1 }));
    object.getDynamicObject()->setProperty ("obj", nested);

    juce::ValueTree tree ("T");
    // Unlike copyObjectIntoTree, this makes no child for an object: the array is left out and the
    // object stays as a property value.
    copyScalarPropertiesToTree (tree, object);
    EXPECT_EQ (tree["a"], juce::var (1));
    EXPECT_FALSE (tree.hasProperty ("list"));
    // Comparing the pointers shows that the tree refers to the same object, not to a copy of it.
    EXPECT_EQ (tree["obj"].getDynamicObject(), nested.getDynamicObject());
    EXPECT_EQ (tree.getNumChildren(), 0);

    auto target = newObject();
    copyTreePropertiesToObject (parse ("<T p=\"1\" q=\"x\"><C/></T>"), target);
    // The two are p and q; the child C leaves no trace in the object.
    EXPECT_EQ (target.getDynamicObject()->getProperties().size(), 2);
    EXPECT_EQ (target["q"], juce::var ("x"));
}

TEST (ValueTreeConverters, CyclicObjectsEnd)
{
    // An object that holds itself, directly and through another object.
    auto a = newObject();
    auto b = newObject();
    a.getDynamicObject()->setProperty ("name", "a");
    a.getDynamicObject()->setProperty ("self", a);
    a.getDynamicObject()->setProperty ("b", b);
    b.getDynamicObject()->setProperty ("back", a);

    // Traced from a: "name" becomes a property, and "self" leads back to a, so it ends as an empty
    // child. "b" is converted, and its own "back" leads to a again and ends there. Children follow
    // the order in which the properties were set.
    juce::ValueTree tree ("A");
    copyObjectIntoTree (tree, a);
    EXPECT_EQ (tree["name"], juce::var ("a"));
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree.getChild (0).getNumChildren() + tree.getChild (0).getNumProperties(), 0);
    ASSERT_EQ (tree.getChild (1).getNumChildren(), 1);
    EXPECT_EQ (tree.getChild (1).getChild (0).getNumChildren(), 0);

    // A shared object that is no cycle converts at each place.
    auto shared = newObject();
    shared.getDynamicObject()->setProperty ("v", 1);
    auto holder = newObject();
    holder.getDynamicObject()->setProperty ("one", shared);
    holder.getDynamicObject()->setProperty ("two", shared);
    juce::ValueTree twice ("H");
    copyObjectIntoTree (twice, holder);
    // The object must be left out only while it is being converted further up the same path. If it
    // were remembered for the whole copy, the second place would come out empty and v would be
    // missing here.
    EXPECT_EQ (twice.getChild (1)["v"], juce::var (1));

    // A component that lists itself among its children.
    auto component = newObject();
    component.getDynamicObject()->setProperty ("id", "Loop");
    component.getDynamicObject()->setProperty ("childComponents", makeArray ({ component }));
    const auto list = componentListToTree (makeArray ({ component }));
    ASSERT_EQ (list.getNumChildren(), 1);
    // The repeated component is left out altogether here, whereas copyObjectIntoTree keeps an
    // empty child in its place.
    EXPECT_EQ (list.getChild (0).getNumChildren(), 0);

    // Break the cycles so the objects can be freed.
    a.getDynamicObject()->clear();
    b.getDynamicObject()->clear();
    component.getDynamicObject()->clear();
}

} // namespace
} // namespace orva
