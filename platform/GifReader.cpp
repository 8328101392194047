/*
 * Decodes the first frame of a GIF into a JUCE image. GifReader::read walks the file front to back
 * through a Bytes cursor: screen header, optional global palette, extension blocks up to an image
 * descriptor, optional local palette, then the compressed data. That data is joined in a
 * CodeReader, decodeLzw expands it to one palette index per pixel, and the indexes are then
 * written out as colours, with interlaced rows sent to their real positions. A step that fails
 * ends the read with an invalid image, so no partly decoded frame is returned.
 */
#include "platform/GifReader.h"
#include "platform/ImageLoading.h"

#include <array>
#include <cstring>
#include <vector>

namespace orva::images {

namespace {

/** Bytes of the file, read forwards; every read past the end fails. */
struct Bytes
{
    const juce::uint8* data;
    size_t size;
    size_t pos = 0;

    // pos stays at or below size, so the subtraction can't wrap, whereas pos + n could overflow
    // for a large n.
    bool has (size_t n) const noexcept { return n <= size - pos; }

    bool byte (int& out) noexcept
    {
        if (! has (1))
            return false;

        out = data[pos++];
        return true;
    }

    bool word (int& out) noexcept
    {
        if (! has (2))
            return false;

        // Little-endian: the bytes 0x40 and 0x01 give 320.
        out = data[pos] | (data[pos + 1] << 8);
        pos += 2;
        return true;
    }

    /** Skips sub-blocks up to and including the empty one. */
    bool skipSubBlocks() noexcept
    {
        for (int n = 0;;)
        {
            if (! byte (n))
                return false;

            if (n == 0)
                return true;

            // Checked before pos moves, which keeps the bound that has() relies on.
            if (! has ((size_t) n))
                return false;

            pos += (size_t) n;
        }
    }
};

using Palette = std::array<juce::PixelARGB, 256>;

// Returns false only for a table that is cut short. Without the table flag, palette and present
// stay as they were, so the second call, for the frame, keeps the global colours when the frame
// brings none.
bool readPalette (Bytes& in, int flags, Palette& palette, bool& present)
{
    if ((flags & 0x80) == 0)
        return true;

    // The low three bits give 2 colours for 0 and up to 256 for 7, exactly what Palette holds.
    const int count = 2 << (flags & 7);

    if (! in.has ((size_t) count * 3))
        return false;

    for (int i = 0; i < count; ++i, in.pos += 3)
    {
        palette[(size_t) i].setARGB (0xff, in.data[in.pos], in.data[in.pos + 1], in.data[in.pos + 2]);
        palette[(size_t) i].premultiply();
    }

    present = true;
    return true;
}

/** The LZW codes of a frame: its sub-blocks joined, read least significant bit first. */
struct CodeReader
{
    std::vector<juce::uint8> bytes;
    size_t bit = 0;

