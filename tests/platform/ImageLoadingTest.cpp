#include "platform/ImageLoading.h"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

using namespace orva;

namespace {

juce::MemoryBlock encode (juce::ImageFileFormat&& format, const juce::Image& image)
{
    juce::MemoryBlock mb;
    juce::MemoryOutputStream out (mb, false);
    EXPECT_TRUE (format.writeImageToStream (image, out));
    out.flush();
    return mb;
}

juce::Image picture (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 5), (juce::uint8) (x + y), (juce::uint8) (255 - x)));

    return image;
}

/** Bytes of a PNG whose header claims the given size (CRC fixed up). */
juce::MemoryBlock withSize (const juce::MemoryBlock& png, juce::uint32 w, juce::uint32 h)
{
    juce::MemoryBlock m (png);
    auto* b = static_cast<png_byte*> (m.getData());
    png_save_uint_32 (b + 16, w);
    png_save_uint_32 (b + 20, h);
    png_save_uint_32 (b + 29, (png_uint_32) crc32 (0, b + 12, 17));
    return m;
}

} // namespace

TEST (ImageLoading, AGoodImageLoadsAsTheFrameworkLoadsIt)
{
    const auto source = picture (30, 20);

    for (auto* name : { "png", "jpeg" })
    {
        const auto bytes = juce::String (name) == "png" ? encode (juce::PNGImageFormat(), source)
                                                        : encode (juce::JPEGImageFormat(), source);

        const auto ours = images::loadFrom (bytes.getData(), bytes.getSize());
        const auto theirs = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (ours.isValid()) << name;
        ASSERT_EQ (ours.getBounds(), theirs.getBounds()) << name;

        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                ASSERT_EQ (ours.getPixelAt (x, y), theirs.getPixelAt (x, y)) << name << " " << x << "," << y;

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

        for (size_t i = 45; i < data.getSize() - 20; i += 3)
            b[i] = (char) 0xA5; // the compressed rows
        cases.push_back ({ "rows", data });
    }

    cases.push_back ({ "too wide", withSize (good, 100000, 1) });
    cases.push_back ({ "too many pixels", withSize (good, 20000, 20000) });
    cases.push_back ({ "empty", withSize (good, 0, 30) });

    for (const auto& c : cases)
    {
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
    EXPECT_FALSE (images::loadFrom (nullptr, 0).isValid());
    EXPECT_FALSE (images::isPng (good.getData(), 7));
}

// The framework's JPEG loader carries on after an error or the end of the
// data: a truncated header ended in a division by zero.
TEST (ImageLoading, ADamagedOrTruncatedJpegGivesNoImage)
{
    const auto good = encode (juce::JPEGImageFormat(), picture (40, 30));
    ASSERT_TRUE (images::isDecodableJpeg (good.getData(), good.getSize()));

    for (size_t n : { (size_t) 3, (size_t) 10, (size_t) 100, good.getSize() / 2, good.getSize() - 2 })
    {
        EXPECT_FALSE (images::isDecodableJpeg (good.getData(), n)) << n;
        EXPECT_FALSE (images::loadFrom (good.getData(), n).isValid()) << n;
    }

    juce::MemoryBlock header (good);
    auto* b = static_cast<unsigned char*> (header.getData());

    for (size_t i = 4; i < 64; ++i)
        b[i] = (unsigned char) (i * 37);

    EXPECT_FALSE (images::loadFrom (header.getData(), header.getSize()).isValid());

    // Damaged lines are the decoder's to smooth over: an image, as before.
    juce::MemoryBlock lines (good);
    auto* l = static_cast<unsigned char*> (lines.getData());

    for (size_t i = lines.getSize() - 120; i < lines.getSize() - 20; i += 7)
        l[i] = (unsigned char) (l[i] == 0xFF ? 0x00 : l[i] ^ 0x21);

    EXPECT_TRUE (images::isDecodableJpeg (lines.getData(), lines.getSize()));
    EXPECT_EQ (images::loadFrom (lines.getData(), lines.getSize()).getWidth(), 40);
}
