#include "engine/dsp_language/frontend/InitialiserList.h"

namespace tamo
{

namespace
{
struct ImmediateChild : public InitialiserList::ChildBase
{
    explicit ImmediateChild (const TypedValue& v) : value (v) {}

    bool getValue (TypedValue& v) const override
    {
        v = value;
        return true;
    }

    InitialiserList::Ptr createChildList() const override { return InitialiserList::makeSingleList (value); }

    juce::String toString() const override { return value.toString(); }

    TypedValue value;
};

struct ListChild : public InitialiserList::ChildBase
{
    explicit ListChild (const InitialiserList::Children& items) : children (items) {}

    bool getValue (TypedValue& v) const override
    {
        if (children.size() == 1)
            return children.getUnchecked (0)->getValue (v);

        return false;
    }

    InitialiserList::Ptr createChildList() const override
    {
        return InitialiserList::makeFromItems (children);
    }

    juce::String toString() const override
    {
        juce::String text ("{ ");

        for (auto* c : children)
            text << c->toString();

        return text + "}";
    }

    InitialiserList::Children children;
};
} // namespace

InitialiserList::Ptr InitialiserList::makeFromItems (const Children& items)
{
    Ptr list = new InitialiserList();
    list->children = items;
    return list;
}

InitialiserList::Ptr InitialiserList::makeSingleList (const TypedValue& value)
{
    Ptr list = new InitialiserList();
    list->addImmediateValue (value);
    return list;
}

void InitialiserList::addImmediateValue (const TypedValue& value)
{
    children.add (new ImmediateChild (value));
}

void InitialiserList::addChildList (const InitialiserList* other)
{
    children.add (new ListChild (other != nullptr ? other->children : Children()));
}

juce::Result InitialiserList::getValue (int index, TypedValue& value) const
{
    auto* child = getChild (index);

    if (child == nullptr)
        return juce::Result::fail ("Can't find item at index " + juce::String (index));

    if (child->getValue (value))
        return juce::Result::ok();

    return juce::Result::fail ("Can't resolve value at index " + juce::String (index));
}

InitialiserList::Ptr InitialiserList::createChildList (int index) const
{
    if (auto* child = getChild (index))
        return child->createChildList();

    return nullptr;
}

juce::String InitialiserList::toString() const
{
    juce::String text ("{ ");

    for (auto* c : children)
        text << c->toString();

    return text + "}";
}

} // namespace tamo
