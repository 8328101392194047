#include "engine/core/services/RegexHelpers.h"

#include <exception>
#include <regex>
#include <string>
#include <vector>

namespace orva
{

namespace
{

#if defined (__has_feature)
 #if __has_feature (address_sanitizer)
  #define OV_REGEX_ASAN 1
 #endif
 #if __has_feature (thread_sanitizer)
  #define OV_REGEX_TSAN 1
 #endif
#endif

#if defined (__SANITIZE_ADDRESS__) || defined (OV_REGEX_ASAN)
constexpr size_t frameScale = 6;
#elif defined (__SANITIZE_THREAD__) || defined (OV_REGEX_TSAN)
constexpr size_t frameScale = 2;
#else
constexpr size_t frameScale = 1;
#endif

// The library matcher recurses at least once per character that a repeat
// consumes (up to ~150 bytes of stack per character and pattern byte), so a
// long text could overflow the caller's stack. Searches that may need more
// than a small budget run on a thread whose stack is sized for them.
// Sanitizer builds use much bigger stack frames, hence frameScale.
constexpr size_t inPlaceStackBudget = 2u << 20;
constexpr size_t stackBase = 16u << 20;
constexpr size_t stackPerCharAndPatternByte = 192 * frameScale;
constexpr size_t stackLimit = sizeof (void*) >= 8 ? (size_t (4) << 30) : (size_t (512) << 20);

struct SearchResult
{
    bool found = false;
    std::vector<std::string> groups;   // UTF-8 bytes; empty for a group that took no part
};

// With everyGroup >= 0: that group of every match, left to right (an empty
// match moves on by one byte); otherwise the first match.
SearchResult search (const std::string& pattern, const std::string& text, bool wantGroups, int everyGroup)
{
    SearchResult result;

    try
    {
        const std::regex re (pattern, std::regex::ECMAScript);

        if (everyGroup >= 0)
        {
            const auto groupIndex = (size_t) everyGroup;

            for (std::sregex_iterator it (text.begin(), text.end(), re), end; it != end; ++it)
            {
                if (groupIndex < it->size() && (*it)[groupIndex].matched)
                    result.groups.push_back ((*it)[groupIndex].str());
            }

            result.found = ! result.groups.empty();
            return result;
        }

        std::smatch match;
        result.found = std::regex_search (text, match, re);

        if (result.found && wantGroups)
            for (const auto& group : match)
                result.groups.push_back (group.str());
    }
    catch (const std::regex_error&)
    {
        result.found = false;
        result.groups.clear();
    }

    return result;
}

class SearchThread final : public juce::Thread
{
public:
    SearchThread (const std::string& p, const std::string& t, bool g, int every, size_t stackSize)
        : juce::Thread ("Regex search", stackSize), pattern (p), text (t), wantGroups (g), everyGroup (every) {}

    void run() override
    {
        try
        {
            result = search (pattern, text, wantGroups, everyGroup);
        }
        catch (...)
        {
            failure = std::current_exception();
        }
    }

    const std::string& pattern;
    const std::string& text;
    const bool wantGroups;
    const int everyGroup;
    SearchResult result;
    std::exception_ptr failure;   // e.g. out of memory, passed on to the caller
};

SearchResult searchSafely (const juce::String& pattern, const juce::String& text, bool wantGroups, int everyGroup = -1)
{
    const auto patternBytes = pattern.toStdString();
    const auto textBytes = text.toStdString();

    const auto perChar = stackPerCharAndPatternByte * (patternBytes.size() + 8);

    if (textBytes.size() <= inPlaceStackBudget / perChar)
        return search (patternBytes, textBytes, wantGroups, everyGroup);

    const auto wanted = textBytes.size() > (stackLimit - stackBase) / perChar
                            ? stackLimit
                            : stackBase + textBytes.size() * perChar;

    SearchThread thread (patternBytes, textBytes, wantGroups, everyGroup, wanted);

    // Without a thread the search can't be run safely: report no match.
    if (! thread.startThread())
        return {};

    thread.waitForThreadToExit (-1);

    if (thread.failure != nullptr)
        std::rethrow_exception (thread.failure);

    return std::move (thread.result);
}

// Decodes UTF-8 bytes strictly within the given range; bytes that don't form
// a complete, valid character become U+FFFD.
juce::String fromUtf8Bytes (const std::string& bytes)
{
    std::vector<juce::juce_wchar> chars;
    chars.reserve (bytes.size() + 1);

    const auto* b = reinterpret_cast<const unsigned char*> (bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;

    while (i < n)
    {
        const auto lead = b[i];

        if (lead < 0x80)
        {
            chars.push_back ((juce::juce_wchar) lead);
            ++i;
            continue;
        }

        size_t length = 0;
        uint32_t cp = 0, minimum = 0;

        if (lead >= 0xc2 && lead <= 0xdf)      { length = 2; cp = lead & 0x1fu; minimum = 0x80; }
        else if (lead >= 0xe0 && lead <= 0xef) { length = 3; cp = lead & 0x0fu; minimum = 0x800; }
        else if (lead >= 0xf0 && lead <= 0xf4) { length = 4; cp = lead & 0x07u; minimum = 0x10000; }

        bool valid = length != 0 && i + length <= n;

        for (size_t k = 1; valid && k < length; ++k)
        {
            if ((b[i + k] & 0xc0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (b[i + k] & 0x3fu);
        }

        valid = valid && cp >= minimum && cp <= 0x10ffff && ! (cp >= 0xd800 && cp <= 0xdfff);

        if (valid)
        {
            chars.push_back ((juce::juce_wchar) cp);
            i += length;
        }
        else
        {
            chars.push_back ((juce::juce_wchar) 0xfffd);
            ++i;
        }
    }

    chars.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (chars.data()));
}

} // namespace

bool RegexHelpers::matchesPattern (const juce::String& pattern, const juce::String& text)
{
    return searchSafely (pattern, text, false).found;
}

juce::StringArray RegexHelpers::getMatches (const juce::String& pattern, const juce::String& text)
{
    const auto result = searchSafely (pattern, text, true);
    juce::StringArray matches;

    if (result.found)
        for (const auto& group : result.groups)
            matches.add (fromUtf8Bytes (group));

    return matches;
}

juce::StringArray RegexHelpers::search (const juce::String& pattern, const juce::String& text, int groupIndex)
{
    juce::StringArray matches;

    if (groupIndex < 0)
        return matches;

    for (const auto& group : searchSafely (pattern, text, true, groupIndex).groups)
        matches.add (fromUtf8Bytes (group));

    return matches;
}

} // namespace orva
