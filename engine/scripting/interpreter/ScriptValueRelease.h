#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <vector>

namespace orva::ScriptValueRelease
{

/** Drops the values, freeing the arrays and plain objects they lead to
    without recursing once per level of nesting, and freeing the ones that
    refer to themselves (directly or through others): those that are part of
    a cycle are emptied first. Objects that something else also holds stay
    intact, and so does everything they lead to and everything that the kept
    value leads to. The values are left void. Throws std::bad_alloc (with
    nothing changed) when there is no memory for the walk. */
void release (std::vector<juce::var>& values, const juce::var& kept = {});

/** The number of values that share the array or object of the value. */
int countSharers (const juce::var& container) noexcept;

/** Values that lead back to themselves, kept to be freed with the engine. The
    room is reserved up front, so keeping one allocates nothing until the room
    is full (callbacks run on the audio thread). Then the kept values that
    nothing else holds are freed, once per filling (the walk allocates); a
    value that still finds no room is counted and reported at the end. */
struct KeptCycles
{
    static constexpr size_t maxKept = 4096;

    KeptCycles() { values.reserve (maxKept); }

    /** Keeps the value; a full list is freed first. What the freeing frees
        may keep values here again meanwhile: they stay. */
    void keep (juce::var v) noexcept
    {
        if (isFull())
            freeUnheld();

        add (std::move (v));
    }

    bool isFull() const noexcept { return values.size() >= maxKept; }

    /** Keeps the value where there is room, else counts it as lost. */
    void add (juce::var v) noexcept
    {
        if (values.size() < maxKept)
            values.push_back (std::move (v));
        else
            ++numLost;
    }

    /** Frees the kept values that only this list holds (with what only they
        lead to); those held elsewhere too leave the list. */
    void freeUnheld() noexcept
    {
        if (freeUnheld (values))
            ++numFreeings;
    }

    /** The same for values taken out of a list (so that a lock the list is
        kept under need not be held meanwhile); false, with the values
        untouched, when there is no memory for the walk. */
    static bool freeUnheld (std::vector<juce::var>& taken) noexcept
    {
        try
        {
            release (taken);
            return true;
        }
        catch (const std::exception&)
        {
            // the values stay until the engine ends
            return false;
        }
    }

    std::vector<juce::var> values;
    size_t numLost = 0;
    size_t numFreeings = 0;
};

/** Lets go of a value that a variable, element or call held and leaves it
    void, freeing what only it held without recursing once per level of
    nesting (others may still hold the value or parts of it: nothing is
    changed). Returns false, with the value untouched, when it leads back to
    itself: such a value can only be freed with its engine.

    `stillHeld` (if given) is a value known to be held elsewhere (what replaced the
    value in its store): the walks don't go below it.

    A walk without allocation settles most values; a value nested deeper or
    larger than it looks at is walked whole once more, and `walked` (if given)
    is set to the number of containers that walk met. */
bool letGo (juce::var& value, const juce::var* stillHeld = nullptr, size_t* walked = nullptr) noexcept;

/** Takes the values that letGo() would walk whole, to free them elsewhere. */
struct LongReleaseTaker
{
    virtual ~LongReleaseTaker() = default;

    /** Takes the value, leaving it void, and returns true; or returns false
        with the value untouched (letGo() then frees it itself). */
    virtual bool take (juce::var& value) noexcept = 0;

    /** How many elements the short walk looks at before it calls the value large. */
    int maxScanned = 1 << 20;
};

/** The same, but a value that only a long walk would free (one that only
    this value holds, nested deeper or larger than the short walk looks at)
    is offered to `taker` first. */
bool letGo (juce::var& value, const juce::var* stillHeld, size_t* walked, LongReleaseTaker& taker) noexcept;

/** True when both values hold the same array or object; no cast. */
inline bool isSameContainer (const juce::var& a, const juce::var& b) noexcept
{
    if (! a.isObject() || ! b.isObject() || a.isArray() != b.isArray())
        return false;

    if (! a.isArray())
        return a.getObject() == b.getObject();

    // an array value is its type and one pointer to the shared elements, all
    // written: the same array exactly when the bytes match (the cast to the
    // elements would cost more than the whole test)
    static_assert (sizeof (juce::var) == 2 * sizeof (void*), "a value is a type and a payload");
    return std::memcmp (static_cast<const void*> (&a), static_cast<const void*> (&b), sizeof (juce::var)) == 0;
}

/** True when this value is the only reference to its array or object (so
    dropping it frees the container); false for anything else. */
inline bool isOnlyHolder (const juce::var& v) noexcept
{
    if (v.isArray())
    {
        // the elements are a counted object that the payload points to
        const juce::ReferenceCountedObject* shared = nullptr;
        std::memcpy (static_cast<void*> (&shared), reinterpret_cast<const char*> (&v) + sizeof (void*), sizeof (shared));
        return shared != nullptr && shared->getReferenceCount() == 1;
    }

    const auto* o = v.getObject();
    return o != nullptr && o->getReferenceCount() == 1;
}

/** True when the value is an array or object that holds `element` directly
    or one level below (among the first few elements of each): the element is
    then still held, and letting go of it frees nothing. */
bool holdsNear (const juce::var& value, const juce::var& element) noexcept;

} // namespace orva::ScriptValueRelease
