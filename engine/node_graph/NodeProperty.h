#pragma once

// The persistent settings of a node that are no parameters: a "Property"
// child of the node's "Properties" each, typed for the implementation.

#include <atomic>
#include <type_traits>

#include "engine/node_graph/NodeBase.h"

namespace nodeloom
{

class OrvaDspBase;

/** A property an implementation declares and binds to its node: the node's
    "Properties" child with its "ID" (made with "ID", "Value" the default and
    "Public" when missing; a stored one keeps its value). */
class NodeProperty
{
public:
    NodeProperty (const juce::String& baseId, const juce::var& defaultValue, bool isPublic = false);
    virtual ~NodeProperty();

    /** Binds the property to the node's tree; either argument may be null,
        then the one stored by an earlier call is used. False without a node. */
    bool initialise (NodeBase* node, OrvaDspBase* implementation);

    juce::ValueTree getPropertyTree() const { return tree; }
    const juce::Identifier& getId() const noexcept { return id; }
    const juce::String& getBaseId() const noexcept { return baseId; }
    const juce::var& getDefaultValue() const noexcept { return defaultValue; }
    bool isPublic() const noexcept { return publicFlag; }
    NodeBase* getNode() const noexcept { return node.get(); }

    /** Writes the value into the tree (and so into the typed value). */
    void storeValue (const juce::var& newValue, juce::UndoManager* um = nullptr);

protected:
    /** After a binding: the typed property starts following "Value". */
    virtual void postInit (NodeBase* boundNode) = 0;

    juce::ValueTree tree;

private:
    juce::WeakReference<NodeBase> node;
    OrvaDspBase* implementation = nullptr;
    juce::Identifier id;
    const juce::String baseId;
    const juce::var defaultValue;
    const bool publicFlag;

    JUCE_DECLARE_NON_COPYABLE (NodeProperty)
};

/** A property of type T (bool, int, float or juce::String): the current
    value follows "Value" synchronously, on the thread that changes the tree;
    the audio thread reads a number without a lock. A stored value that is no
    finite number reads as the default. */
template <class T>
class NodePropertyT : public NodeProperty
{
public:
    using Callback = std::function<void (const juce::Identifier&, const juce::var&)>;

    NodePropertyT (const juce::String& baseId, T defaultValue, bool isPublic = false)
        : NodeProperty (baseId, juce::var (defaultValue), isPublic), defaultT (defaultValue)
    {
        setCurrent (defaultValue);
    }

    ~NodePropertyT() override { listener.setCallback ({}, {}, orva::valuetree::AsyncMode::Unregistered, {}); }

    T getValue() const noexcept
    {
        if constexpr (isNumber)
            return current.load (std::memory_order_relaxed);
        else
            return current;
    }

    /** Called after each change of the value, on the thread that made it. */
    void setAdditionalCallback (Callback c) { callback = std::move (c); }

private:
    static constexpr bool isNumber = std::is_arithmetic_v<T>;
    using Storage = std::conditional_t<isNumber, std::atomic<T>, T>;

    void setCurrent (T v)
    {
        if constexpr (isNumber)
            current.store (v, std::memory_order_relaxed);
        else
            current = v;
    }

    T convert (const juce::var& v) const
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            if (v.isString() && v.toString().trim().equalsIgnoreCase ("true"))
                return true;

            if (v.isString() && v.toString().trim().equalsIgnoreCase ("false"))
                return false;

            return readStoredNumber (v, defaultT ? 1.0 : 0.0) != 0.0;
        }
        else if constexpr (std::is_integral_v<T>)
            return (T) readStoredInt (v, (int) defaultT, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        else if constexpr (isNumber)
            return (T) readStoredNumber (v, (double) defaultT);
        else
            return v.toString();
    }

    void postInit (NodeBase*) override
    {
        listener.setCallback (tree, { PropertyIds::Value }, orva::valuetree::AsyncMode::Synchronously,
                              [this] (const juce::Identifier& changedId, const juce::var& v)
        {
            setCurrent (convert (v));

            if (callback)
                callback (changedId, v);
        });
    }

    const T defaultT;
    Storage current {};
    Callback callback;
    orva::valuetree::PropertyListener listener;
};

} // namespace nodeloom
