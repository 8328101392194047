// Pages made to cost: each must give a page or a failed parse, and its parse,
// layout at three widths, drawing and HTML must stay within the work its
// size allows. The work is counted, not timed: the heap's peak and total
// bytes (this program's own allocation hooks), what reaches the graphics
// context (boxes, the edge table rows of box lists, glyphs), the code editors
// made and what their tokens cost.

#include "tests/interface/markdown/MarkdownTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#if defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define OV_SANITIZER_OWNS_MALLOC 1
 #endif
#endif
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define OV_SANITIZER_OWNS_MALLOC 1
#endif

#if OV_SANITIZER_OWNS_MALLOC
// The sanitizers' allocator interface (not every compiler ships its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t), void (*) (const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size (const volatile void*);
#else
 #include <malloc.h>
#endif

namespace
{

// Bytes on the heap: now, the most since the last reset, all allocated since then.
std::atomic<long long> liveBytes { 0 }, peakBytes { 0 }, totalBytes { 0 };

void noteAllocation (size_t size) noexcept
{
    const auto live = liveBytes.fetch_add ((long long) size, std::memory_order_relaxed) + (long long) size;
    totalBytes.fetch_add ((long long) size, std::memory_order_relaxed);
    auto peak = peakBytes.load (std::memory_order_relaxed);

    while (live > peak && ! peakBytes.compare_exchange_weak (peak, live, std::memory_order_relaxed))
    {
    }
}

void noteFree (size_t size) noexcept
{
    liveBytes.fetch_sub ((long long) size, std::memory_order_relaxed);
}

#if OV_SANITIZER_OWNS_MALLOC
// The sanitizer owns malloc and operator new: its hooks see both.
void mallocHook (const volatile void*, size_t size) { noteAllocation (size); }
void freeHook (const volatile void* p) { noteFree (__sanitizer_get_allocated_size (p)); }

const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook) != 0;
#else
const bool hooksInstalled = true;
#endif

struct HeapMeter
{
    HeapMeter()
    {
        peakBytes = liveBytes.load();
        totalBytes = 0;
        start = liveBytes.load();
    }

    long long peakAboveStart() const { return peakBytes.load() - start; }
    long long allocated() const { return totalBytes.load(); }

    long long start = 0;
};

} // namespace

#if ! OV_SANITIZER_OWNS_MALLOC
// Without a sanitizer, operator new and delete count (the framework and the
// parser take their memory through them).
void* operator new (std::size_t size)
{
    if (auto* p = std::malloc (size == 0 ? 1 : size))
    {
        noteAllocation (malloc_usable_size (p));
        return p;
    }

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return operator new (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return operator new (size); } catch (...) { return nullptr; }
}

void operator delete (void* p) noexcept
{
    if (p != nullptr)
        noteFree (malloc_usable_size (p));

    std::free (p);
}

