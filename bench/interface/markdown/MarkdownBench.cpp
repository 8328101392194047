// The markdown parser beside cmark on a generated 2 MB page of the dialect's
// CommonMark subset: parse (ratio = ours / cmark), the text layout at width
// 800 beside the framework's TextLayout of the same texts, and
// parse + HTML beside cmark's markdown_to_html, and the export of 500 small
// pages (parse, link resolution, elements' HTML; no files) beside
// markdown_to_html of the same pages. Below 1: ours is faster.

#include "bench/BenchFrame.h"
#include "interface/markdown/MarkdownElements.h"

#include <cmark.h>

namespace
{

// Appends whole sections until the text has reached the given size, so the page ends at the first
// section end at or past it and bytes is a lower limit. The same seed gives the same page, which
// keeps runs comparable.
juce::String makePage (size_t bytes, juce::int64 seed = 42)
{
    juce::MemoryOutputStream out;
    juce::Random random (seed);
    // Both nextInt (16) and section % 16 index this list, so its length and those two numbers must
    // change together.
    const char* const words[] = { "piano", "sample", "voice", "velocity", "release", "pedal", "hammer", "string",
                                  "damper", "octave", "layer", "round", "robin", "envelope", "filter", "gain" };

    const auto sentence = [&] (int numWords)
    {
        juce::String s;

        for (int i = 0; i < numWords; ++i)
        {
            const auto w = juce::String (words[random.nextInt (16)]);
            // Four of the 20 kinds add markup, so about one word in five is bold, italic, code or
            // a link. Each word takes two draws, word first and then kind; another order or number
            // of draws would change all the text after it.
            const auto kind = random.nextInt (20);

            if (i > 0)
                s << " ";

            if (kind == 0)      s << "**" << w << "**";
            else if (kind == 1) s << "*" << w << "*";
            else if (kind == 2) s << "`" << w << "`";
            else if (kind == 3) s << "[" << w << "](/docs/" << w << ")";
            else                s << w;
        }

        return s;
    };

    for (int section = 0; out.getDataSize() < bytes; ++section)
    {
        out << "## Section " << section << " " << words[section % 16] << "\n\n";

        // Each paragraph has 75 words on three lines. The first line ends in a plain newline, a
        // soft break, and the second in two spaces, which markdown reads as a hard break, so both
        // kinds of break are covered.
        for (int p = 0; p < 4; ++p)
            out << sentence (30) << "\n" << sentence (25) << "  \n" << sentence (20) << "\n\n";

        for (int i = 0; i < 4; ++i)
            out << "- " << sentence (8) << "\n";

        out << "\n";

        for (int i = 1; i <= 3; ++i)
            out << i << ". " << sentence (8) << "\n";

        out << "\n> " << sentence (12) << "\n\n";
        out << "```javascript\nvar x" << section << " = " << section << ";\nConsole.print(x" << section << ");\n```\n\n";
        out << "![image](/images/pic" << section % 10 << ".png)\n\n";
    }

    return out.toString();
}

// Copies out the texts that get laid out, in page order, with one entry per list row. Elements of
// other types are passed over, so both layouts measure the same selection.
void collectTexts (const orva::MarkdownParser& p, std::vector<orva::MarkdownText>& texts)
{
    for (int i = 0; i < p.getNumElements(); ++i)
    {
        auto* e = p.getElement (i);

        if (auto* t = dynamic_cast<orva::MarkdownParser::TextBlock*> (e))            texts.push_back (t->content);
        else if (auto* c = dynamic_cast<orva::MarkdownParser::Comment*> (e))         texts.push_back (c->content);
        else if (auto* h = dynamic_cast<orva::MarkdownParser::Headline*> (e))        texts.push_back (h->content);
        else if (auto* l = dynamic_cast<orva::MarkdownParser::BulletPointList*> (e))
            for (const auto& r : l->rows)
                texts.push_back (r.content);
    }
}

// Every link of the pages is taken as a page of the documentation.
struct EveryLinkResolver : public orva::MarkdownParser::LinkResolver
{
    juce::String getContent (const orva::MarkdownLink&) override { return {}; }
    LinkResolver* clone (orva::MarkdownParser*) const override { return new EveryLinkResolver(); }
    juce::Identifier getId() const override { return "EveryLinkResolver"; }
    int getPriority() const override { return 1; }

    // Only a Rootless link is turned into a MarkdownFile; a link that already has another type
    // comes back as it was. Nothing is looked up on disk.
    orva::MarkdownLink resolveURL (const orva::MarkdownLink& l) override
    {
        auto copy = l;

        if (copy.getType() == orva::MarkdownLink::Rootless)
            copy.setType (orva::MarkdownLink::MarkdownFile);

        return copy;
    }
};

// One page as the site export writes it, without the file.
struct ExportedPage : public orva::MarkdownParser
{
    using MarkdownParser::MarkdownParser;

