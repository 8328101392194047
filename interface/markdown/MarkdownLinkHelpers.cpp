/*
 * Turns link text into titles, split parts and files, through static functions that keep no state;
 * only getFileForLink touches the file system, so its result depends on what exists there.
 */
#include "interface/markdown/MarkdownLinkHelpers.h"

namespace orva
{

juce::String MarkdownLinkHelpers::getTitleFromLinkName (const juce::String& name)
{
    auto text = name.replaceCharacter ('-', ' ');
    juce::String result;
    bool startOfWord = true;

    for (auto c : text)
    {
        result << (startOfWord ? juce::CharacterFunctions::toUpperCase (c) : c);
        startOfWord = c == ' ';
    }

    return result;
}

juce::String MarkdownLinkHelpers::getTextAfterColon (const juce::String& text)
{
    return text.fromFirstOccurrenceOf (":", false, false);
}

juce::String MarkdownLinkHelpers::getTextBeforeColon (const juce::String& text)
{
    return text.upToFirstOccurrenceOf (":", false, false);
}

juce::File MarkdownLinkHelpers::getFileForLink (const juce::File& root, const juce::String& link, int mode)
{
    if (root.getFullPathName().isEmpty())
        return {};

    // getChildFile takes a path with a leading slash as absolute, which would ignore the root.
    const auto path = link.startsWithChar ('/') ? link.substring (1) : link;
    const auto f = root.getChildFile (path);

    if (f.isDirectory())
        return mode == 1 ? f : f.getChildFile ("Readme.md");

    // withFileExtension replaces an extension that is there: a missing "page.html" gives
    // "page.md".
    if (! f.exists())
        return f.withFileExtension (".md");

    return f;
}

juce::String MarkdownLinkHelpers::withLeadingSlash (const juce::String& link)
{
    return link.startsWithChar ('/') ? link : "/" + link;
}

bool MarkdownLinkHelpers::hasAnchor (const juce::String& link)
{
    // A bare trailing hash counts as none: "page#" gives false.
    return link.fromFirstOccurrenceOf ("#", false, false).isNotEmpty();
}

} // namespace orva
