// Rewriting script text from its tokens: stripping comments and whitespace,
// and deleting namespace blocks that nothing uses.

#include "engine/scripting/interpreter/ScriptParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace orva
{

namespace script_uglifier_detail
{
using Tokeniser = Root::ScriptTokeniser;

bool isWordCharacter (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '$' || c > 127;
}

bool isOperator (ScriptTokens::Type t) noexcept
{
    return t != ScriptTokens::identifier && t != ScriptTokens::literal && t != ScriptTokens::eof
           && ! isWordCharacter ((juce::juce_wchar) (juce::uint8) t[0]);
}

/** True when the operator text directly followed by the next text would be read
    as a longer operator or the start of a comment ("-" "-" is "--", "/" "/" a comment). */
bool operatorsWouldMerge (const juce::String& previous, const juce::String& next)
{
    const auto joined = previous + next;

#define OV_LONGER_OPERATOR(name, text) \
    if (juce::String (text).length() > previous.length() && joined.startsWith (text)) \
        return true;
    OV_SCRIPT_OPERATORS (OV_LONGER_OPERATOR)
#undef OV_LONGER_OPERATOR

    return joined.startsWith ("//") || joined.startsWith ("/*");
}

/** A string literal in double quotes that the tokeniser reads back as the same text. */
juce::String quoteString (const juce::String& s)
{
    juce::String out;
    out.preallocateBytes (s.getNumBytesAsUTF8() + 2);
    out << '"';

    for (auto p = s.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        switch (c)
        {
            case '"':  out << "\\\""; break;
            case '\\': out << "\\\\"; break;
            case '\n': out << "\\n"; break;
            case '\r': out << "\\r"; break;
            case '\t': out << "\\t"; break;
            default:
                if (c < 32)
                    out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    out << juce::String::charToString (c);
        }
    }

    out << '"';
    return out;
}

/** The shortest text that the tokeniser reads back as the same double; it
    keeps a point or an exponent, so that it stays a floating-point literal. */
juce::String doubleText (double v)
{
    // The tokeniser turns an exponent of more than five digits into infinity.
    if (! std::isfinite (v))
        return "1e999999";

    char text[64];
    const auto r = std::to_chars (text, text + sizeof (text) - 3, v);
    auto* end = r.ptr;

    if (std::find_if (text, end, [] (char c) { return c == '.' || c == 'e'; }) == end)
    {
        *end++ = '.';
        *end++ = '0';
    }

    return juce::String (text, (size_t) (end - text));
}

juce::String tokenText (const Tokeniser& t)
{
    if (t.currentType == ScriptTokens::identifier)
        return t.getCurrentValue().toString();

    if (t.currentType == ScriptTokens::literal)
    {
        const auto v = t.getCurrentValue();

        if (v.isString())
            return quoteString (v.toString());

        if (v.isDouble())
            return doubleText ((double) v);

        // An integer literal beyond the signed range reads as a negative
        // number: written as decimal it would begin with a minus sign.
        if ((v.isInt() || v.isInt64()) && (juce::int64) v < 0)
            return "0x" + juce::String::toHexString ((juce::int64) v);

        return v.toString();
    }

    return t.currentType;
}

bool needsSpaceAfter (ScriptTokens::Type t) noexcept
{
    using namespace ScriptTokens;

    for (auto k : { namespace_, function, const_, extern_, case_, local, var, in, inline_, return_, typeof_, reg, new_, else_, global })
        if (t == k)
            return true;

    return false;
}

/** A namespace block: its name and its text up to the next token after it. */
struct NamespaceBlock
{
    juce::Identifier name;
    juce::String text;
};

std::vector<NamespaceBlock> collectNamespaceBlocks (const juce::String& code)
{
    std::vector<NamespaceBlock> blocks;
    Tokeniser t (code, {});

    while (t.currentType != ScriptTokens::eof)
    {
        if (t.currentType != ScriptTokens::namespace_)
        {
            t.skip();
            continue;
        }

        const auto start = t.location.location;
        t.skip();
        const auto name = t.parseIdentifier();
        t.match (ScriptTokens::openBrace);

        for (int depth = 1; depth > 0 && t.currentType != ScriptTokens::eof;)
        {
            if (t.currentType == ScriptTokens::openBrace)
                ++depth;
            else if (t.currentType == ScriptTokens::closeBrace)
                --depth;

            t.skip();
        }

        t.acceptIf (ScriptTokens::semicolon);
        blocks.push_back ({ name, juce::String (start, t.location.location) });
    }

    return blocks;
}

bool usesIdentifier (const juce::String& code, const juce::Identifier& name)
{
    Tokeniser t (code, {});

    for (; t.currentType != ScriptTokens::eof; t.skip())
        if (t.currentType == ScriptTokens::identifier && t.getCurrentIdentifier() == name)
            return true;

    return false;
}
} // namespace script_uglifier_detail

juce::String OrvaJavascriptEngine::uglify (const juce::String& code, juce::Result* result)
{
    using namespace script_uglifier_detail;

    if (result != nullptr)
        *result = juce::Result::ok();

    try
    {
        Tokeniser t (code, {});
        juce::String out;
        out.preallocateBytes (code.getNumBytesAsUTF8());

        ScriptTokens::Type previousType = ScriptTokens::eof;
        juce::String previousText;

        for (int counter = 0; t.currentType != ScriptTokens::eof; t.skip())
        {
            const auto text = tokenText (t);

            // Keeps tokens apart that would otherwise be read as one.
            if (out.isNotEmpty() && ! out.endsWithChar (' ') && ! out.endsWithChar ('\n'))
            {
                const auto last = out.getLastCharacter();
                const bool merge = (isWordCharacter (last) && isWordCharacter (text[0]))
                                   || (previousType == ScriptTokens::literal && text[0] == '.')
                                   || (isOperator (previousType) && isOperator (t.currentType) && operatorsWouldMerge (previousText, text));

                if (merge)
                    out << ' ';
            }

            if (t.currentType == ScriptTokens::in && ! out.endsWithChar (' '))
                out << ' ';

            out << text;

            if (needsSpaceAfter (t.currentType))
                out << ' ';

            if (++counter % 256 == 0)
                out << "\r\n";

            previousType = t.currentType;
            previousText = text;
        }

        return out;
    }
    catch (const RootObject::Error& e)
    {
        if (result != nullptr)
            *result = juce::Result::fail (e.errorMessage);
    }

    return code;
}

juce::String OrvaJavascriptEngine::removeUnusedNamespaces (const juce::String& code, int& removedCount, juce::Result* result)
{
    using namespace script_uglifier_detail;

    if (result != nullptr)
        *result = juce::Result::ok();

    try
    {
        const auto blocks = collectNamespaceBlocks (code);
        auto text = code;
        int removed = 0;

        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        {
            const auto index = text.indexOf (it->text);

            if (index < 0)
                continue;

            // Everything but the block itself counts as a use: before it and after it.
            const auto outside = text.substring (0, index) + text.substring (index + it->text.length());

            if (usesIdentifier (outside, it->name))
                continue;

            text = text.replace (it->text, {});
            ++removed;
        }

        removedCount += removed;
        return text;
    }
    catch (const RootObject::Error& e)
    {
        if (result != nullptr)
            *result = juce::Result::fail (e.errorMessage);
    }

    return code;
}

} // namespace orva
