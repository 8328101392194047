/*
 * Checks the image loader against good, damaged and truncated PNG, JPEG and GIF data. Helpers
 * build the input in memory: the framework encodes PNG and JPEG, the PNG library writes the
 * interlaced PNG, and GifFile is a small GIF encoder of its own. Good images are compared pixel by
 * pixel with what the framework's loader returns. Damaged ones start from a good file that is
 * first shown to load, so a rejection comes from the damage. Sizes are patched at fixed byte
 * offsets, which depend on the layout the helpers write.
 */
#include "platform/ImageLoading.h"

#include <gtest/gtest.h>

#include <map>

#include <png.h>
#include <zlib.h>

using namespace orva;

namespace {

// Takes an rvalue so that a temporary format object can be passed.
juce::MemoryBlock encode (juce::ImageFileFormat&& format, const juce::Image& image)
{
    juce::MemoryBlock mb;
    juce::MemoryOutputStream out (mb, false);
    EXPECT_TRUE (format.writeImageToStream (image, out));
    // The stream grows the block in larger steps than it needs; flush() trims it to the bytes
    // written, and has to run before the block is returned.
    out.flush();
    return mb;
}

juce::Image picture (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);

    // Every channel varies with the position, so swapped axes or channels show up: pixel (10, 4)
    // has red 70, green 20, blue 14 and alpha 245.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 5), (juce::uint8) (x + y), (juce::uint8) (255 - x)));

    return image;
}

/** Bytes of a PNG whose header claims the given size (CRC fixed up). */
juce::MemoryBlock withSize (const juce::MemoryBlock& png, juce::uint32 w, juce::uint32 h)
{
    // A copy, so the caller's good file stays intact for the next case.
    juce::MemoryBlock m (png);
    auto* b = static_cast<png_byte*> (m.getData());
    // The header chunk follows the 8-byte signature: length at 8, type at 12, width at 16, height
    // at 20, CRC at 29.
    png_save_uint_32 (b + 16, w);
    png_save_uint_32 (b + 20, h);
    // The CRC covers the 4 type bytes and 13 data bytes from offset 12. Without a matching one the
    // file would be refused for its checksum and the size would never be tested.
    png_save_uint_32 (b + 29, (png_uint_32) crc32 (0, b + 12, 17));
    return m;
}

/** An interlaced RGBA PNG of the picture, written with the PNG library
    (the framework writes no interlaced files). */
juce::MemoryBlock interlacedPng (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct (png);
    png_set_write_fn (png, &out, [] (png_structp p, png_bytep data, png_size_t n) {
        static_cast<juce::MemoryOutputStream*> (png_get_io_ptr (p))->write (data, n);
    }, nullptr);

    const auto w = image.getWidth(), h = image.getHeight();
    png_set_IHDR (png, info, (png_uint_32) w, (png_uint_32) h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7,
                  PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info (png, info);

    // One block for all rows; the row pointers point into it, so it must not be resized once they
    // are set.
    std::vector<png_byte> pixels ((size_t) (w * h * 4));
    std::vector<png_bytep> rows ((size_t) h);

    for (int y = 0; y < h; ++y)
    {
        rows[(size_t) y] = pixels.data() + y * w * 4;

        for (int x = 0; x < w; ++x)
        {
            // getPixelAt returns the colour without premultiplied alpha, which is how PNG stores
            // it.
            const auto c = image.getPixelAt (x, y);
            const png_byte rgba[] = { c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha() };
            std::copy (rgba, rgba + 4, rows[(size_t) y] + x * 4);
        }
    }

    // Takes all rows at once because an interlaced image is written in seven passes over the whole
    // picture.
    png_write_image (png, rows.data());
    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return out.getMemoryBlock();
}

} // namespace

TEST (ImageLoading, AGoodImageLoadsAsTheFrameworkLoadsIt)
{
    const auto source = picture (30, 20);

    for (auto* name : { "png", "interlaced png", "jpeg" })
    {
        // A String compares by content; comparing the char pointers would compare addresses.
        const juce::String kind (name);
        const auto bytes = kind == "png"   ? encode (juce::PNGImageFormat(), source)
                           : kind == "jpeg" ? encode (juce::JPEGImageFormat(), source)
                                            : interlacedPng (source);

        const auto ours = images::loadFrom (bytes.getData(), bytes.getSize());
        // The reference is the framework's result and not the source picture, as JPEG is lossy and
        // doesn't return the source's pixels.
        const auto theirs = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (ours.isValid()) << name;
        ASSERT_EQ (ours.getBounds(), theirs.getBounds()) << name;

        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                ASSERT_EQ (ours.getPixelAt (x, y), theirs.getPixelAt (x, y)) << name << " " << x << "," << y;

        // Reads from the block without copying it, so the block must outlive the stream.
        juce::MemoryInputStream in (bytes, false);
        EXPECT_EQ (images::loadFrom (in).getBounds(), theirs.getBounds()) << name;
    }
}