void operator delete[] (void* p) noexcept { operator delete (p); }
void operator delete (void* p, std::size_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::size_t) noexcept { operator delete (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { operator delete (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { operator delete (p); }
#endif

namespace orva
{
namespace
{

/** A software renderer that counts what it is asked to draw. */
class CountingContext : public juce::LowLevelGraphicsContext
{
public:
    explicit CountingContext (const juce::Image& image) : renderer (image) {}

    long long boxes = 0;         ///< rectangles filled in view, one by one or in lists
    long long edgeTableRows = 0; ///< per box list: its height times its boxes (what the edge table holds)
    long long glyphs = 0;        ///< glyphs asked for, in view or not
    long long paths = 0;

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> o) override { renderer.setOrigin (o); }
    void addTransform (const juce::AffineTransform& t) override { renderer.addTransform (t); }
    float getPhysicalPixelScaleFactor() override { return renderer.getPhysicalPixelScaleFactor(); }
    bool clipToRectangle (const juce::Rectangle<int>& r) override { return renderer.clipToRectangle (r); }
    bool clipToRectangleList (const juce::RectangleList<int>& r) override { return renderer.clipToRectangleList (r); }
    void excludeClipRectangle (const juce::Rectangle<int>& r) override { renderer.excludeClipRectangle (r); }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override { renderer.clipToPath (p, t); }
    void clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t) override { renderer.clipToImageAlpha (i, t); }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override { return renderer.clipRegionIntersects (r); }
    juce::Rectangle<int> getClipBounds() const override { return renderer.getClipBounds(); }
    bool isClipEmpty() const override { return renderer.isClipEmpty(); }
    void saveState() override { renderer.saveState(); }
    void restoreState() override { renderer.restoreState(); }
    void beginTransparencyLayer (float opacity) override { renderer.beginTransparencyLayer (opacity); }
    void endTransparencyLayer() override { renderer.endTransparencyLayer(); }
    void setFill (const juce::FillType& f) override { renderer.setFill (f); }
    void setOpacity (float o) override { renderer.setOpacity (o); }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override { renderer.setInterpolationQuality (q); }
    void fillRect (const juce::Rectangle<int>& r, bool replace) override { countBox (r.toFloat()); renderer.fillRect (r, replace); }
    void fillRect (const juce::Rectangle<float>& r) override { countBox (r); renderer.fillRect (r); }

    void fillRectList (const juce::RectangleList<float>& list) override
    {
        for (const auto& r : list)
            countBox (r);

        edgeTableRows += (long long) (list.getBounds().getHeight() + 2.0f) * list.getNumRectangles();

        // A table past a few million entries is the framework's overflow: not drawn.
        if (edgeTableRows < 50'000'000)
            renderer.fillRectList (list);
    }

    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override { ++paths; renderer.fillPath (p, t); }
    void drawImage (const juce::Image& i, const juce::AffineTransform& t) override { renderer.drawImage (i, t); }
    void drawLine (const juce::Line<float>& l) override { ++paths; renderer.drawLine (l); }
    void setFont (const juce::Font& f) override { renderer.setFont (f); }
    const juce::Font& getFont() override { return renderer.getFont(); }
    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override { ++glyphs; renderer.drawGlyph (glyphNumber, t); }

private:
    // A box out of view costs a test of the clip; one in view its pixels.
    void countBox (juce::Rectangle<float> r)
    {
        if (r.intersects (renderer.getClipBounds().toFloat()))
            ++boxes;
    }

    juce::LowLevelGraphicsSoftwareRenderer renderer;
};

juce::String repeat (const juce::String& s, int n)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < n; ++i)
        out << s;

    return out.toString();
}

juce::String tableOfBytes (int numBytes)
{
    juce::MemoryOutputStream out;
    out << "| a | b |\n| --- | --- |\n";

    for (int i = 0; (int) out.getDataSize() < numBytes; ++i)
        out << "| " << i << " | " << (i * 7) << " |\n";

    return out.toString();
}

juce::String codeBlock (const juce::String& language, const juce::String& code)
{
    return "```" + language + "\n" + code + "\n```\n";
}

struct Hostile
{
    std::string name;
    juce::String text;

    /** Heap bytes allocated in all, per byte of text (above a fixed 16 MB). */
    int allocatedPerByte;
};

constexpr long long maxPeakBytes = 64ll * 1024 * 1024;
constexpr long long fixedAllocation = 16ll * 1024 * 1024;

// Three widths, each drawn twice into a 400 x 300 canvas: what fits in view
// six times over.
constexpr long long maxBoxes = 20000, maxGlyphs = 40000, maxEdgeTableRows = 2'000'000;

// The editors' tokens: one and the column it ends at for each, per byte of
// text (lines of code of a usual length cost little more than their length
// for each time the editor lays them out).
constexpr long long tokenisingWorkPerByte = 200;

std::vector<Hostile> makeHostileInputs()
{
    static const char badBytes[] = "a\xc3\x28 b \xe2\x82 c \xf0\x28\x8c\x28 d\xff";

    std::vector<Hostile> inputs {
        // Drawn whole, these boxes made an edge table beyond the framework's sizes.
        { "code spans on 4500 lines (27 kB)", repeat ("`ab` \n", 4500), 400 },
        { "links on 4000 lines (28 kB)", repeat ("[a](b)\n", 4000), 400 },
        // Each run sliced from the start of the text, each link's placeholder
        // searched through all of the HTML.
        { "*a 200000 times (400 kB)", repeat ("*a", 200000), 400 },
        { "[a](/b) 16000 times (128 kB)", repeat ("[a](/b) ", 16000), 1600 },
        { "table of 4 MB", tableOfBytes (4 * 1024 * 1024), 16 },
        { "2000 columns", "|" + repeat (" a |", 2000) + "\n|" + repeat (" --- |", 2000) + "\n|" + repeat (" 1 |", 2000) + "\n", 400 },
        { "10000 rows", "| a | b |\n| --- | --- |\n" + repeat ("| 1 | 2 |\n", 10000), 400 },
        { "a paragraph of 1 MB", repeat ("abcdefgh ", 116509), 200 },
        { "x 200000 times", repeat ("x", 200000), 400 },
        { "* 50000 times", repeat ("*", 50000), 400 },
        { "` 50000 times", repeat ("`", 50000), 2000 },
        { "`a 25000 times", repeat ("`a", 25000), 400 },
        { "[ 50000 times", repeat ("[", 50000), 400 },
        { "[a]( 20000 times", repeat ("[a](", 20000), 400 },
        { "> 10000 times", repeat ("> ", 10000) + "x", 400 },
        { "- 10000 times", repeat ("- ", 10000) + "x", 400 },
        { "10000 quote lines", repeat ("> x\n", 10000), 800 },
        { "# 5000 times", repeat ("# ", 5000), 400 },
        { "a NUL", "a" + juce::String::charToString (0) + "b", 400 },
        { "bad UTF-8", juce::String::fromUTF8 (badBytes, (int) sizeof (badBytes) - 1), 400 },
        { "``` 3333 times", repeat ("```", 3333) + "`", 2000 },
        // The editor cut each token out of its line from the line's start.
        { "a code line of 32 kB", codeBlock ("javascript", repeat ("[a](/b) ", 4000)), 400 },
        { "40 code lines of 1000 characters", codeBlock ("cpp", repeat (repeat ("[a](/b) ", 125) + "\n", 40)), 400 },
        { "2000 code blocks", repeat (codeBlock ("javascript", "var x = 1;"), 2000), 400 },
        { "1000 floating-tile blocks", repeat (codeBlock ("floating-tile", "{\"Type\": \"Keyboard\"}"), 1000), 400 },
        // Its layout was read by a parser that recursed once per level.
        { "a floating-tile block nested 200000 deep", codeBlock ("floating-tile", repeat ("[", 200000)), 400 },
    };

    // Pages of thousands of boxes, links, images or cells in one block, row
    // or line, read as the fuzz target reads its input (the fuzz corpus
    // holds smaller ones of the same shapes). The line of 2000 links
    // allocates some 26 kB a link in all (its peak stays near 1.5 MB).
    for (const auto& entry : std::filesystem::directory_iterator (OV_MARKDOWN_HOSTILE_PAGES))
    {
        juce::MemoryBlock bytes;
        juce::File (entry.path().string()).loadFileAsData (bytes);
        const auto name = entry.path().filename().string();
        inputs.push_back ({ name, MarkdownParser::makeValidText (static_cast<const char*> (bytes.getData()), bytes.getSize()),
                            name == "links-in-a-line.md" ? 4000 : 400 });
    }

    return inputs;
}

/** What one page cost: parsed, laid out at three widths, each drawn twice, written as HTML. */
struct Work
{
    long long peakBytes = 0, allocatedBytes = 0;
    long long boxes = 0, glyphs = 0, edgeTableRows = 0, views = 0, editors = 0, tokenisingWork = 0;
};

Work render (const juce::String& text)
{
    Work work;
    HeapMeter heap;

    {
        MarkdownRenderer r (text);
        r.parse();

        juce::Image canvas (juce::Image::ARGB, 400, 300, true);
        CountingContext context (canvas);

        for (auto width : { 1.0f, 300.0f, 800.0f })
        {
            const auto height = r.getHeightForWidth (width);
            EXPECT_GE (height, 0.0f);

            // Twice: the first draw after a layout places every element.
            for (int pass = 0; pass < 2; ++pass)
            {
                juce::Graphics g (context);
                auto area = juce::Rectangle<float> (0.0f, 0.0f, width, height);
                r.draw (g, area, { 0, 0, 400, 300 });
            }
        }

        const auto html = r.generateHtml();

        if (r.getParseResult().wasOk() && r.getNumElements() > 0)
        {
            EXPECT_TRUE (html.startsWith ("<")) << html.substring (0, 40);
        }

        work.boxes = context.boxes;
        work.glyphs = context.glyphs;
        work.edgeTableRows = context.edgeTableRows;

        for (int i = 0; i < r.getNumElements(); ++i)
            if (auto* code = dynamic_cast<MarkdownParser::CodeBlock*> (r.getElement (i)); code != nullptr && code->codeComponent != nullptr)
            {
                ++work.views;
                work.editors += code->codeComponent->getEditor() != nullptr ? 1 : 0;
                work.tokenisingWork += code->codeComponent->getTokenisingWork();
            }
    }

    work.peakBytes = heap.peakAboveStart();
    work.allocatedBytes = heap.allocated();
    return work;
}

/** A page of every kind of element, in every font, with every printable
    character: drawn first, it pays what the process pays once (the
    framework's font list and typefaces, its glyph cache, the editors'
    shared tables), so that each case is measured for its own work, whether
    it comes first or last, on a cold machine or a warm one. */
juce::String pageOfEveryElement()
{
    juce::String characters;

    for (char c = ' '; c < 127; ++c)
        if (juce::String ("`*_[]()<>\\|#!").indexOfChar (c) < 0)
            characters += c;

    return "---\ntitle: Every element\n---\n\n# " + characters + "\n\n## " + characters + "\n\n### " + characters + "\n\n"
         + characters + " **" + characters + "** *" + characters + "* `" + characters + "` [" + characters + "](/a)\n\n"
         + "- " + characters + "\n- `a` [b](/b)\n\n1. one\n2. two\n\n> " + characters + "\n\n"
         + "| a | `b` | [c](/c) |\n| --- | --- | --- |\n| " + characters + " | **b** | *c* |\n\n"
         + "![image](/images/a.png)\n\n"
         + codeBlock ("javascript", "var x = \"" + characters + "\"; // " + characters)
         + codeBlock ("cpp", "int main() { return 0; }") + codeBlock ("xml", "<a b=\"c\"/>")
         + codeBlock ("floating-tile", "{\"Type\": \"Keyboard\"}") + codeBlock ("", characters)
         + "\n---\n\n" + characters + "\n";
}

TEST (MarkdownHostileInput, EachStaysWithinTheWorkItsSizeAllows)
{
    ASSERT_TRUE (hooksInstalled);

    const auto once = render (pageOfEveryElement());
    std::printf ("%-36s: allocated %7.1f MB (paid once, not a case)\n", "the page of every element",
                 (double) once.allocatedBytes / 1048576.0);

    for (const auto& input : makeHostileInputs())
    {
        SCOPED_TRACE (input.name);
        const auto* const name = input.name.c_str();
        const auto numBytes = (long long) strlen (input.text.toRawUTF8());
        const auto work = render (input.text);

        std::printf ("%-36s %9lld B: peak %6.1f MB, allocated %7.1f MB, %lld boxes (%lld edge rows), %lld glyphs, %lld code views (%lld editors, token work %lld)\n",
                     name, numBytes, (double) work.peakBytes / 1048576.0, (double) work.allocatedBytes / 1048576.0,
                     work.boxes, work.edgeTableRows, work.glyphs, work.views, work.editors, work.tokenisingWork);

        EXPECT_LT (work.peakBytes, maxPeakBytes);
        EXPECT_LT (work.allocatedBytes, fixedAllocation + input.allocatedPerByte * numBytes);
        EXPECT_LT (work.boxes, maxBoxes);
        EXPECT_LT (work.edgeTableRows, maxEdgeTableRows);
        EXPECT_LT (work.glyphs, maxGlyphs);
        EXPECT_LE (work.views, MarkdownParser::maxCodeViews);
        EXPECT_LT (work.tokenisingWork, tokenisingWorkPerByte * numBytes);
    }
}

// Caps: a block keeps maxBlockLength characters, a table maxTableCells cells.
TEST (MarkdownHostileInput, BlocksAndTablesKeepTheirCaps)
{
    MarkdownParser long_ (repeat ("abcdefgh ", MarkdownParser::maxBlockLength / 9 + 1000) + "[tail](/t)");
    long_.parse();
    ASSERT_EQ (long_.getNumElements(), 1);
    auto* block = dynamic_cast<MarkdownParser::TextBlock*> (long_.getElement (0));
    ASSERT_NE (block, nullptr);
    EXPECT_EQ (block->content.getText().length(), MarkdownParser::maxBlockLength);
    EXPECT_TRUE (block->hyperLinks.isEmpty()) << "a link past the cap is dropped with its text";

    MarkdownParser table (tableOfBytes (400000) + "\nafter");
    table.parse();
    ASSERT_TRUE (table.getParseResult().wasOk());
    ASSERT_EQ (table.getNumElements(), 2);
    auto* t = dynamic_cast<MarkdownParser::MarkdownTable*> (table.getElement (0));
    ASSERT_NE (t, nullptr);
    int numCells = t->headerRow.cells.size();

    for (const auto& row : t->rows)
        numCells += row.cells.size();

    EXPECT_EQ (numCells, MarkdownParser::maxTableCells);
    EXPECT_EQ (test::describe (table)[1], "Text:after") << "the rows past the cap are read";
}

} // namespace
} // namespace orva
