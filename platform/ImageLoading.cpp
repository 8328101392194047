/*
 * Recognises PNG, GIF and JPEG data by its first bytes and decodes it into a JUCE image. The
 * stream and file overloads of loadFrom gather the bytes within the size limit and hand them to
 * the memory overload, which picks the decoder. PNG and JPEG data is decoded completely into a
 * plain buffer, PngPixels or JpegPixels, which toImage then copies into an image, while GIF data
 * goes to GifReader. The PNG and JPEG libraries report errors by jumping back to a setjmp, so the
 * buffers belong to callers outside the jump. Failures come back as an invalid image or as false.
 */
#include "platform/ImageLoading.h"
#include "platform/GifReader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace orva::images {

namespace {

// The read position that libpng carries as its I/O pointer. It only borrows the bytes, which must
// outlive the decoding.
struct Source
{
    const png_byte* data;
    size_t size;
    size_t pos;
};

void readBytes (png_structp png, png_bytep out, png_size_t length)
{
    auto* s = static_cast<Source*> (png_get_io_ptr (png));

    // png_error doesn't return: it goes through onError back to the setjmp in decodes, so the copy
    // below runs only when enough bytes are left.
    if (length > s->size - s->pos)
        png_error (png, "truncated");

    std::memcpy (out, s->data + s->pos, length);
    s->pos += length;
}

void onError (png_structp png, png_const_charp)
{
    png_longjmp (png, 1);
}

// An empty handler keeps libpng from printing warnings, and decoding goes on after them.
void onWarning (png_structp, png_const_charp) {}

struct PngPixels
{
    std::vector<png_byte> bytes; ///< 8-bit RGBA rows after the transforms
    // Points into bytes, so bytes must not be resized once this is filled, and a copied PngPixels
    // would still point at the original's pixels.
    std::vector<png_bytep> rows;
    png_uint_32 width = 0, height = 0;
    bool hasAlpha = false;
};

/** Decodes every row with the framework's transforms (8-bit RGBA). Nothing
    with a destructor lives between setjmp and the calls that may jump back. */
bool decodes (png_structp png, png_infop info, Source& source, PngPixels& out)
{
    // Control comes back here with a non-zero value when one of the libpng calls below fails.
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_set_read_fn (png, &source, readBytes);
    // Set before the header is read, so that png_read_info itself refuses a side that is too long.
    // The area has its own check further down.
    png_set_user_limits (png, maxSide, maxSide);
    png_read_info (png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR (png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);

    if (width == 0 || height == 0 || (juce::uint64) width * height > maxPixels)
        return false;

    if (bitDepth == 16)
        png_set_strip_16 (png);

    // Turns palette indexes into RGB and grey of fewer than 8 bits into whole bytes.
    if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8)
        png_set_expand (png);

    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);

    // A tRNS chunk gives transparency to a file without an alpha channel, and expanding it creates
    // that channel.
    const bool transparency = png_get_valid (png, info, PNG_INFO_tRNS) != 0;

    if (transparency)
        png_set_expand (png);

    // Adds an opaque alpha only where the pixels still have none, so every colour type ends up
    // with four bytes per pixel.
    png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);

    const int passes = png_set_interlace_handling (png);
    // Must follow all the transforms, because png_get_rowbytes gives the size of a transformed row
    // only after this call.
    png_read_update_info (png, info);

    const auto rowBytes = png_get_rowbytes (png, info);

    // toImage steps through the rows four bytes at a time, so any other layout is refused.
    if (rowBytes != (size_t) width * 4)
        return false;

    if (passes > 1)
    {
        // Every pass fills in rows all over the image.
        out.bytes.resize (rowBytes * height);

        for (int p = 0; p < passes; ++p)
            for (png_uint_32 y = 0; y < height; ++y)
                png_read_row (png, out.bytes.data() + rowBytes * y, nullptr);
    }
    else
    {
        // Grown as rows arrive: a short file claiming a large image allocates little.
        for (png_uint_32 y = 0; y < height; ++y)
        {
            out.bytes.resize (rowBytes * (y + 1));
            png_read_row (png, out.bytes.data() + rowBytes * y, nullptr);
        }
    }

    // Reads on to the end of the file, so a PNG that is cut short after its last row still fails.
    png_read_end (png, info);

    // The row pointers are taken only now, because growing bytes may have moved it.
    out.rows.resize (height);

    for (png_uint_32 y = 0; y < height; ++y)
        out.rows[y] = out.bytes.data() + rowBytes * y;

    out.width = width;
    out.height = height;
    // Judged by the file's own colour type and chunks, since after the transforms every image has
    // an alpha byte.
    out.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
    return true;
}

