/*
 * Runs regular expressions through PCRE2's 8-bit library and turns its return codes into an
 * Outcome with an error text. Small owner types hold the library's objects, so each early return
 * frees what was created. findFirst() does everything in one call: length checks, limits, compile,
 * match, then copying out the groups. Search splits this: its constructor compiles once, and
 * findIn() reuses the compiled pattern and match data, reporting only whether there was a match.
 * Its step count and status live as long as the object, so one failed search settles the answer
 * for later ones.
 */
#include "engine/core/services/BoundedRegex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace orva
{
namespace BoundedRegex
{
namespace
{

// The library returns null when it can't allocate, so the pointer must be checked before use;
// freeing null does nothing.
struct CompileContext
{
    CompileContext() : context (pcre2_compile_context_create (nullptr)) {}
    ~CompileContext() { pcre2_compile_context_free (context); }
    pcre2_compile_context* context;
};

struct MatchContext
{
    MatchContext() : context (pcre2_match_context_create (nullptr)) {}
    ~MatchContext() { pcre2_match_context_free (context); }
    pcre2_match_context* context;
};

struct Code
{
    ~Code() { pcre2_code_free (code); }
    pcre2_code* code = nullptr;
};

// Sized from the compiled pattern, which must not be null: one offset pair for the whole match and
// one for each group.
struct MatchData
{
    explicit MatchData (const pcre2_code* code) : data (pcre2_match_data_create_from_pattern (code, nullptr)) {}
    ~MatchData() { pcre2_match_data_free (data); }
    pcre2_match_data* data;
};

juce::String errorText (int code)
{
    // Takes compile errors (positive) and match errors (negative) alike. For a code the library
    // doesn't know it returns a negative length, and the text becomes "error" and the number.
    PCRE2_UCHAR buffer[256] = {};
    const int n = pcre2_get_error_message (code, buffer, sizeof (buffer));
    return n > 0 ? juce::String::fromUTF8 ((const char*) buffer, n) : juce::String ("error " + juce::String (code));
}

// Options closest to the script language's own expressions: "$" only at the
// very end, "[]" and "[^]" allowed, \u escapes, unset back references match
// nothing, and no escape that matches single bytes inside a character.
constexpr juce::uint32 compileOptions = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY | PCRE2_ALLOW_EMPTY_CLASS
                                      | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;

} // namespace

Result findFirst (const juce::String& pattern, const juce::String& text)
{
    Result result;

    // length() counts characters, not bytes, so a text of 1,048,576 characters may still hand the
    // matcher up to four times as many bytes.
    if (pattern.length() > maxPatternLength || text.length() > maxTextLength)
    {
        result.outcome = Outcome::beyondLimits;
        result.error = "The pattern or the text is too long";
        return result;
    }

    CompileContext compileContext;
    MatchContext matchContext;

    if (compileContext.context == nullptr || matchContext.context == nullptr)
    {
        result.outcome = Outcome::beyondLimits;
        result.error = "Out of memory";
        return result;
    }

    // The nesting limit acts during compilation and the other two during matching, so each must be
    // set before the call that takes its context.
    pcre2_set_parens_nest_limit (compileContext.context, maxNesting);
    pcre2_set_match_limit (matchContext.context, maxMatchSteps);
    pcre2_set_depth_limit (matchContext.context, maxDepth);

    const juce::CharPointer_UTF8 patternBytes = pattern.toUTF8();
    const juce::CharPointer_UTF8 textBytes = text.toUTF8();

    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    Code code;
    // sizeInBytes() includes the terminating zero, which must not become part of the pattern; the
    // same holds for the text below.
    code.code = pcre2_compile ((PCRE2_SPTR) patternBytes.getAddress(), patternBytes.sizeInBytes() - 1, compileOptions,
                               &errorCode, &errorOffset, compileContext.context);

    if (code.code == nullptr)
    {
        result.outcome = Outcome::invalidPattern;
        result.error = errorText (errorCode);
        return result;
    }

    MatchData match (code.code);

    if (match.data == nullptr)
    {
        result.outcome = Outcome::beyondLimits;
        result.error = "Out of memory";
        return result;
    }

    const int rc = pcre2_match (code.code, (PCRE2_SPTR) textBytes.getAddress(), textBytes.sizeInBytes() - 1, 0, 0,
                                match.data, matchContext.context);

    if (rc == PCRE2_ERROR_NOMATCH)
        return result;

    if (rc < 0)
    {
        // Codes for an exhausted limit or memory become beyondLimits; any other failure ends as
        // invalidPattern, with the library's reason in the error.
        result.outcome = (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT
                          || rc == PCRE2_ERROR_NOMEMORY)
                             ? Outcome::beyondLimits
                             : Outcome::invalidPattern;
        result.error = errorText (rc);
        return result;
    }

    // The group count comes from the pattern because rc only reaches the highest group that took
    // part. For "(a)|(b)" on "a", rc is 2 but numGroups is 2 as well, so the loop adds "a", "a"
    // and "", and indices stay fixed for a given pattern.
    juce::uint32 numGroups = 0;
    pcre2_pattern_info (code.code, PCRE2_INFO_CAPTURECOUNT, &numGroups);

    const auto* offsets = pcre2_get_ovector_pointer (match.data);
    const auto numPairs = pcre2_get_ovector_count (match.data);
    const auto* start = textBytes.getAddress();

    result.outcome = Outcome::match;

    for (juce::uint32 i = 0; i <= numGroups; ++i)
    {
        if (i >= numPairs || offsets[2 * i] == PCRE2_UNSET)
        {
            result.groups.add ({});
            continue;
        }

        // \K inside a look-ahead can put a match's end before its start
        const auto from = offsets[2 * i];
        // Offsets are unsigned byte positions: with a start of 3 and an end of 1, the subtraction
        // would wrap, while the raised end gives an empty string.
        const auto to = juce::jmax (from, offsets[2 * i + 1]);
        result.groups.add (juce::String::fromUTF8 (start + from, (int) (to - from)));
    }

    return result;
}

//==============================================================================
struct Search::Compiled
{
    CompileContext compileContext;
    MatchContext matchContext;
    Code code;
    // Held by pointer because it can only be created once the pattern has compiled.
    std::unique_ptr<MatchData> match;
};

namespace
{
// Called before every item of the pattern the matcher tries: each call is one step.
int countStep (pcre2_callout_block*, void* data)
{
    // The counter is the Search's own and is never reset, so it adds up over all texts. A negative
    // return abandons the whole match and becomes pcre2_match's result, whereas a positive one
    // would only make the matcher backtrack. Step 16,000,000 still passes; the next one ends the
    // search.
    auto& steps = *static_cast<juce::uint64*> (data);
    return ++steps > maxSearchSteps ? PCRE2_ERROR_MATCHLIMIT : 0;
}
} // namespace

// Leaves status at noMatch only when the pattern is ready to use; findIn() relies on this before
// touching the compiled code.
Search::Search (const juce::String& pattern)
    : compiled (std::make_unique<Compiled>())
{
    auto& c = *compiled;

    if (pattern.length() > maxPatternLength)
    {
        status = Outcome::beyondLimits;
        error = "The pattern is too long";
        return;
    }

    if (c.compileContext.context == nullptr || c.matchContext.context == nullptr)
    {
        status = Outcome::beyondLimits;
        error = "Out of memory";
        return;
    }

    pcre2_set_parens_nest_limit (c.compileContext.context, maxNesting);
    pcre2_set_match_limit (c.matchContext.context, maxMatchSteps);
    pcre2_set_depth_limit (c.matchContext.context, maxDepth);
    // The context keeps the address of steps, so the object must stay where it is; being
    // non-copyable ensures that.
    pcre2_set_callout (c.matchContext.context, countStep, &steps);

    const juce::CharPointer_UTF8 patternBytes = pattern.toUTF8();
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // Automatic callouts make the matcher call countStep() throughout the pattern; without them
    // the total over many texts would go uncounted, as the match limit starts afresh with each
    // pcre2_match call.
    c.code.code = pcre2_compile ((PCRE2_SPTR) patternBytes.getAddress(), patternBytes.sizeInBytes() - 1,
                                 compileOptions | PCRE2_AUTO_CALLOUT, &errorCode, &errorOffset, c.compileContext.context);

    if (c.code.code == nullptr)
    {
        status = Outcome::invalidPattern;
        error = errorText (errorCode);
        return;
    }

    c.match = std::make_unique<MatchData> (c.code.code);

    if (c.match->data == nullptr)
    {
        status = Outcome::beyondLimits;
        error = "Out of memory";
    }
}

// Defined here because destroying the unique_ptr needs the complete Compiled type, which the
// header only declares.
Search::~Search() = default;

Outcome Search::findIn (const juce::String& text)
{
    if (status != Outcome::noMatch)
        return status;

    // An overlong text also sets status, so shorter texts passed afterwards get beyondLimits too.
    if (text.length() > maxTextLength)
    {
        status = Outcome::beyondLimits;
        error = "The text is too long";
        return status;
    }

    auto& c = *compiled;
    const juce::CharPointer_UTF8 textBytes = text.toUTF8();
    const int rc = pcre2_match (c.code.code, (PCRE2_SPTR) textBytes.getAddress(), textBytes.sizeInBytes() - 1, 0, 0,
                                c.match->data, c.matchContext.context);

    if (rc >= 0)
        return Outcome::match;

    // Leaves status untouched, so the next text is searched as usual.
    if (rc == PCRE2_ERROR_NOMATCH)
        return Outcome::noMatch;

    status = (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT
              || rc == PCRE2_ERROR_NOMEMORY)
                 ? Outcome::beyondLimits
                 : Outcome::invalidPattern;
    // The match limit code can come from the library's limit for one match or from countStep();
    // the counter tells which one it was.
    error = steps > maxSearchSteps ? juce::String ("The searches took more than " + juce::String ((juce::int64) maxSearchSteps) + " steps")
                                   : errorText (rc);
    return status;
}

} // namespace BoundedRegex
} // namespace orva
