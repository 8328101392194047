// The dialect's CommonMark subset against cmark, in process, on
// CommonMark's own examples (from a Debian package's copy of spec.json).
// Both sides are normalised to what the dialect writes; every remaining
// difference must be listed, with its reason, in conformance-differences.txt.

#include "tests/interface/markdown/MarkdownTestHelpers.h"

#include <cmark.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace orva
{
namespace
{

// Compared as whole strings with the "section" field of each example. Examples of other sections
// are passed over.
const char* const sections[] = {
    "ATX headings", "Paragraphs", "Hard line breaks", "Emphasis and strong emphasis", "Code spans",
    "Links", "Images", "Fenced code blocks", "Lists", "List items", "Block quotes"
};

bool isBlank (const juce::String& line) { return line.trim().isEmpty(); }

// True when the example uses only the subset: ATX headings, paragraphs,
// two-space breaks, '*' emphasis, one-backtick spans, inline links without
// titles, images on their own line, backtick fences with a language word,
// '-' and 'N.' lists of one-line items, one-line '>' quotes; no nesting.
bool usesOnlyTheSubset (const juce::String& markdown)
{
    // A text that ends in a newline can give an empty last line, which is taken off so that it
    // isn't checked as a line of its own.
    auto lines = juce::StringArray::fromLines (markdown);

    if (lines.size() > 0 && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);

    bool inFence = false;

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];

        if (line.startsWith ("```"))
        {
            // "```ruby" may open a fence, "```Ruby" and "``` ruby" may not. Four backticks leave a
            // "`" in the rest and are refused both as opening and as closing line.
            const auto rest = line.substring (3);

            if (inFence)
            {
                if (rest.isNotEmpty())
                    return false;
            }
            else if (rest.containsAnyOf ("` \t") || (rest.isNotEmpty() && ! rest.containsOnly ("abcdefghijklmnopqrstuvwxyz")))
            {
                return false;
            }

            inFence = ! inFence;
            continue;
        }

        // Code is taken as it stands, so none of the rules below apply inside a fence.
        if (inFence)
            continue;

        // Rules out raw HTML, entities, escapes, '_' emphasis, titles, tables and longer code
        // spans. "]:" would define a link reference and "][" would use one.
        if (line.containsAnyOf ("<&\\_~\t\"'|") || line.contains ("``") || line.contains ("]:") || line.contains ("]["))
            return false;

        // Leading spaces could mean indented code or a continued item.
        if (line.startsWithChar (' ') || line.startsWith ("$["))
            return false;

        // Thematic breaks and setext underlines.
        if (line.trim().length() > 0 && (line.containsOnly ("-= ") || line.containsOnly ("* ") || line.containsOnly ("_ ")))
            return false;

        // Bullets and numbers: '-' and 'N.' only, one line, nothing nested.
        auto content = line;
        // Set for bullets, numbers and quotes alike, since the limits on nesting below hold for
        // all three.
        bool isItem = false;

        if (line.startsWith ("* ") || line.startsWith ("+ ") || line == "*" || line == "+")
            return false;

        if (line.startsWith ("- ") || line == "-")
        {
            // For a lone "-" this gives an empty text, so an empty item still counts as part of
            // the subset.
            content = line.substring (2);
            isItem = true;
        }
        else if (line.initialSectionContainingOnly ("0123456789").isNotEmpty())
        {
            const auto digits = line.initialSectionContainingOnly ("0123456789");
            // "12. x" splits into "12" and ". x", which leaves the content "x". "3.14 is pi" gives
            // ".14 is pi", matches neither form and goes on as paragraph text.
            const auto after = line.substring (digits.length());

            if (after.startsWithChar (')'))
                return false;

            if (after.startsWith (". ") || after == ".")
            {
                content = after.substring (2);
                isItem = true;
            }
        }
        else if (line.startsWithChar ('>'))
        {
            content = line.substring (1).trimStart();
            isItem = true;
        }
        else if (line.startsWithChar ('-'))
        {
            // A '-' without a space after it, such as "-one", is left out as well.
            return false;
        }

        if (isItem)
        {
            // Anything that would start a block inside the item is refused: a headline, a quote, a
            // bullet, a number, an image. Code spans are refused there too.
            if (content.startsWithChar (' ') || content.containsAnyOf ("#>`") || content.startsWith ("- ")
                || content.initialSectionContainingOnly ("0123456789").isNotEmpty() || content.startsWith ("!["))
                return false;

            // A following text line would continue the item.
            if (i + 1 < lines.size() && ! isBlank (lines[i + 1]) && ! lines[i + 1].startsWith (line.substring (0, 1)))
                return false;
        }

        // Links and images: "[text](url)" with a url without spaces and titles; images alone on their line.
        for (int p = content.indexOfChar ('['); p >= 0; p = content.indexOfChar (p + 1, '['))
        {
            const auto close = content.indexOfChar (p, ']');

            // A ']' at the very end of the text is followed by the closing zero and not by '(', so
            // "[a]" is refused without a check of the length.
            if (close < 0 || content.substring (p + 1, close).containsAnyOf ("[*`") || content[close + 1] != '(')
                return false;

            const auto end = content.indexOfChar (close, ')');

            // In "[a](b)" close is 2 and end is 5, so the url is the part from 4 up to 5, "b".
            // Spaces would bring in a title, and a '(' would need matched brackets.
            if (end < 0 || content.substring (close + 2, end).containsAnyOf (" ()"))
                return false;

            const auto isImage = p > 0 && content[p - 1] == '!';

            // "![a](b)" passes with p at 1 and end at 6, the last of its 7 characters. Any text
            // before or after it would make it an inline image.
            if (isImage && (p != 1 || end != content.length() - 1 || isItem))
                return false;
        }

        // The loop above starts from each '[', so a ']' in a text without any '[' has to be caught
        // here.
        if (content.contains ("]") && ! content.contains ("["))
            return false;

        if (content.contains ("!") && content.contains ("![") && ! content.startsWith ("!["))
            return false;
    }

    // A fence that is still open at the end is not in the subset.
    return ! inFence;
}

