#include "interface/markdown/MarkdownParser.h"

namespace orva
{

const juce::Font* MarkdownParser::FontCache::find (Kind kind, const juce::Font* from, float height) const noexcept
{
    for (const auto& e : entries)
        if (e.kind == kind && e.height == height && e.hasFrom == (from != nullptr) && (from == nullptr || e.from == *from))
            return &e.result;

    return nullptr;
}

juce::Font MarkdownParser::FontCache::add (Kind kind, const juce::Font* from, float height, juce::Font result)
{
    // Few fonts occur on a page; a page that makes many starts over.
    if (entries.size() >= 64)
        entries.clear();

    // Equal fonts made in different ways share one copy.
    for (const auto& e : entries)
    {
        if (e.result == result)
        {
            result = e.result;
            break;
        }
    }

    entries.push_back ({ kind, height, from != nullptr, from != nullptr ? *from : result, result });
    return result;
}

} // namespace orva
