#pragma once

// The one way an engine's stores hold script values: replacing or dropping a
// value lets go of it without recursing once per level of nesting.

#include <juce_core/juce_core.h>

#include <vector>

namespace orva
{

/** A script value held by one of the engine's stores (a register, constant,
    local, parameter or argument slot, the object a loop walks). Assigning a
    new value or destroying the holder lets go of the old value like a store
    of the script does: nesting is freed one level at a time, and a value that
    leads back to itself is kept by the engine whose entry point runs on this
    thread (with none running, it is freed at once). Reads give the value;
    writes that bypass the holder take storage(), which is for code that lets
    go of what it replaces itself (Root::ReplacedValue).

    Replacing a number or text by anything, and any value by one that holds
    it or that it holds, costs no walk; neither allocates.
    @see ScriptValueRelease::letGo, HeldVarTable */
class HeldVar
{
public:
    HeldVar() noexcept = default;
    HeldVar (const juce::var& v) : value (v) {}
    HeldVar (juce::var&& v) noexcept : value (std::move (v)) {}
    HeldVar (const HeldVar& other) : value (other.value) {}
    HeldVar (HeldVar&& other) noexcept : value (std::move (other.value)) {}

    ~HeldVar() { reset(); }

    HeldVar& operator= (const juce::var& v) { replace (juce::var (v)); return *this; }
    HeldVar& operator= (juce::var&& v) { replace (std::move (v)); return *this; }
    HeldVar& operator= (const HeldVar& other) { replace (juce::var (other.value)); return *this; }
    HeldVar& operator= (HeldVar&& other) { replace (std::move (other.value)); return *this; }

    const juce::var& get() const noexcept { return value; }
    operator const juce::var&() const noexcept { return value; }

    /** The stored value itself, for reads by address and for writers that let
        go of the value they replace (see the class comment). */
    juce::var* storage() noexcept { return &value; }

    /** Moves the value out and leaves void (the engine's end frees all its
        values in one walk). */
    juce::var take() noexcept { return std::move (value); }

    /** Lets go of the value and leaves void. */
    void reset() noexcept
    {
        if (value.isObject())
            dropHeldValue (value, nullptr);
        else
            value = juce::var();
    }

    /** Lets go of an array or object a store held; `stillHeld` (if any) is what
        replaced it. Leaves the value void. */
    static void dropHeldValue (juce::var& old, const juce::var* stillHeld) noexcept;

private:
    void replace (juce::var&& newValue);

    juce::var value;
};

/** Named values held through HeldVar: the constants of a namespace, the
    locals of a callback or inline function. Entries keep their place (and
    their names) once added; setting an existing name replaces its value
    through the holder. Adding a name may allocate; nothing else does. */
class HeldVarTable
{
public:
    struct Entry
    {
        juce::Identifier name;
        HeldVar value;
    };

    int size() const noexcept { return (int) entries.size(); }
    bool isEmpty() const noexcept { return entries.empty(); }

    const juce::Identifier& getName (int index) const noexcept { return entries[(size_t) index].name; }
    const juce::var& getValueAt (int index) const noexcept { return entries[(size_t) index].value; }
    juce::var* getVarPointerAt (int index) noexcept { return entries[(size_t) index].value.storage(); }
    HeldVar& getHolderAt (int index) noexcept { return entries[(size_t) index].value; }

    int indexOf (const juce::Identifier& name) const noexcept
    {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name)
                return (int) i;

        return -1;
    }

    bool contains (const juce::Identifier& name) const noexcept { return indexOf (name) >= 0; }

    /** The value of the name, or void. */
    const juce::var& operator[] (const juce::Identifier& name) const noexcept;

    /** The stored value of the name, or null (see HeldVar::storage()). */
    juce::var* getVarPointer (const juce::Identifier& name) noexcept
    {
        const auto i = indexOf (name);
        return i >= 0 ? getVarPointerAt (i) : nullptr;
    }

    /** Replaces the value of the name through its holder, or adds the name. */
    void set (const juce::Identifier& name, const juce::var& newValue);
    void set (const juce::Identifier& name, juce::var&& newValue);

    /** Lets go of every value and forgets the names. */
    void clear() noexcept { entries.clear(); }

    Entry* begin() noexcept { return entries.data(); }
    Entry* end() noexcept { return entries.data() + entries.size(); }
    const Entry* begin() const noexcept { return entries.data(); }
    const Entry* end() const noexcept { return entries.data() + entries.size(); }

private:
    std::vector<Entry> entries;
};

} // namespace orva
