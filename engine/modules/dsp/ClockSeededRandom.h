#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace orva {

/** A 48-bit linear congruential generator (multiplier 25214903917,
    increment 11) seeded from the high-resolution clock and a process-wide
    counter, so that generators made in the same clock tick still differ.

    A plain value object: no allocation, no locks; one thread at a time.
*/
class ClockSeededRandom
{
public:
    ClockSeededRandom() noexcept : state (seedFromClock()) {}

    /** The next 32 random bits: the upper 32 of the 48-bit state. */
    uint32_t nextBits() noexcept
    {
        state = (state * 25214903917ull + 11ull) & mask48;
        return (uint32_t) (state >> 16);
    }

    /** nextBits() / 2^32: from 0 up to, not including, 1. */
    double nextDouble() noexcept { return (double) nextBits() * (1.0 / 4294967296.0); }

private:
    static constexpr uint64_t mask48 = (uint64_t (1) << 48) - 1;

    static uint64_t seedFromClock() noexcept
    {
        static std::atomic<uint64_t> counter { 0 };
        const auto t = (uint64_t) std::chrono::high_resolution_clock::now().time_since_epoch().count();
        return (t ^ (++counter * 0x9E3779B97F4A7C15ull) ^ 0x5DEECE66Dull) & mask48;
    }

    uint64_t state;
};

} // namespace orva
