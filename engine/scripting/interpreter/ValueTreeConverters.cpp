/*
 * Converts between value trees and dynamic objects by walking both recursively. The public
 * functions at the end delegate to the detail functions, which do the recursion, and the two
 * convert functions create an empty target and let the matching copy function fill it. Conversions
 * that recurse through objects carry a Path of the objects being entered, since script objects can
 * refer back to themselves; a tree cannot contain itself, so the way from tree to object needs
 * none. A value without a dynamic object leaves the target as it was.
 */
#include "engine/scripting/interpreter/ValueTreeConverters.h"

namespace orva
{

namespace value_tree_converters_detail
{
juce::DynamicObject* asDynamicObject (const juce::var& v)
{
    // getObject() gives null for a value that holds no object, and the cast passes null on, so
    // callers have a single null test for both cases.
    return dynamic_cast<juce::DynamicObject*> (v.getObject());
}

/** The objects entered on the current path of a conversion. */
using Path = juce::Array<const juce::ReferenceCountedObject*>;

/** Enters an object for the lifetime of the guard; false when it is on the path already. */
struct PathEntry
{
    // The lookup comes before the add, so an object is found only when a caller further up the
    // recursion has entered it.
    PathEntry (Path& p, const juce::ReferenceCountedObject* o) : path (p), entered (! p.contains (o))
    {
        if (entered)
            path.add (o);
    }

    ~PathEntry()
    {
        // Guards end in reverse order of their making, so the last element is this guard's own. A
        // guard that added nothing must not remove, or it would take away the entry of a caller.
        // As entries leave again, an object reachable through two siblings is converted in full
        // both times.
        if (entered)
            path.removeLast();
    }

    Path& path;
    const bool entered;
};

void copyObjectIntoTree (juce::ValueTree& tree, const juce::var& value, Path& path)
{
    auto* object = asDynamicObject (value);

    if (object == nullptr)
        return;

    PathEntry entry (path, object);

    // With a.self = a, the first call enters a, and the call for "self" finds it on the path and
    // returns, which leaves an empty child named "self".
    if (! entry.entered)
        return;

    for (const auto& p : object->getProperties())
    {
        // Arrays stay values: a child could not hold their elements.
        if (p.value.isObject() && ! p.value.isArray())
        {
            juce::ValueTree child (p.name);
            // The child is filled before it is attached, so listeners of the tree get one
            // notification for a finished child.
            copyObjectIntoTree (child, p.value, path);
            tree.addChild (child, -1, nullptr);
        }
        else
        {
            tree.setProperty (p.name, p.value, nullptr);
        }
    }
}

void copyTreeIntoObject (const juce::var& value, const juce::ValueTree& tree)
{
    auto* object = asDynamicObject (value);

    if (object == nullptr)
        return;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        object->setProperty (name, tree.getProperty (name));
    }

    // Children come after the properties, so a child whose type equals a property name wins: a
    // property "size" of 3 and a child of type "size" leave the nested object under "size".
    for (const auto& child : tree)
    {
        juce::var childObject (new juce::DynamicObject());
        copyTreeIntoObject (childObject, child);
        object->setProperty (child.getType(), childObject);
    }
}

juce::ValueTree componentListToTree (const juce::var& value, Path& path)
{
    static const juce::Identifier contentProperties ("ContentProperties"), component ("Component"), childComponents ("childComponents");

    // Arrays may nest: an object, the number 5 and an array of one object give a list with a
    // "Component" and an inner "ContentProperties"; the 5 gives an invalid tree and is left out.
    if (auto* array = value.getArray())
    {
        juce::ValueTree list (contentProperties);

        for (const auto& element : *array)
        {
            auto child = componentListToTree (element, path);

            if (child.isValid())
                list.addChild (child, -1, nullptr);
        }

        return list;
    }

    if (auto* object = asDynamicObject (value))
    {
        PathEntry entry (path, object);

        // The object is its own ancestor here; the invalid tree makes the caller's isValid() test
        // drop it.
        if (! entry.entered)
            return {};

        juce::ValueTree tree (component);
        // "childComponents" is skipped by this copy when it is an array and becomes child trees
        // below. When it holds something else it stays a plain property and adds no children.
        ValueTreeConverters::copyScalarPropertiesToTree (tree, value);

        if (auto* children = object->getProperty (childComponents).getArray())
        {
            for (const auto& element : *children)
            {
                auto child = componentListToTree (element, path);

                if (child.isValid())
                    tree.addChild (child, -1, nullptr);
            }
        }

        return tree;
    }

    return {};
}
} // namespace value_tree_converters_detail

void ValueTreeConverters::copyObjectIntoTree (juce::ValueTree& tree, const juce::var& object)
{
    value_tree_converters_detail::Path path;
    value_tree_converters_detail::copyObjectIntoTree (tree, object, path);
}

void ValueTreeConverters::copyTreeIntoObject (const juce::var& object, const juce::ValueTree& tree)
{
    value_tree_converters_detail::copyTreeIntoObject (object, tree);
}

juce::ValueTree ValueTreeConverters::componentListToTree (const juce::var& value)
{
    value_tree_converters_detail::Path path;
    return value_tree_converters_detail::componentListToTree (value, path);
}

void ValueTreeConverters::copyTreePropertiesToObject (const juce::ValueTree& tree, const juce::var& value)
{
    if (auto* object = value_tree_converters_detail::asDynamicObject (value))
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            object->setProperty (name, tree.getProperty (name));
        }
    }
}

void ValueTreeConverters::copyScalarPropertiesToTree (juce::ValueTree& tree, const juce::var& value)
{
    if (auto* object = value_tree_converters_detail::asDynamicObject (value))
    {
        // This is a copy of the set, so a tree listener that changes the object during setProperty
        // does not disturb the loop.
        const auto properties = object->getProperties();

        for (const auto& p : properties)
            if (! p.value.isArray())
                tree.setProperty (p.name, p.value, nullptr);
    }
}

juce::var ValueTreeConverters::convertValueTreeToDynamicObject (const juce::ValueTree& tree)
{
    juce::var object (new juce::DynamicObject());
    // The type of the root tree is not stored in the object; only child types survive, as property
    // names. The way back therefore has to be given a type.
    copyTreeIntoObject (object, tree);
    return object;
}

juce::ValueTree ValueTreeConverters::convertDynamicObjectToValueTree (const juce::var& object, const juce::Identifier& type)
{
    juce::ValueTree tree (type);
    copyObjectIntoTree (tree, object);
    return tree;
}

} // namespace orva
