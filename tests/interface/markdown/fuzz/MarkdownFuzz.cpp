// Fuzz target for markdown pages (outside text: help files, documentation,
// downloaded pages): parsed, laid out at one of three widths, drawn where in
// view and written as HTML. Any text must give a page or a failed parse.

#include "interface/markdown/MarkdownRenderer.h"
#include "tests/MessageLoop.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Set up once, as in the program that shows the pages: shut down after
    // each input, the framework would load its fonts and start its desktop
    // (which runs a settings tool) again for the next one. Each input still
    // gets a renderer, its elements and their components of its own. Never
    // shut down: the framework's list of objects to delete at shutdown is
    // gone before a static's destructor would run.
    static const bool initialised = (juce::initialiseJuce_GUI(), true);
    juce::ignoreUnused (initialised);

    // One canvas for all inputs, its pixels zeroed for each: a new one is a
    // fresh mapping of memory each time, and clearing it through a graphics
    // context blends each pixel through checked code.
    static juce::Image canvas (juce::Image::ARGB, 200, 200, true);

    if (size > 1 << 20)
        return 0;

    const auto text = orva::MarkdownParser::makeValidText (reinterpret_cast<const char*> (data), size);

    {
        orva::MarkdownRenderer r (text);
        r.parse();

        {
            const juce::Image::BitmapData pixels (canvas, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < pixels.height; ++y)
                memset (pixels.getLinePointer (y), 0, (size_t) (pixels.width * pixels.pixelStride));
        }

        juce::Graphics g (canvas);

        // A view lays the page out at its width and draws what it shows: one
        // width per input, a narrow, a middle or a wide one.
        constexpr float widths[] = { 1.0f, 120.0f, 800.0f };
        const auto width = widths[size % 3];
        const auto h = r.getHeightForWidth (width);

        if (! (h >= 0.0f))
            __builtin_trap();

        auto area = juce::Rectangle<float> (0.0f, 0.0f, width, h);
        r.draw (g, area, { 0, 0, 200, 200 });

        r.generateHtml();
    }

    // The program's message loop delivers what the page's components posted
    // (a code editor's updates): undelivered, each would outlive its input.
    // A bounded number, as a message may post itself again.
    for (int i = 0; i < 256 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }

    return 0;
}