    // The order matters: parse fills the elements, the resolver has to be set before they resolve
    // their links, and the HTML is generated last so that it is written from resolved links.
    // Returns the size of the HTML in UTF-8 bytes.
    size_t write()
    {
        parse();
        setLinkResolver (new EveryLinkResolver());

        for (auto* e : elements)
            e->resolveLinks();

        return (size_t) generateHtml().getNumBytesAsUTF8();
    }
};

// Both sides in turn, the best run of each: a slower stretch of the machine
// costs both sides alike.
template <typename Ours, typename Theirs>
std::pair<double, double> timeBestOfBoth (int repetitions, Ours&& ours, Theirs&& theirs)
{
    // Each minimum is kept on its own, so the two best times may come from different repetitions.
    // The start value is larger than any real run.
    double bestOurs = 1.0e30, bestTheirs = 1.0e30;

    for (int i = 0; i < repetitions; ++i)
    {
        bestOurs = juce::jmin (bestOurs, orva::bench::BenchFrame::timeBest (1, ours));
        bestTheirs = juce::jmin (bestTheirs, orva::bench::BenchFrame::timeBest (1, theirs));
    }

    return { bestOurs, bestTheirs };
}

} // namespace

int main()
{
    orva::bench::BenchFrame frame ("markdown");

    // The page is kept both as a juce::String and as UTF-8, converted before any timing, so that
    // cmark is not charged for the conversion.
    const auto page = makePage (2 * 1024 * 1024);
    const auto utf8 = page.toStdString();
    constexpr int repetitions = 9;

    // Parse.
    int numElements = 0;
    // The parser is built and destroyed inside the timed function, as the cmark document is parsed
    // and freed in its own, so both times include the release of memory.
    const auto [oursParse, cmarkParse] = timeBestOfBoth (repetitions, [&]
    {
        orva::MarkdownParser p (page);
        p.parse();
        numElements = p.getNumElements();
    },
    [&]
    {
        auto* doc = cmark_parse_document (utf8.data(), utf8.size(), CMARK_OPT_DEFAULT);
        cmark_node_free (doc);
    });

    frame.report ("parse_2MB", { { "ours_ms", oursParse * 1000.0 }, { "cmark_ms", cmarkParse * 1000.0 },
                                 { "elements", (double) numElements }, { "ratio", oursParse / cmarkParse } });

    // Layout of the same attributed strings at width 800.
    orva::MarkdownParser parsed (page);
    parsed.parse();
    std::vector<orva::MarkdownText> texts;
    collectTexts (parsed, texts);

    // The same texts, runs and fonts as the framework's attributed strings.
    std::vector<juce::AttributedString> attributedTexts;

    // Converted ahead of the timing, so the framework's figure holds the layout alone.
    for (const auto& t : texts)
        attributedTexts.push_back (t.toAttributedString());

    // A text keeps what it measured for its next layout (the framework's
    // layout measures again): each run lays out copies not laid out before.
    std::vector<std::vector<orva::MarkdownText>> unmeasured ((size_t) repetitions, texts);
    // Nine repetitions meet nine sets of copies, so each run takes a fresh set. The modulo only
    // keeps the index in range if there are ever more runs than sets.
    size_t nextCopies = 0;

    double oursHeight = 0.0, theirsHeight = 0.0;
    const auto [oursLayout, theirsLayout] = timeBestOfBoth (repetitions, [&]
    {
        // Reset in each run, so the reported height is that of one run and not the sum of nine.
        // The two heights are reported side by side to show whether both layouts came to a similar
        // result.
        oursHeight = 0.0;

        for (const auto& t : unmeasured[nextCopies++ % unmeasured.size()])
            oursHeight += orva::MarkdownTextLayout (t, 800.0f).getHeight();
    },
    [&]
    {
        theirsHeight = 0.0;

        for (const auto& t : attributedTexts)
        {
            juce::TextLayout l;
            l.createLayout (t, 800.0f);
            theirsHeight += l.getHeight();
        }
    });

    frame.report ("layout_800", { { "ours_ms", oursLayout * 1000.0 }, { "framework_ms", theirsLayout * 1000.0 },
                                  { "texts", (double) texts.size() }, { "ours_height", oursHeight },
                                  { "framework_height", theirsHeight }, { "ratio", oursLayout / theirsLayout } });

    // Parse and HTML.
    size_t oursBytes = 0, cmarkBytes = 0;
    const auto [oursHtml, cmarkHtml] = timeBestOfBoth (repetitions, [&]
    {
        orva::MarkdownParser p (page);
        p.parse();
        oursBytes = (size_t) p.generateHtml().getNumBytesAsUTF8();
    },
    [&]
    {
        // cmark allocates the returned string and leaves it to the caller, so it has to be freed
        // here in each run.
        auto* html = cmark_markdown_to_html (utf8.data(), utf8.size(), CMARK_OPT_DEFAULT);
        cmarkBytes = strlen (html);
        free (html);
    });

    frame.report ("parse_html_2MB", { { "ours_ms", oursHtml * 1000.0 }, { "cmark_ms", cmarkHtml * 1000.0 },
                                      { "ours_bytes", (double) oursBytes }, { "cmark_bytes", (double) cmarkBytes },
                                      { "ratio", oursHtml / cmarkHtml } });

    // The site export of 500 pages of some 4 kB.
    std::vector<juce::String> pages;
    std::vector<std::string> pagesUtf8;

    // Seeds 1000 to 1499 give every page its own text, none of them drawn from the seed 42 of the
    // large page.
    for (int i = 0; i < 500; ++i)
    {
        pages.push_back (makePage (4096, 1000 + i));
        pagesUtf8.push_back (pages.back().toStdString());
    }

    size_t exportBytes = 0, cmarkExportBytes = 0;
    const auto [oursExport, cmarkExport] = timeBestOfBoth (repetitions, [&]
    {
        exportBytes = 0;

        // A new page object for each text, so the cost of building and destroying a parser 500
        // times is part of the export time.
        for (const auto& p : pages)
            exportBytes += ExportedPage (p).write();
    },
    [&]
    {
        cmarkExportBytes = 0;

        for (const auto& p : pagesUtf8)
        {
            auto* html = cmark_markdown_to_html (p.data(), p.size(), CMARK_OPT_DEFAULT);
            cmarkExportBytes += strlen (html);
            free (html);
        }
    });

    // The goal is printed beside the ratio for the reader; main does not compare the two, and a
    // missed goal does not change the exit code.
    frame.report ("export_500_pages", { { "ours_ms", oursExport * 1000.0 }, { "cmark_ms", cmarkExport * 1000.0 },
                                        { "ours_bytes", (double) exportBytes }, { "cmark_bytes", (double) cmarkExportBytes },
                                        { "ratio", oursExport / cmarkExport }, { "goal_ratio", 2.0 } });

    // Hostile pages, each parsed, laid out at three widths, drawn and written
    // as HTML: goal below 1000 ms each (their work is counted by the tests).
    const auto repeat = [] (const char* s, int n)
    {
        juce::MemoryOutputStream out;

        for (int i = 0; i < n; ++i)
            out << s;

        return out.toString();
    };

    // Called on the spot, so table is the finished string. Rows such as "| 3 | 21 |" are added
    // until the text reaches 4 MB.
    const auto table = []
    {
        juce::MemoryOutputStream out;
        out << "| a | b |\n| --- | --- |\n";

        for (int i = 0; out.getDataSize() < 4 * 1024 * 1024; ++i)
            out << "| " << i << " | " << (i * 7) << " |\n";

        return out.toString();
    }();

    // The sizes in the names follow from the repeats: 6 bytes * 4500 is 27 kB, 2 * 200000 is 400
    // kB, 8 * 16000 is 128 kB and 8 * 4000 is 32 kB. The last one puts its links on a single line
    // inside a code fence.
    const std::pair<const char*, juce::String> hostile[] = {
        { "code_span_lines_27kB", repeat ("`ab` \n", 4500) },
        { "italic_runs_400kB", repeat ("*a", 200000) },
        { "links_128kB", repeat ("[a](/b) ", 16000) },
        { "table_4MB", table },
        { "code_line_32kB", "```javascript\n" + repeat ("[a](/b) ", 4000) + "\n```\n" },
    };

    for (const auto& [name, text] : hostile)
    {
        // The capture is spelled out as text = text because C++17 does not let a lambda capture a
        // structured binding directly.
        const auto seconds = orva::bench::BenchFrame::timeBest (3, [&text = text]
        {
            orva::MarkdownRenderer r (text);
            r.parse();
            juce::Image canvas (juce::Image::ARGB, 400, 300, true);

            // Width 1 leaves room for hardly a character per line and so forces as many breaks as
            // possible, while 800 is wider than the 400 pixel canvas. The height is asked for at
            // each width before drawing, so every pass needs a layout for its own width.
            for (auto width : { 1.0f, 300.0f, 800.0f })
            {
                juce::Graphics g (canvas);
                auto area = juce::Rectangle<float> (0.0f, 0.0f, width, r.getHeightForWidth (width));
                r.draw (g, area, { 0, 0, 400, 300 });
            }

            r.generateHtml();
        });

        frame.report (std::string ("hostile_") + name, { { "ms", seconds * 1000.0 }, { "goal_ms", 1000.0 } });
    }

    return 0;
}