// Each of these ends in an error of the PNG library, which the framework's
// loader can't return from (it crashed the process).
TEST (ImageLoading, ADamagedPngGivesNoImage)
{
    const auto good = encode (juce::PNGImageFormat(), picture (40, 30));
    ASSERT_TRUE (images::isDecodablePng (good.getData(), good.getSize()));

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };

    std::vector<Case> cases;

    // The cuts fall after the signature (8), inside the header chunk (20), inside the next chunk's
    // length and type (40), halfway, before the 12-byte end chunk and before the last byte.
    for (size_t n : { (size_t) 8, (size_t) 20, (size_t) 40, good.getSize() / 2, good.getSize() - 12, good.getSize() - 1 })
        cases.push_back ({ "truncated", juce::MemoryBlock (good.getData(), n) });

    {
        juce::MemoryBlock crc (good);
        static_cast<char*> (crc.getData())[30] ^= 0x55; // the header's CRC
        cases.push_back ({ "header CRC", crc });
    }

    {
        juce::MemoryBlock data (good);
        auto* b = static_cast<char*> (data.getData());

        // Starting at 45 leaves the signature and the header chunk, 33 bytes together, intact, so
        // the error arises only after the header has been read. The end chunk stays intact too.
        for (size_t i = 45; i < data.getSize() - 20; i += 3)
            b[i] = (char) 0xA5; // the compressed rows
        cases.push_back ({ "rows", data });
    }

    // One case is extreme in width alone, with 100000 pixels in total; the next claims 400 million
    // pixels, 1.6 GB at 4 bytes each.
    cases.push_back ({ "too wide", withSize (good, 100000, 1) });
    cases.push_back ({ "too many pixels", withSize (good, 20000, 20000) });
    cases.push_back ({ "empty", withSize (good, 0, 30) });

    for (const auto& c : cases)
    {
        // The check and the loader are tested separately, so a loader that didn't heed the check
        // would show up.
        EXPECT_FALSE (images::isDecodablePng (c.bytes.getData(), c.bytes.getSize())) << c.what << " " << c.bytes.getSize();
        EXPECT_FALSE (images::loadFrom (c.bytes.getData(), c.bytes.getSize()).isValid()) << c.what << " " << c.bytes.getSize();
    }
}

TEST (ImageLoading, FilesAndStreamsAreBounded)
{
    juce::TemporaryFile t (".png");
    const auto good = encode (juce::PNGImageFormat(), picture (8, 8));
    ASSERT_TRUE (t.getFile().replaceWithData (good.getData(), good.getSize()));
    EXPECT_EQ (images::loadFrom (t.getFile()).getWidth(), 8);
    EXPECT_FALSE (images::loadFrom (t.getFile().getSiblingFile ("missing.png")).isValid());

    // Text is no image; nothing at all neither.
    EXPECT_FALSE (images::loadFrom ("not an image", 12).isValid());
    // Null data with size 0 must be turned down without reading a byte.
    EXPECT_FALSE (images::loadFrom (nullptr, 0).isValid());
    // The PNG signature has 8 bytes, so 7 matching ones aren't enough.
    EXPECT_FALSE (images::isPng (good.getData(), 7));
}

