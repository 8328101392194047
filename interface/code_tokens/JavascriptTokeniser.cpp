#include "interface/code_tokens/JavascriptTokeniser.h"
#include "interface/code_tokens/TokenColours.h"

namespace orva
{

namespace
{

using Functions = juce::CppTokeniserFunctions;

// Keywords by length; words of 8 to 16 characters share one group.
const char* const keywords2[] = { "if", "in", "do", "or", nullptr };
const char* const keywords3[] = { "for", "reg", "let", "int", "new", "try", "var", "NaN", nullptr };
const char* const keywords4[] = { "void", "this", "true", "long", "else", "char", "enum", "case", "goto", "byte",
                                  "eval", "null", "with", nullptr };
const char* const keywords5[] = { "Synth", "float", "const", "while", "break", "false", "catch", "class", "final",
                                  "yield", "Array", "local", nullptr };
const char* const keywords6[] = { "Engine", "return", "delete", "double", "export", "public", "static", "switch",
                                  "global", "typeof", "inline", nullptr };
const char* const keywords7[] = { "Message", "Console", "Content", "default", "finally", "private", nullptr };
const char* const keywordsLong[] = { "continue", "protected", "volatile", "undefined", "function", "readLock",
                                     "writeLock", "namespace", "isDefined", nullptr };

constexpr int maxStoredChars = 20;

} // namespace

bool JavascriptTokeniser::isKeyword (const juce::juce_wchar* word, int length) noexcept
{
    const char* const* group = nullptr;

    switch (length)
    {
        case 2:  group = keywords2; break;
        case 3:  group = keywords3; break;
        case 4:  group = keywords4; break;
        case 5:  group = keywords5; break;
        case 6:  group = keywords6; break;
        case 7:  group = keywords7; break;
        default:
            if (length >= 8 && length <= 16)
                group = keywordsLong;
            else
                return false;
    }

    for (; *group != nullptr; ++group)
    {
        const char* k = *group;
        int i = 0;

        while (i < length && k[i] != 0 && (juce::juce_wchar) (unsigned char) k[i] == word[i])
            ++i;

        if (i == length && k[i] == 0)
            return true;
    }

    return false;
}

namespace
{

using Iterator = juce::CodeDocument::Iterator;

// The suffix rule: one of l, L, u, U may follow; then no letter or digit.
bool skipNumberSuffix (Iterator& source)
{
    const auto c = source.peekNextChar();

    if (c == 'l' || c == 'L' || c == 'u' || c == 'U')
        source.skip();

    return ! juce::CharacterFunctions::isLetterOrDigit (source.peekNextChar());
}

bool parseHexLiteral (Iterator& source)
{
    if (source.nextChar() != '0')
        return false;

    const auto x = source.nextChar();

    if (x != 'x' && x != 'X')
        return false;

    int numDigits = 0;

    while (Functions::isHexDigit (source.peekNextChar()))
    {
        source.skip();
        ++numDigits;
    }

    return numDigits > 0 && skipNumberSuffix (source);
}

bool parseOctalLiteral (Iterator& source)
{
    if (source.nextChar() != '0' || ! Functions::isOctalDigit (source.nextChar()))
        return false;

    while (Functions::isOctalDigit (source.peekNextChar()))
        source.skip();

    return skipNumberSuffix (source);
}

bool parseDecimalLiteral (Iterator& source)
{
    int numDigits = 0;

    while (Functions::isDecimalDigit (source.peekNextChar()))
    {
        source.skip();
        ++numDigits;
    }

    return numDigits > 0 && skipNumberSuffix (source);
}

// Only the float attempt takes a leading minus sign.
int parseNumber (Iterator& source)
{
    const Iterator original (source);

    if (Functions::parseFloatLiteral (source))
        return JavascriptTokeniser::tokenType_float;

    source = original;

    if (parseHexLiteral (source))
        return JavascriptTokeniser::tokenType_integer;

    source = original;

    if (parseOctalLiteral (source))
        return JavascriptTokeniser::tokenType_integer;

    source = original;

    if (parseDecimalLiteral (source))
        return JavascriptTokeniser::tokenType_integer;

    source = original;
    return JavascriptTokeniser::tokenType_error;
}

int parseIdentifier (Iterator& source)
{
    // The first characters are stored; the rest only counted.
    juce::juce_wchar stored[maxStoredChars];
    int length = 0;

    while (Functions::isIdentifierBody (source.peekNextChar()))
    {
        const auto c = source.nextChar();

        if (length < maxStoredChars)
            stored[length] = c;

        ++length;
    }

    if (length < 2 || length > 16)
        return JavascriptTokeniser::tokenType_identifier;

    return JavascriptTokeniser::isKeyword (stored, length) ? JavascriptTokeniser::tokenType_keyword
                                                           : JavascriptTokeniser::tokenType_identifier;
}

} // namespace

int JavascriptTokeniser::readNextToken (juce::CodeDocument::Iterator& source)
{
    source.skipWhitespace();
    const auto firstChar = source.peekNextChar();

    switch (firstChar)
    {
        case 0:
            return tokenType_error;

        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
        case '.':
        {
            const auto result = parseNumber (source);

            if (result != tokenType_error)
                return result;

            source.skip();
            return firstChar == '.' ? tokenType_punctuation : tokenType_error;
        }

        case ',': case ';': case ':':
            source.skip();
            return tokenType_punctuation;

        case '(': case ')': case '{': case '}': case '[': case ']':
            source.skip();
            return tokenType_bracket;

        case '"': case '\'':
            Functions::skipQuotedString (source);
            return tokenType_string;

        case '+':
            source.skip();
            Functions::skipIfNextCharMatches (source, '+', '=');
            return tokenType_operator;

        case '-':
        {
            source.skip();
            const auto result = parseNumber (source);

            if (result != tokenType_error)
                return result;

            Functions::skipIfNextCharMatches (source, '-', '=');
            return tokenType_operator;
        }

        case '*': case '%': case '=': case '!':
            source.skip();
            Functions::skipIfNextCharMatches (source, '=');
            return tokenType_operator;

        case '/':
        {
            source.skip();
            const auto next = source.peekNextChar();

            if (next == '/')
            {
                source.skipToEndOfLine();
                return tokenType_comment;
            }

            if (next == '*')
            {
                source.skip();
                Functions::skipComment (source);
                return tokenType_comment;
            }

            if (next == '=')
                source.skip();

            return tokenType_operator;
        }

        case '?': case '~':
            source.skip();
            return tokenType_operator;

        case '<': case '>': case '|': case '&': case '^':
            source.skip();
            Functions::skipIfNextCharMatches (source, firstChar);
            Functions::skipIfNextCharMatches (source, '=');
            return tokenType_operator;

        case '#':
            Functions::skipPreprocessorLine (source);
            return tokenType_preprocessor;

        default:
            if (Functions::isIdentifierStart (firstChar))
                return parseIdentifier (source);

            source.skip();
            return tokenType_error;
    }
}

juce::CodeEditorComponent::ColourScheme JavascriptTokeniser::getDefaultColourScheme()
{
    return orva::makeColourScheme ({
        { "Error", 0xffbb3333 },
        { "Comment", 0xff77cc77 },
        { "Keyword", 0xffbbbbff },
        { "Operator", 0xffcccccc },
        { "Identifier", 0xffddddff },
        { "Integer", 0xffddaadd },
        { "Float", 0xffeeaa00 },
        { "String", 0xffddaaaa },
        { "Bracket", 0xffffffff },
        { "Punctuation", 0xffcccccc },
        { "Preprocessor Text", 0xffcc7777 }
    });
}

} // namespace orva
