#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orva
{

/** Conversions between value trees and script objects (dynamic objects held in
    values). Plain functions without state; property changes are made without
    an undo manager. Callers create the target object or tree first.

    Objects that contain themselves are converted once: where an object would
    be entered a second time on the same path the conversion stops (an empty
    child, or no child for component lists), so every conversion ends.
*/
namespace ValueTreeConverters
{
/** Copies the object's properties into the tree: dynamic objects become child
    trees named after their property, arrays and other values become
    properties, other kinds of objects empty children. Nothing happens when the
    value holds no dynamic object. */
void copyObjectIntoTree (juce::ValueTree& tree, const juce::var& object);

/** Copies the tree's properties into the object held by the value and each
    child into a new nested object under the child's type (a later child of the
    same type replaces an earlier one). Nothing happens without a dynamic object. */
void copyTreeIntoObject (const juce::var& object, const juce::ValueTree& tree);

/** An array gives a "ContentProperties" tree with one child per element; an
    object a "Component" tree with its non-array properties and a child per
    element of its "childComponents" array; anything else an invalid tree. */
juce::ValueTree componentListToTree (const juce::var& value);

/** A new script object filled from the tree (see copyTreeIntoObject()). */
juce::var convertValueTreeToDynamicObject (const juce::ValueTree& tree);

/** A new tree of the type filled from the object (see copyObjectIntoTree()). */
juce::ValueTree convertDynamicObjectToValueTree (const juce::var& object, const juce::Identifier& type);

/** Sets every property of the tree on the object through its property setter. */
void copyTreePropertiesToObject (const juce::ValueTree& tree, const juce::var& object);

/** Sets every property of the object that is not an array on the tree
    (dynamic objects are stored as properties here). */
void copyScalarPropertiesToTree (juce::ValueTree& tree, const juce::var& object);
} // namespace ValueTreeConverters

} // namespace orva