    bool next (int codeSize, int& code) noexcept
    {
        if ((size_t) codeSize > bytes.size() * 8 - bit)
            return false;

        code = 0;

        // Codes may cross bytes: with bit at 6 and a size of 3, bits 6 and 7 of this byte come
        // first and bit 0 of the next becomes the highest.
        for (int i = 0; i < codeSize; ++i, ++bit)
            code |= ((bytes[bit >> 3] >> (bit & 7)) & 1) << i;

        return true;
    }
};

/** Decodes numPixels colour indexes; false for a code that names no entry yet,
    or when the codes end first. Extra pixels after numPixels are ignored. */
bool decodeLzw (CodeReader& codes, int minCodeSize, size_t numPixels, std::vector<juce::uint8>& out)
{
    // Codes are at most 12 bits wide, which bounds the table at 4096 entries. A string grows by
    // one byte per entry, so string can hold the longest.
    constexpr int maxCodes = 1 << 12;
    std::vector<juce::uint16> prefix ((size_t) maxCodes);
    std::vector<juce::uint8> suffix ((size_t) maxCodes), first ((size_t) maxCodes);
    std::vector<juce::uint16> length ((size_t) maxCodes);
    std::vector<juce::uint8> string ((size_t) maxCodes);

    // The literals come first, then the two control codes. With minCodeSize 2 the literals are 0
    // to 3, clear is 4, end is 5, the first free entry is 6, and codes start 3 bits wide.
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;

    for (int i = 0; i < clearCode; ++i)
    {
        suffix[(size_t) i] = first[(size_t) i] = (juce::uint8) i;
        length[(size_t) i] = 1;
    }

    int codeSize = minCodeSize + 1;
    int nextCode = clearCode + 2;
    int previous = -1;

    out.clear();

    while (out.size() < numPixels)
    {
        int code = 0;

        if (! codes.next (codeSize, code))
            return false;

        // Old entries stay in the arrays after a clear, but can't be reached: a code above
        // nextCode is refused, and the entry at nextCode is rewritten before it is used.
        if (code == clearCode)
        {
            codeSize = minCodeSize + 1;
            nextCode = clearCode + 2;
            previous = -1;
            continue;
        }

        // The loop stops by itself once enough pixels are out, so an end code met here means that
        // some are missing.
        if (code == endCode)
            return false;

        // The first code after a clear has no previous string to extend, so it must be a literal
        // and adds no entry.
        if (previous < 0)
        {
            if (code >= clearCode)
                return false;

            out.push_back ((juce::uint8) code);
            previous = code;
            continue;
        }

        // A code equal to nextCode names the entry about to be made, as runs of one colour
        // produce. With minCodeSize 2, the codes 4, 1, 6 give the index 1 and then 1, 1. Once the
        // table is full, no such entry can be made.
        if (code > nextCode || (code == nextCode && nextCode >= maxCodes))
            return false;

        // The new entry is the previous string and the first byte of this one
        // (of the previous one for the code not in the table yet).
        const auto firstByte = code < nextCode ? first[(size_t) code] : first[(size_t) previous];

        if (nextCode < maxCodes)
        {
            prefix[(size_t) nextCode] = (juce::uint16) previous;
            suffix[(size_t) nextCode] = firstByte;
            first[(size_t) nextCode] = first[(size_t) previous];
            length[(size_t) nextCode] = (juce::uint16) (length[(size_t) previous] + 1);
            ++nextCode;

            // The width grows as soon as the next free entry no longer fits: when nextCode reaches
            // 8, from 3 bits to 4. It stays at 12 when the table is full.
            if (nextCode == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }

        // Read after the entry is added, since code may be that very entry. The chain runs from
        // the last byte to the first, so the string is filled from its end.
        const auto n = length[(size_t) code];
        int c = code;

        for (int i = n - 1; i >= 0; --i)
        {
            string[(size_t) i] = suffix[(size_t) c];
            c = prefix[(size_t) c];
        }

        out.insert (out.end(), string.begin(), string.begin() + n);
        previous = code;
    }

    // The last string may run past the end of the frame.
    out.resize (numPixels);
    return true;
}

/** The row of the frame that the n-th decoded row lands on. */
int interlacedRow (int n, int height) noexcept
{
    // The file holds every eighth row from 0, every eighth from 4, every fourth from 2, then the
    // odd rows. A height of 10 gives passes of 2, 1, 2 and 5 rows, so n = 3 lands on row 2.
    const int pass1 = (height + 7) / 8, pass2 = (height + 3) / 8, pass3 = (height + 1) / 4;

    if (n < pass1)
        return n * 8;

    n -= pass1;

    if (n < pass2)
        return 4 + n * 8;

    n -= pass2;

    if (n < pass3)
        return 2 + n * 4;

    return 1 + (n - pass3) * 2;
}

} // namespace

juce::Image GifReader::read (const void* data, size_t size)
{
    if (! isGif (data, size) || size > maxFileBytes)
        return {};

    Bytes in { static_cast<const juce::uint8*> (data), size, 6 };
    int screenWidth = 0, screenHeight = 0, screenFlags = 0, ignored = 0;

    if (! in.word (screenWidth) || ! in.word (screenHeight) || ! in.byte (screenFlags) || ! in.byte (ignored)
        || ! in.byte (ignored))
        return {};

    Palette palette {};
    bool hasPalette = false;

    if (! readPalette (in, screenFlags, palette, hasPalette))
        return {};

    // No pixel index equals -1, so nothing is transparent until a control block names a colour.
    int transparent = -1;

    for (;;)
    {
        int introducer = 0;

        if (! in.byte (introducer))
            return {};

        if (introducer == 0x21)
        {
            int label = 0;

            if (! in.byte (label))
                return {};

            // The graphic control block: flags, delay, transparent index.
            if (label == 0xf9 && in.has (5) && in.data[in.pos] >= 4)
            {
                // Peeks without moving pos, so that skipSubBlocks still starts at the length byte.
                // A later control block replaces what an earlier one set.
                const auto* b = in.data + in.pos + 1;
                transparent = (b[0] & 1) != 0 ? b[3] : -1;
            }

            if (! in.skipSubBlocks())
                return {};

            continue;
        }

        if (introducer != 0x2c)
            return {}; // the trailer before any frame, or no GIF block

        break;
    }

    int left = 0, top = 0, width = 0, height = 0, frameFlags = 0;

    if (! in.word (left) || ! in.word (top) || ! in.word (width) || ! in.word (height) || ! in.byte (frameFlags))
        return {};

    // Sides can reach 65535, whose product overflows a 32-bit int, hence the 64-bit product.
    if (width == 0 || height == 0 || (juce::uint64) width * (juce::uint64) height > maxPixels)
        return {};

    if (! readPalette (in, frameFlags, palette, hasPalette) || ! hasPalette)
        return {};

    int minCodeSize = 0;

    if (! in.byte (minCodeSize) || minCodeSize < 2 || minCodeSize > 8)
        return {};

    CodeReader codes;

    for (int n = 0;;)
    {
        if (! in.byte (n))
            break; // a frame may end without its terminator

        // A block that is cut short is dropped, and decodeLzw then decides whether the codes
        // before it are enough.
        if (n == 0 || ! in.has ((size_t) n))
            break;

        codes.bytes.insert (codes.bytes.end(), in.data + in.pos, in.data + in.pos + n);
        in.pos += (size_t) n;
    }

    std::vector<juce::uint8> indexes;

    if (! decodeLzw (codes, minCodeSize, (size_t) width * (size_t) height, indexes))
        return {};

    const bool alpha = transparent >= 0;
    juce::Image image (alpha ? juce::Image::ARGB : juce::Image::RGB, width, height, alpha);
    image.getProperties()->set ("originalImageHadAlpha", alpha);
    const juce::Image::BitmapData dest (image, juce::Image::BitmapData::writeOnly);
    const bool interlaced = (frameFlags & 0x40) != 0;

    for (int row = 0; row < height; ++row)
    {
        const auto y = interlaced ? interlacedRow (row, height) : row;
        const auto* src = indexes.data() + (size_t) row * (size_t) width;
        auto* d = dest.getLinePointer (y);

        for (int x = 0; x < width; ++x, d += dest.pixelStride)
        {
            // An index is at most 255 and Palette has 256 entries, so the lookup stays in range
            // even when the file's table is shorter.
            const auto colour = src[x] == transparent ? juce::PixelARGB (0, 0, 0, 0) : palette[src[x]];

            if (dest.pixelFormat == juce::Image::ARGB)
                reinterpret_cast<juce::PixelARGB*> (d)->set (colour);
            else
                reinterpret_cast<juce::PixelRGB*> (d)->set (colour);
        }
    }

    return image;
}

} // namespace orva::images