/** The PNG's pixels, or false for any error of the PNG library or a size
    beyond the limits. */
bool decodePng (const void* data, size_t size, PngPixels& pixels)
{
    if (! isPng (data, size) || size > maxFileBytes)
        return false;

    auto* png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);

    if (png == nullptr)
        return false;

    auto* info = png_create_info_struct (png);
    Source source { static_cast<const png_byte*> (data), size, 0 };

    // Errors inside decodes end as an ordinary false, so the destroy call below runs after success
    // and failure alike.
    const bool ok = info != nullptr && decodes (png, info, source, pixels);
    png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
    return ok;
}

/** The image the framework's PNG loader makes of the same pixels. */
juce::Image toImage (const PngPixels& pixels)
{
    juce::Image image (pixels.hasAlpha ? juce::Image::ARGB : juce::Image::RGB, (int) pixels.width, (int) pixels.height,
                       pixels.hasAlpha);
    image.getProperties()->set ("originalImageHadAlpha", image.hasAlphaChannel());
    // Asks the image that was made, not the request, so the loop writes the pixel layout that is
    // really there.
    const bool alpha = image.hasAlphaChannel();
    const juce::Image::BitmapData dest (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < (int) pixels.height; ++y)
    {
        const auto* src = pixels.rows[(size_t) y];
        auto* d = dest.getLinePointer (y);

        for (int x = 0; x < (int) pixels.width; ++x, src += 4, d += dest.pixelStride)
        {
            if (alpha)
            {
                auto* p = reinterpret_cast<juce::PixelARGB*> (d);
                p->setARGB (src[3], src[0], src[1], src[2]);
                // JUCE's ARGB pixels hold colours multiplied by alpha, while PNG stores them
                // unmultiplied: red 255 at alpha 128 becomes about 128.
                p->premultiply();
            }
            else
            {
                reinterpret_cast<juce::PixelRGB*> (d)->setARGB (0, src[0], src[1], src[2]);
            }
        }
    }

    return image;
}

