// Images from outside are read by their bytes, whatever their link calls
// them: a PNG, GIF or JPEG by the product's image loader, SVG text by the
// bounded XML reader before the framework's SVG parser sees it. Anything else
// is refused, and the log names the link once.

#include "tests/TestHelpers.h"
#include "tests/interface/markdown/MarkdownTestHelpers.h"
#include "interface/markdown/MarkdownRenderer.h"

#include <gtest/gtest.h>

namespace orva
{
namespace
{

juce::MemoryBlock bytesOf (const char* text)
{
    return juce::MemoryBlock (text, strlen (text));
}

/** "GIF89a", a screen of 10 x 10 with a colour table of 256 entries, and
    only the first 17 bytes of that table: 30 bytes. */
juce::MemoryBlock gifHeader()
{
    const unsigned char header[] = { 'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0xF7, 0, 0 };
    juce::MemoryBlock b (header, sizeof (header));
    b.setSize (30, true);
    return b;
}

constexpr const char* drawing = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
                                "<rect width=\"20\" height=\"10\" fill=\"#ff0000\"/></svg>";

juce::String nestedSvg (int depth)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">" + juce::String::repeatedString ("<g>", depth)
         + "<rect width=\"20\" height=\"10\"/>" + juce::String::repeatedString ("</g>", depth) + "</svg>";
}

TEST (MarkdownImageBytes, EachImageIsReadByItsBytesWhateverItsName)
{
    const auto folder = juce::File::createTempFile ("md-image-bytes");
    folder.createDirectory();
    test::LogLines log;

    const auto deep = nestedSvg (MarkdownParser::ImageProvider::maxSvgDepth + 8);
    const auto shallow = nestedSvg (MarkdownParser::ImageProvider::maxSvgDepth - 4);

    struct Case
    {
        const char* file;
        juce::MemoryBlock bytes;
        int height;            // of the image drawn 100 wide; 0: refused
        const char* refusal;   // what the log says
    };

    const Case cases[] = {
        { "lookalike.svg", juce::MemoryBlock ("\x89PNG\r", 5), 0, "no image (PNG, GIF, JPEG or SVG text)" },
        { "header.svg", gifHeader(), 0, "a GIF image that doesn't decode" },
        { "truncated.png", juce::MemoryBlock (test::pngOf (30, 20).getData(), 40), 0, "a PNG image that doesn't decode" },
        { "drawing.svg", bytesOf (drawing), 50, nullptr },
        { "drawing.png", bytesOf (drawing), 50, nullptr },
        { "photo.svg", test::pngOf (30, 20), 20, nullptr },   // narrower than the width: kept as it is
        { "shallow.svg", bytesOf (shallow.toRawUTF8()), 50, nullptr },
        { "deep.svg", bytesOf (deep.toRawUTF8()), 0, "can't be read" },
        { "page.svg", bytesOf ("<html><body>not a drawing</body></html>"), 0, "no SVG document" },
        { "empty.svg", juce::MemoryBlock(), 0, "the file is empty" },
    };

    MarkdownParser parser ("");
    MarkdownParser::FileBasedImageProvider provider (&parser, folder);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto file = folder.getChildFile (c.file);
        ASSERT_TRUE (c.bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const MarkdownLink link (folder, juce::String ("/") + c.file);

        // Asked twice, as a page asks at each layout: refused once in the log.
        for (int pass = 0; pass < 2; ++pass)
        {
            const auto img = provider.getImage (link, 100.0f);
            EXPECT_EQ (img.isValid() ? img.getHeight() : 0, c.height);
        }

        const auto named = "Markdown image " + link.toString (MarkdownLink::UrlFull) + ":";
        EXPECT_EQ (log.countStartingWith (named), c.refusal != nullptr ? 1 : 0) << log.joined();

        if (c.refusal != nullptr)
        {
            EXPECT_EQ (log.countStartingWith (named, c.refusal), 1) << log.joined();
        }
    }

    // A page that shows them: the refused ones as the placeholder, nothing else happens.
    MarkdownRenderer page ("![a](/lookalike.svg)\n\n![b](/header.svg)\n\n![c](/deep.svg)\n\n![d](/drawing.png)");
    page.setImageProvider (new MarkdownParser::FileBasedImageProvider (&page, folder));
    page.parse();
    ASSERT_EQ (page.getNumElements(), 4);

    juce::Image canvas (juce::Image::ARGB, 200, 400, true);
    juce::Graphics g (canvas);
    const auto height = page.getHeightForWidth (200.0f);
    auto area = juce::Rectangle<float> (0.0f, 0.0f, 200.0f, height);
    page.draw (g, area, { 0, 0, 200, 400 });
    EXPECT_GT (height, 4 * 40.0f);

    folder.deleteRecursively();
}

} // namespace
} // namespace orva