// The framework's JPEG loader carries on after an error or the end of the
// data: a truncated header ended in a division by zero.
TEST (ImageLoading, ADamagedOrTruncatedJpegGivesNoImage)
{
    const auto good = encode (juce::JPEGImageFormat(), picture (40, 30));
    ASSERT_TRUE (images::isDecodableJpeg (good.getData(), good.getSize()));

    // The last length drops only the 2-byte end marker: even with all picture data present, a file
    // without its end gives no image.
    for (size_t n : { (size_t) 3, (size_t) 10, (size_t) 100, good.getSize() / 2, good.getSize() - 2 })
    {
        EXPECT_FALSE (images::isDecodableJpeg (good.getData(), n)) << n;
        EXPECT_FALSE (images::loadFrom (good.getData(), n).isValid()) << n;
    }

    juce::MemoryBlock header (good);
    auto* b = static_cast<unsigned char*> (header.getData());

    // The first four bytes stay, so the data still starts like a JPEG. The segment length after
    // them becomes 148, 185, which claims 38073 bytes.
    for (size_t i = 4; i < 64; ++i)
        b[i] = (unsigned char) (i * 37);

    EXPECT_FALSE (images::loadFrom (header.getData(), header.getSize()).isValid());

    // Damaged lines are the decoder's to smooth over: an image, as before.
    juce::MemoryBlock lines (good);
    auto* l = static_cast<unsigned char*> (lines.getData());

    // Changes 15 bytes of the compressed data near the end and leaves the last 20, with the end
    // marker, alone. A 0xFF, which would introduce a marker, becomes 0x00; other bytes get two
    // bits flipped, such as 0x40 to 0x61. The file must be longer than 120 bytes, or the unsigned
    // start index wraps.
    for (size_t i = lines.getSize() - 120; i < lines.getSize() - 20; i += 7)
        l[i] = (unsigned char) (l[i] == 0xFF ? 0x00 : l[i] ^ 0x21);

    EXPECT_TRUE (images::isDecodableJpeg (lines.getData(), lines.getSize()));
    // Only the width is checked, since the damaged pixels are up to the decoder.
    EXPECT_EQ (images::loadFrom (lines.getData(), lines.getSize()).getWidth(), 40);
}

namespace {

/** A GIF of one frame: colour indexes LZW-compressed as an encoder does it. */
struct GifFile
{
    int width = 0, height = 0;
    // One palette index per pixel, row by row from the top; needs width * height entries.
    std::vector<juce::uint8> indexes;
    std::vector<juce::uint32> palette; // RGB, at most 256
    // Palette index to show as transparent, or -1 for none.
    int transparent = -1;
    bool interlaced = false;

    // Grows a prefix of pixels while the table knows it. At the first unknown extension it writes
    // the prefix's code, stores the extension as a new entry and starts again from the last pixel.
    // Needs at least one pixel, because the final prefix is written unconditionally.
    std::vector<juce::uint8> codes() const
    {
        const int minCodeSize = 8, clear = 1 << minCodeSize;
        std::vector<juce::uint8> out;
        // Codes 0 to 255 are the plain indexes, 256 clears the table and 257 ends the data, so the
        // first free entry is 258 and codes start at 9 bits.
        int bit = 0, codeSize = minCodeSize + 1, next = clear + 2;
        std::map<std::pair<int, int>, int> table;

        // Packs codes from the lowest bit up, across byte borders. The first code, 256 in 9 bits,
        // gives the bytes 0x00 and 0x01, and the next code continues at bit 1 of the second byte.
        auto emit = [&] (int code) {
            for (int i = 0; i < codeSize; ++i, ++bit)
            {
                if ((bit & 7) == 0)
                    out.push_back (0);

                out.back() |= (juce::uint8) (((code >> i) & 1) << (bit & 7));
            }
        };

        std::vector<juce::uint8> rows;

        for (int r = 0; r < height; ++r)
        {
            // Row r of the file holds picture row interlacedY (r), so the pixels are reordered
            // before they are compressed.
            const int y = interlaced ? interlacedY (r) : r;
            rows.insert (rows.end(), indexes.begin() + y * width, indexes.begin() + (y + 1) * width);
        }

        emit (clear);
        int prefix = -1;

        for (auto c : rows)
        {
            if (prefix < 0)
            {
                prefix = c;
                continue;
            }

            if (auto it = table.find ({ prefix, c }); it != table.end())
            {
                prefix = it->second;
                continue;
            }

            emit (prefix);
            table[{ prefix, c }] = next++;

            // A decoder adds each entry one code later than the encoder. The width therefore grows
            // once entry 512 is stored, not 511: the code just written was still read with 9 bits,
            // the next one takes 10. 12 bits is the format's limit.
            if (next - 1 == (1 << codeSize) && codeSize < 12)
                ++codeSize;

            if (next == 4095)
            {
                // Written before codeSize is reset, as the decoder still reads this code at the
                // old width.
                emit (clear);
                table.clear();
                next = clear + 2;
                codeSize = minCodeSize + 1;
            }

            // A plain index again, so the code that follows a clear is valid in an empty table.
            prefix = c;
        }

        emit (prefix);
        emit (clear + 1);
        return out;
    }