//==============================================================================
struct JpegErrors
{
    // Must stay the first member: jpegFailed casts the library's pointer to it back to JpegErrors.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires its error exit not to return. The jump goes to whichever setjmp last filled
// jump: decodeJpeg's while the decoder is created, decodesJpeg's after that.
void jpegFailed (j_common_ptr c)
{
    std::longjmp (reinterpret_cast<JpegErrors*> (c->err)->jump, 1);
}

// Replaces the handler for warnings and traces, so they are neither printed nor counted.
void jpegMessage (j_common_ptr, int) {}
void jpegOutput (j_common_ptr) {}
void jpegNothing (j_decompress_ptr) {}

// Like the framework's source: the bytes in one piece, no more after them.
boolean jpegNoMoreData (j_decompress_ptr)
{
    // FALSE makes the library suspend instead of waiting for data. The header and line calls then
    // return something other than their success values, which decodesJpeg takes as failure.
    return FALSE;
}

void jpegSkip (j_decompress_ptr d, long n)
{
    if (n <= 0)
        return;

    // Limited to the bytes left, so a skip past the end empties the buffer and the next read
    // suspends.
    const auto skipped = juce::jmin ((size_t) n, d->src->bytes_in_buffer);
    d->src->next_input_byte += skipped;
    d->src->bytes_in_buffer -= skipped;
}

struct JpegPixels
{
    std::vector<JSAMPLE> bytes; ///< RGB lines
    JDIMENSION width = 0, height = 0;
};

/** Decodes every line as RGB; a suspension (the data ended) counts as a
    failure. Nothing with a destructor lives between setjmp and the calls that
    may jump back; the lines are kept in out, grown as they arrive. */
bool decodesJpeg (jpeg_decompress_struct& d, jpeg_source_mgr& source, JpegPixels& out)
{
    if (setjmp (reinterpret_cast<JpegErrors*> (d.err)->jump) != 0)
        return false;

    d.src = &source;

    if (jpeg_read_header (&d, TRUE) != JPEG_HEADER_OK)
        return false;

    // Checked straight after the header, before jpeg_start_decompress allocates buffers that
    // depend on the size.
    if (d.image_width == 0 || d.image_height == 0 || d.image_width > maxSide || d.image_height > maxSide
        || (juce::uint64) d.image_width * d.image_height > maxPixels)
        return false;

    jpeg_calc_output_dimensions (&d);
    // Set after the header is read, because jpeg_read_header chooses a default. Grey files are
    // converted too, and a colour space the library can't convert fails through the error jump.
    d.out_color_space = JCS_RGB;

    if (! jpeg_start_decompress (&d) || d.output_components != 3
        || (juce::uint64) d.output_width * d.output_height > maxPixels)
        return false;

    const auto lineBytes = (size_t) d.output_width * 3;

    while (d.output_scanline < d.output_height)
    {
        // The library advances output_scanline with each line it delivers, so it serves as both
        // loop counter and row index.
        const auto y = (size_t) d.output_scanline;
        out.bytes.resize (lineBytes * (y + 1));
        // Taken after the resize, which may have moved the buffer.
        JSAMPROW r = out.bytes.data() + lineBytes * y;

        if (jpeg_read_scanlines (&d, &r, 1) != 1)
            return false;
    }

    out.width = d.output_width;
    out.height = d.output_height;
    return true;
}

/** The JPEG's lines, or false for any error of the JPEG library, missing data
    or a size beyond the limits. */
bool decodeJpeg (const void* data, size_t size, JpegPixels& pixels)
{
    if (! isJpeg (data, size) || size > maxFileBytes)
        return false;

    jpeg_decompress_struct d {};
    JpegErrors errors {};
    // Fills in the default handlers, so the replacements must come after it. The decoder gets this
    // manager before it is created, because creation can already report errors.
    jpeg_std_error (&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.emit_message = jpegMessage;
    errors.manager.output_message = jpegOutput;
    d.err = &errors.manager;

    jpeg_source_mgr source {};
    source.init_source = jpegNothing;
    source.fill_input_buffer = jpegNoMoreData;
    source.skip_input_data = jpegSkip;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = jpegNothing;
    source.next_input_byte = static_cast<const JOCTET*> (data);
    source.bytes_in_buffer = size;

    bool ok = false;

    // Covers the creation of the decoder. If that fails, ok is still false and the destroy call
    // below is reached all the same.
    if (setjmp (errors.jump) == 0)
    {
        jpeg_create_decompress (&d);
        ok = decodesJpeg (d, source, pixels);
    }

    jpeg_destroy_decompress (&d);
    return ok;
}

/** The image the framework's JPEG loader makes of the same lines. */
juce::Image toImage (const JpegPixels& pixels)
{
    juce::Image image (juce::Image::RGB, (int) pixels.width, (int) pixels.height, false);
    image.getProperties()->set ("originalImageHadAlpha", false);
    const juce::Image::BitmapData dest (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < (int) pixels.height; ++y)
    {
        const auto* src = pixels.bytes.data() + (size_t) y * pixels.width * 3;
        auto* d = dest.getLinePointer (y);

        for (int x = 0; x < (int) pixels.width; ++x, src += 3, d += dest.pixelStride)
        {
            // An RGB image may be stored as ARGB on some platforms, so the layout is taken from
            // the bitmap, and its alpha byte is then set to opaque.
            if (dest.pixelFormat == juce::Image::ARGB)
                reinterpret_cast<juce::PixelARGB*> (d)->setARGB (0xff, src[0], src[1], src[2]);
            else
                reinterpret_cast<juce::PixelRGB*> (d)->setARGB (0xff, src[0], src[1], src[2]);
        }
    }

    return image;
}

} // namespace

bool isJpeg (const void* data, size_t size) noexcept
{
    // Looks for the start-of-image marker and the first byte of the marker that must follow it.
    auto* b = static_cast<const unsigned char*> (data);
    return data != nullptr && size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

// Runs the full decoder and throws the pixels away, so it costs as much as loading but also finds
// damage beyond the header.
bool isDecodableJpeg (const void* data, size_t size)
{
    JpegPixels pixels;
    return decodeJpeg (data, size, pixels);
}

bool isPng (const void* data, size_t size) noexcept
{
    // The size is tested first because png_sig_cmp reads all eight signature bytes.
    return data != nullptr && size >= 8 && png_sig_cmp (static_cast<png_const_bytep> (data), 0, 8) == 0;
}

bool isDecodablePng (const void* data, size_t size)
{
    PngPixels pixels;
    return decodePng (data, size, pixels);
}

bool isGif (const void* data, size_t size) noexcept
{
    return data != nullptr && size >= 6
        && (std::memcmp (data, "GIF87a", 6) == 0 || std::memcmp (data, "GIF89a", 6) == 0);
}

// A loose test that parses nothing: other markup, such as HTML, passes too, as long as its first
// visible character is an opening angle bracket.
bool isSvgText (const void* data, size_t size) noexcept
{
    if (data == nullptr || size == 0 || size > maxFileBytes || isPng (data, size) || isGif (data, size) || isJpeg (data, size))
        return false;

    const auto* bytes = static_cast<const unsigned char*> (data);

    // A zero byte means binary data or UTF-16 text, so only encodings such as UTF-8 get through.
    if (std::memchr (bytes, 0, size) != nullptr)
        return false;

    // Steps over a UTF-8 byte order mark, which would otherwise hide the bracket.
    size_t i = size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf ? 3 : 0;

    while (i < size && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;

    return i < size && bytes[i] == '<';
}

juce::Image loadFrom (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > maxFileBytes)
        return {};

    if (isPng (data, size))
    {
        PngPixels pixels;
        return decodePng (data, size, pixels) ? toImage (pixels) : juce::Image();
    }

    if (isGif (data, size))
        return GifReader::read (data, size);

    if (isJpeg (data, size))
    {
        JpegPixels pixels;
        return decodeJpeg (data, size, pixels) ? toImage (pixels) : juce::Image();
    }

    // Nothing goes to the framework's loaders: they take data that only looks
    // like one of theirs, and carry on after an error of the library.
    return {};
}

juce::Image loadFrom (juce::InputStream& in)
{
    juce::MemoryBlock bytes;
    // JUCE streams give a negative number when their length isn't known.
    const auto left = in.getNumBytesRemaining();

    if (left > (juce::int64) maxFileBytes)
        return {};

    if (left >= 0)
    {
        bytes.setSize ((size_t) left);

        // A stream that delivers less than it announced is refused rather than decoded in part.
        if (in.read (bytes.getData(), (int) left) != (int) left)
            return {};
    }
    else
    {
        // A stream of unknown length: read until the limit.
        juce::MemoryOutputStream out (bytes, false);

        // Asks for one byte over the limit, so that a stream of exactly the limit passes and a
        // longer one is noticed. When out goes at the end of this block, it trims bytes to what
        // was written, which the final call depends on.
        if (out.writeFromInputStream (in, (juce::int64) maxFileBytes + 1) > (juce::int64) maxFileBytes)
            return {};
    }

    return loadFrom (bytes.getData(), bytes.getSize());
}

juce::Image loadFrom (const juce::File& file)
{
    // The size is checked before loading, so an oversized file isn't brought into memory. The
    // memory overload checks the loaded bytes again.
    if (! file.existsAsFile() || file.getSize() > (juce::int64) maxFileBytes)
        return {};

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return {};

    return loadFrom (bytes.getData(), bytes.getSize());
}

} // namespace orva::images
