/*
 * Rebuilds a value tree from its binary form. readFile checks and loads the file and passes the
 * bytes to readTree, which runs one Reader from the first byte. The Reader's methods share a
 * position and a failed flag that is never cleared, so one bad item anywhere ends the loops of
 * tree() at each level and makes the whole result invalid.
 */
#include "ov_modules/synths/WavetableBank.h"

namespace orva {

namespace wavetable_bank_detail {

/** A cursor over the bytes that fails once anything doesn't fit. */
struct Reader
{
    const juce::uint8* data;
    size_t size;
    size_t pos = 0;
    bool failed = false;

    size_t remaining() const noexcept { return size - pos; }

    bool take (size_t n, const juce::uint8*& start) noexcept
    {
        // Comparing n with the bytes left, instead of adding it to pos, can't overflow for a huge
        // n.
        if (failed || n > remaining())
        {
            failed = true;
            return false;
        }

        start = data + pos;
        pos += n;
        return true;
    }

    int byte() noexcept
    {
        const juce::uint8* p = nullptr;
        return take (1, p) ? (int) *p : -1;
    }

    /** A null-terminated UTF-8 text. */
    juce::String text() noexcept
    {
        const auto* start = data + pos;

        for (size_t i = pos; i < size; ++i)
        {
            if (data[i] == 0)
            {
                pos = i + 1;
                return juce::String::fromUTF8 ((const char*) start, (int) (i - (size_t) (start - data)));
            }
        }

        failed = true;
        return {};
    }

    /** The stream's compressed integer: a size byte (top bit: negative), then up to 4 bytes. */
    int compressedInt() noexcept
    {
        const auto sizeByte = byte();

        if (sizeByte <= 0)
            return 0;

        // The value bytes come lowest first: 0x82 0x2C 0x01 means negative, two bytes, 0x012C, so
        // -300.
        const auto n = sizeByte & 0x7f;
        const juce::uint8* p = nullptr;

        if (n > 4 || ! take ((size_t) n, p))
        {
            failed = true;
            return 0;
        }

        juce::uint32 v = 0;

        for (int i = 0; i < n; ++i)
            v |= (juce::uint32) p[i] << (8 * i);

        const auto num = (int) v;
        return (sizeByte & 0x80) != 0 ? -num : num;
    }

    /** A count that can't be negative nor exceed the bytes left. */
    int count() noexcept
    {
        const auto n = compressedInt();

        // Each counted item takes at least one byte, so a larger count can't be genuine. This
        // bounds the loops in tree() and the block sizes in value().
        if (n < 0 || (size_t) n > remaining())
        {
            failed = true;
            return 0;
        }

        return n;
    }

    juce::var value() noexcept
    {
        const auto numBytes = count();

        if (failed || numBytes == 0)
            return {};

        const juce::uint8* p = nullptr;

        // Takes the whole value at once, kind byte included, so the position is right for the next
        // item even when the kind is unknown.
        if (! take ((size_t) numBytes, p))
            return {};

        const auto body = (size_t) numBytes - 1;
        const auto* b = p + 1;

        switch (p[0])
        {
            case 1: if (body == 4) return (int) juce::ByteOrder::littleEndianInt (b); break;
            case 2: return true;
            case 3: return false;
            case 4:
                if (body == 8)
                {
                    // Copying the bits with memcpy avoids reading an integer through a double
                    // pointer, which the language doesn't allow.
                    double d;
                    const auto bits = juce::ByteOrder::littleEndianInt64 (b);
                    std::memcpy (&d, &bits, sizeof (d));
                    return d;
                }
                break;
            case 5: return juce::String::fromUTF8 ((const char*) b, (int) body);
            case 6: if (body == 8) return (juce::int64) juce::ByteOrder::littleEndianInt64 (b); break;
            case 8: return juce::var (juce::MemoryBlock (b, body));
            default: return {};  // arrays and unknown kinds are not part of a bank
        }

        // Reached when a number's body doesn't have the exact size of its kind.
        failed = true;
        return {};
    }

    juce::ValueTree tree (int depth)
    {
        const auto type = text();

        // The root has depth 0, so depths 0 to 8 pass. The limit also bounds the recursion and
        // with it the stack use.
        if (failed || type.isEmpty() || depth > WavetableBank::maxDepth)
        {
            failed = true;
            return {};
        }

        juce::ValueTree v (type);

        for (int i = count(); --i >= 0 && ! failed;)
        {
            const auto name = text();
            auto property = value();

            // An unnamed property is dropped, but its value has already been read, which keeps the
            // position aligned.
            if (name.isNotEmpty() && ! failed)
                v.setProperty (name, std::move (property), nullptr);
        }

        for (int i = count(); --i >= 0 && ! failed;)
        {
            auto child = tree (depth + 1);

            if (child.isValid())
                v.appendChild (child, nullptr);
        }

        return failed ? juce::ValueTree() : v;
    }
};

} // namespace wavetable_bank_detail

juce::ValueTree WavetableBank::readTree (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    wavetable_bank_detail::Reader r { static_cast<const juce::uint8*> (data), numBytes };
    return r.tree (0);
}

juce::ValueTree WavetableBank::readFile (const juce::File& file)
{
    // The size is checked before loading, so an oversized file is never brought into memory.
    if (! file.existsAsFile() || file.getSize() > maxFileSize)
        return {};

    juce::MemoryBlock mb;

    if (! file.loadFileAsData (mb))
        return {};

    return readTree (mb.getData(), mb.getSize());
}

} // namespace orva