// Replaces every match, working on the UTF-8 bytes; "$1" in the replacement stands for the first
// group.
juce::String replaceRegex (const juce::String& s, const char* pattern, const char* with)
{
    return juce::String (std::regex_replace (s.toStdString(), std::regex (pattern), with));
}

juce::String decodeEntities (juce::String s)
{
    // "&amp;" has to come last: "&amp;lt;" must end as "&lt;", but with the ampersand decoded
    // first it would go on to become "<".
    return s.replace ("&quot;", "\"").replace ("&lt;", "<").replace ("&gt;", ">").replace ("&#123;", "{").replace ("&amp;", "&");
}

juce::String sanitiseHref (const juce::String& href)
{
    // Takes cmark's escapes out first, entities and then percent signs, so that MarkdownLink
    // starts from the plain url and writes it in its own way.
    return MarkdownLink ({}, juce::URL::removeEscapeChars (decodeEntities (href))).toString (MarkdownLink::FormattedLinkHtml);
}

// The shared normal form of both sides' HTML.
juce::String normalise (juce::String html, bool fromCmark)
{
    // Only cmark's side needs these steps: they turn its tags into those the dialect writes, such
    // as a quote into a paragraph of the class "comment".
    if (fromCmark)
    {
        html = html.replace ("<em>", "<i>").replace ("</em>", "</i>").replace ("<strong>", "<b>").replace ("</strong>", "</b>");
        html = replaceRegex (html, "<blockquote>\\s*<p>", "<p class=\"comment\">");
        html = replaceRegex (html, "</p>\\s*</blockquote>", "</p>");
        html = replaceRegex (html, "<blockquote>\\s*</blockquote>", "");
        // cmark wraps an image that stands alone in a paragraph; here the wrapping goes.
        html = replaceRegex (html, "<p>(<img [^>]*>)</p>", "$1");
        html = replaceRegex (html, "<br />", "<br>");
    }

    // The dialect has four headline levels, so "<h6>a</h6>" is compared as "<h4>a</h4>".
    html = replaceRegex (html, "<h[56]", "<h4").replace ("</h5>", "</h4>").replace ("</h6>", "</h4>");
    // Has to run before the headline step below, whose pattern looks for "<h1>" without
    // attributes.
    html = replaceRegex (html, " id=\"[^\"]*\"", "");
    html = replaceRegex (html, "<code class=\"[^\"]*\">", "<code>");
    html = replaceRegex (html, " (alt|style)=\"[^\"]*\"", "");
    // Brings the ways to close an image tag into one: both <img src="a" /> and <img src="a"></img>
    // become <img src="a">.
    html = replaceRegex (html, "<img ([^>]*?) ?/?>(</img>)?", "<img $1>");

    // Headlines are bold by their font.
    html = replaceRegex (html, "(<h[1-4]>[^]*?)</?b>", "$1");
    // Each pass takes the first bold tag after a headline's start. "<h1><b>a</b></h1>" becomes
    // "<h1>a</b></h1>" and only here "<h1>a</h1>".
    html = replaceRegex (html, "(<h[1-4]>[^]*?)</?b>", "$1");

    // Links through the sanitiser.
    std::string s = html.toStdString(), out;
    std::regex attr ("(href|src)=\"([^\"]*)\"");
    // The iterator points into s, so s must stay unchanged until the loop is done; the new text is
    // gathered in out.
    std::sregex_iterator i (s.begin(), s.end(), attr), end;
    size_t last = 0;

    for (; i != end; ++i)
    {
        out += s.substr (last, (size_t) i->position() - last);
        const auto value = juce::String ((*i)[2].str());
        // Only cmark's urls go through the link class. The dialect's own have been through it
        // already and just need their entities decoded.
        out += (*i)[1].str() + "=\"" + (fromCmark ? sanitiseHref (value) : decodeEntities (value)).toStdString() + "\"";
        last = (size_t) (i->position() + i->length());
    }

    // The text after the last attribute, or all of it when there was none.
    out += s.substr (last);
    html = out;

    // Code's final newline; soft breaks outside code (the dialect joins lines); space between tags.
    html = html.replace ("\n</code>", "</code>");
    juce::String joined;
    auto rest = html;

    while (rest.isNotEmpty())
    {
        // Walks from one code block to the next: newlines go outside of them and stay inside,
        // where they are content. Outside, "a\nb" becomes "ab" on both sides.
        const auto pre = rest.indexOf ("<pre>");
        const auto outside = pre < 0 ? rest : rest.substring (0, pre);
        joined << outside.removeCharacters ("\n");

        if (pre < 0)
            break;

        const auto close = rest.indexOf (pre, "</pre>");
        // 6 is the length of "</pre>". Without a closing tag the block runs to the end of the
        // text.
        const auto endOfPre = close < 0 ? rest.length() : close + 6;
        joined << rest.substring (pre, endOfPre);
        rest = rest.substring (endOfPre);
    }

    html = replaceRegex (joined, ">\\s+<", "><");
    // Entities are decoded after all the steps that look for tags, so a "&lt;" in the text can't
    // be taken for the start of one.
    return decodeEntities (html).trim();
}