    // Picture row stored at place r: every 8th row from 0, every 8th from 4, every 4th from 2,
    // then the odd rows. With height 10 the order is 0 8 4 2 6 1 3 5 7 9, so r = 2 gives 4. r must
    // be below height.
    int interlacedY (int r) const
    {
        std::vector<int> order;

        for (auto [start, step] : { std::pair { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } })
            for (int y = start; y < height; y += step)
                order.push_back (y);

        return order[(size_t) r];
    }

    juce::MemoryBlock bytes() const
    {
        juce::MemoryOutputStream out;
        // GIF stores 16-bit values low byte first, as writeShort does.
        auto word = [&] (int v) { out.writeShort ((short) v); };
        out.write ("GIF89a", 6);
        word (width);
        word (height);
        out.writeByte ((char) 0xF7); // a palette of 256 colours
        out.writeByte (0);
        out.writeByte (0);

        for (size_t i = 0; i < 256; ++i)
        {
            // The header announces 256 colours, so missing ones are filled with black; fewer would
            // shift all that follows.
            const auto c = i < palette.size() ? palette[i] : 0u;
            out.writeByte ((char) (c >> 16));
            out.writeByte ((char) (c >> 8));
            out.writeByte ((char) c);
        }

        if (transparent >= 0)
        {
            // Adds 8 bytes ahead of the frame; the offsets used for damaged files hold only
            // without a transparent colour.
            const char control[] = { 0x21, (char) 0xF9, 4, 1, 0, 0, (char) transparent, 0 };
            out.write (control, sizeof (control));
        }

        out.writeByte (0x2C);
        word (0);
        word (0);
        word (width);
        word (height);
        out.writeByte (interlaced ? 0x40 : 0);
        // Has to match minCodeSize in codes().
        out.writeByte (8);

        const auto c = codes();

        // Each block starts with a one-byte length, so it holds at most 255 bytes: 600 bytes
        // become 255, 255 and 90.
        for (size_t i = 0; i < c.size(); i += 255)
        {
            const auto n = juce::jmin ((size_t) 255, c.size() - i);
            out.writeByte ((char) n);
            out.write (c.data() + i, n);
        }

        // An empty block ends the pixel data; the trailer byte ends the file.
        out.writeByte (0);
        out.writeByte (0x3B);
        return out.getMemoryBlock();
    }
};

GifFile pattern (int w, int h)
{
    GifFile g;
    g.width = w;
    g.height = h;

    for (int i = 0; i < 256; ++i)
        g.palette.push_back ((juce::uint32) ((i * 0x010203) & 0xFFFFFF));

    // runs of one colour (codes that aren't in the table yet) and changing rows
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g.indexes.push_back ((juce::uint8) ((x / 5 + y * y) % 7 == 0 ? 3 : (x * y) % 251));

    return g;
}

juce::MemoryBlock hexBytes (const char* hex)
{
    juce::MemoryBlock b;
    b.loadFromHexString (hex);
    return b;
}

} // namespace

// GIFs are read by our own reader: the framework's loader gives the same
// pixels for good files (plain, interlaced, with a transparent colour).
TEST (ImageLoading, AGoodGifLoadsAsTheFrameworkLoadsIt)
{
    for (int variant = 0; variant < 3; ++variant)
    {
        auto gif = pattern (61, 47);
        gif.interlaced = variant == 1;
        // Index 3 is the colour of the pattern's runs, the first at the top left, so transparent
        // pixels do occur.
        gif.transparent = variant == 2 ? 3 : -1;
        const auto bytes = gif.bytes();

        const auto ours = images::loadFrom (bytes.getData(), bytes.getSize());
        const auto theirs = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (ours.isValid()) << variant;
        ASSERT_EQ (ours.getBounds(), theirs.getBounds()) << variant;
        // Only a GIF with a transparent colour gets an alpha channel.
        EXPECT_EQ (ours.hasAlphaChannel(), variant == 2);

        for (int y = 0; y < gif.height; ++y)
            for (int x = 0; x < gif.width; ++x)
                ASSERT_EQ (ours.getPixelAt (x, y), theirs.getPixelAt (x, y)) << variant << " " << x << "," << y;
    }

    // A frame larger than a table's worth of codes, so the table is cleared.
    auto large = pattern (300, 200);
    const auto bytes = large.bytes();
    const auto image = images::loadFrom (bytes.getData(), bytes.getSize());
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (300, 200));
    // The last pixel is right only if the decoder kept in step through the whole stream. Its index
    // is 299 * 199 % 251 = 14, so the expected colour is 0xFF0E1C2A.
    EXPECT_EQ (image.getPixelAt (299, 199).getARGB(), 0xFF000000 | large.palette[large.indexes.back()]);
}

