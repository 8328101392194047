#pragma once

#include "engine/core/services/ValueText.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace orva
{

/** The bytes of text that count as one unit of work: a scan reads many in a step. */
constexpr juce::uint64 textBytesPerUnit = 64;

/** The number of characters of a text; numBytes is set to its UTF-8 bytes (one pass). */
inline int countCharacters (const juce::String& text, size_t& numBytes) noexcept
{
    const auto* start = text.toRawUTF8();
    const auto* p = start;
    int n = 0;

    for (; *p != 0; ++p)
        n += ((unsigned char) *p & 0xc0) != 0x80 ? 1 : 0;

    numBytes = (size_t) (p - start);
    return n;
}

/** Compares two texts character by character as the framework does (UTF-8
    bytes are in the order of the characters they spell): negative, zero or
    positive. numBytes is set to the bytes read before they differed. */
inline int compareTexts (const juce::String& a, const juce::String& b, size_t& numBytes) noexcept
{
    const auto* x = a.toRawUTF8();
    const auto* y = b.toRawUTF8();
    size_t i = 0;

    if (x != y)
        while (x[i] == y[i] && x[i] != 0)
            ++i;

    numBytes = i;
    return x == y ? 0 : (int) (unsigned char) x[i] - (int) (unsigned char) y[i];
}

} // namespace orva
