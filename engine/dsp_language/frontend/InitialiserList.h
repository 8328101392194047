#pragma once

#include "engine/dsp_language/frontend/TamoTypes.h"

namespace tamo
{

/** A brace initialiser: a shared tree whose leaves are typed values and whose
    inner items are nested lists. Lists are built by the parser and by the
    types' default lists, and read by the types that initialise an object's
    memory. Apart from appending, a list does not change once built.

    @see jit::ComplexType::initialise
*/
class InitialiserList : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<InitialiserList>;

    /** One item: a value or a nested list. */
    struct ChildBase : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<ChildBase>;

        /** True when the item yields a single value, which it writes into v. */
        virtual bool getValue (TypedValue& v) const = 0;

        /** A new list equivalent to the item. */
        virtual InitialiserList::Ptr createChildList() const = 0;

        virtual juce::String toString() const = 0;
    };

    using Children = juce::ReferenceCountedArray<ChildBase>;

    /** A list with one value. */
    static Ptr makeSingleList (const TypedValue& value);

    /** A list that shares the given items. */
    static Ptr makeFromItems (const Children& items);

    void addImmediateValue (const TypedValue& value);

    /** Appends a nested item that shares the other list's items. */
    void addChildList (const InitialiserList* other);

    int size() const noexcept { return children.size(); }
    ChildBase* getChild (int index) const { return children[index].get(); }

    /** Fails with "Can't find item at index " or "Can't resolve value at index ". */
    juce::Result getValue (int index, TypedValue& value) const;

    /** The item at the index as a list of its own; null when there is none. */
    Ptr createChildList (int index) const;

    /** "{ ", the item texts without separator, "}". */
    juce::String toString() const;

    const Children& getChildren() const noexcept { return children; }

private:
    Children children;
};

} // namespace tamo