juce::String renderWithCmark (const juce::String& markdown)
{
    const auto utf8 = markdown.toStdString();
    auto* html = cmark_markdown_to_html (utf8.data(), utf8.size(), CMARK_OPT_DEFAULT);
    const auto result = juce::String::fromUTF8 (html);
    // cmark hands over a buffer from malloc() that the caller has to free; the string above has
    // already copied it.
    free (html);
    return result;
}

juce::String renderWithElements (const juce::String& markdown)
{
    MarkdownParser p (markdown);
    p.parse();

    // A parse error comes back as text, so it shows up as a difference in the report and doesn't
    // end the run.
    if (p.getParseResult().failed())
        return "ERROR: " + p.getParseResult().getErrorMessage();

    return p.generateHtml();
}

TEST (MarkdownConformance, SubsetMatchesCmarkButForTheListedDifferences)
{
    const juce::File specFile (OV_COMMONMARK_SPEC_JSON);
    // A missing spec fails the test instead of letting it pass with nothing compared.
    ASSERT_TRUE (specFile.existsAsFile()) << specFile.getFullPathName();
    const auto spec = juce::JSON::parse (specFile);
    ASSERT_TRUE (spec.isArray());

    // "number: reason" per line; a line starting with '#' is a comment.
    std::map<int, juce::String> listed;
    for (auto line : juce::StringArray::fromLines (juce::File (OV_CONFORMANCE_DIFFERENCES).loadFileAsString()))
    {
        line = line.trim();

        // "12: reason" is stored as 12 and "reason". A line without a colon gets an empty reason,
        // which the loop at the end reports. Of two lines with the same number the later one
        // counts.
        if (line.isNotEmpty() && ! line.startsWithChar ('#'))
            listed[line.getIntValue()] = line.fromFirstOccurrenceOf (":", false, false).trim();
    }

    // Every compared example is counted as matched or excused, or lands in the unexpected list. A
    // stale one is among the matched.
    int compared = 0, matched = 0, excused = 0;
    juce::StringArray unexpected, stale;
    juce::String report;

    for (const auto& example : *spec.getArray())
    {
        const auto section = example["section"].toString();

        if (std::none_of (std::begin (sections), std::end (sections), [&] (const char* name) { return section == name; }))
            continue;

        const auto markdown = example["markdown"].toString();

        // Decided from the markdown alone, before either side has rendered it, so a difference
        // can't influence the choice.
        if (! usesOnlyTheSubset (markdown))
            continue;

        const auto number = (int) example["example"];
        ++compared;

        const auto theirs = normalise (renderWithCmark (markdown), true);
        const auto ours = normalise (renderWithElements (markdown), false);
        const auto isListed = listed.count (number) > 0;

        if (theirs == ours)
        {
            ++matched;

            // A listed example that matches now fails the test as well, so the list can't keep
            // entries that excuse nothing.
            if (isListed)
                stale.add (juce::String (number));
        }
        else if (isListed)
        {
            ++excused;
        }
        else
        {
            unexpected.add (juce::String (number));
            // Newlines are shown as "\n", so each example's markdown stays on one line of the
            // report.
            report << "example " << number << " (" << section << ")\n  markdown: " << markdown.replace ("\n", "\\n")
                   << "\n  cmark:    " << theirs << "\n  ours:     " << ours << "\n";
        }
    }

    std::printf ("compared=%d matched=%d excused=%d\n", compared, matched, excused);
    // Guards against a pass with little behind it, should the filter or the section names stop
    // matching the spec.
    EXPECT_GT (compared, 100);
    EXPECT_TRUE (unexpected.isEmpty()) << "differences not listed: " << unexpected.joinIntoString (" ") << "\n" << report;
    EXPECT_TRUE (stale.isEmpty()) << "listed but matching now: " << stale.joinIntoString (" ");

    for (const auto& [number, reason] : listed)
        EXPECT_TRUE (reason.isNotEmpty()) << "example " << number << " is listed without a reason";
}

// Texts outside CommonMark's own examples where the dialect once lost
// characters: a number with a '.' inside and a '|' outside a table are text.
TEST (MarkdownConformance, CharactersThatStartNoMarkupStayText)
{
    // The subset filter refuses any line with a '|', so the comparison above would leave most of
    // these out. They are rendered directly, without the filter and the list of differences.
    const char* const texts[] = {
        "3.14 is pi",
        "2.5 and 3.14",
        "1. a\n\n3.14 is pi",
        "a | b",
        "a | b | c",
        "# a | b",
        "- a | b",
        "> a | b",
        "`a | b` | c",
    };

    for (const auto* text : texts)
    {
        // Adds the text to the message of a failure, as all of them share one check.
        SCOPED_TRACE (text);
        EXPECT_EQ (normalise (renderWithElements (text), false), normalise (renderWithCmark (text), true));
    }
}

} // namespace
} // namespace orva
