#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace orva
{

/** Addresses mapped to values in one open-addressed table: an entry costs no
    allocation of its own, so the walks over every container of a script's
    data (millions of them) stay quick and small. Null is no key. */
template <typename Value>
class ScriptPointerTable
{
public:
    /** The value stored for the key, with `value` stored first when the key
        is new; second is true for a new key. The pointer is valid until the
        next insertion. */
    std::pair<Value*, bool> tryEmplace (const void* key, Value value)
    {
        if ((numUsed + 1) * 2 > keys.size())
            grow();

        auto i = slotOf (key);

        while (keys[i] != nullptr)
        {
            if (keys[i] == key)
                return { &values[i], false };

            i = (i + 1) & mask;
        }

        keys[i] = key;
        values[i] = std::move (value);
        ++numUsed;
        return { &values[i], true };
    }

    /** True when the key is new (and now in the table). */
    bool insert (const void* key) { return tryEmplace (key, Value()).second; }

    /** The value stored for the key, or null. */
    Value* find (const void* key) noexcept
    {
        if (numUsed == 0)
            return nullptr;

        for (auto i = slotOf (key); keys[i] != nullptr; i = (i + 1) & mask)
            if (keys[i] == key)
                return &values[i];

        return nullptr;
    }

    size_t size() const noexcept { return numUsed; }

private:
    size_t slotOf (const void* key) const noexcept
    {
        // the low bits of an address are alike (alignment): the high bits of a product spread them
        const auto h = (std::uint64_t) (std::uintptr_t) key * 0x9e3779b97f4a7c15ull;
        return (size_t) (h >> shift) & mask;
    }

    void grow()
    {
        const auto newSize = keys.empty() ? (size_t) 64 : keys.size() * 2;
        std::vector<const void*> oldKeys (newSize, nullptr);
        std::vector<Value> oldValues (newSize);
        oldKeys.swap (keys);
        oldValues.swap (values);
        mask = newSize - 1;
        shift = 64;

        for (auto n = newSize; n > 1; n >>= 1)
            --shift;
        numUsed = 0;

        for (size_t i = 0; i < oldKeys.size(); ++i)
            if (oldKeys[i] != nullptr)
                tryEmplace (oldKeys[i], std::move (oldValues[i]));
    }

    std::vector<const void*> keys;
    std::vector<Value> values;
    size_t numUsed = 0, mask = 0;
    unsigned shift = 64;
};

} // namespace orva