// Sizes and codes the bytes don't back give no image, and nothing is
// allocated for a canvas the file only claims.
TEST (ImageLoading, ADamagedGifGivesNoImage)
{
    const auto good = pattern (40, 30).bytes();
    ASSERT_TRUE (images::loadFrom (good.getData(), good.getSize()).isValid());

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };

    std::vector<Case> cases;

    // The cuts fall after the signature (6), after the screen descriptor (13), inside the palette
    // (100), one byte before the end of the frame descriptor (790) and inside the codes.
    for (size_t n : { (size_t) 6, (size_t) 13, (size_t) 100, (size_t) 790, good.getSize() / 2, good.getSize() - 40 })
        cases.push_back ({ "truncated", juce::MemoryBlock (good.getData(), n) });

    const size_t frame = 13 + 768; // the frame's descriptor after the palette
    auto withFrameSize = [&] (int w, int h) {
        juce::MemoryBlock m (good);
        auto* b = static_cast<juce::uint8*> (m.getData());
        // Width and height follow the separator and the 4 position bytes, low byte first: 400 is
        // stored as 0x90, 0x01. The screen size in the file header stays 40 x 30.
        b[frame + 5] = (juce::uint8) w;
        b[frame + 6] = (juce::uint8) (w >> 8);
        b[frame + 7] = (juce::uint8) h;
        b[frame + 8] = (juce::uint8) (h >> 8);
        return m;
    };

    // Claims 120000 pixels with codes for 1200.
    cases.push_back ({ "larger than its codes", withFrameSize (400, 300) });
    // 65535 * 65535 is about 4.29 billion, more than a signed 32-bit int can hold.
    cases.push_back ({ "too many pixels", withFrameSize (65535, 65535) });
    cases.push_back ({ "empty", withFrameSize (0, 30) });

    {
        juce::MemoryBlock m (good);
        static_cast<juce::uint8*> (m.getData())[frame + 10] = 12; // code size beyond 8
        cases.push_back ({ "code size", m });
    }

    {
        juce::MemoryBlock m (good);
        static_cast<juce::uint8*> (m.getData())[10] = 0; // no palette: the frame reads the colours as codes
        cases.push_back ({ "no palette", m });
    }

    {
        juce::MemoryBlock m (good);
        auto* b = static_cast<juce::uint8*> (m.getData());
        // Sixteen set bits cover the first 9-bit code, which then reads as 511, while a fresh
        // table ends at 257.
        b[frame + 12] = 0xFF; // the first code after the clear code names no entry
        b[frame + 13] = 0xFF;
        cases.push_back ({ "unknown code", m });
    }

    // a few bytes claiming a 65535 x 65535 frame and a 65377 x 11519 one
    cases.push_back ({ "35 bytes", hexBytes ("474946383961ffffffff8000000000000000002c00000000ffffffff0002024401003b") });
    cases.push_back ({ "30 bytes", hexBytes ("47494638396161ffff2c8000000000000000002c0000000061ffff2c0002") });

    for (const auto& c : cases)
        EXPECT_FALSE (images::loadFrom (c.bytes.getData(), c.bytes.getSize()).isValid()) << c.what << " " << c.bytes.getSize();
}

// Bytes that only look like a PNG (the framework's loader takes any data whose
// bytes 1 to 3 are "PNG") or a JPEG reach no loader of the framework.
TEST (ImageLoading, DataThatOnlyLooksLikeAnImageGivesNoImage)
{
    for (auto* hex : { "89504e4747", "00504e470d0a1a0a0000000d49484452", "ffd8", "ffd8fe00", "47494638" })
    {
        const auto bytes = hexBytes (hex);
        EXPECT_FALSE (images::loadFrom (bytes.getData(), bytes.getSize()).isValid()) << hex;
    }
}
