#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>

namespace orva
{

/** UTF-8 and UTF-32 conversions of the markdown parser (valid text only,
    see MarkdownParser::makeValidText). Any thread. */
namespace MarkdownUtf8
{

std::u32string toUtf32 (const juce::String& s);

/** Code points as UTF-8, appended. */
void appendUtf8 (std::string& out, const char32_t* chars, size_t numChars);

juce::String fromUtf8 (std::string_view utf8);
juce::String fromUtf32 (const char32_t* chars, size_t numChars);

/** The characters from start up to end (cut to the text). */
juce::String fromUtf32 (const std::u32string& s, size_t start, size_t end);

/** A buffer per thread for the UTF-8 of short texts (a run, a link, a line);
    one that grew past 64 kB is let go after use (releaseLargeScratch). */
std::string& getScratchUtf8();
void releaseLargeScratch (std::string& buffer);

/** Strict UTF-8: each bad sequence becomes U+FFFD, a NUL ends the text. */
std::u32string decodeUtf8 (const char* utf8, size_t numBytes);

/** Outside text as the parser reads it: strict UTF-8 (the same string when it is). */
juce::String toValidText (const juce::String& s);

} // namespace MarkdownUtf8
} // namespace orva
